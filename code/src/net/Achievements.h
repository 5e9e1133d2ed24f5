#pragma once
// The engine's achievement table and its queue of pending unlocks.
//
// The table comes from the script file kAchievementsScript: its global table
// `Achievement` maps a name (a string, or a number standing for its decimal
// text) to a table with an integer `xlastId`. Console and game code unlock an
// achievement by its id (Achievements_FindId gives the id of a name); the
// unlock is queued, and the game frame hands the queued names to the online
// layer (Achievements_HandPending), which unlocks and stores them for the
// signed-in user.
//
// Reading the table: a pair whose key is no string or number, or whose value
// is no table, is skipped; a name longer than kAchievementNameMax characters
// is refused with an ERROR line; a value without an integer `xlastId`, and an
// id an earlier entry already has, are skipped silently.
//
// Log lines come from the source "AchievementSystem". Main thread only.
#include <cstdint>

namespace kyv::game {

inline constexpr char kAchievementsScript[] = "GameData/Achievements.lua";
inline constexpr uint32_t kAchievementNameMax = 31;
inline constexpr uint32_t kMaxPendingAchievements = 64;

struct AchievementEntry {
    char name[kAchievementNameMax + 1] = {};
    int32_t xlastId = 0;
};

// Start-up, after physics and before the user services: frees the table,
// runs kAchievementsScript through the script server ("Script error: %s"
// with the server's last message when it fails, then goes on) and reads
// `Achievement`.
void Achievements_Init();
// Frees the table, then reads the script server's global `Achievement` as
// above (nothing without a started server). Init's second half; the fuzz
// target's entry.
void Achievements_ReadTable();
// The id of the first entry whose name equals name ignoring case; -1 when
// none (or for null).
int32_t Achievements_FindId(const char* name);
// The name of the entry with that id; null when none.
const char* Achievements_FindName(int32_t id);
// Queues the id: false for -1, without a signed-in user
// (online::GetOnlineService().HasUser()) or without a profile manager; true
// when it is pending already; false with an ERROR line when
// kMaxPendingAchievements are pending; else appended, true.
bool Achievements_Unlock(int32_t id);
// Hands the name of every pending id, in queue order, to unlock and empties
// the queue. An id the table does not name, and one unlock refuses, is
// logged at WARNING and dropped.
using AchievementUnlockFn = bool (*)(const char* name, void* context);
void Achievements_HandPending(AchievementUnlockFn unlock, void* context);
// Logs "Achievements_Shutdown: there are some pending achivements!" when
// the queue is not empty, then frees the table and empties the queue.
void Achievements_Shutdown();

uint32_t Achievements_GetCount();
// Null past the count.
const AchievementEntry* Achievements_GetAt(uint32_t index);
uint32_t Achievements_GetPendingCount();
// Null past the pending count.
const int32_t* Achievements_GetPendingAt(uint32_t index);

// Whether the profile manager exists (a condition of every unlock); the
// application installs it. Null (the start) answers true.
using ProfileManagerQuery = bool (*)();
void Achievements_SetProfileManagerQuery(ProfileManagerQuery query);

} // namespace kyv::game
