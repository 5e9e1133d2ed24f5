// The Vec3, Vec2 and Quat script types: constructors, operators, component
// access, methods, the global functions and their error texts.
#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

#include "ScriptTestSupport.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

using namespace kyv;

namespace {

using kyv::test::WithoutPosition;

// What code holds depends on the runner. ExpectValues takes an expression, which ends up inside
// tostring(). ExpectErrors takes a statement, so a bare call such as Vec3() works as it is, but an
// operator needs "local r = ..." before it, because Lua does not accept a bare expression as a
// statement. The expected text must match in full.
struct Case {
    const char* code;
    const char* expected;
};

// Fixture that brings the shared script server up before a test and shuts it down after it, so
// script globals set by one case are still there for later cases of the same test. The helpers
// pass results through the script global named result, which a case must not use for anything
// else.
class ScriptVectorsTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes googletest skip the test body, so the tests can count on F and S
    // being defined. S tries z and w under pcall because reading a component that a type lacks
    // raises an error. That way a Vec2 prints two numbers, a Vec3 three and a Quat four.
    void SetUp() override {
        ASSERT_TRUE(m_server.Init());
        L = m_server.GetState();
        // Taken before the helper chunk runs, so the balance check in TearDown covers that chunk
        // as well as the test body.
        m_top = lua_gettop(L);
        // S(v) prints any vector's components with four decimals (-0 as 0).
        ASSERT_TRUE(
            m_server.ExecuteString("function F(n) local t = string.format('%.4f', n) if t == '-0.0000' then "
                                   "t = '0.0000' end return t end\n"
                                   "function S(v) local t = F(v.x) .. ' ' .. F(v.y)\n"
                                   "  if pcall(function() return v.z end) then t = t .. ' ' .. F(v.z) end\n"
                                   "  if pcall(function() return v.w end) then t = t .. ' ' .. F(v.w) end\n"
                                   "  return t end\n",
                                   "helpers"))
            << m_server.GetLastMessage();
    }
    void TearDown() override {
        // A test must leave the Lua stack as high as it found it: whatever it pushes, it has to
        // pop or store. The height is read before Shutdown, while the state is still in use.
        EXPECT_EQ(lua_gettop(L), m_top);
        m_server.Shutdown();
    }
    // Runs `result = tostring(<expression>)` and answers the text.
    std::string Eval(const std::string& expression) {
        // Eval("#Vec3(3, 4, 0)") runs `result = tostring(#Vec3(3, 4, 0))` and answers "5". Only an
        // expression fits between the parentheses, so cases that need several statements wrap them
        // in a function that is called on the spot.
        const std::string text = "result = tostring(" + expression + ")";
        // ASSERT_TRUE can't be used in a function that returns a value, so a chunk that fails to
        // run is recorded as a test failure and the function still goes on to answer some text.
        EXPECT_TRUE(m_server.ExecuteString(text.c_str(), "eval")) << m_server.GetLastMessage();
        lua_getglobal(L, "result");
        // lua_tostring gives null for a value that is neither a string nor a number, and a
        // std::string must not be built from null. The text is copied before the pop because Lua
        // guarantees the pointer only while the value is on the stack.
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
        lua_pop(L, 1);
        return out;
    }
    // The error that a statement raises, without its position.
    std::string ErrorOf(const std::string& statement) {
        // pcall catches the error, so the chunk itself succeeds and result holds the message. A
        // statement that raises nothing trips the assert instead, which makes the chunk fail and
        // shows up in the EXPECT_TRUE below as 'no error'.
        const std::string text =
            "local ok, e = pcall(function() " + statement + " end)\nassert(not ok, 'no error')\nresult = e";
        EXPECT_TRUE(m_server.ExecuteString(text.c_str(), "err")) << m_server.GetLastMessage();
        lua_getglobal(L, "result");
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
        lua_pop(L, 1);
        // For instance `[string "err"]:1: bad property name 'z'` becomes `bad property name 'z'`,
        // so the expected texts don't depend on the chunk name or line.
        return WithoutPosition(out);
    }
    // Uses EXPECT and prints the script code with a mismatch, so one wrong case is identified and
    // the rest of the table still runs.
    void ExpectAll(const Case* cases, size_t count, bool errors) {
        for (size_t i = 0; i < count; ++i) {
            const std::string got = errors ? ErrorOf(cases[i].code) : Eval(cases[i].code);
            EXPECT_EQ(got, cases[i].expected) << cases[i].code;
        }
    }
    // N is deduced from the array, so cases can be added to a table without keeping a count in
    // step.
    template <size_t N> void ExpectValues(const Case (&cases)[N]) { ExpectAll(cases, N, false); }
    template <size_t N> void ExpectErrors(const Case (&cases)[N]) { ExpectAll(cases, N, true); }

