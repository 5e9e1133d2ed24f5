// The frame cost measurement: requests from any thread, the marks of the
// drawing thread, the queries that time and count each part, and the report.
#include "render/FrameCost.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include <time.h>

#include "core/Log.h"
#include "platform/gfx/GfxDevice.h"
#include "render/RenderDevice.h"
#include "render/RenderStats.h"

namespace kyv::rend {
namespace {

using Clock = std::chrono::steady_clock;

// Parts of one frame (a cube-map face or a second view set runs a pass again)
// and the boundaries between them.
constexpr uint32_t kMaxRuns = 256;
// Neighbouring parts share the boundary between them, so 256 runs need 257 marks: one to open the
// first run and one to end each.
constexpr uint32_t kMaxMarks = kMaxRuns + 1;
// Larger than markCount can get, so the range test in CollectAnswers also turns down a run that
// lacks a mark.
constexpr uint32_t kNoMark = ~0u;
constexpr size_t kMaxPath = 1024;

// One stretch of a part. line indexes report.lines, so several runs can add to one line; startMark
// and endMark index Measure::marks, and samples is owned here until ReleaseFrameQueries lets it
// go.
struct Run {
    uint32_t line = 0;
    gfx::Query* samples = nullptr;
    uint32_t startMark = kNoMark;
    uint32_t endMark = kNoMark;
};

// What any thread may touch, under the lock.
struct Requests {
    std::mutex lock;
    char dumpPath[kMaxPath] = {};
    bool dumpRequested = false;
    FrameCostReport last;
    bool haveLast = false;
};
Requests g_requests;
std::atomic<bool> g_watch{false};
// Negative until a recording time is noted, which the report reads as not told.
std::atomic<double> g_recordMs{-1.0};

// The drawing thread's measured frame.
struct Measure {
    bool measuring = false;
    bool dump = false;
    char path[kMaxPath] = {};
    uint32_t watchCount = 0;
    FrameCostReport report;
    Run runs[kMaxRuns];
    uint32_t runCount = 0;
    bool runOpen = false;
    gfx::Query* marks[kMaxMarks] = {};
    uint32_t markCount = 0;
    bool timestamps = false;
    gfx::Query* event = nullptr;
    Clock::time_point start;
    double startCpuMs = 0.0;
    RenderCounters startCounters;
    RenderCounters countersBefore; // folded in when the frame's counters restart
};
Measure g_measure;

// The drawing thread's CPU time in milliseconds.
double ThreadCpuMs() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0.0;
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

// Counts that keep growing across a restart. If 120 indexed draws were folded into countersBefore
// and the running counters now hold 3, the result is 123, so a run opened at 100 still gets 23.
RenderCounters CountersNow() {
    const RenderCounters running = GetRunningCounters();
    RenderCounters out = g_measure.countersBefore;
    out.indexedDraws += running.indexedDraws;
    out.plainDraws += running.plainDraws;
    out.primitives += running.primitives;
    return out;
}

template <typename T>
void ReleaseQuery(T*& query) {
    if (query) query->Release();
    query = nullptr;
}

// Walks the arrays by their counts, so it has to run before anything else zeroes them; a second
// call finds nothing to release.
void ReleaseFrameQueries() {
    for (uint32_t i = 0; i < g_measure.runCount; ++i) ReleaseQuery(g_measure.runs[i].samples);
    for (uint32_t i = 0; i < g_measure.markCount; ++i) ReleaseQuery(g_measure.marks[i]);
    ReleaseQuery(g_measure.event);
    g_measure.runCount = 0;
    g_measure.markCount = 0;
    g_measure.runOpen = false;
}

// Spins until the query answers or the device refuses; the answer in value.
// False when there is none. No yield: on a busy machine a thread that gives
// up its turn may wait far longer than the device, and the part's time with
// it.
bool WaitForAnswer(gfx::Query* query, void* value, uint32_t size) {
    if (!query) return false;
    for (;;) {
        const gfx::Result r = query->GetData(value, size, gfx::kGetDataFlush);
        if (r == gfx::kOk) return true;
        // kFalse means not answered yet and is the one result that keeps the loop going; an error
        // ends it, and value must not be relied on then.
        if (r != gfx::kFalse) return false;
    }
}

// A boundary: everything issued so far is done, then the clocks are read.
// Returns the timestamp mark's index, or kNoMark.
uint32_t Boundary(Clock::time_point& now) {
    // Without an event query the clocks are still read, but unfinished work may then fall into a
    // later part.
    if (g_measure.event && gfx::Succeeded(g_measure.event->Issue(gfx::kIssueEnd))) {
        uint32_t done = 0;
        WaitForAnswer(g_measure.event, &done, sizeof done);
    }
    now = Clock::now();
    if (!g_measure.timestamps || g_measure.markCount >= kMaxMarks) return kNoMark;
    gfx::Device* device = Globals().device;
    gfx::Query* mark = nullptr;
    if (!device || gfx::Failed(device->CreateQuery(gfx::QueryType::Timestamp, &mark)) || !mark) return kNoMark;
    // This mark is not in marks yet, so ReleaseFrameQueries would not find it and it has to be
    // released here.
    if (gfx::Failed(mark->Issue(gfx::kIssueEnd))) {
        mark->Release();
        return kNoMark;
    }
    g_measure.marks[g_measure.markCount] = mark;
    return g_measure.markCount++;
}

void CloseRun(Clock::time_point now, uint32_t mark) {
    // No run is open at the frame's first section, nor after OpenRun turned a part away at the run
    // limit; runs[runCount - 1] would then be the wrong run or none.
    if (!g_measure.runOpen) return;
    g_measure.runOpen = false;
    Run& run = g_measure.runs[g_measure.runCount - 1];
    run.endMark = mark;
    if (run.samples) run.samples->Issue(gfx::kIssueEnd);
    FrameCostLine& line = g_measure.report.lines[run.line];
    line.ms += std::chrono::duration<double, std::milli>(now - g_measure.start).count();
    // Read after the boundary's wait, so the CPU time spent spinning for the device counts towards
    // the part being closed.
    line.cpuMs += ThreadCpuMs() - g_measure.startCpuMs;
    const RenderCounters counters = CountersNow();
    line.draws += counters.Draws() - g_measure.startCounters.Draws();
    line.primitives += counters.primitives - g_measure.startCounters.primitives;
}

// Finds the line of a name or starts one. Names are compared over their first 47 characters, so
// two that differ later share a line.
uint32_t LineFor(const char* name) {
    FrameCostReport& report = g_measure.report;
    for (uint32_t i = 0; i < report.count; ++i)
        if (std::strncmp(report.lines[i].name, name, kFrameCostNameLength) == 0) return i;
    if (report.count == kMaxFrameCostLines) {
        report.dropped = true;
        return kMaxFrameCostLines - 1;
    }
    FrameCostLine& line = report.lines[report.count];
    line = FrameCostLine();
    // Copies at most 47 characters; the line was just cleared, so its last byte stays zero and
    // ends the string.
    std::strncpy(line.name, name, kFrameCostNameLength);
    // Goes false for good once one run has no answer, because a partial sum would pass for the
    // whole.
    line.samplesKnown = true;
    return report.count++;
}

void OpenRun(const char* name, bool countSamples, Clock::time_point now, uint32_t mark) {
    // A part past the run limit gets no line: runOpen stays false, so its cost is left out and the
    // dropped flag tells of it.
    if (g_measure.runCount >= kMaxRuns) {
        g_measure.report.dropped = true;
        return;
    }
    Run& run = g_measure.runs[g_measure.runCount++];
    run = Run();
    run.line = LineFor(name && name[0] ? name : "(unnamed)");
    run.startMark = mark;
    FrameCostLine& line = g_measure.report.lines[run.line];
    ++line.runs;
    gfx::Device* device = Globals().device;
    // If the query cannot be begun it is released at once, so CloseRun does not end a query that
    // never began.
    if (countSamples && device && gfx::Succeeded(device->CreateQuery(gfx::QueryType::Occlusion, &run.samples)) &&
        run.samples && gfx::Failed(run.samples->Issue(gfx::kIssueBegin)))
        ReleaseQuery(run.samples);
    if (!run.samples) line.samplesKnown = false;
    g_measure.runOpen = true;
    // Wall time starts at the boundary's clock reading, but CPU time is read here, after the
    // occlusion query was created, so creating it shows in the wall time only.
    g_measure.start = now;
    g_measure.startCpuMs = ThreadCpuMs();
    g_measure.startCounters = CountersNow();
}

// The answers of the closed frame's queries go into its lines.
void CollectAnswers() {
    FrameCostReport& report = g_measure.report;
    uint64_t ticksPerSecond = 0;
    if (g_measure.timestamps && Globals().device) {
        gfx::Query* frequency = nullptr;
        if (gfx::Succeeded(Globals().device->CreateQuery(gfx::QueryType::TimestampFreq, &frequency)) && frequency &&
            gfx::Succeeded(frequency->Issue(gfx::kIssueEnd)))
            WaitForAnswer(frequency, &ticksPerSecond, sizeof ticksPerSecond);
        ReleaseQuery(frequency);
    }
    uint64_t ticks[kMaxMarks] = {};
    bool known[kMaxMarks] = {};
    // A mark that does not answer leaves known false and spoils the runs on either side of it, not
    // the whole frame.
    for (uint32_t i = 0; i < g_measure.markCount; ++i)
        known[i] = WaitForAnswer(g_measure.marks[i], &ticks[i], sizeof ticks[i]);
    report.deviceClock = ticksPerSecond > 0 && g_measure.markCount > 0;
    // Lines start with the report's verdict; the loop below takes it back from a line when one of
    // its runs could not be timed.
    for (uint32_t i = 0; i < report.count; ++i) report.lines[i].deviceKnown = report.deviceClock;
    for (uint32_t i = 0; i < g_measure.runCount; ++i) {
        const Run& run = g_measure.runs[i];
        FrameCostLine& line = report.lines[run.line];
        uint32_t samples = 0;
        if (run.samples && WaitForAnswer(run.samples, &samples, sizeof samples))
            line.samples += samples;
        else
            line.samplesKnown = false;
        // Ticks are unsigned, so an end below its start would wrap to a huge time; such a run
        // counts as untimed.
        const bool timed = run.startMark < g_measure.markCount && run.endMark < g_measure.markCount &&
                           known[run.startMark] && known[run.endMark] && ticks[run.endMark] >= ticks[run.startMark];
        // The frequency turns ticks into milliseconds: 54000 ticks at 27000000 per second add 2
        // ms.
        if (timed && report.deviceClock)
            line.deviceMs += double(ticks[run.endMark] - ticks[run.startMark]) * 1000.0 / double(ticksPerSecond);
        else
            line.deviceKnown = false;
    }
}

} // namespace

bool RequestFrameCostDump(const char* path) {
    if (!path || !path[0]) {
        std::lock_guard<std::mutex> guard(g_requests.lock);
        g_requests.dumpRequested = false;
        return false;
    }
    const size_t length = std::strlen(path);
    // The longest path that fits with its terminator has 1023 characters.
    if (length >= kMaxPath) {
        KYV_LOG_ERROR("FrameCost: dump path too long (%.64s...)", path);
        return false;
    }
    std::lock_guard<std::mutex> guard(g_requests.lock);
    std::memcpy(g_requests.dumpPath, path, length + 1);
    g_requests.dumpRequested = true;
    return true;
}

// Goes false as soon as BeginFrameCost takes the request, while that frame is still being measured
// and its file is not yet written.
bool IsFrameCostDumpRequested() {
    std::lock_guard<std::mutex> guard(g_requests.lock);
    return g_requests.dumpRequested;
}

void WatchFrameCost(bool on) {
    // Relaxed order is enough here and for g_recordMs, as each value stands alone and no other
    // data is published through it.
    g_watch.store(on, std::memory_order_relaxed);
}

void NoteFrameRecording(double ms) {
    g_recordMs.store(ms, std::memory_order_relaxed);
}

bool GetLastFrameCost(FrameCostReport& out) {
    std::lock_guard<std::mutex> guard(g_requests.lock);
    if (!g_requests.haveLast) return false;
    out = g_requests.last;
    return true;
}

bool IsFrameCostMeasuring() {
    return g_measure.measuring;
}

void BeginFrameCost() {
    // A frame that never reached its end (a lost device) is dropped; a dump
    // it was to answer waits for the next frame, unless a newer one came.
    if (g_measure.measuring) {
        ReleaseFrameQueries();
        if (g_measure.dump) {
            std::lock_guard<std::mutex> guard(g_requests.lock);
            if (!g_requests.dumpRequested) {
                std::memcpy(g_requests.dumpPath, g_measure.path, sizeof g_requests.dumpPath);
                g_requests.dumpRequested = true;
            }
        }
    }
    g_measure.measuring = false;
    g_measure.dump = false;
    gfx::Device* device = Globals().device;
    // The request has not been taken yet, so without a device it stays pending for a later frame.
    if (!device) return;
    bool dump = false;
    {
        std::lock_guard<std::mutex> guard(g_requests.lock);
        if (g_requests.dumpRequested) {
            dump = true;
            g_requests.dumpRequested = false;
            std::memcpy(g_measure.path, g_requests.dumpPath, sizeof g_measure.path);
        }
    }
    // The count advances while the watch is on, also on frames measured for a dump; the 16th such
    // frame is the first one measured for the overlay.
    const bool watched = g_watch.load(std::memory_order_relaxed) &&
                         ++g_measure.watchCount % kFrameCostWatchInterval == 0;
    if (!dump && !watched) return;
    g_measure.measuring = true;
    g_measure.dump = dump;
    g_measure.report = FrameCostReport();
    g_measure.report.frame = Globals().frameCounter;
    g_measure.report.width = Globals().viewport.width;
    g_measure.report.height = Globals().viewport.height;
    g_measure.report.recordMs = g_recordMs.load(std::memory_order_relaxed);
    g_measure.countersBefore = RenderCounters();
    g_measure.runCount = g_measure.markCount = 0;
    g_measure.runOpen = false;
    if (gfx::Failed(device->CreateQuery(gfx::QueryType::Event, &g_measure.event))) g_measure.event = nullptr;
    // No place for a query is passed, so this only asks whether timestamps can be made; Boundary
    // makes the marks one by one.
    g_measure.timestamps = gfx::Succeeded(device->CreateQuery(gfx::QueryType::Timestamp, nullptr));
    // Has to come after measuring is set, since FrameCostSection returns at once otherwise.
    FrameCostSection("Frame start");
}

void FrameCostSection(const char* name, bool countSamples) {
    if (!g_measure.measuring) return;
    Clock::time_point now;
    // One boundary serves both the part that ends and the one that begins, so no time falls
    // between them.
    const uint32_t mark = Boundary(now);
    CloseRun(now, mark);
    OpenRun(name, countSamples, now, mark);
}

void NoteFrameCountersRestart() {
    if (!g_measure.measuring) return;
    // Has to run before the counters are reset, or their values are lost. CountersNow includes the
    // earlier fold, so a second restart in the frame adds up too.
    g_measure.countersBefore = CountersNow();
}

void EndFrameCost() {
    if (!g_measure.measuring) return;
    Clock::time_point now;
    const uint32_t mark = Boundary(now);
    CloseRun(now, mark);
    // The answers must be read before the queries are released, and the report is published once
    // its lines are complete.
    CollectAnswers();
    ReleaseFrameQueries();
    g_measure.measuring = false;
    {
        std::lock_guard<std::mutex> guard(g_requests.lock);
        g_requests.last = g_measure.report;
        g_requests.haveLast = true;
    }
    // Written outside the lock, so a slow disk does not hold up threads that ask for a dump or a
    // report.
    if (g_measure.dump) WriteFrameCostLog(g_measure.path, g_measure.report);
    g_measure.dump = false;
}

} // namespace kyv::rend
