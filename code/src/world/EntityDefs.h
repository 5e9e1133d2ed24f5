#pragma once
// Entity definitions ("defs"): the entries of the global script table `Def`
// (built by GameData/def/main.lua), each naming an entity class and holding
// the keys that class reads at spawn. EntityDefs reads the table, turns the
// common keys into a fixed EntityDef record, keeps the records sorted by name
// (byte order, case-sensitive) for binary search and numbers them in that
// order (save images store the number). Main thread only.
#include <cstdint>
#include <vector>

#include "core/FixedString.h"
#include "physics/PhysicsShared.h"
#include "script/ScriptDict.h"

namespace kyv {
struct ClassInfo;
}

namespace kyv::ai {

// Physics flags of a definition (its `physics` sub-table).
constexpr uint32_t kDefPhysicsStatic = 0x1;
constexpr uint32_t kDefPhysicsKinematic = 0x8;
constexpr uint32_t kDefPhysicsNoWakeup = 0x20; // dbg_wakeup = false
constexpr uint32_t kDefPhysicsNoStaticCollision = 0x40;

struct EntityDef {
    static constexpr uint32_t kMaxNameLength = 50;

    const ClassInfo* m_class = nullptr;
    PathString m_model;
    FixedString<59> m_skin;
    float m_health = 0.0f;
    PhysicsBodyParams m_bodyParams;
    int32_t m_solidType = 0; // 0..6
    uint32_t m_physicsFlags = 0;
    float m_maxViewDist = 0.0f;
    bool m_shadowCaster = true;
    bool m_damageable = false;
    bool m_randomSkin = false;
    bool m_vehicleBreakable = false;
    int32_t m_vehicleDurability = 0;
    float m_vehicleBreakSpeed = 0.0f;
    FixedString<59> m_name;
    int32_t m_index = -1; // position in the sorted table
    ScriptDict m_table;   // the entry's own table; Spawn receives it

    const char* GetName() const { return m_name.c_str(); }

    // Network policies (see GameClasses.h).
    static bool IsExcludedFromMultiplayer(const EntityDef& def);
    static bool IsNetworkSynced(const EntityDef& def);
    static bool IsCreatedOnClients(const EntityDef& def);
    // Preloads the def's model and skin, then, recursively, the defs named
    // by its `children` table.
    static void Precache(const EntityDef& def);
};

class EntityDefs {
public:
    static constexpr uint32_t kMaxDefs = 65535;

    EntityDefs() = default;
    ~EntityDefs();
    EntityDefs(const EntityDefs&) = delete;
    EntityDefs& operator=(const EntityDefs&) = delete;

    // Reads the global table `Def`. Entries with a bad class or name are
    // logged and left out (false at the end); a missing table logs "EntityDefs::Load:
    // Failed to find entity defs table" and answers false.
    bool Load();
    // Releases every def and the `Def` table.
    void Clear();
    // Sets every def's game material again from its `physics.material`.
    void RelinkMaterials();

    EntityDef* Find(const char* name) const;
    // The position of the def of exactly this name, GetCount() when none.
    uint32_t FindEntry(const char* name) const;
    // The first position whose name is not less than `name`.
    uint32_t LowerBound(const char* name) const;

    uint32_t GetCount() const { return uint32_t(m_defs.size()); }
    EntityDef* GetAt(uint32_t i) const { return i < m_defs.size() ? m_defs[i] : nullptr; }

private:
    ScriptDict m_table;
    std::vector<EntityDef*> m_defs;
};

// The one EntityDefs of the game (created and destroyed by the game logic;
// tests install their own). Null when none.
EntityDefs* GetEntityDefs();
void SetEntityDefs(EntityDefs* defs);

// For each of list's entries 1 to 26 holding a non-empty string, precaches
// that vehicle part def. An invalid handle precaches nothing.
void PrecacheVehiclePartDefs(const ScriptDict& list);

// The table's integer field, or the default when the handle is not valid.
int32_t ScriptDict_GetIntDef(const ScriptDict& table, const char* key, int32_t fallback);

} // namespace kyv::ai
