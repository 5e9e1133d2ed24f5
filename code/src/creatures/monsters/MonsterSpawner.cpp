// MonsterSpawner: the data description, the load checks, the update and the
// spawn of one copy.
#include "creatures/monsters/MonsterSpawner.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/Squad.h"
#include "render/ModelInstance.h"
#include "scene/Scene.h"
#include "world/ai/NavHulls.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/TagPoint.h"
#include "world/entity/XmlAttributes.h"

// A macro rather than a function, so that __LINE__ gives the line of the check that failed.
#define SPAWNER_LOG_ERROR(...)                                                                               \
    ::kyv::LogPrint("Pelnor/MonsterSpawner", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

using SpawnerDesc = DataDescFor<MonsterSpawner>;
// Keyed entries tie a field to the level data key that sets it. The saved ones have no key:
// PostLoad and the spawn work their values out, and they are listed so that they go into the save.
constexpr DataDescEntry kMonsterSpawnerEntries[] = {
    SpawnerDesc::Field(&MonsterSpawner::m_prototypeNpcName, "m_prototypeNpcName", kDescKeyed,
                       "prototype_npc"),
    SpawnerDesc::Field(&MonsterSpawner::m_squadName, "m_squadName", kDescKeyed, "squad_name"),
    SpawnerDesc::Field(&MonsterSpawner::m_goalEntity, "m_goalEntity", kDescKeyed, "goal_entity"),
    SpawnerDesc::Field(&MonsterSpawner::m_commandType, "m_commandType", kDescKeyed, "command_type"),
    SpawnerDesc::Field(&MonsterSpawner::m_active, "m_active", kDescKeyed, "is_active"),
    SpawnerDesc::Field(&MonsterSpawner::m_spawnDelay, "m_spawnDelay", kDescKeyed, "spawn_delay"),
    SpawnerDesc::Field(&MonsterSpawner::m_maxActiveNPC, "m_maxActiveNPC", kDescKeyed, "max_active_npc"),
    SpawnerDesc::Field(&MonsterSpawner::m_maxSpawnNPC, "m_maxSpawnNPC", kDescKeyed, "max_spawn_npc"),
    SpawnerDesc::Field(&MonsterSpawner::m_minDistance, "m_minDistance", kDescKeyed, "min_distance"),
    SpawnerDesc::Field(&MonsterSpawner::m_maxDistance, "m_maxDistance", kDescKeyed, "max_distance"),
    SpawnerDesc::Field(&MonsterSpawner::m_forceRunTo, "m_forceRunTo", kDescKeyed, "force_runto"),
    SpawnerDesc::Field(&MonsterSpawner::m_prototypeDefName, "m_prototypeDefName", kDescSaved),
    SpawnerDesc::Field(&MonsterSpawner::m_skinId, "m_skinId", kDescSaved),
    SpawnerDesc::Field(&MonsterSpawner::m_squad, "m_squad", kDescSaved),
    SpawnerDesc::Field(&MonsterSpawner::m_lastSpawnTime, "m_lastSpawnTime", kDescSaved),
    SpawnerDesc::Field(&MonsterSpawner::m_hullType, "m_hullType", kDescSaved),
    SpawnerDesc::Field(&MonsterSpawner::m_spawnCount, "m_spawnCount", kDescSaved),
    SpawnerDesc::Output(&MonsterSpawner::m_onNpcSpawn, "m_onNpcSpawn", "OnNpcSpawn"),
    SpawnerDesc::Output(&MonsterSpawner::m_allNpcSpawn, "m_allNpcSpawn", "OnLastNpcSpawn"),
    SpawnerDesc::Input<&MonsterSpawner::ActionActivate>("ActionActivate", "Activate"),
    SpawnerDesc::Input<&MonsterSpawner::ActionDeactivate>("ActionDeactivate", "Deactivate"),
};

// The factory that InstallMonsterSpawnerClass registers; whoever calls it receives the new object.
kyvUnk* CreateMonsterSpawner() {
    return new MonsterSpawner();
}

// The present entity of that name in the level; null for none, an empty
// name or without a container.
BaseEntity* SpawnerFindByName(const char* name) {
    const EntityContainer* container = GetEntityContainer();
    if (container == nullptr || name == nullptr || name[0] == '\0') return nullptr;
    BaseEntity* entity = container->FindEntityByName(name);
    return entity != nullptr && !entity->IsRemoved() ? entity : nullptr;
}

// The skin a model instance shows (0 before one was chosen), as the save
// image counts it.
int32_t SpawnerCurrentSkin(const BaseEntity& entity) {
    const ModelInstance* instance = entity.m_modelInstance;
    if (instance == nullptr) return 0;
    return instance->GetSelectedSkin() > 0 ? instance->GetSelectedSkin() : 0;
}

// A view distance test where a distance of 0 or less reaches nothing (the
// scene's test squares the distance).
bool SpawnerViewWithin(const Scene& scene, const Vec3& point, float distance) {
    // Without the first test a distance of -5 would be squared to 25 and reach as far as 5.
    return distance > 0.0f && scene.IsWithinViewDistance(point, distance);
}

} // namespace

