// The world graph (WorldGraph.h): nodes and links, their upkeep, the route
// searches and the debug view. The two file forms are in WorldGraphFile.cpp.
#include "world/ai/WorldGraph.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "render/DebugDraw.h"
#include "world/ai/MoveTester.h"

namespace kyv::ai {

namespace {

// Keeps a graph of nodes joined by one-way links and finds routes through it. BuildRoute tries a
// straight walk first and falls back to an A* search over the links; FindRoute instead wanders
// from node to node. Edits only mark the link index as stale, and searches rebuild it before
// reading it. Blocked links reopen when queried, after their time has run out or after a
// successful sweep, of which BeginFrame allows one per frame. The searches share member buffers,
// so one search must not run inside another.
inline constexpr float kGraphNodeRayRadius = 1.0f;
inline constexpr float kGraphTestRouteTime = 10.0f;
inline constexpr float kGraphNodeDrawSize = 0.5f;
inline constexpr uint32_t kGraphNodeColour = 0xFF20C0FF;
inline constexpr uint32_t kGraphLinkColour = 0xFF30E030;
inline constexpr uint32_t kGraphBlockedColour = 0xFFFF8000;
inline constexpr uint32_t kGraphNeverColour = 0xFFFF2020;
inline constexpr uint32_t kGraphRouteColour = 0xFFFFFF00;

// Leaves height out, so a walk that stops on a different level directly above or below the goal
// still counts as near it.
float GraphHorizontalDistance(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

bool GraphHullValid(int32_t hull) {
    return hull >= 0 && hull < kNavHullCount;
}

// The move test of a hull without a mover (TestRoute): the installed hull
// sweep, no detours.
class GraphHullTester final : public MoveTester {
public:
    GraphHullTester(HullSweepStepFn sweep, int32_t hull) : m_sweep(sweep), m_hull(hull) {}
    void SweepStep(const Vec3& from, MoveResult& result, const Vec3& to) const override {
        m_sweep(m_hull, from, result, to);
    }
    // Always refusing means that BuildDirectRoute never bends round an obstacle for this tester; a
    // blocked straight walk goes on to the graph search.
    bool FindFreeMove(const Vec3&, const Vec3&, float, Vec3&, BaseEntity*) const override { return false; }
    int32_t GetHullType() const override { return m_hull; }

private:
    HullSweepStepFn m_sweep;
    int32_t m_hull;
};

} // namespace

// The buffers get their full size once, so searches index them without growing them. m_visited
// holds one bit per node, which requires kMaxNodes to be a multiple of 64. m_open has room for
// every link plus the start: each node is expanded once, so each link pushes at most one entry.
WorldGraph::WorldGraph()
    : m_visited(size_t(kMaxNodes / 64)), m_open(size_t(kMaxLinks + kMaxNodes)), m_ordered(size_t(kMaxNodes)),
      m_cost(size_t(kMaxNodes)), m_via(size_t(kMaxNodes)) {
    // A wander of kWanderLinks links passes through one node more than that.
    m_wander.reserve(size_t(kWanderLinks + 1));
    m_nearby.reserve(size_t(kMaxNodes));
}

WorldGraph::~WorldGraph() = default;

// Blocking, unblocking and the test route's display all read the time here, so an installed m_now
// drives them together.
float WorldGraph::Now() const {
    return m_now != nullptr ? m_now() : GetGameTimer().GetGameTime();
}

// Leaves an empty graph that is open for editing, with m_loaded set; CreateNode, AddLink and
// Rebuild do nothing before that.
void WorldGraph::Create() {
    m_nodes.clear();
    m_links.clear();
    m_indexStale = true;
    m_loaded = true;
    m_needsRebuild = false;
    m_retestUsed = false;
    m_testRoute.Clear();
}

void WorldGraph::Destroy() {
    Create();
    m_loaded = false;
}

// Takes the contents by swapping, so the caller's vectors hold the graph's former nodes and links
// afterwards. Nothing is checked here: every link must already name existing nodes, and the node
// count must not exceed kMaxNodes, because the index and the search buffers rely on both.
void WorldGraph::Adopt(std::vector<GraphNode>& nodes, std::vector<GraphLink>& links) {
    m_nodes.swap(nodes);
    m_links.swap(links);
    m_indexStale = true;
    m_loaded = true;
    m_needsRebuild = false;
    m_retestUsed = false;
    m_testRoute.Clear();
}

const Vec3& WorldGraph::GetNodePosition(int32_t node) const {
    return m_nodes[size_t(node)].position;
}

// A counting sort that groups link numbers by their from node. With three nodes and links leaving
// 0, 2 and 0, the counts become the starts 0, 2, 2, 3 and m_outLinks becomes 0, 2, 1: node 0 owns
// slots 0 and 1, node 1 none and node 2 slot 2. Links of one node keep their order in m_links.
void WorldGraph::IndexLinks() const {
    if (!m_indexStale) return;
    const size_t nodeCount = m_nodes.size();
    // The extra entry at the end lets every node, the last included, find the end of its range at
    // the next index.
    m_firstOut.assign(nodeCount + 1, 0);
    for (const GraphLink& link : m_links) ++m_firstOut[size_t(link.from) + 1];
    for (size_t n = 0; n < nodeCount; ++n) m_firstOut[n + 1] += m_firstOut[n];
    m_outLinks.resize(m_links.size());
    // A separate copy of the starts serves as write positions, because they advance while
    // m_firstOut has to stay as it is.
    std::vector<int32_t> fill(m_firstOut.begin(), m_firstOut.end() - 1);
    for (size_t i = 0; i < m_links.size(); ++i)
        m_outLinks[size_t(fill[size_t(m_links[i].from)]++)] = int32_t(i);
    m_indexStale = false;
}

// Looks in one direction only, so the link from b to a is a different one. Among duplicates the
// one added first is returned.
int32_t WorldGraph::FindLink(int32_t a, int32_t b) const {
    if (a < 0 || a >= GetNodeCount()) return -1;
    IndexLinks();
    for (int32_t i = m_firstOut[size_t(a)]; i < m_firstOut[size_t(a) + 1]; ++i)
        if (m_links[size_t(m_outLinks[size_t(i)])].to == b) return m_outLinks[size_t(i)];
    return -1;
}

// The new node has no links until Rebuild or AddLink supplies them. The returned index is not
// permanent, since deleting a lower node moves it down.
int32_t WorldGraph::CreateNode(const Vec3& position) {
    if (!m_loaded || GetNodeCount() >= kMaxNodes) return -1;
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return -1;
    GraphNode node;
    node.position = position + Vec3{0.0f, 0.0f, 0.0f}; // no negative zeros (see WorldGraphFile.cpp)
    m_nodes.push_back(node);
    m_indexStale = true;
    m_needsRebuild = true;
    return GetNodeCount() - 1;
}

// Later nodes move down to close the gap, so any node index held elsewhere may now be wrong. After
// deleting node 3, a link from 5 to 2 runs from 4 to 2.
bool WorldGraph::DeleteNode(int32_t node) {
    if (!m_loaded || node < 0 || node >= GetNodeCount()) return false;
    m_nodes.erase(m_nodes.begin() + node);
    // The links at it go; the later nodes moved down one index.
    size_t kept = 0;
    for (const GraphLink& link : m_links) {
        if (link.from == node || link.to == node) continue;
        GraphLink moved = link;
        if (moved.from > node) --moved.from;
        if (moved.to > node) --moved.to;
        // Writing into the vector being read is sound because kept never gets ahead of the link
        // being looked at.
        m_links[kept++] = moved;
    }
    m_links.resize(kept);
    m_indexStale = true;
    m_needsRebuild = true;
    // Its points carry node indices, which the deletion has made out of date.
    m_testRoute.Clear();
    return true;
}

// Picks the node closest to the segment, not the first one along it. A node exactly
// kGraphNodeRayRadius away still counts, and of two equally close ones the higher index wins.
int32_t WorldGraph::FindNodeOnRay(const Vec3& from, const Vec3& to) const {
    const Vec3 ray = to - from;
    const float lengthSquared = ray.LengthSquared();
    int32_t best = -1;
    float bestDistance = kGraphNodeRayRadius * kGraphNodeRayRadius;
    for (int32_t n = 0; n < GetNodeCount(); ++n) {
        const Vec3 offset = m_nodes[size_t(n)].position - from;
        // A segment without length is treated as the point from.
        float t = lengthSquared > 0.0f ? Dot(offset, ray) / lengthSquared : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        const float distance = (offset - ray * t).LengthSquared();
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = n;
        }
    }
    return best;
}

// Adds a single direction, so a two-way connection takes two calls. An existing link between the
// same nodes is neither looked for nor replaced.
int32_t WorldGraph::AddLink(int32_t from, int32_t to, uint32_t hullMask, uint32_t flags) {
    if (!m_loaded || GetLinkCount() >= kMaxLinks) return -1;
    if (from < 0 || from >= GetNodeCount() || to < 0 || to >= GetNodeCount()) return -1;
    GraphLink link;
    link.from = from;
    link.to = to;
    link.hullMask = hullMask;
    link.flags = flags;
    m_links.push_back(link);
    m_indexStale = true;
    return GetLinkCount() - 1;
}

// Works out every link anew by sweeping each hull between each pair of nodes within reach. The old
// links are replaced as a whole, so links added by hand and any blocked or never flags are lost.
void WorldGraph::Rebuild() {
    if (!m_loaded) return;
    const HullSweepStepFn sweep = GetHullSweepStep();
    if (sweep == nullptr) {
        KYV_LOG_ERROR("World graph: no hull sweep installed, the links cannot be rebuilt");
        return;
    }
    std::vector<GraphLink> links;
    const int32_t nodeCount = GetNodeCount();
    bool full = false;
    for (int32_t a = 0; a < nodeCount && !full; ++a) {
        for (int32_t b = a + 1; b < nodeCount; ++b) {
            const Vec3 delta = m_nodes[size_t(b)].position - m_nodes[size_t(a)].position;
            // Rejecting distant pairs by squared distance avoids two sweeps per hull for them.
            if (delta.LengthSquared() >= kLinkDistance * kLinkDistance) continue;
            uint32_t mask = 0;
            for (int32_t hull = 0; hull < kNavHullCount; ++hull) {
                const Vec3 pa = GetNodePosition(a, hull);
                const Vec3 pb = GetNodePosition(b, hull);
                MoveResult there;
                sweep(hull, pa, there, pb);
                if (there.kind != kMoveFree) continue;
                // A hull gets its bit only when both directions are free, since the same mask goes
                // into both links. If hulls 0 and 2 pass, the mask is 5.
                MoveResult back;
                sweep(hull, pb, back, pa);
                if (back.kind == kMoveFree) mask |= 1u << hull;
            }
            if (mask == 0) continue;
            // Tests for room for both directions at once, so a pair is never stored one way only.
            if (int32_t(links.size()) + 2 > kMaxLinks) {
                full = true;
                break;
            }
            links.push_back(GraphLink{a, b, mask, 0, 0.0f});
            links.push_back(GraphLink{b, a, mask, 0, 0.0f});
        }
    }
    if (full) KYV_LOG_ERROR("World graph: more than %d links, the rest are left out", int(kMaxLinks));
    m_links.swap(links);
    m_indexStale = true;
    m_needsRebuild = false;
    m_testRoute.Clear();
}

// Prefers a nearby node that can be walked to in a straight line. If none of those tried can be
// reached, the nearest is returned all the same, so a result is no proof of a free way. Only a
// graph that is not loaded, or has no node within kLinkDistance, gives -1.
int32_t WorldGraph::FindNodeAt(const Vec3& point, int32_t hull) const {
    if (!m_loaded) return -1;
    m_nearby.clear();
    for (int32_t n = 0; n < GetNodeCount(); ++n) {
        const float distance = (m_nodes[size_t(n)].position - point).LengthSquared();
        if (distance < kLinkDistance * kLinkDistance) m_nearby.push_back(NearbyNode{distance, n});
    }
    if (m_nearby.empty()) return -1;
    // An invalid hull cannot be swept, so it takes the same path as a missing sweep and gets the
    // nearest node untested.
    const HullSweepStepFn sweep = GraphHullValid(hull) ? GetHullSweepStep() : nullptr;
    const auto nearer = [](const NearbyNode& a, const NearbyNode& b) {
        // Distances here are squared, which keeps their order. Breaking ties by index makes the
        // choice the same each time.
        return a.distance < b.distance || (a.distance == b.distance && a.node < b.node);
    };
    if (sweep == nullptr) return std::min_element(m_nearby.begin(), m_nearby.end(), nearer)->node;
    // The nearest few are walked to, nearest first.
    const size_t tried = std::min(m_nearby.size(), size_t(kNodeWalkTries));
    // Sorts only the few entries that will be tried; the rest stay in no particular order.
    std::partial_sort(m_nearby.begin(), m_nearby.begin() + ptrdiff_t(tried), m_nearby.end(), nearer);
    for (size_t i = 0; i < tried; ++i) {
        MoveResult result;
        sweep(hull, point, result, GetNodePosition(m_nearby[i].node, hull));
        if (result.kind == kMoveFree) return m_nearby[i].node;
    }
    return m_nearby[0].node;
}

// Succeeds when the sweep is free, when it is stopped by the allowed entity, or when it ends
// within the distance of the point, height ignored.
bool WorldGraph::TestDirectWalk(const MoveTester& probe, const Vec3& point, const Vec3& from, float distance,
                                BaseEntity* allowed) const {
    MoveResult result;
    probe.SweepStep(from, result, point);
    if (result.kind == kMoveFree) return true;
    if (allowed != nullptr && result.entity == allowed) return true;
    return GraphHorizontalDistance(result.reached, point) <= distance;
}

// Makes a route of one point, or of two when the probe finds a way round by a corner. A refusal
// leaves the route empty.
bool WorldGraph::BuildDirectRoute(const Vec3& goal, const MoveTester& probe, const Vec3& from, NavPath& route,
                                  float arriveDistance, int32_t goalNode, BaseEntity* goalEntity) {
    route.Clear();
    const float length = (goal - from).Length();
    // Written as a negated comparison so that a length that is not a number is refused too.
    if (!(length <= kDirectDistance)) return false;
    MoveResult result;
    probe.SweepStep(from, result, goal);
    // Free; stopped by what the walk is going to; or stopped near enough,
    // measured at the goal's height.
    if (result.kind == kMoveFree || (goalEntity != nullptr && result.entity == goalEntity) ||
        GraphHorizontalDistance(result.reached, goal) <= arriveDistance) {
        route.PushBack(goal, goalNode, 0.0f, kNavPointFarEnd);
        return true;
    }
    Vec3 corner;
    if (!probe.FindFreeMove(goal, from, result.distance, corner, goalEntity)) return false;
    // The goal is pushed before the corner because the point nearest the mover must come last. The
    // corner's length is the leg it leaves to the goal.
    route.PushBack(goal, goalNode, 0.0f, kNavPointFarEnd);
    route.PushBack(corner, -1, (goal - corner).Length(), 0x2);
    return true;
}

// Hull and mask are tested before IsLinkUsable, so the single re-test of a frame is not spent on a
// link this hull could not take anyway. The range check also keeps the shift below 32.
bool WorldGraph::LinkAccepts(int32_t link, int32_t hull, const MoveTester& probe) {
    const GraphLink& record = m_links[size_t(link)];
    if (hull < 0 || hull >= 32 || (record.hullMask & (1u << hull)) == 0) return false;
    return (record.flags & (kGraphLinkBlocked | kGraphLinkNever)) == 0 || IsLinkUsable(link, &probe);
}

bool WorldGraph::BuildGraphRoute(const MoveTester& probe, const Vec3& from, const Vec3& to, NavPath& route,
                                 float arriveDistance, int32_t goalNode, BaseEntity* goalEntity) {
    (void)arriveDistance;
    (void)goalEntity;
    route.Clear();
    if (!m_loaded) return false;
    const int32_t hull = probe.GetHullType();
    const int32_t start = FindNodeAt(from, hull);
    // A goal node that exists is used as given; any other value leads to a search around the goal
    // position.
    const int32_t end = goalNode >= 0 && goalNode < GetNodeCount() ? goalNode : FindNodeAt(to, hull);
    if (start < 0 || end < 0) return false;
    IndexLinks();

    // A* from the start node; the cost of a link is the distance between
    // its nodes, the estimate the straight distance to the end node.
    const Vec3 target = m_nodes[size_t(end)].position;
    std::fill(m_visited.begin(), m_visited.end(), 0);
    // A negative cost marks a node that has not been reached, which is why real costs are tested
    // with >= 0.
    std::fill(m_cost.begin(), m_cost.begin() + GetNodeCount(), -1.0f);
    m_openCount = 0;
    // The standard heap functions keep the largest element on top, so the comparison is reversed
    // to bring out the smallest priority.
    const auto heapLess = [](const OpenEntry& a, const OpenEntry& b) { return a.priority > b.priority; };
    const auto push = [&](int32_t node, float priority) {
        m_open[size_t(m_openCount++)] = OpenEntry{priority, node};
        std::push_heap(m_open.begin(), m_open.begin() + m_openCount, heapLess);
    };
    m_cost[size_t(start)] = 0.0f;
    // The -1 ends the walk back from the goal after the route has been found.
    m_via[size_t(start)] = -1;
    push(start, (target - m_nodes[size_t(start)].position).Length());
    bool found = false;
    while (m_openCount > 0) {
        std::pop_heap(m_open.begin(), m_open.begin() + m_openCount, heapLess);
        const int32_t node = m_open[size_t(--m_openCount)].node;
        uint64_t& word = m_visited[size_t(node) >> 6];
        const uint64_t bit = uint64_t(1) << (node & 63);
        if ((word & bit) != 0) continue; // a stale entry of a node reached cheaper
        word |= bit;
        // Tested when the node is taken off the heap, not when it is first reached, because a
        // cheaper way to it might still be waiting there.
        if (node == end) {
            found = true;
            break;
        }
        const float cost = m_cost[size_t(node)];
        const Vec3& position = m_nodes[size_t(node)].position;
        for (int32_t i = m_firstOut[size_t(node)]; i < m_firstOut[size_t(node) + 1]; ++i) {
            const int32_t link = m_outLinks[size_t(i)];
            const int32_t next = m_links[size_t(link)].to;
            // Closed nodes need no second look: costs and estimate are both straight distances, so
            // a node is first taken off at its lowest cost. Testing this before LinkAccepts also
            // saves a possible sweep.
            if ((m_visited[size_t(next) >> 6] & (uint64_t(1) << (next & 63))) != 0) continue;
            if (!LinkAccepts(link, hull, probe)) continue;
            const Vec3& nextPosition = m_nodes[size_t(next)].position;
            const float nextCost = cost + (nextPosition - position).Length();
            const float known = m_cost[size_t(next)];
            if (known >= 0.0f && known <= nextCost) continue;
            m_cost[size_t(next)] = nextCost;
            // Overwritten whenever a cheaper way turns up; the older heap entry stays behind and
            // is skipped when it comes out.
            m_via[size_t(next)] = node;
            push(next, nextCost + (target - nextPosition).Length());
        }
    }
    if (!found) return false;

    // From the goal end: the goal itself, then the nodes back to the start.
    const Vec3 endPosition = GetNodePosition(end, hull);
    const float goalLeg = (to - endPosition).Length();
    route.PushBack(to, goalNode >= 0 ? goalNode : -1, 0.0f, kNavPointFarEnd);
    float length = goalLeg;
    int32_t node = end;
    Vec3 previous = endPosition;
    while (node >= 0) {
        const Vec3 position = GetNodePosition(node, hull);
        // The end node is compared with itself the first time round, which adds 0 and leaves it
        // just the goal leg. With a goal leg of 3 and the next node 10 away, the lengths pushed
        // are 0, 3 and 13.
        length += (previous - position).Length();
        route.PushBack(position, node, length, 0);
        previous = position;
        node = m_via[size_t(node)];
    }
    return true;
}

bool WorldGraph::BuildRoute(const MoveTester& probe, const Vec3& from, const Vec3& to, NavPath& route,
                            float arriveDistance, int32_t goalNode, BaseEntity* goalEntity) {
    if (BuildDirectRoute(to, probe, from, route, arriveDistance, goalNode, goalEntity)) return true;
    return BuildGraphRoute(probe, from, to, route, arriveDistance, goalNode, goalEntity);
}

// Builds a roaming route that stops once the length reaches the distance, so the last link may
// carry it beyond. It also stops after kWanderLinks links or at a node with no usable link to a
// new one. Fails only when the graph is not loaded or no first step is possible.
bool WorldGraph::FindRoute(const MoveTester& probe, const Vec3& from, float distance, NavPath& route,
                           const Vec3& direction) {
    route.Clear();
    if (!m_loaded) return false;
    const int32_t hull = probe.GetHullType();
    const int32_t start = FindNodeAt(from, hull);
    if (start < 0) return false;
    IndexLinks();
    const bool followDirection = !direction.IsZero();
    const Vec3 heading = direction.GetNormalized();
    m_wander.clear();
    m_wander.push_back(start);
    float length = 0.0f;
    int32_t node = start;
    while (int32_t(m_wander.size()) <= kWanderLinks && length < distance) {
        // Among the usable links to nodes not on the route yet: the one
        // closest to the direction, or one at random.
        int32_t chosen = -1;
        // Lower than any dot product of two unit vectors, so the first candidate is accepted even
        // if it leads straight backwards.
        float bestAlign = -2.0f;
        int32_t candidates = 0;
        const Vec3& position = m_nodes[size_t(node)].position;
        for (int32_t i = m_firstOut[size_t(node)]; i < m_firstOut[size_t(node) + 1]; ++i) {
            const int32_t link = m_outLinks[size_t(i)];
            const int32_t next = m_links[size_t(link)].to;
            if (std::find(m_wander.begin(), m_wander.end(), next) != m_wander.end()) continue;
            if (!LinkAccepts(link, hull, probe)) continue;
            if (followDirection) {
                const Vec3 way = (m_nodes[size_t(next)].position - position).GetNormalized();
                const float align = Dot(way, heading);
                if (align > bestAlign) {
                    bestAlign = align;
                    chosen = next;
                }
            } else {
                // Reservoir choice: each candidate kept with chance 1 / (its number).
                ++candidates;
                // With three candidates the third replaces the choice with chance 1/3, and each of
                // the first two survives with 1/2 times 2/3, also 1/3, without the list being
                // gathered first.
                if (Rand() % candidates == 0) chosen = next;
            }
        }
        if (chosen < 0) break;
        length += (m_nodes[size_t(chosen)].position - position).Length();
        m_wander.push_back(chosen);
        node = chosen;
    }
    // The start node alone is no route.
    if (m_wander.size() < 2) return false;
    // Pushed from the far end; each point's length is what remains to it.
    float remaining = 0.0f;
    // For legs of 4 and then 6 the last node is pushed with 0, the middle one with 6 and the start
    // with 10.
    for (size_t i = m_wander.size(); i-- > 0;) {
        const int32_t at = m_wander[i];
        route.PushBack(GetNodePosition(at, hull), at, remaining,
                       i + 1 == m_wander.size() ? kNavPointFarEnd : 0);
        if (i > 0)
            remaining += (m_nodes[size_t(at)].position - m_nodes[size_t(m_wander[i - 1])].position).Length();
    }
    return true;
}

// BuildGraphRoute uses and clears the same bits, so marks set by a caller do not outlast a graph
// search in between.
void WorldGraph::ClearVisited() {
    std::fill(m_visited.begin(), m_visited.end(), 0);
}

// Resetting the counts is enough, since entries beyond m_orderedCount are not read. This queue is
// separate from the heap in BuildGraphRoute.
void WorldGraph::ClearOpen() {
    m_orderedCount = 0;
    m_orderedNext = 0;
}

namespace {
// The heap order of PushOpen / PopOpen: the smallest key on top.
struct GraphOrderedAfter {
    template <class Entry> bool operator()(const Entry& a, const Entry& b) const { return a.key > b.key; }
};

// The priority's bits as an unsigned number in the floats' order (negative
// ones flipped whole, the others above them); -0 counts as 0.
uint32_t GraphSortableBits(float priority) {
    // For example 1.0 gives 0xBF800000, -1.0 gives 0x407FFFFF and -2.0 gives 0x3FFFFFFF, which
    // sort as -2, -1, 1. Adding 0.0 turns -0 into +0, so both zeros get the same key.
    const uint32_t bits = std::bit_cast<uint32_t>(priority + 0.0f);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}
} // namespace

// Capacity counts entries, not nodes: a node pushed twice takes two places. False means the queue
// is full and the node was not added.
bool WorldGraph::PushOpen(int32_t node, float priority) {
    assert(node >= 0 && node < GetNodeCount());
    if (size_t(m_orderedCount) >= m_ordered.size()) return false;
    // The priority fills the upper half and a running number the lower, so equal priorities come
    // out in the order they went in.
    const uint64_t key = uint64_t(GraphSortableBits(priority)) << 32 | m_orderedNext++;
    m_ordered[size_t(m_orderedCount++)] = OrderedEntry{key, node};
    std::push_heap(m_ordered.begin(), m_ordered.begin() + m_orderedCount, GraphOrderedAfter{});
    return true;
}

// Leaves node untouched when the queue is empty, so the result has to be checked.
bool WorldGraph::PopOpen(int32_t& node) {
    if (m_orderedCount <= 0) return false;
    std::pop_heap(m_ordered.begin(), m_ordered.begin() + m_orderedCount, GraphOrderedAfter{});
    node = m_ordered[size_t(--m_orderedCount)].node;
    return true;
}

// Blocks both directions and any duplicates between the two nodes. Blocking again while still
// blocked restarts the full time.
void WorldGraph::BlockLink(int32_t a, int32_t b) {
    const float until = Now() + kBlockTime;
    for (GraphLink& link : m_links) {
        if ((link.from == a && link.to == b) || (link.from == b && link.to == a)) {
            link.flags |= kGraphLinkBlocked;
            link.blockedUntil = until;
        }
    }
}

// Not a mere query: an expired or successfully re-tested block is removed on the spot. A link
// marked never is refused before any of that, so neither time nor a sweep can open it.
bool WorldGraph::IsLinkUsable(int32_t link, const MoveTester* probe) {
    if (link < 0 || link >= GetLinkCount()) return false;
    GraphLink& record = m_links[size_t(link)];
    if ((record.flags & kGraphLinkNever) != 0) return false;
    if ((record.flags & kGraphLinkBlocked) == 0) return true;
    if (Now() >= record.blockedUntil) {
        record.flags &= ~kGraphLinkBlocked;
        return true;
    }
    // One early re-test a frame for the whole graph.
    if (probe == nullptr || m_retestUsed) return false;
    // Set before the sweep, so a failed test uses up the frame's allowance as well.
    m_retestUsed = true;
    const int32_t hull = probe->GetHullType();
    MoveResult result;
    probe->SweepStep(GetNodePosition(record.from, hull), result, GetNodePosition(record.to, hull));
    if (result.kind != kMoveFree) return false;
    // Only this record is cleared; the link in the other direction waits for its own time or test.
    // The block is not kept per hull, so the link opens for every hull in its mask.
    record.flags &= ~kGraphLinkBlocked;
    return true;
}

// Has to run once a frame; without it the first early re-test would also be the last, and blocks
// would end by time only.
void WorldGraph::BeginFrame() {
    m_retestUsed = false;
}

bool WorldGraph::TestRoute(const Vec3& from, const Vec3& to) {
    m_testRoute.Clear();
    const HullSweepStepFn sweep = GetHullSweepStep();
    if (!m_loaded || sweep == nullptr) return false;
    const GraphHullTester tester(sweep, 0);
    m_testRouteUntil = Now() + kGraphTestRouteTime;
    if (!BuildRoute(tester, from, to, m_testRoute, 0.0f, -1, nullptr)) return false;
    // The searches leave out the place they start from, so it is added as the nearest point and
    // the drawn route begins there.
    m_testRoute.PushBack(from, -1, m_testRoute.LengthFrom(from), 0);
    return true;
}

void WorldGraph::DebugDraw() const {
    if (!m_loaded) return;
    for (const GraphNode& node : m_nodes)
        rend::DebugDrawPoint(node.position, kGraphNodeDrawSize, kGraphNodeColour);
    for (const GraphLink& link : m_links) {
        const Vec3& a = m_nodes[size_t(link.from)].position;
        const Vec3& b = m_nodes[size_t(link.to)].position;
        // Each direction drawn on its own half, coloured by its state.
        const uint32_t colour = (link.flags & kGraphLinkNever) != 0     ? kGraphNeverColour
                                : (link.flags & kGraphLinkBlocked) != 0 ? kGraphBlockedColour
                                                                        : kGraphLinkColour;
        // Stops at the middle so that two opposite links with different states can both be seen.
        // An expired block keeps its colour until IsLinkUsable is next asked about the link.
        rend::DebugDrawLine(a, a + (b - a) * 0.5f, colour);
    }
    if (m_testRoute.m_count > 0 && Now() < m_testRouteUntil) m_testRoute.DebugDraw(kGraphRouteColour);
}

WorldGraph& GetWorldGraph() {
    // Built on the first call, so the large search buffers are not allocated before something
    // needs the graph.
    static WorldGraph graph;
    return graph;
}

} // namespace kyv::ai
