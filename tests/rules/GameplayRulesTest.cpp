// The rules factory and the rules base: which rules a level gets, what a
// reload keeps, the mode mask, the settings, racers joining and leaving and
// the frame's timers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Timer.h"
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

// The game data the factory reads: a level of each kind and the modes'
// settings (mode 6 eases the handicap after two restarts of a career event).
constexpr const char* kGameData = R"(
LevelDef = {
  canyon = { gameplay_type = 6 },
  broken = { gameplay_type = 20 },
}
GameplayDef = {}
for i = 1, 15 do GameplayDef[i] = {} end
GameplayDef[6] = { handicap_coef = 1.5, vehicle_damage_coef = 0.5, disable_gps_arrow = true,
                   map_reload_handicap_enable = 2, map_reload_handicap_coef = 0.9 }
GameplayDef[1] = { handicap_coef = 0/0 }
)";

// Each test starts from the same cvars, script tables and empty player slots, builds rules through
// Create and then seats trucks or steps the clock. The kernel, the timer, the cvars and the
// current rules are globals that outlive a test, so whatever a test changes in them has to be set
// again in SetUp or undone in TearDown.
class GameplayRulesTest : public ContainerFixture {
protected:
    // The order matters: the classes are registered before MakeDef builds a def on Vehicle, and
    // the script server runs before the game data is executed. The ASSERTs stop the setup at the
    // first step that fails.
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Wheeled::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Vehicle::s_classInfo));
        // Made once if there is none and not destroyed in TearDown, so later tests reuse it and
        // only the module slot belongs to one test.
        if (GetKernel() == nullptr) CreateKernel();
        m_slot = GetKernel()->AddModule(&m_events);
        ASSERT_GE(m_slot, 0);
        GetKernel()->Subscribe(m_slot, 50029);
        if (!GetScriptServer().IsStarted()) {
            ASSERT_TRUE(GetScriptServer().Init());
        }
        ASSERT_TRUE(GetScriptServer().ExecuteString(kGameData, "gamedata"));
        SetGameLogic(&m_logic);
        m_truckDef = MakeDef("truck", Vehicle::s_classInfo);
        // Mode 0 leaves the choice to the level, and 5 bots fit under 8 players, so the network
        // cap changes nothing unless a test sets other numbers.
        g_svGameMode.SetInt(0);
        g_svNumBots.SetInt(5);
        g_svMaxPlayers.SetInt(8);
        g_svCareerLevel.SetFromString("");
    }
    // Rules go first, while the game logic, the script server and the entities they work with
    // still exist. The fixture's members are destroyed after this returns, so the global logic
    // pointer and the kernel's module slot must be cleared here or they would dangle.
    void TearDown() override {
        DestroyCurrentRules();
        GetGameTimer().SetDelta(0.0f);
        SetGameLogic(nullptr);
        LevelQueue_Clear();
        // The timer is global, and a server test can leave the factor at 0, which would carry over
        // into the next test.
        GetGameTimer().SetTimeFactor(1.0f);
        GetKernel()->RemoveModule(m_slot);
        if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
        ContainerFixture::TearDown();
    }

    // Expects the creation to succeed, so a test of a refused creation has to call
    // CreateGameplayRulesForLevel itself. Fetch the pointer again after every call, as a new load
    // may replace the current rules.
    GameplayRules* Create(const char* level, bool reload = false) {
        EXPECT_TRUE(CreateGameplayRulesForLevel(level, reload));
        return GetGameplayRules();
    }
    // A racer in the slot with a truck of its own (not spawned: no model).
    Vehicle* SeatRacer(int32_t slot) {
        auto* truck = KyvCast<Vehicle>(
            m_container->GetEntity(m_container->SpawnEntity("truck", m_truckDef.get(), nullptr, kNoEntity, false)));
        // The truck's id goes into the slot before SetPlayerSlot, because the tests expect the
        // join to have acted on the truck by the time this method returns.
        PlayerSlot& entry = m_logic.GetPlayers().GetSlot(slot);
        entry.m_entity = truck->m_id;
        m_logic.GetPlayers().SetPlayerSlot(slot, "racer", false);
        return truck;
    }

    // One game frame of delta seconds as the rules see it.
    void Step(float delta) {
        // Sets the delta and moves the game time by the same amount, so both clocks agree. It runs
        // no update: the test calls OnUpdate or UpdateLocal afterwards.
        GetGameTimer().SetDelta(delta);
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + delta);
    }

    // Keeps each event it is handed as "id param1 param2", so a test can compare a whole event
    // with one string.
    struct Events : KernelModule {
        bool HandleEvent(const KernelEvent& event) override {
            seen.push_back(std::to_string(event.id) + " " + std::to_string(event.param1) + " " +
                           std::to_string(event.param2));
            return true;
        }
        std::vector<std::string> seen;
    } m_events;
    int32_t m_slot = -1;
    GameLogic m_logic;
    // Spawned trucks are given the raw pointer, so the def has to live as long as the fixture.
    std::unique_ptr<EntityDef> m_truckDef;
};

