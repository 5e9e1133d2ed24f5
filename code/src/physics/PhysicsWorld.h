#pragma once
// The one physics world over the Bullet library, as module state: start-up
// memory (Init), the level's world (CreateWorld ... Reset), the fixed step of
// 1/64 s with interpolated render transforms, contact records for the game,
// deferred deletion, and the thread guard.
//
// Threads: Step (with its hooks and FetchResult) runs on the frame's worker;
// everything else runs on the main thread outside a step. While a step runs,
// guarded operations from any other thread do nothing (IsCallAllowed) and
// body creation refuses. Nothing is locked.
//
// Bullet stays behind forward declarations: this header includes no library
// header.
#include <atomic>
#include <cstdint>

#include "core/Math.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsMemory.h"

class btRigidBody;
class btMotionState;
class btCollisionShape;
class btTypedConstraint;
class btDefaultCollisionConfiguration;
class btSequentialImpulseConstraintSolver;
class btDbvtBroadphase;
struct btCollisionAlgorithmCreateFunc;

namespace kyv {

class ScriptDict;
class PhysicsObject;
class PhysicsDynamicsWorld;
class PhysicsCollisionDispatcher;
struct PhysicsJoint;
struct CollisionModelBody;
class PhysicsVehicle;
struct PhysicsVehicleDesc;
class PhysicsRaycastVehicle;
struct PhysicsRayHit;
struct PhysicsOrientedBox;
class PhysicsQueryCallback;

// What a dynamic creator takes besides its shape and placement. The game
// fills `m_material` from its game material (null: the default material).
struct PhysicsMassParams {
    PhysicsMaterial* m_material = nullptr;
    float m_mass = 0.0f;
    float m_damping = 0.0f;    // linear
    float m_rotDamping = 0.0f; // angular
};

// Profiler tree row, gathered by Step while ph_showProfiler is on.
struct PhysicsProfileRow {
    const char* name;
    int32_t calls;
    float totalTime;
    int32_t depth;
};

class PhysicsWorld {
public:
    static constexpr float kSubStep = 1.0f / 64.0f;
    static constexpr float kMaxLinearSpeed = 900.0f;
    // Squared speed above which the velocity is scaled back to kMaxLinearSpeed.
    static constexpr float kMaxLinearSpeedSq = 809999.94f;
    // Contact points farther apart than this are not delivered to the game.
    static constexpr float kContactMaxDistance = 0.04f;
    static constexpr uint32_t kGroupCount = 32;
    static constexpr uint32_t kContactMapStartCapacity = 64;
    // Bullet's proxy type of compound shapes; the compound creators cover
    // (31, t) and (t, 31) for t below kProxyTypeCount.
    static constexpr int kCompoundProxyType = 31;
    static constexpr int kProxyTypeCount = 36;
    // Bit of btManifoldPoint::m_contactPointFlags (one Bullet leaves unused)
    // marking a wheel's bottom-out point; such points never become contact
    // records.
    static constexpr int kContactFlagBottomOut = 0x1000;
    // Record sizes of the page pools: a vehicle record holds a
    // kyv::PhysicsVehicle (checked where vehicles are made).
    static constexpr uint32_t kVehicleRecordSize = 1096;
    // The user constraint type AddJoint gives a joint's constraint, whose
    // user pointer then holds the joint record.
    static constexpr int kJointConstraintType = 0x4A4F494E;

    // ---- lifecycle (main thread) ----

    // Once at start-up: allocation hooks over the "Physics" heap, pools,
    // contact maps, reserves, "GameData/physics/main.lua" (its failure is
    // logged at ERROR), debug drawer buffers. Always true.
    static bool Init();
    // Builds the level's world for the scene bounds and the wrap height step.
    // Always true; a failed allocation leaves that library object null.
    static bool CreateWorld(const Vec3& min, const Vec3& max, float wrapHeight);
    static bool CreateWorld(const BoundingBox& bounds, float wrapHeight);
    // Destroys the level's world (after FreeDeletedObjects); harmless twice
    // and without a world.
    static void Reset();
    // Once after the last Reset: gives back the memory Init took.
    static void Shutdown();

    // ---- the step (the frame's worker; only while m_world exists) ----

