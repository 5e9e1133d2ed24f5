/*
 * Owns the Bullet world and advances it in fixed sub-steps. Init sets up the heap hooks, pools and
 * arrays, CreateWorld and Reset build and tear down a world, and Shutdown releases the storage.
 * Step drains a time accumulator: each sub-step runs the hooks around the Bullet step, then
 * FetchResult lists the objects and gathers contacts, which go to the contact-pair code before the
 * maps are emptied. The time left over blends transforms and wheel angles for drawing. Deleting an
 * object takes it out of the world at once, but its memory waits for FreeDeletedObjects.
 */
#include "physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>
#include <LinearMath/btQuickprof.h>
#include <new>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "script/ScriptServer.h"
#include "physics/PhysicsDebugDrawer.h"
#include "physics/PhysicsDispatcherPrivate.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsHooks.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsObjectPrivate.h"
#include "physics/PhysicsPicker.h"
#include "physics/PhysicsRaycastVehicle.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsVehicle.h"
#include "platform/os/Thread.h"

namespace kyv {

// The world reads the first two; the drawing switches serve the debug views.
Cvar g_cvarPhShowStats("ph_showStats", "0", "", CVAR_NOSAVE, 0, 1);
Cvar g_cvarPhShowProfiler("ph_showProfiler", "0", "", CVAR_NOSAVE, 0, 2);
Cvar g_cvarPhDrawStatic("ph_drawStatic", "0", "", CVAR_NOSAVE, 0, 2);
Cvar g_cvarPhDrawDynamic("ph_drawDynamic", "0", "", CVAR_NOSAVE, 0, 1);
Cvar g_cvarPhDrawAabb("ph_drawAabb", "0", "", CVAR_NOSAVE, 0, 1);
Cvar g_cvarPhDrawBroadphase("ph_drawBroadphase", "0", "", CVAR_NOSAVE, 0, 1);
Cvar g_cvarPhDrawOverlaped("ph_drawOverlaped", "0", "", CVAR_NOSAVE, 0, 1);
Cvar g_cvarPhDrawWrapped("ph_drawWrapped", "0", "", CVAR_NOSAVE, 0, 1);
Cvar g_cvarPhDrawContacts("ph_drawContacts", "0", "", CVAR_NOSAVE, 0, 1);
Cvar g_cvarPhDrawStaticSlope("ph_drawStaticSlope", "0", "", CVAR_NOSAVE, 0, 1);

namespace {

constexpr const char* kPhysicsScript = "GameData/physics/main.lua";
constexpr uint32_t kInitialReserve = 32;
constexpr uint32_t kInitialProfileRows = 4;
constexpr uint32_t kInitialDebugRecords = 4;

bool CvarOn(const Cvar& cvar) {
    // A float cvar is tested as a float, so 0.5 counts as on; other types are tested through their
    // integer value.
    return cvar.GetType() == CVAR_FLOAT ? cvar.m_value.f != 0.0f : cvar.m_value.i != 0;
}


bool IsFiniteVector(const btVector3& v) { return IsValidFloat(v.x()) && IsValidFloat(v.y()) && IsValidFloat(v.z()); }

// Three finite components in each basis row and in the origin.
bool IsFiniteTransform(const btTransform& t) {
    const btMatrix3x3& basis = t.getBasis();
    return IsFiniteVector(basis[0]) && IsFiniteVector(basis[1]) && IsFiniteVector(basis[2]) &&
           IsFiniteVector(t.getOrigin());
}

PhysicsObject* ObjectOf(const btCollisionObject* body) {
    // Gives null for a missing body and for one without a user pointer, such as m_fixedBody.
    // Callers have to skip those.
    return body ? static_cast<PhysicsObject*>(body->getUserPointer()) : nullptr;
}

PhysicsMotionState* MotionStateOf(btRigidBody* body) {
    // Null when the body has no motion state or one of another class, so each caller tests the
    // result.
    return dynamic_cast<PhysicsMotionState*>(body->getMotionState());
}

Vec3 ToVec3(const btVector3& v) { return Vec3{v.x(), v.y(), v.z()}; }

void EmptyContactMaps() {
    PhysicsWorld::m_contacts.Clear();
    PhysicsWorld::m_triggerContacts.Clear();
}

void GatherWorldStats() {
    PhysicsDynamicsWorld* world = PhysicsWorld::m_world;
    const int dynamics = world->getNonStaticRigidBodies().size();
    int awake = 0;
    for (int i = 0; i < dynamics; ++i) {
        const int state = world->getNonStaticRigidBodies()[i]->getActivationState();
        // A body that merely wants to sleep still counts as awake, because it is simulated until
        // its state becomes ISLAND_SLEEPING.
        if (state != ISLAND_SLEEPING && state != DISABLE_SIMULATION) ++awake;
    }
    btOverlappingPairCache* pairs = world->getBroadphase()->getOverlappingPairCache();
    // Whatever is not in the non-static list counts as static: 500 collision objects with 40
    // dynamic bodies give 460.
    PhysicsWorld::m_worldStats[0] = world->getNumCollisionObjects() - dynamics;
    PhysicsWorld::m_worldStats[1] = dynamics;
    PhysicsWorld::m_worldStats[2] = awake;
    PhysicsWorld::m_worldStats[3] = pairs ? pairs->getNumOverlappingPairs() : 0;
}

#ifndef BT_NO_PROFILE
constexpr int kMaxProfileDepth = 256;

// The iterator's current parent is the node being visited. Children are
// visited last first, as popping a stack of them would.
void VisitProfileNode(CProfileIterator* iterator, int32_t depth) {
    // Bounds the recursion. The root has depth 0, so levels 0 to 255 get rows and anything deeper
    // is left out.
    if (depth >= kMaxProfileDepth) return;
    PhysicsWorld::m_profileRows.PushBack(PhysicsProfileRow{iterator->Get_Current_Parent_Name(),
                                                           iterator->Get_Current_Parent_Total_Calls(),
                                                           iterator->Get_Current_Parent_Total_Time(), depth});
    int children = 0;
    // The iterator offers no child count, so the children are counted by walking them. Visiting by
    // index afterwards also survives the recursion, which moves the iterator's current child.
    for (iterator->First(); !iterator->Is_Done(); iterator->Next()) ++children;
    for (int child = children - 1; child >= 0; --child) {
        iterator->Enter_Child(child);
        VisitProfileNode(iterator, depth + 1);
        iterator->Enter_Parent();
    }
}
#endif

// Walks the library profiler's tree depth first into m_profileRows. The
// library build the engine links may come without the profiler: then there
// is no tree and the rows stay empty.
void GatherProfileRows() {
#ifndef BT_NO_PROFILE
    CProfileIterator* iterator = CProfileManager::Get_Iterator();
    if (!iterator) return;
    VisitProfileNode(iterator, 0);
    CProfileManager::Release_Iterator(iterator);
#endif
}

// Fills the record of one manifold; false when the manifold gives none.
bool FillContact(const btPersistentManifold& manifold, PhysicsObject* a, PhysicsObject* b, PhysicsContact& record,
                 bool& trigger) {
    // The object with the lower id goes first, so a pair gets the same key whichever body Bullet
    // lists first. With a = 9 and b = 4 the record holds 4, then 9, and GatherContacts inserts it
    // under (4, 9).
    const bool swap = b->m_id < a->m_id;
    PhysicsObject* objects[2] = {swap ? b : a, swap ? a : b};
    for (int i = 0; i < 2; ++i) {
        record.objects[i] = objects[i];
        objects[i]->GetRealTransform(record.transforms[i]);
    }
    record.pointCount = 0;
    trigger = ((a->m_flags | b->m_flags) & PHYSOBJ_TRIGGER) != 0;
    // One trigger flag on either side is enough. A trigger pair is reported with a point count of
    // 0, whatever the distance of its points, and its velocities are not filled in.
    if (trigger) return true;

    const int points = manifold.getNumContacts();
    // The limit counts accepted points, not manifold indices, so a skipped point takes no place in
    // the record.
    for (int i = 0; i < points && record.pointCount < PhysicsContact::kMaxPoints; ++i) {
        const btManifoldPoint& point = manifold.getContactPoint(i);
        // Bullet's distance is positive for a gap and negative for penetration, so this drops
        // points that are too far apart and keeps every overlapping one.
        if (point.getDistance() > PhysicsWorld::kContactMaxDistance) continue;
        if (point.m_contactPointFlags & PhysicsWorld::kContactFlagBottomOut) continue;
        PhysicsContactPoint& out = record.points[record.pointCount++];
        out.positionOnB = ToVec3(point.getPositionWorldOnB());
        out.normalOnB = ToVec3(point.m_normalWorldOnB);
        out.appliedImpulse = point.getAppliedImpulse();
        out.distance = point.getDistance();
    }
    // A pair whose points were all skipped is not touching for the game's purposes, so no record
    // is made.
    if (record.pointCount == 0) return false;

    for (int i = 0; i < 2; ++i) {
        const btRigidBody* body = objects[i]->m_body;
        // Read after the sub-step and after FetchResult has limited the speeds, so this is the
        // velocity after the step, and both linear fields below receive it. The contact velocities
        // come from the object instead. An object without a body counts as standing still.
        const Vec3 linear = body ? ToVec3(body->getLinearVelocity()) : Vec3{};
        record.contactLinearVelocities[i] = objects[i]->m_contactLinearVelocity;
        record.linearVelocities[i] = linear;
        record.contactAngularVelocities[i] = objects[i]->m_contactAngularVelocity;
        record.linearVelocitiesAfterStep[i] = linear;
    }
    return true;
}

void GatherContacts() {
    PhysicsCollisionDispatcher* dispatcher = PhysicsWorld::m_dispatcher;
    const int manifolds = dispatcher->getNumManifolds();
    PhysicsContact record;
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        // Bullet keeps a manifold while the bounding boxes of a pair overlap, so one without
        // points is normal and means no contact.
        if (!manifold || manifold->getNumContacts() <= 0) continue;
        PhysicsObject* a = ObjectOf(manifold->getBody0());
        PhysicsObject* b = ObjectOf(manifold->getBody1());
        // A body without an object has no id to key the pair by, and an object marked removed must
        // not turn up in a new contact.
        if (!a || !b || a->m_removed || b->m_removed) continue;
        bool trigger = false;
        if (!FillContact(*manifold, a, b, record, trigger)) continue;
        PhysicsContactMap& map = trigger ? PhysicsWorld::m_triggerContacts : PhysicsWorld::m_contacts;
        map.Insert(record, record.objects[0]->m_id, record.objects[1]->m_id);
    }
}

void InterpolateActiveObjects(float f) {
    for (PhysicsObject* object : PhysicsWorld::m_activeObjects) {
        if (!object->m_body) continue;
        const PhysicsMotionState* state = MotionStateOf(object->m_body);
        if (!state) continue;
        // A plain blend: f = 0 gives the previous sub-step and f = 1 the current one. With x going
        // from 2 to 4 and f = 0.25 the result is 2.5.
        const btVector3 origin = state->m_current.getOrigin() * f + state->m_previous.getOrigin() * (1.0f - f);
        // Rotations are blended as quaternions, because mixing matrix elements directly would skew
        // and shrink the object.
        const Quat previous = Quat::FromMatrix(TransformToMatrix(state->m_previous));
        const Quat current = Quat::FromMatrix(TransformToMatrix(state->m_current));
        Matrix4 m = Quat::Slerp(previous, current, f).ToMatrix();
        // The translation sits in row 3, so column 3 has to read 0, 0, 0, 1. It is written out in
        // full here, whatever the quaternion conversion left in it.
        for (int r = 0; r < 3; ++r) m.m[r][3] = 0.0f;
        m.m[3][0] = origin.x();
        m.m[3][1] = origin.y();
        m.m[3][2] = origin.z();
        m.m[3][3] = 1.0f;
        object->m_renderTransform = m;
    }
}

// The wheels' spin angles between the last two sub-steps, for drawing.
void InterpolateWheelAngles(float f) {
    for (PhysicsVehicle* vehicle : PhysicsWorld::m_vehicles) {
        // The straight blend relies on m_previousAngle being kept continuous with m_angle. For a
        // wheel going from 6.2 to 0.1 the previous angle must be stored as about -0.08; blending
        // from 6.2 would spin the wheel backwards through most of a turn.
        for (PhysicsVehicleWheel& wheel : vehicle->m_wheels)
            wheel.m_renderAngle = (1.0f - f) * wheel.m_previousAngle + f * wheel.m_angle;
    }
}

} // namespace

