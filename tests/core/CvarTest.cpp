/*
 * Checks console variables and the registry that sorts and finds them: parsing, text forms, type
 * conversion, the rules for accepting or refusing a change, text buffers and lookup by name. A
 * constructed cvar links itself into the registry that is current at that moment, but its default
 * text is not applied until that registry is closed. Tests that depend on defaults therefore call
 * Close() first, while several parser tests leave the registry open and write m_value directly.
 * Callbacks, the net-sync hook and the change gate report into Recorder objects or shared string
 * lists, so a test can compare how often, with what text and in what order they ran.
 */
#include "core/Cvar.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using kyv::Cvar;
using kyv::CvarRegistry;

namespace {

// Every cvar a test constructs links into the fixture's own registry, so the
// program-wide list is never touched.
class CvarTest : public ::testing::Test {
protected:
    CvarRegistry m_registry;
    // Must stay below m_registry: it is built from that registry and, as the later member, is
    // destroyed first. Cvars local to a test body are gone before either of them, so a record can
    // still unlink itself from a live registry.
    CvarRegistry::LinkScope m_scope{m_registry};
};

// Counts calls and answers with a preset verdict; passed as the user data word.
struct Recorder {
    // Returned to the cvar as the answer to a change. With false, a cvar that heeds its callback
    // goes back to its previous value.
    bool verdict = true;
    int calls = 0;
    std::vector<std::string> seen; // the cvar's text at each call
    // Several recorders may point at one shared list, which makes the relative order of hook, gate
    // and callback comparable. Null means that order is not tracked.
    std::vector<std::string>* order = nullptr;
    const char* tag = "callback";
};

// The text is copied during the call, because the cvar rewrites its buffer later. GetString() runs
// while the change is being decided, so the copy shows the value the callback was asked about,
// even if it is then refused.
bool Record(Cvar* cvar, uintptr_t userData) {
    auto* r = reinterpret_cast<Recorder*>(userData);
    ++r->calls;
    r->seen.emplace_back(cvar->GetString());
    if (r->order) r->order->emplace_back(r->tag);
    return r->verdict;
}

// The cvar carries the recorder's address as a plain integer and does not keep it alive. Declare
// the Recorder before the cvars that use it, so that it outlives them.
uintptr_t Ud(Recorder& r) {
    return reinterpret_cast<uintptr_t>(&r);
}

// Installs a net-sync hook for one test and restores the previous one.
Recorder* g_hookRecorder = nullptr;
// The user data word is ignored here; the recorder is reached through g_hookRecorder, which must
// be set for as long as this hook is installed.
bool HookThunk(Cvar* cvar, uintptr_t) {
    ++g_hookRecorder->calls;
    g_hookRecorder->seen.emplace_back(cvar->GetString());
    if (g_hookRecorder->order) g_hookRecorder->order->emplace_back("hook");
    return g_hookRecorder->verdict;
}
struct HookGuard {
    // The previous hook is saved before the new one replaces it. The recorder pointer is set
    // before installation and cleared after restoration, so HookThunk cannot run with a null
    // pointer.
    explicit HookGuard(Recorder& r) : previous(kyv::GetCvarNetSyncHook()) {
        g_hookRecorder = &r;
        kyv::SetCvarNetSyncHook(&HookThunk);
    }
    ~HookGuard() {
        kyv::SetCvarNetSyncHook(previous);
        g_hookRecorder = nullptr;
    }
    kyv::CvarCallback previous;
};

// ---------------------------------------------------------------------------
// Parsing

TEST_F(CvarTest, IntegerParserTable) {
    // Each row runs on a fresh cvar whose value is forced to 3, so a failed parse is recognised by
    // the 3 still being there. Parsing stops at the first character that does not fit the base:
    // "08" is octal, stops at the 8 and gives 0, while "9abc" gives 9. Success needs at least one
    // digit after the sign and prefix, which is why "0x" and "- 5" fail.
    struct Case {
        const char* text;
        // Inclusive limits applied after parsing: "5" within 0..1 becomes 1 and "-3" becomes 0.
        // Both values still count as successfully parsed.
        int32_t minimum, maximum;
        uint32_t flags;
        bool ok;
        int32_t expected; // value afterwards (the previous value 3 when not ok)
    };
    const Case cases[] = {
        {"5", 0, 1, 0, true, 1},
        {"-3", 0, 1, 0, true, 0},
        {"abc", 0, 10, 0, false, 3},
        {"0x1F", INT32_MIN, INT32_MAX, 0, true, 31},
        {"0XaB", INT32_MIN, INT32_MAX, 0, true, 171},
        {"017", INT32_MIN, INT32_MAX, 0, true, 15},
        {"010", INT32_MIN, INT32_MAX, 0, true, 8},
        {"08", INT32_MIN, INT32_MAX, 0, true, 0},
        {"0", INT32_MIN, INT32_MAX, 0, true, 0},
        {"9abc", INT32_MIN, INT32_MAX, 0, true, 9},
        {"0x", INT32_MIN, INT32_MAX, 0, false, 3},
        {"0xg", INT32_MIN, INT32_MAX, 0, false, 3},
        {"", INT32_MIN, INT32_MAX, 0, false, 3},
        {"   ", INT32_MIN, INT32_MAX, 0, false, 3},
        {"+", INT32_MIN, INT32_MAX, 0, false, 3},
        {"- 5", INT32_MIN, INT32_MAX, 0, false, 3},
        {"\t\n +42 tail", INT32_MIN, INT32_MAX, 0, true, 42},
        {"-0x10", INT32_MIN, INT32_MAX, 0, true, -16},
        {"2147483647", INT32_MIN, INT32_MAX, 0, true, INT32_MAX},
        {"2147483648", INT32_MIN, INT32_MAX, 0, true, INT32_MAX},
        {"-2147483648", INT32_MIN, INT32_MAX, 0, true, INT32_MIN},
        {"99999999999999999999", INT32_MIN, INT32_MAX, 0, true, INT32_MAX},
        {"-99999999999999999999", INT32_MIN, INT32_MAX, 0, true, INT32_MIN},
        {"3000000000", 0, 1, 0, true, 1}, // saturates instead of wrapping negative
        {"0xffffffff", INT32_MIN, INT32_MAX, 0, true, -1},
        {"0x100000000", -10, 10, 0, true, 10},
        {"0xff", 0, 1, kyv::CVAR_HEX, true, 255}, // hexadecimal cvars are not clamped by text
        {"-1", 0, 1, kyv::CVAR_HEX, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Cvar cvar("t_int", "0", nullptr, c.flags, c.minimum, c.maximum);
        // The registry is still open, so the default "0" has not been applied and a direct write
        // sets the starting value without any clamping or notification.
        cvar.m_value.i = 3;
        EXPECT_EQ(cvar.SetFromString(c.text), c.ok);
        EXPECT_EQ(cvar.GetInt(), c.expected);
    }
}

// Bounds of 0..100 hold for SetInt(), so 255 becomes 100, but text input to a hexadecimal cvar may
// set any 32-bit pattern. 0xDEADBEEF is negative as an int32_t, hence the unsigned cast in the
// last comparison.
TEST_F(CvarTest, HexCvarIsClampedBySetIntAndWrittenWithEightDigits) {
    Cvar cvar("t_hex", "0x10", nullptr, kyv::CVAR_HEX, 0, 100);
    m_registry.Close();
    EXPECT_EQ(cvar.GetInt(), 16);
    EXPECT_STREQ(cvar.GetString(), "0x00000010");
    EXPECT_TRUE(cvar.IsDefault());
    EXPECT_TRUE(cvar.SetInt(255));
    EXPECT_EQ(cvar.GetInt(), 100);
    EXPECT_TRUE(cvar.SetFromString("0xDEADBEEF"));
    EXPECT_STREQ(cvar.GetString(), "0xdeadbeef");
    // The text form reads back to the same bits.
    std::string text = cvar.GetString();
    // Moves the value away first, so the next read has to restore the bits from the text alone.
    // The text was copied into a std::string beforehand because the cvar may reuse its own buffer.
    EXPECT_TRUE(cvar.SetFromString("0"));
    EXPECT_TRUE(cvar.SetFromString(text.c_str()));
    EXPECT_EQ(static_cast<uint32_t>(cvar.GetInt()), 0xDEADBEEFu);
}

// Follows the integer table with 7 as the preset value. A trailing "f" or "x" is ignored, so
// "1.5e+2x" gives 150. Overflow saturates at FLT_MAX, yet "0e999" stays 0 because a zero mantissa
// is not affected by the exponent. A lone sign, point or exponent has no digits to read and fails.
TEST_F(CvarTest, FloatParserTable) {
    struct Case {
        const char* text;
        float minimum, maximum;
        bool ok;
        float expected; // the previous value 7 when not ok
    };
    const Case cases[] = {
        {"1.5", -FLT_MAX, FLT_MAX, true, 1.5f},
        {"1.0f", -FLT_MAX, FLT_MAX, true, 1.0f},
        {"  -2.5", -FLT_MAX, FLT_MAX, true, -2.5f},
        {"+.5", -FLT_MAX, FLT_MAX, true, 0.5f},
        {"3.", -FLT_MAX, FLT_MAX, true, 3.0f},
        {"1e3", -FLT_MAX, FLT_MAX, true, 1000.0f},
        {"2.5E-1", -FLT_MAX, FLT_MAX, true, 0.25f},
        {"1.5e+2x", -FLT_MAX, FLT_MAX, true, 150.0f},
        {"1e39", -FLT_MAX, FLT_MAX, true, FLT_MAX},
        {"-1e39", -FLT_MAX, FLT_MAX, true, -FLT_MAX},
        {"0e999", -FLT_MAX, FLT_MAX, true, 0.0f},
        {"5", 0.0f, 0.2f, true, 0.2f},
        {"-1", 0.0f, 0.2f, true, 0.0f},
        {"abc", -FLT_MAX, FLT_MAX, false, 7.0f},
        {"", -FLT_MAX, FLT_MAX, false, 7.0f},
        {"-", -FLT_MAX, FLT_MAX, false, 7.0f},
        {".", -FLT_MAX, FLT_MAX, false, 7.0f},
        {"e5", -FLT_MAX, FLT_MAX, false, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Cvar cvar("t_float", "0", nullptr, 0, c.minimum, c.maximum);
        cvar.m_value.f = 7.0f;
        EXPECT_EQ(cvar.SetFromString(c.text), c.ok);
        EXPECT_FLOAT_EQ(cvar.GetFloat(), c.expected);
    }
}

// The first three numbers fill bits 16-23, 8-15 and 0-7, and an optional fourth fills bits 24-31:
// "1 2 3 4" becomes 0x04010203. Each is clamped to 0..255, so " 300\t-5\n7 999" yields 255, 0, 7
// and 255. Fewer than three readable numbers fail and leave the whole colour untouched, and a
// comma does not separate numbers.
TEST_F(CvarTest, ColorParserTable) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t expected; // the previous value 0x11223344 when not ok
        // Text read back after the attempt, which has four decimal numbers even when three were
        // given. The preset 0x11223344 reads as "34 51 68 17", with the top byte last.
        const char* written;
    };
    const Case cases[] = {
        {"10 20 30", true, 0x000A141Eu, "10 20 30 0"},
        {"1 2 3 4", true, 0x04010203u, "1 2 3 4"},
        {" 300\t-5\n7 999", true, 0xFFFF0007u, "255 0 7 255"},
        {"0x10 010 9", true, 0x00100809u, "16 8 9 0"},
        {"10 20 30 ,40", true, 0x000A141Eu, "10 20 30 0"},
        {"10,20,30", false, 0x11223344u, "34 51 68 17"},
        {"10 20", false, 0x11223344u, "34 51 68 17"},
        {"", false, 0x11223344u, "34 51 68 17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Cvar cvar(kyv::CVAR_COLOR, "t_color", "0 0 0");
        cvar.m_value.color = 0x11223344u;
        EXPECT_EQ(cvar.SetFromString(c.text), c.ok);
        EXPECT_EQ(cvar.m_value.color, c.expected);
        EXPECT_STREQ(cvar.GetString(), c.written);
    }
}

// ---------------------------------------------------------------------------
// Text forms

TEST_F(CvarTest, FloatTextFormsTable) {
    // At most seven decimals are written, so 0.00000001 turns into "0", and magnitudes from ten
    // million upwards are written as 9999999 with their sign. The zero before the point is dropped
    // for .1 but kept for 0.05. Negative zero loses its sign.
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.1f, ".1"},
        {0.25f, ".25"},
        {0.5f, ".5"},
        {0.3f, ".3"},
        {0.05f, "0.05"},
        {0.0000001f, "0.0000001"},
        {0.00000001f, "0"},
        {0.0f, "0"},
        {-0.0f, "0"},
        {1.0f, "1"},
        {1.5f, "1.5"},
        {-2.5f, "-2.5"},
        {30.0f, "30"},
        {100.0f, "100"},
        {123.456f, "123.456"},
        {1.0f / 3.0f, ".3333333"},
        {2.0f / 3.0f, ".6666666"}, // truncated, not rounded
        {4.6f, "4.6"},             // "4.599999" would read back lower
        {1234567.8f, "1234567"},
        {9999999.5f, "9999999"},
        {1000000.0f, "1000000"},
        {12345678.0f, "9999999"},
        {10000000.0f, "9999999"},
        {-12345678.0f, "-9999999"},
        {FLT_MAX, "9999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both routes to a float text are compared: the float cvar stores a number and formats it
        // in GetString(), while the string cvar has to format it inside SetFloat(). They must
        // agree on each row.
        Cvar number("t_float", "0", nullptr, 0, -FLT_MAX, FLT_MAX);
        Cvar text(kyv::CVAR_STRING, "t_text", "");
        ASSERT_TRUE(number.SetFloat(c.value));
        EXPECT_STREQ(number.GetString(), c.text);
        ASSERT_TRUE(text.SetFloat(c.value));
        EXPECT_STREQ(text.GetString(), c.text);
    }
}

// Settings do not creep at every save: once a value has been saved as its
// text and read back, saving it again writes the same text.
TEST_F(CvarTest, FloatTextSettlesAfterOneSave) {
    Cvar number("t_float", "0", nullptr, 0, -FLT_MAX, FLT_MAX);
    for (int i = -3000; i <= 30000; ++i) {
        // Three step sizes cover different magnitudes: roughly -3 to 30, -1110 to 11100 and -0.03
        // to 0.3. That exercises texts with many digits before the point as well as texts that
        // consist almost entirely of decimals.
        for (float value : {float(i) * 0.001f, float(i) * 0.37f, float(i) * 1.0e-5f}) {
            ASSERT_TRUE(number.SetFloat(value));
            // This first round trip may change the value, since digits beyond the written ones are
            // cut off. The second trip below must then be a fixed point. The text is copied so
            // that the input does not share the cvar's buffer.
            ASSERT_TRUE(number.SetFromString(std::string(number.GetString()).c_str()));
            const std::string saved = number.GetString();
            ASSERT_TRUE(number.SetFromString(saved.c_str()));
            ASSERT_EQ(std::string(number.GetString()), saved) << value;
        }
    }
}

// NaN is written straight into m_value because SetFloat() refuses it, and it formats as "0". A
// string cvar has no numeric range to clamp to, so negative infinity reaches the formatter and
// comes out as its lower limit.
TEST_F(CvarTest, FloatTextOfNanAndInfinity) {
    Cvar number("t_float", "0", nullptr, 0, -FLT_MAX, FLT_MAX);
    number.m_value.f = std::nanf("");
    EXPECT_STREQ(number.GetString(), "0");
    Cvar text(kyv::CVAR_STRING, "t_text", "");
    EXPECT_TRUE(text.SetFloat(-INFINITY));
    EXPECT_STREQ(text.GetString(), "-9999999");
    // Infinity is clamped into a float cvar's range.
    EXPECT_TRUE(number.SetFloat(INFINITY));
    EXPECT_EQ(number.GetFloat(), FLT_MAX);
}

// One cvar of each type starts at 4. A refused NaN must return false, keep the value and skip the
// callback, even for the string cvar, which otherwise notifies on unchanged values too.
TEST_F(CvarTest, NanIsRefusedByEverySetter) {
    Recorder r;
    Cvar i("t_int", "4", nullptr, 0, INT32_MIN, INT32_MAX, &Record, Ud(r));
    Cvar f("t_float", "4", nullptr, 0, -FLT_MAX, FLT_MAX, &Record, Ud(r));
    Cvar s(kyv::CVAR_STRING, "t_text", "4", nullptr, 0, &Record, Ud(r));
    Cvar c(kyv::CVAR_COLOR, "t_color", "0 0 4", nullptr, 0, &Record, Ud(r));
    m_registry.Close();
    // Closing applied the four defaults and ran the callback for them, so the count restarts here.
    r.calls = 0;
    for (Cvar* cvar : {&i, &f, &s, &c}) {
        EXPECT_FALSE(cvar->SetFloat(std::nanf("")));
        // String cvars read as 0 through GetInt() whatever their text is, so the string's survival
        // is checked separately with GetString().
        EXPECT_EQ(cvar->GetInt(), cvar == &s ? 0 : 4);
    }
    EXPECT_STREQ(s.GetString(), "4");
    EXPECT_EQ(r.calls, 0);
}

// INT32_MIN is the awkward case for number formatting, as its magnitude does not fit an int32_t.
// For colours, 200u << 24 sets just the top byte, which is written last. A string cvar stores the
// same texts when it is given an int or a colour, and the words "true" and "false" for a bool.
TEST_F(CvarTest, IntColorAndBoolTextForms) {
    Cvar i("t_int", "0");
    EXPECT_TRUE(i.SetInt(INT32_MIN));
    EXPECT_STREQ(i.GetString(), "-2147483648");
    Cvar c(kyv::CVAR_COLOR, "t_color", "0 0 0");
    EXPECT_TRUE(c.SetColor(200u << 24));
    EXPECT_STREQ(c.GetString(), "0 0 0 200");
    Cvar s(kyv::CVAR_STRING, "t_text", "");
    EXPECT_TRUE(s.SetBool(true));
    EXPECT_STREQ(s.GetString(), "true");
    EXPECT_TRUE(s.SetBool(false));
    EXPECT_STREQ(s.GetString(), "false");
    EXPECT_TRUE(s.SetInt(INT32_MIN));
    EXPECT_STREQ(s.GetString(), "-2147483648");
    EXPECT_TRUE(s.SetColor(0x01020304u));
    EXPECT_STREQ(s.GetString(), "2 3 4 1");
}

// ---------------------------------------------------------------------------
// Conversions between types

TEST_F(CvarTest, SettersConvertToTheCvarType) {
    // The registry stays open throughout, so no defaults interfere; each check follows a setter
    // call or a direct write to m_value.
    Cvar i("t_int", "0");
    Cvar f("t_float", "0", nullptr, 0, -FLT_MAX, FLT_MAX);
    Cvar c(kyv::CVAR_COLOR, "t_color", "0 0 0");

    EXPECT_TRUE(f.SetInt(7));
    EXPECT_EQ(f.GetFloat(), 7.0f);
    EXPECT_TRUE(c.SetInt(-1));
    EXPECT_EQ(c.m_value.color, 0xFFFFFFFFu);
    // 0xFFFFFFFF is 4294967295, which a float cannot hold exactly; it rounds to 4294967296.
    // Reading the same bits with GetInt() gives -1 instead.
    EXPECT_EQ(c.GetFloat(), 4294967296.0f); // colour read as an unsigned number
    EXPECT_EQ(c.GetInt(), -1);
    EXPECT_TRUE(c.GetBool());

    // Fractions are dropped towards zero, not rounded down: 2.9 becomes 2 and -2.9 becomes -2.
    EXPECT_TRUE(i.SetFloat(2.9f));
    EXPECT_EQ(i.GetInt(), 2);
    EXPECT_TRUE(i.SetFloat(-2.9f));
    EXPECT_EQ(i.GetInt(), -2);
    EXPECT_TRUE(i.SetFloat(3e9f)); // saturates instead of overflowing
    EXPECT_EQ(i.GetInt(), INT32_MAX);
    EXPECT_TRUE(i.SetFloat(-3e9f));
    EXPECT_EQ(i.GetInt(), INT32_MIN);
    // 3e9 is above INT32_MAX but fits 32 unsigned bits, so a colour takes it unchanged where the
    // int cvar above saturated.
    EXPECT_TRUE(c.SetFloat(3e9f));
    EXPECT_EQ(c.m_value.color, 3000000000u);
    // A negative float is cut to -1 first, and the bits of -1 are then stored as the colour.
    EXPECT_TRUE(c.SetFloat(-1.5f));
    EXPECT_EQ(c.m_value.color, 0xFFFFFFFFu);

    // An int cvar takes over the colour's bits, giving -1, whereas a float cvar takes its unsigned
    // numeric value.
    EXPECT_TRUE(i.SetColor(0xFFFFFFFFu));
    EXPECT_EQ(i.GetInt(), -1);
    EXPECT_TRUE(f.SetColor(0xFFFFFFFFu));
    EXPECT_EQ(f.GetFloat(), 4294967296.0f);

    EXPECT_TRUE(f.SetBool(true));
    EXPECT_EQ(f.GetFloat(), 1.0f);
    EXPECT_TRUE(c.SetBool(true));
    EXPECT_EQ(c.m_value.color, 1u);

    EXPECT_TRUE(f.SetFloat(-2.9f));
    EXPECT_EQ(f.GetInt(), -2);
    EXPECT_TRUE(f.GetBool());
    // Written directly to test the getter by itself: 1e20 is far outside int range, and the read
    // has to saturate because converting it with a plain cast would be undefined.
    f.m_value.f = 1e20f;
    EXPECT_EQ(f.GetInt(), INT32_MAX);
}

// The digits in "42" are not parsed when a string cvar is read as a number or bool. Code that
// needs a number from such a cvar has to convert the text itself.
TEST_F(CvarTest, StringCvarReadsAsZero) {
    Cvar s(kyv::CVAR_STRING, "t_text", "42");
    m_registry.Close();
    EXPECT_STREQ(s.GetString(), "42");
    EXPECT_EQ(s.GetInt(), 0);
    EXPECT_EQ(s.GetFloat(), 0.0f);
    EXPECT_FALSE(s.GetBool());
}

// A bool is set as 0 or 1 and then clamped like any int. With bounds 5..10, false becomes 5, so
// the cvar does not read back as false afterwards.
TEST_F(CvarTest, SetBoolRespectsIntBounds) {
    Cvar bounded("t_int", "7", nullptr, 0, 5, 10);
    Cvar sw("t_switch", "0", nullptr, 0, 0, 1);
    m_registry.Close();
    EXPECT_TRUE(sw.SetBool(true));
    EXPECT_EQ(sw.GetInt(), 1);
    EXPECT_TRUE(bounded.SetBool(false));
    EXPECT_EQ(bounded.GetInt(), 5);
}

// Bounds are in place as soon as the record is constructed, without a Close(). Both the
// constructor without a type and the one with an explicit type must leave the whole range open.
// Later changes to the bounds apply to the next set: with -1..1, SetInt(-9) stores -1.
TEST_F(CvarTest, DefaultBoundsAreTheFullRange) {
    Cvar i("t_int", "0");
    Cvar f(kyv::CVAR_FLOAT, "t_float", "0");
    Cvar i2(kyv::CVAR_INT, "t_int2", "0");
    EXPECT_EQ(i.m_min.i, INT32_MIN);
    EXPECT_EQ(i.m_max.i, INT32_MAX);
    EXPECT_EQ(i2.m_min.i, INT32_MIN);
    EXPECT_EQ(i2.m_max.i, INT32_MAX);
    EXPECT_EQ(f.m_min.f, -FLT_MAX);
    EXPECT_EQ(f.m_max.f, FLT_MAX);
    f.SetFloatBounds(1.0f, 2.0f);
    EXPECT_TRUE(f.SetFloat(5.0f));
    EXPECT_EQ(f.GetFloat(), 2.0f);
    i.SetIntBounds(-1, 1);
    EXPECT_TRUE(i.SetInt(-9));
    EXPECT_EQ(i.GetInt(), -1);
}

// ---------------------------------------------------------------------------
// Change rule

TEST_F(CvarTest, UnchangedValueSkipsTheCallbackButTextAlwaysNotifies) {
    // Typed setters on int, float and colour cvars compare with the stored value and return true
    // without a callback when nothing changes. Text input and string cvars skip that comparison
    // and notify regardless.
    Recorder r;
    Cvar i("t_int", "5", nullptr, 0, INT32_MIN, INT32_MAX, &Record, Ud(r));
    Cvar f("t_float", "5", nullptr, 0, -FLT_MAX, FLT_MAX, &Record, Ud(r));
    Cvar c(kyv::CVAR_COLOR, "t_color", "0 0 5", nullptr, 0, &Record, Ud(r));
    Cvar s(kyv::CVAR_STRING, "t_text", "5", nullptr, 0, &Record, Ud(r));
    m_registry.Close();
    EXPECT_EQ(r.calls, 4); // each default applied once at close
    r.calls = 0;

    EXPECT_TRUE(i.SetInt(5));
    // SetBool(false) moves 5 to 0 and SetInt(5) moves it back. These two calls are the whole count
    // expected below, since the other three setters repeat the current value.
    EXPECT_TRUE(i.SetBool(false) && i.SetInt(5)); // two real changes
    EXPECT_TRUE(f.SetFloat(5.0f));
    EXPECT_TRUE(c.SetColor(5u));
    EXPECT_EQ(r.calls, 2);

    r.calls = 0;
    EXPECT_TRUE(i.SetFromString("5"));
    EXPECT_TRUE(f.SetFromString("5"));
    EXPECT_TRUE(c.SetFromString("0 0 5"));
    EXPECT_TRUE(s.SetFromString("5"));
    EXPECT_TRUE(s.SetInt(5)); // string cvars always notify
    EXPECT_EQ(r.calls, 5);
}

// The callback runs after clamping and after the new value is stored: 42 is limited to 10, and
// "10" is the text it reads.
TEST_F(CvarTest, CallbackSeesTheNewValue) {
    Recorder r;
    Cvar i("t_int", "1", nullptr, 0, 0, 10, &Record, Ud(r));
    m_registry.Close();
    EXPECT_TRUE(i.SetInt(42));
    ASSERT_FALSE(r.seen.empty());
    EXPECT_EQ(r.seen.back(), "10");
}

// A refusal must restore the former state for each type, whether the change came as text or
// through a typed setter. For numeric cvars the source of the restored state is the stored value;
// for string cvars it is the previous text.
TEST_F(CvarTest, RefusingCallbackKeepsThePreviousValue) {
    Recorder r;
    Cvar i("t_int", "1", nullptr, 0, INT32_MIN, INT32_MAX, &Record, Ud(r));
    Cvar f("t_float", "1", nullptr, 0, -FLT_MAX, FLT_MAX, &Record, Ud(r));
    Cvar c(kyv::CVAR_COLOR, "t_color", "1 2 3", nullptr, 0, &Record, Ud(r));
    Cvar s(kyv::CVAR_STRING, "t_text", "first", nullptr, 0, &Record, Ud(r));
    m_registry.Close();

    // A value set through SetInt leaves the cached text stale ("1").
    EXPECT_STREQ(i.GetString(), "1");
    // From here the value is 5 while the cached text still says "1". Restoring from that cached
    // text after the refusal below would bring back 1 instead of 5.
    EXPECT_TRUE(i.SetInt(5));
    r.verdict = false;
    r.calls = 0;
    EXPECT_FALSE(i.SetFromString("7"));
    EXPECT_EQ(i.GetInt(), 5);
    EXPECT_STREQ(i.GetString(), "5");
    EXPECT_FALSE(i.SetInt(9));
    EXPECT_EQ(i.GetInt(), 5);
    EXPECT_EQ(r.seen.back(), "9"); // the callback saw the refused value

    EXPECT_FALSE(f.SetFloat(2.5f));
    EXPECT_EQ(f.GetFloat(), 1.0f);
    EXPECT_FALSE(c.SetFromString("9 9 9 9"));
    EXPECT_STREQ(c.GetString(), "1 2 3 0");

    // 300 characters exceed the capacity needed for "first", so the buffer has to grow before the
    // callback can see the new text. The old text must survive that growth in order to be
    // restored.
    std::string longText(300, 'x');
    EXPECT_FALSE(s.SetFromString(longText.c_str()));
    EXPECT_STREQ(s.GetString(), "first");
    EXPECT_FALSE(s.SetBool(true));
    EXPECT_STREQ(s.GetString(), "first");
    // Two refused changes on the int cvar, one on the float, one on the colour and two on the
    // string.
    EXPECT_EQ(r.calls, 6);

    r.verdict = true;
    EXPECT_TRUE(s.SetFromString(longText.c_str()));
    r.verdict = false;
    EXPECT_FALSE(s.SetFromString("short"));
    EXPECT_EQ(std::string(s.GetString()), longText); // a long previous text is restored too
}

// Text that gives no number still reaches the callback, with the value left at 3. The result is
// false even though the recorder's verdict is true, and a null text behaves the same way.
TEST_F(CvarTest, UnparsableTextStillNotifiesAndFails) {
    Recorder r;
    Cvar i("t_int", "3", nullptr, 0, 0, 10, &Record, Ud(r));
    m_registry.Close();
    r.calls = 0;
    EXPECT_FALSE(i.SetFromString("letters"));
    EXPECT_FALSE(i.SetFromString(nullptr));
    EXPECT_EQ(r.calls, 2);
    EXPECT_EQ(i.GetInt(), 3);
}

// For a cvar flagged CVAR_NETSYNC the hook's verdict is the final one. If it refuses, the callback
// does not run; if it accepts, the callback runs but its refusal is ignored, as in the first row.
// Without the flag the hook is not consulted and the callback decides.
TEST_F(CvarTest, NetSyncHookDecidesBeforeTheCallback) {
    struct Case {
        uint32_t flags;
        bool hookVerdict, callbackVerdict;
        bool result;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {kyv::CVAR_NETSYNC, true, false, true, {"hook", "callback"}},
        {kyv::CVAR_NETSYNC, true, true, true, {"hook", "callback"}},
        {kyv::CVAR_NETSYNC, false, true, false, {"hook"}},
        {0, false, true, true, {"callback"}},
        {0, true, false, false, {"callback"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        std::vector<std::string> order;
        Recorder hook;
        hook.verdict = c.hookVerdict;
        hook.order = &order;
        Recorder callback;
        callback.verdict = c.callbackVerdict;
        callback.order = &order;
        Cvar cvar("t_net", "1", nullptr, c.flags, INT32_MIN, INT32_MAX, &Record, Ud(callback));
        cvar.m_value.i = 1;
        // Installed after the cvar and destroyed before it and both recorders, so the hook is gone
        // by the time the recorder it writes to ends.
        HookGuard guard(hook);
        EXPECT_EQ(cvar.SetInt(2), c.result);
        EXPECT_EQ(cvar.GetInt(), c.result ? 2 : 1);
        EXPECT_EQ(order, c.order);
    }
}

// The flag alone does not override the callback: with no hook installed, the callback's refusal
// counts. The opening assertion also catches a hook left behind by an earlier test.
TEST_F(CvarTest, NetSyncCvarWithoutHookUsesItsCallback) {
    ASSERT_EQ(kyv::GetCvarNetSyncHook(), nullptr);
    Recorder r;
    r.verdict = false;
    Cvar cvar("t_net", "1", nullptr, kyv::CVAR_NETSYNC, INT32_MIN, INT32_MAX, &Record, Ud(r));
    EXPECT_FALSE(cvar.SetInt(2));
    EXPECT_EQ(r.calls, 1);
}

// The change gate runs before a new value or text is written (the game waits
// there for its render task), never for an unchanged or refused text, and
// before the change callback.
Cvar* g_gateCvar = nullptr;
std::vector<std::string>* g_gateOrder = nullptr;
// The gate receives no arguments, so the cvar and the log are passed through globals. Reading the
// text here proves the timing: it must still be the old value when the gate runs.
void RecordGate() {
    g_gateOrder->emplace_back(std::string("gate ") + g_gateCvar->GetString());
}

TEST_F(CvarTest, TheChangeGateRunsBeforeEveryChangeAndOnlyThen) {
    struct Case {
        const char* what;
        kyv::CvarType type;
        // Returns true when the set call went as expected, so the row with unreadable text negates
        // the result.
        std::function<bool(Cvar&)> set;
        bool gated;
        bool callback;
    };
    const Case cases[] = {
        {"new int", kyv::CVAR_INT, [](Cvar& c) { return c.SetInt(2); }, true, true},
        {"same int", kyv::CVAR_INT, [](Cvar& c) { return c.SetInt(1); }, false, false},
        {"new int text", kyv::CVAR_INT, [](Cvar& c) { return c.SetFromString("2"); }, true, true},
        {"same int text", kyv::CVAR_INT, [](Cvar& c) { return c.SetFromString("1"); }, false, true},
        {"bad int text", kyv::CVAR_INT, [](Cvar& c) { return !c.SetFromString("x"); }, false, true},
        {"new float", kyv::CVAR_FLOAT, [](Cvar& c) { return c.SetFloat(2.5f); }, true, true},
        {"new colour", kyv::CVAR_COLOR, [](Cvar& c) { return c.SetColor(0xFF000000u); }, true, true},
        {"new string", kyv::CVAR_STRING, [](Cvar& c) { return c.SetFromString("b"); }, true, true},
    };
    std::vector<std::string> order;
    g_gateOrder = &order;
    // The gate is active before the loop's cvars get their starting values, so it also fires
    // during setup. The log is cleared after that, just before the change being tested.
    kyv::SetCvarChangeGate(&RecordGate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder callback;
        callback.order = &order;
        std::unique_ptr<Cvar> cvar;
        // The constructor is picked by the type of its bounds: int limits make an int cvar and
        // float limits a float cvar. Colour and string have no bounds and name their type
        // explicitly.
        if (c.type == kyv::CVAR_INT)
            cvar = std::make_unique<Cvar>("t_gate", "1", nullptr, 0, INT32_MIN, INT32_MAX, &Record, Ud(callback));
        else if (c.type == kyv::CVAR_FLOAT)
            cvar = std::make_unique<Cvar>("t_gate", "1", nullptr, 0, -10.0f, 10.0f, &Record, Ud(callback));
        else
            cvar = std::make_unique<Cvar>(c.type, "t_gate", "1", nullptr, 0, &Record, Ud(callback));
        // Must come before the first set call, because RecordGate dereferences this pointer.
        g_gateCvar = cvar.get();
        // The single number "1" is not a valid colour text, so the colour cvar gets its starting
        // value as bits. 0x01000000 reads as "0 0 0 1" and differs from the 0xFF000000 set by its
        // row.
        if (c.type == kyv::CVAR_COLOR)
            cvar->SetColor(0x01000000u);
        else
            cvar->SetFromString("1");
        const std::string before = cvar->GetString();
        order.clear();
        EXPECT_TRUE(c.set(*cvar));
        std::vector<std::string> expected;
        if (c.gated) expected.push_back("gate " + before); // still the old value
        if (c.callback) expected.push_back("callback");
        EXPECT_EQ(order, expected);
    }
    // Removed before the two pointers are cleared, since the gate uses both without checking them.
    kyv::SetCvarChangeGate(nullptr);
    g_gateOrder = nullptr;
    g_gateCvar = nullptr;
}

// ---------------------------------------------------------------------------
// Text buffer

TEST_F(CvarTest, StringBufferGrowsExactlyAndNeverShrinks) {
    // Capacity counts characters without the terminator: 3 for "abc", then 4, then 100. Before
    // Close() there is no buffer at all, and GetString() returns an empty string instead of null.
    Cvar s(kyv::CVAR_STRING, "t_text", "abc");
    EXPECT_EQ(s.m_text, nullptr);
    EXPECT_STREQ(s.GetString(), "");
    m_registry.Close();
    EXPECT_STREQ(s.GetString(), "abc");
    EXPECT_EQ(s.m_capacity, 3u);
    EXPECT_TRUE(s.SetFromString("abcd"));
    EXPECT_EQ(s.m_capacity, 4u);
    std::string longText(100, 'y');
    EXPECT_TRUE(s.SetFromString(longText.c_str()));
    EXPECT_EQ(s.m_capacity, 100u);
    // Keeping the pointer shows that the shorter text is written into the same allocation, not
    // merely into a new one of equal size.
    char* buffer = s.m_text;
    EXPECT_TRUE(s.SetFromString("short"));
    EXPECT_EQ(s.m_capacity, 100u);
    EXPECT_EQ(s.m_text, buffer);
    EXPECT_STREQ(s.GetString(), "short");
    // A text taken from the cvar's own buffer.
    EXPECT_TRUE(s.SetFromString(s.GetString() + 2));
    // The source was "short" from its third character on, inside the buffer being written. Source
    // and destination overlap, so setting the text must not destroy the input before it is copied.
    EXPECT_STREQ(s.GetString(), "ort");
}

TEST_F(CvarTest, CachedTextMinimumCapacities) {
    // Int and hexadecimal texts reserve 11 characters at once, the length of "-2147483648", and
    // colours reserve 15, the length of "255 255 255 255". Float buffers follow the text, so "1.5"
    // takes 3, but a saturated value takes 8, which is what "-9999999" needs.
    struct Case {
        const char* name;
        // The registry refers to records by address, so each row owns its cvar through a pointer
        // and the record stays where it was constructed.
        std::unique_ptr<Cvar> cvar;
        uint32_t capacity;
    };
    Case cases[] = {
        {"int", std::make_unique<Cvar>("t_int", "1"), 11},
        {"hex", std::make_unique<Cvar>("t_hex", "1", nullptr, kyv::CVAR_HEX), 11},
        {"color", std::make_unique<Cvar>(kyv::CVAR_COLOR, "t_color", "1 1 1"), 15},
        {"float", std::make_unique<Cvar>("t_float", "1.5", nullptr, 0, -FLT_MAX, FLT_MAX), 3},
        {"saturated", std::make_unique<Cvar>("t_big", "1e8", nullptr, 0, -FLT_MAX, FLT_MAX), 8},
    };
    m_registry.Close();
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called for its side effect: numeric texts are built on demand, and the capacity means
        // nothing before that.
        c.cvar->GetString();
        EXPECT_EQ(c.cvar->m_capacity, c.capacity);
    }
    // A longer float text grows the buffer to its length; shorter ones reuse it.
    Cvar& f = *cases[3].cvar;
    EXPECT_TRUE(f.SetFloat(-123.25f));
    EXPECT_STREQ(f.GetString(), "-123.25");
    EXPECT_EQ(f.m_capacity, 7u);
    EXPECT_TRUE(f.SetFloat(2.0f));
    EXPECT_STREQ(f.GetString(), "2");
    EXPECT_EQ(f.m_capacity, 7u);
}

// ---------------------------------------------------------------------------
// IsDefault

TEST_F(CvarTest, IsDefaultTable) {
    // Numeric and colour cvars are compared with their default by value, not by spelling. The
    // default "5" clamped to 0..1 equals 1, octal "010" equals 8, and a missing fourth colour
    // number equals 0. Floats allow a small difference, as 0.100001 still counts as 0.1. Strings
    // compare with case, so "ABC" is not "abc".
    struct Case {
        const char* name;
        std::unique_ptr<Cvar> cvar;
        const char* changeTo; // a text that leaves the default
        const char* sameAs;   // a text that sets the default's value again
    };
    Case cases[] = {
        {"int", std::make_unique<Cvar>("t_int", " -5"), "6", "-5"},
        {"int clamped default", std::make_unique<Cvar>("t_sw", "5", nullptr, 0, 0, 1), "0", "1"},
        {"int octal default", std::make_unique<Cvar>("t_oct", "010"), "10", "8"},
        {"hex", std::make_unique<Cvar>("t_hex", "0xff", nullptr, kyv::CVAR_HEX), "0", "255"},
        {"float", std::make_unique<Cvar>("t_float", "0.1", nullptr, 0, -FLT_MAX, FLT_MAX), "0.2", "0.100001"},
        {"string", std::make_unique<Cvar>(kyv::CVAR_STRING, "t_text", "abc"), "ABC", "abc"},
        {"color", std::make_unique<Cvar>(kyv::CVAR_COLOR, "t_color", "1 2 3"), "1 2 3 4", "1 2 3 0"},
    };
    m_registry.Close();
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.cvar->IsDefault());
        EXPECT_TRUE(c.cvar->SetFromString(c.changeTo));
        EXPECT_FALSE(c.cvar->IsDefault());
        EXPECT_TRUE(c.cvar->SetFromString(c.sameAs));
        EXPECT_TRUE(c.cvar->IsDefault());
    }
}

