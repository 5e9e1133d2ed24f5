#pragma once
// The game-side layer between entities and the physics world: body
// parameters read from an entity definition, the body creators the entity
// code chooses by solid type, the vehicle model check and the physics
// vehicle's construction record, ragdoll velocities from two poses, joints
// from a world-space point or frame, and the game's work around every
// physics sub-step (network blending, vehicle controls, hazards, wheel
// contacts), on contacts with immovable bodies and once per frame (entities
// take their bodies' transforms).
//
// Entities, game materials and the lists the sub-step work walks belong to
// the game world: the physics layer reaches them through PhysicsGameWorld,
// which the game installs (tests install fakes). Without one, there are no
// game materials, entities or lists: the creators pass null materials on,
// and the step work finds nothing to do.
//
// Threads: the creators (bodies and joints), PhysicsShared_ReadBodyParams,
// PhysicsShared_SetVelocitiesFromPoses and PhysicsShared_SyncEntities run on
// the main thread while no step runs; PreStep, PostStep and
// OnImmovableContact run inside kyv::PhysicsWorld::Step on the stepping
// thread. Nothing is locked.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class ScriptDict;
class PhysicsObject;
class PhysicsVehicle;
class CollisionModel;
struct CollisionModelBody;
struct PhysicsJoint;
struct PhysicsMaterial;
struct PhysicsVehicleDesc;

// Game-world types, opaque here.
namespace ai {
class BaseEntity; // the game world's entities
}
using ai::BaseEntity;
class GameMaterial;

// The physics values of an entity definition. The defaults are the record
// every reader copies first.
struct PhysicsBodyParams {
    GameMaterial* m_material = nullptr; // null: the default game material
    float m_mass = 10.0f;
    float m_damping = 0.1f;
    float m_rotDamping = 0.1f;
};

// What PhysicsShared_OnImmovableContact reads of a struck entity's definition.
struct PhysicsBreakableValues {
    float m_mass = 10.0f;            // its PhysicsBodyParams mass
    int32_t m_vehicleDurability = 0; // vehicle_durability
    float m_vehicleBreakSpeed = 0.0f; // vehicle_break_speed, km/h
};

// The physics half of a vehicle's handling settings, as the script gives
// them: angles in degrees, angular speeds in degrees per second, road speeds
// in km/h, engine speeds in rpm. Absent keys are 0 unless a default is given.
struct VehiclePhysicsSettings {
    GameMaterial* m_material = nullptr; // "Default" when the script names none
    float m_mass = 1.0f;
    float m_cmassYOffset = 0.0f;
    float m_damping = 0.0f;
    float m_rotDampingX = 0.0f;
    float m_rotDampingY = 0.0f;
    float m_rotDampingZ = 0.0f;
    float m_antiRoll = 0.0f;
    float m_lngX = 0.0f;
    float m_lngY = 0.0f;
    float m_latX = 0.0f;
    float m_latY = 0.0f;
    float m_wheelFriction = 0.0f;     // 0..1
    float m_handbrakeFriction = 0.0f; // 0..1
    float m_waterResistance = 0.0f;
    int32_t m_faxleType = 0;
    float m_fwheelMass = 1.0f;
    float m_fwheelDrag = 0.0f;
    float m_fwheelResistance = 0.0f;
    float m_fsuspTravel = 0.0f;
    float m_fsuspStiffness = 0.0f;
    float m_fsuspDamping = 0.0f;
    int32_t m_raxleType = 0;
    float m_rwheelMass = 1.0f;
    float m_rsuspTravel = 0.0f;
    float m_rsuspStiffness = 0.0f;
    float m_rsuspDamping = 0.0f;
    float m_rwheelDrag = 0.0f;
    float m_rwheelResistance = 0.0f;
    float m_steerLockLow = 0.0f;
    float m_steerLockHigh = 0.0f;
    float m_steerLockLowSpeed = 0.0f;
    float m_steerLockHighSpeed = 0.0f;
    float m_steerRotvelLow = 0.0f;
    float m_steerRotvelHigh = 0.0f;
    float m_steerRotvelBoost = 0.0f;
    float m_engineDrag = 0.0f;
    float m_engineInvI = 0.0f;
    float m_engineMaxRpm = 0.0f;
    float m_engineTable[20] = {};
    int32_t m_numGears = 0;
    float m_gearRatio[5] = {};
    float m_reverseRatio = 0.0f;
    float m_gearUp = 0.0f;
    float m_gearDown = 0.0f;
    float m_clutchFriction = 0.0f;
    float m_maxBrake = 0.0f;
    float m_twSteerTorque = 0.0f;
    float m_twCmassOffset = 1.0f;
    float m_twRotDampingX = 0.0f;
    float m_twRotDampingZ = 0.0f;
};

// What the physics layer asks of the game world. Every default answers
// "nothing": no game material, empty lists, calls that do nothing.
class PhysicsGameWorld {
public:
    virtual ~PhysicsGameWorld() = default;

