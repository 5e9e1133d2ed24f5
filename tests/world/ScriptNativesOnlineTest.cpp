// The online-service natives over the stand-in's lobbies and statistics: a
// search answered at the next frame and its result table, script session
// indices that start a join, the search filters, a pending search,
// search-and-join, the refusals of hosting and the settings a host takes, a
// service without a user, the achievements file (one past the size limit, a
// failed store retried), and the fixed answers of the other service's
// natives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "platform/online/OnlineLobbies.h"
#include "platform/online/OnlineNetworking.h"
#include "platform/online/OnlineService.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/ScriptEval.h"
#include "support/TempDataFolder.h"
#include "world/player/NetSession.h"
#include "world/player/OnlineServices.h"
#include "world/script/ScriptNatives.h"

namespace kyv::ai {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The tester and the other host have different ids, so a published lobby belongs to someone other
// than the signed-in user. Both count up from kLocalIdBase; a number such as 12345 is not accepted
// as a game server's id.
constexpr uint64_t kTester = online::kLocalIdBase + 5;
constexpr uint64_t kOtherHost = online::kLocalIdBase + 9;

// Overrides the one query these tests steer, whether a host is open. What else the natives may ask
// of a session gets the answers of NetSession itself.
class OpenSession : public NetSession {
public:
    bool IsHostOpen() const override { return m_open; }
    bool m_open = false;
};

// A kernel module that writes down the events delivered to it as "<id> <first parameter>". A
// finished search arrives as "50041 0" when lobbies were found and "50041 1" when none were;
// "50041 5" ends a join that found no network system.
class NotedSearches : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        m_events.push_back(std::to_string(event.id) + " " + std::to_string(event.param1));
        return true;
    }
    Lines m_events;
};

// The settings a host's properties change (the rules library, which owns
// them, is not linked here).
Cvar g_nextLevel(CVAR_STRING, "sv_nextLevel", "nz1", nullptr, 0);
// Objects at namespace scope are constructed before a test runs, so these cvars are registered by
// the time SetUp closes registration.
Cvar g_numBots("sv_numBots", "5", nullptr, 0, 0, 15);
Cvar g_vehicleClass("sv_vehicleClass", "0", nullptr, 0, 0, 7);
// This one is reached through LapsOfModeOne, which SetUp installs as the limit query, so its name
// can be anything unused.
Cvar g_lapCount("test_onlineLaps", "3", nullptr, 0, 1, 99);

// Mode 1 has a limit setting, the others none.
Cvar* LapsOfModeOne(int32_t mode) {
    // A null answer means the mode has no limit to set: with {gameplay = 3, game_length = 7} the
    // lap count stays at 3.
    return mode == 1 ? &g_lapCount : nullptr;
}

