// UI drawing on the real OpenGL layer (headless, SDL's offscreen driver)
// with the source "misc\UI" pattern and its shader: a clipped quad shows
// only its visible part of the texture, a clip elsewhere shows nothing, a
// border frame's corners span 12.8 units, blend mode 1 adds, and a mask cuts
// a picture to the mask's alpha. The 512 x 512 window shows the 1024 x 768
// virtual screen: a pixel is 2 units across and 1.5 down.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiDrawTestSupport.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "render/GlTestSupport.h"
#include "support/GameTestSupport.h"
#include "ui/draw/BorderFrame.h"

// The GL driver's LLVM back end leaks a table from its own static
// initialisers; only the driver libraries are named here. One definition for
// the whole kyv_ui_tests program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\n";
}

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

using rend::test::Rgb;

constexpr uint32_t kSize = 512;
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;
constexpr UiRect kScreen{0, 0, 1024, 768};

class UiDrawerGlTest : public ::testing::Test, public UiDrawSupport {
protected:
    static void SetUpTestSuite() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetKernel()) CreateKernel();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        rend::test::PrepareHeadlessGl();
        ReadBuffers::Create();
        s_folder = new rend::test::MaterialDataFolder;
        PutUiDrawData(*s_folder);
        if (!s_folder->Index())
            s_error = "the fixture folder is not indexed";
        else if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            s_noGl = true;
        else
            s_error = rend::test::BuildFixtureCache(*s_folder);
    }
    static void TearDownTestSuite() {
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
        s_folder->RestoreDirectory();
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override {
        rend::test::OpenHiddenGlDevice(s_folder, s_noGl, s_error, "ui", kSize, m_window);
        if (!DeviceOpen()) return;
        ASSERT_TRUE(ScreenQuadBatch_Create());
        StartUi();
        rend::Clear(5, 0xFF000000u);
        Drawer()->BeginUiDrawing();
        Drawer()->PushBlend(UiDrawer::kBlendAlpha);
    }
    void TearDown() override {
        StopUi();
        ScreenQuadBatch_Release();
        if (m_window) {
            rend::Shutdown();
            rend::SetMainWindow(nullptr);
            SDL_DestroyWindow(m_window);
            m_window = nullptr;
        }
        if (s_folder) s_folder->RestoreDirectory();
    }
    bool DeviceOpen() const { return !IsSkipped() && !HasFatalFailure(); }

    // Ends the frame the set-up began, runs it and reads the picture back.
    std::vector<uint32_t> RunFrame() {
        Drawer()->EndUiDrawing();
        Drawer()->PopBlend();
        ScreenQuadBatch_Upload();
        rend::SwapCommandBuffers();
        rend::ExecuteCommands();
        std::vector<uint32_t> px = rend::test::ReadBackRenderTarget();
        rend::UnbindSamplers();
        EXPECT_EQ(px.size(), size_t(kSize) * kSize);
        return px;
    }
    static Rgb At(const std::vector<uint32_t>& px, uint32_t x, uint32_t y) {
        const uint32_t c = px[size_t(y) * kSize + x];
        return Rgb{int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)};
    }
    static void Expect(const std::vector<uint32_t>& px, uint32_t x, uint32_t y, Rgb want) {
        rend::test::ExpectPixelNear(px, kSize, x, y, want, 2);
    }
    // A texture resource of one colour.
    int32_t Solid(const char* name, uint32_t argb) {
        return AddTextureResource(name, NewTexture(4, 4, std::vector<uint32_t>(16, argb)));
    }

    static inline rend::test::MaterialDataFolder* s_folder = nullptr;
    static inline std::string s_error;
    static inline bool s_noGl = false;
    SDL_Window* m_window = nullptr;
};

