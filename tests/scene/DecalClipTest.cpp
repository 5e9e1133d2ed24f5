// The decal geometry builders: triangles wholly inside, wholly outside, cut
// by one and by two planes (with interpolated attributes of each source
// layout), NaN distances, a seven-corner fan, the writer's room, the 85
// triangles of a full candidate list, the packing of u, v, alpha, the time
// stamp and Bp, the uv references of the tilted cases 1 to 3, the landscape
// vertices with their Tn wrap, and the rectangle in a box. Expectations are
// worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Math.h"
#include "core/Timer.h"
#include "scene/DecalClip.h"
#include "scene/DecalRequest.h"
#include "scene/Landscape.h"
#include "render/Geometry.h"

namespace kyv::test {
namespace {

// The decal vertex as stored.
using Out = DecalVertex;

// A source vertex, written out in each layout.
struct Src {
    float x, y, z;
    uint8_t np[4];
    uint8_t ap[4]; // the tangent (XNpApTn) or the colour (XNpC)
    int16_t tn[2];
};

std::vector<uint8_t> Records(const std::vector<Src>& vs, uint32_t layout) {
    std::vector<uint8_t> out;
    for (const Src& v : vs) {
        const float x[3] = {v.x, v.y, v.z};
        const auto* px = reinterpret_cast<const uint8_t*>(x);
        out.insert(out.end(), px, px + 12);
        out.insert(out.end(), v.np, v.np + 4);
        if (layout != kDecalSourceXNpTn) out.insert(out.end(), v.ap, v.ap + 4);
        if (layout != kDecalSourceXNpC) {
            const auto* pt = reinterpret_cast<const uint8_t*>(v.tn);
            out.insert(out.end(), pt, pt + 4);
        }
    }
    return out;
}

Src At(float x, float z) {
    return {x, 0.0f, z, {10, 20, 30, 40}, {50, 60, 70, 80}, {100, -100}};
}

// Past the back plane (y <= 1) of the plain decal.
Src Above(float x, float z) {
    Src s = At(x, z);
    s.y = 1.5f;
    return s;
}

// u and v of a plain decal as the packing stores them: permanent u is -U;
// v from the multiples of 16 of T.y, alpha from the remainder.
float PackedU(const Out& o) {
    return -o.t[0];
}
float PackedV(const Out& o) {
    return std::floor(o.t[1] / 16.0f) / 1024.0f - 1.0f;
}
float PackedAlpha(const Out& o) {
    return o.t[1] - 16.0f * std::floor(o.t[1] / 16.0f) - 8.0f;
}

class DecalClipTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedTime = GetGameTimer().GetGameTime();
        Resize(5120);
        // The plain decal: centre 0, normal up, u along +X, bitangent E = B x A = -Z,
        // half sizes 1: the box |x| <= 1, |y| <= 1, |z| <= 1, u = (1 - x) / 2, v = (1 + z) / 2.
        m_request.Set(nullptr, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1});
    }
    void TearDown() override { GetGameTimer().SetGameTime(m_savedTime); }

    void Resize(uint32_t capacity) {
        m_memory.assign(size_t(capacity) * kDecalVertexBytes + 1, 0xEE);
        m_writer.BeginOver(m_memory.data(), capacity, kDecalVertexFormat);
    }
    uint32_t Count() const { return m_writer.VerticesWritten(); }
    Out Vertex(uint32_t k) const {
        Out o;
        std::memcpy(&o, m_memory.data() + size_t(k) * kDecalVertexBytes, sizeof o);
        return o;
    }
    void Mesh(const std::vector<Src>& vs, const std::vector<uint16_t>& indices, uint32_t layout,
              uint32_t permanent = 1, const DecalUvLines& lines = {}) {
        const std::vector<uint8_t> records = Records(vs, layout);
        const DecalMeshSource source{records.data(), uint32_t(vs.size()), layout};
        DecalGeometry::ClipTriangles(m_writer, indices.data(), uint32_t(indices.size()), m_request, source,
                                     m_uv, permanent, lines);
    }
    void ExpectPosition(uint32_t k, float x, float y, float z) const {
        const Out o = Vertex(k);
        EXPECT_NEAR(o.x[0], x, 1e-5f) << "vertex " << k;
        EXPECT_NEAR(o.x[1], y, 1e-5f) << "vertex " << k;
        EXPECT_NEAR(o.x[2], z, 1e-5f) << "vertex " << k;
    }

    float m_savedTime = 0.0f;
    std::vector<uint8_t> m_memory;
    rend::GeometryWriter m_writer;
    DecalRequest m_request;
    DecalUvRect m_uv;
};

