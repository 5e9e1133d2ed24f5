// The rules' states through a game: the start sequence, the ready check
// (start screen, network players), the countdown's events and the held
// vehicles, the finish and its final screen, the gameplay test run (its time
// limit and the wait between games), the results it logs, and the gameplay
// overlay's layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayOverlay.h"
#include "rules/GameplayRules.h"
#include "rules/RulesFactory.h"
#include "script/ScriptServer.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/Wheeled.h"

namespace kyv::ai {
namespace {

using entitytest::ContainerFixture;
using entitytest::MakeDef;

// A UI table whose functions record "<name> <arguments>"; the start screen
// answers startShown. A Profile whose career records the finished event.
constexpr const char* kScripts = R"lua(
calls = {}
startShown = true
UI = {}
for _, name in ipairs({ "ShowHud", "HideGameplayStart", "SvetophoreStart", "SvetophoreNext", "SvetophoreHide",
    "ShowVictory", "ShowFinalScreen", "ShowWowMsgById", "ShowMaxScore", "TimerSet", "TimerReset" }) do
  UI[name] = function(self, ...)
    local parts = { name }
    for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    table.insert(calls, table.concat(parts, " "))
  end
end
UI.ShowGameplayStart = function(self) table.insert(calls, "ShowGameplayStart") return startShown end
finished = ""
Profile = { Career = {} }
function Profile.Career:OnFinishLevel(name) assert(self == Profile.Career) finished = name end
)lua";

// Records the kernel events that list a racer on the HUD.
class MarkerLog final : public KernelModule {
public:
    MarkerLog() {
        m_slot = GetKernel()->AddModule(this);
        GetKernel()->Subscribe(m_slot, 50029);
    }
    ~MarkerLog() override { GetKernel()->RemoveModule(m_slot); }
    bool HandleEvent(const KernelEvent& event) override {
        seen.push_back(std::to_string(event.param1) + " " + std::to_string(event.param2));
        return true;
    }
    std::vector<std::string> seen;

private:
    int32_t m_slot = -1;
};

class RulesStatesTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Wheeled::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Vehicle::s_classInfo));
        if (GetKernel() == nullptr) CreateKernel();
        if (!GetScriptServer().IsStarted()) {
            ASSERT_TRUE(GetScriptServer().Init());
        }
        Run(kScripts);
        SetGameLogic(&m_logic);
        m_truckDef = MakeDef("truck", Vehicle::s_classInfo);
        auto rules = std::make_unique<GameplayRules>();
        m_rules = rules.get();
        m_rules->m_gameplayType = kGameplayDestructionZone;
        m_rules->m_levelName.Assign("canyon");
        SetCurrentRules(std::move(rules));
        GetGameTimer().SetGameTime(100.0f);
        GetCommandBuffer().Clear();
        m_clock = Timer::SaveClock();
        Timer::StartClock(0, kTicksPerSecond);
        m_log->Clear();
    }
    void TearDown() override {
        DestroyCurrentRules();
        Timer::RestoreClock(m_clock);
        GetGameTimer().SetDelta(0.0f);
        GetGameTimer().SetGameTime(0.0f);
        SetGameLogic(nullptr);
        LevelQueue_Clear();
        GetCommandBuffer().Clear();
        g_svGameMode.SetInt(0);
        g_svLogGameplayStatistic.SetInt(0);
        g_clDrawGameplayInfo.SetInt(0);
        g_testGameplaysTime.SetFromString("600.0");
        if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
        ContainerFixture::TearDown();
    }

    void Run(const std::string& text) {
        ASSERT_TRUE(GetScriptServer().ExecuteString(text.c_str(), "test"))
            << GetScriptServer().GetLastMessage();
    }
    std::string Global(const char* name) {
        const char* text = "";
        GetScriptServer().GetGlobals().GetString(name, text);
        return text != nullptr ? text : "";
    }
    // The UI calls since the last Take, "; " between them.
    std::string Take() {
        Run("result = table.concat(calls, '; ') calls = {}");
        return Global("result");
    }
    // A racer in the slot with a truck of its own (not spawned: no model).
    Vehicle* SeatRacer(int32_t slot, const char* name = "racer") {
        auto* truck = KyvCast<Vehicle>(m_container->GetEntity(
            m_container->SpawnEntity("truck", m_truckDef.get(), nullptr, kNoEntity, false)));
        m_logic.GetPlayers().GetSlot(slot).m_entity = truck->m_id;
        m_logic.GetPlayers().SetPlayerSlot(slot, name, false);
        return truck;
    }
    // One frame of a quarter second of game time (exact in binary, so the
    // moments the tests name are met exactly), then the rules' update.
    void Frame() {
        constexpr float kDelta = 0.25f;
        GetGameTimer().SetDelta(kDelta);
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + kDelta);
        m_rules->OnUpdate();
    }
    // Frames until the game time reaches the moment.
    void RunUntil(float time) {
        while (GetGameTimer().GetGameTime() < time) Frame();
    }
    // The real time becomes seconds since the fixture's clock start.
    static void SetRealTime(double seconds) { Timer::UpdateFromCounter(uint64_t(seconds * kTicksPerSecond)); }
    // The gameplay events shown so far, "event/racer/value", "; " between.
    std::string Events() const {
        std::string out;
        for (const std::string& line : m_log->Texts(LOG_INFO)) {
            int event = 0, racer = 0;
            float value = 0.0f;
            if (std::sscanf(line.c_str(), "Gameplay event %d racer %d value %f", &event, &racer, &value) != 3)
                continue;
            char text[48];
            std::snprintf(text, sizeof text, "%s%d/%d/%g", out.empty() ? "" : "; ", event, racer,
                          double(value));
            out += text;
        }
        return out;
    }
    std::string Commands() const {
        const CommandBuffer& buffer = GetCommandBuffer();
        return std::string(buffer.GetText(), buffer.GetLength());
    }
    // Starts a test run over the entries; the first one is played.
    void StartTestRun(std::initializer_list<std::pair<const char*, int32_t>> entries) {
        for (const auto& [level, mode] : entries) LevelQueue_Push(level, mode);
        LevelQueue_PlayNext();
        ASSERT_TRUE(LevelQueue_IsTestRun());
        GetCommandBuffer().Clear();
        g_testRunStartRealTime = GetRealTime();
    }

    static constexpr uint64_t kTicksPerSecond = 4096;

    GameLogic m_logic;
    GameplayRules* m_rules = nullptr;
    std::unique_ptr<EntityDef> m_truckDef;
    Timer::ClockState m_clock{};
};

