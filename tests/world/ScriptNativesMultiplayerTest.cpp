// The multiplayer natives called from Lua over a recording network session:
// hosting while a session is open or not, connecting with and without a
// port (the port stored before the connection starts), the close reasons on
// each side, ready flags, the LAN search's request spacing, chat, and the
// script calls with their side checks and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Log.h"
#include "net/NetGame.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/ScriptEval.h"
#include "world/game/GameLogic.h"
#include "world/player/NetSession.h"
#include "world/script/ScriptNatives.h"

namespace kyv::ai {
namespace {

using Lines = std::vector<std::string>;

// A session whose state the test sets; every operation that reaches it is
// noted, with what it was given.
class RecordingSession : public NetSession {
public:
    // The three queries return plain fields and record nothing, so a test sets up a session by
    // assignment and m_calls holds just the operations a native carried out.
    bool HasNetworkSystem() const override { return m_network; }
    bool IsHostOpen() const override { return m_open; }
    int32_t GetRole() const override { return m_role; }
    // Answers false whatever m_answer holds, so a native that gets this far still reports a failed
    // start. The "open" entry is what tells such a failure from a refusal made before the session
    // was reached.
    bool OpenServer() override {
        m_calls.push_back("open");
        return false; // the network system's answer until it exists
    }
    // Reads the port cvar at the moment of the call, so the recorded line proves the order of
    // steps: "connect host 65535" can appear only if the native stored 65535 before it connected.
    bool ConnectToHost(const char* address) override {
        m_calls.push_back(std::string("connect ") + address + " " +
                          std::to_string(kyvNet::g_netGamePort.GetInt()));
        return m_answer;
    }
    // Records the reason as it arrives, after the native's clamping: a script's 40 shows up as
    // "close 19".
    void Close(int32_t reason) override { m_calls.push_back("close " + std::to_string(reason)); }
    void SendChatMessage(const char* text) override { m_calls.push_back(std::string("chat ") + text); }
    void SendLocalPlayerReady(bool ready) override { m_calls.push_back(ready ? "ready 1" : "ready 0"); }
    bool StartLanSearch() override {
        m_calls.push_back("lan search");
        return m_lanAnswer;
    }

