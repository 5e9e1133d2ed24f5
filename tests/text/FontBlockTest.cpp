// The Font block of font files: Symbol records, page file names, reading the
// rest of a block (pages, symbols, malformed parts) and the write -> read
// round trip of a TrueType atlas with its TGA pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TextTestSupport.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "text/FontInternal.h"
#include "render/Texture.h"

using namespace kyv;

namespace {

// Builds font files in a temporary data tree and runs the block reader on text held in memory.
// Page images must be real indexed files because the reader loads them through the file server,
// while the block itself never needs to exist on disk.
class FontBlockTest : public kyv::test::TextFixture<> {
protected:
    // A 4 x 4 uncompressed 32-bit TGA in data/<name>, entered into the index.
    void PutPage(const std::string& name) {
        Folder().Put(name, kyv::test::TgaPage(4, 4));
        // The page must be in the file server's index as well as on disk, or the reader would
        // report it as missing.
        ASSERT_TRUE(GetFileServer()->AddFile(DataPath(name).c_str())) << name;
    }

    // Runs LoadFromFile over text as the rest of a block of fonts\test.fnt;
    // *next receives the token after it ("" at the end).
    bool LoadBlock(FontInternal& atlas, const std::string& text, std::string* next = nullptr) {
        // Starts where the font manager stops: the Font keyword, the opening brace, the FontDesc
        // and the height in points are already consumed, so desc and height are passed in as
        // arguments.
        Lexan lexan;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns bool.
        EXPECT_TRUE(lexan.LoadMemory(text.data(), text.size(), "block"));
        FontDesc desc;
        desc.fontName = "Test";
        desc.creationType = FontDesc::kCreationHomemade;
        desc.codePage = 1252;
        // Page names in the block are relative to the directory of this path, so "p0.tga" is found
        // as fonts/p0.tga. The name Test and the height 8 form the "Test_8.000" seen in the
        // messages.
        const bool ok = atlas.LoadFromFile(lexan, "fonts\\test.fnt", desc, 8.0f);
        if (next) {
            // The next token shows whether the reader stopped exactly behind the closing brace of
            // its block, on success and on failure alike.
            LexanToken token;
            *next = lexan.ReadToken(token) ? std::string(token.m_begin, token.Length()) : "";
        }
        return ok;
    }
};

using Atlas = kyv::test::OwnedAtlas;

using kyv::test::TestFontDesc;

TEST_F(FontBlockTest, SymbolReaderTakesOneCharacterValuesAndSignedNumbers) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        uint8_t value;
        int32_t page;
        float tcs[4];
        float abc[3];
        const char* message;
    };
    // The texts start behind the opening brace of a Symbol. tcs holds the page and then four
    // coordinates in steps of 1/4096, so 2048 reads as 0.5. Without a tcs key the page stays -1.
    // In the rows that fail, only the message is compared and the other columns are fillers.
    const Case cases[] = {
        {"plain", "value \"A\" tcs 0 0 0 2048 4096 abc 1 6 1 }", true, 'A', 0, {0, 0, 0.5f, 1.0f}, {1, 6, 1}, ""},
        {"escaped quote", "value \"\\\"\" tcs 1 4096 0 0 0 abc -1 10 -2 }", true, '"', 1, {1, 0, 0, 0}, {-1, 10, -2},
         ""},
        {"escaped backslash, keys in any order", "abc 0 3 0 value \"\\\\\" }", true, '\\', -1, {0, 0, 0, 0},
         {0, 3, 0}, ""},
        {"a high byte", "value \"\xE9\" }", true, 0xE9, -1, {0, 0, 0, 0}, {0, 0, 0}, ""},
        {"unknown keys skipped, end of text ends the block", "junk 5 value \"z\"", true, 'z', -1, {0, 0, 0, 0},
         {0, 0, 0}, ""},
        {"empty value", "value \"\" }", false, 0, -1, {0, 0, 0, 0}, {0, 0, 0},
         "SymbolInfo::LoadFromFile: invalid value: "},
        {"two characters", "value \"ab\" }", false, 0, -1, {0, 0, 0, 0}, {0, 0, 0},
         "SymbolInfo::LoadFromFile: invalid value: ab"},
        {"a long escape text", "value \"\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\" }", false, 0, -1,
         {0, 0, 0, 0}, {0, 0, 0}, "SymbolInfo::LoadFromFile: invalid value: AAAAAAAAAAAA"},
        {"a control character has no glyph", "value \"\\n\" }", false, 0, -1, {0, 0, 0, 0}, {0, 0, 0},
         "SymbolInfo::LoadFromFile: invalid value: \n"},
        {"value without a token", "value", false, 0, -1, {0, 0, 0, 0}, {0, 0, 0},
         "SymbolInfo::LoadFromFile: cannot read token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is shared by the cases, so it is cleared to keep an earlier message from
        // satisfying a later check.
        m_log.Clear();
        Lexan lexan;
        ASSERT_TRUE(lexan.LoadMemory(c.text.data(), c.text.size(), "symbol"));
        SymbolInfo symbol;
        // A non-zero start value, so that the check for 0 below proves the reader resets the
        // field.
        symbol.virtualAdvance = 5.0f;
        EXPECT_EQ(symbol.LoadFromFile(lexan), c.ok);
        if (!c.ok) {
            // Messages quote the value after its escapes are decoded: the twelve \x41 in the file
            // appear as twelve letters A.
            EXPECT_TRUE(m_log.Has(LOG_ERROR, c.message)) << testing::PrintToString(m_log.Lines());
            continue;
        }
        EXPECT_EQ(symbol.value, c.value);
        EXPECT_EQ(symbol.page, c.page);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(symbol.tcs[k], c.tcs[k]) << k;
        EXPECT_EQ(symbol.a, c.abc[0]);
        EXPECT_EQ(symbol.b, c.abc[1]);
        EXPECT_EQ(symbol.c, c.abc[2]);
        EXPECT_EQ(symbol.virtualAdvance, 0.0f);
    }
}

