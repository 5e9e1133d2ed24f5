/*
 * Checks the text forms of vectors and colours, the conversions between RGB and HSV, a ray against
 * a box, and byte swapping driven by a layout string. The parsers return a success flag and write
 * through an output argument, and what a failure leaves there differs: Vec3FromString keeps the
 * components it has read, while ParseColor leaves its output alone. Outputs are therefore often
 * preset to a recognisable value. The layout tests number their bytes from 1, so each byte found
 * out of place tells where it came from.
 */
#include "core/TextConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace kyv;

TEST(Vec3FromString, ParsesThreeValues) {
    Vec3 v;
    EXPECT_TRUE(Vec3FromString("1 -2.5 3e2", v));
    EXPECT_EQ(v, Vec3(1.0f, -2.5f, 300.0f));
    // Blanks, tabs and line breaks all separate numbers, and text after the third number is
    // ignored.
    EXPECT_TRUE(Vec3FromString("  4\t5\n6 extra", v));
    EXPECT_EQ(v, Vec3(4.0f, 5.0f, 6.0f));

    // Failure leaves what was read.
    Vec3 partial(9.0f, 9.0f, 9.0f);
    EXPECT_FALSE(Vec3FromString("7 8", partial));
    EXPECT_EQ(partial, Vec3(7.0f, 8.0f, 9.0f));
    // These calls fail before the first number is complete, so partial still holds 7 8 9 from the
    // call above.
    EXPECT_FALSE(Vec3FromString("", partial));
    EXPECT_FALSE(Vec3FromString("x 1 2", partial));
    EXPECT_FALSE(Vec3FromString(nullptr, partial));
    EXPECT_EQ(partial, Vec3(7.0f, 8.0f, 9.0f));
}

TEST(Vec3FromString, ReadsEveryNumberFormAsScanfDoes) {
    // The table has no expected values, since the platform's own sscanf supplies them. It gathers
    // forms where a separate parser could easily differ: hexadecimal, infinity and NaN, overflow,
    // tiny values and unfinished exponents. Blanks are not required either: "1-2-3" reads as 1, -2
    // and -3.
    const char* texts[] = {
        "+1 -2 .5",     "1e39 -1e39 1e-50", "0x1p3 -0x10 +0X2", "inf -Infinity nan", "1.5x 2 3",
        "+-1 2 3",      "- 1 2 3",          "1,5 2 3",          " \v1\f2\r3",        "1e 2 3",
        "3.40282e+38 1 2", "00012 -0 5.",   "1 2 +",            ".e1 2 3",          "1-2-3",
        "1e+ 2 3",      "1E+x 2 3",         "0x 2 3",           "0x1p 2 3",         "1e5e 2 3",
        "nan(12) -nan 1", "infx 2 3",       "1.17549e-39 2 3",  "-.5 +.5 .",        "2\t3\n4",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Both vectors start with the same values, so components that neither parser reaches still
        // compare equal.
        Vec3 expected(7.0f, 7.0f, 7.0f), read(7.0f, 7.0f, 7.0f);
        const int count = std::sscanf(text, "%f %f %f", &expected.x, &expected.y, &expected.z);
        EXPECT_EQ(Vec3FromString(text, read), count == 3);
        // The same bits, NaN included, for every number read before a failure.
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof(read)), 0)
            << read.x << " " << read.y << " " << read.z << " against " << expected.x << " " << expected.y << " "
            << expected.z;
    }
}

TEST(Vec4FromString, ParsesFourValues) {
    float f[4] = {};
    EXPECT_TRUE(Vec4FromString("1 2 3 4", f));
    EXPECT_EQ(f[3], 4.0f);
    EXPECT_FALSE(Vec4FromString("1 2 3", f));
    EXPECT_FALSE(Vec4FromString(nullptr, f));
    // The cast gives the null a float pointer type, so the array form is called and not the one
    // for Quat.
    EXPECT_FALSE(Vec4FromString("1 2 3 4", static_cast<float*>(nullptr)));
    Quat q;
    // The text order is x y z w, so the second number lands in y and the last in w.
    EXPECT_TRUE(Vec4FromString("0 0.5 0 -1", q));
    EXPECT_EQ(q.y, 0.5f);
    EXPECT_EQ(q.w, -1.0f);
}

