#pragma once
// The world graph: designer-placed points creatures walk between when the
// straight walk to their goal does not get there. Each node holds a position
// (hull 0's) and a height per hull; each link joins two nodes one way with a
// mask of the hulls that walk it, and flags: blocked until a time (a mover
// found it shut; a free re-test opens it early) or never usable. Rebuild
// links every pair of nodes closer than 12 units, both ways, per hull whose
// sweep (GetHullSweepStep, installed by the creatures) walks it free.
//
// Routes are NavPaths stored from the goal end: point 0 the goal, the last
// point the next one to walk to; a point's id is its node (-1 none).
//
// The program holds one graph (GetWorldGraph), the current level's; tests
// make their own. The searches share the graph's visited bits and open list
// (fixed capacity), so no two run at once. Main thread only.
//
// The level files (see docs/world.md): worldgraph.wgb, little-endian:
//   0  char[16] "KYV_WORLD_GRAPH" and one zero byte
//   16 i32      version 1
//   20 i32      node count N (0..4096)
//   24 i32      link count M (0..32768)
//   28          N node records: 3 f32 position, 7 f32 hull heights, u32 flags
//   28+44N      M link records: i32 from, i32 to, u32 hull mask, u32 flags
// and worldgraph.wga, the same as a script table
//   WorldGraph = { nodes = { {x, y, z, {h0..h6}, flags}, ... },
//                  links = { {from, to, mask, flags}, ... } }
// with node indices from 0 as in the binary file.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Math.h"
#include "world/ai/NavHulls.h"
#include "world/ai/NavMesh.h"

namespace kyv::ai {

class BaseEntity;
class MoveTester;

inline constexpr uint32_t kGraphLinkBlocked = 0x01; // blocked until its time (or a free re-test)
inline constexpr uint32_t kGraphLinkNever = 0x02;   // never usable

inline constexpr char kWorldGraphTag[16] = "KYV_WORLD_GRAPH";
inline constexpr int32_t kWorldGraphVersion = 1;
inline constexpr uint32_t kWorldGraphHeaderBytes = 28;
inline constexpr uint32_t kWorldGraphNodeBytes = 44;
inline constexpr uint32_t kWorldGraphLinkBytes = 16;

struct GraphNode {
    Vec3 position;                     // hull 0's
    float heights[kNavHullCount] = {}; // the height above position each hull stands at
    uint32_t flags = 0;
};

struct GraphLink {
    int32_t from = 0;
    int32_t to = 0;
    uint32_t hullMask = 0; // bit h: hull h walks it
    uint32_t flags = 0;
    float blockedUntil = 0.0f; // game time; memory only
};

class WorldGraph {
public:
    static constexpr int32_t kMaxNodes = 4096;
    static constexpr int32_t kMaxLinks = 32768;
    static constexpr float kLinkDistance = 12.0f;   // Rebuild links nodes closer than this
    static constexpr float kDirectDistance = 12.0f; // direct routes only within this
    static constexpr float kBlockTime = 4.0f;
    static constexpr int32_t kWanderLinks = 10;  // FindRoute's most links
    static constexpr int32_t kNodeWalkTries = 8; // FindNodeAt's most walks

    WorldGraph();
    ~WorldGraph();
    WorldGraph(const WorldGraph&) = delete;
    WorldGraph& operator=(const WorldGraph&) = delete;

