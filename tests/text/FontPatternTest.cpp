// Font patterns: the pattern file reader, names, entry lookup per code page,
// heights per resolution, spacings, and the texts a broken file gives.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "FontManagerTestSupport.h"
#include "text/FontManager.h"

namespace kyv::test {
namespace {

using FontPattern = FontManager::FontPattern;

// One entry block: its code page line, a HOMEMADE description and the
// resolutions given.
std::string Entry(const std::string& codePages, const std::string& resolutions = "1024 768 12",
                  const std::string& face = "Face") {
    // The entry is built as text in the order code pages, description, heights. resolutions holds
    // "width height fontHeight" triples separated by commas, so "1280 1024 15,1024 768 12" becomes
    // two resolution blocks, and an empty string would leave the list empty.
    std::string text = "\n    byCodePage\n    {\n        codePage " + codePages +
                       "\n        fontDesc { fontName \"" + face + "\" creationType \"HOMEMADE\" }" +
                       "\n        fontHeightsForResolution\n        {";
    size_t start = 0;
    while (start < resolutions.size()) {
        size_t end = resolutions.find(',', start);
        // The last triple has no comma after it. Taking the text's end here makes start pass the
        // size below and ends the loop; with npos kept, end + 1 would wrap to 0 and the loop would
        // start over.
        if (end == std::string::npos) end = resolutions.size();
        const std::string triple = resolutions.substr(start, end - start);
        std::string width, height, fontHeight;
        // The three parts stay strings and go into the file as written, so a height of 0 reaches
        // the reader untouched.
        std::istringstream(triple) >> width >> height >> fontHeight;
        text += "\n            resolution { screenSize " + width + " " + height + " fontHeight " +
                fontHeight + " }";
        start = end + 1;
    }
    return text + "\n        }\n    }";
}

// The body follows the names with nothing in between, so it must begin with its own line break, as
// the text from Entry does. The reader takes names up to the end of the line, and a body on the
// same line would be read as part of it.
std::string Pattern(const std::string& namesLine, const std::string& body) {
    return "\nFontPattern\n{\n    names " + namesLine + body + "\n}\n";
}

class FontPatternTest : public FontManagerFixture {
protected:
    // Each call overwrites the same file, but the manager keeps the patterns of earlier calls. A
    // test that loads twice therefore needs new pattern names. The result is false as soon as one
    // pattern of the file is refused, even when others were loaded.
    bool Load(const std::string& text) {
        PutData("fonts/patterns.ptr", text);
        return m_manager->LoadFontPatterns("fonts/patterns.ptr");
    }
    FontPattern* Find(const char* name) { return m_manager->FindPattern(name); }
};

TEST_F(FontPatternTest, NamesOnOneLineEndAtTheNextLine) {
    // Only quoted words count as names: the bare word and the number on the line are skipped
    // without an error.
    ASSERT_TRUE(Load(Pattern("\"A\" \"B\" stray 7", Entry("1252"))));
    FontPattern* pattern = Find("A");
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(Find("B"), pattern);
    EXPECT_EQ(Find("stray"), nullptr);
    std::vector<FontManager::Name> names;
    pattern->GetNames(names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "B");
    // byCodePage on the next line was read as a key.
    ASSERT_EQ(pattern->GetEntries().size(), 1u);
    EXPECT_FLOAT_EQ(pattern->GetEntries()[0].height1024, 12.0f);
    EXPECT_TRUE(m_log.Texts(kError).empty());
}

TEST_F(FontPatternTest, APatternReusingANameIsRejectedWhole) {
    // The second pattern lists the free name C before the taken name A, which shows that a refused
    // pattern leaves none of its names behind, not even those read before the clash.
    EXPECT_FALSE(Load(Pattern("\"A\"", Entry("1252")) + Pattern("\"C\" \"A\"", Entry("1251")) +
                      Pattern("\"D\"", Entry("1250"))));
    EXPECT_TRUE(m_log.Has(kError, "Errors while loading font patterns"));
    ASSERT_NE(Find("A"), nullptr);
    EXPECT_EQ(Find("A")->GetEntries()[0].codePages[0], 1252); // the first keeps the name
    EXPECT_EQ(Find("C"), nullptr);
    EXPECT_NE(Find("D"), nullptr); // reading went on
    std::vector<FontPattern*> patterns;
    m_manager->GetFontPatterns(patterns);
    // A and D are held; the refused pattern is not counted.
    EXPECT_EQ(patterns.size(), 2u);
}

TEST_F(FontPatternTest, EntryLookupPrefersAListedCodePageOverTheAnyEntry) {
    // The entry for any code page (-1) comes first in the file, so a search that simply took the
    // first usable entry would answer "Any" for 932 and 1251 as well.
    ASSERT_TRUE(Load(Pattern("\"P\"", Entry("-1", "1024 768 10", "Any") +
                                          Entry("1250 932 1251", "1024 768 11", "Listed"))));
    FontPattern* pattern = Find("P");
    ASSERT_NE(pattern, nullptr);
    struct Case {
        int32_t codePage;
        const char* face;
    };
    const Case cases[] = {{932, "Listed"}, {1251, "Listed"}, {1253, "Any"}, {-1, "Any"} /* current: 1252 */};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        FontDesc desc;
        pattern->GetFontDesc(desc, c.codePage);
        EXPECT_EQ(desc.fontName, c.face);
        // The code page asked for is not copied into the description. The entry's fontDesc names
        // none, so the value stays -1 even after a lookup for 932.
        EXPECT_EQ(desc.codePage, -1);
    }
    EXPECT_TRUE(pattern->GetEntries()[0].anyCodePage);
    EXPECT_FALSE(pattern->GetEntries()[1].anyCodePage);

