#pragma once
// The navigation mesh: where ground movers (computer drivers, creatures, the
// respawn logic) can travel on a level. A grid of 8-unit square cells lies
// over the level's horizontal extent; every walkable cell becomes a node,
// neighbouring cells of one slope merge into rectangles of up to 6 by 6
// cells, and nodes that share an edge are joined by a link in each
// direction. Designers add one-way dynamic links (jumps) between two points.
//
// The program holds one mesh (GetNavMesh), the current level's; tests make
// their own. Nodes, links and dynamic links refer to each other by index
// only, valid until the next build step, Destroy or Load.
//
// The level file navmesh.nmb (little-endian; the .nmx twin big-endian):
//   0  char[16]  "VORLAX_NAV_MESH" and one zero byte
//   16 u32       version 6
//   20 u32       scene hash (SceneHash)
//   24 f32       cell size 8
//   28 i32       node count N (0..100000), then N 20-byte node records
//   32+20N i32   link count M (0..100000), then M 32-byte link records
// Records are fixed-width and read field by field.
//
// The scene gives the grid: the level's horizontal bounds, its world size,
// the wrap height shift (the change of Y across the X seam) and wrap_only_x.
// Cell arithmetic uses the fixed factor 8 whatever the stored cell size.
//
// Main thread only: the searches share the mesh's work arrays and the
// nearest-point query its filter, so no two queries run at once.
#include <cstdint>
#include <vector>

#include "core/Math.h"

namespace kyv {
class BinaryBuffer;
class Cvar;
}

namespace kyv::ai {

inline constexpr char kNavMeshTag[16] = "VORLAX_NAV_MESH";
inline constexpr uint32_t kNavMeshVersion = 6;
inline constexpr int32_t kNavMeshMaxRecords = 100000;
inline constexpr uint32_t kNavMeshHeaderBytes = 36; // tag, version, hash, cell size, both counts
inline constexpr uint32_t kNavNodeBytes = 20;
inline constexpr uint32_t kNavLinkBytes = 32;
inline constexpr float kNavCellSize = 8.0f;
inline constexpr int32_t kNavBucketsPerSide = 16;
inline constexpr int32_t kNavBucketCount = kNavBucketsPerSide * kNavBucketsPerSide;
inline constexpr int32_t kNavMaxGrowSteps = 500;
inline constexpr int32_t kNavPathPoints = 48;
// Byte-swap layouts of the records (ByteSwapByLayout).
inline constexpr const char* kNavNodeLayout = "fssssicccc";
inline constexpr const char* kNavLinkLayout = "iiffffff";

// Node flags.
inline constexpr uint8_t kNavNodeUnmerged = 0x01;     // a single cell as the build made it
inline constexpr uint8_t kNavNodeRemoved = 0x02;      // merged away; every query skips it
inline constexpr uint8_t kNavNodeDynamicLinks = 0x04; // a dynamic link starts here (never saved)
inline constexpr uint8_t kNavNodeCovered = 0x08;      // more than 12 of 25 upward probes blocked

// One node: a rectangle of sizeX by sizeZ cells from (cellX, cellZ) with a
// ground plane through (centre, height). The normal's Y is
// sqrt(1 - nx^2 - nz^2) of the stored components / 32767, so it points up.
struct NavNode {
    float height = 0.0f;
    uint16_t cellX = 0;
    uint16_t cellZ = 0;
    int16_t normalX = 0;
    int16_t normalZ = 0;
    int32_t firstLink = 0;
    uint8_t linkCount = 0;
    uint8_t flags = 0;
    uint8_t sizeX = 1;
    uint8_t sizeZ = 1;
};
static_assert(sizeof(NavNode) == 20);

// The shared edge between two adjacent nodes, owned by `from`. Paths pass
// through its midpoint.
struct NavLink {
    int32_t from = 0;
    int32_t to = 0;
    Vec3 edgeStart;
    Vec3 edgeEnd;
};
static_assert(sizeof(NavLink) == 32);

// A one-way jump made by DynamicLink; memory only.
struct NavDynamicLink {
    int32_t from = 0;
    int32_t to = 0;
    Vec3 start; // take-off, Y on the from node's plane
    Vec3 end;   // landing, Y on the to node's plane
    float width = 0.0f;
};

// Path point flags.
inline constexpr int32_t kNavPointStraight = 0x01; // straight result of nav_test's wide test; never smoothed
inline constexpr int32_t kNavPointFarEnd = 0x10;   // point 0 of a finished path
inline constexpr int32_t kNavPointTakeOff = 0x20;  // take-off of a jump over a dynamic link
inline constexpr int32_t kNavPointLanding = 0x40;  // landing of a jump over a dynamic link

struct NavPathPoint {
    Vec3 position;
    // A mesh link index (its edge midpoint), link count + a dynamic link
    // index (a jump point), or -1 (the start or end itself).
    int32_t id = -1;
    float length = 0.0f; // path length from this point to point 0
    int32_t flags = 0;
};

// A path stored from its far end to its near end: point 0 is the goal (or
// the farthest point kept), the last point the next one a mover heads for; a
// mover that reaches a point removes it from the back. A plain value.
struct NavPath {
    int32_t m_count = 0;
    NavPathPoint m_points[kNavPathPoints];
    int32_t m_lastId = -1; // id of the last point popped that had one

