// Statistics: the statistic events and what they report to the profile,
// rules message 11, the two-minute counters, contacts and crashes, the local
// player's driving statistics and the bundled profile script's statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "RecordingNetSession.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules.h"
#include "rules/RulesMessages.h"
#include "rules/RulesStatistics.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/game/GameLogic.h"
#include "world/player/NetSession.h"

namespace kyv::ai {
namespace {

using kyvNet::BitStream;
using Calls = std::vector<std::string>;

// A Profile table that writes down every statistic call:
// "add key value [definition]", "set ...", "max ...", "min ...",
// "get key [definition]" (answering 7) and "reset <argument count>".
constexpr char kRecordingProfile[] = R"(
Profile = { calls = {} }
local function note(kind, key, value, def)
  local text = kind .. ' ' .. tostring(key)
  if value ~= nil then text = text .. ' ' .. string.format('%g', value) end
  if def ~= nil then text = text .. ' ' .. tostring(def) end
  table.insert(Profile.calls, text)
end
local function method(kind)
  return function(self, key, value, def)
    if self ~= Profile then error('called without the table') end
    note(kind, key, value, def)
  end
end
Profile.StatAdd = method('add')
Profile.StatSet = method('set')
Profile.StatSetIfMax = method('max')
Profile.StatSetIfMin = method('min')
function Profile:StatGet(key, def) note('get', key, nil, def) return 7 end
function Profile:StatCurLevelResetAll(...) table.insert(Profile.calls, 'reset ' .. select('#', ...)) end
)";

using RecordingSession = rulestest::RecordingNetSession;

// Test bed that can observe both outlets of a statistic: the script calls written down by the
// recording Profile table and the packets kept by the recording session. Calls pile up in the
// script until a take empties them, so a test that compares whole lists has to drain the calls of
// its own preparation first.
class RulesStatisticsTest : public drivetest::DrivingTruckFixture {
protected:
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        ASSERT_TRUE(GetScriptServer().ExecuteString(kRecordingProfile, "profile"))
            << GetScriptServer().GetLastMessage();
        // The game logic and the session are reached through global pointers. They point at
        // members of this fixture, so TearDown has to set them back to null before the fixture
        // object goes away.
        SetGameLogic(&m_logic);
        m_logic.SetLocalSlot(0);
        SetNetSession(&m_session);
        // The scene outlives a single test, so its level name is copied into a string of our own
        // before Clear and put back in TearDown. Keeping just the c_str pointer would leave it
        // tied to a buffer that Clear may change.
        m_savedLevel = GetScene().m_name.c_str();
        GetScene().m_name.Clear();
        // The world is 400 units wide in x and z and wraps at its edges. The collision cases
        // depend on this: x = 198 and x = -198 lie 396 units apart directly but 4 units apart
        // across the edge.
        GetScene().m_bounds = BoundingBox{Vec3{-200, -100, -200}, Vec3{200, 100, 200}};
        GetScene().SetWrapFromBounds(0.0f);
    }
    void TearDown() override {
        // With the debug setting left on, the reports of later tests would be followed by extra
        // "get" calls and their exact lists would no longer match.
        g_dbgPlayerStats.SetInt(0);
        GetScene().m_name.Assign(m_savedLevel.c_str());
        GetGameTimer().SetDelta(0.0f);
        SetNetSession(nullptr);
        SetGameLogic(nullptr);
        DrivingTruckFixture::TearDown();
    }

    // The local player or a racer of another slot, active, in a truck.
    Vehicle* Seat(int32_t slot, const Vec3& at = Vec3{}, const Vec3& facing = Vec3{0, 0, -1}) {
        Matrix4 transform = Matrix4::FromDirection(facing);
        transform.SetTranslation(at);
        Vehicle* truck = MakeTruck(transform);
        // The ASSERT macros return without a value and cannot be used in a function returning a
        // pointer, so the failure is recorded with EXPECT and null is returned by hand. Callers
        // that use the truck have to check it.
        EXPECT_NE(truck, nullptr);
        if (truck == nullptr) return nullptr;
        // The slot refers to its truck by entity id rather than by pointer. Seating a slot again
        // replaces the id but leaves the earlier truck in the world, so a test that seats
        // repeatedly removes the old one itself.
        m_logic.GetPlayers().GetSlot(slot).m_entity = truck->m_id;
        m_logic.GetPlayers().SetPlayerSlot(slot, "racer", false);
        return truck;
    }
    // The calls the profile saw since the last take.
    Calls TakeCalls() {
        Calls calls;
        ScriptDict profile, list;
        EXPECT_TRUE(GetScriptServer().GetGlobals().GetTable("Profile", profile));
        EXPECT_TRUE(profile.GetTable("calls", list));
        for (int32_t i = 0; i < list.GetSize(); ++i) {
            const char* text = nullptr;
            if (list.GetStringAt(i, text)) calls.push_back(text);
        }
        // The list is replaced by a new table. The recorder looks up Profile.calls at each call,
        // so it goes on writing into the new one.
        EXPECT_TRUE(GetScriptServer().ExecuteString("Profile.calls = {}", "clear"));
        return calls;
    }
    // The calls naming the key (as the key, a whole word).
    Calls TakeCallsOf(const std::string& key) {
        // Taking empties the whole list, so calls of other keys are dropped along with the ones
        // returned. Ask for one key per batch of frames.
        Calls kept;
        for (const std::string& call : TakeCalls())
            if (call.find(" " + key + " ") != std::string::npos || call.ends_with(" " + key))
                kept.push_back(call);
        // The space before the key and the space or line end after it keep similar keys apart:
        // asking for "mileage" finds "add mileage 5 drive_truck" but not "add mileage_total 5".
        return kept;
    }
    // One game frame of delta seconds as the statistics see it.
    void Frame(GameplayRules& rules, float delta) {
        // Both the clock and the frame length move, and they do so before the update that reads
        // them. No physics step runs here, so a truck keeps the position and velocity the test
        // gave it.
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + delta);
        GetGameTimer().SetDelta(delta);
        rules.UpdatePlayerStats();
    }

    GameLogic m_logic;
    RecordingSession m_session;
    // Its counters and running state last for the whole test. Tests that need counts from zero for
    // each case build a GameplayRules of their own.
    GameplayRules m_rules;
    std::string m_savedLevel;
};

