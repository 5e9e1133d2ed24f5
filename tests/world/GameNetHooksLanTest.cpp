// The LAN search's replies as the scripts see them: network.LANGames made
// empty, one entry table a reply with the keys the menus read, and
// network.OnServerReply called with them; a server is shown by its host name
// only when the name resolves back to its address. The game's own handler
// keeps the list in network.LANGames, where the console's connect finds it.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "net/NetGameHooks.h"
#include "net/NetLANLocator.h"
#include "script/ScriptServer.h"
#include "world/player/GameNetHooks.h"
#include "world/script/GameCommandsInternal.h"

namespace kyv::ai {
namespace {

// The fake resolver: 10.0.0.5 is "box.lan", which resolves back; 10.0.0.6 is
// "liar.lan", which resolves to another host; 10.0.0.7 has no name.
bool FakeReverse(uint32_t host, char* out, uint32_t capacity) {
    const char* name = host == htonl(0x0A000005)   ? "box.lan"
                       : host == htonl(0x0A000006) ? "liar.lan"
                                                   : nullptr;
    // The name needs room for its terminator as well: box.lan has 7 characters and so needs a
    // capacity of at least 8. A name that does not fit counts as no name.
    if (name == nullptr || capacity <= std::strlen(name)) return false;
    std::strcpy(out, name);
    return true;
}
bool FakeResolve(const char* name, uint32_t& host) {
    if (std::strcmp(name, "box.lan") == 0) host = htonl(0x0A000005);
    else if (std::strcmp(name, "liar.lan") == 0) host = htonl(0x0A000009);
    else return false;
    return true;
}

// Replaces the name lookups with the two fakes, so the tests neither touch the network nor depend
// on the machine's own names. Replies are built by hand and passed straight to the hooks.
class GameNetHooksLanTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateLogDispatcher();
        // Cvar registration is closed once for the whole process, and an earlier test may have
        // done it already.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
        kyvNet::SetLanNameLookupForTest(&FakeReverse, &FakeResolve);
    }
    void TearDown() override {
        kyvNet::SetLanNameLookupForTest(nullptr, nullptr);
        GetScriptServer().Shutdown();
    }

    // What a script expression gives, as text.
    static std::string Eval(const char* expression) {
        // The value goes through tostring into a global, so numbers, booleans and nil can all be
        // compared as text.
        const std::string script = std::string("result = tostring(") + expression + ")";
        // A script error is returned as the value, so the failed comparison shows the message.
        if (!GetScriptServer().ExecuteString(script.c_str(), "eval")) return GetScriptServer().GetLastMessage();
        const char* text = "";
        GetScriptServer().GetGlobals().GetString("result", text);
        return text;
    }

    static void AddReply(kyvNet::NetLANLocator& locator, uint32_t hostOrder, const char* serverName, uint8_t mode,
                         bool started) {
        kyvNet::LANResult& result = locator.AddResult();
        result.address.host = htonl(hostOrder);
        // The address has a port of its own that differs from the game port by one, so a test can
        // tell which of the two reaches the scripts.
        result.address.port = 18264;
        result.gamePort = 18263;
        result.ping = 12;
        std::strcpy(result.server.serverName, serverName);
        std::strcpy(result.server.mapName, "levels/demo/demo");
        std::strcpy(result.server.nextMapName, "levels/next/next");
        // The bytes are read back in this order as gameType, gameMode, curPlayers, maxPlayers,
        // bots and gameStarted.
        const uint8_t info[kyvNet::kLocatorInfoBytes] = {0, mode, 3, 8, 1, uint8_t(started ? 1 : 0)};
        std::memcpy(result.server.info, info, sizeof info);
    }
};

TEST_F(GameNetHooksLanTest, NoReplyGivesEmptyTablesToTheScripts) {
    // The table starts with an old entry that must disappear, and the handler counts its calls,
    // because it has to be called even when nobody answered.
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "network = { LANGames = { 'old' }, OnServerReply = function(t) replies = t; calls = (calls or 0) + 1 end }"));
    kyvNet::NetLANLocator locator;
    GetGameNetHooks().OnLanGames(locator);
    EXPECT_EQ(Eval("calls"), "1");
    // The length covers only the array part, so next is asked as well to rule out named keys.
    EXPECT_EQ(Eval("type(replies) == 'table' and #replies == 0 and next(replies) == nil"), "true");
    EXPECT_EQ(Eval("type(network.LANGames) == 'table' and next(network.LANGames) == nil"), "true");
}

