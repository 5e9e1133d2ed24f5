// Entities drawn by the real OpenGL layer, headless through SDL's offscreen
// video driver, in the bundled demo level's west hall: red cubes (a one-bone
// model written by the model tool, skinned with the model pattern; the
// blending test uses its face towards the camera alone) spawned from a
// definition stand on the hall's floor ahead of the camera. The frame is the
// game's: visibility, the scene's own submission, every entity's
// UpdateModelIfVisible, the render queue drawn into the scene targets.
// Every test ends with no WARNING or ERROR line logged.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "SceneGlSupport.h"
#include "SceneTestSupport.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "render/Camera.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "scene/Scene.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"

#ifdef KYV_SOURCE_DATA

// The GL driver's LLVM back end leaks a table from its own static
// initialisers; only the driver libraries are named here. One definition for
// the whole kyv_world_tests program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\n";
}

namespace kyv::test {
namespace {

using ai::BaseEntity;

// The scene's targets are this size at least.
constexpr uint32_t kEntityShotSize = 128;
constexpr uint32_t kEntityClear = 0xFF0000FFu; // blue
// The cubes stand on the west hall's floor (y 0), the camera looks at them
// along +X from 6 units away.
const Vec3 kEntityEye{2.0f, 1.5f, 8.0f};
const Vec3 kEntityCube{8.0f, 0.5f, 8.0f};

bool IsRed(uint32_t rgb) {
    const Rgb3 c = Channels(rgb);
    return c.c[0] > c.c[1] + 60 && c.c[0] > c.c[2] + 60;
}

uint32_t CountRed(const std::vector<uint32_t>& picture) {
    uint32_t red = 0;
    for (uint32_t rgb : picture) red += IsRed(rgb) ? 1 : 0;
    return red;
}

class EntityRenderGlTest : public SceneGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenSceneFolder({"landscape.mmp", "zone.mmp", "model.mmp", "shadowblur.mmp",
                         "posteffects/overlay.mmp", "misc/rect2d.mmp"});
        PutDemoLevelWithoutGrass();
        std::string error;
        std::filesystem::create_directories(s_folder->DataPath("models/test"));
        if (!modeltool::SaveModel(s_folder->DataPath("models/test/cube.mdl"), modeltool::MakeCube(0.5f),
                                  &error))
            s_buildError = "the cube: " + error;
        // The pane: the cube's face towards the camera alone, so that a
        // blended pixel mixes one layer of it with what is behind.
        modeltool::ModelFileDesc pane = modeltool::MakeCube(0.5f);
        std::vector<modeltool::VertexDesc> vertices;
        std::vector<uint16_t> indices;
        const float minimum[3] = {-0.5f, -0.5f, -0.5f}, maximum[3] = {0.5f, 0.5f, 0.5f};
        modeltool::AppendBox(vertices, indices, minimum, maximum);
        std::vector<uint16_t> front;
        for (size_t t = 0; t + 2 < indices.size(); t += 3)
            if (vertices[indices[t]].normal[0] < -0.5f)
                front.insert(front.end(), {indices[t], indices[t + 1], indices[t + 2]});
        pane.meshes[0].indices = front;
        if (front.size() != 6 ||
            !modeltool::SaveModel(s_folder->DataPath("models/test/pane.mdl"), pane, &error))
            s_buildError = "the pane: " + error;
        const char* red =
            "materials\n{\n    material model { param UserParam0_Float4 { default (0.9 0.1 0.1 1) } }\n}\n";
        s_folder->Put("models/test/cube.mdf", red);
        s_folder->Put("models/test/pane.mdf", red);
        BuildSceneFolder();
    }

