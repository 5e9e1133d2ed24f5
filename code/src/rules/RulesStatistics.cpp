// Statistics: the end-of-game statistic events (rules message 11), the
// career statistics of the Profile table and the local player's driving
// statistics.
#include "rules/RulesStatistics.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/Cvar.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "physics/PhysicsTraces.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "world/entity/BaseEntity.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"
#include "world/player/NetSession.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

Cvar g_dbgPlayerStats("dbg_playerStats", "0", "Read every career statistic back after it is reported",
                      CVAR_NOSAVE);

namespace {

// The window of CountRecentEvents, in seconds of game time.
constexpr float kRecentWindow = 120.0f;
constexpr int32_t kEventStamps = 20;
// The jump height trace: 2000 units straight down, against the level and
// the bodies of groups 0 and 1; the height adds the vehicle's own.
constexpr float kJumpTraceLength = 2000.0f;
constexpr uint32_t kJumpTraceKinds = 3u;
constexpr uint32_t kJumpTraceMask = 3u;
constexpr float kJumpHeightExtra = 6.0f;
// 100 km/h in units per second, and how long the driver must stay above it.
constexpr float kHighSpeed = 27.777779f;
constexpr float kHighSpeedStretch = 120.0f;
constexpr float kKmhPerUnit = 3.6f;
// Split screen: both vehicles face along the line between them (cos ~32 degrees).
constexpr float kFrontalCos = 0.85f;

// The local player's driving tracking: the distance of the jump under way
// and the game time since which the speed has stayed at or above 100 km/h.
struct PlayerStatsTracking {
    float jumpDistance = 0.0f;
    float highSpeedMark = 0.0f;
};
PlayerStatsTracking g_tracking;

void RestartTracking() {
    g_tracking.jumpDistance = 0.0f;
    g_tracking.highSpeedMark = GetGameTimer().GetGameTime();
}

bool IsStatRacerSlot(int32_t racer) {
    return racer >= 0 && racer < kRacerCount;
}

// The local player's slot, -1 without a game logic or one outside 0..15.
int32_t LocalStatSlot() {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return -1;
    const int32_t slot = logic->GetLocalSlot();
    return IsStatRacerSlot(slot) ? slot : -1;
}

bool IsNetworkGameForStats() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsMultiplayer();
}

// The local player's vehicle definition for the per-vehicle statistics:
// null unless the slot is active and has a vehicle with a named definition.
const char* LocalVehicleDef(const GameplayRules& rules) {
    const int32_t local = LocalStatSlot();
    if (local < 0 || !rules.IsRacerActive(local)) return nullptr;
    const Vehicle* vehicle = rules.GetRacerVehicle(local);
    if (vehicle == nullptr) return nullptr;
    const char* def = vehicle->GetDefName();
    return def != nullptr && def[0] != '\0' ? def : nullptr;
}

// A count carried as a number: truncated into 0..INT32_MAX (a value that is
// no number counts 0).
int32_t CountFromValue(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 2147483520.0f) return INT32_MAX; // the largest float below 2^31
    return int32_t(value);
}

// The mode a value names, 0 for anything but 1..14.
int32_t ModeFromValue(float value) {
    if (!(value >= 1.0f && value < 15.0f)) return 0;
    return int32_t(value);
}

// One statistic key of a pattern with one text; false (nothing reported)
// when it does not fit.
template <size_t N> bool FormatKey(char (&key)[N], const char* pattern, const char* text) {
    const int written = std::snprintf(key, N, pattern, text);
    return written > 0 && size_t(written) < N;
}

// The per-vehicle form of an Add, when the local player has a vehicle.
void AddPerVehicle(const char* def, const char* key) {
    if (def != nullptr) Profile_StatAdd(def, key, 1.0f);
}

bool AllHumanSlotsActive(const GameplayRules& rules) {
    for (int32_t racer = 0; racer < kHumanRacerCount; ++racer)
        if (!rules.IsRacerActive(racer)) return false;
    return true;
}

// The Profile table; false (out untouched) when there is none.
bool ProfileTable(ScriptDict& out) {
    return GetScriptServer().GetGlobals().GetTable("Profile", out);
}

void PushVehicleDef(ScriptDict& profile, const char* vehicleDef) {
    if (vehicleDef != nullptr && vehicleDef[0] != '\0') profile.PushArgString(vehicleDef);
}

// The three reporting calls: method (key, value[, definition]).
void CallStatMethod(const char* method, const char* vehicleDef, const char* key, float value) {
    if (key == nullptr) return;
    ScriptDict profile;
    if (!ProfileTable(profile) || !profile.BeginMethodCall(method)) return;
    profile.PushArgString(key);
    profile.PushArgFloat(value);
    PushVehicleDef(profile, vehicleDef);
    profile.EndCall();
}