    // ---- game materials ----
    virtual GameMaterial* FindGameMaterial(const char* name) { (void)name; return nullptr; }
    virtual GameMaterial* GetDefaultGameMaterial() { return nullptr; }
    // The game material's physics material record.
    virtual PhysicsMaterial* GetPhysicsMaterial(GameMaterial* material) { (void)material; return nullptr; }
    // Reads the material's vehicle sound keys once; later calls return.
    virtual void LoadVehicleSounds(GameMaterial* material) { (void)material; }

    // ---- lists the sub-step work walks (in list order) ----
    virtual uint32_t GetNetworkEntityCount() { return 0; }
    virtual BaseEntity* GetNetworkEntity(uint32_t index) { (void)index; return nullptr; }
    // The AI manager's vehicles (at most 32).
    virtual uint32_t GetVehicleCount() { return 0; }
    virtual BaseEntity* GetVehicle(uint32_t index) { (void)index; return nullptr; }
    virtual uint32_t GetTornadoCount() { return 0; }
    virtual BaseEntity* GetTornado(uint32_t index) { (void)index; return nullptr; }
    virtual BaseEntity* GetSnowstorm() { return nullptr; } // the level's one, or null
    virtual uint32_t GetRoadTrainCount() { return 0; }
    virtual BaseEntity* GetRoadTrain(uint32_t index) { (void)index; return nullptr; }

    // ---- entities ----
    virtual bool IsRemoved(BaseEntity* entity) { (void)entity; return false; } // flag 0x8
    virtual PhysicsObject* GetPhysicsObject(BaseEntity* entity) { (void)entity; return nullptr; }
    virtual bool IsVehicle(BaseEntity* entity) { (void)entity; return false; }   // Vehicle or derived
    virtual bool IsBreakable(BaseEntity* entity) { (void)entity; return false; } // BreakableEntity or derived
    // False when the entity has no definition.
    virtual bool GetBreakableValues(BaseEntity* entity, PhysicsBreakableValues& out) {
        (void)entity;
        (void)out;
        return false;
    }
    virtual int32_t GetKitDurability(BaseEntity* vehicle) { (void)vehicle; return 0; }
    virtual float GetSpeedKmh(BaseEntity* vehicle) { (void)vehicle; return 0.0f; }
    virtual void StartBurnThink(BaseEntity* entity) { (void)entity; }

    // ---- the game's per-sub-step and per-frame calls ----
    virtual void ApplyPhysicsForces(BaseEntity* entity, float subStep) { (void)entity; (void)subStep; }
    virtual void VehicleControlCallback(BaseEntity* vehicle) { (void)vehicle; }
    virtual void VehicleUpdateWheelContacts(BaseEntity* vehicle) { (void)vehicle; }
    // Once per sub-step after the vehicles' controls: the game's hazards
    // (tornadoes, the snowstorm, road trains), given how many sub-steps the
    // frame runs and which one this is (0 first).
    virtual void ApplyHazardForces(uint32_t subStepCount, uint32_t subStepIndex) {
        (void)subStepCount;
        (void)subStepIndex;
    }
    virtual void TornadoApplyForces(BaseEntity* tornado) { (void)tornado; }
    virtual void SnowstormApplyForces(BaseEntity* snowstorm) { (void)snowstorm; }
    virtual void RoadTrainApplyForces(BaseEntity* roadTrain) { (void)roadTrain; }
    virtual void DispatchContactEvents() {}
    virtual void OnPhysicsMoved(BaseEntity* owner, PhysicsObject* object) { (void)owner; (void)object; }
};

// The installed game world; null (the defaults) at program start. Set on the
// main thread while no step runs.
void SetPhysicsGameWorld(PhysicsGameWorld* world);
PhysicsGameWorld* GetPhysicsGameWorld();

// ---- body parameters and creators (main thread, no step running; a
// creator returns null when the world's creator fails) ----

// The defaults, then `material` (an unknown name takes the default game
// material with one ERROR line), `mass`, `damping`, `rot_damping`.
void PhysicsShared_ReadBodyParams(PhysicsBodyParams& out, const ScriptDict& table);
// localFrame null: identity; params null: the defaults.
PhysicsObject* PhysicsShared_CreateBox(const Matrix4* localFrame, const PhysicsBodyParams* params,
                                       const Vec3& halfExtents, const Matrix4& transform, bool isStatic,
                                       uint32_t group);
PhysicsObject* PhysicsShared_CreateSphere(const Matrix4* localFrame, const PhysicsBodyParams* params, float radius,
                                          const Matrix4& transform, bool isStatic, uint32_t group);
// Always static.
PhysicsObject* PhysicsShared_CreateCapsule(const PhysicsBodyParams* params, uint32_t group, float radius,
                                           float height, const Matrix4& transform);
// axis 0 X, 1 Y, 2 Z; group 0.
PhysicsObject* PhysicsShared_CreateCylinder(const Matrix4* localFrame, const PhysicsBodyParams* params,
                                            float radius, float halfLength, const Matrix4& transform, bool isStatic,
                                            uint32_t axis);
