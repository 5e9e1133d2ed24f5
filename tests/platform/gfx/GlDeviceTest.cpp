// The OpenGL device drawn headless (SDL's offscreen driver on Mesa) and read
// back pixel by pixel.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/GfxDeviceCore.h"
#include "platform/gfx/GfxImage.h"
#include "support/GlLibraries.h"

using namespace kyv::gfx;

// The GL driver's LLVM back end leaks a table from its own static
// initialisers; only the driver libraries are named here.
extern "C" const char* __lsan_default_suppressions() {
    // Entries are separated by newlines, and LeakSanitizer matches the text after "leak:" against
    // the function, source file or module names in a leak's stack. A leak whose stack passes
    // through none of these three libraries is still reported.
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\n";
}

namespace {

// The byte layout must agree with kElements: three floats take bytes 0 to 11, the packed colour 12
// to 15 and the texture coordinates 16 to 23. sizeof(Vertex), 24, is also the stream stride, so a
// new field means changing the element offsets too.
struct Vertex {
    float x, y, z;
    uint32_t color; // A8R8G8B8
    float u, v;
};

// The second number of each entry is the byte offset into Vertex. The colour is declared as a
// packed Color, so the shader receives four channels from 0 to 1, not an integer.
const VertexElement kElements[] = {
    {0, 0, DECLTYPE_Float3, 0, DECLUSAGE_Position, 0},
    {0, 12, DECLTYPE_Color, 0, DECLUSAGE_Color, 0},
    {0, 16, DECLTYPE_Float2, 0, DECLUSAGE_TexCoord, 0},
    kDeclEnd,
};

// Register c0: xy scale, zw offset of the position.
const char* kVertexSource =
    "out vec4 v_color;\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "    kyv_outPosition = vec4(kyv_inPosition.xy * kyv_vc[0].xy + kyv_vc[0].zw, kyv_inPosition.z, 1.0);\n"
    "    v_color = kyv_inColor0;\n"
    "    v_uv = kyv_inTexCoord0.xy;\n"
    "}\n";
// Vertex colour times register c0.
const char* kColorSource =
    "in vec4 v_color;\n"
    "void main() { kyv_Color0 = v_color * kyv_pc[0]; }\n";
// This stage reads neither the vertex colour nor c0, so SetColor has no effect while it is bound.
// What is drawn depends on the texture and sampler states of stage 0 alone.
const char* kTextureSource =
    "in vec2 v_uv;\n"
    "uniform sampler2D kyv_s0;\n"
    "void main() { kyv_Color0 = texture(kyv_s0, v_uv); }\n";

// With a 64 pixel square back buffer, one clip-space unit spans 32 pixels. Clip x = 0 falls
// between columns 31 and 32, so a half-screen rectangle ends exactly on a pixel edge and tests can
// compare exact pixels.
constexpr uint32_t kSize = 64;

// One Object is shared by the whole suite, while each test gets its own device, shaders and vertex
// buffer from SetUp. Tests change render states freely because the device goes away in TearDown.
// The usual path is SetColor and SetTransform, then DrawRect, then ReadBackBuffer and Pixel.
class GlDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // SDL picks its video driver when the video subsystem starts, so the variable has to be
        // set before SDL_InitSubSystem. The final 1 overwrites a value inherited from the
        // environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // Mesa's software driver stays loaded to the end: its allocations stay
        // reachable from its globals instead of turning into unnamed leaks.
        kyv::test::PinGlLibraries();
        // Video and one context stay up for the whole run so the GL driver is
        // never unloaded and its own allocations stay attributable to it.
        if (!s_keepWindow && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            // SDL applies these attributes to windows and contexts created afterwards, so they
            // must come before SDL_CreateWindow. They ask for a 3.3 core profile.
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            s_keepWindow = SDL_CreateWindow("keep", 0, 0, 8, 8, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            // A failure here is not reported as an error. What decides whether the tests run is
            // the object made below: if it is null, SetUp skips each test.
            if (s_keepWindow)
                s_keepContext = SDL_GL_CreateContext(s_keepWindow);
        }
        s_object = CreateObject(DeviceKind::OpenGL);
    }
    // Only the shared object is released. The hidden window and its context are left alone on
    // purpose, as they hold the driver loaded until the process ends.
    static void TearDownTestSuite() { SafeRelease(s_object); }

    // Builds the state each test starts from: white colour, identity transform, no culling, the
    // colour shader and the shared vertex buffer bound. GoogleTest skips the test body after a
    // skip or a failed assertion here but still runs TearDown, which then meets members that are
    // still null.
    void SetUp() override {
        if (!s_object)
            GTEST_SKIP() << "no OpenGL 3.3 core context here";
        PresentParams pp;
        pp.backBufferWidth = kSize;
        pp.backBufferHeight = kSize;
        // The depth-stencil surface made along with the device serves the depth tests and the
        // clears that name depth or stencil. D24S8 has both parts.
        pp.autoDepthStencilFormat = Format::D24S8;
        ASSERT_EQ(s_object->CreateDevice(nullptr, kCreateHardwareVertexProcessing, &pp, &m_device), kOk);
        ASSERT_EQ(m_device->CreateVertexDeclaration(kElements, &m_decl), kOk);
        m_vs = MakeShader(ShaderStage::Vertex, kVertexSource);
        m_colorPs = MakeShader(ShaderStage::Pixel, kColorSource);
        m_texPs = MakeShader(ShaderStage::Pixel, kTextureSource);
        // MakeShader reports failure as null, so this one check covers encoding, compiling and
        // creating all three shaders before any is bound.
        ASSERT_TRUE(m_vs && m_colorPs && m_texPs);
        // There is room for 64 vertices. DrawRect uses 4 and the indexed test 8, in each case
        // written from offset 0, so a test that needs more than 64 must enlarge this.
        ASSERT_EQ(m_device->CreateVertexBuffer(sizeof(Vertex) * 64, kUsageDynamic | kUsageWriteOnly, Pool::Default, &m_vb), kOk);
        m_device->SetVertexDeclaration(m_decl);
        m_device->SetVertexShader(m_vs);
        m_device->SetPixelShader(m_colorPs);
        m_device->SetStreamSource(0, m_vb, 0, sizeof(Vertex));
        // Scale 1 and offset 0 pass positions through unchanged, so DrawRect coordinates are
        // clip-space coordinates until a test calls SetTransform itself.
        SetTransform(1, 1, 0, 0);
        SetColor(1, 1, 1, 1);
        // The device's own default is CULL_Ccw, as the Reset test checks. Turning culling off
        // keeps winding out of tests that are not about it.
        m_device->SetRenderState(RS_CullMode, CULL_None);
    }

    // The device goes last because everything else released here was created by it.
    void TearDown() override {
        SafeRelease(m_vb);
        SafeRelease(m_vs);
        SafeRelease(m_colorPs);
        SafeRelease(m_texPs);
        SafeRelease(m_decl);
        SafeRelease(m_device);
    }

    // Wraps GLSL text in the encoded form the device takes and creates the shader for the given
    // stage. Returns null on failure instead of asserting, so SetUp can demand success and the
    // bad-source test can demand failure. The caller owns the returned reference.
    Shader* MakeShader(ShaderStage stage, const char* source) {
        ShaderCode code;
        code.stage = stage;
        code.source = source;
        std::vector<uint8_t> bytes = EncodeShaderCode(code);
        Shader* s = nullptr;
        Result r = stage == ShaderStage::Vertex ? m_device->CreateVertexShader(bytes.data(), bytes.size(), &s)
                                                : m_device->CreatePixelShader(bytes.data(), bytes.size(), &s);
        return Succeeded(r) ? s : nullptr;
    }

    // Fills vertex register c0, from which the shader computes position = xy * (sx, sy) + (ox,
    // oy). With (1, 1, -1, 0), x from 0 to 1 lands on -1 to 0. A failed assertion in such a helper
    // returns from the helper only; the test goes on and is marked failed.
    void SetTransform(float sx, float sy, float ox, float oy) {
        const float c[4] = {sx, sy, ox, oy};
        ASSERT_EQ(m_device->SetVertexShaderConstantF(0, c, 1), kOk);
    }
    // Fills pixel register c0, which is separate from the vertex c0 of SetTransform. The value
    // multiplies the vertex colour, so with DrawRect's default white the output is exactly r, g,
    // b, a.
    void SetColor(float r, float g, float b, float a) {
        const float c[4] = {r, g, b, a};
        ASSERT_EQ(m_device->SetPixelShaderConstantF(0, c, 1), kOk);
    }

