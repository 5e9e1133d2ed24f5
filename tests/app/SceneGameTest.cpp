// The game's hook-up of the scene world: the program's scene service is the
// scene (start-up, shutdown, bounds, wrap, visibility), the recorded frame
// starts the frame memory afresh, the statistics overlay shows the scene's
// panel, the laid-out demo level brings its landscape over the real
// patterns and its grass, which the recorded frame draws through the fixed
// camera, and the real program loads the demo level headless and reloads its
// landscape surfaces.
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "DebugTextRecorder.h"
#include "RecordingRenderFixture.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "render/Camera.h"
#include "scene/DecalsSystem.h"
#include "scene/GrassSystem.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "app/GamePhysics.h"
#include "app/GameRender.h"
#include "app/Services.h"
#include "app/StatsOverlay.h"
#include "cameras/OrthoCamera.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/ModelManager.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "support/GameRun.h"
#include "support/GameTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv {
namespace {

using test::CvarScope;

class SceneGameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_documents = test::PrepareGameTestProcess("/tmp/kyv-scene-game-XXXXXX"); }
    static void TearDownTestSuite() { test::RemoveTestDocuments(s_documents); }
    void SetUp() override { ResetGameServices(); }
    void TearDown() override { ResetGameServices(); }

    static inline std::string s_documents;
};

TEST_F(SceneGameTest, TheProgramsSceneServiceStartsAndStopsTheSceneWorld) {
    test::LogCapture log(LOG_ERROR | LOG_FATAL);
    SceneService& service = *GetGameServices().scene;
    ASSERT_TRUE(service.Init());
    Scene& scene = GetScene();
    EXPECT_EQ(scene.m_items.size(), size_t(kFirstLiveItem));
    // The decal system comes with the scene (and goes with it below).
    ASSERT_NE(GetDecalsSystem(), nullptr);

    // No level: no bounds, no wrap, an empty name loads nothing.
    Vec3 min, max;
    EXPECT_FALSE(service.GetBounds(min, max));
    SceneService::Wrap wrap;
    EXPECT_FALSE(service.GetWrap(wrap));
    EXPECT_FALSE(service.Load(""));
    EXPECT_FALSE(service.Load(nullptr));

    // The visibility of one and of two views runs over the empty scene.
    const uint32_t frame = scene.GetVisibilityFrame();
    service.UpdateVisibility(1);
    service.UpdateVisibility(2);
    EXPECT_NE(scene.GetVisibilityFrame(), frame);

    // The wrap follows the scene's.
    scene.m_bounds = BoundingBox{Vec3{-10, 0, -20}, Vec3{10, 5, 20}};
    scene.SetWrapFromBounds(2.0f);
    EXPECT_EQ(service.WrapPosition(Vec3{10, 1, 20}), scene.WrapPosition(10, 1, 20));
    EXPECT_EQ(service.WrapPosition(Vec3{10, 1, 20}), Vec3(-10, -1, -20));

    service.Shutdown();
    EXPECT_TRUE(scene.m_items.empty());
    EXPECT_EQ(GetSceneLight(0), nullptr);
    EXPECT_EQ(GetDecalsSystem(), nullptr);
    // This test has no render system: the decal system's geometries (the
    // per-frame one and 16 blocks) are refused with a line each, and nothing
    // else is logged.
    std::vector<std::string> others;
    size_t geometries = 0;
    for (const std::string& text : log.Texts()) {
        if (text.rfind("Geometry: no buffers manager", 0) == 0)
            ++geometries;
        else
            others.push_back(text);
    }
    EXPECT_EQ(geometries, 17u);
    EXPECT_TRUE(others.empty()) << ::testing::PrintToString(others);
}