// Linked to the base entity's description, so the table above lists only what the spawner adds.
// constinit has it ready before any constructor of a global object runs.
constinit const DataDescHeader g_monsterSpawnerDataDesc =
    MakeDataDesc(kMonsterSpawnerEntries, "MonsterSpawner", &g_baseEntityDataDesc);

// The record is looked up on the first call and kept. The class must be installed by then, because
// the result of the lookup is dereferenced at once.
ClassInfo& MonsterSpawner::ClassRecord() {
    static ClassInfo& record = *FindGameClass("MonsterSpawner");
    return record;
}

MonsterSpawner* MonsterSpawner::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<MonsterSpawner*>(object) : nullptr;
}

// Hull 0 gives the spawner valid bounds until a prototype is known and SetHullType runs again with
// its hull.
MonsterSpawner::MonsterSpawner() {
    SetClass(&ClassRecord());
    SetHullType(0);
}

MonsterSpawner::~MonsterSpawner() = default;

const DataDescHeader* MonsterSpawner::GetDataDesc() const {
    return &g_monsterSpawnerDataDesc;
}

// --- Hull and properties ---------------------------------------------------------------

void MonsterSpawner::SetHullType(int32_t hull) {
    // A hull outside the table is ignored and the former one stays. Bounds and m_hullType are
    // changed together, so the box matches the hull that the copies get.
    if (hull < 0 || hull >= kNavHullCount) return;
    const BoundingBox& box = kNavHulls[hull].bounds;
    SetLocalBounds(box.min * kHullBoundsScale, box.max * kHullBoundsScale);
    m_hullType = hull;
}

// The prototype must already be in the level when its key is set: if it is not found, the property
// is refused and the base class does not see it. Its hull is taken over at once, ahead of
// PostLoad. Other keys go straight to the base.
bool MonsterSpawner::SetProperty(const char* key, const char* text) {
    if (key != nullptr && StrCmp(key, "prototype_npc") == 0) {
        const BaseMonster* prototype = BaseMonster::Cast(SpawnerFindByName(text));
        if (prototype == nullptr) return false;
        SetHullType(prototype->m_hullType);
    }
    return BaseEntity::SetProperty(key, text);
}

// --- Load ---------------------------------------------------------------------------------

