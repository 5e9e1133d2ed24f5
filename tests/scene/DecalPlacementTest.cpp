// Decal placement: which mesh triangles are gathered (facing limit, the
// bounding-sphere estimate, the first 85, refused surfaces), placing and
// storing on meshes, landscape sectors and leaf boxes (lowViolence), the
// frame's job list, the leaves' placement calls, the vertex painter, and
// the zone fields placement and painting read.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "SceneTestSupport.h"
#include "core/Timer.h"
#include "scene/DecalPlacement.h"
#include "scene/DecalsSystem.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "render/Geometry.h"
#include "render/RenderModel.h"

namespace kyv::test {
namespace {

// Radians in one degree.
constexpr float kDegrees = 3.14159265f / 180.0f;

struct MeshVertex { // XNpTn
    float x[3];
    uint8_t np[4];
    int16_t tn[2];
};
// The vertices are handed over as raw bytes, so padding would shift every vertex after the first.
static_assert(sizeof(MeshVertex) == 20);

// A triangle-list mesh surface of layout 6, every triangle its own three
// vertices.
struct Mesh {
    // Triangles share no vertices: triangle t owns vertices and indices 3t to 3t + 2 and centre t.
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<Vec3> centres;

    // Appends one triangle. The corner order decides which way it faces: the normal is (c - a) x
    // (b - a). The packed bytes are the same for every vertex, so they cannot tell a test which
    // way a triangle points.
    void Add(const Vec3& a, const Vec3& b, const Vec3& c) {
        for (const Vec3& p : {a, b, c}) {
            MeshVertex v{};
            v.x[0] = p.x, v.x[1] = p.y, v.x[2] = p.z;
            v.np[1] = 255;
            // Taken before the push, so the size is the index of the vertex about to be added. The
            // cast limits a mesh to 65536 vertices.
            indices.push_back(uint16_t(vertices.size()));
            vertices.push_back(v);
        }
        centres.push_back((a + b + c) * (1.0f / 3.0f));
    }
    // A triangle around m in the plane y = m.y, facing +y (up) or -y.
    void AddFlat(const Vec3& m, float d, bool up = true) {
        // With d = 0.4 the edges are (0.8, 0, 0) and (0, 0, 0.8), and (c - a) x (b - a) points
        // along +y. Swapping b and c reverses it. The mean of the corners is not m but lies d / 3
        // lower in x and in z.
        const Vec3 a = m + Vec3{-d, 0, -d}, b = m + Vec3{d, 0, -d}, c = m + Vec3{-d, 0, d};
        up ? Add(a, b, c) : Add(a, c, b);
    }
    // The surface points into this mesh's vectors, so it is valid only while the mesh lives and
    // until the next Add, which may move them.
    LeafSurface Surface() const {
        LeafSurface s;
        s.m_vertexLayout = kDecalSourceXNpTn;
        s.m_vertices = reinterpret_cast<const uint8_t*>(vertices.data());
        s.m_triangles = indices.data();
        s.m_centres = centres.data();
        s.m_vertexCount = uint32_t(vertices.size());
        s.m_triangleCount = uint32_t(centres.size());
        for (size_t i = 0; i < indices.size(); ++i) {
            const MeshVertex& v = vertices[indices[i]];
            const Vec3 d = Vec3{v.x[0], v.x[1], v.x[2]} - centres[i / 3];
            // One radius serves the whole surface: the longest distance from any corner to the
            // centre of its own triangle. For AddFlat with d = 0.4 the far corner is (0.533,
            // -0.267) from the centre in x and z, which gives about 0.596.
            s.m_radius = std::max(s.m_radius, std::sqrt(d.LengthSquared()));
        }
        return s;
    }
};

// A writer over memory of its own, laid out for decal vertices.
struct Output {
    // Declared before the writer and sized for the largest build. It must not be resized
    // afterwards, because the writer keeps writing at the address it was given.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kDecalTempVertices) * kDecalVertexBytes, 0);
    rend::GeometryWriter writer;
    Output() { writer.BeginOver(bytes.data(), kDecalTempVertices, kDecalVertexFormat); }
    uint32_t Count() const { return writer.VerticesWritten(); }
};

// A decal that lies flat: normal +y, tangent +x and the same half size along each axis, so half =
// 0.6 covers 0.6 to either side of the centre. The kind may be null where only the geometry
// builders are called.
DecalRequest UpRequest(const DecalDescription* kind, const Vec3& centre, float half) {
    DecalRequest r;
    r.Set(kind, centre, {0, 1, 0}, {1, 0, 0}, {half, half, half});
    return r;
}

// ---------------------------------------------------------------------------
// Gathering

struct FacingCase {
    float degrees; // between the triangle's normal and B
    bool used;
};

TEST(DecalGathering, OnlyTrianglesFacingTheNormalAxisBeyondTheLimitAreUsed) {
    // The limit falls between the cosines of 75 and 76 degrees, 0.259 and 0.242. The row with -75
    // tilts the other way and has the same cosine, so it is used as well.
    const FacingCase cases[] = {{0, true},   {60, true},   {75, true},   {76, false},
                                {90, false}, {120, false}, {180, false}, {-75, true}};
    const DecalRequest request = UpRequest(nullptr, {0, 0, 0}, 2.0f);
    for (const FacingCase& c : cases) {
        SCOPED_TRACE(c.degrees);
        // Edges u and w turned about x: normal (0, cos, sin), so n . B = cos.
        const float a = c.degrees * kDegrees;
        const Vec3 u{1, 0, 0}, w{0, -std::sin(a), std::cos(a)};
        // Puts the triangle around the origin, well inside a decal of half size 2. Nothing is
        // clipped, so the result is either its three corners or nothing, and facing alone decides.
        const Vec3 p0 = (u + w) * -0.5f;
        Mesh mesh;
        mesh.Add(p0, p0 + u, p0 + w);
        Output out;
        EXPECT_EQ(DecalGeometry::BuildOnMesh(out.writer, request, mesh.Surface(), 1), c.used ? 3u : 0u);
    }
}

TEST(DecalGathering, ATriangleReachingIntoTheDecalIsKeptHoweverFarItsCentre) {
    // A sliver 30 units long: its centre lies 10 units off, one end inside.
    Mesh mesh;
    // The centre's x is (0.2 + 30 + 0.2) / 3 = 10.13, far beyond the decal's 0.5, while the
    // surface radius is about 19.9. Measuring to the centre without allowing for that radius would
    // lose the triangle.
    mesh.Add({0.2f, 0, -0.2f}, {30, 0, -0.2f}, {0.2f, 0, 0.2f});
    Output out;
    EXPECT_GT(DecalGeometry::BuildOnMesh(out.writer, UpRequest(nullptr, {0, 0, 0}, 0.5f), mesh.Surface(), 1),
              0u);
}

TEST(DecalGathering, TheFirstEightyFivePassingTrianglesAreCut) {
    // 150 small triangles inside the box; every fifth faces away and every
    // seventh lies far outside the decal's sphere: neither takes a place.
    Mesh mesh;
    // Indices of the triangles expected to pass, in mesh order.
    std::vector<uint16_t> passing;
    for (uint32_t i = 0; i < 150; ++i) {
        const bool away = i % 5 == 1, far = i % 7 == 3;
        // The near triangles lie on a grid from -4 to 4 in x and z, and the grid repeats after 81.
        // With d = 0.3 they reach 4.3 at most, inside the half size of 5, so each one yields
        // exactly three vertices.
        const Vec3 m = far ? Vec3{60, 0, 0} : Vec3{float(i % 9) - 4.0f, 0, float(i / 9 % 9) - 4.0f};
        mesh.AddFlat(m, 0.3f, !away);
        if (!away && !far)
            for (uint32_t k = 0; k < 3; ++k) passing.push_back(uint16_t(3 * i + k));
    }
    // Of 150 triangles 30 face away and 21 lie far off, 4 of them both, which leaves 103. More
    // than 85 must pass, or the limit would not be tested.
    ASSERT_GT(passing.size(), 3u * 85);
    passing.resize(3 * 85);
    const LeafSurface surface = mesh.Surface();
    const DecalRequest request = UpRequest(nullptr, {0, 0, 0}, 5.0f);
    Output out, expected;
    EXPECT_EQ(DecalGeometry::BuildOnMesh(out.writer, request, surface, 1), 3u * 85);
    // The expected bytes come from clipping the hand-picked list directly. Comparing them byte for
    // byte also checks that the gathering keeps mesh order.
    const DecalMeshSource source{surface.m_vertices, surface.m_vertexCount, kDecalSourceXNpTn};
    DecalGeometry::ClipTriangles(expected.writer, passing.data(), uint32_t(passing.size()), request, source,
                                 {}, 1, DecalGeometry::ChooseUvCase(request));
    ASSERT_EQ(expected.Count(), out.Count());
    EXPECT_EQ(std::memcmp(out.bytes.data(), expected.bytes.data(), size_t(out.Count()) * kDecalVertexBytes),
              0);
}

struct RefusedCase {
    const char* what;
    // Lambdas without captures convert to this pointer type, so each row can carry its own edit of
    // the surface.
    void (*edit)(LeafSurface&);
    uint32_t built; // vertices added
};

TEST(DecalGathering, SurfacesThatCannotBeReadBuildNothingAndBadTrianglesArePassedOver) {
    // The second triangle uses vertices 3, 4 and 5. A count of 5 rules out the last of them, so
    // only the first triangle's 3 vertices remain, and a count of 0 rules out both triangles.
    const RefusedCase cases[] = {
        {"the surface as it is", [](LeafSurface&) {}, 6},
        {"an unsupported layout", [](LeafSurface& s) { s.m_vertexLayout = 7; }, 0},
        {"no vertices", [](LeafSurface& s) { s.m_vertices = nullptr; }, 0},
        {"no indices", [](LeafSurface& s) { s.m_triangles = nullptr; }, 0},
        {"no centres", [](LeafSurface& s) { s.m_centres = nullptr; }, 0},
        {"the second triangle names a vertex past the count", [](LeafSurface& s) { s.m_vertexCount = 5; }, 3},
        {"no vertex count", [](LeafSurface& s) { s.m_vertexCount = 0; }, 0},
        {"no triangles", [](LeafSurface& s) { s.m_triangleCount = 0; }, 0},
    };
    Mesh mesh;
    mesh.AddFlat({-0.5f, 0, 0}, 0.2f);
    mesh.AddFlat({0.5f, 0, 0}, 0.2f);
    const DecalRequest request = UpRequest(nullptr, {0, 0, 0}, 2.0f);
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each row because the edit changes it.
        LeafSurface surface = mesh.Surface();
        c.edit(surface);
        Output out;
        ASSERT_NE(out.writer.AppendVertices(2), nullptr); // builders append after what is there
        // The builder returns the writer's total, not what it added, so the two vertices already
        // there are part of the result.
        EXPECT_EQ(DecalGeometry::BuildOnMesh(out.writer, request, surface, 1), 2 + c.built);
    }
}

// ---------------------------------------------------------------------------
// Placing and storing over the recording device

constexpr char kPlacementFolder[] = "kyv-decal-placement";

class DecalPlacementTest : public rend::test::DataFolderFixture<kPlacementFolder> {
protected:
    // The kinds file must be in place before the decal system starts and the kinds are looked up.
    // The base fixture and the device come first of all.
    void SetUp() override {
        DataFolderFixture::SetUp();
        ASSERT_TRUE(rend::CreateDevice(64, 64, false));
        rend::test::TestFiles()["GameData\\decals.dat"] = "plain { }\nblood { violence }\n";
        GetGameTimer().SetGameTime(0.0f);
        m_system.Init();
        m_plain = m_system.FindDescription("plain");
        m_blood = m_system.FindDescription("blood");
        ASSERT_NE(m_plain, nullptr);
        ASSERT_NE(m_blood, nullptr);
        // Guards the low-violence test: if the flag were not read from the file, that test would
        // compare two harmless kinds.
        ASSERT_NE(m_blood->m_violence, 0);
        // Scene nodes reach the decal system through this global, so their calls need it set.
        SetDecalsSystem(&m_system);
        // A floor of four triangles under the origin.
        for (float x : {-0.5f, 0.5f})
            for (float z : {-0.5f, 0.5f}) m_floor.AddFlat({x, 0, z}, 0.4f);
    }
    // Undoes the globals a test may have changed, so that nothing carries over to the next one.
    // The global pointer is cleared before the system shuts down, and the landscape pointer may
    // refer to a test's local object.
    void TearDown() override {
        SetDecalsSystem(nullptr);
        GetScene().m_landscape = nullptr;
        g_lowViolence.SetInt(0);
        m_system.Shutdown();
        DataFolderFixture::TearDown();
    }

