// The Pathfinder rules: settings, the start, each racer's takes, the GPS
// cycling and the running game.
#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules_Pathfinder.h"
#include "rules/GateModes.h"
#include "rules/RulesStatistics.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/StateThreadBase.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

// Clears each racer's row of takes before the gates are shown, so a restarted game does not begin
// with gates already held.
void GameplayRules_Pathfinder::OnStart() {
    GameplayRules::OnStart();
    for (auto& row : m_taken)
        for (uint8_t& taken : row) taken = 0;
    ShowGatesToAll(*this, uint32_t(g_clGateGreenColor.GetInt()));
    ReadyCheckWhenPlaying(*this);
}

// The row is cleared on clients too, so a racer who joins a running game does not inherit the
// gates of whoever held the slot before. Only the GPS target depends on the active state and a
// human slot.
void GameplayRules_Pathfinder::OnAddRacer(int32_t racer) {
    GameplayRules::OnAddRacer(racer);
    if (racer < 0 || racer >= kRacerCount) return;
    for (uint8_t& taken : m_taken[racer]) taken = 0;
    if (IsGateModeClient() || !IsActiveState() || racer >= kHumanRacerCount) return;
    SetGpsTarget(GateAtIndex(*this, ChooseCheckpoint(racer)), racer);
}

const uint8_t* GameplayRules_Pathfinder::TakenRow(int32_t racer) const {
    return racer >= 0 && racer < kRacerCount ? m_taken[racer] : nullptr;
}

int32_t GameplayRules_Pathfinder::CountTaken(int32_t racer) const {
    if (racer < 0 || racer >= kRacerCount) return 0;
    int32_t taken = 0;
    for (int32_t i = 0; i < m_checkpointCount && i < kMaxCheckpoints; ++i)
        if (m_taken[racer][i] != 0) ++taken;
    return taken;
}

void GameplayRules_Pathfinder::OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) {
    GameplayRules::OnEnterCheckPoint(checkpoint, vehicle);
    int32_t r = -1, index = -1;
    PlayerSlot* slot = nullptr;
    // A gate pays once per racer: driving through one already taken ends here, before any score or
    // event.
    if (!FindGateEntry(*this, checkpoint, vehicle, r, slot, index) || index < 0 || m_taken[r][index] != 0)
        return;

    m_taken[r][index] = 1;
    if (CheckpointGate* gate = CheckpointGate::Cast(checkpoint)) {
        gate->SetPlayerRed(r);
        gate->SetPlayerMarkerState(r, kMarkerNone);
    }
    // Counted after the take is stored, so n includes this gate and is 1 for the first one.
    const int32_t n = CountTaken(r);
    if (r < kHumanRacerCount) CountRecentEvents(r, *this, true);

    // Leading: no other row (a racer gone included, until its slot is taken
    // again) holds as many gates.
    bool leading = true;
    // A tie is no lead: with 3 gates against another row's 3 the racer gets only
    // m_checkpointScore, with 3 against 2 he gets m_leadScore as well.
    for (int32_t other = 0; other < kRacerCount; ++other)
        if (other != r && CountTaken(other) >= n) leading = false;
    slot->m_score += m_checkpointScore;
    if (leading) slot->m_score += m_leadScore;
    slot->m_scoreTime = GameTimeNow();
    UpdatePlaces();

    // With every gate taken there is no next one to choose, so the return comes before
    // ChooseCheckpoint.
    if (n == m_checkpointCount) {
        EnterState(kRulesStateFinish);
        return;
    }
    if (r < kHumanRacerCount) TriggerGameplayEvent(*this, r, kEventWonGate, float(n));
    BaseEntity* next = GateAtIndex(*this, ChooseCheckpoint(r));
    // A bot is steered to the next gate through its vehicle, while a human only gets it as a GPS
    // target.
    if (slot->m_bot) {
        if (Vehicle* own = GetRacerVehicle(r)) own->PursuitEntity(next);
    } else if (r < kHumanRacerCount) {
        SetGpsTarget(next, r);
    }
}

} // namespace kyv::ai
