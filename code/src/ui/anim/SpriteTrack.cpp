#include "ui/anim/SpriteTrack.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Lexan.h"

namespace kyv {

namespace {

// How a track carries one component.
enum class TrackComp : uint8_t { None, Linear, Const, Discrete };

float ClampTrackPosition(float t) {
    // Also takes NaN to 0.
    return t > 0.0f ? (t < kMaxTrackPosition ? t : kMaxTrackPosition) : 0.0f;
}

// The frame pair (k, k + 1) and the fraction between them for n >= 2 frames.
struct TrackSpan {
    uint32_t k;
    float s;
};
TrackSpan SpanAt(float t, uint32_t n) {
    const float f = float(n - 1) * t;
    uint32_t k = uint32_t(f);
    if (k > n - 2) k = n - 2;
    return {k, f - float(k)};
}

// ---- sprite components ----

void PosFrame(SpriteVertex* v, const float* frame, uint32_t nv) {
    for (uint32_t i = 0; i < nv; ++i) {
        v[i].x = frame[2 * i];
        v[i].y = frame[2 * i + 1];
    }
}

void PosLinear(SpriteVertex* v, float t, const float* frames, uint32_t nv, uint32_t np) {
    if (np < 2) return PosFrame(v, frames, nv);
    const TrackSpan span = SpanAt(t, np);
    const float* a = frames + size_t(span.k) * nv * 2;
    const float* b = a + size_t(nv) * 2;
    for (uint32_t i = 0; i < nv; ++i) {
        v[i].x = a[2 * i] + (b[2 * i] - a[2 * i]) * span.s;
        v[i].y = a[2 * i + 1] + (b[2 * i + 1] - a[2 * i + 1]) * span.s;
    }
}

void UvFrame(SpriteVertex* v, const int16_t* frame, uint32_t nv) {
    for (uint32_t i = 0; i < nv; ++i) {
        v[i].u = frame[2 * i];
        v[i].v = frame[2 * i + 1];
    }
}

// a + floor((b - a) * w / 65536), kept to 16 bits.
int16_t LerpUv(int16_t a, int16_t b, int32_t w) {
    const int64_t step = (int64_t(int32_t(b) - int32_t(a)) * w) >> 16;
    return int16_t(uint16_t(uint32_t(int32_t(a) + int32_t(step))));
}

void UvLinear(SpriteVertex* v, float t, const int16_t* frames, uint32_t nv, uint32_t nu) {
    if (nu < 2) return UvFrame(v, frames, nv);
    const TrackSpan span = SpanAt(t, nu);
    const int32_t w = int32_t(span.s * 65536.0f);
    const int16_t* a = frames + size_t(span.k) * nv * 2;
    const int16_t* b = a + size_t(nv) * 2;
    for (uint32_t i = 0; i < nv; ++i) {
        v[i].u = LerpUv(a[2 * i], b[2 * i], w);
        v[i].v = LerpUv(a[2 * i + 1], b[2 * i + 1], w);
    }
}

void UvDiscrete(SpriteVertex* v, float t, const int16_t* frames, uint32_t nv, uint32_t nu) {
    uint32_t k = uint32_t(float(nu) * t);
    if (k >= nu) k = nu - 1;
    UvFrame(v, frames + size_t(k) * nv * 2, nv);
}

// Each 8-bit channel c(a) + floor((c(b) - c(a)) * w / 256), packed in place.
uint32_t LerpColour(uint32_t a, uint32_t b, int32_t w) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int32_t ca = int32_t((a >> shift) & 0xFF);
        const int32_t cb = int32_t((b >> shift) & 0xFF);
        out |= (uint32_t(ca + ((cb - ca) * w >> 8)) & 0xFFu) << shift;
    }
    return out;
}

void ColFrame(SpriteVertex* v, const uint32_t* frame, uint32_t nv) {
    for (uint32_t i = 0; i < nv; ++i) v[i].colour = frame[i];
}