TEST(VectorToString, ThreeDecimals) {
    EXPECT_STREQ(Vec3ToString(Vec3(1.0f, -2.5f, 0.12345f)), "1.000 -2.500 0.123");
    const float f[4] = {1.0f, 2.0f, 3.0f, 4.5f};
    EXPECT_STREQ(Vec4ToString(f), "1.000 2.000 3.000 4.500");
    EXPECT_STREQ(Vec4ToString(Quat(0.0f, 0.0f, 0.0f, 1.0f)), "0.000 0.000 0.000 1.000");
    // A null array gives an empty string, not null.
    EXPECT_STREQ(Vec4ToString(static_cast<const float*>(nullptr)), "");
    // Texts round-trip through the parsers.
    Vec3 v;
    // These values are exact both in binary and with three decimals, which is why plain equality
    // holds. A value such as 0.12345 would come back as 0.123.
    EXPECT_TRUE(Vec3FromString(Vec3ToString(Vec3(10.25f, -3.0f, 7.5f)), v));
    EXPECT_EQ(v, Vec3(10.25f, -3.0f, 7.5f));
}

TEST(ParseColor, TokenForms) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t colour;
    };
    // The number of tokens selects the form. One token is the whole 32-bit value, so "16777215"
    // keeps a top byte of 0. Three are red, green and blue with the top byte set to 255, and a
    // fourth supplies that byte: "200 180 150 255" packs as FF C8 B4 96. Two tokens are refused.
    const Case cases[] = {
        {"255 0 0", true, 0xFFFF0000u},
        {"0x80FF00FF", true, 0x80FF00FFu},
        {"255 0 0 128", true, 0x80FF0000u},
        {"200 180 150 255", true, 0xFFC8B496u},
        {"16777215", true, 0x00FFFFFFu},
        {"  1\t2\n3 ", true, 0xFF010203u},
        {"256 257 -1", true, 0xFF0001FFu}, // each channel modulo 256
        {"1 2", false, 0},
        {"red", false, 0},
        {"-", false, 0},
        {"+0x10", true, 0x10u},
        {"", false, 0},
        {"   ", false, 0},
    };
    for (const Case& c : cases) {
        // The preset value shows that a failed parse writes nothing, not even a colour of 0.
        uint32_t colour = 0x12345678u;
        EXPECT_EQ(ParseColor(c.text, colour), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(colour, c.ok ? c.colour : 0x12345678u) << '"' << c.text << '"';
    }
    uint32_t colour = 7;
    EXPECT_FALSE(ParseColor(nullptr, colour));
    EXPECT_EQ(colour, 7u);
}

TEST(RgbToHsv, SectorsAndGreys) {
    struct Case {
        uint32_t colour;
        // Hue counts sectors of the colour wheel, from 0 to below 6, and not degrees. Saturation
        // and value run from 0 to 1.
        float hue, saturation, value;
    };
    // In 0xFF8000 red is largest and green lies 128 of 255 above blue, so hue is 128 / 255. In
    // 0x8000FF blue is largest, which starts at 4, and red adds 128 / 255. Greys have no spread
    // between channels and black has no maximum to divide by, so hue and saturation must be set to
    // 0 there and not computed.
    const Case cases[] = {
        {0xFF0000u, 0.0f, 1.0f, 1.0f},
        {0xAAFF0000u, 0.0f, 1.0f, 1.0f}, // the top byte is ignored
        {0xFFFF00u, 1.0f, 1.0f, 1.0f},   // tie of R and G goes to the first sector
        {0x00FF00u, 2.0f, 1.0f, 1.0f},
        {0x00FFFFu, 3.0f, 1.0f, 1.0f},
        {0x0000FFu, 4.0f, 1.0f, 1.0f},
        {0xFF00FFu, 5.0f, 1.0f, 1.0f},
        {0xFF8000u, 128.0f / 255.0f, 1.0f, 1.0f},
        {0x8000FFu, 4.0f + 128.0f / 255.0f, 1.0f, 1.0f},
        {0x808080u, 0.0f, 0.0f, 128.0f / 255.0f},
        {0x000000u, 0.0f, 0.0f, 0.0f},
        {0xFF7F7Fu, 0.0f, 128.0f / 255.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // -1 is outside each expected range, so an output that is never written fails the check.
        float h = -1, s = -1, v = -1;
        RgbToHsv(c.colour, h, s, v);
        EXPECT_NEAR(h, c.hue, 1e-6f) << std::hex << c.colour;
        EXPECT_NEAR(s, c.saturation, 1e-6f) << std::hex << c.colour;
        EXPECT_NEAR(v, c.value, 1e-6f) << std::hex << c.colour;
    }
}

TEST(HsvToRgb, SectorsAndOutOfRange) {
    struct Case {
        float hue, saturation, value;
        uint32_t colour;
    };
    // Channels are truncated, not rounded: 0.5 * 255 = 127.5 becomes 0x7F. A hue below 0 or from 6
    // upwards gives 0. NaN must as well, and since comparisons with NaN are false, a range check
    // has to be phrased so that a false comparison rejects the hue.
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 0xFF0000u}, {1.0f, 1.0f, 1.0f, 0xFFFF00u},
        {2.0f, 1.0f, 1.0f, 0x00FF00u}, {3.0f, 1.0f, 1.0f, 0x00FFFFu},
        {4.0f, 1.0f, 1.0f, 0x0000FFu}, {5.0f, 1.0f, 1.0f, 0xFF00FFu},
        {0.5f, 1.0f, 1.0f, 0xFF7F00u}, {0.0f, 0.0f, 0.5f, 0x7F7F7Fu},
        {3.0f, 1.0f, 0.0f, 0x000000u}, {6.0f, 1.0f, 1.0f, 0u},
        {-0.5f, 1.0f, 1.0f, 0u},       {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f, 0u},
        {0.0f, 1.0f, 2.0f, 0xFF0000u}, // components are held to a byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HsvToRgb(c.hue, c.saturation, c.value), c.colour)
            << c.hue << ' ' << c.saturation << ' ' << c.value;
    }
}

