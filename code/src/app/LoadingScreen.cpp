// The two loading hooks: the plain progress bar and the UI loading screen.
// Each draws at most every 0.05 second, from the main thread, while a load
// blocks the main loop; the bar fills in 10 seconds and starts again, and is
// drawn full when the load ends.
#include <cmath>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "app/LevelLoading.h"
#include "app/Services.h"

#include "platform/gfx/GfxDevice.h"
#include "render/CommandStream.h"
#include "render/RenderDevice.h"

namespace kyv {

namespace {

constexpr double kDrawInterval = 0.05;
constexpr double kBarCycleSeconds = 10.0;
constexpr uint32_t kBarColour = 0xFF888888u;
constexpr uint32_t kClearColour = 0xFF000000u;

struct LoadingScreenState {
    double lastDraw = 0.0;
    double accumulated = 0.0;
    double begin = 0.0;
    float lastFraction = 0.0f;
    uint32_t drawCount = 0;
};
LoadingScreenState g_screen;

float ScreenSize(const char* name, float fallback) {
    const Cvar* cvar = FindCvar(name);
    return cvar ? float(cvar->GetInt()) : fallback;
}

void SendLoadingScreenEvent(intptr_t shown) {
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kGameEventLoadingScreen, shown, 0});
}

// One frame of the loading screen: the bar (fraction >= 0) or the UI.
void DrawLoadingFrame(float fraction, bool ui) {
    const GameServices& s = GetGameServices();
    if (!rend::Globals().device) return;
    rend::BeginScene();
    rend::ClearNow(kClearColour, 6);
    if (ui) {
        s.ui->Draw();
    } else {
        const float width = ScreenSize("r_width", 1024.0f);
        const float height = ScreenSize("r_height", 768.0f);
        // The bar is a cleared rectangle: it needs no material.
        gfx::Rect bar;
        bar.left = 0;
        bar.top = int32_t(height) - 15;
        bar.right = int32_t(width * fraction);
        bar.bottom = int32_t(height) - 1;
        if (bar.right > bar.left && bar.bottom > bar.top)
            (void)rend::Globals().device->Clear(1, &bar, gfx::kClearTarget, kBarColour, 1.0f, 0);
        s.text->BeginDebugText();
        s.text->FlushDebugText();
        s.console->Draw();
    }
    s.text->UploadScreenQuads();
    rend::SwapCommandBuffers();
    rend::ExecuteCommands();
    rend::EndFrame();
    rend::Present();
}

} // namespace

float LoadingScreen_GetLastBarFraction() {
    return g_screen.lastFraction;
}
uint32_t LoadingScreen_GetBarDrawCount() {
    return g_screen.drawCount;
}

void LoadingScreen_DrawBar(int32_t code) {
    const GameServices& s = GetGameServices();
    if (code == LOADING_BEGIN || code == LOADING_END) SetLevelLoading(code == LOADING_BEGIN);
    const double now = LoadingClockNow();
    if (code == LOADING_BEGIN) {
        g_screen.lastDraw = now;
        g_screen.begin = now;
        g_screen.accumulated = 0.0;
        g_screen.lastFraction = 0.0f;
        g_screen.drawCount = 0;
        return;
    }
    // The end of a load always draws, so that its last picture is a full bar.
    if (code != LOADING_END && now - g_screen.lastDraw < kDrawInterval) return;
    g_screen.accumulated += now - g_screen.lastDraw;
    if (s.net->IsHostOpen()) s.net->ServiceHost();
    float fraction = 1.0f;
    if (code != LOADING_END) {
        const double cycles = g_screen.accumulated / kBarCycleSeconds;
        fraction = float(cycles - std::floor(cycles));
    }
    g_screen.lastFraction = fraction;
    ++g_screen.drawCount;
    if (s.render->TestDevice()) DrawLoadingFrame(fraction, false);
    g_screen.lastDraw = LoadingClockNow();
}

void LoadingScreen_DrawUi(int32_t code) {
    const GameServices& s = GetGameServices();
    const double now = LoadingClockNow();
    if (code == LOADING_BEGIN) {
        SetLevelLoading(true);
        g_screen.lastDraw = now;
        g_screen.begin = now;
        SendLoadingScreenEvent(1);
        return;
    }
    if (code == LOADING_END) {
        SetLevelLoading(false);
        SendLoadingScreenEvent(0);
        return;
    }
    if (now - g_screen.lastDraw < kDrawInterval) return;
    if (s.net->IsHostOpen()) s.net->ServiceHost();
    if (s.render->TestDevice()) {
        s.ui->UpdateWhileLoading(float(now - g_screen.begin));
        DrawLoadingFrame(-1.0f, true);
    }
    g_screen.lastDraw = LoadingClockNow();
}

} // namespace kyv