    ScriptServer& m_server = GetScriptServer();
    // Borrowed from the server in SetUp; the fixture doesn't close it.
    lua_State* L = nullptr;
    int m_top = 0;
};

// A nil argument counts as given and reads as 0, so Vec3(nil, nil, nil) is valid although Vec3()
// is not. Numeric strings are converted. The last case holds because 0.1 stored as a float reads
// back as about 0.1000000015, which differs from the script's own 0.1.
TEST_F(ScriptVectorsTest, ConstructorsTakeComponentsOrACopy) {
    const Case cases[] = {
        {"S(Vec3(1, 2, 3))", "1.0000 2.0000 3.0000"},
        {"S(Vec3(nil, nil, nil))", "0.0000 0.0000 0.0000"},
        {"S(Vec3('1.5', nil, -2))", "1.5000 0.0000 -2.0000"},
        {"S(Vec2(4, nil))", "4.0000 0.0000"},
        {"S(Quat(1, 2, 3, 4))", "1.0000 2.0000 3.0000 4.0000"},
        {"S(Quat(nil, nil, nil, nil))", "0.0000 0.0000 0.0000 0.0000"},
        // A copy is a new value with the same components.
        {"(function() local a = Vec3(1, 2, 3) local b = Vec3(a) b.x = 9 return S(a) .. '|' .. S(b) end)()",
         "1.0000 2.0000 3.0000|9.0000 2.0000 3.0000"},
        {"(function() local a = Vec2(1, 2) local b = Vec2(a) return rawequal(a, b) end)()", "false"},
        {"S(Quat(Quat(0, 0, 0, 1)))", "0.0000 0.0000 0.0000 1.0000"},
        // Components are floats.
        {"Vec3(0.1, 0, 0).x == 0.1", "false"},
    };
    ExpectValues(cases);
}

// The number of arguments is judged before their types. A single argument is accepted if it is a
// value of the same type, so Vec3(1) and Vec3(Vec2(1, 2)) both report the count, not a type. With
// the right count, the message gives the position of the bad argument, counted from 1.
TEST_F(ScriptVectorsTest, ConstructorErrors) {
    const Case cases[] = {
        {"Vec3()", "invalid number of arguments to Vec3"},
        {"Vec3(1, 2)", "invalid number of arguments to Vec3"},
        {"Vec3(1)", "invalid number of arguments to Vec3"},
        {"Vec3(Vec2(1, 2))", "invalid number of arguments to Vec3"},
        {"Vec3(1, 2, 3, 4)", "invalid number of arguments to Vec3"},
        {"Vec2(1, 2, 3)", "invalid number of arguments to Vec2"},
        {"Vec2(Vec3(1, 2, 3))", "invalid number of arguments to Vec2"},
        {"Quat(1, 2, 3)", "invalid number of arguments to Quat"},
        {"Quat(Vec3(1, 2, 3))", "invalid number of arguments to Quat"},
        {"Vec3(1, 'abc', 3)", "bad argument #2 to 'Vec3' (number expected, got string)"},
        {"Vec2({}, 1)", "bad argument #1 to 'Vec2' (number expected, got table)"},
        {"Quat(0, 0, 0, true)", "bad argument #4 to 'Quat' (number expected, got boolean)"},
    };
    ExpectErrors(cases);
}