// Coordinates are written as whole steps of 1/4096, rounded to the nearest, and the a, b and c
// values as integers without their fraction. Saving therefore loses precision, and the text read
// back gives a as -1, not -1.7.
TEST_F(FontBlockTest, SymbolWriterRoundsCoordinatesAndEscapesTheValue) {
    SymbolInfo symbol;
    symbol.value = '"';
    symbol.page = 2;
    // 0.5 * 4096 = 2048 and 0.25 * 4096 = 1024. The page number 2 goes in front of them on the tcs
    // line.
    symbol.tcs[0] = 0.5f;
    symbol.tcs[1] = 0.25f;
    symbol.tcs[2] = 0.50012f; // 2048.49 rounds to 2048
    symbol.tcs[3] = 1.0f;
    symbol.a = -1.7f; // truncated toward zero
    symbol.b = 10.9f;
    symbol.c = 2.0f;
    bool ok = false;
    const std::string text =
        WriteThroughServer("symbol.txt", [&](TextFileWriter& writer) { return symbol.Save(writer); }, &ok);
    EXPECT_TRUE(ok);
    // The record begins with a line break and ends without one, so the writer of the surrounding
    // list needs no separators. The quote is escaped because a bare one would end the token early.
    EXPECT_EQ(text, "\n\t\tSymbol\n\t\t{\n\t\t\tvalue \"\\\"\"\n\t\t\ttcs 2 2048 1024 2048 4096\n\t\t\tabc -1 10 2\n\t\t}");

    // Read back from after the "{".
    const std::string body = text.substr(text.find('{') + 1);
    Lexan lexan;
    ASSERT_TRUE(lexan.LoadMemory(body.data(), body.size(), "symbol"));
    SymbolInfo back;
    // The reader expects the opening brace to be consumed already, which is why the body was cut
    // behind it.
    ASSERT_TRUE(back.LoadFromFile(lexan));
    EXPECT_EQ(back.value, '"');
    EXPECT_EQ(back.page, 2);
    EXPECT_EQ(back.a, -1.0f);
    EXPECT_FLOAT_EQ(back.tcs[1], 0.25f);
}

