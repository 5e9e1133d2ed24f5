// Model descriptions (.model, and .skins for bare models), skin files (.mdf),
// the model's animation cache, its developer menu and the saving of edited
// sequence values back into the description.
//
// The description is a list of statements read through Lexan. A statement
// that goes wrong inside a brace block logs its line and the rest of the
// block is stepped over with the braces counted, so the statements after it
// are still read; a Lexan error (an unknown keyword, a missing "{") fails the
// source and ends the reading. The fixed tables (32 skins, 32 hit boxes, 4
// legs, 16 jiggle bones) refuse extras with a log line instead of storing
// them; skin names and skin file names that do not fit their records are
// refused, not cut. Main thread only, as the model records are.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/Stream.h"
#include "render/Animation.h"
#include "render/DebugMenu.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialPattern.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"

namespace kyv {

namespace {

// Scales the jiggle bone limits, which a description gives in degrees, to the radians kept in the
// model: a limit of 90 is stored as about 1.5708.
constexpr float kDegreesToRadians = 0.017453292f;
// Must stay equal to the FixedString<23> of DescReading::skinNames, as kSkinFileCapacity must to
// the FixedString<59> of skinFiles. ReadSkin compares lengths with these constants before it
// assigns, so raising one alone would let through text its record has no room for.
constexpr uint32_t kSkinNameCapacity = 23;
constexpr uint32_t kSkinFileCapacity = 59;
constexpr uint32_t kHitBoxBoneNameCapacity = 35;
// A single path word of a text can be long; anything past a path is refused.
constexpr size_t kMaxWordLength = 1024;

// Reads tokens of one brace block and keeps count of the braces it passes,
// so that after an error the rest of the block can be stepped over exactly,
// whatever the failing read consumed.
class BlockReader {
public:
    // The depth starts at 0, so a new reader already counts as closed until Open has read its "{".
    // SkipToEnd on an unopened reader therefore reads nothing.
    explicit BlockReader(Lexan& lexan) : m_lexan(lexan) {}

    // Tokens of the block have to come through here or through the methods built on it. A brace
    // read straight from the Lexan is not counted, and Closed and SkipToEnd would then stop at the
    // wrong place. Reading past the reader is fine for text without braces, or for a nested block
    // that is consumed whole.
    bool Next(LexanToken& token) {
        if (!m_lexan.ReadToken(token)) return false;
        Count(token);
        return true;
    }
    // Reads "{" as the block's opening; false (nothing counted) otherwise.
    bool Open() {
        LexanToken token;
        if (!Next(token)) return false;
        return token.IsPunctuation() && token.IsChar('{');
    }
    // True when the token just read closed the block.
    bool Closed() const { return m_depth <= 0; }
    // Steps over everything up to the brace that closes the block.
    void SkipToEnd() {
        // Does nothing when the failing read had already taken the closing brace. In "{ 2 }" the
        // hit box reader meets "}" where a bone name should be. The depth is then 0, and the
        // statement after the block is left unread.
        LexanToken token;
        while (m_depth > 0 && Next(token)) {
        }
    }
    // A number with an optional sign; first is the token already read.
    bool NumberFrom(const LexanToken& first, LexanToken& number, bool& negative) {
        // A sign arrives as a token of its own, so "-5" is "-" followed by 5. The number is handed
        // back unsigned with the flag beside it, and the caller applies the sign as an integer or
        // a float. A second sign, as in "--5", is not a number and gives false.
        number = first;
        negative = false;
        if (number.IsPunctuation() && (number.IsChar('-') || number.IsChar('+'))) {
            negative = number.IsChar('-');
            if (!Next(number)) return false;
        }
        return number.IsNumber();
    }
    // Leaves out untouched when it fails. ReadVector, which calls it three times, may by then have
    // stored the first components, so a vector that failed to read must not be used.
    bool ReadFloat(float& out) {
        LexanToken token, number;
        bool negative = false;
        if (!Next(token) || !NumberFrom(token, number, negative)) return false;
        out = negative ? -number.GetFloat() : number.GetFloat();
        return true;
    }
    // "(" x y z ")".
    bool ReadVector(float* out) {
        LexanToken token;
        if (!Next(token) || !token.IsPunctuation() || !token.IsChar('(')) return false;
        for (int i = 0; i < 3; ++i)
            if (!ReadFloat(out[i])) return false;
        return Next(token) && token.IsPunctuation() && token.IsChar(')');
    }
    Lexan& GetLexan() { return m_lexan; }

private:
    void Count(const LexanToken& token) {
        if (!token.IsPunctuation()) return;
        if (token.IsChar('{')) ++m_depth;
        else if (token.IsChar('}')) --m_depth;
    }

