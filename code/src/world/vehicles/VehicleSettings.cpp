// The vehicle settings: reading `VehDef`, the kits and the ranges from
// GameData/VehicleSettings.lua, the handling blocks' page pool, the lookups.
#include "world/vehicles/VehicleSettings.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "render/ModelManager.h"
#include "script/ScriptServer.h"
#include "world/entity/GameMaterial.h"

namespace kyv::ai {

namespace {

VehicleSettings* g_vehicleSettings = nullptr;

constexpr int32_t kFirstLoadCapacity = 8;
constexpr int32_t kEngineTableSize = 20;
constexpr int32_t kKitPoints = 5;
constexpr const char* kDefaultMaterialName = "Default";

// A key that is absent, not a number, or not finite keeps the default: an
// infinite or NaN handling value would reach the physics vehicle unchecked.
float ReadHandlingFloat(const ScriptDict& table, const char* key, float fallback) {
    float value = 0.0f;
    if (!table.GetFloat(key, value) || !std::isfinite(value)) return fallback;
    return value;
}

// `count` finite numbers from a list of exactly that length, or false
// (out untouched).
bool ReadFloatList(const ScriptDict& list, int32_t count, float* out) {
    if (!list.IsValid() || list.GetSize() != count) return false;
    std::vector<float> values(size_t(count), 0.0f);
    for (int32_t i = 0; i < count; ++i)
        if (!list.GetFloatAt(i, values[size_t(i)]) || !std::isfinite(values[size_t(i)])) return false;
    std::copy(values.begin(), values.end(), out);
    return true;
}

GameMaterial* FindHandlingMaterial(const ScriptDict& entry) {
    std::string name = kDefaultMaterialName;
    const char* text = nullptr;
    if (entry.GetString("material", text) && text) name = text;
    const GameMaterialManager* materials = GetGameMaterialManager();
    return materials ? materials->Find(name.c_str()) : nullptr;
}

// One handling key and the values it may take: inclusive bounds, except a
// `positive` lower bound of 0, which excludes 0 itself. An absent, wrong-typed
// or non-finite key gives `fallback` silently; a number outside the bounds
// gives `fallback` with one ERROR naming the vehicle and the key. Every
// fallback lies inside its bounds, so the physics vehicle never meets a
// value that makes it diverge on its own (a 1 kg chassis on truck springs,
// a negative suspension travel).
struct HandlingField {
    const char* key;
    float VehicleHandling::*real; // one of these three
    int32_t VehicleHandling::*whole;
    float min;
    float max;
    float fallback;
    bool positive;
    int32_t gear = -1; // an index into the gear ratios
};

using H = VehicleHandling;
constexpr float kNoLimit = 1e9f;
constexpr int32_t kGearRatioCount = int32_t(std::size(H{}.m_gearRatio));

// In block order. The two frictions are clamped rather than refused.
constexpr HandlingField kHandlingFields[] = {
    {"mass", &H::m_mass, nullptr, 50.0f, 100000.0f, 1500.0f, false},
    {"cmass_yoffset", &H::m_cmassYOffset, nullptr, -10.0f, 10.0f, 0.0f, false},
    {"damping", &H::m_damping, nullptr, 0.0f, 1.0f, 0.0f, false},
    {"rot_damping_x", &H::m_rotDampingX, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"rot_damping_y", &H::m_rotDampingY, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"rot_damping_z", &H::m_rotDampingZ, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"anti_roll", &H::m_antiRoll, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"lng_x", &H::m_lngX, nullptr, 0.0f, 10.0f, 1.0f, true},
    {"lng_y", &H::m_lngY, nullptr, 0.0f, 10.0f, 0.0f, false},
    {"lat_x", &H::m_latX, nullptr, 0.0f, 10.0f, 1.0f, true},
    {"lat_y", &H::m_latY, nullptr, 0.0f, 10.0f, 0.0f, false},
    {"water_resistance", &H::m_waterResistance, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"faxle_type", nullptr, &H::m_faxleType, 0.0f, 1.0f, 0.0f, false},
    {"fwheel_mass", &H::m_fwheelMass, nullptr, 0.0f, 10000.0f, 1.0f, true},
    {"fwheel_drag", &H::m_fwheelDrag, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"fwheel_resistance", &H::m_fwheelResistance, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"fsusp_travel", &H::m_fsuspTravel, nullptr, 0.0f, 5.0f, 0.3f, true},
    {"fsusp_stiffness", &H::m_fsuspStiffness, nullptr, 0.0f, kNoLimit, 40000.0f, true},
    {"fsusp_damping", &H::m_fsuspDamping, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"raxle_type", nullptr, &H::m_raxleType, 0.0f, 1.0f, 0.0f, false},
    {"rwheel_mass", &H::m_rwheelMass, nullptr, 0.0f, 10000.0f, 1.0f, true},
    {"rsusp_travel", &H::m_rsuspTravel, nullptr, 0.0f, 5.0f, 0.3f, true},
    {"rsusp_stiffness", &H::m_rsuspStiffness, nullptr, 0.0f, kNoLimit, 40000.0f, true},
    {"rsusp_damping", &H::m_rsuspDamping, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"rwheel_drag", &H::m_rwheelDrag, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"rwheel_resistance", &H::m_rwheelResistance, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"steer_lock_low", &H::m_steerLockLow, nullptr, 0.0f, 90.0f, 0.0f, false},
    {"steer_lock_high", &H::m_steerLockHigh, nullptr, 0.0f, 90.0f, 0.0f, false},
    {"steer_lock_low_speed", &H::m_steerLockLowSpeed, nullptr, 0.0f, 10000.0f, 0.0f, false},
    {"steer_lock_high_speed", &H::m_steerLockHighSpeed, nullptr, 0.0f, 10000.0f, 0.0f, false},
    {"steer_rotvel_low", &H::m_steerRotvelLow, nullptr, 0.0f, 36000.0f, 0.0f, false},
    {"steer_rotvel_high", &H::m_steerRotvelHigh, nullptr, 0.0f, 36000.0f, 0.0f, false},
    {"steer_rotvel_boost", &H::m_steerRotvelBoost, nullptr, 0.0f, 36000.0f, 0.0f, false},
    {"engine_drag", &H::m_engineDrag, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"engine_invI", &H::m_engineInvI, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"engine_maxRPM", &H::m_engineMaxRpm, nullptr, 0.0f, 100000.0f, 6000.0f, true},
    {"num_gears", nullptr, &H::m_numGears, 1.0f, float(kGearRatioCount), 1.0f, false},
    {"gear_ratio0", nullptr, nullptr, 0.0f, 1000.0f, 0.0f, false, 0},
    {"gear_ratio1", nullptr, nullptr, 0.0f, 1000.0f, 0.0f, false, 1},
    {"gear_ratio2", nullptr, nullptr, 0.0f, 1000.0f, 0.0f, false, 2},
    {"gear_ratio3", nullptr, nullptr, 0.0f, 1000.0f, 0.0f, false, 3},
    {"gear_ratio4", nullptr, nullptr, 0.0f, 1000.0f, 0.0f, false, 4},
    {"reverse_ratio", &H::m_reverseRatio, nullptr, -1000.0f, 1000.0f, 0.0f, false},
    {"gear_up", &H::m_gearUp, nullptr, 0.0f, 100000.0f, 5000.0f, true},
    {"gear_down", &H::m_gearDown, nullptr, 0.0f, 100000.0f, 2000.0f, true},
    {"clutch_friction", &H::m_clutchFriction, nullptr, 0.0f, 1000.0f, 0.0f, false},
    {"max_brake", &H::m_maxBrake, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"tw_steer_torque", &H::m_twSteerTorque, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"tw_cmass_offset", &H::m_twCmassOffset, nullptr, -10.0f, 10.0f, 1.0f, false},
    {"tw_rot_damping_x", &H::m_twRotDampingX, nullptr, 0.0f, kNoLimit, 0.0f, false},
    {"tw_rot_damping_z", &H::m_twRotDampingZ, nullptr, 0.0f, kNoLimit, 0.0f, false},
};

// One ERROR for a number outside its bounds: `owner` names the vehicle, the
// kit or the ranges table, `key` the field.
void LogOutOfRange(const std::string& owner, const char* key, double value, bool positive, double min,
                   double max, double fallback) {
    KYV_LOG_ERROR("VehicleSettings: %s: %s = %g is outside %c%g, %g]; the default %g is kept", owner.c_str(),
                  key, value, positive ? '(' : '[', min, max, fallback);
}

// The number under `key` within [min, max] ((min, max] when positive): a
// key absent, not a number or not finite gives the fallback silently, one
// outside the bounds gives it with one ERROR. Whole numbers are rounded to
// the nearest before the check.
double ReadBoundedNumber(const ScriptDict& table, const char* key, const std::string& owner, double min,
                         double max, bool positive, double fallback, bool whole) {
    double number = 0.0;
    if (!table.GetNumber(key, number) || !std::isfinite(number)) return fallback;
    if (whole) number = std::round(number);
    if ((positive ? number > min : number >= min) && number <= max) return number;
    LogOutOfRange(owner, key, number, positive, min, max, fallback);
    return fallback;
}

// A kit's points, in this order. Each point lies in 0 .. kMaxKitPoint:
// points below 0 would push a handling value below its range's minimum
// (a negative inverse engine inertia), and a vehicle adds up ten kits.
constexpr const char* kKitPointNames[kKitPoints] = {"speed", "engine", "boost", "handling", "armor"};
constexpr int32_t kMaxKitPoint = 100;

// A kit from a list of exactly five numbers (rounded), or false (kit
// untouched). A point outside 0 .. kMaxKitPoint is 0, with one ERROR naming
// `owner` and the point.
bool ReadKit(const ScriptDict& list, UpgradeKit& kit, const std::string& owner) {
    if (!list.IsValid() || list.GetSize() != kKitPoints) return false;
    float values[kKitPoints] = {};
    for (int32_t i = 0; i < kKitPoints; ++i)
        if (!list.GetFloatAt(i, values[i])) return false;
    int32_t points[kKitPoints] = {};
    for (int32_t i = 0; i < kKitPoints; ++i) {
        // To the nearest, halves to even; checked before the conversion.
        const double rounded = std::nearbyint(double(values[i]));
        if (rounded >= 0.0 && rounded <= double(kMaxKitPoint)) {
            points[i] = int32_t(rounded);
            continue;
        }
        LogOutOfRange(owner, kKitPointNames[i], double(values[i]), false, 0.0, kMaxKitPoint, 0.0);
    }
    kit = UpgradeKit{points[0], points[1], points[2], points[3], points[4]};
    return true;
}

// The field's float slot in the block; null for an integer field.
float* RealSlot(const HandlingField& field, VehicleHandling& h) {
    if (field.real) return &(h.*field.real);
    if (field.gear >= 0 && field.gear < kGearRatioCount) return &h.m_gearRatio[field.gear];
    return nullptr;
}

// Reads one key into the block: see HandlingField.
void ReadHandlingField(const ScriptDict& entry, const HandlingField& field, const char* vehicle,
                       VehicleHandling& h) {
    float* real = RealSlot(field, h);
    const double value =
        ReadBoundedNumber(entry, field.key, std::string("vehicle '") + vehicle + "'", field.min, field.max,
                          field.positive, double(field.fallback), real == nullptr);
    if (real)
        *real = float(value);
    else
        h.*field.whole = int32_t(value);
}

// The handling keys in block order, then the curve and the base kit.
void ParseEntry(const ScriptDict& entry, VehicleSettingsRecord& record) {
    VehicleHandling& h = *record.handling;
    h.m_material = FindHandlingMaterial(entry);
    for (const HandlingField& field : kHandlingFields)
        ReadHandlingField(entry, field, record.name.c_str(), h);
    h.m_wheelFriction = std::clamp(ReadHandlingFloat(entry, "wheel_friction", h.m_wheelFriction), 0.0f, 1.0f);
    h.m_handbrakeFriction =
        std::clamp(ReadHandlingFloat(entry, "handbrake_friction", h.m_handbrakeFriction), 0.0f, 1.0f);

    ScriptDict list;
    if (!entry.GetTable("engine_table", list) || !ReadFloatList(list, kEngineTableSize, h.m_engineTable)) {
        KYV_LOG_ERROR("Invalid engine_table: %s", record.name.c_str());
        return;
    }
    list.Release();
    if (!entry.GetTable("base_kit", list) ||
        !ReadKit(list, record.baseKit, "vehicle '" + std::string(record.name.c_str()) + "': base_kit"))
        KYV_LOG_ERROR("Invalid base_kit: %s", record.name.c_str());
}

// One kit family from its list of exactly `count` kits; a malformed family
// or kit stays zero.
void ReadKitFamily(const char* global, const ScriptDict& family, UpgradeKit* kits, int32_t count) {
    if (family.GetSize() != count) {
        KYV_LOG_ERROR("VehicleSettings::Load: Invalid number of upgrade kits!");
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        ScriptDict kit;
        // Named as the script writes it: Upgrade_BodyKit[1] is kit 0.
        if (!family.GetTableAt(i, kit) ||
            !ReadKit(kit, kits[i], std::string(global) + "[" + std::to_string(i + 1) + "]")) {
            kits[i] = UpgradeKit{};
            KYV_LOG_ERROR("VehicleSettings::Load: Invalid %d upgrade!", int(i));
        }
    }
}

// One `Upgrade_MinMax` key and its bounds, read like a handling key (see
// HandlingField). Speeds, inverse inertias, boost consumptions, anti-roll
// stiffnesses, tyre frictions and armor factors below 0 make no physical
// sense; up_num and multiplier divide; the centre-of-mass percentages
// keep the offset's factor 1 + 0.01 x value within 0 .. 2. Each default is
// what an absent key gives.
struct RangeField {
    const char* key;
    float UpgradeRanges::*slot;
    double min; // as written, so that a bound itself is in range
    double max;
    float fallback;
};

using R = UpgradeRanges;
constexpr double kMinDivisor = 0.001;

// In record order.
constexpr RangeField kRangeFields[] = {
    {"min_speed", &R::minSpeed, 0.0f, 1000.0f, 0.0f},
    {"max_speed", &R::maxSpeed, 0.0f, 1000.0f, 0.0f},
    {"min_engine_invI", &R::minEngineInvI, 0.0f, 100.0f, 0.0f},
    {"max_engine_invI", &R::maxEngineInvI, 0.0f, 100.0f, 0.0f},
    {"min_boost", &R::minBoost, 0.0f, 1000.0f, 0.0f},
    {"max_boost", &R::maxBoost, 0.0f, 1000.0f, 0.0f},
    {"base_boost", &R::baseBoost, 0.0, double(FLT_MAX), FLT_MAX},
    {"min_antiRollK", &R::minAntiRollK, 0.0f, kNoLimit, 0.0f},
    {"max_antiRollK", &R::maxAntiRollK, 0.0f, kNoLimit, 0.0f},
    {"min_cmassVerticalPos", &R::minCmassVerticalPos, -100.0f, 100.0f, 0.0f},
    {"max_cmassVerticalPos", &R::maxCmassVerticalPos, -100.0f, 100.0f, 0.0f},
    {"min_xLatFriction", &R::minXLatFriction, 0.0f, 10.0f, 0.0f},
    {"max_xLatFriction", &R::maxXLatFriction, 0.0f, 10.0f, 0.0f},
    {"min_yLatFriction", &R::minYLatFriction, 0.0f, 10.0f, 0.0f},
    {"max_yLatFriction", &R::maxYLatFriction, 0.0f, 10.0f, 0.0f},
    {"min_armor", &R::minArmor, 0.0f, 1000.0f, 0.0f},
    {"max_armor", &R::maxArmor, 0.0f, 1000.0f, 0.0f},
    {"up_num", &R::upNum, kMinDivisor, 10000.0f, 1.0f},
    {"multiplier", &R::multiplier, kMinDivisor, 10000.0f, 1.0f},
};

// The ranges in their record order: a key absent, not a number or not
// finite takes its default silently; one outside its bounds takes it with
// one ERROR. A minimum above its maximum stays: the value then falls as
// points are added.
UpgradeRanges ReadRanges(const ScriptDict& table) {
    static const std::string kOwner = "Upgrade_MinMax";
    UpgradeRanges r;
    for (const RangeField& field : kRangeFields)
        r.*field.slot = float(
            ReadBoundedNumber(table, field.key, kOwner, field.min, field.max, false, field.fallback, false));
    return r;
}

// A `VehDef` pair kept for reading after the walk: reading an entry may run
// script code (metamethods), which must not meet an open walk.
struct PendingEntry {
    std::string name;
    ScriptDict table;
};

} // namespace

VehicleSettings::VehicleSettings()
    : m_handlingPool(std::make_unique<RecordPool>(uint32_t(sizeof(VehicleHandling)), kHandlingPageSize,
                                                  uint32_t(alignof(VehicleHandling)))) {}

VehicleSettings::~VehicleSettings() {
    Clear();
}

uint32_t VehicleSettings::GetHandlingPageCount() const {
    return m_handlingPool->BlockCount();
}

bool VehicleSettings::Reserve(int32_t capacity) {
    if (capacity <= m_capacity) return true;
    int32_t grown = std::max(m_capacity, 1);
    while (grown < capacity) grown *= 2;
    auto* records = new (std::nothrow) VehicleSettingsRecord[size_t(grown)];
    if (!records) return false;
    std::copy(m_records, m_records + m_count, records);
    delete[] m_records;
    m_records = records;
    m_capacity = grown;
    return true;
}

VehicleSettingsRecord* VehicleSettings::AddRecord(const char* name) {
    if (m_count >= m_capacity && !Reserve(m_count + 1)) return nullptr;
    void* block = m_handlingPool->Alloc();
    if (!block) return nullptr;
    VehicleSettingsRecord& record = m_records[m_count++];
    record = VehicleSettingsRecord{};
    record.name = name;
    record.handling = new (block) VehicleHandling{};
    return &record;
}

bool VehicleSettings::Load() {
    // The first page and eight records up front: a data file holds a
    // handful of vehicles.
    m_handlingPool->Reserve();
    Reserve(kFirstLoadCapacity);

    ScriptServer& server = GetScriptServer();
    if (!server.ExecuteFile(kScriptPath)) {
        KYV_LOG_ERROR("Failed loading VehicleSettings: %s", server.GetLastMessage());
        return false;
    }
    ScriptDict defs;
    if (!server.GetGlobals().GetTable("VehDef", defs)) {
        KYV_LOG_ERROR("VehicleSettings::Load: Failed to find vehicle settings table");
        return false;
    }

    // The walk keeps the entries that fit under the limit (a table
    // reference each) and only counts the rest.
    std::vector<PendingEntry> entries;
    std::string firstSkipped;
    uint32_t skipped = 0;
    const size_t room = size_t(std::max(kMaxRecords - m_count, 0));
    {
        ScriptDictIterator it(defs);
        if (it.Begin()) {
            do {
                const char* key = nullptr;
                ScriptDict value;
                if (!it.GetKeyString(key) || !key || !it.GetValueTable(value)) continue;
                if (entries.size() < room) {
                    entries.push_back(PendingEntry{key, std::move(value)});
                } else {
                    if (skipped == 0) firstSkipped = key;
                    ++skipped;
                }
            } while (it.Next());
            it.End();
        }
    }
    if (skipped > 0)
        KYV_LOG_ERROR(
            "VehicleSettings::Load: more than %d vehicle settings in 'VehDef'; '%s' and %u more skipped",
            int(kMaxRecords), firstSkipped.c_str(), unsigned(skipped - 1));

    for (PendingEntry& entry : entries) {
        VehicleSettingsRecord* record = AddRecord(entry.name.c_str());
        if (!record) {
            KYV_LOG_ERROR("VehicleSettings::Load: out of memory at '%s'", entry.name.c_str());
            break;
        }
        ParseEntry(entry.table, *record);
        entry.table.Release();
    }
    entries.clear();

    std::fill(std::begin(m_bodyKits), std::end(m_bodyKits), UpgradeKit{});
    std::fill(std::begin(m_engineKits), std::end(m_engineKits), UpgradeKit{});
    std::fill(std::begin(m_suspensionKits), std::end(m_suspensionKits), UpgradeKit{});
    std::fill(std::begin(m_teamKits), std::end(m_teamKits), UpgradeKit{});
    std::fill(std::begin(m_awardKits), std::end(m_awardKits), UpgradeKit{});

    struct Family {
        const char* global;
        UpgradeKit* kits;
        int32_t count;
        ScriptDict table;
    };
    Family families[] = {{"Upgrade_BodyKit", m_bodyKits, kBodyKits, {}},
                         {"Upgrade_EngineKit", m_engineKits, kEngineKits, {}},
                         {"Upgrade_SuspensionKit", m_suspensionKits, kSuspensionKits, {}},
                         {"Upgrade_TeamKit", m_teamKits, kTeamKits, {}},
                         {"Upgrade_AwardKit", m_awardKits, kAwardKits, {}}};
    ScriptDict globals = server.GetGlobals();
    for (Family& family : families) {
        if (!globals.GetTable(family.global, family.table)) {
            KYV_LOG_ERROR("VehicleSettings::Load: Failed to find %s", family.global);
            return false;
        }
    }
    for (Family& family : families) ReadKitFamily(family.global, family.table, family.kits, family.count);

    // A missing table leaves the defaults (never a zero divisor).
    m_ranges = UpgradeRanges{};
    ScriptDict ranges;
    if (!globals.GetTable("Upgrade_MinMax", ranges)) {
        KYV_LOG_ERROR("VehicleSettings::Load: Failed to find Upgrade_MinMax");
        return false;
    }
    m_ranges = ReadRanges(ranges);
    return true;
}

const VehicleSettingsRecord* VehicleSettings::Find(const char* name) const {
    if (!name) return nullptr;
    for (int32_t i = 0; i < m_count; ++i)
        if (std::strcmp(m_records[i].name.c_str(), name) == 0) return &m_records[i];
    return nullptr;
}

void VehicleSettings::Clear() {
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_records[i].handling) {
            m_records[i].handling->~VehicleHandling();
            m_handlingPool->Free(m_records[i].handling);
        }
        m_records[i].handling = nullptr;
    }
    m_handlingPool->FreeAll();
    delete[] m_records;
    m_records = nullptr;
    m_capacity = m_count = 0;
}

VehicleSettings* GetVehicleSettings() {
    return g_vehicleSettings;
}
VehicleSettings* CreateVehicleSettings() {
    if (g_vehicleSettings == nullptr) g_vehicleSettings = new (std::nothrow) VehicleSettings;
    return g_vehicleSettings;
}
void DestroyVehicleSettings() {
    delete g_vehicleSettings;
    g_vehicleSettings = nullptr;
}

} // namespace kyv::ai
