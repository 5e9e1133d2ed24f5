// The level and network console commands over a data folder of levels, a
// recording network session and a kernel module that notes the events they
// post: the level search, gameplay types, the session commands with and
// without a network, connect's port and completion, the maps lists of
// load_maps and test_gameplays, and the level queue's ring buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/BuiltinCommands.h"
#include "core/CommandBuffer.h"
#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/StringUtils.h"
#include "net/NetGame.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelCommands.h"
#include "world/player/LevelQueue.h"
#include "world/player/NetSession.h"
#include "world/script/GameCommands.h"
#include "world/script/GameCommandsInternal.h"

namespace kyv::ai {
namespace {

// The application's cvar, which the world finds by name.
Cvar g_levelCommandsLevelName(CVAR_STRING, "cl_levelName", "", "The level the load event loads");

using Lines = std::vector<std::string>;

// Answers the commands' questions about the session from two plain fields and writes down each
// request as text. Opening and closing change those fields, so the later steps of the same command
// see the new state.
class NotedSession : public NetSession {
public:
    bool IsHostOpen() const override { return m_open; }
    int32_t GetRole() const override { return m_role; }
    bool OpenServer() override {
        m_calls.push_back("open");
        // The call was noted before this refusal, so a failed start still shows an open in the
        // list.
        if (!m_canOpen) return false;
        m_open = true;
        // With the role set to server and the session open, the level load that follows in
        // sv_start is allowed and its event carries a 1.
        m_role = kNetRoleServer;
        return true;
    }
    // Keeps the reason number in the text, because the commands give a different one for leaving
    // as a client than for stopping a server.
    void Close(int32_t reason) override {
        m_calls.push_back("close " + std::to_string(reason));
        m_open = false;
        m_role = 0;
    }
    void KickClient(int32_t id) override { m_calls.push_back("kick " + std::to_string(id)); }
    bool StartLanSearch() override {
        m_calls.push_back("lan");
        return true;
    }
    void SendChatMessage(const char* text) override { m_calls.push_back(std::string("chat ") + text); }
    void DumpByteFrequencies() override { m_calls.push_back("dump"); }

    bool m_open = false;
    int32_t m_role = 0;
    bool m_canOpen = true;
    Lines m_calls;
};

class NotedEvents : public KernelModule {
public:
    // An event becomes its id and two parameters, so "117 1 0" is a map load with param1 set to 1.
    bool HandleEvent(const KernelEvent& event) override {
        m_events.push_back(std::to_string(event.id) + " " + std::to_string(event.param1) + " " +
                           std::to_string(event.param2));
        return true;
    }
    Lines m_events;
};

// Runs the real command handlers against a small folder of levels. A test calls Reset, then Run
// with one line, and compares the printed lines, the events, the level name and the session's
// calls.
class LevelCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cvar registration and the kernel belong to the process, so they are set up only if no
        // earlier test has done so.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (GetKernel() == nullptr) CreateKernel();
        m_log = std::make_unique<test::LogCapture>(LOG_ALL, test::LogCapture::Dispatcher::Create);
        RegisterBuiltinCommands();
        RegisterGameConsoleCommands();
        ASSERT_TRUE(m_data.Create("kyv_levelcmds"));
        // Two folders hold a level called canyon, so a search by short name has to choose one.
        // mp_lobby is the level sv_start loads when it is given no name.
        for (const char* level : {"levels/a/canyon.map", "levels/b/canyon.map", "levels/demo/demo.map",
                                  "levels/mp_lobby/mp_lobby.map"})
            m_data.Put(level, "zone x\n");
        ASSERT_TRUE(m_data.Index());
        m_slot = GetKernel()->AddModule(&m_events);
        // Fatal, because the slot is used for the subscriptions below.
        ASSERT_GE(m_slot, 0);
        for (int32_t id : {kEventLoadMap, kEventReloadMap, kEventStartScreen})
            GetKernel()->Subscribe(m_slot, id);
        GetKernel()->Dispatch(); // events earlier tests left queued
        SetGameLogic(&m_logic);
        Reset();
    }
    void TearDown() override {
        // A test that starts the script server and stops on a failed
        // assertion leaves it running for the next one.
        if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
        SetNetSession(nullptr);
        SetGameLogic(nullptr);
        // m_events is a member of the fixture, so the kernel must let go of it before the fixture
        // is destroyed.
        GetKernel()->RemoveModule(m_slot);
        // The command buffer, the level queue and the game mode are global, and what a test leaves
        // in them would run or be compared in the next one.
        GetCommandBuffer().Clear();
        LevelQueue_Clear();
        g_svGameMode.SetInt(0);
        GetFileServer()->Shutdown();
        m_data.Remove();
        m_log.reset();
    }
    // Leaves the session's open flag and role, the game mode and the command buffer as they are;
    // tests that need those set do it themselves.
    void Reset() {
        // Waiting events are delivered first and the notes cleared after. The other way round, an
        // event of the previous row would show up in this one.
        GetKernel()->Dispatch();
        m_events.m_events.clear();
        m_session.m_calls.clear();
        m_log->Clear();
        g_levelCommandsLevelName.SetFromString("");
    }
    // Runs one line through its command's handler; answers the lines it
    // printed or logged.
    Lines Run(const char* line) {
        // Calls the handler directly and not through the command buffer, so a command that appends
        // to the buffer leaves its text there to be examined.
        const ArgTokens args(line);
        ConsoleCommand* command = FindCommand(args[0]);
        EXPECT_NE(command, nullptr) << line;
        if (command == nullptr || command->m_handler == nullptr) return {};
        command->m_handler(args);
        // Gives everything said since the last Reset, so a second Run without a Reset repeats the
        // first one's lines.
        return Said();
    }
    Lines Said() const {
        Lines lines;
        // Taken by value, because the trailing line breaks are trimmed from the copy before
        // comparing.
        for (std::string text : m_log->Texts(LOG_ERROR | LOG_CONSOLE)) {
            while (!text.empty() && text.back() == '\n') text.pop_back();
            lines.push_back(text);
        }
        return lines;
    }
    Lines Events() {
        // Commands only post their events, so they have to be dispatched before the module has
        // noted them.
        GetKernel()->Dispatch();
        return m_events.m_events;
    }
    std::string LevelName() { return g_levelCommandsLevelName.GetString(); }

