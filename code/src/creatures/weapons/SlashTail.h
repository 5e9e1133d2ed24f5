#pragma once
// The ribbon that trails a blade or a striking limb during a swing: a band
// between a near edge (the hit bone) and a far edge (the blade's tip),
// sampled every melee step into a ring of 48 samples in up to three
// segments (one per recent swing), smoothed on fast turns and drawn as a
// textured strip that fades within its lifetime. Owned by its weapon, freed
// with it; allocates nothing after construction. Main thread only.
//
// Drawing: each tail owns a dynamic geometry of 216 vertices (format XT:
// the edge point, then u = age / lifetime and v = 0 on the near edge, 1 on
// the far edge) and a material instance whose UserParam0_Float4 is the
// tail's colour. The instances share one material of the pattern
// "SlashTail" over textures/tailMap1 (along the band, by u) and
// textures/tailMap2 (across it, by v), both clamped along u, held by
// reference count for as long as any tail lives. Without a material manager
// (a program or test without a renderer) a tail records its samples and
// draws nothing.
#include <cstdint>

#include "core/Math.h"

namespace kyv {
class BinaryBuffer;
namespace rend {
class Geometry;
struct MaterialInstance;
} // namespace rend
} // namespace kyv

namespace kyv::game {

class SlashTail {
public:
    static constexpr int32_t kSampleCount = 48;
    static constexpr int32_t kSegmentCount = 3;
    static constexpr int32_t kVertexCount = 216;
    // The most samples one Draw writes, over all segments.
    static constexpr int32_t kMaxDrawnSamples = 47;
    static constexpr float kLifetime = 0.3f;
    static constexpr uint32_t kDefaultColor = 0xFFFFFFFFu;
    // The last-fed time of an ended segment.
    static constexpr float kSegmentEnded = -3.4028235e38f;
    // A smoothing sample goes in when the far edge moved farther than the
    // square root of this from the previous sample.
    static constexpr float kSmoothingDistanceSq = 0.025f;
    // The save image's size.
    static constexpr uint32_t kStateBytes =
        2 + 4 * 4 + 2 * kSampleCount * 12 + kSampleCount * 4 + 4 + kSegmentCount * 8;

    // One vertex of the strip: the edge point, then the texture coordinate.
    struct StripVertex {
        Vec3 position;
        float u = 0.0f;
        float v = 0.0f;
    };
    // A run of strip vertices drawn as one triangle strip (one segment).
    struct StripRun {
        uint32_t first = 0;
        uint32_t count = 0;
    };
    struct Segment {
        float lastTime = kSegmentEnded; // game time it was last fed
        int32_t firstSample = 0;
    };

    // All samples zero, the three segments ended, colour white; takes the
    // render resources when a material manager exists.
    SlashTail();
    ~SlashTail();
    SlashTail(const SlashTail&) = delete;
    SlashTail& operator=(const SlashTail&) = delete;

    // ARGB; also the material instance's colour constant (r, g, b, a / 255).
    void SetColor(uint32_t argb);
    uint32_t GetColor() const { return m_color; }
    // How long a sample stays visible (0.3 s unless an owner asks for more).
    void SetLifetime(float seconds) { m_lifetime = seconds; }
    float GetLifetime() const { return m_lifetime; }
    // Inactive, no segment, newest index 0, the segments ended.
    void Reset();
    // A new swing: active, the next sample opens a new segment, fed until
    // endTime (game time).
    void Begin(float endTime);
    // When active: inactive, and the next segment ends (the current index
    // moves on by one, modulo 3).
    void Stop();
    // Feeds one sample of the blade's two edges at the time; step is the
    // melee step (the smoothing sample's time is time - step). Nothing while
    // inactive; a time past the end time stops the ribbon instead.
    void Update(const Vec3& nearEdge, const Vec3& farEdge, float time, float step);
    // Writes the visible segments into the strip and submits it for every
    // view set in use. Called from the owner's per-frame model update.
    void Draw();

    // Draw's writing step at game time now: the visible segments, newest
    // first, two vertices per sample (near edge, then far edge), at most 47
    // samples in all. vertices holds kMaxDrawnSamples * 2, runs
    // kSegmentCount. Returns the number of runs; runs of fewer than two
    // samples are left out (they draw nothing).
    uint32_t BuildStrip(float now, StripVertex* vertices, StripRun* runs) const;

    bool IsActive() const { return m_active; }
    bool IsVisibleStart() const { return m_visibleStart; }
    float GetEndTime() const { return m_endTime; }
    int32_t GetNewestIndex() const { return m_newest; }
    int32_t GetCurrentSegment() const { return m_currentSegment; }
    // The segment of an index taken modulo 3.
    const Segment& GetSegment(int32_t index) const;
    // The sample of an index taken modulo 48.
    Vec3 GetNearPoint(int32_t index) const;
    Vec3 GetFarPoint(int32_t index) const;
    float GetSampleTime(int32_t index) const;
    bool HasRenderResources() const { return m_geometry != nullptr && m_instance != nullptr; }

    // The save image, little-endian, field by field: active and
    // visible-start (one byte each); end time, lifetime, colour, newest
    // index (four bytes each); the 48 near points, the 48 far points, the
    // 48 times; the current segment index; the three segments {last time,
    // first sample}. 1,390 bytes (kStateBytes).
    bool SaveState(BinaryBuffer& image) const;
    // Reads the image item by item while the data holds it, then applies the
    // colour again. False when the data ends before the image does (what was
    // read stays), and false with the ribbon reset (stopped) when the newest
    // or a first-sample index lies outside 0..47 or the segment index
    // outside 0..2.
    bool RestoreState(BinaryBuffer& image);

private:
    void AcquireRenderResources();
    void ReleaseRenderResources();
    void ApplyColor();
    void WriteSample(int32_t index, const Vec3& nearEdge, const Vec3& farEdge, float time);

    rend::Geometry* m_geometry = nullptr;         // one reference held
    rend::MaterialInstance* m_instance = nullptr; // one reference held
    bool m_ownsShare = false;                     // counted among the shared material's users
    bool m_active = false;
    bool m_visibleStart = false;
    float m_endTime = 0.0f;
    float m_lifetime = kLifetime;
    uint32_t m_color = kDefaultColor;
    Vec3 m_near[kSampleCount];
    Vec3 m_far[kSampleCount];
    float m_times[kSampleCount] = {};
    int32_t m_newest = 0;
    Segment m_segments[kSegmentCount];
    int32_t m_currentSegment = 0;
};

} // namespace kyv::game
