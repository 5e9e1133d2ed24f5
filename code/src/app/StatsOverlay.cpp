// The engine statistics overlay, the small axis and safe-frame drawings, the
// file-access log switch and the line writer of the overlays.
#include "app/StatsOverlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Math.h"
#include "core/Timer.h"
#include "script/ScriptServer.h"
#include "app/Services.h"
#include "core/FileServer.h"
#include "app/StatsOverlayInternal.h"

#include "text/ScreenQuadBatch.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/FrameCost.h"
#include "render/MaterialManager.h"
#include "render/RenderDevice.h"
#include "render/RenderStats.h"

namespace kyv {

namespace {

// Each overlay frame runs in two passes: GatherEngineStats copies counters from the timer, script
// server, scene, cameras and renderer into a plain record, and the Draw overload that takes the
// record turns it into text panels. The panels share one StatsLineWriter, whose pen position and
// colour carry over from panel to panel, so their order is the layout. The smoothed frame rate is
// kept between frames, updated on each draw and read by the frame-rate and renderer panels. The
// axis and safe-frame drawings go straight to the renderer's debug drawing, and the file-access
// switch works through a cvar callback that must be installed once.
bool OnFileLogAccessChanged(Cvar* cvar, uintptr_t userData);

} // namespace

Cvar g_cvarShowFpsStats("g_showFpsStats", "0", "1: frame rate; 2: also frame time, clocks and time scale",
                        CVAR_SAVED | CVAR_NOSAVE);
Cvar g_cvarScriptShowStats("script_showStats", "0", "The script state panel", CVAR_NOSAVE);
Cvar g_cvarShowViewStats("g_showViewStats", "0", "The camera panel", CVAR_NOSAVE);
Cvar g_cvarRenderShowStats("r_showStats", "0", "The renderer counter panels", CVAR_NOSAVE);
Cvar g_cvarRenderShowMem("r_showMemStats", "0", "The renderer memory panel", CVAR_NOSAVE);
Cvar g_cvarRenderShowStruct("r_showStructStats", "0", "The renderer object panel", CVAR_NOSAVE);
Cvar g_cvarShowGrassStats("g_showGrassStats", "0", "The grass panel", CVAR_NOSAVE);
Cvar g_cvarShowDecalsStats("g_showDecalsStats", "0", "The decals panel", CVAR_NOSAVE);
// This cvar acts through its callback, not by being polled, so it has no effect until
// InstallFileAccessLogSwitch has run.
Cvar g_cvarFileLogAccess("file_logAccess", "0", "Prints every file access to the console", CVAR_NOSAVE);

namespace {

Cvar s_showGrid("g_showGrid", "0", "Draws the world grid", CVAR_NOSAVE);
Cvar s_threadSampler("thread_sampler", "0", "Thread sampler (unused)", CVAR_SAVED | CVAR_NOSAVE, 0, 1);
Cvar s_visualizeZbEnable("ph_visualizeZbEnable", "1", "Physics z-buffer visualisation (unused)", CVAR_NOSAVE,
                         0, 1);

constexpr float kPanelLeft = 10.0f;
constexpr float kPanelTop = 10.0f;
constexpr float kColumnWidth = 120.0f;
constexpr float kWideColumnWidth = 200.0f; // with the script panel on
constexpr float kFpsGreenFrom = 50.0f;
constexpr float kFpsRedUpTo = 35.0f;
constexpr float kKilobyte = 1024.0f;
// The smallest length a camera direction is divided by (2^-23 under the root).
constexpr float kDirectionEpsilon = 1.0f / 8388608.0f;

// How far down a column may be filled before a panel moves to the next one.
constexpr float kMemoryPanelMargin = 110.0f;
constexpr float kStructPanelMargin = 140.0f;
constexpr float kGrassPanelMargin = 120.0f;
constexpr float kGrassPanelLastMargin = 70.0f;
constexpr float kDecalsPanelMargin = 110.0f;

// Each entry is a printf format taking exactly one int, and its position must match the index in
// EngineStatsInput::switches. With fewer labels than kStatsSwitchCount the remaining entries would
// be null and would be handed to vsnprintf as a format.
const char* const kSwitchLabels[kStatsSwitchCount] = {
    "rt        %d", "tex       %d", "samples   %d", "PS        %d", "VS        %d", "vertDecl  %d",
    "rs        %d", "stage st  %d", "sampl st  %d", "matrices  %d", "IB        %d", "VB        %d",
    "material  %d", "vs const  %d", "ps const  %d", "query all %d", "query use %d",
};

// Kept between frames because each draw blends the new rate into it. It starts at 0, so the shown
// rate climbs over the first frames instead of starting at the true value.
float g_smoothedFps = 0.0f;
FileAccessLogger g_fileAccessLogger;
// Points at g_fileAccessLogger while logging is on and is null while it is off.
// OnFileLogAccessChanged sets it together with the file server's hook, so the two agree.
const FileAccessLogger* g_fileAccessSlot = nullptr;

bool IsOn(const Cvar& cvar) {
    return cvar.GetInt() != 0;
}

uint32_t FpsColour(float fps) {
    if (fps >= kFpsGreenFrom) return kStatsGreen;
    if (fps <= kFpsRedUpTo) return kStatsRed;
    return kStatsYellow;
}

// Divides in floating point so that part kilobytes survive: 1536 bytes give 1.5.
double Kilobytes(uint64_t bytes) {
    return double(bytes) / double(kKilobyte);
}

// The columns from the renderer memory panel on.
struct Columns {
    float top = kPanelTop;
    float width = kColumnWidth;

