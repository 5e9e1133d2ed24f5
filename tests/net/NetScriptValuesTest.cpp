// Script values and tables on the wire: each value code written and read
// back, the table encoding's passed-over entries, and the reader's limits
// on depth, entry count and messages cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/Log.h"
#include "net/BitStream.h"
#include "net/NetScriptValues.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "tests/support/LogCapture.h"

namespace kyvNet::test {
namespace {

using kyv::ScriptServer;
using kyv::test::LogCapture;

// Sends Lua values through a bit stream and compares what comes back, then feeds the reader tables
// built by hand or cut short. A test pushes a value from a Lua expression, writes it, copies the
// stream with Bytes, reads it onto the same Lua stack, pushes the expected value and lets Same
// compare the two. Positions on that stack are therefore part of each test, and it has to be empty
// when a test or case starts. The last tests do the same for the argument text of calls by name,
// without a stream.
class NetScriptValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        kyv::CreateLogDispatcher();
        ASSERT_TRUE(kyv::GetScriptServer().Init()) << kyv::GetScriptServer().GetLastMessage();
        L = kyv::GetScriptServer().GetState();
        lua_settop(L, 0);
    }
    void TearDown() override { lua_settop(L, 0); }

    // Pushes the value of a script expression.
    void Push(const std::string& expression) {
        const std::string chunk = "return " + expression;
        // Success leaves exactly one value on top, a nil if the expression gives one. A failed
        // ASSERT leaves only Push, with Lua's message on the stack where the value should be.
        ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    }

    // Whether the values at a and b are the same, numbers and vector
    // components within the compressed forms' step.
    bool Same(int a, int b) {
        // Negative positions count from the top and would shift as the table walk pushes values,
        // so they are made absolute first: with two values on the stack, -2 becomes 1 and -1
        // becomes 2.
        a = a > 0 ? a : lua_gettop(L) + a + 1;
        b = b > 0 ? b : lua_gettop(L) + b + 1;
        const kyv::ScriptValueType type = ScriptServer::GetValueType(L, a);
        if (type != ScriptServer::GetValueType(L, b)) return false;
        switch (type) {
        case kyv::ScriptValueType::Number:
            // The tolerance is 1e-6 up to a magnitude of 1 and grows with the number beyond that,
            // as a float's step does: about 1e24 for -1e30.
            return std::fabs(lua_tonumber(L, a) - lua_tonumber(L, b)) <= 1e-6 * std::fmax(1.0, std::fabs(lua_tonumber(L, a)));
        case kyv::ScriptValueType::String:
        case kyv::ScriptValueType::Boolean:
        case kyv::ScriptValueType::Nil:
            return lua_equal(L, a, b) != 0;
        case kyv::ScriptValueType::Vec3:
        case kyv::ScriptValueType::Quat: {
            const char* tag = type == kyv::ScriptValueType::Vec3 ? kyv::VECTOR_TAG : kyv::QUAT_TAG;
            const float* x = static_cast<const float*>(ScriptServer::ToTagged(L, a, tag));
            const float* y = static_cast<const float*>(ScriptServer::ToTagged(L, b, tag));
            // Components are compared one by one, so a quaternion and its negative count as
            // different although they describe the same rotation.
            for (int i = 0; i < (type == kyv::ScriptValueType::Vec3 ? 3 : 4); ++i)
                if (std::fabs(x[i] - y[i]) > 1e-3f) return false;
            return true;
        }
        case kyv::ScriptValueType::Table: {
            int countA = 0, countB = 0;
            lua_pushnil(L);
            // lua_next leaves the key at -2 and its value at -1. A copy of the key is swapped by
            // lua_rawget for b's value, so the two values lie at -2 and -1. Popping both leaves
            // the key that lua_next needs to go on; on a mismatch that key is popped too.
            while (lua_next(L, a) != 0) {
                ++countA;
                lua_pushvalue(L, -2);
                lua_rawget(L, b);
                const bool same = Same(-2, -1);
                lua_pop(L, 2);
                if (!same) {
                    lua_pop(L, 1);
                    return false;
                }
            }
            // The first walk finds keys that b lacks but not keys that only b has. Counting b
            // closes that gap: {1} against {1, 2} gives 1 and 2.
            lua_pushnil(L);
            while (lua_next(L, b) != 0) ++countB, lua_pop(L, 1);
            return countA == countB;
        }
        default:
            return false;
        }
    }

    // A read-only stream over the written bytes, cut to byteCount when given.
    static std::vector<uint8_t> Bytes(const BitStream& written) {
        // GetLength counts bits, so the size is rounded up: 41 bits become (41 + 7) / 8 = 6 bytes,
        // and a reader sees up to 7 bits of padding.
        std::vector<uint8_t> bytes(size_t(written.GetLength() + 7) / 8);
        written.CopyOut(bytes.data());
        return bytes;
    }