// ---- module state ----

PhysicsDynamicsWorld* PhysicsWorld::m_world = nullptr;
// This flag and the thread id below are atomic because IsCallAllowed reads them from threads other
// than the stepping one.
std::atomic<bool> PhysicsWorld::m_simulating{false};
std::atomic<uint32_t> PhysicsWorld::m_stepThread{0};
const Vec3 PhysicsWorld::m_gravity{0.0f, -9.8f, 0.0f};
const Vec3 PhysicsWorld::m_downDirection{0.0f, -1.0f, 0.0f};
int32_t PhysicsWorld::m_subStepCount = 0;
int32_t PhysicsWorld::m_subStepIndex = 0;
float PhysicsWorld::m_interpolationFraction = 0.0f;
uint32_t PhysicsWorld::m_groupMasks[kGroupCount] = {};
// Starts at 1 and skips 0 when it wraps, so 0 is never the number of a step.
uint32_t PhysicsWorld::m_stepCounter = 1;
uint32_t PhysicsWorld::m_previousStepCounter = 1;
uint64_t PhysicsWorld::m_bodyRemovals = 0;

btDefaultCollisionConfiguration* PhysicsWorld::m_collisionConfiguration = nullptr;
PhysicsCollisionDispatcher* PhysicsWorld::m_dispatcher = nullptr;
btSequentialImpulseConstraintSolver* PhysicsWorld::m_solver = nullptr;
btDbvtBroadphase* PhysicsWorld::m_broadphase = nullptr;
btCollisionAlgorithmCreateFunc* PhysicsWorld::m_compoundCreateFunc = nullptr;
btCollisionAlgorithmCreateFunc* PhysicsWorld::m_swappedCompoundCreateFunc = nullptr;
btRigidBody* PhysicsWorld::m_fixedBody = nullptr;