    Lexan& m_lexan;
    int32_t m_depth = 0;
};

// Braces have to stay out of words because BlockReader counts them; parentheses because they
// delimit hit box vectors and leg entries.
bool IsBrace(const LexanToken& token) {
    return token.IsPunctuation() &&
           (token.IsChar('{') || token.IsChar('}') || token.IsChar('(') || token.IsChar(')'));
}

// One word of a statement: a string literal, or a token together with the
// tokens that touch it (a text read without path names gives "a/b.mdl" as
// five tokens). Braces and parentheses never join a word. False when the
// first token is a brace or a parenthesis, or the word passes
// kMaxWordLength.
bool WordFrom(Lexan& lexan, const LexanToken& first, std::string& out) {
    // Words are joined by position: the next token belongs to the word when it begins exactly
    // where the last one ended. "a/b.mdl" grows from "a" through "/", "b" and "." to "mdl", while
    // "a b" stops after "a" because of the gap. A string literal is complete in itself and takes
    // in nothing that follows. The tokens are read past any BlockReader, which is harmless since
    // braces never join.
    out.clear();
    if (IsBrace(first)) return false;
    if (first.IsString()) {
        out.assign(first.m_begin, first.Length());
        return out.size() <= kMaxWordLength;
    }
    out.assign(first.m_begin, first.Length());
    const char* end = first.m_end;
    LexanToken next;
    // Peeks before reading, so the token that ends the word stays in the source for the caller's
    // next read.
    while (lexan.PeekToken(next)) {
        if (next.m_begin != end || next.StartsLine() || next.IsString() || IsBrace(next)) break;
        lexan.ReadToken(next);
        out.append(next.m_begin, next.Length());
        end = next.m_end;
        if (out.size() > kMaxWordLength) return false;
    }
    return !out.empty();
}

bool ReadWord(Lexan& lexan, std::string& out) {
    LexanToken token;
    if (!lexan.ReadToken(token)) return false;
    // The brace is put back so that a missing word does not swallow the start of a block.
    // ReadJiggleBone relies on this: after a failed name it peeks for "{" and steps over the
    // block.
    if (IsBrace(token)) {
        lexan.UnreadToken(token);
        return false;
    }
    return WordFrom(lexan, token, out);
}

// A path that fits a path string.
bool FitsPath(const std::string& text) { return text.size() <= PathString::kCapacity; }

void ReleaseMaterialReference(rend::Material* material) {
    // fetch_sub returns the count before the subtraction, so the last holder sees 1, computes 0
    // and frees the material. A material fresh from CreateMaterial has a count of 0, and this file
    // adds its own reference to each one it keeps in a skin row.
    if (material != nullptr && material->refs.fetch_sub(1) - 1 <= 0) {
        rend::Material::Destroy(material);
        delete material;
    }
}

// The default pattern, made on first use; null without a material manager.
rend::MaterialPattern* DefaultPattern() {
    rend::MaterialManager* manager = rend::GetMaterialManager();
    if (manager == nullptr) return nullptr;
    if (manager->DefaultPattern() == nullptr) manager->CreateDefaultMaterial();
    return manager->DefaultPattern();
}

// A new material of the default pattern with one reference; null without a
// material manager.
rend::Material* NewDefaultMaterial() {
    rend::Material* material = rend::MaterialPattern::CreateMaterial(DefaultPattern());
    if (material != nullptr) material->refs.fetch_add(1);
    return material;
}

// What the description gives before the model's records are allocated.
struct DescReading {
    // Both names are borrowed pointers. LoadDesc has to keep the strings behind them alive for as
    // long as the readers may write log lines.
    const char* modelName = "";
    const char* sourceName = "";
    PathString folder;
    uint32_t skinCount = 0;
    // Skins are collected here first because AllocateSkins needs their final number, and LoadDesc
    // also wants the material slots known before it allocates. This lets "skin" statements stand
    // before "mesh" in the file.
    FixedString<23> skinNames[kMaxModelSkins];
    FixedString<59> skinFiles[kMaxModelSkins];
    bool failed = false;
    // The three refused flags keep an overfull table to one log line per LoadDesc call, however
    // many extra entries follow.
    bool hitBoxesRefused = false;
    bool legsRefused = false;
    bool jiggleBonesRefused = false;
};

// ---- developer menu ----

debugmenu::Action g_modelMenuBack; // the menu shown before a model's menu

void ShowModelMenu(RenderModel* model);

// The index is the row of the list built by ShowModelMenu. Rows 0 and 1 are fixed, so row 4 stands
// for sequences[2]. A pick that leads nowhere shows the menu again.
void OnModelMenuPick(void* userData, int32_t index, const char* /*text*/) {
    auto* model = static_cast<RenderModel*>(userData);
    if (model == nullptr) return;
    if (index == 0) {
        g_modelMenuBack.Run();
        return;
    }
    if (index == 1) {
        model->SaveDesc();
        ShowModelMenu(model);
        return;
    }
    // Worked out in 64 bits so that a strongly negative index cannot wrap round into a valid
    // sequence number.
    const int64_t sequence = int64_t(index) - 2;
    if (sequence >= 0 && sequence < int64_t(model->sequences.size()) && model->sequences[size_t(sequence)]) {
        model->sequences[size_t(sequence)]->ShowDebugMenu();
        return;
    }
    ShowModelMenu(model);
}

// Rows are separated by ";" and their order is what OnModelMenuPick decodes. A row added before
// the sequences needs its own case there and a larger offset than 2.
void ShowModelMenu(RenderModel* model) {
    std::string list = "<-back;SAVE MODEL FILE;";
    char line[160];
    for (const Sequence* sequence : model->sequences) {
        if (sequence == nullptr) continue;
        std::snprintf(line, sizeof line, "%15s-%s;", sequence->name.c_str(), GetActivityName(sequence->activity));
        list += line;
    }
    debugmenu::Show(&OnModelMenuPick, model, list.c_str());
}

} // namespace

// ---- description reader ----

namespace {

// "skin" name file.
void ReadSkin(RenderModel& model, Lexan& lexan, DescReading& reading) {
    std::string skinName, file;
    if (!ReadWord(lexan, skinName) || !ReadWord(lexan, file)) {
        lexan.RecoverableError("skin name and file expected while parsing '%s'", reading.sourceName);
        return;
    }
    // A skin too many fails the whole model, unlike an extra hit box, leg or jiggle bone. The
    // failed flag ends the loop in LoadDesc, which then returns false before anything is
    // allocated. An overlong name, below, loses just that skin.
    if (reading.skinCount >= kMaxModelSkins) {
        KYV_LOG_FATAL("Out of alowed skins in model '%s'", model.name.c_str());
        reading.failed = true;
        return;
    }
    if (skinName.size() > kSkinNameCapacity) {
        lexan.RecoverableError("RenderModel: skin name '%.64s' of model '%s' is longer than %u characters",
                               skinName.c_str(), reading.modelName, kSkinNameCapacity);
        return;
    }
    if (file.size() > kSkinFileCapacity) {
        lexan.RecoverableError("RenderModel: skin file name '%.96s' of model '%s' is longer than %u characters",
                               file.c_str(), reading.modelName, kSkinFileCapacity);
        return;
    }
    reading.skinNames[reading.skinCount] = skinName.c_str();
    reading.skinFiles[reading.skinCount] = file.c_str();
    ++reading.skinCount;
}

// The negative of a number read after a minus sign; the lowest 32-bit value
// stays itself instead of overflowing.
int32_t Negated(int32_t value) { return int32_t(-int64_t(value)); }

// "moverBone" bone name or number, on the same line.
void ReadMoverBone(RenderModel& model, Lexan& lexan) {
    LexanToken token;
    // Reads on the statement's own line, so a bare "moverBone" leaves the model's value alone and
    // does not take the keyword of the next line as its argument.
    if (!lexan.ReadTokenOnLine(token)) return;
    if (token.IsPunctuation() && (token.IsChar('-') || token.IsChar('+'))) {
        const bool negative = token.IsChar('-');
        LexanToken number;
        if (lexan.ReadTokenOnLine(number) && number.IsInteger()) {
            model.moverBone = negative ? Negated(number.GetInt()) : number.GetInt();
            return;
        }
        lexan.RecoverableError("RenderModel: mover bone number expected");
        return;
    }
    // A number is stored unchecked and held against the skeleton at the end of LoadDesc, so it may
    // come before "mesh". A name is looked up at once below and needs the bones to be loaded
    // already.
    if (token.IsInteger()) {
        model.moverBone = token.GetInt();
        return;
    }
    std::string bone;
    if (!WordFrom(lexan, token, bone)) {
        lexan.RecoverableError("RenderModel: mover bone name expected");
        return;
    }
    model.moverBone = ModelSkeleton::FindBone(model, bone.c_str());
}

// "hitBoxes" { type bone (origin) (extents) ... }.
bool ReadHitBoxes(RenderModel& model, Lexan& lexan, DescReading& reading) {
    // False comes back just for a missing "{", which ends the description. A bad entry inside the
    // block is logged, the rest of the block is stepped over and true is returned, so the
    // statements after it are still read.
    BlockReader block(lexan);
    if (!block.Open()) {
        lexan.Error("Expected '{'");
        return false;
    }
    // The count on entry is the point to fall back to. If a bad entry turns up after three good
    // ones, all three go too, but boxes from an earlier "hitBoxes" block stay.
    const uint32_t firstBox = model.hitBoxCount;
    const char* source = reading.sourceName;
    const char* error = nullptr;
    LexanToken token;
    while (block.Next(token)) {
        if (block.Closed()) break;
        ModelHitBox box;
        LexanToken number;
        bool negative = false;
        std::string bone;
        if (!block.NumberFrom(token, number, negative) || !number.IsInteger()) {
            error = "hbox type expected while parsing '%s'";
        } else {
            box.type = negative ? Negated(number.GetInt()) : number.GetInt();
            LexanToken first;
            // The first token of the bone name goes through the block so that a stray "}" is
            // counted. WordFrom may then read the rest directly, as it never takes a brace.
            if (!block.Next(first) || !WordFrom(lexan, first, bone) || bone.size() > kHitBoxBoneNameCapacity) {
                error = "hbox bone name expected while parsing '%s'";
            } else if (!block.ReadVector(box.origin)) {
                error = "hbox origin expected while parsing '%s'";
            } else if (!block.ReadVector(box.extents)) {
                error = "hbox extents expected while parsing '%s'";
            }
        }
        if (error != nullptr) break;
        // The limit is tested after the entry has been read in full, so refusing it leaves the
        // reader at the start of the next entry.
        if (model.hitBoxCount >= kMaxModelHitBoxes) {
            if (!reading.hitBoxesRefused)
                lexan.RecoverableError("RenderModel: model '%s' has more than %u hit boxes, the rest are refused",
                                       reading.modelName, kMaxModelHitBoxes);
            reading.hitBoxesRefused = true;
            continue;
        }
        // Just the name is kept here. LoadDesc turns it into a bone number once the whole file is
        // read, so "hitBoxes" may stand before "mesh".
        box.boneName = bone.c_str();
        model.hitBoxes[model.hitBoxCount++] = box;
    }
    // The loop also ends when the text runs out. Without this test a block with no closing brace
    // would pass as complete.
    if (error == nullptr && !block.Closed()) error = "hbox type expected while parsing '%s'";
    if (error == nullptr) return true;
    lexan.RecoverableError(error, source);
    block.SkipToEnd();
    model.hitBoxCount = firstBox;
    KYV_LOG_ERROR("Invalid hitbox table for model '%s'!", reading.modelName);
    return true;
}

// "legs" { ("hip" "knee" "foot" "toe") ... }.
bool ReadLegs(RenderModel& model, Lexan& lexan, DescReading& reading) {
    // Follows the same scheme as ReadHitBoxes: false for a missing "{", otherwise true, with the
    // legs of a bad block taken back. The names are resolved at the end of LoadDesc.
    BlockReader block(lexan);
    if (!block.Open()) {
        lexan.Error("Expected '{'");
        return false;
    }
    const uint32_t firstLeg = model.legCount;
    bool bad = false;
    LexanToken token;
    while (block.Next(token)) {
        if (block.Closed()) break;
        ModelLeg leg;
        bool ok = token.IsPunctuation() && token.IsChar('(');
        // Bone names must be quoted strings here, of at most 63 characters, and there must be
        // exactly four of them. A fifth name is found where ")" is expected and spoils the block.
        for (int i = 0; ok && i < 4; ++i) {
            LexanToken bone;
            ok = block.Next(bone) && bone.IsString() && bone.Length() <= 63;
            if (ok) leg.boneNames[i].Assign(bone.m_begin, bone.m_end);
        }
        LexanToken close;
        ok = ok && block.Next(close) && close.IsPunctuation() && close.IsChar(')');
        if (!ok) {
            bad = true;
            break;
        }
        if (model.legCount >= kMaxModelLegs) {
            if (!reading.legsRefused)
                lexan.RecoverableError("RenderModel: model '%s' has more than %u legs, the rest are refused",
                                       reading.modelName, kMaxModelLegs);
            reading.legsRefused = true;
            continue;
        }
        model.legs[model.legCount++] = leg;
    }
    if (!bad && !block.Closed()) bad = true;
    if (!bad) return true;
    lexan.RecoverableError("leg bone name list expected while parsing '%s'", reading.sourceName);
    block.SkipToEnd();
    model.legCount = firstLeg;
    KYV_LOG_ERROR("Invalid leg table for model '%s'!", reading.modelName);
    return true;
}

// "jigglebone" bone { key value ... }.
bool ReadJiggleBone(RenderModel& model, Lexan& lexan, DescReading& reading) {
    // Handles one bone per statement. The values are gathered in a local record that joins the
    // model after the last check, so a statement that fails leaves the model's table as it was.
    const char* source = reading.sourceName;
    std::string boneName;
    if (!ReadWord(lexan, boneName)) {
        lexan.RecoverableError("jiggle bone name expected while parsing '%s'", source);
        // Step over the block that should follow the name.
        LexanToken token;
        if (lexan.PeekToken(token) && token.IsPunctuation() && token.IsChar('{')) {
            BlockReader block(lexan);
            block.Open();
            block.SkipToEnd();
        }
        return true;
    }
    // The block is opened before the bone is looked up, so that SkipToEnd can pass over the values
    // of an unknown bone.
    BlockReader block(lexan);
    if (!block.Open()) {
        lexan.Error("Expected '{'");
        return false;
    }
    // Looked up at once, unlike hit box and leg bones, so "jigglebone" has to follow "mesh". The
    // mesh count tells the two log lines apart: a wrong name, or a skeleton that is not there yet.
    const int32_t bone = ModelSkeleton::FindBone(model, boneName.c_str());
    if (bone < 0) {
        if (model.meshCount > 0)
            lexan.RecoverableError("invalid jiggle bone name '%.64s' while parsing '%s'", boneName.c_str(), source);
        else
            lexan.RecoverableError("'mesh' expected before jiggle bone info while parsin '%s'", source);
        block.SkipToEnd();
        return true;
    }
    ModelJiggleBone jiggle;
    jiggle.bone = uint32_t(bone);
    struct Key {
        const char* name;
        float* value;
    };
    // Maps each keyword to the field it fills. Keys may come in any order, one left out keeps the
    // default of ModelJiggleBone, and one given twice keeps its last value.
    const Key keys[] = {
        {"length", &jiggle.length},     {"stiffness", &jiggle.stiffness}, {"damping", &jiggle.damping},
        {"xlimit_min", &jiggle.xMin},   {"xlimit_max", &jiggle.xMax},     {"ylimit_min", &jiggle.yMin},
        {"ylimit_max", &jiggle.yMax},   {"zlimit_min", &jiggle.zMin},     {"zlimit_max", &jiggle.zMax},
    };
    LexanToken token;
    while (block.Next(token)) {
        if (block.Closed()) break;
        const Key* key = nullptr;
        for (const Key& k : keys)
            if (token.IsName() && token.Equals(k.name)) key = &k;
        if (key == nullptr) {
            lexan.RecoverableError("unexpected token while parsing '%s'", source);
            block.SkipToEnd();
            return true;
        }
        if (!block.ReadFloat(*key->value)) {
            lexan.RecoverableError("float expected while parsing '%s'", source);
            block.SkipToEnd();
            return true;
        }
    }
    if (!block.Closed()) return true; // the text ended inside the block
    // Compared while still in degrees. Equal limits pass, which pins the bone on that axis to a
    // single angle.
    if (jiggle.xMin > jiggle.xMax || jiggle.yMin > jiggle.yMax || jiggle.zMin > jiggle.zMax) {
        lexan.RecoverableError("invalid jingle bone %.64s limits '%s'", boneName.c_str(), source);
        return true;
    }
    if (model.jiggleBoneCount >= kMaxModelJiggleBones) {
        if (!reading.jiggleBonesRefused)
            lexan.RecoverableError("RenderModel: model '%s' has more than %u jiggle bones, the rest are refused",
                                   reading.modelName, kMaxModelJiggleBones);
        reading.jiggleBonesRefused = true;
        return true;
    }
    // Only the six limits are angles; length, stiffness and damping are stored as written. An
    // xlimit_min of -30 becomes about -0.5236.
    float* limits[] = {&jiggle.xMin, &jiggle.xMax, &jiggle.yMin, &jiggle.yMax, &jiggle.zMin, &jiggle.zMax};
    for (float* limit : limits) *limit *= kDegreesToRadians;
    // Stored in file order. LoadDesc sorts the table by bone number afterwards with a stable sort,
    // so two entries for one bone keep their order.
    model.jiggleBones[model.jiggleBoneCount++] = jiggle;
    return true;
}

// Same order as the names in a leg entry and as the bone pointers in LoadDesc, which uses one
// index for all three.
const char* const kLegBoneWords[4] = {"hip", "knee", "foot", "toe"};

} // namespace

// Works in two phases. The loop reads statements in file order and loads meshes, physics and
// animations as it meets them. The steps after it settle what needs the whole file: skins, hit box
// and leg bones, the mover bone and the jiggle bone order. A false return does not undo what was
// loaded, so the caller is left with a partly filled model.
bool RenderModel::LoadDesc(Lexan& source, const char* modelName) {
    if (modelName == nullptr) modelName = name.c_str();
    DescReading reading;
    reading.modelName = modelName;
    // Relative names start from the model's own folder.
    reading.folder = PathString(modelName).GetParentPath();
    if (reading.folder.Length() > 0) reading.folder.AppendPath("\\");
    // A named copy, because reading.sourceName points into it. Calling c_str() on the temporary
    // would leave a dangling pointer for the log lines.
    PathString sourceName = source.GetSourceName();
    reading.sourceName = sourceName.c_str();

    LexanToken keyword;
    while (!reading.failed && source.ReadToken(keyword)) {
        std::string word;
        if (keyword.IsName() && keyword.Equals("mesh")) {
            if (!ReadWord(source, word) || !FitsPath(reading.folder.c_str() + word)) {
                source.RecoverableError("mesh file name expected while parsing '%s'", reading.sourceName);
                continue;
            }
            PathString path = reading.folder;
            path.AppendPath(word.c_str());
            path.SetExtension("mdl");
            // A mesh or physics file that cannot be loaded fails the model at once, whereas a
            // missing or overlong file name only skips the statement.
            if (!LoadMesh(path.c_str())) {
                KYV_LOG_ERROR("Can't read mesh file '%s' for model '%s'", path.c_str(), modelName);
                return false;
            }
        } else if (keyword.IsName() && keyword.Equals("physics")) {
            if (!ReadWord(source, word) || !FitsPath(reading.folder.c_str() + word)) {
                source.RecoverableError("physics file name expected while parsing '%s'", reading.sourceName);
                continue;
            }
            PathString path = reading.folder;
            path.AppendPath(word.c_str());
            path.SetExtension("mdp");
            path.NormalizePath();
            if (!LoadPhysics(path.c_str())) {
                KYV_LOG_ERROR("Can't read physics from '%s' for model '%s'", path.c_str(), modelName);
                return false;
            }
        } else if (keyword.IsName() && keyword.Equals("skin")) {
            ReadSkin(*this, source, reading);
        } else if (keyword.IsName() && keyword.Equals("anim")) {
            auto* sequence = new Sequence;
            // The folder passed on is the one in force at this point, so a "chdir" affects the
            // statements after it and none before. A sequence that does not parse is deleted and
            // skipped without failing the model.
            if (!Sequence::ParseFile(source, *sequence, reading.folder.c_str(), *this)) {
                delete sequence;
                continue;
            }
            // Must come before the push_back, or the search would find the new sequence itself. A
            // second sequence of the same name is logged but still added.
            if (FindSequence(sequence->name.c_str()) != nullptr)
                KYV_LOG_ERROR("model '%s' has multiple anim with name '%s'", modelName, sequence->name.c_str());
            sequences.push_back(sequence);
        } else if (keyword.IsName() && keyword.Equals("moverBone")) {
            ReadMoverBone(*this, source);
        } else if (keyword.IsName() && keyword.Equals("hitBoxes")) {
            // A false result leaves the loop, not the function: the steps below still run on what
            // was read up to here.
            if (!ReadHitBoxes(*this, source, reading)) break;
        } else if (keyword.IsName() && keyword.Equals("legs")) {
            if (!ReadLegs(*this, source, reading)) break;
        } else if (keyword.IsName() && keyword.Equals("chdir")) {
            if (!ReadWord(source, word) || !FitsPath(word)) {
                source.RecoverableError("folder name expected while parsing '%s'", reading.sourceName);
                continue;
            }
            // Replaces the folder outright and is not joined to the model's own folder. The
            // include path follows, so files included later are looked for in the same place.
            reading.folder = word.c_str();
            source.SetIncludePath(reading.folder.c_str());
        } else if (keyword.IsName() && keyword.Equals("jigglebone")) {
            if (!ReadJiggleBone(*this, source, reading)) break;
        } else {
            source.Error("Unknown token '%.64s'", std::string(keyword.m_begin, keyword.Length()).c_str());
            break;
        }
    }
    if (reading.failed) return false;

    // 1-3: skins and the material table. A .skins file read after a
    // description finds the skins made already.
    if (reading.skinCount == 0) {
        // A source without "skin" statements is accepted when the model already has skins and
        // material slots from an earlier reading.
        if (skinCount == 0 || materialSlotCount == 0) {
            KYV_LOG_ERROR("Model '%s' contain no one skins", modelName);
            return false;
        }
    } else {
        if (materialSlotCount == 0) {
            KYV_LOG_ERROR("Model '%s' contain no one material", modelName);
            return false;
        }
        // Allocation comes after the slot check because the material table holds one row of
        // materialSlotCount pointers per skin.
        if (!AllocateSkins(reading.skinCount)) return false;
        for (uint32_t i = 0; i < reading.skinCount; ++i) {
            skins[i].name = reading.skinNames[i];
            skins[i].file = reading.skinFiles[i];
        }
    }

    // 4: hit boxes name their bones; one unknown name drops them all.
    for (uint32_t i = 0; i < hitBoxCount; ++i) {
        hitBoxes[i].bone = ModelSkeleton::FindBone(*this, hitBoxes[i].boneName.c_str());
        if (hitBoxes[i].bone < 0) {
            KYV_LOG_ERROR("bad hit box bone name '%s' for model '%s'", hitBoxes[i].boneName.c_str(), modelName);
            hitBoxCount = 0;
            break;
        }
    }

    // 5: legs; an unknown bone fails the model.
    for (uint32_t i = 0; i < legCount; ++i) {
        // Lists the fields in the order of boneNames, so name b of the entry fills pointer b.
        int32_t* bones[4] = {&legs[i].hip, &legs[i].knee, &legs[i].foot, &legs[i].toe};
        for (int b = 0; b < 4; ++b) {
            *bones[b] = ModelSkeleton::FindBone(*this, legs[i].boneNames[b].c_str());
            if (*bones[b] < 0) {
                KYV_LOG_ERROR("bad leg %s bone name '%s' for model '%s'", kLegBoneWords[b],
                              legs[i].boneNames[b].c_str(), modelName);
                legCount = 0;
                return false;
            }
        }
    }

    // A mover bone number must name a bone of the skeleton.
    if (moverBone < -1 || (moverBone >= 0 && uint32_t(moverBone) >= skeleton.BoneCount())) {
        // With 40 bones, 0 to 39 are accepted and 40 is logged and reset to -1. A plain -1 means
        // no mover bone and passes without a log line.
        KYV_LOG_ERROR("RenderModel: mover bone %d of model '%s' is not a bone of its skeleton", moverBone, modelName);
        moverBone = -1;
    }

    // 6: jiggle bones in bone order.
    std::stable_sort(jiggleBones, jiggleBones + jiggleBoneCount,
                     [](const ModelJiggleBone& a, const ModelJiggleBone& b) { return a.bone < b.bone; });
    return true;
}

// ---- skins ----

int32_t RenderModel::FindSkin(const char* skinName) const {
    // Compares names exactly, with case. Duplicate skin names are not refused when the description
    // is read, and the first one is returned here.
    if (skinName == nullptr || skins == nullptr) return -1;
    for (uint32_t i = 0; i < skinCount; ++i)
        if (std::strcmp(skins[i].name.c_str(), skinName) == 0) return int32_t(i);
    return -1;
}

// Loads a skin's materials on first use and returns its index, or -1 for a skin that does not
// exist. A bad or missing skin file still gives the index, since LoadSkinFile fills the gaps with
// default materials.
int32_t RenderModel::LoadSkin(int32_t index) {
    if (index < 0 || uint32_t(index) >= skinCount || skins == nullptr) {
        KYV_LOG_ERROR("RenderModel: skin %d of model '%s' does not exist (%u skins)", index, name.c_str(),
                      uint32_t(skinCount));
        return -1;
    }
    ModelSkin& skin = skins[index];
    // A set row pointer means the skin was read before. LoadSkinFile sets it even when the file
    // will not open, so a missing file is tried once and not on each call.
    if (skin.materials != nullptr || materials == nullptr) return index;
    PathString path = GetFolder();
    path.AppendPath(skin.file.c_str());
    // The description names skin files without an extension: a file "soldier" is read as
    // "soldier.mdf" in the model's folder.
    path.Append(".mdf");
    LoadSkinFile(path.c_str(), index);
    if (skin.materials == nullptr) return index;
    for (uint32_t slot = 0; slot < materialSlotCount; ++slot)
        if (skin.materials[slot] != nullptr) rend::Material::PrepareTextures(skin.materials[slot]);
    return index;
}

void RenderModel::LoadAllSkins() {
    for (uint32_t i = 0; i < skinCount; ++i) LoadSkin(int32_t(i));
}

// Fills one row of the material table, entry by entry in file order. It may be called again to
// reread a skin. True means the file opened and had exactly one entry per slot; after false the
// row has still been filled up as far as default materials can be made.
bool RenderModel::LoadSkinFile(const char* path, int32_t skin) {
    if (skin < 0 || uint32_t(skin) >= skinCount || skins == nullptr || materials == nullptr || path == nullptr) {
        KYV_LOG_ERROR("RenderModel: skin %d of model '%s' does not exist (%u skins)", skin, name.c_str(),
                      uint32_t(skinCount));
        return false;
    }
    // The table is one flat array, row after row. With 4 slots per skin, skin 2 uses elements 8 to
    // 11.
    rend::Material** row = materials + size_t(skin) * materialSlotCount;
    skins[skin].materials = row;
    // A second reading replaces the first.
    for (uint32_t slot = 0; slot < materialSlotCount; ++slot) {
        // Gives up the row's own reference, so a material that others still hold lives on. The
        // slot is then cleared, because null is what later marks it as unfilled.
        ReleaseMaterialReference(row[slot]);
        row[slot] = nullptr;
    }

    uint32_t entries = 0;
    bool opened = false;
    Lexan lexan;
    if (!lexan.LoadFile(path)) {
        KYV_LOG_ERROR("Cant open skin description file '%s'", path);
    } else {
        opened = true;
        rend::MaterialManager* manager = rend::GetMaterialManager();
        LexanToken token;
        while (lexan.ReadToken(token)) {
            if (!(token.IsName() && token.Equals("materials"))) {
                // Another block: stepped over with its braces.
                LexanToken open;
                if (lexan.PeekToken(open) && open.IsPunctuation() && open.IsChar('{')) {
                    BlockReader other(lexan);
                    other.Open();
                    other.SkipToEnd();
                }
                continue;
            }
            BlockReader block(lexan);
            if (!block.Open()) {
                lexan.Error("Expected '{'");
                break;
            }
            // This reader sees just the "material" keywords and the final brace. The entries' own
            // blocks are consumed whole by ReadParams or by the extra readers, so its depth stays
            // 1 between entries.
            while (!lexan.IsFailed() && block.Next(token)) {
                if (block.Closed()) break;
                if (!(token.IsName() && token.Equals("material"))) {
                    lexan.Error("Expected 'material' from (%s)", "kyv::RenderModel::LoadSkinFile");
                    break;
                }
                std::string patternName;
                if (!ReadWord(lexan, patternName)) {
                    lexan.Error("Expected material pattern name from (%s)", "kyv::RenderModel::LoadSkinFile");
                    break;
                }
                // Counts entries beyond the slots as well, so the totals can be compared at the
                // end. Five entries for four slots fill the row, the fifth is stepped over, and
                // the result is false.
                ++entries;
                if (entries > materialSlotCount || manager == nullptr) {
                    // No slot (or no manager) for it: its block is stepped over.
                    BlockReader extra(lexan);
                    if (extra.Open()) extra.SkipToEnd();
                    continue;
                }
                rend::MaterialPattern* pattern = manager->FindPattern(patternName.c_str());
                rend::Material* material = rend::MaterialPattern::CreateMaterial(pattern);
                // An entry whose pattern gives no material takes one of the default pattern, and
                // its parameters are then read into that.
                if (material == nullptr) material = rend::MaterialPattern::CreateMaterial(DefaultPattern());
                if (material == nullptr) {
                    BlockReader extra(lexan);
                    if (extra.Open()) extra.SkipToEnd();
                    continue;
                }
                material->refs.fetch_add(1);
                // Placed in the row before its parameters are read, so if ReadParams fails the
                // material is still owned and will be released with the row.
                row[entries - 1] = material;
                // ReadParams reads the whole "{ ... }" of the entry.
                if (!rend::Material::ReadParams(material, lexan)) break;
            }
            if (lexan.IsFailed()) break;
        }
    }
    if (entries != materialSlotCount) {
        // A file that did not open has already been logged, so the count mismatch is not reported
        // as well.
        if (opened)
            KYV_LOG_ERROR("Skin description file '%s' contain %d materials, that differ from model need %d", path,
                          int32_t(entries), int32_t(materialSlotCount));
    }
    // Every slot holds a material, so instances of the skin never meet a
    // hole: slots the file did not fill take the default pattern.
    for (uint32_t slot = 0; slot < materialSlotCount; ++slot)
        if (row[slot] == nullptr) row[slot] = NewDefaultMaterial();
    return opened && entries == materialSlotCount;
}

// ---- animation cache ----

PathString RenderModel::AnimationPath(const char* folder, const char* fileName) {
    PathString path = folder != nullptr ? folder : "";
    // The 6 covers the five characters of ".anim" and one more for joining folder and name. A
    // folder of 10 and a name of 4 characters need a capacity of 20. The empty path returned
    // otherwise is what GetAnimation reports as too long.
    if (fileName == nullptr || std::strlen(fileName) + path.Length() + 6 > PathString::kCapacity) return {};
    path.AppendPath(fileName);
    // "walk" and "walk.anim" name the same file.
    if (PathString(fileName).GetExtension().Length() == 0) path.Append(".anim");
    path.NormalizePath();
    return path;
}

// Returns the cached record for a path, or loads it and adds it to the model's list. The list
// keeps the record, so a caller must not free it: later calls hand out the same pointer.
AnimationData* RenderModel::GetAnimation(const char* folder, const char* fileName) {
    if (fileName == nullptr || fileName[0] == 0) return nullptr;
    // Keyed by the whole path: the same file name in two folders is two
    // animations.
    const PathString path = AnimationPath(folder, fileName);
    if (path.Length() == 0) {
        KYV_LOG_ERROR("RenderModel: animation path '%s%.64s' of model '%s' too long", folder ? folder : "",
                      fileName, name.c_str());
        return nullptr;
    }
    for (const ModelAnimation& cached : animations)
        if (cached.data != nullptr && cached.path == path) return cached.data;

    void* storage = AllocAnimationRecord();
    if (storage == nullptr) {
        KYV_LOG_ERROR("RenderModel: no animation record for '%s' of model '%s'", path.c_str(), name.c_str());
        return nullptr;
    }
    // The record is built in storage that did not come from new, so the failure path takes it
    // apart by hand and in this order: the animation's data, the destructor, then the storage.
    auto* record = new (storage) AnimationData;
    if (!SourceAnimation::Load(fileName, *record, path.c_str())) {
        FreeAnimationData(*record);
        record->~AnimationData();
        FreeAnimationRecord(storage);
        return nullptr;
    }
    // Reached only after a successful load. A failed one leaves no entry, so the next request
    // tries the file again.
    animations.push_back({record, path});
    return record;
}

// ---- developer menu and saving ----

void RenderModel::DebugMenuText() {
    // Opened from another menu: that one is where "<-back" returns.
    const debugmenu::Action current = debugmenu::Current();
    // Skipped when a model menu is already showing. Otherwise "<-back" would lead to the model
    // menu itself and the way out would be lost.
    if (current.callback != &OnModelMenuPick) g_modelMenuBack = current;
    debugmenu::RegisterRemembered(&g_modelMenuBack);
    ShowModelMenu(this);
}

// Rewrites the description by copying its own text and letting sequences replace their parts, so
// comments and layout elsewhere survive. The new text is built completely in memory, and a failure
// before the write leaves the file on disk as it was.
bool RenderModel::SaveDesc() {
    PathString path = name;
    path.Append(".model");
    FileServer* server = GetFileServer();
    void* buffer = nullptr;
    uint32_t size = 0;
    if (server == nullptr || !server->LoadFile(path.c_str(), &buffer, &size, nullptr) || buffer == nullptr) {
        KYV_LOG_ERROR("RenderModel: can't open model file '%s' to save it", path.c_str());
        return false;
    }
    // Copied so the read buffer can go back at once. The copy must stay alive and unchanged below,
    // since tokens and the copied pointer point into it.
    const std::string text(static_cast<const char*>(buffer), size);
    ReadBuffers::Free(buffer);
    if (text.empty()) {
        KYV_LOG_ERROR("RenderModel: model file '%s' is empty, not saved", path.c_str());
        return false;
    }

    std::string out;
    out.reserve(text.size() + 1024);
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Marks where the text not yet carried over to out begins. Save is given both, and the
    // remainder from this point is appended after the loop. If no sequence is saved it stays at
    // begin, and out becomes the file's text unchanged.
    const char* copied = begin;
    // Tells the file's own tokens from those of included files by address, since the latter lie in
    // other memory.
    auto inText = [&](const LexanToken& token) { return token.m_begin >= begin && token.m_end <= end; };

    Lexan lexan;
    if (!lexan.LoadMemory(begin, text.size(), path.c_str(), LEXAN_PATH_NAMES)) return false;
    lexan.SetIncludePath(GetFolder().c_str());
    int32_t depth = 0;
    bool first = true;
    LexanToken token;
    while (lexan.ReadToken(token)) {
        // The first token of the text counts as starting a line whether or not it is flagged so.
        const bool startsStatement = first || token.StartsLine();
        first = false;
        if (!inText(token)) continue; // included text is not ours to rewrite
        if (token.IsPunctuation()) {
            if (token.IsChar('{')) ++depth;
            else if (token.IsChar('}')) --depth;
            continue;
        }
        // Takes "anim" as a statement only at the start of a line and outside braces, so a skin or
        // key that happens to have that name is left alone.
        if (depth != 0 || !startsStatement || !token.IsName() || !token.Equals("anim")) continue;
        LexanToken nameToken;
        if (!lexan.ReadToken(nameToken) || !inText(nameToken)) break;
        std::string sequenceName;
        if (nameToken.IsString() || nameToken.IsName())
            sequenceName.assign(nameToken.m_begin, nameToken.Length());
        const Sequence* sequence = FindSequence(sequenceName.c_str());
        // A sequence that the model does not hold, such as one that failed to parse, keeps its
        // text as it stands.
        if (sequence == nullptr) continue;
        // The bounds test guards the final append, whose length is end minus copied: a pointer
        // past the end would turn into a huge size.
        if (!sequence->Save(lexan, copied, out, end) || copied < begin || copied > end) {
            KYV_LOG_ERROR("RenderModel: sequence '%s' of '%s' could not be written, model file not saved",
                          sequenceName.c_str(), path.c_str());
            return false;
        }
    }
    // A failed reading may have stopped early, with later edits not yet carried over, so the file
    // is not replaced by that result.
    if (lexan.IsFailed()) {
        KYV_LOG_ERROR("RenderModel: model file '%s' did not read back, not saved", path.c_str());
        return false;
    }
    out.append(copied, size_t(end - copied));

    PathString fullPath;
    if (!server->GetFullPath(path.c_str(), fullPath)) {
        KYV_LOG_ERROR("RenderModel: no disk path for '%s', model file not saved", path.c_str());
        return false;
    }
    TextFileWriter writer = server->Open(fullPath.c_str(), 1);
    if (!writer.IsOpen()) {
        KYV_LOG_ERROR("RenderModel: can't write model file '%s'", fullPath.c_str());
        return false;
    }
    // The writer is closed before the result is reported, so a short write does not leave the file
    // open. By then the old contents may be gone, and false tells the caller the file is
    // incomplete.
    const bool written = writer.Write(out.data(), uint32_t(out.size())) == out.size();
    writer.Close();
    if (!written) KYV_LOG_ERROR("RenderModel: model file '%s' written short", fullPath.c_str());
    return written;
}

} // namespace kyv
