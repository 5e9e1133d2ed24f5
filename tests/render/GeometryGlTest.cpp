// Geometries on the real OpenGL layer, headless through SDL's offscreen
// video driver: a dynamic one shows only what its last lock wrote, also after
// the ring wrapped with a discard; one drawn over another's streams reads its
// own colour stream beside the borrowed ones.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/UserFolders.h"
#include "platform/gfx/GfxShader.h"
#include "render/Buffers.h"
#include "render/Geometry.h"
#include "render/GlTestSupport.h"
#include "render/RenderDevice.h"

namespace kyv::rend::test {
namespace {

using namespace kyv::gfx;

class StderrLog : public LogTarget {
public:
    void Write(uint32_t, const char*, int, const char* text) override { std::fprintf(stderr, "%s\n", text); }
};

constexpr uint32_t kGeometryShotSize = 128; // the smallest size the device takes
constexpr uint32_t kXC = 4; // position and colour

// Writes one rectangle in clip space as two triangles of one colour.
void WriteRect(Geometry* g, float x0, float y0, float x1, float y1, float r, float gr, float b) {
    GeometryWriter* w = g->Lock(6, 0, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    for (const auto& c : corners) {
        w->WriteElement(kSlotPosition, c[0], c[1], 0.5f, 1);
        w->WriteElement(kSlotColor0, r, gr, b, 1);
    }
    g->Unlock();
}

// The back buffer's pixels as 0xRRGGBB, row 0 at the top.
std::vector<uint32_t> ReadBack() {
    std::vector<uint32_t> pixels;
    Device* device = Globals().device;
    Surface* backBuffer = nullptr;
    if (device->GetBackBuffer(&backBuffer) != kOk)
        return pixels;
    SurfaceDesc desc;
    backBuffer->GetDesc(&desc);
    Surface* copy = nullptr;
    if (device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, Pool::SystemMem, &copy) == kOk &&
        device->GetRenderTargetData(backBuffer, copy) == kOk) {
        LockedRect locked;
        if (copy->LockRect(&locked, nullptr, kLockReadOnly) == kOk) {
            for (uint32_t y = 0; y < desc.height; ++y)
                for (uint32_t x = 0; x < desc.width; ++x) {
                    uint32_t p = 0;
                    std::memcpy(&p, static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
                    pixels.push_back(p & 0xFFFFFFu);
                }
            copy->UnlockRect();
        }
    }
    SafeRelease(copy);
    SafeRelease(backBuffer);
    return pixels;
}

class GeometryGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareHeadlessGl();
        GetLogDispatcher()->AddTarget(&m_log, LOG_ERROR | LOG_FATAL);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << "no SDL video here: " << SDL_GetError();
        SetDeviceKind(DeviceKind::OpenGL);
        if (!Init())
            GTEST_SKIP() << "no OpenGL 3.3 core context here";
        m_window = SDL_CreateWindow("geometry", 0, 0, kGeometryShotSize, kGeometryShotSize,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!m_window) {
            Shutdown();
            GTEST_SKIP() << "no OpenGL window here: " << SDL_GetError();
        }
        SetMainWindow(m_window);
        ASSERT_TRUE(CreateDevice(kGeometryShotSize, kGeometryShotSize, false)) << LastErrorText();
        ASSERT_NE(GetBuffersManager(), nullptr);
        m_vertexShader = MakeTestShader(
            ShaderStage::Vertex,
            "out vec4 v_color;\n"
            "void main() { kyv_outPosition = vec4(kyv_inPosition.xyz, 1.0); v_color = kyv_inColor0; }\n");
        m_pixelShader =
            MakeTestShader(ShaderStage::Pixel, "in vec4 v_color;\nvoid main() { kyv_Color0 = v_color; }\n");
        ASSERT_NE(m_vertexShader, nullptr);
        ASSERT_NE(m_pixelShader, nullptr);
    }

    void TearDown() override {
        SafeRelease(m_vertexShader);
        SafeRelease(m_pixelShader);
        if (m_window) {
            Shutdown();
            SetMainWindow(nullptr);
            SDL_DestroyWindow(m_window);
        }
        GetLogDispatcher()->RemoveTarget(&m_log);
    }

    bool Open() const { return m_window && !IsSkipped() && !HasFatalFailure(); }

    // Clears to black and binds the colour shaders without depth or culling.
    void BeginFrame() {
        ASSERT_TRUE(TestDevice());
        BeginScene();
        ClearNow(0xFF000000, 6);
        Device* device = Globals().device;
        device->SetVertexShader(m_vertexShader);
        device->SetPixelShader(m_pixelShader);
        device->SetRenderState(RS_CullMode, CULL_None);
        device->SetRenderState(RS_ZEnable, 0);
    }

