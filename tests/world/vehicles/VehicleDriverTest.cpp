// The computer driver on the physics truck: its steps on hand-made meshes
// (curves and speed limits, drive modes, the stuck detector, boost, aim
// points, named paths), and whole drives on flat ground with a mesh grown
// over it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Rand.h"
#include "physics/PhysicsGroups.h"
#include "tests/world/ai/NavTestSupport.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/entity/PathObject.h"
#include "world/vehicles/VehicleDriver.h"

namespace kyv::ai::drivetest {
namespace {

// A power of two, so adding it up in a float is exact: 32 frames make precisely one second, and
// counting frames gives the same time as summing them.
constexpr float kDriverFrame = 1.0f / 32.0f; // two physics sub-steps

TEST(DriverCurveTest, RadiusOfTheHorizontalCurveAtTwoThirds) {
    // A quarter circle of radius 10 in the cubic's usual approximation.
    const float c = 10.0f * 0.5522847f;
    // The inner control points stand 5 above and 5 below the ends. Only if the height is left out
    // does the curve stay the flat quarter circle, with c about 5.52, and give a radius of 10. The
    // tolerance allows for the cubic not being a true circle.
    EXPECT_NEAR(CubicCurveRadius({10, 0, 0}, {10, 5, c}, {c, -5, 10}, {0, 0, 10}), 10.0f, 0.05f);
    // No bend, or no direction at all: no radius to keep to.
    EXPECT_EQ(CubicCurveRadius({0, 0, 0}, {0, 0, -1}, {0, 0, -2}, {0, 0, -3}), FLT_MAX);
    // Four equal points have no tangent, so a plain division by its length would give NaN. The
    // exact comparison with FLT_MAX makes sure that "no limit" comes back as that one value.
    const Vec3 p{4, 1, 4};
    EXPECT_EQ(CubicCurveRadius(p, p, p, p), FLT_MAX);
}

TEST(DriverPathTest, PushFrontPutsAStraightFarEndBeforeTheGoalUnlessFull) {
    // Paths are stored backwards: point 0 is the far end and the last point is the next one to
    // drive to. PushFront therefore adds a new goal behind everything already planned, and the
    // older points move up by one with their ids and flags intact.
    NavPath path;
    path.PushBack({1, 0, 0}, 7, 5.0f, kNavPointFarEnd);
    path.PushBack({2, 0, 0}, 8, 2.0f, 0);
    path.PushFront({9, 0, 9});
    ASSERT_EQ(path.m_count, 3);
    EXPECT_EQ(path.m_points[0].position, (Vec3{9, 0, 9}));
    EXPECT_EQ(path.m_points[0].id, -1);
    EXPECT_EQ(path.m_points[0].length, 0.0f);
    EXPECT_EQ(path.m_points[0].flags, kNavPointStraight);
    EXPECT_EQ(path.m_points[1].id, 7);
    EXPECT_EQ(path.m_points[1].flags, kNavPointFarEnd);
    EXPECT_EQ(path.m_points[2].id, 8);

    NavPath full;
    // Each id equals its index, so finding id 0 still in front after the extra PushFront shows
    // that a full path refuses the point instead of shifting and dropping one.
    for (int32_t i = 0; i < kNavPathPoints; ++i) full.PushBack({float(i), 0, 0}, i, 0.0f, 0);
    full.PushFront({-1, 0, 0});
    EXPECT_EQ(full.m_count, kNavPathPoints);
    EXPECT_EQ(full.m_points[0].id, 0);
}

// The truck at the origin facing -z (its right is -x) over a flat mesh of
// 9 x 9 cells centred there, frozen (no physics steps) unless a test drives.
class DriverTest : public DrivingTruckFixture {
protected:
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        // Cell 16 spans -4..4: the origin is a cell centre.
        m_grid = std::make_unique<navtest::SceneGrid>(-132.0f, -132.0f, 264.0f, 264.0f);
        // The mesh is a global object, so one left by an earlier test has to go. Each test here
        // starts without a mesh and calls FlatMesh when it needs one; the tests for a missing mesh
        // and for named paths rely on this.
        GetNavMesh().Destroy();
        GetGameTimer().SetDelta(kDriverFrame);
        m_truck = MakeBoxedTruck(test::CarStart(0.0f, 0.7f, 0.0f));
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use m_truck
        // without checking it again.
        ASSERT_NE(m_truck, nullptr);
        m_log->Clear();
    }
    void TearDown() override {
        GetNavMesh().Destroy();
        // The timer, the mesh and the debug variable are globals. They are put back here and not
        // in the tests, so a test that stops at a failed assertion leaves nothing switched on for
        // the next one.
        GetGameTimer().SetDelta(0.0f);
        m_grid.reset();
        g_vehAiDebug.SetInt(0);
        DrivingTruckFixture::TearDown();
    }