// Runs the online natives over an in-process lobby list and a storage folder inside a temporary
// data folder. A script call starts an operation, Frame moves the service's state machine on,
// online::RunCallbacks delivers lobby entry, and Searches collects the events the kernel queued
// meanwhile. The tests take these steps one at a time to look at the states between them. Kernel,
// services and lobbies are global, so SetUp and TearDown both reset them.
class ScriptNativesOnlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The kernel is created once and kept for later tests, so whatever a test adds to it must
        // be taken out again in TearDown.
        if (GetKernel() == nullptr) CreateKernel();
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        m_log = std::make_unique<test::LogCapture>(LOG_ALL, test::LogCapture::Dispatcher::Create);
        ASSERT_TRUE(m_data.Create("kyv_online_natives"));
        // The level has to be on disk before Index runs. It is the one Steam_ServerStart finds as
        // 'demo'.
        m_data.Put("levels/demo/demo.map", "zone x\n");
        ASSERT_TRUE(m_data.Index());
        ASSERT_TRUE(GetScriptServer().Init());
        GameScriptNatives::Register();
        // The returned slot number identifies the module in Subscribe and RemoveModule; a negative
        // one means it was not added.
        m_slot = GetKernel()->AddModule(&m_searches);
        ASSERT_GE(m_slot, 0);
        GetKernel()->Subscribe(m_slot, kEventLobbySearchDone);
        GetKernel()->Dispatch(); // events earlier tests left queued
        // The Dispatch above delivers old events to the module just subscribed, so its list has to
        // be emptied after it, not before.
        m_searches.m_events.clear();
        SetNetSession(&m_session);
        GetSteamServices().Reset();
        GetSteamServices().Init();
        SetGameLimitQuery(&LapsOfModeOne);
        online::GetOnlineLobbies().Clear();
        // Signing in comes after the data folder exists, because the storage path is built from
        // its root.
        ASSERT_TRUE(SignIn("tester"));
        m_log->Clear();
    }
    void TearDown() override {
        GetSteamServices().Shutdown();
        GetSteamServices().Reset();
        SetGameLimitQuery(nullptr);
        online::ResetOnlineNetworking();
        online::GetOnlineLobbies().Clear();
        online::GetOnlineService().Shutdown();
        SetNetSession(nullptr);
        // The kernel outlives the fixture and would otherwise keep a pointer to m_searches after
        // it is destroyed.
        GetKernel()->RemoveModule(m_slot);
        if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
        // The file server lets go of the data folder before the folder is deleted.
        GetFileServer()->Shutdown();
        m_data.Remove();
        m_log.reset();
    }
    // Starts the service with its storage under the temporary folder. An empty name makes it fail,
    // which is how a test gets a service without a user. The Online folder itself does not exist
    // yet afterwards; two tests create something at that path themselves.
    bool SignIn(const char* name) {
        return online::GetOnlineService().StartupAs((m_data.Root() + "/Online").c_str(), name, kTester);
    }

    static std::string Eval(const std::string& expression) {
        return test::EvalScript(GetScriptServer(), expression);
    }
    // The error a call raises, or "ok".
    static std::string ErrorOf(const std::string& call) {
        // The inner function returns nothing, so after a successful pcall select(2, ...) yields no
        // value, which "or" turns into 'ok'. After an error, the second result is the message.
        return Eval("select(2, pcall(function() " + call + " end)) or 'ok'");
    }
    // "name/serverName/gameType/ranked/gameMode/nextLevel/curPlayers/maxPlayers" per result.
    static std::string Results() {
        // table.concat takes strings and numbers only and raises on nil or a boolean. The helper
        // therefore also checks that a result has all eight fields filled, with ranked as a
        // number, even when the lobby published few of them.
        return Eval(
            "(function() local out = {} for i, r in ipairs(Steam_GetSearchResult()) do "
            "out[i] = table.concat({r.name, r.serverName, r.gameType, r.ranked, r.gameMode, r.nextLevel, "
            "r.curPlayers, r.maxPlayers}, '/') end return table.concat(out, ' | ') end)()");
    }
    Lines Searches() {
        // Events are queued until Dispatch delivers them. The swap then empties the module's list,
        // so a second call reports just what happened since the first.
        GetKernel()->Dispatch();
        Lines events;
        events.swap(m_searches.m_events);
        return events;
    }
    // One step of the service's state machine. It does not deliver lobby callbacks, so a test that
    // waits for a lobby to be entered calls online::RunCallbacks as well.
    static void Frame() { GetSteamServices().Update(); }

    // A lobby another host published: joinable, with a game server unless
    // told otherwise.
    static uint64_t Publish(std::initializer_list<std::pair<const char*, const char*>> data,
                            bool server = true) {
        online::OnlineLobbies& lobbies = online::GetOnlineLobbies();
        // The 8 places given here are the "8" at the end of a line from Results.
        const uint64_t lobby = lobbies.CreateLobby(kOtherHost, 8);
        for (const auto& [key, value] : data) lobbies.SetData(lobby, key, value);
        // Searches skip a lobby without a game server, so passing false gives a lobby that exists
        // but is not offered.
        if (server) lobbies.SetGameServer(lobby, kOtherHost);
        return lobby;
    }
    std::string FileText() const {
        // Binary mode keeps the bytes exact for comparison. A file that does not exist reads as
        // empty text, which tests use to show that nothing was written.
        std::ifstream in(m_data.Root() + "/Online/achievements.txt", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::unique_ptr<test::LogCapture> m_log;
    test::TempDataFolder m_data;
    NotedSearches m_searches;
    int32_t m_slot = -1;
    OpenSession m_session;
};

TEST_F(ScriptNativesOnlineTest, ASearchAnswersNextFrameAndScriptIndicesPickTheResults) {
    const uint64_t first = Publish({{"gameType", "0"},
                                    {"name", "First host"},
                                    {"gameMode", "2"},
                                    {"nextLevel", "levels\\demo\\demo"},
                                    {"curPlayers", "3"}});
    // Publishes just a type and a name, to show what the remaining fields read as: mode 0, an
    // empty level and 0 players, hence "Second/Second/0/0/0//0/8".
    const uint64_t second = Publish({{"gameType", "0"}, {"name", "Second"}});
    EXPECT_EQ(Eval("Steam_SearchSession(false, -1)"), "true");
    EXPECT_EQ(Eval("Steam_SearchSession(false, -1)"), "false"); // still pending
    EXPECT_EQ(Results(), "");
    EXPECT_EQ(Eval("Steam_ConnectSession(1)"), "false"); // nothing found yet
    Frame();
    // The event is queued during the frame and arrives here once. Parameter 0 means lobbies were
    // found.
    EXPECT_EQ(Searches(), Lines{"50041 0"});
    EXPECT_EQ(Results(), "First host/First host/0/0/2/levels\\demo\\demo/3/8 | Second/Second/0/0/0//0/8");

    // A script index starts the join of its result (0 and below the
    // first); the lobby is entered with the client pump, and without a
    // network system the join ends in event 5 and leaves it again.
    const struct {
        int32_t scriptIndex;
        const char* answer;
        uint64_t entered;
    } cases[] = {
        {0, "true", first}, {1, "true", first}, {-4, "true", first}, {2, "true", second}, {3, "false", 0},
    };
    // Script indices count from 1, and 0 or less is taken as 1, so -4 joins the first lobby. With
    // two results, 3 is out of range and refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scriptIndex);
        EXPECT_EQ(Eval("Steam_ConnectSession(" + std::to_string(c.scriptIndex) + ")"), c.answer);
        // A refused index must leave the state machine idle; there is no join to step through, so
        // the row ends here.
        if (c.entered == 0) {
            EXPECT_FALSE(GetSteamServices().IsBusy());
            continue;
        }
        // The state changes inside the script call. The next frame asks for the lobby and the
        // callbacks enter it. One more frame finds no network system, leaves the lobby and sends
        // event 5, after which the next row can start.
        EXPECT_EQ(GetSteamServices().GetCurrentStateId(), kStateSessionCreateClient);
        Frame();
        online::RunCallbacks();
        EXPECT_EQ(GetSteamServices().GetCurrentLobby(), c.entered);
        Frame();
        EXPECT_FALSE(GetSteamServices().IsBusy());
        EXPECT_EQ(GetSteamServices().GetCurrentLobby(), 0u);
        EXPECT_EQ(Searches(), Lines{"50041 5"});
    }
    // A new search is allowed once the answer came.
    EXPECT_EQ(Eval("Steam_SearchSession(false, -1)"), "true");
}

