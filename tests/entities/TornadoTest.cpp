// The tornado's radius, path movement, caught list and forces, and the
// snowstorm's wind, against dynamic crates of a physics world without
// gravity along X and Z.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EntityLibraryTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "entities/EntityPreStep.h"
#include "entities/Snowstorm.h"
#include "entities/Tornado.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "support/LogCapture.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/PathObject.h"
#include "world/entity/Variant.h"
#include "world/game/GameLogic.h"
#include "world/game/PlayerSlots.h"

namespace kyv::game {
namespace {

// The crate is the only entry with a body, and its mass of 2 enters the expected velocities below.
// The inner radius of wide_inner is larger than its radius, and marker serves as an entity that is
// neither a path nor a body.
constexpr const char* kTornadoDefs =
    "Def = {"
    " tornado = { class = 'Tornado', speed = 6, radius = 15, inner_radius = 4 },"
    " wide_inner = { class = 'Tornado', radius = 12, inner_radius = 15 },"
    " plain_tornado = { class = 'Tornado' },"
    " storm = { class = 'Snowstorm', force = 0.5 },"
    " path = { class = 'PathObject' },"
    " crate = { class = 'BaseEntity', physics = { solid_type = 2, mass = 2 } },"
    " marker = { class = 'BaseEntity' },"
    "}";

// Forces are applied just before one physics step of this length, so a velocity after it is force
// / mass * kSubStep.
constexpr float kSubStep = PhysicsWorld::kSubStep;

// Holds a world with physics, one container and a game logic for the tornado and snowstorm tests.
// The tests call the movement, catching and force steps by hand in place of the frame loop, so
// each step can be checked on its own.
class TornadoTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        test::StartEntityLibraryWorld(kTornadoDefs, m_defs);
        if (::testing::Test::HasFatalFailure()) return;
        test::StartEntityLibraryPhysics();
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        // The logic belongs to the fixture; TearDown takes the global pointer away before anything
        // else is destroyed.
        ai::SetGameLogic(&m_logic);
        GetGameTimer().SetGameTime(0.0f);
    }
    void TearDown() override {
        ai::SetGameLogic(nullptr);
        // The entities go before the physics world, since the crates still have bodies in it.
        ai::DestroyEntityContainer();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        m_log.reset();
    }

    // The cast is not checked, so T must fit the class of the definition. The name is used as
    // given, and tests that spawn in a loop add a number to it.
    template <class T = ai::BaseEntity> T* Spawn(const char* def, const char* name) {
        ai::BaseEntity* entity = m_container->SpawnEntityByDefName(name, def);
        EXPECT_NE(entity, nullptr) << def;
        return static_cast<T*>(entity);
    }
    ai::BaseEntity* Crate(const char* name, const Vec3& position) {
        ai::BaseEntity* crate = Spawn("crate", name);
        // The position is set first, so that the body is created where the crate stands.
        crate->SetPos(position);
        EXPECT_TRUE(crate->InitPhysics());
        EXPECT_NE(crate->m_physicsObject, nullptr);
        m_log->Clear(); // the physics materials' script is not in these tests' data
        return crate;
    }
    ai::PathObject* Path(const char* name, const std::vector<Vec3>& points) {
        auto* path = Spawn<ai::PathObject>("path", name);
        for (const Vec3& p : points) EXPECT_TRUE(path->AddPoint(p));
        return path;
    }
    // Removed, then deleted by the container's two flushes.
    void Delete(ai::BaseEntity* entity) {
        entity->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }
    Tornado* MakeTornado(const char* name, const Vec3& position) {
        auto* tornado = Spawn<Tornado>("tornado", name);
        tornado->SetPos(position);
        return tornado;
    }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    ai::GameLogic m_logic;
    std::unique_ptr<test::LogCapture> m_log;
};

