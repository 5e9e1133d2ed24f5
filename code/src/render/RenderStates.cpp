/*
 * Turns numbered render-state slots, matrices, textures, sampler states and shader constants into
 * device calls, leaving out state and texture calls whose value is already set. A slot change goes
 * through ApplyRenderStateSlot, which checks the value and writes one or more device states
 * through the cache; the slot's stack is changed once the value is accepted. Popping applies the
 * uncovered entry again, so the device follows the top of each stack. The stacks and the cache
 * live together in the global state tables. After a device is created or reset, the cache must be
 * invalidated before states are written, which SetDefaultRenderStates does itself.
 */
#include "render/RenderStates.h"

#include <cstring>

#include "core/Log.h"
#include "render/RenderDevice.h"
#include "render/RenderStats.h"

namespace kyv::rend {

using namespace gfx;

namespace {

// Indexed by slot number, so the order must match the RenderStateSlot values and kSlotDefaults.
constexpr const char* kSlotNames[kRenderStateSlotCount] = {
    "Blend", "BlendAlpha", "ZbState", "Cull", "zFunc", "FillMode", "zBias", "zBiasSlopeScale",
    "", "ColorWrite", "MSAA", "StencilEnable", "StencilMask", "StencilRef", "StencilWriteMask", "StencilFunc",
};

// Source and destination factors of blend modes 1..7.
constexpr uint32_t kBlendFactors[kMaxBlendMode + 1][2] = {
    {0, 0},
    {BLEND_One, BLEND_One},
    {BLEND_SrcAlpha, BLEND_InvSrcAlpha},
    {BLEND_One, BLEND_InvSrcAlpha},
    {BLEND_DestColor, BLEND_Zero},
    {BLEND_DestColor, BLEND_SrcColor},
    {BLEND_One, BLEND_SrcColor},
    {BLEND_SrcColor, BLEND_InvSrcAlpha},
};

// Slot numbering of comparison functions, one below the device's: 3 reaches the device as 4 (less
// or equal) and 7 as 8 (always).
constexpr uint32_t kLessEqualIndex = 3;
constexpr uint32_t kAlwaysIndex = 7;

// Float-valued render states travel as the bit pattern of the float in a 32-bit word, so 1.0f is
// passed as 0x3F800000 and not as 1.
constexpr uint32_t FloatBits(float f) {
    return __builtin_bit_cast(uint32_t, f);
}

struct StateValue {
    uint32_t state;
    uint32_t value;
};

// The device defaults written after creation and every reset.
constexpr StateValue kDefaultStates[] = {
    {RS_ZEnable, 1}, {RS_FillMode, 3}, {RS_ShadeMode, 2}, {RS_ZWriteEnable, 1}, {RS_AlphaTestEnable, 0},
    {RS_LastPixel, 1}, {RS_SrcBlend, 2}, {RS_DestBlend, 1}, {RS_CullMode, 3}, {RS_ZFunc, 4},
    {RS_AlphaRef, 0}, {RS_AlphaFunc, 8}, {RS_DitherEnable, 0}, {RS_AlphaBlendEnable, 0}, {RS_FogEnable, 0},
    {RS_SpecularEnable, 0}, {RS_FogColor, 0}, {RS_FogTableMode, 0}, {RS_FogStart, 0}, {RS_FogEnd, 0},
    {RS_FogDensity, FloatBits(1.0f)}, {RS_RangeFogEnable, 0}, {RS_StencilEnable, 0}, {RS_StencilFail, 1},
    {RS_StencilZFail, 1}, {RS_StencilPass, 1}, {RS_StencilFunc, 8}, {RS_StencilRef, 0},
    {RS_StencilMask, 0xFFFFFFFF}, {RS_StencilWriteMask, 0xFFFFFFFF}, {RS_TextureFactor, 0},
    {RS_Wrap0 + 0, 0}, {RS_Wrap0 + 1, 0}, {RS_Wrap0 + 2, 0}, {RS_Wrap0 + 3, 0}, {RS_Wrap0 + 4, 0},
    {RS_Wrap0 + 5, 0}, {RS_Wrap0 + 6, 0}, {RS_Wrap7, 0}, {RS_Clipping, 1}, {RS_Lighting, 0},
    {RS_Ambient, 0xFFFFFFFF}, {RS_FogVertexMode, 0}, {RS_ColorVertex, 0}, {RS_LocalViewer, 1},
    {RS_NormalizeNormals, 1}, {RS_DiffuseMaterialSource, 1}, {RS_SpecularMaterialSource, 0},
    {RS_AmbientMaterialSource, 0}, {RS_EmissiveMaterialSource, 0}, {RS_VertexBlend, 0},
    {RS_ClipPlaneEnable, 0}, {RS_PointSize, FloatBits(1.0f)}, {RS_PointSizeMin, FloatBits(1.0f)},
    {RS_PointSpriteEnable, 0}, {RS_PointScaleEnable, 0}, {RS_PointScaleA, FloatBits(1.0f)},
    {RS_PointScaleB, 0}, {RS_PointScaleC, 0}, {RS_MultisampleAntialias, 0}, {RS_MultisampleMask, 0xFFFFFFFF},
    {RS_PatchEdgeStyle, 0}, {RS_DebugMonitorToken, 0}, {RS_PointSizeMax, FloatBits(10.0f)},
    {RS_IndexedVertexBlendEnable, 0}, {RS_ColorWriteEnable, 15}, {RS_TweenFactor, 0}, {RS_BlendOp, 1},
    {RS_PositionDegree, 3}, {RS_NormalDegree, 1}, {RS_ScissorTestEnable, 0}, {RS_SlopeScaleDepthBias, 0},
    {RS_AntialiasedLineEnable, 0}, {RS_MinTessellationLevel, FloatBits(1.0f)},
    {RS_MaxTessellationLevel, FloatBits(1.0f)}, {RS_AdaptiveTessX, 0}, {RS_AdaptiveTessY, 0},
    {RS_AdaptiveTessZ, FloatBits(1.0f)}, {RS_AdaptiveTessW, 0}, {RS_TwoSidedStencilMode, 0},
    {RS_CcwStencilFail, 1}, {RS_CcwStencilZFail, 1}, {RS_CcwStencilPass, 1}, {RS_CcwStencilFunc, 8},
    {RS_ColorWriteEnable1, 15}, {RS_ColorWriteEnable2, 15}, {RS_ColorWriteEnable3, 15},
    {RS_BlendFactor, 0xFFFFFFFF}, {RS_SrgbWriteEnable, 0}, {RS_DepthBias, 0},
    {RS_Wrap8 + 0, 0}, {RS_Wrap8 + 1, 0}, {RS_Wrap8 + 2, 0}, {RS_Wrap8 + 3, 0}, {RS_Wrap8 + 4, 0},
    {RS_Wrap8 + 5, 0}, {RS_Wrap8 + 6, 0}, {RS_Wrap15, 0}, {RS_SeparateAlphaBlendEnable, 0},
    {RS_SrcBlendAlpha, 2}, {RS_DestBlendAlpha, 1}, {RS_BlendOpAlpha, 1},
};

// Sampler defaults, written to each cached stage in turn; here the state field holds a sampler
// state type.
constexpr StateValue kDefaultSamplerStates[] = {
    {SS_AddressU, TADDRESS_Wrap}, {SS_AddressV, TADDRESS_Wrap}, {SS_AddressW, TADDRESS_Wrap},
    {SS_BorderColor, 0}, {SS_MagFilter, TEXF_Point}, {SS_MinFilter, TEXF_Point}, {SS_MipFilter, TEXF_None},
    {SS_MipMapLodBias, 0}, {SS_MaxMipLevel, 0}, {SS_MaxAnisotropy, 1}, {SS_SrgbTexture, 0},
    {SS_ElementIndex, 0}, {SS_DMapOffset, 256},
};

// Slot defaults of ResetRenderStateSlots (slot 10 then follows r_msaa).
constexpr uint32_t kSlotDefaults[kRenderStateSlotCount] = {
    0, 0, 1, 1, 3, 2, 0, 0, 1, 7, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 7,
};

RenderStateTables& Tables() {
    return Globals().states;
}

bool CheckSlot(uint32_t slot, const char* what) {
    if (slot < kRenderStateSlotCount)
        return true;
    KYV_LOG_ERROR("%s: render-state slot %u does not exist", what, slot);
    return false;
}

// The result is false in every case, so a switch case can log and leave in one statement. The slot
// must have passed CheckSlot, because it indexes kSlotNames.
bool RefuseValue(uint32_t slot, uint32_t value) {
    KYV_LOG_ERROR("Render-state slot %u (%s) refuses value %u", slot, kSlotNames[slot], value);
    return false;
}

// Serves colour and alpha blending alike, the caller naming the three states to write. Mode 0
// clears only the enable state and leaves the old factors in the device, so row 0 of kBlendFactors
// is not read. Mode 2 writes enable 1, source SrcAlpha and destination InvSrcAlpha. The mode must
// already be checked against kMaxBlendMode, as it indexes the table.
void ApplyBlend(uint32_t value, uint32_t enableState, uint32_t srcState, uint32_t destState) {
    if (value == 0) {
        SetRenderStateCached(0, enableState);
        return;
    }
    SetRenderStateCached(1, enableState);
    SetRenderStateCached(kBlendFactors[value][0], srcState);
    SetRenderStateCached(kBlendFactors[value][1], destState);
}

// The depth is raised before the write, so the base matrix in entry 0 is kept for the matching
// pop.
void PushMatrix(MatrixStack& stack, const Matrix4& matrix) {
    if (stack.depth < kMatrixStackSize - 1)
        ++stack.depth;
    stack.entries[stack.depth] = matrix;
}

bool PopMatrix(MatrixStack& stack, const char* name) {
    if (stack.depth == 0) {
        KYV_LOG_ERROR("The %s matrix stack is empty: pop refused", name);
        return false;
    }
    --stack.depth;
    return true;
}

} // namespace

const char* RenderStateSlotName(uint32_t slot) {
    return slot < kRenderStateSlotCount ? kSlotNames[slot] : "";
}

// Exact, case-sensitive search. A null or empty keyword gives -1 before any name is compared.
int32_t FindRenderStateSlot(const char* keyword) {
    if (!keyword || !*keyword)
        return -1;
    for (uint32_t i = 0; i < kRenderStateSlotCount; ++i)
        if (std::strcmp(kSlotNames[i], keyword) == 0)
            return int32_t(i);
    return -1;
}

// The value comes before the state here, while SetSamplerStateCached takes the type before the
// value; both are plain integers, so the compiler won't notice a swap.
void SetRenderStateCached(uint32_t value, uint32_t state) {
    if (state >= kRenderStateCount) {
        KYV_LOG_ERROR("Render state %u does not exist", state);
        return;
    }
    RenderStateTables& t = Tables();
    // The known flag is needed beside the value: the cache is invalidated by filling it with 0xFF
    // bytes, and 0xFFFFFFFF is also a real value, for example of the stencil masks. Comparing
    // values alone would skip that first write.
    if (t.renderStateKnown[state] && t.renderStates[state] == value)
        return;
    // Without a device nothing is recorded, so the same call made once a device exists still
    // reaches it.
    Device* device = Globals().device;
    if (!device)
        return;
    t.renderStates[state] = value;
    CountRenderSwitch(RenderSwitch::RenderState);
    // A failed call leaves the state unknown, so the next request for the same value is sent
    // again.
    t.renderStateKnown[state] = Succeeded(KeepResult(device->SetRenderState(state, value)));
}

void SetSamplerStateCached(uint32_t stage, uint32_t type, uint32_t value) {
    Device* device = Globals().device;
    if (!device)
        return;
    // Stages or types outside the cache tables go straight to the device, and are counted, on
    // every call.
    if (stage >= kCachedSamplerStages || type >= kSamplerStateCount) {
        KeepResult(device->SetSamplerState(stage, type, value));
        CountRenderSwitch(RenderSwitch::SamplerState);
        return;
    }
    RenderStateTables& t = Tables();
    if (t.samplerStateKnown[stage][type] && t.samplerStates[stage][type] == value)
        return;
    t.samplerStates[stage][type] = value;
    CountRenderSwitch(RenderSwitch::SamplerState);
    t.samplerStateKnown[stage][type] = Succeeded(KeepResult(device->SetSamplerState(stage, type, value)));
}

void SetTextureCached(uint32_t stage, BaseTexture* texture) {
    Device* device = Globals().device;
    if (!device)
        return;
    if (stage >= kCachedSamplerStages) {
        KeepResult(device->SetTexture(stage, texture));
        CountRenderSwitch(RenderSwitch::Texture);
        return;
    }
    // Textures are compared by pointer only; a reference into the table lets the result be written
    // back below.
    const BaseTexture*& bound = Tables().boundTextures[stage];
    if (bound == texture)
        return;
    CountRenderSwitch(RenderSwitch::Texture);
    // A failed bind is recorded as null, so asking for the same non-null texture again reaches the
    // device.
    bound = Failed(KeepResult(device->SetTexture(stage, texture))) ? nullptr : texture;
}

// Clears only the stages the cache holds as bound. The entries are emptied even without a device,
// so no texture pointer stays behind in the table.
void UnbindCachedTextures() {
    Device* device = Globals().device;
    RenderStateTables& t = Tables();
    for (uint32_t i = 0; i < kCachedSamplerStages; ++i) {
        if (!t.boundTextures[i])
            continue;
        if (device)
            device->SetTexture(i, nullptr);
        t.boundTextures[i] = nullptr;
    }
}

// Range checks come before the first device write, so a refused value changes nothing. The slot's
// own stack is left to the caller. True means the value was accepted, not that the device took it:
// device failures are not passed on, and without a device the result is still true.
bool ApplyRenderStateSlot(uint32_t slot, uint32_t value) {
    if (!CheckSlot(slot, "ApplyRenderStateSlot"))
        return false;
    switch (RenderStateSlot(slot)) {
    case RenderStateSlot::Blend:
        if (value > kMaxBlendMode)
            return RefuseValue(slot, value);
        ApplyBlend(value, RS_AlphaBlendEnable, RS_SrcBlend, RS_DestBlend);
        break;
    case RenderStateSlot::BlendAlpha:
        if (value > kMaxBlendMode)
            return RefuseValue(slot, value);
        ApplyBlend(value, RS_SeparateAlphaBlendEnable, RS_SrcBlendAlpha, RS_DestBlendAlpha);
        break;
    case RenderStateSlot::ZbState: {
        if (value > kMaxDepthMode)
            return RefuseValue(slot, value);
        // Mode 0 turns test and write off, 1 tests and writes, 2 tests without writing, and 3
        // writes with a comparison that always passes.
        SetRenderStateCached(value != 0 ? 1 : 0, RS_ZEnable);
        SetRenderStateCached(value == 1 || value == 3 ? 1 : 0, RS_ZWriteEnable);
        // A depth mode also decides the comparison. It replaces the top entry of the zFunc stack
        // without pushing, so GetRenderStateSlot reports what was applied and the zFunc depth
        // still matches its own pushes and pops. Mode 0 leaves zFunc alone, since no test runs.
        if (value != 0) {
            const uint32_t func = value == 3 ? kAlwaysIndex : kLessEqualIndex;
            SlotStack& z = Tables().slots[uint32_t(RenderStateSlot::zFunc)];
            z.values[z.depth] = func;
            ApplyRenderStateSlot(uint32_t(RenderStateSlot::zFunc), func);
        }
        break;
    }
    // Slot values 0..2 become device values 1..3, as the device's enumerations start at 1: fill
    // mode 2 is sent as 3, solid.
    case RenderStateSlot::Cull:
    case RenderStateSlot::FillMode:
        if (value > 2)
            return RefuseValue(slot, value);
        SetRenderStateCached(value + 1, slot == uint32_t(RenderStateSlot::Cull) ? RS_CullMode : RS_FillMode);
        break;
    // Comparison functions 0..7 become device values 1..8 in the same way.
    case RenderStateSlot::zFunc:
    case RenderStateSlot::StencilFunc:
        if (value > 7)
            return RefuseValue(slot, value);
        SetRenderStateCached(value + 1, slot == uint32_t(RenderStateSlot::zFunc) ? RS_ZFunc : RS_StencilFunc);
        break;
    // Both bias values pass through unchanged, so the caller must supply the bit pattern of a
    // float.
    case RenderStateSlot::zBias: SetRenderStateCached(value, RS_DepthBias); break;
    case RenderStateSlot::zBiasSlopeScale: SetRenderStateCached(value, RS_SlopeScaleDepthBias); break;
    case RenderStateSlot::PointSize: SetRenderStateCached(value, RS_PointSize); break;
    // Only the four channel bits reach the device, though the slot stack keeps the value as given.
    // The slot default 7 writes red, green and blue but not alpha.
    case RenderStateSlot::ColorWrite: SetRenderStateCached(value & 0xF, RS_ColorWriteEnable); break;
    case RenderStateSlot::MSAA: SetRenderStateCached(value, RS_MultisampleAntialias); break;
    case RenderStateSlot::StencilEnable: SetRenderStateCached(value, RS_StencilEnable); break;
    case RenderStateSlot::StencilMask: SetRenderStateCached(value, RS_StencilMask); break;
    case RenderStateSlot::StencilRef: SetRenderStateCached(value, RS_StencilRef); break;
    case RenderStateSlot::StencilWriteMask: SetRenderStateCached(value, RS_StencilWriteMask); break;
    }
    return true;
}

// Replaces the top entry without changing the depth, so a later pop still returns to the entry
// beneath it.
bool SetRenderStateSlotNow(uint32_t slot, uint32_t value) {
    if (!ApplyRenderStateSlot(slot, value))
        return false;
    SlotStack& s = Tables().slots[slot];
    s.values[s.depth] = value;
    return true;
}

// Returns true only when an entry was added; a caller must pop only after a true result, or it
// removes someone else's entry.
bool PushRenderStateSlot(uint32_t slot, uint32_t value) {
    if (!CheckSlot(slot, "PushRenderStateSlot"))
        return false;
    SlotStack& s = Tables().slots[slot];
    // Entry 0 is the base value, so at most kSlotStackSize - 1 pushes fit. Testing this before the
    // apply keeps a refused push from changing the device.
    if (s.depth >= kSlotStackSize - 1) {
        KYV_LOG_ERROR("Render-state slot %u (%s): stack full, push refused", slot, kSlotNames[slot]);
        return false;
    }
    if (!ApplyRenderStateSlot(slot, value))
        return false;
    ++s.depth;
    s.values[s.depth] = value;
    return true;
}

bool PopRenderStateSlot(uint32_t slot) {
    if (!CheckSlot(slot, "PopRenderStateSlot"))
        return false;
    SlotStack& s = Tables().slots[slot];
    if (s.depth == 0) {
        KYV_LOG_ERROR("Render-state slot %u (%s): stack empty, pop refused", slot, kSlotNames[slot]);
        return false;
    }
    --s.depth;
    // The uncovered value is applied with its side effects. With ZbState at 1, pushing 3 sets the
    // zFunc top to 7; the pop applies 1 again and sets it to 3, whatever zFunc held before the
    // push.
    ApplyRenderStateSlot(slot, s.values[s.depth]);
    return true;
}

// Gives 0 for a slot out of range, which can't be told apart from a stored 0.
uint32_t GetRenderStateSlot(uint32_t slot) {
    if (slot >= kRenderStateSlotCount)
        return 0;
    const SlotStack& s = Tables().slots[slot];
    return s.values[s.depth];
}

uint32_t GetRenderStateSlotDepth(uint32_t slot) {
    return slot < kRenderStateSlotCount ? Tables().slots[slot].depth : 0;
}

// Blend mode 2 is source alpha over inverse source alpha; a successful push is undone with
// PopBlendModeNow.
bool PushAlphaBlendNow() {
    return PushRenderStateSlot(uint32_t(RenderStateSlot::Blend), 2);
}
bool PopBlendModeNow() {
    return PopRenderStateSlot(uint32_t(RenderStateSlot::Blend));
}
// Depth mode 0 switches off both the test and the write, and leaves the zFunc slot as it is.
bool PushDepthOffNow() {
    return PushRenderStateSlot(uint32_t(RenderStateSlot::ZbState), 0);
}
bool PopDepthNow() {
    return PopRenderStateSlot(uint32_t(RenderStateSlot::ZbState));
}
bool PushMsaaOffNow() {
    return PushRenderStateSlot(uint32_t(RenderStateSlot::MSAA), 0);
}
bool PopMsaaNow() {
    return PopRenderStateSlot(uint32_t(RenderStateSlot::MSAA));
}

void PushWorldMatrixNow(const Matrix4& matrix) {
    PushMatrix(Tables().world, matrix);
    // Marks the global parameters to refresh after a world change. Bit 1 is also set by
    // view-projection changes; the pop must set the same bits as the push.
    Globals().globalParamsDirty |= (1u << 0) | (1u << 1) | (1u << 2);
}

void PushViewProjMatrixNow(const Matrix4& matrix) {
    PushMatrix(Tables().viewProj, matrix);
    Globals().globalParamsDirty |= (1u << 1) | (1u << 4) | (1u << 9);
}

bool PopWorldMatrixNow() {
    // A refused pop leaves the top matrix as it was, so no parameter is marked dirty.
    if (!PopMatrix(Tables().world, "world"))
        return false;
    Globals().globalParamsDirty |= (1u << 0) | (1u << 1) | (1u << 2);
    return true;
}

bool PopViewProjMatrixNow() {
    if (!PopMatrix(Tables().viewProj, "view-projection"))
        return false;
    Globals().globalParamsDirty |= (1u << 1) | (1u << 4) | (1u << 9);
    return true;
}

// The reference points into the stack: after a pop, a later push can overwrite that entry, so copy
// the matrix if it must outlive such changes.
const Matrix4& GetWorldMatrix() {
    const MatrixStack& s = Tables().world;
    return s.entries[s.depth];
}

const Matrix4& GetViewProjMatrix() {
    const MatrixStack& s = Tables().viewProj;
    return s.entries[s.depth];
}

void ResetImmediateMatrixStacks() {
    RenderStateTables& t = Tables();
    t.world.depth = 0;
    t.world.entries[0] = Matrix4::Identity();
    t.viewProj.depth = 0;
    t.viewProj.entries[0] = Matrix4::Identity();
}

// Makes the cache forget what the device holds without calling the device. Clearing the known
// flags is what forces the next write of each render and sampler state through.
void InvalidateRenderStateCache() {
    RenderStateTables& t = Tables();
    std::memset(t.renderStates, 0xFF, sizeof t.renderStates);
    std::memset(t.samplerStates, 0xFF, sizeof t.samplerStates);
    std::memset(t.renderStateKnown, 0, sizeof t.renderStateKnown);
    std::memset(t.samplerStateKnown, 0, sizeof t.samplerStateKnown);
    for (const BaseTexture*& bound : t.boundTextures)
        bound = nullptr;
}

void SetDefaultRenderStates() {
    // Must come first: with old entries still known, defaults equal to them would be skipped
    // although a reset device may have lost them.
    InvalidateRenderStateCache();
    for (const StateValue& s : kDefaultStates)
        SetRenderStateCached(s.value, s.state);
    for (uint32_t stage = 0; stage < kCachedSamplerStages; ++stage)
        for (const StateValue& s : kDefaultSamplerStates)
            SetSamplerStateCached(stage, s.state, s.value);
}

void ResetRenderStateSlots() {
    RenderStateTables& t = Tables();
    // Depths go to 0 before the values are set, so each default lands in the base entry and
    // forgotten pushes are dropped.
    for (SlotStack& s : t.slots)
        s.depth = 0;
    // ZbState comes before zFunc in slot order, so the zFunc default is written after the one the
    // depth mode implies; both are 3 here.
    for (uint32_t slot = 0; slot < kRenderStateSlotCount; ++slot)
        SetRenderStateSlotNow(slot, kSlotDefaults[slot]);
    // Replaces the table's 0 for this slot; any non-zero setting becomes 1.
    SetRenderStateSlotNow(uint32_t(RenderStateSlot::MSAA), g_cvarMsaa.GetInt() != 0 ? 1 : 0);
}

// Constants are not cached: each call with a device is counted and sent. The count is in registers
// of four floats, so data must hold 4 x count floats; a count of 3 reads 12. Without a device the
// result is kErrInvalidCall.
Result SetVertexShaderConstants(const float* data, uint32_t firstRegister, uint32_t count) {
    Device* device = Globals().device;
    if (!device)
        return KeepResult(kErrInvalidCall);
    CountRenderSwitch(RenderSwitch::VsConstant);
    return KeepResult(device->SetVertexShaderConstantF(firstRegister, data, count));
}

Result SetPixelShaderConstants(const float* data, uint32_t firstRegister, uint32_t count) {
    Device* device = Globals().device;
    if (!device)
        return KeepResult(kErrInvalidCall);
    CountRenderSwitch(RenderSwitch::PsConstant);
    return KeepResult(device->SetPixelShaderConstantF(firstRegister, data, count));
}

} // namespace kyv::rend
