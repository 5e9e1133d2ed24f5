// Gameplay events as the players meet them: the UI calls and notifications
// each event makes per view (a UI table that records its calls), the
// notification sound's priority over the tone bank on the loopback device,
// the quiet window of a wrong checkpoint, the flag HUD's kernel event, and
// the bundled notification table against the events and the UI's strings.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Kernel.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules.h"
#include "rules/RulesMessages.h"
#include "script/ScriptServer.h"
#include "tests/sound/SoundTestSupport.h"
#include "world/game/GameLogic.h"
#include "world/player/NetSession.h"

namespace kyv::ai {
namespace {

// A UI table whose functions record "<name> <arguments>" (nil as "nil"), a
// post effect that records its view, and a notification table in which
// every name shows itself as its message.
const char* const kRecordingScripts = R"lua(
calls = {}
local function record(name, ...)
  local parts = { name }
  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
  table.insert(calls, table.concat(parts, " "))
end
UI = {}
for _, name in ipairs({ "ShowHud", "HideGameplayStart", "ShowGameplayStart", "SvetophoreStart", "SvetophoreNext",
    "SvetophoreHide", "ShowVictory", "ShowFinalScreen", "ShowWowMsgById", "ShowMaxScore", "ShowLapsCounter",
    "SetLapsCounterMaxVal", "SetLapsCounterCurVal", "ShowWowMsgLapTime", "TimerSet", "TimerReset" }) do
  UI[name] = function(self, ...)
    assert(self == UI, name .. " called without the table")
    record(name, ...)
  end
end
PostEffects = { Flash = function(view) record("Flash", view) end }
GameplayNotifications = setmetatable({}, { __index = function(t, name) return { wow_message = name } end })
)lua";

// Records the flag HUD's kernel events.
class FlagHudLog final : public KernelModule {
public:
    FlagHudLog() {
        m_slot = GetKernel()->AddModule(this);
        GetKernel()->Subscribe(m_slot, 50032);
    }
    ~FlagHudLog() override { GetKernel()->RemoveModule(m_slot); }
    bool HandleEvent(const KernelEvent& event) override {
        states.push_back(int32_t(event.param1));
        return true;
    }
    std::vector<int32_t> states;

private:
    int32_t m_slot = -1;
};

// A session of a given role that keeps the bytes of each game message it is
// asked to broadcast.
class BroadcastLog final : public NetSession {
public:
    explicit BroadcastLog(int32_t role) : m_role(role) {}
    int32_t GetRole() const override { return m_role; }
    bool BroadcastGameMessage(const kyvNet::BitStream& message) override {
        const uint8_t* data = message.GetData();
        messages.emplace_back(data, data + (message.GetLength() + 7) / 8);
        return true;
    }
    std::vector<std::vector<uint8_t>> messages;

private:
    int32_t m_role;
};

class GameplayEventsTest : public test::SoundTest {
protected:
    void SetUp() override {
        test::SoundTest::SetUp();
        SetGameLogic(&m_logic);
        m_logic.SetLocalSlot(0);
        GetGameTimer().SetGameTime(100.0f);
        m_rules = std::make_unique<GameplayRules>();
        Run(kRecordingScripts);
    }
    void TearDown() override {
        m_rules.reset();
        SetGameLogic(nullptr);
        GetGameTimer().SetGameTime(0.0f);
        test::SoundTest::TearDown();
    }
    void Run(const std::string& text) {
        ASSERT_TRUE(GetScriptServer().ExecuteString(text.c_str(), "test"))
            << GetScriptServer().GetLastMessage();
    }
    // The calls recorded since the last Take, "; " between them.
    std::string Take() {
        Run("result = table.concat(calls, '; ') calls = {}");
        const char* text = "";
        GetScriptServer().GetGlobals().GetString("result", text);
        return text;
    }
    void SetScreens(bool split, bool network, int32_t localSlot) {
        m_logic.SetSplitScreen(split);
        m_logic.SetNetworkRole(network, false);
        m_logic.SetLocalSlot(localSlot);
    }
    void Show(int32_t racer, int32_t event, float value) { ShowGameplayEvent(*m_rules, racer, event, value); }

