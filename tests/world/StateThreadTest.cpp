// State threads of entities and of other owners, the serializers of state
// threads, game times and creature goals, and the end-of-update id list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityIdList.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"
#include "world/entity/StateThreadBase.h"

namespace kyv::ai::entitytest {
namespace {

// An entity with five states (one without a handler), a saved thread, a
// saved game time and a saved creature goal. Every handler call is written
// to m_calls as "Name@stage"; m_behaviour decides what it answers (done
// without one). Its Update runs the thread and leaves the id list once the
// thread has nothing more to run.
class StateTestEntity : public BaseEntity {
    KYV_DECLARE_CLASS(StateTestEntity)
public:
    using Behaviour = std::function<int32_t(StateTestEntity& self, int32_t stateId, int32_t& stage)>;

    // Tests also build this entity directly, without a definition, so the constructor sets the
    // class and name itself. The thread needs its owner before the first GotoState, because states
    // are looked up in the owner's data description.
    StateTestEntity() {
        SetClass(&s_classInfo);
        m_name = "door";
        m_stateThread.SetOwner(this);
    }
    const DataDescHeader* GetDataDesc() const override;
    void Update() override {
        // Counted even when the thread has nothing to run, so a test can tell whether the id list
        // called the entity at all.
        ++m_updates;
        m_lastResult = m_stateThread.Update();
        // This runs while the id list is going through its entries, so the list has to cope with
        // an entity leaving in the middle of its pass.
        if (m_stateThread.IsEmpty()) EntityIdList::Remove(this);
    }

    // The handlers differ just in the id they pass on, so one behaviour can serve them all and
    // tell them apart by stateId. The stage goes through by reference, which lets a behaviour
    // overwrite it.
    int32_t StateOpen(int32_t& stage) { return Call(kStateOpen, stage); }
    int32_t StateClosing(int32_t& stage) { return Call(kStateClosing, stage); }
    int32_t StateIdle(int32_t& stage) { return Call(kStateIdle, stage); }
    int32_t StateMove(int32_t& stage) { return Call(kStateMove, stage); }

    EntityStateThread m_stateThread;
    float m_stateTimer = 0.0f;
    CreatureGoal m_goal;
    Behaviour m_behaviour;
    std::vector<std::string> m_calls;
    int32_t m_updates = 0;
    int32_t m_lastResult = -1;

private:
    int32_t Call(int32_t stateId, int32_t& stage) {
        // Noted before the behaviour runs, so the text shows the stage the handler was entered
        // with. A behaviour that sets the stage to 3 is listed as Open@0 first and as Open@3 on
        // its next call.
        m_calls.push_back(std::string(GetStateName(stateId)) + "@" + std::to_string(stage));
        return m_behaviour ? m_behaviour(*this, stateId, stage) : kStateResultDone;
    }
};
KYV_IMPLEMENT_CLASS(StateTestEntity, kyv::ai::BaseEntity, kyv::kNoScriptExports)

using StateTestDesc = DataDescFor<StateTestEntity>;
// The order of the rows matters: tests take rows 0, 4, 6 and 7 by index, and the saved fields
// follow one another in the image as thread, timer, goal. The state rows add no bytes to the
// image.
constexpr DataDescEntry kStateTestEntries[] = {
    StateTestDesc::State<&StateTestEntity::StateOpen>("StateOpen", "STATE_OPEN", kStateOpen),
    StateTestDesc::State<&StateTestEntity::StateClosing>("StateClosing", "STATE_CLOSING", kStateClosing),
    StateTestDesc::State<&StateTestEntity::StateIdle>("StateIdle", "STATE_IDLE", kStateIdle),
    StateTestDesc::State<&StateTestEntity::StateMove>("StateMove", "STATE_MOVE", kStateMove),
    StateTestDesc::State<nullptr>("StateSleep", "STATE_SLEEP", kStateSleep),
    StateTestDesc::Custom<&StateTestEntity::m_stateThread>("m_stateThread", kDescSaved,
                                                           &g_stateThreadSerializer),
    StateTestDesc::Custom<&StateTestEntity::m_stateTimer>("m_stateTimer", kDescSaved, &g_gameTimeSerializer),
    StateTestDesc::Custom<&StateTestEntity::m_goal>("m_goal", kDescSaved, &g_creatureGoalSerializer),
};
// Linking to the base description makes a save go on with the base entity's own fields after the
// ones above.
constexpr DataDescHeader kStateTestDesc =
    MakeDataDesc(kStateTestEntries, "StateTestEntity", &g_baseEntityDataDesc);
const DataDescHeader* StateTestEntity::GetDataDesc() const {
    return &kStateTestDesc;
}

// A saved entry, as the image holds it.
struct SavedStateEntry {
    int32_t stateId = 0;
    int32_t stage = 0;
    int32_t extra = 0;
    float delay = 0.0f;
    // -1 stands for an entry the update has not reached yet. Once it is reached, the game time of
    // that moment goes here and the delay counts from it.
    float startTime = -1.0f;
};

// A list is a 4-byte count followed by 20 bytes an entry, five values of 4 bytes each, so two
// entries take 44 bytes. The fields go out one by one in the order the restore reads them.
void WriteSavedList(BinaryBuffer& image, const std::vector<SavedStateEntry>& entries) {
    image.WriteValue(int32_t(entries.size()));
    for (const SavedStateEntry& e : entries) {
        image.WriteValue(e.stateId);
        image.WriteValue(e.stage);
        image.WriteValue(e.extra);
        image.WriteValue(e.delay);
        image.WriteValue(e.startTime);
    }
}

// The layout is one flag byte, the running list, then the pending list. With both lists empty that
// makes 1 + 4 + 4 = 9 bytes. The tests that damage an image count their offsets from this layout.
BinaryBuffer SavedThreadImage(uint8_t flags, const std::vector<SavedStateEntry>& running,
                              const std::vector<SavedStateEntry>& pending) {
    BinaryBuffer image;
    image.WriteByte(flags);
    WriteSavedList(image, running);
    WriteSavedList(image, pending);
    return image;
}

// "Name@stage/extra/delay/start" of every entry, running ones first; pending
// ones marked with a leading '+'.
std::vector<std::string> ThreadEntries(const EntityStateThread& thread) {
    std::vector<std::string> out;
    thread.ForEachEntry([&](const EntityStateThread::Entry& e, bool pending) {
        char text[128];
        // %g drops trailing zeros, so a delay of 2.0 reads 2 and an unreached start reads -1 in
        // the expected texts.
        std::snprintf(text, sizeof(text), "%s%s@%d/%d/%g/%g", pending ? "+" : "",
                      GetStateName(e.state->stateId), e.stage, e.extra, double(e.delay), double(e.startTime));
        out.push_back(text);
    });
    return out;
}

// Copies the whole buffer from its beginning, wherever its read position stands, so that two
// images can be compared with EXPECT_EQ.
std::vector<uint8_t> Bytes(const BinaryBuffer& buffer) {
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Gives each test a door that is a plain member: it is not spawned and has no definition, which is
// why the expected messages end in (def: '').
class StateThreadTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(StateTestEntity::s_classInfo));
        // A time other than zero, so that a recorded start time or a saved remainder cannot be
        // mistaken for a default of 0.
        SetGameTime(10.0f);
    }
    void TearDown() override {
        // The id list and the game timer are shared by the whole process. The list is emptied
        // before the container fixture takes its entities down, and the clock goes back to 0 for
        // whichever test runs next.
        EntityIdList::Clear();
        ContainerFixture::TearDown();
        GetGameTimer().SetGameTime(0.0f);
    }
    static void SetGameTime(float seconds) { GetGameTimer().SetGameTime(seconds); }