    std::unique_ptr<test::LogCapture> m_log;
    test::TempDataFolder m_data;
    NotedEvents m_events;
    int32_t m_slot = -1;
    NotedSession m_session;
    GameLogic m_logic;
};

TEST_F(LevelCommandsTest, LevelNamesFindTheFirstSubFolderInIndexOrderAndNamesWithAFolderAreOnlyNormalised) {
    // The result is in lower case, with backslashes and without the extension, and it is empty
    // when no such level file is found. A name that contains a folder is checked as it stands,
    // which is why b\canyon finds nothing although levels\b\canyon exists.
    const struct {
        const char* name;
        const char* level;
    } cases[] = {
        {"canyon", "levels\\a\\canyon"}, // levels\a before levels\b
        {"  CANYON ", "levels\\a\\canyon"},
        {"demo", "levels\\demo\\demo"},
        {"levels/b/canyon", "levels\\b\\canyon"},
        {"LEVELS\\B\\Canyon", "levels\\b\\canyon"},
        {"b\\canyon", ""},    // a folder: not looked for under levels
        {"levels\\demo", ""}, // no levels\demo.map
        {"demo.map", ""},     // the extension is added, not matched
        {"nowhere", ""},
        {"", ""},
        {"levels/x/../a/canyon", "levels\\x\\..\\a\\canyon"}, // the file server folds ".."
        {"../levels/a/canyon", ""},                           // climbs out of the data folder
        {"/levels/a/canyon", ""},
        {"c:\\levels\\a\\canyon", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindLevelMap(c.name).c_str(), std::string(c.level));
    }
    EXPECT_EQ(FindLevelMap(nullptr).c_str(), std::string());
}

