// The on-foot player of the demo level in the real program, headless: the
// level's player "Player" standing by the drop point is taken over through
// the character camera (mode 6), walks forward for two hundred frames and is
// replaced through the level's LogicChangePlayer by a player of the second
// definition; the picture taken as the walk begins shows the crosshair's
// ticks at the standing player's spread. A second run walks and returns the
// view to the truck (mode 2), which lets the walk go. And the level file
// puts the player, its logic and the cocoon where they stand clear of
// everything else. The chain holds two extra waits: thirty
// frames before the picture, as the crosshair eases to its spread from the
// first value it drew (a player counts as hurt within the game's first
// second, where the view is taken over), and ten frames between the picture
// and the walk (a picture is taken a few frames after it is asked for, and
// by then a walk begun at once has opened the crosshair toward the walking
// spread).
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "StbImageSupport.h"
#include "support/GameRun.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenLandscape.h"

namespace kyv {
namespace {

class OnFootRun : public test::GameRun {};

struct OnFootSaved {
    std::string def;
    float pos[3] = {0.0f, 0.0f, 0.0f};
};

// The saved entities of a map file by name (the last of a name wins; the
// names looked at here are unique).
std::map<std::string, OnFootSaved> OnFootSavedEntities(const std::string& path) {
    std::map<std::string, OnFootSaved> out;
    pugi::xml_document saved;
    if (!saved.load_file(path.c_str())) return out;
    for (pugi::xml_node e : saved.child("Scene").child("EntityContainer").children("Entity")) {
        OnFootSaved entry;
        entry.def = e.attribute("Def").value();
        if (std::sscanf(e.attribute("Pos").value(), "%f %f %f", &entry.pos[0], &entry.pos[1],
                        &entry.pos[2]) != 3)
            continue;
        out[e.attribute("Name").value()] = entry;
    }
    return out;
}

// The ERROR lines of a text.
std::vector<std::string> OnFootErrorLines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find("ERROR") != std::string::npos) found.push_back(line);
    return found;
}

struct OnFootPicture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool Load(const std::string& path) {
        int channels = 0;
        stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 3);
        if (!data) return false;
        rgb.assign(data, data + size_t(width) * size_t(height) * 3);
        stbi_image_free(data);
        return true;
    }
    const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

// The columns right of the picture's centre (dx from 3 to 60) that carry a
// vertical tick across the centre row: in at least five of the seven rows
// around it the pixel is white laid over the scene, against the brighter of
// the pixels three columns either side (which a tick two pixels wide does
// not reach): each channel with room below white moved toward white by a
// like share of that room (at least a tenth; shares within 0.35 of each
// other, whatever the colour beneath), none darker, and the three together
// raised by 12 or more.
std::set<int> OnFootTickColumns(const OnFootPicture& picture) {
    std::set<int> columns;
    const int cx = picture.width / 2, cy = picture.height / 2;
    if (cy < 8 || cx + 64 > picture.width) return columns;
    for (int dx = 3; dx <= 60; ++dx) {
        const int x = cx + dx;
        int lit = 0;
        for (int y = cy - 3; y <= cy + 3; ++y) {
            const unsigned char* p = picture.At(x, y);
            const unsigned char* left = picture.At(x - 3, y);
            const unsigned char* right = picture.At(x + 3, y);
            float low = 2.0f, high = -2.0f;
            int raised = 0;
            bool darker = false;
            for (int c = 0; c < 3; ++c) {
                const int under = std::max(int(left[c]), int(right[c]));
                raised += int(p[c]) - under;
                const int room = 255 - under;
                if (room < 40) {
                    darker = darker || int(p[c]) < under - 4;
                    continue;
                }
                const float share = float(int(p[c]) - under) / float(room);
                low = std::min(low, share);
                high = std::max(high, share);
            }
            if (!darker && low <= 1.0f && low >= 0.1f && high - low <= 0.35f && raised >= 12) ++lit;
        }
        if (lit >= 5) columns.insert(dx);
    }
    return columns;
}

std::string OnFootColumnsText(const std::set<int>& columns) {
    std::string text;
    for (int c : columns) text += std::to_string(c) + " ";
    return text;
}

