// The script server: start and shutdown, libraries, runs and their messages,
// the error handler's stack trace, natives and their dispatch, the memory
// budget, panic, console commands and the export dump.
#include "script/ScriptServer.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/ClassInfo.h"
#include "core/ConsoleCommand.h"
#include "core/EngineConsoleCommands.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "core/Stream.h"
#include "script/ScriptCall.h"
#include "support/LogCapture.h"

using namespace kyv;
namespace fs = std::filesystem;

namespace {

using kyv::test::LogCapture;

// The system natives every started server has, as the enumeration and the
// export dump list them.
const char* const kSystemNativesSeen =
    "ScriptPrint|void ScriptPrint( args )|log to console;"
    "ExecScriptFile|void ExecScriptFile( fileName )|run script file;"
    "RuleConsole|void RuleConsole( command )|execute console command;"
    "GetFileList|table GetFileList( path )|return list of files (wildcards ok);";
// Each native is printed as its prototype, three spaces, the description as a C comment, then a
// blank line, all with CRLF ends. The entries and their order match kSystemNativesSeen, so a
// change to the natives registered at start has to be made in both strings.
const char* const kSystemNativesDump =
    "void ScriptPrint( args )   /* log to console */\r\n\r\n"
    "void ExecScriptFile( fileName )   /* run script file */\r\n\r\n"
    "void RuleConsole( command )   /* execute console command */\r\n\r\n"
    "table GetFileList( path )   /* return list of files (wildcards ok) */\r\n\r\n";

// Every test gets its own start and shutdown of one shared server object. A test that restarts the
// server must store the new state in L before it ends, because TearDown still reads the stack
// through L.
class ScriptServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Init());
        // Taken before the test body registers anything, so tests can compare native counts
        // relative to it and need no fixed number.
        m_nativesAfterInit = m_server.GetNativeCount();
        L = m_server.GetState();
        m_top = lua_gettop(L);
    }
    void TearDown() override {
        // Runs before Shutdown because L is only valid while the state exists. It catches values
        // left behind on the stack by either the server or the test itself.
        EXPECT_EQ(lua_gettop(L), m_top) << "a run left values on the stack";
        m_server.Shutdown();
    }
    // Runs a text and answers the value of the global `result` as text.
    // Natives the server registers itself when it starts.
    uint32_t m_nativesAfterInit = 0;

    std::string Eval(const std::string& text) { return Eval(text.c_str()); }
    // The answer travels through the global `result`, which stays set between calls: after a
    // failed run the function reports the failure and then reads whatever an earlier run stored.
    // lua_tostring gives null for nil, booleans and tables, which reads as "<nil>" here, hence the
    // many tostring calls in the scripts. The text is copied before the pop, since Lua may free a
    // string once nothing refers to it.
    std::string Eval(const char* text) {
        EXPECT_TRUE(m_server.ExecuteString(text, "eval")) << m_server.GetLastMessage();
        lua_getglobal(L, "result");
        const char* value = lua_tostring(L, -1);
        std::string out = value ? value : "<nil>";
        lua_pop(L, 1);
        return out;
    }

    ScriptServer& m_server = GetScriptServer();
    lua_State* L = nullptr;
    int m_top = 0;
    LogCapture m_log;
};

bool HeapListed(const char* name) {
    HeapStatistics records[kMaxHeapStatistics];
    const int count = CollectHeapStatistics(records, kMaxHeapStatistics);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(records[i].name, name) == 0) return true;
    }
    return false;
}

// --- Start and shutdown -----------------------------------------------------

TEST_F(ScriptServerTest, StartsWithLibrariesHeapAndCollectorPause) {
    EXPECT_STREQ(m_server.GetLastMessage(), "Operation success");
    EXPECT_TRUE(HeapListed("LuaScript"));
    EXPECT_NE(m_server.GetGeneration(), 0u);
    EXPECT_NE(m_server.GetErrorHandlerRef(), ScriptServer::kNoRef);
    EXPECT_EQ(ScriptServer::FromState(L), &m_server);

    EXPECT_EQ(Eval("result = type(coroutine) .. type(table) .. type(string) .. type(math) .. type(debug)"),
              "tabletabletabletabletable");
    // An absent library is a nil global, and tostring turns each into the word nil, so four
    // missing names give "nilnilnilnil". Scripts therefore get no standard io, os or module
    // loading.
    EXPECT_EQ(Eval("result = tostring(io) .. tostring(os) .. tostring(package) .. tostring(require)"),
              "nilnilnilnil");
    // setpause answers the previous pause.
    EXPECT_EQ(Eval("result = collectgarbage('setpause', 150)"), "150");
    // In Lua the field _G of the globals table holds that same table, so the handle fetched
    // through it has to compare equal to the one the server hands out.
    ScriptDict globals = m_server.GetGlobals();
    ScriptDict g;
    EXPECT_TRUE(globals.GetTable("_G", g));
    EXPECT_TRUE(g == globals);
}

TEST_F(ScriptServerTest, ShutdownEmptiesTheServerAndUnlistsTheHeap) {
    m_server.Shutdown();
    EXPECT_EQ(m_server.GetState(), nullptr);
    EXPECT_STREQ(m_server.GetLastMessage(), "");
    EXPECT_EQ(m_server.GetErrorHandlerRef(), ScriptServer::kNoRef);
    EXPECT_EQ(m_server.GetVec3MetatableRef(), ScriptServer::kNoRef);
    EXPECT_EQ(m_server.GetNativeCount(), 0u);
    EXPECT_FALSE(HeapListed("LuaScript"));
    // Zero bytes means that everything the closed state had taken from the heap was given back; a
    // single leaked block would show here.
    EXPECT_EQ(ScriptServer::GetHeap().GetCounters().bytesInUse, 0u);
    EXPECT_FALSE(m_server.ExecuteString("x = 1"));
    EXPECT_FALSE(m_server.GetGlobals().IsValid());
    // A second shutdown only empties the message; a new start takes a new generation.
    const uint32_t generation = m_server.GetGeneration();
    m_server.Shutdown();
    ASSERT_TRUE(m_server.Init());
    EXPECT_NE(m_server.GetGeneration(), generation);
    // The old L pointed into the state that Shutdown ended. TearDown calls lua_gettop(L), so the
    // test must finish with a running server and its current state.
    L = m_server.GetState();
}