float PhysicsWorld::m_timeAccumulator = 0.0f;
PhysicsArray<PhysicsObject*> PhysicsWorld::m_activeObjects;
PhysicsArray<PhysicsVehicle*> PhysicsWorld::m_vehicles;
int32_t PhysicsWorld::m_worldStats[4] = {};
PhysicsArray<PhysicsProfileRow> PhysicsWorld::m_profileRows;
PhysicsArray<PhysicsObject*> PhysicsWorld::m_deletedObjects;
PhysicsArray<PhysicsJoint*> PhysicsWorld::m_deletedJoints;
PhysicsArray<PhysicsVehicle*> PhysicsWorld::m_deletedVehicles;

PhysicsContactMap PhysicsWorld::m_contacts;
PhysicsContactMap PhysicsWorld::m_triggerContacts;
PhysicsPagePool PhysicsWorld::m_objectPool{sizeof(PhysicsObject)};
PhysicsPagePool PhysicsWorld::m_jointPool{sizeof(PhysicsJoint)};
PhysicsPagePool PhysicsWorld::m_vehiclePool{kVehicleRecordSize};
PhysicsArray<uint32_t> PhysicsWorld::m_freeObjectIds;
uint32_t PhysicsWorld::m_nextObjectId = 0;

// ---- lifecycle ----

