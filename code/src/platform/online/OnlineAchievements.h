#pragma once
// Achievements and statistics of the signed-in user of the local online
// stand-in (see OnlineService.h), kept in its remote storage as the text
// file kAchievementsFile, one entry a line:
//   achievement <name> <0 or 1>
//   stat <name> <int32>
// Names are letters, digits and '_' (1 to kMaxStatName characters); every
// such name exists, unset: the stand-in has no list of defined achievements.
// Reading skips lines of any other form (a damaged line loses only itself);
// a name seen twice keeps its last line; at most kMaxStatEntries entries are
// read. The file is written whole through OnlineService::FileWrite.
//
// As with the service it stands in for, the user's statistics must be
// received (RequestCurrentStats) before they are read or set; a new user
// signing in (or the user's storage moving) drops what was received. Progress is shown as
// one INFO line of the platform log; no overlay exists. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::online {

class OnlineService;

inline constexpr char kAchievementsFile[] = "achievements.txt";
inline constexpr uint32_t kMaxStatName = 64;
inline constexpr uint32_t kMaxStatEntries = 4096;

struct StatEntry {
    std::string m_name;
    bool m_achievement = false; // else a statistic
    int32_t m_value = 0;        // an achievement: 1 unlocked
};

class OnlineUserStats {
public:
    explicit OnlineUserStats(OnlineService& service) : m_service(service) {}

    // Reads the signed-in user's file (none: nothing set yet); false
    // without a user, or when the file is past kMaxFileSize or cannot be read
    // whole (then nothing is received, so nothing is set or stored and the
    // file stays; one WARNING line of the platform log says so).
    bool RequestCurrentStats();
    // The current user's statistics were received.
    bool HasStats() const;

    // False for a bad name or when the statistics were not received.
    bool SetAchievement(const char* name);
    bool ClearAchievement(const char* name);
    bool GetAchievement(const char* name, bool& achieved) const;
    bool SetStat(const char* name, int32_t value);
    bool GetStat(const char* name, int32_t& value) const;
    // Shows "Achievement '<name>' progress <cur>/<max>" at INFO; unlocks
    // nothing. False for a bad name, statistics not received, or an
    // achievement already unlocked.
    bool IndicateAchievementProgress(const char* name, uint32_t current, uint32_t maximum);
    // Writes the file; false without received statistics or when the write
    // fails (the older file stays). A failed write logs one ERROR line of the
    // platform log with the file's path and the system's reason; later
    // failures stay quiet until a store succeeds (callers retry every frame).
    bool StoreStats();

    const std::vector<StatEntry>& GetEntries() const { return m_entries; }

    static bool IsValidName(const char* name);
    // Reads a file's bytes (see above) into entries.
    static void Parse(const char* text, size_t size, std::vector<StatEntry>& entries);
    static std::string Format(const std::vector<StatEntry>& entries);

private:
    StatEntry* FindEntry(const char* name, bool achievement);
    const StatEntry* FindEntry(const char* name, bool achievement) const;
    // The entry of a valid name of the received statistics, made when new;
    // null otherwise (or past kMaxStatEntries).
    StatEntry* Touch(const char* name, bool achievement);
    void NoteUnreadable(bool tooLarge);

    OnlineService& m_service;
    std::vector<StatEntry> m_entries;
    // The user (and storage) whose statistics these are; 0: none.
    uint64_t m_receivedFor = 0;
    std::string m_receivedFolder;
    // "<user> <folder>" whose file was last found unreadable (logged once).
    std::string m_unreadableFor;
    // A failed store was logged and none has succeeded since.
    bool m_storeFailureLogged = false;
};

// The program's statistics, over GetOnlineService().
OnlineUserStats& GetOnlineUserStats();

} // namespace kyv::online
