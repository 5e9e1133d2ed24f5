// The creatures' script interface on flat ground: the scripted runs and
// their lock, the patrol over numbered tag points (nearest first, wrapping,
// ending), the next point's name with its bounds, the enemy inputs and what
// a dead creature still accepts, the console's notice, the squad questions,
// the played activity, and the debug overlay on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Kernel.h"
#include "core/Xml.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/monsters/Squad.h"
#include "physics/GameDebugShapes.h"
#include "render/Camera.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "world/ai/AIManager.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/DataDesc.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/StateNames.h"
#include "world/entity/TagPoint.h"

namespace kyv::game {
namespace {

// The creature's outputs end here: Note keeps "<activator>".
std::vector<std::string>& ScriptTestJournal() {
    // Being a function-local static, the journal is built on first use and then lives for the
    // whole process. Every test shares it, which is why the fixture clears it in both SetUp and
    // TearDown.
    static std::vector<std::string> journal;
    return journal;
}

// The receiving end of an output: the FireAction loaded by WireGoalReached queues an event for the
// entity named "listener", the queue hands it the input Note, and ActionNote writes the journal
// that Delivered returns.
class ScriptTestListener : public ai::BaseEntity {
public:
    static ClassInfo s_info;
    ScriptTestListener() { SetClass(&s_info); }
    const ai::DataDescHeader* GetDataDesc() const override;
    void ActionNote(ai::InputData& data) {
        // The name is copied into a string of its own, so the entry stays readable after the
        // activator is gone. An output without an activator is noted as "null" rather than
        // dereferenced.
        ScriptTestJournal().push_back(data.activator != nullptr ? data.activator->GetName() : "null");
    }
};

using ScriptListenerDesc = ai::DataDescFor<ScriptTestListener>;
// The entry ties the input name to the member function. "Note" is the spelling that the XML in
// WireGoalReached has to use as its Action.
constexpr ai::DataDescEntry kScriptListenerEntries[] = {
    ScriptListenerDesc::Input<&ScriptTestListener::ActionNote>("ActionNote", "Note"),
};
// Linking to the base entity's description makes this table an extension of it, not a replacement.
constexpr ai::DataDescHeader kScriptListenerDesc =
    ai::MakeDataDesc(kScriptListenerEntries, "ScriptTestListener", &ai::g_baseEntityDataDesc);
// The body stands outside the class because it returns kScriptListenerDesc, and that table takes a
// pointer to a member function, so the class has to be complete first.
const ai::DataDescHeader* ScriptTestListener::GetDataDesc() const {
    return &kScriptListenerDesc;
}
ClassInfo ScriptTestListener::s_info = test::MakeTestClassInfo<ScriptTestListener>("ScriptTestListener");

// The keys are what Spawn takes as its first argument, and each class value has to match a
// registered class name. ScriptTestListener is found only because RegisterTestClasses adds it.
constexpr const char* kScriptTestDefs = "Def = {"
                                        " monster = { class = 'BaseMonster', health = 100 },"
                                        " point = { class = 'TagPoint' },"
                                        " prop = { class = 'BaseEntity' },"
                                        " squad = { class = 'Squad' },"
                                        " listener = { class = 'ScriptTestListener' },"
                                        "}";

// The pointer handed out leads into this object itself, so the source has to be unregistered
// before the object is destroyed.
class DebugTestCamera : public CurrentCameraSource {
public:
    const Camera* GetCurrentCamera() const override { return &camera; }
    Camera camera;
};

// Common ground for the script tests. The base class calls the two overrides below for the
// definitions and the extra class, and the helpers let a test drive a creature by hand: fire an
// input, step the state thread, fake an arrival, then read the journal.
class MonsterScriptTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kScriptTestDefs; }
    void RegisterTestClasses() override { test::RegisterTestClass(ScriptTestListener::s_info, "BaseEntity"); }
    void SetUp() override {
        // The manager is made before the base SetUp builds the world and is destroyed after the
        // base TearDown, so it exists for as long as the world does.
        ASSERT_NE(ai::AIManager::Create(), nullptr);
        ai::TagPoint::ClearIndex();
        test::CreatureWorldTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function. Without this test the lines
        // below would go on with a half-built world.
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
        // One test switches this cvar to 0 in its middle. Setting it here and again in TearDown
        // keeps that value from reaching another test, even if the test stops early.
        NpcThinkCvar().SetInt(1);
        ScriptTestJournal().clear();
    }
    void TearDown() override {
        // Pending events go before the world does, so none is left waiting for an entity that no
        // longer exists.
        ai::ActionEvent::ClearQueue();
        test::CreatureWorldTest::TearDown();
        ai::RelationshipTable::Release();
        ai::TagPoint::ClearIndex();
        ai::AIManager::Destroy();
        NpcThinkCvar().SetInt(1);
        ScriptTestJournal().clear();
    }

