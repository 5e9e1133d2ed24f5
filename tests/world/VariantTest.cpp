/*
 * Tests for the Variant value type, driven through its setters and read back through its
 * conversions. Most tests walk a table of cases: a value is set or parsed, then its kind, numbers,
 * vectors or text are compared with the row, and SCOPED_TRACE names the row that failed. The
 * remaining checks cover storage: when text moves from inline room to an owned buffer, and that
 * copies stay valid after their source changes or dies. Conversions without a matching form yield
 * zeros, while a refused parse leaves the target as VALUE_NONE.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "world/entity/Variant.h"

namespace kyv::ai {
namespace {

// Turns a null text into "(null)", because building a std::string from a null pointer is
// undefined. It also keeps a value without text apart from an empty string.
std::string VariantText(const Variant& v) {
    const char* text = v.ToString();
    return text != nullptr ? text : "(null)";
}

TEST(VariantTest, TextsUpToFifteenCharactersStayInlineAndLongerOnesOwnLengthPlusOneBytes) {
    struct Case {
        const char* text;
        bool owns;
        uint32_t lengthWord;
    };
    // The length word stays 0 for inline text and counts the terminator once a buffer is owned: 16
    // characters give 17, and the last text's 45 give 46.
    const Case cases[] = {
        {nullptr, false, 0},
        {"", false, 0},
        {"fifteen chars!!", false, 0},
        {"sixteen chars!!!", true, 17},
        {"a text well past the inline room of a variant", true, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        Variant v;
        v.SetString(c.text);
        EXPECT_EQ(v.GetKind(), VALUE_STRING);
        EXPECT_EQ(v.OwnsBuffer(), c.owns);
        EXPECT_EQ(v.GetLengthWord(), c.lengthWord);
        // Setting a null text still makes a string value, and it reads back as empty rather than
        // as null.
        EXPECT_EQ(VariantText(v), c.text != nullptr ? c.text : "");
    }
}

TEST(VariantTest, CopiesOwnTheirBuffersAndSettersReleaseTheOldOne) {
    // Run under ASan: a shared or leaked buffer fails here.
    const std::string longText(40, 'x');
    Variant copy;
    {
        Variant source;
        source.SetString(longText.c_str());
        // The target already owns a buffer here, so the copy has to release that one as well as
        // take the new text.
        copy.SetString("another long text that owns a buffer");
        Variant::Copy(copy, source);
        // Copying a value onto itself must not free the buffer before it is read; the 40
        // characters are checked after the block.
        Variant::Copy(copy, copy);
        Variant assigned = source;
        assigned.SetInt(3); // releases its own copy only
        const float values[3] = {1.0f, 2.0f, 3.0f};
        source.SetFloatArray(values, 3);
        Variant arrayCopy(source);
        // Clearing the source before the copy is read shows that the array elements were
        // duplicated, not shared.
        source.SetNone();
        // For arrays the length word counts elements, so three floats give 3, without the extra
        // one that owned text has.
        EXPECT_EQ(arrayCopy.GetLengthWord(), 3u);
        EXPECT_EQ(arrayCopy.ToVec3(), (Vec3{1.0f, 2.0f, 3.0f}));
    }
    // The source has been overwritten and destroyed by now, so the text can come only from the
    // copy's own buffer.
    EXPECT_EQ(VariantText(copy), longText);
    // A text taken from the value's own buffer survives the release.
    copy.SetString(copy.ToString() + 2);
    // The remaining 38 characters are still too long for inline room, so the new text needs a
    // buffer while its source lies in the old one.
    EXPECT_EQ(VariantText(copy), longText.substr(2));
    copy.Free();
    EXPECT_EQ(copy.GetKind(), VALUE_NONE);
    EXPECT_FALSE(copy.OwnsBuffer());
}

TEST(VariantTest, NumberConversionsFollowTheKind) {
    struct Case {
        const char* name;
        Variant value;
        int32_t asInt;
        uint32_t asUInt;
        float asFloat;
        std::string asText;
    };
    auto make = [](auto set) {
        Variant v;
        set(v);
        return v;
    };
    // Signed and unsigned reads share the wrapped bits: -5 becomes 0xFFFFFFFB. Floats truncate
    // toward zero, so -2.75 gives -2, and 3.0e9 saturates as a signed integer but fits an unsigned
    // one. Text parses differently by target: "010" is 10 as a signed integer and 8 as an unsigned
    // one, and "0x10" is 0 and 16. A vector has no single number and gives 0.
    const std::vector<Case> cases = {
        {"int", make([](Variant& v) { v.SetInt(-5); }), -5, 0xFFFFFFFBu, -5.0f, "-5"},
        {"uint", make([](Variant& v) { v.SetUInt(0xFFFFFFFFu); }), -1, 0xFFFFFFFFu, -1.0f, "4294967295"},
        {"float", make([](Variant& v) { v.SetFloat(-2.75f); }), -2, 0xFFFFFFFEu, -2.75f, "-2.750000"},
        {"big float", make([](Variant& v) { v.SetFloat(3.0e9f); }), INT32_MAX, 3000000000u, 3.0e9f,
         "3000000000.000000"},
        {"nan", make([](Variant& v) { v.SetFloat(std::numeric_limits<float>::quiet_NaN()); }), 0, 0u,
         std::numeric_limits<float>::quiet_NaN(), "nan"},
        {"bool", make([](Variant& v) { v.SetBool(true); }), 1, 1u, 1.0f, "1"},
        {"hex text", make([](Variant& v) { v.SetString("0x10"); }), 0, 16u, 0.0f, "0x10"},
        {"octal text", make([](Variant& v) { v.SetString("010"); }), 10, 8u, 10.0f, "010"},
        {"decimal text", make([](Variant& v) { v.SetString("-7.5e1 "); }), -7, 0xFFFFFFF9u, -75.0f, "-7.5e1 "},
        {"vec3", make([](Variant& v) { v.SetVec3({1.0f, 2.0f, 3.0f}); }), 0, 0u, 0.0f, "1.000 2.000 3.000"},
        {"none", Variant(), 0, 0u, 0.0f, "(null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.ToInt(), c.asInt);
        EXPECT_EQ(c.value.ToUInt(), c.asUInt);
        // NaN compares unequal even to itself, so this row needs its own check.
        if (std::isnan(c.asFloat))
            EXPECT_TRUE(std::isnan(c.value.ToFloat()));
        else
            EXPECT_EQ(c.value.ToFloat(), c.asFloat);
        EXPECT_EQ(VariantText(c.value), c.asText);
    }
}

TEST(VariantTest, VectorConversionsNeedExactlyTheirCount) {
    struct Case {
        const char* name;
        Variant value;
        Vec3 vec3;
        float vec4[4];
        float vec2[2];
        int32_t int2[2];
    };
    auto text = [](const char* t) {
        Variant v;
        v.SetString(t);
        return v;
    };
    Variant quat;
    quat.SetQuat(Quat{0.5f, 0.5f, 0.5f, 0.5f});
    Variant vec2;
    const float v2[2] = {-1.5f, 2.5f};
    vec2.SetVec2(v2);
    Variant int2;
    const int32_t i2[2] = {4, -6};
    int2.SetInt2(i2);
    Variant ints;
    const int32_t i3[3] = {1, 2, 3};
    ints.SetIntArray(i3, 3);
    // Empty braces mean an expected result of zeros. Four tokens do not lend their first three to
    // ToVec3, and a vec2 of -1.5 and 2.5 truncates to -1 and 2 as integers.
    const std::vector<Case> cases = {
        {"three tokens", text("1 2\t3"), {1, 2, 3}, {}, {}, {}},
        {"two tokens", text("1 2"), {}, {}, {1, 2}, {1, 2}},
        {"four tokens", text("1 2 3 4"), {}, {1, 2, 3, 4}, {}, {}},
        {"quaternion", quat, {}, {0.5f, 0.5f, 0.5f, 0.5f}, {}, {}},
        {"vec2", vec2, {}, {}, {-1.5f, 2.5f}, {-1, 2}},
        {"int2", int2, {}, {}, {4.0f, -6.0f}, {4, -6}},
        {"int array of three", ints, {1, 2, 3}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.ToVec3(), c.vec3);
        // The nines would show an output left untouched: a count that does not match must write
        // zeros.
        float vec4[4] = {9, 9, 9, 9};
        c.value.ToVec4(vec4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(vec4[i], c.vec4[i]) << i;
        float out2[2] = {9, 9};
        c.value.ToVec2(out2);
        EXPECT_EQ(out2[0], c.vec2[0]);
        EXPECT_EQ(out2[1], c.vec2[1]);
        int32_t outInt2[2] = {9, 9};
        c.value.ToInt2(outInt2);
        EXPECT_EQ(outInt2[0], c.int2[0]);
        EXPECT_EQ(outInt2[1], c.int2[1]);
    }
}

TEST(VariantTest, FromStringConvertsByKindAndRefusesWhatItCannotMake) {
    struct Case {
        const char* text;
        VariantKind kind;
        bool ok;
        VariantKind resultKind;
        std::string resultText;
    };
    // Success depends on the kind and on whether there is text, not on whether the text parses
    // fully. "1 2" as a VEC3 succeeds with a zero vector, and "0x10" as an INT succeeds with 0,
    // while empty text is refused for numbers but accepted for strings.
    const Case cases[] = {
        {"1 2", VALUE_VEC3, true, VALUE_VEC3, "0.000 0.000 0.000"},
        {"1 2 3", VALUE_VEC3, true, VALUE_VEC3, "1.000 2.000 3.000"},
        {"", VALUE_STRING, true, VALUE_STRING, ""},
        {nullptr, VALUE_STRING, true, VALUE_STRING, ""},
        {"", VALUE_INT, false, VALUE_NONE, "(null)"},
        {nullptr, VALUE_FLOAT, false, VALUE_NONE, "(null)"},
        {"0x10", VALUE_INT, true, VALUE_INT, "0"},
        {"0x10", VALUE_UINT, true, VALUE_UINT, "16"},
        {"2", VALUE_BOOL, true, VALUE_BOOL, "1"},
        {"0 0 0 1", VALUE_QUAT, true, VALUE_QUAT, "0.000 0.000 0.000 1.000"},
        {"1 2 3 4", VALUE_FLOAT4, true, VALUE_FLOAT4, "1.000 2.000 3.000 4.000"},
        {"1 2 3 4", VALUE_VEC4, true, VALUE_VEC4, "1.000 2.000 3.000 4.000"},
        {"1.5 2", VALUE_FLOAT2, true, VALUE_FLOAT2, "1.500 2.000"},
        {"3 -4", VALUE_INT2, true, VALUE_INT2, "3 -4"},
        {"1 2 3", VALUE_INT_ARRAY, false, VALUE_NONE, "(null)"},
        {"1", VALUE_NONE, false, VALUE_NONE, "(null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text != nullptr ? c.text : "(null)") + " as " + std::to_string(c.kind));
        Variant out;
        // Starting from an owned buffer shows that a refusal also discards the previous value
        // instead of leaving it in place.
        out.SetString("a previous value long enough to own a buffer");
        EXPECT_EQ(Variant::FromString(c.text, out, c.kind), c.ok);
        EXPECT_EQ(out.GetKind(), c.resultKind);
        EXPECT_EQ(VariantText(out), c.resultText);
    }
}

TEST(VariantTest, FromStringRefusesObjectsWithAnError) {
    // The capture must exist before the conversion, or the error would be logged unseen.
    test::LogCapture log(LOG_ALL, test::LogCapture::Dispatcher::Create);
    Variant out;
    EXPECT_FALSE(Variant::FromString("12", out, VALUE_OBJ));
    EXPECT_EQ(out.GetKind(), VALUE_NONE);
    EXPECT_TRUE(log.Has(LOG_ERROR, "Converting Variant to VALUE_OBJ is not supported"));
}

TEST(VariantTest, ArrayTextsHoldWholeElementsEachFollowedByABlank) {
    const uint32_t values[3] = {7, 0xFFFFFFFFu, 0};
    Variant v;
    v.SetUIntArray(values, 3);
    EXPECT_EQ(VariantText(v), "7 4294967295 0 ");
    // 400 elements of 10 characters and a blank never fit: the text stops at
    // the last whole element.
    const std::vector<int32_t> many(400, -123456789);
    // Untruncated, the text would need 400 * 11 = 4400 characters. A length that is a multiple of
    // 11 and a complete final element together show that no number was cut in the middle.
    v.SetIntArray(many.data(), uint32_t(many.size()));
    const std::string text = VariantText(v);
    EXPECT_LT(text.size(), size_t(Variant::kArrayTextSize));
    EXPECT_EQ(text.size() % 11, 0u);
    EXPECT_EQ(text.substr(text.size() - 11), "-123456789 ");
}

} // namespace
} // namespace kyv::ai
