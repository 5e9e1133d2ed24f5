// The light beam and the static shield drawn on the real OpenGL layer,
// headless through SDL's offscreen video driver: the laid-out flat beam,
// flare and model patterns built into a shader cache by the shader tool,
// the entities spawned from their definitions in a creature world, drawn
// each frame through their own per-frame model updates and the beam
// manager into the render queue, over a plain blue target with an
// orthographic camera looking along +z at the plane z = 0 (x and y in
// -4..4). The scene's visibility pass is stood in for by marking the
// entities' items seen.
//
// A beam of red light stands upright on the left with its halo at its
// foot; a barrier stands on the right. At half fade the barrier shows
// where it stands and nowhere else; fully off it does not show at all; the
// beam and its halo show at their places.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/Timer.h"
#include "creatures/props/BeamEntity.h"
#include "creatures/props/StaticShield.h"
#include "particles/BeamManager.h"
#include "particles/ParticlesStorage.h"
#include "render/GlTestSupport.h"
#include "render/MaterialTestSupport.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/SceneServices.h"
#include "scene/Scene.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/FlareInstance.h"

#ifdef KYV_LAID_OUT_DATA

namespace kyv::game {
namespace {

constexpr uint32_t kPropsShot = 128;
constexpr uint32_t kPropsBackground = 0xFF0000FFu; // blue
constexpr float kPropsHalf = 4.0f;
const Vec3 kPropsEye{0.0f, 0.0f, -10.0f};
const Vec3 kPropsBeamFoot{-2.0f, -2.0f, 0.0f};
const Vec3 kPropsBarrierAt{2.0f, 0.0f, 0.0f};
constexpr uint32_t kPropsFormatXNT = 14;

constexpr const char* kPropsDrawDefs =
    "Def = {"
    " beam = { class = 'BeamEntity', size = 4, width = 0.6, color = '0xFFFF2020', halo1 = true,"
    "   halo1_base_size = 1.6, halo1_size_warp = 0, halo1_occl_size = 0.3, halo1_vis_angle = 180 },"
    " barrier = { class = 'StaticShield', model = 'models/test/drawnbarrier' },"
    "}";

// A 4 x 4 uncompressed 32-bit TGA of one colour (ARGB).
std::vector<uint8_t> PropsSolidTga(uint32_t argb) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2; // uncompressed true colour
    bytes[12] = 4;
    bytes[14] = 4;
    bytes[16] = 32;
    bytes[17] = 8 | 0x20; // eight alpha bits, top-left origin
    for (int i = 0; i < 16; ++i)
        for (int shift : {0, 8, 16, 24}) bytes.push_back(uint8_t((argb >> shift) & 0xFFu));
    return bytes;
}

// The barrier: its root and the two end bones 1 to either side, and a card
// of 1.2 x 3 facing the eye on the root.
std::vector<uint8_t> PropsBarrierModel() {
    modeltool::ModelFileDesc model;
    std::vector<modeltool::VertexDesc> corners(4);
    for (int i = 0; i < 4; ++i) {
        corners[i].position[0] = (i & 1) ? 0.6f : -0.6f;
        corners[i].position[1] = (i & 2) ? 1.5f : -1.5f;
        corners[i].normal[2] = -1.0f;
    }
    model.meshes.push_back(modeltool::MakeMesh(kPropsFormatXNT, corners, {0, 1, 2, 2, 1, 3}));
    for (int32_t axis = 0; axis < 3; ++axis) {
        model.header.boundsMin[axis] = axis == 1 ? -1.5f : -0.6f;
        model.header.boundsMax[axis] = axis == 1 ? 1.5f : 0.6f;
    }
    const struct {
        const char* name;
        int32_t parent;
        float x;
    } bones[] = {{"root", -1, 0.0f}, {"joint_left", 0, -1.0f}, {"joint_right", 0, 1.0f}};
    for (const auto& b : bones) {
        modeltool::ModelBoneDesc bone;
        bone.name = b.name;
        bone.parent = b.parent;
        bone.bind[12] = b.x;
        bone.inverseBind[12] = -b.x;
        model.skeleton.bones.push_back(bone);
    }
    return modeltool::WriteModel(model);
}

class PropsDrawTest : public rend::test::MaterialGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenMaterialFolder();
        CopyLaidOut({"materials/flatbeam.mmp", "materials/flares.mmp", "materials/flares_occluder.mmp",
                     "materials/model.mmp", "materials/particles/Default.mmp"});
        s_folder->Put("textures/star_smooth.tga", PropsSolidTga(0xFFFFFFFFu));
        s_folder->Put("textures/misc/no_model.tga", PropsSolidTga(0xFFFF00FFu));
        s_folder->Put("models/test/drawnbarrier.mdl", PropsBarrierModel());
        s_folder->Put("models/test/drawnbarrier.mdf",
                      std::string_view("materials { material model { param UserParam0_Float4 { "
                                       "default (0.9 0.9 0.2 1) } } }\n"));
        BuildMaterialFolder();
    }

    // Files of the laid-out game copied into the suite's folder.
    static void CopyLaidOut(std::initializer_list<const char*> files) {
        namespace fs = std::filesystem;
        for (const char* file : files) {
            const fs::path to = fs::path(s_folder->Data()) / file;
            std::error_code error;
            fs::create_directories(to.parent_path(), error);
            fs::copy_file(fs::path(KYV_LAID_OUT_DATA) / file, to, fs::copy_options::overwrite_existing,
                          error);
        }
    }

    void SetUp() override {
        m_savedTime = GetGameTimer().GetGameTime();
        m_savedDelta = GetGameTimer().GetDelta();
        OpenMaterialDevice("props", kPropsShot);
        if (!DeviceOpen()) return;
        m_worldStarted = true;
        GetScene().InitRender();
        rend::ClearPassCallbacks();
        m_camera.m_position = kPropsEye;
        m_camera.m_target = Vec3{};
        GetScene().m_viewCameras[0] = &m_camera;
        SetViewSetCamera(0, kPropsEye);
        for (uint32_t c = 0; c < kSceneWrapCopies; ++c) SetWrapCopyOffset(c, Vec3{});
        test::StartCreatureClasses();
        if (HasFatalFailure()) return;
        test::LoadCreatureDefs(kPropsDrawDefs, m_defs);
        if (HasFatalFailure()) return;
        test::StartCreaturePhysics();
        if (HasFatalFailure()) return;
        ASSERT_NE(ModelManager::Create(), nullptr);
        ASSERT_TRUE(ParticlesStorage::Init());
        ASSERT_TRUE(BeamManager::Init(ParticlesStorage::Get()->GetRenderShared()));
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        ai::SetGameLogic(&m_logic);
        GetGameTimer().SetDelta(0.1f);
    }

    void TearDown() override {
        if (m_worldStarted) {
            // The entities (beam, halo records, model instance) go before the
            // beam manager, the particles and the models, all before the
            // device.
            ai::SetGameLogic(nullptr);
            if (m_container != nullptr) ai::DestroyEntityContainer();
            m_container = nullptr;
            BeamManager::Shutdown();
            if (ParticlesStorage::Get() != nullptr) ParticlesStorage::Shutdown();
            PhysicsWorld::Reset();
            PhysicsWorld::Shutdown();
            PhysicsWorld::FreeDeletedObjects();
            ai::SetEntityDefs(nullptr);
            m_defs.Clear();
            GetScriptServer().Shutdown();
            if (ModelManager::Instance() != nullptr) {
                ModelManager::Instance()->Shutdown();
                ModelManager::Destroy();
            }
            rend::ClearRenderQueue();
            Scene& scene = GetScene();
            scene.m_viewCameras[0] = &scene.GetFixedCamera();
            scene.Unload();
            scene.Shutdown();
        }
        GetGameTimer().SetGameTime(m_savedTime);
        GetGameTimer().SetDelta(m_savedDelta);
        MaterialGlFixture::TearDown();
    }

    template <class T> T* SpawnAt(const char* def, const Vec3& at) {
        auto* entity = static_cast<T*>(m_container->SpawnEntityByDefName(def, def));
        EXPECT_NE(entity, nullptr) << def;
        if (entity != nullptr) entity->SetPos(at);
        return entity;
    }

    // Marks a scene item as the scene's visibility pass would: seen this
    // visibility frame by the first copy of view set 0.
    static void See(uint16_t handle) {
        Scene& scene = GetScene();
        SceneItem* item = scene.GetItem(handle);
        if (item == nullptr) return;
        item->m_viewMask = 1u;
        item->m_viewFrame = scene.GetVisibilityFrame();
    }

    // One frame: the entities' draw-time hooks and the beams into the queue,
    // the queue drawn into the cleared scene target, then the halos' fade.
    std::vector<uint32_t> DrawFrame(BeamEntity* beam, StaticShield* barrier) {
        Timer::BeginPass();
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + 0.1f);
        BeamManager* beams = BeamManager::Get();
        if (beam != nullptr) {
            See(beam->m_sceneItem);
            if (BeamSlot* slot = beams->GetBeam(beam->GetBeamId())) See(slot->sceneItem);
            beam->UpdateModelIfVisible();
        }
        if (barrier != nullptr) {
            See(barrier->m_sceneItem);
            barrier->UpdateModelIfVisible();
        }
        beams->Draw();
        rend::RenderGlobals& globals = rend::Globals();
        EXPECT_EQ(globals.device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(globals.device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kPropsBackground, 5);
        rend::MarkGlobalParamsDirty(rend::kAllGlobalsDirty);
        Matrix4 ortho;
        ortho.m[0][0] = 1.0f / kPropsHalf;
        ortho.m[1][1] = 1.0f / kPropsHalf;
        ortho.m[2][2] = 0.05f;
        ortho.m[3][2] = 0.5f;
        rend::PushWorldMatrixNow(Matrix4::FromTranslation(kPropsEye * -1.0f));
        rend::PushViewProjMatrixNow(Matrix4::FromTranslation(kPropsEye) * ortho);
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        EXPECT_TRUE(rend::PopViewProjMatrixNow());
        EXPECT_TRUE(rend::PopWorldMatrixNow());
        std::vector<uint32_t> picture = rend::test::ReadBackSceneColor();
        if (beam != nullptr) beam->Update();
        return picture;
    }

    static uint32_t At(const std::vector<uint32_t>& px, const Vec3& p) {
        const uint32_t col = uint32_t((p.x / kPropsHalf + 1.0f) * 0.5f * kPropsShot);
        const uint32_t row = uint32_t((1.0f - p.y / kPropsHalf) * 0.5f * kPropsShot);
        return px.at(size_t(row) * kPropsShot + col) & 0xFFFFFFu;
    }
    // The largest channel difference from the background.
    static int Difference(uint32_t pixel) {
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8)
            most = std::max(most,
                            std::abs(int((pixel >> shift) & 255u) - int((kPropsBackground >> shift) & 255u)));
        return most;
    }
    // The pixels that differ from the background by more than 8 inside the
    // box of x and y.
    static int DifferingIn(const std::vector<uint32_t>& px, float x0, float x1, float y0, float y1) {
        int count = 0;
        for (uint32_t row = 0; row < kPropsShot; ++row)
            for (uint32_t col = 0; col < kPropsShot; ++col) {
                const float x = (float(col) + 0.5f) / kPropsShot * 2.0f * kPropsHalf - kPropsHalf;
                const float y = kPropsHalf - (float(row) + 0.5f) / kPropsShot * 2.0f * kPropsHalf;
                if (x < x0 || x > x1 || y < y0 || y > y1) continue;
                if (Difference(px[size_t(row) * kPropsShot + col]) > 8) ++count;
            }
        return count;
    }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    ai::GameLogic m_logic;
    Camera m_camera;
    float m_savedTime = 0.0f;
    float m_savedDelta = 0.0f;
    bool m_worldStarted = false;
};