    void SetUp() override {
        OpenDemoScene("entities", kEntityShotSize, &m_open);
        if (IsSkipped() || HasFatalFailure()) return;
        m_back = FindCvar("g_backColor");
        ASSERT_NE(m_back, nullptr);
        m_backWas = m_back->GetString();
        m_back->SetColor(kEntityClear);
        m_camera.m_aspect = 1.0f;
        m_camera.m_farPlane = 600.0f;
        m_camera.m_position = kEntityEye;
        m_camera.m_target = kEntityCube;
        m_camera.m_changed = 1;
        GetScene().m_viewCameras[0] = &m_camera;

        ai::entitytest::RegisterTestClasses();
        NamedObjectRegistry::Clear();
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        m_cubeDef = ai::entitytest::MakeDef("cube", BaseEntity::s_classInfo);
        m_cubeDef->m_model = "models/test/cube";
        m_paneDef = ai::entitytest::MakeDef("pane", BaseEntity::s_classInfo);
        m_paneDef->m_model = "models/test/pane";
        m_clock = Timer::SaveClock();
        m_clockSaved = true;
    }

    void TearDown() override {
        // The entities give their instances back while the materials exist.
        if (m_container) ai::DestroyEntityContainer();
        if (m_open) {
            EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
        }
        rend::ClearRenderQueue();
        if (m_back) m_back->SetFromString(m_backWas.c_str());
        if (m_open) {
            Scene& scene = GetScene();
            scene.m_viewCameras[0] = &scene.GetFixedCamera();
            scene.Unload();
            scene.Shutdown();
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        CloseSceneDevice();
        if (m_clockSaved) Timer::RestoreClock(m_clock);
    }

    bool DeviceOpen() const { return m_open && !HasFatalFailure(); }

    // An entity of the def (the cube by default) whose root stands at `at`.
    BaseEntity* SpawnCube(const char* name, const Vec3& at, const ai::EntityDef* def = nullptr) {
        if (def == nullptr) def = m_cubeDef.get();
        BaseEntity* entity =
            m_container->GetEntity(m_container->SpawnEntity(def->GetName(), def, name, ai::kNoEntity, true));
        EXPECT_NE(entity, nullptr);
        if (entity == nullptr) return nullptr;
        EXPECT_NE(entity->m_modelInstance, nullptr);
        // A one-bone entity keeps its root matrix as its local and world one.
        entity->m_boneLocal[0] = Matrix4::FromTranslation(at);
        entity->m_boneWorld[0] = entity->m_boneLocal[0];
        entity->UpdateSceneBounds();
        return entity;
    }

    // One frame of the game: visibility, the entities' models, the scene's
    // own submission, the queue drawn with the camera's matrices; the
    // picture (0xRRGGBB, rows from the top).
    std::vector<uint32_t> DrawFrame() {
        // A new kernel frame: what the scene set on the instances for the
        // last one (shadow-only casters) lapses.
        Timer::BeginPass();
        Scene& scene = GetScene();
        Camera* cameras[1] = {&m_camera};
        scene.UpdateVisibility(cameras, 1);
        scene.Render();
        // The recorded frame's entity step follows the scene's submission.
        const ai::EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) all.GetAt(i)->UpdateModelIfVisible();

        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* device = globals.device;
        EXPECT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kEntityClear, 5);
        rend::MarkGlobalParamsDirty(rend::kAllGlobalsDirty);
        const Vec3 eye = m_camera.m_position;
        rend::PushWorldMatrixNow(Matrix4::FromTranslation(eye * -1.0f));
        rend::PushViewProjMatrixNow(Matrix4::FromTranslation(eye) * ViewProjOf(m_camera));
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        EXPECT_TRUE(rend::PopViewProjMatrixNow());
        EXPECT_TRUE(rend::PopWorldMatrixNow());
        return rend::test::ReadBackSceneColor();
    }

    LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
    bool m_open = false;
    Camera m_camera;
    Cvar* m_back = nullptr;
    std::string m_backWas;
    ai::EntityContainer* m_container = nullptr;
    std::unique_ptr<ai::EntityDef> m_cubeDef;
    std::unique_ptr<ai::EntityDef> m_paneDef;
    Timer::ClockState m_clock{};
    bool m_clockSaved = false;
};

