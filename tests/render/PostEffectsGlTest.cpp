// The bundled post effects (scripts/PostEffects.lua with its patterns and
// shaders) run through the engine's natives on the real OpenGL layer
// (headless, SDL's offscreen driver): frames are recorded by
// PostEffects::Apply, swapped and executed, and the screen and the
// luminance the engine measured are read back. The scene is the back-buffer
// texture, filled by clears.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "script/ScriptServer.h"
#include "render/CommandStream.h"
#include "render/GlTestSupport.h"
#include "render/MaterialTestSupport.h"
#include "render/PostEffects.h"
#include "render/RenderDevice.h"
#include "render/RenderTargets.h"
#include "render/Texture.h"

namespace kyv::rend::test {
namespace {

constexpr uint32_t kPostShotSize = 128; // r_width and r_height go no lower
constexpr float kFrameSeconds = 1.0f / 60.0f;

class PostEffectsGlTest : public MaterialGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenMaterialFolder();
        // The bundled script and its patterns beside the bundled shaders.
        namespace fs = std::filesystem;
        const fs::path from(KYV_LAID_OUT_DATA);
        const fs::path to(s_folder->Data());
        fs::create_directories(to / "scripts");
        fs::copy(from / "materials/posteffects", to / "materials/posteffects",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(from / "scripts/PostEffects.lua", to / "scripts/PostEffects.lua",
                      fs::copy_options::overwrite_existing);
        BuildMaterialFolder();
    }

    void SetUp() override {
        OpenMaterialDevice("post effects", kPostShotSize);
        if (!DeviceOpen()) return;
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
        m_scriptStarted = true;
        // Exposure as set by hand unless a test turns the adaptation on.
        SetCvar("g_exposureAuto", "0");
        SetCvar("g_exposure", "1");
        PostEffects::RegisterNatives();
        m_registered = true;
        ASSERT_TRUE(PostEffects::GetState().initialised) << "the bundled script did not initialise";
    }

    void TearDown() override {
        // The post effects hold textures and instances: they go before the device.
        if (m_registered) PostEffects::Destroy();
        if (m_scriptStarted) GetScriptServer().Shutdown();
        SetCvar("g_exposureAuto", "1");
        SetCvar("g_exposure", "1");
        MaterialGlFixture::TearDown();
    }

    static void SetCvar(const char* name, const char* value) {
        Cvar* cvar = FindCvar(name);
        ASSERT_NE(cvar, nullptr) << name;
        cvar->SetFromString(value);
    }

    // Fills the scene (the back-buffer texture): the colour over the whole
    // texture, then `right` over its right half when given.
    static void FillScene(uint32_t colour, uint32_t right = 0, bool split = false) {
        Texture* scene = GetNamedTarget(TARGET_BackBuffer);
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(RenderToTexStart(scene, false, false));
        ClearNow(colour, 0);
        if (split) {
            gfx::Viewport half = Globals().viewport;
            half.width /= 2;
            half.x = half.width;
            ApplyViewport(half);
            ClearNow(right, 0);
        }
        RenderToTexEnd();
    }

    // One frame: the post effects recorded, the buffers swapped, the records
    // run; the screen cleared to blue first so that a missing draw shows.
    static void RunFrame() {
        ClearNow(0xFF0000FF, 0);
        PostEffects::ApplyFrame(kFrameSeconds);
        SwapCommandBuffers();
        ExecuteCommands();
    }

    // What the window shows since the last Present, as ReadBackSurface
    // gives a target's pixels.
    std::vector<uint32_t> ReadWindow() const {
        gfx::Device* d = Globals().device;
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(m_window, &w, &h);
        EXPECT_EQ(w, int(kPostShotSize));
        EXPECT_EQ(h, int(kPostShotSize));
        gfx::Surface* copy = nullptr;
        EXPECT_EQ(d->CreateOffscreenPlainSurface(uint32_t(w), uint32_t(h), gfx::Format::A8R8G8B8,
                                                 gfx::Pool::SystemMem, &copy),
                  gfx::kOk);
        if (!copy) return {};
        std::vector<uint32_t> px;
        gfx::LockedRect lr{};
        if (d->GetFrontBufferData(0, copy) == gfx::kOk && copy->LockRect(&lr, nullptr, gfx::kLockReadOnly) == gfx::kOk) {
            px.resize(size_t(w) * size_t(h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t* p = static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch + size_t(x) * 4;
                    px[size_t(y) * size_t(w) + size_t(x)] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                }
            copy->UnlockRect();
        }
        copy->Release();
        return px;
    }

    // The largest difference of one channel between two pictures of the
    // same size; 256 when the sizes differ.
    static int LargestChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        if (a.size() != b.size() || a.empty()) return 256;
        int largest = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift : {0, 8, 16})
                largest = std::max(largest, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
        return largest;
    }