TEST_F(FontBlockTest, PageFileNamesAreLowerCaseWithoutBlanks) {
    struct Case {
        FontDesc desc;
        float height;
        uint32_t page;
        const char* expected;
    };
    // A name is built from the font name, the height, the code page, the style letters, "ms" for a
    // monospaced font and the page number. The height loses its fraction, so 10.9 becomes 10 and
    // 12.5 becomes 12. The page is padded to two digits but not limited to them: 3 gives 03 and
    // 100 stays 100.
    const Case cases[] = {
        {TestFontDesc("Lucida Console", 1251, true, FontDesc::kStyleNormal), 8.0f, 0,
         "lucida_console_8_1251_n_ms_00.tga"},
        {TestFontDesc("DejaVu Sans", -1, false, FontDesc::kStyleBoldItalic), 10.9f, 12,
         "dejavu_sans_10_-1_bi_12.tga"},
        {TestFontDesc("A B", 1250, false, FontDesc::kStyleBold), 6.0f, 3, "a_b_6_1250_b_03.tga"},
        {TestFontDesc("X", 932, true, FontDesc::kStyleItalic), 12.5f, 100, "x_12_932_i_ms_100.tga"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Atlas atlas;
        atlas->SetMetricsForTesting(c.desc, c.height, 10.0f, 5.0f);
        char name[64];
        ASSERT_TRUE(atlas->MakePageFileName(c.page, name, sizeof name));
        EXPECT_STREQ(name, c.expected);
        // A buffer one character short is refused and left empty.
        std::vector<char> small(std::string(c.expected).size());
        // The buffer holds the visible characters but has no room for the terminating zero. The
        // call must fail and leave an empty string, not a shortened name that could point to
        // another page.
        EXPECT_FALSE(atlas->MakePageFileName(c.page, small.data(), small.size()));
        EXPECT_EQ(small[0], 0);
    }
}

TEST_F(FontBlockTest, BlockReaderTakesPagesSymbolsAndHeights) {
    PutPage("fonts/p0.tga");
    PutPage("fonts/p1.tga");
    // The symbols come in the order B, A, A to show that they are stored by character value and
    // not by position. The first closing brace on the last line ends Symbols and the second ends
    // the block, which leaves "next" unread.
    const std::string text = "fontHeightInPixels 11.0000 symbolAverageWidth 6\n"
                             "texFiles \"p0.tga\" \"p1.tga\"\n"
                             "Symbols\n{\n"
                             "Symbol { value \"B\" tcs 1 0 0 2048 4096 abc 1 5 2 }\n"
                             "Symbol { value \"A\" tcs 0 0 0 1024 4096 abc 9 9 9 }\n"
                             "Symbol { value \"A\" tcs 0 0 0 1024 2048 abc 1 6 1 }\n" // a later entry replaces
                             "}\n} next";
    Atlas atlas;
    std::string next;
    ASSERT_TRUE(LoadBlock(*atlas.font, text, &next)) << testing::PrintToString(m_log.Lines());
    EXPECT_EQ(next, "next");
    EXPECT_TRUE(atlas->IsValid());
    EXPECT_EQ(atlas->GetPageCount(), 2u);
    // Two different heights: 11 is the pixel height from the text, while GetHeight below returns
    // the 8 passed in by the caller.
    EXPECT_EQ(atlas->GetPixelHeight(), 11.0f);
    EXPECT_EQ(atlas->GetAverageWidth(), 6.0f);
    EXPECT_EQ(atlas->GetDesc().fontName, FixedString<35>("Test"));
    EXPECT_EQ(atlas->GetHeight(), 8.0f);
    // Both values come from the third record: its b is 6 where the replaced one had 9, and its
    // last coordinate is 2048 / 4096 = 0.5 where the replaced one had 1.
    EXPECT_EQ(atlas->GetSymbol('A').b, 6.0f);
    EXPECT_FLOAT_EQ(atlas->GetSymbol('A').tcs[3], 0.5f);
    EXPECT_EQ(atlas->GetSymbolTexture('B'), atlas->GetPage(1));
    EXPECT_EQ(atlas->GetSymbolTexture('A'), atlas->GetPage(0));
    // A character without a record keeps the value 0, which is how an empty entry is recognised.
    EXPECT_EQ(atlas->GetSymbol('C').value, 0);
    // The advance is the sum a + b + c = 1 + 5 + 2 = 8, unscaled at this screen width. The loader
    // has to compute it because the file does not store it.
    EXPECT_FLOAT_EQ(atlas->GetSymbol('B').virtualAdvance, 8.0f); // at 1024 wide
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0) << testing::PrintToString(m_log.Lines());
}