    GameLogic m_logic;
    std::unique_ptr<GameplayRules> m_rules;
};

// The event table from both seats: single screen (the local player is
// racer 0, or 3 in a network game) and split screen (racers 0 and 1).
TEST_F(GameplayEventsTest, EachEventShowsItsCallsInTheViewsOfWhomItConcerns) {
    const struct {
        bool split, network;
        int32_t local, racer, event;
        float value;
        const char* calls;
    } cases[] = {
        // The countdown: the lights come on one by one, then go.
        {false, false, 0, 16, 2, 0.0f,
         "ShowHud; SvetophoreStart; ShowWowMsgById Countdown_one 0 nil nil nil"},
        {false, false, 0, 16, 2, 1.0f, "SvetophoreNext; ShowWowMsgById Countdown_two 0 nil nil nil"},
        {false, false, 0, 16, 2, 2.0f, "SvetophoreNext; ShowWowMsgById Countdown_three 0 nil nil nil"},
        {false, false, 0, 16, 2, 3.0f,
         "SvetophoreNext; SvetophoreHide; ShowWowMsgById Countdown_go 0 nil nil nil"},
        {true, false, 0, 16, 2, 0.5f,
         "ShowHud; SvetophoreStart; ShowWowMsgById Countdown_one 0 nil nil nil; "
         "ShowWowMsgById Countdown_one 1 nil nil nil"},
        // A repair ends in whole seconds rounded up; more than 5 stays quiet.
        {false, false, 0, 0, 4, 2.5f, "ShowWowMsgById Repair_in_3_sec 0 nil nil nil"},
        {false, false, 0, 0, 4, 1.0f, "ShowWowMsgById Repair_in_1_sec 0 nil nil nil"},
        {false, false, 0, 0, 4, 5.0f, "ShowWowMsgById Repair_in_5_sec 0 nil nil nil"},
        {false, false, 0, 0, 4, 6.0f, ""},
        {false, false, 0, 5, 4, 2.0f, ""},
        {true, false, 0, 1, 4, 0.2f, "ShowWowMsgById Repair_in_1_sec 1 nil nil nil"},
        // Racer 16 and the final screen: everybody, nobody's view.
        {false, true, 3, 16, 6, 0.0f, "ShowFinalScreen"},
        // The victory screen: a network game shows only the own one.
        {false, true, 3, 3, 5, 2.0f, "ShowVictory 0 2"},
        {true, false, 0, 1, 5, 3.9f, "ShowVictory 1 3"},
        {false, true, 3, 1, 5, 1.0f, ""},
        // A bonus: the own one in its view, a rival's in every view.
        {true, false, 0, 1, 14, 0.0f, "ShowWowMsgById GetBonus 1 nil nil nil"},
        {true, false, 0, 9, 14, 0.0f,
         "ShowWowMsgById RivalGetBonus 0 nil nil nil; ShowWowMsgById RivalGetBonus 1 nil nil nil"},
        {false, false, 0, 0, 15, 0.0f, "ShowWowMsgById Infected 0"},
        {true, false, 0, 1, 16, 0.0f, "ShowWowMsgById Disinfected 1"},
        // Gates: the winner's view says so, the other the mode's rival text.
        {true, false, 0, 1, 23, 0.0f,
         "ShowWowMsgById RivalWonGateJamboree 0 nil nil nil; ShowWowMsgById WonGate 1 nil nil nil"},
        {false, false, 0, 4, 24, 0.0f, "ShowWowMsgById RivalWonGateGateHunt 0 nil nil nil"},
        {false, false, 0, 0, 25, 0.0f, "ShowWowMsgById WonGate 0 nil nil nil"},
        // Knockout, single screen and split screen.
        {false, false, 0, 0, 27, 0.0f, "ShowWowMsgById You_KnockedOut; ShowWowMsgById Wrecked 0 nil nil nil"},
        {false, false, 0, 12, 27, 0.0f,
         "ShowWowMsgById Rival_KnockedOut; ShowWowMsgById RivalWrecked 0 nil nil nil"},
        {true, false, 0, 0, 27, 0.0f,
         "ShowWowMsgById You_KnockedOut 0; ShowWowMsgById Rival_KnockedOut 1; "
         "ShowWowMsgById Wrecked 0 nil nil nil; ShowWowMsgById Wrecked 1 nil nil nil"},
        {true, false, 0, 1, 27, 0.0f,
         "ShowWowMsgById Rival_KnockedOut 0; ShowWowMsgById You_KnockedOut 1; "
         "ShowWowMsgById Wrecked 0 nil nil nil; ShowWowMsgById Wrecked 1 nil nil nil"},
        {true, false, 0, 9, 27, 0.0f,
         "ShowWowMsgById Rival_KnockedOut 0; ShowWowMsgById Rival_KnockedOut 1; "
         "ShowWowMsgById RivalWrecked 0 nil nil nil; ShowWowMsgById RivalWrecked 1 nil nil nil"},
        // The lap counter.
        {true, false, 0, 16, 28, 3.0f,
         "ShowLapsCounter 0; SetLapsCounterMaxVal 3 0; ShowLapsCounter 1; SetLapsCounterMaxVal 3 1"},
        {false, false, 0, 16, 29, 2.0f, "SetLapsCounterCurVal 2 0"},
        {true, false, 0, 1, 29, 2.0f, "SetLapsCounterCurVal 2 1"},
        {false, false, 0, 7, 29, 2.0f, ""},
        // A broken wheel, a lap time.
        {true, false, 0, 1, 31, 0.0f, "ShowWowMsgById BrokenWheel 1 nil nil nil"},
        {true, false, 0, 0, 42, 61.5f, "ShowWowMsgLapTime 61.5 0"},
        // A racer finished: the own victory, a rival's text in the other view.
        {false, false, 0, 0, 32, 1.0f, "ShowVictory 0 1; ShowWowMsgById Rival_Finish_1 1"},
        {false, false, 0, 6, 32, 3.0f, "ShowWowMsgById Rival_Finish_3 0; ShowWowMsgById Rival_Finish_3 1"},
        {true, false, 0, 1, 32, 2.0f, "ShowWowMsgById Rival_Finish_2 0; ShowVictory 1 2"},
        // Two racers left: the leader and the one behind (the value).
        {false, false, 0, 0, 33, 9.0f, "ShowWowMsgById Knock_Two_Left_You_Lead 0"},
        {false, false, 0, 9, 33, 0.0f, "ShowWowMsgById Knock_Two_Left_You_Second 0"},
        {true, false, 0, 9, 33, 1.0f, "ShowWowMsgById Knock_Two_Left_You_Second 1"},
        // Numbered notifications.
        {false, false, 0, 16, 34, 4.0f, "ShowWowMsgById GatesLeft4 0 nil nil nil"},
        {false, false, 0, 16, 44, 7.0f, "ShowWowMsgById Finish_Timer_7 0 nil nil nil"},
        {false, false, 0, 16, 39, 0.0f, "ShowWowMsgById PickupBonusSilver 0 nil nil nil"},
        // Events that show nothing, and numbers out of range.
        {false, false, 0, 0, 11, 0.0f, ""},
        {false, false, 0, 0, 41, 0.0f, ""},
        {false, false, 0, 17, 6, 0.0f, ""},
        {false, false, 0, 0, 45, 0.0f, ""},
        {false, false, 0, 0, -1, 0.0f, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "event " << c.event << " racer " << c.racer << " value " << c.value
                     << (c.split ? " split" : "") << (c.network ? " network" : ""));
        SetScreens(c.split, c.network, c.local);
        Show(c.racer, c.event, c.value);
        EXPECT_EQ(Take(), c.calls);
    }
}

// A server shows the event and sends it to every client as message 10
// {id, event, racer, value}; a client or a local game sends nothing, and an
// event the message cannot carry is not sent.
TEST_F(GameplayEventsTest, AServerBroadcastsTheEventsItTriggers) {
    const struct {
        int32_t role, racer, event;
        float value;
        bool sent;
    } cases[] = {
        {kNetRoleServer, kAllRacers, 6, 0.0f, true},
        {kNetRoleServer, 3, 32, 2.0f, true},
        {kNetRoleServer + 1, 0, 2, 3.0f, true},
        {kNetRoleClient, kAllRacers, 6, 0.0f, false},
        {0, kAllRacers, 6, 0.0f, false},
        {kNetRoleServer, 17, 6, 0.0f, false},
        {kNetRoleServer, 0, 45, 0.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "role " << c.role << " racer " << c.racer << " event " << c.event);
        BroadcastLog session(c.role);
        SetNetSession(&session);
        TriggerGameplayEvent(*m_rules, c.racer, c.event, c.value);
        SetNetSession(nullptr);
        Take();
        ASSERT_EQ(session.messages.size(), c.sent ? 1u : 0u);
        if (!c.sent) continue;
        kyvNet::BitStream stream(session.messages[0].data(), uint32_t(session.messages[0].size()));
        uint8_t id = 0, event = 0, racer = 0;
        float value = 0.0f;
        ASSERT_TRUE(stream.ReadU8Checked(id) && stream.ReadU8Checked(event) && stream.ReadU8Checked(racer) &&
                    stream.ReadF32Checked(value));
        EXPECT_EQ(id, kRulesMessageGameplayEvent);
        EXPECT_EQ(event, c.event);
        EXPECT_EQ(racer, c.racer);
        EXPECT_EQ(value, c.value);
    }
    // The server shows it itself too.
    BroadcastLog session(kNetRoleServer);
    SetNetSession(&session);
    TriggerGameplayEvent(*m_rules, kAllRacers, 6, 0.0f);
    SetNetSession(nullptr);
    EXPECT_EQ(Take(), "ShowFinalScreen");
}

// A client shows what the server sent: message 10 for everybody with the
// final screen.
TEST_F(GameplayEventsTest, AClientShowsTheEventOfAReceivedMessage) {
    m_logic.SetNetworkRole(false, true);
    m_logic.SetLocalSlot(2);
    kyvNet::BitStream stream;
    WriteGameplayEventMessage(stream, GameplayEventMessage{6, kAllRacers, 0.0f});
    ASSERT_TRUE(HandleRulesMessage(*m_rules, stream));
    EXPECT_EQ(Take(), "ShowFinalScreen");
}

TEST_F(GameplayEventsTest, TheScoreGoalNamesTheModesUnits) {
    const struct {
        int32_t mode;
        const char* calls;
    } cases[] = {
        {kGameplayPathfinder, "ShowMaxScore 10 units_gate"},
        {kGameplayJamboree, "ShowMaxScore 10 units_gate"},
        {kGameplayTimeAttack, "ShowMaxScore 10 units_time"},
        {kGameplayDestructionZone, "ShowMaxScore 10 units_score"},
        {kGameplayGreed, "ShowMaxScore 10 units_score"},
        {kGameplayCaptureFlag, "ShowMaxScore 10 units_score"},
        {kGameplayOffroadRace, ""},
        {kGameplayGateHunt, ""},
        {kGameplayKnockoutRace, ""},
        {kGameplayNone, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        m_rules->m_gameplayType = c.mode;
        Show(kAllRacers, 30, 10.0f);
        EXPECT_EQ(Take(), c.calls);
    }
}

// The start of the race shows the HUD for the local player or everybody,
// and takes the start window away once.
TEST_F(GameplayEventsTest, TheStartShowsTheHudAndHidesTheStartWindowOnce) {
    m_rules->m_startScreenShown = true;
    Show(5, 0, 0.0f);
    EXPECT_EQ(Take(), "");
    Show(0, 1, 0.0f);
    EXPECT_EQ(Take(), "ShowHud; HideGameplayStart");
    EXPECT_FALSE(m_rules->m_startScreenShown);
    Show(kAllRacers, 0, 0.0f);
    EXPECT_EQ(Take(), "ShowHud");
}

TEST_F(GameplayEventsTest, AWrongCheckpointIsToldOnceInFiveSecondsAndACheckpointRestartsTheWindow) {
    const struct {
        float time;
        int32_t event;
        const char* calls;
    } steps[] = {
        {100.0f, 8, "ShowWowMsgById WrongCheckpoint 0 nil nil nil"},
        {103.0f, 8, ""},
        {105.5f, 8, "ShowWowMsgById WrongCheckpoint 0 nil nil nil"},
        {108.0f, 7, "ShowWowMsgById Checkpoint 0 nil nil nil"},
        {112.0f, 8, ""},
        {113.5f, 8, "ShowWowMsgById WrongCheckpoint 0 nil nil nil"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.time);
        GetGameTimer().SetGameTime(step.time);
        Show(0, step.event, 0.0f);
        EXPECT_EQ(Take(), step.calls);
    }
    // A rival's wrong checkpoint neither shows nor moves the window.
    GetGameTimer().SetGameTime(120.0f);
    Show(9, 8, 0.0f);
    EXPECT_EQ(Take(), "");
    EXPECT_FLOAT_EQ(m_rules->m_lastCheckpointMessageTime, 113.5f);
}

TEST_F(GameplayEventsTest, FlagEventsTellTheFlagHud) {
    FlagHudLog log;
    const int32_t events[] = {17, 19, 18, 20, 22};
    for (int32_t event : events) Show(3, event, 0.0f);
    EXPECT_EQ(log.states, (std::vector<int32_t>{2, 1, 0, 0, 0}));
    EXPECT_EQ(Take(), "ShowWowMsgById FlagSeized 0 nil nil nil; ShowWowMsgById FlagStolen 0 nil nil nil; "
                      "ShowWowMsgById FlagLost 0 nil nil nil; ShowWowMsgById RivalReturnFlag 0 nil nil nil; "
                      "ShowWowMsgById RivalReturnFlag 0 nil nil nil");
}

// An entry's parts: the post effect per view (view + 1), the message with
// its icon and priority (left nil when absent or -1), in the views asked for.
TEST_F(GameplayEventsTest, ANotificationRunsItsPostEffectAndShowsItsMessageInTheViewsAskedFor) {
    Run(R"(GameplayNotifications = {
  Full = { priority = 4, post_effect = "Flash", wow_message = "Msg_Full", wow_icon = "icon_flag" },
  Plain = { priority = -1, wow_message = "Msg_Plain" },
  NoEffect = { post_effect = "Missing" },
})");
    const struct {
        bool split;
        const char* name;
        int32_t view;
        const char* calls;
    } cases[] = {
        {false, "Full", 0, "Flash 1; ShowWowMsgById Msg_Full 0 nil icon_flag 4"},
        {true, "Full", 1, "Flash 2; ShowWowMsgById Msg_Full 1 nil icon_flag 4"},
        {true, "Full", -1,
         "Flash 1; Flash 2; ShowWowMsgById Msg_Full 0 nil icon_flag 4; ShowWowMsgById Msg_Full 1 nil "
         "icon_flag 4"},
        {false, "Full", 7, "Flash 1; ShowWowMsgById Msg_Full 0 nil icon_flag 4"},
        {false, "Plain", 0, "ShowWowMsgById Msg_Plain 0 nil nil nil"},
        {false, "NoEffect", 0, ""},
        {false, "Unknown", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " view " << c.view);
        SetScreens(c.split, false, 0);
        ShowNotification(*m_rules, c.name, c.view);
        EXPECT_EQ(Take(), c.calls);
    }
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0) << ::testing::PrintToString(m_log->Lines());
}