    // Spawns, places and starts a creature. The result is null when the spawn fails, and the tests
    // assert on it before going on.
    BaseMonster* Creature(const char* name, const Vec3& at = Vec3{}) {
        auto* creature = Spawn<BaseMonster>("monster", name);
        if (creature != nullptr) {
            creature->SetPos(at);
            // One step is enough to have the idle state running, the starting point that later
            // checks for kStateIdle count on.
            creature->m_stateThread.Update(); // the idle state runs
        }
        // Everything logged up to here is dropped, so a test that counts errors has to make its
        // creatures first and act afterwards.
        m_log->Clear(); // the physics materials' script is not in these tests' data
        return creature;
    }
    ai::BaseEntity* Point(const char* name, const Vec3& at) {
        ai::BaseEntity* point = Spawn("point", name);
        if (point != nullptr) point->SetPos(at);
        return point;
    }
    // The result only says that the creature took the input, not that it acted on it. ScriptRunTo
    // under a lock and a run input to a dead creature both return true and change nothing.
    static bool Fire(BaseMonster& creature, const char* input, const char* parameter = nullptr,
                     ai::BaseEntity* activator = nullptr) {
        // Without a parameter the variant keeps its default state. The tests use this to provoke
        // the "target entity name not specified" errors.
        ai::Variant value;
        if (parameter != nullptr) value.SetString(parameter);
        return creature.AcceptEvent(input, activator, nullptr, value);
    }
    // OnGoalReached leads to a listener that notes its activator.
    void WireGoalReached(BaseMonster& creature) {
        // The spawn name has to equal the Target in the XML below, since the action finds its
        // receiver by name.
        Spawn("listener", "listener");
        const std::string text =
            "<ActionList><FireAction Target=\"listener\" Action=\"Note\" Params=\"\"/></ActionList>";
        xml::Document document;
        // In a helper an ASSERT returns from the helper only. The test is marked as failed but
        // still runs on after the call.
        ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
        ASSERT_TRUE(creature.m_goalReachedEvent.Load(xml::Node(document.Root().first_child())));
    }
    // Outputs wait in the ActionEvent queue until it is processed, so reading the journal directly
    // would miss them. The result is a copy of the whole journal, which is not emptied: a second
    // call returns the earlier lines again.
    static std::vector<std::string> Delivered() {
        ai::ActionEvent::ProcessQueue(0.0f);
        return ScriptTestJournal();
    }
    static int32_t RunningState(BaseMonster& creature) { return test::ReadRunningEntry(creature.m_stateThread).id; }
    // One visit of the patrol point: the goal set, the arrival reported by
    // navigation, the pose at the point, then the next point or the end.
    static void VisitPatrolPoint(BaseMonster& creature) {
        creature.m_stateThread.Update();
        // This stands in for navigation, which the tests do not run here. The failed mark is taken
        // away and the arrived mark set, so the state sees a plain arrival; the cast is needed
        // because the bit operations yield an int.
        creature.m_frameFlags = uint8_t((creature.m_frameFlags & ~kNavFailed) | kNavArrived);
        // Three steps take the creature through the pose and on to the next point, or into idle
        // when there is none. With fewer the target read afterwards could still be the old one.
        for (int i = 0; i < 3; ++i) creature.m_stateThread.Update();
    }
    // Goes through the id instead of a stored pointer, so a finished patrol, whose id no longer
    // resolves, reads as "none".
    static const char* PatrolName(const BaseMonster& creature) {
        const ai::BaseEntity* point = ai::EntityId::Get(creature.m_patrolTarget);
        return point != nullptr ? point->GetName() : "none";
    }
};

TEST_F(MonsterScriptTest, AnInterruptibleRunCannotReplaceAForcedOneButASecondForcedRunDoes) {
    BaseMonster* creature = Creature("m");
    ai::BaseEntity* a = Point("a", Vec3{5.0f, 0.0f, 0.0f});
    ai::BaseEntity* b = Point("b", Vec3{0.0f, 0.0f, 5.0f});
    ASSERT_TRUE(creature && a && b);

    // The forced input both starts the run and sets the script lock. The goal holds the entity's
    // id and not a position, so the checks compare with m_id.value.
    ASSERT_TRUE(Fire(*creature, "ForceScriptRunTo", "a"));
    EXPECT_EQ(RunningState(*creature), kStateScriptRunTo);
    EXPECT_TRUE(creature->IsScriptLocked());
    EXPECT_EQ(creature->m_goal.kind, kGoalEntity);
    EXPECT_EQ(creature->m_goal.entity, a->m_id.value);

    // The input is accepted, yet the goal stays at a: an interruptible run has to leave a locked
    // one alone.
    ASSERT_TRUE(Fire(*creature, "ScriptRunTo", "b"));
    EXPECT_EQ(creature->m_goal.entity, a->m_id.value);
    EXPECT_TRUE(creature->IsScriptLocked());

    // The lock does not hold against another forced run. The goal moves from a to b and the lock
    // stays set.
    ASSERT_TRUE(Fire(*creature, "ForceScriptRunTo", "b"));
    EXPECT_EQ(creature->m_goal.entity, b->m_id.value);
    EXPECT_TRUE(creature->IsScriptLocked());

    // A name that resolves to nothing is ignored quietly; a missing one is
    // logged.
    ASSERT_TRUE(Fire(*creature, "ForceScriptRunTo", "nowhere"));
    // The goal is still b from the run before, so an unknown name neither clears the goal nor ends
    // the run.
    EXPECT_EQ(creature->m_goal.entity, b->m_id.value);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
    ASSERT_TRUE(Fire(*creature, "ScriptRunTo"));
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "ScriptRunTo: target entity name not specified"));
}