TEST_F(FontBlockTest, MalformedBlocksFailWithTheirMessages) {
    PutPage("fonts/p0.tga");
    // A page file that does not decode would show the default texture.
    PutPage("textures/misc/no_texture.tga");
    // The file exists and is indexed, so this case gets past the lookup and fails only when the
    // image is decoded.
    Folder().Put("fonts/junk.tga", std::string(100, 'x'));
    ASSERT_TRUE(GetFileServer()->AddFile(DataPath("fonts/junk.tga").c_str()));
    // Shared by the rows that test something other than symbols. The list of page names ends with
    // its line, so rows that name pages put a line break before this text.
    const std::string symbols = "Symbols { Symbol { value \"A\" tcs 0 0 0 1024 4096 abc 1 6 1 } }";
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        float pixelHeight;
        std::string message;
    };
    // Most rows spoil one part of a block that would otherwise load. The missing page row also
    // carries a nested Font block, so skipping has to count braces and not stop at the first
    // closing one. Symbol 65 in the messages is 'A'. Pages count from 0, so page 1 of 1 is already
    // out of range.
    const Case cases[] = {
        {"a minus sign before the pixel height reads 0", "fontHeightInPixels - 11 texFiles \"p0.tga\"\n" + symbols + " }",
         true, 0.0f, ""},
        {"a missing page skips the block",
         "texFiles \"p0.tga\" \"missing.tga\"\n" + symbols + " Font { nested } }", false, 0.0f,
         "FontInternal::LoadFromFile: font Test_8.000 fail to load texture missing.tga"},
        {"a page file that does not decode", "texFiles \"junk.tga\"\n" + symbols + " }", false, 0.0f,
         "FontInternal::LoadFromFile: font Test_8.000 fail to load texture junk.tga"},
        {"a page number past the page table", "texFiles \"p0.tga\"\nSymbols { Symbol { value \"A\" tcs 1e10 0 0 1 1 } } }",
         false, 0.0f, "FontInternal::LoadFromFile: font Test_8.000 symbol 65 uses page 224 of 1"},
        {"a symbol on a page the block does not list", "texFiles \"p0.tga\"\nSymbols { Symbol { value \"A\" tcs 1 0 0 1 1 } } }",
         false, 0.0f, "FontInternal::LoadFromFile: font Test_8.000 symbol 65 uses page 1 of 1"},
        {"a bad symbol", "texFiles \"p0.tga\"\nSymbols { Symbol { value \"AB\" } Symbol { value \"C\" tcs 0 0 0 1 1 } } }",
         false, 0.0f, "FontInternal Test_8.000 was loaded from file with errors"},
        {"no pages", symbols + " }", false, 0.0f, "FontInternal Test_8.000 was loaded from file with errors"},
        {"no symbols", "texFiles \"p0.tga\"\n }", false, 0.0f,
         "FontInternal Test_8.000 was loaded from file with errors"},
        {"names on the next line are not pages", "texFiles\n\"p0.tga\" " + symbols + " }", false, 0.0f,
         "FontInternal Test_8.000 was loaded from file with errors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        Atlas atlas;
        std::string next;
        // The word behind the block is the probe for the reader's final position.
        EXPECT_EQ(LoadBlock(*atlas.font, c.text + " after", &next), c.ok);
        // Holds for the failing rows too: a bad block is consumed up to its closing brace, so the
        // caller can go on with whatever follows it.
        EXPECT_EQ(next, "after");
        // None of the rows contains a pixel height that reads as anything but 0, so the field
        // keeps 0 whether the load succeeds or not.
        EXPECT_EQ(atlas->GetPixelHeight(), c.pixelHeight);
        if (!c.ok) {
            EXPECT_TRUE(m_log.Has(LOG_ERROR, c.message)) << testing::PrintToString(m_log.Lines());
        }
    }
}