    static std::vector<std::string> Errors(const LogCapture& log) {
        std::vector<std::string> errors;
        for (const LogCapture::Entry& e : log.Entries())
            if (e.level == kyv::LOG_ERROR) errors.push_back(e.text);
        return errors;
    }

    lua_State* L = nullptr;
};

TEST_F(NetScriptValuesTest, EachValueCodeReadsBackAsItsValue) {
    struct Case {
        const char* written;
        uint8_t code;
        const char* readBack;
    } const cases[] = {
        {"1.5", kWireNumber, "1.5"},
        {"-1e30", kWireNumber, "-1.0000000150474662e30"},
        // Numbers travel as single floats.
        {"2^24 + 1", kWireNumber, "2^24"},
        {"'abc'", kWireText, "'abc'"},
        {"''", kWireText, "''"},
        {"string.rep('x', 300)", kWireText, "string.rep('x', 255)"},
        {"true", kWireBoolean, "true"},
        {"false", kWireBoolean, "false"},
        {"nil", kWireNil, "nil"},
        {"Vec3(1, -2, 3.5)", kWireVec3, "Vec3(1, -2, 3.5)"},
        {"Vec3(0, 0, 0)", kWireVec3, "Vec3(0, 0, 0)"},
        {"Quat(0, 0, 0.70710678, 0.70710678)", kWireQuat, "Quat(0, 0, 0.70710678, 0.70710678)"},
        {"Quat(0.5, -0.5, 0.5, -0.5)", kWireQuat, "Quat(0.5, -0.5, 0.5, -0.5)"},
        {"{10, 20, name = 'x', sub = {true}}", kWireTable, "{10, 20, name = 'x', sub = {true}}"},
        {"{}", kWireTable, "{}"},
        {"{[-3] = 1, [7] = Vec3(1, 2, 3), deep = {{{'y'}}}}", kWireTable,
         "{[-3] = 1, [7] = Vec3(1, 2, 3), deep = {{{'y'}}}}"},
        {"{t = string.rep('z', 300), [string.rep('k', 300)] = 1}", kWireTable,
         "{t = string.rep('z', 255), [string.rep('k', 255)] = 1}"},
        // Texts at odd bit positions, and at the length limit and one past it.
        {"{true, 'abcdefghijklmnopqrstu', false, 'xyz', a = string.rep('w', 255), b = string.rep('v', 256)}",
         kWireTable, "{true, 'abcdefghijklmnopqrstu', false, 'xyz', a = string.rep('w', 255), b = string.rep('v', 255)}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        Push(c.written);
        EXPECT_EQ(WireCodeOf(L, -1), c.code);
        BitStream stream;
        ASSERT_TRUE(WriteScriptValue(stream, L, -1));
        const std::vector<uint8_t> bytes = Bytes(stream);
        BitStream in(bytes.data(), uint32_t(bytes.size()));
        // The value's code is not part of what WriteScriptValue writes, so the reader has to be
        // told it. Whoever sends a value alone must send its code as well.
        ASSERT_TRUE(ReadScriptValue(in, L, c.code));
        Push(c.readBack);
        EXPECT_TRUE(Same(-2, -1));
        // Nothing but the padding of the last byte is left.
        EXPECT_LT(in.GetBitsLeft(), 8);
        lua_settop(L, 0);
    }
}

TEST_F(NetScriptValuesTest, IntegerCodeIsReadAsASignedNumber) {
    BitStream stream;
    // The conversion gives 4294967291, and reading the same 32 bits as signed gives -5 again. The
    // bytes are made by hand, since the writer uses kWireNumber for the numbers tested here.
    stream.WriteU32(uint32_t(-5));
    stream.WriteU32(70000);
    const std::vector<uint8_t> bytes = Bytes(stream);
    BitStream in(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(ReadScriptValue(in, L, kWireInteger));
    ASSERT_TRUE(ReadScriptValue(in, L, kWireInteger));
    EXPECT_EQ(lua_tonumber(L, 1), -5.0);
    EXPECT_EQ(lua_tonumber(L, 2), 70000.0);
}

TEST_F(NetScriptValuesTest, KindsWithoutEncodingAreNotWritten) {
    for (const char* expression : {"print", "coroutine.create(function() end)", "Vec2(1, 2)"}) {
        SCOPED_TRACE(expression);
        Push(expression);
        EXPECT_EQ(WireCodeOf(L, -1), 0);
        BitStream stream;
        EXPECT_FALSE(WriteScriptValue(stream, L, -1));
        // A refused value must leave no bits behind, or whatever the caller writes next would be
        // read from the wrong position.
        EXPECT_EQ(stream.GetLength(), 0);
        lua_settop(L, 0);
    }
}

TEST_F(NetScriptValuesTest, FunctionKeysAndValuesAreDroppedWithTheirMessages) {
    Push("{1, f = print, [print] = 2, keep = 3}");
    LogCapture log;
    BitStream stream;
    // False means that something was left out, not that the stream is unusable: the other entries
    // read back below. The messages are sorted because Lua walks a table's keys in no fixed order.
    EXPECT_FALSE(WriteScriptTable(stream, L, -1));
    std::vector<std::string> written = Errors(log);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"Unsupported key type 5 for send through BitStream",
                                                 "Unsupported value type 5 for send through BitStream"}));

    LogCapture readLog;
    const std::vector<uint8_t> bytes = Bytes(stream);
    BitStream in(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(ReadScriptTable(in, L));
    Push("{1, keep = 3}");
    EXPECT_TRUE(Same(-2, -1));
    std::vector<std::string> read = Errors(readLog);
    std::sort(read.begin(), read.end());
    // The reader can know the two type numbers only from the stream, so dropped entries leave a
    // trace there. Unlike the writer, it still returns true after passing over them.
    EXPECT_EQ(read, written);
}