    // Starts a new column when the pen has passed limit.
    void Wrap(StatsLineWriter& out, float limit) const {
        // A pen exactly at the limit stays in its column. Past it, with the normal width, the
        // first wrap moves x from 10 to 130 and puts y back at top; the colour is left alone.
        if (out.m_y <= limit) return;
        out.m_x += width;
        out.m_y = top;
    }
};

// The cvar's value 1 shows the rate alone, 2 and above add the timing lines. The pen is left in
// the rate's colour in the first case and white in the second, and the script panel, which sets no
// colour of its own, inherits it.
void DrawFpsPanel(StatsLineWriter& out, const EngineStatsInput& input) {
    out.m_colour = FpsColour(g_smoothedFps);
    out.Line("fps      : %4.1f ", double(g_smoothedFps));
    if (g_cvarShowFpsStats.GetInt() >= 2) {
        out.m_colour = kStatsWhite;
        out.Line("ms/frame : %.1f", double(input.frameDelta) * 1000.0);
        out.Line("sys  time: %f", double(input.realTime));
        out.Line("game time: %f", double(input.gameTime));
        out.Line("timeScale: %0.2f", double(input.timeScale));
    }
    out.Skip();
}

// In the colour the line before it left.
void DrawScriptPanel(StatsLineWriter& out, const EngineStatsInput& input) {
    out.Line("^2Script Stats");
    out.Line("total memory used: %5.2f", Kilobytes(input.scriptBytes));
    // The stack size is in slots, so it is multiplied by the slot size to get bytes; widening it
    // first keeps the product from being formed in 32 bits.
    out.Line("stack memory used: %5.2f", Kilobytes(uint64_t(input.scriptStackSize) * input.scriptSlotSize));
    out.Line("total stack slots: %d", int(input.scriptStackSize));
    out.Line("free stack slots:  %d", int(input.scriptStackFree));
    out.Skip();
}

void DrawViewPanel(StatsLineWriter& out, const EngineStatsInput& input) {
    const float* p = input.cameraPos;
    const float dx = input.cameraTarget[0] - p[0];
    const float dy = input.cameraTarget[1] - p[1];
    const float dz = input.cameraTarget[2] - p[2];
    // The epsilon keeps the length above zero when the camera sits on its target, so the direction
    // prints as zeros instead of NaN. For a target offset of (3, 0, 4) the length is about 5 and
    // the direction line reads 0.60 0.00 0.80.
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz + kDirectionEpsilon);
    out.m_colour = kStatsCyan;
    out.Line("^2View Stats");
    out.Line("pos: %3.2f %3.2f %3.2f", double(p[0]), double(p[1]), double(p[2]));
    out.Line("dir: %3.2f %3.2f %3.2f", double(dx / length), double(dy / length), double(dz / length));
    out.Skip();
}

void DrawRenderCounters(StatsLineWriter& out, const EngineStatsInput& input) {
    // In 64 bits: a huge count times the rate must not overflow the conversion.
    const double perSecond = std::trunc(double(input.triangles) * double(g_smoothedFps));
    // Converting a double outside the range of long long is undefined, so a non-finite or too
    // large rate prints as 0; 9.0e18 lies just under the type's maximum of about 9.22e18. In the
    // usual case 200000 triangles at 59.5 frames per second print 11900000.
    const long long trianglesPerSecond =
        std::isfinite(perSecond) && perSecond < 9.0e18 ? (long long)perSecond : 0;
    out.m_colour = kStatsCyan;
    out.Line("^2Render Stats");
    out.Line("dips+dps  %d", int(input.dipsAndDps));
    out.Line("dips      %d", int(input.dips));
    out.Line("objs      %d", int(input.objects));
    out.Line("tris      %d", int(input.triangles));
    out.Line("tris/sec  %lld", trianglesPerSecond);
    out.Skip();
    out.Line("^2Render Switches");
    for (int i = 0; i < kStatsSwitchCount; ++i) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The format comes from the label table, not from a literal, so the compiler cannot check
        // it against the argument and its warning is silenced for this call only. The cast to int
        // is what the labels' %d needs.
        out.Line(kSwitchLabels[i], int(input.switches[i]));
#pragma GCC diagnostic pop
    }
    // The status may be null, and passing null to %s is undefined, so an empty string stands in.
    out.Line("cache sts %s", input.cacheStatus ? input.cacheStatus : "");
    out.Skip();
    // The section is left out when no measured frame was available, since the count then stays 0.
    if (input.frameCostCount > 0) {
        out.Line("^2Frame Cost   draws    ms");
        for (int i = 0; i < input.frameCostCount && i < kStatsFrameCostLines; ++i) {
            const StatsFrameCostLine& line = input.frameCost[i];
            // The name is padded and also cut to 24 characters, so a long one cannot push the
            // draws and milliseconds out of their columns.
            out.Line("%-24.24s %5u %6.2f", line.name, line.draws, double(line.ms));
        }
        out.Line("%-24s       %6.2f", "total", double(input.frameCostMs));
        out.Skip();
    }
}

