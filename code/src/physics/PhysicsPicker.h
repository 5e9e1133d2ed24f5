#pragma once
// The physics picker: the free camera's developer tool for moving things
// with the mouse. Pick grabs the dynamic body under the cursor on a
// point-to-point joint to a small kinematic grab body, or, when no dynamic
// body is under the cursor, picks up the first plain entity (no parent, no
// physics object) of the entity list whose local box the cursor ray meets;
// Update drags the grab point under the cursor on the plane through it that
// faces the camera, stopping at any other body in between; Rotate turns a
// carried entity about world Y; Release lets go and queues the joint and the
// grab body for deletion.
//
// The cursor ray runs 100 units from the current camera's position through
// the cursor pixel (screen size from r_width and r_height). Its ray tests
// take every kind of body in every group but 2, 3, 7, 20 and 31.
//
// The grab body is a dynamic sphere of radius 0.1 made with the default body
// parameters, then kinematic, without collision and in group 31 (mask 0):
// it touches nothing and no query finds it. Its owner is the scene physics
// entity. It exists only while a body is grabbed.
//
// Entities, the current camera and entity links are reached through
// PickerGameWorld, which the game installs (tests install fakes). Without
// one there is no camera (nothing is grabbed), no entity and no scene
// physics entity (nothing is linked).
//
// Limits: one picker (module state). A grab that cannot make its grab body
// (while a step runs, or with the physics heap exhausted) grabs nothing and
// makes no joint, with one ERROR line.
//
// Threads: main thread only, between physics steps. Nothing is locked.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

namespace ai {
class BaseEntity; // the game world's entities
}
using ai::BaseEntity;
class Camera;
class Cvar;
class PhysicsObject;
struct PhysicsJoint;

// When set (0..1, default 0, never saved), Pick grabs physics bodies only.
extern Cvar g_cvarDbgPickerOnlyPhys;

// Length of the cursor ray.
inline constexpr float kPickerRayLength = 100.0f;
// Selection of the picker's ray tests: every kind, every group but 2, 3, 7,
// 20 and 31.
inline constexpr uint32_t kPickerKinds = 3u;
inline constexpr uint32_t kPickerMask = 0x7FEFFF73u;
inline constexpr float kPickerGrabRadius = 0.1f;
// Rotate turns by amount x this, in radians.
inline constexpr float kPickerRotateScale = 0.01f;

// What the picker asks of the game. Every default is the failure answer (see
// the file comment). Entity arguments are never null.
class PickerGameWorld {
public:
    virtual ~PickerGameWorld() = default;

    // The camera the player looks through; null when there is none.
    virtual Camera* GetCurrentCamera() { return nullptr; }

    // The entity container's list of all entities, in order. Entries may be
    // null; an index at or past the count is never asked for.
    virtual uint32_t GetEntityCount() { return 0; }
    virtual BaseEntity* GetEntity(uint32_t index) {
        (void)index;
        return nullptr;
    }
    virtual BaseEntity* GetParent(BaseEntity* entity) {
        (void)entity;
        return nullptr;
    }
    virtual PhysicsObject* GetPhysicsObject(BaseEntity* entity) {
        (void)entity;
        return nullptr;
    }
    // False when the entity has no local bounding box (no model): such an
    // entity is never picked up.
    virtual bool GetLocalBounds(BaseEntity* entity, BoundingBox& out) {
        (void)entity;
        (void)out;
        return false;
    }
    // False when the entity has no world matrix to read.
    virtual bool GetWorldTransform(BaseEntity* entity, Matrix4& out) {
        (void)entity;
        (void)out;
        return false;
    }
    // BaseEntity::SetKinematicTransform.
    virtual void SetKinematicTransform(BaseEntity* entity, const Matrix4& transform) {
        (void)entity;
        (void)transform;
    }
    // Flag 0x8 of the entity flag word.
    virtual bool IsRemoved(BaseEntity* entity) {
        (void)entity;
        return false;
    }

    // The scene physics entity (owner of the grab body); null when none.
    virtual BaseEntity* GetScenePhysicsEntity() { return nullptr; }
    // BaseEntity::LinkEntities: each becomes linked to the other.
    virtual void LinkEntities(BaseEntity* a, BaseEntity* b) {
        (void)a;
        (void)b;
    }
    // BaseEntity::AddLink / RemoveLink: one direction only.
    virtual void AddLink(BaseEntity* entity, BaseEntity* linked) {
        (void)entity;
        (void)linked;
    }
    virtual void RemoveLink(BaseEntity* entity, BaseEntity* linked) {
        (void)entity;
        (void)linked;
    }
};

// The installed game world, or the defaults (never null). Set on the main
// thread while no grab runs.
void SetPickerGameWorld(PickerGameWorld* world);
PickerGameWorld& GetPickerGameWorld();

class PhysicsPicker {
public:
    // Starts a grab at the cursor pixel. Does nothing while a grab is active.
    // Otherwise the picker becomes active, whatever it finds: a click on
    // nothing, or on a static body with dbg_pickerOnlyPhys set, leaves it
    // active with nothing held until Release. Without a camera nothing is
    // grabbed. A grab body that cannot be made: nothing grabbed, no joint,
    // one ERROR line.
    static void Pick(const Vec2& cursor);
    // Moves the grab point under the cursor. Does nothing without a camera,
    // when nothing is held, or when the plane through the grab point cannot
    // be met in front of the camera (the point stays).
    static void Update(const Vec2& cursor);
    // Turns a carried plain entity about world Y by amount x 0.01 radians
    // about its own position; nothing else is turned.
    static void Rotate(float amount);
    // Ends the grab: unlinks the grabbed entity and the scene physics entity
    // (unless the entity is removed), queues the joint and the grab body for
    // deletion and forgets them. Harmless when idle.
    static void Release();

    // The world deleted a joint because the object it held went
    // (PhysicsWorld::DeleteJointsOf): when it is the picker's, the grabbed
    // entity is unlinked as Release would and the joint forgotten; the grab
    // stays active with its grab body until Release.
    static void OnJointDeleted(const PhysicsJoint* joint);
    // An object is being deleted: when it is the grab body, the picker
    // forgets it (Release then has nothing to delete).
    static void OnObjectDeleted(const PhysicsObject* object);

    // ---- state, for the game's debug view and tests ----
    static bool IsActive() { return s_active; }
    static PhysicsObject* GetGrabBody() { return s_grabBody; }
    static PhysicsJoint* GetJoint() { return s_joint; }
    static BaseEntity* GetHeldEntity() { return s_heldEntity; }
    static const Vec3& GetGrabPoint() { return s_grabPoint; }

private:
    // Grabs `object` at `point`: a new joint to the grab body (made or moved
    // there). False, with nothing joined, when the grab body cannot be made.
    static bool GrabBody(PhysicsObject* object, const Vec3& point);
    // The first plain entity whose local box the ray meets; false when none.
    static bool PickPlainEntity(const Vec3& origin, const Vec3& direction);
    // Unlinks `entity` and the scene physics entity both ways unless the
    // entity is removed.
    static void Unlink(BaseEntity* entity);

    static inline bool s_active = false;
    static inline PhysicsObject* s_grabBody = nullptr;
    static inline PhysicsJoint* s_joint = nullptr;
    static inline BaseEntity* s_heldEntity = nullptr;
    static inline Vec3 s_grabPoint{};
};

} // namespace kyv
