// Artifacts: the pickup by a vehicle, the respawn wait, the announcement
// events and the script switch. Vegetation: the scale clamp, the bend under
// a vehicle, the hard trunk's body and obstacle and the flag reports.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EntityLibraryTestWorld.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "entities/Artifact.h"
#include "entities/Vegetation.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "scene/Scene.h"
#include "support/LogCapture.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/ObstacleList.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::game {
namespace {

// Each entry carries only the flags its tests need. plain_artifact leaves out bonus_type, so the
// getter falls back to 'unknown'. The three hard_ entries each pair hard_physic with one flag it
// conflicts with, while marker gives a touching entity that is no vehicle.
constexpr const char* kArtifactVegetationDefs =
    "Def = {"
    " artifact = { class = 'Artifact', bonus_type = 'nitro', trigger_size = 3 },"
    " plain_artifact = { class = 'Artifact' },"
    " bush = { class = 'Vegetation', flexible = true, trunk_radius = 0.5, trunk_len = 2 },"
    " tree = { class = 'Vegetation', hard_physic = true, trunk_radius = 0.75, trunk_len = 6 },"
    " hard_flexible = { class = 'Vegetation', hard_physic = true, flexible = true },"
    " hard_effect = { class = 'Vegetation', hard_physic = true, vehicle_attach_effect = 'leaves' },"
    " hard_sound = { class = 'Vegetation', hard_physic = true, drive_through_sound = 'rustle' },"
    " grass = { class = 'Vegetation' },"
    " marker = { class = 'BaseEntity' },"
    "}";

// Rules that refuse every bonus.
class BonusRefusingRules : public ai::RulesStatus {
public:
    int32_t GetStatusWord() const override { return 1; }
    // The comma expression marks both parameters as used and then yields false, the answer that
    // leaves the artifact in place.
    bool OnTouchBonus(ai::BaseEntity* vehicle, ai::BaseEntity* bonus) override {
        return (void)vehicle, (void)bonus, false;
    }
};

// Records the announcement events.
struct ArtifactAnnouncementLog : KernelModule {
    // Flattens an event to 'id param1 param2', the same text the fixture's Event() builds, so
    // whole sequences compare as string vectors and print readably on failure.
    bool HandleEvent(const KernelEvent& event) override {
        seen.push_back(std::to_string(event.id) + " " + std::to_string(event.param1) + " " +
                       std::to_string(event.param2));
        return true;
    }
    // In order of arrival. MakeArtifact() empties it, so a test sees only what its own steps
    // cause.
    std::vector<std::string> seen;
};

class ArtifactVegetationTest : public ::testing::Test {
protected:
    // The log capture starts before the world so that messages from loading are caught too. The
    // game time is reset at the end because the timer is shared and the tests move it forward.
    void SetUp() override {
        // Registration and the log dispatcher outlive a single test, so only the first test to run
        // sets them up.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        test::StartEntityLibraryWorld(kArtifactVegetationDefs, m_defs);
        // A fatal assertion inside a helper returns from that helper alone, so the set-up has to
        // look for the failure itself before going on.
        if (::testing::Test::HasFatalFailure()) return;
        test::StartEntityLibraryPhysics();
        if (::testing::Test::HasFatalFailure()) return;
        // The scene's reserved items: the plants get items of their own.
        GetScene().InitRender();
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        ai::SetGameLogic(&m_logic);
        // The kernel is created once and stays for later tests; the tear-down takes out only this
        // fixture's module.
        if (GetKernel() == nullptr) CreateKernel();
        m_slot = GetKernel()->AddModule(&m_events);
        ASSERT_GE(m_slot, 0);
        GetKernel()->Subscribe(m_slot, Artifact::kEventAnnounce);
        GetKernel()->Subscribe(m_slot, Artifact::kEventWithdraw);
        GetGameTimer().SetGameTime(0.0f);
    }
    // GoogleTest calls this even after a fatal failure in SetUp(), hence the checks on the kernel
    // and the slot. Entities go before the scene and physics they use, and the log capture goes
    // last so that it spans the whole shutdown.
    void TearDown() override {
        ai::InstallRulesStatus(nullptr);
        // m_events is a member of the fixture and dies with it, so the longer-lived kernel must
        // drop its pointer here. Doing so before the container is destroyed also keeps events from
        // that step out of the log.
        if (GetKernel() != nullptr && m_slot >= 0) GetKernel()->RemoveModule(m_slot);
        ai::SetGameLogic(nullptr);
        ai::DestroyEntityContainer();
        GetScene().Unload();
        GetScene().Shutdown();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        // The shared pointer refers to m_defs, so it is cleared before the definitions are
        // emptied.
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        m_log.reset();
    }

