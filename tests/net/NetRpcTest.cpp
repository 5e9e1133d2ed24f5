// Remote calls over loopback: a listen server's network system and a client
// system in one process, both on the one script server, whose NetRpc
// handlers note every call they get in the global `calls`. A handler run by
// the server happens inside the sending call; one run by the client only
// when the client's update takes the message.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/Cvar.h"
#include "core/Log.h"
#include "net/BitStream.h"
#include "net/NetGame.h"
#include "net/NetGameHooks.h"
#include "net/NetLANLocator.h"
#include "net/NetScriptValues.h"
#include "net/NetworkSystem.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "tests/net/TransportTestSupport.h"
#include "tests/support/LogCapture.h"

namespace kyvNet::test {
namespace {

using kyv::test::LogCapture;

// Checks which remote calls run, on which side and with what arguments, both for calls sent
// between two joined network systems and for raw bytes handed to the server's receiving functions.
// QuietHooks is the game both systems see: it accepts clients, gives fixed answers and reacts to
// nothing, so a test moves the join along itself. The fixture builds calls from Lua expressions,
// and Pump carries them by updating both systems. Results are read from `calls` and from captured
// error lines. Tests that wait for a call to arrive run OpenAndJoin first; those that feed
// ProcessRpc or ProcessLuaRpc directly need only SetUp.
struct QuietHooks : NetGameHooks {
    uint32_t GetEntityDefCount() const override { return 0; }
    const char* GetEntityDefName(uint32_t) const override { return ""; }
    bool CanAcceptClient() override { return true; }
    std::string GetLevelPath() const override { return "levels\\demo"; }
    void OnClientJoined(NetworkSystem&, int32_t) override {}
    void OnClientLoading(NetworkSystem&, int32_t) override {}
    void OnClientReady(NetworkSystem&, int32_t, const char*, BitStream&) override {}
    void OnClientGameMessage(NetworkSystem&, int32_t, BitStream&) override {}
    void OnPlayerLeft(NetworkSystem&, int32_t, uint32_t) override {}
    void OnServerClosed(NetworkSystem&, uint32_t) override {}
    void OnAccepted(NetworkSystem&, int32_t) override {}
    bool RequestLevelLoad(const char*) override { return true; }
    void OnServerGameMessages(NetworkSystem&, BitStream&) override {}
    void OnDisconnected(NetworkSystem&, uint32_t) override {}
    std::string GetLocalNickname() const override { return "player"; }
    void WriteLocalUserInfo(BitStream& stream) const override { stream.WriteU8(0); }
    void SetNetworkFlags(bool, bool, bool) override {}
    void OnLanGames(const NetLANLocator&) override {}
};

// Each call appends "<name>:" and its arguments' texts ("nil" for nil,
// vectors as x;y;z) separated by "|", with the argument count first.
const char* const kHandlers = R"(
calls = {}
local function describe(v)
    if type(v) == 'table' then
        local keys = {}
        for k, x in pairs(v) do keys[#keys + 1] = tostring(k) .. '=' .. describe(x) end
        table.sort(keys)
        return '{' .. table.concat(keys, ',') .. '}'
    end
    return tostring(v)
end
local function note(name)
    return function(...)
        local parts = {name .. ':' .. select('#', ...)}
        for i = 1, select('#', ...) do parts[#parts + 1] = describe((select(i, ...))) end
        calls[#calls + 1] = table.concat(parts, '|')
    end
end
NetRpc = {rec = note('rec'), other = note('other'), fails = function() error('handler failed') end}
function notRegistered() calls[#calls + 1] = 'notRegistered' end
)";

// Both systems use one Lua state, so an entry in `calls` does not tell which side ran it. Tests
// tell by time and count: an entry present before the next Pump comes from the listen server's own
// run, a later one from a received message.
class NetRpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        kyv::CreateLogDispatcher();
        if (!kyv::IsCvarRegistrationClosed()) kyv::CloseCvarRegistration();
        ASSERT_TRUE(kyv::GetScriptServer().Init()) << kyv::GetScriptServer().GetLastMessage();
        L = kyv::GetScriptServer().GetState();
        lua_settop(L, 0);
        ASSERT_TRUE(kyv::GetScriptServer().ExecuteString(kHandlers, "handlers"))
            << kyv::GetScriptServer().GetLastMessage();
        RawEnd probe;
        g_netGamePort.SetInt(probe.address.port);
        RawEnd locator;
        g_netLocatorPort.SetInt(locator.address.port);
        g_svDedicated.SetInt(0);
        g_netLogLuaRpc.SetInt(0);
        ASSERT_TRUE(m_server.Startup(&m_hooks));
    }
    void TearDown() override {
        m_client.Shutdown();
        m_server.Shutdown();
        // One test turns this log on, and the variable is not part of the fixture, so it would
        // stay on for the tests after it.
        g_netLogLuaRpc.SetInt(0);
        lua_settop(L, 0);
    }

    // The step runs before the condition is asked, so the systems are updated at least once even
    // if it already holds. After five seconds the result is false, which turns a lost message into
    // a failed check.
    static bool RunUntil(const std::function<void()>& step, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            step();
            if (done()) return true;
        }
        return false;
    }
    void Pump() {
        m_server.Update(0.0f);
        m_client.Update(0.0f);
    }
    // A server with the client system in game in slot 1.
    void OpenAndJoin() {
        // The order matters: the client connects to an open server, reaches kClientLoading and
        // only then sends its player record, by hand because QuietHooks loads no level. A failed
        // ASSERT leaves just this function, and the calling test goes on.
        ASSERT_TRUE(m_server.OpenServer(kKindLan));
        ASSERT_TRUE(m_client.Startup(&m_hooks));
        ASSERT_TRUE(m_client.ConnectToHost("127.0.0.1"));
        ASSERT_TRUE(RunUntil([&] { Pump(); }, [&] { return m_client.GetClientState() == kClientLoading; }));
        m_client.SendPlayerRecord();
        ASSERT_TRUE(RunUntil([&] { Pump(); }, [&] { return m_server.GetSlot(1).state == kSlotInGame; }));
    }

    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        lua_getglobal(L, "calls");
        // The first entry that is not a string, the nil past the end, stops the walk. Each text is
        // copied before its pop, since Lua may free it afterwards, and the stack ends as it was
        // found.
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (!lua_isstring(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            out.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return out;
    }
    bool WaitForCalls(size_t count) {
        return RunUntil([&] { Pump(); }, [&] { return Calls().size() >= count; });
    }
    // A call table from a script expression.
    kyv::ScriptDict Table(const std::string& expression) {
        // A nil inside a table constructor leaves a hole in the table, unlike in CallEx, where it
        // is an argument that counts. The one result is popped again, so the stack stays balanced.
        const std::string chunk = "return " + expression;
        kyv::ScriptDict out;
        EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        out.AssignFromStack(L, -1);
        lua_pop(L, 1);
        return out;
    }
    // Runs a Lua remote call with the values of a script expression list as
    // the script call's arguments (the stack holds nothing else).
    bool CallEx(bool server, const std::string& arguments) {
        return CallEx(server ? m_server : m_client, server, arguments);
    }
    bool CallEx(NetworkSystem& net, bool serverForm, const std::string& arguments) {
        // Everything on the stack becomes part of the call, so it is emptied first and LUA_MULTRET
        // keeps each returned value, nil included. "8, 'rec', 1, nil, 2" gives five values:
        // target, name and three arguments. The client form has no target and starts with the
        // name.
        lua_settop(L, 0);
        const std::string chunk = "return " + arguments;
        EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0);
        kyv::ScriptCall call(L, uint32_t(lua_gettop(L)));
        const bool sent = serverForm ? net.ServerLuaRpcEx(call) : net.ClientLuaRpcEx(call);
        lua_settop(L, 0);
        return sent;
    }
    static std::vector<std::string> Errors(const LogCapture& log) {
        std::vector<std::string> errors;
        for (const LogCapture::Entry& e : log.Entries())
            if (e.level == kyv::LOG_ERROR) errors.push_back(e.text);
        return errors;
    }

    lua_State* L = nullptr;
    // Declared before the systems, which are given its address in Startup, so that it is destroyed
    // after them.
    QuietHooks m_hooks;
    NetworkSystem m_server, m_client;
};

// The target 8 reaches both the listen server and slot 1. The first check of Calls has to stay
// ahead of any Pump, as it shows that the local run happened inside the sending call. Logging is
// on so that the argument text can be counted once per side.
TEST_F(NetRpcTest, ACallByNameToEveryoneRunsOnTheListenServerAndOnTheClient) {
    OpenAndJoin();
    g_netLogLuaRpc.SetInt(1);
    LogCapture log;
    ASSERT_TRUE(m_server.ServerLuaRpc(Table("{'rec', 1, 'a', true}"), 8));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"rec:3|1|a|true"}));
    ASSERT_TRUE(WaitForCalls(2));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"rec:3|1|a|true", "rec:3|1|a|true"}));
    // Both sides built the same argument text.
    int32_t texts = 0;
    for (const std::string& line : log.Lines())
        if (line.find(" rec(  1.000000, 'a', true)") != std::string::npos) ++texts;
    EXPECT_EQ(texts, 2);
    EXPECT_TRUE(Errors(log).empty());
}

