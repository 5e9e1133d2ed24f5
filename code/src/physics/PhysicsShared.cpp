// Entity bodies: body parameters from a definition's physics table, the
// creators over the world's (the game material's physics material, the
// definition's mass and damping), the vehicle model check with the physics
// vehicle's construction record, ragdoll velocities from two poses, and the
// game's joint creators (world-space input taken into each object's frame).
//
// The game world is reached through the installed PhysicsGameWorld; without
// one there is no game material, and the world's creators take a null
// physics material as their default record.
#include "physics/PhysicsShared.h"

#include <cmath>

#include "core/Cvar.h"
#include "core/Log.h"
#include "script/ScriptDict.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"

namespace kyv {

namespace {

// Registered with this layer's statics; the game's data reload and the
// gameplay rules' table loading read it.
Cvar g_cvarDbgForceReloadDefs("dbg_forceReloadDefs", "0", "", CVAR_NOSAVE, 0, 1);

constexpr float kDegToRad = 0.017453292f;
constexpr float kKmhToMs = 0.2777778f;
constexpr float kRpmToRadS = 6.2831855f / 60.0f;
// Wheels of one axle may differ this much in radius and mirrored position.
constexpr float kAxleTolerance = 0.001f;

constexpr const char* kOneBodyMessage = "Invalid model! For simple dynamic physics only one body allowed!";
constexpr const char* kNoJointsMessage = "Invalid model! For simple dynamic physics joint not allowed!";

PhysicsGameWorld* g_gameWorld = nullptr;

// The identity local frame of the creators given none, built on first use.
const Matrix4& IdentityFrame() {
    static const Matrix4 identity = Matrix4::Identity();
    return identity;
}

// The physics material of the parameters' game material, or of the default
// game material when they name none; null without a game world or a default
// (the world's creators then take their default record).
PhysicsMaterial* PhysicsMaterialOf(GameMaterial* material) {
    PhysicsGameWorld* world = g_gameWorld;
    if (!world) return nullptr;
    if (!material) material = world->GetDefaultGameMaterial();
    return material ? world->GetPhysicsMaterial(material) : nullptr;
}

PhysicsMassParams MassParamsOf(const PhysicsBodyParams* params) {
    static const PhysicsBodyParams defaults;
    const PhysicsBodyParams& p = params ? *params : defaults;
    PhysicsMassParams mass;
    mass.m_material = PhysicsMaterialOf(p.m_material);
    mass.m_mass = p.m_mass;
    mass.m_damping = p.m_damping;
    mass.m_rotDamping = p.m_rotDamping;
    return mass;
}

// Position of a collision shape within its body.
float ShapeX(const CollisionModelShape& shape) { return shape.transform[9]; }
float ShapeY(const CollisionModelShape& shape) { return shape.transform[10]; }
float ShapeZ(const CollisionModelShape& shape) { return shape.transform[11]; }

// Within tolerance; NaN never is.
bool Near(float difference) { return std::fabs(difference) <= kAxleTolerance; }

bool AxleSymmetric(const CollisionModelShape& left, const CollisionModelShape& right) {
    return Near(ShapeX(left) + ShapeX(right)) && Near(ShapeY(left) - ShapeY(right)) &&
           Near(ShapeZ(left) - ShapeZ(right));
}

void FillAxle(PhysicsVehicleAxleDesc& axle, const CollisionModelShape& left, float wheelMass, float wheelDrag,
              float wheelResistance, float suspTravel, float suspStiffness, float suspDamping) {
    axle.m_wheelRadius = left.params[0];
    axle.m_halfTrack = std::fabs(ShapeX(left));
    axle.m_wheelHeight = ShapeY(left);
    axle.m_axleZ = ShapeZ(left);
    axle.m_wheelMass = wheelMass;
    axle.m_wheelDrag = wheelDrag;
    axle.m_wheelResistance = wheelResistance;
    axle.m_suspTravel = suspTravel;
    axle.m_suspStiffness = suspStiffness;
    axle.m_suspDamping = suspDamping;
}

} // namespace

void SetPhysicsGameWorld(PhysicsGameWorld* world) { g_gameWorld = world; }
PhysicsGameWorld* GetPhysicsGameWorld() { return g_gameWorld; }

void PhysicsShared_ReadBodyParams(PhysicsBodyParams& out, const ScriptDict& table) {
    out = PhysicsBodyParams{};
    if (!table.IsValid()) return;

    const char* name = nullptr;
    if (table.GetString("material", name) && name) {
        PhysicsGameWorld* world = g_gameWorld;
        GameMaterial* material = world ? world->FindGameMaterial(name) : nullptr;
        if (!material) {
            material = world ? world->GetDefaultGameMaterial() : nullptr;
            KYV_LOG_ERROR("Specified invalid material name 'material = %s'!", name);
        }
        out.m_material = material;
        if (material && world) world->LoadVehicleSounds(material);
    }
    // A failed read leaves the default in place.
    float value = 0.0f;
    if (table.GetFloat("mass", value)) out.m_mass = value;
    if (table.GetFloat("damping", value)) out.m_damping = value;
    if (table.GetFloat("rot_damping", value)) out.m_rotDamping = value;
}

PhysicsObject* PhysicsShared_CreateBox(const Matrix4* localFrame, const PhysicsBodyParams* params,
                                       const Vec3& halfExtents, const Matrix4& transform, bool isStatic,
                                       uint32_t group) {
    const PhysicsMassParams mass = MassParamsOf(params);
    if (isStatic) return PhysicsWorld::CreateStaticBox(mass.m_material, halfExtents, transform, group);
    return PhysicsWorld::CreateDynamicBox(localFrame ? *localFrame : IdentityFrame(), transform, halfExtents, group,
                                          mass);
}

PhysicsObject* PhysicsShared_CreateSphere(const Matrix4* localFrame, const PhysicsBodyParams* params, float radius,
                                          const Matrix4& transform, bool isStatic, uint32_t group) {
    const PhysicsMassParams mass = MassParamsOf(params);
    // A sphere needs no rotation: both creators take the position alone.
    if (isStatic) return PhysicsWorld::CreateStaticSphere(mass.m_material, radius, transform.GetTranslation(), group);
    return PhysicsWorld::CreateDynamicSphere(localFrame ? *localFrame : IdentityFrame(), transform.GetTranslation(),
                                             radius, group, mass);
}

PhysicsObject* PhysicsShared_CreateCapsule(const PhysicsBodyParams* params, uint32_t group, float radius,
                                           float height, const Matrix4& transform) {
    const PhysicsMassParams mass = MassParamsOf(params);
    return PhysicsWorld::CreateStaticCapsule(mass.m_material, radius, height, transform, group);
}

PhysicsObject* PhysicsShared_CreateCylinder(const Matrix4* localFrame, const PhysicsBodyParams* params,
                                            float radius, float halfLength, const Matrix4& transform, bool isStatic,
                                            uint32_t axis) {
    const PhysicsMassParams mass = MassParamsOf(params);
    // The world reads 0 as X, 2 as Z and anything else as Y.
    const int worldAxis = axis <= 2 ? static_cast<int>(axis) : 1;
    if (isStatic) return PhysicsWorld::CreateStaticCylinder(mass.m_material, radius, halfLength, transform, worldAxis);
    return PhysicsWorld::CreateDynamicCylinder(localFrame ? *localFrame : IdentityFrame(), transform, radius,
                                               halfLength, mass, worldAxis);
}

PhysicsObject* PhysicsShared_CreateFromCollisionModel(const PhysicsBodyParams* params, const CollisionModel& model,
                                                      const Matrix4& transform, bool isStatic) {
    if (model.GetBodyCount() != 1 || !model.GetBodies()) {
        KYV_LOG_ERROR("%s", kOneBodyMessage);
        return nullptr;
    }
    if (model.GetJointCount() != 0 && model.GetJoints()) {
        KYV_LOG_ERROR("%s", kNoJointsMessage);
        return nullptr;
    }
    const CollisionModelBody& body = model.GetBodies()[0];
    if (body.shapeCount != 1 || !body.shapes) {
        KYV_LOG_ERROR("Invalid model! To many shapes for bullet! Use only one shape!");
        return nullptr;
    }
    if (isStatic) {
        // The body alone: a static body takes the world's default material.
        return PhysicsWorld::CreateStaticFromModelShape(nullptr, &body, transform, 0);
    }
    return PhysicsShared_CreateDynamicFromModelBody(params, body, transform);
}

PhysicsObject* PhysicsShared_CreateDynamicFromModelBody(const PhysicsBodyParams* params,
                                                        const CollisionModelBody& body, const Matrix4& transform) {
    // The world's creator logs a body without a shape itself.
    if (body.shapeCount == 0 || !body.shapes)
        return PhysicsWorld::CreateDynamicFromModelShape(&body, transform, MassParamsOf(params));
    const auto kind = static_cast<CollisionShapeKind>(body.shapes[0].kind);
    if (kind == CollisionShapeKind::None || kind == CollisionShapeKind::Wheel ||
        kind == CollisionShapeKind::TriangleMesh || kind == CollisionShapeKind::Unused) {
        KYV_LOG_ERROR("Invalid model! Invalid shape type for dynamic object!");
        return nullptr;
    }
    return PhysicsWorld::CreateDynamicFromModelShape(&body, transform, MassParamsOf(params));
}

bool PhysicsShared_ValidateVehicleModel(const CollisionModel& model, PhysicsVehicleDesc& out,
                                        const VehiclePhysicsSettings& settings) {
    if (model.GetBodyCount() != 1 || !model.GetBodies()) {
        KYV_LOG_ERROR("%s", kOneBodyMessage);
        return false;
    }
    if (model.GetJointCount() != 0 && model.GetJoints()) {
        KYV_LOG_ERROR("%s", kNoJointsMessage);
        return false;
    }
    const CollisionModelBody& body = model.GetBodies()[0];
    const uint32_t shapeCount = body.shapes ? body.shapeCount : 0;

    // Slots by position: a later wheel in a taken slot replaces the earlier.
    enum Slot { kFrontLeft, kFrontRight, kRearLeft, kRearRight, kSlotCount };
    const CollisionModelShape* slots[kSlotCount] = {};
    uint32_t wheelCount = 0;
    for (uint32_t i = 0; i < shapeCount; ++i) {
        const CollisionModelShape& shape = body.shapes[i];
        if (shape.kind != static_cast<int32_t>(CollisionShapeKind::Wheel)) continue;
        ++wheelCount;
        const bool front = ShapeZ(shape) < 0.0f;
        const bool left = ShapeX(shape) < 0.0f;
        slots[front ? (left ? kFrontLeft : kFrontRight) : (left ? kRearLeft : kRearRight)] = &shape;
    }
    if (wheelCount != 4) {
        KYV_LOG_ERROR("Invalid collision model! Not enough wheel shapes!");
        return false;
    }
    for (const CollisionModelShape* slot : slots) {
        if (!slot) {
            KYV_LOG_ERROR("Invalid collision model! Invalid wheel shape poistion!");
            return false;
        }
    }
    const CollisionModelShape& frontLeft = *slots[kFrontLeft];
    const CollisionModelShape& frontRight = *slots[kFrontRight];
    const CollisionModelShape& rearLeft = *slots[kRearLeft];
    const CollisionModelShape& rearRight = *slots[kRearRight];
    if (!Near(frontLeft.params[0] - frontRight.params[0]) || !Near(rearLeft.params[0] - rearRight.params[0])) {
        KYV_LOG_ERROR("Invalid collision model! Wheel on same axle have diffrrent radius!");
        return false;
    }
    if (!AxleSymmetric(frontLeft, frontRight) || !AxleSymmetric(rearLeft, rearRight)) {
        KYV_LOG_ERROR("Invalid collision model! Wheel position on same axle non symmetric!");
        return false;
    }
    // The vehicle divides by all of these: refuse what would give it a zero
    // or negative divisor (NaN fails every test too). Wheels within the axle
    // tolerance of the centre line, or axles within it of each other, count
    // as no half track and no spacing.
    const float frontRadius = frontLeft.params[0];
    const float rearRadius = rearLeft.params[0];
    const float frontHalfTrack = std::fabs(ShapeX(frontLeft));
    const float rearHalfTrack = std::fabs(ShapeX(rearLeft));
    const float spacing = ShapeZ(rearLeft) - ShapeZ(frontLeft);
    if (!(settings.m_mass > 0.0f) || !(frontRadius > 0.0f) || !(rearRadius > 0.0f) || !(settings.m_lngX > 0.0f) ||
        !(settings.m_latX > 0.0f) || !(frontHalfTrack > kAxleTolerance) ||
        !(rearHalfTrack > kAxleTolerance) || !(spacing > kAxleTolerance)) {
        KYV_LOG_ERROR("PhysicsShared_ValidateVehicleModel: mass %g, wheel radii %g/%g, lng_x %g, lat_x %g, half "
                      "tracks %g/%g, axle spacing %g: mass, wheel radius and tyre slip limits must be positive, "
                      "axles need a half track and a spacing",
                      settings.m_mass, frontRadius, rearRadius, settings.m_lngX, settings.m_latX, frontHalfTrack,
                      rearHalfTrack, spacing);
        return false;
    }

    PhysicsVehicleDesc desc;
    desc.m_mass = settings.m_mass;
    desc.m_damping = settings.m_damping;
    desc.m_angularDamping = Vec3(-settings.m_rotDampingX, -settings.m_rotDampingY, -settings.m_rotDampingZ);
    desc.m_antiRoll = settings.m_antiRoll;
    desc.m_longitudinal[0] = settings.m_lngX;
    desc.m_longitudinal[1] = settings.m_lngY;
    desc.m_lateral[0] = settings.m_latX;
    desc.m_lateral[1] = settings.m_latY;
    desc.m_wheelFriction = settings.m_wheelFriction;
    FillAxle(desc.m_frontAxle, frontLeft, settings.m_fwheelMass, settings.m_fwheelDrag, settings.m_fwheelResistance,
             settings.m_fsuspTravel, settings.m_fsuspStiffness, settings.m_fsuspDamping);
    FillAxle(desc.m_rearAxle, rearLeft, settings.m_rwheelMass, settings.m_rwheelDrag, settings.m_rwheelResistance,
             settings.m_rsuspTravel, settings.m_rsuspStiffness, settings.m_rsuspDamping);
    desc.m_centerOfMassOffset =
        Vec3(0.0f, settings.m_cmassYOffset, (desc.m_frontAxle.m_axleZ + desc.m_rearAxle.m_axleZ) * 0.5f);
    desc.m_steerLockLow = settings.m_steerLockLow * kDegToRad;
    desc.m_steerLockHigh = settings.m_steerLockHigh * kDegToRad;
    desc.m_steerLockLowSpeed = settings.m_steerLockLowSpeed * kKmhToMs;
    desc.m_steerLockHighSpeed = settings.m_steerLockHighSpeed * kKmhToMs;
    desc.m_steerRotVelLow = settings.m_steerRotvelLow * kDegToRad;
    desc.m_steerRotVelHigh = settings.m_steerRotvelHigh * kDegToRad;
    desc.m_steerRotVelBoost = settings.m_steerRotvelBoost * kDegToRad;
    desc.m_engineDrag = settings.m_engineDrag;
    desc.m_engineInvInertia = settings.m_engineInvI;
    desc.m_engineMaxSpeed = settings.m_engineMaxRpm * kRpmToRadS;
    static_assert(sizeof desc.m_torqueTable == sizeof settings.m_engineTable, "torque table sizes");
    for (size_t i = 0; i < sizeof desc.m_torqueTable / sizeof desc.m_torqueTable[0]; ++i)
        desc.m_torqueTable[i] = settings.m_engineTable[i];
    desc.m_gearCount = settings.m_numGears;
    static_assert(sizeof desc.m_gearRatios == sizeof settings.m_gearRatio, "gear ratio table sizes");
    for (size_t i = 0; i < sizeof desc.m_gearRatios / sizeof desc.m_gearRatios[0]; ++i)
        desc.m_gearRatios[i] = settings.m_gearRatio[i];
    desc.m_reverseRatio = settings.m_reverseRatio;
    desc.m_gearUpSpeed = settings.m_gearUp * kRpmToRadS;
    desc.m_gearDownSpeed = settings.m_gearDown * kRpmToRadS;
    desc.m_clutchFriction = settings.m_clutchFriction;
    desc.m_maxBrake = settings.m_maxBrake;
    desc.m_twSteerTorque = settings.m_twSteerTorque;
    out = desc;
    return true;
}

PhysicsVehicle* PhysicsShared_CreateVehicle(const CollisionModel& model, GameMaterial* material,
                                            const Matrix4& transform, const PhysicsVehicleDesc& desc) {
    const CollisionModelBody* body = model.GetBodyCount() > 0 ? model.GetBodies() : nullptr;
    return PhysicsWorld::CreateVehicle(transform, body, desc, PhysicsMaterialOf(material));
}

void PhysicsShared_SetVelocitiesFromPoses(const PhysicsPoseBody* bodies, uint32_t count, const Vec3* positionsA,
                                          const Vec3* positionsB, float time, const Quat* rotationsA,
                                          const Quat* rotationsB, float factor) {
    if (!bodies || !positionsA || !positionsB || !rotationsA || !rotationsB) return;
    const float k = time > 0.0f ? factor / time : 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        PhysicsObject* object = bodies[i].m_object;
        if (!object) continue;
        const Quat& a = rotationsA[i];
        const Quat& b = rotationsB[i];
        // The rotation from pose A to pose B.
        Quat r{a.w * b.x - a.x * b.w - a.y * b.z + a.z * b.y, a.w * b.y - a.y * b.w - a.z * b.x + a.x * b.z,
               a.w * b.z - a.z * b.w - a.x * b.y + a.y * b.x, a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z};
        // q and -q are one rotation: take the short way, never more than
        // half a turn (a pose whose sign flipped would otherwise spin the
        // body a whole turn per step).
        if (r.w < 0.0f) r = Quat{-r.x, -r.y, -r.z, -r.w};
        Vec3 axis;
        float angle = 0.0f;
        r.ToAxisAngle(axis, angle);
        object->SetLinearVelocity((positionsB[i] - positionsA[i]) * k);
        object->SetAngularVelocity(axis * (angle * k));
    }
}

