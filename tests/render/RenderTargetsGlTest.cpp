// Render-to-texture on the real OpenGL layer, headless through SDL's
// offscreen video driver: two overlapping rectangles drawn into a target,
// near one first, with and without the private depth surface; the target is
// then sampled onto the back buffer and read back pixel by pixel.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "platform/gfx/GfxShader.h"
#include "render/GlTestSupport.h"
#include "render/RenderDevice.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "support/LogCapture.h"

namespace kyv::rend::test {
namespace {

using namespace kyv::gfx;

// The layout is 24 bytes without padding: position at 0, texture coordinate at 12, colour at 20.
// kTargetsElements repeats these offsets and Rect passes the size as stride, so a changed field
// needs a change there too.
struct TargetsVertex {
    float x, y, z;
    float u, v;
    uint32_t color; // B, G, R, A bytes
};
const VertexElement kTargetsElements[] = {
    {0, 0, DECLTYPE_Float3, 0, DECLUSAGE_Position, 0},
    {0, 12, DECLTYPE_Float2, 0, DECLUSAGE_TexCoord, 0},
    {0, 20, DECLTYPE_Color, 0, DECLUSAGE_Color, 0},
    kDeclEnd,
};
// Positions pass through with w = 1, so Rect gives its corners directly in clip space and no
// matrix has to be set.
const char* kTargetsVertexSource = "out vec2 v_uv;\nout vec4 v_color;\n"
                                   "void main() { kyv_outPosition = vec4(kyv_inPosition.xyz, 1.0);\n"
                                   "  v_uv = kyv_inTexCoord0.xy; v_color = kyv_inColor0; }\n";
// Both pixel shaders declare both varyings, so either one can be paired with the single vertex
// shader.
const char* kColorSource = "in vec2 v_uv;\nin vec4 v_color;\nvoid main() { kyv_Color0 = v_color; }\n";
// Ignores the vertex colour, which is why the full-screen rectangle can be drawn with colour 0.
const char* kSampleSource = "in vec2 v_uv;\nin vec4 v_color;\nuniform sampler2D kyv_s0;\n"
                            "void main() { kyv_Color0 = texture(kyv_s0, v_uv); }\n";

// Written as 0xAARRGGBB with full alpha, the form ReadBack returns, so pixels can be compared
// directly.
constexpr uint32_t kTargetsRed = 0xFFFF0000, kTargetsGreen = 0xFF00FF00;
// The back buffer is twice as wide and high as the target, so each target texel covers 2 x 2
// screen pixels.
constexpr uint32_t kTargetsShotSize = 128;
constexpr uint32_t kTargetSize = 64;

// Builds a real OpenGL device, a hidden window and the shaders anew for each test. A machine
// without SDL video or a fitting context skips the tests instead of failing them.
class RenderTargetsGlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Must run before SetUp first starts SDL video, because SDL picks its video driver at that
        // moment.
        PrepareHeadlessGl();
        ReadBuffers::Create();
    }

    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is. All
        // members must therefore start as null.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << "no SDL video here: " << SDL_GetError();
        SetDeviceKind(DeviceKind::OpenGL);
        if (!Init())
            GTEST_SKIP() << "no OpenGL 3.3 core context here";
        m_window = SDL_CreateWindow("targets", 0, 0, kTargetsShotSize, kTargetsShotSize,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(m_window, nullptr) << SDL_GetError();
        // The device is created on the main window, so the window has to be set first; SDL can
        // only make a GL context for it because of SDL_WINDOW_OPENGL.
        SetMainWindow(m_window);
        ASSERT_TRUE(CreateDevice(kTargetsShotSize, kTargetsShotSize, false)) << LastErrorText();
        Device* d = Globals().device;
        ASSERT_EQ(d->CreateVertexDeclaration(kTargetsElements, &m_decl), kOk);
        m_vs = MakeTestShader(ShaderStage::Vertex, kTargetsVertexSource);
        m_color = MakeTestShader(ShaderStage::Pixel, kColorSource);
        m_sample = MakeTestShader(ShaderStage::Pixel, kSampleSource);
        ASSERT_TRUE(m_vs && m_color && m_sample);
        // Room for one rectangle of 4 * 24 = 96 bytes. It is dynamic because Rect rewrites it for
        // each draw.
        ASSERT_EQ(d->CreateVertexBuffer(sizeof(TargetsVertex) * 4, kUsageDynamic | kUsageWriteOnly,
                                        Pool::Default, &m_vb),
                  kOk);
    }