// The call to slot 1 appears once, so the listen server does not run calls meant for another slot,
// and the exact list of two rules out a copy of the first call at the client.
TEST_F(NetRpcTest, ACallByNameToSlotZeroRunsOnlyOnTheListenServer) {
    OpenAndJoin();
    ASSERT_TRUE(m_server.ServerLuaRpc(Table("{'rec'}"), 0));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"rec:0"}));
    // The channel keeps order: once the next call arrived, the first did not.
    ASSERT_TRUE(m_server.ServerLuaRpc(Table("{'other', 2}"), 1));
    ASSERT_TRUE(WaitForCalls(2));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"rec:0", "other:1|2"}));
}

// The first call goes by name, the second as Lua values, which can also carry a table and a nil.
// Vectors are not compared, only the count and the texts beside them, so their printed form is
// left open.
TEST_F(NetRpcTest, ClientCallsRunOnTheServer) {
    OpenAndJoin();
    ASSERT_TRUE(m_client.ClientLuaRpc(Table("{'rec', Vec3(1, 2, 3), 'it\\'s'}")));
    ASSERT_TRUE(CallEx(false, "'other', {10, 20, name = 'x', sub = {true}}, nil, Quat(0, 0, 0, 1)"));
    ASSERT_TRUE(WaitForCalls(2));
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].substr(0, 6), "rec:2|");
    EXPECT_NE(calls[0].find("|it's"), std::string::npos);
    EXPECT_EQ(calls[1].rfind("other:3|{1=10,2=20,name=x,sub={1=true}}|nil|", 0), 0u) << calls[1];
}

