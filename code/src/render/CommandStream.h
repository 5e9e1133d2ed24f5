#pragma once
// The render command stream: drawing that does not go through the render
// queue (full-screen passes, 2-D rectangles, material value changes,
// render-state and matrix pushes, render-to-texture, copies, clears,
// viewports, event markers and the debug shapes) recorded by the main thread
// into the write buffer, swapped once a frame, and run by the render task
// from the read buffer while the main thread records the next frame. The
// stream also owns the immediate draw of one geometry with a material
// instance, and the base values and pass overrides of the 16 render-state
// slots whose stacks live in RenderStates.
//
// Records have a fixed size: a 32-bit opcode and four pointer-wide operands.
// Data beyond the operands goes to 16-byte side units of the side buffer
// that belongs to the same record buffer; the record keeps the first unit's
// index. Buffers start at 512 records and 1024 units, grow by half (a side
// request larger than one growth grows until it fits) and never shrink.
//
// Threads: recording, the mark and the swap belong to the main thread;
// ExecuteCommands, DrawObjectNow and the render-state pushes belong to the
// thread that draws (the render task, or the main thread while no render
// task runs). The frame recorder waits for the previous render task before it
// swaps, so the two threads never touch the same array. Recorders raise the
// reference of a texture they store; the executor (or the shutdown, for
// commands never run) drops it. Commands of opcodes 0 to 7 also hold their
// material instance, so an owner that lets go of it in the frame it recorded
// a command does not free it under the executor; that reference is dropped
// on the main thread, at the swap after the frame ran (or when the command is
// dropped unrun), because instances are released where they are made.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/Math.h"
#include "platform/gfx/GfxDevice.h"
#include "render/ShaderParams.h"

namespace kyv::rend {

class Geometry;
struct MaterialInstance;
struct Technique;
struct Texture;

// Opcodes of the stream. Opcodes from kFirstDebugOpcode to kLastDebugOpcode
// are the debug shapes: recorded by the debug draw, drawn by the executor in
// batches (DebugDraw.h says which).
enum class RenderOp : uint32_t {
    Draw = 0,                // P1 geometry, P2 instance, P3 first, P4 count (0 = whole)
    DrawPinned = 1,          // P1 geometry, P2 instance, P3 unit {first, count, pin values, pin mask}
    SetTexture = 2,          // P1 instance, P2 parameter id, P3 texture (reference held)
    SetTextureAt = 3,        // P1 instance, P2 parameter id, P3 texture (reference held), P4 element
    SetPin = 4,              // P1 instance, P2 pin, P3 value (low byte)
    SetFloat = 5,            // P1 instance, P2 parameter id, P3 float bits
    SetFloat4 = 6,           // P1 instance, P2 parameter id, P3 unit of the value
    SetFloat4Array = 7,      // P1 instance, P2 parameter id, P3 first of P4 units, P4 count
    PushState = 8,           // P1 slot, P2 value
    PopState = 9,            // P1 slot
    SetStateBase = 10,       // P1 slot, P2 value (stored at the current level and as base)
    PushWorld = 11,          // P1 first of 4 units (row-major matrix)
    PopWorld = 12,           //
    PushViewProj = 13,       // P1 first of 4 units
    PopViewProj = 14,        //
    ResolveToTexture = 15,   // P1 texture (reference held)
    BeginRenderToTex = 16,   // P1 texture (reference held), P2 use depth, P3 keep depth
    EndRenderToTex = 17,     //
    CopyTexture = 18,        // P1 source, P2 target (references held)
    BeginEvent = 19,         // P1 marker name (const char*, lives past the frame), P2 colour
    EndEvent = 20,           //
    Clear = 21,              // P1 clear-flag index 0..6, P2 colour (ARGB)
    SetViewport = 22,        // P1 first of 2 units {X, Y, Width, Height} {MinZ, MaxZ}
    Nop = 23,                //
    DrawTexturedRect = 24,   // P1 texture (reference held), P2 x0 | y0 << 16, P3 x1 | y1 << 16, P4 alpha float bits
    EndRenderToTexAlt = 25,  // run as EndRenderToTex
    // After the debug opcodes: an opcode 0 the frame's last full-screen pass
    // became (WriteGammaRampInDraw); run as Draw with the device's
    // RS_GammaRampWrite on.
    DrawGammaRamp = 59,      // P1 geometry, P2 instance, P3 first, P4 count (0 = whole)
};
constexpr uint32_t kFirstDebugOpcode = 26;
constexpr uint32_t kLastDebugOpcode = 58;
// The debug opcodes that hold a texture reference, always in P1; the
// executor drops it as it skips them (they are not drawn), the shutdown for
// those never run.
constexpr uint32_t kDebugTexturedBoxOpcode = 51;
constexpr uint32_t kDebugTexture2DOpcode = 56;
// The debug opcode the executor draws on its own, with the rectangle
// material: the plain coloured 2-D rectangle
// (P1 the unit {x0, y0, x1, y1} in pixels from the top left, P2 ARGB).
constexpr uint32_t kDebugRect2DOpcode = 57;

constexpr uint32_t kInitialCommandCapacity = 512;
constexpr uint32_t kInitialCommandUnitCapacity = 1024;
// What AllocCommandData answers when the heap refuses the growth.
constexpr uint32_t kNoCommandData = 0xFFFFFFFFu;

// One record: the opcode and four pointer-wide operands. AppendCommand hands
// out a record with its operands at 0; a command leaves those it does not use.
struct RenderCommand {
    uint32_t opcode = 0;
    uintptr_t p1 = 0;
    uintptr_t p2 = 0;
    uintptr_t p3 = 0;
    uintptr_t p4 = 0;