TEST_F(ScriptNativesOnlineTest, SearchesFilterByRankModeAndGameplayAndSkipUnjoinableLobbies) {
    Publish({{"gameType", "0"}, {"gameMode", "1"}, {"gameplay", "4"}, {"name", "unranked1"}});
    Publish({{"gameType", "0"}, {"gameMode", "2"}, {"gameplay", "5"}, {"name", "unranked2"}});
    Publish({{"gameType", "1"}, {"gameMode", "1"}, {"gameplay", "4"}, {"name", "ranked1"}});
    // This lobby and the next two match on type and mode, and each has one reason to be left out:
    // no game server, a server id that is not valid, and a game already started.
    Publish({{"gameType", "0"}, {"gameMode", "1"}, {"name", "no server"}}, false);
    const uint64_t badServer = Publish({{"gameType", "0"}, {"gameMode", "1"}, {"name", "bad server"}}, false);
    online::GetOnlineLobbies().SetGameServer(badServer, 12345); // no valid id
    Publish({{"gameType", "0"}, {"gameMode", "1"}, {"gameStarted", "YES"}, {"name", "started"}});
    // A gameStarted value of "0" counts as not started, so this lobby is listed while the "YES"
    // one is not. It has no gameplay value, so {gameplay = 5} leaves it out.
    Publish({{"gameType", "0"}, {"gameMode", "1"}, {"gameStarted", "0"}, {"name", "waiting"}});
    const uint64_t unnamed = Publish({{"gameType", "1"}, {"gameMode", "7"}});
    // A lobby without a name is shown by the low 32 bits of its id read as a signed number, so the
    // name can contain a minus sign. The expected text is computed the same way.
    const std::string unnamedName = "Lobby " + std::to_string(int32_t(uint32_t(unnamed & 0xFFFFFFFFu)));
    const struct {
        const char* arguments;
        std::string names;
        const char* event;
    } cases[] = {
        {"false, -1", "unranked1 unranked2 waiting", "50041 0"},
        {"false, 1", "unranked1 waiting", "50041 0"},
        {"true, -1", "ranked1 " + unnamedName, "50041 0"},
        {"false, -1, {gameplay = 5}", "unranked2", "50041 0"},
        {"false, -1, {gameplay = -1}", "unranked1 unranked2 waiting", "50041 0"},
        {"true, 3", "", "50041 1"},
    };
    // Mode -1 and gameplay -1 switch their filters off. {gameplay = 5} keeps only the lobby that
    // published 5. The last row finds nothing: the event carries 1 and the result table is empty,
    // so the previous row's results do not linger.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // A search is refused while another is pending, so the frame that follows must finish this
        // one before the next row begins.
        ASSERT_EQ(Eval(std::string("Steam_SearchSession(") + c.arguments + ")"), "true");
        Frame();
        EXPECT_EQ(Searches(), Lines{c.event});
        EXPECT_EQ(
            Eval("(function() local out = {} for i, r in ipairs(Steam_GetSearchResult()) do out[i] = r.name "
                 "end return table.concat(out, ' ') end)()"),
            c.names);
    }
}