TEST_F(MonsterScriptTest, AScriptedRunEndsAtItsGoalWithOnGoalReachedFromTheGoalEntity) {
    BaseMonster* creature = Creature("m");
    ai::BaseEntity* a = Point("a", Vec3{5.0f, 0.0f, 0.0f});
    ASSERT_TRUE(creature && a);
    creature->m_ambush = true; // in ambush combat holds, so the hand-over to it shows
    WireGoalReached(*creature);
    // The last argument asks for the lock. The next test passes false and gets a run that damage
    // can end.
    ASSERT_TRUE(creature->ScriptRunTo("a", nullptr, nullptr, true));
    creature->m_stateThread.Update();
    EXPECT_EQ(RunningState(*creature), kStateScriptRunTo); // on its way, the lock held

    // Under the lock neither damage nor danger stops the run.
    creature->m_frameFlags = uint8_t(creature->m_frameFlags & ~kNavMarks);
    // Both marks are set in the same step. Either one would be a reason to leave an unlocked run.
    creature->m_frameFlags |= BaseMonster::kFrameDamaged;
    creature->m_hearingFlags |= BaseMonster::kHearingKind4;
    creature->m_stateThread.Update();
    EXPECT_EQ(RunningState(*creature), kStateScriptRunTo);

    // The plain assignment replaces the whole byte, so the damage mark is gone as well. With the
    // sound flags also cleared, only the arrival is left to explain the change to combat.
    creature->m_frameFlags = uint8_t(kNavArrived);
    creature->m_hearingFlags = 0;
    creature->m_stateThread.Update();
    EXPECT_FALSE(creature->IsScriptLocked());
    EXPECT_EQ(RunningState(*creature), kStateCombat);
    // The journal keeps the activator, so "a" shows that the goal entity is passed along with the
    // output and not the creature "m".
    EXPECT_EQ(Delivered(), std::vector<std::string>{"a"});
}

TEST_F(MonsterScriptTest, AnUnlockedRunGivesWayToDamage) {
    BaseMonster* creature = Creature("m");
    ASSERT_TRUE(creature && Point("a", Vec3{5.0f, 0.0f, 0.0f}));
    creature->m_ambush = true; // in ambush combat holds, so the hand-over to it shows
    WireGoalReached(*creature);
    ASSERT_TRUE(creature->ScriptRunTo("a", nullptr, nullptr, false));
    // With arrival and failure both unmarked, the step below has no reason to end the run, so the
    // later change can come only from the damage.
    creature->m_frameFlags = uint8_t(creature->m_frameFlags & ~kNavMarks);
    creature->m_stateThread.Update();
    EXPECT_EQ(RunningState(*creature), kStateScriptRunTo);
    // The same mark that the locked run ignored. Here it takes effect because ScriptRunTo was
    // called with false.
    creature->m_frameFlags |= BaseMonster::kFrameDamaged;
    creature->m_stateThread.Update();
    EXPECT_EQ(RunningState(*creature), kStateCombat);
    EXPECT_TRUE(Delivered().empty()); // not reached
}

TEST_F(MonsterScriptTest, APatrolStartsAtTheNearestPointAndWrapsAfterTheLast) {
    BaseMonster* creature = Creature("m");
    ASSERT_NE(creature, nullptr);
    // From the creature at the origin P2 is 2 away, P3 about 5.7 and P1 6, so the nearest point is
    // not the one with the lowest number.
    ASSERT_TRUE(Point("P1", Vec3{6.0f, 0.0f, 0.0f}) && Point("P2", Vec3{2.0f, 0.0f, 0.0f}) &&
                Point("P3", Vec3{4.0f, 0.0f, 4.0f}));
    // At distance 1 this is the nearest point of all, so a search that ignored the prefix would
    // start here.
    ASSERT_NE(Point("Q1", Vec3{1.0f, 0.0f, 0.0f}), nullptr); // another prefix
    WireGoalReached(*creature);

    ASSERT_TRUE(Fire(*creature, "ScriptPatrol", "P"));
    EXPECT_EQ(RunningState(*creature), kStateScriptPatrol);
    // The patrol also becomes the state the creature idles in, so it would return to the patrol
    // instead of standing still.
    EXPECT_EQ(creature->GetIdleState(), kStateScriptPatrol);
    // The first name is read before any visit and each of the four visits adds one, which makes
    // five. From P2 the count goes to P3, then to P1 because there is no P4, and on to P2 and P3.
    std::vector<std::string> visited{PatrolName(*creature)};
    for (int i = 0; i < 4; ++i) {
        VisitPatrolPoint(*creature);
        visited.push_back(PatrolName(*creature));
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"P2", "P3", "P1", "P2", "P3"}));
    // OnGoalReached belongs to the end of a patrol. One that wraps has no end, so passing its
    // points delivers nothing.
    EXPECT_TRUE(Delivered().empty());
    // Each leg walks (the model-less creature's missing walk is all that is
    // logged).
    EXPECT_EQ(m_log->Count(LOG_ERROR), m_log->CountContaining(LOG_ERROR, "has not activity"));
}