// Compares axis by axis; a tolerance of zero asks for equal values.
void ExpectNear(const Vec3& a, const Vec3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(TornadoTest, TheCatchRadiusIsAtLeastTenPastTheInnerRadius) {
    // The radius becomes the larger of its own value and inner + 10: 15 against 14 stays 15, and
    // 12 against 25 becomes 25. The last definition has neither key and shows the defaults, 100
    // and 15.
    const struct {
        const char* def;
        float radius, inner;
    } cases[] = {{"tornado", 15.0f, 4.0f}, {"wide_inner", 25.0f, 15.0f}, {"plain_tornado", 100.0f, 15.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        auto* tornado = Spawn<Tornado>(c.def, c.def);
        EXPECT_EQ(tornado->m_radius, c.radius);
        EXPECT_EQ(tornado->m_innerRadius, c.inner);
    }
}

TEST_F(TornadoTest, PathPointsAreFollowedAsALoop) {
    Tornado* tornado = MakeTornado("t", Vec3{0, 0, 0});
    Path("loop", {Vec3{0, 0, 0}, Vec3{10, 0, 0}, Vec3{10, 0, 10}});
    ASSERT_TRUE(tornado->SetPath("loop"));
    // Each step in turn: the index after it and where the tornado stands.
    // The walk measures from where the tornado stood when the step began;
    // a point reached with the step used up leaves it there.
    const struct {
        float step;
        int32_t index;
        Vec3 position;
    } steps[] = {
        {4.0f, 1, Vec3{4, 0, 0}},                    // point 0 underfoot reached, on towards 1
        {6.0f, 2, Vec3{4, 0, 0}},                    // point 1 reached exactly
        {5.0f, 2, Vec3{6.5724788f, 0, 4.2874646f}},  // towards point 2
        {12.0f, 0, Vec3{5.5290852f, 0, 7.0834611f}}, // point 2 reached, on towards 0
    };
    for (const auto& s : steps) {
        tornado->MoveAlongPath(s.step);
        EXPECT_EQ(tornado->GetNextPoint(), s.index);
        ExpectNear(tornado->GetWorldPosition(), s.position, 1e-4f);
    }
}

TEST_F(TornadoTest, CoincidentPathPointsEndTheWalkAfterOnePass) {
    const struct {
        const char* what;
        std::vector<Vec3> points;
        Vec3 end;
    } cases[] = {
        {"every point underfoot", {Vec3{3, 0, 3}, Vec3{3, 0, 3}, Vec3{3, 0, 3}}, Vec3{3, 0, 3}},
        {"points a hair apart", {Vec3{3, 0, 3}, Vec3{3.00001f, 0, 3}}, Vec3{3.00001f, 0, 3}},
    };
    int32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The entities of earlier cases stay in the container, so each case needs names of its
        // own.
        const std::string name = "p" + std::to_string(n++);
        Tornado* tornado = MakeTornado(("t" + name).c_str(), Vec3{3, 0, 3});
        Path(name.c_str(), c.points);
        ASSERT_TRUE(tornado->SetPath(name.c_str()));
        tornado->MoveAlongPath(1000.0f);
        ExpectNear(tornado->GetWorldPosition(), c.end, 1e-4f);
        EXPECT_EQ(tornado->GetNextPoint(), 0);
    }
}

TEST_F(TornadoTest, SetPathSwitchesStopsOrKeepsTheOldPath) {
    Tornado* tornado = MakeTornado("twister", Vec3{0, 0, 0});
    ai::PathObject* first = Path("first", {Vec3{0, 0, 0}, Vec3{10, 0, 0}});
    ai::PathObject* second = Path("second", {Vec3{0, 0, 0}, Vec3{0, 0, 10}});
    // An entity that can be found by name but is not a path must be refused just like a missing
    // name.
    Spawn("marker", "not_a_path");
    tornado->m_pathName = "first";
    // PostLoad turns the name into the id of the path; the walk itself uses the id.
    ASSERT_TRUE(tornado->PostLoad());
    ASSERT_EQ(tornado->m_path, first->m_id);
    tornado->MoveAlongPath(1.0f);
    // Moves the index off 0, so that the check after the loop can show that it was set back.
    ASSERT_EQ(tornado->GetNextPoint(), 1);
    const struct {
        const char* text;
        ai::EntityId path;
        int32_t errors;
    } cases[] = {
        {"second", second->m_id, 0},
        {"nowhere", second->m_id, 1},
        {"not_a_path", second->m_id, 1},
        {"", ai::EntityId{}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        m_log->Clear();
        ai::Variant value;
        value.SetString(c.text);
        // The input counts as handled even when the path is not found; just the log and the kept
        // path tell the difference.
        EXPECT_TRUE(tornado->AcceptEvent("SetPath", nullptr, nullptr, value));
        EXPECT_EQ(tornado->m_path, c.path);
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.errors);
        // The input changes the path in use but not the name from the level, which still reads
        // "first".
        EXPECT_STREQ(tornado->m_pathName.c_str(), "first");
    }
    EXPECT_EQ(tornado->GetNextPoint(), 0);
    m_log->Clear();
    ai::Variant value;
    value.SetString("nowhere");
    tornado->AcceptEvent("SetPath", nullptr, nullptr, value);
    EXPECT_EQ(m_log->Count(LOG_ERROR, "Can not find path 'nowhere' for tornado 'twister'"), 1);
    // Without a path the tornado stands still.
    const Vec3 before = tornado->GetWorldPosition();
    tornado->MoveAlongPath(5.0f);
    ExpectNear(tornado->GetWorldPosition(), before, 0.0f);
}

TEST_F(TornadoTest, PostLoadFailsOnAPathNameOfNoPath) {
    Tornado* tornado = MakeTornado("twister", Vec3{0, 0, 0});
    tornado->m_pathName = "missing";
    EXPECT_FALSE(tornado->PostLoad());
    EXPECT_EQ(m_log->Count(LOG_ERROR, "Can not find path 'missing' for tornado 'twister'"), 1);
    // A failed lookup leaves no path behind, so the tornado would stand still.
    EXPECT_TRUE(tornado->m_path.IsNone());
}

TEST_F(TornadoTest, TheCaughtListFollowsTheBodiesInReach) {
    Tornado* tornado = MakeTornado("t", Vec3{0, 0, 0});
    ai::BaseEntity* near = Crate("near", Vec3{5, 0, 0});
    ai::BaseEntity* far = Crate("far", Vec3{40, 0, 0});
    ai::BaseEntity* own = Crate("own", Vec3{0, 0, 5});
    // Bound to the tornado and only 5 away from it, this crate is within the radius of 15 and must
    // still be left out.
    ai::BaseEntity::BindChildToBone(0, own, tornado);
    tornado->UpdateCaught();
    ASSERT_EQ(tornado->GetCaughtCount(), 1);
    EXPECT_EQ(tornado->GetCaught(0).entity, near->m_id);
    EXPECT_EQ(tornado->GetCaught(0).state, Tornado::CatchState::Catching);

    // The near crate leaves, the far one comes in reach.
    near->m_physicsObject->Teleport(Vec3{60, 0, 0});
    far->m_physicsObject->Teleport(Vec3{-6, 0, 0});
    // One step lets the physics world take up the teleported bodies before the tornado looks for
    // them again.
    PhysicsWorld::Step(kSubStep);
    tornado->UpdateCaught();
    ASSERT_EQ(tornado->GetCaughtCount(), 1);
    EXPECT_EQ(tornado->GetCaught(0).entity, far->m_id);

    // A removed entity's record goes.
    far->Remove();
    // The container has not flushed its deletions yet, so the record must go as soon as the entity
    // is removed and not only once it is deleted.
    tornado->UpdateCaught();
    EXPECT_EQ(tornado->GetCaughtCount(), 0);
}

// The velocity a force applied before one sub-step gives a body of mass 2.
Vec3 VelocityAfterOneSubStep(const Vec3& force) {
    // With mass 2 this is force / 2 * kSubStep; for example, a force of 4 gives 2 * kSubStep.
    return force * (1.0f / 2.0f * kSubStep);
}

TEST_F(TornadoTest, CatchingDrawsTheBodyInWithASwirl) {
    // How the push is applied depends on the body's own spin: a still body is pushed off its
    // centre and starts to turn, while one that already spins is pushed at the centre and keeps
    // its spin.
    const struct {
        const char* what;
        Vec3 spin;
        bool atCentre;
    } cases[] = {{"a still body is pushed off its centre", Vec3{}, false},
                 {"a spinning body is pushed at its centre", Vec3{0, 3, 0}, true}};
    int32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases lie 60 apart in z, beyond the radius of 30, so that neither tornado catches
        // the other's crate.
        const float z = 60.0f * float(n) - 30.0f;
        // The crate is 20 away horizontally, more than three inner radii (12), so it stays in the
        // catching state.
        Tornado* tornado = MakeTornado(("t" + std::to_string(n)).c_str(), Vec3{-10.0f, 0, z});
        tornado->m_radius = 30.0f;
        ai::BaseEntity* crate = Crate(("c" + std::to_string(n)).c_str(), Vec3{10.0f, 0, z});
        ++n;
        PhysicsObject* body = crate->m_physicsObject;
        body->SetAngularVelocity(c.spin);
        tornado->UpdateCaught();
        ASSERT_EQ(tornado->GetCaughtCount(), 1);
        tornado->ApplyForces(kSubStep);
        PhysicsWorld::Step(kSubStep);
        EXPECT_EQ(tornado->GetCaught(0).state, Tornado::CatchState::Catching);
        // D = (-20, 20, 0); sideways (0, 0, 1) by the inner radius 4.
        const Vec3 aim{-20.0f, 20.0f, 4.0f};
        const float len = aim.Length();
        // With len = 28.57 the push is (exp(0.112) - 0.99) / 28.57, about 0.0045 per unit of aim,
        // times the catch force and the mass.
        const float factor = (std::exp(0.8f * 4.0f / len) - 0.99f) / len * tornado->m_catchForce * 2.0f;
        const Vec3 expected = VelocityAfterOneSubStep(aim * factor);
        const Vec3 v = body->GetLinearVelocity();
        // The tolerance is five percent of the expected value, and y is left out because gravity
        // acts along it.
        EXPECT_NEAR(v.x, expected.x, 0.05f * std::fabs(expected.x));
        EXPECT_NEAR(v.z, expected.z, 0.05f * std::fabs(expected.z));
        const Vec3 w = body->GetAngularVelocity();
        if (c.atCentre) {
            ExpectNear(w, c.spin, 0.05f);
        } else {
            EXPECT_GT(w.Length(), 1e-3f);
        }
    }
}