    // A read-back pixel (0xRRGGBB) as the window shows it through the ramp.
    static uint32_t ThroughRamp(const gfx::GammaRamp& ramp, uint32_t pixel) {
        return uint32_t(gfx::GammaLevel(ramp.red[(pixel >> 16) & 0xFF])) << 16 |
               uint32_t(gfx::GammaLevel(ramp.green[(pixel >> 8) & 0xFF])) << 8 |
               uint32_t(gfx::GammaLevel(ramp.blue[pixel & 0xFF]));
    }
    static Rgb ToRgb(uint32_t pixel) {
        return {int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)};
    }

    bool m_scriptStarted = false;
    bool m_registered = false;
};

TEST_F(PostEffectsGlTest, AGreySceneComesOutTimesTheExposure) {
    if (!DeviceOpen()) return;
    struct Case {
        const char* exposure;
        int grey;
        int want;
    };
    const Case cases[] = {
        {"1", 100, 100},
        {"2", 100, 200},
        {"2", 200, 255}, // the screen saturates
        {"0.5", 200, 100},
    };
    // The first frame after Initialize is skipped.
    RunFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("g_exposure ") + c.exposure + ", grey " + std::to_string(c.grey));
        SetCvar("g_exposure", c.exposure);
        FillScene(0xFF000000u | uint32_t(c.grey) * 0x010101u);
        RunFrame();
        const std::vector<uint32_t> px = ReadBackRenderTarget();
        for (uint32_t at : {0u, kPostShotSize / 2, kPostShotSize - 1})
            ExpectPixel(px, at, kPostShotSize - 1 - at, {c.want, c.want, c.want});
    }
}

TEST_F(PostEffectsGlTest, EachScreenPixelShowsItsOwnSceneTexel) {
    if (!DeviceOpen()) return;
    // White left, dark grey right: the columns on either side of the split
    // keep their colours, so the pass neither shifts nor blurs the scene.
    RunFrame(); // skipped
    FillScene(0xFFFFFFFFu, 0xFF202020u, true);
    RunFrame();
    const std::vector<uint32_t> px = ReadBackRenderTarget();
    for (uint32_t y : {0u, kPostShotSize / 2, kPostShotSize - 1}) {
        SCOPED_TRACE("row " + std::to_string(y));
        ExpectPixel(px, 0, y, {255, 255, 255});
        ExpectPixel(px, kPostShotSize / 2 - 1, y, {255, 255, 255});
        ExpectPixel(px, kPostShotSize / 2, y, {32, 32, 32});
        ExpectPixel(px, kPostShotSize - 1, y, {32, 32, 32});
    }
}

TEST_F(PostEffectsGlTest, TheMeasuredLuminanceIsTheScenesOnceTheRingComesRound) {
    if (!DeviceOpen()) return;
    struct Case {
        const char* name;
        uint32_t colour;
        uint32_t right;
        bool split;
        float luminance;
    };
    const Case cases[] = {
        {"grey 128", 0xFF808080u, 0, false, 128.0f / 255.0f},
        {"white", 0xFFFFFFFFu, 0, false, 1.0f},
        {"black", 0xFF000000u, 0, false, 0.0f},
        {"pure red", 0xFFFF0000u, 0, false, 0.2126f},
        {"pure green", 0xFF00FF00u, 0, false, 0.7152f},
        {"white left, black right", 0xFFFFFFFFu, 0xFF000000u, true, 0.5f},
    };
    RunFrame(); // skipped
    const Case* previous = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillScene(c.colour, c.right, c.split);
        // A frame reads the pick rendered three frames before it: the first
        // three frames after the change still measure the previous scene.
        for (int frame = 0; frame < 3; ++frame) {
            RunFrame();
            if (previous) {
                EXPECT_NEAR(PostEffects::GetState().luminance, previous->luminance, 1.0f / 255.0f);
            }
        }
        RunFrame();
        EXPECT_NEAR(PostEffects::GetState().luminance, c.luminance, 1.0f / 255.0f);
        previous = &c;
    }
}

