// The vehicle's driving control over the physics truck: what each physics
// sub-step hands the drivetrain, the tyres and the chassis (paralysis, jumps,
// air control and boost; handicap; handbrake turns), the wheels' skid values
// after it, the slide states, boost fuel, jump tracking, and a truck driven
// by the step hooks on flat ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/Cvar.h"
#include "physics/PhysicsRaycastVehicle.h"
#include "tests/world/vehicles/DrivingTestSupport.h"

namespace kyv::ai::drivetest {
namespace {

using ControlTest = DrivingTruckFixture;

// The chassis body of the raycast vehicle, for its accumulated force.
btRigidBody& ChassisBodyOf(Vehicle& truck) {
    return *truck.GetPhysicsVehicle()->m_raycastVehicle->GetChassisBody();
}

// The callback is called directly, with no physics step in between, so what is read back is what
// one call handed on. Each row holds the boost button down and gives a throttle of 0.4. An
// expected throttle of 1 therefore means that boost overrode the input, and 0 that the input was
// cut.
TEST_F(ControlTest, InputsGiveWayToParalysisJumpsAirControlAndBoost) {
    // A tilted truck in the air (no ground), so that air control turns it.
    Vehicle* truck = MakeTruck(Matrix4::RotationZ(0.35f) * test::CarStart(0.0f, 20.0f, 0.0f));
    ASSERT_NE(truck, nullptr);
    PhysicsVehicle& physics = *truck->GetPhysicsVehicle();
    // A boost steering rate far from the normal one shows the boost flag.
    physics.m_steerRotVelBoost = 600.0f * kPi / 180.0f;
    // Every row starts from a steering angle of 0 with full steering input, so the angle after one
    // call equals the rate times one sub-step. Raising the boost rate keeps this value clearly
    // apart from the normal step, and the angle then tells which rate was used.
    const float boostStep = physics.m_steerRotVelBoost * PhysicsWorld::kSubStep;
    const float normalStep = physics.m_steerRotVelLow * PhysicsWorld::kSubStep;

    struct Case {
        const char* what;
        bool paralysed, jump, airControl;
        float throttle;     // expected drivetrain throttle
        float steerStep;    // expected steering angle after one sub-step
        bool turnedInAir;   // air control changed the spin
    };
    // The rows set an order of precedence. Paralysis beats air control, since the first row has
    // both and expects no spin. A jump also beats air control: the second row has both and still
    // expects full throttle, the boost steering rate and no turning.
    const Case cases[] = {
        {"paralysed", true, false, true, 0.0f, 0.0f, false},
        {"boost in a jump", false, true, true, 1.0f, boostStep, false},
        {"boost under air control", false, false, true, 0.0f, normalStep, true},
        {"boost, neither jumping nor under air control", false, false, false, 1.0f, boostStep, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        truck->m_throttle = 0.4f;
        truck->m_steering = 1.0f;
        truck->m_boostPressed = true;
        truck->m_boostEmpty = false;
        truck->m_boostFuel = 50.0f;
        truck->m_airControl = c.airControl;
        truck->m_jump = c.jump;
        // The game clock stands at 100 in these tests, so 200 is still in the future and paralyses
        // the truck, while 0 is long past.
        truck->m_paralyzedUntil = c.paralysed ? 200.0f : 0.0f;
        // The steering angle and gear live on in the vehicle between rows. The angle must go back
        // to 0 for the one-step comparison, and the gear must not be reverse, because a gear of -1
        // blocks the boost.
        physics.m_steerAngle = 0.0f;
        physics.m_gear = 0;
        // With the spin at zero before the call, any angular velocity found afterwards was added
        // by air control and not left over from the row before.
        truck->m_physicsObject->SetAngularVelocity(Vec3{});
        truck->m_physicsObject->SetLinearVelocity(Vec3{});

        truck->ControlCallback();
        EXPECT_FLOAT_EQ(physics.m_throttle, c.throttle);
        EXPECT_FLOAT_EQ(physics.m_steer, c.paralysed ? 0.0f : 1.0f);
        EXPECT_NEAR(physics.m_steerAngle, c.steerStep, 1e-5f);
        EXPECT_EQ(truck->m_physicsObject->GetAngularVelocity().Length() > 1e-4f, c.turnedInAir);
    }
}

TEST_F(ControlTest, HandicapSlowsTheGearingGripsHarderAndPressesDownOffTheGround) {
    Vehicle* truck = MakeTruck();
    ASSERT_NE(truck, nullptr);
    const PhysicsRaycastVehicle& raycast = *truck->GetPhysicsVehicle()->m_raycastVehicle;
    const float balance = FindCvar("dbg_speedBalanceForce")->GetFloat();
    // The down forces in the table are fractions of this setting, so its default is pinned first:
    // half of it is 20000.
    EXPECT_EQ(balance, 40000.0f);
    struct Case {
        float handicap;
        bool weakened;
        int32_t contacts;
        float ratio, grip, downForce;
    };
    // A handicap of 2 halves the gearing, but 0.25 gives a ratio of 2 and not its reciprocal 4.
    // The grip factor of 5 appears just in the rows with handicap 2; weakening halves the gearing
    // without it. The down force needs a slowed truck with fewer than four contacts: it is there
    // at two and three and gone at four.
    const Case cases[] = {
        {2.0f, false, 2, 0.5f, 5.0f, 0.5f * balance},
        {2.0f, false, 4, 0.5f, 5.0f, 0.0f},
        {1.0f, false, 0, 1.0f, 1.0f, 0.0f},
        {0.25f, false, 0, 2.0f, 1.0f, 0.0f},
        {1.0f, true, 3, 0.5f, 1.0f, 0.5f * balance}, // veh_weaknessMult 2
    };
    // At the default of 1 the weakened row would look like an ordinary one; 2 turns it into the
    // expected ratio of 0.5. The variable is global, so it is put back to 1 at the end of the
    // test.
    g_vehWeaknessMult.SetFloat(2.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "handicap " << c.handicap << " weakened " << c.weakened << " contacts "
                                        << c.contacts);
        truck->m_handicap = c.handicap;
        truck->m_weakened = c.weakened;
        truck->m_wheelSampleCount = c.contacts;
        // Bullet adds applied forces up until they are cleared, and no step runs here to do that.
        // Without this line the 20000 of the first row would still be in the total read for the
        // second.
        ChassisBodyOf(*truck).clearForces();
        truck->ControlCallback();
        EXPECT_FLOAT_EQ(truck->GetPhysicsVehicle()->m_ratioScale, c.ratio);
        // Of each friction pair just the second value is scaled by the grip; the first has to stay
        // at the handling's own number whatever the handicap.
        EXPECT_FLOAT_EQ(raycast.m_longitudinal[0], m_handling.m_lngX);
        EXPECT_FLOAT_EQ(raycast.m_longitudinal[1], m_handling.m_lngY * c.grip);
        EXPECT_FLOAT_EQ(raycast.m_lateral[0], m_handling.m_latX);
        EXPECT_FLOAT_EQ(raycast.m_lateral[1], m_handling.m_latY * c.grip);
        // Down is negative y. The tolerance is wide because a float near 20000 can only tell steps
        // of about 0.002 apart.
        EXPECT_NEAR(ChassisBodyOf(*truck).getTotalForce().y(), -c.downForce, 1e-2f);
    }
    g_vehWeaknessMult.SetFloat(1.0f);
}

TEST_F(ControlTest, HandbrakeTurnsWhileTheYawIsSlowAndDampsItFromHalfPi) {
    Vehicle* truck = MakeTruck();
    ASSERT_NE(truck, nullptr);
    PhysicsVehicle& physics = *truck->GetPhysicsVehicle();
    PhysicsObject& body = *truck->m_physicsObject;
    truck->m_handbrake = true;
    truck->m_steering = 1.0f;
    // The callback goes by this stored contact count, so setting it by hand is enough to have the
    // truck count as standing on four wheels.
    truck->m_wheelSampleCount = 4;
    const float torque = g_vehHandbrakeTorque.GetFloat();
    struct Case {
        float yaw;
        float forward; // forward speed (toward the nose)
        bool turns;    // otherwise damped, or left alone when reversing
        bool damped;
    };
    // The limit takes in half pi itself and goes by the size of the yaw, not its sign. Damping
    // takes off 15 percent: -2 becomes -2 + 0.3 = -1.7. The last row rolls backwards at a slow yaw
    // and must keep its 0.5 unchanged.
    const Case cases[] = {
        {0.0f, 5.0f, true, false},  {1.5f, 2.5f, true, false},   {kHalfPi, 5.0f, false, true},
        {-2.0f, 5.0f, false, true}, {0.5f, -1.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " forward " << c.forward);
        physics.m_steerAngle = 0.2f;
        // Starting from 0 makes the check below meaningful: a value left by an earlier row would
        // otherwise pass for one set by this call.
        physics.m_handbrakeFriction = 0.0f;
        body.SetAngularVelocity(Vec3{0.0f, c.yaw, 0.0f});
        body.SetLinearVelocity(Vec3{0.0f, 0.0f, -c.forward});
        truck->ControlCallback();
        float expected = c.yaw;
        // The push grows with the forward speed up to 5 units/s: at 2.5 the factor is 0.2 x 2.5 =
        // 0.5, at 5 it reaches its cap of 1. The steering angle is read after the call, which may
        // have moved it on from 0.2, so the formula uses the new angle.
        if (c.turns)
            expected += torque * physics.m_steerAngle / physics.m_steerLock * std::fmin(0.2f * c.forward, 1.0f);
        if (c.damped) expected -= 0.15f * c.yaw;
        EXPECT_NEAR(body.GetAngularVelocity().y, expected, 1e-5f);
        // The handbrake friction does not depend on the yaw: it is also set in the rows that damp.
        // Just the reversing row, at -1, lies below the -0.1 limit and keeps 0.
        EXPECT_FLOAT_EQ(physics.m_handbrakeFriction, c.forward > -0.1f ? m_handling.m_handbrakeFriction : 0.0f);
    }
}

TEST_F(ControlTest, SkidValuesFollowTheSlipBetweenBoundsGivenInEitherOrder) {
    Vehicle* truck = MakeTruck();
    ASSERT_NE(truck, nullptr);
    g_vehSkiddingSideLow.SetFloat(8.0f);
    g_vehSkiddingSideHigh.SetFloat(50.0f);
    struct Case {
        float low, high;       // veh_skiddingFwdLow / High
        float longSlip, latSlip;
        bool skidding;
        float intensity;
    };
    // Slip is placed between the bounds by its size: 15.5 between 1 and 30 lies at 14.5 / 29 =
    // 0.5. The expected 0.55 equals 0.1 + 0.9 x 0.5, and slip beyond the upper bound stays at 1.
    // In the last row 29 between the sideways bounds 8 and 50 is 21 / 42 = 0.5 again, but sideways
    // slip leaves the skidding flag off.
    const Case cases[] = {
        {1.0f, 30.0f, 0.5f, 0.0f, false, 0.0f},
        {1.0f, 30.0f, -15.5f, 0.0f, true, 0.55f},
        {30.0f, 1.0f, -15.5f, 0.0f, true, 0.55f}, // swapped
        {30.0f, 1.0f, 80.0f, 0.0f, true, 1.0f},
        {1.0f, 30.0f, 0.0f, 29.0f, false, 0.55f}, // sideways only
    };
    PhysicsVehicle& physics = *truck->GetPhysicsVehicle();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " slips " << c.longSlip << ", " << c.latSlip);
        g_vehSkiddingFwdLow.SetFloat(c.low);
        g_vehSkiddingFwdHigh.SetFloat(c.high);
        for (int32_t i = 0; i < 4; ++i) {
            PhysicsVehicleWheel& wheel = *truck->m_wheels[i].physicsWheel;
            // The rear right wheel is off the ground.
            wheel.m_groundObject = i == 3 ? nullptr : truck->m_physicsObject;
            wheel.m_longitudinalSlip = c.longSlip;
            wheel.m_lateralSlip = c.latSlip;
            // The rates 1 to 4 add up to 10, the sum expected below, so the wheel in the air
            // counts towards the spin sum although it is left out of the contact count of 3.
            wheel.m_spinRate = float(i + 1);
        }
        truck->UpdateWheelContacts();
        EXPECT_EQ(truck->m_wheelSampleCount, 3);
        EXPECT_FLOAT_EQ(truck->m_wheelSpinSum, 10.0f);
        EXPECT_EQ(truck->m_wheels[0].skidding, c.skidding);
        EXPECT_NEAR(truck->m_wheels[0].skidIntensity, c.intensity, 1e-5f);
        EXPECT_FALSE(truck->m_wheels[3].skidding);
        EXPECT_EQ(truck->m_wheels[3].skidIntensity, 0.0f);
    }
    // The ground pointers were set by hand to the truck's own body, so they are cleared again
    // before the fixture takes the truck apart.
    for (PhysicsVehicleWheel& wheel : physics.m_wheels) wheel.m_groundObject = nullptr;
    g_vehSkiddingFwdLow.SetFloat(1.0f);
    g_vehSkiddingFwdHigh.SetFloat(30.0f);
}

