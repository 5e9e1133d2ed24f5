// The mission rules: loading the level's Mission.lua, what reaches its
// callbacks and what their answers decide.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules_MissionScript.h"
#include "rules/RulesFactory.h"
#include "script/ScriptCall.h"
#include "script/ScriptServer.h"
#include "tests/support/TempDataFolder.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {
namespace {

using entitytest::ContainerFixture;
using entitytest::MakeDef;

constexpr const char* kScriptPath = "levels/mission_test/Mission.lua";

// A mission that notes every call it gets; truckA and truckB name the
// fixture's vehicles.
constexpr const char* kRecordingMission = R"(
calls = {}
local function note(text) calls[#calls + 1] = text end
local function name(o)
  if o == nil then return 'nil' elseif o == truckA then return 'A' elseif o == truckB then return 'B' end
  return '?'
end
Mission = {}
function Mission:OnInit(...) note('init ' .. tostring(self == Mission) .. ' ' .. select('#', ...)) end
function Mission:OnPrecache() note('precache') end
function Mission:OnStart() note('start') end
function Mission:OnUpdate(dt) note(string.format('update %s %.3f', type(dt), dt)) end
function Mission:OnAddRacer(r) note('add ' .. r) end
function Mission:OnRemoveRacer(r) note('remove ' .. r) end
function Mission:OnEnterCheckPoint(c, v) note('enter ' .. name(c) .. ' ' .. name(v)) end
function Mission:OnLeaveCheckPoint(c, v) note('leave ' .. name(c) .. ' ' .. name(v)) end
function Mission:OnTab(back) note('tab ' .. type(back) .. ' ' .. tostring(back)) end
function Mission:OnKillVehicle(v, attacker, cause, pos, amount)
  note(string.format('kill %s %d %s %g %g %g %g', name(v), attacker, cause, pos.x, pos.y, pos.z, amount))
end
)";

// SetUp prepares the shared state around the rules but creates no rules: a test calls Load, or the
// rules factory, when its script is ready. From then on a test drives m_rules directly and reads
// what happened from three places: the Lua global `calls` through TakeCalls, the kernel events in
// m_events, and the log. Each of them collects until emptied, so tests clear them between the
// preparation and the step they check.
class MissionScriptRulesTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_TRUE(InstallCheckpointClasses());
        if (GetKernel() == nullptr) CreateKernel();
        m_slot = GetKernel()->AddModule(&m_events);
        ASSERT_GE(m_slot, 0);
        // The vehicle announcements made by OnStart arrive under this id; the start test expects
        // it at the front of both its records.
        GetKernel()->Subscribe(m_slot, 50029);
        ASSERT_TRUE(m_folder.Create("missionrules"));
        ASSERT_TRUE(m_folder.Index());
        // TearDown shuts the script server down, so globals set by one test do not reach the next.
        // It has to run before the trucks can be pushed into its state below.
        if (!GetScriptServer().IsStarted()) {
            ASSERT_TRUE(GetScriptServer().Init());
        }
        m_logic.SetLevelFolder("levels/mission_test/");
        SetGameLogic(&m_logic);
        m_truckDef = MakeDef("truck", Vehicle::s_classInfo);
        m_truckA = SpawnTruck("truck_a");
        m_truckB = SpawnTruck("truck_b");
        // The recording mission's name() compares its arguments with these two globals, which is
        // how an entity becomes 'A' or 'B' in a note. Without them a truck would be noted as '?'.
        lua_State* state = GetScriptServer().GetState();
        ScriptServer::PushObject(state, m_truckA);
        lua_setglobal(state, "truckA");
        ScriptServer::PushObject(state, m_truckB);
        lua_setglobal(state, "truckB");
        // Messages from the preparation above would otherwise count in the tests that expect no
        // error line.
        m_log->Clear();
    }
    void TearDown() override {
        // The rules hold a handle to a Lua table, so they go before the script server that owns
        // the state is shut down.
        m_rules.reset();
        // The game timer is shared between tests. The time limit test expects an update of 0.000,
        // which a delta of 0.25 left by the callback test would spoil.
        GetGameTimer().SetDelta(0.0f);
        SetGameLogic(nullptr);
        // The kernel was given a pointer to m_events, a member of this fixture, so the module is
        // taken out before the fixture is destroyed.
        GetKernel()->RemoveModule(m_slot);
        if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
        m_folder.Remove();
        ContainerFixture::TearDown();
    }

    // Needs m_truckDef, so SetUp creates the definition before its first call.
    Vehicle* SpawnTruck(const char* name) {
        return KyvCast<Vehicle>(m_container->GetEntity(
            m_container->SpawnEntity("truck", m_truckDef.get(), name, kNoEntity, false)));
    }
    // Puts the level's Mission.lua (none for null) and makes the rules load it.
    void Load(const char* script) {
        // With null no file is written, but one from an earlier Load in the same test is not
        // removed here either; a test that needs it gone has to reset the folder itself.
        if (script != nullptr) {
            m_folder.Put(kScriptPath, std::string(script));
            // The folder was indexed in SetUp, before this file existed, so it is added by hand. A
            // failed assertion returns from Load alone: the test goes on with the rules it had
            // before.
            ASSERT_TRUE(GetFileServer()->AddFile(kScriptPath));
        }
        m_rules = std::make_unique<GameplayRules_MissionScript>();
        m_rules->OnInit();
    }
    // The script's global `calls`, emptied.
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> out;
        ScriptDict calls;
        if (!GetScriptServer().GetGlobals().GetTable("calls", calls)) return out;
        for (int32_t i = 0; i < calls.GetSize(); ++i) {
            const char* text = "";
            calls.GetStringAt(i, text);
            out.emplace_back(text);
        }
        // The script's note() looks the global up on each call, so later notes land in this new
        // table and successive calls to TakeCalls return separate batches.
        GetScriptServer().ExecuteString("calls = {}");
        return out;
    }
    // Drives every operation without a table: nothing reaches a script and
    // the answers are the defaults.
    void ExpectDefaults() {
        EXPECT_TRUE(m_rules->OnTouchBonus(m_truckA, m_truckB));
        EXPECT_FALSE(m_rules->RespawnRacer(0));
        m_rules->OnPrecache();
        m_rules->OnUpdate();
        m_rules->OnTab(0, 1);
        m_rules->OnAddRacer(3);
        m_rules->OnEnterCheckPoint(m_truckB, m_truckA);
        m_rules->OnLeaveCheckPoint(m_truckB, m_truckA);
        m_rules->OnKillVehicle(m_truckA, DamageInfo{});
        // Drops what came earlier, so the two events counted below are from OnStart alone, one for
        // each truck of the fixture.
        m_events.seen.clear();
        m_rules->OnStart();
        EXPECT_EQ(m_events.seen.size(), 2u); // the vehicles are still announced
    }

    // Keeps each event as "id param1 param2". For a vehicle announcement param1 is the entity's
    // id, as the start test spells out.
    struct Events : KernelModule {
        bool HandleEvent(const KernelEvent& event) override {
            seen.push_back(std::to_string(event.id) + " " + std::to_string(event.param1) + " " +
                           std::to_string(event.param2));
            return true;
        }
        std::vector<std::string> seen;
    } m_events;
    int32_t m_slot = -1;
    test::TempDataFolder m_folder;
    GameLogic m_logic;
    // Handed to SpawnEntity as a raw pointer. As a member it outlives TearDown, where the base
    // fixture takes its part down.
    std::unique_ptr<EntityDef> m_truckDef;
    Vehicle* m_truckA = nullptr;
    Vehicle* m_truckB = nullptr;
    std::unique_ptr<GameplayRules_MissionScript> m_rules;
};

