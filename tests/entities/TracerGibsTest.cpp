// Tracers and gibs over a temporary data folder (skeleton models, a chunk
// with a collision model, a one-shot effect, the sound tests' tone bank) in
// a small physics world: the tracer's shortest flight, placement and the
// recycle list; the pieces' masses, the debug cvar, a definition without
// pieces, the error lines and the maximum asked; the random decal's reach.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EntityLibraryTestWorld.h"
#include "core/FileServer.h"
#include "core/Timer.h"
#include "entities/SimpleGib.h"
#include "entities/Tracer.h"
#include "particles/ParticlesStorage.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/Camera.h"
#include "render/CollisionModelService.h"
#include "render/ModelManager.h"
#include "scene/Scene.h"
#include "sound/SoundTestSupport.h"
#include "tests/world/StandInOnFootPlayer.h"
#include "tools/mdpgen/MdpGen.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/Decal.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/RagdollEntity.h"

namespace kyv::game {
namespace {

// The container's update step, the timer's delta and the flight times below all use this one
// length. A flight of 0.2 seconds is therefore 6 frames, and a speed of 30 units a second is 1
// unit a frame.
constexpr float kFrame = 1.0f / 30.0f;

// A Lua table as text, loaded afresh for each test. 0/0 and 1/0 are plain Lua arithmetic that
// gives a NaN and an infinity. The order of the entries in a gibs list matters, because the tests
// match pieces, masses and joints to them by index.
constexpr const char* kGibDefs =
    "Def = {"
    " Tracer = { class = 'Tracer' },"
    " long_tracer = { class = 'Tracer' },"
    " not_tracer = { class = 'BaseEntity' },"
    " simple_gib = { class = 'SimpleGib' },"
    " EffectEntity = { class = 'EffectEntity' },"
    " plain = { model = 'models/gib/body', gib_sound = 'tone', gib_effect = 'particles/gibfx' },"
    " splashing = { model = 'models/gib/body', gib_screen_effect = 'particles/gibfx' },"
    " masses = { model = 'models/gib/body', gibs = {"
    "   { model = 'models/gib/chunk', joint = 'head', mass = 0 },"
    "   { model = 'models/gib/chunk', joint = 'head', mass = 1000 },"
    "   { model = 'models/gib/chunk', joint = 'head', mass = 0/0 },"
    "   { model = 'models/gib/chunk', joint = 'head', mass = 1/0 },"
    "   { model = 'models/gib/chunk', joint = 'head', mass = 42 },"
    "   { model = 'models/gib/chunk', joint = 'head' } } },"
    " body = { model = 'models/gib/body', gib_velocity_scale = 2, gibs = {"
    "   { model = 'models/gib/chunk', joint = 'head', fx = 'particles/gibfx' },"
    "   { model = 'models/gib/chunk', joint = 'leg', fx = 'particles/gibfx', bindfx = false },"
    "   { model = 'models/gib/chunk', joint = 'root', static = true },"
    "   { model = 'models/gib/chunk', joint = 'leg', decal = false } } },"
    " broken = { model = 'models/gib/body', gibs = {"
    "   'not a table',"
    "   { model = 'models/gib/chunk', joint = 'tail' },"
    "   { model = 'models/gib/none', joint = 'head' },"
    "   { model = 'models/gib/chunk' },"
    "   { model = 'models/gib/flat', joint = 'head' },"
    "   { model = 'models/gib/chunk', joint = 'leg' } } },"
    " splatter = { decals = { { decal = 'blood_a', size = 2 } }, none = {}, odd = { 'blood_b' },"
    "   unnamed = { { size = 2 } } },"
    "}";

// Builds the bytes of a model file with a bone chain and no material slots. The chain is made with
// one bone per name, so the loop can rename the bones in order without a bounds check. The names
// are what the joint fields of the definitions are matched against.
std::vector<uint8_t> SkeletonModel(const std::vector<const char*>& names) {
    modeltool::ModelFileDesc model;
    model.header.slotCount = 0;
    model.skeleton = modeltool::MakeChainSkeleton(uint32_t(names.size()), 0.5f);
    size_t i = 0;
    for (const char* name : names) model.skeleton.bones[i++].name = name;
    return modeltool::WriteModel(model);
}

// A level body that keeps the decals it is asked to place.
class DecalKeeper : public BaseEntity {
public:
    // The name is copied into a string, so a record does not depend on the decal object after the
    // call returns.
    struct Placed {
        std::string name;
        Vec3 position, tangent;
        float size;
    };
    void AddDecal(ai::Decal* decal, const Vec3& position, const Vec3& normal, const Vec3& tangent, float size,
                  int32_t bone) override {
        (void)normal, (void)bone;
        placed.push_back({decal->GetName(), position, tangent, size});
    }
    std::vector<Placed> placed;
};

class TracerGibsTest : public test::SoundTest {
protected:
    void SetUp() override {
        test::SoundTest::SetUp();
        for (const auto& [name, bones] : {std::pair<const char*, std::vector<const char*>>{"models/gib/body", {"root", "head", "leg"}},
                                          {"models/gib/chunk", {"root"}},
                                          {"models/gib/flat", {"root"}}}) {
            // All three models get a skeleton and an empty material file, but only the chunk gets
            // an .mdp collision file further down. The flat model can thus be loaded and still
            // gives a piece no physics, which the test of the broken entries relies on.
            m_folder.Put(std::string(name) + ".mdl", SkeletonModel(bones));
            m_folder.Put(std::string(name) + ".mdf", "materials\n{\n}\n");
        }
        mdpgen::ModelDesc chunk;
        std::string error;
        ASSERT_TRUE(mdpgen::ParseDescription("body root\nbox 0.2 0.2 0.2\n", &chunk, &error)) << error;
        m_folder.Put("models/gib/chunk.mdp", mdpgen::EncodeMdpFile(chunk));
        m_folder.Put("particles/gibfx.psys",
                     "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
                     " binders { e s } playback_mode once cycle_time 1 }");
        m_folder.Put("particles/special/screenblobs.psys",
                     "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
                     " binders { e s } playback_mode once cycle_time 1 }");
        Start();
        ASSERT_TRUE(m_started);
        // Static, because the address is handed over and must outlive SetUp. TearDown unhooks it
        // after the model manager has been destroyed.
        static const CollisionModelHooks hooks{&LoadCollisionModelImage, &ReleaseCollisionModelImage};
        SetCollisionModelHooks(&hooks);
        ASSERT_NE(ModelManager::Create(), nullptr);
        ASSERT_TRUE(ParticlesStorage::Init());
        test::StartEntityLibraryWorld(kGibDefs, m_defs);
        // A fatal assertion inside a helper only returns from that helper, so SetUp has to ask for
        // it here or it would go on with a half-built world. The same holds after the physics
        // start below.
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        test::StartEntityLibraryPhysics();
        if (::testing::Test::HasFatalFailure()) return;
        // The start time is a fixed 10 seconds so that expiry times can be checked as plain
        // numbers.
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(kFrame);
        Tracer::ClearRecycleList();
        // Drops whatever the start-up logged, so that a test counting error lines sees only its
        // own.
        m_log->Clear();
    }
    // Runs even when SetUp stopped at a fatal assertion, hence the check that a model manager
    // exists. Entities go before the physics world that holds their bodies, and the global pointer
    // to the definitions is cleared before the table it points to.
    void TearDown() override {
        test::ClearStandInOnFootPlayer();
        SetCurrentCamera(nullptr);
        ai::DestroyEntityContainer();
        PhysicsWorld::FreeDeletedObjects();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        ParticlesStorage::Shutdown();
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        SetCollisionModelHooks(nullptr);
        Tracer::ClearRecycleList();
        ai::g_clDebugGibs.SetInt(0);
        GetGameTimer().SetGameTime(0.0f);
        GetGameTimer().SetDelta(0.0f);
        test::SoundTest::TearDown();
        GetFileServer()->Shutdown();
    }