TEST_F(PropsDrawTest, ABeamWithItsHaloAndABarrierAtHalfFadeShowWhereTheyStand) {
    if (!DeviceOpen()) return;
    auto* beam = SpawnAt<BeamEntity>("beam", kPropsBeamFoot);
    auto* barrier = SpawnAt<StaticShield>("barrier", kPropsBarrierAt);
    ASSERT_TRUE(beam != nullptr && barrier != nullptr);
    ASSERT_GE(beam->GetBeamId(), 0);
    ASSERT_NE(barrier->m_modelInstance, nullptr);

    // The barrier at half fade, as its deactivation leaves it after 1 s.
    ASSERT_TRUE(barrier->SetProperty("active", "true"));
    barrier->AcceptEvent("Deactivate", nullptr, nullptr, ai::Variant());
    GetGameTimer().SetDelta(0.05f);
    for (int32_t i = 0; i < 20; ++i) barrier->Update();
    GetGameTimer().SetDelta(0.1f);
    ASSERT_NEAR(barrier->m_renderValue, 0.5f, 1e-4f);
    EXPECT_NEAR(barrier->m_modelInstance->GetControllerValue(0), 1.0f, 1e-4f);

    // The halo's occlusion query answers a few frames on; the fade follows.
    std::vector<uint32_t> px;
    for (int32_t frame = 0; frame < 12; ++frame) px = DrawFrame(beam, barrier);
    ASSERT_EQ(px.size(), size_t(kPropsShot) * kPropsShot);
    EXPECT_GT(beam->GetHalo(0)->m_visibility, 0.5f) << "the query never saw the occluder";

    // The beam: red along its length.
    const uint32_t middle = At(px, kPropsBeamFoot + Vec3{0.0f, 2.0f, 0.0f});
    EXPECT_GT(int((middle >> 16) & 255u), 100) << std::hex << middle;
    // The halo beside the beam's foot, off the beam.
    EXPECT_GT(Difference(At(px, kPropsBeamFoot + Vec3{0.5f, 0.0f, 0.0f})), 20);
    // The barrier where it stands, half faded: neither the background nor
    // its full colour.
    const uint32_t shown = At(px, kPropsBarrierAt);
    EXPECT_GT(Difference(shown), 40) << std::hex << shown;
    EXPECT_LT(int((shown >> 16) & 255u), 0xE0) << std::hex << shown;
    // Nowhere else.
    EXPECT_EQ(DifferingIn(px, -0.5f, 0.9f, -4.0f, 4.0f), 0);
    EXPECT_EQ(DifferingIn(px, 3.1f, 4.0f, -4.0f, 4.0f), 0);
    EXPECT_EQ(DifferingIn(px, 0.9f, 3.1f, 2.0f, 4.0f), 0);
    EXPECT_EQ(DifferingIn(px, -4.0f, -0.5f, 3.0f, 4.0f), 0);

    // Fully off, the barrier does not show.
    for (int32_t i = 0; i < 20; ++i) barrier->Update();
    ASSERT_EQ(barrier->m_renderValue, 0.0f);
    px = DrawFrame(beam, barrier);
    EXPECT_EQ(DifferingIn(px, 0.9f, 3.1f, -2.0f, 2.0f), 0);
    EXPECT_EQ(At(px, kPropsBarrierAt), kPropsBackground & 0xFFFFFFu);
}

} // namespace
} // namespace kyv::game

#endif
