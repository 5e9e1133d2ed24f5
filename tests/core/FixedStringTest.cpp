/*
 * Checks the fixed-capacity string template and its path-oriented form by comparing results with
 * literal expected text. The general tests cover building, editing, comparing and raw buffer
 * access; the later ones cover joining, splitting and normalizing paths. Many tests walk a local
 * table of cases, building a fresh string per row, so one row cannot affect the next. A shared
 * helper checks length and terminator after operations that might overrun the capacity. Text that
 * does not fit is cut, not reported, so the expected values spell out which characters survive.
 */
#include "core/FixedString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <string>
#include <vector>

using kyv::FixedString;
using kyv::PathString;

namespace {

// Checks the invariant every operation must keep.
template <uint32_t N>
void ExpectValid(const FixedString<N>& s) {
    // A failed ASSERT returns from this helper alone, so the two reads below are skipped when the
    // length is out of range, but the calling test carries on.
    ASSERT_LE(s.Length(), N);
    EXPECT_EQ(s.c_str()[s.Length()], '\0');
    // Also catches a stray terminator inside the text: strlen would stop there and come out
    // smaller than the stored length.
    EXPECT_EQ(std::strlen(s.c_str()), s.Length());
}

// Callers pass c_str() of the returned temporary straight to a constructor. That works because the
// temporary lives until the end of the full expression; keeping the pointer for a later statement
// would leave it dangling.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

} // namespace

TEST(FixedString, ConstructionAndAssignmentCutAtCapacity) {
    FixedString<4> empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_STREQ(empty.c_str(), "");

    FixedString<4> fromNull(static_cast<const char*>(nullptr));
    EXPECT_EQ(fromNull.Length(), 0u);

    FixedString<4> longText("abcdefgh");
    EXPECT_STREQ(longText.c_str(), "abcd");
    ExpectValid(longText);

    const char text[] = "xyz123";
    // The end pointer is exclusive: offsets 1 to 4 give exactly four characters, so nothing is cut
    // here.
    FixedString<4> range(text + 1, text + 5);
    EXPECT_STREQ(range.c_str(), "yz12");

    // An end before the start must count as an empty range; a plain pointer subtraction turned
    // unsigned would give a huge length.
    FixedString<4> reversed(text + 3, text + 1);
    EXPECT_TRUE(reversed.IsEmpty());

    FixedString<8> wider("abcdefgh");
    // Converts between two capacities, so the source may hold more than the target can; the last
    // four characters are dropped.
    FixedString<4> narrower(wider);
    EXPECT_STREQ(narrower.c_str(), "abcd");

    FixedString<4> copy(longText);
    EXPECT_EQ(copy, longText);

    longText = "q";
    EXPECT_STREQ(longText.c_str(), "q");
    longText = static_cast<const char*>(nullptr);
    EXPECT_TRUE(longText.IsEmpty());
}

TEST(FixedString, InsertIntoFullTailKeepsWhatFits) {
    // 250 characters, 10 inserted at 245: the first 6 fill 245..250 and the
    // 5 former tail characters are lost.
    PathString s(Repeat('a', 245).append("TTTTT").c_str());
    // Fatal because the arithmetic below rests on it: with 250 characters and a limit of 251, the
    // insert at 245 has six places to fill.
    ASSERT_EQ(s.Length(), 250u);
    const char ins[] = "0123456789";
    s.Insert(245, ins, ins + 10);
    ExpectValid(s);
    ASSERT_EQ(s.Length(), 251u);
    EXPECT_EQ(std::string(s.c_str() + 245), "012345");
}

TEST(FixedString, InsertMovesTailAndCutsIt) {
    struct Case {
        const char* start;
        uint32_t position;
        const char* insert;
        const char* expected;
    };
    const Case cases[] = {
        {"", 0, "abc", "abc"},
        {"abc", 0, "XY", "XYabc"},
        {"abc", 1, "XY", "aXYbc"},
        {"abc", 3, "XY", "abcXY"},
        {"abc", 99, "XY", "abcXY"},   // position past the end appends
        {"abcdef", 2, "XY", "abXYcd"}, // tail cut at 6
        {"abcdef", 5, "XYZ", "abcdeX"},
        {"abcdef", 6, "XY", "abcdef"}, // full: nothing fits
        {"abc", 1, "", "abc"},
    };
    for (const Case& c : cases) {
        FixedString<6> s(c.start);
        // The range end comes from strlen, so the row with empty text passes two equal pointers
        // and must leave the string as it was.
        s.Insert(c.position, c.insert, c.insert + std::strlen(c.insert));
        ExpectValid(s);
        EXPECT_STREQ(s.c_str(), c.expected) << c.start << " at " << c.position << " + " << c.insert;
    }
}

