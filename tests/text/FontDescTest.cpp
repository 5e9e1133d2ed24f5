// Font descriptions: the text block reader (keys, name tables, forced
// HOMEMADE, signed code pages, refused long names), the writer and its round
// trip, the script-table reader, validity and equality, and block skipping.
#include <gtest/gtest.h>

#include <string>

#include "TextTestSupport.h"
#include "core/Lexan.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "text/FontDesc.h"

using namespace kyv;

namespace {

using FontDescTest = kyv::test::TextFixture<>;

// The parameters follow the order of the expected-value tables (style, creation type, mono, code
// page), while TestFontDesc takes code page and mono first. Numbers and bool convert into each
// other silently, so a swapped pair would still compile.
FontDesc MakeDesc(const char* name, int32_t style, int32_t creationType, bool mono, int32_t codePage, bool hiero,
                  bool system) {
    FontDesc desc = kyv::test::TestFontDesc(name, codePage, mono, style, creationType);
    desc.isHieroglyphic = hiero;
    desc.isSystem = system;
    return desc;
}

// Reads a description from text; the token after the block is stored in
// *next ("" at the end of the text).
bool ReadDesc(const std::string& text, bool forceHomemade, FontDesc& desc, std::string* next = nullptr) {
    Lexan lexan;
    // EXPECT and not ASSERT, because the fatal gtest macros can only be used in functions that
    // return void.
    EXPECT_TRUE(lexan.LoadMemory(text.data(), text.size(), "desc"));
    // The result is held back because the same lexan must still hand out the token that follows
    // the block.
    const bool ok = desc.Read(lexan, forceHomemade);
    if (next) {
        // The token is only a begin pointer and a length, so its characters are copied into a
        // string before the lexan goes out of scope.
        LexanToken token;
        *next = lexan.ReadToken(token) ? std::string(token.m_begin, token.Length()) : "";
    }
    return ok;
}

} // namespace

