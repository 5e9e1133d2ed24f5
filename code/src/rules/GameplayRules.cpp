// The rules base: construction, the settings, the frame, racers joining and
// leaving.
#include "rules/GameplayRules.h"

#include <cmath>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "rules/GameplayEvents.h"
#include "rules/RacerRoster.h"
#include "rules/RacerSpawning.h"
#include "rules/RulesFactory.h"
#include "rules/RulesMessages.h"
#include "rules/RulesStatistics.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityId.h"
#include "world/entity/MinimapEvents.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"
#include "world/player/NetPlayers.h"
#include "world/player/Profile.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// Kernel event telling the HUD that a racer's vehicle joined the game.
constexpr int32_t kEventShowMarker = ai::kEventShowMinimapMarker;
constexpr int32_t kMarkerVehicle = 1;

// Accepts 0..15. The address of everybody, kAllRacers (16), fails here, so it can't be used to
// index the per-racer arrays.
bool IsRacer(int32_t racer) {
    return racer >= 0 && racer < kRacerCount;
}

// Null without game logic or for a number outside 0..15. The range test comes before GetSlot, so
// GetRacerVehicle and IsRacerActive can pass any number through.
PlayerSlot* RacerSlot(int32_t racer) {
    GameLogic* logic = GetGameLogic();
    return logic != nullptr && IsRacer(racer) ? &logic->GetPlayers().GetSlot(racer) : nullptr;
}

} // namespace

bool IsKnownRulesState(uint32_t id) {
    return id == kRulesStateNone || id == kRulesStateActive || id == kRulesStateReadyCheck ||
           id == kRulesStateCountDown || id == kRulesStateFinish || id == kRulesStateAutotestWait;
}

bool IsRaceGameplay(int32_t type) {
    return type == kGameplayOffroadRace || type == kGameplayReversi || type == kGameplayTimeAttack ||
           type == kGameplayKnockoutRace;
}

void GameplayRules::HoldVehicle(Vehicle& vehicle) {
    vehicle.SetPlayerControl(false);
    vehicle.m_aiEnabled = false;
    vehicle.m_held = true;
    vehicle.m_throttle = 0.0f;
    vehicle.m_handbrake = false;
    vehicle.m_boostPressed = false;
}

// Player control and the computer driver stay off after this; whoever releases a vehicle has to
// switch its driver on again separately.
void GameplayRules::ReleaseVehicle(Vehicle& vehicle) {
    vehicle.m_held = false;
}

void GameplayRules::UnlockBoost() {
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        Vehicle* vehicle = GetRacerVehicle(racer);
        if (vehicle == nullptr) continue;
        vehicle->m_boostAvailable = true;
        // Set before the empty mark below, which compares against it: with an empty level of 5, 5
        // > 100 is false and the tank counts as filled. The qualified name there reads the level
        // in Wheeled, not the mark of the same name in Vehicle.
        vehicle->m_boostFuel = 100.0f;
        // The mark of an empty tank follows the definition's empty level.
        vehicle->m_boostEmpty = vehicle->Wheeled::m_boostEmpty > vehicle->m_boostFuel;
    }
}

bool GameplayRules::IsActiveState() const {
    // A network client runs no states: the server's state id stands for them.
    const GameLogic* logic = GetGameLogic();
    if (logic != nullptr && logic->IsClient()) return m_stateId == kRulesStateActive;
    return CurrentStateId() == kRulesStateActive;
}

GameplayRules::GameplayRules() {
    InitStateThread();
    // -1 stands for a timer without a value, the same mark OnAddRacer and OnRemoveRacer put back.
    for (float& value : m_timerValue) value = -1.0f;
    // -1 is no entity. CheckpointIndex turns -1 away before it searches, so unfilled entries never
    // match.
    for (int32_t& id : m_checkpoints) id = -1;
}

GameplayRules::~GameplayRules() {
    m_stateThread.Clear();
    m_checkpointCount = 0;
    m_gameplayDef.Release();
    m_levelDef.Release();
}

// ---- Settings ----------------------------------------------------------------

