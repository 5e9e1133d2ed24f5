// The readers of the UI resource files, one per resource kind (see
// UiResourceManager.h). Each walks its file with Lexan, obtains the resource
// of every entry through GetOrCreateResource, fills it and stores the file's
// index in it. None writes a log line.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ClassInfo.h"
#include "core/Lexan.h"
#include "core/StringUtils.h"
#include "render/TextureManager.h"
#include "script/ScriptServer.h"
#include "ui/UiHelpers.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiScriptCallbacks.h"
#include "ui/draw/WndFrame.h"
#include "ui/res/Cursor.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

// Capacity of the scratch buffer that LoadStrings decodes one text into. The same number sizes the
// buffer and is passed to GetString, so both uses must agree or the decoder could be told of room
// that is not there.
constexpr size_t kMaxStringText = 4096;
// Characters of "rect" and "size" values that are looked at.
constexpr size_t kRectChars = 19;
// Both limits count characters, not values. Four four-digit numbers with three blanks between them
// take 4 * 4 + 3 = 19 characters, which just fits the rectangle limit.
constexpr size_t kSizeChars = 31;

// Splits the first `limit` characters of a value at blanks (a quote groups)
// into at most `count` pieces; answers how many were found.
size_t SplitValue(const LexanToken& token, size_t limit, std::string* pieces, size_t count) {
    const char* p = token.m_begin;
    // A value longer than the limit has its end brought forward, so the characters past it are
    // ignored without an error and a word that straddles the limit is cut there.
    const char* end = token.m_begin + (token.Length() < limit ? token.Length() : limit);
    size_t found = 0;
    // The words are views into the token's characters. Each is copied into a std::string, which
    // gives strtof and atoi in the callers the terminating null they need.
    std::string_view word;
    while (found < count && NextQuotedWord(p, end, word)) pieces[found++].assign(word);
    // Words beyond `count` stay unread, so "1 2 3" split into two pieces answers 2. Callers can
    // detect too few values this way, but not too many.
    return found;
}

// The token's characters as a name (string tokens without their quotes).
IUiResource::Name TokenName(const LexanToken& token) {
    return IUiResource::Name(token.m_begin, token.m_end);
}

// Reads the braced section that must follow into a Lexan of its own. False
// (nothing read) when no "{" follows; `broken` is set when the section does
// not close, after which the file gives no more tokens.
bool ReadSection(Lexan& lexan, std::string& text, Lexan& section, bool& broken) {
    LexanToken next;
    // The brace is peeked at, not read. When it is missing, the token stays in place for
    // ForEachBlock, which may recognise it as the next keyword.
    if (!lexan.PeekToken(next) || !next.IsPunctuation() || !next.IsChar('{')) return false;
    if (!lexan.ReadBracedSection(0, text)) {
        broken = true;
        return false;
    }
    // `text` belongs to the caller and outlives the section there. A failure here leaves `broken`
    // false, because the outer file already stands behind the closing brace and can go on with its
    // next block.
    return section.LoadMemory(text.data(), text.size(), lexan.GetSourceName(), LEXAN_PATH_NAMES);
}

// Walks the blocks "<keyword> [name] { ... }" of a file: each section is read
// into a Lexan of its own and handed to `read` (with the name token before it
// when `named`), which answers whether the block was whole. Other top-level
// tokens are skipped. False when the file does not open, a block fails or
// does not close, or the tokenizer failed.
template <class Read> bool ForEachBlock(const char* path, const char* keyword, bool named, Read&& read) {
    Lexan lexan;
    if (!lexan.LoadFile(path, LEXAN_PATH_NAMES)) return false;
    // A failed block clears `ok` but does not end the walk. A file can therefore fill many
    // resources and still answer false.
    bool ok = true;
    bool broken = false;
    LexanToken token;
    LexanToken nameToken;
    std::string text;
    // `broken` is tested first, so no token is asked for after a section that did not close.
    while (!broken && lexan.ReadToken(token)) {
        // Skipping goes token by token, so the braces of an unknown block do not hide its
        // contents: the keyword inside one is still found.
        if (!token.IsName() || !token.Equals(keyword)) continue;
        // Whatever follows the keyword is taken as the name. For "Frame { ... }" the brace becomes
        // the name, and ReadSection then fails because no second brace follows it.
        if (named && !lexan.ReadToken(nameToken)) {
            ok = false;
            break;
        }
        Lexan section;
        if (!ReadSection(lexan, text, section, broken)) {
            ok = false;
            continue;
        }
        if (!read(section, nameToken)) ok = false;
    }
    // ReadToken answers false at the end of the file and on a tokenizer failure alike; IsFailed
    // tells the two apart.
    return ok && !broken && !lexan.IsFailed();
}