    // The stored span of a handle (null when no block has its id).
    const DecalSpan* SpanOf(uint32_t handle) const {
        // A handle packs the list in bits 0 to 7, the slot in its block in bits 8 to 15 and the
        // block's id above them. So 0x00030201 means list 1, slot 2, block 3. The list number is
        // checked first because it indexes the lists.
        if ((handle & 0xFF) >= m_system.GetListCount()) return nullptr;
        for (const DecalBlock* b = m_system.GetList(handle & 0xFF).m_first; b != nullptr; b = b->m_next)
            if (b->m_id == handle >> 16) return &b->m_decals[handle >> 8 & 0xFF];
        return nullptr;
    }
    // Registers an owner without lights and returns its number, which is its place in registration
    // order.
    uint32_t Owner() {
        m_system.AddOwner(nullptr);
        return uint32_t(m_system.GetOwnerCount() - 1);
    }

    DecalsSystem m_system;
    const DecalDescription* m_plain = nullptr;
    const DecalDescription* m_blood = nullptr;
    Mesh m_floor;
};

TEST_F(DecalPlacementTest, PlaceOnSurfaceStoresWhatTheBuilderMade) {
    for (bool permanent : {true, false}) {
        SCOPED_TRACE(permanent ? "permanent" : "timed");
        // Clear drops the owners along with the decals, so each pass has to register its own.
        m_system.Clear();
        const uint32_t owner = Owner();
        const DecalRequest request = UpRequest(m_plain, {0.1f, 0, 0.2f}, 0.6f);
        const LeafSurface surface = m_floor.Surface();
        Output expected;
        // The same build made directly, with the last argument 1 for a permanent decal and 0 for a
        // timed one. Its vertices are what the system should have produced.
        const uint32_t n = DecalGeometry::BuildOnMesh(expected.writer, request, surface, permanent ? 1 : 0);
        ASSERT_GT(n, 0u);
        const uint32_t handle = m_system.PlaceOnSurface(owner, request, surface, permanent);
        ASSERT_NE(handle, 0u);
        const DecalSpan* span = SpanOf(handle);
        ASSERT_NE(span, nullptr);
        EXPECT_EQ(span->m_count, n);
        // The system's temporary vertices still hold the latest build, so they have to be compared
        // before anything else is placed.
        EXPECT_EQ(std::memcmp(m_system.TempVertices(), expected.bytes.data(), size_t(n) * kDecalVertexBytes),
                  0);
        // Permanence belongs to the list's key, and the low byte of the handle names the list.
        EXPECT_EQ(m_system.GetListKey(handle & 0xFF).m_permanent, permanent ? 1 : 0);
    }
    // Nothing built, nothing stored.
    const DecalRequest above = UpRequest(m_plain, {0, 10, 0}, 0.6f);
    EXPECT_EQ(m_system.PlaceOnSurface(0, above, m_floor.Surface(), true), 0u);
    // One and not two, because the second pass cleared the first pass's decal. The failed
    // placement added none.
    EXPECT_EQ(m_system.CountDecalLinks(), 1u);
}

struct ViolenceCase {
    const char* kind;
    int lowViolence;
    bool placed;
};

TEST_F(DecalPlacementTest, ViolentKindsAreHeldBackWhileLowViolenceIsOn) {
    const ViolenceCase cases[] = {
        {"blood", 1, false}, {"blood", 0, true}, {"plain", 1, true}, {"plain", 0, true}};
    // The minimum corner, then the maximum corner.
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    for (const ViolenceCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.lowViolence ? " low" : " full"));
        m_system.Clear();
        const uint32_t owner = Owner();
        g_lowViolence.SetInt(c.lowViolence);
        const DecalRequest request = UpRequest(m_system.FindDescription(c.kind), {0, 0, 0}, 0.6f);
        EXPECT_EQ(m_system.PlaceOnSurface(owner, request, m_floor.Surface(), true) != 0, c.placed);
        EXPECT_EQ(m_system.PlaceInBox(owner, request, box) != 0, c.placed);
        // Each row tries the same decal once on the surface and once in the box, so a kind that is
        // let through leaves two links.
        EXPECT_EQ(m_system.CountDecalLinks(), c.placed ? 2u : 0u);
    }
}

