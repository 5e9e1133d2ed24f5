// The Capture_Flag rules: settings, the set-up, the holding score, the
// checkpoint bonus and the choice of checkpoints.
#include <cfloat>
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameFlag.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules_CaptureFlag.h"
#include "rules/RulesStatistics.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// A bot holding the flag with no checkpoint to drive to wanders this far.
constexpr float kCaptureFlagWander = 40.0f;

// Without game logic the answer is false, so callers that skip work on clients carry on and need
// their own null check.
bool CaptureFlagIsClient() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsClient();
}

} // namespace

// Starting values for this mode, in place before OnInit reads the definition's settings.
GameplayRules_CaptureFlag::GameplayRules_CaptureFlag() {
    m_scoreLimit = 200.0f;
    m_takeScore = 5.0f;
}

GameplayRules_CaptureFlag::~GameplayRules_CaptureFlag() {
    m_currentCheckpoint = -1;
}

void GameplayRules_CaptureFlag::OnInit() {
    GameplayRules::OnInit();
    ReadFiniteFloat(m_gameplayDef, "score_checkpoint", m_checkpointScore);
    ReadFiniteFloat(m_gameplayDef, "score_flag_take", m_takeScore);
    // A rate per second: UpdateFlagMode multiplies it by the frame's delta, whereas the checkpoint
    // score is added once per gate.
    ReadFiniteFloat(m_gameplayDef, "score_flag_keep", m_keepScore);
    ReadFiniteFloat(m_gameplayDef, "flag_immunity_time", m_immunityTime);
    ReadFiniteFloat(m_gameplayDef, "flag_holder_handicap", m_holderHandicap);
    ReadFiniteFloat(m_gameplayDef, "mp_flag_holder_handicap", m_netHolderHandicap);
    ReadScoreLimit();
    m_lastFlagPosition = Vec3{};
}

// The gate count is tested after the base has succeeded. Two gates are the minimum because
// ChooseNextCheckpoints keeps a current gate and a different next one.
bool GameplayRules_CaptureFlag::Postload() {
    if (!GameplayRules::Postload()) return false;
    if (m_checkpointCount < 2) {
        KYV_LOG_ERROR("Not enough Checkpoints found on map (founded only %d)", m_checkpointCount);
        return false;
    }
    return FindOrSpawnFlag();
}

// Brings the mode back to its opening state: no immunity, no current gate, and each gate red with
// a plain marker. The indices stay at -1 until the flag is first seized and OnFlagSeized draws the
// gates.
void GameplayRules_CaptureFlag::OnStart() {
    GameplayRules::OnStart();
    for (float& end : m_immunityEnd) end = 0.0f;
    m_currentCheckpoint = -1;
    m_nextCheckpoint = -1;
    for (int32_t i = 0; i < m_checkpointCount; ++i) {
        auto* gate = CheckpointGate::Cast(CheckpointAt(i));
        if (gate == nullptr) continue;
        gate->SetAllRed();
        gate->SetMarkerStateForAll(kMarkerShown);
    }
    if (GameFlag* flag = GetFlag()) {
        flag->SetMarkerState(kMarkerAlwaysVisible);
        if (flag->m_physicsObject == nullptr) flag->CreateTrigger();
    }
    GameLogic* logic = GetGameLogic();
    // With no active players the ready check is not entered from here.
    if (logic != nullptr && logic->GetPlayers().CountActivePlayers() != 0) EnterState(kRulesStateReadyCheck);
}

// Turns an index into a live gate. An index of -1 gives null, so callers can pass
// m_currentCheckpoint as it is and test just the result. The second upper bound protects the fixed
// array if the count ever exceeds it.
BaseEntity* GameplayRules_CaptureFlag::CheckpointAt(int32_t index) const {
    if (index < 0 || index >= m_checkpointCount || index >= kMaxCheckpoints) return nullptr;
    BaseEntity* gate = EntityId::Get(EntityId(m_checkpoints[index]));
    return gate != nullptr && !gate->IsRemoved() ? gate : nullptr;
}

void GameplayRules_CaptureFlag::GetFallbackDropPoint(Vec3& p) const {
    // Before the first take and after the finish no checkpoint is current:
    // the flag stays where it is.
    if (BaseEntity* gate = CheckpointAt(m_currentCheckpoint)) p = gate->GetWorldPosition();
}

