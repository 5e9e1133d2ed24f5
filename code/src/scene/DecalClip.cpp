// Decal geometry builders: Sutherland-Hodgman clipping of source triangles
// against six planes in two fixed polygon buffers, fans around the last kept
// corner, and the packing of the decal vertex. Layout and uv case are
// template parameters, so the per-vertex loops test neither.
#include "scene/DecalClip.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Timer.h"
#include "scene/Landscape.h"
#include "render/Geometry.h"

namespace kyv {

namespace {

// ---------------------------------------------------------------------------
// Records

struct VertexXNpTn {
    float x[3];
    uint8_t np[4];
    int16_t tn[2];
};
struct VertexXNpApTn {
    float x[3];
    uint8_t np[4];
    uint8_t ap[4];
    int16_t tn[2];
};
struct VertexXNpC {
    float x[3];
    uint8_t np[4];
    uint8_t col[4];
};
static_assert(sizeof(VertexXNpTn) == 20 && sizeof(VertexXNpApTn) == 24 && sizeof(VertexXNpC) == 20);
static_assert(offsetof(VertexXNpApTn, ap) == offsetof(VertexXNpApTn, np) + 4 &&
              offsetof(VertexXNpC, col) == offsetof(VertexXNpC, np) + 4);

constexpr float kCrossingEpsilon = 1.1920929e-7f;
constexpr float kCrossingBias = 0.000001f;
constexpr float kAlphaLow = -8.0f;
constexpr float kAlphaHigh = 7.99f;
constexpr uint32_t kLandscapeGridVerts = 33 * 33;

// Interpolated byte or i16: trunc((o - i) x t + i). With t in [0, 1] the
// value lies between i and o, so the conversion is always in range.
template <int N> inline void LerpBytes(const uint8_t* i, const uint8_t* o, float t, uint8_t* out) {
    for (int k = 0; k < N; ++k) out[k] = uint8_t(int32_t((float(o[k]) - float(i[k])) * t + float(i[k])));
}

// Eight bytes side by side (the normal with the tangent or colour): the same
// single-precision steps four lanes at a time, so the results are equal.
inline void LerpEightBytes(const uint8_t* i, const uint8_t* o, float t, uint8_t* out) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i iw = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(i)), zero);
    const __m128i ow = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(o)), zero);
    const __m128 tt = _mm_set1_ps(t);
    auto half = [&](__m128i a, __m128i b) {
        const __m128 fa = _mm_cvtepi32_ps(a), fb = _mm_cvtepi32_ps(b);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(fb, fa), tt), fa));
    };
    const __m128i low = half(_mm_unpacklo_epi16(iw, zero), _mm_unpacklo_epi16(ow, zero));
    const __m128i high = half(_mm_unpackhi_epi16(iw, zero), _mm_unpackhi_epi16(ow, zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(_mm_packs_epi32(low, high), zero));
#else
    LerpBytes<8>(i, o, t, out);
#endif
}
inline void LerpTn(const int16_t* i, const int16_t* o, float t, int16_t* out) {
    for (int k = 0; k < 2; ++k) out[k] = int16_t(int32_t((float(o[k]) - float(i[k])) * t + float(i[k])));
}
inline void LerpPosition(const float* i, const float* o, float t, float* out) {
    for (int k = 0; k < 3; ++k) out[k] = i[k] + (o[k] - i[k]) * t;
}

// ---------------------------------------------------------------------------
// Layouts: interpolation of a cut point (LerpVertex) and the elements a
// vertex carries into its output vertex beyond Np (WriteFanAttributes, which
// writes 0 where the layout has nothing)

struct LayoutXNpTn {
    using Vertex = VertexXNpTn;
    static void LerpVertex(const Vertex& i, const Vertex& o, float t, Vertex& out) {
        LerpPosition(i.x, o.x, t, out.x);
        // The fourth normal byte too, though never read: the output's is the sign.
        LerpBytes<4>(i.np, o.np, t, out.np);
        LerpTn(i.tn, o.tn, t, out.tn);
    }
    static void WriteFanAttributes(const Vertex& v, uint8_t* out) {
        std::memset(out + offsetof(DecalVertex, ap), 0, 4);
        std::memcpy(out + offsetof(DecalVertex, tn), v.tn, sizeof v.tn);
    }
};