// Sizes and coordinates outside what a page can hold are held at the
// range's ends, each field reported once with its first value and count.
TEST_F(FontBlockTest, ValuesOutOfRangeAreHeldWithOneWarningPerField) {
    PutPage("fonts/p0.tga");
    // The counts expected below come from these records. For tcs, -4096 reads as -1, 99999 as
    // about 24.4 and 8192 as 2, which makes three held values. For a and c they are -9000 and
    // 9000, for b they are -5 and 1e20. Symbol C sits exactly on the limits and must add nothing,
    // because the ranges include their ends.
    const std::string text = "fontHeightInPixels 1e30 symbolAverageWidth 99999\n"
                             "texFiles \"p0.tga\"\n"
                             "Symbols {\n"
                             "Symbol { value \"A\" tcs 0 -4096 0 99999 4096 abc -9000 -5 9000 }\n"
                             "Symbol { value \"B\" tcs 0 0 0 8192 4096 abc 1 1e20 1 }\n"
                             "Symbol { value \"C\" tcs 0 0 0 4096 4096 abc -8192 8192 8192 }\n"
                             "}\n}";
    Atlas atlas;
    // Values out of range do not fail the load: they are moved to the nearer limit and reported as
    // warnings, not errors.
    ASSERT_TRUE(LoadBlock(*atlas.font, text)) << testing::PrintToString(m_log.Lines());
    EXPECT_EQ(atlas->GetPixelHeight(), 8192.0f);
    EXPECT_EQ(atlas->GetAverageWidth(), 8192.0f);
    const SymbolInfo& a = atlas->GetSymbol('A');
    // The first coordinate of A is raised from -1 to 0 and the third lowered from about 24.4 to 1.
    // The two in between and after were in range.
    EXPECT_EQ(a.tcs[0], 0.0f);
    EXPECT_EQ(a.tcs[2], 1.0f);
    EXPECT_EQ(a.a, -8192.0f);
    // A width b cannot be negative, so -5 becomes 0, while a and c may go down to -8192.
    EXPECT_EQ(a.b, 0.0f);
    EXPECT_EQ(a.c, 8192.0f);
    EXPECT_EQ(atlas->GetSymbol('B').tcs[2], 1.0f);
    EXPECT_EQ(atlas->GetSymbol('B').b, 8192.0f);
    // The list is compared as a whole, so the order of the warnings, their number and the first
    // value reported in each are fixed as well.
    const std::vector<std::string> expected = {
        "FontInternal: 'fonts\\test.fnt' font Test_8.000 fontHeightInPixels 1e+30 is out of range 0..8192; 1 "
        "value(s) held there",
        "FontInternal: 'fonts\\test.fnt' font Test_8.000 symbolAverageWidth 99999 is out of range 0..8192; 1 "
        "value(s) held there",
        "FontInternal: 'fonts\\test.fnt' font Test_8.000 tcs -1 (symbol 65) is out of range 0..1; 3 value(s) "
        "held "
        "there",
        "FontInternal: 'fonts\\test.fnt' font Test_8.000 abc A or C -9000 (symbol 65) is out of range "
        "-8192..8192; 2 "
        "value(s) held there",
        "FontInternal: 'fonts\\test.fnt' font Test_8.000 abc B -5 (symbol 65) is out of range 0..8192; 2 "
        "value(s) "
        "held there",
    };
    EXPECT_EQ(m_log.Texts(LOG_WARNING), expected);
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0) << testing::PrintToString(m_log.Lines());
}

