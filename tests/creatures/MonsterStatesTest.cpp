// The creatures' common states over a walker on flat ground: the attack
// placeholder's round trip through combat one update apart, idle and combat
// handing over to each other (with ReturnToIdleState), combat turning toward
// the open side, approaching within and beyond the attack distance, the
// timed states leaving at their deadlines, fleeing for five seconds, roaming
// to a point seven units from its anchor, the open direction searched from
// where the creature stands, and the turn activities with the walker's
// turning. A probe class chooses the state SelectState answers and records
// the runs of combat and the attack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ZombieTestWorld.h"
#include "core/Rand.h"
#include "core/Xml.h"
#include "creatures/monsters/BaseMonster.h"
#include "world/ai/NavHulls.h"
#include "world/ai/WorldGraph.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/DataDesc.h"
#include "world/entity/StateNames.h"

namespace kyv::game {
namespace {

// A creature whose SelectState answers m_select and whose combat and attack
// runs are noted in m_trail.
class StatesTestProbe : public BaseMonster {
public:
    // The constructor hands this static record to SetClass, and RegisterTestClasses registers the
    // same record under its base class, so that Spawn can build the probe from the definitions.
    static ClassInfo s_info;
    StatesTestProbe() { SetClass(&s_info); }
    const ai::DataDescHeader* GetDataDesc() const override;
    // Each question is counted, so a test can tell from m_selects whether combat really ran in an
    // update or was merely queued for the next one.
    int32_t SelectState() override {
        ++m_selects;
        return m_select;
    }
    // The run is noted before the real state function is called, so m_trail keeps the order in
    // which states started even when StateCombat hands over to another state within the same
    // update.
    int32_t RecordCombat(int32_t& stage) {
        m_trail.push_back(kStateCombat);
        return StateCombat(stage);
    }
    int32_t RecordAttack(int32_t& stage) {
        m_trail.push_back(kStateMeleeAttack);
        return StateAttack(stage);
    }
    // Sideways goes through the same StateAttack as the melee attack; only the id written to the
    // trail differs, which lets one test cover both ids.
    int32_t RecordSideways(int32_t& stage) {
        m_trail.push_back(kStateSideways);
        return StateAttack(stage);
    }