    // Draws a rectangle given in clip space (y up) as a triangle strip.
    void DrawRect(float x0, float y0, float x1, float y1, float z, uint32_t color = 0xFFFFFFFF) {
        // The order is top-left, top-right, bottom-left, bottom-right, which makes the first
        // triangle clockwise on screen, so it also survives CULL_Ccw. Texture v is 0 at y1, the
        // upper edge, so the first row of a texture appears at the top.
        const Vertex v[4] = {{x0, y1, z, color, 0, 0}, {x1, y1, z, color, 1, 0}, {x0, y0, z, color, 0, 1}, {x1, y0, z, color, 1, 1}};
        void* p = nullptr;
        // Each call writes from offset 0 again and replaces the previous rectangle. The discard
        // flag says the old contents are no longer wanted, so several rectangles can be drawn in a
        // row through one small buffer.
        ASSERT_EQ(m_vb->Lock(0, sizeof v, &p, kLockDiscard), kOk);
        std::memcpy(p, v, sizeof v);
        ASSERT_EQ(m_vb->Unlock(), kOk);
        ASSERT_EQ(m_device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }

    // The pixels of a render target as B, G, R, A bytes, rows top first.
    std::vector<uint8_t> ReadBack(Surface* target) {
        // The copy takes size and format from the target and lies in system memory, since
        // GetRenderTargetData refuses other destinations with kErrInvalidCall.
        SurfaceDesc d;
        target->GetDesc(&d);
        Surface* copy = nullptr;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(d.width, d.height, d.format, Pool::SystemMem, &copy), kOk);
        EXPECT_EQ(m_device->GetRenderTargetData(target, copy), kOk);
        LockedRect lr;
        EXPECT_EQ(copy->LockRect(&lr, nullptr, kLockReadOnly), kOk);
        // Four bytes per pixel are assumed, so this helper suits 32-bit formats only.
        std::vector<uint8_t> px(size_t(d.width) * d.height * 4);
        // Rows are copied one at a time because the locked surface's pitch may exceed width * 4.
        // The result is tightly packed, which is what Pixel's index arithmetic relies on.
        for (uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&px[size_t(y) * d.width * 4], static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, d.width * 4);
        copy->UnlockRect();
        copy->Release();
        return px;
    }
    // Reads the back buffer even when another render target is bound. GetBackBuffer hands out a
    // reference, which must be given back, or the device's back buffer would stay referenced.
    std::vector<uint8_t> ReadBackBuffer() {
        Surface* bb = nullptr;
        EXPECT_EQ(m_device->GetBackBuffer(&bb), kOk);
        std::vector<uint8_t> px = ReadBack(bb);
        bb->Release();
        return px;
    }
    // What the window shows since the last Present, rows top first.
    std::vector<uint8_t> ReadFront(int* width, int* height) {
        PresentParams pp;
        m_device->GetPresentParams(&pp);
        // The size comes from the window, not from the back buffer, because a full-screen window
        // may be larger than kSize. The caller gets it through width and height and needs it to
        // index the result.
        SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(pp.deviceWindow), width, height);
        Surface* copy = nullptr;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(uint32_t(*width), uint32_t(*height), Format::A8R8G8B8,
                                                        Pool::SystemMem, &copy),
                  kOk);
        if (!copy)
            return {};
        // The copy is A8R8G8B8, but the tests compare the front buffer with the alpha byte masked
        // off, as only the shown colour matters.
        EXPECT_EQ(m_device->GetFrontBufferData(0, copy), kOk);
        LockedRect lr;
        EXPECT_EQ(copy->LockRect(&lr, nullptr, kLockReadOnly), kOk);
        std::vector<uint8_t> px(size_t(*width) * *height * 4);
        for (int y = 0; y < *height; ++y)
            std::memcpy(&px[size_t(y) * *width * 4], static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch,
                        size_t(*width) * 4);
        copy->UnlockRect();
        copy->Release();
        return px;
    }
    // Joins the bytes with the first one lowest, so B, G, R, A = 99, 66, 33, FF gives 0xFF336699,
    // the same form as the colours passed to Clear. Nothing is range checked: width must be the
    // row length of px, and x and y must lie inside the picture.
    static uint32_t Pixel(const std::vector<uint8_t>& px, uint32_t width, uint32_t x, uint32_t y) {
        const uint8_t* p = &px[(size_t(y) * width + x) * 4];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    static Object* s_object;
    // Being static, the window pointer outlives each fixture object, and a non-null value stops
    // SetUpTestSuite from making a second window.
    static inline SDL_Window* s_keepWindow = nullptr;
    static inline SDL_GLContext s_keepContext = nullptr;
    // GoogleTest builds a new fixture object for every test, so these start as null each time.
    // SetUp fills them and TearDown releases them.
    Device* m_device = nullptr;
    VertexDeclaration* m_decl = nullptr;
    Shader* m_vs = nullptr;
    Shader* m_colorPs = nullptr;
    Shader* m_texPs = nullptr;
    VertexBuffer* m_vb = nullptr;
};

Object* GlDeviceTest::s_object = nullptr;

TEST_F(GlDeviceTest, ObjectReportsShaderModelThreeAndSeparateAlpha) {
    Caps caps;
    ASSERT_EQ(s_object->GetDeviceCaps(&caps), kOk);
    EXPECT_GE(caps.vertexShaderVersion, 0x300u);
    EXPECT_GE(caps.pixelShaderVersion, 0x300u);
    EXPECT_TRUE(caps.separateAlphaBlend);
    AdapterIdentifier id;
    ASSERT_EQ(s_object->GetAdapterIdentifier(&id), kOk);
    EXPECT_NE(id.description[0], '\0');
    // The odd starting value proves that the call writes its answer: 99 would still be there if it
    // did not. Refusals in this interface are negative results, hence the checks for less than 0
    // below.
    uint32_t quality = 99;
    EXPECT_EQ(s_object->CheckDeviceMultiSampleType(Format::A8R8G8B8, true, 4, &quality), kOk);
    EXPECT_EQ(quality, 1u);
    EXPECT_LT(s_object->CheckDeviceMultiSampleType(Format::A8R8G8B8, true, 64, &quality), 0);
    EXPECT_LT(s_object->CheckDeviceFormat(Format::X8R8G8B8, 0, ResourceType::Surface, Format::InstancingProbe), 0);
    // An object is made only for the layer version the caller was built against; any other number,
    // here one too high, yields null.
    EXPECT_EQ(CreateObject(DeviceKind::OpenGL, kLayerVersion + 1), nullptr);
    EXPECT_STREQ(GetPixelShaderProfile(m_device), "ps_3_0");
}