void ColLinear(SpriteVertex* v, float t, const uint32_t* frames, uint32_t nv, uint32_t nc) {
    if (nc < 2) return ColFrame(v, frames, nv);
    const TrackSpan span = SpanAt(t, nc);
    const int32_t w = int32_t(span.s * 256.0f);
    const uint32_t* a = frames + size_t(span.k) * nv;
    const uint32_t* b = a + nv;
    for (uint32_t i = 0; i < nv; ++i) v[i].colour = LerpColour(a[i], b[i], w);
}

template <TrackComp P, TrackComp U, TrackComp C>
void EvalSpriteKind(SpriteVertex* v, float t, const uint8_t* data, uint32_t nv, uint32_t np, uint32_t nu,
                    uint32_t nc) {
    t = ClampTrackPosition(t);
    const auto* pos = reinterpret_cast<const float*>(data);
    const auto* uv = reinterpret_cast<const int16_t*>(data + size_t(np) * nv * 8);
    const auto* col = reinterpret_cast<const uint32_t*>(data + size_t(np) * nv * 8 + size_t(nu) * nv * 4);
    if constexpr (P == TrackComp::Linear) PosLinear(v, t, pos, nv, np);
    if constexpr (P == TrackComp::Const) PosFrame(v, pos, nv);
    if constexpr (U == TrackComp::Linear) UvLinear(v, t, uv, nv, nu);
    if constexpr (U == TrackComp::Const) UvFrame(v, uv, nv);
    if constexpr (U == TrackComp::Discrete) UvDiscrete(v, t, uv, nv, nu);
    if constexpr (C == TrackComp::Linear) ColLinear(v, t, col, nv, nc);
    if constexpr (C == TrackComp::Const) ColFrame(v, col, nv);
    (void)pos, (void)uv, (void)col, (void)nc;
}

// ---- object components ----

template <TrackComp P, TrackComp O>
uint32_t EvalObjectKind(SpriteObjectPose& pose, float t, const uint8_t* data, uint32_t np, uint32_t nop) {
    t = ClampTrackPosition(t);
    uint32_t changed = 0;
    if constexpr (P != TrackComp::None) {
        const auto* pos = reinterpret_cast<const float*>(data);
        float x = pos[0];
        float y = pos[1];
        if (P == TrackComp::Linear && np >= 2) {
            const TrackSpan span = SpanAt(t, np);
            const float* a = pos + size_t(span.k) * 2;
            x = a[0] + (a[2] - a[0]) * span.s;
            y = a[1] + (a[3] - a[1]) * span.s;
        }
        const float dx = x - pose.x;
        const float dy = y - pose.y;
        if (dx * dx + dy * dy > kSpriteMinMoveSq) {
            pose.x = x;
            pose.y = y;
            changed |= kSpriteChangePosition;
        }
    }
    if constexpr (O != TrackComp::None) {
        const uint8_t* op = data + size_t(np) * 8;
        uint8_t value = op[0];
        if (O == TrackComp::Linear && nop >= 2) {
            const TrackSpan span = SpanAt(t, nop);
            const int32_t w = int32_t(span.s * 256.0f);
            const int32_t a = op[span.k];
            const int32_t b = op[span.k + 1];
            value = uint8_t(uint32_t(a + ((b - a) * w >> 8)) & 0xFFu);
        }
        if (value != pose.opacity) {
            pose.opacity = value;
            changed |= kSpriteChangeOpacity;
        }
    }
    (void)np, (void)nop;
    return changed;
}

// ---- the kind table ----

struct TrackKind {
    const char* name;
    TrackComp comps[3]; // sprites: pos, uv, col; objects: pos, op, None
    SpriteTrackEval sprite;
    ObjectTrackEval object;
};

using TC = TrackComp;
template <TC P, TC U, TC C>
constexpr TrackKind SpriteKind(const char* name) {
    return {name, {P, U, C}, &EvalSpriteKind<P, U, C>, nullptr};
}
template <TC P, TC O>
constexpr TrackKind ObjectKind(const char* name) {
    return {name, {P, O, TC::None}, nullptr, &EvalObjectKind<P, O>};
}
constexpr TC N = TC::None, L = TC::Linear, K = TC::Const, D = TC::Discrete;

