// The profile, save-folder and file natives called from Lua over a temporary
// user folder: the profile answers with and without a profile object,
// creating and loading the profile through the online stand-in, the save
// folder walk and its file-time halves, file-time comparison and local time
// for halves at and above 2^31, writing, deleting and moving files, the
// folder deletion that leaves subfolders, name normalisation, and the
// refusal of every name outside the user folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "platform/online/OnlineService.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/ScriptEval.h"
#include "support/TempDataFolder.h"
#include "support/TempUserFolder.h"
#include "world/player/Profile.h"
#include "world/player/UserFilePaths.h"
#include "world/script/ScriptNatives.h"

namespace kyv::ai {
namespace {

namespace fs = std::filesystem;

// This is 134774 days of 86400 seconds: 369 years of 365 days plus 89 leap days. FileTimeOf adds
// it and LocalTimeText subtracts it, so the two must share this one value to stay each other's
// inverse.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600ll;

// Binary mode keeps zero bytes and line ends as they are on disk. A file that cannot be opened
// gives an empty string rather than an error, so a check that expects some text also fails when
// the file is missing.
std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders first, since an output stream does not create them. The stream is a
// temporary that closes at the end of its statement, so the text is on disk before the next call;
// SetModified relies on that, as a later flush would stamp the file anew.
void WriteFileText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Sets a file's modification time.
void SetModified(const std::string& path, int64_t seconds, long nanoseconds) {
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time, kept to the nanosecond.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The Windows file time of a time since 1970.
uint64_t FileTimeOf(int64_t seconds, long nanoseconds) {
    // A file time counts steps of 100 ns from 1601, so whole seconds are scaled by 10000000 and
    // nanoseconds divided by 100. 123456700 ns adds 1234567 steps, and second 0 of 1970 becomes
    // 116444736000000000.
    return uint64_t(seconds + kSecondsFrom1601To1970) * 10000000ull + uint64_t(nanoseconds) / 100u;
}

// The halves as the natives push them: signed 32-bit.
int32_t LowHalf(uint64_t time) {
    // The narrowing keeps the lower 32 bits and the cast then reads them as signed: 0x80000005
    // becomes -2147483643.
    return int32_t(uint32_t(time));
}
int32_t HighHalf(uint64_t time) {
    // Any time from 2^63 steps on gives a negative half here, so 0xFFFFFFFF80000000 has the high
    // half -1.
    return int32_t(uint32_t(time >> 32));
}

// "year month day hour minute second" of a file time in the local time zone.
std::string LocalTimeText(uint64_t time) {
    // Divides while the value is still unsigned, because times from 2^63 up would turn negative if
    // cast first; the quotient fits a signed 64-bit value with ease. The part below a second is
    // dropped. File time 0 becomes -11644473600, a time before 1970.
    const time_t seconds = time_t(int64_t(time / 10000000ull) - kSecondsFrom1601To1970);
    tm local{};
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0, hence the two additions. The numbers are not
    // padded, which matches how the Lua helper show prints them.
    return std::to_string(local.tm_year + 1900) + " " + std::to_string(local.tm_mon + 1) + " " +
           std::to_string(local.tm_mday) + " " + std::to_string(local.tm_hour) + " " +
           std::to_string(local.tm_min) + " " + std::to_string(local.tm_sec);
}

// In show, select('#', ...) counts nil arguments too, so a trailing nil appears as the word nil
// instead of vanishing. saves sorts its lines so that an expected text does not depend on the
// order in which the folders were found.
constexpr char kHelpers[] = R"(
-- Every value as text (numbers in full), joined by blanks.
function show(...)
  local out = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    out[i] = type(v) == 'number' and string.format('%.0f', v) or tostring(v)
  end
  return table.concat(out, ' ')
end
-- The save folder entries as "name low high" lines, sorted by name.
function saves()
  local out = {}
  for i, e in ipairs(GetSaveFolders()) do out[i] = show(e.dirName, e.lowTime, e.highTime) end
  table.sort(out)
  return table.concat(out, '\n')
end
)";

// Each test gets its own log capture, user folder and started script server with the natives and
// Lua helpers loaded. The data folder and the online service are set up only by the tests that
// need them, yet TearDown clears them for all.
class ScriptNativesFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Runs once for the suite. The check matters when registration was already closed earlier
        // in the same process.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
    }
    void SetUp() override {
        // The capture comes first so that messages from the later steps are caught, and the user
        // folder exists before any script can name a file in it. A failed assertion here skips the
        // test body, but TearDown still runs.
        m_log.emplace(LOG_ALL, test::LogCapture::Dispatcher::Create);
        m_user.emplace("natives_file");
        m_folder = m_user->UserFolder();
        fs::create_directories(m_folder);
        ASSERT_TRUE(GetScriptServer().Init());
        GameScriptNatives::Register();
        ASSERT_TRUE(GetScriptServer().ExecuteString(kHelpers, "helpers"))
            << GetScriptServer().GetLastMessage();
    }
    void TearDown() override {
        // Runs in reverse of the set-up: the profile, the online service and the script server go
        // before the folders they may use, and the log capture goes last. The IsStarted check
        // covers a SetUp that failed before the script server came up.
        ProfileManager::Destroy();
        online::GetOnlineService().Shutdown();
        if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
        m_data.Remove();
        m_user.reset();
        m_log.reset();
    }

