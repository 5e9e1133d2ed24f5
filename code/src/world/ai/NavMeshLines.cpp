// Cheap questions to the navigation mesh: straight and wide line tests, the
// straight distance along a heading, wander paths and the nearest point.
// They walk the mesh from node to node across the links' edges instead of
// searching.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Rand.h"
#include "scene/Scene.h"
#include "world/ai/NavMesh.h"

namespace kyv::ai {

namespace {

// Both the nearest-point filter and the wander's first link give up after
// this many tries.
constexpr int32_t kNearestPointTries = 32;
constexpr int32_t kWanderFirstLinkDraws = 16;
constexpr int32_t kWanderMaxSteps = 32;
constexpr int32_t kStraightDistanceMaxNodes = 49;
// Ground flatter than this may take a nearest point.
constexpr float kNearestPointMinNormalY = 0.9f;
// The nearest point keeps this far inside its node's rectangle.
constexpr float kNearestPointInset = 3.0f;
// An end this far or farther below the node's plane is not on it.
constexpr float kStraightEndBelow = -16.0f;
constexpr float kParallelEpsilon = 0.001f;
// A wander step costs at least this, so a link taken at zero distance (a
// start on an edge midpoint) still reads as visited.
constexpr float kVisitedCost = FLT_MIN;

float Cross2(float ax, float az, float bx, float bz) {
    return ax * bz - az * bx;
}

// The horizontal unit vector of v; zero when v has no horizontal length.
Vec3 FlatDirection(const Vec3& v) {
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    if (!(length > 1e-6f)) return Vec3{};
    return Vec3{v.x / length, 0.0f, v.z / length};
}

// Whether the ray from s along the unit horizontal u crosses the edge a-b
// (both taken as their images nearest to s), and at which distance t >= 0
// along the ray its line meets the edge's line. An edge parallel to the ray
// counts only when it lies on the ray's line, at its midpoint's projection.
bool RayCrossesEdge(const Vec3& s, const Vec3& u, const Vec3& edgeStart, const Vec3& edgeEnd, float& t) {
    const Scene& scene = GetScene();
    const Vec3 a = scene.WrapNear(edgeStart, s) - s;
    const Vec3 b = scene.WrapNear(edgeEnd, s) - s;
    const float ca = Cross2(u.x, u.z, a.x, a.z);
    const float cb = Cross2(u.x, u.z, b.x, b.z);
    const float ta = u.x * a.x + u.z * a.z;
    const float tb = u.x * b.x + u.z * b.z;
    const Vec3 edgeDir = FlatDirection(b - a);
    if (std::fabs(Cross2(u.x, u.z, edgeDir.x, edgeDir.z)) < kParallelEpsilon) {
        if (std::fabs(ca) >= kParallelEpsilon) return false;
        t = (ta + tb) * 0.5f;
    } else {
        if (ca * cb > 0.0f) return false;
        t = (ta * cb - tb * ca) / (cb - ca);
    }
    return t >= 0.0f;
}

// Accepts flat enough nodes that are not excluded.
class NearestPointFilter : public NavNodeFilter {
public:
    bool Accept(const NavNode& node, int32_t index) const override {
        if (NavMesh::NodeNormal(node).y < kNearestPointMinNormalY) return false;
        return std::find(m_excluded, m_excluded + m_count, index) == m_excluded + m_count;
    }
    void Exclude(int32_t index) {
        if (m_count < kNearestPointTries) m_excluded[m_count++] = index;
    }

private:
    int32_t m_excluded[kNearestPointTries] = {};
    int32_t m_count = 0;
};

// The node's link that the ray (s, u) leaves it through: among the links not
// leading back to `previous`, the crossed edge farthest along the ray beyond
// `best` (the first one of equal distance). -1 when there is none.
int32_t FarthestCrossing(const NavMesh& mesh, int32_t node, int32_t previous, const Vec3& s, const Vec3& u,
                                float best, float& bestT) {
    const NavNode& n = mesh.m_nodes[size_t(node)];
    const int32_t linkCount = int32_t(mesh.m_links.size());
    const int32_t nodeCount = int32_t(mesh.m_nodes.size());
    int32_t chosen = -1;
    for (int32_t i = 0; i < n.linkCount; ++i) {
        const int32_t index = n.firstLink + i;
        if (index < 0 || index >= linkCount) break;
        const NavLink& link = mesh.m_links[size_t(index)];
        if (link.to == previous || link.to < 0 || link.to >= nodeCount) continue;
        float t = 0.0f;
        if (!RayCrossesEdge(s, u, link.edgeStart, link.edgeEnd, t) || !(t > best)) continue;
        if (chosen < 0 || t > bestT) {
            chosen = index;
            bestT = t;
        }
    }
    return chosen;
}

// x held in [lo, hi]; lo wins when the two cross.
float ClampTo(float x, float lo, float hi) {
    return std::max(lo, std::min(x, hi));
}

} // namespace

bool NavMesh::TestStraightPath(const Vec3& start, const Vec3& end, const NavCostModel* model) {
    if (m_links.empty()) return true;
    if (!IsFinite(start) || !IsFinite(end)) return false;
    const NavCostModel& costs = model != nullptr ? *model : NavCostModel::Default();
    const Scene& scene = GetScene();
    int32_t node = FindNearestNode(start, nullptr, false);
    if (node < 0 || node >= int32_t(m_nodes.size())) return false;

    const Vec3 d = scene.WrapNear(end, start) - start;
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    const Vec3 u = FlatDirection(d);
    float best = -1.0f;
    int32_t previous = node;
    // Every step moves `best` past one more link's crossing, so the walk ends
    // after at most one step per link.
    for (;;) {
        const NavNode& current = m_nodes[size_t(node)];
        if (!costs.CanEnter(current, u)) return false;
        if (DistanceToNode(current, end) == 0.0f) {
            const Vec3 image = scene.WrapNear(end, NodeCentre(current));
            if (image.y - HeightAt(current, image.x, image.z) <= kStraightEndBelow) return false;
            const Vec3 wrapped = scene.WrapPosition(end);
            return FindNodeInCell(CellOfX(wrapped.x), CellOfZ(wrapped.z), wrapped.y) == node;
        }
        float t = 0.0f;
        const int32_t link = FarthestCrossing(*this, node, previous, start, u, best, t);
        if (link < 0) return false;
        best = t;
        const int32_t next = m_links[size_t(link)].to;
        if (best >= length || next == node) return true;
        previous = node;
        node = next;
    }
}

bool NavMesh::TestWidePath(const Vec3& end, const Vec3& start) {
    const Scene& scene = GetScene();
    const Vec3 d = scene.WrapNear(end, start) - start;
    const Vec3 u = FlatDirection(d);
    const Vec3 side{2.0f * u.z, 0.0f, -2.0f * u.x};
    return TestStraightPath(scene.WrapPosition(start + side), scene.WrapPosition(end + side), nullptr) &&
           TestStraightPath(scene.WrapPosition(start - side), scene.WrapPosition(end - side), nullptr);
}

float NavMesh::StraightDistance(const Vec3& heading, const Vec3& start, float maximum) const {
    if (m_links.empty()) return 1.0f;
    if (!IsFinite(start) || !IsFinite(heading)) return 0.0f;
    int32_t node = FindNearestNode(start, nullptr, false);
    if (node < 0 || node >= int32_t(m_nodes.size())) return 0.0f;
    const Vec3 u = FlatDirection(heading);
    float best = -1.0f;
    int32_t previous = node;
    for (int32_t visited = 0; visited < kStraightDistanceMaxNodes; ++visited) {
        float t = 0.0f;
        const int32_t link = FarthestCrossing(*this, node, previous, start, u, best, t);
        if (link < 0) break;
        best = t;
        const int32_t next = m_links[size_t(link)].to;
        if (best >= maximum || next == node) break;
        previous = node;
        node = next;
    }
    return std::min(best, maximum);
}

bool NavMesh::BuildWanderPath(const Vec3& start, float length, NavPath& path, const Vec3& preferredDir,
                              const NavCostModel* model) {
    if (!IsFinite(start) || !IsFinite(preferredDir)) return false;
    const NavCostModel& costs = model != nullptr ? *model : NavCostModel::Default();
    const Scene& scene = GetScene();
    const int32_t nodeCount = int32_t(m_nodes.size());
    const int32_t linkCount = int32_t(m_links.size());
    const int32_t node = FindNearestNode(start, nullptr, false);
    if (node < 0 || node >= nodeCount) return false;
    const NavNode& startNode = m_nodes[size_t(node)];
    // Only the node's links that lie in the link array count.
    const int32_t ownLinks =
        std::clamp(std::min(int32_t(startNode.linkCount), linkCount - startNode.firstLink), 0, 255);
    if (ownLinks == 0 || startNode.firstLink < 0) return false;

    const bool directed = preferredDir.LengthSquared() > 0.01f;
    const Vec3 centre = scene.WrapNear(NodeCentre(startNode), start);
    // A first link must not lead across an edge that lies between the start
    // and the node's centre (a start outside the node).
    const auto sameSide = [&](const NavLink& link) {
        const Vec3 a = scene.WrapNear(link.edgeStart, start);
        const Vec3 b = scene.WrapNear(link.edgeEnd, start);
        const float ex = b.x - a.x, ez = b.z - a.z;
        const float sideStart = Cross2(ex, ez, start.x - a.x, start.z - a.z);
        const float sideCentre = Cross2(ex, ez, centre.x - a.x, centre.z - a.z);
        return sideStart * sideCentre >= 0.0f;
    };
    const auto validTo = [&](const NavLink& link) { return link.to >= 0 && link.to < nodeCount; };
    const auto directionTo = [&](const Vec3& from, const NavLink& link) {
        return FlatDirection(scene.WrapNear(LinkMidpoint(link), from) - from);
    };

    int32_t first = -1;
    Vec3 heading;
    if (directed) {
        float bestScore = 0.0f;
        for (int32_t i = 0; i < ownLinks; ++i) {
            const int32_t index = startNode.firstLink + i;
            const NavLink& link = m_links[size_t(index)];
            if (!validTo(link) || !sameSide(link)) continue;
            const Vec3 dir = directionTo(start, link);
            if (!costs.CanEnter(startNode, dir) || !costs.CanEnter(m_nodes[size_t(link.to)], dir)) continue;
            const float score = Dot(dir, preferredDir);
            if (first < 0 || score > bestScore) {
                first = index;
                bestScore = score;
                heading = dir;
            }
        }
        if (first < 0) return false;
    } else {
        for (int32_t draw = 0; draw < kWanderFirstLinkDraws && first < 0; ++draw) {
            const int32_t index = startNode.firstLink + Rand() % ownLinks;
            const NavLink& link = m_links[size_t(index)];
            if (validTo(link) && sameSide(link)) first = index;
        }
        if (first < 0) return false;
        heading = directionTo(start, m_links[size_t(first)]);
        if (!costs.CanEnter(startNode, heading)) return false;
    }

    if (int32_t(m_searchCost.size()) < linkCount && (!ReserveSearchSpace() || int32_t(m_searchCost.size()) < linkCount))
        return false;
    std::fill(m_searchCost.begin(), m_searchCost.end(), NavSearchEntry{});

    int32_t current = first;
    Vec3 point = LinkMidpoint(m_links[size_t(first)]);
    float total = (scene.WrapNear(point, start) - start).Length();
    m_searchCost[size_t(first)] = NavSearchEntry{std::max(total, kVisitedCost), first};
    int32_t steps = 0;
    while (total < length && steps < kWanderMaxSteps) {
        const NavLink& link = m_links[size_t(current)];
        const int32_t reached = link.to;
        const int32_t reverse = FindLink(reached, link.from);
        if (reverse >= 0) m_searchCost[size_t(reverse)] = NavSearchEntry{std::max(total, kVisitedCost), -1};

        const NavNode& n = m_nodes[size_t(reached)];
        int32_t chosen = -1;
        float bestScore = 0.0f;
        Vec3 chosenDir;
        for (int32_t i = 0; i < n.linkCount; ++i) {
            const int32_t index = n.firstLink + i;
            if (index < 0 || index >= linkCount) break;
            const NavLink& candidate = m_links[size_t(index)];
            if (m_searchCost[size_t(index)].cost != 0.0f || candidate.to == link.from || !validTo(candidate))
                continue;
            const Vec3 dir = directionTo(point, candidate);
            if (!costs.CanEnter(n, dir) || !costs.CanEnter(m_nodes[size_t(candidate.to)], dir)) continue;
            const float score = Dot(dir, heading);
            if (chosen < 0 || score > bestScore) {
                chosen = index;
                bestScore = score;
                chosenDir = dir;
            }
        }
        if (chosen < 0) break;

        const Vec3 next = LinkMidpoint(m_links[size_t(chosen)]);
        total += (scene.WrapNear(next, point) - point).Length();
        m_searchCost[size_t(chosen)] = NavSearchEntry{std::max(total, kVisitedCost), current};
        current = chosen;
        point = next;
        ++steps;
        if (directed) {
            const Vec3 turned = chosenDir + preferredDir;
            heading = turned.LengthSquared() > 1e-12f ? turned.GetNormalized() : chosenDir;
        } else {
            heading = chosenDir;
        }
    }

    path.Clear();
    // Every link of the chain was marked once, so the walk back meets the
    // first link after at most steps + 1 entries.
    for (int32_t entry = current, pushed = 0; entry >= 0 && pushed <= steps; ++pushed) {
        const NavSearchEntry& record = m_searchCost[size_t(entry)];
        // The first link's cost is at least the visited mark, so a wander
        // that never left it would come out a hair below 0.
        path.PushBack(LinkMidpoint(m_links[size_t(entry)]), entry, std::max(0.0f, total - record.cost), 0);
        if (record.parent == entry) break;
        entry = record.parent;
    }
    path.PushBack(start, -1, total, 0);
    path.m_points[0].flags |= kNavPointFarEnd;
    return true;
}

Vec3 NavMesh::GetNearestPointOnMesh(const Vec3& position, NavPointTest* accept) {
    if (!IsFinite(position)) return position;
    const Scene& scene = GetScene();
    const float minX = scene.m_bounds.min.x;
    const float minZ = scene.m_bounds.min.z;
    NearestPointFilter filter;
    for (int32_t attempt = 0; attempt < kNearestPointTries; ++attempt) {
        const int32_t index = FindNearestNode(position, &filter, true);
        if (index < 0 || index >= int32_t(m_nodes.size())) break;
        const NavNode& node = m_nodes[size_t(index)];
        Vec3 p = scene.WrapNear(position, NodeCentre(node));
        p.x = ClampTo(p.x, float(node.cellX) * kNavCellSize + minX + kNearestPointInset,
                         float(node.cellX + node.sizeX) * kNavCellSize + minX - kNearestPointInset);
        p.z = ClampTo(p.z, float(node.cellZ) * kNavCellSize + minZ + kNearestPointInset,
                         float(node.cellZ + node.sizeZ) * kNavCellSize + minZ - kNearestPointInset);
        p.y = HeightAt(node, p.x, p.z);
        if (accept == nullptr || accept->Accept(p)) return p;
        filter.Exclude(index);
    }
    return position;
}

} // namespace kyv::ai