TEST_F(NetRpcTest, LuaRemoteCallValuesArriveAsTheyTravel) {
    OpenAndJoin();
    // 2^24 + 1 is 16777217, which a single float cannot hold, so it arrives as 16777216. A null
    // `arrives` is checked after the loop, where the 255 characters left of 300 can be built in
    // C++.
    struct Case {
        const char* arguments;
        const char* arrives;
    } const cases[] = {
        {"8, 'rec', 1, nil, 2", "rec:3|1|nil|2"},
        {"1, 'rec', 2^24 + 1", "rec:1|16777216"},
        {"8, 'rec'", "rec:0"},
        {"1, 'rec', {t = string.rep('y', 300)}", nullptr},
    };
    // Each case must add a single entry, also when it is sent to 8. If one added two, the next
    // wait could end before its own call arrived and the check would read an old entry.
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ASSERT_TRUE(CallEx(true, c.arguments));
        ASSERT_TRUE(WaitForCalls(++expected));
        if (c.arrives != nullptr) {
            EXPECT_EQ(Calls().back(), c.arrives);
        }
    }
    EXPECT_EQ(Calls().back(), "rec:1|{t=" + std::string(255, 'y') + "}");
}

TEST_F(NetRpcTest, ArgumentsWithoutAWireFormStopTheCall) {
    OpenAndJoin();
    LogCapture log;
    // The form by name refuses a table argument and a nil between arguments without an error line,
    // while the form with Lua values refuses a function and logs its type number.
    EXPECT_FALSE(m_server.ServerLuaRpc(Table("{'rec', {}}"), 8));
    EXPECT_FALSE(m_server.ServerLuaRpc(Table("{'rec', 1, nil, 2}"), 8));
    EXPECT_TRUE(Errors(log).empty());
    EXPECT_FALSE(CallEx(true, "8, 'rec', print"));
    EXPECT_EQ(Errors(log),
              (std::vector<std::string>{"Unsupported script value type 5 for send through BitStream"}));
    // Nothing ran here, and nothing arrives before the next call.
    ASSERT_TRUE(m_server.ServerLuaRpc(Table("{'other'}"), 1));
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"other:0"}));
}

