// The device over OpenGL 3.3 core (libepoxy for entry points, SDL2 for the
// window, the context and the cursor).
//
// Every surface keeps row 0 at the top: clip space is mapped with an upper-left
// origin and depth 0..1 through glClipControl when the context has it; without
// it the vertex stage negates y and maps depth to -1..1 itself. Either way
// viewport and scissor rectangles are used as given, and Present flips the
// back buffer into the window (through the gamma table while the gamma ramp
// is not the identity, unless a draw of the frame wrote the table already).
// The alpha test runs at the end of the pixel stage; while it passes every
// pixel a second build of the stage without it serves, so that the driver
// may test depth before shading, and a third build writes through the gamma
// table. A target without alpha is written whole, alpha 1 (by builds that
// write it), when the colour mask leaves only alpha out: a partial mask makes
// the rasteriser read the target back for every pixel.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/gfx/GfxDeviceCore.h"
#include "platform/os/PlatformLog.h"
#include "platform/window/Window.h"

namespace kyv::gfx {
namespace detail {

// Turns the layer's device calls into OpenGL work. CreateObject makes a factory that probes a
// hidden context for capabilities, and its CreateDevice builds a device whose Start must succeed
// before other calls. Changed state reaches a draw as dirty bits and serial numbers; Flush applies
// the targets, picks a linked program, sets the dirty state and uploads stale uniforms before the
// GL draw is issued. Clears, copies, readbacks and Present work on the same context directly, so
// they mark dirty or forget the cached bindings they disturb. GL calls need the device's context
// current on the calling thread.
Object* CreateRecordingObject();

namespace {

// How one layer format is stored and transferred in GL. An internal of 0 marks an unsupported
// format, and srgbInternal is 0 where no sRGB storage is offered. format and type describe the
// pixels in memory; they stay 0 for compressed and depth formats. The swizzle names what a shader
// reads in each channel.
struct GlFormat {
    GLenum internal = 0, srgbInternal = 0, format = 0, type = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool compressed = false;
};

// Fills an empty record by format, so a format missing from the switch comes back with internal 0,
// which CreateGlImage and the adapter checks answer with kErrNotAvailable. The transfer format
// follows the byte order in memory: A8R8G8B8 pixels lie as B, G, R, A and are therefore passed as
// GL_BGRA with unsigned bytes.
GlFormat GlFormatOf(Format f) {
    GlFormat g;
    auto set = [&](GLenum i, GLenum fm, GLenum t) {
        g.internal = i;
        g.format = fm;
        g.type = t;
    };
    auto swz = [&](GLint r, GLint gg, GLint b, GLint a) {
        g.swizzle[0] = r;
        g.swizzle[1] = gg;
        g.swizzle[2] = b;
        g.swizzle[3] = a;
    };
    switch (f) {
    case Format::A8R8G8B8: set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE); g.srgbInternal = GL_SRGB8_ALPHA8; break;
    // The fourth byte is uploaded and stored like alpha, but the swizzle makes a shader read 1
    // there, whatever value lies in memory.
    case Format::X8R8G8B8:
        set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
        g.srgbInternal = GL_SRGB8_ALPHA8;
        swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case Format::A8B8G8R8: set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE); g.srgbInternal = GL_SRGB8_ALPHA8; break;
    case Format::X8B8G8R8: set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE); swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE); break;
    case Format::R8G8B8: set(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE); g.srgbInternal = GL_SRGB8; break;
    case Format::R5G6B5: set(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5); break;
    case Format::X1R5G5B5:
        set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
        swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case Format::A1R5G5B5: set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV); break;
    case Format::A4R4G4B4: set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV); break;
    case Format::X4R4G4B4:
        set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
        swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    // The core profile has no alpha-only storage, so the byte goes into red and the swizzle moves
    // it on: a stored 128 reads as (0, 0, 0, 128/255).
    case Format::A8: set(GL_R8, GL_RED, GL_UNSIGNED_BYTE); swz(GL_ZERO, GL_ZERO, GL_ZERO, GL_RED); break;
    case Format::L8: set(GL_R8, GL_RED, GL_UNSIGNED_BYTE); swz(GL_RED, GL_RED, GL_RED, GL_ONE); break;
    case Format::L16: set(GL_R16, GL_RED, GL_UNSIGNED_SHORT); swz(GL_RED, GL_RED, GL_RED, GL_ONE); break;
    // Memory holds luminance first and alpha second, which land in red and green. The swizzle
    // spreads red over the three colour channels and takes alpha from green.
    case Format::A8L8: set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE); swz(GL_RED, GL_RED, GL_RED, GL_GREEN); break;
    // Channels the format does not store read as 1 here, and likewise for the one- and two-channel
    // float formats and G16R16 below.
    case Format::V8U8: set(GL_RG8_SNORM, GL_RG, GL_BYTE); swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE); break;
    case Format::Q8W8V8U8: set(GL_RGBA8_SNORM, GL_RGBA, GL_BYTE); break;
    case Format::A2R10G10B10: set(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV); break;
    case Format::A2B10G10R10: set(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV); break;
    case Format::G16R16: set(GL_RG16, GL_RG, GL_UNSIGNED_SHORT); swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE); break;
    case Format::A16B16G16R16: set(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT); break;
    case Format::R16F: set(GL_R16F, GL_RED, GL_HALF_FLOAT); swz(GL_RED, GL_ONE, GL_ONE, GL_ONE); break;
    case Format::G16R16F: set(GL_RG16F, GL_RG, GL_HALF_FLOAT); swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE); break;
    case Format::A16B16G16R16F: set(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT); break;
    case Format::R32F: set(GL_R32F, GL_RED, GL_FLOAT); swz(GL_RED, GL_ONE, GL_ONE, GL_ONE); break;
    case Format::G32R32F: set(GL_RG32F, GL_RG, GL_FLOAT); swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE); break;
    case Format::A32B32G32R32F: set(GL_RGBA32F, GL_RGBA, GL_FLOAT); break;
    case Format::Dxt1:
        g.internal = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        g.srgbInternal = GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT;
        g.compressed = true;
        break;
    // Dxt2 and Dxt3 share one block encoding, as do Dxt4 and Dxt5. They differ in whether the
    // colour was multiplied by alpha beforehand, which GL storage does not record.
    case Format::Dxt2:
    case Format::Dxt3:
        g.internal = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        g.srgbInternal = GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT;
        g.compressed = true;
        break;
    case Format::Dxt4:
    case Format::Dxt5:
        g.internal = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        g.srgbInternal = GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT;
        g.compressed = true;
        break;
    case Format::D16:
    case Format::D16Lockable: g.internal = GL_DEPTH_COMPONENT16; break;
    case Format::D32: g.internal = GL_DEPTH_COMPONENT32F; break;
    // These formats share one storage that carries stencil bits, even D24X8 whose name has none.
    // HasStencil lists the same set and has to change together with this case, because it picks
    // the framebuffer attachment point.
    case Format::D24X8:
    case Format::D24S8:
    case Format::D24X4S4:
    case Format::D15S1: g.internal = GL_DEPTH24_STENCIL8; break;
    default: break;
    }
    return g;
}

// True when the GL storage has stencil bits, not when the format's name promises them; that is why
// D24X8 is in the list. DepthAttachment uses it to attach the storage as combined depth and
// stencil, and HwClear to decide whether a stencil clear is possible. D16 and D32 answer false.
bool HasStencil(Format f) { return f == Format::D24S8 || f == Format::D24X4S4 || f == Format::D15S1 || f == Format::D24X8; }