// Outside a session any level may be loaded. While one is open the role must be 2 or 3, and roles
// 0 and 1 are refused with nothing posted.
TEST_F(LevelCommandsTest, MapAndGameLoadThroughTheLoadEventAsTheSessionAllows) {
    // In the events column param1 is 1 when the session is open and 0 otherwise. The game mode is
    // checked only for the game command.
    const struct {
        const char* line;
        bool open;
        int32_t role;
        Lines said;
        const char* level;
        Lines events;
        int32_t gameMode;
    } cases[] = {
        {"map canyon", false, 0, {}, "levels\\a\\canyon", {"117 0 0"}, 0},
        {"map levels/b/canyon", true, 2, {}, "levels\\b\\canyon", {"117 1 0"}, 0},
        {"map canyon", true, 3, {}, "levels\\a\\canyon", {"117 1 0"}, 0},
        {"map canyon", true, 1, {"Cannot load maps on client-side!"}, "", {}, 0},
        {"map canyon", true, 0, {"Cannot load maps on client-side!"}, "", {}, 0},
        {"map nowhere", false, 0, {"Level 'nowhere' does not exist"}, "", {}, 0},
        {"map", false, 0, {"usage: /map <level_name>"}, "", {}, 0},
        {"map demo canyon", false, 0, {"usage: /map <level_name>"}, "", {}, 0},
        {"game demo Greed", false, 0, {}, "levels\\demo\\demo", {"117 0 0"}, 12},
        // Gameplay names are matched exactly.
        {"game demo mission_script", false, 0, {}, "levels\\demo\\demo", {"117 0 0"}, 0},
        {"game demo Mission_Script", false, 0, {}, "levels\\demo\\demo", {"117 0 0"}, 15},
        {"game demo Fishing", false, 0, {}, "levels\\demo\\demo", {"117 0 0"}, 0},
        {"game demo", false, 0, {}, "levels\\demo\\demo", {"117 0 0"}, 0},
        {"game nowhere Greed", false, 0, {"Level 'nowhere' does not exist"}, "", {}, 12},
    };
    SetNetSession(&m_session);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Reset();
        // Starts from 7, which no row expects, so a mode of 0 shows that the command wrote it. The
        // last row expects 12 although the level is missing: the mode is set before the level is
        // looked up.
        g_svGameMode.SetInt(7);
        m_session.m_open = c.open;
        m_session.m_role = c.role;
        EXPECT_EQ(Run(c.line), c.said);
        EXPECT_EQ(LevelName(), c.level);
        EXPECT_EQ(Events(), c.events);
        if (StrNEqual(c.line, "game", 4)) {
            EXPECT_EQ(g_svGameMode.GetInt(), c.gameMode);
        }
    }

    Reset();
    // The names start at type 1 behind two heading lines, so entry 2 is type 1 and entry 16 is
    // type 15.
    Lines usage = {"usage: /game <level_name> [gameplay]", "accepted gameplays:"};
    for (int32_t type = 1; type <= kGameplayTypeCount; ++type)
        usage.push_back(std::string("\t") + GetGameplayTypeName(type));
    EXPECT_EQ(Run("game"), usage);
    EXPECT_EQ(usage[2], "\tOffroad_Race");
    EXPECT_EQ(usage[16], "\tMission_Script");
    // Names and numbers must translate back to each other, since the command takes a name and the
    // cvar stores the number.
    for (int32_t type = 1; type <= kGameplayTypeCount; ++type)
        EXPECT_EQ(FindGameplayTypeByName(GetGameplayTypeName(type)), type);
    // Types run from 1 to 15. The numbers just outside give an empty name, and 0 is also the
    // answer for an unknown name.
    for (int32_t type : {-1, 0, 16}) EXPECT_STREQ(GetGameplayTypeName(type), "");
    EXPECT_EQ(FindGameplayTypeByName(nullptr), 0);
    EXPECT_EQ(FindGameplayTypeByName(""), 0);
}

