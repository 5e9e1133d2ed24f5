// The demo level's living scenery in the real program, headless, at the
// fixed step: every truck carries its driver figure; the deer, the bushes,
// the tree, the artifact and the glider are there; the glider travels its
// path and a deer wanders off while a bot drives to the goal.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"

namespace kyv {
namespace {

class SceneryRun : public test::GameRun {};

// Positions by entity name of the saved entities made from one def.
std::map<std::string, std::vector<float>> SavedPositionsOfDef(const std::string& path, const char* def) {
    std::map<std::string, std::vector<float>> out;
    pugi::xml_document saved;
    if (!saved.load_file(path.c_str())) return out;
    for (pugi::xml_node e : saved.child("Scene").child("EntityContainer").children("Entity")) {
        if (std::string(e.attribute("Def").value()) != def) continue;
        std::vector<float> p(3);
        if (std::sscanf(e.attribute("Pos").value(), "%f %f %f", &p[0], &p[1], &p[2]) == 3)
            out[e.attribute("Name").value()] = p;
    }
    return out;
}

// The farthest any entity of the def moved between the two saves.
float FarthestMove(const std::string& before, const std::string& after, const char* def) {
    const auto a = SavedPositionsOfDef(before, def), b = SavedPositionsOfDef(after, def);
    float moved = -1.0f;
    for (const auto& [name, p] : a) {
        const auto later = b.find(name);
        if (later == b.end()) continue;
        moved = std::max(moved, std::hypot(p[0] - later->second[0], p[1] - later->second[1], p[2] - later->second[2]));
    }
    return moved;
}

TEST_F(SceneryRun, DriversSitInEveryTruckTheGliderFliesAndADeerWanders) {
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 640; set r_height 480; set r_fullscreen 0; " "set timer_fixedstep 1; wait 20; testMapSave a.xml; veh_drive demo_bot_a demo_goal; "
                   "wait 100; wait 100; wait 100; testMapSave b.xml; e_list; con_dump ents.txt; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
        EXPECT_EQ(line.find("Failed spawn driver entity"), std::string::npos) << line;
    }

    const std::string listing = test::ReadFile(m_userFolder + "/ents.txt");
    std::map<std::string, int> classes;
    std::istringstream rows(listing);
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        int id = -1;
        std::string def, className;
        if (fields >> id >> def >> className) ++classes[className];
    }
    EXPECT_EQ(classes["VehicleDriver"], 3) << listing;
    for (const char* name : {"Animal", "Vegetation", "Artifact", "PathTrackedEntity"})
        EXPECT_GE(classes[name], 1) << name << "\n" << listing;

    const std::string before = m_userFolder + "/a.xml", after = m_userFolder + "/b.xml";
    EXPECT_GE(FarthestMove(before, after, "demo_glider"), 1.0f);
    EXPECT_GE(FarthestMove(before, after, "demo_deer"), 0.5f);
}

} // namespace
} // namespace kyv
