// The online layer's service callbacks and session machine over the
// stand-in, with real network systems over its peer-to-peer carrier: quit
// requests of the service, the overlay's pause, the lobby members' session
// requests, hosting (a
// lobby with the session's data, a game server that logs on, an online
// server, the level, the UI's event), its failures, joining a lobby's game
// server, invitations, the delayed leave of a host and the states without a
// function. The frame clock is driven by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "net/NetGameHooks.h"
#include "net/NetworkSystem.h"
#include "platform/online/OnlineLobbies.h"
#include "platform/online/OnlineNetworking.h"
#include "platform/online/OnlineService.h"
#include "platform/os/System.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "world/game/OverlayPause.h"
#include "world/player/LevelCommands.h"
#include "world/player/NetSession.h"
#include "world/player/OnlineServices.h"

namespace kyv::ai::session_test {
namespace {

using Lines = std::vector<std::string>;

// Two ids from the same local range. kTester is the user that SetUp signs in. kOtherHost never
// signs in here and appears only as owner or member in the lobby table.
constexpr uint64_t kTester = online::kLocalIdBase + 5;
constexpr uint64_t kOtherHost = online::kLocalIdBase + 9;
constexpr float kFrame = 1.0f / 30.0f;

// The network system's game side: accepts everyone, loads nothing.
struct QuietHooks : kyvNet::NetGameHooks {
    uint32_t GetEntityDefCount() const override { return 0; }
    const char* GetEntityDefName(uint32_t) const override { return ""; }
    bool CanAcceptClient() override { return true; }
    // Written with backslashes, and the hosting test expects the cvar cl_levelName to hold exactly
    // this form after a start on "demo".
    std::string GetLevelPath() const override { return "levels\\demo\\demo"; }
    void OnClientJoined(kyvNet::NetworkSystem&, int32_t) override {}
    void OnClientLoading(kyvNet::NetworkSystem&, int32_t) override {}
    void OnClientReady(kyvNet::NetworkSystem&, int32_t, const char*, kyvNet::BitStream&) override {}
    void OnClientGameMessage(kyvNet::NetworkSystem&, int32_t, kyvNet::BitStream&) override {}
    void OnPlayerLeft(kyvNet::NetworkSystem&, int32_t, uint32_t) override {}
    void OnServerClosed(kyvNet::NetworkSystem&, uint32_t) override {}
    void OnAccepted(kyvNet::NetworkSystem&, int32_t) override {}
    // Answers yes without loading, which is enough for the join test: it stops as soon as the
    // client reports the loading state.
    bool RequestLevelLoad(const char*) override { return true; }
    void OnServerGameMessages(kyvNet::NetworkSystem&, kyvNet::BitStream&) override {}
    void OnDisconnected(kyvNet::NetworkSystem&, uint32_t) override {}
    std::string GetLocalNickname() const override { return "tester"; }
    void WriteLocalUserInfo(kyvNet::BitStream&) const override {}
    void OnLanGames(const kyvNet::NetLANLocator&) override {}
    void SetNetworkFlags(bool, bool, bool) override {}
};

// The UI's session events and the level loads.
class NotedEvents : public KernelModule {
public:
    // Notes an event as its id and first parameter with a space between, so event 50041 with
    // parameter 3 becomes "50041 3". The tests compare whole lists of these lines, which checks
    // order and number as well as content.
    bool HandleEvent(const KernelEvent& event) override {
        m_events.push_back(std::to_string(event.id) + " " + std::to_string(event.param1));
        return true;
    }
    Lines m_events;
};

// Stands for the level the program is in. Tests assign it to play a level change, since no map is
// loaded. TestLevel hands out a pointer into this string, so a pointer taken before an assignment
// must not be used after it.
std::string g_level;
const char* TestLevel() {
    return g_level.c_str();
}

// The hosting test finds its default, 12, in the lobby's "game_length" and changes it to 20. It
// outlives a test, so a test that changes it has to put 12 back.
Cvar g_limit("test_onlineSessionLimit", "12", nullptr, 0, 1, 99);
// Answers for mode 2 alone and gives null for other modes, so a test that wants a limit in the
// lobby data must first set sv_gameMode to 2.
Cvar* LimitOfModeTwo(int32_t mode) {
    return mode == 2 ? &g_limit : nullptr;
}

class OnlineServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The kernel is made by the first test that finds none, and TearDown leaves it in place.
        // What a test adds to it must therefore be taken out again.
        if (GetKernel() == nullptr) CreateKernel();
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        m_clock = Timer::SaveClock();
        // The transport reads the real counter too: the test's runs an hour
        // ahead of it, so those reads add nothing.
        m_frequency = os::QueryCounterFrequency();
        m_counter = os::QueryCounter() + 3600 * m_frequency;
        Timer::StartClock(m_counter, m_frequency);
        m_log = std::make_unique<test::LogCapture>(LOG_WARNING | LOG_ERROR, test::LogCapture::Dispatcher::Create);
        ASSERT_TRUE(m_data.Create("kyv_online_session"));
        m_data.Put("levels/demo/demo.map", "zone x\n");
        ASSERT_TRUE(m_data.Index());
        m_slot = GetKernel()->AddModule(&m_noted);
        ASSERT_GE(m_slot, 0);
        GetKernel()->Subscribe(m_slot, kEventOnlineSession);
        GetKernel()->Subscribe(m_slot, kEventLoadMap);
        // Delivers what was still queued, and the next line throws it away, so a test's first
        // Events() call holds only what that test caused.
        GetKernel()->Dispatch();
        m_noted.m_events.clear();
        GetCommandBuffer().Clear();
        online::ResetOnlineNetworking();
        online::GetOnlineLobbies().Clear();
        // The user name given here is the one the hosting test expects as the lobby's "name".
        ASSERT_TRUE(online::GetOnlineService().StartupAs((m_data.Root() + "/Online").c_str(), "tester", kTester));
        ASSERT_TRUE(m_host.Startup(&m_hooks));
        ASSERT_TRUE(m_joiner.Startup(&m_hooks));
        g_level = "demo";
        SetCurrentLevelQuery(&TestLevel);
        SetGameLimitQuery(&LimitOfModeTwo);
        SteamServices& services = GetSteamServices();
        // The services object is shared by the whole program, so state left by another test is
        // dropped before Init.
        services.Reset();
        services.Init();
        services.SetNetworkSystem(&m_host);
        // Drops what the setup itself logged. Several tests compare the complete list of captured
        // lines, so one extra warning would fail them.
        m_log->Clear();
    }
    // Takes things down roughly in reverse: the services first, while the network systems they use
    // still run, then the network systems, then the online layer beneath them.
    void TearDown() override {
        SteamServices& services = GetSteamServices();
        services.Shutdown();
        services.Reset();
        services.SetNetworkSystem(nullptr);
        SetCurrentLevelQuery(nullptr);
        SetGameLimitQuery(nullptr);
        m_joiner.Shutdown();
        m_host.Shutdown();
        GetCommandBuffer().Clear();
        online::ResetOnlineNetworking();
        online::GetOnlineLobbies().Clear();
        online::GetOnlineService().Shutdown();
        GetKernel()->Dispatch();
        // The kernel outlives the fixture and was given a pointer to m_noted, a fixture member, so
        // the module has to leave before the fixture is destroyed.
        GetKernel()->RemoveModule(m_slot);
        GetFileServer()->Shutdown();
        m_data.Remove();
        m_log.reset();
        Timer::RestoreClock(m_clock);
    }

