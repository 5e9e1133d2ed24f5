#pragma once
// Entity contact pairs: the physics world reports, after every sub-step, the
// bodies that touch (triggers) and the bodies that collide (solid contacts).
// Two hash tables of entity pairs turn those reports into begin, ongoing and
// end events, queued during the step and delivered once a frame on the main
// thread to the entities' touch and collision handlers.
//
// Limits: each table starts with 256 records and grows to four times its
// capacity when full; the event lists and the contact buffer start with 256
// entries and double. Nothing is allocated per contact while they have room.
// When memory runs out a pair or an event is dropped with an ERROR line.
//
// Entities: a pair keeps both entities' pointers and ids. During the step
// only the entities of the sub-step's own reports are read (their bodies are
// in the world, so they are alive); a pair that is no longer reported ends
// without its entities being touched, because a removed entity may be
// deleted by the frame's deletion flush while the step runs. Dispatch
// resolves every event's ids through the container and delivers nothing to
// an entity that is gone or removed.
//
// Threads: Update and AddManifolds run on the thread that steps the physics
// world; Dispatch, RemoveTouchPair, RemoveCollisionPair and the rest run on
// the main thread while no step runs. Nothing is locked.
#include <cstdint>

#include "core/Math.h"
#include "physics/PhysicsMemory.h"
#include "world/entity/EntityId.h"

namespace kyv {
class PhysicsObject;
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
struct ContactBufferEntry {
    uint32_t pointCount = 0; // 0 to PhysicsContact::kMaxPoints
    PhysicsContactPoint points[PhysicsContact::kMaxPoints];
};

// A collision pair as the tables keep it and as DispatchCollision receives
// it. A is the entity with the lower id.
struct ContactRecord {
    int32_t state = kCollisionBegin;
    BaseEntity* a = nullptr;
    BaseEntity* b = nullptr;
    EntityId idA, idB;                   // the ids the pair was made with
    Matrix4 transforms[2];               // the bodies' world matrices
    PhysicsObject* objects[2] = {};       // A's body, B's body
    // Per side: the contact linear velocity, the linear velocity, the
    // contact angular velocity and the linear velocity after the step, as
    // the physics layer reports them.
    Vec3 vectors[2][4];
    Vec3 point;  // the chosen contact point (the nearest of the report)
    Vec3 normal;
    // The report's points in the frame's contact buffer; -1 when the record
    // was not reported in its sub-step (an end: its other fields are those
    // of the last report).
    int32_t contactIndex = -1;
    const ContactBufferEntry* contact = nullptr;  // set while the record is delivered
    uint32_t seenStamp = 0;
    uint32_t previousStamp = 0;
};

// A queued touch event.
struct TouchEvent {
    int32_t state = kTouchBegin;
    BaseEntity* a = nullptr;
    BaseEntity* b = nullptr;
    EntityId idA, idB;
};

class ContactPairs {
public:
    static constexpr uint32_t kBucketCount = 2048;
    static constexpr uint32_t kBucketMask = kBucketCount - 1;
    static constexpr uint32_t kInitialCapacity = 256;

    // The tables (256 records, 2048 buckets), the event lists, the contact
    // buffer and the two link pools. Called when the entity container is
    // made; when everything exists already it only empties it. False (ERROR)
    // when the memory cannot be had; the contact hooks then do nothing.
    static bool Init();
    // Empties the tables and lists (between levels); the storage stays.
    static void Reset();
    // Frees everything Init made (the container's destruction, exit).
    static void Free();
    static void Shutdown();

    // The colliding reports of one sub-step (null with count 0: none).
    static void Update(const PhysicsContact* records, uint32_t count);
    // The touching (trigger) reports of one sub-step.
    static void AddManifolds(const PhysicsContact* records, uint32_t count);
    // Delivers the frame's events in queue order (every sub-step's in turn)
    // and empties the lists and the buffer.
    static void Dispatch();

    // Marks the pair of the two entities (either order) removed: it is
    // dropped at the next sub-step without an event. Nothing for a null or
    // an unknown pair.
    static void RemoveTouchPair(BaseEntity* a, BaseEntity* b);
    static void RemoveCollisionPair(BaseEntity* a, BaseEntity* b);

    // Installs Update and AddManifolds as the physics world's contact hooks
    // (main thread, no step running); RemoveHooks clears them when they are
    // still ours.
    static void InstallHooks();
    static void RemoveHooks();

    // The key of a pair: A's id shifted left by 16, OR B's id AND 0xFFFF.
    static uint32_t PairKey(EntityId a, EntityId b);
    // Thomas Wang's 32-bit integer hash, its right shifts arithmetic; the
    // bucket is HashKey(key) & kBucketMask.
    static uint32_t HashKey(uint32_t key);

    // Read-only views for tests and debugging (main thread, no step
    // running): the queued events, the contact buffer and the tables' sizes.
    static uint32_t GetTouchEventCount();
    static const TouchEvent* GetTouchEvents();
    static uint32_t GetCollisionEventCount();
    static const ContactRecord* GetCollisionEvents();
    static uint32_t GetContactBufferCount();
    static const ContactBufferEntry* GetContactBuffer();
    static uint32_t GetTouchPairCount();
    static uint32_t GetTouchPairCapacity();
    static uint32_t GetCollisionPairCount();
    static uint32_t GetCollisionPairCapacity();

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
