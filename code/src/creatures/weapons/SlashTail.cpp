// The slash tail: the sample ring, its segments, the smoothing of fast
// turns, the strip it draws and its save image (see SlashTail.h).
#include "creatures/weapons/SlashTail.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>

#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "particles/HeldMaterial.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/RenderQueue.h"
#include "render/SceneServices.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv::game {

namespace {

// Records two moving edges in a ring of samples and turns the recent part into triangle strips.
// Begin arms a swing, Update feeds it, and Stop or a time past the end closes it by moving to the
// next segment. BuildStrip walks the segments from newest to oldest and Draw submits the runs. A
// segment stores only where it starts; its end comes from m_newest or from the start of the next
// newer one. Material and maps are shared by user count, while geometry and instance belong to one
// tail.
constexpr const char* kTailPatternName = "SlashTail";
constexpr const char* kTailMapNames[2] = {"textures/tailMap1.dds", "textures/tailMap2.dds"};
// Sampler slots of the two maps: along the band, across it.
constexpr uint32_t kTailMapParams[2] = {rend::PARAM_DiffuseSampler, rend::PARAM_Diffuse2Sampler};
// Loaded with a full mip chain (flags bits 0-1: triangle filtering).
constexpr uint32_t kTailMapLoadFlags = rend::kMipTriangle;
constexpr uint32_t kTailVertexFormat = 2; // "XT"
// The smoothing sample's far point lies on the far edge's curve at t = 1.
constexpr float kTailFarCurveT = 1.0f;
// The curve's fourth point: the new point pushed on by this share of its move.
constexpr float kTailLeadShare = 0.05f;

static_assert(sizeof(SlashTail::StripVertex) == 20, "the strip vertex is the XT vertex");
static_assert(SlashTail::kMaxDrawnSamples * 2 <= SlashTail::kVertexCount);

// The material and the two maps every tail draws with, made with the first
// tail and released with the last.
struct TailShared {
    rend::Material* material = nullptr; // one reference held
    rend::Texture* maps[2] = {};        // one reference each
    uint32_t users = 0;
};
TailShared g_tailShared;

bool TailSharedAcquire() {
    // The user is counted before anything can fail, so an acquire needs its release even when this
    // returns false. Later users get the first one's outcome, with no second load.
    if (g_tailShared.users++ > 0) return g_tailShared.material != nullptr;
    g_tailShared.material = NewHeldMaterial(kTailPatternName);
    for (uint32_t i = 0; i < 2; ++i) {
        rend::Texture* map = rend::LoadTexture(kTailMapNames[i], kTailMapLoadFlags);
        if (map == nullptr) continue;
        map->refs.fetch_add(1, std::memory_order_acq_rel);
        // The band's age runs along u from 0 to 1 and no further.
        rend::Texture::SetSamplerOption(map, rend::SAMPOPT_AddressU, rend::TADDR_Clamp);
        g_tailShared.maps[i] = map;
        if (g_tailShared.material == nullptr) continue;
        if (rend::MaterialParam* slot = rend::Material::FindParam(kTailMapParams[i], g_tailShared.material))
            rend::MaterialParam::SetTexture(map, slot);
    }
    return g_tailShared.material != nullptr;
}

void TailSharedRelease() {
    // The zero test keeps a stray call from wrapping the unsigned count.
    if (g_tailShared.users == 0 || --g_tailShared.users > 0) return;
    DropHeldMaterial(g_tailShared.material);
    for (rend::Texture*& map : g_tailShared.maps) {
        rend::ReleaseTexture(map);
        map = nullptr;
    }
}

int32_t TailWrap(int32_t index) {
    // A C++ remainder keeps the dividend's sign, hence the second step: -1 stays -1, becomes 47
    // after adding 48, and 48 gives 0.
    return ((index % SlashTail::kSampleCount) + SlashTail::kSampleCount) % SlashTail::kSampleCount;
}

// The Catmull-Rom point at t between p1 (t = 0) and p2 (t = 1).
Vec3 TailCatmullRom(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t) {
    const float t2 = t * t, t3 = t2 * t;
    // Halved, the weights sum to 1 for any t. They are 0, 1, 0, 0 at t = 0 and 0, 0, 1, 0 at t =
    // 1. A t above 1, which Update can pass, runs on beyond p2.
    return (p0 * (-t3 + 2.0f * t2 - t) + p1 * (3.0f * t3 - 5.0f * t2 + 2.0f) +
            p2 * (-3.0f * t3 + 4.0f * t2 + t) + p3 * (t3 - t2)) *
           0.5f;
}

// The cosine between two directions; 0 when either has no length.
float TailCosine(const Vec3& a, const Vec3& b) {
    const float lengths = a.Length() * b.Length();
    return lengths > 0.0f ? Dot(a, b) / lengths : 0.0f;
}


} // namespace

