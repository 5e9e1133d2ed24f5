// The system natives (ScriptPrint, ExecScriptFile, RuleConsole, GetFileList)
// and the plain global functions (SystemExecFile, SystemLog,
// SystemGetGlobalObject, GetCvarValue, SetCvarValue): registration, success
// paths, messages and refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/ClassInfo.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"

using namespace kyv;
namespace fs = std::filesystem;

namespace {

// Refuses the value 9.
bool RefuseNine(Cvar* cvar, uintptr_t) {
    // The candidate value is read from the cvar itself, so it is already stored when this callback
    // runs, and answering false makes the set fail. With test_sysLocked at 3, setting 9 comes here
    // as 9 != 9, which is false, and the cvar is expected to read 3 again.
    return cvar->m_value.i != 9;
}

// These cvars live for the whole process, so a value set in one test is still there in the next. A
// test that reads one sets it first, or relies on a default that the other tests leave alone, as
// with test_sysLocked. The narrow range -10 to 10 makes clamping easy to see.
Cvar g_sysInt("test_sysInt", "5", "", 0, -10, 10);
Cvar g_sysFloat("test_sysFloat", "1.5", "", 0, -100.0f, 100.0f);
Cvar g_sysColor(CVAR_COLOR, "test_sysColor", "0");
Cvar g_sysString(CVAR_STRING, "test_sysString", "hello");
// The range spans all of int32, so clamping cannot change a value before RefuseNine judges it.
Cvar g_sysLocked("test_sysLocked", "3", "", 0, INT32_MIN, INT32_MAX, &RefuseNine);

using kyv::test::LogCapture;

// A started server over a data folder with a few scripts.
class ScriptSystemNativesTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The cvars above are namespace-scope objects,
    // so they are constructed by then.
    static void SetUpTestSuite() { CloseCvarRegistration(); }

    // Builds a fresh tree for each test: exe holds the source list, data is the one data folder,
    // and outside.lua lies next to data, where scripts must not reach it. The files are written
    // before the file server starts, and the file server starts before the script server.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_savedCwd = cwd;
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kyv_sysnatives_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Symbolic links are resolved because the tests compare messages with paths built from
        // m_root, character by character.
        m_root = fs::canonical(pattern).string();
        fs::create_directories(m_root + "/exe");
        fs::create_directories(m_root + "/data/scripts/sub");
        // Counts its own runs in the global `loaded`, so a test can tell one run ("1") from two
        // ("2").
        Put("data/scripts/ok.lua", "loaded = (loaded or 0) + 1\n");
        Put("data/scripts/fails.lua", "error('from file')\n");
        Put("data/scripts/sub/a.txt", "");
        Put("data/scripts/sub/b.txt", "");
        // A real file that would set `escaped` if it ever ran, so a refusal can be told apart from
        // a file that is merely missing.
        Put("outside.lua", "escaped = true\n");
        Put("exe/DataSources.txt", m_root + "/data\n");
        GetFileServer()->SetExecutableFolder((m_root + "/exe").c_str());
        ASSERT_TRUE(GetFileServer()->Init((m_root + "/exe/DataSources.txt").c_str()));
        ASSERT_TRUE(m_server.Init());
        L = m_server.GetState();
    }
    // Both servers are shared by the whole process and must be stopped for the next SetUp. The
    // working directory is restored before the tree is deleted, so the process is not left
    // standing in a removed folder. The script server may already be shut down here, since one
    // test does that itself.
    void TearDown() override {
        m_server.Shutdown();
        GetFileServer()->Shutdown();
        ASSERT_EQ(chdir(m_savedCwd.c_str()), 0);
        fs::remove_all(m_root);
    }
    // An ofstream creates no folders, so the parent folder must exist before the call. Binary mode
    // keeps the bytes as given.
    void Put(const std::string& relative, const std::string& content) {
        std::ofstream out(m_root + "/" + relative, std::ios::binary);
        out << content;
    }
    // Runs a text that must succeed and answers the global `result` as text.
    std::string Eval(const std::string& text) {
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns a string. `result` is a Lua global that keeps its value between
        // calls, so a text that does not assign it gets the earlier answer back.
        EXPECT_TRUE(m_server.ExecuteString(text.c_str(), "eval")) << m_server.GetLastMessage();
        lua_getglobal(L, "result");
        const char* value = lua_tostring(L, -1);
        // The text is copied before the pop, since Lua owns the characters and may free them once
        // the value is off the stack. lua_tostring converts numbers but gives null for nil,
        // booleans and tables, which is why scripts wrap such values in tostring().
        std::string out = value ? value : "<nil>";
        lua_pop(L, 1);
        return out;
    }
    // The error message of a call run under pcall.
    std::string ErrorOf(const std::string& call) {
        // pcall catches the error inside the script, so the outer text still succeeds and Eval can
        // hand the message back. Lua usually puts a position in front of it, so callers search for
        // a part and do not compare the whole.
        return Eval("local ok, e = pcall(function() " + call + " end) result = ok and 'no error' or e");
    }
    std::vector<std::string> Console() const { return m_log.Texts(LOG_CONSOLE); }

    ScriptServer& m_server = GetScriptServer();
    lua_State* L = nullptr;
    std::string m_savedCwd;
    std::string m_root;
    LogCapture m_log;
};