    // The defaults describe a process with a network system but no open session, so a test that
    // needs a host or a client has to set both m_open and m_role.
    bool m_network = true;
    bool m_open = false;
    int32_t m_role = 0;
    bool m_answer = true; // of the connection and the transport
    bool m_lanAnswer = true; // of the network system's search (it spaces the requests)
    // Entries stay in call order. Run empties the list first, while Call leaves it alone, so
    // entries from a plain Call remain until the next Run.
    Lines m_calls;

protected:
    // The entry is added before the answer is given, so a call the transport refuses still leaves
    // a line. That is how a refusal here is told from one made by the native's own checks.
    bool SendServerLuaRpc(const ScriptDict& rpcCall, int32_t clientNum) override {
        m_calls.push_back("server rpc " + std::to_string(clientNum) + " " + Describe(rpcCall));
        return m_answer;
    }
    bool SendClientLuaRpc(const ScriptDict& rpcCall) override {
        m_calls.push_back("client rpc " + Describe(rpcCall));
        return m_answer;
    }
    // Gets the script's whole argument list: argument 0 is the client number, argument 1 the
    // function name. The count takes in both, so ServerLuaRpcEx(2, 'f', 1, {}) is noted as "server
    // rpc ex 2 f /4".
    bool SendServerLuaRpcEx(ScriptCall& call) override {
        m_calls.push_back("server rpc ex " + std::to_string(call.GetInt(0)) + " " + call.GetString(1) + " /" +
                          std::to_string(call.GetCount()));
        return m_answer;
    }
    // There is no client number on this side, so the function name is argument 0 and
    // ClientLuaRpcEx('g', true) counts 2.
    bool SendClientLuaRpcEx(ScriptCall& call) override {
        m_calls.push_back("client rpc ex " + std::string(call.GetString(0)) + " /" +
                          std::to_string(call.GetCount()));
        return m_answer;
    }

private:
    // "<name> /<element count>" of a call table.
    static std::string Describe(const ScriptDict& rpcCall) {
        // The function name is the first element of the table and is part of the count, so {'f',
        // 1, 2} reads "f /3". The "?" covers a first element that is no string, because building a
        // std::string from a null pointer is undefined.
        const char* name = nullptr;
        if (!rpcCall.GetStringAt(0, name) || name == nullptr) name = "?";
        return std::string(name) + " /" + std::to_string(rpcCall.GetCount());
    }
};

// Runs natives as a script would, through a real script server, with a recording session and a
// game logic owned by the fixture. Call evaluates one expression and turns its outcome into a
// string; Run wraps Call and adds what the session recorded and the error lines. Both global
// pointers refer to fixture members, so they are set in SetUp and cleared in TearDown. The network
// port is a process-wide cvar and is put back at both ends.
class MultiplayerNativesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registration closes once per process, and this runs before each test, hence the check.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        m_log = std::make_unique<test::LogCapture>(LOG_ALL, test::LogCapture::Dispatcher::Create);
        ASSERT_TRUE(GetScriptServer().Init());
        GameScriptNatives::Register();
        // Receives the results of pcall. select('#', ...) tells a call that pushed nothing from
        // one that pushed nil, and the extra parentheses in tostring((...)) cut the list to its
        // first value.
        ASSERT_TRUE(GetScriptServer().ExecuteString(R"(
function MpResult(ok, ...)
  if not ok then return 'error: ' .. tostring((...)) end
  if select('#', ...) == 0 then return 'none' end
  return tostring((...))
end)",
                                                    "helpers"));
        kyvNet::g_netGamePort.SetInt(18263);
        SetGameLogic(&m_logic);
        SetNetSession(&m_session);
        // Drops what the setup itself logged, so a test that reads the log without calling Run
        // first sees its own lines.
        m_log->Clear();
    }
    // The global pointers go first, while the session and the logic still exist, and the log
    // capture goes last so that it outlives the script server's shutdown.
    void TearDown() override {
        SetNetSession(nullptr);
        SetGameLogic(nullptr);
        kyvNet::g_netGamePort.SetInt(18263);
        // TearDown also runs after a failed ASSERT in SetUp, when the script server may not have
        // started.
        if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
        m_log.reset();
    }
    // tostring of the call's first result, "none" when it pushes nothing, or
    // "error: <message>" when it raises. The call runs once.
    static std::string Call(const std::string& call) {
        // For "MpServerClose()" the script evaluated is MpResult(pcall(function() return
        // MpServerClose() end)). The return passes on the number of results unchanged, which
        // "none" depends on.
        return test::EvalScript(GetScriptServer(), "MpResult(pcall(function() return " + call + " end))");
    }
    // Runs the call once and answers what it said: its result, then the
    // operations the session saw, then the ERROR lines.
    Lines Run(const std::string& call) {
        // Both records are emptied first, so the answer covers this call alone and a test can use
        // Run repeatedly without clearing anything itself.
        m_session.m_calls.clear();
        m_log->Clear();
        // The call has to run before the two loops read what it left behind. The order is fixed by
        // kind, not by time: an error logged before a session operation still comes after it in
        // the list.
        Lines said{Call(call)};
        for (const std::string& c : m_session.m_calls) said.push_back(c);
        for (const std::string& line : m_log->Texts(LOG_ERROR)) said.push_back("E " + line);
        return said;
    }
    PlayerSlot& Slot(int32_t i) { return m_logic.GetPlayers().GetSlot(i); }

    std::unique_ptr<test::LogCapture> m_log;
    GameLogic m_logic;
    RecordingSession m_session;
};

