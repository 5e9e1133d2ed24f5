#pragma once
// What the checkpoint-hunting modes (Gate_Hunt, Pathfinder, Mark_Gate,
// Jamboree) share: the gate of a list index, the random choice among the
// gates not much farther than the nearest, sending a racer to a gate (a bot
// drives there, a player gets it as GPS target), the bots' upkeep of the
// running game, the "not enough checkpoints" test of the level load, and
// the rules Gate_Hunt and Pathfinder build on (GateChoiceRules).
// Gates are held by entity id in the rules' checkpoint list; one that no
// longer resolves counts as absent. Main thread only.
#include <cstdint>

#include "rules/GameplayRules.h"
#include "world/entity/BaseEntity.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

class CheckpointGate;

// The gate at an index of the checkpoint list; null outside the list or
// when it is gone.
CheckpointGate* GateAtIndex(const GameplayRules& rules, int32_t index);

// The list index a racer should drive to: among the gates not skipped (and
// still there), those whose squared distance from the racer's vehicle
// (nearest across the world wrap) is at most factor x factor x the smallest;
// one of them at random (Rand() mod their number, in list order). 0 without
// a vehicle or when every gate is skipped. skip holds one entry per list
// index (null: none skipped).
int32_t ChooseGateNear(const GameplayRules& rules, int32_t racer, const uint8_t* skip, float factor);

// The first list index stepping from index by +1, +2, ... (backwards: -1,
// -2, ...) modulo the count, at most count - 1 steps, whose skip entry is 0;
// -1 when there is none or index is outside the list.
int32_t NextGateNotSkipped(const GameplayRules& rules, int32_t index, bool backwards, const uint8_t* skip);

// The settings Gate_Hunt and Pathfinder share: score_checkpoint,
// score_checkpoint_lead and ai_rand_distance_coef (clamped to 1.1..2.0);
// numbers that are not finite keep the values given.
void ReadGateChoiceSettings(const ScriptDict& table, float& score, float& leadScore, float& choiceFactor);

// A bot racer pursues the gate; a player 0..7 that is not a bot gets it as
// GPS target. Nothing for a racer outside 0..15.
void AimRacerAt(GameplayRules& rules, int32_t racer, BaseEntity* gate);

// True when a bot's vehicle has to be respawned: overturned over 5 s, stuck
// over 10 s, or its wheels timed out.
bool GateBotNeedsRespawn(Vehicle& vehicle);
// Whether a bot's driver has a path to follow.
bool GateBotHasPath(const Vehicle& vehicle);
// The vehicle of a racer 8..15 the bots' upkeep looks after: active, marked
// as a bot unless anyRacer, no running respawn delay; else null.
Vehicle* GateBotToKeep(GameplayRules& rules, int32_t racer, bool anyRacer);

// The bots' upkeep of a running gate mode: each racer GateBotToKeep answers
// for is respawned when it needs it; otherwise, when its driver has no path,
// plan(racer) runs.
template <typename Plan> void UpkeepGateBots(GameplayRules& rules, bool anyRacer, Plan&& plan) {
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) {
        Vehicle* vehicle = GateBotToKeep(rules, r, anyRacer);
        if (vehicle == nullptr) continue;
        if (GateBotNeedsRespawn(*vehicle))
            rules.RespawnRacer(r);
        else if (!GateBotHasPath(*vehicle))
            plan(r);
    }
}

// The GPS cycling of the gate modes, for a player 0..7: a target that is no
// gate of the list becomes the gate of choose(racer); otherwise the target
// steps to the next (previous) gate whose skip entry is 0 and stays when there
// is none. Nothing for other racers.
template <typename Choose>
void TabGateTarget(GameplayRules& rules, int32_t racer, bool backwards, const uint8_t* skip,
                   Choose&& choose) {
    if (racer < 0 || racer >= kHumanRacerCount) return;
    const BaseEntity* target = rules.GetGpsTarget(racer);
    const int32_t index = target != nullptr ? rules.CheckpointIndex(target->m_id.value) : -1;
    if (index < 0) {
        rules.SetGpsTarget(GateAtIndex(rules, choose(racer)), racer);
        return;
    }
    const int32_t next = NextGateNotSkipped(rules, index, backwards, skip);
    if (next >= 0) rules.SetGpsTarget(GateAtIndex(rules, next), racer);
}