bool PhysicsWorld::Init() {
    // Hooks first: every library allocation from here on lands in the heap.
    btAlignedAllocSetCustom(PhysicsHeap_Alloc, PhysicsHeap_Free);
    RegisterHeap(GetPhysicsHeap());

    m_objectPool.Prepare();
    m_jointPool.Prepare();
    m_vehiclePool.Prepare();

    for (PhysicsContactMap* map : {&m_contacts, &m_triggerContacts}) {
        map->Reserve(int32_t(kContactMapStartCapacity));
        map->InitBuckets();
    }

    m_activeObjects.Reserve(kInitialReserve);
    m_vehicles.Reserve(kInitialReserve);
    m_profileRows.Reserve(kInitialProfileRows);
    GetPhysicsDebugDrawer()->ReserveBuffers(kInitialDebugRecords);
    m_deletedObjects.Reserve(kInitialReserve);
    m_deletedJoints.Reserve(kInitialReserve);
    m_deletedVehicles.Reserve(kInitialReserve);

    // Nothing here reads what the script defines; a failure only gets logged.
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.ExecuteFile(kPhysicsScript)) KYV_LOG_ERROR("%s", scripts.GetLastMessage());

    // Buffer 0 takes the shapes drawn outside a sub-step; Step switches to its own buffer and
    // back.
    GetPhysicsDebugDrawer()->SetBufferIndex(0);
    return true;
}

bool PhysicsWorld::CreateWorld(const BoundingBox& bounds, float wrapHeight) {
    return CreateWorld(bounds.min, bounds.max, wrapHeight);
}

bool PhysicsWorld::CreateWorld(const Vec3& min, const Vec3& max, float wrapHeight) {
    // A world left over from the last level goes first: its objects would
    // otherwise leak with their bodies' proxies.
    if (m_world) Reset();

    for (uint32_t& mask : m_groupMasks) mask = 0;

    btDefaultCollisionConstructionInfo info; // pools of 4096 manifolds and algorithms, EPA on
    m_collisionConfiguration = NewAligned<btDefaultCollisionConfiguration>(info);
    // The dispatcher is constructed from the configuration, so it is only made when that
    // allocation succeeded. The pieces after it do not depend on each other, and their pointers
    // are tested together further down.
    if (m_collisionConfiguration) m_dispatcher = NewAligned<PhysicsCollisionDispatcher>(m_collisionConfiguration);
    m_solver = NewAligned<btSequentialImpulseConstraintSolver>();
    m_broadphase = NewAligned<btDbvtBroadphase>();

    m_compoundCreateFunc = NewAligned<PhysicsCompoundCreateFunc>();
    m_swappedCompoundCreateFunc = NewAligned<PhysicsSwappedCompoundCreateFunc>();
    // A mass of 0 makes the body static. It has no motion state and no shape, and it is not added
    // to the world here.
    btRigidBody::btRigidBodyConstructionInfo fixedInfo(0.0f, nullptr, nullptr, btVector3(0, 0, 0));
    m_fixedBody = NewAligned<btRigidBody>(fixedInfo);

    // Replaces Bullet's own compound algorithms for pairs with the compound first and for pairs
    // with it second. If one of the functions could not be made, the defaults stay registered.
    if (m_dispatcher && m_compoundCreateFunc && m_swappedCompoundCreateFunc) {
        for (int type = 0; type < kProxyTypeCount; ++type) {
            m_dispatcher->registerCollisionCreateFunc(kCompoundProxyType, type, m_compoundCreateFunc);
            m_dispatcher->registerCollisionCreateFunc(type, kCompoundProxyType, m_swappedCompoundCreateFunc);
        }
    }

    if (m_collisionConfiguration && m_dispatcher && m_solver && m_broadphase) {
        m_world = NewAligned<PhysicsDynamicsWorld>(m_dispatcher, m_broadphase, m_solver, m_collisionConfiguration,
                                                   min, max, wrapHeight);
    }
    if (!m_world) {
        // Without a world nothing can be simulated: give back what was made.
        KYV_LOG_ERROR("PhysicsWorld: out of physics memory creating the world (%.1f x %.1f x %.1f)",
                      double(max.x - min.x), double(max.y - min.y), double(max.z - min.z));
        // Works on a half-built set, because Reset tests each pointer before it uses it.
        Reset();
        return false;
    }
    m_world->setGravity(btVector3(m_gravity.x, m_gravity.y, m_gravity.z));
    // Sleeping and disabled objects keep their boxes.
    m_world->setForceUpdateAllAabbs(false);

    for (int32_t& stat : m_worldStats) stat = 0;
    m_timeAccumulator = 0.0f;
    m_subStepCount = 0;
    m_subStepIndex = 0;
    m_interpolationFraction = 0.0f;
    EmptyContactMaps();
    m_freeObjectIds.Clear();
    // Ids start over with every world, so an id kept from an earlier world may name a different
    // object in this one.
    m_nextObjectId = 0;
    m_activeObjects.Clear();
    m_simulating = false;
    m_stepCounter = 1;
    m_previousStepCounter = 1;

    ResetMaterials();
    return true;
}

