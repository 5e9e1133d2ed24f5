// The game's developer commands in the real program, headless on the bundled
// demo level: entity listings, an edit refused for its argument count, a
// spawn, a debug copy of the level's entity file, the level and network
// commands without a network, the pad vibration's range and the vehicle
// commands on the player's truck.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "support/GameRun.h"
#include "support/SavedEntityPose.h"

namespace kyv {
namespace {

using test::GameRun;
using test::ReadFile;

class GameCommandsRun : public GameRun {};

// The names of the files in a folder and its sub-folders, with their sizes
// and times, to see that a run wrote nothing there.
std::set<std::string> FolderListing(const std::filesystem::path& folder) {
    std::set<std::string> listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ostringstream row;
        row << entry.path().string() << ' ' << entry.file_size() << ' '
            << entry.last_write_time().time_since_epoch().count();
        listing.insert(row.str());
    }
    return listing;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first listing of the console (the run's e_listByClass): its rows up to
// the closing count line, which is returned in closing.
std::vector<std::string> ClassListing(const std::string& console, std::string& closing) {
    std::vector<std::string> rows;
    std::istringstream lines(console);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back(); // the dump's lines end in CR LF
        if (!inside) {
            inside = Contains(line, "Id   EntityDef");
            continue;
        }
        if (line.rfind("...", 0) == 0) {
            closing = line;
            break;
        }
        if (line.find_first_not_of('-') != std::string::npos) rows.push_back(line);
    }
    return rows;
}

TEST_F(GameCommandsRun, DeveloperCommandsAnswerOnTheDemoLevel) {
    const std::filesystem::path level = test::LaidOutData() / "levels" / "demo";
    const std::set<std::string> levelBefore = FolderListing(level);
    ASSERT_EQ(Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 640; set r_height 480; set r_fullscreen 0; " "set timer_fixedstep 1; wait 40; e_listByClass Vehicle; e_listObstacles; "
                   "e_setProperty demo_box a b c d; e_spawn demo_box spawned_box; e_list spawned*; "
                   "dbg_saveMap dbg.xml; testMapSave now.xml; map; kick 17; sv_addBot; "
                   "xinput_vibration 1 70000 0; veh_drop; veh_blur; veh_wash; veh_toggleBody 7; "
                   "con_dump con.txt; quit"}),
              0)
        << Stderr();
    const std::string console = ReadFile(m_userFolder + "/con.txt");
    ASSERT_FALSE(console.empty()) << GameLog();
    for (const char* line : {"usage: /map <level_name>", "Bad client id", "Still Broken",
                             "XInput device motor speed range = [0, 65535]", "e_setProperty: Bad args"})
        EXPECT_TRUE(Contains(console, line)) << line << "\n" << console;

    std::string closing;
    const std::vector<std::string> rows = ClassListing(console, closing);
    bool truck = false;
    for (const std::string& row : rows) truck = truck || Contains(row, "demo_truck");
    EXPECT_TRUE(truck) << console;
    int listed = -1;
    ASSERT_EQ(std::sscanf(closing.c_str(), "...%d entities", &listed), 1) << closing;
    EXPECT_EQ(size_t(listed), rows.size()) << console;
    EXPECT_EQ(closing, "..." + std::to_string(listed) + " entities") << closing;

    bool spawnedRow = false;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream row(line);
        int id = 0;
        std::string definition, className, name;
        if ((row >> id >> definition >> className >> name) && name == "spawned_box") spawnedRow = true;
    }
    EXPECT_TRUE(spawnedRow) << console;

    // The debug copy: every entity of the level's file, each bodied one
    // where it stands now.
    pugi::xml_document original, copy;
    ASSERT_TRUE(original.load_file((level / "demo" / "scene.xml").c_str()));
    ASSERT_TRUE(copy.load_file((m_userFolder + "/dbg.xml").c_str())) << console;
    std::set<std::string> names, copied;
    for (const pugi::xml_node e : original.child("Scene").child("EntityContainer").children("Entity"))
        names.insert(e.attribute("Name").value());
    for (const pugi::xml_node e : copy.child("Scene").child("EntityContainer").children("Entity"))
        copied.insert(e.attribute("Name").value());
    EXPECT_EQ(names, copied);
    for (const char* bodied : {"demo_truck", "demo_bot_a", "demo_bot_b", "demo_box_1"}) {
        test::SavedEntityPose inCopy, now;
        ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/dbg.xml", bodied, inCopy)) << bodied;
        ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/now.xml", bodied, now)) << bodied;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(inCopy.pos[i], now.pos[i], 0.01f) << bodied;
        // q and -q are the same rotation: the quaternions agree up to sign.
        float dot = 0.0f;
        for (int i = 0; i < 4; ++i) dot += inCopy.rot[i] * now.rot[i];
        EXPECT_GT(std::fabs(dot), 0.9999f) << bodied;
        const pugi::xml_node element =
            copy.child("Scene").child("EntityContainer").find_child_by_attribute("Entity", "Name", bodied);
        EXPECT_TRUE(element.attribute("Rot")) << bodied;
    }
    EXPECT_EQ(FolderListing(level), levelBefore);
}

} // namespace
} // namespace kyv