// No session is set here, so the commands must cope with a null one. Reloading the map is the only
// one that still posts an event.
TEST_F(LevelCommandsTest, WithoutANetworkEachSessionCommandTakesItsFailurePath) {
    // Wrong arguments are reported before the missing network. Unquoted, hello there counts as two
    // arguments and gives the usage line; in quotes it is one message and gets as far as the
    // connection check. Client ids 0 and 17 and text that is no number are all bad ids.
    const struct {
        const char* line;
        Lines said;
        Lines events;
    } cases[] = {
        {"map_reload", {}, {"118 0 0"}},
        {"sv_start", {"Cannot startup server due to network error!"}, {}},
        {"sv_start demo server", {"Cannot startup server due to network error!"}, {}},
        {"sv_start a b c", {"Usage: /sv_start [<mapName>] [<server_name>]"}, {}},
        {"sv_stop", {"Server is not running"}, {}},
        {"sv_addBot", {"Still Broken"}, {}},
        {"sv_addBot 3 hard", {"Still Broken"}, {}},
        {"kick", {"Usage: /kick <client id>"}, {}},
        {"kick 1 2", {"Usage: /kick <client id>"}, {}},
        {"kick 0", {"Bad client id"}, {}},
        {"kick 17", {"Bad client id"}, {}},
        {"kick many", {"Bad client id"}, {}},
        {"findLanGames", {"Cannot search for games right now, please try again later"}, {}},
        {"connect", {"Usage: /connect <address> [port]"}, {}},
        {"connect a 1 2", {"Usage: /connect <address> [port]"}, {}},
        {"disconnect", {"No connection to server"}, {}},
        {"say", {"Usage: /say <message>"}, {}},
        {"say hello there", {"Usage: /say <message>"}, {}},
        {"say \"hello there\"", {"No connection to server"}, {}},
        {"net_dumpByteFreq", {}, {}},
        {"net_dumpSnapshots 1", {}, {}},
        {"net_dumpNetCvars", {}, {}},
        {"test_gameplaysNext", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Reset();
        EXPECT_EQ(Run(c.line), c.said);
        EXPECT_EQ(Events(), c.events);
        EXPECT_EQ(LevelName(), "");
    }
}

// Here the session is present, and each row sets its state, the role the game logic believes in,
// and the calls that have to reach the session in order.
TEST_F(LevelCommandsTest, ServerAndClientCommandsReachTheSessionInItsRole) {
    // An open session is closed before a new server starts, with reason 8 for role 1 and 7 for
    // role 2. sv_stop works only in role 2 and disconnect only in role 1, and both post event 122.
    // For an unknown level the server is already open when the level is refused, so that row has
    // an open and an error but no event.
    const struct {
        const char* line;
        bool open;
        int32_t role;
        bool canOpen;
        bool client, multiplayer; // the game logic's flags
        Lines calls;
        Lines said;
        Lines events;
        const char* level;
    } cases[] = {
        {"sv_start", false, 0, true, false, false, {"open"}, {}, {"117 1 0"}, "levels\\mp_lobby\\mp_lobby"},
        {"sv_start demo my_server",
         true,
         1,
         true,
         false,
         false,
         {"close 8", "open"},
         {},
         {"117 1 0"},
         "levels\\demo\\demo"},
        {"sv_start canyon",
         true,
         2,
         true,
         false,
         false,
         {"close 7", "open"},
         {},
         {"117 1 0"},
         "levels\\a\\canyon"},
        {"sv_start nowhere",
         false,
         0,
         true,
         false,
         false,
         {"open"},
         {"Level 'nowhere' does not exist"},
         {},
         ""},
        {"sv_start",
         false,
         0,
         false,
         false,
         false,
         {"open"},
         {"Cannot startup server due to network error!"},
         {},
         ""},
        {"sv_stop", true, 2, true, false, false, {"close 7"}, {}, {"122 0 0"}, ""},
        {"sv_stop", true, 1, true, false, false, {}, {"Server is not running"}, {}, ""},
        {"disconnect", true, 1, true, false, false, {"close 8"}, {}, {"122 0 0"}, ""},
        {"disconnect", true, 2, true, false, false, {}, {"No connection to server"}, {}, ""},
        {"disconnect", false, 1, true, false, false, {}, {"No connection to server"}, {}, ""},
        {"map_reload", true, 2, true, false, false, {}, {"This command not allowed in multiplayer"}, {}, ""},
        {"kick 1", true, 2, true, false, true, {"kick 1"}, {}, {}, ""},
        {"kick 16", true, 2, true, false, true, {"kick 16"}, {}, {}, ""},
        {"kick 17", true, 2, true, false, true, {}, {"Bad client id"}, {}, ""},
        {"kick 3", true, 1, true, true, true, {}, {"Command is valid only at server-side!"}, {}, ""},
        {"say \"good race\"", true, 1, true, true, true, {"chat good race"}, {}, {}, ""},
        {"say hi", false, 0, true, false, false, {}, {"No connection to server"}, {}, ""},
        {"findLanGames", false, 0, true, false, false, {"lan"}, {}, {}, ""},
        {"net_dumpByteFreq", true, 2, true, false, true, {"dump"}, {}, {}, ""},
    };
    SetNetSession(&m_session);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Reset();
        m_session.m_open = c.open;
        m_session.m_role = c.role;
        m_session.m_canOpen = c.canOpen;
        // The first argument marks a server and the second a client. With client and multiplayer
        // both true this gives false and true; with only multiplayer it gives true and false.
        m_logic.SetNetworkRole(c.multiplayer && !c.client, c.client);
        EXPECT_EQ(Run(c.line), c.said);
        EXPECT_EQ(m_session.m_calls, c.calls);
        EXPECT_EQ(Events(), c.events);
        EXPECT_EQ(LevelName(), c.level);
    }
    // StartServerOnLevel answers whether the level load was asked for.
    m_session.m_open = false;
    // An empty name is accepted and answers true. The second call finds the server open from the
    // first and still answers false, because its level does not exist.
    EXPECT_TRUE(StartServerOnLevel(""));
    EXPECT_FALSE(StartServerOnLevel("nowhere"));
}

