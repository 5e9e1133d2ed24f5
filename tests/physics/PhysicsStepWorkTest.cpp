// The game's work around the physics step: which entities, vehicles and
// hazards the sub-step work reaches and in what order, the release of
// immovable bodies by vehicles, the frame's hand-over of moved bodies, and
// the hooks that put these into the world's step. The game world is a fake
// that records every call.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "PhysicsTestSupport.h"
#include "physics/PhysicsHooks.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"

namespace kyv {
namespace {

// The network layer's cvar is not in this program: a stand-in with its
// default, for the tests that switch the blending off.
Cvar g_testInterpolation("cl_interpolation", "1", "", CVAR_NOSAVE, 0, 1);

// A fake entity: what the game world answers about it.
struct Entity {
    // Every default here means "no": a fresh entity has no body, is not removed, is no vehicle and
    // has no definition, so a test sets only the facts its case depends on.
    explicit Entity(const char* entityName) : name(entityName) {}
    std::string name;
    // Null until GiveBody fills it. The entity does not own the body: the base fixture's TearDown
    // deletes what is left in the world.
    PhysicsObject* body = nullptr;
    bool removed = false;
    bool vehicle = false;
    bool breakable = false;
    // While this is false GetBreakableValues refuses, whatever values holds, so a test can fill
    // the values and still have an undefined entity.
    bool hasDefinition = false;
    // Filled in the tests as mass, durability and break speed in km/h: {40, 2, 50} needs a kit of
    // at least 2 and a speed of at least 50, and gives the released body mass 40.
    PhysicsBreakableValues values;
    int32_t kitDurability = 0;
    // Signed: a negative speed is a vehicle going backward, and the release tests expect -50 to
    // count like 50.
    float speedKmh = 0.0f;
};

// The pointer is only relabelled, since no real BaseEntity exists here. Code under test may hand
// it back to the game world, where Of undoes the cast, but must not look inside it. A null stays
// null, which GetSnowstorm relies on.
BaseEntity* AsEntity(Entity* e) { return reinterpret_cast<BaseEntity*>(e); }
Entity* Of(BaseEntity* e) { return reinterpret_cast<Entity*>(e); }

// Lists of entities and a log of every call the step work makes.
class RecordingGameWorld : public PhysicsGameWorld {
public:
    std::vector<Entity*> m_network;
    std::vector<Entity*> m_vehicles;
    std::vector<Entity*> m_tornadoes;
    Entity* m_snowstorm = nullptr;
    std::vector<Entity*> m_roadTrains;
    std::vector<std::string> m_calls;
    // Off by default, so the hazard call made in each sub-step need not be listed in the expected
    // logs of tests that are about something else.
    bool m_logHazards = false;

    uint32_t GetNetworkEntityCount() override { return uint32_t(m_network.size()); }
    // The lists are read with at(), which throws past the end, so a loop that runs one entity too
    // far fails its test instead of reading stray memory.
    BaseEntity* GetNetworkEntity(uint32_t i) override { return AsEntity(m_network.at(i)); }
    uint32_t GetVehicleCount() override { return uint32_t(m_vehicles.size()); }
    BaseEntity* GetVehicle(uint32_t i) override { return AsEntity(m_vehicles.at(i)); }
    uint32_t GetTornadoCount() override { return uint32_t(m_tornadoes.size()); }
    BaseEntity* GetTornado(uint32_t i) override { return AsEntity(m_tornadoes.at(i)); }
    BaseEntity* GetSnowstorm() override { return AsEntity(m_snowstorm); }
    uint32_t GetRoadTrainCount() override { return uint32_t(m_roadTrains.size()); }
    BaseEntity* GetRoadTrain(uint32_t i) override { return AsEntity(m_roadTrains.at(i)); }