    // One game frame: the clock advances and every updating entity runs.
    void Frame() {
        // The clock and the frame counter advance before the update, so the entities already see
        // the new frame when they run. Deletions are flushed last, so an entity removed during the
        // update is gone when this returns, and a test must not use its pointer afterwards.
        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(timer.GetGameTime() + kFrame);
        timer.IncrementFrameCounter();
        m_container->Update(kFrame);
        m_container->FlushDeletions();
    }
    // Spawns a body to be gibbed under a unique name, so one test can make several from the same
    // definition. It stands at (2, 1, -3), from which the distances in the splatter test are
    // measured. A failure is recorded without stopping, since a fatal assertion cannot be used in
    // a function that returns a value; the callers check for null.
    BaseEntity* Gibbed(const char* def) {
        BaseEntity* entity = m_container->SpawnEntityByDefName(m_container->GenerateUniqueName("gibbed"), def);
        EXPECT_NE(entity, nullptr) << def;
        if (entity != nullptr) entity->SetTransform(Matrix4::FromTranslation(Vec3{2.0f, 1.0f, -3.0f}));
        return entity;
    }
    // The muzzle is at (0, 1, 0) without rotation, and such a shot flies towards negative z.
    static Matrix4 Shot() { return Matrix4::FromTranslation(Vec3{0.0f, 1.0f, 0.0f}); }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
};

TEST_F(TracerGibsTest, AShotUnderOneAndAHalfFramesGetsNoTracer) {
    struct Case {
        float frames;
        bool spawned;
    };
    // The limit itself counts as long enough: 1.49 frames give no tracer, 1.5 frames or 0.05
    // seconds do. The speed is the same in all cases, so the flight time alone decides.
    for (const Case& c : {Case{0.0f, false}, Case{1.49f, false}, Case{1.5f, true}, Case{10.0f, true}}) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(Tracer::Spawn(nullptr, Shot(), 300.0f, c.frames * kFrame) != nullptr, c.spawned);
    }
}

TEST_F(TracerGibsTest, ATracerStartsItsLengthAheadAndMovesOnceInItsFrame) {
    Tracer* tracer = Tracer::Spawn("long_tracer", Shot(), 30.0f, 1.0f);
    ASSERT_NE(tracer, nullptr);
    // A tracer spawned from a named definition stays out of the recycle list. The ones the next
    // test spawns with a null name go into it while there is room.
    EXPECT_FALSE(Tracer::IsRecycled(tracer));
    // Its box is 2 deep: 2 ahead, then one frame's flight of 1.
    EXPECT_NEAR(tracer->GetWorldPosition().z, -3.0f, 1e-4f);
    // The flight ends earlier by the time already covered: 2 units at 30 units a second are 2/30
    // of a second, and the first move is one more frame. That gives 10 + 1 - 0.0667 - 0.0333 =
    // 10.9.
    EXPECT_NEAR(tracer->GetExpiry(), 10.0f + 1.0f - 2.0f / 30.0f - kFrame, 1e-4f);
    // The container does not move it again in the same frame.
    m_container->Update(kFrame);
    EXPECT_NEAR(tracer->GetWorldPosition().z, -3.0f, 1e-4f);
    Frame();
    EXPECT_NEAR(tracer->GetWorldPosition().z, -4.0f, 1e-4f);

    // A definition of another class, a speed of zero and a speed that is not a number each give
    // null instead of a tracer.
    EXPECT_EQ(Tracer::Spawn("not_tracer", Shot(), 30.0f, 1.0f), nullptr);
    EXPECT_EQ(Tracer::Spawn(nullptr, Shot(), 0.0f, 1.0f), nullptr);
    EXPECT_EQ(Tracer::Spawn(nullptr, Shot(), std::nanf(""), 1.0f), nullptr);
}

TEST_F(TracerGibsTest, The33rdTracerIsRemovedAtItsExpiryAndTheHiddenOnesAreReused) {
    std::vector<Tracer*> tracers;
    // The loop runs to the maximum inclusive, one more than the list can hold. The last tracer
    // still spawns and flies, but it has no place in the list.
    for (uint32_t i = 0; i <= Tracer::kMaxRecycled; ++i) {
        Tracer* tracer = Tracer::Spawn(nullptr, Shot(), 300.0f, 0.2f);
        ASSERT_NE(tracer, nullptr) << i;
        tracers.push_back(tracer);
    }
    EXPECT_EQ(Tracer::GetRecycledCount(), Tracer::kMaxRecycled);
    Tracer* extra = tracers.back();
    // The id is taken while the tracer exists. After its expiry the pointer may not be followed,
    // and only a lookup by id can tell that the entity is gone.
    const ai::EntityId extraId = extra->m_id;
    EXPECT_FALSE(Tracer::IsRecycled(extra));
    // Ten frames are well past the flight of 0.2 seconds, or 6 frames. By then the listed tracers
    // are hidden but kept, and the extra one is deleted.
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(ai::EntityId::Get(extraId), nullptr);
    for (uint32_t i = 0; i < Tracer::kMaxRecycled; ++i) {
        EXPECT_TRUE(tracers[i]->IsHidden()) << i;
        EXPECT_FALSE(tracers[i]->IsRemoved()) << i;
    }
    // The next shot takes the first hidden one and shows it again.
    Tracer* reused = Tracer::Spawn(nullptr, Shot(), 300.0f, 0.2f);
    EXPECT_EQ(reused, tracers[0]);
    EXPECT_FALSE(reused->IsHidden());
    // A list entry whose tracer is gone is replaced in place.
    tracers[1]->Remove();
    // After the flush tracers[1] is a dead pointer and is not touched again. Entry 0 is in flight,
    // so Acquire comes to entry 1, finds its entity gone and puts a new tracer there; the count
    // stays at the maximum.
    m_container->FlushDeletions();
    Tracer* replaced = Tracer::Acquire();
    ASSERT_NE(replaced, nullptr);
    EXPECT_TRUE(Tracer::IsRecycled(replaced));
    EXPECT_EQ(Tracer::GetRecycledCount(), Tracer::kMaxRecycled);
}

TEST_F(TracerGibsTest, APieceMassIsHeldBetweenOneAndFiveHundredAndANonNumberIsTen) {
    BaseEntity* gibbed = Gibbed("masses");
    ASSERT_NE(gibbed, nullptr);
    BaseEntity* pieces[8] = {};
    // The array has room for 8, more than the 6 entries, so the maximum cuts nothing off here. The
    // assertion is fatal because the loop below follows the first six pointers.
    ASSERT_EQ(SpawnGibs(gibbed, Vec3{}, 8, pieces), 6);
    // In the order of the entries: 0 is raised to 1, 1000 is lowered to 500, and 42 is kept. The
    // infinity becomes 10 and not 500, so a value that is not finite is replaced by the default
    // before the limits apply. A missing mass gets the same 10.
    const float expected[] = {1.0f, 500.0f, 10.0f, 10.0f, 42.0f, 10.0f};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(pieces[i]->m_physicsObject, nullptr);
        EXPECT_FLOAT_EQ(pieces[i]->m_physicsObject->GetMass(), expected[i]);
    }
}