    // One game frame of the given real length: the window pump's client
    // callbacks, then the online step.
    void Frame(float seconds = kFrame) {
        if (m_realClock) {
            Timer::Update();
        } else {
            // Turns seconds into counter ticks, with 0.5 added to round to the nearest. With
            // 10,000,000 ticks a second, a frame of 1/30 s adds 333,333. The product is taken in
            // double because a float could not hold large tick counts exactly.
            m_counter += uint64_t(double(seconds) * double(m_frequency) + 0.5);
            Timer::UpdateFromCounter(m_counter);
        }
        Timer::BeginPass();
        // Callbacks run before the services' step, so an answer to something asked in this frame's
        // step is heard in the next frame at the earliest. This is why the hosting test needs two
        // frames before it sees its lobby.
        online::RunCallbacks();
        GetSteamServices().Update();
    }
    // A transport that services its host waits on the real time: from here
    // frames take the real time that passed.
    void UseRealClock() {
        // Gives the timer back the clock saved in SetUp, because the driven one stands an hour
        // ahead. From here the seconds passed to Frame have no effect.
        Timer::RestoreClock(m_clock);
        m_realClock = true;
    }
    // Frames until the machine reaches the state (or 100 frames pass).
    bool FramesUntilState(int32_t id) {
        // The state is looked at before a frame is run, so a machine already there costs no frame.
        // At the default length, 100 frames are about 3.3 seconds of driven time, too short for a
        // wait such as the log-on timeout.
        for (int32_t i = 0; i < 100 && GetSteamServices().GetCurrentStateId() != id; ++i) Frame();
        return GetSteamServices().GetCurrentStateId() == id;
    }
    // True means only that the start was taken on. The lobby, the game server and the level follow
    // over later frames, so callers run frames before they look for them.
    static bool StartHosting() { return GetSteamServices().ServerStart("demo", false, ScriptDict()); }
    Lines Events() {
        // Events wait in the kernel until dispatched, so they are delivered first. The swap then
        // empties the notes, and a call returns only what came since the previous one.
        GetKernel()->Dispatch();
        Lines events;
        events.swap(m_noted.m_events);
        return events;
    }
    // Makes a lobby in the table with a name and a game type but no game server. The join test
    // attaches one itself, while the invitation test does without because it only checks that the
    // lobby is entered.
    static uint64_t GameServerLobby(uint64_t owner) {
        online::OnlineLobbies& lobbies = online::GetOnlineLobbies();
        const uint64_t lobby = lobbies.CreateLobby(owner, 8);
        lobbies.SetData(lobby, "name", "elsewhere");
        lobbies.SetData(lobby, "gameType", "0");
        return lobby;
    }