    // Resources are released while the device still exists, then the device is shut down, and the
    // window it draws to goes last.
    void TearDown() override {
        SafeRelease(m_vb);
        SafeRelease(m_vs);
        SafeRelease(m_color);
        SafeRelease(m_sample);
        SafeRelease(m_decl);
        // Without a window, SetUp stopped before CreateDevice, so there is no device to shut down.
        if (m_window) {
            Shutdown();
            SetMainWindow(nullptr);
            SDL_DestroyWindow(m_window);
        }
    }

    // A rectangle from (x0, y0) to (x1, y1) in clip space at depth z.
    void Rect(float x0, float y0, float x1, float y1, float z, uint32_t argb) {
        Device* d = Globals().device;
        // The corners run top left, top right, bottom left, bottom right, which a strip turns into
        // two triangles. The texture's v is 0 at the upper edge y1 and grows downwards, so a
        // sampled target comes out upright.
        const TargetsVertex v[4] = {{x0, y1, z, 0, 0, argb},
                                    {x1, y1, z, 1, 0, argb},
                                    {x0, y0, z, 0, 1, argb},
                                    {x1, y0, z, 1, 1, argb}};
        void* p = nullptr;
        // All four vertices are written again, so the old contents can be discarded. A failed
        // ASSERT leaves only Rect, not the test that called it.
        ASSERT_EQ(m_vb->Lock(0, sizeof v, &p, kLockDiscard), kOk);
        std::memcpy(p, v, sizeof v);
        m_vb->Unlock();
        d->SetVertexDeclaration(m_decl);
        d->SetStreamSource(0, m_vb, 0, sizeof(TargetsVertex));
        EXPECT_EQ(d->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }

    // Render target 0 as 0xAARRGGBB with the alpha bits set.
    static std::vector<uint32_t> ReadBack(uint32_t* width) {
        std::vector<uint32_t> px = ReadBackRenderTarget(width);
        // Forces the alpha byte, so comparisons with the colour constants depend on red, green and
        // blue alone.
        for (uint32_t& p : px) p |= 0xFF000000u;
        return px;
    }

    SDL_Window* m_window = nullptr;
    VertexDeclaration* m_decl = nullptr;
    Shader* m_vs = nullptr;
    Shader* m_color = nullptr;
    Shader* m_sample = nullptr;
    VertexBuffer* m_vb = nullptr;
};

// Draws the near rectangle first, so that the overlap tells the two cases apart: the depth test
// keeps green, plain drawing order leaves red. The result is checked twice, in the target itself
// and after sampling it onto the screen.
TEST_F(RenderTargetsGlTest, ATargetDrawnWithDepthKeepsTheNearRectangleWhenSampled) {
    struct Case {
        bool useDepth;
        uint32_t overlap; // where the rectangles overlap
    };
    const Case cases[] = {
        {true, kTargetsGreen}, // the far red one fails the depth test
        {false, kTargetsRed},  // depth testing is off: the later one covers
    };
    Device* d = Globals().device;
    Texture* target = nullptr;
    AssignTexture(target, CreateDynamicTexture("rtt", kTargetSize, kTargetSize, DYNTEX_TargetA8R8G8B8, false));
    ASSERT_NE(target, nullptr);
    // Point filtering returns texels unblended, which the exact colour comparison needs, and
    // clamping keeps the opposite edge from being sampled.
    Texture::SetSamplerOption(target, SAMPOPT_Filter, TFILTER_Point);
    Texture::SetSamplerOption(target, SAMPOPT_AddressUV, TADDR_Clamp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.useDepth ? "with depth" : "without depth");
        // OpenGL calls act on the context current on the calling thread, so the device is bound
        // before it is used.
        ASSERT_TRUE(BindDeviceToCurrentThread());
        // Depth test and write, less-equal, from the slots.
        SetRenderStateSlotNow(uint32_t(RenderStateSlot::ZbState), 1);
        SetRenderStateSlotNow(uint32_t(RenderStateSlot::zFunc), 3);
        // Culling and blending are off, so neither the winding of the strip nor the colour below
        // can change what a rectangle writes.
        d->SetRenderState(RS_CullMode, CULL_None);
        d->SetRenderState(RS_AlphaBlendEnable, 0);
        d->SetVertexShader(m_vs);
        d->SetPixelShader(m_color);

        ASSERT_TRUE(RenderToTexStart(target, c.useDepth, false));
        EXPECT_EQ(Globals().viewport.width, kTargetSize);
        // Clears to blue, which neither rectangle uses, so an undrawn area cannot pass for a drawn
        // one.
        ClearNow(0xFF0000FF, c.useDepth ? 5 : 0);
        // Left half near and green, then a right three quarters far and red.
        Rect(-1, -1, 0.5f, 1, 0.2f, kTargetsGreen);
        Rect(-0.5f, -1, 1, 1, 0.8f, kTargetsRed);
        uint32_t w = 0;
        // Has to be read before RenderToTexEnd, since ReadBack reads whatever is render target 0
        // at that moment.
        const std::vector<uint32_t> inTarget = ReadBack(&w);
        ASSERT_EQ(w, kTargetSize);
        RenderToTexEnd();
        EXPECT_EQ(Globals().viewport.width, kTargetsShotSize) << "the viewport comes back";

        // The target sampled over the whole back buffer.
        SetRenderStateSlotNow(uint32_t(RenderStateSlot::ZbState), 0);
        d->SetPixelShader(m_sample);
        ClearNow(0xFF000000, 0);
        Texture::Apply(0, target);
        Rect(-1, -1, 1, 1, 0.5f, 0);
        const std::vector<uint32_t> screen = ReadBack(&w);
        ASSERT_EQ(w, kTargetsShotSize);
        // The next row renders into this texture again, and OpenGL leaves the result undefined if
        // a texture is sampled while it is drawn to.
        UnbindSamplers();

        struct Probe {
            uint32_t x;
            uint32_t expected;
        };
        // Screen columns 16, 64 and 112 match target columns 8, 32 and 56: one in the green-only
        // part, one in the overlap, one in the red-only part, all well away from the edges.
        const Probe probes[] = {{kTargetsShotSize / 8, kTargetsGreen},
                                {kTargetsShotSize / 2, c.overlap},
                                {kTargetsShotSize * 7 / 8, kTargetsRed}};
        for (const Probe& p : probes) {
            SCOPED_TRACE(p.x);
            // Takes the middle row, 32, and scales the column down: x = 16 gives 16 * 64 / 128 =
            // 8.
            EXPECT_EQ(inTarget[(kTargetSize / 2) * kTargetSize + p.x * kTargetSize / kTargetsShotSize],
                      p.expected)
                << std::hex
                << inTarget[(kTargetSize / 2) * kTargetSize + p.x * kTargetSize / kTargetsShotSize];
            EXPECT_EQ(screen[(kTargetsShotSize / 2) * kTargetsShotSize + p.x], p.expected)
                << std::hex << screen[(kTargetsShotSize / 2) * kTargetsShotSize + p.x];
        }
    }
    AssignTexture(target, nullptr);
}