void GameplayRules_CaptureFlag::OnFlagSeized() {
    // A flag that changes hands later keeps the current goal; gates are drawn here only while none
    // is current.
    if (m_currentCheckpoint < 0) ChooseNextCheckpoints();
}

// ---- Checkpoints ---------------------------------------------------------------------------------

void GameplayRules_CaptureFlag::ChooseNextCheckpoints() {
    const int32_t n = m_checkpointCount;
    // The old goal goes back to red before the indices move, because afterwards nothing here
    // remembers which gate it was.
    if (auto* current = CheckpointGate::Cast(CheckpointAt(m_currentCheckpoint))) {
        current->SetAllRed();
        current->SetMarkerStateForAll(kMarkerShown);
    }
    // The set-up asks for two gates; with fewer there is nothing to choose
    // from (and no second gate to draw).
    if (n < 2) {
        m_currentCheckpoint = n == 1 ? 0 : -1;
        m_nextCheckpoint = -1;
        return;
    }
    int32_t c = Rand() % n;
    // On the first call there is no next gate, so the draw itself becomes it, and the loop below
    // then has to find a different one.
    if (m_nextCheckpoint < 0 || m_nextCheckpoint >= n) m_nextCheckpoint = c;
    while (c == m_nextCheckpoint || (c == m_currentCheckpoint && n != 2)) c = Rand() % n;
    // The announced next gate becomes the goal and the draw becomes the new next. With four gates,
    // current 1 and next 3, the loop accepts 0 or 2, giving current 3 and next 0 or 2. With two
    // gates the old current must be allowed again, or no draw could end the loop: current 0 and
    // next 1 become current 1 and next 0.
    m_currentCheckpoint = m_nextCheckpoint;
    m_nextCheckpoint = c;
    auto* current = CheckpointGate::Cast(CheckpointAt(m_currentCheckpoint));
    auto* next = CheckpointGate::Cast(CheckpointAt(m_nextCheckpoint));
    for (int32_t player = 0; player < kRacerCount; ++player) {
        if (current != nullptr) current->SetPlayerGreen(player);
        if (next != nullptr) next->SetPlayerYellow(player);
    }
    if (current != nullptr) current->SetMarkerStateForAll(kMarkerAlwaysVisible);
    if (next != nullptr) next->SetMarkerStateForAll(kMarkerAlwaysVisible);
}

// Scores the flag holder for reaching the current gate. Clients, other game states, vehicles that
// do not carry the flag and gates other than the current one are ignored.
void GameplayRules_CaptureFlag::OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) {
    GameplayRules::OnEnterCheckPoint(checkpoint, vehicle);
    if (CaptureFlagIsClient() || CurrentStateId() != kRulesStateActive) return;
    const int32_t racer = FindPlayerSlotByEntity(vehicle);
    GameLogic* logic = GetGameLogic();
    GameFlag* flag = GetFlag();
    if (logic == nullptr || racer < 0 || racer >= kRacerCount || flag == nullptr || vehicle == nullptr ||
        flag->GetParent() != vehicle || checkpoint == nullptr)
        return;
    if (m_currentCheckpoint < 0 || CheckpointIndex(checkpoint->m_id.value) != m_currentCheckpoint) return;
    if (racer < kHumanRacerCount) CountRecentEvents(racer, *this, true);
    PlayerSlot& slot = logic->GetPlayers().GetSlot(racer);
    slot.m_score += m_checkpointScore;
    slot.m_scoreTime = GameTimeNow();
    UpdatePlaces();
    // Runs before the limit is tested, so from here on m_currentCheckpoint is the new goal and no
    // longer the gate just reached.
    ChooseNextCheckpoints();
    if (slot.m_score >= m_scoreLimit) {
        // The draw above has already lit a new goal; it is put back to red, and the index is
        // cleared so that no gate is current after the finish.
        if (auto* gate = CheckpointGate::Cast(CheckpointAt(m_currentCheckpoint))) {
            gate->SetAllRed();
            gate->SetMarkerStateForAll(kMarkerShown);
        }
        m_currentCheckpoint = -1;
        EnterState(kRulesStateFinish);
        return;
    }
    TriggerGameplayEvent(*this, racer, kEventFlagBonus, 0.0f);
    // The holder is sent on at once: a bot gets the new goal to pursue, a human gets it as the GPS
    // target.
    BaseEntity* goal = CheckpointAt(m_currentCheckpoint);
    if (slot.m_bot) {
        if (auto* driver = KyvCast<Vehicle>(vehicle)) driver->PursuitEntity(goal);
    } else if (racer < kHumanRacerCount) {
        SetGpsTarget(goal, racer);
    }
}