// The rows split in two. A file that is missing or fails to load or run gives one error line and
// an invalid handle. A file that runs to its end gives no error and a valid handle even when
// Mission is absent or a number, so a valid handle does not prove that the script defined a table.
// The defaults hold in both groups.
TEST_F(MissionScriptRulesTest, AScriptThatCannotServeLeavesTheModeRunningOnDefaults) {
    const struct Case {
        const char* name;
        const char* script; // null: no file
        const char* error;  // null: no error line
        const char* detail; // also in our line: the script server's message
        bool table;         // the handle holds a table
    } cases[] = {
        {"missing file", nullptr, "Mission script file (Mission.lua) for the map does not exist", "", false},
        {"syntax error", "Mission = {", "Failed to load mission script: ", "Mission.lua", false},
        {"error while running", "calls = {} error('mission broke')",
         "Failed to load mission script: ", "mission broke", false},
        {"no Mission table", "calls = {} Other = {}", nullptr, nullptr, true},
        {"Mission is no table", "calls = {} Mission = 5", nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder.ResetData();
        // The rows share one Lua state, so what a previous row defined is taken away first; a
        // leftover `calls` or Mission could pass for the work of this row's file.
        ASSERT_TRUE(GetScriptServer().ExecuteString("Mission = nil calls = nil PlayerWantRespawn = nil"));
        m_log->Clear();
        Load(c.script);
        if (c.error != nullptr) {
            EXPECT_EQ(m_log->CountContaining(c.error), 1) << c.error;
            // The count above accepts the text anywhere in a message. Here one and the same error
            // line must begin with it and also carry the detail, so a separate message from the
            // script server does not satisfy the row.
            int withDetail = 0;
            for (const std::string& text : m_log->Texts(LOG_ERROR))
                withDetail += text.find(c.error) == 0 && text.find(c.detail) != std::string::npos;
            EXPECT_EQ(withDetail, 1) << c.detail;
        } else {
            EXPECT_FALSE(m_log->Contains(LOG_ERROR, ""));
        }
        EXPECT_EQ(m_rules->GetMissionTable().IsValid(), c.table);
        ExpectDefaults();
        EXPECT_TRUE(TakeCalls().empty());
    }
}

TEST_F(MissionScriptRulesTest, TheUnfilteredLevelLoadsNoScript) {
    m_logic.SetUnfiltered(true);
    Load(kRecordingMission);
    // The flag has to be set while Load runs OnInit, where the script would be loaded. It is
    // switched back before the checks, which look at what that load left behind.
    m_logic.SetUnfiltered(false);
    EXPECT_FALSE(m_rules->GetMissionTable().IsValid());
    EXPECT_FALSE(m_log->Contains(LOG_ERROR, ""));
    ScriptDict mission;
    EXPECT_FALSE(GetScriptServer().GetGlobals().GetTable("Mission", mission)); // the file never ran
}

TEST_F(MissionScriptRulesTest, EveryCallbackGetsTheTableAndItsArguments) {
    // "true" says that self is the Mission table, and 0 is the count of arguments after self.
    Load(kRecordingMission);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"init true 0"});

    GetGameTimer().SetDelta(0.25f);
    m_rules->OnPrecache();
    m_rules->OnUpdate();
    m_rules->OnAddRacer(3);
    m_rules->OnRemoveRacer(9);
    // Trucks stand in for the gates, as the callback passes on the entities it is given:
    // checkpoint first, then vehicle. A null entity reaches the script as nil.
    m_rules->OnEnterCheckPoint(m_truckB, m_truckA);
    m_rules->OnLeaveCheckPoint(m_truckA, nullptr);
    m_rules->OnEnterCheckPoint(nullptr, m_truckB);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"precache", "update number 0.250", "add 3", "remove 9",
                                                     "enter B A", "leave A nil", "enter nil B"}));

    // Called again, the script loads again.
    Load(kRecordingMission);
    // One "init" and nothing more: the file's first statement replaces `calls`, and the new rules
    // run OnInit's callback once.
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"init true 0"});
}