// ---- joints ----

namespace {

// The game's cone-twist springiness.
constexpr float kConeTwistSoftness = 0.5f;
constexpr float kConeTwistBias = 0.0f;
constexpr float kConeTwistRelaxation = 1.0f;

// The object's owner frame; the identity when the object refuses to answer
// (off-thread, no body), which the world's creator then refuses as well.
Matrix4 OwnerFrameOf(const PhysicsObject& object) {
    Matrix4 frame = Matrix4::Identity();
    object.GetRealTransform(frame);
    return frame;
}

// The world point p in the object's owner frame (T taken as a rigid
// transform): component i is row i of T's axes . (p - T's translation).
Vec3 PointInOwnerFrame(const PhysicsObject* object, const Vec3& p) {
    if (!object) return Vec3();
    const Matrix4 frame = OwnerFrameOf(*object);
    const Vec3 d = p - frame.GetTranslation();
    return Vec3(Dot(frame.GetRow(0), d), Dot(frame.GetRow(1), d), Dot(frame.GetRow(2), d));
}

} // namespace

PhysicsJoint* PhysicsShared_CreatePointToPointJoint(PhysicsObject* objectA, PhysicsObject* objectB, const Vec3& p) {
    if (objectA == objectB) return nullptr;
    return PhysicsWorld::CreatePointToPointJoint(PointInOwnerFrame(objectA, p), PointInOwnerFrame(objectB, p),
                                                 objectA, objectB);
}