// Maps a blend factor for the colour half or, with alpha set, the alpha half of
// glBlendFuncSeparate, where colour factors turn into their alpha counterparts. The constant
// colour needs no such split, since GL takes the constant's alpha in the alpha half. Values
// outside the cases become GL_ONE; Flush replaces the two combined source factors before it calls
// this.
GLenum GlBlend(uint32_t v, bool alpha) {
    switch (v) {
    case BLEND_Zero: return GL_ZERO;
    case BLEND_One: return GL_ONE;
    case BLEND_SrcColor: return alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    case BLEND_InvSrcColor: return alpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SrcAlpha: return GL_SRC_ALPHA;
    case BLEND_InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DestAlpha: return GL_DST_ALPHA;
    case BLEND_InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DestColor: return alpha ? GL_DST_ALPHA : GL_DST_COLOR;
    case BLEND_InvDestColor: return alpha ? GL_ONE_MINUS_DST_ALPHA : GL_ONE_MINUS_DST_COLOR;
    case BLEND_SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case BLEND_BlendFactor: return GL_CONSTANT_COLOR;
    case BLEND_InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum GlBlendOp(uint32_t v) {
    switch (v) {
    case BLENDOP_Subtract: return GL_FUNC_SUBTRACT;
    case BLENDOP_RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BLENDOP_Min: return GL_MIN;
    case BLENDOP_Max: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// A value outside the listed ones, such as 0, falls to GL_ALWAYS together with CMP_Always, so an
// unset comparison lets everything pass.
GLenum GlCmp(uint32_t v) {
    switch (v) {
    case CMP_Never: return GL_NEVER;
    case CMP_Less: return GL_LESS;
    case CMP_Equal: return GL_EQUAL;
    case CMP_LessEqual: return GL_LEQUAL;
    case CMP_Greater: return GL_GREATER;
    case CMP_NotEqual: return GL_NOTEQUAL;
    case CMP_GreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// The saturating operations map to plain GL_INCR and GL_DECR, which stop at the ends of the range,
// while Incr and Decr wrap. On an 8-bit stencil of 255, IncrSat leaves 255 and Incr gives 0.
GLenum GlStencilOp(uint32_t v) {
    switch (v) {
    case STENCILOP_Zero: return GL_ZERO;
    case STENCILOP_Replace: return GL_REPLACE;
    case STENCILOP_IncrSat: return GL_INCR;
    case STENCILOP_DecrSat: return GL_DECR;
    case STENCILOP_Invert: return GL_INVERT;
    case STENCILOP_Incr: return GL_INCR_WRAP;
    case STENCILOP_Decr: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum GlAddress(uint32_t v) {
    switch (v) {
    case TADDRESS_Mirror: return GL_MIRRORED_REPEAT;
    case TADDRESS_Clamp: return GL_CLAMP_TO_EDGE;
    case TADDRESS_Border: return GL_CLAMP_TO_BORDER;
    case TADDRESS_MirrorOnce: return GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
    }
}

GLenum GlPrimitive(PrimitiveType t) {
    switch (t) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

// The component count, type and normalisation handed to glVertexAttribPointer. The size may also
// be GL_BGRA, which GL accepts there in place of a count.
struct AttribFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};

// Integer types that are not normalised reach the shader as floats of the same value, so a UByte4
// component of 200 reads 200.0, while a UByte4N component of 255 reads 1.0. Components a type
// lacks are filled by GL from (0, 0, 0, 1). Size 0 marks a type without a GL form.
AttribFormat GlAttrib(uint8_t t) {
    switch (t) {
    case DECLTYPE_Float1: return {1, GL_FLOAT, GL_FALSE};
    case DECLTYPE_Float2: return {2, GL_FLOAT, GL_FALSE};
    case DECLTYPE_Float3: return {3, GL_FLOAT, GL_FALSE};
    case DECLTYPE_Float4: return {4, GL_FLOAT, GL_FALSE};
    // GL_BGRA swaps the bytes B, G, R, A into (R, G, B, A) on fetch. GL allows that size only with
    // normalisation on.
    case DECLTYPE_Color: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case DECLTYPE_UByte4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case DECLTYPE_Short2: return {2, GL_SHORT, GL_FALSE};
    case DECLTYPE_Short4: return {4, GL_SHORT, GL_FALSE};
    case DECLTYPE_UByte4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case DECLTYPE_Short2N: return {2, GL_SHORT, GL_TRUE};
    case DECLTYPE_Short4N: return {4, GL_SHORT, GL_TRUE};
    case DECLTYPE_UShort2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case DECLTYPE_UShort4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case DECLTYPE_UDec3: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
    case DECLTYPE_Dec3N: return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
    case DECLTYPE_Float16x2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case DECLTYPE_Float16x4: return {4, GL_HALF_FLOAT, GL_FALSE};
    default: return {0, 0, GL_FALSE};
    }
}

// Attribute location of a declaration usage; -1 when the layer has none.
int AttribLocation(uint8_t usage, uint8_t index) {
    // The numbers have to match the layout locations written in kVertexPrelude. They do not follow
    // the order of the usages: colour 0 sits at 7 and colour 1 at 4, and texture coordinates take
    // 8 to 15, so TexCoord 7 lands on 15. ApplyVertexInput skips elements that answer -1.
    switch (usage) {
    case DECLUSAGE_Position: return index == 0 ? 0 : -1;
    case DECLUSAGE_BlendWeight: return index == 0 ? 1 : -1;
    case DECLUSAGE_BlendIndices: return index == 0 ? 2 : -1;
    case DECLUSAGE_Normal: return index == 0 ? 3 : -1;
    case DECLUSAGE_Tangent: return index == 0 ? 5 : -1;
    case DECLUSAGE_Binormal: return index == 0 ? 6 : -1;
    case DECLUSAGE_Color: return index == 0 ? 7 : index == 1 ? 4 : -1;
    case DECLUSAGE_TexCoord: return index < 8 ? 8 + index : -1;
    default: return -1;
    }
}

// GLSL wants #version ahead of all other code, so this text opens the stage and the defines and
// declarations follow it.
const char* kCommonPrelude =
    "#version 330 core\n"
    "#define KYV_GLSL 1\n";

// Declares what a vertex source may use and then renames its main to kyv_main, which lets the
// epilogue supply the real main and run code after it. The #line at the end restarts the
// numbering, so that compile messages refer to the shader's own source rather than to the joined
// text.
const char* kVertexPrelude =
    "uniform vec4 kyv_vc[256];\n"
    "uniform ivec4 kyv_vi[16];\n"
    "uniform bool kyv_vb[16];\n"
    "uniform vec2 kyv_pixelAdjust;\n"
    "layout(location = 0) in vec4 kyv_inPosition;\n"
    "layout(location = 1) in vec4 kyv_inBlendWeight;\n"
    "layout(location = 2) in vec4 kyv_inBlendIndices;\n"
    "layout(location = 3) in vec4 kyv_inNormal;\n"
    "layout(location = 4) in vec4 kyv_inColor1;\n"
    "layout(location = 5) in vec4 kyv_inTangent;\n"
    "layout(location = 6) in vec4 kyv_inBinormal;\n"
    "layout(location = 7) in vec4 kyv_inColor0;\n"
    "layout(location = 8) in vec4 kyv_inTexCoord0;\n"
    "layout(location = 9) in vec4 kyv_inTexCoord1;\n"
    "layout(location = 10) in vec4 kyv_inTexCoord2;\n"
    "layout(location = 11) in vec4 kyv_inTexCoord3;\n"
    "layout(location = 12) in vec4 kyv_inTexCoord4;\n"
    "layout(location = 13) in vec4 kyv_inTexCoord5;\n"
    "layout(location = 14) in vec4 kyv_inTexCoord6;\n"
    "layout(location = 15) in vec4 kyv_inTexCoord7;\n"
    "vec4 kyv_outPosition;\n"
    "#define main kyv_main\n"
    "#line 1\n";

// Gives the position a defined value before the source runs, then finishes it. The pixel shift is
// multiplied by w so that it keeps its size on screen after the perspective divide. Without clip
// control z becomes 2z - w: with w = 2 and z = 0.5, a depth of 0.25, the result is -1, which
// divides to -0.5, the matching place in -1..1.
const char* kVertexEpilogue =
    "\n#undef main\n"
    "void main() {\n"
    "    kyv_outPosition = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "    kyv_main();\n"
    "    vec4 p = kyv_outPosition;\n"
    "    p.xy += kyv_pixelAdjust * p.w;\n"
    "#ifdef KYV_NO_CLIP_CONTROL\n"
    "    p.y = -p.y;\n"
    "    p.z = 2.0 * p.z - p.w;\n"
    "#endif\n"
    "    gl_Position = p;\n"
    "}\n";

// Declares the pixel registers and the four outputs, whose locations equal the render target
// numbers that ApplyTargets attaches. main is renamed as in the vertex prelude, so that one of the
// epilogues can run after the source.
const char* kPixelPrelude =
    "uniform vec4 kyv_pc[224];\n"
    "uniform ivec4 kyv_pi[16];\n"
    "uniform bool kyv_pb[16];\n"
    "uniform ivec2 kyv_alphaTest;\n" // x: comparison (8 = always), y: reference 0..255
    "layout(location = 0) out vec4 kyv_Color0;\n"
    "layout(location = 1) out vec4 kyv_Color1;\n"
    "layout(location = 2) out vec4 kyv_Color2;\n"
    "layout(location = 3) out vec4 kyv_Color3;\n"
    "#define main kyv_main\n"
    "#line 1\n";

// The test compares whole 8-bit levels: an alpha of 0.5 becomes floor(127.5 + 0.5) = 128 and
// passes "greater or equal" against a reference of 128. The codes are those of Cmp, and code 1,
// never, falls to the final false. The test has to come before alpha is forced to 1, or it would
// judge the forced value.
const char* kPixelEpilogue =
    "\n#undef main\n"
    "void main() {\n"
    "    kyv_main();\n"
    "    int f = kyv_alphaTest.x;\n"
    "    if (f != 8) {\n"
    "        int a = int(floor(clamp(kyv_Color0.a, 0.0, 1.0) * 255.0 + 0.5));\n"
    "        int r = kyv_alphaTest.y;\n"
    "        bool pass = f == 2 ? a < r : f == 3 ? a == r : f == 4 ? a <= r : f == 5 ? a > r :\n"
    "                    f == 6 ? a != r : f == 7 ? a >= r : false;\n"
    "        if (!pass) discard;\n"
    "    }\n"
    "#ifdef KYV_ALPHA_ONE\n"
    "    kyv_Color0.a = 1.0;\n"
    "#endif\n"
    "}\n";

// The pixel stage's ending while the alpha test passes every pixel: without a
// discard the driver may test depth before shading.
const char* kPixelEpilogueNoTest =
    "\n#undef main\n"
    "void main() {\n"
    "    kyv_main();\n"
    "#ifdef KYV_ALPHA_ONE\n"
    "    kyv_Color0.a = 1.0;\n"
    "#endif\n"
    "}\n";

// The gamma table as the pixel stages read it: a uniform block of 256
// levels (texel i holds what level i shows, in red, green and blue). A block
// read costs the software rasteriser a fraction of a texel fetch, and three
// are made for every pixel of the picture.
#define KYV_GAMMA_BLOCK "layout(std140) uniform KyvGammaLevels { vec4 kyv_gammaLevels[256]; };\n"

// The pixel stage's ending in a draw that writes through the gamma table:
// each channel rounded to its 8-bit level, as the back buffer would store
// it, then looked up as the gamma pass does.
const char* kPixelEpilogueGammaRamp =
    "\n#undef main\n"
    KYV_GAMMA_BLOCK
    "void main() {\n"
    "    kyv_main();\n"
    "    ivec3 i = clamp(ivec3(clamp(kyv_Color0.rgb, 0.0, 1.0) * 255.0 + 0.5), 0, 255);\n"
    "    kyv_Color0.rgb = vec3(kyv_gammaLevels[i.r].r, kyv_gammaLevels[i.g].g, kyv_gammaLevels[i.b].b);\n"
    "#ifdef KYV_ALPHA_ONE\n"
    "    kyv_Color0.a = 1.0;\n"
    "#endif\n"
    "}\n";

// The builds of a pixel stage, each with its own programs: one of the first
// three, plus PIXEL_AlphaOne for a build that writes alpha 1 (a target
// without alpha written whole, see Flush). The choice is made per draw, at
// no cost to the pixel.
enum PixelForm : uint32_t {
    PIXEL_AlphaTest = 0, // the stage as created
    PIXEL_Untested = 1,  // while the alpha test passes every pixel
    PIXEL_GammaRamp = 2, // a draw that writes through the gamma table
    // An offset added to one of the three base forms, not a form used alone: 1 + 3 = 4 is the
    // untested stage that writes alpha 1. CompileStage splits it again with form >= 3 and form %
    // 3, so new base forms mean changing this number and PIXEL_FormCount too.
    PIXEL_AlphaOne = 3,
    PIXEL_FormCount = 6,
};

// The gamma pass: one triangle over the window; each channel of the picture
// looks up its level in the gamma table.
// Texture row 0 is the top of the picture, so v = 0 lies at the window's top.
const char* kGammaVertexSource =
    "#version 330 core\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "    vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);\n"
    "    v_uv = vec2(0.5 + 0.5 * p.x, 0.5 - 0.5 * p.y);\n"
    "    gl_Position = vec4(p, 0.0, 1.0);\n"
    "}\n";

// Rounds each channel to its nearest level, so 0.5 picks entry 128, and takes each output channel
// from its own column of the table. The rounding is the same as in kPixelEpilogueGammaRamp, so a
// picture looks alike whichever of the two applied the ramp.
const char* kGammaPixelSource =
    "#version 330 core\n"
    "uniform sampler2D u_picture;\n"
    KYV_GAMMA_BLOCK
    "in vec2 v_uv;\n"
    "out vec4 o_color;\n"
    "void main() {\n"
    "    vec4 c = texture(u_picture, v_uv);\n"
    "    ivec3 i = ivec3(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5);\n"
    "    o_color = vec4(kyv_gammaLevels[i.r].r, kyv_gammaLevels[i.g].g, kyv_gammaLevels[i.b].b, c.a);\n"
    "}\n";

// A linked pair of stages with what Flush needs to feed it. A location of -1 means the linked code
// does not use that uniform, and the counts are the active array lengths that limit each upload.
struct Program {
    GLuint name = 0;
    GLint vc = -1, vi = -1, vb = -1, pc = -1, pi = -1, pb = -1, alpha = -1, adjust = -1;
    GLint vcCount = 0, viCount = 0, vbCount = 0, pcCount = 0, piCount = 0, pbCount = 0;
    // Uniform values belong to a program, so each one remembers the serial of the values it last
    // received. Flush compares these with the device's serials and uploads what differs. The
    // device's viewport and alpha serials start at 1, so a new program with 0 gets its first
    // upload.
    uint32_t constSerial = 0;
    uint32_t alphaSerial = 0;
    uint32_t viewportSerial = 0;
};

} // namespace

// Looks for the names anywhere in the renderer text, with case mattering, because drivers add
// versions and other details around them. An empty text gives false.
bool IsSoftwareRenderer(const std::string& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR", "lavapipe"})
        if (renderer.find(name) != std::string::npos)
            return true;
    return false;
}

namespace {

// Fills the capability record from the context that is current on this thread, so it has to run
// between making one current and destroying it. Some entries are queried; others, such as the
// shader versions and stream limits, are fixed by this layer. The clip control answer goes out
// separately because it is not part of the public record.
Caps ProbeCaps(bool* clipControl) {
    Caps c;
    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    c.maxTextureWidth = c.maxTextureHeight = uint32_t(std::min(v, 16384));
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &v);
    c.maxVolumeExtent = uint32_t(v);
    c.maxTextureBlendStages = 8;
    c.maxSimultaneousTextures = 16;
    c.maxActiveLights = 8;
    c.maxUserClipPlanes = 6;
    // Shader versions are (major << 8) | minor, so 0x300 stands for 3.0.
    c.vertexShaderVersion = 0x300;
    c.pixelShaderVersion = 0x300;
    c.maxVertexShaderConst = 256;
    GLfloat range[2] = {1, 1};
    glGetFloatv(GL_POINT_SIZE_RANGE, range);
    c.maxPointSize = range[1];
    c.maxPrimitiveCount = 0xFFFFFF;
    c.maxVertexIndex = 0xFFFFFF;
    c.maxStreams = kMaxStreams;
    c.maxStreamStride = 2048;
    bool aniso = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                 epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    c.maxAnisotropy = 1;
    if (aniso) {
        GLfloat a = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &a);
        c.maxAnisotropy = uint32_t(a);
    }
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &v);
    // Drivers may offer more draw buffers than the layer's target arrays have room for, so the
    // smaller of the two numbers is reported.
    c.numSimultaneousRenderTargets = uint32_t(std::min<GLint>(v, kMaxRenderTargets));
    c.hwRasterization = c.hwTransformAndLight = c.pureDevice = true;
    // A driver that rasterises on the CPU offers anisotropic filtering as a
    // slow path of its sampler: on ground seen edge-on up to the horizon it
    // made whole frames several times dearer. Such a device is not offered
    // anisotropy at all, and says that it does not rasterise in hardware.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (IsSoftwareRenderer(renderer ? renderer : "")) {
        c.hwRasterization = c.hwTransformAndLight = false;
        c.maxAnisotropy = 1;
    }
    c.fullScreenGamma = true; // the gamma pass works in a window and in full screen
    c.colorCursor = true;
    c.depthBias = c.slopeScaleDepthBias = c.scissorTest = true;
    c.anisotropy = aniso;
    c.cubeMap = c.volumeMap = c.projected = c.mipMap = true;
    c.pow2Only = false;
    c.nonPow2Conditional = false;
    c.addressWrap = c.addressClamp = c.addressBorder = c.addressMirror = true;
    c.colorWriteEnable = c.maskZ = c.blendOp = c.separateAlphaBlend = c.independentWriteMasks = true;
    c.mrtPostPixelShaderBlending = true;
    c.twoSidedStencil = true;
    c.srgbWrite = true;
    // This flag also decides storage: with it Start turns on m_srgbDecode, images get sRGB storage
    // where the format has one, and each sampler chooses between decoding and raw reads.
    c.srgbTexture = epoxy_has_gl_extension("GL_EXT_texture_sRGB_decode");
    c.s3tcTextures = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    *clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    return c;
}

bool VideoUp() {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}


// A device that owns one GL context and, if none was given, its window. The base class holds the
// requested state and resources and calls the Hw methods, which carry them out in GL. The members
// here are mostly caches of what is bound in the context, so any code that changes a binding
// behind them has to reset the matching cache or set a dirty bit.
class GlDevice final : public DeviceCore {
public:
    GlDevice(const PresentParams& p, const Caps& caps) : DeviceCore(DeviceKind::OpenGL, p, caps) {}

    // Returns early when the context is already current here, which spares a costly switch. A GL
    // context can be current on one thread at a time, so the thread that had it must call
    // ReleaseFromCurrentThread first. Before Start has made a context the answer is false.
    bool BindToCurrentThread() override {
        if (!m_context) return false;
        if (SDL_GL_GetCurrentContext() == m_context) return true;
        return SDL_GL_MakeCurrent(m_window, m_context) == 0;
    }

    // Lets go only if this device's own context is the current one, so another context that is
    // current on the thread is left alone.
    void ReleaseFromCurrentThread() override {
        if (m_context && SDL_GL_GetCurrentContext() == m_context) SDL_GL_MakeCurrent(m_window, nullptr);
    }

    // Deleting GL objects needs the context current, so that comes first, and the context goes
    // after them. The window is destroyed last because the context was made for it, and only if
    // Start created it. If Start failed early, names still 0 are ignored by the glDelete calls and
    // a missing context skips the whole block.
    ~GlDevice() override {
        if (m_context) {
            SDL_GL_MakeCurrent(m_window, m_context);
            DetachAll();
            for (auto& programs : m_programs) {
                for (auto& kv : programs)
                    glDeleteProgram(kv.second.name);
                programs.clear();
            }
            for (auto& stages : m_pixelForms) {
                for (auto& kv : stages)
                    if (kv.second)
                        glDeleteShader(kv.second);
                stages.clear();
            }
            if (m_resolveTex)
                glDeleteTextures(1, &m_resolveTex);
            DestroyGammaPass();
            glDeleteSamplers(GLsizei(kSamplerSlotCount), m_samplers);
            glDeleteFramebuffers(1, &m_drawFbo);
            glDeleteFramebuffers(1, &m_readFbo);
            glDeleteVertexArrays(1, &m_vao);
            SDL_GL_DeleteContext(m_context);
        }
        if (m_cursor)
            SDL_FreeCursor(m_cursor);
        if (m_ownWindow)
            SDL_DestroyWindow(m_window);
    }

    // Brings the device up in an order that matters: window, context, version check, fixed GL
    // state, then HwReset, the default states and the default targets. It returns at the first
    // failure and leaves what exists to the destructor. clipControl is the factory's probe result,
    // taken from a context made with the same attributes.
    Result Start(bool clipControl) {
        m_window = static_cast<SDL_Window*>(m_params.deviceWindow);
        if (!m_window) {
            // A hidden window is made when the caller gives none; its size follows the back
            // buffer, or 640 by 480 for a dimension left at 0.
            int w = m_params.backBufferWidth ? int(m_params.backBufferWidth) : 640;
            int h = m_params.backBufferHeight ? int(m_params.backBufferHeight) : 480;
            m_window = SDL_CreateWindow("kyv", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (!m_window) {
                os::PlatformLog(os::PlatformLogLevel::Error, "gfx: cannot create a window: %s",
                                SDL_GetError());
                return kErrNotAvailable;
            }
            m_ownWindow = true;
            // Stored back so that CreateDevice can hand the window in use to the caller with the
            // other parameters.
            m_params.deviceWindow = m_window;
        }
        // SDL reads the version and profile attributes at context creation, so they are set just
        // before it.
        os::SetOpenGlContextAttributes();
        m_context = SDL_GL_CreateContext(m_window);
        if (!m_context) {
            os::PlatformLog(os::PlatformLogLevel::Error, "gfx: cannot create an OpenGL 3.3 core context: %s",
                            SDL_GetError());
            return kErrNotAvailable;
        }
        SDL_GL_MakeCurrent(m_window, m_context);
        if (epoxy_gl_version() < 33)
            return kErrNotAvailable;
        // The flag steers more than the call below. Without clip control CompileStage builds
        // vertex stages that negate y, and that mirrors the winding of triangles, which is why the
        // front face further down is the opposite order in the two cases.
        m_clipControl = clipControl;
        if (m_clipControl)
            glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        // These copies of the capabilities decide how images are stored, so they have to be set
        // before the default targets are created at the end of Start.
        m_srgbDecode = m_caps.srgbTexture;
        m_s3tc = m_caps.s3tcTextures;
        m_debugGroups = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
        glGenVertexArrays(1, &m_vao);
        // The core profile draws only with a vertex array object bound. One object serves all
        // draws, and ApplyVertexInput changes its attributes and index buffer in place.
        glBindVertexArray(m_vao);
        glGenFramebuffers(1, &m_drawFbo);
        glGenFramebuffers(1, &m_readFbo);
        // Each sampler slot gets its own sampler object, bound for good to the texture unit of the
        // same number. ApplySampler then changes the object's parameters and never has to bind
        // samplers again.
        glGenSamplers(GLsizei(kSamplerSlotCount), m_samplers);
        for (uint32_t i = 0; i < kSamplerSlotCount; ++i)
            glBindSampler(i, m_samplers[i]);
        // Rows in the images' memory follow each other without padding. With GL's default
        // alignment of 4 a row of three R8G8B8 pixels would be taken as 12 bytes instead of 9 and
        // the picture would shear.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Clockwise on screen is the front face (see the file comment).
        glFrontFace(m_clipControl ? GL_CW : GL_CCW);
        // Passing m_params itself lets HwReset replace a zero back buffer size by the window's
        // size in place, before CreateDefaultTargets makes the back buffer.
        Result r = HwReset(m_params);
        if (Failed(r))
            return r;
        ResetStates();
        return CreateDefaultTargets();
    }

    // ----- images
    Result HwCreateImage(ImageStore& s) override { return CreateGlImage(s, false); }

    // Creates the texture and hands GL its pixels in the same calls, instead of allocating first
    // and uploading each level afterwards. The result matches what HwCreateImage followed by
    // uploads would give, including the generated mip levels.
    Result HwCreateFilledImage(ImageStore& s) override {
        // Compressed pixels without the hardware decoder are decoded level
        // by level on upload.
        const GlFormat g = GlFormatOf(s.format);
        if (g.compressed && !m_s3tc)
            return DeviceCore::HwCreateFilledImage(s);
        const Result r = CreateGlImage(s, true);
        // Pixels passed at creation do not go through HwUploadImage, so the mip levels that it
        // would generate are made here. Renderbuffers and memory-only images have no texture to
        // generate them for.
        if (Succeeded(r) && s.glName && !s.renderbuffer && (s.usage & kUsageAutoGenMipmap) && s.levels > 1 &&
            !g.compressed)
            glGenerateMipmap(s.glTarget);
        return r;
    }

    // The texture's storage, filled from its memory when withPixels is set
    // (an uncompressed or hardware-compressed format), else undefined until
    // the first upload.
    Result CreateGlImage(ImageStore& s, bool withPixels) {
        GlFormat g = GlFormatOf(s.format);
        if (!g.internal)
            return kErrNotAvailable;
        // Depth surfaces and multisampled targets are drawn to and copied but not sampled here, so
        // they become renderbuffers, with glTarget left unset. This comes before the pool check
        // below, so such a surface gets GL storage in whichever pool it is.
        if (s.IsDepth() || (s.IsTarget() && s.multiSample > 1)) {
            s.renderbuffer = true;
            glGenRenderbuffers(1, &s.glName);
            glBindRenderbuffer(GL_RENDERBUFFER, s.glName);
            GLenum internal = g.internal;
            // Colour storage uses the sRGB variant whenever decoding can be switched per sampler,
            // since GL_FRAMEBUFFER_SRGB encodes writes only on sRGB storage. With that state off,
            // values are stored as they are.
            if (!s.IsDepth() && m_srgbDecode && g.srgbInternal)
                internal = g.srgbInternal;
            if (s.multiSample > 1)
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(s.multiSample), internal, GLsizei(s.width),
                                                 GLsizei(s.height));
            else
                glRenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(s.width), GLsizei(s.height));
            return GlOk();
        }
        // glName stays 0 for these pools, which is how the upload, read and destroy methods know
        // there is nothing in GL to touch.
        if (s.pool == Pool::SystemMem || s.pool == Pool::Scratch)
            return kOk; // memory only
        s.glTarget = s.type == ResourceType::CubeTexture     ? GL_TEXTURE_CUBE_MAP
                     : s.type == ResourceType::VolumeTexture ? GL_TEXTURE_3D
                                                             : GL_TEXTURE_2D;
        glGenTextures(1, &s.glName);
        // Work on a new or changed texture uses a unit beyond the sampler slots. Binding it on
        // unit 0, for instance, would replace the texture that m_boundTex records there.
        glActiveTexture(GL_TEXTURE0 + kScratchUnit);
        glBindTexture(s.glTarget, s.glName);
        glTexParameteri(s.glTarget, GL_TEXTURE_BASE_LEVEL, 0);
        // GL treats a mipmapped texture as incomplete if levels up to its maximum are missing, and
        // the default maximum expects a full chain. A 1024-texel texture made with 3 levels would
        // need 11; limiting the maximum to level 2 makes it complete.
        glTexParameteri(s.glTarget, GL_TEXTURE_MAX_LEVEL, GLint(s.levels - 1));
        glTexParameteriv(s.glTarget, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
        GLenum internal = InternalOf(s.format, g);
        bool compressedHw = g.compressed && m_s3tc;
        for (uint32_t f = 0; f < s.faces; ++f)
            for (uint32_t l = 0; l < s.levels; ++l) {
                // The cube face targets are consecutive numbers in the order +X, -X, +Y, -Y, +Z,
                // -Z, the order of CubeFace, so face 3 becomes the target for -Y.
                GLenum target = s.glTarget == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : s.glTarget;
                GLsizei w = GLsizei(s.W(l)), h = GLsizei(s.H(l)), d = GLsizei(s.D(l));
                if (compressedHw) {
                    // Hardware-compressed levels are given their memory whether or not withPixels
                    // is set. The size passed is that of the stored level, so the data vector must
                    // already hold the whole level in blocks.
                    const std::vector<uint8_t>& data = s.data[s.Sub(f, l)];
                    if (s.glTarget == GL_TEXTURE_3D)
                        glCompressedTexImage3D(target, GLint(l), internal, w, h, d, 0, GLsizei(data.size()), data.data());
                    else
                        glCompressedTexImage2D(target, GLint(l), internal, w, h, 0, GLsizei(data.size()), data.data());
                } else {
                    // A compressed format without a hardware decoder gets plain four-byte storage
                    // here and no pixels, because its memory holds blocks that GL could not read
                    // as BGRA. HwUploadImage decodes and fills it.
                    GLenum fmt = g.compressed ? GL_BGRA : g.format, type = g.compressed ? GL_UNSIGNED_BYTE : g.type;
                    const void* pixels = withPixels && !g.compressed ? s.data[s.Sub(f, l)].data() : nullptr;
                    if (s.glTarget == GL_TEXTURE_3D)
                        glTexImage3D(target, GLint(l), GLint(internal), w, h, d, 0, fmt, type, pixels);
                    else
                        glTexImage2D(target, GLint(l), GLint(internal), w, h, 0, fmt, type, pixels);
                }
            }
        return GlOk();
    }

    // Deletes the GL object and removes it from the caches. A second call, or one for an image
    // that lives in memory only, does nothing because glName is 0.
    void HwDestroyImage(ImageStore& s) override {
        if (!s.glName)
            return;
        if (s.renderbuffer) {
            glDeleteRenderbuffers(1, &s.glName);
        } else {
            // GL unbinds a deleted texture and may give its name to the next one created. If the
            // old name stayed in this cache, ApplySampler would take the new texture for already
            // bound and the slot would sample nothing.
            for (uint32_t i = 0; i < kSamplerSlotCount; ++i)
                if (m_boundTex[i] == s.glName)
                    m_boundTex[i] = 0;
            glDeleteTextures(1, &s.glName);
        }
        s.glName = 0;
        m_attached = {}; // names may be reused
        m_dirty |= DIRTY_Targets;
    }

    // Copies one whole level of one face from the image's memory into its texture. Images without
    // a texture, renderbuffers among them, are skipped. The storage must already exist with the
    // same size, as the Sub calls only replace texels.
    void HwUploadImage(ImageStore& s, uint32_t face, uint32_t level) override {
        if (!s.glName || s.renderbuffer)
            return;
        GlFormat g = GlFormatOf(s.format);
        glActiveTexture(GL_TEXTURE0 + kScratchUnit);
        glBindTexture(s.glTarget, s.glName);
        GLenum target = s.glTarget == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : s.glTarget;
        GLsizei w = GLsizei(s.W(level)), h = GLsizei(s.H(level)), d = GLsizei(s.D(level));
        const std::vector<uint8_t>& data = s.data[s.Sub(face, level)];
        if (g.compressed && m_s3tc) {
            if (s.glTarget == GL_TEXTURE_3D)
                glCompressedTexSubImage3D(target, GLint(level), 0, 0, 0, w, h, d, InternalOf(s.format, g),
                                          GLsizei(data.size()), data.data());
            else
                glCompressedTexSubImage2D(target, GLint(level), 0, 0, w, h, InternalOf(s.format, g),
                                          GLsizei(data.size()), data.data());
        } else if (g.compressed) {
            // No hardware decoder: decode slice by slice.
            size_t slice = LevelSize(s.format, uint32_t(w), uint32_t(h));
            // Each decoded texel takes four bytes: a 16 by 16 level of depth 1 needs 1024 bytes,
            // against 128 as DXT1 blocks. The decoder is given one slice at a time, with the
            // source advancing by the block size of a slice and the result by w * h * 4.
            std::vector<uint8_t> px(size_t(w) * h * 4 * d);
            for (GLsizei z = 0; z < d; ++z)
                ToBgra8(s.format, data.data() + slice * z, RowPitch(s.format, uint32_t(w)), uint32_t(w), uint32_t(h),
                        px.data() + size_t(w) * h * 4 * z);
            if (s.glTarget == GL_TEXTURE_3D)
                glTexSubImage3D(target, GLint(level), 0, 0, 0, w, h, d, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
            else
                glTexSubImage2D(target, GLint(level), 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
        } else if (s.glTarget == GL_TEXTURE_3D) {
            glTexSubImage3D(target, GLint(level), 0, 0, 0, w, h, d, g.format, g.type, data.data());
        } else {
            glTexSubImage2D(target, GLint(level), 0, 0, w, h, g.format, g.type, data.data());
        }
        // Only level 0 starts the generation. The smaller levels derive from it, so running this
        // after an upload to one of them would overwrite what was just written.
        if ((s.usage & kUsageAutoGenMipmap) && level == 0 && s.levels > 1 && !g.compressed)
            glGenerateMipmap(s.glTarget);
    }

    // Reads a level back from GL into the image's memory. Depth, multisampled and compressed
    // images are refused, as this path handles plain colour pixels. The read framebuffer is
    // unbound afterwards; the draw binding and the target cache are not touched.
    Result HwReadImage(ImageStore& s, uint32_t face, uint32_t level) override {
        if (!s.glName || s.IsDepth() || s.multiSample > 1)
            return kErrInvalidCall;
        GlFormat g = GlFormatOf(s.format);
        if (g.compressed)
            return kErrInvalidCall;
        BindRead(s, face, level);
        glReadPixels(0, 0, GLsizei(s.W(level)), GLsizei(s.H(level)), g.format, g.type, s.data[s.Sub(face, level)].data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return GlOk();
    }

    // ----- buffers
    Result HwCreateBuffer(BufferStore& b) override {
        glGenBuffers(1, &b.glName);
        glBindBuffer(GL_COPY_WRITE_BUFFER, b.glName);
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(b.data.size()), nullptr,
                     (b.usage & kUsageDynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        return GlOk();
    }
    // Deleting the bound index buffer clears GL's binding, so the cached name is cleared too;
    // otherwise a new buffer given the same name would be taken for bound. The dirty bit makes the
    // next draw set its attribute pointers again.
    void HwDestroyBuffer(BufferStore& b) override {
        if (!b.glName)
            return;
        if (b.glName == m_boundIb)
            m_boundIb = 0;
        glDeleteBuffers(1, &b.glName);
        b.glName = 0;
        m_dirty |= DIRTY_Vertex;
    }
    // Copies size bytes starting at offset from the buffer's memory to the same offset in GL. The
    // range has to lie within the buffer's data.
    void HwUploadBuffer(BufferStore& b, uint32_t offset, uint32_t size, bool discard) override {
        glBindBuffer(GL_COPY_WRITE_BUFFER, b.glName);
        // Allocating the same size again gives the buffer fresh storage while draws already queued
        // keep reading the old one, so the driver need not wait for them. Bytes outside the range
        // uploaded next are undefined after that.
        if (discard)
            glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(b.data.size()), nullptr,
                         (b.usage & kUsageDynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(size), b.data.data() + offset);
    }

    // ----- shaders
    // One stage of sh as GL code; a pixel stage in the given form. 0
    // (logged) when it does not compile.
    GLuint CompileStage(const ShaderImpl& sh, uint32_t form) {
        // The text is joined in a fixed order: version, defines, prelude, source, epilogue. The
        // source must lie between the line that renames main and the one that undoes it. The form
        // has no effect on a vertex stage.
        bool vertex = sh.code.stage == ShaderStage::Vertex;
        std::string src = kCommonPrelude;
        if (!m_clipControl)
            src += "#define KYV_NO_CLIP_CONTROL 1\n";
        src += vertex ? kVertexPrelude : kPixelPrelude;
        src += sh.code.source;
        // The define is placed after the source because only the epilogue reads it. The newline in
        // front keeps it a directive of its own even if the source does not end its last line.
        if (!vertex && form >= PIXEL_AlphaOne)
            src += "\n#define KYV_ALPHA_ONE 1\n";
        // Removes the alpha-one offset to find the ending: form 5 gives 5 % 3 = 2, the gamma ramp
        // ending, while the define above has already added the alpha write.
        const uint32_t base = form % PIXEL_AlphaOne;
        src += vertex                      ? kVertexEpilogue
               : base == PIXEL_AlphaTest  ? kPixelEpilogue
               : base == PIXEL_GammaRamp  ? kPixelEpilogueGammaRamp
                                          : kPixelEpilogueNoTest;
        GLuint name = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char* text = src.c_str();
        glShaderSource(name, 1, &text, nullptr);
        glCompileShader(name);
        GLint ok = 0;
        glGetShaderiv(name, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetShaderInfoLog(name, sizeof log - 1, nullptr, log);
            os::PlatformLog(os::PlatformLogLevel::Error, "gfx: %s shader does not compile:\n%s",
                            vertex ? "vertex" : "pixel", log);
            glDeleteShader(name);
            return 0;
        }
        return name;
    }

    // Compiles the form with the alpha test at once, so a broken source is refused at creation.
    // The other forms of a pixel stage follow on first use in PixelStage, which falls back to this
    // one.
    Result HwCreateShader(ShaderImpl& sh) override {
        GLuint name = CompileStage(sh, PIXEL_AlphaTest);
        if (!name)
            return kErrInvalidCall;
        sh.glName = name;
        return kOk;
    }
    // Removes all that was built from the shader: programs in every form that contain it, then its
    // extra pixel forms, then the created stage. Nothing may keep its serial as a key, as a later
    // lookup would return a deleted program.
    void HwDestroyShader(ShaderImpl& sh) override {
        for (auto& programs : m_programs)
            for (auto it = programs.begin(); it != programs.end();) {
                // The key holds the vertex serial in its upper half and the pixel serial in its
                // lower half, so one comparison with each half serves a shader of either stage.
                if (uint32_t(it->first >> 32) == sh.serial || uint32_t(it->first) == sh.serial) {
                    if (m_program == &it->second)
                        m_program = nullptr;
                    // The name of a deleted program can be handed out again. Clearing the cache
                    // makes UseProgram call glUseProgram for the next program even if it bears the
                    // same number.
                    if (m_usedProgram == it->second.name)
                        m_usedProgram = 0;
                    glDeleteProgram(it->second.name);
                    it = programs.erase(it);
                } else {
                    ++it;
                }
            }
        for (auto& stages : m_pixelForms)
            if (auto it = stages.find(sh.serial); it != stages.end()) {
                // A stored 0 stands for a form that did not compile, so there is nothing to
                // delete, but its entry still has to go.
                if (it->second)
                    glDeleteShader(it->second);
                stages.erase(it);
            }
        if (sh.glName)
            glDeleteShader(sh.glName);
        sh.glName = 0;
    }

    // ----- queries
    // Timestamps need a counter of some width; a driver that reports none
    // gets no timestamp queries (their users fall back to the CPU clock).
    bool HwSupportsQuery(QueryType type) override {
        if (type != QueryType::Timestamp)
            return true;
        GLint bits = 0;
        glGetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &bits);
        return bits > 0;
    }
    Result HwCreateQuery(QueryImpl& q) override {
        // An event makes its fence at each issue; the frequency is a constant.
        if (q.type == QueryType::Occlusion || q.type == QueryType::Timestamp)
            glGenQueries(1, &q.glName);
        return GlOk();
    }
    void HwDestroyQuery(QueryImpl& q) override {
        if (q.glName)
            glDeleteQueries(1, &q.glName);
        q.glName = 0;
        DropFence(q);
    }
    // Occlusion queries bracket draws: an issue with the begin bit opens the count and any other
    // closes it. A timestamp is a single command in the stream. An event places a fence behind the
    // commands issued so far. The frequency needs no GL object and is left to the base class.
    Result HwIssueQuery(QueryImpl& q, uint32_t flags) override {
        switch (q.type) {
        case QueryType::Occlusion:
            if (flags & kIssueBegin)
                glBeginQuery(GL_SAMPLES_PASSED, q.glName);
            else
                glEndQuery(GL_SAMPLES_PASSED);
            return kOk;
        case QueryType::Timestamp:
            glQueryCounter(q.glName, GL_TIMESTAMP);
            return kOk;
        case QueryType::Event:
            // Each issue asks about a new point in the command stream, so a fence left from an
            // earlier issue is dropped first; without that it would leak.
            DropFence(q);
            q.sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            return q.sync ? kOk : kErrDriverInternal;
        case QueryType::TimestampFreq:
        default:
            return DeviceCore::HwIssueQuery(q, flags);
        }
    }
    // Polls and does not wait: kFalse means "not ready yet" and leaves *value alone, so the caller
    // asks again. An event that was never issued has no fence and is refused.
    Result HwQueryData(QueryImpl& q, uint64_t* value, bool flush) override {
        if (q.type == QueryType::Event) {
            if (!q.sync)
                return kErrInvalidCall;
            const GLenum state =
                glClientWaitSync(static_cast<GLsync>(q.sync), flush ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
            if (state == GL_WAIT_FAILED)
                return kErrDriverInternal;
            if (state == GL_TIMEOUT_EXPIRED)
                return kFalse;
            *value = 1;
            return kOk;
        }
        if (q.type != QueryType::Occlusion && q.type != QueryType::Timestamp)
            return DeviceCore::HwQueryData(q, value, flush);
        GLuint available = 0;
        glGetQueryObjectuiv(q.glName, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) {
            // The result can only arrive once the commands have been submitted, so a caller that
            // polls with the flush flag pushes them out here. Reading the result before it is
            // available would block the CPU instead.
            if (flush)
                glFlush();
            return kFalse;
        }
        GLuint64 v = 0;
        glGetQueryObjectui64v(q.glName, GL_QUERY_RESULT, &v);
        *value = v;
        return kOk;
    }
    // Safe to repeat: the pointer is cleared after deletion, so both a new issue and the query's
    // destruction may call it.
    static void DropFence(QueryImpl& q) {
        if (q.sync)
            glDeleteSync(static_cast<GLsync>(q.sync));
        q.sync = nullptr;
    }

    // ----- drawing
    Result HwDraw(PrimitiveType type, uint32_t count, bool indexed, int32_t baseVertex, uint32_t first) override {
        Result r = Flush();
        if (Failed(r))
            return r;
        // Noted only after Flush has succeeded, as UseProgram decides there whether this draw goes
        // through the table. Present then leaves out its gamma pass; otherwise the ramp would be
        // applied twice.
        if (m_rampDraw)
            m_rampWritten = true;
        GLenum mode = GlPrimitive(type);
        if (indexed) {
            bool wide = m_ib->store.format == Format::Index32;
            // With a bound index buffer GL takes the pointer as a byte offset. Starting at index
            // 30, that is 60 bytes with 16-bit indices and 120 with 32-bit ones.
            const void* offset = reinterpret_cast<const void*>(uintptr_t(first) * (wide ? 4 : 2));
            GLenum it = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
            if (baseVertex)
                glDrawElementsBaseVertex(mode, GLsizei(count), it, offset, baseVertex);
            else
                glDrawElements(mode, GLsizei(count), it, offset);
        } else {
            glDrawArrays(mode, GLint(first), GLsizei(count));
        }
        return kOk;
    }

    // Clears by way of the scissor rectangle, one glClear per rectangle, or one for the whole area
    // when no rectangles are given. Targets are applied first, since a clear may come before any
    // draw has bound them.
    Result HwClear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z,
                   uint32_t stencil) override {
        Result r = ApplyTargets();
        if (Failed(r))
            return r;
        // The cleared area: the viewport, cut by the scissor rectangle.
        int32_t x0 = int32_t(m_viewport.x), y0 = int32_t(m_viewport.y);
        int32_t x1 = x0 + int32_t(m_viewport.width), y1 = y0 + int32_t(m_viewport.height);
        if (m_rs[RS_ScissorTestEnable]) {
            x0 = std::max(x0, m_scissor.left);
            y0 = std::max(y0, m_scissor.top);
            x1 = std::min(x1, m_scissor.right);
            y1 = std::min(y1, m_scissor.bottom);
        }
        // glClear ignores the viewport but obeys the scissor and the write masks. So the scissor
        // test is turned on to bound the area and every mask is opened; a mask left by the last
        // draw would otherwise keep channels or depth from being cleared.
        glEnable(GL_SCISSOR_TEST);
        // With sRGB encoding on, the clear colour would be converted; here it is stored as the
        // caller gave it.
        glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        GLbitfield mask = 0;
        if (flags & kClearTarget) {
            mask |= GL_COLOR_BUFFER_BIT;
            // The colour is packed as A8R8G8B8: 0x80FF0000 gives red 1, green and blue 0 and alpha
            // 128/255.
            glClearColor(float((color >> 16) & 255) / 255.0f, float((color >> 8) & 255) / 255.0f,
                         float(color & 255) / 255.0f, float(color >> 24) / 255.0f);
        }
        if (flags & kClearZBuffer) {
            mask |= GL_DEPTH_BUFFER_BIT;
            glClearDepth(std::clamp(z, 0.0f, 1.0f));
        }
        // Stencil is cleared only if the bound depth surface has stencil bits in its storage. A
        // request without them is ignored and the other parts are still cleared.
        if ((flags & kClearStencil) && m_ds && HasStencil(m_ds->store->format)) {
            mask |= GL_STENCIL_BUFFER_BIT;
            glClearStencil(GLint(stencil & 0xFF));
        }
        // Cuts a rectangle to the cleared area: with an area of 0 to 100, a rectangle from 50 to
        // 200 clears 50 to 100. Nothing left over returns early, because glScissor reports an
        // error for negative sizes.
        auto clearRect = [&](int32_t l, int32_t t, int32_t rr, int32_t b) {
            l = std::max(l, x0);
            t = std::max(t, y0);
            rr = std::min(rr, x1);
            b = std::min(b, y1);
            if (rr <= l || b <= t)
                return;
            glScissor(l, t, rr - l, b - t);
            glClear(mask);
        };
        if (rectCount == 0)
            clearRect(x0, y0, x1, y1);
        for (uint32_t i = 0; i < rectCount; ++i)
            clearRect(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
        // The state forced above no longer matches the render states, so the groups concerned are
        // marked for the next draw to set again.
        m_dirty |= DIRTY_Scissor | DIRTY_ColorMask | DIRTY_Depth | DIRTY_Stencil | DIRTY_Srgb;
        return GlOk();
    }

    // Shows the back buffer: a multisampled one is first resolved to a texture, then the picture
    // goes to the window either through the gamma pass or by a flipped copy, and the window is
    // swapped. Afterwards the target binding and the states changed here are marked for the next
    // draw.
    Result HwPresent() override {
        if (!m_backBuffer)
            return kErrInvalidCall;
        ImageStore& bb = *m_backBuffer->store;
        GLuint srcTex = bb.glName;
        GLsizei w = GLsizei(bb.width), h = GLsizei(bb.height);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // A multisampled source can only be copied to a surface of the same size, and it cannot be
        // sampled by the gamma pass as a renderbuffer. The intermediate texture allows both
        // scaling and the table lookup.
        if (bb.renderbuffer) {
            // Resolve the multisampled back buffer into a plain texture first.
            if (!m_resolveTex || m_resolveW != w || m_resolveH != h) {
                if (!m_resolveTex)
                    glGenTextures(1, &m_resolveTex);
                glActiveTexture(GL_TEXTURE0 + kScratchUnit);
                glBindTexture(GL_TEXTURE_2D, m_resolveTex);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
                m_resolveW = w;
                m_resolveH = h;
            }
            glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
            glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, bb.glName);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
            // m_drawFbo still holds the attachments of the last draw. They come off first, so that
            // the resolve writes to the one texture and no attachment of a different kind or size
            // is left beside it.
            DetachDraw();
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_resolveTex, 0);
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
            srcTex = m_resolveTex;
        }
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(m_window, &dw, &dh);
        // The full-screen pass is needed only if a ramp is active and no draw of this frame has
        // applied it. A window without area, for instance a minimised one, takes the other branch,
        // which then skips the copy.
        if (m_gammaOn && !m_rampWritten && dw > 0 && dh > 0) {
            DrawGammaPass(srcTex, w, h, dw, dh);
        } else {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, srcTex, 0);
            glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // The destination runs from dh to 0, so row 0 of the back buffer, its top, lands on
            // the window's top row, which GL counts last. Filtering is used only if the sizes
            // differ; at equal sizes the pixels are copied exactly.
            if (dw > 0 && dh > 0)
                glBlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                                  (dw == w && dh == h) ? GL_NEAREST : GL_LINEAR);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        }
        SDL_GL_SwapWindow(m_window);
        m_rampWritten = false; // the next frame is drawn afresh
        // The window's framebuffer is now bound for drawing. Forgetting the attached set makes
        // ApplyTargets rebuild it, and the dirty bits restore the scissor, sRGB and colour mask
        // states turned off at the start.
        m_attached = {};
        m_dirty |= DIRTY_Targets | DIRTY_Scissor | DIRTY_Srgb | DIRTY_ColorMask;
        return GlOk();
    }

    // Applies the presentation parameters to the window and the swap interval. It makes no targets
    // itself; Start does that afterwards, with the size settled here.
    Result HwReset(const PresentParams& p) override {
        // A size of 0 is replaced in the caller's own record, where the code that creates the
        // targets finds it. The record passed must therefore be one that may be written to. At
        // least 1 is used, so a window without area still gives a valid back buffer.
        PresentParams& q = const_cast<PresentParams&>(p);
        int ww = 0, wh = 0;
        SDL_GetWindowSize(m_window, &ww, &wh);
        if (q.backBufferWidth == 0)
            q.backBufferWidth = uint32_t(std::max(ww, 1));
        if (q.backBufferHeight == 0)
            q.backBufferHeight = uint32_t(std::max(wh, 1));
        // The window layer places the window over the display itself, so that
        // full screen does not wait on a window manager; the back buffer keeps
        // its size and Present scales it into the window.
        if (!os::SetWindowFullScreen(m_window, !q.windowed, int32_t(q.backBufferWidth),
                                     int32_t(q.backBufferHeight), int32_t(q.fullScreenRefreshRate)))
            os::PlatformLog(os::PlatformLogLevel::Warning, "gfx: %s refused for %ux%u: %s",
                            q.windowed ? "leaving full screen" : "full screen", unsigned(q.backBufferWidth),
                            unsigned(q.backBufferHeight), SDL_GetError());
        // Only the immediate interval turns waiting off; the default interval and 1 both wait for
        // one display refresh.
        SDL_GL_SetSwapInterval(q.presentationInterval == kPresentIntervalImmediate ? 0 : 1);
        m_attached = {};
        m_rampWritten = false;
        return kOk;
    }

    // Copies a rectangle between two surfaces through the two framebuffers, scaling if the sizes
    // differ. Both are laid out with row 0 at the top, so no flip is needed here, unlike in
    // Present.
    Result HwStretchRect(SurfaceImpl& s, const Rect& sr, SurfaceImpl& d, const Rect& dr, uint32_t filter) override {
        bool depth = s.store->IsDepth();
        BindRead(*s.store, s.face, s.level);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        DetachDraw();
        Attach(GL_DRAW_FRAMEBUFFER, depth ? DepthAttachment(d.store->format) : GL_COLOR_ATTACHMENT0, *d.store, d.face,
               d.level);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // GL allows depth and stencil to be copied only with nearest filtering, so the filter
        // asked for counts for colour alone.
        glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                          depth ? (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT) : GL_COLOR_BUFFER_BIT,
                          (filter >= TEXF_Linear && !depth) ? GL_LINEAR : GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // Takes the destination off the framebuffer again, so it is not left attached after the
        // copy; the next draw attaches its own targets, as the cache below is cleared.
        DetachDraw();
        m_attached = {};
        m_dirty |= DIRTY_Targets | DIRTY_Scissor | DIRTY_Srgb | DIRTY_ColorMask;
        return GlOk();
    }

    // Reads a render target into the memory of another surface. The pixels arrive in the source's
    // format and size, so the destination level must have the same format and dimensions, or the
    // write would not fit its data.
    Result HwGetRenderTargetData(SurfaceImpl& s, SurfaceImpl& d) override {
        GlFormat g = GlFormatOf(s.store->format);
        if (g.compressed || !s.store->glName)
            return kErrInvalidCall;
        BindRead(*s.store, s.face, s.level);
        glReadPixels(0, 0, GLsizei(s.store->W(s.level)), GLsizei(s.store->H(s.level)), g.format, g.type,
                     d.store->data[d.store->Sub(d.face, d.level)].data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return GlOk();
    }

    // Turns the gamma correction off first and on again only once the table is filled, so an
    // identity ramp or a pass that cannot be made leaves the picture unchanged.
    void HwSetGammaRamp(const GammaRamp& ramp) override {
        m_gammaOn = false;
        if (GammaRampIsIdentity(ramp) || !MakeGammaPass())
            return;
        // Four floats per level, because std140 spaces the elements of an array 16 bytes apart;
        // the fourth is filler. Entry i holds the red, green and blue that level i is shown as,
        // scaled to 0..1.
        float table[256 * 4];
        for (uint32_t i = 0; i < 256; ++i) {
            table[4 * i] = float(GammaLevel(ramp.red[i])) / 255.0f;
            table[4 * i + 1] = float(GammaLevel(ramp.green[i])) / 255.0f;
            table[4 * i + 2] = float(GammaLevel(ramp.blue[i])) / 255.0f;
            table[4 * i + 3] = 1.0f;
        }
        glBindBuffer(GL_UNIFORM_BUFFER, m_gammaTable);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof table, table);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
        m_gammaOn = true;
    }

    // Reads what the window shows into a surface. The surface must match the window's drawable
    // size exactly and hold four bytes per pixel, as the rows are read as BGRA without conversion
    // or scaling.
    Result HwGetFrontBufferData(SurfaceImpl& d) override {
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(m_window, &dw, &dh);
        ImageStore& s = *d.store;
        if (dw <= 0 || dh <= 0 || s.W(d.level) != uint32_t(dw) || s.H(d.level) != uint32_t(dh))
            return kErrInvalidCall;
        // A double-buffered window shows its front buffer after the swap; a
        // single-buffered surface (the offscreen driver's) its only one.
        GLint doubleBuffered = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glGetIntegerv(GL_DOUBLEBUFFER, &doubleBuffered);
        // Binding framebuffer 0 replaced the draw framebuffer as well as the read one, so the next
        // draw has to bind its targets again.
        m_attached = {};
        m_dirty |= DIRTY_Targets;
        glReadBuffer(doubleBuffered ? GL_FRONT : GL_BACK);
        std::vector<uint8_t>& out = s.data[s.Sub(d.face, d.level)];
        const size_t pitch = size_t(dw) * 4;
        glReadPixels(0, 0, dw, dh, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
        glReadBuffer(GL_BACK);
        // The window's bottom row comes first; the surface starts at the top.
        std::vector<uint8_t> row(pitch);
        // Swaps rows from the outside in, using one spare row. With three rows, 0 and 2 change
        // places and the middle one stays.
        for (size_t top = 0, bottom = size_t(dh) - 1; top < bottom; ++top, --bottom) {
            std::memcpy(row.data(), &out[top * pitch], pitch);
            std::memcpy(&out[top * pitch], &out[bottom * pitch], pitch);
            std::memcpy(&out[bottom * pitch], row.data(), pitch);
        }
        return GlOk();
    }

    // Wraps the caller's pixels in a temporary surface, from which SDL makes its own cursor, so
    // the pixels are not needed afterwards. On a little-endian machine ARGB8888 means the bytes B,
    // G, R, A. If creation fails, the former cursor stays in use.
    Result HwSetCursor(uint32_t hotX, uint32_t hotY, const uint8_t* bgra, uint32_t w, uint32_t h) override {
        SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgra), int(w), int(h), 32,
                                                               int(w * 4), SDL_PIXELFORMAT_ARGB8888);
        if (!surf)
            return kErrOutOfMemory;
        SDL_Cursor* cursor = SDL_CreateColorCursor(surf, int(hotX), int(hotY));
        SDL_FreeSurface(surf);
        if (!cursor)
            return kErrNotAvailable;
        // The new cursor is set before the old one is freed, so the cursor on screen is never one
        // that has just been freed.
        SDL_SetCursor(cursor);
        if (m_cursor)
            SDL_FreeCursor(m_cursor);
        m_cursor = cursor;
        return kOk;
    }
    // Converts from back buffer to window coordinates, as the two sizes may differ: x = 640 on a
    // 1280-wide back buffer in a 1920-wide window becomes 960. The product is formed in 64 bits so
    // that it cannot overflow, and a back buffer size of 0 skips the move.
    void HwCursorPosition(int32_t x, int32_t y) override {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(m_window, &ww, &wh);
        if (m_params.backBufferWidth && m_params.backBufferHeight)
            SDL_WarpMouseInWindow(m_window, int(int64_t(x) * ww / m_params.backBufferWidth),
                                  int(int64_t(y) * wh / m_params.backBufferHeight));
    }
    void HwShowCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
    // Groups GL commands under a name for graphics debuggers; length -1 tells GL that the text
    // ends with a null. Each call needs a matching HwEndEvent. Without debug support both do
    // nothing.
    void HwBeginEvent(const char* name) override {
        if (m_debugGroups)
            glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, name);
    }
    void HwEndEvent() override {
        if (m_debugGroups)
            glPopDebugGroup();
    }

private:
    static constexpr uint32_t kScratchUnit = kSamplerSlotCount; // uploads never disturb bound stages
    static constexpr GLuint kGammaBlockBinding = 0; // the only uniform block the layer uses

    // Points a program's gamma block, if it reads one, at the table.
    static void BindGammaBlock(GLuint program) {
        const GLuint block = glGetUniformBlockIndex(program, "KyvGammaLevels");
        if (block != GL_INVALID_INDEX)
            glUniformBlockBinding(program, block, kGammaBlockBinding);
    }

    // Compiles one stage of the gamma pass from its source as it stands, without the preludes that
    // CompileStage adds, since these sources are complete. Returns 0 after logging a failure.
    GLuint CompileGammaStage(GLenum type, const char* source) {
        GLuint name = glCreateShader(type);
        glShaderSource(name, 1, &source, nullptr);
        glCompileShader(name);
        GLint ok = 0;
        glGetShaderiv(name, GL_COMPILE_STATUS, &ok);
        if (ok)
            return name;
        char log[1024] = {};
        glGetShaderInfoLog(name, sizeof log - 1, nullptr, log);
        os::PlatformLog(os::PlatformLogLevel::Error, "gfx: gamma pass does not compile:\n%s", log);
        glDeleteShader(name);
        return 0;
    }

    // The program, table and sampler of the gamma pass, made when a ramp
    // first needs them. False (the picture stays as it is) when they cannot
    // be made; they are not tried again.
    bool MakeGammaPass() {
        if (m_gammaProgram)
            return true;
        if (m_gammaFailed)
            return false;
        // Set before any step that can fail and cleared at the very end, so each early return
        // leaves it set and later ramps do not repeat the attempt.
        m_gammaFailed = true;
        GLuint vs = CompileGammaStage(GL_VERTEX_SHADER, kGammaVertexSource);
        GLuint ps = vs ? CompileGammaStage(GL_FRAGMENT_SHADER, kGammaPixelSource) : 0;
        if (!ps) {
            if (vs)
                glDeleteShader(vs);
            return false;
        }
        GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, ps);
        glLinkProgram(program);
        // A shader attached to a program lives on until the program is deleted, so the two stages
        // can be released here whether or not the link succeeded.
        glDeleteShader(vs);
        glDeleteShader(ps);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            os::PlatformLog(os::PlatformLogLevel::Error, "gfx: gamma pass does not link");
            glDeleteProgram(program);
            return false;
        }
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "u_picture"), GLint(kScratchUnit));
        BindGammaBlock(program);
        glUseProgram(0);
        // Program 0 is bound now, so the cache must say so; otherwise the next draw could skip
        // binding its own program.
        m_usedProgram = 0;
        m_gammaProgram = program;
        glGenVertexArrays(1, &m_gammaVao);
        glGenBuffers(1, &m_gammaTable);
        glBindBuffer(GL_UNIFORM_BUFFER, m_gammaTable);
        // 256 levels of four floats make 4096 bytes, the size of the std140 block in the shaders.
        // HwSetGammaRamp overwrites the contents for each new ramp.
        glBufferData(GL_UNIFORM_BUFFER, 256 * 4 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
        // The picture is read as stored: no sRGB decoding, edges clamped.
        for (GLuint* sampler : {&m_gammaNearest, &m_gammaLinear}) {
            glGenSamplers(1, sampler);
            const GLint filter = sampler == &m_gammaNearest ? GL_NEAREST : GL_LINEAR;
            glSamplerParameteri(*sampler, GL_TEXTURE_MIN_FILTER, filter);
            glSamplerParameteri(*sampler, GL_TEXTURE_MAG_FILTER, filter);
            glSamplerParameteri(*sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(*sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            if (m_srgbDecode)
                glSamplerParameteri(*sampler, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
        }
        // Checks the objects created above in one go. On an error everything made so far is
        // deleted, and m_gammaFailed stays set.
        if (GlOk() != kOk) {
            os::PlatformLog(os::PlatformLogLevel::Error, "gfx: gamma pass cannot be made");
            DestroyGammaPass();
            return false;
        }
        m_gammaFailed = false;
        return true;
    }

    // May be called on a partly made pass, as each name is checked, and again later, as all are
    // cleared. Turning m_gammaOn off keeps draws and Present from using the deleted table.
    void DestroyGammaPass() {
        if (m_gammaProgram)
            glDeleteProgram(m_gammaProgram);
        if (m_gammaVao)
            glDeleteVertexArrays(1, &m_gammaVao);
        if (m_gammaTable)
            glDeleteBuffers(1, &m_gammaTable);
        if (m_gammaNearest)
            glDeleteSamplers(1, &m_gammaNearest);
        if (m_gammaLinear)
            glDeleteSamplers(1, &m_gammaLinear);
        m_gammaProgram = m_gammaVao = m_gammaTable = m_gammaNearest = m_gammaLinear = 0;
        m_gammaOn = false;
    }

    // Draws the picture (texture srcTex, w by h) through the gamma table onto
    // the window (dw by dh), in place of the plain copy. The states it
    // touches are marked for the next draw to set again.
    void DrawGammaPass(GLuint srcTex, GLsizei w, GLsizei h, int dw, int dh) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The window's own origin for this pass: clip y = +1 is its top row.
        if (m_clipControl)
            glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        // The tests that could hide part of the picture and the blending are switched off, because
        // the state of the last draw is still in force.
        glViewport(0, 0, dw, dh);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        // The pass has a vertex array object of its own without attributes, as its shader computes
        // the corners from the vertex number. The attribute and index bindings recorded for m_vao
        // thus stay true.
        glBindVertexArray(m_gammaVao);
        glUseProgram(m_gammaProgram);
        glActiveTexture(GL_TEXTURE0 + kScratchUnit);
        glBindTexture(GL_TEXTURE_2D, srcTex);
        // The sampler object supplies the filter and edge mode, and overrides the texture's own
        // settings. That matters for the resolve texture, whose default filter expects mip levels
        // it does not have.
        glBindSampler(kScratchUnit, (dw == w && dh == h) ? m_gammaNearest : m_gammaLinear);
        glBindBufferBase(GL_UNIFORM_BUFFER, kGammaBlockBinding, m_gammaTable);
        // Vertices 0, 1 and 2 lie at (-1,-1), (3,-1) and (-1,3): one triangle whose inner part is
        // the whole window. Unlike two triangles it has no diagonal along which pixels are shaded
        // twice.
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // The scratch unit goes back to having no sampler object, and the regular vertex array and
        // clip origin are restored below, because no dirty bit covers them.
        glBindSampler(kScratchUnit, 0);
        glBindVertexArray(m_vao);
        if (m_clipControl)
            glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        m_usedProgram = 0;
        m_dirty |= DIRTY_Blend | DIRTY_Depth | DIRTY_Stencil | DIRTY_Raster | DIRTY_Viewport;
    }

    // Reads GL's error flag at the end of a group of calls, so the error may stem from any call
    // since the flag was last cleared. Running out of memory has its own result; the rest count as
    // invalid calls.
    Result GlOk() {
        GLenum e = glGetError();
        if (e == GL_NO_ERROR)
            return kOk;
        // Several flags can be set at once. The remaining ones are cleared so that a later check
        // does not report them against another call.
        while (glGetError() != GL_NO_ERROR) {
        }
        return e == GL_OUT_OF_MEMORY ? kErrOutOfVideoMemory : kErrInvalidCall;
    }

    // The storage to create a texture with and to name in compressed uploads; both must use this
    // method so that they agree. Compressed formats without a hardware decoder are stored as plain
    // 8-bit pixels.
    GLenum InternalOf(Format f, const GlFormat& g) const {
        if (g.compressed && !m_s3tc)
            return m_srgbDecode ? GL_SRGB8_ALPHA8 : GL_RGBA8;
        return (m_srgbDecode && g.srgbInternal) ? g.srgbInternal : g.internal;
        (void)f;
    }

    static GLenum DepthAttachment(Format f) { return HasStencil(f) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT; }

    // Attaches a surface by kind: a renderbuffer as a whole, a cube texture by face and level,
    // otherwise a 2D level. Volume slices have no branch here, in line with CheckDeviceFormat
    // refusing volume textures as targets.
    void Attach(GLenum fbo, GLenum attachment, const ImageStore& s, uint32_t face, uint32_t level) {
        if (s.renderbuffer)
            glFramebufferRenderbuffer(fbo, attachment, GL_RENDERBUFFER, s.glName);
        else if (s.glTarget == GL_TEXTURE_CUBE_MAP)
            glFramebufferTexture2D(fbo, attachment, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, s.glName, GLint(level));
        else
            glFramebufferTexture2D(fbo, attachment, GL_TEXTURE_2D, s.glName, GLint(level));
    }

    // Clears all attachments of the framebuffer bound for drawing, so m_drawFbo has to be bound
    // first. Callers that change attachments afterwards also have to set or clear m_attached.
    void DetachDraw() {
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    }

    // Binds the read framebuffer with a single surface attached. The earlier colour and depth
    // attachments are removed first, since leftovers of another size or kind could make it
    // incomplete. Depth surfaces use no colour buffer for reading.
    void BindRead(const ImageStore& s, uint32_t face, uint32_t level) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        Attach(GL_READ_FRAMEBUFFER, s.IsDepth() ? DepthAttachment(s.format) : GL_COLOR_ATTACHMENT0, s, face, level);
        glReadBuffer(s.IsDepth() ? GL_NONE : GL_COLOR_ATTACHMENT0);
    }

    // What m_drawFbo currently has attached, kept to avoid rebuilding it. A cleared record has
    // valid false, while a wanted set has it true, so the two never compare equal and clearing
    // forces a rebuild even if no target is set.
    struct Attached {
        GLuint color[kMaxRenderTargets] = {};
        uint32_t colorSub[kMaxRenderTargets] = {};
        GLuint depth = 0;
        bool valid = false;
        bool operator==(const Attached&) const = default;
    };

    // Binds the draw framebuffer and makes its attachments match the chosen targets. It does
    // nothing while the targets are not dirty, so code that binds another draw framebuffer must
    // set that bit.
    Result ApplyTargets() {
        if (!(m_dirty & DIRTY_Targets))
            return kOk;
        m_dirty &= ~DIRTY_Targets;
        Attached want;
        want.valid = true;
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
            if (m_rt[i]) {
                want.color[i] = m_rt[i]->store->glName;
                // Packs face and level into one number, as targets may differ only in these: face
                // 2, level 3 gives 131. This works as long as levels stay below 64.
                want.colorSub[i] = m_rt[i]->face * 64 + m_rt[i]->level;
            }
        want.depth = m_ds ? m_ds->store->glName : 0;
        // Bound even if the attachments prove unchanged, because the dirty bit may have been set
        // by code that bound another framebuffer.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        if (want == m_attached)
            return kOk;
        DetachDraw();
        GLenum buffers[kMaxRenderTargets];
        GLsizei n = 0;
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
            if (m_rt[i]) {
                Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, *m_rt[i]->store, m_rt[i]->face, m_rt[i]->level);
                buffers[i] = GL_COLOR_ATTACHMENT0 + i;
                // Counts up to the last target in use, with gaps filled by GL_NONE. Targets 0 and
                // 2 give n = 3 and the list colour 0, none, colour 2, so that shader output i
                // still goes to target i.
                n = GLsizei(i + 1);
            } else {
                buffers[i] = GL_NONE;
            }
        }
        if (m_ds)
            Attach(GL_DRAW_FRAMEBUFFER, DepthAttachment(m_ds->store->format), *m_ds->store, 0, 0);
        glDrawBuffers(n, buffers);
        GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            os::PlatformLog(os::PlatformLogLevel::Error,
                            "gfx: render targets do not go together (status 0x%x)", status);
            // The rejected set is forgotten and the bit set again, so the next draw tries once
            // more instead of drawing to an incomplete framebuffer.
            m_attached = {};
            m_dirty |= DIRTY_Targets;
            return kErrInvalidCall;
        }
        m_attached = want;
        return kOk;
    }

    // The pixel stage of m_ps in a form other than the one it was created
    // in, compiled at first use (0 when it does not compile: the created
    // stage then serves, its alpha test passing every pixel, and a draw
    // that would write through the gamma table leaves that to Present).
    GLuint PixelStage(uint32_t form) {
        if (form == PIXEL_AlphaTest)
            return m_ps->glName;
        // A form that fails to compile is stored as 0, so the compiler runs, and the error is
        // logged, once per shader and form rather than at each draw.
        auto& stages = m_pixelForms[form];
        auto it = stages.find(m_ps->serial);
        if (it == stages.end())
            it = stages.emplace(m_ps->serial, CompileStage(*m_ps, form)).first;
        return it->second;
    }

    // Whether this draw qualifies to write through the gamma table (see
    // Device::SetGammaRamp): it then covers the back buffer whole, so that
    // what it writes is the picture Present shows.
    bool RampDrawQualifies(bool alphaTest) const {
        // Without an active ramp, the draw's own request and the back buffer as target 0, Present
        // has to apply the ramp. The stores are compared because different surface objects can
        // refer to the same image.
        if (!m_gammaOn || !m_rs[RS_GammaRampWrite] || !m_backBuffer || !m_rt[0] ||
            m_rt[0]->store != m_backBuffer->store)
            return false;
        for (uint32_t i = 1; i < kMaxRenderTargets; ++i)
            if (m_rt[i])
                return false;
        // Each state tested here could leave pixels or colour channels of the back buffer without
        // the ramp, or change the value after the table lookup: blending, for example, would mix
        // corrected and uncorrected colours. The gamma ending has no alpha test either, so a draw
        // that needs one is refused.
        const uint32_t rgb = kColorWriteRed | kColorWriteGreen | kColorWriteBlue;
        if (alphaTest || m_rs[RS_AlphaBlendEnable] || (m_rs[RS_ZEnable] && m_ds) || m_rs[RS_StencilEnable] ||
            m_rs[RS_SrgbWriteEnable] || m_rs[RS_ScissorTestEnable] || m_rs[RS_FillMode] != FILL_Solid ||
            (m_rs[RS_ColorWriteEnable] & rgb) != rgb)
            return false;
        const ImageStore& bb = *m_backBuffer->store;
        return m_viewport.x == 0 && m_viewport.y == 0 && m_viewport.width == bb.width &&
               m_viewport.height == bb.height;
    }

    // Target 0 keeps no alpha and the draw writes red, green and blue
    // without blending: the mask takes alpha in and the stage writes 1
    // there, so that the rasteriser stores whole pixels instead of reading
    // each one back to keep a channel the target does not have.
    bool AlphaOneQualifies() const {
        // Alpha in the mask must be off, as a draw that already writes alpha needs no help, and
        // all three colours must be on. Blending rules it out because a source alpha forced to 1
        // would change the blend.
        const uint32_t rgb = kColorWriteRed | kColorWriteGreen | kColorWriteBlue;
        return m_rt[0] && !GetFormatInfo(m_rt[0]->store->format).hasAlpha && !m_rs[RS_AlphaBlendEnable] &&
               (m_rs[RS_ColorWriteEnable] & 0xF) == rgb;
    }

    // The program of the bound stages, linked at first use. While the alpha
    // test passes every pixel (off, or ALWAYS) the pixel stage is the one
    // without the test: a stage that may discard keeps the driver from
    // testing depth before shading, which costs depth-only passes (the
    // shadow casters) most of their time on software rasterisers. A draw
    // that qualifies to write the gamma ramp takes the stage that writes
    // through the table.
    Program* UseProgram() {
        // Answers the program for the current shaders and states. It first settles the form of the
        // pixel stage, then finds or links the pair. It may set DIRTY_ColorMask, so Flush has to
        // call it before it reads the dirty bits.
        const bool alphaTest = m_rs[RS_AlphaTestEnable] && m_rs[RS_AlphaFunc] != CMP_Always;
        bool ramp = RampDrawQualifies(alphaTest);
        bool alphaOne = AlphaOneQualifies();
        // Choosing the ramp first is sound because a draw with an active alpha test never
        // qualifies for it. Adding the alpha-one offset turns form 1 into 4, for example.
        uint32_t form = ramp ? PIXEL_GammaRamp : alphaTest ? PIXEL_AlphaTest : PIXEL_Untested;
        if (alphaOne)
            form += PIXEL_AlphaOne;
        GLuint pixelStage = PixelStage(form);
        // Falls back to the stage compiled at creation. Both special effects are dropped along
        // with the form, since that stage neither reads the table nor forces alpha to 1, and the
        // colour mask and Present have to know.
        if (!pixelStage) {
            ramp = alphaOne = false;
            form = PIXEL_AlphaTest;
            pixelStage = m_ps->glName;
        }
        m_rampDraw = ramp;
        // The mask of target 0 depends on this choice, which can change between draws although no
        // render state did, hence the extra dirty bit.
        if (alphaOne != m_alphaOne) {
            m_alphaOne = alphaOne;
            m_dirty |= DIRTY_ColorMask;
        }
        if (m_rampDraw)
            glBindBufferBase(GL_UNIFORM_BUFFER, kGammaBlockBinding, m_gammaTable);
        auto& programs = m_programs[form];
        // Vertex serial 3 and pixel serial 7 make the key 0x0000000300000007. Serials are used
        // rather than GL names, since names can be reused after deletion.
        uint64_t key = (uint64_t(m_vs->serial) << 32) | m_ps->serial;
        auto it = programs.find(key);
        if (it == programs.end()) {
            Program p;
            p.name = glCreateProgram();
            glAttachShader(p.name, m_vs->glName);
            glAttachShader(p.name, pixelStage);
            glLinkProgram(p.name);
            GLint ok = 0;
            glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
            if (!ok) {
                char log[2048] = {};
                glGetProgramInfoLog(p.name, sizeof log - 1, nullptr, log);
                os::PlatformLog(os::PlatformLogLevel::Error, "gfx: shaders do not link:\n%s", log);
                glDeleteProgram(p.name);
                m_rampDraw = false;
                return nullptr;
            }
            // glUniform1i acts on the program in use, and the sampler units below are set only
            // this once, right after linking.
            glUseProgram(p.name);
            auto loc = [&](const char* name, GLint* count) {
                GLint l = glGetUniformLocation(p.name, name);
                if (count && l >= 0) {
                    // The active size of an array: the highest register the code reads + 1.
                    GLint n = 0;
                    glGetProgramiv(p.name, GL_ACTIVE_UNIFORMS, &n);
                    for (GLint u = 0; u < n; ++u) {
                        char uname[64];
                        GLint size = 0;
                        GLenum type = 0;
                        glGetActiveUniform(p.name, GLuint(u), sizeof uname, nullptr, &size, &type, uname);
                        // GL lists an array as "kyv_vc[0]", so the bracket must follow the name
                        // directly. If the linked code has 40 active registers in it, the count
                        // becomes 40 and Flush uploads 40 instead of 256.
                        if (std::strncmp(uname, name, std::strlen(name)) == 0 && uname[std::strlen(name)] == '[')
                            *count = size;
                    }
                }
                return l;
            };
            p.vc = loc("kyv_vc", &p.vcCount);
            p.vi = loc("kyv_vi", &p.viCount);
            p.vb = loc("kyv_vb", &p.vbCount);
            p.pc = loc("kyv_pc", &p.pcCount);
            p.pi = loc("kyv_pi", &p.piCount);
            p.pb = loc("kyv_pb", &p.pbCount);
            p.alpha = loc("kyv_alphaTest", nullptr);
            p.adjust = loc("kyv_pixelAdjust", nullptr);
            char name[16];
            for (uint32_t i = 0; i < kPixelSamplerCount; ++i) {
                std::snprintf(name, sizeof name, "kyv_s%u", i);
                GLint l = glGetUniformLocation(p.name, name);
                if (l >= 0)
                    glUniform1i(l, GLint(i));
            }
            // Vertex-stage samplers use the units after the sixteen pixel ones, so kyv_vs1 reads
            // unit 17. This is the slot order of the texture and sampler arrays.
            for (uint32_t i = 0; i < kVertexSamplerCount; ++i) {
                std::snprintf(name, sizeof name, "kyv_vs%u", i);
                GLint l = glGetUniformLocation(p.name, name);
                if (l >= 0)
                    glUniform1i(l, GLint(kPixelSamplerCount + i));
            }
            BindGammaBlock(p.name);
            it = programs.emplace(key, p).first;
            m_usedProgram = 0;
        }
        Program* p = &it->second;
        if (m_usedProgram != p->name) {
            glUseProgram(p->name);
            m_usedProgram = p->name;
        }
        return p;
    }

    // Binds the slot's texture if it changed and rewrites the slot's sampler object from its
    // states. An empty slot binds texture 0 as a 2D texture. Flush calls it for the slots marked
    // dirty.
    void ApplySampler(uint32_t slot) {
        ImageStore* s = m_textures[slot] ? StoreOf(m_textures[slot]) : nullptr;
        GLuint name = s ? s->glName : 0;
        GLenum target = s ? s->glTarget : GL_TEXTURE_2D;
        if (m_boundTex[slot] != name || m_boundTarget[slot] != target) {
            glActiveTexture(GL_TEXTURE0 + slot);
            // A unit has a separate binding for each texture target. When the slot switches kind,
            // say from 2D to cube, the old binding is emptied so that the unit holds just the
            // texture recorded in the cache.
            if (m_boundTex[slot] && m_boundTarget[slot] != target)
                glBindTexture(m_boundTarget[slot], 0);
            glBindTexture(target, name);
            m_boundTex[slot] = name;
            m_boundTarget[slot] = target;
        }
        const uint32_t* ss = m_ss[slot];
        GLuint smp = m_samplers[slot];
        // A mipmap filter on an image with a single level is pointless, so such images, like those
        // with mip filtering off, get a plain minification filter.
        bool mipped = s && s->levels > 1;
        GLenum minf;
        bool minLinear = ss[SS_MinFilter] >= TEXF_Linear;
        if (ss[SS_MipFilter] == TEXF_None || !mipped)
            minf = minLinear ? GL_LINEAR : GL_NEAREST;
        else if (ss[SS_MipFilter] == TEXF_Point)
            minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else
            minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, GLint(minf));
        glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, ss[SS_MagFilter] >= TEXF_Linear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, GLint(GlAddress(ss[SS_AddressU])));
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, GLint(GlAddress(ss[SS_AddressV])));
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, GLint(GlAddress(ss[SS_AddressW])));
        // The border colour is packed with alpha in the top byte, then red, green and blue:
        // 0xFF000000 is opaque black.
        uint32_t bc = ss[SS_BorderColor];
        GLfloat border[4] = {float((bc >> 16) & 255) / 255.0f, float((bc >> 8) & 255) / 255.0f, float(bc & 255) / 255.0f,
                             float(bc >> 24) / 255.0f};
        glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
        float bias;
        // Float states are kept as their bit pattern in a 32-bit number, so the bytes are copied;
        // a conversion would turn 0xBF800000, which is -1.0, into about 3.2 billion.
        std::memcpy(&bias, &ss[SS_MipMapLodBias], 4);
        glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, bias);
        // SS_MaxMipLevel names the largest image that may be used, and level 0 is the largest, so
        // it becomes GL's lower limit: a value of 2 keeps levels 0 and 1 from being sampled.
        glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, float(ss[SS_MaxMipLevel]));
        if (m_caps.anisotropy) {
            bool aniso = ss[SS_MinFilter] == TEXF_Anisotropic || ss[SS_MagFilter] == TEXF_Anisotropic;
            // Keeps the request between 1 and what the device reports: 16 on a device limited to 8
            // gives 8, and 0 gives 1. Without an anisotropic filter the value goes back to 1, as
            // the sampler object keeps its former setting.
            float a = aniso ? float(std::clamp<uint32_t>(ss[SS_MaxAnisotropy], 1, m_caps.maxAnisotropy)) : 1.0f;
            glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
        }
        if (m_srgbDecode)
            glSamplerParameteri(smp, GL_TEXTURE_SRGB_DECODE_EXT, ss[SS_SrgbTexture] ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT);
    }

    // Makes GL match the requested state before a draw, in this order: targets, program, dirty
    // state groups, uniforms, samplers. A failure in the first two returns before the other dirty
    // bits are cleared, so the next draw still applies them.
    Result Flush() {
        Result r = ApplyTargets();
        if (Failed(r))
            return r;
        if (!m_vs->glName || !m_ps->glName)
            return kErrInvalidCall;
        Program* p = UseProgram();
        if (!p)
            return kErrInvalidCall;
        // Read after UseProgram, which may have marked the colour mask; a copy taken earlier would
        // miss that, and the draw would use the old mask.
        uint32_t d = m_dirty;
        if (d & DIRTY_Blend) {
            if (m_rs[RS_AlphaBlendEnable])
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            // The two combined factors set source and destination at once: BothSrcAlpha stands for
            // source alpha with inverse source alpha, whatever RS_DestBlend says. This happens
            // before the alpha factors are derived, so they follow unless they are set separately.
            uint32_t src = m_rs[RS_SrcBlend], dst = m_rs[RS_DestBlend];
            if (src == BLEND_BothSrcAlpha) {
                src = BLEND_SrcAlpha;
                dst = BLEND_InvSrcAlpha;
            } else if (src == BLEND_BothInvSrcAlpha) {
                src = BLEND_InvSrcAlpha;
                dst = BLEND_SrcAlpha;
            }
            bool sep = m_rs[RS_SeparateAlphaBlendEnable] != 0;
            uint32_t srcA = sep ? m_rs[RS_SrcBlendAlpha] : src, dstA = sep ? m_rs[RS_DestBlendAlpha] : dst;
            glBlendFuncSeparate(GlBlend(src, false), GlBlend(dst, false), GlBlend(srcA, true), GlBlend(dstA, true));
            glBlendEquationSeparate(GlBlendOp(m_rs[RS_BlendOp]), GlBlendOp(sep ? m_rs[RS_BlendOpAlpha] : m_rs[RS_BlendOp]));
            uint32_t f = m_rs[RS_BlendFactor];
            glBlendColor(float((f >> 16) & 255) / 255.0f, float((f >> 8) & 255) / 255.0f, float(f & 255) / 255.0f,
                         float(f >> 24) / 255.0f);
        }
        if (d & DIRTY_Depth) {
            // With GL's depth test off there are no depth writes either. A draw without a depth
            // surface is treated as if the test were disabled.
            if (m_rs[RS_ZEnable] && m_ds)
                glEnable(GL_DEPTH_TEST);
            else
                glDisable(GL_DEPTH_TEST);
            glDepthMask(m_rs[RS_ZWriteEnable] ? GL_TRUE : GL_FALSE);
            glDepthFunc(GlCmp(m_rs[RS_ZFunc]));
        }
        if (d & DIRTY_Stencil) {
            if (m_rs[RS_StencilEnable])
                glEnable(GL_STENCIL_TEST);
            else
                glDisable(GL_STENCIL_TEST);
            GLint ref = GLint(m_rs[RS_StencilRef] & 0xFF);
            GLuint mask = m_rs[RS_StencilMask];
            // Outside two-sided mode the back faces get the same settings as the front ones,
            // because GL keeps both sets at all times and would otherwise go on using the last
            // two-sided values for them.
            bool two = m_rs[RS_TwoSidedStencilMode] != 0;
            glStencilFuncSeparate(GL_FRONT, GlCmp(m_rs[RS_StencilFunc]), ref, mask);
            glStencilOpSeparate(GL_FRONT, GlStencilOp(m_rs[RS_StencilFail]), GlStencilOp(m_rs[RS_StencilZFail]),
                                GlStencilOp(m_rs[RS_StencilPass]));
            glStencilFuncSeparate(GL_BACK, GlCmp(m_rs[two ? RS_CcwStencilFunc : RS_StencilFunc]), ref, mask);
            glStencilOpSeparate(GL_BACK, GlStencilOp(m_rs[two ? RS_CcwStencilFail : RS_StencilFail]),
                                GlStencilOp(m_rs[two ? RS_CcwStencilZFail : RS_StencilZFail]),
                                GlStencilOp(m_rs[two ? RS_CcwStencilPass : RS_StencilPass]));
            glStencilMask(m_rs[RS_StencilWriteMask]);
        }
        if (d & DIRTY_Raster) {
            // The front face is set to clockwise on screen in Start, so removing clockwise
            // triangles means culling GL_FRONT, and the default CULL_Ccw culls GL_BACK.
            switch (m_rs[RS_CullMode]) {
            case CULL_Cw: glEnable(GL_CULL_FACE); glCullFace(GL_FRONT); break; // front = clockwise
            case CULL_Ccw: glEnable(GL_CULL_FACE); glCullFace(GL_BACK); break;
            default: glDisable(GL_CULL_FACE); break;
            }
            uint32_t fill = m_rs[RS_FillMode];
            glPolygonMode(GL_FRONT_AND_BACK, fill == FILL_Point ? GL_POINT : fill == FILL_Wireframe ? GL_LINE : GL_FILL);
            // Both biases are float bit patterns. GL's units are multiples of the smallest depth
            // step, so a bias of 0.0001 becomes 0.0001 * 16777215, or about 1678 units.
            float bias, slope;
            std::memcpy(&bias, &m_rs[RS_DepthBias], 4);
            std::memcpy(&slope, &m_rs[RS_SlopeScaleDepthBias], 4);
            if (bias != 0.0f || slope != 0.0f) {
                glEnable(GL_POLYGON_OFFSET_FILL);
                glEnable(GL_POLYGON_OFFSET_LINE);
                // The constant bias is in depth units: one step of a 24-bit buffer.
                glPolygonOffset(slope, bias * 16777215.0f);
            } else {
                glDisable(GL_POLYGON_OFFSET_FILL);
                glDisable(GL_POLYGON_OFFSET_LINE);
            }
            if (m_rs[RS_MultisampleAntialias])
                glEnable(GL_MULTISAMPLE);
            else
                glDisable(GL_MULTISAMPLE);
            float ps;
            std::memcpy(&ps, &m_rs[RS_PointSize], 4);
            glPointSize(std::clamp(ps, 1.0f, std::max(1.0f, m_caps.maxPointSize)));
        }
        if (d & DIRTY_ColorMask) {
            // The four state ids are not in one run, hence the table. It has four entries, so
            // kMaxRenderTargets must not exceed that.
            const uint32_t states[4] = {RS_ColorWriteEnable, RS_ColorWriteEnable1, RS_ColorWriteEnable2,
                                        RS_ColorWriteEnable3};
            for (GLuint i = 0; i < kMaxRenderTargets; ++i) {
                uint32_t m = m_rs[states[i]];
                // Only the mask sent to GL gains the alpha bit; the render state keeps the
                // caller's value, which AlphaOneQualifies tests again at the next draw.
                if (i == 0 && m_alphaOne)
                    m |= kColorWriteAlpha;
                glColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
            }
        }
        if (d & DIRTY_Srgb) {
            if (m_rs[RS_SrgbWriteEnable])
                glEnable(GL_FRAMEBUFFER_SRGB);
            else
                glDisable(GL_FRAMEBUFFER_SRGB);
        }
        if (d & DIRTY_Viewport) {
            glViewport(GLint(m_viewport.x), GLint(m_viewport.y), GLsizei(m_viewport.width), GLsizei(m_viewport.height));
            glDepthRange(m_viewport.minZ, m_viewport.maxZ);
            // The pixel shift depends on the viewport size and lives in each program, so raising
            // the serial makes every program refresh it when it is next used.
            ++m_viewportSerial;
        }
        if (d & DIRTY_Scissor) {
            if (m_rs[RS_ScissorTestEnable])
                glEnable(GL_SCISSOR_TEST);
            else
                glDisable(GL_SCISSOR_TEST);
            glScissor(m_scissor.left, m_scissor.top, m_scissor.right - m_scissor.left, m_scissor.bottom - m_scissor.top);
        }
        if (d & DIRTY_AlphaTest)
            ++m_alphaSerial;
        if (d & DIRTY_Vertex)
            ApplyVertexInput();
        // Cleared only now that each group has been applied. The uniforms below do not go by these
        // bits but by serials, since a program that is not in use now still has to catch up later.
        m_dirty = 0;

        // Per-program uniforms.
        if (p->viewportSerial != m_viewportSerial && p->adjust >= 0) {
            // Half a pixel less 1/32 so that edges through pixel centres fall
            // on the side the top-left fill rule gives them.
            glUniform2f(p->adjust, (15.0f / 16.0f) / float(m_viewport.width),
                        -(15.0f / 16.0f) / float(m_viewport.height));
            // For a viewport 1280 wide the shift is 0.9375 / 1280 in clip units. As 2 units span
            // 1280 pixels, that is 0.46875 pixel, or 1/2 - 1/32; it goes to the right and, through
            // the negative y, downwards.
            p->viewportSerial = m_viewportSerial;
        }
        // Code 8 means "always" and lets the created stage pass every pixel when the test is off,
        // which it needs when it stands in for a form that did not compile.
        if (p->alphaSerial != m_alphaSerial && p->alpha >= 0) {
            glUniform2i(p->alpha, m_rs[RS_AlphaTestEnable] ? GLint(m_rs[RS_AlphaFunc]) : 8,
                        GLint(m_rs[RS_AlphaRef] & 0xFF));
            p->alphaSerial = m_alphaSerial;
        }
        // One serial covers all six register arrays, so a change in one of them uploads every
        // array the program uses. The active counts keep that small. GL accepts integers for the
        // boolean arrays and takes anything other than 0 as true.
        if (p->constSerial != m_constSerial) {
            if (p->vc >= 0) glUniform4fv(p->vc, p->vcCount, m_vc);
            if (p->vi >= 0) glUniform4iv(p->vi, p->viCount, m_vi);
            if (p->vb >= 0) glUniform1iv(p->vb, p->vbCount, m_vb);
            if (p->pc >= 0) glUniform4fv(p->pc, p->pcCount, m_pc);
            if (p->pi >= 0) glUniform4iv(p->pi, p->piCount, m_pi);
            if (p->pb >= 0) glUniform1iv(p->pb, p->pbCount, m_pb);
            p->constSerial = m_constSerial;
        }
        // Samplers whose state or texture changed.
        uint32_t ds = m_dirtySamplers;
        // Visits the set bits from the lowest up: for 0b10010 it handles slot 1, then slot 4.
        // Subtracting 1 and masking clears the bit just handled. The slot check guards against
        // bits beyond the sampler arrays.
        while (ds) {
            uint32_t slot = uint32_t(__builtin_ctz(ds));
            ds &= ds - 1;
            if (slot < kSamplerSlotCount)
                ApplySampler(slot);
        }
        m_dirtySamplers = 0;
        return kOk;
    }

    // Points the attributes at the current streams as the vertex declaration describes, then
    // enables just the ones in use and binds the index buffer. It changes m_vao, which has to be
    // bound. Elements without a location or without a buffer on their stream are left out.
    void ApplyVertexInput() {
        uint32_t used = 0;
        for (const VertexElement& e : m_decl->elements) {
            int loc = AttribLocation(e.usage, e.usageIndex);
            if (loc < 0)
                continue;
            const Stream& s = m_streams[e.stream];
            if (!s.vb)
                continue;
            AttribFormat a = GlAttrib(e.type);
            // glVertexAttribPointer remembers the buffer bound to GL_ARRAY_BUFFER at the time of
            // the call, so it is bound right before each pointer. The position is the stream's
            // offset plus the element's own.
            glBindBuffer(GL_ARRAY_BUFFER, s.vb->store.glName);
            glVertexAttribPointer(GLuint(loc), a.size, a.type, a.normalized, GLsizei(s.stride),
                                  reinterpret_cast<const void*>(uintptr_t(s.offset) + e.offset));
            used |= 1u << loc;
        }
        // The exclusive or leaves the attributes that have to change: with 0b1001 used and 0b0011
        // enabled it is 0b1010, so 1 is disabled and 3 enabled. An attribute left enabled could
        // read from a buffer that no longer exists; a disabled one supplies a constant.
        uint32_t change = used ^ m_enabledAttribs;
        for (uint32_t i = 0; i < 16; ++i)
            if (change & (1u << i)) {
                if (used & (1u << i))
                    glEnableVertexAttribArray(i);
                else
                    glDisableVertexAttribArray(i);
            }
        m_enabledAttribs = used;
        GLuint ib = m_ib ? m_ib->store.glName : 0;
        // The index buffer binding is part of the vertex array object and survives between draws,
        // so it is set only when it changes. Code that deletes a buffer resets the cache.
        if (ib != m_boundIb) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib);
            m_boundIb = ib;
        }
    }

    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    SDL_Cursor* m_cursor = nullptr;
    // True when Start created the window; a window passed in belongs to the caller and is not
    // destroyed here.
    bool m_ownWindow = false;
    bool m_clipControl = false, m_srgbDecode = false, m_s3tc = false, m_debugGroups = false;
    GLuint m_vao = 0, m_drawFbo = 0, m_readFbo = 0;
    GLuint m_samplers[kSamplerSlotCount] = {};
    // The texture and target last bound to each slot's unit, so that ApplySampler can skip
    // needless binds. They hold only as long as other code binds textures on the scratch unit.
    GLuint m_boundTex[kSamplerSlotCount] = {};
    GLenum m_boundTarget[kSamplerSlotCount] = {};
    GLuint m_boundIb = 0;
    // The program last put in use, or 0 when that is unknown; setting it to 0 makes the next draw
    // bind its program again.
    GLuint m_usedProgram = 0;
    GLuint m_resolveTex = 0;
    GLuint m_gammaProgram = 0, m_gammaVao = 0, m_gammaTable = 0, m_gammaNearest = 0, m_gammaLinear = 0;
    bool m_gammaOn = false;     // the ramp is not the identity and the pass is ready
    bool m_gammaFailed = false; // the pass could not be made
    bool m_rampDraw = false;    // the draw being made writes through the gamma table
    bool m_rampWritten = false; // since the last Present: the back buffer holds the ramp
    bool m_alphaOne = false;    // target 0 written whole, alpha 1 (AlphaOneQualifies)
    GLsizei m_resolveW = 0, m_resolveH = 0;
    // One bit per attribute location enabled in m_vao; ApplyVertexInput compares it with what the
    // next draw needs.
    uint32_t m_enabledAttribs = 0;
    // Raised when the viewport or alpha test is applied. They start above the 0 of a new Program,
    // so its first use counts as out of date.
    uint32_t m_viewportSerial = 1, m_alphaSerial = 1;
    Attached m_attached;
    Program* m_program = nullptr;
    // Programs by (vertex serial, pixel serial), per form of the pixel stage.
    std::unordered_map<uint64_t, Program> m_programs[PIXEL_FormCount];
    // The pixel stages built in another form than their own, by shader
    // serial; 0: does not compile. (Entry PIXEL_AlphaTest stays empty.)
    std::unordered_map<uint32_t, GLuint> m_pixelForms[PIXEL_FormCount];
};

