#pragma once
// The vehicles' handling data and the game's upgrade kits, read from
// "GameData/VehicleSettings.lua": one record per `VehDef` entry (its handling
// block and base kit), the body, engine, suspension, team and award kits, and
// the ranges that turn kit points into handling values. The game logic loads
// it at start-up and again with the game data. Main thread only.
#include <cfloat>
#include <cstdint>
#include <memory>

#include "core/FixedString.h"
#include "physics/PhysicsShared.h"

namespace kyv {
class RecordPool;
}

namespace kyv::ai {

// A vehicle's handling block: the physics layer's settings record, 74 fields
// in the script's key order.
using VehicleHandling = VehiclePhysicsSettings;

// Points of a kit, in this order.
struct UpgradeKit {
    int32_t speed = 0;
    int32_t engine = 0;
    int32_t boost = 0;
    int32_t handling = 0;
    int32_t armor = 0;
};

// How kit points become handling values (min + (max - min) / (multiplier x
// up_num) x points). The defaults are what an empty `Upgrade_MinMax` gives:
// unlimited base boost, and a divisor that is never 0.
struct UpgradeRanges {
    float minSpeed = 0.0f, maxSpeed = 0.0f;
    float minEngineInvI = 0.0f, maxEngineInvI = 0.0f;
    float minBoost = 0.0f, maxBoost = 0.0f;
    float baseBoost = FLT_MAX;
    float minAntiRollK = 0.0f, maxAntiRollK = 0.0f;
    float minCmassVerticalPos = 0.0f, maxCmassVerticalPos = 0.0f;
    float minXLatFriction = 0.0f, maxXLatFriction = 0.0f;
    float minYLatFriction = 0.0f, maxYLatFriction = 0.0f;
    float minArmor = 0.0f, maxArmor = 0.0f;
    float upNum = 1.0f;
    float multiplier = 1.0f;
};

struct VehicleSettingsRecord {
    FixedString<59> name;
    VehicleHandling* handling = nullptr; // from the settings' block pool
    UpgradeKit baseKit;
};

class VehicleSettings {
public:
    static constexpr const char* kScriptPath = "GameData/VehicleSettings.lua";
    static constexpr int32_t kBodyKits = 6, kEngineKits = 6, kSuspensionKits = 6, kTeamKits = 4, kAwardKits = 5;
    // More `VehDef` entries than this are refused (one ERROR).
    static constexpr int32_t kMaxRecords = 4096;
    // Handling blocks are carved from pages of this size.
    static constexpr uint32_t kHandlingPageSize = 0x8000;

    VehicleSettings();
    ~VehicleSettings();
    VehicleSettings(const VehicleSettings&) = delete;
    VehicleSettings& operator=(const VehicleSettings&) = delete;

    // Runs the script and appends its records (a reload clears first), then
    // reads the kits and ranges. Entries whose key is a text or a number and
    // whose value is a table become records; other pairs are passed over.
    // False (one ERROR line) when the script fails or `VehDef`, a kit family
    // or `Upgrade_MinMax` is missing; what was read stays. A malformed
    // engine curve, base kit, kit family or kit is reported and left zero;
    // the load goes on. Past kMaxRecords records, one ERROR and the rest
    // are skipped.
    bool Load();
    // The first record of exactly that name, or null.
    const VehicleSettingsRecord* Find(const char* name) const;
    // Every record and handling block gone, the pages freed; kits and
    // ranges keep their values.
    void Clear();

    int32_t GetCount() const { return m_count; }
    const VehicleSettingsRecord* GetAt(int32_t index) const {
        return index >= 0 && index < m_count ? &m_records[index] : nullptr;
    }
    int32_t GetCapacity() const { return m_capacity; }
    // Pages the handling blocks are carved from.
    uint32_t GetHandlingPageCount() const;

    UpgradeKit m_bodyKits[kBodyKits];
    UpgradeKit m_engineKits[kEngineKits];
    UpgradeKit m_suspensionKits[kSuspensionKits];
    UpgradeKit m_teamKits[kTeamKits];
    UpgradeKit m_awardKits[kAwardKits];
    UpgradeRanges m_ranges;

private:
    // Room for at least `capacity` records (doubling); false when the heap
    // refuses.
    bool Reserve(int32_t capacity);
    // Appends a record with a fresh handling block (its defaults); null
    // when no memory is left.
    VehicleSettingsRecord* AddRecord(const char* name);

    std::unique_ptr<RecordPool> m_handlingPool;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    VehicleSettingsRecord* m_records = nullptr;
};

// The game logic's settings (null while there is none).
VehicleSettings* GetVehicleSettings();
// Creates the global settings, empty; null when it cannot. One at a time.
VehicleSettings* CreateVehicleSettings();
void DestroyVehicleSettings();

} // namespace kyv::ai
