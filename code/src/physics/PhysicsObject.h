#pragma once
// kyv::PhysicsObject: the engine's handle on one rigid body of the physics
// world. It adds to the library body a kind (static, dynamic, kinematic),
// trigger and collision switches, a collision group and mask of its own, an
// owner pointer, a reusable id and the velocities at the body's last contact.
// Also here: the joint record, the value checks shared by the physics layer,
// and ForceMode.
//
// Objects live in records of the world's object pool: kyv::PhysicsWorld::
// AddBody constructs them in place, kyv::PhysicsWorld::DeleteObject queues
// them and FreeDeletedObjects runs the destructor and returns the record.
// An object must not be used after it was queued.
//
// Thread rule: every operation except GetMass first asks kyv::PhysicsWorld::
// IsCallAllowed; while a step runs on another thread the call does nothing
// (setters) or answers the "refused" value its comment gives (getters).
// Nothing is locked. Inputs are checked for NaN and infinity, reported with
// "<operation>: NaN or INF!" at ERROR, and used all the same.
#include <cstdint>

#include "core/Math.h"

class btRigidBody;
class btTypedConstraint;

namespace kyv {

struct PhysicsMaterial;

// Bits of PhysicsObject::m_flags.
inline constexpr uint32_t PHYSOBJ_DYNAMIC = 0x2;                 // moves under forces
inline constexpr uint32_t PHYSOBJ_KINEMATIC = 0x4;               // moved by MoveKinematic
inline constexpr uint32_t PHYSOBJ_VEHICLE = 0x8;                 // a vehicle's chassis
inline constexpr uint32_t PHYSOBJ_TRIGGER = 0x10;                // contacts without response
inline constexpr uint32_t PHYSOBJ_NO_COLLISION = 0x20;           // no pairs, no queries
inline constexpr uint32_t PHYSOBJ_NO_STATIC_COLLISION = 0x40;    // no pairs with static bodies
inline constexpr uint32_t PHYSOBJ_NO_KINEMATIC_COLLISION = 0x80; // no pairs with kinematic bodies
inline constexpr uint32_t PHYSOBJ_IMMOVABLE = 0x100;             // massless while set

// Mode of the force and torque operations; other values do nothing.
enum class ForceMode : int32_t {
    Force = 0, // applied over the next step
    Impulse = 1,
    VelocityChange = 2,
};

// Largest float: the mass of everything that is not dynamic.
inline constexpr float kPhysicsInfiniteMass = 3.4028235e38f;

// Finite and not NaN.
bool IsValidFloat(float v);
bool IsValidVec3(const Vec3& v);
// All sixteen values valid.
bool IsValidMatrix(const Matrix4& m);

class PhysicsObject {
public:
    // Flags, owner and owner flags 0, group and mask all bits set; the id is
    // the most recently freed one, else the world's next id.
    PhysicsObject();
    // Gives the id back to the world's free stack and destroys the body with
    // its motion state and shapes (kyv::PhysicsWorld::DestroyBody).
    virtual ~PhysicsObject();
    PhysicsObject(const PhysicsObject&) = delete;
    PhysicsObject& operator=(const PhysicsObject&) = delete;

    // Takes the body: its user pointer becomes this object, m_renderTransform
    // its current transform, and the kind flags follow the body's collision
    // flags (PHYSOBJ_VEHICLE is cleared). Null or off-thread: nothing.
    virtual void AttachBody(btRigidBody* body);

    // State and kind. Getters answer false off-thread.
    bool IsStatic() const;
    bool IsKinematic() const;
    bool IsStaticOrKinematic() const;
    bool IsSleeping() const;          // sleeping or simulation disabled
    bool IsSimulationEnabled() const; // activation state is not 5
    bool IsTrigger() const;
    // The body's shape is an infinite static plane (the level's bounding
    // floor or ceiling), which ground probes pass through.
    bool IsStaticPlane() const;
    void PutToSleep(); // dynamic only
    void Activate();   // dynamic only; states 4 and 5 stay
    // Dynamic only; refused for a vehicle chassis.
    void SetKinematic(bool kinematic);
    void MakeTrigger();
    void EnableCollision(bool enable);
    void DisableCollisionWithStatic();
    void DisableCollisionWithKinematic();
    // True: massless, out of the dynamic kind, its pairs dropped from the
    // pair cache. False: dynamic again with the given mass.
    void SetImmovable(bool immovable, float mass);
    // Group bit and the mask table's entry for the index; an index of 32 or
    // more is refused with an ERROR line (object unchanged).
    void SetCollisionGroup(uint32_t groupIndex);
    // Index of the lowest group bit (32 when none); 0 off-thread.
    uint32_t GetCollisionGroup() const;
    // Friction and restitution from the record; the record becomes the
    // shape's user pointer. A null material is refused.
    void SetMaterial(PhysicsMaterial* material);
    PhysicsMaterial* GetMaterial() const; // null off-thread