TEST_F(DecalPlacementTest, LandscapeSurfacesUseTheScenesLandscape) {
    Landscape land;
    // The shared geometry is built from the grid, so the grid size has to be set first.
    ASSERT_TRUE(land.SetGrid(64, 64, 1.0f, 0.0f));
    land.BuildSharedGeometry();
    ASSERT_NE(land.m_localPositions, nullptr);
    LandscapeSector sector;
    sector.m_firstColumn = 32;
    sector.m_firstRow = 32;
    // The parentheses set all heights to zero, which makes the sector flat ground at the decal's
    // own height.
    sector.m_heights = new float[kLandscapeSectorVerts]();
    sector.m_vertexRecords = new uint8_t[kLandscapeSectorVerts * 8]();
    LeafSurface surface;
    // Sends the placement to the sector instead of mesh data; this surface has no vertices or
    // triangles of its own.
    surface.m_landscape = 1;
    surface.m_sector = &sector;
    const uint32_t owner = Owner();
    const DecalRequest request = UpRequest(m_plain, {2.5f, 0, 3.5f}, 1.0f);

    EXPECT_EQ(m_system.PlaceOnSurface(owner, request, surface, true), 0u); // the scene has no landscape
    GetScene().m_landscape = &land;
    Output expected;
    // Built directly from the same landscape and sector, to compare with what the system makes
    // through the scene.
    const uint32_t n = DecalGeometry::BuildOnLandscape(expected.writer, request, land, sector, 1);
    ASSERT_GT(n, 0u);
    const uint32_t handle = m_system.PlaceOnSurface(owner, request, surface, true);
    ASSERT_NE(handle, 0u);
    ASSERT_NE(SpanOf(handle), nullptr);
    EXPECT_EQ(SpanOf(handle)->m_count, n);
    EXPECT_EQ(std::memcmp(m_system.TempVertices(), expected.bytes.data(), size_t(n) * kDecalVertexBytes), 0);
    // Every vertex lies over the decal's rectangle.
    for (uint32_t k = 0; k < n; ++k) {
        // The position is the first 12 bytes of a decal vertex. It is copied out because the byte
        // buffer holds no float objects to point at. The centre (2.5, 3.5) and half size 1 give
        // the limits 1.5 to 3.5 in x and 2.5 to 4.5 in z.
        float x[3];
        std::memcpy(x, expected.bytes.data() + size_t(k) * kDecalVertexBytes, sizeof x);
        EXPECT_TRUE(x[0] >= 1.5f - 1e-4f && x[0] <= 3.5f + 1e-4f && x[2] >= 2.5f - 1e-4f &&
                    x[2] <= 4.5f + 1e-4f)
            << k;
    }
    // A sector surface without its sector: nothing.
    surface.m_sector = nullptr;
    EXPECT_EQ(m_system.PlaceOnSurface(owner, request, surface, true), 0u);
}