TEST_F(OnFootRun, ThePlayerWalksShowsTheCrosshairAndIsReplaced) {
    m_runSeconds = 300;
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   "wait 30; set cam_mode 6; wait 20; wait 30; testMapSave a.xml; g_screenshot x1; wait 10; "
                   "+pl_forward; wait 100; wait 100; -pl_forward; testMapSave b.xml; "
                   "e_event demo_change_player ChangePlayer; wait 5; testMapSave c.xml; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    for (const std::string& line : OnFootErrorLines(log)) ADD_FAILURE() << line;

    const auto a = OnFootSavedEntities(m_userFolder + "/a.xml");
    const auto b = OnFootSavedEntities(m_userFolder + "/b.xml");
    const auto c = OnFootSavedEntities(m_userFolder + "/c.xml");
    ASSERT_EQ(a.count(levelgen::kDemoPlayerEntity), 1u) << log;
    ASSERT_EQ(b.count(levelgen::kDemoPlayerEntity), 1u) << log;
    ASSERT_EQ(c.count(levelgen::kDemoPlayerEntity), 1u) << log;
    const OnFootSaved& before = a.at(levelgen::kDemoPlayerEntity);
    const OnFootSaved& after = b.at(levelgen::kDemoPlayerEntity);
    EXPECT_EQ(before.def, levelgen::kDemoPlayerDef);
    // Standing where the level put it when the view took it over.
    EXPECT_NEAR(before.pos[0], levelgen::kDemoPlayerX, 0.5f);
    EXPECT_NEAR(before.pos[2], levelgen::kDemoPlayerZ, 0.5f);
    const float walked = std::hypot(after.pos[0] - before.pos[0], after.pos[2] - before.pos[2]);
    EXPECT_GE(walked, 2.0f) << "from " << before.pos[0] << " " << before.pos[2] << " to " << after.pos[0]
                            << " " << after.pos[2];
    for (float v : after.pos) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(c.at(levelgen::kDemoPlayerEntity).def, levelgen::kDemoChangePlayerDef);

    OnFootPicture shot;
    ASSERT_TRUE(shot.Load(m_userFolder + "/Screenshots/x1.tga")) << stbi_failure_reason();
    const std::set<int> ticks = OnFootTickColumns(shot);
    EXPECT_TRUE(ticks.count(21) == 1 || ticks.count(22) == 1) << "ticks at " << OnFootColumnsText(ticks);
    // Not the walking spread (ceil(21 / 0.6) = 35) nor the aiming one (11).
    for (int dx : {11, 12, 35, 36})
        EXPECT_EQ(ticks.count(dx), 0u) << dx << "; ticks at " << OnFootColumnsText(ticks);
}