TEST_F(PostEffectsGlTest, TheAdaptedExposureReachesTheSceneOnTheScreen) {
    if (!DeviceOpen()) return;
    // With the adaptation on, the engine writes the adapted exposure into
    // g_exposure before Apply draws with it: the screen shows the scene
    // times the exposure in force.
    SetCvar("g_exposureAuto", "1");
    FillScene(0xFF404040u);
    RunFrame(); // skipped
    for (int frame = 0; frame < 6; ++frame) RunFrame();
    const float exposure = FindCvar("g_exposure")->GetFloat();
    EXPECT_NE(exposure, 1.0f) << "the exposure did not adapt";
    const int want = std::min(255, int(std::lround(64.0f * exposure)));
    const std::vector<uint32_t> px = ReadBackRenderTarget();
    ExpectPixel(px, kPostShotSize / 2, kPostShotSize / 2, {want, want, want});
}

TEST_F(PostEffectsGlTest, TheGammaRampWrittenByThePassShowsWhatTheSeparatePassShows) {
    if (!DeviceOpen()) return;
    // Levels 0..255 go through the ramp in each channel: darker mid-tones,
    // brighter, more contrast.
    constexpr float kGamma = 0.3f, kBrightness = 0.55f, kContrast = 0.7f;
    struct Case {
        const char* name;
        uint32_t colour, right;
    };
    const Case cases[] = {
        {"dark and light", 0xFF10407Fu, 0xFFC0E0FEu},
        {"black and white", 0xFF000000u, 0xFFFFFFFFu},
        {"mid-tones", 0xFF7F8081u, 0xFF3F9FD0u},
    };
    gfx::GammaRamp ramp;
    ComputeGammaRamp(kGamma, kBrightness, kContrast, &ramp);
    RunFrame(); // skipped
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillScene(c.colour, c.right, true);
        // The separate pass: the frame drawn with the neutral ramp, then the
        // ramp set and the same back buffer shown again, no draw of that
        // frame having written the ramp.
        ApplyGammaRamp(0.5f, 0.5f, 0.5f);
        RunFrame();
        const std::vector<uint32_t> drawn = ReadBackRenderTarget();
        Present();
        ApplyGammaRamp(kGamma, kBrightness, kContrast);
        Present();
        const std::vector<uint32_t> separate = ReadWindow();
        // The post effects' last pass writes the ramp; Present copies.
        RunFrame();
        const std::vector<uint32_t> passDrawn = ReadBackRenderTarget();
        Present();
        const std::vector<uint32_t> inPass = ReadWindow();
        EXPECT_LE(LargestChannelDifference(inPass, separate), 1);
        EXPECT_EQ(LargestChannelDifference(inPass, passDrawn), 0) << "the pass did not write the ramp";
        EXPECT_GT(LargestChannelDifference(inPass, drawn), 8) << "the ramp did not change the picture";
        // With the post effects off the frame recorder draws the back-buffer
        // texture over the screen instead: that draw leaves the picture as
        // it is, and the separate pass shows it through the ramp.
        ClearNow(0xFF0000FF, 0);
        DrawTexturedRect(GetNamedTarget(TARGET_BackBuffer), 0, 0, int32_t(kPostShotSize), int32_t(kPostShotSize), 1.0f);
        SwapCommandBuffers();
        ExecuteCommands();
        const std::vector<uint32_t> offDrawn = ReadBackRenderTarget();
        for (uint32_t x : {8u, kPostShotSize - 9})
            ExpectPixel(offDrawn, x, kPostShotSize / 2, ToRgb(drawn[kPostShotSize / 2 * kPostShotSize + x]));
        Present();
        std::vector<uint32_t> throughRamp = offDrawn;
        for (uint32_t& pixel : throughRamp) pixel = ThroughRamp(ramp, pixel);
        EXPECT_EQ(LargestChannelDifference(ReadWindow(), throughRamp), 0);
    }
    ApplyGammaRamp(0.5f, 0.5f, 0.5f);
}

} // namespace
} // namespace kyv::rend::test
