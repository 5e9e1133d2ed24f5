// The racer roster: unique nick names, free bot names and colours, the
// three racer tables with their refusals, vehicle classes, and the records
// the factory prepares for the local player and the bots.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/rules/RosterSupport.h"

namespace kyv::ai {
namespace {

using rostertest::RosterFixture;

// Drives the roster's free functions against player slots filled by Seat and script tables set up
// with Run, then reads the outcome from slots, getters, user info or logged errors. Script text
// has to run before the load or prepare call that reads it. The nick name table stays loaded once
// read, so later loads in a test change nothing unless dbg_forceReloadDefs is 1. Slots 0 to 7
// mostly stand for players here and slots from 8 up for bots.
class RacerRosterTest : public RosterFixture {};

// Turns the out parameters of MakeUniqueNickName into a string that compares by value; the text is
// copied before the local buffer goes away. The name held by the excluded slot is ignored in the
// search, and the changed flag is handed on only when a pointer is given.
std::string Unique(const char* name, int32_t excluded, bool* changedOut = nullptr) {
    FixedString<32> out;
    bool changed = false;
    MakeUniqueNickName(name, excluded, out, changed);
    if (changedOut != nullptr) *changedOut = changed;
    return out.c_str();
}

TEST_F(RacerRosterTest, ATakenNameGetsTheNextDigit) {
    bool changed = true;
    Seat(0, "Max");
    EXPECT_EQ(Unique("Max", 0, &changed), "Max"); // its own slot does not count
    EXPECT_FALSE(changed);
    EXPECT_EQ(Unique("Max", 1, &changed), "Max1");
    EXPECT_TRUE(changed);
    // With Max and Max1 both held, the digit 1 is taken as well, so the search for slot 2 has to
    // go on to Max2.
    Seat(1, "Max1");
    EXPECT_EQ(Unique("Max", 2), "Max2");
    EXPECT_EQ(Unique("max", 2), "max"); // case counts
    // A full name has its last character replaced.
    const std::string full(32, 'x');
    // The name already fills all 32 characters, so a digit cannot be appended: the result is 31
    // x's and a 1, still 32 long.
    Seat(3, full.c_str());
    EXPECT_EQ(Unique(full.c_str(), 4), std::string(31, 'x') + "1");
}

TEST_F(RacerRosterTest, TheDigitStopsAtNineEvenWhenTaken) {
    Seat(0, "Max");
    // Slots 0 to 9 now hold Max and Max1 to Max9, which uses up every single digit. Slot 15 is
    // excluded below but holds none of these names, so nothing is exempt from the search.
    for (int32_t digit = 1; digit <= 9; ++digit) Seat(digit, ("Max" + std::to_string(digit)).c_str());
    // The answer equals the name in slot 9, so a caller must not take the result as unique once
    // all nine digits are used.
    EXPECT_EQ(Unique("Max", 15), "Max9");
}

TEST_F(RacerRosterTest, AnEmptyNameGetsAFreeBotName) {
    bool changed = false;
    const std::string name = Unique("", 0, &changed);
    EXPECT_TRUE(changed);
    bool isBotName = false;
    // Which bot name is picked is left open, so any entry of the current list passes.
    for (int32_t i = 0; i < GetBotNickNameCount(); ++i) isBotName = isBotName || name == GetBotNickName(i);
    EXPECT_TRUE(isBotName) << name;
}

TEST_F(RacerRosterTest, AFreeBotNameIsNeverTakenWhileOneIsLeft) {
    Run("BotNickNames = { 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h' }");
    LoadBotNickNames();
    ASSERT_EQ(GetBotNickNameCount(), 8);
    // Only e is missing here; the seven others go to slots 8 to 14.
    const char* taken[] = {"a", "b", "c", "d", "f", "g", "h"};
    for (int32_t i = 0; i < 7; ++i) Seat(8 + i, taken[i]);
    // The pick depends on the random seed, so forty seeds are tried: a pick that ignored the taken
    // names would be very unlikely to give e each time.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SRand(seed);
        EXPECT_STREQ(PickFreeBotNickName().c_str(), "e") << seed;
    }
}

TEST_F(RacerRosterTest, BotNickNamesNeedEightEntriesAndNeverGrow) {
    // Without the forced reload, the first load would settle the names and the later tables in
    // this test would not be read.
    SetCvar("dbg_forceReloadDefs", "1");
    Run("BotNickNames = { '1', '2', '3', '4', '5', '6', '7' }");
    LoadBotNickNames();
    EXPECT_EQ(GetBotNickNameCount(), kMaxBotNickNames);
    EXPECT_TRUE(m_log->Has(LOG_ERROR,
                           "Table 'BotNickNames' contain not enough values (need at least 8) and ignored"));

    // Ten entries are enough, and they shrink the list: the count drops to 10 and stays the
    // ceiling for later loads.
    Run("BotNickNames = { 'n1', 'n2', 'n3', 'n4', 'n5', 'n6', 'n7', 'n8', 'n9', 'n10' }");
    LoadBotNickNames();
    ASSERT_EQ(GetBotNickNameCount(), 10);
    EXPECT_STREQ(GetBotNickName(9), "n10");

    // Forty entries meet a list of ten, so only the first ten are read. Entries 2 and 3 are
    // refused with one error each, and entry 4 is cut from 40 to 32 characters. Script entries
    // count from 1 and the getter from 0, so entry 4 is read back as index 3.
    Run("BotNickNames = {} for i = 1, 40 do BotNickNames[i] = 'm' .. i end "
        "BotNickNames[2] = {} BotNickNames[3] = '' BotNickNames[4] = string.rep('L', 40)");
    LoadBotNickNames();
    EXPECT_EQ(GetBotNickNameCount(), 10); // a longer table does not bring names back
    EXPECT_STREQ(GetBotNickName(0), "m1");
    EXPECT_STREQ(GetBotNickName(1), "n2"); // no name: the one before stays
    EXPECT_STREQ(GetBotNickName(2), "n3");
    EXPECT_EQ(std::string(GetBotNickName(3)), std::string(32, 'L'));
    EXPECT_EQ(GetBotNickName(10), nullptr);
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "of table 'BotNickNames' is no name"), 2);
}