std::vector<std::string> g_commandArgs;
void RecordCommand(const CommandArgs& args) {
    // Each run replaces the record, so after several commands just the last one is visible. Index
    // 0 is the command name itself.
    g_commandArgs.clear();
    for (int32_t i = 0; i < int32_t(args.Count()); ++i) g_commandArgs.emplace_back(args.Arg(i));
}

TEST_F(ScriptSystemNativesTest, NativesAreRegisteredWithTheirTextsAndGlobalsAreNot) {
    struct Expected {
        const char* name;
        const char* prototype;
        const char* description;
    };
    const Expected expected[] = {
        {"ScriptPrint", "void ScriptPrint( args )", "log to console"},
        {"ExecScriptFile", "void ExecScriptFile( fileName )", "run script file"},
        {"RuleConsole", "void RuleConsole( command )", "execute console command"},
        {"GetFileList", "table GetFileList( path )", "return list of files (wildcards ok)"},
    };
    // The exact count also shows that the five plain functions checked below are not in the native
    // table.
    ASSERT_EQ(m_server.GetNativeCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        const ScriptNative* native = m_server.GetNative(i);
        ASSERT_NE(native, nullptr);
        EXPECT_STREQ(native->m_name, expected[i].name);
        EXPECT_STREQ(native->m_prototype, expected[i].prototype);
        EXPECT_STREQ(native->m_description, expected[i].description);
    }
    EXPECT_EQ(Eval("result = type(SystemExecFile) .. type(SystemLog) .. type(SystemGetGlobalObject) .."
                   " type(GetCvarValue) .. type(SetCvarValue)"),
              "functionfunctionfunctionfunctionfunction");
}

TEST_F(ScriptSystemNativesTest, ScriptPrintPrintsOnlyStrings) {
    // The number 2 is skipped although Lua would convert it to text, so the native has to test the
    // real type of each argument.
    Eval("ScriptPrint('one', 2, 'three', nil, true)");
    EXPECT_EQ(Console(), (std::vector<std::string>{"one", "three"}));
    Eval("ScriptPrint()");
    EXPECT_EQ(Console().size(), 2u);
}

TEST_F(ScriptSystemNativesTest, ExecScriptFileRunsAndReportsWithoutFailingTheScript) {
    EXPECT_EQ(Eval("ExecScriptFile('scripts/ok.lua') result = loaded"), "1");
    EXPECT_TRUE(Console().empty());

    // No argument, a number and two strings are all refused: the native wants exactly one string.
    // Each refusal logs a line and the script carries on to set `result`.
    EXPECT_EQ(Eval("ExecScriptFile() ExecScriptFile(1) ExecScriptFile('a', 'b') result = 'went on'"),
              "went on");
    EXPECT_EQ(Console(), std::vector<std::string>(3, "ExecScriptFile: bad argument"));

    m_log.Clear();
    Eval("ExecScriptFile('scripts/missing.lua')");
    // The order matters: the native's own line comes first, then the script server's reason.
    EXPECT_EQ(Console(),
              (std::vector<std::string>{"ExecScriptFile: failed to run file 'scripts/missing.lua'",
                                        "Script error: could not read file 'scripts/missing.lua'"}));

    m_log.Clear();
    Eval("ExecScriptFile('scripts/fails.lua')");
    const std::vector<std::string> lines = Console();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ExecScriptFile: failed to run file 'scripts/fails.lua'");
    // rfind with position 0 matches at the start or not at all, so this is a prefix test. The
    // stack trace after the prefix is left unchecked.
    EXPECT_EQ(
        lines[1].rfind("Script error: " + m_root + "/data/scripts/fails.lua:1: from file\nStack trace:", 0),
        0u)
        << lines[1];
}

