// The video frame drawn on the OpenGL layer (headless): a lossless frame of
// one colour fills the letterbox the player computes and leaves black bars,
// above and below for a wider picture than the screen, at the sides for a
// narrower one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/Services.h"
#include "core/FileServer.h"
#include "render/CommandStream.h"
#include "render/GlTestSupport.h"
#include "render/RenderDevice.h"
#include "sound/VideoPlayer.h"
#include "support/GameTestSupport.h"
#include "support/GameRun.h"
#include "support/TempDataFolder.h"
#include "tools/videogen/VideoGen.h"

#include "GlGameFixture.h"

namespace kyv {
namespace {

using test::CvarScope;

constexpr uint32_t kVideoColour = 0xFF20C040u;

class VideoFrameGlTest : public test::GlGameFixture {
protected:
    // The test's videos in a data folder of its own, the laid-out data (the
    // shaders and materials) behind it.
    static void SetUpTestSuite() {
        StartSuite("/tmp/kyv-video-gl-XXXXXX", false);
        s_folder = new test::TempDataFolder();
        if (!s_folder->Create("kyv-video-gl", {test::LaidOutData().string()})) return;
        for (const auto& [name, width, height] : {std::tuple{"videos/wide.mkv", 1280, 720},
                                                   std::tuple{"videos/narrow.mkv", 320, 240}}) {
            videogen::VideoRecipe recipe;
            recipe.codec = videogen::VideoCodec::Ffv1;
            recipe.width = width;
            recipe.height = height;
            recipe.frameCount = 2;
            recipe.colours = {kVideoColour};
            recipe.movingSquare = false;
            recipe.toneHz = 0.0;
            s_folder->Put(name, videogen::WriteVideo(recipe, nullptr));
        }
        s_indexed = s_folder->Index();
    }
    static void TearDownTestSuite() {
        GetFileServer()->Shutdown();
        delete s_folder;
        s_folder = nullptr;
        GlGameFixture::TearDownTestSuite();
    }

    static inline test::TempDataFolder* s_folder = nullptr;
};

TEST_F(VideoFrameGlTest, TheFrameFillsItsLetterboxAndTheBarsStayBlack) {
    ASSERT_TRUE(s_indexed);
    struct Case {
        const char* file;
        int32_t screenWidth, screenHeight;
        // The picture's rectangle: first and last row and column.
        int32_t top, bottom, left, right;
    };
    const Case cases[] = {
        {"videos/wide.mkv", 1024, 768, 96, 671, 0, 1023},    // 16:9 on 4:3: bars above and below
        {"videos/narrow.mkv", 1280, 720, 0, 719, 160, 1119}, // 4:3 on 16:9: bars at the sides
    };
    const rend::test::Rgb colour{0x20, 0xC0, 0x40};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OpenDevice("video", c.screenWidth, c.screenHeight);
        if (DeviceMissing()) return;
        CvarScope width("r_width", std::to_string(c.screenWidth).c_str());
        CvarScope height("r_height", std::to_string(c.screenHeight).c_str());
        DShowVideoDecoder player;
        player.Init();
        ASSERT_TRUE(player.Play(c.file, 0));
        bool ready = false;
        for (int i = 0; i < 60 && !ready; ++i) ready = player.Update(0.01f);
        ASSERT_TRUE(ready);
        ASSERT_TRUE(rend::BindDeviceToCurrentThread());
        rend::BeginScene();
        rend::ClearNow(0xFF000000u, 6);
        player.DrawFrame();
        rend::SwapCommandBuffers();
        rend::ExecuteCommands();
        rend::EndFrame();
        uint32_t shotWidth = 0;
        const std::vector<uint32_t> px = rend::test::ReadBackRenderTarget(&shotWidth);
        ASSERT_EQ(shotWidth, uint32_t(c.screenWidth));
        ASSERT_EQ(px.size(), size_t(c.screenWidth) * size_t(c.screenHeight));
        const int32_t midX = c.screenWidth / 2, midY = c.screenHeight / 2;
        // Inside: the corners of the picture and its middle.
        for (const auto& [x, y] : {std::pair{c.left, c.top}, std::pair{c.right, c.bottom}, std::pair{midX, midY},
                                   std::pair{c.left, midY}, std::pair{midX, c.bottom}})
            rend::test::ExpectPixelNear(px, shotWidth, uint32_t(x), uint32_t(y), colour, 2);
        // Outside: every row of the bars above and below, every column of the
        // bars at the sides.
        uint32_t lit = 0;
        for (int32_t y = 0; y < c.screenHeight; ++y)
            for (int32_t x = 0; x < c.screenWidth; ++x) {
                const bool inside = y >= c.top && y <= c.bottom && x >= c.left && x <= c.right;
                if (!inside &&
                    (px[size_t(y) * shotWidth + x] & 0xFFFFFFu) != 0)
                    ++lit;
            }
        EXPECT_EQ(lit, 0u) << "pixels lit outside the picture";
        player.Shutdown();
        CloseDevice();
    }
}

TEST_F(VideoFrameGlTest, AFrameHandedOverBeforeTheEndIsDrawnBeforeTheVideoEnds) {
    ASSERT_TRUE(s_indexed);
    OpenDevice("video", 320, 240);
    if (DeviceMissing()) return;
    CvarScope width("r_width", "320");
    CvarScope height("r_height", "240");
    DShowVideoDecoder player;
    player.Init();
    ASSERT_TRUE(player.Play("videos/narrow.mkv", 0));
    // The game looks again only once the decoding thread has ended, as after
    // a long game frame: the first frame waits as ready, the second was
    // dropped for want of frame-consumed.
    for (int i = 0; i < 400 && !player.GetGraph().IsEnded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(player.GetGraph().IsEnded());
    EXPECT_TRUE(player.Poll());
    ASSERT_TRUE(player.Update(0.01f));
    ASSERT_TRUE(rend::BindDeviceToCurrentThread());
    rend::BeginScene();
    rend::ClearNow(0xFF000000u, 6);
    player.DrawFrame();
    rend::SwapCommandBuffers();
    rend::ExecuteCommands();
    rend::EndFrame();
    EXPECT_FALSE(player.Poll());
    EXPECT_EQ(player.GetFramesShown(), 1u);
    uint32_t shotWidth = 0;
    const std::vector<uint32_t> px = rend::test::ReadBackRenderTarget(&shotWidth);
    ASSERT_EQ(px.size(), size_t(320 * 240));
    rend::test::ExpectPixelNear(px, shotWidth, 160, 120, rend::test::Rgb{0x20, 0xC0, 0x40}, 2);
    player.Shutdown();
    CloseDevice();
}

} // namespace
} // namespace kyv
