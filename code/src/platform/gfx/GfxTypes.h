#pragma once
// Values and records of the graphics device layer. The numbers of formats,
// render and sampler states, their values and the result codes are part of the
// renderer's data (material files, cvars, logs) and must not change.
#include <cstddef>
#include <cstdint>

namespace kyv::gfx {

// Every call answers a result code: 0 success, 1 "not yet / false", negative
// values failures.
using Result = int32_t;

constexpr Result kOk = 0;
constexpr Result kFalse = 1;
constexpr Result kErrOutOfMemory = static_cast<Result>(0x8007000E);
constexpr Result kErrInvalidArg = static_cast<Result>(0x80070057);
constexpr Result kErrNotImplemented = static_cast<Result>(0x80004001);
constexpr Result kErrFail = static_cast<Result>(0x80004005);
constexpr Result kErrOutOfVideoMemory = static_cast<Result>(0x8876017C);
constexpr Result kErrWasStillDrawing = static_cast<Result>(0x8876021C);
constexpr Result kErrDriverInternal = static_cast<Result>(0x88760827);
constexpr Result kErrNotFound = static_cast<Result>(0x88760866);
constexpr Result kErrDeviceLost = static_cast<Result>(0x88760868);
constexpr Result kErrDeviceNotReset = static_cast<Result>(0x88760869);
constexpr Result kErrNotAvailable = static_cast<Result>(0x8876086A);
constexpr Result kErrInvalidCall = static_cast<Result>(0x8876086C);
constexpr Result kErrInvalidMesh = static_cast<Result>(0x88760B55);
constexpr Result kErrInvalidData = static_cast<Result>(0x88760B59);

constexpr bool Failed(Result r) { return r < 0; }
constexpr bool Succeeded(Result r) { return r >= 0; }
// A short name of a result code ("ok", "invalid call", ...), "unknown" for others.
const char* ResultName(Result r);

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Surface and buffer formats. Channel names run from the most significant bits
// of a pixel word to the least; memory is little-endian, so A8R8G8B8 pixels are
// the bytes B, G, R, A.
enum class Format : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    R3G3B2 = 27,
    A8 = 28,
    A8R3G3B2 = 29,
    X4R4G4B4 = 30,
    A2B10G10R10 = 31,
    A8B8G8R8 = 32,
    X8B8G8R8 = 33,
    G16R16 = 34,
    A2R10G10B10 = 35,
    A16B16G16R16 = 36,
    A8P8 = 40,
    P8 = 41,
    L8 = 50,
    A8L8 = 51,
    A4L4 = 52,
    V8U8 = 60,
    L6V5U5 = 61,
    X8L8V8U8 = 62,
    Q8W8V8U8 = 63,
    V16U16 = 64,
    D16Lockable = 70,
    D32 = 71,
    D15S1 = 73,
    D24S8 = 75,
    D24X8 = 77,
    D24X4S4 = 79,
    D16 = 80,
    L16 = 81,
    VertexData = 100,
    Index16 = 101,
    Index32 = 102,
    R16F = 111,
    G16R16F = 112,
    A16B16G16R16F = 113,
    R32F = 114,
    G32R32F = 115,
    A32B32G32R32F = 116,
    Dxt1 = MakeFourCC('D', 'X', 'T', '1'),
    Dxt2 = MakeFourCC('D', 'X', 'T', '2'),
    Dxt3 = MakeFourCC('D', 'X', 'T', '3'),
    Dxt4 = MakeFourCC('D', 'X', 'T', '4'),
    Dxt5 = MakeFourCC('D', 'X', 'T', '5'),
    Yuy2 = MakeFourCC('Y', 'U', 'Y', '2'),
    Uyvy = MakeFourCC('U', 'Y', 'V', 'Y'),
    // The instancing probe code; never available as a surface format here.
    InstancingProbe = MakeFourCC('I', 'N', 'S', 'T'),
};

enum class ResourceType : uint32_t {
    Surface = 1,
    Volume = 2,
    Texture = 3,
    VolumeTexture = 4,
    CubeTexture = 5,
    VertexBuffer = 6,
    IndexBuffer = 7,
};

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