// ---- The statistic events ------------------------------------------------------------

TEST_F(RulesStatisticsTest, AWinCountsUnderTheGameTheModeTheLevelAndTheVehicle) {
    // Event 0 is a win and its value is the game mode. The lists are compared element by element,
    // so the order of the calls is part of the expectation. The mission mode and an empty level
    // name each leave out their own key, while the total and the vehicle's count remain.
    const struct Case {
        const char* name;
        bool network;
        const char* level;
        float mode;
        int32_t respawns;
        bool fullHouse; // all eight human slots racing
        Calls expected;
    } cases[] = {
        {"network Greed on nz1",
         true,
         "nz1",
         float(kGameplayGreed),
         0,
         false,
         {"add gameplay_win_total 1", "add gameplay_win_multiplayer 1", "add gameplay_win_mp_level_nz1 1",
          "add gameplay_win_Greed 1", "add gameplay_win_mp_Greed 1", "add gameplay_win 1 drive_truck",
          "add gameplay_win_mp 1 drive_truck", "min min_veh_contact_count 3", "min min_crash_count 1"}},
        {"a winner who respawned",
         false,
         "nz1",
         float(kGameplayOffroadRace),
         1,
         false,
         {"add gameplay_win_total 1", "add gameplay_win_Offroad_Race 1", "add gameplay_win 1 drive_truck"}},
        {"no level name, the mission mode, a full house",
         true,
         "",
         float(kGameplayMissionScript),
         0,
         true,
         {"add gameplay_win_total 1", "add gameplay_win_multiplayer 1", "add gameplay_win 1 drive_truck",
          "add gameplay_win_mp 1 drive_truck", "add achiev_hardmode 1", "min min_veh_contact_count 3",
          "min min_crash_count 1"}},
    };
    Seat(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_logic.SetNetworkRole(c.network, false);
        GetScene().m_name.Assign(c.level);
        // Slot 0 is already seated, so the loop fills or empties the other human slots. Setting
        // the empty kind as well keeps a full house from leaking into a later case.
        for (int32_t slot = 1; slot < kHumanRacerCount; ++slot)
            m_logic.GetPlayers().GetSlot(slot).m_kind = c.fullHouse ? kSlotRacing : kSlotEmpty;
        // These are the sources of the two minimum reports: 3 contacts give "min
        // min_veh_contact_count 3" and 1 crash gives "min min_crash_count 1". The case with one
        // respawn has the same contacts and crashes and still expects neither.
        m_rules.m_respawnCount[0] = c.respawns;
        m_rules.m_vehicleContactCount[0] = 3;
        m_rules.m_crashCount[0] = 1;
        // The arguments are racer, then event, then value. ApplyStatEvent takes the event first
        // and the racer after the rules, which is easy to mix up because both are plain integers.
        SendStatEvent(m_rules, 0, 0, c.mode);
        EXPECT_EQ(TakeCalls(), c.expected);
    }
    EXPECT_TRUE(m_session.m_sent.empty()); // the server's own player
}