    // The cast is unchecked: T must match the class named in the definition. A failed spawn is
    // reported but the test goes on with a null pointer.
    template <class T> T* Spawn(const char* def, const char* name) {
        ai::BaseEntity* entity = m_container->SpawnEntityByDefName(name, def);
        EXPECT_NE(entity, nullptr) << def;
        return static_cast<T*>(entity);
    }
    // A working artifact with its trigger, the events of its set-up dropped.
    Artifact* MakeArtifact(const char* def, const char* name, float respawnTime) {
        auto* artifact = Spawn<Artifact>(def, name);
        // Written straight into the field, so each test picks its own wait; 0 means the artifact
        // does not come back by itself.
        artifact->m_fullRespawnTime = respawnTime;
        EXPECT_TRUE(artifact->InitPhysics());
        EXPECT_TRUE(artifact->IsWorking());
        // Set-up may already have announced the artifact. Dropping that lets the expected lists
        // start at the first touch or switch.
        m_events.seen.clear();
        return artifact;
    }
    // Builds a bare vehicle without a definition and registers it with the container, which gives
    // it its id. The tests never delete it themselves.
    ai::Vehicle* Truck(const Vec3& position) {
        auto* truck = new ai::Vehicle();
        EXPECT_FALSE(m_container->AllocateId(truck).IsNone());
        truck->SetPos(position);
        return truck;
    }
    std::string Event(int32_t id, const ai::BaseEntity& entity, int32_t value) const {
        return std::to_string(id) + " " + std::to_string(entity.m_id.value) + " " + std::to_string(value);
    }
    static bool IsShown(const ai::BaseEntity& entity) { return (entity.m_flags & ai::kEntityHidden) == 0; }
    // An entity without a body counts as off, so a true result also proves that the trigger
    // exists.
    static bool IsTriggerOn(const ai::BaseEntity& entity) {
        return entity.m_physicsObject != nullptr && (entity.m_physicsObject->m_flags & PHYSOBJ_NO_COLLISION) == 0;
    }
    // The plant's scene item seen by view set 0 in the current frame.
    static void MarkSeen(ai::BaseEntity& entity) {
        Scene& scene = GetScene();
        // The plant must already have its scene item, which is why SetUp() calls InitRender()
        // before anything is spawned.
        SceneItem* item = scene.GetItem(entity.m_sceneItem);
        ASSERT_NE(item, nullptr);
        // Both fields are needed: the frame stamp must equal the scene's current one, and mask 1
        // sets bit 0, which stands for view set 0.
        item->m_viewFrame = scene.m_visFrame;
        item->m_viewMask = 1;
    }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    ai::GameLogic m_logic;
    std::unique_ptr<test::LogCapture> m_log;
    ArtifactAnnouncementLog m_events;
    // Stays -1 until AddModule() succeeds, which tells TearDown() whether there is a module to
    // remove.
    int32_t m_slot = -1;
};

// Taken at 100 with a wait of 10, the artifact is due at 110. StartTouch() is called directly, so
// no physics step is involved.
TEST_F(ArtifactVegetationTest, ATakenArtifactSleepsUntilItsRespawnTimeThenWorksAgain) {
    Artifact* artifact = MakeArtifact("artifact", "pickup", 10.0f);
    EXPECT_STREQ(artifact->GetBonusType(), "nitro");
    GetGameTimer().SetGameTime(100.0f);
    artifact->StartTouch(Truck(Vec3{1, 0, 0}));
    EXPECT_FALSE(artifact->IsWorking());
    EXPECT_TRUE(artifact->IsWaitingRespawn());
    EXPECT_FLOAT_EQ(artifact->GetRespawnTimePoint(), 110.0f);
    EXPECT_EQ(m_events.seen, std::vector<std::string>{Event(Artifact::kEventWithdraw, *artifact, 0)});

    // Each game time in turn: whether it works, is shown and its trigger on.
    const struct {
        float time;
        bool working;
    } steps[] = {{100.0f, false}, {105.0f, false}, {109.9f, false}, {110.0f, true}, {111.0f, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.time);
        GetGameTimer().SetGameTime(s.time);
        artifact->Update();
        EXPECT_EQ(artifact->IsWorking(), s.working);
        EXPECT_EQ(IsShown(*artifact), s.working);
        EXPECT_EQ(IsTriggerOn(*artifact), s.working);
    }
    // Announced once on its return.
    EXPECT_EQ(m_events.seen, (std::vector<std::string>{Event(Artifact::kEventWithdraw, *artifact, 0),
                                                       Event(Artifact::kEventAnnounce, *artifact, 3)}));
    EXPECT_TRUE(artifact->IsUpdating());
}

// With a respawn time of 0 the update at 1000 brings nothing back; the artifact goes inactive and
// stops updating. SetActive(true) then has to restore the trigger, the visibility and the updates
// together.
TEST_F(ArtifactVegetationTest, AnArtifactWithoutRespawnTimeStaysTakenUntilSwitchedOn) {
    Artifact* artifact = MakeArtifact("plain_artifact", "pickup", 0.0f);
    EXPECT_STREQ(artifact->GetBonusType(), "unknown");
    GetGameTimer().SetGameTime(100.0f);
    artifact->StartTouch(Truck(Vec3{1, 0, 0}));
    GetGameTimer().SetGameTime(1000.0f);
    artifact->Update();
    EXPECT_FALSE(artifact->IsWorking());
    EXPECT_FALSE(artifact->m_active);
    EXPECT_FALSE(artifact->IsUpdating());
    EXPECT_FALSE(IsShown(*artifact));
    EXPECT_FALSE(IsTriggerOn(*artifact));

    artifact->SetActive(true);
    EXPECT_TRUE(artifact->IsWorking());
    EXPECT_TRUE(artifact->IsUpdating());
    EXPECT_TRUE(IsShown(*artifact));
    EXPECT_TRUE(IsTriggerOn(*artifact));
    EXPECT_EQ(m_events.seen, (std::vector<std::string>{Event(Artifact::kEventWithdraw, *artifact, 0),
                                                       Event(Artifact::kEventAnnounce, *artifact, 3)}));
    // Switched off by a script while working: dormant and withdrawn.
    artifact->SetActive(false);
    EXPECT_FALSE(IsShown(*artifact));
    EXPECT_FALSE(artifact->IsUpdating());
    EXPECT_EQ(m_events.seen.back(), Event(Artifact::kEventWithdraw, *artifact, 0));
}

TEST_F(ArtifactVegetationTest, OnlyAVehicleTheRulesAllowTakesAnArtifact) {
    BonusRefusingRules refusing;
    const struct {
        const char* what;
        bool vehicle;
        ai::RulesStatus* rules;
        bool taken;
    } cases[] = {
        {"a vehicle without rules", true, nullptr, true},
        {"another entity", false, nullptr, false},
        {"a vehicle the rules refuse", true, &refusing, false},
    };
    // Keeps the entity names distinct between cases. It is raised while the artifact is named, so
    // the marker's number is one higher: pickup1 goes with m2.
    int32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ai::InstallRulesStatus(c.rules);
        Artifact* artifact = MakeArtifact("artifact", ("pickup" + std::to_string(n++)).c_str(), 10.0f);
        ai::BaseEntity* toucher = c.vehicle ? static_cast<ai::BaseEntity*>(Truck(Vec3{1, 0, 0}))
                                            : Spawn<ai::BaseEntity>("marker", ("m" + std::to_string(n)).c_str());
        artifact->StartTouch(toucher);
        EXPECT_EQ(artifact->IsWorking(), !c.taken);
        EXPECT_EQ(IsShown(*artifact), !c.taken);
        EXPECT_EQ(m_events.seen.empty(), !c.taken);
        // The refusing rules are a local of this test and are destroyed before TearDown() runs, so
        // the shared pointer must be cleared here.
        ai::InstallRulesStatus(nullptr);
    }
}