// The length operator on (3, 4, 0) gives the square root of 9 + 16, which is 5; it is printed
// without decimals because it does not go through S. Multiplying by (0, 0, 0, 1) on either side
// changes nothing. Quat(1, 2, 3, 4) has a squared length of 30, so after normalizing, its product
// with its conjugate has w = 30 / 30 = 1 and a zero vector part.
TEST_F(ScriptVectorsTest, OperatorsMakeNewValues) {
    const Case cases[] = {
        {"S(Vec3(1, 2, 3) + Vec3(10, 20, 30))", "11.0000 22.0000 33.0000"},
        {"S(Vec3(1, 2, 3) - Vec3(10, 20, 30))", "-9.0000 -18.0000 -27.0000"},
        {"S(Vec3(1, 2, 3) * 2)", "2.0000 4.0000 6.0000"},
        {"S(Vec3(1, 2, 3) * '0.5')", "0.5000 1.0000 1.5000"},
        {"S(-Vec3(1, -2, 3))", "-1.0000 2.0000 -3.0000"},
        {"#Vec3(3, 4, 0)", "5"},
        {"S(Vec2(1, 2) + Vec2(3, 4))", "4.0000 6.0000"},
        {"S(Vec2(1, 2) - Vec2(3, 5))", "-2.0000 -3.0000"},
        {"S(Vec2(1, 2) * 3)", "3.0000 6.0000"},
        {"S(-Vec2(1, 2))", "-1.0000 -2.0000"},
        {"S(Quat(1, 2, 3, 4) + Quat(1, 1, 1, 1))", "2.0000 3.0000 4.0000 5.0000"},
        // Hamilton product, w last: i * j = k.
        {"S(Quat(1, 0, 0, 0) * Quat(0, 1, 0, 0))", "0.0000 0.0000 1.0000 0.0000"},
        {"S(Quat(0, 0, 0, 1) * Quat(0.1, 0.2, 0.3, 0.9))", "0.1000 0.2000 0.3000 0.9000"},
        {"S(Quat(0.1, 0.2, 0.3, 0.9) * Quat(0, 0, 0, 1))", "0.1000 0.2000 0.3000 0.9000"},
        {"(function() local q = Quat(1, 2, 3, 4):GetNormalized() return S(q * q:GetConjugate()) end)()",
         "0.0000 0.0000 0.0000 1.0000"},
        // Operands stay as they were.
        {"(function() local a = Vec3(1, 2, 3) local b = a * 2 return S(a) .. '|' .. tostring(rawequal(a, b)) "
         "end)()",
         "1.0000 2.0000 3.0000|false"},
    };
    ExpectValues(cases);
}

// Lua tries the left operand's handler first and turns to the right one if the left has none. So
// Vec3 + Vec2 is reported by Vec3, Vec2 + Vec3 by Vec2, and 2 * Vec3 still reaches Vec3's handler.
// The kinds are Lua type names, which is why two different vector types both read 'userdata'. The
// debug.getmetatable cases call a handler directly, to hand it operands that the operator itself
// would not.
TEST_F(ScriptVectorsTest, OperatorErrorsNameTheOperandKinds) {
    const Case cases[] = {
        {"local r = 2 * Vec3(1, 2, 3)",
         "bad arguments type to the *operator, expect Vec3 and float, got 'number' and 'userdata'"},
        {"local r = Vec3(1, 2, 3) * Vec3(1, 2, 3)",
         "bad arguments type to the *operator, expect Vec3 and float, got 'userdata' and 'userdata'"},
        {"local r = Vec3(1, 2, 3) * 'x'",
         "bad arguments type to the *operator, expect Vec3 and float, got 'userdata' and 'string'"},
        {"local r = Vec3(1, 2, 3) + Vec2(1, 2)",
         "bad arguments type to the +operator, expect Vec3 types, got 'userdata' and 'userdata'"},
        {"local r = Vec3(1, 2, 3) + 1",
         "bad arguments type to the +operator, expect Vec3 types, got 'userdata' and 'number'"},
        {"local r = Vec3(1, 2, 3) - nil",
         "bad arguments type to the -operator, expect Vec3 types, got 'userdata' and 'nil'"},
        {"local r = debug.getmetatable(Vec3(0, 0, 0)).__unm(5)",
         "bad arguments type to the unary -operator, expect Vec3 types, got 'number'"},
        {"local r = debug.getmetatable(Vec3(0, 0, 0)).__len()",
         "bad arguments type to the #operator, expect Vec3 types, got 'no value'"},
        {"local r = Vec2(1, 2) + Vec3(1, 2, 3)",
         "bad arguments type to the +operator, expect Vec2 types, got 'userdata' and 'userdata'"},
        {"local r = Vec2(1, 2) - {}",
         "bad arguments type to the -operator, expect Vec2 types, got 'userdata' and 'table'"},
        {"local r = 3 * Vec2(1, 2)",
         "bad arguments type to the *operator, expect Vec2 and float, got 'number' and 'userdata'"},
        {"local r = debug.getmetatable(Vec2(0, 0)).__unm(true)",
         "bad arguments type to the unary -operator, expect Vec2 types, got 'boolean'"},
        {"local r = Quat(0, 0, 0, 1) + Vec3(1, 2, 3)",
         "bad arguments type to the +operator, expect Quat types, got 'userdata' and 'userdata'"},
        {"local r = Quat(0, 0, 0, 1) * 2",
         "bad arguments type to the *operator, expect Quat types, got 'userdata' and 'number'"},
        // Operators a type does not have are the language's errors.
        {"local r = -Quat(0, 0, 0, 1)", "attempt to perform arithmetic on a userdata value"},
        {"local r = #Vec2(1, 2)", "attempt to get length of a userdata value"},
    };
    ExpectErrors(cases);
}

