// Control records and vehicle states from clients (see NetControl.h).
//
// The server trusts a client's vehicle state only so far: a message holding
// a value that is not finite, or cut short, is dropped whole, and what is
// taken is bounded against the server's own copy of the vehicle. The bound
// clamps towards the sent values rather than refusing them: a client that
// drifted far (a long stall, a respawn the server has not seen yet) is
// pulled back over several messages instead of being ignored for good, and
// a forged jump moves the vehicle no further per message than a fast
// vehicle travels in a fraction of a second anyway.
#include "world/player/NetControl.h"

#include "core/Cvar.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/NetGame.h"
#include "net/NetworkSystem.h"
#include "physics/PhysicsObject.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/game/GameLogic.h"
#include "world/game/GameLogicNet.h"
#include "world/game/PlayerControl.h"
#include "world/vehicles/PlayerDriving.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

using kyv::Cvar;

Cvar g_netReliableControl("net_reliableControl", "0", "Sends every control record reliably", CVAR_NOSAVE, 0,
                          1);

namespace {

// The players' channel, which carries the controls as well.
constexpr uint8_t kControlChannel = 1;

Matrix4 StatePoseMatrix(const Quat& rotation, const Vec3& position) {
    Matrix4 matrix = rotation.ToMatrix();
    matrix.SetTranslation(position);
    return matrix;
}

// The control record of a client's slot on a server, null for a slot that
// is no network player's.
PlayerControl* ClientSlotRecord(int32_t slot) {
    if (slot < 0 || slot >= PlayerSlots::kControlCount) return nullptr;
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return nullptr;
    return &logic->GetPlayers().GetControl(slot);
}

} // namespace

bool WriteControlMessage(PlayerControl& record, kyvNet::BitStream& stream) {
    stream.WriteU8(kGameMsgControl);
    const bool held = record.WriteNet(stream);
    return held || g_netReliableControl.GetInt() != 0;
}

bool ShouldSendVehicleState(const PlayerControl& record) {
    return kyvNet::g_clInterpolation.GetInt() != 0 && kyvNet::g_testControllPrediction.GetInt() == 2 &&
           GetRecordVehicle(record) != nullptr;
}

void WriteVehicleStateMessage(BaseEntity& vehicle, kyvNet::BitStream& stream) {
    Vec3 position;
    Quat rotation;
    Vec3 linearVelocity;
    Vec3 angularVelocity;
    if (const PhysicsObject* body = vehicle.m_physicsObject) {
        Matrix4 transform;
        body->GetRealTransform(transform);
        position = transform.GetTranslation();
        rotation = Quat::FromMatrix(transform);
        linearVelocity = body->GetLinearVelocity();
        angularVelocity = body->GetAngularVelocity();
    } else {
        position = vehicle.GetWorldPosition();
        rotation = vehicle.GetWorldRotation();
    }
    stream.WriteU8(kGameMsgVehicleState);
    stream.WriteCompressedVec3(position);
    stream.WriteCompressedQuat(rotation);
    stream.WriteCompressedVec3(linearVelocity);
    stream.WriteCompressedVec3(angularVelocity);
}

Vec3 BoundCorrection(const Vec3& current, const Vec3& sent, float limit) {
    const Vec3 step = sent - current;
    const float length = step.Length();
    if (!(length > limit)) return sent;
    return current + step * (limit / length);
}

void CL_SendControl(kyvNet::NetworkSystem& net) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    const int32_t slot = logic->GetLocalSlot();
    if (slot < 0 || slot >= PlayerSlots::kControlCount) return;
    PlayerControl& record = logic->GetPlayers().GetControl(slot);

    kyvNet::BitStream control;
    const bool reliable = WriteControlMessage(record, control);
    net.SendToServer(control, kControlChannel, reliable);

    if (!ShouldSendVehicleState(record)) return;
    kyvNet::BitStream state;
    WriteVehicleStateMessage(*GetRecordVehicle(record), state);
    net.SendToServer(state, kControlChannel, true);
}

void SV_ReadControlRecord(int32_t slot, kyvNet::BitStream& stream) {
    PlayerControl* record = ClientSlotRecord(slot);
    if (record == nullptr || !record->ReadNet(stream)) return;
    GameLogicNet_SetLastControlTime(slot, GetGameTimer().GetGameTime());
}

bool TakeClientVehicleState(BaseEntity& vehicle, Vec3 position, Quat rotation, Vec3 linearVelocity,
                            Vec3 angularVelocity) {
    if (!IsFinite(position) || !IsFinite(rotation) || !IsFinite(linearVelocity) || !IsFinite(angularVelocity))
        return false;
    // Unpacked fields are not renormalised; a rotation of no length cannot be.
    if (!(Dot(rotation, rotation) > 1e-6f)) return false;
    rotation.Normalize();

    PhysicsObject* body = vehicle.m_physicsObject;
    if (body == nullptr) {
        const Vec3 current = vehicle.GetWorldPosition();
        const Vec3 sent = GetScene().WrapNear(position, current);
        vehicle.SetTransform(
            StatePoseMatrix(rotation, BoundCorrection(current, sent, kMaxClientPositionCorrection)));
        return true;
    }
    Matrix4 transform;
    body->GetRealTransform(transform);
    const Vec3 current = transform.GetTranslation();
    position = BoundCorrection(current, GetScene().WrapNear(position, current), kMaxClientPositionCorrection);
    // The bound holds for the spin as for the speed: a body a client sets
    // spinning without limit would throw the server's copy about.
    linearVelocity = BoundCorrection(body->GetLinearVelocity(), linearVelocity, kMaxClientSpeedCorrection);
    angularVelocity = BoundCorrection(body->GetAngularVelocity(), angularVelocity, kMaxClientSpeedCorrection);
    vehicle.ApplyNetCorrection(position, rotation, linearVelocity, angularVelocity);
    body->Activate();
    return true;
}

void SV_ReadVehicleState(int32_t slot, kyvNet::BitStream& stream) {
    PlayerControl* record = ClientSlotRecord(slot);
    if (record == nullptr) return;
    // The whole message is there and read before anything is taken from it.
    if (stream.GetBitsLeft() < kVehicleStateNetBits) return;
    const Vec3 position = stream.ReadCompressedVec3();
    if (!stream.IsOk()) return;
    const Quat rotation = stream.ReadCompressedQuat();
    if (!stream.IsOk()) return;
    const Vec3 linearVelocity = stream.ReadCompressedVec3();
    if (!stream.IsOk()) return;
    const Vec3 angularVelocity = stream.ReadCompressedVec3();
    if (!stream.IsOk()) return;
    if (Vehicle* vehicle = GetRecordVehicle(*record))
        TakeClientVehicleState(*vehicle, position, rotation, linearVelocity, angularVelocity);
}

} // namespace kyv::ai