// dbg_playerStats: each report is read back (a debugger or the script sees
// the stored value).
void ReadBack(const char* vehicleDef, const char* key) {
    if (g_dbgPlayerStats.GetInt() != 0) (void)Profile_StatGet(vehicleDef, key);
}

} // namespace

// ---- Profile calls ----------------------------------------------------------------

void Profile_StatAdd(const char* vehicleDef, const char* key, float value) {
    CallStatMethod("StatAdd", vehicleDef, key, value);
    ReadBack(vehicleDef, key);
}

void Profile_StatSetIfMax(const char* vehicleDef, const char* key, float value) {
    CallStatMethod("StatSetIfMax", vehicleDef, key, value);
    ReadBack(vehicleDef, key);
}

void Profile_StatSetIfMin(const char* key, float value) {
    CallStatMethod("StatSetIfMin", nullptr, key, value);
    ReadBack(nullptr, key);
}

void Profile_StatSet() {
    CallStatMethod("StatSet", nullptr, "craving_speed", 1.0f);
}

float Profile_StatGet(const char* vehicleDef, const char* key) {
    if (key == nullptr) return -1.0f;
    ScriptDict profile;
    if (!ProfileTable(profile) || !profile.BeginMethodCall("StatGet")) return -1.0f;
    profile.PushArgString(key);
    PushVehicleDef(profile, vehicleDef);
    float value = -1.0f;
    if (!profile.EndCallFloat(value)) return -1.0f;
    return value;
}

void Profile_StatCurLevelResetAll(bool reload, bool fromSave) {
    RestartTracking();
    // A restart of the same level or a loaded save goes on with the level's
    // statistics.
    if (reload || fromSave) return;
    ScriptDict profile;
    if (!ProfileTable(profile) || !profile.BeginMethodCall("StatCurLevelResetAll")) return;
    profile.EndCall();
}

// ---- Statistic events -------------------------------------------------------------

void ApplyStatEvent(int32_t event, GameplayRules& rules, int32_t racer, float value) {
    const int32_t local = LocalStatSlot();
    if (local < 0 || (racer != kStatAllRacers && racer != local)) return;
    const bool network = IsNetworkGameForStats();
    const char* level = GetScene().GetName();
    const bool hasLevel = level != nullptr && level[0] != '\0';
    char key[320];
    switch (event) {
    case kStatWon: {
        const int32_t mode = ModeFromValue(value);
        const char* def = LocalVehicleDef(rules);
        Profile_StatAdd(nullptr, "gameplay_win_total", 1.0f);
        if (network) {
            Profile_StatAdd(nullptr, "gameplay_win_multiplayer", 1.0f);
            if (hasLevel && FormatKey(key, "gameplay_win_mp_level_%s", level))
                Profile_StatAdd(nullptr, key, 1.0f);
        }
        if (mode != 0) {
            const char* name = GetGameplayTypeName(mode);
            if (FormatKey(key, "gameplay_win_%s", name)) Profile_StatAdd(nullptr, key, 1.0f);
            if (network && FormatKey(key, "gameplay_win_mp_%s", name)) Profile_StatAdd(nullptr, key, 1.0f);
        }
        AddPerVehicle(def, "gameplay_win");
        if (network) AddPerVehicle(def, "gameplay_win_mp");
        if (AllHumanSlotsActive(rules)) Profile_StatAdd(nullptr, "achiev_hardmode", 1.0f);
        // The fewest contacts and crashes count only for a race without a
        // respawn.
        if (rules.m_respawnCount[local] == 0) {
            Profile_StatSetIfMin("min_veh_contact_count", float(rules.m_vehicleContactCount[local]));
            Profile_StatSetIfMin("min_crash_count", float(rules.m_crashCount[local]));
        }
        break;
    }
    case kStatPlayed: {
        const int32_t mode = ModeFromValue(value);
        Profile_StatAdd(nullptr, "gameplay_total", 1.0f);
        if (network) Profile_StatAdd(nullptr, "gameplay_multiplayer", 1.0f);
        if (mode != 0 && FormatKey(key, "gameplay_%s", GetGameplayTypeName(mode)))
            Profile_StatAdd(nullptr, key, 1.0f);
        AddPerVehicle(LocalVehicleDef(rules), "gameplay");
        Profile_StatSetIfMin("min_respawn_count", float(rules.m_respawnCount[local]));
        Profile_StatSetIfMin("min_autorespawn_count", float(rules.m_autoRespawnCount[local]));
        break;
    }
    case kStatRespawnCount:
        rules.m_respawnCount[local] = CountFromValue(value);
        break;
    case kStatAutoRespawnCount:
        rules.m_autoRespawnCount[local] = CountFromValue(value);
        break;
    case kStatContactCount:
        rules.m_vehicleContactCount[local] = CountFromValue(value);
        break;
    case kStatCrash:
        if (const char* def = LocalVehicleDef(rules); def != nullptr) {
            Profile_StatAdd(nullptr, "crash_total", 1.0f);
            AddPerVehicle(def, "crash");
        }
        break;
    case kStatLastPlace:
        if (network) Profile_StatAdd(nullptr, "achiev_whathappened", 1.0f);
        break;
    case kStatLedAllTheWay:
        Profile_StatAdd(nullptr, "achiev_grandslam", 1.0f);
        break;
    case kStatBonusInAir:
        Profile_StatAdd(nullptr, "take_bonus_in_air", 1.0f);
        break;
    case kStatGoldDigger:
        Profile_StatAdd(nullptr, "achiev_golddigger", 1.0f);
        break;
    case kStatCatchMe:
        Profile_StatAdd(nullptr, "achiev_catchme", 1.0f);
        break;
    case kStatLeadLoseTime:
        Profile_StatSetIfMin("min_lead_lose_time", value);
        break;
    case kStatBonusesPerTime:
        Profile_StatSetIfMax(nullptr, "max_bonus_per_time", value);
        break;
    case kStatGatesPerTime:
        Profile_StatSetIfMax(nullptr, "max_gate_per_time", value);
        break;
    case kStatLapTime:
        if (hasLevel && FormatKey(key, "min_lap_time_level_%s", level)) Profile_StatSetIfMin(key, value);
        break;
    default:
        break;
    }
}

