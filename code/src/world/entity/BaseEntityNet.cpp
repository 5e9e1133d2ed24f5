// BaseEntity: network state, client-side corrections and entity events.
//
// A received state is read whole before any of it is applied: a record that
// the delta coder failed on, or that holds a value that is not finite, is
// dropped and the entity keeps its state. An awake dynamic body is not
// snapped to a received pose; the error is spread over cl_interpTime, one
// physics sub-step at a time, unless it is larger than cl_interpMaxPos or
// cl_interpMaxRot.
#include <cfloat>
#include <cmath>

#include "core/Cvar.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "net/NetGame.h"
#include "physics/PhysicsObject.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityNetwork.h"

namespace kyv::ai {

Cvar g_clInterpTime("cl_interpTime", "0.3", "Seconds over which a received correction is spread", CVAR_NOSAVE,
                    -FLT_MAX, FLT_MAX);
Cvar g_clInterpMaxPos("cl_interpMaxPos", "4.0", "Position error above which a received pose is taken at once",
                      CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_clInterpMaxRot("cl_interpMaxRot", "1.0",
                      "Rotation error (acos of its w) above which a received pose is taken at once", CVAR_NOSAVE,
                      -FLT_MAX, FLT_MAX);

namespace {

// One received record, read whole before anything is applied.
struct NetRecord {
    Vec3 position;
    Quat rotation;
    bool sleeping = true;
    Vec3 linearVelocity;
    Vec3 angularVelocity;
};

bool IsFiniteRecord(const NetRecord& record) {
    return IsFinite(record.position) && IsFinite(record.rotation) && IsFinite(record.linearVelocity) &&
           IsFinite(record.angularVelocity);
}

constexpr Quat Conjugate(const Quat& q) {
    return {-q.x, -q.y, -q.z, q.w};
}

Matrix4 PoseMatrix(const Quat& rotation, const Vec3& position) {
    Matrix4 matrix = rotation.ToMatrix();
    matrix.SetTranslation(position);
    return matrix;
}

// The pose the entity sends: its body's simulation transform, else its own
// world pose.
void GetNetPose(BaseEntity& entity, Vec3& position, Quat& rotation) {
    if (const PhysicsObject* body = entity.m_physicsObject) {
        Matrix4 transform;
        body->GetRealTransform(transform);
        position = transform.GetTranslation();
        rotation = Quat::FromMatrix(transform);
        return;
    }
    position = entity.GetWorldPosition();
    rotation = entity.GetWorldRotation();
}

} // namespace

void BaseEntity::WriteNetState(kyvNet::BitStreamDelta& stream) {
    Vec3 position;
    Quat rotation;
    GetNetPose(*this, position, rotation);
    stream.WriteCompressedVec3(position);
    // A pose-only entity sends the rotation's packed fields alone: the same
    // bits as the compressed quaternion (three 16-bit fields, the sign of w).
    stream.WriteCompressedQuat(rotation);
    if ((m_flags2 & kEntityPoseOnly) != 0) return;
    const PhysicsObject* body = m_physicsObject;
    stream.WriteBool(body == nullptr || body->IsSleeping());
    stream.WriteCompressedVec3(body != nullptr ? body->GetLinearVelocity() : Vec3{});
    stream.WriteCompressedVec3(body != nullptr ? body->GetAngularVelocity() : Vec3{});
}

void BaseEntity::ReadNetState(kyvNet::BitStreamDelta& stream) {
    NetRecord record;
    record.position = stream.ReadCompressedVec3();
    record.rotation = stream.ReadCompressedQuat();
    if ((m_flags2 & kEntityPoseOnly) != 0) {
        if (stream.IsFailed() || !IsFiniteRecord(record)) return;
        SetPosRotKinematic(record.rotation, record.position);
        return;
    }
    record.sleeping = stream.ReadBool();
    record.linearVelocity = stream.ReadCompressedVec3();
    record.angularVelocity = stream.ReadCompressedVec3();
    if (stream.IsFailed() || !IsFiniteRecord(record)) return;
    // Unpacked fields are not renormalised: damaged bits must not scale the
    // body's transform.
    record.rotation.Normalize();

    PhysicsObject* body = m_physicsObject;
    if (body == nullptr || record.sleeping) {
        SetPosRot(record.rotation, record.position);
        if (body != nullptr) body->PutToSleep();
        ClearNetCorrection();
        return;
    }
    if (body->IsStaticOrKinematic()) {
        const Matrix4 transform = PoseMatrix(record.rotation, record.position);
        if (body->IsKinematic())
            body->MoveKinematic(transform);
        else
            body->SetRealTransform(transform);
        OnPhysicsMoved(body);
        return;
    }
    ApplyNetCorrection(record.position, record.rotation, record.linearVelocity, record.angularVelocity);
    body->Activate();
}

void BaseEntity::ApplyNetCorrection(const Vec3& position, const Quat& rotation, const Vec3& linearVelocity,
                                    const Vec3& angularVelocity) {
    PhysicsObject* body = m_physicsObject;
    if (body == nullptr) return;
    if (!IsFinite(position) || !IsFinite(rotation) || !IsFinite(linearVelocity) || !IsFinite(angularVelocity))
        return;
    Quat received = rotation;
    received.Normalize();

    if (kyvNet::g_clInterpolation.GetInt() != 0) {
        Matrix4 current;
        body->GetRealTransform(current);
        const Vec3 from = current.GetTranslation();
        const Quat turn = Quat::FromMatrix(current);
        // In a world that wraps, the received position is compared with its
        // copy nearest the body.
        const Vec3 error = GetScene().WrapNear(position, from) - from;
        Quat rotationError = Quat::Multiply(Conjugate(turn), received);
        // q and -q are the same rotation: the error is measured along the
        // shorter arc, or a small turn between poses whose quaternions lie
        // in opposite hemispheres would read as nearly a whole one.
        if (rotationError.w < 0.0f) rotationError = -rotationError;
        const float w = rotationError.w < 1.0f ? rotationError.w : 1.0f;
        const float maxPos = g_clInterpMaxPos.GetFloat();
        if (error.LengthSquared() <= maxPos * maxPos && std::acos(w) <= g_clInterpMaxRot.GetFloat()) {
            const float time = g_clInterpTime.GetFloat();
            m_correction.position = error;
            m_correction.rotation = rotationError;
            m_correction.linearVelocity = linearVelocity - body->GetLinearVelocity();
            m_correction.angularVelocity = angularVelocity - body->GetAngularVelocity();
            // Pending even for a time of 0 or less: the next step takes all.
            m_correction.timeLeft = time > FLT_MIN ? time : FLT_MIN;
            return;
        }
    }

    ClearNetCorrection();
    body->SetRealTransform(PoseMatrix(received, position));
    body->SetLinearVelocity(linearVelocity);
    body->SetAngularVelocity(angularVelocity);
}

void BaseEntity::StepNetCorrection(float dt) {
    NetCorrection& correction = m_correction;
    if (!(correction.timeLeft > 0.0f)) return;
    PhysicsObject* body = m_physicsObject;
    if (body == nullptr) {
        ClearNetCorrection();
        return;
    }
    Matrix4 current;
    body->GetRealTransform(current);
    const Quat turn = Quat::FromMatrix(current);
    // The share of what is left that this step removes; the last step of
    // the time takes the rest.
    float a = dt / correction.timeLeft;
    a = a > 0.0f ? (a < 1.0f ? a : 1.0f) : 0.0f;

    const Vec3 position = current.GetTranslation() + correction.position * a;
    const Quat rotation = Quat::Slerp(turn, Quat::Multiply(turn, correction.rotation), a);
    const Vec3 linearVelocity = body->GetLinearVelocity() + correction.linearVelocity * a;
    const Vec3 angularVelocity = body->GetAngularVelocity() + correction.angularVelocity * a;

    if (a >= 1.0f) {
        ClearNetCorrection();
    } else {
        const float keep = 1.0f - a;
        correction.position *= keep;
        correction.linearVelocity *= keep;
        correction.angularVelocity *= keep;
        correction.rotation = Quat::Slerp(correction.rotation, Quat::Identity(), a);
        correction.timeLeft -= dt;
    }

    body->SetRealTransform(PoseMatrix(rotation, position));
    body->SetLinearVelocity(linearVelocity);
    body->SetAngularVelocity(angularVelocity);
}

bool BaseEntity::SendNetEvent(int32_t type, const kyvNet::BitStream* payload) {
    if (!GetEntityNetwork().IsMultiplayer() || m_netId == -1) return false;
    if (payload != nullptr) return kyvNet::SV_SendEntitySyncNotification(m_netId, uint8_t(type), payload);
    const kyvNet::BitStream empty;
    return kyvNet::SV_SendEntitySyncNotification(m_netId, uint8_t(type), &empty);
}

} // namespace kyv::ai
