// Fuzz target: the UI resource files. The first byte chooses the kind
// (its value modulo 8: STRING, TEXTURE, DYN_TEXTURE, FRAME, CURSOR, OBJ,
// COLOR, EFFECT); the rest is the text of the one file of that kind a fresh
// resource manager lists in group "G" (every other file a Lexan loads, such
// as an effect's sprite animation, reads the same text). Textures are made
// by a loader of the target without a device, 64 x 32 each. Two TEXTURE
// resources, "t" and "t_01", exist beforehand for cursors and effects to
// name. The group is loaded, read again and unloaded.
// Checks: every resource of the kind has its type and a count of at least
// 1; texture coordinates are finite; a cursor's frames are within its
// limit and each is -1 or a live TEXTURE handle; after shutdown every
// texture handle the loader made is freed again.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Lexan.h"
#include "core/ReadBuffers.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/res/Cursor.h"
#include "ui/res/UiResourceKinds.h"

namespace fuzz_uiresourcefiles {

using namespace kyv;

constexpr uint32_t kKinds[] = {kUiResString, kUiResTexture, kUiResDynTexture, kUiResFrame,
                               kUiResCursor, kUiResObj,     kUiResColor,      kUiResEffect};
constexpr const char* kListName = "ui\\list.txt";
constexpr const char* kFileName = "ui\\file.txt";

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string g_list;
const uint8_t* g_text = nullptr;
size_t g_size = 0;

// The list by its name, the input's text for every other file.
bool LoadFile(const char* name, void** buffer, uint32_t* size) {
    const bool list = std::strcmp(name, kListName) == 0;
    const void* text = list ? static_cast<const void*>(g_list.data()) : g_text;
    const size_t length = list ? g_list.size() : g_size;
    void* block = ReadBuffers::Alloc(length + 1);
    if (!block) return false;
    if (length) std::memcpy(block, text, length);
    *buffer = block;
    *size = uint32_t(length);
    if (!list) fuzz::Reached();
    return true;
}

rend::Texture* MakeTexture(const char* name, uint32_t width, uint32_t height) {
    rend::Texture* texture = rend::CreateEmptyTexture();
    if (!texture) return nullptr;
    rend::TexMap* map = rend::TexMap::CreateRegistered(rend::NormalizeTextureName(name).c_str());
    if (map) {
        map->desc.width = width;
        map->desc.height = height;
        rend::Texture::SetMap(texture, map);
    }
    return texture;
}

rend::Texture* FakeLoad(const char* name, uint32_t) { return MakeTexture(name, 64, 32); }
rend::Texture* FakeDynamic(const char* name, uint32_t width, uint32_t height, uint32_t, bool) {
    Check(width > 0 && height > 0 && width <= uint32_t(UiResourceManager::kMaxDynTextureSize) &&
          height <= uint32_t(UiResourceManager::kMaxDynTextureSize));
    return MakeTexture(name, width, height);
}

bool Prepare() {
    fuzz::Setup();
    if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
    ClassInfo::ResetRegistry();
    UiManager::RegisterUiClasses();
    fuzz::StartFileServer();
    ReadBuffers::Create();
    Lexan::InitPools();
    Lexan::SetFileLoader(&LoadFile);
    return true;
}

void AddTexture(UiResourceManager& manager, const char* name) {
    auto* resource = static_cast<UiResourceTexture*>(manager.GetOrCreateResource(kUiResTexture, name, nullptr));
    Check(resource != nullptr);
    resource->SetTexture(FakeLoad(name, 0));
}

void CheckKind(const UiResourceManager& manager, uint32_t flag) {
    for (uint32_t slot = 0; slot < UiResourceManager::kMaxSlots; ++slot) {
        const IUiResource* resource = manager.GetResource(MakeUiResourceHandle(UiResourceManager::TypeIndexFromFlag(flag), 1, int32_t(slot)));
        if (!resource) break;
        Check(resource->GetResourceType() == int32_t(flag) && resource->GetRefCount() >= 1);
        if (flag == kUiResTexture || flag == kUiResDynTexture) {
            const auto* texture = static_cast<const UiResourceTexture*>(resource);
            Check(!std::isnan(texture->m_u0) && !std::isnan(texture->m_v0) && !std::isnan(texture->m_u1) &&
                  !std::isnan(texture->m_v1));
        } else if (flag == kUiResCursor) {
            const Cursor* cursor = static_cast<const UiResourceCursor*>(resource)->GetCursor();
            Check(cursor && cursor->GetNumFrames() >= 1 && cursor->GetNumFrames() <= Cursor::kMaxFrames);
            for (int32_t i = 0; i < cursor->GetNumFrames(); ++i) {
                const int32_t frame = cursor->GetTextureForFrame(i);
                Check(frame == kUiNoResource || manager.GetResource(frame)->GetResourceType() == int32_t(kUiResTexture));
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    if (size == 0) return 0;
    const uint32_t flag = kKinds[data[0] % 8];
    g_text = data + 1;
    g_size = size - 1;
    const uint32_t texturesBefore = rend::GetTextureCount();
    {
        UiResourceManager manager;
        Check(manager.Init());
        manager.SetTextureLoader({&FakeLoad, &FakeDynamic});
        g_list = std::string("Item { fileName ") + kFileName + " resourceType " + manager.NameFromType(flag) +
                 " loadingGroups G }\n";
        Check(manager.LoadResourceList(kListName));
        AddTexture(manager, "t");
        AddTexture(manager, "t_01");
        manager.LoadResourcesByGroup("G");
        CheckKind(manager, flag);
        // A texture reload would reset the render system's textures.
        if (flag != kUiResTexture) manager.ReloadResources(flag, "", "");
        CheckKind(manager, flag);
        manager.UnloadResourcesByGroup("G", false);
        manager.Shutdown();
    }
    rend::FlushTextureReleases();
    Check(rend::GetTextureCount() == texturesBefore);
    return 0;
}

} // namespace fuzz_uiresourcefiles
