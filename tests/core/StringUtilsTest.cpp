/*
 * Checks the bounded string helpers, from copying, comparing and searching to number parsing,
 * wildcard matching, formatting and the clipboard. Many tests push a table of cases through one
 * function and print the failing text. Null pointers stand beside ordinary input because the
 * result for null is part of what callers rely on. The tests are independent except for the
 * FormatTemp ring of the calling thread, which keeps its position between calls, so its tests
 * compare addresses with their own first result and not with a fixed slot.
 */
#include "core/StringUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>

using namespace kyv;

namespace {
// Hides a null format from the compiler's format checks.
const char* NullFormat() {
    // The pointer itself is volatile, so the compiler has to load it at run time and cannot treat
    // the format as a known null.
    static const char* volatile null = nullptr;
    return null;
}
} // namespace

TEST(StrCopy, BoundedAndTerminated) {
    char buf[6];
    // Filling the buffer with 'x' leaves no stray zero, so the terminator found below must have
    // been written by StrCopy.
    std::memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(StrCopy(buf, sizeof(buf), "abcdefgh"), buf);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(StrCopy(buf, sizeof(buf), "ab"), buf);
    EXPECT_STREQ(buf, "ab");
    // A size of 1 has room for the terminator alone, so the call succeeds with an empty string.
    EXPECT_EQ(StrCopy(buf, 1, "ab"), buf);
    EXPECT_STREQ(buf, "");

    // Known content shows that the refused calls write nothing: a null source with a valid buffer
    // returns null and does not empty the buffer.
    std::strcpy(buf, "keep");
    EXPECT_EQ(StrCopy(nullptr, 6, "a"), nullptr);
    EXPECT_EQ(StrCopy(buf, 0, "a"), nullptr);
    EXPECT_EQ(StrCopy(buf, 6, nullptr), nullptr);
    EXPECT_STREQ(buf, "keep");
}

TEST(StrCopy, CopyNStopsAtCountOrSize) {
    struct Case {
        // count limits the characters taken from the source, while size is the room in the
        // destination with its terminator. The smaller limit wins: count 10 with size 4 stores
        // three characters, "abc".
        size_t count;
        const char* source;
        size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {3, "abcdef", 10, "abc"}, {10, "abcdef", 4, "abc"}, {10, "ab", 10, "ab"}, {0, "abc", 10, ""},
    };
    for (const Case& c : cases) {
        char buf[10];
        EXPECT_EQ(StrCopyN(c.count, c.source, buf, c.size), buf);
        EXPECT_STREQ(buf, c.expected);
    }
    char buf[4];
    EXPECT_EQ(StrCopyN(2, nullptr, buf, 4), nullptr);
    EXPECT_EQ(StrCopyN(2, "a", buf, 0), nullptr);
}

TEST(StrAppend, BoundedAndChecksTheTerminator) {
    char buf[8] = "abc";
    EXPECT_EQ(StrAppend(buf, sizeof(buf), "def"), buf);
    EXPECT_STREQ(buf, "abcdef");
    // "abcdef" and its terminator use 7 of the 8 bytes, so of "ghij" just the 'g' fits.
    EXPECT_EQ(StrAppend(buf, sizeof(buf), "ghij"), buf);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(StrAppend(buf, sizeof(buf), "z"), buf); // full: nothing fits
    EXPECT_STREQ(buf, "abcdefg");
    // Null text counts as nothing to append and still returns the buffer, whereas StrCopy answers
    // a null source with null.
    EXPECT_EQ(StrAppend(buf, sizeof(buf), nullptr), buf);

    // No zero lies within these four bytes. The search for the end must stop at the given size and
    // report null, leaving the bytes as they were.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(StrAppend(unterminated, sizeof(unterminated), "x"), nullptr);
    EXPECT_EQ(std::memcmp(unterminated, "abcd", 4), 0);
    EXPECT_EQ(StrAppend(nullptr, 4, "x"), nullptr);
    EXPECT_EQ(StrAppend(buf, 0, "x"), nullptr);
}