// The event must be sent by Remove() itself, with no update or flush in between. The id is read
// afterwards, which relies on removal not freeing the object at once.
TEST_F(ArtifactVegetationTest, RemovingAWorkingArtifactWithdrawsIt) {
    Artifact* artifact = MakeArtifact("artifact", "pickup", 10.0f);
    artifact->Remove();
    EXPECT_EQ(m_events.seen, std::vector<std::string>{Event(Artifact::kEventWithdraw, *artifact, 0)});
}

TEST_F(ArtifactVegetationTest, TheWorkingListHoldsExactlyTheWorkingArtifacts) {
    // Copies the list on every call, so each check sees its state at that moment.
    auto listed = [] {
        std::vector<Artifact*> out;
        for (int32_t i = 0; i < Artifact::GetWorkingCount(); ++i) out.push_back(Artifact::GetWorking(i));
        return out;
    };
    Artifact* first = MakeArtifact("artifact", "first", 10.0f);
    Artifact* second = MakeArtifact("artifact", "second", 0.0f);
    EXPECT_EQ(listed(), (std::vector<Artifact*>{first, second}));
    first->SetActive(false);
    EXPECT_EQ(listed(), std::vector<Artifact*>{second});
    first->SetActive(true);
    // Order follows when each artifact last began working: switching the first off and on again
    // puts it behind the second.
    EXPECT_EQ(listed(), (std::vector<Artifact*>{second, first}));
    second->Remove();
    EXPECT_EQ(listed(), std::vector<Artifact*>{first});
    // One entry is left, so index 1 is just past the end; like -1 it gives null instead of reading
    // outside the list.
    EXPECT_EQ(Artifact::GetWorking(1), nullptr);
    EXPECT_EQ(Artifact::GetWorking(-1), nullptr);
}