// Usage bits.
constexpr uint32_t kUsageRenderTarget = 0x1;
constexpr uint32_t kUsageDepthStencil = 0x2;
constexpr uint32_t kUsageWriteOnly = 0x8;
constexpr uint32_t kUsageDynamic = 0x200;
constexpr uint32_t kUsageAutoGenMipmap = 0x400;

// Lock bits.
constexpr uint32_t kLockReadOnly = 0x10;
constexpr uint32_t kLockNoSysLock = 0x800;
constexpr uint32_t kLockNoOverwrite = 0x1000;
constexpr uint32_t kLockDiscard = 0x2000;
constexpr uint32_t kLockDoNotWait = 0x4000;
constexpr uint32_t kLockNoDirtyUpdate = 0x8000;

// Clear bits.
constexpr uint32_t kClearTarget = 0x1;
constexpr uint32_t kClearZBuffer = 0x2;
constexpr uint32_t kClearStencil = 0x4;

enum class CubeFace : uint32_t { PositiveX = 0, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

enum class PrimitiveType : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// Render state ids (the renderer keeps a table of 210 of them, 0 to 209).
enum RenderState : uint32_t {
    RS_ZEnable = 7,
    RS_FillMode = 8,
    RS_ShadeMode = 9,
    RS_ZWriteEnable = 14,
    RS_AlphaTestEnable = 15,
    RS_LastPixel = 16,
    RS_SrcBlend = 19,
    RS_DestBlend = 20,
    RS_CullMode = 22,
    RS_ZFunc = 23,
    RS_AlphaRef = 24,
    RS_AlphaFunc = 25,
    RS_DitherEnable = 26,
    RS_AlphaBlendEnable = 27,
    RS_FogEnable = 28,
    RS_SpecularEnable = 29,
    RS_FogColor = 34,
    RS_FogTableMode = 35,
    RS_FogStart = 36,
    RS_FogEnd = 37,
    RS_FogDensity = 38,
    RS_RangeFogEnable = 48,
    RS_StencilEnable = 52,
    RS_StencilFail = 53,
    RS_StencilZFail = 54,
    RS_StencilPass = 55,
    RS_StencilFunc = 56,
    RS_StencilRef = 57,
    RS_StencilMask = 58,
    RS_StencilWriteMask = 59,
    RS_TextureFactor = 60,
    RS_Wrap0 = 128,
    RS_Wrap7 = 135,
    RS_Clipping = 136,
    RS_Lighting = 137,
    RS_Ambient = 139,
    RS_FogVertexMode = 140,
    RS_ColorVertex = 141,
    RS_LocalViewer = 142,
    RS_NormalizeNormals = 143,
    RS_DiffuseMaterialSource = 145,
    RS_SpecularMaterialSource = 146,
    RS_AmbientMaterialSource = 147,
    RS_EmissiveMaterialSource = 148,
    RS_VertexBlend = 151,
    RS_ClipPlaneEnable = 152,
    RS_PointSize = 154,
    RS_PointSizeMin = 155,
    RS_PointSpriteEnable = 156,
    RS_PointScaleEnable = 157,
    RS_PointScaleA = 158,
    RS_PointScaleB = 159,
    RS_PointScaleC = 160,
    RS_MultisampleAntialias = 161,
    RS_MultisampleMask = 162,
    RS_PatchEdgeStyle = 163,
    RS_DebugMonitorToken = 165,
    RS_PointSizeMax = 166,
    RS_IndexedVertexBlendEnable = 167,
    RS_ColorWriteEnable = 168,
    RS_TweenFactor = 170,
    RS_BlendOp = 171,
    RS_PositionDegree = 172,
    RS_NormalDegree = 173,
    RS_ScissorTestEnable = 174,
    RS_SlopeScaleDepthBias = 175,
    RS_AntialiasedLineEnable = 176,
    RS_MinTessellationLevel = 178,
    RS_MaxTessellationLevel = 179,
    RS_AdaptiveTessX = 180,
    RS_AdaptiveTessY = 181,
    RS_AdaptiveTessZ = 182,
    RS_AdaptiveTessW = 183,
    RS_EnableAdaptiveTessellation = 184,
    RS_TwoSidedStencilMode = 185,
    RS_CcwStencilFail = 186,
    RS_CcwStencilZFail = 187,
    RS_CcwStencilPass = 188,
    RS_CcwStencilFunc = 189,
    RS_ColorWriteEnable1 = 190,
    RS_ColorWriteEnable2 = 191,
    RS_ColorWriteEnable3 = 192,
    RS_BlendFactor = 193,
    RS_SrgbWriteEnable = 194,
    RS_DepthBias = 195,
    RS_Wrap8 = 198,
    RS_Wrap15 = 205,
    RS_SeparateAlphaBlendEnable = 206,
    RS_SrcBlendAlpha = 207,
    RS_DestBlendAlpha = 208,
    RS_BlendOpAlpha = 209,
    // The layer's own state after the numbered ones: a draw made while it
    // is non-zero may write its colour through the gamma ramp (see
    // Device::SetGammaRamp).
    RS_GammaRampWrite = 210,
};
constexpr uint32_t kRenderStateCount = 211;

enum SamplerState : uint32_t {
    SS_AddressU = 1,
    SS_AddressV = 2,
    SS_AddressW = 3,
    SS_BorderColor = 4,
    SS_MagFilter = 5,
    SS_MinFilter = 6,
    SS_MipFilter = 7,
    SS_MipMapLodBias = 8,
    SS_MaxMipLevel = 9,
    SS_MaxAnisotropy = 10,
    SS_SrgbTexture = 11,
    SS_ElementIndex = 12,
    SS_DMapOffset = 13,
};
constexpr uint32_t kSamplerStateCount = 14;
// Pixel-stage samplers 0..15; the four vertex-stage samplers are addressed
// as kVertexSampler0 + i.
constexpr uint32_t kPixelSamplerCount = 16;
constexpr uint32_t kVertexSampler0 = 257;
constexpr uint32_t kVertexSamplerCount = 4;
constexpr uint32_t kSamplerSlotCount = kPixelSamplerCount + kVertexSamplerCount;

// Render state values.
enum Blend : uint32_t {
    BLEND_Zero = 1,
    BLEND_One = 2,
    BLEND_SrcColor = 3,
    BLEND_InvSrcColor = 4,
    BLEND_SrcAlpha = 5,
    BLEND_InvSrcAlpha = 6,
    BLEND_DestAlpha = 7,
    BLEND_InvDestAlpha = 8,
    BLEND_DestColor = 9,
    BLEND_InvDestColor = 10,
    BLEND_SrcAlphaSat = 11,
    BLEND_BothSrcAlpha = 12,
    BLEND_BothInvSrcAlpha = 13,
    BLEND_BlendFactor = 14,
    BLEND_InvBlendFactor = 15,
};
enum BlendOp : uint32_t { BLENDOP_Add = 1, BLENDOP_Subtract, BLENDOP_RevSubtract, BLENDOP_Min, BLENDOP_Max };
enum Cmp : uint32_t {
    CMP_Never = 1,
    CMP_Less,
    CMP_Equal,
    CMP_LessEqual,
    CMP_Greater,
    CMP_NotEqual,
    CMP_GreaterEqual,
    CMP_Always,
};
// Culling removes faces whose screen winding is the named one: CULL_Ccw (the
// default) keeps clockwise triangles.
enum Cull : uint32_t { CULL_None = 1, CULL_Cw = 2, CULL_Ccw = 3 };
enum Fill : uint32_t { FILL_Point = 1, FILL_Wireframe = 2, FILL_Solid = 3 };
enum StencilOp : uint32_t {
    STENCILOP_Keep = 1,
    STENCILOP_Zero,
    STENCILOP_Replace,
    STENCILOP_IncrSat,
    STENCILOP_DecrSat,
    STENCILOP_Invert,
    STENCILOP_Incr,
    STENCILOP_Decr,
};
enum TextureAddress : uint32_t {
    TADDRESS_Wrap = 1,
    TADDRESS_Mirror,
    TADDRESS_Clamp,
    TADDRESS_Border,
    TADDRESS_MirrorOnce,
};
enum TextureFilter : uint32_t { TEXF_None = 0, TEXF_Point, TEXF_Linear, TEXF_Anisotropic };

// Colour-write bits of RS_ColorWriteEnable.
constexpr uint32_t kColorWriteRed = 1, kColorWriteGreen = 2, kColorWriteBlue = 4, kColorWriteAlpha = 8;

// Vertex declarations.
enum DeclType : uint8_t {
    DECLTYPE_Float1 = 0,
    DECLTYPE_Float2,
    DECLTYPE_Float3,
    DECLTYPE_Float4,
    DECLTYPE_Color, // bytes B, G, R, A, delivered as (R, G, B, A) in 0..1
    DECLTYPE_UByte4,
    DECLTYPE_Short2,
    DECLTYPE_Short4,
    DECLTYPE_UByte4N,
    DECLTYPE_Short2N,
    DECLTYPE_Short4N,
    DECLTYPE_UShort2N,
    DECLTYPE_UShort4N,
    DECLTYPE_UDec3,
    DECLTYPE_Dec3N,
    DECLTYPE_Float16x2,
    DECLTYPE_Float16x4,
    DECLTYPE_Unused,
};
enum DeclUsage : uint8_t {
    DECLUSAGE_Position = 0,
    DECLUSAGE_BlendWeight,
    DECLUSAGE_BlendIndices,
    DECLUSAGE_Normal,
    DECLUSAGE_PSize,
    DECLUSAGE_TexCoord,
    DECLUSAGE_Tangent,
    DECLUSAGE_Binormal,
    DECLUSAGE_TessFactor,
    DECLUSAGE_PositionT,
    DECLUSAGE_Color,
    DECLUSAGE_Fog,
    DECLUSAGE_Depth,
    DECLUSAGE_Sample,
};
constexpr uint8_t kDeclMethodDefault = 0;

struct VertexElement {
    uint16_t stream;   // 0..15; 0xFF closes a list
    uint16_t offset;
    uint8_t type;      // DeclType
    uint8_t method;
    uint8_t usage;     // DeclUsage
    uint8_t usageIndex;
};
constexpr VertexElement kDeclEnd = {0xFF, 0, DECLTYPE_Unused, 0, 0, 0};
constexpr uint32_t kMaxVertexElements = 64;
constexpr uint32_t kMaxStreams = 16;
// Size in bytes of a declaration type; 0 for DECLTYPE_Unused and bad values.
uint32_t DeclTypeSize(uint8_t type);

// Query types and issue bits. Occlusion brackets draws (begin, end) and
// answers a uint32_t count of samples that passed the depth and stencil
// tests. Event, Timestamp and TimestampFreq take an end issue only: Event
// answers a uint32_t 1 once the device has done everything issued before it
// (a fence); Timestamp answers a uint64_t tick count of the device's clock
// at the point it was issued; TimestampFreq the uint64_t ticks per second.
// A type the device cannot answer is refused by CreateQuery with
// kErrNotAvailable (a null out-pointer asks without making one).
enum class QueryType : uint32_t { Event = 8, Occlusion = 9, Timestamp = 10, TimestampFreq = 12 };
constexpr uint32_t kIssueEnd = 0x1;
constexpr uint32_t kIssueBegin = 0x2;
constexpr uint32_t kGetDataFlush = 0x1;

// Presentation.
enum class MultisampleType : uint32_t { None = 0, NonMaskable = 1 }; // 2..16: sample count
enum class SwapEffect : uint32_t { Discard = 1, Flip = 2, Copy = 3 };
constexpr uint32_t kPresentIntervalDefault = 0;
constexpr uint32_t kPresentIntervalOne = 1;
constexpr uint32_t kPresentIntervalImmediate = 0x80000000u;

// Behaviour bits of device creation (kept; the layer has one behaviour).
constexpr uint32_t kCreateFpuPreserve = 0x2;
constexpr uint32_t kCreatePureDevice = 0x10;
constexpr uint32_t kCreateSoftwareVertexProcessing = 0x20;
constexpr uint32_t kCreateHardwareVertexProcessing = 0x40;

struct PresentParams {
    uint32_t backBufferWidth = 0;  // 0: the window's client size
    uint32_t backBufferHeight = 0;
    Format backBufferFormat = Format::X8R8G8B8;
    uint32_t backBufferCount = 1;
    uint32_t multiSampleType = 0; // MultisampleType or a sample count
    uint32_t multiSampleQuality = 0;
    SwapEffect swapEffect = SwapEffect::Discard;
    void* deviceWindow = nullptr; // SDL_Window*; null: the layer makes a hidden window
    bool windowed = true;
    bool enableAutoDepthStencil = true;
    Format autoDepthStencilFormat = Format::D24X8;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t presentationInterval = kPresentIntervalImmediate;
};

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    Format format = Format::Unknown;
};

