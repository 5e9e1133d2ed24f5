// The achievement table and its pending queue: what the reader keeps and
// refuses of the `Achievement` table, the lookups, the unlock conditions and
// the queue's limit, handing the queue to the online layer, the shutdown
// line, and the start-up read of the data file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "net/Achievements.h"
#include "platform/online/OnlineService.h"
#include "script/ScriptServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDataFolder.h"

namespace kyv::game {
namespace {

using Names = std::vector<std::string>;

// The achievement functions keep their table and queue in state shared by the whole process, so
// each test needs the set-up and clean-up below. A test starts with the script server running,
// user 7 signed in and no profile manager query. The table is filled by Read, or by
// Achievements_Init in the start-up test.
class AchievementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateLogDispatcher();
        // SetUp runs once per test, and registration may already be closed by an earlier test in
        // the same process.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
        // The process id keeps test programs running side by side out of each other's storage.
        m_storage = std::filesystem::temp_directory_path() / ("kyv_achievements_" + std::to_string(::getpid()));
        ASSERT_TRUE(online::GetOnlineService().StartupAs(m_storage.c_str(), "tester", online::LocalUserId(7)));
        // Without a query the profile manager condition counts as met: the unlock test queues id 3
        // in this state.
        Achievements_SetProfileManagerQuery(nullptr);
    }
    void TearDown() override {
        // Drops the table and any ids a test left pending, so the next test starts empty. It logs
        // an error when ids were left, which comes after the test's own log checks.
        Achievements_Shutdown();
        Achievements_SetProfileManagerQuery(nullptr);
        online::GetOnlineService().Shutdown();
        GetScriptServer().Shutdown();
        // The overload taking an error code does not throw, so a folder that cannot be removed
        // does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_storage, ignored);
    }

    // Runs the script and reads the table it leaves.
    void Read(const std::string& script) {
        // Clearing the global first keeps a script that sets no `Achievement` from being judged by
        // the table of the case before. A failed assertion leaves only Read, and the calling test
        // goes on.
        ASSERT_TRUE(GetScriptServer().ExecuteString(("Achievement = nil\n" + script).c_str(), "achievements"))
            << GetScriptServer().GetLastMessage();
        Achievements_ReadTable();
    }
    static Names TableNames() {
        Names names;
        for (uint32_t i = 0; i < Achievements_GetCount(); ++i) names.push_back(Achievements_GetAt(i)->name);
        return names;
    }
    static std::vector<int32_t> Pending() {
        std::vector<int32_t> ids;
        for (uint32_t i = 0; i < Achievements_GetPendingCount(); ++i) ids.push_back(*Achievements_GetPendingAt(i));
        return ids;
    }

    test::LogCapture m_log{LOG_ALL, test::LogCapture::Dispatcher::Create};
    std::filesystem::path m_storage;
};

// Each case compares the whole list of names and the whole list of errors and warnings, so an
// entry dropped without a report has to show up as a missing name and an empty error list.
TEST_F(AchievementsTest, TheReaderKeepsWellFormedEntriesAndRefusesLongNames) {
    const std::string name31(31, 'n');
    const std::string name32(32, 'l');
    const struct {
        const char* what;
        std::string script;
        Names kept;
        Names errors;
    } cases[] = {
        {"the longest name and one past it",
         "Achievement = { " + name31 + " = { xlastId = 1 }, " + name32 + " = { xlastId = 2 } }",
         {name31},
         {"Achievement '" + name32 + "' has to long name (maximum alowed 31)"}},
        // Number keys are walked in order: the second id 5 is a duplicate.
        {"a duplicate id keeps the first", "Achievement = { [1] = { xlastId = 5 }, [2] = { xlastId = 5 } }", {"1"}, {}},
        {"values that are no table, ids that are no integer",
         "Achievement = { a = 1, b = 'x', c = {}, d = { xlastId = 2.5 }, e = { xlastId = '4' },"
         " f = { xlastId = true }, [true] = { xlastId = 6 }, g = { xlastId = 4294967296 } }",
         {},
         {}},
        {"no table at all", "Achievements = { a = { xlastId = 1 } }", {}, {}},
        {"a table that is no table", "Achievement = 'a'", {}, {}},
    };
    // In the case of the odd ids, 2.5 has a fraction, '4' is text that is not converted, and
    // 4294967296 is 2^32, too large for a 32-bit id. The key `true` is refused although its id 6
    // is fine. All of these go without an error or a warning.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the error lists of earlier cases would be counted again.
        m_log.Clear();
        Read(c.script);
        EXPECT_EQ(TableNames(), c.kept);
        EXPECT_EQ(m_log.Texts(LOG_ERROR | LOG_WARNING), c.errors);
        for (const auto& entry : m_log.Entries()) {
            if ((entry.level & (LOG_ERROR | LOG_WARNING)) != 0) {
                EXPECT_EQ(entry.source, "AchievementSystem");
            }
        }
    }
}

