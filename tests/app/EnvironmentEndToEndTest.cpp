// The demo level's environment in the real program, headless: the free
// camera looks over the yard toward the lamp post, a shot with the sky dome
// and one without it, the fog cvars the level's environment entity set, a
// changed fog distance put back by reloading the post effects, and the
// listing of the environment's entities.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "StbImageSupport.h"
#include "support/GameRun.h"

namespace kyv {
namespace {

class EnvironmentRun : public test::GameRun {};

// The mean channel value of the picture's top eighth, or -1 when it cannot
// be read.
double TopEighthMean(const std::string& path) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr || width <= 0 || height < 8) {
        stbi_image_free(pixels);
        return -1.0;
    }
    const size_t count = size_t(width) * size_t(height / 8) * 3;
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += pixels[i];
    stbi_image_free(pixels);
    return double(sum) / double(count);
}

TEST_F(EnvironmentRun, TheSkyFogAndEnvironmentEntitiesOfTheDemoLevel) {
    // A shot is taken a few frames after its command (the console and the
    // overlays are hidden first): each is followed by a wait of 20 before
    // anything changes.
    ASSERT_EQ(Run({"-logFull", "-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 320; set r_height 240; set r_fullscreen 0; cl_fadein 0; set g_exposureAuto 0; "
                   "wait 20; cam_fly 30 6 -10 1 0.1 -1; wait 10; g_screenshot sky; wait 20; set g_drawSky 0; "
                   "wait 20; g_screenshot nosky; wait 20; cvarList g_fog; set g_fogFarDist 5; cvarList g_fogFarDist; "
                   "r_reloadPostEffects; cvarList g_fog; e_list; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    // The sky dome fills the top of the picture; without it the clear colour
    // (black) shows there.
    const double sky = TopEighthMean(m_userFolder + "/Screenshots/sky.tga");
    const double nosky = TopEighthMean(m_userFolder + "/Screenshots/nosky.tga");
    ASSERT_GE(sky, 0.0) << "no sky.tga in " << m_userFolder;
    ASSERT_GE(nosky, 0.0) << "no nosky.tga in " << m_userFolder;
    EXPECT_GE(sky, 30.0);
    EXPECT_GE(sky - nosky, 20.0) << "sky " << sky << ", without " << nosky;

    // The console's lines as the log holds them (whole, where the console
    // wraps them at the small window's width).
    std::vector<std::string> consoleLines;
    std::istringstream logLines(log);
    for (std::string line; std::getline(logLines, line);) {
        const size_t at = line.find("[CONSOLE] ");
        if (at != std::string::npos) consoleLines.push_back(line.substr(at + 10));
    }

    // The far fog distance: the level's 400, the console's 5, then the
    // level's again after the reload.
    std::vector<std::string> farDistances;
    // The listing colours its separator ("^5=").
    const std::regex farDist("^g_fogFarDist (\\^\\d)?= \"([^\"]*)\"");
    for (const std::string& line : consoleLines) {
        std::smatch match;
        if (std::regex_search(line, match, farDist)) farDistances.push_back(match[2].str());
    }
    EXPECT_EQ(farDistances, (std::vector<std::string>{"400", "5", "400"})) << log;

    // The listing's rows: id, definition, class, name.
    std::set<std::string> classes;
    for (const std::string& line : consoleLines) {
        std::istringstream fields(line);
        int id = -1;
        std::string def, className;
        if (fields >> id >> def >> className) classes.insert(className);
    }
    for (const char* name :
         {"EnvironmentSettings", "SkyDome", "Flare", "Projector", "EnvFogscape", "EnvSoundscape"})
        EXPECT_EQ(classes.count(name), 1u) << name << "\n" << log;
}

} // namespace
} // namespace kyv