    StderrLog m_log;
    SDL_Window* m_window = nullptr;
    Shader* m_vertexShader = nullptr;
    Shader* m_pixelShader = nullptr;
};

TEST_F(GeometryGlTest, AWrappedDynamicGeometryDrawsOnlyItsLastLock) {
    if (!Open())
        return;
    // Room for two rectangles and a half: the third lock wraps.
    Geometry* g = CreateGeometryRewrite(15, 0, kPrimTriangleList, kXC);
    ASSERT_NE(g, nullptr);
    const uint16_t range = g->StreamRange(0);

    struct Frame {
        float x0, y0, x1, y1, r, gr, b;
        uint32_t start;       // of the lock in the ring
        uint32_t inside;      // colour inside the rectangle
        int insideX, insideY; // a pixel inside it
        int outsideX, outsideY;
    };
    const Frame frames[] = {
        {-1, -1, 0, 1, 1, 0, 0, 0, 0xFF0000, 32, 64, 96, 64},  // left half red
        {0, -1, 1, 1, 0, 1, 0, 6, 0x00FF00, 96, 64, 32, 64},   // right half green
        {-1, 0, 1, 1, 0, 0, 1, 0, 0x0000FF, 64, 32, 64, 96},   // top half blue, after the wrap
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.inside);
        WriteRect(g, f.x0, f.y0, f.x1, f.y1, f.r, f.gr, f.b);
        EXPECT_EQ(GetBuffersManager()->Range(range)->start, f.start);
        BeginFrame();
        ASSERT_TRUE(g->Draw(kPrimOwn, 0, 0)) << LastErrorText();
        EndFrame();
        const std::vector<uint32_t> pixels = ReadBack();
        ASSERT_EQ(pixels.size(), size_t(kGeometryShotSize * kGeometryShotSize));
        EXPECT_EQ(pixels[f.insideY * kGeometryShotSize + f.insideX], f.inside);
        EXPECT_EQ(pixels[f.outsideY * kGeometryShotSize + f.outsideX], 0u);
        Present();
    }
    DestroyGeometry(g);
}

TEST_F(GeometryGlTest, AGeometryOverAnotherDrawsTheBorrowedPositionsInItsOwnColours) {
    if (!Open())
        return;
    BuffersManager* m = GetBuffersManager();
    // Ranges ahead of the owner's and the copy's streams: none starts at 0.
    const uint16_t pads[3] = {m->AllocVertexRange(1, 5, false), m->AllocVertexRange(30, 2, false),
                              m->AllocVertexRange(28, 3, false)};
    // The owner: two rectangles (left and right half) of positions, a second
    // stream of texture coordinates and their indices.
    Geometry* owner = CreateGeometry(8, 12, kPrimTriangleList, 1);
    ASSERT_NE(owner, nullptr);
    GeometryWriter* w = owner->Lock(-1, 0, 0, -1, 0);
    ASSERT_NE(w, nullptr);
    const float corners[8][2] = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}, {0, -1}, {1, -1}, {1, 1}, {0, 1}};
    for (const auto& c : corners)
        w->WriteElement(kSlotPosition, c[0], c[1], 0.5f, 1);
    for (uint16_t i : {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7})
        w->WriteIndex(i);
    owner->Unlock();
    ASSERT_TRUE(owner->AddNewStream(30, 8));
    const std::vector<uint8_t> texcoords(8 * 20, 0);
    w = owner->Lock(-1, 0, 1, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->WriteVertices(texcoords.data(), 8));
    owner->Unlock();

    Geometry* copy = CreateGeometryOver(*owner, PackVertexFormat({1, 30, 28, 0, 0}), 2);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(m->Range(copy->StreamRange(2))->start, 0u);
    // The left rectangle's vertices red, the right one's green.
    w = copy->Lock(8, 0, 2, 0, 0);
    ASSERT_NE(w, nullptr);
    for (uint32_t v = 0; v < 8; ++v)
        w->WriteElement(kSlotColor0, v < 4 ? 1.0f : 0.0f, v < 4 ? 0.0f : 1.0f, 0.0f, 1.0f);
    copy->Unlock();

    BeginFrame();
    ASSERT_TRUE(copy->Draw(kPrimOwn, 0, 0)) << LastErrorText();
    EndFrame();
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), size_t(kGeometryShotSize * kGeometryShotSize));
    EXPECT_EQ(pixels[64 * kGeometryShotSize + 32], 0xFF0000u);
    EXPECT_EQ(pixels[64 * kGeometryShotSize + 96], 0x00FF00u);
    Present();

    DestroyGeometry(copy);
    DestroyGeometry(owner);
    for (uint16_t pad : pads)
        m->FreeVertexRange(pad);
}

} // namespace
} // namespace kyv::rend::test