// A software rasteriser offers no anisotropic filtering (its sampler's slow
// path made frames of edge-on ground several times dearer) and goes by Mesa's
// vendor id, which the device rules give the low quality preset.
TEST_F(GlDeviceTest, ASoftwareRasteriserOffersNoAnisotropy) {
    // These fixed names check the classification by itself, whatever driver the test runs on. An
    // empty name counts as hardware.
    const struct {
        const char* renderer;
        bool software;
    } kCases[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                  {"softpipe", true},
                  {"Mesa DRI Intel(R) HD Graphics 620 (KBL GT2)", false},
                  {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
                  {"", false}};
    for (const auto& c : kCases)
        EXPECT_EQ(detail::IsSoftwareRenderer(c.renderer), c.software) << c.renderer;

    Caps caps;
    ASSERT_EQ(s_object->GetDeviceCaps(&caps), kOk);
    AdapterIdentifier id;
    ASSERT_EQ(s_object->GetAdapterIdentifier(&id), kOk);
    // The adapter description is passed to the same classifier, and the caps must agree with its
    // answer. Both branches are kept so that the test holds on a software rasteriser as well as on
    // a real GPU.
    if (detail::IsSoftwareRenderer(id.description)) {
        EXPECT_EQ(caps.maxAnisotropy, 1u);
        EXPECT_FALSE(caps.hwRasterization);
        EXPECT_EQ(id.vendorId, kSoftwareRasterizerVendorId);
    } else {
        EXPECT_TRUE(caps.hwRasterization);
        EXPECT_NE(id.vendorId, kSoftwareRasterizerVendorId);
    }
}

TEST_F(GlDeviceTest, ClearFillsTheViewportCutByTheScissor) {
    // This clear comes before the viewport is narrowed, so it gives the whole back buffer a known
    // colour against which the second, cut clear shows.
    ASSERT_EQ(m_device->Clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, 0xFF336699, 1.0f, 0), kOk);
    ASSERT_EQ(m_device->SetViewport(Viewport{8, 4, 16, 16, 0, 1}), kOk);
    ASSERT_EQ(m_device->SetScissorRect(Rect{0, 0, 12, 64}), kOk);
    ASSERT_EQ(m_device->SetRenderState(RS_ScissorTestEnable, 1), kOk);
    ASSERT_EQ(m_device->Clear(0, nullptr, kClearTarget, 0x80FF0000, 1.0f, 0), kOk);
    std::vector<uint8_t> px = ReadBackBuffer();
    // Bytes B, G, R, A.
    EXPECT_EQ(px[0], 0x99);
    EXPECT_EQ(px[1], 0x66);
    EXPECT_EQ(px[2], 0x33);
    EXPECT_EQ(px[3], 0xFF);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            // The viewport spans x 8 to 23 and y 4 to 19, the scissor x 0 to 11 over the full
            // height. Their overlap is x 8 to 11 and y 4 to 19, with the right and lower edges
            // excluded. Checking every pixel also catches a flipped y axis.
            bool inside = x >= 8 && x < 12 && y >= 4 && y < 20;
            ASSERT_EQ(Pixel(px, kSize, x, y), inside ? 0x80FF0000u : 0xFF336699u) << x << "," << y;
        }
}

TEST_F(GlDeviceTest, TriangleUsesRegistersAndTopRowIsClipTop) {
    m_device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(m_device->BeginScene(), kOk);
    SetColor(1.0f, 0.5f, 0.0f, 1.0f);
    // Unit square scaled and moved by c0 onto the top-left quarter.
    SetTransform(1.0f, 1.0f, -1.0f, 0.0f);
    // c0 moves x from 0..1 to -1..0 and leaves y at 0..1, which is pixel columns 0 to 31 and rows
    // 0 to 31 counted from the top.
    DrawRect(0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0xFF00FFFF); // vertex colour cyan-white: R 0, G 1, B 1
    ASSERT_EQ(m_device->EndScene(), kOk);
    std::vector<uint8_t> px = ReadBackBuffer();
    // Colour = vertex (0, 1, 1, 1) * c0 (1, 0.5, 0, 1) = (0, 0.5, 0, 1).
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            uint32_t p = Pixel(px, kSize, x, y);
            if (x < kSize / 2 && y < kSize / 2) {
                // The mask leaves green out, because 0.5 * 255 = 127.5 may round either way. Red,
                // blue and alpha are exact; green is checked below with a tolerance of 1.
                ASSERT_EQ(p & 0xFFFF00FFu, 0xFF000000u) << x << "," << y;
                ASSERT_NEAR(int((p >> 8) & 0xFF), 128, 1) << x << "," << y;
            } else {
                ASSERT_EQ(p, 0xFF000000u) << x << "," << y;
            }
        }
    EXPECT_EQ(m_device->Present(), kOk);
}

TEST_F(GlDeviceTest, CullModeKeepsClockwiseTrianglesByDefault) {
    // The cull value names the winding that is thrown away, so CULL_Ccw keeps clockwise triangles
    // and CULL_Cw keeps the others.
    struct Case { uint32_t cull; bool clockwise; bool drawn; };
    const Case cases[] = {
        {CULL_Ccw, true, true}, {CULL_Ccw, false, false}, {CULL_Cw, true, false},
        {CULL_Cw, false, true}, {CULL_None, false, true},
    };
    for (const Case& c : cases) {
        m_device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
        m_device->SetRenderState(RS_CullMode, c.cull);
        // Clockwise on screen: top-left, top-right, bottom-left.
        Vertex v[3] = {{-1, 1, 0.5f, 0xFFFFFFFF, 0, 0}, {1, 1, 0.5f, 0xFFFFFFFF, 0, 0}, {-1, -1, 0.5f, 0xFFFFFFFF, 0, 0}};
        // Swapping two corners reverses the winding and leaves the covered area the same, so pixel
        // (2, 2) near the top-left corner lies inside the triangle in every case.
        if (!c.clockwise)
            std::swap(v[1], v[2]);
        void* p;
        ASSERT_EQ(m_vb->Lock(0, sizeof v, &p, kLockDiscard), kOk);
        std::memcpy(p, v, sizeof v);
        m_vb->Unlock();
        ASSERT_EQ(m_device->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), kOk);
        std::vector<uint8_t> px = ReadBackBuffer();
        EXPECT_EQ(Pixel(px, kSize, 2, 2), c.drawn ? 0xFFFFFFFFu : 0xFF000000u)
            << "cull " << c.cull << " clockwise " << c.clockwise;
    }
}

TEST_F(GlDeviceTest, DepthTestAndBlendFollowRenderStates) {
    m_device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    SetColor(1, 0, 0, 1);
    // This quad leaves 0.5 in the whole depth buffer, and the steps below build on it. Pixel (10,
    // 10) stands for the left half and (50, 10) for the right.
    DrawRect(-1, -1, 1, 1, 0.5f); // red, depth 0.5
    SetColor(0, 1, 0, 1);
    DrawRect(-1, -1, 0, 1, 0.7f); // green behind, left half: hidden by LESSEQUAL
    EXPECT_EQ(Pixel(ReadBackBuffer(), kSize, 10, 10), 0xFFFF0000u);
    // The same green quad now passes whatever depth is stored, which shows that the earlier miss
    // came from the depth comparison and not from the draw itself.
    m_device->SetRenderState(RS_ZFunc, CMP_Always);
    DrawRect(-1, -1, 0, 1, 0.7f);
    std::vector<uint8_t> px = ReadBackBuffer();
    EXPECT_EQ(Pixel(px, kSize, 10, 10), 0xFF00FF00u);
    EXPECT_EQ(Pixel(px, kSize, 50, 10), 0xFFFF0000u);
    // Depth writes off: a nearer draw does not stop a later farther one.
    m_device->SetRenderState(RS_ZFunc, CMP_LessEqual);
    m_device->SetRenderState(RS_ZWriteEnable, 0);
    SetColor(0, 0, 1, 1);
    // Blue at 0.1 is drawn but must not store its depth. Had it done so, the yellow quad at 0.3
    // would fail against 0.1 and pixel (50, 10) would stay blue.
    DrawRect(0, -1, 1, 1, 0.1f);
    m_device->SetRenderState(RS_ZWriteEnable, 1);
    SetColor(1, 1, 0, 1);
    DrawRect(0, -1, 1, 1, 0.3f); // depth buffer still 0.5 there (the red quad): drawn
    EXPECT_EQ(Pixel(ReadBackBuffer(), kSize, 50, 10), 0xFFFFFF00u);

    // Blend half-transparent white over black; the alpha channel keeps the destination's.
    m_device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0x00000000, 1.0f, 0);
    m_device->SetRenderState(RS_AlphaBlendEnable, 1);
    m_device->SetRenderState(RS_SrcBlend, BLEND_SrcAlpha);
    m_device->SetRenderState(RS_DestBlend, BLEND_InvSrcAlpha);
    // Alpha gets factors of its own: source * 0 + destination * 1. The clear left alpha at 0, so 0
    // must remain, while colour becomes 1 * 0.5 + 0 * 0.5, about 128.
    m_device->SetRenderState(RS_SeparateAlphaBlendEnable, 1);
    m_device->SetRenderState(RS_SrcBlendAlpha, BLEND_Zero);
    m_device->SetRenderState(RS_DestBlendAlpha, BLEND_One);
    SetColor(1, 1, 1, 0.5f);
    DrawRect(-1, -1, 1, 1, 0.5f);
    uint32_t p = Pixel(ReadBackBuffer(), kSize, 5, 5);
    EXPECT_NEAR(int(p & 0xFF), 128, 1);
    EXPECT_NEAR(int((p >> 16) & 0xFF), 128, 1);
    EXPECT_EQ(p >> 24, 0u);
    // Alpha test (done in the pixel stage): alpha 0.5 fails GREATER 200.
    m_device->SetRenderState(RS_AlphaBlendEnable, 0);
    m_device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    m_device->SetRenderState(RS_AlphaTestEnable, 1);
    m_device->SetRenderState(RS_AlphaFunc, CMP_Greater);
    m_device->SetRenderState(RS_AlphaRef, 200);
    DrawRect(-1, -1, 1, 1, 0.5f);
    EXPECT_EQ(Pixel(ReadBackBuffer(), kSize, 5, 5), 0xFF000000u);
    // Alpha 0.5 is about 128, which is greater than 100, so the same draw now appears. The
    // rejected draw must have left both colour and depth untouched.
    m_device->SetRenderState(RS_AlphaRef, 100);
    DrawRect(-1, -1, 1, 1, 0.5f);
    EXPECT_EQ(Pixel(ReadBackBuffer(), kSize, 5, 5), 0x80FFFFFFu);
    // Colour writes off for red and alpha.
    m_device->SetRenderState(RS_AlphaTestEnable, 0);
    m_device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    // Red stays 0 and alpha stays 0xFF from the clear even though the draw supplies red 1 and
    // alpha 0. Green and blue are written, which gives 0xFF00FFFF.
    m_device->SetRenderState(RS_ColorWriteEnable, kColorWriteGreen | kColorWriteBlue);
    SetColor(1, 1, 1, 0);
    // The clear above left the depth buffer alone, so turning the depth test off makes the result
    // depend on the colour mask only.
    m_device->SetRenderState(RS_ZEnable, 0);
    DrawRect(-1, -1, 1, 1, 0.5f);
    EXPECT_EQ(Pixel(ReadBackBuffer(), kSize, 5, 5), 0xFF00FFFFu);
}