TEST_F(RulesStatesTest, TheStartSequenceShowsTheFlyByAndTheStartScreenAndListsTheRacers) {
    Vehicle* truck = SeatRacer(0);
    SeatRacer(9);
    m_logic.GetPlayers().GetSlot(9).m_entity = kNoEntity; // a racer without a vehicle
    Run("LevelEntry = { fly_camera = 'cam_pass' }");
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("LevelEntry", m_rules->m_levelDef));
    MarkerLog markers;
    m_rules->OnStart();
    EXPECT_EQ(Take(), "ShowGameplayStart");
    EXPECT_TRUE(m_rules->m_startScreenShown);
    EXPECT_TRUE(m_rules->m_started);
    EXPECT_EQ(Commands(), "cam_set cam_pass; cam_animPlay cam_pass 1;");
    EXPECT_EQ(markers.seen, std::vector<std::string>{std::to_string(truck->m_id.value) + " 1"});

    // The start screen's answer is kept as it is: nothing (or no boolean)
    // means it is not up.
    Run("startShown = nil");
    m_rules->StartSequence();
    EXPECT_FALSE(m_rules->m_startScreenShown);

    // A camera name that would end the command is refused.
    GetCommandBuffer().Clear();
    Run("LevelEntry.fly_camera = 'x; quit'");
    m_rules->StartSequence();
    EXPECT_EQ(Commands(), "");
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, "fly-by camera name 'x; quit' is refused"));

    // A late joining client sees the HUD at once: no fly-by, no start screen.
    m_logic.SetNetworkRole(false, true);
    m_rules->m_stateId = kRulesStateActive;
    Take();
    m_rules->StartSequence();
    EXPECT_EQ(Take(), "ShowHud");
    EXPECT_EQ(Commands(), "");
}

TEST_F(RulesStatesTest, InModeNoneNothingStartsAndNoStateIsEntered) {
    m_rules->m_gameplayType = kGameplayNone;
    Vehicle* truck = SeatRacer(0);
    m_rules->OnStart();
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(Commands(), "");
    EXPECT_FALSE(m_rules->m_started);
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateNone));
    EXPECT_TRUE(m_rules->m_stateThread.IsEmpty());
    EXPECT_FALSE(truck->m_held);
}