// The path with its extension (after the last dot of the last name)
// replaced by `extension`, the suffix added to the base name first.
PathString ReplaceExtension(const char* path, const char* suffix, const char* extension) {
    const char* dot = nullptr;
    for (const char* p = path; *p; ++p) {
        // A separator forgets the dots before it, so a dot in a folder name is not taken for the
        // extension: "ui.v2/spark" becomes "ui.v2/spark.sanim" and not "ui.sanim".
        if (*p == '/' || *p == '\\') dot = nullptr;
        if (*p == '.') dot = p;
    }
    // With suffix "wide" and extension "sanim", "fx/glow.tga" is cut to "fx/glow", grows to
    // "fx/glow_wide" and ends as "fx/glow_wide.sanim". The extension is passed without its dot,
    // and a null or empty suffix adds no underscore.
    std::string out = dot ? std::string(path, dot) : std::string(path);
    if (suffix && suffix[0]) out.append("_").append(suffix);
    out.append(".").append(extension);
    return PathString(out.c_str());
}

// Reads an effect's sprite animation: with aspectDependent the variant of
// the reference screen nearest to the display first (suffixedRead false when
// it failed), then the plain file. True when one of them was read.
bool ReadEffectFile(const char* name, const char* fileName, bool aspectDependent,
                    SpriteTextureSource& textures, SpriteAnimData& data, bool& suffixedRead) {
    // Starts as true so that an effect which asks for no aspect variant does not report one as
    // failed.
    suffixedRead = true;
    if (aspectDependent) {
        const PathString suffixed =
            ReplaceExtension(fileName, NearestReferenceScreenSuffix(DisplayAspectRatio()), "sanim");
        if (ReadSpriteAnimation(name, suffixed.c_str(), textures, data)) return true;
        suffixedRead = false;
    }
    // The extension written in the resource file does not matter here: "glow.tga" and "glow" both
    // lead to "glow.sanim".
    const PathString plain = ReplaceExtension(fileName, nullptr, "sanim");
    return ReadSpriteAnimation(name, plain.c_str(), textures, data);
}

} // namespace

// The pair of render functions that readers reach through m_textureLoader. AddTexture and
// LoadDynTextures test their pointer for null before the call, so a loader without one of them
// fails the entry instead of crashing.
UiResourceManager::TextureLoader UiResourceManager::RenderTextureLoader() {
    return TextureLoader{&rend::LoadTexture, &rend::CreateDynamicTexture};
}