// --- Runs and their messages ------------------------------------------------

TEST_F(ScriptServerTest, SyntaxErrorKeepsTheLoaderTextAndLogsNothing) {
    EXPECT_FALSE(m_server.ExecuteString("x =", "broken"));
    EXPECT_STREQ(m_server.GetLastMessage(), "[string \"broken\"]:1: unexpected symbol near '<eof>'");
    // A text that does not compile is never run, so no error handler adds a stack trace and
    // nothing is logged. The caller learns of it only from the false result and the message.
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0);
    EXPECT_EQ(lua_gettop(L), m_top);
    EXPECT_TRUE(m_server.ExecuteString("x = 1"));
    EXPECT_STREQ(m_server.GetLastMessage(), "Operation success");
}

TEST_F(ScriptServerTest, RuntimeErrorCarriesOneTraceLinePerLevelAndIsLogged) {
    // C functions have no current line, so the handler and error both show as [C](-1). The 2 and 4
    // in the expected text are the script's lines holding the error call and the call of inner.
    const char* script = "local function inner()\n"
                         "  error('boom')\n"
                         "end\n"
                         "inner()\n";
    EXPECT_FALSE(m_server.ExecuteString(script, "trace"));
    // Innermost first: the handler itself, error, inner, the chunk.
    const std::string expected = "[string \"trace\"]:2: boom\nStack trace:\n"
                                 "\t[C](-1)\n"
                                 "\t[C](-1)\n"
                                 "\t[string \"trace\"](2)\n"
                                 "\t[string \"trace\"](4)\n";
    EXPECT_EQ(m_server.GetLastMessage(), expected);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, expected));
    EXPECT_EQ(lua_gettop(L), m_top);
}

// The cases cover how the message is built. A table has no text, so its type is named. Lua's error
// puts the position before a number as it does before a string, giving "...:1: 12", while level 0
// leaves the position out. A null chunk name reads as "?".
TEST_F(ScriptServerTest, ErrorMessagesOfOtherKinds) {
    struct Case {
        const char* script;
        const char* chunk;
        const char* messageStart;
    };
    const Case cases[] = {
        {"error({})", "t", "(error object is a table value)\nStack trace:\n"},
        {"error(12)", "t", "[string \"t\"]:1: 12\nStack trace:\n"},
        {"error('x', 0)", nullptr, "x\nStack trace:\n"},
        {"local x = nil; x()", nullptr,
         "[string \"?\"]:1: attempt to call local 'x' (a nil value)\nStack trace:\n"},
        {"coroutine.yield()", "y", "attempt to yield across metamethod/C-call boundary\nStack trace:\n"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(m_server.ExecuteString(c.script, c.chunk)) << c.script;
        // rfind with start 0 can only match at the very beginning, so this is a starts-with test.
        // The trace lines after the heading differ from case to case and are not compared.
        EXPECT_EQ(std::string(m_server.GetLastMessage()).rfind(c.messageStart, 0), 0u)
            << c.script << " gave " << m_server.GetLastMessage();
        EXPECT_EQ(lua_gettop(L), m_top);
    }
}

// The language does not verify precompiled chunks; a crafted one reads and
// writes memory at will. No loader of the engine takes one.
TEST_F(ScriptServerTest, PrecompiledChunksAreNeverLoaded) {
    // Without a second argument loadstring names the chunk after its own text. A dumped chunk
    // begins with the escape byte, "Lua" and the version byte Q, and the zero byte that follows
    // ends the name, which is why the message starts with "\x1bLuaQ".
    EXPECT_EQ(
        Eval(
            "local f, e = loadstring(string.dump(function() return 1 end)) result = tostring(f) .. ' ' .. e"),
        std::string("nil ") + "\x1bLuaQ: precompiled chunks are not loaded");
    EXPECT_EQ(Eval("local f, e = loadstring(string.dump(function() return 1 end), 'named') result = e"),
              "named: precompiled chunks are not loaded");
    // string.dump returns one value, so `done` starts as nil. The reader hands out the whole dump
    // on its first call and nil on the second, which shows that chunks arriving through a reader
    // function are refused as well.
    EXPECT_EQ(
        Eval("local d, done = string.dump(function() return 1 end) "
             "local f, e = load(function() if done then return nil end done = true return d end, 'pieces') "
             "result = tostring(f) .. ' ' .. e"),
        "nil pieces: precompiled chunks are not loaded");
    // Texts load as before, in one piece or several.
    EXPECT_EQ(Eval("result = loadstring('return 1 + 1')()"), "2");
    // The pieces join to "return 40 + 2". The number 40 is split between two of them, so the
    // loader has to treat the pieces as one continuous text. The fourth call returns nil and ends
    // it.
    EXPECT_EQ(Eval("local parts, i = { 'return ', '4', '0 + 2' }, 0 "
                   "result = load(function() i = i + 1 return parts[i] end)()"),
              "42");
    EXPECT_EQ(Eval("local f, e = load(function() return {} end) result = e")
                  .rfind("[string \"eval\"]:1: reader function must return a string", 0),
              0u);
    ASSERT_TRUE(m_server.ExecuteString("dumped = string.dump(function() return 1 end)"));
    lua_getglobal(L, "dumped");
    // Building the string from a C string stops at the first zero byte, so only the short head of
    // the dump is passed on. That head alone must already draw the refusal rather than a syntax
    // error.
    const std::string dumped = lua_tostring(L, -1);
    lua_pop(L, 1);
    EXPECT_FALSE(m_server.ExecuteString(dumped.c_str(), "console"));
    EXPECT_STREQ(m_server.GetLastMessage(), "console: precompiled chunks are not loaded");
}

TEST_F(ScriptServerTest, DeepRecursionFailsWithoutHarm) {
    // The addition keeps f() from being a tail call. Written as `return f()`, each call would
    // reuse its frame and the script would loop forever instead of overflowing the stack.
    EXPECT_FALSE(m_server.ExecuteString("local function f() return 1 + f() end f()", "deep"));
    EXPECT_NE(std::string(m_server.GetLastMessage()).find("stack overflow"), std::string::npos);
    // The trace of so deep a recursion has to be cut to fit the message buffer. A length strictly
    // below kMessageSize leaves room for the terminator.
    EXPECT_LT(std::strlen(m_server.GetLastMessage()), ScriptServer::kMessageSize);
    EXPECT_TRUE(m_server.ExecuteString("x = 1"));
}

TEST_F(ScriptServerTest, RunsNestAndLeaveTheStackAlone) {
    ASSERT_TRUE(m_server.ExecuteString("count = 0"));
    // Each round makes one good run, one that fails to compile and one that fails while running.
    // Only the first raises count, hence 50, and a single value leaked per round would show as up
    // to 150 on the stack.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(m_server.ExecuteString("count = count + 1", "loop"));
        ASSERT_FALSE(m_server.ExecuteString("count(", "loop"));
        ASSERT_FALSE(m_server.ExecuteString("error('e')", "loop"));
    }
    EXPECT_EQ(Eval("result = count"), "50");
    EXPECT_EQ(lua_gettop(L), m_top);
}

