// The start screen and the UI effect preview in the real program, headless:
// the game starts to the start screen, the keys choose "Start demo" and the
// demo level loads; "-ui" plays a UI effect in the preview window.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "StbImageSupport.h"
#include "support/GameRun.h"

namespace kyv {
namespace {

class StartScreenRun : public test::GameRun {
protected:
    StartScreenRun() { m_startScreen = true; }
};

struct Rgb {
    int r, g, b;
};

// Shares of a picture's pixels (0..1): near a colour, and brighter than 200
// on every channel.
struct PixelShares {
    double backdrop = 0.0;
    double bar = 0.0;
    double bright = 0.0;
};

bool Near(const stbi_uc* p, Rgb c, int tolerance) {
    return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance &&
           std::abs(p[2] - c.b) <= tolerance;
}

PixelShares Measure(const stbi_uc* pixels, int width, int height) {
    const Rgb backdrop{30, 42, 68};
    const Rgb bar{200, 120, 40};
    size_t nearBackdrop = 0, nearBar = 0, bright = 0;
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        const stbi_uc* p = pixels + 3 * i;
        nearBackdrop += Near(p, backdrop, 12);
        nearBar += Near(p, bar, 30);
        bright += p[0] > 200 && p[1] > 200 && p[2] > 200;
    }
    return {double(nearBackdrop) / double(count), double(nearBar) / double(count),
            double(bright) / double(count)};
}

TEST_F(StartScreenRun, TheKeysOfTheStartScreenStartTheDemoLevel) {
    ASSERT_EQ(Run({"-skiplogos", "-concmd",
                   "wait 40; g_screenshot menu; wait 5; in_key downarrow; in_key uparrow; in_key enter; "
                   "wait 100; e_list; con_dump ents.txt; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("[  ERROR]"), std::string::npos) << log;
    EXPECT_EQ(log.find("Script error"), std::string::npos) << log;

    const std::string path = m_userFolder + "/Screenshots/menu.tga";
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << path << ": " << stbi_failure_reason() << "\n" << log;
    const PixelShares shares = Measure(pixels, width, height);
    stbi_image_free(pixels);
    EXPECT_GE(shares.backdrop, 0.40); // the backdrop over the screen
    EXPECT_GE(shares.bar, 0.002);     // the selection bar
    EXPECT_GE(shares.bright, 0.001);  // the texts

    // The level started from the menu.
    EXPECT_NE(test::ReadFile(m_userFolder + "/ents.txt").find("demo_bot_a"), std::string::npos) << log;
}

// A level loaded from the console takes the start screen away: the UI no
// longer wants the input and the level shows, not the backdrop.
TEST_F(StartScreenRun, ALevelLoadedFromTheConsoleTakesTheStartScreenAway) {
    ASSERT_EQ(
        Run({"-skiplogos", "-concmd",
             "wait 10; scriptRun 'if not UI:NeedInput() then error([[no start screen]]) end'; map demo; "
             "wait 40; scriptRun 'if UI:NeedInput() then error([[start screen left]]) end'; "
             "g_screenshot level; wait 5; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("Script error"), std::string::npos) << log;
    EXPECT_EQ(log.find("[  ERROR]"), std::string::npos) << log;
    const std::string path = m_userFolder + "/Screenshots/level.tga";
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << path << ": " << stbi_failure_reason() << "\n" << log;
    const PixelShares shares = Measure(pixels, width, height);
    stbi_image_free(pixels);
    EXPECT_LT(shares.backdrop, 0.05);
}

// Escape is bound in the game's control mode only: in a level it asks the UI
// for its pause menu, on the start screen (the UI's mode) it does nothing.
TEST_F(StartScreenRun, EscapeInALevelAsksForThePauseMenu) {
    const struct {
        const char* before;
        const char* state;
    } cases[] = {
        {"map demo; wait 40; ", "PAUSED"},
        {"", "START_SCREEN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        ASSERT_EQ(Run({"-skiplogos", "-concmd",
                       std::string("wait 10; ") + c.before +
                           "in_key esc; wait 6; scriptRun 'if UI.currentState ~= " + "UI.states." + c.state +
                           " then error([[state ]] .. UI.currentState) end'; quit"}),
                  0)
            << Stderr();
        const std::string log = GameLog();
        EXPECT_EQ(log.find("Script error"), std::string::npos) << log;
        EXPECT_EQ(log.find("[  ERROR]"), std::string::npos) << log;
    }
}

// The bundled effect loads and plays; a file that does not exist is reported
// and the run goes on.
TEST_F(StartScreenRun, TheUiOptionPreviewsAUiEffect) {
    const struct {
        const char* file;
        bool loads;
    } cases[] = {
        {"ui\\effects\\menu_glow", true},
        {"ui\\effects\\no_such_effect", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(Run({"-skiplogos", "-ui", c.file, "-concmd", "wait 30; quit"}), 0) << Stderr();
        const std::string log = GameLog();
        EXPECT_EQ(log.find("Tool modes: UI effect") == std::string::npos, c.loads) << log;
        EXPECT_EQ(log.find("[  ERROR]") == std::string::npos, c.loads) << log;
        EXPECT_EQ(log.find("Script error"), std::string::npos) << log;
    }
}

} // namespace
} // namespace kyv