    bool IsRemoved(BaseEntity* e) override { return Of(e)->removed; }
    PhysicsObject* GetPhysicsObject(BaseEntity* e) override { return Of(e)->body; }
    bool IsVehicle(BaseEntity* e) override { return Of(e)->vehicle; }
    bool IsBreakable(BaseEntity* e) override { return Of(e)->breakable; }
    // Without a definition, out is left as the caller passed it; only the return value tells the
    // two cases apart.
    bool GetBreakableValues(BaseEntity* e, PhysicsBreakableValues& out) override {
        if (!Of(e)->hasDefinition) return false;
        out = Of(e)->values;
        return true;
    }
    int32_t GetKitDurability(BaseEntity* e) override { return Of(e)->kitDurability; }
    float GetSpeedKmh(BaseEntity* e) override { return Of(e)->speedKmh; }
    void StartBurnThink(BaseEntity* e) override { Log("burn", e); }

    // The log holds names only, so the sub-step length is checked here, on each call.
    void ApplyPhysicsForces(BaseEntity* e, float subStep) override {
        EXPECT_FLOAT_EQ(subStep, PhysicsWorld::kSubStep);
        Log("blend", e);
    }
    void VehicleControlCallback(BaseEntity* e) override { Log("control", e); }
    void VehicleUpdateWheelContacts(BaseEntity* e) override { Log("wheels", e); }
    void TornadoApplyForces(BaseEntity* e) override { Log("tornado", e); }
    void SnowstormApplyForces(BaseEntity* e) override { Log("snowstorm", e); }
    void RoadTrainApplyForces(BaseEntity* e) override { Log("roadtrain", e); }
    // The index is written before the count: "hazards 0/3" is the first of three sub-steps.
    void ApplyHazardForces(uint32_t count, uint32_t index) override {
        if (m_logHazards) m_calls.push_back("hazards " + std::to_string(index) + "/" + std::to_string(count));
    }
    void DispatchContactEvents() override { m_calls.push_back("events"); }
    // Checks that the entity and the object handed over belong together; the log line alone would
    // not show a mismatched pair.
    void OnPhysicsMoved(BaseEntity* e, PhysicsObject* object) override {
        EXPECT_EQ(Of(e)->body, object);
        Log("moved", e);
    }

private:
    // Each call becomes one string such as "control car", so a single vector comparison checks
    // which calls were made, how often and in what order.
    void Log(const char* what, BaseEntity* e) { m_calls.push_back(std::string(what) + " " + Of(e)->name); }
};

using Calls = std::vector<std::string>;

class PhysicsStepWorkTest : public test::PhysicsWorldFixture {
protected:
    void SetUp() override {
        // Registration is closed once for the whole process while SetUp runs for each test, so
        // later tests must find it closed and leave it alone.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        test::PhysicsWorldFixture::SetUp();
        SetPhysicsGameWorld(&m_world);
    }
    void TearDown() override {
        // The registered pointer is global and m_world dies with the fixture, so it is cleared
        // here, before the base class deletes the bodies.
        SetPhysicsGameWorld(nullptr);
        // The cvar outlives the test too; a value of 0 left behind would drop the blend calls from
        // the next one.
        g_testInterpolation.SetInt(1);
        test::PhysicsWorldFixture::TearDown();
    }
    // A dynamic box owned by the entity.
    PhysicsObject* GiveBody(Entity& e, const Vec3& at, float mass = 1.0f) {
        e.body = AddBox(at, Vec3{0.5f, 0.5f, 0.5f}, mass);
        // A non-fatal check, because ASSERT_NE returns without a value and cannot be used in a
        // function that returns a pointer. Hence the null test on the next line.
        EXPECT_NE(e.body, nullptr);
        // The step work gets from a body to its entity through this owner pointer. AddBox leaves
        // it unset, as the sync test's unowned box shows.
        if (e.body) e.body->m_owner = AsEntity(&e);
        return e.body;
    }