TEST_F(TornadoTest, CatchAndSpinFactorsNearAndFar) {
    // The push per unit of aim and mass, read back from the velocity one
    // sub-step gives: (exp(0.8 r / len) - 0.99) / max(len, 1). Bodies at the
    // axis point's height, x from it: catching aims at (-x, 0, r), spinning
    // at (-x, 0, 0). At len = r (spinning at x = r) that is
    // (exp(0.8) - 0.99) / r; far away it nears 0.01 / len.
    const float r = 4.0f;
    // The divisor never falls below 1, so the push stays bounded close to the axis point.
    const auto factor = [r](float len) { return (std::exp(0.8f * r / len) - 0.99f) / std::max(len, 1.0f); };
    // At x = 12.5 the crate is just past 3 * 4 = 12 and is still being caught. At x = 4 it is
    // spun, and the factor is (2.2255 - 0.99) / 4, about 0.309; at 90 it has dropped to about
    // 0.0005.
    const struct {
        const char* what;
        float x;
        float factor;
    } cases[] = {
        {"catching far off", 90.0f, factor(std::sqrt(8100.0f + r * r))},
        {"catching just outside three inner radii", 12.5f, factor(std::sqrt(12.5f * 12.5f + r * r))},
        {"spinning at the inner radius", r, (std::exp(0.8f) - 0.99f) / r},
    };
    int32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const float z = 40.0f * float(n) - 40.0f;
        // The axis point lies 20 above the tornado, so y = -20 puts it at the crate's height and
        // leaves no vertical part in the aim.
        Tornado* tornado = MakeTornado(("t" + std::to_string(n)).c_str(), Vec3{-50.0f, -20.0f, z});
        tornado->m_radius = 95.0f;
        // With both forces at 1 the velocity shows the bare factor, whichever of the two states
        // applies.
        tornado->m_catchForce = 1.0f;
        tornado->m_rotForce = 1.0f;
        ai::BaseEntity* crate = Crate(("c" + std::to_string(n)).c_str(), Vec3{-50.0f + c.x, 0.0f, z});
        ++n;
        crate->m_physicsObject->SetAngularVelocity(Vec3{0, 3, 0}); // pushed at the centre
        tornado->UpdateCaught();
        ASSERT_EQ(tornado->GetCaughtCount(), 1);
        tornado->ApplyForces(kSubStep);
        PhysicsWorld::Step(kSubStep);
        const Vec3 v = crate->m_physicsObject->GetLinearVelocity();
        // Mass cancels: v.x = -x * factor * sub-step.
        EXPECT_NEAR(-v.x / (c.x * kSubStep), c.factor, 0.05f * c.factor);
        // Out of the next case's reach.
        Delete(crate);
    }
}