void GameplayRules::OnInit() {
    m_started = false;
    bool disable = m_disableGpsArrow;
    if (m_gameplayDef.GetBool("disable_gps_arrow", disable)) m_disableGpsArrow = disable;
    // A missing or non-finite setting leaves the field as it is, so the defaults of 1 hold without
    // an entry in the table.
    ReadFiniteFloat(m_gameplayDef, "vehicle_damage_coef", m_vehicleDamageCoef);
    ReadFiniteFloat(m_gameplayDef, "handicap_coef", m_handicapCoef);
    // A player who restarts the same career event often enough gets an
    // eased handicap.
    if (!m_careerLevel.IsEmpty()) {
        int32_t enableAfter = 3;
        m_gameplayDef.GetInt("map_reload_handicap_enable", enableAfter);
        // With the default threshold of 3, the third reload is the first to be eased.
        if (m_reloadCount >= enableAfter) {
            float coef = 1.0f;
            ReadFiniteFloat(m_gameplayDef, "map_reload_handicap_coef", coef);
            // Scales the coefficient read above, so this has to come after it: handicap_coef 0.5
            // with a reload coefficient of 0.8 gives 0.4. Without a reload coefficient the factor
            // is 1 and nothing changes.
            m_handicapCoef *= coef;
        }
    }
}

// ---- Level load and start -------------------------------------------------------

bool GameplayRules::Postload() {
    const GameLogic* logic = GetGameLogic();
    const bool networkGame = logic != nullptr && logic->IsMultiplayer();
    // Without a mode there is nothing to set up, except in a network game, which still needs its
    // racers' vehicles.
    if (m_gameplayType == kGameplayNone && !networkGame) return true;
    SpawnRacerVehicles();
    // False makes the level load fail. The vehicles have been spawned by then, but no places are
    // worked out.
    if (!CollectCheckpoints()) return false;
    UpdatePlaces();
    return true;
}

void GameplayRules::OnStart() {
    m_startTime = GetGameTimer().GetGameTime();
    // The test run is measured in real time, while m_startTime above is game time, which stands
    // still when the time factor is 0.
    g_testRunStartRealTime = GetRealTime();
    // OnAddRacer cleared these too; clearing them again drops whatever was counted between a
    // racer's joining and the start.
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        m_respawnCount[racer] = 0;
        m_autoRespawnCount[racer] = 0;
        m_vehicleContactCount[racer] = 0;
        m_crashCount[racer] = 0;
    }
    StartSequence();
    if (LevelQueue_IsTestRun()) {
        GetCommandBuffer().Append("dbg_checkStickedObj;\n");
    }
}

bool GameplayRules::HasRaceStarted() const {
    // m_finishTime begins at -1, so a positive value means a finish has been recorded, whatever
    // the state id says by now.
    if (IsLobby() || LevelQueue_IsTestRun() || m_finishTime > 0.0f) return true;
    return m_stateId == kRulesStateActive || m_stateId == kRulesStateFinish;
}

// ---- Frame ---------------------------------------------------------------------

void GameplayRules::OnUpdate() {
    // True means the test run has moved on to the next level, so nothing more of this frame may
    // run for these rules.
    if (UpdateTestRun()) return;
    // Runs before the checks of IsActiveState below, so they see the state as this frame's step
    // left it.
    m_stateThread.Update();
    const float delta = GetGameTimer().GetDelta();
    // The boost lock: once it runs out everybody may boost on a full tank.
    if (m_boostLockTime > 0.0f) {
        // Unlocks exactly once: with 0.01 s left and a frame of 0.016 s the value drops to -0.006,
        // UnlockBoost runs, and the outer test fails from the next frame on.
        m_boostLockTime -= delta;
        if (m_boostLockTime <= 0.0f) UnlockBoost();
    }
    UpdateRespawnTimers();
    GameLogic* logic = GetGameLogic();
    if (IsActiveState() && logic != nullptr) {
        const float now = GetGameTimer().GetGameTime();
        for (int32_t racer = 0; racer < kHumanRacerCount; ++racer) {
            const PlayerSlot& slot = logic->GetPlayers().GetSlot(racer);
            const bool first = IsRacerActive(racer) && slot.m_place == 1;
            // Only ever cleared here; OnAddRacer sets it. A single active frame out of first place
            // therefore loses the mark for good.
            if (!first) m_alwaysLeading[racer] = false;
            if (slot.m_place == 1) m_lastLeadTime[racer] = now;
        }
        if (!LevelQueue_IsTestRun() && !logic->IsMultiplayer() && !logic->IsSplitScreen() &&
            g_svHandicap.GetInt() != 0)
            UpdateBotHandicap();
    }
    UpdateLocal();
}