// Maps the type flag to its file list, checks the index and hands the path to the reader of that
// kind. The readers store `fileIndex` in each resource they fill, which ties the resource to its
// place in that list.
bool UiResourceManager::LoadResourceFile(int32_t fileIndex, uint32_t typeFlag, UiReloadSet* reloadSet) {
    const int32_t typeIndex = TypeIndexFromFlag(typeFlag);
    // A flag without a type index has to leave here, since the cast to size_t below would turn a
    // negative index into a huge one.
    if (typeIndex < 0) return false;
    const std::vector<UiResourceFile>& files = m_types[size_t(typeIndex)].m_files;
    if (fileIndex < 0 || size_t(fileIndex) >= files.size()) return false;
    // A copy: a reader may run scripts that read another list.
    const PathString path(files[size_t(fileIndex)].m_fileName);
    switch (typeFlag) {
    // A script file gets neither the file index nor the reload set, as no resource is entered for
    // it here.
    case kUiResScript: return GetScriptServer().ExecuteFile(path.c_str());
    case kUiResSound: return true; // sounds live in the sound system's banks
    case kUiResString: return LoadStrings(fileIndex, path.c_str(), reloadSet);
    case kUiResTexture: return LoadTextures(fileIndex, path.c_str(), reloadSet);
    case kUiResDynTexture: return LoadDynTextures(fileIndex, path.c_str(), reloadSet);
    case kUiResFrame: return LoadFrames(fileIndex, path.c_str(), reloadSet);
    case kUiResCursor: return LoadCursors(fileIndex, path.c_str(), reloadSet);
    case kUiResObj:
    // Both kinds share one reader, so the flag travels along to say under which type the resource
    // is entered.
    case kUiResPrototype: return LoadObjects(fileIndex, path.c_str(), typeFlag, reloadSet);
    case kUiResColor: return LoadColors(fileIndex, path.c_str(), reloadSet);
    case kUiResEffect: return LoadEffects(fileIndex, path.c_str(), reloadSet);
    default: return false;
    }
}

// --- STRING ------------------------------------------------------------------------------------

bool UiResourceManager::LoadStrings(int32_t fileIndex, const char* path, UiReloadSet* reloadSet) {
    Lexan lexan;
    if (!lexan.LoadFile(path)) return false;
    bool ok = true;
    LexanToken name;
    LexanToken text;
    std::string buffer(kMaxStringText, '\0');
    while (lexan.ReadToken(name)) {
        // The file is a plain run of string pairs, such as "ok" "Accept". One token out of place
        // would shift every later pair, so the read stops at once; entries already stored stay.
        if (!name.IsString() || !lexan.ReadToken(text) || !text.IsString()) return false;
        char key[IUiResource::Name::kCapacity + 1];
        // GetString may fill kCapacity characters at most, which leaves the last element of the
        // array for the null. The index relies on it answering the number of characters written.
        key[name.GetString(key, sizeof key - 1)] = '\0';
        // The downcast holds because the type flag asked for is the one that belongs to this
        // class. The other readers pair flag and class in the same way, so the two must be changed
        // together.
        auto* resource = static_cast<UiResourceString*>(GetOrCreateResource(kUiResString, key, reloadSet));
        if (!resource) {
            ok = false;
            continue;
        }
        const size_t length = text.GetString(buffer.data(), kMaxStringText);
        resource->Unload();
        // The buffer is shared by all entries and may still hold the tail of a longer text.
        // Copying exactly `length` characters ends the text in the right place: "Quit" after
        // "Settings" must not come out as "Quitings".
        resource->SetStr(std::string(buffer.data(), length).c_str());
        resource->SetFileIndex(fileIndex);
    }
    return ok && !lexan.IsFailed();
}

// --- TEXTURE -----------------------------------------------------------------------------------

struct UiResourceManager::TextureBlock {
    IUiResource::Name name;
    PathString fileName;
    // A block that leaves out the wrap keys is clamped on both axes.
    bool wrapU = false;
    bool wrapV = false;
    bool quiet = false;
    bool hasRect = false;
    // Kept apart from hasRect so that a malformed rectangle can fail the block while AddTexture
    // still enters the texture, covering the whole image.
    bool rectValid = true;
    // Left, top, width and height in pixels of the image; AddTexture turns them into fractions.
    float rect[4] = {};
};