struct LayoutXNpApTn {
    using Vertex = VertexXNpApTn;
    static void LerpVertex(const Vertex& i, const Vertex& o, float t, Vertex& out) {
        LerpPosition(i.x, o.x, t, out.x);
        LerpEightBytes(i.np, o.np, t, out.np); // normal and tangent, adjacent
        out.ap[3] = i.ap[3];                   // the tangent's fourth byte is kept
        LerpTn(i.tn, o.tn, t, out.tn);
    }
    static void WriteFanAttributes(const Vertex& v, uint8_t* out) {
        std::memcpy(out + offsetof(DecalVertex, tn), v.tn, sizeof v.tn);
        std::memcpy(out + offsetof(DecalVertex, ap), v.ap, sizeof v.ap);
    }
};

struct LayoutXNpC {
    using Vertex = VertexXNpC;
    static void LerpVertex(const Vertex& i, const Vertex& o, float t, Vertex& out) {
        LerpPosition(i.x, o.x, t, out.x);
        LerpEightBytes(i.np, o.np, t, out.np); // normal and colour, adjacent
    }
    static void WriteFanAttributes(const Vertex& v, uint8_t* out) {
        std::memcpy(out + offsetof(DecalVertex, ap), v.col, sizeof v.col);
        std::memset(out + offsetof(DecalVertex, tn), 0, 4);
    }
};

// ---------------------------------------------------------------------------
// Per-call constants

inline Vec3 ToVec(const float* x) {
    return {x[0], x[1], x[2]};
}
inline float Distance(const DecalPlane& plane, const Vec3& p) {
    return Dot(plane.m_normal, p) - plane.m_d;
}

// trunc((c + 1) x 0.5 x 255), kept in 0..255 (0 for NaN).
uint8_t UnitToByte(float c) {
    const float v = (c + 1.0f) * 0.5f * 255.0f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(v);
}

// The size byte: min(ratio, 16) x 15.9375 rounded to nearest (ties to even)
// through the 2^23 trick in single precision. A negative or NaN ratio is 0.
uint8_t SizeByte(float ratio) {
    if (!(ratio > 0.0f)) ratio = 0.0f;
    if (ratio > 16.0f) ratio = 16.0f;
    const float biased = ratio * 15.9375f + 8388608.0f;
    uint32_t bits;
    std::memcpy(&bits, &biased, sizeof bits);
    return uint8_t(bits);
}

// The game time modulo 1024 s in 1/16 s steps, 0 to 16383 (0 for a time
// that is not finite).
float TimeStamp(float t) {
    const float ts = std::floor(16.0f * (t - std::floor(t / 1024.0f) * 1024.0f));
    if (!(ts >= 0.0f) || ts > 16383.0f) return 0.0f;
    return ts;
}

// The inverse of the upper 3 x 3 block; the zero matrix when its
// determinant is exactly 0.
Matrix4 Inverse3x3(const Matrix4& m) {
    const float(&a)[4][4] = m.m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (det == 0.0f) return Matrix4::Zero();
    const float s = 1.0f / det;
    Matrix4 r;
    r.m[0][0] = c00 * s;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * s;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * s;
    r.m[1][0] = c01 * s;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * s;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * s;
    r.m[2][0] = c02 * s;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * s;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * s;
    return r;
}

// The point on planes i and j and on the plane through the centre with
// normal B; the origin for a singular system.
Vec3 PlaneCorner(const DecalRequest& r, uint32_t i, uint32_t j) {
    const DecalPlane& pi = r.m_planes[i];
    const DecalPlane& pj = r.m_planes[j];
    const Matrix4 m = Matrix4::FromAxesTransposed(pi.m_normal, pj.m_normal, r.m_normalAxis);
    return Inverse3x3(m).TransformVector({pi.m_d, pj.m_d, Dot(r.m_normalAxis, r.m_centre)});
}

struct CallConstants {
    uint8_t bp[4];
    uint8_t w;
    bool permanent;
    float ts;
    float fu, fv;
    Vec3 x1, xu, xv;
    DecalPlane uPlane, vPlane; // planes 3 and 4
    DecalLine line1, line2;
    float uScale, uOffset;
    float vScale, vOffset, descVScale, descVOffset;
    float alphaFar, alphaNear;
};

