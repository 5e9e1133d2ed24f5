// The path follower's legs between way points, the vehicle driver's
// activities, pose parameters and seat spring, and the HUD portrait's
// reactions, probabilities and frame commands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "EntityLibraryTestWorld.h"
#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "entities/CabDriver.h"
#include "entities/HudPortrait.h"
#include "entities/PathTrackedEntity.h"
#include "render/Sequence.h"
#include "script/ScriptCall.h"
#include "support/LogCapture.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/PathObject.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::game::pathdrivertest {
namespace {

using ai::animtest::TestAnimatedModel;
using ai::animtest::TestAnimation;
using ai::animtest::TestBone;

// Drives a path follower, a vehicle driver and a HUD portrait frame by frame in a small entity
// world and checks the position, activity, pose or pending flags that result. The definitions
// below are loaded by the fixture's SetUp, which also builds two animated models in memory and
// fixes the frame time at 0.1 s. Tests spawn entities by definition name, feed them readings or
// flags, then call their update directly, so time passes through the game timer alone. The entries
// with "odd" names hold wrong types, out-of-range numbers and missing keys, which the tests expect
// to fall back to fixed values.
constexpr const char* kDefs =
    "Def = {"
    " path = { class = 'PathObject' },"
    " glider = { class = 'PathTrackedEntity' },"
    " driver = { class = 'VehicleDriver' },"
    " portrait = { class = 'HudPortrait', bonus_probability = 1 },"
    " odd_portrait = { class = 'HudPortrait', damage_taken_probability = 7, crit_taken_probability = -0.5,"
    "   crit_done_probability = 'often', kill_enemy_probability = 0/0, kill_human_probability = 0.25,"
    "   bonus_probability = {} },"
    " truck = { class = 'Vehicle', driver_act_idle = 'WORKER_IDLE', driver_act_look_back = "
    "'WORKER_LOOK_BACK',"
    "   driver_act_gearshift = 'WORKER_GEARSHIFT' },"
    " odd_truck = { class = 'Vehicle', driver_act_idle = '', driver_act_look_back = 'NO_SUCH_ACTIVITY' },"
    "}";

int32_t Act(const char* name) {
    return LookupActivity(name);
}

// A seated figure: root, body, Head; sequences for the driver's activities
// (the gear shift plays once in 0.5 s).
bool MakeDriverModel(TestAnimatedModel& model) {
    modeltool::ModelSkeletonDesc skeleton;
    // A bone's index is its place in this list, and the second argument names its parent by that
    // index. Head is therefore bone 2 below body (1) and root (0), the index that the tracks below
    // turn and that GetHeadBone is expected to return.
    skeleton.bones = {TestBone("root", -1, 0, 0, 0), TestBone("body", 0, 0, 1, 0),
                      TestBone("Head", 1, 0, 2, 0)};
    static constexpr float kHead[3] = {0.0f, 1.0f, 0.0f};
    // The order matters: the tracks refer to bones of the skeleton, and the sequence lines refer
    // to animations by name. A line reads sequence name, animation, activity, so "look" plays
    // "sit" for WORKER_LOOK_BACK. The && chain stops at the first step that fails, and SetUp
    // asserts on the result.
    return model.SetSkeleton(skeleton) &&
           model.AddAnimation(
               "sit",
               TestAnimation(1.0f, {ai::animtest::TurningTrack(2, kHead, ai::animtest::kAxisY, 0, 10)})) &&
           model.AddAnimation(
               "shift",
               TestAnimation(0.5f, {ai::animtest::TurningTrack(2, kHead, ai::animtest::kAxisY, 0, 20)})) &&
           model.AddSequences("anim idle sit IDLE\nanim sit sit WORKER_IDLE\nanim look sit WORKER_LOOK_BACK\n"
                              "anim shift shift WORKER_GEARSHIFT\n");
}

// The portrait's reactions, each 0.5 s, IDLE 1 s.
bool MakePortraitModel(TestAnimatedModel& model) {
    modeltool::ModelSkeletonDesc skeleton;
    skeleton.bones = {TestBone("root", -1, 0, 0, 0), TestBone("face", 0, 0, 1, 0)};
    static constexpr float kFace[3] = {0.0f, 1.0f, 0.0f};
    std::string sequences = "anim idle calm IDLE\n";
    // The plain and the _SOUND form of a reaction get separate sequences on the same "react"
    // animation. They look alike but have different activity ids, so a test can tell which form
    // the portrait picked. A reaction added to a test needs its activity here too.
    for (const char* activity : {"ROT_LEFT", "ROT_RIGHT", "CRASH", "CRASH_SOUND", "EVIL", "EVIL_SOUND",
                                 "PEACE", "PEACE_SOUND", "PAIN", "PAIN1", "PAIN2", "CRIT_DONE",
                                 "CRIT_DONE_SOUND", "BONUS", "BONUS_SOUND", "KILL_ENEMY", "KILL_ENEMY_SOUND"})
        sequences += std::string("anim r_") + activity + " react " + activity + "\n";
    return model.SetSkeleton(skeleton) &&
           model.AddAnimation(
               "calm",
               TestAnimation(1.0f, {ai::animtest::TurningTrack(1, kFace, ai::animtest::kAxisY, 0, 5)})) &&
           model.AddAnimation(
               "react",
               TestAnimation(0.5f, {ai::animtest::TurningTrack(1, kFace, ai::animtest::kAxisX, 0, 30)})) &&
           model.AddSequences(sequences);
}

class PathDriverPortraitTest : public ::testing::Test {
protected:
    // The dispatcher must exist before the log capture is made, and the definitions must be loaded
    // before the container spawns from them.
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        test::StartEntityLibraryWorld(kDefs, m_defs);
        // A fatal assertion inside the helper returns from the helper alone, so SetUp has to look
        // for the failure itself or it would go on with a half-built world.
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        ASSERT_TRUE(MakeDriverModel(m_driverModel));
        ASSERT_TRUE(MakePortraitModel(m_portraitModel));
        GetGameTimer().SetGameTime(0.0f);
        // Tests count frames against this step: five frames make up a 0.5 s animation. A test that
        // changes it does so after this point and needs no reset, since SetUp sets it again.
        GetGameTimer().SetDelta(0.1f);
        g_headSpeechProbability.SetFloat(0.5f);
        // A fixed seed makes the portrait's random choices the same from run to run.
        SRand(7);
    }
    void TearDown() override {
        // Entities go first, while the definitions they were made from still exist. The global
        // definitions pointer is cleared before m_defs is emptied, and the script server stops
        // last of these because the entries hold script tables.
        ai::DestroyEntityContainer();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        // The speech probability is a global variable, so a test that set it to 0 would otherwise
        // pass that on to whatever runs next.
        g_headSpeechProbability.SetFloat(0.5f);
        m_log.reset();
    }

