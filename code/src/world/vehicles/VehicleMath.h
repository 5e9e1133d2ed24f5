#pragma once
// Small stateless helpers of the vehicle code that other entities reuse:
// colour packing and blending, a turn about the world's up axis, a random
// moment ahead in game time, the three cue-handle operations the vehicle
// sounds use, and the removal of one timed bonus entry from its list. The
// oriented box of a local box is physics/PhysicsQueries.h's MakeOrientedBox.
// Main thread only (the cue functions and the game time).
#include <cstdint>

#include "core/Math.h"
#include "sound/SoundSystem.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {

// 0xAARRGGBB from channels in 0..1: each channel x 255, truncated, kept to
// its byte (a value outside 0..1 wraps as a byte does; not finite gives 0).
uint32_t PackColor(float r, float g, float b, float a);
// Each byte = byte of b x (1 - t) + byte of a x t, truncated and kept to its
// byte: t = 1 gives a, t = 0 gives b.
uint32_t LerpColor(uint32_t a, uint32_t b, float t);
// The vector turned about the world Y axis by the angle in degrees (positive
// turns +Z towards +X); returns out.
Vec3& RotateAroundUpAxis(Vec3& out, const Vec3& v, float degrees);
// The game time plus a random span uniformly between a and b seconds (one
// kyv::Rand draw).
float RandomTimeFromNow(float a, float b);

// Cue operations that do nothing for -1, a cue that ended, or while there is
// no sound system. The volume needs a cue with a volume variable.
void SetCueVolume(CueHandle handle, float volume);
void SetCuePosition(CueHandle handle, const Vec3& position);
void PauseCue(CueHandle handle, bool pause);
// Lowers a live cue's volume by amount and moves it to position; at 0 or
// below the cue stops. A handle whose cue ended (or with no sound system)
// becomes -1.
void FadeCue(CueHandle& handle, float amount, const Vec3& position);

// One timed bonus: an effect's id and the seconds it has left.
struct BonusEntry {
    EntityId id;
    float seconds = 0.0f;
};
// Removes *entry from the first `count` entries of the list, moving the
// later ones down one place, and lowers count. False (nothing changed) when
// entry is not one of those entries or count is not positive.
bool EraseBonusEntry(const BonusEntry* entry, BonusEntry* list, int32_t& count);

} // namespace kyv::ai
