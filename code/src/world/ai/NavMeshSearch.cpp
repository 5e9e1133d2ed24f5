// Paths over the navigation mesh: the nearest node, the shortest path, the
// smoothing, nav_test and the debug drawing.
#include "world/ai/NavMesh.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "core/Cvar.h"
#include "render/DebugDraw.h"
#include "scene/Scene.h"

namespace kyv::ai {

namespace {

// A node this steep (normal Y at or below) may only be crossed downhill or
// along its slope.
constexpr float kSteepNormalY = 0.83f;
// Below this normal Y a node costs ten times its distance.
constexpr float kVerySteepNormalY = 0.3f;
// A preferred direction within 45 degrees discounts a step to 0.6.
constexpr float kPreferredCos = 0.707f;
// Only FindPath's seeding of the start node's links tests against this; the later steps use
// kPreferredCos.
constexpr float kPreferredCosFirst = 0.7071f;
constexpr float kPreferredDiscount = 0.6f;
// Keeps every seeded entry's cost above 0, which marks unvisited entries.
constexpr float kSeedCost = 0.1f;
// FindNearestNode ignores nodes whose plane lies more than this above p.
constexpr float kNearestMaxBelow = 8.0f;
// The neighbour buckets FindNearestNode falls back on, in their order.
constexpr int32_t kNeighbourBuckets[8][2] = {{-1, 0},  {1, 0},  {0, -1}, {0, 1},
                                             {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
// Smoothing keeps this far from the ends of a long edge, and uses edges
// longer (|dX| + |dZ|) than this.
constexpr float kSmoothEdgeMargin = 4.0f;
// Twice kSmoothEdgeMargin, so a level edge along X or Z keeps a stretch to slide on after both
// ends are trimmed: one of length 10 leaves 2.
constexpr float kSmoothMinEdge = 8.0f;
// A jump's take-off slides sideways within its width less this margin.
constexpr float kJumpWidthMargin = 2.0f;

constexpr uint32_t kNodeColour = 0xFF00C0C0u;
constexpr uint32_t kCoveredNodeColour = 0xFF808000u;
constexpr uint32_t kLinkColour = 0xFFFFFF00u;
constexpr uint32_t kDynamicLinkColour = 0xFFFF8000u;
constexpr uint32_t kTestPathColour = 0xFFFFFFFFu;
constexpr uint32_t kStraightTestPathColour = 0xFF00FF00u;
constexpr float kLinkMarkLength = 1.5f;
constexpr float kMeshDrawLift = 0.05f;

float HorizontalLength(const Vec3& v) {
    return std::sqrt(v.x * v.x + v.z * v.z);
}

float HorizontalDot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.z * b.z;
}

// The point of segment [p1, q1] nearest to segment [p2, q2].
Vec3 ClosestOnSegmentToSegment(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2) {
    const Vec3 d1 = q1 - p1;
    const Vec3 d2 = q2 - p2;
    const Vec3 r = p1 - p2;
    const float a = Dot(d1, d1);
    const float e = Dot(d2, d2);
    const float f = Dot(d2, r);
    constexpr float kTiny = 1e-6f;
    float s;
    // A first segment of no length has one point to offer, and leaving here keeps the divisions by
    // a below defined.
    if (a <= kTiny) return p1;
    const float c = Dot(d1, r);
    if (e <= kTiny) {
        // The second segment is a point, so this projects it onto the first: from (0,0,0) to
        // (10,0,0) with the point (4,0,3), c is -40 and a is 100, so s is 0.4.
        s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
        const float b = Dot(d1, d2);
        const float denom = a * e - b * b;
        // denom nears 0 for parallel segments, where many points are equally near; s starts at 0
        // then and the t tests below still correct it.
        s = denom > kTiny ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
        // t is where the second segment's line comes nearest to the point at s. Outside 0 to 1
        // that place is beyond an end, so s is solved again against that end alone.
        float t = (b * s + f) / e;
        if (t < 0.0f)
            s = std::clamp(-c / a, 0.0f, 1.0f);
        else if (t > 1.0f)
            s = std::clamp((b - c) / a, 0.0f, 1.0f);
    }
    return p1 + d1 * s;
}

} // namespace

// ---- Default cost model ------------------------------------------------------------------------

bool NavCostModel::CanEnter(const NavNode& node, const Vec3& direction) const {
    const Vec3 n = NavMesh::NodeNormal(node);
    if (n.y > kSteepNormalY) return true;
    // The horizontal part of the normal points down the slope, so only a direction with an uphill
    // share gives a negative product. A zero direction gives 0 and passes.
    const Vec3 downhill = Vec3::MakeHorizontalDir(n.x, n.z);
    return HorizontalDot(direction, downhill) >= 0.0f;
}

// The factors multiply: a covered flat node costs 2 times its distance, a very steep covered one
// 20 times.
float NavCostModel::CostFactor(const NavNode& node, const Vec3& direction) const {
    (void)direction;
    float factor = NavMesh::NodeNormal(node).y < kVerySteepNormalY ? 10.0f : 1.0f;
    if ((node.flags & kNavNodeCovered) != 0) factor *= 2.0f;
    return factor;
}

float NavCostModel::Heuristic(const Vec3& from, const Vec3& to) const {
    const Vec3 d = to - from;
    // Climbing costs more than the distance, descending less.
    return std::fabs(0.125f * d.y) + d.Length() + 0.25f * d.y;
}

// Only the horizontal length counts, at a lower rate than walking on plain ground: a jump 10
// across costs 8, whatever its height difference.
float NavCostModel::JumpCost(const Vec3& start, const Vec3& jump) const {
    (void)start;
    return 0.8f * HorizontalLength(jump);
}

const NavCostModel& NavCostModel::Default() {
    // Built at the first call and shared from then on by FindPath and by the line tests and
    // wanders that are given no model.
    static const NavCostModel model;
    return model;
}

// ---- Nearest node ------------------------------------------------------------------------------

int32_t NavMesh::FindNearestNode(const Vec3& position, const NavNodeFilter* filter, bool exact) const {
    const Scene& scene = GetScene();
    const BoundingBox& bounds = scene.m_bounds;
    // Written as a negated "inside" test so that a NaN coordinate also ends here with -1. The
    // maximum sides are outside, the minimum sides inside.
    if (!(position.x >= bounds.min.x && position.x < bounds.max.x && position.z >= bounds.min.z &&
          position.z < bounds.max.z))
        return -1;
    const int32_t nodeCount = int32_t(m_nodes.size());

    // Without the bucket index every node is scored, by its stored height instead of its plane,
    // and `exact` has no effect. Sideways distance weighs ten times height: a node 8 below the
    // point scores 8 and beats one at the point's height but 1 away, which scores 10.
    if (!m_bucketIndexBuilt) {
        int32_t best = -1;
        float bestScore = 0.0f;
        for (int32_t i = 0; i < nodeCount; ++i) {
            const NavNode& node = m_nodes[size_t(i)];
            if ((node.flags & kNavNodeRemoved) != 0) continue;
            if (filter != nullptr && !filter->Accept(node, i)) continue;
            const float dy = position.y - node.height;
            if (dy < -kNearestMaxBelow) continue;
            const float score = std::fabs(dy) + 10.0f * DistanceToNode(node, position);
            if (best < 0 || score < bestScore) {
                best = i;
                bestScore = score;
            }
        }
        return best;
    }

    // The best so far carries from bucket to bucket, so a neighbour only
    // answers a node that beats what the nearer buckets found.
    float bestDist = FLT_MAX;
    // Not read before it is set: the first accepted node passes the first distance test below
    // against FLT_MAX, which does not look at the height.
    float bestDy = FLT_MAX;
    const auto scanBucket = [&](int32_t bx, int32_t bz) {
        int32_t found = -1;
        for (const int32_t index : m_buckets[size_t(bz * kNavBucketsPerSide + bx)]) {
            if (index < 0 || index >= nodeCount) continue;
            const NavNode& node = m_nodes[size_t(index)];
            if ((node.flags & kNavNodeRemoved) != 0) continue;
            if (filter != nullptr && !filter->Accept(node, index)) continue;
            const float dy = position.y - HeightAt(node, position.x, position.z);
            if (dy < -kNearestMaxBelow) continue;
            const float dist = DistanceToNode(node, position);
            bool better;
            // Distances within one m_cellSize of each other count as close, and height then has a
            // say. A slightly nearer node wins if the heights differ by less than 8 or its own is
            // closer; a slightly farther one needs both a gap of at least 8 and the closer height.
            // With the best at dy 20, a node at dy 2 up to one cell farther away takes over. As
            // the comparison is not a plain minimum, the order within a bucket can change the
            // answer.
            if (dist <= bestDist - m_cellSize) {
                better = true;
            } else if (dist <= bestDist) {
                better = std::fabs(dy - bestDy) < 8.0f || std::fabs(bestDy) > std::fabs(dy);
            } else if (dist <= bestDist + m_cellSize) {
                better = std::fabs(dy - bestDy) >= 8.0f && std::fabs(bestDy) > std::fabs(dy);
            } else {
                better = false;
            }
            if (better) {
                found = index;
                bestDist = dist;
                bestDy = dy;
            }
        }
        return found;
    };

    const int32_t bx = int32_t(CellOfX(position.x)) / m_bucketWidth;
    const int32_t bz = int32_t(CellOfZ(position.z)) / m_bucketHeight;
    if (bx < 0 || bz < 0 || bx >= kNavBucketsPerSide || bz >= kNavBucketsPerSide) return -1;
    int32_t best = scanBucket(bx, bz);
    // Without `exact` the home bucket's best is final, even if a neighbour holds a nearer node.
    // With it, only a node at distance 0 ends the search early.
    if (best >= 0 && !(exact && bestDist != 0.0f)) return best;
    for (const auto& offset : kNeighbourBuckets) {
        // Adding the side count before the remainder keeps an offset of -1 from giving a negative
        // index: from bucket 0 it reaches the last one.
        const int32_t nx = (bx + offset[0] + kNavBucketsPerSide) % kNavBucketsPerSide;
        const int32_t nz = (bz + offset[1] + kNavBucketsPerSide) % kNavBucketsPerSide;
        // A Z neighbour more than one bucket away got there by wrapping, which this kind of world
        // does not do along Z.
        if (scene.m_wrapOnlyX && std::abs(nz - bz) > 1) continue;
        const int32_t found = scanBucket(nx, nz);
        // Overwriting is right because scanBucket returns an index only for a node that beat the
        // best carried so far.
        if (found >= 0) best = found;
    }
    return best;
}

// ---- Path search -------------------------------------------------------------------------------

bool NavMesh::ReserveSearchSpace() {
    // One entry for each link, then one for each dynamic link: entry e is link e below the link
    // count and dynamic link e minus the link count from there on. Entries are held as int32_t,
    // hence the limit.
    const size_t entries = m_links.size() + m_dynamicLinks.size();
    if (entries > size_t(INT32_MAX)) return false;
    try {
        if (m_searchCost.size() != entries) m_searchCost.resize(entries);
        // Half the entries is a starting capacity, not a limit; the search's push may still grow
        // the list.
        if (m_open.capacity() < entries / 2) m_open.reserve(entries / 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Searches over links instead of nodes, in the manner of A*: an entry stands for being at the
// middle of a link's edge, or at a jump's landing, about to cross the node it leads to. The result
// runs from the goal at index 0 back to the start, each point carrying the length left to the
// goal. When the two nodes differ, `path` is written only on success.
bool NavMesh::FindPath(const Vec3& start, const Vec3& goal, NavPath& path, const Vec3& preferredDir) {
    const Scene& scene = GetScene();
    const int32_t startNode = FindNearestNode(start, nullptr, false);
    const int32_t goalNode = FindNearestNode(goal, nullptr, false);
    if (startNode == goalNode) {
        // One node (or none for either point): the straight two-point path.
        path.Clear();
        path.PushBack(goal, -1, 0.0f, kNavPointFarEnd);
        path.PushBack(start, -1, (scene.WrapNear(goal, start) - start).Length(), 0);
        // Two points that both missed the mesh compare equal at -1; the path then holds the
        // straight line, but the result is false.
        return startNode >= 0;
    }
    if (startNode < 0 || goalNode < 0) return false;

    // The discount lasts while the cost so far is below this radius: a scale of 2 and a preferred
    // vector 10 long favour the direction up to cost 20.
    const float radius = g_navPreferredDirScale.GetFloat() * HorizontalLength(preferredDir);
    const bool preferred = radius > 0.001f;
    const Vec3 prefDir = Vec3::MakeHorizontalDir(preferredDir.x, preferredDir.z);

    const int32_t linkCount = int32_t(m_links.size());
    const size_t entryCount = m_links.size() + m_dynamicLinks.size();
    if (m_searchCost.size() < entryCount || m_open.capacity() < entryCount / 2) {
        if (!ReserveSearchSpace()) return false;
    }
    m_open.clear();
    // A mesh without links has no array to clear (and its data may be null).
    if (entryCount > 0) std::memset(static_cast<void*>(m_searchCost.data()), 0, sizeof(NavSearchEntry) * entryCount);
    // The pointer stays good during the search, since only m_open grows below. A parent equal to
    // the entry itself marks a seed, -1 an entry with no parent yet, -2 a link closed because its
    // reverse was taken, and other values the entry it was reached from. After the clearing a
    // parent reads 0, a valid index, so cost 0 is what tells an untouched entry.
    NavSearchEntry* const cost = m_searchCost.data();
    const NavCostModel& model = NavCostModel::Default();

    const auto push = [this](int32_t entry, float estimate) {
        try {
            m_open.push_back(NavOpenEntry{entry, estimate});
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    };

    // Seed: every link out of the start node, discounted toward the
    // preferred direction without the radius test.
    {
        const NavNode& node = m_nodes[size_t(startNode)];
        for (int32_t i = 0; i < node.linkCount; ++i) {
            const int32_t link = node.firstLink + i;
            assert(link >= 0 && link < linkCount);
            const NavLink& l = m_links[size_t(link)];
            const Vec3 mid = LinkMidpoint(l);
            const Vec3 d = scene.WrapNear(mid, start) - start;
            const Vec3 dir = Vec3::MakeHorizontalDir(d.x, d.z);
            // CanEnter is not asked for the seeds, so a start on a steep node may leave it uphill
            // too.
            float factor = model.CostFactor(node, dir);
            if (preferred && HorizontalDot(dir, prefDir) > kPreferredCosFirst) factor *= kPreferredDiscount;
            // A leg of 10 over plain ground toward the preferred direction costs 10 * 0.6 + 0.1 =
            // 6.1.
            const float c = d.Length() * factor + kSeedCost;
            cost[link].cost = c;
            cost[link].parent = link;
            if (!push(link, c + model.Heuristic(mid, scene.WrapNear(goal, mid)))) return false;
            // Closes the way back into the start node. Only the parent is set, which is what the
            // expansion checks before it looks at the cost.
            const int32_t back = FindLink(l.to, startNode);
            if (back >= 0) cost[back].parent = -2;
        }
    }

    while (!m_open.empty()) {
        // The smallest estimate; among equal ones the entry nearest the end.
        size_t pick = m_open.size() - 1;
        float pickEstimate = m_open[pick].estimate;
        for (size_t k = pick; k-- > 0;) {
            if (m_open[k].estimate < pickEstimate) {
                pick = k;
                pickEstimate = m_open[k].estimate;
            }
        }
        const int32_t e = m_open[pick].entry;
        // The list is unsorted, so the last entry can fill the gap without shifting the rest.
        m_open[pick] = m_open.back();
        m_open.pop_back();

        Vec3 current;
        int32_t currentNode;
        int32_t previousNode;
        if (e < linkCount) {
            const NavLink& l = m_links[size_t(e)];
            current = LinkMidpoint(l);
            currentNode = l.to;
            previousNode = l.from;
        } else {
            const NavDynamicLink& k = m_dynamicLinks[size_t(e - linkCount)];
            // A jump entry continues from its landing point, in the node it lands on.
            current = k.end;
            currentNode = k.to;
            previousNode = k.from;
        }
        // Tested when an entry is taken out, not when it is pushed, so another way into the goal's
        // node with a smaller estimate is taken first.
        if (currentNode == goalNode) {
            // Built aside, so a broken parent chain leaves the caller's path as it was.
            NavPath built;
            built.Clear();
            built.PushBack(goal, -1, 0.0f, kNavPointFarEnd);
            // Plain distance, without node factors, discounts or jump rates, so it differs from
            // the search cost.
            float length = 0.0f;
            int32_t entry = e;
            // A parent chain is never longer than the entries; the bound only
            // guards against a cost model that breaks the search's order.
            for (size_t steps = 0;; ++steps) {
                if (entry < 0 || size_t(entry) >= entryCount || steps > entryCount) return false;
                const Vec3 last = built.m_points[built.m_count - 1].position;
                if (entry < linkCount) {
                    const Vec3 mid = LinkMidpoint(m_links[size_t(entry)]);
                    length += (mid - scene.WrapNear(last, mid)).Length();
                    built.PushBack(mid, entry, length, 0);
                } else {
                    const NavDynamicLink& k = m_dynamicLinks[size_t(entry - linkCount)];
                    length += (k.end - scene.WrapNear(last, k.end)).Length();
                    // The walk runs from the goal backwards, so the landing goes in before the
                    // take-off. SmoothPath relies on the landing being the take-off's neighbour on
                    // the goal side.
                    built.PushBack(k.end, entry, length, kNavPointLanding);
                    length += scene.WrapDelta(k.end, k.start).Length();
                    built.PushBack(k.start, entry, length, kNavPointTakeOff);
                }
                if (cost[entry].parent == entry) break;
                entry = cost[entry].parent;
            }
            // The start carries its own leg to the first point, as every
            // point carries the length from itself to the far end.
            const Vec3 last = built.m_points[built.m_count - 1].position;
            length += (scene.WrapNear(last, start) - start).Length();
            built.PushBack(start, -1, length, 0);
            built.m_points[0].flags |= kNavPointFarEnd;
            path.Assign(built);
            return true;
        }

        const NavNode& node = m_nodes[size_t(currentNode)];
        const float costSoFar = cost[e].cost;
        const bool discount = preferred && radius > costSoFar;
        for (int32_t i = 0; i < node.linkCount; ++i) {
            const int32_t j = node.firstLink + i;
            assert(j >= 0 && j < linkCount);
            const NavLink& l = m_links[size_t(j)];
            // Skips both the direct way back to the node just left and links closed by taking
            // their reverse.
            if (l.to == previousNode || cost[j].parent == -2) continue;
            if ((m_nodes[size_t(l.to)].flags & kNavNodeRemoved) != 0) continue;
            // The stored midpoint feeds the estimate, while its image nearest to the current point
            // gives the step, so a step over the world's seam stays short.
            const Vec3 midStored = LinkMidpoint(l);
            const Vec3 mid = scene.WrapNear(midStored, current);
            const Vec3 d = mid - current;
            const Vec3 dir = Vec3::MakeHorizontalDir(d.x, d.z);
            // Only the node being crossed is asked; the one beyond gets its turn when its own
            // links are expanded.
            if (!model.CanEnter(node, dir)) continue;
            float factor = model.CostFactor(node, dir);
            if (discount && HorizontalDot(dir, prefDir) > kPreferredCos) factor *= kPreferredDiscount;
            if (cost[j].cost == 0.0f) {
                // An untouched entry has cost 0, which no new cost could undercut, so it is raised
                // before the comparison.
                cost[j].cost = FLT_MAX;
                cost[j].parent = -1;
            }
            const float newCost = d.Length() * factor + costSoFar;
            if (cost[j].parent == -1 || newCost < cost[j].cost) {
                cost[j].parent = e;
                cost[j].cost = newCost;
                // An improved entry is pushed again and its older copy stays in the list. When
                // that copy comes up it is expanded with the same stored cost, and the strict
                // comparison above then finds nothing better.
                if (!push(j, newCost + model.Heuristic(midStored, scene.WrapNear(goal, midStored))))
                    return false;
                const int32_t back = FindLink(l.to, currentNode);
                if (back >= 0) cost[back].parent = -2;
            }
        }

        // The flag spares most nodes a pass over the whole dynamic link list, so a jump is found
        // only if its `from` node carries it.
        if ((node.flags & kNavNodeDynamicLinks) == 0) continue;
        const int32_t dynamicCount = int32_t(m_dynamicLinks.size());
        for (int32_t k = 0; k < dynamicCount; ++k) {
            const NavDynamicLink& jump = m_dynamicLinks[size_t(k)];
            if (jump.from != currentNode) continue;
            if (jump.to < 0 || jump.to >= int32_t(m_nodes.size())) continue;
            if ((m_nodes[size_t(jump.to)].flags & kNavNodeRemoved) != 0) continue;
            const Vec3 d = scene.WrapNear(jump.start, current) - current;
            const Vec3 dir = Vec3::MakeHorizontalDir(d.x, d.z);
            if (!model.CanEnter(node, dir)) continue;
            const Vec3 jumpVector = scene.WrapDelta(jump.end, jump.start);
            const Vec3 jumpDir = Vec3::MakeHorizontalDir(jumpVector.x, jumpVector.z);
            // A jump that points back against the approach is no shortcut.
            if (HorizontalDot(jumpDir, dir) < 0.0f) continue;
            const float factor = model.CostFactor(node, dir);
            // The jump's own direction earns the discount, not that of the walk to its take-off,
            // yet it applies to both.
            const float mult =
                discount && HorizontalDot(jumpDir, prefDir) > kPreferredCos ? kPreferredDiscount : 1.0f;
            const int32_t entry = linkCount + k;
            if (cost[entry].cost == 0.0f) {
                cost[entry].cost = FLT_MAX;
                cost[entry].parent = -1;
            }
            // The node's factor weighs only the walk to the take-off. A jump 10 across after a
            // walk of 5 over a covered node costs 8 + 10 = 18, or 10.8 when discounted.
            const float newCost =
                (model.JumpCost(jump.start, jumpVector) + d.Length() * factor) * mult + costSoFar;
            if (cost[entry].parent == -1 || newCost < cost[entry].cost) {
                cost[entry].parent = e;
                cost[entry].cost = newCost;
                if (!push(entry, newCost + model.Heuristic(jump.end, scene.WrapNear(goal, jump.end))))
                    return false;
            }
        }
    }
    // The list ran empty, so no chain of links reaches the goal's node.
    return false;
}

// ---- Smoothing ---------------------------------------------------------------------------------

void NavMesh::SmoothPath(NavPath& path, const Vec3& current, int32_t window) const {
    const Scene& scene = GetScene();
    const int32_t count = std::min(path.m_count, kNavPathPoints);
    if (count < 2) return;
    // At most count - 2, so the goal-side neighbour read below never falls before index 0. A
    // negative window leaves the loop without a pass.
    const int32_t w = std::min(window, count - 2);
    const int32_t linkCount = int32_t(m_links.size());
    // Starts at the far end of the window and works toward the start, so each point is pulled
    // toward a neighbour that has already moved.
    for (int32_t i = w; i >= 0; --i) {
        NavPathPoint& p = path.m_points[count - 1 - i];
        NavPathPoint& n = path.m_points[count - 2 - i];
        // A landing is not moved by itself; it shifts along with its take-off below.
        if ((p.flags & (kNavPointStraight | kNavPointFarEnd | kNavPointLanding)) != 0) continue;
        const Vec3 target = n.position;
        const Vec3 from = scene.WrapNear(current, target);
        if ((p.flags & kNavPointTakeOff) == 0) {
            // The start has id -1 and is left in place here.
            if (p.id < 0 || p.id >= linkCount) continue;
            const NavLink& link = m_links[size_t(p.id)];
            const Vec3 a = scene.WrapNear(link.edgeStart, target);
            const Vec3 b = scene.WrapNear(link.edgeEnd, target);
            if (std::fabs(b.x - a.x) + std::fabs(b.z - a.z) <= kSmoothMinEdge) continue;
            const Vec3 along = (b - a).GetNormalized() * kSmoothEdgeMargin;
            // Picks the place on the trimmed edge nearest to the line from the current position to
            // the next point, which pulls the path taut. The lengths stored in the points are not
            // updated.
            p.position = scene.WrapPosition(ClosestOnSegmentToSegment(a + along, b - along, from, target));
            continue;
        }
        // Undoes FindPath's numbering: with 100 links, id 103 is dynamic link 3.
        const int32_t k = p.id - linkCount;
        if (k < 0 || k >= int32_t(m_dynamicLinks.size())) continue;
        const NavDynamicLink& jump = m_dynamicLinks[size_t(k)];
        if (jump.width < kJumpWidthMargin) continue;
        const Vec3 jumpVector = scene.WrapDelta(jump.end, jump.start);
        const Vec3 across = Vec3::MakeHorizontalDir(jumpVector.x, jumpVector.z);
        // The horizontal perpendicular of the jump. A width of 5 lets the take-off slide 3 to
        // either side; a width of exactly 2 leaves only the middle.
        const Vec3 side = Vec3{across.z, 0.0f, -across.x} * (jump.width - kJumpWidthMargin);
        const Vec3 takeOff = scene.WrapNear(jump.start, target);
        const Vec3 old = scene.WrapNear(p.position, target);
        const Vec3 moved = ClosestOnSegmentToSegment(takeOff + side, takeOff - side, from, target);
        // Measured from where the take-off is now, not from the link's start, so smoothing an
        // already moved path again does not shift the landing twice.
        const Vec3 offset = moved - old;
        p.position = scene.WrapPosition(moved);
        n.position = scene.WrapPosition(target + offset);
    }
}

// ---- nav_test ----------------------------------------------------------------------------------

void NavMesh::Test(int32_t mode, const Vec3& point) {
    // One stored point means a start is waiting for its end. Each outcome of the second click
    // leaves none or at least two, so the click after it begins a new test.
    if (m_testPath.m_count != 1) {
        // The first click of a test: remember the start.
        m_testPath.Clear();
        m_straightTestPath.Clear();
        m_testPath.PushBack(point, -1, 0.0f, 0);
        return;
    }
    // Copied by value, because the path holding it is cleared next.
    const Vec3 start = m_testPath.m_points[0].position;
    m_testPath.Clear();
    m_straightTestPath.Clear();
    const float straightLength = (GetScene().WrapNear(point, start) - start).Length();
    // Mode 2 tries the wide line and then falls back to the plain one, other modes but 0 try only
    // the plain one, and 0 goes straight to the search. TestWidePath takes the end first,
    // TestStraightPath the start.
    if (mode == 2 && TestWidePath(point, start)) {
        m_straightTestPath.PushBack(point, -1, 0.0f, kNavPointFarEnd | kNavPointStraight);
        m_straightTestPath.PushBack(start, -1, straightLength, 0);
        return;
    }
    if (mode != 0 && TestStraightPath(start, point, nullptr)) {
        m_straightTestPath.PushBack(point, -1, 0.0f, kNavPointFarEnd);
        m_straightTestPath.PushBack(start, -1, straightLength, 0);
        return;
    }
    FindPath(start, point, m_testPath, Vec3{});
    // After a failed search the path has too few points or no link points, and smoothing leaves it
    // alone.
    SmoothPath(m_testPath, start, kNavPathPoints);
}

Vec3 NavMesh::JumpArcMidpoint(const Vec3& a, const Vec3& b) {
    const Scene& scene = GetScene();
    const Vec3 near = scene.WrapNear(b, a);
    const float span = 0.0225f * (near - a).Length();
    Vec3 mid = scene.WrapPosition((a + near) * 0.5f);
    // The rise grows with the square of the distance: for points 40 apart span is 0.9, so the
    // middle is lifted by 3 + 5 * 0.81 = 7.05. The result is wrapped into the world, so callers
    // that draw to it need its image near their own end.
    mid.y += 3.0f + 5.0f * span * span;
    return mid;
}

// ---- Debug drawing -----------------------------------------------------------------------------

void NavMesh::DebugDraw() const {
    const Scene& scene = GetScene();
    const float minX = scene.m_bounds.min.x;
    const float minZ = scene.m_bounds.min.z;
    for (const NavNode& node : m_nodes) {
        if ((node.flags & kNavNodeRemoved) != 0) continue;
        const float x0 = float(node.cellX) * kNavCellSize + minX;
        const float z0 = float(node.cellZ) * kNavCellSize + minZ;
        const float x1 = x0 + float(node.sizeX) * kNavCellSize;
        const float z1 = z0 + float(node.sizeZ) * kNavCellSize;
        // Corners measured just inside, so the plane is the node's own on a
        // wrapping world's last column.
        const Vec3 corners[4] = {Vec3{x0, HeightAt(node, x0, z0) + kMeshDrawLift, z0},
                                 Vec3{x1, HeightAt(node, x1 - 0.001f, z0) + kMeshDrawLift, z0},
                                 Vec3{x1, HeightAt(node, x1 - 0.001f, z1 - 0.001f) + kMeshDrawLift, z1},
                                 Vec3{x0, HeightAt(node, x0, z1 - 0.001f) + kMeshDrawLift, z1}};
        const uint32_t colour = (node.flags & kNavNodeCovered) != 0 ? kCoveredNodeColour : kNodeColour;
        rend::DebugDrawPolyline(corners, 4, true, colour);
    }
    const int32_t nodeCount = int32_t(m_nodes.size());
    for (const NavLink& link : m_links) {
        if (link.to < 0 || link.to >= nodeCount) continue;
        // A short stroke from the edge's middle into the node it leads to.
        const Vec3 mid = LinkMidpoint(link);
        // The centre's image nearest to the edge keeps the stroke pointing the short way across
        // the world's seam.
        const Vec3 centre = scene.WrapNear(NodeCentre(m_nodes[size_t(link.to)]), mid);
        const Vec3 toward = Vec3::MakeHorizontalDir(centre.x - mid.x, centre.z - mid.z);
        const Vec3 lifted{mid.x, mid.y + kMeshDrawLift, mid.z};
        rend::DebugDrawLine(lifted, lifted + toward * kLinkMarkLength, kLinkColour);
    }
    for (const NavDynamicLink& jump : m_dynamicLinks) {
        const Vec3 top = JumpArcMidpoint(jump.start, jump.end);
        // Each half takes the top's image nearest to its own end, so a jump over the seam does not
        // draw a line across the whole world.
        rend::DebugDrawLine(jump.start, scene.WrapNear(top, jump.start), kDynamicLinkColour);
        rend::DebugDrawLine(scene.WrapNear(top, jump.end), jump.end, kDynamicLinkColour);
    }
    m_testPath.DebugDraw(kTestPathColour);
    m_straightTestPath.DebugDraw(kStraightTestPathColour);
}

} // namespace kyv::ai