TEST(StrCompare, NullEqualsEmptyAndBytesAreUnsigned) {
    EXPECT_EQ(StrLen(nullptr), 0u);
    EXPECT_EQ(StrLen("abc"), 3u);
    EXPECT_TRUE(StrIsEmpty(nullptr));
    EXPECT_TRUE(StrIsEmpty(""));
    EXPECT_FALSE(StrIsEmpty(" "));

    struct Case {
        const char* a;
        const char* b;
        // The table expects exactly -1, 0 or 1, not just a sign, and the expected values for
        // StrEqual and StrIEqual are derived from the same two columns.
        int cmp, icmp;
    };
    // "\xE9" against "z" fixes the byte order: as unsigned values 233 is above 122, but as a
    // signed char the first would be -23 and sort the other way round.
    const Case cases[] = {
        {nullptr, "", 0, 0},     {nullptr, nullptr, 0, 0}, {nullptr, "a", -1, -1}, {"a", nullptr, 1, 1},
        {"abc", "abd", -1, -1},  {"ABC", "abc", -1, 0},    {"abc", "ab", 1, 1},    {"\xE9", "z", 1, 1},
        {"a[", "A_", 1, -1}, // '[' (0x5B) < '_' (0x5F) but 'a' > 'A'; ignoring case '[' < '_'
    };
    for (const Case& c : cases) {
        // Building a std::string from a null pointer is undefined, so the label replaces null with
        // a text first.
        const std::string label = std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)");
        EXPECT_EQ(StrCmp(c.a, c.b), c.cmp) << label;
        EXPECT_EQ(StrICmp(c.a, c.b), c.icmp) << label;
        EXPECT_EQ(StrEqual(c.a, c.b), c.cmp == 0) << label;
        EXPECT_EQ(StrIEqual(c.a, c.b), c.icmp == 0) << label;
    }
}

TEST(StrCompare, CountedForms) {
    EXPECT_EQ(StrNCmp("abcx", 3, "abcy"), 0);
    // The counted forms are held to a sign here, not to an exact value.
    EXPECT_LT(StrNCmp("abcx", 4, "abcy"), 0);
    EXPECT_EQ(StrNCmp("a", 0, "b"), 0);
    EXPECT_EQ(StrNCmp(nullptr, 5, nullptr), 0);
    EXPECT_LT(StrNCmp(nullptr, 5, "a"), 0);
    // The terminator takes part in the comparison: "ab" ends at index 2, before the count of 5 is
    // reached, and so sorts below "abc".
    EXPECT_LT(StrNCmp("ab", 5, "abc"), 0);

    EXPECT_TRUE(StrNEqual("console", "cons", 4));
    EXPECT_FALSE(StrNEqual("console", "Cons", 4));
    EXPECT_TRUE(StrNIEqual("console", "CONS", 4));
    EXPECT_FALSE(StrNIEqual("con", "CONS", 4));
    EXPECT_TRUE(StrIEqual("Hello", "hELLO"));
}

TEST(StrFind, FirstOccurrenceOrNull) {
    const char* text = "abcabc";
    EXPECT_EQ(StrFind(text, "ca"), text + 2);
    EXPECT_EQ(StrFind(text, "CA"), nullptr);
    EXPECT_EQ(StrFind(text, "x"), nullptr);
    EXPECT_EQ(StrFind(nullptr, "a"), nullptr);
    EXPECT_EQ(StrFind(text, nullptr), nullptr);
}