TEST_F(RacerRosterTest, TheTablesAreReadOncePerRunUnlessForced) {
    Run("BotNickNames = { 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h' }");
    LoadBotNickNames();
    Run("BotNickNames = { 'q', 'r', 's', 't', 'u', 'v', 'w', 'x' }");
    LoadBotNickNames();
    EXPECT_STREQ(GetBotNickName(0), "a");
    SetCvar("dbg_forceReloadDefs", "1");
    // The script still holds the second table, so forcing the load is enough to pick it up without
    // running the text again.
    LoadBotNickNames();
    EXPECT_STREQ(GetBotNickName(0), "q");
}

TEST_F(RacerRosterTest, RacerColorsGetAlphaForcedAndAtMostEighteenEntries) {
    SetCvar("dbg_forceReloadDefs", "1");
    // Read before the short table is loaded, so that the refusal can be shown to leave the colours
    // as they were.
    const uint32_t firstDefault = GetRacerColor(0);
    Run("RacerColors = { 1, 2, 3, 4, 5, 6, 7 }");
    LoadRacerColors();
    EXPECT_EQ(GetRacerColor(0), firstDefault);
    EXPECT_TRUE(
        m_log->Has(LOG_ERROR, "Table 'RacerColors' contain not enough values (need at least 8) and ignored"));

    // The filler entries carry alpha 0x12, which must come out as 0xFF. Entry 5 is 0 / 0, which is
    // NaN in the script and so gives no colour to convert.
    Run("RacerColors = {} for i = 1, 30 do RacerColors[i] = 0x12000000 + i end "
        "RacerColors[1] = 0x00ABCDEF RacerColors[2] = 0xFFFFFFFF RacerColors[3] = 'red' RacerColors[4] = -1 "
        "RacerColors[5] = 0 / 0");
    LoadRacerColors();
    EXPECT_EQ(GetRacerColor(0), 0xFFABCDEFu);
    EXPECT_EQ(GetRacerColor(1), 0xFFFFFFFFu);
    EXPECT_EQ(GetRacerColor(2), 0xFF00FFFFu); // no colour: the default stays
    // The script's -1 has all 32 bits set when taken as a colour.
    EXPECT_EQ(GetRacerColor(3), 0xFFFFFFFFu);
    EXPECT_EQ(GetRacerColor(4), 0xFFFF00FFu);
    // Entry 18 is 0x12000000 + 18, or 0x12000012; with alpha forced it becomes 0xFF000012. It is
    // the last one kept, so index 18 gives 0.
    EXPECT_EQ(GetRacerColor(17), 0xFF000012u);
    EXPECT_EQ(GetRacerColor(18), 0u);
}