TEST_F(ScriptNativesOnlineTest, ResultNumbersThatAreNoWholeInt32ReadAsZero) {
    // 2147483648 is one more than an int32 can hold, and the player count has far too many digits;
    // both must read as 0 and neither wrap nor stop at the limit.
    Publish({{"gameType", "0"},
             {"name", "odd"},
             {"gameMode", "2147483648"},
             {"curPlayers", "-99999999999999999999999"}});
    // "4x" starts with a digit but is not a number as a whole, so it gives 0. 2147483647 is the
    // largest int32 and is kept as it is.
    Publish({{"gameType", "0"}, {"name", "junk"}, {"gameMode", "4x"}, {"curPlayers", "2147483647"}});
    ASSERT_EQ(Eval("Steam_SearchSession(false, -1)"), "true");
    Frame();
    EXPECT_EQ(Results(), "odd/odd/0/0/0//0/8 | junk/junk/0/0/0//2147483647/8");
}

TEST_F(ScriptNativesOnlineTest, SearchAndConnectJoinsTheFirstLobbyFoundWithoutANotice) {
    const uint64_t lobby = Publish({{"gameType", "1"}, {"gameMode", "2"}, {"name", "ranked"}});
    EXPECT_EQ(Eval("Steam_SearchAndConnectSession(true, 2)"), "true");
    EXPECT_EQ(Eval("Steam_SearchAndConnectSession(true, 2)"), "false"); // busy
    EXPECT_EQ(Eval("Steam_ConnectSession(1)"), "false");
    // Two equal lines, one for the second search-and-connect and one for the connect; both are
    // refused because the first operation is still running.
    const Lines busy(2, "SteamServices: ERROR: Steam multiplayer statemachine already started");
    EXPECT_EQ(m_log->SourcedLines(), busy);
    Frame(); // the list arrives and the join starts in the same frame
    online::RunCallbacks();
    EXPECT_EQ(GetSteamServices().GetCurrentLobby(), lobby);
    EXPECT_EQ(Searches(), Lines{}); // found, and no notice asked for
    // Drops the join halfway, before another frame would end it with event 5, so the second half
    // starts idle and with no event pending.
    GetSteamServices().Reset();

    // Nothing found: a notice, and the join ends without joining.
    EXPECT_EQ(Eval("Steam_SearchAndConnectSession(false, 2)"), "true");
    Frame();
    EXPECT_EQ(Searches(), Lines{"50041 1"});
    // The callbacks are run once more to show that no lobby entry was waiting behind the notice.
    online::RunCallbacks();
    EXPECT_EQ(GetSteamServices().GetCurrentLobby(), 0u);
    EXPECT_FALSE(GetSteamServices().IsBusy());
}

