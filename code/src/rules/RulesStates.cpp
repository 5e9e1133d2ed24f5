// The rules' states: the thread that runs them and entering a state. The
// base handlers of the start sequence, the countdown, the finish and the
// gameplay test run's wait come with the race's flow.
#include "rules/GameplayRules.h"

#include <iterator>

#include "Game/StateNames.h"
#include "core/Log.h"

namespace kyv::ai {

namespace {

// The name the thread's messages give the rules.
constexpr const char* kThreadName = "Gameplay";

} // namespace

template <int32_t Id> int32_t GameplayRules::RunStateOf(int32_t& stage) {
    const RulesStateHandler handler = GetStateHandler(Id);
    return handler != nullptr ? (this->*handler)(stage) : kStateResultFailed;
}

void GameplayRules::InitStateThread() {
    static const StateRecord<GameplayRules> kStates[] = {
        {kRulesStateReadyCheck, &GameplayRules::RunStateOf<kRulesStateReadyCheck>},
        {kRulesStateCountDown, &GameplayRules::RunStateOf<kRulesStateCountDown>},
        {kRulesStateActive, &GameplayRules::RunStateOf<kRulesStateActive>},
        {kRulesStateFinish, &GameplayRules::RunStateOf<kRulesStateFinish>},
        {kRulesStateAutotestWait, &GameplayRules::RunStateOf<kRulesStateAutotestWait>},
    };
    m_stateThread.SetOwner(this, kStates, int32_t(std::size(kStates)), kThreadName);
}

RulesStateHandler GameplayRules::GetStateHandler(int32_t id) const {
    switch (id) {
        case kRulesStateReadyCheck: return &GameplayRules::StateReadyCheck;
        case kRulesStateCountDown: return &GameplayRules::StateCountDown;
        case kRulesStateActive: return &GameplayRules::StateActive;
        case kRulesStateFinish: return &GameplayRules::StateFinish;
        case kRulesStateAutotestWait: return &GameplayRules::StateAutotestWait;
        default: return nullptr;
    }
}

bool GameplayRules::EnterState(int32_t id) {
    if (GetStateHandler(id) == nullptr) {
        KYV_LOG_ERROR("Could not find state '%s' for entity '%s'", GetStateName(id), kThreadName);
        return false;
    }
    m_stateId = uint32_t(id);
    m_stateThread.Clear();
    return m_stateThread.GotoState(id, 0.0f) == kStateResultQueued;
}

int32_t GameplayRules::CurrentStateId() const {
    int32_t id = 0;
    bool first = true;
    m_stateThread.ForEachEntry([&](const StateThread<GameplayRules>::Entry& entry, bool pending) {
        if (first && !pending && entry.state != nullptr) id = entry.state->id;
        first = false;
    });
    return id;
}

// ---- placeholders until the race's flow lands ----
int32_t GameplayRules::StateReadyCheck(int32_t& stage) { return (void)stage, kStateResultDone; }
int32_t GameplayRules::StateCountDown(int32_t& stage) { return (void)stage, kStateResultDone; }
int32_t GameplayRules::StateActive(int32_t& stage) { return (void)stage, kStateResultDone; }
int32_t GameplayRules::StateFinish(int32_t& stage) { return (void)stage, kStateResultDone; }
int32_t GameplayRules::StateAutotestWait(int32_t& stage) { return (void)stage, kStateResultDone; }
void GameplayRules::LogGameplayStatistic() {}
bool GameplayRules::UpdateTestRun() { return false; }
void GameplayRules::DrawDebug() {}

} // namespace kyv::ai
