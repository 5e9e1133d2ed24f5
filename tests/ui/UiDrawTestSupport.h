#pragma once
// Fixtures of the UI drawing tests: a data folder with the source shaders
// and the "misc\UI" pattern and a shader cache built from it, the renderer
// (the recording device, or headless OpenGL for the pixel tests) with the
// screen quad batch, and a UI manager without scripts or resource lists
// whose resource manager takes the tests' texture resources. Main thread
// only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ClassInfo.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/ReadBuffers.h"
#include "platform/gfx/GfxImage.h"
#include "render/CommandStream.h"
#include "render/MaterialManager.h"
#include "render/MaterialTestSupport.h"
#include "render/RenderDevice.h"
#include "render/RenderTestSupport.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "text/ScreenQuadBatch.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/UiDrawer.h"
#include "ui/res/UiResourceKinds.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {

// The source shaders, the patterns the device and the UI use, and a
// fallback texture into the folder.
inline void PutUiDrawData(rend::test::MaterialDataFolder& folder) {
    namespace fs = std::filesystem;
    const fs::path from(KYV_SOURCE_DATA);
    const fs::path to(folder.Data());
    std::error_code error;
    fs::copy(from / "shaders", to / "shaders", fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    fs::create_directories(to / "materials/misc", error);
    for (const char* name : {"ui.mmp", "rect2d.mmp", "debugshape.mmp"})
        fs::copy_file(from / "materials/misc" / name, to / "materials/misc" / name,
                      fs::copy_options::overwrite_existing, error);
    gfx::ImageData image;
    image.info.width = 2;
    image.info.height = 2;
    image.info.format = gfx::Format::A8R8G8B8;
    image.levels.push_back(std::vector<uint8_t>(16, 0xFF));
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(gfx::Failed(gfx::EncodeImageFile(image, gfx::ImageFileFormat::Tga, &bytes)));
    folder.Put("textures/misc/no_texture.tga", bytes);
}

// The commands recorded since the last swap, in order.
inline std::vector<rend::RenderCommand> UiRecordedCommands() {
    const rend::CommandStreamStats stats = rend::GetCommandStreamStats();
    return std::vector<rend::RenderCommand>(stats.writeCommands, stats.writeCommands + stats.writeCount);
}

inline std::vector<rend::RenderOp> UiRecordedOps() {
    std::vector<rend::RenderOp> ops;
    for (const rend::RenderCommand& c : UiRecordedCommands()) ops.push_back(rend::RenderOp(c.opcode));
    return ops;
}

// What the fixtures share: the UI manager and texture resources of the
// test's own. Call StartUi after the device, StopUi before it goes.
class UiDrawSupport {
protected:
    void StartUi() {
        // The UI registers its classes when the manager is created.
        ClassInfo::ResetRegistry();
        UiManager::CreateUiManager(); // no lists here: the answer is false
        ASSERT_NE(UiManager::Get(), nullptr);
        ASSERT_NE(Drawer(), nullptr);
        ASSERT_NE(Drawer()->GetMaterial(), nullptr);
    }
    void StopUi() {
        UiManager::DestroyUiManager();
        for (rend::Texture* texture : m_textures) rend::ReleaseTexture(texture);
        m_textures.clear();
        ClassInfo::ResetRegistry();
    }

    UiDrawer* Drawer() { return UiDrawer::Get(); }
    UiResourceManager& Resources() { return *UiManager::Get()->GetResources(); }

    // A new w x h dynamic texture (wrapping, point sampled), kept to the end
    // of the test; rows of A8R8G8B8 pixels are written when given.
    rend::Texture* NewTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels = {}) {
        const std::string name = "$ui_draw_test" + std::to_string(m_textures.size());
        rend::Texture* texture = nullptr;
        rend::AssignTexture(texture, rend::CreateDynamicTexture(name.c_str(), w, h, rend::DYNTEX_ManagedA8R8G8B8, false));
        EXPECT_NE(texture, nullptr);
        if (!texture) return nullptr;
        texture->SetFilter(rend::TFILTER_Point);
        m_textures.push_back(texture);
        if (!pixels.empty()) {
            EXPECT_TRUE(rend::Texture::WritePixels(pixels.data(), w, texture, h));
        }
        return texture;
    }
    // A TEXTURE resource of that name over texture's region; its handle.
    int32_t AddTextureResource(const char* name, rend::Texture* texture, float u0 = 0.0f, float v0 = 0.0f,
                               float u1 = 1.0f, float v1 = 1.0f) {
        UiResourceTexture* resource = new UiResourceTexture();
        resource->SetName(name);
        resource->SetResourceType(int32_t(kUiResTexture));
        resource->SetTexture(texture);
        resource->m_u0 = u0;
        resource->m_v0 = v0;
        resource->m_u1 = u1;
        resource->m_v1 = v1;
        int32_t handle = kUiNoResource;
        EXPECT_TRUE(Resources().RegisterResource(resource, -1, &handle));
        return handle;
    }

    std::vector<rend::Texture*> m_textures;
};

// The recording device at 1024 x 768: draws become commands and the batch's
// vertices, nothing is drawn.
class UiDrawRecordingFixture : public rend::test::RenderFixture, public UiDrawSupport {
protected:
    static void SetUpTestSuite() {
        RenderFixture::SetUpTestSuite();
        s_folder = new rend::test::MaterialDataFolder;
        PutUiDrawData(*s_folder);
        s_error = s_folder->Index() ? rend::test::BuildFixtureCache(*s_folder, false) : "folder not indexed";
    }
    static void TearDownTestSuite() {
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
        delete s_folder;
        s_folder = nullptr;
        RenderFixture::TearDownTestSuite();
    }

    void SetUp() override {
        RenderFixture::SetUp();
        // Patterns and the cache are read through the file server.
        Lexan::SetFileLoader(nullptr);
        ASSERT_EQ(s_error, "");
        ASSERT_TRUE(s_folder->Index());
        ASSERT_TRUE(rend::CreateDevice(1024, 768, false));
        ASSERT_NE(rend::GetMaterialManager(), nullptr);
        ASSERT_GT(rend::GetMaterialManager()->Init(), 0u);
        rend::InitAfterDevice();
        ASSERT_TRUE(ScreenQuadBatch_Create());
        StartUi();
        // What set-up recorded is not the test's.
        rend::SwapCommandBuffers();
    }
    void TearDown() override {
        StopUi();
        ScreenQuadBatch_Release();
        RenderFixture::TearDown();
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
    }

    // The batch's vertices written this frame.
    std::vector<ScreenVertex> Vertices() const {
        const ScreenVertex* first = ScreenQuadBatch_GetVertices();
        return first ? std::vector<ScreenVertex>(first, first + ScreenQuadBatch_GetWriteIndex())
                     : std::vector<ScreenVertex>{};
    }

    static inline rend::test::MaterialDataFolder* s_folder = nullptr;
    static inline std::string s_error;
};

} // namespace kyv::test

#endif
