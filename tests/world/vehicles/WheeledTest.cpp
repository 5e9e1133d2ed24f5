// The wheeled entity: its spawn keys, the physics vehicle from a hand-made
// settings record over the physics drive test's box car, the upgrade kits
// against the ranges' ends, the wheel bones and axle pose parameters, the
// axle checks and the tyre sound's volume curve.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "tests/physics/VehicleTestSupport.h"
#include "tests/world/AnimatedTestModels.h"
#include "tests/world/EntityTestSupport.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "world/entity/GameClasses.h"
#include "world/vehicles/VehicleSettings.h"
#include "world/vehicles/Wheeled.h"

namespace kyv::ai {
namespace {

using entitytest::ContainerFixture;

// The boost keys of thrifty lie below both ranges, those of greedy above both and those of inside
// within them, while plain has none and shows the defaults. The settings name of unknown matches
// no record, which is what the failing physics creation needs.
constexpr char kWheeledDefs[] = R"(
Def = {
  plain = { class = 'Wheeled' },
  thrifty = { class = 'Wheeled', boost_accumulate = 0, boost_empty = 0.5 },
  greedy = { class = 'Wheeled', boost_accumulate = 500, boost_empty = 100 },
  inside = { class = 'Wheeled', boost_accumulate = 42, boost_empty = 50 },
  unknown = { class = 'Wheeled', settings = 'no_such_vehicle' },
}
)";

// Pose parameters hold degrees while atan and the steering angle give radians; one radian is about
// 57.296 degrees.
constexpr float kRadToDegree = 180.0f / kPi;

// The box car's skeleton: a root and the four spin bones at its wheels.
class WheeledTest : public ContainerFixture {
protected:
    // Builds a complete car without a data folder: settings with neutral ranges, a skeleton, a
    // collision model parsed from text, a physics world and a settings record filled in by hand.
    // The record only points at m_handling, so a test that edits m_handling before CreatePhysics
    // changes the car that is made.
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_NE(CreateVehicleSettings(), nullptr);
        LoadDefs(kWheeledDefs);
        ASSERT_TRUE(m_rig.SetSkeleton(vehtest::CarWheelSkeleton()));
        m_rig.SetSkins({"default"});
        // Ranges that keep the drive test car's handling at zero points.
        UpgradeRanges& r = GetVehicleSettings()->m_ranges;
        vehtest::SetNeutralUpgradeRanges(r);
        std::string why;
        ASSERT_TRUE(test::LoadModelFromText(m_collision, test::kCarModelText, &why)) << why;
        ASSERT_TRUE(entitytest::StartTestPhysicsWorld(500.0f));
        // Without a data folder the world reports its missing settings file.
        m_log = std::make_unique<test::LogCapture>(LOG_ALL);
        m_handling = test::CarSettings();
        m_record.name = "test_car";
        m_record.handling = &m_handling;
    }
    void TearDown() override {
        // The entities give their vehicles back before the world goes.
        DestroyEntityContainer();
        entitytest::StopTestPhysicsWorld();
        // Also covers a test that stopped early and left the global pointing at its own local game
        // world.
        SetPhysicsGameWorld(nullptr);
        PhysicsShared_RemoveStepHooks();
        // The rig's model borrows the collision model, so the pointer is cleared before the model
        // is released.
        m_rig.Model().physics = nullptr;
        CollisionModel::Release(&m_collision);
        DestroyVehicleSettings();
        g_vehSuspensionOscillation.SetInt(1);
        ContainerFixture::TearDown();
    }

