// The slash tail drawn on the real OpenGL layer, headless through SDL's
// offscreen video driver: the laid-out "SlashTail" pattern, its shader and
// the two tail maps, built into a shader cache by the shader tool, drawn
// through the render queue over a plain light grey target with an
// orthographic camera looking at the plane z = 0 (x and y in -4..4).
//
// A blade swung through the picture along an arc, fed as a melee weapon
// feeds its ribbon (a sample every 12 ms of game time), leaves a tail in the
// sword's dark colour that differs from the background right after the
// swing, fades as it ages and is gone within the tail's 0.3 s lifetime. The
// same holds for a real sword: a melee weapon spawned from its definition
// over a model with a hit bone and a tail bone, held by a creature that
// turns it along the arc, feeding its own ribbon through its held update and
// drawing it through its own per-frame model update.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/Timer.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/SlashTail.h"
#include "render/GlTestSupport.h"
#include "render/MaterialTestSupport.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "tools/model/ModelWriter.h"

// The GL driver's LLVM back end leaks a table from its own static
// initialisers; only the driver libraries are named here. One definition for
// the whole kyv_creatures_tests program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\n";
}

#ifdef KYV_LAID_OUT_DATA

namespace kyv::game {
namespace {

constexpr uint32_t kTailShot = 128;
constexpr uint32_t kTailBackground = 0xFFC8C8C8u; // plain light grey
constexpr int kTailBackgroundLevel = 0xC8;
constexpr float kTailHalf = 4.0f;
const Vec3 kTailEye{0.0f, 0.0f, -10.0f};
// The melee step at which weapons feed their ribbons, and the swing.
constexpr float kTailStep = 0.012f;
constexpr float kSwingStart = 10.0f;
constexpr float kSwingDuration = 0.2f;
// The colour a sword's spawn gives its ribbon.
constexpr uint32_t kSwordTailColor = 0x70101015u;

// The blade's two edges in world space: the near edge where a sword's hit
// bone is, the far edge at its tail bone (the blade's tip).
struct BladeEdges {
    Vec3 nearEdge;
    Vec3 farEdge;
};

// The swing turns the blade about this point in the picture's plane, its
// near edge kBladeNear out, its tip kBladeFar.
const Vec3 kArcPivot{0.0f, -1.5f, 0.0f};
constexpr float kBladeNear = 1.0f;
constexpr float kBladeFar = 3.5f;

// The blade's angle (radians from +x) t seconds into the swing: from 150 to
// 30 degrees over the swing.
float ArcAngleAt(float t) {
    const float share = std::fmin(std::fmax(t / kSwingDuration, 0.0f), 1.0f);
    return (150.0f - 120.0f * share) * 3.14159265f / 180.0f;
}

// The blade t seconds into the swing. The bare tails are fed these places;
// the sword below is turned the same way by its holder, and its hit and tail
// bones are checked to stand here.
BladeEdges ArcBladeAt(float t) {
    const float angle = ArcAngleAt(t);
    const Vec3 out{std::cos(angle), std::sin(angle), 0.0f};
    return BladeEdges{kArcPivot + out * kBladeNear, kArcPivot + out * kBladeFar};
}

// Feeds a swing into the tail as a melee weapon does: begun with its end
// time one second on, one sample per step at the step's game time, stopped
// after the last. Returns the game time of the last sample.
template <class Blade> float SwingThrough(SlashTail& tail, float start, float duration, Blade blade) {
    tail.Begin(start + 1.0f);
    float time = start;
    for (float t = 0.0f; t < duration; t += kTailStep) {
        time = start + t;
        GetGameTimer().SetGameTime(time);
        const BladeEdges edges = blade(t);
        tail.Update(edges.nearEdge, edges.farEdge, time, kTailStep);
    }
    tail.Stop();
    return time;
}

class SlashTailDrawTest : public rend::test::MaterialGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenMaterialFolder();
        CopyLaidOut({"materials/slashtail.mmp", "textures/tailMap1.dds", "textures/tailMap2.dds"});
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
        OpenMaterialDevice("slash tail", kTailShot);
        if (!DeviceOpen()) return;
        rend::ClearPassCallbacks();
    }

    void TearDown() override {
        rend::ClearRenderQueue();
        GetGameTimer().SetGameTime(m_savedTime);
        MaterialGlFixture::TearDown();
    }