    Timer::ClockState m_clock{};
    uint64_t m_frequency = 1;
    uint64_t m_counter = 0;
    bool m_realClock = false;
    std::unique_ptr<test::LogCapture> m_log;
    test::TempDataFolder m_data;
    NotedEvents m_noted;
    int32_t m_slot = -1;
    // One object serves both network systems. It is declared before them so that it is destroyed
    // after them, as both were given its address.
    QuietHooks m_hooks;
    kyvNet::NetworkSystem m_host;
    kyvNet::NetworkSystem m_joiner;
};

// Dispatch() returning true is read as a request to quit. The lobby update is the control case, a
// callback that must not quit.
TEST_F(OnlineServicesTest, TheServiceGoingAwayQuitsOnceAndItsShutdownEachTime) {
    const struct {
        int32_t callback;
        bool quitsFirst;
        bool quitsSecond;
    } cases[] = {
        {online::kCallbackIpcFailure, true, false},
        {online::kCallbackServiceShutdown, true, true},
        {online::kCallbackLobbyDataUpdate, false, false},
    };
    // The order of the cases matters: the service shutdown runs after the failure callback has
    // used up its single quit, and must still quit both times.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callback);
        GetKernel()->Dispatch();
        online::PostCallback(c.callback, false, nullptr, 0);
        online::RunCallbacks();
        EXPECT_EQ(GetKernel()->Dispatch(), c.quitsFirst);
        online::PostCallback(c.callback, false, nullptr, 0);
        online::RunCallbacks();
        EXPECT_EQ(GetKernel()->Dispatch(), c.quitsSecond);
    }
    // After a shutdown of the layer nothing is heard.
    GetSteamServices().Shutdown();
    online::PostCallback(online::kCallbackServiceShutdown, false, nullptr, 0);
    online::RunCallbacks();
    EXPECT_FALSE(GetKernel()->Dispatch());
}

// While the overlay shows over a game with a signed-in user and no network
// session, the pause menu is asked for every frame.
class OpenSession : public NetSession {
public:
    bool IsHostOpen() const override { return m_open; }
    bool m_open = false;
};