void GameplayRules::UpdateLocal() {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    const float delta = GetGameTimer().GetDelta();
    // While game time stands still the hold time is neither extended nor reset, so a pause doesn't
    // break a run with the flag.
    if (delta != 0.0f) {
        // The second test is needed because a negative holder means nobody: it could otherwise
        // equal a negative local slot and count as holding.
        if (GetFlagHolderRacer() == logic->GetLocalSlot() && GetFlagHolderRacer() >= 0) {
            m_flagHoldTime += delta;
            Profile_StatSetIfMax(nullptr, "max_flag_hold_time", m_flagHoldTime);
        } else {
            m_flagHoldTime = 0.0f;
        }
    }
    if (IsRaceGameplay(m_gameplayType)) {
        const int32_t views = logic->IsSplitScreen() ? 2 : 1;
        for (int32_t view = 0; view < views; ++view) {
            // The first view follows the HUD racer, which may be the view override; the second
            // half of a split screen belongs to racer 1.
            const int32_t racer = view == 0 ? GetHudRacer() : 1;
            if (m_timerMode[racer] != kTimerOff) {
                CallUi("TimerSet", {UiArg(m_timerValue[racer]), UiArg(view)});
                m_timerShown[view] = true;
            } else if (m_timerShown[view]) {
                // m_timerShown remembers that the view has a timer on screen, so the reset is sent
                // once when it goes off, whereas TimerSet goes out every frame.
                CallUi("TimerReset", {UiArg(view)});
                m_timerShown[view] = false;
            }
        }
    }
    // A client runs no state thread, so it moves its timers on by itself while the server's state
    // is Active. A countdown stops at 0: 0.01 less 0.016 becomes 0.
    if (logic->IsClient() && IsActiveState()) {
        for (int32_t racer = 0; racer < kRacerCount; ++racer) {
            if (m_timerMode[racer] == kTimerUp) {
                m_timerValue[racer] += delta;
            } else if (m_timerMode[racer] == kTimerDown) {
                m_timerValue[racer] -= delta;
                if (m_timerValue[racer] < 0.0f) m_timerValue[racer] = 0.0f;
            }
        }
    }
}

// ---- Racers -------------------------------------------------------------------------

void GameplayRules::OnAddRacer(int32_t racer) {
    if (!IsRacer(racer)) return;
    m_stuckTime[racer] = 0.0f;
    m_respawnDelay[racer] = 0.0f;
    m_respawnCount[racer] = 0;
    m_autoRespawnCount[racer] = 0;
    m_vehicleContactCount[racer] = 0;
    m_crashCount[racer] = 0;
    m_timerValue[racer] = -1.0f;
    // The arrays below have only 8 entries; bots, racers 8..15, would write past their end.
    if (racer < kHumanRacerCount) {
        m_lastLeadTime[racer] = 0.0f;
        for (float& time : m_eventTimes[racer]) time = 0.0f;
        m_alwaysLeading[racer] = true;
    }
    Vehicle* vehicle = GetRacerVehicle(racer);
    // The counters are reset even for a racer without a vehicle; the steps from here on need one.
    if (vehicle == nullptr) return;
    if (m_started) {
        if (Kernel* kernel = GetKernel())
            kernel->Send(-1, KernelEvent{kEventShowMarker, intptr_t(vehicle->m_id.value), kMarkerVehicle});
    }
    // A vehicle joining during the lock is locked as well; UnlockBoost later frees it together
    // with the others.
    if (m_boostLockTime > 0.0f) vehicle->m_boostAvailable = false;
    // Joining before the race is Active means waiting held. Without a mode, and in mission
    // scripts, the vehicle can be driven at once.
    if (!IsActiveState() && m_gameplayType != kGameplayNone && m_gameplayType != kGameplayMissionScript)
        HoldVehicle(*vehicle);
}

void GameplayRules::OnRemoveRacer(int32_t racer) {
    if (!IsRacer(racer)) return;
    m_stuckTime[racer] = 0.0f;
    m_respawnDelay[racer] = 0.0f;
    m_timerValue[racer] = -1.0f;
    if (IsActiveState()) UpdatePlaces();
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !logic->IsServer() || IsLobby() || LevelQueue_IsTestRun()) return;
    // The last client gone: the server's game stands still until one comes.
    for (int32_t slot = 1; slot < kHumanRacerCount; ++slot)
        if (logic->GetPlayers().GetSlot(slot).m_kind != kSlotEmpty) return;
    // Reached only on a server, outside the lobby and test runs, with slots 1..7 all empty. The
    // leaving player's slot must be emptied before this call, or it still counts as present. The
    // host in slot 0 and the bots don't keep the clock running.
    GetGameTimer().SetTimeFactor(0.0f);
}

bool GameplayRules::IsRacerActive(int32_t racer) const {
    const PlayerSlot* slot = RacerSlot(racer);
    return slot != nullptr && slot->m_kind == kSlotRacing;
}

void GameplayRules::OnBrokenWheel(BaseEntity* vehicle) {
    const int32_t racer = FindPlayerSlotByEntity(vehicle);
    if (racer >= 0) ShowGameplayEvent(*this, racer, kEventBrokenWheel, 0.0f);
}