TEST_F(DecalPlacementTest, JobsRunInQueueOrderAsTimedDecalsAndTheListEmpties) {
    // Two equal surfaces share one list, so the slot numbers below show the order in which the
    // jobs ran.
    const LeafSurface surfaces[2] = {m_floor.Surface(), m_floor.Surface()};
    const DecalRequest request = UpRequest(m_plain, {0, 0, 0}, 0.6f);
    // Registers owners 0, 1 and 2. They are queued in a different order, so a run sorted by owner
    // would give other masks.
    for (uint32_t o = 0; o < 3; ++o) Owner();
    // Owner 2 first (two surfaces), then 0, then 1 (one surface each).
    m_system.QueuePlacement(2, request, surfaces, 2);
    m_system.QueuePlacement(0, request, surfaces, 1);
    m_system.QueuePlacement(1, request, surfaces, 1);
    EXPECT_EQ(m_system.GetJobCount(), 3u);
    EXPECT_EQ(m_system.CountDecalLinks(), 0u); // nothing placed before the run
    m_system.RunPlacementJobs();
    EXPECT_EQ(m_system.GetJobCount(), 0u);
    EXPECT_EQ(m_system.GetFrameStats().m_maxJobs, 3u);
    ASSERT_EQ(m_system.GetListCount(), 1u);
    // Queued decals are timed ones, unlike those a leaf places at once.
    EXPECT_EQ(m_system.GetListKey(0).m_permanent, 0);
    const DecalBlock* block = m_system.GetList(0).m_first;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->m_decalCount, 4u);
    // Slots in run order: owner 2 holds 0 and 1, owner 0 slot 2, owner 1 slot 3.
    const uint32_t expected[3] = {0b0100u, 0b1000u, 0b0011u};
    uint32_t masks = 0;
    // A block's masks are chained through cell indices, and a negative index ends the chain.
    // Counting the steps shows that each owner has one mask and no more.
    for (int32_t c = block->m_firstMaskCell; c >= 0; c = m_system.Cells().At(c).m_next, ++masks) {
        const DecalMask* mask = m_system.Cells().At(c).m_mask;
        ASSERT_NE(mask, nullptr);
        ASSERT_LT(mask->m_owner, 3u);
        EXPECT_EQ(mask->m_bits[0], expected[mask->m_owner]) << mask->m_owner;
    }
    EXPECT_EQ(masks, 3u);

    // The 33rd job of a frame is dropped; the statistic keeps the most.
    for (uint32_t j = 0; j < 40; ++j) m_system.QueuePlacement(0, request, surfaces, 1);
    // Of the 40 queued jobs 8 are dropped, so the queue stays at its limit of 32.
    EXPECT_EQ(m_system.GetJobCount(), kDecalMaxJobs);
    m_system.RunPlacementJobs();
    EXPECT_EQ(m_system.GetFrameStats().m_maxJobs, 32u);
    // The 4 decals from the first run plus one for each of the 32 jobs kept, each with a single
    // surface.
    EXPECT_EQ(m_system.CountDecalLinks(), 4u + 32u);
    m_system.QueuePlacement(0, request, surfaces, 1);
    m_system.RunPlacementJobs();
    // The last run had one job, so an unchanged 32 shows that the statistic is a maximum and not
    // the latest count.
    EXPECT_EQ(m_system.GetFrameStats().m_maxJobs, 32u);
    // Clear empties a queue that has not run.
    m_system.QueuePlacement(0, request, surfaces, 1);
    m_system.Clear();
    EXPECT_EQ(m_system.GetJobCount(), 0u);
}