void PhysicsWorld::Reset() {
    // Runs while the world still exists, so whatever was queued for deletion is destroyed before
    // the structures it was part of.
    FreeDeletedObjects();
    // Owners delete their vehicles before the world goes. One still listed
    // leaves the dying world and the list, so no later step, interpolation or
    // ground search reaches it; the record stays its owner's, whose late
    // DeleteVehicle still frees it.
    for (PhysicsVehicle* vehicle : m_vehicles) {
        if (!vehicle) continue;
        PhysicsObject* chassis = vehicle->m_chassis;
        KYV_LOG_ERROR("PhysicsWorld: vehicle with chassis object %u still listed at reset; taken out of the world",
                      chassis ? chassis->m_id : 0u);
        if (!m_world) continue;
        if (chassis && chassis->m_body) m_world->removeRigidBody(chassis->m_body);
        if (PhysicsRaycastVehicle* raycast = vehicle->m_raycastVehicle) {
            // The raycast vehicle is registered both as an action and as a constraint, so it has
            // to leave both lists. This also keeps it out of the count of leftover joints below.
            m_world->removeAction(raycast);
            m_world->removeConstraint(raycast);
        }
    }
    m_vehicles.Clear();
    m_deletedVehicles.Clear();
    // Owners delete their joints before the world goes; a constraint left in
    // it cannot be taken out safely any more (its bodies may be gone).
    if (m_world && m_world->getNumConstraints() > 0)
        KYV_LOG_ERROR("PhysicsWorld: %d joints still in the world at reset", m_world->getNumConstraints());
    // Objects still in the world keep their place in its object array; one
    // removed later from the next level's world would take another object's
    // place with it. Taken out now, a late DeleteObject finds nothing there.
    if (m_world) {
        btCollisionObjectArray& objects = m_world->getCollisionObjectArray();
        // Runs backwards because Bullet fills the gap of a removed object with the last one; a
        // forward loop would step over the object that was moved.
        for (int i = objects.size() - 1; i >= 0; --i) {
            // removeRigidBody also takes the body off the world's list of non-static bodies, which
            // the general removal of other collision objects has no need to do.
            if (btRigidBody* body = btRigidBody::upcast(objects[i])) {
                m_world->removeRigidBody(body);
            } else {
                m_world->removeCollisionObject(objects[i]);
            }
        }
    }

    // Destructors first, then the blocks, both in the same order: the world
    // still reaches the dispatcher and broadphase while it is torn down.
    btDefaultCollisionConfiguration* configuration = m_collisionConfiguration;
    PhysicsCollisionDispatcher* dispatcher = m_dispatcher;
    btSequentialImpulseConstraintSolver* solver = m_solver;
    btDbvtBroadphase* broadphase = m_broadphase;
    btCollisionAlgorithmCreateFunc* compound = m_compoundCreateFunc;
    btCollisionAlgorithmCreateFunc* swapped = m_swappedCompoundCreateFunc;
    // Collected before any destructor runs. The objects were built in aligned blocks, so each
    // needs an explicit destructor call and then a separate free; null entries are pieces that
    // were never made.
    void* blocks[] = {m_world, m_fixedBody, configuration, dispatcher, solver, broadphase, compound, swapped};
    if (m_world) m_world->~PhysicsDynamicsWorld();
    if (m_fixedBody) m_fixedBody->~btRigidBody();
    if (configuration) configuration->~btDefaultCollisionConfiguration();
    if (dispatcher) dispatcher->~PhysicsCollisionDispatcher();
    if (solver) solver->~btSequentialImpulseConstraintSolver();
    if (broadphase) broadphase->~btDbvtBroadphase();
    // The base class has a virtual destructor, so the call reaches the derived create function
    // through this pointer.
    if (compound) compound->~btCollisionAlgorithmCreateFunc();
    if (swapped) swapped->~btCollisionAlgorithmCreateFunc();
    for (void* block : blocks) {
        if (block) btAlignedFree(block);
    }
#ifndef BT_NO_PROFILE
    CProfileManager::CleanupMemory();
#endif

    // With the pointers null again a second Reset finds nothing to destroy, and Step returns at
    // once until the next CreateWorld.
    m_world = nullptr;
    m_fixedBody = nullptr;
    m_collisionConfiguration = nullptr;
    m_dispatcher = nullptr;
    m_solver = nullptr;
    m_broadphase = nullptr;
    m_compoundCreateFunc = nullptr;
    m_swappedCompoundCreateFunc = nullptr;
    m_simulating = false;
    m_stepThread = 0;
    for (uint32_t& mask : m_groupMasks) mask = 0;
    // The objects of the world are gone: nothing may interpolate them later.
    m_activeObjects.Clear();
    ResetMaterials();
    EmptyContactMaps();
}

