// A vehicle from its definition: parts in 26 slots, upgrade grades, team
// kit, cabin, driver, effects and glass settings.
#include <cfloat>
#include <cstring>

#include "core/Kernel.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "render/ModelInstance.h"
#include "render/RenderModel.h"
#include "script/ScriptServer.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameMaterial.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehiclePart.h"

namespace kyv::ai {

namespace {

// Sent (without parameters) when a vehicle's parts, skins or upgrades change.
constexpr int32_t kVehicleChangedEvent = 121;

// Part slots 0..3 are the wheels (FL, FR, RL, RR, as the wheel records);
// the parts of slots 17 and 22 carry the exhaust bones; those of 18 and 25
// are animated.
constexpr int32_t kWheelSlots = 4;
constexpr int32_t kExhaustSlots[2] = {17, 22};
constexpr int32_t kAnimatedSlots[2] = {18, 25};

constexpr int32_t kUpgradeSlots = 3;
constexpr int32_t kMaxGrade = 5;
constexpr int32_t kGrades = kMaxGrade + 1;
constexpr int32_t kMaxTeam = 3;
constexpr const char* kUpgradeKeys[kUpgradeSlots] = {"body_upgrade", "engine_upgrade", "chassis_upgrade"};

constexpr const char* kSmokeBones[2] = {"Smoke_01", "Smoke_02"};
// A part without `skidmark_width` marks this many times its box's width.
constexpr float kSkidWidthPerPartWidth = 1.6f;

// Material overrides of the vehicle's model: the dirt factors, the dust
// colour and the mud colour.
constexpr uint32_t kDirtOverrideFirst = 33;

DriverActivitiesReader g_driverActivitiesReader = nullptr;

// The game logic keeps no unfiltered load (every level loads for its game
// mode): default parts are always equipped, and a vehicle's own precache
// stays with the wheeled entity's.
constexpr bool kUnfilteredLoad = false;

const char* DefNameOf(const BaseEntity& entity) {
    const char* name = entity.GetDefName();
    return name != nullptr ? name : "";
}

// The string at array position i of the table; null when there is none or
// it is empty.
const char* NonEmptyAt(const ScriptDict& table, int32_t i) {
    const char* text = nullptr;
    if (!table.IsValid() || !table.GetStringAt(i, text) || StrIsEmpty(text)) return nullptr;
    return text;
}

// The definition's class is the part class or derives from it. The chain is
// walked by its base links, so a class record need not be registered.
bool IsVehiclePartDef(const EntityDef& def) {
    for (const ClassInfo* info = def.m_class; info != nullptr; info = info->m_base)
        if (info == &VehiclePart::s_classInfo) return true;
    return false;
}

void RemoveEntity(EntityId& id) {
    if (BaseEntity* entity = EntityId::Get(id))
        if (!entity->IsRemoved()) entity->Remove();
    id = kNoEntity;
}

// Clears the ids whose entities are gone (or going).
void ForgetRemoved(EntityId (&ids)[2]) {
    for (EntityId& id : ids) {
        const BaseEntity* entity = EntityId::Get(id);
        if (entity == nullptr || entity->IsRemoved()) id = kNoEntity;
    }
}

// An effect entity made at run time, as one of the vehicle's own effects:
// given the effect, stopped until the vehicle starts it.
EffectEntity* CreateStoppedEffect(const char* effectName) {
    EffectEntity* effect = EffectEntity::Create();
    if (effect == nullptr) return nullptr;
    effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
    effect->SetEffect(effectName);
    effect->Stop();
    return effect;
}

// Every 26 part names of a list through the part precache.
void PrecachePartList(const ScriptDict& list, const char* skinName) {
    for (int32_t slot = 0; slot < Vehicle::kPartSlots; ++slot)
        if (const char* name = NonEmptyAt(list, slot)) PrecacheVehiclePartDef(name, skinName);
}

// An entity whose model has skins but none chosen takes the first.
void WearFirstSkin(BaseEntity& entity) {
    const RenderModel* model = entity.GetModel();
    if (model != nullptr && model->skinCount > 0 && entity.m_modelInstance->GetSelectedSkin() < 0)
        entity.SetSkinIndex(0);
}

} // namespace

void SetDriverActivitiesReader(DriverActivitiesReader reader) {
    g_driverActivitiesReader = reader;
}

// --- Spawn and precache ----------------------------------------------------------

void Vehicle::Spawn(const ScriptDict& defTable) {
    Wheeled::Spawn(defTable);
    const char* defName = DefNameOf(*this);
    if (GetModel() == nullptr) {
        KYV_LOG_ERROR("%s without render model! Spawn failed!", defName);
        Remove();
        return;
    }

    TakeVehicleDefinitionSettings(defTable);
    AttachExhaustEffects(this);

    ScriptDict alarm;
    if (defTable.GetTable("alarm", alarm) && !AttachAlarmEffect(alarm))
        KYV_LOG_ERROR("'%s': table 'alarm' not found or invalid.", defName);

    const char* crushName = nullptr;
    if (!defTable.GetString("crush_effect", crushName) || crushName == nullptr) {
        KYV_LOG_ERROR("'%s': not set 'crush_effect'", defName);
        crushName = "default_effect";
    }
    const PathString crush(crushName); // the table's text, kept while entities spawn
    if (EffectEntity* effect = CreateStoppedEffect(crush.c_str())) {
        AddChild(effect);
        m_crushEffect = effect->m_id;
    } else {
        KYV_LOG_ERROR("Can't Spawn EffectEntity for crush_effect");
    }

    const GameMaterialManager* materials = GetGameMaterialManager();
    const GameMaterial* ground = materials != nullptr ? materials->GetDefault() : nullptr;
    const PathString scratch(ground != nullptr ? ground->GetVehicleHitEffect()
                                               : GameMaterial::kNoVehicleHitEffect);
    if (EffectEntity* effect = CreateStoppedEffect(scratch.c_str())) {
        AddChild(effect);
        m_scratchEffect = effect->m_id;
    } else {
        KYV_LOG_ERROR("Can't Spawn EffectEntity for scratch_effect");
    }

    SpawnCabin(defTable);

    const char* driver = nullptr;
    if (defTable.GetString("driver_def", driver) && !StrIsEmpty(driver)) {
        const PathString driverDef(driver);
        SpawnDriver(driverDef.c_str());
    }

    if (!kUnfilteredLoad) EquipDefaultParts();
    // No skin chosen yet (the map loader leaves a vehicle's skin alone, so a
    // vehicle placed by a level has none): without one the model draws
    // nothing, so the body and its parts wear the model's first skin until
    // the game gives them another.
    if (m_modelInstance != nullptr && m_modelInstance->GetSelectedSkin() < 0) {
        WearFirstSkin(*this);
        for (EntityId id : m_parts)
            if (BaseEntity* part = EntityId::Get(id)) WearFirstSkin(*part);
    }

    if (m_obstacle == nullptr) AddObstacleShape(m_localBoundsMin, m_localBoundsMax, 0);

    if (m_modelInstance != nullptr) {
        RefreshDirtOverrides();
        for (uint32_t i = 0; i < 3; ++i)
            m_modelInstance->AddMaterialOverride(kDirtOverrideFirst + i, &m_dirtOverrides[i]);
    }
}

void Vehicle::RefreshDirtOverrides() {
    m_dirtOverrides[0] = rend::Vector4{m_dustFactor, m_mudFactor, m_wetFactor, 0.0f};
    m_dirtOverrides[1] = rend::Vector4{m_dustColor.x, m_dustColor.y, m_dustColor.z, 0.0f};
    m_dirtOverrides[2] = rend::Vector4{m_mudColor.x, m_mudColor.y, m_mudColor.z, 0.0f};
}

void Vehicle::Precache() {
    Wheeled::Precache();
    if (kUnfilteredLoad && m_def != nullptr) PrecacheVehicleDef(m_def->GetName(), 0, 0, 0, "default");
}

bool PrecacheVehicleDef(const char* defName, uint32_t bodyGrade, uint32_t engineGrade, uint32_t chassisGrade,
                        const char* skinName) {
    if (!PrecacheWheeledDef(defName, skinName)) return false;
    const EntityDefs* defs = GetEntityDefs();
    const EntityDef* def = defs != nullptr ? defs->Find(defName) : nullptr;
    if (def == nullptr) return true; // the wheeled precache found it: nothing more to read
    const ScriptDict& table = def->m_table;

    if (const char* driver = def->GetText("driver_def")) {
        const PathString driverDef(driver);
        BaseEntity::PrecacheDef(driverDef.c_str());
    }

    ScriptDict list;
    if (table.GetTable("default_parts", list)) PrecachePartList(list, skinName);

    const uint32_t grades[kUpgradeSlots] = {bodyGrade, engineGrade, chassisGrade};
    for (int32_t upgrade = 0; upgrade < kUpgradeSlots; ++upgrade) {
        ScriptDict upgrades;
        if (!table.GetTable(kUpgradeKeys[upgrade], upgrades)) continue;
        const uint32_t grade = grades[upgrade];
        const int32_t first = grade > uint32_t(kMaxGrade) ? 0 : int32_t(grade);
        const int32_t last = grade > uint32_t(kMaxGrade) ? kMaxGrade : int32_t(grade);
        for (int32_t g = first; g <= last; ++g) {
            ScriptDict entry;
            if (upgrades.GetTableAt(g, entry)) PrecachePartList(entry, skinName);
        }
    }
    return true;
}

// --- Parts ---------------------------------------------------------------------------

bool Vehicle::EquipPart(int32_t slot, const char* defName, bool cascade, bool notify) {
    const char* vehicleDef = DefNameOf(*this);
    const ScriptDict* table = m_def != nullptr ? &m_def->m_table : nullptr;
    // A slot outside the 26 has no bone entry and no place in the records.
    if (slot < 0 || slot >= kPartSlots || table == nullptr) {
        KYV_LOG_ERROR("%s not support slot %d", vehicleDef, slot + 1);
        return false;
    }
    ScriptDict slotBones;
    table->GetTable("slot_bones", slotBones);
    const char* boneName = NonEmptyAt(slotBones, slot);
    if (boneName == nullptr) {
        KYV_LOG_ERROR("%s not support slot %d", vehicleDef, slot + 1);
        return false;
    }
    const int32_t bone = FindBone(boneName);
    if (bone < 0) {
        KYV_LOG_ERROR("%s not support slot %d (invalid bone '%s')", vehicleDef, slot + 1, boneName);
        return false;
    }

    const EntityDefs* defs = GetEntityDefs();
    const EntityDef* newDef = nullptr;
    if (!StrIsEmpty(defName)) {
        newDef = defs != nullptr ? defs->Find(defName) : nullptr;
        if (newDef == nullptr) {
            KYV_LOG_ERROR("not found def %s", defName);
            return false;
        }
    } else {
        ScriptDict defaults;
        table->GetTable("default_parts", defaults);
        if (const char* fallback = NonEmptyAt(defaults, slot))
            newDef = defs != nullptr ? defs->Find(fallback) : nullptr;
    }
    if (newDef != nullptr && !IsVehiclePartDef(*newDef)) {
        KYV_LOG_ERROR("Def %s is not kind of VehiclePart", newDef->GetName());
        return false;
    }

    const int32_t oldDefIndex = m_partDefs[slot];
    // A part that has gone (torn off, removed by a script) is not kept: the
    // slot would otherwise stay empty for good.
    const BaseEntity* current = EntityId::Get(m_parts[slot]);
    const bool partAlive = current != nullptr && !current->IsRemoved();
    const bool kept = newDef != nullptr && oldDefIndex == newDef->m_index && partAlive;
    const bool exhaustSlot = slot == kExhaustSlots[0] || slot == kExhaustSlots[1];
    if (!kept) {
        RemoveEntity(m_parts[slot]);
        m_partDefs[slot] = -1;
        // The effects an exhaust part carried went with it: the vehicle must
        // not go on naming them when no new part takes their place.
        if (exhaustSlot) {
            ForgetRemoved(m_exhaustEffects);
            ForgetRemoved(m_boostEffects);
        }
        if (newDef != nullptr) {
            if (notify)
                if (Kernel* kernel = GetKernel())
                    kernel->SendChecked(KernelEvent{kVehicleChangedEvent, 0, 0});
            VehiclePart* part = SpawnVehiclePartEntity(newDef->GetName());
            if (part == nullptr) {
                KYV_LOG_ERROR("Can not spawn vehicle part '%s'", newDef->GetName());
                return false;
            }
            // Equipped again whenever the vehicle spawns: a part written to
            // the level's scene file would come back twice (and, unnamed,
            // cannot be written at all).
            part->m_flags = uint8_t(part->m_flags | kEntityRuntime);
            BindChildToBone(bone, part, this);
            m_parts[slot] = part->m_id;
            m_partDefs[slot] = newDef->m_index;
            const char* skin = GetSkinName();
            if (!StrIsEmpty(skin)) {
                const int32_t own = part->FindSkin(skin);
                part->SetSkinIndex(own >= 0 ? own : 0);
            }

            if (slot < kWheelSlots) {
                const float width = part->m_localBoundsMax.x - part->m_localBoundsMin.x;
                m_wheels[slot].skidMarkWidth =
                    newDef->m_table.GetFloatDef("skidmark_width", kSkidWidthPerPartWidth * width);
            }
            if (exhaustSlot) {
                part->SetActivity(kActivityIdle, true, true, true);
                AttachExhaustEffects(part);
            }
            if (slot == kAnimatedSlots[0] || slot == kAnimatedSlots[1])
                part->SetActivity(kActivityIdle, true, true, true);
        }
    }

    if (cascade) {
        ScriptDict cascadeParts;
        if (newDef != nullptr) {
            if (newDef->m_table.GetTable("cascade_parts", cascadeParts))
                for (int32_t other = 0; other < kPartSlots; ++other) {
                    if (other == slot) continue;
                    if (const char* name = NonEmptyAt(cascadeParts, other)) {
                        const PathString cascaded(name);
                        EquipPart(other, cascaded.c_str(), false, false);
                    }
                }
        } else if (oldDefIndex >= 0 && defs != nullptr) {
            const EntityDef* oldDef = defs->GetAt(uint32_t(oldDefIndex));
            if (oldDef != nullptr && oldDef->m_table.GetTable("cascade_parts", cascadeParts))
                for (int32_t other = 0; other < kPartSlots; ++other)
                    if (other != slot && NonEmptyAt(cascadeParts, other) != nullptr)
                        EquipPart(other, "", false, false);
        }
    }
    return true;
}

void Vehicle::EquipDefaultParts() {
    if (m_def == nullptr) return;
    ScriptDict defaults;
    if (!m_def->m_table.GetTable("default_parts", defaults)) return;
    for (int32_t slot = 0; slot < kPartSlots; ++slot)
        if (const char* name = NonEmptyAt(defaults, slot)) {
            const PathString part(name);
            EquipPart(slot, part.c_str(), false, false);
        }
}

bool Vehicle::SetUpgradeGrade(int32_t upgradeSlot, int32_t grade) {
    if (m_def == nullptr) return false;
    const ScriptDict& table = m_def->m_table;
    if (!table.GetBoolDef("upgradable_vehicle", true)) return true;
    if (upgradeSlot < 0 || upgradeSlot >= kUpgradeSlots) {
        KYV_LOG_ERROR("Vehicle upgrade slot must be equal 0, 1 or 2. And got %d", upgradeSlot);
        return false;
    }
    if (grade < 0 || grade > kMaxGrade) {
        KYV_LOG_ERROR("Vehicle upgrade has grade in range [ 0, %d ]. And got %d", kMaxGrade, grade);
        return false;
    }
    ScriptDict upgrades, entry;
    if (!table.GetTable(kUpgradeKeys[upgradeSlot], upgrades) || !upgrades.GetTableAt(grade, entry))
        return false;
    for (int32_t slot = 0; slot < kPartSlots; ++slot) {
        const char* name = nullptr;
        if (entry.GetValueTypeAt(slot) != ScriptValueType::String || !entry.GetStringAt(slot, name)) continue;
        const PathString part(name != nullptr ? name : "");
        EquipPart(slot, part.c_str(), false, false);
    }
    int32_t* kits[kUpgradeSlots] = {&m_bodyKit, &m_engineKit, &m_suspensionKit};
    *kits[upgradeSlot] = grade;
    return true;
}

bool Vehicle::CheckTeamId(int32_t team) {
    if (team < 0 || team > kMaxTeam) {
        KYV_LOG_ERROR("Vehicle TeamID must be in range [ 0, %d ]. And got %d", kMaxTeam, team);
        return false;
    }
    m_teamKit = team;
    return true;
}

// --- Driver, cabin and effects ---------------------------------------------------------

// The vehicle's own settings that come from its definition alone (the motor
// sound table, the warp force, the hit damage, the glass): taken at spawn,
// and again when a vehicle comes back from a save image without a spawn.
void Vehicle::TakeVehicleDefinitionSettings(const ScriptDict& defTable) {
    const char* defName = DefNameOf(*this);
    const char* motorTable = nullptr;
    if (defTable.GetString("motor_snd", motorTable) && motorTable != nullptr) {
        ScriptDict motor;
        if (!GetScriptServer().GetGlobals().GetTable(motorTable, motor))
            KYV_LOG_ERROR("failed to get table '%s' defined for %s.motor_snd", motorTable, defName);
        else if (!m_motor.Load(motor, motorTable))
            KYV_LOG_ERROR("table '%s' defined for %s.motor_snd is invalid", motorTable, defName);
    }

    float warp = 0.0f;
    if (defTable.GetFloat("warp_force_factor", warp)) m_warpForceFactor = warp;
    Vec3 damage;
    if (defTable.GetVec3("damage_val", damage)) m_hitDamage = damage;

    ScriptDict glass;
    if (defTable.GetTable("glass", glass)) {
        const char* effect = nullptr;
        float impulse = 0.0f;
        if (!glass.GetString("effect", effect) || glass.GetValueType("effect") != ScriptValueType::String) {
            KYV_LOG_ERROR("'%s.glass.effect' not defined or invalid!", defName);
        } else if (glass.GetValueType("impulse") != ScriptValueType::Number ||
                   !glass.GetFloat("impulse", impulse)) {
            KYV_LOG_ERROR("'%s.glass.impulse' not defined or invalid!", defName);
        } else if (impulse < 0.0f) {
            KYV_LOG_ERROR("'%s.glass.impulse' must be positive!", defName);
            m_glassBreakSpeed = FLT_MAX;
        } else {
            m_glassBreakSpeed = impulse;
        }
    }
}

void Vehicle::SpawnDriver(const char* defName) {
    RemoveEntity(m_driver);
    EntityContainer* container = GetEntityContainer();
    // Only a driver definition is spawned: another class would be made and
    // removed again, and a vehicle definition (this one, say) would spawn
    // its own driver in turn, without end.
    const EntityDefs* defs = GetEntityDefs();
    const EntityDef* def = defs != nullptr && defName != nullptr ? defs->Find(defName) : nullptr;
    bool driverDef = false;
    for (const ClassInfo* info = def != nullptr ? def->m_class : nullptr; info != nullptr;
         info = info->m_base)
        driverDef = driverDef || std::strcmp(info->m_name, "VehicleDriver") == 0;
    BaseEntity* driver =
        container != nullptr && driverDef ? container->SpawnEntityByDefName(nullptr, defName) : nullptr;
    if (!IsKindOfGameClass(driver, "VehicleDriver")) {
        if (driver != nullptr) driver->Remove();
        KYV_LOG_ERROR("Failed spawn driver entity for def '%s' for vehicle '%s'!",
                      defName != nullptr ? defName : "", GetName());
        return;
    }
    driver->SetMaxViewDist(GetEffectiveViewDist() * 0.5f);
    driver->m_flags = uint8_t(driver->m_flags | kEntityRuntime);
    AddChild(driver);
    driver->SetTransform(GetWorldTransform());
    if (g_driverActivitiesReader != nullptr) g_driverActivitiesReader(this, driver);
    m_driver = driver->m_id;
}

void Vehicle::SpawnCabin(const ScriptDict& defTable) {
    const char* name = nullptr;
    if (!defTable.GetString("cabin_def", name) || name == nullptr) return;
    const PathString cabinDef(name);
    Cabin* cabin = SpawnCabinEntity(cabinDef.c_str());
    if (cabin == nullptr) return;
    m_cabin = cabin->m_id;
    // Hidden through its render object too: the flag alone leaves the
    // model drawn over the body until the first cabin view.
    cabin->m_flags = uint8_t(cabin->m_flags | kEntityRuntime);
    cabin->SetHidden(true);
    m_cabinView = false;
    AddChild(cabin);
}

bool Vehicle::AttachAlarmEffect(const ScriptDict& alarm) {
    const char* joint = nullptr;
    const char* effectName = nullptr;
    if (!alarm.GetString("jointName", joint) || !alarm.GetString("effect", effectName) ||
        StrIsEmpty(effectName))
        return true;
    const PathString jointName(joint != nullptr ? joint : "");
    const PathString effectText(effectName);
    const int32_t bone = jointName.IsEmpty() ? -1 : FindBone(jointName.c_str());
    if (bone < 0) {
        KYV_LOG_ERROR("joint %s not found. effect %s will not be added to vehicle %s.", jointName.c_str(),
                      effectText.c_str(), GetName());
        return false;
    }
    EffectEntity* effect = EffectEntity::Create();
    if (effect == nullptr) return false;
    BindChildToBone(bone, effect, this);
    effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
    effect->SetEffect(effectText.c_str());
    effect->Stop();
    m_alarmEffect = effect->m_id;
    return true;
}

int32_t Vehicle::AttachExhaustEffects(BaseEntity* boneCarrier) {
    int32_t alive = 0;
    for (EntityId& id : m_exhaustEffects) {
        BaseEntity* effect = EntityId::Get(id);
        if (effect == nullptr || effect->IsRemoved())
            id = kNoEntity;
        else
            ++alive;
    }
    for (int32_t i = 0; i < 2; ++i)
        if (EntityId::Get(m_exhaustEffects[i]) == nullptr) RemoveEntity(m_boostEffects[i]);
    if (alive != 0 || boneCarrier == nullptr || m_def == nullptr) return alive;

    // Kept as copies: spawning runs scripts that may change the table.
    const PathString exhaust(m_def->GetText("exhaust_effect") != nullptr ? m_def->GetText("exhaust_effect")
                                                                         : "");
    const PathString boost(m_def->GetText("boost_effect") != nullptr ? m_def->GetText("boost_effect") : "");
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t bone = boneCarrier->FindBone(kSmokeBones[i]);
        if (bone < 0) continue;
        const struct {
            const PathString& name;
            EntityId& id;
        } kinds[2] = {{exhaust, m_exhaustEffects[i]}, {boost, m_boostEffects[i]}};
        for (const auto& kind : kinds) {
            if (kind.name.IsEmpty()) continue;
            EffectEntity* effect = EffectEntity::Create();
            if (effect == nullptr) continue;
            effect->SetEffect(kind.name.c_str());
            effect->m_effect.Stop();
            effect->JoinUpdatingList(true);
            effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
            BindChildToBone(bone, effect, boneCarrier);
            kind.id = effect->m_id;
        }
    }
    return alive;
}

Vehicle* SpawnVehicleByDefName(const char* defName) {
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr || defName == nullptr) return nullptr;
    BaseEntity* entity = container->SpawnEntityByDefName(nullptr, defName);
    Vehicle* vehicle = KyvCast<Vehicle>(entity);
    if (vehicle == nullptr && entity != nullptr) entity->Remove();
    // A vehicle whose spawn failed has removed itself: it is no vehicle to use.
    return vehicle != nullptr && !vehicle->IsRemoved() ? vehicle : nullptr;
}

} // namespace kyv::ai