// Covers reads, writes and method lookup through the same dot syntax. A component write takes a
// numeric string, as the constructors do, and a method name read without a call gives the function
// itself.
TEST_F(ScriptVectorsTest, ComponentsReadAndWriteByName) {
    const Case cases[] = {
        {"Vec2(1.5, 2).x", "1.5"},
        {"Vec3(1, 2, 3).z", "3"},
        {"Quat(1, 2, 3, 4).w", "4"},
        {"(function() local q = Quat(0, 0, 0, 1) q.w = 0.5 return q.w end)()", "0.5"},
        {"(function() local v = Vec3(0, 0, 0) v.y = '2.5' return S(v) end)()", "0.0000 2.5000 0.0000"},
        // Assignment shares the value; in-place changes show through both names.
        {"(function() local a = Vec3(1, 2, 3) local b = a b.x = 7 a:Zero() return S(b) end)()",
         "0.0000 0.0000 0.0000"},
        {"type(Vec3(0, 0, 0).Length)", "function"},
    };
    ExpectValues(cases);
    // In these cases a failed read words its error by the key: the one-character keys z, w and 1
    // are a bad property name, the longer Length and Bogus a bad object member name. Failed writes
    // use the property wording for both lengths, even for Length, which exists as a method on
    // Vec3. Arguments #2 and #3 are the key and the value, since the handlers receive the object
    // first.
    const Case errors[] = {
        {"local r = Vec2(1, 2).z", "bad property name 'z'"},
        {"local r = Vec2(1, 2).Length", "bad object member name 'Length'"},
        {"local r = Vec3(1, 2, 3).w", "bad property name 'w'"},
        {"local r = Vec3(1, 2, 3).Bogus", "bad object member name 'Bogus'"},
        {"local r = Vec3(1, 2, 3)[1]", "bad property name '1'"},
        {"local r = Vec3(1, 2, 3)[{}]", "bad argument #2 to '?' (string expected, got table)"},
        {"local r = Quat(0, 0, 0, 1).Bogus", "bad object member name 'Bogus'"},
        {"local v = Vec3(1, 2, 3) v.w = 1", "bad property name 'w'"},
        {"local v = Vec3(1, 2, 3) v.Length = 1", "bad property name 'Length'"},
        {"local v = Vec2(1, 2) v.z = 1", "bad property name 'z'"},
        {"local q = Quat(0, 0, 0, 1) q.w = 'abc'", "bad argument #3 to '?' (number expected, got string)"},
        {"local q = Quat(0, 0, 0, 1) q.xy = 1", "bad property name 'xy'"},
    };
    ExpectErrors(errors);
    // A failed write leaves the value as it was.
    EXPECT_EQ(
        Eval("(function() local q = Quat(1, 2, 3, 4) pcall(function() q.w = 'abc' end) return S(q) end)()"),
        "1.0000 2.0000 3.0000 4.0000");
}

