// The demo effects of kyvpsysgen through the particle storage on the
// recording device: every one loads, plays as a one-shot effect seen by the
// camera, keeps particles alive and draws them, without a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ParticleVisTestSupport.h"
#include "RenderTestSupport.h"
#include "TrailBeamTestSupport.h"
#include "core/FileServer.h"
#include "core/Rand.h"
#include "particles/ParticleEffectInst.h"
#include "particles/ParticlesStorage.h"
#include "render/MaterialManager.h"
#include "render/ModelManager.h"
#include "render/RenderQueue.h"
#include "render/SceneServices.h"
#include "scene/Scene.h"
#include "support/LogCapture.h"
#include "tools/psysgen/PsysDemo.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

// Plays the generated demo effects through the particle storage and checks that they load, live
// and draw. The suite lays out one data folder, writes each demo effect into it as text and
// indexes it; all tests share that folder. Each test then starts the recording device, the scene
// and the storage on top of it, and TearDown takes them down again. A failure while laying out the
// folder is kept as text and reported by SetUp.
class PsysDemoStorageTest : public rend::test::RenderFixture {
protected:
    static void SetUpTestSuite() {
        RenderFixture::SetUpTestSuite();
        s_folder = new rend::test::MaterialDataFolder;
        s_buildError = LayOutParticleFolder(*s_folder);
        if (!s_buildError.empty()) return;
        // The trails' pattern beside the visualizers'.
        std::error_code error;
        // The overload with an error code reports a failed copy there instead of throwing, and a
        // pattern already in the folder is replaced.
        std::filesystem::copy_file(std::filesystem::path(KYV_SOURCE_DATA) / kTrailBeamPatterns[0],
                                   std::filesystem::path(s_folder->Data()) / kTrailBeamPatterns[0],
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            s_buildError = "copying the trail pattern: " + error.message();
            return;
        }
        for (const psysgen::DemoEffect& demo : psysgen::DemoEffects())
            s_folder->Put(std::string("particles/") + demo.name + ".psys",
                          psysgen::WriteEffectText(demo.effect));
        // Indexed last, when the pattern and every effect text are in the folder.
        s_buildError = IndexParticleFolder(*s_folder);
    }
    static void TearDownTestSuite() {
        ReleaseParticleFolder(s_folder);
        RenderFixture::TearDownTestSuite();
    }

    void SetUp() override {
        ASSERT_EQ(s_buildError, "");
        RenderFixture::SetUp();
        ASSERT_TRUE(s_folder->Index());
        StartParticleRecordingDevice();
        // A fatal assertion inside a helper only leaves that helper, so SetUp has to check for it
        // and return itself.
        if (HasFatalFailure()) return;
        GetScene().InitRender();
        SetViewSetCamera(0, Vec3{0.0f, 0.0f, 0.0f});
        // A fixed seed makes the random numbers the same from run to run.
        SRand(7);
        // Capturing begins just before the storage is set up, so messages from loading the effects
        // count and those from starting the device and the scene do not.
        m_log = std::make_unique<LogCapture>(LOG_WARNING | LOG_ERROR | LOG_FATAL);
        ASSERT_TRUE(ParticlesStorage::Init());
        m_storage = ParticlesStorage::Get();
    }

    void TearDown() override {
        rend::ClearRenderQueue();
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when m_storage may still
        // be null.
        if (m_storage != nullptr) m_storage->ClearOneShotEffects();
        ParticlesStorage::Shutdown();
        m_log.reset();
        StopParticleModels();
        GetScene().Unload();
        GetScene().Shutdown();
        RenderFixture::TearDown();
    }

    static inline rend::test::MaterialDataFolder* s_folder = nullptr;
    static inline std::string s_buildError;
    std::unique_ptr<LogCapture> m_log;
    ParticlesStorage* m_storage = nullptr;
};

TEST_F(PsysDemoStorageTest, EveryDemoEffectLoadsPlaysAndDrawsWithoutAMessage) {
    const std::vector<psysgen::DemoEffect> demos = psysgen::DemoEffects();
    EXPECT_EQ(m_storage->GetEffectCount(), 1u + demos.size()); // the default effect and the demos
    EXPECT_EQ(m_storage->GetFailedCount(), 0u);
    for (const psysgen::DemoEffect& demo : demos) {
        const std::string name = std::string("particles/") + demo.name;
        ASSERT_NE(m_storage->FindEffect(name.c_str()), nullptr) << name;
        m_storage->SpawnEffectAt(Vec3{0.0f, 0.0f, 6.0f}, name.c_str());
    }
    ASSERT_EQ(m_storage->GetOneShotCount(), demos.size());
    // Three seconds at 30 frames a second, each frame seen and drawn.
    uint32_t drawn = 0;
    for (int frame = 0; frame < 90; ++frame) {
        // The count is read afresh each frame because effects played once drop out on the way.
        // Each effect is marked as seen before the update and the draw.
        for (uint32_t k = 0; k < m_storage->GetOneShotCount(); ++k)
            SeeSceneItem(m_storage->GetOneShot(k)->GetSceneItem(), 1u);
        m_storage->UpdateOneShotEffects(1.0f / 30.0f);
        m_storage->DrawOneShotEffects();
        // Counted before the queue is cleared; without the clearing, objects of earlier frames
        // would be counted again.
        drawn += rend::GetRenderObjectCount();
        rend::ClearRenderQueue();
    }
    // Looped effects stay, each with particles alive; those played once
    // are over and gone.
    std::vector<const char*> looped;
    for (const psysgen::DemoEffect& demo : demos)
        if (demo.effect.looped) looped.push_back(demo.name);
    // Fatal on a mismatch, since the loop below uses these indices to fetch effects. The name from
    // looped only labels a failure.
    ASSERT_EQ(m_storage->GetOneShotCount(), looped.size());
    for (uint32_t k = 0; k < looped.size(); ++k)
        EXPECT_GT(m_storage->GetOneShot(k)->GetParticleCount(), 0u) << looped[k];
    EXPECT_GT(drawn, 0u);
    EXPECT_EQ(m_log->Lines(), std::vector<std::string>{});
}

} // namespace
} // namespace kyv::test

#endif // KYV_SOURCE_DATA