// A depth copy goes between depth-stencil surfaces: the depth drawn into one
// surface hides a farther draw over the copy; a colour target cannot take a
// depth copy.
TEST_F(GlDeviceTest, StretchRectCopiesDepthIntoADepthStencilSurface) {
    Surface* depth = nullptr;
    Surface* copy = nullptr;
    ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), kOk);
    // The copy has the format D24X8 while the device's own surface was requested as D24S8, so the
    // depth copy is tried between two different depth formats.
    ASSERT_EQ(m_device->CreateDepthStencilSurface(kSize, kSize, Format::D24X8, 0, 0, false, &copy), kOk);
    m_device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    SetColor(1, 0, 0, 1);
    DrawRect(-1, -1, 0, 1, 0.2f); // red, depth 0.2 on the left half
    ASSERT_EQ(m_device->StretchRect(depth, nullptr, copy, nullptr, TEXF_None), kOk);
    // Over the copy a green quad at 0.5 fails where the red one stands.
    ASSERT_EQ(m_device->SetDepthStencilSurface(copy), kOk);
    // Colour only: clearing depth here would wipe out the copied values the test is about.
    m_device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    SetColor(0, 1, 0, 1);
    // On the left 0.5 is farther than the copied 0.2, so the pixel stays black. On the right the
    // copy holds the cleared 1.0, so green is drawn.
    DrawRect(-1, -1, 1, 1, 0.5f);
    const std::vector<uint8_t> px = ReadBackBuffer();
    EXPECT_EQ(Pixel(px, kSize, 10, 10), 0xFF000000u);
    EXPECT_EQ(Pixel(px, kSize, kSize - 10, 10), 0xFF00FF00u);
    Surface* bb = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(&bb), kOk);
    EXPECT_EQ(m_device->StretchRect(depth, nullptr, bb, nullptr, TEXF_None), kErrInvalidCall);
    bb->Release();
    // The device's own surface is bound again before the copy is released. A bound copy would
    // still be in use by the device, and the final count is expected to be 0.
    ASSERT_EQ(m_device->SetDepthStencilSurface(depth), kOk);
    depth->Release();
    EXPECT_EQ(copy->Release(), 0u);
}

// The pixel stage is linked with or without the alpha test as the test's
// states change between draws of the same shaders; every change, both ways,
// must take effect on the next draw.
TEST_F(GlDeviceTest, AlphaTestStatesSwitchBetweenDrawsOfTheSameShaders) {
    // The colour is set once and the same shaders stay bound, so the three alpha states are the
    // only thing that differs between the draws.
    struct Case {
        uint32_t enable, func, ref;
        bool drawn; // alpha 0.5 (128) against ref
    };
    // The order makes the test go on and off and change function and reference in between. {0,
    // CMP_Never} must draw because the enable flag wins over the function, and {1, CMP_LessEqual,
    // 128} pins the boundary: alpha 0.5 counts as 128 and equality passes.
    const Case cases[] = {
        {0, CMP_Never, 0, true},     {1, CMP_Never, 0, false},    {1, CMP_Always, 255, true},
        {1, CMP_Greater, 200, false}, {1, CMP_Greater, 100, true}, {0, CMP_Greater, 200, true},
        {1, CMP_Less, 100, false},   {1, CMP_Always, 0, true},    {1, CMP_LessEqual, 128, true},
    };
    SetColor(1, 1, 1, 0.5f);
    for (const Case& c : cases) {
        m_device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
        m_device->SetRenderState(RS_AlphaTestEnable, c.enable);
        m_device->SetRenderState(RS_AlphaFunc, c.func);
        m_device->SetRenderState(RS_AlphaRef, c.ref);
        DrawRect(-1, -1, 1, 1, 0.5f);
        EXPECT_EQ(Pixel(ReadBackBuffer(), kSize, 5, 5), c.drawn ? 0x80FFFFFFu : 0xFF000000u)
            << "enable " << c.enable << " func " << c.func << " ref " << c.ref;
    }
}

TEST_F(GlDeviceTest, RenderTargetReadsBackInBgraOrder) {
    Surface* rt = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(32, 16, Format::A8R8G8B8, 0, 0, false, &rt), kOk);
    Surface* old = nullptr;
    ASSERT_EQ(m_device->GetRenderTarget(0, &old), kOk);
    ASSERT_EQ(m_device->SetRenderTarget(0, rt), kOk);
    Viewport vp;
    // Binding a render target is expected to reset the viewport to that target's size; without
    // that, the 32x16 target would be drawn with the 64x64 viewport.
    m_device->GetViewport(&vp);
    EXPECT_EQ(vp.width, 32u);
    EXPECT_EQ(vp.height, 16u);
    m_device->SetRenderState(RS_ZEnable, 0);
    m_device->Clear(0, nullptr, kClearTarget, 0x00000000, 1.0f, 0);
    // Four different values make a swapped channel visible: 0.25 * 255 = 63.75 gives 64 for blue,
    // 0.75 * 255 = 191.25 gives 191 for alpha, green is about 128 and red 255.
    SetColor(1.0f, 0.5f, 0.25f, 0.75f);
    DrawRect(-1, 0, 1, 1, 0.5f); // top half
    std::vector<uint8_t> px = ReadBack(rt);
    const uint8_t* top = &px[0];
    EXPECT_EQ(top[0], 64);  // B
    EXPECT_NEAR(top[1], 128, 1); // G
    EXPECT_EQ(top[2], 255); // R
    EXPECT_NEAR(top[3], 191, 1); // A
    EXPECT_EQ(Pixel(px, 32, 0, 15), 0u);
    // StretchRect into a texture that is a render target, then read it back.
    Texture* tex = nullptr;
    // The texture is half the target's size each way, so its pixel (3, 0) covers source columns 6
    // and 7 in rows 0 and 1, all of one colour. Its last row comes from the untouched bottom half.
    ASSERT_EQ(m_device->CreateTexture(16, 8, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &tex), kOk);
    Surface* level = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level), kOk);
    ASSERT_EQ(m_device->StretchRect(rt, nullptr, level, nullptr, TEXF_None), kOk);
    std::vector<uint8_t> small = ReadBack(level);
    EXPECT_EQ(Pixel(small, 16, 3, 0), Pixel(px, 32, 6, 0));
    EXPECT_EQ(Pixel(small, 16, 3, 7), 0u);
    level->Release();
    // The old target goes back first so that the device lets go of rt, whose release is then
    // expected to reach 0.
    EXPECT_EQ(m_device->SetRenderTarget(0, old), kOk);
    old->Release();
    EXPECT_EQ(tex->Release(), 0u);
    EXPECT_EQ(rt->Release(), 0u);
    // Wrong read-back destination: not system memory.
    Surface* bb = nullptr;
    m_device->GetBackBuffer(&bb);
    Surface* wrong = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(kSize, kSize, Format::X8R8G8B8, 0, 0, false, &wrong), kOk);
    EXPECT_EQ(m_device->GetRenderTargetData(bb, wrong), kErrInvalidCall);
    // LastResult must repeat the code of the call that just failed, so it is read before any other
    // device call.
    EXPECT_EQ(m_device->LastResult(), kErrInvalidCall);
    wrong->Release();
    bb->Release();
}