    std::string Eval(const std::string& expression) {
        return test::EvalScript(GetScriptServer(), expression);
    }
    // The error a call raises, or "ok".
    std::string ErrorOf(const std::string& call) {
        // The call is wrapped in a function that returns nothing, so a success leaves pcall with
        // only true, select(2, ...) yields nothing and the text is 'ok'. On an error pcall returns
        // false and the message, and the message is the result.
        return Eval("select(2, pcall(function() " + call + " end)) or 'ok'");
    }
    std::string InUser(const std::string& name) const { return m_folder + "/" + name; }

    // Counts lines, not occurrences, over everything captured since SetUp or the last Clear. Tests
    // that expect an exact number therefore depend on which calls they made before.
    int LinesWith(const std::string& text) const {
        int count = 0;
        for (const std::string& line : m_log->Lines())
            if (line.find(text) != std::string::npos) ++count;
        return count;
    }

    // The profile scripts over a data folder of their own, and the online
    // stand-in signed in as "tester" with its storage beside the user folder.
    void StartProfile() {
        // An assertion that fails in here only leaves this helper, not the test that called it, so
        // the caller has to check HasFatalFailure before going on.
        ASSERT_TRUE(m_data.Create("kyv_natives_file"));
        m_data.Put("scripts/kyvsys.lua", ReadFileText(std::string(KYV_SOURCE_DATA) + "/scripts/kyvsys.lua"));
        m_data.Put("scripts/kyvprofile.lua",
                   ReadFileText(std::string(KYV_SOURCE_DATA) + "/scripts/kyvprofile.lua"));
        m_data.Put("gamedata/motor_sounds.lua", std::string());
        // The files are all in place before Index, and kyvsys.lua is run by its data name only
        // afterwards.
        ASSERT_TRUE(m_data.Index());
        ASSERT_TRUE(GetScriptServer().ExecuteFile("scripts/kyvsys.lua"))
            << GetScriptServer().GetLastMessage();
        // The storage path is kept in a member because a test looks for the stored profile file
        // there and removes it. The profile is initialised last, once the scripts have run and the
        // user is signed in.
        m_storage = m_user->Root() + "/online";
        ASSERT_TRUE(online::GetOnlineService().StartupAs(m_storage.c_str(), "tester", 77));
        ASSERT_TRUE(Profile::Init());
    }

    std::optional<test::LogCapture> m_log;
    // The capture and the user folder are optional so that SetUp and TearDown choose when they
    // begin and end, instead of the order in which the members are declared.
    std::optional<test::TempUserFolder> m_user;
    test::TempDataFolder m_data;
    std::string m_folder;
    std::string m_storage;
};

// --- Profiles -------------------------------------------------------------------

