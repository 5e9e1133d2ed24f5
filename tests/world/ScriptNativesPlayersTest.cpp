// The player and racer natives called from Lua against a game logic with
// vehicles in its slots and a recording rules double: the local player's
// vehicle in and out of split screen, the followed racer, the player, racer
// and racer vehicle entries, user-info changes and the vehicle choice, the
// index faults (logged or raised), the GPS target and the flag holder, and
// the neutral answers without rules or without a game logic.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "StandInOnFootPlayer.h"
#include "core/Kernel.h"
#include "script/ScriptServer.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/player/PlayerUserInfo.h"
#include "world/script/ScriptNatives.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/Wheeled.h"

namespace kyv::ai::entitytest {
namespace {

using Lines = std::vector<std::string>;

// Rules whose answers the test sets; every question is noted as
// "<question> <slot>".
class RecordingRules : public RulesStatus {
public:
    int32_t GetStatusWord() const override { return 0; }
    // Notes the question as well as answering it, so a test can count how often the natives ask
    // for the holder while they build a list.
    int32_t GetFlagHolderRacer() const override {
        m_calls.push_back("holder");
        return m_flagHolder;
    }
    int32_t GetGameFlagEntityId() const override { return m_flagEntity; }
    bool IsRacerInfected(int32_t slot) const override {
        m_calls.push_back("infected " + std::to_string(slot));
        return slot == m_infected;
    }
    // This answer and the timer below leave no note in m_calls, so lists of expected calls don't
    // mention them.
    bool IsRacerFinished(int32_t slot) const override { return slot == m_finished; }
    // The value depends on the slot, so an entry filled from the wrong slot shows at once: slot 1
    // gives 11.5, slot 3 gives 13.5 and slot 9 gives 19.5.
    float GetRacerTimerValue(int32_t slot) const override { return 10.5f + float(slot); }
    int32_t GetGpsTargetId(int32_t slot) const override {
        m_calls.push_back("gps " + std::to_string(slot));
        return m_gpsTarget;
    }
    // Notes the call and stores nothing. m_gpsTarget keeps what the test put there, so a read
    // after a set still gets the preset id.
    void SetGpsTargetId(int32_t entityId, int32_t slot) override {
        m_calls.push_back("set gps " + std::to_string(entityId) + " " + std::to_string(slot));
    }

