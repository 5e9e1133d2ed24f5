// Entity definitions: reading the `Def` table, the sorted lookups, the
// material relink and precaching.
#include "world/entity/EntityDefs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/ClassInfo.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "script/ScriptServer.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/GameMaterial.h"

// The definitions' messages carry the source name the content tools know.
#define DEFS_LOG_ERROR(...) ::kyv::LogPrint("PrototypeManager", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::ai {

namespace {

EntityDefs* g_defs = nullptr;
void (*g_loadingHook)(int32_t) = nullptr;

constexpr int32_t kLoadingStep = 2;
constexpr int32_t kMaxSolidType = 6;
// Deeper chains of children than this are surely a data error.
constexpr uint32_t kMaxPrecacheDepth = 32;

// The hook may be null, which is its state until one is installed, so the loader goes through here
// instead of calling the pointer itself.
void CallLoadingStep() {
    if (g_loadingHook) g_loadingHook(kLoadingStep);
}

// Load sorts with this order and LowerBound searches with the same strcmp test; changing one
// without the other makes the binary search miss defs that are present.
bool NameLess(const EntityDef* a, const EntityDef* b) {
    // strcmp compares as unsigned bytes: "Zed" sorts before "apple".
    return std::strcmp(a->GetName(), b->GetName()) < 0;
}

// The common keys of an entry, in the record's order.
void ReadDefKeys(EntityDef& def) {
    // Works on the record's own table handle, so Load must have set m_table, and m_name for the
    // messages, before the call. A key that is missing leaves the record's default in place.
    const ScriptDict& table = def.m_table;
    const char* text = nullptr;
    if (table.GetString("model", text)) def.m_model = text;
    if (table.GetString("skin", text)) def.m_skin = text;
    float health = 0.0f;
    // The sign is dropped: a health of -50 in the table is stored as 50.
    if (table.GetFloat("health", health)) def.m_health = std::fabs(health);

    def.m_bodyParams = PhysicsBodyParams{};
    ScriptDict physics;
    if (table.GetTable("physics", physics)) {
        PhysicsShared_ReadBodyParams(def.m_bodyParams, physics);
        int32_t solid = 0;
        // A solid type outside 0..6 is logged and falls back to 0; the def itself is still kept
        // and Load's result does not change.
        if (physics.GetInt("solid_type", solid) && (solid < 0 || solid > kMaxSolidType)) {
            DEFS_LOG_ERROR("Invalid solid type 'Def.%s.physics.solid_type=%d'", def.GetName(), int(solid));
            solid = 0;
        }
        def.m_solidType = solid;
        uint32_t flags = 0;
        if (physics.GetBoolDef("static", false)) flags |= kDefPhysicsStatic;
        if (physics.GetBoolDef("kinematic", false)) flags |= kDefPhysicsKinematic;
        // dbg_wakeup has three outcomes. Missing: no flag and m_startsAwake false. True: no flag
        // and m_startsAwake true. False: kDefPhysicsNoWakeup set and m_startsAwake false. The
        // reset after the read makes a missing key count as true for the flag, while wakeGiven
        // still tells it apart from an explicit true.
        bool wake = true;
        const bool wakeGiven = physics.GetBool("dbg_wakeup", wake);
        if (!wakeGiven) wake = true;
        if (!wake) flags |= kDefPhysicsNoWakeup;
        def.m_startsAwake = wakeGiven && wake;
        if (physics.GetBoolDef("disable_static_collision", false)) flags |= kDefPhysicsNoStaticCollision;
        // The conflict is only reported: both bits stay set (0x1 | 0x8 = 0x9), so code that reads
        // the flags can meet the two together.
        if ((flags & kDefPhysicsStatic) && (flags & kDefPhysicsKinematic))
            DEFS_LOG_ERROR("Static object 'Def.%s' marked as kinematic!", def.GetName());
        def.m_physicsFlags = flags;
    }

    def.m_maxViewDist = table.GetFloatDef("maxViewDist", 0.0f);
    def.m_shadowCaster = table.GetBoolDef("shadowCaster", true);
    def.m_damageable = table.GetBoolDef("damageable", false);
    def.m_randomSkin = table.GetBoolDef("random_skin", false);
    def.m_vehicleBreakable = table.GetBoolDef("vehicle_breakable", false);
    int32_t durability = 0;
    if (table.GetInt("vehicle_durability", durability)) def.m_vehicleDurability = durability;
    def.m_vehicleBreakSpeed = table.GetFloatDef("vehicle_break_speed", 0.0f);
}

// One entry of the `Def` table, taken in a walk that runs no script code;
// reading its keys (which may reach metamethods) comes after the walk, so
// nothing a script does then can disturb the walk.
struct DefEntry {
    std::string name;
    ScriptDict table;
    bool usable = false; // a string or number key and a table value
};

// `chain`: the defs being precached further up; `done`: every def precached
// in this call, so a def shared by several parents is preloaded once and
// children listed many times over cost nothing more.
void PrecacheChain(const EntityDef& def, std::vector<const EntityDef*>& chain,
                   std::unordered_set<const EntityDef*>& done) {
    // Marked before the children are walked, so a later sibling or a deeper entry that names this
    // def again finds it here and skips it.
    done.insert(&def);
    if (ModelManager* models = ModelManager::Instance(); models && !def.m_model.IsEmpty()) {
        models->Exists(def.m_model.c_str());
        // A random skin may be any of them: all skins (null) then.
        const char* skin =
            def.m_randomSkin ? nullptr : (def.m_skin.IsEmpty() ? "default" : def.m_skin.c_str());
        models->LoadSkinByName(def.m_model.c_str(), skin);
    }

    ScriptDict children;
    if (!def.m_table.GetTable("children", children)) return;
    // The child tables are collected first and the iterator is closed before any of them is read,
    // so neither the key reads nor the recursion below happen in the middle of a walk. Values that
    // are not tables are passed over.
    std::vector<ScriptDict> entries;
    ScriptDictIterator it(children);
    if (it.Begin()) {
        do {
            ScriptDict entry;
            if (it.GetValueTable(entry)) entries.push_back(entry);
        } while (it.Next());
        it.End();
    }

    chain.push_back(&def);
    for (const ScriptDict& entry : entries) {
        const char* text = nullptr;
        if (!entry.GetString("def", text)) continue;
        const std::string name = text; // the text may not outlive the next script run
        EntityDefs* defs = GetEntityDefs();
        const EntityDef* child = defs ? defs->Find(name.c_str()) : nullptr;
        if (!child) {
            KYV_LOG_ERROR("PrecacheDef: Failed to find EntityDef '%s'", name.c_str());
            continue;
        }
        // This test has to come before the one on done: every def in the chain is in done as well,
        // so the other order would skip a cycle silently. With A listing B and B listing A, the
        // chain is A, B when A turns up again, and the error names A.
        if (std::find(chain.begin(), chain.end(), child) != chain.end()) {
            KYV_LOG_ERROR("EntityDef::Precache: def '%s' is among its own children", child->GetName());
            continue;
        }
        if (done.count(child) != 0) continue;
        // The chain already holds the current def, so it can grow to 32 defs counting the root; a
        // child that would be the 33rd is logged and skipped, and its siblings are still looked
        // at.
        if (chain.size() >= kMaxPrecacheDepth) {
            KYV_LOG_ERROR("EntityDef::Precache: children of def '%s' nest deeper than %u", child->GetName(),
                          unsigned(kMaxPrecacheDepth));
            continue;
        }
        PrecacheChain(*child, chain, done);
    }
    // Takes off the def pushed above, so the chain again ends at the caller's def before the
    // caller moves on to its next child.
    chain.pop_back();
}

} // namespace