// Builds a TGA file in memory: an 18-byte header with sizes stored low byte first, then the pixels
// without compression. Each 0xAARRGGBB value is written lowest byte first, giving B, G, R, A. argb
// must hold w * h entries in row order; this is not checked.
std::vector<uint8_t> MakeTga(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb) {
    std::vector<uint8_t> f(18, 0);
    f[2] = 2; // uncompressed true colour
    f[12] = uint8_t(w);
    f[13] = uint8_t(w >> 8);
    f[14] = uint8_t(h);
    f[15] = uint8_t(h >> 8);
    f[16] = 32;
    f[17] = 0x28; // 8 alpha bits, rows top first
    for (uint32_t c : argb)
        for (int i = 0; i < 4; ++i)
            f.push_back(uint8_t(c >> (8 * i)));
    return f;
}

TEST_F(GlDeviceTest, TexturesFromTgaAndDdsAreSampled) {
    const std::vector<uint32_t> texels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::vector<uint8_t> tga = MakeTga(2, 2, texels);
    // The same picture as DXT1 (decoded in hardware or in software) and as A8R8G8B8 DDS.
    ImageData img;
    // Describes the same 2x2 picture for the DDS encoder: one level, tightly packed as B, G, R, A
    // bytes. Both files must therefore load to the same four corner colours.
    img.info.width = img.info.height = 2;
    img.info.format = Format::A8R8G8B8;
    img.levels.push_back({});
    for (uint32_t c : texels)
        for (int i = 0; i < 4; ++i)
            img.levels[0].push_back(uint8_t(c >> (8 * i)));
    std::vector<uint8_t> dds;
    ASSERT_EQ(EncodeImageFile(img, ImageFileFormat::Dds, &dds), kOk);

    // SetUp bound the colour shader, which ignores textures, so the sampling shader has to replace
    // it.
    m_device->SetPixelShader(m_texPs);
    m_device->SetRenderState(RS_ZEnable, 0);
    for (const std::vector<uint8_t>* file : {&tga, &dds}) {
        Texture* tex = nullptr;
        ImageInfo info;
        ASSERT_EQ(CreateTextureFromFileInMemoryEx(m_device, file->data(), file->size(), kDefault, kDefault, 1, 0,
                                                  Format::Unknown, Pool::Managed, FILTER_None, FILTER_None, 0, &info, &tex),
                  kOk);
        EXPECT_EQ(info.width, 2u);
        ASSERT_EQ(m_device->SetTexture(0, tex), kOk);
        // Clamping keeps the corner samples pure even if the filter is linear. Pixel 8 has u = 8.5
        // / 64 = 0.133, or 0.27 in texels, left of the first texel's centre at 0.5; wrapping would
        // mix in the texel from the opposite edge.
        m_device->SetSamplerState(0, SS_AddressU, TADDRESS_Clamp);
        m_device->SetSamplerState(0, SS_AddressV, TADDRESS_Clamp);
        DrawRect(-1, -1, 1, 1, 0.5f);
        std::vector<uint8_t> px = ReadBackBuffer();
        EXPECT_EQ(Pixel(px, kSize, 8, 8), texels[0]);
        EXPECT_EQ(Pixel(px, kSize, 56, 8), texels[1]);
        EXPECT_EQ(Pixel(px, kSize, 8, 56), texels[2]);
        EXPECT_EQ(Pixel(px, kSize, 56, 56), texels[3]);
        // The texture is unbound before its release so that the device no longer refers to it and
        // the count can reach 0.
        m_device->SetTexture(0, nullptr);
        EXPECT_EQ(tex->Release(), 0u);
    }
    // A 4x4 DXT1 with one solid colour block.
    Texture* dxt = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, Format::Dxt1, Pool::Managed, &dxt), kOk);
    LockedRect lr;
    ASSERT_EQ(dxt->LockRect(0, &lr, nullptr, 0), kOk);
    // The two end colours are 16-bit 5:6:5 values stored low byte first, 0xF800 and 0x001F. The
    // last four bytes are 2-bit selectors, one per texel, and zero picks the first colour. One
    // such 8-byte block covers the whole 4x4 level.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}; // c0 red, c1 blue, all texels c0
    std::memcpy(lr.bits, block, 8);
    dxt->UnlockRect(0);
    m_device->SetTexture(0, dxt);
    DrawRect(-1, -1, 1, 1, 0.5f);
    EXPECT_EQ(Pixel(ReadBackBuffer(), kSize, 30, 30), 0xFFFF0000u);
    m_device->SetTexture(0, nullptr);
    dxt->Release();
}