// The constants of one call. timed: the game time's stamp is taken (mesh and
// landscape members); rectangle: the far references are its corners.
CallConstants MakeConstants(const DecalRequest& r, const DecalUvRect& uv, bool permanent, bool timed,
                            const DecalUvLines& lines, bool rectangle) {
    CallConstants k{};
    const Vec3& a = r.m_tangentAxis;
    const Vec3 e = Cross(r.m_normalAxis, a);
    const float sx = r.m_halfSizes.x, sy = r.m_halfSizes.y;
    k.bp[0] = SizeByte(sx / uv.m_uScale);
    k.bp[1] = SizeByte(sy / (r.m_vScale * uv.m_vScale));
    k.bp[2] = UnitToByte(a.x);
    k.bp[3] = UnitToByte(a.y);
    k.w = a.z >= 0.0f ? 255 : 0;
    k.permanent = permanent;
    k.ts = timed ? TimeStamp(GetGameTimer().GetGameTime()) : 0.0f;
    k.uPlane = r.m_planes[kDecalPlaneUMax];
    k.vPlane = r.m_planes[kDecalPlaneVMax];
    k.line1 = lines.m_line1;
    k.line2 = lines.m_line2;
    k.uScale = uv.m_uScale;
    k.uOffset = uv.m_uOffset;
    k.vScale = r.m_vScale;
    k.vOffset = r.m_vOffset;
    k.descVScale = uv.m_vScale;
    k.descVOffset = uv.m_vOffset;
    k.alphaFar = r.m_alphaFar;
    k.alphaNear = r.m_alphaNear;
    if (lines.m_case == 0) {
        const Vec3 q = r.m_centre + a * sx + e * sy;
        k.fu = 1.0f / Distance(r.m_planes[kDecalPlaneUMin], q);
        k.fv = 1.0f / Distance(r.m_planes[kDecalPlaneVMin], q);
        return k;
    }
    k.x1 = PlaneCorner(r, kDecalPlaneUMax, kDecalPlaneVMax);
    if (rectangle) {
        k.xu = r.m_centre - a * sx + e * sy;
        k.xv = r.m_centre + a * sx - e * sy;
    } else {
        if (lines.m_case & 1) k.xu = PlaneCorner(r, kDecalPlaneUMin, kDecalPlaneVMax);
        if (lines.m_case & 2) k.xv = PlaneCorner(r, kDecalPlaneUMax, kDecalPlaneVMin);
    }
    if (lines.m_case == 1) k.fv = 1.0f / Distance(r.m_planes[kDecalPlaneVMin], k.x1);
    if (lines.m_case == 2) k.fu = 1.0f / Distance(r.m_planes[kDecalPlaneUMin], k.x1);
    return k;
}

// Where the plane through the line and p cuts the edge x1 -> far, as a
// fraction of the edge.
inline float Crossing(const Vec3& p, const DecalLine& line, const Vec3& x1, const Vec3& far) {
    Vec3 n = Cross(line.m_point - p, line.m_direction);
    const float length = std::sqrt(n.LengthSquared() + kCrossingEpsilon);
    n = Vec3(n.x / length, n.y / length, n.z / length);
    return Dot(n, p - x1) / (Dot(n, far - x1) + kCrossingBias);
}

template <uint32_t Case> inline float UCoord(const Vec3& p, const CallConstants& k) {
    if constexpr (Case & 1)
        return Crossing(p, k.line1, k.x1, k.xu);
    else
        return Distance(k.uPlane, p) * k.fu;
}

template <uint32_t Case> inline float VCoord(const Vec3& p, const CallConstants& k) {
    if constexpr (Case & 2)
        return Crossing(p, k.line2, k.x1, k.xv);
    else
        return Distance(k.vPlane, p) * k.fv;
}

// floor(x); 0 when x is not finite. Below 2^23 through the integer
// conversion (quicker than the library's without SSE4.1); above it every
// float is whole already.
inline float FloorOrZero(float x) {
    if (std::fabs(x) < 8388608.0f) {
        const float r = float(int32_t(x));
        return r > x ? r - 1.0f : r;
    }
    return std::fabs(x) <= 3.4028235e38f ? x : 0.0f;
}