void SendStatEvent(GameplayRules& rules, int32_t racer, int32_t event, float value) {
    // Racers 0..7 and 8 for everybody: the bots keep no profile, and a
    // client would refuse anything else.
    if (racer < 0 || racer > kStatAllRacers || event < 0 || event > kMaxStatEvent) return;
    const int32_t local = LocalStatSlot();
    if (racer == kStatAllRacers || racer == local) ApplyStatEvent(event, rules, racer, value);
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !logic->IsServer() || racer == local) return;
    // A remote player's own profile records its results.
    kyvNet::BitStream message;
    WriteStatEventMessage(message, StatEventMessage{event, racer, value});
    if (racer == kStatAllRacers)
        GetNetSession().BroadcastGameMessage(message);
    else
        GetNetSession().SendGameMessageToSlot(racer, message);
}

void CountRecentEvents(int32_t racer, GameplayRules& rules, bool gate) {
    if (racer < 0 || racer >= kHumanRacerCount) return;
    float(&stamps)[kEventStamps] = rules.m_eventTimes[racer];
    const float now = GetGameTimer().GetGameTime();
    // The first empty entry, else the oldest (the first of equal ones).
    int32_t written = -1;
    for (int32_t i = 0; i < kEventStamps && written < 0; ++i)
        if (stamps[i] == 0.0f) written = i;
    if (written < 0) {
        written = 0;
        for (int32_t i = 1; i < kEventStamps; ++i)
            if (stamps[i] < stamps[written]) written = i;
    }
    stamps[written] = now;
    // Newest first: backwards through the ring from the entry just written.
    int32_t count = 1;
    for (int32_t i = (written + kEventStamps - 1) % kEventStamps; i != written;
         i = (i + kEventStamps - 1) % kEventStamps) {
        if (stamps[i] == 0.0f || stamps[i] < now - kRecentWindow) break;
        ++count;
    }
    SendStatEvent(rules, racer, gate ? kStatGatesPerTime : kStatBonusesPerTime, float(count));
}

// ---- Rules message 11 ----------------------------------------------------------------

void WriteStatEventMessage(kyvNet::BitStream& stream, const StatEventMessage& message) {
    stream.WriteU8(kRulesMessageStatistic);
    stream.WriteU8(uint8_t(message.event));
    stream.WriteU8(uint8_t(message.racer));
    stream.WriteF32(message.value);
}

bool ReadStatEventMessage(kyvNet::BitStream& stream, StatEventMessage& message) {
    uint8_t event = 0;
    uint8_t racer = 0;
    float value = 0.0f;
    if (!stream.ReadU8Checked(event) || !stream.ReadU8Checked(racer) || !stream.ReadF32Checked(value))
        return false;
    if (event > kMaxStatEvent || racer > kStatAllRacers || !std::isfinite(value)) return false;
    message.event = event;
    message.racer = racer;
    message.value = value;
    return true;
}

// ---- What the vehicles report -------------------------------------------------------

void GameplayRules::OnVehicleFullyBroken(BaseEntity* vehicle) {
    const int32_t racer = FindPlayerSlotByEntity(vehicle);
    if (!IsStatRacerSlot(racer)) return;
    ++m_crashCount[racer];
    if (racer != LocalStatSlot()) return;
    if (const char* def = LocalVehicleDef(*this); def != nullptr) {
        Profile_StatAdd(nullptr, "crash_total", 1.0f);
        AddPerVehicle(def, "crash");
    }
}