// m_defs holds plain pointers to records built in pool memory, so destroying the vector alone
// would not run the records' destructors; Clear does that while the pool still exists.
EntityDefs::~EntityDefs() {
    Clear();
    std::vector<EntityDef*>().swap(m_defs);
}

// Works in passes: collect the entries, check each and build its record, then sort and number
// everything. A rejected entry makes the result false, yet the good ones stay loaded, so false
// does not mean that no defs are held.
bool EntityDefs::Load() {
    m_pool.Reserve();
    m_table.Release();
    if (!GetScriptServer().GetGlobals().GetTable("Def", m_table)) {
        DEFS_LOG_ERROR("EntityDefs::Load: Failed to find entity defs table");
        return false;
    }

    std::vector<DefEntry> entries;
    // A negative count is raised to 0 first, since converting it to size_t would ask for an
    // enormous reservation.
    entries.reserve(size_t(std::max(m_table.GetCount(), 0)));
    ScriptDictIterator it(m_table);
    if (it.Begin()) {
        do {
            // The slot is added before the key and value are checked, so an unusable entry stays
            // in the list and still gets its loading step below.
            DefEntry& entry = entries.emplace_back();
            const char* key = nullptr;
            if (it.GetKeyString(key) && key && it.GetValueTable(entry.table)) {
                entry.name = key;
                entry.usable = true;
            }
        } while (it.Next());
        it.End();
    }
    m_defs.reserve(m_defs.size() + std::min(entries.size(), size_t(kMaxDefs)));

    // The duplicate test looks names up here instead of walking the array.
    std::unordered_set<std::string_view> names;
    // Defs kept from an earlier Load are entered too, so a second Load without Clear reports their
    // names as duplicates.
    for (const EntityDef* def : m_defs) names.insert(std::string_view(def->GetName(), def->m_name.Length()));

    bool ok = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        DefEntry& entry = entries[i];
        // Each entry's reference goes as soon as the entry is done (a record
        // takes its own), so a large table never holds two per entry.
        struct ReleaseAtEnd {
            ScriptDict& table;
            ~ReleaseAtEnd() { table.Release(); }
        } releaseAtEnd{entry.table};
        if (!entry.usable) {
            CallLoadingStep();
            continue;
        }
        // Save images store a def's number in 16 bits.
        if (m_defs.size() >= kMaxDefs) {
            DEFS_LOG_ERROR(
                "EntityDefs::Load: more than %u entity defs; def '%s' and the %zu entries after it "
                "are left out",
                unsigned(kMaxDefs), entry.name.c_str(), entries.size() - i - 1);
            ok = false;
            break;
        }
        // A duplicate is only logged: the entry goes on through the checks below, and the result
        // is not turned false by it.
        if (names.count(entry.name) != 0)
            DEFS_LOG_ERROR("Duplicate entity def name found: %s", entry.name.c_str());

        const char* text = nullptr;
        // An entry without a class text becomes a plain BaseEntity. The text is copied because
        // later script reads may invalidate the pointer.
        const std::string className = entry.table.GetString("class", text) && text ? text : "BaseEntity";
        ClassInfo* cls = ClassInfo::Find(className.c_str());
        if (!cls) {
            DEFS_LOG_ERROR("Class '%s' for entityDef '%s' does not exist!", className.c_str(),
                           entry.name.c_str());
            ok = false;
            continue;
        }
        if (!ClassInfo::IsKindOf(*cls, BaseEntity::s_classInfo)) {
            DEFS_LOG_ERROR("Object of class '%s' for entityDef '%s' is not Entity", className.c_str(),
                           entry.name.c_str());
            ok = false;
            continue;
        }
        // A name of exactly 50 characters passes and one of 51 is refused, which keeps each
        // accepted name within the record's 59-character field.
        if (entry.name.size() > EntityDef::kMaxNameLength) {
            DEFS_LOG_ERROR("Name of entityDef '%s' is too long! (Max 50 chars!)", entry.name.c_str());
            ok = false;
            continue;
        }

        void* storage = m_pool.Alloc();
        if (!storage) {
            DEFS_LOG_ERROR(
                "EntityDefs::Load: out of memory at def '%s'; it and the %zu entries after it are left out",
                entry.name.c_str(), entries.size() - i - 1);
            ok = false;
            break;
        }
        // Built in place in pool memory, so the record must be ended by an explicit destructor
        // call and m_pool.Free, as Clear does, never by delete.
        EntityDef* def = new (storage) EntityDef;
        def->m_name = entry.name.c_str();
        def->m_table = entry.table;
        def->m_class = cls;
        m_defs.push_back(def);
        // The view points into the record's own name buffer, not into entry.name. It stays valid
        // while m_defs grows, because the vector moves only pointers and the records keep their
        // addresses.
        names.insert(std::string_view(def->GetName(), def->m_name.Length()));
        ReadDefKeys(*def);
        CallLoadingStep();
    }

    // Until this sort the array is in load order, so Find and LowerBound cannot be relied on from
    // the loading hook or from script code run by the key reads. The numbering covers all defs
    // held, so a further Load can change the index of an older def.
    std::sort(m_defs.begin(), m_defs.end(), NameLess);
    for (size_t i = 0; i < m_defs.size(); ++i) m_defs[i]->m_index = int32_t(i);
    return ok;
}