TEST_F(ScriptNativesOnlineTest, HostingIsRefusedOrStartsTheHostState) {
    // A missing level and an open host are each refused with an error line, and the refused ranked
    // start leaves Steam_IsSessionRanked false. Asking for invite_only in a ranked match is no
    // refusal: the host starts and a warning says the flag is ignored.
    const struct {
        const char* call;
        bool hostOpen;
        const char* answer;
        const char* ranked; // Steam_IsSessionRanked after the call
        Lines lines;
    } cases[] = {
        {"Steam_ServerStart(false, 'nowhere')",
         false,
         "false",
         "false",
         {"SteamServices: ERROR: Level 'nowhere' does not exist"}},
        {"Steam_ServerStart(true, 'demo')",
         true,
         "false",
         "false",
         {"SteamServices: ERROR: Multiplayer game already started"}},
        {"Steam_ServerStart(true, 'demo', {invite_only = true})",
         false,
         "true",
         "true",
         {"SteamServices: WARNING: It is impossible to invite friends into ranked match. flag 'invite_only' "
          "ignored"}},
        {"Steam_ServerStart(false, 'levels/demo/demo', {invite_only = true})", false, "true", "false", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // A successful start leaves the state machine busy, and the next row would be refused for
        // that reason instead of its own.
        GetSteamServices().Reset();
        m_session.m_open = c.hostOpen;
        m_log->Clear();
        EXPECT_EQ(Eval(c.call), c.answer);
        EXPECT_EQ(Eval("Steam_IsSessionRanked()"), c.ranked);
        EXPECT_EQ(m_log->SourcedLines(), c.lines);
        const bool started = std::string(c.answer) == "true";
        // State 0 is the idle state, so a refused start must not have moved the machine at all.
        EXPECT_EQ(GetSteamServices().GetCurrentStateId(), started ? kStateSessionCreateHost : 0);
        if (started) {
            // The short name 'demo' and the path 'levels/demo/demo' both end up as the same full
            // level path, written with backslashes.
            EXPECT_STREQ(GetSteamServices().GetLevelToHost(), "levels\\demo\\demo");
        }
    }
    // This is the last row's session: unranked, so its invite_only flag took effect.
    EXPECT_EQ(GetSteamServices().GetSessionKind(), kOnlineSessionInviteOnly);
    // Busy: a second start is refused.
    m_log->Clear();
    EXPECT_EQ(Eval("Steam_ServerStart(false, 'demo')"), "false");
    EXPECT_EQ(m_log->SourcedLines(), Lines{"SteamServices: ERROR: Steam multiplayer statemachine already started"});
    // The machine is still busy, yet the call raises instead of answering false, so argument types
    // are checked before the state.
    EXPECT_EQ(ErrorOf("Steam_ServerStart(false, 'demo', 5)"), "Bad #2 argument type: table expected");
}

TEST_F(ScriptNativesOnlineTest, AHostTakesTheSessionSettingsFromItsProperties) {
    // "mode bots class nextLevel laps" after the call, from mode 4, 5 bots,
    // class 2, "nz1" and 3 laps.
    const struct {
        // Without a bots property, or with bots = true, the count becomes 8, not the 5 set before
        // the call; bots = false gives 0. A gameplay value wins over gameMode, and gameplay 0
        // gives mode 1. Then game_length goes to the limit cvar of the resulting mode: 7 laps for
        // mode 1, unchanged at 3 for mode 3. Class and next level keep their values unless named.
        const char* properties;
        const char* settings;
    } cases[] = {
        {"", "4 8 2 nz1 3"}, // the native hands an empty table
        {"{}", "4 8 2 nz1 3"},
        {"{gameplay = 0}", "1 8 2 nz1 3"},
        {"{gameMode = 6, bots = false}", "6 0 2 nz1 3"},
        {"{gameMode = 6, gameplay = 1, game_length = 7}", "1 8 2 nz1 7"},
        {"{gameplay = 3, game_length = 7}", "3 8 2 nz1 3"},
        {"{nextLevel = 'canyon', vehicle_class = 5, bots = true}", "4 8 5 canyon 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.properties);
        GetSteamServices().Reset();
        // The starting values are set again for each row because the previous host changed them.
        // They differ from what the rows expect wherever a property should take effect.
        ASSERT_TRUE(FindCvar("sv_gameMode")->SetInt(4));
        ASSERT_TRUE(g_numBots.SetInt(5));
        ASSERT_TRUE(g_vehicleClass.SetInt(2));
        ASSERT_TRUE(g_nextLevel.SetFromString("nz1"));
        ASSERT_TRUE(g_lapCount.SetInt(3));
        // An empty row leaves the third argument out entirely, comma included, so it tests a
        // different call from the "{}" row.
        const std::string extra = *c.properties != '\0' ? std::string(", ") + c.properties : "";
        EXPECT_EQ(Eval("Steam_ServerStart(false, 'demo'" + extra + ")"), "true");
        const std::string settings = std::to_string(CvarIntOr("sv_gameMode", -1)) + " " +
                                     g_numBots.GetString() + " " + g_vehicleClass.GetString() + " " +
                                     g_nextLevel.GetString() + " " + g_lapCount.GetString();
        EXPECT_EQ(settings, c.settings);
    }
    // sv_gameMode is not one of this test's own cvars, so it is put back to 0 for the tests that
    // follow.
    ASSERT_TRUE(FindCvar("sv_gameMode")->SetInt(0));
}

TEST_F(ScriptNativesOnlineTest, SessionActivityFollowsTheOpenHostAndItsMatchmaking) {
    const struct {
        bool open;
        int32_t kind;
        const char* xlive;
        const char* online;
    } cases[] = {
        {false, kMatchmakingOnline, "false", "false"},
        {true, kMatchmakingLan, "false", "false"},
        {true, kMatchmakingXLive, "true", "false"},
        {true, kMatchmakingOnline, "false", "true"},
    };
    // Both conditions are needed: with the host closed the online kind answers false, and with the
    // host open a LAN game counts for neither service.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        m_session.m_open = c.open;
        GetSteamServices().SetSessionMatchmaking(c.kind);
        EXPECT_EQ(Eval("XLiveIsSessionActive()"), c.xlive);
        EXPECT_EQ(Eval("Steam_IsSessionActive()"), c.online);
    }
}

TEST_F(ScriptNativesOnlineTest, WithoutAUserTheServiceIsRefused) {
    // An unranked lobby that Steam_SearchSession(false, -1) would otherwise accept a search for,
    // so a refusal further down is not for want of something to find.
    Publish({{"gameType", "0"}});
    const char* const calls[] = {"Steam_IsValid()",
                                 "Steam_SearchSession(false, -1)",
                                 "Steam_InviteFriends()",
                                 "Steam_ConnectSession(1)",
                                 "Steam_SearchAndConnectSession(false, 1)",
                                 "Steam_UnlockAchievement('demo_first')",
                                 "Steam_IndicateAchievementProgress('demo_first', 1, 2)",
                                 "Steam_ServerStart(false, 'demo')"};
    // Signed in comes first, so the loop ends without a user and the list of calls below runs in
    // that state.
    for (const bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn);
        if (!signedIn) {
            // An empty name makes the startup fail. Resetting the services as well removes what
            // they kept from the signed-in pass.
            ASSERT_FALSE(SignIn(""));
            GetSteamServices().Reset();
        }
        Frame();
        EXPECT_EQ(Eval("Steam_IsValid()"), signedIn ? "true" : "false");
        EXPECT_EQ(Eval("Steam_InviteFriends()"), signedIn ? "true" : "false");
    }
    m_log->Clear();
    for (const char* call : calls) EXPECT_EQ(Eval(call), "false") << call;
    // A missing user is refused silently, unlike a busy state machine or an unknown level, which
    // log an error.
    EXPECT_TRUE(m_log->SourcedLines().empty());
    online::GetOnlineService().Shutdown();
    EXPECT_EQ(Eval("Steam_IsValid()"), "false");
}