// Every gate of the list shows the colour to all, its marker always visible.
void ShowGatesToAll(const GameplayRules& rules, uint32_t color);

// The end of a gate mode's start: the ready check when anybody plays.
void ReadyCheckWhenPlaying(GameplayRules& rules);

// A racer driving into a gate of the list while the game runs on a server:
// the racer, its slot and the gate's list index (-1 when not in the list).
// False for a client, outside the running game, without a gate or for a
// vehicle no racer drives.
bool FindGateEntry(GameplayRules& rules, const BaseEntity* checkpoint, BaseEntity* vehicle, int32_t& racer,
                   PlayerSlot*& slot, int32_t& index);

// The running handler of the gate modes: stage 0 aims every racer with a
// vehicle at target(racer) (AimRacerAt) and notes the start time; stage 1
// runs update() and waits.
template <typename Target, typename Update>
int32_t RunGateModeActive(GameplayRules& rules, int32_t stage, Target&& target, Update&& update) {
    switch (stage) {
    case 0:
        for (int32_t r = 0; r < kRacerCount; ++r)
            if (rules.GetRacerVehicle(r) != nullptr) AimRacerAt(rules, r, target(r));
        rules.m_startTime = GameTimeNow();
        return StateContinueAt(1);
    case 1:
        update();
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// The bots' upkeep of the modes where each racer has a gate of its own: a
// marked bot without a path pursues target(bot).
template <typename Target> void UpkeepPursuingBots(GameplayRules& rules, Target&& target) {
    UpkeepGateBots(rules, false, [&rules, &target](int32_t bot) {
        if (Vehicle* vehicle = rules.GetRacerVehicle(bot)) vehicle->PursuitEntity(target(bot));
    });
}

// The load's check of the gate modes: at least minimum gates in the list,
// else the ERROR line and false.
bool HasEnoughGates(const GameplayRules& rules, int32_t minimum);

// The rules Gate_Hunt and Pathfinder share: a racer's next gate is a random
// one among the gates its taken row leaves open that are not much farther
// than the nearest (ChooseGateNear with the choice factor). The settings,
// the two-gate minimum, the maximum score (one a gate), the GPS cycling and
// the running game are the same; the mode says which row holds a racer's
// taken gates.
class GateChoiceRules : public GameplayRules {
public:
    RulesStateHandler GetStateHandler(int32_t id) const override;
    // The base, then ReadGateChoiceSettings.
    void OnInit() override;
    // The base, then at least two gates.
    bool Postload() override;
    float GetMaxScore() const override { return float(m_checkpointCount); }
    // The player's GPS target steps to the next (previous) gate its row
    // leaves open (TabGateTarget).
    void OnTab(int32_t racer, int32_t backwards) override;

    // The taken row of the racer, one entry a list index; null for a racer
    // the mode keeps no row for.
    virtual const uint8_t* TakenRow(int32_t racer) const = 0;
    // The list index the racer should go for next (0 without a row, a
    // vehicle or an open gate).
    int32_t ChooseCheckpoint(int32_t racer) const;
    // The running handler: stage 0 gives everybody a gate, stage 1 keeps the
    // bots going.
    int32_t StateGateChoiceActive(int32_t& stage);

    float m_checkpointScore = 1.0f;
    float m_leadScore = 0.0f;
    float m_choiceFactor = 1.3f;
};

// Whether this machine is a network client (which runs none of the modes'
// game).
bool IsGateModeClient();

// The slot of a racer 0..15, null otherwise or without a game logic.
PlayerSlot* GateModeSlot(int32_t racer);

} // namespace kyv::ai