bool UiResourceManager::LoadTextures(int32_t fileIndex, const char* path, UiReloadSet* reloadSet) {
    return ForEachBlock(path, "Texture", false, [&](Lexan& section, const LexanToken&) {
        bool ok = true;
        TextureBlock block;
        LexanToken key;
        LexanToken value;
        while (section.ReadToken(key)) {
            // Punctuation may stand between the pairs but not inside one: the token right after a
            // known key is taken as its value, so a "=" there would become the value.
            if (key.IsPunctuation()) continue;
            // An unknown key is skipped alone, without a value being read for it. Its value then
            // comes round as a key of its own and is normally skipped as unknown too.
            const bool known = key.Equals("name") || key.Equals("fileName") || key.Equals("wrapHorz") ||
                               key.Equals("wrapVert") || key.Equals("rect") || key.Equals("dontSpew");
            if (!known) continue;
            // A key without a value ends the block, but what was gathered before it still goes to
            // AddTexture below.
            if (!section.ReadToken(value)) {
                ok = false;
                break;
            }
            if (key.Equals("name")) {
                block.name = TokenName(value);
            } else if (key.Equals("fileName")) {
                block.fileName = value.ToString();
            } else if (key.Equals("wrapHorz")) {
                block.wrapU = value.GetInt() != 0;
            } else if (key.Equals("wrapVert")) {
                block.wrapV = value.GetInt() != 0;
            } else if (key.Equals("dontSpew")) {
                block.quiet = value.GetInt() != 0;
            } else {
                std::string pieces[4];
                block.hasRect = true;
                block.rectValid = SplitValue(value, kRectChars, pieces, 4) == 4;
                // strtof gives 0 for text that is no number, so a width or height that is not
                // numeric is turned down by the area test that follows.
                for (int i = 0; block.rectValid && i < 4; ++i) block.rect[i] = std::strtof(pieces[i].c_str(), nullptr);
                // A rectangle without area covers nothing of the image.
                if (block.rectValid && (block.rect[2] == 0.0f || block.rect[3] == 0.0f)) block.rectValid = false;
                if (!block.rectValid) ok = false;
            }
        }
        // AddTexture runs even when `ok` is already false, and answers kUiNoResource if the name
        // or the file name was never given.
        if (AddTexture(block, fileIndex, reloadSet) == kUiNoResource) ok = false;
        return ok;
    });
}

// Looks for a loaded texture of the same image so that several regions of one atlas share it.
// Addressing is a property of the texture and not of the resource, so the same image with other
// wrapping needs a texture of its own. No reference is added for the caller.
rend::Texture* UiResourceManager::FindSharedTexture(const char* fileName, bool wrapU, bool wrapV) const {
    // The search compares normalized names, so the file name has to go through the same function
    // before it is held against map->name.
    const PathString key = rend::NormalizeTextureName(fileName);
    const uint32_t addressU = wrapU ? rend::TADDR_Wrap : rend::TADDR_Clamp;
    const uint32_t addressV = wrapV ? rend::TADDR_Wrap : rend::TADDR_Clamp;
    for (const Slot& slot : m_types[size_t(TypeIndexFromFlag(kUiResTexture))].m_slots) {
        // A slot may be empty, and a resource may hold no texture, for instance after a failed
        // load; both are passed over.
        const auto* resource = static_cast<const UiResourceTexture*>(slot.m_resource);
        rend::Texture* texture = resource ? resource->GetTexture() : nullptr;
        if (!texture || !texture->map || !(texture->map->name == key)) continue;
        if (texture->AddressU() == addressU && texture->AddressV() == addressV) return texture;
    }
    return nullptr;
}