TEST(HsvToRgb, RoundTripsPrimariesAndMixes) {
    for (uint32_t colour : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu, 0x336699u, 0xC8B496u, 0x10F0A0u}) {
        float h, s, v;
        RgbToHsv(colour, h, s, v);
        const uint32_t back = HsvToRgb(h, s, v);
        // Truncation may lose at most one per channel.
        for (int shift : {0, 8, 16}) {
            // Both channels become int before the subtraction, because an unsigned difference
            // would wrap when the returned channel is the larger one.
            const int a = int((colour >> shift) & 0xFF);
            const int b = int((back >> shift) & 0xFF);
            EXPECT_LE(std::abs(a - b), 1) << std::hex << colour << " -> " << back;
        }
    }
}

TEST(RayBoxIntersect, FacesAndMisses) {
    const BoundingBox box{Vec3(-1, -1, -1), Vec3(1, 1, 1)};
    struct Case {
        Vec3 origin, direction;
        bool hit;
        Vec3 point;
    };
    // The hit point is origin + t * direction, and t is measured in lengths of the direction
    // vector. From z = 10 going down, t = 9 gives z = 1. The start at z = 200 would need t = 199,
    // beyond the limit of 100.
    const Case cases[] = {
        {Vec3(0, 0, 10), Vec3(0, 0, -1), true, Vec3(0, 0, 1)},         // t = 9 to the Z max face
        {Vec3(0, 0, -10), Vec3(0, 0, 1), true, Vec3(0, 0, -1)},        // Z min face
        {Vec3(0, 5, 0.5f), Vec3(0, -1, 0), true, Vec3(0, 1, 0.5f)},    // Y max face
        {Vec3(-3, 0.25f, 0), Vec3(1, 0, 0), true, Vec3(-1, 0.25f, 0)}, // X min face
        {Vec3(1, 1, 10), Vec3(0, 0, -1), true, Vec3(1, 1, 1)},         // the edge counts
        {Vec3(2, 0, 10), Vec3(0, 0, -1), false, Vec3()},               // passes beside
        {Vec3(0, 0, 10), Vec3(0, 0, 1), false, Vec3()},                // pointing away
        {Vec3(0, 0, 200), Vec3(0, 0, -1), false, Vec3()},              // beyond t = 100
        {Vec3(0, 0, 10), Vec3(0, 0, 0), false, Vec3()},                // no direction
    };
    for (const Case& c : cases) {
        Vec3 out(99, 99, 99);
        EXPECT_EQ(RayBoxIntersect(out, c.origin, box, c.direction), c.hit)
            << c.origin.x << ' ' << c.origin.y << ' ' << c.origin.z;
        // The point is compared after a hit only; this test sets no rule for what out holds after
        // a miss.
        if (c.hit) {
            EXPECT_TRUE(Vec3::IsNear(out, c.point, 1e-5f));
        }
    }
    // A slanted ray enters through the top face first.
    Vec3 out;
    // At t = 2 the ray is at (0, 1, 1), on the edge shared by the Y max and Z max faces, so both
    // faces yield the same point.
    EXPECT_TRUE(RayBoxIntersect(out, Vec3(0, 3, 3), box, Vec3(0, -1, -1)));
    EXPECT_TRUE(Vec3::IsNear(out, Vec3(0, 1, 1), 1e-5f));
}

TEST(SwapBytes32, ReversesEachWordUnaligned) {
    uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The start is offset by one byte, so the words cannot all be aligned. Two words cover indices
    // 1 to 8, the bytes 0 and 9 on either side must stay as they are, and the result points just
    // past the last word.
    void* end = SwapBytes32(bytes + 1, 2);
    EXPECT_EQ(end, bytes + 9);
    const uint8_t expected[10] = {0, 4, 3, 2, 1, 8, 7, 6, 5, 9};
    EXPECT_EQ(std::memcmp(bytes, expected, 10), 0);
    EXPECT_EQ(SwapBytes32(bytes, 0), bytes);
}