// In a local game the countdown waits for the start screen to close.
TEST_F(RulesStatesTest, TheStartScreenHoldsTheCountdownUntilItCloses) {
    SeatRacer(0);
    m_rules->OnStart();
    ASSERT_TRUE(m_rules->m_startScreenShown);
    ASSERT_TRUE(m_rules->EnterState(kRulesStateReadyCheck));
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateReadyCheck));
    EXPECT_EQ(Events(), "");

    m_rules->ClearGameplayStartWindowShown();
    Frame();
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateCountDown));
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateCountDown);
    EXPECT_EQ(Events(), "1/16/0");
}

// A network game waits until every remote player has loaded, and two more
// seconds of game time after the last moment one had not.
TEST_F(RulesStatesTest, TheNetworkReadyCheckEndsTwoSecondsAfterTheLastPlayerNotReady) {
    m_logic.SetNetworkRole(true, false);
    SeatRacer(0);
    SeatRacer(3);
    PlayerSlot& remote = m_logic.GetPlayers().GetSlot(3);
    remote.m_loadState = 1;
    m_logic.GetPlayers().GetSlot(5).m_kind = kSlotLoading;
    ASSERT_TRUE(m_rules->EnterState(kRulesStateReadyCheck));
    Frame(); // 100.25: deadline 102.25
    RunUntil(104.0f);
    m_logic.GetPlayers().GetSlot(5).m_kind = kSlotEmpty;
    RunUntil(105.0f);
    remote.m_loadState = 2; // the last frame not ready was at 105.0
    RunUntil(107.0f);
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateReadyCheck));
    Frame(); // 107.25
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateCountDown));
}

// The countdown: the lights at 1, 2 and 3 seconds, the start at 4 (value 4,
// never 3); vehicles held and without boost until the start, bots pressing
// the throttle in a race mode; then Active, whose base handler ends.
TEST_F(RulesStatesTest, TheCountdownRaisesItsEventsEachSecondAndReleasesTheVehiclesAtFour) {
    m_rules->m_gameplayType = kGameplayOffroadRace;
    Run("Mode = { boost_forbidden_time = 3 }");
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("Mode", m_rules->m_gameplayDef));
    Vehicle* player = SeatRacer(0);
    Vehicle* bot = SeatRacer(9);
    player->m_throttle = 0.5f;
    ASSERT_TRUE(m_rules->EnterState(kRulesStateCountDown));
    Frame(); // 100.25: stage 0
    EXPECT_EQ(Events(), "1/16/0");
    EXPECT_TRUE(player->m_held && bot->m_held);
    EXPECT_TRUE(player->m_playerControlled);
    EXPECT_FALSE(bot->m_playerControlled);
    EXPECT_FALSE(bot->m_aiEnabled);
    EXPECT_FLOAT_EQ(player->m_throttle, 0.5f);
    EXPECT_FLOAT_EQ(bot->m_throttle, 1.0f);
    EXPECT_FALSE(player->m_boostAvailable);

    const struct {
        float after; // seconds after the countdown began
        const char* events;
    } steps[] = {
        {0.75f, "1/16/0"},
        {1.0f, "1/16/0; 2/16/0"},
        {1.75f, "1/16/0; 2/16/0"},
        {2.0f, "1/16/0; 2/16/0; 2/16/1"},
        {3.0f, "1/16/0; 2/16/0; 2/16/1; 2/16/2"},
        {3.75f, "1/16/0; 2/16/0; 2/16/1; 2/16/2"},
        {4.0f, "1/16/0; 2/16/0; 2/16/1; 2/16/2; 2/16/4"},
    };
    for (const auto& step : steps) {
        RunUntil(100.25f + step.after);
        SCOPED_TRACE(step.after);
        EXPECT_EQ(Events(), step.events);
        EXPECT_EQ(player->m_held, step.after < 4.0f);
    }
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateActive));
    EXPECT_TRUE(m_rules->m_stateThread.IsEmpty()); // the base Active ends at once
    EXPECT_FALSE(player->m_boostAvailable);
    // The lock counts down from the start's own frame: it ends at 107.0.
    EXPECT_FLOAT_EQ(m_rules->m_boostLockTime, 3.0f - 0.25f);
    RunUntil(106.75f);
    EXPECT_FALSE(player->m_boostAvailable);
    RunUntil(107.0f);
    EXPECT_TRUE(player->m_boostAvailable && bot->m_boostAvailable);
}