    // Spawned from the definition; with the rig (and its collision model
    // when asked) installed before the spawn looks for the spin bones.
    Wheeled* Make(const char* def, bool rig = true, bool collision = true) {
        // Spawns in two stages. The container makes the entity, the render model is installed, and
        // only then is Spawn run by hand, because Spawn looks the spin bones up in that model and
        // would report all four as missing.
        const EntityDef* found = m_defs->Find(def);
        EXPECT_NE(found, nullptr) << def;
        if (found == nullptr) return nullptr;
        auto* wheeled =
            KyvCast<Wheeled>(m_container->GetEntity(m_container->SpawnEntity(def, found, def, kNoEntity, false)));
        EXPECT_NE(wheeled, nullptr);
        if (wheeled == nullptr) return nullptr;
        // The rig is shared by the entities of a test, so this setting also reaches those made
        // earlier. A test may change it later to give an existing entity its collision model back.
        m_rig.Model().physics = collision ? &m_collision : nullptr;
        if (rig) wheeled->SetRenderModel(&m_rig.Model());
        wheeled->SetPos(Vec3{0.0f, 0.7f, 0.0f});
        wheeled->Spawn(found->m_table);
        return wheeled;
    }
    // A wheeled entity with its physics vehicle from the test record.
    Wheeled* MakeDriving() {
        // The plain definition names no settings, so the hand-made record is put in before
        // CreatePhysics. A failure is noted by the EXPECT and returned as null, and the caller's
        // ASSERT then ends the test.
        Wheeled* wheeled = Make("plain");
        if (wheeled == nullptr) return nullptr;
        wheeled->m_settings = &m_record;
        EXPECT_TRUE(wheeled->CreatePhysics());
        return wheeled->GetPhysicsVehicle() != nullptr ? wheeled : nullptr;
    }
    // Looks for the text as part of a line, among errors only; a warning with the same words does
    // not count.
    bool Logged(const std::string& text) const {
        for (const std::string& line : m_log->Texts(LOG_ERROR))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    animtest::TestAnimatedModel m_rig{"models/test/wheeled"};
    CollisionModel m_collision;
    // m_record holds a pointer to this, so both have to live as long as any entity that uses the
    // record.
    VehicleHandling m_handling;
    VehicleSettingsRecord m_record;
};

// --- Spawning ----------------------------------------------------------------------

TEST_F(WheeledTest, SpawnHoldsTheBoostKeysInTheirRangesAndKeepsTheDefaultsWithoutThem) {
    // The cases show the ranges: accumulate is held to 0.01 to 100 and empty to 1 to 99. So 0
    // becomes 0.01, 0.5 becomes 1, 500 becomes 100 and 100 becomes 99.
    const struct {
        const char* def;
        float accumulate, empty;
    } cases[] = {{"plain", 10.0f, 15.0f},
                 {"thrifty", 0.01f, 1.0f},
                 {"greedy", 100.0f, 99.0f},
                 {"inside", 42.0f, 50.0f}};
    for (const auto& c : cases) {
        Wheeled* wheeled = Make(c.def);
        ASSERT_NE(wheeled, nullptr) << c.def;
        EXPECT_FLOAT_EQ(wheeled->m_boostAccumulate, c.accumulate) << c.def;
        EXPECT_FLOAT_EQ(wheeled->m_boostEmpty, c.empty) << c.def;
        EXPECT_EQ(wheeled->m_currentActivity, 0) << "the rig has no IDLE sequence";
        for (const WheelRecord& wheel : wheeled->m_wheels) EXPECT_GE(wheel.spinBone, 0) << c.def;
    }
    // None of these definitions names a settings record, and spawning does not complain about it.
    // That error belongs to CreatePhysics.
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(WheeledTest, EveryMissingSpinBoneIsReportedAndTheSpawnGoesOn) {
    Wheeled* wheeled = Make("plain", false);
    ASSERT_NE(wheeled, nullptr);
    // The whole list is compared, so it also fixes the order FL, FR, RL, RR, which is the order of
    // the wheel records, and rules out any further error.
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              (std::vector<std::string>{"plain: spin bone FL not found!", "plain: spin bone FR not found!",
                                        "plain: spin bone RL not found!", "plain: spin bone RR not found!"}));
    for (const WheelRecord& wheel : wheeled->m_wheels) EXPECT_EQ(wheel.spinBone, -1);
    // Nothing to turn and no physics: the update does nothing harmful.
    wheeled->Update();
    EXPECT_EQ(wheeled->m_physicsObject, nullptr);
}

// --- The physics vehicle -------------------------------------------------------------

TEST_F(WheeledTest, PhysicsCreationFailsWithoutCollisionModelOrSettingsRecord) {
    // An unknown settings name does not stop the spawn. It leaves m_settings null, and only the
    // attempt to make physics fails.
    Wheeled* unknown = Make("unknown");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->m_settings, nullptr);
    EXPECT_FALSE(unknown->CreatePhysics());
    EXPECT_TRUE(Logged("unknown: Failed to create vehicle for entity def 'unknown': 'settings' is empty or not "
                       "found!"));

    Wheeled* bare = Make("plain", true, false);
    ASSERT_NE(bare, nullptr);
    // With the record in place the missing collision model is the only thing wrong, so the error
    // can be put down to it.
    bare->m_settings = &m_record;
    EXPECT_FALSE(bare->CreatePhysics());
    EXPECT_TRUE(Logged("plain: Failed to initialize collision for entity def 'plain'"));

    // A handling the model check refuses (no mass).
    m_rig.Model().physics = &m_collision;
    // The same entity now has both its collision model and its record, and fails on the zero mass
    // alone. The record points at m_handling, so the change reaches it directly. Trying again also
    // shows that a failed creation leaves the entity fit for another attempt.
    m_handling.m_mass = 0.0f;
    EXPECT_FALSE(bare->CreatePhysics());
    EXPECT_TRUE(Logged("plain: Failed to create vehicle for entity def 'plain'"));
    for (Wheeled* wheeled : {unknown, bare}) {
        EXPECT_EQ(wheeled->GetPhysicsVehicle(), nullptr);
        EXPECT_EQ(wheeled->m_physicsObject, nullptr);
    }
}