// Each record is destroyed before its memory goes back to the pool, which also ends its hold on
// its script table. Any EntityDef pointer obtained earlier dangles afterwards.
void EntityDefs::Clear() {
    for (EntityDef* def : m_defs) {
        def->~EntityDef();
        m_pool.Free(def);
    }
    m_defs.clear();
    m_table.Release();
    m_pool.FreeAll();
}

void EntityDefs::RelinkMaterials() {
    const GameMaterialManager* materials = GetGameMaterialManager();
    GameMaterial* fallback = materials ? materials->GetDefault() : nullptr;
    for (EntityDef* def : m_defs) {
        ScriptDict physics;
        if (!def->m_table.GetTable("physics", physics)) continue;
        // Set before the name is looked at, so a missing or unknown material replaces an earlier
        // link with the default instead of leaving the old pointer. Without a material manager
        // that default is null.
        def->m_bodyParams.m_material = fallback;
        const char* name = nullptr;
        if (!physics.GetString("material", name) || !name) continue;
        if (GameMaterial* material = materials ? materials->Find(name) : nullptr)
            def->m_bodyParams.m_material = material;
        else
            DEFS_LOG_ERROR("Specified invalid material name 'material = %s'!", name);
    }
}

EntityDef* EntityDefs::Find(const char* name) const {
    const uint32_t i = FindEntry(name);
    return i < GetCount() ? m_defs[i] : nullptr;
}