// A mode that forbids no boosting lets everybody boost at the start: a lock
// of no time would never run out.
TEST_F(RulesStatesTest, ABoostLockOfNoTimeEndsAtTheStart) {
    Run("Mode = { boost_forbidden_time = 0 }");
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("Mode", m_rules->m_gameplayDef));
    Vehicle* truck = SeatRacer(0);
    ASSERT_TRUE(m_rules->EnterState(kRulesStateCountDown));
    RunUntil(104.2f);
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateActive));
    EXPECT_TRUE(truck->m_boostAvailable);
    EXPECT_FLOAT_EQ(truck->m_boostFuel, 100.0f);
}

// The finish holds every vehicle and shows the victory screens (not in
// mode 1, whose race shows its own); 4 seconds later the profile is saved
// (or the career told) and the final screen shown.
TEST_F(RulesStatesTest, TheFinishShowsVictoryScreensAndAfterFourSecondsTheFinalScreen) {
    const struct {
        int32_t mode;
        const char* career;
        const char* atFinish;
        const char* atEnd;
    } cases[] = {
        {kGameplayDestructionZone, "", "5/0/1; 5/9/2", "43/16/0; 6/16/0"},
        {kGameplayOffroadRace, "", "", "43/16/0; 6/16/0"},
        {kGameplayDestructionZone, "event_3", "5/0/1; 5/9/2", "6/16/0"},
    };
    Vehicle* player = SeatRacer(0);
    Vehicle* bot = SeatRacer(9);
    m_logic.GetPlayers().GetSlot(0).m_place = 1;
    m_logic.GetPlayers().GetSlot(9).m_place = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        m_rules->m_gameplayType = c.mode;
        m_rules->m_careerLevel.Assign(c.career);
        Run("finished = ''");
        player->m_held = bot->m_held = false;
        bot->m_aiEnabled = true;
        m_log->Clear();
        ASSERT_TRUE(m_rules->EnterState(kRulesStateFinish));
        Frame();
        const float finish = GetGameTimer().GetGameTime();
        EXPECT_FLOAT_EQ(m_rules->m_finishTime, finish);
        EXPECT_TRUE(player->m_held && bot->m_held);
        EXPECT_FALSE(bot->m_aiEnabled);
        // Only the occupied slots' events are of interest here.
        std::string shown;
        for (const char* event : {"5/0/1", "5/9/2"})
            if (Events().find(event) != std::string::npos)
                shown += shown.empty() ? event : std::string("; ") + event;
        EXPECT_EQ(shown, c.atFinish);
        m_log->Clear();
        RunUntil(finish + 3.75f);
        EXPECT_EQ(Events(), "");
        RunUntil(finish + 4.0f);
        EXPECT_EQ(Events(), c.atEnd);
        EXPECT_EQ(Global("finished"), c.career);
        EXPECT_TRUE(m_rules->m_stateThread.IsEmpty());
    }
}

TEST_F(RulesStatesTest, TheResultsAreLoggedInPlaceOrderWhenAsked) {
    SeatRacer(0, "Ann");
    SeatRacer(9, "Bot");
    PlayerSlot& ann = m_logic.GetPlayers().GetSlot(0);
    ann.m_place = 1;
    ann.m_score = 12.5f;
    ann.m_scoreTime = 30.25f;
    m_logic.GetPlayers().GetSlot(9).m_place = 2;
    m_rules->m_gameplayType = kGameplayGreed;
    ASSERT_TRUE(m_rules->EnterState(kRulesStateFinish));
    Frame();
    EXPECT_FALSE(m_log->Contains("Gameplay results"));
    g_svLogGameplayStatistic.SetInt(1);
    ASSERT_TRUE(m_rules->EnterState(kRulesStateFinish));
    Frame();
    EXPECT_TRUE(m_log->Contains("Gameplay results: mode Greed, level canyon"));
    EXPECT_TRUE(m_log->Contains("1. Ann score 12.5 time 30.25"));
    EXPECT_TRUE(m_log->Contains("2. Bot score 0.0 time 0.00"));
}