TEST_F(ScriptNativesOnlineTest, UnlockingWritesTheAchievementsFileAndProgressNeverUnlocks) {
    // The statistics are received with the first frame.
    EXPECT_EQ(Eval("Steam_UnlockAchievement('demo_first')"), "false");
    // Before this frame the unlock was refused; from here on the same call is accepted.
    Frame();
    // Full progress, 5 of 5, is accepted, but the file is still empty afterwards: reaching the
    // maximum does not unlock the achievement.
    EXPECT_EQ(Eval("Steam_IndicateAchievementProgress('demo_first', 5, 5)"), "true");
    EXPECT_EQ(FileText(), "");
    // The unlock is written within the call, with no frame between it and the check of the file.
    EXPECT_EQ(Eval("Steam_UnlockAchievement('demo_first')"), "true");
    EXPECT_EQ(FileText(), "achievement demo_first 1\n");
    // Progress on an achievement that is already unlocked is refused.
    EXPECT_EQ(Eval("Steam_IndicateAchievementProgress('demo_first', 1, 5)"), "false");
    // The file keeps an achievement as "achievement <name> 1", one per line with spaces between
    // the parts. A name with a space or a path in it is refused, and the file stays as it was.
    EXPECT_EQ(Eval("Steam_UnlockAchievement('not a name')"), "false");
    EXPECT_EQ(Eval("Steam_UnlockAchievement('../escape')"), "false");
    EXPECT_EQ(FileText(), "achievement demo_first 1\n");
}

