// Named saves in the real program, headless on the bundled demo level: a
// save and a load typed in one line each act on their own name, and a save
// folder that is a link out of the user folder is neither written nor read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/MurmurHash.h"
#include "support/GameRun.h"

namespace kyv {
namespace {

namespace fs = std::filesystem;

class SaveNamesRun : public test::GameRun {
protected:
    std::string SaveFile(const std::string& name) const {
        return m_userFolder + "/Saves/" + name + "/test.sav";
    }
};

// A sealed save image: its tag and the checksum over bytes 24 on.
bool IsSealedSave(const std::string& image) {
    if (image.size() <= 280 || image.compare(0, 16, std::string("VORLAX_SAVEGAME\0", 16)) != 0) return false;
    uint32_t checksum = 0;
    std::memcpy(&checksum, image.data() + 20, sizeof(checksum));
    return checksum == MurmurHash2(image.data() + 24, image.size() - 24, 93);
}

uint32_t WholeHash(const std::string& bytes) {
    return MurmurHash2(bytes.data(), bytes.size(), 0);
}

TEST_F(SaveNamesRun, ASaveAndALoadInOneLineKeepTheirOwnNames) {
    ASSERT_EQ(Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 320; set r_height 240; set r_fullscreen 0; " "set timer_fixedstep 1; wait 100; wait 60; testSave keep; wait 5; quit"}),
              0)
        << Stderr();
    const std::string keep = test::ReadFile(SaveFile("keep"));
    ASSERT_TRUE(IsSealedSave(keep)) << GameLog();

    // Later in the game, so that a save made now differs from keep.
    ASSERT_EQ(Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 320; set r_height 240; set r_fullscreen 0; " "set timer_fixedstep 1; wait 100; testSave new; testLoad keep; wait 10; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("Failed to save game"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to load game"), std::string::npos) << log;
    const std::string made = test::ReadFile(SaveFile("new"));
    EXPECT_TRUE(IsSealedSave(made)) << log;
    // Compared by their hashes: a failure does not print two whole images.
    EXPECT_NE(WholeHash(made), WholeHash(keep));
    EXPECT_EQ(WholeHash(test::ReadFile(SaveFile("keep"))), WholeHash(keep));
}

TEST_F(SaveNamesRun, ASaveFolderLinkedOutOfTheUserFolderIsNeitherWrittenNorRead) {
    const std::string outside = m_root + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/test.sav", std::ios::binary) << "theirs";
    fs::create_directories(m_userFolder + "/Saves");
    fs::create_directory_symlink(outside, m_userFolder + "/Saves/out");
    ASSERT_EQ(Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 320; set r_height 240; set r_fullscreen 0; " "wait 60; testSave out; wait 5; testLoad out; wait 5; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(test::ProblemLinesWith(log, {"Save game: profile folder 'out' refused"}).size(), 1u) << log;
    EXPECT_EQ(test::ProblemLinesWith(log, {"Load game: profile folder 'out' refused"}).size(), 1u) << log;
    EXPECT_EQ(test::ReadFile(outside + "/test.sav"), "theirs");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

} // namespace
} // namespace kyv