TEST_F(MonsterScriptTest, APointWithoutASuccessorEndsThePatrolInIdle) {
    BaseMonster* creature = Creature("m");
    // P2 does not exist, and the wrap to number 1 is made only from 2 or higher, so P1 has no next
    // point and the patrol is over after one visit.
    ASSERT_TRUE(creature && Point("P1", Vec3{3.0f, 0.0f, 0.0f}));
    WireGoalReached(*creature);
    ASSERT_TRUE(creature->ScriptPatrol("P"));
    VisitPatrolPoint(*creature);
    // Three things are undone together: the target id is invalid, the running state is idle, and
    // the idle state is no longer the patrol, which would otherwise start again.
    EXPECT_FALSE(ai::EntityId::IsValid(creature->m_patrolTarget));
    EXPECT_EQ(RunningState(*creature), kStateIdle);
    EXPECT_EQ(creature->GetIdleState(), kStateIdle);
    // The output comes with the last point visited as its activator.
    EXPECT_EQ(Delivered(), std::vector<std::string>{"P1"});
}

TEST_F(MonsterScriptTest, APatrolIsRefusedWithoutAPrefixOrAPointInReach) {
    BaseMonster* creature = Creature("m");
    // The name fits the prefix "far", but at 40 units the point is out of the creature's reach.
    // The refusal therefore comes from the distance and not from the name.
    ASSERT_TRUE(creature && Point("far1", Vec3{40.0f, 0.0f, 0.0f}));
    // An empty prefix is turned down with a message of its own, before the message about a target
    // that was not found comes into question.
    EXPECT_FALSE(creature->ScriptPatrol(""));
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "ScriptedPatrol: target entity name not specified"));
    EXPECT_FALSE(creature->ScriptPatrol("far"));
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "ScriptedPatrol: target entity not found (far)"));
    EXPECT_EQ(RunningState(*creature), kStateIdle);
}

TEST_F(MonsterScriptTest, TheNextPatrolPointIsNamedWithinTheNameBounds) {
    BaseMonster* creature = Creature("m");
    ASSERT_NE(creature, nullptr);
    // A name of the full 59 characters whose successor needs a 60th.
    const std::string longPrefix(57, 'L');
    // The prefix of 57 and two digits make 59 characters. Counting from 99 to 100 adds a digit,
    // which makes 60.
    const std::string longName = longPrefix + "99";
    const std::string longNext = longPrefix + "100";
    // Some names are here to catch a wrong answer. p123456789013 exists, so the refusal of twelve
    // digits is not a missing point, and n1 exists, so wrapping from n999999999 instead of
    // counting up would be noticed.
    const char* names[] = {
        "w1",         "w2",          "w3", "solo1", "plain",         "p123456789012", "p123456789013",
        "n999999999", "n1000000000", "n1", "q7",    longName.c_str()};
    std::map<std::string, ai::BaseEntity*> points;
    // All points share one place, so nothing but their names can decide which is next.
    for (const char* name : names) {
        points[name] = Point(name, Vec3{1.0f, 0.0f, 1.0f});
        ASSERT_NE(points[name], nullptr) << name;
    }
    // Makes sure that the entity kept all 59 characters. A shortened name would test some other
    // case.
    ASSERT_STREQ(points[longName]->GetName(), longName.c_str());
    struct Case {
        std::string from;
        const char* next; // null: none
    };
    const Case cases[] = {
        {"w1", "w2"},
        {"w3", "w1"},                  // wraps to 1 from 2 or more
        {"solo1", nullptr},            // no wrap from 1
        {"plain", nullptr},            // no number
        {"p123456789012", nullptr},    // 12 digits: no next point even though it exists
        {"n999999999", "n1000000000"}, // 9 digits count up
        {"q7", nullptr},               // no q8 and no q1
        {longName, nullptr},           // the next name would not fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // The call is made on the creature, but the starting point is passed in, so no patrol has
        // to be running.
        ai::BaseEntity* next = creature->FindNextPatrolPoint(points[c.from]);
        if (c.next == nullptr) {
            // The name is streamed only when a point came back, since the message is also built
            // for a null pointer if the check fails for another reason.
            EXPECT_EQ(next, nullptr) << (next != nullptr ? next->GetName() : "");
        } else {
            ASSERT_NE(next, nullptr);
            EXPECT_STREQ(next->GetName(), c.next);
        }
    }
    (void)longNext;
}

