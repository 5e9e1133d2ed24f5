// The navigation mesh's model: grid geometry, plane heights, the bucket
// index and the program's instance.
#include "world/ai/NavMesh.h"

#include <cfloat>
#include <cmath>

#include "core/Cvar.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"

namespace kyv::ai {

Cvar g_navDraw("nav_draw", "0", "Draws the navigation mesh and enables its editing commands", CVAR_NOSAVE);
Cvar g_navPreferredDirScale("nav_preferredDirScale", "2",
                            "Radius factor of a path search's preferred direction", CVAR_NOSAVE, -FLT_MAX,
                            FLT_MAX);

namespace {

Cvar g_navAutoGenerate("nav_autoGenerate", "1", nullptr, CVAR_SAVED | CVAR_NOSAVE);

// The constructor touches only the mesh's own members, so building this before main does not
// depend on other globals being ready.
NavMesh g_navMesh;

} // namespace

NavMesh& GetNavMesh() {
    return g_navMesh;
}

NavMesh::NavMesh() {
    m_testPath.Clear();
    m_straightTestPath.Clear();
}

void NavMesh::Destroy() {
    // Swapping with an empty temporary frees the storage; clear() would keep the capacity.
    std::vector<NavNode>().swap(m_nodes);
    std::vector<NavLink>().swap(m_links);
    std::vector<NavDynamicLink>().swap(m_dynamicLinks);
    for (std::vector<int32_t>& bucket : m_buckets) std::vector<int32_t>().swap(bucket);
    std::vector<NavSearchEntry>().swap(m_searchCost);
    std::vector<NavOpenEntry>().swap(m_open);
    m_cellSize = kNavCellSize;
    m_bucketIndexBuilt = false;
    // With the index off, lookups scan m_nodes. These huge divisors stay non-zero and send every
    // cell to bucket 0 if a node is added to the buckets before BuildBucketIndex runs.
    m_bucketWidth = INT32_MAX;
    m_bucketHeight = INT32_MAX;
}

uint32_t NavMesh::SceneHash() {
    const Scene& scene = GetScene();
    uint32_t hash = scene.m_checksum;
    if (scene.m_landscape != nullptr) hash ^= scene.m_landscape->m_checksum;
    return hash;
}

// ---- Grid geometry ----------------------------------------------------------------------------

namespace {

// trunc(offset) as a 16-bit value, then the cell (a shift by 3). Offsets
// that no integer holds (NaN, far outside) give cell 0 rather than an
// undefined conversion; callers wrap positions into the level first.
uint16_t CellOfOffset(float offset) {
    // NaN fails both comparisons, so the negated test catches it along with values too large for
    // int32_t.
    if (!(offset > -2147483520.0f && offset < 2147483520.0f)) return 0;
    // An offset of 20.9 becomes 20 and then cell 2. The cast to 16 bits comes before the shift, so
    // a negative offset wraps: -1.5 becomes 65535 and then cell 8191.
    return uint16_t(uint16_t(int32_t(offset)) >> 3);
}

} // namespace

uint16_t NavMesh::CellOfX(float x) {
    return CellOfOffset(x - GetScene().m_bounds.min.x);
}

uint16_t NavMesh::CellOfZ(float z) {
    return CellOfOffset(z - GetScene().m_bounds.min.z);
}

int32_t NavMesh::CellsX() {
    // Adding 4 rounds to the nearest whole cell: a world 1003 units wide has 125 cells, one of
    // 1004 has 126.
    return (int32_t(uint16_t(int32_t(GetScene().m_worldSize.x))) + 4) >> 3;
}

int32_t NavMesh::CellsZ() {
    return (int32_t(uint16_t(int32_t(GetScene().m_worldSize.z))) + 4) >> 3;
}

Vec3 NavMesh::NodeCentre(const NavNode& node) const {
    const BoundingBox& bounds = GetScene().m_bounds;
    // Half the size is added in cells before scaling: cellX 10 with sizeX 3 gives 11.5 cells, 92
    // units from the level's minimum at cell size 8.
    return Vec3{(float(node.cellX) + float(node.sizeX) * 0.5f) * m_cellSize + bounds.min.x, node.height,
                (float(node.cellZ) + float(node.sizeZ) * 0.5f) * m_cellSize + bounds.min.z};
}

Vec3 NavMesh::NodeNormal(const NavNode& node) {
    const float nx = float(node.normalX) / 32767.0f;
    const float nz = float(node.normalZ) / 32767.0f;
    const float yy = 1.0f - nx * nx - nz * nz;
    // Rounded components can square to slightly more than 1 in total; the test then gives 0
    // instead of the NaN of a negative root.
    return Vec3{nx, yy > 0.0f ? std::sqrt(yy) : 0.0f, nz};
}

namespace {

// A coordinate wrapped into [min, max), then moved by one world size toward
// the centre when it lies more than half a world from it.
float WrapTowards(float v, float minimum, float maximum, float size, float centre) {
    // Only one world size is added or removed, so a coordinate further outside than that stays
    // outside.
    if (v < minimum) v += size;
    else if (v >= maximum) v -= size;
    // In a world from 0 to 1000 with the centre at 990, v = 10 becomes 1010: 20 units away across
    // the seam instead of 980.
    if (std::fabs(v - centre) > size * 0.5f) v += v < centre ? size : -size;
    return v;
}

// The excess of |p - centre| over half the extent, 0 inside.
float AxisExcess(float p, float centre, float halfExtent) {
    const float d = std::fabs(p - centre) - halfExtent;
    return d > 0.0f ? d : 0.0f;
}

} // namespace

float NavMesh::HeightAt(const NavNode& node, float x, float z) const {
    const Scene& scene = GetScene();
    const Vec3 centre = NodeCentre(node);
    // Without this, a point just across the seam would have the slope extended over nearly the
    // whole world.
    x = WrapTowards(x, scene.m_bounds.min.x, scene.m_bounds.max.x, scene.m_worldSize.x, centre.x);
    z = WrapTowards(z, scene.m_bounds.min.z, scene.m_bounds.max.z, scene.m_worldSize.z, centre.z);
    const Vec3 n = NodeNormal(node);
    // A vertical plane (ny 0) cannot come from the build; keep it finite.
    const float ny = n.y > 1e-6f ? n.y : 1e-6f;
    // Solves the plane equation through the centre for Y. With normal (0.6, 0.8, 0) and height 10,
    // a point 4 units beyond the centre in x lies at 10 - 4 * 0.6 / 0.8 = 7.
    return node.height + (centre.x - x) * n.x / ny + (centre.z - z) * n.z / ny;
}

// The index is not checked; the caller must pass one that is valid in m_nodes.
float NavMesh::HeightAt(int32_t node, float x, float z) const {
    return HeightAt(m_nodes[size_t(node)], x, z);
}

float NavMesh::DistanceToNode(const NavNode& node, const Vec3& p) const {
    const Scene& scene = GetScene();
    const Vec3 centre = NodeCentre(node);
    const Vec3 near = scene.WrapNear(p, centre);
    // The two excesses are added, not combined as a diagonal: 3 units past the edge in x and 4 in
    // z give 7.
    return AxisExcess(near.x, centre.x, float(node.sizeX) * m_cellSize * 0.5f) +
           AxisExcess(near.z, centre.z, float(node.sizeZ) * m_cellSize * 0.5f);
}

// ---- Cells and buckets --------------------------------------------------------------------------

int32_t NavMesh::FindNodeInCell(uint16_t cellX, uint16_t cellZ, float y) const {
    // Shared by the bucket lookup and the full scan, so both choose by the same rules.
    const auto consider = [&](int32_t index, int32_t& best, float& bestDy) {
        const NavNode& node = m_nodes[size_t(index)];
        if ((node.flags & kNavNodeRemoved) != 0) return;
        if (cellX < node.cellX || cellX >= node.cellX + node.sizeX) return;
        if (cellZ < node.cellZ || cellZ >= node.cellZ + node.sizeZ) return;
        // Compares with the height at the node's centre, not with its sloped plane at the cell.
        const float dy = std::fabs(y - node.height);
        // The strict comparison keeps the first node visited when two are equally near in height.
        if (best < 0 || dy < bestDy) {
            best = index;
            bestDy = dy;
        }
    };
    int32_t best = -1;
    float bestDy = 0.0f;
    if (m_bucketIndexBuilt) {
        const int32_t bx = int32_t(cellX) / m_bucketWidth;
        const int32_t bz = int32_t(cellZ) / m_bucketHeight;
        // Rounded-up bucket widths can reach past the grid but never fall short of it, so a cell
        // beyond the last bucket has no node to find.
        if (bx >= kNavBucketsPerSide || bz >= kNavBucketsPerSide) return -1;
        // One bucket is enough, because a node is listed in each bucket its rectangle overlaps.
        for (const int32_t index : m_buckets[size_t(bz * kNavBucketsPerSide + bx)]) consider(index, best, bestDy);
        return best;
    }
    for (int32_t i = 0; i < int32_t(m_nodes.size()); ++i) consider(i, best, bestDy);
    return best;
}

void NavMesh::BuildBucketIndex() {
    // Cleared first so that the early return below leaves lookups on the full scan.
    m_bucketIndexBuilt = false;
    for (std::vector<int32_t>& bucket : m_buckets) bucket.clear();
    const int32_t cellsX = CellsX();
    const int32_t cellsZ = CellsZ();
    if (cellsX < kNavBucketsPerSide || cellsZ < kNavBucketsPerSide) return;
    // Division rounded up, so 16 buckets cover the whole side: 100 cells give 99 / 16 + 1 = 7, and
    // 16 * 7 = 112. Both widths must be set before nodes are added, since AddNodeToBuckets divides
    // by them.
    m_bucketWidth = (cellsX - 1) / kNavBucketsPerSide + 1;
    m_bucketHeight = (cellsZ - 1) / kNavBucketsPerSide + 1;
    for (int32_t i = 0; i < int32_t(m_nodes.size()); ++i) AddNodeToBuckets(i);
    m_bucketIndexBuilt = true;
}

void NavMesh::AddNodeToBuckets(int32_t index) {
    const NavNode& node = m_nodes[size_t(index)];
    const int32_t x0 = node.cellX / m_bucketWidth;
    // The -1 gives the last cell covered: cellX 12 with sizeX 3 ends at 14, so at bucket width 7
    // the node goes into buckets 1 and 2.
    const int32_t x1 = (node.cellX + node.sizeX - 1) / m_bucketWidth;
    const int32_t z0 = node.cellZ / m_bucketHeight;
    const int32_t z1 = (node.cellZ + node.sizeZ - 1) / m_bucketHeight;
    // Cells past the grid (a file made for a larger scene is refused on
    // load; a build never makes them) have no bucket.
    for (int32_t bx = x0; bx <= x1 && bx < kNavBucketsPerSide; ++bx)
        for (int32_t bz = z0; bz <= z1 && bz < kNavBucketsPerSide; ++bz)
            m_buckets[size_t(bz * kNavBucketsPerSide + bx)].push_back(index);
}

int32_t NavMesh::FindLink(int32_t node, int32_t to) const {
    if (node < 0 || node >= int32_t(m_nodes.size())) return -1;
    const NavNode& n = m_nodes[size_t(node)];
    for (int32_t i = 0; i < n.linkCount; ++i) {
        // A node's links are one contiguous run in m_links starting at firstLink, so code that
        // reorders m_links must update firstLink and linkCount too.
        const int32_t link = n.firstLink + i;
        if (link >= 0 && link < int32_t(m_links.size()) && m_links[size_t(link)].to == to) return link;
    }
    return -1;
}

} // namespace kyv::ai