TEST_F(WheeledTest, PhysicsCreationMakesTheChassisTheEntitysBodyAndGivesEachRecordTheWheelOfItsSide) {
    // Only the front axle is made rigid, and the two resistances differ, so values swapped between
    // front and rear would show. Records 0 and 1 expect 2, records 2 and 3 expect 3.
    m_handling.m_faxleType = kAxleRigid;
    m_handling.m_fwheelResistance = 2.0f;
    m_handling.m_rwheelResistance = 3.0f;
    Wheeled* wheeled = MakeDriving();
    ASSERT_NE(wheeled, nullptr);
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{});
    PhysicsVehicle* vehicle = wheeled->GetPhysicsVehicle();
    EXPECT_EQ(wheeled->m_physicsObject, vehicle->m_chassis);
    EXPECT_EQ(vehicle->m_chassis->m_owner, wheeled);
    EXPECT_EQ(vehicle->m_chassis->GetCollisionGroup(), kPhysicsGroupVehicle);
    EXPECT_EQ(wheeled->m_physicsKind, 1);
    EXPECT_EQ(wheeled->m_physicsFlags, 0u);
    EXPECT_FLOAT_EQ(wheeled->m_wheelRadius, test::kCarWheelRadius);
    EXPECT_EQ(wheeled->m_axles[0].type, kAxleRigid);
    EXPECT_EQ(wheeled->m_axles[1].type, kAxleIndependent);
    // FL, FR, RL, RR: left is x < 0, front is z < 0.
    const float sideX[4] = {-1, 1, -1, 1}, sideZ[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        const PhysicsVehicleWheel* physics = wheeled->m_wheels[i].physicsWheel;
        ASSERT_NE(physics, nullptr) << i;
        // The product is positive only if the wheel lies on the expected side of the origin; a
        // wheel on the centre line gives 0 and fails as well.
        EXPECT_GT(physics->m_connectionPoint.x * sideX[i], 0.0f) << i;
        EXPECT_GT(physics->m_connectionPoint.z * sideZ[i], 0.0f) << i;
        EXPECT_FLOAT_EQ(wheeled->m_wheels[i].rollingResistance, i < 2 ? 2.0f : 3.0f) << i;
    }

    // The samples are set by hand to values other than zero, so the zeros read after the release
    // prove that ReleasePhysics cleared them.
    wheeled->m_wheelSampleCount = 4;
    wheeled->m_wheelSpinSum = 12.0f;
    wheeled->ReleasePhysics();
    EXPECT_EQ(wheeled->GetPhysicsVehicle(), nullptr);
    EXPECT_EQ(wheeled->m_physicsObject, nullptr);
    EXPECT_EQ(wheeled->m_wheelSampleCount, 0);
    EXPECT_FLOAT_EQ(wheeled->m_wheelSpinSum, 0.0f);
    // The physics wheels belong to the released vehicle, so pointers kept in the records would
    // dangle.
    for (const WheelRecord& wheel : wheeled->m_wheels) EXPECT_EQ(wheel.physicsWheel, nullptr);

    // Made again, and made once more over the first: one vehicle in the world.
    ASSERT_TRUE(wheeled->CreatePhysics());
    ASSERT_TRUE(wheeled->CreatePhysics());
    // Objects marked for deletion are freed first, so the count shows whether the second
    // CreatePhysics let the first vehicle go.
    PhysicsWorld::FreeDeletedObjects();
    EXPECT_EQ(PhysicsWorld::m_vehicles.Count(), 1u);
}

TEST_F(WheeledTest, TheTruckComesToRestOnItsFourWheels) {
    test::TerrainSectors ground;
    ASSERT_TRUE(ground.Build(1, 4.0f, 10.0f, test::FlatHeight));
    Wheeled* wheeled = MakeDriving();
    ASSERT_NE(wheeled, nullptr);
    // The step hooks drive it as the vehicle will.
    test::VehicleGameWorld game;
    // The vehicle must be in the game world, and that world installed, before the first step. The
    // pointer is taken back right after the stepping because game is a local of this test.
    game.Add(wheeled->GetPhysicsVehicle());
    SetPhysicsGameWorld(&game);
    PhysicsShared_InstallStepHooks();
    for (int i = 0; i < 128; ++i) PhysicsWorld::Step(PhysicsWorld::kSubStep);
    SetPhysicsGameWorld(nullptr);
    int onGround = 0;
    // A wheel counts as standing when its physics wheel has a ground object.
    for (const WheelRecord& wheel : wheeled->m_wheels) onGround += wheel.physicsWheel->m_groundObject ? 1 : 0;
    EXPECT_EQ(onGround, 4);
    wheeled->UpdateWheels();
    // Every wheel's suspension reached its pose parameter.
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(wheeled->GetPoseParameter(kPoseWheelFirst + i),
                        wheeled->m_wheels[i].physicsWheel->m_suspensionExtension);
    // The vehicle is released before the ground under it is deleted.
    wheeled->ReleasePhysics();
    ground.Delete();
}