TEST_F(ScriptNativesFileTest, ProfileNativesAnswerNothingWithoutAProfileObject) {
    // States the precondition: SetUp creates no profile object, and the TearDown of an earlier
    // test destroys the one it made.
    ASSERT_EQ(ProfileManager::Get(), nullptr);
    const struct {
        const char* call;
        const char* results; // select('#', ...) of the call
    } cases[] = {
        {"GetProfiles()", "0"},
        {"DeleteProfile(5)", "0"}, // arguments unchecked
        {"CreateProfile(5)", "0"},
        {"ExistsUserProfile()", "0"},
        {"ChooseProfileAsCurrent('a')", "0"},
        {"ExistsProfile('a')", "0"},
        {"IsProfileNameValid('a')", "0"},
        {"GetProfilesCount()", "0"},
        {"GetProfileTable(9)", "0"},
        {"GetProfileName()", "0"},
        {"GetProfileNameMaxLength()", "1"},
        {"GetProfilesMaxCount()", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Counting with select('#', ...) tells no result at all from a nil result: the first
        // counts 0, the second 1. The two maximum natives count 1 because they answer even without
        // a profile object.
        EXPECT_EQ(Eval(std::string("select('#', ") + c.call + ")"), c.results);
    }
    // These check their argument before they look for the profile.
    for (const char* call : {"ChooseProfileAsCurrent(5)", "ExistsProfile({})", "IsProfileNameValid()"}) {
        SCOPED_TRACE(call);
        EXPECT_NE(ErrorOf(call), "ok");
    }
}

TEST_F(ScriptNativesFileTest, ProfileQuestionsAnswerForTheSingleProfile) {
    // Only the object is created; nothing is loaded or stored. That is why the count is 0 and no
    // user profile exists, while GetProfileName still answers with a default.
    ProfileManager::Create();
    // The longest accepted name. With the rows below it fixes the valid lengths at 1 to 32: the
    // empty name and the 33 characters of name32 plus 'x' are both refused.
    const std::string name32(32, 'n');
    const struct {
        std::string expression;
        const char* result;
    } cases[] = {
        {"IsProfileNameValid('')", "false"},
        {"IsProfileNameValid('" + name32 + "')", "true"},
        {"IsProfileNameValid('" + name32 + "x')", "false"},
        // Characters are not examined.
        {"IsProfileNameValid('?*/\\\\')", "true"},
        {"GetProfileNameMaxLength()", "32"},
        {"GetProfilesMaxCount()", "32"},
        {"GetProfilesCount()", "0"},
        {"ExistsProfile('player')", "false"},
        {"show(type(GetProfiles()), next(GetProfiles()))", "table nil"},
        {"ExistsUserProfile()", "false"},
        {"GetProfileName()", "player"},
        {"GetProfileName(3)", "player"},
        {"select('#', DeleteProfile('player'))", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.result);
    }
    // With a profile object the argument is checked, whereas the same native took a number without
    // complaint when there was none. Argument positions in these messages start at 0.
    EXPECT_EQ(ErrorOf("DeleteProfile(1)"), "Bad #0 argument type: string expected");
}

TEST_F(ScriptNativesFileTest, ProfileTableTakesIndicesZeroToThreeAndDefaultsToTheFirst) {
    ProfileManager::Create();
    // The C++ side's tables are placed in Lua globals so that the script can compare them with ==,
    // which for plain tables means the same table and not equal contents.
    GetScriptServer().GetGlobals().SetTable("first", ProfileManager::Get()->GetProfileTable(0));
    GetScriptServer().GetGlobals().SetTable("third", ProfileManager::Get()->GetProfileTable(2));
    EXPECT_EQ(Eval("GetProfileTable() == first"), "true");
    EXPECT_EQ(Eval("GetProfileTable(0) == first"), "true");
    EXPECT_EQ(Eval("GetProfileTable(2) == third"), "true");
    EXPECT_EQ(Eval("GetProfileTable(2) ~= first"), "true");
    for (const char* call : {"GetProfileTable(4)", "GetProfileTable(-1)"})
        EXPECT_EQ(ErrorOf(call), "native 'GetProfileTable' failed") << call;
    // The name native keeps the same upper bound: index 3 is answered in the test above, index 4
    // fails.
    EXPECT_EQ(ErrorOf("GetProfileName(4)"), "native 'GetProfileName' failed");
    // A wrong type is caught as a bad argument, with another message than an index of the right
    // type that is out of range.
    EXPECT_EQ(ErrorOf("GetProfileTable('one')"), "Bad #0 argument type: float expected");
}

TEST_F(ScriptNativesFileTest, CreateProfileStoresTheNamedProfileAndChooseLoadsItBack) {
    StartProfile();
    // The assertions in StartProfile return only from that helper; without this line the checks
    // below would run on a half-prepared profile.
    if (HasFatalFailure()) return;
    EXPECT_EQ(Eval("CreateProfile('Ann')"), "true");
    EXPECT_EQ(Eval("ExistsUserProfile()"), "true");
    EXPECT_EQ(Eval("GetProfileName()"), "Ann");
    EXPECT_TRUE(fs::exists(m_storage + "/" + kProfileFileName));
    // Loading gives the record the chosen name.
    EXPECT_EQ(Eval("ChooseProfileAsCurrent('Bob')"), "true");
    EXPECT_EQ(Eval("GetProfileName()"), "Bob");
    // With the stored file gone the load fails, and a failed choice must not rename the current
    // record: it stays 'Bob' and does not become 'Cy'.
    fs::remove(m_storage + "/" + kProfileFileName);
    EXPECT_EQ(Eval("ChooseProfileAsCurrent('Cy')"), "false");
    EXPECT_EQ(Eval("GetProfileName()"), "Bob");
}

// --- Save folders and file times ------------------------------------------------

TEST_F(ScriptNativesFileTest, WithoutASavesFolderThereAreNoSaveFolders) {
    EXPECT_EQ(Eval("show(type(GetSaveFolders()), #GetSaveFolders())"), "table 0");
    EXPECT_EQ(Eval("AnySavedGamesExist()"), "false");
    // Neither of these is a save: one is a folder without a save file, the other a save file lying
    // directly in Saves and not in a folder of its own.
    fs::create_directories(InUser("Saves/no_save_here"));
    WriteFileText(InUser("Saves/stray.sav"), "x");
    EXPECT_EQ(Eval("#GetSaveFolders()"), "0");
    EXPECT_EQ(Eval("AnySavedGamesExist()"), "false");
    for (const char* call : {"GetSaveFolders(1)", "AnySavedGamesExist(nil)", "GetUserGameFolder(1)"})
        EXPECT_EQ(ErrorOf(call), std::string("Wrong arguments count: 0 expected, but got 1")) << call;
    EXPECT_EQ(Eval("GetUserGameFolder()"), m_folder);
}

TEST_F(ScriptNativesFileTest, SaveFoldersListFoldersWithASaveFileAndTheirTimeHalves) {
    // 2021-03-04, with the low half at or above 2^31 (negative when signed).
    int64_t seconds = 1614816000;
    const long nanoseconds = 0;
    while (LowHalf(FileTimeOf(seconds, nanoseconds)) >= 0) ++seconds;
    // The loop above ends within about 215 steps. The low half wraps every 2^32 steps of 100 ns,
    // some 429.5 seconds, and reads as negative for the second half of that span.
    const uint64_t first = FileTimeOf(seconds, nanoseconds);
    // 400 days and 7 seconds after the first, plus a fraction of 1234567 steps, so the test also
    // notices a native that drops the part below a second.
    const uint64_t second = FileTimeOf(seconds + 86400 * 400 + 7, 123456700);
    // The text is written before the time is set, since writing would replace the time.
    WriteFileText(InUser("Saves/slot1/test.sav"), "save");
    SetModified(InUser("Saves/slot1/test.sav"), seconds, nanoseconds);
    WriteFileText(InUser("Saves/Slot Two/test.sav"), "save");
    SetModified(InUser("Saves/Slot Two/test.sav"), seconds + 86400 * 400 + 7, 123456700);
    // This folder and 'other' hold no test.sav, so neither may appear in the expected text.
    fs::create_directories(InUser("Saves/empty"));
    WriteFileText(InUser("Saves/other/notes.txt"), "x");

    ASSERT_LT(LowHalf(first), 0);
    // 'Slot Two' comes first because a capital S sorts before a small s. Each line has the low
    // half before the high half, as the helper saves prints them.
    const std::string expected = "Slot Two " + std::to_string(LowHalf(second)) + " " +
                                 std::to_string(HighHalf(second)) + "\nslot1 " +
                                 std::to_string(LowHalf(first)) + " " + std::to_string(HighHalf(first));
    EXPECT_EQ(Eval("saves()"), expected);
    EXPECT_EQ(Eval("AnySavedGamesExist()"), "true");

    // The halves go back unchanged: the same time compares equal, and the
    // local time is the file's.
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "for _, e in ipairs(GetSaveFolders()) do if e.dirName == 'slot1' then s1 = e else s2 = e end end",
        "pick"));
    EXPECT_EQ(Eval("CompareFileTime(s1.lowTime, s1.highTime, s1.lowTime, s1.highTime)"), "0");
    EXPECT_EQ(Eval("CompareFileTime(s1.lowTime, s1.highTime, s2.lowTime, s2.highTime)"), "-1");
    EXPECT_EQ(Eval("show(FileTimeToLocalTime(s1.lowTime, s1.highTime))"), LocalTimeText(first));
    EXPECT_EQ(Eval("show(FileTimeToLocalTime(s2.lowTime, s2.highTime))"), LocalTimeText(second));
}