TEST_F(UiDrawerGlTest, AClippedQuadShowsOnlyItsVisiblePartAndADisjointClipShowsNothing) {
    if (!DeviceOpen()) return;
    // Red on the left half of the texture, green on the right.
    std::vector<uint32_t> halves(8, kGreen);
    for (size_t i = 0; i < 4; ++i) halves[i] = kRed;
    const int32_t image = AddTextureResource("halves", NewTexture(8, 1, halves));
    Drawer()->DrawQuad(UiRect{50, 0, 100, 100}, image, kWhite, 0, 0, 1, 1, UiRect{0, 0, 100, 100});
    Drawer()->DrawQuad(UiRect{800, 600, 50, 50}, image, kWhite, 0, 0, 1, 1, UiRect{500, 300, 100, 100});
    const std::vector<uint32_t> px = RunFrame();
    ASSERT_FALSE(px.empty());
    // The quad covers pixels 25..49 across and 0..66 down, all green.
    Expect(px, 27, 30, Rgb{0, 255, 0});
    Expect(px, 48, 60, Rgb{0, 255, 0});
    int32_t stray = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const Rgb p = At(px, x, y);
            const bool inside = x >= 24 && x <= 50 && y <= 67;
            if ((p.r > 8 || (!inside && p.g > 8) || p.b > 8) && stray++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is lit: " << p.r << " " << p.g << " " << p.b;
        }
    EXPECT_EQ(stray, 0);
}

TEST_F(UiDrawerGlTest, ABorderFramesCornersSpan12Point8UnitsAt1024By768) {
    if (!DeviceOpen()) return;
    CvarScope width("r_width", "1024");
    CvarScope height("r_height", "768");
    for (const char* corner : {"lt", "rt", "lb", "rb"}) Solid(corner, kRed);
    for (const char* edge : {"l", "t", "r", "b"}) Solid(edge, kGreen);
    Solid("bg", kBlue);
    const std::string section = "borderWidth 16 cornerSize 16 cornerLT lt cornerRT rt cornerLB lb cornerRB rb "
                                "borderL l borderT t borderR r borderB b background bg }";
    Lexan lexan;
    ASSERT_TRUE(lexan.LoadMemory(section.data(), section.size(), "frame"));
    BorderFrame frame;
    ASSERT_TRUE(frame.Load(lexan));
    // Pixels 128..383 both ways; a corner is 6.4 pixels across, 8.5 down.
    frame.Draw(UiRect{256, 192, 512, 384}, kScreen, kWhite);
    const std::vector<uint32_t> px = RunFrame();
    ASSERT_FALSE(px.empty());
    const struct {
        uint32_t x, y;
        Rgb want;
    } probes[] = {
        {129, 129, {255, 0, 0}}, {133, 135, {255, 0, 0}}, {136, 130, {0, 255, 0}}, {130, 138, {0, 255, 0}},
        {381, 381, {255, 0, 0}}, {376, 381, {0, 255, 0}}, {256, 256, {0, 0, 255}}, {120, 120, {0, 0, 0}},
    };
    for (const auto& p : probes) Expect(px, p.x, p.y, p.want);
}

TEST_F(UiDrawerGlTest, BlendMode1AddsAndAMaskCutsToItsAlpha) {
    if (!DeviceOpen()) return;
    const int32_t blue = Solid("blue", kBlue);
    const int32_t red = Solid("red", kRed);
    const int32_t white = Solid("white", kWhite);
    // Opaque on the mask's left half, clear on its right.
    std::vector<uint32_t> halves(8, 0x00FFFFFFu);
    for (size_t i = 0; i < 4; ++i) halves[i] = kWhite;
    const int32_t mask = AddTextureResource("mask", NewTexture(8, 1, halves));

    // Blue, and red added over its right part: magenta where both are.
    Drawer()->DrawQuad(kScreen, blue, kWhite, 0, 0, 1, 1, UiRect{0, 0, 200, 150});
    Drawer()->PushBlend(1);
    Drawer()->DrawQuad(kScreen, red, kWhite, 0, 0, 1, 1, UiRect{100, 0, 200, 150});
    Drawer()->PopBlend();
    // A white picture through the mask over pixels 0..199 across, 200..399 down.
    const UiRect masked{0, 300, 400, 300};
    Drawer()->BeginMask(mask, kUiNoResource, kUiNoResource, masked, UiRect{}, UiRect{});
    Drawer()->DrawQuad(kScreen, white, kWhite, 0, 0, 1, 1, masked);
    Drawer()->EndMask();
    const std::vector<uint32_t> px = RunFrame();
    ASSERT_FALSE(px.empty());
    Expect(px, 25, 50, Rgb{0, 0, 255});
    Expect(px, 75, 50, Rgb{255, 0, 255});
    Expect(px, 125, 50, Rgb{255, 0, 0});
    Expect(px, 50, 300, Rgb{255, 255, 255});
    Expect(px, 150, 300, Rgb{0, 0, 0});
}

} // namespace
} // namespace kyv::test

#endif