TEST_F(ScriptServerTest, OutOfBudgetIsAScriptMemoryErrorNotACrash) {
    EXPECT_FALSE(m_server.ExecuteString("local s = string.rep('x', 20 * 1024 * 1024)", "big"));
    // The whole message is compared: Lua does not call the error handler for a memory error, so
    // there is neither a position nor a stack trace.
    EXPECT_STREQ(m_server.GetLastMessage(), "not enough memory");
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "not enough memory"));
    EXPECT_FALSE(m_server.ExecuteString("local t = {} for i = 1, 1e8 do t[i] = i end", "grow"));
    EXPECT_STREQ(m_server.GetLastMessage(), "not enough memory");
    EXPECT_LE(ScriptServer::GetHeap().GetCounters().bytesInUse, ScriptServer::kHeapBudget);
    // The state recovers once the garbage is collected.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(m_server.ExecuteString("t = {} for i = 1, 1000 do t[i] = i end"));
}

// A lowered budget ends a filling run there, and is held within the heap's
// own size and above the engine's reserve.
TEST_F(ScriptServerTest, ALoweredBudgetEndsAFillingRunSooner) {
    // The return value is the budget now in force. Twice the heap budget is brought down to
    // kHeapBudget, and 1 is raised to twice kEngineReserve. The 2 MiB set next lies between these
    // limits and comes back unchanged.
    EXPECT_EQ(m_server.SetScriptMemoryBudget(ScriptServer::kHeapBudget * 2), ScriptServer::kHeapBudget);
    EXPECT_EQ(m_server.SetScriptMemoryBudget(1), 2 * ScriptServer::kEngineReserve);
    const uint32_t budget = 2u << 20;
    ASSERT_EQ(m_server.SetScriptMemoryBudget(budget), budget);
    EXPECT_FALSE(m_server.ExecuteString("local t = {} for i = 1, 1e8 do t[i] = i end", "grow"));
    EXPECT_STREQ(m_server.GetLastMessage(), "not enough memory");
    EXPECT_LE(ScriptServer::GetHeap().GetCounters().bytesInUse, budget);
    EXPECT_TRUE(m_server.ExecuteString("t = {} for i = 1, 1000 do t[i] = i end")) << m_server.GetLastMessage();
    // The 4 MiB string would not fit into the 2 MiB budget set above, so its success shows that
    // raising the budget again takes effect at once.
    m_server.SetScriptMemoryBudget(ScriptServer::kHeapBudget);
    EXPECT_TRUE(m_server.ExecuteString("local s = string.rep('x', 4 * 1024 * 1024)")) << m_server.GetLastMessage();
}

// A run that ran the heap out leaves its garbage behind, and with the heap
// nearly full the collector's next cycle would start only past the budget:
// every later run would fail too. The server collects after such a run.
TEST_F(ScriptServerTest, AfterTheHeapRanOutTheNextRunHasItsMemoryBack) {
    const char* const exhausting[] = {
        "local t = {} for i = 1, 1e8 do t[i] = {} end",
        // The script itself catches the memory error and goes on.
        "local ok = pcall(function() local t = {} for i = 1, 1e8 do t[i] = {} end end) assert(not ok)",
        "local s = string.rep('x', 20 * 1024 * 1024)",
    };
    for (const char* script : exhausting) {
        SCOPED_TRACE(script);
        // The result is ignored on purpose: the second script catches its own memory error and
        // succeeds, while the other two fail. In each case the run that follows must find enough
        // memory, though this one left its tables behind as garbage.
        m_server.ExecuteString(script, "exhaust");
        EXPECT_TRUE(m_server.ExecuteString("local t = {} for i = 1, 20000 do t[i] = { i } end", "after"))
            << m_server.GetLastMessage();
    }
    // A call through a table handle that runs the heap out.
    ASSERT_TRUE(
        m_server.ExecuteString("function Exhaust() local t = {} for i = 1, 1e8 do t[i] = {} end end"));
    ScriptDict globals = m_server.GetGlobals();
    ASSERT_TRUE(globals.BeginFieldCall("Exhaust"));
    // The call made through the handle is a second way into script code, apart from ExecuteString.
    // It must report the failure as false and also leave the heap usable for the next run.
    EXPECT_FALSE(globals.EndCall());
    EXPECT_TRUE(m_server.ExecuteString("local t = {} for i = 1, 20000 do t[i] = { i } end", "after"))
        << m_server.GetLastMessage();
    globals.Release();
    // A script that keeps the heap full leaves room for the engine's own
    // calls between runs, which raise no error.
    EXPECT_FALSE(
        m_server.ExecuteString("local head while true do head = { next = head } hog = head end", "hog"));
    // The global `hog` keeps the list reachable, so unlike the garbage above no collection can
    // free it. The thousand writes below therefore have to succeed while the script's data still
    // fills its share of the heap.
    EXPECT_STREQ(m_server.GetLastMessage(), "not enough memory");
    ScriptDict table(L);
    for (int32_t i = 0; i < 1000; ++i) table.SetIntAt(i, i);
    EXPECT_EQ(table.GetSize(), 1000);
    // The handle is let go while its state still exists, since Shutdown ends that state.
    table.Release();
    // Shutting down after it is orderly.
    m_server.Shutdown();
    EXPECT_EQ(ScriptServer::GetHeap().GetCounters().bytesInUse, 0u);
    ASSERT_TRUE(m_server.Init());
    L = m_server.GetState();
}