TEST_F(LevelCommandsTest, ConnectChecksThePortAndHandsOnlyTheAddressToTheScript) {
    // No script server: the script call is what fails.
    EXPECT_EQ(Run("connect host"), Lines{"Script error: MpClientConnect is not a function"});
    ASSERT_TRUE(GetScriptServer().Init());
    // The function joins all its arguments with commas and ends each call with a bar. A port
    // passed along would read as host,1| and a second call would add another bar, so "host|"
    // proves one call with one argument.
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "calls = '' function MpClientConnect(...) calls = calls .. table.concat({...}, ',') .. '|' end"));
    SetNetSession(&m_session);
    // The port is not handed to the script but left in net_gamePort. Text after the digits, as in
    // 80x, makes it invalid, and 1 and 65535 are the outermost accepted values.
    const struct {
        const char* line;
        bool open;
        Lines said;
        const char* calls;
        int32_t gamePort; // net_gamePort afterwards (18263 before each line)
    } cases[] = {
        {"connect host 0", false, {"Invalid port specified (1 to 65535)"}, "", 18263},
        {"connect host 65536", false, {"Invalid port specified (1 to 65535)"}, "", 18263},
        {"connect host -5", false, {"Invalid port specified (1 to 65535)"}, "", 18263},
        {"connect host 80x", false, {"Invalid port specified (1 to 65535)"}, "", 18263},
        {"connect host 1", false, {}, "host|", 1},
        {"connect 10.0.0.7 65535", false, {}, "10.0.0.7|", 65535},
        {"connect \"a b\"", false, {}, "a b|", 18263},
        {"connect host 27015",
         true,
         {"Cannot connect to server! Close active multiplayer game first"},
         "",
         18263},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Reset();
        ASSERT_TRUE(GetScriptServer().ExecuteString("calls = ''"));
        m_session.m_open = c.open;
        // Put back before each line, so a row that is refused can show that the port was not
        // touched. That includes the last one, whose port is valid but whose session is still
        // open.
        kyvNet::g_netGamePort.SetInt(18263);
        EXPECT_EQ(Run(c.line), c.said);
        EXPECT_EQ(kyvNet::g_netGamePort.GetInt(), c.gamePort);
        const char* calls = "";
        EXPECT_TRUE(GetScriptServer().GetGlobals().GetString("calls", calls));
        EXPECT_STREQ(calls, c.calls);
    }
    kyvNet::g_netGamePort.SetInt(18263);
    GetScriptServer().Shutdown();
}

TEST_F(LevelCommandsTest, CompletionsOfferLevelsGameplaysAndOnlyUsableLanGames) {
    // Calls a completion handler as if the text had been typed, and sorts what it offers so that
    // the expected lists do not depend on the order of the search.
    const auto complete = [](CompletionHandler handler, const char* typed) {
        CompletionList list;
        list.SetPrefix(typed);
        handler(ArgTokens(typed), list);
        Lines entries;
        for (uint32_t i = 0; i < list.Count(); ++i) entries.push_back(list.Get(i));
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    EXPECT_EQ(complete(commands::CompleteLevelName, "map"),
              (Lines{"map levels\\a\\canyon", "map levels\\b\\canyon", "map levels\\demo\\demo",
                     "map levels\\mp_lobby\\mp_lobby"}));
    EXPECT_EQ(complete(commands::CompleteGame, "game levels\\d"), Lines{"game levels\\demo\\demo"});
    // The level is given, so the T narrows the gameplays to the one that starts with it. The next
    // check has no gameplay text yet and must offer all of them.
    EXPECT_EQ(complete(commands::CompleteGame, "game demo T"), (Lines{"game demo Time_Attack"}));
    EXPECT_EQ(complete(commands::CompleteGame, "game demo").size(), size_t(kGameplayTypeCount));

    EXPECT_TRUE(complete(commands::CompleteConnect, "connect").empty()) << "no script server";
    ASSERT_TRUE(GetScriptServer().Init());
    // The addresses come from replies of other machines and end up in a command line, so entries
    // that could not be typed back unchanged are left out. That covers separators, spaces, quotes,
    // empty or numeric addresses, and ports that are fractions, text or outside 1 to 65535. An
    // entry under a name instead of a number still counts.
    ASSERT_TRUE(GetScriptServer().ExecuteString(R"(network = { LANGames = {
        { address = "10.0.0.2", port = 27015 },
        { address = "host-a.lan", port = 1 },
        { address = "z.example", port = 65535 },
        { address = "evil;quit", port = 27015 },
        { address = "a b", port = 27015 },
        { address = "q\"uote", port = 27015 },
        { address = "", port = 27015 },
        { address = 1234, port = 27015 },
        { address = "port0", port = 0 },
        { address = "port65536", port = 65536 },
        { address = "halfport", port = 80.5 },
        { address = "textport", port = "27015" },
        { port = 27015 },
        "not a table",
        named = { address = "named.host", port = 7 },
        -- Lines of 49, 50 and 55 characters: the longer two would be cut
        -- into another address or port.
        { address = "long-host.0123456789.0123456789.lan", port = 12345 },
        { address = "long-host.0123456789.0123456789.lans", port = 12345 },
        { address = "long-host.0123456789.0123456789.012345678.lan", port = 1 },
    } })"));
    // Five entries remain. The longest line kept has 49 characters: 8 for the command and its
    // space, 35 for the address and 6 for the space and port.
    EXPECT_EQ(complete(commands::CompleteConnect, "connect"),
              (Lines{"connect 10.0.0.2 27015", "connect host-a.lan 1",
                     "connect long-host.0123456789.0123456789.lan 12345", "connect named.host 7",
                     "connect z.example 65535"}));
    GetScriptServer().Shutdown();
}