    template <class T = ai::BaseEntity> T* Spawn(const char* def, const char* name) {
        // The container takes the entity name first and the definition second, the reverse of this
        // helper's own order. The cast below is unchecked: T has to match the class that kDefs
        // gives for def.
        ai::BaseEntity* entity = m_container->SpawnEntityByDefName(name, def);
        EXPECT_NE(entity, nullptr) << def;
        return static_cast<T*>(entity);
    }
    // Made without spawning, given the model, then spawned: the driver
    // spawns only with a model, and the tests' models live in memory.
    template <class T> T* SpawnWithModel(const char* def, TestAnimatedModel& model) {
        // The name def must be present in kDefs, because entry is dereferenced below for its
        // table. It also serves as the entity's own name, so several entities made here can share
        // one name. The last argument, false, holds back the spawn until the model is set.
        const ai::EntityDef* entry = m_defs.Find(def);
        const ai::EntityId id = m_container->SpawnEntity(def, entry, def, ai::kNoEntity, false);
        auto* entity = static_cast<T*>(m_container->GetEntity(id));
        EXPECT_NE(entity, nullptr);
        if (entity == nullptr) return nullptr;
        entity->SetRenderModel(&model.Model());
        // Spawning with the entry's table is what brings definition values, such as odd_portrait's
        // probabilities, into the entity.
        entity->Spawn(entry->m_table);
        return entity;
    }
    ai::PathObject* Path(const char* name, const std::vector<Vec3>& points) {
        auto* path = Spawn<ai::PathObject>("path", name);
        for (const Vec3& p : points) EXPECT_TRUE(path->AddPoint(p));
        return path;
    }
    PathTrackedEntity* Glider(const char* pathName, float legTime, const Vec3& at) {
        // The path name and leg time are set after the spawn, and nothing reads them here. The
        // follower takes them up in PostLoad, which each test calls itself so that it can check
        // the result.
        auto* glider = Spawn<PathTrackedEntity>("glider", "glider");
        glider->m_pathName = pathName;
        glider->m_timeBetweenWaypoints = legTime;
        glider->SetPos(at);
        return glider;
    }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    std::unique_ptr<test::LogCapture> m_log;
    // The entities are given pointers to these models. As fixture members they outlive TearDown,
    // where the container and its entities are destroyed.
    TestAnimatedModel m_driverModel{"models/test/driver"};
    TestAnimatedModel m_portraitModel{"models/test/portrait"};
};

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance = 1e-4f) {
    // The axes are checked one by one, so a failure names the one that is off.
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// --- Path follower --------------------------------------------------------------

TEST_F(PathDriverPortraitTest, PostLoadRaisesTheLegTimeToATenthOfASecond) {
    Path("loop", {{0, 0, 0}, {10, 0, 0}});
    // The NaN row matters because NaN fails every ordered comparison: a plain "less than 0.1" test
    // would let it through and leave a leg time that never runs out. Zero and negative times are
    // raised the same way, while 2.5 is kept.
    const struct {
        float given, expected;
    } cases[] = {{0.0f, 0.1f}, {-3.0f, 0.1f}, {std::numeric_limits<float>::quiet_NaN(), 0.1f}, {2.5f, 2.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        PathTrackedEntity* glider = Glider("loop", c.given, {0, 0, 0});
        ASSERT_TRUE(glider->PostLoad());
        EXPECT_FLOAT_EQ(glider->m_timeBetweenWaypoints, c.expected);
        // The first leg starts with its whole time, taken after the raise: a given 0 leaves 0.1 s
        // on the clock, not 0.
        EXPECT_FLOAT_EQ(glider->GetTimeLeft(), c.expected);
        EXPECT_TRUE(glider->IsUpdating());
        glider->Remove();
    }
}

TEST_F(PathDriverPortraitTest, AFollowerWithoutItsPathLogsAndStops) {
    Path("loop", {{0, 0, 0}, {10, 0, 0}});
    PathTrackedEntity* lost = Glider("nowhere", 1.0f, {0, 0, 0});
    EXPECT_FALSE(lost->PostLoad());
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Can not find path 'nowhere' for PathTrackedEntity 'glider'"));

    PathTrackedEntity* glider = Glider("", 1.0f, {0, 0, 0});
    ASSERT_TRUE(glider->PostLoad());
    EXPECT_FALSE(glider->IsUpdating());
    // The rows run in order on one glider, so each starts from the state the row before left. The
    // third shows that a stopped follower can be started again. The last names an existing entity
    // that is not a path, which must stop the running follower and log one error.
    const struct {
        const char* name;
        bool updating;
        bool error;
    } cases[] = {{"loop", true, false}, {"", false, false}, {"loop", true, false}, {"glider", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        glider->SetPath(c.name);
        EXPECT_EQ(glider->IsUpdating(), c.updating);
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.error ? 1 : 0);
        if (c.updating) {
            // Setting a path restarts it from the first point.
            EXPECT_EQ(glider->GetNextPoint(), 0);
        }
    }
}

TEST_F(PathDriverPortraitTest, AFollowerGlidesEachLegInItsTimeAndWrapsToTheFirstPoint) {
    Path("loop", {{0, 0, 0}, {10, 0, 0}});
    PathTrackedEntity* glider = Glider("loop", 1.0f, {0, 0, -4});
    ASSERT_TRUE(glider->PostLoad());
    // A quarter second is exact in binary, so four frames use up the 1 s leg without rounding
    // error and the turn falls on a known frame.
    GetGameTimer().SetDelta(0.25f);
    // Towards point 0 a quarter of the leg at a time; the frame after the
    // leg's time is used up lands on the point and turns to the next.
    const struct {
        Vec3 position;
        int32_t next;
    } frames[] = {
        {{0, 0, -3}, 0},   {{0, 0, -2}, 0}, {{0, 0, -1}, 0},   {{0, 0, 0}, 0},  {{0, 0, 0}, 1},
        {{2.5f, 0, 0}, 1}, {{5, 0, 0}, 1},  {{7.5f, 0, 0}, 1}, {{10, 0, 0}, 1}, {{10, 0, 0}, 0},
    };
    // Each leg takes five updates, four that move and one that turns. The start at z = -4 gives
    // steps of 1 towards point 0, the 10 units to point 1 give steps of 2.5, and the tenth update
    // wraps the index from 1 back to 0.
    for (size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        glider->Update();
        ExpectNear(glider->GetWorldPosition(), frames[i].position);
        EXPECT_EQ(glider->GetNextPoint(), frames[i].next);
    }
}

TEST_F(PathDriverPortraitTest, AFollowerStandsOnAPathOfOnePointAndStopsWhenThePathGoes) {
    ai::PathObject* path = Path("dot", {{5, 0, 5}});
    PathTrackedEntity* glider = Glider("dot", 0.5f, {1, 2, 3});
    ASSERT_TRUE(glider->PostLoad());
    // Twenty frames of 0.1 s are 2 s, four times the leg time, so the follower has had several
    // chances to glide to the point at (5, 0, 5). It must stay where it was placed and go on
    // updating.
    for (int i = 0; i < 20; ++i) glider->Update();
    ExpectNear(glider->GetWorldPosition(), {1, 2, 3});
    EXPECT_TRUE(glider->IsUpdating());
    path->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    // The follower has to notice in its own update that the path no longer exists, and take itself
    // off updating without a call to SetPath.
    glider->Update();
    EXPECT_FALSE(glider->IsUpdating());
}

// --- Vehicle driver ---------------------------------------------------------------

TEST_F(PathDriverPortraitTest, ADriverWithoutAModelLogsAndRemovesItself) {
    auto* driver = Spawn<VehicleDriver>("driver", "nobody");
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "driver: Driver has not model"));
    // The entity pointer is still usable here because removal marks the entity and the deletion
    // has not been flushed.
    EXPECT_TRUE(driver->IsRemoved());
    EXPECT_FALSE(driver->IsUpdating());
}