    // The queue drawn into the cleared scene target; the camera looks along
    // +z at the plane z = 0.
    std::vector<uint32_t> DrawQueue() {
        rend::RenderGlobals& globals = rend::Globals();
        EXPECT_EQ(globals.device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(globals.device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kTailBackground, 5);
        Matrix4 ortho;
        ortho.m[0][0] = 1.0f / kTailHalf;
        ortho.m[1][1] = 1.0f / kTailHalf;
        ortho.m[2][2] = 0.05f;
        ortho.m[3][2] = 0.5f;
        rend::PushWorldMatrixNow(Matrix4::FromTranslation(kTailEye * -1.0f));
        rend::PushViewProjMatrixNow(Matrix4::FromTranslation(kTailEye) * ortho);
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        EXPECT_TRUE(rend::PopViewProjMatrixNow());
        EXPECT_TRUE(rend::PopWorldMatrixNow());
        return rend::test::ReadBackSceneColor();
    }

    // The tail drawn at game time now, as the owner's model update draws it.
    std::vector<uint32_t> DrawAt(SlashTail& tail, float now) {
        GetGameTimer().SetGameTime(now);
        tail.Draw();
        return DrawQueue();
    }

    // How far a pixel lies from the background: the largest channel
    // difference.
    static int Difference(uint32_t pixel) {
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8)
            most = std::max(most, std::abs(int((pixel >> shift) & 255u) - kTailBackgroundLevel));
        return most;
    }
    static rend::test::Rgb At(const std::vector<uint32_t>& px, const Vec3& p) {
        const uint32_t col = uint32_t((p.x / kTailHalf + 1.0f) * 0.5f * kTailShot);
        const uint32_t row = uint32_t((1.0f - p.y / kTailHalf) * 0.5f * kTailShot);
        const uint32_t c = px.at(size_t(row) * kTailShot + col);
        return {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)};
    }

    // Right after a swing whose blade stood at first and ended at last: the
    // band's fresh end (the blade's last place, half-way along it) is clearly
    // darker than the background, the start of the swing fainter, and
    // nothing shows outside the arc.
    static void ExpectFreshBand(const std::vector<uint32_t>& px, const BladeEdges& first,
                                const BladeEdges& last) {
        ASSERT_EQ(px.size(), size_t(kTailShot) * kTailShot);
        const rend::test::Rgb fresh = At(px, (last.nearEdge + last.farEdge) * 0.5f);
        const rend::test::Rgb old = At(px, (first.nearEdge + first.farEdge) * 0.5f);
        EXPECT_LT(fresh.r, kTailBackgroundLevel - 25);
        EXPECT_LT(fresh.r, old.r);
        const rend::test::Rgb below = At(px, Vec3{0.0f, -3.5f, 0.0f});
        EXPECT_EQ(below.r, kTailBackgroundLevel);
        EXPECT_EQ(below.b, kTailBackgroundLevel);
    }

    // The whole picture against the background as the tail ages, drawn by
    // drawAt(game time) at the ages after the last sample at end: the pixels
    // that differ, and by how much at most, fall to none by the lifetime.
    template <class DrawAtTime> static void ExpectFadesToTheBackground(float end, DrawAtTime drawAt) {
        struct Age {
            float seconds;    // after the last sample
            int minDiffering; // pixels off the background by more than 2
            int maxDiffering;
            int maxDifference;
        };
        const Age ages[] = {
            {0.0f, 600, 128 * 128, 255},
            {0.15f, 100, 128 * 128, 40},
            {0.29f, 0, 0, 2}, // at its lifetime's end the band is all but clear
            {0.31f, 0, 0, 0}, // past it nothing is drawn
        };
        int previousDiffering = 128 * 128 + 1;
        for (const Age& age : ages) {
            SCOPED_TRACE(age.seconds);
            const std::vector<uint32_t> px = drawAt(end + age.seconds);
            ASSERT_EQ(px.size(), size_t(kTailShot) * kTailShot);
            int differing = 0, most = 0;
            for (const uint32_t pixel : px) {
                const int d = Difference(pixel);
                most = std::max(most, d);
                if (d > 2) ++differing;
            }
            EXPECT_GE(differing, age.minDiffering);
            EXPECT_LE(differing, age.maxDiffering);
            EXPECT_LE(most, age.maxDifference);
            EXPECT_LT(differing, previousDiffering);
            previousDiffering = std::max(differing, 1);
        }
    }

    float m_savedTime = 0.0f;
};

