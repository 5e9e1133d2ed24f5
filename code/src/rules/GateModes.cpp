// The gate modes' shared pieces: the gate of a list index, the near-gate
// choice, aiming a racer, the bots' upkeep and the load's gate count test.
#include "rules/GateModes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "rules/CheckPoint.h"
#include "scene/Scene.h"
#include "world/entity/EntityId.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// A bot is respawned after this long overturned, or standing still.
constexpr float kGateBotOverturnedLimit = 5.0f;
constexpr float kGateBotStuckLimit = 10.0f;
// The range of the choice factor of Gate_Hunt and Pathfinder.
constexpr float kGateChoiceFactorMin = 1.1f;
constexpr float kGateChoiceFactorMax = 2.0f;

} // namespace

PlayerSlot* GateModeSlot(int32_t racer) {
    // Without a game logic there are no slots, so callers must test for null even when the racer
    // number is in range.
    GameLogic* logic = GetGameLogic();
    return logic != nullptr && racer >= 0 && racer < kRacerCount ? &logic->GetPlayers().GetSlot(racer)
                                                                 : nullptr;
}

bool IsGateModeClient() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsClient();
}

CheckpointGate* GateAtIndex(const GameplayRules& rules, int32_t index) {
    // The index is checked against the array's capacity as well as the count, so a count above
    // kMaxCheckpoints cannot lead to a read past the list.
    if (index < 0 || index >= rules.m_checkpointCount || index >= kMaxCheckpoints) return nullptr;
    BaseEntity* entity = EntityId::Get(EntityId(rules.m_checkpoints[index]));
    if (entity == nullptr || entity->IsRemoved()) return nullptr;
    return CheckpointGate::Cast(entity);
}

// Works in two passes: the first measures the open gates and finds the smallest squared distance,
// the second collects those within the limit and draws one. An answer of 0 is also the fallback,
// so it does not prove that gate 0 is open.
int32_t ChooseGateNear(const GameplayRules& rules, int32_t racer, const uint8_t* skip, float factor) {
    Vehicle* vehicle = rules.GetRacerVehicle(racer);
    if (vehicle == nullptr) return 0;
    const Scene& scene = GetScene();
    const Vec3 position = scene.WrapPosition(vehicle->GetWorldPosition());
    const int32_t count =
        rules.m_checkpointCount < kMaxCheckpoints ? rules.m_checkpointCount : kMaxCheckpoints;
    float distanceSq[kMaxCheckpoints];
    float nearest = FLT_MAX;
    for (int32_t i = 0; i < count; ++i) {
        // FLT_MAX marks a gate that is skipped, gone or without a finite distance. The second pass
        // tests for the mark itself, since the limit could overflow to infinity and let it
        // through.
        distanceSq[i] = FLT_MAX;
        CheckpointGate* gate = (skip != nullptr && skip[i] != 0) ? nullptr : GateAtIndex(rules, i);
        if (gate == nullptr) continue;
        // The gate is moved to its image nearest the vehicle before subtracting, so a gate just
        // across the world's edge counts as near.
        const Vec3 d = scene.WrapNear(gate->GetWorldPosition(), position) - position;
        const float value = d.x * d.x + d.y * d.y + d.z * d.z;
        if (!std::isfinite(value)) continue;
        distanceSq[i] = value;
        if (value < nearest) nearest = value;
    }
    if (nearest == FLT_MAX) return 0;
    // Both sides are squared, which saves the roots. With factor 1.3 and the nearest gate at 100,
    // the limit is 1.69 x 10000 = 16900, so gates up to 130 away qualify.
    const float limit = factor * factor * nearest;
    int32_t candidates[kMaxCheckpoints];
    int32_t candidateCount = 0;
    for (int32_t i = 0; i < count; ++i)
        if (distanceSq[i] != FLT_MAX && distanceSq[i] <= limit) candidates[candidateCount++] = i;
    // The nearest always qualifies, so the count is at least one.
    return candidateCount > 0 ? candidates[Rand() % candidateCount] : 0;
}

int32_t NextGateNotSkipped(const GameplayRules& rules, int32_t index, bool backwards, const uint8_t* skip) {
    const int32_t count =
        rules.m_checkpointCount < kMaxCheckpoints ? rules.m_checkpointCount : kMaxCheckpoints;
    if (index < 0 || index >= count) return -1;
    // Adding count - 1 is a step of -1 modulo the count and keeps the sum from going negative.
    // With 5 gates, going backwards from 1 gives 5 % 5 = 0, then 9 % 5 = 4, then 3 and 2.
    const int32_t step = backwards ? count - 1 : 1;
    // The loop ends before n reaches count, because that step would land on the starting gate
    // again. A list of one gate therefore answers -1.
    for (int32_t n = 1; n < count; ++n) {
        const int32_t next = (index + n * step) % count;
        if (skip == nullptr || skip[next] == 0) return next;
    }
    return -1;
}

void ReadGateChoiceSettings(const ScriptDict& table, float& score, float& leadScore, float& choiceFactor) {
    ReadFiniteFloat(table, "score_checkpoint", score);
    ReadFiniteFloat(table, "score_checkpoint_lead", leadScore);
    ReadFiniteFloat(table, "ai_rand_distance_coef", choiceFactor);
    // The clamp also covers a value the table did not set. A factor below 1 would put the limit
    // under the nearest distance and leave no candidate, so the lower bound keeps the nearest gate
    // eligible.
    choiceFactor = std::clamp(choiceFactor, kGateChoiceFactorMin, kGateChoiceFactorMax);
}