TEST(FixedString, InsertOfOwnCharactersUsesACopy) {
    FixedString<10> s("abcd");
    // The source range is the string's own buffer, whose tail moves during the insert. Reading it
    // in place would pick up shifted characters; the right result is "a" + "abcd" + "bcd".
    s.Insert(1, s.c_str(), s.c_str() + s.Length());
    EXPECT_STREQ(s.c_str(), "aabcdbcd");
    // Offsets 6 and 7 hold "cd", and adding them brings the length to exactly 10, the capacity.
    s.Append(s.c_str() + 6, s.c_str() + 8);
    EXPECT_STREQ(s.c_str(), "aabcdbcdcd");
    s.Assign(s.c_str() + 2, s.c_str() + 5);
    EXPECT_STREQ(s.c_str(), "bcd");
    s.Assign(s.c_str(), s.c_str() + 2);
    EXPECT_STREQ(s.c_str(), "bc");
}

TEST(FixedString, AppendAndInsertCharTruncateAtCapacity) {
    FixedString<5> s("abcde");
    s.Append("xyz");
    EXPECT_STREQ(s.c_str(), "abcde");
    ExpectValid(s);
    // Inserting into a full string still works in the middle: "cde" moves right by one and the
    // final 'e' falls off.
    s.InsertChar(2, 'Q');
    EXPECT_STREQ(s.c_str(), "abQcd");
    // Position 5 equals the capacity, so there is no place for the character and the string stays
    // unchanged.
    s.InsertChar(5, 'Z');
    EXPECT_STREQ(s.c_str(), "abQcd");
    ExpectValid(s);

    FixedString<5> t("ab");
    t.Append("cdefg");
    EXPECT_STREQ(t.c_str(), "abcde");
    t.Append(static_cast<const char*>(nullptr));
    EXPECT_STREQ(t.c_str(), "abcde");

    FixedString<5> u("a");
    u.InsertChar(u.Length(), 'b');
    u.Append(FixedString<3>("cde"));
    EXPECT_STREQ(u.c_str(), "abcde");
}

TEST(FixedString, EraseFromClampsToTheEnd) {
    struct Case {
        uint32_t position, count;
        const char* expected;
    };
    // A count running past the end removes just what is there: position 4 with count 10 drops
    // "ef". A start at or beyond the length removes nothing.
    const Case cases[] = {
        {0, 2, "cdef"}, {2, 2, "abef"}, {4, 10, "abcd"}, {6, 1, "abcdef"}, {9, 1, "abcdef"}, {1, 0, "abcdef"},
        {0, 6, ""},
    };
    for (const Case& c : cases) {
        FixedString<8> s("abcdef");
        s.EraseFrom(c.position, c.count);
        ExpectValid(s);
        EXPECT_STREQ(s.c_str(), c.expected) << c.position << "," << c.count;
    }
}

TEST(FixedString, CompareEqualityAndOrder) {
    PathString s("abcdef");
    EXPECT_EQ(s.Compare(0, 6, "abcdef", 6), 0);
    EXPECT_EQ(s.Compare(2, 2, "cd", 2), 0);
    EXPECT_LT(s.Compare(2, 2, "cde", 3), 0); // shorter is less
    EXPECT_GT(s.Compare(2, 3, "cd", 2), 0);
    // The first differing character decides before length does: 'c' is below 'd', although the
    // left side is longer.
    EXPECT_LT(s.Compare(0, 6, "abd", 3), 0);
    EXPECT_EQ(s.Compare(4, 99, "ef", 2), 0); // count clamped to the end
    // A start past the end yields an empty piece, which equals empty text.
    EXPECT_EQ(s.Compare(99, 3, "", 0), 0);

    // Bytes compare unsigned: 0xE9 sorts after 'z'.
    PathString high("\xE9");
    EXPECT_GT(high.Compare(0, 1, "z", 1), 0);
    EXPECT_TRUE(PathString("z") < high);

    EXPECT_TRUE(s == "abcdef");
    EXPECT_FALSE(s == "abcde");
    EXPECT_TRUE(s != "abcdeg");
    EXPECT_TRUE(PathString() == static_cast<const char*>(nullptr));
    EXPECT_TRUE(PathString("ab") < PathString("abc"));
    EXPECT_TRUE(PathString("abd") > PathString("abc"));

    // The map orders its keys through operator<, so the entries are given out of order and must
    // come back as "a", "ab", "b".
    std::map<PathString, int> sorted{{"b", 2}, {"a", 1}, {"ab", 3}};
    std::vector<std::string> keys;
    for (const auto& kv : sorted) keys.emplace_back(kv.first.c_str());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b"}));
}

