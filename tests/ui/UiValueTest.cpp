// The UI's typed value: readers of every kind, texts, storage and copies,
// animation arithmetic, kind names, and the way into and out of scripts.
#include "ui/UiValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/ClassInfo.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

using namespace kyv;

namespace {

// Checks the conversions, memory handling and arithmetic of UiValue, then its exchange with Lua.
// Most tests are tables of ready values built by Make and compared through Text, which turns a
// null text into "<null>" so that a value without text differs from an empty one. The script tests
// share a fixture that runs small Lua helper functions and checks that the Lua stack is level at
// the end. Where a read should fail, the value is often filled beforehand, so that an unwanted
// write shows.
std::string Text(const UiValue& v) {
    const char* text = v.ToString();
    return text ? text : "<null>";
}

// Runs the setter on an empty value and returns it, so a table row can hold a finished value in
// one expression.
UiValue Make(const std::function<void(UiValue&)>& set) {
    UiValue v;
    set(v);
    return v;
}

// --- Readers -------------------------------------------------------------------

TEST(UiValueTest, ScalarReadersConvertEveryKind) {
    const int32_t ints[] = {1, 2};
    const float floats[] = {1.5f, 2.5f};
    struct Case {
        const char* what;
        UiValue value;
        int32_t asInt;
        float asFloat;
        bool asBool;
    };
    // An unsigned value is read as signed first, so 0xFFFFFFFE gives -2 and -2.0. NaN and 1e20
    // have no integer and read as INT32_MIN, but count as true because they are not zero. The
    // integer reader of a text stops at the point and does not go through the float: "-1.5e2"
    // gives -1 as an integer and -150 as a float. Bounds and arrays have no scalar and read as
    // zero.
    const Case cases[] = {
        {"int", Make([](UiValue& v) { v.SetInt(-5); }), -5, -5.0f, true},
        {"uint above int range", Make([](UiValue& v) { v.SetUInt(0xFFFFFFFEu); }), -2, -2.0f, true},
        {"float truncates toward zero", Make([](UiValue& v) { v.SetFloat(-2.7f); }), -2, -2.7f, true},
        {"float zero", Make([](UiValue& v) { v.SetFloat(0.0f); }), 0, 0.0f, false},
        {"float NaN", Make([](UiValue& v) { v.SetFloat(NAN); }), INT32_MIN, NAN, true},
        {"float too large", Make([](UiValue& v) { v.SetFloat(1e20f); }), INT32_MIN, 1e20f, true},
        {"bool of any non-zero", Make([](UiValue& v) { v.SetBool(7); }), 1, 1.0f, true},
        {"number text", Make([](UiValue& v) { v.SetString("12.75xyz"); }), 12, 12.75f, false},
        {"exponent text", Make([](UiValue& v) { v.SetString("-1.5e2"); }), -1, -150.0f, false},
        {"bounds", Make([](UiValue& v) { v.SetBounds(1, 2, 3, 4); }), 0, 0.0f, false},
        {"int array", Make([&](UiValue& v) { v.SetIntArray(ints, 2); }), 0, 0.0f, false},
        {"float array", Make([&](UiValue& v) { v.SetFloatArray(floats, 2); }), 0, 0.0f, false},
        {"wide text", Make([](UiValue& v) { v.SetWString(u"42 and more"); }), 42, 42.0f, false},
        {"empty", UiValue(), 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.ToInt(), c.asInt);
        // NaN is unequal to itself, so the comparison in the other branch would fail for it.
        if (std::isnan(c.asFloat)) {
            EXPECT_TRUE(std::isnan(c.value.ToFloat()));
        } else {
            EXPECT_FLOAT_EQ(c.value.ToFloat(), c.asFloat);
        }
        EXPECT_EQ(c.value.ToBool(), c.asBool);
    }
}

TEST(UiValueTest, TextsReadAsTrueOnlyForTheExactWords) {
    // The comparison minds case and blanks, and it is not numeric: "2" is false although the
    // number 2 is true.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"1", true},  {"true", true},   {"yes", true}, {"TRUE", false}, {"Yes", false},   {"2", false},
        {"0", false}, {"false", false}, {"no", false}, {"", false},     {"true ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        UiValue v;
        v.SetString(c.text);
        EXPECT_EQ(v.ToBool(), c.expected);
    }
    // Wide texts go by the same words.
    UiValue wide;
    wide.SetWString(u"yes");
    EXPECT_TRUE(wide.ToBool());
}

TEST(UiValueTest, TextOfEveryKind) {
    const int32_t ints[] = {1, -2, 3};
    const uint32_t uints[] = {4294967295u, 0};
    const float floats[] = {1.5f, -2.0f};
    // A single float is written with six decimals, the parts of points, vectors and float arrays
    // with three. Arrays put a blank after each element, the last included, so "1 -2 3 " ends in
    // one. An array of no elements gives an empty text, while the empty value gives null.
    const struct {
        UiValue value;
        const char* text;
    } cases[] = {
        {Make([](UiValue& v) { v.SetInt(-5); }), "-5"},
        {Make([](UiValue& v) { v.SetUInt(4294967295u); }), "4294967295"},
        {Make([](UiValue& v) { v.SetFloat(1.5f); }), "1.500000"},
        {Make([](UiValue& v) { v.SetBool(1); }), "1"},
        {Make([](UiValue& v) { v.SetPointF(1.0f, 2.5f); }), "1.000 2.500"},
        {Make([](UiValue& v) { v.SetVector2(-1.0f, 0.25f); }), "-1.000 0.250"},
        {Make([](UiValue& v) { v.SetPointI(3, -4); }), "3 -4"},
        {Make([](UiValue& v) { v.SetVector3(1, 2, 3); }), "1.000 2.000 3.000"},
        {Make([](UiValue& v) { v.SetBounds(1, 2, 3, 4); }), "1.000 2.000 3.000 4.000"},
        {Make([](UiValue& v) { v.SetVector4(1, 2, 3, 4); }), "1.000 2.000 3.000 4.000"},
        {Make([](UiValue& v) { v.SetQuat(0, 0, 0, 1); }), "0.000 0.000 0.000 1.000"},
        {Make([](UiValue& v) { v.SetString("label"); }), "label"},
        {Make([](UiValue& v) { v.SetWString(u"wide text on the heap"); }), "wide text on the heap"},
        {Make([&](UiValue& v) { v.SetIntArray(ints, 3); }), "1 -2 3 "},
        {Make([&](UiValue& v) { v.SetUIntArray(uints, 2); }), "4294967295 0 "},
        {Make([&](UiValue& v) { v.SetFloatArray(floats, 2); }), "1.500 -2.000 "},
        {Make([&](UiValue& v) { v.SetIntArray(ints, 0); }), ""},
        {UiValue(), "<null>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text(c.value), c.text);
    }
}

TEST(UiValueTest, LongArrayTextsStopAtAWholeElementInsideTheBuffer) {
    // "1234567 " is 8 bytes: 127 elements fill 1016 bytes, the 128th would
    // leave no room for the terminator.
    std::vector<int32_t> ints(300, 1234567);
    UiValue v;
    v.SetIntArray(ints.data(), uint32_t(ints.size()));
    std::string text = Text(v);
    EXPECT_EQ(text.size(), 127u * 8u);
    // The last eight characters are a complete element, so the cut falls between elements.
    EXPECT_EQ(text.substr(text.size() - 8), "1234567 ");

    // The nearest float is -123456.7890625, which prints as -123456.789. With its blank that makes
    // 12 characters, so a length that is no multiple of 12 would mean a cut element.
    std::vector<float> floats(300, -123456.789f); // "-123456.789 " each
    v.SetFloatArray(floats.data(), uint32_t(floats.size()));
    text = Text(v);
    EXPECT_LT(text.size(), size_t(UiValue::kArrayTextSize));
    EXPECT_EQ(text.size() % 12, 0u);
    EXPECT_EQ(text.find('d'), std::string::npos);
    EXPECT_EQ(text.back(), ' ');
}

TEST(UiValueTest, PairsAndVectorsFromTextsAndOtherKinds) {
    const int32_t two[] = {5, 6};
    const float twoFloats[] = {1.9f, -2.1f};
    // A text gives a point only when it holds exactly two numbers; one or three give 0, 0. Quotes
    // around a number and mixed blanks do no harm. Floats lose their fraction toward zero, so 2.9
    // and -2.9 become 2 and -2. An array of one element is too short.
    const struct {
        const char* what;
        UiValue value;
        int32_t x, y;
    } points[] = {
        {"two integers", Make([](UiValue& v) { v.SetString("3 4"); }), 3, 4},
        {"one number", Make([](UiValue& v) { v.SetString("3"); }), 0, 0},
        {"three numbers", Make([](UiValue& v) { v.SetString("3 4 5"); }), 0, 0},
        {"first number quoted", Make([](UiValue& v) { v.SetString("\"3\" 4"); }), 3, 4},
        {"other blanks", Make([](UiValue& v) { v.SetString("\t7\r\n-8 "); }), 7, -8},
        {"float point truncated", Make([](UiValue& v) { v.SetPointF(2.9f, -2.9f); }), 2, -2},
        {"int array of two", Make([&](UiValue& v) { v.SetIntArray(two, 2); }), 5, 6},
        {"float array of two", Make([&](UiValue& v) { v.SetFloatArray(twoFloats, 2); }), 1, -2},
        {"int array of one", Make([&](UiValue& v) { v.SetIntArray(two, 1); }), 0, 0},
        {"int", Make([](UiValue& v) { v.SetInt(9); }), 0, 0},
    };
    for (const auto& c : points) {
        SCOPED_TRACE(c.what);
        // Starting from -1 shows that a failed conversion writes zeros and does not leave the
        // outputs alone.
        int32_t x = -1, y = -1;
        c.value.ToPointI(x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }

    UiValue v;
    // The four floats of the bounds come out in their order as x, y, z and w.
    v.SetBounds(10.5f, -20.0f, 300.0f, 0.125f);
    const Quat q = v.ToVector4();
    EXPECT_EQ(std::vector<float>({q.x, q.y, q.z, q.w}), std::vector<float>({10.5f, -20.0f, 300.0f, 0.125f}));
    v.SetInt(3);
    const Quat none = v.GetQuat();
    EXPECT_EQ(none.w, 0.0f); // zeros, not an identity rotation
    // A pair is not widened to three parts with a zero; the whole vector is zero.
    v.SetPointF(1, 2);
    EXPECT_EQ(v.ToVector3(), Vec3(0, 0, 0));
    v.SetString("1 2.5 -3");
    EXPECT_EQ(v.ToVector3(), Vec3(1, 2.5f, -3));
    v.SetPointI(-3, 4);
    EXPECT_EQ(v.ToPointF(), Vec2(-3, 4));

    // Four or more elements live on the heap; their words are read as they stand.
    const float four[] = {1, 2, 3, 4};
    v.SetFloatArray(four, 4);
    EXPECT_TRUE(v.IsHeap());
    const Quat fromArray = v.ToVector4();
    EXPECT_EQ(std::vector<float>({fromArray.x, fromArray.y, fromArray.z, fromArray.w}),
              std::vector<float>({1, 2, 3, 4}));
}

// --- Storage -------------------------------------------------------------------

TEST(UiValueTest, TextsOfFifteenCharactersStayInlineAndLongerOnesOwnAHeapBlock) {
    // Fifteen characters and the terminator take 16 bytes, the most that stays inside the value.
    UiValue v;
    v.SetString("fifteen chars!!");
    EXPECT_FALSE(v.IsHeap());
    EXPECT_EQ(Text(v), "fifteen chars!!");

    v.SetString("sixteen chars!!!");
    EXPECT_TRUE(v.IsHeap());
    EXPECT_EQ(v.GetKind(), UiValueKind::String);
    // For a heap text, word 3 holds the size with the terminator: 16 + 1 = 17.
    EXPECT_EQ(v.GetWord(3), 17u);
    EXPECT_EQ(v.ToString(), v.ToString()); // the value's own text, not a copy
    EXPECT_EQ(Text(v), "sixteen chars!!!");

    // A null text is stored as an empty one, and both replace the heap text left by the step or
    // round before.
    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        v.SetString(empty);
        EXPECT_FALSE(v.IsHeap());
        EXPECT_EQ(Text(v), "");
    }

    v.SetString("a text that lives on the heap");
    // Copying a value onto itself must not free the block it is about to read. The assignment
    // below has to keep the same rule.
    v.Copy(v);
    EXPECT_EQ(Text(v), "a text that lives on the heap");
    v = v;
    EXPECT_EQ(Text(v), "a text that lives on the heap");

    UiValue copy;
    // The target owns a block already, so the copy has to replace it as well as make a new one.
    copy.SetString("old heap text to be freed");
    {
        UiValue original = v;
        copy.Copy(original);
        EXPECT_TRUE(copy.IsHeap());
        // Different addresses show that the text was duplicated, so each value may free its own
        // block.
        EXPECT_NE(copy.ToString(), original.ToString());
        original.SetInt(1); // frees the original's block
    }
    EXPECT_EQ(Text(copy), "a text that lives on the heap");

    // Five integers need the heap too. The source is cleared after each copy, so an array or wide
    // text that shared its block would now be read from freed memory.
    const int32_t many[] = {1, 2, 3, 4, 5};
    v.SetIntArray(many, 5);
    copy = v;
    v.Clear();
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(Text(copy), "1 2 3 4 5 ");
    copy.SetWString(u"a wide text on the heap");
    v = copy;
    copy.Clear();
    EXPECT_EQ(Text(v), "a wide text on the heap");
}

// --- Arithmetic ----------------------------------------------------------------

TEST(UiValueTest, ArithmeticTakesTheFirstOperandsKind) {
    // The operands are named by kind. The result takes the kind of the first one, and the second
    // is converted to it.
    UiValue i10 = Make([](UiValue& v) { v.SetInt(10); });
    UiValue q1 = Make([](UiValue& v) { v.SetQuat(1, 2, 3, 4); });
    UiValue q2 = Make([](UiValue& v) { v.SetQuat(0.5f, 0.5f, 0.5f, 0.5f); });
    UiValue p1 = Make([](UiValue& v) { v.SetPointI(3, -4); });
    UiValue text5 = Make([](UiValue& v) { v.SetString("5"); });
    UiValue u3 = Make([](UiValue& v) { v.SetUInt(3); });
    UiValue f = Make([](UiValue& v) { v.SetFloat(1.5f); });
    UiValue v2 = Make([](UiValue& v) { v.SetVector2(1, 2); });
    UiValue pf = Make([](UiValue& v) { v.SetPointF(0.5f, 0.5f); });
    // For integer kinds the factor is cut to an integer before the product: 10 by 2.9 is 10 * 2 =
    // 20, not 29, and 10 by 0.5 is 0. Unsigned products wrap, so 3 by -1 gives 2^32 - 3 =
    // 4294967293. The second operand is cut as well: 10 minus 1.5 is 10 - 1 = 9. Quaternions can
    // be added and scaled but not subtracted, and a text or bool as first operand gives an empty
    // result.
    const struct {
        const char* what;
        UiValue result;
        UiValueKind kind;
        const char* text;
    } cases[] = {
        {"int by 0.5", UiValue::Scale(i10, 0.5f), UiValueKind::Int, "0"},
        {"int by 1.0", UiValue::Scale(i10, 1.0f), UiValueKind::Int, "10"},
        {"int by 2.9", UiValue::Scale(i10, 2.9f), UiValueKind::Int, "20"},
        {"uint by -1", UiValue::Scale(u3, -1.0f), UiValueKind::UInt, "4294967293"},
        {"float by 2", UiValue::Scale(f, 2.0f), UiValueKind::Float, "3.000000"},
        {"point by 2.5", UiValue::Scale(p1, 2.5f), UiValueKind::PointI, "6 -8"},
        {"quaternion by 2", UiValue::Scale(q1, 2.0f), UiValueKind::Quaternion, "2.000 4.000 6.000 8.000"},
        {"text scaled", UiValue::Scale(text5, 2.0f), UiValueKind::None, "<null>"},
        {"int plus text", UiValue::Add(i10, text5), UiValueKind::Int, "15"},
        {"int minus float", UiValue::Subtract(i10, f), UiValueKind::Int, "9"},
        {"quaternion sum", UiValue::Add(q1, q2), UiValueKind::Quaternion, "1.500 2.500 3.500 4.500"},
        {"quaternion difference", UiValue::Subtract(q1, q2), UiValueKind::None, "<null>"},
        {"vector2 plus point", UiValue::Add(v2, pf), UiValueKind::Vector2, "1.500 2.500"},
        {"point minus text", UiValue::Subtract(p1, Make([](UiValue& v) { v.SetString("1 1"); })),
         UiValueKind::PointI, "2 -5"},
        {"bool", UiValue::Add(Make([](UiValue& v) { v.SetBool(1); }), i10), UiValueKind::None, "<null>"},
        {"empty", UiValue::Scale(UiValue(), 2.0f), UiValueKind::None, "<null>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result.GetKind(), c.kind);
        EXPECT_EQ(Text(c.result), c.text);
    }
    // Factors no integer holds stay defined.
    EXPECT_EQ(UiValue::Scale(i10, NAN).ToInt(), 0);
    // Only the kind is checked for this factor, not the number.
    EXPECT_EQ(UiValue::Scale(u3, 1e30f).GetKind(), UiValueKind::UInt);
}

TEST(UiValueTest, KindNamesMatchExactly) {
    // Names are upper case and compared whole, so "float" and "INT " with its blank are unknown.
    // Unknown, empty and null names all give None.
    const struct {
        const char* name;
        UiValueKind kind;
    } cases[] = {
        {"float", UiValueKind::None}, {"FLOAT", UiValueKind::Float},
        {nullptr, UiValueKind::None}, {"", UiValueKind::None},
        {"INT", UiValueKind::Int},    {"WSTRING", UiValueKind::WString},
        {"INT ", UiValueKind::None},  {"QUATERNION", UiValueKind::Quaternion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        EXPECT_EQ(UiValue::KindFromName(c.name), c.kind);
    }
    // The loop relies on None being the last kind: each kind before it must have a name that leads
    // back to it. None itself has no name.
    for (uint32_t k = 0; k < uint32_t(UiValueKind::None); ++k) {
        EXPECT_EQ(UiValue::KindFromName(UiValue::KindName(UiValueKind(k))), UiValueKind(k));
    }
    EXPECT_EQ(UiValue::KindName(UiValueKind::None), nullptr);
}

// --- Script bridge -------------------------------------------------------------

class UiValueScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Init());
        L = m_server.GetState();
        // The stack height is taken before the helper script runs, so anything the setup leaves
        // behind would show in TearDown as well.
        m_top = lua_gettop(L);
        // The function describe reports what arrived: numbers, texts and booleans by value,
        // everything else by type name. It counts with select('#'), so a nil argument appears as
        // "nil" and differs from no argument, which gives an empty text.
        ASSERT_TRUE(m_server.ExecuteString(R"(
            function describe(...)
                local out = {}
                for i = 1, select('#', ...) do
                    local v = select(i, ...)
                    local t = type(v)
                    out[i] = (t == 'number' or t == 'string' or t == 'boolean') and tostring(v) or t
                end
                return table.concat(out, ' ')
            end
            function echo(a) return a end
            function wrong() return {} end
        )",
                                           "setup"))
            << m_server.GetLastMessage();
    }
    void TearDown() override {
        // The height has to be read before Shutdown, as the Lua state is not to be used after it.
        EXPECT_EQ(lua_gettop(L), m_top) << "stack not balanced";
        m_server.Shutdown();
    }
    ScriptDict Function(const char* name) {
        ScriptDict f;
        EXPECT_TRUE(m_server.GetGlobals().GetFunction(name, f)) << name;
        return f;
    }