bool MonsterSpawner::PostLoad() {
    // The checks below run in order, and the first name that is missing or not found ends the load
    // with false, so the steps after it do not happen. Values that are merely out of range are
    // corrected and the load goes on.
    if (!BaseEntity::PostLoad()) return false;

    // The copies take the spawner's heading: it must lie in the ground plane.
    const Vec3 direction = GetDir();
    if (std::fabs(direction.y) > kTiltTolerance) {
        SPAWNER_LOG_ERROR("MonsterSpawner %s was set w/ improper direction", GetName());
        // Dropping the height keeps the compass heading: (0, 0.6, 0.8) becomes (0, 0, 0.8), which
        // is normalized to (0, 0, 1) before it is set.
        Vec3 level{direction.x, 0.0f, direction.z};
        // Straight up or down has no horizontal part: the default heading.
        if (level.LengthSquared() < 1e-12f) level = Vec3{0.0f, 0.0f, -1.0f};
        SetPosDir(level.GetNormalized(), GetWorldPosition());
    }

    // An inactive spawner gets no updates until ActionActivate turns them on.
    SetUpdating(m_active);

    // A minimum of 8 with a maximum of 5 becomes 5, and -2 with 10 becomes 0. A negative maximum
    // pulls the minimum below zero too; SpawnerViewWithin then answers false for both.
    if (m_minDistance > m_maxDistance)
        m_minDistance = m_maxDistance;
    else if (m_minDistance < 0.0f)
        m_minDistance = 0.0f;

    if (m_prototypeNpcName.IsEmpty()) {
        SPAWNER_LOG_ERROR("'%s': Not seted prototype NPC name", GetName());
        return false;
    }
    const BaseMonster* prototype = BaseMonster::Cast(SpawnerFindByName(m_prototypeNpcName.c_str()));
    if (prototype == nullptr) {
        SPAWNER_LOG_ERROR("'%s': Can't find prototype NPC '%s'", GetName(), m_prototypeNpcName.c_str());
        return false;
    }
    // From here on everything a copy needs is held by the spawner itself: hull, relationship
    // group, definition name and skin. SpawnNpc works from these values and does not look the
    // prototype up again.
    SetHullType(prototype->m_hullType);
    SetRelationshipGroup(prototype->m_relationshipGroup);
    const char* defName = prototype->GetDefName();
    m_prototypeDefName = defName != nullptr ? defName : "";
    m_skinId = SpawnerCurrentSkin(*prototype);
    // The field changes its meaning here: "wolf" becomes "wolf_cpy", the base for the names of the
    // copies. Save puts the prototype's own name back. A name with no room for the suffix stays as
    // it is.
    if (m_prototypeNpcName.Length() + kCopySuffixLength <= decltype(m_prototypeNpcName)::kCapacity)
        m_prototypeNpcName.Append("_cpy");

    if (m_squadName.empty()) {
        SPAWNER_LOG_ERROR("'%s': Not seted squad name", GetName());
        return false;
    }
    // Only the upper end is limited. With 0 or less, the member count in Update is never below the
    // maximum, so no copy is made.
    if (m_maxActiveNPC > kMaxActiveNpc) {
        SPAWNER_LOG_ERROR("'%s': max active npc can not be greater then %d", GetName(), kMaxActiveNpc);
        m_maxActiveNPC = kMaxActiveNpc;
    }
    const Squad* squad = Squad::Cast(SpawnerFindByName(m_squadName.c_str()));
    if (squad == nullptr) {
        SPAWNER_LOG_ERROR("'%s': Can't find squad '%s'", GetName(), m_squadName.c_str());
        return false;
    }
    m_squad = squad->m_id;

    // This only proves that such a point exists within kGoalSearchRadius. The point is not kept;
    // FindGoal searches again for each copy, within that creature's own awareness distance.
    if (m_commandType == kCommandTagPoint || m_commandType == kCommandTagPointAlt) {
        if (m_goalEntity.empty()) {
            SPAWNER_LOG_ERROR("'%s': Not seted tagPoint", GetName());
            return false;
        }
        TagPoint* found[1] = {};
        if (TagPoint::FindNearby(found, 1, m_goalEntity.c_str(), GetWorldPosition(), kGoalSearchRadius) < 1) {
            SPAWNER_LOG_ERROR("'%s': Can't find no one tagPoint '%s'", GetName(), m_goalEntity.c_str());
            return false;
        }
    } else if (m_commandType == kCommandEntity) {
        if (m_goalEntity.empty()) {
            SPAWNER_LOG_ERROR("'%s': Not seted goal entity", GetName());
            return false;
        }
        // The entity is not kept either: FindGoal looks the name up at each spawn, so a goal that
        // has gone by then gives a copy without a run.
        if (SpawnerFindByName(m_goalEntity.c_str()) == nullptr) {
            SPAWNER_LOG_ERROR("'%s': Can't find goal entity '%s'", GetName(), m_goalEntity.c_str());
            return false;
        }
    }
    return true;
}