TEST_F(SlashTailDrawTest, ASwungSwordLeavesATailThatFadesToTheBackgroundWithinItsLifetime) {
    if (!DeviceOpen()) return;
    SlashTail tail;
    ASSERT_TRUE(tail.HasRenderResources());
    tail.SetColor(kSwordTailColor);
    const float end = SwingThrough(tail, kSwingStart, kSwingDuration, ArcBladeAt);
    ExpectFreshBand(DrawAt(tail, end), ArcBladeAt(0.0f), ArcBladeAt(kSwingDuration - kTailStep));
    ExpectFadesToTheBackground(end, [&](float now) { return DrawAt(tail, now); });
}

TEST_F(SlashTailDrawTest, TwoTailsShareTheMaterialAndKeepTheirOwnColours) {
    if (!DeviceOpen()) return;
    SlashTail dark, light;
    dark.SetColor(kSwordTailColor);
    light.SetColor(0xFFFFFFFFu);
    const float end = SwingThrough(dark, kSwingStart, kSwingDuration, ArcBladeAt);
    // The light blade swings the mirrored arc, below the dark one.
    SwingThrough(light, kSwingStart, kSwingDuration, [](float t) {
        BladeEdges edges = ArcBladeAt(t);
        edges.nearEdge.y = -edges.nearEdge.y - 3.0f;
        edges.farEdge.y = -edges.farEdge.y - 3.0f;
        return edges;
    });
    GetGameTimer().SetGameTime(end);
    dark.Draw();
    light.Draw();
    const std::vector<uint32_t> px = DrawQueue();
    ASSERT_EQ(px.size(), size_t(kTailShot) * kTailShot);
    const BladeEdges last = ArcBladeAt(kSwingDuration - kTailStep);
    Vec3 middle = (last.nearEdge + last.farEdge) * 0.5f;
    EXPECT_LT(At(px, middle).r, kTailBackgroundLevel - 25);
    middle.y = -middle.y - 3.0f;
    EXPECT_GT(At(px, middle).r, kTailBackgroundLevel + 10);
}

// A sword over the model below, and a plain entity to hold it.
constexpr const char* kSwordDrawDefs =
    "Def = {"
    " sword = { class = 'MeleeWeaponBase', model = 'models/test/drawnsword', hit_bone = 'hit',"
    "   tail_bone = 'tail' },"
    " holder = { class = 'BaseEntity' },"
    "}";

// A sword model of three bones straight up its blade (+y) and no meshes:
// the root at the grip, the hit bone kBladeNear out, the tail bone at the
// tip, kBladeFar out. Both hang from the root, so their bind places are
// their places in the sword's frame.
std::vector<uint8_t> SwordDrawModel() {
    modeltool::ModelFileDesc sword;
    sword.header.slotCount = 1;
    const struct {
        const char* name;
        int32_t parent;
        float y;
    } bones[] = {{"root", -1, 0.0f}, {"hit", 0, kBladeNear}, {"tail", 0, kBladeFar}};
    for (const auto& b : bones) {
        modeltool::ModelBoneDesc bone;
        bone.name = b.name;
        bone.parent = b.parent;
        bone.bind[13] = b.y;
        bone.inverseBind[13] = -b.y;
        sword.skeleton.bones.push_back(bone);
    }
    return modeltool::WriteModel(sword);
}

// The slash tail's drawing fixture with a creature world over it: the
// game's classes, the sword's definitions, a physics world, an entity
// container and a game logic, and a model manager loading the sword model
// from the fixture's folder. The sword is spawned once the device is open,
// so that its ribbon takes its material and geometry.
class SwordTailDrawTest : public SlashTailDrawTest {
protected:
    static void SetUpTestSuite() {
        OpenMaterialFolder();
        // The tail's files, and the game's model pattern for the sword's
        // skin (the sword has no meshes: only its tail shows).
        CopyLaidOut({"materials/slashtail.mmp", "textures/tailMap1.dds", "textures/tailMap2.dds",
                     "materials/model.mmp"});
        s_folder->Put("models/test/drawnsword.mdl", SwordDrawModel());
        s_folder->Put("models/test/drawnsword.mdf", std::string_view("materials { material model { } }\n"));
        BuildMaterialFolder();
    }

