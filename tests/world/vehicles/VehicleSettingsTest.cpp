// Vehicle settings read from GameData/VehicleSettings.lua through the file
// and script servers: the records and their handling keys, the kits and the
// ranges, the load's failures, the record limit, Clear, and the bundled
// demo file.
#include "world/vehicles/VehicleSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/FileServer.h"
#include "core/Log.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "world/entity/GameMaterial.h"

using namespace kyv;
using namespace kyv::ai;

namespace {

using kyv::test::LogCapture;

// `car { ... }` completes an entry with a valid curve and base kit unless
// the entry gives its own (false for none).
const char* const kSettingsCarHelper = R"(
function car(t)
  if t.engine_table == nil then t.engine_table = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                                   11, 12, 13, 14, 15, 16, 17, 18, 19, 20 } end
  if t.engine_table == false then t.engine_table = nil end
  if t.base_kit == nil then t.base_kit = { 0, 0, 0, 0, 0 } end
  if t.base_kit == false then t.base_kit = nil end
  return t
end
)";

// Well-formed kit families (kit i of a family of size n holds i+1 .. i+5,
// plus 10 x the family's number) and ranges; a script replaces any of them
// after this text.
const char* const kSettingsKitsText = R"(
local function kits(family, n)
  local t = {}
  for i = 1, n do t[i] = { family * 10 + i, i + 1, i + 2, i + 3, i + 4 } end
  return t
end
Upgrade_BodyKit = kits(1, 6)
Upgrade_EngineKit = kits(2, 6)
Upgrade_SuspensionKit = kits(3, 6)
Upgrade_TeamKit = kits(4, 4)
Upgrade_AwardKit = kits(5, 5)
Upgrade_MinMax = { min_speed = 80, max_speed = 160, up_num = 10, multiplier = 2, base_boost = 9 }
)";

// Default is what an entry without a `material` key ends up with; Metal exists so that a lookup by
// exact name has a second material to find.
const char* const kSettingsMaterialsText = R"(
Materials = { Default = { phys = {} }, Metal = { phys = {} } }
)";