TEST_F(ArtifactVegetationTest, TheScaleIsKeptWithinItsRange) {
    auto* bush = Spawn<Vegetation>("bush", "bush");
    const struct {
        const char* text;
        float scale;
    } cases[] = {{"0", 0.1f}, {"200", 128.0f}, {"2.5", 2.5f}, {"-3", 0.1f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bush->SetProperty("scale", c.text);
        EXPECT_FLOAT_EQ(bush->m_scale, c.scale);
    }
    // A value that is not a number keeps the scale.
    bush->ApplyScale(std::nanf(""));
    EXPECT_FLOAT_EQ(bush->m_scale, 0.1f);
}

TEST_F(ArtifactVegetationTest, AFlexiblePlantBendsAwayFromAVehicleOnce) {
    // Plants turned about Y, each touched by a truck on its forward side.
    const float yaws[] = {0.0f, 0.7f, -2.0f, 3.0f};
    int32_t n = 0;
    for (float yaw : yaws) {
        SCOPED_TRACE(yaw);
        auto* bush = Spawn<Vegetation>("bush", ("bush" + std::to_string(n++)).c_str());
        // n has already been raised, so the plants stand at x = 10, 20, 30 and 40, well apart from
        // each other's trucks.
        bush->SetPosRot(Quat::FromAxisAngle(Vec3{0, 1, 0}, yaw), Vec3{float(n) * 10.0f, 0, 0});
        ASSERT_TRUE(bush->IsFlexible());
        ASSERT_TRUE(bush->InitPhysics());
        EXPECT_TRUE(bush->m_physicsObject->IsTrigger());
        // Placed along the plant's own forward direction, so the expected bend is the same for
        // every yaw.
        ai::Vehicle* truck = Truck(bush->GetWorldPosition() + bush->GetDir() * 3.0f);
        // Unseen this frame: nothing happens.
        bush->StartTouch(truck);
        EXPECT_FALSE(bush->IsBent());
        MarkSeen(*bush);
        bush->StartTouch(truck);
        ASSERT_TRUE(bush->IsBent());
        // Straight away from a truck in front is half a turn. The sign is ignored because 180 and
        // -180 are the same direction and rounding may give either.
        EXPECT_NEAR(std::fabs(bush->m_bendAngle), 180.0f, 1e-3f);
        EXPECT_TRUE(bush->IsUpdating());
        // A second touch from the side bends nothing again.
        truck->SetPos(bush->GetWorldPosition() + Vec3{3, 0, 0});
        bush->StartTouch(truck);
        // At yaw 0 a bend worked out afresh from the side would be a quarter turn, so an unchanged
        // 180 shows that the second touch was ignored.
        EXPECT_NEAR(std::fabs(bush->m_bendAngle), 180.0f, 1e-3f);
        // Without a bend sequence the bend is over at once.
        bush->Update();
        EXPECT_FALSE(bush->IsUpdating());
    }
}

TEST_F(ArtifactVegetationTest, AHardTreeIsASolidTrunkAndAnObstacle) {
    auto* tree = Spawn<Vegetation>("tree", "tree");
    // Set before PostLoad(), because the obstacle box takes its size from the scale at that point.
    tree->m_scale = 2.0f;
    ASSERT_TRUE(tree->PostLoad());
    ASSERT_TRUE(tree->InitPhysics());
    ASSERT_NE(tree->m_physicsObject, nullptr);
    EXPECT_FALSE(tree->m_physicsObject->IsTrigger());
    EXPECT_TRUE(tree->m_physicsObject->IsStaticOrKinematic());
    ASSERT_NE(tree->m_obstacle, nullptr);
    ASSERT_EQ(tree->m_obstacle->boxCount, 1);
    const ai::ObstacleBox& box = tree->m_obstacle->boxes[0];
    // Twice the scaled trunk radius (0.75 x 2) each side, the scaled length up.
    EXPECT_FLOAT_EQ(box.min.x, -3.0f);
    EXPECT_FLOAT_EQ(box.max.z, 3.0f);
    EXPECT_FLOAT_EQ(box.min.y, 0.0f);
    // The trunk length of 6 times the scale of 2. The box starts at 0, so it stands on the plant's
    // origin and is not centred on it.
    EXPECT_FLOAT_EQ(box.max.y, 12.0f);
    // A second post-load (a saved game's) adds no second box.
    ASSERT_TRUE(tree->PostLoad());
    EXPECT_EQ(tree->m_obstacle->boxCount, 1);
    // A plant without any flag has no body and no obstacle.
    auto* grass = Spawn<Vegetation>("grass", "grass");
    ASSERT_TRUE(grass->PostLoad());
    // Having nothing to build is a success, not a failure: the call returns true and leaves the
    // body null.
    EXPECT_TRUE(grass->InitPhysics());
    EXPECT_EQ(grass->m_physicsObject, nullptr);
    EXPECT_EQ(grass->m_obstacle, nullptr);
}

TEST_F(ArtifactVegetationTest, HardPhysicsWithATriggerFlagIsReported) {
    const struct {
        const char* def;
        const char* message;
    } cases[] = {
        {"hard_flexible", "'hard_flexible' Vegetation can not have both flags 'flexible' and 'hard_physic' at the same time"},
        {"hard_effect",
         "'hard_effect' Vegetation can not have both flags 'vehicle_attach_effect' and 'hard_physic' at the same time"},
        {"hard_sound",
         "'hard_sound' Vegetation can not have both flags 'drive_through_sound' and 'hard_physic' at the same time"},
        {"tree", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        // Cleared for each case, so the count below covers this spawn alone.
        m_log->Clear();
        auto* plant = Spawn<Vegetation>(c.def, c.def);
        EXPECT_TRUE(plant->IsHardPhysics());
        // Read before InitPhysics(), so the conflict must be reported while the plant is being
        // spawned. The tree, with no conflicting flag, is the control and must log no error.
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.message != nullptr ? 1 : 0);
        if (c.message != nullptr) {
            EXPECT_TRUE(m_log->Has(LOG_ERROR, c.message));
        }
        // The flags stay as read: a reported plant's trunk is a trigger.
        ASSERT_TRUE(plant->InitPhysics());
        EXPECT_EQ(plant->m_physicsObject->IsTrigger(), c.message != nullptr);
    }
}

} // namespace
} // namespace kyv::game
