#pragma once
// Helpers of the effect tests: EFFECT resources built from sprite animation
// text the UI file writer makes, their textures taken from the UI manager's
// TEXTURE resources. Main thread only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/uigen/UiGen.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/anim/SpriteAnim.h"
#include "ui/res/UiResourceKinds.h"

namespace kyv::test {

// The colours the tests' tracks run between.
constexpr uint32_t kTrackRed = 0xFFFF0000u;
constexpr uint32_t kTrackBlue = 0xFF0000FFu;

// The colour frames of a 2 x 2 grid going from red to blue.
inline std::vector<uint32_t> RedThenBlue() {
    return {kTrackRed, kTrackRed, kTrackRed, kTrackRed, kTrackBlue, kTrackBlue, kTrackBlue, kTrackBlue};
}

// Texture references of the sprite data go to the manager's TEXTURE
// resources.
class ManagerTextures final : public SpriteTextureSource {
public:
    int32_t Acquire(const char* name) override {
        UiManager* manager = UiManager::Get();
        return manager ? manager->GetResources()->GetResourceHandleByName(int32_t(kUiResTexture), name, true)
                       : kUiNoResource;
    }
    void Release(int32_t handle) override {
        if (UiManager* manager = UiManager::Get()) manager->GetResources()->ReleaseResourceHandle(handle);
    }
    void SetAddressing(int32_t, bool, bool) override {}

    static ManagerTextures& Get() {
        static ManagerTextures textures;
        return textures;
    }
};

// Enters an EFFECT resource of the file's text; its handle. Unload the
// resource before the manager goes, so the data gives its texture
// references back while the manager is there.
inline int32_t AddEffectResource(UiResourceManager& resources, const char* name,
                                 const uigen::SanimFile& file) {
    const std::string text = uigen::WriteSpriteAnimation(file);
    auto* data = new SpriteAnimData();
    EXPECT_TRUE(ReadSpriteAnimationText(name, "ui/effects/fx.sanim", text.data(), text.size(),
                                        ManagerTextures::Get(), *data));
    auto* resource = new UiResourceEffect();
    resource->SetName(name);
    resource->SetResourceType(int32_t(kUiResEffect));
    resource->SetData(data);
    int32_t handle = kUiNoResource;
    EXPECT_TRUE(resources.RegisterResource(resource, -1, &handle));
    return handle;
}

} // namespace kyv::test