// Each test works on real files in a temporary data folder: a script is written, the folder is
// indexed, and m_settings.Load() runs it through the script server. One m_settings serves a whole
// test, so table-driven tests load into the same object case after case.
class VehicleSettingsTest : public ::testing::Test {
protected:
    // The order counts: the files are written before Index, the script server is up before the
    // materials load from their script, and the materials are loaded before any vehicle entry has
    // to resolve its material.
    void SetUp() override {
        CreateLogDispatcher();
        ASSERT_TRUE(m_data.Create("kyv_vehsettings"));
        m_data.Put(GameMaterialManager::kScriptPath, kSettingsMaterialsText);
        m_data.Put(VehicleSettings::kScriptPath, "VehDef = {}");
        ASSERT_TRUE(m_data.Index());
        ASSERT_TRUE(GetScriptServer().Init());
        m_materials = CreateGameMaterialManager();
        ASSERT_TRUE(m_materials->Load());
    }
    void TearDown() override {
        // The handling records hold pointers to materials, so the records are dropped before the
        // material manager goes. The data folder is removed last, once the file server has shut
        // down.
        m_settings.Clear();
        DestroyGameMaterialManager();
        GetScriptServer().Shutdown();
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // Writes the data file (the helper, the kits and then the script) and
    // loads it into cleared settings; the ERROR texts of the load in `errors`.
    bool Load(const std::string& script, std::vector<std::string>* errors = nullptr) {
        // Load by itself appends records, so without this Clear the counts would grow from case to
        // case. Clear leaves kits and ranges alone, so a case that expects zeros in them relies on
        // the load to reset them.
        m_settings.Clear();
        // The helper goes first because the script calls car{}, and the script goes last so that
        // its assignments win over the well-formed kits and ranges.
        m_data.Put(VehicleSettings::kScriptPath, std::string(kSettingsCarHelper) + kSettingsKitsText + script);
        EXPECT_TRUE(m_data.Index());
        // The capture starts after the file is written and indexed, so `errors` holds only what
        // m_settings.Load() logs.
        LogCapture log;
        // The result is handed back rather than checked here, because some tests expect the load
        // to fail.
        const bool ok = m_settings.Load();
        if (errors) *errors = log.Texts(LOG_ERROR);
        return ok;
    }

    test::TempDataFolder m_data;
    // Created in SetUp and released by DestroyGameMaterialManager in TearDown, not through this
    // pointer.
    GameMaterialManager* m_materials = nullptr;
    VehicleSettings m_settings;
};

// The reference points into the settings' own handling block, so it must not be used after the
// next Clear or Load. A missing record fails the test with its name, but does not end it.
const VehicleHandling& HandlingOf(const VehicleSettings& settings, const char* name) {
    const VehicleSettingsRecord* record = settings.Find(name);
    // Static, so that the fallback reference stays valid after the return; callers can go on
    // reading fields when the record or its handling is missing.
    static const VehicleHandling kNone{};
    EXPECT_NE(record, nullptr) << name;
    return record && record->handling ? *record->handling : kNone;
}

// The parameters follow the order of the five numbers in a script kit, so { 1, 2, 3, 4, 5 } is
// checked as 1, 2, 3, 4, 5.
void ExpectKit(const UpgradeKit& kit, int32_t speed, int32_t engine, int32_t boost, int32_t handling,
               int32_t armor) {
    EXPECT_EQ(kit.speed, speed);
    EXPECT_EQ(kit.engine, engine);
    EXPECT_EQ(kit.boost, boost);
    EXPECT_EQ(kit.handling, handling);
    EXPECT_EQ(kit.armor, armor);
}

// Every case here must load successfully, even those that log errors: a bad entry, kit or family
// is reported and zeroed while the rest of the file is still read.
TEST_F(VehicleSettingsTest, EntriesKitsAndRangesReadAsTheDataGivesThem) {
    struct Case {
        const char* what;
        std::string script;
        // The complete list of expected ERROR texts; an empty list means that the load must stay
        // silent.
        std::vector<std::string> errors;
        std::function<void(const VehicleSettings&)> check;
    };
    // One character more than a record name keeps. The name is cut when it is stored but not when
    // it is looked up, so Find with all 60 characters misses and Find with 59 hits.
    const std::string longKey(60, 'k');
    const std::string keptKey(59, 'k');
    // The cases share one script server, whose globals outlive a load. The cases that do not
    // assign VehDef read the table an earlier case left there, so they cannot be moved to the
    // front.
    const Case cases[] = {
        {"names differing in case are distinct records",
         "VehDef = { Truck = car{ max_brake = 1 }, truck = car{ max_brake = 2 } }",
         {},
         [](const VehicleSettings& s) {
             EXPECT_EQ(s.GetCount(), 2);
             EXPECT_EQ(HandlingOf(s, "Truck").m_maxBrake, 1.0f);
             EXPECT_EQ(HandlingOf(s, "truck").m_maxBrake, 2.0f);
             EXPECT_EQ(s.Find("TRUCK"), nullptr);
         }},
        {"a 60-character key is cut to 59",
         "VehDef = { " + longKey + " = car{ max_brake = 3 } }",
         {},
         [&](const VehicleSettings& s) {
             EXPECT_EQ(s.Find(longKey.c_str()), nullptr);
             EXPECT_EQ(HandlingOf(s, keptKey.c_str()).m_maxBrake, 3.0f);
         }},
        {"the two frictions are clamped to 0..1",
         "VehDef = { hi = car{ wheel_friction = 1.5, handbrake_friction = 7 },"
         " lo = car{ wheel_friction = -0.2, handbrake_friction = -1 }, mid = car{ wheel_friction = 0.25 } }",
         {},
         [](const VehicleSettings& s) {
             // Frictions differ from the other ranged keys: an excess is pulled to the nearer
             // bound without a message (1.5 gives 1, -0.2 gives 0) instead of falling back to the
             // default.
             EXPECT_EQ(HandlingOf(s, "hi").m_wheelFriction, 1.0f);
             EXPECT_EQ(HandlingOf(s, "hi").m_handbrakeFriction, 1.0f);
             EXPECT_EQ(HandlingOf(s, "lo").m_wheelFriction, 0.0f);
             EXPECT_EQ(HandlingOf(s, "lo").m_handbrakeFriction, 0.0f);
             EXPECT_EQ(HandlingOf(s, "mid").m_wheelFriction, 0.25f);
         }},
        {"an engine_table of 19 numbers ends the entry: curve and base kit zero",
         "VehDef = { short = car{ mass = 400, max_brake = 9, base_kit = { 1, 2, 3, 4, 5 },"
         " engine_table = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 } } }",
         {"Invalid engine_table: short"},
         [](const VehicleSettings& s) {
             const VehicleHandling& h = HandlingOf(s, "short");
             EXPECT_EQ(h.m_mass, 400.0f); // the keys before the curve are read
             EXPECT_EQ(h.m_maxBrake, 9.0f);
             // The curve is taken whole or not at all: none of the 19 valid numbers is kept.
             for (float sample : h.m_engineTable) EXPECT_EQ(sample, 0.0f);
             // The entry's base_kit { 1, 2, 3, 4, 5 } is well formed, yet it stays zero because
             // reading stops at the bad curve.
             ExpectKit(s.Find("short")->baseKit, 0, 0, 0, 0, 0);
         }},
        {"a curve of 21 numbers or with a text is refused too",
         "VehDef = { long = car{ engine_table = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,"
         " 19, 20, 21 } }, word = car{ engine_table = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,"
         " 18, 19, 'x' } } }",
         {"Invalid engine_table: long", "Invalid engine_table: word"},
         [](const VehicleSettings& s) {
             for (const char* name : {"long", "word"})
                 for (float sample : HandlingOf(s, name).m_engineTable) EXPECT_EQ(sample, 0.0f);
         }},
        {"a valid curve and base kit are read; a missing or short base kit is zero with its message",
         "VehDef = { good = car{ base_kit = { 1, 2.4, 2.6, 4, 5 } }, none = car{ base_kit = false },"
         " four = car{ base_kit = { 1, 2, 3, 4 } } }",
         {"Invalid base_kit: none", "Invalid base_kit: four"},
         [](const VehicleSettings& s) {
             EXPECT_EQ(HandlingOf(s, "good").m_engineTable[0], 1.0f);
             // The curve comes from car{}, which fills in 1 to 20, so the last of the 20 samples
             // is 20.
             EXPECT_EQ(HandlingOf(s, "good").m_engineTable[19], 20.0f);
             // Kit points are whole numbers rounded to the nearest: 2.4 gives 2 and 2.6 gives 3.
             ExpectKit(s.Find("good")->baseKit, 1, 2, 3, 4, 5);
             ExpectKit(s.Find("none")->baseKit, 0, 0, 0, 0, 0);
             ExpectKit(s.Find("four")->baseKit, 0, 0, 0, 0, 0);
             // A refused base kit costs only the kit; the curve of the same entry is kept.
             EXPECT_EQ(HandlingOf(s, "none").m_engineTable[19], 20.0f);
         }},
        {"absent, wrong-typed and non-finite keys keep their defaults; integer keys are rounded",
         "VehDef = { d = car{ mass = 'heavy', damping = 0/0, lat_x = 1/0, faxle_type = 0.6, raxle_type = '1',"
         " num_gears = 4.4, gear_ratio3 = '2.5' } }",
         {},
         [](const VehicleSettings& s) {
             const VehicleHandling& h = HandlingOf(s, "d");
             // 'heavy' is no number, 0/0 is not a number and 1/0 is infinite. All three leave the
             // default in place, and none of them logs a message.
             EXPECT_EQ(h.m_mass, 1500.0f);
             EXPECT_EQ(h.m_damping, 0.0f);
             EXPECT_EQ(h.m_latX, 1.0f);
             EXPECT_EQ(h.m_fwheelMass, 1.0f);
             EXPECT_EQ(h.m_rwheelMass, 1.0f);
             EXPECT_EQ(h.m_fsuspTravel, 0.3f);
             EXPECT_EQ(h.m_engineMaxRpm, 6000.0f);
             EXPECT_EQ(h.m_twCmassOffset, 1.0f);
             // 0.6 rounds to 1, the text '1' is read as a number, and 4.4 gears round to 4.
             // Numeric text also works for real keys, as '2.5' for gear_ratio3 shows.
             EXPECT_EQ(h.m_faxleType, 1);
             EXPECT_EQ(h.m_raxleType, 1);
             EXPECT_EQ(h.m_numGears, 4);
             EXPECT_EQ(h.m_gearRatio[3], 2.5f);
         }},
        {"the material is found by its exact name; none named gives Default",
         "VehDef = { m = car{ material = 'Metal' }, lower = car{ material = 'metal' }, plain = car{} }",
         {},
         [this](const VehicleSettings& s) {
             EXPECT_EQ(HandlingOf(s, "m").m_material, m_materials->Find("Metal"));
             // An unknown material name gives null, not Default; the fallback is only for entries
             // that name no material.
             EXPECT_EQ(HandlingOf(s, "lower").m_material, nullptr);
             // Checked first, since the comparison below would also pass if both pointers were
             // null.
             EXPECT_NE(HandlingOf(s, "plain").m_material, nullptr);
             EXPECT_EQ(HandlingOf(s, "plain").m_material, m_materials->Find("Default"));
         }},
        {"number keys name records; other pairs are passed over without a message",
         "VehDef = { a = 5, [true] = {}, [7] = car{ max_brake = 7 }, b = 'x' }",
         {},
         [](const VehicleSettings& s) {
             // Only the pair with key 7 counts, and its number becomes the name "7". The values 5
             // and 'x' are not tables, and the key `true` cannot name a record.
             EXPECT_EQ(s.GetCount(), 1);
             EXPECT_EQ(HandlingOf(s, "7").m_maxBrake, 7.0f);
         }},
        {"the kit families are read in point order",
         "VehDef = {}",
         {},
         [](const VehicleSettings& s) {
             // The helper's kit i holds family x 10 + i, then i + 1 to i + 4. Script kits count
             // from 1 and the arrays from 0, so m_engineKits[5] is kit 6 of family 2: 26, 7, 8, 9,
             // 10.
             ExpectKit(s.m_bodyKits[0], 11, 2, 3, 4, 5);
             ExpectKit(s.m_engineKits[5], 26, 7, 8, 9, 10);
             ExpectKit(s.m_suspensionKits[2], 33, 4, 5, 6, 7);
             ExpectKit(s.m_teamKits[3], 44, 5, 6, 7, 8);
             ExpectKit(s.m_awardKits[4], 55, 6, 7, 8, 9);
         }},
        {"5 team kits: message, the team kits stay zero, the load goes on",
         "Upgrade_TeamKit = { {1,1,1,1,1}, {1,1,1,1,1}, {1,1,1,1,1}, {1,1,1,1,1}, {1,1,1,1,1} }",
         {"VehicleSettings::Load: Invalid number of upgrade kits!"},
         [](const VehicleSettings& s) {
             // A family of the wrong size is refused whole, although its first four kits are well
             // formed. The case before filled these slots and Clear keeps them, so the zeros also
             // show that a load resets the kits.
             for (const UpgradeKit& kit : s.m_teamKits) ExpectKit(kit, 0, 0, 0, 0, 0);
             ExpectKit(s.m_awardKits[0], 51, 2, 3, 4, 5);
             EXPECT_EQ(s.m_ranges.maxSpeed, 160.0f);
         }},
        {"a malformed kit stays zero, its neighbours are read",
         "Upgrade_BodyKit[3] = { 1, 2, 3 } Upgrade_EngineKit[1] = 'x'",
         {"VehicleSettings::Load: Invalid 2 upgrade!", "VehicleSettings::Load: Invalid 0 upgrade!"},
         [](const VehicleSettings& s) {
             // The number in the message is the array index, not the script's: Upgrade_BodyKit[3]
             // is reported as 2 and Upgrade_EngineKit[1] as 0.
             ExpectKit(s.m_bodyKits[2], 0, 0, 0, 0, 0);
             ExpectKit(s.m_bodyKits[3], 14, 5, 6, 7, 8);
             ExpectKit(s.m_engineKits[0], 0, 0, 0, 0, 0);
         }},
        {"Upgrade_MinMax without up_num, multiplier and base_boost",
         "Upgrade_MinMax = { min_speed = 1, max_speed = 2, max_armor = 3 }",
         {},
         [](const VehicleSettings& s) {
             // The script replaces the whole table, so the helper's 10, 2 and 9 must not show
             // through. Absent divisors default to 1 and base_boost to FLT_MAX; the other absent
             // ranges are 0.
             EXPECT_EQ(s.m_ranges.upNum, 1.0f);
             EXPECT_EQ(s.m_ranges.multiplier, 1.0f);
             EXPECT_EQ(s.m_ranges.baseBoost, FLT_MAX);
             EXPECT_EQ(s.m_ranges.minSpeed, 1.0f);
             EXPECT_EQ(s.m_ranges.maxArmor, 3.0f);
             EXPECT_EQ(s.m_ranges.maxSpeed, 2.0f);
             EXPECT_EQ(s.m_ranges.minBoost, 0.0f);
         }},
        {"up_num and multiplier of 0 or less (or not finite) become 1",
         "Upgrade_MinMax = { up_num = -3, multiplier = 0/0, base_boost = 5, min_antiRollK = 7,"
         " max_antiRollK = 8 }",
         {"VehicleSettings: Upgrade_MinMax: up_num = -3 is outside [0.001, 10000]; the default 1 is kept"},
         [](const VehicleSettings& s) {
             // Only up_num is reported: -3 is a number out of range, while 0/0 is not finite and
             // falls back to the default silently.
             EXPECT_EQ(s.m_ranges.upNum, 1.0f);
             EXPECT_EQ(s.m_ranges.multiplier, 1.0f);
             EXPECT_EQ(s.m_ranges.baseBoost, 5.0f);
             EXPECT_EQ(s.m_ranges.minAntiRollK, 7.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> errors;
        EXPECT_TRUE(Load(c.script, &errors));
        // Entries come in the script table's order, which the test does not fix.
        std::vector<std::string> expected = c.errors;
        // rfind with position 0 matches only at the start of the text. Scripts that begin with
        // VehDef are compared without regard to order; the others must give their messages in the
        // order in which the kit families are read.
        if (c.script.rfind("VehDef", 0) == 0) {
            std::sort(errors.begin(), errors.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(errors, expected);
        c.check(m_settings);
    }
}

// Each case puts one bad value into an otherwise good entry and expects a successful load, a
// single message naming vehicle and key, the default in that field, and max_brake still read.
TEST_F(VehicleSettingsTest, AHandlingValueOutOfRangeKeepsItsDefaultWithOneMessage) {
    struct Case {
        const char* key;
        const char* value;
        // At most one of the two member pointers is set. With both null, as for gear_ratio2, the
        // loop reads m_gearRatio[2] instead.
        float VehicleHandling::* real; // or
        int32_t VehicleHandling::* whole;
        // The default that must survive, as a float for whole-number fields too.
        float kept;
    };
    using H = VehicleHandling;
    const Case cases[] = {
        {"mass", "1", &H::m_mass, nullptr, 1500.0f},
        {"mass", "-1500", &H::m_mass, nullptr, 1500.0f},
        {"mass", "1e30", &H::m_mass, nullptr, 1500.0f},
        {"fsusp_travel", "-5", &H::m_fsuspTravel, nullptr, 0.3f},
        {"rsusp_travel", "0", &H::m_rsuspTravel, nullptr, 0.3f},
        {"fsusp_stiffness", "0", &H::m_fsuspStiffness, nullptr, 40000.0f},
        {"rsusp_stiffness", "-1", &H::m_rsuspStiffness, nullptr, 40000.0f},
        {"fwheel_mass", "0", &H::m_fwheelMass, nullptr, 1.0f},
        {"engine_maxRPM", "-6000", &H::m_engineMaxRpm, nullptr, 6000.0f},
        {"gear_down", "0", &H::m_gearDown, nullptr, 2000.0f},
        {"num_gears", "0", nullptr, &H::m_numGears, 1.0f},
        {"num_gears", "6", nullptr, &H::m_numGears, 1.0f},
        {"faxle_type", "2", nullptr, &H::m_faxleType, 0.0f},
        {"damping", "1.5", &H::m_damping, nullptr, 0.0f},
        {"rot_damping_y", "-3", &H::m_rotDampingY, nullptr, 0.0f},
        {"rsusp_damping", "-4000", &H::m_rsuspDamping, nullptr, 0.0f},
        {"lng_x", "0", &H::m_lngX, nullptr, 1.0f},
        {"lat_y", "11", &H::m_latY, nullptr, 0.0f},
        {"clutch_friction", "-1", &H::m_clutchFriction, nullptr, 0.0f},
        {"steer_lock_low", "91", &H::m_steerLockLow, nullptr, 0.0f},
        {"gear_ratio2", "-7", nullptr, nullptr, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        std::vector<std::string> errors;
        // The bounds themselves and a neighbour in range are taken as given.
        EXPECT_TRUE(Load(std::string("VehDef = { hostile = car{ max_brake = 9, ") + c.key + " = " + c.value + " } }",
                         &errors));
        // Fatal, because the next lines read errors[0].
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("vehicle 'hostile'"), std::string::npos) << errors[0];
        // The leading space keeps a key from matching the tail of a longer one: "mass = " alone
        // would also be found in "fwheel_mass = ".
        EXPECT_NE(errors[0].find(std::string(" ") + c.key + " = "), std::string::npos) << errors[0];
        const VehicleHandling& h = HandlingOf(m_settings, "hostile");
        const float kept = c.real ? h.*c.real : c.whole ? float(h.*c.whole) : h.m_gearRatio[2];
        EXPECT_EQ(kept, c.kept);
        // The neighbouring key shows that one refused value does not end the entry.
        EXPECT_EQ(h.m_maxBrake, 9.0f);
    }

    // Values on the bounds are in range.
    std::vector<std::string> errors;
    EXPECT_TRUE(Load("VehDef = { edge = car{ mass = 50, damping = 1, num_gears = 5, faxle_type = 1,"
                     " fsusp_travel = 5, steer_lock_high = 90, reverse_ratio = -1000 } }",
                     &errors));
    EXPECT_EQ(errors, std::vector<std::string>{});
    const VehicleHandling& edge = HandlingOf(m_settings, "edge");
    EXPECT_EQ(edge.m_mass, 50.0f);
    EXPECT_EQ(edge.m_numGears, 5);
    EXPECT_EQ(edge.m_fsuspTravel, 5.0f);
    EXPECT_EQ(edge.m_reverseRatio, -1000.0f);
}

// The same rule for ranges, kit points and base kits. Most scripts change a single field or kit of
// the well-formed set, so everything else must still hold the helper's values.
TEST_F(VehicleSettingsTest, AnUpgradeValueOutOfRangeKeepsItsDefaultWithOneMessage) {
    struct Case {
        const char* script;
        const char* message; // a part of the one ERROR text
        std::function<float(const VehicleSettings&)> value;
        float kept;
    };
    // Turns a member of UpgradeRanges into a reader for the table. The kit cases need an indexed
    // kit and bring their own lambdas.
    auto range = [](float UpgradeRanges::* slot) {
        return [slot](const VehicleSettings& s) { return s.m_ranges.*slot; };
    };
    using R = UpgradeRanges;
    // The engine kit case adds two points in one number: the refused -5 leaves engine at 0 and
    // armor is read as 4, so 4 is expected. A sum of -1 would mean that -5 got through.
    const Case cases[] = {
        {"Upgrade_MinMax.min_engine_invI = -1", "Upgrade_MinMax: min_engine_invI = -1 is outside [0, 100]",
         range(&R::minEngineInvI), 0.0f},
        {"Upgrade_MinMax.max_engine_invI = 1e6", "Upgrade_MinMax: max_engine_invI = 1e+06",
         range(&R::maxEngineInvI), 0.0f},
        {"Upgrade_MinMax.min_speed = -80", "Upgrade_MinMax: min_speed = -80", range(&R::minSpeed), 0.0f},
        {"Upgrade_MinMax.base_boost = -1", "Upgrade_MinMax: base_boost = -1", range(&R::baseBoost), FLT_MAX},
        {"Upgrade_MinMax.up_num = 0", "Upgrade_MinMax: up_num = 0", range(&R::upNum), 1.0f},
        {"Upgrade_MinMax.multiplier = 1e-9", "Upgrade_MinMax: multiplier = 1e-09", range(&R::multiplier),
         1.0f},
        {"Upgrade_MinMax.max_xLatFriction = 11", "Upgrade_MinMax: max_xLatFriction = 11 is outside [0, 10]",
         range(&R::maxXLatFriction), 0.0f},
        {"Upgrade_MinMax.min_yLatFriction = -0.5", "Upgrade_MinMax: min_yLatFriction = -0.5",
         range(&R::minYLatFriction), 0.0f},
        {"Upgrade_MinMax.min_cmassVerticalPos = -150", "Upgrade_MinMax: min_cmassVerticalPos = -150",
         range(&R::minCmassVerticalPos), 0.0f},
        // Kit points lie in 0 .. 100; the kit's other points are read.
        {"Upgrade_EngineKit[3] = { 1, -5, 2, 3, 4 }", "Upgrade_EngineKit[3]: engine = -5 is outside [0, 100]",
         [](const VehicleSettings& s) { return float(s.m_engineKits[2].engine + s.m_engineKits[2].armor); },
         4.0f},
        {"Upgrade_AwardKit[5] = { 0, 0, 0, 0, 101 }", "Upgrade_AwardKit[5]: armor = 101",
         [](const VehicleSettings& s) { return float(s.m_awardKits[4].armor); }, 0.0f},
        {"VehDef = { hostile = car{ base_kit = { 0, 0, 1e30, 2, 0 } } }",
         "vehicle 'hostile': base_kit: boost = 1e+30",
         [](const VehicleSettings& s) { return float(s.Find("hostile")->baseKit.boost); }, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<std::string> errors;
        // A case that assigns VehDef itself overrides the empty table in front of it, since the
        // later assignment wins.
        EXPECT_TRUE(Load(std::string("VehDef = {} ") + c.script, &errors));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
        EXPECT_EQ(c.value(m_settings), c.kept);
        // The neighbours in range are read.
        EXPECT_EQ(m_settings.m_ranges.baseBoost, c.kept == FLT_MAX ? FLT_MAX : 9.0f);
        ExpectKit(m_settings.m_bodyKits[1], 12, 3, 4, 5, 6);
    }

    // Values on the bounds and a pair with its minimum at its maximum are in
    // range.
    std::vector<std::string> errors;
    EXPECT_TRUE(Load("VehDef = {} Upgrade_MinMax = { min_engine_invI = 0, max_engine_invI = 100,"
                     " min_cmassVerticalPos = -100, max_cmassVerticalPos = 100, min_xLatFriction = 10,"
                     " max_xLatFriction = 10, up_num = 0.001 }"
                     " Upgrade_BodyKit[1] = { 0, 100, 0, 0, 0 }",
                     &errors));
    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_EQ(m_settings.m_ranges.maxEngineInvI, 100.0f);
    EXPECT_EQ(m_settings.m_ranges.minCmassVerticalPos, -100.0f);
    // Minimum and maximum are both 10 here, so a pair with no width is accepted.
    EXPECT_EQ(m_settings.m_ranges.minXLatFriction, 10.0f);
    EXPECT_EQ(m_settings.m_ranges.upNum, 0.001f);
    ExpectKit(m_settings.m_bodyKits[0], 0, 100, 0, 0, 0);
}

// Unlike a malformed kit, a missing table or a script that does not run makes Load return false,
// with one message. Records read up to that point stay in the settings.
TEST_F(VehicleSettingsTest, AMissingScriptOrTableFailsTheLoadAndKeepsWhatWasRead) {
    struct Case {
        const char* script;
        const char* error; // the start of the one ERROR text
        // Entries are read before the kit families and the ranges: without a script or a VehDef
        // table there are 0 records, while a missing Upgrade table leaves the one already read.
        int32_t records;
    };
    const Case cases[] = {
        {"VehDef = {", "Failed loading VehicleSettings: ", 0},
        {"VehDef = nil", "VehicleSettings::Load: Failed to find vehicle settings table", 0},
        {"VehDef = 5", "VehicleSettings::Load: Failed to find vehicle settings table", 0},
        {"VehDef = { a = car{} } Upgrade_BodyKit = nil", "VehicleSettings::Load: Failed to find Upgrade_BodyKit", 1},
        {"VehDef = { a = car{} } Upgrade_EngineKit = nil", "VehicleSettings::Load: Failed to find Upgrade_EngineKit", 1},
        {"VehDef = { a = car{} } Upgrade_SuspensionKit = nil",
         "VehicleSettings::Load: Failed to find Upgrade_SuspensionKit", 1},
        {"VehDef = { a = car{} } Upgrade_TeamKit = nil", "VehicleSettings::Load: Failed to find Upgrade_TeamKit", 1},
        {"VehDef = { a = car{} } Upgrade_AwardKit = nil", "VehicleSettings::Load: Failed to find Upgrade_AwardKit", 1},
        {"VehDef = { a = car{} } Upgrade_MinMax = nil", "VehicleSettings::Load: Failed to find Upgrade_MinMax", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<std::string> errors;
        // The entry in front shows what is lost: nil or 5 overwrites it, and with the unclosed
        // brace the whole file fails to run, so it is never assigned.
        EXPECT_FALSE(Load(std::string("VehDef = { a = car{} }\n") + c.script, &errors));
        ASSERT_EQ(errors.size(), 1u);
        // Only the start is compared, because the script failure is followed by further text.
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        EXPECT_EQ(m_settings.GetCount(), c.records);
        // Ranges are never left with a zero divisor.
        EXPECT_EQ(m_settings.m_ranges.upNum * m_settings.m_ranges.multiplier, 1.0f);
    }
}

TEST_F(VehicleSettingsTest, RecordsBeyondTheLimitAreSkippedWithOneMessage) {
    // One entry more than the limit, each with its own number as max_brake so that name and values
    // can be matched below.
    const std::string script = "VehDef = {} for i = 1, 4097 do VehDef['v' .. i] = car{ max_brake = i } end";
    std::vector<std::string> errors;
    EXPECT_TRUE(Load(script, &errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("more than 4096"), std::string::npos) << errors[0];
    EXPECT_EQ(m_settings.GetCount(), VehicleSettings::kMaxRecords);
    // Room starts at 8 and doubles; nine doublings give exactly 4096, so the full array has no
    // spare slots.
    EXPECT_EQ(m_settings.GetCapacity(), VehicleSettings::kMaxRecords);
    EXPECT_GT(m_settings.GetHandlingPageCount(), 1u);
    // Every kept record has its own block with its own values.
    int32_t found = 0;
    for (int32_t i = 1; i <= 4097; ++i) {
        const VehicleSettingsRecord* record = m_settings.Find(("v" + std::to_string(i)).c_str());
        // The table's order decides which of the 4097 entries is left out, so any one name may be
        // missing; the count after the loop makes sure that it is only one.
        if (!record) continue;
        ++found;
        EXPECT_EQ(record->handling->m_maxBrake, float(i));
    }
    EXPECT_EQ(found, VehicleSettings::kMaxRecords);

    // A load without Clear appends, and is held to the same limit.
    LogCapture log;
    // The file on disk is unchanged, so all 4097 entries are offered again to a full array. None
    // is added, and there is one message in total rather than one for each entry.
    EXPECT_TRUE(m_settings.Load());
    EXPECT_EQ(m_settings.GetCount(), VehicleSettings::kMaxRecords);
    EXPECT_EQ(log.Count(LOG_ERROR), 1);
}

TEST_F(VehicleSettingsTest, ClearDropsRecordsAndPagesButKeepsKitsAndRanges) {
    EXPECT_TRUE(Load("VehDef = { a = car{ max_brake = 5 }, b = car{} }"));
    EXPECT_EQ(m_settings.GetCapacity(), 8); // the first load's room
    EXPECT_EQ(m_settings.GetHandlingPageCount(), 1u);
    m_settings.Clear();
    EXPECT_EQ(m_settings.GetCount(), 0);
    EXPECT_EQ(m_settings.GetCapacity(), 0);
    EXPECT_EQ(m_settings.GetHandlingPageCount(), 0u);
    EXPECT_EQ(m_settings.Find("a"), nullptr);
    // An index past the end gives null, here even index 0.
    EXPECT_EQ(m_settings.GetAt(0), nullptr);
    // These values come from the load before Clear, as nothing has been read since.
    ExpectKit(m_settings.m_bodyKits[0], 11, 2, 3, 4, 5);
    EXPECT_EQ(m_settings.m_ranges.baseBoost, 9.0f);

    // Loaded again, the records come back with fresh blocks; the record
    // array doubles past its first eight.
    EXPECT_TRUE(Load("VehDef = {} for i = 1, 9 do VehDef['v' .. i] = car{ max_brake = i } end"));
    EXPECT_EQ(m_settings.GetCount(), 9);
    // The ninth record does not fit the first 8 slots, so the room doubles to 16.
    EXPECT_EQ(m_settings.GetCapacity(), 16);
    EXPECT_EQ(HandlingOf(m_settings, "v9").m_maxBrake, 9.0f);
    EXPECT_EQ(HandlingOf(m_settings, "v1").m_maxBrake, 1.0f);
}

TEST_F(VehicleSettingsTest, FindTakesTheFirstOfTwoEqualNames) {
    // Two loads without Clear append the same names twice.
    EXPECT_TRUE(Load("VehDef = { a = car{ max_brake = 5 } }"));
    // Written by hand instead of through the fixture's Load, which would clear the first record.
    m_data.Put(VehicleSettings::kScriptPath,
               std::string(kSettingsCarHelper) + kSettingsKitsText + "VehDef = { a = car{ max_brake = 6 } }");
    ASSERT_TRUE(m_data.Index());
    EXPECT_TRUE(m_settings.Load());
    ASSERT_EQ(m_settings.GetCount(), 2);
    // Records keep the order of loading and Find stops at the first match, so the later entry with
    // max_brake 6 is stored but not reachable by name.
    EXPECT_EQ(m_settings.Find("a"), m_settings.GetAt(0));
    EXPECT_EQ(m_settings.Find("a")->handling->m_maxBrake, 5.0f);
    EXPECT_EQ(m_settings.Find(nullptr), nullptr);
}

// Loads the demo script from the source tree without the car{} helper or the helper's kits, so the
// file must supply all its tables itself.
TEST_F(VehicleSettingsTest, TheBundledDemoFileLoadsCleanly) {
    std::ifstream file(std::string(KYV_SOURCE_DATA) + "/gamedata/VehicleSettings.lua");
    // Stops the test here if the file cannot be opened; otherwise an empty script would be loaded
    // and the failures would point elsewhere.
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    m_settings.Clear();
    m_data.Put(VehicleSettings::kScriptPath, text.str());
    ASSERT_TRUE(m_data.Index());
    LogCapture log;
    EXPECT_TRUE(m_settings.Load());
    // The first error is printed on failure; the empty check keeps the message from indexing an
    // empty list.
    EXPECT_EQ(log.Count(LOG_ERROR), 0) << (log.Texts(LOG_ERROR).empty() ? "" : log.Texts(LOG_ERROR)[0]);

    const VehicleHandling& truck = HandlingOf(m_settings, "demo_truck");
    EXPECT_EQ(truck.m_mass, 1500.0f);
    EXPECT_EQ(truck.m_material, m_materials->Find("Default"));
    EXPECT_EQ(truck.m_numGears, 5);
    EXPECT_EQ(truck.m_engineTable[19], 504.0f);
    EXPECT_EQ(truck.m_twCmassOffset, 0.5f);
    ExpectKit(m_settings.Find("demo_truck")->baseKit, 0, 0, 0, 0, 0);
    // Zero points give the truck's first gear ratio on its 0.35 wheels.
    const float speed = m_settings.m_ranges.minSpeed * 0.2f;
    // Ties two values of the demo file together: the fixed factors reduce this to about 1225.2 /
    // minSpeed, which must match the first gear ratio to within 0.001. Changing min_speed or that
    // ratio alone breaks the test.
    EXPECT_NEAR(680.6784f / (speed * 3.5f / (0.35f * 3.6f)), truck.m_gearRatio[0], 0.001f);
    // Kit 0 of every family and team adds nothing.
    for (const UpgradeKit* kit : {&m_settings.m_bodyKits[0], &m_settings.m_engineKits[0],
                                  &m_settings.m_suspensionKits[0], &m_settings.m_teamKits[0]})
        ExpectKit(*kit, 0, 0, 0, 0, 0);
}

} // namespace