TEST_F(MonsterScriptTest, SetEnemyRecordsOnlyALivingOtherEntity) {
    BaseMonster* creature = Creature("m");
    BaseMonster* alive = Creature("alive", Vec3{3.0f, 0.0f, 0.0f});
    BaseMonster* dead = Creature("dead", Vec3{0.0f, 0.0f, 3.0f});
    BaseMonster* asleep = Creature("asleep", Vec3{-3.0f, 0.0f, 0.0f});
    ASSERT_TRUE(creature && alive && dead && asleep);
    // The qualification is needed: BaseMonster has an m_flags of its own, which hides the one
    // holding the dead and damageable bits.
    dead->ai::BaseEntity::m_flags |= ai::kEntityDead;
    asleep->SetActive(false);

    struct Case {
        const char* name;
        bool recorded;
    };
    // "m" is the creature itself and "nobody" has no entity. The one valid target comes last, so
    // the memory is still empty while the refusals are tested.
    const Case cases[] = {
        {"dead", false}, {"asleep", false}, {"m", false}, {"nobody", false}, {"alive", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Always true, since a refused target does not make the input unknown. The outcome shows
        // in the memory alone.
        ASSERT_TRUE(Fire(*creature, "SetEnemy", c.name, alive));
        ai::BaseEntity* target = m_container->FindEntityByName(c.name);
        // Find returns an index, negative when there is no entry. The null test comes first
        // because "nobody" resolves to no entity, and the comparison then expects false.
        EXPECT_EQ(target != nullptr && creature->m_entityMemory.Find(target) >= 0, c.recorded);
    }
    EXPECT_EQ(creature->m_entityMemory.GetCount(), 1);
    // Reported by the activator, not seen first-hand.
    EXPECT_EQ(creature->m_entityMemory.GetLastSeenTime(alive), EntityMemory::kNeverSeen);
    // A target that was refused is no error. Only the input without a name, fired next, writes a
    // line.
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
    ASSERT_TRUE(Fire(*creature, "SetEnemy"));
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "SetEnemy: target entity name not specified"));

    // ScriptAttack pins its target and forgets it again without a name.
    ASSERT_TRUE(Fire(*creature, "ScriptAttack", "alive"));
    // The scripted enemy is kept as an id beside the memory entry, and that entry is marked
    // pinned.
    EXPECT_EQ(creature->m_scriptedEnemy, alive->m_id);
    EXPECT_TRUE(creature->m_entityMemory.GetEntry(alive)->pinned);
    ASSERT_TRUE(Fire(*creature, "ScriptAttack"));
    EXPECT_FALSE(ai::EntityId::IsValid(creature->m_scriptedEnemy));
}

TEST_F(MonsterScriptTest, ADeadCreatureTakesOnlyTheSwitchesThatStillMatter) {
    BaseMonster* creature = Creature("m");
    ASSERT_TRUE(creature && Point("a", Vec3{5.0f, 0.0f, 0.0f}));
    // The flag is set directly, with no damage dealt, so no death handling runs and the creature
    // is still in the idle state.
    creature->ai::BaseEntity::m_flags |= ai::kEntityDead;

    ASSERT_TRUE(Fire(*creature, "IgnoreEnemies"));
    EXPECT_NE(creature->m_flags & BaseMonster::kFlagIgnoreEnemies, 0);
    ASSERT_TRUE(Fire(*creature, "NonIgnoreEnemies"));
    EXPECT_EQ(creature->m_flags & BaseMonster::kFlagIgnoreEnemies, 0);
    // Ambush has to be on first, or DisableAmbush would have nothing to change and the check would
    // prove nothing.
    creature->m_ambush = true;
    ASSERT_TRUE(Fire(*creature, "DisableAmbush"));
    EXPECT_FALSE(creature->m_ambush);
    ASSERT_TRUE(Fire(*creature, "SetUndamageable"));
    EXPECT_EQ(creature->ai::BaseEntity::m_flags & ai::kEntityDamageable, 0);
    ASSERT_TRUE(Fire(*creature, "SetDamageable"));
    EXPECT_NE(creature->ai::BaseEntity::m_flags & ai::kEntityDamageable, 0);

    // Each of these would start another state on a living creature. "a" names a real point, so the
    // run cannot fail merely for want of a target.
    for (const char* input : {"ForceScriptRunTo", "ScriptPatrol", "Threat", "SetActivity"}) {
        SCOPED_TRACE(input);
        ASSERT_TRUE(Fire(*creature, input, "a"));
        EXPECT_EQ(RunningState(*creature), kStateIdle);
        EXPECT_FALSE(creature->IsScriptLocked());
    }
    // Unlike the inputs, the direct call reports its refusal in its result.
    EXPECT_FALSE(creature->ForceRunToPoint(Vec3{1.0f, 0.0f, 1.0f}));
}