TEST_F(ScriptNativesFileTest, SaveFoldersLeadingOutOfTheUserFolderAreNotListed) {
    const std::string outside = m_user->Root() + "/outside";
    // A real test.sav lies outside, so the folders below can be left out only because of where
    // they lead, not because a file is missing.
    WriteFileText(outside + "/test.sav", "theirs");
    fs::create_directories(InUser("Saves"));
    // Two ways out are tried: here the save folder itself is a link, and in file_out a real folder
    // holds a link in place of the save file.
    fs::create_directory_symlink(outside, InUser("Saves/linked_out"));
    fs::create_directories(InUser("Saves/file_out"));
    fs::create_symlink(outside + "/test.sav", InUser("Saves/file_out/test.sav"));
    EXPECT_EQ(Eval("#GetSaveFolders()"), "0");
    EXPECT_EQ(Eval("AnySavedGamesExist()"), "false");
    // Links that stay inside the user folder are saves like any other.
    WriteFileText(InUser("elsewhere/test.sav"), "ours");
    fs::create_directory_symlink(InUser("elsewhere"), InUser("Saves/linked_in"));
    WriteFileText(InUser("Saves/plain/test.sav"), "ours");
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "names = {} for i, e in ipairs(GetSaveFolders()) do names[i] = e.dirName end table.sort(names)",
        "list"));
    EXPECT_EQ(Eval("table.concat(names, ' ')"), "linked_in plain");
    // A Saves folder that is itself a link leading out holds no saves.
    fs::rename(InUser("Saves"), outside + "/Saves");
    fs::create_directory_symlink(outside + "/Saves", InUser("Saves"));
    EXPECT_EQ(Eval("#GetSaveFolders()"), "0");
    EXPECT_EQ(Eval("AnySavedGamesExist()"), "false");
}

