#pragma once
// The developer statistics overlays: the engine panels (frame rate and clocks,
// the script state's memory, the camera, renderer counters and objects, grass,
// decals) and the memory panels (heaps, the allocation-tag tree, texture
// memory by tag), printed through the text service's debug text; the small
// axis and safe-frame drawings; and the file-access log switch.
//
// Every panel reads one input record (EngineStatsInput, MemoryStatsInput):
// GatherEngineStats / GatherMemoryStats fill it from the program once a frame,
// tests fill it themselves. A panel whose source is missing (no script state,
// no camera, no grass or decals system) is skipped; the overlays never fail.
// Limits: tag trees hold at most kMaxMemoryTags tags (the rest are left out).
// Threads: main thread only, while a frame is recorded.
#include <cstdint>

#include "core/MemoryHeap.h"

namespace kyv {

class TextService;
class Cvar;
struct Vec2;

// The cvars of the panels (all integers; a cvar is on when not zero).
extern Cvar g_cvarShowFpsStats;     // "g_showFpsStats": 1 frame rate; 2 also clocks
extern Cvar g_cvarScriptShowStats;  // "script_showStats"
extern Cvar g_cvarShowViewStats;    // "g_showViewStats"
extern Cvar g_cvarRenderShowStats;  // "r_showStats"
extern Cvar g_cvarRenderShowMem;    // "r_showMemStats"
extern Cvar g_cvarRenderShowStruct; // "r_showStructStats"
extern Cvar g_cvarShowGrassStats;   // "g_showGrassStats"
extern Cvar g_cvarShowDecalsStats;  // "g_showDecalsStats"
extern Cvar g_cvarFileLogAccess;    // "file_logAccess"
extern Cvar g_cvarMemShowStats;     // "mem_showStats": 1 totals; 2 also per heap
extern Cvar g_cvarMemShowTags;      // "mem_showTags"
extern Cvar g_cvarMemShowTexTags;   // "mem_showTexMemTags"

// Colours of the panels (0xAARRGGBB).
inline constexpr uint32_t kStatsWhite = 0xFFFFFFFFu;
inline constexpr uint32_t kStatsGreen = 0xFF00FF00u;
inline constexpr uint32_t kStatsYellow = 0xFFFFFF00u;
inline constexpr uint32_t kStatsRed = 0xFFFF0000u;
inline constexpr uint32_t kStatsCyan = 0xFF00FFFFu;

// The visible grass instances from which the grass panel's line turns red.
inline constexpr uint32_t kGrassVisibleWarning = 5193;
// The "Render Switches" counters, in the panel's order.
inline constexpr int kStatsSwitchCount = 17;
// The counts of the "Render Structs" panel, in rend::GetStructStats' order.
inline constexpr int kStatsStructCount = 14;
// Texture tags of the texture memory panel.
inline constexpr int kTextureTagCount = 8;
inline constexpr int kMaxMemoryTags = 256;

// One part of the last measured frame (the renderer's frame cost).
inline constexpr int kStatsFrameCostLines = 32;
struct StatsFrameCostLine {
    char name[48] = {};
    uint32_t draws = 0;
    float ms = 0.0f;
};

struct EngineStatsInput {
    // Clocks: the real frame delta and times in seconds, `timer_timeScale`.
    float frameDelta = 0.0f;
    float realTime = 0.0f;
    float gameTime = 0.0f;
    float timeScale = 1.0f;
    int32_t screenHeight = 768; // r_height

    bool hasScript = false; // ScriptServer::GetMemoryStats, when the state exists
    uint32_t scriptBytes = 0;
    uint32_t scriptStackSize = 0;
    uint32_t scriptStackFree = 0;
    uint32_t scriptSlotSize = 0;

    bool hasCamera = false; // the current camera
    float cameraPos[3] = {};
    float cameraTarget[3] = {};

    // Per-frame render counters (zero where the device keeps none).
    uint32_t dipsAndDps = 0;
    uint32_t dips = 0;
    uint32_t objects = 0;
    uint32_t triangles = 0;
    uint32_t switches[kStatsSwitchCount] = {};
    const char* cacheStatus = ""; // the shader cache's status text
    // The parts of the last measured frame (r_showStats measures one frame
    // in a few); none before the first.
    int frameCostCount = 0;
    StatsFrameCostLine frameCost[kStatsFrameCostLines] = {};
    float frameCostMs = 0.0f;

