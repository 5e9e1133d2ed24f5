#pragma once
// The render queue: the frame's sorted drawing. Every visible mesh, decal,
// particle batch or shadow caster is submitted as one render object per
// technique pass its material instance selects, filed in the list of the
// render pass that technique names (and of the current sub-pass and the view
// set). DrawRenderQueue then draws one view set: the 13 passes in order, each
// list sorted by its pass's rule (PassSort.h), with the pass callbacks of the
// scene around each list and the render-target switches the passes need.
//
// Limits: 8192 objects a frame (later submissions are dropped silently); 36
// pass lists (18 per view set: pass 0, the six cube faces of pass 1, then
// one list per pass) in one store of 24,576 16-bit entries. A full list
// takes 64 more entries from the following lists; when the store has no room
// left the object stays counted but is in no list. Lists keep the rooms
// earlier frames needed. 1024 occlusion queries.
//
// Threads: submission, the current sub-pass, the current occlusion query,
// the callbacks and the dump request belong to the main thread while it
// records; DrawRenderQueue runs on the render task afterwards, and the frame
// end (EndFrame, on the thread that draws) empties the lists before the main
// thread submits again.
#include <cstdint>

#include "render/PassSort.h"

namespace kyv::gfx {
class Query;
}

namespace kyv::rend {

class Geometry;
struct MaterialInstance;

// Render passes in drawing order (the technique keywords of RenderPassName).
enum RenderPassIndex : uint32_t {
    PASS_Shadow = 0,
    PASS_Cubemap = 1,
    PASS_ImageProcessing = 2,
    PASS_Skydome = 3,
    PASS_Depth = 4,
    PASS_Opacity = 5,
    PASS_Occlusion = 6,
    PASS_LandDetails = 7,
    PASS_Projectors = 8,
    PASS_Decals = 9,
    PASS_Occluders = 10,
    PASS_Transparency = 11,
    PASS_HeatHaze = 12,
    PASS_Count = 13,
};

constexpr uint32_t kMaxRenderObjects = 8192;
constexpr uint32_t kCubeFaceCount = 6;
constexpr uint32_t kPassListsPerViewSet = 18;
constexpr uint32_t kViewSetCount = 2;
constexpr uint32_t kPassListCount = kPassListsPerViewSet * kViewSetCount;
constexpr uint32_t kPassListStoreSize = 24576;
constexpr uint32_t kPassListGrowth = 64;
constexpr uint32_t kMaxOcclusionQueries = 1024;
constexpr uint16_t kNoOcclusionQuery = 0xFFFF;
constexpr uint8_t kNoWrapIndex = 0xFF;

// One submitted technique pass.
struct RenderObject {
    uint16_t first = 0;         // first index (or vertex) to draw
    uint16_t count = 0;         // indices (or vertices); 0 = the whole geometry
    uint16_t techniquePass = 0; // index in the pattern's technique table
    uint16_t occlusionQuery = kNoOcclusionQuery;
    uint8_t blockIndex = 0; // the block of array parameters the object uses
    uint8_t wrapIndex = 0;  // the block of the global WrapOffset in force
    Geometry* geometry = nullptr;
    MaterialInstance* instance = nullptr;
};

// Sub-passes of a pass (6 for the cubemap pass, 1 for the others, 0 past 12).
uint32_t PassSubPassCount(uint32_t pass);
// The list of a pass, sub-pass and view set: the pass's first list, plus the
// sub-pass, plus viewSet x 18. No range check; callers check their input.
uint32_t PassListIndex(uint32_t pass, uint32_t subPass, uint32_t viewSet);
// The rooms view set 0's lists get at start-up (view set 1's lists start empty).
uint32_t InitialPassListRoom(uint32_t list);

// Submits one object per technique pass the instance selects: its own cached
// selection when pinMask is 0, else the selection for its pins with the
// masked bits taken from pinValues. Nothing for a null geometry or instance,
// a view set past 1, or an empty selection. Only the first object takes the
// current occlusion query, which then becomes kNoOcclusionQuery. first or
// count above 65,535, or blockIndex or wrapIndex above 255, are refused with
// an ERROR line (the record holds 16 and 8 bits). An object whose list
// cannot grow because the store is full is left out alone; the other
// technique passes of the submission still go to their lists.
void SubmitObject(const uint32_t& pinMask, Geometry* geometry, MaterialInstance* instance, uint32_t first,
                  uint32_t count, float distance, const uint32_t& pinValues, uint32_t blockIndex,
                  uint32_t viewSet, uint32_t wrapIndex);

// Draws all passes of one view set (0 or 1; another is refused with a log
// line) on the thread that holds the device. The render-state slots end with
// the values they had before. Two screen copies belong to it: the depth
// texture after the depth pass (with g_drawDepthTex on) and the back-buffer
// texture after the transparency pass, each made only when ScreenCopiesRead
// says that something drawn after it reads it.
void DrawRenderQueue(uint32_t viewSet);

// The screen copies of a view set's frame that are read, as bits: something
// drawn after the copy reads it, that is an object of a later pass of the
// view set or a command of the frame's command stream (which runs after the
// queue) whose technique samples the global DepthSampler or
// BackBufferSampler, or whose material slot, recorded texture or rectangle
// holds the "depth" or "backBuffer" target. An instance the stream draws
// counts with every technique of its pattern (its pins may change on the
// way); a technique not yet bound counts as reading both. 0 past view set 1.
// Render task, before the stream runs.
enum ScreenCopyBit : uint32_t {
    SCREENCOPY_Depth = 1,
    SCREENCOPY_BackBuffer = 2,
};
uint32_t ScreenCopiesRead(uint32_t viewSet);
// Whether DrawRenderQueue asks ScreenCopiesRead (the default) or makes both
// copies, or none, every frame: for benchmarks that time the copies.
enum class ScreenCopyRule : uint32_t { AsRead, Always, Never };
void SetScreenCopyRule(ScreenCopyRule rule);
// The copies the running DrawRenderQueue makes (SCREENCOPY_* bits), fixed
// before its first pass so that pass callbacks can tell whether what they
// draw into the colour target before a copy is read; outside a draw, the
// copies of the last one. Render task.
uint32_t ScreenCopiesOfCurrentDraw();
// Draws one pass list of a view set as DrawRenderQueue does (the pass's
// set-up handler at both ends, sorted, drawn), without the other passes and
// the frame's target switches and copies: for tools and benchmarks that
// time one pass. An ERROR line for a pass, sub-pass or view set out of
// range; nothing without a device.
void DrawQueuedPass(uint32_t pass, uint32_t subPass, uint32_t viewSet);
// The view sets the frame draws: 1, or 2 when r_splitScreenMode is 1 or 2.
uint32_t ViewSetsInUse();

// The sub-pass added to the list index of later submissions (0..5), for
// passes that have that many lists (the cubemap pass; the others keep their
// one list). Cube-face drawing sets it and sets it back to 0; the frame end
// resets it. A value past 5 is refused with a log line.
void SetCurrentSubPass(uint32_t subPass);
uint32_t GetCurrentSubPass();

// Occlusion queries. AllocOcclusionQuery returns a query index and makes it
// the current one (the next submitted object carries it), or
// kNoOcclusionQuery when all 1024 are taken or the device makes none (the
// current query then stays as it was). FreeOcclusionQuery returns an index
// to the pool (kNoOcclusionQuery and indices never handed out are ignored).
uint16_t AllocOcclusionQuery();
void FreeOcclusionQuery(uint16_t index);
// The device query of an index, to read its answer a later frame; null for
// kNoOcclusionQuery, a free index, or while released for a reset.
gfx::Query* GetOcclusionQuery(uint16_t index);
uint16_t GetCurrentOcclusionQuery();
// Query objects created so far (free ones included).
uint32_t GetOcclusionQueryCount();

// Pass callbacks, one per pass, installed by the scene. A callback gets
// (pass, sub-pass, view set, phase, object count of the list, user data),
// phase 1 before the list and 0 after it; 0 returned before the list skips
// the list's sort, its drawing and the call after it.
using PassCallback = uint8_t (*)(uint32_t pass, uint32_t subPass, uint32_t viewSet, uint32_t phase,
                                 uint32_t objectCount, void* userData);
// Ignored past pass 12. A null function removes the pass's callback.
void SetPassCallback(uint32_t pass, PassCallback callback, void* userData);
void ClearPassCallbacks();

// The next DrawRenderQueue first writes the whole queue to the log file name
// (through the dump writer, when one is installed) and clears the request.
// A null or empty name clears a pending request.
void RequestRenderQueueDump(const char* name);
bool IsRenderQueueDumpRequested();
// The writer of the queue dump (the render statistics install it); null
// removes it. It receives the requested file name.
void SetRenderQueueDumpWriter(void (*writer)(const char* fileName));

// Lists laid out as at start-up, all objects, the current sub-pass and
// query, the dump request and the callbacks cleared (RenderTargets' hook,
// at device creation).
void LayoutPassLists();
// Frame end: every list emptied, the object count and the current sub-pass 0.
void ClearRenderQueue();
// After a device reset: a new device query for every index of the pool.
// (The render targets' client re-creates the targets when the screen
// state changed since the last check.)
void RecreateQueriesAfterReset();
// Releases every query object and empties the pool (shutdown).
void ReleaseOcclusionQueries();
// Joins the device (client order 20): query objects released and made again
// around resets, the lists emptied at the frame end, the pool released at
// shutdown.
void RegisterRenderQueueClient();

// Reading the queue (statistics, dumps, tests).
uint32_t GetRenderObjectCount();
// Null past the object count.
const RenderObject* GetRenderObject(uint32_t index);
const SortKey* GetRenderObjectKey(uint32_t index);
float GetRenderObjectDistance(uint32_t index);
struct PassListView {
    const uint16_t* indices = nullptr;
    uint32_t count = 0;
    uint32_t room = 0;  // entries before the next list begins
    uint32_t begin = 0; // position in the store
};
// An empty view past list 35.
PassListView GetPassList(uint32_t list);
// The end of the used store (the end marker after the last list).
uint32_t GetPassListStoreEnd();
// Sorts one list of the queue by its pass's rule (a list past 35 is ignored).
void SortQueuedPassList(uint32_t list);

} // namespace kyv::rend
