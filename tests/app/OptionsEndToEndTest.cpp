// The options and the screen's changes in the real program, headless, from
// the main menu: a switch to a 16:9 mode and back rebuilds the menus for
// each aspect without losing a window, "Start demo" loads the demo level's
// UI data once and shows the HUD; the language combo box, driven by keys,
// switches the menus to German and the choice is kept in the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "StbImageSupport.h"
#include "support/GameRun.h"

namespace kyv {
namespace {

// A screenshot's pixels (RGB), or none when the file cannot be read.
class Shot {
public:
    explicit Shot(const std::string& path) {
        m_pixels = stbi_load(path.c_str(), &m_width, &m_height, &m_channels, 3);
    }
    ~Shot() { stbi_image_free(m_pixels); }
    Shot(const Shot&) = delete;
    Shot& operator=(const Shot&) = delete;

    bool Valid() const { return m_pixels != nullptr && m_width > 0 && m_height > 0; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const stbi_uc* At(int x, int y) const { return m_pixels + 3 * (size_t(y) * size_t(m_width) + size_t(x)); }

    // The share (0..1) of all pixels within tolerance of a colour on every channel.
    double ShareNear(int r, int g, int b, int tolerance) const {
        size_t near = 0;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) near += Near(At(x, y), r, g, b, tolerance);
        return double(near) / (double(m_width) * double(m_height));
    }

    // The mean of the three channels over the rectangle [x0, x1) x [y0, y1).
    double MeanLevel(int x0, int y0, int x1, int y1) const {
        double sum = 0.0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += double(At(x, y)[0]) + At(x, y)[1] + At(x, y)[2];
        return sum / (3.0 * double(x1 - x0) * double(y1 - y0));
    }

