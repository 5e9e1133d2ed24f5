// The Mark_Gate rules: settings, the start, marking, freeing a leaving
// racer's gates, the GPS cycling and the running game with its income.
#include <cmath>

#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules_MarkGate.h"
#include "rules/GateModes.h"
#include "rules/RulesFactory.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/StateThreadBase.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// A racer's next gate is chosen among those within 1.5 x the nearest
// distance.
constexpr float kMarkGateChoiceFactor = 1.5f;

uint32_t MarkGateOffColor() {
    return uint32_t(g_clGateOffColor.GetInt());
}

// One entry a gate of the list: 1 where the racer owns it.
void FillOwnedRow(const GameplayRules_MarkGate& rules, int32_t racer, uint8_t (&own)[kMaxCheckpoints]) {
    // Free gates hold -1, so they never match a valid racer index. The whole array is filled, so
    // entries past the gate count are defined too.
    for (int32_t i = 0; i < kMaxCheckpoints; ++i) own[i] = rules.m_owner[i] == racer ? 1 : 0;
}

} // namespace

// Zero is a valid racer index, so owners must start at -1 or racer 0 would hold every gate.
GameplayRules_MarkGate::GameplayRules_MarkGate() {
    for (int32_t& owner : m_owner) owner = -1;
}

RulesStateHandler GameplayRules_MarkGate::GetStateHandler(int32_t id) const {
    if (id == kRulesStateActive)
        return static_cast<RulesStateHandler>(&GameplayRules_MarkGate::StateMarkGateActive);
    return GameplayRules::GetStateHandler(id);
}

// The three scores come from the mode's definition, the limit from a console variable. A limit
// that is not finite leaves the value set before.
void GameplayRules_MarkGate::OnInit() {
    GameplayRules::OnInit();
    ReadFiniteFloat(m_gameplayDef, "score_checkpoint_sps", m_scorePerSecond);
    ReadFiniteFloat(m_gameplayDef, "score_checkpoint_marked", m_takeOverScore);
    ReadFiniteFloat(m_gameplayDef, "score_checkpoint_unmarked", m_freeScore);
    const float limit = g_svMaxScoreMarkGate.GetFloat();
    if (std::isfinite(limit)) m_scoreLimit = limit;
}

bool GameplayRules_MarkGate::Postload() {
    if (!GameplayRules::Postload()) return false;
    return HasEnoughGates(*this, 2);
}

// Ownership and colours are reset together, since a gate's colour is how players see who holds it.
// Owners left from an earlier run would go on earning.
void GameplayRules_MarkGate::OnStart() {
    GameplayRules::OnStart();
    for (int32_t& owner : m_owner) owner = -1;
    ShowGatesToAll(*this, MarkGateOffColor());
    SetRacerTimer(kAllRacers, kTimerOff, -1.0f);
    ReadyCheckWhenPlaying(*this);
}

void GameplayRules_MarkGate::OnAddRacer(int32_t racer) {
    GameplayRules::OnAddRacer(racer);
    if (IsGateModeClient() || !IsActiveState() || racer < 0 || racer >= kHumanRacerCount) return;
    // The choice depends on which gates this racer holds, so it is made per racer and not shared.
    SetGpsTarget(GateAtIndex(*this, ChooseCheckpoint(racer)), racer);
}

// Frees the racer's gates, so they stop paying into that slot and the next racer to enter one gets
// the score for a free gate, not for a takeover. The owner is cleared even if the gate entity
// cannot be found.
void GameplayRules_MarkGate::OnRemoveRacer(int32_t racer) {
    GameplayRules::OnRemoveRacer(racer);
    if (racer < 0 || racer >= kRacerCount) return;
    for (int32_t i = 0; i < m_checkpointCount && i < kMaxCheckpoints; ++i) {
        if (m_owner[i] != racer) continue;
        m_owner[i] = -1;
        if (CheckpointGate* gate = GateAtIndex(*this, i)) gate->SetColorForAll(MarkGateOffColor());
    }
}

