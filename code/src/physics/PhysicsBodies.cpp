// Body creators: one library shape, one rigid body with a material, placed,
// then handed to AddBody for its object, group and place in the world.
// Static bodies have mass 0 and no motion state; dynamic ones carry a
// PhysicsMotionState of a start and an offset transform. Every creator
// refuses (null) while a step runs, pre-step and post-step hooks included.
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>

#include "core/Log.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsObjectPrivate.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsWorld.h"

namespace kyv {

namespace {

// CreateTerrain writes this onto the finished body, so it overrides the value the body was created
// with.
constexpr float kTerrainRestitution = 0.1f;
// Heights beyond the limit by this much still lie inside the terrain's box.
constexpr float kTerrainHeightSlack = 0.01f;
// The library indexes height samples with int.
constexpr int64_t kMaxTerrainSamples = 0x7FFFFFFF;

// This check and the two below only report: the creator goes on with the value it was given, and
// the log names that creator through operation. Refusals are separate tests that return null.
void CheckFloat(float v, const char* operation) {
    if (!IsValidFloat(v)) KYV_LOG_ERROR("%s: NaN or INF!", operation);
}
void CheckVec3(const Vec3& v, const char* operation) {
    if (!IsValidVec3(v)) KYV_LOG_ERROR("%s: NaN or INF!", operation);
}
void CheckMatrix(const Matrix4& m, const char* operation) {
    if (!IsValidMatrix(m)) KYV_LOG_ERROR("%s: NaN or INF!", operation);
}

// A null material means record 0 while it is in use, else none.
PhysicsMaterial* MaterialOr(PhysicsMaterial* material) {
    // A null material therefore still reaches CreateRigidBody as null when record 0 is not in use.
    return material ? material : PhysicsWorld::GetMaterialByIndex(kDefaultPhysicsMaterialIndex);
}

// The creators' shared tail: the body (null while a step runs), then the
// object. A shape without a body, or a body without an object, is destroyed
// with its motion state.
PhysicsObject* MakeBody(btCollisionShape* shape, btMotionState* motionState, PhysicsMaterial* material,
                        float mass, const btTransform* staticTransform, uint32_t group, float damping = 0.0f,
                        float rotDamping = 0.0f) {
    // MakeBody owns the shape and the motion state from the call on, so each early exit has to
    // free whatever it was handed. Static callers pass a null motion state, and deleting null does
    // nothing.
    if (!shape) {
        delete motionState;
        return nullptr;
    }
    btRigidBody* body = PhysicsWorld::CreateRigidBody(motionState, material, shape, mass);
    // No body exists to own the two parts yet, so each is released on its own here. Once the body
    // exists, DestroyBody below takes care of them instead, and a second release would free them
    // twice.
    if (!body) {
        delete motionState;
        PhysicsWorld::DestroyShape(shape);
        return nullptr;
    }
    // A static body has no motion state to supply its place, so the transform is written directly.
    // This comes before AddBody so that the body enters the world already where it belongs.
    if (staticTransform) body->setWorldTransform(*staticTransform);
    // Dynamic bodies only: MakeStatic passes no motion state, so its bodies keep the library's
    // damping and the two default arguments go unused.
    if (motionState) body->setDamping(damping, rotDamping);
    PhysicsObject* object = PhysicsWorld::AddBody(body, PhysicsWorld::m_world, group);
    if (!object) PhysicsWorld::DestroyBody(body);
    return object;
}

// Mass 0 is what makes the library treat the body as static. The transform is passed by address
// but read before MakeBody returns, so a temporary is fine here.
PhysicsObject* MakeStatic(btCollisionShape* shape, PhysicsMaterial* material, const btTransform& transform,
                          uint32_t group) {
    return MakeBody(shape, nullptr, MaterialOr(material), 0.0f, &transform, group);
}

// The start travels inside the motion state, hence the null static transform. Without a shape no
// motion state is allocated, and MakeBody then returns null.
PhysicsObject* MakeDynamic(btCollisionShape* shape, const btTransform& start, const btTransform& offset,
                           uint32_t group, const PhysicsMassParams& params) {
    auto* motionState = shape ? new PhysicsMotionState(start, offset) : nullptr;
    return MakeBody(shape, motionState, MaterialOr(params.m_material), params.m_mass, nullptr, group,
                    params.m_damping, params.m_rotDamping);
}

// The library takes half extents, with the half length in the component of the cylinder's axis:
// radius 0.5 and half length 2 give (2, 0.5, 0.5) for axis 0 and (0.5, 0.5, 2) for axis 2. Every
// other value of axis, not just 1, gives a cylinder along Y.
btCollisionShape* MakeCylinder(float radius, float halfLength, int axis) {
    if (axis == 0) return new btCylinderShapeX(btVector3(halfLength, radius, radius));
    if (axis == 2) return new btCylinderShapeZ(btVector3(radius, radius, halfLength));
    return new btCylinderShape(btVector3(radius, halfLength, radius));
}

btTransform AtPosition(const Vec3& position) {
    return btTransform(btMatrix3x3::getIdentity(), btVector3(position.x, position.y, position.z));
}

// The first shape of a model body, or null (logged) for a body without one.
const CollisionModelShape* FirstShape(const CollisionModelBody* body, const char* operation) {
    // A null body is refused silently; only a body that exists but holds no shape is logged.
    if (!body) return nullptr;
    if (body->shapeCount == 0 || !body->shapes) {
        // The name may be null, which %s must not receive.
        KYV_LOG_ERROR("%s: model body '%s' has no shape", operation, body->name ? body->name : "");
        return nullptr;
    }
    // Shapes after the first are not used by the creators here.
    return body->shapes;
}

} // namespace

// The normal lies along Y, so the sign of normalY decides whether the plane faces up or down. The
// body sits at the origin without rotation, which leaves planeConstant alone to set the height.
PhysicsObject* PhysicsWorld::CreateStaticPlane(float normalY, float planeConstant) {
    // Tested before anything is allocated, here and in the other creators, so a refusal has
    // nothing to free.
    if (m_simulating.load()) return nullptr;
    CheckFloat(normalY, "kyv::PhysicsWorld::CreateStaticPlane");
    CheckFloat(planeConstant, "kyv::PhysicsWorld::CreateStaticPlane");
    auto* shape = new PhysicsPlaneShape(btVector3(0, normalY, 0), planeConstant);
    return MakeStatic(shape, nullptr, btTransform::getIdentity(), kPhysicsGroupDefault);
}

// In the transform product the right-hand factor applies first, so a turned placement also turns
// the record's offset. Without rotation the offsets add up: a record at (0, 2, 0) placed at (10,
// 0, 0) ends at (10, 2, 0).
PhysicsObject* PhysicsWorld::CreateStaticFromModelShape(PhysicsMaterial* material,
                                                        const CollisionModelBody* body,
                                                        const Matrix4& placement, uint32_t group) {
    if (m_simulating.load()) return nullptr;
    CheckMatrix(placement, "kyv::PhysicsWorld::CreateStaticFromModelShape");
    const CollisionModelShape* shape = FirstShape(body, "kyv::PhysicsWorld::CreateStaticFromModelShape");
    if (!shape) return nullptr;
    // The record's own transform first, then the placement.
    const btTransform world = MatrixToTransform(placement) * ModelTransformToTransform(body->transform);
    // A null shape needs no test here, because MakeBody turns it into a null result.
    return MakeStatic(CreateShapeFromModelShape(*shape, 0.0f), material, world, group);
}

// Takes half sizes: a box 2 wide, 1 high and 4 deep is passed as (1, 0.5, 2).
PhysicsObject* PhysicsWorld::CreateStaticBox(PhysicsMaterial* material, const Vec3& halfExtents,
                                             const Matrix4& transform, uint32_t group) {
    if (m_simulating.load()) return nullptr;
    CheckVec3(halfExtents, "kyv::PhysicsWorld::CreateStaticBox");
    CheckMatrix(transform, "kyv::PhysicsWorld::CreateStaticBox");
    auto* shape = new btBoxShape(btVector3(halfExtents.x, halfExtents.y, halfExtents.z));
    return MakeStatic(shape, material, MatrixToTransform(transform), group);
}

PhysicsObject* PhysicsWorld::CreateStaticSphere(PhysicsMaterial* material, float radius, const Vec3& position,
                                                uint32_t group) {
    if (m_simulating.load()) return nullptr;
    CheckFloat(radius, "kyv::PhysicsWorld::CreateStaticSphere");
    CheckVec3(position, "kyv::PhysicsWorld::CreateStaticSphere");
    return MakeStatic(new btSphereShape(radius), material, AtPosition(position), group);
}

PhysicsObject* PhysicsWorld::CreateStaticCapsule(PhysicsMaterial* material, float radius, float height,
                                                 const Matrix4& transform, uint32_t group) {
    if (m_simulating.load()) return nullptr;
    CheckFloat(radius, "kyv::PhysicsWorld::CreateStaticCapsule");
    CheckFloat(height, "kyv::PhysicsWorld::CreateStaticCapsule");
    CheckMatrix(transform, "kyv::PhysicsWorld::CreateStaticCapsule");
    return MakeStatic(new btCapsuleShape(radius, height), material, MatrixToTransform(transform), group);
}

// Unlike the capsule's height, halfLength is half the full length. There is no group parameter;
// the body goes into the default group.
PhysicsObject* PhysicsWorld::CreateStaticCylinder(PhysicsMaterial* material, float radius, float halfLength,
                                                  const Matrix4& transform, int axis) {
    if (m_simulating.load()) return nullptr;
    CheckFloat(radius, "kyv::PhysicsWorld::CreateStaticCylinder");
    CheckFloat(halfLength, "kyv::PhysicsWorld::CreateStaticCylinder");
    CheckMatrix(transform, "kyv::PhysicsWorld::CreateStaticCylinder");
    return MakeStatic(MakeCylinder(radius, halfLength, axis), material, MatrixToTransform(transform),
                      kPhysicsGroupDefault);
}

// width and length count cells, so heights must hold (width + 1) * (length + 1) floats. The
// library keeps the pointer and does not copy the samples: the array has to outlive the body. The
// grid is centred on the transform's position, not placed by its corner.
PhysicsObject* PhysicsWorld::CreateTerrain(int width, int length, float scaleX, float scaleZ,
                                           const float* heights, float heightLimit,
                                           const Matrix4& transform) {
    if (m_simulating.load()) return nullptr;
    // Widened to 64 bits before adding and multiplying, so the test itself cannot overflow. A grid
    // of 65536 x 65536 cells needs 4295098369 samples and is refused; 46339 x 46339 needs
    // 2147395600 and passes.
    if (!heights || width < 1 || length < 1 ||
        (int64_t(width) + 1) * (int64_t(length) + 1) > kMaxTerrainSamples) {
        KYV_LOG_ERROR("PhysicsWorld: terrain grid %d x %d refused (heights %s)", width, length,
                      heights ? "given" : "missing");
        return nullptr;
    }
    // A negative or NaN limit would turn the terrain's box inside out.
    if (!(heightLimit >= 0.0f)) {
        KYV_LOG_ERROR("PhysicsWorld: terrain height limit %g refused", double(heightLimit));
        return nullptr;
    }
    CheckFloat(scaleX, "kyv::PhysicsWorld::CreateTerrain");
    CheckFloat(scaleZ, "kyv::PhysicsWorld::CreateTerrain");
    CheckMatrix(transform, "kyv::PhysicsWorld::CreateTerrain");
    // With a height limit of 0 the box still spans -0.01 to 0.01, so flat terrain keeps some
    // thickness.
    const float limit = heightLimit + kTerrainHeightSlack;
    // The library centres the shape on the middle of its height range. The range is symmetric
    // about 0, so samples keep their own height instead of being shifted. The 1 after the limits
    // makes Y the up axis, and the final true flips the diagonal that splits each cell into two
    // triangles.
    auto* shape = new btHeightfieldTerrainShape(width + 1, length + 1, heights, 1.0f, -limit, limit, 1,
                                                PHY_FLOAT, true);
    // Only the horizontal spacing is scaled: 128 cells at scaleX 2 span 256 units, from -128 to
    // 128 around the centre. Heights stay as sampled.
    shape->setLocalScaling(btVector3(scaleX, 1.0f, scaleZ));
    PhysicsObject* object = MakeStatic(shape, nullptr, MatrixToTransform(transform), kPhysicsGroupStatic);
    // Terrain bounces a little whatever the default material says.
    if (object) object->m_body->setRestitution(kTerrainRestitution);
    return object;
}

// A sphere's start has no rotation, so a position is enough; the offset is still a full matrix.
PhysicsObject* PhysicsWorld::CreateDynamicSphere(const Matrix4& offset, const Vec3& position, float radius,
                                                 uint32_t group, const PhysicsMassParams& params) {
    if (m_simulating.load()) return nullptr;
    CheckMatrix(offset, "kyv::PhysicsWorld::CreateDynamicSphere");
    CheckVec3(position, "kyv::PhysicsWorld::CreateDynamicSphere");
    CheckFloat(radius, "kyv::PhysicsWorld::CreateDynamicSphere");
    return MakeDynamic(new btSphereShape(radius), AtPosition(position), MatrixToTransform(offset), group,
                       params);
}

// The parameters run offset then start, while MakeDynamic takes start then offset. Both are
// transforms, so swapping them would compile without complaint.
PhysicsObject* PhysicsWorld::CreateDynamicBox(const Matrix4& offset, const Matrix4& start,
                                              const Vec3& halfExtents, uint32_t group,
                                              const PhysicsMassParams& params) {
    if (m_simulating.load()) return nullptr;
    CheckMatrix(offset, "kyv::PhysicsWorld::CreateDynamicBox");
    CheckMatrix(start, "kyv::PhysicsWorld::CreateDynamicBox");
    CheckVec3(halfExtents, "kyv::PhysicsWorld::CreateDynamicBox");
    auto* shape = new btBoxShape(btVector3(halfExtents.x, halfExtents.y, halfExtents.z));
    return MakeDynamic(shape, MatrixToTransform(start), MatrixToTransform(offset), group, params);
}

// As with the static cylinder, the group is always the default one. Material, mass and damping all
// come from params.
PhysicsObject* PhysicsWorld::CreateDynamicCylinder(const Matrix4& offset, const Matrix4& start, float radius,
                                                   float halfLength, const PhysicsMassParams& params,
                                                   int axis) {
    if (m_simulating.load()) return nullptr;
    CheckMatrix(offset, "kyv::PhysicsWorld::CreateDynamicCylinder");
    CheckMatrix(start, "kyv::PhysicsWorld::CreateDynamicCylinder");
    CheckFloat(radius, "kyv::PhysicsWorld::CreateDynamicCylinder");
    CheckFloat(halfLength, "kyv::PhysicsWorld::CreateDynamicCylinder");
    return MakeDynamic(MakeCylinder(radius, halfLength, axis), MatrixToTransform(start),
                       MatrixToTransform(offset), kPhysicsGroupDefault, params);
}

// The start comes wholly from the caller; the model body is read only for its first shape. Mass
// and material come from params, not from the model.
PhysicsObject* PhysicsWorld::CreateDynamicFromModelShape(const CollisionModelBody* body, const Matrix4& start,
                                                         const PhysicsMassParams& params) {
    if (m_simulating.load()) return nullptr;
    CheckMatrix(start, "kyv::PhysicsWorld::CreateDynamicFromModelShape");
    const CollisionModelShape* shape = FirstShape(body, "kyv::PhysicsWorld::CreateDynamicFromModelShape");
    if (!shape) return nullptr;
    // The shape's place within its body is the motion state's offset.
    return MakeDynamic(CreateShapeFromModelShape(*shape, 0.0f), MatrixToTransform(start),
                       ModelTransformToTransform(shape->transform), kPhysicsGroupDefault, params);
}

} // namespace kyv