// ---------------------------------------------------------------------------
// The leaves' calls

struct PlaceCase {
    const char* what;
    bool inBox;
    // Has an effect only when the leaf also has a sector; two rows below differ in that alone.
    bool lastSurface;
    bool sector;
    bool firstAway; // surface 0 faces away: nothing lands on it
    // How many handles the caller's array may take.
    uint32_t room;
    uint32_t placed;
    std::vector<uint8_t> shadings; // of the surfaces the handles name, in order
};

TEST_F(DecalPlacementTest, PlaceDecalFillsItsRoomWithNonZeroHandles) {
    Mesh away;
    away.AddFlat({0, 0, 0}, 0.4f, false);
    // Only a non-null pointer is needed here: the leaf's choice of surface depends on whether it
    // has a sector.
    int dummySector = 0;
    const std::vector<PlaceCase> cases = {
        {"every surface", false, false, false, false, 9, 3, {10, 11, 12}},
        {"room for two", false, false, false, false, 2, 2, {10, 11}},
        {"no room", false, false, false, false, 0, 0, {}},
        {"a surface without a decal takes no room", false, false, false, true, 2, 2, {11, 12}},
        {"the last surface of a leaf with a sector", false, true, true, false, 9, 1, {12}},
        {"the last-surface flag without a sector: every surface",
         false,
         true,
         false,
         false,
         9,
         3,
         {10, 11, 12}},
        {"in the cell box", true, false, false, false, 9, 1, {0}},
        {"in the cell box without room", true, false, false, false, 0, 0, {}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Also drops the owner registered by the row before, which is why each new leaf gets
        // number 0 again.
        m_system.Clear();
        LeafSurface surfaces[3] = {c.firstAway ? away.Surface() : m_floor.Surface(), m_floor.Surface(),
                                   m_floor.Surface()};
        for (uint8_t s = 0; s < 3; ++s) surfaces[s].m_shading = uint8_t(10 + s); // one list each
        SceneNode leaf;
        leaf.m_surfaces = surfaces;
        leaf.m_surfaceCount = 3;
        leaf.m_sector = c.sector ? &dummySector : nullptr;
        leaf.m_cellBox = BoundingBox{{0, -1, -5}, {1, 1, 5}};
        // One entry more than the largest room in the table, so a write past the room hits a
        // marker even when the room is 9.
        uint32_t out[10];
        std::fill(std::begin(out), std::end(out), 0xDEADu);
        const DecalRequest request = UpRequest(m_plain, {0, 0, 0}, 0.6f);
        EXPECT_EQ(leaf.PlaceDecal(request, c.inBox, c.lastSurface, out, c.room), c.placed);
        // The leaf is registered in every row, even when there is no room and nothing is placed.
        EXPECT_EQ(leaf.m_decalOwner, 0);
        ASSERT_EQ(m_system.GetOwnerCount(), 1u);
        // The owner entry points at the leaf's own lights, so the leaf has to stay at its address
        // while it is registered.
        EXPECT_EQ(m_system.GetOwner(0).m_lights, &leaf.m_lights);
        for (uint32_t i = 0; i < c.placed; ++i) {
            ASSERT_NE(out[i], 0u);
            // The three surfaces have shadings 10, 11 and 12, so the key behind a handle tells
            // which surface the decal landed on. A decal in the cell box has shading 0.
            EXPECT_EQ(m_system.GetListKey(out[i] & 0xFF).m_shading, c.shadings[i]) << i;
            EXPECT_EQ(m_system.GetListKey(out[i] & 0xFF).m_permanent, 1);
        }
        // Entries beyond the room keep the marker. Starting at the larger of the two numbers makes
        // no claim about entries that are inside the room but unused.
        for (uint32_t i = std::max(c.room, c.placed); i < 10; ++i) EXPECT_EQ(out[i], 0xDEADu) << i;
        EXPECT_EQ(m_system.CountDecalLinks(), c.placed);
        if (c.inBox && c.placed == 1) {
            // The rectangle (x and z in [-0.6, 0.6]) cut to the cell box's x in [0, 1].
            const DecalSpan* span = SpanOf(out[0]);
            ASSERT_NE(span, nullptr);
            ASSERT_GT(span->m_count, 0u);
            // Starts from the wrong extremes, so the first vertex sets both.
            float lo = 1e9f, hi = -1e9f;
            for (uint32_t k = 0; k < span->m_count; ++k) {
                float x[3];
                // Only one decal was built in this row, so the temporary vertices are the ones the
                // handle stands for.
                std::memcpy(x, m_system.TempVertices() + size_t(k) * kDecalVertexBytes, sizeof x);
                lo = std::min(lo, x[0]);
                hi = std::max(hi, x[0]);
            }
            EXPECT_NEAR(lo, 0.0f, 1e-5f);
            EXPECT_NEAR(hi, 0.6f, 1e-5f);
        }
    }
}

TEST_F(DecalPlacementTest, LeavesRegisterOnceAndNeedADecalSystem) {
    // Shared by both leaves: ownership goes by leaf, not by surface.
    LeafSurface surface = m_floor.Surface();
    SceneNode a, b;
    for (SceneNode* leaf : {&a, &b}) {
        leaf->m_surfaces = &surface;
        leaf->m_surfaceCount = 1;
    }
    const DecalRequest request = UpRequest(m_plain, {0, 0, 0}, 0.6f);
    uint32_t out[9] = {};
    // Without a system neither call may place, queue or register anything. An owner number of -1
    // marks a leaf that is not registered.
    SetDecalsSystem(nullptr);
    EXPECT_EQ(a.PlaceDecal(request, false, false, out, 9), 0u);
    a.QueueDecalPlacement(request);
    EXPECT_EQ(a.m_decalOwner, -1);
    SetDecalsSystem(&m_system);
    EXPECT_EQ(m_system.GetJobCount(), 0u);

    // Leaf a asks first and gets number 0, then b gets 1. The third call finds a registered
    // already and adds only a job.
    a.QueueDecalPlacement(request);
    b.QueueDecalPlacement(request);
    a.QueueDecalPlacement(request);
    // Places at once and leaves the three waiting jobs alone.
    EXPECT_EQ(a.PlaceDecal(request, false, false, out, 9), 1u);
    EXPECT_EQ(a.m_decalOwner, 0);
    EXPECT_EQ(b.m_decalOwner, 1);
    EXPECT_EQ(m_system.GetOwnerCount(), 2u);
    EXPECT_EQ(m_system.GetJobCount(), 3u);
    m_system.RunPlacementJobs();
    // One decal placed directly and three from the queue.
    EXPECT_EQ(m_system.CountDecalLinks(), 4u);
    // A full queue still registers a new leaf.
    for (uint32_t j = 0; j < kDecalMaxJobs; ++j) a.QueueDecalPlacement(request);
    SceneNode c;
    c.QueueDecalPlacement(request);
    // The queue is full and the job is dropped, yet the leaf still gets the next number.
    EXPECT_EQ(c.m_decalOwner, 2);
    EXPECT_EQ(m_system.GetJobCount(), kDecalMaxJobs);
}

// ---------------------------------------------------------------------------
// Painting

// One triangle whose corners lie at the paint centre, at r / 2 and at r
// from it; corner j paints element kElementOf[j].
constexpr uint32_t kElementOf[3] = {2, 0, 1};
// The paint radius of the rows that do not set their own.
constexpr float kReach = 2.0f;

struct PaintCase {
    const char* what;
    float intensity;
    uint8_t source;
    uint8_t expected[3]; // byte 1 of elements 0, 1, 2 afterwards (0xEE: not written)
    // Rows that leave out the counts, radius and centre describe the complete triangle painted
    // from its first corner.
    uint32_t vertexCount = 3;
    uint32_t elementCount = 3;
    float radius = kReach;
    Vec3 centre{0, 0, 0};
};

TEST(DecalPaint, CornersGainIntensityByTheirDistanceWithinTheCallersCounts) {
    // A corner gains trunc((1 - e) x intensity x 255), where e is the squared distance over the
    // squared radius. At half intensity this is 127 at the centre and trunc(0.75 x 0.5 x 255) = 95
    // at r / 2. At r the gain is 0, but the source byte is still written. Truncation is towards
    // zero, so an intensity of -0.5 takes 95 from 100 and leaves 5, while the centre would fall to
    // -27 and stops at 0.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Element 2: the corner at the centre; element 0: r / 2 (e = 0.25);
    // element 1: at r.
    const PaintCase cases[] = {
        {"half intensity", 0.5f, 10, {10 + 95, 10, 10 + 127}},
        {"full intensity: the centre clamps at 255", 1.0f, 50, {50 + 191, 50, 255}},
        {"intensity 2 clamps", 2.0f, 0, {255, 0, 255}},
        {"negative intensity stops at 0", -0.5f, 100, {100 - 95, 100, 0}},
        {"a vertex index past the count is skipped", 0.5f, 10, {10 + 95, 0xEE, 10 + 127}, 2},
        {"a paint index past the count is skipped", 0.5f, 10, {10 + 95, 10, 0xEE}, 3, 2},
        {"a centre out of reach paints nothing", 1.0f, 10, {0xEE, 0xEE, 0xEE}, 3, 3, kReach, {10, 0, 0}},
        {"a NaN radius paints nothing", 1.0f, 10, {0xEE, 0xEE, 0xEE}, 3, 3, nan},
        {"a zero radius paints nothing", 1.0f, 10, {0xEE, 0xEE, 0xEE}, 3, 3, 0.0f},
        {"an infinite intensity paints nothing", inf, 10, {0xEE, 0xEE, 0xEE}},
        {"a NaN centre paints nothing", 1.0f, 10, {0xEE, 0xEE, 0xEE}, 3, 3, kReach, {nan, 0, 0}},
    };
    Mesh mesh;
    mesh.Add({0, 0, 0}, {kReach * 0.5f, 0, 0}, {0, 0, kReach});
    // Corner 0 paints element 2, corner 1 element 0 and corner 2 element 1. With the order mixed,
    // a painter that confused vertex and paint indices would fail. A vertex count of 2 skips
    // corner 2 and so element 1, and an element count of 2 skips element 2.
    const uint16_t paint[3] = {kElementOf[0], kElementOf[1], kElementOf[2]};
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(c.what);
        LeafSurface surface = mesh.Surface();
        surface.m_paintIndices = paint;
        // Three elements of four bytes each. The gain is added to the source byte and the sum goes
        // to dest, so 0xEE left in dest means the element was not written.
        uint8_t source[12], dest[12];
        std::fill(std::begin(source), std::end(source), c.source);
        std::fill(std::begin(dest), std::end(dest), uint8_t(0xEE));
        DecalsSystem::PaintVertices(surface, c.vertexCount, c.centre, c.radius, c.intensity, source, dest,
                                    c.elementCount, 1);
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(dest[4 * k + 1], c.expected[k]) << "element " << k;
            // Only the chosen byte of an element may change; the other three keep the marker.
            for (uint32_t b : {0u, 2u, 3u})
                EXPECT_EQ(dest[4 * k + b], 0xEE) << "element " << k << " byte " << b;
        }
    }
}