    // Without an "any" entry a code page that no entry lists finds nothing.
    ASSERT_TRUE(Load(Pattern("\"Q\"", Entry("932"))));
    FontDesc desc;
    // A failed lookup hands back a description with an empty name, which is how a caller can tell
    // that no entry matched.
    Find("Q")->GetFontDesc(desc, 1252);
    EXPECT_TRUE(desc.fontName.IsEmpty());
    EXPECT_EQ(Find("Q")->FindEntry(932), &Find("Q")->GetEntries()[0]);
}

TEST_F(FontPatternTest, PredefinedHeightsAreFoundOnlyForListedScreens) {
    ASSERT_TRUE(Load(Pattern("\"P\"", Entry("1252", "1280 1024 15,1024 768 12,1024 768 99"))));
    FontPattern* pattern = Find("P");
    ASSERT_NE(pattern, nullptr);
    EXPECT_FLOAT_EQ(pattern->GetEntries()[0].height1024, 12.0f); // the first 1024 x 768 line
    struct Case {
        float width, height;
        bool found;
        float fontHeight;
    };
    const Case cases[] = {{1024, 768, true, 12}, {1280, 1024, true, 15}, {1600, 1200, false, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The start value -5 is no height in the file, so finding it again for 1600 x 1200 proves
        // that a failed search leaves the output alone.
        float out = -5.0f;
        // Code page -1 means the current one, 1252 here, which the only entry lists.
        EXPECT_EQ(pattern->FindPredefinedFontHeightForResolution(c.width, c.height, out, -1), c.found);
        EXPECT_FLOAT_EQ(out, c.fontHeight);
    }
    // A screen size that is not listed is an ordinary answer and logs nothing, while a code page
    // without an entry, as below, is logged as an error.
    EXPECT_TRUE(m_log.Texts(kError).empty());
    float out = 0.0f;
    EXPECT_FALSE(pattern->FindPredefinedFontHeightForResolution(1024, 768, out, 1251));
    EXPECT_TRUE(m_log.Has(kError,
                          "FontManager::FontPattern::FindPredefinedFontHeightForResolution(): cannot find "
                          "info for code page '1251' in pattern 'P'"));
}

TEST_F(FontPatternTest, APatternWithoutEntriesServesNothing) {
    // The demand for a 1024 x 768 height applies to each entry, so a pattern with no entry at all
    // still loads.
    ASSERT_TRUE(Load("FontPattern { names \"Empty\"\n }"));
    FontPattern* pattern = Find("Empty");
    ASSERT_NE(pattern, nullptr);
    FontDesc desc;
    // The name is filled in first to show that GetFontDesc clears the description rather than
    // leaving the caller's values in it.
    desc.fontName = "x";
    pattern->GetFontDesc(desc, -1);
    EXPECT_TRUE(desc.fontName.IsEmpty());
    EXPECT_EQ(pattern->GetDefaultCharSpacing(-1), 0);
    EXPECT_EQ(pattern->GetDefaultWordSpacing(-1), 0);
    EXPECT_EQ(pattern->GetDefaultLineSpacing(-1), 0);
    // With no description to build a font from, the manager answers with the invalid handle -1.
    EXPECT_EQ(m_manager->ObtainFontHandleForPattern("Empty", -1.0f, false), -1);
}

TEST_F(FontPatternTest, SpacingsAndResolutionValuesReadWithSignsAndDefaults) {
    // The body mixes odd but accepted forms: a sign set apart from its number, a stray word among
    // the code pages, a second word before the brace of fontDesc, an unknown key with its value,
    // and fontHeight written ahead of screenSize.
    const std::string body =
        "\n    byCodePage\n    {\n        codePage +1252 - 1251 junk 1250\n"
        "        fontDesc FontDesc { fontName \"Face\" style \"BOLD\" creationType \"WINDOWS\" }\n"
        "        unknownKey 5\n"
        "        fontHeightsForResolution { resolution { fontHeight 14 screenSize 1024 768 }\n"
        "                                   resolution { screenSize 800 } }\n"
        "        defaultSpacings { wordSpacing -20 charSpacing 5 other 9 }\n    }";
    ASSERT_TRUE(Load(Pattern("\"S\"", body)));
    const FontPattern::Entry& entry = Find("S")->GetEntries().at(0);
    // The lone minus applies to the number after it, giving -1251, and "junk" is dropped without
    // ending the list.
    EXPECT_EQ(entry.codePages, (std::vector<int32_t>{1252, -1251, 1250}));
    EXPECT_EQ(entry.desc.style, FontDesc::kStyleBold);
    EXPECT_EQ(entry.desc.creationType, FontDesc::kCreationWindows); // as written
    ASSERT_EQ(entry.resolutions.size(), 2u);
    // The height is matched to 1024 x 768 once the whole block is known, so it does not matter
    // that fontHeight came first.
    EXPECT_FLOAT_EQ(entry.height1024, 14.0f);
    EXPECT_FLOAT_EQ(entry.resolutions[1].width, 800.0f);
    EXPECT_FLOAT_EQ(entry.resolutions[1].height, 0.0f); // missing values are 0
    EXPECT_FLOAT_EQ(entry.resolutions[1].fontHeight, 0.0f);
    EXPECT_EQ(entry.charSpacing, 5);
    EXPECT_EQ(entry.wordSpacing, -20);
    EXPECT_EQ(entry.lineSpacing, 0);
}

TEST_F(FontPatternTest, BrokenPatternsGiveTheirMessagesAndTheFileGoesOn) {
    // One character more than the 35 a name may have, so this is the shortest name that is
    // refused.
    const std::string longName(36, 'n');
    struct Case {
        const char* what;
        std::string pattern;
        std::string message;
    };
    // Each case breaks one rule. In the "Late" case the names line comes after the faulty entry,
    // and the message says <unnamed>, so the height check runs while the entry is read and not at
    // the end of the pattern. A height of 0 counts the same as no height.
    const Case cases[] = {
        {"only 1280 x 1024", Pattern("\"Big\"", Entry("1252", "1280 1024 16")),
         "FontPattern::LoadFromFilr: font height for resolution 1024*768 is not specified for font pattern "
         "Big"},
        {"1024 x 768 height 0", Pattern("\"Zero\"", Entry("1252", "1024 768 0")),
         "FontPattern::LoadFromFilr: font height for resolution 1024*768 is not specified for font pattern "
         "Zero"},
        {"entry before any name", "FontPattern {" + Entry("1252", "800 600 9") + "\n names \"Late\"\n}",
         "FontPattern::LoadFromFilr: font height for resolution 1024*768 is not specified for font pattern "
         "<unnamed>"},
        {"no name", Pattern("7 unquoted", Entry("1252")),
         "FontPattern::LoadFromFile: fail to load - pattern without any name"},
        {"invalid description",
         Pattern("\"Bad\"",
                 "\n byCodePage { codePage 1252\n fontDesc { style \"BOLD\" }\n"
                 " fontHeightsForResolution { resolution { screenSize 1024 768 fontHeight 9 } } }"),
         "FontPattern::LoadFromFile: fail to load - invalid FontDesc"},
        {"name too long", Pattern("\"" + longName + "\"", Entry("1252")),
         "FontPattern::LoadFromFile: pattern name longer than 35 characters (" + longName + "...)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case needs a new manager and an empty log. With the old manager, "Before" and
        // "After" would already be taken from the second case on and would be refused for that
        // reason instead.
        TearDown();
        SetUp();
        // The broken pattern sits between two good ones: both still load.
        EXPECT_FALSE(
            Load(Pattern("\"Before\"", Entry("1252")) + c.pattern + Pattern("\"After\"", Entry("1252"))));
        EXPECT_TRUE(m_log.Has(kError, c.message)) << testing::PrintToString(m_log.Texts(kError));
        EXPECT_TRUE(m_log.Has(kError, "Errors while loading font patterns"));
        EXPECT_NE(Find("Before"), nullptr);
        EXPECT_NE(Find("After"), nullptr);
        std::vector<FontPattern*> patterns;
        m_manager->GetFontPatterns(patterns);
        EXPECT_EQ(patterns.size(), 2u);
    }
}

TEST_F(FontPatternTest, FileLevelCases) {
    // An empty or null file name means there is nothing to load and counts as success. Only a name
    // that cannot be opened is an error.
    EXPECT_TRUE(m_manager->LoadFontPatterns(""));
    EXPECT_TRUE(m_manager->LoadFontPatterns(nullptr));
    EXPECT_TRUE(m_log.Texts(kError).empty());
    EXPECT_FALSE(m_manager->LoadFontPatterns("fonts/none.ptr"));
    EXPECT_TRUE(m_log.Has(kError, "FontManager::LoadFontPatterns: cannot open file fonts/none.ptr"));
    // A file without patterns, and top-level words around a pattern.
    EXPECT_TRUE(Load("// nothing here\n"));
    // Words, numbers and braces outside a FontPattern block are passed over, both before and after
    // it, and do not make the load fail.
    EXPECT_TRUE(Load("junk 12 { } FontPattern { names \"Kept\"\n" + Entry("1252") + "\n} trailing"));
    EXPECT_NE(Find("Kept"), nullptr);
    // Patterns already held stay when another file loads.
    EXPECT_TRUE(Load(Pattern("\"Second\"", Entry("1252"))));
    EXPECT_NE(Find("Kept"), nullptr);
    EXPECT_NE(Find("Second"), nullptr);
}

} // namespace
} // namespace kyv::test
