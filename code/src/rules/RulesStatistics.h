#pragma once
// Statistics: the statistic events the rules raise at the finish and during
// a game (applied to the local player's profile here, sent to a remote
// player's client as rules message 11), the calls into the script table
// Profile that store the career statistics, and the local player's driving
// statistics. Main thread only.
#include <cstdint>

namespace kyvNet {
class BitStream;
} // namespace kyvNet

namespace kyv {
class Cvar;
} // namespace kyv

namespace kyv::ai {

class GameplayRules;

// dbg_playerStats (int, never saved): when non-zero every StatAdd,
// StatSetIfMax and StatSetIfMin is followed by a StatGet of the same key.
extern Cvar g_dbgPlayerStats;

// Statistic events (what each does to the local player's statistics is
// ApplyStatEvent's).
enum StatEvent : int32_t {
    kStatWon = 0,
    kStatPlayed = 1,
    kStatRespawnCount = 2,
    kStatAutoRespawnCount = 3,
    kStatContactCount = 4,
    kStatCrash = 5,
    kStatLastPlace = 6,
    kStatLedAllTheWay = 7,
    kStatBonusInAir = 8,
    kStatGoldDigger = 9,
    kStatCatchMe = 10,
    kStatLeadLoseTime = 11,
    kStatBonusesPerTime = 12,
    kStatGatesPerTime = 13,
    kStatLapTime = 14,
};

// Statistic events address everybody as racer 8.
inline constexpr int32_t kStatAllRacers = 8;
inline constexpr int32_t kMaxStatEvent = 14;

// Applies the event here when it concerns the local player (or everybody)
// and, on a server, sends it to the racer's client (everybody: all clients).
// Nothing for a racer outside 0..8 or an event outside 0..14: no client
// would take it.
void SendStatEvent(GameplayRules& rules, int32_t racer, int32_t event, float value);
// Applies an event to the local player's statistics; nothing unless the
// racer is 8 or the local player's slot. A client does it for message 11.
// The counts of events 2, 3 and 4 are truncated into 0..INT32_MAX.
void ApplyStatEvent(int32_t event, GameplayRules& rules, int32_t racer, float value);
// Records a bonus (gate false) or a gate (gate true) a human racer took and
// reports how many it took in the last two minutes (events 12 and 13).
void CountRecentEvents(int32_t racer, GameplayRules& rules, bool gate);

// Rules message 11: {u8 id 11, u8 event, u8 racer, f32 value}.
struct StatEventMessage {
    int32_t event = 0;
    int32_t racer = 0;
    float value = 0.0f;
};
void WriteStatEventMessage(kyvNet::BitStream& stream, const StatEventMessage& message);
// Reads the message after its id byte; false (the record dropped) for a
// short stream, an event outside 0..14, a racer above 8 or a value that is
// not finite.
bool ReadStatEventMessage(kyvNet::BitStream& stream, StatEventMessage& message);

// The Profile table's statistic methods; nothing when the table or the
// method is missing. A non-empty vehicle definition goes as the last
// argument of the per-vehicle forms.
void Profile_StatAdd(const char* vehicleDef, const char* key, float value);
void Profile_StatSetIfMax(const char* vehicleDef, const char* key, float value);
void Profile_StatSetIfMin(const char* key, float value);
// StatSet("craving_speed", 1).
void Profile_StatSet();
// The answer as a number; -1 when the table, the method or a number answer
// is missing.
float Profile_StatGet(const char* vehicleDef, const char* key);
// Restarts the jump and high-speed tracking; on a fresh load (neither flag
// set) also StatCurLevelResetAll, so a restart of the same level or a
// loaded save keeps the level's statistics.
void Profile_StatCurLevelResetAll(bool reload, bool fromSave);

} // namespace kyv::ai
