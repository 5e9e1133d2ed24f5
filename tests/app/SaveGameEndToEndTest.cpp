// The running game saved and loaded in the real program, headless on the
// bundled demo level: a save, a bot driven away from where it stood, and a
// load that puts it back and brings every entity of the level back with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "core/MurmurHash.h"
#include "support/GameRun.h"
#include "support/SavedEntityPose.h"

namespace kyv {
namespace {

class SaveGameRun : public test::GameRun {};

float DistanceBetween(const test::SavedEntityPose& a, const test::SavedEntityPose& b) {
    return std::sqrt((a.pos[0] - b.pos[0]) * (a.pos[0] - b.pos[0]) + (a.pos[1] - b.pos[1]) * (a.pos[1] - b.pos[1]) +
                     (a.pos[2] - b.pos[2]) * (a.pos[2] - b.pos[2]));
}

std::set<std::string> EntityNamesIn(const std::string& path) {
    std::set<std::string> names;
    pugi::xml_document saved;
    if (!saved.load_file(path.c_str())) return names;
    for (const pugi::xml_node entity : saved.child("Scene").child("EntityContainer").children("Entity"))
        names.insert(entity.attribute("Name").value());
    return names;
}

uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}

TEST_F(SaveGameRun, ALoadPutsTheDrivenBotBackAndKeepsEveryEntity) {
    // A fixed game step (0.04 s a frame) gives the drive the same game time
    // on any machine, however slowly the frames run.
    ASSERT_EQ(Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
                   "set timer_fixedstep 1; wait 200; testSave; wait 5; testMapSave a.xml; veh_drive demo_bot_a demo_goal; wait 240; "
                   "testMapSave m.xml; testLoad; wait 10; testMapSave b.xml; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
        EXPECT_EQ(line.find("Failed to save game"), std::string::npos) << line;
        EXPECT_EQ(line.find("Failed to load game"), std::string::npos) << line;
    }

    // The image as the application stored it.
    const std::string image = test::ReadFile(m_userFolder + "/Saves/test.sav");
    ASSERT_GT(image.size(), 280u) << log;
    EXPECT_EQ(image.compare(0, 16, std::string("VORLAX_SAVEGAME\0", 16)), 0);
    EXPECT_EQ(U32At(image, 16), 93u);
    EXPECT_EQ(U32At(image, 20), MurmurHash2(image.data() + 24, image.size() - 24, 93));
    const uint32_t length = U32At(image, 24);
    ASSERT_LT(length, 252u);
    EXPECT_EQ(image.substr(28, length), "levels\\demo\\demo");
    EXPECT_EQ(image[28 + length], '\0');

    test::SavedEntityPose before, moved, after;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/a.xml", "demo_bot_a", before)) << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/m.xml", "demo_bot_a", moved)) << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/b.xml", "demo_bot_a", after)) << log;
    EXPECT_GE(DistanceBetween(before, moved), 5.0f);
    EXPECT_LE(DistanceBetween(before, after), 0.5f);

    const std::set<std::string> saved = EntityNamesIn(m_userFolder + "/a.xml");
    const std::set<std::string> loaded = EntityNamesIn(m_userFolder + "/b.xml");
    EXPECT_FALSE(saved.empty());
    for (const std::string& name : saved) EXPECT_EQ(loaded.count(name), 1u) << name;
}

} // namespace
} // namespace kyv