    // With -1 everywhere no real slot matches, so nobody is infected, finished or holding the flag
    // until a test says so.
    int32_t m_flagHolder = -1, m_flagEntity = -1, m_infected = -1, m_finished = -1, m_gpsTarget = -1;
    // Mutable because the const questions write to it. Tests clear it just before the call whose
    // questions they want to see.
    mutable Lines m_calls;
};

// Notes the local user-info event.
class UserInfoEvents final : public KernelModule {
public:
    // SetUp subscribes this module to the local user-info event, whose first parameter is the slot
    // that changed.
    bool HandleEvent(const KernelEvent& event) override {
        m_slots.push_back(int32_t(event.param1));
        return true;
    }
    // Slots in order of arrival. A repeated change of one slot adds another element, so the size
    // is the number of events.
    std::vector<int32_t> m_slots;
};

// The merge the system scripts define, with a helper that writes a table
// as sorted "key=value" pairs (nested tables in braces).
constexpr char kScripts[] = R"(
sys = sys or {}
function sys.mergeTable(target, source)
  for k, v in pairs(source) do
    if type(v) == 'table' and type(target[k]) == 'table' then sys.mergeTable(target[k], v) else target[k] = v end
  end
  return target
end
function show(t)
  if type(t) ~= 'table' then return tostring(t) end
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local out = {}
  for _, k in ipairs(keys) do
    local v = t[k]
    if type(v) == 'table' then v = '{' .. show(v) .. '}'
    elseif type(v) == 'userdata' then v = v:GetName() end
    out[#out + 1] = tostring(k) .. '=' .. tostring(v)
  end
  return table.concat(out, ' ')
end
function name(v) return v and v:GetName() or 'nil' end
Def = {}
)";

// Sets up a game logic, a recording rules double and an event listener as fixture members, and
// hands the game logic and the listener to the globals the natives read. The rules are left out
// until a test installs them, so each test can first check the answers without rules. Racer fills
// a slot with a vehicle, and Eval runs the Lua side and returns the result as text.
class PlayerNativesTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Wheeled::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Vehicle::s_classInfo));
        // Defines sys.mergeTable and the helpers show and name in the script state. The user-info
        // changes merge through sys.mergeTable, so without it they fail, as the failed-merge test
        // shows by removing it.
        LoadDefs(kScripts);
        GameScriptNatives::Register();
        // A kernel that already exists is reused. TearDown here takes out just the module, not the
        // kernel.
        if (GetKernel() == nullptr) CreateKernel();
        // The returned slot is the module's handle: Subscribe needs it now and RemoveModule needs
        // it in TearDown.
        m_eventSlot = GetKernel()->AddModule(&m_events);
        GetKernel()->Subscribe(m_eventSlot, kLocalUserInfoChangedEvent);
        SetGameLogic(&m_logic);
        // Drops whatever the set-up logged, so that Errors() starts empty for the test body.
        m_log->Clear();
    }
    // The globals point at members of this fixture, which are destroyed after this method. The
    // module, the rules and the game logic are therefore unhooked first, whether or not the test
    // installed or already cleared them.
    void TearDown() override {
        GetKernel()->RemoveModule(m_eventSlot);
        InstallRulesStatus(nullptr);
        SetGameLogic(nullptr);
        // The tables belong to the script state, which goes first.
        for (int32_t i = 0; i < PlayerSlots::kSlotCount; ++i) Slot(i).m_userInfo.Release();
        ContainerFixture::TearDown();
    }

    // Gives the live slot, so a field a test writes here is what the next native call reads.
    PlayerSlot& Slot(int32_t i) { return m_logic.GetPlayers().GetSlot(i); }
    // A racing (or otherwise joined) slot driving a new vehicle of the name,
    // which the scripts also see as a global of that name.
    Vehicle* Racer(int32_t slot, const char* name, int32_t kind = kSlotRacing) {
        // The kind is written after the slot is joined, so the kind the caller asked for is the
        // one that stays.
        m_logic.GetPlayers().SetPlayerSlot(slot, name, false);
        Slot(slot).m_kind = kind;
        Vehicle* vehicle = KyvCast<Vehicle>(m_container->GetEntity(
            m_container->SpawnEntity("truck", m_vehicleDef.get(), name, kNoEntity, false)));
        // The slot is already joined when the spawn or the cast fails. Callers check for null
        // before they go on.
        if (vehicle == nullptr) return nullptr;
        // The slot keeps the id, not the pointer. Once the vehicle is deleted the id resolves to
        // nothing, which several tests rely on.
        Slot(slot).m_entity = vehicle->m_id;
        Bind(name, vehicle);
        return vehicle;
    }
    // Makes the object a Lua global, so a chunk can pass it to a native by name. Setting the
    // global pops the pushed value, which leaves the Lua stack as it was.
    static void Bind(const char* global, kyvUnk* object) {
        lua_State* state = GetScriptServer().GetState();
        ScriptServer::PushObject(state, object);
        lua_setglobal(state, global);
    }
    // tostring(expression) after running the chunk; "error: <message>" when
    // the chunk or the expression raises.
    static std::string Eval(const std::string& expression, const std::string& chunk = "") {
        ScriptServer& scripts = GetScriptServer();
        // The chunk runs first, then the expression, both inside one pcall, so an error raised by
        // either ends up as text. tostring gives a string even for nil and false, and a string
        // counts as true, so the and/or choice can't slip into the error branch. Just the first
        // result is kept: a native that returns no value reads as "nil" here, and tests that care
        // about the difference use select('#', ...).
        const std::string text = "local ok, r = pcall(function() " + chunk + "\nreturn " + expression +
                                 " end)\nevalResult = ok and tostring(r) or ('error: ' .. tostring(r))";
        // Reached when the text as a whole fails, for example when it doesn't parse, since pcall
        // can't catch that. The prefix keeps it apart from an error raised by a native.
        if (!scripts.ExecuteString(text.c_str(), "test"))
            return std::string("chunk: ") + scripts.GetLastMessage();
        lua_State* state = scripts.GetState();
        lua_getglobal(state, "evalResult");
        // The text is copied before the pop, because Lua guarantees the pointer only while the
        // value is on the stack.
        const std::string out = lua_tostring(state, -1) ? lua_tostring(state, -1) : "(none)";
        lua_pop(state, 1);
        return out;
    }
    // The texts of the error lines alone, in a list that tests compare as a whole, so an
    // unexpected extra line fails too.
    Lines Errors() const { return m_log->Texts(LOG_ERROR); }
    // Removed, and deleted by the container's two deferred flushes.
    void Delete(BaseEntity* entity) {
        // The entity pointer must not be used after this call. Tests that need the id later turn
        // it into text beforehand.
        entity->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }

    GameLogic m_logic;
    RecordingRules m_rules;
    UserInfoEvents m_events;
    int32_t m_eventSlot = -1;
    // One definition shared by the vehicles that Racer spawns. It lives as long as the fixture, so
    // it is still there while TearDown runs.
    std::unique_ptr<EntityDef> m_vehicleDef = MakeDef("truck", Vehicle::s_classInfo);
};