void DrawRenderMemory(StatsLineWriter& out, const EngineStatsInput& input) {
    out.m_colour = kStatsCyan;
    out.Line("^2Render Memory");
    out.Line("#dynTex   %d", int(input.dynamicTextures));
    out.Line("#statTex  %d", int(input.staticTextures));
    out.Skip();
    out.Line("#dynVb    %-11d", int(input.dynamicVbs));
    out.Line("dynVbSz   %-8.2f", Kilobytes(input.dynamicVbBytes));
    out.Line("#statVb   %-11d", int(input.staticVbs));
    out.Line("statVbSz  %-8.2f", Kilobytes(input.staticVbBytes));
    out.Skip();
    out.Line("#dynIb    %-11d", int(input.dynamicIbs));
    out.Line("dynIbSz   %-8.2f", Kilobytes(input.dynamicIbBytes));
    out.Line("#statIb   %-11d", int(input.staticIbs));
    out.Line("statIbSz  %-8.2f", Kilobytes(input.staticIbBytes));
    out.Skip();
}

void DrawRenderStructs(StatsLineWriter& out, const EngineStatsInput& input) {
    // The indices are the positions of the fields in rend::StructStats, which GatherEngineStats
    // copies over as a block. The print order differs from the storage order: the vertex buffer
    // line reads index 4 and the index buffer line after it reads 3.
    const uint32_t* c = input.structCounts;
    out.m_colour = kStatsCyan;
    out.Line("^2Render Structs");
    out.Line("#tex   %d", int(c[0]));
    out.Line("#texMp %d", int(c[1]));
    out.Line("#geom  %d", int(c[2]));
    out.Line("#vb    %d", int(c[4]));
    out.Line("#ib    %d", int(c[3]));
    out.Line("cache  %s", input.cacheStatus ? input.cacheStatus : "");
    out.Line("#ch    %d", int(c[6]));
    out.Line("#uVs   %d", int(c[8]));
    out.Line("#nuVs  %d", int(c[10]));
    out.Line("#uPs   %d", int(c[7]));
    out.Line("#nuPs  %d", int(c[9]));
    out.Line("#tech  %d", int(c[11]));
    out.Line("#patt  %d", int(c[5]));
    out.Line("#mat   %d", int(c[12]));
    out.Line("#matIn %d", int(c[13]));
    // Shown as a fraction of 32768, so 16384 vertices in the last frame print 0.50.
    out.Line("QdUtlz %0.2f", double(input.quadVertices) / 32768.0);
    out.Skip();
}