TEST_F(GameplayRulesTest, TheModeComesFromTheServerSettingElseTheLevel) {
    struct Case {
        const char* level;
        int32_t gameMode;
        int32_t expected;
    } cases[] = {
        {"canyon", 0, 6}, // the level's own type
        {"canyon", 9, 9}, // the server's mode wins
        {"nowhere", 0, 0},
        {"nowhere", 12, 12},
        {"broken", 0, 0},   // out of range: back to sv_gameMode
        {"broken", 13, 13}, // (which decides anyway)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + std::to_string(c.gameMode));
        g_svGameMode.SetInt(c.gameMode);
        GameplayRules* rules = Create(c.level);
        ASSERT_NE(rules, nullptr);
        EXPECT_EQ(rules->GetGameMode(), c.expected);
        EXPECT_FALSE(rules->IsLobby());
        EXPECT_NE(rules->GetStatusWord(), 0);
        EXPECT_STREQ(rules->m_levelName.c_str(), c.level);
    }
    // Checked after the loop, since the log gathers the messages of all rows.
    EXPECT_TRUE(m_log->Contains("Wrong gameplay type for level broken"));
    EXPECT_TRUE(m_log->Contains("Gameplay rules Gate_Hunt for level canyon"));
}

TEST_F(GameplayRulesTest, TheModesSettingsAreRead) {
    GameplayRules* rules = Create("canyon");
    ASSERT_NE(rules, nullptr);
    EXPECT_FLOAT_EQ(rules->m_handicapCoef, 1.5f);
    EXPECT_FLOAT_EQ(rules->GetVehicleDamageCoef(), 0.5f);
    EXPECT_TRUE(rules->m_disableGpsArrow);
    // A value that is no number keeps the default.
    g_svGameMode.SetInt(1);
    // "nowhere" has no LevelDef entry, so the server's mode 1 picks GameplayDef[1], whose
    // handicap_coef is 0/0.
    rules = Create("nowhere");
    EXPECT_FLOAT_EQ(rules->m_handicapCoef, 1.0f);
}

TEST_F(GameplayRulesTest, BotCountIsCappedInANetworkGame) {
    g_svNumBots.SetInt(8);
    g_svMaxPlayers.SetInt(4);
    EXPECT_EQ(Create("canyon")->m_botCount, 8);
    // The role is set before a second creation because the count is fixed when the rules are
    // built: 8 bots stay 8 offline, but a server with 4 player places gets 4.
    m_logic.SetNetworkRole(true, false);
    EXPECT_EQ(Create("canyon")->m_botCount, 4);
}

TEST_F(GameplayRulesTest, AReloadKeepsModeCareerAndBotsAndCountsTheRestarts) {
    g_svCareerLevel.SetFromString("event_3");
    g_svNumBots.SetInt(3);
    GameplayRules* rules = Create("canyon");
    // Creating the rules takes the career level out of the cvar, so it can't leak into the next
    // fresh load.
    EXPECT_STREQ(g_svCareerLevel.GetString(), "");
    EXPECT_STREQ(rules->m_careerLevel.c_str(), "event_3");
    EXPECT_EQ(rules->m_reloadCount, 0);
    EXPECT_FLOAT_EQ(rules->m_handicapCoef, 1.5f);

    // All three settings change between the loads to prove that the reload ignores them: mode 6, 3
    // bots and event_3 survive. The cvar holding "other" is emptied all the same.
    g_svGameMode.SetInt(2);
    g_svNumBots.SetInt(7);
    g_svCareerLevel.SetFromString("other");
    rules = Create("canyon", true);
    EXPECT_EQ(rules->GetGameMode(), 6);
    EXPECT_EQ(rules->m_botCount, 3);
    EXPECT_STREQ(rules->m_careerLevel.c_str(), "event_3");
    EXPECT_STREQ(g_svCareerLevel.GetString(), "");
    EXPECT_EQ(rules->m_reloadCount, 1);
    EXPECT_FLOAT_EQ(rules->m_handicapCoef, 1.5f); // one restart: not eased yet
    // The second restart reaches map_reload_handicap_enable = 2, so the coefficient becomes 1.5 *
    // 0.9 = 1.35.
    rules = Create("canyon", true);
    EXPECT_EQ(rules->m_reloadCount, 2);
    EXPECT_FLOAT_EQ(rules->m_handicapCoef, 1.5f * 0.9f);

    // A fresh load starts counting again; outside the career nothing eases.
    rules = Create("canyon");
    EXPECT_EQ(rules->GetGameMode(), 2);
    EXPECT_EQ(rules->m_reloadCount, 0);
    EXPECT_TRUE(rules->m_careerLevel.IsEmpty());
    // Back to the level's own mode 6, the one with easing settings. In mode 2 the check below
    // would prove nothing about the career condition.
    g_svGameMode.SetInt(0);
    Create("canyon");
    Create("canyon", true);
    rules = Create("canyon", true);
    EXPECT_EQ(rules->m_reloadCount, 2);
    EXPECT_FLOAT_EQ(rules->m_handicapCoef, 1.5f);
}