    RecordingGameWorld m_world;
};

TEST_F(PhysicsStepWorkTest, SubStepWorkReachesTheListsInOrderAndOnlyActiveVehicles) {
    Entity n1{"n1"}, n2{"n2"};
    Entity ok{"ok"}, removed{"removed"}, bodiless{"bodiless"}, sleeping{"sleeping"}, kinematic{"kinematic"},
        ok2{"ok2"};
    Entity t1{"t1"}, t2{"t2"}, storm{"storm"}, r1{"r1"};
    // All six are vehicles, so the only thing that separates them is the state of the entity and
    // its body: removed, no body, asleep, kinematic, or active for the two that must be reached.
    for (Entity* v : {&ok, &removed, &bodiless, &sleeping, &kinematic, &ok2}) v->vehicle = true;
    GiveBody(ok, Vec3{0, 0, 0});
    GiveBody(removed, Vec3{3, 0, 0});
    removed.removed = true;
    GiveBody(sleeping, Vec3{6, 0, 0});
    sleeping.body->PutToSleep();
    GiveBody(kinematic, Vec3{9, 0, 0});
    kinematic.body->SetKinematic(true);
    GiveBody(ok2, Vec3{12, 0, 0});
    // If sleeping or the kinematic switch had not taken hold, these vehicles would be active and
    // the expected lists below would be wrong for another reason, so the test stops here.
    ASSERT_TRUE(sleeping.body->IsSleeping());
    ASSERT_TRUE(kinematic.body->IsKinematic());
    // The network entities have no bodies and are still expected in the log: the filter on active
    // bodies applies to vehicles, not to blending.
    m_world.m_network = {&n1, &n2};
    m_world.m_vehicles = {&ok, &removed, &bodiless, &sleeping, &kinematic, &ok2};
    m_world.m_tornadoes = {&t1, &t2};
    m_world.m_roadTrains = {&r1};

    struct Case {
        const char* name;
        int interpolation;
        Entity* snowstorm;
        Calls pre;
    };
    // Turning the cvar off removes just the blend lines, and a null snowstorm removes just its own
    // line; the order of the rest stays the same.
    const Case cases[] = {
        {"blending on", 1, &storm,
         {"blend n1", "blend n2", "control ok", "control ok2", "tornado t1", "tornado t2", "snowstorm storm",
          "roadtrain r1"}},
        {"blending off", 0, &storm,
         {"control ok", "control ok2", "tornado t1", "tornado t2", "snowstorm storm", "roadtrain r1"}},
        {"no snowstorm", 1, nullptr,
         {"blend n1", "blend n2", "control ok", "control ok2", "tornado t1", "tornado t2", "roadtrain r1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_testInterpolation.SetInt(c.interpolation);
        m_world.m_snowstorm = c.snowstorm;
        m_world.m_calls.clear();
        // The hooks are called directly instead of through Step, so no simulation runs between the
        // cases and the sleeping and kinematic bodies keep their state.
        PhysicsShared_PreStep(PhysicsWorld::kSubStep);
        EXPECT_EQ(m_world.m_calls, c.pre);
        m_world.m_calls.clear();
        PhysicsShared_PostStep(PhysicsWorld::kSubStep);
        // The same for each case: the work after the sub-step does not depend on the blending or
        // the hazards, and it skips the same four vehicles.
        EXPECT_EQ(m_world.m_calls, (Calls{"wheels ok", "wheels ok2"}));
    }
}

TEST_F(PhysicsStepWorkTest, TheHazardCallFollowsTheVehicleControlsWithTheSubStepCountAndIndex) {
    Entity car{"car"}, tornado{"t"};
    car.vehicle = true;
    GiveBody(car, Vec3{0, 0, 0});
    m_world.m_vehicles = {&car};
    m_world.m_tornadoes = {&tornado};
    m_world.m_logHazards = true;
    PhysicsShared_InstallStepHooks();
    // One frame of three sub-steps, so the hazard call must report count 3 and the indices 0, 1
    // and 2.
    PhysicsWorld::Step(3.0f * PhysicsWorld::kSubStep);
    PhysicsShared_RemoveStepHooks();
    // The "wheels" line closes each group: the post-step work of one sub-step is done before the
    // next one's controls run.
    EXPECT_EQ(m_world.m_calls, (Calls{"control car", "hazards 0/3", "tornado t", "wheels car",  //
                                      "control car", "hazards 1/3", "tornado t", "wheels car",  //
                                      "control car", "hazards 2/3", "tornado t", "wheels car"}));
}

TEST_F(PhysicsStepWorkTest, WithoutAGameWorldNothingIsCalled) {
    Entity a{"a"}, b{"b"};
    a.vehicle = true;
    GiveBody(a, Vec3{0, 0, 0});
    GiveBody(b, Vec3{3, 0, 0});
    b.body->SetImmovable(true, 0.0f);
    // The fake stays alive but is no longer registered, so a call that still got through to it
    // would show up in m_calls.
    SetPhysicsGameWorld(nullptr);
    PhysicsShared_PreStep(PhysicsWorld::kSubStep);
    PhysicsShared_PostStep(PhysicsWorld::kSubStep);
    PhysicsShared_OnImmovableContact(a.body, b.body);
    PhysicsShared_SyncEntities();
    EXPECT_TRUE(m_world.m_calls.empty());
    EXPECT_NE(b.body->m_flags & PHYSOBJ_IMMOVABLE, 0u);
}

TEST_F(PhysicsStepWorkTest, TheInstalledHooksRunAroundEverySubStepAndKeepTheContactHooks) {
    Entity car{"car"};
    car.vehicle = true;
    GiveBody(car, Vec3{0, 0, 0});
    m_world.m_vehicles = {&car};
    PhysicsHooks contacts;
    // Lambdas without a capture convert to plain function pointers, so the installed hooks can be
    // compared by address further down.
    contacts.contactPairsUpdate = [](const PhysicsContact*, uint32_t) {};
    contacts.contactPairsAddManifolds = [](const PhysicsContact*, uint32_t) {};
    // Set before the install on purpose: an install that replaced the whole hook set, not just its
    // own three members, would lose these two.
    SetPhysicsHooks(contacts);

    PhysicsShared_InstallStepHooks();
    EXPECT_EQ(g_physicsHooks.preStep, &PhysicsShared_PreStep);
    EXPECT_EQ(g_physicsHooks.postStep, &PhysicsShared_PostStep);
    EXPECT_EQ(g_physicsHooks.immovableContact, &PhysicsShared_OnImmovableContact);
    EXPECT_EQ(g_physicsHooks.contactPairsUpdate, contacts.contactPairsUpdate);
    EXPECT_EQ(g_physicsHooks.contactPairsAddManifolds, contacts.contactPairsAddManifolds);

    PhysicsWorld::Step(2.0f * PhysicsWorld::kSubStep);
    // Two sub-steps give two control and wheel pairs. The hazard call leaves no line because
    // m_logHazards is off.
    EXPECT_EQ(m_world.m_calls, (Calls{"control car", "wheels car", "control car", "wheels car"}));

    PhysicsShared_RemoveStepHooks();
    EXPECT_EQ(g_physicsHooks.preStep, nullptr);
    EXPECT_EQ(g_physicsHooks.postStep, nullptr);
    EXPECT_EQ(g_physicsHooks.immovableContact, nullptr);
    // Removal clears the three step hooks and must leave the contact hook in place.
    EXPECT_EQ(g_physicsHooks.contactPairsUpdate, contacts.contactPairsUpdate);
    m_world.m_calls.clear();
    // The game world is still registered and the car still active, so an empty log after a real
    // step shows that the hooks are really gone.
    PhysicsWorld::Step(PhysicsWorld::kSubStep);
    EXPECT_TRUE(m_world.m_calls.empty());
}

TEST_F(PhysicsStepWorkTest, AFastDurableVehicleReleasesTheImmovableBodyItStrikes) {
    struct Case {
        const char* name;
        float speedKmh;
        int32_t kitDurability;
        int32_t durability;
        float mass;
        bool breakable;
        bool struckFirst; // the struck body is a, the vehicle b
        bool released;
    };
    // The limits are inclusive: speed 50 against 50 releases, 49 does not, and kit durability 2
    // against 2 is enough while 1 is not, even at 500 km/h. The definition's mass must be above
    // zero.
    const Case cases[] = {
        {"at the break speed", 50.0f, 2, 2, 40.0f, true, false, true},
        {"at the break speed backward", -50.0f, 2, 2, 40.0f, true, false, true},
        {"one km/h slower", 49.0f, 2, 2, 40.0f, true, false, false},
        {"one km/h slower backward", -49.0f, 2, 2, 40.0f, true, false, false},
        {"a kit below the durability", 500.0f, 1, 2, 40.0f, true, false, false},
        {"the vehicle second", 80.0f, 5, 2, 40.0f, true, true, true},
        {"not breakable: released, no fire", 80.0f, 5, 2, 40.0f, false, false, true},
        // A body without a positive mass would not move as one.
        {"a definition without mass", 80.0f, 5, 2, 0.0f, true, false, false},
    };
    // Bodies of earlier cases stay in the world until TearDown, so each case moves ten units along
    // x to keep clear of them.
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity car{"car"}, post{"post"};
        car.vehicle = true;
        car.speedKmh = c.speedKmh;
        car.kitDurability = c.kitDurability;
        post.breakable = c.breakable;
        post.hasDefinition = true;
        post.values = {c.mass, c.durability, 50.0f};
        GiveBody(car, Vec3{x, 0, 0});
        // The post starts with mass 7, which no definition in the table uses. Reading 40 after the
        // release therefore proves that the mass came from the definition.
        GiveBody(post, Vec3{x, 0, 3}, 7.0f);
        x += 10.0f;
        post.body->SetImmovable(true, 0.0f);
        m_world.m_calls.clear();
        // A contact pair can name its bodies in either order, so one case passes the struck body
        // first and expects the same release.
        if (c.struckFirst)
            PhysicsShared_OnImmovableContact(post.body, car.body);
        else
            PhysicsShared_OnImmovableContact(car.body, post.body);
        EXPECT_EQ((post.body->m_flags & PHYSOBJ_IMMOVABLE) == 0, c.released);
        if (c.released) {
            EXPECT_NEAR(post.body->GetMass(), c.mass, 1e-3f);
        }
        // The release and the fire are separate: a post that is not breakable comes loose too, but
        // without a "burn" line.
        EXPECT_EQ(m_world.m_calls, (c.released && c.breakable ? Calls{"burn post"} : Calls{}));
        // The striker is never touched.
        EXPECT_NEAR(car.body->GetMass(), 1.0f, 1e-5f);
    }
}

TEST_F(PhysicsStepWorkTest, OnlyAVehicleStrikesAndOnlyADefinedImmovableBodyIsStruck) {
    struct Case {
        const char* name;
        bool aVehicle;
        bool bVehicle;
        bool bOwned;
        bool bDefined;
        bool bImmovable;
        float aSpeed; // the first vehicle's
        bool released;
    };
    // The first four cases each take away one condition for a release; kit and speed are ample in
    // all of them, so only the missing condition can hold it back.
    const Case cases[] = {
        {"no vehicle", false, false, true, true, true, 80.0f, false},
        {"a struck body without an owner", true, false, false, true, true, 80.0f, false},
        {"a struck entity without a definition", true, false, true, false, true, 80.0f, false},
        {"a struck body that is not immovable", true, false, true, true, false, 80.0f, false},
        // Both vehicles: a strikes, with its own speed.
        {"two vehicles, a fast", true, true, true, true, true, 80.0f, true},
        {"two vehicles, a still", true, true, true, true, true, 0.0f, false},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity a{"a"}, b{"b"};
        a.vehicle = c.aVehicle;
        a.speedKmh = c.aSpeed;
        a.kitDurability = 3;
        b.vehicle = c.bVehicle;
        // Far above the break speed of 20 set below. In the case "two vehicles, a still" a release
        // would mean that b's speed had been used instead of a's.
        b.speedKmh = 200.0f;
        b.kitDurability = 3;
        b.breakable = true;
        b.hasDefinition = c.bDefined;
        b.values = {5.0f, 0, 20.0f};
        GiveBody(a, Vec3{x, 0, 0});
        GiveBody(b, Vec3{x, 0, 3});
        x += 10.0f;
        // GiveBody has already set the owner, so it is taken away again here; b then has a
        // definition that cannot be reached from its body.
        if (!c.bOwned) b.body->m_owner = nullptr;
        if (c.bImmovable) b.body->SetImmovable(true, 0.0f);
        m_world.m_calls.clear();
        PhysicsShared_OnImmovableContact(a.body, b.body);
        EXPECT_EQ(m_world.m_calls, (c.released ? Calls{"burn b"} : Calls{}));
        // A body that was never immovable has the flag clear anyway, so the flag says nothing
        // there and only the empty log counts.
        if (c.bImmovable) {
            EXPECT_EQ((b.body->m_flags & PHYSOBJ_IMMOVABLE) == 0, c.released);
        }
    }
    // Null objects are no owners.
    Entity car{"car"};
    car.vehicle = true;
    GiveBody(car, Vec3{x, 0, 0});
    m_world.m_calls.clear();
    // Null on either side or on both must be accepted, without a call into the game world.
    PhysicsShared_OnImmovableContact(car.body, nullptr);
    PhysicsShared_OnImmovableContact(nullptr, car.body);
    PhysicsShared_OnImmovableContact(nullptr, nullptr);
    EXPECT_TRUE(m_world.m_calls.empty());
}

// Through the world's near callback: a car driven into an immovable post
// knocks it loose in the step that brings them together.
TEST_F(PhysicsStepWorkTest, AStepReleasesThePostACarDrivesInto) {
    Entity car{"car"}, post{"post"};
    car.vehicle = true;
    // The fake's speed decides the release, 60 against a break speed of 50. The velocity given to
    // the body below only brings the two into contact.
    car.speedKmh = 60.0f;
    car.kitDurability = 1;
    post.breakable = true;
    post.hasDefinition = true;
    post.values = {30.0f, 1, 50.0f};
    GiveBody(car, Vec3{0, 0, 0});
    // The centres are 1.5 apart and each box reaches 0.5 towards the other, which leaves a gap of
    // 0.5. At 16 units per second it closes in about 0.03 seconds.
    GiveBody(post, Vec3{0, 0, 1.5f}, 7.0f);
    post.body->SetImmovable(true, 0.0f);
    car.body->SetLinearVelocity(Vec3{0, 0, 16.0f});
    PhysicsShared_InstallStepHooks();
    // Stops at the first sub-step that clears the flag and gives up after 16, so a release that
    // never comes fails the check below instead of looping forever.
    for (int i = 0; i < 16 && (post.body->m_flags & PHYSOBJ_IMMOVABLE) != 0; ++i)
        PhysicsWorld::Step(PhysicsWorld::kSubStep);
    EXPECT_EQ(post.body->m_flags & PHYSOBJ_IMMOVABLE, 0u);
    EXPECT_NEAR(post.body->GetMass(), 30.0f, 1e-3f);
    // Exactly one fire: a contact reported again after the release must not light the post twice.
    EXPECT_EQ(std::count(m_world.m_calls.begin(), m_world.m_calls.end(), "burn post"), 1);
}

TEST_F(PhysicsStepWorkTest, SyncHandsEveryActiveOwnedBodyToItsOwnerAfterTheEvents) {
    Entity a{"a"}, b{"b"};
    GiveBody(a, Vec3{0, 5, 0});
    GiveBody(b, Vec3{5, 5, 0});
    PhysicsObject* unowned = AddBox(Vec3{10, 5, 0}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    ASSERT_NE(unowned, nullptr);
    // The step puts the new bodies on the active list that the sync walks. No step hooks are
    // installed, so it adds nothing to the log.
    PhysicsWorld::Step(PhysicsWorld::kSubStep);
    ASSERT_EQ(PhysicsWorld::m_activeObjects.Count(), 3u);

    // The contact events come first, before any owner hears that its body moved.
    Calls expected = {"events"};
    // The expected order is read from the active list itself, so the test does not depend on how
    // the world sorts it. The unowned box is on the list but adds no line.
    for (uint32_t i = 0; i < PhysicsWorld::m_activeObjects.Count(); ++i) {
        PhysicsObject* object = PhysicsWorld::m_activeObjects[i];
        if (object == a.body) expected.push_back("moved a");
        if (object == b.body) expected.push_back("moved b");
    }
    PhysicsShared_SyncEntities();
    EXPECT_EQ(m_world.m_calls, expected);
}

} // namespace
} // namespace kyv