// Turns one parsed block into a texture resource: find or load the image, work out the region,
// then enter the resource. It answers the handle without adding a reference for the caller.
int32_t UiResourceManager::AddTexture(const TextureBlock& block, int32_t fileIndex, UiReloadSet* reloadSet) {
    if (block.name.IsEmpty() || block.fileName.IsEmpty()) return kUiNoResource;
    rend::Texture* texture = FindSharedTexture(block.fileName.c_str(), block.wrapU, block.wrapV);
    if (!texture) {
        texture = m_textureLoader.load ? m_textureLoader.load(block.fileName.c_str(), block.quiet ? kQuietTextureFlag : 0)
                                       : nullptr;
        if (!texture) return kUiNoResource;
        // Only clamping is set. An axis that should wrap keeps the addressing the texture was
        // loaded with, and a shared texture is left alone because its addressing already matched.
        if (!block.wrapU) rend::Texture::SetSamplerOption(texture, rend::SAMPOPT_AddressU, rend::TADDR_Clamp);
        if (!block.wrapV) rend::Texture::SetSamplerOption(texture, rend::SAMPOPT_AddressV, rend::TADDR_Clamp);
    }
    // Held while the resource is found, so a texture nobody takes goes again.
    texture->refs.fetch_add(1, std::memory_order_acq_rel);

    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    uint32_t width = 0, height = 0;
    rend::Texture::GetSize(texture, &width, &height);
    // Without a usable rectangle or a known size the defaults stand, which also avoids a division
    // by zero. For a 256 x 128 image, the rectangle 64 0 128 32 gives u0 = 64/256 = 0.25, v0 = 0,
    // u1 = 192/256 = 0.75 and v1 = 32/128 = 0.25.
    if (block.hasRect && block.rectValid && width > 0 && height > 0) {
        const float w = float(width), h = float(height);
        u0 = block.rect[0] / w;
        v0 = block.rect[1] / h;
        u1 = (block.rect[0] + block.rect[2]) / w;
        v1 = (block.rect[1] + block.rect[3]) / h;
    }

    int32_t handle = kUiNoResource;
    auto* resource = static_cast<UiResourceTexture*>(GetOrCreateResource(kUiResTexture, block.name.c_str(), reloadSet));
    if (resource) {
        resource->SetFileIndex(fileIndex);
        resource->SetTexture(texture);
        resource->m_u0 = u0;
        resource->m_v0 = v0;
        resource->m_u1 = u1;
        resource->m_v1 = v1;
        handle = GetResourceHandleByName(int32_t(kUiResTexture), resource->GetName(), false);
    }
    // Gives back the temporary hold. SetTexture took a reference for the resource, so the texture
    // lives on there; if no resource was made, the hold may have been the last one.
    rend::ReleaseTexture(texture);
    return handle;
}

// --- DYN_TEXTURE -------------------------------------------------------------------------------

bool UiResourceManager::LoadDynTextures(int32_t fileIndex, const char* path, UiReloadSet* reloadSet) {
    return ForEachBlock(path, "DynTexture", false, [&](Lexan& section, const LexanToken&) {
        bool ok = true;
        IUiResource::Name name;
        int32_t width = 0, height = 0;
        LexanToken key;
        LexanToken value;
        while (section.ReadToken(key)) {
            if (key.Equals("name")) {
                if (!section.ReadToken(value)) break;
                name = TokenName(value);
            } else if (key.Equals("size")) {
                if (!section.ReadToken(value)) break;
                std::string pieces[2];
                if (SplitValue(value, kSizeChars, pieces, 2) == 2) {
                    width = std::atoi(pieces[0].c_str());
                    height = std::atoi(pieces[1].c_str());
                } else {
                    // A malformed size also wipes one read earlier in the block, so no target is
                    // created from it.
                    width = height = 0;
                    ok = false;
                }
            }
        }
        auto* resource = static_cast<UiResourceTexture*>(GetOrCreateResource(kUiResDynTexture, name.c_str(), reloadSet));
        if (!resource) return false;
        resource->SetFileIndex(fileIndex);
        // Sizes outside the render targets' range are not asked for.
        rend::Texture* texture = nullptr;
        // Both sizes must be positive before the casts to uint32_t, where a negative number would
        // become a huge one.
        if (width > 0 && height > 0 && width <= kMaxDynTextureSize && height <= kMaxDynTextureSize &&
            m_textureLoader.createDynamic) {
            char textureName[80];
            std::snprintf(textureName, sizeof textureName, "UiDyn_%s", name.c_str());
            texture = m_textureLoader.createDynamic(textureName, uint32_t(width), uint32_t(height),
                                                    rend::DYNTEX_TargetA8R8G8B8, false);
        }
        if (!texture) ok = false;
        // A null texture is stored as well. The resource stays findable by name, but the target it
        // held before is let go.
        resource->SetTexture(texture);
        // The resource may have been used before, so the region is set back to the whole texture.
        resource->m_u0 = resource->m_v0 = 0.0f;
        resource->m_u1 = resource->m_v1 = 1.0f;
        return ok;
    });
}