// Does not tear down the Bullet world. Reset has to come first, because it still uses the arrays,
// contact maps and pools that are released here.
void PhysicsWorld::Shutdown() {
    m_contacts.Release();
    m_triggerContacts.Release();
    m_freeObjectIds.Release();
    m_activeObjects.Release();
    m_vehicles.Release();
    m_profileRows.Release();
    m_deletedObjects.Release();
    m_deletedJoints.Release();
    m_deletedVehicles.Release();
    GetPhysicsDebugDrawer()->ReleaseBuffers(); // also selects buffer 0
    m_objectPool.ReleaseAll();
    m_jointPool.ReleaseAll();
    m_vehiclePool.ReleaseAll();
    UnregisterHeap(GetPhysicsHeap());
}

// ---- the step ----

bool PhysicsWorld::IsCallAllowed() {
    // Outside a step every thread may call; during one, only the stepping thread may, which lets
    // the hooks use the guarded methods. Step stores the thread id before it raises the flag, so a
    // thread that sees the flag through this acquire load also sees the id.
    return !m_simulating.load(std::memory_order_acquire) ||
           m_stepThread.load(std::memory_order_acquire) == os::KernelThreadId();
}

void PhysicsWorld::Step(float frameTime) {
    if (!m_world) return; // the caller tests the world; nothing to simulate without one
    m_stepThread.store(os::KernelThreadId(), std::memory_order_release);
    m_simulating.store(true, std::memory_order_release);
    m_timeAccumulator += frameTime;
    m_interpolationFraction = 0.0f;

    if (m_timeAccumulator >= kSubStep) {
        // Statistics and profiler rows are taken before the sub-steps, so they describe what the
        // earlier steps left behind.
        if (CvarOn(g_cvarPhShowStats)) GatherWorldStats();
        m_profileRows.Clear();
        if (CvarOn(g_cvarPhShowProfiler)) GatherProfileRows();

        m_subStepCount = 0;
        // With a sub-step of 1/64 s (0.015625), an empty accumulator and a frame of 0.04 s, this
        // counts 2 sub-steps and leaves 0.00875 s for the next frame. Counting ahead of the loop
        // below means m_subStepCount already holds the total while the hooks run.
        while (m_timeAccumulator >= kSubStep) {
            m_timeAccumulator -= kSubStep;
            ++m_subStepCount;
        }
        PhysicsDebugDrawer* drawer = GetPhysicsDebugDrawer();
        for (m_subStepIndex = 0; m_subStepIndex < m_subStepCount; ++m_subStepIndex) {
            m_previousStepCounter = m_stepCounter;
            // After the largest 32-bit value the counter goes to 1, not 0.
            if (++m_stepCounter == 0) m_stepCounter = 1;

            drawer->SetBufferIndex(kPhysicsDebugStepBuffer);
            drawer->ClearBuffers(kPhysicsDebugStepBuffer);
            RunPreStepHook(kSubStep);
            // Exactly one internal step of the full length: Bullet's own accumulator ends at zero,
            // so it neither splits the time nor extrapolates. The accumulator of this class does
            // the dividing.
            m_world->stepSimulation(kSubStep, 1, kSubStep);
            RunPostStepHook(kSubStep);
            drawer->SetBufferIndex(0);

            // Needed after each sub-step, not once per frame: the next Bullet step changes the
            // manifolds, and contacts that lasted a single sub-step would be lost.
            FetchResult();

            const int32_t contacts = m_contacts.Count();
            const int32_t triggers = m_triggerContacts.Count();
            // The solid contacts go first and the triggers are added to them. Both calls are made
            // even when nothing touches, with a null pointer and a count of 0.
            ContactPairs_Update(contacts > 0 ? m_contacts.Records() : nullptr, uint32_t(contacts));
            ContactPairs_AddManifolds(triggers > 0 ? m_triggerContacts.Records() : nullptr, uint32_t(triggers));
            // GatherContacts only inserts, so without this the next sub-step would report these
            // pairs again.
            EmptyContactMaps();
        }
    }

    // Multiplying by 64 divides by the sub-step length: 0.00875 s left over gives 0.56. The loop
    // above leaves less than one sub-step, so the fraction stays below 1. Frames too short for a
    // sub-step come here too, and drawing still moves on.
    m_interpolationFraction = m_timeAccumulator * 64.0f;
    InterpolateActiveObjects(m_interpolationFraction);
    InterpolateWheelAngles(m_interpolationFraction);

    m_simulating.store(false, std::memory_order_release);
    m_stepThread.store(0, std::memory_order_release);
}

