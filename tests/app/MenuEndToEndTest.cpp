// The bundled menus in the real program, headless: the main menu's buttons
// answer the mouse and the keys, Escape in a level opens the pause menu and
// its "Start screen" asks through a Yes/No message box; the keys open the
// options panel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "StbImageSupport.h"
#include "support/GameRun.h"

namespace kyv {
namespace {

class MenuRun : public test::GameRun {
protected:
    MenuRun() { m_startScreen = true; }

    // The share (0..1) of a screenshot's pixels within 14 of a colour on
    // every channel; -1 when the picture cannot be read.
    double ShareNear(const char* shot, int r, int g, int b) const {
        const std::string path = m_userFolder + "/Screenshots/" + shot + ".tga";
        int width = 0, height = 0, channels = 0;
        stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
        if (pixels == nullptr) return -1.0;
        const size_t count = size_t(width) * size_t(height);
        size_t near = 0;
        for (size_t i = 0; i < count; ++i) {
            const stbi_uc* p = pixels + 3 * i;
            near += std::abs(p[0] - r) <= 14 && std::abs(p[1] - g) <= 14 && std::abs(p[2] - b) <= 14;
        }
        stbi_image_free(pixels);
        return count > 0 ? double(near) / double(count) : 0.0;
    }

    void ExpectCleanLog() const {
        const std::string log = GameLog();
        EXPECT_EQ(log.find("[  ERROR]"), std::string::npos) << log;
        EXPECT_EQ(log.find("Script error"), std::string::npos) << log;
    }
};

// A click on "Start demo" loads the demo level; Escape pauses it under the
// pause panel; a click on "Start screen" asks with a message box.
TEST_F(MenuRun, TheMouseStartsTheDemoAndThePauseMenuAsksBeforeLeaving) {
    ASSERT_EQ(
        Run({"-skiplogos", "-concmd",
             "wait 40; in_mouse 512 350 click; wait 100; e_list; con_dump ents.txt; wait 20; in_key esc; "
             "wait 20; g_screenshot pause; in_mouse 512 380 click; wait 20; g_screenshot box; wait 5; quit"}),
        0)
        << Stderr();
    ExpectCleanLog();
    EXPECT_NE(test::ReadFile(m_userFolder + "/ents.txt").find("demo_bot_a"), std::string::npos) << GameLog();
    EXPECT_GE(ShareNear("pause", 90, 40, 40), 0.08);
    EXPECT_GE(ShareNear("box", 40, 90, 60), 0.02);
}

// Down and Enter choose "Options": the options panel shows.
TEST_F(MenuRun, TheKeysOpenTheOptionsPanel) {
    ASSERT_EQ(Run({"-skiplogos", "-concmd",
                   "wait 40; in_key downarrow; in_key enter; wait 10; g_screenshot options; quit"}),
              0)
        << Stderr();
    ExpectCleanLog();
    EXPECT_GE(ShareNear("options", 60, 60, 90), 0.08);
}

} // namespace
} // namespace kyv