// Keeps the health-bar events it hears.
class ScriptTestHealthBarModule : public KernelModule {
public:
    // Keeps the id and both parameters as numbers, so an event can be compared as a whole with one
    // expected row.
    bool HandleEvent(const KernelEvent& event) override {
        heard.push_back({event.id, int32_t(event.param1), int32_t(event.param2)});
        return true;
    }
    std::vector<std::vector<int32_t>> heard;
};

TEST_F(MonsterScriptTest, AddHealthBarPostsTheCreaturesIdAlsoWhenDead) {
    // The kernel is process-wide and may already stand from an earlier test, so it is created only
    // when there is none.
    if (GetKernel() == nullptr) CreateKernel();
    Kernel* kernel = GetKernel();
    ASSERT_NE(kernel, nullptr);
    kernel->Dispatch(); // nothing of earlier tests left queued
    ScriptTestHealthBarModule module;
    const int32_t slot = kernel->AddModule(&module);
    ASSERT_GE(slot, 0);
    // The module hears only what it subscribed to. This is the id that AddHealthBar is expected to
    // post.
    ASSERT_TRUE(kernel->Subscribe(slot, 50027));
    BaseMonster* creature = Creature("m");
    ASSERT_NE(creature, nullptr);
    creature->ai::BaseEntity::m_flags |= ai::kEntityDead;
    ASSERT_TRUE(Fire(*creature, "AddHealthBar"));
    EXPECT_TRUE(module.heard.empty()); // posted, not sent
    // Dispatch delivers the queue. The module comes out right after it because it lives on this
    // function's stack and the kernel outlives the test.
    kernel->Dispatch();
    kernel->RemoveModule(slot);
    // One event in all: its id, then the creature's entity id, then 0.
    EXPECT_EQ(module.heard, (std::vector<std::vector<int32_t>>{{50027, creature->m_id.value, 0}}));
}

TEST_F(MonsterScriptTest, TheConsoleRunAndNoticeReachTheCreature) {
    BaseMonster* creature = Creature("m");
    BaseMonster* other = Creature("other", Vec3{4.0f, 0.0f, 0.0f});
    ai::BaseEntity* prop = Spawn("prop", "prop");
    ASSERT_TRUE(creature && other && prop);

    // Running to a point locks like the forced input, but the goal is of the point kind and
    // carries the position itself instead of an entity id.
    ASSERT_TRUE(creature->ForceRunToPoint(Vec3{3.0f, 0.0f, 2.0f}));
    EXPECT_EQ(RunningState(*creature), kStateScriptRunTo);
    EXPECT_TRUE(creature->IsScriptLocked());
    EXPECT_EQ(creature->m_goal.kind, kGoalPoint);
    EXPECT_EQ(creature->m_goal.position, (Vec3{3.0f, 0.0f, 2.0f}));

    EXPECT_FALSE(creature->NoticeEntity(prop->m_id.value)); // not a character
    // An id that belongs to no entity is refused, not looked up blindly.
    EXPECT_FALSE(creature->NoticeEntity(-5));
    EXPECT_TRUE(creature->NoticeEntity(other->m_id.value));
    ASSERT_GE(creature->m_entityMemory.Find(other), 0);
    // A notice leaves an entry without a sighting, the same result as a report through SetEnemy.
    EXPECT_EQ(creature->m_entityMemory.GetLastSeenTime(other), EntityMemory::kNeverSeen);
}

TEST_F(MonsterScriptTest, TheSquadQuestionsAnswerWithAndWithoutASquad) {
    BaseMonster* near = Creature("near", Vec3{1.0f, 0.0f, 0.0f});
    BaseMonster* far = Creature("far", Vec3{9.0f, 0.0f, 0.0f});
    Squad* squad = Spawn<Squad>("squad", "squad");
    ASSERT_TRUE(near && far && squad);

    EXPECT_FALSE(near->AreSquadSlotsTaken(2));
    // Without a squad the second argument is the answer, so true and false each come back
    // unchanged. Further down, with a squad, the distance decides instead.
    EXPECT_TRUE(near->IsNearestSquadMember(Vec3{}, true));
    EXPECT_FALSE(near->IsNearestSquadMember(Vec3{}, false));
    // A creature alone counts itself, hence 1. The count falls to 0 when thinking is switched off
    // or the creature is inactive.
    EXPECT_EQ(near->HasSquadSupport(), 1);
    NpcThinkCvar().SetInt(0);
    EXPECT_EQ(near->HasSquadSupport(), 0);
    NpcThinkCvar().SetInt(1);
    near->SetActive(false);
    EXPECT_EQ(near->HasSquadSupport(), 0);
    near->SetActive(true);

    Squad::AddMember(near, squad);
    Squad::AddMember(far, squad);
    // Seen from the origin near is 1 away and far is 9. Each call passes the opposite of the right
    // answer as its fallback, so an answer taken from the fallback would fail.
    EXPECT_TRUE(near->IsNearestSquadMember(Vec3{}, false));
    EXPECT_FALSE(far->IsNearestSquadMember(Vec3{}, true));
    EXPECT_EQ(far->HasSquadSupport(), 2);
    int32_t slot = -1;
    // Slot 2 is taken for the squad against near's enemy. Afterwards far, another member, finds 2
    // taken and 3 free, so the slots are shared by the squad.
    ASSERT_TRUE(Squad::TakeSlot(2, 2, squad, near->m_enemy, slot));
    EXPECT_TRUE(far->AreSquadSlotsTaken(2));
    EXPECT_FALSE(far->AreSquadSlotsTaken(3));
}

