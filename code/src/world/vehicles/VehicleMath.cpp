// The vehicles' small helpers: colours, the up-axis turn, random times, cues
// and the bonus list.
#include "world/vehicles/VehicleMath.h"

#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"

namespace kyv::ai {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

} // namespace

uint32_t PackColor(float r, float g, float b, float a) {
    // Shifts bind tighter than the ORs, so each byte lands in its own field: r 1, g 0.5, b 0, a 1
    // gives 0xFFFF7F00, since 127.5 truncates to 127.
    return WrapColorByte(a * 255.0f) << 24 | WrapColorByte(r * 255.0f) << 16 | WrapColorByte(g * 255.0f) << 8 |
           WrapColorByte(b * 255.0f);
}

uint32_t LerpColor(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        // The blend starts from b, not a: bytes a = 200 and b = 100 at t = 0.25 give 75 + 50 =
        // 125.
        const float from = float((b >> shift) & 0xFFu);
        const float to = float((a >> shift) & 0xFFu);
        out |= WrapColorByte(from * (1.0f - t) + to * t) << shift;
    }
    return out;
}

Vec3& RotateAroundUpAxis(Vec3& out, const Vec3& v, float degrees) {
    // A quaternion holds the sine and cosine of half the angle, so 90 degrees uses those of 45.
    const float half = degrees * kDegreesToRadians * 0.5f;
    const Quat turn{0.0f, std::sin(half), 0.0f, std::cos(half)};
    out = turn.ToMatrix().TransformVector(v);
    return out;
}

float RandomTimeFromNow(float a, float b) {
    return GetGameTimer().GetGameTime() + a + (b - a) * RandUnit();
}

void SetCueVolume(CueHandle handle, float volume) {
    if (handle == kNoCueHandle) return;
    if (SoundSystem* sound = SoundSystem::Get()) sound->SetCueVolume(handle, volume);
}

void SetCuePosition(CueHandle handle, const Vec3& position) {
    if (handle == kNoCueHandle) return;
    if (SoundSystem* sound = SoundSystem::Get()) sound->SetCuePosition(handle, position);
}

void PauseCue(CueHandle handle, bool pause) {
    if (handle == kNoCueHandle) return;
    if (SoundSystem* sound = SoundSystem::Get()) sound->PauseCue(handle, pause);
}

void FadeCue(CueHandle& handle, float amount, const Vec3& position) {
    if (handle == kNoCueHandle) return;
    SoundSystem* sound = SoundSystem::Get();
    // Clearing the caller's handle makes later calls return at the first check.
    if (sound == nullptr || !sound->IsCueLive(handle)) {
        handle = kNoCueHandle;
        return;
    }
    const float volume = sound->GetCueVolume(handle) - amount;
    if (volume <= 0.0f) {
        // The handle keeps its value here; a later call clears it once the cue is no longer live.
        sound->StopCue(handle);
        return;
    }
    sound->SetCueVolume(handle, volume);
    sound->SetCuePosition(handle, position);
}

bool EraseBonusEntry(const BonusEntry* entry, BonusEntry* list, int32_t& count) {
    if (!entry || !list || count <= 0 || entry < list || entry >= list + count) return false;
    const int32_t index = int32_t(entry - list);
    // Ascending order reads each entry before it is overwritten. With count 4 and index 1, entries
    // 2 and 3 move down and slot 3 keeps a stale copy; entry now points at the following element.
    for (int32_t i = index; i + 1 < count; ++i) list[i] = list[i + 1];
    --count;
    return true;
}

} // namespace kyv::ai