TEST_F(PathDriverPortraitTest, ADriverSpawnsIdleWithItsHeadBone) {
    auto* driver = SpawnWithModel<VehicleDriver>("driver", m_driverModel);
    EXPECT_FALSE(driver->IsRemoved());
    EXPECT_EQ(driver->GetState(), VehicleDriver::kStateIdle);
    EXPECT_EQ(driver->m_currentActivity, ai::kActivityIdle);
    EXPECT_EQ(driver->GetHeadBone(), 2);
}

TEST_F(PathDriverPortraitTest, TheVehicleDefinitionNamesTheDriversActivities) {
    // In odd_truck the look-back name matches no activity and the gear shift has no key at all.
    // Both must end as the plain idle, so the driver has something to play.
    const struct {
        const char* truck;
        int32_t idle, lookBack, gearShift;
    } cases[] = {
        {"truck", Act("WORKER_IDLE"), Act("WORKER_LOOK_BACK"), Act("WORKER_GEARSHIFT")},
        {"odd_truck", ai::kActivityIdle, ai::kActivityIdle, ai::kActivityIdle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.truck);
        // The truck is made but not spawned, so the activities the driver receives have to come
        // from the truck's definition.
        const ai::EntityId id =
            m_container->SpawnEntity(c.truck, m_defs.Find(c.truck), c.truck, ai::kNoEntity, false);
        auto* truck = static_cast<ai::Vehicle*>(m_container->GetEntity(id));
        ASSERT_NE(truck, nullptr);
        auto* driver = SpawnWithModel<VehicleDriver>("driver", m_driverModel);
        VehicleDriver::SetActivitiesFromDef(truck, driver);
        EXPECT_EQ(driver->m_activityIdle, c.idle);
        EXPECT_EQ(driver->m_activityLookBack, c.lookBack);
        EXPECT_EQ(driver->m_activityGearShift, c.gearShift);
    }
}