TEST_F(ScriptSystemNativesTest, FileNamesOutsideTheDataFoldersAreRefused) {
    const std::string absolute = m_root + "/outside.lua";
    // The names climb out directly, climb out through a subfolder, start at a root, hide the root
    // behind a space, start with a backslash, or carry a drive letter. The backslash name is
    // refused even though scripts/ok.lua exists.
    const char* refusedNames[] = {"../outside.lua", "scripts/../../outside.lua", "/etc/passwd",
                                  " /etc/passwd",   "\\scripts\\ok.lua",         "c:/outside.lua"};
    for (const char* name : refusedNames) {
        m_log.Clear();
        // Long brackets keep the backslashes in the names literal; in a quoted Lua string they
        // would start escapes.
        Eval(std::string("ExecScriptFile([[") + name + "]])");
        const std::vector<std::string> lines = Console();
        ASSERT_EQ(lines.size(), 2u) << name;
        EXPECT_EQ(lines[0], std::string("ExecScriptFile: failed to run file '") + name + "'");
        EXPECT_NE(lines[1].find("not a data name"), std::string::npos) << lines[1];

        // SystemExecFile raises a Lua error for such a name, where ExecScriptFile logs and
        // returns, hence the pcall in ErrorOf.
        EXPECT_NE(ErrorOf(std::string("SystemExecFile([[") + name + "]])")
                      .find(std::string("SystemExecFile: file name '") + name +
                            "' is absolute or outside the data folders"),
                  std::string::npos)
            << name;
    }
    EXPECT_NE(
        ErrorOf("SystemExecFile('" + absolute + "')")
            .find("SystemExecFile: file name '" + absolute + "' is absolute or outside the data folders"),
        std::string::npos);
    // All the names ran in the same Lua state, so this one check covers every attempt above.
    EXPECT_EQ(Eval("result = tostring(escaped)"), "nil");
    // Folded names that stay inside are fine.
    EXPECT_EQ(
        Eval("ExecScriptFile('scripts/sub/../ok.lua') SystemExecFile('./scripts/ok.lua') result = loaded"),
        "2");
}