SlashTail::SlashTail() {
    if (rend::GetMaterialManager() != nullptr) AcquireRenderResources();
}

SlashTail::~SlashTail() {
    ReleaseRenderResources();
}

void SlashTail::AcquireRenderResources() {
    const bool shared = TailSharedAcquire();
    // Set even when the acquire failed, because the user was counted all the same and must be
    // taken off again.
    m_ownsShare = true;
    if (!shared) return;
    m_instance = NewHeldInstance(g_tailShared.material);
    m_geometry =
        rend::CreateGeometryRewrite(uint32_t(kVertexCount), 0, rend::kPrimTriangleStrip, kTailVertexFormat);
    if (m_geometry != nullptr) m_geometry->AddRef();
    ApplyColor();
}

void SlashTail::ReleaseRenderResources() {
    // The tail's own instance and geometry go before the shared material. Clearing m_ownsShare
    // afterwards keeps a second call from taking off another tail's user.
    DropHeldInstance(m_instance);
    if (m_geometry != nullptr) {
        m_geometry->Release();
        m_geometry = nullptr;
    }
    if (m_ownsShare) TailSharedRelease();
    m_ownsShare = false;
}

void SlashTail::ApplyColor() {
    if (m_instance == nullptr) return;
    rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_UserParam0_Float4, m_instance);
    if (slot == nullptr) return;
    // The ARGB bytes are reordered to r, g, b, a: 0x80FF0000 becomes 1, 0, 0 and 128 / 255, about
    // 0.502.
    const rend::Vector4 rgba{float((m_color >> 16) & 0xFFu) / 255.0f, float((m_color >> 8) & 0xFFu) / 255.0f,
                             float(m_color & 0xFFu) / 255.0f, float((m_color >> 24) & 0xFFu) / 255.0f};
    rend::MaterialParam::SetFloat4(rgba, slot);
}

void SlashTail::SetColor(uint32_t argb) {
    m_color = argb;
    ApplyColor();
}

void SlashTail::Reset() {
    m_active = false;
    m_visibleStart = false;
    m_newest = 0;
    m_currentSegment = 0;
    // The sample arrays keep their old values, but with the segments ended BuildStrip does not
    // reach them. Colour and lifetime stay as well.
    for (Segment& segment : m_segments) segment = Segment{};
}

void SlashTail::Begin(float endTime) {
    m_active = true;
    m_visibleStart = true;
    m_endTime = endTime;
}

void SlashTail::Stop() {
    if (!m_active) return;
    m_active = false;
    // The closed segment keeps its samples and last time, so it can fade out behind the next
    // swing. The slot moved onto held the oldest swing, which is given up here.
    m_currentSegment = (m_currentSegment + 1) % kSegmentCount;
    m_segments[m_currentSegment].lastTime = kSegmentEnded;
}

void SlashTail::WriteSample(int32_t index, const Vec3& nearEdge, const Vec3& farEdge, float time) {
    const int32_t i = TailWrap(index);
    m_near[i] = nearEdge;
    m_far[i] = farEdge;
    m_times[i] = time;
}