void DrawGrassPanel(StatsLineWriter& out, const EngineStatsInput& input) {
    out.m_colour = kStatsCyan;
    out.Line("^2Grass stats");
    // Reaching the threshold is enough for the marked line. Both variants print the same label and
    // width, so the panel does not shift when the mark appears.
    if (input.grassVisible >= kGrassVisibleWarning)
        out.Line("^1#instVis %-5d", int(input.grassVisible));
    else
        out.Line("#instVis %-5d", int(input.grassVisible));
    out.Line("#instAll %-5d", int(input.grassInstances));
    out.Line("#models  %-5d", int(input.grassModels));
    out.Line("#dips    %-5d", int(input.grassDips));
    out.Skip();
}

void DrawDecalsPanel(StatsLineWriter& out, const EngineStatsInput& input) {
    out.m_colour = kStatsCyan;
    out.Line("^2Decals Stats");
    out.Line("#dcls  %d", int(input.decalsUsedBlocks));
    out.Line("#drawed%d", int(input.decalsDrawn));
    out.Line("#hands %d", int(input.decalsHandles));
    out.Line("#dips  %d", int(input.decalsDips));
    out.Line("#blocks%d", int(input.decalsBlocks));
    out.Line("#btches%d", int(input.decalsBatches));
    out.Line("#vbs   %d", int(input.decalsCount));
    out.Line("#dscrps%d", int(input.decalsDescriptions));
    out.Line("#stc/fr%d", int(input.decalsStaticPerFrame));
    out.Line("#dyn/fr%d", int(input.decalsDynamicPerFrame));
    out.Line("#vts/dc%2.2f", double(input.decalsVerticesPerDip));
    out.Skip();
}

// Any value is accepted: not zero fills the logger slot, zero empties it.
void ReportFileAccessToConsole(bool write, const char* name) {
    // SetFileAccessLog is given this plain function, so the logger object is reached through the
    // file's global.
    g_fileAccessLogger.Report(write, name);
}

bool OnFileLogAccessChanged(Cvar* cvar, uintptr_t /*userData*/) {
    // Slot and hook change in one step: code that asks GetFileAccessLogger sees a logger exactly
    // when the file server reports to the console. Setting the cvar to the same state again is
    // harmless, as both are simply assigned once more.
    g_fileAccessSlot = cvar->GetInt() != 0 ? &g_fileAccessLogger : nullptr;
    SetFileAccessLog(g_fileAccessSlot != nullptr ? ReportFileAccessToConsole : nullptr);
    return true;
}

} // namespace

// Advances the pen one line after drawing, so m_y is the top of the next free line. Callers rely
// on this to measure where a panel ended.
void StatsLineWriter::Print(float x, const char* text) {
    m_text.DrawDebugText(x, m_y, m_colour, text);
    m_y += kStatsLineHeight;
}

// Text is formatted into a fixed buffer, so anything past 511 characters is cut off. As with
// printf, the arguments must match the format exactly, which is why the panels cast their counters
// to int and their floats to double.
void StatsLineWriter::Line(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Print(m_x, text);
}

// Only x differs from Line: the pen's own m_x is untouched, but m_y still moves down, so the next
// line goes below this one and not beside it.
void StatsLineWriter::LineAt(float x, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Print(x, text);
}

float EngineStatsOverlay::GetSmoothedFps() {
    return g_smoothedFps;
}

// Replaces the running average, and the next draw keeps nine tenths of it: after setting 60, a
// frame at 30 per second gives 57.
void EngineStatsOverlay::SetSmoothedFps(float value) {
    g_smoothedFps = value;
}

