#pragma once
// Entity contact pairs: the physics world reports, after every sub-step, the
// bodies that touch (triggers) and the bodies that collide (solid contacts).
// Two hash tables of entity pairs turn those reports into begin, ongoing and
// end events, queued during the step and delivered once a frame on the main
// thread to the entities' touch and collision handlers.
//
// Threads: Update and AddManifolds run on the thread that steps the physics
// world; Dispatch, RemoveTouchPair and RemoveCollisionPair run on the main
// thread while no step runs. Nothing is locked.
#include <cstdint>

#include "core/Math.h"
#include "world/EntityId.h"

namespace kyv {
class PhysicsObject;
struct PhysicsContact;
struct PhysicsContactPoint;
} // namespace kyv

namespace kyv::ai {

class BaseEntity;
struct TouchLink;

// Pair states.
constexpr int32_t kTouchBegin = 10;
constexpr int32_t kTouchEnd = 11;
constexpr int32_t kTouchOngoing = 12;
constexpr int32_t kCollisionBegin = 20;
constexpr int32_t kCollisionEnd = 21;
constexpr int32_t kCollisionOngoing = 22;
constexpr int32_t kPairRemoved = 255;

// The contact points of one colliding report of a sub-step.
struct ContactBufferEntry;

// A collision pair as the tables keep it and as DispatchCollision receives
// it. A is the entity with the lower id.
struct ContactRecord {
    int32_t state = kCollisionBegin;
    BaseEntity* a = nullptr;
    BaseEntity* b = nullptr;
    Matrix4 transforms[2];               // the bodies' world matrices
    PhysicsObject* objects[2] = {};       // A's body, B's body
    // Per side: the contact linear velocity, the linear velocity, the
    // contact angular velocity and the linear velocity after the step, as
    // the physics layer reports them.
    Vec3 vectors[2][4];
    Vec3 point;  // the chosen contact point
    Vec3 normal;
    int32_t contactIndex = -1;                    // into the frame's contact buffer
    const ContactBufferEntry* contact = nullptr;  // set while the record is delivered
    uint32_t seenStamp = 0;
    uint32_t previousStamp = 0;
};

class ContactPairs {
public:
    // The tables (256 records, 2048 buckets), the event lists, the contact
    // buffer and the two link pools. Called when the entity container is
    // made; false when the memory cannot be had.
    static bool Init();
    // Empties the tables and lists (between levels).
    static void Reset();
    // Frees everything Init made (the container's destruction, exit).
    static void Free();
    static void Shutdown();

    // The colliding reports of one sub-step.
    static void Update(const PhysicsContact* records, uint32_t count);
    // The touching (trigger) reports of one sub-step.
    static void AddManifolds(const PhysicsContact* records, uint32_t count);
    // Delivers the frame's events and empties the lists and the buffer.
    static void Dispatch();

    // Marks the pair of the two entities (either order) removed.
    static void RemoveTouchPair(BaseEntity* a, BaseEntity* b);
    static void RemoveCollisionPair(BaseEntity* a, BaseEntity* b);

    // Installs Update and AddManifolds as the physics world's contact hooks
    // (main thread, no step running); RemoveHooks clears them when they are
    // still ours.
    static void InstallHooks();
    static void RemoveHooks();

    // The bucket hash of a pair key (Thomas Wang's 32-bit integer hash).
    static uint32_t HashKey(uint32_t key);

    // The link pools of the entities' touch and collision lists (4 KB pages
    // with a free list), made and freed with the tables. Null when the pool
    // cannot grow.
    static bool ReserveLinkPools();
    static void ReleaseLinkPools();
    static TouchLink* AllocTouchLink();
    static void FreeTouchLink(TouchLink* link);
    static TouchLink* AllocCollisionLink();
    static void FreeCollisionLink(TouchLink* link);
};

} // namespace kyv::ai