TEST_F(NetRpcTest, CallsAreRefusedOnTheWrongSide) {
    // The capture starts before OpenAndJoin, so the exact list also demands that joining logs no
    // error. The first two calls fail because no server is open yet, the other three because they
    // are asked of the wrong system.
    LogCapture log;
    EXPECT_FALSE(m_server.ServerLuaRpc(Table("{'rec'}"), 8));
    EXPECT_FALSE(CallEx(true, "8, 'rec'"));
    OpenAndJoin();
    EXPECT_FALSE(m_server.ClientLuaRpc(Table("{'rec'}")));
    EXPECT_FALSE(CallEx(m_server, false, "'rec'"));
    EXPECT_FALSE(m_client.ServerLuaRpc(Table("{'rec'}"), 8));
    EXPECT_EQ(Errors(log), (std::vector<std::string>{
                               "Mp game is not running!", "Mp game is not running!",
                               "Command is valid only at client-side!", "Command is valid only at client-side!",
                               "Command is valid only at server-side!"}));
    EXPECT_TRUE(Calls().empty());
}

// A call by name as it arrives, from the call number on.
std::vector<uint8_t> RpcMessage(const char* name, const std::vector<std::string>& texts) {
    BitStream stream;
    stream.WriteU32(7);
    stream.WriteString(name);
    stream.WriteU8(uint8_t(texts.size()));
    // An argument's type takes 32 bits here, but only 8 in LuaRpcMessage; mixing the two would
    // shift everything after it. The count above is one byte, so more than 255 texts would wrap.
    for (const std::string& text : texts) {
        stream.WriteU32(kWireText);
        stream.WriteString(text.c_str());
    }
    std::vector<uint8_t> bytes(size_t(stream.GetLength() + 7) / 8);
    stream.CopyOut(bytes.data());
    return bytes;
}

std::vector<uint8_t> LuaRpcMessage(const char* name) {
    BitStream stream;
    stream.WriteU32(9);
    stream.WriteString(name);
    stream.WriteU8(1);
    stream.WriteU8(kWireNumber);
    stream.WriteF32(1.0f);
    std::vector<uint8_t> bytes(size_t(stream.GetLength() + 7) / 8);
    stream.CopyOut(bytes.data());
    return bytes;
}

