#pragma once
// The player control record: what one control position feeds into the
// vehicle it drives. The game logic owns eight of them, paired with player
// slots 0 to 7; on a server the record of a client's slot is filled from the
// control records that client sends (WriteNet / ReadNet). Plain data; main
// thread only.
#include <cstdint>

#include "world/entity/EntityId.h"

namespace kyvNet {
class BitStream;
} // namespace kyvNet

namespace kyv::ai {

// Bits of a control record on the wire (after the message's id byte).
inline constexpr int32_t kControlRecordNetBits = 52;
// The steering byte: -1..1 quantised to 0..254.
uint8_t QuantiseSteering(float steering);
float UnquantiseSteering(uint8_t value);

// Control modes of a record.
inline constexpr int32_t kControlDigital = 0;       // keys and bindings only
inline constexpr int32_t kControlDigitalAndPad = 1; // keys and the record's pad
inline constexpr int32_t kControlPadOnly = 2;       // the record's pad only
// The pad index of a record that reads no pad.
inline constexpr int32_t kNoPad = -1;

struct PlayerControl {
    int32_t m_pad = 0; // pad index 0..3, kNoPad for none
    // The pad fields, cleared together.
    uint16_t m_buttons = 0;
    uint8_t m_leftTrigger = 0;
    uint8_t m_rightTrigger = 0;
    float m_steeringAxis = 0.0f; // left stick X mapped to -1..1
    int16_t m_leftStickY = 0;
    int16_t m_rightStickX = 0;
    int16_t m_rightStickY = 0;
    // Accelerate, brake, steering and handbrake bits; horn and boost; one-shot
    // actions; pending GPS target changes.
    uint8_t m_digital = 0;
    uint8_t m_extra = 0;
    uint8_t m_actions = 0;
    int8_t m_cycleCount = 0;
    EntityId m_vehicle;
    int32_t m_controlMode = kControlDigitalAndPad;
    float m_lookAngle = 0.0f; // radians

    // Every field back to its initial value.
    void Reset() { *this = PlayerControl{}; }
    // Every field but the pad and the control mode back to its initial value.
    void ClearKeepingPad() {
        const int32_t pad = m_pad;
        const int32_t mode = m_controlMode;
        Reset();
        m_pad = pad;
        m_controlMode = mode;
    }
    // Takes a pad and a control mode. A record whose pad changes is cleared
    // first: what it held came from the other pad.
    void AssignPad(int32_t pad, int32_t controlMode) {
        if (pad != m_pad) Reset();
        m_pad = pad;
        m_controlMode = controlMode;
    }

    // Writes the record (kControlRecordNetBits): cycle count, control mode,
    // both triggers, the steering byte and the action bits (8 bits each),
    // then bits 0 and 2 of the further control bits, the respawn request
    // and the toggle. Then clears the one-shot actions and the cycle count;
    // true when either held something, so the record must not be lost.
    bool WriteNet(kyvNet::BitStream& stream);
    // Reads a record. The plain fields and the two control bits are
    // overwritten; the respawn request and the toggle are or-ed into the
    // one-shot actions, so a press stays until the vehicle control handles
    // it, whatever records follow. A record cut short changes nothing and
    // answers false.
    bool ReadNet(kyvNet::BitStream& stream);
};

} // namespace kyv::ai