// T of one vertex: packed u (sign or time stamp) and packed v (V1 in the
// multiples of 16, alpha + 8 in the remainder).
inline void PackT(float u, float v, const CallConstants& k, float* t) {
    float uu = u * k.uScale + k.uOffset;
    uu = uu > 0.0f ? uu : 0.0f; // also NaN; +0, so that -U keeps the sign
    uu = uu < 0.999f ? uu : 0.999f;
    t[0] = k.permanent ? -uu : uu + k.ts;
    const float v1 = (v * k.vScale - k.vOffset) * k.descVScale + k.descVOffset + 1.0f;
    float alpha = (k.alphaFar - k.alphaNear) * v + k.alphaNear;
    alpha = alpha == alpha ? alpha : 0.0f;
    alpha = alpha > kAlphaLow ? alpha : kAlphaLow;
    alpha = alpha < kAlphaHigh ? alpha : kAlphaHigh;
    t[1] = 16.0f * FloorOrZero(1024.0f * v1) + (alpha + 8.0f);
}

// ---------------------------------------------------------------------------
// Clipping

// Clips the n corners of in against one plane into out (room for 9) and
// returns the new count. outside: bit k set when corner k is outside; not
// all of them are. A polygon that would grow past 9 corners (only float
// noise can make a cut polygon non-convex) keeps its first 9.
template <class L>
uint32_t ClipPolygon(const typename L::Vertex* in, uint32_t n, const DecalPlane& plane, const float* dist,
                     uint32_t outside, typename L::Vertex* out) {
    uint32_t count = 0;
    auto cut = [&](uint32_t i, uint32_t o) {
        if (count >= kDecalPolygonCorners) return;
        const Vec3 d = ToVec(in[i].x) - ToVec(in[o].x);
        float t = dist[i] / Dot(plane.m_normal, d);
        // NaN (a NaN distance counts as inside) and float noise: the cut stays on the edge.
        if (!(t >= 0.0f))
            t = 0.0f;
        else if (t > 1.0f)
            t = 1.0f;
        L::LerpVertex(in[i], in[o], t, out[count++]);
    };
    uint32_t prev = n - 1;
    for (uint32_t cur = 0; cur < n; prev = cur++) {
        const bool prevOut = (outside >> prev) & 1u, curOut = (outside >> cur) & 1u;
        if (!prevOut && curOut) {
            cut(prev, cur);
        } else if (prevOut && !curOut) {
            cut(cur, prev);
            if (count < kDecalPolygonCorners) out[count++] = in[cur];
        } else if (!prevOut) {
            if (count < kDecalPolygonCorners) out[count++] = in[cur];
        }
    }
    return count;
}

constexpr uint32_t kPlaneOrder[kDecalPlaneCount] = {2, 3, 4, 5, 0, 1};

// Clips the polygon in a (n corners) against the planes in the fixed order;
// returns the corner count (0 when nothing is left) and where they lie.
template <class L>
uint32_t ClipAgainstPlanes(typename L::Vertex* a, typename L::Vertex* b, uint32_t n, const DecalPlane* planes,
                           const typename L::Vertex*& result) {
    typename L::Vertex* cur = a;
    typename L::Vertex* other = b;
    for (uint32_t index : kPlaneOrder) {
        const DecalPlane& plane = planes[index];
        float dist[kDecalPolygonCorners];
        uint32_t outside = 0;
        for (uint32_t k = 0; k < n; ++k) {
            dist[k] = Dot(plane.m_normal, ToVec(cur[k].x)) - plane.m_d;
            outside |= uint32_t(dist[k] < 0.0f) << k;
        }
        if (outside == (1u << n) - 1u) return 0;
        if (outside == 0) continue;
        n = ClipPolygon<L>(cur, n, plane, dist, outside, other);
        if (n == 0) return 0;
        typename L::Vertex* swap = cur;
        cur = other;
        other = swap;
    }
    result = cur;
    return n;
}

// ---------------------------------------------------------------------------
// Emission