TEST_F(RacerRosterTest, AFreeColourSkipsOccupiedSlotsAndIsBlackWhenAllAreTaken) {
    EXPECT_EQ(PickFreeRacerColor(-1), 0xFF0000FFu);
    Seat(0, "a");
    Slot(0).m_color = 0xFF0000FFu;
    Slot(9).m_color = 0xFF00FF00u; // an empty slot keeps no colour
    EXPECT_EQ(PickFreeRacerColor(-1), 0xFF00FF00u);
    // Excluding slot 0 frees the colour that slot holds itself, so a racer can keep its own.
    EXPECT_EQ(PickFreeRacerColor(0), 0xFF0000FFu);

    // Sixteen slots take all eighteen colours when two are repeated.
    Run("RacerColors = {} for i = 1, 18 do RacerColors[i] = (i - 1) % 16 + 1 end");
    LoadRacerColors();
    // Entries 17 and 18 repeat colours 1 and 2, since (17 - 1) % 16 + 1 is 1. Slot n holds colour
    // n + 1, so the sixteen slots cover the whole table. They must be seated, because the colour
    // of an empty slot does not count.
    for (int32_t slot = 0; slot < 16; ++slot) {
        Seat(slot, "r");
        Slot(slot).m_color = 0xFF000000u | uint32_t(slot + 1);
    }
    EXPECT_EQ(PickFreeRacerColor(-1), 0xFF000000u);
}

TEST_F(RacerRosterTest, VehicleClassesRefuseBadDuplicateAndOverflowingEntries) {
    Run("VehicleClassification = { { 'Vehicle_TEST1', 7, '', 'no_such_def', string.rep('v', 60) },"
        "  { 'truck_b', 'Vehicle_TEST1' }, 'not a class', {}, {}, {} }"
        "for i = 1, 17 do VehicleClassification[6][i] = 'extra' .. i end");
    LoadVehicleClassification();
    // The vehicle is listed in classes 1 and 2; the first class keeps it and the second entry is
    // only reported.
    EXPECT_EQ(FindVehicleClassOf("Vehicle_TEST1"), 1);
    EXPECT_EQ(FindVehicleClassOf("truck_b"), 2);
    EXPECT_EQ(FindVehicleClassOf("extra16"), 6);
    // Class 6 takes sixteen vehicles, so the seventeenth is dropped and belongs to no class, which
    // reads as 0.
    EXPECT_EQ(FindVehicleClassOf("extra17"), 0);
    EXPECT_EQ(FindVehicleClassOf(""), 0);
    EXPECT_EQ(GetVehicleClassSize(1), 1);
    EXPECT_EQ(GetVehicleClassSize(6), kVehicleClassSize);
    const std::vector<std::string> expected = {
        "VehicleClassification: wrong vehicle defName value #2 in class 1",
        "VehicleClassification: wrong vehicle defName value #3 in class 1",
        "VehicleClassification: cannot find def 'no_such_def' in class 1",
        "VehicleClassification: wrong vehicle defName value #5 in class 1",
        "VehicleClassification: Vehicle 'Vehicle_TEST1' was found multiple times (in classes 2 and 1)",
        "VehicleClassification: Vehicle class '6' is full (any vehicle class may consist from maximum 16 "
        "vehicles",
    };
    // The whole list is compared, so the order of the errors counts and an extra one fails. The
    // third class, a string instead of a table, is passed over without a message.
    EXPECT_EQ(Errors(), expected);
}