// --- Axle checks -----------------------------------------------------------------------

TEST_F(WheeledTest, AxleChecksReportEveryAsymmetryWithTheDefinitionsName) {
    Wheeled* wheeled = MakeDriving();
    ASSERT_NE(wheeled, nullptr);
    // The unchanged car is symmetric, so the errors counted below come from the offsets of each
    // case.
    EXPECT_EQ(wheeled->CheckAxles(), 0);
    const std::string radius = "plain: wheel on same axle have diffrrent radius!";
    const std::string position = "plain: wheel position on same axle non symmetric!";
    const std::string single = "plain: vehicle axle with one wheel (or without wheels)!";
    // Each value that differs costs one line, and CheckAxles returns the number of lines. Shifting
    // wheel 0 by 0.01 in radius, x, y and z gives one radius line and three position lines, 4 in
    // all. Offsets of 0.00005 pass. The x values are compared as mirror images, y and z directly.
    // An axle with one wheel gives its single line and no comparisons.
    const struct {
        const char* what;
        int wheel;
        float dRadius, dx, dy, dz;
        bool drop;
        std::vector<std::string> lines;
    } cases[] = {
        {"within the tolerance", 1, 0.00005f, 0.00005f, 0.00005f, 0.00005f, false, {}},
        {"radius", 1, 0.01f, 0.0f, 0.0f, 0.0f, false, {radius}},
        {"x off the mirror", 3, 0.0f, 0.01f, 0.0f, 0.0f, false, {position}},
        {"y and z", 2, 0.0f, 0.0f, 0.01f, -0.01f, false, {position, position}},
        {"all four", 0, 0.01f, 0.01f, 0.01f, 0.01f, false, {radius, position, position, position}},
        {"one wheel", 2, 0.0f, 0.0f, 0.0f, 0.0f, true, {single}},
    };
    for (const auto& c : cases) {
        WheelRecord& wheel = wheeled->m_wheels[c.wheel];
        PhysicsVehicleWheel* physics = wheel.physicsWheel;
        // Keeps a full copy of the wheel, so every case starts from the symmetric car and the
        // offsets do not add up from case to case.
        const PhysicsVehicleWheel saved = *physics;
        physics->m_radius += c.dRadius;
        physics->m_connectionPoint += Vec3{c.dx, c.dy, c.dz};
        if (c.drop) wheel.physicsWheel = nullptr;
        // A new capture for each case keeps the lines of earlier cases out of the comparison.
        m_log = std::make_unique<test::LogCapture>(LOG_ALL);
        EXPECT_EQ(wheeled->CheckAxles(), int32_t(c.lines.size())) << c.what;
        EXPECT_EQ(m_log->Texts(LOG_ERROR), c.lines) << c.what;
        // The record's pointer is put back for the case that dropped it; the wheel's values follow
        // from the copy.
        wheel.physicsWheel = physics;
        *physics = saved;
    }
}

// --- Upgrades ----------------------------------------------------------------------------

class WheeledUpgradeTest : public WheeledTest {
protected:
    // Replaces the neutral ranges of the base fixture with ranges whose two ends differ, so the
    // effect of points becomes visible. The values not set here stay at the defaults of
    // UpgradeRanges.
    void SetUp() override {
        WheeledTest::SetUp();
        UpgradeRanges& r = GetVehicleSettings()->m_ranges;
        r = UpgradeRanges{};
        r.minSpeed = 100.0f, r.maxSpeed = 200.0f;
        r.minEngineInvI = 0.5f, r.maxEngineInvI = 1.5f;
        r.minBoost = 2.0f, r.maxBoost = 8.0f, r.baseBoost = 12.0f;
        r.minAntiRollK = 1000.0f, r.maxAntiRollK = 3000.0f;
        r.minCmassVerticalPos = -20.0f, r.maxCmassVerticalPos = 40.0f;
        r.minXLatFriction = 0.4f, r.maxXLatFriction = 0.8f;
        r.minYLatFriction = 1.0f, r.maxYLatFriction = 2.0f;
        r.minArmor = 0.5f, r.maxArmor = 2.5f;
        r.upNum = 6.0f, r.multiplier = 2.0f; // 12 points reach the maxima
    }
    // The ratios 10, 9, 8, 7, 6 are all different, so it shows which gears an upgrade rewrites.
    // The radii of the axles differ too, which reveals the axle a formula reads.
    static PhysicsVehicleDesc Desc() {
        PhysicsVehicleDesc desc;
        desc.m_frontAxle.m_wheelRadius = 0.35f;
        desc.m_rearAxle.m_wheelRadius = 0.5f;
        desc.m_centerOfMassOffset = Vec3{0.0f, 0.5f, 0.0f};
        for (int i = 0; i < 5; ++i) desc.m_gearRatios[i] = float(10 - i);
        return desc;
    }
    // Every point kind set to the same number.
    static UpgradeKit Kit(int32_t points) { return UpgradeKit{points, points, points, points, points}; }
};

