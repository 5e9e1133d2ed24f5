#pragma once
// Entity definitions ("defs"): the entries of the global script table `Def`
// (built by GameData/def/main.lua), each naming an entity class and holding
// the keys that class reads at spawn. EntityDefs reads the table, turns the
// common keys into a fixed EntityDef record, keeps the records sorted by name
// (byte order, case-sensitive) for binary search and numbers them in that
// order (save images store the number). Main thread only.
//
// Limits: at most kMaxDefs defs (the number is what save images store); a
// name of at most 50 characters. Records come from a pool of 32 KB blocks
// with a free list; Clear gives every block back.
#include <cstdint>
#include <vector>

#include "core/FixedString.h"
#include "physics/PhysicsShared.h"
#include "render/ModelManager.h"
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
    // The physics table itself says dbg_wakeup = true: the body is woken
    // when the level starts (without the key it starts asleep).
    bool m_startsAwake = false;
    int32_t m_vehicleDurability = 0;
    float m_vehicleBreakSpeed = 0.0f;
    FixedString<59> m_name;
    int32_t m_index = -1; // position in the sorted table
    ScriptDict m_table;   // the entry's own table; Spawn receives it

    const char* GetName() const { return m_name.c_str(); }
    // The text of the table's key, null when it is missing or empty.
    const char* GetText(const char* key) const;

    // Network policies (see GameClasses.h).
    static bool IsExcludedFromMultiplayer(const EntityDef& def);
    static bool IsNetworkSynced(const EntityDef& def);
    static bool IsCreatedOnClients(const EntityDef& def);
    // Preloads the def's model and skin through the model manager (when one
    // exists), then, recursively, the defs named by `def` in the entries of
    // its `children` table ("PrecacheDef: Failed to find EntityDef '%s'" for
    // a missing one). Each def is preloaded at most once per call; one met
    // again among its own descendants logs an ERROR, and children nested
    // deeper than 32 are left out (ERROR).
    static void Precache(const EntityDef& def);
};

class EntityDefs {
public:
    static constexpr uint32_t kMaxDefs = 65535;
    static constexpr uint32_t kPoolBlockSize = 0x8000;

    EntityDefs() = default;
    ~EntityDefs();
    EntityDefs(const EntityDefs&) = delete;
    EntityDefs& operator=(const EntityDefs&) = delete;

    // Reads the global table `Def` of the program's script server and adds
    // its entries to the defs held (Clear first for a fresh table). Entries
    // with a bad class or name are logged and left out (false at the end);
    // a missing table logs "EntityDefs::Load: Failed to find entity defs
    // table" and answers false. Beyond kMaxDefs defs: one ERROR, the rest of
    // the table left out, false. Every message has the source
    // "PrototypeManager".
    bool Load();
    // Releases every def and the `Def` table and frees the record pool.
    void Clear();
    // Sets every def that has a `physics` table to the default game material
    // and then to the one its `material` names (an unknown name keeps the
    // default, one ERROR). The game materials are those of the game's
    // GameMaterialManager (none without one: every name is unknown).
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
    RecordPool m_pool{uint32_t(sizeof(EntityDef)), kPoolBlockSize};
};

// The loading screen's progress step (called with 2 per def read); the game
// application installs it while a level loads. Null: none.
void SetEntityDefsLoadingHook(void (*hook)(int32_t code));

// The one EntityDefs of the game (created and destroyed by the game logic;
// tests install their own). Null when none.
EntityDefs* GetEntityDefs();
void SetEntityDefs(EntityDefs* defs);

// The table's integer field, or the default when the handle is not valid.
int32_t ScriptDict_GetIntDef(const ScriptDict& table, const char* key, int32_t fallback);

} // namespace kyv::ai