TEST_F(MissionScriptRulesTest, TheStartCallsTheScriptThenAnnouncesTheVehiclesAndGates) {
    const std::unique_ptr<EntityDef> gateDef = MakeDef("gate", CheckpointGate::ClassRecord());
    auto* gate = CheckpointGate::Cast(
        m_container->GetEntity(m_container->SpawnEntity("gate", gateDef.get(), "gate", kNoEntity, false)));
    ASSERT_NE(gate, nullptr);
    Vehicle* gone = SpawnTruck("gone");
    // A removed vehicle must be left out of the announcements, so the list below has two entries
    // although three trucks were spawned.
    gone->Remove();
    Load(kRecordingMission);
    TakeCalls();
    m_events.seen.clear();
    m_rules->OnStart();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"start"});
    for (int32_t player = 0; player < kRacerCount; ++player) EXPECT_EQ(gate->GetPlayerMarkerState(player), 1);
    // The vehicles are announced in the order they were spawned, and the gate adds no event of its
    // own.
    EXPECT_EQ(m_events.seen,
              (std::vector<std::string>{"50029 " + std::to_string(m_truckA->m_id.value) + " 1",
                                        "50029 " + std::to_string(m_truckB->m_id.value) + " 1"}));
}

// The rows fix the order in which the cause is chosen. An attacker equal to the victim is a
// suicide whatever the type; then the plasma bit wins over the club bit; then the club bit or a
// null inflictor makes a crash; the rest is unknown. So truck B with plasma and club gives
// "plasma", and a bullet without inflictor gives "crash". The attacker is passed as an entity id,
// with -1 for none.
TEST_F(MissionScriptRulesTest, TheKillReportsAttackerCausePositionAndAmount) {
    Load(kRecordingMission);
    TakeCalls();
    const std::string b = std::to_string(m_truckB->m_id.value);
    const std::string a = std::to_string(m_truckA->m_id.value);
    const struct Case {
        BaseEntity* attacker;
        BaseEntity* inflictor;
        uint32_t type;
        std::string expected;
    } cases[] = {
        {m_truckA, m_truckB, kDmgPlasma, "kill A " + a + " suicide 1 2 3 40"}, // itself, even by plasma
        {m_truckB, m_truckB, kDmgPlasma | kDmgClub, "kill A " + b + " plasma 1 2 3 40"},
        {m_truckB, m_truckB, kDmgClub, "kill A " + b + " crash 1 2 3 40"},
        {m_truckB, nullptr, kDmgBullet, "kill A " + b + " crash 1 2 3 40"},
        {m_truckB, m_truckB, kDmgBullet, "kill A " + b + " unknown 1 2 3 40"},
        {nullptr, m_truckB, kDmgBullet, "kill A -1 unknown 1 2 3 40"},
        {nullptr, nullptr, 0, "kill A -1 crash 1 2 3 40"},
    };
    for (const Case& c : cases) {
        DamageInfo damage;
        damage.m_attacker = c.attacker;
        damage.m_inflictor = c.inflictor;
        damage.m_type = c.type;
        damage.m_position = Vec3{1, 2, 3};
        damage.m_amount = 40.0f;
        m_rules->OnKillVehicle(m_truckA, damage);
        EXPECT_EQ(TakeCalls(), std::vector<std::string>{c.expected});
    }
}