TEST_F(ScriptSystemNativesTest, SystemExecFileRunsLogsFailuresAndChecksItsArgument) {
    EXPECT_EQ(Eval("SystemExecFile('scripts/ok.lua') result = loaded"), "1");
    // A good name whose file is missing is logged and not raised, unlike a refused name or a wrong
    // argument type.
    EXPECT_EQ(Eval("SystemExecFile('scripts/none.lua') result = 'went on'"), "went on");
    const std::vector<std::string> errors = m_log.Texts(LOG_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Script error: could not read file 'scripts/none.lua'");
    EXPECT_NE(ErrorOf("SystemExecFile({})")
                  .find("bad argument #1 to 'SystemExecFile' (string expected, got table)"),
              std::string::npos);
    EXPECT_NE(ErrorOf("SystemExecFile()").find("(string expected, got no value)"), std::string::npos);
}

TEST_F(ScriptSystemNativesTest, SystemLogIsSilent) {
    const size_t before = m_log.Size();
    // select('#', ...) counts the returned values, so "0" means that nothing is returned, not even
    // nil.
    EXPECT_EQ(Eval("result = select('#', SystemLog('hello', 1))"), "0");
    EXPECT_EQ(m_log.Size(), before);
}

TEST_F(ScriptSystemNativesTest, RuleConsoleRunsTheCommandAtOnce) {
    // The command stays registered after the test, so it is added just once even when the tests
    // are repeated in one process.
    if (!FindCommand("testSysRecord")) RegisterCommand("testSysRecord", &RecordCommand);
    g_commandArgs.clear();
    Eval("RuleConsole('testSysRecord alpha \"b c\"')");
    EXPECT_EQ(g_commandArgs, (std::vector<std::string>{"testSysRecord", "alpha", "b c"}));
    // Both commands run, but the record keeps the last, so "two" is expected.
    Eval("RuleConsole('testSysRecord one; testSysRecord two')");
    EXPECT_EQ(g_commandArgs, (std::vector<std::string>{"testSysRecord", "two"}));

    // Not behind the program's buffer: its pending lines and its wait stay.
    CommandBuffer& program = GetCommandBuffer();
    program.Clear();
    ASSERT_TRUE(program.Append("testSysRecord later\n"));
    // A pending line and a wait of 3 are planted in the program's buffer. If RuleConsole went
    // through that buffer, "later" could run or the wait could change; instead "now" runs at once
    // and the count is still 3.
    program.SetWaitCount(3);
    Eval("RuleConsole('testSysRecord now')");
    EXPECT_EQ(g_commandArgs, (std::vector<std::string>{"testSysRecord", "now"}));
    EXPECT_EQ(program.GetWaitCount(), 3);
    // With the wait lifted, Execute runs the planted line, which proves it was still queued.
    program.SetWaitCount(0);
    program.Execute();
    EXPECT_EQ(g_commandArgs, (std::vector<std::string>{"testSysRecord", "later"}));

    g_commandArgs.clear();
    Eval("RuleConsole() RuleConsole(5) RuleConsole('a', 'b')");
    EXPECT_TRUE(g_commandArgs.empty());
    EXPECT_EQ(Console(), std::vector<std::string>(3, "RuleConsole: bad argument"));
}

TEST_F(ScriptSystemNativesTest, GetFileListAnswersMatchesInIndexOrder) {
    // The pattern uses forward slashes, while the answers use backslashes and are relative to the
    // data folder.
    EXPECT_EQ(Eval("local t = GetFileList('scripts/sub/*.txt') result = #t .. ':' .. table.concat(t, ',')"),
              "2:scripts\\sub\\a.txt,scripts\\sub\\b.txt");
    EXPECT_EQ(Eval("result = #GetFileList('nothing/*.xyz')"), "0");
    EXPECT_TRUE(Console().empty());
    // A bad argument gives an empty table, like a search without matches, so scripts can use the
    // result directly. The console line is what tells the two apart.
    EXPECT_EQ(Eval("result = type(GetFileList()) .. #GetFileList(3)"), "table0");
    EXPECT_EQ(Console(), std::vector<std::string>(2, "GetFileList: bad argument"));
}

TEST_F(ScriptSystemNativesTest, SystemGetGlobalObjectFindsRegisteredObjects) {
    kyvUnk object;
    NamedObjectRegistry::Clear();
    ASSERT_TRUE(NamedObjectRegistry::Register("UiManager", &object));
    // The key is text, so the script's number 42 has to be converted to "42" before it is found.
    ASSERT_TRUE(NamedObjectRegistry::Register("42", &object));
    // A name registered with a null object is accepted, and the script gets nil for it, as for an
    // unknown name.
    ASSERT_TRUE(NamedObjectRegistry::Register("Empty", nullptr));

    ASSERT_TRUE(m_server.ExecuteString("a = SystemGetGlobalObject('UiManager') b = SystemGetGlobalObject(42)"
                                       " c = SystemGetGlobalObject('Empty') d = SystemGetGlobalObject('None')"
                                       " e = SystemGetGlobalObject({})"));
    const char* names[] = {"a", "b"};
    for (const char* name : names) {
        lua_getglobal(L, name);
        EXPECT_EQ(ScriptServer::ToObject(L, -1), &object) << name;
        lua_pop(L, 1);
    }
    EXPECT_EQ(Eval("result = tostring(c) .. tostring(d) .. tostring(e)"), "nilnilnil");
    // `object` is a local and the script globals a and b still refer to it, so the Lua state is
    // closed before it goes out of scope. The registry holds its address too and is cleared for
    // the same reason.
    m_server.Shutdown();
    NamedObjectRegistry::Clear();
}

TEST_F(ScriptSystemNativesTest, GetCvarValueAnswersEachTypeAndNilOtherwise) {
    g_sysInt.SetInt(7);
    g_sysFloat.SetFloat(2.5f);
    g_sysColor.SetColor(0xFFFFFFFFu);
    g_sysString.SetFromString("text");
    EXPECT_EQ(Eval("result = GetCvarValue('test_sysInt')"), "7");
    // The name is found although its case differs from the registered one.
    EXPECT_EQ(Eval("result = GetCvarValue('TEST_SYSFLOAT')"), "2.5");
    // A colour comes back as an unsigned number; read as a signed int, the same bits would give
    // -1.
    EXPECT_EQ(Eval("result = GetCvarValue('test_sysColor')"), "4294967295");
    EXPECT_EQ(Eval("result = type(GetCvarValue('test_sysString')) .. GetCvarValue('test_sysString')"),
              "stringtext");
    // Eval turns numbers into text, so the Lua type has to be checked separately.
    EXPECT_EQ(Eval("result = type(GetCvarValue('test_sysInt'))"), "number");
    EXPECT_EQ(Eval("result = tostring(GetCvarValue('no_such_cvar')) .. tostring(GetCvarValue(5))"
                   " .. tostring(GetCvarValue())"),
              "nilnilnil");
}

TEST_F(ScriptSystemNativesTest, SetCvarValueUsesTheTypedSetters) {
    struct Case {
        const char* script;
        const char* cvar;
        const char* expected; // GetCvarValue afterwards, as text
    };
    // The cases run in order on shared cvars, each starting from the value the one before left.
    // 'abc' finds -10 there, so reading 0 shows a real change. For the colour, -1 wraps to all 32
    // bits set, 4294967295, and 0x80FF0000 is 2147483648 + 16711680 = 2164195328.
    const Case cases[] = {
        {"SetCvarValue('test_sysInt', true)", "test_sysInt", "1"},
        {"SetCvarValue('test_sysInt', false)", "test_sysInt", "0"},
        {"SetCvarValue('test_sysInt', 3.7)", "test_sysInt", "4"},   // rounded to nearest
        {"SetCvarValue('test_sysInt', '2.5')", "test_sysInt", "2"}, // halves to even
        {"SetCvarValue('test_sysInt', 99)", "test_sysInt", "10"},   // clamped
        {"SetCvarValue('test_sysInt', 1e12)", "test_sysInt", "10"}, // saturates, then clamped
        {"SetCvarValue('test_sysInt', -1e12)", "test_sysInt", "-10"},
        {"SetCvarValue('test_sysInt', 'abc')", "test_sysInt", "0"}, // not a number reads as 0
        {"SetCvarValue('test_sysFloat', 12.25)", "test_sysFloat", "12.25"},
        {"SetCvarValue('test_sysFloat', 1000)", "test_sysFloat", "100"},
        {"SetCvarValue('test_sysColor', 4294967295)", "test_sysColor", "4294967295"},
        {"SetCvarValue('test_sysColor', -1)", "test_sysColor", "4294967295"},
        {"SetCvarValue('test_sysColor', 0x80FF0000)", "test_sysColor", "2164195328"},
        {"SetCvarValue('test_sysString', 'new')", "test_sysString", "new"},
        {"SetCvarValue('test_sysString', 12)", "test_sysString", "12"},
        {"SetCvarValue('test_sysString', nil)", "test_sysString", ""},
        {"SetCvarValue('test_sysLocked', 9)", "test_sysLocked", "3"}, // refused by its callback
    };
    for (const Case& c : cases) {
        Eval(c.script);
        // The value is read back through GetCvarValue in a second script, which assigns `result`
        // anew, so no earlier answer can pass for this one.
        EXPECT_EQ(Eval(std::string("result = GetCvarValue('") + c.cvar + "')"), c.expected) << c.script;
    }
    // Unknown names and non-text names do nothing.
    EXPECT_EQ(Eval("SetCvarValue('no_such_cvar', 1) SetCvarValue(nil, 1) SetCvarValue() result = 'ok'"),
              "ok");
}

} // namespace