TEST_F(ScriptNativesFileTest, FileTimesCompareAsUnsignedSixtyFourBitValuesInEitherForm) {
    // High halves at and above 2^31: the largest times there are.
    const uint64_t late = 0x8000000100000005ull;
    const uint64_t later = 0xFFFFFFFF80000000ull;
    // The low half goes first in the call: late becomes '5, -2147483647' and later becomes
    // '-2147483648, -1'.
    const std::string lateArgs = std::to_string(LowHalf(late)) + ", " + std::to_string(HighHalf(late));
    const std::string laterArgs = std::to_string(LowHalf(later)) + ", " + std::to_string(HighHalf(later));
    const struct {
        std::string call;
        const char* result;
    } cases[] = {
        {"CompareFileTime(" + lateArgs + ", " + lateArgs + ")", "0"},
        {"CompareFileTime(" + lateArgs + ", " + laterArgs + ")", "-1"},
        {"CompareFileTime(" + laterArgs + ", " + lateArgs + ")", "1"},
        // A negative high half is later than any positive one.
        {"CompareFileTime(0, -1, -1, 2147483647)", "1"},
        // The low half breaks a tie, also unsigned.
        {"CompareFileTime(-1, 5, 1, 5)", "1"},
        {"CompareFileTime(1, 5, 2, 5)", "-1"},
        // The unsigned form of a half is the same half.
        {"CompareFileTime(4294967295, 4294967295, -1, -1)", "0"},
        {"CompareFileTime(2147483648, 0, -2147483648, 0)", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.result);
    }
    // This time falls around the year 30828, past the point where a signed 64-bit file time would
    // turn negative.
    EXPECT_EQ(Eval("show(FileTimeToLocalTime(" + lateArgs + "))"), LocalTimeText(late));
    // For the still later time only the number of results is checked: year, month, day, hour,
    // minute and second.
    EXPECT_EQ(Eval("select('#', FileTimeToLocalTime(" + laterArgs + "))"), "6");
    // 1601-01-01 itself.
    EXPECT_EQ(Eval("show(FileTimeToLocalTime(0, 0))"), LocalTimeText(0));
    EXPECT_EQ(ErrorOf("CompareFileTime(1, 2, 3)"), "Not enough arguments: 4 expected, but got just 3");
    EXPECT_EQ(ErrorOf("FileTimeToLocalTime('x', 1)"), "Bad #0 argument type: float expected");
}

// --- Files inside the user folder ------------------------------------------------

TEST_F(ScriptNativesFileTest, WriteStringToFileCreatesOrTruncatesWithTheWholeText) {
    // The older text is longer than the new one, so a write that did not truncate would leave its
    // tail behind.
    WriteFileText(InUser("notes.txt"), "a much longer text than the new one");
    ASSERT_TRUE(GetScriptServer().ExecuteString("WriteStringToFile([[notes.txt]], 'ab\\0cd')", "write"));
    // The length 5 is needed because a string built from the literal alone would stop at the zero
    // byte and hold just 'ab'. The check shows that the native writes by length.
    EXPECT_EQ(ReadFileText(InUser("notes.txt")), std::string("ab\0cd", 5));
    // An absolute path inside the folder, and '\' separators.
    fs::create_directories(InUser("sub"));
    // Lua's long brackets take a backslash literally, so the second name reaches the native as
    // sub\back.txt without Lua reading an escape in it.
    const std::string script = "WriteStringToFile([[" + InUser("sub/abs.txt") +
                               "]], 'x') "
                               "WriteStringToFile([[sub\\back.txt]], 'y')";
    ASSERT_TRUE(GetScriptServer().ExecuteString(script.c_str(), "write"));
    EXPECT_EQ(ReadFileText(InUser("sub/abs.txt")), "x");
    EXPECT_EQ(ReadFileText(InUser("sub/back.txt")), "y");
    // The file server's open makes missing folders (inside the user folder).
    ASSERT_TRUE(GetScriptServer().ExecuteString("WriteStringToFile([[new/x.txt]], 'z')", "write"));
    EXPECT_EQ(ReadFileText(InUser("new/x.txt")), "z");
    // A folder cannot be opened as a file.
    ASSERT_TRUE(GetScriptServer().ExecuteString("WriteStringToFile([[sub]], 'z')", "write"));
    EXPECT_TRUE(fs::is_directory(InUser("sub")));
    // The failed open raises no script error: the ExecuteString above succeeds and the failure
    // shows only in the log.
    EXPECT_EQ(LinesWith("ERROR: WriteStringToFile: Cannot open file 'sub' for writing"), 1);
    // Each text replaced its file whole: no partial file stays beside them.
    for (const auto& entry : fs::recursive_directory_iterator(m_folder))
        EXPECT_NE(entry.path().filename().string().rfind('.', 0), 0u) << entry.path();
}