void GameplayRules::OnVehiclesCollide(BaseEntity* vehicle, BaseEntity* other) {
    const int32_t a = FindPlayerSlotByEntity(vehicle);
    const int32_t b = FindPlayerSlotByEntity(other);
    if (!IsStatRacerSlot(a) || !IsStatRacerSlot(b)) return;
    ++m_vehicleContactCount[a];
    ++m_vehicleContactCount[b];
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !logic->IsSplitScreen()) return;
    if (!((a == 0 && b == 1) || (a == 1 && b == 0))) return;
    // Head on: a drives towards b and b towards a, along the line between
    // their centres (taken the short way across the world wrap).
    const Vec3 delta = GetScene().WrapDelta(other->GetCenter(), vehicle->GetCenter());
    if (delta.x == 0.0f && delta.z == 0.0f) return;
    const Vec3 direction = Vec3::MakeHorizontalDir(delta.x, delta.z);
    const Vec3 forwardA = -vehicle->GetWorldTransform().GetRow(2);
    const Vec3 forwardB = -other->GetWorldTransform().GetRow(2);
    const float fa = Dot(direction, Vec3::MakeHorizontalDir(forwardA.x, forwardA.z));
    const float fb = Dot(direction, Vec3::MakeHorizontalDir(forwardB.x, forwardB.z));
    if (fa > kFrontalCos && fb < -kFrontalCos) Profile_StatAdd(nullptr, "splitscreen_frontal_crash", 1.0f);
}

// ---- The local player's driving statistics ------------------------------------------

void GameplayRules::OnLevelLoaded(bool reload, bool fromSave) {
    Profile_StatCurLevelResetAll(reload, fromSave);
}

void GameplayRules::UpdatePlayerStats() {
    const int32_t local = LocalStatSlot();
    if (local < 0) return;
    const float dt = GetGameTimer().GetDelta();
    const float now = GetGameTimer().GetGameTime();
    Vehicle* vehicle = IsRacerActive(local) ? GetRacerVehicle(local) : nullptr;
    if (vehicle == nullptr) {
        g_tracking.jumpDistance = 0.0f;
        g_tracking.highSpeedMark = now;
        return;
    }
    const Vec3 velocity = vehicle->GetLinearVelocity();
    const float speed = velocity.Length();
    const char* def = vehicle->GetDefName();
    if (def != nullptr && def[0] == '\0') def = nullptr;

    if (vehicle->m_jump) {
        g_tracking.jumpDistance +=
            std::sqrt((velocity.x * dt) * (velocity.x * dt) + (velocity.z * dt) * (velocity.z * dt));
        const Vec3 start = vehicle->GetCenter();
        TraceResult hit;
        TraceLineIgnoreEntity(vehicle, start, start - Vec3{0.0f, kJumpTraceLength, 0.0f}, hit,
                              kJumpTraceKinds, kJumpTraceMask);
        if (hit.m_hits != 0) {
            const float height = hit.m_distance + kJumpHeightExtra;
            Profile_StatSetIfMax(nullptr, "max_jump_height", height);
            if (def != nullptr) Profile_StatSetIfMax(def, "max_jump_height", height);
        }
    } else {
        if (g_tracking.jumpDistance > 0.0f) {
            Profile_StatSetIfMax(nullptr, "max_jump_distance", g_tracking.jumpDistance);
            if (def != nullptr) Profile_StatSetIfMax(def, "max_jump_distance", g_tracking.jumpDistance);
        }
        g_tracking.jumpDistance = 0.0f;
        if (dt != 0.0f) {
            Profile_StatAdd(nullptr, "mileage_total", dt * speed);
            if (def != nullptr) Profile_StatAdd(def, "mileage", dt * speed);
            Profile_StatSetIfMax(nullptr, "max_speed", speed * kKmhPerUnit);
            if (def != nullptr) Profile_StatSetIfMax(def, "max_speed", speed * kKmhPerUnit);
        }
    }
    if (dt != 0.0f) {
        Profile_StatAdd(nullptr, "game_time_total", dt);
        if (IsNetworkGameForStats()) Profile_StatAdd(nullptr, "game_time_multiplayer", dt);
    }
    // A long stretch at 100 km/h or more, reported once until the speed
    // drops below it.
    if (speed < kHighSpeed) {
        g_tracking.highSpeedMark = now;
    } else if (now - g_tracking.highSpeedMark > kHighSpeedStretch) {
        Profile_StatSet();
        g_tracking.highSpeedMark = FLT_MAX;
    }
}

} // namespace kyv::ai