// A file's mip chain reaches the hardware texture whole: each level, made the
// most detailed one the sampler may take, shows its own colour.
TEST_F(GlDeviceTest, EveryLevelOfALoadedFileIsSampled) {
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    ImageData img;
    img.info.width = img.info.height = 4;
    img.info.format = Format::A8R8G8B8;
    img.info.mipLevels = 3;
    for (uint32_t level = 0; level < 3; ++level) {
        // The sides are 4, 2 and 1, so the levels hold 16, 4 and 1 texels. Three levels is the
        // full chain for a 4x4 picture, in line with mipLevels above.
        const uint32_t side = 4u >> level;
        img.levels.emplace_back();
        for (uint32_t i = 0; i < side * side; ++i)
            for (int b = 0; b < 4; ++b)
                img.levels.back().push_back(uint8_t(colours[level] >> (8 * b)));
    }
    std::vector<uint8_t> dds;
    ASSERT_EQ(EncodeImageFile(img, ImageFileFormat::Dds, &dds), kOk);
    Texture* tex = nullptr;
    ASSERT_EQ(CreateTextureFromFileInMemoryEx(m_device, dds.data(), dds.size(), kDefault, kDefault, kFromFile, 0,
                                              Format::Unknown, Pool::Managed, FILTER_None, FILTER_None, 0, nullptr,
                                              &tex),
              kOk);
    ASSERT_EQ(tex->GetLevelCount(), 3u);
    m_device->SetPixelShader(m_texPs);
    m_device->SetRenderState(RS_ZEnable, 0);
    ASSERT_EQ(m_device->SetTexture(0, tex), kOk);
    // Point filtering in all three places keeps neighbouring levels from being mixed, so each draw
    // must return one of the three colours exactly.
    m_device->SetSamplerState(0, SS_MinFilter, TEXF_Point);
    m_device->SetSamplerState(0, SS_MagFilter, TEXF_Point);
    m_device->SetSamplerState(0, SS_MipFilter, TEXF_Point);
    for (uint32_t level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        // This names the most detailed level allowed, with 0 for the full size. The quad magnifies
        // 4 texels to 64 pixels, so the sampler wants the sharpest level it may have: the value
        // set here selects the level shown.
        m_device->SetSamplerState(0, SS_MaxMipLevel, level);
        DrawRect(-1, -1, 1, 1, 0.5f);
        EXPECT_EQ(Pixel(ReadBackBuffer(), kSize, 30, 30), colours[level]);
    }
    m_device->SetSamplerState(0, SS_MaxMipLevel, 0);
    m_device->SetTexture(0, nullptr);
    EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(GlDeviceTest, IndexedDrawAndOcclusionQuery) {
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(m_device->CreateIndexBuffer(6 * 2, 0, Format::Index16, Pool::Managed, &ib), kOk);
    void* p;
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), kOk);
    // Two triangles share the edge between corners 1 and 2. The indices run from 0 to 3 and reach
    // the real quad only when the base vertex 4 is added.
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    // Vertices 4..7 of the buffer, reached through the base vertex.
    Vertex v[8] = {};
    const Vertex quad[4] = {{-1, 1, 0.5f, 0xFFFFFFFF, 0, 0}, {0, 1, 0.5f, 0xFFFFFFFF, 0, 0},
                            {-1, 0, 0.5f, 0xFFFFFFFF, 0, 0}, {0, 0, 0.5f, 0xFFFFFFFF, 0, 0}};
    std::memcpy(v + 4, quad, sizeof quad);
    ASSERT_EQ(m_vb->Lock(0, sizeof v, &p, kLockDiscard), kOk);
    std::memcpy(p, v, sizeof v);
    m_vb->Unlock();
    m_device->SetIndices(ib);
    m_device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    Query* q = nullptr;
    ASSERT_EQ(m_device->CreateQuery(QueryType::Occlusion, &q), kOk);
    ASSERT_EQ(q->Issue(kIssueBegin), kOk);
    // The numbers are base vertex 4, lowest index 0, 4 vertices, first index 0 and 2 triangles.
    // The draw stands between the query's begin and end, so its samples alone are counted.
    ASSERT_EQ(m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 4, 0, 4, 0, 2), kOk);
    ASSERT_EQ(q->Issue(kIssueEnd), kOk);
    uint32_t samples = 0;
    Result r;
    // kFalse means the answer is not ready yet. The flush flag pushes the pending commands to the
    // device, so that polling in a loop can come to an end.
    while ((r = q->GetData(&samples, sizeof samples, kGetDataFlush)) == kFalse) {
    }
    EXPECT_EQ(r, kOk);
    // The quad covers x -1 to 0 and y 0 to 1, a quarter of the target, so 1024 samples pass.
    // Pixels on the shared diagonal must count once.
    EXPECT_EQ(samples, 32u * 32u);
    std::vector<uint8_t> px = ReadBackBuffer();
    EXPECT_EQ(Pixel(px, kSize, 31, 31), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(px, kSize, 32, 31), 0xFF000000u);
    EXPECT_EQ(Pixel(px, kSize, 31, 32), 0xFF000000u);
    // Out-of-range index reads are refused before they reach the driver.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 4, 2), kErrInvalidCall);
    q->Release();
    m_device->SetIndices(nullptr);
    ib->Release();
}

// Timestamps bracket work in the device's clock: one taken after a draw is
// not earlier than one taken before it, and the event after both answers
// only once the device has caught up, after which both timestamps are there.
// The marker kinds take an end issue only and refuse short answer buffers.
TEST_F(GlDeviceTest, TimestampAndEventQueriesBracketTheDevicesWork) {
    Query* freq = nullptr;
    ASSERT_EQ(m_device->CreateQuery(QueryType::TimestampFreq, &freq), kOk);
    ASSERT_EQ(freq->Issue(kIssueEnd), kOk);
    uint64_t ticksPerSecond = 0;
    ASSERT_EQ(freq->GetData(&ticksPerSecond, sizeof ticksPerSecond, kGetDataFlush), kOk);
    // A thousand million ticks per second means that the timestamps below are in nanoseconds.
    EXPECT_EQ(ticksPerSecond, 1000000000u);
    freq->Release();

    // The driver of this machine keeps a timestamp counter; a null
    // out-pointer asks without making a query.
    ASSERT_EQ(m_device->CreateQuery(QueryType::Timestamp, nullptr), kOk);
    Query* before = nullptr;
    Query* after = nullptr;
    Query* event = nullptr;
    ASSERT_EQ(m_device->CreateQuery(QueryType::Timestamp, &before), kOk);
    ASSERT_EQ(m_device->CreateQuery(QueryType::Timestamp, &after), kOk);
    ASSERT_EQ(m_device->CreateQuery(QueryType::Event, &event), kOk);
    EXPECT_EQ(before->GetType(), QueryType::Timestamp);
    uint64_t early = 0;
    EXPECT_EQ(before->GetData(&early, sizeof early, 0), kErrInvalidCall) << "not issued yet";
    EXPECT_EQ(before->Issue(kIssueBegin), kErrInvalidCall);
    EXPECT_EQ(event->Issue(kIssueBegin), kErrInvalidCall);

    // The issue order is what the test measures: first timestamp, clear and eight draws, second
    // timestamp, then the event. Commands complete in order, so a signalled event means both
    // timestamps have been taken.
    ASSERT_EQ(before->Issue(kIssueEnd), kOk);
    m_device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    for (int i = 0; i < 8; ++i) DrawRect(-1, -1, 1, 1, 0.5f);
    ASSERT_EQ(after->Issue(kIssueEnd), kOk);
    ASSERT_EQ(event->Issue(kIssueEnd), kOk);
    uint32_t done = 0;
    Result r;
    while ((r = event->GetData(&done, sizeof done, kGetDataFlush)) == kFalse) {
    }
    ASSERT_EQ(r, kOk);
    EXPECT_EQ(done, 1u);
    uint64_t start = 0, end = 0;
    uint32_t narrow = 0;
    // The 4-byte buffer is refused even though the answer is ready, and the refusal must not use
    // up the answer, which is read in full just below.
    EXPECT_EQ(after->GetData(&narrow, sizeof narrow, 0), kErrInvalidCall) << "a timestamp needs 8 bytes";
    // The device has done the work: both answers are there without waiting.
    ASSERT_EQ(before->GetData(&start, sizeof start, 0), kOk);
    ASSERT_EQ(after->GetData(&end, sizeof end, 0), kOk);
    EXPECT_GT(start, 0u);
    // Equal values are accepted, since the device's clock may not advance visibly over so little
    // work.
    EXPECT_GE(end, start);
    // A query issued again answers for its latest issue.
    ASSERT_EQ(before->Issue(kIssueEnd), kOk);
    uint64_t again = 0;
    while ((r = before->GetData(&again, sizeof again, kGetDataFlush)) == kFalse) {
    }
    ASSERT_EQ(r, kOk);
    EXPECT_GE(again, end);
    event->Release();
    after->Release();
    before->Release();
}

TEST_F(GlDeviceTest, ResetKeepsResourcesAndRestoresDefaults) {
    // A value other than the default, so that the check after Reset can tell a restored state from
    // one that was kept.
    m_device->SetRenderState(RS_CullMode, CULL_Cw);
    PresentParams pp;
    // Starting from the current parameters keeps the window and formats, so that only the size of
    // the back buffer changes.
    m_device->GetPresentParams(&pp);
    pp.backBufferWidth = 32;
    pp.backBufferHeight = 32;
    ASSERT_EQ(m_device->Reset(&pp), kOk);
    uint32_t v = 0;
    m_device->GetRenderState(RS_CullMode, &v);
    EXPECT_EQ(v, uint32_t(CULL_Ccw));
    Surface* bb = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(&bb), kOk);
    SurfaceDesc d;
    bb->GetDesc(&d);
    EXPECT_EQ(d.width, 32u);
    bb->Release();
    // Still drawable with the resources made before.
    m_device->SetVertexDeclaration(m_decl);
    // The bindings and shader constants are set anew after Reset, but the objects are those made
    // in SetUp. Culling is back at CULL_Ccw here, and DrawRect's clockwise strip still shows.
    m_device->SetVertexShader(m_vs);
    m_device->SetPixelShader(m_colorPs);
    m_device->SetStreamSource(0, m_vb, 0, sizeof(Vertex));
    SetTransform(1, 1, 0, 0);
    SetColor(0, 0, 1, 1);
    m_device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    DrawRect(-1, -1, 1, 1, 0.5f);
    std::vector<uint8_t> px = ReadBackBuffer();
    // The row length is now 32, not kSize; passing the old width would address the wrong pixel.
    EXPECT_EQ(Pixel(px, 32, 16, 16), 0xFF0000FFu);
    EXPECT_EQ(m_device->TestCooperativeLevel(), kOk);
}

