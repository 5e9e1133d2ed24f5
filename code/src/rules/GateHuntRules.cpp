// The Gate_Hunt rules: settings, the start, the take, the GPS cycling and
// the running game.
#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules_GateHunt.h"
#include "rules/GateModes.h"
#include "rules/RulesStatistics.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/StateThreadBase.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

// Start of a round: the base start runs first, then the taken flags are cleared and the gates
// coloured, and only then may the ready check begin.
void GameplayRules_GateHunt::OnStart() {
    GameplayRules::OnStart();
    for (uint8_t& taken : m_taken) taken = 0;
    ShowGatesToAll(*this, uint32_t(g_clGateGreenColor.GetInt()));
    ReadyCheckWhenPlaying(*this);
}

void GameplayRules_GateHunt::OnAddRacer(int32_t racer) {
    GameplayRules::OnAddRacer(racer);
    // A racer who joins before the running state needs no target here, because stage 0 of the
    // running handler aims every racer that has a vehicle.
    if (IsGateModeClient() || !IsActiveState() || racer < 0 || racer >= kHumanRacerCount) return;
    SetGpsTarget(GateAtIndex(*this, ChooseCheckpoint(racer)), racer);
}

const uint8_t* GameplayRules_GateHunt::TakenRow(int32_t racer) const {
    (void)racer;
    // One row serves all racers, so a gate taken by anybody is closed to everybody, both in the
    // random choice and in the GPS cycling.
    return m_taken;
}

int32_t GameplayRules_GateHunt::CountUntaken() const {
    int32_t untaken = 0;
    for (int32_t i = 0; i < m_checkpointCount && i < kMaxCheckpoints; ++i)
        if (m_taken[i] == 0) ++untaken;
    return untaken;
}

void GameplayRules_GateHunt::OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) {
    GameplayRules::OnEnterCheckPoint(checkpoint, vehicle);
    int32_t r = -1, index = -1;
    PlayerSlot* slot = nullptr;
    // The index test must stand before the row is read, since FindGateEntry can succeed with -1.
    // The taken test makes a gate score only once.
    if (!FindGateEntry(*this, checkpoint, vehicle, r, slot, index) || index < 0 || m_taken[index] != 0)
        return;

    m_taken[index] = 1;
    if (CheckpointGate* gate = CheckpointGate::Cast(checkpoint)) {
        gate->SetAllRed();
        gate->SetMarkerStateForAll(kMarkerNone);
    }
    const int32_t untaken = CountUntaken();
    if (r < kHumanRacerCount) CountRecentEvents(r, *this, true);

    // Leading: nobody else in the game has as much.
    bool leading = true;
    // Scores are compared before this gate is added, and a tie is not a lead: at 4 against 3 the
    // taker also gets m_leadScore, at 3 against 3 it does not.
    for (int32_t other = 0; other < kRacerCount; ++other)
        if (other != r && IsRacerActive(other) && GateModeSlot(other)->m_score >= slot->m_score)
            leading = false;
    slot->m_score += m_checkpointScore;
    if (leading) slot->m_score += m_leadScore;
    slot->m_scoreTime = GameTimeNow();
    UpdatePlaces();

    // The last gate ends the game at once; no racer is sent on, as no open gate is left to choose.
    if (untaken == 0) {
        EnterState(kRulesStateFinish);
        return;
    }
    TriggerGameplayEvent(*this, r, kEventWonGateHunt, 0.0f);
    TriggerGameplayEvent(*this, kAllRacers, kEventGatesLeft, float(untaken));

    // Whoever was heading for this gate needs another.
    for (int32_t other = 0; other < kRacerCount; ++other) {
        // The taker is included in this loop. The flag set above already keeps this gate out of
        // the new choice.
        const PlayerSlot* otherSlot = GateModeSlot(other);
        Vehicle* otherVehicle = GetRacerVehicle(other);
        if (otherSlot == nullptr || otherSlot->m_kind != kSlotRacing) continue;
        if (otherSlot->m_bot) {
            if (otherVehicle != nullptr && otherVehicle->GetPursuitTarget() == checkpoint)
                otherVehicle->PursuitEntity(GateAtIndex(*this, ChooseCheckpoint(other)));
        } else if (other < kHumanRacerCount && GetGpsTarget(other) == checkpoint) {
            SetGpsTarget(GateAtIndex(*this, ChooseCheckpoint(other)), other);
        }
    }
}

} // namespace kyv::ai