void SlashTail::Update(const Vec3& nearEdge, const Vec3& farEdge, float time, float step) {
    if (!m_active) return;
    if (time > m_endTime) {
        Stop();
        return;
    }
    Segment& segment = m_segments[m_currentSegment];
    if (m_visibleStart) {
        // The new swing's first two samples both hold the start, so that
        // the first smoothing has two points behind it.
        m_newest = TailWrap(m_newest + 1);
        // If m_newest was 0 before this block, the start fills slots 1 and 2, firstSample is 1,
        // and m_newest ends at 3, the slot written at the end of this call.
        segment.firstSample = m_newest;
        WriteSample(m_newest, nearEdge, farEdge, time);
        WriteSample(m_newest + 1, nearEdge, farEdge, time);
        m_newest = TailWrap(m_newest + 2);
        m_visibleStart = false;
    }
    const int32_t previous = TailWrap(m_newest - 1);
    // The distance is measured from the sample before the newest. Until the far edge is about
    // 0.158 away (the root of 0.025), the newest slot is simply overwritten, so a slow blade does
    // not use up the ring.
    if ((farEdge - m_far[previous]).LengthSquared() > kSmoothingDistanceSq) {
        // A fast turn: the sample being rewritten becomes a point of the
        // curve through the two samples before it and the new point.
        const int32_t before = TailWrap(m_newest - 2);
        const Vec3 nearLead = nearEdge + (nearEdge - m_near[previous]) * kTailLeadShare;
        const Vec3 farLead = farEdge + (farEdge - m_far[previous]) * kTailLeadShare;
        // t follows the angle between the blade's line two samples back (far to near) and the near
        // edge's move since then. A right angle gives cosine 0 and t = 1, the new near point;
        // cosine 0.5 gives 0.55, and 1 gives 0.1, close to the previous sample. A negative cosine
        // takes t past 1, up to 1.9.
        const float t = 1.0f - 0.9f * TailCosine(m_near[before] - m_far[before], nearEdge - m_near[before]);
        // At the far edge's t of 1 the curve yields farEdge itself, so only the near point is
        // bent.
        WriteSample(m_newest, TailCatmullRom(m_near[before], m_near[previous], nearEdge, nearLead, t),
                    TailCatmullRom(m_far[before], m_far[previous], farEdge, farLead, kTailFarCurveT),
                    time - step);
        m_newest = TailWrap(m_newest + 1);
    }
    WriteSample(m_newest, nearEdge, farEdge, time);
    // Taken from the game timer because Draw passes that same clock to BuildStrip, which measures
    // the segment's age from this value.
    segment.lastTime = GetGameTimer().GetGameTime();
}

uint32_t SlashTail::BuildStrip(float now, StripVertex* vertices, StripRun* runs) const {
    // The negated test refuses a NaN lifetime along with zero and negative ones, ahead of the
    // division below.
    if (vertices == nullptr || runs == nullptr || !(m_lifetime > 0.0f)) return 0;
    const Segment& current = m_segments[m_currentSegment];
    const Segment& before = m_segments[(m_currentSegment + kSegmentCount - 1) % kSegmentCount];
    // An ended segment's hugely negative time gives it an enormous age, so it counts as faded
    // here.
    if (now - current.lastTime > m_lifetime && now - before.lastTime > m_lifetime) return 0;

    const float inverseLifetime = 1.0f / m_lifetime;
    uint32_t runCount = 0, written = 0;
    int32_t budget = kMaxDrawnSamples;
    int32_t last = m_newest; // the newest sample of the segment at hand
    for (int32_t k = 0; k < kSegmentCount && budget > 0; ++k) {
        const Segment& segment = m_segments[(m_currentSegment + kSegmentCount - k) % kSegmentCount];
        // Ended and not fed since: it holds no samples and bounds no other.
        if (segment.lastTime == kSegmentEnded) continue;
        const int32_t first = TailWrap(segment.firstSample);
        if (now - segment.lastTime <= m_lifetime) {
            // Wrapping the difference lets a segment cross the ring's end: first 46 and last 1
            // give 3 + 1 = 4 samples.
            const int32_t count = std::min(TailWrap(last - first) + 1, budget);
            budget -= count;
            if (count >= 2) {
                runs[runCount++] = StripRun{written, uint32_t(count) * 2};
                for (int32_t s = 0; s < count; ++s) {
                    const int32_t i = TailWrap(first + s);
                    // A sample 0.15 s old with a lifetime of 0.3 gets 0.5. Visibility is tested
                    // per segment, so its older samples can go past 1, where the clamp along u
                    // holds the map's edge.
                    const float u = (now - m_times[i]) * inverseLifetime;
                    vertices[written++] = StripVertex{m_near[i], u, 0.0f};
                    vertices[written++] = StripVertex{m_far[i], u, 1.0f};
                }
            }
        }
        // Done for a faded segment too, so that the next older one stops just before this one's
        // first slot.
        last = TailWrap(first - 1);
    }
    return runCount;
}

