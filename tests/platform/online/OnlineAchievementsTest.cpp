// The stand-in's achievements and statistics file: a round trip through the
// remote storage, damaged lines skipped, the entry limit, a file past the
// size limit left unreceived and unchanged, names checked, statistics that
// must be received for the signed-in user first, progress as one INFO line,
// and a store into a read-only folder logged once until one succeeds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/online/OnlineAchievements.h"
#include "platform/online/OnlineService.h"
#include "platform/os/PlatformLog.h"
#include "support/UnwritableFolder.h"

namespace kyv::online {
namespace {

namespace fs = std::filesystem;

// The neighbouring id, kUser + 1, serves below as a second user.
constexpr uint64_t kUser = kLocalIdBase + 7;

// Each logged line is kept as its level number, a space and the text, so one string comparison
// checks both. It is a global because the log handler is a plain function without a context
// argument.
std::vector<std::string> g_platformLines;
void NotePlatformLine(os::PlatformLogLevel level, const char* text) {
    g_platformLines.push_back(std::to_string(uint32_t(level)) + " " + text);
}

// Gives each test its own temporary folder and a service started for kUser, with platform log
// lines collected from the end of SetUp on.
class UserStats : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kyv_stats_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        ASSERT_TRUE(m_service.StartupAs((m_root / "Online").c_str(), "tester", kUser));
        g_platformLines.clear();
        // Installed after StartupAs, so lines logged while starting up don't count in the tests'
        // exact comparisons.
        os::SetPlatformLogHandler(&NotePlatformLine);
    }
    void TearDown() override {
        // Detached first, so nothing that Shutdown logs reaches the list. The folder goes last,
        // once the service has stopped using it, and the error_code overload keeps a failed
        // removal from throwing.
        os::SetPlatformLogHandler(nullptr);
        m_service.Shutdown();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    // Reads the bytes on disk directly, not through the service, so tests see what was really
    // stored. A missing file reads as an empty string.
    std::string FileText() const {
        std::ifstream in(m_root / "Online" / kAchievementsFile, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_root;
    OnlineService m_service;
};

TEST_F(UserStats, AchievementsAndStatisticsRoundTripThroughTheStorage) {
    OnlineUserStats stats(m_service);
    // Changes are refused until RequestCurrentStats has succeeded once, even though no file exists
    // yet.
    EXPECT_FALSE(stats.SetAchievement("demo_first")); // not received yet
    ASSERT_TRUE(stats.RequestCurrentStats());
    EXPECT_TRUE(stats.GetEntries().empty()); // no file yet
    EXPECT_TRUE(stats.SetAchievement("demo_first"));
    EXPECT_TRUE(stats.SetStat("races_won", -12));
    EXPECT_TRUE(stats.SetAchievement("Second_2"));
    EXPECT_TRUE(stats.ClearAchievement("Second_2"));
    ASSERT_TRUE(stats.StoreStats());
    // Entries are written in the order they were first set. Clearing keeps the entry with the
    // value 0 instead of removing it, so Second_2 still has its line.
    EXPECT_EQ(FileText(), "achievement demo_first 1\nstat races_won -12\nachievement Second_2 0\n");

    // A second object shares no memory with the first, so what it returns must have come from the
    // file.
    OnlineUserStats again(m_service);
    ASSERT_TRUE(again.RequestCurrentStats());
    bool achieved = false;
    EXPECT_TRUE(again.GetAchievement("demo_first", achieved));
    EXPECT_TRUE(achieved);
    // achieved is still true from the check above, so the false below proves that the call wrote
    // it.
    EXPECT_TRUE(again.GetAchievement("Second_2", achieved));
    EXPECT_FALSE(achieved);
    EXPECT_TRUE(again.GetAchievement("never_set", achieved)); // every name exists
    EXPECT_FALSE(achieved);
    int32_t value = 0;
    EXPECT_TRUE(again.GetStat("races_won", value));
    EXPECT_EQ(value, -12);
    EXPECT_EQ(OnlineUserStats::Format(again.GetEntries()), FileText());
}

TEST_F(UserStats, DamagedLinesAreSkippedAndTheLastLineOfANameCounts) {
    // The NUL line needs its explicit length of 13, since building a string from a plain literal
    // would stop at the zero byte. The last line has no newline and must still count.
    const std::string file = std::string("achievement good 1\n"
                                         "achievement bad-name 1\n"
                                         "achievement two 2\n"
                                         "stat huge 99999999999\n"
                                         "stat extra 1 word\n"
                                         "trophy shiny 1\n"
                                         "stat\n"
                                         "\n"
                                         "stat crlf 5\r\n"
                                         "  stat  spaced\t-3  \n") +
                             std::string("stat nul\0x 4\n", 13) +
                             "stat good 8\n" // a statistic may share an achievement's name
                             "achievement good 0\n"
                             "stat tail 6";
    std::vector<StatEntry> entries;
    OnlineUserStats::Parse(file.data(), file.size(), entries);
    // "good" keeps the first place it got from line one, but has the value 0 from its later line.
    // Tabs, repeated spaces and a trailing carriage return only separate words, while a third
    // word, an unknown kind or a number beyond int32 drops the whole line.
    EXPECT_EQ(OnlineUserStats::Format(entries),
              "achievement good 0\nstat crlf 5\nstat spaced -3\nstat good 8\nstat tail 6\n");
    // A null buffer is treated as empty whatever its size, and the five entries of the previous
    // parse are cleared rather than kept.
    OnlineUserStats::Parse(nullptr, 10, entries);
    EXPECT_TRUE(entries.empty());
}

TEST_F(UserStats, AtMostTheEntryLimitIsReadOrMade) {
    std::string file;
    // The <= writes one line too many: s0 up to s(kMaxStatEntries), of which the last finds no
    // room.
    for (uint32_t i = 0; i <= kMaxStatEntries; ++i) file += "stat s" + std::to_string(i) + " 1\n";
    file += "stat s0 2\n"; // past the limit nothing more is read
    std::vector<StatEntry> entries;
    OnlineUserStats::Parse(file.data(), file.size(), entries);
    ASSERT_EQ(entries.size(), kMaxStatEntries);
    EXPECT_EQ(entries.back().m_name, "s" + std::to_string(kMaxStatEntries - 1));
    // Still 1: had parsing gone on past the limit, the closing "stat s0 2" would have changed it
    // to 2.
    EXPECT_EQ(entries.front().m_value, 1);

    ASSERT_TRUE(m_service.FileWrite(kAchievementsFile, file.data(), uint32_t(file.size())));
    OnlineUserStats stats(m_service);
    ASSERT_TRUE(stats.RequestCurrentStats());
    EXPECT_FALSE(stats.SetStat("one_more", 1));
    EXPECT_FALSE(stats.SetAchievement("s0")); // an achievement is a new entry too
    // Changing an existing entry needs no room, so it works even when the list is full.
    EXPECT_TRUE(stats.SetStat("s0", 5));
    EXPECT_EQ(stats.GetEntries().size(), kMaxStatEntries);
}

TEST_F(UserStats, AFilePastTheLimitIsNeverReceivedNorReplaced) {
    const std::string entries = "achievement old_one 1\nstat races 42\n";
    const struct {
        uint32_t size;
        bool received;
    } cases[] = {{kMaxFileSize, true}, {kMaxFileSize + 1, false}, {kMaxFileSize + 4096, false}};
    // Does nothing if the folder is already there, so the test doesn't depend on whether StartupAs
    // creates it.
    fs::create_directories(m_root / "Online");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::string file = entries;
        // Padded with newlines, which parse as skipped blank lines, so the cases differ in size
        // alone and not in their entries.
        file.resize(c.size, '\n');
        {
            // The inner scope closes the stream, which flushes the whole file to disk before the
            // statistics are requested.
            std::ofstream out(m_root / "Online" / kAchievementsFile, std::ios::binary | std::ios::trunc);
            out << file;
        }
        g_platformLines.clear();
        OnlineUserStats stats(m_service);
        EXPECT_EQ(stats.RequestCurrentStats(), c.received);
        EXPECT_EQ(stats.RequestCurrentStats(), c.received); // a retry logs nothing more
        EXPECT_EQ(stats.HasStats(), c.received);
        EXPECT_EQ(stats.SetAchievement("demo_first"), c.received);
        EXPECT_EQ(stats.SetStat("races", 1), c.received);
        bool achieved = false;
        EXPECT_EQ(stats.GetAchievement("old_one", achieved), c.received);
        // old_one is set in the file, so this is true exactly when the file was read; otherwise
        // achieved keeps its starting false.
        EXPECT_EQ(achieved, c.received);
        if (c.received) {
            EXPECT_TRUE(g_platformLines.empty());
            continue;
        }
        EXPECT_FALSE(stats.StoreStats());
        // The player's oversized file must survive byte for byte. A store here would replace it
        // with a nearly empty one, as none of its entries were read.
        EXPECT_EQ(FileText(), file);
        // One line in total, although RequestCurrentStats failed twice and the set and store calls
        // were refused as well.
        EXPECT_EQ(g_platformLines, std::vector<std::string>{
                                       "1 'achievements.txt' is larger than 1048576 bytes; achievements are "
                                       "not used"});
    }
}

// The game retries a failed store every frame: the reason is logged once,
// and again only for a failure after a store succeeded.
TEST_F(UserStats, AFailedStoreLogsOneErrorWithTheFileAndTheReasonUntilAStoreSucceeds) {
    OnlineUserStats stats(m_service);
    ASSERT_TRUE(stats.RequestCurrentStats());
    ASSERT_TRUE(stats.SetAchievement("first"));
    // This first store succeeds, so the file exists before the folder is made read-only, and the
    // first failure below follows a success.
    ASSERT_TRUE(stats.StoreStats());
    const std::string path = (m_root / "Online" / kAchievementsFile).string();
    // The second round shows that the successful store ending the first one lets the next failure
    // be logged again.
    for (const char* name : {"second", "third"}) {
        SCOPED_TRACE(name);
        const std::string before = FileText();
        ASSERT_TRUE(stats.SetAchievement(name));
        g_platformLines.clear();
        {
            // The folder stays read-only until this object leaves the block, so the store that has
            // to succeed comes after the closing brace.
            test::UnwritableFolder readOnly(m_root / "Online", kAchievementsFile);
            for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(stats.StoreStats());
            EXPECT_EQ(g_platformLines, std::vector<std::string>{"2 Failed to store the achievements in " +
                                                                path + ": " + readOnly.Reason()});
        }
        EXPECT_EQ(FileText(), before);
        ASSERT_TRUE(stats.StoreStats());
        // The achievement was set before the failed stores and not again since, so a failure must
        // keep the change in memory for the next try.
        EXPECT_NE(FileText().find(std::string("achievement ") + name + " 1"), std::string::npos);
        // Still the one error line: the store that succeeds logs nothing.
        EXPECT_EQ(g_platformLines.size(), 1u);
    }
}

TEST_F(UserStats, NamesAreLettersDigitsAndUnderscoresOfAtMost64) {
    // Both strings are named so that the c_str() pointers in the table stay valid through the
    // loop.
    const std::string longest(kMaxStatName, 'a');
    const std::string tooLong(kMaxStatName + 1, 'a');
    const struct {
        const char* name;
        bool valid;
    } cases[] = {{"demo_first", true}, {"A9_", true},  {longest.c_str(), true},
                 {nullptr, false},     {"", false},    {tooLong.c_str(), false},
                 {"a b", false},       {"a-b", false}, {"../x", false},
                 {"\xC3\xA9", false}};
    OnlineUserStats stats(m_service);
    ASSERT_TRUE(stats.RequestCurrentStats());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(OnlineUserStats::IsValidName(c.name), c.valid);
        // SetAchievement must apply the same check itself, including for null, and not rely on
        // callers asking IsValidName first.
        EXPECT_EQ(stats.SetAchievement(c.name), c.valid);
    }
}

TEST_F(UserStats, StatisticsBelongToTheUserTheyWereReceivedFor) {
    OnlineUserStats stats(m_service);
    ASSERT_TRUE(stats.RequestCurrentStats());
    EXPECT_TRUE(stats.SetStat("laps", 3));
    // Same folder but another user: the values received for kUser no longer count, so they can't
    // be changed or stored under the new one.
    ASSERT_TRUE(m_service.StartupAs((m_root / "Online").c_str(), "other", kUser + 1));
    EXPECT_FALSE(stats.HasStats());
    EXPECT_FALSE(stats.SetStat("laps", 4));
    EXPECT_FALSE(stats.StoreStats());
    // The same user over another storage folder has not been received either.
    ASSERT_TRUE(m_service.StartupAs((m_root / "Online").c_str(), "tester", kUser));
    ASSERT_TRUE(stats.RequestCurrentStats());
    ASSERT_TRUE(m_service.StartupAs((m_root / "Elsewhere").c_str(), "tester", kUser));
    EXPECT_FALSE(stats.HasStats());
    m_service.Shutdown();
    // With the service shut down nothing can be received. TearDown then calls Shutdown a second
    // time, which has to be harmless.
    EXPECT_FALSE(stats.RequestCurrentStats());
}

TEST_F(UserStats, ProgressIsOneInfoLineAndNeverUnlocks) {
    OnlineUserStats stats(m_service);
    ASSERT_TRUE(stats.RequestCurrentStats());
    EXPECT_TRUE(stats.IndicateAchievementProgress("laps_100", 100, 100));
    // Starts true, so the false below must have been written by the call. Even progress of 100 out
    // of 100 leaves the achievement locked until SetAchievement.
    bool achieved = true;
    EXPECT_TRUE(stats.GetAchievement("laps_100", achieved));
    EXPECT_FALSE(achieved);
    EXPECT_EQ(g_platformLines, std::vector<std::string>{"0 Achievement 'laps_100' progress 100/100"});

    g_platformLines.clear();
    ASSERT_TRUE(stats.SetAchievement("laps_100"));
    // Once the achievement is unlocked, progress is refused and logs nothing, just as for an
    // invalid name.
    EXPECT_FALSE(stats.IndicateAchievementProgress("laps_100", 1, 100));
    EXPECT_FALSE(stats.IndicateAchievementProgress("bad name", 1, 100));
    EXPECT_TRUE(g_platformLines.empty());
}

} // namespace
} // namespace kyv::online