    StateTestEntity m_door;
};

// --- Queuing ------------------------------------------------------------------------

TEST_F(StateThreadTest, GotoStateQueuesOnlyStatesWithHandlers) {
    struct Case {
        int32_t stateId;
        int32_t result;
        const char* error; // null: none
    };
    // Combat has no row in the description, Sleep has a row without a handler, and 500 and -1 are
    // ids without a name. All four are refused with the same message, the nameless ones as
    // 'unknown'.
    const Case cases[] = {
        {kStateOpen, kStateResultQueued, nullptr},
        {kStateCombat, kStateResultFailed, "Could not find state 'Combat' for entity 'door' (def: '')"},
        {kStateSleep, kStateResultFailed, "Could not find state 'Sleep' for entity 'door' (def: '')"},
        {500, kStateResultFailed, "Could not find state 'unknown' for entity 'door' (def: '')"},
        {-1, kStateResultFailed, "Could not find state 'unknown' for entity 'door' (def: '')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stateId);
        // Emptied for each case, so that the running count below tells whether this very call
        // queued something.
        m_door.m_stateThread.Clear();
        m_log->Clear();
        EXPECT_EQ(m_door.m_stateThread.GotoState(c.stateId, 0.0f), c.result);
        EXPECT_EQ(m_door.m_stateThread.GetRunningCount(), c.error == nullptr ? 1 : 0);
        const std::vector<std::string> expected =
            c.error != nullptr ? std::vector<std::string>{c.error} : std::vector<std::string>{};
        EXPECT_EQ(m_log->Texts(LOG_ERROR), expected);
    }
}

// The results are compared by address, so it has to be the very row of the table. Sleep is found
// although it has no handler: the lookup does not look at handlers, and it is GotoState that
// refuses such a state. A null owner finds nothing.
TEST_F(StateThreadTest, FindStateTakesTheMostDerivedStateOfTheId) {
    EXPECT_EQ(EntityStateThread::FindState(&m_door, kStateOpen), &kStateTestEntries[0]);
    EXPECT_EQ(EntityStateThread::FindState(&m_door, kStateSleep), &kStateTestEntries[4]);
    EXPECT_EQ(EntityStateThread::FindState(&m_door, kStateCombat), nullptr);
    EXPECT_EQ(EntityStateThread::FindState(nullptr, kStateOpen), nullptr);
}

TEST_F(StateThreadTest, ASixthEntryOfAListIsRefusedWithAnError) {
    // Five entries of the same state fill the list, which shows that queuing a state twice is
    // allowed.
    for (int32_t i = 0; i < EntityStateThread::kListCapacity; ++i)
        ASSERT_EQ(m_door.m_stateThread.GotoState(kStateIdle, 0.0f), kStateResultQueued);
    m_log->Clear();
    EXPECT_EQ(m_door.m_stateThread.GotoState(kStateOpen, 0.0f), kStateResultFailed);
    EXPECT_EQ(m_door.m_stateThread.GetRunningCount(), 5);
    EXPECT_EQ(
        m_log->Texts(LOG_ERROR),
        (std::vector<std::string>{"EntityStateThread::GotoState: 5 states are queued for entity 'door' (def: "
                                  "''); state 'Open' is not queued"}));
    // A handler queuing into the full list is refused the same way, and the
    // update goes on with the entries it has.
    int32_t answer = -1;
    // -1 means not tried yet, so just the first of the five calls tries to queue. It is refused
    // because the entry whose handler is running still takes up its place in the list.
    m_door.m_behaviour = [&answer](StateTestEntity& self, int32_t, int32_t&) {
        if (answer == -1) answer = self.m_stateThread.GotoState(kStateOpen, 0.0f);
        return kStateResultDone;
    };
    EXPECT_EQ(m_door.m_stateThread.Update(), kStateResultDone);
    EXPECT_EQ(answer, kStateResultFailed);
    // The five Idle entries and nothing else: neither refused Open left anything behind.
    EXPECT_EQ(m_door.m_calls.size(), 5u);
    EXPECT_TRUE(m_door.m_stateThread.IsEmpty());
}

// --- Running ------------------------------------------------------------------------

TEST_F(StateThreadTest, ADelayedStateRunsOnceItsDelayHasPassedSinceItWasReached) {
    ASSERT_EQ(m_door.m_stateThread.GotoState(kStateOpen, 2.0f), kStateResultQueued);
    ASSERT_EQ(m_door.m_stateThread.GotoState(kStateIdle, 0.0f), kStateResultQueued);
    SetGameTime(30.0f); // queued long before it is reached: the delay counts from here
    // The first update reaches Open and notes 30 as its start. Idle behind it keeps -1, since the
    // update stops at the waiting entry.
    EXPECT_EQ(m_door.m_stateThread.Update(), kStateResultWait);
    EXPECT_EQ(ThreadEntries(m_door.m_stateThread),
              (std::vector<std::string>{"Open@0/0/2/30", "Idle@0/0/0/-1"}));
    // 1.75 of the 2 seconds have passed since Open was reached.
    SetGameTime(31.75f);
    EXPECT_EQ(m_door.m_stateThread.Update(), kStateResultWait);
    EXPECT_TRUE(m_door.m_calls.empty()) << "nothing behind a waiting entry runs";
    // 30 + 2 = 32: a delay met exactly is over. Idle has no delay and follows in the same update.
    SetGameTime(32.0f);
    EXPECT_EQ(m_door.m_stateThread.Update(), kStateResultDone);
    EXPECT_EQ(m_door.m_calls, (std::vector<std::string>{"Open@0", "Idle@0"}));
}

TEST_F(StateThreadTest, AStageResultContinuesAtTheNextUpdateAfterTheEntriesBehindIt) {
    // Open asks for stage 1 and then stage 2 before it is done, which makes three calls over three
    // updates.
    m_door.m_behaviour = [](StateTestEntity&, int32_t stateId, int32_t& stage) {
        return stateId == kStateOpen && stage < 2 ? StateContinueAt(stage + 1) : kStateResultDone;
    };
    m_door.m_stateThread.GotoState(kStateOpen, 0.0f);
    m_door.m_stateThread.GotoState(kStateIdle, 0.0f);
    // The update answers done although Open is still in the list: a state that goes on at a later
    // stage does not count as waiting and does not hold up the entries behind it.
    EXPECT_EQ(m_door.m_stateThread.Update(), kStateResultDone);
    EXPECT_EQ(m_door.m_calls, (std::vector<std::string>{"Open@0", "Idle@0"}));
    EXPECT_EQ(ThreadEntries(m_door.m_stateThread), (std::vector<std::string>{"Open@1/0/0/10"}));
    // These two updates run stage 1 and stage 2; the second one ends the state and empties the
    // thread.
    m_door.m_stateThread.Update();
    m_door.m_stateThread.Update();
    EXPECT_EQ(m_door.m_calls, (std::vector<std::string>{"Open@0", "Idle@0", "Open@1", "Open@2"}));
    EXPECT_TRUE(m_door.m_stateThread.IsEmpty());
}

TEST_F(StateThreadTest, AnUpdateEndsAfterThirtyHandlerCalls) {
    // Each state queues the next and is done: an endless chain.
    m_door.m_behaviour = [](StateTestEntity& self, int32_t, int32_t&) {
        self.m_stateThread.GotoState(kStateMove, 0.0f);
        return kStateResultDone;
    };
    m_door.m_stateThread.GotoState(kStateMove, 0.0f);
    // The limit keeps such a chain from holding the game in one update. Reaching it is not a
    // failure: the answer is still done, and the state queued last stays in the list.
    EXPECT_EQ(m_door.m_stateThread.Update(), kStateResultDone);
    EXPECT_EQ(m_door.m_calls.size(), 30u);
    EXPECT_EQ(ThreadEntries(m_door.m_stateThread), (std::vector<std::string>{"Move@0/0/0/-1"}))
        << "the state queued by the thirtieth call waits for the next update";
    // The count starts again with each update: 30 + 30 = 60.
    EXPECT_EQ(m_door.m_stateThread.Update(), kStateResultDone);
    EXPECT_EQ(m_door.m_calls.size(), 60u);
}

TEST_F(StateThreadTest, FailingAndWaitingStatesStayAndStopTheUpdate) {
    struct Case {
        int32_t result;
        std::vector<std::string> errors;
    };
    // A failed state and a waiting one are both kept and both block the entries behind them. They
    // differ in the error, which a failure logs each time it is run again.
    const Case cases[] = {
        {kStateResultFailed, {"state 'Open' (stage: 3) failed for entity 'door' (def: '')"}},
        {kStateResultWait, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        m_door.m_stateThread.Clear();
        m_door.m_calls.clear();
        m_log->Clear();
        // The lambda stays in m_door after this pass of the loop, so it holds a copy of the result
        // and no reference to the case.
        const int32_t result = c.result;
        m_door.m_behaviour = [result](StateTestEntity&, int32_t stateId, int32_t& stage) {
            if (stateId != kStateOpen) return kStateResultDone;
            // A stage written by the handler is kept even when the result names no stage: the
            // error text says stage 3, and the second update enters Open at 3.
            stage = 3;
            return result;
        };
        m_door.m_stateThread.GotoState(kStateOpen, 0.0f);
        m_door.m_stateThread.GotoState(kStateIdle, 0.0f);
        EXPECT_EQ(m_door.m_stateThread.Update(), c.result);
        EXPECT_EQ(m_door.m_stateThread.Update(), c.result);
        EXPECT_EQ(m_door.m_calls, (std::vector<std::string>{"Open@0", "Open@3"}));
        EXPECT_EQ(m_door.m_stateThread.GetRunningCount(), 2);
        std::vector<std::string> errors;
        // One error for each of the two updates; a waiting state logs nothing.
        for (int i = 0; i < 2 && !c.errors.empty(); ++i) errors.push_back(c.errors[0]);
        EXPECT_EQ(m_log->Texts(LOG_ERROR), errors);
    }
}

TEST_F(StateThreadTest, AHandlerThatClearsAndQueuesRunsTheNewStateNowOrNext) {
    // The first field is what the handler of Open answers, the second what the first Update
    // returns, and the third the calls made by the end of that update.
    struct Case {
        int32_t result;
        int32_t update;
        std::vector<std::string> firstCalls;
    };
    const Case cases[] = {
        // Done (2): the states queued after the clear run in the same update,
        // from stage 0 whatever the old handler wrote to its stage (one of
        // them may sit in the node the old entry had).
        {kStateResultQueued, kStateResultDone, {"Open@0", "Closing@0", "Move@0"}},
        {kStateResultDone, kStateResultDone, {"Open@0", "Closing@0", "Move@0"}},
        {StateContinueAt(4), kStateResultDone, {"Open@0", "Closing@0", "Move@0"}},
        // Done, yielding (3): they run at the next update.
        {kStateResultYield, kStateResultWait, {"Open@0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        m_door.m_stateThread.Clear();
        m_door.m_calls.clear();
        const int32_t result = c.result;
        // The clear drops the entry whose handler is still running, along with Idle. The stage is
        // written last, when new entries are already queued, so a 7 that reached one of them would
        // show as Closing@7 or Move@7.
        m_door.m_behaviour = [result](StateTestEntity& self, int32_t stateId, int32_t& stage) {
            if (stateId != kStateOpen) return kStateResultDone;
            self.m_stateThread.Clear();
            self.m_stateThread.GotoState(kStateClosing, 0.0f);
            self.m_stateThread.GotoState(kStateMove, 0.0f);
            stage = 7;
            return result;
        };
        m_door.m_stateThread.GotoState(kStateOpen, 0.0f);
        m_door.m_stateThread.GotoState(kStateIdle, 0.0f);
        EXPECT_EQ(m_door.m_stateThread.Update(), c.update);
        EXPECT_EQ(m_door.m_calls, c.firstCalls);
        // After a yield this update runs Closing and Move. In the other cases the thread is
        // already empty and nothing is added, so all cases end with the same calls.
        m_door.m_stateThread.Update();
        EXPECT_EQ(m_door.m_calls, (std::vector<std::string>{"Open@0", "Closing@0", "Move@0"}))
            << "Idle went with the clear";
        EXPECT_TRUE(m_door.m_stateThread.IsEmpty());
    }
}

TEST_F(StateThreadTest, StatesQueuedFromAHandlerRunRightAfterItInTheirOrder) {
    // States queued from inside a handler go in directly behind the running entry, Closing before
    // Move. Both therefore run ahead of Idle, although Idle was queued before them.
    m_door.m_behaviour = [](StateTestEntity& self, int32_t stateId, int32_t&) {
        if (stateId == kStateOpen) {
            self.m_stateThread.GotoState(kStateClosing, 0.0f);
            self.m_stateThread.GotoState(kStateMove, 0.0f);
        }
        return kStateResultDone;
    };
    m_door.m_stateThread.GotoState(kStateOpen, 0.0f);
    m_door.m_stateThread.GotoState(kStateIdle, 0.0f);
    EXPECT_EQ(m_door.m_stateThread.Update(), kStateResultDone);
    EXPECT_EQ(m_door.m_calls, (std::vector<std::string>{"Open@0", "Closing@0", "Move@0", "Idle@0"}));
}

TEST_F(StateThreadTest, AnUpdateFromAHandlerOfTheSameThreadRunsNothing) {
    // -1 would show that the nested call was never made. The thread is already updating, so the
    // inner Update answers done without calling a handler. If it did run entries, Open, still at
    // the head of the list, would be entered again from inside itself.
    int32_t inner = -1;
    m_door.m_behaviour = [&inner](StateTestEntity& self, int32_t stateId, int32_t&) {
        if (stateId == kStateOpen) inner = self.m_stateThread.Update();
        return kStateResultDone;
    };
    m_door.m_stateThread.GotoState(kStateOpen, 0.0f);
    m_door.m_stateThread.GotoState(kStateIdle, 0.0f);
    EXPECT_EQ(m_door.m_stateThread.Update(), kStateResultDone);
    EXPECT_EQ(inner, kStateResultDone);
    EXPECT_EQ(m_door.m_calls, (std::vector<std::string>{"Open@0", "Idle@0"}));
}

// --- Save and restore -------------------------------------------------------------------

TEST_F(StateThreadTest, AThreadSavesItsEntriesAndRestoresThemWhole) {
    // Open moves on by four stages at each call. Idle has a delay that has not passed, so its own
    // handler is not called in this test before the save.
    m_door.m_behaviour = [](StateTestEntity&, int32_t stateId, int32_t& stage) {
        return stateId == kStateOpen ? StateContinueAt(stage + 4) : kStateResultWait;
    };
    m_door.m_stateThread.GotoState(kStateOpen, 0.0f);
    m_door.m_stateThread.GotoState(kStateIdle, 0.5f);
    m_door.m_stateThread.GotoState(kStateMove, 0.0f);
    m_door.m_stateThread.Update(); // Open to stage 4; Idle reached at 10 and waits
    BinaryBuffer image;
    ASSERT_TRUE(m_door.m_stateThread.Save(image));
    // One flag byte, the running count, three entries of 20 bytes and the count of the empty
    // pending list: 69 bytes.
    ASSERT_EQ(image.GetSize(), 1u + 4u + 3u * 20u + 4u);

    StateTestEntity copy;
    // The image holds state ids and no pointers, so the entries are looked up again in the owner
    // passed here, and a different entity can take them over.
    ASSERT_TRUE(copy.m_stateThread.Restore(image, &copy));
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(ThreadEntries(copy.m_stateThread),
              (std::vector<std::string>{"Open@4/0/0/10", "Idle@0/0/0.5/10", "Move@0/0/0/-1"}));
    BinaryBuffer again;
    // Saving the restored thread must give the same bytes, which covers the start times and the
    // flag byte as well.
    ASSERT_TRUE(copy.m_stateThread.Save(again));
    EXPECT_EQ(Bytes(again), Bytes(image));

    // The pending list moves over once the running list is empty.
    BinaryBuffer pending = SavedThreadImage(0x02, {}, {{kStateClosing, 2, 9, 0.0f, 4.0f}, {kStateIdle}});
    // The restore replaces the three entries the copy already had, and the flag byte comes back as
    // it was saved.
    ASSERT_TRUE(copy.m_stateThread.Restore(pending, &copy));
    EXPECT_EQ(copy.m_stateThread.GetFlags(), 0x02);
    EXPECT_EQ(ThreadEntries(copy.m_stateThread),
              (std::vector<std::string>{"+Closing@2/9/0/4", "+Idle@0/0/0/-1"}));
    // The copy has no behaviour, so each state is done at its first call. Closing starts at its
    // saved stage 2, not at 0.
    EXPECT_EQ(copy.m_stateThread.Update(), kStateResultDone);
    EXPECT_EQ(copy.m_calls, (std::vector<std::string>{"Closing@2", "Idle@0"}));
}

TEST_F(StateThreadTest, RestoringDropsLostStatesAndStopsAtFiveEntries) {
    std::vector<SavedStateEntry> seven;
    // The stages 0 to 6 number the entries, so the result shows which five were kept: the first
    // ones, Idle@0 to Idle@4.
    for (int32_t i = 0; i < 7; ++i) seven.push_back({kStateIdle, i});
    struct Case {
        const char* name;
        BinaryBuffer image;
        bool whole;
        std::vector<std::string> entries;
        int32_t errors;
    };
    // States that no longer exist or have no handler are skipped without an error. Entries past
    // the fifth are read and dropped with one error for both of them, so that the pending list
    // after them is still found at its place.
    Case cases[] = {
        {"lost and handlerless states",
         SavedThreadImage(0, {{kStateCombat}, {kStateOpen, 1}, {kStateSleep}}, {{999}, {kStateMove, 2}}),
         true,
         {"Open@1/0/0/-1", "+Move@2/0/0/-1"},
         0},
        {"seven running entries",
         SavedThreadImage(0, seven, {{kStateOpen}}),
         true,
         {"Idle@0/0/0/-1", "Idle@1/0/0/-1", "Idle@2/0/0/-1", "Idle@3/0/0/-1", "Idle@4/0/0/-1",
          "+Open@0/0/0/-1"},
         1},
        {"updating flag", SavedThreadImage(0x05, {{kStateOpen}}, {}), true, {"Open@0/0/0/-1"}, 0},
        {"negative count", SavedThreadImage(0, {}, {}), false, {"Move@0/0/0/-1"}, 0},
        {"entries cut", SavedThreadImage(0, {{kStateOpen}}, {{kStateIdle}}), false, {"Move@0/0/0/-1"}, 0},
        {"no pending count", SavedThreadImage(0, {{kStateOpen}}, {}), false, {"Move@0/0/0/-1"}, 0},
    };
    // Damage the last three: a count of -1, an entry short of a byte, the
    // pending count missing.
    for (uint32_t i = 1; i <= 4; ++i) cases[3].image.GetData()[i] = 0xFF;
    // The last byte of the pending entry's start time is gone.
    cases[4].image.Resize(cases[4].image.GetSize() - 1);
    // An empty pending list is nothing but its 4-byte count, so this takes the whole list away.
    cases[5].image.Resize(cases[5].image.GetSize() - 4);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a queued Move shows both outcomes: a whole image replaces it, and a
        // refused one leaves it as it was.
        m_door.m_stateThread.ResetToState(kStateMove, 0.0f);
        m_log->Clear();
        EXPECT_EQ(m_door.m_stateThread.Restore(c.image, &m_door), c.whole);
        // A whole image is read to its end, while a refused one has its read position put back to
        // the start.
        EXPECT_EQ(c.image.GetReadPos(), c.whole ? c.image.GetSize() : 0u);
        EXPECT_EQ(ThreadEntries(m_door.m_stateThread), c.entries);
        EXPECT_EQ(int32_t(m_log->Texts(LOG_ERROR).size()), c.errors);
        // The flag byte 0x05 is saved with the updating bit set. Brought back as it is, the bit
        // would make the next Update take itself for a nested call and run nothing.
        EXPECT_FALSE(m_door.m_stateThread.IsUpdating());
    }
    EXPECT_EQ(m_door.m_stateThread.Update(), kStateResultDone)
        << "a restored updating bit does not block updates";
}

TEST_F(StateThreadTest, TheCustomMembersGoThroughTheDataDescription) {
    m_door.m_stateThread.GotoState(kStateOpen, 1.5f);
    m_door.m_stateTimer = 14.0f; // 4 seconds from now
    // The fields have different values, with negative numbers and the largest int32_t among them,
    // so that a swapped or narrowed field would show.
    m_door.m_goal = {7, Vec3{1.0f, -2.0f, 3.5f}, -8, 9, 0.25f, -0.5f, 0x7FFFFFFF};
    BinaryBuffer image;
    ASSERT_TRUE(SaveDataDescState<BaseEntity>(kStateTestDesc, m_door, image));
    // Thread (1 + 4 + 20 + 4), time left (4), goal (36), then the colour
    // (4) and the think function's presence byte.
    ASSERT_EQ(image.GetSize(), 29u + 4u + 36u + 4u + 1u);
    float left = 0.0f;
    // The time left lies directly behind the 29 bytes of the thread. It is copied out because that
    // offset is not aligned for a float.
    std::memcpy(&left, image.GetData() + 29, sizeof(left));
    EXPECT_EQ(left, 4.0f);

    SetGameTime(100.0f);
    StateTestEntity copy;
    ASSERT_TRUE(RestoreDataDescState<BaseEntity>(kStateTestDesc, copy, image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(ThreadEntries(copy.m_stateThread), (std::vector<std::string>{"Open@0/0/1.5/-1"}));
    // 4 seconds were left at the save, and 100 + 4 = 104. The image holds the remainder, not the
    // time itself.
    EXPECT_EQ(copy.m_stateTimer, 104.0f);
    EXPECT_EQ(copy.m_goal.kind, 7);
    EXPECT_EQ(copy.m_goal.position.y, -2.0f);
    EXPECT_EQ(copy.m_goal.node, -8);
    EXPECT_EQ(copy.m_goal.activity, 9);
    EXPECT_EQ(copy.m_goal.arriveDistance, 0.25f);
    EXPECT_EQ(copy.m_goal.cornerDistance, -0.5f);
    EXPECT_EQ(copy.m_goal.entity, 0x7FFFFFFF);
    BinaryBuffer again;
    // The clock goes back to 10 while the copy's timer stands at 104, so 94 seconds are now left
    // instead of 4. That is why bytes 29 to 32 are skipped below and just the thread and the 36
    // bytes of the goal are compared.
    SetGameTime(10.0f);
    ASSERT_TRUE(SaveDataDescState<BaseEntity>(kStateTestDesc, copy, again));
    EXPECT_EQ(again.GetSize(), image.GetSize());
    EXPECT_EQ(std::memcmp(again.GetData(), image.GetData(), 29), 0);
    EXPECT_EQ(std::memcmp(again.GetData() + 33, image.GetData() + 33, 36), 0);
}

TEST_F(StateThreadTest, AGameTimeSavesWhatIsLeftAndRestoresFromNow) {
    struct Case {
        const char* name;
        float stored;     // at game time 10
        float savedLeft;  // what the image holds
        bool whole;       // the image holds the field
        float restoredAt; // the game time of the restore
        float restored;
    };
    // A time 2.5 seconds ahead comes back as 50 + 2.5 = 52.5. One already past, 3 against 10, is
    // saved as 0 and not as -7, and so comes back as the time of the restore.
    const Case cases[] = {
        {"future", 12.5f, 2.5f, true, 50.0f, 52.5f},
        {"past", 3.0f, 0.0f, true, 50.0f, 50.0f},
        {"now", 10.0f, 0.0f, true, 50.0f, 50.0f},
        {"missing", 12.5f, 2.5f, false, 50.0f, 50.0f},
    };
    const DataDescEntry& timer = kStateTestEntries[6];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetGameTime(10.0f);
        m_door.m_stateTimer = c.stored;
        // The serializer is called directly here, so the test puts together what it works on: the
        // entity, the address of the field and the field's row in the description.
        const DataDescContext<BaseEntity> context{&m_door, &m_door.m_stateTimer, &timer};
        BinaryBuffer image;
        ASSERT_TRUE(g_gameTimeSerializer.Save(context, image));
        float left = -1.0f;
        ASSERT_TRUE(image.ReadValue(left));
        EXPECT_EQ(left, c.savedLeft);
        // The check above has read the value, so the read position has to go back before the
        // restore.
        image.Rewind();
        // Two of the float's four bytes remain. The restore then reports failure but still sets
        // the field to the current time, unlike the thread and the goal, which keep their old
        // values.
        if (!c.whole) image.Resize(2);
        SetGameTime(c.restoredAt);
        EXPECT_EQ(g_gameTimeSerializer.Restore(context, image), c.whole);
        EXPECT_EQ(m_door.m_stateTimer, c.restored);
    }
}

TEST_F(StateThreadTest, ACutCreatureGoalIsRefusedWhole) {
    m_door.m_goal.kind = 5;
    const DataDescContext<BaseEntity> context{&m_door, &m_door.m_goal, &kStateTestEntries[7]};
    BinaryBuffer image;
    // A goal takes 36 bytes, so this is one byte short. Neither the field nor the read position
    // may change.
    image.Write(std::vector<uint8_t>(35, 0xAB).data(), 35);
    EXPECT_FALSE(g_creatureGoalSerializer.Restore(context, image));
    EXPECT_EQ(m_door.m_goal.kind, 5);
    EXPECT_EQ(image.GetReadPos(), 0u);
}

// --- The template ---------------------------------------------------------------------

// An owner of the template with its own table: the user-services ids.
class StateMachineOwner {
public:
    // The switches decide the answer. Failure comes first, so a failing call queues nothing; a
    // chained call queues the same state once more; otherwise the state repeats until its stage
    // reaches m_stages.
    int32_t StateSearch(int32_t& stage) {
        ++m_calls;
        if (m_fail) return kStateResultFailed;
        if (m_chain) m_thread.GotoState(kStateSessionSearch, 0.0f);
        return stage < m_stages ? StateContinueAt(stage + 1) : kStateResultDone;
    }

    // A record without a handler is treated like Sleep above: the id is in the table, but the
    // state cannot be queued.
    static constexpr StateRecord<StateMachineOwner> kTable[] = {
        {kStateSessionSearch, &StateMachineOwner::StateSearch},
        {kStateSessionStart, nullptr},
    };
    // The thread gets its owner, the table to look states up in, and the name that its messages
    // show.
    StateThread<StateMachineOwner> m_thread{this, kTable, "services"};
    int32_t m_calls = 0;
    int32_t m_stages = 0;
    bool m_chain = false;
    bool m_fail = false;
};

TEST_F(StateThreadTest, TheTemplateRunsTwentyFiveCallsAndQueuesWithoutALimit) {
    StateMachineOwner owner;
    owner.m_chain = true;
    ASSERT_EQ(owner.m_thread.GotoState(kStateSessionSearch, 0.0f), kStateResultQueued);
    EXPECT_EQ(owner.m_thread.Update(), kStateResultDone);
    // The limit is 25 calls an update here, against 30 for the entity thread. The state queued by
    // the last call stays behind as the one running entry.
    EXPECT_EQ(owner.m_calls, 25);
    EXPECT_EQ(owner.m_thread.GetRunningCount(), 1);

    owner.m_chain = false;
    owner.m_thread.Clear();
    // 40 entries go well beyond the five an entity thread takes.
    for (int32_t i = 0; i < 40; ++i)
        ASSERT_EQ(owner.m_thread.GotoState(kStateSessionSearch, 0.0f), kStateResultQueued);
    EXPECT_EQ(owner.m_thread.GetRunningCount(), 40);
    owner.m_calls = 0;
    // With 25 calls to an update, the 40 entries need two: 25, then the remaining 15. Both answer
    // done.
    EXPECT_EQ(owner.m_thread.Update(), kStateResultDone);
    EXPECT_EQ(owner.m_thread.Update(), kStateResultDone);
    EXPECT_EQ(owner.m_calls, 40);
    EXPECT_TRUE(owner.m_thread.IsEmpty());
}

TEST_F(StateThreadTest, TheTemplateReportsItsOwnMessages) {
    StateMachineOwner owner;
    // SESSION_START has a record without a handler and Open has no record at all; both give the
    // same message.
    EXPECT_EQ(owner.m_thread.GotoState(kStateSessionStart, 0.0f), kStateResultFailed);
    EXPECT_EQ(owner.m_thread.GotoState(kStateOpen, 0.0f), kStateResultFailed);
    owner.m_fail = true;
    owner.m_thread.GotoState(kStateSessionSearch, 0.0f);
    EXPECT_EQ(owner.m_thread.Update(), kStateResultFailed);
    StateThread<StateMachineOwner> unnamed;
    // A table passed as a pointer needs its length, 2 here. The null name shows in the message as
    // 'unknown'.
    unnamed.SetOwner(&owner, StateMachineOwner::kTable, 2, nullptr);
    EXPECT_EQ(unnamed.GotoState(kStateSessionDelete, 0.0f), kStateResultFailed);
    EXPECT_EQ(m_log->Texts(LOG_ERROR), (std::vector<std::string>{
                                           "Could not find state 'SESSION_START' for entity 'services'",
                                           "Could not find state 'Open' for entity 'services'",
                                           "state 'SESSION_SEARCH' (stage: 0) failed for 'services'",
                                           "Could not find state 'SESSION_DELETE' for entity 'unknown'",
                                       }));
}

// --- The end-of-update id list -------------------------------------------------------

class EntityIdListTest : public StateThreadTest {
protected:
    // The list works with entity ids, so these doors are spawned through the container, unlike
    // m_door. The cast holds because the definition names StateTestEntity as its class.
    StateTestEntity* SpawnDoor(const char* name) {
        return static_cast<StateTestEntity*>(Spawn(*m_doorDef, name));
    }
    static std::vector<int32_t> ListedIds() {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < EntityIdList::GetCount(); ++i) ids.push_back(EntityIdList::GetAt(i).value);
        return ids;
    }

    // Made while the fixture is being constructed, before SetUp registers the class; a door is
    // spawned from it later, inside the tests.
    std::unique_ptr<EntityDef> m_doorDef = MakeDef("door", StateTestEntity::s_classInfo);
};

TEST_F(EntityIdListTest, ListedEntitiesRunTheirStatesAtTheEndOfEachUpdateUntilDone) {
    StateTestEntity* door = SpawnDoor("door");
    ASSERT_NE(door, nullptr);
    door->m_behaviour = [](StateTestEntity&, int32_t, int32_t& stage) {
        return stage < 1 ? StateContinueAt(stage + 1) : kStateResultDone;
    };
    door->m_stateThread.GotoState(kStateOpen, 0.0f);
    EXPECT_TRUE(EntityIdList::AddUnique(door));
    // Adding a listed entity again succeeds and changes nothing: the answer tells whether the
    // entity is in the list, not whether it was put there now.
    EXPECT_TRUE(EntityIdList::AddUnique(door));
    EXPECT_EQ(EntityIdList::GetCount(), 1);
    NextFrame(0.1f);
    EXPECT_EQ(door->m_calls, (std::vector<std::string>{"Open@0"}));
    // The second frame finishes stage 1 and empties the thread, so the door's own Update takes it
    // off the list. The third frame then leaves its update count at 2.
    NextFrame(0.1f);
    EXPECT_EQ(door->m_calls, (std::vector<std::string>{"Open@0", "Open@1"}));
    EXPECT_EQ(EntityIdList::GetCount(), 0) << "the door left once its states were done";
    NextFrame(0.1f);
    EXPECT_EQ(door->m_updates, 2);
}

TEST_F(EntityIdListTest, ASixtyFifthIdIsRefusedAndGoneEntitiesLeaveTheList) {
    std::vector<StateTestEntity*> doors;
    // One door more than the list can hold, 65 for its 64 places.
    for (int32_t i = 0; i < EntityIdList::kCapacity + 1; ++i) {
        doors.push_back(SpawnDoor(nullptr));
        ASSERT_NE(doors.back(), nullptr);
    }
    for (int32_t i = 0; i < EntityIdList::kCapacity; ++i) ASSERT_TRUE(EntityIdList::AddUnique(doors[i]));
    m_log->Clear();
    EXPECT_FALSE(EntityIdList::AddUnique(doors.back()));
    EXPECT_EQ(EntityIdList::GetCount(), EntityIdList::kCapacity);
    EXPECT_EQ(m_log->Texts(LOG_ERROR).size(), 1u);

    // An entity already deleted gives its place up, as does a removed one
    // (still in memory until its second flush), which is not updated.
    doors[9]->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    doors[3]->Remove();
    NextFrame(0.1f);
    EXPECT_EQ(doors[3]->m_updates, 0);
    EXPECT_EQ(doors[0]->m_updates, 1);
    EXPECT_EQ(EntityIdList::GetCount(), 0) << "every door's thread was empty";
    // Still the one error from the refused door: dropping entities that are gone is not reported.
    EXPECT_EQ(m_log->Texts(LOG_ERROR).size(), 1u);
}

TEST_F(EntityIdListTest, TheListSavesItsIdsAndRestoresThoseThatStillResolve) {
    StateTestEntity* a = SpawnDoor("a");
    StateTestEntity* b = SpawnDoor("b");
    StateTestEntity* gone = SpawnDoor("gone");
    // Copied while the entity still exists, since the pointer must not be used after the flushes.
    const int32_t goneId = gone->m_id.value;
    gone->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();

    EntityIdList::AddUnique(a);
    EntityIdList::AddUnique(b);
    BinaryBuffer image;
    ASSERT_TRUE(EntityIdList::Save(image));
    // The 4-byte count and two ids of 4 bytes each.
    ASSERT_EQ(image.GetSize(), 12u);
    EntityIdList::Clear();
    ASSERT_TRUE(EntityIdList::Restore(image));
    EXPECT_EQ(ListedIds(), (std::vector<int32_t>{a->m_id.value, b->m_id.value}));

    // The count is passed apart from the ids, so that the two can disagree, as they do in the
    // negative and cut images.
    auto idImage = [](int32_t count, const std::vector<int32_t>& ids) {
        BinaryBuffer out;
        out.WriteValue(count);
        for (int32_t id : ids) out.WriteValue(id);
        return out;
    };
    std::vector<int32_t> seventy(70, a->m_id.value);
    // Index 64 is the 65th id. Were it read into the list, b would appear next to a; the repeats
    // of a leave a single entry.
    seventy[64] = b->m_id.value; // past the 64th: skipped
    struct Case {
        const char* name;
        BinaryBuffer image;
        bool whole;
        std::vector<int32_t> listed;
        size_t errors;
    };
    // Ids that no longer resolve, -1 and repeats are dropped without an error, and the rest keep
    // the order of the image. Seventy ids give one error but are still read to the end, so
    // whatever follows them in an image stays in place.
    Case cases[] = {
        {"stale, none and repeated ids",
         idImage(5, {goneId, b->m_id.value, -1, b->m_id.value, a->m_id.value}),
         true,
         {b->m_id.value, a->m_id.value},
         0},
        {"seventy ids", idImage(70, seventy), true, {a->m_id.value}, 1},
        {"negative count", idImage(-1, {a->m_id.value}), false, {a->m_id.value}, 0},
        {"ids cut", idImage(3, {b->m_id.value, b->m_id.value}), false, {a->m_id.value}, 0},
        {"no count", idImage(0, {}), false, {a->m_id.value}, 0},
    };
    // Three bytes are too few for the count itself.
    cases[4].image.Resize(3);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntityIdList::Clear();
        // The list starts with a alone. A refused image has to leave it so, and the first case,
        // which ends as b, a, shows that a whole image replaces the list and does not add to it.
        EntityIdList::AddUnique(a);
        m_log->Clear();
        EXPECT_EQ(EntityIdList::Restore(c.image), c.whole);
        EXPECT_EQ(c.image.GetReadPos(), c.whole ? c.image.GetSize() : 0u);
        EXPECT_EQ(ListedIds(), c.listed);
        EXPECT_EQ(m_log->Texts(LOG_ERROR).size(), c.errors);
    }
}

} // namespace
} // namespace kyv::ai::entitytest
