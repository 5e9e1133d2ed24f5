// One frame of the render device on the real OpenGL layer, headless through
// SDL's offscreen video driver, read back pixel by pixel.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/UserFolders.h"
#include "render/GlTestSupport.h"
#include "render/RenderDevice.h"

// The GL driver's LLVM back end leaks a table from its own static
// initialisers; only the driver libraries are named here.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\n";
}

namespace kyv::rend::test {
namespace {

using namespace kyv::gfx;

// Shows the renderer's and the layer's messages with a failure.
class DeviceStderrLog : public LogTarget {
public:
    void Write(uint32_t, const char*, int, const char* text) override { std::fprintf(stderr, "%s\n", text); }
};

TEST(RenderDeviceGlTest, ClearsAndPresentsAFrameThatReadsBack) {
    PrepareHeadlessGl();
    DeviceStderrLog log;
    GetLogDispatcher()->AddTarget(&log, LOG_ERROR | LOG_FATAL);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        GTEST_SKIP() << "no SDL video here: " << SDL_GetError();
    // The object sets the layer's context attributes; the window is made
    // after it so that its surface matches the context.
    SetDeviceKind(DeviceKind::OpenGL);
    if (!Init())
        GTEST_SKIP() << "no OpenGL 3.3 core context here";
    SDL_Window* window = SDL_CreateWindow("render", 0, 0, 128, 128, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        Shutdown();
        GTEST_SKIP() << "no OpenGL window here: " << SDL_GetError();
    }
    SetMainWindow(window);
    ASSERT_TRUE(CreateDevice(128, 128, false)) << LastErrorText();
    ASSERT_TRUE(TestDevice());
    BeginScene();
    ASSERT_TRUE(Globals().inScene);
    ClearNow(0xFF3366CC, 6);
    EndFrame();
    EXPECT_FALSE(Globals().inScene);

    // Read the back buffer before presenting: discarding swap chains leave
    // it undefined afterwards.
    Device* device = Globals().device;
    Surface* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(&backBuffer), kOk);
    SurfaceDesc desc;
    backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.width, 128u);
    Surface* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, Pool::SystemMem, &copy), kOk);
    ASSERT_EQ(device->GetRenderTargetData(backBuffer, copy), kOk);
    LockedRect locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    uint32_t pixel = 0;
    std::memcpy(&pixel, static_cast<const uint8_t*>(locked.bits) + 5 * locked.pitch + 7 * 4, 4);
    copy->UnlockRect();
    EXPECT_EQ(pixel & 0x00FFFFFFu, 0x3366CCu);
    copy->Release();
    backBuffer->Release();

    Present();
    EXPECT_EQ(Globals().lastResult, kOk) << LastErrorText();

    Shutdown();
    SetMainWindow(nullptr);
    SDL_DestroyWindow(window);
    GetLogDispatcher()->RemoveTarget(&log);
}

} // namespace
} // namespace kyv::rend::test
