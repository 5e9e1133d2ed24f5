#pragma once
// Device render states: a cache in front of every device state write (writes
// of the value already set are dropped), the engine's 16 render-state slots
// with their stacks of eight, the two immediate matrix stacks, and the
// defaults written after every device creation and reset.
//
// Only the thread that owns the device at the time touches these tables.
#include <cstdint>

#include "core/Math.h"
#include "platform/gfx/GfxDevice.h"

namespace kyv::rend {

// The render-state slots. Materials name them by keyword (RenderStateSlotName);
// slot 8 has no keyword.
enum class RenderStateSlot : uint32_t {
    Blend = 0,           // blend mode 0..7 (0 off)
    BlendAlpha = 1,      // blend mode of alpha 0..7 (0 off)
    ZbState = 2,         // 0 off, 1 test and write, 2 test only, 3 write and always pass
    Cull = 3,            // 0 none, 1 clockwise, 2 counter-clockwise
    zFunc = 4,           // comparison index 0..7
    FillMode = 5,        // 0 point, 1 wireframe, 2 solid
    zBias = 6,           // float bits
    zBiasSlopeScale = 7, // float bits
    PointSize = 8,       // raw value
    ColorWrite = 9,      // channel mask (only the low four bits reach the device)
    MSAA = 10,           // 0 or 1
    StencilEnable = 11,
    StencilMask = 12,
    StencilRef = 13,
    StencilWriteMask = 14,
    StencilFunc = 15, // comparison index 0..7
};
constexpr uint32_t kRenderStateSlotCount = 16;
constexpr uint32_t kSlotStackSize = 8; // depths 0..7
constexpr uint32_t kMaxBlendMode = 7;
constexpr uint32_t kMaxDepthMode = 3;

// Sampler stages whose states and textures the cache follows.
constexpr uint32_t kCachedSamplerStages = 10;

constexpr uint32_t kMatrixStackSize = 8;

// The material keyword of a slot ("Blend", "zFunc", ...); "" for slot 8 and
// for numbers out of range.
const char* RenderStateSlotName(uint32_t slot);
// The slot of a keyword (case-sensitive); -1 when there is none.
int32_t FindRenderStateSlot(const char* keyword);

struct SlotStack {
    uint8_t depth = 0;
    uint32_t values[kSlotStackSize] = {};
};

struct MatrixStack {
    uint8_t depth = 0;
    Matrix4 entries[kMatrixStackSize];
};

// The cache and stack tables (members of the renderer's state block).
// Each cache entry carries its own known flag, so that 0xFFFFFFFF (a real
// value of several states) is cached like any other value.
struct RenderStateTables {
    uint32_t renderStates[gfx::kRenderStateCount];
    bool renderStateKnown[gfx::kRenderStateCount];
    uint32_t samplerStates[kCachedSamplerStages][gfx::kSamplerStateCount];
    bool samplerStateKnown[kCachedSamplerStages][gfx::kSamplerStateCount];
    const gfx::BaseTexture* boundTextures[kCachedSamplerStages];
    SlotStack slots[kRenderStateSlotCount];
    MatrixStack world;
    MatrixStack viewProj;
};

// Writes a device render state unless the cache already holds that value. A
// write the device refuses leaves the entry unknown.
void SetRenderStateCached(uint32_t value, uint32_t state);
// The same for a sampler state of stages 0..9 (other stages go straight to the device).
void SetSamplerStateCached(uint32_t stage, uint32_t type, uint32_t value);
// Binds a texture to a stage unless the cache shows it bound already.
void SetTextureCached(uint32_t stage, gfx::BaseTexture* texture);
// Unbinds the texture of every cached stage that shows one bound.
void UnbindCachedTextures();

// Writes the device states of one slot value through the cache; the stacks
// stay as they are, except that the ZbState slot replaces the value at the
// current depth of the zFunc slot. Values outside a slot's range are refused
// with a log line. False when refused.
bool ApplyRenderStateSlot(uint32_t slot, uint32_t value);
// Applies the value and stores it at the slot's current depth.
bool SetRenderStateSlotNow(uint32_t slot, uint32_t value);
// A push past depth 7 or a pop at depth 0 is refused with a log line and
// changes nothing.
bool PushRenderStateSlot(uint32_t slot, uint32_t value);
bool PopRenderStateSlot(uint32_t slot);
// The value at the slot's current depth (0 for a slot number out of range).
uint32_t GetRenderStateSlot(uint32_t slot);
uint32_t GetRenderStateSlotDepth(uint32_t slot);

bool PushAlphaBlendNow();
bool PopBlendModeNow();
bool PushDepthOffNow();
bool PopDepthNow();
bool PushMsaaOffNow();
bool PopMsaaNow();

// Immediate matrix pushes: the depth grows while it is below 7; at depth 7 a
// push overwrites entry 7. Each marks global parameters dirty (world: bits 0,
// 1 and 2; view-projection: bits 1, 4 and 9). Pops stop at depth 0 with a log line.
void PushWorldMatrixNow(const Matrix4& matrix);
void PushViewProjMatrixNow(const Matrix4& matrix);
bool PopWorldMatrixNow();
bool PopViewProjMatrixNow();
const Matrix4& GetWorldMatrix();
const Matrix4& GetViewProjMatrix();
void ResetImmediateMatrixStacks();

// Marks every render and sampler state of the cache unknown and forgets the
// bound textures (nothing is written).
void InvalidateRenderStateCache();
// Every cache entry unknown, then the device defaults of render and sampler
// states written through the cache.
void SetDefaultRenderStates();
// Every slot to depth 0 and its default value; the MSAA slot follows r_msaa.
void ResetRenderStateSlots();

// Float constants (count float4 registers from firstRegister); the result is
// kept as the renderer's last result.
gfx::Result SetVertexShaderConstants(const float* data, uint32_t firstRegister, uint32_t count);
gfx::Result SetPixelShaderConstants(const float* data, uint32_t firstRegister, uint32_t count);

} // namespace kyv::rend
