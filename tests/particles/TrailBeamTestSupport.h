#pragma once
// Fixtures of the trail and beam tests: a data folder of their own holding
// the laid-out shaders and the trail and beam patterns; the sprite quad
// geometry the particle storage shares (built here as the storage lays it
// out); and a render fixture over the recording device with the material
// manager, the scene's items and the shared draw resources. Main thread only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/ReadBuffers.h"
#include "particles/ParticleRenderShared.h"
#include "particles/ParticleSpriteGeometry.h"
#include "particles/TrailSegmentGeometry.h"
#include "render/Geometry.h"
#include "render/MaterialManager.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "scene/Scene.h"

#ifdef KYV_LAID_OUT_DATA
#include "render/MaterialTestSupport.h"
#include "render/RenderTestSupport.h"
#endif

namespace kyv::test {

// The trail and beam patterns, as the game lays them out.
constexpr const char* kTrailBeamPatterns[] = {"materials/particles/trail.mmp", "materials/laserbeam.mmp",
                                              "materials/flatbeam.mmp"};
constexpr const char* kTrailPatternName = "particles\\trail";

// Marks a scene item as the scene's visibility pass would: seen this
// visibility frame in the copies of mask (bit 6t + i).
inline void SeeSceneItem(uint16_t handle, uint32_t mask) {
    Scene& scene = GetScene();
    SceneItem* item = scene.GetItem(handle);
    if (!item) return;
    item->m_viewMask = mask;
    item->m_viewFrame = scene.GetVisibilityFrame();
}

// The shared resources a test draws with: both geometries and the scratch
// blocks. Release before the renderer shuts down.
struct TestRenderShared {
    ParticleRenderShared shared;
    void Make() {
        shared.segmentGeometry = CreateTrailSegmentGeometry();
        shared.spriteGeometry = CreateParticleSpriteGeometry();
    }
    void Release() {
        if (shared.segmentGeometry) shared.segmentGeometry->Release();
        if (shared.spriteGeometry) shared.spriteGeometry->Release();
        shared.segmentGeometry = shared.spriteGeometry = nullptr;
        shared.scratch.Shutdown();
    }
};

#ifdef KYV_LAID_OUT_DATA
// Copies the trail and beam patterns of the laid-out data into a folder.
inline void CopyTrailBeamPatterns(const rend::test::MaterialDataFolder& folder) {
    namespace fs = std::filesystem;
    for (const char* pattern : kTrailBeamPatterns) {
        const fs::path to = fs::path(folder.Data()) / pattern;
        std::error_code error;
        fs::create_directories(to.parent_path(), error);
        fs::copy_file(fs::path(KYV_LAID_OUT_DATA) / pattern, to, fs::copy_options::overwrite_existing, error);
    }
}

// The recording device at 256 x 256 with the material manager over the
// folder (its cache built without a GL check), the scene's reserved items
// and the shared draw resources. Each test starts with an empty render
// queue and the first scratch block.
class TrailBeamRecordingFixture : public rend::test::RenderFixture {
protected:
    static void SetUpTestSuite() {
        RenderFixture::SetUpTestSuite();
        s_folder = new rend::test::MaterialDataFolder;
        s_folder->CopyBundled();
        CopyTrailBeamPatterns(*s_folder);
        s_error = s_folder->Index() ? rend::test::BuildFixtureCache(*s_folder, false) : "folder not indexed";
    }
    static void TearDownTestSuite() {
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
        if (s_folder) s_folder->RestoreDirectory();
        delete s_folder;
        s_folder = nullptr;
        RenderFixture::TearDownTestSuite();
    }

    void SetUp() override {
        RenderFixture::SetUp();
        Lexan::SetFileLoader(nullptr); // patterns come through the file server
        ASSERT_EQ(s_error, "");
        ASSERT_TRUE(s_folder->Index());
        ASSERT_TRUE(rend::CreateDevice(256, 256, false));
        ASSERT_NE(rend::GetMaterialManager(), nullptr);
        ASSERT_GT(rend::GetMaterialManager()->Init(), 0u);
        rend::InitAfterDevice();
        GetScene().InitRender();
        m_render.Make();
        ASSERT_NE(m_render.shared.segmentGeometry, nullptr);
        ASSERT_NE(m_render.shared.spriteGeometry, nullptr);
        rend::ClearRenderQueue();
    }

    void TearDown() override {
        rend::ClearRenderQueue();
        m_render.Release();
        GetScene().Unload();
        GetScene().Shutdown();
        RenderFixture::TearDown();
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
    }

    static inline rend::test::MaterialDataFolder* s_folder = nullptr;
    static inline std::string s_error;
    TestRenderShared m_render;
};
#endif

} // namespace kyv::test