TEST_F(GameplayRulesTest, LobbyMenuAndTheNoRulesSwitch) {
    GameplayRules* rules = Create("MP_Lobby");
    ASSERT_NE(rules, nullptr);
    EXPECT_TRUE(rules->IsLobby());
    EXPECT_EQ(rules->GetGameMode(), 0);
    EXPECT_TRUE(rules->HasRaceStarted());
    rules = Create("mainmenu");
    ASSERT_NE(rules, nullptr);
    EXPECT_FALSE(rules->IsLobby());
    EXPECT_FALSE(rules->HasRaceStarted());

    // Calls the factory directly because Create expects success. The refusal must also leave no
    // earlier rules behind, hence the null status.
    m_logic.SetNoRules(true);
    EXPECT_FALSE(CreateGameplayRulesForLevel("canyon", false));
    EXPECT_EQ(GetRulesStatus(), nullptr);
    m_logic.SetNoRules(false);
}

// Modes 1 to 14 give the single bit 1 << (mode - 1), so 6 gives 1 << 5 = 0x20 and 14 gives 1 << 13
// = 0x2000. Modes 0 and 15, like having no rules, give every bit. The first check therefore has to
// come before any creation.
TEST_F(GameplayRulesTest, TheModeMaskAndTheModeNames) {
    EXPECT_EQ(GetCurrentGameplayMask(), 0xFFFFFFFFu); // no rules
    struct Case {
        int32_t mode;
        uint32_t mask;
    } cases[] = {{0, 0xFFFFFFFFu}, {1, 0x1u}, {6, 0x20u}, {14, 0x2000u}, {15, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        g_svGameMode.SetInt(c.mode);
        Create("nowhere");
        EXPECT_EQ(GetCurrentGameplayMask(), c.mask) << c.mode;
    }
    // The lookup is case-sensitive, and 0 stands for a name that isn't found.
    EXPECT_EQ(FindGameplayTypeByName("greed"), 0);
    EXPECT_EQ(FindGameplayTypeByName("Greed"), 12);
    EXPECT_EQ(GetGameLimitCvar(1), &g_svLapCount);
    EXPECT_EQ(GetGameLimitCvar(14), &g_svKnockoutTime);
    EXPECT_EQ(GetGameLimitCvar(0), nullptr);
    EXPECT_EQ(GetGameLimitCvar(15), nullptr);
    // 16 lies past the last mode and must give null as well.
    EXPECT_EQ(GetGameLimitCvar(16), nullptr);
}

TEST_F(GameplayRulesTest, ARacerJoiningBeforeTheStartIsHeldAndDrivesOnceActive) {
    g_svGameMode.SetInt(1);
    GameplayRules* rules = Create("nowhere");
    rules->m_started = true;
    rules->m_boostLockTime = 2.0f;
    // The state isn't active yet, so the join holds the truck and keeps its AI off, while the 2
    // second lock withholds the boost.
    Vehicle* early = SeatRacer(3);
    EXPECT_TRUE(early->m_held);
    EXPECT_FALSE(early->m_aiEnabled);
    EXPECT_FALSE(early->m_boostAvailable);
    // The join event carries the truck's entity id, not the slot, as its first parameter.
    EXPECT_EQ(m_events.seen.back(), "50029 " + std::to_string(early->m_id.value) + " 1");
    EXPECT_FLOAT_EQ(rules->m_timerValue[3], -1.0f);
    EXPECT_TRUE(rules->m_alwaysLeading[3]);

    ASSERT_TRUE(rules->EnterState(kRulesStateActive));
    // A negative time means no lock, so the late racer gets the boost at once.
    rules->m_boostLockTime = -1.0f;
    Vehicle* late = SeatRacer(9);
    EXPECT_FALSE(late->m_held);
    EXPECT_TRUE(late->m_boostAvailable);

    // In the free mode nobody is held.
    g_svGameMode.SetInt(0);
    Create("nowhere");
    EXPECT_FALSE(SeatRacer(4)->m_held);
}

TEST_F(GameplayRulesTest, TheBoostLockRunsOutWithAFullTank) {
    g_svGameMode.SetInt(1);
    GameplayRules* rules = Create("nowhere");
    rules->m_boostLockTime = 0.5f;
    Vehicle* truck = SeatRacer(0);
    truck->m_boostFuel = 10.0f;
    // The qualified name writes the field as Wheeled sees it, even if Vehicle has a member of the
    // same name.
    truck->Wheeled::m_boostEmpty = 40.0f;
    EXPECT_FALSE(truck->m_boostAvailable);
    Step(0.25f);
    rules->OnUpdate();
    EXPECT_FALSE(truck->m_boostAvailable);
    // 0.5 - 0.25 leaves 0.25 and the boost stays locked; another 0.3 passes zero, which unlocks it
    // and fills the tank from 10 to 100.
    Step(0.3f);
    rules->OnUpdate();
    EXPECT_TRUE(truck->m_boostAvailable);
    EXPECT_FLOAT_EQ(truck->m_boostFuel, 100.0f);
    EXPECT_FALSE(truck->m_boostEmpty);
}

TEST_F(GameplayRulesTest, TheLastClientLeavingAServerStopsTheGameTime) {
    m_logic.SetNetworkRole(true, false);
    GameplayRules* rules = Create("canyon");
    SeatRacer(0);
    SeatRacer(2);
    SeatRacer(3);
    m_logic.GetPlayers().ClearPlayerSlot(2);
    EXPECT_FLOAT_EQ(GetGameTimer().GetTimeFactor(), 1.0f);
    // Slot 0 is still seated, yet the time stops: that slot doesn't count as a client. With slot 2
    // gone earlier, slot 3 was the last one.
    m_logic.GetPlayers().ClearPlayerSlot(3);
    EXPECT_FLOAT_EQ(GetGameTimer().GetTimeFactor(), 0.0f);
    EXPECT_FLOAT_EQ(rules->m_timerValue[3], -1.0f);

    // Not in the lobby, nor during a gameplay test run.
    GetGameTimer().SetTimeFactor(1.0f);
    Create("mp_lobby");
    // Slot 3 is already empty, so slot 2 is again the last client to leave and the lobby is what
    // keeps the time running.
    SeatRacer(2);
    m_logic.GetPlayers().ClearPlayerSlot(2);
    EXPECT_FLOAT_EQ(GetGameTimer().GetTimeFactor(), 1.0f);
}

TEST_F(GameplayRulesTest, ClientTimersCountBetweenSnapshotsAndStopAtZero) {
    m_logic.SetNetworkRole(false, true);
    g_svGameMode.SetInt(13);
    GameplayRules* rules = Create("nowhere");
    // Written directly instead of through EnterState, so no state entry code runs before the
    // timers are set.
    rules->m_stateId = kRulesStateActive;
    rules->SetRacerTimer(2, kTimerDown, 0.3f);
    rules->SetRacerTimer(5, kTimerUp, 1.0f);
    Step(0.25f);
    rules->UpdateLocal();
    Step(0.25f);
    rules->UpdateLocal();
    // 0.3 - 0.25 leaves 0.05, and the next 0.25 would take it to -0.2 without the stop at zero.
    // The upward timer gains both steps: 1.0 + 0.5 = 1.5.
    EXPECT_FLOAT_EQ(rules->m_timerValue[2], 0.0f);
    EXPECT_NEAR(rules->m_timerValue[5], 1.5f, 1e-4f);
    // Every racer at once.
    rules->SetRacerTimer(kAllRacers, kTimerOff, -1.0f);
    for (int32_t racer = 0; racer < kRacerCount; ++racer) EXPECT_EQ(rules->m_timerMode[racer], kTimerOff);
    // Without a flag the hold time stays 0.
    EXPECT_FLOAT_EQ(rules->m_flagHoldTime, 0.0f);
}

TEST_F(GameplayRulesTest, CheckpointIndexAndTheHudRacer) {
    GameplayRules* rules = Create("canyon");
    rules->m_checkpointCount = 2;
    rules->m_checkpoints[0] = 40;
    rules->m_checkpoints[1] = 41;
    // The lookup turns an entity index into a position in the list; 41 sits at position 1. An
    // unknown index gives -1, so test the result before using it as a position.
    EXPECT_EQ(rules->CheckpointIndex(41), 1);
    EXPECT_EQ(rules->CheckpointIndex(-1), -1);
    EXPECT_EQ(rules->CheckpointIndex(42), -1);

    EXPECT_EQ(rules->GetHudRacer(), 0);
    // The override alone isn't enough: slot 9 has no racer yet, so the HUD falls back to racer 0
    // until one is seated there.
    m_logic.SetViewOverrideSlot(9);
    EXPECT_EQ(rules->GetHudRacer(), 0); // not racing
    SeatRacer(9);
    EXPECT_EQ(rules->GetHudRacer(), 9);
    m_logic.SetViewOverrideSlot(-1);
}

} // namespace
} // namespace kyv::ai