// ---- The running game ----------------------------------------------------------------------------

Vehicle* GameplayRules_CaptureFlag::FindNearestRacer(int32_t racer) const {
    // Compares squared distances, which gives the same order without a square root. On a tie the
    // lower slot wins. The result is null when the racer has no vehicle or nobody else has one.
    Vehicle* own = GetRacerVehicle(racer);
    if (own == nullptr) return nullptr;
    const Scene& scene = GetScene();
    const Vec3 position = own->GetWorldPosition();
    Vehicle* nearest = nullptr;
    float best = FLT_MAX;
    for (int32_t r = 0; r < kRacerCount; ++r) {
        if (r == racer) continue;
        Vehicle* other = GetRacerVehicle(r);
        if (other == nullptr || other == own) continue;
        const Vec3 d = scene.WrapDelta(other->GetWorldPosition(), position);
        const float distanceSq = d.x * d.x + d.y * d.y + d.z * d.z;
        if (distanceSq < best) {
            best = distanceSq;
            nearest = other;
        }
    }
    return nearest;
}

// Heads for the current gate if there is one. Otherwise the bot drives away from the nearest
// racer, or wanders without a direction when it is alone.
void GameplayRules_CaptureFlag::DriveHolderBot(int32_t racer, Vehicle& vehicle) {
    if (BaseEntity* goal = CheckpointAt(m_currentCheckpoint)) {
        // The order is given on a change of target alone, not again for a goal already pursued.
        if (vehicle.GetPursuitTarget() != goal) vehicle.PursuitEntity(goal);
        return;
    }
    Vehicle* nearest = FindNearestRacer(racer);
    if (nearest == nullptr) {
        vehicle.DriveWander(kCaptureFlagWander, nullptr);
        return;
    }
    const Vec3 d = GetScene().WrapDelta(nearest->GetWorldPosition(), vehicle.GetWorldPosition());
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    // Height is left out, and the sign turns the direction away from the other vehicle: an offset
    // of 3 in x and 4 in z has length 5 and gives -0.6 and -0.8. Two vehicles on the same spot
    // give a zero vector instead of a division by zero.
    const Vec3 away = length > 0.0f ? Vec3{-d.x / length, 0.0f, -d.z / length} : Vec3{};
    vehicle.DriveWander(kCaptureFlagWander, &away);
}

void GameplayRules_CaptureFlag::UpdateFlagMode() {
    GameFlag* flag = nullptr;
    const int32_t holder = UpdateFlagCommon(&flag);
    // The shared update uses -2 to end this frame's work, so neither scoring nor the gate is
    // handled. Other negative values skip the scoring alone.
    if (holder == -2) return;
    GameLogic* logic = GetGameLogic();
    if (holder >= 0 && flag != nullptr && !flag->IsBlinking() && logic != nullptr) {
        PlayerSlot& slot = logic->GetPlayers().GetSlot(holder);
        // Scaled by the frame time so that the score does not depend on the frame rate: 2 points
        // per second at a delta of 0.05 add 0.1. A blinking flag earns nothing.
        slot.m_score += m_keepScore * GetGameTimer().GetDelta();
        slot.m_scoreTime = GameTimeNow();
        UpdatePlaces();
        if (slot.m_score >= m_scoreLimit) EnterState(kRulesStateFinish);
    }
    // OnEnterCheckPoint ignores an entry made before the gate became current or before the vehicle
    // had the flag, so the current gate's touches are replayed on each pass.
    if (BaseEntity* gate = CheckpointAt(m_currentCheckpoint)) gate->ReplayTouches();
}

} // namespace kyv::ai