const TrackKind kTrackKinds[kSpriteTrackKindCount] = {
    SpriteKind<L, N, N>("sp_pos"),
    SpriteKind<K, N, N>("sp_posc"),
    SpriteKind<N, L, N>("sp_uv"),
    SpriteKind<N, K, N>("sp_uvc"),
    SpriteKind<N, D, N>("sp_uvd"),
    SpriteKind<N, N, L>("sp_col"),
    SpriteKind<N, N, K>("sp_colc"),
    SpriteKind<L, L, N>("sp_pos_uv"),
    SpriteKind<L, K, N>("sp_pos_uvc"),
    SpriteKind<L, D, N>("sp_pos_uvd"),
    SpriteKind<K, L, N>("sp_posc_uv"),
    SpriteKind<K, K, N>("sp_posc_uvc"),
    SpriteKind<K, D, N>("sp_posc_uvd"),
    SpriteKind<L, N, L>("sp_pos_col"),
    SpriteKind<L, N, K>("sp_pos_colc"),
    SpriteKind<K, N, L>("sp_posc_col"),
    SpriteKind<K, N, K>("sp_posc_colc"),
    SpriteKind<N, L, L>("sp_uv_col"),
    SpriteKind<N, L, K>("sp_uv_colc"),
    SpriteKind<N, K, L>("sp_uvc_col"),
    SpriteKind<N, K, K>("sp_uvc_colc"),
    SpriteKind<N, D, L>("sp_uvd_col"),
    SpriteKind<N, D, K>("sp_uvd_colc"),
    SpriteKind<L, L, L>("sp_pos_uv_col"),
    SpriteKind<L, L, K>("sp_pos_uv_colc"),
    SpriteKind<L, K, L>("sp_pos_uvc_col"),
    SpriteKind<L, K, K>("sp_pos_uvc_colc"),
    SpriteKind<L, D, L>("sp_pos_uvd_col"),
    SpriteKind<L, D, K>("sp_pos_uvd_colc"),
    SpriteKind<K, L, L>("sp_posc_uv_col"),
    SpriteKind<K, L, K>("sp_posc_uv_colc"),
    SpriteKind<K, K, L>("sp_posc_uvc_col"),
    SpriteKind<K, K, K>("sp_posc_uvc_colc"),
    SpriteKind<K, D, L>("sp_posc_uvd_col"),
    SpriteKind<K, D, K>("sp_posc_uvd_colc"),
    ObjectKind<L, N>("obj_pos"),
    ObjectKind<K, N>("obj_posc"),
    ObjectKind<N, L>("obj_op"),
    ObjectKind<N, K>("obj_opc"),
    ObjectKind<L, L>("obj_pos_op"),
    ObjectKind<L, K>("obj_pos_opc"),
    ObjectKind<K, L>("obj_posc_op"),
    ObjectKind<K, K>("obj_posc_opc"),
};

const TrackKind* FindTrackKind(const LexanToken& token) {
    for (const TrackKind& kind : kTrackKinds) {
        if (token.Equals(kind.name)) return &kind;
    }
    return nullptr;
}

// An integer token's value as a frame count; false outside 1..255.
bool ReadFrameCount(Lexan& lexan, uint32_t& out) {
    LexanToken token;
    int32_t value = 0;
    if (!lexan.ReadToken(token) || !token.ParseInt(value)) return false;
    if (value < 1 || uint32_t(value) > SpriteTrack::kMaxFrames) return false;
    out = uint32_t(value);
    return true;
}

bool ReadScaledPairs(Lexan& lexan, size_t pairs, float scaleX, float scaleY, std::vector<float>& out) {
    for (size_t i = 0; i < pairs; ++i) {
        float x = 0.0f;
        float y = 0.0f;
        if (!lexan.ReadFloat(x) || !lexan.ReadFloat(y)) return false;
        out.push_back(x * scaleX);
        out.push_back(y * scaleY);
    }
    return true;
}

// An integer token (a real one truncated, any other token 0); false only at
// the end of the text.
bool ReadWordValue(Lexan& lexan, uint32_t& out) {
    LexanToken token;
    if (!lexan.ReadToken(token)) return false;
    out = uint32_t(token.GetInt());
    return true;
}

} // namespace