// ---------------------------------------------------------------------------
// Registry

TEST(CvarNames, CaseInsensitiveOrder) {
    // The "_x" row fixes the direction of case folding: the underscore (95) sorts before "a" (97)
    // but would come after "A" (65), so letters must compare as lower case. Null is treated as an
    // empty name.
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"abc", "ABC", 0},         {"a", "B", -1},   {"B", "a", 1},      {"_x", "a", -1},
        {"r_width", "R_WIDTH", 0}, {nullptr, "", 0}, {nullptr, "a", -1}, {"a", nullptr, 1},
        {"ab", "abc", -1},
    };
    for (const Case& c : cases) {
        const int r = kyv::CompareCvarNames(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because callers may rely on its sign but not on its
        // size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
    }
}

// Linking puts each new record at the head of the list, so Close() meets them in reverse order of
// construction. Of two names differing in case, the later one wins and the earlier one cannot be
// found, although it still exists with its own value.
TEST_F(CvarTest, CloseSortsRemovesDuplicatesAndFindsCaseInsensitively) {
    Recorder r;
    Cvar b("b_two", "2", nullptr, 0, INT32_MIN, INT32_MAX, &Record, Ud(r));
    Cvar a1("A_one", "1");
    Cvar z("Zed", "26");
    Cvar u("_under", "0");
    Cvar a2("a_ONE", "11"); // linked last, so it is met first and kept
    Cvar w("r_width", "1280");

    EXPECT_EQ(m_registry.GetListHead(), &w);
    EXPECT_EQ(m_registry.Find("r_width"), nullptr); // nothing is found before close
    EXPECT_EQ(m_registry.GetCount(), 0);
    EXPECT_EQ(r.calls, 0);

    m_registry.Close();
    EXPECT_TRUE(m_registry.IsClosed());
    // Of these six records b alone has the recorder as its callback, so one call means its default
    // was applied exactly once.
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(a1.GetInt(), 1); // defaults are applied to duplicates too
    const char* expected[] = {"_under", "a_ONE", "b_two", "r_width", "Zed"};
    // An assertion, because the loop below dereferences GetAt(i), which returns null outside the
    // table.
    ASSERT_EQ(m_registry.GetCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(m_registry.GetAt(i)->GetName(), expected[i]);
    EXPECT_EQ(m_registry.GetAt(-1), nullptr);
    EXPECT_EQ(m_registry.GetAt(5), nullptr);

    EXPECT_EQ(m_registry.Find("R_WIDTH"), &w);
    EXPECT_EQ(m_registry.Find("a_one"), &a2);
    EXPECT_EQ(m_registry.Find("zed"), &z);
    EXPECT_EQ(m_registry.Find("_UNDER"), &u);
    // A prefix of an existing name is not a match; the whole name has to be equal apart from case.
    EXPECT_EQ(m_registry.Find("b_tw"), nullptr);
    EXPECT_EQ(m_registry.Find("zzz"), nullptr);
    EXPECT_EQ(m_registry.Find(""), nullptr);
    EXPECT_EQ(m_registry.Find(nullptr), nullptr);
    EXPECT_EQ(w.GetInt(), 1280);

    // Closing again changes nothing and runs no callback.
    m_registry.Close();
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(m_registry.GetCount(), 5);
}

// Closing is final for registration. Link() reports false, and because Close() is what applies
// defaults, the late record keeps 0 instead of taking its "2".
TEST_F(CvarTest, RecordConstructedAfterCloseIsNotRegistered) {
    Cvar early("early", "1");
    m_registry.Close();
    Cvar late("late", "2");
    EXPECT_EQ(late.m_next, nullptr);
    EXPECT_EQ(m_registry.GetCount(), 1);
    EXPECT_EQ(m_registry.Find("late"), nullptr);
    EXPECT_FALSE(m_registry.Link(&late));
    EXPECT_EQ(late.GetInt(), 0); // its default was never applied
}

// The limit is on distinct names, so the row with 640 names and 7 duplicates loses nothing, while
// 641 names lose one. Hitting the limit is not an error: Close() finishes and the surplus records
// are left out of the table.
TEST_F(CvarTest, RegistryHoldsAtMost640DistinctNames) {
    struct Case {
        int distinct;
        int duplicates;
        int registered;
    };
    const Case cases[] = {{640, 0, 640}, {640, 7, 640}, {641, 0, 640}, {645, 3, 640}, {3, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distinct);
        CvarRegistry registry;
        // Takes over from the fixture's scope for this iteration, so each row fills a fresh
        // registry.
        CvarRegistry::LinkScope scope(registry);
        std::vector<std::string> names;
        for (int i = 0; i < c.distinct; ++i) names.push_back("v" + std::to_string(i));
        // Same names in upper case, linked last and therefore met first. They take the slots of
        // v0, v1 and so on, and the lower-case records become the dropped duplicates.
        for (int i = 0; i < c.duplicates; ++i) names.push_back("V" + std::to_string(i));
        // All names are in place before the first c_str() is taken, so no later growth of the
        // vector can move a string. The cvars are also destroyed before the names and the
        // registry.
        std::vector<std::unique_ptr<Cvar>> cvars;
        for (const std::string& name : names) cvars.push_back(std::make_unique<Cvar>(name.c_str(), "1"));
        registry.Close();
        ASSERT_EQ(registry.GetCount(), c.registered);
        // Strictly increasing neighbours prove both the sort order and the absence of duplicates.
        for (int i = 1; i < registry.GetCount(); ++i)
            EXPECT_LT(kyv::CompareCvarNames(registry.GetAt(i - 1)->GetName(), registry.GetAt(i)->GetName()),
                      0);
        // Records are met from the most recently linked, so the earliest
        // distinct names are the ones refused once the table is full.
        int missing = 0;
        for (int i = 0; i < c.distinct; ++i)
            missing += registry.Find(names[static_cast<size_t>(i)].c_str()) == nullptr;
        EXPECT_EQ(missing, c.distinct - c.registered);
        EXPECT_NE(registry.Find(names[static_cast<size_t>(c.distinct - 1)].c_str()), nullptr);
        if (c.registered < c.distinct) {
            // With 645 names and 3 duplicates, V2, V1 and V0 take three slots and v644 down to v8
            // take the other 637. That leaves v3 to v7 out, and names[3] is the first of them.
            EXPECT_EQ(registry.Find(names[static_cast<size_t>(c.duplicates)].c_str()), nullptr);
        }
        // Refused and duplicate records receive their defaults too, so code that holds such a cvar
        // directly still reads 1.
        for (auto& cvar : cvars) EXPECT_EQ(cvar->GetInt(), 1);
    }
}

// Freeing the texts loses the content of string cvars, which read as empty afterwards. Numeric
// cvars keep their value in m_value and lose just a cache.
TEST_F(CvarTest, FreeTextsReleasesEveryBuffer) {
    Cvar s(kyv::CVAR_STRING, "t_text", "abc");
    Cvar i("t_int", "5");
    m_registry.Close();
    // Builds the int's cached text, so that there is a buffer to free.
    i.GetString();
    ASSERT_NE(s.m_text, nullptr);
    ASSERT_NE(i.m_text, nullptr);
    m_registry.FreeTexts();
    EXPECT_EQ(s.m_text, nullptr);
    EXPECT_EQ(s.m_capacity, 0u);
    EXPECT_EQ(i.m_text, nullptr);
    EXPECT_STREQ(s.GetString(), "");
    EXPECT_STREQ(i.GetString(), "5"); // numeric texts are rebuilt on demand
}

// Runs without the fixture, so no LinkScope redirects the new record. The program-wide registry
// may or may not be closed by then, depending on what ran earlier in the same process, and the two
// branches check the matching behaviour.
TEST(CvarGlobal, RecordsOutsideALinkScopeUseTheProgramList) {
    CvarRegistry& global = CvarRegistry::Global();
    if (global.IsClosed()) {
        // Another test closed the program-wide registration: a new record stays out.
        const int count = kyv::GetCvarCount();
        Cvar local("t_global_local", "1");
        EXPECT_EQ(local.m_next, nullptr);
        EXPECT_EQ(kyv::FindCvar("t_global_local"), nullptr);
        EXPECT_EQ(kyv::GetCvarCount(), count);
        EXPECT_NE(kyv::FindCvar("UI_JOY"), nullptr);
        return;
    }
    {
        // The inner block ends the record's life early, so the walk below can check that its
        // destructor unlinked it and left no dangling entry.
        Cvar local("t_global_local", "1");
        EXPECT_EQ(global.GetListHead(), &local);
    }
    // A destroyed record takes itself out of the list.
    for (Cvar* c = global.GetListHead(); c; c = c->m_next) EXPECT_STRNE(c->GetName(), "t_global_local");
    EXPECT_EQ(kyv::FindCvar("ui_joy"), nullptr); // not closed yet
    EXPECT_EQ(kyv::GetCvarAt(0), nullptr);
}

// Removing the middle record must close the gap in the sorted table: c moves from index 2 to 1,
// and lookups by name keep working on the shortened table.
TEST_F(CvarTest, ForgetTakesARecordOutOfAClosedRegistry) {
    Cvar a("a", "1");
    Cvar b("b", "2");
    Cvar c("c", "3");
    m_registry.Close();
    m_registry.Forget(&b);
    ASSERT_EQ(m_registry.GetCount(), 2);
    EXPECT_EQ(m_registry.GetAt(0), &a);
    EXPECT_EQ(m_registry.GetAt(1), &c);
    EXPECT_EQ(m_registry.Find("b"), nullptr);
    EXPECT_EQ(m_registry.Find("c"), &c);
}

// Fixes name, default, flags and open bounds of cvars that other code uses by reference, so
// changing a declaration shows up here.
TEST(CvarGlobal, CoreDeclaresCvarsForOtherSubsystems) {
    struct Case {
        const char* name;
        const char* defaultText;
        uint32_t flags;
        Cvar* record;
    };
    const Case cases[] = {
        {"ui_joy", "2", 0, &kyv::g_cvarUiJoy},
        {"ui_enableStatus", "3", 0, &kyv::g_cvarUiEnableStatus},
        {"g_drawEffects", "1", kyv::CVAR_NOSAVE, &kyv::g_cvarDrawEffects},
        {"g_showParticlesStats", "0", kyv::CVAR_NOSAVE, &kyv::g_cvarShowParticlesStats},
        {"scene_showZoneName", "0", kyv::CVAR_NOSAVE, &kyv::g_cvarSceneShowZoneName},
    };
    CvarRegistry& global = CvarRegistry::Global();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.record->GetName(), c.name);
        EXPECT_STREQ(c.record->GetDefault(), c.defaultText);
        EXPECT_EQ(c.record->GetFlags(), c.flags);
        EXPECT_EQ(c.record->GetType(), kyv::CVAR_INT);
        EXPECT_EQ(c.record->GetDescription(), nullptr);
        EXPECT_EQ(c.record->m_min.i, INT32_MIN);
        EXPECT_EQ(c.record->m_max.i, INT32_MAX);
        bool registered = false;
        // Lookup by name works after closing only, so an open registry is searched by walking its
        // list. Both ways compare the record's address, so another cvar with the same name would
        // not pass.
        if (global.IsClosed()) {
            registered = kyv::FindCvar(c.name) == c.record;
        } else {
            for (Cvar* r = global.GetListHead(); r; r = r->m_next) registered = registered || r == c.record;
        }
        EXPECT_TRUE(registered);
    }
}

} // namespace