// A finaliser is script code: its error must not reach the panic handler,
// whatever starts the collection.
TEST_F(ScriptServerTest, FinaliserErrorsAreLoggedAndScriptingGoesOn) {
    // Commands stay registered after a test has finished, and tests can run alone or in any order.
    // Looking one up first avoids registering the whole set twice in one process.
    if (!FindCommand("scriptForceGC")) ScriptServer::RegisterCommands();
    // In Lua 5.1 only userdata have finalisers, and newproxy(true) is how a script makes one with
    // a metatable of its own. The table `keep` holds all 200 until the next run drops it, so none
    // is finalised early.
    const char* hostile = "keep = {} for i = 1, 200 do local u = newproxy(true) "
                          "getmetatable(u).__gc = function() error('finaliser failed') end keep[i] = u end";
    ASSERT_TRUE(m_server.ExecuteString(hostile, "hostile")) << m_server.GetLastMessage();
    ASSERT_TRUE(m_server.ExecuteString("keep = nil")) << m_server.GetLastMessage();
    // The engine's own allocations outside any run start no collection.
    ScriptDict table(L);
    // These writes run outside any protected call. If one of them started a collection, a failing
    // finaliser would have no handler but the panic function. The command below still counts all
    // 200 errors, so none was used up here.
    for (int32_t i = 0; i < 200000; ++i) table.SetIntAt(i, i);
    EXPECT_EQ(table.GetSize(), 200000);
    table.Release();

    ArgTokens args("scriptForceGC");
    FindCommand("scriptForceGC")->m_handler(args);
    // Only the first failure is logged in full, followed by one summary line with the total. 200
    // failing finalisers therefore give two lines of log, not 200.
    EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "ScriptServer: garbage collection stopped by an error: "
                                               "[string \"hostile\"]:1: finaliser failed"),
              1);
    // The cycle was taken up again after each error: every finaliser ran.
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "ScriptServer: 200 errors in one garbage collection"));
    // The log is emptied so that the next collection can be judged alone. Lua calls a finaliser
    // once per userdata, so a second full collection finds nothing left to fail.
    m_log.Clear();
    EXPECT_TRUE(m_server.CollectGarbage());
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0);
    EXPECT_TRUE(m_server.ExecuteString("local t = {} for i = 1, 20000 do t[i] = { i } end", "after"))
        << m_server.GetLastMessage();
}

TEST_F(ScriptServerTest, AllocatorFreesGrowsAndRefusesLikeReallocation) {
    // The arguments follow Lua's allocator contract: user data, block, old size, new size. A null
    // block asks for new memory, and a new size of zero frees the block and answers null, as the
    // last call of this test does.
    void* block = ScriptServer::Alloc(nullptr, nullptr, 0, 40);
    ASSERT_NE(block, nullptr);
    // A known pattern shows whether growing keeps the contents. Byte 39 is the last of the old 40,
    // so a copy that is one byte short would be noticed.
    std::memset(block, 0x5A, 40);
    void* grown = ScriptServer::Alloc(nullptr, block, 40, 4000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(grown)[39], 0x5A);
    // Over the budget: null, and the old block stays usable.
    EXPECT_EQ(ScriptServer::Alloc(nullptr, grown, 4000, ScriptServer::kHeapBudget + 1), nullptr);
    // Lua goes on using the old block when growing it fails, so a refusal must neither free nor
    // change it.
    EXPECT_EQ(static_cast<unsigned char*>(grown)[0], 0x5A);
    EXPECT_EQ(ScriptServer::Alloc(nullptr, grown, 4000, 0), nullptr);
}

// --- Natives ----------------------------------------------------------------

int32_t NativeFirst(ScriptCall* call) {
    call->PushString("first");
    return 0;
}
int32_t NativeSecond(ScriptCall* call) {
    call->PushString("second");
    return 0;
}
// The zero returned means success, not a number of results; what was pushed is what the script
// receives. The argument count is read before anything is pushed, so Two('x', 'y', 'z') answers 3
// and "two", which the test joins to "3two".
int32_t NativeTwoResults(ScriptCall* call) {
    call->PushInt(int32_t(call->GetCount()));
    call->PushString("two");
    return 0;
}
// A negative return raises the value on top of the stack as the error. A table has no text, so the
// script sees "#undefined error#" in its place, while the number in the next native becomes "5".
int32_t NativeFailTable(ScriptCall* call) {
    lua_newtable(call->GetState());
    return -1;
}
int32_t NativeFailNumber(ScriptCall* call) {
    lua_pushnumber(call->GetState(), 5);
    return -1;
}
int32_t NativeFailText(ScriptCall* call) {
    return call->Error("failed with %d", 7);
}
// Emptying the stack leaves it lower than it was on entry. The number of results must then come
// out as 0 and not as a negative count, which select('#', ...) checks.
int32_t NativePopsItsArguments(ScriptCall* call) {
    lua_settop(call->GetState(), 0);
    return 0;
}
int32_t NativeNothing(ScriptCall*) {
    return 0;
}

// One name more than the table can hold, for the registration that is refused. Sixteen bytes fit
// "Native", up to nine digits and the terminator. Static storage keeps the names valid until after
// TearDown has shut the server down.
char g_manyNames[ScriptServer::kMaxNatives + 1][16];

TEST_F(ScriptServerTest, SecondRegistrationOfANameKeepsTheFirst) {
    EXPECT_TRUE(m_server.RegisterFunction("Pick", "string Pick()", "first one", &NativeFirst));
    EXPECT_FALSE(m_server.RegisterFunction("Pick", "string Pick()", "second one", &NativeSecond));
    // The refused registration must not take up an entry: two calls with the same name add one.
    EXPECT_EQ(m_server.GetNativeCount(), m_nativesAfterInit + 1);
    EXPECT_EQ(Eval("result = Pick()"), "first");
    // Case matters.
    EXPECT_TRUE(m_server.RegisterFunction("pick", "", "", &NativeSecond));
    EXPECT_EQ(Eval("result = pick()"), "second");
}