    template <class T> static uintptr_t FromPointer(T* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
    template <class T> static T* ToPointer(uintptr_t word) { return reinterpret_cast<T*>(word); }
    static uintptr_t FromFloat(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    static float ToFloat(uintptr_t word) {
        const uint32_t bits = static_cast<uint32_t>(word);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Two signed 16-bit values in one operand (x low, y high).
    static uintptr_t FromShorts(int32_t x, int32_t y) {
        return static_cast<uint16_t>(x) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
    }
    static int16_t LowShort(uintptr_t word) { return static_cast<int16_t>(word & 0xFFFFu); }
    static int16_t HighShort(uintptr_t word) { return static_cast<int16_t>((word >> 16) & 0xFFFFu); }
};

// One side unit: a float4, a quarter of a 4x4 matrix, or four integers.
union CommandUnit {
    float f[4];
    uint32_t u[4];
    int32_t i[4];
};
static_assert(sizeof(CommandUnit) == 16, "side units are 16 bytes");

// ---------------------------------------------------------------------------
// Buffers and their life.

// Makes both record buffers (512) and both side buffers (1024 units), clears
// the counts and the mark, and marks every global dirty. Buffers that exist
// already are kept with their capacities; the commands they held are dropped
// with their texture and instance references. False (with an ERROR line) when the heap
// refuses an array.
bool AllocCommandBuffers();
// Releases the references of commands still in the write buffer and the read
// buffer (textures of the commands not run, including debug opcodes 51 and
// 56; instances of all), then frees the four arrays. Runs before the
// materials shut down.
void ReleaseCommandBuffers();
// Joins the device (client order 60): the pass object is forgotten at frame
// end and around resets (the device states are rewritten there), the buffers
// released at shutdown.
void RegisterCommandStreamClient();

// Appends one record with the opcode, growing the write buffer first when it
// is full; the caller fills the operands. Null (with an ERROR line, nothing
// recorded) when the heap refuses the growth or before AllocCommandBuffers.
RenderCommand* AppendCommand(uint32_t opcode);
inline RenderCommand* AppendCommand(RenderOp opcode) { return AppendCommand(static_cast<uint32_t>(opcode)); }
// Grows the write buffer to capacity x 3 / 2 (records copied, the old array
// freed). False (buffer unchanged, ERROR line) when the heap refuses.
bool GrowCommandBuffer();
// Reserves n consecutive side units of the write side buffer and returns the
// first one's index; the side buffer grows by half, as often as needed, when
// count + n reaches its capacity. kNoCommandData (nothing reserved, ERROR
// line) when the heap refuses or before AllocCommandBuffers. n = 0 returns the
// current count and reserves nothing.
uint32_t AllocCommandData(uint32_t n);
// The write side unit of an index AllocCommandData returned; null past the
// count. Valid until the next AllocCommandData.
CommandUnit* GetCommandData(uint32_t index);

// The mark: a record count saved by the frame recorder (0 = none).
void SetCommandMark(uint32_t count);
uint32_t GetCommandMark();
// With a mark m: records m..count-1 move to the front and 0..m-1 follow them,
// each group in its order. m = 0 does nothing; m equal to the count moves
// nothing; a mark above the count is refused with a log line. The mark is
// cleared in every case but m = 0.
void MoveMarkedCommandsToEnd();

// Once a frame after the previous render task ended: the write and read
// arrays (records and side units, with their capacities) exchange roles, the
// read count becomes the write count, the write counts become 0, every
// global is marked dirty. The read buffer's records let go of their
// instances first, and of their textures too when they never ran (a frame
// not drawn).
void SwapCommandBuffers();
// Runs the read buffer on the device (render task). The records are
// consumed: a second call runs nothing, so each texture reference is dropped
// once; the instances stay held until the next swap. The 16 slots end with
// the values they had before the run.
void ExecuteCommands();

// For tests and statistics.
struct CommandStreamStats {
    uint32_t writeCount = 0;
    uint32_t writeCapacity = 0;
    uint32_t writeUnitCount = 0;
    uint32_t writeUnitCapacity = 0;
    uint32_t readCount = 0; // records swapped in and not yet run
    uint32_t readCapacity = 0;
    uint32_t readUnitCapacity = 0;
    const RenderCommand* writeCommands = nullptr;
    const RenderCommand* readCommands = nullptr; // the first not yet run
};
// Reads both buffers: main thread, or while no render task runs.
CommandStreamStats GetCommandStreamStats();
// The render task's view of the read buffer: the records swapped in and not
// yet run (count 0 and null when there are none). Reads nothing of the write
// side, which the main thread records into meanwhile.
const RenderCommand* GetPendingReadCommands(uint32_t& count);

// ---------------------------------------------------------------------------
// Recorders (main thread). Each appends one record (none when the growth
// fails); a texture or material instance stored gains one reference.

// Opcode 0. count 0 draws the whole geometry.
void DrawGeometry(Geometry* geometry, MaterialInstance* instance, uint32_t first, uint32_t count);
// The shared full-screen rectangle, first 0, count 0.
void DrawFullscreen(MaterialInstance* instance);
// type 0: the full-screen rectangle; 1: half rectangle index of table 1
// (split across u); 2: of table 2 (split across v). Another type, or an index
// above 1, records nothing.
void DrawShape(MaterialInstance* instance, uint32_t index, uint32_t type);
// The opcode-0 record at index of the write buffer becomes opcode 59: the
// same draw, made with the device's RS_GammaRampWrite on, so that the pass
// that covers the back buffer last writes the gamma ramp and Present needs
// no pass of its own (the device ignores the state for a draw that does not
// cover the back buffer whole). False, nothing changed, when that record is
// not an opcode-0 draw.
bool WriteGammaRampInDraw(uint32_t index);
// Opcode 1: a draw with pins overridden by pinValues where pinMask is set.
void DrawGeometryPinned(Geometry* geometry, MaterialInstance* instance, uint32_t first, uint32_t count,
                        uint32_t pinValues, uint32_t pinMask);

// Opcodes 2-7: values of an instance's parameter slots, applied in order with
// the draws. A parameter the instance's pattern lacks is skipped by the
// executor with a WARNING line (its texture released).
void SetMaterialTexture(MaterialInstance* instance, uint32_t paramId, Texture* texture);
void SetMaterialTextureAt(MaterialInstance* instance, uint32_t paramId, Texture* texture, uint32_t element);
void SetMaterialPin(MaterialInstance* instance, uint32_t pin, uint32_t value);
void SetMaterialFloat(MaterialInstance* instance, uint32_t paramId, float value);
void SetMaterialFloat4(MaterialInstance* instance, uint32_t paramId, const Vector4& value);
// The n rows are copied into side units; the executor copies them into
// storage the slot owns, so the slot stays valid after later swaps.
void SetMaterialFloat4Array(MaterialInstance* instance, uint32_t paramId, const Vector4* values, uint32_t n);

// Opcodes 8 and 9 on slots Blend (0), ZbState (2) and MSAA (10).
void PushBlendMode(uint32_t value);
void PushDepthState(uint32_t value);
void PushMsaaState(uint32_t value);
void PopBlendMode();
void PopDepthState();
void PopMsaaState();
// Opcodes 8, 9 and 10 on any slot (0..15; another slot records nothing).
void PushRenderStateCommand(uint32_t slot, uint32_t value);
void PopRenderStateCommand(uint32_t slot);
void SetRenderStateBaseCommand(uint32_t slot, uint32_t value);

// Opcodes 11-14.
void PushWorldMatrix(const Matrix4& matrix);
void PopWorldMatrix();
void PushViewProjMatrix(const Matrix4& matrix);
void PopViewProjMatrix();

// Opcodes 15-18.
void ResolveToTexture(Texture* texture);
void BeginRenderToTexture(Texture* texture);
// Opcode 16 with the two flags given (the post effects' form).
void BeginRenderToTextureWith(Texture* texture, bool useDepth, bool keepDepth);
void FinishRenderToTexture();
// Copies the top level of source onto the top level of target.
void CopyTexture(Texture* target, Texture* source);

// Opcodes 19 and 20: device event markers. The name is not copied.
void BeginEventMarker(const char* name, uint32_t colour);
void EndEventMarker();

// Opcode 21: flagIndex as ClearNow (0 target, 1 depth, 2 stencil, 3 depth
// and stencil, 4 target and stencil, 5 target and depth, 6 all); depth 1.0,
// stencil 0. An index above 6 records nothing.
void Clear(uint32_t flagIndex, uint32_t colour);
// Opcode 22.
void SetViewport(const gfx::Viewport& viewport);
// Opcode 23.
void RecordNop();
// Opcode 24: the texture over the rectangle from corner 0 to corner 1 in the
// rectangle material's units (signed 16-bit values), alpha 0..1.
void DrawTexturedRect(Texture* texture, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float alpha);

// ---------------------------------------------------------------------------
// Immediate drawing (the thread that draws).

// Draws at once with the instance's techniques: the pass list refreshed
// when the material manager's generation moved on; with a non-zero pinMask
// the pins are overridden by pinValues where the mask is set (the cache is
// not touched). Per pass: shaders and render states when the pass differs
// from the current one, the dirty global constants, every described
// parameter through the setter, then Geometry::Draw. Returns the number of
// passes drawn (0 without geometry, instance or pattern).
uint32_t DrawObjectNow(Geometry* geometry, MaterialInstance* instance, uint32_t first, uint32_t count,
                       uint32_t primitiveType, const uint32_t& pinValues, const uint32_t& pinMask);
// DrawObjectNow's passes around a draw of the caller's own: per pass of the
// instance, the shaders, states, global constants and values as
// DrawObjectNow sets them, then draw(context), which binds and draws. Returns
// the number of passes drawn (0 without instance, pattern or draw).
using PassDrawFn = void (*)(void* context);
uint32_t DrawPassesNow(MaterialInstance* instance, PassDrawFn draw, void* context);
// DrawObjectNow on the full-screen rectangle or a half rectangle (as
// DrawShape), first 0, count 0, the geometry's own primitive type, no pin
// override.
uint32_t DrawFullscreenNow(MaterialInstance* instance);
uint32_t DrawShapeNow(MaterialInstance* instance, uint32_t index, uint32_t type);

// The executor's steps of opcodes 8 and 9. A push first restores the base
// value of a slot a technique pass had overridden; push and pop then move the
// slot's stack and make the value in force its base value. A push past depth
// 7, a pop at depth 0 or a slot above 15 is refused with a log line.
bool PushRenderState(uint32_t slot, uint32_t value);
bool PopRenderState(uint32_t slot);
// Base values and the pass-override state (tests and the frame's set-up).
uint32_t GetRenderStateBase(uint32_t slot);
uint16_t GetPassOverrideMask();
// Forgets the current pass object, so the next draw sets shaders and states
// again (after other code wrote the device's shaders or states).
void ForgetCurrentPass();
// Sets a technique pass on the device and makes it the current pass: its
// vertex and pixel shaders (the material manager's default where the pass
// has no shader object), the render states it sets (stored at each slot's
// current level), and the base value again on every slot the previous pass
// had set and this one does not. A null pass is ignored. Every drawer of
// technique passes goes through here, so the override rules hold for all.
void ApplyTechniquePass(const Technique* pass);
// For code that draws a run of passes of its own (the render queue): forgets
// the current pass, then takes each slot's value in force as its base value.
void TakeRenderStateBases();
// Puts every slot back to its base value and forgets the current pass.
void RestoreRenderStateBases();

} // namespace kyv::rend