TEST(FixedString, FindAndConcat) {
    const PathString names[] = {"alpha", "beta", "betamax"};
    EXPECT_EQ(kyv::FindFixedString(std::begin(names), std::end(names), "beta"), names + 1);
    // Whole strings must match: "bet" is a prefix of two entries, yet the search returns the end
    // iterator.
    EXPECT_EQ(kyv::FindFixedString(std::begin(names), std::end(names), "bet"), std::end(names));

    FixedString<6> a("abc");
    EXPECT_STREQ(kyv::String_Concat(a, "def").c_str(), "abcdef");
    // The result is limited to six characters like the left operand, so "gh" is lost.
    EXPECT_STREQ(kyv::String_Concat(a, "defgh").c_str(), "abcdef");
    EXPECT_STREQ(a.c_str(), "abc");
}

TEST(FixedString, RawAccessKeepsTheInvariant) {
    FixedString<4> s;
    std::strcpy(s.Data(), "ab");
    // Writing through Data() bypasses the stored length, so it has to be recounted before Length()
    // can be relied on.
    s.RecountLength();
    EXPECT_EQ(s.Length(), 2u);
    s.SetLength(1);
    EXPECT_STREQ(s.c_str(), "a");
    // Four characters plus the terminator take five bytes, the most that may be written into a
    // string of capacity 4.
    std::strcpy(s.Data(), "abcd");
    s.SetLength(99);
    ExpectValid(s);
    EXPECT_EQ(s.Length(), 4u);
    EXPECT_EQ(s[1], 'b');
    EXPECT_EQ(s[4], '\0');
    // An index far beyond the buffer must give the terminator instead of reading foreign memory.
    EXPECT_EQ(s[200], '\0');
}

TEST(PathString, AppendPathJoinsWithOneSeparator) {
    struct Case {
        const char* path;
        const char* part;
        const char* expected;
    };
    // A separator is added when neither side has one and the path is not empty. When both have
    // one, the path's own is kept, so "a/" + "/b" stays "a/b". An empty part adds no trailing
    // separator.
    const Case cases[] = {
        {"a", "b", "a\\b"},     {"a\\", "\\b", "a\\b"}, {"", "b", "b"},      {"", "\\b", "\\b"},
        {"a\\", "b", "a\\b"},   {"a", "\\b", "a\\b"},   {"a/", "/b", "a/b"}, {"a", "", "a"},
        {"a\\", "\\\\b", "a\\\\b"}, // only one leading separator is dropped
    };
    for (const Case& c : cases) {
        PathString s(c.path);
        s.AppendPath(c.part);
        EXPECT_STREQ(s.c_str(), c.expected) << c.path << " + " << c.part;
    }
    PathString s("dir");
    // The count limits how much of the part is read: eight characters are "file.txt".
    s.AppendPathN("file.txt_ignored", 8);
    EXPECT_STREQ(s.c_str(), "dir\\file.txt");
    s.AppendPathN("x", 0);
    EXPECT_STREQ(s.c_str(), "dir\\file.txt");
    s.AppendPath(static_cast<const char*>(nullptr));
    EXPECT_STREQ(s.c_str(), "dir\\file.txt");

    // Cut at capacity.
    PathString full(Repeat('a', 250).c_str());
    // The separator takes the 251st and last place, so none of "bcd" fits.
    full.AppendPath("bcd");
    ExpectValid(full);
    EXPECT_EQ(full.Length(), 251u);
    EXPECT_EQ(full[250], '\\');
}

TEST(PathString, PathPieces) {
    struct Case {
        const char* path;
        const char* parent;
        const char* fileName;
        const char* extension;
        const char* baseName;
    };
    // The extension starts at the last dot of the file name, so the dot in "a.b\c" does not count.
    // A lone trailing dot belongs to neither extension nor base name. The parent loses its
    // separator except after a drive letter, where "c:\" keeps it.
    const Case cases[] = {
        {"c:\\", "", "", "", ""},
        {"c:\\games", "c:\\", "games", "", "games"},
        {"c:/games", "c:/", "games", "", "games"},
        {"textures\\rock.dds", "textures", "rock.dds", ".dds", "rock"},
        {"a.b\\c", "a.b", "c", "", "c"},
        {"file.tar.gz", "", "file.tar.gz", ".gz", "file.tar"},
        {"dir\\file.tar.gz", "dir", "file.tar.gz", ".gz", "file.tar"},
        {"dir/sub/file.", "dir/sub", "file.", "", "file"},
        {"\\root", "", "root", "", "root"},
        {"a\\b\\", "a\\b", "", "", ""},
        {"name", "", "name", "", "name"},
        {"", "", "", "", ""},
        {".hidden", "", ".hidden", ".hidden", ""},
        {"1:\\x", "1:", "x", "", "x"}, // not a drive: no separator kept
    };
    for (const Case& c : cases) {
        const PathString s(c.path);
        EXPECT_STREQ(s.GetParentPath().c_str(), c.parent) << c.path;
        EXPECT_STREQ(s.GetFileName().c_str(), c.fileName) << c.path;
        EXPECT_STREQ(s.GetExtension().c_str(), c.extension) << c.path;
        EXPECT_STREQ(s.GetBaseName().c_str(), c.baseName) << c.path;
    }
}