TEST_F(TracerGibsTest, PiecesStartAtTheirJointsAndAreThrownOrKeptKinematic) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        ai::g_clDebugGibs.SetInt(debug ? 1 : 0);
        // The list is global and the second round counts it again, so the entries of the first
        // round must not carry over.
        ai::AutoFadeRemoveList::Clear();
        BaseEntity* gibbed = Gibbed("body");
        ASSERT_NE(gibbed, nullptr);
        BaseEntity* pieces[4] = {};
        ASSERT_EQ(SpawnGibs(gibbed, Vec3{0.0f, 0.0f, 10.0f}, 4, pieces), 4);
        // The joints of the definition's entries in their order; piece i belongs to entry i.
        const char* joints[] = {"head", "leg", "root", "leg"};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            SimpleGib* piece = SimpleGib::Cast(pieces[i]);
            ASSERT_NE(piece, nullptr);
            const Vec3 bone = gibbed->GetBoneWorldTransform(gibbed->FindBone(joints[i])).GetTranslation();
            EXPECT_NEAR((piece->GetWorldPosition() - bone).Length(), 0.0f, 1e-4f);
            // The fourth entry alone sets decal to false; leaving the field out means that decals
            // are allowed.
            EXPECT_EQ(piece->m_leaveDecals, i != 3);
            // The third is static in any case; the others only with the cvar.
            const bool kinematic = debug || i == 2;
            EXPECT_EQ(piece->m_physicsObject->IsKinematic(), kinematic);
            EXPECT_EQ(piece->m_physicsObject->GetLinearVelocity().Length() > 0.0f, !kinematic);
            if (!kinematic) {
                EXPECT_EQ(piece->m_physicsObject->m_collisionGroup, 1u << kPhysicsGroupDebris);
                // Odd entries fly with the blow, even ones against it, at
                // gib_velocity_scale 2 x 5 x (1 .. 2) x |away + blow + scatter|.
                const Vec3 v = piece->m_physicsObject->GetLinearVelocity();
                EXPECT_EQ(v.z > 0.0f, (i & 1) != 0);
                // The blow is 10 long, and the push away from the body and the scatter are allowed
                // to change that by 1.5 at most. The bounds are therefore 10 x 8.5 = 85 and 20 x
                // 11.5 = 230.
                EXPECT_GE(v.Length(), 10.0f * (10.0f - 1.5f));
                EXPECT_LE(v.Length(), 20.0f * (10.0f + 1.5f));
            }
        }
        // Three thrown pieces, and the effect bound to the first goes with it.
        EXPECT_EQ(ai::AutoFadeRemoveList::GetCount(), debug ? 0u : 4u);
        // The first piece's effect rides along; the second's stays behind.
        EXPECT_NE(pieces[0]->GetFirstChild(), nullptr);
        // The second entry sets bindfx to false, so its effect is not made a child of the piece.
        // Leaving the field out, as the first entry does, binds it.
        EXPECT_EQ(pieces[1]->GetFirstChild(), nullptr);
    }
}

