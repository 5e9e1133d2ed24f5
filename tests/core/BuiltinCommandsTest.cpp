/*
 * Runs the built-in console commands as a user would type them and checks the console lines they
 * print and the cvars and aliases they change. The fixture feeds text through a real command
 * buffer with its own command and alias tables, while the cvars are file-wide objects that are
 * reset before each test. The exec tests add a temporary home and data folder, because exec reads
 * through the program's file server and the user folder. Environment, working directory and file
 * server are shared by the whole process, so the helper that changes them also puts them back.
 */
#include "core/BuiltinCommands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/UserFolders.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;

namespace kyv {
namespace {

// Turns down every new value, so a test can see what a command does when the cvar does not accept
// its change.
bool RefuseAll(Cvar*, uintptr_t) {
    return false;
}

// The range has to contain the start values used in the tables below, such as 999 and -20, or they
// would not reach the command as written.
Cvar s_int("bct_int", "5", "", 0, -1000, 1000);
Cvar s_float("bct_float", "0.5", "", 0, -1000.0f, 1000.0f);
Cvar s_text(CVAR_STRING, "bct_text", "plain");
Cvar s_color(CVAR_COLOR, "bct_color", "1 1 1 1");
Cvar s_refusing("bct_refusing", "3", "", 0, INT32_MIN, INT32_MAX, RefuseAll);
// The digits must not turn up in the listing line of another cvar, since a test filters by them
// and expects a single hit.
Cvar s_marker(CVAR_STRING, "bct_marker", "73519");
Cvar s_secret(CVAR_STRING, "bct_secret", "", nullptr, CVAR_NOSAVE | CVAR_SECRET);

using kyv::test::LogCapture;

// A temporary home (so the user folder is a fresh one) and a data folder that
// the program's file server indexes.
class TempFiles {
public:
    // The order matters: the old environment is saved before it is changed, the user folder is
    // worked out only after HOME points into the temporary root, and DataSources.txt exists before
    // the file server's Init is given its path. mkdtemp replaces the X characters in the pattern
    // itself, so the array must be writable.
    TempFiles() {
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)) != nullptr) m_savedCwd = cwd;
        char pattern[] = "/tmp/kyv_builtin_XXXXXX";
        m_root = fs::canonical(mkdtemp(pattern)).string();
        Save("HOME");
        Save("XDG_DOCUMENTS_DIR");
        setenv("HOME", (m_root + "/home").c_str(), 1);
        // A value inherited from the real environment could otherwise lead the user folder out of
        // the temporary home.
        unsetenv("XDG_DOCUMENTS_DIR");
        InitUserFolders();
        m_userFolder = GetUserFolder().c_str();
        fs::create_directories(m_userFolder);
        fs::create_directories(m_root + "/data");
        fs::create_directories(m_root + "/exe");
        // The temporary stream is closed at the end of the statement, so the list is complete on
        // disk before Init runs.
        std::ofstream(m_root + "/exe/DataSources.txt") << m_root << "/data\n";
        GetFileServer()->SetExecutableFolder((m_root + "/exe").c_str());
        GetFileServer()->Init((m_root + "/exe/DataSources.txt").c_str());
    }
    // Undoes the constructor. The file server is shut down and the working directory restored
    // before the tree is deleted, so neither is left on a removed folder. InitUserFolders runs
    // after the environment is back, so that the user folder follows the real settings again.
    ~TempFiles() {
        GetFileServer()->Shutdown();
        if (!m_savedCwd.empty()) {
            EXPECT_EQ(chdir(m_savedCwd.c_str()), 0);
        }
        for (const auto& [name, value] : m_saved) {
            // A variable that was not set is removed again, because an empty value is not the same
            // as none.
            if (value.has_value()) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        InitUserFolders();
        fs::remove_all(m_root);
    }
    // Writes a data file and lets the file server see it.
    void PutData(const std::string& name, const std::string& content) {
        // Binary mode keeps carriage returns and zero bytes as given, and the stream is closed
        // before Rescan looks at the folder.
        std::ofstream(m_root + "/data/" + name, std::ios::binary) << content;
        GetFileServer()->Rescan();
    }
    // Returns the full path, which is how the exec tests name files in the user folder. No rescan
    // is done here.
    std::string PutUser(const std::string& name, const std::string& content) {
        const std::string path = m_userFolder + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    const std::string& Root() const { return m_root; }

private:
    // Has to run before the variable is changed. The value is copied into a string because the
    // pointer from getenv may not survive a later setenv.
    void Save(const char* name) {
        const char* value = std::getenv(name);
        m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string m_root;
    std::string m_savedCwd;
    std::string m_userFolder;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Every test gets new tables, a new buffer and a new log capture; only the cvars carry over from
// one test to the next, which is why SetUp resets the ones that the tests rely on.
class BuiltinCommandsTest : public ::testing::Test {
protected:
    // Runs once per test suite, and ExecTest inherits it, so registration may be closed twice in
    // one program run.
    static void SetUpTestSuite() { CloseCvarRegistration(); }

    void SetUp() override {
        RegisterBuiltinCommands(m_commands);
        // Restores the defaults and drops the saved flag that seta leaves behind. s_refusing is
        // listed for that flag, since seta sets it even when the value is refused.
        for (Cvar* cvar : {&s_int, &s_float, &s_text, &s_refusing}) {
            cvar->SetFromString(cvar->GetDefault());
            cvar->SetFlags(cvar->GetFlags() & ~uint32_t(CVAR_SAVED));
        }
    }

    // Runs text through the test's buffer and returns the console lines.
    std::vector<std::string> Run(const std::string& text) {
        // Cleared first, so that the result holds only what this text printed. Execute is called
        // once, so commands behind a wait stay in the buffer.
        m_log.Clear(LOG_CONSOLE);
        EXPECT_TRUE(m_buffer->Append(text.c_str()));
        m_buffer->Execute();
        return m_log.Texts(LOG_CONSOLE);
    }

    CommandTable m_commands;
    AliasTable m_aliases;
    // Holds pointers to the two tables above, so it must be declared after them; members are
    // destroyed in reverse order and the buffer goes first.
    std::unique_ptr<CommandBuffer> m_buffer = std::make_unique<CommandBuffer>(&m_commands, &m_aliases);
    LogCapture m_log;
};

using Lines = std::vector<std::string>;

// SetUp has already registered the commands, so the call in the test is the second one. The
// position in the table follows the order of registration, which cmdList also shows.
TEST_F(BuiltinCommandsTest, RegistersTheTwelveCommandsInOrderOnce) {
    const Lines expected = {"wait", "echo",  "cvarList", "cmdList", "aliasList", "set",
                            "seta", "alias", "unalias",  "toggle",  "incVar",    "exec"};
    RegisterBuiltinCommands(m_commands); // a second call adds nothing
    ASSERT_EQ(m_commands.GetCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_STREQ(m_commands.GetByIndex(int32_t(i))->m_name, expected[i].c_str());
        EXPECT_EQ(m_commands.GetByIndex(int32_t(i))->m_completion, nullptr);
    }
}

TEST_F(BuiltinCommandsTest, WrongArgumentsPrintTheUsageOrErrorTextAndChangeNothing) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Messages are compared in full, so a line end that is present in one usage text and absent in
    // another is part of the expectation, as is the ^1 in front of the errors.
    const Case cases[] = {
        {"set", "usage: /set <cvar> [value]\n"},
        {"set bct_int 1 2", "usage: /set <cvar> [value]\n"},
        {"seta", "usage: /seta <cvar> [value]\n"},
        {"seta bct_int 1 2", "usage: /seta <cvar> [value]\n"},
        {"set nope 1", "^1cvar 'nope' not found"},
        {"seta nope", "^1cvar 'nope' not found"},
        {"alias", "usage: /alias <name> [<value>]"},
        {"unalias", "usage: /unalias <alias>\n"},
        {"unalias a b", "usage: /unalias <alias>\n"},
        {"toggle", "usage: /toggle <cvar> <values...>"},
        {"toggle nope", "^1cound not find cvar 'nope'"},
        {"toggle bct_text", "^1only int/float cvars are supported"},
        {"toggle bct_color 1 2", "^1only int/float cvars are supported"},
        {"incVar bct_int 0", "usage: incVar <cvar> <startValue> <endValue> [<step>]"},
        {"incVar bct_int 0 1 2 3", "usage: incVar <cvar> <startValue> <endValue> [<step>]"},
        {"incVar nope 0 1", "^1cound not find cvar 'nope'"},
        {"incVar bct_text 0 1", "^1only int/float cvars are supported"},
        {"exec", "usage: /exec <filename>"},
        {"exec a b", "usage: /exec <filename>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), Lines{c.message});
        // The defaults set in SetUp must still be in place after every line, including lines that
        // name a real cvar but have too many arguments or the wrong type.
        EXPECT_EQ(s_int.GetInt(), 5);
        EXPECT_EQ(s_int.GetFlags() & CVAR_SAVED, 0u);
        EXPECT_STREQ(s_text.GetString(), "plain");
    }
}

TEST_F(BuiltinCommandsTest, SetAndSetaChangeValuesOrRestoreTheDefault) {
    EXPECT_EQ(Run("set bct_int 42"), Lines{});
    EXPECT_EQ(s_int.GetInt(), 42);
    EXPECT_EQ(s_int.GetFlags() & CVAR_SAVED, 0u);
    // Without a value, set goes back to the default of 5 and prints nothing.
    Run("set bct_int");
    EXPECT_EQ(s_int.GetInt(), 5);

    // The quotes keep the semicolon inside the value; outside quotes it would start a new command.
    Run("seta bct_text \"two words; and more\"");
    EXPECT_STREQ(s_text.GetString(), "two words; and more");
    EXPECT_NE(s_text.GetFlags() & CVAR_SAVED, 0u);

    // A refused value keeps the old one, yet seta still marks the cvar saved.
    const int32_t before = s_refusing.GetInt();
    EXPECT_EQ(Run("seta bct_refusing 9"), Lines{});
    EXPECT_EQ(s_refusing.GetInt(), before);
    EXPECT_NE(s_refusing.GetFlags() & CVAR_SAVED, 0u);
}

// A backslash is an ordinary character: set, seta and alias store the value
// exactly as the command line split it, and cvarList shows it unchanged.
TEST_F(BuiltinCommandsTest, ValuesAreStoredExactlyAsTyped) {
    struct Case {
        const char* line;
        const char* value;
    };
    // Raw literals pass the backslashes on as written, so \x22 reaches the console as four
    // characters and two backslashes stay two. Only the outer quotes are taken off.
    const Case cases[] = {
        {R"(seta bct_text 'data\new\x41')", R"(data\new\x41)"},
        {R"(set bct_text data\new\x41)", R"(data\new\x41)"},
        {R"(set bct_text "a\\b")", R"(a\\b)"},
        {R"(set bct_text "say \x22hi\x22")", R"(say \x22hi\x22)"},
        {R"(set bct_text "end\")", R"(end\)"}, // the quote still closes the value
        {R"(set bct_text 'say "hi"')", R"(say "hi")"},
        {R"(set bct_text "C:\games\n")", R"(C:\games\n)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), Lines{});
        EXPECT_STREQ(s_text.GetString(), c.value);
        // The listing must show the same text as the cvar holds, so neither storing nor printing
        // may translate it.
        EXPECT_EQ(Run("cvarList bct_text"),
                  (Lines{std::string("bct_text ^5= \"") + c.value + "\"", "\n1 cvars"}));
    }
    Run(R"(alias greet "echo \x22hi\x22 \\ \n")");
    EXPECT_STREQ(m_aliases.Get("greet"), R"(echo \x22hi\x22 \\ \n)");
}

// With a list, the value after the current one is taken, and the first one when the current value
// is last or not listed: 1 gives 2, while 3 and 7 both give 1. Without a list, zero becomes 1 and
// any other value becomes 0, so -2 and 0.25 both end at 0.
TEST_F(BuiltinCommandsTest, ToggleCyclesThroughListedValuesOrFlips) {
    struct Case {
        const char* start;
        const char* line;
        const char* result;
    };
    const Case cases[] = {
        {"3", "toggle bct_int 1 2 3", "1"}, {"7", "toggle bct_int 1 2 3", "1"},
        {"1", "toggle bct_int 1 2 3", "2"}, {"0", "toggle bct_int", "1"},
        {"4", "toggle bct_int", "0"},       {"-2", "toggle bct_int", "0"},
        {"2", "toggle bct_int 2", "2"},     {"0.5", "toggle bct_float 0.25 0.5 1.5", "1.5"},
        {"0", "toggle bct_float", "1"},     {"0.25", "toggle bct_float", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + ": " + c.line);
        // The table has no column for the cvar; it is picked by looking for "float" in the command
        // line, so a new row must keep to the two names.
        Cvar& cvar = std::string(c.line).find("float") != std::string::npos ? s_float : s_int;
        cvar.SetFromString(c.start);
        EXPECT_EQ(Run(c.line), Lines{});
        EXPECT_FLOAT_EQ(cvar.GetFloat(), std::stof(c.result));
    }
}

// The step is added first and the sum is then checked: 10 + 5 is above 10 and wraps to the start,
// 0; -20 + 5 is below 0 and goes to the end, 10; -3 + 5 is 2 and stays. The step is 1 when left
// out, so 4 becomes 5. In the row with 999 the sum does not fit 32 bits and must still count as
// past the end.
TEST_F(BuiltinCommandsTest, IncVarStepsAndWrapsBetweenStartAndEnd) {
    struct Case {
        const char* start;
        const char* line;
        float result;
    };
    const Case cases[] = {
        {"10", "incVar bct_int 0 10 5", 0},           {"-3", "incVar bct_int 0 10 5", 2},
        {"-20", "incVar bct_int 0 10 5", 10},         {"4", "incVar bct_int 0 10", 5},
        {"999", "incVar bct_int 0 10 2147483647", 0}, {"0.5", "incVar bct_float 0 1 0.25", 0.75f},
        {"1", "incVar bct_float 0 1 0.25", 0},        {"-5", "incVar bct_float 0 1 0.25", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + ": " + c.line);
        Cvar& cvar = std::string(c.line).find("float") != std::string::npos ? s_float : s_int;
        cvar.SetFromString(c.start);
        EXPECT_EQ(Run(c.line), Lines{});
        EXPECT_FLOAT_EQ(cvar.GetFloat(), c.result);
    }
}

// Each word becomes a console line of its own with a blank behind it, and no words give no line.
TEST_F(BuiltinCommandsTest, EchoPrintsOneLinePerWord) {
    EXPECT_EQ(Run("echo a b"), (Lines{"a ", "b "}));
    EXPECT_EQ(Run("echo"), Lines{});
}

TEST_F(BuiltinCommandsTest, WaitSetsTheRunningBuffersCounter) {
    struct Case {
        const char* line;
        int32_t count;
    };
    // A missing, zero or unreadable count gives 1, and 500 is cut to 100. A negative count also
    // ends at 100, and a second argument makes no difference to the 1 in the last row.
    const Case cases[] = {{"wait", 1},       {"wait 3", 3},    {"wait 0", 1},  {"wait x", 1},
                          {"wait 500", 100}, {"wait -4", 100}, {"wait 1 2", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The count left by the row before would otherwise hold back this line.
        m_buffer->SetWaitCount(0);
        Run(c.line);
        EXPECT_EQ(m_buffer->GetWaitCount(), c.count);
    }
    // The lines behind a wait run on a later Execute call.
    m_buffer->SetWaitCount(0);
    EXPECT_EQ(Run("echo a; wait 1; echo b"), Lines{"a "});
    // Execute is called directly here, not through Run, so the log has to be cleared by hand. A
    // wait of 1 is used up by the first call, and this one runs the rest.
    m_log.Clear(LOG_CONSOLE);
    m_buffer->Execute();
    EXPECT_EQ(m_log.Texts(LOG_CONSOLE), Lines{"b "});
}

TEST_F(BuiltinCommandsTest, ListingsFilterAndCount) {
    // The filter matches anywhere in the line, so a value finds its cvar.
    EXPECT_EQ(Run("cvarList 73519"), (Lines{"bct_marker ^5= \"73519\"", "\n1 cvars"}));
    // A secret's value is never listed, nor found by the filter.
    Run("set bct_secret 48213");
    // Shows that the value really was stored, so the empty result of the filter below comes from
    // hiding it.
    EXPECT_STREQ(s_secret.GetString(), "48213");
    EXPECT_EQ(Run("cvarList 48213"), (Lines{"\n0 cvars"}));
    EXPECT_EQ(Run("cvarList bct_secret"), (Lines{"bct_secret ^5= \"(hidden)\"", "\n1 cvars"}));
    const Lines all = Run("cvarList");
    ASSERT_FALSE(all.empty());
    // The number of cvars depends on everything linked into the test program, so it is asked for
    // and not written down.
    EXPECT_EQ(all.back(), "\n" + std::to_string(GetCvarCount()) + " cvars");

    // The filter matches inside names too, so "alias" also finds aliasList and unalias, in table
    // order.
    EXPECT_EQ(Run("cmdList alias"), (Lines{"aliasList", "alias", "unalias", "\n3 commands"}));
    EXPECT_EQ(Run("cmdList").back(), "\n12 commands");

    Run("alias jump \"echo up\"; alias duck \"echo down\"");
    EXPECT_EQ(Run("aliasList"), (Lines{"jump ^5: echo up", "duck ^5: echo down", "2 aliases"}));
    // "down" occurs only in the text of the alias, not in its name, so the filter covers the whole
    // printed line.
    EXPECT_EQ(Run("aliasList down"), (Lines{"duck ^5: echo down", "1 aliases"}));
}

TEST_F(BuiltinCommandsTest, AliasShowsSetsAndRemoves) {
    EXPECT_EQ(Run("alias jump"), Lines{"alias not found"});
    // Only the first word after the name becomes the value; the quotes make "echo up" one word.
    Run("alias jump \"echo up\" ignored words");
    EXPECT_STREQ(m_aliases.Get("jump"), "echo up");
    EXPECT_EQ(Run("alias jump"), Lines{"jump ^5: echo up"});
    EXPECT_EQ(Run("jump"), Lines{"up "});
    // An empty value leaves no alias behind, so asking for it reports the same as an unknown name.
    Run("alias empty \"\"");
    EXPECT_EQ(Run("alias empty"), Lines{"alias not found"});
    Run("unalias jump");
    EXPECT_EQ(m_aliases.Get("jump"), nullptr);
    EXPECT_EQ(Run("unalias unknown"), Lines{});
}

// Checks the name rules on their own, without tables or files. The extension .cfg is added only
// when the name has none, so "foo.txt" stays as it is.
TEST(BuiltinCommandNames, ExecPathsAndTheirRules) {
    EXPECT_STREQ(MakeExecPath("autoexec").c_str(), "autoexec.cfg");
    EXPECT_STREQ(MakeExecPath("foo.txt").c_str(), "foo.txt");
    EXPECT_STREQ(MakeExecPath("cfg/dev").c_str(), "cfg/dev.cfg");

    struct Case {
        const char* path;
        bool climbs;
    };
    // Two dots count only when they are a whole part between separators, and both slash and
    // backslash separate. So "a..b/c", "..a" and "a/.../b" pass, while "a/.." does not.
    const Case cases[] = {{"..", true},         {"../a", true},    {"a/../b", true}, {"a\\..\\b", true},
                          {"a/..", true},       {"a..b/c", false}, {"..a", false},   {"a/.../b", false},
                          {"plain.cfg", false}, {"./x.cfg", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(HasParentFolderPart(c.path), c.climbs);
    }
    // A leading blank does not hide the slash behind it, and a letter with a colon counts as a
    // drive even without a backslash. A digit with a colon does not, so "1:x" is relative.
    for (const char* rooted : {"/etc/passwd", " /etc/x", "\\\\share\\x", "\\x", "c:x", "C:\\x"}) {
        EXPECT_TRUE(IsRootedPath(rooted)) << rooted;
        EXPECT_FALSE(IsExecPathAllowed(rooted)) << rooted;
    }
    for (const char* relative : {"x.cfg", "cfg/x.cfg", "./x", "1:x"}) {
        EXPECT_FALSE(IsRootedPath(relative)) << relative;
        EXPECT_TRUE(IsExecPathAllowed(relative)) << relative;
    }
}

// The temporary folders are built after the base fixture's members and before SetUp, and they are
// removed before the command buffer is destroyed.
class ExecTest : public BuiltinCommandsTest {
protected:
    TempFiles m_files;
};

TEST_F(ExecTest, RunsDataFilesBeforeTheRestOfTheBuffer) {
    m_files.PutData("autoexec.cfg", "echo inner\r\nset bct_int 77\r\n");
    m_files.PutData("foo.txt", "echo text");
    // "inner" comes before "after", so the file's text is put in front of what is still waiting in
    // the buffer, not behind it.
    EXPECT_EQ(Run("exec autoexec; echo after"), (Lines{"executing 'autoexec.cfg'", "inner ", "after "}));
    EXPECT_EQ(s_int.GetInt(), 77);
    EXPECT_EQ(Run("exec 'foo.txt'"), (Lines{"executing 'foo.txt'", "text "}));
}

TEST_F(ExecTest, MissingFilesAndLargeFilesAreReported) {
    // The message carries the completed name with .cfg, not the name as typed.
    EXPECT_EQ(Run("exec nofile"), Lines{"failed to read file 'nofile.cfg'"});

    // Larger than the stack block: read through the heap.
    std::string big;
    while (big.size() < 10000) big += "set bct_int 12 // padding padding padding\n";
    m_files.PutData("big.cfg", big);
    EXPECT_EQ(Run("exec big").front(), "executing 'big.cfg'");
    EXPECT_EQ(s_int.GetInt(), 12);

    // More than the command buffer can hold: announced, then dropped whole.
    m_files.PutData("huge.cfg", std::string(CommandBuffer::kSize, '\n') + "set bct_int 99\n");
    // Emptying the other channels first means that any message found there afterwards was caused
    // by this exec.
    m_log.Clear(LOG_ALL & ~LOG_CONSOLE);
    EXPECT_EQ(Run("exec huge"), Lines{"executing 'huge.cfg'"});
    EXPECT_EQ(s_int.GetInt(), 12);
    EXPECT_FALSE(m_log.Texts(LOG_ALL & ~LOG_CONSOLE).empty());
    // The direct call shows the result that the console lines alone do not reveal: the file was
    // found, but its text was dropped.
    EXPECT_EQ(ExecFile(*m_buffer, "huge"), ExecResult::Dropped);
}

// A zero byte reads as a blank: the lines around it run, and the file's own
// line ends are kept.
TEST_F(ExecTest, AZeroByteDoesNotHideTheLinesAfterIt) {
    using namespace std::string_literals;
    // The s suffix builds a std::string of the literal's full length; passed as a plain pointer,
    // the text would end at the first zero.
    const std::string path = m_files.PutUser(
        "user_config.cfg", "set bct_int 1\r\n\0\0\r\nset bct_text \"a\0b\"\r\nset bct_int 2\0\r\n"s);
    EXPECT_EQ(Run("exec '" + path + "'"), Lines{"executing '" + path + "'"});
    EXPECT_EQ(s_int.GetInt(), 2);
    EXPECT_STREQ(s_text.GetString(), "a b");
    // Nothing may be left in the buffer, or commands would be stuck behind a zero byte.
    EXPECT_EQ(m_buffer->GetLength(), 0u);
}

TEST_F(ExecTest, NamesOutsideTheDataAndUserFoldersAreRefused) {
    // The file exists and holds a working command, so an unchanged cvar shows that exec refused
    // the name and did not merely fail to find it.
    const std::string outside = m_files.Root() + "/outside.cfg";
    std::ofstream(outside) << "set bct_int 66\n";
    m_files.PutData("inside.cfg", "set bct_int 1\n");
    const std::string climbing = "../outside.cfg";
    // The last name would lead back into the data folder, yet it is refused as well: the check
    // looks at the parts of the name, not at where they end up.
    for (const std::string& name : {outside, climbing, std::string("sub/../inside.cfg")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run("exec '" + name + "'"), Lines{"^1refused to read file '" + name +
                                                    "': names must stay inside the data and user folders"});
        EXPECT_EQ(s_int.GetInt(), 5);
    }
    // The user folder's own files may be named by their full path.
    const std::string user = m_files.PutUser("mine.cfg", "set bct_int 8\n");
    // A full path is rooted and would fail IsExecPathAllowed, so the user folder is an exception
    // that exec makes by itself.
    EXPECT_EQ(Run("exec '" + user + "'"), Lines{"executing '" + user + "'"});
    EXPECT_EQ(s_int.GetInt(), 8);
}

TEST_F(ExecTest, AWatchRecordsTheFirstExecOfItsName) {
    m_files.PutData("a.cfg", "exec b\n");
    // The watch lives on the stack and is registered by address, so it must be taken off with
    // SetExecWatch(nullptr) before the test returns.
    ExecWatch watchA;
    watchA.m_name = "a";
    SetExecWatch(&watchA);
    // The first exec has another name and fails, which must not fill in the watch for "a".
    Run("exec missing; exec a");
    SetExecWatch(nullptr);
    EXPECT_EQ(watchA.m_result, ExecResult::Executed);

    ExecWatch watchB;
    watchB.m_name = "b";
    SetExecWatch(&watchB);
    // Only "a" is typed here; "b" is run from inside a.cfg, so the watch also sees nested calls
    // and records the result of its own name, not that of the outer file.
    Run("exec a");
    SetExecWatch(nullptr);
    EXPECT_EQ(watchB.m_result, ExecResult::NotFound);
}

} // namespace
} // namespace kyv