// The average is updated even when no panel is on, so this is meant to run once per frame; a
// second call in the same frame would count that frame twice.
void EngineStatsOverlay::Draw(TextService& text, const EngineStatsInput& input,
                              const MemoryStatsInput& memory) {
    // A negative or non-finite delta would poison the average for good.
    const float delta = std::isfinite(input.frameDelta) && input.frameDelta > 0.0f ? input.frameDelta : 0.0f;
    // An exponential average with a tenth of the weight on the newest frame; the tiny constant
    // keeps the division finite when the delta is 0. With a steady delta of 0.02 seconds, starting
    // from 0, it goes 5, 9.5, 13.55 and on towards 50.
    g_smoothedFps = 0.1f * (1.0f / (delta + 1e-9f)) + 0.9f * g_smoothedFps;

    // The panels up to FlushDebugText, the scene's included, draw into this one batch of debug
    // text. The two memory overlays come after the flush and are handed the text service
    // themselves.
    text.BeginDebugText();
    StatsLineWriter out(text, kPanelLeft, kPanelTop, kStatsWhite);
    if (IsOn(g_cvarShowFpsStats)) DrawFpsPanel(out, input);
    Columns columns;
    if (IsOn(g_cvarScriptShowStats) && input.hasScript) {
        DrawScriptPanel(out, input);
        // Applies to every later wrap: with the script panel showing, the second column starts at
        // x 210 instead of 130.
        columns.width = kWideColumnWidth;
    }
    if (IsOn(g_cvarShowViewStats) && input.hasCamera) DrawViewPanel(out, input);
    // Taken before the renderer counters, so a wrapped column starts level with them, below the
    // frame-rate, script and view panels, and does not draw over those.
    columns.top = out.m_y;
    if (IsOn(g_cvarRenderShowStats)) DrawRenderCounters(out, input);
    // The scene's panel continues the stack (it draws only while
    // scene_showStats is on).
    GetGameServices().scene->DrawStats(text, out.m_y);

    // The wrap limits are measured up from the bottom of the screen. At a height of 768 the memory
    // panel moves to a new column once the pen is past 658, the object panel once it is past 628.
    // The test is made only before a panel starts, so a panel is never split between columns.
    const float height = float(input.screenHeight);
    if (IsOn(g_cvarRenderShowMem)) {
        columns.Wrap(out, height - kMemoryPanelMargin);
        DrawRenderMemory(out, input);
    }
    if (IsOn(g_cvarRenderShowStruct)) {
        columns.Wrap(out, height - kStructPanelMargin);
        DrawRenderStructs(out, input);
    }
    if (IsOn(g_cvarShowGrassStats) && input.hasGrass) {
        columns.Wrap(out, height - kGrassPanelMargin);
        // After the first call the pen is either within the tighter limit or at the column top.
        // This looser limit therefore moves it again only when the top itself lies lower, past 698
        // on a screen 768 high.
        columns.Wrap(out, height - kGrassPanelLastMargin);
        DrawGrassPanel(out, input);
    }
    if (IsOn(g_cvarShowDecalsStats) && input.hasDecals) {
        columns.Wrap(out, height - kDecalsPanelMargin);
        DrawDecalsPanel(out, input);
    }
    text.FlushDebugText();

    MemoryStatsOverlay::Draw(text, memory);
    TextureMemoryOverlay::Draw(text, memory);
}

void EngineStatsOverlay::Draw() {
    // Both records are large: they live with the overlay, not on the stack.
    static EngineStatsInput s_input;
    static MemoryStatsInput s_memory;
    // The static records still hold the previous frame. Without the reset, the has flags of panels
    // whose source has gone would stay set, and the frame-cost lines, which are appended up to a
    // maximum, would fill once and never be refreshed.
    s_input = EngineStatsInput();
    s_memory = MemoryStatsInput();
    GatherEngineStats(s_input);
    GatherMemoryStats(s_memory);
    Draw(*GetGameServices().text, s_input, s_memory);
}