    void Clear() {
        m_count = 0;
        m_lastId = -1;
    }
    // Appends a point; with 48 held, point 0 goes first and the rest move down.
    void PushBack(const Vec3& position, int32_t id, float length, int32_t flags);
    // Puts a point (id -1, length 0, flags 0x01) before point 0 as the new
    // far end; nothing when 48 points are held.
    void PushFront(const Vec3& position);
    // Removes the last point (nothing on an empty path); an id other than -1
    // becomes m_lastId.
    void PopBack();
    // The point before the last (the last itself when alone); point 0's
    // stale record on an empty path.
    const NavPathPoint& GetPrevious() const;
    // Count, points and lastId / count and points only.
    void Assign(const NavPath& other);
    void CopyPoints(const NavPath& other);
    // Appends a path whose far end lies at this path's last point.
    void Join(const NavPath& other);
    // The next id (the nearest point from the back with one) and m_lastId;
    // true when both exist.
    bool GetLinkIds(int32_t& lastId, int32_t& nextId) const;
    // Remaining length from a position: the horizontal distance to the last
    // point plus its length; 0 on an empty path.
    float LengthFrom(const Vec3& position) const;
    // The point `distance` along position -> last point -> ... -> point 0.
    Vec3 PointAhead(const Vec3& position, float distance) const;
    // Save format: i32 lastId, i32 count, then per point 3 f32, i32 id, f32
    // length, i32 flags (little-endian). Read takes each field only while the
    // buffer holds it, at most 48 points, a negative count as 0.
    void Write(BinaryBuffer& buffer) const;
    void Read(BinaryBuffer& buffer);
    // Boxes for the points and lines (arcs for jumps) in the colour.
    void DebugDraw(uint32_t colour) const;
};

// What path queries consult; null selects Default().
class NavCostModel {
public:
    virtual ~NavCostModel() = default;
    // May a mover cross the node in this unit horizontal direction?
    virtual bool CanEnter(const NavNode& node, const Vec3& direction) const;
    // Multiplier of the distance travelled across the node.
    virtual float CostFactor(const NavNode& node, const Vec3& direction) const;
    virtual float Heuristic(const Vec3& from, const Vec3& to) const;
    virtual float JumpCost(const Vec3& start, const Vec3& jump) const;

    static const NavCostModel& Default();
};

// Which nodes FindNearestNode may choose.
class NavNodeFilter {
public:
    virtual ~NavNodeFilter() = default;
    virtual bool Accept(const NavNode& node, int32_t index) const = 0;
};

// Whether GetNearestPointOnMesh may answer a candidate position.
class NavPointTest {
public:
    virtual ~NavPointTest() = default;
    virtual bool Accept(const Vec3& position) = 0;
};

// One entry of the search work array per mesh link, then per dynamic link.
struct NavSearchEntry {
    float cost = 0.0f;  // 0: unvisited
    int32_t parent = 0; // -1 none yet, -2 closed, own index: first link out of the start
};
struct NavOpenEntry {
    int32_t entry = 0;
    float estimate = 0.0f;
};

class NavMesh {
public:
    NavMesh();

