// Characters' states by the shared state ids: lookup along the class chain
// (a derived class's binding hides the base's, one handler may serve two
// ids, an unbound id fails with its display name), display names in the
// messages, and when a state changed from inside a handler starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "creatures/creatures/BaseCharacter.h"
#include "world/entity/DataDesc.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"
#include "world/entity/StateThreadBase.h"

namespace kyv::game {
namespace {

// A character with Idle (1), one attack handler for MeleeAttack (23) and
// Sideways (35), IdleWait (37, failing) and Move (79, which changes to Idle
// and answers m_changeAnswer). No Seek (21). Every handler call is written
// to m_calls as "Class.Handler@stage".
class StateWalker : public BaseCharacter {
public:
    static ClassInfo s_info;
    StateWalker() {
        SetClass(&s_info);
        m_stateThread.SetOwner(this);
    }
    const ai::DataDescHeader* GetDataDesc() const override;

    int32_t StateIdle(int32_t& stage) { return Note("StateWalker.StateIdle", stage); }
    int32_t StateAttack(int32_t& stage) { return Note("StateWalker.StateAttack", stage); }
    int32_t StateCombatWait(int32_t& stage) {
        Note("StateWalker.StateCombatWait", stage);
        return kStateResultFailed;
    }
    int32_t StateMove(int32_t& stage) {
        Note("StateWalker.StateMove", stage);
        m_stateThread.ResetToState(kStateIdle, 0.0f);
        return m_changeAnswer;
    }

    ai::EntityStateThread m_stateThread;
    std::vector<std::string> m_calls;
    int32_t m_changeAnswer = kStateResultQueued;

protected:
    int32_t Note(const char* handler, int32_t stage) {
        m_calls.push_back(std::string(handler) + "@" + std::to_string(stage));
        return kStateResultDone;
    }
};

// Binds its own handler to Idle (1); inherits the others.
class StateRunner : public StateWalker {
public:
    static ClassInfo s_info;
    StateRunner() {
        SetClass(&s_info);
        m_stateThread.SetOwner(this);
    }
    const ai::DataDescHeader* GetDataDesc() const override;

    int32_t StateIdle(int32_t& stage) { return Note("StateRunner.StateIdle", stage); }
};

using WalkerStates = ai::DataDescFor<StateWalker>;
constexpr ai::DataDescEntry kStateWalkerEntries[] = {
    WalkerStates::State<&StateWalker::StateIdle>("StateIdle", "STATE_IDLE", kStateIdle),
    WalkerStates::State<&StateWalker::StateAttack>("StateAttack", "STATE_MELEE_ATTACK", kStateMeleeAttack),
    WalkerStates::State<&StateWalker::StateAttack>("StateAttack", "STATE_SIDEWAYS", kStateSideways),
    WalkerStates::State<&StateWalker::StateCombatWait>("StateCombatWait", "STATE_COMBAT_WAIT",
                                                       kStateIdleWait),
    WalkerStates::State<&StateWalker::StateMove>("StateMove", "STATE_MOVE", kStateMove),
};
constexpr ai::DataDescHeader kStateWalkerDesc =
    ai::MakeDataDesc(kStateWalkerEntries, "StateWalker", &g_baseCharacterDataDesc);
const ai::DataDescHeader* StateWalker::GetDataDesc() const {
    return &kStateWalkerDesc;
}

using RunnerStates = ai::DataDescFor<StateRunner>;
constexpr ai::DataDescEntry kStateRunnerEntries[] = {
    RunnerStates::State<&StateRunner::StateIdle>("StateIdle", "STATE_IDLE", kStateIdle),
};
constexpr ai::DataDescHeader kStateRunnerDesc =
    ai::MakeDataDesc(kStateRunnerEntries, "StateRunner", &kStateWalkerDesc);
const ai::DataDescHeader* StateRunner::GetDataDesc() const {
    return &kStateRunnerDesc;
}

ClassInfo StateWalker::s_info = test::MakeTestClassInfo<StateWalker>("StateWalker");
ClassInfo StateRunner::s_info = test::MakeTestClassInfo<StateRunner>("StateRunner");

constexpr const char* kStateDefs = "Def = {"
                                   " state_walker = { class = 'StateWalker' },"
                                   " state_runner = { class = 'StateRunner' },"
                                   "}";

class CharacterStatesTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kStateDefs; }
    void RegisterTestClasses() override {
        test::RegisterTestClass(StateWalker::s_info, "BaseCharacter");
        if (HasFatalFailure()) return;
        StateRunner::s_info.m_base = &StateWalker::s_info;
        ASSERT_TRUE(ClassInfo::Register(StateRunner::s_info));
    }
    StateWalker* Make(const char* def, const char* name) { return Spawn<StateWalker>(def, name); }

