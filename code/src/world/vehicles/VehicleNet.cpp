// Vehicle: network state record and the five vehicle events.
//
// The record replaces the base entity's: pose and velocities (a pending
// correction folded in, so a client that is itself being corrected passes on
// where its body is heading), the inputs, flags, timers as seconds left, the
// boost, the handicap and the health of the four wheel parts. Inputs and part
// health travel as control bytes: -1..1 over 0..254, 127 being 0.
#include <algorithm>
#include <cmath>

#include "core/Cvar.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "net/NetGame.h"
#include "physics/PhysicsObject.h"
#include "sound/SoundSystem.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// The wheel parts whose health is on the wire.
constexpr int32_t kNetWheelSlots = 4;

// -1..1 to 0..254. Values past either end saturate (a plain cast of c x 254
// would wrap past 255 and send a full value as a low one); a value that is
// not a number goes out as 0.
uint8_t ControlByte(float x) {
    float c = (x + 1.0f) * 0.5f;
    if (!(c == c)) c = 0.5f;
    c = std::clamp(c, 0.0f, 1.0f);
    const uint32_t byte = uint32_t(c * 254.0f + 0.5f) & 0xFFu;
    return uint8_t(std::min<uint32_t>(byte, 254u));
}

float ControlValue(uint8_t byte) {
    return float(byte) * (1.0f / 127.0f) - 1.0f;
}

// Seconds from now to a game time; 0 for a time already passed.
float SecondsLeft(float until, float now) {
    const float left = until - now;
    return left > 0.0f ? left : 0.0f;
}

BaseEntity* LiveWheelPart(EntityId id) {
    BaseEntity* part = EntityId::Get(id);
    return part != nullptr && !part->IsRemoved() ? part : nullptr;
}

// The received rotation as a unit quaternion: a packed one whose three
// fields exceed the unit sphere rebuilds w from |1 - s| and would hand the
// body a matrix that scales.
Quat UnitRotation(Quat q) {
    q.Normalize();
    return q;
}

// The record as read, before any of it is applied.
struct VehicleNetRecord {
    Vec3 position;
    Quat rotation;
    Vec3 linearVelocity;
    Vec3 angularVelocity;
    bool headlight = false;
    bool handbrake = false;
    bool airControl = false;
    bool horn = false;
    bool weakened = false;
    float weaknessLeft = 0.0f;
    bool boostAvailable = false;
    bool held = false;
    bool ravockLights = false;
    uint8_t throttle = 127;
    uint8_t steering = 127;
    float paralysisLeft = 0.0f;
    bool boostPressed = false;
    bool boostEmpty = false;
    float boostFuel = 0.0f;
    float handicap = 0.0f;
    uint8_t wheelHealth[kNetWheelSlots] = {};

    bool IsFinite() const {
        return kyv::IsFinite(position) && kyv::IsFinite(rotation) && kyv::IsFinite(linearVelocity) &&
               kyv::IsFinite(angularVelocity) && std::isfinite(weaknessLeft) && std::isfinite(paralysisLeft) &&
               std::isfinite(boostFuel) && std::isfinite(handicap);
    }
};

} // namespace

void Vehicle::WriteNetState(kyvNet::BitStreamDelta& stream) {
    Vec3 position;
    Quat rotation;
    Vec3 linearVelocity;
    Vec3 angularVelocity;
    if (m_physicsObject != nullptr) {
        Matrix4 transform;
        m_physicsObject->GetRealTransform(transform);
        position = transform.GetTranslation();
        rotation = Quat::FromMatrix(transform);
        linearVelocity = m_physicsObject->GetLinearVelocity();
        angularVelocity = m_physicsObject->GetAngularVelocity();
        if (m_correction.timeLeft > 0.0f) {
            position = position + m_correction.position;
            rotation = Quat::Multiply(rotation, m_correction.rotation);
            linearVelocity = linearVelocity + m_correction.linearVelocity;
            angularVelocity = angularVelocity + m_correction.angularVelocity;
        }
    } else {
        position = GetWorldPosition();
        rotation = GetWorldRotation();
    }
    const float now = GetGameTimer().GetGameTime();

    stream.WriteCompressedVec3(position);
    // The rotation's packed fields: three 16-bit fields and the sign of w.
    stream.WriteCompressedQuat(rotation);
    stream.WriteCompressedVec3(linearVelocity);
    stream.WriteCompressedVec3(angularVelocity);
    stream.WriteBool(m_headlight);
    stream.WriteBool(m_handbrake);
    stream.WriteBool(m_airControl);
    stream.WriteBool(m_horn);
    stream.WriteBool(m_weakened);
    stream.WriteF32(SecondsLeft(m_weaknessTime, now));
    stream.WriteBool(m_boostAvailable);
    stream.WriteBool(m_held);
    stream.WriteBool(m_ravockLights);
    stream.WriteU8(ControlByte(m_throttle));
    stream.WriteU8(ControlByte(m_steering));
    stream.WriteF32(SecondsLeft(m_paralyzedUntil, now));
    stream.WriteBool(m_boostPressed);
    stream.WriteBool(m_boostEmpty);
    stream.WriteF32(m_boostFuel);
    stream.WriteF32(m_handicap);
    for (int32_t slot = 0; slot < kNetWheelSlots; ++slot) {
        float share = -1.0f; // no part
        if (const BaseEntity* part = LiveWheelPart(m_parts[slot]))
            share = part->m_maxHealth > 0.0f ? part->m_health / part->m_maxHealth : 0.0f;
        stream.WriteU8(ControlByte(share));
    }
}