void MonsterSpawner::DrawDebug() {
    BaseEntity::DrawDebug();
}

// --- Update ---------------------------------------------------------------------------------

Squad* MonsterSpawner::GetSquad() const {
    // Resolved from the id at each call, so a squad that has been removed gives null instead of a
    // stale pointer.
    return Squad::Cast(GetPresentEntity(m_squad));
}

// Nearer than the minimum is never out of sight, and beyond the maximum always is. Between them
// visibility decides: with 10 and 50, a view 5 away refuses, one 30 away refuses only while the
// spawner is visible, and one 60 away allows the spawn.
bool MonsterSpawner::IsOutOfSight() {
    const Scene& scene = GetScene();
    const Vec3 position = GetWorldPosition();
    if (SpawnerViewWithin(scene, position, m_minDistance)) return false;
    return !(SpawnerViewWithin(scene, position, m_maxDistance) && IsVisible(kSeenViewMask));
}

void MonsterSpawner::Update() {
    if (!m_active) {
        SetUpdating(false);
        return;
    }
    // The delay must be exceeded, not just reached: after a spawn at 100 with a delay of 5, time
    // 105 still waits. The spawn time moves only when a copy is completed, so a failed attempt is
    // not held back by a new delay.
    if (!(GetGameTimer().GetGameTime() > m_lastSpawnTime + m_spawnDelay)) return;
    const Squad* squad = GetSquad();
    if (squad != nullptr) {
        // Counts all members of the squad, so creatures that came from elsewhere use up places
        // too.
        if (squad->GetMemberCount() >= m_maxActiveNPC || !IsOutOfSight()) return;
    } else if (m_squad.IsNone()) {
        // No squad was ever found (the load logged it): nothing to feed.
        return;
    }
    // A squad that is gone makes the attempt remove the spawner.
    if (SpawnNpc()) m_thinkDelay = m_spawnDelay;
}

// PostLoad added "_cpy" to the name, and a load from that name would look for a prototype that
// does not exist. After the base has written its fields, the attribute is therefore overwritten
// with the prototype's own name.
bool MonsterSpawner::Save(xml::Node& node) {
    if (!BaseEntity::Save(node)) return false;
    const size_t length = m_prototypeNpcName.Length();
    // The length test comes first because the comparison starts four characters before the end,
    // which a shorter name does not have. "wolf_cpy" has 8 characters: the last 4 match and the
    // first 4 are the prototype.
    if (length <= kCopySuffixLength ||
        std::strcmp(m_prototypeNpcName.c_str() + length - kCopySuffixLength, "_cpy") != 0)
        return true;
    const std::string prototype(m_prototypeNpcName.c_str(), length - kCopySuffixLength);
    // The name is put back only if that prototype is still present and no entity bears the
    // suffixed name itself, since that entity might be the one meant.
    if (BaseMonster::Cast(SpawnerFindByName(prototype.c_str())) == nullptr ||
        SpawnerFindByName(m_prototypeNpcName.c_str()) != nullptr)
        return true;
    return SetXmlAttribute(node, "prototype_npc", prototype.c_str());
}