// Normalizing a zero vector answers zero instead of dividing by its length. The (3, 4, 12) case
// has length 13, whose quotients are not exact in floats, so it is compared within 1e-6. Zero
// returns nothing, hence the "nil" joined to the text. The dot product is 4 - 10 + 18 = 12, and
// the cross product is (12 - 15, 12 - 6, 5 - 8).
TEST_F(ScriptVectorsTest, Vec3Methods) {
    const Case cases[] = {
        {"Vec3(3, 4, 0):Length()", "5"},
        {"Vec3(3, 4, 0):LengthSq()", "25"},
        {"S(Vec3(0, 0, 0):GetNormalized())", "0.0000 0.0000 0.0000"},
        {"S(Vec3(0, 0, 2):GetNormalized())", "0.0000 0.0000 1.0000"},
        {"math.abs(Vec3(3, 4, 12):GetNormalized():Length() - 1) < 1e-6", "true"},
        {"(function() local v = Vec3(1, 2, 3) local r = v:Zero() return S(v) .. tostring(r) end)()",
         "0.0000 0.0000 0.0000nil"},
        {"DotProduct(Vec3(1, 2, 3), Vec3(4, -5, 6))", "12"},
        {"S(CrossProduct(Vec3(1, 0, 0), Vec3(0, 1, 0)))", "0.0000 0.0000 1.0000"},
        {"S(CrossProduct(Vec3(1, 2, 3), Vec3(4, 5, 6)))", "-3.0000 6.0000 -3.0000"},
    };
    ExpectValues(cases);
}

// The Rot methods replace the whole quaternion, as starting from (5, 5, 5, 5) shows, and use half
// the angle: RotY(pi / 2) gives sin and cos of 45 degrees, 0.7071. A zero Quat normalizes to the
// identity, unlike a zero Vec3. GetInversed matches GetConjugate even for a length other than 1.
// CalcW ignores the stored w and works from x, y and z: 0.6 gives sqrt(1 - 0.36) = 0.8, and 2
// gives sqrt(|1 - 4|) = 1.7321.
TEST_F(ScriptVectorsTest, QuatMethods) {
    const Case cases[] = {
        {"(function() local q = Quat(1, 2, 3, 4) q:Identity() return S(q) end)()",
         "0.0000 0.0000 0.0000 1.0000"},
        {"Quat(1, 1, 1, 1):Magnitude()", "2"},
        {"S(Quat(0, 0, 0, 2):GetNormalized())", "0.0000 0.0000 0.0000 1.0000"},
        {"S(Quat(0, 0, 0, 0):GetNormalized())", "0.0000 0.0000 0.0000 1.0000"},
        {"(function() local q = Quat(5, 5, 5, 5) q:RotX(math.pi) return S(q) end)()",
         "1.0000 0.0000 0.0000 0.0000"},
        {"(function() local q = Quat(5, 5, 5, 5) q:RotY(math.pi / 2) return S(q) end)()",
         "0.0000 0.7071 0.0000 0.7071"},
        {"(function() local q = Quat(5, 5, 5, 5) q:RotZ('0') return S(q) end)()",
         "0.0000 0.0000 0.0000 1.0000"},
        {"(function() local q = Quat(0, 0, 0, 1) q:RotX(math.pi) return S(q:VecRot(Vec3(0, 1, 0))) end)()",
         "0.0000 -1.0000 0.0000"},
        {"(function() local q = Quat(0, 0, 0, 1) q:RotZ(math.pi / 2) return S(q:VecRot(Vec3(1, 0, 0))) "
         "end)()",
         "0.0000 1.0000 0.0000"},
        {"S(Quat(1, 2, 3, 4):GetConjugate())", "-1.0000 -2.0000 -3.0000 4.0000"},
        {"S(Quat(1, 2, 3, 4):GetInversed())", "-1.0000 -2.0000 -3.0000 4.0000"},
        {"F(Quat(0.6, 0, 0, 123):CalcW())", "0.8000"},
        {"F(Quat(2, 0, 0, 0):CalcW())", "1.7321"},
    };
    ExpectValues(cases);
}