TEST_F(OnFootRun, BackInTheTruckTheWalkIsLetGo) {
    m_runSeconds = 300;
    ASSERT_EQ(
        Run({"-s", "levels\\demo\\demo", "-concmd",
             "wait 30; set cam_mode 6; wait 20; testMapSave a.xml; +pl_forward; wait 60; set cam_mode 2; "
             "wait 30; testMapSave b.xml; wait 60; testMapSave c.xml; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    for (const std::string& line : OnFootErrorLines(log)) ADD_FAILURE() << line;
    const auto a = OnFootSavedEntities(m_userFolder + "/a.xml");
    const auto b = OnFootSavedEntities(m_userFolder + "/b.xml");
    const auto c = OnFootSavedEntities(m_userFolder + "/c.xml");
    for (const auto* saved : {&a, &b, &c}) {
        ASSERT_EQ(saved->count(levelgen::kDemoPlayerEntity), 1u) << log;
        ASSERT_EQ(saved->count(levelgen::kDemoTruckEntity), 1u) << log;
    }
    const float* start = a.at(levelgen::kDemoPlayerEntity).pos;
    const float* left = b.at(levelgen::kDemoPlayerEntity).pos;
    const float* later = c.at(levelgen::kDemoPlayerEntity).pos;
    // It walked while the view was its own, and stands still since the view
    // went back to the truck.
    EXPECT_GE(std::hypot(left[0] - start[0], left[2] - start[2]), 0.5f);
    EXPECT_LE(std::hypot(later[0] - left[0], later[2] - left[2]), 0.05f)
        << "still walking at " << later[0] << " " << later[2];
}

// The cocoon animates once a view comes near: the level's player is put
// beside it in the west hall, given its abilities and drains it (use). The
// run ends cleanly and the cocoon stays where the level put it (a track on
// its model's root bone would carry the entity to the world's origin).
TEST_F(OnFootRun, TheCocoonIsDrainedWhereItStands) {
    m_runSeconds = 300;
    char put[96];
    std::snprintf(put, sizeof put, "e_setProperty Player pos \"%g %g %g\"; ",
                  double(levelgen::kDemoCocoonX + 1.7f), double(levelgen::kDemoHallFloorY + 0.1f),
                  double(levelgen::kDemoCocoonZ));
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   std::string("wait 30; ") + put +
                       "set cam_mode 6; give abilities; wait 40; +pl_use; wait 5; -pl_use; wait 100; "
                       "testMapSave h.xml; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    for (const std::string& line : OnFootErrorLines(log)) ADD_FAILURE() << line;
    const auto h = OnFootSavedEntities(m_userFolder + "/h.xml");
    ASSERT_EQ(h.count(levelgen::kDemoCocoonEntity), 1u) << log;
    const float* cocoon = h.at(levelgen::kDemoCocoonEntity).pos;
    EXPECT_NEAR(cocoon[0], levelgen::kDemoCocoonX, 1e-3f);
    EXPECT_NEAR(cocoon[1], levelgen::kDemoHallFloorY, 1e-3f);
    EXPECT_NEAR(cocoon[2], levelgen::kDemoCocoonZ, 1e-3f);
}

// Where the level puts the on-foot demo's entities: the player on the ground
// by the drop point and the cocoon on the west hall's floor, each clear of
// every other entity (but the player's own logic entities), and the player's
// way ahead (-X) clear for the walk.
TEST(OnFootLevel, ThePlayerAndTheCocoonStandClear) {
    pugi::xml_document level;
    ASSERT_TRUE(level.load_string(levelgen::DemoSceneXml().c_str()));
    std::map<std::string, std::vector<float>> placed;
    std::map<std::string, std::string> defs;
    for (pugi::xml_node e : level.child("Scene").child("EntityContainer").children("Entity")) {
        std::vector<float> p(3);
        ASSERT_EQ(std::sscanf(e.attribute("Pos").value(), "%f %f %f", &p[0], &p[1], &p[2]), 3)
            << e.attribute("Name").value();
        placed[e.attribute("Name").value()] = p;
        defs[e.attribute("Name").value()] = e.attribute("Def").value();
    }
    ASSERT_EQ(defs[levelgen::kDemoPlayerEntity], levelgen::kDemoPlayerDef);
    ASSERT_EQ(defs[levelgen::kDemoCocoonEntity], levelgen::kDemoCocoonDef);
    EXPECT_EQ(defs[levelgen::kDemoPlayerStateEntity], "EnvPlayerState");
    EXPECT_EQ(defs[levelgen::kDemoChangePlayerEntity], "LogicChangePlayer");
    const std::vector<float>& player = placed[levelgen::kDemoPlayerEntity];
    EXPECT_NEAR(player[1], levelgen::DemoLandscapeHeight(player[0], player[2]), 0.01f);
    EXPECT_NEAR(std::hypot(player[0] - levelgen::kDemoZombieViewX, player[2] - levelgen::kDemoZombieViewZ),
                levelgen::kDemoPlayerOffset, 1e-4f);
    const std::vector<float>& cocoon = placed[levelgen::kDemoCocoonEntity];
    EXPECT_FLOAT_EQ(cocoon[1], levelgen::kDemoHallFloorY);
    EXPECT_GT(cocoon[0], levelgen::kDemoHallMinX + 1.0f);
    EXPECT_LT(cocoon[0], (levelgen::kDemoHallMinX + levelgen::kDemoWallX) * 0.5f - 1.0f); // the west hall
    EXPECT_GT(cocoon[2], levelgen::kDemoHallMinZ + 1.0f);
    EXPECT_LT(cocoon[2], levelgen::kDemoHallMaxZ - 1.0f);

    struct Case {
        const char* name;
        float clearance; // no other entity this near, across the ground
        float walk;      // and none this near the way ahead (-X) over that length
    };
    const Case cases[] = {
        {levelgen::kDemoPlayerEntity, 2.0f, 10.0f},
        {levelgen::kDemoCocoonEntity, 2.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float>& at = placed[c.name];
        for (const auto& [name, p] : placed) {
            if (name == c.name || name == levelgen::kDemoPlayerStateEntity ||
                name == levelgen::kDemoChangePlayerEntity)
                continue;
            // Entities high above (the sky, lamps, the level's settings)
            // stand in no one's way.
            if (p[1] > at[1] + 2.5f) continue;
            // The nearest point of the way from at to at - (walk, 0, 0).
            const float x = std::clamp(p[0], at[0] - c.walk, at[0]);
            EXPECT_GE(std::hypot(p[0] - x, p[2] - at[2]), c.clearance)
                << name << " at " << p[0] << " " << p[2];
        }
    }
}

} // namespace
} // namespace kyv