// The first case meets all conditions, and the others each change one of them, so a failing case
// points to the condition that was missed.
TEST_F(OnlineServicesTest, TheOverlayPausesOnlyASignedInGameWithoutASession) {
    const struct {
        const char* name;
        bool overlay;
        const char* user; // null: the service is not running
        bool session;
        int32_t pauses; // after two frames
    } cases[] = {
        {"paused", true, "player", false, 2},    {"no overlay", false, "player", false, 0},
        {"not running", true, nullptr, false, 0}, {"nobody signed in", true, "", false, 0},
        {"network game", true, "player", true, 0},
    };
    ASSERT_TRUE(GetScriptServer().Init());
    OpenSession session;
    SetNetSession(&session);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the script's UI with a counter and sets it to zero for each case. The count is
        // thus the number of times the menu was really asked for through script.
        ASSERT_TRUE(GetScriptServer().ExecuteString(
            "pauses = 0 UI = {} function UI:ShowPauseMenu() pauses = pauses + 1 end", "ui"));
        // The service is restarted with the case's user. A null name leaves it stopped, while an
        // empty one starts it with nobody signed in.
        online::GetOnlineService().Shutdown();
        if (c.user) online::GetOnlineService().StartupAs((m_data.Root() + "/Online").c_str(), c.user, kTester);
        session.m_open = c.session;
        SetOverlayActive(c.overlay);
        // Two frames tell a request per frame from a single request when the overlay appears: the
        // first case must count 2, not 1.
        Frame();
        Frame();
        // Starts at -1, a value no case expects, so a failed read cannot pass for zero pauses.
        int32_t pauses = -1;
        EXPECT_TRUE(GetScriptServer().GetGlobals().GetInt("pauses", pauses));
        EXPECT_EQ(pauses, c.pauses);
        // The overlay flag and the pause's own state live outside the fixture, so both are cleared
        // before the next case.
        SetOverlayActive(false);
        ResetOverlayPause();
    }
    // The session is a local object, so the global pointer to it has to go before the function
    // ends.
    SetNetSession(nullptr);
    GetScriptServer().Shutdown();
}

// Both ends live in this process: the user's networking sends, the game server's receives. Whether
// the packet arrives shows whether the session request was accepted.
TEST_F(OnlineServicesTest, OnlyMembersOfTheCurrentLobbyGetASessionWithTheGameServer) {
    ASSERT_TRUE(StartHosting());
    ASSERT_TRUE(FramesUntilState(kStateSessionPreGame));
    const uint64_t lobby = GetSteamServices().GetCurrentLobby();
    online::OnlineNetworking* server = online::GetGameServerNetworking();
    online::OnlineNetworking* user = online::GetUserNetworking();
    ASSERT_NE(server, nullptr);
    ASSERT_NE(user, nullptr);
    // The member case has to come first, because the other one makes the user leave the lobby for
    // good.
    for (const bool member : {true, false}) {
        SCOPED_TRACE(member);
        if (!member) {
            // The user leaves the lobby, which another member keeps.
            ASSERT_TRUE(online::GetOnlineLobbies().JoinLobby(lobby, kOtherHost));
            online::GetOnlineLobbies().LeaveLobby(lobby, kTester);
        }
        m_log->Clear();
        // The user's first packet asks the game server for a session; the
        // request is heard in the online step's game-server pump.
        ASSERT_TRUE(user->SendP2PPacket(online::GameServerId(), "x", 1, online::P2PSendType::Unreliable, 0));
        Frame();
        uint32_t size = 0;
        EXPECT_EQ(server->IsP2PPacketAvailable(&size, 0), member);
        EXPECT_EQ(m_log->Contains(LOG_WARNING, "not a member of the lobby"), !member);
        char byte = 0;
        uint64_t from = 0;
        if (member) {
            // Reading takes the packet out of the queue. Left there, it would make the second pass
            // see a packet although its sender was refused.
            EXPECT_TRUE(server->ReadP2PPacket(&byte, 1, &size, &from, 0));
        }
        // Ends the session so that the next packet has to ask for a new one. With the old session
        // still open, the second pass would not test the membership check.
        server->CloseP2PSessionWithUser(kTester);
    }
}