// True when the writer holds XNpApBpTTn vertices laid out as DecalVertex.
bool IsDecalWriter(const rend::GeometryWriter& w) {
    if (w.Stride() != kDecalVertexBytes) return false;
    const uint8_t* base = w.SlotAt(rend::kSlotPosition).pos;
    if (base == nullptr) return false;
    const struct {
        uint32_t slot;
        size_t offset;
    } elements[] = {{rend::kSlotNormal, offsetof(DecalVertex, np)},
                    {rend::kSlotTangent, offsetof(DecalVertex, ap)},
                    {rend::kSlotBinormal, offsetof(DecalVertex, bp)},
                    {rend::kSlotTexCoord0, offsetof(DecalVertex, t)},
                    {rend::kSlotTexCoord0 + 1, offsetof(DecalVertex, tn)}};
    for (const auto& e : elements)
        if (w.SlotAt(e.slot).pos != base + e.offset) return false;
    return true;
}

inline uint32_t Room(const rend::GeometryWriter& w) {
    return w.VerticesWritten() < w.VerticesLocked() ? w.VerticesLocked() - w.VerticesWritten() : 0;
}

// Fans the first m corners of the polygon around corner m - 1 and appends
// the triangles' packed vertices to the writer. room >= 3m.
template <class L, uint32_t Case>
void EmitFan(rend::GeometryWriter& writer, const typename L::Vertex* poly, uint32_t m,
             const CallConstants& k) {
    // T once per corner; the vertices are then written straight into the
    // writer's memory, field by field (nothing is read back from there).
    float t[kDecalPolygonCorners][2];
    for (uint32_t i = 0; i < m; ++i) {
        const Vec3 p = ToVec(poly[i].x);
        PackT(UCoord<Case>(p, k), VCoord<Case>(p, k), k, t[i]);
    }
    uint8_t* out = writer.AppendVertices(3 * (m - 2));
    if (out == nullptr) return; // the caller has checked the room
    auto put = [&](uint32_t i) {
        const typename L::Vertex& v = poly[i];
        std::memcpy(out + offsetof(DecalVertex, x), v.x, sizeof v.x);
        std::memcpy(out + offsetof(DecalVertex, np), v.np, 3);
        out[offsetof(DecalVertex, np) + 3] = k.w;
        std::memcpy(out + offsetof(DecalVertex, bp), k.bp, sizeof k.bp);
        std::memcpy(out + offsetof(DecalVertex, t), t[i], sizeof t[i]);
        L::WriteFanAttributes(v, out);
        out += kDecalVertexBytes;
    };
    for (uint32_t i = 0; i + 2 < m; ++i) {
        put(i);
        put(i + 1);
        put(m - 1);
    }
}

// The shared loop: Load fills the three corners of triangle i (false skips
// it).
template <class L, uint32_t Case, class Load>
void ClipLoop(rend::GeometryWriter& writer, uint32_t triangles, const DecalPlane* planes,
              const CallConstants& k, const Load& load) {
    typename L::Vertex a[kDecalPolygonCorners], b[kDecalPolygonCorners];
    for (uint32_t i = 0; i < triangles; ++i) {
        if (!load(i, a)) continue;
        const typename L::Vertex* poly = a;
        const uint32_t n = ClipAgainstPlanes<L>(a, b, 3, planes, poly);
        if (n == 0) continue;
        const uint32_t room = Room(writer);
        const uint32_t m = (3 * n < room ? 3 * n : room) / 3;
        if (m < 3) continue;
        EmitFan<L, Case>(writer, poly, m, k);
    }
}

template <class L, uint32_t Case>
void ClipMesh(rend::GeometryWriter& writer, const uint16_t* indices, uint32_t triangles,
              const DecalRequest& r, const DecalMeshSource& source, const DecalUvRect& uv, bool permanent,
              const DecalUvLines& lines) {
    using V = typename L::Vertex;
    const CallConstants k = MakeConstants(r, uv, permanent, true, lines, false);
    const auto* base = static_cast<const uint8_t*>(source.m_vertices);
    const uint32_t vertexCount = source.m_vertexCount;
    ClipLoop<L, Case>(writer, triangles, r.m_planes, k, [&](uint32_t t, V* out) {
        const uint16_t* tri = indices + 3 * size_t(t);
        if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount) return false;
        for (int c = 0; c < 3; ++c) std::memcpy(&out[c], base + size_t(tri[c]) * sizeof(V), sizeof(V));
        return true;
    });
}

