// Character sets and code pages: the table both ways, single-byte lookups,
// conversions through iconv with replacement, termination and capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/glyphs/CodePages.h"

using namespace kyv::glyphs;

namespace {

// The sixteen pairs must hold in both directions, so no two charsets here may share a code page.
TEST(CodePagesTest, CharsetTableAnswersBothWays) {
    struct Case {
        int32_t charset;
        int32_t codePage;
    };
    const Case cases[] = {
        {0, 1252},   {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950}, {161, 1253}, {162, 1254},
        {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874}, {238, 1250}, {255, 437},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(CodePageFromCharset(c.charset), c.codePage);
        EXPECT_EQ(CharsetFromCodePage(c.codePage), c.charset);
        EXPECT_TRUE(IsKnownCodePage(c.codePage));
        // CodePageByteToUnicode answers 0 for a page it cannot convert, and 'A' is the same
        // character in all these pages, so getting 'A' back shows that the page has a working
        // converter and not just a table row.
        EXPECT_EQ(uint32_t(CodePageByteToUnicode(c.codePage, 'A')), uint32_t(U'A')); // the converter opens
    }
    // Values outside 0 to 255 must not be cut down to a byte: 256 would become 0 and answer 1252,
    // and -1 would become 255 and answer 437.
    for (int32_t charset : {kCharsetDefault, kCharsetSymbol, 77, -1, 256}) {
        SCOPED_TRACE(charset);
        EXPECT_EQ(CodePageFromCharset(charset), -1);
    }
    // UTF-8 converts in the tests below but belongs to no charset, so the reverse lookup answers
    // -1 for it just as for an unknown page.
    for (int32_t codePage : {-1, 0, 1200, kCodePageUtf8, 12345}) {
        SCOPED_TRACE(codePage);
        EXPECT_EQ(CharsetFromCodePage(codePage), -1);
    }
}

TEST(CodePagesTest, MultiBytePagesAreTheCjkPagesAndUtf8) {
    for (int32_t codePage : {932, 936, 949, 950, 1361, 65001})
        EXPECT_TRUE(IsMultiByteCodePage(codePage)) << codePage;
    // Unknown pages such as -1 and 0 count as not multi-byte; there is no separate error answer.
    for (int32_t codePage : {437, 874, 1250, 1251, 1252, 1258, -1, 0})
        EXPECT_FALSE(IsMultiByteCodePage(codePage)) << codePage;
}

TEST(CodePagesTest, SingleBytesMapToTheirCharacters) {
    struct Case {
        int32_t codePage;
        uint8_t byte;
        char32_t expected;
    };
    // A result of 0 covers several situations: a byte the page leaves undefined (0x81 in 1252), a
    // lead byte that is no character alone (0x82 in 932, 0xC3 in UTF-8), an unknown page, and byte
    // 0 itself. Byte 0xB1 in 932 shows that a multi-byte page still has single-byte characters
    // above 0x7F.
    const Case cases[] = {
        {1251, 0xC0, 0x0410}, {1251, 0xFF, 0x044F}, {1252, 0x80, 0x20AC}, {1252, 0x81, 0},  {1252, 'A', U'A'},
        {1250, 0xA5, 0x0104}, {1253, 0xC1, 0x0391}, {437, 0xDB, 0x2588},  {932, 'A', U'A'}, {932, 0x82, 0},
        {932, 0xB1, 0xFF71},  {65001, 0xC3, 0},     {12345, 'A', 0},      {1252, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codePage << " byte " << int(c.byte));
        EXPECT_EQ(uint32_t(CodePageByteToUnicode(c.codePage, c.byte)), uint32_t(c.expected));
    }
}

TEST(CodePagesTest, ByteTableMatchesSingleLookups) {
    for (int32_t codePage : {874, 1250, 1251, 1252, 1255, 1258, 932, 949}) {
        SCOPED_TRACE(codePage);
        char32_t table[256];
        // The array is uninitialised, so the test has to stop here on failure and not go on to
        // compare indeterminate entries.
        ASSERT_TRUE(CodePageByteTable(codePage, table));
        for (int byte = 0; byte < 256; ++byte)
            EXPECT_EQ(uint32_t(table[byte]), uint32_t(CodePageByteToUnicode(codePage, uint8_t(byte))))
                << byte;
    }
    char32_t table[256];
    // A nonzero mark in one entry makes the check below meaningful: the failing call must clear
    // the table, not leave old contents behind.
    table[7] = 7;
    EXPECT_FALSE(CodePageByteTable(12345, table));
    EXPECT_EQ(uint32_t(table[7]), 0u);
}

TEST(CodePagesTest, TextRoundTripsThroughEachPage) {
    struct Case {
        int32_t codePage;
        std::u16string wide;
        std::string narrow;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\x80"
    // followed directly by 5 would be read as the single escape \x805. The UTF-8 row mixes
    // characters of one, three and four bytes, so 8 bytes stand against 4 UTF-16 units, the last
    // two being a surrogate pair.
    const Case cases[] = {
        {1251, u"\u041F\u0440\u0438\u0432\u0435\u0442", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {1252, u"Caf\u00E9 \u20AC5",
         "Caf\xE9 \x80"
         "5"},
        {1250, u"\u0141\u00F3d\u017A",
         "\xA3\xF3"
         "d\x9F"},
        {65001, u"A\u65E5\U0001F600", "A\xE6\x97\xA5\xF0\x9F\x98\x80"},
        {932, u"\u65E5\u672C", "\x93\xFA\x96\x7B"},
        {1252, u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        char narrow[64];
        size_t bytes = Utf16ToCodePage(c.codePage, c.wide.data(), c.wide.size(), narrow, sizeof(narrow));
        EXPECT_EQ(std::string(narrow, bytes), c.narrow);
        // The returned count leaves out the terminator, which therefore sits exactly at that
        // index.
        EXPECT_EQ(narrow[bytes], 0);
        char16_t wide[64];
        size_t units = CodePageToUtf16(c.codePage, c.narrow.data(), c.narrow.size(), wide, 64);
        EXPECT_EQ(std::u16string(wide, units), c.wide);
        EXPECT_EQ(wide[units], 0);
    }
}

TEST(CodePagesTest, InvalidSequencesBecomeQuestionMarks) {
    struct NarrowCase {
        int32_t codePage;
        std::string narrow;
        std::u16string wide;
    };
    // The number of question marks is part of the contract: a sequence cut short gives one for all
    // its bytes (E6 97 becomes a single mark), while the overlong C0 AF gives one for each byte.
    const NarrowCase narrowCases[] = {
        {65001,
         "a\xFF"
         "b",
         u"a?b"},                      // invalid byte in the middle
        {65001, "ab\xE6\x97", u"ab?"}, // sequence cut at the end
        {65001,
         "\xC0\xAF"
         "c",
         u"??c"},              // overlong form
        {932, "x\x82", u"x?"}, // lone lead byte
    };
    for (const NarrowCase& c : narrowCases) {
        SCOPED_TRACE(c.narrow);
        char16_t wide[16];
        size_t units = CodePageToUtf16(c.codePage, c.narrow.data(), c.narrow.size(), wide, 16);
        EXPECT_EQ(std::u16string(wide, units), c.wide);
    }
    struct WideCase {
        int32_t codePage;
        std::u16string wide;
        std::string narrow;
    };
    const WideCase wideCases[] = {
        {1252, u"a\u0410b", "a?b"}, // no such character in the page
        {65001,
         u"a\xD800"
         "b",
         "a?b"},                   // lone high surrogate
        {65001, u"a\xDC00", "a?"}, // lone low surrogate at the end
        {1251, u"\u00E9\u0416", "?\xC6"},
    };
    for (const WideCase& c : wideCases) {
        SCOPED_TRACE(c.narrow);
        char narrow[16];
        size_t bytes = Utf16ToCodePage(c.codePage, c.wide.data(), c.wide.size(), narrow, sizeof(narrow));
        EXPECT_EQ(std::string(narrow, bytes), c.narrow);
    }
}

TEST(CodePagesTest, OutputStopsAtItsCapacityWithATerminator) {
    // Guards past the capacity must stay untouched.
    char narrow[8];
    std::memset(narrow, 'G', sizeof(narrow));
    // The capacity includes the terminator, so 4 leaves room for three characters, and index 4 is
    // the first element the call may not touch.
    EXPECT_EQ(Utf16ToCodePage(1252, u"abcdef", 6, narrow, 4), 3u);
    EXPECT_STREQ(narrow, "abc");
    EXPECT_EQ(narrow[4], 'G');

    // A multi-byte character that does not fit whole is left out.
    std::memset(narrow, 'G', sizeof(narrow));
    // After 'a' and the space kept for the terminator, 2 of the 4 bytes are free, but this
    // character needs 3 in UTF-8.
    EXPECT_EQ(Utf16ToCodePage(65001, u"a\u65E5", 2, narrow, 4), 1u);
    EXPECT_STREQ(narrow, "a");
    EXPECT_EQ(narrow[4], 'G');

    char16_t wide[8];
    std::fill(std::begin(wide), std::end(wide), u'G');
    EXPECT_EQ(CodePageToUtf16(65001, "a\xF0\x9F\x98\x80", 5, wide, 3), 1u); // no half surrogate pair
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(wide[3], u'G');

    std::fill(std::begin(wide), std::end(wide), u'G');
    // A capacity of 1 holds just the terminator; a capacity of 0 allows no write at all, and a
    // null output answers 0 whatever capacity is given.
    EXPECT_EQ(CodePageToUtf16(1252, "abc", 3, wide, 1), 0u);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[1], u'G');
    EXPECT_EQ(CodePageToUtf16(1252, "abc", 3, wide, 0), 0u);
    EXPECT_EQ(wide[1], u'G');
    EXPECT_EQ(CodePageToUtf16(1252, "abc", 3, nullptr, 8), 0u);

    // Unknown pages and null input give an empty, terminated result.
    wide[0] = u'G';
    EXPECT_EQ(CodePageToUtf16(12345, "abc", 3, wide, 8), 0u);
    EXPECT_EQ(wide[0], 0);
    // Marked again so that the zero found afterwards must come from this call.
    narrow[0] = 'G';
    EXPECT_EQ(Utf16ToCodePage(1252, nullptr, 3, narrow, 8), 0u);
    EXPECT_EQ(narrow[0], 0);
}

} // namespace