TEST_F(FontBlockTest, SavedAtlasReadsBackWithItsPages) {
    Atlas original;
    FontDesc desc = TestFontDesc("DejaVu Sans", 1252, false, FontDesc::kStyleNormal);
    ASSERT_TRUE(original->CreateFromTtf(desc, 9.0f, false, 256, 128, 1));
    // Two pages or more are needed, so that the round trip covers page numbers above 0 and a
    // texFiles line with several names.
    ASSERT_GE(original->GetPageCount(), 2u);

    // An invalid atlas writes nothing.
    Atlas empty;
    // Starts as true, so the false checked below can only come from the failed save.
    bool ok = true;
    EXPECT_EQ(WriteThroughServer("empty.fnt", [&](TextFileWriter& w) { return empty->Save(w, "fonts"); }, &ok), "");
    EXPECT_FALSE(ok);

    // The font text and its page images go into this directory, so it is created before the save.
    std::filesystem::create_directories(DataPath("fonts"));
    const std::string text =
        WriteThroughServer("fonts/dejavu.fnt", [&](TextFileWriter& w) { return original->Save(w, "fonts"); }, &ok);
    ASSERT_TRUE(ok) << testing::PrintToString(m_log.Lines());
    // rfind with position 0 can only match at the start of the text, so a result of 0 means that
    // the text begins with this header.
    EXPECT_EQ(text.rfind("\nFont\n{\n\t\n\tFontDesc\n\t{\n\t\tfontName \"DejaVu Sans\"", 0), 0u);
    EXPECT_NE(text.find("\n\tfontHeightInPonts 9.0000\n\tfontHeightInPixels "), std::string::npos);
    EXPECT_NE(text.find("\n\ttexFiles \"dejavu_sans_9_1252_n_00.tga\" \"dejavu_sans_9_1252_n_01.tga\""),
              std::string::npos);
    // The three braces close the last Symbol, the Symbols list and the Font block, in that order.
    const std::string tail = "\n\t\t}\n\t}\n}";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    for (uint32_t i = 0; i < original->GetPageCount(); ++i) {
        char name[64];
        ASSERT_TRUE(original->MakePageFileName(i, name, sizeof name));
        EXPECT_TRUE(std::filesystem::exists(DataPath(std::string("fonts/") + name))) << name;
    }

    // Read it back the way the font manager does.
    Lexan lexan;
    ASSERT_TRUE(lexan.LoadMemory(text.data(), text.size(), "fonts\\dejavu.fnt"));
    LexanToken token;
    // These reads consume what LoadFromFile does not expect to see: the keyword, the opening
    // brace, the FontDesc and the height in points. Leaving one out would start the reader on the
    // wrong token.
    ASSERT_TRUE(lexan.ReadToken(token) && token.Equals("Font"));
    ASSERT_TRUE(lexan.ReadToken(token) && token.IsChar('{'));
    FontDesc readDesc;
    ASSERT_TRUE(readDesc.Read(lexan, true));
    ASSERT_TRUE(lexan.ReadToken(token) && token.Equals("fontHeightInPonts"));
    float height = 0.0f;
    ASSERT_TRUE(lexan.ReadFloat(height));
    Atlas back;
    ASSERT_TRUE(back->LoadFromFile(lexan, "fonts\\dejavu.fnt", readDesc, height))
        << testing::PrintToString(m_log.Lines());
    EXPECT_FALSE(lexan.ReadToken(token)); // the whole block was read

    FontDesc expectedDesc = desc;
    // An atlas read from a file is marked as homemade, whatever it was created from. This is the
    // one field of the description that changes in the round trip.
    expectedDesc.creationType = FontDesc::kCreationHomemade;
    EXPECT_EQ(back->GetDesc(), expectedDesc);
    EXPECT_EQ(back->GetHeight(), 9.0f);
    EXPECT_EQ(back->GetPixelHeight(), original->GetPixelHeight());
    EXPECT_EQ(back->GetAverageWidth(), original->GetAverageWidth());
    ASSERT_EQ(back->GetPageCount(), original->GetPageCount());
    // Covers the characters without a glyph too: they are 0 in the original and must not appear in
    // the copy.
    for (uint32_t i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        const SymbolInfo& a = original->GetSymbol(i);
        const SymbolInfo& b = back->GetSymbol(i);
        ASSERT_EQ(b.value, a.value);
        EXPECT_EQ(b.page, a.page);
        // The file keeps only the integer part of a, b and c, so the comparison applies the same
        // truncation to the original.
        EXPECT_EQ(b.a, std::trunc(a.a));
        EXPECT_EQ(b.b, std::trunc(a.b));
        EXPECT_EQ(b.c, std::trunc(a.c));
        // Rounding to the nearest 1/4096 is off by half a step at most, which is the tolerance
        // used here.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(b.tcs[k], a.tcs[k], 0.5f / 4096.0f) << k;
    }
    // The pages come back with the size and the glyph pixels that were saved.
    for (uint32_t i = 0; i < back->GetPageCount(); ++i) {
        uint32_t w0 = 0, h0 = 0, w1 = 0, h1 = 0;
        rend::Texture::GetSize(original->GetPage(i), &w0, &h0);
        rend::Texture::GetSize(back->GetPage(i), &w1, &h1);
        EXPECT_EQ(w1, w0);
        EXPECT_EQ(h1, h0);
        // The size is widened to size_t before the multiplication, so the product is not computed
        // in 32 bits.
        std::vector<uint32_t> p0(size_t(w0) * h0), p1(size_t(w1) * h1);
        ASSERT_TRUE(rend::Texture::ReadPixels(p0.data(), h0, original->GetPage(i), w0));
        ASSERT_TRUE(rend::Texture::ReadPixels(p1.data(), h1, back->GetPage(i), w1));
        // Compared as one bool, so a mismatch prints the page number and not two whole pixel
        // arrays.
        EXPECT_TRUE(p0 == p1) << "page " << i;
    }
}