TEST_F(LevelCommandsTest, LoadMapsRunsItsListFromLastToFirstAndRefusesUnsafeNames) {
    // Five lines with six names, three of them refused. The fifth line holds a good name and a
    // refused one, which shows that a refusal drops only that name and not its line.
    m_data.Put("lists/maps.txt", "demo\n"
                                 "\"demo; quit\"\n"
                                 "canyon\n"
                                 "\"demo\x01\"\n"
                                 "\"levels\\b\\canyon\" \"demo#x\"\n");
    ASSERT_TRUE(m_data.Index());
    // Refusals are reported in file order with their line numbers, while the levels below run from
    // the last to the first.
    EXPECT_EQ(Run("load_maps lists/maps.txt"), (Lines{"(lists/maps.txt:2) Level name refused: it holds ';', "
                                                      "a quote, a control character or a comment mark",
                                                      "(lists/maps.txt:4) Level name refused: it holds ';', "
                                                      "a quote, a control character or a comment mark",
                                                      "(lists/maps.txt:5) Level name refused: it holds ';', "
                                                      "a quote, a control character or a comment mark"}));
    // The buffer runs one level, then waits 10 frames before the next.
    Lines levels = {LevelName()};
    // The first level has already been loaded when the loop starts. The other two need about 10
    // frames each, so 60 leaves a good margin.
    for (int frame = 0; frame < 60; ++frame) {
        GetCommandBuffer().Execute();
        // Notes a level only when the name changes, which is enough here because no level follows
        // itself. The event count below would reveal a repeated load.
        if (LevelName() != levels.back()) levels.push_back(LevelName());
    }
    EXPECT_EQ(levels, (Lines{"levels\\b\\canyon", "levels\\a\\canyon", "levels\\demo\\demo"}));
    EXPECT_EQ(Events(), (Lines{"117 0 0", "117 0 0", "117 0 0"}));
    EXPECT_EQ(GetCommandBuffer().GetLength(), 0u);

    // Absolute paths and paths that climb out of the data folder are answered like a missing file,
    // and none of these lines may leave anything in the buffer.
    const struct {
        const char* line;
        Lines said;
    } failures[] = {
        {"load_maps", {"Specify maps list file name"}},
        {"load_maps lists/none.txt", {"Can't open maps list file lists/none.txt"}},
        {"load_maps /etc/hostname", {"Can't open maps list file /etc/hostname"}},
        {"load_maps ../exe/DataSources.txt", {"Can't open maps list file ../exe/DataSources.txt"}},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.line);
        Reset();
        EXPECT_EQ(Run(c.line), c.said);
        EXPECT_EQ(GetCommandBuffer().GetLength(), 0u);
    }
}