TEST_F(WheeledUpgradeTest, NoPointsGiveTheMinimaAndFullPointsTheMaxima) {
    Wheeled* wheeled = Make("plain");
    ASSERT_NE(wheeled, nullptr);
    wheeled->m_settings = &m_record;
    VehicleSettings& settings = *GetVehicleSettings();
    const UpgradeRanges& r = settings.m_ranges;
    // Two values run against the points. Boost consumption is the base minus the boost, 12 - 2 =
    // 10 without points and 12 - 8 = 4 with all of them. The centre of mass starts at its maximum
    // and goes down: the factor falls from 1.4 to 0.8, which takes a height of 0.5 to 0.7 and then
    // to 0.4.
    const struct {
        const char* what;
        float speed, invI, boost, antiRoll, cmass, latX, latY, armor;
        int32_t total;
    } cases[] = {
        {"no points", r.minSpeed, r.minEngineInvI, r.baseBoost - r.minBoost, r.minAntiRollK,
         1.0f + 0.01f * r.maxCmassVerticalPos, r.minXLatFriction, r.minYLatFriction, r.minArmor, 0},
        {"multiplier x up_num points", r.maxSpeed, r.maxEngineInvI, r.baseBoost - r.maxBoost, r.maxAntiRollK,
         1.0f + 0.01f * r.minCmassVerticalPos, r.maxXLatFriction, r.maxYLatFriction, r.maxArmor, 12},
    };
    for (const auto& c : cases) {
        // The totals gather the base kit, the four selected kits and the
        // award kits of the mask.
        const int32_t p = c.total / 6;
        // Six kits count, so a total of 12 means 2 points in each of them. The chosen indices all
        // differ, so a kit index used on the wrong table would miss its points.
        m_record.baseKit = Kit(p);
        settings.m_bodyKits[2] = Kit(p);
        settings.m_engineKits[1] = Kit(p);
        settings.m_suspensionKits[5] = Kit(p);
        settings.m_teamKits[3] = Kit(p);
        settings.m_awardKits[1] = Kit(p);
        settings.m_awardKits[0] = Kit(100); // not in the mask
        wheeled->m_bodyKit = 2, wheeled->m_engineKit = 1, wheeled->m_suspensionKit = 5, wheeled->m_teamKit = 3;
        // Bit n of the mask stands for award kit n. 0x2 selects kit 1 and leaves out kit 0, whose
        // 100 points would spoil the totals.
        wheeled->m_awardKits = 0x2;
        PhysicsVehicleDesc desc = Desc();
        wheeled->ApplyUpgrades(desc);
        for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(wheeled->m_appliedKit[k], c.total) << c.what;
        // The third gear reaches the speed (km/h) at 6500 rpm.
        const float wheelSpeed = c.speed / 3.6f / 0.35f;
        EXPECT_NEAR(680.6784f / desc.m_gearRatios[2], wheelSpeed, 1e-3f * wheelSpeed) << c.what;
        // The first two gears follow from the third by fixed factors. With a third ratio of 8.577
        // the first is 8.577 x 5 / 3.5, about 12.25, and the second 8.577 x 5 / 4.2, about 10.21.
        EXPECT_NEAR(desc.m_gearRatios[0] / desc.m_gearRatios[2], 5.0f / 3.5f, 1e-5f) << c.what;
        EXPECT_NEAR(desc.m_gearRatios[1] / desc.m_gearRatios[2], 5.0f / 4.2f, 1e-5f) << c.what;
        EXPECT_FLOAT_EQ(desc.m_gearRatios[3], 7.0f) << "gears past the third keep theirs";
        EXPECT_FLOAT_EQ(desc.m_engineInvInertia, c.invI) << c.what;
        EXPECT_FLOAT_EQ(wheeled->m_boostConsumption, c.boost) << c.what;
        EXPECT_FLOAT_EQ(desc.m_antiRoll, c.antiRoll) << c.what;
        EXPECT_FLOAT_EQ(desc.m_centerOfMassOffset.y, 0.5f * c.cmass) << c.what;
        EXPECT_FLOAT_EQ(desc.m_lateral[0], c.latX) << c.what;
        EXPECT_FLOAT_EQ(desc.m_lateral[1], c.latY) << c.what;
        EXPECT_FLOAT_EQ(wheeled->m_armorFactor, c.armor) << c.what;
        // Each axle uses its own radius: drag is 0.0021 in front and 0.003 behind, and the
        // resistance is 30 times that, 0.063 and 0.09.
        EXPECT_FLOAT_EQ(desc.m_frontAxle.m_wheelDrag, 0.006f * 0.35f) << c.what;
        EXPECT_FLOAT_EQ(desc.m_frontAxle.m_wheelResistance, 30.0f * 0.006f * 0.35f) << c.what;
        EXPECT_FLOAT_EQ(desc.m_rearAxle.m_wheelDrag, 0.006f * 0.5f) << c.what;
        EXPECT_FLOAT_EQ(desc.m_rearAxle.m_wheelResistance, 30.0f * 0.006f * 0.5f) << c.what;
    }
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(WheeledUpgradeTest, BoostConsumptionAndArmorHaveTheirFloors) {
    Wheeled* wheeled = Make("plain");
    ASSERT_NE(wheeled, nullptr);
    wheeled->m_settings = &m_record;
    UpgradeRanges& r = GetVehicleSettings()->m_ranges;
    // The first case computes 5 - 8 = -3 and is lifted to min_boost, 2. The last stays above that
    // floor with 12 - 2 = 10. In the middle one FLT_MAX survives the subtraction, since 2 is far
    // below a float's precision at that size. Armor factors of 0 and -1 both come out as 1.
    const struct {
        float baseBoost, minArmor, maxArmor;
        int32_t points;
        float boost, armor;
    } cases[] = {
        {5.0f, 0.5f, 2.5f, 12, 2.0f, 2.5f},      // 5 - 8 is below min_boost
        {FLT_MAX, 0.0f, 0.0f, 0, FLT_MAX, 1.0f}, // no base_boost: unlimited; no armor: 1
        {12.0f, -1.0f, 1.0f, 0, 10.0f, 1.0f},    // a negative armor factor is 1
    };
    for (const auto& c : cases) {
        r.baseBoost = c.baseBoost, r.minArmor = c.minArmor, r.maxArmor = c.maxArmor;
        m_record.baseKit = Kit(c.points);
        PhysicsVehicleDesc desc = Desc();
        wheeled->ApplyUpgrades(desc);
        EXPECT_FLOAT_EQ(wheeled->m_boostConsumption, c.boost);
        EXPECT_FLOAT_EQ(wheeled->m_armorFactor, c.armor);
    }
}

TEST_F(WheeledUpgradeTest, NoSpeedKeepsTheHandlingsGearRatiosWithOneErrorNamingTheRecord) {
    Wheeled* wheeled = Make("plain");
    ASSERT_NE(wheeled, nullptr);
    wheeled->m_settings = &m_record;
    UpgradeRanges& r = GetVehicleSettings()->m_ranges;
    // A top speed of zero would mean a wheel speed of zero and a division by it in the gear
    // formula, so the ratios must stay as the handling gave them.
    r.minSpeed = 0.0f, r.maxSpeed = 0.0f;
    PhysicsVehicleDesc desc = Desc();
    wheeled->ApplyUpgrades(desc);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(desc.m_gearRatios[i], float(10 - i));
    ASSERT_EQ(m_log->Count(LOG_ERROR), 1);
    EXPECT_TRUE(Logged("test_car"));

    // Kit indices outside their tables and ranges without up_num or
    // multiplier add nothing and divide by nothing.
    r = UpgradeRanges{};
    r.minSpeed = 100.0f, r.maxSpeed = 200.0f;
    m_record.baseKit = Kit(1);
    // Each index lies outside its table, on either side, and the mask below has its five low bits
    // clear and all others set. Only the single point of the base kit may count.
    wheeled->m_bodyKit = 6, wheeled->m_engineKit = -1, wheeled->m_suspensionKit = 99, wheeled->m_teamKit = 4;
    wheeled->m_awardKits = ~0x1F;
    desc = Desc();
    wheeled->ApplyUpgrades(desc);
    EXPECT_EQ(wheeled->m_appliedKit[0], 1);
    // Speed (100 + 100 x 1) x 0.2 with the step over 1 x 1.
    EXPECT_NEAR(680.6784f / desc.m_gearRatios[2], 200.0f / 3.6f / 0.35f, 0.01f);

    // Points at the ends of the int32 range add up without overflowing.
    m_record.baseKit = Kit(INT32_MAX);
    // Index 0 is valid in every table, and 0x1F selects all five award kits. Together with the
    // base kit that is six times INT32_MAX, so the total has to be held at the limit; a wrapped
    // sum would come out wrong or negative.
    wheeled->m_bodyKit = wheeled->m_engineKit = wheeled->m_suspensionKit = wheeled->m_teamKit = 0;
    wheeled->m_awardKits = 0x1F;
    for (UpgradeKit& kit : GetVehicleSettings()->m_awardKits) kit = Kit(INT32_MAX);
    desc = Desc();
    wheeled->ApplyUpgrades(desc);
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(wheeled->m_appliedKit[k], INT32_MAX);
    m_record.baseKit = Kit(INT32_MIN);
    for (UpgradeKit& kit : GetVehicleSettings()->m_awardKits) kit = Kit(INT32_MIN);
    // desc is used again as it is, because only the applied totals are checked for the lower
    // limit.
    wheeled->ApplyUpgrades(desc);
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(wheeled->m_appliedKit[k], INT32_MIN);
    // The kits and the mask go back to zero, so the vehicle made below is built without any
    // points.
    for (UpgradeKit& kit : GetVehicleSettings()->m_awardKits) kit = Kit(0);
    wheeled->m_awardKits = 0;

    // The physics vehicle made without speed points drives on the handling's
    // own ratios.
    r.minSpeed = r.maxSpeed = 0.0f;
    m_record.baseKit = Kit(0);
    ASSERT_TRUE(wheeled->CreatePhysics());
    // The first three gears are the ones an upgrade rewrites, so they are the ones to compare with
    // the handling. The finite check names the failure a division by zero speed would cause.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(wheeled->GetPhysicsVehicle()->m_gearRatios[i]));
        EXPECT_FLOAT_EQ(wheeled->GetPhysicsVehicle()->m_gearRatios[i], m_handling.m_gearRatio[i]);
    }
}