// Without the scripts' tables nothing is shown and nothing fails.
TEST_F(GameplayEventsTest, WithoutTheUiOrTheNotificationTableEventsShowNothing) {
    Run("UI = nil GameplayNotifications = nil PostEffects = nil");
    for (int32_t event = 0; event <= kMaxGameplayEvent; ++event) Show(kAllRacers, event, 1.0f);
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0) << ::testing::PrintToString(m_log->Lines());
    EXPECT_EQ(m_log->Count(LOG_INFO, "Gameplay event 6 racer 16 value 1"), 1);
}

// The notification sound over the tone bank: "tone" loops until stopped,
// "tone_short" ends after 0.1 s.
TEST_F(GameplayEventsTest, ALowerPriorityDoesNotCutAHigherNotificationStillPlaying) {
    Start();
    ASSERT_TRUE(m_started);
    GameplayRules& rules = *m_rules;
    PlayNotificationSound(rules, 5, "tone");
    const CueHandle loud = rules.m_notifySound;
    ASSERT_NE(loud, kNoCueHandle);
    EXPECT_TRUE(Sound().IsCuePlaying(loud));

    PlayNotificationSound(rules, 1, "tone_short");
    EXPECT_EQ(rules.m_notifySound, loud);
    EXPECT_EQ(rules.m_notifyPriority, 5);
    EXPECT_TRUE(Sound().IsCuePlaying(loud));

    // Equal priority cuts it.
    PlayNotificationSound(rules, 5, "tone_short");
    const CueHandle second = rules.m_notifySound;
    EXPECT_NE(second, loud);
    EXPECT_TRUE(Sound().IsCuePlaying(second));
    Render(0.1);
    EXPECT_FALSE(Sound().IsCuePlaying(loud));

    // Higher priority cuts it too; once it ended, any priority plays.
    PlayNotificationSound(rules, 9, "tone_short");
    EXPECT_NE(rules.m_notifySound, second);
    EXPECT_EQ(rules.m_notifyPriority, 9);
    Render(0.5);
    PlayNotificationSound(rules, 0, "tone");
    EXPECT_EQ(rules.m_notifyPriority, 0);
    EXPECT_TRUE(Sound().IsCuePlaying(rules.m_notifySound));

    // A cue no bank holds plays nothing, and nothing is left to protect.
    PlayNotificationSound(rules, 3, "no_such_cue");
    EXPECT_EQ(rules.m_notifySound, kNoCueHandle);
    PlayNotificationSound(rules, 1, "tone_short");
    EXPECT_TRUE(Sound().IsCuePlaying(rules.m_notifySound));
    Sound().StopCue(rules.m_notifySound);
}