// A text that cannot be written whole leaves the older file as it was.
TEST_F(ScriptNativesFileTest, AFailedWriteLeavesTheOlderFile) {
    WriteFileText(InUser("keep.txt"), "older");
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered; the hard limit stays, so the process can raise the soft one
    // again afterwards.
    rlimit small = saved;
    small.rlim_cur = 4; // files of at most 4 bytes: the write stops part-way
    // By default this signal ends the process when a write passes the size limit. When it is
    // ignored, the write fails with an error instead, which is the case under test.
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ran = GetScriptServer().ExecuteString("WriteStringToFile([[keep.txt]], 'a longer text')", "write");
    // The limit is restored before the first check that can leave the test, because it holds for
    // the whole process and would cut other files to 4 bytes too. The script's result is kept in
    // ran for that reason.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ReadFileText(InUser("keep.txt")), "older");
    EXPECT_EQ(LinesWith("ERROR: WriteStringToFile: cannot write file \"keep.txt\", error:"), 1);
    for (const auto& entry : fs::directory_iterator(m_folder))
        EXPECT_NE(entry.path().filename().string().rfind('.', 0), 0u) << entry.path();
}

TEST_F(ScriptNativesFileTest, DeleteFileAndMoveFileReportWhatHappened) {
    WriteFileText(InUser("old.txt"), "old");
    WriteFileText(InUser("target.txt"), "target");
    // The target exists already, so this also shows that a move replaces it.
    EXPECT_EQ(Eval("MoveFile([[old.txt]], [[target.txt]])"), "true");
    EXPECT_EQ(ReadFileText(InUser("target.txt")), "old");
    EXPECT_FALSE(fs::exists(InUser("old.txt")));

    // A failed move leaves the target as it was.
    EXPECT_EQ(Eval("MoveFile([[gone.txt]], [[target.txt]])"), "false");
    EXPECT_EQ(ReadFileText(InUser("target.txt")), "old");
    EXPECT_EQ(
        LinesWith(
            "ERROR: MoveFile(): cannot copy file \"gone.txt\" to file \"target.txt\", error: No such file"),
        1);
    // The move must fail at its source without trying to delete the target first, or the target's
    // text would be lost.
    EXPECT_EQ(LinesWith("cannot delete file \"target.txt\""), 0);
    // Onto itself: nothing lost.
    EXPECT_EQ(Eval("MoveFile([[target.txt]], [[target.txt]])"), "true");
    EXPECT_EQ(ReadFileText(InUser("target.txt")), "old");

    EXPECT_EQ(Eval("DeleteFile([[target.txt]])"), "true");
    EXPECT_FALSE(fs::exists(InUser("target.txt")));
    // The same call a second time: a file that is already gone counts as a failure and is logged.
    EXPECT_EQ(Eval("DeleteFile([[target.txt]])"), "false");
    EXPECT_EQ(
        LinesWith("ERROR: DeleteFile(): cannot delete file \"target.txt\", error: No such file or directory"),
        1);
}

TEST_F(ScriptNativesFileTest, DeleteFolderDeletesItsFilesButNotItsSubfolders) {
    WriteFileText(InUser("flat/a.txt"), "a");
    WriteFileText(InUser("flat/b.txt"), "b");
    EXPECT_EQ(Eval("DeleteFolder([[flat]])"), "true");
    EXPECT_FALSE(fs::exists(InUser("flat")));

    WriteFileText(InUser("deep/a.txt"), "a");
    WriteFileText(InUser("deep/inner/kept.txt"), "kept");
    // False does not mean that nothing happened: the files directly in the folder are gone, while
    // the subfolder and its contents stay and keep the folder from being removed.
    EXPECT_EQ(Eval("DeleteFolder([[deep]])"), "false");
    EXPECT_FALSE(fs::exists(InUser("deep/a.txt")));
    EXPECT_EQ(ReadFileText(InUser("deep/inner/kept.txt")), "kept");
    EXPECT_EQ(
        LinesWith("ERROR: DeleteFolder(): cannot delete directory \"deep\", error: Directory not empty"), 1);

    EXPECT_EQ(Eval("DeleteFolder([[never]])"), "false");
    EXPECT_EQ(LinesWith("cannot delete directory \"never\", error: No such file or directory"), 1);
}