TEST_F(DecalClipTest, TrianglesInsideOutsideAndCutByOneOrTwoPlanes) {
    struct Case {
        const char* name;
        std::vector<Src> triangle;
        std::vector<std::array<float, 2>> out; // (x, z) of the output vertices, y = 0
    };
    const Case cases[] = {
        {"inside",
         {At(-0.5f, -0.5f), At(0.5f, -0.5f), At(0, 0.5f)},
         {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0, 0.5f}}},
        {"outside", {At(2, 0), At(3, 0), At(2, 0.5f)}, {}},
        {"behind the back plane", {Above(0, 0), Above(0.5f, 0), Above(0, 0.5f)}, {}},
        // Plane 3 (x <= 1) cuts corner 1: polygon 0, (1, 0), (1, 0.25), 2, fanned around corner 2.
        {"one plane",
         {At(0, 0), At(2, 0), At(0, 0.5f)},
         {{0, 0}, {1, 0}, {0, 0.5f}, {1, 0}, {1, 0.25f}, {0, 0.5f}}},
        // Plane 3 gives 0, (1, 0), (1, 2), 2; plane 5 (z <= 1) then (0, 1), 0, (1, 0), (1, 1).
        {"two planes", {At(0, 0), At(3, 0), At(0, 3)}, {{0, 1}, {0, 0}, {1, 1}, {0, 0}, {1, 0}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resize(64);
        Mesh(c.triangle, {0, 1, 2}, kDecalSourceXNpApTn);
        ASSERT_EQ(Count(), c.out.size());
        for (uint32_t k = 0; k < c.out.size(); ++k) ExpectPosition(k, c.out[k][0], 0.0f, c.out[k][1]);
    }
    // Inside: the source attributes in the same order, the fourth normal
    // byte the sign of A.z (0 gives 255).
    Resize(64);
    Mesh(cases[0].triangle, {0, 1, 2}, kDecalSourceXNpApTn);
    for (uint32_t k = 0; k < 3; ++k) {
        const Out o = Vertex(k);
        EXPECT_EQ(std::vector<uint8_t>(o.np, o.np + 4), (std::vector<uint8_t>{10, 20, 30, 255}));
        EXPECT_EQ(std::vector<uint8_t>(o.ap, o.ap + 4), (std::vector<uint8_t>{50, 60, 70, 80}));
        EXPECT_EQ(o.tn[0], 100);
        EXPECT_EQ(o.tn[1], -100);
    }
}

TEST_F(DecalClipTest, CutPointsInterpolateEachLayoutsAttributesFromTheInsideCorner) {
    // Corner 1 lies outside plane 3; both cuts are at t = 0.5 from the inside
    // corner; bytes and Tn truncate toward zero.
    Src a = At(0, 0), b = At(2, 0), c = At(0, 0.5f);
    a.np[0] = 0, a.np[1] = 0, a.np[2] = 0;
    b = {2, 0, 0, {200, 100, 51, 7}, {255, 3, 200, 9}, {1000, -1001}};
    c.tn[0] = 0, c.tn[1] = 0;
    // Output 1 is the cut from a toward b, output 4 the cut from c toward b.
    struct Case {
        uint32_t layout;
        uint8_t np1[3], np4[3];
        uint8_t ap1[4], ap4[4];
        int16_t tn1[2], tn4[2];
    };
    const Case cases[] = {
        {kDecalSourceXNpTn,
         {100, 50, 25},
         {105, 60, 40},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {550, -550},
         {500, -500}},
        {kDecalSourceXNpApTn,
         {100, 50, 25},
         {105, 60, 40},
         {152, 31, 135, 80}, // tangent: three bytes interpolated, the fourth from the inside corner
         {152, 31, 135, 80},
         {550, -550},
         {500, -500}},
        {kDecalSourceXNpC,
         {100, 50, 25},
         {105, 60, 40},
         {152, 31, 135, 44},
         {152, 31, 135, 44},
         {0, 0},
         {0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.layout);
        Resize(64);
        Mesh({a, b, c}, {0, 1, 2}, k.layout);
        ASSERT_EQ(Count(), 6u);
        const Out o1 = Vertex(1), o4 = Vertex(4);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(o1.np[i], k.np1[i]) << i;
            EXPECT_EQ(o4.np[i], k.np4[i]) << i;
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(o1.ap[i], k.ap1[i]) << i;
            EXPECT_EQ(o4.ap[i], k.ap4[i]) << i;
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(o1.tn[i], k.tn1[i]) << i;
            EXPECT_EQ(o4.tn[i], k.tn4[i]) << i;
        }
        EXPECT_EQ(Vertex(3).tn[0], o1.tn[0]); // the same cut point in the second fan triangle
    }
}

TEST_F(DecalClipTest, ANaNDistanceCountsAsInsideAndACornerOnAPlaneToo) {
    // Plane 3 of NaN: the triangle it would cut passes whole.
    m_request.m_planes[kDecalPlaneUMax].m_d = std::nanf("");
    Mesh({At(0, 0), At(2, 0), At(0, 0.5f)}, {0, 1, 2}, kDecalSourceXNpApTn);
    ASSERT_EQ(Count(), 3u);
    ExpectPosition(1, 2, 0, 0);
    // Corners exactly on planes 2 and 3 are kept.
    SetUp();
    Mesh({At(-1, 0), At(1, 0), At(0, 1)}, {0, 1, 2}, kDecalSourceXNpApTn);
    EXPECT_EQ(Count(), 3u);
}

TEST_F(DecalClipTest, ATriangleOverAllFourSidesFansSevenCornersAroundTheLastOne) {
    Mesh({At(-2, 0), At(0.5f, -2), At(2, 1.5f)}, {0, 1, 2}, kDecalSourceXNpTn);
    ASSERT_EQ(Count(), 15u); // 7 corners, 5 triangles
    const float first[5][2] = {{1, 1}, {0.6666667f, 1}, {-1, 0.375f}, {-1, -0.8f}, {-0.75f, -1}};
    for (uint32_t t = 0; t < 5; ++t) {
        SCOPED_TRACE(t);
        ExpectPosition(3 * t, first[t][0], 0, first[t][1]);
        ExpectPosition(3 * t + 2, 1, 0, -0.8333333f);
    }
    ExpectPosition(13, 0.9285714f, 0, -1);
}

TEST_F(DecalClipTest, APolygonIsFannedWholeOnlyWhenThreeVerticesPerCornerAreFree) {
    // An inside triangle (3 corners) and a cut one (4 corners: 0, (1, 0), (1, 0.25), 2).
    const std::vector<Src> inside = {At(-0.5f, -0.5f), At(0.5f, -0.5f), At(0, 0.5f)};
    const std::vector<Src> cut = {At(0, 0), At(2, 0), At(0, 0.5f)};
    struct Case {
        const std::vector<Src>* triangle;
        uint32_t capacity, used, expected;
    };
    const Case cases[] = {
        {&inside, 8, 0, 0}, {&inside, 9, 0, 3}, {&inside, 20, 12, 0},  {&inside, 20, 11, 3},
        {&cut, 11, 0, 3},   {&cut, 12, 0, 6},   {&cut, 5120, 5110, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.capacity << " " << c.used);
        Resize(c.capacity);
        if (c.used > 0) {
            std::vector<uint8_t> fill(size_t(c.used) * kDecalVertexBytes, 0);
            ASSERT_TRUE(m_writer.WriteVertices(fill.data(), c.used));
        }
        Mesh(*c.triangle, {0, 1, 2}, kDecalSourceXNpApTn);
        EXPECT_EQ(Count() - c.used, c.expected);
        EXPECT_EQ(m_memory.back(), 0xEE); // nothing past the capacity
    }
    // Room for 3 of the 4 corners of the cut polygon: its first three.
    Resize(11);
    Mesh(cut, {0, 1, 2}, kDecalSourceXNpApTn);
    ExpectPosition(0, 0, 0, 0);
    ExpectPosition(1, 1, 0, 0);
    ExpectPosition(2, 1, 0, 0.25f);
}

TEST(DecalWriter, AWriterOverPlainMemoryHandsOutWholeVerticesUpToItsCapacity) {
    std::vector<uint8_t> memory(4 * kDecalVertexBytes);
    rend::GeometryWriter w;
    w.BeginOver(memory.data(), 4, kDecalVertexFormat);
    EXPECT_EQ(w.Stride(), kDecalVertexBytes);
    EXPECT_EQ(w.SlotAt(rend::kSlotPosition).pos, memory.data());
    EXPECT_EQ(w.SlotAt(rend::kSlotTexCoord0 + 1).pos, memory.data() + 32); // Tn
    EXPECT_EQ(w.AppendVertices(3), memory.data());
    EXPECT_EQ(w.VerticesWritten(), 3u);
    EXPECT_EQ(w.SlotAt(rend::kSlotBinormal).pos, memory.data() + 3 * kDecalVertexBytes + 20);
    EXPECT_EQ(w.AppendVertices(2), nullptr); // one left
    EXPECT_EQ(w.AppendVertices(0), nullptr);
    EXPECT_EQ(w.VerticesWritten(), 3u);
    EXPECT_EQ(w.AppendVertices(1), memory.data() + 3 * kDecalVertexBytes);
    // No memory: nothing is handed out or written.
    w.BeginOver(nullptr, 4, kDecalVertexFormat);
    EXPECT_EQ(w.VerticesLocked(), 0u);
    EXPECT_EQ(w.AppendVertices(1), nullptr);
    EXPECT_FALSE(w.WriteElement(rend::kSlotPosition, 1, 2, 3, 1));
}

TEST_F(DecalClipTest, EightyFiveCandidateTrianglesComeOutInListOrder) {
    std::vector<Src> vs;
    std::vector<uint16_t> indices;
    for (uint32_t t = 0; t < 85; ++t) {
        const float x = -0.9f + 0.02f * float(t);
        vs.insert(vs.end(), {At(x, -0.5f), At(x + 0.01f, -0.5f), At(x, 0.5f)});
        indices.insert(indices.end(), {uint16_t(3 * t + 2), uint16_t(3 * t), uint16_t(3 * t + 1)});
    }
    indices.push_back(0); // 256 entries: the loose one is not a triangle
    Mesh(vs, indices, kDecalSourceXNpApTn);
    ASSERT_EQ(Count(), 255u);
    for (uint32_t t = 0; t < 85; ++t) ExpectPosition(3 * t, -0.9f + 0.02f * float(t), 0, 0.5f);
}

TEST_F(DecalClipTest, RefusedWritersLayoutsAndIndicesBuildNothing) {
    const std::vector<Src> inside = {At(-0.5f, -0.5f), At(0.5f, -0.5f), At(0, 0.5f)};
    Mesh(inside, {0, 1, 3}, kDecalSourceXNpApTn); // index past the vertex count
    EXPECT_EQ(Count(), 0u);
    Mesh(inside, {0, 1, 2}, 7); // not a mesh layout of the decals
    EXPECT_EQ(Count(), 0u);
    Mesh(inside, {0, 1, 2}, kDecalSourceXNpApTn, 1, DecalUvLines{4, {}, {}});
    EXPECT_EQ(Count(), 0u);
    m_writer.BeginOver(m_memory.data(), 100, kDecalSourceXNpTn); // 20-byte vertices
    Mesh(inside, {0, 1, 2}, kDecalSourceXNpApTn);
    EXPECT_EQ(m_writer.VerticesWritten(), 0u);
    // Only the permanent flag's low byte counts: 0x100 is a timed decal.
    Resize(64);
    GetGameTimer().SetGameTime(1.0f);
    Mesh(inside, {0, 1, 2}, kDecalSourceXNpApTn, 0x100);
    ASSERT_EQ(Count(), 3u);
    EXPECT_GE(Vertex(0).t[0], 16.0f);
}

TEST_F(DecalClipTest, PackingOfUVAlphaAndTheTimeStamp) {
    struct Case {
        const char* name;
        float x, z;         // the inside corner read back (u = (1 - x) / 2, v = (1 + z) / 2)
        uint32_t permanent; // else timed
        float time;
        DecalUvRect uv;
        float vScale, vOffset, alphaFar, alphaNear;
        float tx, ty;
    };
    const Case cases[] = {
        // U = 0 stores -0.0 (checked for its sign below); T.y = 16 x 1024 + 1 + 8.
        {"corner u 0 v 0", 1, -1, 1, 0, {}, 1, 0, 1, 1, -0.0f, 16393},
        {"corner u 1 v 1", -1, 1, 1, 0, {}, 1, 0, 1, 1, -0.999f, 16 * 2048 + 9},
        {"negative U", 0.5f, 0, 1, 0, {-0.5f, 0, 1, 1}, 1, 0, 1, 1, -0.0f, 16 * 1536 + 9},
        {"timed, half a second past 1024 s", 0, 0, 0, 1024.5f, {}, 1, 0, 1, 1, 8.5f, 16 * 1536 + 9},
        {"timed, one wrap later", 0, 0, 0, 2048.5f, {}, 1, 0, 1, 1, 8.5f, 16 * 1536 + 9},
        {"timed at 100 s", 1, 0, 0, 100, {}, 1, 0, 1, 1, 1600, 16 * 1536 + 9},
        {"uv rectangle", 0, 0, 1, 0, {0.25f, 0.5f, 0.5f, 2}, 1, 0, 1, 1, -0.5f, 16 * 2560 + 9},
        {"request v scale and offset", 0, 0, 1, 0, {}, 2, 0.25f, 1, 1, -0.5f, 16 * 1792 + 9},
        {"alpha ramp", 0, 0, 1, 0, {}, 1, 0, 1, 0, -0.5f, 16 * 1536 + 8.5f},
        // Alpha clamped to [-8, 7.99]: it never spills into V.
        {"alpha above 8", -1, 1, 1, 0, {}, 1, 0, 20, 1, -0.999f, 16 * 2048 + 15.99f},
        {"alpha below -8", -1, 1, 1, 0, {}, 1, 0, -20, 1, -0.999f, 16 * 2048 + 0.0f},
        {"alpha NaN", -1, 1, 1, 0, {}, 1, 0, std::nanf(""), 1, -0.999f, 16 * 2048 + 8.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resize(64);
        GetGameTimer().SetGameTime(c.time);
        m_uv = c.uv;
        m_request.m_vScale = c.vScale;
        m_request.m_vOffset = c.vOffset;
        m_request.m_alphaFar = c.alphaFar;
        m_request.m_alphaNear = c.alphaNear;
        // A small triangle whose first corner is the one read.
        const float dx = c.x > 0 ? -0.1f : 0.1f, dz = c.z > 0 ? -0.1f : 0.1f;
        Mesh({At(c.x, c.z), At(c.x + dx, c.z), At(c.x, c.z + dz)}, {0, 1, 2}, kDecalSourceXNpApTn,
             c.permanent);
        ASSERT_EQ(Count(), 3u);
        const Out o = Vertex(0);
        EXPECT_FLOAT_EQ(o.t[0], c.tx);
        EXPECT_FLOAT_EQ(o.t[1], c.ty);
        if (c.tx == 0.0f) {
            EXPECT_EQ(std::signbit(o.t[0]), c.permanent != 0);
        }
    }
}

TEST_F(DecalClipTest, BpHoldsTheSizeAndTangentBytesAndNpTheTangentSign) {
    struct Case {
        Vec3 a;
        float sx, sy, uScale, vScale, requestVScale;
        uint8_t bp[4], w;
    };
    const float s = 0.70710677f;
    const Case cases[] = {
        {{1, 0, 0}, 1, 1, 1, 1, 1, {16, 16, 255, 127}, 255},            // 15.9375 rounds to 16
        {{1, 0, 0}, 16, 32, 1, 1, 1, {255, 255, 255, 127}, 255},        // ratios 16 and more: 255
        {{1, 0, 0}, 0.5f, 2, 1, 0.5f, 2, {8, 32, 255, 127}, 255},       // 7.97 -> 8; 2 / (2 x 0.5) = 2 -> 32
        {{1, 0, 0}, 4, 1, 2, 1, 1, {32, 16, 255, 127}, 255},            // 4 / u scale 2
        {{0, 0, -1}, 1, 1, 1, 1, 1, {16, 16, 127, 127}, 0},             // A.z < 0: sign byte 0
        {{-s, 0, s}, 1, 1, 1, 1, 1, {16, 16, 37, 127}, 255},            // trunc(0.1464 x 255)
        {{1, 0, 0}, -1, std::nanf(""), 1, 1, 1, {0, 0, 255, 127}, 255}, // no size: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a.x << " " << c.a.z << " " << c.sx << " " << c.sy);
        Resize(64);
        m_request.Set(nullptr, {0, 0, 0}, {0, 1, 0}, c.a, {4, 4, 1});
        m_request.m_halfSizes = {c.sx, c.sy, 1};
        m_request.m_vScale = c.requestVScale;
        m_uv = {0, 0, c.uScale, c.vScale};
        // Keep the planes of the 4-unit box so that the triangle stays inside.
        Mesh({At(0, 0), At(0.1f, 0), At(0, 0.1f)}, {0, 1, 2}, kDecalSourceXNpTn);
        ASSERT_EQ(Count(), 3u);
        for (uint32_t k = 0; k < 3; ++k) {
            const Out o = Vertex(k);
            EXPECT_EQ(std::vector<uint8_t>(o.bp, o.bp + 4), std::vector<uint8_t>(c.bp, c.bp + 4));
            EXPECT_EQ(o.np[3], c.w);
            EXPECT_EQ(std::vector<uint8_t>(o.ap, o.ap + 4), std::vector<uint8_t>(4, 0)); // XNpTn: Ap 0
        }
    }
}

// A decal whose side planes are tilted so that planes 2 and 3 (tiltU) and
// planes 4 and 5 (tiltV) meet in lines, as skid-mark segments are.
DecalRequest TiltedRequest(bool tiltU, bool tiltV) {
    DecalRequest r;
    r.Set(nullptr, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1});
    if (tiltU) { // plane 2 through (-1, 0, 0), leaning: x + 0.2 z >= -1
        const float l = std::sqrt(1.04f);
        r.m_planes[kDecalPlaneUMin] = {{1 / l, 0, 0.2f / l}, -1 / l, 0};
    }
    if (tiltV) { // plane 5 through (0, 0, 1): 0.2 x - z >= -1
        const float l = std::sqrt(1.04f);
        r.m_planes[kDecalPlaneVMin] = {{0.2f / l, 0, -1 / l}, -1 / l, 0};
    }
    return r;
}

TEST_F(DecalClipTest, TiltedCasesGiveZeroAndOneAtTheirReferenceCorners) {
    // X1 = (1, 0, -1) on planes 3 and 4; Xu on planes 2 and 4; Xv on planes 3 and 5.
    struct Case {
        bool tiltU, tiltV;
        uint32_t uvCase;
        Vec3 xu, xv;
    };
    const Case cases[] = {
        {false, false, 0, {-1, 0, -1}, {1, 0, 1}},
        {true, false, 1, {-0.8f, 0, -1}, {1, 0, 1}},
        {false, true, 2, {-1, 0, -1}, {1, 0, 1.2f}},
        {true, true, 3, {-0.8f, 0, -1}, {1, 0, 1.2f}},
    };
    // A square of two triangles over the whole box, in the middle plane.
    const std::vector<Src> square = {At(-3, -3), At(3, -3), At(3, 3), At(-3, 3)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uvCase);
        m_request = TiltedRequest(c.tiltU, c.tiltV);
        const DecalUvLines lines = DecalGeometry::ChooseUvCase(m_request);
        ASSERT_EQ(lines.m_case, c.uvCase);
        Resize(64);
        Mesh(square, {0, 1, 2, 0, 2, 3}, kDecalSourceXNpApTn, 1, lines);
        ASSERT_GT(Count(), 0u);
        const Vec3 x1(1, 0, -1);
        bool seen[3] = {};
        for (uint32_t k = 0; k < Count(); ++k) {
            const Out o = Vertex(k);
            const Vec3 p(o.x[0], o.x[1], o.x[2]);
            if (Vec3::IsNear(p, x1, 1e-4f)) {
                seen[0] = true;
                EXPECT_NEAR(PackedU(o), 0.0f, 1e-4f);
                EXPECT_NEAR(PackedV(o), 0.0f, 1.5f / 1024);
            }
            if (Vec3::IsNear(p, c.xu, 1e-4f)) {
                seen[1] = true;
                EXPECT_FLOAT_EQ(PackedU(o), 0.999f);
                EXPECT_NEAR(PackedV(o), 0.0f, 1.5f / 1024);
            }
            if (Vec3::IsNear(p, c.xv, 1e-4f)) {
                seen[2] = true;
                EXPECT_NEAR(PackedU(o), 0.0f, 1e-4f);
                EXPECT_NEAR(PackedV(o), 1.0f, 1.5f / 1024);
            }
            EXPECT_FLOAT_EQ(PackedAlpha(o), 1.0f);
        }
        EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
    }
}

