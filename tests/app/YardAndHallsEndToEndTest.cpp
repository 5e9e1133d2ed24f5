// The demo level's halls, debris and textures in the real program, headless:
//  - a truck driven at the east hall's far wall stops outside it, and the
//    chase camera of a truck standing with its back to the wall stays on
//    the truck's side of it;
//  - a truck crosses the level's wrap seam on the ground and drives onto a
//    hall's floor;
//  - the crate's debris, out of every wrap copy's view, goes after its delay
//    while the crate's lid stays;
//  - the texture check of the data step names every texture a data file
//    refers to that no file serves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TexCheck.h"
#include "support/GameRun.h"
#include "support/SavedEntityPose.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenLandscape.h"

namespace kyv {
namespace {

namespace lg = levelgen;

class YardAndHallsRun : public test::GameRun {};

// The eye of every preset in a cvarList dump of cam_presets ("( x y z ) (
// x y z ) " per preset, eye then look-at point; the console may wrap it).
std::vector<std::array<float, 3>> PresetEyes(const std::string& dump) {
    std::vector<std::array<float, 3>> eyes;
    const size_t name = dump.rfind("cam_presets = \"");
    if (name == std::string::npos) return eyes;
    const size_t open = dump.find('"', name);
    const size_t close = dump.find('"', open + 1);
    if (close == std::string::npos) return eyes;
    std::string value = dump.substr(open + 1, close - open - 1);
    std::replace(value.begin(), value.end(), '\n', ' ');
    std::istringstream text(value);
    std::string token;
    for (int group = 0; text >> token;) {
        if (token != "(") continue;
        std::array<float, 3> v{};
        if (!(text >> v[0] >> v[1] >> v[2])) break;
        if (group++ % 2 == 0) eyes.push_back(v);
    }
    return eyes;
}

// The number of listed entities of the definition in an e_list dump.
int CountOfDef(const std::string& dump, const std::string& def) {
    std::istringstream lines(dump);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int id = -1;
        std::string name;
        if (fields >> id >> name && name == def) ++count;
    }
    return count;
}

TEST_F(YardAndHallsRun, TheWallStopsTheTruckAndKeepsTheChaseCameraOnItsSide) {
    // Dropped east of the wall facing -X, the truck drives into it; then a
    // truck dropped just outside, facing away from it, has its chase camera
    // pulled in front of the wall instead of behind it (12 units back).
    const float wall = lg::kDemoWallX;
    const std::string script =
        "set r_width 320; set r_height 240; set r_fullscreen 0; set g_drawGrass 0; wait 10; cl_fadein 0; "
        "cam_fly " +
        std::to_string(wall + 10) +
        " -1 8 -1 0 0; wait 10; veh_drop; wait 10; set cam_mode 2; "
        "wait 40; +veh_throttleFwd; wait 100; wait 100; wait 100; testMapSave a.xml; cam_save 0; "
        "-veh_throttleFwd; "
        "set cam_mode 0; cam_fly " +
        std::to_string(wall + 3.5f) +
        " -1 8 1 0 0; wait 10; veh_drop; wait 10; "
        "set cam_mode 2; wait 100; testMapSave b.xml; cam_save 1; cvarList cam_presets; con_dump cams.txt";
    ASSERT_EQ(Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd", script + "; quit"}), 0) << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    test::SavedEntityPose rammed, backed;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/a.xml", "playerVehicle", rammed)) << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/b.xml", "playerVehicle", backed)) << log;
    // Stopped by the wall: its nose (2 units ahead of its centre) outside.
    EXPECT_GT(rammed.pos[0], wall + 1.5f);
    EXPECT_LT(rammed.pos[0], wall + 6.0f) << "the truck did not reach the wall";
    EXPECT_NEAR(backed.pos[0], wall + 3.5f, 0.5f);

    const std::vector<std::array<float, 3>> eyes = PresetEyes(test::ReadFile(m_userFolder + "/cams.txt"));
    ASSERT_EQ(eyes.size(), 2u);
    EXPECT_GT(eyes[0][0], rammed.pos[0]) << "the chase camera is not behind the truck";
    EXPECT_GT(eyes[1][0], wall) << "the chase camera went behind the wall";
    EXPECT_LT(eyes[1][0], backed.pos[0]) << "the chase camera is not behind the truck";
}

