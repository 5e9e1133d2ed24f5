// The animal: steering over its neighbours' obstacle boxes, turning, the
// righting torque, the idle and patrol alternation without a navigation
// mesh, the vehicle bump that leads to the ram attack, and the flat-ground
// navigation filter.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "EntityLibraryTestWorld.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "entities/Animal.h"
#include "entities/AnimalNavFilter.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "support/LogCapture.h"
#include "world/ai/NavMesh.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/ObstacleList.h"
#include "world/game/GameLogic.h"

namespace kyv::game {
namespace {

constexpr const char* kAnimalDefs =
    "Def = {"
    " animal = { class = 'Animal', physics = { mass = 50 } },"
    " boxed_animal = { class = 'Animal', phys_box_min = Vec3(1, 2, 3), phys_box_max = Vec3(-1, 0, -3) },"
    " crate = { class = 'BaseEntity', physics = { solid_type = 2, mass = 2 } },"
    " marker = { class = 'BaseEntity' },"
    "}";

constexpr float kAnimalDegrees = 0.017453292f;

class AnimalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        test::StartEntityLibraryWorld(kAnimalDefs, m_defs);
        if (::testing::Test::HasFatalFailure()) return;
        test::StartEntityLibraryPhysics();
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        ai::SetGameLogic(&m_logic);
        ai::GetNavMesh().Destroy();
        GetGameTimer().SetGameTime(0.0f);
        GetGameTimer().SetDelta(0.1f);
    }
    void TearDown() override {
        ai::SetGameLogic(nullptr);
        ai::DestroyEntityContainer();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        m_log.reset();
    }

    template <class T = ai::BaseEntity> T* Spawn(const char* def, const char* name) {
        ai::BaseEntity* entity = m_container->SpawnEntityByDefName(name, def);
        EXPECT_NE(entity, nullptr) << def;
        return static_cast<T*>(entity);
    }
    Animal* MakeAnimal(const char* name = "deer") {
        auto* animal = Spawn<Animal>("animal", name);
        animal->SetPos(Vec3{0, 0, 0});
        m_log->Clear(); // the physics materials' script is not in these tests' data
        return animal;
    }
    // A crate whose body the neighbour scan finds, with one obstacle box
    // (in its own frame).
    ai::BaseEntity* Neighbour(const char* name, const Vec3& position, const Vec3& boxMin,
                              const Vec3& boxMax) {
        ai::BaseEntity* crate = Spawn("crate", name);
        crate->SetPos(position);
        EXPECT_TRUE(crate->InitPhysics());
        EXPECT_TRUE(crate->AddObstacleShape(boxMin, boxMax, 0));
        m_log->Clear(); // the physics materials' script is not in these tests' data
        return crate;
    }
    // The id of the state the thread runs first (0 when none).
    static int32_t RunningState(Animal& animal) {
        int32_t id = 0;
        animal.GetStateThread().ForEachEntry([&id](const auto& entry, bool pending) {
            if (!pending && id == 0 && entry.state != nullptr) id = entry.state->id;
        });
        return id;
    }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    ai::GameLogic m_logic;
    std::unique_ptr<test::LogCapture> m_log;
};

// The signed angle (radians) of a heading from (0, 0, -1), positive towards -X.
float AnimalHeadingAngle(const Vec3& heading) {
    return std::atan2(-heading.x, -heading.z);
}