// --- The spawn ------------------------------------------------------------------------------

FixedString<59> MonsterSpawner::MakeCopyName() const {
    constexpr size_t kNameCapacity = FixedString<59>::kCapacity;
    // Used without a null test: SpawnNpc has already made sure that there is a container.
    const EntityContainer* container = GetEntityContainer();
    std::string prefix = m_prototypeNpcName.c_str();
    // A number after a name near the capacity would be cut off, and the cut
    // name might be taken: the prefix gives way to the number instead. Each
    // pass shortens the prefix, and a bare number always fits.
    for (;;) {
        const std::string name = container->GenerateUniqueName(prefix.c_str());
        if (name.size() <= kNameCapacity) return FixedString<59>(name.c_str());
        // A prefix of 59 characters with a two-digit number makes 61, so the prefix is cut to 57
        // and the next pass gives 59. If the number has meanwhile grown to three digits, another
        // pass cuts to 56.
        const size_t digits = name.size() - prefix.size();
        prefix.resize(digits < kNameCapacity ? kNameCapacity - digits : 0);
    }
}

// A named entity is taken at any distance; tag points count only within awareDistance, and the one
// nearest to the point wins. Null means that the copy gets no run.
BaseEntity* MonsterSpawner::FindGoal(const Vec3& point, float awareDistance) const {
    if (m_commandType == kCommandEntity) return SpawnerFindByName(m_goalEntity.c_str());
    if (m_commandType != kCommandTagPoint && m_commandType != kCommandTagPointAlt) return nullptr;
    if (m_goalEntity.empty()) return nullptr;
    TagPoint* found[TagPoint::kMaxIndex] = {};
    const int32_t count =
        TagPoint::FindNearby(found, TagPoint::kMaxIndex, m_goalEntity.c_str(), point, awareDistance);
    TagPoint* nearest = nullptr;
    float nearestSq = 0.0f;
    for (int32_t i = 0; i < count && i < TagPoint::kMaxIndex; ++i) {
        if (found[i] == nullptr) continue;
        const float distanceSq = (found[i]->GetWorldPosition() - point).LengthSquared();
        // The first candidate is taken without a comparison, since nearestSq means nothing until
        // then. Of two equally near points the first stays.
        if (nearest == nullptr || distanceSq < nearestSq) {
            nearest = found[i];
            nearestSq = distanceSq;
        }
    }
    return nearest;
}