    // The drive test truck with its chassis box as its local box (the rig's
    // model has none): a bounding radius of about 2.2.
    Vehicle* MakeBoxedTruck(const Matrix4& at) {
        Vehicle* truck = MakeTruck(at);
        // The half extents are 0.9, 0.6 and 2.0, so half the diagonal is sqrt(0.81 + 0.36 + 4),
        // about 2.27. The arrival and replanning tests choose their distances around this radius,
        // so changing the box means checking them too.
        if (truck != nullptr) truck->SetLocalBounds(Vec3{-0.9f, -0.4f, -2.0f}, Vec3{0.9f, 0.8f, 2.0f});
        return truck;
    }
    // Cells are 8 wide and the grid starts at -132, so cells 12 to 20 cover -36 to 36 on both
    // axes. Points about 20 away from the truck still lie on the mesh.
    void FlatMesh() { navtest::FlatGrid(GetNavMesh(), 12, 12, 9, 9, 0.0f); }
    // A point `distance` away at `degrees` off the truck's heading (positive:
    // to its right), at its height.
    Vec3 Around(float degrees, float distance) {
        // Worked out in double, so that the leftover of sin(180 degrees) is tiny enough to be cut
        // to zero below. Otherwise its sign would put a point dead behind slightly to one side.
        const double a = double(degrees) * 3.14159265358979 / 180.0;
        // Exact zeros dead ahead and dead behind.
        const auto exact = [](double v) { return std::fabs(v) < 1e-9 ? 0.0f : float(v); };
        // 0 degrees at distance 10 gives the offset (0, 0, -10), and 90 degrees gives (-10, 0, 0).
        // The world axes are used directly, so the result only fits a truck that still has its
        // starting heading.
        return m_truck->GetWorldPosition() + Vec3{-exact(std::sin(a)), 0.0f, -exact(std::cos(a))} * distance;
    }
    // A path set by hand, point 0 first; the goal is point 0.
    void SetPath(std::initializer_list<NavPathPoint> points) {
        // The list must not be empty, because the goal is read from point 0 below.
        m_truck->m_ai.path.Clear();
        for (const NavPathPoint& p : points) m_truck->m_ai.path.PushBack(p.position, p.id, p.length, p.flags);
        m_truck->m_ai.goal = m_truck->m_ai.path.m_points[0].position;
        m_truck->m_ai.hasPath = true;
        m_truck->m_aiEnabled = true;
        // The next path check is put 100 seconds ahead. The clock stands still in these tests, so
        // the hand-made path is not replanned under them.
        m_truck->m_ai.nextPathCheck = GetGameTimer().GetGameTime() + 100.0f;
    }
    // Rolling forward in normal driving at `speed`.
    void Rolling(float speed) {
        m_truck->m_ai.forwardSpeed = speed;
        // A positive spin sum means the wheels roll forward. It has to agree with the positive
        // speed, since the driver looks at both when it picks its mode.
        m_truck->m_wheelSpinSum = 10.0f;
        m_truck->m_ai.driveMode = 3;
    }
    BaseEntity* SpawnPlain(const char* name, const Vec3& at, const char* className = nullptr) {
        // The fixture keeps the definition in m_handDefs, so it lives on after this helper returns
        // and the entity can go on using it.
        m_handDefs.push_back(entitytest::MakeDef(name, BaseEntity::s_classInfo));
        BaseEntity* entity = Spawn(*m_handDefs.back(), name);
        if (entity == nullptr) return nullptr;
        // Only the reported class changes. The object stays a plain BaseEntity, which is enough
        // for code that asks for the class by name and spares the test a real bonus.
        if (className != nullptr) entity->SetClass(FindGameClass(className));
        entity->SetPos(at);
        return entity;
    }
    PathObject* SpawnPath(const char* name, std::initializer_list<Vec3> points) {
        m_handDefs.push_back(entitytest::MakeDef(name, PathObject::s_classInfo));
        // Answers null both when the spawn fails and when the entity is no PathObject. The points
        // are added in list order, and that order is what the positions and starting indices count
        // along.
        auto* path = KyvCast<PathObject>(Spawn(*m_handDefs.back(), name));
        if (path == nullptr) return nullptr;
        for (const Vec3& p : points) path->AddPoint(p);
        return path;
    }