// The counts leave out the object before the colon, and an explicit nil counts, so LengthSq(nil)
// has one argument too many. For the Rot methods a value that is not a number gets the same text
// as a wrong count. VecRot, DotProduct and CrossProduct have separate texts for the two, and
// DotProduct(1, nil) has the right count, so it goes on to the type error.
TEST_F(ScriptVectorsTest, MethodErrors) {
    const Case cases[] = {
        {"Vec3(1, 2, 3):GetNormalized(1)", "Vec3:GetNormalized must have 0 arguments"},
        {"Vec3(1, 2, 3):Length(1)", "Vec3:Length must have 0 arguments"},
        {"Vec3(1, 2, 3):LengthSq(nil)", "Vec3:LengthSq must have 0 arguments"},
        {"Vec3(1, 2, 3):Zero(1)", "Vec3:Zero must have 0 arguments"},
        {"Quat(0, 0, 0, 1):Identity(1)", "Quat:Identity must have 0 arguments"},
        {"Quat(0, 0, 0, 1):Magnitude(1)", "Quat:Magnitude must have 0 arguments"},
        {"Quat(0, 0, 0, 1):GetNormalized(1)", "Quat:GetNormalized must have 0 arguments"},
        {"Quat(0, 0, 0, 1):RotX()", "Quat:RotX must have number 1 arguments"},
        {"Quat(0, 0, 0, 1):RotY(1, 2)", "Quat:RotY must have number 1 arguments"},
        {"Quat(0, 0, 0, 1):RotZ('abc')", "Quat:RotZ must have number 1 arguments"},
        {"Quat(0, 0, 0, 1):VecRot()", "Quat:VecRot must have 1 argument!"},
        {"Quat(0, 0, 0, 1):VecRot(Vec3(0, 0, 0), 1)", "Quat:VecRot must have 1 argument!"},
        {"Quat(0, 0, 0, 1):VecRot(Vec2(0, 0))", "Quat:VecRot argument must be Vec3!"},
        {"Quat(0, 0, 0, 1):GetConjugate(1)", "Quat:GetConjugate must have 0 arguments"},
        {"Quat(0, 0, 0, 1):CalcW(1)", "Quat:CalcW must have 0 arguments"},
        {"Quat(0, 0, 0, 1):GetInversed(1)", "Quat:GetInversed must have 0 arguments"},
        // Called with a dot and no value, or on a value of another type.
        {"local v = Vec3(1, 2, 3) v.Length()", "Vec3:Length must be called on a Vec3 value with ':'"},
        {"local f = Quat(0, 0, 0, 1).RotX f(Vec3(0, 0, 0), 1)",
         "Quat:RotX must be called on a Quat value with ':'"},
        {"DotProduct(Vec3(1, 2, 3))", "invalid number of arguments to DotProduct"},
        {"DotProduct(Vec3(1, 2, 3), Vec2(1, 2))",
         "bad arguments type to DotProduct, expect Vec3 types, got 'userdata' and 'userdata'"},
        {"DotProduct(1, nil)", "bad arguments type to DotProduct, expect Vec3 types, got 'number' and 'nil'"},
        {"CrossProduct(Vec3(1, 2, 3), Vec3(1, 2, 3), 1)", "invalid number of arguments to CrossProduct"},
        {"CrossProduct('a', Vec3(1, 2, 3))",
         "bad arguments type to CrossProduct, expect Vec3 types, got 'string' and 'userdata'"},
    };
    ExpectErrors(cases);
}

// Checks both directions: values made by script are recognised and read by the engine, then a
// value made by the engine is used by script.
TEST_F(ScriptVectorsTest, ValuesCrossToTheEngineWithTheirTags) {
    ASSERT_TRUE(m_server.ExecuteString("v3 = Vec3(1, 2, 3) v2 = Vec2(4, 5) q = Quat(0, 0, 0, 1)", "set"));
    const struct {
        const char* name;
        ScriptValueType type;
    } values[] = {{"v3", ScriptValueType::Vec3}, {"v2", ScriptValueType::Vec2}, {"q", ScriptValueType::Quat}};
    // The type is read from the top of the stack, so each value is popped again before the next
    // one is pushed.
    for (const auto& value : values) {
        lua_getglobal(L, value.name);
        EXPECT_EQ(ScriptServer::GetValueType(L, -1), value.type) << value.name;
        lua_pop(L, 1);
    }
    Vec3 v3;
    EXPECT_TRUE(m_server.GetGlobals().GetVec3("v3", v3));
    EXPECT_EQ(v3, Vec3(1, 2, 3));
    // Values the engine makes work with the script operators.
    float* pushed = ScriptServer::PushNewVec3(L);
    // PushNewVec3 leaves the new value on the stack and answers a pointer to its components, which
    // are filled in while it is there. lua_setglobal then pops it, which restores the stack height
    // and keeps the value reachable from script.
    pushed[0] = 1;
    pushed[1] = 1;
    pushed[2] = 1;
    lua_setglobal(L, "fromEngine");
    EXPECT_EQ(Eval("S(fromEngine + v3)"), "2.0000 3.0000 4.0000");
}

} // namespace