    void SetUp() override {
        SlashTailDrawTest::SetUp();
        if (!DeviceOpen()) return;
        m_savedDelta = GetGameTimer().GetDelta();
        m_worldStarted = true;
        test::StartCreatureClasses();
        if (HasFatalFailure()) return;
        test::LoadCreatureDefs(kSwordDrawDefs, m_defs);
        if (HasFatalFailure()) return;
        test::StartCreaturePhysics();
        if (HasFatalFailure()) return;
        ASSERT_NE(ModelManager::Create(), nullptr);
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        ai::SetGameLogic(&m_logic);
    }

    void TearDown() override {
        if (m_worldStarted) {
            // The entities (the sword's ribbon and model instance) go before
            // the models, and both before the device.
            ai::SetGameLogic(nullptr);
            ai::DestroyEntityContainer();
            m_container = nullptr;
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
            GetGameTimer().SetDelta(m_savedDelta);
        }
        SlashTailDrawTest::TearDown();
    }

    // The holder turned to the blade's place t seconds into the swing: its
    // frame's +y along the blade, its origin at the arc's pivot.
    static Matrix4 HolderAt(float t) {
        return Matrix4::RotationZ(ArcAngleAt(t) - 3.14159265f * 0.5f) * Matrix4::FromTranslation(kArcPivot);
    }

    // Where the sword's hit and tail bones stand now.
    static BladeEdges SwordEdges(MeleeWeaponBase& sword) {
        return BladeEdges{sword.GetBoneWorldTransform(sword.m_hitBone).GetTranslation(),
                          sword.GetBoneWorldTransform(sword.m_tailBone).GetTranslation()};
    }

    // The sword drawn at game time now through its own per-frame model
    // update.
    std::vector<uint32_t> DrawSwordAt(MeleeWeaponBase& sword, float now) {
        GetGameTimer().SetGameTime(now);
        sword.UpdateModelIfVisible();
        return DrawQueue();
    }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    ai::GameLogic m_logic;
    float m_savedDelta = 0.0f;
    bool m_worldStarted = false;
};

TEST_F(SwordTailDrawTest, AHeldSwordSwungThroughThePictureLeavesATailThatFadesWithinItsLifetime) {
    if (!DeviceOpen()) return;
    ai::BaseEntity* holder = m_container->SpawnEntityByDefName("holder", "holder");
    auto* sword = static_cast<MeleeWeaponBase*>(m_container->SpawnEntityByDefName("sword", "sword"));
    ASSERT_TRUE(holder != nullptr && sword != nullptr);
    ASSERT_EQ(sword->m_hitBone, sword->FindBone("hit"));
    ASSERT_EQ(sword->m_tailBone, sword->FindBone("tail"));
    ASSERT_TRUE(sword->GetTail().HasRenderResources());
    sword->SetOwner(holder);
    ai::BaseEntity::BindChildToBone(0, sword, holder);

    // The creature's swing: started where the blade stands, then one held
    // update every melee step with the holder turned along the arc, then
    // stopped. The sword's bones follow the holder to the blade's places.
    GetGameTimer().SetDelta(kTailStep);
    GetGameTimer().SetGameTime(kSwingStart);
    holder->SetTransform(HolderAt(0.0f));
    sword->StartSwing();
    ASSERT_TRUE(sword->GetTail().IsActive());
    float end = kSwingStart;
    BladeEdges first{}, last{};
    for (float t = 0.0f; t < kSwingDuration; t += kTailStep) {
        end = kSwingStart + t;
        GetGameTimer().SetGameTime(end);
        holder->SetTransform(HolderAt(t));
        sword->UpdateHeld(0, 1.0f);
        last = SwordEdges(*sword);
        if (t == 0.0f) first = last;
        const BladeEdges want = ArcBladeAt(t);
        ASSERT_NEAR((last.nearEdge - want.nearEdge).Length(), 0.0f, 1e-4f) << t;
        ASSERT_NEAR((last.farEdge - want.farEdge).Length(), 0.0f, 1e-4f) << t;
    }
    sword->StopSwing();
    EXPECT_FALSE(sword->GetTail().IsActive());

    ExpectFreshBand(DrawSwordAt(*sword, end), first, last);
    ExpectFadesToTheBackground(end, [&](float now) { return DrawSwordAt(*sword, now); });
}

} // namespace
} // namespace kyv::game

#endif