// Works from the ownership at the moment of the call, so m_owner must be up to date first. If the
// nearest candidate is 100 away, the factor lets gates up to 150 away be chosen.
int32_t GameplayRules_MarkGate::ChooseCheckpoint(int32_t racer) const {
    uint8_t own[kMaxCheckpoints] = {};
    FillOwnedRow(*this, racer, own);
    return ChooseGateNear(*this, racer, own, kMarkGateChoiceFactor);
}

// Counts up to the smaller of the gate count and the array size, as the other loops over owners
// do.
int32_t GameplayRules_MarkGate::CountOwned(int32_t racer) const {
    int32_t owned = 0;
    for (int32_t i = 0; i < m_checkpointCount && i < kMaxCheckpoints; ++i)
        if (m_owner[i] == racer) ++owned;
    return owned;
}

// Entering a gate one already holds does nothing, so driving through it again earns no points. The
// score limit is not tested here; UpdateActive sees the new score on its next run.
void GameplayRules_MarkGate::OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) {
    GameplayRules::OnEnterCheckPoint(checkpoint, vehicle);
    int32_t r = -1, index = -1;
    PlayerSlot* slot = nullptr;
    if (!FindGateEntry(*this, checkpoint, vehicle, r, slot, index) || index < 0 || m_owner[index] == r)
        return;

    // Reads the previous owner, so it must come before m_owner is overwritten. Otherwise each
    // capture would pay as a takeover.
    slot->m_score += m_owner[index] >= 0 ? m_takeOverScore : m_freeScore;
    slot->m_scoreTime = GameTimeNow();
    m_owner[index] = r;
    if (CheckpointGate* gate = CheckpointGate::Cast(checkpoint)) gate->SetColorForAll(slot->m_color);
    UpdatePlaces();
    TriggerGameplayEvent(*this, r, kEventWonGateMark, 0.0f);
    // Comes after the owner is set, so the choice already treats this gate as the racer's own.
    AimRacerAt(*this, r, GateAtIndex(*this, ChooseCheckpoint(r)));
}

// Passes the owned row for stepping through the gates and ChooseCheckpoint as a callback for when
// a fresh choice is needed.
void GameplayRules_MarkGate::OnTab(int32_t racer, int32_t backwards) {
    uint8_t own[kMaxCheckpoints] = {};
    FillOwnedRow(*this, racer, own);
    TabGateTarget(*this, racer, backwards != 0, own, [this](int32_t r) { return ChooseCheckpoint(r); });
}

// Pays the income for held gates, then ranks the racers and looks for a winner. Income is per gate
// and scaled by frame time, so it does not depend on the frame rate: three gates at 2 points a
// second over 0.5 seconds add 3 points.
void GameplayRules_MarkGate::UpdateActive() {
    UpkeepPursuingBots(*this, [this](int32_t bot) { return GateAtIndex(*this, ChooseCheckpoint(bot)); });
    const float delta = GetGameTimer().GetDelta();
    const float now = GameTimeNow();
    for (int32_t i = 0; i < m_checkpointCount && i < kMaxCheckpoints; ++i) {
        PlayerSlot* owner = GateModeSlot(m_owner[i]);
        // A gate whose owner has no slot pays nobody.
        if (owner == nullptr) continue;
        owner->m_score += m_scorePerSecond * delta;
        owner->m_scoreTime = now;
    }
    // Ranked once after all income is in, so places do not depend on gate order and are current
    // when the game finishes.
    UpdatePlaces();
    // A limit of zero or less means the score never ends the game here.
    if (m_scoreLimit <= 0.0f) return;
    // The first racer found at the limit ends the game, and the return keeps the finish state from
    // being entered twice in one update.
    for (int32_t r = 0; r < kRacerCount; ++r) {
        if (IsRacerActive(r) && GateModeSlot(r)->m_score >= m_scoreLimit) {
            EnterState(kRulesStateFinish);
            return;
        }
    }
}

// Unlike a mode with one common target, the callback chooses a gate for the racer it is given.
int32_t GameplayRules_MarkGate::StateMarkGateActive(int32_t& stage) {
    return RunGateModeActive(
        *this, stage, [this](int32_t r) { return GateAtIndex(*this, ChooseCheckpoint(r)); },
        [this] { UpdateActive(); });
}

} // namespace kyv::ai