// Expects a freshly reset record, because it sets flags and appends lines but clears nothing. A
// has flag is set only when the panel's cvar is on and its source delivered data; Draw tests both,
// so a missing script server, grass, decals or camera simply drops that panel.
void GatherEngineStats(EngineStatsInput& input) {
    input.frameDelta = GetFrameDelta();
    input.realTime = GetRealTime();
    input.gameTime = GetGameTimer().GetGameTime();
    input.timeScale = g_timerTimeScale.GetFloat();
    // Without the cvar the record keeps its default height, which then decides where the columns
    // wrap.
    if (const Cvar* height = FindCvar("r_height")) input.screenHeight = height->GetInt();

    // Only what a panel that is on shows is read.
    ScriptServer& script = GetScriptServer();
    if (IsOn(g_cvarScriptShowStats) && script.IsStarted()) {
        ScriptMemoryStats stats{};
        script.GetMemoryStats(stats);
        input.hasScript = true;
        input.scriptBytes = stats.m_bytesInUse;
        input.scriptStackSize = stats.m_stackSize;
        input.scriptStackFree = stats.m_stackFree;
        input.scriptSlotSize = stats.m_slotSize;
    }
    if (IsOn(g_cvarShowGrassStats)) {
        SceneService::GrassStats grass;
        if (GetGameServices().scene->GetGrassStats(grass)) {
            input.hasGrass = true;
            input.grassVisible = grass.visible;
            input.grassInstances = grass.instances;
            input.grassModels = grass.kinds;
            input.grassDips = grass.draws;
        }
    }
    if (IsOn(g_cvarShowDecalsStats)) {
        SceneService::DecalStats decals;
        if (GetGameServices().scene->GetDecalStats(decals)) {
            input.hasDecals = true;
            // The record's names follow the panel's labels, not the scene's fields, so check both
            // ends before changing a line: "#hands" prints owners, "#btches" prints listedBlocks
            // and "#vbs" prints blocks.
            input.decalsUsedBlocks = decals.links;
            input.decalsDrawn = decals.drawn;
            input.decalsHandles = decals.owners;
            input.decalsDips = decals.drawCalls;
            input.decalsBlocks = decals.lists;
            input.decalsBatches = decals.listedBlocks;
            input.decalsCount = decals.blocks;
            input.decalsDescriptions = decals.kinds;
            input.decalsStaticPerFrame = decals.maxJobs;
            input.decalsDynamicPerFrame = decals.maxFrameRequests;
            input.decalsVerticesPerDip = decals.verticesPerDecal;
        }
    }
    if (IsOn(g_cvarShowViewStats)) {
        Vec3 position, target, up;
        // The call also returns the up vector, which the panel does not show; only the two end
        // points are copied into the record's float arrays.
        if (GetGameServices().cameras->GetGameCamera(position, target, up)) {
            input.hasCamera = true;
            const Vec3* ends[2] = {&position, &target};
            float* into[2] = {input.cameraPos, input.cameraTarget};
            for (int end = 0; end < 2; ++end) {
                into[end][0] = ends[end]->x;
                into[end][1] = ends[end]->y;
                into[end][2] = ends[end]->z;
            }
        }
    }

    if (IsOn(g_cvarRenderShowStats)) {
        const rend::RenderCounters counters = rend::GetFrameCounters();
        input.dipsAndDps = counters.Draws();
        input.dips = counters.indexedDraws;
        input.objects = counters.objects;
        input.triangles = counters.primitives;
        // Stops the build when the renderer's number of switches changes without the panel. It
        // cannot notice a changed order, which would put counts beside the wrong labels.
        static_assert(kStatsSwitchCount == int(rend::kRenderSwitchCount), "the panel lists every switch");
        for (int i = 0; i < kStatsSwitchCount; ++i) input.switches[i] = counters.switches[i];
        static rend::FrameCostReport s_cost; // large: not on the stack
        if (rend::GetLastFrameCost(s_cost)) {
            // Entries beyond kStatsFrameCostLines are dropped along with their time, so the
            // panel's total is the sum of the lines it lists and can be less than the whole frame.
            for (uint32_t i = 0; i < s_cost.count && input.frameCostCount < kStatsFrameCostLines; ++i) {
                StatsFrameCostLine& line = input.frameCost[input.frameCostCount++];
                // Copies the name into the line's own buffer, cutting it if needed and always
                // ending it with a terminator.
                std::snprintf(line.name, sizeof line.name, "%s", s_cost.lines[i].name);
                line.draws = s_cost.lines[i].draws;
                line.ms = float(s_cost.lines[i].ms);
                input.frameCostMs += line.ms;
            }
        }
    }
    // The renderer measures a frame in a few while the panel is shown.
    rend::WatchFrameCost(IsOn(g_cvarRenderShowStats));

    if (IsOn(g_cvarRenderShowMem)) {
        rend::RenderMemoryStats memory;
        rend::GetRenderMemoryStats(memory);
        input.dynamicTextures = memory.dynamicTextures;
        input.staticTextures = memory.staticTextures;
        input.dynamicVbs = memory.dynamicVertexBuffers;
        input.dynamicVbBytes = memory.dynamicVertexBytes;
        input.staticVbs = memory.staticVertexBuffers;
        input.staticVbBytes = memory.staticVertexBytes;
        input.dynamicIbs = memory.dynamicIndexBuffers;
        input.dynamicIbBytes = memory.dynamicIndexBytes;
        input.staticIbs = memory.staticIndexBuffers;
        input.staticIbBytes = memory.staticIndexBytes;
    }

    if (IsOn(g_cvarRenderShowStruct)) {
        rend::StructStats structs;
        rend::GetStructStats(structs);
        // The block copy needs equal sizes, and this catches a count added to or removed from the
        // renderer's struct. Swapping two fields would still compile, and DrawRenderStructs would
        // then print them under each other's labels.
        static_assert(sizeof(structs) == sizeof(input.structCounts), "the panel prints every count");
        std::memcpy(input.structCounts, &structs, sizeof(input.structCounts));
    }

    // Read whatever the switches say, since both the counter panel and the object panel print it.
    // With no material manager the record's default stays.
    if (const rend::MaterialManager* materials = rend::GetMaterialManager())
        input.cacheStatus = materials->Status();
    input.quadVertices = ScreenQuadBatch_GetLastFrameCount();
}