TEST_F(SceneGameTest, TheStatsOverlayShowsTheScenePanelAfterTheRenderCounters) {
    test::DebugTextRecorder text;
    GetScene().InitRender();
    CvarScope render("r_showStats", "1");
    EngineStatsInput input;
    MemoryStatsInput memory;
    {
        CvarScope off("scene_showStats", "0");
        EngineStatsOverlay::Draw(text, input, memory);
        for (const auto& d : text.drawn) EXPECT_NE(d.text, "^2Scene Stats");
    }
    text.drawn.clear();
    CvarScope on("scene_showStats", "1");
    EngineStatsOverlay::Draw(text, input, memory);
    GetScene().Shutdown();

    size_t renderHeader = text.drawn.size(), sceneHeader = text.drawn.size();
    for (size_t i = 0; i < text.drawn.size(); ++i) {
        if (text.drawn[i].text == "^2Render Stats") renderHeader = i;
        if (text.drawn[i].text == "^2Scene Stats") sceneHeader = i;
    }
    ASSERT_LT(sceneHeader, text.drawn.size());
    EXPECT_LT(renderHeader, sceneHeader);
    ASSERT_GE(text.drawn.size(), sceneHeader + 20);
    const test::DebugTextRecorder::Drawn& heading = text.drawn[sceneHeader];
    EXPECT_EQ(heading.x, 10.0f);
    EXPECT_EQ(heading.colour, 0xFF00FFFFu);
    EXPECT_EQ(text.drawn[sceneHeader + 1].text, "camera zone 100000");
    EXPECT_EQ(text.drawn[sceneHeader + 1].y, heading.y + 10.0f);
    EXPECT_EQ(text.drawn[sceneHeader + 9].text, "items       0");
    EXPECT_EQ(text.drawn[sceneHeader + 19].text, "skidmarks   0");
}

class SceneFrameRecordingTest : public test::RecordingRenderFixture {
protected:
    static void SetUpTestSuite() { StartSuite("/tmp/kyv-scene-frame-XXXXXX"); }
};

TEST_F(SceneFrameRecordingTest, RecordingAFrameStartsTheFrameMemoryAfresh) {
    Scene& scene = GetScene();
    scene.InitRender();
    void* const first = scene.AllocFrameMemory(10000);
    ASSERT_NE(scene.AllocFrameMemory(10000), nullptr);
    ASSERT_NE(scene.m_currentFrameBlock, scene.m_firstFrameBlock);
    EXPECT_TRUE(m_render->RecordFrame());
    m_render->ClearRenderThread();
    EXPECT_EQ(scene.m_currentFrameBlock, scene.m_firstFrameBlock);
    EXPECT_EQ(scene.AllocFrameMemory(10000), first);
    scene.Shutdown();
}