TEST_F(TornadoTest, SpinningAndLateDrops) {
    // inner radius 4: spun within 12 of the axis, dropped beyond 24 once a
    // fifth of rot_time (10 s) is over. drop_speed 40, drop_time 15.
    const struct {
        const char* what;
        float moveTo;   // horizontal distance after the catch
        float secondDt; // the next sub-step's time
        Vec3 velocity;  // set before that sub-step
        Tornado::CatchState state;
        Vec3 dropVelocity;
    } cases[] = {
        {"spun near the axis", 5.0f, 0.5f, Vec3{}, Tornado::CatchState::Spinning, Vec3{}},
        {"drifted out early: still spun", 30.0f, 1.0f, Vec3{}, Tornado::CatchState::Spinning, Vec3{}},
        {"drifted out late: dropped", 30.0f, 2.5f, Vec3{3, 5, 4}, Tornado::CatchState::Dropped,
         Vec3{24.0f, 12.0f, 32.0f}},
        {"spin time over: dropped without horizontal speed", 5.0f, 11.0f, Vec3{0, -2, 0},
         Tornado::CatchState::Dropped, Vec3{0.0f, 12.0f, 0.0f}},
    };
    int32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Tornadoes 60 apart with a radius of 15 keep each case to its own crate.
        const float z = 60.0f * float(n) - 90.0f;
        Tornado* tornado = MakeTornado(("t" + std::to_string(n)).c_str(), Vec3{0, 0, z});
        ai::BaseEntity* crate = Crate(("c" + std::to_string(n)).c_str(), Vec3{10.0f, 0.0f, z});
        ++n;
        PhysicsObject* body = crate->m_physicsObject;
        tornado->UpdateCaught();
        ASSERT_EQ(tornado->GetCaughtCount(), 1);
        // Within three inner radii: spun in the same sub-step.
        tornado->ApplyForces(0.25f);
        ASSERT_EQ(tornado->GetCaught(0).state, Tornado::CatchState::Spinning);
        // The spin timer starts at 10 and loses the time of the very sub-step that began the spin.
        EXPECT_FLOAT_EQ(tornado->GetCaught(0).time, 9.75f);

        // The caught list is not updated again, so the record survives a move to 30, which is
        // beyond the radius.
        body->Teleport(Vec3{c.moveTo, 0.0f, z});
        body->SetLinearVelocity(c.velocity);
        tornado->ApplyForces(c.secondDt);
        EXPECT_EQ(tornado->GetCaught(0).state, c.state);
        if (c.state == Tornado::CatchState::Dropped) {
            // The same timer field now counts the drop time, starting from the full 15.
            EXPECT_FLOAT_EQ(tornado->GetCaught(0).time, 15.0f);
            ExpectNear(body->GetLinearVelocity(), c.dropVelocity, 1e-3f);
            // Dropped bodies are ignored until drop_time is over, then caught again.
            tornado->ApplyForces(14.0f);
            // 15 - 14 leaves one second, so the body is still ignored and its velocity stays
            // untouched.
            EXPECT_EQ(tornado->GetCaught(0).state, Tornado::CatchState::Dropped);
            ExpectNear(body->GetLinearVelocity(), c.dropVelocity, 1e-3f);
            tornado->ApplyForces(1.5f);
            // Another 1.5 s uses up the rest. The body goes back to catching first, even in the
            // case where it is near enough to be spun.
            EXPECT_EQ(tornado->GetCaught(0).state, Tornado::CatchState::Catching);
        }
    }
}