    // With this default, a probe that was told nothing selects combat again and stays there, so
    // Running then reports kStateCombat.
    int32_t m_select = kStateCombat;
    int32_t m_selects = 0;
    std::vector<int32_t> m_trail;
};

using StatesProbeDesc = ai::DataDescFor<StatesTestProbe>;
// These entries bind the three state ids to the recording functions, so the thread runs them in
// place of the plain state functions.
constexpr ai::DataDescEntry kStatesProbeEntries[] = {
    StatesProbeDesc::State<&StatesTestProbe::RecordCombat>("RecordCombat", "STATE_COMBAT", kStateCombat),
    StatesProbeDesc::State<&StatesTestProbe::RecordAttack>("RecordAttack", "STATE_MELEE_ATTACK",
                                                           kStateMeleeAttack),
    StatesProbeDesc::State<&StatesTestProbe::RecordSideways>("RecordSideways", "STATE_SIDEWAYS",
                                                             kStateSideways),
};
// The base monster's description is the parent here. States without an entry above, such as idle,
// flee or roam, are found through it.
constexpr ai::DataDescHeader kStatesProbeDesc =
    ai::MakeDataDesc(kStatesProbeEntries, "StatesTestProbe", &g_baseMonsterDataDesc);
const ai::DataDescHeader* StatesTestProbe::GetDataDesc() const {
    return &kStatesProbeDesc;
}
ClassInfo StatesTestProbe::s_info = test::MakeTestClassInfo<StatesTestProbe>("StatesTestProbe");

// Outputs end here: each delivery notes its activator's name.
std::vector<std::string>& StatesJournal() {
    // One journal lives for the whole process and is shared by all tests, which is why both SetUp
    // and TearDown empty it.
    static std::vector<std::string> journal;
    return journal;
}

// The receiving end of a fired output. It has no state of its own and writes into StatesJournal,
// so a test needs no pointer to it.
class StatesTestListener : public ai::BaseEntity {
public:
    static ClassInfo s_info;
    StatesTestListener() { SetClass(&s_info); }
    const ai::DataDescHeader* GetDataDesc() const override;
    // A delivery without an activator is written as "null", so it shows up as a mismatch in the
    // comparison instead of a null dereference.
    void ActionNote(ai::InputData& data) {
        StatesJournal().push_back(data.activator != nullptr ? data.activator->GetName() : "null");
    }
};

using StatesListenerDesc = ai::DataDescFor<StatesTestListener>;
// The second string is the name an output must use as its Action; it has to agree with the text in
// WireOutput.
constexpr ai::DataDescEntry kStatesListenerEntries[] = {
    StatesListenerDesc::Input<&StatesTestListener::ActionNote>("ActionNote", "Note"),
};
constexpr ai::DataDescHeader kStatesListenerDesc =
    ai::MakeDataDesc(kStatesListenerEntries, "StatesTestListener", &ai::g_baseEntityDataDesc);
const ai::DataDescHeader* StatesTestListener::GetDataDesc() const {
    return &kStatesListenerDesc;
}
ClassInfo StatesTestListener::s_info = test::MakeTestClassInfo<StatesTestListener>("StatesTestListener");

// The keys are the names passed to Spawn. The model of the probe matters too: the activity numbers
// the tests expect are those of this walker.
constexpr const char* kStatesTestDefs =
    "Def = {"
    " probe = { class = 'StatesTestProbe', model = 'models/demo/walker' },"
    " listener = { class = 'StatesTestListener' },"
    " prop = { class = 'BaseEntity' },"
    "}";

// Game time at which the tests begin, in seconds. Deadlines are checked as offsets from it: a wait
// of 1.5 seconds begun at the first run is due at 11.5.
constexpr float kStatesStart = 10.0f;

class MonsterStatesTest : public test::ZombieWorldTest {
protected:
    const char* DefsScript() const override { return kStatesTestDefs; }
    // The second argument names the class each one derives from in C++, and the two must stay in
    // step.
    void RegisterTestClasses() override {
        test::RegisterTestClass(StatesTestProbe::s_info, "BaseMonster");
        test::RegisterTestClass(StatesTestListener::s_info, "BaseEntity");
    }
    // The base fixture goes first because it builds the world the rest relies on. A failed ASSERT
    // inside it returns only from that function, hence the HasFatalFailure check before going on.
    // The world graph is global, so it is emptied here: tests that expect no route depend on that.
    void SetUp() override {
        test::ZombieWorldTest::SetUp();
        if (HasFatalFailure()) return;
        ai::GetWorldGraph().Destroy();
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
        StatesJournal().clear();
        GetGameTimer().SetGameTime(kStatesStart);
    }
    // The graph and the action queue are global as well and are emptied while the test world still
    // exists; the base fixture takes that down last.
    void TearDown() override {
        ai::GetWorldGraph().Destroy();
        ai::ActionEvent::ClearQueue();
        StatesJournal().clear();
        test::ZombieWorldTest::TearDown();
    }