TEST_F(GlDeviceTest, BadShaderSourceFailsCleanly) {
    // Three refusals are covered: text that does not compile, bytes that are not an encoded
    // shader, and a valid image meant for the other stage. The last shows that the stage stored in
    // the image is compared with the create call.
    EXPECT_EQ(MakeShader(ShaderStage::Pixel, "void main() { this is not glsl }"), nullptr);
    Shader* s = nullptr;
    const uint8_t junk[4] = {1, 2, 3, 4};
    EXPECT_EQ(m_device->CreatePixelShader(junk, sizeof junk, &s), kErrInvalidCall);
    // A vertex image handed to the pixel stage.
    ShaderCode code;
    code.stage = ShaderStage::Vertex;
    code.source = kVertexSource;
    std::vector<uint8_t> bytes = EncodeShaderCode(code);
    EXPECT_EQ(m_device->CreatePixelShader(bytes.data(), bytes.size(), &s), kErrInvalidCall);
}

// A ramp whose channels follow their own curves, so that a channel read
// from the wrong table shows.
GammaRamp MakeRamp(uint16_t (*red)(uint32_t), uint16_t (*green)(uint32_t), uint16_t (*blue)(uint32_t)) {
    // Calls each curve once for every 8-bit level from 0 to 255. The curves are plain function
    // pointers, so a lambda passed in must not capture anything.
    GammaRamp ramp;
    for (uint32_t i = 0; i < 256; ++i) {
        ramp.red[i] = red(i);
        ramp.green[i] = green(i);
        ramp.blue[i] = blue(i);
    }
    return ramp;
}

TEST_F(GlDeviceTest, PresentShowsThePictureThroughTheGammaRamp) {
    // 257 spreads 8 bits over 16 exactly: 255 * 257 = 65535.
    auto identity = [](uint32_t i) { return uint16_t(i * 257); };
    // The largest product, 255 * 255 * 65535 = 4261413375, still fits in 32 unsigned bits, so
    // multiplying before dividing loses nothing.
    auto squared = [](uint32_t i) { return uint16_t(i * i * 65535 / (255 * 255)); };
    auto inverted = [](uint32_t i) { return uint16_t(65535 - i * 257); };
    auto halved = [](uint32_t i) { return uint16_t(i * 128); };
    auto constant = [](uint32_t) { return uint16_t(0x8000); };
    // The renderer's neutral ramp, i * 65535 / 256, shows every level as it is.
    auto neutral = [](uint32_t i) { return uint16_t(i * 65535 / 256); };
    struct Case {
        const char* name;
        bool windowed;
        GammaRamp ramp;
    };
    const Case cases[] = {
        {"identity", true, MakeRamp(identity, identity, identity)},
        {"neutral", true, MakeRamp(neutral, neutral, neutral)},
        {"squared", true, MakeRamp(squared, squared, squared)},
        {"channels apart", true, MakeRamp(inverted, halved, constant)},
        {"channels apart, full screen", false, MakeRamp(inverted, halved, constant)},
        {"squared, full screen", false, MakeRamp(squared, squared, squared)},
    };
    EXPECT_TRUE(GammaRampIsIdentity(cases[0].ramp));
    // The neutral ramp ends at 255 * 65535 / 256 = 65279, not 65535, and must count as an identity
    // all the same.
    EXPECT_TRUE(GammaRampIsIdentity(cases[1].ramp));
    EXPECT_FALSE(GammaRampIsIdentity(cases[2].ramp));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresentParams pp;
        m_device->GetPresentParams(&pp);
        pp.windowed = c.windowed;
        // Reset switches between window and full screen. It comes before SetGammaRamp, so the ramp
        // is in place for the presents that follow, whatever Reset does to it.
        ASSERT_EQ(m_device->Reset(&pp), kOk);
        const uint32_t flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(pp.deviceWindow));
        EXPECT_EQ((flags & SDL_WINDOW_FULLSCREEN) != 0, !c.windowed);
        ASSERT_EQ(m_device->SetGammaRamp(0, 0, c.ramp), kOk);
        for (uint32_t grey : {0u, 1u, 64u, 127u, 128u, 200u, 254u, 255u}) {
            SCOPED_TRACE(grey);
            // The top half grey, the bottom half its opposite.
            const uint32_t other = 255 - grey;
            const Rect top{0, 0, int32_t(kSize), int32_t(kSize / 2)};
            const Rect bottom{0, int32_t(kSize / 2), int32_t(kSize), int32_t(kSize)};
            // Multiplying by 0x010101 copies the grey into all three channels: 64 becomes
            // 0x404040. With two different halves, a picture shown upside down fails, which a
            // plain fill would not reveal.
            ASSERT_EQ(m_device->Clear(1, &top, kClearTarget, 0xFF000000u | grey * 0x010101u, 1.0f, 0), kOk);
            ASSERT_EQ(m_device->Clear(1, &bottom, kClearTarget, 0xFF000000u | other * 0x010101u, 1.0f, 0), kOk);
            ASSERT_EQ(m_device->Present(), kOk);
            int w = 0, h = 0;
            std::vector<uint8_t> px = ReadFront(&w, &h);
            ASSERT_GT(w, 0);
            ASSERT_GT(h, 0);
            // The expected colour looks up each channel in its own table and reduces the 16-bit
            // entry to 8 bits with GammaLevel. Blue is the lowest byte, matching Pixel.
            auto shown = [&](uint32_t level) {
                return uint32_t(GammaLevel(c.ramp.blue[level])) | uint32_t(GammaLevel(c.ramp.green[level])) << 8 |
                       uint32_t(GammaLevel(c.ramp.red[level])) << 16;
            };
            // Both side columns and the first and last rows are included, so a border left by
            // scaling the picture to the window would be noticed.
            for (uint32_t x : {0u, uint32_t(w) / 2, uint32_t(w) - 1}) {
                EXPECT_EQ(Pixel(px, uint32_t(w), x, 0) & 0xFFFFFFu, shown(grey)) << x;
                EXPECT_EQ(Pixel(px, uint32_t(w), x, uint32_t(h) / 4) & 0xFFFFFFu, shown(grey)) << x;
                EXPECT_EQ(Pixel(px, uint32_t(w), x, uint32_t(h) * 3 / 4) & 0xFFFFFFu, shown(other)) << x;
                EXPECT_EQ(Pixel(px, uint32_t(w), x, uint32_t(h) - 1) & 0xFFFFFFu, shown(other)) << x;
            }
        }
    }
}