TEST(PathString, IsAbsolutePath) {
    struct Case {
        const char* path;
        bool absolute;
    };
    // Absolute means a drive letter, colon and separator, or two equal separators in front; the
    // mixed pair "/\" does not qualify. Leading spaces are skipped.
    const Case cases[] = {
        {"c:\\x", true}, {"C:/x", true},    {"  d:\\", true}, {"\\\\server", true}, {"//server", true},
        {"c:", false},   {"c:x", false},    {"\\x", false},   {"/\\x", false},      {"data\\x", false},
        {"", false},     {"1:\\x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathString(c.path).IsAbsolutePath(), c.absolute) << c.path;
}

TEST(PathString, SetExtension) {
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    };
    // Null and empty both remove the extension. The dot may be given or left out, and a path
    // already ending in a dot does not get a second one.
    const Case cases[] = {
        {"mesh.mdl", "dds", "mesh.dds"},
        {"mesh.mdl", ".dds", "mesh.dds"},
        {"mesh.mdl", nullptr, "mesh"},
        {"mesh.mdl", "", "mesh"},
        {"mesh", "dds", "mesh.dds"},
        {"mesh", nullptr, "mesh"},
        {"mesh.", "dds", "mesh.dds"},
        {"a.b\\mesh", "dds", "a.b\\mesh.dds"},
        {"a.b\\mesh", nullptr, "a.b\\mesh"},
        {"a.tar.gz", "zip", "a.tar.zip"},
    };
    for (const Case& c : cases) {
        PathString s(c.path);
        s.SetExtension(c.extension);
        EXPECT_STREQ(s.c_str(), c.expected) << c.path << " / " << (c.extension ? c.extension : "(none)");
    }
    // Cut at capacity.
    PathString full(Repeat('a', 249).c_str());
    // With 249 characters there are two places left, which take the dot and 'd'.
    full.SetExtension("dds");
    ExpectValid(full);
    EXPECT_EQ(std::string(full.c_str() + 249), ".d");
}

TEST(PathString, NormalizePath) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // A leading run of two or more separators shrinks to two, while later runs shrink to one. In
    // "A\xC9Z" the escape ends at 'Z' because that is no hex digit; a following letter from A to F
    // would become part of it.
    const Case cases[] = {
        {"  Data//Textures/Rock.DDS ", "data\\textures\\rock.dds"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"//Server/Share", "\\\\server\\share"},
        {"\\\\\\a", "\\\\a"},
        {"a\\\\\\b\\", "a\\b\\"},
        {"A\xC9Z", "a\xC9z"}, // bytes above 127 stay
        {"a\\..\\B", "a\\..\\b"}, // no folding here
        {"   ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        PathString s(c.path);
        // Taken before the in-place call, so both forms start from the same raw text and must
        // agree.
        const PathString copy = s.GetNormalizedPath();
        s.NormalizePath();
        ExpectValid(s);
        EXPECT_STREQ(s.c_str(), c.expected) << c.path;
        EXPECT_EQ(copy, s);
    }
    PathString unchanged("A/B");
    (void)unchanged.GetNormalizedPath();
    EXPECT_STREQ(unchanged.c_str(), "A/B");
}

TEST(PathString, NormalizeDotDot) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // Each ".." removes the piece before it: "a\b\c\..\..\d" loses "c", then "b", leaving "a\d".
    // With no piece left to remove, the ".." itself goes but the following separator stays, hence
    // "\c" and "\a". Letter case and slashes are normalized as well.
    const Case cases[] = {
        {"a\\b\\..\\c", "a\\c"},
        {"a\\b\\c\\..\\..\\d", "a\\d"},
        {"a\\b\\..\\..\\c", "\\c"},
        {"A/B/../C", "a\\c"},
        {"c:\\games\\..\\x", "c:\\x"},
        {"a\\.\\b", "a\\.\\b"}, // single dots stay
        {"..\\a", "\\a"},
        {"a\\..", ""},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        PathString s(c.path);
        kyv::NormalizeDotDot(s);
        ExpectValid(s);
        EXPECT_STREQ(s.c_str(), c.expected) << c.path;
    }
}

TEST(PathString, ConvertSeparators) {
    PathString s("A/b\\C/");
    // Changes slashes alone: unlike the full normalization, capitals are kept.
    s.ConvertSeparators();
    EXPECT_STREQ(s.c_str(), "A\\b\\C\\");
}