TEST_F(NetRpcTest, OnlyFunctionsOfNetRpcRun) {
    // A name counts only as a plain key of NetRpc, so globals, dotted paths and pieces of script
    // must fail. Were the name pasted into a chunk, "rec(1) notRegistered" could run two functions
    // instead of none.
    struct Case {
        const char* name;
        bool runs;
    } const cases[] = {
        {"rec", true},
        {"notRegistered", false},
        {"missing", false},
        {"print", false},
        {"NetRpc.rec", false},
        {"rec(1) notRegistered", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lua_settop(L, 0);
        // The handlers look `calls` up as a global on each run, so a new table empties the list
        // without loading them again.
        kyv::GetScriptServer().ExecuteString("calls = {}");
        LogCapture log;
        const std::vector<uint8_t> byName = RpcMessage(c.name, {"x"});
        BitStream first(byName.data(), uint32_t(byName.size()));
        m_server.ProcessRpc(first);
        const std::vector<uint8_t> lua = LuaRpcMessage(c.name);
        BitStream second(lua.data(), uint32_t(lua.size()));
        m_server.ProcessLuaRpc(second);
        if (c.runs) {
            EXPECT_EQ(Calls(), (std::vector<std::string>{"rec:1|x", "rec:1|1"}));
            EXPECT_TRUE(Errors(log).empty());
        } else {
            EXPECT_TRUE(Calls().empty());
            EXPECT_EQ(Errors(log),
                      (std::vector<std::string>{"client: rpc failed to call function " + std::string(c.name),
                                                "Process Lua RPC (rpc id 9): failed to call function '" +
                                                    std::string(c.name) + "'"}));
        }
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

TEST_F(NetRpcTest, TheArgumentTextStaysWithinItsBuffer) {
    // Each text argument adds its length and four characters (", " and
    // quotes); texts are read with at most 511 characters.
    const std::string longest(511, 'a');
    // Three texts of 511 take 3 * 515 = 1545 characters. A last one of 498 adds 502 and makes
    // 2047, which fits; 499 makes 2048, and the call is refused whole instead of run with a
    // shortened text.
    struct Case {
        size_t lastLength;
        bool runs;
    } const cases[] = {{498, true}, {499, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastLength);
        kyv::GetScriptServer().ExecuteString("calls = {}");
        LogCapture log;
        const std::vector<uint8_t> bytes =
            RpcMessage("rec", {longest, longest, longest, std::string(c.lastLength, 'b')});
        BitStream in(bytes.data(), uint32_t(bytes.size()));
        m_server.ProcessRpc(in);
        EXPECT_EQ(Calls().size(), c.runs ? 1u : 0u);
        if (!c.runs) {
            EXPECT_EQ(Errors(log), (std::vector<std::string>{"client: rpc failed to parse params rec"}));
        }
    }
    // Escaped quotes count in the text too.
    kyv::GetScriptServer().ExecuteString("calls = {}");
    // An escaped quote takes two characters, so the total is 1545 + 500 + 4 = 2049. Counted
    // without the escapes it would be 1799 and fit.
    const std::vector<uint8_t> quotes = RpcMessage("rec", {longest, longest, longest, std::string(250, '\'')});
    BitStream in(quotes.data(), uint32_t(quotes.size()));
    m_server.ProcessRpc(in);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(NetRpcTest, ReceivedCallsCutShortOrFailingAreDroppedAndLogged) {
    const std::vector<uint8_t> whole = RpcMessage("rec", {"abc"});
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        BitStream in(whole.data(), uint32_t(cut));
        m_server.ProcessRpc(in);
    }
    BitStream lua;
    lua.WriteU32(1);
    lua.WriteString("rec");
    lua.WriteU8(2);
    lua.WriteU8(kWireNumber);
    lua.WriteF32(1.0f);
    lua.WriteU8(5); // no encoding: the rest cannot be read
    std::vector<uint8_t> bytes(size_t(lua.GetLength() + 7) / 8);
    lua.CopyOut(bytes.data());
    LogCapture log;
    // This loop includes the full length, because the message is bad even when whole, and so the
    // last error belongs to the uncut message. The first argument has been read by then and must
    // not stay on the stack.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        BitStream in(bytes.data(), uint32_t(cut));
        m_server.ProcessLuaRpc(in);
    }
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(lua_gettop(L), 0);
    const std::vector<std::string> errors = Errors(log);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Process Lua RPC (rpc id 1): arguments of 'rec' cut short, dropped");

    // A handler that raises an error ends in the same line as a name that is not found. Only the
    // last error is compared, which leaves room for others before it.
    LogCapture failing;
    const std::vector<uint8_t> fails = RpcMessage("fails", {});
    BitStream in(fails.data(), uint32_t(fails.size()));
    m_server.ProcessRpc(in);
    ASSERT_FALSE(Errors(failing).empty());
    EXPECT_EQ(Errors(failing).back(), "client: rpc failed to call function fails");
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
} // namespace kyvNet::test
