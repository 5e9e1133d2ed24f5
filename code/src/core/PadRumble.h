#pragma once
// Pad rumble: per pad a short list of running rumbles, each with its own
// motor speeds and remaining time; once per game update each pad's two motors
// run at the strongest speeds of its list. The cvar cl_rumble switches the
// motors off (the rumbles still run down).
#include <cstdint>

#include "core/Cvar.h"

namespace kyv {

struct RumbleEntry {
    int32_t m_id = -1;          // the caller's id; -1 is anonymous
    float m_remaining = 0.0f;   // seconds left
    uint16_t m_left = 0;        // low-frequency motor, 0..65535
    uint16_t m_right = 0;       // high-frequency motor, 0..65535
};

class RumbleManager {
public:
    static constexpr int32_t kPadCount = 4;
    static constexpr uint32_t kMaxEntries = 16;

    RumbleManager() = default;

    // An entry with the same id (not -1) takes the new speeds and duration;
    // otherwise one is appended while the pad has fewer than 16. Returns the
    // entry, or null when the request was dropped or the pad is out of range.
    RumbleEntry* AddToPad(int32_t pad, int32_t id, float duration, uint16_t left, uint16_t right);
    // Both motors at the strength (0..1) on the first player's pad.
    RumbleEntry* Add(int32_t id, float strength, float duration);
    // Both motors at the strength on the given pad.
    RumbleEntry* AddScaled(int32_t id, float strength, int32_t pad, float duration);
    // Separate strengths on the given pad.
    RumbleEntry* AddTwoMotor(int32_t id, float rightStrength, int32_t pad, float duration, float leftStrength);

    // Drives the motors with the strongest entries and runs the entries down
    // by the game timer's real frame delta.
    void Update();
    void Update(float delta);
    // Empties every list and stops every motor.
    void StopAll();

    uint32_t GetCount(int32_t pad) const { return ValidPad(pad) ? m_pads[pad].m_count : 0; }
    const RumbleEntry* GetEntry(int32_t pad, uint32_t index) const {
        return ValidPad(pad) && index < m_pads[pad].m_count ? &m_pads[pad].m_entries[index] : nullptr;
    }

    // A strength 0..1 as a motor speed (clamped, truncated).
    static uint16_t StrengthToSpeed(float strength);

private:
    struct Pad {
        uint32_t m_count = 0;
        RumbleEntry m_entries[kMaxEntries];
    };

    static bool ValidPad(int32_t pad) { return pad >= 0 && pad < kPadCount; }
    void SetMotors(int32_t pad, uint16_t left, uint16_t right);

    Pad m_pads[kPadCount];
};

RumbleManager& GetRumbleManager();

extern Cvar g_clRumble; // cl_rumble

} // namespace kyv