TEST_F(ScriptNativesFileTest, FileExistsAnswersForDataNamesAndForPathsInTheUserFolder) {
    ASSERT_TRUE(m_data.Create("kyv_natives_exists"));
    m_data.Put("scripts/probe.lua", "-- probe");
    ASSERT_TRUE(m_data.Index());
    WriteFileText(InUser("here.txt"), "x");
    // Data names match regardless of case and with either separator. Files in the user folder are
    // found by a relative or an absolute name, while a path that leads out of it answers false
    // whether or not the file exists.
    const struct {
        std::string name;
        const char* result;
    } cases[] = {
        {"scripts/probe.lua", "true"}, {"SCRIPTS\\PROBE.LUA", "true"},
        {"here.txt", "true"},          {InUser("here.txt"), "true"},
        {"scripts/none.lua", "false"}, {"", "false"},
        {"/etc/passwd", "false"},      {"../../../../../../etc/passwd", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Eval("FileExists([[" + c.name + "]])"), c.result);
    }
}

TEST_F(ScriptNativesFileTest, GetFileNameUnifiedLowersFoldsAndUsesBackslashes) {
    // Only text is worked on here, as none of these files exist. In the first row '..' takes away
    // the B before it; the others show blanks trimmed at both ends and doubled separators of
    // either kind made one.
    const struct {
        const char* name;
        const char* unified;
    } cases[] = {
        {"A/B/../C.TXT", "a\\c.txt"},
        {"  Levels/Demo/Demo.lvl  ", "levels\\demo\\demo.lvl"},
        {"a//b\\\\c", "a\\b\\c"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Eval(std::string("GetFileNameUnified([[") + c.name + "]])"), c.unified);
    }
}

// --- Names outside the user folder -------------------------------------------------

TEST_F(ScriptNativesFileTest, NamesOutsideTheUserFolderAreRefusedWithEachNativesFailure) {
    const std::string outside = m_user->Root() + "/outside";
    WriteFileText(outside + "/victim.txt", "keep");
    fs::create_symlink(outside, InUser("link_dir"));
    fs::create_symlink(outside + "/victim.txt", InUser("link_file"));
    // The target does not exist yet, so an open that followed this link would create a new file
    // outside; the entry count at the end would then be 2.
    fs::create_symlink(outside + "/not_yet.txt", InUser("dangling"));
    // A link to the user folder itself: deleting "its" files would empty the
    // user folder.
    fs::create_symlink(m_folder, InUser("self"));
    WriteFileText(InUser("mine.txt"), "mine");
    const std::string names[] = {
        "../outside/victim.txt",
        outside + "/victim.txt",
        "C:\\victim.txt",
        "c:victim.txt",
        "\\\\server\\share\\victim.txt",
        "link_dir/victim.txt",
        "link_file",
        "dangling",
        "self",
        "sub/../../outside/victim.txt",
        "",
        ".",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string quoted = "[[" + name + "]]";
        // Cleared for each name so that the exact counts below belong to this name alone.
        m_log->Clear();
        ASSERT_TRUE(
            GetScriptServer().ExecuteString(("WriteStringToFile(" + quoted + ", 'x')").c_str(), "write"));
        EXPECT_EQ(LinesWith("ERROR: WriteStringToFile: Cannot open file '" + name + "' for writing"), 1);
        EXPECT_EQ(Eval("DeleteFile(" + quoted + ")"), "false");
        EXPECT_EQ(
            LinesWith("ERROR: DeleteFile(): cannot delete file \"" + name + "\", error: Permission denied"),
            1);
        EXPECT_EQ(Eval("DeleteFolder(" + quoted + ")"), "false");
        EXPECT_EQ(LinesWith("ERROR: DeleteFolder(): cannot delete directory \"" + name +
                            "\", error: Permission denied"),
                  1);
        // The refused name is tried both as target and as source. The other name is fine in each
        // case, so the failure must come from the refused one.
        EXPECT_EQ(Eval("MoveFile([[mine.txt]], " + quoted + ")"), "false");
        EXPECT_EQ(Eval("MoveFile(" + quoted + ", [[moved_in.txt]])"), "false");
        EXPECT_EQ(LinesWith("ERROR: MoveFile(): cannot copy file"), 2);
        // One each from DeleteFile and DeleteFolder and two from MoveFile. The message for the
        // refused write does not contain these words.
        EXPECT_EQ(LinesWith("Permission denied"), 4);
        EXPECT_EQ(Eval("FileExists(" + quoted + ")"), "false");
    }
    // Nothing outside changed, nothing came in, nothing of ours went out.
    EXPECT_EQ(ReadFileText(outside + "/victim.txt"), "keep");
    // Still only victim.txt: nothing was created through the dangling link or moved in through
    // link_dir.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(m_user->Root() + "/Documents/My Games/victim.txt"));
    EXPECT_EQ(ReadFileText(InUser("mine.txt")), "mine");
    EXPECT_FALSE(fs::exists(InUser("moved_in.txt")));
    // The link itself is still there, so a refused delete or move does not take away the link in
    // place of its target.
    EXPECT_TRUE(fs::is_symlink(InUser("link_file")));
    // A link that stays inside the folder is followed.
    fs::create_directories(InUser("real"));
    fs::create_symlink(InUser("real"), InUser("link_in"));
    ASSERT_TRUE(GetScriptServer().ExecuteString("WriteStringToFile([[link_in/through.txt]], 'in')", "write"));
    EXPECT_EQ(ReadFileText(InUser("real/through.txt")), "in");
}