TEST_F(AchievementsTest, NamesAreFoundIgnoringCaseAndIdsByTheirNumber) {
    // The number key 7 becomes the name "7", apart from its id 70.
    Read("Achievement = { First_Win = { xlastId = 11 }, [7] = { xlastId = 70 } }");
    const struct {
        const char* name;
        int32_t id;
    } cases[] = {{"First_Win", 11}, {"FIRST_WIN", 11}, {"first_win", 11}, {"7", 70},
                 {"First_Wi", -1}, {"First_Win ", -1}, {"", -1}, {nullptr, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(Achievements_FindId(c.name), c.id);
    }
    EXPECT_STREQ(Achievements_FindName(11), "First_Win");
    EXPECT_EQ(Achievements_FindName(12), nullptr);
}

TEST_F(AchievementsTest, AnUnlockNeedsAUserAndAProfileManagerAndQueuesEachIdOnce) {
    // -1 is what Achievements_FindId answers for an unknown name, so unlocking the result of a
    // failed lookup is refused. Other negative ids can pass, as -2 does below.
    EXPECT_FALSE(Achievements_Unlock(-1));
    // No table was read in this test: an id is queued without being looked up, and a missing name
    // only matters when the queue is handed on.
    EXPECT_TRUE(Achievements_Unlock(3));
    EXPECT_TRUE(Achievements_Unlock(3)); // already pending
    EXPECT_TRUE(Achievements_Unlock(-2));
    EXPECT_EQ(Pending(), (std::vector<int32_t>{3, -2}));

    Achievements_SetProfileManagerQuery([] { return false; });
    EXPECT_FALSE(Achievements_Unlock(4));
    Achievements_SetProfileManagerQuery([] { return true; });
    EXPECT_TRUE(Achievements_Unlock(4));

    online::GetOnlineService().Shutdown(); // nobody signed in
    EXPECT_FALSE(Achievements_Unlock(5));
    EXPECT_FALSE(Achievements_Unlock(3)); // not even one already pending
    // Refusals leave the queue as it was, and signing out does not empty it. Id 4 is there from
    // the call made while the query answered true.
    EXPECT_EQ(Pending(), (std::vector<int32_t>{3, -2, 4}));
    EXPECT_EQ(m_log.Count(LOG_ERROR | LOG_WARNING), 0);
}

TEST_F(AchievementsTest, TheSixtyFifthPendingIdIsRefusedWithAnError) {
    // Ids 100 to 163 are 64 different ids, which fill the queue exactly; 164 would be the 65th.
    for (int32_t id = 100; id < 164; ++id) ASSERT_TRUE(Achievements_Unlock(id)) << id;
    // The search for an id already pending has to come before the check for a full queue, or this
    // call would be refused.
    EXPECT_TRUE(Achievements_Unlock(163)); // a pending one still answers true
    EXPECT_FALSE(Achievements_Unlock(164));
    EXPECT_EQ(Achievements_GetPendingCount(), kMaxPendingAchievements);
    EXPECT_EQ(m_log.Texts(LOG_ERROR), Names{"Achievements_Unlock: too many pending achievements, ignoring 164"});
    // The valid positions are 0 to 63, so the limit itself is the first one past the end and gives
    // null.
    EXPECT_EQ(Achievements_GetPendingAt(kMaxPendingAchievements), nullptr);
}

TEST_F(AchievementsTest, HandingThePendingIdsGivesTheirNamesInOrderAndEmptiesTheQueue) {
    Read("Achievement = { [1] = { xlastId = 1 }, [2] = { xlastId = 2 }, [3] = { xlastId = 3 } }");
    // Id 9 has no entry in the table, yet it is queued; it drops out only when the names are
    // handed over.
    for (int32_t id : {3, 9, 1, 2}) ASSERT_TRUE(Achievements_Unlock(id));
    struct Online {
        Names given;
    } online;
    // The online layer refuses "1".
    Achievements_HandPending(
        [](const char* name, void* context) {
            // The name is copied into a string, so the later comparison does not depend on how
            // long the pointer stays valid.
            static_cast<Online*>(context)->given.push_back(name);
            return std::string(name) != "1";
        },
        &online);
    EXPECT_EQ(online.given, (Names{"3", "1", "2"}));
    // A refused name and an id without a name leave the queue too; neither is kept for another
    // try.
    EXPECT_EQ(Achievements_GetPendingCount(), 0u);
    EXPECT_EQ(m_log.Count(LOG_WARNING), 2); // id 9 names nothing, "1" was refused
    EXPECT_TRUE(m_log.Contains(LOG_WARNING, "'1'"));

    // Handed once: a second round gives nothing.
    online.given.clear();
    Achievements_HandPending([](const char*, void*) { return true; }, &online);
    EXPECT_TRUE(online.given.empty());
}

TEST_F(AchievementsTest, ShutdownSaysWhenIdsAreStillPendingAndFreesTheTable) {
    Read("Achievement = { a = { xlastId = 1 } }");
    Achievements_Shutdown();
    EXPECT_EQ(m_log.Count(LOG_ERROR | LOG_WARNING), 0);
    EXPECT_EQ(Achievements_GetCount(), 0u);

    // The table can be read again after a shutdown; the second round differs from the first only
    // in the pending id.
    Read("Achievement = { a = { xlastId = 1 } }");
    ASSERT_TRUE(Achievements_Unlock(1));
    Achievements_Shutdown();
    EXPECT_EQ(m_log.Texts(LOG_ERROR), Names{"Achievements_Shutdown: there are some pending achivements!"});
    EXPECT_EQ(Achievements_GetCount(), 0u);
    EXPECT_EQ(Achievements_GetPendingCount(), 0u);
}

TEST_F(AchievementsTest, StartUpRunsTheDataFileAndGoesOnWhenItFails) {
    test::TempDataFolder data;
    ASSERT_TRUE(data.Create("kyv_achievements"));
    data.Put("gamedata/achievements.lua", "Achievement = { demo_first = { xlastId = 1 }, demo_win = { xlastId = 3 } }\n");
    // The index is built after the file is put in place, and built again below once its contents
    // are replaced.
    ASSERT_TRUE(data.Index());
    // Leaves the data file as the only source of the table that Achievements_Init reads.
    GetScriptServer().ExecuteString("Achievement = nil");
    Achievements_Init();
    EXPECT_EQ(Achievements_FindId("DEMO_WIN"), 3);
    EXPECT_EQ(Achievements_GetCount(), 2u);
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0);

    // A broken file: its error is logged, the table is read as the state has it.
    data.Put("gamedata/achievements.lua", "Achievement = {");
    ASSERT_TRUE(data.Index());
    GetScriptServer().ExecuteString("Achievement = nil");
    Achievements_Init();
    // The broken script never assigns `Achievement`, which was set to nil just before, so the two
    // entries of the first start-up are gone.
    EXPECT_EQ(Achievements_GetCount(), 0u);
    // An assertion rather than an expectation, because the next line takes the first element of
    // the list.
    ASSERT_EQ(m_log.Count(LOG_ERROR), 1);
    EXPECT_EQ(m_log.Texts(LOG_ERROR)[0].rfind("Script error: ", 0), 0u) << m_log.Texts(LOG_ERROR)[0];
    GetFileServer()->Shutdown();
}

} // namespace
} // namespace kyv::game