TEST_F(TornadoTest, TheSubStepsOfAFrameShareItsGameTime) {
    Tornado* tornado = MakeTornado("t", Vec3{0, 0, 0});
    Crate("c", Vec3{5, 0, 0});
    tornado->UpdateCaught();
    ASSERT_EQ(tornado->GetCaughtCount(), 1);
    // Three sub-steps of a 0.3 s frame: the spin timer loses 0.3 s in all.
    GetGameTimer().SetDelta(0.3f);
    // The arguments are the number of sub-steps and the index of this one. Each should take 0.3 /
    // 3 = 0.1 s off the timer; taking the whole frame time in each would cost 0.9 s.
    for (uint32_t i = 0; i < 3; ++i) RunEntityPreStep(3, i);
    // The timer is shared by all tests, so the delta is set back to zero.
    GetGameTimer().SetDelta(0.0f);
    EXPECT_EQ(tornado->GetCaught(0).state, Tornado::CatchState::Spinning);
    EXPECT_NEAR(tornado->GetCaught(0).time, tornado->m_rotTime - 0.3f, 1e-5f);
}

TEST_F(TornadoTest, ABodyAtTheAxisPointTakesNoForce) {
    // The axis point is 20 above the tornado and so falls exactly on the crate at the origin.
    Tornado* tornado = MakeTornado("t", Vec3{0, -20, 0});
    ai::BaseEntity* crate = Crate("c", Vec3{0, 0, 0});
    // Without an inner radius the aim has no sideways part either. Its length is then zero, and an
    // unguarded 0 / 0 in the factor would give NaN.
    tornado->m_innerRadius = 0.0f;
    tornado->m_radius = 30.0f;
    tornado->UpdateCaught();
    ASSERT_EQ(tornado->GetCaughtCount(), 1);
    tornado->ApplyForces(kSubStep);
    PhysicsWorld::Step(kSubStep);
    const Vec3 v = crate->m_physicsObject->GetLinearVelocity();
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0) << (m_log->Empty() ? "" : m_log->Texts().back());
}

