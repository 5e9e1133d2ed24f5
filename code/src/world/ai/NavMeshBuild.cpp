// Building the navigation mesh from the level's collision: the flood fill,
// the merge into rectangles, the links and the dynamic links.
//
// The probes: ground traces run over every kind of body in the groups of
// kNavGroundMask; an infinite static plane (the level's bounding floor or
// ceiling) counts as no hit. Clearance boxes test the same groups, triggers
// come from group 3 and the headroom probes see group 21 only.
#include "world/ai/NavMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsTraces.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"

namespace kyv::ai {

namespace {

constexpr uint32_t kNavTraceKinds = 3u;
constexpr uint32_t kNavGroundMask = 0x802u;
constexpr uint32_t kNavHeadroomMask = 0x200000u;
constexpr Vec3 kNavUp{0.0f, 1.0f, 0.0f};
// An entity whose name begins with these letters marks ground where movers
// must not be sent (the respawn triggers).
constexpr char kNavForbiddenTriggerPrefix[] = "Aut";
constexpr int32_t kNavSamplesPerSide = 5;
constexpr int32_t kNavMinValidSamples = 22;    // 21.25 on the count
constexpr int32_t kNavMaxDeviatingQuads = 3;   // 3.2 on the count
constexpr int32_t kNavMaxBlockedHeadroom = 12; // more are a covered cell
constexpr float kNavQuadDeviation = 0.96f;
constexpr float kNavMergeNormalDot = 0.99f;
constexpr float kNavMergeHeight = 1.0f;
constexpr float kNavSameFloor = 8.0f;  // a node's plane within this of a probe covers it
constexpr float kNavLinkHeight = 8.0f; // planes further apart at an edge end do not link
constexpr float kNavNodeLift = 0.3f;   // node height above the probed mean

// Merge sizes, largest first; each pass only takes cells no earlier pass took.
constexpr int32_t kNavMergeSizes[][2] = {{6, 6}, {6, 4}, {4, 6}, {5, 5}, {4, 5}, {5, 4}, {5, 3},
                                         {3, 5}, {4, 4}, {3, 4}, {4, 3}, {3, 3}, {4, 2}, {2, 4},
                                         {2, 3}, {3, 2}, {2, 2}, {3, 1}, {1, 3}, {2, 1}, {1, 2}};

struct NavGrowItem {
    Vec3 position;
    int32_t steps = 0;
};

// The closest ground hit on the segment, an infinite plane counting as none.
bool NavGroundHit(const Vec3& from, const Vec3& to, TraceResult& result) {
    result = TraceResult{};
    TraceLine(nullptr, from, to, result, kNavTraceKinds, kNavGroundMask);
    if (result.m_hits == 0) return false;
    return result.m_object == nullptr || !result.m_object->IsStaticPlane();
}

// The unit normal of a corner triangle, turned to point up (the samples lie
// on a regular grid, so its Y is never near 0).
Vec3 NavCornerNormal(const Vec3& corner, const Vec3& alongZ, const Vec3& alongX) {
    Vec3 n = Cross(alongZ - corner, alongX - corner);
    if (n.y < 0.0f) n = -n;
    return n.GetNormalized();
}

NavNode NavStoredNormal(NavNode node, const Vec3& normal) {
    node.normalX = int16_t(normal.x * 32767.0f);
    node.normalZ = int16_t(normal.z * 32767.0f);
    return node;
}

bool NavIsForbiddenTrigger(const PhysicsObject* object) {
    const BaseEntity* owner = TraceHitOwner(object);
    if (owner == nullptr) return false;
    const char* name = owner->GetName();
    return name != nullptr &&
           std::strncmp(name, kNavForbiddenTriggerPrefix, sizeof(kNavForbiddenTriggerPrefix) - 1) == 0;
}

} // namespace

void NavMesh::Grow(const Vec3& seed, int32_t steps) {
    steps = std::clamp(steps, 0, kNavMaxGrowSteps);
    // Indexed from the start, so each probe's covered-cell test reads one bucket.
    if (!m_bucketIndexBuilt) BuildBucketIndex();
    const float minX = GetScene().m_bounds.min.x;
    const float minZ = GetScene().m_bounds.min.z;
    // A first-in first-out queue: a vector read from a moving head.
    std::vector<NavGrowItem> queue;
    queue.push_back(NavGrowItem{seed, steps});
    for (size_t head = 0; head < queue.size(); ++head) {
        const NavGrowItem item = queue[head];
        if (!TryAddCell(item.position) || item.steps <= 0) continue;
        const NavNode& node = m_nodes.back();
        const float cx = float(node.cellX) * 8.0f + m_cellSize * 0.5f + minX;
        const float cz = float(node.cellZ) * 8.0f + m_cellSize * 0.5f + minZ;
        const float next[4][2] = {
            {cx, cz - m_cellSize}, {cx + m_cellSize, cz}, {cx, cz + m_cellSize}, {cx - m_cellSize, cz}};
        const int32_t added = int32_t(m_nodes.size()) - 1;
        for (const auto& xz : next)
            queue.push_back(NavGrowItem{Vec3{xz[0], HeightAt(added, xz[0], xz[1]), xz[1]}, item.steps - 1});
    }
}

bool NavMesh::TryAddCell(const Vec3& position) {
    const Scene& scene = GetScene();
    Vec3 p = scene.WrapPosition(position);
    TraceResult hit;
    if (NavGroundHit(p + kNavUp * 8.0f, p - kNavUp * 20.0f, hit)) p = hit.m_point;

    // A position more than one world outside the bounds stays outside after
    // the wrap; a cell past the grid would make a mesh the loader refuses.
    if (!(p.x >= scene.m_bounds.min.x && p.x < scene.m_bounds.max.x && p.z >= scene.m_bounds.min.z &&
          p.z < scene.m_bounds.max.z))
        return false;
    const uint16_t cellX = CellOfX(p.x);
    const uint16_t cellZ = CellOfZ(p.z);
    if (int32_t(cellX) >= CellsX() || int32_t(cellZ) >= CellsZ()) return false;

    const int32_t existing = FindNodeInCell(cellX, cellZ, p.y);
    if (existing >= 0 && std::fabs(HeightAt(existing, p.x, p.z) - p.y) < kNavSameFloor) return false;

    // The 5 x 5 samples at quarter cells, the border ones just inside.
    const float x0 = float(cellX) * 8.0f + scene.m_bounds.min.x;
    const float z0 = float(cellZ) * 8.0f + scene.m_bounds.min.z;
    const auto offset = [this](int32_t i) {
        const float inset = i == 0 ? 0.001f : (i == kNavSamplesPerSide - 1 ? -0.001f : 0.0f);
        return float(i) * 0.25f * m_cellSize + inset;
    };
    Vec3 samples[kNavSamplesPerSide][kNavSamplesPerSide];
    bool valid[kNavSamplesPerSide][kNavSamplesPerSide] = {};
    int32_t validCount = 0;
    float sumY = 0.0f;
    float highY = -3.4028235e38f;
    for (int32_t i = 0; i < kNavSamplesPerSide; ++i) {
        for (int32_t j = 0; j < kNavSamplesPerSide; ++j) {
            const Vec3 s{x0 + offset(i), p.y, z0 + offset(j)};
            samples[i][j] = s;
            if (!NavGroundHit(s + kNavUp * 5.0f, s - kNavUp * 10.0f, hit) &&
                !NavGroundHit(s + kNavUp * 10.0f, s - kNavUp * 10.0f, hit))
                continue;
            if (hit.m_normal.y < 0.001f) continue; // a wall or a ceiling
            samples[i][j] = hit.m_point;
            valid[i][j] = true;
            ++validCount;
            sumY += hit.m_point.y;
            highY = std::max(highY, hit.m_point.y);
        }
    }
    if (validCount < kNavMinValidSamples) return false;
    const float meanY = sumY / float(validCount);
    // Ground found up to 10 above a point the first trace missed may be a
    // floor the cell already holds: test the cover again at what was measured.
    const int32_t measured = FindNodeInCell(cellX, cellZ, meanY);
    if (measured >= 0 && std::fabs(HeightAt(measured, p.x, p.z) - meanY) < kNavSameFloor) return false;
    for (int32_t i = 0; i < kNavSamplesPerSide; ++i)
        for (int32_t j = 0; j < kNavSamplesPerSide; ++j)
            if (!valid[i][j]) samples[i][j].y = meanY;

    // Slope: each quad's normal from its four corner triangles; the cell is
    // too uneven when 4 or more quads turn away from the cell's normal.
    Vec3 quadNormals[(kNavSamplesPerSide - 1) * (kNavSamplesPerSide - 1)];
    Vec3 cellNormal;
    int32_t quad = 0;
    for (int32_t i = 0; i + 1 < kNavSamplesPerSide; ++i) {
        for (int32_t j = 0; j + 1 < kNavSamplesPerSide; ++j) {
            const Vec3& a = samples[i][j];
            const Vec3& b = samples[i + 1][j];
            const Vec3& c = samples[i + 1][j + 1];
            const Vec3& d = samples[i][j + 1];
            const Vec3 sum = NavCornerNormal(a, d, b) + NavCornerNormal(b, c, a) + NavCornerNormal(c, b, d) +
                             NavCornerNormal(d, a, c);
            quadNormals[quad] = sum.GetNormalized();
            cellNormal += quadNormals[quad];
            ++quad;
        }
    }
    cellNormal = cellNormal.GetNormalized();
    int32_t deviating = 0;
    for (const Vec3& n : quadNormals)
        if (Dot(n, cellNormal) <= kNavQuadDeviation) ++deviating;
    if (deviating > kNavMaxDeviatingQuads) return false;

    // Clearance over the highest ground, then the forbidden triggers in the
    // same box lowered onto that ground.
    const Vec3 boxMin{x0 + 0.001f, highY + 0.5f, z0 + 0.001f};
    const Vec3 boxMax{x0 + m_cellSize - 0.001f, highY + 2.0f, z0 + m_cellSize - 0.001f};
    if (PhysicsShared_TestBox(boxMin, boxMax, kNavGroundMask)) return false;
    OverlapResultList triggers;
    PhysicsShared_OverlapAabbGroup3(triggers, Vec3{boxMin.x, highY, boxMin.z}, boxMax);
    for (uint32_t i = 0; i < triggers.m_count; ++i)
        if (NavIsForbiddenTrigger(triggers.m_objects[i])) return false;

    int32_t blocked = 0;
    for (const auto& row : samples)
        for (const Vec3& s : row)
            if (!TraceVisible(s, s + kNavUp * 3.0f, hit, kNavHeadroomMask)) ++blocked;

    NavNode node;
    node.height = meanY + kNavNodeLift;
    node.cellX = cellX;
    node.cellZ = cellZ;
    node = NavStoredNormal(node, cellNormal);
    node.firstLink = 0;
    node.linkCount = 0;
    node.flags = kNavNodeUnmerged | (blocked > kNavMaxBlockedHeadroom ? kNavNodeCovered : 0);
    node.sizeX = 1;
    node.sizeZ = 1;
    m_nodes.push_back(node);
    if (m_bucketIndexBuilt) AddNodeToBuckets(int32_t(m_nodes.size()) - 1);
    return true;
}

void NavMesh::Rebuild() {
    std::stable_sort(m_nodes.begin(), m_nodes.end(), [](const NavNode& a, const NavNode& b) {
        return a.cellX != b.cellX ? a.cellX < b.cellX : a.cellZ < b.cellZ;
    });
    BuildBucketIndex();
    m_links.clear();
    // The dynamic links name nodes by index, which the sorts and the
    // deletion below move; their owners make them again after a rebuild.
    ClearDynamicLinks();

    for (const auto& size : kNavMergeSizes) MergeCells(size[0], size[1]);

    // Delete the merged cells: the last node takes a removed one's place and
    // is examined there before the walk moves on.
    for (size_t i = 0; i < m_nodes.size();) {
        if ((m_nodes[i].flags & kNavNodeRemoved) == 0) {
            ++i;
            continue;
        }
        m_nodes[i] = m_nodes.back();
        m_nodes.pop_back();
    }

    // Keep the nodes of one bucket together in memory and in the file.
    const int32_t cellsX = CellsX();
    const int32_t cellsZ = CellsZ();
    if (cellsX > kNavBucketsPerSide && cellsZ > kNavBucketsPerSide) {
        const int32_t bw = cellsX / kNavBucketsPerSide;
        const int32_t bh = cellsZ / kNavBucketsPerSide;
        const auto key = [bw, bh](const NavNode& n) {
            return std::make_tuple(n.cellX / bw, n.cellZ / bh, n.cellX % bw + n.cellZ % bh);
        };
        std::stable_sort(m_nodes.begin(), m_nodes.end(),
                         [&key](const NavNode& a, const NavNode& b) { return key(a) < key(b); });
    }

    BuildBucketIndex();
    BuildLinks();
    ReserveSearchSpace();
}

void NavMesh::MergeCells(int32_t sizeX, int32_t sizeZ) {
    // A node spans 1 to 6 cells each way (the file holds no more).
    if (sizeX < 1 || sizeZ < 1 || sizeX > 6 || sizeZ > 6) return;
    const int32_t cellsX = CellsX();
    const int32_t cellsZ = CellsZ();
    int32_t members[36];
    // Merged nodes appended by this pass are visited too; they carry no
    // unmerged flag, so they are skipped.
    for (int32_t i = 0; i < int32_t(m_nodes.size()); ++i) {
        const NavNode first = m_nodes[size_t(i)];
        if ((first.flags & kNavNodeUnmerged) == 0 || (first.flags & kNavNodeRemoved) != 0) continue;
        if (int32_t(first.cellX) + sizeX - 1 >= cellsX || int32_t(first.cellZ) + sizeZ - 1 >= cellsZ)
            continue;
        const uint8_t covered = first.flags & kNavNodeCovered;

        int32_t count = 0;
        Vec3 normalSum;
        float heightSum = 0.0f;
        bool complete = true;
        for (int32_t a = 0; a < sizeX && complete; ++a) {
            for (int32_t b = 0; b < sizeZ; ++b) {
                const int32_t k =
                    FindNodeInCell(uint16_t(first.cellX + a), uint16_t(first.cellZ + b), first.height);
                if (k < 0 || (m_nodes[size_t(k)].flags & (kNavNodeUnmerged | kNavNodeCovered)) !=
                                 (kNavNodeUnmerged | covered)) {
                    complete = false;
                    break;
                }
                members[count++] = k;
                normalSum += NodeNormal(m_nodes[size_t(k)]);
                heightSum += m_nodes[size_t(k)].height;
            }
        }
        if (!complete) continue;

        const Vec3 normal = normalSum.GetNormalized();
        NavNode merged;
        merged.height = heightSum / float(count);
        merged.cellX = first.cellX;
        merged.cellZ = first.cellZ;
        merged = NavStoredNormal(merged, normal);
        merged.firstLink = 0;
        merged.linkCount = 0;
        merged.flags = covered;
        merged.sizeX = uint8_t(sizeX);
        merged.sizeZ = uint8_t(sizeZ);
        bool flat = true;
        for (int32_t m = 0; m < count && flat; ++m) {
            const NavNode& member = m_nodes[size_t(members[m])];
            const Vec3 centre = NodeCentre(member);
            flat = Dot(NodeNormal(member), normal) >= kNavMergeNormalDot &&
                   std::fabs(HeightAt(merged, centre.x, centre.z) - member.height) < kNavMergeHeight;
        }
        if (!flat) continue;

        for (int32_t m = 0; m < count; ++m) m_nodes[size_t(members[m])].flags |= kNavNodeRemoved;
        m_nodes.push_back(merged);
        if (m_bucketIndexBuilt) AddNodeToBuckets(int32_t(m_nodes.size()) - 1);
    }
}

void NavMesh::BuildLinks() {
    const Scene& scene = GetScene();
    const float minX = scene.m_bounds.min.x;
    const float minZ = scene.m_bounds.min.z;
    const float shift = scene.m_wrapHeightStep;
    const int32_t cellsX = CellsX();
    const int32_t cellsZ = CellsZ();
    m_links.clear();
    if (cellsX <= 0 || cellsZ <= 0) return;

    for (int32_t n = 0; n < int32_t(m_nodes.size()); ++n) {
        const NavNode node = m_nodes[size_t(n)];
        const int32_t firstLink = int32_t(m_links.size());
        int32_t linked[24];
        int32_t linkedCount = 0;
        // side 0 -X, 1 +X, 2 -Z, 3 +Z. Along X the neighbour's column is
        // fixed and n's rows are walked; along Z the other way round.
        for (int32_t side = 0; side < 4; ++side) {
            const bool alongX = side < 2;
            const bool low = side == 0 || side == 2;
            const int32_t cells = alongX ? cellsX : cellsZ;
            const int32_t start = alongX ? node.cellX : node.cellZ;
            const int32_t size = alongX ? node.sizeX : node.sizeZ;
            const int32_t across = low ? (cells + start - 1) % cells : (start + size) % cells;
            // A world that wraps in X only has no seam along Z.
            if (!alongX && scene.m_wrapOnlyX && (low ? start == 0 : start + size >= cells)) continue;
            // Across the X seam the low side lies one wrap step below the
            // high side: the high side's heights are taken down to the low's.
            float neighbourShift = 0.0f;
            float ownShift = 0.0f;
            if (alongX && low && across > start) neighbourShift = shift;
            if (alongX && !low && across < start) ownShift = shift;
            const int32_t edgeCell = low ? start : across;
            const float edge = float(edgeCell) * 8.0f + (alongX ? minX : minZ);

            const int32_t rowStart = alongX ? node.cellZ : node.cellX;
            const int32_t rowCount = alongX ? node.sizeZ : node.sizeX;
            for (int32_t row = rowStart; row < rowStart + rowCount; ++row) {
                const uint16_t cx = uint16_t(alongX ? across : row);
                const uint16_t cz = uint16_t(alongX ? row : across);
                const float centreX = float(cx) * 8.0f + 4.0f + minX;
                const float centreZ = float(cz) * 8.0f + 4.0f + minZ;
                // The neighbour at n's plane continued into its cell (and
                // onto its side of the seam), so stacked floors stay apart.
                const float lookup = HeightAt(node, centreX, centreZ) - ownShift + neighbourShift;
                const int32_t k = FindNodeInCell(cx, cz, lookup);
                if (k < 0 || k == n || std::find(linked, linked + linkedCount, k) != linked + linkedCount)
                    continue;
                const NavNode& other = m_nodes[size_t(k)];
                const int32_t otherStart = alongX ? other.cellX : other.cellZ;
                const int32_t otherSize = alongX ? other.sizeX : other.sizeZ;
                if (low ? (otherStart + otherSize) % cells != start : otherStart != across) continue;

                const int32_t spanStart =
                    alongX ? std::max(node.cellZ, other.cellZ) : std::max(node.cellX, other.cellX);
                const int32_t spanEnd = alongX ? std::min(node.cellZ + node.sizeZ, other.cellZ + other.sizeZ)
                                               : std::min(node.cellX + node.sizeX, other.cellX + other.sizeX);
                Vec3 ends[2];
                bool near = true;
                for (int32_t e = 0; e < 2 && near; ++e) {
                    const float along = float(e == 0 ? spanStart : spanEnd) * 8.0f + (alongX ? minZ : minX);
                    const float x = alongX ? edge : along;
                    const float z = alongX ? along : edge;
                    const float h1 = HeightAt(node, x, z) - ownShift;
                    const float h2 = HeightAt(other, x, z) - neighbourShift;
                    near = std::fabs(h1 - h2) <= kNavLinkHeight;
                    ends[e] = Vec3{x, (h1 + h2) * 0.5f, z};
                }
                if (!near) continue;
                if (linkedCount == 24) break; // a 6 x 6 node has at most 24 neighbours
                linked[linkedCount++] = k;
                NavLink link;
                link.from = n;
                link.to = k;
                link.edgeStart = ends[0];
                link.edgeEnd = ends[1];
                m_links.push_back(link);
            }
        }
        m_nodes[size_t(n)].firstLink = firstLink;
        m_nodes[size_t(n)].linkCount = uint8_t(linkedCount);
    }
}

bool NavMesh::DynamicLink(const Vec3& start, const Vec3& end, float width) {
    const Scene& scene = GetScene();
    const Vec3 a = scene.WrapPosition(start);
    const int32_t from = FindNodeInCell(CellOfX(a.x), CellOfZ(a.z), a.y);
    if (from < 0) return false;
    const Vec3 b = scene.WrapPosition(end);
    const int32_t to = FindNodeInCell(CellOfX(b.x), CellOfZ(b.z), b.y);
    if (to < 0) return false;
    const float h1 = HeightAt(from, a.x, a.z);
    if (a.y - h1 > kNavSameFloor) return false; // the start floats above the mesh
    const float h2 = HeightAt(to, b.x, b.z);

    NavDynamicLink link;
    link.from = from;
    link.to = to;
    link.start = Vec3{a.x, h1, a.z};
    link.end = Vec3{b.x, h2, b.z};
    link.width = width;
    m_dynamicLinks.push_back(link);
    m_nodes[size_t(from)].flags |= kNavNodeDynamicLinks;
    return true;
}

void NavMesh::ClearDynamicLinks() {
    for (NavNode& node : m_nodes) node.flags &= uint8_t(~kNavNodeDynamicLinks);
    std::vector<NavDynamicLink>().swap(m_dynamicLinks);
}

} // namespace kyv::ai
