#pragma once
// The grapher: twelve named performance graphs (frame time, frame rate, draw
// calls, polygons, world speed, three user and four profiler graphs), each
// switched on with a bar index, and dumps of samples of the active graphs to
// a text file in the user folder.
//
// Console commands: grapher_activateGraph <graph name> <bar index>,
// grapher_deactivateGraph <graph name>, grapher_dumpGraphs [file] [samples].
// The selection of graphs 0 to 7 lives in the cvar grapher_settings as pairs
// "index bar " for the run only (the grapher cvars are never saved).
//
// Graphs are not drawn. The game hands one row of values per frame to
// SampleFrame; while a dump is pending the values of the active graphs are
// kept, and when the requested count is reached the file is written:
//
//     line 1:      the names of the active graphs in index order, separated
//                  by tabs (for example "FrameTime\tFps")
//     lines 2...:  one line per sample, oldest first, the values in the same
//                  order as the names, separated by tabs, printed with "%g"
//
// Lines end with "\n". FrameTime is in milliseconds, Fps in frames per second,
// Dips and Polys are the counts of the frame; graphs without a source are 0.
//
// Limits: a dump takes 1 to kMaxDumpSamples samples (others are refused with a
// console line); a file that cannot be opened prints "^1failed to write '%s'".
// Graph names are matched case-sensitively.
// Threads: main thread only.
#include <cstdint>

#include "core/ConsoleCommand.h"
#include "core/FixedString.h"

namespace kyv {

enum GraphId : int32_t {
    GRAPH_FrameTime = 0,
    GRAPH_Fps,
    GRAPH_Dips,
    GRAPH_Polys,
    GRAPH_WorldSpeed,
    GRAPH_User0,
    GRAPH_User1,
    GRAPH_User2,
    GRAPH_Prof01,
    GRAPH_Prof02,
    GRAPH_Prof03,
    GRAPH_Prof04,
};

class Grapher {
public:
    static constexpr int32_t kGraphCount = 12;
    // Graphs below this index are stored in grapher_settings.
    static constexpr int32_t kStoredGraphCount = 8;
    static constexpr uint32_t kDefaultDumpSamples = 1000;
    // 100,000 samples of 12 graphs are 4.8 MB.
    static constexpr uint32_t kMaxDumpSamples = 100000;

    struct Graph {
        bool active = false;
        int16_t bar = 0;
    };

    // Every graph inactive with bar 0, no dump request.
    Grapher();
    ~Grapher();
    Grapher(const Grapher&) = delete;
    Grapher& operator=(const Grapher&) = delete;

    // The program's grapher: made by Create (a second call keeps the first),
    // deleted by Destroy, which first writes a pending dump's samples taken
    // so far (none taken: no file). Null before Create.
    static Grapher* Create();
    static void Destroy();
    static Grapher* Get();

    // Registers the three commands (a name the table holds already is left
    // alone), then loads the selection of the program's grapher, if any, from
    // grapher_settings.
    static void RegisterCommands();
    static void RegisterCommands(CommandTable& table);

    // The graph of the name (case-sensitive), or -1.
    static int32_t FindGraph(const char* name);
    // Name and ARGB colour of a graph; "" and 0 outside 0 .. kGraphCount - 1.
    static const char* GetGraphName(int32_t index);
    static uint32_t GetGraphColor(int32_t index);

    const Graph& GetGraph(int32_t index) const; // index is clamped to the table
    // Switches a graph on with a bar / off and stores the selection; false
    // for an index outside the table.
    bool Activate(int32_t index, int16_t bar);
    bool Deactivate(int32_t index);
    uint32_t CountActive() const;

    // Writes the selection of graphs 0 to 7 into grapher_settings.
    void StoreSettings() const;
    // Reads a selection text (pairs of tokens, see the .cpp) and activates
    // the graphs it names; graphs it does not name are left as they are.
    void LoadSettings(const char* text);

    // Sets up a dump of samples rows of the active graphs into path (a full
    // path; the commands resolve names inside the user folder). False, with
    // nothing pending, when no graph is active, the count is outside
    // 1 .. kMaxDumpSamples or the buffer cannot be allocated. A new request
    // replaces a pending one.
    bool RequestDump(const char* path, uint32_t samples);
    bool IsDumpPending() const { return m_pending; }
    uint32_t GetDumpSamples() const { return m_requested; }
    uint32_t GetDumpCollected() const { return m_collected; }
    uint32_t GetDumpGraphCount() const { return m_dumpGraphs; }
    const char* GetDumpPath() const { return m_path.c_str(); }

    // One frame's values, indexed by GraphId. While a dump is pending the
    // active graphs' values are kept; at the requested count the file is
    // written and the request ends. Answers true when this call wrote it.
    bool Sample(const float (&values)[kGraphCount]);
    // The frame's values from its duration in seconds (FrameTime in ms, Fps)
    // and the render counters; the other graphs are 0.
    bool SampleFrame(float frameSeconds, uint32_t drawCalls, uint32_t primitives);

    // The completion lines of grapher_deactivateGraph: "grapher_deactivateGraph
    // <name>" for each active graph, in index order, passed to add.
    void ListDeactivateCompletions(void (*add)(void* user, const char* line), void* user) const;

private:
    bool WriteDump();
    void FreeDump();

    Graph m_graphs[kGraphCount];
    PathString m_path;
    uint32_t m_requested = 0;
    uint32_t m_collected = 0;
    uint32_t m_dumpGraphs = 0;
    int32_t m_dumpIndex[kGraphCount] = {}; // the graphs of the request, in index order
    float* m_samples = nullptr;            // m_requested x m_dumpGraphs
    bool m_pending = false;
};

// The default dump name: "graphers-MM.DD-hh.mm.ss.txt" with the month counted
// from 0, from the local time of stamp (seconds since the epoch).
FixedString<64> MakeGrapherDumpName(int64_t stamp);

} // namespace kyv
