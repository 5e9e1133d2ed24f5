// The entity's physics body, its touch and collision partners, its obstacle
// and damage.
//
// The body is made from the definition's solid type and physics flags; its
// moves reach the entity after each step (OnPhysicsMoved), and the entity's
// moves reach a kinematic body. The partner lists are fed once a frame by
// the contact pairs and stay symmetric: each partner holds a node for this
// entity. Their nodes come from two pools of 4 KB pages that live with the
// contact pairs.
#include "world/entity/BaseEntity.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/ObstacleList.h"

namespace kyv::ai {

Cvar g_clDebugDamage("cl_debugDamage", "0", "Logs every damage record offered to an entity", CVAR_NOSAVE, 0,
                     1);

namespace {

// Touch and collision nodes are made and freed at every begin and end of a
// contact: they come from small pages, never from the heap per node.
constexpr uint32_t kTouchLinkPageSize = 4096;

RecordPool& TouchLinkPool() {
    static RecordPool pool(uint32_t(sizeof(TouchLink)), kTouchLinkPageSize);
    return pool;
}

RecordPool& CollisionLinkPool() {
    static RecordPool pool(uint32_t(sizeof(TouchLink)), kTouchLinkPageSize);
    return pool;
}

constexpr int32_t kSolidNone = 0;
constexpr int32_t kSolidCollisionModel = 1;
constexpr int32_t kSolidBox = 2;
constexpr int32_t kSolidSphere = 3;
constexpr int32_t kSolidCylinderX = 4;
constexpr int32_t kSolidCylinderZ = 6;

// The dynamic sphere's radius: the mean half extent, as the bodies were
// always sized (slightly under a third of the sum).
constexpr float kDynamicSphereScale = 0.333f;

// Collision sounds: at most one per entity in this much game time, with
// this volume per unit of speed change, never louder than the cap and not
// at all at the floor or below.
constexpr float kCollisionSoundSpacing = 0.1f;
constexpr float kCollisionSoundVolumeScale = 0.03f;
constexpr float kCollisionSoundMaxVolume = 0.99f;
constexpr float kCollisionSoundMinVolume = 0.01f;

// Health never goes lower, so that a heavy hit still reads as a number.
constexpr float kLowestHealth = -9999.0f;

// Bounds the walks up the parents and down the children: a hierarchy never
// holds more entities than a list, so a longer walk is a cycle of damaged
// links.
constexpr int32_t kMaxPhysicsWalk = EntityList::kCapacity;

// --- Partner lists ----------------------------------------------------------------

TouchLink* FindPartnerNode(TouchLink* head, EntityId other) {
    for (TouchLink* node = head; node != nullptr; node = node->next)
        if (node->other == other) return node;
    return nullptr;
}

void PushPartnerNode(TouchLink*& head, TouchLink* node) {
    node->previous = nullptr;
    node->next = head;
    if (head != nullptr) head->previous = node;
    head = node;
}

void UnlinkPartnerNode(TouchLink*& head, TouchLink* node) {
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        head = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
    node->next = node->previous = nullptr;
}

// Removes and frees the node for other, when there is one.
void DropTouchNode(TouchLink*& head, EntityId other) {
    if (TouchLink* node = FindPartnerNode(head, other)) {
        UnlinkPartnerNode(head, node);
        ContactPairs::FreeTouchLink(node);
    }
}

void DropCollisionNode(TouchLink*& head, EntityId other) {
    if (TouchLink* node = FindPartnerNode(head, other)) {
        UnlinkPartnerNode(head, node);
        ContactPairs::FreeCollisionLink(node);
    }
}

// Adds a collision node for other unless one is there; false when the pool
// cannot grow.
bool AddCollisionNode(TouchLink*& head, EntityId other) {
    if (FindPartnerNode(head, other) != nullptr) return true;
    TouchLink* node = ContactPairs::AllocCollisionLink();
    if (node == nullptr) return false;
    node->other = other;
    PushPartnerNode(head, node);
    return true;
}

// Two distinct live entities with ids: the only kind of pair whose nodes can
// be found again from both sides.
bool IsPartnerPair(const BaseEntity* a, const BaseEntity* b) {
    return a != nullptr && b != nullptr && a != b && !a->IsRemoved() && !b->IsRemoved() &&
           !a->m_id.IsNone() && !b->m_id.IsNone();
}

// --- Body helpers -------------------------------------------------------------------

const char* PhysicsDefName(const BaseEntity& entity) {
    const char* name = entity.GetDefName();
    return name != nullptr ? name : "";
}

} // namespace

// --- The body ------------------------------------------------------------------------

bool BaseEntity::InitPhysics() {
    // A second call must not leave the first body in the world with this
    // entity as its owner.
    if (m_physicsObject != nullptr || m_touching != nullptr || m_colliding != nullptr) ReleasePhysics();
    if (m_physicsKind == kSolidNone) return true;
    // A removed entity's destructor would delete the body during a later
    // deletion flush, which runs while the world steps.
    if (IsRemoved()) return false;

    const bool isStatic = (m_physicsFlags & kDefPhysicsStatic) != 0;
    const PhysicsBodyParams* params = m_def != nullptr ? &m_def->m_bodyParams : nullptr;
    const Matrix4 world = GetWorldTransform();
    const Vec3 half = (m_localBoundsMax - m_localBoundsMin) * 0.5f;
    const float largest = std::max({half.x, half.y, half.z});
    // Dynamic shapes sit on the centre of the local bounds; static ones on
    // the entity's origin.
    Matrix4 offset = Matrix4::Identity();
    offset.SetTranslation((m_localBoundsMin + m_localBoundsMax) * 0.5f);
    const Matrix4* shapeFrame = isStatic ? nullptr : &offset;

    PhysicsObject* body = nullptr;
    switch (m_physicsKind) {
    case kSolidCollisionModel: {
        const RenderModel* model = GetModel();
        if (model == nullptr || model->physics == nullptr) {
            KYV_LOG_ERROR("%s: No collision model for entity def '%s'", GetName(), PhysicsDefName(*this));
            break;
        }
        body = PhysicsShared_CreateFromCollisionModel(params, *model->physics, world, isStatic);
        break;
    }
    case kSolidBox:
        body = PhysicsShared_CreateBox(shapeFrame, params, half, world, isStatic, kPhysicsGroupDefault);
        break;
    case kSolidSphere: {
        const float radius = isStatic ? largest : (half.x + half.y + half.z) * kDynamicSphereScale;
        body = PhysicsShared_CreateSphere(shapeFrame, params, radius, world, isStatic, kPhysicsGroupDefault);
        // The sphere's creators take the position alone: a turned entity's
        // body takes its whole frame, or the offset to the bounds' centre
        // would lie along the world's axes and the first step would turn
        // the entity back.
        if (body != nullptr && !isStatic) body->Teleport(world);
        break;
    }
    default:
        if (m_physicsKind >= kSolidCylinderX && m_physicsKind <= kSolidCylinderZ) {
            const uint32_t axis = uint32_t(m_physicsKind - kSolidCylinderX);
            const float extents[3] = {half.x, half.y, half.z};
            const float radius = std::max(extents[(axis + 1) % 3], extents[(axis + 2) % 3]);
            body = PhysicsShared_CreateCylinder(shapeFrame, params, radius, extents[axis], world, isStatic,
                                                axis);
        }
        // Any other number (a damaged save image) makes no body.
        break;
    }
    if (body == nullptr) {
        KYV_LOG_ERROR("%s: Failed to initialize physics for entity def '%s'", GetName(),
                      PhysicsDefName(*this));
        return false;
    }

    if ((m_physicsFlags & kEntityTrigger) != 0) body->MakeTrigger();
    if ((m_physicsFlags & kEntityCollisionOff) != 0) body->EnableCollision(false);
    if ((m_physicsFlags & kDefPhysicsNoStaticCollision) != 0) body->DisableCollisionWithStatic();
    if (!isStatic) {
        if ((m_physicsFlags & kDefPhysicsKinematic) != 0) body->SetKinematic(true);
        // Massless until a vehicle breaks it free.
        if (m_def != nullptr && m_def->m_vehicleBreakable) body->SetImmovable(true, 0.0f);
    }
    m_physicsObject = body;
    body->m_owner = this;
    // A second set-up keeps the boxes registered by the first.
    if (m_isObstacle != 0 && m_obstacle == nullptr) RegisterObstacleFromDef();
    return true;
}

void BaseEntity::WakeBodyIfAsked() {
    if (m_physicsObject == nullptr || IsRemoved()) return;
    if ((m_physicsFlags & (kDefPhysicsStatic | kDefPhysicsKinematic)) != 0) return;
    if (m_def == nullptr || !m_def->m_startsAwake) return;
    m_physicsObject->Activate();
}

void BaseEntity::ReleasePhysics() {
    EndAllTouches();
    EndAllCollisions();
    if (m_physicsObject == nullptr) return;
    PhysicsObject* body = m_physicsObject;
    m_physicsObject = nullptr;
    PhysicsWorld::DeleteObject(body);
    // The world frees it at its next cleanup; until then its owner must not
    // point at an entity that may be gone by then.
    body->m_owner = nullptr;
}

int32_t BaseEntity::GetPhysicsObjects(PhysicsObject** out, int32_t max) {
    if (m_physicsObject == nullptr || out == nullptr || max < 1) return 0;
    out[0] = m_physicsObject;
    return 1;
}

void BaseEntity::OnPhysicsMoved(PhysicsObject* body) {
    // Only the entity's own body places it: another owner's step (a grab
    // body handed to this entity) must not move it.
    if (body == nullptr || body != m_physicsObject) return;
    const Matrix4 transform = body->m_renderTransform;
    if (!IsValidMatrix(transform)) return;
    SetBoneTransform(0, transform);
}

void BaseEntity::SetPhysicsTransform(const Matrix4& matrix) {
    if (m_physicsObject != nullptr) m_physicsObject->Teleport(matrix);
}

void BaseEntity::SetKinematicPhysicsTransform(const Matrix4& matrix) {
    if (m_physicsObject != nullptr) m_physicsObject->MoveKinematic(matrix);
}

void BaseEntity::OnBonesMovedPhysics(const BoneBits& bones) {
    if ((bones[0] & 1u) == 0 || m_physicsObject == nullptr) return;
    m_physicsObject->MoveKinematic(GetWorldTransform());
}

bool BaseEntity::SavePhysicsState(BinaryBuffer& image) {
    return image.WriteByte(m_physicsObject ? 1 : 0);
}

bool BaseEntity::RestorePhysicsState(BinaryBuffer& image) {
    uint8_t hasBody = 0;
    if (!image.ReadByte(hasBody)) return false;
    m_savedWithBody = hasBody != 0;
    return true;
}

// --- Velocities ------------------------------------------------------------------------

namespace {

// The entity whose body gives this entity's velocity: the first up the
// parents with a body that does not defer to its parent; null at the root.
PhysicsObject* VelocitySourceBody(BaseEntity* entity) {
    for (int32_t walked = 0; entity != nullptr && walked < kMaxPhysicsWalk;
         ++walked, entity = entity->GetParent()) {
        PhysicsObject* body = entity->m_physicsObject;
        if (body != nullptr && (body->m_ownerFlags & kBodyUsesParentVelocity) == 0) return body;
    }
    return nullptr;
}

template <class Setter>
void SetSubtreeBodyVelocity(BaseEntity& entity, const Vec3& velocity, int32_t depth, Setter set) {
    PhysicsObject* body = entity.m_physicsObject;
    if (body != nullptr && (body->m_ownerFlags & kBodyUsesParentVelocity) == 0) set(*body, velocity);
    if (depth >= kMaxPhysicsWalk) return;
    BaseEntity* child = entity.GetFirstChild();
    for (int32_t walked = 0; child != nullptr && walked < kMaxPhysicsWalk; ++walked) {
        SetSubtreeBodyVelocity(*child, velocity, depth + 1, set);
        child = child->GetNextSibling();
    }
}

} // namespace

Vec3 BaseEntity::GetLinearVelocity() {
    const PhysicsObject* body = VelocitySourceBody(this);
    return body != nullptr ? body->GetLinearVelocity() : Vec3{};
}

Vec3 BaseEntity::GetAngularVelocity() {
    const PhysicsObject* body = VelocitySourceBody(this);
    return body != nullptr ? body->GetAngularVelocity() : Vec3{};
}

void BaseEntity::SetLinearVelocity(const Vec3& velocity) {
    SetSubtreeBodyVelocity(*this, velocity, 0,
                           [](PhysicsObject& body, const Vec3& v) { body.SetLinearVelocity(v); });
}

void BaseEntity::SetAngularVelocity(const Vec3& velocity) {
    SetSubtreeBodyVelocity(*this, velocity, 0,
                           [](PhysicsObject& body, const Vec3& v) { body.SetAngularVelocity(v); });
}

// --- Touches and collisions ---------------------------------------------------------------

void BaseEntity::TouchBegan(BaseEntity* a, BaseEntity* b) {
    if (!IsPartnerPair(a, b)) return;
    TouchLink* nodeA = FindPartnerNode(a->m_touching, b->m_id);
    TouchLink* nodeB = FindPartnerNode(b->m_touching, a->m_id);
    TouchLink* madeA = nodeA == nullptr ? ContactPairs::AllocTouchLink() : nullptr;
    TouchLink* madeB = nodeB == nullptr ? ContactPairs::AllocTouchLink() : nullptr;
    if ((nodeA == nullptr && madeA == nullptr) || (nodeB == nullptr && madeB == nullptr)) {
        if (madeA != nullptr) ContactPairs::FreeTouchLink(madeA);
        if (madeB != nullptr) ContactPairs::FreeTouchLink(madeB);
        KYV_LOG_ERROR("BaseEntity::TouchBegan: no memory for the touch of %s", EntityDescription(a));
        return;
    }
    if (madeA != nullptr) {
        madeA->other = b->m_id;
        PushPartnerNode(a->m_touching, madeA);
        nodeA = madeA;
    }
    if (madeB != nullptr) {
        madeB->other = a->m_id;
        PushPartnerNode(b->m_touching, madeB);
        nodeB = madeB;
    }
    ++nodeA->count;
    ++nodeB->count;
    a->StartTouch(b);
    b->StartTouch(a);
}

void BaseEntity::TouchEnded(BaseEntity* a, BaseEntity* b) {
    if (!IsPartnerPair(a, b)) return;
    TouchLink* nodeA = FindPartnerNode(a->m_touching, b->m_id);
    if (nodeA == nullptr) return;
    TouchLink* nodeB = FindPartnerNode(b->m_touching, a->m_id);
    --nodeA->count;
    if (nodeB != nullptr) --nodeB->count;
    if (nodeA->count > 0) return;
    UnlinkPartnerNode(a->m_touching, nodeA);
    ContactPairs::FreeTouchLink(nodeA);
    if (nodeB != nullptr) {
        UnlinkPartnerNode(b->m_touching, nodeB);
        ContactPairs::FreeTouchLink(nodeB);
    }
    a->EndTouch(b);
    b->EndTouch(a);
}

void BaseEntity::DispatchCollision(ContactRecord& record) {
    BaseEntity* a = record.a;
    BaseEntity* b = record.b;
    if (a == nullptr || b == nullptr || a == b) return;
    if (record.state == kCollisionBegin && IsPartnerPair(a, b)) {
        const bool added =
            AddCollisionNode(a->m_colliding, b->m_id) && AddCollisionNode(b->m_colliding, a->m_id);
        if (!added) {
            DropCollisionNode(a->m_colliding, b->m_id);
            KYV_LOG_ERROR("BaseEntity::DispatchCollision: no memory for the collision of %s",
                          EntityDescription(a));
        }
    } else if (record.state == kCollisionEnd) {
        DropCollisionNode(a->m_colliding, b->m_id);
        DropCollisionNode(b->m_colliding, a->m_id);
    }
    // A vehicle hears of the hit first: its response (damage, sound) may
    // decide what the other side's handler sees.
    const bool vehicleFirst = IsKindOfGameClass(b, "Vehicle");
    BaseEntity* first = vehicleFirst ? b : a;
    BaseEntity* second = vehicleFirst ? a : b;
    if (!first->IsRemoved()) first->OnCollision(record, vehicleFirst ? 1 : 0);
    if (!second->IsRemoved()) second->OnCollision(record, vehicleFirst ? 0 : 1);
}

void BaseEntity::EndAllTouches() {
    // One node at a time: the handlers may end or begin further touches.
    while (m_touching != nullptr) {
        TouchLink* node = m_touching;
        const EntityId otherId = node->other;
        UnlinkPartnerNode(m_touching, node);
        ContactPairs::FreeTouchLink(node);
        BaseEntity* other = EntityId::Get(otherId);
        if (other == nullptr || other == this) continue;
        // The partner's node goes even when the partner is removed: no node
        // may outlive its pair.
        DropTouchNode(other->m_touching, m_id);
        if (other->IsRemoved()) continue;
        ContactPairs::RemoveTouchPair(this, other);
        other->EndTouch(this);
        EndTouch(other);
    }
}

void BaseEntity::EndAllCollisions() {
    while (m_colliding != nullptr) {
        TouchLink* node = m_colliding;
        const EntityId otherId = node->other;
        UnlinkPartnerNode(m_colliding, node);
        ContactPairs::FreeCollisionLink(node);
        BaseEntity* other = EntityId::Get(otherId);
        if (other == nullptr || other == this) continue;
        ContactPairs::RemoveCollisionPair(this, other);
        DropCollisionNode(other->m_colliding, m_id);
    }
}

void BaseEntity::ReplayTouches() {
    // The list is copied first: a handler may end or begin touches, which
    // frees or adds nodes under the walk.
    std::vector<EntityId> partners;
    for (const TouchLink* node = m_touching; node != nullptr; node = node->next) partners.push_back(node->other);
    for (const EntityId id : partners) {
        if (IsRemoved()) return;
        if (FindPartnerNode(m_touching, id) == nullptr) continue;
        BaseEntity* other = EntityId::Get(id);
        if (other == nullptr || other == this || other->IsRemoved()) continue;
        StartTouch(other);
    }
}

bool BaseEntity::IsTouching(const BaseEntity* other) const {
    if (other == nullptr || m_physicsObject == nullptr) return false;
    return FindPartnerNode(m_touching, other->m_id) != nullptr ||
           FindPartnerNode(m_colliding, other->m_id) != nullptr;
}

void BaseEntity::OnCollision(const ContactRecord& record, int32_t side) {
    if (record.state != kCollisionBegin || (side != 0 && side != 1)) return;
    const float now = GetGameTimer().GetGameTime();
    const float elapsed = now - m_lastCollisionSoundTime;
    // A stamp ahead of the clock (a level started again) does not silence
    // the entity until the clock catches up.
    if (elapsed >= 0.0f && elapsed < kCollisionSoundSpacing) return;
    float volume = (record.vectors[side][0] - record.vectors[side][1]).Length() * kCollisionSoundVolumeScale;
    if (!(volume > kCollisionSoundMinVolume)) return; // NaN included
    volume = std::min(volume, kCollisionSoundMaxVolume);
    m_lastCollisionSoundTime = now;
    if (const GameMaterial* material = GetBodyGameMaterial(record.objects[side]))
        material->PlayCollisionSound(GetWorldPosition(), volume);
}

// --- Obstacle -------------------------------------------------------------------------------

bool BaseEntity::AddObstacleShape(const Vec3& min, const Vec3& max, uint32_t flags) {
    if (m_obstacle == nullptr) m_obstacle = ObstacleList::Register(this);
    if (m_obstacle == nullptr) return false;
    return Obstacle::AddBox(m_obstacle, min, max, flags);
}

namespace {

// One box of the "obstacle" table.
ObstacleBox ObstacleBoxFromTable(const ScriptDict& table, const Vec3& boundsMin, const Vec3& boundsMax) {
    Vec3 a = boundsMin, b = boundsMax;
    table.GetVec3("min", a);
    table.GetVec3("max", b);
    ObstacleBox box;
    box.min = Vec3{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    box.max = Vec3{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    if (table.GetBoolDef("static", false)) box.flags |= kObstacleHard;
    if (!table.GetBoolDef("ignore_if_goal", true)) box.flags |= kObstacleVsPursuer;
    if (table.GetBoolDef("open_minx", false)) box.flags |= kObstacleOpenMinX;
    if (table.GetBoolDef("open_maxx", false)) box.flags |= kObstacleOpenMaxX;
    if (table.GetBoolDef("open_minz", false)) box.flags |= kObstacleOpenMinZ;
    if (table.GetBoolDef("open_maxz", false)) box.flags |= kObstacleOpenMaxZ;
    return box;
}

} // namespace

int32_t BaseEntity::ReadObstacleBoxes(const ScriptDict& defTable, const Vec3& boundsMin,
                                      const Vec3& boundsMax, bool staticBody, ObstacleBox* out, int32_t max) {
    if (!defTable.IsValid()) return 0;
    if (out == nullptr) max = 0;
    if (defTable.GetBoolDef("simple_obstacle", false)) {
        if (max > 0) out[0] = ObstacleBox{boundsMin, boundsMax, staticBody ? kObstacleHard : 0u};
        return 1;
    }
    ScriptDict obstacle;
    if (!defTable.GetTable("obstacle", obstacle)) return 0;
    const int32_t size = obstacle.GetSize();
    if (size <= 0) {
        if (max > 0) out[0] = ObstacleBoxFromTable(obstacle, boundsMin, boundsMax);
        return 1;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < size; ++i) {
        ScriptDict element;
        if (!obstacle.GetTableAt(i, element)) continue; // only tables describe boxes
        if (count < max) out[count] = ObstacleBoxFromTable(element, boundsMin, boundsMax);
        ++count;
    }
    return count;
}

void BaseEntity::RegisterObstacleFromDef() {
    if (m_def == nullptr) return;
    // Static by definition: a vehicle-breakable body is massless (and so
    // static to the physics world) only until a vehicle breaks it.
    const bool staticBody = m_physicsObject == nullptr || (m_physicsFlags & kDefPhysicsStatic) != 0;
    ObstacleBox boxes[Obstacle::kMaxBoxes];
    const int32_t count = ReadObstacleBoxes(m_def->m_table, m_localBoundsMin, m_localBoundsMax, staticBody,
                                            boxes, Obstacle::kMaxBoxes);
    if (count > Obstacle::kMaxBoxes) {
        KYV_LOG_ERROR(
            "BaseEntity::RegisterObstacleFromDef: def '%s' names %d obstacle boxes, the first %d are kept",
            PhysicsDefName(*this), count, Obstacle::kMaxBoxes);
    }
    for (int32_t i = 0; i < std::min(count, Obstacle::kMaxBoxes); ++i)
        if (!AddObstacleShape(boxes[i].min, boxes[i].max, boxes[i].flags)) break;
}

void BaseEntity::ReleaseObstacle() {
    if (m_obstacle == nullptr) return;
    ObstacleList::Unregister(m_obstacle);
    m_obstacle = nullptr;
}

// --- Damage --------------------------------------------------------------------------------

void BaseEntity::TakeDamage(const DamageInfo& damage) {
    if (g_clDebugDamage.GetInt() != 0) DamageInfo::Log(this, damage);
    if (damage.m_inflictor == this || damage.m_attacker == this || (m_flags & kEntityDamageable) == 0) return;
    float amount = damage.m_amount;
    if (damage.m_attacker != nullptr) damage.m_attacker->ModifyDealtDamage(this, damage, amount);
    if (!(amount > 0.0f)) return; // NaN included
    m_health -= amount;
    if (m_health > 0.0f) {
        OnDamaged(damage);
        return;
    }
    m_health = std::max(m_health, kLowestHealth);
    if ((m_flags & kEntityDead) == 0) Killed(damage);
}

void BaseEntity::Killed(const DamageInfo& damage) {
    m_flags = uint8_t(m_flags | kEntityDead);
    if (damage.m_attacker != nullptr) damage.m_attacker->OnKilledEntity(this, damage);
}

void BaseEntity::OnKilledEntity(BaseEntity* victim, const DamageInfo& damage) {
    // A weapon's kill is its owner's.
    if (BaseEntity* parent = GetParent()) parent->OnKilledEntity(victim, damage);
}

// --- Link pools -------------------------------------------------------------------------------

bool ContactPairs::ReserveLinkPools() {
    const bool touches = TouchLinkPool().Reserve();
    const bool collisions = CollisionLinkPool().Reserve();
    return touches && collisions;
}

void ContactPairs::ReleaseLinkPools() {
    // A page with a node in some entity's list stays until that node is
    // freed: its pages go with the next release.
    if (TouchLinkPool().LiveCount() == 0) TouchLinkPool().FreeAll();
    if (CollisionLinkPool().LiveCount() == 0) CollisionLinkPool().FreeAll();
}

TouchLink* ContactPairs::AllocTouchLink() {
    void* storage = TouchLinkPool().Alloc();
    return storage != nullptr ? new (storage) TouchLink{} : nullptr;
}

void ContactPairs::FreeTouchLink(TouchLink* link) {
    if (link == nullptr) return;
    link->~TouchLink();
    TouchLinkPool().Free(link);
}

TouchLink* ContactPairs::AllocCollisionLink() {
    void* storage = CollisionLinkPool().Alloc();
    return storage != nullptr ? new (storage) TouchLink{} : nullptr;
}

void ContactPairs::FreeCollisionLink(TouchLink* link) {
    if (link == nullptr) return;
    link->~TouchLink();
    CollisionLinkPool().Free(link);
}

} // namespace kyv::ai
