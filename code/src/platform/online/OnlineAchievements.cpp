// Achievements and statistics of the local online stand-in (see
// OnlineAchievements.h).
#include "platform/online/OnlineAchievements.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/online/OnlineService.h"
#include "platform/os/PlatformLog.h"

namespace kyv::online {

namespace {

// Spelled out as ASCII ranges so that the result does not depend on the C locale.
bool IsStatNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Splits one line into its blank-separated words (at most four, so a line
// with a fourth word is recognised as damaged).
size_t SplitStatWords(const char* begin, const char* end, std::string words[4]) {
    // Slots past the returned count keep what the caller passed in. Anything after a fourth word
    // is not looked at, since four already differs from the three that Parse requires.
    size_t count = 0;
    const char* c = begin;
    while (c < end && count < 4) {
        while (c < end && (*c == ' ' || *c == '\t')) ++c;
        if (c == end) break;
        const char* start = c;
        while (c < end && *c != ' ' && *c != '\t') ++c;
        words[count++].assign(start, size_t(c - start));
    }
    return count;
}

bool ParseStatValue(const std::string& text, int32_t& out) {
    // 11 characters are enough for "-2147483648", the longest int32_t in plain decimal.
    if (text.empty() || text.size() > 11) return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // A word such as "12x" leaves end at the 'x' and is refused. Values like 3000000000 fit a long
    // long, so the int32_t range needs its own test.
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
    out = int32_t(value);
    return true;
}

} // namespace

bool OnlineUserStats::IsValidName(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    size_t length = 0;
    // The length is tested before the character is counted, so 64 characters pass and the 65th,
    // met with length at 64, fails.
    for (const char* c = name; *c != '\0'; ++c, ++length)
        if (!IsStatNameChar(*c) || length >= kMaxStatName) return false;
    return true;
}

// Replaces whatever entries held, even when text is null. The text needs no closing NUL, as each
// scan is bounded by size.
void OnlineUserStats::Parse(const char* text, size_t size, std::vector<StatEntry>& entries) {
    entries.clear();
    if (text == nullptr) return;
    const char* c = text;
    const char* const end = text + size;
    while (c < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(c, '\n', size_t(end - c)));
        if (lineEnd == nullptr) lineEnd = end;
        const char* wordsEnd = lineEnd;
        // Lets files with CR LF line ends load; otherwise the last word would be "1\r" and
        // ParseStatValue would refuse it.
        if (wordsEnd > c && wordsEnd[-1] == '\r') --wordsEnd;

        std::string words[4];
        StatEntry entry;
        const bool kindKnown =
            SplitStatWords(c, wordsEnd, words) == 3 && (words[0] == "achievement" || words[0] == "stat");
        entry.m_achievement = kindKnown && words[0] == "achievement";
        // IsValidName stops at the first NUL, so a NUL inside the word is looked for separately;
        // without that, the bytes behind it would end up in the stored name.
        const bool ok = kindKnown && words[1].find('\0') == std::string::npos &&
                        IsValidName(words[1].c_str()) && ParseStatValue(words[2], entry.m_value) &&
                        (!entry.m_achievement || entry.m_value == 0 || entry.m_value == 1);
        if (ok) {
            entry.m_name = words[1];
            bool replaced = false;
            // An achievement and a statistic may share a name, so both the kind and the name must
            // match. "stat kills 3" followed by "stat kills 5" leaves one entry, in its first
            // place, with value 5.
            for (StatEntry& old : entries)
                if (old.m_achievement == entry.m_achievement && old.m_name == entry.m_name) {
                    old.m_value = entry.m_value;
                    replaced = true;
                    break;
                }
            if (!replaced) {
                // The first new name past the limit ends the reading altogether; the entries
                // gathered so far are kept.
                if (entries.size() >= kMaxStatEntries) return;
                entries.push_back(std::move(entry));
            }
        }
        // A last line without a newline ends exactly at end, and stepping further would move c
        // past the buffer.
        c = lineEnd + (lineEnd < end ? 1 : 0);
    }
}

std::string OnlineUserStats::Format(const std::vector<StatEntry>& entries) {
    std::string text;
    for (const StatEntry& entry : entries) {
        if (!IsValidName(entry.m_name.c_str())) continue;
        text += entry.m_achievement ? "achievement " : "stat ";
        text += entry.m_name;
        text += ' ';
        // An achievement is written as 0 or 1 whatever its value, because Parse drops achievement
        // lines with any other number.
        text += std::to_string(entry.m_achievement ? (entry.m_value != 0 ? 1 : 0) : entry.m_value);
        text += '\n';
    }
    return text;
}

// Compared with the service at each call, so a change of user or folder takes effect without a
// notification. GetEntries does not make this check and can still return the previous user's
// entries.
bool OnlineUserStats::HasStats() const {
    return m_receivedFor != 0 && m_receivedFor == m_service.GetUserId() &&
           m_receivedFolder == m_service.GetStorageFolder();
}

bool OnlineUserStats::RequestCurrentStats() {
    // Forgets the old statistics before anything can fail, so that each early return leaves
    // HasStats false.
    m_entries.clear();
    m_receivedFor = 0;
    m_receivedFolder.clear();
    if (!m_service.HasUser()) return false;
    // A file past the limit, or one that cannot be read whole, is not an
    // empty one: taking it as received would let the next store replace
    // every entry in it. The statistics stay unreceived (nothing can be set
    // or stored) and the file stays as it is.
    std::vector<uint8_t> bytes;
    const OnlineService::WholeRead read = m_service.FileReadWhole(kAchievementsFile, bytes);
    if (read == OnlineService::WholeRead::TooLarge || read == OnlineService::WholeRead::Failed) {
        NoteUnreadable(read == OnlineService::WholeRead::TooLarge);
        return false;
    }
    // With no bytes read, data() may be null; Parse accepts that and leaves the list empty.
    Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), m_entries);
    // After a successful read, a later failure for the same user and folder is logged again.
    m_unreadableFor.clear();
    m_receivedFor = m_service.GetUserId();
    m_receivedFolder = m_service.GetStorageFolder();
    return true;
}

