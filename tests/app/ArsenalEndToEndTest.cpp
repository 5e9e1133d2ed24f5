// The player's arsenal in the real program, headless on the demo level: the
// free camera is placed over the ammunition box in the yard, the entities
// are listed, the level's player ("Player", from demo_player) is moved there
// and falls onto the box, the console gives it the shotgun and grenades, and the entities are
// listed again. The run ends cleanly: no ERROR line but those of the
// player's states, which come with later work ("Could not find state"); the
// first listing holds the box, the second does not (the player took it),
// the health kit and the grenade box beside it stay, and the second listing
// holds one shotgun more than the first (the one given).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv {
namespace {

class ArsenalRun : public test::GameRun {};

// One whole e_list: the definitions listed and the rows of each class.
struct ArsenalListing {
    std::set<std::string> defs;
    std::map<std::string, int> classes;
    std::set<std::string> names;
    bool whole = false; // its header was kept
    int Count(const char* className) const {
        const auto found = classes.find(className);
        return found == classes.end() ? 0 : found->second;
    }
};

// The listings of a console dump, in order: each ends with its "...N
// entities total" line and starts at its header row (" Id", "EntityDef",
// "Class", "Name"), or, for the first, at the dump's first line: the
// console keeps its last few hundred rows, so the first listing may have
// lost its head. Rows are "id definition class name".
std::vector<ArsenalListing> ArsenalListings(const std::string& text) {
    std::vector<ArsenalListing> listings;
    ArsenalListing current;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("EntityDef") != std::string::npos && line.find("Class") != std::string::npos) {
            current = ArsenalListing();
            current.whole = true;
            continue;
        }
        if (line.find("entities total") != std::string::npos) {
            listings.push_back(current);
            current = ArsenalListing();
            continue;
        }
        std::istringstream fields(line);
        int id = -1;
        std::string def, className;
        if (fields >> id >> def >> className) {
            current.defs.insert(def);
            ++current.classes[className];
            std::string name;
            if (fields >> name) current.names.insert(name);
        }
    }
    return listings;
}

TEST_F(ArsenalRun, ThePlayerFallsOntoTheAmmunitionBoxTakesItAndIsGivenAShotgun) {
    m_runSeconds = 300;
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 320; set r_height 240; set r_fullscreen 0; " "wait 30; cam_fly -10 2 -62 0 -0.2 1; wait 2; e_list; con_dump a.txt; "
                   "e_setProperty Player pos \"-10 2 -62\"; wait 60; "
                   "give shotgun; give grenades; wait 5; e_list; con_dump c.txt; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    const std::string dump = test::ReadFile(m_userFolder + "/c.txt");
    ASSERT_FALSE(dump.empty()) << "no c.txt in " << m_userFolder;
    for (const std::string* text : {&log, &dump}) {
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("ERROR") == std::string::npos) continue;
            EXPECT_NE(line.find("Could not find state"), std::string::npos) << line;
        }
    }

    // The first listing, dumped at once (the console keeps only its last
    // few hundred rows, fewer than two listings of the level), holds the
    // items: the level's last entities.
    const std::string first = test::ReadFile(m_userFolder + "/a.txt");
    const std::vector<ArsenalListing> firstListings = ArsenalListings(first);
    const std::vector<ArsenalListing> listings = ArsenalListings(dump);
    ASSERT_EQ(firstListings.size(), 1u) << first;
    ASSERT_FALSE(listings.empty()) << dump;
    const ArsenalListing& before = firstListings.front();
    const ArsenalListing& after = listings.back();
    for (const levelgen::DemoItemPlace& item : levelgen::kDemoItems)
        EXPECT_EQ(before.defs.count(item.def), 1u) << item.def;
    EXPECT_EQ(after.defs.count("demo_ammo_box"), 0u) << "the box was not taken\n" << dump;
    EXPECT_EQ(after.defs.count("demo_healthkit"), 1u);
    EXPECT_EQ(after.defs.count("demo_grenade_box"), 1u);
    EXPECT_EQ(after.classes.count("PlayerCharacter"), 1u);
    // The shotguns before the gift: those of the first listing when it was
    // kept whole, else those the level places (the player brings none).
    int shotgunsBefore = before.Count("WeaponShotgun");
    if (!before.whole) {
        shotgunsBefore = 0;
        for (const levelgen::DemoWeaponPlace& weapon : levelgen::kDemoWeapons)
            shotgunsBefore += std::string(weapon.def) == "Weapons_Shotgun" ? 1 : 0;
    }
    // The grown level's listing outgrows the rows the console keeps and
    // loses its first rows; rows follow the ids, so a listing that still
    // holds the first free weapon holds every shotgun after it (the level's
    // and the gift).
    EXPECT_TRUE(after.whole || after.names.count(levelgen::kDemoWeapons[0].name) == 1) << dump;
    EXPECT_EQ(after.Count("WeaponShotgun"), shotgunsBefore + 1) << dump;
}

} // namespace
} // namespace kyv