    std::unique_ptr<navtest::SceneGrid> m_grid;
    Vehicle* m_truck = nullptr;
};

TEST_F(DriverTest, AOnePointPathSetsNoSpeedLimit) {
    FlatMesh();
    // With the goal as the only point there is no leg after it and so no bend to slow down for. 30
    // units a second is 108 km/h, fast enough that a wrongly applied curve limit would brake.
    const Vec3 goal = Around(0.0f, 20.0f);
    SetPath({{goal, -1, 0.0f, kNavPointFarEnd}});
    Rolling(30.0f);
    m_truck->AiFollowPath();
    EXPECT_EQ(m_truck->m_ai.driveMode, 3);
    EXPECT_GT(m_truck->m_throttle, 0.0f);
    EXPECT_TRUE(m_truck->m_ai.hasPath);
}

TEST_F(DriverTest, ASharpCurveStillAllowsFortyKmhAndBrakesAtMostFully) {
    FlatMesh();
    // A landing point close ahead to the right: the curve bends hard.
    const Vec3 landing = m_truck->GetWorldPosition() + Vec3{-4.0f, 0.0f, -2.0f};
    // 40 km/h is 11.111112 units a second. At 11 the truck is under the limit and may accelerate,
    // at 12 the throttle is minus the excess, about -0.889, and at 30 the excess of 18.9 is cut to
    // -1.
    const struct {
        float speed;
        float throttle; // NaN: any forward throttle
    } cases[] = {{11.0f, NAN}, {12.0f, -(12.0f - 11.111112f)}, {30.0f, -1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        // The path is laid anew for each speed because following it may use up points. The goal
        // lies 20 behind the landing point in +z, so the truck must go right and then turn back,
        // which gives the tight curve.
        SetPath({{landing + Vec3{0, 0, 20}, -1, 0.0f, kNavPointFarEnd}, {landing, -1, 0.0f, kNavPointLanding}});
        Rolling(c.speed);
        m_truck->AiFollowPath();
        // A reverse turn also gives a throttle of -1, so the mode is checked first. Only in normal
        // driving does a negative throttle mean braking for the curve.
        ASSERT_EQ(m_truck->m_ai.driveMode, 3);
        if (std::isnan(c.throttle))
            EXPECT_GT(m_truck->m_throttle, 0.0f);
        else
            EXPECT_NEAR(m_truck->m_throttle, c.throttle, 1e-4f);
    }
}

TEST_F(DriverTest, TheDebugViewWritesTheLimitAndTheRadius) {
    FlatMesh();
    g_vehAiDebug.SetInt(1);
    const Vec3 landing = m_truck->GetWorldPosition() + Vec3{-4.0f, 0.0f, -2.0f};
    SetPath({{landing + Vec3{0, 0, 20}, -1, 0.0f, kNavPointFarEnd}, {landing, -1, 0.0f, kNavPointLanding}});
    Rolling(5.0f);
    m_truck->AiFollowPath(); // no window: the texts go nowhere, nothing breaks
    EXPECT_TRUE(std::isfinite(m_truck->m_steering));
    EXPECT_TRUE(std::isfinite(m_truck->m_throttle));
}

TEST_F(DriverTest, DriveModesFollowTheAngleAndTheSpeed) {
    // Steering is the angle divided by this lock, cut to -1..1. For 10 degrees that is 0.17453 /
    // 0.5 = 0.349. The throttle in normal driving is 1.3 less the steering's size, so 0.951 there
    // and 0.3 at full lock, except that still wheels get full throttle.
    m_truck->GetPhysicsVehicle()->m_steerLock = 0.5f;
    const struct {
        const char* what;
        int32_t mode;
        float speed, spin, degrees;
        int32_t expectMode;
        float throttle, steering;
    } cases[] = {
        {"behind at low speed: reverse turn, full lock right", 0, 0.0f, 0.0f, 150.0f, 1, -1.0f, 1.0f},
        {"behind to the left: full lock left", 0, 0.0f, 0.0f, -150.0f, 1, -1.0f, -1.0f},
        {"dead behind is behind", 0, 0.0f, 0.0f, 180.0f, 1, -1.0f, 1.0f},
        {"still backing: the lock is mirrored", 1, -2.0f, -5.0f, 70.0f, 1, -1.0f, -1.0f},
        {"within 63 degrees: straight out", 1, -2.0f, -5.0f, 50.0f, 2, 1.0f, 0.0f},
        {"straight out while rolling back fast", 2, -3.0f, -5.0f, 30.0f, 2, 1.0f, 0.0f},
        {"straight out once rolling forward: normal", 2, 0.5f, 5.0f, 10.0f, 3, 1.3f - 0.34906584f, 0.34906584f},
        {"undecided, ahead: normal, wheels still", 0, 0.0f, 0.0f, 30.0f, 3, 1.0f, 1.0f},
        {"fast within 108 degrees stays normal", 3, 20.0f, 5.0f, 100.0f, 3, 0.3f, 1.0f},
        {"slow beyond 90 degrees: reverse turn", 3, 5.0f, 5.0f, 100.0f, 1, -1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // AiSteerToPoint reads the old mode and writes the new one. Each row therefore sets all of
        // its inputs, or it would start from the result of the row before.
        m_truck->m_ai.driveMode = c.mode;
        m_truck->m_ai.forwardSpeed = c.speed;
        // Keeps the stuck detector's own reversing out of the result, so a negative throttle in
        // the table comes from the drive mode alone.
        m_truck->m_ai.reversing = false;
        m_truck->m_wheelSpinSum = c.spin;
        m_truck->AiSteerToPoint(Around(c.degrees, 20.0f), 0.0f);
        EXPECT_EQ(m_truck->m_ai.driveMode, c.expectMode);
        EXPECT_NEAR(m_truck->m_throttle, c.throttle, 1e-3f);
        EXPECT_NEAR(m_truck->m_steering, c.steering, 1e-3f);
    }
}

TEST_F(DriverTest, AnglesAndSteeringRatios) {
    const struct {
        float degrees;
        float angle;
    } angles[] = {{0.0f, 0.0f}, {45.0f, 0.7853982f}, {-90.0f, -1.5707964f}, {135.0f, 2.3561945f}};
    // Angles are signed radians, positive to the truck's right, and are not folded at 90 degrees:
    // 135 degrees stays 2.356.
    for (const auto& c : angles) EXPECT_NEAR(m_truck->AiAngleTo(Around(c.degrees, 10.0f)), c.angle, 2e-3f) << c.degrees;
    // Too close to tell, or straight above: no angle.
    EXPECT_EQ(m_truck->AiAngleTo(Around(90.0f, 0.05f)), 0.0f);
    EXPECT_EQ(m_truck->AiAngleTo(m_truck->GetWorldPosition() + Vec3{0, 5, 0}), 0.0f);

    // 14.323945 degrees is 0.25 radians, half of the 0.5 lock, so the ratio is 0.5. At -60 degrees
    // the quotient is about -2.09 and is cut to -1. A lock of zero or NaN must answer 0, so that
    // no infinity or NaN reaches the steering.
    PhysicsVehicle* physics = m_truck->GetPhysicsVehicle();
    const struct {
        float lock, degrees, ratio;
    } ratios[] = {{0.5f, 14.323945f, 0.5f}, {0.5f, -60.0f, -1.0f}, {0.0f, 30.0f, 0.0f}, {NAN, 30.0f, 0.0f}};
    for (const auto& c : ratios) {
        physics->m_steerLock = c.lock;
        // The height of the point does not count.
        EXPECT_NEAR(m_truck->AiSteerRatioTo(Around(c.degrees, 10.0f) + Vec3{0, 7, 0}), c.ratio, 1e-3f) << c.lock;
    }
}

TEST_F(DriverTest, SpinningWithoutProgressBacksUpForOneAndAHalfSecondsThenTriesForward) {
    // The truck is frozen and the inputs stay as set here: full throttle, spinning wheels, no
    // speed. The detector should flip after 1 s, again at 2.5 s and again at 3.5 s, so the five
    // seconds below hold the three flips with room to spare.
    m_truck->m_throttle = 1.0f;
    m_truck->m_wheelSpinSum = 20.0f;
    m_truck->m_ai.forwardSpeed = 0.0f;
    std::vector<float> flips;
    bool reversing = false;
    for (int32_t frame = 1; frame <= 5 * 32; ++frame) {
        m_truck->AiUpdateReverse(kDriverFrame);
        if (m_truck->m_ai.reversing != reversing) {
            reversing = m_truck->m_ai.reversing;
            // The frame count starts at 1, so this is the time at the end of the frame that
            // flipped. Comparing intervals within two frames leaves room for where in a frame the
            // countdown runs out.
            flips.push_back(float(frame) * kDriverFrame);
        }
    }
    ASSERT_GE(flips.size(), 3u);
    EXPECT_NEAR(flips[0], 1.0f, 2.0f * kDriverFrame);
    EXPECT_NEAR(flips[1] - flips[0], 1.5f, 2.0f * kDriverFrame);
    EXPECT_NEAR(flips[2] - flips[1], 1.0f, 2.0f * kDriverFrame);

    // Progress keeps the countdown full; a jump resets it.
    m_truck->m_ai.reversing = false;
    // Three seconds at this speed is three times the countdown, so a detector that ignored
    // progress would have started reversing.
    m_truck->m_ai.forwardSpeed = 10.0f;
    for (int32_t frame = 0; frame < 3 * 32; ++frame) m_truck->AiUpdateReverse(kDriverFrame);
    EXPECT_FALSE(m_truck->m_ai.reversing);
    m_truck->m_ai.reversing = true;
    m_truck->m_jump = true;
    m_truck->AiUpdateReverse(kDriverFrame);
    EXPECT_FALSE(m_truck->m_ai.reversing);
    EXPECT_EQ(m_truck->m_ai.reverseCountdown, 1.0f);
}

TEST_F(DriverTest, BoostWaitsARandomHoldOffOfPointTwoToOnePointThreeLessTheFuel) {
    const float now = GetGameTimer().GetGameTime();
    m_truck->m_aiEnabled = true;
    for (const float fuel : {0.0f, 50.0f, 100.0f}) {
        SCOPED_TRACE(fuel);
        m_truck->m_boostFuel = fuel;
        // A full tank of 100 makes this 1, which narrows the hold-off to 0.2..0.3. An empty one
        // leaves 0.2..1.3.
        const float f = fuel * 0.01f;
        float lowest = FLT_MAX, highest = -FLT_MAX;
        // The fixed seed makes the draws repeatable, so the spread check below cannot fail by
        // chance from run to run.
        SRand(7);
        for (int32_t draw = 0; draw < 200; ++draw) {
            m_truck->UpdateAi(); // no path: no throttle, so no boost
            // The clock does not move in the loop, so `now` stays valid and each difference is one
            // freshly drawn hold-off.
            const float holdOff = m_truck->m_ai.boostHoldOff - now;
            lowest = std::min(lowest, holdOff);
            highest = std::max(highest, holdOff);
            EXPECT_FALSE(m_truck->m_boostPressed);
        }
        EXPECT_GE(lowest, 0.2f - 1e-5f);
        EXPECT_LE(highest, 1.3f - f + 1e-5f);
        // The range is 1.1 - f wide, and 200 draws must cover at least nine tenths of it. This
        // catches a hold-off that stays within the bounds but hardly varies.
        EXPECT_GT(highest - lowest, 0.9f * (1.1f - f) - 1e-5f);
    }
}

TEST_F(DriverTest, APhysBonusIsAimedAtFromAFixedSideWithinFiveUnits) {
    FlatMesh();
    // The bonus stands straight ahead on -z, so a shift to the truck's side changes only x. That
    // is why z is expected to match the centre and x to differ by the offset.
    BaseEntity* bonus = SpawnPlain("bonus", Vec3{0.0f, 0.5f, -24.0f}, "PhysBonus");
    BaseEntity* plain = SpawnPlain("plain", Vec3{8.0f, 0.5f, -24.0f});
    ASSERT_NE(bonus, nullptr);
    ASSERT_NE(plain, nullptr);
    int32_t offCentre = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SRand(seed);
        m_truck->PursuitEntity(bonus);
        const float offset = m_truck->m_ai.lateralOffset;
        EXPECT_GE(offset, -5.0f);
        EXPECT_LE(offset, 5.0f);
        if (std::fabs(offset) > 0.5f) ++offCentre;
        EXPECT_EQ(m_truck->GetPursuitTarget(), bonus);
        // Sideways from the centre as the truck sees it, by the offset.
        const Vec3 centre = bonus->GetCenterPos();
        const Vec3 goal = m_truck->m_ai.goal;
        EXPECT_NEAR(goal.z, centre.z, 1e-3f);
        EXPECT_NEAR(std::fabs(goal.x - centre.x), std::fabs(offset), 1e-3f);
        // Kept while the pursuit runs.
        m_truck->AiUpdatePath();
        EXPECT_EQ(m_truck->m_ai.lateralOffset, offset);
    }
    // More than half of the 20 seeds must land clearly off centre; an offset stuck at zero would
    // pass the range check alone.
    EXPECT_GT(offCentre, 10);
    m_truck->PursuitEntity(plain);
    EXPECT_EQ(m_truck->m_ai.lateralOffset, 0.0f);
    const Vec3 centre = plain->GetCenterPos();
    EXPECT_NEAR((m_truck->m_ai.goal - centre).Length(), 0.0f, 1e-3f);
    // A null entity must leave the running pursuit as it is and not clear it.
    m_truck->PursuitEntity(nullptr);
    EXPECT_EQ(m_truck->GetPursuitTarget(), plain);
}

TEST_F(DriverTest, PositionAlongANamedPath) {
    ASSERT_NE(SpawnPath("route", {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}), nullptr);
    ASSERT_NE(SpawnPath("dot", {{3, 0, 3}}), nullptr);
    ASSERT_NE(SpawnPath("stuck", {{3, 0, 3}, {3, 0, 3}}), nullptr);
    ASSERT_NE(SpawnPlain("notapath", Vec3{}), nullptr);
    // The route has two legs of 10, and the answer is the distance along it over 20: (5, 1, 0)
    // falls on 5 / 20 = 0.25. (9, 0, 1) is 1 away from both legs and the first one wins, giving
    // 0.45 and not 0.55. Paths with no length answer 0 instead of dividing by it.
    const struct {
        const char* name;
        Vec3 point;
        float answer;
    } cases[] = {
        {"route", {-5, 0, 0}, 0.0f},     {"route", {5, 1, 0}, 0.25f},  {"route", {10, 0, 5}, 0.75f},
        {"route", {20, 0, 20}, 1.0f},    {"route", {9, 0, 1}, 0.45f},  {"dot", {0, 0, 0}, 0.0f},
        {"stuck", {9, 0, 9}, 0.0f},      {"", {5, 0, 0}, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(m_truck->GetPosOnPath(c.name, c.point), c.answer, 1e-5f) << c.name << " " << c.point.x;
    EXPECT_EQ(m_truck->GetPosOnPath(nullptr, Vec3{}), 0.0f);
    EXPECT_TRUE(m_log->Texts(LOG_ERROR).empty());
    // An entity that exists but is no path is reported just like a missing one. The null name
    // above answers 0 without an entry in the log.
    for (const char* wrong : {"nope", "notapath"}) EXPECT_EQ(m_truck->GetPosOnPath(wrong, Vec3{}), 0.0f);
    EXPECT_EQ(m_log->Texts(LOG_ERROR), (std::vector<std::string>{"Wrong Path 'nope'", "Wrong Path 'notapath'"}));
}

TEST_F(DriverTest, AStartingPointMustLieOnTheNamedPath) {
    ASSERT_NE(SpawnPath("route", {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}), nullptr);
    // Starting points count from 0, so with three points 2 is the last valid one and 3 is already
    // outside.
    EXPECT_TRUE(m_truck->SetPathWithStartingPoint(2, "route"));
    EXPECT_TRUE(m_log->Texts(LOG_ERROR).empty());
    EXPECT_FALSE(m_truck->SetPathWithStartingPoint(3, "route"));
    EXPECT_FALSE(m_truck->SetPathWithStartingPoint(-1, "route"));
    EXPECT_FALSE(m_truck->SetPathWithStartingPoint(0, "nope"));
    EXPECT_FALSE(m_truck->SetPathWithStartingPoint(0, nullptr));
    // The texts are compared letter for letter, spelling included, so rewording a message in the
    // driver breaks this test.
    EXPECT_EQ(m_log->Texts(LOG_ERROR), (std::vector<std::string>{"paht 'route' have only 3 points, and requested 3",
                                                                 "paht 'route' have only 3 points, and requested -1",
                                                                 "Wrong path name for SetPathWithStartingPoint()",
                                                                 "Wrong path name for SetPathWithStartingPoint()"}));
    // No mesh exists in this test, so even the accepted call plans nothing. Its true only says
    // that the name and the index were good.
    EXPECT_FALSE(m_truck->m_ai.hasPath);
}

TEST_F(DriverTest, WithoutAMeshThereIsNoPathAndNoMotion) {
    EXPECT_FALSE(m_truck->DriveToGoalPoint(Vec3{0, 0, -40}));
    // The failed call still switches the driver on. UpdateAi therefore really runs in the loop
    // below and has to give zero inputs by itself.
    EXPECT_TRUE(m_truck->m_aiEnabled);
    EXPECT_FALSE(m_truck->m_ai.hasPath);
    EXPECT_FALSE(m_truck->DriveWander(50.0f, nullptr));
    for (int32_t frame = 0; frame < 8; ++frame) {
        m_truck->UpdateAi();
        EXPECT_EQ(m_truck->m_throttle, 0.0f);
        EXPECT_EQ(m_truck->m_steering, 0.0f);
        EXPECT_FALSE(m_truck->m_boostPressed);
    }
}

TEST_F(DriverTest, ArrivalHoldsTheTruckAndEndsTheDrive) {
    FlatMesh();
    // One unit is inside the truck's bounding radius, so the first AiFollowPath already counts as
    // arrived. The hold lasts for that one frame only, until the next UpdateAi.
    ASSERT_TRUE(m_truck->DriveToGoalPoint(Around(0.0f, 1.0f)));
    m_truck->AiFollowPath();
    EXPECT_TRUE(m_truck->m_held);
    EXPECT_FALSE(m_truck->m_ai.hasPath);
    EXPECT_EQ(m_truck->m_throttle, 0.0f);
    // The next frame lets go and stands still.
    m_truck->UpdateAi();
    EXPECT_FALSE(m_truck->m_held);
    EXPECT_EQ(m_truck->m_throttle, 0.0f);
}

// Whole drives on real physics: flat ground (its top at y = 0) over the
// scene's grid, a barrier across the way north (-z) at z = -30, and a mesh
// grown over them before the truck arrives.
class DriveOnMeshTest : public DriverTest {
protected:
    void SetUp() override {
        // DriverTest's own SetUp is skipped on purpose: it would spawn a truck before there is
        // ground beneath it. Tests of this fixture make their truck themselves, once the boxes and
        // the mesh are there.
        DrivingTruckFixture::SetUp();
        m_grid = std::make_unique<navtest::SceneGrid>(-132.0f, -132.0f, 264.0f, 264.0f);
        GetNavMesh().Destroy();
        AddBox(Vec3{130.0f, 1.0f, 130.0f}, Vec3{0.0f, -1.0f, 0.0f});
        // These are half extents, so the barrier spans x -14..14, y 0..4 and z -31..-29. It must
        // be in place before Grow, which is what makes the mesh leave a gap there.
        AddBox(Vec3{14.0f, 2.0f, 1.0f}, Vec3{0.0f, 2.0f, -30.0f});
        NavMesh& mesh = GetNavMesh();
        mesh.Grow(Vec3{0.0f, 0.1f, 0.0f}, kNavMaxGrowSteps);
        mesh.Rebuild();
        ASSERT_TRUE(mesh.IsReady());
        m_log->Clear();
    }
    void TearDown() override {
        // The boxes belong to this fixture and are deleted before the base class tears down the
        // rest.
        for (PhysicsObject* box : m_boxes) PhysicsWorld::DeleteObject(box);
        m_boxes.clear();
        DriverTest::TearDown();
    }
    void AddBox(const Vec3& halfExtents, const Vec3& centre) {
        PhysicsObject* box =
            PhysicsWorld::CreateStaticBox(nullptr, halfExtents, Matrix4::FromTranslation(centre), kPhysicsGroupStatic);
        ASSERT_NE(box, nullptr);
        m_boxes.push_back(box);
    }
    // Game frames as the game runs them; stops early when `until` answers
    // true after a frame. Answers the game seconds driven.
    template <typename Until> float Drive(float seconds, Until until) {
        GameTimer& timer = GetGameTimer();
        float driven = 0.0f;
        while (driven < seconds) {
            // The order matters: physics moves first, then the entities take over the new places,
            // then the clock advances, and only then does the driver think in NextFrame. It thus
            // sees this frame's positions, and its inputs act in the next frame's physics.
            timer.SetDelta(kDriverFrame);
            PhysicsWorld::Step(PhysicsWorld::kSubStep);
            PhysicsWorld::Step(PhysicsWorld::kSubStep);
            PhysicsShared_SyncEntities();
            timer.SetGameTime(timer.GetGameTime() + kDriverFrame);
            NextFrame(kDriverFrame);
            driven += kDriverFrame;
            if (until()) break;
        }
        return driven;
    }
    float Drive(float seconds) {
        return Drive(seconds, [] { return false; });
    }
    // Leaves out the height, because mesh points, entity centres and the truck's origin lie at
    // different heights over the same spot.
    static float Flat(const Vec3& a, const Vec3& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
    }

    std::vector<PhysicsObject*> m_boxes;
};

TEST_F(DriveOnMeshTest, AGoalBehindTheBarrierIsReachedAndTheTruckHeld) {
    m_truck = MakeBoxedTruck(test::CarStart(0.0f, 0.7f, 0.0f));
    ASSERT_NE(m_truck, nullptr);
    Drive(0.5f); // settle on the suspension
    const Vec3 goal{0.0f, 0.5f, -60.0f};
    ASSERT_TRUE(m_truck->DriveToGoalPoint(goal));
    bool held = false;
    // The hold lasts a single frame, so it is sampled in the very frame in which the path
    // disappears. Looking after the drive could miss it.
    const float took = Drive(40.0f, [&] {
        held = m_truck->m_held;
        return !m_truck->m_ai.hasPath;
    });
    // Less than the full time means that the path ended by itself and the loop did not just run
    // out.
    EXPECT_LT(took, 40.0f);
    EXPECT_TRUE(held);
    const float radius = BoundingBox{m_truck->m_localBoundsMin, m_truck->m_localBoundsMax}.Radius();
    EXPECT_LT((m_truck->GetWorldPosition() - goal).Length(), radius);
    // The drive is over: no more inputs (the truck rolls out), upright.
    Drive(1.0f);
    EXPECT_FALSE(m_truck->m_ai.hasPath);
    EXPECT_EQ(m_truck->m_throttle, 0.0f);
    EXPECT_EQ(m_truck->m_steering, 0.0f);
    EXPECT_GT(m_truck->GetUp().y, 0.9f);
    printf("[ driver ] goal behind the barrier reached in %.2f s of game time\n", took);
}

TEST_F(DriveOnMeshTest, APursuitReplansOnceItsTargetMovedMoreThanTheTrucksRadius) {
    // The barrier keeps the goal from being the next waypoint for a while.
    m_truck = MakeBoxedTruck(test::CarStart(0.0f, 0.7f, 0.0f));
    ASSERT_NE(m_truck, nullptr);
    BaseEntity* target = SpawnPlain("target", Vec3{0.0f, 0.5f, -60.0f});
    ASSERT_NE(target, nullptr);
    m_truck->PursuitEntity(target);
    ASSERT_TRUE(m_truck->m_ai.hasPath);
    // Point 0 is the planned goal, so comparing it later shows whether a new plan was made.
    const Vec3 first = m_truck->m_ai.path.m_points[0].position;
    // A step shorter than the radius (about 2.2): the plan stands.
    target->SetPos(Vec3{1.5f, 0.5f, -60.0f});
    // A whole second gives the driver's periodic path check time to come round, so an unchanged
    // goal is a decision and not just a check that has not happened yet.
    Drive(1.0f);
    EXPECT_EQ(m_truck->m_ai.path.m_points[0].position, first);
    target->SetPos(Vec3{6.0f, 0.5f, -60.0f});
    Drive(1.0f);
    EXPECT_NEAR(Flat(m_truck->m_ai.path.m_points[0].position, target->GetCenterPos()), 0.0f, 1e-3f);
    EXPECT_TRUE(m_truck->m_ai.hasPath);
    EXPECT_EQ(m_truck->GetPursuitTarget(), target);
}

TEST_F(DriveOnMeshTest, WheelsSpinningAgainstAWallBackUpForOneAndAHalfSecondsThenGoForward) {
    // A wall the mesh does not know, just ahead.
    AddBox(Vec3{6.0f, 2.0f, 0.5f}, Vec3{40.0f, 2.0f, -3.0f});
    // At x = 40 the truck is clear of the barrier, so only the new wall is in its way. That was
    // added after the mesh was rebuilt; its near face is at z = -2.5, half a unit from the truck's
    // nose at -2.
    m_truck = MakeBoxedTruck(test::CarStart(40.0f, 0.7f, 0.0f));
    ASSERT_NE(m_truck, nullptr);
    Drive(0.5f);
    ASSERT_TRUE(m_truck->DriveToGoalPoint(Vec3{40.0f, 0.5f, -50.0f}));
    float startedReverse = -1.0f, endedReverse = -1.0f, clock = 0.0f;
    float backedUp = 0.0f;
    Vec3 atReverse;
    // The branches follow the three stages: waiting for the reverse, the frame it ends, and the
    // frames between. The throttle is checked only from the second reversing frame on. The drive
    // runs a quarter second past the end, so the final check sees forward throttle.
    Drive(6.0f, [&] {
        clock += kDriverFrame;
        if (startedReverse < 0.0f && m_truck->m_ai.reversing) {
            startedReverse = clock;
            atReverse = m_truck->GetWorldPosition();
        } else if (startedReverse >= 0.0f && endedReverse < 0.0f && !m_truck->m_ai.reversing) {
            endedReverse = clock;
            // The truck faces -z, so backing away from the wall makes z grow and this comes out
            // positive.
            backedUp = m_truck->GetWorldPosition().z - atReverse.z;
        } else if (startedReverse >= 0.0f && endedReverse < 0.0f) {
            EXPECT_LT(m_truck->m_throttle, 0.0f);
        }
        return endedReverse >= 0.0f && clock > endedReverse + 0.25f;
    });
    ASSERT_GE(startedReverse, 0.0f) << "never backed up";
    EXPECT_LT(startedReverse, 2.5f);
    ASSERT_GE(endedReverse, 0.0f);
    EXPECT_NEAR(endedReverse - startedReverse, 1.5f, 2.0f * kDriverFrame);
    EXPECT_GT(backedUp, 0.5f);
    EXPECT_GT(m_truck->m_throttle, 0.0f) << "forward again";
}

TEST_F(DriveOnMeshTest, RespawnOnRoadSetsTheTruckDownOnTheNearestMeshPoint) {
    // On top of the barrier, off the mesh.
    m_truck = MakeBoxedTruck(test::CarStart(2.0f, 4.8f, -30.0f));
    ASSERT_NE(m_truck, nullptr);
    m_truck->SetLinearVelocity(Vec3{3.0f, 0.0f, 1.0f});
    // Looked up before the respawn, because afterwards the truck's own position would give a
    // different nearest point.
    const Vec3 nearest = GetNavMesh().GetNearestPointOnMesh(m_truck->GetWorldPosition(), nullptr);
    // Makes sure the truck really starts off the mesh; if it already stood on the nearest point,
    // the respawn would prove nothing.
    ASSERT_GT(Flat(nearest, m_truck->GetWorldPosition()), 1.0f);
    EXPECT_TRUE(m_truck->RespawnOnRoad());
    const Vec3 at = m_truck->GetWorldPosition();
    EXPECT_NEAR(Flat(at, nearest), 0.0f, 0.05f);
    // The barrier's top is at 4, so a height under 1.5 means the truck came down to the ground and
    // was not just lifted in place.
    EXPECT_LT(at.y, 1.5f);
    EXPECT_GT(m_truck->GetUp().y, 0.99f);
    EXPECT_EQ(m_truck->GetLinearVelocity(), Vec3{});
    EXPECT_EQ(m_truck->m_ai.driveMode, 0);
}

} // namespace
} // namespace kyv::ai::drivetest