void SlashTail::Draw() {
    if (!HasRenderResources()) return;
    StripVertex vertices[kMaxDrawnSamples * 2];
    StripRun runs[kSegmentCount];
    const uint32_t runCount = BuildStrip(GetGameTimer().GetGameTime(), vertices, runs);
    if (runCount == 0) return;
    // The runs lie end to end, so the last one's end is the whole count, at most 47 * 2 = 94
    // vertices.
    const uint32_t total = runs[runCount - 1].first + runs[runCount - 1].count;
    rend::GeometryWriter* writer = m_geometry->Lock(int32_t(total), 0, 0, 0, 0);
    if (writer == nullptr) return; // logged by the geometry; nothing drawn this frame
    const bool written = writer->WriteVertices(vertices, total);
    m_geometry->Unlock();
    if (!written) return;
    const Vec3& head = m_far[m_newest];
    const uint32_t viewSets = rend::ViewSetsInUse();
    for (uint32_t v = 0; v < viewSets; ++v) {
        const float distance = (GetViewSetCamera(v) - head).LengthSquared();
        for (uint32_t r = 0; r < runCount; ++r)
            rend::SubmitObject(0, m_geometry, m_instance, runs[r].first, runs[r].count, distance, 0, 0, v, 0);
    }
}

const SlashTail::Segment& SlashTail::GetSegment(int32_t index) const {
    return m_segments[((index % kSegmentCount) + kSegmentCount) % kSegmentCount];
}

Vec3 SlashTail::GetNearPoint(int32_t index) const {
    return m_near[TailWrap(index)];
}

Vec3 SlashTail::GetFarPoint(int32_t index) const {
    return m_far[TailWrap(index)];
}

float SlashTail::GetSampleTime(int32_t index) const {
    return m_times[TailWrap(index)];
}

bool SlashTail::SaveState(BinaryBuffer& image) const {
    bool ok = image.WriteValue(uint8_t(m_active ? 1 : 0)) &&
              image.WriteValue(uint8_t(m_visibleStart ? 1 : 0)) && image.WriteValue(m_endTime) &&
              image.WriteValue(m_lifetime) && image.WriteValue(m_color) && image.WriteValue(m_newest);
    // A failed write skips whatever follows. RestoreState reads the same order and widths, so a
    // change here needs the same change there and in kStateBytes.
    for (const Vec3* points : {m_near, m_far})
        for (int32_t i = 0; ok && i < kSampleCount; ++i)
            ok = image.WriteVec3(points[i]);
    for (int32_t i = 0; ok && i < kSampleCount; ++i) ok = image.WriteValue(m_times[i]);
    ok = ok && image.WriteValue(m_currentSegment);
    for (int32_t i = 0; ok && i < kSegmentCount; ++i)
        ok = image.WriteValue(m_segments[i].lastTime) && image.WriteValue(m_segments[i].firstSample);
    return ok;
}

bool SlashTail::RestoreState(BinaryBuffer& image) {
    // Used for an index out of range. Reset leaves the colour alone, so the one read from the
    // image is still applied.
    const auto refuse = [this]() {
        Reset();
        ApplyColor();
        return false;
    };
    const auto cut = [this]() {
        ApplyColor();
        return false;
    };
    uint8_t flag = 0;
    if (!image.ReadValue(flag)) return cut();
    m_active = flag != 0;
    if (!image.ReadValue(flag)) return cut();
    m_visibleStart = flag != 0;
    if (!image.ReadValue(m_endTime) || !image.ReadValue(m_lifetime) || !image.ReadValue(m_color))
        return cut();
    int32_t newest = 0;
    if (!image.ReadValue(newest)) return cut();
    // Checked in a local before it is stored, because Draw indexes m_far with m_newest directly,
    // without TailWrap. The segment index below is held back for the same reason.
    if (newest < 0 || newest >= kSampleCount) return refuse();
    m_newest = newest;
    for (Vec3* points : {m_near, m_far})
        for (int32_t i = 0; i < kSampleCount; ++i)
            if (!image.ReadVec3(points[i])) return cut();
    for (int32_t i = 0; i < kSampleCount; ++i)
        if (!image.ReadValue(m_times[i])) return cut();
    int32_t current = 0;
    if (!image.ReadValue(current)) return cut();
    if (current < 0 || current >= kSegmentCount) return refuse();
    m_currentSegment = current;
    for (Segment& segment : m_segments) {
        Segment read;
        if (!image.ReadValue(read.lastTime)) return cut();
        segment.lastTime = read.lastTime;
        if (!image.ReadValue(read.firstSample)) return cut();
        if (read.firstSample < 0 || read.firstSample >= kSampleCount) return refuse();
        segment.firstSample = read.firstSample;
    }
    ApplyColor();
    return true;
}

} // namespace kyv::game