// The demo level of the laid-out data through the program's scene service,
// on the recording device with the model manager.
class SceneDemoLevelTest : public test::RecordingRenderFixture {
protected:
    static void SetUpTestSuite() {
        StartSuite("/tmp/kyv-scene-demo-XXXXXX");
        ReadBuffers::Create();
        Lexan::InitPools();
    }
    void BeforeInit() override {
        ASSERT_TRUE(m_data.Create("kyv-scene-demo", {test::LaidOutData().string()}));
        ASSERT_TRUE(m_data.Index());
    }
    void SetUp() override {
        RecordingRenderFixture::SetUp();
        ASSERT_TRUE(m_render->InitMaterials());
        ASSERT_TRUE(m_render->CreateModelManager());
        ASSERT_NE(ModelManager::Instance(), nullptr);
        // The level's zone model carries its collision model, which the
        // physics layer reads.
        ASSERT_TRUE(m_physics.Init());
        m_scene = GetGameServices().scene;
        ASSERT_TRUE(m_scene->Init());
    }
    void TearDown() override {
        if (m_scene) m_scene->Shutdown();
        m_render->DestroyModelManager();
        m_physics.Shutdown();
        RecordingRenderFixture::TearDown();
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    test::TempDataFolder m_data;
    GamePhysics m_physics;
    SceneService* m_scene = nullptr;
};

TEST_F(SceneDemoLevelTest, TheDemoLevelLoadsGivesItsBoundsAndWrapAndUnloads) {
    test::LogCapture log(LOG_ERROR | LOG_FATAL);
    ASSERT_TRUE(m_scene->Load("levels\\demo\\demo"));
    Vec3 min, max;
    ASSERT_TRUE(m_scene->GetBounds(min, max));
    // The open yard over the landscape's square, around both halls.
    EXPECT_EQ(min, Vec3(-128, -20, -128));
    EXPECT_EQ(max, Vec3(128, 40, 128));
    SceneService::Wrap wrap;
    ASSERT_TRUE(m_scene->GetWrap(wrap));
    EXPECT_FLOAT_EQ(wrap.minX, -128.0f);
    EXPECT_FLOAT_EQ(wrap.width, 256.0f);
    EXPECT_FLOAT_EQ(wrap.depth, 256.0f);
    EXPECT_FLOAT_EQ(wrap.heightOffsetX, 0.0f);
    EXPECT_EQ(m_scene->WrapPosition(Vec3(128, 1, 128)), Vec3(-128, 1, -128));

    // The landscape over the laid-out patterns: the base and every surface
    // material of the "landscape" pattern, the base's lightmap the level's
    // (128 x 128, not the 64 x 64 default texture), the rock bumped with a
    // specular map (Type 5), the others plain (Type 1).
    const Landscape* land = GetScene().m_landscape;
    ASSERT_NE(land, nullptr);
    EXPECT_EQ(land->m_sectorCount, 16u);
    ASSERT_EQ(land->m_surfaceCount, 4u);
    rend::MaterialPattern* pattern = rend::GetMaterialManager()->FindPattern("landscape");
    ASSERT_NE(pattern, nullptr);
    ASSERT_NE(land->m_material, nullptr);
    EXPECT_EQ(land->m_material->pattern, pattern);
    const rend::MaterialParam* lightmap =
        rend::Material::FindParam(rend::PARAM_LightmapSampler, land->m_material);
    ASSERT_NE(lightmap, nullptr);
    uint32_t width = 0, height = 0;
    rend::Texture::GetSize(lightmap->GetTexture(), &width, &height);
    EXPECT_EQ(width, 128u);
    const uint32_t types[3] = {1, 5, 1};
    for (uint32_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(land->m_surfaces[t].m_name.c_str());
        ASSERT_NE(land->m_surfaceMaterials[t], nullptr);
        EXPECT_EQ(land->m_surfaceMaterials[t]->pattern, pattern);
        EXPECT_EQ(rend::GetPinBits(land->m_surfaceMaterials[t]->pins, rend::PIN_Type), types[t]);
    }

    // A frame's visibility over the loaded level, then the unload.
    m_scene->UpdateVisibility(1);
    m_scene->Unload();
    EXPECT_FALSE(m_scene->GetBounds(min, max));
    EXPECT_TRUE(log.Texts().empty()) << ::testing::PrintToString(log.Texts());

    // A level that does not exist does not load; the demo loads again.
    EXPECT_FALSE(m_scene->Load("levels\\nosuch\\nosuch"));
    EXPECT_FALSE(m_scene->GetBounds(min, max));
    EXPECT_TRUE(m_scene->Load("levels\\demo\\demo"));
    EXPECT_TRUE(m_scene->GetBounds(min, max));
}

// The demo grass over the laid-out description, models and pattern: both
// kinds, every instance in a leaf. A game frame's order (visibility, render
// cameras, recording) looks through the scene's fixed camera, and the
// recorded frame submits the grass ahead of it.
TEST_F(SceneDemoLevelTest, TheRecordedFrameDrawsTheDemoGrassThroughTheFixedCamera) {
    test::LogCapture log(LOG_ERROR | LOG_FATAL);
    ASSERT_TRUE(m_scene->Load("levels\\demo\\demo"));
    const GrassSystem* grass = GetScene().m_grass;
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(grass->GetKindCount(), 2u);
    EXPECT_EQ(grass->CountInstances(), levelgen::kDemoGrassBlades + levelgen::kDemoGrassTufts);

    m_scene->UpdateVisibility(1);
    m_scene->AssignRenderCameras();
    const Camera& fixed = GetScene().GetFixedCamera();
    for (uint32_t view = 0; view < 2; ++view) {
        SCOPED_TRACE(view);
        const Camera& camera = GetRenderCamera(view);
        EXPECT_EQ(camera.m_position, fixed.m_position);
        EXPECT_EQ(camera.m_target, fixed.m_target);
        EXPECT_EQ(camera.m_fov, fixed.m_fov);
        EXPECT_EQ(camera.m_aspect, fixed.m_aspect);
    }
    EXPECT_EQ(fixed.m_position, Vec3(0, 0, 0));
    EXPECT_EQ(fixed.m_target, Vec3(1, 0, 0));

    // The load and the visibility complain of nothing (the recording
    // device's frames below may: it copies no render target).
    EXPECT_TRUE(log.Texts().empty()) << ::testing::PrintToString(log.Texts());

    const uint32_t draws = grass->GetDrawCount();
    ASSERT_TRUE(m_render->RecordFrame());
    EXPECT_GT(grass->GetDrawCount(), draws);
    m_render->RenderPasses();
    m_render->ClearRenderThread();
    {
        // The statistics overlay's grass panel reads the same counters.
        CvarScope panel("g_showGrassStats", "1");
        static EngineStatsInput input;
        input = EngineStatsInput();
        GatherEngineStats(input);
        EXPECT_TRUE(input.hasGrass);
        EXPECT_GT(input.grassVisible, 0u);
        EXPECT_EQ(input.grassVisible, grass->CountVisibleInstances());
        EXPECT_EQ(input.grassInstances, grass->CountInstances());
        EXPECT_EQ(input.grassModels, 2u);
        EXPECT_EQ(input.grassDips, grass->GetDrawCount());
    }
    {
        CvarScope off("g_drawGrass", "0");
        m_scene->UpdateVisibility(1);
        const uint32_t before = grass->GetDrawCount();
        ASSERT_TRUE(m_render->RecordFrame());
        EXPECT_EQ(grass->GetDrawCount(), before);
        m_render->RenderPasses();
        m_render->ClearRenderThread();
    }
}

// The real program, headless, loads the demo level that ships with the data.
using SceneRun = test::GameRun;

// The demo level's landscape loads with its surface description, base maps
// and surface textures, and the console's reload of its surfaces runs in the
// live game: no ERROR of the landscape or its materials and textures.
TEST_F(SceneRun, TheDemoLandscapeLoadsAndReloadsItsSurfaces) {
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-s", "levels\\demo\\demo", "-concmd",
                   "wait 10; r_reloadLandSurfaces; wait 5; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("Failed to load and initialize scene!!!!!"), std::string::npos) << log;
    EXPECT_EQ(test::ProblemLinesWith(log, {"Landscape", "landscape", "surface", "Surface", "pattern", "texture",
                                     "Texture", "shader"}),
              std::vector<std::string>{})
        << log;
    EXPECT_EQ(log.find("has references"), std::string::npos) << log;
}

TEST_F(SceneRun, TheDemoLevelLoadsWithoutASceneError) {
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-s", "levels\\demo\\demo", "-concmd", "wait 5; quit"}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("Failed to load and initialize scene!!!!!"), std::string::npos) << log;
    // The scene gave its zone model back before the model manager went.
    EXPECT_EQ(log.find("has references"), std::string::npos) << log;
    // The scene's own refusals: none of its ERROR or FATAL lines.
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const bool problem = line.find("ERROR") != std::string::npos || line.find("FATAL") != std::string::npos;
        if (!problem) continue;
        for (const char* sceneWord : {"Scene", "scene", "zone", "Zone", "Portals", "Quad tree", "Input file"}) {
            SCOPED_TRACE(sceneWord);
            EXPECT_EQ(line.find(sceneWord), std::string::npos) << line;
        }
    }
}

} // namespace
} // namespace kyv
