/*
 * Reads one animation track from text into a packed block of frames and evaluates such blocks at a
 * playback position. ReadSpriteTrackKind finds the kind's row in a constant table, reads the frame
 * counts and then the values into temporary vectors, and SpriteTrackReader::Store packs them
 * together with the row's evaluator pointer. SpriteTrack::Evaluate later calls that pointer:
 * sprite tracks go through EvalSpriteKind into a vertex loop built for their mix of components,
 * object tracks through EvalObjectKind. Reader and evaluators share the order of the block, so a
 * change to the packing has to be made on both sides.
 */
#include "ui/anim/SpriteTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Lexan.h"

namespace kyv {

namespace {

// How a track carries one component.
enum class TrackComp : uint8_t { None, Linear, Const, Discrete };

// Evaluators clamp before any index is computed, because converting a negative or NaN float to an
// unsigned integer is undefined. The upper limit keeps the position inside the last interval.
float ClampTrackPosition(float t) {
    // Also takes NaN to 0.
    return t > 0.0f ? (t < kMaxTrackPosition ? t : kMaxTrackPosition) : 0.0f;
}

// The frame pair (k, k + 1) and the fraction between them for n >= 2 frames.
struct TrackSpan {
    uint32_t k;
    float s;
};
// n frames span n - 1 intervals: with n = 3 and t = 0.75, f is 1.5, so k = 1 and s = 0.5, halfway
// from frame 1 to frame 2. With fewer than two frames, n - 2 would wrap round as unsigned, which
// is why callers send single frames elsewhere.
TrackSpan SpanAt(float t, uint32_t n) {
    const float f = float(n - 1) * t;
    uint32_t k = uint32_t(f);
    // Keeps frame k + 1 inside the data. Should f reach n - 1, k stays at n - 2 and s becomes 1,
    // which gives the last frame.
    if (k > n - 2) k = n - 2;
    return {k, f - float(k)};
}

// ---- sprite components ----

// a + floor((b - a) * w / 65536), kept to 16 bits.
inline int16_t LerpUv(int16_t a, int16_t b, int32_t w) {
    // The difference can reach 65535 and w 65536, whose product needs more than 32 bits. The shift
    // rounds down for negative steps too: from 10 to 7 with w = 32768 the step is -1.5, kept as
    // -2, so the result is 8.
    const int64_t step = (int64_t(int32_t(b) - int32_t(a)) * w) >> 16;
    return int16_t(uint16_t(uint32_t(int32_t(a) + int32_t(step))));
}

// Each 8-bit channel c(a) + floor((c(b) - c(a)) * w / 256) for w in 0..256,
// which equals floor((c(a) * (256 - w) + c(b) * w) / 256): two channels per
// 32-bit product, each lane at most 255 * 256, so no lane carries into the
// next.
inline uint32_t LerpColour(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t rest = 256 - w;
    // For one channel going from 10 to 20 with w = 128 this is (10 * 128 + 20 * 128) >> 8 = 15.
    // The mask drops the fraction bits that the shift moves into the neighbouring bytes.
    const uint32_t rb = (((a & 0x00FF00FFu) * rest + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    // Alpha and green are shifted down to get room for the product, whose whole part then lies in
    // their own bytes again; masking is enough and no shift back is needed.
    const uint32_t ag = (((a >> 8) & 0x00FF00FFu) * rest + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return ag | rb;
}

// One pass over the vertices for components whose variants are settled:
// Linear here means two frames or more.
template <TrackComp P, TrackComp U, TrackComp C>
void EvalSpritePass(SpriteVertex* __restrict v, float t, const uint8_t* data, uint32_t nv, uint32_t np,
                    uint32_t nu, uint32_t nc) {
    const size_t n = nv;
    const auto* pos = reinterpret_cast<const float*>(data);
    // A frame takes 8 bytes of position, 4 of texture coordinates and 4 of colour per vertex. With
    // 4 vertices, np = 2 and nu = 1, texture coordinates start at byte 64 and colours at byte 80.
    // A component the track lacks has count 0 and takes no room, and every part is a multiple of 4
    // bytes, so the casts stay aligned.
    const auto* uv = reinterpret_cast<const int16_t*>(data + size_t(np) * n * 8);
    const auto* col = reinterpret_cast<const uint32_t*>(data + size_t(np) * n * 8 + size_t(nu) * n * 4);

    const float* __restrict pa = pos;
    const float* __restrict pb = pos;
    float s = 0.0f;
    if constexpr (P == TrackComp::Linear) {
        const TrackSpan span = SpanAt(t, np);
        pa = pos + size_t(span.k) * n * 2;
        pb = pa + n * 2;
        s = span.s;
    }
    const int16_t* __restrict ua = uv;
    const int16_t* __restrict ub = uv;
    int32_t wu = 0;
    if constexpr (U == TrackComp::Linear) {
        const TrackSpan span = SpanAt(t, nu);
        ua = uv + size_t(span.k) * n * 2;
        ub = ua + n * 2;
        // The weight is a fraction of 65536, so s = 0.5 gives 32768; the limit matches the range
        // LerpUv's arithmetic is meant for.
        wu = std::min(int32_t(span.s * 65536.0f), 65536);
    } else if constexpr (U == TrackComp::Discrete) {
        // Discrete frames split the cycle into nu equal slices, not nu - 1 intervals: with nu = 4,
        // t = 0.5 shows frame 2 and the last frame holds from 0.75 on.
        const uint32_t k = std::min(uint32_t(float(nu) * t), nu - 1);
        ua = uv + size_t(k) * n * 2;
    }
    const uint32_t* __restrict ca = col;
    const uint32_t* __restrict cb = col;
    uint32_t wc = 0;
    if constexpr (C == TrackComp::Linear) {
        const TrackSpan span = SpanAt(t, nc);
        ca = col + size_t(span.k) * n;
        cb = ca + n;
        wc = std::min(uint32_t(span.s * 256.0f), 256u);
    }

    for (size_t i = 0; i < n; ++i) {
        // Each vertex is built in a local and written back whole. When the track carries all three
        // components the old vertex is not read at all; otherwise it is loaded first.
        SpriteVertex out;
        if constexpr (P == TrackComp::None || U == TrackComp::None || C == TrackComp::None) {
            out = v[i]; // what the track does not carry stays
        }
        if constexpr (P == TrackComp::Linear) {
            out.x = pa[2 * i] + (pb[2 * i] - pa[2 * i]) * s;
            out.y = pa[2 * i + 1] + (pb[2 * i + 1] - pa[2 * i + 1]) * s;
        } else if constexpr (P == TrackComp::Const) {
            out.x = pa[2 * i];
            out.y = pa[2 * i + 1];
        }
        if constexpr (U == TrackComp::Linear) {
            out.u = LerpUv(ua[2 * i], ub[2 * i], wu);
            out.v = LerpUv(ua[2 * i + 1], ub[2 * i + 1], wu);
        } else if constexpr (U != TrackComp::None) {
            out.u = ua[2 * i];
            out.v = ua[2 * i + 1];
        }
        if constexpr (C == TrackComp::Linear) {
            out.colour = LerpColour(ca[i], cb[i], wc);
        } else if constexpr (C == TrackComp::Const) {
            out.colour = ca[i];
        }
        v[i] = out;
    }
    (void)s, (void)wu, (void)wc, (void)pb, (void)ub, (void)cb;
}

// A linear component of one frame holds that frame: it is evaluated as the
// constant variant.
template <TrackComp P, TrackComp U, TrackComp C>
void EvalSpriteKind(SpriteVertex* v, float t, const uint8_t* data, uint32_t nv, uint32_t np, uint32_t nu,
                    uint32_t nc) {
    t = ClampTrackPosition(t);
    // Each step swaps one Linear for Const and calls again, so the recursion ends after at most
    // three steps. An "sp_pos_uv" track with np = 1 and nu = 3 runs as constant positions with
    // linear texture coordinates, and SpanAt is not reached with one frame.
    if constexpr (P == TrackComp::Linear) {
        if (np < 2) return EvalSpriteKind<TrackComp::Const, U, C>(v, t, data, nv, np, nu, nc);
    }
    if constexpr (U == TrackComp::Linear) {
        if (nu < 2) return EvalSpriteKind<P, TrackComp::Const, C>(v, t, data, nv, np, nu, nc);
    }
    if constexpr (C == TrackComp::Linear) {
        if (nc < 2) return EvalSpriteKind<P, U, TrackComp::Const>(v, t, data, nv, np, nu, nc);
    }
    EvalSpritePass<P, U, C>(v, t, data, nv, np, nu, nc);
}

// ---- object components ----

template <TrackComp P, TrackComp O>
uint32_t EvalObjectKind(SpriteObjectPose& pose, float t, const uint8_t* data, uint32_t np, uint32_t nop) {
    // Works out each carried component, compares it with the pose and writes only what differs, so
    // the answered flags tell the caller which parts need passing on.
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
        // The distance is taken from the stored pose, not from the last evaluated position, so
        // slow motion adds up. In steps of 0.01 along x, 0.03 gives 0.0009 and is held back, 0.04
        // gives 0.0016 and is stored.
        if (dx * dx + dy * dy > kSpriteMinMoveSq) {
            pose.x = x;
            pose.y = y;
            changed |= kSpriteChangePosition;
        }
    }
    if constexpr (O != TrackComp::None) {
        // Opacity bytes follow the np position pairs of 8 bytes each; for a kind without position
        // np is 0 and they start the block.
        const uint8_t* op = data + size_t(np) * 8;
        uint8_t value = op[0];
        if (O == TrackComp::Linear && nop >= 2) {
            const TrackSpan span = SpanAt(t, nop);
            const int32_t w = int32_t(span.s * 256.0f);
            const int32_t a = op[span.k];
            const int32_t b = op[span.k + 1];
            // The product is formed before the shift, which rounds down: from 200 to 100 at s =
            // 0.5 this is 200 + (-100 * 128 >> 8) = 150.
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
    // One row of the table. Exactly one of the two evaluator pointers is set, and that pointer is
    // what tells a sprite kind from an object kind.
    const char* name;
    TrackComp comps[3]; // sprites: pos, uv, col; objects: pos, op, None
    SpriteTrackEval sprite;
    ObjectTrackEval object;
};

template <TrackComp P, TrackComp U, TrackComp C>
constexpr TrackKind MakeSpriteTrackKind(const char* name) {
    return {name, {P, U, C}, &EvalSpriteKind<P, U, C>, nullptr};
}
template <TrackComp P, TrackComp O>
constexpr TrackKind MakeObjectTrackKind(const char* name) {
    return {name, {P, O, TrackComp::None}, nullptr, &EvalObjectKind<P, O>};
}

// The variants' one-letter names for the table.
namespace track_variant {
constexpr TrackComp N = TrackComp::None;
constexpr TrackComp L = TrackComp::Linear;
constexpr TrackComp K = TrackComp::Const;
constexpr TrackComp D = TrackComp::Discrete;
} // namespace track_variant

const TrackKind* GetTrackKinds() {
    using namespace track_variant;
    // In the names a component ending in "c" is constant and one ending in "d" is discrete;
    // without such an ending it is linear. GetSpriteTrackKindName hands out positions in this
    // table, so the order counts, and a new kind needs kSpriteTrackKindCount raised with it.
    static const TrackKind kinds[kSpriteTrackKindCount] = {
        MakeSpriteTrackKind<L, N, N>("sp_pos"),
        MakeSpriteTrackKind<K, N, N>("sp_posc"),
        MakeSpriteTrackKind<N, L, N>("sp_uv"),
        MakeSpriteTrackKind<N, K, N>("sp_uvc"),
        MakeSpriteTrackKind<N, D, N>("sp_uvd"),
        MakeSpriteTrackKind<N, N, L>("sp_col"),
        MakeSpriteTrackKind<N, N, K>("sp_colc"),
        MakeSpriteTrackKind<L, L, N>("sp_pos_uv"),
        MakeSpriteTrackKind<L, K, N>("sp_pos_uvc"),
        MakeSpriteTrackKind<L, D, N>("sp_pos_uvd"),
        MakeSpriteTrackKind<K, L, N>("sp_posc_uv"),
        MakeSpriteTrackKind<K, K, N>("sp_posc_uvc"),
        MakeSpriteTrackKind<K, D, N>("sp_posc_uvd"),
        MakeSpriteTrackKind<L, N, L>("sp_pos_col"),
        MakeSpriteTrackKind<L, N, K>("sp_pos_colc"),
        MakeSpriteTrackKind<K, N, L>("sp_posc_col"),
        MakeSpriteTrackKind<K, N, K>("sp_posc_colc"),
        MakeSpriteTrackKind<N, L, L>("sp_uv_col"),
        MakeSpriteTrackKind<N, L, K>("sp_uv_colc"),
        MakeSpriteTrackKind<N, K, L>("sp_uvc_col"),
        MakeSpriteTrackKind<N, K, K>("sp_uvc_colc"),
        MakeSpriteTrackKind<N, D, L>("sp_uvd_col"),
        MakeSpriteTrackKind<N, D, K>("sp_uvd_colc"),
        MakeSpriteTrackKind<L, L, L>("sp_pos_uv_col"),
        MakeSpriteTrackKind<L, L, K>("sp_pos_uv_colc"),
        MakeSpriteTrackKind<L, K, L>("sp_pos_uvc_col"),
        MakeSpriteTrackKind<L, K, K>("sp_pos_uvc_colc"),
        MakeSpriteTrackKind<L, D, L>("sp_pos_uvd_col"),
        MakeSpriteTrackKind<L, D, K>("sp_pos_uvd_colc"),
        MakeSpriteTrackKind<K, L, L>("sp_posc_uv_col"),
        MakeSpriteTrackKind<K, L, K>("sp_posc_uv_colc"),
        MakeSpriteTrackKind<K, K, L>("sp_posc_uvc_col"),
        MakeSpriteTrackKind<K, K, K>("sp_posc_uvc_colc"),
        MakeSpriteTrackKind<K, D, L>("sp_posc_uvd_col"),
        MakeSpriteTrackKind<K, D, K>("sp_posc_uvd_colc"),
        MakeObjectTrackKind<L, N>("obj_pos"),
        MakeObjectTrackKind<K, N>("obj_posc"),
        MakeObjectTrackKind<N, L>("obj_op"),
        MakeObjectTrackKind<N, K>("obj_opc"),
        MakeObjectTrackKind<L, L>("obj_pos_op"),
        MakeObjectTrackKind<L, K>("obj_pos_opc"),
        MakeObjectTrackKind<K, L>("obj_posc_op"),
        MakeObjectTrackKind<K, K>("obj_posc_opc"),
    };
    return kinds;
}

// A linear scan is enough here, since it runs once per track read and not during evaluation.
const TrackKind* FindTrackKind(const LexanToken& token) {
    const TrackKind* kinds = GetTrackKinds();
    for (size_t i = 0; i < kSpriteTrackKindCount; ++i) {
        if (token.Equals(kinds[i].name)) return &kinds[i];
    }
    return nullptr;
}

// An integer token's value as a frame count; false outside 1..255.
bool ReadFrameCount(Lexan& lexan, uint32_t& out) {
    LexanToken token;
    int32_t value = 0;
    if (!lexan.ReadToken(token) || !token.ParseInt(value)) return false;
    // Zero has to be refused because evaluators read frame 0 unconditionally, and 256 would become
    // 0 in the 8-bit count.
    if (value < 1 || uint32_t(value) > SpriteTrack::kMaxFrames) return false;
    out = uint32_t(value);
    return true;
}

// Appends x and y in turn, each with its own scale. Zero pairs succeed without reading a token,
// which is how a kind without positions passes through.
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
    // A negative number keeps its bit pattern, so -1 becomes 0xFFFFFFFF.
    out = uint32_t(token.GetInt());
    return true;
}

} // namespace

// The friend through which the loader fills a track's private fields, all in one place and only
// after the whole text of the track was read.
struct SpriteTrackReader {
    static void Store(SpriteTrack& track, const TrackKind& kind, uint32_t nv, const uint32_t counts[3],
                      const std::vector<float>& pos, const std::vector<int16_t>& uv,
                      const std::vector<uint32_t>& colours, const std::vector<uint8_t>& bytes) {
        const size_t posBytes = pos.size() * sizeof(float);
        const size_t uvBytes = uv.size() * sizeof(int16_t);
        const size_t colBytes = colours.size() * sizeof(uint32_t);
        // Rounds up to a multiple of 4: an object track with one position and three opacities
        // needs 11 bytes and gets 12. The block is allocated zeroed, so the padding has a fixed
        // value.
        const size_t size = (posBytes + uvBytes + colBytes + bytes.size() + 3) & ~size_t(3);
        track.m_data.reset(size ? new uint8_t[size]() : nullptr);
        track.m_size = size;
        uint8_t* out = track.m_data.get();
        if (posBytes) std::memcpy(out, pos.data(), posBytes);
        if (uvBytes) std::memcpy(out + posBytes, uv.data(), uvBytes);
        if (colBytes) std::memcpy(out + posBytes + uvBytes, colours.data(), colBytes);
        // Opacities go straight after the positions; this does not overwrite anything because
        // object tracks bring no texture coordinates or colours, and sprite tracks no bytes.
        if (!bytes.empty()) std::memcpy(out + posBytes, bytes.data(), bytes.size());
        track.m_spriteEval = kind.sprite;
        track.m_objectEval = kind.object;
        track.m_vertexCount = nv;
        for (int c = 0; c < 3; ++c) track.m_counts[c] = uint8_t(counts[c]);
    }
};

// Clears the evaluators as well as the data, so IsAnimated answers false. Evaluate calls the
// pointer without a test, so callers must ask first.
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
    // 0.5 gives 1024 and -0.25 gives -512, while 16.0 gives 32768 and wraps to -32768. The range
    // test comes first because converting a double outside the integer's range is undefined.
    const int64_t i = (d > -9.0e18 && d < 9.0e18) ? int64_t(d) : 0; // NaN gives 0
    return int16_t(uint16_t(uint64_t(i)));
}

const char* GetSpriteTrackKindName(size_t index) {
    return index < kSpriteTrackKindCount ? GetTrackKinds()[index].name : nullptr;
}

bool ReadSpriteTrackKind(SpriteTrack& track, Lexan& lexan, bool objectTrack, uint32_t vertexCount, float scaleX,
                         float scaleY) {
    // Emptied first and filled by the last step only, so each refusal below leaves an empty track
    // and not a partly read one.
    track.Reset();
    LexanToken token;
    if (!lexan.ReadToken(token)) return false;
    const TrackKind* kind = FindTrackKind(token);
    if (!kind || (kind->object != nullptr) != objectTrack) return false;
    if (!lexan.SkipToken()) return false; // the opening bracket, whatever it is

    // Counts come before all data, one for each component the kind carries. For "sp_posc_uv" with
    // counts 1 and 2 and 4 vertices, 8 position numbers follow and then 16 texture numbers; the
    // colour count stays 0 and its loop reads nothing.
    uint32_t counts[3] = {};
    for (int c = 0; c < 3; ++c) {
        if (kind->comps[c] != TrackComp::None && !ReadFrameCount(lexan, counts[c])) return false;
    }
    std::vector<float> pos;
    std::vector<int16_t> uv;
    std::vector<uint32_t> colours;
    std::vector<uint8_t> bytes;
    // An object has a single position per frame, so it is read as a grid of one vertex whatever
    // vertexCount says.
    const size_t nv = objectTrack ? 1 : vertexCount;
    if (!ReadScaledPairs(lexan, size_t(counts[0]) * nv, scaleX, scaleY, pos)) return false;
    if (objectTrack) {
        for (uint32_t i = 0; i < counts[1]; ++i) {
            uint32_t value = 0;
            if (!ReadWordValue(lexan, value)) return false;
            // Keeps the low 8 bits, so 255 is the highest opacity and 300 would be stored as 44.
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