void AimRacerAt(GameplayRules& rules, int32_t racer, BaseEntity* gate) {
    const PlayerSlot* slot = GateModeSlot(racer);
    if (slot == nullptr) return;
    // The bot mark is asked before the slot range, so a bot in slots 0..7 drives to the gate too,
    // while an unmarked racer in 8..15 gets nothing.
    if (slot->m_bot) {
        if (Vehicle* vehicle = rules.GetRacerVehicle(racer)) vehicle->PursuitEntity(gate);
    } else if (racer < kHumanRacerCount) {
        rules.SetGpsTarget(gate, racer);
    }
}

bool GateBotNeedsRespawn(Vehicle& vehicle) {
    // Any one of the three conditions is enough, and the times must exceed their limits: exactly 5
    // seconds does not yet count.
    return vehicle.m_airTime > kGateBotOverturnedLimit || vehicle.CheckWheelFlagTimeout() ||
           vehicle.m_ai.stuckTime > kGateBotStuckLimit;
}

bool GateBotHasPath(const Vehicle& vehicle) {
    return vehicle.m_ai.hasPath;
}

Vehicle* GateBotToKeep(GameplayRules& rules, int32_t racer, bool anyRacer) {
    if (racer < kHumanRacerCount || racer >= kRacerCount) return nullptr;
    const PlayerSlot* slot = GateModeSlot(racer);
    // A racer whose respawn delay is still running is left out, so the upkeep does not call for
    // another respawn on each update meanwhile. The range test above also guards the
    // m_respawnDelay subscript.
    if (slot == nullptr || slot->m_kind != kSlotRacing || (!anyRacer && !slot->m_bot) ||
        rules.m_respawnDelay[racer] > 0.0f)
        return nullptr;
    return rules.GetRacerVehicle(racer);
}

void ShowGatesToAll(const GameplayRules& rules, uint32_t color) {
    for (int32_t i = 0; i < rules.m_checkpointCount; ++i) {
        if (CheckpointGate* gate = GateAtIndex(rules, i)) {
            gate->SetColorForAll(color);
            gate->SetMarkerStateForAll(kMarkerAlwaysVisible);
        }
    }
}

void ReadyCheckWhenPlaying(GameplayRules& rules) {
    GameLogic* logic = GetGameLogic();
    // With no active player the ready check is not entered and the rules stay in the state the
    // base start left them in.
    if (logic != nullptr && logic->GetPlayers().CountActivePlayers() != 0)
        rules.EnterState(kRulesStateReadyCheck);
}

bool FindGateEntry(GameplayRules& rules, const BaseEntity* checkpoint, BaseEntity* vehicle, int32_t& racer,
                   PlayerSlot*& slot, int32_t& index) {
    // A false answer from this test leaves racer, slot and index unwritten, so callers may use
    // them only after true.
    if (IsGateModeClient() || !rules.IsActiveState() || checkpoint == nullptr) return false;
    racer = FindPlayerSlotByEntity(vehicle);
    slot = GateModeSlot(racer);
    index = rules.CheckpointIndex(checkpoint->m_id.value);
    return slot != nullptr;
}

RulesStateHandler GateChoiceRules::GetStateHandler(int32_t id) const {
    // Only the running state is replaced; every other id falls through to the base rules. The
    // handler is cast to the base's member pointer type, so it must be run on an object of this
    // class.
    if (id == kRulesStateActive)
        return static_cast<RulesStateHandler>(&GateChoiceRules::StateGateChoiceActive);
    return GameplayRules::GetStateHandler(id);
}

void GateChoiceRules::OnInit() {
    GameplayRules::OnInit();
    ReadGateChoiceSettings(m_gameplayDef, m_checkpointScore, m_leadScore, m_choiceFactor);
}

bool GateChoiceRules::Postload() {
    if (!GameplayRules::Postload()) return false;
    // The base load has to succeed first; the count is then tested on the list as it stands after
    // it.
    return HasEnoughGates(*this, 2);
}

void GateChoiceRules::OnTab(int32_t racer, int32_t backwards) {
    if (racer < 0 || racer >= kHumanRacerCount) return;
    // A null row is treated differently on the two paths: the stepping takes it as no gate
    // skipped, while ChooseCheckpoint answers 0 for it. The lambda runs only when the current
    // target is no gate of the list.
    TabGateTarget(*this, racer, backwards != 0, TakenRow(racer),
                  [this](int32_t r) { return ChooseCheckpoint(r); });
}

int32_t GateChoiceRules::ChooseCheckpoint(int32_t racer) const {
    const uint8_t* row = TakenRow(racer);
    return row != nullptr ? ChooseGateNear(*this, racer, row, m_choiceFactor) : 0;
}

int32_t GateChoiceRules::StateGateChoiceActive(int32_t& stage) {
    auto chosen = [this](int32_t r) { return GateAtIndex(*this, ChooseCheckpoint(r)); };
    // The upkeep lambda holds chosen by reference. That works because RunGateModeActive calls it
    // before returning and does not keep it.
    return RunGateModeActive(*this, stage, chosen, [this, &chosen] { UpkeepPursuingBots(*this, chosen); });
}

bool HasEnoughGates(const GameplayRules& rules, int32_t minimum) {
    if (rules.m_checkpointCount >= minimum) return true;
    KYV_LOG_ERROR("Not enough Checkpoints found on map (founded only %d)", rules.m_checkpointCount);
    return false;
}

} // namespace kyv::ai