// --- FRAME -------------------------------------------------------------------------------------

bool UiResourceManager::LoadFrames(int32_t fileIndex, const char* path, UiReloadSet* reloadSet) {
    return ForEachBlock(path, "Frame", true, [&](Lexan& section, const LexanToken& nameToken) {
        bool ok = true;
        const IUiResource::Name name = TokenName(nameToken);
        auto* resource = static_cast<UiResourceWndFrame*>(GetOrCreateResource(kUiResFrame, name.c_str(), reloadSet));
        if (!resource) return false;
        resource->SetFileIndex(fileIndex);
        LexanToken word;
        // Passes over leading punctuation; the first other token must be the word "class",
        // followed by the class name.
        while (section.ReadToken(word) && word.IsPunctuation()) {}
        if (!word.IsName() || !word.Equals("class")) {
            section.SkipToken();
            // A block that fails after the resource was obtained empties it, so a frame from an
            // earlier load does not linger under the name.
            resource->SetFrame(nullptr);
            return false;
        }
        LexanToken className;
        WndFrame* frame = nullptr;
        if (section.ReadToken(className)) {
            // Only a kind of WndFrame is made: the record is checked before
            // anything is created.
            const FixedString<59> wanted(className.m_begin, className.m_end);
            const ClassInfo* info = ClassInfo::Find(wanted.c_str());
            if (info && info->m_create && ClassInfo::IsKindOf(*info, WndFrame::s_classInfo)) {
                frame = KyvCast<WndFrame>(info->m_create());
            }
        }
        if (!frame) {
            resource->SetFrame(nullptr);
            return false;
        }
        // The frame reads the rest of the section from behind its class name. A frame that loads
        // badly is still kept, and the block only reports the failure.
        if (!frame->Load(section)) ok = false;
        resource->SetFrame(frame);
        return ok;
    });
}

// --- CURSOR ------------------------------------------------------------------------------------

bool UiResourceManager::LoadCursors(int32_t fileIndex, const char* path, UiReloadSet* reloadSet) {
    return ForEachBlock(path, "Cursor", false, [&](Lexan& section, const LexanToken&) {
        bool ok = true;
        Cursor* cursor = new Cursor(this);
        // The cursor is loaded before its resource is looked up, because the resource's name comes
        // from the cursor itself.
        if (!cursor || !cursor->Load(section)) {
            kyvUnk::Destroy(cursor);
            return false;
        }
        auto* resource = static_cast<UiResourceCursor*>(GetOrCreateResource(kUiResCursor, cursor->GetName(), reloadSet));
        if (!resource) {
            // Until SetCursor takes it over, the cursor belongs to this function, so both early
            // exits have to destroy it.
            kyvUnk::Destroy(cursor);
            return false;
        }
        resource->SetFileIndex(fileIndex);
        resource->SetCursor(cursor);
        return ok;
    });
}

// --- OBJ and PROTOTYPE -------------------------------------------------------------------------

void UiResourceManager::PostLoadObject(UiObj* object) {
    // An object without the loadable interface gets neither the script callback nor the native
    // call.
    IUiLoadable* loadable = QueryUiInterface<IUiLoadable>(object);
    if (!loadable) return;
    if (IUiUserData* user = QueryUiInterface<IUiUserData>(object)) {
        ScriptDict* table = user->GetScriptTable();
        // When CallScriptCallback answers true, the script has taken the place of the native
        // PostLoad. Without a valid table, or when it answers false, the native one runs.
        if (table && table->IsValid() && CallScriptCallback(*table, FindUiCallback(kUiCallbackPostLoad), nullptr))
            return;
    }
    loadable->PostLoad();
}