PhysicsJoint* PhysicsShared_CreateConeTwistJoint(PhysicsObject* objectA, float twist, PhysicsObject* objectB,
                                                 const Matrix4& W, float swing1, float swing2) {
    PhysicsConeTwistJointParams params;
    params.m_objectA = objectA;
    params.m_objectB = objectB;
    params.m_twist = twist;
    params.m_swing1 = swing1;
    params.m_swing2 = swing2;
    params.m_softness = kConeTwistSoftness;
    params.m_bias = kConeTwistBias;
    params.m_relaxation = kConeTwistRelaxation;
    // The joint frame seen from each object: W x inverse(owner frame).
    if (objectA) params.m_frameA = Matrix4::Multiply(W, OwnerFrameOf(*objectA).InverseRigid());
    if (objectB) params.m_frameB = Matrix4::Multiply(W, OwnerFrameOf(*objectB).InverseRigid());
    return PhysicsShared_CreateConeTwistJointFromParams(params);
}

PhysicsJoint* PhysicsShared_CreateConeTwistJointFromParams(const PhysicsConeTwistJointParams& params) {
    return PhysicsWorld::CreateConeTwistJoint(params.m_objectA, params.m_frameA, params.m_objectB, params.m_frameB,
                                              params.m_twist, params.m_swing1, params.m_swing2, params.m_softness,
                                              params.m_bias, params.m_relaxation);
}

} // namespace kyv