struct AdapterIdentifier {
    char driver[512] = {};
    char description[512] = {};
    char deviceName[32] = {};
    uint64_t driverVersion = 0; // four 16-bit parts, product in the top bits
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t subSysId = 0;
    uint32_t revision = 0;
    uint32_t whqlLevel = 0;
};

// The vendor id of a device that rasterises on the CPU (Mesa's llvmpipe and
// softpipe): the id Mesa reports for its own devices.
constexpr uint32_t kSoftwareRasterizerVendorId = 0x10005;

// What the device can do. Shader versions are (major << 8) | minor.
struct Caps {
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0, maxVolumeExtent = 0;
    float guardBandLeft = 0, guardBandTop = 0, guardBandRight = 0, guardBandBottom = 0;
    uint32_t maxTextureBlendStages = 0, maxSimultaneousTextures = 0;
    uint32_t maxActiveLights = 0, maxUserClipPlanes = 0;
    uint32_t vertexShaderVersion = 0, pixelShaderVersion = 0;
    uint32_t maxVertexShaderConst = 0;
    float maxPointSize = 0;
    uint32_t maxPrimitiveCount = 0, maxVertexIndex = 0, maxStreams = 0, maxStreamStride = 0;
    uint32_t maxAnisotropy = 0;
    uint32_t maxVertexBlendMatrices = 0, maxVertexBlendMatrixIndex = 0;
    float maxNpatchTessellationLevel = 0;
    uint32_t numSimultaneousRenderTargets = 0;
    // Device.
    bool hwRasterization = false, hwTransformAndLight = false, pureDevice = false;
    bool fullScreenGamma = false, canCalibrateGamma = false, colorCursor = false;
    // Raster.
    bool depthBias = false, slopeScaleDepthBias = false, scissorTest = false, anisotropy = false;
    // Textures.
    bool cubeMap = false, volumeMap = false, projected = false, mipMap = false;
    bool pow2Only = false, nonPow2Conditional = false;
    bool addressWrap = false, addressClamp = false, addressBorder = false, addressMirror = false;
    // Primitive.
    bool colorWriteEnable = false, maskZ = false, blendOp = false, clipPlaneScaledPoints = false;
    bool clipTransformedVerts = false, tssArgTemp = false, separateAlphaBlend = false;
    bool independentWriteMasks = false, mrtPostPixelShaderBlending = false;
    // Fixed-function leftovers, reported for the capabilities log.
    bool directionalLights = false, localViewer = false, positionalLights = false, texGen = false;
    bool tweening = false, opDotProduct3 = false, opLerp = false;
    bool twoSidedStencil = false, srgbWrite = false, srgbTexture = false, s3tcTextures = false;
};

struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Box {
    uint32_t left = 0, top = 0, right = 0, bottom = 0, front = 0, back = 0;
};

struct SurfaceDesc {
    Format format = Format::Unknown;
    ResourceType type = ResourceType::Surface;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    uint32_t multiSampleType = 0;
    uint32_t multiSampleQuality = 0;
    uint32_t width = 0, height = 0;
};

struct VolumeDesc {
    Format format = Format::Unknown;
    ResourceType type = ResourceType::Volume;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    uint32_t width = 0, height = 0, depth = 0;
};

struct BufferDesc {
    Format format = Format::Unknown;
    ResourceType type = ResourceType::VertexBuffer;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    uint32_t size = 0;
};

// Row pitch in bytes (for block formats, one row of 4x4 blocks) and the first
// byte of the locked rectangle.
struct LockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};

struct LockedBox {
    int32_t rowPitch = 0;
    int32_t slicePitch = 0;
    void* bits = nullptr;
};

// 256 entries per channel, 0..65535.
struct GammaRamp {
    uint16_t red[256] = {};
    uint16_t green[256] = {};
    uint16_t blue[256] = {};
};

} // namespace kyv::gfx