// Goes through events 1 and 5 to 14; the win has its own test above, and events 2 to 4 store
// counts and are tested below. Event 1 with value 0 adds no mode key, event 6 counts in a network
// game but not in a local one, and event 14 builds its key from the level name.
TEST_F(RulesStatisticsTest, EveryOtherEventReachesItsKey) {
    const struct Case {
        int32_t event;
        float value;
        bool network;
        Calls expected;
    } cases[] = {
        {1,
         float(kGameplayTimeAttack),
         false,
         {"add gameplay_total 1", "add gameplay_Time_Attack 1", "add gameplay 1 drive_truck",
          "min min_respawn_count 2", "min min_autorespawn_count 1"}},
        {1,
         0.0f,
         true,
         {"add gameplay_total 1", "add gameplay_multiplayer 1", "add gameplay 1 drive_truck",
          "min min_respawn_count 2", "min min_autorespawn_count 1"}},
        {5, 0.0f, false, {"add crash_total 1", "add crash 1 drive_truck"}},
        {6, 12.0f, false, {}},
        {6, 12.0f, true, {"add achiev_whathappened 1"}},
        {7, 1.0f, false, {"add achiev_grandslam 1"}},
        {8, 0.0f, false, {"add take_bonus_in_air 1"}},
        {9, 0.0f, false, {"add achiev_golddigger 1"}},
        {10, 0.0f, false, {"add achiev_catchme 1"}},
        {11, 12.5f, false, {"min min_lead_lose_time 12.5"}},
        {12, 4.0f, false, {"max max_bonus_per_time 4"}},
        {13, 6.0f, false, {"max max_gate_per_time 6"}},
        {14, 61.25f, false, {"min min_lap_time_level_canyon 61.25"}},
    };
    Seat(0);
    GetScene().m_name.Assign("canyon");
    // Event 1 reports these two counts as minimums, hence "min min_respawn_count 2" and "min
    // min_autorespawn_count 1" in its cases.
    m_rules.m_respawnCount[0] = 2;
    m_rules.m_autoRespawnCount[0] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        m_logic.SetNetworkRole(c.network, false);
        // An event addressed to all racers also concerns the local player in slot 0, so each case
        // reaches the profile without naming a slot.
        ApplyStatEvent(c.event, m_rules, kStatAllRacers, c.value);
        EXPECT_EQ(TakeCalls(), c.expected);
    }
    // Without a level name there is no lap record; without a vehicle no crash.
    GetScene().m_name.Clear();
    ApplyStatEvent(14, m_rules, 0, 50.0f);
    // The crash event needs the player's vehicle even for its total: with no vehicle neither
    // crash_total nor the count per vehicle is reported.
    m_logic.GetPlayers().GetSlot(0).m_kind = kSlotNoVehicle;
    ApplyStatEvent(5, m_rules, 0, 0.0f);
    EXPECT_EQ(TakeCalls(), Calls{});
}

// Events 2, 3 and 4 overwrite the respawn, automatic respawn and contact counts of the local
// player on a client. The cases run in sequence on the same rules, so each row lists all three
// counts as left by the rows before it.
TEST_F(RulesStatisticsTest, TheCountsArriveForTheLocalPlayerOnly) {
    m_logic.SetNetworkRole(false, true);
    m_logic.SetLocalSlot(3);
    const struct Case {
        int32_t event;
        int32_t racer;
        float value;
        int32_t respawns, autoRespawns, contacts; // of slot 3 afterwards
    } cases[] = {
        {2, 3, 4.0f, 4, 0, 0},
        {3, 8, 2.9f, 4, 2, 0}, // everybody's; truncated
        {4, 3, 7.0f, 4, 2, 7},
        {2, 5, 9.0f, 4, 2, 7},  // another player's: not ours
        {2, 3, -3.0f, 0, 2, 7}, // no count below 0
        {4, 3, 1e30f, 0, 2, std::numeric_limits<int32_t>::max()},
    };
    // The value arrives as a float and has to be brought into range before it becomes an integer:
    // 2.9 gives 2, -3 gives 0 and 1e30 gives the largest int32. Converting an out-of-range float
    // directly is undefined in C++.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.event << " " << c.racer << " " << c.value);
        ApplyStatEvent(c.event, m_rules, c.racer, c.value);
        EXPECT_EQ(m_rules.m_respawnCount[3], c.respawns);
        EXPECT_EQ(m_rules.m_autoRespawnCount[3], c.autoRespawns);
        EXPECT_EQ(m_rules.m_vehicleContactCount[3], c.contacts);
        // A count for racer 5 is dropped on this client, not filed under slot 5.
        EXPECT_EQ(m_rules.m_respawnCount[5], 0);
    }
    EXPECT_EQ(TakeCalls(), Calls{});
}

TEST_F(RulesStatisticsTest, BonusesAndGatesCountOverTheLastTwoMinutes) {
    Seat(0);
    // Each take moves the clock and then stamps one event, which reports the number of stamps in
    // the last two minutes including itself.
    const auto take = [&](float time, bool gate) {
        GetGameTimer().SetGameTime(time);
        CountRecentEvents(0, m_rules, gate);
    };
    // Five bonuses within two minutes; a sixth three minutes after the first
    // counts the last two minutes only (the first and second are older).
    for (const float time : {1000.0f, 1030.0f, 1060.0f, 1090.0f, 1120.0f, 1180.0f}) take(time, false);
    // A stamp exactly 120 seconds old still counts. At 1120 the window reaches back to 1000 and
    // holds all five; at 1180 it reaches back to 1060 and holds 1060, 1090, 1120 and 1180, so the
    // report falls to 4.
    EXPECT_EQ(TakeCalls(),
              (Calls{"max max_bonus_per_time 1", "max max_bonus_per_time 2", "max max_bonus_per_time 3",
                     "max max_bonus_per_time 4", "max max_bonus_per_time 5", "max max_bonus_per_time 4"}));
    // The ring holds 20: a quick series overwrites the oldest and counts at
    // most 20. Gates report under their own key.
    GameplayRules rules;
    // The 25 stamps span just 24 seconds, so none ages out and the size of the ring alone sets the
    // limit. The 19th call reports 19, the 20th reports 20, and the later ones stay there.
    for (int32_t i = 0; i < 25; ++i) {
        GetGameTimer().SetGameTime(2000.0f + float(i));
        CountRecentEvents(0, rules, true);
    }
    const Calls calls = TakeCalls();
    ASSERT_EQ(calls.size(), 25u);
    EXPECT_EQ(calls[18], "max max_gate_per_time 19");
    for (size_t i = 19; i < calls.size(); ++i) EXPECT_EQ(calls[i], "max max_gate_per_time 20") << i;
    // Only the human racers have stamps.
    CountRecentEvents(8, rules, false);
    // Slot 8 is the first past the human racers and -1 is no slot at all. Both have to be turned
    // away before they index the stamps.
    CountRecentEvents(-1, rules, false);
    EXPECT_EQ(TakeCalls(), Calls{});
}

