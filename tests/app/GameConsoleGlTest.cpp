// The console in a recorded game frame on the OpenGL layer (headless, the
// laid-out data with its "misc\console" pattern and shader cache): the open
// console covers con_screenSize of the height with its translucent
// background and ends in its red rule; the picture below shows as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Console.h"
#include "app/Services.h"
#include "render/CommandStream.h"
#include "render/GlTestSupport.h"
#include "render/RenderDevice.h"
#include "render/RenderTargets.h"
#include "support/GameTestSupport.h"

#include "GlGameFixture.h"

namespace kyv {
namespace {

using test::CvarScope;

constexpr int32_t kConsoleShotWidth = 320;
constexpr int32_t kConsoleShotHeight = 256;
constexpr uint32_t kConsoleSceneWhite = 0xFFFFFFFFu;

float ConsoleGlWholeSecond() { return 1.0f; }
float ConsoleGlZeroTime() { return 0.0f; }

struct Pixel {
    int r, g, b;
};

class GameConsoleGlTest : public test::GlGameFixture {
protected:
    static void SetUpTestSuite() { StartSuite("/tmp/kyv-console-gl-XXXXXX"); }

    void SetUp() override {
        OpenDevice("console", kConsoleShotWidth, kConsoleShotHeight);
        if (DeviceMissing()) return;
        m_console = GetGameServices().console;
        ASSERT_TRUE(m_console->Create(kConsoleShotWidth, kConsoleShotHeight));
        ASSERT_NE(Console::Get(), nullptr);
        ConsoleHooks hooks;
        hooks.frameDelta = ConsoleGlWholeSecond; // every slide ends within one frame
        hooks.realTime = ConsoleGlZeroTime;
        Console::Get()->SetHooks(hooks);
    }
    void TearDown() override {
        // The console's quad and instance go before the device.
        if (m_console) m_console->Destroy();
        CloseDevice();
    }

    // The scene the frame shows (the back-buffer texture) in one colour.
    static void FillScene(uint32_t colour) {
        ASSERT_TRUE(rend::BindDeviceToCurrentThread());
        rend::Texture* scene = rend::GetNamedTarget(rend::TARGET_BackBuffer);
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(rend::RenderToTexStart(scene, false, false));
        rend::ClearNow(colour, 0);
        rend::RenderToTexEnd();
        rend::ReleaseDeviceFromCurrentThread();
    }

    // One game frame: recorded as the program does, its command stream run
    // as the render task does, the screen read back (rows from the top).
    std::vector<uint32_t> RunFrame() {
        EXPECT_TRUE(m_render->RecordFrame());
        EXPECT_TRUE(rend::BindDeviceToCurrentThread());
        rend::BeginScene();
        rend::ExecuteCommands();
        std::vector<uint32_t> px = rend::test::ReadBackRenderTarget();
        rend::EndFrame();
        rend::ReleaseDeviceFromCurrentThread();
        EXPECT_EQ(px.size(), size_t(kConsoleShotWidth) * size_t(kConsoleShotHeight));
        return px;
    }

    static Pixel At(const std::vector<uint32_t>& px, int32_t x, int32_t y) {
        const uint32_t c = px[size_t(y) * size_t(kConsoleShotWidth) + size_t(x)];
        return Pixel{int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)};
    }

    CvarScope m_screenWidth{"r_width", "320"};
    CvarScope m_screenHeight{"r_height", "256"};
    CvarScope m_postEffects{"g_drawPostEffects", "0"}; // the scene shows as it is
    GameConsoleService* m_console = nullptr;
};

TEST_F(GameConsoleGlTest, TheOpenConsoleCoversConScreenSizeOfTheHeight) {
    FillScene(kConsoleSceneWhite);
    {
        // Closed: the white scene everywhere.
        const std::vector<uint32_t> px = RunFrame();
        ASSERT_FALSE(px.empty());
        for (int32_t y : {0, kConsoleShotHeight / 2, kConsoleShotHeight - 1}) {
            const Pixel p = At(px, kConsoleShotWidth / 2, y);
            EXPECT_GE(p.r + p.g + p.b, 3 * 250) << "row " << y;
        }
    }
    m_console->SetEnabled(true);
    m_console->SetOpen(true);
    for (const char* size : {"0.4", "0.75", "1"}) {
        SCOPED_TRACE(size);
        CvarScope screenSize("con_screenSize", size);
        const std::vector<uint32_t> px = RunFrame();
        ASSERT_FALSE(px.empty());
        const float height = float(kConsoleShotHeight) * std::stof(size);
        const int32_t ruleRow = int32_t(std::ceil(height)) - 1;
        for (int32_t x : {0, kConsoleShotWidth / 2, kConsoleShotWidth - 1}) {
            SCOPED_TRACE(testing::Message() << "column " << x);
            // Above the rule: the dark background with the scene showing through.
            for (int32_t y = 0; float(y) + 1.0f < height - 2.0f; ++y) {
                const Pixel p = At(px, x, y);
                if (p.r < 15 || p.r > 90 || p.g < 15 || p.g > 90 || p.b < 15 || p.b > 100) {
                    ADD_FAILURE() << "row " << y << " is (" << p.r << ", " << p.g << ", " << p.b
                                  << "), not the translucent background";
                    break;
                }
            }
            const Pixel rule = At(px, x, ruleRow);
            EXPECT_GT(rule.r, 200) << "the rule's row " << ruleRow;
            EXPECT_LT(rule.g, 60);
            // Below: the scene untouched.
            for (int32_t y = int32_t(std::ceil(height)) + 1; y < kConsoleShotHeight; ++y) {
                const Pixel p = At(px, x, y);
                if (p.r + p.g + p.b < 3 * 250) {
                    ADD_FAILURE() << "row " << y << " below the console is (" << p.r << ", " << p.g << ", "
                                  << p.b << ")";
                    break;
                }
            }
        }
    }
}

} // namespace
} // namespace kyv