TEST_F(TornadoTest, TheRegistryHoldsThirtyTwoInOrder) {
    std::vector<Tornado*> made;
    // Spawns one more than the registry holds; the last is created all the same but is not
    // registered, and it logs the error.
    for (int32_t i = 0; i < Tornado::kMaxRegistered + 1; ++i)
        made.push_back(MakeTornado(("t" + std::to_string(i)).c_str(), Vec3{}));
    EXPECT_EQ(m_log->Count(LOG_ERROR, "Too many Tornado on level (maximum allowed '32')"), 1);
    ASSERT_EQ(Tornado::GetRegisteredCount(), Tornado::kMaxRegistered);
    EXPECT_EQ(Tornado::GetRegistered(Tornado::kMaxRegistered - 1), made[Tornado::kMaxRegistered - 1]);
    Delete(made[3]);
    // The freed slot is not given to the tornado that was turned away, so the count drops to 31.
    ASSERT_EQ(Tornado::GetRegisteredCount(), Tornado::kMaxRegistered - 1);
    // Later entries move down by one and keep their order, so an index is only good until the next
    // removal.
    EXPECT_EQ(Tornado::GetRegistered(3), made[4]);
    EXPECT_EQ(Tornado::GetRegistered(0), made[0]);
}

TEST_F(TornadoTest, ThePathAndItsNameAreSavedButNotTheCaughtList) {
    Tornado* tornado = MakeTornado("t", Vec3{0, 0, 0});
    ai::PathObject* loop = Path("loop", {Vec3{0, 0, 0}, Vec3{10, 0, 0}, Vec3{10, 0, 10}});
    Crate("c", Vec3{5, 0, 0});
    tornado->m_pathName = "loop";
    ASSERT_TRUE(tornado->PostLoad());
    // Moves the next point on to 1 before the save, so that the 0 checked at the end is not just
    // the value that was saved.
    tornado->MoveAlongPath(4.0f);
    tornado->UpdateCaught();
    ASSERT_EQ(tornado->GetCaughtCount(), 1);
    BinaryBuffer image;
    ASSERT_TRUE(tornado->SaveState(image));
    auto* back = Spawn<Tornado>("tornado", "back");
    ASSERT_TRUE(back->RestoreState(image));
    // All bytes are used although a body was caught, so the record holds no trailing data for the
    // list.
    EXPECT_EQ(image.GetRemaining(), 0u);
    // The id still fits because the path entity lives on in the same container.
    EXPECT_EQ(back->m_path, loop->m_id);
    EXPECT_STREQ(back->m_pathName.c_str(), "loop");
    EXPECT_EQ(back->GetCaughtCount(), 0);
    // The walk begins again at point 0 after a restore and does not resume at the saved tornado's
    // point.
    EXPECT_EQ(back->GetNextPoint(), 0);
}

