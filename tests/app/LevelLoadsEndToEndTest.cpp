// Level loads asked for while the game runs, in the real program, headless:
// `map` and `load_maps` from the start screen and from a loaded level, and a
// saved game the restore refuses. Each ends with the demo level drawn (the
// orange back colour above, the green ground below) and the program ending
// normally; the refused save also leaves its note over the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "StbImageSupport.h"
#include "core/MurmurHash.h"
#include "support/GameRun.h"

namespace kyv {
namespace {

namespace fs = std::filesystem;

// A small window, plain filtering, the free camera where a default camera
// stands, no opening fade, a fixed exposure, no sky dome and an orange back
// colour (the sky's place shows it). The
// camera is set again after every load (a load resets it).
constexpr const char* kSmallScreen =
    "set r_width 320; set r_height 240; set r_fullscreen 0; set r_forceAniso 0; wait 10; ";
constexpr const char* kView = "cam_fly 0 0 0 1 0 0; set cam_fpsFovInit 67.0592; set cam_farPlane 2000; "
                              "cl_fadein 0; set g_exposureAuto 0; set g_drawSky 0; set g_backColor \"220 140 60 255\"; "
                              "wait 5; ";

class LevelLoadRun : public test::GameRun {
protected:
    // A data-source list that puts a folder of the test's own files before
    // the laid-out data.
    std::string DataSourcesWith(const std::string& name, const std::string& text) {
        const fs::path extra = fs::path(m_root) / "extra";
        fs::create_directories((extra / name).parent_path());
        std::ofstream(extra / name) << text;
        const std::string list = m_root + "/DataSources.txt";
        std::ofstream(list) << extra.string() << "\n" << test::LaidOutData().string() << "\n";
        return list;
    }

    // The shot shows the demo level: the back colour at the top, the ground
    // at the bottom (the start screen is black).
    ::testing::AssertionResult ShowsTheLevel(const std::string& shot) const {
        const std::string path = m_userFolder + "/Screenshots/" + shot + ".tga";
        int width = 0, height = 0, channels = 0;
        stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 3);
        if (!data) return ::testing::AssertionFailure() << path << ": " << stbi_failure_reason();
        auto at = [&](int x, int y) { return data + 3 * (size_t(y) * size_t(width) + size_t(x)); };
        const stbi_uc* sky = at(width / 2, 4);
        const stbi_uc* ground = at(width / 2, height - 5);
        const bool orangeSky = sky[0] > sky[2] + 50;
        const bool greenGround = ground[1] > ground[0] && ground[1] > ground[2];
        std::ostringstream seen;
        seen << shot << ": sky " << int(sky[0]) << "," << int(sky[1]) << "," << int(sky[2]) << " ground "
             << int(ground[0]) << "," << int(ground[1]) << "," << int(ground[2]);
        stbi_image_free(data);
        if (orangeSky && greenGround) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << seen.str();
    }

    // The pixels of the shot's top quarter that turned yellow against the
    // same view shot without the overlays (the loader's note); -1 when a
    // shot cannot be read or the two differ in size.
    int YellowerAtTheTop(const std::string& shot, const std::string& plain) const {
        const std::string folder = m_userFolder + "/Screenshots/";
        int width = 0, height = 0, channels = 0, plainWidth = 0, plainHeight = 0;
        stbi_uc* data = stbi_load((folder + shot + ".tga").c_str(), &width, &height, &channels, 3);
        stbi_uc* base = stbi_load((folder + plain + ".tga").c_str(), &plainWidth, &plainHeight, &channels, 3);
        int yellower = -1;
        if (data && base && width == plainWidth && height == plainHeight) {
            yellower = 0;
            for (size_t i = 0; i < size_t(width) * size_t(height / 4); ++i) {
                const stbi_uc* p = data + 3 * i;
                const stbi_uc* q = base + 3 * i;
                if (p[2] + 25 < q[2] && p[0] + 10 >= q[0] && p[1] + 10 >= q[1]) ++yellower;
            }
        }
        stbi_image_free(data);
        stbi_image_free(base);
        return yellower;
    }
};

TEST_F(LevelLoadRun, MapTwiceAndAMapsListDrawTheLevelEachTime) {
    const std::string list = DataSourcesWith("lists/maps.txt", "demo\n");
    const std::string view = kView;
    ASSERT_EQ(Run({"-ds", list, "-skiplogos", "-concmd",
                   std::string(kSmallScreen) + "map demo; wait 10; " + view + "g_screenshot first; wait 10; " +
                       "map demo; wait 10; " + view + "g_screenshot second; wait 10; " +
                       "load_maps lists/maps.txt; wait 10; " + view + "g_screenshot listed; wait 10; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(test::LinesWith(log, "ERROR"), std::vector<std::string>{}) << log;
    for (const char* shot : {"first", "second", "listed"}) EXPECT_TRUE(ShowsTheLevel(shot)) << log;
}

// The image of a save with its last quarter cut off and its checksum made
// good again: the header passes, the restore of the entities does not.
bool CutSaveKeepingItsChecksum(const std::string& path) {
    std::string image = test::ReadFile(path);
    if (image.size() < 400) return false;
    image.resize(image.size() * 3 / 4);
    const uint32_t hash = MurmurHash2(image.data() + 24, image.size() - 24, 93);
    std::memcpy(image.data() + 20, &hash, sizeof(hash));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
    return true;
}

// From the start screen (another level) and from the saved level itself:
// either way the old level is gone when the restore fails.
TEST_F(LevelLoadRun, ARefusedSaveStartsTheSavedLevelAfresh) {
    ASSERT_EQ(Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd", "wait 20; testSave; wait 5; quit"}), 0)
        << Stderr();
    const std::string save = m_userFolder + "/Saves/test.sav";
    ASSERT_TRUE(CutSaveKeepingItsChecksum(save)) << GameLog();
    const std::string pristine = test::ReadFile(save);

    const struct {
        const char* name;
        std::vector<std::string> start;
    } cases[] = {
        {"from the start screen", {}},
        {"from the saved level", {"-s", "levels\\demo\\demo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_userFolder + "/game.log");
        std::vector<std::string> args = {"-skiplogos"};
        args.insert(args.end(), c.start.begin(), c.start.end());
        args.insert(args.end(), {"-concmd", std::string(kSmallScreen) + "testLoad; wait 10; " + kView +
                                                "testMapSave after.xml; g_screenshot after; wait 10; "
                                                "g_debugshot note; wait 10; quit"});
        ASSERT_EQ(Run(args), 0) << Stderr();
        const std::string log = GameLog();
        EXPECT_EQ(test::LinesWith(log, "the level 'levels\\demo\\demo' starts afresh").size(), 1u) << log;
        EXPECT_TRUE(test::LinesWith(log, "back to the start screen").empty()) << log;
        EXPECT_TRUE(ShowsTheLevel("after")) << log;
        // The player is told over the picture (a shot with the overlays),
        // not only on the console.
        EXPECT_GE(YellowerAtTheTop("note", "after"), 40) << log;
        // The level's entities are there again, the bots among them.
        EXPECT_NE(test::ReadFile(m_userFolder + "/after.xml").find("demo_bot_a"), std::string::npos) << log;
        // The refused save is left as it was.
        EXPECT_EQ(test::ReadFile(save), pristine);
    }
}

} // namespace
} // namespace kyv