TEST_F(OnlineServicesTest, AHostPublishesItsLobbyLogsOnOpensAnOnlineServerAndLoadsTheLevel) {
    // Mode 2 is the one LimitOfModeTwo answers for, so "game_length" below becomes the limit's 12.
    // The mode is set back to 0 at the end because the cvar outlives the test.
    ASSERT_TRUE(FindCvar("sv_gameMode")->SetInt(2));
    ASSERT_TRUE(StartHosting());
    EXPECT_EQ(GetSteamServices().GetCurrentStateId(), kStateSessionCreateHost);
    Frame(); // the lobby is asked for
    EXPECT_EQ(GetSteamServices().GetCurrentLobby(), 0u);
    Frame(); // created (client pump); the game server starts and logs on
    const uint64_t lobby = GetSteamServices().GetCurrentLobby();
    ASSERT_NE(lobby, 0u);
    EXPECT_TRUE(GetSteamServices().IsGameServerStarted());
    ASSERT_TRUE(FramesUntilState(kStateSessionPreGame));
    EXPECT_TRUE(GetSteamServices().IsGameServerLoggedOn());

    const online::OnlineLobbies& lobbies = online::GetOnlineLobbies();
    EXPECT_EQ(lobbies.GetOwner(lobby), kTester);
    EXPECT_EQ(lobbies.GetGameServer(lobby), online::GameServerId());
    // The comparison above would also hold if both ids were zero, so the id itself is checked too.
    EXPECT_NE(lobbies.GetGameServer(lobby), 0u);
    const struct {
        const char* key;
        std::string value;
    } data[] = {
        {"name", "tester"},
        {"gameType", "0"},
        {"gameMode", "2"},
        {"gameplay", "2"},
        {"nextLevel", FindCvar("sv_nextLevel")->GetString()},
        {"bots", FindCvar("sv_numBots")->GetString()},
        {"vehicle_class", FindCvar("sv_vehicleClass")->GetString()},
        {"game_length", "12"},
        {"curPlayers", "1"},
    };
    for (const auto& d : data) EXPECT_EQ(lobbies.GetData(lobby, d.key), d.value) << d.key;
    EXPECT_TRUE(m_host.IsServer());
    EXPECT_EQ(GetSteamServices().GetSessionMatchmaking(), kMatchmakingOnline);
    // The level load must come before the session event. Parameter 0 of event 50041 is the good
    // outcome; the failure tests see 3 for hosting and 5 for joining.
    EXPECT_EQ(Events(), (Lines{std::to_string(kEventLoadMap) + " 1", "50041 0"}));
    EXPECT_STREQ(FindCvar("cl_levelName")->GetString(), "levels\\demo\\demo");

    // A member joining refreshes the count; a settings change the data.
    ASSERT_TRUE(online::GetOnlineLobbies().JoinLobby(lobby, kOtherHost));
    Frame();
    EXPECT_STREQ(lobbies.GetData(lobby, "curPlayers"), "2");
    ASSERT_TRUE(g_limit.SetInt(20));
    GetSteamServices().UpdateLobbyData();
    EXPECT_STREQ(lobbies.GetData(lobby, "game_length"), "20");
    // Starting the game does two things to the lobby: it writes "gameStarted" and closes the lobby
    // to new members. Ending it opens the lobby again.
    GetSteamServices().SetGameStarted(true);
    EXPECT_STREQ(lobbies.GetData(lobby, "gameStarted"), "1");
    EXPECT_FALSE(lobbies.IsJoinable(lobby));
    GetSteamServices().SetGameStarted(false);
    EXPECT_TRUE(lobbies.IsJoinable(lobby));
    // The whole hosting run up to here must not have logged a single warning or error.
    EXPECT_TRUE(m_log->SourcedLines().empty());
    m_host.Close(kyvNet::kCloseServerClosed);
    ASSERT_TRUE(g_limit.SetInt(12));
    ASSERT_TRUE(FindCvar("sv_gameMode")->SetInt(0));
}