TEST(ByteSwapByLayout, Layouts) {
    struct Case {
        // In a layout, c and p each pass over one byte unchanged, s swaps two bytes, i and f four,
        // d and q eight. A number repeats the next field or bracketed group, and count repeats the
        // whole layout.
        const char* layout;
        uint32_t count;
        uint8_t expected[16];
        size_t consumed;
    };
    // Fields are packed with no alignment gaps. In "3(c s c)" each group takes 4 bytes: one kept,
    // two swapped, one kept, so 1 2 3 4 becomes 1 3 2 4, and three groups consume 12. A repeat of
    // 0 consumes nothing, which is why "0i s" swaps just the first two bytes.
    const Case cases[] = {
        {"2s i", 1, {2, 1, 4, 3, 8, 7, 6, 5, 9, 10, 11, 12, 13, 14, 15, 16}, 8},
        {"s", 3, {2, 1, 4, 3, 6, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 6},
        {"f", 4, {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13}, 16},
        {"d q", 1, {8, 7, 6, 5, 4, 3, 2, 1, 16, 15, 14, 13, 12, 11, 10, 9}, 16},
        {"2c s 4p", 1, {1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 8},
        {"3(c s c)", 1, {1, 3, 2, 4, 5, 7, 6, 8, 9, 11, 10, 12, 13, 14, 15, 16}, 12},
        {"2(2(s))", 1, {2, 1, 4, 3, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16}, 8},
        {"12c i", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 15, 14, 13}, 16},
        {"x?i)", 1, {4, 3, 2, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 4}, // others skipped
        {"0i s", 1, {2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 2},
        {"i", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0},
        {"(i", 2, {4, 3, 2, 1, 8, 7, 6, 5, 9, 10, 11, 12, 13, 14, 15, 16}, 8}, // open group runs to the end
    };
    for (const Case& c : cases) {
        uint8_t bytes[16];
        for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(i + 1);
        void* end = ByteSwapByLayout(bytes, c.layout, c.count);
        EXPECT_EQ(static_cast<uint8_t*>(end) - bytes, std::ptrdiff_t(c.consumed)) << c.layout;
        EXPECT_EQ(std::memcmp(bytes, c.expected, 16), 0) << c.layout;
    }
}

TEST(ByteSwapByLayout, BoundedFormStopsAtTheEnd) {
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The second word would pass the end of the 6-byte block: it is left
    // alone and the result points after the first.
    void* end = ByteSwapByLayout(bytes, bytes + 6, "i i", 1);
    EXPECT_EQ(end, bytes + 4);
    const uint8_t expected[8] = {4, 3, 2, 1, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);

    // Many records within the block.
    uint8_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A hundred records would need 200 bytes, but the block ends after four, and the result is the
    // end of the block.
    EXPECT_EQ(ByteSwapByLayout(words, words + 8, "s", 100), words + 8);
    const uint8_t swapped[8] = {2, 1, 4, 3, 6, 5, 8, 7};
    EXPECT_EQ(std::memcmp(words, swapped, 8), 0);

    // A huge repeat of an empty group ends at once; a huge repeat of a field
    // stops at the end.
    EXPECT_EQ(ByteSwapByLayout(words, words + 8, "4000000000()", 4000000000u), words);
    // The repeat number does not fit 32 bits, yet it still has to act as a count large enough to
    // reach the end of the block.
    EXPECT_EQ(ByteSwapByLayout(words, words + 8, "99999999999999c", 1), words + 8);

    // Nesting deeper than the limit is skipped, not followed.
    char deep[2 * kMaxLayoutDepth + 4];
    int n = 0;
    // kMaxLayoutDepth nested groups are already one level too many, so the 'i' inside is not
    // applied and the result is still the start.
    for (int i = 0; i < kMaxLayoutDepth; ++i) deep[n++] = '(';
    deep[n++] = 'i';
    for (int i = 0; i < kMaxLayoutDepth; ++i) deep[n++] = ')';
    deep[n] = '\0';
    EXPECT_EQ(ByteSwapByLayout(words, words + 8, deep, 1), words);

    // Null data returns null. A null end or a null layout returns the data pointer itself, meaning
    // that nothing was consumed.
    EXPECT_EQ(ByteSwapByLayout(nullptr, nullptr, "i", 1), nullptr);
    EXPECT_EQ(ByteSwapByLayout(words, nullptr, "i", 1), words);
    EXPECT_EQ(ByteSwapByLayout(words, words + 8, nullptr, 1), words);
}