// Split screen halves the "depth" texture; each view's copy of the viewport
// lands at that view's place in it, the origin of the half, whichever half
// of the screen the view has: texel for texel what the view shows.
TEST_F(RenderTargetsGlTest, EachSplitViewsCopyLandsTexelForTexelInTheHalvedTexture) {
    // Collects errors and fatal messages from here on; the last check of the test expects none.
    kyv::test::LogCapture log(LOG_ERROR | LOG_FATAL, kyv::test::LogCapture::Dispatcher::Create);
    Device* d = Globals().device;
    ASSERT_TRUE(BindDeviceToCurrentThread());
    SetRenderStateSlotNow(uint32_t(RenderStateSlot::ZbState), 0);
    d->SetRenderState(RS_CullMode, CULL_None);
    d->SetRenderState(RS_AlphaBlendEnable, 0);
    d->SetVertexShader(m_vs);
    d->SetPixelShader(m_color);
    // A 4 x 4 grid of colours over the screen.
    constexpr uint32_t kCells = 4;
    // Each cell is 32 x 32 pixels with a colour of its own, so a copy taken from the wrong place
    // shows at the cell borders. Cell i = 1, j = 2 gets red 90, green 150 and blue 60. The largest
    // values are 210, 210 and 120, so no channel spills into the next.
    for (uint32_t i = 0; i < kCells; ++i)
        for (uint32_t j = 0; j < kCells; ++j) {
            const float x0 = -1.0f + 2.0f * float(i) / kCells, y0 = -1.0f + 2.0f * float(j) / kCells;
            Rect(x0, y0, x0 + 2.0f / kCells, y0 + 2.0f / kCells, 0.5f,
                 0xFF000000u | (i * 60 + 30) << 16 | (j * 60 + 30) << 8 | (i + j) * 20);
        }
    uint32_t screenWidth = 0;
    // Read without the alpha fix of ReadBack, so alpha takes part in the comparison too.
    const std::vector<uint32_t> screen = ReadBackRenderTarget(&screenWidth);
    ASSERT_EQ(screenWidth, kTargetsShotSize);

    struct Case {
        const char* name;
        uint32_t width, height; // of the halved texture
        Viewport views[2];
    };
    const Case cases[] = {
        {"side by side (mode 1)", kTargetsShotSize / 2, kTargetsShotSize,
         {{0, 0, kTargetsShotSize / 2, kTargetsShotSize, 0.0f, 1.0f},
          {kTargetsShotSize / 2, 0, kTargetsShotSize / 2, kTargetsShotSize, 0.0f, 1.0f}}},
        {"one above the other (mode 2)", kTargetsShotSize, kTargetsShotSize / 2,
         {{0, 0, kTargetsShotSize, kTargetsShotSize / 2, 0.0f, 1.0f},
          {0, kTargetsShotSize / 2, kTargetsShotSize, kTargetsShotSize / 2, 0.0f, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture* half = nullptr;
        AssignTexture(half, CreateDynamicTexture("depthHalf", c.width, c.height, DYNTEX_TargetA8R8G8B8, false));
        ASSERT_NE(half, nullptr);
        // Both views copy into the same texture. The second copy must replace the first
        // completely, and one placed at the view's screen position would leave old texels behind.
        for (uint32_t v = 0; v < 2; ++v) {
            SCOPED_TRACE(v);
            const Viewport& view = c.views[v];
            // The copy call takes no rectangle; the current viewport selects the part of the
            // screen to copy.
            ApplyViewport(view);
            EXPECT_TRUE(CopyRenderTargetToTexture(false, half));
            // The surface comes with a reference of its own, given back right after the texels are
            // read.
            Surface* level = TexMap::GetSurface(0, half->map);
            ASSERT_NE(level, nullptr);
            uint32_t width = 0;
            const std::vector<uint32_t> texels = ReadBackSurface(level, &width);
            level->Release();
            ASSERT_EQ(width, c.width);
            uint32_t differing = 0;
            // Texel (0, 0) of the second side-by-side view is compared with screen pixel (64, 0).
            // Differences are counted, so a wrong copy gives one failure instead of up to 64 * 128
            // = 8192.
            for (uint32_t y = 0; y < c.height; ++y)
                for (uint32_t x = 0; x < c.width; ++x)
                    differing += texels[size_t(y) * c.width + x] !=
                                 screen[size_t(view.y + y) * kTargetsShotSize + view.x + x];
            EXPECT_EQ(differing, 0u);
        }
        AssignTexture(half, nullptr);
    }
    // Puts the full-screen viewport back after the last half view.
    ApplyViewport(Viewport{0, 0, kTargetsShotSize, kTargetsShotSize, 0.0f, 1.0f});
    EXPECT_EQ(log.Texts(), std::vector<std::string>{});
}

} // namespace
} // namespace kyv::rend::test