    // Runs as many 1/64 s sub-steps as the accumulated time holds, then
    // interpolates the render transforms of the active objects.
    static void Step(float frameTime);
    // After each sub-step: velocity clamp, NaN report, active objects,
    // contact records. Always true.
    static bool FetchResult();

    // ---- deletion and sleep (main thread, or the step's own hooks) ----

    // Frees what the three deletion queues hold.
    static void FreeDeletedObjects();
    // Takes the object out of the simulation at once; its memory waits for
    // the next FreeDeletedObjects. Null is ignored; a vehicle's chassis
    // deletes its whole vehicle (DeleteVehicle). Joints that still hold the
    // object are deleted with it (DeleteJointsOf), and a picker's grab body
    // is forgotten by the picker.
    static void DeleteObject(PhysicsObject* object);
    // Sends every movable body to sleep (activation state 3).
    static void DeactivateAllBodies();
    // Wakes every movable body (the bodies kept awake, state 4, and those
    // out of the simulation, state 5, stay as they are).
    static void ActivateAllBodies();

    // True outside a step and on the stepping thread.
    static bool IsCallAllowed();

    // The physics debug view (main thread, no step running): under the
    // ph_draw cvars, the collision shapes of the static and kinematic bodies
    // (ph_drawStatic, 1 or 2), of the moving bodies (ph_drawDynamic), their
    // bounding boxes (ph_drawAabb) and the contact points with their normals
    // (ph_drawContacts) go through the debug drawer's buffer 0 into the
    // frame's debug shapes. Nothing without a world or with every one off.
    static void DrawDebugView();

    // ---- materials (PhysicsMaterial.cpp) ----
    static void ResetMaterials();
    // Null with an ERROR line when the pool is full. "Default" rewrites record 0.
    static PhysicsMaterial* CreateMaterial(const char* name, const ScriptDict& table, void* owner);
    static void RemoveMaterial(PhysicsMaterial* material);
    static PhysicsMaterial* AllocMaterial();
    // The record of an index below 64 whose used bit is set, else null.
    static PhysicsMaterial* GetMaterialByIndex(uint32_t index);

    // ---- object services (PhysicsObject.cpp) ----
    // Null while a step runs (any thread). The body is not yet in the world.
    static btRigidBody* CreateRigidBody(btMotionState* motionState, PhysicsMaterial* material,
                                        btCollisionShape* shape, float mass);
    // Makes the object, attaches the body, sets group and mask, adds the body.
    static PhysicsObject* AddBody(btRigidBody* body, PhysicsDynamicsWorld* world, uint32_t group);
    static void ReAddRigidBody(btRigidBody* body, PhysicsDynamicsWorld* world);
    static void DestroyBody(btRigidBody* body);
    static void DestroyShape(btCollisionShape* shape);
    // Null (nothing added) when called off-thread while a step runs.
    static PhysicsJoint* AddJoint(btTypedConstraint* constraint, PhysicsDynamicsWorld* world);
    // Raw records from the object / joint pools (null when the heap is out).
    static void* AllocateObject();
    static void* AllocateJointRecord();

    // ---- joints (PhysicsJoints.cpp; queries in PhysicsJoints.h). Main
    // thread between steps. A creator moves its pivots or frames from each
    // object's owner frame into its library body's frame, anchors an absent
    // side to m_fixedBody where the other side's pivot or frame lies now,
    // and registers the constraint through AddJoint with collisions between
    // the two bodies off. Null, with one ERROR line, when both objects are
    // absent, both are the same object, a given object has no body or is
    // queued for deletion, there is no world, or the constraint or its
    // record cannot be allocated (nothing is left behind). Null without a
    // line when called off-thread while a step runs. ----