TEST_F(EntityRenderGlTest, HiddenEntitiesDrawNothingAndComeBack) {
    if (!DeviceOpen()) return;
    BaseEntity* parent = SpawnCube("parent", kEntityCube);
    BaseEntity* child = SpawnCube("child", kEntityCube + Vec3{0.0f, 0.0f, 1.5f});
    ASSERT_NE(child, nullptr);
    // The child joins the parent through the id fields, as the hierarchy
    // links it.
    child->m_parent = parent->m_id;
    parent->m_firstChild = parent->m_lastChild = child->m_id;
    parent->m_childCount = 1;

    const std::vector<uint32_t> shown = DrawFrame();
    ASSERT_EQ(shown.size(), size_t(kEntityShotSize) * kEntityShotSize);
    const uint32_t red = CountRed(shown);
    EXPECT_GT(red, 200u) << "the cubes do not show";

    parent->SetHidden(true);
    EXPECT_EQ(CountRed(DrawFrame()), 0u);
    EXPECT_EQ(child->m_sceneItem, ITEM_HIDDEN);

    parent->SetHidden(false);
    EXPECT_EQ(DrawFrame(), shown);
}

TEST_F(EntityRenderGlTest, HalfAlphaBlendsTheModelWithWhatIsBehindIt) {
    if (!DeviceOpen()) return;
    BaseEntity* cube = SpawnCube("glass", kEntityCube, m_paneDef.get());
    ASSERT_NE(cube, nullptr);
    const std::vector<uint32_t> opaque = DrawFrame();
    cube->SetHidden(true);
    const std::vector<uint32_t> behind = DrawFrame();
    cube->SetHidden(false);
    cube->SetAlpha(0.5f);
    const std::vector<uint32_t> half = DrawFrame();
    ASSERT_EQ(opaque.size(), size_t(kEntityShotSize) * kEntityShotSize);
    ASSERT_EQ(half.size(), opaque.size());
    ASSERT_EQ(behind.size(), opaque.size());

    // Inside the cube's picture, away from its edges: half of each.
    uint32_t inside = 0, blended = 0;
    for (size_t i = 0; i < opaque.size(); ++i) {
        const uint32_t x = uint32_t(i % kEntityShotSize), y = uint32_t(i / kEntityShotSize);
        if (x == 0 || y == 0 || x + 1 == kEntityShotSize || y + 1 == kEntityShotSize) continue;
        bool core = true;
        for (int dy = -1; dy <= 1 && core; ++dy)
            for (int dx = -1; dx <= 1 && core; ++dx)
                core = IsRed(opaque[(y + uint32_t(dy)) * kEntityShotSize + x + uint32_t(dx)]);
        if (!core) continue;
        ++inside;
        const Rgb3 o = Channels(opaque[i]), b = Channels(behind[i]), h = Channels(half[i]);
        bool near = true;
        for (int k = 0; k < 3; ++k) near = near && std::abs(2 * h.c[k] - o.c[k] - b.c[k]) <= 16;
        blended += near ? 1 : 0;
    }
    EXPECT_GT(inside, 100u);
    EXPECT_GE(blended, inside * 95 / 100) << blended << " of " << inside;
}

TEST_F(EntityRenderGlTest, TheViewDistanceCutsTheModel) {
    if (!DeviceOpen()) return;
    BaseEntity* cube = SpawnCube("far", kEntityCube);
    ASSERT_NE(cube, nullptr);
    // The cube's centre is 6.1 units from the eye. A model fades out over
    // the last part of its view distance: the distances that show it leave
    // it whole.
    struct Case {
        float own;
        const char* cvar;
        bool drawn;
    };
    const Case cases[] = {
        {0.0f, "400", true}, {5.0f, "400", false}, {12.0f, "400", true}, {0.0f, "5", false}};
    for (const Case& c : cases) {
        CvarOverride maxViewDist("ai_maxViewDist", c.cvar);
        cube->SetMaxViewDist(c.own);
        EXPECT_EQ(CountRed(DrawFrame()) > 200u, c.drawn) << c.own << " " << c.cvar;
    }
}

} // namespace
} // namespace kyv::test

#endif