void PhysicsWorld::DrawDebugView() {
    const bool statics = CvarOn(g_cvarPhDrawStatic), dynamics = CvarOn(g_cvarPhDrawDynamic);
    const bool boxes = CvarOn(g_cvarPhDrawAabb), contacts = CvarOn(g_cvarPhDrawContacts);
    // With every switch off, or when called from another thread during a step, this leaves before
    // touching the shared drawer buffer.
    if (!m_world || !(statics || dynamics || boxes || contacts) || !IsCallAllowed()) return;
    // Colours on the drawer's byte scale (PhysicsDebugColour).
    const btVector3 staticColour(160, 160, 160), dynamicColour(0, 255, 0), boxColour(255, 255, 0),
        contactColour(255, 0, 0);
    PhysicsDebugDrawer* drawer = GetPhysicsDebugDrawer();
    drawer->SetBufferIndex(0);
    drawer->ClearBuffers(0);
    const btCollisionObjectArray& objects = m_world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        const btCollisionObject* object = objects[i];
        const btCollisionShape* shape = object ? object->getCollisionShape() : nullptr;
        if (!shape) continue;
        // Kinematic objects are drawn with the static ones, in the static colour and under the
        // static switch.
        const bool isStatic = object->isStaticOrKinematicObject();
        if (isStatic ? statics : dynamics)
            m_world->debugDrawObject(object->getWorldTransform(), shape, isStatic ? staticColour : dynamicColour);
        if (boxes) {
            btVector3 min, max;
            // The box is worked out afresh from the shape and the current transform; it is not the
            // one stored in the broadphase.
            shape->getAabb(object->getWorldTransform(), min, max);
            drawer->drawBox(min, max, boxColour);
        }
    }
    if (contacts) {
        btDispatcher* dispatcher = m_world->getDispatcher();
        const int manifolds = dispatcher ? dispatcher->getNumManifolds() : 0;
        for (int i = 0; i < manifolds; ++i) {
            const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
            for (int j = 0; manifold && j < manifold->getNumContacts(); ++j) {
                const btManifoldPoint& point = manifold->getContactPoint(j);
                // Every manifold point is drawn, including those FillContact skips for their
                // distance or flag, so the view can show more than the game is told.
                drawer->drawContactPoint(point.getPositionWorldOnB(), point.m_normalWorldOnB, point.getDistance(),
                                         point.getLifeTime(), contactColour);
            }
        }
    }
    // Recording has to come before the clear, which would otherwise drop the shapes just drawn.
    drawer->RecordBuffer(0);
    drawer->ClearBuffers(0);
}

bool PhysicsWorld::FetchResult() {
    if (!m_world) return true;
    btAlignedObjectArray<btRigidBody*>& bodies = m_world->getNonStaticRigidBodies();
    // Rebuilt from scratch each sub-step out of the non-static bodies. Sleeping bodies are in that
    // list as well, so an active object is not necessarily awake.
    m_activeObjects.Clear();
    m_activeObjects.Reserve(uint32_t(bodies.size()));

    for (int i = 0; i < bodies.size(); ++i) {
        btRigidBody* body = bodies[i];
        const btVector3& velocity = body->getLinearVelocity();
        const btScalar speedSq = velocity.length2();
        // Scales the vector, so the direction is kept: at twice the limit the factor is 0.5.
        // Comparing squares saves the root for slower bodies. A NaN speed fails the comparison and
        // is left unchanged for the transform test below to report.
        if (speedSq > kMaxLinearSpeedSq) body->setLinearVelocity(velocity * (kMaxLinearSpeed / btSqrt(speedSq)));

        if (PhysicsMotionState* state = MotionStateOf(body)) {
            const bool previousBad = !IsFiniteTransform(state->m_previous);
            const bool currentBad = !IsFiniteTransform(state->m_current);
            // A body the dynamics world disabled for its invalid values keeps
            // them for good: it is reported once, not every sub-step.
            const bool quiet = state->m_invalidReported && body->getActivationState() == DISABLE_SIMULATION;
            if (!quiet) {
                if (previousBad) KYV_LOG_ERROR("%s: NaN or INF!", "kyv::PhysicsWorld::FetchResult");
                if (currentBad) KYV_LOG_ERROR("%s: NaN or INF!", "kyv::PhysicsWorld::FetchResult");
            }
            // Cleared as soon as both transforms are finite, so a body that recovers and goes bad
            // again is reported again.
            state->m_invalidReported = previousBad || currentBad;
        }

        PhysicsObject* object = ObjectOf(body);
        if (object && !object->m_removed) m_activeObjects.PushBack(object);
    }

    // Comes after the loop, so that the contact records carry the limited velocities.
    if (m_dispatcher) GatherContacts();
    return true;
}

