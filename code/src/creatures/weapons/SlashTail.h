#pragma once
// The ribbon that trails a blade or a striking limb during a swing: a band
// between a near edge (the hit bone) and a far edge (the blade's tip),
// sampled every melee step into a ring of 48 samples in up to three
// segments (one per recent swing), smoothed on fast turns and drawn as a
// textured strip that fades within its lifetime. Owned by its weapon, freed
// with it; allocates nothing after construction. Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv {
class BinaryBuffer;
}

namespace kyv::game {

class SlashTail {
public:
    static constexpr int32_t kSampleCount = 48;
    static constexpr int32_t kSegmentCount = 3;
    static constexpr int32_t kVertexCount = 216;
    static constexpr float kLifetime = 0.3f;
    static constexpr uint32_t kDefaultColor = 0xFFFFFFFFu;

    // All samples zero, the three segments ended, colour white.
    SlashTail();
    ~SlashTail();
    SlashTail(const SlashTail&) = delete;
    SlashTail& operator=(const SlashTail&) = delete;

    // ARGB; also the material's colour constant.
    void SetColor(uint32_t argb);
    // Inactive, no segment, newest index 0, the segments ended.
    void Reset();
    // A new swing: active, the next sample opens a new segment, fed until
    // endTime (game time).
    void Begin(float endTime);
    // When active: inactive, and the next segment ends.
    void Stop();
    // Feeds one sample of the blade's two edges at the time; step is the
    // melee step (the smoothing sample's time is time - step).
    void Update(const Vec3& nearEdge, const Vec3& farEdge, float time, float step);
    // Writes the visible segments into the strip and submits it. Called from
    // the owner's per-frame model update.
    void Draw();

    bool IsActive() const;

    // The save image: see SlashTail.cpp. RestoreState refuses indices out
    // of range (false, the ribbon left stopped).
    bool SaveState(BinaryBuffer& image) const;
    bool RestoreState(BinaryBuffer& image);

private:
    bool m_active = false;
};

} // namespace kyv::game
