// The achievement table and the pending queue (see Achievements.h).
#include "net/Achievements.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "platform/online/OnlineService.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

// Holds a table of achievement names and ids read from script globals, and a fixed-size queue of
// ids waiting to be unlocked. Achievements_Unlock queues an id without looking it up in the table;
// Achievements_HandPending resolves it to a name later, so the table has to be loaded by the time
// the queue is drained. Both live in file-level variables that Achievements_Shutdown empties.
#define ACHIEVEMENT_LOG(level, ...) ::kyv::LogPrint("AchievementSystem", __LINE__, (level), __VA_ARGS__)

namespace kyv::game {

namespace {

// Achievements_FindName and Achievements_GetAt return pointers into this vector, so they go stale
// once the table is read again or freed.
std::vector<AchievementEntry> g_table;
int32_t g_pending[kMaxPendingAchievements] = {};
// Only the first g_pendingCount slots of g_pending are meaningful; emptying the queue resets this
// count and leaves the old ids in place.
uint32_t g_pendingCount = 0;
ProfileManagerQuery g_profileManagerQuery = nullptr;

bool HasId(int32_t id) {
    for (const AchievementEntry& entry : g_table)
        if (entry.xlastId == id) return true;
    return false;
}

// The integer `xlastId` of an entry's table: a number without a fraction in
// the 32-bit range.
bool ReadId(const ScriptDict& value, int32_t& id) {
    if (value.GetValueType("xlastId") != ScriptValueType::Number) return false;
    double number = 0.0;
    if (!value.GetNumber("xlastId", number)) return false;
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    // The range has to hold before the cast below, which is undefined for values that do not fit.
    // 3.0 passes, 3.5 fails the floor test.
    if (!(number >= double(INT32_MIN) && number <= double(INT32_MAX)) || std::floor(number) != number)
        return false;
    id = int32_t(number);
    return true;
}

// One pair of `Achievement`; the walk stands on it.
void ReadPair(const ScriptDictIterator& walk) {
    if (walk.GetValueType() != ScriptValueType::Table) return;
    const char* name = nullptr;
    if (!walk.GetKeyString(name) || name == nullptr) return;
    const size_t length = std::strlen(name);
    // The limit of 31 leaves one byte of the 32-byte name field for the terminator, which the copy
    // below relies on.
    if (length > kAchievementNameMax) {
        ACHIEVEMENT_LOG(LOG_ERROR, "Achievement '%s' has to long name (maximum alowed %d)", name,
                        int32_t(kAchievementNameMax));
        return;
    }
    ScriptDict value;
    if (!walk.GetValueTable(value)) return;
    int32_t id = 0;
    // With duplicate ids the pair met first in the walk wins.
    if (!ReadId(value, id) || HasId(id)) return;
    AchievementEntry entry;
    std::memcpy(entry.name, name, length);
    entry.name[length] = '\0';
    entry.xlastId = id;
    g_table.push_back(entry);
}

} // namespace

void Achievements_ReadTable() {
    g_table.clear();
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return;
    const ScriptDict globals = server.GetGlobals();
    ScriptDict table;
    if (!globals.GetTable("Achievement", table)) return;
    ScriptDictIterator walk(table);
    if (!walk.Begin()) return;
    do {
        ReadPair(walk);
    } while (walk.Next());
    walk.End();
}

void Achievements_Init() {
    g_table.clear();
    ScriptServer& server = GetScriptServer();
    // A failed script does not end the start-up: the table is still read from whatever
    // `Achievement` global exists.
    if (!server.ExecuteFile(kAchievementsScript))
        ACHIEVEMENT_LOG(LOG_ERROR, "Script error: %s", server.GetLastMessage());
    Achievements_ReadTable();
}

int32_t Achievements_FindId(const char* name) {
    if (name == nullptr) return -1;
    for (const AchievementEntry& entry : g_table)
        if (StrIEqual(entry.name, name)) return entry.xlastId;
    return -1;
}

const char* Achievements_FindName(int32_t id) {
    for (const AchievementEntry& entry : g_table)
        if (entry.xlastId == id) return entry.name;
    return nullptr;
}

bool Achievements_Unlock(int32_t id) {
    // -1 is what Achievements_FindId returns for an unknown name, so its result can be passed in
    // unchecked.
    if (id == -1) return false;
    if (!online::GetOnlineService().HasUser()) return false;
    if (g_profileManagerQuery != nullptr && !g_profileManagerQuery()) return false;
    // Checked before the limit, so an id already queued still succeeds when all 64 slots are
    // taken.
    for (uint32_t i = 0; i < g_pendingCount; ++i)
        if (g_pending[i] == id) return true;
    if (g_pendingCount >= kMaxPendingAchievements) {
        ACHIEVEMENT_LOG(LOG_ERROR, "Achievements_Unlock: too many pending achievements, ignoring %u", uint32_t(id));
        return false;
    }
    g_pending[g_pendingCount++] = id;
    return true;
}

void Achievements_HandPending(AchievementUnlockFn unlock, void* context) {
    // The queue is emptied first: an unlock that queues again starts a new
    // round for the next frame.
    int32_t pending[kMaxPendingAchievements];
    const uint32_t count = g_pendingCount;
    std::memcpy(pending, g_pending, sizeof(int32_t) * count);
    g_pendingCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = Achievements_FindName(pending[i]);
        if (name == nullptr) {
            ACHIEVEMENT_LOG(LOG_WARNING, "Achievements_HandPending: no achievement has id %d, dropped", pending[i]);
            continue;
        }
        // The name points into g_table and is used again in the log line after the call, so the
        // callback must not rebuild or free the table. A null callback drops every queued id.
        if (unlock == nullptr || !unlock(name, context))
            ACHIEVEMENT_LOG(LOG_WARNING, "Achievements_HandPending: achievement '%s' (%d) was not unlocked, dropped",
                            name, pending[i]);
    }
}

void Achievements_Shutdown() {
    if (g_pendingCount != 0)
        ACHIEVEMENT_LOG(LOG_ERROR, "Achievements_Shutdown: there are some pending achivements!");
    g_table.clear();
    g_table.shrink_to_fit();
    g_pendingCount = 0;
}

uint32_t Achievements_GetCount() {
    return uint32_t(g_table.size());
}

const AchievementEntry* Achievements_GetAt(uint32_t index) {
    return index < g_table.size() ? &g_table[index] : nullptr;
}

uint32_t Achievements_GetPendingCount() {
    return g_pendingCount;
}

const int32_t* Achievements_GetPendingAt(uint32_t index) {
    return index < g_pendingCount ? &g_pending[index] : nullptr;
}

// The query outlives Achievements_Shutdown, which does not clear it.
void Achievements_SetProfileManagerQuery(ProfileManagerQuery query) {
    g_profileManagerQuery = query;
}

} // namespace kyv::game