// Damages a valid font text 400 times and reads it the way the font manager would. A rejected
// block is fine. A block that is accepted must be usable, with its symbols on pages that exist.
TEST_F(FontBlockTest, MutatedBlocksAreReadWithoutFaults) {
    PutPage("fonts/p0.tga");
    // One of the two symbols is an escaped quote, so that edits can also break the quoting and the
    // escapes.
    const std::string valid = "\nFont\n{\n\tFontDesc\n\t{\n\t\tfontName \"Test\"\n\t\tcodePage 1252\n\t}"
                              "\n\tfontHeightInPonts 8.0000\n\tfontHeightInPixels 11.0000\n\tsymbolAverageWidth 6.0000"
                              "\n\ttexFiles \"p0.tga\"\n\tSymbols\n\t{"
                              "\n\t\tSymbol\n\t\t{\n\t\t\tvalue \"\\\"\"\n\t\t\ttcs 0 0 0 2048 4096\n\t\t\tabc -1 6 1\n\t\t}"
                              "\n\t\tSymbol\n\t\t{\n\t\t\tvalue \"A\"\n\t\t\ttcs 0 2048 0 4096 4096\n\t\t\tabc 1 6 1\n\t\t}"
                              "\n\t}\n}";
    // Mostly characters with a meaning in the format: braces, quotes, the backslash, signs, digits
    // and blanks. Edits with these reach deeper into the parser than random bytes would.
    const char kBytes[] = "{}\"\\-+.0123456789 \nxA";
    uint32_t x = 0x9E3779B9u;
    // A xorshift generator with a fixed start value, so every run makes the same edits and a
    // failure can be repeated. The state must not be 0, since it would then stay 0.
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    int loaded = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text = valid;
        // One to four edits. The loop stops once the text is empty, because the position below is
        // taken modulo its size.
        for (uint32_t edits = 1 + next() % 4; edits > 0 && !text.empty(); --edits) {
            const size_t at = next() % text.size();
            switch (next() % 4) {
            // sizeof counts the terminating zero of the string, so 1 is subtracted to keep it out
            // of the edits.
            case 0: text[at] = kBytes[next() % (sizeof kBytes - 1)]; break;
            // Removes one to eight characters. erase stops at the end of the text by itself, so
            // the count needs no check.
            case 1: text.erase(at, 1 + next() % 8); break;
            case 2: text.insert(at, 1, kBytes[next() % (sizeof kBytes - 1)]); break;
            // Cuts the text off at this point, which tests a block that ends in the middle of a
            // token or before its closing braces.
            default: text.resize(at); break;
            }
        }
        Lexan lexan;
        if (text.empty() || !lexan.LoadMemory(text.data(), text.size(), "fonts\\test.fnt")) continue;
        LexanToken token;
        // Tokens before a Font keyword are passed over. The loop continues after a block, so a
        // Font token that turns up behind a damaged one is tried as well.
        while (lexan.ReadToken(token)) {
            if (!token.Equals("Font")) continue;
            FontDesc desc;
            // The result is ignored on purpose of the test's rule that a damaged description must
            // not upset the block reader that runs after it.
            desc.Read(lexan, true);
            float height = 0.0f;
            // If the keyword is damaged, its token is still consumed and the height stays 0, so
            // the block reader also gets to start in odd places.
            if (lexan.ReadToken(token) && token.Equals("fontHeightInPonts")) lexan.ReadFloat(height);
            Atlas atlas;
            if (atlas->LoadFromFile(lexan, "fonts\\test.fnt", desc, height)) {
                ++loaded;
                ASSERT_TRUE(atlas->IsValid());
                for (uint32_t i = 0; i < 256; ++i) {
                    const int32_t page = atlas->GetSymbol(i).page;
                    // Entries with the value 0 are empty and may have no page. Only symbols that
                    // can be drawn need one.
                    if (atlas->GetSymbol(i).value != 0) {
                        // The sign is tested before the cast, since a page of -1 would turn into a
                        // huge unsigned number.
                        ASSERT_TRUE(page >= 0 && uint32_t(page) < atlas->GetPageCount());
                    }
                }
            }
        }
    }
    // Without this check the test would also pass if no block ever loaded and the assertions above
    // never ran.
    EXPECT_GT(loaded, 0); // some mutations leave a loadable block
}

} // namespace