    static bool Near(const stbi_uc* p, int r, int g, int b, int tolerance) {
        return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
               std::abs(p[2] - b) <= tolerance;
    }

private:
    stbi_uc* m_pixels = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_channels = 0;
};

// The columns [first, last] of a band's pixels that stand out from a field
// colour (more than 40 off on a channel): where the band's text lies; {-1,
// -1} when nothing does.
struct Extent {
    int first = -1;
    int last = -1;
    bool operator==(const Extent&) const = default;
};

Extent InkExtent(const Shot& shot, int x0, int y0, int x1, int y1, int r, int g, int b) {
    Extent extent;
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y) {
            if (Shot::Near(shot.At(x, y), r, g, b, 40)) continue;
            if (extent.first < 0) extent.first = x;
            extent.last = x;
            break;
        }
    return extent;
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class OptionsRun : public test::GameRun {
protected:
    OptionsRun() { m_startScreen = true; }

    std::string ShotPath(const char* name) const { return m_userFolder + "/Screenshots/" + name + ".tga"; }

    void ExpectCleanLog(const std::string& log) const {
        EXPECT_EQ(log.find("[  ERROR]"), std::string::npos) << log;
        EXPECT_EQ(log.find("Script error"), std::string::npos) << log;
    }
};

// (The offscreen display's desktop is 1024 x 768: a larger one, set before
// the start-up, lets the window grow to 1280 x 720.)
// 1280 x 720 rebuilds the menus for 16:9 with the start screen's backdrop
// over the wide screen; 1024 x 768 rebuilds them again, and the start screen
// still takes Enter: the demo level loads its UI data once and its start
// shows the HUD's race panel.
TEST_F(OptionsRun, TheMenusSurviveTwoAspectsAndStartTheDemoWithItsHud) {
    ASSERT_EQ(
        Run({"-skiplogos", "-logFull", "-concmd",
             "set cl_desktopWidth 1920; set cl_desktopHeight 1080; set r_fullscreen 0; wait 40; "
             "resolution 1280 720 0; wait 100; g_screenshot wide; wait 20; resolution 1024 768 0; wait 100; "
             "in_key enter; wait 100; wait 100; g_screenshot hud; wait 4; con_dump console.txt; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    ExpectCleanLog(log);
    const std::string console = test::ReadFile(m_userFolder + "/console.txt");
    EXPECT_NE(console.find("UI: rebuilt for 9x16"), std::string::npos) << console;
    EXPECT_EQ(CountOf(console, "UI: rebuilt for "), 2u) << console;
    EXPECT_EQ(CountOf(console, "UI: level data "), 1u) << console;
    const size_t level = console.find("UI: level data ");
    ASSERT_NE(level, std::string::npos);
    EXPECT_NE(console.substr(level, console.find('\n', level) - level).find("demo"), std::string::npos)
        << console;

    const Shot wide(ShotPath("wide"));
    ASSERT_TRUE(wide.Valid());
    EXPECT_EQ(wide.Width(), 1280);
    EXPECT_GE(wide.ShareNear(30, 42, 68, 12), 0.40);

    // The race panel (16, 16, 320 x 136 of 1024 x 768) darkens the level it
    // covers: its inside against the level right of it, at the same height.
    const Shot hud(ShotPath("hud"));
    ASSERT_TRUE(hud.Valid());
    const double sx = hud.Width() / 1024.0, sy = hud.Height() / 768.0;
    const double inside = hud.MeanLevel(int(24 * sx), int(24 * sy), int(328 * sx), int(144 * sy));
    const double beside = hud.MeanLevel(int(360 * sx), int(24 * sy), int(664 * sx), int(144 * sy));
    EXPECT_LT(inside, 0.8 * beside) << inside << " " << beside;
}

// Down and Enter open the options; five Downs reach the language combo box,
// Enter opens it, Down and Enter choose German: the menus are rebuilt in
// German (the panel still shows, its labels now of other widths) and the
// choice is saved.
TEST_F(OptionsRun, TheLanguageComboSwitchesTheMenusToGerman) {
    ASSERT_EQ(
        Run({"-skiplogos", "-logFull", "-concmd",
             "wait 40; in_key downarrow; in_key enter; wait 10; g_screenshot english; wait 4; "
             "in_key downarrow; in_key downarrow; in_key downarrow; in_key downarrow; in_key downarrow; "
             "in_key enter; wait 4; in_key downarrow; in_key enter; wait 20; g_screenshot german; "
             "wait 4; con_dump console.txt; quit"}),
        0)
        << Stderr();
    ExpectCleanLog(GameLog());
    const std::string console = test::ReadFile(m_userFolder + "/console.txt");
    EXPECT_NE(console.find("UI: language GERMAN"), std::string::npos) << console;
    EXPECT_NE(UserConfig().find("seta cl_lastLanguage \"GERMAN\"\r\n"), std::string::npos) << UserConfig();

    const Shot english(ShotPath("english"));
    const Shot german(ShotPath("german"));
    ASSERT_TRUE(english.Valid());
    ASSERT_TRUE(german.Valid());
    ASSERT_EQ(english.Width(), german.Width());
    const double sx = english.Width() / 1024.0, sy = english.Height() / 768.0;
    // The labels of the grass and shadow boxes and the camera caption, in
    // virtual units of the 1024 x 768 screen, over the panel's field.
    const struct {
        const char* label;
        int left, top, right, bottom;
    } labels[] = {
        {"grass", 200, 158, 572, 190},
        {"shadows", 200, 208, 572, 240},
        {"camera", 152, 262, 572, 294},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.label);
        const int x0 = int(l.left * sx), y0 = int(l.top * sy), x1 = int(l.right * sx),
                  y1 = int(l.bottom * sy);
        const Extent before = InkExtent(english, x0, y0, x1, y1, 60, 60, 90);
        const Extent after = InkExtent(german, x0, y0, x1, y1, 60, 60, 90);
        EXPECT_GE(before.first, 0);
        EXPECT_GE(after.first, 0);
        EXPECT_FALSE(before == after) << before.first << ".." << before.last;
    }
}

} // namespace
} // namespace kyv
