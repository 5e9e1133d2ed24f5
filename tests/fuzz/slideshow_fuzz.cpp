// Fuzz target: slideshow files. Each input is the script of a slideshow file,
// run through the player's loader on a fresh script server (an instruction
// budget ends endless loops; debug.sethook is taken away), then played with a
// canvas that hands out numbered pictures until it ends or is skipped. Checks:
// at most kMaxSlides slides, every show time finite or the default and at
// least the minimum, the total their sum, every picture released, and a skip
// always ends the show in its update.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "script/ScriptServer.h"
#include "app/LogoSlideshow.h"

namespace fuzz_slideshow {

using namespace kyv;

constexpr const char* kFile = "gamedata/FuzzSlides.lua";
constexpr int kBudgetIntervals = 1000;
constexpr int kMaxUpdates = 400;

void Check(bool condition) {
    if (!condition) std::abort();
}

class CountingCanvas final : public SlideshowCanvas {
public:
    void* LoadPicture(const char*) override {
        ++live;
        return reinterpret_cast<void*>(uintptr_t(++made));
    }
    void ReleasePicture(void* picture) override {
        Check(picture != nullptr && live > 0);
        --live;
    }
    bool GetPictureSize(const void*, uint32_t& width, uint32_t& height) const override {
        width = 300;
        height = 100;
        return true;
    }
    void GetScreenSize(uint32_t& width, uint32_t& height) const override {
        width = 640;
        height = 480;
    }
    void DrawPicture(void* picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float alpha) override {
        Check(picture != nullptr && x0 <= x1 && y0 <= y1);
        Check(alpha >= 0.0f && alpha <= 1.0f);
    }
    int live = 0;
    uintptr_t made = 0;
};

bool Prepare() {
    fuzz::PutDataFile(kFile, "LogoSlideshow = {}\n");
    fuzz::StartFileServer();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    if (!fuzz::WriteFile(fuzz::DataFolder() + "/" + kFile, data, size)) std::abort();
    fuzz::StartBudgetedScripts(kBudgetIntervals);

    fuzz::ReachedIfIndexed(kFile);
    CountingCanvas canvas;
    {
        LogoSlideshow show(nullptr, &canvas);
        const bool loaded = show.LoadConfig(kFile, 0);
        Check(loaded == (show.GetSlideCount() > 0));
        Check(show.GetSlideCount() <= LogoSlideshow::kMaxSlides);
        float total = 0.0f;
        for (uint32_t i = 0; i < show.GetSlideCount(); ++i) {
            const LogoSlideshow::Slide* slide = show.GetSlide(i);
            Check(slide != nullptr && std::isfinite(slide->showTime));
            Check(slide->showTime >= LogoSlideshow::kMinShowTime);
            total += slide->showTime;
        }
        Check(show.GetSlide(show.GetSlideCount()) == nullptr);
        Check(total == show.GetTotalTime());
        show.Start(size > 0 && (data[0] & 1) != 0);
        Check(show.IsPlaying() == loaded);
        for (int i = 0; i < kMaxUpdates && show.IsPlaying(); ++i) show.Update(0.1f);
        if (show.IsPlaying()) {
            show.RequestSkip();
            show.Update(0.1f);
            Check(!show.IsPlaying() && show.TakeFinished());
        }
        show.Stop();
        Check(canvas.live == 0);
    }
    GetScriptServer().Shutdown();
    return 0;
}

} // namespace fuzz_slideshow