// Reads pairs of level and gameplay into the queue and plays the first at once. The popped
// remainder shows what would follow.
TEST_F(LevelCommandsTest, TestGameplaysQueuesItsListAndPlaysTheFirstEntry) {
    // The word all stands for ten types: 1, 5 to 10, and 12 to 14, of which 1 is played and nine
    // stay queued. A last level without a gameplay is dropped silently. After an error nothing is
    // played, but pairs queued before it remain. Empty lines count in the reported line number,
    // hence 3 for Fishing.
    const struct {
        const char* list;
        Lines said;
        const char* played; // the command it appended
        int32_t gameMode;
        Lines queued; // what is left, as "level type"
    } cases[] = {
        {"demo all\ncanyon Greed\n",
         {},
         "map levels\\demo\\demo\n",
         1,
         {"levels\\demo\\demo 5", "levels\\demo\\demo 6", "levels\\demo\\demo 7", "levels\\demo\\demo 8",
          "levels\\demo\\demo 9", "levels\\demo\\demo 10", "levels\\demo\\demo 12", "levels\\demo\\demo 13",
          "levels\\demo\\demo 14", "levels\\a\\canyon 12"}},
        {"levels/b/canyon Knockout_Race demo", {}, "map levels\\b\\canyon\n", 14, {}},
        {"", {}, "", 0, {}},
        {"demo", {}, "", 0, {}},
        {"demo Greed\nnowhere all\n",
         {"(lists/test.txt:2) Level 'nowhere' does not exist"},
         "",
         0,
         {"levels\\demo\\demo 12"}},
        {"demo Greed\n\ncanyon Fishing\n",
         {"(lists/test.txt:3) Wrong gameplay type 'Fishing'"},
         "",
         0,
         {"levels\\demo\\demo 12"}},
        {"\"demo;quit\" all",
         {"(lists/test.txt:1) Level name refused: it holds ';', a quote, a control character or a comment "
          "mark"},
         "",
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        Reset();
        m_data.Put("lists/test.txt", c.list);
        ASSERT_TRUE(m_data.Index());
        // A run in progress with entries of its own: the command starts afresh.
        LevelQueue_Push("levels\\old", 3);
        // Of the two old entries one is played and one is still waiting. Neither may appear in the
        // queue after the command.
        LevelQueue_Push("levels\\old", 4);
        LevelQueue_PlayNext();
        ASSERT_TRUE(LevelQueue_IsTestRun());
        // PlayNext has just put its own map command into the buffer, which would otherwise be
        // compared as the output of this row.
        GetCommandBuffer().Clear();
        g_svGameMode.SetInt(0);

        EXPECT_EQ(Run("test_gameplays lists/test.txt"), c.said);
        // The text is built with an explicit length, so the comparison covers exactly what the
        // buffer holds.
        EXPECT_EQ(std::string(GetCommandBuffer().GetText(), GetCommandBuffer().GetLength()), c.played);
        // The run flag was true before the command, so a row that plays nothing must also end the
        // old run.
        EXPECT_EQ(LevelQueue_IsTestRun(), c.played[0] != '\0');
        EXPECT_EQ(g_svGameMode.GetInt(), c.gameMode);
        Lines queued;
        // Popping empties the queue as well, so the next row starts without leftovers.
        for (LevelQueueEntry entry; LevelQueue_Pop(entry);)
            queued.push_back(std::string(entry.m_level.c_str()) + " " + std::to_string(entry.m_mode));
        EXPECT_EQ(queued, c.queued);
    }

    Reset();
    LevelQueue_Push("levels\\old", 3);
    EXPECT_EQ(Run("test_gameplays"), Lines{"Specify maps list file name"});
    // Both messages are expected because there was no Reset since the run before.
    EXPECT_EQ(Run("test_gameplays lists/none.txt"),
              (Lines{"Specify maps list file name", "Can't open maps list file lists/none.txt"}));
    // Once both failures are through, the old entry is gone too.
    EXPECT_TRUE(GetLevelQueue().IsEmpty());
}

// The queue is a ring whose capacity goes from 0 to 2, 8 and 32, growing as soon as a push takes
// the last free slot. The second half switches to the global queue and the rules for playing from
// it.
TEST_F(LevelCommandsTest, TheLevelQueueGrowsWhenFullAndKeepsItsOrderAcrossTheWrap) {
    LevelQueue queue;
    LevelQueueEntry out;
    // Popping before the first push must fail cleanly, as no storage exists yet.
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(queue.GetCapacity(), 0u);
    const auto push = [&](const char* level, int32_t mode) {
        LevelQueueEntry entry;
        entry.m_level = level;
        entry.m_mode = mode;
        queue.Push(entry);
    };
    const auto popAll = [&] {
        std::string order;
        while (queue.Pop(out)) order += std::string(out.m_level.c_str()) + std::to_string(out.m_mode) + " ";
        return order;
    };

    push("a", 1);
    EXPECT_EQ(queue.GetCapacity(), 2u);
    push("b", 2); // fills two slots: four times as many
    EXPECT_EQ(queue.GetCapacity(), 8u);
    push("c", 3);
    EXPECT_EQ(queue.GetCount(), 3u);
    // Popping all three leaves the ring empty with its head at slot 3 and the capacity still 8,
    // which the wrapped case below builds on.
    EXPECT_EQ(popAll(), "a1 b2 c3 ");

    // Head at 3: seven entries wrap the tail round to 2; after one pop the
    // second push fills the buffer across its end.
    const char* names[] = {"d", "e", "f", "g", "h", "i", "j"};
    for (int i = 0; i < 7; ++i) push(names[i], i);
    EXPECT_EQ(queue.GetCapacity(), 8u);
    EXPECT_EQ(queue.GetCount(), 7u);
    EXPECT_EQ(queue.Pop(out), true);
    EXPECT_STREQ(out.m_level.c_str(), "d");
    // The head is at slot 4 after the pop. This entry goes to slot 2 and the next to slot 3, the
    // last free one, so the ring of 8 is full and grows to 32.
    push("k", 7);
    push("l", 8);
    EXPECT_EQ(queue.GetCapacity(), 32u);
    push("m", 9);
    EXPECT_EQ(queue.GetCount(), 9u);
    // At the time of growth e to h lay at the end of the old storage and i to l at its start. The
    // order comes out right only if both pieces were joined from the head onwards.
    EXPECT_EQ(popAll(), "e1 f2 g3 h4 i5 j6 k7 l8 m9 ");
    EXPECT_TRUE(queue.IsEmpty());

    // Level paths are kept whole.
    const std::string longLevel = "levels\\a_rather_long_folder_name\\and_a_long_level_name";
    // This path has 54 characters and must come back without being cut.
    push(longLevel.c_str(), 4);
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.m_level.c_str(), longLevel);

    // Playing from an empty queue ends the run and loads nothing.
    LevelQueue_Push("levels\\demo\\demo", 2);
    LevelQueue_PlayNext();
    EXPECT_TRUE(LevelQueue_IsTestRun());
    // The second call finds nothing left. It must clear the run flag, and the comparison below
    // shows that it added no command.
    LevelQueue_PlayNext();
    EXPECT_FALSE(LevelQueue_IsTestRun());
    EXPECT_EQ(std::string(GetCommandBuffer().GetText(), GetCommandBuffer().GetLength()),
              "map levels\\demo\\demo\n");

    // The next level goes ahead of commands still waiting in the buffer.
    GetCommandBuffer().Clear();
    // These commands must remain in the buffer behind the map command. If the level were appended
    // instead, it would wait behind them and the quit would come first.
    GetCommandBuffer().Append("wait 100; quit\n");
    LevelQueue_Push("levels\\demo\\demo", 1);
    LevelQueue_PlayNext();
    EXPECT_EQ(std::string(GetCommandBuffer().GetText(), GetCommandBuffer().GetLength()),
              "map levels\\demo\\demo\nwait 100; quit\n");

    // A level name that could end or cut its command never reaches the buffer.
    GetCommandBuffer().Clear();
    // Played as it stands, this name would end the map command at the semicolon and run quit as a
    // command of its own.
    LevelQueue_Push("levels\\x;quit", 2);
    LevelQueue_PlayNext();
    EXPECT_EQ(GetCommandBuffer().GetLength(), 0u);
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "LevelQueue: the level name of an entry refused"), 1);
    // Separators, both kinds of quotes, control characters including 0x7F, and the comment marks #
    // and // are refused. A single slash is fine, as the list below shows.
    for (const char* word : {"a;b", "a\"b", "a'b", "a\tb", "a#b", "a//b", "a\x7f"})
        EXPECT_FALSE(IsPlainCommandWord(word)) << word;
    // The empty word and words with spaces pass, so this check does not replace the lookup that
    // decides whether a level exists.
    for (const char* word : {"", "levels\\demo\\demo", "levels/demo/demo", "a b", "$(x)"})
        EXPECT_TRUE(IsPlainCommandWord(word)) << word;
}

} // namespace
} // namespace kyv::ai