// A bonus is refused by the boolean false alone. 0 and 'no' are not booleans, so they fall back to
// the default, which allows it, as do nil and an error in the callback.
TEST_F(MissionScriptRulesTest, OnlyABooleanFromOnTouchBonusDecides) {
    const struct Case {
        const char* answer;
        bool allowed;
    } cases[] = {
        {"true", true},
        {"false", false},
        {"nil", true},
        {"0", true},
        {"'no'", true},
        {"", true},
        {"error('bonus broke')", true}, // logged, the game goes on with the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The function is appended to the same chunk because note() and name() are locals of the
        // recording mission; code loaded separately could not call them.
        const std::string script =
            std::string(kRecordingMission) +
            "function Mission:OnTouchBonus(v, b) note('touch ' .. name(v) .. ' ' .. name(b)) "
            "return " +
            c.answer + " end";
        Load(script.c_str());
        TakeCalls();
        m_log->Clear();
        EXPECT_EQ(m_rules->OnTouchBonus(m_truckA, m_truckB), c.allowed);
        EXPECT_EQ(TakeCalls(), std::vector<std::string>{"touch A B"});
    }
    // The log is cleared in each pass, so this sees the last row alone; the row with the error has
    // to stay last.
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, "bonus broke"));
}

TEST_F(MissionScriptRulesTest, AnErrorInACallbackIsLoggedAndTheGameGoesOn) {
    // The later definition replaces the recording mission's own OnUpdate. It notes first and fails
    // afterwards, so "before" twice shows that an error does not stop the callback from being
    // called again.
    const std::string script = std::string(kRecordingMission) +
                               "function Mission:OnUpdate(dt) note('before') error('update broke') end";
    Load(script.c_str());
    TakeCalls();
    m_rules->OnUpdate();
    m_rules->OnUpdate();
    m_rules->OnAddRacer(1);
    EXPECT_EQ(m_log->CountContaining("update broke"), 2);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"before", "before", "add 1"}));
}

