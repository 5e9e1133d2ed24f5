#pragma once
// Profiler scopes: a light hierarchical profiler that measures named code
// regions with the processor's time-stamp counter.
//
// Each named region is one ProfileNode in a program-wide table of at most 128
// nodes. Entering a node makes it a child of the thread's current node (the
// root at the outermost level), counts a call and, at its outermost entry,
// reads the time stamp; leaving the outermost entry adds the elapsed ticks to
// the node's total and to the child ticks of the node it was entered from.
// A node entered recursively counts its time once, from the outermost entry
// to the outermost exit.
//
// Per thread (indexed by the worker index: 0 main thread, 1 to 3 workers) the
// profiler keeps the current node and a stack of up to 12 enclosing nodes.
// Threads that share a worker index share that state, so each thread that
// profiles must have its own index.
//
//     static ProfileNode* s_node = ProfileScope::CreateNode("UpdateWorld");
//     {
//         ProfileScope scope(s_node);   // Begin here, End at the closing brace
//         ...
//     }
//
// Begin and End take no allocation; they read the time stamp only at a node's
// outermost entry and exit.
#include <atomic>
#include <cstdint>

namespace kyv {

struct ProfileNode {
    std::atomic<uint32_t> m_lock{0};       // taken while the node is moved in the tree or enters/leaves
    std::atomic<uint64_t> m_totalTicks{0}; // time spent in the node
    std::atomic<uint64_t> m_childTicks{0}; // time that the node's children reported
    std::atomic<uint32_t> m_calls{0};      // number of entries
    std::atomic<uint32_t> m_depth{0};      // current nesting of the node (0 when not running)
    std::atomic<uint64_t> m_start{0};      // time stamp of the outermost entry
    ProfileNode* m_parent = nullptr;       // the enclosing node when it was last entered
    ProfileNode* m_nextSibling = nullptr;
    ProfileNode* m_firstChild = nullptr;
    ProfileNode* m_prevSibling = nullptr;
    const char* m_name = nullptr;          // the region's name (not copied)

    const char* GetName() const { return m_name; }
    uint32_t GetCalls() const { return m_calls.load(std::memory_order_relaxed); }
    uint64_t GetTotalTicks() const { return m_totalTicks.load(std::memory_order_relaxed); }
    uint64_t GetChildTicks() const { return m_childTicks.load(std::memory_order_relaxed); }
    // Total minus the children's ticks (0 when the children reported more).
    uint64_t GetSelfTicks() const;
    uint32_t GetDepth() const { return m_depth.load(std::memory_order_relaxed); }
};

class ProfileScope {
public:
    static constexpr uint32_t kMaxNodes = 128;
    static constexpr uint32_t kMaxThreads = 4;
    static constexpr uint32_t kMaxNesting = 12;

    // Enters node for the lifetime of the object.
    explicit ProfileScope(ProfileNode* node) { Begin(node); }
    ~ProfileScope() { End(); }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

    // The node whose name equals name byte for byte, else a new zeroed node
    // with that name appended to the table. The name is kept, not copied: it
    // must stay valid while the node exists. Null for a null name or when the
    // table holds 128 nodes already (logged). Any thread.
    static ProfileNode* CreateNode(const char* name);

    // Enters node on the calling thread. A null node, or an entry deeper than
    // 12 levels (logged once per overflow), is not measured; its End is still
    // expected and keeps the pairing.
    static void Begin(ProfileNode* node);
    // Leaves the calling thread's current node. An End without an open Begin
    // is logged and ignored.
    static void End();

    // The processor's time stamp (the high-resolution counter where there is
    // no time-stamp counter).
    static uint64_t ReadTimeStamp();

    static uint32_t GetNodeCount();
    // Null for an index outside 0 .. count - 1.
    static ProfileNode* GetNode(uint32_t index);
    // The node that outermost regions are entered from; it is never entered
    // itself, and its child ticks are the time of all outermost regions.
    static ProfileNode* GetRoot();
    // The calling thread's current node (the root outside every region) and
    // the number of regions it has open.
    static ProfileNode* GetCurrentNode();
    static uint32_t GetOpenCount();

    // Zeroes the calls, total and child ticks of every node and of the root.
    // Open regions stay open and go on measuring. Any thread.
    static void Reset();

    // Hands the report to sink, one line (without line end) at a time:
    //     "Profile: <node count> nodes, <root child ticks> ticks"
    // then one line per node reachable from the root, depth first, children
    // in list order (the most recently moved first), indented by two spaces
    // per level:
    //     "<indent><name>: calls <calls>, total <total>, self <self>"
    // Answers the number of lines. Call it while no region moves in the tree
    // (no Begin running on another thread), e.g. between frames.
    using ReportSink = void (*)(const char* line, void* user);
    static uint32_t Report(ReportSink sink, void* user);
    // Writes the report to the log at level INFO.
    static void LogReport();

    // Forgets every node and every thread's open regions (exit and tests);
    // nothing may be running. Nodes handed out before become invalid.
    static void Clear();
};

} // namespace kyv