    ScriptServer& m_server = GetScriptServer();
    lua_State* L = nullptr;
    int m_top = 0;
};

TEST_F(UiValueScriptTest, EveryKindCrossesIntoTheScriptAndBack) {
    kyvUnk* object = kyvUnk::Create();
    ASSERT_NE(object, nullptr);
    const int32_t ints[] = {1, 2};
    // An unsigned 0xFFFFFFFF reaches the script as -1 and still reads back as the same unsigned
    // value. Points are passed as two separate numbers, a null object as nil. The empty value
    // succeeds without passing anything, whereas Vector2, arrays and wide texts are refused.
    const struct {
        const char* what;
        UiValue value;
        bool pushed;
        const char* arguments; // as the script saw them
        bool echoed;           // read back as the same kind
    } cases[] = {
        {"int", Make([](UiValue& v) { v.SetInt(-7); }), true, "-7", true},
        {"uint", Make([](UiValue& v) { v.SetUInt(0xFFFFFFFFu); }), true, "-1", true},
        {"float", Make([](UiValue& v) { v.SetFloat(2.5f); }), true, "2.5", true},
        {"string", Make([](UiValue& v) { v.SetString("a text long enough for the heap"); }), true,
         "a text long enough for the heap", true},
        {"bool", Make([](UiValue& v) { v.SetBool(1); }), true, "true", true},
        {"bounds", Make([](UiValue& v) { v.SetBounds(1, 2, 3, 4); }), true, "userdata", true},
        {"vector4", Make([](UiValue& v) { v.SetVector4(5, 6, 7, 8); }), true, "userdata", true},
        {"quaternion", Make([](UiValue& v) { v.SetQuat(0, 0, 1, 0); }), true, "userdata", true},
        {"vector3", Make([](UiValue& v) { v.SetVector3(1, -2, 3); }), true, "userdata", true},
        {"object", Make([&](UiValue& v) { v.SetObj(object); }), true, "userdata", true},
        {"null object", Make([](UiValue& v) { v.SetObj(nullptr); }), true, "nil", false},
        {"pointf", Make([](UiValue& v) { v.SetPointF(1.5f, -2.0f); }), true, "1.5 -2", false},
        {"pointi", Make([](UiValue& v) { v.SetPointI(3, -4); }), true, "3 -4", false},
        {"empty", UiValue(), true, "", false},
        {"vector2", Make([](UiValue& v) { v.SetVector2(1, 2); }), false, "", false},
        {"int array", Make([&](UiValue& v) { v.SetIntArray(ints, 2); }), false, "", false},
        {"wide text", Make([](UiValue& v) { v.SetWString(u"w"); }), false, "", false},
    };
    ScriptDict describe = Function("describe");
    ScriptDict echo = Function("echo");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(describe.BeginCall());
        EXPECT_EQ(c.value.PushScriptArgument(describe), c.pushed);
        const char* seen = nullptr;
        // The call is completed even after a refused push; the script then sees no arguments.
        ASSERT_TRUE(describe.EndCallString(seen));
        EXPECT_STREQ(seen, c.arguments);
        // The other kinds cannot make the round trip: echo returns just its first argument, so a
        // point would lose its second number, and nil or nothing gives no value to read.
        if (!c.echoed) continue;
        ASSERT_TRUE(echo.BeginCall());
        ASSERT_TRUE(c.value.PushScriptArgument(echo));
        UiValue back;
        // Reading the result also ends the call, so no EndCall follows here.
        EXPECT_TRUE(back.FromScriptResult(echo, c.value.GetKind()));
        EXPECT_EQ(back.GetKind(), c.value.GetKind());
        EXPECT_EQ(Text(back), Text(c.value));
        // Text does not tell one object from another, so the pointers are compared too.
        EXPECT_EQ(back.ToObj(), c.value.ToObj());
    }
    // Without an open call nothing can be pushed.
    EXPECT_FALSE(cases[0].value.PushScriptArgument(echo));
    kyvUnk::Destroy(object);
}

