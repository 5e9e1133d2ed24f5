// The vehicle settings: reading `VehDef`, the kits and the ranges from
// GameData/VehicleSettings.lua, the handling blocks' page pool, the lookups.
#include "world/vehicles/VehicleSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "render/ModelManager.h"
#include "script/ScriptServer.h"
#include "world/GameMaterial.h"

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

int32_t ReadHandlingInt(const ScriptDict& table, const char* key, int32_t fallback) {
    double number = 0.0;
    if (!table.GetNumber(key, number) || !std::isfinite(number)) return fallback;
    int32_t value = fallback;
    table.GetInt(key, value); // rounded to nearest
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

// A kit from a list of exactly five numbers (rounded), or false (kit
// untouched).
bool ReadKit(const ScriptDict& list, UpgradeKit& kit) {
    if (!list.IsValid() || list.GetSize() != kKitPoints) return false;
    int32_t points[kKitPoints] = {};
    for (int32_t i = 0; i < kKitPoints; ++i)
        if (!list.GetIntAt(i, points[i])) return false;
    kit = UpgradeKit{points[0], points[1], points[2], points[3], points[4]};
    return true;
}

GameMaterial* FindHandlingMaterial(const ScriptDict& entry) {
    std::string name = kDefaultMaterialName;
    const char* text = nullptr;
    if (entry.GetString("material", text) && text) name = text;
    const GameMaterialManager* materials = GetGameMaterialManager();
    return materials ? materials->Find(name.c_str()) : nullptr;
}

// The handling keys in block order, then the curve and the base kit.
void ParseEntry(const ScriptDict& entry, VehicleSettingsRecord& record) {
    VehicleHandling& h = *record.handling;
    h.m_material = FindHandlingMaterial(entry);
    h.m_mass = ReadHandlingFloat(entry, "mass", h.m_mass);
    h.m_cmassYOffset = ReadHandlingFloat(entry, "cmass_yoffset", h.m_cmassYOffset);
    h.m_damping = ReadHandlingFloat(entry, "damping", h.m_damping);
    h.m_rotDampingX = ReadHandlingFloat(entry, "rot_damping_x", h.m_rotDampingX);
    h.m_rotDampingY = ReadHandlingFloat(entry, "rot_damping_y", h.m_rotDampingY);
    h.m_rotDampingZ = ReadHandlingFloat(entry, "rot_damping_z", h.m_rotDampingZ);
    h.m_antiRoll = ReadHandlingFloat(entry, "anti_roll", h.m_antiRoll);
    h.m_lngX = ReadHandlingFloat(entry, "lng_x", h.m_lngX);
    h.m_lngY = ReadHandlingFloat(entry, "lng_y", h.m_lngY);
    h.m_latX = ReadHandlingFloat(entry, "lat_x", h.m_latX);
    h.m_latY = ReadHandlingFloat(entry, "lat_y", h.m_latY);
    h.m_wheelFriction = ReadHandlingFloat(entry, "wheel_friction", h.m_wheelFriction);
    h.m_handbrakeFriction = ReadHandlingFloat(entry, "handbrake_friction", h.m_handbrakeFriction);
    h.m_wheelFriction = std::clamp(h.m_wheelFriction, 0.0f, 1.0f);
    h.m_handbrakeFriction = std::clamp(h.m_handbrakeFriction, 0.0f, 1.0f);
    h.m_waterResistance = ReadHandlingFloat(entry, "water_resistance", h.m_waterResistance);
    h.m_faxleType = ReadHandlingInt(entry, "faxle_type", h.m_faxleType);
    h.m_fwheelMass = ReadHandlingFloat(entry, "fwheel_mass", h.m_fwheelMass);
    h.m_fwheelDrag = ReadHandlingFloat(entry, "fwheel_drag", h.m_fwheelDrag);
    h.m_fwheelResistance = ReadHandlingFloat(entry, "fwheel_resistance", h.m_fwheelResistance);
    h.m_fsuspTravel = ReadHandlingFloat(entry, "fsusp_travel", h.m_fsuspTravel);
    h.m_fsuspStiffness = ReadHandlingFloat(entry, "fsusp_stiffness", h.m_fsuspStiffness);
    h.m_fsuspDamping = ReadHandlingFloat(entry, "fsusp_damping", h.m_fsuspDamping);
    h.m_raxleType = ReadHandlingInt(entry, "raxle_type", h.m_raxleType);
    h.m_rwheelMass = ReadHandlingFloat(entry, "rwheel_mass", h.m_rwheelMass);
    h.m_rsuspTravel = ReadHandlingFloat(entry, "rsusp_travel", h.m_rsuspTravel);
    h.m_rsuspStiffness = ReadHandlingFloat(entry, "rsusp_stiffness", h.m_rsuspStiffness);
    h.m_rsuspDamping = ReadHandlingFloat(entry, "rsusp_damping", h.m_rsuspDamping);
    h.m_rwheelDrag = ReadHandlingFloat(entry, "rwheel_drag", h.m_rwheelDrag);
    h.m_rwheelResistance = ReadHandlingFloat(entry, "rwheel_resistance", h.m_rwheelResistance);
    h.m_steerLockLow = ReadHandlingFloat(entry, "steer_lock_low", h.m_steerLockLow);
    h.m_steerLockHigh = ReadHandlingFloat(entry, "steer_lock_high", h.m_steerLockHigh);
    h.m_steerLockLowSpeed = ReadHandlingFloat(entry, "steer_lock_low_speed", h.m_steerLockLowSpeed);
    h.m_steerLockHighSpeed = ReadHandlingFloat(entry, "steer_lock_high_speed", h.m_steerLockHighSpeed);
    h.m_steerRotvelLow = ReadHandlingFloat(entry, "steer_rotvel_low", h.m_steerRotvelLow);
    h.m_steerRotvelHigh = ReadHandlingFloat(entry, "steer_rotvel_high", h.m_steerRotvelHigh);
    h.m_steerRotvelBoost = ReadHandlingFloat(entry, "steer_rotvel_boost", h.m_steerRotvelBoost);
    h.m_engineDrag = ReadHandlingFloat(entry, "engine_drag", h.m_engineDrag);
    h.m_engineInvI = ReadHandlingFloat(entry, "engine_invI", h.m_engineInvI);
    h.m_engineMaxRpm = ReadHandlingFloat(entry, "engine_maxRPM", h.m_engineMaxRpm);
    h.m_numGears = ReadHandlingInt(entry, "num_gears", h.m_numGears);
    static constexpr const char* kGearKeys[5] = {"gear_ratio0", "gear_ratio1", "gear_ratio2", "gear_ratio3",
                                                 "gear_ratio4"};
    for (int32_t i = 0; i < 5; ++i) h.m_gearRatio[i] = ReadHandlingFloat(entry, kGearKeys[i], h.m_gearRatio[i]);
    h.m_reverseRatio = ReadHandlingFloat(entry, "reverse_ratio", h.m_reverseRatio);
    h.m_gearUp = ReadHandlingFloat(entry, "gear_up", h.m_gearUp);
    h.m_gearDown = ReadHandlingFloat(entry, "gear_down", h.m_gearDown);
    h.m_clutchFriction = ReadHandlingFloat(entry, "clutch_friction", h.m_clutchFriction);
    h.m_maxBrake = ReadHandlingFloat(entry, "max_brake", h.m_maxBrake);
    h.m_twSteerTorque = ReadHandlingFloat(entry, "tw_steer_torque", h.m_twSteerTorque);
    h.m_twCmassOffset = ReadHandlingFloat(entry, "tw_cmass_offset", h.m_twCmassOffset);
    h.m_twRotDampingX = ReadHandlingFloat(entry, "tw_rot_damping_x", h.m_twRotDampingX);
    h.m_twRotDampingZ = ReadHandlingFloat(entry, "tw_rot_damping_z", h.m_twRotDampingZ);

    ScriptDict list;
    if (!entry.GetTable("engine_table", list) || !ReadFloatList(list, kEngineTableSize, h.m_engineTable)) {
        KYV_LOG_ERROR("Invalid engine_table: %s", record.name.c_str());
        return;
    }
    list.Release();
    if (!entry.GetTable("base_kit", list) || !ReadKit(list, record.baseKit))
        KYV_LOG_ERROR("Invalid base_kit: %s", record.name.c_str());
}

// One kit family from its list of exactly `count` kits; a malformed family
// or kit stays zero.
void ReadKitFamily(const ScriptDict& family, UpgradeKit* kits, int32_t count) {
    if (family.GetSize() != count) {
        KYV_LOG_ERROR("VehicleSettings::Load: Invalid number of upgrade kits!");
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        ScriptDict kit;
        if (!family.GetTableAt(i, kit) || !ReadKit(kit, kits[i])) {
            kits[i] = UpgradeKit{};
            KYV_LOG_ERROR("VehicleSettings::Load: Invalid %d upgrade!", int(i));
        }
    }
}

// The ranges in their record order; up_num and multiplier of 0 or less
// become 1 (they divide).
UpgradeRanges ReadRanges(const ScriptDict& table) {
    UpgradeRanges r;
    r.minSpeed = ReadHandlingFloat(table, "min_speed", 0.0f);
    r.maxSpeed = ReadHandlingFloat(table, "max_speed", 0.0f);
    r.minEngineInvI = ReadHandlingFloat(table, "min_engine_invI", 0.0f);
    r.maxEngineInvI = ReadHandlingFloat(table, "max_engine_invI", 0.0f);
    r.minBoost = ReadHandlingFloat(table, "min_boost", 0.0f);
    r.maxBoost = ReadHandlingFloat(table, "max_boost", 0.0f);
    r.baseBoost = ReadHandlingFloat(table, "base_boost", FLT_MAX);
    r.minAntiRollK = ReadHandlingFloat(table, "min_antiRollK", 0.0f);
    r.maxAntiRollK = ReadHandlingFloat(table, "max_antiRollK", 0.0f);
    r.minCmassVerticalPos = ReadHandlingFloat(table, "min_cmassVerticalPos", 0.0f);
    r.maxCmassVerticalPos = ReadHandlingFloat(table, "max_cmassVerticalPos", 0.0f);
    r.minXLatFriction = ReadHandlingFloat(table, "min_xLatFriction", 0.0f);
    r.maxXLatFriction = ReadHandlingFloat(table, "max_xLatFriction", 0.0f);
    r.minYLatFriction = ReadHandlingFloat(table, "min_yLatFriction", 0.0f);
    r.maxYLatFriction = ReadHandlingFloat(table, "max_yLatFriction", 0.0f);
    r.minArmor = ReadHandlingFloat(table, "min_armor", 0.0f);
    r.maxArmor = ReadHandlingFloat(table, "max_armor", 0.0f);
    r.upNum = ReadHandlingFloat(table, "up_num", 0.0f);
    r.multiplier = ReadHandlingFloat(table, "multiplier", 0.0f);
    if (r.upNum <= 0.0f) r.upNum = 1.0f;
    if (r.multiplier <= 0.0f) r.multiplier = 1.0f;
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
        KYV_LOG_ERROR("VehicleSettings::Load: more than %d vehicle settings in 'VehDef'; '%s' and %u more skipped",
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
    for (Family& family : families) ReadKitFamily(family.table, family.kits, family.count);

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

VehicleSettings* GetVehicleSettings() { return g_vehicleSettings; }
VehicleSettings* CreateVehicleSettings() {
    if (g_vehicleSettings == nullptr) g_vehicleSettings = new (std::nothrow) VehicleSettings;
    return g_vehicleSettings;
}
void DestroyVehicleSettings() {
    delete g_vehicleSettings;
    g_vehicleSettings = nullptr;
}

} // namespace kyv::ai
