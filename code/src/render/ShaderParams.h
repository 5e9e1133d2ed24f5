#pragma once
// Shader parameters: the table of parameter ids that materials and the
// renderer's global parameters share, the binding word that says which
// registers a parameter's value goes to, and the 18 global parameters the
// renderer keeps for every draw (matrices, viewer, time, screen, fog, light,
// projection, fall-off, wrap offsets, shadows and four global textures).
//
// Global parameters are read from the "/**BEGIN_GLOBAL_PARAMS**/" section of
// the shader folder's global.fx, recomputed from the matrix stacks and the
// display cvars when something they depend on changed, and uploaded before a
// draw. Only the thread that owns the device uploads; the values are set on
// the thread that records the frame.
#include <cstddef>
#include <cstdint>

#include "core/Math.h"

namespace kyv::rend {

class Geometry;
struct MaterialInstance;
struct MaterialParam;
struct Texture;

// One float4 register value (a row of a matrix or array parameter).
struct Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// Value types of parameters (and of material slots).
enum ParamType : uint32_t {
    PARAM_Bool = 0,
    PARAM_Int = 1,
    PARAM_Float = 2,
    PARAM_Float4 = 3,
    PARAM_Float4Array = 4, // also matrices, as rows
    PARAM_Sampler = 5,
    PARAM_SamplerArray = 6,
    PARAM_Table = 7, // a float sampled from a value table over time
};

enum ParamId : uint32_t {
    PARAM_ViewMatrixInv = 0,
    PARAM_ViewProjMatrix = 1,
    PARAM_ViewerPos = 2,
    PARAM_GlobalTime = 3,
    PARAM_ScreenSize = 4,
    PARAM_FogTerm = 5,
    PARAM_FogColor = 6,
    PARAM_LightDir = 7,
    PARAM_SpecularColor = 8,
    PARAM_ProjectionData = 9,
    PARAM_FalloffDist = 10,
    PARAM_WrapOffset = 11,
    PARAM_ShadowMatrix = 12,
    PARAM_ShadowProps = 13,
    PARAM_DepthSampler = 14,
    PARAM_ShadowMapSampler = 15,
    PARAM_ShadowMapSampler2 = 16,
    PARAM_BackBufferSampler = 17,
    PARAM_InstanceData = 18,
    PARAM_BonesTransform = 19,
    PARAM_WorldPosition = 20,
    PARAM_LightsPos = 21,
    PARAM_LightsColors = 22,
    PARAM_LightsSize = 23,
    PARAM_SpecPower = 24,
    PARAM_ParallaxScaleBias = 25,
    PARAM_ProjLights = 26,
    PARAM_ProjColors = 27,
    PARAM_IrradianceCoefs = 28,
    PARAM_Transparency = 29,
    PARAM_UserParam0_Float4 = 30, // ... 35
    PARAM_UserParam0_Float = 36,  // ... 39
    PARAM_DiffuseSampler = 40,
    PARAM_Diffuse2Sampler = 41,
    PARAM_DetailSampler = 42,
    PARAM_Detail2Sampler = 43,
    PARAM_NormalSampler = 44,
    PARAM_EnvSampler = 45,
    PARAM_AmbOcclSampler = 46,
    PARAM_LightmapSampler = 47,
    PARAM_ColormapSampler = 48,
    PARAM_ProjLightsSamplers = 49,
    PARAM_UserSampler1 = 50,
    PARAM_UserSampler2 = 51,
    PARAM_UNDEF = 52,
};
constexpr uint32_t kParamIdCount = 53;   // ids 0..52
constexpr uint32_t kNamedParamCount = 52; // ids 0..51 have names
constexpr uint32_t kGlobalParamCount = 18;
constexpr uint32_t kAllGlobalsDirty = 0x3FFFF;
constexpr uint32_t kWrapOffsetCount = 128;

struct ParamInfo {
    const char* name;
    bool global;
    uint32_t type; // ParamType
};
// The entry of an id; ids past 52 give the entry of 52 (UNDEF_PARAM).
const ParamInfo& GetParamInfo(uint32_t id);
inline bool IsGlobalParam(uint32_t id) { return id < kGlobalParamCount; }
// The id of a name (exact length and bytes among ids 0..51), or 52.
uint32_t FindParamId(const char* text, size_t length);
uint32_t FindParamId(const char* name);

// Binding word: bits 0-7 pixel register (255 = not used by the pixel
// shader), bits 8-14 pixel register count, bits 15-23 vertex register (255 =
// not used by the vertex shader), bits 24-31 vertex register count.
constexpr uint32_t kNoRegister = 0xFF;
constexpr uint32_t MakeBinding(uint32_t psRegister, uint32_t psCount, uint32_t vsRegister, uint32_t vsCount) {
    return (psRegister & 0xFFu) | ((psCount & 0x7Fu) << 8) | ((vsRegister & 0x1FFu) << 15) | ((vsCount & 0xFFu) << 24);
}
constexpr uint32_t kUnboundBinding = MakeBinding(kNoRegister, 0, kNoRegister, 0);
constexpr uint32_t BindingPsRegister(uint32_t word) { return word & 0xFFu; }
constexpr uint32_t BindingPsCount(uint32_t word) { return (word >> 8) & 0x7Fu; }
constexpr uint32_t BindingVsRegister(uint32_t word) { return (word >> 15) & 0x1FFu; }
constexpr uint32_t BindingVsCount(uint32_t word) { return (word >> 24) & 0xFFu; }
constexpr uint32_t WithPsRegister(uint32_t word, uint32_t reg, uint32_t count) {
    return (word & ~0x7FFFu) | (reg & 0xFFu) | ((count & 0x7Fu) << 8);
}
constexpr uint32_t WithVsRegister(uint32_t word, uint32_t reg, uint32_t count) {
    return (word & 0x7FFFu) | ((reg & 0x1FFu) << 15) | ((count & 0xFFu) << 24);
}

// The global parameter section of global.fx.
constexpr const char* kGlobalParamsBegin = "/**BEGIN_GLOBAL_PARAMS**/";
constexpr const char* kGlobalParamsEnd = "/**END_GLOBAL_PARAMS**/";

// Reads the declarations of a global section text (the text between the two
// markers) into one binding word per global id; ids the text does not
// declare stay kUnboundBinding. A declaration is
//   <type> <Name>[<size>] : VSPS_REG(<vs register>, <ps register>, <count>);
// (VSPS_SAMP for samplers), 1024 for a shader that does not use it. Errors
// are logged as the renderer does and reading goes on; a register above 254
// (other than 1024), or a count the word cannot hold (above 127 for a pixel
// register, 255 for a vertex one), is refused with an ERROR line rather than
// cut to its low bits. The shader tool places its registers with this reader.
void ParseGlobalParamsSection(const char* text, size_t size, uint32_t (&bindings)[kGlobalParamCount]);
// The section of a whole global.fx text; false when a marker is missing.
bool FindGlobalParamsSection(const char* text, size_t size, const char** begin, size_t* length);

// The global slots (ids 0..17); null past 17 or before InitGlobalParams.
MaterialParam* GetGlobalParamSlot(uint32_t id);
uint32_t GetGlobalParamBinding(uint32_t id);
// Replaces one binding word (ReadGlobalParams sets them all); ignored past 17.
void SetGlobalParamBinding(uint32_t id, uint32_t binding);
// At render-target creation: each slot initialised from its id, identity
// rows for ViewProjMatrix and ShadowMatrix, one zero row for WrapOffset
// (every block reads it: no shift), bindings cleared, every global dirty.
void InitGlobalParams();
// At renderer shutdown: the slots released (their textures too).
void ReleaseGlobalParams();

// After the device and the material manager exist: reads global.fx of the
// material manager's shader folder, keeps r_width, r_height and
// r_shadersQuality for the reset check, marks the renderer ready, has the
// render targets made at their sizes, and makes the shared rectangles and
// the rectangle material instance ("misc\rect2d").
void ReadGlobalParams();
// The r_width, r_height and r_shadersQuality values kept by ReadGlobalParams.
void GetGlobalParamsScreenState(int32_t* width, int32_t* height, int32_t* shadersQuality);

// Before every draw: when any global is dirty, recomputes them all and
// uploads the dirty ones. A division whose denominator is 0 (a zero-sized
// viewport, equal fog distances, a fall-off start of 1, a projection without
// depth terms) gives 0, never inf or NaN.
void UpdateGlobalConstants();
// Marks globals to recompute (bits of ids).
void MarkGlobalParamsDirty(uint32_t mask);
// ShadowProps.
void SetGlobalVector(const Vector4& value);
// Copies the caller's 128 float4 offsets into WrapOffset, one row per block
// (a render object's wrap index is its block); null puts the one zero row
// back. The slot keeps its own copy, so the caller's array may go. The scene
// patterns add the block's xyz to every world position they draw.
void SetWrapOffsets(const Vector4* offsets);
// Uploads block `block` of WrapOffset to its registers now. The render
// queue selects each object's block; drawing outside the queue takes block
// 0 (no shift), whatever block the last queued object left there.
void ApplyWrapOffsetBlock(uint32_t block);
// Unbinds the texture of the device's current sampler stage, if any.
void UnbindTextureStage();

// The render time handed to the frame recorder (seconds); table parameters
// and GlobalTime.y/z read it.
void SetRenderTime(float seconds);
float GetRenderTime();

// The shared full-screen rectangle (XT, 4 vertices, 6 indices) and the four
// half rectangles: table 1 splits u, table 2 splits v, entry 0 or 1. Null
// before ReadGlobalParams.
Geometry* GetFullScreenRect();
Geometry* GetHalfRect(uint32_t table, uint32_t entry);
// The "misc\rect2d" instance of the command stream; null before ReadGlobalParams.
MaterialInstance* GetRectMaterialInstance();
// The "misc\debugshape" instance the executor draws the debug shapes with
// (vertex colours, world positions through ViewProjMatrix); null before
// ReadGlobalParams or without the pattern.
MaterialInstance* GetDebugShapeInstance();
// A 2 x 2 opaque white texture made with the shared rectangles (null before
// or when it could not be made): the texture of plain coloured rectangles.
Texture* GetWhiteTexture();
// Releases the rectangles, the rectangle and debug shape instances
// (renderer shutdown).
void ReleaseSharedRects();

} // namespace kyv::rend