    bool IsLoaded() const { return m_loaded; } // a graph exists (HasWorldGraph)
    void Create();                             // an empty graph exists (no nodes)
    void Destroy();                            // no graph
    int32_t GetNodeCount() const { return static_cast<int32_t>(m_nodes.size()); }
    int32_t GetLinkCount() const { return static_cast<int32_t>(m_links.size()); }
    const Vec3& GetNodePosition(int32_t node) const; // the hull-0 position
    const GraphNode& GetNode(int32_t node) const { return m_nodes[static_cast<size_t>(node)]; }
    const GraphLink& GetLink(int32_t link) const { return m_links[static_cast<size_t>(link)]; }
    // The link from a to b (any hull), -1 none.
    int32_t FindLink(int32_t a, int32_t b) const;
    // -1 when full or no graph; marks NeedsRebuild.
    int32_t CreateNode(const Vec3& position);
    // The links at it go too; later nodes move down one index; marks NeedsRebuild.
    bool DeleteNode(int32_t node);
    // The node the segment passes nearest (within 1 unit), -1.
    int32_t FindNodeOnRay(const Vec3& from, const Vec3& to) const;
    bool NeedsRebuild() const { return m_needsRebuild; }
    // Links within 12 units per hull whose GetHullSweepStep() walk is free both ways.
    void Rebuild();
    // Adds a link (tests, readers); -1 when full or the ends are no nodes.
    int32_t AddLink(int32_t from, int32_t to, uint32_t hullMask, uint32_t flags);
    // The node for a point: of the nodes within the link distance, the
    // nearest one the hull sweep (GetHullSweepStep) walks to from the point
    // free (of the kNodeWalkTries nearest), else (none free, or no sweep
    // installed) the nearest of them; -1 when no node lies that near.
    int32_t FindNodeAt(const Vec3& point, int32_t hull) const;
    // Where the hull stands at the node: the position raised by its height
    // (an unknown hull: the position).
    Vec3 GetNodePosition(int32_t node, int32_t hull) const {
        const GraphNode& record = m_nodes[size_t(node)];
        const float height = hull >= 0 && hull < kNavHullCount ? record.heights[hull] : 0.0f;
        return Vec3{record.position.x, record.position.y + height, record.position.z};
    }

    bool BuildRoute(const MoveTester& probe, const Vec3& from, const Vec3& to, NavPath& route,
                    float arriveDistance, int32_t goalNode, BaseEntity* goalEntity);
    bool BuildDirectRoute(const Vec3& goal, const MoveTester& probe, const Vec3& from, NavPath& route,
                          float arriveDistance, int32_t goalNode, BaseEntity* goalEntity);
    bool BuildGraphRoute(const MoveTester& probe, const Vec3& from, const Vec3& to, NavPath& route,
                         float arriveDistance, int32_t goalNode, BaseEntity* goalEntity);
    bool FindRoute(const MoveTester& probe, const Vec3& from, float distance, NavPath& route,
                   const Vec3& direction);
    void BlockLink(int32_t a, int32_t b);
    bool IsLinkUsable(int32_t link, const MoveTester* probe);
    bool TestDirectWalk(const MoveTester& probe, const Vec3& point, const Vec3& from, float distance,
                        BaseEntity* allowed) const;
    bool TestRoute(const Vec3& from, const Vec3& to); // wg_testRoute: a hull-0 route, drawn for a while
    void BeginFrame(); // the game logic calls it every frame: one blocked-link re-test allowed again

    // Game time (seconds) for blocking; the game logic's clock unless set.
    void SetTimeSource(float (*now)()) { m_now = now; }

    bool Save(const char* path) const; // absolute paths (user folder)
    bool SaveLua(const char* path) const;
    bool Load(const char* dataName); // data names through the file server
    bool LoadLua(const char* dataName);
    bool LoadFromMemory(const uint8_t* data, size_t size, const char* name); // the binary reader
    bool LoadLuaFromMemory(const char* text, size_t size, const char* name); // the script reader
    // The binary / script form of the graph.
    void WriteBinary(std::vector<uint8_t>& out) const;
    void WriteLua(std::vector<char>& out) const;

    void DebugDraw() const; // wg_draw

    // The route TestRoute built last (drawn by DebugDraw for a while).
    const NavPath& GetTestRoute() const { return m_testRoute; }