TEST_F(ScriptNativesOnlineTest, AnAchievementsFilePastTheLimitRefusesUnlocksAndStaysWhole) {
    std::string file = "achievement old_one 1\nstat races 42\n";
    // Pads the two entries with line breaks to one byte more than the limit, so the size alone is
    // what makes the file unacceptable.
    file.resize(online::kMaxFileSize + 1, '\n');
    // The service has not created its storage folder yet, so the test has to do so before it can
    // place the file.
    fs::create_directories(m_data.Root() + "/Online");
    {
        std::ofstream out(m_data.Root() + "/Online/achievements.txt", std::ios::binary);
        out << file;
    }
    Frame();
    Frame();
    // The file was not taken in, so unlocking is refused even after two frames. Accepting it would
    // mean writing a file without the old_one and races entries.
    EXPECT_EQ(Eval("Steam_UnlockAchievement('demo_first')"), "false");
    EXPECT_EQ(Eval("Steam_IndicateAchievementProgress('demo_first', 1, 5)"), "false");
    Frame();
    // Compared with == inside EXPECT_TRUE so that a failure does not print the whole oversized
    // file twice.
    EXPECT_TRUE(FileText() == file);
}

TEST_F(ScriptNativesOnlineTest, AFailedStoreIsRetriedAtTheNextFrame) {
    Frame();
    // A plain file where the storage folder goes: the write fails, the
    // unlock stands.
    { std::ofstream blocker(m_data.Root() + "/Online", std::ios::binary); }
    // True although nothing could be written: the unlock is kept in memory, and the store remains
    // to be done.
    EXPECT_EQ(Eval("Steam_UnlockAchievement('a')"), "true");
    // A retry takes place while the path is still blocked. The check that follows makes sure the
    // plain file was not replaced, so the later success comes from removing it.
    Frame();
    ASSERT_TRUE(fs::is_regular_file(m_data.Root() + "/Online"));
    fs::remove(m_data.Root() + "/Online");
    // With the path free, this frame's retry creates the folder and writes the unlock, without
    // another call from the script.
    Frame();
    EXPECT_EQ(FileText(), "achievement a 1\n");
}