// Null with one ERROR line for a model that is not one body with one shape
// (of a dynamic kind when dynamic) and no joints.
PhysicsObject* PhysicsShared_CreateFromCollisionModel(const PhysicsBodyParams* params, const CollisionModel& model,
                                                      const Matrix4& transform, bool isStatic);
// A dynamic body (group 0) of one body of a collision model, placed at
// transform (the body's own frame: its first shape keeps its place within
// it; further shapes are not used). Null with one ERROR line for a body
// without a shape or whose first shape is of a kind no dynamic body takes
// (none, wheel, triangle mesh, unused).
PhysicsObject* PhysicsShared_CreateDynamicFromModelBody(const PhysicsBodyParams* params,
                                                        const CollisionModelBody& body, const Matrix4& transform);
// True with `out` filled for a valid four-wheel model; false with one ERROR
// line otherwise (`out` untouched). Besides the model's shape, it refuses a
// mass, wheel radius, lng_x or lat_x that is not positive, wheels within
// 0.001 of the centre line and axles within 0.001 of each other (the vehicle
// divides by all of them).
bool PhysicsShared_ValidateVehicleModel(const CollisionModel& model, PhysicsVehicleDesc& out,
                                        const VehiclePhysicsSettings& settings);
// material null: the default game material.
PhysicsVehicle* PhysicsShared_CreateVehicle(const CollisionModel& model, GameMaterial* material,
                                            const Matrix4& transform, const PhysicsVehicleDesc& desc);
// `count` bodies, with one position and rotation per body in each array.
// Linear and angular velocities from pose A to pose B over `time` scaled by
// factor (0 when time is not positive); the turn is taken the short way
// (at most half a turn). Entries without an object are passed over; a null
// array does nothing.
struct PhysicsPoseBody {
    PhysicsObject* m_object = nullptr;
    uint32_t m_reserved = 0;
};
void PhysicsShared_SetVelocitiesFromPoses(const PhysicsPoseBody* bodies, uint32_t count, const Vec3* positionsA,
                                          const Vec3* positionsB, float time, const Quat* rotationsA,
                                          const Quat* rotationsB, float factor);

// ---- joints (main thread, no step running). Each answers what
// kyv::PhysicsWorld's creator answers (null, with one ERROR line, when both
// objects are absent, both are the same object or the joint cannot be
// made), except where a creator below says it answers null itself without
// a line. An absent object anchors the other to the world where the point or
// frame lies now. The owner ends a joint with kyv::PhysicsWorld::DeleteJoint
// before (or with) its objects. ----

// The description a cone-twist joint is made from; the defaults (null
// objects, identity frames, zero values) are the record every creation
// starts from. Angles in radians.
struct PhysicsConeTwistJointParams {
    PhysicsObject* m_objectA = nullptr;
    Matrix4 m_frameA; // the joint frame in m_objectA's owner frame
    PhysicsObject* m_objectB = nullptr;
    Matrix4 m_frameB; // the joint frame in m_objectB's owner frame
    float m_twist = 0.0f;
    float m_swing1 = 0.0f;
    float m_swing2 = 0.0f;
    float m_softness = 0.0f;
    float m_bias = 0.0f;
    float m_relaxation = 0.0f;
};

// A ball joint at world point p, expressed in each given object's owner
// frame. Null, with nothing made or logged, when objectA equals objectB
// (two absent objects included).
PhysicsJoint* PhysicsShared_CreatePointToPointJoint(PhysicsObject* objectA, PhysicsObject* objectB, const Vec3& p);
// A cone-twist joint whose frame is the world frame W (its first axis the
// cone's and the twist's axis), with the game's softness 0.5, bias 0 and
// relaxation 1.
PhysicsJoint* PhysicsShared_CreateConeTwistJoint(PhysicsObject* objectA, float twist, PhysicsObject* objectB,
                                                 const Matrix4& W, float swing1, float swing2);
// The record's fields passed to kyv::PhysicsWorld::CreateConeTwistJoint.
PhysicsJoint* PhysicsShared_CreateConeTwistJointFromParams(const PhysicsConeTwistJointParams& params);

// ---- step work ----

// Before every sub-step: network blending (cl_interpolation), vehicle
// controls of vehicles that are not removed, have a body and are neither
// sleeping nor kinematic, the game world's hazard call, then the listed
// tornadoes, snowstorm and road trains.
void PhysicsShared_PreStep(float subStep);
// After every sub-step: the same vehicles' wheel contacts.
void PhysicsShared_PostStep(float subStep);
// A vehicle striking an immovable body fast and durable enough releases it
// with its definition's mass (a mass that is not positive leaves it
// immovable); a body that is not immovable is left alone.
void PhysicsShared_OnImmovableContact(PhysicsObject* a, PhysicsObject* b);
// Once per frame after the physics task: contact events, then every active
// object's owner takes its body's transform.
void PhysicsShared_SyncEntities();
// Installs the three above as the world's step hooks (main thread, no step).
// The contact-pair hooks already set stay.
void PhysicsShared_InstallStepHooks();
// Clears those of the three hooks that are still ours; the others stay.
void PhysicsShared_RemoveStepHooks();

} // namespace kyv