TEST_F(UiValueScriptTest, ResultsThatCannotBeReadLeaveTheValue) {
    ScriptDict wrong = Function("wrong");
    // None is included in this loop: a returned table can be read as no kind at all.
    for (uint32_t k = 0; k <= uint32_t(UiValueKind::None); ++k) {
        SCOPED_TRACE(k);
        UiValue v;
        // A known value of 77 shows that a failed read leaves both kind and number as they were.
        v.SetInt(77);
        ASSERT_TRUE(wrong.BeginCall());
        EXPECT_FALSE(v.FromScriptResult(wrong, UiValueKind(k)));
        EXPECT_FALSE(wrong.IsCallOpen()); // closed either way: the next call can open
        EXPECT_EQ(v.GetKind(), UiValueKind::Int);
        EXPECT_EQ(v.ToInt(), 77);
    }
    // A text cannot become a vector.
    ScriptDict echo = Function("echo");
    // ToVector3 accepts a text such as "1 2.5 -3", but a script result is not converted that way:
    // it must already be a vector.
    ASSERT_TRUE(echo.BeginCall());
    echo.PushArgString("1 2 3");
    UiValue v;
    EXPECT_FALSE(v.FromScriptResult(echo, UiValueKind::Vector3));
    EXPECT_TRUE(v.IsEmpty());
}