TEST_F(ScriptNativesOnlineTest, TheOtherServiceAnswersFixedValuesAfterItsChecks) {
    // The optional table is tried both left out and given. select('#', ...) is used for
    // XLiveReportPlayerScore because it pushes nothing, and "table0" stands for an empty table,
    // which a script can walk without testing for nil.
    const struct {
        const char* call;
        const char* answer;
    } answers[] = {
        {"XLiveServerStart(true, 1, 'demo', 2, 8)", "false"},
        {"XLiveServerStart(true, 1, 'demo', 2, 8, {})", "false"},
        {"XLiveSearchSession(false, 1)", "false"},
        {"XLiveSearchSession(false, 1, {})", "false"},
        {"type(XLiveGetSearchResult()) .. #XLiveGetSearchResult()", "table0"},
        {"XLiveConnectSession(1)", "false"},
        {"XLiveSearchAndConnectSession(true, 1)", "false"},
        {"XLiveStartSession()", "false"},
        {"select('#', XLiveReportPlayerScore(1, 2))", "0"},
        {"XLiveStopSession()", "false"},
        {"XLiveIsSessionStateInGame()", "false"},
        {"XLiveShowGamerCard(0)", "false"},
        {"XLiveInviteFriends()", "false"},
        {"XLiveShowComunitySessionUI()", "false"},
        {"XLiveIsPartyPresent()", "false"},
        {"XLiveIsSessionRanked()", "false"},
        {"XLiveGetSessionGameMode()", "0"},
        {"XIsUserSignedIn(0)", "false"},
        {"IsPlayerSignedIn()", "false"},
        {"IsLiveSignedIn()", "false"},
        {"IsMultiplayerPrivilegeAllowed()", "true"},
    };
    for (const auto& c : answers) EXPECT_EQ(Eval(c.call), c.answer) << c.call;

    // These natives check their arguments before they give the fixed answer. Ones that take none
    // refuse extra arguments as well. The "#0" style counts from 0, while "bad argument #6" counts
    // from 1 and means the optional table at the end.
    const struct {
        const char* call;
        const char* error;
    } faults[] = {
        {"XLiveServerStart(1, 1, 'demo', 2, 8)", "Bad #0 argument type: bool expected"},
        {"XLiveServerStart(true, 1, 'demo', 2)", "Not enough arguments: 5 expected, but got just 4"},
        {"XLiveServerStart(true, 1, 'demo', 2, 8, 5)", "bad argument #6"},
        {"XLiveSearchSession(false, 1, 'x')", "Bad #2 argument type: table expected"},
        {"XLiveGetSearchResult(1)", "Wrong arguments count: 0 expected, but got 1"},
        {"IsMultiplayerPrivilegeAllowed(true)", "Wrong arguments count: 0 expected, but got 1"},
        {"XIsUserSignedIn()", "Not enough arguments: 1 expected, but got just 0"},
        {"Steam_ConnectSession('1')", "Bad #0 argument type: float expected"},
        {"Steam_SearchSession(1, 1)", "Bad #0 argument type: bool expected"},
        {"Steam_IndicateAchievementProgress('a', 1)", "Not enough arguments: 3 expected, but got just 2"},
        {"Steam_IsValid(1)", "Wrong arguments count: 0 expected, but got 1"},
    };
    for (const auto& c : faults) {
        const std::string error = ErrorOf(c.call);
        // Searches for the text inside the message, so anything put before or after it does not
        // matter. A call that raises nothing gives 'ok', which contains none of these texts and so
        // fails.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.call << ": " << error;
    }
}

} // namespace
} // namespace kyv::ai