TEST_F(ScriptServerTest, DispatchReturnsPushedValuesOrRaisesTheErrorValue) {
    m_server.RegisterFunction("Two", "", "", &NativeTwoResults);
    m_server.RegisterFunction("FailTable", "", "", &NativeFailTable);
    m_server.RegisterFunction("FailNumber", "", "", &NativeFailNumber);
    m_server.RegisterFunction("FailText", "", "", &NativeFailText);
    m_server.RegisterFunction("Pops", "", "", &NativePopsItsArguments);

    EXPECT_EQ(Eval("local a, b = Two('x', 'y', 'z'); result = a .. b"), "3two");
    EXPECT_EQ(Eval("result = select('#', Pops(1, 2, 3))"), "0");

    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"FailTable()", "#undefined error#"},
        {"FailNumber()", "5"},
        {"FailText()", "failed with 7"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(m_server.ExecuteString(c.script, "n"));
        // Here the two C levels are the handler and the native itself, as the native raises its
        // error without going through the script function error. The message also carries no
        // position of its own.
        const std::string expected =
            std::string(c.message) + "\nStack trace:\n\t[C](-1)\n\t[C](-1)\n\t[string \"n\"](1)\n";
        EXPECT_EQ(m_server.GetLastMessage(), expected) << c.script;
    }
    // A script can catch a native's error like any other.
    EXPECT_EQ(Eval("local ok, e = pcall(FailText); result = tostring(ok) .. ':' .. e"),
              "false:failed with 7");
}

TEST_F(ScriptServerTest, NativesTableIsNeverOverrun) {
    // The bound is inclusive because g_manyNames has kMaxNatives + 1 entries.
    for (uint32_t i = 0; i <= ScriptServer::kMaxNatives; ++i) {
        std::snprintf(g_manyNames[i], sizeof(g_manyNames[i]), "Native%u", i);
    }
    // The server registers its own natives at start; the rest of the table is ours.
    const uint32_t room = ScriptServer::kMaxNatives - m_nativesAfterInit;
    for (uint32_t i = 0; i < room; ++i) {
        ASSERT_TRUE(m_server.RegisterFunction(g_manyNames[i], "", "", &NativeNothing)) << i;
    }
    const int errorsBefore = m_log.Count(LOG_ERROR);
    EXPECT_FALSE(m_server.RegisterFunction(g_manyNames[room], "", "", &NativeNothing));
    EXPECT_EQ(m_log.Count(LOG_ERROR), errorsBefore + 1);
    EXPECT_EQ(m_server.GetNativeCount(), ScriptServer::kMaxNatives);
    // A refused registration must not leave a global behind either. Names count from 0, so the
    // last accepted one is room - 1 and the refused one is room.
    EXPECT_EQ(Eval("result = tostring(Native" + std::to_string(room) + ")"), "nil");
    EXPECT_EQ(Eval("result = type(Native" + std::to_string(room - 1) + ")"), "function");
}

TEST_F(ScriptServerTest, RegistrationRefusesMissingNameOrFunction) {
    EXPECT_FALSE(m_server.RegisterFunction(nullptr, "", "", &NativeNothing));
    EXPECT_FALSE(m_server.RegisterFunction("", "", "", &NativeNothing));
    EXPECT_FALSE(m_server.RegisterFunction("NoFunction", "", "", nullptr));
    EXPECT_EQ(m_server.GetNativeCount(), m_nativesAfterInit);
}

TEST_F(ScriptServerTest, EnumFunctionsVisitsInOrderUntilToldToStop) {
    m_server.RegisterFunction("A", "void A()", "a", &NativeNothing);
    m_server.RegisterFunction("B", nullptr, nullptr, &NativeNothing);
    m_server.RegisterFunction("C", "", "", &NativeNothing);
    // The return value tells the enumeration whether to go on. With stopAfter at 2 the first visit
    // compares 1 < 2 and continues, the second compares 2 < 2 and stops, so count ends at 2. The
    // default of 100 lies above the seven natives present here.
    struct Visitor : ScriptNativeVisitor {
        bool Visit(const char* name, const char* prototype, const char* description) override {
            // The texts are joined without a null check, so the server has to pass empty strings
            // for the null prototype and description that B was registered with. The test expects
            // "B||;".
            seen += std::string(name) + "|" + prototype + "|" + description + ";";
            return ++count < stopAfter;
        }
        std::string seen;
        int count = 0;
        int stopAfter = 100;
    } all, two;
    m_server.EnumFunctions(all);
    EXPECT_EQ(all.seen, kSystemNativesSeen + std::string("A|void A()|a;B||;C||;"));
    two.stopAfter = 2;
    m_server.EnumFunctions(two);
    EXPECT_EQ(two.count, 2);
}

// --- Statistics and the release hook ----------------------------------------

TEST_F(ScriptServerTest, MemoryStatsFollowTheCollectorAndTheStack) {
    ScriptMemoryStats stats;
    m_server.GetMemoryStats(stats);
    EXPECT_EQ(stats.m_slotSize, 16u);
    // Lua reports its memory in two parts, whole KiB and the remaining bytes: 30 and 512 would
    // mean 30 * 1024 + 512 = 31232. Nothing between these calls may allocate, or the sum would no
    // longer match the statistics.
    EXPECT_EQ(stats.m_bytesInUse,
              uint32_t(lua_gc(L, LUA_GCCOUNT, 0)) * 1024u + uint32_t(lua_gc(L, LUA_GCCOUNTB, 0)));
    EXPECT_GT(stats.m_bytesInUse, 0u);
    EXPECT_GE(stats.m_stackSize, 45u);
    ASSERT_GT(stats.m_stackFree, 1u);
    // Pushing nil takes one stack slot and allocates nothing, so exactly one free slot fewer is
    // expected.
    lua_pushnil(L);
    ScriptMemoryStats after;
    m_server.GetMemoryStats(after);
    EXPECT_EQ(after.m_stackFree, stats.m_stackFree - 1);
    lua_pop(L, 1);
}

TEST_F(ScriptServerTest, DestroyedObjectDropsItsScriptReference) {
    EXPECT_EQ(GetScriptReleaseHook(), &ScriptServer::UnrefCallback);
    lua_newtable(L);
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    kyvUnk* object = kyvUnk::Create();
    ASSERT_NE(object, nullptr);
    object->SetScriptRef(reference);
    kyvUnk::Destroy(object);
    // The freed slot is handed out again to the next reference.
    lua_newtable(L);
    // luaL_ref hands out the most recently freed slot first. Getting the same number back shows
    // that destroying the object released its reference; otherwise the new table would have
    // received another slot.
    EXPECT_EQ(luaL_ref(L, LUA_REGISTRYINDEX), reference);
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
}

// --- Panic --------------------------------------------------------------------