TEST_F(MonsterScriptTest, APlayedActivityEndsInCombatAndIsRefusedUnderTheLock) {
    BaseMonster* creature = Creature("m");
    ASSERT_NE(creature, nullptr);
    creature->m_ambush = true; // in ambush combat holds, so the hand-over to it shows
    // The activity goes in by name, and the input changes the state at once, before the thread
    // takes a step.
    ASSERT_TRUE(Fire(*creature, "SetActivity", "IDLE"));
    EXPECT_EQ(RunningState(*creature), kStatePlayActivity);
    creature->m_stateThread.Update(); // nothing plays (no model): over at once
    EXPECT_EQ(RunningState(*creature), kStateCombat);

    ASSERT_TRUE(creature->ForceRunToPoint(Vec3{2.0f, 0.0f, 0.0f}));
    // Both inputs are accepted and have no effect: while the forced run holds the lock, neither an
    // activity nor a threat may replace it.
    ASSERT_TRUE(Fire(*creature, "SetActivityLooped", "IDLE"));
    EXPECT_EQ(RunningState(*creature), kStateScriptRunTo);
    ASSERT_TRUE(Fire(*creature, "Threat"));
    EXPECT_EQ(RunningState(*creature), kStateScriptRunTo);
}

// The overlay on the recording device, with the camera 5 units away.
class MonsterDebugTest : public MonsterScriptTest {
protected:
    // Adds to the script fixture what drawing needs: command buffers to record into, a camera for
    // the shapes, and all debug layers off.
    void SetUp() override {
        MonsterScriptTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(rend::AllocCommandBuffers());
        m_camera.camera.m_position = Vec3{0.0f, 1.0f, 5.0f};
        m_camera.camera.m_target = Vec3{0.0f, 1.0f, 0.0f};
        SetCurrentCameraSource(&m_camera);
        ResetDebugCvars();
    }
    void TearDown() override {
        ResetDebugCvars();
        // The global source points at a member of this fixture, so it has to be reset before the
        // fixture is destroyed.
        SetCurrentCameraSource(nullptr);
        rend::ReleaseCommandBuffers();
        MonsterScriptTest::TearDown();
    }
    static void ResetDebugCvars() {
        NpcDbgHealthCvar().SetInt(0);
        NpcDbgSquadCvar().SetInt(0);
        NpcDbgEnemyCvar().SetInt(-1); // no entity's id
    }
    // The debug shapes one DrawDebug recorded: (opcode, colour) in order.
    static std::vector<std::pair<uint32_t, uint32_t>> Draw(BaseMonster& creature) {
        rend::ResetDebugPoints();
        // The buffer may already hold commands. Only those written between the two readings of
        // writeCount belong to this DrawDebug.
        const rend::CommandStreamStats before = rend::GetCommandStreamStats();
        creature.DrawDebug();
        const rend::CommandStreamStats after = rend::GetCommandStreamStats();
        std::vector<std::pair<uint32_t, uint32_t>> shapes;
        for (uint32_t i = before.writeCount; i < after.writeCount; ++i) {
            const uint32_t opcode = after.writeCommands[i].opcode;
            // Keeps the debug shapes and passes over other commands such as text. The test relies
            // on the shape opcodes lying in one unbroken range.
            if (opcode >= rend::kDebugOpLine && opcode <= rend::kDebugOpMarkerRect)
                shapes.emplace_back(opcode, uint32_t(after.writeCommands[i].p2));
        }
        return shapes;
    }
    DebugTestCamera m_camera;
};