TEST(StrToNumber, Int) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Parsing is decimal and stops at the first character that does not fit, so "0x10" gives 0 and
    // "  -17xyz" gives -17. Values out of range stop at INT32_MAX or INT32_MIN. A space after the
    // sign ends the number, hence 0 for "- 5".
    const Case cases[] = {
        {nullptr, 0},           {"", 0},          {"42", 42},       {"  -17xyz", -17}, {"+5", 5},
        {"abc", 0},             {"0x10", 0},      {"2147483647", INT32_MAX},           {"-2147483648", INT32_MIN},
        {"99999999999", INT32_MAX},               {"-99999999999", INT32_MIN},         {"- 5", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << (c.text ? c.text : "(null)");
}

TEST(StrToNumber, UIntWithBasePrefix) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    // A leading 0x selects base 16 and a leading 0 base 8: "017" is 1 * 8 + 7 = 15, and "019"
    // stops at the 9 with 1. A minus sign wraps modulo 2^32, so "-2" is 0xFFFFFFFE, while a
    // positive value that is too large stops at the maximum.
    const Case cases[] = {
        {nullptr, 0},        {"123", 123},           {"0x1F", 31},          {"0XfF", 255},
        {"017", 15},         {"019", 1},             {"0x", 0},             {"0xg", 0},
        {" 7", 7},           {"-1", 0xFFFFFFFFu},    {"-2", 0xFFFFFFFEu},   {"4294967295", 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu},                 {"0xFFFFFFFFFF", 0xFFFFFFFFu}, {"xyz", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(StrToUInt(c.text), c.value) << (c.text ? c.text : "(null)");
}

TEST(StrToNumber, FloatStateMachine) {
    struct Case {
        const char* text;
        float value;
    };
    // An exponent without digits is dropped ("1e+" is 1) and a second dot ends the number. Leading
    // blanks are not skipped, unlike in the integer parsers, so " 1" gives 0. "0e99999" must stay
    // 0: multiplying zero by an infinite power of ten would give NaN.
    const Case cases[] = {
        {"-1.5e2", -150.0f}, {"2.5x", 2.5f},   {"e5", 0.0f},     {".5", 0.5f},     {"1e", 1.0f},
        {"1e+", 1.0f},       {"1e-2", 0.01f},  {"+3", 3.0f},     {"-.25", -0.25f}, {"12.5E1", 125.0f},
        {"1.2.3", 1.2f},     {" 1", 0.0f},     {"", 0.0f},       {"-", 0.0f},      {"3.e1", 30.0f},
        {"1e3x", 1000.0f},   {"0e99999", 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(StrToFloat(c.text), c.value) << c.text;
    EXPECT_EQ(StrToFloat(nullptr), 0.0f);
    // These exponents do not fit 32 bits. They must still lead to infinity and zero, not wrap
    // round to some ordinary power.
    EXPECT_TRUE(std::isinf(StrToFloat("1e99999999999999")));
    EXPECT_EQ(StrToFloat("1e-99999999999999"), 0.0f);
}

TEST(StrWords, IsTrueAndIsNumber) {
    struct TrueCase {
        const char* text;
        bool value;
    };
    // The whole text has to match, so a trailing blank makes "yes " false.
    const TrueCase trueCases[] = {
        {"1", true},  {"true", true}, {"TRUE", true}, {"YES", true}, {"yes", true},
        {"on", false}, {"0", false},  {"", false},    {nullptr, false}, {"yes ", false},
    };
    for (const TrueCase& c : trueCases) EXPECT_EQ(StrIsTrue(c.text), c.value) << (c.text ? c.text : "(null)");

    // The accepted form is an optional minus, then digits with at most one dot. The empty text and
    // a lone "-" break none of this and pass, so a true result does not promise a digit.
    const TrueCase numberCases[] = {
        {"123", true}, {"-1.5", true}, {"", true},     {"-", true},   {".5", true},     {"1.", true},
        {"1.2.3", false}, {"+1", false}, {"1e5", false}, {"--1", false}, {"1-", false}, {nullptr, false},
    };
    for (const TrueCase& c : numberCases) EXPECT_EQ(StrIsNumber(c.text), c.value) << (c.text ? c.text : "(null)");
}

TEST(StrMatchWildcard, StarAndQuestionMark) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // The pattern has to cover the whole text. For "a*b" on "aXbXb" the star cannot settle for the
    // first 'b', which would leave "Xb" over; it has to stretch to the last one. A backslash is an
    // ordinary character and does not escape the star after it.
    const Case cases[] = {
        {"*.lua", "init.lua", true},   {"a?c", "abc", true},         {"a?c", "ac", false},
        {"*", "", true},               {"", "", true},                {"", "a", false},
        {"a*", "a", true},             {"*a*b*c*", "xaybzc", true},  {"*a*b*c*", "xaybz", false},
        {"*.LUA", "init.lua", false},  {"scripts\\*\\*.lua", "scripts\\ai\\x.lua", true},
        {"a*b", "aXbXb", true},        {"a*b", "aXbXc", false},      {"??", "a", false},
        {nullptr, "a", false},         {"a", nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrMatchWildcard(c.pattern, c.text), c.match)
            << (c.pattern ? c.pattern : "(null)") << " / " << (c.text ? c.text : "(null)");
    }
}

TEST(IntToString, AllValuesIncludingMostNegative) {
    struct Case {
        int32_t value;
        const char* text;
    };
    // INT32_MIN is the hard case: its magnitude, 2147483648, does not fit int32_t, so it cannot
    // simply be negated.
    const Case cases[] = {{0, "0"}, {7, "7"}, {-7, "-7"}, {1234567890, "1234567890"},
                          {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const Case& c : cases) {
        // The longest text is "-2147483648", 11 characters, so the buffer constant has to be at
        // least 12.
        char buf[kIntToStringSize];
        EXPECT_EQ(IntToString(c.value, buf), buf);
        EXPECT_STREQ(buf, c.text);
    }
    // The size comes from the array type here: four bytes hold "-12" and the terminator, and the
    // remaining digits are dropped.
    char small[4];
    EXPECT_STREQ(IntToString(-12345, small), "-12");
    EXPECT_EQ(IntToString(1, nullptr, 4), nullptr);
}

TEST(StrToLowerPath, OnlyTheGivenRange) {
    char text[] = "ABC/Def/GHI";
    // The range of 7 covers "ABC/Def". The slash at index 3 becomes a backslash, while the one at
    // index 7 lies just outside and stays.
    StrToLowerPath(text, 7);
    EXPECT_STREQ(text, "abc\\def/GHI");
    char high[] = "\xC9X";
    StrToLowerPath(high, 2);
    EXPECT_STREQ(high, "\xC9x");
}

TEST(StrPrintf, BoundedAndAlwaysTerminated) {
    char buf[8];
    EXPECT_EQ(StrPrintf(buf, sizeof(buf), "%d-%s", 12, "ab"), 5);
    EXPECT_STREQ(buf, "12-ab");
    // A cut text returns the number of characters stored, 7, and not the 10 that snprintf would
    // report.
    EXPECT_EQ(StrPrintf(buf, sizeof(buf), "%s", "0123456789"), 7);
    EXPECT_STREQ(buf, "0123456");
    EXPECT_EQ(StrPrintf(nullptr, 8, "x"), -1);
    EXPECT_EQ(StrPrintf(buf, 8, NullFormat()), -1);
    EXPECT_EQ(StrPrintf(buf, 0, "x"), -1);
}

TEST(StrPrintf, FormatToBuffer256CutsAt255) {
    char buf[kFormatBuffer256Size];
    std::memset(buf, 'x', sizeof(buf));
    // 400 characters are cut to 255: 200 times 'a' and 55 times 'b', so index 254 holds a 'b'. The
    // temporary strings live until the end of this statement, long enough for the call.
    FormatToBuffer256(buf, "%s%s", std::string(200, 'a').c_str(), std::string(200, 'b').c_str());
    EXPECT_EQ(std::strlen(buf), 255u);
    EXPECT_EQ(buf[255], '\0');
    EXPECT_EQ(buf[254], 'b');

    std::strcpy(buf, "keep");
    FormatToBuffer256(buf, NullFormat());
    EXPECT_STREQ(buf, "keep");
    FormatToBuffer256(nullptr, "x"); // must not crash
}

TEST(FormatTemp, SixteenRotatingBuffers) {
    const char* first = FormatTemp("%d", 1);
    EXPECT_STREQ(first, "1");
    // The set counts distinct addresses, so a buffer handed out twice within one round would make
    // it smaller than the ring.
    std::set<const char*> seen{first};
    for (int i = 2; i <= kFormatTempBuffers; ++i) seen.insert(FormatTemp("%d", i));
    EXPECT_EQ(seen.size(), size_t(kFormatTempBuffers));
    EXPECT_STREQ(first, "1"); // still valid after 15 further calls
    EXPECT_EQ(FormatTemp("again"), first); // the 17th call reuses the first buffer
    // The old pointer now shows the new text. A result has to be used or copied before the ring
    // comes round again.
    EXPECT_STREQ(first, "again");

    const char* cut = FormatTemp("%s", std::string(3000, 'q').c_str());
    EXPECT_EQ(std::strlen(cut), kFormatTempSize - 1);
    // A null format gives an empty string, not null, so the result can still be read as text.
    EXPECT_STREQ(FormatTemp(NullFormat()), "");
}

TEST(FormatTemp, EachThreadHasItsOwnRing) {
    const char* mine = FormatTemp("main");
    const char* theirs = nullptr;
    std::thread([&] {
        theirs = FormatTemp("worker");
        // Forty calls go round a ring of sixteen more than twice, so a ring shared between threads
        // would have overwritten "main".
        for (int i = 0; i < 40; ++i) FormatTemp("%d", i);
    }).join();
    // Just the address of the worker's buffer is compared. Its text must not be read here, because
    // storage owned by a thread ends with that thread.
    EXPECT_NE(mine, theirs);
    EXPECT_STREQ(mine, "main");
}

TEST(Clipboard, FailsQuietlyWithoutAVideoSubsystem) {
    // No video subsystem is up in the tests: writing fails and reading leaves
    // the buffer as it was.
    EXPECT_FALSE(SetClipboardText(nullptr));
    char buf[16] = "unchanged";
    // Content is checked after a failed read alone, since a clipboard that can be read may hold
    // anything.
    if (!GetClipboardText(buf, sizeof(buf))) {
        EXPECT_STREQ(buf, "unchanged");
    }
    EXPECT_FALSE(GetClipboardText(nullptr, 16));
    EXPECT_FALSE(GetClipboardText(buf, 0));
}