    // Transforms. Outputs are left untouched off-thread.
    // The motion state's current (latest simulated) transform, else
    // m_renderTransform.
    Matrix4& GetRealTransform(Matrix4& out) const;
    // Every kind of body; m_renderTransform of a dynamic body keeps the old
    // place until the next step rewrites it.
    void SetRealTransform(const Matrix4& m);
    // Dynamic only: render, previous and current transforms all become m.
    void Teleport(const Matrix4& m);
    // Dynamic only: m_renderTransform with its translation replaced.
    void Teleport(const Vec3& position);
    // Kinematic only: the body follows at the next step.
    void MoveKinematic(const Matrix4& target);
    // Dynamic: the motion state's local frame (centre-of-mass offset);
    // otherwise the identity / (0, 0, 0).
    Matrix4& GetLocalFrame(Matrix4& out) const;
    Vec3& GetLocalFrameOrigin(Vec3& out) const;
    // Off-thread: all six values 0.
    void GetWorldAabb(BoundingBox& out) const;
    void GetAabbAtTransform(BoundingBox& out, const Matrix4& m) const;
    void GetLocalAabb(BoundingBox& out) const;

    // Velocities, forces, mass. Setters and forces act on dynamic bodies
    // that are not kinematic; getters give (0, 0, 0) off-thread or for a
    // body that is not dynamic.
    void SetLinearVelocity(const Vec3& v);  // the body is not woken
    void SetAngularVelocity(const Vec3& v); // the body is not woken
    Vec3 GetLinearVelocity() const;
    // The linear velocity's component along row `row` (0..2) of the real
    // transform (GetRealTransform's rows), read without building the matrix
    // (a vehicle's speed, which scripts and drivers ask for often). 0
    // off-thread, for a body that is not dynamic and for a row outside 0..2.
    float GetLinearVelocityAlongRow(int row) const;
    Vec3 GetAngularVelocity() const;
    // Linear velocity + angular velocity x (point - centre of mass).
    Vec3 GetVelocityAtPoint(const Vec3& point) const;
    // Force or impulse at the centre; VelocityChange does nothing here.
    void AddForce(const Vec3& v, ForceMode mode);
    // VelocityChange: an impulse of v x mass at the point.
    void AddForceAtPos(const Vec3& v, const Vec3& point, ForceMode mode);
    // The body-space vector, rotated to world space, added to the linear
    // velocity at once.
    void AddLocalForce(const Vec3& v);
    // VelocityChange: v added to the angular velocity.
    void AddTorque(const Vec3& v, ForceMode mode);
    void AddLocalTorque(const Vec3& v);
    // Any kind of body; angular damping kept.
    void SetLinearDamping(float damping);
    // Dynamic: 1 / inverse mass; otherwise kPhysicsInfiniteMass. Not guarded.
    float GetMass() const;
    // Dynamic only: mass and inertia from the shape.
    void UpdateMass(float mass);

    // The body; its user pointer points back here. Without a body every
    // operation does nothing.
    btRigidBody* m_body = nullptr;
    uint32_t m_reserved = 0; // never read
    // What the owner displays: a static body's transform; for an active
    // dynamic body the world's interpolation after every step.
    Matrix4 m_renderTransform;
    uint32_t m_flags = 0;                    // PHYSOBJ_*
    void* m_owner = nullptr;                 // the owning entity; never read here
    uint32_t m_ownerFlags = 0;               // the owner side's bits
    uint32_t m_id = 0;                       // unique among living objects
    uint32_t m_collisionGroup = 0xFFFFFFFFu; // 1 << group index
    uint32_t m_collisionMask = 0xFFFFFFFFu;  // groups it collides with
    uint8_t m_removed = 0;                   // queued for deletion
    // Velocities at the last narrow-phase test of a pair with a manifold,
    // before the solver ran (written by the world's near callback).
    Vec3 m_contactLinearVelocity;
    Vec3 m_contactAngularVelocity;

private:
    // The thread rule and a body: what every operation but GetMass needs.
    bool IsUsable() const;
    // Dynamic and not kinematic: the kind that velocity and force setters touch.
    bool TakesForces() const;
    // Teleport after its checks: render, previous, current and body transforms.
    void TeleportChecked(const Matrix4& m);
};

// A joint: a block of the world's joint pool handed out by
// kyv::PhysicsWorld::AddJoint. The constraint references the two library
// bodies and does not own them.
struct PhysicsJoint {
    // Null when the record was asked for off-thread during a step.
    btTypedConstraint* m_constraint = nullptr;
    uint32_t m_reserved = 0;
    uint8_t m_removed = 0; // set by the owner when it deletes the joint

    // The object of the constraint's second body; null off-thread or without
    // a constraint.
    PhysicsObject* GetSecondObject() const;
};

} // namespace kyv