TEST_F(AnimalTest, SteeringTakesTheNearestSectorTheNeighboursLeaveFree) {
    const float sector = Animal::kSectorAngle;
    struct Case {
        const char* what;
        Vec3 position, boxMin, boxMax;
        float previous; // angle of the previous heading
        float expect;   // angle of the heading
    };
    const Case cases[] = {
        // Corners at -14 .. +14 degrees block sectors 14 .. 17: +2 sectors is
        // the first free one.
        {"a box straight ahead", Vec3{0, 0, -5}, Vec3{-1, -1, -1}, Vec3{1, 1, 1}, 0.0f, 2 * sector},
        // A box within 0 .. 11.25 degrees blocks sector 16 alone: both
        // neighbours are free, the one nearer the previous heading wins, the
        // negative one on a tie.
        {"a tie goes to the negative side", Vec3{-1, 0, -10}, Vec3{-0.5f, -1, -0.5f}, Vec3{0.5f, 1, 0.5f},
         0.0f, -sector},
        {"a tie near a positive heading", Vec3{-1, 0, -10}, Vec3{-0.5f, -1, -0.5f}, Vec3{0.5f, 1, 0.5f},
         20 * kAnimalDegrees, sector},
        {"a box beyond the point", Vec3{0, 0, -25}, Vec3{-1, -1, -1}, Vec3{1, 1, 1}, 0.0f, 0.0f},
        {"a box around the animal", Vec3{0, 0, -1}, Vec3{-3, -1, -3}, Vec3{3, 1, 3}, 0.0f, 0.0f},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "crate" + std::to_string(index++);
        Animal* animal = MakeAnimal(("deer_" + name).c_str());
        ai::BaseEntity* crate = Neighbour(name.c_str(), c.position, c.boxMin, c.boxMax);
        animal->SetPreviousHeading(Vec3{-std::sin(c.previous), 0.0f, -std::cos(c.previous)});
        const Vec3 heading = animal->SteerToward(Vec3{0, 0, -20});
        ASSERT_EQ(animal->GetNearbyCount(), 1);
        EXPECT_NEAR(AnimalHeadingAngle(heading), c.expect, 1e-4f);
        EXPECT_NEAR(heading.Length(), 1.0f, 1e-4f);
        EXPECT_TRUE(Vec3::IsNear(animal->GetPreviousHeading(), heading, 1e-6f));
        crate->Remove();
        animal->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }
}

TEST_F(AnimalTest, SteeringWithoutNeighboursPointsAtThePointAndForgetsTheGone) {
    Animal* animal = MakeAnimal();
    ai::BaseEntity* crate = Neighbour("crate", Vec3{0, 0, -5}, Vec3{-1, -1, -1}, Vec3{1, 1, 1});
    (void)animal->SteerToward(Vec3{0, 0, -20});
    ASSERT_EQ(animal->GetNearbyCount(), 1);
    crate->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    // Before the next scan the gone neighbour only leaves the list.
    const Vec3 heading = animal->SteerToward(Vec3{10, 0, -10});
    EXPECT_EQ(animal->GetNearbyCount(), 0);
    EXPECT_TRUE(Vec3::IsNear(heading, Vec3{0.7071068f, 0, -0.7071068f}, 1e-5f));
}