template <uint32_t Case>
void ClipLandscape(rend::GeometryWriter& writer, const uint16_t* indices, uint32_t triangles,
                   const DecalRequest& r, const Landscape& land, const LandscapeSector& sector,
                   const DecalUvRect& uv, bool permanent, const DecalUvLines& lines) {
    const CallConstants k = MakeConstants(r, uv, permanent, true, lines, false);
    const float offsetX = float(sector.m_firstColumn) * land.m_cellSize;
    const float offsetZ = float(sector.m_firstRow) * land.m_cellSize;
    // The sector's Tn offset, each taken as 16 bits (the sum wraps around).
    const auto su = uint16_t(int64_t(std::trunc(land.m_invCellsX * float(sector.m_firstColumn) * 32767.0f)));
    const auto sv = uint16_t(int64_t(std::trunc(land.m_invCellsZ * float(sector.m_firstRow) * -32767.0f)));
    ClipLoop<LayoutXNpApTn, Case>(writer, triangles, r.m_planes, k, [&](uint32_t t, VertexXNpApTn* out) {
        const uint16_t* tri = indices + 3 * size_t(t);
        if (tri[0] >= kLandscapeGridVerts || tri[1] >= kLandscapeGridVerts || tri[2] >= kLandscapeGridVerts)
            return false;
        for (int c = 0; c < 3; ++c) {
            const uint32_t i = tri[c];
            VertexXNpApTn& v = out[c];
            v.x[0] = land.m_localPositions[i][0] + offsetX;
            v.x[1] = sector.m_heights[i];
            v.x[2] = land.m_localPositions[i][1] + offsetZ;
            std::memcpy(v.np, sector.m_vertexRecords + 8 * size_t(i), 4);
            std::memcpy(v.ap, sector.m_vertexRecords + 8 * size_t(i) + 4, 4);
            v.tn[0] = int16_t(uint16_t(uint16_t(land.m_baseTn[i][0]) + su));
            v.tn[1] = int16_t(uint16_t(uint16_t(land.m_baseTn[i][1]) + sv));
        }
        return true;
    });
}

template <uint32_t Case>
void ClipRect(rend::GeometryWriter& writer, const DecalRequest& r, const float* box, const DecalUvRect& uv,
              const DecalUvLines& lines) {
    const CallConstants k = MakeConstants(r, uv, true, false, lines, true);
    const Vec3& a = r.m_tangentAxis;
    const Vec3 e = Cross(r.m_normalAxis, a);
    const Vec3 sa = a * r.m_halfSizes.x, se = e * r.m_halfSizes.y, c = r.m_centre;
    const Vec3 corner = Case == 0 ? c + sa + se : k.x1;
    const Vec3 triangles[2][3] = {{c + sa - se, c - sa + se, corner},
                                  {c + sa - se, c - sa - se, c - sa + se}};
    const DecalPlane planes[kDecalPlaneCount] = {{{1, 0, 0}, box[0], 0},   {{0, 1, 0}, box[1], 0},
                                                 {{0, 0, 1}, box[2], 0},   {{-1, 0, 0}, -box[3], 0},
                                                 {{0, -1, 0}, -box[4], 0}, {{0, 0, -1}, -box[5], 0}};
    VertexXNpTn source{};
    source.np[0] = UnitToByte(r.m_normalAxis.x);
    source.np[1] = UnitToByte(r.m_normalAxis.y);
    source.np[2] = UnitToByte(r.m_normalAxis.z);
    ClipLoop<LayoutXNpTn, Case>(writer, 2, planes, k, [&](uint32_t t, VertexXNpTn* out) {
        for (int v = 0; v < 3; ++v) {
            out[v] = source;
            out[v].x[0] = triangles[t][v].x;
            out[v].x[1] = triangles[t][v].y;
            out[v].x[2] = triangles[t][v].z;
        }
        return true;
    });
}

template <class L>
void ClipMeshCase(rend::GeometryWriter& writer, const uint16_t* indices, uint32_t triangles,
                  const DecalRequest& r, const DecalMeshSource& source, const DecalUvRect& uv, bool permanent,
                  const DecalUvLines& lines) {
    switch (lines.m_case) {
    case 0:
        ClipMesh<L, 0>(writer, indices, triangles, r, source, uv, permanent, lines);
        break;
    case 1:
        ClipMesh<L, 1>(writer, indices, triangles, r, source, uv, permanent, lines);
        break;
    case 2:
        ClipMesh<L, 2>(writer, indices, triangles, r, source, uv, permanent, lines);
        break;
    case 3:
        ClipMesh<L, 3>(writer, indices, triangles, r, source, uv, permanent, lines);
        break;
    default:
        break;
    }
}

} // namespace