TEST_F(NetScriptValuesTest, TheWriterStopsWhereAReaderWould) {
    // Both limits cut the table instead of refusing it. The first result has eight levels, the
    // ninth being dropped; the second keeps 256 of 300 entries, which also relies on the walk
    // taking array keys in rising order. One message is logged in each case, with type 6 even
    // where the dropped values are numbers.
    struct Case {
        const char* table;
        const char* readBack;
    } const cases[] = {
        // A table holding itself: cut at the eighth level.
        {"(function() local t = {n = 1}; t.t = t; return t end)()",
         "{n = 1, t = {n = 1, t = {n = 1, t = {n = 1, t = {n = 1, t = {n = 1, t = {n = 1, t = {n = 1}}}}}}}}"},
        {"(function() local t = {}; for i = 1, 300 do t[i] = i end; return t end)()",
         "(function() local t = {}; for i = 1, 256 do t[i] = i end; return t end)()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        Push(c.table);
        LogCapture log;
        BitStream stream;
        EXPECT_FALSE(WriteScriptTable(stream, L, -1));
        EXPECT_EQ(Errors(log), (std::vector<std::string>{"Unsupported value type 6 for send through BitStream"}));
        const std::vector<uint8_t> bytes = Bytes(stream);
        BitStream in(bytes.data(), uint32_t(bytes.size()));
        ASSERT_TRUE(ReadScriptTable(in, L));
        Push(c.readBack);
        EXPECT_TRUE(Same(-2, -1));
        lua_settop(L, 0);
    }
}

// A table nested `levels` deep (the outermost is level 1), or one with
// `entries` number-keyed booleans.
std::vector<uint8_t> NestedTables(int levels) {
    BitStream stream;
    for (int i = 1; i < levels; ++i) {
        // The byte holds the key's code in its high four bits and the value's code in the low
        // four; the 32-bit key follows. A zero byte ends a table, so each level needs its own:
        // three levels take 2 * 5 + 3 = 13 bytes.
        stream.WriteU8(2 * 16 + kWireTable);
        stream.WriteU32(1);
    }
    for (int i = 0; i < levels; ++i) stream.WriteU8(0);
    std::vector<uint8_t> bytes(size_t(stream.GetLength() + 7) / 8);
    stream.CopyOut(bytes.data());
    return bytes;
}

std::vector<uint8_t> FlatTable(int entries) {
    BitStream stream;
    for (int i = 0; i < entries; ++i) {
        stream.WriteU8(2 * 16 + kWireBoolean);
        // The keys differ, so the table really grows to the given number of entries and none
        // replaces another.
        stream.WriteU32(uint32_t(i + 1));
        stream.WriteBool(true);
    }
    stream.WriteU8(0);
    std::vector<uint8_t> bytes(size_t(stream.GetLength() + 7) / 8);
    stream.CopyOut(bytes.data());
    return bytes;
}

TEST_F(NetScriptValuesTest, TablesBeyondTheLimitsDropTheWholeRead) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    } const cases[] = {
        {"8 levels", NestedTables(8), true},
        {"9 levels", NestedTables(9), false},
        {"256 entries", FlatTable(256), true},
        {"257 entries", FlatTable(257), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target starts as a valid table, so IsValid turning false shows that the reader drops
        // it whole. That is stricter than the writer, which keeps whatever lies within the limits.
        kyv::ScriptDict target(L);
        ASSERT_TRUE(target.IsValid());
        LogCapture log;
        BitStream in(c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_EQ(ReadScriptTable(in, target), c.accepted);
        EXPECT_EQ(target.IsValid(), c.accepted);
        EXPECT_EQ(lua_gettop(L), 0);
        if (!c.accepted)
            EXPECT_EQ(Errors(log), (std::vector<std::string>{"Unsupported value type 6 for send through BitStream"}));
        else
            EXPECT_TRUE(Errors(log).empty());
    }
}

TEST_F(NetScriptValuesTest, EveryCutOfATableFailsAndLeavesNothing) {
    Push("{10, name = 'x', v = Vec3(1, 2, 3), q = Quat(0, 0, 0, 1), sub = {true, 'long text'}}");
    BitStream stream;
    ASSERT_TRUE(WriteScriptTable(stream, L, -1));
    lua_settop(L, 0);
    const std::vector<uint8_t> bytes = Bytes(stream);
    // The lengths run from 0 to one byte short of the whole, so even losing only the end of the
    // table must fail. Each cut also has to log an error and clear values already read from the
    // stack.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        LogCapture log;
        BitStream in(bytes.data(), uint32_t(cut));
        kyv::ScriptDict target(L);
        EXPECT_FALSE(ReadScriptTable(in, target));
        EXPECT_FALSE(target.IsValid());
        EXPECT_EQ(lua_gettop(L), 0);
        EXPECT_FALSE(Errors(log).empty());
    }
    BitStream whole(bytes.data(), uint32_t(bytes.size()));
    // This target starts without a table, so the reader has to supply one. The two values inside
    // `sub` are not counted among the five.
    kyv::ScriptDict target;
    EXPECT_TRUE(ReadScriptTable(whole, target));
    EXPECT_EQ(target.GetCount(), 5);
}