bool MonsterSpawner::SpawnNpc() {
    Squad* squad = GetSquad();
    // Update comes here with a null squad only when one was once found, so its loss is final and
    // the spawner removes itself.
    if (squad == nullptr) {
        SPAWNER_LOG_ERROR("'%s' Can't find squad", GetName());
        Remove();
        return false;
    }
    const Matrix4& transform = GetWorldTransform();
    const Vec3 position = transform.GetTranslation();
    // The heading is the negated third row: an untilted, unturned transform has (0, 0, 1) there
    // and faces (0, 0, -1), the default heading PostLoad uses.
    const Vec3 heading = -transform.GetRow(2);

    // A negative limit means no limit, and 0 allows no copy at all. These tests stand before
    // anything is made, so returning here leaves nothing to clean up.
    if (m_maxSpawnNPC >= 0 && m_spawnCount >= m_maxSpawnNPC) return false;
    if (squad->GetMemberCount() >= Squad::kMaxMembers) return false;
    EntityContainer* container = GetEntityContainer();
    const EntityDefs* defs = GetEntityDefs();
    if (container == nullptr || defs == nullptr) return false;
    const uint32_t entry = defs->FindEntry(m_prototypeDefName.c_str());
    // An index at or past the count stands for a definition that was not found.
    const EntityDef* def = entry < defs->GetCount() ? defs->GetAt(entry) : nullptr;
    if (def == nullptr) {
        SPAWNER_LOG_ERROR("'%s': Can't find EntityDef '%s' of the prototype", GetName(),
                          m_prototypeDefName.c_str());
        return false;
    }

    // Made unspawned first: the hull must be set before the spawn builds the
    // body, which it builds where the entity stands.
    const FixedString<59> name = MakeCopyName();
    BaseEntity* entity =
        container->GetEntity(container->SpawnEntity(def->GetName(), def, name.c_str(), kNoEntity, false));
    if (entity == nullptr) return false;
    BaseMonster* creature = BaseMonster::Cast(entity);
    if (creature == nullptr) {
        SPAWNER_LOG_ERROR("'%s': EntityDef '%s' makes no creature", GetName(), def->GetName());
        // The entity is already in the container by now, so each failure from here on must remove
        // it.
        entity->Remove();
        return false;
    }
    entity->m_flags = uint8_t(entity->m_flags | kEntityRuntime);
    if (m_hullType >= 0 && m_hullType < kNavHullCount) creature->m_hullType = m_hullType;
    entity->SetPosDir(heading, position);
    entity->Spawn(def->m_table);
    // The model's skeleton puts the root back at its bind pose: placed again
    // (the body moves with it).
    entity->SetPosDir(heading, position);
    // An entity without a model instance has no skin to set, and one that already shows the right
    // skin is left alone.
    if (entity->m_modelInstance != nullptr && SpawnerCurrentSkin(*entity) != m_skinId)
        entity->SetSkinIndex(m_skinId);
    entity->SetRelationshipGroup(m_relationshipGroup);

    creature->m_squadName = squad->GetName();
    Squad::AddMember(creature, squad);
    // AddMember is not asked for a result; whether it took the creature shows in the squad id the
    // creature now holds.
    if (creature->m_squad != squad->m_id) {
        // The squad refused it (and logged why): no copy without its squad.
        entity->Remove();
        return false;
    }
    // The prototype is a deactivated template; its copies take part.
    creature->m_startInactive = false;
    if (creature->IsDeactivated()) creature->SetActive(true);

    // The goal goes as the activator, so the run heads for the very entity
    // found even when another one carries the same name.
    if (BaseEntity* goal = FindGoal(position, creature->m_distToAware))
        creature->ScriptRunTo("!activator", goal, this, m_forceRunTo);

    // Counted only when the copy is complete, so failed attempts do not use up the limit. The
    // count stops at INT32_MAX instead of overflowing when there is no limit.
    if (m_spawnCount < INT32_MAX) ++m_spawnCount;
    m_lastSpawnTime = GetGameTimer().GetGameTime();
    FireOutput(m_onNpcSpawn, creature, this);
    // Equality makes this fire with the copy that reaches the limit: with 3, on the third spawn,
    // after its ordinary output. Later attempts end at the limit test above.
    if (m_maxSpawnNPC >= 0 && m_spawnCount == m_maxSpawnNPC) FireOutput(m_allNpcSpawn, creature, this);
    // The outputs may have led to the removal of the copy. Update then sets no think delay,
    // although the count and the spawn time have already moved on.
    return !entity->IsRemoved();
}

// --- Inputs ----------------------------------------------------------------------------------

void MonsterSpawner::ActionActivate(InputData& data) {
    (void)data;
    // The last spawn time is left alone, so the delay still runs from the latest copy and not from
    // the activation.
    m_active = true;
    SetUpdating(true);
}

void MonsterSpawner::ActionDeactivate(InputData& data) {
    (void)data;
    // Stops further spawns only; copies already made and the spawn count stay as they are.
    m_active = false;
    SetUpdating(false);
}

bool InstallMonsterSpawnerClass() {
    // Must have run before the first spawner is built, since the constructor asks for the class
    // record.
    return InstallGameClass("MonsterSpawner", sizeof(MonsterSpawner), &CreateMonsterSpawner, nullptr,
                            nullptr);
}

} // namespace kyv::game