namespace DecalGeometry {

bool PlanePairLine(const DecalPlane& p, const DecalPlane& q, DecalLine& out) {
    const float c = Dot(p.m_normal, q.m_normal);
    if (std::fabs(c * c - 1.0f) < 0.00001f) return false;
    const float k = 1.0f / (c * c - 1.0f);
    const float a = (p.m_d * c - q.m_d) * k;
    const float b = (q.m_d * c - p.m_d) * k;
    out.m_direction = Cross(q.m_normal, p.m_normal);
    out.m_point = q.m_normal * a + p.m_normal * b;
    return true;
}

DecalUvLines ChooseUvCase(const DecalRequest& request) {
    DecalUvLines lines;
    if (PlanePairLine(request.m_planes[kDecalPlaneUMax], request.m_planes[kDecalPlaneUMin], lines.m_line1))
        lines.m_case |= 1;
    if (PlanePairLine(request.m_planes[kDecalPlaneVMin], request.m_planes[kDecalPlaneVMax], lines.m_line2))
        lines.m_case |= 2;
    return lines;
}

void ClipTriangles(rend::GeometryWriter& writer, const uint16_t* indices, uint32_t indexCount,
                   const DecalRequest& request, const DecalMeshSource& source, const DecalUvRect& uv,
                   uint32_t permanent, const DecalUvLines& lines) {
    if (indices == nullptr || source.m_vertices == nullptr || lines.m_case > 3 || !IsDecalWriter(writer))
        return;
    const uint32_t triangles = indexCount / 3;
    const bool isPermanent = (permanent & 0xFFu) != 0;
    switch (source.m_layout) {
    case kDecalSourceXNpTn:
        ClipMeshCase<LayoutXNpTn>(writer, indices, triangles, request, source, uv, isPermanent, lines);
        break;
    case kDecalSourceXNpApTn:
        ClipMeshCase<LayoutXNpApTn>(writer, indices, triangles, request, source, uv, isPermanent, lines);
        break;
    case kDecalSourceXNpC:
        ClipMeshCase<LayoutXNpC>(writer, indices, triangles, request, source, uv, isPermanent, lines);
        break;
    default:
        break;
    }
}

void ClipTriangles(rend::GeometryWriter& writer, const uint16_t* indices, uint32_t indexCount,
                   const DecalRequest& request, const Landscape& landscape, const LandscapeSector& sector,
                   const DecalUvRect& uv, uint32_t permanent, const DecalUvLines& lines) {
    if (indices == nullptr || landscape.m_localPositions == nullptr || landscape.m_baseTn == nullptr ||
        sector.m_heights == nullptr || sector.m_vertexRecords == nullptr || !IsDecalWriter(writer))
        return;
    const uint32_t t = indexCount / 3;
    const bool p = (permanent & 0xFFu) != 0;
    switch (lines.m_case) {
    case 0:
        ClipLandscape<0>(writer, indices, t, request, landscape, sector, uv, p, lines);
        break;
    case 1:
        ClipLandscape<1>(writer, indices, t, request, landscape, sector, uv, p, lines);
        break;
    case 2:
        ClipLandscape<2>(writer, indices, t, request, landscape, sector, uv, p, lines);
        break;
    case 3:
        ClipLandscape<3>(writer, indices, t, request, landscape, sector, uv, p, lines);
        break;
    default:
        break;
    }
}

void ClipRectangle(rend::GeometryWriter& writer, const DecalRequest& request, const float* box,
                   const DecalUvRect& uv, const DecalUvLines& lines) {
    if (box == nullptr || !IsDecalWriter(writer)) return;
    switch (lines.m_case) {
    case 0:
        ClipRect<0>(writer, request, box, uv, lines);
        break;
    case 1:
        ClipRect<1>(writer, request, box, uv, lines);
        break;
    case 2:
        ClipRect<2>(writer, request, box, uv, lines);
        break;
    case 3:
        ClipRect<3>(writer, request, box, uv, lines);
        break;
    default:
        break;
    }
}

} // namespace DecalGeometry

} // namespace kyv