// ---- Rules message 11 ------------------------------------------------------------------

TEST_F(RulesStatisticsTest, AServerSendsARemotePlayersEventToItsClientAndEverybodysToAll) {
    Seat(0);
    m_logic.SetNetworkRole(true, false);
    // The racer decides the route. Another human's event is sent to that slot and not applied
    // here, everybody's goes to slot -1 and is applied here too, and our own is applied without a
    // message. The bot's event and the unknown event 15 do neither, so five calls leave two
    // messages and two reports.
    SendStatEvent(m_rules, 3, 7, 1.0f);  // a remote player's
    SendStatEvent(m_rules, 8, 8, 0.0f);  // everybody's, ours too
    SendStatEvent(m_rules, 0, 9, 0.0f);  // ours
    SendStatEvent(m_rules, 9, 9, 0.0f);  // a bot's: nobody takes it
    SendStatEvent(m_rules, 3, 15, 0.0f); // no such event
    EXPECT_EQ(TakeCalls(), (Calls{"add take_bonus_in_air 1", "add achiev_golddigger 1"}));
    ASSERT_EQ(m_session.m_sent.size(), 2u);
    const struct {
        int32_t slot;
        StatEventMessage message;
    } expected[] = {{3, {7, 3, 1.0f}}, {-1, {8, kStatAllRacers, 0.0f}}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const RecordingSession::Sent& sent = m_session.m_sent[i];
        EXPECT_EQ(sent.slot, expected[i].slot);
        // 56 bits are 7 bytes: 8 for the message id and 48 for the event, racer and value
        // together.
        EXPECT_EQ(sent.bits, 56);
        BitStream message(sent.bytes.data(), uint32_t(sent.bytes.size()));
        uint8_t id = 0;
        // The id has to be read first, because ReadStatEventMessage expects the stream to stand
        // right behind it.
        ASSERT_TRUE(message.ReadU8Checked(id));
        EXPECT_EQ(id, kRulesMessageStatistic);
        StatEventMessage read;
        ASSERT_TRUE(ReadStatEventMessage(message, read));
        EXPECT_EQ(read.event, expected[i].message.event);
        EXPECT_EQ(read.racer, expected[i].message.racer);
        EXPECT_EQ(read.value, expected[i].message.value);
    }
    // A local game sends nothing.
    m_session.m_sent.clear();
    m_logic.SetNetworkRole(false, false);
    SendStatEvent(m_rules, 3, 7, 1.0f);
    SendStatEvent(m_rules, 8, 7, 1.0f);
    EXPECT_TRUE(m_session.m_sent.empty());
}

// A message being taken and a statistic being reported are separate results. A well-formed event
// of racer 2 is taken but reports nothing on slot 3's client. An event above 14, a racer above 8
// or a value that is not finite makes the whole message refused.
TEST_F(RulesStatisticsTest, AClientAppliesTheMessagesItsReaderTakes) {
    Seat(3);
    m_logic.SetNetworkRole(false, true);
    m_logic.SetLocalSlot(3);
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct Case {
        int32_t event, racer;
        float value;
        bool taken;
        Calls expected;
    } cases[] = {
        {8, 3, 0.0f, true, {"add take_bonus_in_air 1"}},
        {12, 8, 9.0f, true, {"max max_bonus_per_time 9"}},
        {8, 2, 0.0f, true, {}}, // another player's: taken, not ours
        {15, 3, 0.0f, false, {}},
        {255, 3, 0.0f, false, {}},
        {8, 9, 0.0f, false, {}},
        {8, 16, 0.0f, false, {}},
        {11, 3, kNaN, false, {}},
        {11, 3, kInf, false, {}},
        {11, 3, -kInf, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.event << " " << c.racer << " " << c.value);
        BitStream message;
        WriteStatEventMessage(message, StatEventMessage{c.event, c.racer, c.value});
        // The length is counted in bits and rounded up to whole bytes: (56 + 7) / 8 = 7. Without
        // the rounding, a length that is no multiple of 8 would lose its last bits.
        BitStream received(message.GetData(), uint32_t(message.GetLength() + 7) / 8);
        // The log keeps its count across the cases, so each compares with the count just before
        // it. A refused message logs exactly one error and a taken one logs none.
        const int errors = m_log->Count(LOG_ERROR);
        EXPECT_EQ(HandleRulesMessage(m_rules, received), c.taken);
        EXPECT_EQ(m_log->Count(LOG_ERROR), errors + (c.taken ? 0 : 1));
        EXPECT_EQ(TakeCalls(), c.expected);
    }
    // A record cut anywhere is refused.
    BitStream whole;
    WriteStatEventMessage(whole, StatEventMessage{8, 3, 0.0f});
    // A whole message has 7 bytes. One byte leaves just the id, and six leave the record a single
    // byte short; each cut has to be refused without reporting from a half-read record.
    for (const uint32_t bytes : {1u, 2u, 3u, 6u}) {
        SCOPED_TRACE(bytes);
        BitStream cut(whole.GetData(), bytes);
        EXPECT_FALSE(HandleRulesMessage(m_rules, cut));
    }
    EXPECT_EQ(TakeCalls(), Calls{});
}

