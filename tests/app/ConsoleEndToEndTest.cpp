// The console in the real program, run headless: it exists from start-up
// with or without "-dev", every line of the run reaches its ring, and
// con_dump writes the ring into the user folder.
#include <gtest/gtest.h>

#include <string>

#include "support/GameRun.h"

namespace {

using kyv::test::GameRun;
using kyv::test::ReadFile;

class ConsoleRun : public GameRun {};

TEST_F(ConsoleRun, ConDumpFromTheCommandLineWritesTheRingIntoTheUserFolder) {
    ASSERT_EQ(Run({"-skiplogos", "-concmd", "wait 2; echo hello; con_dump c.txt; quit"}), 0) << Stderr();
    const std::string dump = ReadFile(m_userFolder + "/c.txt");
    ASSERT_FALSE(dump.empty()) << "no c.txt in " << m_userFolder;
    EXPECT_NE(dump.find("\r\nhello\r\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find('^'), std::string::npos) << "colours stripped";
    EXPECT_EQ(dump.find(" \r\n"), std::string::npos) << "trailing blanks cut";
}

// With "-dev" the console is made at its step (no skip line) and a toggle
// opens it in the frames that follow without an error.
TEST_F(ConsoleRun, ADeveloperRunMakesTheConsoleAndDrawsItOpen) {
    ASSERT_EQ(Run({"-dev", "-logFull", "-skiplogos", "-concmd", "wait 2; toggleConsole; wait 3; quit"}), 0)
        << Stderr();
    const std::string log = GameLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find("[  ERROR] Console:"), std::string::npos) << log;
}

} // namespace