void OnlineUserStats::NoteUnreadable(bool tooLarge) {
    // Once per user and storage: a caller retries every frame.
    const std::string key = std::to_string(m_service.GetUserId()) + " " + m_service.GetStorageFolder();
    if (key == m_unreadableFor) return;
    m_unreadableFor = key;
    if (tooLarge)
        os::PlatformLog(os::PlatformLogLevel::Warning,
                        "'%s' is larger than %u bytes; achievements are not used", kAchievementsFile,
                        kMaxFileSize);
    else
        os::PlatformLog(os::PlatformLogLevel::Warning, "'%s' cannot be read; achievements are not used",
                        kAchievementsFile);
}

// The pointer leads into m_entries and is good only until the vector grows or is cleared.
StatEntry* OnlineUserStats::FindEntry(const char* name, bool achievement) {
    for (StatEntry& entry : m_entries)
        if (entry.m_achievement == achievement && entry.m_name == name) return &entry;
    return nullptr;
}

const StatEntry* OnlineUserStats::FindEntry(const char* name, bool achievement) const {
    for (const StatEntry& entry : m_entries)
        if (entry.m_achievement == achievement && entry.m_name == name) return &entry;
    return nullptr;
}

// The common gate of the setters. A new entry starts at 0, so clearing an achievement never set
// still creates an entry, which the next store writes out. Adding one can move the vector's
// storage, so pointers from earlier calls must not be kept.
StatEntry* OnlineUserStats::Touch(const char* name, bool achievement) {
    if (!HasStats() || !IsValidName(name)) return nullptr;
    if (StatEntry* entry = FindEntry(name, achievement)) return entry;
    if (m_entries.size() >= kMaxStatEntries) return nullptr;
    m_entries.push_back(StatEntry{name, achievement, 0});
    return &m_entries.back();
}

// Changes memory only; StoreStats has to follow for the file to change. The same goes for
// ClearAchievement and SetStat.
bool OnlineUserStats::SetAchievement(const char* name) {
    StatEntry* entry = Touch(name, true);
    if (entry == nullptr) return false;
    entry->m_value = 1;
    return true;
}

bool OnlineUserStats::ClearAchievement(const char* name) {
    StatEntry* entry = Touch(name, true);
    if (entry == nullptr) return false;
    entry->m_value = 0;
    return true;
}

// A valid name without an entry is a success with achieved false; the return value tells only
// whether the question could be answered.
bool OnlineUserStats::GetAchievement(const char* name, bool& achieved) const {
    achieved = false;
    if (!HasStats() || !IsValidName(name)) return false;
    const StatEntry* entry = FindEntry(name, true);
    achieved = entry != nullptr && entry->m_value != 0;
    return true;
}

bool OnlineUserStats::SetStat(const char* name, int32_t value) {
    StatEntry* entry = Touch(name, false);
    if (entry == nullptr) return false;
    entry->m_value = value;
    return true;
}

bool OnlineUserStats::GetStat(const char* name, int32_t& value) const {
    value = 0;
    if (!HasStats() || !IsValidName(name)) return false;
    const StatEntry* entry = FindEntry(name, false);
    value = entry != nullptr ? entry->m_value : 0;
    return true;
}

bool OnlineUserStats::IndicateAchievementProgress(const char* name, uint32_t current, uint32_t maximum) {
    bool achieved = false;
    // GetAchievement brings the checks on the name and on received statistics. The progress is not
    // kept, and reaching maximum does not set the achievement.
    if (!GetAchievement(name, achieved) || achieved) return false;
    os::PlatformLog(os::PlatformLogLevel::Info, "Achievement '%s' progress %u/%u", name, current, maximum);
    return true;
}

bool OnlineUserStats::StoreStats() {
    if (!HasStats()) return false;
    const std::string text = Format(m_entries);
    if (m_service.FileWrite(kAchievementsFile, text.data(), uint32_t(text.size()))) {
        // Ends the quiet period, so the next failure is logged once more.
        m_storeFailureLogged = false;
        return true;
    }
    if (!m_storeFailureLogged) {
        m_storeFailureLogged = true;
        os::PlatformLog(os::PlatformLogLevel::Error, "Failed to store the achievements in %s/%s: %s",
                        m_service.GetStorageFolder().c_str(), kAchievementsFile,
                        m_service.DescribeWriteError());
    }
    return false;
}

OnlineUserStats& GetOnlineUserStats() {
    static OnlineUserStats stats(GetOnlineService());
    return stats;
}

} // namespace kyv::online