TEST_F(MissionScriptRulesTest, OnTabReachesTheScriptForTheLocalPlayerOnly) {
    Load(kRecordingMission);
    TakeCalls();
    // Slot 2 is the local player, so the calls for racers 0 and 9 are dropped. The integer
    // direction reaches Lua as a real boolean: 1 becomes true and 0 false.
    m_logic.SetLocalSlot(2);
    m_rules->OnTab(0, 1);
    m_rules->OnTab(9, 0);
    m_rules->OnTab(2, 1);
    m_rules->OnTab(2, 0);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"tab boolean true", "tab boolean false"}));
}

TEST_F(MissionScriptRulesTest, RespawnAsksTheGlobalFunctionNotTheTable) {
    // Only the table has one: nothing is asked.
    Load((std::string(kRecordingMission) +
          "Mission.PlayerWantRespawn = function() note('table') return true end")
             .c_str());
    TakeCalls();
    // Without a global function the answer is the default, false, although the table's function
    // would have returned true.
    EXPECT_FALSE(m_rules->RespawnRacer(5));
    m_rules->PlayerWantRespawn(5);
    EXPECT_TRUE(TakeCalls().empty());

    // The opposite default to OnTouchBonus: nothing but the boolean true respawns. 1 counts as
    // true in a Lua condition, yet it gives false here.
    const struct Case {
        const char* answer;
        bool respawn;
    } cases[] = {
        {"true", true}, {"false", false}, {"1", false}, {"nil", false}, {"error('respawn broke')", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Load((std::string(kRecordingMission) +
              "function PlayerWantRespawn(...) calls[#calls + 1] = 'respawn ' .. select('#', ...) return " +
              c.answer + " end")
                 .c_str());
        TakeCalls();
        EXPECT_EQ(m_rules->RespawnRacer(5), c.respawn);
        m_rules->PlayerWantRespawn(5);
        // The racer is not handed to the script.
        EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"respawn 0", "respawn 0"}));
    }
    // The function is a global rather than a member of Mission, so it is removed separately.
    ASSERT_TRUE(GetScriptServer().ExecuteString("PlayerWantRespawn = nil"));
}

TEST_F(MissionScriptRulesTest, TheMainMenuAndModeFifteenGetTheMissionRules) {
    const struct Case {
        const char* level;
        int32_t gameMode;
        int32_t expectedMode;
    } cases[] = {{"mainmenu", 0, kGameplayNone}, {"MainMenu", 3, kGameplayNone}, {"anywhere", 15, 15}};
    // Written by hand instead of through Load, because CreateGameplayRulesForLevel makes the rules
    // and initialises them itself. The one file serves all the rows, as the script comes from the
    // game logic's level folder and not from the level name passed in.
    m_folder.Put(kScriptPath,
                 std::string("calls = {} Mission = {} function Mission:OnInit() calls[1] = 'init' end"));
    ASSERT_TRUE(GetFileServer()->AddFile(kScriptPath));
    // The main menu's name is matched without regard to case and wins over the game mode:
    // "MainMenu" with mode 3 still gets the mission rules, reporting kGameplayNone. For another
    // level mode 15 decides.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        g_svGameMode.SetInt(c.gameMode);
        ASSERT_TRUE(CreateGameplayRulesForLevel(c.level, false));
        auto* rules = dynamic_cast<GameplayRules_MissionScript*>(GetRulesStatus());
        ASSERT_NE(rules, nullptr);
        EXPECT_EQ(rules->GetGameMode(), c.expectedMode);
        EXPECT_EQ(TakeCalls(), std::vector<std::string>{"init"});
        // These rules belong to the factory, not to m_rules, so TearDown would not release them
        // before the script server shuts down.
        DestroyCurrentRules();
    }
    g_svGameMode.SetInt(0);
}

TEST_F(MissionScriptRulesTest, TheDemoMissionReportsByTheEntitiesNames) {
    // Reads the real demo script from the source tree and runs it from the test level's folder, so
    // a change to its messages has to be repeated in the lines below.
    std::ifstream file(std::string(KYV_SOURCE_DIR) + "/data/levels/demo/demo/Mission.lua", std::ios::binary);
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    Load(text.str().c_str());
    m_rules->OnStart();
    m_rules->OnEnterCheckPoint(m_truckB, m_truckA);
    // The vehicle is null here, which the demo script reports as "nobody"; the bonus is truck_b.
    EXPECT_TRUE(m_rules->OnTouchBonus(nullptr, m_truckB));
    EXPECT_FALSE(m_log->Contains(LOG_ERROR, ""));
    for (const char* line :
         {"demo mission: loaded", "demo mission: start", "demo mission: checkpoint truck_b by truck_a",
          "demo mission: bonus truck_b by nobody"})
        EXPECT_EQ(m_log->CountContaining(line), 1) << line;
}