// --- Snowstorm ----------------------------------------------------------------------

class SnowstormTest : public TornadoTest {
protected:
    // The level's storm, blowing along -Z (its identity orientation).
    Snowstorm* Storm() {
        auto* storm = Spawn<Snowstorm>("storm", "storm");
        // Spawning alone makes the storm the global one, provided that no other was there first.
        EXPECT_EQ(Snowstorm::GetGlobal(), storm);
        return storm;
    }
    void SetPlayer(int32_t slot, ai::BaseEntity* entity) {
        // A null entity empties the slot, which is how a case takes away the player of the case
        // before.
        m_logic.GetPlayers().GetSlot(slot).m_entity = entity != nullptr ? entity->m_id : ai::EntityId{};
    }
};

TEST_F(SnowstormTest, ThePushFallsWithTheSpeedAlongTheWind) {
    Snowstorm* storm = Storm();
    ExpectNear(storm->GetWindDirection(), Vec3{0, 0, -1}, 0.0f);
    // force 0.5, mass 2: W x (0.5 x 2 x f) + (0, f, 0).
    const struct {
        const char* what;
        Vec3 velocity;
        bool pushed;
        float f;
    } cases[] = {
        {"at rest", Vec3{}, true, 1.0f},
        {"against the wind", Vec3{0, 0, 30}, true, 1.0f},
        {"with the wind at 22.2", Vec3{0, 0, -22.2f}, true, 1.0f - 22.2f * 0.0225f},
        {"across the wind", Vec3{22.2f, 0, 0}, true, 1.0f},
        {"with the wind at 44.44", Vec3{0, 0, -44.44f}, true, 1.0f - 44.44f * 0.0225f},
        {"with the wind at 44.45", Vec3{0, 0, -44.45f}, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Vec3 force;
        ASSERT_EQ(storm->WindForce(c.velocity, 2.0f, force), c.pushed);
        // The wind part is 0.5 * 2 * f along -Z. The lift is f as well, but it is not scaled by
        // force or mass.
        if (c.pushed) ExpectNear(force, Vec3{0.0f, c.f, -1.0f * c.f}, 1e-3f);
    }
    Vec3 force;
    ASSERT_TRUE(storm->WindForce(Vec3{0, 0, -22.2f}, 2.0f, force));
    EXPECT_NEAR(force.z, -0.5f, 1e-3f); // half the push
}

TEST_F(SnowstormTest, ABodyNearTwoPlayersIsPushedOnce) {
    Snowstorm* storm = Storm();
    ai::BaseEntity* crate = Crate("c", Vec3{0, 0, 0});
    ai::BaseEntity* a = Spawn("marker", "a");
    ai::BaseEntity* b = Spawn("marker", "b");
    a->SetPos(Vec3{5, 0, 0});
    b->SetPos(Vec3{-5, 0, 0});
    const struct {
        const char* what;
        ai::BaseEntity* first;
        ai::BaseEntity* second;
        bool gust;
        float push; // the velocity along -Z after one sub-step
    } cases[] = {
        {"no player", nullptr, nullptr, false, 0.0f},
        {"one player", a, nullptr, false, 1.0f},
        {"two players", a, b, false, 1.0f},
        {"two players in a gust", a, b, true, 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetPlayer(0, c.first);
        // Slots 0 and 5 leave empty ones between them, so the loop over players must pass over
        // those and not stop at the first.
        SetPlayer(5, c.second);
        if (storm->IsGusting() != c.gust) {
            // Jumping to the switch time makes the next Update start the gust, without waiting out
            // the calm.
            GetGameTimer().SetGameTime(storm->GetSwitchTime());
            storm->Update();
        }
        ASSERT_EQ(storm->IsGusting(), c.gust);
        PhysicsObject* body = crate->m_physicsObject;
        body->Teleport(Vec3{0, 0, 0});
        body->SetLinearVelocity(Vec3{});
        body->SetAngularVelocity(Vec3{});
        // A body left at rest may have gone to sleep in the simulation; waking it makes sure that
        // the step moves it.
        body->Activate();
        storm->ApplyForces();
        PhysicsWorld::Step(kSubStep);
        // 0.5 x mass x 1 along -Z over one sub-step of a body of mass 2.
        const float expected = c.push * 0.5f * kSubStep;
        // The small fixed part of the tolerance is for the case without players, where five
        // percent of zero would leave no room.
        EXPECT_NEAR(-body->GetLinearVelocity().z, expected, 0.05f * expected + 1e-6f);
    }
}

TEST_F(SnowstormTest, OnlyTheFirstStormIsTheLevels) {
    Snowstorm* first = Storm();
    // The second storm is spawned like any entity, but it only logs an error and does not replace
    // the first.
    auto* second = Spawn<Snowstorm>("storm", "second");
    EXPECT_EQ(m_log->Count(LOG_ERROR, "Only one Snowstorm entity allowed on level"), 1);
    EXPECT_EQ(Snowstorm::GetGlobal(), first);
    (void)second;
    Delete(first);
    // The second storm still exists but does not move up, so the level is without a storm from
    // here on.
    EXPECT_EQ(Snowstorm::GetGlobal(), nullptr);
}

TEST_F(SnowstormTest, GustsAndCalmsAlternateWithinTheirBounds) {
    Snowstorm* storm = Storm();
    // The first switch comes after a calm of 7 to 12 seconds.
    EXPECT_GE(storm->GetSwitchTime(), 7.0f);
    // The clock starts at 0 in SetUp, so the switch time equals the length of the first calm.
    EXPECT_LE(storm->GetSwitchTime(), 12.0f);
    // Six switches give three gusts and three calms, beginning with a gust.
    for (int32_t i = 0; i < 6; ++i) {
        const float now = storm->GetSwitchTime();
        GetGameTimer().SetGameTime(now);
        const bool was = storm->IsGusting();
        // An update exactly at the switch time already changes the state and draws the next switch
        // time, counted from now.
        storm->Update();
        ASSERT_NE(storm->IsGusting(), was);
        const float length = storm->GetSwitchTime() - now;
        // The state read here is the new one, so the length belongs to the period that has just
        // begun: 2 to 3 seconds for a gust, 7 to 12 for a calm.
        if (storm->IsGusting()) {
            EXPECT_GE(length, 2.0f);
            EXPECT_LE(length, 3.0f);
        } else {
            EXPECT_GE(length, 7.0f);
            EXPECT_LE(length, 12.0f);
        }
    }
}

} // namespace
} // namespace kyv::game