    // A ball joint: pivotA in objectA's owner frame is held on pivotB in
    // objectB's. The library's default solver settings.
    static PhysicsJoint* CreatePointToPointJoint(const Vec3& pivotA, const Vec3& pivotB, PhysicsObject* objectA,
                                                 PhysicsObject* objectB);
    // A ball joint whose swing stays in a cone about the joint frame's first
    // axis and whose twist about it is limited: frameA / frameB are the
    // joint frame in each object's owner frame; angles in radians. The
    // library's first swing span takes swing2 and its second swing1.
    static PhysicsJoint* CreateConeTwistJoint(PhysicsObject* objectA, const Matrix4& frameA, PhysicsObject* objectB,
                                              const Matrix4& frameB, float twist, float swing1, float swing2,
                                              float softness, float bias, float relaxation);
    // What an owner does to end its joint: marks it removed, takes the
    // constraint out of the world at once and queues the record; the next
    // FreeDeletedObjects destroys the constraint and returns the record,
    // before the objects queued with it. The owner forgets the record. Null
    // and a record already removed are ignored. The objects it links must
    // still exist (delete the joint before or with them).
    static void DeleteJoint(PhysicsJoint* joint);
    // Deletes (DeleteJoint) every joint whose constraint holds the object's
    // body, with one WARNING line each, and makes the picker let go of a
    // joint of its own, so that no constraint is left pointing at a body
    // about to be freed. DeleteObject and DeleteVehicle call it first.
    static void DeleteJointsOf(const PhysicsObject* object);

    // ---- body creators (PhysicsBodies.cpp); each returns null when the
    // shape or the body cannot be made or while a step runs ----
    static PhysicsObject* CreateStaticPlane(float normalY, float planeConstant);
    static PhysicsObject* CreateStaticFromModelShape(PhysicsMaterial* material, const CollisionModelBody* body,
                                                     const Matrix4& placement, uint32_t group);
    static PhysicsObject* CreateStaticBox(PhysicsMaterial* material, const Vec3& halfExtents,
                                          const Matrix4& transform, uint32_t group);
    static PhysicsObject* CreateStaticSphere(PhysicsMaterial* material, float radius, const Vec3& position,
                                             uint32_t group);
    static PhysicsObject* CreateStaticCapsule(PhysicsMaterial* material, float radius, float height,
                                              const Matrix4& transform, uint32_t group);
    // Axis 0: x, 2: z, any other: y.
    static PhysicsObject* CreateStaticCylinder(PhysicsMaterial* material, float radius, float halfLength,
                                               const Matrix4& transform, int axis);
    // (width + 1) x (length + 1) heights, read in place: the caller keeps
    // them alive as long as the body.
    static PhysicsObject* CreateTerrain(int width, int length, float scaleX, float scaleZ, const float* heights,
                                        float heightLimit, const Matrix4& transform);
    static PhysicsObject* CreateDynamicSphere(const Matrix4& offset, const Vec3& position, float radius,
                                              uint32_t group, const PhysicsMassParams& params);
    static PhysicsObject* CreateDynamicBox(const Matrix4& offset, const Matrix4& start, const Vec3& halfExtents,
                                           uint32_t group, const PhysicsMassParams& params);
    static PhysicsObject* CreateDynamicCylinder(const Matrix4& offset, const Matrix4& start, float radius,
                                                float halfLength, const PhysicsMassParams& params, int axis);
    static PhysicsObject* CreateDynamicFromModelShape(const CollisionModelBody* body, const Matrix4& start,
                                                      const PhysicsMassParams& params);

    // ---- world queries (PhysicsQueries.cpp; PhysicsQueries.h has the
    // records). Synchronous on the caller's thread against the current
    // world, no thread guard; nothing is found without a world. Candidates
    // pass when they have an object without PHYSOBJ_NO_COLLISION, kinds has
    // bit 0 for a static body or bit 1 for any other, and the object's group
    // meets mask. ----

    // Either ray test with a NaN or infinite end finds nothing; the first
    // such ray of a run is reported (with a line saying that later ones are
    // not), as HasReportedBadRay tells.
    static bool HasReportedBadRay();
    // The closest hit, or null with `hit` untouched.
    static PhysicsObject* RayTestClosest(const Vec3& from, const Vec3& to, PhysicsRayHit& hit, uint32_t kinds,
                                         uint32_t mask);
    // Every body the segment hits, in the library's order.
    static void RayTest(const Vec3& from, const Vec3& to, PhysicsQueryCallback& callback, uint32_t kinds,
                        uint32_t mask);
    // precise false: bodies whose broadphase box is within radius; true: only
    // those a sphere of the radius touches.
    static void QuerySphere(const Vec3& centre, PhysicsQueryCallback& callback, float radius, uint32_t kinds,
                            uint32_t mask, bool precise);
    // Vehicles only (kinds 2, mask 0x2000) that the box touches.
    static void QueryOrientedBox(const PhysicsOrientedBox& box, PhysicsQueryCallback& callback);
    // The bodies of the given kinds and group mask that the box touches.
    static void QueryOrientedBox(const PhysicsOrientedBox& box, PhysicsQueryCallback& callback, uint32_t kinds,
                                 uint32_t mask);
    // Every body whose broadphase box overlaps [min, max].
    static void QueryAabb(const Vec3& min, const Vec3& max, PhysicsQueryCallback& callback, uint32_t kinds,
                          uint32_t mask);
    // Every body that an axis-aligned box shape over [min, max] touches.
    static void QueryBoxContact(const Vec3& min, const Vec3& max, PhysicsQueryCallback& callback, uint32_t kinds,
                                uint32_t mask);
    // Every hit of a sphere swept from start to start + motion.
    static void ConvexSweep(const Vec3& start, const Vec3& motion, float radius, PhysicsQueryCallback& callback,
                            uint32_t kinds, uint32_t mask);