// A truck driven across the level's X seam carries on on the ground at the
// other side, and one driven from the yard into the west hall ends on its
// floor, not under it.
TEST_F(YardAndHallsRun, ATruckCrossesTheSeamOnTheGroundAndDrivesOntoAHallFloor) {
    auto dropFacing = [](float x, float z, const char* direction) {
        return "cam_fly " + std::to_string(x) + " " + std::to_string(lg::DemoLandscapeHeight(x, z) + 3.0f) +
               " " + std::to_string(z) + " " + direction + "; wait 10; veh_drop; wait 20; ";
    };
    const float seamX = -123.0f, seamZ = 30.0f;
    const float hallX = lg::kDemoHallMinX - 8.0f, hallZ = 8.0f;
    const std::string drive = "+veh_throttleFwd; wait 100; wait 100; wait 100; -veh_throttleFwd; wait 20; ";
    const std::string script =
        "set timer_fixedstep 1; set r_width 320; set r_height 240; set r_fullscreen 0; set g_drawGrass 0; "
        "wait 10; cl_fadein 0; " +
        dropFacing(seamX, seamZ, "-1 0 0") + drive + "testMapSave a.xml; " +
        dropFacing(hallX, hallZ, "1 0 0") + drive + "testMapSave b.xml";
    ASSERT_EQ(Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd", script + "; quit"}), 0) << Stderr();
    const std::string log = GameLog();
    test::SavedEntityPose crossed, parked;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/a.xml", "playerVehicle", crossed)) << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/b.xml", "playerVehicle", parked)) << log;

    // Across the seam at x -128 (driving west from x -123): now on the +X
    // side, on its wheels.
    EXPECT_GT(crossed.pos[0], 0.0f) << "the truck did not cross the seam";
    const float above = crossed.pos[1] - lg::DemoLandscapeHeight(crossed.pos[0], crossed.pos[2]);
    EXPECT_GT(above, -0.5f) << "under the ground at " << crossed.pos[0] << ", " << crossed.pos[2];
    EXPECT_LT(above, 3.0f);

    // In the west hall, on its floor.
    EXPECT_GT(parked.pos[0], lg::kDemoHallMinX + 1.0f) << "the truck did not get into the hall";
    EXPECT_GT(parked.pos[1], lg::kDemoHallFloorY) << "under the floor";
    EXPECT_LT(parked.pos[1], lg::kDemoHallFloorY + 3.0f);
}

