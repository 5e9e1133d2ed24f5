#pragma once
// Render statistics: the per-frame device counters (draw calls, primitives
// and the state switches the statistics panels show), the object counts of
// the renderer's resources, and the text reports developers dump on console
// commands (loaded textures, vertex and index buffer pools, one frame's
// render queue).
//
// Limits: no allocation tags are kept, so memory by tag is not reported.
// Report files go into the user folder: the commands resolve the names
// (MakeUserFilePath) before they reach the writers here.
//
// Threads: the counters are bumped by the thread that holds the device (one
// at a time) and published at the frame end; GetFrameCounters may be read
// from any thread. The reports and the counts record run on the main thread
// while no frame is drawn (the commands send the render synchronisation
// first), except DumpRenderQueue, which the render queue calls while it
// draws the frame after the request.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv::rend {

// What the device call sites count. Draw calls and primitives have their own
// entry point (CountDraw); the rest count one device call each, made past
// the state caches. The OpenGL device has no fixed-function stage states,
// transforms or separate multisample binds, so Samples, StageState and Matrix
// stay 0; QueryUsed stays 0 until something reads query answers.
enum class RenderSwitch : uint32_t {
    RenderTarget = 0,  // "rt": colour target set
    Texture,           // "tex": texture bound to a sampler stage
    Samples,           // "samples"
    PixelShader,       // "PS"
    VertexShader,      // "VS"
    VertexDecl,        // "vertDecl": vertex declaration set
    RenderState,       // "rs": one render-state value sent
    StageState,        // "stage st"
    SamplerState,      // "sampl st": sampler state
    Matrix,            // "matrices"
    IndexBuffer,       // "IB"
    VertexBuffer,      // "VB": stream source set
    Material,          // "material": the render queue moved to another material
    VsConstant,        // "vs const": vertex float-constant upload
    PsConstant,        // "ps const": pixel float-constant upload
    QueryIssued,       // "query all": occlusion query begun
    QueryUsed,         // "query use": occlusion query answer read
    Count
};
constexpr uint32_t kRenderSwitchCount = uint32_t(RenderSwitch::Count);

// One frame's counters.
struct RenderCounters {
    uint32_t indexedDraws = 0; // "dips": indexed draw calls
    uint32_t plainDraws = 0;   // "dps": non-indexed draw calls
    uint32_t objects = 0;      // "objs": render-queue objects drawn
    uint32_t primitives = 0;   // "tris": primitives of all draw calls
    uint32_t switches[kRenderSwitchCount] = {};

    uint32_t Draws() const { return indexedDraws + plainDraws; } // "dips+dps"
    uint32_t Switch(RenderSwitch which) const {
        const uint32_t index = uint32_t(which);
        return index < kRenderSwitchCount ? switches[index] : 0;
    }
};

// Counting hooks of the device call sites (thread that holds the device).
// Counts wrap at 2^32; an unknown switch is ignored.
void CountDraw(uint32_t primitives, bool indexed);
void CountRenderObject();
void CountRenderSwitch(RenderSwitch which);
// Frame end (EndFrame): the running counters become the last frame's and
// start again at zero.
void EndFrameCounters();
// The counters of the last finished frame (zeros before the first).
RenderCounters GetFrameCounters();
// The counters of the frame being drawn so far (tests, the benchmark).
RenderCounters GetRunningCounters();
// Both sets back to zero (tests, device creation).
void ResetRenderCounters();

// The counts record, in this order (the statistics panel prints them by
// position, 0 to 13).
struct StructStats {
    uint32_t textureHandles = 0;     // 0: live Texture handles
    uint32_t deviceTextures = 0;     // 1: texture maps holding a device texture
    uint32_t geometries = 0;         // 2
    uint32_t staticBufferPools = 0;  // 3: static vertex and index pools
    uint32_t dynamicBuffers = 0;     // 4: dynamic vertex and index buffers
    uint32_t patterns = 0;           // 5: material patterns
    uint32_t cacheEntries = 0;       // 6: shader cache entries
    uint32_t pixelShadersMade = 0;   // 7: cache entries with a device pixel shader
    uint32_t vertexShadersMade = 0;  // 8: cache entries with a device vertex shader
    uint32_t pixelShaderNames = 0;   // 9: name records of those pixel shaders
    uint32_t vertexShaderNames = 0;  // 10: name records of those vertex shaders
    uint32_t techniques = 0;         // 11: over all patterns
    uint32_t materials = 0;          // 12: over all patterns
    uint32_t materialInstances = 0;  // 13: sum of (references - 1) over all materials
};
static_assert(sizeof(StructStats) == 14 * sizeof(uint32_t));
// Fills the record; counts of parts not made yet are 0.
void GetStructStats(StructStats& stats);