TEST_F(PathDriverPortraitTest, TheDriverShiftsOnAGearChangeAndLooksBackWhileReversing) {
    // The reading holds speed, drive input, gear, steer ratio and steer angle. A driver starts in
    // gear 0, so gear 2 and gear -1 both count as a change. Looking back needs both a fast enough
    // backward speed and a reverse input: -20 with input -1 does it, while -20 with no input or -5
    // with input -1 stays idle. The last row meets the look-back conditions too, and the shift
    // wins.
    const struct {
        const char* what;
        DriverVehicleReading vehicle;
        int32_t state;
        const char* activity;
    } cases[] = {
        {"same gear", {30.0f, 1.0f, 0, 0.0f, 0.0f}, VehicleDriver::kStateIdle, "WORKER_IDLE"},
        {"gear up", {30.0f, 1.0f, 2, 0.0f, 0.0f}, VehicleDriver::kStateShifting, "WORKER_GEARSHIFT"},
        {"reversing", {-20.0f, -1.0f, 0, 0.0f, 0.0f}, VehicleDriver::kStateLookingBack, "WORKER_LOOK_BACK"},
        {"rolling back, no input", {-20.0f, 0.0f, 0, 0.0f, 0.0f}, VehicleDriver::kStateIdle, "WORKER_IDLE"},
        {"slow reverse", {-5.0f, -1.0f, 0, 0.0f, 0.0f}, VehicleDriver::kStateIdle, "WORKER_IDLE"},
        {"reverse gear", {-20.0f, -1.0f, -1, 0.0f, 0.0f}, VehicleDriver::kStateShifting, "WORKER_GEARSHIFT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new driver for each row keeps the last gear and state of one case out of the next.
        auto* driver = SpawnWithModel<VehicleDriver>("driver", m_driverModel);
        driver->m_activityIdle = Act("WORKER_IDLE");
        driver->m_activityLookBack = Act("WORKER_LOOK_BACK");
        driver->m_activityGearShift = Act("WORKER_GEARSHIFT");
        driver->DriveFrame(c.vehicle, 5.0f);
        EXPECT_EQ(driver->GetState(), c.state);
        EXPECT_EQ(driver->m_currentActivity, Act(c.activity));
    }
}

TEST_F(PathDriverPortraitTest, AGearShiftPlaysToItsEndBeforeTheDriverIdlesAgain) {
    auto* driver = SpawnWithModel<VehicleDriver>("driver", m_driverModel);
    driver->m_activityGearShift = Act("WORKER_GEARSHIFT");
    // The gear stays at 1 in all the frames below. Only the first frame differs from the driver's
    // starting gear 0, so a shift that began again on the later frames would show up as a driver
    // who never gets back to idle.
    DriverVehicleReading vehicle{30.0f, 1.0f, 1, 0.0f, 0.0f};
    driver->DriveFrame(vehicle, 5.0f);
    ASSERT_EQ(driver->m_currentActivity, Act("WORKER_GEARSHIFT"));
    for (int i = 0; i < 3; ++i) driver->DriveFrame(vehicle, 5.0f); // 0.3 s of 0.5
    EXPECT_EQ(driver->m_currentActivity, Act("WORKER_GEARSHIFT"));
    // These bring the time since the shift began to 0.8 s, past its 0.5 s, so the driver has to be
    // idle again.
    for (int i = 0; i < 5; ++i) driver->DriveFrame(vehicle, 5.0f);
    EXPECT_EQ(driver->m_currentActivity, ai::kActivityIdle);
    EXPECT_EQ(driver->GetState(), VehicleDriver::kStateIdle);
}

TEST_F(PathDriverPortraitTest, SteeringTurnsTheHeadAndLeansWithinTheirRates) {
    // 0.1 s frames: the head turns at most 36 degrees, the lean 9.
    const float kRollSine = 0.5f; // a cab rolled by 30 degrees
    // The head's target is the steer angle scaled by one minus the size of the steer ratio: 30
    // degrees at ratio 0.5 gives 15, and full lock gives 0. It is held to 60 degrees either way,
    // and an angle of 95 turns the head back to the front. The lean is scaled the same way, so 30
    // degrees at half steer becomes 15.
    const struct {
        const char* what;
        float steerRatio, steerAngle;
        bool rolled;
        int frames;
        float steer, headYaw, roll;
    } cases[] = {
        {"half steer", 0.5f, 30.0f, false, 1, 0.5f, 15.0f, 0.0f},
        {"head rate", 0.0f, 80.0f, false, 1, 0.0f, 36.0f, 0.0f},
        {"head limit", 0.0f, 80.0f, false, 3, 0.0f, 60.0f, 0.0f},
        {"head limit left", 0.0f, -80.0f, false, 3, 0.0f, -60.0f, 0.0f},
        {"past the cutoff", 0.0f, 95.0f, false, 2, 0.0f, 0.0f, 0.0f},
        {"full lock looks ahead", -1.0f, -40.0f, true, 2, -1.0f, 0.0f, 0.0f},
        {"lean rate", 0.0f, 0.0f, true, 1, 0.0f, 0.0f, 9.0f},
        {"lean target", 0.0f, 0.0f, true, 5, 0.0f, 0.0f, 30.0f},
        {"lean on half steer", 0.5f, 0.0f, true, 5, 0.5f, 0.0f, 15.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* driver = SpawnWithModel<VehicleDriver>("driver", m_driverModel);
        if (c.rolled) driver->SetTransform(Matrix4::FromAxisAngle(Vec3{0, 0, 1}, 0.5235988f));
        // This element is the sine of the roll. Reading its sign from the matrix lets the lean
        // check below hold whichever way the matrix convention turns a positive angle.
        const float r = driver->GetWorldTransform().GetRow(0).y;
        ASSERT_NEAR(std::fabs(r), c.rolled ? kRollSine : 0.0f, 1e-5f);
        // At 36 degrees a frame, an 80 degree steer angle shows 36 after one frame and the limit
        // of 60 after two. The lean gains 9 a frame and needs four frames to reach 30, so five
        // frames leave it at rest on its target.
        for (int i = 0; i < c.frames; ++i)
            driver->DriveFrame({0.0f, 0.0f, 0, c.steerRatio, c.steerAngle}, 5.0f);
        EXPECT_FLOAT_EQ(driver->GetPoseParameter(VehicleDriver::kPoseVehicleSteer), c.steer);
        EXPECT_NEAR(driver->GetPoseParameter(VehicleDriver::kPoseHeadYaw), c.headYaw, 1e-3f);
        // The lean leans against the roll.
        EXPECT_NEAR(driver->GetPoseParameter(VehicleDriver::kPoseMoveRoll), r > 0.0f ? -c.roll : c.roll,
                    1e-3f);
    }
}

TEST_F(PathDriverPortraitTest, TheSeatSpringIsClampedAndBouncesBack) {
    // One 0.1 s step of x'' = -100 x - 5 x'; a seat thrown past +-0.5 stops
    // there with its speed turned round.
    const struct {
        // The expected values are those of one fourth-order Runge-Kutta step; a simpler integrator
        // would miss them. From x = 0.2, v = 1 the four slopes of x are 1, -0.25, -0.1875 and
        // -0.78125, whose weighted sum -0.65625 times 0.1/6 gives 0.1890625. From x = 1 at rest
        // the step ends at 0.6146 with v = -6.6146, so x is cut to 0.5 and v changes sign.
        const char* what;
        float x, v;
        float expectedX, expectedV;
    } cases[] = {
        {"at rest", 0.0f, 0.0f, 0.0f, 0.0f},
        {"swinging inside", 0.2f, 1.0f, 0.1890625f, -1.0390625f},
        {"thrown past the top", 0.45f, 10.0f, 0.5f, 0.1380208f},
        {"thrown past the bottom", -0.45f, -10.0f, -0.5f, -0.1380208f},
        {"let go from a unit up", 1.0f, 0.0f, 0.5f, 6.6145833f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float x = c.x, v = c.v;
        VehicleDriver::StepBounce(x, v, 0.1f);
        EXPECT_NEAR(x, c.expectedX, 1e-5f);
        EXPECT_NEAR(v, c.expectedV, 1e-4f);
    }
    // A cab that drops by a unit throws the seat to its limit: Height 1.
    auto* driver = SpawnWithModel<VehicleDriver>("driver", m_driverModel);
    driver->DriveFrame({}, 5.0f);
    // Height is the seat's offset plus 0.5, which maps the range -0.5 to 0.5 onto 0 to 1. A seat
    // at rest therefore reads 0.5.
    EXPECT_FLOAT_EQ(driver->GetPoseParameter(VehicleDriver::kPoseHeight), 0.5f);
    // The seat stays behind while the cab falls from y = 0 to -1, which leaves it one unit up with
    // no speed. That is the table's last row, so the same bounce speed of 6.6145833 is expected
    // below.
    driver->SetPos({0, -1, 0});
    driver->DriveFrame({}, 5.0f);
    EXPECT_FLOAT_EQ(driver->GetPoseParameter(VehicleDriver::kPoseHeight), 1.0f);
    EXPECT_NEAR(driver->GetBounceVelocity(), 6.6145833f, 1e-4f);
    // No frame time, no spring step.
    GetGameTimer().SetDelta(0.0f);
    // The cab drops two more units while the frame time is zero, and the seat has to keep its last
    // height.
    driver->SetPos({0, -3, 0});
    driver->DriveFrame({}, 5.0f);
    EXPECT_FLOAT_EQ(driver->GetPoseParameter(VehicleDriver::kPoseHeight), 1.0f);
}

TEST_F(PathDriverPortraitTest, ADriverSeenFromAfarHasNoRunningActivity) {
    // The limit is inclusive: at exactly 50 the driver still animates, at 50.5 it has neither a
    // sequence nor an activity.
    const struct {
        float distance;
        bool running;
    } cases[] = {{10.0f, true}, {50.0f, true}, {50.5f, false}, {400.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        auto* driver = SpawnWithModel<VehicleDriver>("driver", m_driverModel);
        driver->DriveFrame({}, c.distance);
        EXPECT_EQ(driver->GetCurrentSequence() != nullptr, c.running);
        EXPECT_EQ(driver->m_currentActivity != ai::kActivityNoneId, c.running);
        // Coming near again starts the idle.
        driver->DriveFrame({}, 5.0f);
        // Having no activity must not be a dead end: one near frame is enough to start the idle
        // again.
        EXPECT_EQ(driver->m_currentActivity, ai::kActivityIdle);
    }
}

// --- HUD portrait -------------------------------------------------------------------

TEST_F(PathDriverPortraitTest, PortraitProbabilitiesAreClampedAndNonNumbersReadZero) {
    auto* odd = Spawn<HudPortrait>("odd_portrait", "odd");
    auto* plain = Spawn<HudPortrait>("portrait", "plain");
    // For odd, 7 is cut to 1 and -0.5 to 0, while the string, the NaN and the table read 0 and not
    // the default. The plain column shows the defaults, apart from the bonus, which kDefs sets to
    // 1. Neither definition names kill traffic, so both read its default of 0.5.
    const struct {
        int32_t which;
        float odd, plain;
    } cases[] = {
        {HudPortrait::kProbDamageTaken, 1.0f, 0.2f}, {HudPortrait::kProbCritTaken, 0.0f, 1.0f},
        {HudPortrait::kProbCritDone, 0.0f, 1.0f},    {HudPortrait::kProbKillEnemy, 0.0f, 1.0f},
        {HudPortrait::kProbKillHuman, 0.25f, 0.5f},  {HudPortrait::kProbKillTraffic, 0.5f, 0.5f},
        {HudPortrait::kProbBonus, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        EXPECT_FLOAT_EQ(odd->GetProbability(c.which), c.odd);
        EXPECT_FLOAT_EQ(plain->GetProbability(c.which), c.plain);
    }
}

TEST_F(PathDriverPortraitTest, ACrashWithABonusPendingPlaysTheCrashAndDropsTheBonus) {
    // With no speech the crash must pick its plain activity, which makes the check below
    // independent of the random numbers.
    g_headSpeechProbability.SetFloat(0.0f);
    auto* portrait = SpawnWithModel<HudPortrait>("portrait", m_portraitModel);
    portrait->AddReaction(HudPortrait::kCrash | HudPortrait::kBonus);
    portrait->Update();
    EXPECT_EQ(portrait->m_currentActivity, Act("CRASH"));
    EXPECT_EQ(portrait->GetPending(), 0u);
    // The crash ends (0.5 s); nothing is pending, so the face idles.
    for (int i = 0; i < 7; ++i) portrait->Update();
    EXPECT_EQ(portrait->m_currentActivity, ai::kActivityIdle);
}

TEST_F(PathDriverPortraitTest, WithoutSpeechAPairedReactionAlwaysPlaysItsPlainActivity) {
    g_headSpeechProbability.SetFloat(0.0f);
    // The outcome has to be certain in each round, so a reaction that can fail its own probability
    // does not fit this table. Damage taken, with a default of 0.2, would often leave the face
    // idle.
    const struct {
        uint32_t flag;
        const char* plain;
    } cases[] = {
        {HudPortrait::kCrash, "CRASH"},          {HudPortrait::kEvil, "EVIL"},
        {HudPortrait::kPeace, "PEACE"},          {HudPortrait::kCritTaken, "PAIN1"},
        {HudPortrait::kBonus, "BONUS"},          {HudPortrait::kCritDone, "CRIT_DONE"},
        {HudPortrait::kKillEnemy, "KILL_ENEMY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        auto* portrait = SpawnWithModel<HudPortrait>("portrait", m_portraitModel);
        // One round could pick the plain activity by luck. At the usual speech chance of one half,
        // 25 plain picks in a row would come up about once in 33 million.
        for (int round = 0; round < 25; ++round) {
            // Going back to idle ends the reaction of the round before, so the new flag is not
            // held up by one that is still playing.
            portrait->SetActivity(ai::kActivityIdle, true, true, false);
            portrait->AddReaction(c.flag);
            portrait->Update();
            ASSERT_EQ(portrait->m_currentActivity, Act(c.plain)) << round;
        }
    }
}

// The script method interface with an object and an int argument.
class ReactionCall final : public IScriptMethodCall {
public:
    // Script argument 0 is the object and argument 1 the flags. The pointer is borrowed from the
    // entity container.
    kyvUnk* object = nullptr;
    int32_t flags = 0;
    double GetDouble(int32_t) override { return 0.0; }
    int32_t GetInt(int32_t i) override { return i == 1 ? flags : 0; }
    float GetFloat(int32_t) override { return 0.0f; }
    bool GetBool(int32_t) override { return false; }
    const char* GetString(int32_t) override { return ""; }
    // An object of another class reads as null, as the requested class info demands. This is how
    // the test below hands AddReaction an entity that is not a portrait.
    kyvUnk* GetObject(int32_t i, const ClassInfo& info) override {
        return i == 0 && IsKindOf(object, info) ? object : nullptr;
    }
    float* GetVec3(int32_t) override { return nullptr; }
    float* GetVec2(int32_t) override { return nullptr; }
    float* GetQuat(int32_t) override { return nullptr; }
    void PushInt(int32_t) override {}
    void PushUInt(uint32_t) override {}
    void PushFloat(float) override {}
    void PushBool(bool) override {}
    void PushString(const char*) override {}
    void PushObject(kyvUnk*) override {}
    void PushVec3(const Vec3&) override {}
    void PushVec2(const Vec2&) override {}
    void PushQuat(const Quat&) override {}
};

TEST_F(PathDriverPortraitTest, TheHudScriptRaisesReactionsThroughAddReaction) {
    ScriptMethodFn addReaction = nullptr;
    // The export table ends at an entry without a name. Finding the function by its exported name
    // checks that scripts can reach it, which a direct call to the member would not.
    for (const ScriptExportEntry* e = HudPortrait::ClassRecord().m_exports;
         e != nullptr && e->name != nullptr; ++e)
        if (std::string(e->name) == "AddReaction") addReaction = e->function;
    ASSERT_NE(addReaction, nullptr);
    auto* portrait = SpawnWithModel<HudPortrait>("portrait", m_portraitModel);
    auto* glider = Spawn<PathTrackedEntity>("glider", "not_a_portrait");
    ReactionCall call;
    call.object = glider;
    call.flags = HudPortrait::kCrash;
    addReaction(call); // not a portrait: nothing happens
    call.object = portrait;
    addReaction(call);
    call.flags = HudPortrait::kBonus;
    addReaction(call);
    // The two calls add up: the second flag joins the first and does not replace it. No update has
    // run, so nothing has been taken from the pending set yet.
    EXPECT_EQ(portrait->GetPending(), uint32_t(HudPortrait::kCrash | HudPortrait::kBonus));
}

TEST_F(PathDriverPortraitTest, TurnsOutrankTheOthersAndStayPending) {
    auto* portrait = SpawnWithModel<HudPortrait>("portrait", m_portraitModel);
    portrait->AddReaction(HudPortrait::kTurnRight | HudPortrait::kCrash);
    portrait->Update();
    EXPECT_EQ(portrait->m_currentActivity, Act("ROT_RIGHT"));
    // The crash that lost to the turn is dropped, while the turn's own flag stays set after it has
    // started to play.
    EXPECT_EQ(portrait->GetPending(), uint32_t(HudPortrait::kTurnRight));
}

TEST_F(PathDriverPortraitTest, AReactionOfProbabilityZeroNeverPlays) {
    auto* portrait = SpawnWithModel<HudPortrait>("odd_portrait", m_portraitModel);
    for (int round = 0; round < 25; ++round) {
        // In odd_portrait these three probabilities all read 0, from a negative number, a table
        // and a string.
        portrait->AddReaction(HudPortrait::kCritTaken | HudPortrait::kBonus | HudPortrait::kCritDone);
        portrait->Update();
        ASSERT_EQ(portrait->m_currentActivity, ai::kActivityIdle) << round;
        // A reaction that fails its roll is used up as well; left pending, it would be tried again
        // on later frames.
        ASSERT_EQ(portrait->GetPending(), 0u);
    }
}

TEST_F(PathDriverPortraitTest, ADisabledPortraitOnlyIdles) {
    auto* portrait = SpawnWithModel<HudPortrait>("portrait", m_portraitModel);
    portrait->m_enabled = false;
    // A crash is already playing when the update comes, so the portrait has to break it off for
    // the idle and not just refuse new reactions.
    portrait->SetActivity(Act("CRASH"), false, true, false);
    portrait->AddReaction(HudPortrait::kBonus);
    portrait->Update();
    EXPECT_EQ(portrait->m_currentActivity, ai::kActivityIdle);
    // The disabled portrait leaves the pending set untouched, so the bonus is neither played nor
    // dropped.
    EXPECT_EQ(portrait->GetPending(), uint32_t(HudPortrait::kBonus));
}

TEST_F(PathDriverPortraitTest, APortraitSoundPlaysAtMostEveryFiveSeconds) {
    auto* portrait = SpawnWithModel<HudPortrait>("portrait", m_portraitModel);
    SequenceFrameCommand sound;
    sound.command = ai::kFrameSound;
    sound.params = "portrait_grunt";
    // The rows share one portrait and their times run on. The wait counts from the last sound that
    // played, not from a refused one: 5.0 plays although 4.99 was refused just before. A gap of
    // exactly five seconds is enough, 9.0 comes 4 s after the sound at 5.0 and is refused, and
    // 10.5 comes 5.5 s after it and plays.
    const struct {
        float time;
        bool played;
    } cases[] = {{0.0f, true}, {3.0f, false}, {4.99f, false}, {5.0f, true}, {9.0f, false}, {10.5f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        // The last sound time serves as the sign of a played sound: it moves to the current time
        // when one plays and keeps its old value when one is refused.
        const float before = portrait->GetLastSoundTime();
        GetGameTimer().SetGameTime(c.time);
        portrait->HandleFrameCommand(sound, 0.0f);
        EXPECT_FLOAT_EQ(portrait->GetLastSoundTime(), c.played ? c.time : before);
    }
}

TEST_F(PathDriverPortraitTest, AnInfoTextCommandCallsTheUiScript) {
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "shown = 'none'; UI = { ShowInfoTextById = function(id) shown = id end }", "ui"));
    auto* portrait = SpawnWithModel<HudPortrait>("portrait", m_portraitModel);
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {{"", "none"}, {"info_first_blood", "info_first_blood"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SequenceFrameCommand info;
        info.command = 40;
        info.params = c.text;
        portrait->HandleFrameCommand(info, 0.0f);
        const char* shown = nullptr;
        ASSERT_TRUE(GetScriptServer().GetGlobals().GetString("shown", shown));
        EXPECT_STREQ(shown, c.shown);
    }
}

} // namespace
} // namespace kyv::game::pathdrivertest