TEST_F(ControlTest, SlideStatesFromTheFrontAndRearSlipRatios) {
    Vehicle truck;
    // The truck borrows these local wheels by pointer. Being declared after it, they are destroyed
    // before it, which is why the pointers are set back to null at the end of the test.
    PhysicsVehicleWheel wheels[4];
    PhysicsObject* ground = PhysicsWorld::CreateStaticBox(nullptr, Vec3{10.0f, 1.0f, 10.0f}, Matrix4{}, 1);
    ASSERT_NE(ground, nullptr);
    for (int32_t i = 0; i < 4; ++i) {
        truck.m_wheels[i].physicsWheel = &wheels[i];
        wheels[i].m_groundObject = ground;
        wheels[i].m_contactVelocity = Vec3{0.0f, 0.0f, -2.0f};
    }
    struct Case {
        float front, rear;
        int32_t state;
    };
    // The front axle counts as sliding at 0.3 but not at 0.2, the rear at 0.45 but not at 0.4.
    // State 1 is the front sliding, 2 the rear, and 3 either of them while the two ratios have
    // opposite signs. Opposite signs alone are not enough: 0.2 and -0.4 give 0.
    const Case cases[] = {{0.3f, -0.1f, 3}, {0.1f, 0.5f, 2}, {0.3f, 0.1f, 1}, {0.2f, -0.4f, 0}, {-0.1f, 0.45f, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "front " << c.front << " rear " << c.rear);
        // The ratio is lateral slip divided by contact speed. The wheels move at 2, so twice the
        // wanted ratio is stored: 0.6 / 2 = 0.3. Wheels 0 and 1 are the front axle, 2 and 3 the
        // rear.
        for (int32_t i = 0; i < 4; ++i) wheels[i].m_lateralSlip = 2.0f * (i < 2 ? c.front : c.rear);
        float front = 0.0f, rear = 0.0f;
        EXPECT_EQ(truck.GetSlideState(&front, &rear), c.state);
        EXPECT_FLOAT_EQ(front, c.front);
        EXPECT_FLOAT_EQ(rear, c.rear);
    }
    // A wheel off the ground or barely moving adds nothing to its mean.
    wheels[0].m_groundObject = nullptr;
    wheels[1].m_contactVelocity = Vec3{0.0f, 0.0005f, 0.0f};
    // Starting at 1 proves that the result is written even when neither front wheel counts; the
    // mean is then 0 and not a division by zero. The rear output is passed as null, which the
    // method must accept.
    float front = 1.0f;
    truck.GetSlideState(&front, nullptr);
    EXPECT_EQ(front, 0.0f);
    for (WheelRecord& wheel : truck.m_wheels) wheel.physicsWheel = nullptr;
}

