// The free weapons by the drop point in the real program, headless on the
// demo level: the level is saved three times (after 30 frames, 150 frames
// later and 10 frames after that) and the entities are listed. The run ends
// cleanly with no ERROR line in the log or the console, the four firearm
// classes and the melee weapon class are listed, and each of the five free
// weapons lies on the ground where the level dropped it, at rest: its
// place in the last two saves the same within 0.05.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "support/GameRun.h"
#include "support/ListedClasses.h"
#include "support/SavedEntityPose.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenLandscape.h"

namespace kyv {
namespace {

class WeaponsRun : public test::GameRun {};

bool WeaponsRunFinite(const test::SavedEntityPose& pose) {
    for (float v : pose.pos)
        if (!std::isfinite(v)) return false;
    for (float v : pose.rot)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST_F(WeaponsRun, TheFreeWeaponsAreListedAndComeToRestByTheDropPoint) {
    m_runSeconds = 300;
    ASSERT_EQ(
        Run({"-s", "levels\\demo\\demo", "-concmd",
             "set r_width 320; set r_height 240; set r_fullscreen 0; " "wait 30; testMapSave a.xml; wait 100; wait 50; testMapSave b.xml; wait 10; testMapSave c.xml; "
             "e_list; con_dump d.txt; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream logLines(log);
    for (std::string line; std::getline(logLines, line);)
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    const std::string dump = test::ReadFile(m_userFolder + "/d.txt");
    ASSERT_FALSE(dump.empty()) << "no d.txt in " << m_userFolder;
    std::istringstream dumpLines(dump);
    for (std::string line; std::getline(dumpLines, line);)
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    std::map<std::string, int> listed = test::LastListedClasses(dump);
    for (const char* name : {"WeaponAKM", "WeaponShotgun", "WeaponPM", "WeaponChainGun", "MeleeWeaponBase"})
        EXPECT_GE(listed[name], 1) << name << "\n" << dump;

    const std::string a = m_userFolder + "/a.xml", b = m_userFolder + "/b.xml", c = m_userFolder + "/c.xml";
    for (const levelgen::DemoWeaponPlace& weapon : levelgen::kDemoWeapons) {
        SCOPED_TRACE(weapon.name);
        test::SavedEntityPose first, settled, later;
        ASSERT_TRUE(test::ReadSavedEntityPose(a, weapon.name, first)) << log;
        ASSERT_TRUE(test::ReadSavedEntityPose(b, weapon.name, settled));
        ASSERT_TRUE(test::ReadSavedEntityPose(c, weapon.name, later));
        ASSERT_TRUE(WeaponsRunFinite(settled));
        ASSERT_TRUE(WeaponsRunFinite(later));
        // At rest: the same place in the last two saves.
        const float moved = std::hypot(later.pos[0] - settled.pos[0], later.pos[1] - settled.pos[1],
                                       later.pos[2] - settled.pos[2]);
        EXPECT_LE(moved, 0.05f) << "from " << settled.pos[0] << " " << settled.pos[1] << " "
                                << settled.pos[2];
        // Where the level dropped it, on the ground: not thrown away, not
        // fallen through it.
        EXPECT_LE(std::hypot(settled.pos[0] - weapon.x, settled.pos[2] - weapon.z), 1.0f);
        const float ground = levelgen::DemoLandscapeHeight(weapon.x, weapon.z);
        EXPECT_GT(settled.pos[1], ground - 0.3f);
        EXPECT_LT(settled.pos[1], ground + levelgen::kDemoWeaponDrop);
    }
}

} // namespace
} // namespace kyv