using DebugShapes = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(MonsterDebugTest, EachLayerAddsItsShapesInItsColours) {
    BaseMonster* creature = Creature("m");
    BaseMonster* enemy = Creature("enemy", Vec3{2.0f, 0.0f, 0.0f});
    BaseMonster* lost = Creature("lost", Vec3{-2.0f, 0.0f, 0.0f});
    Squad* squad = Spawn<Squad>("squad", "squad");
    ASSERT_TRUE(creature && enemy && lost && squad);
    // Half health gives half red and half green: 0.5 of 255 is 127, or 0x7F, in each of the two
    // channels.
    creature->m_health = 50.0f;
    creature->m_maxHealth = 100.0f;

    // Nothing but text without a layer, no goal and no route.
    EXPECT_TRUE(Draw(*creature).empty());

    NpcDbgHealthCvar().SetInt(1);
    EXPECT_EQ(Draw(*creature), (DebugShapes{{rend::kDebugOpRect2D, 0xFF7F7F00u}}));
    // Each layer is switched off after its check, so the next exact comparison sees the shapes of
    // one layer only.
    NpcDbgHealthCvar().SetInt(0);

    Squad::AddMember(creature, squad);
    creature->m_enemy = enemy->m_id;
    NpcDbgSquadCvar().SetInt(1);
    EXPECT_EQ(Draw(*creature),
              (DebugShapes{{rend::kDebugOpLine, 0xFF0000FFu}, {rend::kDebugOpSegment, 0xFFFF0000u}}));
    creature->m_squadSlot = 0;
    // Slot 0 counts as a held slot and turns the line from blue to green, while -1 means none.
    EXPECT_EQ(Draw(*creature).front(), std::make_pair(uint32_t(rend::kDebugOpLine), 0xFF00FF00u));
    creature->m_squadSlot = -1;
    NpcDbgSquadCvar().SetInt(0);

    // The memory of the creature npc_dbgEnemy names: a fresh entry green, a
    // lost one blue as well, one heard near its place red as well.
    GetGameTimer().SetGameTime(10.0f);
    // Both entities are seen at time 10, so at the first drawing their entries have no age and
    // their green is full.
    creature->SeeEntity(enemy, enemy->GetWorldPosition(), creature, false, false);
    creature->SeeEntity(lost, lost->GetWorldPosition(), creature, false, false);
    creature->m_entityMemory.SetLost(lost);
    creature->m_soundMemory.Add(enemy->GetWorldPosition(), enemy);
    NpcDbgEnemyCvar().SetInt(creature->m_id.value);
    const DebugShapes memory = Draw(*creature);
    ASSERT_EQ(memory.size(), 3u);
    EXPECT_EQ(memory[0], std::make_pair(uint32_t(rend::kDebugOpSegment), 0xFFFFFF00u));
    EXPECT_EQ(memory[1].first, uint32_t(rend::kDebugOpSolidSphere));
    EXPECT_EQ(memory[2].first, uint32_t(rend::kDebugOpSolidSphere));
    // The alpha is masked out because only the colour is compared. Sorting makes the check
    // independent of which entry is drawn first.
    std::vector<uint32_t> colours{memory[1].second & 0x00FFFFFFu, memory[2].second & 0x00FFFFFFu};
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(colours,
              (std::vector<uint32_t>{0x0000FFFFu, 0x00FFFF00u})); // lost: green + blue; heard: red + green

    // Two seconds later the green has faded by 102.
    GetGameTimer().SetGameTime(12.0f);
    const DebugShapes faded = Draw(*creature);
    ASSERT_EQ(faded.size(), 3u);
    // Green is the second byte. 102 in two seconds is 51 a second, and 255 - 102 leaves 153.
    // Either sphere would do, as both began with full green.
    EXPECT_EQ((faded[1].second >> 8) & 0xFFu, 153u);
    // Another creature's id shows nothing of this one.
    NpcDbgEnemyCvar().SetInt(enemy->m_id.value);
    EXPECT_TRUE(Draw(*creature).empty());
}

TEST_F(MonsterDebugTest, TheRouteIsDrawnWhileTheGoalStands) {
    BaseMonster* creature = Creature("m");
    ASSERT_NE(creature, nullptr);
    creature->m_goal.InitPoint(Vec3{4.0f, 0.0f, 0.0f});
    creature->m_route.Clear();
    // The route is filled from its far end: the goal at 4 goes in first, then the point at 2 that
    // lies nearer to the creature.
    creature->m_route.PushBack(Vec3{4.0f, 0.0f, 0.0f}, -1, 0.0f, 0);
    creature->m_route.PushBack(Vec3{2.0f, 0.0f, 0.0f}, -1, 2.0f, 0);
    const DebugShapes drawn = Draw(*creature);
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn.front(), std::make_pair(uint32_t(rend::kDebugOpSegment), 0xFFFF0000u));

    // The goal and the route are untouched here, so the failed mark alone has to hide the drawing.
    creature->m_frameFlags |= kNavFailed;
    EXPECT_TRUE(Draw(*creature).empty());
    // The mark is removed again, so that the next empty drawing can be put down to the missing
    // goal.
    creature->m_frameFlags = 0;
    creature->m_goal.Init(kGoalNone);
    EXPECT_TRUE(Draw(*creature).empty());
}

} // namespace
} // namespace kyv::game