TEST_F(ControlTest, BoostDrainsUnlessInfiniteRefillsWhenIdleAndStopsForEveryBlocker) {
    Vehicle* truck = MakeTruck();
    ASSERT_NE(truck, nullptr);
    GetGameTimer().SetDelta(0.5f);
    const float consumption = truck->m_boostConsumption;
    truck->m_boostEmpty = false;

    struct Case {
        const char* what;
        bool pressed, infinite, held;
        float fuel, expected;
        bool emptyAfter;
    };
    // Half a second refills 20 x 0.5 = 10, so 50 becomes 60, and 95 stops at 100 instead of
    // reaching 105. Draining stops at 0 and sets the empty flag. Infinite boost switches off the
    // drain but not the refill.
    const Case cases[] = {
        {"boosting", true, false, false, 50.0f, 50.0f - 0.5f * consumption, false},
        {"boosting the last drop", true, false, false, 0.1f, 0.0f, true},
        {"infinite", true, true, false, 50.0f, 50.0f, false},
        {"infinite still refills", false, true, false, 50.0f, 60.0f, false},
        {"refill up to 100", false, false, false, 95.0f, 100.0f, false},
        {"held: no refill", false, false, true, 50.0f, 50.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        truck->m_boostPressed = c.pressed;
        truck->m_held = c.held;
        truck->m_boostFuel = c.fuel;
        truck->m_boostEmpty = false;
        g_vehInfiniteBoost.SetInt(c.infinite ? 1 : 0);
        truck->UpdateBoostFuel();
        EXPECT_NEAR(truck->m_boostFuel, c.expected, 1e-4f);
        EXPECT_EQ(truck->m_boostEmpty, c.emptyAfter);
    }
    g_vehInfiniteBoost.SetInt(0);

    // Empty: no boost until the fuel is back at boost_empty (15).
    truck->m_boostPressed = true;
    // The last row of the table left the truck held, and a held truck does not refill.
    truck->m_held = false;
    truck->m_boostFuel = 2.0f;
    truck->m_boostEmpty = true;
    EXPECT_FALSE(truck->IsBoostActive());
    truck->UpdateBoostFuel(); // 2 + 20 x 0.5
    EXPECT_TRUE(truck->m_boostEmpty);
    // The first update brought the fuel to 12, still under 15, so the flag stayed. This one gives
    // 22 and clears it. The button is down throughout: while the flag is set, pressing it neither
    // drains the tank nor stops the refill.
    truck->UpdateBoostFuel();
    EXPECT_FALSE(truck->m_boostEmpty);
    EXPECT_TRUE(truck->IsBoostActive());

    // Every blocker on its own stops it.
    struct Blocker {
        const char* what;
        void (*apply)(Vehicle&);
    };
    const Blocker blockers[] = {
        {"weakened", [](Vehicle& v) { v.m_weakened = true; }},
        {"unavailable", [](Vehicle& v) { v.m_boostAvailable = false; }},
        {"held", [](Vehicle& v) { v.m_held = true; }},
        {"wrecked", [](Vehicle& v) { v.m_wrecked = true; }},
        {"dead", [](Vehicle& v) { v.m_flags = uint8_t(v.m_flags | kEntityDead); }},
        {"reverse gear", [](Vehicle& v) { v.GetPhysicsVehicle()->m_gear = -1; }},
        {"paralysed", [](Vehicle& v) { v.m_paralyzedUntil = 100.5f; }},
        {"no fuel", [](Vehicle& v) { v.m_boostFuel = 0.0f; }},
    };
    for (const Blocker& b : blockers) {
        SCOPED_TRACE(b.what);
        // A fresh truck for each blocker keeps their effects from adding up. It is first shown to
        // boost, so the later refusal can come from this one change alone.
        Vehicle* fresh = MakeTruck();
        ASSERT_NE(fresh, nullptr);
        fresh->m_boostPressed = true;
        fresh->m_boostEmpty = false;
        ASSERT_TRUE(fresh->IsBoostActive());
        b.apply(*fresh);
        EXPECT_FALSE(fresh->IsBoostActive());
    }
    // The timer is shared by the whole program, so a frame time left at 0.5 would carry over into
    // later tests.
    GetGameTimer().SetDelta(0.0f);
}

TEST_F(ControlTest, JumpsEndOnTheGroundOrOnAStaticBodyAndCountTheirSpin) {
    Vehicle* truck = MakeTruck(test::CarStart(0.0f, 20.0f, 0.0f));
    ASSERT_NE(truck, nullptr);
    GetGameTimer().SetDelta(0.25f);
    // The truck hangs 20 units up with no wheel down, so the first update starts the jump and
    // takes the present heading as the base for counting spin.
    truck->UpdateJump();
    EXPECT_TRUE(truck->m_jump);
    truck->UpdateAirTime();
    EXPECT_FLOAT_EQ(truck->m_airTime, 0.0f) << "no air time counted in a jump";

    // A quarter turn about the vertical in the air adds -90 degrees of spin.
    truck->SetTransform(Matrix4::RotationY(kHalfPi) * test::CarStart(0.0f, 20.0f, 0.0f));
    truck->UpdateJump();
    EXPECT_NEAR(std::fabs(truck->m_jumpSpin.x), 90.0f, 1e-2f);
    EXPECT_EQ(truck->m_slideState, 0);

    // Touching a static body ends it: the landing lasts 0.2 s.
    BaseEntity* rock = Spawn(*m_handDefs.emplace_back(entitytest::MakeDef("rock", BaseEntity::s_classInfo)), "rock");
    ASSERT_NE(rock, nullptr);
    rock->m_physicsObject =
        PhysicsWorld::CreateStaticBox(nullptr, Vec3{1.0f, 1.0f, 1.0f}, Matrix4::FromTranslation(Vec3{0, 50, 0}), 1);
    ASSERT_NE(rock->m_physicsObject, nullptr);
    // The rock's box sits at a height of 50, far from the truck, so the physics would not report a
    // contact. The touch is entered by hand, and the jump ends because of that record alone.
    BaseEntity::TouchBegan(truck, rock);
    truck->UpdateJump();
    EXPECT_FALSE(truck->m_jump);
    EXPECT_FLOAT_EQ(truck->m_landingUntil, 100.2f);
    EXPECT_EQ(truck->m_jumpSpin, Vec3{});

    // Not in a jump and without wheels down, the air time grows.
    truck->UpdateAirTime();
    truck->UpdateAirTime();
    // Two updates of 0.25 s each make 0.5. The count starts now because the jump is over, while
    // the wheels are still off the ground.
    EXPECT_FLOAT_EQ(truck->m_airTime, 0.5f);
    BaseEntity::TouchEnded(truck, rock);
    GetGameTimer().SetDelta(0.0f);
}

TEST_F(ControlTest, ATruckWithThrottleOnFlatGroundShiftsIntoSecondGearAndDrivesForward) {
    ASSERT_TRUE(m_ground.Build(2, 8.0f, 10.0f, test::FlatHeight));
    Vehicle* truck = MakeTruck();
    ASSERT_NE(truck, nullptr);
    // The truck settles on its springs before the start position is taken, so the drop onto the
    // ground is not counted as movement.
    StepFor(1.0f);
    EXPECT_EQ(truck->m_wheelSampleCount, 4) << "settled on four wheels";
    const Vec3 start = test::ChassisPosition(*truck->GetPhysicsVehicle());

    truck->m_throttle = 1.0f;
    int32_t highestGear = 0;
    // The loop stops as soon as second gear is seen and gives up after 384 sub-steps. Stepping one
    // sub-step at a time lets the gear be read after each, so a short stay in a gear is not
    // missed.
    for (int32_t i = 0; i < 6 * 64 && highestGear < 2; ++i) {
        PhysicsWorld::Step(PhysicsWorld::kSubStep);
        highestGear = std::max(highestGear, truck->GetPhysicsVehicle()->m_gear);
    }
    EXPECT_GE(highestGear, 2);
    EXPECT_GT(truck->GetSpeedKmh(), 10.0f);
    EXPECT_GT(truck->GetEngineRpm(), 1000.0f);
    EXPECT_LE(truck->GetEngineRpm(), truck->GetEngineMaxRpm());
    const Vec3 moved = test::ChassisPosition(*truck->GetPhysicsVehicle()) - start;
    EXPECT_LT(moved.z, -5.0f) << "forward is -z";
    EXPECT_LT(std::fabs(moved.x), 1.0f);
    // The velocity noted by the end-of-step hook has to match the body's own once stepping has
    // stopped, which shows that the hook runs after the solver has changed it.
    EXPECT_EQ(truck->m_stepEndVelocity, truck->m_physicsObject->GetLinearVelocity());
}

} // namespace
} // namespace kyv::ai::drivetest