void Vehicle::ReadNetState(kyvNet::BitStreamDelta& stream) {
    // The local player's own vehicle on a client may run ahead of the
    // server: its inputs (P) and, fully predicted, its pose as well (F).
    const GameLogic* logic = GetGameLogic();
    const int32_t prediction = kyvNet::g_testControllPrediction.GetInt();
    const bool predicted = kyvNet::g_clInterpolation.GetInt() != 0 && prediction != 0 && logic != nullptr &&
                           logic->IsClient() &&
                           logic->GetPlayers().IsLocalPlayerEntity(this, logic->GetLocalSlot(), logic->IsSplitScreen());
    const bool fullyPredicted = predicted && prediction == 2;

    VehicleNetRecord r;
    r.position = stream.ReadCompressedVec3();
    r.rotation = UnitRotation(stream.ReadCompressedQuat());
    r.linearVelocity = stream.ReadCompressedVec3();
    r.angularVelocity = stream.ReadCompressedVec3();
    r.headlight = stream.ReadBool();
    r.handbrake = stream.ReadBool();
    r.airControl = stream.ReadBool();
    r.horn = stream.ReadBool();
    r.weakened = stream.ReadBool();
    r.weaknessLeft = stream.ReadF32();
    r.boostAvailable = stream.ReadBool();
    r.held = stream.ReadBool();
    r.ravockLights = stream.ReadBool();
    r.throttle = stream.ReadU8();
    r.steering = stream.ReadU8();
    r.paralysisLeft = stream.ReadF32();
    r.boostPressed = stream.ReadBool();
    r.boostEmpty = stream.ReadBool();
    r.boostFuel = stream.ReadF32();
    r.handicap = stream.ReadF32();
    for (uint8_t& health : r.wheelHealth) health = stream.ReadU8();
    // A record cut short or carrying a value that is no number is dropped
    // whole: half a record would mix two snapshots, and a NaN would reach
    // the body and every timer compared with it.
    if (stream.IsFailed() || !r.IsFinite()) return;

    if (!fullyPredicted) {
        if (m_physicsObject != nullptr)
            ApplyNetCorrection(r.position, r.rotation, r.linearVelocity, r.angularVelocity);
        else
            SetPosRot(r.rotation, r.position);
    }

    const float now = GetGameTimer().GetGameTime();
    m_headlight = r.headlight;
    m_weakened = r.weakened;
    m_weaknessTime = now + r.weaknessLeft;
    m_boostAvailable = r.boostAvailable;
    m_held = r.held;
    m_ravockLights = r.ravockLights;
    m_paralyzedUntil = now + r.paralysisLeft;
    m_boostFuel = r.boostFuel;
    m_boostEmpty = r.boostEmpty;
    m_handicap = r.handicap;

    if (!predicted) {
        m_handbrake = r.handbrake;
        m_airControl = r.airControl;
        if (m_horn && !r.horn && m_soundEmitter != nullptr) m_soundEmitter->Stop(kHornSoundKey);
        m_horn = r.horn;
        m_throttle = ControlValue(r.throttle);
        m_steering = ControlValue(r.steering);
        m_boostPressed = r.boostPressed;
    }

    for (int32_t slot = 0; slot < kNetWheelSlots; ++slot) {
        BaseEntity* part = LiveWheelPart(m_parts[slot]);
        if (part == nullptr) continue;
        const float health = part->m_maxHealth * ControlValue(r.wheelHealth[slot]);
        if (health > part->m_maxHealth) part->m_maxHealth = health;
        part->m_health = health;
    }
}

void Vehicle::OnNetEvent(int32_t type, kyvNet::BitStream& stream) {
    switch (type) {
    case kVehicleEventVisualRestore:
        VisualRestore();
        break;
    case kVehicleEventDrop: {
        const Vec3 position = stream.ReadCompressedVec3();
        if (!stream.IsOk()) return;
        const Quat rotation = stream.ReadCompressedQuat();
        if (!stream.IsOk()) return;
        Matrix4 placed = UnitRotation(rotation).ToMatrix();
        placed.SetTranslation(position);
        SetTransform(placed);
        m_correction.timeLeft = 0.0f;
        break;
    }
    case kVehicleEventInvariability: {
        if (stream.GetBitsLeft() < 1) return;
        EnableInvariability(stream.ReadBool());
        break;
    }
    case kVehicleEventFullyBreak:
        FullyBreak();
        break;
    case kVehicleEventResetMotion: {
        float speed = 0.0f;
        if (!stream.ReadF32Checked(speed) || !std::isfinite(speed)) return;
        ResetMotion(speed);
        break;
    }
    default:
        break;
    }
}

bool Vehicle::SendsNetEvents() const {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsServer() && m_netId >= 0;
}

void WriteDropEventPayload(kyvNet::BitStream& payload, const Matrix4& placed) {
    payload.WriteCompressedVec3(placed.GetTranslation());
    payload.WriteCompressedQuat(Quat::FromMatrix(placed));
}

void WriteInvariabilityEventPayload(kyvNet::BitStream& payload, bool on) {
    payload.WriteBool(on);
}

void WriteResetMotionEventPayload(kyvNet::BitStream& payload, float speedKmh) {
    payload.WriteF32(speedKmh);
}

} // namespace kyv::ai
