// The game frame while a video plays (see VideoFrame.h).
#include "app/VideoFrame.h"

#include "core/MemoryHeap.h"
#include "sound/VideoPlayer.h"
#include "app/GameApp.h"
#include "app/Services.h"

#include "app/GameRender.h"
#include "core/Cvar.h"
#include "render/CommandStream.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

namespace kyv {

namespace {

constexpr uint32_t kVideoClearBlack = 0xFF000000u;
constexpr uint32_t kVideoClearAll = 6; // target, depth 1, stencil 0

// True when the frame was drawn.
bool DrawVideoFrame(const GameServices& s, VideoPlayer& player) {
    if (!rend::Globals().device || !rend::BindDeviceToCurrentThread() || !rend::TestDevice()) return false;
    // Handles the previous frames dropped can go before the frame is drawn.
    rend::FlushTextureReleases();
    if (!player.WaitForFrame()) return false;
    // A plain one-tile shot takes the screen as shown, the video with it;
    // the other kinds wait for the game's frames.
    ScreenshotMachine& shots = GetScreenshotMachine();
    ShotBackend& backend = GetDeviceShotBackend();
    const uint32_t width = ScreenWidth();
    const uint32_t height = ScreenHeight();
    shots.TakePendingRequest(true);
    const bool shooting = shots.IsScreenOnly();
    if (shooting) shots.PrepareFrame(backend, width, height);
    rend::BeginScene();
    rend::ClearNow(kVideoClearBlack, kVideoClearAll);
    player.DrawFrame();
    if (!shooting || !shots.IsNoOverlays()) DrawGameDebug2D();
    // The console, as in the game's frames, never in a shot.
    if (!shooting) s.console->Draw();
    s.text->UploadScreenQuads();
    rend::SwapCommandBuffers();
    rend::ExecuteCommands();
    if (shooting) shots.Capture(backend, width, height);
    rend::EndFrame();
    rend::Present();
    UpdateHeapStatistics();
    return true;
}

} // namespace

void RunVideoFrame(float realDelta) {
    const GameServices& s = GetGameServices();
    VideoPlayer& player = GetVideoPlayer();
    // The sound and the play time go on whether or not the device draws.
    player.Advance(realDelta);
    DrawVideoFrame(s, player);
    s.render->ClearRenderThread();
    if (GameApp* app = GetGameApp()) app->PollInput();
}

} // namespace kyv