    // A probe standing at the point, facing -z, its idle not yet run.
    StatesTestProbe* MakeProbe(const Vec3& at = Vec3{}) {
        // Many tests make one probe per case in the same world, so each gets a name of its own.
        auto* probe = Spawn<StatesTestProbe>("probe", m_container->GenerateUniqueName("probe"));
        if (probe == nullptr) return nullptr;
        probe->SetPos(at);
        // This heading is yaw 0 in the tests' terms. A point toward +x then lies at yaw 90 and one
        // toward -x at yaw -90, the values the turning tests build on.
        probe->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
        // Clearing after the spawn also means that a zero-error check at the end of a test covers
        // what was logged since its last probe was made.
        m_log->Clear(); // the physics materials' script is not in these tests' data
        return probe;
    }
    // An entity the probe knows as its enemy, at the point.
    ai::BaseEntity* GiveEnemy(StatesTestProbe* probe, const Vec3& at) {
        // What the creature would learn by perceiving is written into its fields by hand, since
        // RunAt does not run perception. The position must be set before the yaw is taken, and the
        // probe must already stand and face as intended. Returns null when the spawn fails,
        // leaving the probe untouched.
        ai::BaseEntity* enemy = Spawn("prop", m_container->GenerateUniqueName("enemy"));
        if (enemy == nullptr) return nullptr;
        enemy->SetPos(at);
        probe->m_enemy = enemy->m_id;
        probe->m_enemyLastKnownPos = at;
        probe->m_entityMemory.Update(at, enemy, true, false);
        probe->m_yawToEnemy = probe->GetYawTo(at);
        return enemy;
    }
    // The first queued state: its id and stage (id 0 when the thread is
    // empty).
    static std::pair<int32_t, int32_t> Running(const BaseMonster* creature) {
        // The start value doubles as the answer for an empty thread: {0, -1} equals none of the
        // pairs the tests expect.
        std::pair<int32_t, int32_t> first{0, -1};
        // The visit does not stop early, so the check for id 0 keeps the first entry and lets
        // later ones pass.
        creature->m_stateThread.ForEachEntry([&first](const ai::EntityStateThread::Entry& entry, bool) {
            if (first.first == 0) first = {entry.state->stateId, entry.stage};
        });
        return first;
    }
    // One run of the state thread at the given game time.
    static void RunAt(BaseMonster* creature, float now) {
        // The clock is set before the update because the states compare their deadlines with it.
        // Nothing else advances here: navigation marks, distances and perception flags stay as the
        // test wrote them, and the animation stands still unless UpdateAnimation is called.
        GetGameTimer().SetGameTime(now);
        creature->m_stateThread.Update();
    }
    // Fills an output with one action aimed at the entity named "listener", so a test must spawn
    // one under exactly that name. False means the text did not parse or the list refused it.
    static bool WireOutput(ai::ActionList& list) {
        const std::string text = "<ActionList><FireAction Target=\"listener\" Action=\"Note\"/></ActionList>";
        xml::Document document;
        if (!document.LoadFromMemory(text.data(), text.size())) return false;
        return list.Load(xml::Node(document.Root().first_child()));
    }
    // Height is left out, so a goal placed a little above or below the ground still compares by
    // its horizontal distance.
    static float FlatDistance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
};

TEST_F(MonsterStatesTest, AnAttackWithoutAnAttackOfItsOwnGoesToCombatAndBackOneUpdateApart) {
    // Both ids must behave alike, as both end in StateAttack.
    for (const int32_t attack : {kStateMeleeAttack, kStateSideways}) {
        SCOPED_TRACE(GetStateName(attack));
        StatesTestProbe* probe = MakeProbe();
        ASSERT_NE(probe, nullptr);
        probe->m_perceptionFlags |= BaseMonster::kPerceptCanAttack;
        probe->m_select = attack;
        probe->m_squadSlot = 3; // no squad: given back as -1
        ASSERT_TRUE(probe->ChangeState(attack, true));
        // The first update starts in the attack, which queues combat and stops there. In each
        // later one combat runs, selects the attack, and the attack runs at once and queues combat
        // again. Combat therefore waits at stage 0 after every update, and the two states cannot
        // chase each other endlessly within one.
        for (int32_t update = 0; update < 3; ++update) {
            SCOPED_TRACE(update);
            // Emptied for each update, so the expected list describes that update alone.
            probe->m_trail.clear();
            RunAt(probe, kStatesStart + 0.05f * float(update));
            const std::vector<int32_t> expected =
                update == 0 ? std::vector<int32_t>{attack} : std::vector<int32_t>{kStateCombat, attack};
            EXPECT_EQ(probe->m_trail, expected);
            EXPECT_EQ(Running(probe), std::make_pair(int32_t(kStateCombat), 0));
        }
        // Updates 1 and 2 ask once each; update 0 begins in the attack and asks nothing.
        EXPECT_EQ(probe->m_selects, 2);
        EXPECT_EQ(probe->m_squadSlot, -1);
    }
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(MonsterStatesTest, IdleHandsOverToCombatOrPatrolAndCombatReturnsToIdleWithItsOutput) {
    struct Case {
        const char* name;
        bool enemy;
        uint8_t perception;
        bool patrol;
        int32_t expected;
    };
    // Each row gives idle a single reason to leave, or none, so the state reached can be traced to
    // that reason.
    const Case cases[] = {
        {"nothing", false, 0, false, kStateIdle},
        {"an enemy", true, 0, false, kStateCombat},
        {"a sound heard", false, BaseMonster::kPerceptHeardKind1, false, kStateCombat},
        {"a patrol point", false, 0, true, kStateScriptPatrol},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatesTestProbe* probe = MakeProbe();
        ASSERT_NE(probe, nullptr);
        if (c.enemy) {
            ASSERT_NE(GiveEnemy(probe, Vec3{0.0f, 0.0f, -20.0f}), nullptr);
        }
        // Assigned rather than added, so no other perception flag can be the cause of the
        // handover.
        probe->m_perceptionFlags = c.perception;
        if (c.patrol) probe->m_patrolTarget = Spawn("prop", m_container->GenerateUniqueName("point"))->m_id;
        // A single update is enough: idle notices its reason and the next state is already current
        // when the update returns.
        RunAt(probe, kStatesStart);
        EXPECT_EQ(Running(probe).first, c.expected);
        // One question shows that combat ran in the very update in which idle gave way. In the
        // other rows combat must not have run at all.
        EXPECT_EQ(probe->m_selects, c.expected == kStateCombat ? 1 : 0);
        if (c.expected == kStateIdle) {
            EXPECT_EQ(probe->m_goal.kind, kGoalNone);
            EXPECT_EQ(probe->m_currentActivity, 1); // the walker has no class idle: its own
        }
    }

    // Combat with nothing to do fires ReturnToIdleState once and idles.
    ASSERT_NE(Spawn("listener", "listener"), nullptr);
    StatesTestProbe* probe = MakeProbe();
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(WireOutput(probe->m_returnToIdleEvent));
    // Combat asks SelectState, is told idle, and hands over. Idle then runs in the same update,
    // which is why its stage is already 1 below.
    probe->m_select = kStateIdle;
    ASSERT_TRUE(probe->ChangeState(kStateCombat, true));
    RunAt(probe, kStatesStart);
    // A fired output waits in the action queue; without this call the journal would still be
    // empty.
    ai::ActionEvent::ProcessQueue(0.0f);
    EXPECT_EQ(Running(probe), std::make_pair(int32_t(kStateIdle), 1));
    EXPECT_EQ(probe->m_selects, 1);
    // A single entry shows both that the output fired once and that the creature itself was passed
    // on as activator.
    EXPECT_EQ(StatesJournal(), std::vector<std::string>{probe->GetName()});
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(MonsterStatesTest, CombatTurnsTowardItsEnemyUnlessInAmbush) {
    struct Case {
        const char* name;
        bool ambush;
        int32_t stage;
        int32_t activity;
    };
    // The enemy lies at yaw 90, the heading is 0: the turn toward it is
    // ROT_LEFT (yaws grow to the left).
    const Case cases[] = {
        {"turning", false, 1, 12},
        {"in ambush", true, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatesTestProbe* probe = MakeProbe();
        ASSERT_NE(probe, nullptr);
        ASSERT_NE(GiveEnemy(probe, Vec3{10.0f, 0.0f, 0.0f}), nullptr);
        probe->m_ambush = c.ambush;
        // Combat is expected to consume this mark, ambush or not; the check after the run finds it
        // cleared.
        probe->m_frameFlags |= BaseMonster::kFrameEnemyChanged;
        ASSERT_TRUE(probe->ChangeState(kStateCombat, true));
        RunAt(probe, kStatesStart);
        EXPECT_EQ(Running(probe), std::make_pair(int32_t(kStateCombat), c.stage));
        EXPECT_EQ(probe->m_currentActivity, c.activity);
        EXPECT_EQ(probe->m_frameFlags & BaseMonster::kFrameEnemyChanged, 0);
        // In ambush no turn is started, so nothing is claimed about the ideal yaw there.
        if (!c.ambush) {
            EXPECT_NEAR(probe->m_idealYaw, 90.0f, 0.01f);
        }
    }
}

TEST_F(MonsterStatesTest, ApproachingTurnsWithinTheAttackDistanceAndHeadsForTheEnemyBeyondIt) {
    StatesTestProbe* probe = MakeProbe();
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(GiveEnemy(probe, Vec3{-3.0f, 0.0f, 0.0f}), nullptr); // at yaw -90: ROT_RIGHT
    // The choice between turning and walking compares these two numbers: 3 is within 4, so the
    // creature turns on the spot and takes no goal.
    probe->m_distToAttack = 4.0f;
    probe->m_distToEnemy2d = 3.0f;
    ASSERT_TRUE(probe->ChangeState(kStateApproaching, true));
    RunAt(probe, kStatesStart);
    EXPECT_EQ(Running(probe), std::make_pair(int32_t(kStateApproaching), 1));
    EXPECT_EQ(probe->m_goal.kind, kGoalNone);
    // A second update at the same distance must neither leave the turning stage nor start it anew.
    RunAt(probe, kStatesStart + 0.05f);
    EXPECT_EQ(Running(probe), std::make_pair(int32_t(kStateApproaching), 1));
    EXPECT_EQ(probe->m_currentActivity, 13);

    // Only the stored distance changes, the enemy stays where it is: 4.5 is beyond 4, so the next
    // run takes the enemy as its goal.
    probe->m_distToEnemy2d = 4.5f;
    RunAt(probe, kStatesStart + 0.1f);
    EXPECT_EQ(Running(probe), std::make_pair(int32_t(kStateApproaching), 2));
    EXPECT_EQ(probe->m_goal.kind, kGoalEnemy);

    // The enemy within reach of an attack ends the approach.
    probe->m_perceptionFlags |= BaseMonster::kPerceptCanAttack;
    RunAt(probe, kStatesStart + 0.15f);
    EXPECT_EQ(Running(probe).first, kStateCombat);
}

TEST_F(MonsterStatesTest, ApproachAndSeekEndAtAGoalReachedOrOutOfReachWithWhatTheyLearnt) {
    struct Case {
        int32_t state;
        int32_t stage; // the stage that follows the goal
        uint8_t mark;
        bool lost;
        bool heard;
    };
    // Each state is tried with both endings. Arriving sets the second flag in the entity memory;
    // failing leaves an entry in the sound memory at the enemy's place instead. Neither ending may
    // do both.
    const Case cases[] = {
        {kStateApproaching, 2, kNavArrived, true, false},
        {kStateApproaching, 2, kNavFailed, false, true},
        {kStateSeek, 1, kNavArrived, true, false},
        {kStateSeek, 1, kNavFailed, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(GetStateName(c.state)) +
                     (c.mark == kNavArrived ? " reached" : " out of reach"));
        StatesTestProbe* probe = MakeProbe();
        ASSERT_NE(probe, nullptr);
        const Vec3 at{0.0f, 0.0f, -20.0f};
        ai::BaseEntity* enemy = GiveEnemy(probe, at);
        ASSERT_NE(enemy, nullptr);
        // Far enough that approaching picks the walk toward the enemy and not the turn on the
        // spot.
        probe->m_distToEnemy2d = 20.0f;
        ASSERT_TRUE(probe->ChangeState(c.state, true));
        RunAt(probe, kStatesStart);
        ASSERT_EQ(Running(probe), std::make_pair(c.state, c.stage));
        EXPECT_EQ(probe->m_goal.kind, kGoalEnemy);
        // Stands in for the navigation, which does not run here: old marks are removed first so
        // that exactly one ending is visible, and the other frame flags are kept. The cast brings
        // the int result of the bit operations back to the field's width.
        probe->m_frameFlags = uint8_t((probe->m_frameFlags & ~kNavMarks) | c.mark);
        RunAt(probe, kStatesStart + 0.05f);
        EXPECT_EQ(Running(probe).first, kStateCombat);
        EXPECT_EQ(probe->m_entityMemory.GetSecondFlag(enemy), c.lost);
        EXPECT_EQ(probe->m_soundMemory.IsNear(enemy, at), c.heard);
    }
}

TEST_F(MonsterStatesTest, InvestigatingWalksToTheSoundAndFacesItOrGivesUpWhenItMovedOutOfReach) {
    struct Case {
        const char* name;
        uint8_t mark;
        Vec3 soundLater; // where the sound is when the walk ends
        int32_t expected;
    };
    const Vec3 sound{0.0f, 0.0f, -10.0f};
    // The last two columns work together: a failed walk faces the sound if it is still near, and
    // goes to combat once it has moved from z = -10 to z = -30. With no mark set the walk simply
    // goes on.
    const Case cases[] = {
        {"reached", kNavArrived, sound, kStateCombat},
        {"out of reach near the sound", kNavFailed, sound, kStateFaceBestSound},
        {"out of reach, the sound gone far", kNavFailed, Vec3{0.0f, 0.0f, -30.0f}, kStateCombat},
        {"on the way", 0, sound, kStateInvestigateSound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatesTestProbe* probe = MakeProbe();
        ASSERT_NE(probe, nullptr);
        probe->m_bestStimulus.position = sound;
        ASSERT_TRUE(probe->ChangeState(kStateInvestigateSound, true));
        RunAt(probe, kStatesStart);
        ASSERT_EQ(Running(probe), std::make_pair(int32_t(kStateInvestigateSound), 1));
        EXPECT_EQ(probe->m_goal.kind, kGoalPoint);
        EXPECT_EQ(probe->m_goal.position, sound);
        EXPECT_FLOAT_EQ(probe->m_goal.arriveDistance, 3.0f);
        // Moved only after the goal was taken, so the goal still holds the old place when the walk
        // ends.
        probe->m_bestStimulus.position = c.soundLater;
        probe->m_frameFlags = uint8_t((probe->m_frameFlags & ~kNavMarks) | c.mark);
        RunAt(probe, kStatesStart + 0.05f);
        EXPECT_EQ(Running(probe).first, c.expected);
    }
}

TEST_F(MonsterStatesTest, TimedStatesGoToCombatAtTheirDeadlines) {
    struct Case {
        int32_t state;
        float deadline; // seconds after the first run; 0: read from the state timer
    };
    // Zero marks the wait whose length is drawn at random; its deadline is read back from the
    // timer after the first run.
    const Case cases[] = {
        {kStateFaceBestSound, 1.5f},
        {kStateWaitInCover, 1.0f},
        {kStateConvulsion, 2.0f},
        {kStateIdleWait, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GetStateName(c.state));
        StatesTestProbe* probe = MakeProbe();
        ASSERT_NE(probe, nullptr);
        // A sound behind the creature that it never turns to: no animation runs.
        probe->m_bestStimulus.position = Vec3{0.0f, 0.0f, 10.0f};
        ASSERT_TRUE(probe->ChangeState(c.state, true));
        RunAt(probe, kStatesStart);
        // The first run enters the state, the second finds no activity to wait for and starts the
        // two seconds. Both happen at the same game time, so the deadline still counts from
        // kStatesStart.
        if (c.state == kStateConvulsion) RunAt(probe, kStatesStart); // no activity: finished at once
        float deadline = c.deadline;
        if (deadline == 0.0f) {
            deadline = probe->m_stateTimer - kStatesStart;
            EXPECT_GE(deadline, 0.5f);
            EXPECT_LE(deadline, 1.0f);
        }
        // Checked 0.05 seconds on either side of the deadline: for 1.5 seconds the state must hold
        // at 11.45 and be gone at 11.55.
        RunAt(probe, kStatesStart + deadline - 0.05f);
        EXPECT_EQ(Running(probe).first, c.state);
        // The sound lies straight behind, so either turning side is right. Since the animation is
        // never advanced, the creature stays turned away, which proves that the deadline ended the
        // state and not the facing.
        if (c.state == kStateFaceBestSound) {
            EXPECT_TRUE(probe->m_currentActivity == 12 || probe->m_currentActivity == 13);
            EXPECT_GT(std::fabs(probe->GetYawTo(probe->m_savePosition)), 10.0f);
        }
        RunAt(probe, kStatesStart + deadline + 0.05f);
        EXPECT_EQ(Running(probe).first, kStateCombat);
    }
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(MonsterStatesTest, AConvulsionWaitsForItsRequestersActivityThenTwoSecondsMore) {
    StatesTestProbe* probe = MakeProbe();
    ASSERT_NE(probe, nullptr);
    // The activity must be running before the state begins, as the convulsion waits for whatever
    // its requester left playing.
    probe->SetActivity(14, false, true, false); // the walker's attack, once
    ASSERT_NE(probe->GetCurrentSequence(), nullptr);
    ASSERT_TRUE(probe->ChangeState(kStateConvulsion, true));
    float now = kStatesStart;
    int32_t frames = 0;
    // The limit of 200 frames, ten seconds at 0.05 each, keeps a never-ending activity from
    // hanging the test. The condition is read before each run, so every run inside the loop sees
    // an unfinished activity.
    for (; frames < 200 && !probe->IsActivityFinished(); ++frames) {
        RunAt(probe, now);
        EXPECT_EQ(Running(probe).first, kStateConvulsion);
        probe->UpdateAnimation();
        now += 0.05f;
    }
    // Guards against an activity that ends at once, with which the waiting would not have been
    // tested.
    ASSERT_GT(frames, 2);
    ASSERT_TRUE(probe->IsActivityFinished());
    RunAt(probe, now); // sees the end: two seconds from now
    RunAt(probe, now + 1.95f);
    EXPECT_EQ(Running(probe).first, kStateConvulsion);
    RunAt(probe, now + 2.05f);
    EXPECT_EQ(Running(probe).first, kStateCombat);
}

TEST_F(MonsterStatesTest, TheCombatWaitDrawsItsDeadlineBetweenHalfASecondAndOne) {
    StatesTestProbe* probe = MakeProbe();
    ASSERT_NE(probe, nullptr);
    // Both start outside the allowed range on the far side, so the first wait drawn replaces them.
    float shortest = 2.0f, longest = 0.0f;
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        // Fixed seeds make the draws repeatable from run to run while still giving sixteen
        // different starting points.
        SRand(seed * 7919u);
        // Entering the state anew draws a new deadline, and the clock is put back to the same
        // start each time, so the waits can be compared.
        ASSERT_TRUE(probe->ChangeState(kStateIdleWait, true));
        RunAt(probe, kStatesStart);
        const float wait = probe->m_stateTimer - kStatesStart;
        shortest = std::min(shortest, wait);
        longest = std::max(longest, wait);
    }
    EXPECT_GE(shortest, 0.5f);
    EXPECT_LE(longest, 1.0f);
    // A constant wait would pass the two range checks; the spread shows that it is really drawn.
    EXPECT_GT(longest - shortest, 0.05f);

    // Damage ends the wait at once.
    probe->m_frameFlags |= BaseMonster::kFrameDamaged;
    // Only 0.05 seconds in, well before the shortest possible wait of half a second, so the
    // deadline cannot be what ends it.
    RunAt(probe, kStatesStart + 0.05f);
    EXPECT_EQ(Running(probe).first, kStateCombat);
}

TEST_F(MonsterStatesTest, FleeingEndsAfterFiveSecondsWhileStillRunningAndWithoutARouteAtTheNextUpdate) {
    StatesTestProbe* probe = MakeProbe();
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(GiveEnemy(probe, Vec3{-5.0f, 0.0f, 0.0f}), nullptr);
    probe->m_distToFlee = 30.0f;

    // No world graph: no route away; combat starts on the next update.
    ASSERT_TRUE(probe->ChangeState(kStateFlee, true));
    RunAt(probe, kStatesStart);
    // The failed search has ended the flight, yet combat is only queued: stage 0 and no question
    // asked. The third update is the first to run it, and the count goes to 1.
    RunAt(probe, kStatesStart + 0.05f);
    EXPECT_EQ(Running(probe), std::make_pair(int32_t(kStateCombat), 0));
    EXPECT_EQ(probe->m_selects, 0);
    RunAt(probe, kStatesStart + 0.1f);
    EXPECT_EQ(probe->m_selects, 1);

    // A line of nodes eastward: the route leads away from the enemy in the west.
    ai::WorldGraph& graph = ai::GetWorldGraph();
    graph.Create();
    // Thirteen nodes five units apart, from x = -10 to x = 50. The line reaches past the enemy at
    // x = -5 as well, so the graph offers both directions and the creature has to choose.
    for (int32_t i = -2; i <= 10; ++i) graph.CreateNode(Vec3{5.0f * float(i), 0.1f, 0.0f});
    // Rebuilt after the last node is placed, so that the whole line takes part in the route
    // search.
    graph.Rebuild();
    ASSERT_TRUE(probe->ChangeState(kStateFlee, true));
    // The five seconds count from this first run and not from the ChangeState call, which was made
    // while the clock still stood 0.9 seconds earlier.
    const float start = kStatesStart + 1.0f;
    RunAt(probe, start);
    RunAt(probe, start + 0.05f);
    EXPECT_EQ(Running(probe), std::make_pair(int32_t(kStateFlee), 2));
    EXPECT_EQ(probe->m_goal.kind, kGoalPoint);
    EXPECT_GT(probe->m_goal.position.x, 10.0f);
    // Runs the state from 0.1 to about 4.6 seconds in half-second steps, so the flight is shown to
    // last through regular updates.
    for (float t = 0.1f; t < 4.95f; t += 0.5f) RunAt(probe, start + t);
    RunAt(probe, start + 4.95f);
    EXPECT_EQ(Running(probe).first, kStateFlee);
    // The goal is still there and no arrival was marked, so the change just after five seconds can
    // come only from the time limit.
    EXPECT_NE(probe->m_goal.kind, kGoalNone);
    EXPECT_EQ(probe->m_frameFlags & kNavArrived, 0);
    RunAt(probe, start + 5.05f);
    EXPECT_EQ(Running(probe).first, kStateCombat);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(MonsterStatesTest, RoamingWithoutARouteWalksToAPointSevenUnitsFromItsAnchor) {
    struct Case {
        const char* name;
        bool remembered;
    };
    const Case cases[] = {{"its own place", false}, {"the last remembered entity", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatesTestProbe* probe = MakeProbe(Vec3{2.0f, 0.0f, 3.0f});
        ASSERT_NE(probe, nullptr);
        Vec3 anchor{2.0f, 0.0f, 3.0f};
        if (c.remembered) {
            // About 18 units from the creature. A point seven units from the creature itself would
            // be at least 11 from here, so the distance check below tells the two anchors apart.
            anchor = Vec3{20.0f, 0.0f, 5.0f};
            probe->m_entityMemory.Update(anchor, Spawn("prop", m_container->GenerateUniqueName("seen")), true,
                                         false);
        }
        ASSERT_TRUE(probe->ChangeState(kStateRoam, true));
        // There is no world graph, so the first run finds no route and moves to stage 2; the next
        // one picks the point and begins the walk in stage 3.
        RunAt(probe, kStatesStart);
        EXPECT_EQ(Running(probe), std::make_pair(int32_t(kStateRoam), 2));
        RunAt(probe, kStatesStart + 0.05f);
        EXPECT_EQ(Running(probe), std::make_pair(int32_t(kStateRoam), 3));
        EXPECT_EQ(probe->m_goal.kind, kGoalPoint);
        EXPECT_NEAR(FlatDistance(probe->m_goal.position, anchor), 7.0f, 1e-3f);
        EXPECT_EQ(probe->m_goal.activity, 9);
        // The arrival distance follows the first hull's radius, so the expected value is derived
        // from the same table and not written as a number.
        EXPECT_FLOAT_EQ(probe->m_goal.arriveDistance, 4.0f * ai::kNavHulls[0].radius);

        // Arrived: the creature stops and faces the open way (ahead here).
        probe->m_frameFlags = uint8_t((probe->m_frameFlags & ~kNavMarks) | kNavArrived);
        RunAt(probe, kStatesStart + 0.1f);
        EXPECT_EQ(Running(probe), std::make_pair(int32_t(kStateRoam), 4));
        EXPECT_EQ(probe->m_goal.kind, kGoalNone);
        // On open ground the way ahead is free, so the heading is kept and no turn is needed.
        EXPECT_NEAR(probe->m_idealYaw, probe->GetYaw(), 0.01f);
    }
}

TEST_F(MonsterStatesTest, TheOpenDirectionIsSearchedFromWhereTheCreatureStands) {
    // Walls round creatures far from the origin, whose neighbourhood is free:
    // traces from the origin would find every way open.
    struct Wall {
        Vec3 min, max; // relative to the creature
    };
    struct Case {
        const char* name;
        std::vector<Wall> walls;
        float aware;
        float expected;
    };
    const Wall ahead{{-2.0f, 0.0f, -1.2f}, {2.0f, 3.0f, -1.0f}};
    const Wall left{{-1.2f, 0.0f, -2.0f}, {-1.0f, 3.0f, 2.0f}};
    const Wall right{{1.0f, 0.0f, -2.0f}, {1.2f, 3.0f, 2.0f}};
    // Its near face is 1.3 units away while the other three are 1.0 away, which makes straight
    // back the freest way when all are blocked.
    const Wall farBack{{-2.0f, 0.0f, 1.3f}, {2.0f, 3.0f, 1.5f}};
    const Case cases[] = {
        {"open ahead", {}, 30.0f, 0.0f},
        {"a wall ahead", {ahead}, 30.0f, -60.0f},
        {"open only behind", {ahead, left, right}, 30.0f, 180.0f},
        {"closed in: the freest way", {ahead, left, right, farBack}, 30.0f, 180.0f},
    };
    float x = -60.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own ground twenty units further along x, because the boxes of
        // earlier cases remain in the world.
        x += 20.0f;
        const Vec3 at{x, 0.0f, 40.0f};
        for (const Wall& wall : c.walls) test::AddStaticBox(at + wall.min, at + wall.max);
        StatesTestProbe* probe = MakeProbe(at);
        ASSERT_NE(probe, nullptr);
        probe->m_distToAware = c.aware;
        EXPECT_NEAR(probe->FindOpenDirection(0.0f), c.expected, 0.01f);
    }
}

TEST_F(MonsterStatesTest, TurnActivitiesFollowTheSideAndKeepATurnThatRuns) {
    StatesTestProbe* probe = MakeProbe();
    ASSERT_NE(probe, nullptr);
    struct Case {
        float delta;
        int32_t current;
        int32_t expected;
    };
    // The walker has no back turns: the plain ones stand in for them.
    const Case cases[] = {
        {-30.0f, 1, 12}, {30.0f, 1, 13}, {-150.0f, 1, 12}, {150.0f, 1, 13}, {-30.0f, 13, 12}, {30.0f, 13, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        // Written straight into the field: no animation is started, as only the choice is tested.
        probe->m_currentActivity = c.current;
        EXPECT_EQ(probe->GetTurnActivity(c.delta), c.expected);
    }
}

TEST_F(MonsterStatesTest, TurningToTheIdealYawTurnsTheWalkerTheShortWayUntilWithinFiveDegrees) {
    for (const float ideal : {80.0f, -80.0f}) {
        SCOPED_TRACE(ideal);
        StatesTestProbe* probe = MakeProbe();
        ASSERT_NE(probe, nullptr);
        probe->m_idealYaw = ideal;
        float previous = std::fabs(ideal);
        int32_t frames = 0;
        // TurnToIdealYaw chooses the turn and answers whether one is still needed, and
        // UpdateAnimation then moves the heading. The frame limit stops a creature that circles
        // without ever arriving.
        while (probe->TurnToIdealYaw() && frames < 400) {
            probe->UpdateAnimation();
            ++frames;
            // The remainder folds the difference into -180 to 180, so a heading of 355 against an
            // ideal of 5 counts as 10 degrees and not 350.
            const float left = std::fabs(std::remainder(probe->GetYaw() - ideal, 360.0f));
            // Never away from the ideal yaw by more than a frame's overshoot.
            EXPECT_LE(left, previous + 1.0f);
            previous = left;
        }
        EXPECT_LT(frames, 400);
        EXPECT_LT(std::fabs(std::remainder(probe->GetYaw() - ideal, 360.0f)), 5.0f);
        // Four degrees lie inside the five-degree tolerance, so no new turn may begin; this keeps
        // a creature that has arrived from twitching about its ideal yaw.
        probe->m_idealYaw = probe->GetYaw() + 4.0f;
        EXPECT_FALSE(probe->TurnToIdealYaw());
    }
}

} // namespace
} // namespace kyv::game