TEST_F(UiValueScriptTest, TableValuesAreReadByTheirScriptType) {
    ASSERT_TRUE(
        m_server.ExecuteString("t = { n = 2.5, s = 'hi', b = false, v = Vec3(1, 2, 3), q = Quat(1, 2, 3, 4),"
                               " tab = {}, f = print, v2 = Vec2(1, 2), ns = '12' }",
                               "table"))
        << m_server.GetLastMessage();
    ScriptDict t;
    ASSERT_TRUE(m_server.GetGlobals().GetTable("t", t));
    kyvUnk* object = kyvUnk::Create();
    ASSERT_NE(object, nullptr);
    // The object becomes visible to the walk under the key w, which is why the expected list has
    // one more entry than the script wrote.
    t.SetWindowObject(object);

    // The expected kind follows the Lua type, so each number becomes a Float and Int never comes
    // from the script. Int with 77 therefore marks the entries that are not read: tables,
    // functions and Vec2.
    const std::map<std::string, std::pair<UiValueKind, std::string>> expected = {
        {"n", {UiValueKind::Float, "2.500000"}},
        {"s", {UiValueKind::String, "hi"}},
        {"ns", {UiValueKind::String, "12"}}, // a numeric text stays a text
        {"b", {UiValueKind::Bool, "0"}},
        {"v", {UiValueKind::Vector3, "1.000 2.000 3.000"}},
        {"q", {UiValueKind::Quaternion, "1.000 2.000 3.000 4.000"}},
        {"w", {UiValueKind::Obj, ""}},
        {"tab", {UiValueKind::Int, "77"}}, // not read
        {"f", {UiValueKind::Int, "77"}},
        {"v2", {UiValueKind::Int, "77"}},
    };
    // Before Begin the iterator stands on no entry, so reading from it fails and leaves the value
    // empty.
    ScriptDictIterator walk(t);
    UiValue notPositioned;
    EXPECT_FALSE(notPositioned.FromScriptValue(walk)); // reads as nil
    EXPECT_TRUE(notPositioned.IsEmpty());
    ASSERT_TRUE(walk.Begin());
    size_t seen = 0;
    // Begin already stands on the first entry, so the body runs before Next. Lua gives no fixed
    // order for keys, hence the lookup by name and the final count, which would reveal a skipped
    // entry.
    do {
        const char* key = nullptr;
        ASSERT_TRUE(walk.GetKeyString(key));
        SCOPED_TRACE(key);
        const auto it = expected.find(key);
        ASSERT_NE(it, expected.end());
        ++seen;
        UiValue v;
        v.SetInt(77);
        // Success is expected for all but the entries marked with Int.
        EXPECT_EQ(v.FromScriptValue(walk), it->second.first != UiValueKind::Int);
        EXPECT_EQ(v.GetKind(), it->second.first);
        if (v.GetKind() == UiValueKind::Obj) {
            EXPECT_EQ(v.ToObj(), object);
        } else {
            EXPECT_EQ(Text(v), it->second.second);
        }
    } while (walk.Next());
    walk.End();
    EXPECT_EQ(seen, expected.size());
    // The table must let go of the object before it is destroyed, as the table itself lives on to
    // the end of the test.
    t.SetWindowObject(nullptr);
    kyvUnk::Destroy(object);
}

} // namespace