bool UiResourceManager::LoadObjects(int32_t fileIndex, const char* path, uint32_t typeFlag, UiReloadSet* reloadSet) {
    Lexan lexan;
    if (!lexan.LoadFile(path, LEXAN_PATH_NAMES)) return false;
    // Without a UI manager the file is still walked, and each string in it counts as a failed
    // entry.
    UiManager* ui = UiManager::Get();
    bool ok = true;
    LexanToken token;
    while (lexan.ReadToken(token)) {
        if (!token.IsString()) continue;
        const FixedString<1023> name(token.m_begin, token.m_end);
        const int32_t handle = ui ? ui->CreateUiObjFromDef(name.c_str()) : kUiNoHandle;
        UiObj* object = ui ? ui->GetUiObjByHandle(handle) : nullptr;
        if (!object || !object->IsAlive()) {
            // Nobody would hold a half-made object.
            if (object) ui->RemoveUiObj(handle);
            ok = false;
            continue;
        }
        // Runs before the resource is obtained, so a script callback runs while the name does not
        // yet lead to this object.
        PostLoadObject(object);
        // The resource is entered under the object's own name and not under the string from the
        // file, which only says what to build.
        auto* resource = static_cast<UiResourceObj*>(GetOrCreateResource(typeFlag, object->GetName(), reloadSet));
        if (!resource) {
            ui->RemoveUiObj(handle);
            ok = false;
            continue;
        }
        resource->SetFileIndex(fileIndex);
        // A reload's new window replaces the old one.
        if (resource->GetObjHandle() != handle) resource->Unload();
        resource->SetObjHandle(handle);
    }
    return ok && !lexan.IsFailed();
}

// --- COLOR -------------------------------------------------------------------------------------

bool UiResourceManager::LoadColors(int32_t fileIndex, const char* path, UiReloadSet* reloadSet) {
    Lexan lexan;
    if (!lexan.LoadFile(path)) return false;
    bool ok = true;
    LexanToken name;
    LexanToken separator;
    LexanToken value;
    while (lexan.ReadToken(name)) {
        // Each entry is a name, one punctuation token and a number. As with the strings, a token
        // out of place ends the read, and the colours before it stay.
        if (!name.IsName() || !lexan.ReadToken(separator) || !separator.IsPunctuation() || !lexan.ReadToken(value) ||
            !value.IsNumber())
            return false;
        auto* resource =
            static_cast<UiResourceColor*>(GetOrCreateResource(kUiResColor, TokenName(name).c_str(), reloadSet));
        if (!resource) {
            ok = false;
            continue;
        }
        resource->SetFileIndex(fileIndex);
        // The cast keeps the bits, so a GetInt of -65536 is stored as 0xffff0000.
        resource->SetColor(uint32_t(value.GetInt()));
    }
    return ok && !lexan.IsFailed();
}

// --- EFFECT ------------------------------------------------------------------------------------

int32_t UiResourceManager::EffectTextures::Acquire(const char* name) {
    // Takes a reference for the animation that names the texture; Release gives it back.
    return m_owner.GetResourceHandleByName(int32_t(kUiResTexture), name, true);
}

void UiResourceManager::EffectTextures::Release(int32_t handle) {
    m_owner.ReleaseResourceHandle(handle);
}