// The green light starts the level entry's playlist, "GameMusic" without one.
TEST_F(GameplayEventsTest, TheGreenLightStartsTheLevelsPlaylistOrTheGameMusic) {
    Start();
    ASSERT_TRUE(m_started);
    MusicManager* music = Sound().GetMusic();
    ASSERT_NE(music, nullptr);
    Run("Music.GameMusic = Music.single LevelEntry = { music_playlist = 'two' }");
    Show(kAllRacers, 2, 2.9f);
    EXPECT_STREQ(music->GetPlaylistName(), "");
    Show(kAllRacers, 2, 3.0f);
    EXPECT_STREQ(music->GetPlaylistName(), "GameMusic");
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("LevelEntry", m_rules->m_levelDef));
    Show(kAllRacers, 2, 3.0f);
    EXPECT_STREQ(music->GetPlaylistName(), "two");
    music->Stop();
}

// ---- The bundled notification table -------------------------------------------

std::string ReadSourceFile(const std::string& relative) {
    std::ifstream in(std::string(KYV_SOURCE_DATA) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every name an event can play has an entry, its sound is one of the
// notification tones, and its message has an English and a German text.
TEST_F(GameplayEventsTest, TheBundledTableCoversEveryEventsNotification) {
    Run(ReadSourceFile("gamedata/notifications.lua"));
    std::vector<std::string> names = {"Countdown_one",
                                      "Countdown_two",
                                      "Countdown_three",
                                      "Countdown_go",
                                      "Repairing",
                                      "Checkpoint",
                                      "WrongCheckpoint",
                                      "LapComplete",
                                      "LastLap",
                                      "Wrecked",
                                      "RivalWrecked",
                                      "GetBonus",
                                      "RivalGetBonus",
                                      "FlagSeized",
                                      "FlagLost",
                                      "FlagStolen",
                                      "ReturnFlag",
                                      "RivalReturnFlag",
                                      "FlagBonus",
                                      "WonGate",
                                      "RivalWonGateJamboree",
                                      "RivalWonGateGateHunt",
                                      "RivalWonGateMarkGate",
                                      "BrokenWheel",
                                      "DropBonusBronze",
                                      "DropBonusSilver",
                                      "DropBonusGold",
                                      "PickupBonusBronze",
                                      "PickupBonusSilver",
                                      "PickupBonusGold"};
    for (int i = 1; i <= 5; ++i) names.push_back("Repair_in_" + std::to_string(i) + "_sec");
    for (int i = 1; i <= 10; ++i) {
        names.push_back("GatesLeft" + std::to_string(i));
        names.push_back("Finish_Timer_" + std::to_string(i));
    }
    const std::string english = ReadSourceFile("ui/strings/english.txt");
    const std::string german = ReadSourceFile("ui/strings/german.txt");
    ScriptDict table;
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("GameplayNotifications", table));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ScriptDict entry;
        ASSERT_TRUE(table.GetTable(name.c_str(), entry));
        const char* sound = nullptr;
        ASSERT_TRUE(entry.GetString("sound", sound));
        EXPECT_NE(std::string(sound).rfind("notify_", 0), std::string::npos) << sound;
        const char* message = nullptr;
        if (!entry.GetString("wow_message", message)) continue;
        const std::string key = "\"" + std::string(message) + "\"";
        EXPECT_NE(english.find(key), std::string::npos) << message;
        EXPECT_NE(german.find(key), std::string::npos) << message;
    }
    // The texts the events name themselves.
    std::vector<std::string> texts = {"Infected",
                                      "Disinfected",
                                      "You_KnockedOut",
                                      "Rival_KnockedOut",
                                      "Knock_Two_Left_You_Lead",
                                      "Knock_Two_Left_You_Second"};
    for (int i = 1; i <= 16; ++i) texts.push_back("Rival_Finish_" + std::to_string(i));
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_NE(english.find("\"" + text + "\""), std::string::npos);
        EXPECT_NE(german.find("\"" + text + "\""), std::string::npos);
    }
}

} // namespace
} // namespace kyv::ai