// LowerBound gives only the place where the name would stand, so equality is checked as well. With
// defs "Zed" and "apple", "aardvark" lands on 1, differs from "apple" and yields the count, 2.
// Null is turned away here because LowerBound would treat it as an empty name.
uint32_t EntityDefs::FindEntry(const char* name) const {
    if (!name) return GetCount();
    const uint32_t i = LowerBound(name);
    return i < GetCount() && std::strcmp(m_defs[i]->GetName(), name) == 0 ? i : GetCount();
}

uint32_t EntityDefs::LowerBound(const char* name) const {
    if (!name) name = "";
    const auto it =
        std::lower_bound(m_defs.begin(), m_defs.end(), name, [](const EntityDef* def, const char* key) {
            return std::strcmp(def->GetName(), key) < 0;
        });
    return uint32_t(it - m_defs.begin());
}

EntityDefs* GetEntityDefs() {
    return g_defs;
}

void SetEntityDefs(EntityDefs* defs) {
    g_defs = defs;
}

void SetEntityDefsLoadingHook(void (*hook)(int32_t code)) {
    g_loadingHook = hook;
}

// Both working sets start empty on every call, so nothing is remembered between calls and
// precaching the same def later goes through the model manager again.
void EntityDef::Precache(const EntityDef& def) {
    std::vector<const EntityDef*> chain;
    std::unordered_set<const EntityDef*> done;
    PrecacheChain(def, chain, done);
}

int32_t ScriptDict_GetIntDef(const ScriptDict& table, const char* key, int32_t fallback) {
    if (!table.IsValid()) return fallback;
    int32_t value = fallback;
    table.GetInt(key, value);
    return value;
}

// The pointer comes straight from the script table and may not outlive the next script run, so a
// caller that keeps the text must copy it.
const char* EntityDef::GetText(const char* key) const {
    const char* text = nullptr;
    if (key == nullptr || !m_table.IsValid() || !m_table.GetString(key, text)) return nullptr;
    return StrIsEmpty(text) ? nullptr : text;
}

} // namespace kyv::ai