void UiResourceManager::EffectTextures::SetAddressing(int32_t handle, bool clampU, bool clampV) {
    const IUiResource* resource = m_owner.GetResource(handle);
    // The type has to be checked before the downcast, as a handle may belong to a resource of
    // another class.
    if (!resource || resource->GetResourceType() != int32_t(kUiResTexture)) return;
    rend::Texture* texture = static_cast<const UiResourceTexture*>(resource)->GetTexture();
    if (!texture) return;
    // This changes the texture itself, so other resources that share it see the new addressing
    // too, and FindSharedTexture will from then on match it by the new values.
    rend::Texture::SetSamplerOption(texture, rend::SAMPOPT_AddressU, clampU ? rend::TADDR_Clamp : rend::TADDR_Wrap);
    rend::Texture::SetSamplerOption(texture, rend::SAMPOPT_AddressV, clampV ? rend::TADDR_Clamp : rend::TADDR_Wrap);
}

bool UiResourceManager::LoadEffects(int32_t fileIndex, const char* path, UiReloadSet* reloadSet) {
    return ForEachBlock(path, "Effect", false, [&](Lexan& section, const LexanToken&) {
        bool ok = true;
        IUiResource::Name name;
        PathString fileName;
        bool aspectDependent = false;
        bool complete = true;
        LexanToken key;
        LexanToken value;
        while (complete && section.ReadToken(key)) {
            if (key.IsPunctuation() && key.IsChar('}')) break;
            const bool isName = key.Equals("name");
            const bool isFile = key.Equals("fileName");
            const bool isAspect = key.Equals("aspectDependent");
            if (!isName && !isFile && !isAspect) continue;
            // The name and file name must be quoted strings, the aspect flag a bare word. Anything
            // else, or a missing value, gives up the block before data is allocated.
            if (!section.ReadToken(value) || (isAspect ? !value.IsName() : !value.IsString())) {
                complete = false;
            } else if (isName) {
                name = TokenName(value);
            } else if (isFile) {
                fileName = value.ToString();
            } else {
                aspectDependent = value.Equals("true");
            }
        }
        if (!complete || name.IsEmpty() || fileName.IsEmpty()) return false;
        SpriteAnimData* data = new SpriteAnimData();
        bool suffixedRead = true;
        const bool read = ReadEffectFile(name.c_str(), fileName.c_str(), aspectDependent, m_effectTextures,
                                         *data, suffixedRead);
        // The effect is still entered from the plain file, but the block reports false because its
        // aspect variant was not read.
        if (!suffixedRead) ok = false; // the plain file stood in
        // The resource is obtained only after a successful read, so a bad file neither creates an
        // empty entry nor disturbs the data an existing effect holds.
        auto* resource =
            read ? static_cast<UiResourceEffect*>(GetOrCreateResource(kUiResEffect, name.c_str(), reloadSet)) : nullptr;
        if (!resource) {
            delete data; // its destructor gives the texture references back
            return false;
        }
        resource->SetFileIndex(fileIndex);
        resource->SetData(data);
        return ok;
    });
}

// Loads a single effect at run time, outside the resource files. The path comes first and the name
// second; both are plain strings, so a swap would compile unnoticed.
int32_t UiResourceManager::LoadEffect(const char* path, const char* name, bool aspectDependent) {
    if (StrIsEmpty(path) || StrIsEmpty(name)) return kUiNoResource;
    // A name already in use is turned down and gains no reference here. A caller that wants the
    // existing effect has to look it up itself.
    if (GetResourceHandleByName(int32_t(kUiResEffect), name, false) != kUiNoResource) return kUiNoResource;
    SendWaitEvent();
    SpriteAnimData* data = new SpriteAnimData();
    bool suffixedRead = true;
    auto* resource = ReadEffectFile(name, path, aspectDependent, m_effectTextures, *data, suffixedRead)
                         ? static_cast<UiResourceEffect*>(GetOrCreateResource(kUiResEffect, name, nullptr))
                         : nullptr;
    if (!resource) {
        delete data;
        return kUiNoResource;
    }
    // A run-time effect belongs to no listed file: group unloads and
    // reloads leave it alone.
    resource->SetFileIndex(-1);
    resource->SetData(data);
    // The handle comes back with a reference added, which the caller has to release.
    const int32_t handle = GetResourceHandleByName(int32_t(kUiResEffect), name, true);
    return handle;
}

} // namespace kyv