TEST_F(ScriptNativesFileTest, ANameHoldingAZeroByteIsRefusedNotCutShort) {
    // 'a' and 'd' are real, so a name cut at its zero byte would hit them: 'a\0b' would overwrite,
    // delete or move the file a, and 'd\0x' would empty the folder d.
    WriteFileText(InUser("a"), "mine");
    WriteFileText(InUser("d/f"), "x");
    ASSERT_TRUE(GetScriptServer().ExecuteString("WriteStringToFile('a\\0b', 'x')", "write"));
    // The text searched for stops right before the zero byte in the name.
    EXPECT_EQ(LinesWith("ERROR: WriteStringToFile: Cannot open file 'a"), 1);
    EXPECT_EQ(Eval("DeleteFile('a\\0b')"), "false");
    EXPECT_EQ(Eval("DeleteFolder('d\\0x')"), "false");
    EXPECT_EQ(Eval("MoveFile('a\\0b', 'm')"), "false");
    EXPECT_EQ(Eval("MoveFile('a', 'm\\0x')"), "false");
    // DeleteFile, DeleteFolder and both MoveFile calls give one each, the last because of its
    // target name.
    EXPECT_EQ(LinesWith("Permission denied"), 4);
    EXPECT_EQ(Eval("FileExists('a\\0b')"), "false");
    EXPECT_EQ(Eval("FileExists('a')"), "true");
    EXPECT_EQ(ReadFileText(InUser("a")), "mine");
    EXPECT_EQ(ReadFileText(InUser("d/f")), "x");
    // Had the target 'm\0x' been cut short, the move would have created this file.
    EXPECT_FALSE(fs::exists(InUser("m")));
}

TEST_F(ScriptNativesFileTest, UserFilePathsFoldNamesIntoTheUserFolder) {
    // Only 'a' exists. The row with a\b\..\c.txt resolves although there is no a/b, so '..' is
    // folded without needing that folder.
    fs::create_directories(InUser("a"));
    // The user folder itself is refused in each spelling, as is a sibling whose path merely starts
    // with the same characters: the match has to end at a separator.
    const struct {
        std::string name;
        std::string resolved; // empty: refused
    } cases[] = {
        {"x.txt", InUser("x.txt")},
        {" \tx.txt \t", InUser("x.txt")},
        {"a\\b\\..\\c.txt", InUser("a/c.txt")},
        {"./a//./c.txt", InUser("a/c.txt")},
        {"Saves/slot1/test.sav", InUser("Saves/slot1/test.sav")},
        {InUser("a/../x.txt"), InUser("x.txt")},
        {"a/../..", ""},
        {"..", ""},
        {"", ""},
        {"  ", ""},
        {m_folder, ""},
        {m_folder + "/", ""},
        {m_folder + "_sibling/x.txt", ""},
        {"/", ""},
        {"Z:/x.txt", ""},
        {"//server/x.txt", ""},
        {std::string(300, 'n'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with some text so that a refusal is seen to empty the output; a caller that
        // ignores the result then does not go on with an old path.
        PathString path("stale");
        EXPECT_EQ(ResolveUserFilePath(c.name.c_str(), path), !c.resolved.empty());
        EXPECT_EQ(path.c_str(), c.resolved);
    }
    PathString path;
    EXPECT_FALSE(ResolveUserFilePath(nullptr, path));
}

} // namespace
} // namespace kyv::ai