TEST_F(GlDeviceTest, DrawingAfterAGammaPresentUsesTheDeviceStatesAgain) {
    GammaRamp ramp;
    // An inverted ramp is no identity, so Present has to change the picture instead of showing it
    // as it is.
    for (uint32_t i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(65535 - i * 257);
    ASSERT_EQ(m_device->SetGammaRamp(0, 0, ramp), kOk);
    // Additive blending and a viewport over the left half, set before the
    // present; the pass draws with states of its own in between.
    m_device->SetRenderState(RS_AlphaBlendEnable, 1);
    m_device->SetRenderState(RS_SrcBlend, BLEND_One);
    m_device->SetRenderState(RS_DestBlend, BLEND_One);
    ASSERT_EQ(m_device->SetViewport(Viewport{0, 0, kSize / 2, kSize, 0, 1}), kOk);
    m_device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    SetColor(0, 0, 0.25f, 1);
    DrawRect(-1, -1, 1, 1, 0.5f);
    ASSERT_EQ(m_device->Present(), kOk);
    // Nothing is set again before this draw. The back buffer still holds 0.25 blue, or 64, and
    // additive blending must bring it to 128. A lost blend state would leave 64, and a ramp
    // applied to the back buffer itself would show in the channels as well.
    DrawRect(-1, -1, 1, 1, 0.5f);
    std::vector<uint8_t> px = ReadBackBuffer();
    const uint32_t left = Pixel(px, kSize, 8, 8);
    EXPECT_NEAR(int(left & 0xFF), 128, 1); // two draws added up
    EXPECT_EQ(left & 0xFFFF00u, 0u);
    EXPECT_EQ(Pixel(px, kSize, kSize - 8, 8) & 0xFFFFFFu, 0u); // outside the viewport
}

TEST_F(GlDeviceTest, ADrawWritingTheGammaRampIsShownThroughItOnce) {
    auto inverted = [](uint32_t i) { return uint16_t(65535 - i * 257); };
    auto halved = [](uint32_t i) { return uint16_t(i * 128); };
    auto squared = [](uint32_t i) { return uint16_t(i * i * 65535 / (255 * 255)); };
    const GammaRamp ramp = MakeRamp(inverted, halved, squared);
    ASSERT_EQ(m_device->SetGammaRamp(0, 0, ramp), kOk);
    // The picture: red 200, green 64, blue 1, drawn over a clear of the
    // same colour, so that it is whole whatever part a draw covers.
    const uint32_t picture = 0x80C84001u;
    // The three channels use different levels and different curves, so a swapped table or a ramp
    // applied twice gives a different colour.
    const uint32_t shown = uint32_t(GammaLevel(ramp.blue[1])) | uint32_t(GammaLevel(ramp.green[64])) << 8 |
                           uint32_t(GammaLevel(ramp.red[200])) << 16;
    const Viewport whole{0, 0, kSize, kSize, 0, 1};
    struct Case {
        const char* name;
        bool writesRamp; // the back buffer holds the picture through the ramp
        uint32_t rampState, blend, alphaTest, depthTest;
        Viewport viewport;
    };
    // Only an opaque draw over the whole back buffer, with no alpha or depth test, may write
    // through the ramp. In the other cases the back buffer keeps the plain picture and Present
    // applies the ramp, so the window shows the same colour every time.
    const Case cases[] = {
        {"opaque over the whole back buffer", true, 1, 0, 0, 0, whole},
        {"state off", false, 0, 0, 0, 0, whole},
        {"blended", false, 1, 1, 0, 0, whole},
        {"alpha tested", false, 1, 0, 1, 0, whole},
        {"depth tested", false, 1, 0, 0, 1, whole},
        {"over the left half", false, 1, 0, 0, 0, Viewport{0, 0, kSize / 2, kSize, 0, 1}},
    };
    SetColor(200.0f / 255.0f, 64.0f / 255.0f, 1.0f / 255.0f, 0.5f);
    // One and Zero make a blended draw write its plain source colour, and the two comparisons are
    // chosen to let the draw through. The special cases thus differ in state but not in picture.
    m_device->SetRenderState(RS_SrcBlend, BLEND_One);
    m_device->SetRenderState(RS_DestBlend, BLEND_Zero);
    m_device->SetRenderState(RS_AlphaFunc, CMP_Greater);
    m_device->SetRenderState(RS_ZFunc, CMP_Always);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m_device->SetViewport(whole), kOk);
        m_device->Clear(0, nullptr, kClearTarget | kClearZBuffer, picture, 1.0f, 0);
        m_device->SetRenderState(RS_GammaRampWrite, c.rampState);
        m_device->SetRenderState(RS_AlphaBlendEnable, c.blend);
        m_device->SetRenderState(RS_AlphaTestEnable, c.alphaTest);
        m_device->SetRenderState(RS_ZEnable, c.depthTest);
        ASSERT_EQ(m_device->SetViewport(c.viewport), kOk);
        DrawRect(-1, -1, 1, 1, 0.5f);
        const uint32_t drawn = Pixel(ReadBackBuffer(), kSize, 8, 8) & 0xFFFFFFu;
        EXPECT_EQ(drawn, c.writesRamp ? shown : picture & 0xFFFFFFu);
        ASSERT_EQ(m_device->Present(), kOk);
        int w = 0, h = 0;
        const std::vector<uint8_t> front = ReadFront(&w, &h);
        ASSERT_EQ(w, int(kSize));
        for (uint32_t x : {8u, kSize - 8})
            EXPECT_EQ(Pixel(front, kSize, x, 8) & 0xFFFFFFu, shown) << x;
    }
    // What is drawn after the ramp's draw is shown as drawn; the next frame
    // without such a draw goes through the ramp at Present again.
    ASSERT_EQ(m_device->SetViewport(whole), kOk);
    m_device->SetRenderState(RS_AlphaBlendEnable, 0);
    m_device->SetRenderState(RS_AlphaTestEnable, 0);
    m_device->SetRenderState(RS_ZEnable, 0);
    m_device->SetRenderState(RS_GammaRampWrite, 1);
    DrawRect(-1, -1, 1, 1, 0.5f);
    m_device->SetRenderState(RS_GammaRampWrite, 0);
    SetColor(0, 0, 1, 1);
    // Present must show this frame without a second ramp. Blue shows the difference: through the
    // ramp its red of 0 would come out inverted as full red, while 0x0000FF is expected.
    DrawRect(-1, -1, 0, 1, 0.5f); // the left half
    ASSERT_EQ(m_device->Present(), kOk);
    int w = 0, h = 0;
    std::vector<uint8_t> front = ReadFront(&w, &h);
    ASSERT_EQ(w, int(kSize));
    EXPECT_EQ(Pixel(front, kSize, 8, 8) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(Pixel(front, kSize, kSize - 8, 8) & 0xFFFFFFu, shown);
    // A frame without a ramp-writing draw shows that the mark left by the earlier one ended with
    // its Present.
    m_device->Clear(0, nullptr, kClearTarget, picture, 1.0f, 0);
    ASSERT_EQ(m_device->Present(), kOk);
    front = ReadFront(&w, &h);
    EXPECT_EQ(Pixel(front, kSize, kSize - 8, 8) & 0xFFFFFFu, shown);
}

TEST_F(GlDeviceTest, ATargetWithoutAlphaReadsAlphaOneWhereColourIsWrittenWithoutIt) {
    // Red, green and blue written, alpha left out: a target without alpha
    // (the X8R8G8B8 back buffer) reads 1 there, one with alpha keeps what it
    // held; with blending the mask is kept as it is.
    Surface* withAlpha = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(kSize, kSize, Format::A8R8G8B8, 0, 0, false, &withAlpha), kOk);
    Surface* backBuffer = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(&backBuffer), kOk);
    struct Case {
        const char* name;
        Surface* target;
        uint32_t blend;
        uint32_t alpha; // the alpha byte read back
    };
    // The first two cases differ only in blending on the same target, the first and last only in
    // the target. 0x20 is the alpha left by the clear, which reaches that channel although the
    // write mask leaves it out.
    const Case cases[] = {
        {"no alpha", backBuffer, 0, 0xFF},
        {"no alpha, blended", backBuffer, 1, 0x20},
        {"with alpha", withAlpha, 0, 0x20},
    };
    m_device->SetRenderState(RS_ZEnable, 0);
    m_device->SetRenderState(RS_ColorWriteEnable, kColorWriteRed | kColorWriteGreen | kColorWriteBlue);
    m_device->SetRenderState(RS_SrcBlend, BLEND_One);
    m_device->SetRenderState(RS_DestBlend, BLEND_Zero);
    // The drawn alpha 0.25 is 0x40, unlike both the cleared 0x20 and the expected 0xFF, so alpha
    // that slips past the mask is told apart from either.
    SetColor(1, 0.5f, 0, 0.25f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m_device->SetRenderTarget(0, c.target), kOk);
        m_device->Clear(0, nullptr, kClearTarget, 0x20000000u, 1.0f, 0);
        m_device->SetRenderState(RS_AlphaBlendEnable, c.blend);
        DrawRect(-1, -1, 1, 1, 0.5f);
        const uint32_t pixel = Pixel(ReadBack(c.target), kSize, 8, 8);
        EXPECT_EQ(pixel >> 24, c.alpha);
        // Green is left out of the comparison because 0.5 has no exact 8-bit value.
        EXPECT_EQ(pixel & 0xFF00FFu, 0xFF0000u);
    }
    // The back buffer is bound again before withAlpha is released, so that the device no longer
    // uses it and its count can drop to 0.
    ASSERT_EQ(m_device->SetRenderTarget(0, backBuffer), kOk);
    backBuffer->Release();
    EXPECT_EQ(withAlpha->Release(), 0u);
}

} // namespace