    // ---- vehicles (PhysicsWorldVehicles.cpp) ----

    // Null while a step runs (any thread), or when a part cannot be made;
    // nothing is left behind then. A null material means record 0.
    static PhysicsVehicle* CreateVehicle(const Matrix4& start, const CollisionModelBody* body,
                                         const PhysicsVehicleDesc& desc, PhysicsMaterial* material);
    // Out of the world at once; memory freed at the next FreeDeletedObjects.
    static void DeleteVehicle(PhysicsVehicle* vehicle);
    // Null while a step runs (any thread).
    static PhysicsRaycastVehicle* CreateRaycastVehicle(PhysicsDynamicsWorld* world, btRigidBody* chassis);
    // The raycast vehicle, its raycaster, then its chassis body.
    static void DestroyRaycastVehicle(PhysicsRaycastVehicle* vehicle);

    // ---- state (read by the game and the other physics files) ----
    static PhysicsDynamicsWorld* m_world; // null while no level is loaded
    static std::atomic<bool> m_simulating;
    static std::atomic<uint32_t> m_stepThread; // kernel thread id; 0 outside a step
    static const Vec3 m_gravity;               // (0, -9.8, 0)
    static const Vec3 m_downDirection;         // (0, -1, 0)
    static int32_t m_subStepCount;
    static int32_t m_subStepIndex;
    static float m_interpolationFraction; // [0, 1)
    static uint32_t m_groupMasks[kGroupCount];
    static uint32_t m_stepCounter;         // number of the next sub-step; never 0
    static uint32_t m_previousStepCounter; // number of the sub-step running
    // Bodies and collision objects taken out of any world so far; never
    // reset, so an unchanged count proves a body seen earlier still exists.
    static uint64_t m_bodyRemovals;

    static btDefaultCollisionConfiguration* m_collisionConfiguration;
    static PhysicsCollisionDispatcher* m_dispatcher;
    static btSequentialImpulseConstraintSolver* m_solver;
    static btDbvtBroadphase* m_broadphase;
    static btCollisionAlgorithmCreateFunc* m_compoundCreateFunc;
    static btCollisionAlgorithmCreateFunc* m_swappedCompoundCreateFunc;
    static btRigidBody* m_fixedBody; // the world-side anchor of joints

    static float m_timeAccumulator;
    static PhysicsArray<PhysicsObject*> m_activeObjects;
    static PhysicsArray<PhysicsVehicle*> m_vehicles;
    static int32_t m_worldStats[4];        // statics, dynamics, awake dynamics, pairs
    static PhysicsArray<PhysicsProfileRow> m_profileRows;
    static PhysicsArray<PhysicsObject*> m_deletedObjects;
    static PhysicsArray<PhysicsJoint*> m_deletedJoints;
    static PhysicsArray<PhysicsVehicle*> m_deletedVehicles;

    // The 64 material records (defined in PhysicsMaterial.cpp).
    static PhysicsMaterialPool m_materialPool;

    static PhysicsContactMap m_contacts;
    static PhysicsContactMap m_triggerContacts;
    static PhysicsPagePool m_objectPool;
    static PhysicsPagePool m_jointPool;
    static PhysicsPagePool m_vehiclePool;
    static PhysicsArray<uint32_t> m_freeObjectIds;
    static uint32_t m_nextObjectId;
};

} // namespace kyv
