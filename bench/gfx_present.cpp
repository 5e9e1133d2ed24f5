// The cost of showing a 1024x768 frame with the gamma pass against the plain
// copy it replaces while the ramp is the identity. Each iteration presents
// one frame and waits for the GPU. Target: the pass at most 1.1x the copy.
// On Mesa's software rasterizer, LP_NUM_THREADS=0 draws on the calling
// thread, so that the CPU column holds the drawing and stays steady on a
// busy machine.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>

#include "platform/gfx/GfxDevice.h"

using namespace kyv::gfx;

namespace {

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;

// state.range(0): 1 with a ramp that changes the picture, 0 with the identity.
void BM_Present(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Object* object = CreateObject(DeviceKind::OpenGL);
    if (!object) {
        state.SkipWithError("no OpenGL");
        return;
    }
    PresentParams pp;
    pp.backBufferWidth = kWidth;
    pp.backBufferHeight = kHeight;
    Device* device = nullptr;
    if (Failed(object->CreateDevice(nullptr, 0, &pp, &device))) {
        object->Release();
        state.SkipWithError("no device");
        return;
    }
    GammaRamp ramp;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t identity = i * 257;
        ramp.red[i] = ramp.green[i] = ramp.blue[i] =
            uint16_t(state.range(0) ? (identity * identity) / 65535 : identity);
    }
    device->SetGammaRamp(0, 0, ramp);
    // A picture that is not one colour, so that no copy can take a shortcut.
    const Rect half{0, 0, int32_t(kWidth / 2), int32_t(kHeight)};
    device->Clear(0, nullptr, kClearTarget, 0xFF204060, 1.0f, 0);
    device->Clear(1, &half, kClearTarget, 0xFFC0A080, 1.0f, 0);
    device->Present();
    glFinish();
    for (auto _ : state) {
        device->Present();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
    device->Release();
    object->Release();
}
BENCHMARK(BM_Present)->ArgName("gamma")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