    // ---- Data model and file (NavMesh.cpp, NavMeshFile.cpp) ----
    // Replaces the mesh with the file's (a data name or an absolute path);
    // false with an empty mesh and an ERROR line when it cannot.
    bool Load(const char* fileName);
    // Writes the mesh (nothing when empty); byteSwapped writes the .nmx form.
    void Save(const char* fileName, bool byteSwapped) const;
    // Empties the mesh, releasing all storage; cell size 8, index off.
    void Destroy();
    bool IsReady() const { return !m_nodes.empty() && !m_links.empty(); }
    // The node's ground plane height at (x, z), wrap-aware.
    float HeightAt(int32_t node, float x, float z) const;
    float HeightAt(const NavNode& node, float x, float z) const;
    // The node covering the cell whose stored height is nearest to y; -1.
    int32_t FindNodeInCell(uint16_t cellX, uint16_t cellZ, float y) const;
    void BuildBucketIndex();
    void AddNodeToBuckets(int32_t node);
    // The node's link leading to `to`; -1.
    int32_t FindLink(int32_t node, int32_t to) const;
    // The scene checksum, xor the landscape's hash word when there is one.
    static uint32_t SceneHash();

    // ---- Grid geometry (NavMesh.cpp) ----
    static uint16_t CellOfX(float x);
    static uint16_t CellOfZ(float z);
    static int32_t CellsX(); // cells along X: ((u16)trunc(worldSizeX) + 4) >> 3
    static int32_t CellsZ();
    Vec3 NodeCentre(const NavNode& node) const; // at the node's height
    // The unit normal from the stored components.
    static Vec3 NodeNormal(const NavNode& node);
    // Horizontal distance from p (its image nearest the node's centre) to
    // the node's rectangle; 0 inside.
    float DistanceToNode(const NavNode& node, const Vec3& p) const;
    // The edge midpoint of a link.
    static Vec3 LinkMidpoint(const NavLink& link) { return (link.edgeStart + link.edgeEnd) * 0.5f; }

    // ---- Build (NavMeshBuild.cpp) ----
    void Grow(const Vec3& seed, int32_t steps);
    bool TryAddCell(const Vec3& position);
    void Rebuild();
    void MergeCells(int32_t sizeX, int32_t sizeZ);
    void BuildLinks();
    bool DynamicLink(const Vec3& start, const Vec3& end, float width);
    void ClearDynamicLinks();

    // ---- Queries and paths (NavMeshSearch.cpp) ----
    int32_t FindNearestNode(const Vec3& position, const NavNodeFilter* filter, bool exact) const;
    bool FindPath(const Vec3& start, const Vec3& goal, NavPath& path, const Vec3& preferredDir);
    void SmoothPath(NavPath& path, const Vec3& current, int32_t window) const;
    // The body of nav_test.
    void Test(int32_t mode, const Vec3& point);
    // Sizes the work arrays to the link and dynamic-link counts; false when
    // they cannot be.
    bool ReserveSearchSpace();
    // The jump-arc midpoint of two points.
    static Vec3 JumpArcMidpoint(const Vec3& a, const Vec3& b);

    // ---- Line tests, wander, nearest point (NavMeshLines.cpp) ----
    bool TestStraightPath(const Vec3& start, const Vec3& end, const NavCostModel* model);
    bool TestWidePath(const Vec3& end, const Vec3& start);
    float StraightDistance(const Vec3& heading, const Vec3& start, float maximum) const;
    bool BuildWanderPath(const Vec3& start, float length, NavPath& path, const Vec3& preferredDir,
                         const NavCostModel* model);
    Vec3 GetNearestPointOnMesh(const Vec3& position, NavPointTest* accept);

    // ---- Debug drawing (nav_draw; NavMeshSearch.cpp) ----
    // Nodes, links, dynamic links and both test paths with the debug shapes.
    void DebugDraw() const;

    // ---- State ----
    std::vector<NavNode> m_nodes;
    std::vector<NavLink> m_links;
    std::vector<NavDynamicLink> m_dynamicLinks;
    float m_cellSize = kNavCellSize;
    std::vector<int32_t> m_buckets[kNavBucketCount];
    bool m_bucketIndexBuilt = false;
    int32_t m_bucketWidth = 1;
    int32_t m_bucketHeight = 1;
    NavPath m_testPath;
    NavPath m_straightTestPath;
    // Search work arrays (kept between searches, no state carried).
    std::vector<NavSearchEntry> m_searchCost;
    std::vector<NavOpenEntry> m_open;
};

// The program's mesh (constructed before main).
NavMesh& GetNavMesh();

// nav_draw (the editing commands and the mesh's debug drawing) and
// nav_preferredDirScale (the preferred direction's radius factor).
extern Cvar g_navDraw;
extern Cvar g_navPreferredDirScale;

} // namespace kyv::ai