TEST_F(NetScriptValuesTest, ArgumentLiteralsReadOnlyPlainValues) {
    // The refused texts hold things a Lua chunk would accept, such as a call or a joined string,
    // and valid starts with a wrong rest, such as "1x". Of the escapes, those for the quote and
    // the backslash are accepted, and \n is not.
    struct Case {
        const char* text;
        int32_t count; // -1: refused
        const char* values; // the values expected, as a table expression
    } const cases[] = {
        {"", 0, "{}"},
        {"  1.000000, 'a', true", 3, "{1, 'a', true}"},
        {" nil, -2.5e3, 'x\\'y\\\\z', false", 4, "{nil, -2500, 'x\\'y\\\\z', false}"},
        {" Vec3( 1.000, -2.000, 3.500 ), Quat( 0.000, 0.000, 0.000, 1.000 )", 2,
         "{Vec3(1, -2, 3.5), Quat(0, 0, 0, 1)}"},
        {" 7", 1, "{7}"},
        {" 1,", -1, nullptr},
        {" 1 2", -1, nullptr},
        {" 'abc", -1, nullptr},
        {" 'a\\n'", -1, nullptr},
        {" foo", -1, nullptr},
        {" print('x')", -1, nullptr},
        {" Vec3( 1, 2 )", -1, nullptr},
        {" Quat( 1, 2, 3, 4", -1, nullptr},
        {" Vec3( x, 2, 3 )", -1, nullptr},
        {" inf", -1, nullptr},
        {" -nan", -1, nullptr},
        {" 1e", -1, nullptr},
        {" 1x", -1, nullptr},
        {" truex", -1, nullptr},
        {" 'a'..'b'", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PushArgumentLiterals(L, c.text), c.count);
        // A refusal must also remove the values pushed before the fault was met, such as the 1 in
        // " 1 2".
        EXPECT_EQ(lua_gettop(L), c.count < 0 ? 0 : c.count);
        if (c.count > 0) {
            Push(c.values);
            for (int i = 1; i <= c.count; ++i) {
                lua_rawgeti(L, -1, i);
                EXPECT_TRUE(Same(i, -1)) << "value " << i;
                lua_pop(L, 1);
            }
        }
        lua_settop(L, 0);
    }
}

TEST_F(NetScriptValuesTest, QuotedTextsReadBackAsTheyWere) {
    // A backslash followed by a quote needs both characters escaped. With only the quote escaped,
    // the two backslashes would read as one and the quote would end the text early.
    for (const char* text : {"plain", "it's", "back\\slash", "'); os.exit() --", "\\'", ""}) {
        SCOPED_TRACE(text);
        std::string quoted = " ";
        AppendQuotedText(quoted, text);
        ASSERT_EQ(PushArgumentLiterals(L, quoted.c_str()), 1);
        EXPECT_STREQ(lua_tostring(L, -1), text);
        lua_settop(L, 0);
    }
}

} // namespace
} // namespace kyvNet::test