// ---- Helpers ------------------------------------------------------------------------

void GameplayRules::SetRacerTimer(int32_t racer, int32_t mode, float value) {
    if (racer < 0) return;
    // Racer 3 gives the range 3..3, kAllRacers gives 0..15; negative numbers have already been
    // turned away.
    const int32_t first = racer >= kRacerCount ? 0 : racer;
    const int32_t last = racer >= kRacerCount ? kRacerCount - 1 : racer;
    for (int32_t i = first; i <= last; ++i) {
        m_timerMode[i] = mode;
        m_timerValue[i] = value;
    }
}

int32_t GameplayRules::CheckpointIndex(int32_t entityId) const {
    if (entityId == -1) return -1;
    // The second bound keeps the search inside the array should the count ever exceed 30.
    for (int32_t i = 0; i < m_checkpointCount && i < kMaxCheckpoints; ++i)
        if (m_checkpoints[i] == entityId) return i;
    return -1;
}

int32_t GameplayRules::GetHudRacer() const {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    const int32_t override = logic->GetViewOverrideSlot();
    // An override whose racer isn't active is passed over. Every path returns 0..15, so
    // UpdateLocal can index the timers with the result unchecked.
    if (IsRacer(override) && IsRacerActive(override)) return override;
    const int32_t local = logic->GetLocalSlot();
    return IsRacer(local) ? local : 0;
}

void GameplayRules::SeatLocalPlayer() {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    PlayerSlots& players = logic->GetPlayers();
    PlayerSlot& slot = players.GetSlot(0);
    // A network game prepares no local record: the host races under the
    // nick name its clients are shown.
    if (slot.m_name.IsEmpty()) slot.m_name.Assign(GetLocalPlayerNickname().c_str());
    slot.m_kind = kSlotRacing;
    slot.m_ready = false;
    // The kind is set first so that the count includes slot 0: with two others racing, the local
    // player gets place 3.
    slot.m_place = players.CountActivePlayers();
    slot.m_score = 0.0f;
    slot.m_scoreTime = 0.0f;
    slot.m_bot = false;
    OnAddRacer(0);
}

Vehicle* GameplayRules::GetRacerVehicle(int32_t racer) const {
    const PlayerSlot* slot = RacerSlot(racer);
    // Looked up from the slot's entity id at each call, so the result should be tested for null
    // every time and not kept across frames.
    return slot != nullptr ? KyvCast<Vehicle>(EntityId::Get(slot->m_entity)) : nullptr;
}

bool ReadFiniteFloat(const ScriptDict& table, const char* key, float& value) {
    // Reads into a copy, so an infinity or NaN in the table never reaches the caller's value.
    float read = value;
    if (!table.GetFloat(key, read) || !std::isfinite(read)) return false;
    value = read;
    return true;
}

GameplayRules* GetGameplayRules() {
    return dynamic_cast<GameplayRules*>(GetRulesStatus());
}

// Each message is read completely before it is acted on; one that can't be read, or an id not
// handled here, returns false and changes nothing in the rules.
bool GameplayRules::OnRulesMessage(uint8_t id, kyvNet::BitStream& stream) {
    switch (id) {
    case kRulesMessageGpsTarget: {
        int32_t target = -1;
        if (!ReadGpsTargetMessage(stream, target)) return false;
        OnGpsTargetMessage(target);
        return true;
    }
    case kRulesMessageGameplayEvent: {
        GameplayEventMessage message;
        if (!ReadGameplayEventMessage(stream, message)) return false;
        ShowGameplayEvent(*this, message.racer, message.event, message.value);
        return true;
    }
    case kRulesMessageStatistic: {
        StatEventMessage message;
        if (!ReadStatEventMessage(stream, message)) return false;
        ApplyStatEvent(message.event, *this, message.racer, message.value);
        return true;
    }
    default:
        return false;
    }
}

FixedString<32> GameplayRules::MakeUniquePlayerName(const char* name, int32_t slot) const {
    FixedString<32> unique;
    // Required by the call, which reports here whether it had to alter the name; this caller needs
    // only the name.
    bool changed = false;
    MakeUniqueNickName(name, slot, unique, changed);
    return unique;
}

uint32_t GameplayRules::PickFreePlayerColor(int32_t slot) const {
    return PickFreeRacerColor(slot);
}

bool GameplayRules::IsVehicleAllowed(const char* defName) const {
    return IsVehicleAllowedInClass(defName);
}

const char* GameplayRules::GetDefaultVehicle() const {
    return GetDefaultVehicleForClass();
}

bool GameplayRules::FindPlayerStartPlace(Matrix4& out) const {
    return FindSpawnPosition(out);
}

} // namespace kyv::ai
