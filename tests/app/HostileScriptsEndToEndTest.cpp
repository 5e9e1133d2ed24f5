// Hostile scripts against the real program, run headless: each ends in a
// script error, the game goes on to its normal end, and the settings are
// saved at exit. Also the scripts' random numbers differ between runs.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "support/GameRun.h"

namespace {

using kyv::test::ReadFile;

class HostileScriptRun : public kyv::test::GameRun {};

// Lua strings are written [[...]]: a command-line argument may hold only one
// kind of quote.
TEST_F(HostileScriptRun, HostileScriptsEndInScriptErrorsAndTheSettingsAreSaved) {
    const std::string outside = m_root + "/outside.lua";
    std::ofstream(outside) << "ScriptPrint('escaped')\n";
    const std::string commands =
        "seta joy_sensitive 2.5; "
        // Engine metatables moved onto values of another type.
        "scriptRun \"local v = Vec3(1, 2, 3) debug.setmetatable(v, debug.getmetatable(Vec2(1, 2))) v.x = "
        "5\"; "
        "scriptRun \"local q = Quat(1, 2, 3, 4) debug.setmetatable(q, debug.getmetatable(Vec3(0, 0, 0))) "
        "local n = q:Length()\"; "
        // Finalisers that raise errors, collected by the console.
        "scriptRun \"keep = {} for i = 1, 5 do local u = newproxy(true) "
        "getmetatable(u).__gc = function() error([[finaliser failed]]) end keep[i] = u end keep = nil\"; "
        "scriptForceGC; "
        // The heap run out.
        "scriptRun \"local t = {} for i = 1, 1e9 do t[i] = {} end\"; "
        // Files outside the data and user folders.
        "scriptRunFile \" " +
        outside +
        "\"; "
        "scriptRun \"dofile([[" +
        outside +
        "]])\"; "
        "scriptSaveExports " +
        m_root +
        "/exports.txt; "
        "scriptRun \"RuleConsole([[scriptSaveExports ../exports.txt]])\"; "
        "scriptRun \"ScriptPrint([[still running: ]] .. math.max(1, 3))\"; "
        "quit";
    ASSERT_EQ(Run({"-logFull", "-concmd", commands}), 0) << Stderr();

    const std::string log = GameLog();
    const char* const expected[] = {
        "Script error: [string \"concmd_string\"]:1: bad argument #1 to '?' (Vec2 expected, got userdata)",
        "(Vec3 expected, got userdata)",
        "ScriptServer: garbage collection stopped by an error: [string \"concmd_string\"]:1: finaliser "
        "failed",
        "ScriptServer: 5 errors in one garbage collection",
        "Script error: not enough memory",
        "not a data name (absolute or outside the data folders)",
        "refused to write '",
        "still running: 3",
    };
    for (const char* text : expected) EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    EXPECT_EQ(log.find("escaped"), std::string::npos);
    EXPECT_EQ(log.find("panic"), std::string::npos);
    EXPECT_FALSE(std::ifstream(m_root + "/exports.txt").good());
    EXPECT_NE(ReadFile(m_userFolder + "/user_config.cfg").find("seta joy_sensitive \"2.5\""),
              std::string::npos);
}

TEST_F(HostileScriptRun, ScriptRandomNumbersDifferBetweenRuns) {
    const std::string commands = "scriptRun \"ScriptPrint([[draws ]] .. math.random(1, 1000000000) .. "
                                 "[[ ]] .. math.random(1, 1000000000))\"; quit";
    const std::regex draws(R"(\[CONSOLE\] (draws \d+ \d+))");
    std::string seen[2];
    for (std::string& line : seen) {
        ASSERT_EQ(Run({"-logFull", "-concmd", commands}), 0) << Stderr();
        std::smatch match;
        const std::string log = GameLog();
        ASSERT_TRUE(std::regex_search(log, match, draws)) << log;
        line = match[1];
        // The start-up seed is the clock in seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    EXPECT_NE(seen[0], seen[1]);
}

} // namespace