// ---- Contacts and crashes ----------------------------------------------------------------

TEST_F(RulesStatisticsTest, OnlyAHeadOnCrashOfTheSplitScreenPlayersIsFrontal) {
    // A crash is frontal when each truck faces the other, so the facing is judged against the
    // direction between them. Two opposite headings are not enough: back to back they are opposite
    // as well. A turn of about 17 degrees, from the direction (1, 0, 0.3), still passes.
    const Vec3 east{1, 0, 0}, west{-1, 0, 0}, north{0, 0, -1};
    const struct Case {
        const char* name;
        bool splitScreen;
        int32_t slotB;
        Vec3 atA, facingA, atB, facingB;
        bool frontal;
    } cases[] = {
        {"head on", true, 1, {0, 1, 0}, east, {4, 1, 0}, west, true},
        {"head on, slightly turned", true, 1, {0, 1, 0}, Vec3{1, 0, 0.3f}, {4, 1, 0}, west, true},
        {"rear end", true, 1, {0, 1, 0}, east, {4, 1, 0}, east, false},
        {"back to back", true, 1, {0, 1, 0}, west, {4, 1, 0}, east, false},
        {"side on", true, 1, {0, 1, 0}, east, {4, 1, 0}, north, false},
        {"head on across the world's edge", true, 1, {198, 1, 0}, east, {-198, 1, 0}, west, true},
        {"apart across the world's edge", true, 1, {198, 1, 0}, west, {-198, 1, 0}, east, false},
        {"head on, no split screen", false, 1, {0, 1, 0}, east, {4, 1, 0}, west, false},
        {"head on with another racer", true, 2, {0, 1, 0}, east, {4, 1, 0}, west, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New rules for each case let the contact counts be checked as 1 after the first collision
        // and 2 after the second.
        GameplayRules rules;
        m_logic.SetSplitScreen(c.splitScreen);
        Vehicle* a = Seat(0, c.atA, c.facingA);
        Vehicle* b = Seat(c.slotB, c.atB, c.facingB);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        // The contact is counted for both racers whether or not the crash is frontal. Across the
        // edge, the truck at 198 facing east looks at the one at -198; without wrapping the
        // difference this pair would seem to be back to back.
        rules.OnVehiclesCollide(a, b);
        EXPECT_EQ(rules.m_vehicleContactCount[0], 1);
        EXPECT_EQ(rules.m_vehicleContactCount[c.slotB], 1);
        EXPECT_EQ(TakeCalls(), c.frontal ? Calls{"add splitscreen_frontal_crash 1"} : Calls{});
        // Either order of the pair.
        rules.OnVehiclesCollide(b, a);
        EXPECT_EQ(rules.m_vehicleContactCount[0], 2);
        EXPECT_EQ(TakeCalls(), c.frontal ? Calls{"add splitscreen_frontal_crash 1"} : Calls{});
        // Both trucks go and the second slot is emptied, since the next case may use slot 2
        // instead of slot 1 and would otherwise find a leftover racer. Slot 0 is overwritten by
        // the next Seat.
        a->Remove();
        b->Remove();
        m_logic.GetPlayers().GetSlot(c.slotB).m_kind = kSlotEmpty;
    }
}

// Uses three trucks: the local player's, that of racer 9, who lies beyond the human slots, and one
// that belongs to no slot. A contact needs a racer on both sides, so touching the loose truck does
// not count even for the local player.
TEST_F(RulesStatisticsTest, ContactsAndBreakdownsCountOnlyRacers) {
    Vehicle* mine = Seat(0);
    Vehicle* other = Seat(9, Vec3{10, 1, 0});
    Vehicle* loose = MakeTruck(test::CarStart(-10.0f, 1.0f, 0.0f));
    ASSERT_TRUE(mine != nullptr && other != nullptr && loose != nullptr);
    m_rules.OnVehiclesCollide(mine, loose);
    m_rules.OnVehiclesCollide(nullptr, mine);
    EXPECT_EQ(m_rules.m_vehicleContactCount[0], 0);

    // The breakdown is counted for whichever racer owns the truck, but the profile hears about the
    // local player's alone.
    m_rules.OnVehicleFullyBroken(other);
    EXPECT_EQ(m_rules.m_crashCount[9], 1);
    EXPECT_EQ(TakeCalls(), Calls{});
    m_rules.OnVehicleFullyBroken(mine);
    EXPECT_EQ(m_rules.m_crashCount[0], 1);
    EXPECT_EQ(TakeCalls(), (Calls{"add crash_total 1", "add crash 1 drive_truck"}));
    m_rules.OnVehicleFullyBroken(loose);
    m_rules.OnVehicleFullyBroken(nullptr);
    EXPECT_EQ(TakeCalls(), Calls{});
}

// ---- Driving statistics ----------------------------------------------------------------------

TEST_F(RulesStatisticsTest, AJumpReportsItsHeightInTheAirAndItsDistanceOnLanding) {
    ASSERT_TRUE(m_ground.Build(2, 8.0f, 10.0f, test::FlatHeight));
    Vehicle* truck = Seat(0, Vec3{0, 5, 0});
    ASSERT_NE(truck, nullptr);
    m_rules.OnLevelLoaded(false, false);
    // The fresh load has just reported its reset, which is not part of what follows.
    TakeCalls();
    truck->m_jump = true;
    // The jump distance is the horizontal speed times the time in the air: 30 * 0.5 twice gives
    // 30. With the vertical 4 included, the speed would be about 30.27 and the expected text would
    // differ.
    truck->SetLinearVelocity(Vec3{30, 4, 0});
    // Half a second of 30 units a second, twice: 30 units; the height under
    // the centre plus 6 is reported each frame in the air.
    Frame(m_rules, 0.5f);
    Frame(m_rules, 0.5f);
    const float height = truck->GetCenter().y + 6.0f;
    char heightText[32];
    // Uses the same %g format as the recorder, so the height can be compared as text.
    std::snprintf(heightText, sizeof(heightText), "%g", double(height));
    const Calls inAir = {std::string("max max_jump_height ") + heightText,
                         std::string("max max_jump_height ") + heightText + " drive_truck"};
    // The truck does not move between the frames, so both report the same pair of calls, one
    // overall and one for the vehicle.
    Calls twice = inAir;
    twice.insert(twice.end(), inAir.begin(), inAir.end());
    EXPECT_EQ(TakeCallsOf("max_jump_height"), twice);
    EXPECT_EQ(TakeCallsOf("max_jump_distance"), Calls{});

    truck->m_jump = false;
    // The first frame on the ground reports the finished jump. The second must add nothing, which
    // is why one pair is expected from two frames.
    Frame(m_rules, 0.5f);
    Frame(m_rules, 0.5f);
    EXPECT_EQ(TakeCallsOf("max_jump_distance"),
              (Calls{"max max_jump_distance 30", "max max_jump_distance 30 drive_truck"}));

    // A frame in the air of a shorter jump: its own distance, not a sum.
    truck->m_jump = true;
    // A quarter of a second at 30 units gives 7.5. A distance not cleared on landing would show up
    // here as 37.5.
    Frame(m_rules, 0.25f);
    truck->m_jump = false;
    Frame(m_rules, 0.25f);
    EXPECT_EQ(TakeCallsOf("max_jump_distance"),
              (Calls{"max max_jump_distance 7.5", "max max_jump_distance 7.5 drive_truck"}));
}

TEST_F(RulesStatisticsTest, TwoMinutesAbove100KmhSetCravingSpeedOnce) {
    Vehicle* truck = Seat(0, Vec3{0, 1, 0});
    ASSERT_NE(truck, nullptr);
    m_rules.OnLevelLoaded(false, false);
    // Speeds are given in km/h and divided by 3.6 into units per second, one unit being a metre.
    const Vec3 fast{110.0f / 3.6f, 0, 0}, slow{90.0f / 3.6f, 0, 0};
    const auto drive = [&](const Vec3& velocity, int32_t seconds) {
        truck->SetLinearVelocity(velocity);
        for (int32_t i = 0; i < seconds; ++i) Frame(m_rules, 1.0f);
        return TakeCallsOf("craving_speed");
    };
    // The time has to exceed two minutes: 120 frames of one second are still quiet and the 121st
    // reports. After that the stretch stays reported, however long it goes on, until it is broken.
    EXPECT_EQ(drive(fast, 120), Calls{});
    EXPECT_EQ(drive(fast, 1), Calls{"set craving_speed 1"});
    EXPECT_EQ(drive(fast, 200), Calls{});
    // Slower for a moment: the two minutes start again.
    EXPECT_EQ(drive(slow, 1), Calls{});
    EXPECT_EQ(drive(fast, 120), Calls{});
    EXPECT_EQ(drive(fast, 1), Calls{"set craving_speed 1"});
    // Without a vehicle the stretch starts again as well.
    EXPECT_EQ(drive(slow, 1), Calls{});
    EXPECT_EQ(drive(fast, 100), Calls{});
    // 100 seconds have been driven before the vehicle is lost. If they were kept, the limit would
    // be passed during the next 120 seconds, so the quiet there shows that the stretch started
    // again.
    m_logic.GetPlayers().GetSlot(0).m_kind = kSlotNoVehicle;
    Frame(m_rules, 1.0f);
    m_logic.GetPlayers().GetSlot(0).m_kind = kSlotRacing;
    EXPECT_EQ(drive(fast, 120), Calls{});
    EXPECT_EQ(drive(fast, 1), Calls{"set craving_speed 1"});
}

TEST_F(RulesStatisticsTest, MileageSpeedAndTimeGrowOnlyWhileTheGameRuns) {
    Vehicle* truck = Seat(0, Vec3{0, 1, 0});
    ASSERT_NE(truck, nullptr);
    m_rules.OnLevelLoaded(false, false);
    TakeCalls();
    // The speed is the length of (6, 0, 8), which is 10. Half a second adds 5 to the mileage,
    // while the top speed is 10 * 3.6 = 36 km/h whatever the frame length. A frame of zero length
    // reports nothing, not even the speed.
    truck->SetLinearVelocity(Vec3{6, 0, 8}); // 10 units a second
    const struct Case {
        float delta;
        bool network;
        Calls expected;
    } cases[] = {
        {0.5f,
         false,
         {"add mileage_total 5", "add mileage 5 drive_truck", "max max_speed 36",
          "max max_speed 36 drive_truck", "add game_time_total 0.5"}},
        {0.25f,
         true,
         {"add mileage_total 2.5", "add mileage 2.5 drive_truck", "max max_speed 36",
          "max max_speed 36 drive_truck", "add game_time_total 0.25", "add game_time_multiplayer 0.25"}},
        {0.0f, true, {}}, // paused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        m_logic.SetNetworkRole(c.network, false);
        Frame(m_rules, c.delta);
        EXPECT_EQ(TakeCalls(), c.expected);
    }
    // No local player, or one without a vehicle: nothing.
    m_logic.GetPlayers().GetSlot(0).m_kind = kSlotNoVehicle;
    Frame(m_rules, 0.5f);
    // A local slot of -1 means there is no local player, and the update must not use it as an
    // index.
    m_logic.SetLocalSlot(-1);
    Frame(m_rules, 0.5f);
    EXPECT_EQ(TakeCalls(), Calls{});
}

// The "0" in "reset 0" is the number of arguments after the table itself, so the script's reset is
// called with none. A reload, a load from a save, or both together leave the level's statistics
// alone.
TEST_F(RulesStatisticsTest, OnlyAFreshLoadRestartsTheLevelsStatistics) {
    Vehicle* truck = Seat(0, Vec3{0, 1, 0});
    ASSERT_NE(truck, nullptr);
    const struct Case {
        bool reload, fromSave;
        Calls expected;
    } cases[] = {
        {false, false, {"reset 0"}},
        {true, false, {}},
        {false, true, {}},
        {true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reload << " " << c.fromSave);
        // A jump under way when the level loads is forgotten either way.
        truck->m_jump = true;
        truck->SetLinearVelocity(Vec3{10, 0, 0});
        Frame(m_rules, 0.5f);
        TakeCalls();
        m_rules.OnLevelLoaded(c.reload, c.fromSave);
        EXPECT_EQ(TakeCalls(), c.expected);
        truck->m_jump = false;
        Frame(m_rules, 0.5f);
        EXPECT_EQ(TakeCallsOf("max_jump_distance"), Calls{});
    }
}

TEST_F(RulesStatisticsTest, DebugSettingReadsEveryReportBack) {
    // The definition comes before the key in StatAdd and StatSetIfMax, and null stands for none.
    // StatSetIfMin takes no definition, and StatSet has no arguments because its key and value are
    // fixed to craving_speed and 1.
    const auto report = [] {
        Profile_StatAdd("truck", "mileage", 2.0f);
        Profile_StatSetIfMax(nullptr, "max_speed", 50.0f);
        Profile_StatSetIfMin("min_crash_count", 1.0f);
        Profile_StatSet();
    };
    report();
    EXPECT_EQ(TakeCalls(), (Calls{"add mileage 2 truck", "max max_speed 50", "min min_crash_count 1",
                                  "set craving_speed 1"}));
    g_dbgPlayerStats.SetInt(1);
    report();
    // Each add, max and min is followed by a get with the same key and definition, but the set is
    // not read back.
    EXPECT_EQ(TakeCalls(),
              (Calls{"add mileage 2 truck", "get mileage truck", "max max_speed 50", "get max_speed",
                     "min min_crash_count 1", "get min_crash_count", "set craving_speed 1"}));
    EXPECT_EQ(Profile_StatGet("", "mileage"), 7.0f);
    EXPECT_EQ(TakeCalls(), Calls{"get mileage"}); // an empty definition is none
}

// Covers a Profile table that lacks the functions or holds a number in place of one, and then no
// table at all. In each case reports are dropped, reading gives -1, and no error is logged.
TEST_F(RulesStatisticsTest, WithoutAProfileTableNothingIsReported) {
    ASSERT_TRUE(GetScriptServer().ExecuteString("Profile = { StatGet = 5 }", "profile"));
    Profile_StatAdd(nullptr, "mileage_total", 1.0f);
    Profile_StatCurLevelResetAll(false, false);
    EXPECT_EQ(Profile_StatGet(nullptr, "mileage_total"), -1.0f);
    ASSERT_TRUE(GetScriptServer().ExecuteString("Profile = nil", "profile"));
    Profile_StatSetIfMax(nullptr, "max_speed", 1.0f);
    EXPECT_EQ(Profile_StatGet(nullptr, "max_speed"), -1.0f);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

// ---- The bundled profile script ----------------------------------------------------------

TEST_F(RulesStatisticsTest, TheBundledProfileKeepsStatisticsInTheSavedTable) {
    // Here the real script answers in place of the recorder, so the values read back are results
    // of its own bookkeeping and no longer the fixed 7.
    std::ifstream file(std::string(KYV_SOURCE_DATA) + "/scripts/kyvprofile.lua");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    ScriptServer& scripts = GetScriptServer();
    ASSERT_TRUE(scripts.ExecuteString(text.str().c_str(), "kyvprofile")) << scripts.GetLastMessage();
    // The current profile's table, as the game hands it out.
    ASSERT_TRUE(scripts.ExecuteString("saved = {} function GetProfileTable(i) return saved end", "records"));

    // Adds sum up to 7.5, a lower maximum of 60 does not replace 80, and a higher minimum of 75
    // does not replace 70. Values for a vehicle are kept apart from the overall ones: drive_truck
    // has its own maximum of 60, and asking for "mileage" without a vehicle gives -1.
    Profile_StatAdd(nullptr, "mileage_total", 5.0f);
    Profile_StatAdd(nullptr, "mileage_total", 2.5f);
    Profile_StatAdd("drive_truck", "mileage", 4.0f);
    Profile_StatSetIfMax(nullptr, "max_speed", 80.0f);
    Profile_StatSetIfMax(nullptr, "max_speed", 60.0f);
    Profile_StatSetIfMax("drive_truck", "max_speed", 60.0f);
    Profile_StatSetIfMin("min_lap_time_level_nz1", 70.0f);
    Profile_StatSetIfMin("min_lap_time_level_nz1", 75.0f);
    Profile_StatSet();
    EXPECT_EQ(Profile_StatGet(nullptr, "mileage_total"), 7.5f);
    EXPECT_EQ(Profile_StatGet("drive_truck", "mileage"), 4.0f);
    EXPECT_EQ(Profile_StatGet(nullptr, "mileage"), -1.0f);
    EXPECT_EQ(Profile_StatGet(nullptr, "max_speed"), 80.0f);
    EXPECT_EQ(Profile_StatGet("drive_truck", "max_speed"), 60.0f);
    EXPECT_EQ(Profile_StatGet(nullptr, "min_lap_time_level_nz1"), 70.0f);
    EXPECT_EQ(Profile_StatGet(nullptr, "craving_speed"), 1.0f);
    // One report lands in several places: the saved overall or per-vehicle statistics, and the
    // current level's table, which lives in Profile instead of the saved record.
    EXPECT_TRUE(scripts.ExecuteString("assert(saved.stats.mileage_total == 7.5 and "
                                      "saved.stats_by_vehicle.drive_truck.max_speed == 60 and "
                                      "Profile.cur_level.max_speed == 80)",
                                      "check"))
        << scripts.GetLastMessage();

    // A restart keeps the level's statistics; a fresh load starts them
    // again, the profile's totals stay.
    Profile_StatCurLevelResetAll(true, false);
    EXPECT_TRUE(scripts.ExecuteString("assert(Profile.cur_level.mileage_total == 7.5)", "check"));
    // The arguments are reload and then from save. With both false the level's table is emptied,
    // while the saved total of 7.5 has to survive.
    Profile_StatCurLevelResetAll(false, false);
    EXPECT_TRUE(scripts.ExecuteString(
        "assert(next(Profile.cur_level) == nil and saved.stats.mileage_total == 7.5)", "check"))
        << scripts.GetLastMessage();

    // The finish of a career event.
    EXPECT_TRUE(scripts.ExecuteString(
        "Profile.Career:OnFinishLevel('event_3') Profile.Career:OnFinishLevel('event_3') "
        "assert(saved.career.finished.event_3 == 2)",
        "career"))
        << scripts.GetLastMessage();
    // Without a profile record the statistics still answer.
    ASSERT_TRUE(scripts.ExecuteString("GetProfileTable = nil", "records"));
    // With no function to hand out the saved record, the add must still be remembered and read
    // back as 1, and without a logged script error.
    Profile_StatAdd(nullptr, "crash_total", 1.0f);
    EXPECT_EQ(Profile_StatGet(nullptr, "crash_total"), 1.0f);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

} // namespace
} // namespace kyv::ai