// A test run without a navigation mesh ends the countdown at once and never
// races; the empty thread then waits 5 s of real time and plays the next
// queued level; the last one ends the run.
TEST_F(RulesStatesTest, ATestRunWithoutANavMeshSkipsTheRaceAndPlaysTheNextLevelAfterFiveSeconds) {
    SeatRacer(9);
    StartTestRun({{"first", 3}, {"second", 4}});
    m_rules->OnStart();
    EXPECT_EQ(m_logic.GetViewOverrideSlot(), 9);
    EXPECT_EQ(Take(), ""); // no start screen
    EXPECT_EQ(Commands(), "cam_set camera_flyby; cam_animPlay camera_flyby 1;dbg_checkStickedObj;\n");
    GetCommandBuffer().Clear();
    ASSERT_TRUE(m_rules->EnterState(kRulesStateReadyCheck));
    SetRealTime(10.0);
    Frame(); // ReadyCheck goes on to CountDown, which ends
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateCountDown));
    EXPECT_TRUE(m_rules->m_stateThread.IsEmpty());
    EXPECT_EQ(Events(), "");
    Frame(); // the empty thread waits
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateAutotestWait));
    SetRealTime(14.9);
    Frame();
    EXPECT_EQ(Commands(), "");
    SetRealTime(15.1);
    Frame();
    EXPECT_EQ(Commands(), "map second\n");
    EXPECT_EQ(g_svGameMode.GetInt(), 4);
    EXPECT_TRUE(LevelQueue_IsTestRun());
    // The queue is empty: the next wait ends the run and loads nothing.
    GetCommandBuffer().Clear();
    Frame();
    SetRealTime(20.2);
    Frame();
    EXPECT_FALSE(LevelQueue_IsTestRun());
    EXPECT_EQ(Commands(), "");
}

// At the time limit (real time since the start) the next entry plays and
// the frame stops there; only once, until a new limit passes.
TEST_F(RulesStatesTest, TheTestRunsTimeLimitPlaysTheNextEntryOnce) {
    ASSERT_TRUE(g_testGameplaysTime.SetFromString("300"));
    SetRealTime(100.0);
    StartTestRun({{"first", 3}, {"second", 5}, {"third", 6}});
    ASSERT_TRUE(m_rules->EnterState(kRulesStateAutotestWait));
    SetRealTime(400.0);
    Frame();
    EXPECT_EQ(Commands(), "");
    EXPECT_EQ(m_rules->m_stateThread.GetRunningCount(), 1);
    SetRealTime(400.5);
    Frame(); // past the limit: the next entry, and the thread does not run
    EXPECT_EQ(Commands(), "map second\n");
    EXPECT_EQ(g_svGameMode.GetInt(), 5);
    EXPECT_FLOAT_EQ(m_rules->m_startTime, GetGameTimer().GetGameTime());
    Frame();
    SetRealTime(404.0);
    Frame();
    EXPECT_EQ(Commands(), "map second\n");
    EXPECT_EQ(g_svGameMode.GetInt(), 5);
}

// ---- The overlay -----------------------------------------------------------------------

class GameplayOverlayTest : public RulesStatesTest {
protected:
    // The lines' texts and their y positions.
    static std::vector<std::string> Texts(const GameplayOverlay& overlay) {
        std::vector<std::string> texts;
        for (const auto& line : overlay.lines) texts.push_back(line.text);
        return texts;
    }
};

TEST_F(GameplayOverlayTest, SixteenRacersStartTheTableTwoHundredSixtyAboveTheBottom) {
    for (int32_t slot = 0; slot < kRacerCount; ++slot)
        m_logic.GetPlayers().GetSlot(slot).m_kind = kSlotRacing;
    g_clDrawGameplayInfo.SetInt(1);
    GameplayOverlay overlay;
    LayOutGameplayOverlay(*m_rules, 768.0f, 8.0f, overlay);
    ASSERT_EQ(overlay.lines.size(), 3u + 16u);
    EXPECT_FLOAT_EQ(overlay.lines[0].y, 768.0f - 260.0f);
    EXPECT_FLOAT_EQ(overlay.lines[2].y, 768.0f - 260.0f + 17.0f);
    EXPECT_FLOAT_EQ(overlay.lines.back().y, 768.0f - 260.0f + 177.0f);
    ASSERT_EQ(overlay.panels.size(), 1u);
    const GameplayOverlay::Panel& panel = overlay.panels[0];
    EXPECT_FLOAT_EQ(panel.x0, 118.0f);
    EXPECT_FLOAT_EQ(panel.x1, 120.0f + 25.0f * 8.0f); // every line is shorter than 25 cells
    EXPECT_FLOAT_EQ(panel.y0, 768.0f - 252.0f);
    EXPECT_FLOAT_EQ(panel.y1, 768.0f - 260.0f + 189.0f);
    // A short screen keeps the table on it.
    overlay = {};
    LayOutGameplayOverlay(*m_rules, 100.0f, 8.0f, overlay);
    EXPECT_FLOAT_EQ(overlay.lines[0].y, 0.0f);
}