// The factory: it knows what the adapter can do, answers the format and mode questions and creates
// devices. Its answers come from a single probe in Start, so a device is created with the
// capabilities measured there.
class GlObject final : public Object {
public:
    // Opens a small hidden window with a context, measures, and closes both again before
    // returning. Each failure answers kErrNotAvailable. A context that is too old does not return
    // at once, so the cleanup at the end runs for it too.
    Result Start() {
        if (!VideoUp()) {
            os::PlatformLog(os::PlatformLogLevel::Error, "gfx: no video subsystem: %s", SDL_GetError());
            return kErrNotAvailable;
        }
        m_videoUp = true;
        // A hidden window and context tell what the adapter can do.
        os::SetOpenGlContextAttributes();
        SDL_Window* w = SDL_CreateWindow("kyv probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!w) {
            os::PlatformLog(os::PlatformLogLevel::Error, "gfx: cannot create a window: %s", SDL_GetError());
            return kErrNotAvailable;
        }
        SDL_GLContext ctx = SDL_GL_CreateContext(w);
        if (!ctx) {
            os::PlatformLog(os::PlatformLogLevel::Error, "gfx: no OpenGL 3.3 core context: %s",
                            SDL_GetError());
            SDL_DestroyWindow(w);
            return kErrNotAvailable;
        }
        SDL_GL_MakeCurrent(w, ctx);
        Result r = kOk;
        if (epoxy_gl_version() < 33) {
            r = kErrNotAvailable;
        } else {
            m_caps = ProbeCaps(&m_clipControl);
            // Multisampling is not part of the capability record, so the limit is kept apart for
            // CheckDeviceMultiSampleType.
            glGetIntegerv(GL_MAX_SAMPLES, &m_maxSamples);
            const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
            const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
            std::snprintf(m_id.description, sizeof m_id.description, "%s", renderer ? renderer : "");
            std::snprintf(m_id.driver, sizeof m_id.driver, "%s", version ? version : "");
            std::snprintf(m_id.deviceName, sizeof m_id.deviceName, "%s", "display0");
            std::string v = vendor ? vendor : "";
            // Vendor and renderer are searched as one text, since the maker's name may stand in
            // either. Case matters, so the short three-letter name is not found inside a word such
            // as "Corporation". A text without a match leaves the id at 0.
            std::string vr = v + " " + (renderer ? renderer : "");
            if (vr.find("NVIDIA") != std::string::npos)
                m_id.vendorId = 0x10DE;
            else if (vr.find("ATI") != std::string::npos || vr.find("AMD") != std::string::npos)
                m_id.vendorId = 0x1002;
            else if (vr.find("Intel") != std::string::npos)
                m_id.vendorId = 0x8086;
            // Mesa's software rasterisers go by the vendor id Mesa reports
            // for its own devices, so that the device rules can tell them
            // from a graphics card.
            if (IsSoftwareRenderer(renderer ? renderer : ""))
                m_id.vendorId = kSoftwareRasterizerVendorId;
            // Driver version from the version text's numbers ("4.5 (Core Profile) Mesa 22.3.6").
            unsigned part[4] = {};
            // With "Mesa 22.3.6" in the text the numbers go into the last three parts, as 22, 3
            // and 6, and the version becomes 0x0000001600030006. Any other text gives its first
            // two numbers as the top two parts. Numbers that cannot be read stay 0.
            const char* t = version ? std::strstr(version, "Mesa ") : nullptr;
            if (t)
                std::sscanf(t + 5, "%u.%u.%u", &part[1], &part[2], &part[3]);
            else if (version)
                std::sscanf(version, "%u.%u", &part[0], &part[1]);
            m_id.driverVersion = uint64_t(part[0] & 0xFFFF) << 48 | uint64_t(part[1] & 0xFFFF) << 32 |
                                 uint64_t(part[2] & 0xFFFF) << 16 | (part[3] & 0xFFFF);
        }
        // The context is taken off the thread before it is deleted, and the window goes last. The
        // devices made later create contexts of their own.
        SDL_GL_MakeCurrent(w, nullptr);
        SDL_GL_DeleteContext(ctx);
        SDL_DestroyWindow(w);
        return r;
    }

