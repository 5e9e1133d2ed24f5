// The entity container: spawning, ids and names, the per-frame update,
// deferred deletion, the entity part of Scene.xml and the script class.
#include "world/entity/EntityContainer.h"

#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "core/Cvar.h"
#include "core/FixedString.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/BreakableEntity.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/EntityIdList.h"
#include "world/entity/EntityNetwork.h"
#include "world/entity/FlareInstance.h"
#include "world/entity/ObstacleList.h"
#include "world/entity/RulesStatus.h"
#include "world/entity/TagPoint.h"

namespace kyv::ai {

Cvar g_aiUpdate("ai_update", "1", "Runs the entity update", CVAR_NOSAVE, 0, 1);
Cvar g_aiDebugDrawDistance("ai_debugDrawDistance", "100", "Distance of the entities' debug drawing", CVAR_NOSAVE,
                           0.0f, 1000.0f);
Cvar g_aiDebugDistanceForNames("ai_debugDistanceForNames", "50", "Distance of the entities' debug names",
                               CVAR_NOSAVE, 0.0f, 100.0f);
Cvar g_aiDrawDebugDefName("ai_drawDebugDefName", "0", "Shows the definition names in the debug drawing",
                          CVAR_NOSAVE, 0, 1);

namespace {

EntityContainer* g_container = nullptr;

constexpr uint32_t kAllGameplayModes = 0xFFFFFFFFu;
// Sent to every kernel module once all entities are gone.
constexpr int32_t kEventEntitiesRemoved = 50003;
// Below this a think delay has run out.
constexpr float kThinkDelayEpsilon = 0.000001f;
// The entities of the update pass are asked for this many turns ahead.
constexpr int32_t kPrefetchAhead = 8;

// The game-mode bits of the running game. Without gameplay rules, and in the
// modes that take every entity, each entity of a level file loads.
uint32_t CurrentGameplayModes() { return GetCurrentGameplayMask(); }

bool HasGameplayMode(const xml::Node& element) {
    const uint32_t modes = CurrentGameplayModes();
    if (modes == kAllGameplayModes) return true;
    uint32_t mask = kAllGameplayModes;
    GetXmlAttributeUInt(element, "GameplaysMask", mask);
    return (mask & modes) != 0;
}

void DestroyObject(kyvUnk* object) {
    if (object == nullptr) return;
    const ClassInfo* info = object->GetClass();
    if (info != nullptr && info->m_destroy != nullptr) info->m_destroy(object);
    else kyvUnk::Destroy(object);
}

const char* OrNa(const char* text) { return text != nullptr ? text : "n/a"; }

} // namespace

EntityContainer* GetEntityContainer() { return g_container; }

// --- Construction ------------------------------------------------------------

EntityContainer::EntityContainer() {
    SetClass(&s_classInfo);
    GameTimer& timer = GetGameTimer();
    timer.SetGameTime(0.0f);
    timer.SetDelta(0.0f);
    timer.SetFrameCounter(1);
    BaseEntity::ReserveLinkPool();
    BaseEntity::ReserveModelInstancePool();
    EntityIdList::Clear();
    AutoFadeRemoveList::Clear();
    ContactPairs::Init();
    FlareInstance::InitShared();
}

EntityContainer::~EntityContainer() {
    RemoveAll();
    ObstacleList::Clear();
    // Signs remove themselves when they go; any left would name ids a later
    // container hands out again.
    TrafficatorsList::Clear();
    ContactPairs::Free();
    BreakableEntity::ReleasePoolPages();
    BaseEntity::ReleaseLinkPool();
    BaseEntity::ReleaseModelInstancePool();
    FlareInstance::ReleaseShared();
}

// --- Spawning and ids ----------------------------------------------------------

EntityId EntityContainer::SpawnEntity(const char* defName, const EntityDef* def, const char* entityName, EntityId id,
                                      bool spawn) {
    if (m_all.GetCount() >= kMaxEntities) {
        KYV_LOG_ERROR("Maximum allowed entities (%d) reached, for game mode creation of '%s' (%s) is forbidden",
                      kMaxEntities, OrNa(entityName), OrNa(defName));
        return kNoEntity;
    }
    if (def == nullptr) {
        KYV_LOG_ERROR("SpawnEntity: no entityDef '%s' for entity '%s'", OrNa(defName), OrNa(entityName));
        return kNoEntity;
    }
    const ClassInfo* info = def->m_class;
    kyvUnk* object = info != nullptr && info->m_create != nullptr ? info->m_create() : nullptr;
    if (object == nullptr) {
        KYV_LOG_ERROR("SpawnEntity: could create entity of class '%s' for entityDef '%s'",
                      OrNa(info != nullptr ? info->m_name : nullptr), OrNa(defName));
        return kNoEntity;
    }
    BaseEntity* entity = KyvCast<BaseEntity>(object);
    if (entity == nullptr) {
        KYV_LOG_ERROR("SpawnEntity: object of class '%s' for entityDef '%s' is not Entity", OrNa(info->m_name),
                      OrNa(defName));
        DestroyObject(object);
        return kNoEntity;
    }
    entity->m_def = def;
    if (!StrIsEmpty(entityName)) entity->m_name = entityName;

    if (id.IsNone()) {
        if (AllocateId(entity).IsNone()) { // only a full list, which the limit above keeps away
            DestroyObject(entity);
            return kNoEntity;
        }
    } else {
        entity->m_id = id;
        if (!AddWithOwnId(entity)) {
            KYV_LOG_ERROR("EntityContainer::CreateEntityForLoad: Could not add object with own id: '%s'",
                          EntityDescription(entity));
            // Nothing holds it: it would be lost with its memory.
            DestroyObject(entity);
            return kNoEntity;
        }
    }
    entity->Precache();
    if (spawn) entity->Spawn(def->m_table);
    // On a network server an entity of a synchronised definition is sent to
    // the clients under a network id of its own.
    if (GetEntityNetwork().IsServer() && entity->m_netId == -1 && EntityDef::IsNetworkSynced(*def))
        SetNetId(entity, kNoEntity);
    return entity->m_id;
}

BaseEntity* EntityContainer::SpawnEntityByDefName(const char* entityName, const char* defName) {
    EntityDefs* defs = GetEntityDefs();
    const uint32_t entry = defs != nullptr ? defs->FindEntry(defName) : 0;
    if (defs == nullptr || entry >= defs->GetCount()) return nullptr;
    return GetEntity(SpawnEntity(defName, defs->GetAt(entry), entityName, kNoEntity, true));
}

BaseEntity* EntityContainer::SpawnEntityForLoad(const char* defName, const char* entityName, EntityId id) {
    EntityDefs* defs = GetEntityDefs();
    const uint32_t entry = defs != nullptr ? defs->FindEntry(defName) : 0;
    if (defs == nullptr || entry >= defs->GetCount()) return nullptr;
    return GetEntity(SpawnEntity(defName, defs->GetAt(entry), entityName, id, false));
}

EntityId EntityContainer::AllocateId(BaseEntity* entity) {
    const EntityId id = m_all.Add(entity);
    if (id.IsNone()) return id;
    entity->m_id = id;
    if (entity->IsUpdating()) JoinUpdatingList(entity, true);
    if (!entity->m_name.IsEmpty()) m_names[entity->m_name.c_str()] = id;
    return id;
}

bool EntityContainer::AddWithOwnId(BaseEntity* entity) {
    if (entity == nullptr || !m_all.AddForceId(entity, entity->m_id)) return false;
    if (entity->m_netId != -1 && !m_network.AddForceId(entity, EntityId(entity->m_netId))) {
        m_all.Remove(entity->m_id);
        return false;
    }
    if (entity->IsUpdating()) JoinUpdatingList(entity, true);
    if (!entity->m_name.IsEmpty()) m_names[entity->m_name.c_str()] = entity->m_id;
    return true;
}

EntityId EntityContainer::SetNetId(BaseEntity* entity, EntityId netId) {
    if (entity == nullptr) return kNoEntity;
    const EntityId previous(entity->m_netId);
    if (!previous.IsNone() && previous == netId && m_network.Get(previous) == entity) return netId;
    // Decided before the new id is taken: the new one may be the old one,
    // listed again after it had been dropped.
    const bool dropOld = !previous.IsNone() && previous != netId && m_network.Get(previous) == entity;
    EntityId given = netId;
    if (netId.IsNone()) {
        given = m_network.Add(entity);
        if (given.IsNone()) return kNoEntity;
    } else if (!m_network.AddForceId(entity, netId)) {
        return kNoEntity;
    }
    // The old slot would keep pointing at the entity after its deletion.
    if (dropOld) m_network.Remove(previous);
    entity->m_netId = given.value;
    return given;
}

void EntityContainer::JoinUpdatingList(BaseEntity* entity, bool join) {
    if (entity == nullptr || entity->m_id.IsNone()) return;
    const EntityId current(entity->m_updatingIndex);
    const bool listed = !current.IsNone() && m_updating.Get(current) == entity;
    if (join) {
        if (!listed) entity->m_updatingIndex = m_updating.Add(entity).value;
        return;
    }
    if (listed) m_updating.Remove(current);
    entity->m_updatingIndex = -1;
}

void EntityContainer::QueueDeletion(EntityId id) {
    DeletionList& list = m_deletions[m_currentDeletions];
    if (list.count >= EntityList::kCapacity) {
        // Cannot happen while every queued id is a live entity of the list.
        KYV_LOG_ERROR("EntityContainer::QueueDeletion: deletion list full, entity %d is not deleted", id.value);
        return;
    }
    list.ids[list.count++] = id;
}

void EntityContainer::ReleaseNetId(BaseEntity* entity) {
    if (entity == nullptr || entity->m_netId == -1) return;
    const EntityId netId(entity->m_netId);
    if (m_network.Get(netId) == entity) m_network.Remove(netId);
    entity->m_netId = -1;
}

// --- Names -------------------------------------------------------------------------

BaseEntity* EntityContainer::FindEntityByName(const char* name) const { return GetEntity(FindIdByName(name)); }

EntityId EntityContainer::FindIdByName(const char* name) const {
    if (StrIsEmpty(name)) return kNoEntity;
    const auto found = m_names.find(name);
    return found != m_names.end() ? found->second : kNoEntity;
}

void EntityContainer::ForgetName(const BaseEntity* entity) {
    if (entity->m_name.IsEmpty()) return;
    // A later entity of the same name may have taken the entry over: it keeps it.
    const auto found = m_names.find(entity->m_name.c_str());
    if (found != m_names.end() && found->second == entity->m_id) m_names.erase(found);
}

void EntityContainer::SetEntityName(EntityId id, const char* name) {
    BaseEntity* entity = GetEntity(id);
    if (entity == nullptr || StrCmp(entity->m_name.c_str(), name) == 0) return;
    ForgetName(entity);
    entity->m_name = name;
    if (!entity->m_name.IsEmpty()) m_names[entity->m_name.c_str()] = id;
    // The tag point index is ordered by name.
    if (KyvCast<TagPoint>(entity) != nullptr) TagPoint::SortIndex();
}

const char* EntityContainer::GenerateUniqueName(const char* prefix) const {
    if (prefix == nullptr) prefix = "";
    const size_t length = StrLen(prefix);
    // 64 bits: a level name with a long number still gets a larger one.
    constexpr uint64_t kNumberLimit = 1000000000000000000ull;
    uint64_t next = 1;
    for (int32_t i = 0; i < m_all.GetCount(); ++i) {
        const char* name = m_all.GetAt(i)->m_name.c_str();
        if (StrNICmp(name, length, prefix) != 0 || StrLen(name) < length) continue;
        const char* rest = name + length;
        if (*rest == '+' || *rest == '-') ++rest; // the number's absolute value counts
        uint64_t number = 0;
        for (; *rest >= '0' && *rest <= '9'; ++rest)
            number = number < kNumberLimit ? number * 10 + uint64_t(*rest - '0') : number;
        if (number >= next) next = number + 1;
    }
    return FormatTemp("%s%llu", prefix, static_cast<unsigned long long>(next));
}

// --- Update ------------------------------------------------------------------------

bool EntityContainer::InitAllPhysics() {
    for (int32_t i = 0; i < m_all.GetCount(); ++i) {
        BaseEntity* entity = m_all.GetAt(i);
        if (entity->IsRemoved() || (entity->m_flags2 & kEntityPoseOnly) != 0) continue;
        entity->InitPhysics();
    }
    return true;
}

void EntityContainer::Update(float delta) {
    if (g_aiUpdate.GetInt() == 0) return;
    // A snapshot: entities joining or leaving the list during the pass do not
    // disturb it, and removed ones stay in memory until a later flush.
    BaseEntity* snapshot[EntityList::kCapacity];
    const int32_t count = m_updating.GetCount();
    std::memcpy(snapshot, m_updating.GetDenseEntities(), size_t(count) * sizeof(BaseEntity*));
    const int32_t frame = GetGameTimer().GetFrameCounter();
    for (int32_t i = 0; i < count; ++i) {
        // What the update reads of an entity runs from its class pointer to
        // the end of its think function (BaseEntity.h). The heap places
        // objects at 16-byte steps, so for most entities those bytes span
        // two cache lines: asking for the first and the last byte a few
        // entities ahead overlaps both loads with the thinks (asking twice
        // for one line costs next to nothing).
        if (i + kPrefetchAhead < count) {
            const BaseEntity* ahead = snapshot[i + kPrefetchAhead];
            __builtin_prefetch(ahead, 1);
            __builtin_prefetch(reinterpret_cast<const char*>(&ahead->m_pfnThink + 1) - 1, 1);
        }
        UpdateInFrame(snapshot[i], delta, frame);
    }
    EntityIdList::UpdateAll();
    AutoFadeRemoveList::Update();
    TrafficatorsList::Update();
}

void EntityContainer::UpdateEntity(BaseEntity* entity, float delta) {
    if (entity != nullptr) UpdateInFrame(entity, delta, GetGameTimer().GetFrameCounter());
}

void EntityContainer::UpdateInFrame(BaseEntity* entity, float delta, int32_t frame) {
    if (entity->m_lastUpdateFrame == frame || !entity->IsUpdating()) return;
    entity->m_lastUpdateFrame = frame;
    if (entity->m_thinkDelay < kThinkDelayEpsilon) {
        if (!entity->m_parent.IsNone()) {
            BaseEntity* parent = GetEntity(entity->m_parent);
            if (parent != nullptr && parent->IsUpdating()) UpdateInFrame(parent, delta, frame);
        }
        entity->Update();
    }
    entity->m_thinkDelay -= delta;
}

// --- Deletion ----------------------------------------------------------------------

void EntityContainer::FlushDeletions() {
    m_currentDeletions ^= 1;
    DeletionList& list = m_deletions[m_currentDeletions];
    // Destructors may remove further entities: they go to this list behind
    // the ids walked here and wait for their own second flush.
    const int32_t count = list.count;
    for (int32_t i = 0; i < count; ++i) {
        BaseEntity* entity = m_all.Get(list.ids[i]);
        // Only an entity that was removed is deleted: an id queued by an
        // entity of another container (or by one never listed here) may
        // name a live entity of this one.
        if (entity == nullptr || !entity->IsRemoved()) continue;
        JoinUpdatingList(entity, false);
        ReleaseNetId(entity);
        ForgetName(entity);
        m_all.Remove(list.ids[i]);
        DestroyObject(entity);
    }
    const int32_t later = list.count - count;
    for (int32_t i = 0; i < later; ++i) list.ids[i] = list.ids[count + i];
    list.count = later;
}

void EntityContainer::RemoveAll() {
    // Removal may spawn (or a destructor may remove) further entities; a few
    // rounds drain them all.
    for (int32_t round = 0; round < 4 && m_all.GetCount() > 0; ++round) {
        for (int32_t i = 0; i < m_all.GetCount(); ++i) {
            BaseEntity* entity = m_all.GetAt(i);
            if (!entity->IsRemoved()) entity->Remove();
        }
        FlushDeletions();
        PhysicsWorld::FreeDeletedObjects();
        FlushDeletions();
        PhysicsWorld::FreeDeletedObjects();
        // An entity removed while this container was not the global one
        // queued its id elsewhere: delete it here, or nothing ever would.
        for (int32_t i = m_all.GetCount() - 1; i >= 0; --i) {
            BaseEntity* entity = m_all.GetAt(i);
            if (!entity->IsRemoved()) continue;
            const EntityId id = m_all.GetIdAt(i);
            JoinUpdatingList(entity, false);
            ReleaseNetId(entity);
            m_all.Remove(id);
            DestroyObject(entity); // the last member moved into i was visited and kept
        }
    }
    m_all.Clear();
    m_updating.Clear();
    m_network.Clear();
    m_names.clear();
    EntityIdList::Clear();
    AutoFadeRemoveList::Clear();
    m_deletions[0].count = 0;
    m_deletions[1].count = 0;
    if (Kernel* kernel = GetKernel()) kernel->Send(-1, KernelEvent{kEventEntitiesRemoved, 0, 0});
}

// --- Scene.xml ------------------------------------------------------------------------

bool EntityContainer::LoadScene(const xml::Node& node) {
    if (StrCmp(node.name(), "EntityContainer") != 0) return false;
    for (pugi::xml_node child = node.child("Entity"); child; child = child.next_sibling("Entity")) {
        const xml::Node element(child);
        if (!HasGameplayMode(element)) continue;
        if (ReadEntity(element).IsNone()) return false;
    }
    return true;
}

bool EntityContainer::LoadSceneAsClient(const xml::Node& node) {
    if (StrCmp(node.name(), "EntityContainer") != 0) return false;
    const EntityDefs* defs = GetEntityDefs();
    if (defs == nullptr) return true;
    for (pugi::xml_node child = node.child("Entity"); child; child = child.next_sibling("Entity")) {
        const xml::Node element(child);
        if (!HasGameplayMode(element)) continue;
        const char* defName = element.attribute("Def").as_string(nullptr);
        const EntityDef* def = defName != nullptr ? defs->Find(defName) : nullptr;
        if (def == nullptr) continue;
        if (EntityDef::IsNetworkSynced(*def)) {
            EntityDef::Precache(*def); // the entity itself comes from the server
        } else if (EntityDef::IsCreatedOnClients(*def)) {
            if (ReadEntity(element).IsNone()) return false;
        }
    }
    return true;
}

EntityId EntityContainer::ReadEntity(const xml::Node& node) {
    const pugi::xml_attribute nameAttribute = node.attribute("Name");
    if (!nameAttribute) {
        KYV_LOG_ERROR("EntityContainer::ReadEntity: No name for the entity");
        return kNoEntity;
    }
    const FixedString<59> name(nameAttribute.value());
    const pugi::xml_attribute defAttribute = node.attribute("Def");
    if (!defAttribute) {
        KYV_LOG_ERROR("EntityContainer::ReadEntity: No prototype name for entity '%s'", name.c_str());
        return kNoEntity;
    }
    const FixedString<59> defName(defAttribute.value());
    const EntityDefs* defs = GetEntityDefs();
    const EntityDef* def = defs != nullptr ? defs->Find(defName.c_str()) : nullptr;
    if (def == nullptr) {
        KYV_LOG_ERROR("EntityContainer::ReadEntity: Unknown prototype for entity '%s': '%s'", name.c_str(),
                      defName.c_str());
        return kNoEntity;
    }
    if (!FindIdByName(name.c_str()).IsNone()) {
        KYV_LOG_ERROR("EntityContainer::ReadEntity: Attempting to load object '%s' of prototype '%s' but an object "
                      "with this name already exists",
                      name.c_str(), defName.c_str());
        return kNoEntity;
    }
    const EntityId id = SpawnEntity(defName.c_str(), def, name.c_str(), kNoEntity, true);
    if (id.IsNone()) return kNoEntity;
    BaseEntity* entity = GetEntity(id);
    if (entity == nullptr) {
        KYV_LOG_ERROR("EntityContainer::ReadEntity: Object with id %d was created but not loaded", id.value);
        return kNoEntity;
    }
    return entity->Load(node) ? id : kNoEntity;
}

bool EntityContainer::SaveScene(xml::Node& node, bool withNetworkEntities) {
    for (int32_t i = 0; i < m_all.GetCount(); ++i) {
        BaseEntity* entity = m_all.GetAt(i);
        // What the server's snapshots made has no name of its own (they
        // carry none), so of the server's entities only the named ones can
        // be written.
        const bool announced = withNetworkEntities && entity->m_netId != -1;
        if (announced ? entity->m_name.IsEmpty() : (entity->m_flags & kEntityRuntime) != 0) continue;
        xml::Node element = xml::Node::AppendChild(node, "Entity");
        if (element.IsEmpty()) continue;
        if (!entity->Save(element)) node.remove_child(element);
    }
    return true;
}

// --- The container global -----------------------------------------------------------

EntityContainer* CreateEntityContainer() {
    if (g_container != nullptr) {
        KYV_LOG_ERROR("CreateEntityContainer: a container exists already");
        return nullptr;
    }
    EntityContainer* container = new EntityContainer();
    if (container == nullptr) return nullptr;
    container->SetClass(&EntityContainer::s_classInfo);
    NamedObjectRegistry::Register("EntityContainer", container);
    g_container = container;
    detail::g_entityIds = &container->GetAllEntities();
    return container;
}

void DestroyEntityContainer() {
    EntityContainer* container = g_container;
    if (container == nullptr) return;
    NamedObjectRegistry::Entry* entry = NamedObjectRegistry::Find("EntityContainer");
    if (entry != nullptr && entry->m_object == container) NamedObjectRegistry::Erase(entry);
    ScriptServer& scripts = GetScriptServer();
    if (scripts.IsStarted()) {
        ScriptDict globals = scripts.GetGlobals();
        ScriptDict ai;
        if (globals.GetTable("ai", ai)) ai.SetNil("Container");
        globals.SetNil("Entities");
    }
    // The global stays until the entities are gone: their removal queues
    // their ids in it and resolves ids through it.
    DestroyObject(container);
    g_container = nullptr;
    detail::g_entityIds = nullptr;
}

// --- Helpers ---------------------------------------------------------------------------

bool GetXmlAttributeUInt(const xml::Node& node, const char* name, uint32_t& out) {
    if (node.IsEmpty() || name == nullptr) return false;
    const pugi::xml_attribute attribute = node.attribute(name);
    return attribute && XmlUIntFromText(attribute.value(), out);
}

bool XmlUIntFromText(const char* text, uint32_t& out) {
    if (text == nullptr) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (*p == '-') return false; // below the range
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(p, &end, 0);
    if (end == p || errno == ERANGE || value > 0xFFFFFFFFull) return false;
    out = uint32_t(value);
    return true;
}

Vec3 ClosestPointInOrientedBox(const OrientedBox& box, const Vec3& point) {
    Vec3 local = box.transform.InverseRigid().TransformPoint(point);
    local.x = local.x < box.min.x ? box.min.x : (local.x > box.max.x ? box.max.x : local.x);
    local.y = local.y < box.min.y ? box.min.y : (local.y > box.max.y ? box.max.y : local.y);
    local.z = local.z < box.min.z ? box.min.z : (local.z > box.max.z ? box.max.z : local.z);
    return box.transform.TransformPoint(local);
}

BoundingBox TransformBoxBounds(const Matrix4& matrix, const BoundingBox& box) {
    BoundingBox out{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p = matrix.TransformPoint(box.GetCorner(corner));
        out.min = {p.x < out.min.x ? p.x : out.min.x, p.y < out.min.y ? p.y : out.min.y,
                   p.z < out.min.z ? p.z : out.min.z};
        out.max = {p.x > out.max.x ? p.x : out.max.x, p.y > out.max.y ? p.y : out.max.y,
                   p.z > out.max.z ? p.z : out.max.z};
    }
    return out;
}

// --- The script class ------------------------------------------------------------------

namespace {

EntityContainer* ScriptSelf(IScriptMethodCall& call) {
    return static_cast<EntityContainer*>(call.GetObject(0, EntityContainer::s_classInfo));
}

int MethodFindEntity(IScriptMethodCall& call) {
    EntityContainer* self = ScriptSelf(call);
    call.PushObject(self != nullptr ? self->GetEntity(EntityId(call.GetInt(1))) : nullptr);
    return 1;
}

int MethodFindEntityByName(IScriptMethodCall& call) {
    EntityContainer* self = ScriptSelf(call);
    call.PushObject(self != nullptr ? self->FindEntityByName(call.GetString(1)) : nullptr);
    return 1;
}

int MethodGetNumEntities(IScriptMethodCall& call) {
    EntityContainer* self = ScriptSelf(call);
    call.PushInt(self != nullptr ? self->GetAllEntities().GetCount() : 0);
    return 1;
}

int MethodSpawnEntity(IScriptMethodCall& call) {
    EntityContainer* self = ScriptSelf(call);
    const char* defName = call.GetString(1);
    const char* entityName = call.GetString(2);
    call.PushObject(self != nullptr ? self->SpawnEntityByDefName(entityName, defName) : nullptr);
    return 1;
}

int MethodGenerateUniqueName(IScriptMethodCall& call) {
    EntityContainer* self = ScriptSelf(call);
    call.PushString(self != nullptr ? self->GenerateUniqueName(call.GetString(1)) : nullptr);
    return 1;
}

int MethodDump(IScriptMethodCall& call) {
    (void)call;
    return 0;
}

const ScriptExportEntry s_entityContainerExports[] = {
    {"FindEntity", &MethodFindEntity},
    {"FindEntityByName", &MethodFindEntityByName},
    {"GetNumEntities", &MethodGetNumEntities},
    {"SpawnEntity", &MethodSpawnEntity},
    {"GenerateUniqueName", &MethodGenerateUniqueName},
    {"Dump", &MethodDump},
    {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(EntityContainer, kyv::kyvUnk, s_entityContainerExports)

} // namespace kyv::ai