TEST(DecalPaint, SharedVerticesTakeTheLastCornerAndTheModelPartPaintsTheSame) {
    // Two triangles name element 0: at the centre, then at r / 2. Each
    // corner paints from the source, so the second one's value stays.
    Mesh mesh;
    mesh.Add({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    mesh.Add({1, 0, 0}, {1.5f, 0, 0}, {1, 0, 0.5f});
    // Corners 0 and 3 both name element 0. They are separate vertices at different distances, so
    // the value left shows which one was written last.
    const uint16_t paint[6] = {0, 1, 2, 0, 3, 4};
    LeafSurface surface = mesh.Surface();
    surface.m_paintIndices = paint;
    const Vec3 centre{0, 0, 0};
    uint8_t source[20] = {}, dest[20] = {}, viaPart[20] = {};
    DecalsSystem::PaintVertices(surface, 6, centre, 2.0f, 1.0f, source, dest, 5, 3);
    // Adding up both corners, or keeping the brighter one, would give 255 here.
    EXPECT_EQ(dest[3], 191); // trunc(0.75 x 255), not 255
    EXPECT_EQ(dest[4 * 1 + 3], 191);

    // The render model's part: indices, the third block, the centres and the
    // radius bits.
    ModelGeomPart part;
    part.vertexFormat = kDecalSourceXNpTn;
    part.vertices = surface.m_vertices;
    part.indices = surface.m_triangles;
    part.third = paint;
    part.fourth = reinterpret_cast<const uint8_t*>(surface.m_centres);
    // The number of indices to walk: 6 for two triangles.
    part.word3 = 6;
    part.word4 = std::bit_cast<uint32_t>(surface.m_radius);
    // The rooms say how much each block really holds, counted in vertices, indices and centres.
    // They limit the walk whatever word3 says.
    part.vertexRoom = 6;
    part.indexRoom = 6;
    part.fourthRoom = 2;
    // Takes the destination before the source, the reverse of PaintVertices. Both are byte
    // pointers, and passing the source array first is stopped only where it is const.
    PaintGeometryPart(&part, centre, 2.0f, 1.0f, 3, viaPart, source, 5);
    EXPECT_EQ(std::memcmp(dest, viaPart, sizeof dest), 0);
    // word3 comes from the file: a count past what the blocks hold walks
    // only what they hold (the sanitizer build catches a read past them).
    part.word3 = 300;
    // Cleared so that the paint left by the previous call cannot satisfy the comparison.
    std::fill(std::begin(viaPart), std::end(viaPart), uint8_t(0));
    PaintGeometryPart(&part, centre, 2.0f, 1.0f, 3, viaPart, source, 5);
    EXPECT_EQ(std::memcmp(dest, viaPart, sizeof dest), 0);
    // Room for one triangle only: element 0 keeps the first corner's paint.
    part.indexRoom = 3;
    std::fill(std::begin(viaPart), std::end(viaPart), uint8_t(0));
    PaintGeometryPart(&part, centre, 2.0f, 1.0f, 3, viaPart, source, 5);
    // Only the first triangle is walked, so the corner at the centre is the last to write element
    // 0 and its full 255 stays. Element 3 belongs to the second triangle and is not reached.
    EXPECT_EQ(viaPart[3], 255);
    EXPECT_EQ(viaPart[4 * 3 + 3], 0);
    part.indexRoom = 6;
    part.word3 = 6;
    // Without a third block, or with a channel too small for the indices,
    // nothing is painted.
    uint8_t untouched[20] = {};
    part.third = nullptr;
    PaintGeometryPart(&part, centre, 2.0f, 1.0f, 3, untouched, source, 5);
    part.third = paint;
    PaintGeometryPart(&part, centre, 2.0f, 1.0f, 3, untouched, source, 0);
    PaintGeometryPart(nullptr, centre, 2.0f, 1.0f, 3, untouched, source, 5);
    part.vertexRoom = 0; // no vertex inside the part's block
    PaintGeometryPart(&part, centre, 2.0f, 1.0f, 3, untouched, source, 5);
    part.vertexRoom = 6;
    for (uint8_t b : untouched) EXPECT_EQ(b, 0);
    // With a source other than zero, even a plain copy of a source byte would show in the check
    // below.
    std::fill(std::begin(source), std::end(source), uint8_t(7));
    PaintGeometryPart(&part, centre, 2.0f, 1.0f, 4, untouched, source, 5); // byte 4 is past the element
    for (uint8_t b : untouched) EXPECT_EQ(b, 0);
}

// ---------------------------------------------------------------------------
// The zone's surfaces: vertex count and paint indices

class DecalSurfaceFieldsTest : public SceneMemoryFixture {
protected:
    // The zone goes first, while the model it was loaded against still has its arrays.
    void TearDown() override {
        m_zone.Destroy();
        m_model.geomVertices = nullptr; // the arrays are this object's
        m_model.geomIndices = nullptr;
        m_model.geomThird = nullptr;
        m_model.geomFourth = nullptr;
        m_model.geomParts = nullptr;
        SceneMemoryFixture::TearDown();
    }
    // Writes the zone as the only chunk of a model file in memory, parses that image and loads the
    // zone from it, so the surfaces come through the real loading path. The model's arrays must be
    // set before the call.
    bool Load(const levelgen::ZoneDesc& zone) {
        const std::vector<uint8_t> bytes = levelgen::WriteZoneChunk(zone);
        ChunkFileWriter writer;
        writer.SetTypeName("MODEL");
        writer.SetVersion(3);
        const int32_t chunk = writer.AddChunk(levelgen::kChunkZone);
        // An EXPECT and not an ASSERT, because GoogleTest's fatal checks return without a value
        // and this function returns a bool.
        EXPECT_TRUE(writer.WriteChunkData(uint32_t(chunk), uint32_t(bytes.size()), bytes.data()));
        // Kept in a member, so the bytes outlast the parsed file and this call.
        m_image.assign(writer.GetFileSize(), 0);
        writer.Serialize(m_image.data());
        ChunkFile file;
        EXPECT_EQ(ChunkFile::Parse("zone", file, m_image.data(), m_image.size()), CHUNKFILE_OK);
        uint16_t leafNumber = 0;
        return m_zone.Load(file, uint32_t(chunk), "zone", &m_model, leafNumber);
    }

    uint8_t m_vertices[20 * 10] = {}; // ten XNpTn vertices
    // Four triangles. The highest vertex they name is 7, so a vertex count of 10 comes from the
    // size of the block and not from the indices.
    uint16_t m_indices[12] = {0, 1, 2, 2, 1, 3, 3, 4, 5, 5, 6, 7};
    uint16_t m_third[12] = {};
    float m_centres[12] = {};
    ModelGeomPart m_parts[2];
    RenderModel m_model;
    SceneZone m_zone;
    std::vector<uint8_t> m_image;
};

struct FieldsCase {
    const char* what;
    uint32_t thirdCount;   // entries of the third block
    uint32_t vertexOffset; // bytes into the vertex block where the part starts
    uint16_t first, count; // the surface's triangles
    uint32_t vertexCount;  // expected
    bool paint;            // paint indices expected
};

TEST_F(DecalSurfaceFieldsTest, SurfacesKnowTheirVertexCountAndPaintOnlyWithAWholeThirdBlock) {
    // The vertex count is (200 - offset) / 20 rounded down: 10 for offset 0, 8 for 40, and 7 for
    // 50, where half a vertex is left over. The third block needs 3 x (first + count) entries.
    // Triangles 1 to 3 need 12, so 11 are too few, while triangles 1 and 2 need exactly 9.
    const FieldsCase cases[] = {
        {"the whole block", 12, 0, 0, 4, 10, true},
        {"from a vertex offset", 12, 40, 1, 2, 8, true},
        {"a ragged block end counts whole vertices only", 12, 50, 1, 2, 7, true},
        {"a third block short of the surface's corners", 11, 0, 1, 3, 10, false},
        {"a third block covering the surface's corners", 9, 0, 1, 2, 10, true},
        {"no third block", 0, 0, 0, 4, 10, false},
    };
    for (const FieldsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the zone of the previous row before the model's fields change under it.
        m_zone.Destroy();
        m_model.geomVertices = m_vertices;
        m_model.geomVertexBytes = sizeof m_vertices;
        m_model.geomIndices = m_indices;
        m_model.geomIndexCount = 12;
        // A null pointer goes with the count of 0, as in a model without this block.
        m_model.geomThird = c.thirdCount > 0 ? m_third : nullptr;
        m_model.geomThirdCount = c.thirdCount;
        m_model.geomFourth = reinterpret_cast<uint8_t*>(m_centres);
        m_model.geomFourthCount = 4;
        m_parts[0] = ModelGeomPart{};
        m_parts[0].vertexFormat = kDecalSourceXNpTn;
        // Moves only where the part starts; the block and its size stay as they are, so the room
        // left shrinks by the offset.
        m_parts[0].vertices = m_vertices + c.vertexOffset;
        m_parts[0].indices = m_indices;
        m_parts[0].third = m_model.geomThird;
        m_parts[0].fourth = m_model.geomFourth;
        m_model.geomParts = m_parts;
        m_model.geomPartCount = 1;
        m_model.materialSlotCount = 1;

        levelgen::ZoneDesc zone;
        zone.name = "fields";
        levelgen::InnerNodeDesc root;
        root.box = root.cellBox = {0, 0, 0, 10, 10, 10};
        root.children = {-2, -1, -1, -1};
        zone.inner = {root};
        levelgen::LeafDesc leaf;
        leaf.box = leaf.cellBox = leaf.drawBox = {0, 0, 0, 10, 10, 10};
        // The row's range of triangles goes into the file here, and the loaded surface is expected
        // to start at that range.
        leaf.surfaces = {{0, 0, c.first, c.count, 1.0f, 0}};
        leaf.materialRefs = {0};
        zone.leaves = {leaf};
        zone.textures = {"missing_texture"};
        ASSERT_TRUE(Load(zone));
        ASSERT_EQ(m_zone.m_surfaces.size(), 1u);
        const LeafSurface& s = m_zone.m_surfaces[0];
        EXPECT_EQ(s.m_vertexCount, c.vertexCount);
        // Points into the model's own block at the surface's first corner, three entries a
        // triangle, and is null when the block does not cover the whole surface.
        EXPECT_EQ(s.m_paintIndices, c.paint ? m_third + 3 * c.first : nullptr);
        EXPECT_EQ(s.m_triangles, m_indices + 3 * c.first);
    }
}

} // namespace
} // namespace kyv::test