TEST_F(DecalClipTest, PlanePairLinesMeetWhereBothPlanesHold) {
    DecalLine line;
    ASSERT_TRUE(DecalGeometry::PlanePairLine({{1, 0, 0}, 1, 0}, {{0, 1, 0}, 2, 0}, line));
    EXPECT_EQ(line.m_point, Vec3(1, 2, 0));
    EXPECT_EQ(line.m_direction, Vec3(0, 0, -1));
    line = {};
    EXPECT_FALSE(DecalGeometry::PlanePairLine({{1, 0, 0}, 1, 0}, {{-1, 0, 0}, 1, 0}, line));
    EXPECT_EQ(line.m_direction, Vec3(0, 0, 0));
    EXPECT_EQ(DecalGeometry::ChooseUvCase(m_request).m_case, 0u);
}

TEST_F(DecalClipTest, TheRectangleIsCutToTheBoxWithTheNormalAxisPacked) {
    struct Case {
        const char* name;
        float box[6];
        uint32_t count;
    };
    const Case cases[] = {
        {"box around it", {-5, -5, -5, 5, 5, 5}, 6},
        {"box over half of it", {0, -5, -5, 5, 5, 5}, 9}, // polygons of 4 and 3 corners
        {"box beside it", {2, -5, -5, 5, 5, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resize(64);
        DecalGeometry::ClipRectangle(m_writer, m_request, c.box, m_uv, {});
        ASSERT_EQ(Count(), c.count);
        for (uint32_t k = 0; k < Count(); ++k) {
            const Out o = Vertex(k);
            EXPECT_GE(o.x[0], c.box[0] - 1e-6f);
            // B = (0, 1, 0): trunc((B + 1) x 0.5 x 255) per component.
            EXPECT_EQ(std::vector<uint8_t>(o.np, o.np + 4), (std::vector<uint8_t>{127, 255, 127, 255}));
            EXPECT_EQ(std::vector<uint8_t>(o.ap, o.ap + 4), std::vector<uint8_t>(4, 0));
            EXPECT_EQ(o.tn[0], 0);
            EXPECT_EQ(o.tn[1], 0);
            EXPECT_TRUE(std::signbit(o.t[0])); // always permanent
            EXPECT_NEAR(PackedU(o), std::min(0.999f, (1 - o.x[0]) / 2), 1e-5f);
        }
    }
    // Whole: ((+A, -E), (-A, +E), (+A, +E)) then ((+A, -E), (-A, -E), (-A, +E)).
    Resize(64);
    DecalGeometry::ClipRectangle(m_writer, m_request, cases[0].box, m_uv, {});
    const float corners[6][2] = {{1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    for (uint32_t k = 0; k < 6; ++k) ExpectPosition(k, corners[k][0], 0, corners[k][1]);
    // Tilted: the first triangle's third corner is X1, and Xu, Xv are the
    // rectangle's corners (-A, +E) and (+A, -E).
    m_request = TiltedRequest(true, true);
    const DecalUvLines lines = DecalGeometry::ChooseUvCase(m_request);
    ASSERT_EQ(lines.m_case, 3u);
    Resize(64);
    DecalGeometry::ClipRectangle(m_writer, m_request, cases[0].box, m_uv, lines);
    ASSERT_EQ(Count(), 6u);
    ExpectPosition(2, 1, 0, -1);
    EXPECT_NEAR(PackedU(Vertex(2)), 0.0f, 1e-4f);
    EXPECT_NEAR(PackedV(Vertex(2)), 0.0f, 1.5f / 1024);
    EXPECT_FLOAT_EQ(PackedU(Vertex(1)), 0.999f);        // Xu = (-1, 0, -1)
    EXPECT_NEAR(PackedV(Vertex(0)), 1.0f, 1.5f / 1024); // Xv = (1, 0, 1)
    // No box: nothing.
    DecalGeometry::ClipRectangle(m_writer, m_request, nullptr, m_uv, lines);
    EXPECT_EQ(Count(), 6u);
}

TEST_F(DecalClipTest, LandscapeVerticesAreAssembledFromTheSectorAndTheGrid) {
    Landscape land;
    ASSERT_TRUE(land.SetGrid(64, 64, 1.0f, 0.0f));
    land.BuildSharedGeometry();
    ASSERT_NE(land.m_localPositions, nullptr);
    LandscapeSector sector;
    sector.m_firstColumn = 32;
    sector.m_firstRow = 32;
    sector.m_heights = new float[kLandscapeSectorVerts]();
    sector.m_vertexRecords = new uint8_t[kLandscapeSectorVerts * 8]();
    for (uint32_t i = 0; i < kLandscapeSectorVerts; ++i) {
        sector.m_heights[i] = 0.01f * float(i % 7);
        for (uint32_t b = 0; b < 8; ++b) sector.m_vertexRecords[8 * i + b] = uint8_t(i + 16 * b);
    }
    // Tn offset of the sector: su = trunc(32 / 64 x 32767) = 16383, sv = -16383.
    land.m_baseTn[0][0] = 32767;  // + 16383 wraps to -16386
    land.m_baseTn[0][1] = -32760; // - 16383 wraps to 16393
    // Cell 0 of the sector, world x and z 0..1, under a decal centred on it.
    m_request.Set(nullptr, {0.5f, 0, 0.5f}, {0, 1, 0}, {1, 0, 0}, {2, 2, 2});
    const uint16_t indices[] = {0, 34, 33, 0, 1089, 1};
    DecalGeometry::ClipTriangles(m_writer, indices, 6, m_request, land, sector, m_uv, 1, {});
    ASSERT_EQ(Count(), 3u); // the triple with a skirt index is skipped
    const uint16_t expected[3] = {0, 34, 33};
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const uint32_t i = expected[k];
        ExpectPosition(k, float(i % 33), sector.m_heights[i], float(i / 33));
        const Out o = Vertex(k);
        EXPECT_EQ(o.np[0], uint8_t(i));
        EXPECT_EQ(o.np[2], uint8_t(i + 32));
        EXPECT_EQ(o.ap[0], uint8_t(i + 64));
        EXPECT_EQ(o.ap[3], uint8_t(i + 112));
    }
    EXPECT_EQ(Vertex(0).tn[0], -16386);
    EXPECT_EQ(Vertex(0).tn[1], 16393);
    EXPECT_EQ(Vertex(1).tn[0], int16_t(land.m_baseTn[34][0] + 16383));
    EXPECT_EQ(Vertex(1).tn[1], int16_t(land.m_baseTn[34][1] - 16383));
    // Without the sector's arrays nothing is built.
    delete[] sector.m_heights;
    sector.m_heights = nullptr;
    DecalGeometry::ClipTriangles(m_writer, indices, 3, m_request, land, sector, m_uv, 1, {});
    EXPECT_EQ(Count(), 3u);
}

} // namespace
} // namespace kyv::test