// The debris's delay restarts whenever a view draws it: looked at from the
// point of the wrapped level farthest from the crate (181 units from every
// copy of it, beyond the demo's view distance), straight towards the nearest
// copy, the two pieces go within the longest delay (7 s of game time at the
// fixed 0.04 s step) and the lid stays.
TEST_F(YardAndHallsRun, DebrisOutOfEveryWrapCopysViewGoesAndTheLidStays) {
    const std::string far = "cam_fly " + std::to_string(lg::kDemoCrateX + 128.0f) + " 6 " +
                            std::to_string(lg::kDemoCrateZ - 128.0f) + " 1 -0.05 1";
    const std::string script =
        "set timer_fixedstep 1; set r_width 320; set r_height 240; set r_fullscreen 0; "
        "wait 10; cl_fadein 0; " +
        far +
        "; wait 100; wait 100; clear; e_list; "
        "con_dump a.txt; wait 100; wait 100; wait 100; wait 100; wait 100; wait 100; "
        "clear; e_list; con_dump b.txt; quit";
    ASSERT_EQ(Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd", script}), 0) << Stderr();
    const std::string before = test::ReadFile(m_userFolder + "/a.txt");
    const std::string after = test::ReadFile(m_userFolder + "/b.txt");
    EXPECT_EQ(CountOfDef(before, "demo_crate_piece"), 2) << before;
    EXPECT_EQ(CountOfDef(before, "demo_crate_lid"), 1) << before;
    EXPECT_EQ(CountOfDef(after, "demo_crate_piece"), 0) << after;
    EXPECT_EQ(CountOfDef(after, "demo_crate_lid"), 1) << after;
}

// A small data folder with a reference of every kind, some served and some
// not; comments and words that only look like references name nothing.
TEST(YardAndHallsTextureCheck, NamesEveryReferenceNoFileServes) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("kyv-texcheck-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto put = [&](const std::string& name, const std::string& bytes) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << bytes;
    };
    for (const char* served :
         {"textures/misc/no_texture.tga", "textures/a/Sprite.DDS", "levels/l/floor.tga",
          "levels/l/lightmaps/landscape.tga", "levels/l/grass_map.tga", "textures/s/pic1.jpg",
          "textures/ui/panel.tga"})
        put(served, "x");
    put("materials/m.mmp",
        "// the texture without a name\nparam D { sampler { texture \"textures\\\\a\\\\sprite.dds\" } }\n"
        "param E { sampler { texture textures/a/gone } }\n");
    put("shaders/s.fx", "vec4 c = texture (DiffuseSampler, uv); // texture shaders/never\n");
    put("levels/l/surfaces.txt", "surface s\n{\n    diffuse levels\\l\\rock\n    bump levels\\l\\floor\n}\n");
    put("gamedata/Slides.lua",
        "-- pic = \"textures/s/commented\"\n{ pic = \"textures/s/pic1\" }, { pic = \"textures/s/pic2\" }\n"
        "Script_DataPrecache_Texture(\"textures\\\\misc\\\\no_texture\")\n");
    // Definition keys: a quoted name is a reference, a variable is none.
    put("gamedata/def/main.lua",
        "-- texture = \"textures/f/commented\"\nDef = { f = { texture = \"textures/a/sprite\" },\n"
        "  g = { texture=\"textures/f/gone\" }, h = { texture = tex, bump = \"textures/f/lost\" } }\n");
    put("levels/l/l_zones.mdl",
        std::string("MODEL\0\1levels\\l\\floor\0levels\\l\\wall\0levels\\l\\l.map\0", 51));
    put("levels/l/grass.dat", std::string("\0\0levels\\l\\grass_map\0", 21));
    put("levels/l/l_zones.land", std::string("\0\0\0", 3));
    // The UI names texture resources by bare name; its texture lists name
    // the files, and only those are checked.
    put("ui/textures.txt", "Texture\n{\n    name panel\n    fileName \"textures/ui/panel.tga\"\n}\n"
                           "Texture { name gone fileName \"textures\\\\ui\\\\gone.tga\" }\n");
    put("ui/uiresources.txt", "Item { fileName ui\\textures.txt resourceType TEXTURE loadingGroups BASE }\n");
    put("ui/cursors.txt", "Cursor { name default texture cur_arrow numFrames 3 }\n");
    put("ui/effects/glow.sanim", "defaults { rows 2 cols 2 texture glow visible 1 }\n");
    put("ui/effects/old.sanim", "defaults { rows 2 cols 2 texture textures/ui/lost visible 1 }\n");

    std::vector<std::string> missing;
    for (const texcheck::TextureReference& r : texcheck::FindMissingTextures(root))
        missing.push_back(r.name + " <- " + r.from);
    std::sort(missing.begin(), missing.end());
    EXPECT_EQ(missing, (std::vector<std::string>{
                           "levels/l/colormap/land_colormap_0_0 <- levels/l/l_zones.land",
                           "levels/l/grass_map_lm <- levels/l/grass.dat",
                           "levels/l/rock <- levels/l/surfaces.txt",
                           "levels/l/wall <- levels/l/l_zones.mdl",
                           "textures/a/gone <- materials/m.mmp",
                           "textures/f/gone <- gamedata/def/main.lua",
                           "textures/f/lost <- gamedata/def/main.lua",
                           "textures/s/pic2 <- gamedata/slides.lua",
                           "textures/ui/gone <- ui/textures.txt",
                           "textures/ui/lost <- ui/effects/old.sanim",
                       }));
    fs::remove_all(root);
}

} // namespace
} // namespace kyv
