// Physics objects: the handle on one library rigid body, the value checks and
// matrix conversions of the physics layer, and the world's services around
// objects (body creation, pools, re-insertion, destruction, joints).
#include "physics/PhysicsObject.h"

#include "physics/PhysicsObjectPrivate.h"

#include "core/Log.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsMemory.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <new>

namespace kyv {

bool IsValidFloat(float v) {
    return std::isfinite(v);
}

bool IsValidVec3(const Vec3& v) {
    return IsValidFloat(v.x) && IsValidFloat(v.y) && IsValidFloat(v.z);
}

// The fourth column is tested too, although MatrixToTransform drops it. A matrix can therefore be
// reported while the transform built from it is finite.
bool IsValidMatrix(const Matrix4& m) {
    for (const auto& row : m.m)
        for (float v : row)
            if (!IsValidFloat(v)) return false;
    return true;
}

// Element m[r][c] on our side becomes basis[c][r]: m[0][1], the second value of our first row,
// lands in row 1, column 0 of the basis. The translation comes from row 3. The fourth column is
// not read, so any projection or scale held there is lost.
btTransform MatrixToTransform(const Matrix4& m) {
    // Row vectors on our side, column vectors on the library's: the basis is
    // the transpose of the upper 3x3 block.
    const btMatrix3x3 basis(m.m[0][0], m.m[1][0], m.m[2][0], //
                            m.m[0][1], m.m[1][1], m.m[2][1], //
                            m.m[0][2], m.m[1][2], m.m[2][2]);
    return btTransform(basis, btVector3(m.m[3][0], m.m[3][1], m.m[3][2]));
}

// Exact inverse of MatrixToTransform for an affine matrix: b[c] is a row of the library's basis,
// so out.m[r][c] = b[c][r] undoes the transpose. The fourth column is rebuilt as (0, 0, 0, 1), and
// every element of out is written, so it may come in uninitialised.
void TransformToMatrix(const btTransform& t, Matrix4& out) {
    const btMatrix3x3& b = t.getBasis();
    const btVector3& o = t.getOrigin();
    for (int r = 0; r < 3; ++r) {
        out.m[r][0] = b[0][r];
        out.m[r][1] = b[1][r];
        out.m[r][2] = b[2][r];
        out.m[r][3] = 0.0f;
    }
    out.m[3][0] = o.x();
    out.m[3][1] = o.y();
    out.m[3][2] = o.z();
    out.m[3][3] = 1.0f;
}

Matrix4 TransformToMatrix(const btTransform& t) {
    Matrix4 m;
    TransformToMatrix(t, m);
    return m;
}

// Covers the twelve values a transform uses. MoveKinematic calls it after conversion, where the
// matrix's fourth column no longer matters.
bool IsValidTransform(const btTransform& t) {
    const btMatrix3x3& b = t.getBasis();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!IsValidFloat(b[r][c])) return false;
    const btVector3& o = t.getOrigin();
    return IsValidFloat(o.x()) && IsValidFloat(o.y()) && IsValidFloat(o.z());
}