struct SpriteTrackReader {
    static void Store(SpriteTrack& track, const TrackKind& kind, uint32_t nv, const uint32_t counts[3],
                      const std::vector<float>& pos, const std::vector<int16_t>& uv,
                      const std::vector<uint32_t>& colours, const std::vector<uint8_t>& bytes) {
        const size_t posBytes = pos.size() * sizeof(float);
        const size_t uvBytes = uv.size() * sizeof(int16_t);
        const size_t colBytes = colours.size() * sizeof(uint32_t);
        const size_t size = (posBytes + uvBytes + colBytes + bytes.size() + 3) & ~size_t(3);
        track.m_data.reset(size ? new uint8_t[size]() : nullptr);
        track.m_size = size;
        uint8_t* out = track.m_data.get();
        if (posBytes) std::memcpy(out, pos.data(), posBytes);
        if (uvBytes) std::memcpy(out + posBytes, uv.data(), uvBytes);
        if (colBytes) std::memcpy(out + posBytes + uvBytes, colours.data(), colBytes);
        if (!bytes.empty()) std::memcpy(out + posBytes, bytes.data(), bytes.size());
        track.m_spriteEval = kind.sprite;
        track.m_objectEval = kind.object;
        track.m_vertexCount = nv;
        for (int c = 0; c < 3; ++c) track.m_counts[c] = uint8_t(counts[c]);
    }
};

void SpriteTrack::Reset() {
    m_data.reset();
    m_size = 0;
    m_spriteEval = nullptr;
    m_objectEval = nullptr;
    m_vertexCount = 0;
    std::memset(m_counts, 0, sizeof m_counts);
}

int16_t SpriteUvUnits(float value) {
    const double d = std::trunc(double(value) * 2048.0);
    const int64_t i = (d > -9.0e18 && d < 9.0e18) ? int64_t(d) : 0; // NaN gives 0
    return int16_t(uint16_t(uint64_t(i)));
}

const char* GetSpriteTrackKindName(size_t index) {
    return index < kSpriteTrackKindCount ? kTrackKinds[index].name : nullptr;
}

bool ReadSpriteTrackKind(SpriteTrack& track, Lexan& lexan, bool objectTrack, uint32_t vertexCount, float scaleX,
                         float scaleY) {
    track.Reset();
    LexanToken token;
    if (!lexan.ReadToken(token)) return false;
    const TrackKind* kind = FindTrackKind(token);
    if (!kind || (kind->object != nullptr) != objectTrack) return false;
    if (!lexan.SkipToken()) return false; // the opening bracket, whatever it is

    uint32_t counts[3] = {};
    for (int c = 0; c < 3; ++c) {
        if (kind->comps[c] != TrackComp::None && !ReadFrameCount(lexan, counts[c])) return false;
    }
    std::vector<float> pos;
    std::vector<int16_t> uv;
    std::vector<uint32_t> colours;
    std::vector<uint8_t> bytes;
    const size_t nv = objectTrack ? 1 : vertexCount;
    if (!ReadScaledPairs(lexan, size_t(counts[0]) * nv, scaleX, scaleY, pos)) return false;
    if (objectTrack) {
        for (uint32_t i = 0; i < counts[1]; ++i) {
            uint32_t value = 0;
            if (!ReadWordValue(lexan, value)) return false;
            bytes.push_back(uint8_t(value));
        }
    } else {
        for (size_t i = 0; i < size_t(counts[1]) * nv * 2; ++i) {
            float value = 0.0f;
            if (!lexan.ReadFloat(value)) return false;
            uv.push_back(SpriteUvUnits(value));
        }
        for (size_t i = 0; i < size_t(counts[2]) * nv; ++i) {
            uint32_t value = 0;
            if (!ReadWordValue(lexan, value)) return false;
            colours.push_back(value);
        }
    }
    if (!lexan.SkipToken()) return false; // the closing bracket
    SpriteTrackReader::Store(track, *kind, uint32_t(nv), counts, pos, uv, colours, bytes);
    return true;
}

} // namespace kyv