    // Render memory: counts and sizes in bytes.
    uint32_t dynamicTextures = 0;
    uint32_t staticTextures = 0;
    uint32_t dynamicVbs = 0;
    uint64_t dynamicVbBytes = 0;
    uint32_t staticVbs = 0;
    uint64_t staticVbBytes = 0;
    uint32_t dynamicIbs = 0;
    uint64_t dynamicIbBytes = 0;
    uint32_t staticIbs = 0;
    uint64_t staticIbBytes = 0;

    uint32_t structCounts[kStatsStructCount] = {};
    uint32_t quadVertices = 0; // the screen quad batch's last frame

    bool hasGrass = false;
    uint32_t grassVisible = 0;
    uint32_t grassInstances = 0;
    uint32_t grassModels = 0;
    uint32_t grassDips = 0;

    bool hasDecals = false;
    uint32_t decalsUsedBlocks = 0;
    uint32_t decalsDrawn = 0;
    uint32_t decalsHandles = 0;
    uint32_t decalsDips = 0;
    uint32_t decalsBlocks = 0;
    uint32_t decalsBatches = 0;
    uint32_t decalsCount = 0;
    uint32_t decalsDescriptions = 0;
    uint32_t decalsStaticPerFrame = 0;
    uint32_t decalsDynamicPerFrame = 0;
    float decalsVerticesPerDip = 0.0f;
};

// One allocation tag: its name ("parent/child"), its own counts and its
// latest allocation and free times (frame time stamps).
struct MemoryTagRecord {
    const char* name = "";
    int32_t allocations = 0;
    int32_t frees = 0;
    uint64_t bytes = 0;
    float lastAllocTime = 0.0f;
    float lastFreeTime = 0.0f;
};

struct TextureTagStats {
    uint32_t textures = 0;
    uint32_t count = 0;
    uint64_t bytes = 0;
};

struct MemoryStatsInput {
    float realTime = 0.0f;
    int32_t screenWidth = 1024;                      // r_width
    HeapCounters overall;                            // SumHeapStatistics
    HeapCounters frameTotals;                        // GetHeapTotals
    HeapStatistics changes[kMaxHeapStatistics] = {}; // GetHeapStatistics
    int changeCount = 0;
    HeapStatistics absolute[kMaxHeapStatistics] = {}; // CollectHeapStatistics
    int absoluteCount = 0;
    // The tag registry: none is recorded (null), so the tree is skipped.
    const MemoryTagRecord* tags = nullptr;
    int tagCount = 0;
    // No tags are recorded: the texture panel shows zeros.
    TextureTagStats textures[kTextureTagCount] = {};
};

// Fill the inputs from the program's clocks, script server, render system,
// heaps and cvars.
void GatherEngineStats(EngineStatsInput& input);
void GatherMemoryStats(MemoryStatsInput& input);

class EngineStatsOverlay {
public:
    // The game's developer 2D drawing, once a frame: gathers the inputs and
    // draws through the game's text service.
    static void Draw();
    // Every engine panel that is on, then the memory panels.
    static void Draw(TextService& text, const EngineStatsInput& input, const MemoryStatsInput& memory);
    // The smoothed frame rate (updated by every Draw); tests set it.
    static float GetSmoothedFps();
    static void SetSmoothedFps(float value);
};

class MemoryStatsOverlay {
public:
    // The heap panels (mem_showStats), with the tag tree inside (mem_showTags).
    static void Draw(TextService& text, const MemoryStatsInput& input);
    // The tag tree; nothing without a registry.
    static void DrawTags(TextService& text, const MemoryStatsInput& input);
};

class TextureMemoryOverlay {
public:
    // The texture memory panel (mem_showTexMemTags).
    static void Draw(TextService& text, const MemoryStatsInput& input);
};

// The name of a texture tag; "Undefined" for any unknown value.
const char* MemoryTagName(int32_t tag);

// The colour of a value last changed at time t: red just now, fading to
// white over two seconds.
uint32_t RecencyColour(float now, float t);

// The safe-frame corners for a w by h screen, clockwise from the top left.
void ComputeSafeFrame(float width, float height, Vec2 corners[4]);

// The small world axes in the lower left corner (g_showSmallAxis).
void DrawSmallAxis();
// The green safe-frame rectangle (ed_safeFrame) for r_width by r_height.
void DrawSafeFrame();

// The start-up step: installs the change handler of `file_logAccess`, which
// puts the file-access logger into its slot (not zero) or empties the slot.
void InstallFileAccessLogSwitch();
// The logger in the slot, or null: prints "[r] name" / "[w] name" to the
// console. The file server calls it (through SetFileAccessLog) while the
// switch is on.
class FileAccessLogger {
public:
    void Report(bool write, const char* name) const;
};
const FileAccessLogger* GetFileAccessLogger();

} // namespace kyv