// Both margins derive from the height, and the side margin is larger at widths up to 640; the
// extra 0.001 lets a width of exactly 640 pass despite rounding. 1280 by 720 gives 36 on every
// side, while 640 by 480 gives 38.4 at the sides and 24 at top and bottom. The corners go round
// the edge in order, so joining them one after another draws the rectangle.
void ComputeSafeFrame(float width, float height, Vec2 corners[4]) {
    const float e = height * (width <= 640.001f ? 0.08f : 0.05f);
    const float f = height * 0.05f;
    corners[0] = Vec2(e, f);
    corners[1] = Vec2(width - e, f);
    corners[2] = Vec2(width - e, height - f);
    corners[3] = Vec2(e, height - f);
}


void DrawSmallAxis() {
    constexpr uint32_t kMarkerColour = 0xFF00FF;
    // The marker, depth state and both matrices are pushed here and popped in reverse order below.
    // A push left without its pop would carry over into whatever is drawn afterwards.
    rend::BeginEventMarker("Small axis drawing", kMarkerColour);
    rend::PushDepthState(0);
    // An orthographic view of 50 by 37.5 units, looking from (0, 0, -1) at
    // the origin with y up: the look-at is a move of 1 along z.
    Matrix4 view = Matrix4::Identity();
    view.SetTranslation(Vec3(0.0f, 0.0f, 1.0f));
    Matrix4 projection = Matrix4::Identity();
    // The scales are 2 divided by the view's size: 2 / 50 = 0.04 across and 2 / 37.5, about
    // 0.0533, upwards. The axes' origin at (-24, -18) thus lands near (-0.96, -0.96) in clip
    // space, close to the lower left corner.
    projection.m[0][0] = 0.04f;
    projection.m[1][1] = 0.0533f;
    projection.m[2][2] = 0.001f;
    // The render camera's view is current while the stream is executed:
    // the axes are drawn unturned, in front of their own view, whatever it is.
    rend::PushWorldMatrix(Matrix4::Identity());
    rend::PushViewProjMatrix(view * projection);
    rend::DebugDrawAxesAt(Matrix4::Identity(), Vec3(-24.0f, -18.0f, 0.0f));
    rend::PopViewProjMatrix();
    rend::PopWorldMatrix();
    rend::PopDepthState();
    rend::EndEventMarker();
}

// Uses the size in the cvars, and draws nothing when either of them does not exist.
void DrawSafeFrame() {
    const Cvar* width = FindCvar("r_width");
    const Cvar* height = FindCvar("r_height");
    if (!width || !height) return;
    Vec2 corners[4];
    ComputeSafeFrame(float(width->GetInt()), float(height->GetInt()), corners);
    rend::DebugDrawPolyline2D(corners, 4, true, kStatsGreen);
}


// The callback is also called once by hand, so a value the cvar already holds takes effect without
// waiting for a change. The start-up sequence calls this before it loads the config files, so that
// a setting made there is caught too.
void InstallFileAccessLogSwitch() {
    g_cvarFileLogAccess.m_callback = OnFileLogAccessChanged;
    OnFileLogAccessChanged(&g_cvarFileLogAccess, 0);
}

// A read of a.xml prints "[r] a.xml"; a null name prints as empty, because %s must not be given
// null.
void FileAccessLogger::Report(bool write, const char* name) const {
    ConsolePrint("[%s] %s", write ? "w" : "r", name ? name : "");
}

// Returns null while logging is off, so callers must test the result. The logger is a static
// object of this file and must not be deleted.
const FileAccessLogger* GetFileAccessLogger() {
    return g_fileAccessSlot;
}

} // namespace kyv