    ~GlObject() override {
        if (m_videoUp)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    DeviceKind Kind() const override { return DeviceKind::OpenGL; }

    // Accepts an X8R8G8B8 display with a back buffer of the same layout, with or without alpha.
    // The windowed flag makes no difference.
    Result CheckDeviceType(Format display, Format backBuffer, bool) override {
        bool ok = display == Format::X8R8G8B8 && (backBuffer == Format::X8R8G8B8 || backBuffer == Format::A8R8G8B8);
        return ok ? kOk : kErrNotAvailable;
    }

    Result CheckDeviceFormat(Format, uint32_t usage, ResourceType type, Format format) override {
        GlFormat g = GlFormatOf(format);
        if (!g.internal)
            return kErrNotAvailable;
        FormatInfo info = GetFormatInfo(format);
        if ((usage & kUsageDepthStencil) != info.depth)
            return kErrNotAvailable;
        // A target must be something that the framebuffer code can attach: compressed images
        // cannot be drawn to, and Attach has no way to select a volume slice.
        if ((usage & kUsageRenderTarget) && (g.compressed || format == Format::R8G8B8 || type == ResourceType::VolumeTexture))
            return kErrNotAvailable;
        return kOk;
    }

    // Answers whether a format can be stored with a number of samples. quality, if asked for, is 1
    // on success and 0 on refusal, and is written in both cases.
    Result CheckDeviceMultiSampleType(Format format, bool, uint32_t samples, uint32_t* quality) override {
        if (quality)
            *quality = 0;
        GlFormat g = GlFormatOf(format);
        if (!g.internal || g.compressed)
            return kErrNotAvailable;
        // 0 means no multisampling and passes. 1 is not a sample count but the non-maskable type,
        // which is not offered. With a driver limit of 8, counts from 2 to 8 pass and 16 is
        // refused.
        if (samples == 1 || samples > 16 || (samples > 1 && int(samples) > m_maxSamples))
            return kErrNotAvailable;
        if (quality)
            *quality = 1;
        return kOk;
    }

    Result GetDeviceCaps(Caps* caps) override {
        if (!caps)
            return kErrInvalidCall;
        *caps = m_caps;
        return kOk;
    }

    Result GetAdapterIdentifier(AdapterIdentifier* id) override {
        if (!id)
            return kErrInvalidCall;
        *id = m_id;
        return kOk;
    }

    // Lists modes for X8R8G8B8 alone and for the first display. A negative count from SDL, its
    // sign of an error, is answered as 0.
    uint32_t GetAdapterModeCount(Format format) override {
        if (format != Format::X8R8G8B8)
            return 0;
        int n = SDL_GetNumDisplayModes(0);
        return n > 0 ? uint32_t(n) : 0;
    }

    // The index runs from 0 to the count less one; SDL refuses others, and this answers
    // kErrInvalidCall without changing *mode. Modes are reported as X8R8G8B8 whatever pixel format
    // SDL names.
    Result EnumAdapterModes(Format format, uint32_t index, DisplayMode* mode) override {
        SDL_DisplayMode m{};
        if (!mode || format != Format::X8R8G8B8 || SDL_GetDisplayMode(0, int(index), &m) != 0)
            return kErrInvalidCall;
        *mode = DisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), Format::X8R8G8B8};
        return kOk;
    }

    // Creates and starts a device from a copy of the parameters. On success the caller's record
    // receives the values in use, such as the back buffer size and the window. If the start fails,
    // *device is null and the record stays as it was.
    Result CreateDevice(void* window, uint32_t, PresentParams* params, Device** device) override {
        if (!params || !device)
            return kErrInvalidCall;
        *device = nullptr;
        PresentParams p = *params;
        // A window in the parameters takes precedence over the separate argument. If both are
        // null, Start makes a hidden one.
        if (!p.deviceWindow)
            p.deviceWindow = window;
        if (p.backBufferFormat != Format::X8R8G8B8 && p.backBufferFormat != Format::A8R8G8B8)
            return kErrInvalidCall;
        // The constructor only stores the parameters; Start does the work that can fail, since it
        // can answer a result code.
        auto* d = new GlDevice(p, m_caps);
        Result r = d->Start(m_clipControl);
        if (Failed(r)) {
            d->Release();
            return r;
        }
        *params = d->m_params;
        *device = d;
        return kOk;
    }

private:
    bool m_videoUp = false;
    // The probe's answer, handed to each device's Start, which sets up its clip space by it and
    // does not test again.
    bool m_clipControl = false;
    GLint m_maxSamples = 0;
    Caps m_caps;
    AdapterIdentifier m_id;
};

} // namespace
} // namespace detail

// The entry point of the layer. A version other than the one this code was built with gives null,
// so a caller with different declarations cannot go on to use the object. A recording object is
// made without touching SDL or GL.
Object* CreateObject(DeviceKind kind, uint32_t version) {
    if (version != kLayerVersion)
        return nullptr;
    if (kind == DeviceKind::Recording)
        return detail::CreateRecordingObject();
    auto* o = new detail::GlObject;
    if (Failed(o->Start())) {
        // The object exists although its start failed, so the reference is given back and the
        // caller sees null.
        o->Release();
        return nullptr;
    }
    return o;
}

} // namespace kyv::gfx