TEST_F(FontDescTest, TextReaderTakesKeysAndSkipsEverythingElse) {
    // 35 characters is the longest name the reader takes; a later test checks that 36 are refused.
    const std::string name35(35, 'n');
    struct Case {
        const char* what;
        std::string text;
        bool forceHomemade;
        // The expected return value of Read. The description is compared in the invalid cases too,
        // so a refused block must still hold the values that were read from it.
        bool valid;
        FontDesc expected;
    };
    // In the expected values, styles 0 to 3 are NORMAL, BOLD, ITALIC and BOLD_ITALIC, and creation
    // types 0 and 1 are WINDOWS and HOMEMADE. A code page of -1 means the key was absent, except
    // in the case that writes -1 out. An absent creation type leaves 0, but an unknown word gives
    // 1.
    const Case cases[] = {
        {"every key, strings and words",
         "FontDesc { fontName \"DejaVu Sans\" codePage 1251 isHieroglyphic 0 isMonospaced 1 style \"BOLD_ITALIC\" "
         "creationType WINDOWS isSystem 1 }",
         false, true, MakeDesc("DejaVu Sans", 3, 0, true, 1251, false, true)},
        {"a word as the name, unknown words skipped", "{ junk fontName Courier 17 style ITALIC other }", false, true,
         MakeDesc("Courier", 2, 0, false, -1, false, false)},
        {"unknown style reads NORMAL, unknown creation type HOMEMADE",
         "{ fontName \"A\" style \"HEAVY\" creationType \"FILE\" }", false, true,
         MakeDesc("A", 0, 1, false, -1, false, false)},
        {"names are case-sensitive", "{ fontName \"A\" style \"bold\" creationType \"windows\" }", false, true,
         MakeDesc("A", 0, 1, false, -1, false, false)},
        {"forceHomemade overrides WINDOWS", "{ fontName \"A\" creationType \"WINDOWS\" }", true, true,
         MakeDesc("A", 0, 1, false, -1, false, false)},
        {"forceHomemade without a creation type", "{ fontName \"A\" }", true, true,
         MakeDesc("A", 0, 1, false, -1, false, false)},
        {"a negative code page keeps its sign", "{ fontName \"A\" codePage -1 }", false, true,
         MakeDesc("A", 0, 0, false, -1, false, false)},
        {"a fractional number is truncated", "{ fontName \"A\" codePage 1250.9 isMonospaced 0.5 }", false, true,
         MakeDesc("A", 0, 0, false, 1250, false, false)},
        {"a number key over a word reads 0", "{ fontName \"A\" isMonospaced yes codePage x }", false, true,
         MakeDesc("A", 0, 0, false, 0, false, false)},
        {"no name: invalid", "{ codePage 1252 }", false, false, MakeDesc("", 0, 0, false, 1252, false, false)},
        {"system and hieroglyphic: invalid", "{ fontName \"A\" isSystem 1 isHieroglyphic 1 }", false, false,
         MakeDesc("A", 0, 0, false, -1, true, true)},
        {"35 characters fit", "{ fontName \"" + name35 + "\" }", false, true,
         MakeDesc(name35.c_str(), 0, 0, false, -1, false, false)},
        {"the end of the text ends the block", "fontName \"A\" style BOLD", false, true,
         MakeDesc("A", 1, 0, false, -1, false, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new description for each case, so a key that the text leaves out shows its default and
        // not a value from the case before.
        FontDesc desc;
        EXPECT_EQ(ReadDesc(c.text, c.forceHomemade, desc), c.valid);
        EXPECT_EQ(desc, c.expected) << desc.fontName.c_str() << " style " << desc.style << " creation "
                                    << desc.creationType << " cp " << desc.codePage;
    }
}

// The block names no font, so "Kept" survives the read while style, creation type, code page and
// flags fall back to their defaults.
TEST_F(FontDescTest, TextReaderStopsAtTheClosingBraceAndResetsAllButTheName) {
    FontDesc desc = MakeDesc("Kept", 3, 1, true, 1250, true, false);
    std::string next;
    // The read succeeds although no fontName key was seen, because the name already held is enough
    // to make the description valid.
    EXPECT_TRUE(ReadDesc("{ \"}\" } after", false, desc, &next));
    EXPECT_EQ(desc, MakeDesc("Kept", 0, 0, false, -1, false, false));
    EXPECT_EQ(next, "after"); // a quoted brace does not end the block, the bare one is consumed
}

TEST_F(FontDescTest, TextReaderRefusesANameLongerThan35Characters) {
    const std::string name36(36, 'x');
    // The limit has to hold on both paths, for a quoted string and for a bare word.
    for (const std::string& text : {"{ fontName \"" + name36 + "\" }", "{ fontName " + name36 + " }"}) {
        SCOPED_TRACE(text);
        // Cleared so that the error found below belongs to this round and not to the one before.
        m_log.Clear();
        FontDesc desc;
        std::string next;
        EXPECT_FALSE(ReadDesc(text + " next", false, desc, &next));
        EXPECT_EQ(desc.fontName.Length(), 0u); // refused, not cut
        // The refusal does not stop the reader halfway: the rest of the block is consumed, and a
        // caller can go on with the token after the brace.
        EXPECT_EQ(next, "next");
        EXPECT_TRUE(m_log.Contains(LOG_ERROR, "FontDesc: font name 'xxx")) << testing::PrintToString(m_log.Lines());
    }
}

TEST_F(FontDescTest, WriterProducesTheBlockAndReadsBackAsHomemade) {
    // Creation type 0 is WINDOWS, yet the text expected below says HOMEMADE: the writer puts that
    // word whatever the description holds.
    const FontDesc desc = MakeDesc("DejaVu Sans", 2, 0, true, 1251, false, true);
    bool ok = false;
    const std::string text =
        WriteThroughServer("desc.txt", [&](TextFileWriter& writer) { return desc.Write(writer); }, &ok);
    EXPECT_TRUE(ok);
    // The whole text is compared, so key order, tabs, the leading newline and the missing newline
    // at the end are all part of the format.
    EXPECT_EQ(text, "\n\tFontDesc\n\t{\n\t\tfontName \"DejaVu Sans\"\n\t\tcodePage 1251\n\t\tisHieroglyphic 0"
                    "\n\t\tisMonospaced 1\n\t\tstyle \"ITALIC\"\n\t\tcreationType \"HOMEMADE\"\n\t\tisSystem 1\n\t}");

    // The names and numbers that are easiest to lose on the way: a quote and a backslash that need
    // escaping, a negative code page, and a hieroglyphic description.
    const FontDesc cases[] = {
        desc,
        MakeDesc("Quote\"Back\\slash", 3, 1, false, -1, true, false),
        MakeDesc("x", 0, 0, false, 932, true, false),
    };
    for (const FontDesc& original : cases) {
        SCOPED_TRACE(original.fontName.c_str());
        const std::string written =
            WriteThroughServer("round.txt", [&](TextFileWriter& writer) { return original.Write(writer); });
        FontDesc back;
        // forceHomemade stays false, so the HOMEMADE found afterwards can only come from the
        // written text.
        EXPECT_TRUE(ReadDesc(written, false, back));
        FontDesc expected = original;
        // The one field that may change on the round trip: the first and third descriptions start
        // as WINDOWS.
        expected.creationType = FontDesc::kCreationHomemade;
        EXPECT_EQ(back, expected) << back.fontName.c_str() << " cp " << back.codePage;
    }
}

TEST_F(FontDescTest, TableReaderReadsTypedFieldsOnly) {
    ScriptServer& server = GetScriptServer();
    // The tables are built by running script text, so the server has to be up before the first
    // case; it is shut down after the last.
    ASSERT_TRUE(server.Init());
    struct Case {
        const char* table;
        bool valid;
        FontDesc expected;
    };
    // An out-of-range style (4) or creation type (2) is stored as read and then fails validity,
    // whereas a name of 36 characters is not stored and leaves the name empty. A value of the
    // wrong type counts as absent.
    const Case cases[] = {
        {"{fontName='DejaVu Sans', codePage=1251, isHieroglyphic=false, isMonospaced=true, style=3, "
         "creationType=1, isSystem=true}",
         true, MakeDesc("DejaVu Sans", 3, 1, true, 1251, false, true)},
        // Flags count only as booleans; style and creation type only as numbers.
        {"{fontName='A', isMonospaced=1, isSystem='yes', style='BOLD', creationType='HOMEMADE'}", true,
         MakeDesc("A", 0, 0, false, -1, false, false)},
        {"{fontName='A', codePage=1250.5}", true, MakeDesc("A", 0, 0, false, 1250, false, false)},
        {"{codePage=1252}", false, MakeDesc("", 0, 0, false, 1252, false, false)},
        {"{fontName='A', style=4}", false, MakeDesc("A", 4, 0, false, -1, false, false)},
        {"{fontName='A', creationType=2}", false, MakeDesc("A", 0, 2, false, -1, false, false)},
        {"{fontName='A', isSystem=true, isHieroglyphic=true}", false, MakeDesc("A", 0, 0, false, -1, true, true)},
        {"{fontName=string.rep('y', 36)}", false, MakeDesc("", 0, 0, false, -1, false, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // Each round assigns the same global again, so GetTable below finds the table of the
        // current case.
        const std::string script = std::string("descTable = ") + c.table;
        ASSERT_TRUE(server.ExecuteString(script.c_str(), "table")) << server.GetLastMessage();
        ScriptDict table;
        ASSERT_TRUE(server.GetGlobals().GetTable("descTable", table));
        // The description starts out filled to show that every field is reset first. That includes
        // the name, unlike in the text reader: a table without fontName ends with an empty name,
        // not with "Old".
        FontDesc desc = MakeDesc("Old", 2, 1, true, 5, true, false);
        EXPECT_EQ(desc.ReadFromScriptTable(table), c.valid);
        EXPECT_EQ(desc, c.expected) << desc.fontName.c_str() << " style " << desc.style << " cp " << desc.codePage;
    }
    server.Shutdown();
}

TEST_F(FontDescTest, ValidityAndEquality) {
    // A default description has no name, and that alone makes it invalid.
    EXPECT_FALSE(FontDesc{}.IsValid());
    FontDesc cleared = MakeDesc("A", 3, 1, true, 1251, true, false);
    cleared.Clear();
    EXPECT_EQ(cleared, FontDesc{});
    EXPECT_EQ(cleared.codePage, -1);

    const FontDesc base = MakeDesc("Face", 1, 0, false, 1252, false, false);
    EXPECT_TRUE(base.IsValid());
    // The copy is renewed before each change, so each inequality is caused by one field alone.
    FontDesc other = base;
    EXPECT_EQ(other, base);
    other.fontName = "face"; // names compare case-sensitively
    EXPECT_NE(other, base);
    other = base;
    other.fontName = "Face "; // and by length
    EXPECT_NE(other, base);
    other = base;
    other.isSystem = true;
    EXPECT_NE(other, base);
    other = base;
    // One below the lowest style; the upper end, 4, is covered by the script-table cases.
    other.style = -1;
    EXPECT_FALSE(other.IsValid());
}

TEST_F(FontDescTest, NameTablesConvertBothWays) {
    for (int32_t style = 0; style < 4; ++style) EXPECT_EQ(FontStyleFromName(FontStyleName(style)), style);
    // Out of range gives an empty string and not null, so the result can be printed or compared
    // without a check.
    EXPECT_STREQ(FontStyleName(4), "");
    EXPECT_EQ(FontStyleFromName(nullptr), FontDesc::kStyleNormal);
    EXPECT_EQ(FontCreationTypeFromName("WINDOWS"), FontDesc::kCreationWindows);
    EXPECT_EQ(FontCreationTypeFromName("HOMEMADE"), FontDesc::kCreationHomemade);
    // The whole word has to match; starting with WINDOWS is not enough.
    EXPECT_EQ(FontCreationTypeFromName("WINDOWSX"), FontDesc::kCreationHomemade);
    EXPECT_EQ(FontCreationTypeFromName(nullptr), FontDesc::kCreationHomemade);
    EXPECT_STREQ(FontCreationTypeName(-1), "");
}

// The skipper starts at depth one, as if the opening brace had already been read. In the second
// case the depth runs 2, 3, 2, 3, 2, 1, 0, so the third brace in a row is the one that ends the
// block.
TEST_F(FontDescTest, SkippingABlockCountsBracesFromOne) {
    struct Case {
        const char* text;
        const char* next;
    };
    const Case cases[] = {
        {"a b } next", "next"},
        {"{ { x } { } } } next", "next"},
        {"\"}\" \"{\" } next", "next"}, // quoted braces are words
        {"{ never closed", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Lexan lexan;
        const std::string text = c.text;
        // For the empty case nothing is loaded, so the skipper also runs on a lexan that was never
        // given a text and must return.
        if (!text.empty()) {
            ASSERT_TRUE(lexan.LoadMemory(text.data(), text.size(), "skip"));
        }
        SkipFontBlock(lexan);
        LexanToken token;
        const std::string next = lexan.ReadToken(token) ? std::string(token.m_begin, token.Length()) : "";
        EXPECT_EQ(next, c.next);
    }
}
