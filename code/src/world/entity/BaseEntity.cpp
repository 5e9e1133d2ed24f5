// The base entity: construction, spawning from a definition, think and
// update, removal, links and the relationship group.
#include "world/entity/BaseEntity.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "render/ModelManager.h"
#include "world/entity/BaseEntityInternal.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/EntityNetwork.h"
#include "world/entity/RelationshipTable.h"

namespace kyv::ai {

KYV_IMPLEMENT_CLASS(BaseEntity, kyv::kyvUnk, kBaseEntityExports)

// Registered with the entity statics; nothing reads it yet.
Cvar g_aiDebugStateThread("ai_debugStateThread", "0", "Shows the state threads of entities", CVAR_NOSAVE);

namespace {

// Link nodes come from 64 KB pages: linking happens while entities spawn and
// break, and must not call the heap per node.
constexpr uint32_t kLinkPageSize = 0x10000;

RecordPool& LinkPool() {
    static RecordPool pool(uint32_t(sizeof(EntityLink)), kLinkPageSize);
    return pool;
}

// Bounds the walks over parent and sibling ids: a list can never hold more
// entities, so a longer walk can only be a cycle in damaged links.
constexpr int32_t kMaxWalk = EntityList::kCapacity;

} // namespace

BaseEntity::BaseEntity() {
    SetClass(&s_classInfo);
    m_lastUpdateFrame = GetGameTimer().GetFrameCounter() - 1;
}

BaseEntity::~BaseEntity() {
    // A removed entity has no links left; one destroyed without removal
    // must not stay in its partners' lists as a dangling pointer.
    while (m_links != nullptr) {
        EntityLink* node = m_links;
        m_links = node->next;
        BaseEntity* other = node->entity;
        LinkPool().Free(node);
        if (other != nullptr && other != this) other->RemoveLink(this);
    }
    // Removal released the body; one destroyed without removal must not
    // leave a body owned by freed memory, nor partners or an obstacle
    // naming it.
    BaseEntity::ReleasePhysics();
    ReleaseObstacle();
    ReleaseRenderResources();
}

void BaseEntity::Spawn(const ScriptDict& defTable) {
    const EntityDef* def = m_def;
    if (def != nullptr) {
        if (!def->m_model.IsEmpty()) SetModel(def->m_model.c_str());
        ChooseSpawnSkin();
        SetShadowCaster(def->m_shadowCaster);
        m_flags = uint8_t(def->m_damageable ? (m_flags | kEntityDamageable) : (m_flags & ~kEntityDamageable));

        const float health = std::fabs(def->m_health);
        if (health > m_maxHealth) m_maxHealth = health;
        m_health = health;
        if (def->m_damageable && health <= 0.0f) {
            if (m_maxHealth < 100.0f) m_maxHealth = 100.0f;
            m_health = 100.0f;
        }
        SetMaxViewDist(def->m_maxViewDist);
        m_physicsKind = def->m_solidType;
        m_physicsFlags = def->m_physicsFlags;
    }
    ScriptDict children;
    if (defTable.IsValid() && defTable.GetTable("children", children)) SpawnDefChildren(children);
    UpdateRenderObject();
}

void BaseEntity::Update() {
    if (m_pfnThink != nullptr) (this->*m_pfnThink)();
}

void BaseEntity::Remove() {
    if (IsRemoved()) return;
    // Marked first: a child list that leads back here (a damaged link)
    // then stops at this entity instead of recursing without end.
    m_flags = uint8_t(m_flags | kEntityRemoved);

    // Children first, each taking its own subtree with it, so a subtree
    // goes deepest first. Until the hierarchy code unlinks a child in
    // RemoveChild the first child stays the same: then the walk follows the
    // sibling ids instead.
    BaseEntity* child = GetFirstChild();
    for (int32_t walked = 0; child != nullptr && walked < kMaxWalk; ++walked) {
        BaseEntity* sibling = child->GetNextSibling();
        RemoveChild(child);
        child->Remove();
        BaseEntity* first = GetFirstChild();
        child = first == child ? sibling : first;
    }
    if (BaseEntity* parent = GetParent()) parent->RemoveChild(this);

    m_flags = uint8_t(m_flags | kEntityDead | kEntityRemoved | kEntityNoDrawing);
    m_flags2 = uint8_t(m_flags2 & ~kEntityUpdating);

    EntityContainer* container = GetEntityContainer();
    if (container != nullptr && !m_id.IsNone()) {
        container->JoinUpdatingList(this, false);
        container->QueueDeletion(m_id);
    }
    // A networked entity's removal goes to the clients (game message 2).
    if (m_netId >= 0) GetEntityNetwork().RemoveNetworkEntity(m_netId, GetName());
    if (container != nullptr) container->ReleaseNetId(this);
    m_netId = -1;
    ClearNetBaselines();

    // Popped one at a time: OnLinkRemoved may unlink or remove further entities.
    while (m_links != nullptr) {
        EntityLink* node = m_links;
        m_links = node->next;
        if (m_links != nullptr) m_links->previous = nullptr;
        BaseEntity* other = node->entity;
        LinkPool().Free(node);
        if (other == nullptr || other == this) continue;
        other->RemoveLink(this);
        other->OnLinkRemoved(this);
    }
    ReleasePhysics();
}

Vec3 BaseEntity::GetCenter() const {
    // Bone 0 hangs from no other bone: while its world matrix waits to be
    // refreshed, its local matrix is the same transform (read without
    // refreshing, as this is a const reader).
    const Matrix4& world = (m_worldDirty[0] & 1u) != 0 ? m_boneLocal[0] : m_boneWorld[0];
    return world.TransformPoint((m_localBoundsMin + m_localBoundsMax) * 0.5f);
}

void BaseEntity::SetThink(ThinkFn think) {
    m_pfnThink = think;
    SetUpdating(think != nullptr);
}

void BaseEntity::SetUpdating(bool on) {
    m_flags2 = uint8_t(on ? (m_flags2 | kEntityUpdating) : (m_flags2 & ~kEntityUpdating));
    JoinUpdatingList(on);
}

void BaseEntity::JoinUpdatingList(bool join) {
    if (m_id.IsNone()) return;
    if (EntityContainer* container = GetEntityContainer()) container->JoinUpdatingList(this, join);
}

// --- Links -------------------------------------------------------------------

void BaseEntity::LinkEntities(BaseEntity* a, BaseEntity* b) {
    if (a == nullptr || b == nullptr || a == b) return;
    a->AddLink(b);
    b->AddLink(a);
}

bool BaseEntity::IsLinkedTo(const BaseEntity* other) const {
    for (const EntityLink* node = m_links; node != nullptr; node = node->next)
        if (node->entity == other) return true;
    return false;
}

void BaseEntity::AddLink(BaseEntity* other) {
    if (other == nullptr || IsLinkedTo(other)) return;
    void* storage = LinkPool().Alloc();
    if (storage == nullptr) {
        KYV_LOG_ERROR("BaseEntity::AddLink: no memory for a link of %s", EntityDescription(this));
        return;
    }
    EntityLink* node = new (storage) EntityLink{m_links, nullptr, other};
    if (m_links != nullptr) m_links->previous = node;
    m_links = node;
}

void BaseEntity::RemoveLink(BaseEntity* other) {
    EntityLink* node = m_links;
    while (node != nullptr) {
        EntityLink* next = node->next;
        if (node->entity == other) {
            if (node->previous != nullptr) node->previous->next = next;
            else m_links = next;
            if (next != nullptr) next->previous = node->previous;
            LinkPool().Free(node);
        }
        node = next;
    }
}

void BaseEntity::ReserveLinkPool() { LinkPool().Reserve(); }

void BaseEntity::ReleaseLinkPool() {
    if (LinkPool().LiveCount() == 0) LinkPool().FreeAll();
}

uint32_t BaseEntity::GetLiveLinkCount() { return LinkPool().LiveCount(); }

// --- Relationships -------------------------------------------------------------

bool BaseEntity::SetRelationshipGroup(int32_t group) {
    if (uint32_t(group) > uint32_t(kMaxRelationshipGroup)) {
        KYV_LOG_ERROR("Cannot set relationshipGroup to entity %s! Group index %d is invalid!", m_name.c_str(), group);
        return false;
    }
    SetSubtreeGroup(group, 0);
    return true;
}

void BaseEntity::SetSubtreeGroup(int32_t group, int32_t depth) {
    m_relationshipGroup = group;
    // A hierarchy is never deeper than the list holds entities; a child list
    // that leads back up (a damaged link) stops there.
    if (depth >= kMaxWalk) return;
    BaseEntity* child = GetFirstChild();
    for (int32_t walked = 0; child != nullptr && walked < kMaxWalk; ++walked) {
        child->SetSubtreeGroup(group, depth + 1);
        child = child->GetNextSibling();
    }
}

bool BaseEntity::IsSameHierarchy(const BaseEntity* a, const BaseEntity* b) {
    if (a == nullptr) return false;
    if (a == b) return true;
    if (b == nullptr) return false;
    const BaseEntity* p = b->GetParent();
    for (int32_t walked = 0; p != nullptr && walked < kMaxWalk; ++walked, p = p->GetParent())
        if (p == a) return true;
    p = a->GetParent();
    for (int32_t walked = 0; p != nullptr && walked < kMaxWalk; ++walked, p = p->GetParent())
        if (p == b) return true;
    return false;
}

bool BaseEntity::IsEnemy(const BaseEntity* a, const BaseEntity* b) {
    if (a == nullptr || b == nullptr || IsSameHierarchy(a, b)) return false;
    return GetGroupRelationship(b->m_relationshipGroup, a->m_relationshipGroup) == RelationshipTable::kHostile;
}

bool BaseEntity::IsAlly(const BaseEntity* a, const BaseEntity* b) {
    if (a == nullptr) return false;
    if (IsSameHierarchy(a, b)) return true;
    if (b == nullptr) return false;
    return GetGroupRelationship(b->m_relationshipGroup, a->m_relationshipGroup) == RelationshipTable::kFriendly;
}

// --- Small helpers ---------------------------------------------------------------

const char* BaseEntity::GetDefName() const { return m_def != nullptr ? m_def->GetName() : nullptr; }

Vec3 BaseEntity::GetWorldPosition() { return GetWorldTransform().GetTranslation(); }

Quat BaseEntity::GetWorldRotation() { return Quat::FromMatrix(GetWorldTransform()); }

void BaseEntity::PrecacheDef(const char* defName) {
    const EntityDefs* defs = GetEntityDefs();
    const uint32_t entry = defs != nullptr ? defs->FindEntry(defName) : 0;
    if (defs == nullptr || entry >= defs->GetCount()) {
        KYV_LOG_ERROR("PrecacheDef: Failed to find EntityDef '%s'", defName != nullptr ? defName : "");
        return;
    }
    EntityDef::Precache(*defs->GetAt(entry));
}

const char* EntityDescription(const BaseEntity* entity) {
    if (entity == nullptr) return "n/a";
    char text[BaseEntity::kDescriptionCapacity];
    const ClassInfo* info = entity->GetClass();
    const char* className = info != nullptr && info->m_name != nullptr ? info->m_name : "n/a";
    int length = StrPrintf(text, sizeof(text), "Type: '%s', id: %d", className, entity->m_id.value);
    if (length < 0) length = 0;
    auto append = [&](const char* format, auto value) {
        if (size_t(length) + 1 >= sizeof(text)) return;
        const int added = StrPrintf(text + length, sizeof(text) - size_t(length), format, value);
        if (added > 0) length += added;
    };
    if (entity->m_netId != -1) append(", netId = %d", entity->m_netId);
    const char* defName = entity->GetDefName();
    append(", def = '%s'", defName != nullptr ? defName : "n/a");
    if (!entity->m_name.IsEmpty()) append(", name = '%s'", entity->m_name.c_str());
    return FormatTemp("%s", text);
}

} // namespace kyv::ai