// --- Wheel bones and pose parameters --------------------------------------------------

TEST_F(WheeledTest, ARigidAxleTiltsTowardsItsHigherWheelByAtMostThirtyDegrees) {
    m_handling.m_raxleType = kAxleRigid;
    Wheeled* wheeled = MakeDriving();
    ASSERT_NE(wheeled, nullptr);
    PhysicsVehicleWheel& left = *wheeled->m_wheels[2].physicsWheel;
    PhysicsVehicleWheel& right = *wheeled->m_wheels[3].physicsWheel;
    // A track width of 2.
    left.m_connectionPoint.x = -1.0f;
    right.m_connectionPoint.x = 1.0f;
    // The tilt is the angle of the height difference over the track, positive when the right
    // extension is larger. 0.1 over 2 gives atan(0.05), about 2.86 degrees, and 0.4 over 2 gives
    // 11.31. For 0.3 and 0.7 the right side is first held to 0.4, which leaves a difference of 0.1
    // again; the axle height is then 0.35.
    const struct {
        float yLeft, yRight, tilt;
    } cases[] = {
        {0.1f, 0.2f, std::atan(0.05f) * kRadToDegree}, // about 2.9 degrees
        {0.2f, 0.1f, -std::atan(0.05f) * kRadToDegree},
        {0.15f, 0.15f, 0.0f},
        {0.0f, 0.4f, 11.3099f},
        {0.3f, 0.7f, std::atan(0.05f) * kRadToDegree}, // held to 0.4 first
    };
    for (const auto& c : cases) {
        left.m_suspensionExtension = c.yLeft;
        right.m_suspensionExtension = c.yRight;
        wheeled->UpdateWheels();
        EXPECT_NEAR(wheeled->GetPoseParameter(kPoseRearAxleTilt), c.tilt, 1e-3f) << c.yLeft << " " << c.yRight;
        EXPECT_NEAR(wheeled->GetPoseParameter(kPoseRearAxleHeight),
                    (std::min(c.yLeft, 0.4f) + std::min(c.yRight, 0.4f)) * 0.5f, 1e-6f);
    }
    EXPECT_NEAR(std::atan(0.05f) * kRadToDegree, 2.862f, 1e-3f);
    // A narrow track: the steep slope is held to 30 degrees either way.
    left.m_connectionPoint.x = -0.1f;
    right.m_connectionPoint.x = 0.1f;
    // The track is now 0.2 and the extensions are 0 and 0.4, so the slope is 2 and its angle about
    // 63 degrees, well over the limit. The sign swaps the two sides.
    for (float sign : {1.0f, -1.0f}) {
        left.m_suspensionExtension = 0.2f - 0.2f * sign;
        right.m_suspensionExtension = 0.2f + 0.2f * sign;
        wheeled->UpdateWheels();
        EXPECT_FLOAT_EQ(wheeled->GetPoseParameter(kPoseRearAxleTilt), 30.0f * sign);
    }
    // The rigid axle's wheels turn too; its wheels' own pose parameters stay.
    left.m_renderAngle = 0.5f;
    wheeled->UpdateWheels();
    const Matrix4& bone = wheeled->GetBoneLocalTransform(wheeled->m_wheels[2].spinBone);
    EXPECT_NEAR(bone.GetRow(1).z, std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(bone.GetTranslation().x, -test::kCarHalfTrack, 1e-5f);
    // The left extension is 0.4 at this point, yet the wheel's own parameter stays 0: on a rigid
    // axle the suspension shows in the axle's tilt and height instead.
    EXPECT_FLOAT_EQ(wheeled->GetPoseParameter(kPoseWheelFirst + 2), 0.0f);
}

TEST_F(WheeledTest, IndependentWheelsTurnLeanWhenBentAndCarryTheirSuspensionAndTheSteering) {
    Wheeled* wheeled = MakeDriving();
    ASSERT_NE(wheeled, nullptr);
    // Four different values, so a pose parameter fed from another record's wheel would fail. The
    // render angles are set to zero to leave the lean as the only rotation of the bone.
    const float suspension[4] = {0.11f, 0.22f, 0.33f, 0.44f};
    for (int i = 0; i < 4; ++i) {
        wheeled->m_wheels[i].physicsWheel->m_suspensionExtension = suspension[i];
        wheeled->m_wheels[i].physicsWheel->m_renderAngle = 0.0f;
    }
    wheeled->GetPhysicsVehicle()->m_steerAngle = 0.1f;
    // The lean fits ten degrees for each unit that the bend factor lies below 0.75: 0.5 gives 2.5
    // and 0 gives 7.5. From 0.75 upwards the wheel stands straight.
    const struct {
        float bend, lean;
    } cases[] = {{0.5f, 2.5f}, {0.75f, 0.0f}, {1.0f, 0.0f}, {0.0f, 7.5f}};
    for (const auto& c : cases) {
        WheelRecord& wheel = wheeled->m_wheels[0];
        wheel.bendFactor = c.bend;
        wheeled->UpdateWheels();
        const Matrix4& bone = wheeled->GetBoneLocalTransform(wheel.spinBone);
        EXPECT_NEAR(std::atan2(bone.GetRow(0).y, bone.GetRow(0).x) * kRadToDegree, c.lean, 1e-4f) << c.bend;
        // The bone stays where the model put it.
        EXPECT_NEAR(bone.GetTranslation().x, -test::kCarHalfTrack, 1e-5f);
        EXPECT_NEAR(bone.GetTranslation().z, -test::kCarAxleZ, 1e-5f);
    }
    // Each record's pose parameter carries its own side's wheel (no ground
    // material: no diving, no hold to 0.4).
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(wheeled->GetPoseParameter(kPoseWheelFirst + i), suspension[i]);
    // The steering parameter is in degrees and has the opposite sign of the physics angle: 0.1 rad
    // becomes about -5.73.
    EXPECT_NEAR(wheeled->GetPoseParameter(kPoseSteering), -0.1f * kRadToDegree, 1e-4f);
}

// --- The tyre sound ------------------------------------------------------------------------

TEST(WheeledTireSound, SilentBelowOneAndAHalfTurnsPerSecondFullNear106RadiansPerSecond) {
    // The volume is 0 up to a spin just above 4.71 rad/s and then jumps to about 0.14, because the
    // line starts at 0.1 and adds 0.008488264 for each rad/s. At 50 it is about 0.524. At 106.1
    // the line passes 1 and the volume is held there. Only the size of the spin counts, not its
    // direction, and NaN gives silence.
    const struct {
        float spin, volume;
    } cases[] = {
        {0.0f, 0.0f},
        {4.71f, 0.0f},
        {-4.71f, 0.0f},
        {4.7124f, 0.1f + 4.7124f * 0.008488264f},
        {50.0f, 0.1f + 50.0f * 0.008488264f},
        {-50.0f, 0.1f + 50.0f * 0.008488264f},
        {105.0f, 0.1f + 105.0f * 0.008488264f},
        {106.1f, 1.0f},
        {1000.0f, 1.0f},
        {NAN, 0.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(Wheeled::GetTireSoundVolume(c.spin), c.volume, 1e-6f) << c.spin;
    // The line gives about 0.991 at 105, so the cap must not have been reached yet.
    EXPECT_LT(Wheeled::GetTireSoundVolume(105.0f), 1.0f);
}

} // namespace
} // namespace kyv::ai
