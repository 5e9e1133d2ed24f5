// The bit library: conversion of arguments to signed 32-bit integers, every
// function's result on edge values, and the argument errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <lua.hpp>

#include "script/ScriptServer.h"

using namespace kyv;

namespace {

// Runs short Lua snippets against the bit table of the script server and compares what comes back
// with fixed results or error texts. The fixture starts the server before a test, takes its Lua
// state and shuts the server down afterwards. Values travel through Lua globals: a snippet assigns
// them, then the test reads them from the state's stack and pops them again. Init has to succeed
// before GetState is used.
class ScriptBitLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Init());
        L = m_server.GetState();
    }
    void TearDown() override { m_server.Shutdown(); }

    ScriptServer& m_server = GetScriptServer();
    lua_State* L = nullptr;
};

// The expected value is a double because that is what lua_tonumber yields here. A double holds any
// 32-bit integer exactly, so the test can compare with plain equality.
struct BitCase {
    const char* expression;
    double expected;
};

// The out-of-range rows show that conversion does not wrap: 4294967295 becomes -2147483648, whose
// lowest bit is clear, so band with 1 gives 0, where wrapping to -1 would give 1.
const BitCase kBitCases[] = {
    // bnot
    {"bit.bnot(0)", -1},
    {"bit.bnot(-1)", 0},
    {"bit.bnot(2147483647)", -2147483648.0},
    {"bit.bnot(1.9)", -2},                // truncated toward zero
    {"bit.bnot(-1.9)", 0},                // -1.9 -> -1
    {"bit.bnot('5')", -6},                // numeric strings are numbers
    {"bit.bnot(4294967295)", 2147483647}, // out of range -> -2147483648
    {"bit.bnot(0/0)", 2147483647},        // NaN -> -2147483648
    // band / bor / bxor fold over every argument
    {"bit.band(0xFF, 0x0F)", 15},
    {"bit.band(5)", 5},
    {"bit.band(-1, 0x7FFFFFFF, 0xF0)", 240},
    {"bit.band(4294967295, 1)", 0},
    {"bit.band(2^31, -1)", -2147483648.0},
    {"bit.band(-2147483648, -2147483648)", -2147483648.0},
    {"bit.bor(1, 2, 4)", 7},
    {"bit.bor(0)", 0},
    {"bit.bor(-2147483648, 1)", -2147483647},
    {"bit.bxor(5)", 5},
    {"bit.bxor(5, 3)", 6},
    {"bit.bxor(1, 2, 3)", 0},
    {"bit.bxor(-1, 1)", -2},
    // lshift uses the low five bits of the count
    {"bit.lshift(1, 0)", 1},
    {"bit.lshift(1, 31)", -2147483648.0},
    {"bit.lshift(1, 32)", 1},
    {"bit.lshift(1, 33)", 2},
    {"bit.lshift(3, -1)", -2147483648.0}, // -1 AND 31 = 31
    {"bit.lshift(-1, 1)", -2},
    {"bit.lshift(0x40000000, 1)", -2147483648.0},
    // rshift and arshift both copy the sign bit
    {"bit.rshift(-8, 1)", -4},
    {"bit.arshift(-8, 1)", -4},
    {"bit.rshift(256, 4)", 16},
    {"bit.rshift(256, 32)", 256},
    {"bit.rshift(-1, 31)", -1},
    {"bit.arshift(-2147483648, 31)", -1},
    {"bit.arshift(2147483647, 31)", 0},
    {"bit.rshift(2^31, 0)", -2147483648.0},
    {"bit.arshift(1024, 33)", 512},
    // mod: truncating division, sign of the dividend
    {"bit.mod(-7, 3)", -1},
    {"bit.mod(7, -3)", 1},
    {"bit.mod(7, 3)", 1},
    {"bit.mod(-7, -3)", -1},
    {"bit.mod(6.9, 4)", 2},
    {"bit.mod(-2147483648, -1)", 0},
    {"bit.mod(-2147483648, 3)", -2},
};

TEST_F(ScriptBitLibraryTest, EveryFunctionOnEdgeValues) {
    for (const BitCase& c : kBitCases) {
        const std::string text = std::string("result = ") + c.expression;
        // A fatal check, since after a failed run the global would still hold the previous row's
        // value.
        ASSERT_TRUE(m_server.ExecuteString(text.c_str(), "bit"))
            << c.expression << ": " << m_server.GetLastMessage();
        lua_getglobal(L, "result");
        // lua_tonumber answers 0 for nil, so without the type check a row expecting 0 could pass
        // with no number there.
        EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER) << c.expression;
        EXPECT_EQ(lua_tonumber(L, -1), c.expected) << c.expression;
        lua_pop(L, 1);
    }
}

TEST_F(ScriptBitLibraryTest, LibraryHoldsTheEightFunctions) {
    // The count catches extra functions and the joined type names catch a missing one, which would
    // add "nil" to the text.
    ASSERT_TRUE(m_server.ExecuteString(
        "n = 0; for k, v in pairs(bit) do if type(v) == 'function' then n = n + 1 end end"
        " names = type(bit.bnot) .. type(bit.band) .. type(bit.bor) .. type(bit.bxor)"
        " .. type(bit.lshift) .. type(bit.rshift) .. type(bit.arshift) .. type(bit.mod)"));
    lua_getglobal(L, "n");
    EXPECT_EQ(lua_tonumber(L, -1), 8);
    lua_getglobal(L, "names");
    EXPECT_STREQ(lua_tostring(L, -1), "functionfunctionfunctionfunctionfunctionfunctionfunctionfunction");
    lua_pop(L, 2);
}

TEST_F(ScriptBitLibraryTest, WrongArgumentsAreTheLanguageErrors) {
    struct ErrorCase {
        const char* call;
        const char* message;
    };
    const ErrorCase cases[] = {
        {"bit.bnot()", "bad argument #1 to 'bnot' (number expected, got no value)"},
        {"bit.band(1, 'x')", "bad argument #2 to 'band' (number expected, got string)"},
        {"bit.bor({})", "bad argument #1 to 'bor' (number expected, got table)"},
        {"bit.lshift(1)", "bad argument #2 to 'lshift' (number expected, got no value)"},
        {"bit.mod(1, 0)", "bit.mod: division by zero"},
        {"bit.mod(5, 0.5)", "bit.mod: division by zero"}, // 0.5 truncates to 0
    };
    for (const ErrorCase& c : cases) {
        // The wrapping function lets Lua find the name for its message; a function handed straight
        // to pcall is reported as '?'.
        const std::string text =
            std::string("local ok, e = pcall(function() return ") + c.call + " end) result = e";
        ASSERT_TRUE(m_server.ExecuteString(text.c_str(), "bit")) << m_server.GetLastMessage();
        lua_getglobal(L, "result");
        const char* message = lua_tostring(L, -1);
        ASSERT_NE(message, nullptr) << c.call;
        // A substring search, because Lua puts the chunk name and line before the message.
        EXPECT_NE(std::strstr(message, c.message), nullptr) << c.call << " gave " << message;
        lua_pop(L, 1);
    }
}

} // namespace