class StderrLog : public LogTarget {
public:
    // A death test compares its pattern with what the child process writes to stderr, so the fatal
    // log text has to be copied there.
    void Write(uint32_t, const char*, int, const char* text) override { std::fprintf(stderr, "%s\n", text); }
};

TEST(ScriptServerDeathTest, ErrorOutsideAProtectedCallPanics) {
    // In this style the child starts the test program anew and runs just this test, instead of
    // continuing from a fork of the parent. The server is therefore started inside the statement,
    // and the test does without the fixture.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The panic ends the child through exit() with the death test's own
            // state still allocated; end it before the leak checker's exit
            // handler reports that state, keeping the panic's exit code.
            std::atexit([] { std::_Exit(EXIT_FAILURE); });
            static StderrLog log;
            if (GetLogDispatcher()) GetLogDispatcher()->AddTarget(&log, LOG_FATAL);
            ScriptServer& server = GetScriptServer();
            server.Init();
            lua_State* state = server.GetState();
            lua_pushnil(state);
            lua_call(state, 0, 0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "Script server is panic! attempt to call a nil value!");
}

// --- Console commands -----------------------------------------------------------

void RunCommand(const char* line) {
    ArgTokens args(line);
    ConsoleCommand* command = FindCommand(args.Arg(0));
    // A fatal assertion only leaves this helper. It keeps a missing command from being called
    // through a null pointer, but the calling test goes on with its next line.
    ASSERT_NE(command, nullptr) << line;
    command->m_handler(args);
}

TEST_F(ScriptServerTest, ConsoleCommandsRunTextsAndReportUsage) {
    if (!FindCommand("scriptRun")) ScriptServer::RegisterCommands();
    for (const char* name : {"scriptRun", "scriptRunFile", "scriptForceGC", "scriptSaveExports"}) {
        EXPECT_NE(FindCommand(name), nullptr) << name;
    }
    // The quotes make the whole script one argument. The quoting is needed because scriptRun
    // without an argument, or scriptRunFile with two, only prints its usage line.
    RunCommand("scriptRun \"value = 41 + 1\"");
    EXPECT_EQ(Eval("result = value"), "42");
    RunCommand("scriptRun");
    EXPECT_TRUE(m_log.Has(LOG_CONSOLE, "usage: /scriptRun '<script command>'"));
    RunCommand("scriptRunFile a b");
    EXPECT_TRUE(m_log.Has(LOG_CONSOLE, "usage: /scriptRunFile '<script file>'"));
    RunCommand("scriptRun \"error('bad', 0)\"");
    EXPECT_TRUE(m_log.Has(LOG_CONSOLE, std::string("Script error: bad\nStack trace:\n\t[C](-1)\n\t[C](-1)\n"
                                                   "\t[string \"concmd_string\"](1)\n")));
    RunCommand("scriptForceGC");
}

} // namespace

// --- Export dump ------------------------------------------------------------------

namespace dump {

int Method(IScriptMethodCall&) {
    return 0;
}
// What matters to the dump is that the list is not empty: this decides whether the class is listed
// when empty ones are skipped, and whether the "[Empty export table so far]" line appears. The
// entry names Foo and Bar do not occur in the expected texts.
const ScriptExportEntry kAExports[] = {{"Foo", &Method}, {nullptr, nullptr}};
const ScriptExportEntry kBExports[] = {{"Bar", &Method}, {nullptr, nullptr}};

class DumpA : public kyvUnk {
    KYV_DECLARE_CLASS(DumpA)
};
class DumpB : public DumpA {
    KYV_DECLARE_CLASS(DumpB)
};
// The end of the chain exports nothing itself but has two ancestors that do. It is left out when
// empty classes are skipped, and otherwise shows the inherited headings below an empty table of
// its own.
class DumpC : public DumpB {
    KYV_DECLARE_CLASS(DumpC)
};
KYV_IMPLEMENT_CLASS(DumpA, kyv::kyvUnk, kAExports)
KYV_IMPLEMENT_CLASS(DumpB, DumpA, kBExports)
KYV_IMPLEMENT_CLASS(DumpC, DumpB, kyv::kNoScriptExports)

} // namespace dump