namespace {

btVector3 ToBt(const Vec3& v) {
    return btVector3(v.x, v.y, v.z);
}

Vec3 FromBt(const btVector3& v) {
    return Vec3(v.x(), v.y(), v.z());
}

// Every dynamic body of the layer carries our motion state; static bodies
// carry none.
PhysicsMotionState* MotionStateOf(const btRigidBody* body) {
    // The cast is unchecked: a body given any other btMotionState class would be read as the wrong
    // type. The const_cast lets const getters share this helper with the setters that write
    // through the result. Callers must handle null, the case of a body without a motion state.
    return static_cast<PhysicsMotionState*>(const_cast<btRigidBody*>(body)->getMotionState());
}

void ReportInvalid(const char* operation) {
    KYV_LOG_ERROR("%s: NaN or INF!", operation);
}

void CheckVec3(const Vec3& v, const char* operation) {
    if (!IsValidVec3(v)) ReportInvalid(operation);
}

void CheckMatrix(const Matrix4& m, const char* operation) {
    if (!IsValidMatrix(m)) ReportInvalid(operation);
}

BoundingBox ToBox(const btVector3& min, const btVector3& max) {
    BoundingBox box;
    box.min = FromBt(min);
    box.max = FromBt(max);
    return box;
}

// The library's box of the body at its current world transform, in the
// broadphase at once. A body outside the world has no proxy to update.
void UpdateBodyBounds(btRigidBody* body) {
    if (PhysicsWorld::m_world && body->getBroadphaseHandle()) PhysicsWorld::m_world->updateSingleAabb(body);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and kind

PhysicsObject::PhysicsObject() {
    PhysicsArray<uint32_t>& freeIds = PhysicsWorld::m_freeObjectIds;
    // Freed ids are reused last in, first out: after ids 3 and 7 are freed in that order, the next
    // object gets 7 and the one after it 3. The counter advances only when the stack is empty,
    // which keeps ids small and unique among living objects.
    if (!freeIds.Empty()) {
        const uint32_t last = freeIds.Count() - 1;
        m_id = freeIds[last];
        freeIds.RemoveSwap(last);
    } else {
        m_id = PhysicsWorld::m_nextObjectId++;
    }
}

PhysicsObject::~PhysicsObject() {
    // A failed push only loses the id for reuse. The counter does not hand it out again, so living
    // objects still have distinct ids.
    if (!PhysicsWorld::m_freeObjectIds.PushBack(m_id))
        KYV_LOG_ERROR("PhysicsObject: id %u not recycled (free id stack cannot grow)", m_id);
    if (m_body) {
        // Cleared before the body goes, so that nothing reached while DestroyBody takes it out of
        // the world can follow the pointer to an object already being destroyed.
        m_body->setUserPointer(nullptr);
        PhysicsWorld::DestroyBody(m_body);
        m_body = nullptr;
    }
}

// Ties the two sides together and derives the kind from the library body, whose static flag Bullet
// sets when the mass is 0. Group, mask, trigger and collision switches are left as they were, and
// the body is not put into a world here; AddBody does both.
void PhysicsObject::AttachBody(btRigidBody* body) {
    if (!body || !PhysicsWorld::IsCallAllowed()) return;
    m_body = body;
    body->setUserPointer(this);
    if (const PhysicsMotionState* motionState = MotionStateOf(body))
        m_renderTransform = TransformToMatrix(motionState->m_current);
    else
        m_renderTransform = TransformToMatrix(body->getWorldTransform());
    m_flags &= ~PHYSOBJ_VEHICLE;
    if (body->isStaticObject())
        m_flags &= ~(PHYSOBJ_DYNAMIC | PHYSOBJ_VEHICLE);
    else
        m_flags |= PHYSOBJ_DYNAMIC;
    // Tested apart from the static flag, because the two are independent: a body can be dynamic
    // and kinematic at once, which is the state SetKinematic(true) produces.
    if (body->isKinematicObject())
        m_flags |= PHYSOBJ_KINEMATIC;
    else
        m_flags &= ~PHYSOBJ_KINEMATIC;
}

// False is also the answer without a body or for a refused call, so it does not prove that the
// body can move. The same holds for the other kind tests below.
bool PhysicsObject::IsStatic() const {
    if (!IsUsable()) return false;
    return m_body->isStaticObject();
}

bool PhysicsObject::IsKinematic() const {
    if (!IsUsable()) return false;
    return m_body->isKinematicObject();
}

bool PhysicsObject::IsStaticOrKinematic() const {
    if (!IsUsable()) return false;
    return m_body->isStaticOrKinematicObject();
}

bool PhysicsObject::IsSleeping() const {
    if (!IsUsable()) return false;
    const int state = m_body->getActivationState();
    // A body that merely wants deactivation still counts as awake here; it sleeps only once the
    // library moves it on to ISLAND_SLEEPING.
    return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}

bool PhysicsObject::IsSimulationEnabled() const {
    if (!IsUsable()) return false;
    return m_body->getActivationState() != DISABLE_SIMULATION;
}

bool PhysicsObject::IsTrigger() const {
    if (!IsUsable()) return false;
    // Reads the object's own flag, not the body's collision flags, so only a body that went
    // through MakeTrigger counts as a trigger.
    return (m_flags & PHYSOBJ_TRIGGER) != 0;
}

bool PhysicsObject::IsStaticPlane() const {
    if (!IsUsable()) return false;
    const btCollisionShape* shape = m_body->getCollisionShape();
    return shape != nullptr && shape->getShapeType() == STATIC_PLANE_PROXYTYPE;
}

void PhysicsObject::PutToSleep() {
    if (!IsUsable()) return;
    if (!(m_flags & PHYSOBJ_DYNAMIC)) return;
    m_body->setActivationState(ISLAND_SLEEPING); // states 4 and 5 stay
}

void PhysicsObject::Activate() {
    if (!IsUsable()) return;
    if (!(m_flags & PHYSOBJ_DYNAMIC)) return;
    // The argument forces activation: without it Bullet ignores the call for a kinematic body,
    // which passes the PHYSOBJ_DYNAMIC test above. The deactivation timer restarts as well.
    m_body->activate(true);
}

// A kinematic body keeps PHYSOBJ_DYNAMIC, which is what lets a later call with false get past the
// test below. TakesForces tells the two states apart. The library flag and ours must change
// together, since some methods ask the body and others ask m_flags.
void PhysicsObject::SetKinematic(bool kinematic) {
    if (!IsUsable()) return;
    if (!(m_flags & PHYSOBJ_DYNAMIC) || (m_flags & PHYSOBJ_VEHICLE)) return;
    const int flags = m_body->getCollisionFlags();
    if (kinematic) {
        m_body->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        m_flags |= PHYSOBJ_KINEMATIC;
        // Bullet fetches a kinematic body's position from its motion state during the step and
        // skips sleeping ones, so a body allowed to fall asleep would stop following
        // MoveKinematic.
        m_body->setActivationState(DISABLE_DEACTIVATION);
    } else {
        m_body->setCollisionFlags(flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        m_flags &= ~PHYSOBJ_KINEMATIC;
        // Ignored while the state is 4: a body once kinematic stays awake.
        m_body->setActivationState(WANTS_DEACTIVATION);
    }
    // No interpolation jump from the kind change.
    if (PhysicsMotionState* motionState = MotionStateOf(m_body))
        motionState->m_previous = motionState->m_current;
    // Last, so that the world sees the new kind flags when it takes the body in again and forms
    // its pairs afresh.
    PhysicsWorld::ReAddRigidBody(m_body, PhysicsWorld::m_world);
}

void PhysicsObject::MakeTrigger() {
    if (!IsUsable()) return;
    // With the first flag contacts are still found but not resolved, so bodies pass through. The
    // second makes Bullet call the contact-added callback for this body's contact points. No
    // re-add is needed, as the pairs themselves stay the same.
    m_body->setCollisionFlags(m_body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE |
                              btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    m_flags |= PHYSOBJ_TRIGGER;
}

void PhysicsObject::EnableCollision(bool enable) {
    if (!IsUsable()) return;
    if (enable)
        m_flags &= ~PHYSOBJ_NO_COLLISION;
    else
        m_flags |= PHYSOBJ_NO_COLLISION;
    // Changing the bit alone would leave pairs formed under the old setting in the cache. The
    // re-add drops them and has them formed anew. The two methods below rely on the same step, and
    // offer no way to clear their bits.
    PhysicsWorld::ReAddRigidBody(m_body, PhysicsWorld::m_world);
}

void PhysicsObject::DisableCollisionWithStatic() {
    if (!IsUsable()) return;
    m_flags |= PHYSOBJ_NO_STATIC_COLLISION;
    PhysicsWorld::ReAddRigidBody(m_body, PhysicsWorld::m_world);
}

void PhysicsObject::DisableCollisionWithKinematic() {
    if (!IsUsable()) return;
    m_flags |= PHYSOBJ_NO_KINEMATIC_COLLISION;
    PhysicsWorld::ReAddRigidBody(m_body, PhysicsWorld::m_world);
}

// The mass is used only when immovable is false, and must then not be 0: Bullet would mark the
// body static while our flags call it dynamic.
void PhysicsObject::SetImmovable(bool immovable, float mass) {
    if (!IsUsable()) return;
    if (immovable) {
        // Losing PHYSOBJ_DYNAMIC makes the force and velocity setters refuse the body, the
        // velocity getters answer zero and GetMass answer kPhysicsInfiniteMass.
        m_flags = (m_flags & ~PHYSOBJ_DYNAMIC) | PHYSOBJ_IMMOVABLE;
        m_body->setMassProps(0.0f, btVector3(0, 0, 0));
        m_body->updateInertiaTensor();
        // The body stays in the world; its pairs form again at the next step
        // with the massless body.
        PhysicsDynamicsWorld* world = PhysicsWorld::m_world;
        // Null for a body outside the world, which has no cached pairs to drop.
        btBroadphaseProxy* proxy = m_body->getBroadphaseHandle();
        if (world && proxy)
            world->getBroadphase()->getOverlappingPairCache()->removeOverlappingPairsContainingProxy(
                proxy, world->getDispatcher());
    } else {
        m_flags = (m_flags & ~PHYSOBJ_IMMOVABLE) | PHYSOBJ_DYNAMIC;
        btVector3 inertia(0, 0, 0);
        m_body->getCollisionShape()->calculateLocalInertia(mass, inertia);
        // A non-zero mass also clears Bullet's static flag, so this has to come before the re-add
        // below, which would otherwise file the body as static again.
        m_body->setMassProps(mass, inertia);
        m_body->updateInertiaTensor();
        // The gravity force follows the new mass.
        m_body->setGravity(m_body->getGravity());
        // A re-add while the body was massless left it out of the world's
        // moving bodies: put it back in among them.
        PhysicsWorld::ReAddRigidBody(m_body, PhysicsWorld::m_world);
    }
}

void PhysicsObject::SetCollisionGroup(uint32_t groupIndex) {
    if (!IsUsable()) return;
    if (groupIndex >= PhysicsWorld::kGroupCount) {
        KYV_LOG_ERROR("PhysicsObject: collision group %u out of range (0..%u), object %u unchanged",
                      groupIndex, PhysicsWorld::kGroupCount - 1, m_id);
        return;
    }
    // Index 5 gives the bit 0x20. The mask is copied from the table now, so a later change to the
    // table does not reach objects that already have their group.
    m_collisionGroup = 1u << groupIndex;
    m_collisionMask = PhysicsWorld::m_groupMasks[groupIndex];
    PhysicsWorld::ReAddRigidBody(m_body, PhysicsWorld::m_world);
}

uint32_t PhysicsObject::GetCollisionGroup() const {
    if (!IsUsable()) return 0;
    // Turns the bit back into the index: 0x20 has five trailing zeros, so the answer is 5. An
    // object still holding all bits answers 0, the same as group 0 and as a refused call.
    return CountTrailingZeros(m_collisionGroup);
}

void PhysicsObject::SetMaterial(PhysicsMaterial* material) {
    if (!IsUsable()) return;
    if (!material) return;
    // Friction and restitution are copied into the body, so later edits to the record have no
    // effect until this is called again. The pointer kept by the shape is not a copy: the record
    // must outlive its use through GetMaterial.
    m_body->setFriction(material->m_friction);
    m_body->setRestitution(material->m_restitution);
    m_body->getCollisionShape()->setUserPointer(material);
}

PhysicsMaterial* PhysicsObject::GetMaterial() const {
    if (!IsUsable()) return nullptr;
    return static_cast<PhysicsMaterial*>(m_body->getCollisionShape()->getUserPointer());
}

// ---------------------------------------------------------------------------
// Transforms

Matrix4& PhysicsObject::GetRealTransform(Matrix4& out) const {
    if (!IsUsable()) return out;
    if (const PhysicsMotionState* motionState = MotionStateOf(m_body))
        TransformToMatrix(motionState->m_current, out);
    else
        out = m_renderTransform;
    return out;
}

// Moves the body without resetting interpolation: m_previous keeps its old value, unlike in
// Teleport. Velocities are kept and the body is not woken.
void PhysicsObject::SetRealTransform(const Matrix4& m) {
    if (!IsUsable()) return;
    CheckMatrix(m, "kyv::PhysicsObject::SetRealTransform");
    btTransform world;
    if (PhysicsMotionState* motionState = MotionStateOf(m_body)) {
        motionState->m_current = MatrixToTransform(m);
        // m_current must be written first, because the motion state derives its answer from it.
        // The body is placed by that answer rather than by m itself, since the library's origin is
        // the centre of mass and the motion state holds the offset to it.
        motionState->getWorldTransform(world);
    } else {
        m_renderTransform = m;
        world = MatrixToTransform(m);
    }
    m_body->setWorldTransform(world);
    // Bullet computes the transform it hands to motion states from this one. Left at the old
    // place, it could bring the old position back.
    m_body->setInterpolationWorldTransform(world);
    // After setWorldTransform, since the box is computed from the body's current transform.
    // Without it, overlap tests before the next step would still find the body at its old place.
    UpdateBodyBounds(m_body);
}

// Shared end of both Teleport overloads, which have already checked usability, kind and values. It
// does not test m_body itself.
void PhysicsObject::TeleportChecked(const Matrix4& m) {
    PhysicsMotionState* motionState = MotionStateOf(m_body);
    if (!motionState) return; // every dynamic body has one
    m_renderTransform = m;
    motionState->m_current = MatrixToTransform(m);
    // Equal end points make any blend between them give the same place, so the jump is not drawn
    // as a fast slide.
    motionState->m_previous = motionState->m_current;
    btTransform world;
    motionState->getWorldTransform(world);
    m_body->setWorldTransform(world);
    m_body->setInterpolationWorldTransform(world);
    UpdateBodyBounds(m_body);
}

void PhysicsObject::Teleport(const Matrix4& m) {
    if (!IsUsable()) return;
    if (!(m_flags & PHYSOBJ_DYNAMIC)) return;
    CheckMatrix(m, "kyv::PhysicsObject::Teleport");
    TeleportChecked(m);
}

void PhysicsObject::Teleport(const Vec3& position) {
    if (!IsUsable()) return;
    if (!(m_flags & PHYSOBJ_DYNAMIC)) return;
    CheckVec3(position, "kyv::PhysicsObject::Teleport");
    // The rotation the owner sees now: the last interpolated one.
    Matrix4 m = m_renderTransform;
    // Only the translation changes. For a body turning between steps, the kept rotation may differ
    // slightly from the one GetRealTransform reports.
    m.SetTranslation(position);
    TeleportChecked(m);
}

// Only the motion state is written. The body stays where it is until the library reads the motion
// state in the next step and derives the body's velocity from the distance covered, which is how
// it pushes what it touches. Setting the body's transform here as well would hide that distance.
void PhysicsObject::MoveKinematic(const Matrix4& target) {
    if (!IsUsable()) return;
    if (!(m_flags & PHYSOBJ_KINEMATIC)) return;
    PhysicsMotionState* motionState = MotionStateOf(m_body);
    if (!motionState) return;
    motionState->m_current = MatrixToTransform(target);
    if (!IsValidTransform(motionState->m_current)) ReportInvalid("kyv::PhysicsObject::MoveKinematic");
    // The new target counts as both end points, so there is no blend from the old place.
    motionState->m_previous = motionState->m_current;
}

Matrix4& PhysicsObject::GetLocalFrame(Matrix4& out) const {
    if (!IsUsable()) return out;
    const PhysicsMotionState* motionState = MotionStateOf(m_body);
    // Kinematic bodies made by SetKinematic still carry PHYSOBJ_DYNAMIC and report their real
    // offset. An immovable body has lost the bit and reports the identity, even though its motion
    // state remains.
    if ((m_flags & PHYSOBJ_DYNAMIC) && motionState)
        out = TransformToMatrix(motionState->m_offset);
    else
        out = Matrix4::Identity();
    return out;
}

Vec3& PhysicsObject::GetLocalFrameOrigin(Vec3& out) const {
    if (!IsUsable()) return out;
    const PhysicsMotionState* motionState = MotionStateOf(m_body);
    if ((m_flags & PHYSOBJ_DYNAMIC) && motionState)
        out = FromBt(motionState->m_offset.getOrigin());
    else
        out = Vec3();
    return out;
}

void PhysicsObject::GetWorldAabb(BoundingBox& out) const {
    // Reset before the guard, so a refused call hands back an empty box and not whatever the
    // caller had in it. The two methods below do the same.
    out = BoundingBox{};
    if (!IsUsable()) return;
    btVector3 min, max;
    m_body->getAabb(min, max);
    out = ToBox(min, max);
}

void PhysicsObject::GetAabbAtTransform(BoundingBox& out, const Matrix4& m) const {
    out = BoundingBox{};
    if (!IsUsable()) return;
    btVector3 min, max;
    // The matrix is taken as the frame of the shape itself; the motion state's centre-of-mass
    // offset is not applied. The body is neither moved nor read for its position.
    m_body->getCollisionShape()->getAabb(MatrixToTransform(m), min, max);
    out = ToBox(min, max);
}

void PhysicsObject::GetLocalAabb(BoundingBox& out) const {
    out = BoundingBox{};
    if (!IsUsable()) return;
    btVector3 min, max;
    // At the identity the box is in the shape's own space, so neither the body's position nor its
    // rotation affects it.
    m_body->getCollisionShape()->getAabb(btTransform::getIdentity(), min, max);
    out = ToBox(min, max);
}

// ---------------------------------------------------------------------------
// Velocities, forces, mass

bool PhysicsObject::IsUsable() const {
    return m_body && PhysicsWorld::IsCallAllowed();
}

bool PhysicsObject::TakesForces() const {
    // Kinematic bodies are shut out because their motion comes from MoveKinematic; a velocity or
    // force set here would compete with it.
    return (m_flags & PHYSOBJ_DYNAMIC) && !(m_flags & PHYSOBJ_KINEMATIC);
}

void PhysicsObject::SetLinearVelocity(const Vec3& v) {
    if (!IsUsable()) return;
    if (!TakesForces()) return;
    CheckVec3(v, "kyv::PhysicsObject::SetLinearVelocity");
    m_body->setLinearVelocity(ToBt(v));
}

void PhysicsObject::SetAngularVelocity(const Vec3& v) {
    if (!IsUsable()) return;
    if (!TakesForces()) return;
    CheckVec3(v, "kyv::PhysicsObject::SetAngularVelocity");
    m_body->setAngularVelocity(ToBt(v));
}

Vec3 PhysicsObject::GetLinearVelocity() const {
    if (!IsUsable()) return Vec3();
    if (!(m_flags & PHYSOBJ_DYNAMIC)) return Vec3();
    return FromBt(m_body->getLinearVelocity());
}

// The result is signed. With row 2 pointing along (0, 0, 1), a velocity of (3, 0, 4) gives 4, and
// (3, 0, -4) gives -4.
float PhysicsObject::GetLinearVelocityAlongRow(int row) const {
    // The row is tested first, so a bad index does not reach the arrays below.
    if (row < 0 || row > 2 || !IsUsable() || !(m_flags & PHYSOBJ_DYNAMIC)) return 0.0f;
    const btVector3& v = m_body->getLinearVelocity();
    // Row r of the matrix is column r of the library's basis (TransformToMatrix).
    if (const PhysicsMotionState* motionState = MotionStateOf(m_body)) {
        const btMatrix3x3& b = motionState->m_current.getBasis();
        return v.x() * b[0][row] + v.y() * b[1][row] + v.z() * b[2][row];
    }
    // Without a motion state the real transform is m_renderTransform, as in GetRealTransform. Its
    // rows are stored directly, so no transposed indexing is needed.
    return v.x() * m_renderTransform.m[row][0] + v.y() * m_renderTransform.m[row][1] +
           v.z() * m_renderTransform.m[row][2];
}

Vec3 PhysicsObject::GetAngularVelocity() const {
    if (!IsUsable()) return Vec3();
    if (!(m_flags & PHYSOBJ_DYNAMIC)) return Vec3();
    return FromBt(m_body->getAngularVelocity());
}

Vec3 PhysicsObject::GetVelocityAtPoint(const Vec3& point) const {
    if (!IsUsable()) return Vec3();
    if (!(m_flags & PHYSOBJ_DYNAMIC)) return Vec3();
    // The library body's origin is its centre of mass.
    const btVector3 r = ToBt(point) - m_body->getCenterOfMassPosition();
    // Example: linear velocity (1, 0, 0), angular velocity (0, 0, 2) and r = (0, 3, 0). The cross
    // product is (-6, 0, 0), so the point moves at (-5, 0, 0).
    return FromBt(m_body->getLinearVelocity() + m_body->getAngularVelocity().cross(r));
}

// A force is accumulated and takes effect over the next step, while an impulse changes the
// velocity at once. Neither wakes a sleeping body; call Activate for that.
void PhysicsObject::AddForce(const Vec3& v, ForceMode mode) {
    if (!IsUsable()) return;
    if (!TakesForces()) return;
    CheckVec3(v, "kyv::PhysicsObject::AddForce");
    switch (mode) {
    case ForceMode::Force:
        m_body->applyCentralForce(ToBt(v));
        break;
    case ForceMode::Impulse:
        m_body->applyCentralImpulse(ToBt(v));
        break;
    default:
        break;
    }
}

void PhysicsObject::AddForceAtPos(const Vec3& v, const Vec3& point, ForceMode mode) {
    if (!IsUsable()) return;
    if (!TakesForces()) return;
    CheckVec3(v, "kyv::PhysicsObject::AddForceAtPos");
    CheckVec3(point, "kyv::PhysicsObject::AddForceAtPos");
    // Bullet wants the lever arm from the centre of mass in world axes, not the world point
    // itself. Passing the point would add spin that grows with the distance from the world origin.
    const btVector3 r = ToBt(point) - m_body->getCenterOfMassPosition();
    switch (mode) {
    case ForceMode::Force:
        m_body->applyForce(ToBt(v), r);
        break;
    case ForceMode::Impulse:
        m_body->applyImpulse(ToBt(v), r);
        break;
    case ForceMode::VelocityChange: {
        // A velocity change of the centre by v: the impulse v x mass.
        const float inverseMass = m_body->getInvMass();
        // With an inverse mass of 0.25 and v = (2, 0, 0), the impulse is (8, 0, 0) and the centre
        // gains exactly (2, 0, 0). Spin is added too when r is not in line with v. The test avoids
        // dividing by zero for a massless body.
        if (inverseMass != 0.0f) m_body->applyImpulse(ToBt(v) * (1.0f / inverseMass), r);
        break;
    }
    default:
        break;
    }
}

void PhysicsObject::AddLocalForce(const Vec3& v) {
    if (!IsUsable()) return;
    if (!TakesForces()) return;
    CheckVec3(v, "kyv::PhysicsObject::AddLocalForce");
    // Rotation only, without the translation, because v is a direction. The sum goes straight into
    // the velocity, so mass and step length play no part despite the method's name.
    const btVector3 world = m_body->getWorldTransform().getBasis() * ToBt(v);
    m_body->setLinearVelocity(m_body->getLinearVelocity() + world);
}

void PhysicsObject::AddTorque(const Vec3& v, ForceMode mode) {
    if (!IsUsable()) return;
    // Checked before the kind: a bad value on any body is reported.
    CheckVec3(v, "kyv::PhysicsObject::AddTorque");
    if (!TakesForces()) return;
    switch (mode) {
    case ForceMode::Force:
        m_body->applyTorque(ToBt(v));
        break;
    case ForceMode::Impulse:
        m_body->applyTorqueImpulse(ToBt(v));
        break;
    case ForceMode::VelocityChange:
        // Bypasses the inertia tensor: each body gains the same spin whatever its shape or mass,
        // whereas the impulse mode above is scaled by the inverse inertia.
        m_body->setAngularVelocity(m_body->getAngularVelocity() + ToBt(v));
        break;
    default:
        break;
    }
}

void PhysicsObject::AddLocalTorque(const Vec3& v) {
    if (!IsUsable()) return;
    CheckVec3(v, "kyv::PhysicsObject::AddLocalTorque");
    if (!TakesForces()) return;
    const btVector3 world = m_body->getWorldTransform().getBasis() * ToBt(v);
    m_body->setAngularVelocity(m_body->getAngularVelocity() + world);
}

void PhysicsObject::SetLinearDamping(float damping) {
    if (!IsUsable()) return;
    // Bullet sets both dampings in one call, so the angular one is read back and passed through.
    // It clamps each to the range 0 to 1.
    m_body->setDamping(damping, m_body->getAngularDamping());
}

float PhysicsObject::GetMass() const {
    // One float read: no thread rule.
    if (!m_body || !(m_flags & PHYSOBJ_DYNAMIC)) return kPhysicsInfiniteMass;
    const float inverseMass = m_body->getInvMass();
    // An inverse mass of 0.25 gives 4. Zero is the library's mark for a body that cannot be
    // pushed, and is answered with the constant instead of a division by zero.
    return inverseMass != 0.0f ? 1.0f / inverseMass : kPhysicsInfiniteMass;
}

void PhysicsObject::UpdateMass(float mass) {
    if (!IsUsable()) return;
    if (!(m_flags & PHYSOBJ_DYNAMIC)) return;
    if (!IsValidFloat(mass)) ReportInvalid("kyv::PhysicsObject::UpdateMass");
    btVector3 inertia(0, 0, 0);
    // The order matters: the shape turns the mass into a local inertia, setMassProps stores the
    // inverses, and updateInertiaTensor then rotates them into world space for the solver.
    // Stopping earlier would leave the body turning with its old inertia.
    m_body->getCollisionShape()->calculateLocalInertia(mass, inertia);
    m_body->setMassProps(mass, inertia);
    m_body->updateInertiaTensor();
}

PhysicsObject* PhysicsJoint::GetSecondObject() const {
    if (!m_constraint || !PhysicsWorld::IsCallAllowed()) return nullptr;
    // Also null when the second body has no PhysicsObject, or has lost it: the destructor clears
    // this pointer.
    return static_cast<PhysicsObject*>(m_constraint->getRigidBodyB().getUserPointer());
}

// ---------------------------------------------------------------------------
// World services around objects

btRigidBody* PhysicsWorld::CreateRigidBody(btMotionState* motionState, PhysicsMaterial* material,
                                           btCollisionShape* shape, float mass) {
    // Whatever the thread: bodies are made between steps only.
    if (m_simulating.load()) return nullptr;
    // When null is returned, the motion state and shape still belong to the caller. Once a body is
    // made they go with it, and DestroyBody frees them.
    if (!shape) return nullptr;
    btVector3 inertia(0, 0, 0);
    // Mass 0 means a static body, whose inertia stays zero.
    if (mass != 0.0f) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, motionState, shape, inertia);
    if (material) {
        // The shape's user pointer is where GetMaterial looks. Without a material, Bullet's
        // default friction and restitution apply and GetMaterial answers whatever the shape
        // already carries.
        shape->setUserPointer(material);
        info.m_friction = material->m_friction;
        info.m_restitution = material->m_restitution;
    }
    // Bullet's aligned operator new: 16-byte aligned, from the physics heap
    // through the allocation hooks.
    return new btRigidBody(info);
}

PhysicsObject* PhysicsWorld::AddBody(btRigidBody* body, PhysicsDynamicsWorld* world, uint32_t group) {
    // On each null return the body has not been taken over and the caller still has to destroy it.
    // Otherwise the object owns it and its destructor frees it.
    if (!body) return nullptr;
    // Another thread must not change the world under a running step.
    if (!IsCallAllowed()) return nullptr;
    void* record = AllocateObject();
    if (!record) {
        KYV_LOG_ERROR("PhysicsWorld: no record for a physics object (heap exhausted)");
        return nullptr;
    }
    // The pool hands out raw memory, so the object is constructed in place. It must be ended by an
    // explicit destructor call and a return to the pool, not by delete.
    PhysicsObject* object = new (record) PhysicsObject();
    object->AttachBody(body);
    if (group < kGroupCount) {
        object->m_collisionGroup = 1u << group;
        object->m_collisionMask = m_groupMasks[group];
    } else {
        KYV_LOG_ERROR("PhysicsWorld: collision group %u out of range (0..%u), object %u keeps all bits",
                      group, kGroupCount - 1, object->m_id);
    }
    // Last, so that the body enters the world with its user pointer, group and mask in place.
    // Without a world the object is still usable, but it has no broadphase proxy and
    // ReAddRigidBody passes it by.
    if (world) world->addRigidBody(body);
    return object;
}

void PhysicsWorld::ReAddRigidBody(btRigidBody* body, PhysicsDynamicsWorld* world) {
    if (!body || !world || !IsCallAllowed()) return;
    // A body taken out of the world (queued for deletion) stays out.
    if (!body->getBroadphaseHandle()) return;
    // The add would impose the world's gravity on the body.
    const btVector3 gravity = body->getGravity();
    // Removing the body destroys its broadphase proxy and with it the cached pairs; adding it
    // creates a new proxy under the current flags, group and mask. Handles to the old proxy are
    // invalid afterwards.
    world->removeRigidBody(body);
    world->addRigidBody(body);
    body->setGravity(gravity);
}

void PhysicsWorld::DestroyBody(btRigidBody* body) {
    if (!body) return;
    // Destroying a body the world still holds would leave it a dangling
    // pointer; the world's destructor clears the handles of what it held.
    if (m_world && body->getBroadphaseHandle()) m_world->removeRigidBody(body);
    // Both pointers are read before the body is deleted, and the body goes first because it refers
    // to them. Constraints on the body must already be gone, and the shape must not be shared with
    // another body, since it is freed here.
    btMotionState* motionState = body->getMotionState();
    btCollisionShape* shape = body->getCollisionShape();
    delete body;
    delete motionState;
    DestroyShape(shape);
}

void PhysicsWorld::DestroyShape(btCollisionShape* shape) {
    if (!shape) return;
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        // Bullet's compound shape does not delete its children, so they are freed here, nested
        // compounds included. A child used twice would be deleted twice, so each must have one
        // place only. The material in a shape's user pointer is left alone.
        for (int i = 0; i < compound->getNumChildShapes(); ++i) DestroyShape(compound->getChildShape(i));
    }
    delete shape;
}

PhysicsJoint* PhysicsWorld::AddJoint(btTypedConstraint* constraint, PhysicsDynamicsWorld* world) {
    // Off-thread during a step nothing may touch the world: no record, no
    // constraint added.
    if (!IsCallAllowed()) return nullptr;
    void* record = AllocateJointRecord();
    if (!record) {
        KYV_LOG_ERROR("PhysicsWorld: no record for a joint (heap exhausted)");
        return nullptr;
    }
    PhysicsJoint* joint = new (record) PhysicsJoint();
    // A null constraint still yields a record, on which GetSecondObject answers null. If the
    // method returns null instead, the constraint stays with the caller.
    joint->m_constraint = constraint;
    if (constraint) {
        // How DeleteJointsOf tells a joint from the library's other
        // constraints (a vehicle's) and finds its record.
        constraint->setUserConstraintType(kJointConstraintType);
        constraint->setUserConstraintPtr(joint);
    }
    // The second argument turns off collision between the two linked bodies, which usually overlap
    // at the joint and would otherwise be pushed apart against it.
    if (world && constraint) world->addConstraint(constraint, true);
    return joint;
}

// Gives an unconstructed record, or null when the pool cannot grow; AddBody checks for null before
// constructing into it. The joint version below works the same way for AddJoint.
void* PhysicsWorld::AllocateObject() {
    return m_objectPool.Allocate();
}

void* PhysicsWorld::AllocateJointRecord() {
    return m_jointPool.Allocate();
}

} // namespace kyv
