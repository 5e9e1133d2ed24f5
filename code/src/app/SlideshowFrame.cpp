// The game frame while the slideshow plays: the show advances and records its
// pictures, and where there is a render device the frame is drawn on the main
// thread (no render task runs meanwhile): a black screen, the pictures, the
// debug overlays and the console.
#include "app/GameApp.h"
#include "app/LogoSlideshow.h"
#include "app/Services.h"

#include "app/GameRender.h"
#include "render/CommandStream.h"
#include "render/RenderDevice.h"
#include "render/TextureManager.h"

namespace kyv {

namespace {

constexpr uint32_t kClearBlack = 0xFF000000u;
constexpr uint32_t kClearAll = 6; // target, depth 1, stencil 0

// The developer overlays, then the recorded frame drawn when the device can
// draw now (otherwise the recorded commands wait for the next frame).
void PresentSlideshowFrame(GameApp& app, const GameServices& s) {
    if (!rend::Globals().device || !rend::BindDeviceToCurrentThread()) return;
    DrawGameDebug2D();
    if (!rend::TestDevice()) {
        rend::ReleaseDeviceFromCurrentThread();
        return;
    }
    rend::BeginScene();
    rend::ClearNow(kClearBlack, kClearAll);
    s.console->Draw();
    s.text->UploadScreenQuads();
    rend::SwapCommandBuffers();
    rend::ExecuteCommands();
    app.PollInput();
    rend::EndFrame();
    rend::Present();
}

} // namespace

void RunSlideshowFrame(GameApp& app, float realDelta) {
    const GameServices& s = app.GetServices();
    LogoSlideshow& show = app.GetSlideshow();
    // Handles the previous frame dropped can go before new ones are taken.
    if (rend::Globals().device) rend::FlushTextureReleases();
    if (show.IsPlaying()) show.Update(realDelta);
    PresentSlideshowFrame(app, s);
    if (show.TakeFinished()) {
        if (SlideshowListener* listener = show.GetListener())
            listener->OnFinished(show.GetValue(), show.IsSkipRequested());
    }
    s.render->ClearRenderThread();
}

} // namespace kyv