TEST_F(RacerRosterTest, TheVehicleClassSettingDecidesWhatIsAllowed) {
    Run("VehicleClassification = { { 'Vehicle_TEST1' }, { 'truck_b', 'extra1' } }");
    LoadVehicleClassification();
    Slot(0).m_userInfo = ScriptDict(GetScriptServer().GetState());
    // Setting 7 goes by the vehicle of slot 0, and extra2 is in neither class, so a match below
    // can only come from here.
    Slot(0).m_userInfo.SetString("vehicle_def", "extra2");
    struct Case {
        const char* vehicleClass;
        const char* def;
        bool allowed;
        const char* defaultDef;
    };
    // Setting 0 accepts even a name outside the classes. Setting 2 accepts members of class 2 and
    // defaults to its first entry. Class 3 is not in the table, so truck_b is refused and the
    // default falls back to Vehicle_TEST1.
    const Case cases[] = {
        {"0", "anything", true, "Vehicle_TEST1"}, {"0", "", false, "Vehicle_TEST1"},
        {"2", "extra1", true, "truck_b"},         {"2", "Vehicle_TEST1", false, "truck_b"},
        {"3", "truck_b", false, "Vehicle_TEST1"}, {"7", "extra2", true, "extra2"},
        {"7", "truck_b", false, "extra2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vehicleClass) + " " + c.def);
        SetCvar("sv_vehicleClass", c.vehicleClass);
        EXPECT_EQ(IsVehicleAllowedInClass(c.def), c.allowed);
        EXPECT_STREQ(GetDefaultVehicleForClass(), c.defaultDef);
    }
}

TEST_F(RacerRosterTest, TheLocalRacerTakesItsVehicleFromTheProfile) {
    // No Profile has been set up by this test yet, so the racer gets the fallback vehicle and a
    // grade of -100 in place of a real one.
    PrepareLocalRacer(0, 0);
    EXPECT_STREQ(Slot(0).m_name.c_str(), "player");
    EXPECT_EQ(UserString(0, "vehicle_def"), "Vehicle_TEST1");
    EXPECT_EQ(UserInt(0, "body_grade"), -100);

    Run("Profile = {} function Profile:GetCurVehicleDef(i) return 'truck_b' end "
        "function Profile:GetCurVehicleUpgrades(i) return { body = 3, chassis = 5, skin = 'green' } end");
    // Another slot takes the name first, so preparing slot 0 again has to yield player1.
    Seat(4, "player");
    PrepareLocalRacer(0, 0);
    EXPECT_STREQ(Slot(0).m_name.c_str(), "player1");
    EXPECT_EQ(UserString(0, "vehicle_def"), "truck_b");
    EXPECT_EQ(UserInt(0, "body_grade"), 3);
    // The upgrades table has no engine entry; with a profile present a missing grade is 0, not
    // -100.
    EXPECT_EQ(UserInt(0, "engine_grade"), 0);
    EXPECT_EQ(UserInt(0, "chassis_grade"), 5);
    EXPECT_EQ(UserString(0, "vehicle_skin"), "green");
}

TEST_F(RacerRosterTest, BotsGetNamesHandicapsAndVehiclesOfTheirClass) {
    Run("VehicleClassification = { {}, { 'truck_b', 'extra1' } }");
    SetCvar("sv_vehicleClass", "2");
    // Slot 14 lies beyond the five bots in slots 8 to 12, so its old name must be cleared by the
    // preparation.
    Seat(8 + 6, "stale");
    PrepareBots(false, 5);
    // The handicaps step by 0.02 around 1.0, following 1 + 0.02 * (k - 2): the first bot gets 0.96
    // and the fifth 1.04.
    const float handicaps[] = {0.96f, 0.98f, 1.0f, 1.02f, 1.04f};
    std::set<std::string> names;
    for (int32_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(Slot(8 + k).m_handicap, handicaps[k], 1e-6f);
        // Preparing fills in the record only; the slot still counts as empty until a racer is
        // seated.
        EXPECT_EQ(Slot(8 + k).m_kind, kSlotEmpty);
        names.insert(Slot(8 + k).m_name.c_str());
        const std::string def = UserString(8 + k, "vehicle_def");
        EXPECT_TRUE(def == "truck_b" || def == "extra1") << def;
        for (const char* key : kRacerGradeKeys) {
            // The offset can go down to -2, but a grade is held at 0 or above.
            EXPECT_GE(UserInt(8 + k, key), 0);
            EXPECT_LE(UserInt(8 + k, key), 2); // the player's 0 plus -2..2
        }
        bool boost = false;
        EXPECT_TRUE(Slot(8 + k).m_userInfo.GetBool("boost_allowed", boost) && boost);
    }
    EXPECT_EQ(names.size(), 5u);
    for (int32_t k = 5; k < 8; ++k) {
        EXPECT_TRUE(Slot(8 + k).m_name.IsEmpty());
        EXPECT_EQ(UserString(8 + k, "vehicle_def"), "");
        EXPECT_FLOAT_EQ(Slot(8 + k).m_handicap, 1.0f);
    }
}

TEST_F(RacerRosterTest, BotsCopyThePlayerOrTakeAnUnreadableClassEntry) {
    Slot(0).m_userInfo = ScriptDict(GetScriptServer().GetState());
    Slot(0).m_userInfo.SetString("vehicle_def", "extra3");
    SetCvar("sv_vehicleClass", "7");
    PrepareBots(false, 2);
    EXPECT_EQ(UserString(8, "vehicle_def"), "extra3");
    // The only entry of class 1 is a table and not a name, so the bot gets the marker text instead
    // of a vehicle.
    Run("VehicleClassification = { { {} } }");
    SetCvar("sv_vehicleClass", "1");
    PrepareBots(false, 1);
    EXPECT_EQ(UserString(8, "vehicle_def"), "INVALID_VEHICLE_DEF");
    SetCvar("sv_vehicleClass", "0");
    PrepareBots(false, 1);
    EXPECT_EQ(UserString(8, "vehicle_def"), "Vehicle_TEST1");
}

TEST_F(RacerRosterTest, CareerBotsComeFromTheProfileClampedAndStayOnReload) {
    m_rules->m_careerLevel.Assign("event_1");
    // Each number is out of range on purpose: body 9 is clamped to 5, engine -3 to 0, and the
    // handicaps 2 and 0.1 to 1.3 and 0.8. The second bot names no vehicle and gets the fallback.
    Run("Profile = {} function Profile:Career_GetBotsDescriptionForEvent(event, n) "
        "  calls = (calls or 0) + 1 "
        "  return { { nickName = 'Ace', def = 'truck_b', skin = 'red', body_grade = 9, engine_grade = -3, "
        "             boost = false, handicap = 2 }, { handicap = 0.1 } } end");
    PrepareBots(false, 2);
    EXPECT_STREQ(Slot(8).m_name.c_str(), "Ace");
    EXPECT_EQ(UserString(8, "vehicle_def"), "truck_b");
    EXPECT_EQ(UserString(8, "vehicle_skin"), "red");
    EXPECT_EQ(UserInt(8, "body_grade"), 5);
    EXPECT_EQ(UserInt(8, "engine_grade"), 0);
    bool boost = true;
    EXPECT_TRUE(Slot(8).m_userInfo.GetBool("boost_allowed", boost) && !boost);
    EXPECT_FLOAT_EQ(Slot(8).m_handicap, 1.3f);
    EXPECT_FLOAT_EQ(Slot(9).m_handicap, 0.8f);
    EXPECT_EQ(UserString(9, "vehicle_def"), "Vehicle_TEST1");

    // A restarted level keeps the bots whatever the career answers now.
    const std::string name9 = Slot(9).m_name.c_str();
    const int32_t chassis9 = UserInt(9, "chassis_grade");
    Run("function Profile:Career_GetBotsDescriptionForEvent() return { { nickName = 'Other' }, {} } end");
    // A new seed makes it likely that a bot rolled again would differ, so the equal name and grade
    // show that the records were kept.
    SRand(99);
    PrepareBots(true, 2);
    EXPECT_STREQ(Slot(8).m_name.c_str(), "Ace");
    EXPECT_EQ(Slot(9).m_name.c_str(), name9);
    EXPECT_EQ(UserInt(9, "chassis_grade"), chassis9);

    // Two unusable answers for two bots: a number instead of a table, then a table with one
    // description. Each logs its own error, and the bots are then made without the career, so slot
    // 8 loses truck_b.
    Run("function Profile:Career_GetBotsDescriptionForEvent() return 5 end");
    PrepareBots(false, 2);
    Run("function Profile:Career_GetBotsDescriptionForEvent() return { {} } end");
    PrepareBots(false, 2);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Profile:Career_GetBotsDescriptionForEvent return invalid table"));
    EXPECT_TRUE(
        m_log->Has(LOG_ERROR, "table returned by Profile:Career_GetBotsDescriptionForEvent has not enough"));
    EXPECT_EQ(UserString(8, "vehicle_def"), "Vehicle_TEST1");
}

} // namespace
} // namespace kyv::ai