TEST_F(GameplayOverlayTest, TheShortTableShowsNoStateAndTheFullOneEveryColumn) {
    Vehicle* truck = SeatRacer(0, "Ann");
    truck->m_engineKit = 3;
    PlayerSlot& ann = m_logic.GetPlayers().GetSlot(0);
    ann.m_place = 1;
    ann.m_score = 42.9f;
    ann.m_ready = true;
    ann.m_color = 0xFF102030u;
    PlayerSlot& bot = m_logic.GetPlayers().GetSlot(8);
    bot.m_kind = kSlotRacing;
    bot.m_name.Assign("Bot");
    bot.m_place = 2;
    bot.m_handicap = 0.75f;
    m_rules->m_careerLevel.Assign("event_3");
    ASSERT_TRUE(m_rules->EnterState(kRulesStateReadyCheck));
    Frame(); // the ready check: vehicles held, then the start screen is looked at
    Frame(); // the start screen is not up: the countdown's first stage

    const struct {
        int32_t info;
        std::vector<std::string> lines;
    } cases[] = {
        {0, {}},
        {1,
         {"^0Gameplay Destruction_Zone", "^0Career level: event_3", "^0 # | score | racer name",
          "^0---+-------+------------", " 1 |   42  | Ann", " 2 |    0  | Bot"}},
        {2,
         {"^0Gameplay Destruction_Zone - CountDown:1", "^0Career level: event_3", "^0 # | score | racer name",
          "^0---+-------+------------", " 1 |   42  | Ann          1.00/1.00 0/3/0 truck - 4+",
          " 2 |    0  | Bot          0.75/0.75 0/0/0 - - 4-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        g_clDrawGameplayInfo.SetInt(c.info);
        GameplayOverlay overlay;
        LayOutGameplayOverlay(*m_rules, 600.0f, 8.0f, overlay);
        EXPECT_EQ(Texts(overlay), c.lines);
        if (c.lines.empty()) continue;
        EXPECT_EQ(overlay.lines[4].colour, 0xFF102030u); // the racer's colour
        EXPECT_FLOAT_EQ(overlay.lines[0].y, 600.0f - 20.0f - 100.0f);
        EXPECT_FLOAT_EQ(overlay.panels[0].x1,
                        120.0f + 8.0f * std::max<float>(25.0f, float(c.lines[4].size())));
    }
}

TEST_F(GameplayOverlayTest, TheLobbyPanelShowsTheServerSettingsAndTheModesLimit) {
    const struct {
        int32_t mode;
        std::vector<std::string> lines;
    } cases[] = {
        {0,
         {"^0Level:        nz1", "^0Game Mode:    None", "^0Bots:         true",
          "^0Vehicle clas: unspecified"}},
        {1,
         {"^0Level:        nz1", "^0Game Mode:    Offroad_Race", "^0Bots:         true",
          "^0Vehicle clas: unspecified", "^0Lap count:    2"}},
        {14,
         {"^0Level:        nz1", "^0Game Mode:    Knockout_Race", "^0Bots:         true",
          "^0Vehicle clas: unspecified", "^0Knock time:   20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        g_svGameMode.SetInt(c.mode);
        GameplayOverlay overlay;
        LayOutLobbyPanel(1024.0f, 768.0f, overlay);
        EXPECT_EQ(Texts(overlay), c.lines);
        ASSERT_EQ(overlay.panels.size(), 1u);
        EXPECT_FLOAT_EQ(overlay.panels[0].x0, 722.0f);
        EXPECT_FLOAT_EQ(overlay.panels[0].y0, 646.0f);
        EXPECT_FLOAT_EQ(overlay.panels[0].x1, 924.0f);
        EXPECT_FLOAT_EQ(overlay.panels[0].y1, 700.0f);
        EXPECT_FLOAT_EQ(overlay.lines[0].x, 724.0f);
        EXPECT_FLOAT_EQ(overlay.lines[0].y, 648.0f);
    }
}

} // namespace
} // namespace kyv::ai