// The handler here only stores its argument, so LANGames staying empty shows that the hooks never
// fill it. That is left to the script's handler.
TEST_F(GameNetHooksLanTest, EachReplyBecomesAnEntryWithItsKeysInArrivalOrder) {
    ASSERT_TRUE(GetScriptServer().ExecuteString("network = { OnServerReply = function(t) replies = t end }"));
    kyvNet::NetLANLocator locator;
    AddReply(locator, 0x0A000005, "Named", 4, false);
    AddReply(locator, 0x0A000006, "Liar", 1, true);
    AddReply(locator, 0x0A000007, "Nameless", 2, true);
    GetGameNetHooks().OnLanGames(locator);
    // Fatal, since the expressions below would index nil if a reply were missing.
    ASSERT_EQ(Eval("#replies"), "3");
    const struct {
        const char* expression;
        const char* value;
    } cases[] = {
        {"replies[1].address", "box.lan"},
        {"replies[2].address", "10.0.0.6"}, // its name resolves elsewhere
        {"replies[3].address", "10.0.0.7"}, // no name
        {"replies[1].port", "18263"},
        {"replies[1].ping", "12"},
        {"replies[1].serverName", "Named"},
        {"replies[3].serverName", "Nameless"},
        {"replies[1].mapName", "levels/demo/demo"},
        {"replies[1].nextMapName", "levels/next/next"},
        {"replies[1].gameType", "0"},
        {"replies[1].gameMode", "4"},
        {"replies[2].gameMode", "1"},
        {"replies[1].curPlayers", "3"},
        {"replies[1].maxPlayers", "8"},
        {"replies[1].bots", "true"},
        {"replies[1].gameStarted", "false"},
        {"replies[2].gameStarted", "true"},
        {"next(network.LANGames)", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
}

// A script without the handler must cause no failure, and the old results must still go.
TEST_F(GameNetHooksLanTest, WithoutOnServerReplyTheListIsStillEmptied) {
    ASSERT_TRUE(GetScriptServer().ExecuteString("network = { LANGames = { 'old' } }"));
    kyvNet::NetLANLocator locator;
    AddReply(locator, 0x0A000007, "Nameless", 2, true);
    GetGameNetHooks().OnLanGames(locator);
    EXPECT_EQ(Eval("next(network.LANGames)"), "nil");
}

// Runs the real network script, so this covers the whole path from a reply through the script's
// handler to the completion of the connect command.
TEST_F(GameNetHooksLanTest, TheGamesNetworkScriptKeepsTheRepliesForConnect) {
    std::ifstream file(std::string(KYV_SOURCE_DATA) + "/scripts/kyvnetwork.lua");
    std::stringstream source;
    source << file.rdbuf();
    ASSERT_TRUE(GetScriptServer().ExecuteString(source.str().c_str(), "kyvnetwork"))
        << GetScriptServer().GetLastMessage();
    kyvNet::NetLANLocator locator;
    AddReply(locator, 0x0A000005, "Named", 1, false);
    AddReply(locator, 0x0A000007, "Nameless", 2, true);
    GetGameNetHooks().OnLanGames(locator);
    EXPECT_EQ(Eval("#network.LANGames"), "2");
    EXPECT_EQ(Eval("network.LANGames[2].serverName"), "Nameless");

    CompletionList list;
    list.SetPrefix("connect");
    commands::CompleteConnect(ArgTokens("connect"), list);
    list.Sort();
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_STREQ(list.Get(0), "connect 10.0.0.7 18263");
    EXPECT_STREQ(list.Get(1), "connect box.lan 18263");

    // A later search that nobody answers empties the list again.
    GetGameNetHooks().OnLanGames(kyvNet::NetLANLocator());
    EXPECT_EQ(Eval("#network.LANGames"), "0");
}

} // namespace
} // namespace kyv::ai