// Each case breaks another step of hosting, and all must end alike: one error line, one event with
// parameter 3, and no lobby, game server of its own or open network left.
TEST_F(OnlineServicesTest, AHostThatCannotGoOnReportsThreeAndLeavesEverything) {
    enum Fault { kNoLogOn, kNoLobby, kServerRunning, kNoNetwork };
    const struct {
        Fault fault;
        const char* line;
        // The log-on case has to wait out a timeout. Frames of one second get there within the
        // 100-frame cap, where 100 frames of 1/30 s would cover only 3.3 seconds.
        float seconds; // frame length while waiting
    } cases[] = {
        {kNoLogOn, "SteamServices: ERROR: Failed call SteamGameServer_Init() by timeout", 1.0f},
        {kNoLobby, "SteamServices: ERROR: Failed to create lobby. errCode = 2", kFrame},
        {kServerRunning, "SteamServices: ERROR: SteamGameServer_Init() call failed", kFrame},
        {kNoNetwork, "SteamServices: ERROR: Cannot startup server due to network error!", kFrame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        online::SetGameServerLogOnRefused(c.fault == kNoLogOn);
        // A game server that already runs makes the machine's own start fail.
        if (c.fault == kServerRunning) {
            ASSERT_TRUE(online::GameServerInit(0, 1, 2, "x"));
        }
        // A full lobby table makes the creation fail.
        for (uint32_t i = 0; c.fault == kNoLobby && i < online::kMaxLobbies; ++i)
            online::GetOnlineLobbies().CreateLobby(kOtherHost, 2);
        // Without one of its own the machine asks for the program's, which
        // these tests do not make.
        GetSteamServices().SetNetworkSystem(c.fault == kNoNetwork ? nullptr : &m_host);
        m_log->Clear();
        ASSERT_TRUE(StartHosting());
        int32_t frames = 0;
        // The cap keeps a machine that never gives up from hanging the test; the check after the
        // loop then reports it.
        while (GetSteamServices().IsBusy() && frames < 100) {
            Frame(c.seconds);
            ++frames;
        }
        EXPECT_FALSE(GetSteamServices().IsBusy());
        // At one second a frame, 30 frames mean the machine kept waiting for about half a minute
        // before giving up.
        if (c.fault == kNoLogOn) {
            EXPECT_GE(frames, 30);
        }
        EXPECT_EQ(m_log->SourcedLines(), Lines{c.line});
        EXPECT_EQ(Events(), Lines{"50041 3"});
        EXPECT_EQ(GetSteamServices().GetCurrentLobby(), 0u);
        EXPECT_FALSE(GetSteamServices().IsGameServerStarted());
        // In the already running case the game server is not the machine's own, so it must still
        // run after the failure. In the other cases none may be left.
        EXPECT_EQ(online::GameServerIsRunning(), c.fault == kServerRunning);
        EXPECT_FALSE(m_host.IsActive());
        // Stops the game server the test itself started, and the next lines empty the filled table
        // and allow log-ons again, so no fault reaches the next case.
        online::GameServerShutdown();
        online::GetOnlineLobbies().Clear();
        online::SetGameServerLogOnRefused(false);
    }
}

// One process plays both sides: m_host is the other host's online server and m_joiner the network
// system the services connect with. They meet over the peer-to-peer carrier.
TEST_F(OnlineServicesTest, AJoinConnectsToTheLobbysGameServerOrReportsFive) {
    UseRealClock();
    // Another host's lobby with a running game server and its online server.
    ASSERT_TRUE(online::GameServerInit(0, 18263, kGameServerQueryPort, kGameServerVersion));
    online::GameServerLogOn();
    // Lets the game server hear the answer to its log-on before its id is read and given to the
    // lobbies.
    online::RunGameServerCallbacks();
    const uint64_t serverId = online::GameServerId();
    const uint64_t hosted = GameServerLobby(kOtherHost);
    online::GetOnlineLobbies().SetGameServer(hosted, serverId);
    const uint64_t serverless = GameServerLobby(kOtherHost);
    // This lobby also has a game server while the search runs. It is taken away later, with the
    // result list already held, so the join meets a lobby that changed after it was found.
    online::GetOnlineLobbies().SetGameServer(serverless, serverId);
    ASSERT_TRUE(m_host.OpenServer(kyvNet::kKindOnline));
    GetSteamServices().SetNetworkSystem(&m_joiner);

    ASSERT_TRUE(GetSteamServices().SearchSession(-1, false, true, nullptr));
    Frame();
    // The results keep the order of creation: index 0 is the hosted lobby and index 1 the one that
    // loses its server. The joins below rely on it.
    ASSERT_EQ(GetSteamServices().GetResults().size(), 2u);
    EXPECT_EQ(Events(), Lines{"50041 0"});

    // An index past the results ends the state without a word.
    GetSteamServices().GotoState(kStateSessionCreateClient, 2.0f);
    Frame();
    EXPECT_FALSE(GetSteamServices().IsBusy());
    EXPECT_EQ(Events(), Lines{});

    // A lobby whose game server stopped since the search: no connection.
    online::GetOnlineLobbies().SetGameServer(serverless, 0);
    ASSERT_TRUE(GetSteamServices().ConnectSession(1));
    for (int32_t i = 0; i < 3; ++i) Frame();
    EXPECT_FALSE(GetSteamServices().IsBusy());
    EXPECT_EQ(Events(), Lines{"50041 5"});
    // The failed join must also undo its entry, or the user would stay a member of a lobby without
    // a game.
    EXPECT_FALSE(online::GetOnlineLobbies().IsMember(serverless, kTester));

    // The first: entered, connected to the game server, and the server's
    // session request accepted for the member.
    ASSERT_TRUE(GetSteamServices().ConnectSession(0));
    ASSERT_TRUE(FramesUntilState(kStateSessionPreGame));
    EXPECT_EQ(GetSteamServices().GetCurrentLobby(), hosted);
    EXPECT_EQ(GetSteamServices().GetGameServerId(), serverId);
    EXPECT_TRUE(m_joiner.IsClient());
    bool loading = false;
    // Connecting takes several exchanges, so both network systems are stepped in turn, and Frame
    // pumps the callbacks through which the session requests are accepted. The loop ends at the
    // loading state or after 200 rounds.
    for (int32_t i = 0; i < 200 && !loading; ++i) {
        m_joiner.Update(0.0f);
        m_host.Update(0.0f);
        Frame();
        loading = m_joiner.GetClientState() == kyvNet::kClientLoading;
    }
    EXPECT_TRUE(loading);
    // The server knows its new client by the user's online id, which shows that the connection
    // came over the peer-to-peer carrier.
    EXPECT_EQ(m_host.GetSlot(1).remoteSteamId, kTester);
    EXPECT_EQ(Events(), Lines{});
    m_joiner.Close(kyvNet::kCloseClientLeft);
    m_host.Close(kyvNet::kCloseServerClosed);
}

TEST_F(OnlineServicesTest, AnInvitationJoinsFromTheMainMenuAndLoadsItFirstElsewhere) {
    const uint64_t invited = GameServerLobby(kOtherHost);
    for (const bool onMenu : {true, false}) {
        SCOPED_TRACE(onMenu);
        // Makes the machine idle again. The join begun by the first pass would otherwise still be
        // busy, and a busy machine ignores invitations, as the end of this test shows.
        GetSteamServices().Reset();
        GetCommandBuffer().Clear();
        // The menu's name is written "MainMenu" here and "mainmenu" further down; both must be
        // recognised, so letter case may not count.
        g_level = onMenu ? "MainMenu" : "demo";
        online::GameLobbyJoinRequested request{invited, kOtherHost};
        online::PostCallback(online::kCallbackGameLobbyJoinRequested, false, &request, sizeof request);
        online::RunCallbacks();
        EXPECT_EQ(GetSteamServices().GetCurrentStateId(), kStateGameInvitation);
        GetSteamServices().Update();
        if (!onMenu) {
            // The command is only put in the buffer, and nothing in this test runs it. The machine
            // therefore has to keep waiting in the invitation state until the level name is
            // changed by hand.
            EXPECT_EQ(std::string(GetCommandBuffer().GetText(), GetCommandBuffer().GetLength()), "map mainmenu;");
            GetSteamServices().Update();
            EXPECT_EQ(GetSteamServices().GetCurrentStateId(), kStateGameInvitation);
            g_level = "mainmenu";
            GetSteamServices().Update();
        }
        // The join: entered at the next client pump.
        EXPECT_EQ(GetSteamServices().GetCurrentStateId(), kStateSessionCreateClient);
        GetSteamServices().Update();
        online::RunCallbacks();
        EXPECT_EQ(GetSteamServices().GetCurrentLobby(), invited);
    }
    // A second invitation while busy is ignored.
    m_log->Clear();
    // The second pass left the machine in the middle of its join, so this invitation finds it
    // busy.
    online::GameLobbyJoinRequested request{invited, kOtherHost};
    online::PostCallback(online::kCallbackGameLobbyJoinRequested, false, &request, sizeof request);
    online::RunCallbacks();
    EXPECT_EQ(m_log->SourcedLines(),
              Lines{"SteamServices: ERROR: Invite ignored because steam multiplayer statemachine already started"});
}

TEST_F(OnlineServicesTest, AClosedSessionIsLeftHalfASecondLaterByAHostAndAtOnceByAClient) {
    for (const bool host : {true, false}) {
        SCOPED_TRACE(host);
        GetSteamServices().Reset();
        if (host) {
            ASSERT_TRUE(StartHosting());
            ASSERT_TRUE(FramesUntilState(kStateSessionPreGame));
        } else {
            // Puts the machine straight into the running state with nothing hosted, which is how
            // it tells a client's session from a host's here.
            GetSteamServices().GotoState(kStateSessionPreGame, 0.0f);
        }
        m_host.Close(kyvNet::kCloseServerClosed); // the test's hooks do not forward it
        GetSteamServices().OnNetworkClosed();
        // Both sides enter the delete state at once; only the leaving itself is delayed for a
        // host.
        EXPECT_EQ(GetSteamServices().GetCurrentStateId(), kStateSessionDelete);
        if (host) {
            // Two steps of 0.3 s stand on either side of the half second: after 0.3 the lobby and
            // game server must still be there, after 0.6 they must be gone.
            Frame(0.3f);

            EXPECT_TRUE(GetSteamServices().IsGameServerStarted());
            EXPECT_NE(GetSteamServices().GetCurrentLobby(), 0u);
            Frame(0.3f);
        } else {
            Frame();
        }
        EXPECT_FALSE(GetSteamServices().IsBusy());
        EXPECT_FALSE(GetSteamServices().IsGameServerStarted());
        EXPECT_EQ(GetSteamServices().GetCurrentLobby(), 0u);
        EXPECT_FALSE(online::GameServerIsRunning());
        // Drops this pass's events without checking them.
        Events();
    }
}

TEST_F(OnlineServicesTest, StatesWithoutAFunctionLogAndLeaveTheMachineIdle) {
    const struct {
        int32_t id;
        const char* line;
    } cases[] = {
        {kStateSessionStart, "StateThread: ERROR: Could not find state 'SESSION_START' for entity 'unknown'"},
        {kStateSessionSearch, "StateThread: ERROR: state 'SESSION_SEARCH' (stage: 0) failed for 'unknown'"},
        {kStateSessionFinish, "StateThread: ERROR: state 'SESSION_FINISH' (stage: 0) failed for 'unknown'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        m_log->Clear();
        // A failed state stays current, so the next case simply goes to its own state from there,
        // with no reset in between.
        GetSteamServices().GotoState(c.id, 0.0f);
        Frame();
        EXPECT_EQ(m_log->SourcedLines(), Lines{c.line});
    }
    // Only the missing state leaves the machine idle; a failed one stays.
    GetSteamServices().GotoState(kStateSessionStart, 0.0f);
    // No frame is run before this check, so going to a state without a function must leave the
    // machine idle at once.
    EXPECT_FALSE(GetSteamServices().IsBusy());
}

} // namespace
} // namespace kyv::ai::session_test