// ---- deletion and sleep ----

void PhysicsWorld::FreeDeletedObjects() {
    // Joints go first because their constraints refer to bodies that the vehicle and object
    // destructors below may free.
    for (PhysicsJoint* joint : m_deletedJoints) {
        if (!joint) continue;
        DestroyAligned(joint->m_constraint);
        m_jointPool.Free(joint);
    }
    // A vehicle's destructor takes its raycast vehicle and chassis body with it.
    for (PhysicsVehicle* vehicle : m_deletedVehicles) {
        if (!vehicle) continue;
        vehicle->~PhysicsVehicle();
        m_vehiclePool.Free(vehicle);
    }
    for (PhysicsObject* object : m_deletedObjects) {
        if (!object) continue;
        object->~PhysicsObject();
        m_objectPool.Free(object);
    }
    m_deletedJoints.Clear();
    m_deletedVehicles.Clear();
    m_deletedObjects.Clear();
}

namespace {

// Wheels keep the body their last ray hit until the next ray: a deleted
// ground must not be read by the next drivetrain update or bottom-out test.
void ForgetVehicleGround(const PhysicsObject* object) {
    for (PhysicsVehicle* vehicle : PhysicsWorld::m_vehicles) {
        if (!vehicle) continue;
        for (int k = 0; k < PhysicsVehicle::kWheelCount; ++k) {
            if (vehicle->m_wheels[k].m_groundObject == object) vehicle->m_wheels[k].m_groundObject = nullptr;
            // The record above is compared by object, the raycast wheel by body. Without a body no
            // wheel can be resting on this object, so there is nothing more to compare.
            if (!vehicle->m_raycastVehicle || !object->m_body) continue;
            PhysicsRaycastWheel& wheel = vehicle->m_raycastVehicle->GetWheel(k);
            if (wheel.m_groundBody == object->m_body) {
                wheel.m_groundBody = nullptr;
                // Cleared together with the ground body, so the wheel does not claim a contact
                // with nothing under it.
                wheel.m_inContact = 0;
            }
        }
    }
}

} // namespace

void PhysicsWorld::DeleteObject(PhysicsObject* object) {
    // A second delete of a queued object would run its destructor twice.
    if (!object || object->m_removed) return;
    // A chassis goes with its vehicle: the body belongs to the raycast
    // vehicle, which would otherwise go on stepping a freed body.
    if (object->m_flags & PHYSOBJ_VEHICLE) {
        // If no listed vehicle has this chassis, the loop falls through and the object is deleted
        // like any other.
        for (PhysicsVehicle* vehicle : m_vehicles) {
            if (vehicle && vehicle->m_chassis == object) {
                DeleteVehicle(vehicle);
                return;
            }
        }
    }
    // Joints first: a constraint left in the world would be solved against
    // the body after it is freed.
    DeleteJointsOf(object);
    PhysicsPicker::OnObjectDeleted(object);
    for (uint32_t i = 0; i < m_activeObjects.Count(); ++i) {
        if (m_activeObjects[i] == object) {
            // The last entry takes the freed place, so the order of the list is not kept. An
            // object is listed once, since FetchResult adds one entry per body, so the search can
            // stop.
            m_activeObjects.RemoveSwap(i);
            break;
        }
    }
    // Set before the object leaves the world. FetchResult and FillContact's caller skip marked
    // objects, and a repeated delete returns at the top.
    object->m_removed = 1;
    if (m_world && object->m_body) m_world->removeRigidBody(object->m_body);
    ForgetVehicleGround(object);
    // Only queued: the object and its body stay readable until FreeDeletedObjects runs the
    // destructor and returns the block to the pool.
    m_deletedObjects.PushBack(object);
}

namespace {

// Calls change on every body that may sleep or wake: neither static nor
// kinematic, neither kept awake (4) nor out of the simulation (5).
template <class Change>
void ForEachSleepableBody(PhysicsDynamicsWorld* world, Change change) {
    if (!world) return;
    btCollisionObjectArray& objects = world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        btRigidBody* body = btRigidBody::upcast(objects[i]);
        if (!body || body->isStaticOrKinematicObject()) continue;
        const int state = body->getActivationState();
        if (state == DISABLE_DEACTIVATION || state == DISABLE_SIMULATION) continue;
        // The loop walks the world's live array by index, so the change must not add or remove
        // objects.
        change(*body);
    }
}

} // namespace

void PhysicsWorld::DeactivateAllBodies() {
    // This is a request, not sleep itself. Bullet puts bodies to sleep by island during a step, so
    // one that touches an active body can stay awake.
    ForEachSleepableBody(m_world, [](btRigidBody& body) { body.setActivationState(WANTS_DEACTIVATION); });
}

void PhysicsWorld::ActivateAllBodies() {
    // Besides the state, activate resets the body's deactivation timer, so a resting body does not
    // fall asleep again right away.
    ForEachSleepableBody(m_world, [](btRigidBody& body) { body.activate(true); });
}

} // namespace kyv