// The resource memory of the "Render Memory" panel: counts and bytes of
// dynamic (render-target and dynamic kinds) and static device textures, and
// of the dynamic and static vertex and index buffers.
struct RenderMemoryStats {
    uint32_t dynamicTextures = 0;
    uint32_t staticTextures = 0;
    uint32_t dynamicVertexBuffers = 0;
    uint64_t dynamicVertexBytes = 0;
    uint32_t staticVertexBuffers = 0;
    uint64_t staticVertexBytes = 0;
    uint32_t dynamicIndexBuffers = 0;
    uint64_t dynamicIndexBytes = 0;
    uint32_t staticIndexBuffers = 0;
    uint64_t staticIndexBytes = 0;
};
// Fills the record; parts not made yet count 0.
void GetRenderMemoryStats(RenderMemoryStats& stats);

// The texture summary on the console, one line per device texture kind and
// the total approximate size.
void ShowTexturesStats();

// The reports, written to a path the caller has already resolved inside the
// user folder (the r_ commands use MakeUserFilePath, which refuses absolute
// and ".." names). False, with nothing printed, for a null or empty path or
// a file that cannot be opened; the command then prints kMsgDumpFailed, and
// kMsgDumpComplete on success.
bool DumpTexturesLog(const char* path);
bool DumpVbStats(const char* path);
bool DumpIbStats(const char* path);
// The render queue of the frame being drawn: the render queue's draw calls it
// with the path of the last RequestRenderQueueDump. Prints "Dump complete"
// itself, or "^1failed to write '%s'" with the path.
bool DumpRenderQueue(const char* path);

// What the buffer logs report, gathered from the buffers manager and the
// geometries (tests may write a report of their own making).
struct BufferBatchInfo {
    uint32_t start = 0;           // first vertex or index in the buffer
    uint32_t count = 0;           // vertices or indices
    bool used = false;
    int32_t binding = -1;         // the device stream of the owner (-1 unknown or free)
    const char* typeName = "--";  // the owner's vertex format name
    const char* ownerName = "";   // the owning geometry's name (geometries carry none)
};
struct BufferPoolInfo {
    uint32_t stride = 0;   // bytes per vertex (2 for indices)
    uint32_t capacity = 0; // vertices or indices
    bool dynamic = false;
    std::vector<BufferBatchInfo> batches; // ring order; a dynamic buffer's one range
};
// The pools of one kind in manager slot order (empty without a manager).
std::vector<BufferPoolInfo> GatherBufferPools(bool index);
// The vertex (index false) or index buffer log of the pools; false as the
// Dump functions are.
bool WriteBufferLog(const char* path, bool index, std::vector<BufferPoolInfo> pools);

// Installs DumpRenderQueue as the render queue's dump writer (rend::Init).
void InstallRenderQueueDumpWriter();

// The failure line of the reports: "^1failed to write '%s'".
constexpr const char* kMsgDumpFailed = "^1failed to write '%s'";
constexpr const char* kMsgDumpComplete = "Dump complete";

// Default report names carry a local-time stamp: month counted from 0, day
// of the month, hour and minute, as "%02d.%02d-%02d.%02d".
struct StampTime {
    int32_t month = 0; // 0 = January
    int32_t day = 1;
    int32_t hour = 0;
    int32_t minute = 0;
};
using StampClock = StampTime (*)();
// Replaces the clock of the stamps (tests); null restores the local time.
void SetStampClock(StampClock clock);
StampTime GetStampTime();
// Writes "<typed> <base>-MM.DD-hh.mm.log" (e.g. "r_dumpVbStats
// vbStats-02.09-14.05.log") into out. False, out empty, when it does not fit
// or an argument is null.
bool FormatStampedName(char* out, size_t size, const char* typed, const char* base);
// Writes the stamp alone ("02.09-14.05"); false, out empty, when it does not
// fit (12 bytes are enough).
bool FormatDumpStamp(char* out, size_t size);

} // namespace kyv::rend
