/*
 * Turns timed rumble requests into motor speeds. The adding methods convert strengths and end in
 * AddToPad, which only edits a pad's list. The motors follow at the next Update, which drives them
 * from the list and then ages it, while StopAll silences them at once.
 */
#include "core/PadRumble.h"

#include <cmath>

#include "core/ImpulseSystem.h"
#include "core/Timer.h"
#include "platform/input/InputDevices.h"

namespace kyv {

Cvar g_clRumble("cl_rumble", "1", "Pad vibration on (1) or off (0)", CVAR_SAVED);

uint16_t RumbleManager::StrengthToSpeed(float strength) {
    // NaN and values outside 0..1 would make the conversion undefined.
    if (!(strength > 0.0f)) return 0;
    if (strength >= 1.0f) return 65535;
    // The fraction is cut off, so 0.5 gives 32767.
    return uint16_t(strength * 65535.0f);
}

RumbleEntry* RumbleManager::AddToPad(int32_t pad, int32_t id, float duration, uint16_t left, uint16_t right) {
    if (!ValidPad(pad)) return nullptr;
    Pad& p = m_pads[pad];
    // Anonymous requests skip the search and so pile up as separate entries. A matching id is
    // refreshed even when the list is full, because the capacity test comes later.
    if (id != -1) {
        for (uint32_t i = 0; i < p.m_count; ++i) {
            RumbleEntry& entry = p.m_entries[i];
            if (entry.m_id != id) continue;
            entry.m_remaining = duration;
            entry.m_left = left;
            entry.m_right = right;
            return &entry;
        }
    }
    if (p.m_count >= kMaxEntries) return nullptr;
    RumbleEntry& entry = p.m_entries[p.m_count++];
    entry.m_id = id;
    entry.m_remaining = duration;
    entry.m_left = left;
    entry.m_right = right;
    // The pointer leads into the pad's array, and Update may move another entry into that slot or
    // reset it.
    return &entry;
}

RumbleEntry* RumbleManager::Add(int32_t id, float strength, float duration) {
    const ImpulseSystem* system = ImpulseSystem::Get();
    const int32_t pad = system != nullptr ? system->GetPrimaryPad() : 0;
    const uint16_t speed = StrengthToSpeed(strength);
    return AddToPad(pad, id, duration, speed, speed);
}

RumbleEntry* RumbleManager::AddScaled(int32_t id, float strength, int32_t pad, float duration) {
    const uint16_t speed = StrengthToSpeed(strength);
    return AddToPad(pad, id, duration, speed, speed);
}

RumbleEntry* RumbleManager::AddTwoMotor(int32_t id, float rightStrength, int32_t pad, float duration,
                                        float leftStrength) {
    // AddToPad takes the left speed first, the reverse of this parameter order.
    return AddToPad(pad, id, duration, StrengthToSpeed(leftStrength), StrengthToSpeed(rightStrength));
}

void RumbleManager::Update() { Update(GetGameTimer().GetRealDelta()); }

void RumbleManager::Update(float delta) {
    // A NaN delta would keep every entry forever.
    if (std::isnan(delta)) delta = 0.0f;
    for (int32_t pad = 0; pad < kPadCount; ++pad) {
        Pad& p = m_pads[pad];
        uint16_t left = 0;
        uint16_t right = 0;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < p.m_count; ++i) {
            RumbleEntry entry = p.m_entries[i];
            // Speeds count before the time is subtracted, so even a zero duration drives one
            // update. Each motor has its own maximum: entries (100, 900) and (500, 200) give 500
            // and 900.
            if (entry.m_left > left) left = entry.m_left;
            if (entry.m_right > right) right = entry.m_right;
            entry.m_remaining -= delta;
            if (entry.m_remaining <= 0.0f || std::isnan(entry.m_remaining)) continue;
            // Survivors slide down over expired entries and keep their order; kept never passes i,
            // so no unread entry is overwritten.
            p.m_entries[kept++] = entry;
        }
        for (uint32_t i = kept; i < p.m_count; ++i) p.m_entries[i] = RumbleEntry();
        p.m_count = kept;
        if (g_clRumble.GetInt() != 0) {
            SetMotors(pad, left, right);
        } else {
            // Zeros are sent on each update, so switching the cvar off stops a motor already
            // running.
            SetMotors(pad, 0, 0);
        }
    }
}

void RumbleManager::StopAll() {
    for (int32_t pad = 0; pad < kPadCount; ++pad) {
        m_pads[pad] = Pad();
        SetMotors(pad, 0, 0);
    }
}

void RumbleManager::SetMotors(int32_t pad, uint16_t left, uint16_t right) {
    input::SetPadMotors(pad, left, right);
}

RumbleManager& GetRumbleManager() {
    static RumbleManager manager;
    return manager;
}

} // namespace kyv