    // --- Search state for searches outside this class (the creatures' cover
    // search): the route search's visited bits and an open list of its own
    // beside the route search's, sized to the maxima once: nothing here
    // allocates, and no other search may run while one uses them. Node and
    // link arguments must be valid indices (asserted).
    void ClearVisited();
    void MarkVisited(int32_t node) {
        assert(node >= 0 && node < GetNodeCount());
        m_visited[size_t(node) >> 6] |= uint64_t(1) << (node & 63);
    }
    bool IsVisited(int32_t node) const {
        assert(node >= 0 && node < GetNodeCount());
        return (m_visited[size_t(node) >> 6] & (uint64_t(1) << (node & 63))) != 0;
    }
    void ClearOpen();
    // Adds an entry; false (nothing added) when the list is full: it holds
    // kMaxNodes entries, each node once when the caller marks nodes visited
    // as it pushes them.
    bool PushOpen(int32_t node, float priority);
    // Takes out the entry of lowest priority, of equal ones the one pushed
    // first (so the rest keep their order); false when the list is empty.
    bool PopOpen(int32_t& node);
    bool IsOpenEmpty() const { return m_orderedCount == 0; }
    // The node's outgoing links: GetOutLink(node, 0 .. count - 1) are link
    // indices, in the order the links were added.
    int32_t GetOutLinkCount(int32_t node) const {
        assert(node >= 0 && node < GetNodeCount());
        IndexLinks();
        return m_firstOut[size_t(node) + 1] - m_firstOut[size_t(node)];
    }
    int32_t GetOutLink(int32_t node, int32_t index) const {
        assert(index >= 0 && index < GetOutLinkCount(node));
        return m_outLinks[size_t(m_firstOut[size_t(node)] + index)];
    }
    // The link's mask lets the hull walk it (0 .. kNavHullCount - 1; false
    // for any other hull).
    bool LinkAcceptsHull(int32_t link, int32_t hull) const {
        assert(link >= 0 && link < GetLinkCount());
        return hull >= 0 && hull < kNavHullCount && (m_links[size_t(link)].hullMask & (1u << hull)) != 0;
    }

private:
    float Now() const;
    void Adopt(std::vector<GraphNode>& nodes, std::vector<GraphLink>& links);
    void IndexLinks() const;
    bool LinkAccepts(int32_t link, int32_t hull, const MoveTester& probe);

    bool m_loaded = false;
    bool m_needsRebuild = false;
    bool m_retestUsed = false;
    std::vector<GraphNode> m_nodes;
    std::vector<GraphLink> m_links;
    float (*m_now)() = nullptr;
    // Each node's outgoing links: m_outLinks[m_firstOut[n] .. m_firstOut[n + 1]),
    // remade when the links changed.
    mutable bool m_indexStale = true;
    mutable std::vector<int32_t> m_firstOut;
    mutable std::vector<int32_t> m_outLinks;
    // Search state, sized to the maxima once: the visited (closed) bits, the
    // open list as a binary heap of (priority, node), per node the cost so
    // far and the link it was reached by.
    struct OpenEntry {
        float priority;
        int32_t node;
    };
    std::vector<uint64_t> m_visited;
    std::vector<OpenEntry> m_open;
    int32_t m_openCount = 0;
    // The shared open list (PushOpen / PopOpen): a binary heap on one key,
    // the priority's bits made to sort as unsigned above a running count, so
    // that equal priorities leave in the order pushed. Each node enters at
    // most once a search when the caller marks it visited on pushing, so it
    // holds kMaxNodes.
    struct OrderedEntry {
        uint64_t key;
        int32_t node;
    };
    std::vector<OrderedEntry> m_ordered;
    int32_t m_orderedCount = 0;
    uint32_t m_orderedNext = 0;
    std::vector<float> m_cost;
    std::vector<int32_t> m_via;
    std::vector<int32_t> m_wander; // FindRoute's nodes
    struct NearbyNode {
        float distance; // squared
        int32_t node;
    };
    mutable std::vector<NearbyNode> m_nearby; // FindNodeAt's candidates
    NavPath m_testRoute;
    float m_testRouteUntil = 0.0f;
};

// The program's graph.
WorldGraph& GetWorldGraph();

} // namespace kyv::ai
