#pragma once
// The cost of a drawn frame, pass by pass: the drawing thread marks where each
// part of the frame begins (the render queue's passes and its two screen
// copies, the command stream and its top-level markers, present), and a
// measured frame gets one line per part with its draw calls, primitives, the
// samples its draws wrote, its wall time, the drawing thread's CPU time and,
// where the device keeps a timestamp counter, the device's own time. (A
// software rasteriser told to draw on the calling thread, as Mesa's
// LP_NUM_THREADS=0, puts all of a part's work into its CPU time, which a busy
// machine then does not stretch.)
//
// A measured frame waits for the device at every boundary (an event query),
// so each line's wall time holds all the work of its part, also where the
// device draws on other threads (a software rasteriser) or later (a GPU);
// the parts do not overlap in that frame, which is then a little dearer than
// the others. The samples come from an occlusion query around each part
// except those that issue the render queue's own occlusion queries (one may
// be open at a time); with multisampling they count samples, not pixels.
//
// Who asks for measured frames: r_dumpFrameCost (the next frame, written to
// a file, RequestFrameCostDump) and the statistics overlay while r_showStats
// is on (one frame in kFrameCostWatchInterval, WatchFrameCost).
//
// Threads: the requests, NoteFrameRecording and GetLastFrameCost belong to
// any thread; the frame and section calls to the thread that draws (the
// render task), which is the only one that touches the device here. Frames
// that nobody measures cost one flag test per boundary.
#include <cstdint>

namespace kyv::rend {

constexpr uint32_t kMaxFrameCostLines = 48;
constexpr uint32_t kFrameCostNameLength = 47;
// While the overlay watches, one frame in this many is measured.
constexpr uint32_t kFrameCostWatchInterval = 16;

struct FrameCostLine {
    char name[kFrameCostNameLength + 1] = {};
    uint32_t runs = 0;       // times the part ran in the frame (cube faces, view sets)
    uint32_t draws = 0;      // draw calls
    uint32_t primitives = 0; // primitives of those draws
    uint64_t samples = 0;    // samples written (passed depth and stencil)
    bool samplesKnown = false;
    double ms = 0.0;         // wall time on the drawing thread, the device drained
    double cpuMs = 0.0;      // CPU time of the drawing thread itself
    double deviceMs = 0.0;   // the device's timestamps, where it keeps them
    bool deviceKnown = false;
};

struct FrameCostReport {
    FrameCostLine lines[kMaxFrameCostLines];
    uint32_t count = 0;       // lines in first-run order
    uint64_t frame = 0;       // the render device's frame counter
    uint32_t width = 0;       // the viewport at the frame's start
    uint32_t height = 0;
    double recordMs = -1.0;   // the main thread's recording of the frame (< 0: not told)
    bool deviceClock = false; // the device answered timestamp queries
    bool dropped = false;     // more parts than lines: the rest were added to the last
};

// Measures the next frame that begins and writes it to path (already resolved
// inside the user folder) when it ends; a later request before then replaces
// the path. False for an over-long path (the request stays as it was) and
// for a null or empty one, which withdraws the request.
bool RequestFrameCostDump(const char* path);
bool IsFrameCostDumpRequested();
// While on, one frame in kFrameCostWatchInterval is measured for the overlay.
void WatchFrameCost(bool on);
// The main thread's recording time of the frame it hands over next.
void NoteFrameRecording(double ms);
// The last measured frame; false before the first.
bool GetLastFrameCost(FrameCostReport& out);

// Frame and section marks (drawing thread). BeginFrameCost decides whether
// the frame is measured and opens "Frame start"; FrameCostSection closes the
// open part and opens the named one (a name met before in the frame adds to
// its line; countSamples false leaves the samples of this run unknown);
// EndFrameCost closes the frame, reads the queries, publishes the report and
// writes the dump that was asked for. All three do nothing while no frame
// is measured.
void BeginFrameCost();
void FrameCostSection(const char* name, bool countSamples = true);
void EndFrameCost();
bool IsFrameCostMeasuring();
// The frame end restarts the render counters (EndFrame): what they held is
// kept so that the part open across it counts on.
void NoteFrameCountersRestart();

// The report as a text file: the six-line header of the render logs, then
// one line per part and the total. False (kMsgDumpFailed printed) when the
// file cannot be written, else kMsgDumpComplete is printed.
bool WriteFrameCostLog(const char* path, const FrameCostReport& report);

} // namespace kyv::rend