    // The display names of the queued states, running ones first.
    static std::vector<std::string> QueuedNames(const ai::EntityStateThread& thread) {
        std::vector<std::string> names;
        thread.ForEachEntry([&names](const ai::EntityStateThread::Entry& entry, bool) {
            names.push_back(GetStateName(entry.state->stateId));
        });
        return names;
    }
};

TEST_F(CharacterStatesTest, StatesAreFoundAlongTheClassChainByTheirIds) {
    struct Case {
        const char* def;
        int32_t stateId;
        std::vector<std::string> calls;
        const char* error; // null: none
    };
    const Case cases[] = {
        // A class that binds no Seek: the request fails, and after the clear
        // nothing is left queued.
        {"state_walker",
         kStateSeek,
         {},
         "Could not find state 'Seek' for entity 'walker0' (def: 'state_walker')"},
        {"state_runner",
         kStateSeek,
         {},
         "Could not find state 'Seek' for entity 'walker1' (def: 'state_runner')"},
        {"state_walker", kStateIdle, {"StateWalker.StateIdle@0"}, nullptr},
        // The derived binding of Idle hides the base's.
        {"state_runner", kStateIdle, {"StateRunner.StateIdle@0"}, nullptr},
        // One handler for 23 and 35; the derived class inherits both.
        {"state_walker", kStateMeleeAttack, {"StateWalker.StateAttack@0"}, nullptr},
        {"state_walker", kStateSideways, {"StateWalker.StateAttack@0"}, nullptr},
        {"state_runner", kStateSideways, {"StateWalker.StateAttack@0"}, nullptr},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + " " + GetStateName(c.stateId));
        const std::string name = "walker" + std::to_string(index++);
        StateWalker* walker = Make(c.def, name.c_str());
        ASSERT_NE(walker, nullptr);
        ASSERT_EQ(walker->m_stateThread.GotoState(kStateIdle, 0.0f), kStateResultQueued);
        m_log->Clear();
        EXPECT_EQ(walker->m_stateThread.ResetToState(c.stateId, 0.0f),
                  c.error != nullptr ? kStateResultFailed : kStateResultQueued);
        EXPECT_EQ(m_log->Texts(LOG_ERROR),
                  c.error != nullptr ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        EXPECT_EQ(walker->m_stateThread.IsEmpty(), c.error != nullptr);
        walker->m_stateThread.Update();
        EXPECT_EQ(walker->m_calls, c.calls);
        // The entry found is the class chain's first of that id.
        const ai::DataDescEntry* found = ai::EntityStateThread::FindState(walker, c.stateId);
        EXPECT_EQ(found == nullptr, c.error != nullptr);
    }
}

TEST_F(CharacterStatesTest, IdleWaitIsTheDisplayNameOfId37InTheFailureAndTheQueue) {
    StateWalker* walker = Make("state_walker", "colossus");
    ASSERT_NE(walker, nullptr);
    ASSERT_EQ(walker->m_stateThread.ResetToState(kStateIdleWait, 0.0f), kStateResultQueued);
    // What the debug overlay lists: each entry's display name and stage.
    EXPECT_EQ(QueuedNames(walker->m_stateThread), (std::vector<std::string>{"IdleWait"}));
    m_log->Clear();
    EXPECT_EQ(walker->m_stateThread.Update(), kStateResultFailed);
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              (std::vector<std::string>{"state 'IdleWait' (stage: 0) failed for entity 'colossus' (def: "
                                        "'state_walker')"}));
}

TEST_F(CharacterStatesTest, AStateChangedInsideAHandlerStartsNowOnTwoAndNextUpdateOnThree) {
    struct Case {
        int32_t answer;
        std::vector<std::string> firstUpdate;
        std::vector<std::string> secondUpdate;
    };
    const Case cases[] = {
        {kStateResultQueued,
         {"StateWalker.StateMove@0", "StateWalker.StateIdle@0"},
         {"StateWalker.StateMove@0", "StateWalker.StateIdle@0"}},
        {kStateResultYield,
         {"StateWalker.StateMove@0"},
         {"StateWalker.StateMove@0", "StateWalker.StateIdle@0"}},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        StateWalker* walker = Make("state_walker", ("mover" + std::to_string(index++)).c_str());
        ASSERT_NE(walker, nullptr);
        walker->m_changeAnswer = c.answer;
        ASSERT_EQ(walker->m_stateThread.ResetToState(kStateMove, 0.0f), kStateResultQueued);
        walker->m_stateThread.Update();
        EXPECT_EQ(walker->m_calls, c.firstUpdate);
        walker->m_stateThread.Update();
        EXPECT_EQ(walker->m_calls, c.secondUpdate);
        EXPECT_TRUE(walker->m_stateThread.IsEmpty());
    }
}

} // namespace
} // namespace kyv::game