TEST_F(PlayerNativesTest, TheCharacterIsTheOnFootPlayersObjectAndNilWithoutOne) {
    // Without an installed player: nil, and no script error.
    EXPECT_EQ(Eval("GetCharacter()"), "nil");
    Vehicle* walker = Racer(0, "walker");
    ASSERT_NE(walker, nullptr);
    // A vehicle plays the walking player here, since the native is expected to hand back whatever
    // object is installed.
    test::SetStandInOnFootPlayer(walker);
    EXPECT_EQ(Eval("name(GetCharacter())"), "walker");
    // Compares with the global that Racer bound, so it checks for the same object and not just for
    // an equal name.
    EXPECT_EQ(Eval("GetCharacter() == walker"), "true");
    test::ClearStandInOnFootPlayer();
    EXPECT_EQ(Eval("GetCharacter()"), "nil");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PlayerNativesTest, TheLocalPlayerVehicleIsTheLocalSlotsOrTheSplitScreenPlayers) {
    // The game logic's local slot is 0 until a level says otherwise.
    ASSERT_EQ(m_logic.GetLocalSlot(), 0);
    // Both split-screen slots get a vehicle with its own name, so the name in the answer tells
    // which slot was read.
    ASSERT_NE(Racer(0, "first"), nullptr);
    ASSERT_NE(Racer(1, "second"), nullptr);
    const struct {
        bool split;
        const char* call;
        const char* expected;
    } cases[] = {
        // Outside split screen the argument is ignored, whatever it is.
        {false, "GetLocalPlayerVehicle()", "first"},
        {false, "GetLocalPlayerVehicle(5)", "first"},
        {false, "GetLocalPlayerVehicle(1)", "first"},
        {false, "GetLocalPlayerVehicle('x')", "first"},
        {true, "GetLocalPlayerVehicle()", "first"},
        {true, "GetLocalPlayerVehicle(1)", "second"},
        {true, "GetLocalPlayerVehicle(5)", "error: Wrong local client idx 5 must be 0 or 1"},
        {true, "GetLocalPlayerVehicle(-1)", "error: Wrong local client idx -1 must be 0 or 1"},
        {true, "GetLocalPlayerVehicle('x')", "error: Bad #0 argument type: float expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        m_logic.SetSplitScreen(c.split);
        // A refused argument raises inside the native before name() runs, so the error text comes
        // through unchanged. With split screen on, 5 gives the "Wrong local client idx" error,
        // while with it off the same 5 gives "first".
        EXPECT_EQ(Eval(std::string("name(") + c.call + ")"), c.expected);
    }
    m_logic.SetSplitScreen(false);
    // The slot stays joined but has no vehicle, and the answer is nil without an error.
    Slot(0).m_entity = kNoEntity;
    EXPECT_EQ(Eval("name(GetLocalPlayerVehicle())"), "nil");
    EXPECT_EQ(Eval("GetLocalClientNum()"), "0");
}

TEST_F(PlayerNativesTest, TheFollowedSlotIsTheSecondPlayerTheRacingSpectatedSlotOrTheLocalOne) {
    // Slots 0, 1 and 5 stand for the three possible answers: the local slot, the second
    // split-screen player and the spectated racer.
    ASSERT_NE(Racer(0, "mine"), nullptr);
    ASSERT_NE(Racer(1, "second"), nullptr);
    ASSERT_NE(Racer(5, "watched"), nullptr);
    const struct {
        bool split;
        int32_t spectated, spectatedKind;
        const char* argument;
        const char* index;
        const char* vehicle;
    } cases[] = {
        {false, -1, kSlotRacing, "", "0", "mine"},    // nobody spectated: the local slot
        {false, 5, kSlotRacing, "", "5", "watched"},  // a racing spectated slot
        {false, 5, kSlotRacing, "1", "5", "watched"}, // client 1 counts only in split screen
        {false, 5, kSlotNoVehicle, "", "0", "mine"},  // a spectated slot that does not race
        {false, 16, kSlotRacing, "", "0", "mine"},    // nor one outside the slots
        {true, 5, kSlotRacing, "1", "1", "second"},   // the second split-screen player's view
        {true, 5, kSlotRacing, "0", "5", "watched"},  // the first player's follows the rule
        {true, -1, kSlotRacing, "0", "0", "mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.spectated) + " " + c.argument);
        m_logic.SetSplitScreen(c.split);
        // The spectated slot is the preferred local slot of the player table. The value -1 means
        // none, and 16 lies outside the slots, so both fall back to slot 0.
        m_logic.GetPlayers().SetPreferredLocalSlot(c.spectated);
        // Set again for each case, because one of them turns slot 5 into a slot that doesn't race
        // and the later ones need it racing.
        Slot(5).m_kind = c.spectatedKind;
        EXPECT_EQ(Eval(std::string("GetSpectatorTargetIdx(") + c.argument + ")"), c.index);
        // The index and the vehicle are asked separately and must agree. With split screen on,
        // slot 5 spectated and argument 1, they give 1 and "second"; with argument 0 they give 5
        // and "watched".
        EXPECT_EQ(Eval(std::string("name(GetSpectatorTargetVehicle(") + c.argument + "))"), c.vehicle);
    }
    // The argument is checked in and out of split screen.
    for (bool split : {false, true}) {
        m_logic.SetSplitScreen(split);
        // Unlike GetLocalPlayerVehicle, which ignores its argument outside split screen, these
        // natives refuse a bad one in both modes.
        EXPECT_EQ(Eval("GetSpectatorTargetIdx(2)"), "error: Wrong local client idx 2 must be 0 or 1");
        EXPECT_EQ(Eval("GetSpectatorTargetVehicle('a')"), "error: Bad #0 argument type: float expected");
    }
}

TEST_F(PlayerNativesTest, PlayerEntriesListTheJoinedSlotsInOrderAndNothingForAnEmptyGame) {
    EXPECT_EQ(Eval("GetAllPlayersInfo()"), "nil");
    // The count shows that an empty game returns no value at all, which the line above can't tell
    // from an explicit nil.
    EXPECT_EQ(Eval("select('#', GetAllPlayersInfo())"), "0");

    ASSERT_NE(Racer(0, "ann"), nullptr);
    Slot(0).m_ready = true;
    Slot(0).m_place = 2;
    Slot(0).m_score = 1.5f;
    // Lua gets the colour as a signed 32-bit number: 0xFF8040C0 lies 8372032 below 2^32 and so
    // reads as -8372032. In the same way the -16777216 of a slot without a set colour is
    // 0xFF000000.
    Slot(0).m_color = 0xFF8040C0u;
    // The list is packed: slot 9 is the second joined slot, so its entry is number 2 while its
    // playerId stays 9.
    ASSERT_NE(Racer(9, "bot", kSlotNoVehicle), nullptr);
    // Slot 0 is the local slot, so this gives it a user-info table. Slot 9 gets none, and its
    // entry below has no userInfo key.
    ASSERT_EQ(Eval("true", "ChangeLocalPlayerUserInfo({nick = 'a'})"), "true");
    // The status is the slot's kind, 4 for a racing slot and 3 for one without a vehicle. nickName
    // is the name the slot was joined with, not the nick in the user info.
    EXPECT_EQ(Eval("show(GetAllPlayersInfo()[1])"),
              "color=-8372032 isBot=false isReady=true nickName=ann place=2 playerId=0 score=1.5 status=4 "
              "userInfo={nick=a}");
    // isBot is true here although the test doesn't set m_bot for slot 9, which was joined by the
    // same helper as slot 0.
    EXPECT_EQ(Eval("show(GetAllPlayersInfo()[2])"),
              "color=-16777216 isBot=true isReady=false nickName=bot place=0 playerId=9 score=0 status=3");
    EXPECT_EQ(Eval("#GetAllPlayersInfo()"), "2");
    // The entry's table is the slot's own.
    EXPECT_EQ(Eval("GetAllPlayersInfo()[1].userInfo == GetPlayerUserInfo(0)"), "true");
    // The single entry has no place and no score.
    EXPECT_EQ(Eval("show(GetPlayerInfo(9))"),
              "color=-16777216 isBot=true isReady=false nickName=bot playerId=9 status=3");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PlayerNativesTest, IndexFaultsOfReadNativesAreErrorLinesAndEmptySlotsAnswerNothingSilently) {
    const struct {
        const char* call;
        const char* expected;
        const char* error; // "" for none
    } cases[] = {
        {"GetPlayerInfo(16)", "nil", "GetPlayerInfo(): invalid player idx: 16"},
        {"GetPlayerInfo(-1)", "nil", "GetPlayerInfo(): invalid player idx: -1"},
        {"GetPlayerInfo(3)", "nil", ""},
        {"GetPlayerUserInfo(16)", "nil", "GetPlayerUserInfo(): invalid player idx: 16"},
        {"GetRacerVehicleInfo(16)", "nil", "GetRacerVehicleInfo(): invalid racer id: 16"},
        {"GetRacerVehicleInfo(3)", "nil", ""},
        {"SV_ChangePlayerUserInfo(16, {})", "nil", "SV_ChangePlayerUserInfo(): invalid player idx: 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        m_log->Clear();
        EXPECT_EQ(Eval(c.call), c.expected);
        // An empty error text turns into an empty list, so the silent cases also check that
        // nothing was logged.
        const Lines expected = c.error[0] ? Lines{c.error} : Lines{};
        EXPECT_EQ(Errors(), expected);
        // A silent case may leave the log empty, and then there is no last entry to look at.
        if (c.error[0]) {
            EXPECT_EQ(m_log->Entries().back().source, "ScriptNatives");
        }
    }
}

TEST_F(PlayerNativesTest, UserInfoIsTheSlotsOwnTableOrANewUnstoredOne) {
    // An empty string is how show() writes an empty table. A missing one would read as "nil".
    EXPECT_EQ(Eval("show(GetPlayerUserInfo(4))"), "");
    // Lua compares tables by identity, so two calls giving different tables means that a fresh one
    // is made per call while the slot has none.
    EXPECT_EQ(Eval("GetPlayerUserInfo(4) ~= GetPlayerUserInfo(4)"), "true");
    // Reading leaves the slot without a table, so a script that writes into the fresh one changes
    // nothing in the slot.
    EXPECT_FALSE(Slot(4).m_userInfo.IsValid());

    // The kind is not checked; changes through the table are the slot's.
    ASSERT_EQ(Eval("true", "SV_ChangePlayerUserInfo(4, {nick = 'x', gear = {a = 1}})"), "true");
    EXPECT_EQ(Slot(4).m_kind, kSlotEmpty);
    // The chunk writes through one call's table and the expression reads through a second call.
    // Both reach the table the slot has owned since the change above.
    EXPECT_EQ(Eval("GetPlayerUserInfo(4).nick", "GetPlayerUserInfo(4).nick = 'y'"), "y");
    // A nested table is merged, not replaced.
    ASSERT_EQ(Eval("true", "SV_ChangePlayerUserInfo(4, {gear = {b = 2}})"), "true");
    EXPECT_EQ(Eval("show(GetPlayerUserInfo(4))"), "gear={a=1 b=2} nick=y");
    // The server's change sends no local event.
    EXPECT_TRUE(m_events.m_slots.empty());

    // The first argument is the server role and the second the client role, so the game is a pure
    // client from here on.
    m_logic.SetNetworkRole(false, true);
    // On a client this native logs an error and returns, so the chunk still ends in "true".
    // SV_SetRacerVehicleInfo raises instead.
    EXPECT_EQ(Eval("true", "SV_ChangePlayerUserInfo(4, {nick = 'z'})"), "true");
    EXPECT_EQ(Errors(), Lines{"SV_ChangePlayerUserInfo(): cannot be called on client"});
    EXPECT_EQ(Eval("GetPlayerUserInfo(4).nick"), "y");
}

TEST_F(PlayerNativesTest, TheLocalVehicleChoiceMergesIntoTheLocalUserInfoAndTellsTheUi) {
    // Seeds one key that the vehicle choice overwrites, vehicle_skin, and two that it must leave
    // alone.
    ASSERT_EQ(
        Eval("true", "ChangeLocalPlayerUserInfo({nick = 'me', vehicle_skin = 'old', boost_allowed = true})"),
        "true");
    EXPECT_EQ(m_events.m_slots, std::vector<int32_t>{0});
    // No skin is passed. The choice then writes an empty one over 'old' instead of keeping it, as
    // the next check shows.
    ASSERT_EQ(Eval("true", "SetLocalRacerVehicleInfo('car', 1, 2, 3)"), "true");
    EXPECT_EQ(Eval("show(GetPlayerUserInfo(0))"),
              "body_grade=1 boost_allowed=true chassis_grade=3 engine_grade=2 nick=me vehicle_def=car "
              "vehicle_skin=");
    EXPECT_EQ(m_events.m_slots, (std::vector<int32_t>{0, 0}));
    // The grade 2.6 is stored as 3, so the fraction isn't simply cut off.
    ASSERT_EQ(Eval("true", "SetLocalRacerVehicleInfo('van', 2.6, 0, 0, 'blue')"), "true");
    EXPECT_EQ(Eval("GetPlayerUserInfo(0).vehicle_skin .. ' ' .. GetPlayerUserInfo(0).body_grade"), "blue 3");
    // An explicit nil counts as a skin left out and clears 'blue'. The server's native raises a
    // type error for the same nil.
    ASSERT_EQ(Eval("true", "SetLocalRacerVehicleInfo('van', 1, 1, 1, nil)"), "true");
    EXPECT_EQ(Eval("GetPlayerUserInfo(0).vehicle_skin"), "");

    const struct {
        const char* call;
        const char* error;
    } faults[] = {
        {"SetLocalRacerVehicleInfo('car', 1, 2)", "Not enough arguments: 4 expected, but got just 3"},
        {"SetLocalRacerVehicleInfo(1, 1, 2, 3)", "Bad #0 argument type: string expected"},
        {"SetLocalRacerVehicleInfo('car', 1, 2, 3, 7)", "Bad #4 argument type: string expected"},
        {"ChangeLocalPlayerUserInfo('x')", "Bad #0 argument type: table expected"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.call);
        // The number of arguments is checked before they are used, and argument numbers in the
        // messages start at 0: the skin, the fifth argument, is #4.
        EXPECT_EQ(Eval("true", f.call), std::string("error: ") + f.error);
    }
    // One event from the first merge and three from the accepted vehicle choices. The refused
    // calls add none.
    EXPECT_EQ(m_events.m_slots.size(), 4u);
}

// The local user info is the local slot's, whichever slot that is, and the
// event names that slot.
TEST_F(PlayerNativesTest, TheLocalUserInfoChangeNamesTheLocalSlot) {
    // Slot 5 was not joined, and the change still goes to it: the local slot number decides, not
    // the slot's kind.
    m_logic.SetLocalSlot(5);
    ASSERT_EQ(Eval("true", "ChangeLocalPlayerUserInfo({nick = 'five'})"), "true");
    ASSERT_EQ(Eval("true", "SetLocalRacerVehicleInfo('car', 1, 2, 3)"), "true");
    EXPECT_EQ(m_events.m_slots, (std::vector<int32_t>{5, 5}));
    EXPECT_EQ(Eval("GetPlayerUserInfo(5).nick .. ' ' .. GetPlayerUserInfo(5).vehicle_def"), "five car");
    // Slot 0 is the default local slot, so an empty table here shows that nothing was written to
    // it by habit.
    EXPECT_EQ(Eval("show(GetPlayerUserInfo(0))"), "");
}

TEST_F(PlayerNativesTest, AFailedMergeIsLoggedAndChangesNothing) {
    ASSERT_TRUE(GetScriptServer().ExecuteString("sys.mergeTable = nil", "test"));
    // The failure is logged and doesn't raise, so the calling script carries on.
    EXPECT_EQ(Eval("true", "ChangeLocalPlayerUserInfo({nick = 'me'})"), "true");
    EXPECT_EQ(Errors(), Lines{"failed to call script method sys.unionTable()"});
    // The slot gets its table only from a merge that succeeded. After a failure it has none, and
    // no event is sent.
    EXPECT_FALSE(Slot(0).m_userInfo.IsValid());
    EXPECT_TRUE(m_events.m_slots.empty());

    m_log->Clear();
    // The second way to fail: the function exists but raises. The slot must again stay as it was.
    ASSERT_TRUE(GetScriptServer().ExecuteString("function sys.mergeTable() error('refused') end", "test"));
    EXPECT_EQ(Eval("true", "SV_ChangePlayerUserInfo(3, {nick = 'x'})"), "true");
    // Asks just for the presence of the line, so the raised error may leave lines of its own
    // beside it.
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "failed to call script method sys.unionTable()"));
    EXPECT_EQ(Eval("show(GetPlayerUserInfo(3))"), "");
}

TEST_F(PlayerNativesTest, TheServersVehicleChoiceChecksClientThenCountTypesAndIndex) {
    const struct {
        bool client;
        const char* call;
        const char* expected;
    } cases[] = {
        // On a client nothing else is looked at.
        {true, "SV_SetRacerVehicleInfo()", "error: This command not allowed on client"},
        {true, "SV_SetRacerVehicleInfo('a', 1, 2, 3, 4)", "error: This command not allowed on client"},
        {false, "SV_SetRacerVehicleInfo(9, 'car', 1, 2)",
         "error: Not enough arguments: 5 expected, but got just 4"},
        {false, "SV_SetRacerVehicleInfo('a', 'car', 1, 2, 3)", "error: Bad #0 argument type: float expected"},
        {false, "SV_SetRacerVehicleInfo(9, 5, 1, 2, 3)", "error: Bad #1 argument type: string expected"},
        {false, "SV_SetRacerVehicleInfo(9, 'car', 1, 2, {})", "error: Bad #4 argument type: float expected"},
        {false, "SV_SetRacerVehicleInfo(16, 'car', 1, 2, 3)", "error: Wrong racer idx"},
        {false, "SV_SetRacerVehicleInfo(-1, 'car', 1, 2, 3, nil)", "error: Wrong racer idx"},
        {false, "SV_SetRacerVehicleInfo(9, 'car', 1, 2, 3, nil)",
         "error: Bad #5 argument type: string expected"},
        {false, "SV_SetRacerVehicleInfo(9, 'car', 1, 2, 3)", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The roles are set per case and the last case runs as server, so the calls after the loop
        // are accepted too.
        m_logic.SetNetworkRole(!c.client, c.client);
        // The cases show the order of the checks. With index -1 and a nil skin the index error
        // wins, so the skin is checked last; with index 9 the same nil is reported as argument #5.
        EXPECT_EQ(Eval("true", c.call), c.expected);
    }
    // Reads what the one accepted case stored. The refused calls before it left nothing behind.
    EXPECT_EQ(Eval("show(GetPlayerUserInfo(9))"),
              "body_grade=1 chassis_grade=3 engine_grade=2 vehicle_def=car vehicle_skin=");
    ASSERT_EQ(Eval("true", "SV_SetRacerVehicleInfo(9, 'bus', 0, 0, 0, 'red')"), "true");
    EXPECT_EQ(Eval("GetPlayerUserInfo(9).vehicle_skin"), "red");
    EXPECT_TRUE(m_events.m_slots.empty());

    // Without a game logic the call does nothing, whatever its arguments.
    SetGameLogic(nullptr);
    // The same call without arguments raised on a client. Here it returns quietly, so the game
    // logic is looked for before the role and the argument count.
    EXPECT_EQ(Eval("true", "SV_SetRacerVehicleInfo()"), "true");
}

TEST_F(PlayerNativesTest, RacerVehicleEntriesReadTheChoiceFromTheUserInfo) {
    ASSERT_NE(Racer(2, "rex"), nullptr);
    Slot(2).m_bot = true;
    Slot(2).m_ready = true;
    // A slot that is merely connected is listed here as well, whereas GetRacersInfo leaves out
    // joined slots that don't race.
    ASSERT_NE(Racer(12, "nobody", kSlotConnected), nullptr);
    ASSERT_EQ(Eval("true",
                   "SV_ChangePlayerUserInfo(2, {vehicle_def = 'car', body_grade = 2, engine_grade = 3, "
                   "chassis_grade = 4, vehicle_skin = 'red'})"),
              "true");
    // A key of the wrong kind counts as missing.
    ASSERT_EQ(Eval("true", "SV_ChangePlayerUserInfo(12, {vehicle_def = {}, body_grade = 'x'})"), "true");
    EXPECT_EQ(Eval("show(GetRacerVehicleInfo(2))"),
              "bodyGrade=2 chassisGrade=4 color=-16777216 engineGrade=3 isBot=true nickName=rex racerId=2 "
              "ready=true status=4 vehicleDef=car vehicleSkin=red");
    // The table under vehicle_def reads as an empty string and the text under body_grade as 0, the
    // same as the keys that were not given.
    EXPECT_EQ(
        Eval("show(GetRacersVehicleInfo()[2])"),
        "bodyGrade=0 chassisGrade=0 color=-16777216 engineGrade=0 isBot=true nickName=nobody racerId=12 "
        "ready=false status=1 vehicleDef= vehicleSkin=");
    // With no table in the slot the defaults are the same: an empty vehicleDef joined to a
    // bodyGrade of 0 gives "0".
    Slot(12).m_userInfo.Release();
    EXPECT_EQ(Eval("GetRacersVehicleInfo()[2].vehicleDef .. GetRacersVehicleInfo()[2].bodyGrade"), "0");
    EXPECT_EQ(Eval("#GetRacersVehicleInfo()"), "2");

    // Once both slots are cleared nobody is joined, and the answer is nil rather than an empty
    // table.
    m_logic.GetPlayers().ClearPlayerSlot(2);
    m_logic.GetPlayers().ClearPlayerSlot(12);
    EXPECT_EQ(Eval("GetRacersVehicleInfo()"), "nil");
}

TEST_F(PlayerNativesTest, RacerEntriesCarryTheRulesAnswersAndTheFlagHolderIsAskedOnce) {
    ASSERT_NE(Racer(1, "ann"), nullptr);
    Vehicle* bob = Racer(3, "bob");
    ASSERT_NE(bob, nullptr);
    Slot(3).m_place = 1;
    Slot(3).m_score = 7.25f;
    // As a signed number this is -16711936, the colour expected in the entry below.
    Slot(3).m_color = 0xFF00FF00u;
    ASSERT_NE(Racer(9, "bot"), nullptr);
    Slot(9).m_bot = true;
    ASSERT_NE(Racer(4, "idle", kSlotNoVehicle), nullptr); // not a racer

    // Without rules: the neutral answers.
    EXPECT_EQ(
        Eval("show(GetRacersInfo()[2])"),
        "color=-16711936 finished=false flagHolder=false infected=false isBot=false nickName=bob place=1 "
        "racerId=3 score=7.25 timerVal=0 vehicleId=" +
            std::to_string(bob->m_id.value));

    InstallRulesStatus(&m_rules);
    // The three answers name three different slots, so a flag taken from the wrong question or the
    // wrong slot changes the line compared below.
    m_rules.m_flagHolder = 3;
    m_rules.m_infected = 9;
    m_rules.m_finished = 1;
    EXPECT_EQ(Eval("#GetRacersInfo()"), "3");
    // The call above has asked the rules already. Clearing the notes leaves just the questions of
    // the one call that is counted.
    m_rules.m_calls.clear();
    // Packs the list into one line, with racerId, timer, infected, finished, flagHolder and isBot
    // per racer. Racer 3 gives 3:13.5:false:false:true:false.
    const std::string racers =
        Eval("(function(r) local out = {} for i, e in ipairs(r) do out[i] = e.racerId .. ':' .. "
             "tostring(e.timerVal) .. "
             "':' .. tostring(e.infected) .. ':' .. tostring(e.finished) .. ':' .. tostring(e.flagHolder) .. "
             "':' .. "
             "tostring(e.isBot) end return table.concat(out, ' ') end)(GetRacersInfo())");
    EXPECT_EQ(racers,
              "1:11.5:false:true:false:false 3:13.5:false:false:true:false 9:19.5:true:false:false:true");
    // Three entries but one question: the holder is fetched once and compared with the racers,
    // while infection is asked per slot.
    EXPECT_EQ(std::count(m_rules.m_calls.begin(), m_rules.m_calls.end(), "holder"), 1);

    // By vehicle id: the live racer's entry; a removed vehicle's id finds nothing.
    EXPECT_EQ(Eval("GetRacerInfoByVehicleId(bob:GetId()).racerId"), "3");
    EXPECT_EQ(Eval("GetRacerInfoByVehicleId(bob:GetId()).flagHolder"), "true");
    EXPECT_EQ(Eval("GetRacerInfoByVehicleId(-1)"), "nil");
    // Taken before the deletion, since bob may not be read afterwards.
    const std::string bobId = std::to_string(bob->m_id.value);
    Delete(bob);
    // The slot still holds the old id and still counts as racing, but the id no longer resolves.
    // The lookup has to go by the live vehicle, not by comparing stored ids.
    ASSERT_EQ(EntityId::Get(Slot(3).m_entity), nullptr);
    EXPECT_EQ(Eval("GetRacerInfoByVehicleId(" + bobId + ")"), "nil");
}

TEST_F(PlayerNativesTest, InfectionIsAskedOnlyForARacersVehicle) {
    ASSERT_NE(Racer(2, "racer"), nullptr);
    // A real vehicle that no slot points at, so there is no racer to ask about.
    BaseEntity* loose = m_container->GetEntity(
        m_container->SpawnEntity("truck", m_vehicleDef.get(), "loose", kNoEntity, false));
    ASSERT_NE(loose, nullptr);
    Bind("loose", loose);
    const std::unique_ptr<EntityDef> crateDef = MakeDef("crate", BaseEntity::s_classInfo);
    BaseEntity* crate = Spawn(*crateDef, "crate");
    ASSERT_NE(crate, nullptr);
    // A plain entity in a racer's slot is not a vehicle.
    Slot(5).m_kind = kSlotRacing;
    // The reverse case: a racing slot that points at the object, which isn't a vehicle.
    Slot(5).m_entity = crate->m_id;
    Bind("crate", crate);

    EXPECT_EQ(Eval("IsRacerVehicleInfected(racer)"), "false"); // no rules
    InstallRulesStatus(&m_rules);
    m_rules.m_infected = 2;
    const struct {
        const char* object;
        const char* expected;
        // The questions expected at the rules. An empty list means that the native decided by
        // itself, without asking.
        Lines calls;
    } cases[] = {
        {"racer", "true", {"infected 2"}},
        {"loose", "false", {}},
        {"crate", "false", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        m_rules.m_calls.clear();
        EXPECT_EQ(Eval(std::string("IsRacerVehicleInfected(") + c.object + ")"), c.expected);
        EXPECT_EQ(m_rules.m_calls, c.calls);
    }
    EXPECT_EQ(Eval("IsRacerVehicleInfected()"), "error: Not enough arguments: 1 expected, but got just 0");
}

TEST_F(PlayerNativesTest, TheFlagHolderVehicleAndTheFlagEntityComeFromTheRules) {
    Vehicle* holder = Racer(6, "holder");
    ASSERT_NE(holder, nullptr);
    // Zero results, not an explicit nil: the native returns no value when there is no holder.
    EXPECT_EQ(Eval("select('#', GetFlagHolderVehicle())"), "0");
    EXPECT_EQ(Eval("GetGameFlagEntityId()"), "-1");

    InstallRulesStatus(&m_rules);
    m_rules.m_flagEntity = 77;
    EXPECT_EQ(Eval("GetGameFlagEntityId()"), "77");
    const struct {
        int32_t holder;
        const char* expected;
    } cases[] = {{-1, "0"}, {6, "1"}, {2, "0"}, {16, "0"}, {-7, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        m_rules.m_flagHolder = c.holder;
        // Slot 6 has a vehicle and gives one result. Slot 2 is empty, while 16 and the negative
        // numbers lie outside the slots; these give none and don't raise.
        EXPECT_EQ(Eval("select('#', GetFlagHolderVehicle())"), c.expected);
    }
    m_rules.m_flagHolder = 6;
    EXPECT_EQ(Eval("name(GetFlagHolderVehicle())"), "holder");
    Delete(holder);
    // The rules still name slot 6, but its vehicle is gone, so the holder counts as missing.
    EXPECT_EQ(Eval("select('#', GetFlagHolderVehicle())"), "0");
}

TEST_F(PlayerNativesTest, TheGpsTargetIsTheLocalRacersAndOnlySplitScreenReadsAPlayer) {
    Vehicle* target = Racer(3, "target");
    ASSERT_NE(target, nullptr);
    const std::string id = std::to_string(target->m_id.value);
    EXPECT_EQ(Eval("GetGpsTarget()"), "-1"); // no rules
    // Without rules there is nowhere to store a target, and the call returns without raising.
    EXPECT_EQ(Eval("true", "SetGpsTarget(" + id + ")"), "true");

    InstallRulesStatus(&m_rules);
    // The id must belong to a live entity, because the native checks that the target still
    // resolves before it returns it.
    m_rules.m_gpsTarget = target->m_id.value;
    const struct {
        bool split;
        const char* argument;
        // Points into the string id for the successful cases, so id has to outlive the table.
        const char* expected;
        Lines calls;
    } cases[] = {
        {false, "", id.c_str(), {"gps 0"}},
        {false, "9", id.c_str(), {"gps 0"}},
        {false, "'x'", id.c_str(), {"gps 0"}},
        {true, "", id.c_str(), {"gps 0"}},
        {true, "7", id.c_str(), {"gps 7"}},
        {true, "9", "error: Invalid player idx 9", {}},
        {true, "-1", "error: Invalid player idx -1", {}},
        {true, "'x'", "error: Bad #0 argument type: float expected", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.argument) + (c.split ? " split" : ""));
        m_logic.SetSplitScreen(c.split);
        m_rules.m_calls.clear();
        EXPECT_EQ(Eval(std::string("GetGpsTarget(") + c.argument + ")"), c.expected);
        // A refused player index must not reach the rules. In split screen 7 is passed on as "gps
        // 7", while 9 is refused although a racer slot 9 exists.
        EXPECT_EQ(m_rules.m_calls, c.calls);
    }
    m_logic.SetSplitScreen(false);

    // Setting: the local racer's target; a stale id or -1 clears it.
    m_rules.m_calls.clear();
    ASSERT_EQ(Eval("true", "SetGpsTarget(" + id + "); SetGpsTarget(-1)"), "true");
    // From here on target may not be read, but its id lives on in the text made at the start.
    Delete(target);
    ASSERT_EQ(Eval("true", "SetGpsTarget(" + id + ")"), "true");
    // The three notes are the live id, the explicit -1 and the stale id, which arrives as -1 as
    // well. The rules are thus not given an id that no longer resolves.
    EXPECT_EQ(m_rules.m_calls, (Lines{"set gps " + id + " 0", "set gps -1 0", "set gps -1 0"}));
    // A target that no longer resolves reads as none.
    EXPECT_EQ(Eval("GetGpsTarget()"), "-1");
    EXPECT_EQ(Eval("SetGpsTarget('x')"), "error: Bad #0 argument type: float expected");
}

TEST_F(PlayerNativesTest, TheLocalPlayerVehicleGoesToTheLocalControlRecord) {
    // The car sits in slot 4 while the control record checked is number 0, so the vehicle's own
    // slot plays no part in where it goes.
    Vehicle* car = Racer(4, "car");
    ASSERT_NE(car, nullptr);
    const std::unique_ptr<EntityDef> crateDef = MakeDef("crate", BaseEntity::s_classInfo);
    Bind("crate", Spawn(*crateDef, "crate"));
    ASSERT_EQ(Eval("true", "SetLocalPlayerVehicle(car)"), "true");
    EXPECT_EQ(m_logic.GetPlayers().GetControl(0).m_vehicle, car->m_id);
    // Anything but a vehicle counts as none.
    ASSERT_EQ(Eval("true", "SetLocalPlayerVehicle(crate)"), "true");
    EXPECT_EQ(m_logic.GetPlayers().GetControl(0).m_vehicle, kNoEntity);
    // Clearing by nil isn't possible: nil is refused as an argument, while an object of another
    // class clears the vehicle.
    EXPECT_EQ(Eval("SetLocalPlayerVehicle(nil)"), "error: Bad #0 argument type: object expected");
}

TEST_F(PlayerNativesTest, WithoutAGameLogicTheNativesAnswerTheirNeutralValues) {
    SetGameLogic(nullptr);
    // Arguments that would be refused or logged with a game logic, such as player 9 for the GPS
    // target, pass silently here. The parentheses around some calls cut their results to one
    // value, which is nil when the call returns nothing.
    const struct {
        const char* call;
        const char* expected;
    } cases[] = {
        {"GetLocalPlayerVehicle(5)", "nil"},
        {"GetLocalClientNum()", "0"},
        {"GetSpectatorTargetIdx()", "0"},
        {"GetSpectatorTargetVehicle(1)", "nil"},
        {"GetAllPlayersInfo()", "nil"},
        {"GetPlayerInfo(0)", "nil"},
        {"GetPlayerUserInfo(0)", "nil"},
        {"GetRacersInfo()", "nil"},
        {"GetRacerInfoByVehicleId(1)", "nil"},
        {"GetRacersVehicleInfo()", "nil"},
        {"GetRacerVehicleInfo(0)", "nil"},
        {"IsRacerVehicleInfected(crate)", "false"},
        {"GetFlagHolderVehicle()", "nil"},
        {"GetGpsTarget(9)", "-1"},
        {"(SetLocalRacerVehicleInfo('car', 1, 2, 3))", "nil"},
        {"(ChangeLocalPlayerUserInfo({}))", "nil"},
        {"(SV_ChangePlayerUserInfo(1, {}))", "nil"},
        {"(SetGpsTarget(1))", "nil"},
    };
    const std::unique_ptr<EntityDef> crateDef = MakeDef("crate", BaseEntity::s_classInfo);
    // The infection case passes this global, so it must be bound before the loop runs.
    Bind("crate", Spawn(*crateDef, "crate"));
    // With rules in place, the neutral answers below can only come from the missing game logic.
    InstallRulesStatus(&m_rules);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.expected);
    }
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(m_events.m_slots.empty());
}

} // namespace
} // namespace kyv::ai::entitytest
