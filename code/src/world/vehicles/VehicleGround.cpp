// Setting a vehicle down on the ground: each wheel's suspension ray is cast
// from where the chassis would stand under the candidate transform, the
// ground's slope is taken from the hit points, and the tilted vehicle is
// lowered until its nearest wheel reaches the ground with its spring
// unloaded.
#include "world/vehicles/VehicleGround.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "world/vehicles/Wheeled.h"

namespace kyv::ai {

namespace {

constexpr float kRayLength = 100.0f;
// Level geometry and entity bodies, of every kind.
constexpr uint32_t kGroundKinds = 3u;
constexpr uint32_t kGroundMask = 3u;
// cos 45 degrees: steeper ground is refused.
constexpr float kMaxSlopeCos = 0.7071f;

struct GroundHit {
    int32_t wheel = 0;
    Vec3 point;
    float distance = 0.0f;
};

// Casts wheel `index`'s suspension ray with the chassis (centre-of-mass
// frame) at `chassis`; false when it finds nothing within its length.
bool CastWheel(Wheeled& vehicle, int32_t index, const Matrix4& chassis, GroundHit& hit) {
    const PhysicsVehicleWheel& wheel = *vehicle.m_wheels[index].physicsWheel;
    const Vec3 start = chassis.TransformPoint(wheel.m_connectionPoint);
    const Vec3 end = start + chassis.TransformVector(wheel.m_direction) * kRayLength;
    TraceResult result;
    TraceLineIgnoreEntity(&vehicle, start, end, result, kGroundKinds, kGroundMask);
    if (result.m_hits == 0) return false;
    hit.wheel = index;
    hit.point = result.m_point;
    hit.distance = result.m_distance;
    return true;
}

} // namespace

bool ComputeGroundTransform(Matrix4& out, const Matrix4& candidate, Wheeled& vehicle) {
    PhysicsObject* body = vehicle.m_physicsObject;
    if (body == nullptr) {
        const char* defName = vehicle.GetDefName();
        KYV_LOG_ERROR("Vehicle '%s' without physics!", defName != nullptr ? defName : "");
        return false;
    }
    for (const WheelRecord& wheel : vehicle.m_wheels)
        if (wheel.physicsWheel == nullptr) return false;

    // The wheels' connection points are given from the centre of mass: the
    // chassis frame is the body's local frame under the placement.
    Matrix4 localFrame;
    body->GetLocalFrame(localFrame);
    const Vec3& down = PhysicsWorld::m_downDirection;

    GroundHit hits[4];
    int32_t count = 0;
    const Matrix4 chassis = Matrix4::Multiply(localFrame, candidate);
    for (int32_t i = 0; i < 4; ++i)
        if (CastWheel(vehicle, i, chassis, hits[count])) ++count;
    if (count < 3) return false;

    // The ground's normal: of the two triangles that four hits give, the one
    // that lies flatter.
    Vec3 normal = TriangleNormal(hits[0].point, hits[1].point, hits[2].point).normal;
    if (count == 4) {
        const Vec3 other = TriangleNormal(hits[0].point, hits[1].point, hits[3].point).normal;
        if (std::fabs(Dot(other, down)) > std::fabs(Dot(normal, down))) {
            normal = other;
            hits[2] = hits[3];
        }
    }
    if (std::fabs(Dot(normal, down)) <= kMaxSlopeCos) return false;
    if (normal.y < 0.0f) normal = -normal;

    // Tilt the candidate's up axis onto the normal.
    const Vec3 up = candidate.GetRow(1);
    Vec3 axis = Cross(up, normal);
    const float axisLength = std::sqrt(Dot(axis, axis) + kNormalizeEpsilon);
    const float cosine = std::min(std::max(Dot(up, normal), -1.0f), 1.0f);
    // An up axis opposite to the normal gives no axis of its own: the half
    // turn goes about the candidate's side axis.
    if (cosine < 0.0f && Dot(axis, axis) <= kNormalizeEpsilon)
        axis = candidate.GetRow(0);
    else
        axis = axis * (1.0f / axisLength);
    Matrix4 rotation = candidate;
    rotation.SetTranslation(Vec3{});
    out = Matrix4::Multiply(rotation, Quat::FromAxisAngle(axis, std::acos(cosine)).ToMatrix());
    out.SetTranslation(candidate.GetTranslation());

    // Lower it along gravity until the first of the three wheels reaches the
    // ground with its spring unloaded. On a slope the tilted suspension ray
    // shortens by less than the vehicle drops (by the cosine of the slope),
    // so each wheel's drop is its ray's excess scaled back to the vertical.
    const Matrix4 tilted = Matrix4::Multiply(localFrame, out);
    const PhysicsVehicleWheel& first = *vehicle.m_wheels[0].physicsWheel;
    const float restLength = first.m_travel + first.m_radius;
    const float normalDown = Dot(normal, down);
    float drop = 0.0f;
    for (int32_t k = 0; k < 3; ++k) {
        GroundHit again;
        if (!CastWheel(vehicle, hits[k].wheel, tilted, again)) return false;
        const Vec3 direction = tilted.TransformVector(vehicle.m_wheels[hits[k].wheel].physicsWheel->m_direction);
        const float wheelDrop = (again.distance - restLength) * Dot(normal, direction) / normalDown;
        drop = k == 0 ? wheelDrop : std::min(drop, wheelDrop);
    }
    out.SetTranslation(out.GetTranslation() + down * drop);
    return true;
}

} // namespace kyv::ai
