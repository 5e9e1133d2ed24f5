// The game's class table, its registration and the network policies of a
// definition's class.
#include "world/entity/GameClasses.h"

#include <cassert>
#include <string_view>

#include "core/Log.h"
#include "world/ai/NavigationHelper.h"
#include "world/entity/AnimSequencer.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/BreakableEntity.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/Flare.h"
#include "world/entity/PathObject.h"
#include "world/entity/RagdollEntity.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/ScenePhysicsEntity.h"
#include "world/entity/SpawnSpot.h"
#include "world/entity/TagPoint.h"
#include "world/entity/Touchable.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehiclePart.h"
#include "world/vehicles/Wheeled.h"

namespace kyv::ai {

namespace {

// One row per class in registration order. `record` is the class's own
// record once it has code; rows without one get a record made here.
struct GameClassRow {
    // Matched exactly and case-sensitively by RowOf. If a name were listed twice, lookups would
    // reach the first row only.
    const char* name;
    // Either kRoot or the name of an earlier row; BasesComeFirst checks this at compile time.
    const char* base;
    // Also decides who may fill the record: InstallGameClass refuses a row that names one here and
    // accepts a row with null.
    ClassInfo* record;
};

// The root has no row of its own, so RowOf gives -1 for it, and Records turns that -1 into
// kyvUnk's own record.
constexpr const char* kRoot = "kyvUnk";

// A row's position is its index in Records() and g_madeRecords too, and the number
// GetGameClassName takes: "EntityContainer" is 0, "BaseEntity" 2, "TagPoint" 6. Adding or removing
// a row means changing kGameClassCount with it: extra rows do not compile, and missing ones would
// leave null names that the compile-time check below cannot evaluate.
constexpr GameClassRow kGameClasses[kGameClassCount] = {
    {"EntityContainer", kRoot, &EntityContainer::s_classInfo},
    {"RelationshipTable", kRoot, &RelationshipTable::s_classInfo},
    {"BaseEntity", kRoot, &BaseEntity::s_classInfo},
    {"EnvironmentSettings", "BaseEntity", nullptr},
    {"EnvFog", "BaseEntity", nullptr},
    {"EnvFogscape", "BaseEntity", nullptr},
    {"TagPoint", "BaseEntity", &TagPoint::s_classInfo},
    {"PointTeleport", "BaseEntity", nullptr},
    {"EnvShake", "BaseEntity", nullptr},
    {"EnvFade", "BaseEntity", nullptr},
    {"EnvBeam", "BaseEntity", nullptr},
    {"Tracer", "BaseEntity", nullptr},
    {"BloodSplatDecal", "BaseEntity", nullptr},
    {"BaseClip", "BaseEntity", nullptr},
    {"PhysPusher", "BaseEntity", nullptr},
    {"EnvSoundscape", "BaseEntity", nullptr},
    {"LogicBase", "BaseEntity", nullptr},
    {"LogicCounter", "LogicBase", nullptr},
    {"LogicTimer", "LogicBase", nullptr},
    {"LogicMapLoad", "LogicBase", nullptr},
    {"LogicRelay", "LogicBase", nullptr},
    {"LogicBranch", "LogicBase", nullptr},
    {"LogicHudMessage", "LogicBase", nullptr},
    {"LogicConsoleCommand", "LogicBase", nullptr},
    {"LogicEvalScript", "LogicBase", nullptr},
    {"LogicChangeRelationship", "LogicBase", nullptr},
    {"LogicChangeLevel", "LogicBase", nullptr},
    {"LogicAutoSave", "LogicBase", nullptr},
    {"LogicCorpseManager", "LogicBase", nullptr},
    {"LogicLevelRules", "LogicBase", nullptr},
    {"BlastWave", "BaseEntity", nullptr},
    {"PhysExplosion", "BlastWave", nullptr},
    {"DirectedBlastWave", "BaseEntity", nullptr},
    {"CameraEntity", "BaseEntity", nullptr},
    {"EffectEntity", "BaseEntity", &EffectEntity::s_classInfo},
    {"PointLight", "BaseEntity", nullptr},
    {"Touchable", "BaseEntity", &Touchable::s_classInfo},
    {"TriggerBase", "Touchable", nullptr},
    {"Location", "TriggerBase", nullptr},
    {"TriggerHurt", "TriggerBase", nullptr},
    {"TriggerRemove", "TriggerBase", nullptr},
    {"PathObject", "BaseEntity", &PathObject::s_classInfo},
    {"SkyDome", "BaseEntity", nullptr},
    {"Projector", "BaseEntity", nullptr},
    {"AmbientSound", "BaseEntity", nullptr},
    {"EnvSoundGroupVolume", "BaseEntity", nullptr},
    {"BaseFilter", "BaseEntity", nullptr},
    {"FilterClass", "BaseFilter", nullptr},
    {"FilterName", "BaseFilter", nullptr},
    {"FilterPlayer", "BaseFilter", nullptr},
    {"AnimatedEntity", "BaseEntity", &AnimatedEntity::s_classInfo},
    {"RagdollEntity", "AnimatedEntity", &RagdollEntity::s_classInfo},
    {"MeleeWeaponBase", "BaseEntity", nullptr},
    {"WeaponBase", "AnimatedEntity", nullptr},
    {"WeaponAKM", "WeaponBase", nullptr},
    {"WeaponShotgun", "WeaponBase", nullptr},
    {"WeaponPM", "WeaponBase", nullptr},
    {"WeaponChainGun", "WeaponBase", nullptr},
    {"AnimSequencer", "AnimatedEntity", &AnimSequencer::s_classInfo},
    {"Turret", "AnimatedEntity", nullptr},
    {"SimpleDoor", "AnimatedEntity", nullptr},
    {"SwitchLever", "AnimatedEntity", nullptr},
    {"Valve", "AnimatedEntity", nullptr},
    {"MonsterButton", "AnimatedEntity", nullptr},
    {"Elevator", "AnimatedEntity", nullptr},
    {"Generator", "AnimatedEntity", nullptr},
    {"PlayerInHud", "AnimatedEntity", nullptr},
    {"VehicleInHud", "BaseEntity", nullptr},
    {"ItemBase", "BaseEntity", nullptr},
    {"ItemHealthkit", "ItemBase", nullptr},
    {"ItemAmmoBox", "ItemBase", nullptr},
    {"ItemAmmoBoxDynamic", "ItemBase", nullptr},
    {"ItemGrenadeBox", "ItemBase", nullptr},
    {"BaseCharacter", "AnimatedEntity", nullptr},
    {"PlayerCharacter", "BaseCharacter", nullptr},
    {"BaseMonster", "BaseCharacter", nullptr},
    {"Kamikadze", "BaseMonster", nullptr},
    {"Marauder", "BaseMonster", nullptr},
    {"Soldier", "BaseMonster", nullptr},
    {"Hunter", "BaseMonster", nullptr},
    {"Terminator", "BaseMonster", nullptr},
    {"Explorer", "BaseMonster", nullptr},
    {"Sparg", "BaseMonster", nullptr},
    {"Gunner", "BaseMonster", nullptr},
    {"SentryGun", "BaseMonster", nullptr},
    {"Disrupter", "BaseMonster", nullptr},
    {"Colossus", "BaseMonster", nullptr},
    {"Annihilator", "BaseMonster", nullptr},
    {"Surgeon", "BaseMonster", nullptr},
    {"Parasite", "BaseMonster", nullptr},
    {"BreakableEntity", "AnimatedEntity", &BreakableEntity::s_classInfo},
    {"SimpleGib", "BaseEntity", nullptr},
    {"MonsterSpawner", "BaseEntity", nullptr},
    {"Squad", "BaseEntity", nullptr},
    {"ScenePhysicsEntity", "BaseEntity", &ScenePhysicsEntity::s_classInfo},
    {"DisrupterProjectile", "BaseEntity", nullptr},
    {"BulletLauncherEntity", "BaseEntity", nullptr},
    {"Flare", "BaseEntity", &Flare::s_classInfo},
    {"BeamEntity", "BaseEntity", nullptr},
    {"Shield", "BaseEntity", nullptr},
    {"StaticShield", "BaseEntity", nullptr},
    {"Cocoon", "AnimatedEntity", nullptr},
    {"GuardCocoon", "Cocoon", nullptr},
    {"BaseGrenade", "AnimatedEntity", nullptr},
    {"HandGrenade", "BaseGrenade", nullptr},
    {"RollingGrenade", "BaseGrenade", nullptr},
    {"PhysJointEntity_Base", "BaseEntity", nullptr},
    {"PhysSphericalJointEntity", "PhysJointEntity_Base", nullptr},
    {"Tornado", "AnimatedEntity", nullptr},
    {"Snowstorm", "BaseEntity", nullptr},
    {"Lightning", "BaseEntity", nullptr},
    {"PathTrackedEntity", "BaseEntity", nullptr},
    {"SpawnSpot", "BaseEntity", &SpawnSpot::s_classInfo},
    {"FilterPlayerVehicle", "BaseFilter", nullptr},
    {"Bonus", "BaseEntity", nullptr},
    {"PhysBonus", "BaseEntity", nullptr},
    {"GameFlag", "AnimatedEntity", nullptr},
    {"WhiteRabbit", "AnimatedEntity", nullptr},
    {"VehicleDriver", "AnimatedEntity", nullptr},
    {"Cabin", "AnimatedEntity", &Cabin::s_classInfo},
    {"Wheeled", "AnimatedEntity", &Wheeled::s_classInfo},
    {"Vehicle", "Wheeled", &Vehicle::s_classInfo},
    {"PhantomEntity", "AnimatedEntity", nullptr},
    {"HudPortrait", "PhantomEntity", nullptr},
    {"CheckPoint", "Touchable", nullptr},
    {"VehiclePart", "AnimatedEntity", &VehiclePart::s_classInfo},
    {"CheckpointGate", "BaseEntity", nullptr},
    {"RoadTrain", "AnimatedEntity", nullptr},
    {"Artifact", "AnimatedEntity", nullptr},
    {"BaseZombie", "BaseCharacter", nullptr},
    {"ArmedZombie", "BaseZombie", nullptr},
    {"ExplosiveZombie", "BaseZombie", nullptr},
    {"Vegetation", "AnimatedEntity", nullptr},
    {"Animal", "AnimatedEntity", nullptr},
    {"NavigationHelper", "BaseEntity", &NavigationHelper::s_classInfo},
    // The on-foot levels' bridge between level logic and the player, last
    // so that the rows before keep their indices.
    {"EnvPlayerState", "LogicBase", nullptr},
    {"LogicChangePlayer", "LogicBase", nullptr},
};

// The row of a class name, -1 when the table has none. Usable in constant
// expressions, so a misspelt name below fails the build.
constexpr int32_t RowOf(std::string_view name) {
    // A plain linear search, run at compile time for the policy lists below and at run time for
    // names passed in by callers. The name must not come from a null pointer, so callers test for
    // that first.
    for (int32_t i = 0; i < kGameClassCount; ++i)
        if (name == kGameClasses[i].name) return i;
    return -1;
}

// Every base is the root or a class registered before the classes derived
// from it (registration sets a class's row from its bases' columns).
constexpr bool BasesComeFirst() {
    for (int32_t i = 0; i < kGameClassCount; ++i) {
        // Classes directly under the root have no row to look for, and RowOf's -1 would otherwise
        // count as a missing base.
        if (std::string_view(kGameClasses[i].base) == kRoot) continue;
        const int32_t base = RowOf(kGameClasses[i].base);
        // A negative row is a base that is not listed; base >= i is one listed too late, or a
        // class naming itself. "LogicCounter" at row 17 passes because its base "LogicBase" is row
        // 16.
        if (base < 0 || base >= i) return false;
    }
    return true;
}
static_assert(BasesComeFirst(), "a game class's base must be listed before it");

// Records of the classes without code of their own; filled once, so that
// FindGameClass and RegisterGameClasses hand out the same record.
ClassInfo g_madeRecords[kGameClassCount];

// Gives the record pointer of each row, built on the first call from whichever function needs it
// first. Registration is not required for this, and the pointers stay the same for the rest of the
// run, so records can be compared by address.
ClassInfo* const* Records() {
    static ClassInfo* records[kGameClassCount] = {};
    // The initialiser of a function-local static runs exactly once, so the lambda fills the array
    // on the first call and later calls go straight to the return. The bool exists only to trigger
    // that.
    static const bool s_built = [] {
        for (int32_t i = 0; i < kGameClassCount; ++i) {
            const GameClassRow& row = kGameClasses[i];
            const int32_t base = RowOf(row.base);
            // Bases come first, so records[base] is set already.
            ClassInfo* baseRecord = base >= 0 ? records[base] : &kyvUnk::s_classInfo;
            if (row.record) {
                // A class with code declares its base itself; the table must agree.
                assert(row.record->m_base == baseRecord);
                records[i] = row.record;
                continue;
            }
            // A made record starts with no create function and size 0, but its name and base are
            // already right, so it can be registered and used in class tests before
            // InstallGameClass supplies the rest.
            g_madeRecords[i] = ClassInfo{
                row.name, 0, nullptr, &kyvUnk::Destroy, baseRecord, -1, -1, -1, kNoScriptExports, 0, 0};
            records[i] = &g_madeRecords[i];
        }
        return true;
    }();
    (void)s_built;
    return records;
}

// The row is not checked: it must be from 0 to kGameClassCount - 1, so a RowOf result of -1 has to
// be caught before it gets here.
ClassInfo& ClassRecord(int32_t row) {
    return *Records()[row];
}

// Stops at the first row that matches. The array is taken by reference so that its length is
// deduced and a list can grow without a separate count.
template <size_t N> bool IsKindOfAny(const ClassInfo& cls, const int32_t (&rows)[N]) {
    for (int32_t row : rows)
        if (ClassInfo::IsKindOf(cls, ClassRecord(row))) return true;
    return false;
}

// Set once a registration run has been started; g_registerResult means something only when this is
// true.
bool g_registered = false;
bool g_registerResult = false;

} // namespace

bool RegisterGameClasses() {
    ClassInfo* const* records = Records();
    // A registry reset (tests) unregisters every record. The last record,
    // registered after every other, tells whether a run that succeeded is
    // still in the registry (a test may register the first ones on its
    // own); a run that failed left its first records registered.
    if (g_registered) {
        if (records[kGameClassCount - 1]->IsRegistered()) return g_registerResult;
        // After a failed run whose first record is still registered, the failure is repeated
        // without another attempt or another log line. If the first record is gone, the registry
        // was reset and a full run follows.
        if (!g_registerResult && records[0]->IsRegistered()) return false;
    }
    g_registered = true;
    g_registerResult = true;
    // Table order matters here, since a class can only be registered after its base.
    for (int32_t i = 0; i < kGameClassCount; ++i) {
        ClassInfo& record = *records[i];
        // Skips a record that is already in place, such as one a test registered by itself. The
        // flag alone is not enough: the registry must also hold this very record at the index it
        // remembers.
        if (record.IsRegistered() && ClassInfo::GetByIndex(record.m_registryIndex) == &record) continue;
        if (!ClassInfo::Register(record)) {
            KYV_LOG_ERROR(
                "RegisterGameClasses: the class registry refused class '%s' (%d classes registered)",
                kGameClasses[i].name, int(ClassInfo::GetCount()));
            // The run ends at the first refusal, because later rows may derive from the refused
            // class. Records registered before it stay registered.
            g_registerResult = false;
            break;
        }
    }
    return g_registerResult;
}

ClassInfo* FindGameClass(const char* name) {
    // Building a string_view from a null pointer is undefined, so null is answered before RowOf is
    // called.
    if (!name) return nullptr;
    const int32_t row = RowOf(name);
    return row >= 0 ? &ClassRecord(row) : nullptr;
}

// A class name that is null or not in the table answers false, the same as an object of another
// class.
bool IsKindOfGameClass(const kyvUnk* object, const char* className) {
    const ClassInfo* info = FindGameClass(className);
    return info != nullptr && IsKindOf(object, *info);
}

// Supplies size, functions and script exports for a class whose record was made here. For example
// "PointLight" is accepted, while "Flare" is refused because its row names its own record. Answers
// false, with an error line and no change, when the name is null, unknown or has its own record.
bool InstallGameClass(const char* name, uint32_t size, kyvUnk* (*create)(), void (*destroy)(kyvUnk*),
                      const ScriptExportEntry* exports) {
    const int32_t row = name != nullptr ? RowOf(name) : -1;
    if (row < 0) {
        KYV_LOG_ERROR("InstallGameClass: the game has no class '%s'", name != nullptr ? name : "(null)");
        return false;
    }
    if (kGameClasses[row].record != nullptr) {
        KYV_LOG_ERROR("InstallGameClass: class '%s' has its own record", name);
        return false;
    }
    // The record is changed in place, so pointers already handed out by FindGameClass see the new
    // values. Name and base stay as the table set them, and a second call for the same class
    // overwrites the first.
    ClassInfo& record = ClassRecord(row);
    record.m_size = size;
    record.m_create = create;
    // Null for destroy or exports selects the same defaults a made record starts with; a null
    // create is stored as it is.
    record.m_destroy = destroy != nullptr ? destroy : &kyvUnk::Destroy;
    record.m_exports = exports != nullptr ? exports : kNoScriptExports;
    return true;
}

const char* GetGameClassName(int32_t index) {
    return index >= 0 && index < kGameClassCount ? kGameClasses[index].name : nullptr;
}

// For a class directly under the root this is "kyvUnk", a name FindGameClass does not find. Code
// that walks up the bases by name has to stop there.
const char* GetGameClassBaseName(int32_t index) {
    return index >= 0 && index < kGameClassCount ? kGameClasses[index].base : nullptr;
}

// --- Network policies of a definition ----------------------------------------

bool EntityDef::IsExcludedFromMultiplayer(const EntityDef& def) {
    static constexpr int32_t kExcluded[] = {
        RowOf("BreakableEntity"), RowOf("RagdollEntity"),        RowOf("Tornado"),
        RowOf("Snowstorm"),       RowOf("BaseZombie"),           RowOf("Elevator"),
        RowOf("BaseCharacter"),   RowOf("PhysJointEntity_Base"), RowOf("Animal"),
    };
    // A definition without a class skips this test but can still be excluded by the two below.
    if (def.m_class && IsKindOfAny(*def.m_class, kExcluded)) return true;
    if (def.m_vehicleBreakable) return true;
    // The key can only add an exclusion: setting it to false does not bring back a definition
    // already excluded by its class or by m_vehicleBreakable.
    return def.m_table.GetBoolDef("never_in_multiplayer", false);
}

bool EntityDef::IsNetworkSynced(const EntityDef& def) {
    static constexpr int32_t kNeverSynced[] = {
        RowOf("SkyDome"),       RowOf("EnvironmentSettings"), RowOf("PathObject"),
        RowOf("Vegetation"),    RowOf("BaseFilter"),          RowOf("LogicBase"),
        RowOf("TagPoint"),      RowOf("EnvSoundscape"),       RowOf("AmbientSound"),
        RowOf("BaseClip"),      RowOf("CheckPoint"),          RowOf("ScenePhysicsEntity"),
        RowOf("SpawnSpot"),     RowOf("PhantomEntity"),       RowOf("EffectEntity"),
        RowOf("Flare"),         RowOf("PathTrackedEntity"),   RowOf("VehiclePart"),
        RowOf("Cabin"),         RowOf("VehicleInHud"),        RowOf("CameraEntity"),
        RowOf("VehicleDriver"),
    };
    // Comes before the network_sync key, so an excluded definition is not synchronised even when
    // the key says true.
    if (IsExcludedFromMultiplayer(def)) return false;
    bool sync = false;
    // When the key is present its value wins over the class rules below, in both directions: a
    // "Flare" definition with network_sync true is synchronised although its class is in the list.
    if (def.m_table.GetBool("network_sync", sync)) return sync;
    // A def without a class makes no entity to synchronise.
    if (!def.m_class) return false;
    if (IsKindOfAny(*def.m_class, kNeverSynced)) return false;
    // Compared by address, so it means exactly this class; its siblings "TriggerHurt" and
    // "TriggerRemove" are not caught here.
    if (def.m_class == &ClassRecord(RowOf("Location"))) return false;
    // Again the exact classes, since nearly the whole table derives from these two. A plain entity
    // is synchronised only when it is solid and not static: m_solidType 0 gives false, and a
    // non-zero type gives true only with kDefPhysicsStatic clear. A derived class such as
    // "WeaponAKM" passes by and reaches the final true.
    if (def.m_class == &ClassRecord(RowOf("BaseEntity")) || def.m_class == &ClassRecord(RowOf("AnimatedEntity")))
        return def.m_solidType != 0 && (def.m_physicsFlags & kDefPhysicsStatic) == 0;
    return true;
}

// Separate from IsNetworkSynced, and the network_sync key plays no part: a "Flare" definition that
// is not excluded is by default not synchronised, yet is created on clients, while a "SpawnSpot"
// is not created there.
bool EntityDef::IsCreatedOnClients(const EntityDef& def) {
    static constexpr int32_t kServerOnly[] = {RowOf("CheckPoint"), RowOf("SpawnSpot")};
    if (IsExcludedFromMultiplayer(def)) return false;
    if (!def.m_class) return false;
    return !IsKindOfAny(*def.m_class, kServerOnly);
}

} // namespace kyv::ai