TEST_F(TracerGibsTest, ADefinitionWithoutPiecesStillSoundsAndPlaysItsEffect) {
    BaseEntity* gibbed = Gibbed("plain");
    ASSERT_NE(gibbed, nullptr);
    const uint32_t effects = ParticlesStorage::Get()->GetOneShotCount();
    BaseEntity* pieces[4] = {};
    // The result counts pieces only, so it is 0 although the sound and the effect have started. A
    // missing gibs table is a valid definition and logs no error.
    EXPECT_EQ(SpawnGibs(gibbed, Vec3{}, 4, pieces), 0);
    EXPECT_TRUE(gibbed->IsSoundPlaying(0));
    EXPECT_EQ(ParticlesStorage::Get()->GetOneShotCount(), effects + 1);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(TracerGibsTest, TheScreenSplatterIsMeasuredFromThePlayerElseFromTheCamera) {
    // The gibbed body stands at (2, 1, -3) in a started scene, seen this
    // frame.
    struct SceneRun {
        // The scene is started and stopped by an object, so a fatal assertion that leaves the test
        // early still unloads it.
        SceneRun() {
            // From a clean table: earlier cases may leave items behind.
            GetScene().Unload();
            GetScene().Shutdown();
            GetScene().InitRender();
        }
        ~SceneRun() {
            GetScene().Unload();
            GetScene().Shutdown();
        }
    } sceneRun;
    ASSERT_NE(GetScene().GetItem(ITEM_HIDDEN), nullptr);
    BaseEntity* gibbed = Gibbed("splashing");
    ASSERT_NE(gibbed, nullptr);
    ASSERT_NE(gibbed->m_sceneItem, ITEM_NONE);
    SceneItem& item = *GetScene().GetItem(gibbed->m_sceneItem);
    // Any entity can stand in for the player here, as only its position matters. It is made from a
    // plain BaseEntity definition and counts as the player only while it is installed in the loop.
    BaseEntity* player = m_container->SpawnEntityByDefName("player", "not_tracer");
    ASSERT_NE(player, nullptr);
    Camera camera;
    struct Case {
        const char* name;
        bool player;     // installed
        Vec3 playerAt;   // 10 or 20 away
        bool camera;     // current
        Vec3 cameraAt;   // 2 or 10 away
        // At 10 units, 1.8 x (1 - 10/15)^2 = 0.2; at 2 units the formula gives about 1.35 and is
        // held at 0.8. At 20 units the square would come out at 0.2 again, so distances beyond 15
        // must be cut off before squaring.
        float intensity; // of the splatter; 0: none
    };
    // 1.8 x (1 - d / 15)^2, at most 0.8: 0.2 at 10 units, 0.8 at 2.
    const Case cases[] = {
        {"the player at 10, the camera at 2", true, {12, 1, -3}, true, {4, 1, -3}, 0.2f},
        {"the player at 20, the camera at 2", true, {22, 1, -3}, true, {4, 1, -3}, 0.0f},
        {"the player at 10, no camera", true, {2, 1, 7}, false, {}, 0.2f},
        {"no player, the camera at 10", false, {}, true, {2, 1, 7}, 0.2f},
        {"no player, the camera at 2", false, {}, true, {4, 1, -3}, 0.8f},
        {"neither", false, {}, false, {}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player->SetPos(c.playerAt);
        // An installed player decides alone. In the second case he is out of reach and there is no
        // splatter, although the camera is only 2 units away.
        test::SetStandInOnFootPlayer(c.player ? player : nullptr);
        camera.m_position = c.cameraAt;
        SetCurrentCamera(c.camera ? &camera : nullptr);
        // The mark is renewed in each round, so the body counts as seen every time and only the
        // distances differ.
        GetScene().Mark(item.m_viewMask, item.m_viewFrame, 1u);
        // The array for the pieces is optional; null is passed when the caller does not want them.
        EXPECT_EQ(SpawnGibs(gibbed, Vec3{}, 4, nullptr), 0);
        auto* splatter = static_cast<ai::EffectEntity*>(m_container->FindEntityByName("particleCom"));
        EXPECT_EQ(splatter != nullptr, c.intensity > 0.0f);
        if (splatter == nullptr) continue;
        EXPECT_NEAR(splatter->m_screenIntensity, c.intensity, 1e-4f);
        // The splatter is found by its fixed name, so it has to be gone before the next round, or
        // that round would find the old one.
        splatter->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }

    // Without gib_screen_effect only a character of kind 4 or 8 splatters
    // the screen, with the default effect.
    BaseEntity* plain = Gibbed("plain");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->m_sceneItem, ITEM_NONE);
    SceneItem& plainItem = *GetScene().GetItem(plain->m_sceneItem);
    test::SetStandInOnFootPlayer(nullptr);
    // The camera is 2 units from the body, where the splatter is at its strongest. When none
    // appears in the loop below, the character kind is the reason and not the distance.
    camera.m_position = Vec3{4.0f, 1.0f, -3.0f};
    SetCurrentCamera(&camera);
    // Static, so the lambda can read it without a capture and still convert to a plain function
    // pointer.
    static int32_t s_kind = -1;
    SetGibCharacterKindQuery([](const BaseEntity&) { return s_kind; });
    for (const int32_t kind : {4, 8, 32, -1}) {
        SCOPED_TRACE(kind);
        s_kind = kind;
        GetScene().Mark(plainItem.m_viewMask, plainItem.m_viewFrame, 1u);
        SpawnGibs(plain, Vec3{}, 4, nullptr);
        auto* splatter = static_cast<ai::EffectEntity*>(m_container->FindEntityByName("particleCom"));
        EXPECT_EQ(splatter != nullptr, kind == 4 || kind == 8);
        if (splatter == nullptr) continue;
        EXPECT_TRUE(splatter->PlaysEffect("particles/special/screenblobs"));
        splatter->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }
    // The query is global and is taken out again before the test ends. With none installed the
    // kind reads as -1, which is not a kind that splatters.
    SetGibCharacterKindQuery(nullptr);
    EXPECT_EQ(GibCharacterKind(*plain), -1);
}

TEST_F(TracerGibsTest, BrokenEntriesAreLoggedAndPassedOverAndTheMaximumIsKept) {
    BaseEntity* gibbed = Gibbed("broken");
    ASSERT_NE(gibbed, nullptr);
    BaseEntity* pieces[8] = {};
    // The one good entry is the last of six, so a result of 1 shows that the five bad ones before
    // it were passed over and did not end the loop. The piece takes no account of the gaps before
    // it in the count.
    EXPECT_EQ(SpawnGibs(gibbed, Vec3{}, 8, pieces), 1);
    for (const char* line : {"SpawnGibs: bad joint name 'tail' for def 'broken'", "SpawnGibs: Unknown model 'models/gib/none'",
                             "SpawnGibs: empty joint name for def 'broken'", "SpawnGibs: can't create physics"})
        EXPECT_TRUE(m_log->Has(LOG_ERROR, line)) << line;

    // The maximum below the entry count.
    struct Case {
        int32_t max;
        int32_t made;
    };
    for (const Case& c : {Case{0, 0}, Case{-3, 0}, Case{2, 2}, Case{5, 5}, Case{100, 6}}) {
        SCOPED_TRACE(c.max);
        // One slot more than the maximum, and a negative maximum counts as 0, so there is always
        // an element behind the last piece made. It must still be null, which shows that nothing
        // is written past the returned count.
        std::vector<BaseEntity*> out(size_t(std::max(c.max, 0)) + 1, nullptr);
        EXPECT_EQ(SpawnGibs(Gibbed("masses"), Vec3{}, c.max, out.data()), c.made);
        EXPECT_EQ(out[size_t(c.made)], nullptr);
    }
}

TEST_F(TracerGibsTest, ARandomDecalLandsOnTheSurfaceWithinFiveUnits) {
    DecalKeeper floor;
    // The sizes are half extents: a centre at y = -1 with a half height of 1 puts the top face at
    // y = 0. The heights in the cases are thus the distances to the surface.
    PhysicsObject* body = PhysicsWorld::CreateStaticBox(nullptr, Vec3{20.0f, 1.0f, 20.0f},
                                                        Matrix4::FromTranslation(Vec3{0.0f, -1.0f, 0.0f}), 1);
    ASSERT_NE(body, nullptr);
    // The decal reaches the keeper through the owner of the body that was hit.
    body->m_owner = &floor;
    const ScriptDict& def = m_defs.Find("splatter")->m_table;

    struct Case {
        const char* table;
        float height, direction;
        bool placed;
    };
    // The first four cases test the reach and the direction: 4.9 units down hits, 5.1 is too far,
    // and upwards there is nothing. The last three aim well but have no usable entry: an empty
    // list, an entry that is a string and not a table, and one without a decal name.
    const Case cases[] = {
        {"decals", 2.0f, -1.0f, true},   {"decals", 4.9f, -1.0f, true},  {"decals", 5.1f, -1.0f, false},
        {"decals", 2.0f, 1.0f, false},   {"none", 2.0f, -1.0f, false},   {"odd", 2.0f, -1.0f, false},
        {"unnamed", 2.0f, -1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.height) + " " + std::to_string(c.direction));
        // Emptied for each case, so the count below covers this one projection only.
        floor.placed.clear();
        ScriptDict entries;
        ASSERT_TRUE(def.GetTable(c.table, entries));
        EXPECT_EQ(ProjectRandomDecal(entries, Vec3{1.0f, c.height, 2.0f}, Vec3{0.0f, c.direction, 0.0f}, 3.0f),
                  c.placed);
        ASSERT_EQ(floor.placed.size(), c.placed ? 1u : 0u);
        if (!c.placed) continue;
        const DecalKeeper::Placed& p = floor.placed[0];
        EXPECT_EQ(p.name, "blood_a");
        EXPECT_NEAR((p.position - Vec3{1.0f, 0.0f, 2.0f}).Length(), 0.0f, 1e-3f);
        // The floor's normal points straight up, so a tangent lying in the surface has no y part.
        EXPECT_NEAR(p.tangent.y, 0.0f, 1e-3f);
        // (1 + r) x 2 x 3 / 2.
        EXPECT_GE(p.size, 3.0f);
        // With r from 0 to 1, the entry's size 2 and the scale 3 passed in, the result runs from 1
        // x 3 = 3 to 2 x 3 = 6.
        EXPECT_LE(p.size, 6.0f);
    }
    // The keeper is a local object that the container does not own, so the body lets go of it
    // before it is deleted.
    body->m_owner = nullptr;
    PhysicsWorld::DeleteObject(body);
}

} // namespace
} // namespace kyv::game