namespace {

std::string ReadAll(const std::string& path) {
    // Opened in binary so the CRLF line ends reach the comparison unchanged. A file that cannot be
    // opened reads as an empty string, which then fails the comparison in the test.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The banner is kept in two parts because the "Type" line between them depends on whether empty
// classes are skipped.
const char kDumpHead[] = "-==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==-\r\n"
                         "-==\r\n"
                         "-== Log category  : Generic export description\r\n";
const char kDumpNote[] = "-==\r\n"
                         "-== Note, this is a run-time info, so some functions and classes might\r\n"
                         "-== be unavailable if, for instance, AI is not started yet...\r\n"
                         "-==\r\n"
                         "-==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==-\r\n\r\n"
                         "** Classes **\r\n\r\n";

class ScriptExportTest : public ScriptServerTest {
protected:
    void SetUp() override {
        // The base starts the server first, since natives can only be added to a running one. The
        // class registry is then reset so that classes registered by other tests do not turn up in
        // the dump.
        ScriptServerTest::SetUp();
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ClassInfo::Register(dump::DumpA::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(dump::DumpB::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(dump::DumpC::s_classInfo));
        m_server.RegisterFunction("Described", "int Described( int a )", "does a thing", &NativeNothing);
        m_server.RegisterFunction("Bare", "", "", &NativeNothing);
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/kyv_script_exports_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        fs::remove_all(m_folder);
        ScriptServerTest::TearDown();
    }
    std::string Dump(bool inherited, bool skipEmpty) {
        const std::string path = m_folder + "/exports.txt";
        {
            // The inner block closes and destroys the writer before the file is read back, so no
            // buffered text can be missing from the comparison.
            TextFileWriter file(CreateDiskFileStream(path.c_str(), STREAM_WRITE), path.c_str());
            EXPECT_TRUE(file.IsOpen());
            m_server.WriteExports(file, inherited, skipEmpty);
            file.Close();
        }
        return ReadAll(path);
    }
    std::string m_folder;
};

TEST_F(ScriptExportTest, DefaultDumpListsOnlyClassesWithExportsAndTheirAncestry) {
    const std::string expected = std::string(kDumpHead) +
                                 "-== Type          : Skipping those classes w/ empty export map\r\n" +
                                 kDumpNote +
                                 "class DumpA : public kyvUnk\r\n{\r\n\t// own methods\r\n}\r\n\r\n"
                                 "class DumpB : public DumpA\r\n{\r\n\t// own methods\r\n"
                                 "\r\n\t// inherited from DumpA\r\n}\r\n\r\n"
                                 "\r\n\r\n\r\n"
                                 "** Global native functions **\r\n\r\n" +
                                 kSystemNativesDump +
                                 "int Described( int a )   /* does a thing */\r\n\r\n"
                                 "??? Bare(?]\r\n\r\n";
    EXPECT_EQ(Dump(true, true), expected);
}

TEST_F(ScriptExportTest, FullDumpWithoutInheritanceListsEveryClass) {
    const std::string expected =
        std::string(kDumpHead) + "-== Type          : All\r\n" + kDumpNote +
        "class kyvUnk\r\n{\r\n\t// own methods\r\n\t[Empty export table so far]\r\n}\r\n\r\n"
        "class DumpA : public kyvUnk\r\n{\r\n\t// own methods\r\n}\r\n\r\n"
        "class DumpB : public DumpA\r\n{\r\n\t// own methods\r\n}\r\n\r\n"
        "class DumpC : public DumpB\r\n{\r\n\t// own methods\r\n"
        "\t[Empty export table so far]\r\n}\r\n\r\n"
        "\r\n\r\n\r\n"
        "** Global native functions **\r\n\r\n" +
        kSystemNativesDump +
        "int Described( int a )   /* does a thing */\r\n\r\n"
        "??? Bare(?]\r\n\r\n";
    EXPECT_EQ(Dump(false, false), expected);
}

TEST_F(ScriptExportTest, InheritedLinesNameEveryAncestorWithExports) {
    // The ancestors are listed from the nearest upwards, DumpB before DumpA, and kyvUnk is left
    // out because it exports nothing.
    const std::string text = Dump(true, false);
    EXPECT_NE(
        text.find("class DumpC : public DumpB\r\n{\r\n\t// own methods\r\n\t[Empty export table so far]\r\n"
                  "\r\n\t// inherited from DumpB\r\n\r\n\t// inherited from DumpA\r\n}\r\n\r\n"),
        std::string::npos)
        << text;
}

// --- Files through the file server -------------------------------------------------

// A data folder with a few scripts, indexed by the program's file server.
class ScriptFileTest : public ScriptServerTest {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_savedCwd = cwd;
        char pattern[] = "/tmp/kyv_script_files_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Error messages contain the full path of a script and are compared as text, so links in
        // the temporary path are resolved before any expected path is built from it.
        m_root = fs::canonical(pattern).string();
        fs::create_directories(m_root + "/exe");
        fs::create_directories(m_root + "/data/scripts");
        Put("data/scripts/ok.lua", "loaded = (loaded or 0) + 1\n");
        Put("data/scripts/broken.lua", "x = = 1\n");
        Put("data/scripts/fails.lua", "\nerror('from file')\n");
        Put("data/scripts/answer.lua", "return 6 * 7, ...\n");
        // Lies beside the data folder, not in it. Running it by any route would set the global
        // `escaped`, which is what the tests look for.
        Put("outside.lua", "escaped = true\n");
        Put("exe/DataSources.txt", m_root + "/data\n");
        GetFileServer()->SetExecutableFolder((m_root + "/exe").c_str());
        // The folders and scripts have to exist by now, because the data folder is indexed here.
        // The script server starts only after the file server is ready, and TearDown stops the two
        // in the opposite order.
        ASSERT_TRUE(GetFileServer()->Init((m_root + "/exe/DataSources.txt").c_str()));
        ScriptServerTest::SetUp();
    }
    void TearDown() override {
        ScriptServerTest::TearDown();
        GetFileServer()->Shutdown();
        // The working folder is put back before the temporary tree is deleted, so the process is
        // not left standing in a removed folder.
        ASSERT_EQ(chdir(m_savedCwd.c_str()), 0);
        fs::remove_all(m_root);
    }
    void Put(const std::string& relative, const std::string& content) {
        std::ofstream out(m_root + "/" + relative, std::ios::binary);
        out << content;
    }

    // Where a command writes name: the user folder, or the current folder
    // while no user folder is set.
    static std::string UserFile(const char* name) {
        PathString path;
        EXPECT_TRUE(MakeUserFilePath(name, path));
        return path.c_str();
    }

    std::string m_savedCwd;
    std::string m_root;
};

TEST_F(ScriptFileTest, RunsFilesAndReportsEachKindOfFailure) {
    // The file on disk is ok.lua, so finding it as OK.lua shows that the case of a data name does
    // not matter. The script adds one to `loaded` on each run, and five runs must give 5: the file
    // is executed every time, not just on first use.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(m_server.ExecuteFile("scripts/OK.lua")) << m_server.GetLastMessage();
    EXPECT_EQ(Eval("result = loaded"), "5");
    EXPECT_STREQ(m_server.GetLastMessage(), "Operation success");

    EXPECT_FALSE(m_server.ExecuteFile("scripts/missing.lua"));
    EXPECT_STREQ(m_server.GetLastMessage(), "could not read file 'scripts/missing.lua'");

    EXPECT_FALSE(m_server.ExecuteFile("scripts/broken.lua"));
    const std::string path = m_root + "/data/scripts/broken.lua";
    // A file that cannot be read is reported under the name the caller gave, but errors in a file
    // that was read carry its full path on disk. That path stands as it is, without the [string
    // "..."] form used for texts.
    EXPECT_EQ(m_server.GetLastMessage(), path + ":1: unexpected symbol near '='");

    EXPECT_FALSE(m_server.ExecuteFile("scripts/fails.lua"));
    const std::string failing = m_root + "/data/scripts/fails.lua";
    EXPECT_EQ(m_server.GetLastMessage(),
              failing + ":2: from file\nStack trace:\n\t[C](-1)\n\t[C](-1)\n\t" + failing + "(2)\n");
    EXPECT_EQ(lua_gettop(L), m_top);
}

TEST_F(ScriptFileTest, AttachedDebuggerHearsOfErrorsOnlyWhileAHookIsSet) {
    struct Debugger : IScriptDebugger {
        void Notify(const ScriptDebugNotice& notice) override {
            ++calls;
            level = notice.m_level;
            message = notice.m_message;
        }
        int calls = 0;
        int level = -1;
        std::string message;
    } debugger;
    m_server.AttachDebugger(&debugger);
    EXPECT_FALSE(m_server.ExecuteFile("scripts/fails.lua"));
    EXPECT_EQ(debugger.calls, 0);
    // The hook is set on the state itself and stays after this run ends. That makes the second
    // failing run differ from the first, which reached the debugger zero times.
    ASSERT_TRUE(m_server.ExecuteString("debug.sethook(function() end, 'c')"));
    EXPECT_FALSE(m_server.ExecuteFile("scripts/fails.lua"));
    EXPECT_EQ(debugger.calls, 1);
    EXPECT_EQ(debugger.level, 2); // the handler and error come first
    EXPECT_EQ(debugger.message, m_server.GetLastMessage());
    lua_sethook(L, nullptr, 0, 0);
    // The debugger is a local of this test while the server object lives on, so it has to be
    // detached before it goes out of scope.
    m_server.AttachDebugger(nullptr);
}

TEST_F(ScriptFileTest, FileCommandsRunAndDumpThroughTheFileServer) {
    ClassInfo::ResetRegistry();
    if (!FindCommand("scriptRun")) ScriptServer::RegisterCommands();
    RunCommand("scriptRunFile scripts/ok.lua");
    EXPECT_EQ(Eval("result = loaded"), "1");
    RunCommand("scriptRunFile scripts/none.lua");
    EXPECT_TRUE(m_log.Has(LOG_CONSOLE, "Script error: could not read file 'scripts/none.lua'"));

    // Written under the user folder, wherever an earlier test left it.
    RunCommand("scriptSaveExports");
    const std::string byDefault = ReadAll(UserFile("ScriptExports.txt"));
    EXPECT_NE(byDefault.find("-== Type          : Skipping those classes w/ empty export map\r\n"),
              std::string::npos);
    // The two zeros turn off both the inherited sections and the skipping of empty classes, as
    // Dump(false, false) does. Without arguments the command writes ScriptExports.txt and skips
    // empty classes.
    RunCommand("scriptSaveExports all.txt 0 0");
    const std::string all = ReadAll(UserFile("all.txt"));
    EXPECT_NE(all.find("-== Type          : All\r\n"), std::string::npos);
    EXPECT_NE(all.find("class kyvUnk\r\n"), std::string::npos);
    EXPECT_EQ(all.find("// inherited from"), std::string::npos);
}

// Scripts and commands read script files by data name only, blanks around
// the name or not; files that commands write stay under the user folder.
TEST_F(ScriptFileTest, FilesOutsideTheDataAndUserFoldersAreOutOfReach) {
    if (!FindCommand("scriptRun")) ScriptServer::RegisterCommands();
    const std::string outside = m_root + "/outside.lua";
    const std::string names[] = {outside,          " " + outside,     "\t" + outside + " ",
                                 "../outside.lua", " ../outside.lua", "scripts/../../outside.lua",
                                 "c:/outside.lua"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Emptied on each round so that the count of exactly one refusal below belongs to this
        // name alone.
        m_log.Clear();
        const std::string refusal =
            "could not read file '" + name + "': not a data name (absolute or outside the data folders)";
        EXPECT_FALSE(m_server.ExecuteFile(name.c_str()));
        EXPECT_EQ(m_server.GetLastMessage(), refusal);
        RunCommand(("scriptRunFile \"" + name + "\"").c_str());
        EXPECT_EQ(m_log.CountContaining(LOG_CONSOLE, "not a data name"), 1);
        // Long brackets pass the name to Lua without any escapes. loadfile answers nil and the
        // message, and select(2, ...) picks the message, which must equal the engine's own refusal
        // with its blanks kept.
        EXPECT_EQ(Eval("result = select(2, loadfile([[" + name + "]]))"), refusal);
        EXPECT_EQ(Eval("result = select(2, pcall(dofile, [[" + name + "]]))"), refusal);
        // ExecScriptFile is called without pcall, so it must refuse the name without raising an
        // error, or Eval would report a failed run. SystemExecFile is wrapped, so whatever it
        // raises is ignored and only the global `escaped` counts.
        EXPECT_EQ(Eval("pcall(SystemExecFile, [[" + name + "]]) ExecScriptFile([[" + name +
                       "]]) "
                       "result = tostring(escaped)"),
                  "nil");
    }
    EXPECT_EQ(Eval("result = tostring(escaped)"), "nil");

    // Data names work, with blanks around them too.
    EXPECT_EQ(Eval("result = table.concat({ dofile(' scripts/answer.lua ') }, ',')"), "42");
    EXPECT_EQ(Eval("result = table.concat({ loadfile('scripts/answer.lua')('a', 'b') }, ',')"), "42,a,b");
    EXPECT_EQ(Eval("local f, e = loadfile('scripts/missing.lua') result = e"),
              "could not read file 'scripts/missing.lua'");
    EXPECT_EQ(Eval("local f, e = loadfile() result = e"),
              "loadfile: a file name is needed (standard input is not read)");
    EXPECT_EQ(Eval("local ok, e = pcall(dofile, 'scripts/fails.lua') result = e"),
              m_root + "/data/scripts/fails.lua:2: from file");

    // Exports: never outside the user folder.
    const std::string absolute = m_root + "/written.txt";
    // An absolute name, the same behind a blank and one that climbs out through the parent folder.
    // Each must be refused with one console line and leave no file behind.
    for (const std::string& name : {absolute, " " + absolute, std::string("../written.txt")}) {
        SCOPED_TRACE(name);
        m_log.Clear();
        RunCommand(("scriptSaveExports \"" + name + "\"").c_str());
        EXPECT_EQ(m_log.CountContaining(LOG_CONSOLE, "refused to write"), 1);
        EXPECT_FALSE(fs::exists(m_root + "/written.txt"));
    }
    // The double quotes make one console argument and the single quotes inside it form the Lua
    // string, so the command is started by a script. The test makes no "sub" folder itself; the
    // file must end up there under the user folder.
    RunCommand("scriptRun \"RuleConsole('scriptSaveExports sub/from_script.txt')\"");
    EXPECT_TRUE(fs::exists(UserFile("sub/from_script.txt")));
}

} // namespace