// A native that makes the rules run another callback, or reload, from inside
// a callback.
GameplayRules_MissionScript* g_nestedRules = nullptr;
// Does nothing until a test has set g_nestedRules. The word "reload" runs OnInit again; a
// different word adds racer 7.
int32_t MissionTestNested(ScriptCall* call) {
    if (g_nestedRules == nullptr || call->GetCount() != 1) return 0;
    if (std::string(call->GetString(0)) == "reload") {
        g_nestedRules->OnInit();
    } else {
        g_nestedRules->OnAddRacer(7);
    }
    return 0;
}

TEST_F(MissionScriptRulesTest, ACallbackMayCauseAnotherOrAReload) {
    ASSERT_TRUE(GetScriptServer().RegisterFunction("MissionTestNested", "void MissionTestNested( what )",
                                                   "test", &MissionTestNested));
    const std::string script =
        std::string(kRecordingMission) +
        "function Mission:OnUpdate() note('update') MissionTestNested('add') note('after') end "
        "function Mission:OnRemoveRacer() note('remove') MissionTestNested('reload') "
        "note('still here') end";
    Load(script.c_str());
    // Set after Load, which replaces the rules object, and cleared at the end because the pointer
    // does not own the rules that TearDown destroys.
    g_nestedRules = m_rules.get();
    TakeCalls();
    m_rules->OnUpdate();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"update", "add 7", "after"}));
    // "remove" is noted in the old `calls`, which the reload drops when the file runs again. The
    // new script notes its init, then the interrupted function resumes and its note() finds the
    // new global, so "still here" comes second and "remove" is gone.
    m_rules->OnRemoveRacer(1);
    // The reload ran the file again (a new `calls`), and the old call ended.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"init true 0", "still here"}));
    EXPECT_TRUE(m_rules->GetMissionTable().IsValid());
    g_nestedRules = nullptr;
    EXPECT_FALSE(m_log->Contains(LOG_ERROR, ""));
}

TEST_F(MissionScriptRulesTest, AGameplayTestRunMovesOnAtItsTimeLimit) {
    constexpr uint64_t kTicks = 4096;
    // Copied into a string of its own, since the setting is overwritten on the next line and
    // restored from this copy at the end.
    const std::string savedLimit = g_testGameplaysTime.GetString();
    ASSERT_TRUE(g_testGameplaysTime.SetFromString("30"));
    Timer::StartClock(0, kTicks);
    Load(kRecordingMission);
    LevelQueue_Push("first", 15);
    LevelQueue_Push("second", 1);
    LevelQueue_PlayNext();
    // Throws away what starting "first" queued, so the text compared below can come from the rules
    // alone.
    GetCommandBuffer().Clear();
    // The start is at second 10 and the limit is 30 seconds. Second 39 is 29 seconds in, so the
    // script gets its update; second 41 is 31 seconds in, so the next level is queued instead.
    // Counted from second 0, the update at 39 would already be too late.
    Timer::UpdateFromCounter(10 * kTicks);
    m_rules->OnStart();
    TakeCalls();
    Timer::UpdateFromCounter(39 * kTicks);
    m_rules->OnUpdate();
    Timer::UpdateFromCounter(41 * kTicks);
    m_rules->OnUpdate(); // past the limit: the next level, not the script
    m_rules->OnUpdate(); // only once
    EXPECT_EQ(std::string(GetCommandBuffer().GetText(), GetCommandBuffer().GetLength()), "map second\n");
    // Two of the three updates reach the script: the one before the limit and the one after the
    // level change was queued.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"update number 0.000", "update number 0.000"}));
    // The queue, the command buffer and both settings outlive the fixture, so they are put back
    // for the tests that follow.
    LevelQueue_Clear();
    GetCommandBuffer().Clear();
    g_svGameMode.SetInt(0);
    g_testGameplaysTime.SetFromString(savedLimit.c_str());
}

} // namespace
} // namespace kyv::ai