TEST_F(AnimalTest, TurningWalksWithinTheLimitAndTurnsOnTheSpotBeyondIt) {
    struct Case {
        const char* what;
        float angle;
        int32_t playing;
        int32_t expect;
        bool turnsRoot;
    };
    const Case cases[] = {
        {"20 degrees off walks", 20.0f, Animal::kActivityWalk, Animal::kActivityWalk, true},
        {"30 degrees off turns left", 30.0f, Animal::kActivityWalk, Animal::kActivityRotLeft, false},
        {"-30 degrees off turns right", -30.0f, Animal::kActivityWalk, Animal::kActivityRotRight, false},
        {"20 degrees while turning goes on turning", 20.0f, Animal::kActivityRotLeft,
         Animal::kActivityRotLeft, false},
        {"-16 degrees while turning goes on turning", -16.0f, Animal::kActivityRotRight,
         Animal::kActivityRotRight, false},
        {"15 degrees while turning walks", 15.0f, Animal::kActivityRotLeft, Animal::kActivityWalk, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Animal::TurnStep step = Animal::ChooseTurn(c.angle, c.playing, Animal::kActivityWalk);
        EXPECT_EQ(step.activity, c.expect);
        EXPECT_EQ(step.turnsRoot, c.turnsRoot);
    }
}

TEST_F(AnimalTest, TheRootBoneTurnsAtMostFortyFiveDegreesASecond) {
    Animal* animal = MakeAnimal();
    GetGameTimer().SetDelta(0.1f);
    struct Case {
        const char* what;
        float heading; // degrees from the forward direction
        float turned;  // degrees after one 0.1 s frame
    };
    const Case cases[] = {
        {"20 degrees off turns 4.5", 20.0f, 4.5f},
        {"-20 degrees off turns -4.5", -20.0f, -4.5f},
        {"2 degrees off turns 2", 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        animal->SetPosRot(Quat::Identity(), Vec3{0, 0, 0});
        const float r = c.heading * kAnimalDegrees;
        const Vec3 heading{std::sin(r), 0.0f, -std::cos(r)};
        const float angle = animal->TurnAngle(heading);
        EXPECT_NEAR(angle, c.heading, 1e-3f);
        animal->TurnRootBone(angle);
        EXPECT_NEAR(animal->TurnAngle(heading), c.heading - c.turned, 1e-3f);
    }
}

TEST_F(AnimalTest, TheRightingTorqueActsOnlyOnATiltedOrFallenBody) {
    const Vec3 gravity{0.0f, -9.8f, 0.0f};
    struct Case {
        const char* what;
        Matrix4 world;
        Vec3 expect;
    };
    Matrix4 low = Matrix4::Identity();
    // Where the body stands does not matter: upright two units below the
    // origin is still upright.
    low.SetTranslation(Vec3{0, -2, 0});
    Matrix4 raisedOnBack = Matrix4::RotationZ(190 * kAnimalDegrees);
    raisedOnBack.SetTranslation(Vec3{0, 3, 0});
    const float s10 = std::sin(10 * kAnimalDegrees), c10 = std::cos(10 * kAnimalDegrees);
    const Case cases[] = {
        {"upright", Matrix4::Identity(), Vec3{0, 0, 0}},
        // Tilted 10 degrees about Z: g in the body is (-9.8 s, -9.8 c, 0).
        {"tilted", Matrix4::RotationZ(10 * kAnimalDegrees), Vec3{0, 0, -0.784f * s10}},
        // On its back, local X dipping below 0 (s = +4) or above it (s = -4):
        // (s, 0, 0) x 0.04 g, g's Y in the body being 9.8 cos 10.
        {"on its back, X below", Matrix4::RotationZ(190 * kAnimalDegrees), Vec3{0, 0, 4 * 0.392f * c10}},
        {"on its back, X above", Matrix4::RotationZ(170 * kAnimalDegrees), Vec3{0, 0, -4 * 0.392f * c10}},
        {"upright two units below the origin", low, Vec3{0, 0, 0}},
        {"on its back three units above it", raisedOnBack, Vec3{0, 0, 4 * 0.392f * c10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec3 torque = Animal::RightingTorque(c.world, c.world, gravity);
        EXPECT_TRUE(Vec3::IsNear(torque, c.expect, 1e-4f)) << torque.x << " " << torque.y << " " << torque.z;
    }
}

TEST_F(AnimalTest, WithoutANavigationMeshTheAnimalIdlesAndPatrolsEmptyHanded) {
    Animal* animal = MakeAnimal();
    animal->Update();
    EXPECT_EQ(RunningState(*animal), Animal::kStateIdle);
    const float idleEnd = animal->GetTimer();
    EXPECT_GE(idleEnd, 3.0f);
    EXPECT_LE(idleEnd, 5.0f);
    GetGameTimer().SetGameTime(idleEnd - 0.01f);
    animal->Update();
    EXPECT_EQ(RunningState(*animal), Animal::kStateIdle);
    // The idle ends: the patrol finds no mesh, builds no path ...
    GetGameTimer().SetGameTime(idleEnd);
    animal->Update();
    EXPECT_EQ(RunningState(*animal), Animal::kStatePatrol);
    EXPECT_EQ(animal->GetPath().m_count, 0);
    // ... and idles again at its next run, for another 3 to 5 s.
    animal->Update();
    EXPECT_EQ(RunningState(*animal), Animal::kStateIdle);
    EXPECT_GE(animal->GetTimer(), idleEnd + 3.0f);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0) << ::testing::PrintToString(m_log->Lines());
}

TEST_F(AnimalTest, AVehicleThatBumpsTheAnimalIsRammedWhenTheIdleEnds) {
    Animal* animal = MakeAnimal();
    // Stand-ins that answer the vehicle kind test (a whole vehicle needs its
    // model); their own class comes back before they go.
    ai::BaseEntity* truck = Spawn("marker", "truck");
    ai::BaseEntity* other = Spawn("marker", "other");
    ai::BaseEntity* marker = Spawn("marker", "marker");
    const ClassInfo* plain = truck->GetClass();
    truck->SetClass(ai::FindGameClass("Vehicle"));
    other->SetClass(ai::FindGameClass("Vehicle"));
    truck->SetPos(Vec3{0, 0, -20});
    animal->Update();

    ai::ContactRecord bump;
    bump.a = marker;
    bump.b = animal;
    animal->OnCollision(bump, 1);
    EXPECT_EQ(animal->GetTarget(), ai::EntityId{}) << "not a vehicle";
    bump.a = animal;
    bump.b = truck;
    animal->OnCollision(bump, 0);
    EXPECT_EQ(animal->GetTarget(), truck->m_id);
    bump.b = other;
    animal->OnCollision(bump, 0);
    EXPECT_EQ(animal->GetTarget(), truck->m_id) << "a live target is kept";

    animal->Update();
    EXPECT_EQ(RunningState(*animal), Animal::kStateRamAttack);
    // Facing it, out of reach, and nothing on the (empty) mesh in the way:
    // it charges.
    int32_t stage = -1;
    animal->GetStateThread().ForEachEntry([&stage](const auto& entry, bool) { stage = entry.stage; });
    EXPECT_EQ(stage, 3);
    EXPECT_EQ(animal->GetTarget(), truck->m_id);
    // A target that is gone ends the attack.
    truck->Remove();
    animal->Update();
    EXPECT_EQ(RunningState(*animal), Animal::kStateIdle);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0) << ::testing::PrintToString(m_log->Lines());
    truck->SetClass(plain);
    other->SetClass(plain);
}

TEST_F(AnimalTest, ThePhysicsBoxFollowsTheDefinitionOrTheLocalBounds) {
    struct Case {
        const char* def;
        Vec3 min, max;
    };
    const Case cases[] = {
        {"animal", Vec3{-1, -1, -1}, Vec3{1, 1, 1}},
        {"boxed_animal", Vec3{-1, 0, -3}, Vec3{1, 2, 3}}, // corners given the wrong way round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        auto* animal = Spawn<Animal>(c.def, c.def);
        ASSERT_TRUE(animal->InitPhysics());
        ASSERT_NE(animal->m_physicsObject, nullptr);
        EXPECT_EQ(animal->m_physicsObject->m_owner, animal);
        BoundingBox box;
        animal->m_physicsObject->GetWorldAabb(box);
        EXPECT_NEAR(box.min.x, c.min.x, 0.1f);
        EXPECT_NEAR(box.max.y, c.max.y, 0.1f);
        EXPECT_NEAR(box.max.z, c.max.z, 0.1f);
        ASSERT_NE(animal->m_obstacle, nullptr);
        EXPECT_EQ(animal->m_obstacle->boxCount, 1);
    }
}

TEST(AnimalNavFilterTest, OnlyWideFlatNodesAreAccepted) {
    struct Case {
        const char* what;
        uint8_t sizeX, sizeZ;
        int16_t normalX, normalZ;
        bool accepted;
    };
    // An up component of 0.97 is a stored component of about 7966.
    const Case cases[] = {
        {"flat 2 by 2", 2, 2, 0, 0, true},
        {"one cell wide", 1, 2, 0, 0, false},
        {"one cell deep", 2, 1, 0, 0, false},
        {"just flat enough", 6, 6, 7900, 0, true},
        {"just too steep", 6, 6, 0, 8000, false},
        {"components past the unit circle", 2, 2, 32767, 32767, false},
    };
    const AnimalNavFilter& filter = GetAnimalNavFilter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ai::NavNode node;
        node.sizeX = c.sizeX;
        node.sizeZ = c.sizeZ;
        node.normalX = c.normalX;
        node.normalZ = c.normalZ;
        EXPECT_EQ(filter.CanEnter(node, Vec3{1, 0, 0}), c.accepted);
    }
    const Vec3 jump{3, 5, 4};
    EXPECT_FLOAT_EQ(ai::NavCostModel::Default().JumpCost(Vec3{}, jump), 4.0f);
    EXPECT_EQ(filter.JumpCost(Vec3{}, jump), 3.4028235e38f);
    // Costs and estimates stay the default's.
    ai::NavNode flat;
    EXPECT_EQ(filter.CostFactor(flat, jump), ai::NavCostModel::Default().CostFactor(flat, jump));
    EXPECT_EQ(filter.Heuristic(Vec3{}, jump), ai::NavCostModel::Default().Heuristic(Vec3{}, jump));
}

} // namespace
} // namespace kyv::game
