// The control record on the wire (see PlayerControl.h).
#include "world/game/PlayerControl.h"

#include "net/BitStream.h"

namespace kyv::ai {

namespace {

// Bits of the further control bits and of the one-shot actions that travel
// (the vehicles' driving code names them).
constexpr uint8_t kNetControlBit0 = 0x01;
constexpr uint8_t kNetControlBit2 = 0x04;
constexpr uint8_t kNetRespawnRequest = 0x02;
constexpr uint8_t kNetToggle = 0x04;
// One-shot bits 0..2: bit 0 (respawn racer) stays local but still asks for a
// reliable record.
constexpr uint8_t kOneShotMask = 0x07;
// 2/254 in single precision.
constexpr float kSteeringStep = 0.007874016f;

} // namespace

uint8_t QuantiseSteering(float steering) {
    float half = (steering + 1.0f) * 0.5f;
    // Negative, and a value that is not a number, travel as full left.
    if (!(half > 0.0f)) half = 0.0f;
    const float scaled = half * 254.0f + 0.5f;
    return scaled >= 254.0f ? uint8_t(254) : uint8_t(scaled);
}

float UnquantiseSteering(uint8_t value) {
    return float(value) * kSteeringStep - 1.0f;
}

bool PlayerControl::WriteNet(kyvNet::BitStream& stream) {
    stream.WriteU8(uint8_t(m_cycleCount));
    stream.WriteU8(uint8_t(m_controlMode));
    stream.WriteU8(m_leftTrigger);
    stream.WriteU8(m_rightTrigger);
    stream.WriteU8(QuantiseSteering(m_steeringAxis));
    stream.WriteU8(m_digital);
    stream.WriteBool((m_extra & kNetControlBit0) != 0);
    stream.WriteBool((m_extra & kNetControlBit2) != 0);
    stream.WriteBool((m_actions & kNetRespawnRequest) != 0);
    stream.WriteBool((m_actions & kNetToggle) != 0);
    const bool held = m_cycleCount != 0 || (m_actions & kOneShotMask) != 0;
    m_actions = 0;
    m_cycleCount = 0;
    return held;
}

bool PlayerControl::ReadNet(kyvNet::BitStream& stream) {
    // The whole record is there before anything is read: every read below
    // then succeeds.
    if (stream.GetBitsLeft() < kControlRecordNetBits) return false;
    uint8_t bytes[6] = {};
    for (uint8_t& byte : bytes)
        if (!stream.ReadU8Checked(byte)) return false;
    const bool bit0 = stream.ReadBool();
    const bool bit2 = stream.ReadBool();
    const bool respawn = stream.ReadBool();
    const bool toggle = stream.ReadBool();

    m_cycleCount = int8_t(bytes[0]);
    m_controlMode = bytes[1];
    m_leftTrigger = bytes[2];
    m_rightTrigger = bytes[3];
    m_steeringAxis = UnquantiseSteering(bytes[4]);
    m_digital = bytes[5];
    m_extra = uint8_t((m_extra & ~(kNetControlBit0 | kNetControlBit2)) | (bit0 ? kNetControlBit0 : 0) |
                      (bit2 ? kNetControlBit2 : 0));
    if (respawn) m_actions |= kNetRespawnRequest;
    if (toggle) m_actions |= kNetToggle;
    return true;
}

} // namespace kyv::ai