TEST_F(MultiplayerNativesTest, EveryNameOfTheFamilyIsBoundWithItsTexts) {
    const GameNativeFamily family = GetMultiplayerNatives();
    // The list below holds the same 17 names, so adding a native to the family fails here until
    // the count is changed, and the new name should then join the list.
    EXPECT_EQ(family.m_count, 17u);
    for (const char* name : {"MpIsPlayerReady", "MpSetPlayerReady", "MpServerStart", "MpClientConnect",
                             "MpChatMsg", "ServerLuaRpc", "ClientLuaRpc", "ServerLuaRpcEx", "ClientLuaRpcEx",
                             "MpFindLanGames", "MpStartNetLocator", "MpStopNetLocator", "MpServerClose",
                             "MpClientDisconnect", "Game_IsServer", "Game_IsClient", "Game_LocalClientNum"}) {
        // FindRow searches the registered table by script name. The ASSERT stops the test before a
        // missing row would be dereferenced.
        const GameNativeRow* row = GameScriptNatives::FindRow(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_NE(row->m_function, nullptr) << name;
    }
    // Texts stand as the scripts' documentation has them.
    EXPECT_STREQ(GameScriptNatives::FindRow("MpChatMsg")->m_prototype, "void MpChatMsg( const char* message");
    EXPECT_STREQ(GameScriptNatives::FindRow("ServerLuaRpcEx")->m_prototype,
                 "void ServerLuaRpc( int clientNum, string globalFuncName, ... <funcParams> )");
    EXPECT_STREQ(GameScriptNatives::FindRow("MpStartNetLocator")->m_help, "");
    EXPECT_STREQ(GameScriptNatives::FindRow("MpClientDisconnect")->m_help,
                 "Disconnect lien from multiplayer game");
}

TEST_F(MultiplayerNativesTest, ServerStartRefusesAnOpenSessionElseAnswersTheServerStart) {
    // No network system: the server start's own failure, the same with or
    // without a server name.
    const Lines started{"false", "open", "E Cannot startup server due to network error!"};
    // The "open" entry shows that the native got through its own checks and that the false came
    // from OpenServer.
    EXPECT_EQ(Run("MpServerStart('demo')"), started);
    EXPECT_EQ(Run("MpServerStart('demo', 'My server')"), started);

    // The role is client, yet hosting is refused: an open session of either side is enough. No
    // "open" entry appears, so the refusal comes before the session is touched.
    m_session.m_open = true;
    m_session.m_role = kNetRoleClient;
    EXPECT_EQ(Run("MpServerStart('demo')"),
              (Lines{"false", "E Cannot start server! Close active mp game fisrt!"}));
    // The refusal is the natives' line, not a script error.
    ASSERT_FALSE(m_log->SourcedLines().empty());
    // Run cleared the log before the call, so the first line is the refusal. Its "ScriptNatives"
    // source shows who logged it.
    EXPECT_EQ(m_log->SourcedLines()[0],
              "ScriptNatives: ERROR: Cannot start server! Close active mp game fisrt!");

    // The session is still open here, yet the argument error is what comes back, so types and
    // counts are checked before the session. Arguments are numbered from 0 in these messages.
    EXPECT_EQ(Call("MpServerStart(1)"), "error: Bad #0 argument type: string expected");
    EXPECT_EQ(Call("MpServerStart('demo', 2)"), "error: Bad #1 argument type: string expected");
    EXPECT_EQ(Call("MpServerStart()"), "error: Not enough arguments: 1 expected, but got just 0");
}

TEST_F(MultiplayerNativesTest, ClientConnectChecksCountSessionAndPortBeforeConnecting) {
    struct Case {
        const char* call;
        Lines said;
        int32_t portAfter;
    };
    // Ports 1 and 65535 are the inclusive limits; 0 and 65536 lie just outside. 1e12 does not fit
    // an int32, so it must be refused before a conversion could turn it into some valid-looking
    // port. A wrong count is logged and answers false, while a wrong type raises a script error.
    // The refused rows have no connect entry and leave the port at 18263.
    const Case cases[] = {
        {"MpClientConnect('10.0.0.2')", {"true", "connect 10.0.0.2 18263"}, 18263},
        // The port is stored before the connection starts.
        {"MpClientConnect('host', 65535)", {"true", "connect host 65535"}, 65535},
        {"MpClientConnect('host', 1)", {"true", "connect host 1"}, 1},
        {"MpClientConnect('host', 0)", {"false", "E Invalid port specified (1 to 65535)!"}, 18263},
        {"MpClientConnect('host', 65536)", {"false", "E Invalid port specified (1 to 65535)!"}, 18263},
        {"MpClientConnect('host', 1e12)", {"false", "E Invalid port specified (1 to 65535)!"}, 18263},
        {"MpClientConnect('host', 1, 2)", {"false", "E MpClientConnect: bad arguments"}, 18263},
        {"MpClientConnect()", {"false", "E MpClientConnect: bad arguments"}, 18263},
        {"MpClientConnect(5)", {"error: Bad #0 argument type: string expected"}, 18263},
        {"MpClientConnect('host', 'x')", {"error: Bad #1 argument type: float expected"}, 18263},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Rows that connect leave their own port behind, 65535 for instance, which would spoil the
        // next row's expected value.
        kyvNet::g_netGamePort.SetInt(18263);
        EXPECT_EQ(Run(c.call), c.said);
        EXPECT_EQ(kyvNet::g_netGamePort.GetInt(), c.portAfter);
    }

    // A connection that does not start answers false, and an open session
    // refuses before the port is looked at.
    m_session.m_answer = false;
    // The connect entry is there and no error line follows: the native hands back the session's
    // false without logging anything.
    EXPECT_EQ(Run("MpClientConnect('host')"), (Lines{"false", "connect host 18263"}));
    m_session.m_open = true;
    m_session.m_role = kNetRoleServer;
    // Port 0 would be refused by itself, so the message about the active game shows which check
    // runs first.
    EXPECT_EQ(Run("MpClientConnect('host', 0)"),
              (Lines{"false", "E Cannot connect to server! Close active mp game fisrt!"}));
    EXPECT_EQ(kyvNet::g_netGamePort.GetInt(), 18263);
}

TEST_F(MultiplayerNativesTest, CloseReasonsAreClampedAndEachSideClosesOnlyItsOwnSession) {
    struct Case {
        bool open;
        int32_t role;
        const char* call;
        Lines said;
    };
    // Reasons are clamped to 0 through 19: -5 becomes 0, 40 becomes 19. Without an argument the
    // server side sends 7 and the client side 8. Role 3 may close a server as kNetRoleServer does.
    // On the wrong side or with no open session the call does nothing and says nothing, but a
    // wrong argument type raises even with the session closed.
    const Case cases[] = {
        {true, kNetRoleServer, "MpServerClose(-5)", {"none", "close 0"}},
        {true, kNetRoleServer, "MpServerClose(40)", {"none", "close 19"}},
        {true, kNetRoleServer, "MpServerClose()", {"none", "close 7"}},
        {true, kNetRoleServer, "MpServerClose(1)", {"none", "close 1"}},
        {true, kNetRoleServer, "MpServerClose(19.4)", {"none", "close 19"}},
        {true, 3, "MpServerClose(0)", {"none", "close 0"}},
        {true, kNetRoleClient, "MpServerClose(3)", {"none"}},
        {false, kNetRoleServer, "MpServerClose()", {"none"}},
        {true, kNetRoleClient, "MpClientDisconnect()", {"none", "close 8"}},
        {true, kNetRoleClient, "MpClientDisconnect(-1)", {"none", "close 0"}},
        {true, kNetRoleClient, "MpClientDisconnect(25)", {"none", "close 19"}},
        {true, kNetRoleServer, "MpClientDisconnect()", {"none"}},
        {false, kNetRoleClient, "MpClientDisconnect()", {"none"}},
        {false, 0, "MpServerClose('now')", {"error: Bad #0 argument type: float expected"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        m_session.m_open = c.open;
        m_session.m_role = c.role;
        EXPECT_EQ(Run(c.call), c.said);
    }
}

TEST_F(MultiplayerNativesTest, ReadyFlagsOfTheSlotsAndOfTheLocalPlayer) {
    Slot(3).m_ready = true;
    EXPECT_EQ(Call("MpIsPlayerReady(3)"), "true");
    EXPECT_EQ(Call("MpIsPlayerReady(2.6)"), "true"); // rounded to the nearest
    // Slot 7 is the last one, so it answers its flag, while 8 and -1 are the nearest indices that
    // raise.
    EXPECT_EQ(Call("MpIsPlayerReady(7)"), "false");
    EXPECT_EQ(Call("MpIsPlayerReady(8)"), "error: Wrong player idx 8, but must be in range [ 0, 7 ]");
    EXPECT_EQ(Call("MpIsPlayerReady(-1)"), "error: Wrong player idx -1, but must be in range [ 0, 7 ]");
    // A numeric string is refused and not converted, although Lua's own arithmetic would accept
    // it.
    EXPECT_EQ(Call("MpIsPlayerReady('3')"), "error: Bad #0 argument type: float expected");

    // Stored in the local slot; sent only in a network game.
    EXPECT_EQ(Run("MpSetPlayerReady(true)"), Lines{"none"});
    EXPECT_TRUE(Slot(0).m_ready);
    // The arguments are server, then client, so this makes the level a network client. The flag
    // now reaches the session as well as the slot.
    m_logic.SetNetworkRole(false, true);
    EXPECT_EQ(Run("MpSetPlayerReady(false)"), (Lines{"none", "ready 0"}));
    EXPECT_FALSE(Slot(0).m_ready);
    EXPECT_EQ(Call("MpSetPlayerReady(1)"), "error: Bad #0 argument type: bool expected");
    // A client's own slot is the one marked.
    m_logic.SetLocalSlot(3);
    Slot(3).m_ready = false;
    // Slot 3 was marked at the start of the test and has just been cleared, so a true flag there
    // can come only from this call. Slot 0 staying false shows that the local slot is looked up
    // and not assumed to be 0.
    EXPECT_EQ(Run("MpSetPlayerReady(true)"), (Lines{"none", "ready 1"}));
    EXPECT_TRUE(Slot(3).m_ready);
    EXPECT_FALSE(Slot(0).m_ready);
    EXPECT_EQ(Call("Game_LocalClientNum()"), "3");

    // Without a game logic: nothing pushed, nothing raised, nothing sent.
    SetGameLogic(nullptr);
    // Index 8 raised earlier, so "none" here means the missing game logic is noticed before the
    // range is checked.
    EXPECT_EQ(Call("MpIsPlayerReady(8)"), "none");
    EXPECT_EQ(Run("MpSetPlayerReady(true)"), Lines{"none"});
}

TEST_F(MultiplayerNativesTest, LanSearchAnswersWhatTheNetworkSystemsSearchAnswers) {
    // The network system spaces the requests; the native hands on its answer.
    const struct {
        bool network;
        bool answer;
        Lines said;
    } cases[] = {
        {true, true, {"true", "lan search"}},
        {true, false, {"false", "lan search"}}, // too soon after the last request, or no socket
        {false, true, {"false"}},               // no network system at all: nothing is asked
    };
    // In the last row the search would have answered true, yet the result is false and nothing is
    // recorded: HasNetworkSystem decides before StartLanSearch is called.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said.front() + (c.network ? " network" : " none"));
        m_session.m_network = c.network;
        m_session.m_lanAnswer = c.answer;
        EXPECT_EQ(Run("MpFindLanGames()"), c.said);
    }

    // The locator natives change nothing.
    EXPECT_EQ(Run("MpStartNetLocator()"), Lines{"true"});
    // m_network is still false from the last row, which does not matter to either locator native,
    // and neither leaves an entry in the session.
    EXPECT_EQ(Run("MpStopNetLocator()"), Lines{"none"});
}

TEST_F(MultiplayerNativesTest, ScriptCallsNeedAnOpenSessionOfTheirSide) {
    struct Case {
        bool open;
        int32_t role;
        const char* call;
        Lines said;
    };
    // The table forms log the reason and then raise "failed to call ..."; the argument-list forms
    // raise the general "native ... failed" and log nothing. A closed session is reported before a
    // wrong side. Client number 8 goes through to the session unchanged, although MpIsPlayerReady
    // would refuse it as a slot index.
    const Case cases[] = {
        {false,
         0,
         "ServerLuaRpc({'f', 1, 2}, 3)",
         {"error: failed to call ServerLuaRpc!", "E Mp game is not running!"}},
        {true,
         kNetRoleClient,
         "ServerLuaRpc({'f'}, 3)",
         {"error: failed to call ServerLuaRpc!", "E Command is valid only at server-side!"}},
        {true, kNetRoleServer, "ServerLuaRpc({'f', 1, 2}, 8)", {"none", "server rpc 8 f /3"}},
        {false,
         0,
         "ClientLuaRpc({'g'})",
         {"error: failed to call ClientLuaRpc!", "E Mp game is not running!"}},
        {true,
         kNetRoleServer,
         "ClientLuaRpc({'g'})",
         {"error: failed to call ClientLuaRpc!", "E Command is valid only at client-side!"}},
        {true, kNetRoleClient, "ClientLuaRpc({'g', 'x'})", {"none", "client rpc g /2"}},
        // The argument-list forms fail without a line of their own.
        {false, 0, "ServerLuaRpcEx(0, 'f', 1)", {"error: native 'ServerLuaRpcEx' failed"}},
        {true, kNetRoleClient, "ServerLuaRpcEx(0, 'f', 1)", {"error: native 'ServerLuaRpcEx' failed"}},
        {true, kNetRoleServer, "ServerLuaRpcEx(2, 'f', 1, {})", {"none", "server rpc ex 2 f /4"}},
        {false, 0, "ClientLuaRpcEx('g')", {"error: native 'ClientLuaRpcEx' failed"}},
        {true, kNetRoleClient, "ClientLuaRpcEx('g', true)", {"none", "client rpc ex g /2"}},
        // Argument faults come first.
        {true, kNetRoleServer, "ServerLuaRpc('f', 1)", {"error: Bad #0 argument type: table expected"}},
        {true,
         kNetRoleServer,
         "ServerLuaRpc({'f'})",
         {"error: Not enough arguments: 2 expected, but got just 1"}},
        {true, kNetRoleServer, "ServerLuaRpcEx('f', 1)", {"error: Bad #0 argument type: float expected"}},
        {true,
         kNetRoleClient,
         "ClientLuaRpcEx()",
         {"error: Not enough arguments: 1 expected, but got just 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        m_session.m_open = c.open;
        m_session.m_role = c.role;
        EXPECT_EQ(Run(c.call), c.said);
    }

    // A transport that refuses the call on the right side raises as well.
    m_session.m_open = true;
    m_session.m_role = kNetRoleServer;
    m_session.m_answer = false;
    // The recorded entry beside the error shows that the native's checks passed and the transport
    // was asked. The raised text is the same as for a failed side check, but without an error line
    // in the log.
    EXPECT_EQ(Run("ServerLuaRpc({'f'}, 0)"),
              (Lines{"error: failed to call ServerLuaRpc!", "server rpc 0 f /1"}));
    EXPECT_EQ(Run("ServerLuaRpcEx(0, 'f')"),
              (Lines{"error: native 'ServerLuaRpcEx' failed", "server rpc ex 0 f /2"}));
}

TEST_F(MultiplayerNativesTest, ChatAndTheLevelsNetworkRole) {
    // The session is closed here and the text still reaches it, so the native does not check for
    // an open session before it sends chat.
    EXPECT_EQ(Run("MpChatMsg('gl hf')"), (Lines{"none", "chat gl hf"}));
    EXPECT_EQ(Call("MpChatMsg()"), "error: Not enough arguments: 1 expected, but got just 0");

    struct Case {
        bool server, client;
        const char* answers;
    };
    for (const Case& c : {Case{false, false, "false false 0"}, Case{true, false, "true false 0"},
                          Case{false, true, "false true 0"}}) {
        m_logic.SetNetworkRole(c.server, c.client);
        // The three answers are joined in one expression, so a row compares them as a single
        // string.
        EXPECT_EQ(test::EvalScript(GetScriptServer(),
                                   "tostring(Game_IsServer()) .. ' ' .. tostring(Game_IsClient()) "
                                   ".. ' ' .. Game_LocalClientNum()"),
                  c.answers);
    }
    SetGameLogic(nullptr);
    // These natives still push values without a game logic, unlike MpIsPlayerReady. The expression
    // relies on it, since tostring raises when it is given no value at all.
    EXPECT_EQ(test::EvalScript(GetScriptServer(),
                               "tostring(Game_IsServer()) .. ' ' .. tostring(Game_IsClient()) .. ' ' .. "
                               "Game_LocalClientNum()"),
              "false false 0");
}

} // namespace
} // namespace kyv::ai
