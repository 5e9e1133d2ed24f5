// Font files: reading Font blocks (creation type, hieroglyphic and other code
// pages skipped, the first file wins, malformed files abandoned), loading a
// folder, saving fonts and reading them back, and a bounded mutation loop
// over malformed font and pattern files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FontManagerTestSupport.h"
#include "text/Font.h"
#include "text/FontInternal.h"
#include "text/FontManager.h"

namespace kyv::test {
namespace {

// Sets just the code page and height; the other fields keep the defaults of FontBlockFields, and
// tests change them one at a time. The default of 8 points is what the handle lookups below ask
// for.
FontBlockFields Block(int32_t codePage, float height = 8.0f) {
    FontBlockFields block;
    block.codePage = codePage;
    block.height = height;
    return block;
}

class FontFilesTest : public FontManagerFixture {
protected:
    // Asks the manager again on each call, so the list reflects the loads made so far. Tests index
    // it in load order: the first block loaded is element 0.
    std::vector<FontInternal*> Atlases() {
        std::vector<FontInternal*> atlases;
        m_manager->GetFontAtlases(atlases);
        return atlases;
    }
    // Counts the wait events among the ids the spy has recorded. Tests clear m_spy.ids first, so
    // that the count covers just the calls they check.
    size_t Waits() {
        return size_t(std::count(m_spy.ids.begin(), m_spy.ids.end(), FontManager::kEventWaitForTasks));
    }
};

// The loader overrides the creation type in the file: a font read from a font file counts as
// HOMEMADE even when its block says WINDOWS.
TEST_F(FontFilesTest, AWindowsDescriptionLoadsAsHomemade) {
    FontBlockFields block = Block(1252);
    block.creationType = "WINDOWS";
    PutFontFile("fonts/a.fnt", FontBlockText(block));
    ASSERT_TRUE(m_manager->LoadFontsFromFile("fonts/a.fnt", false)) << testing::PrintToString(m_log.Lines());
    ASSERT_EQ(Atlases().size(), 1u);
    EXPECT_EQ(Atlases()[0]->GetDesc().creationType, FontDesc::kCreationHomemade);
    EXPECT_FLOAT_EQ(Atlases()[0]->GetHeight(), 8.0f);
    EXPECT_EQ(Atlases()[0]->GetSymbol('A').value, 'A');
}

TEST_F(FontFilesTest, HieroglyphicBlocksAreSkippedWithTheirNestedBraces) {
    FontBlockFields hieroglyphic = Block(1252);
    hieroglyphic.isHieroglyphic = true;
    hieroglyphic.page = "missing.tga"; // never read
    std::string skipped = FontBlockText(hieroglyphic);
    // rfind finds the brace that closes the block, and the text goes in before it, so the nested
    // braces are part of what must be skipped. The word Font inside must not be taken for the
    // start of a new block.
    skipped.insert(skipped.rfind('}'), "\n\tExtra { { nested } Font { } }");
    FontBlockFields next = Block(1252, 9.0f);
    PutFontFile("fonts/a.fnt", skipped + FontBlockText(next));
    ASSERT_TRUE(m_manager->LoadFontsFromFile("fonts/a.fnt", false));
    ASSERT_EQ(Atlases().size(), 1u);
    // The height of 9 shows that reading resumed exactly at the second block; a miscounted brace
    // would lose it.
    EXPECT_FLOAT_EQ(Atlases()[0]->GetHeight(), 9.0f);
    // A load of missing.tga would have logged an error, so an empty list shows the page was not
    // tried.
    EXPECT_TRUE(m_log.Texts(kError).empty());
}

TEST_F(FontFilesTest, BlocksOfOtherCodePagesLoadOnlyWhenSystemOrAllAreAsked) {
    // The current code page is 1252.
    struct Case {
        int32_t codePage;
        bool isSystem;
        bool loadAll;
        bool loaded;
    };
    // A block loads when its code page is 1252, when it is a system font, or when all are asked
    // for. A code page of -1 gets no special treatment and is skipped like 1250.
    const Case cases[] = {
        {1252, false, false, true}, {1250, false, false, false}, {1250, true, false, true},
        {1250, false, true, true},  {-1, false, false, false},   {1251, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codePage << " system " << c.isSystem << " all " << c.loadAll);
        // The fixture is rebuilt by hand for each case, so an atlas loaded by an earlier case
        // cannot be counted in this one.
        TearDown();
        SetUp();
        FontBlockFields block = Block(c.codePage);
        block.isSystem = c.isSystem;
        PutFontFile("fonts/a.fnt", FontBlockText(block));
        // Skipping a block is not a failure: the call returns true even when no atlas results.
        EXPECT_TRUE(m_manager->LoadFontsFromFile("fonts/a.fnt", c.loadAll));
        EXPECT_EQ(Atlases().size(), c.loaded ? 1u : 0u);
    }
}

TEST_F(FontFilesTest, TheFirstFileThatDefinesAFontWins) {
    PutFontFile("fonts/a.fnt", FontBlockText(Block(1252)));
    // 8.0005 differs from 8 by 0.0005, which is inside the tolerance, so this block counts as
    // already loaded.
    FontBlockFields again = Block(1252, 8.0005f); // the same font within 0.001
    again.page = "missing.tga";                // would fail if it were read
    PutData("fonts/b.fnt", FontBlockText(again) + FontBlockText(Block(1252, 10.0f)));
    m_spy.ids.clear();
    // The folder is asked for with a capital letter although the files were put under "fonts/", so
    // the search must ignore case. The path is remembered below exactly as it was given.
    ASSERT_TRUE(m_manager->LoadFonts("Fonts/", false));
    // One wait for the whole folder, not one for each of its two files.
    EXPECT_EQ(Waits(), 1u);
    // Three blocks were offered and one was a duplicate, which leaves the fonts of 8 and 10
    // points.
    ASSERT_EQ(Atlases().size(), 2u);
    EXPECT_FLOAT_EQ(Atlases()[0]->GetHeight(), 8.0f);
    EXPECT_FLOAT_EQ(Atlases()[1]->GetHeight(), 10.0f);
    EXPECT_TRUE(m_log.Texts(kError).empty());
    ASSERT_EQ(m_manager->GetFontPaths().size(), 1u);
    EXPECT_EQ(m_manager->GetFontPaths()[0], "Fonts/");
}

TEST_F(FontFilesTest, MalformedFilesAreAbandonedWithTheirMessages) {
    const std::string good = FontBlockText(Block(1252, 9.0f));
    // Either flag alone is valid; together they make the description invalid, which is what this
    // case needs.
    FontBlockFields both = Block(1252);
    both.isSystem = true;
    both.isHieroglyphic = true;
    const std::string longName(36, 'f');
    FontBlockFields tooLong = Block(1252);
    tooLong.name = longName;
    std::string noHeight = FontBlockText(Block(1252));
    // The key the loader looks for is spelled fontHeightInPonts, 17 characters long. Putting any
    // other spelling in its place leaves the block without a height.
    noHeight.replace(noHeight.find("fontHeightInPonts"), 17, "fontHeightInPoints");
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // Messages are compared in full. The last one also names the font, because by the time the
    // height is found missing the description has already been read.
    const Case cases[] = {
        {"Font without a brace", "Font FontDesc { }",
         "FontManager::LoadFontsFromFile(): invalid font format in file "
         "'fonts/a.fnt'"},
        {"system and hieroglyphic", FontBlockText(both),
         "FontManager::LoadFontsFromFile(): cannot load font desc from file 'fonts/a.fnt'"},
        {"face name too long", FontBlockText(tooLong),
         "FontManager::LoadFontsFromFile(): cannot load font desc from file 'fonts/a.fnt'"},
        {"no height key", noHeight,
         "FontManager::LoadFontsFromFile(): invalid font format in file 'fonts/a.fnt', font 'Test Face "
         "1252'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // A good block before the bad one stays loaded; the one after is never read.
        PutFontFile("fonts/a.fnt", good + c.text + FontBlockText(Block(1252, 10.0f)));
        EXPECT_FALSE(m_manager->LoadFontsFromFile("fonts/a.fnt", false));
        EXPECT_TRUE(m_log.Has(kError, c.message)) << testing::PrintToString(m_log.Texts(kError));
        // The summary line belongs to files that were read to the end with a failed atlas, as in
        // the next test. An abandoned file logs just its own message.
        EXPECT_EQ(m_log.CountContaining(kError, "Errors while loading fonts"), 0);
        ASSERT_EQ(Atlases().size(), 1u);
        // 9 and not 10: the block before the bad one is kept, and the one after it was not
        // reached.
        EXPECT_FLOAT_EQ(Atlases()[0]->GetHeight(), 9.0f);
    }
}

// Unlike a malformed block, one that parses but whose page cannot be loaded costs only its own
// atlas. The call still returns false, so a caller learns that something is absent.
TEST_F(FontFilesTest, AFailedAtlasIsDroppedAndTheFileGoesOn) {
    FontBlockFields broken = Block(1252);
    broken.page = "missing.tga";
    PutFontFile("fonts/a.fnt", FontBlockText(broken) + FontBlockText(Block(1252, 10.0f)));
    EXPECT_FALSE(m_manager->LoadFontsFromFile("fonts/a.fnt", false));
    EXPECT_TRUE(m_log.Has(
        kError, "FontManager::LoadFontsFromFile(): Errors while loading fonts from fil 'fonts/a.fnt'"));
    ASSERT_EQ(Atlases().size(), 1u);
    EXPECT_FLOAT_EQ(Atlases()[0]->GetHeight(), 10.0f);

    m_log.Clear();
    // Loading the folder reads the same file again. The failed font left no atlas behind, so it
    // does not count as already loaded; it is tried once more and fails once more, and LoadFonts
    // adds its own message.
    EXPECT_FALSE(m_manager->LoadFonts("fonts", false));
    EXPECT_TRUE(m_log.Has(kError, "FontManager::LoadFonts(): fonts from path 'fonts' loaded with errors"));
}

// A height whose glyph rows no page could hold: the block is skipped with a
// line naming the file and the field, and the file goes on.
TEST_F(FontFilesTest, AHeightPastTheLargestPageSkipsItsBlock) {
    PutFontFile("fonts/a.fnt", FontBlockText(Block(1252, 1e9f)) + FontBlockText(Block(1252, 10.0f)));
    // The skipped block is logged as a warning, yet the call still reports failure.
    EXPECT_FALSE(m_manager->LoadFontsFromFile("fonts/a.fnt", false));
    EXPECT_TRUE(m_log.Has(LOG_WARNING,
                          "FontManager::LoadFontsFromFile(): 'fonts/a.fnt' font 'Test Face 1252' "
                          "fontHeightInPonts 1e+09 is out of range 0..6144; the font is not loaded"))
        << testing::PrintToString(m_log.Lines());
    ASSERT_EQ(Atlases().size(), 1u);
    EXPECT_FLOAT_EQ(Atlases()[0]->GetHeight(), 10.0f);
}

TEST_F(FontFilesTest, FolderAndPathEdgeCases) {
    // An empty file name or folder means there is nothing to do: it succeeds, and the empty folder
    // is not added to the remembered paths.
    EXPECT_TRUE(m_manager->LoadFontsFromFile("", false));
    EXPECT_TRUE(m_manager->LoadFonts("", false));
    EXPECT_TRUE(m_manager->GetFontPaths().empty());
    EXPECT_FALSE(m_manager->LoadFontsFromFile("fonts/none.fnt", false));
    EXPECT_TRUE(m_log.Has(kError, "FontManager::LoadFontsFromFile(): Cannot parse file 'fonts/none.fnt'"));

    // A folder without font files: success, no wait, but remembered once.
    PutData("other/readme.txt", "no fonts");
    m_spy.ids.clear();
    EXPECT_TRUE(m_manager->LoadFonts("other", false));
    // Asking again with another loadAll value must not add the folder a second time.
    EXPECT_TRUE(m_manager->LoadFonts("other", true));
    EXPECT_EQ(Waits(), 0u);
    EXPECT_EQ(m_manager->GetFontPaths(), (std::vector<std::string>{"other"}));
    // Parent references fold before the search.
    PutFontFile("fonts/a.fnt", FontBlockText(Block(1252)));
    EXPECT_TRUE(m_manager->LoadFonts("other/../fonts", false));
    EXPECT_EQ(Atlases().size(), 1u);
    // Two paths by now: "other" from before, and the one just loaded.
    EXPECT_EQ(m_manager->GetFontPaths().size(), 2u);
    // A folder too long to search is refused and not read again later.
    const std::string tooLong(300, 'a');
    EXPECT_FALSE(m_manager->LoadFonts(tooLong.c_str(), false));
    // Still two, since a refused folder is not remembered.
    EXPECT_EQ(m_manager->GetFontPaths().size(), 2u);
}

TEST_F(FontFilesTest, SaveFontsRefusesWhatItCannotWrite) {
    // An empty list of fonts returns false without an error line, while an empty file name is
    // reported.
    EXPECT_FALSE(m_manager->SaveFonts({}, "fonts/out.fnt"));
    EXPECT_TRUE(m_log.Texts(kError).empty());
    EXPECT_FALSE(m_manager->SaveFonts({0}, ""));
    EXPECT_TRUE(m_log.Has(kError, "FontManager::SaveFonts: fail to save - empty file name"));

    PutFontFile("fonts/a.fnt", FontBlockText(Block(1252)));
    ASSERT_TRUE(m_manager->LoadFontsFromFile("fonts/a.fnt", false));
    const int32_t handle = m_manager->ObtainFontHandle(DescOf(Block(1252)), 8.0f, false);
    // The only font loaded gets handle 0, so 5 and -1 below are sure to match nothing.
    ASSERT_EQ(handle, 0);
    m_log.Clear();
    // The good handle does not rescue the call. Both bad ids are reported, so the loop goes on
    // after the first one it cannot find.
    EXPECT_FALSE(m_manager->SaveFonts({handle, 5, -1}, "fonts/out.fnt"));
    EXPECT_TRUE(m_log.Has(kError, "FontManager::SaveFonts: font with id 5 not found"));
    EXPECT_TRUE(m_log.Has(kError, "FontManager::SaveFonts: font with id -1 not found"));
    EXPECT_TRUE(m_log.Has(kError, "FontManager: fonts were saved to with errors"));

    m_log.Clear();
    // Folders cannot be created under /proc, so opening the file fails whatever rights the test
    // runs with.
    EXPECT_FALSE(m_manager->SaveFonts({handle}, "/proc/kyv-no-such-folder/out.fnt"));
    EXPECT_TRUE(
        m_log.Has(kError, "FontManager::SaveFonts: cannot open file \"/proc/kyv-no-such-folder/out.fnt\""))
        << testing::PrintToString(m_log.Texts(kError));
}

TEST_F(FontFilesTest, SavedFontsLoadBackEqual) {
    FontBlockFields block = Block(1251);
    block.name = "Round Trip";
    block.style = "BOLD_ITALIC";
    block.isMonospaced = true;
    // Needed for the load below: code page 1251 is not the current one and loadAll is false, so
    // without this flag the block would be skipped.
    block.isSystem = true;
    block.creationType = "WINDOWS";
    PutFontFile("fonts/in.fnt", FontBlockText(block) + FontBlockText(Block(1252, 12.0f)));
    ASSERT_TRUE(m_manager->LoadFontsFromFile("fonts/in.fnt", false));
    ASSERT_EQ(Atlases().size(), 2u);
    // Handles are looked up by the description the atlas holds, which says HOMEMADE by now, and by
    // the heights written into the blocks.
    const int32_t first = m_manager->ObtainFontHandle(Atlases()[0]->GetDesc(), 8.0f, false);
    const int32_t second = m_manager->ObtainFontHandle(Atlases()[1]->GetDesc(), 12.0f, false);
    ASSERT_TRUE(m_manager->SaveFonts({first, second}, "saved/out.fnt"))
        << testing::PrintToString(m_log.Texts(kError));
    // The file was written during the test, so it has to be entered into the file server's index
    // before it can be loaded by name.
    ASSERT_TRUE(GetFileServer()->AddFile("saved/out.fnt"));

    // A second manager, because in the first one both fonts exist already and the saved blocks
    // would be passed over as duplicates.
    FontManager* reloaded = new FontManager();
    ASSERT_NE(reloaded, nullptr);
    // The page files went beside the font file; enter them into the index.
    const std::string saved = Folder().Data() + "/saved";
    for (const auto& entry : std::filesystem::directory_iterator(saved)) {
        GetFileServer()->AddFile(("saved/" + entry.path().filename().string()).c_str());
    }
    EXPECT_TRUE(reloaded->LoadFontsFromFile("saved/out.fnt", true))
        << testing::PrintToString(m_log.Texts(kError));
    std::vector<FontInternal*> atlases;
    reloaded->GetFontAtlases(atlases);
    ASSERT_EQ(atlases.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const FontInternal& before = *Atlases()[i];
        const FontInternal& after = *atlases[i];
        EXPECT_TRUE(after.GetDesc() == before.GetDesc());
        EXPECT_EQ(after.GetDesc().creationType, FontDesc::kCreationHomemade);
        EXPECT_FLOAT_EQ(after.GetHeight(), before.GetHeight());
        EXPECT_EQ(after.GetPageCount(), before.GetPageCount());
        // A blank and two letters stand for the table; the width and the top texture coordinate
        // show that metrics and page positions both survived.
        for (uint8_t value : {uint8_t(' '), uint8_t('A'), uint8_t('B')}) {
            EXPECT_EQ(after.GetSymbol(value).value, before.GetSymbol(value).value);
            EXPECT_FLOAT_EQ(after.GetSymbol(value).b, before.GetSymbol(value).b);
            EXPECT_FLOAT_EQ(after.GetSymbol(value).tcs[1], before.GetSymbol(value).tcs[1]);
        }
    }
    EXPECT_EQ(atlases[0]->GetDesc().fontName, "Round Trip");
    EXPECT_EQ(atlases[0]->GetDesc().style, FontDesc::kStyleBoldItalic);
    // The test created this manager itself, so it also has to destroy it.
    kyvUnk::Destroy(reloaded);
}

// A small deterministic generator for the mutation loop.
struct Mutator {
    // The fixed seed makes each run produce the same mutations, so a failing round can be
    // repeated. It must not be zero: shifting and xoring zero gives zero again, forever.
    uint32_t state = 0x2545F491u;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Takes the text by value, so the caller's original stays intact and each round starts again
    // from the well-formed file.
    std::string Mutate(std::string text) {
        // Each entry has 8 bytes with its terminator, so a new piece can have at most 7
        // characters.
        static const char kPieces[][8] = {"{", "}", "\"", "-", "Font", "Symbol", "99999", "\\", "/*", "#if"};
        const uint32_t edits = 1 + Next() % 4;
        // An edit can leave the text empty, for instance a truncation at position 0. The loop then
        // stops, because the next position is taken modulo the size.
        for (uint32_t i = 0; i < edits && !text.empty(); ++i) {
            const size_t at = Next() % text.size();
            switch (Next() % 4) {
            case 0:
                text[at] = char(Next());
                break; // flip a byte
            case 1:
                text.resize(at);
                break; // truncate
            case 2:
                text.insert(at, kPieces[Next() % std::size(kPieces)]);
                break; // insert a token
            default:
                // Cuts 1 to 16 characters; erase stops by itself at the end of the string when
                // fewer are left.
                text.erase(at, 1 + Next() % 16);
                break; // cut a stretch
            }
        }
        return text;
    }
};

TEST_F(FontFilesTest, MutatedFontAndPatternFilesFailWithAMessageAndNoHarm) {
    FontBlockFields system = Block(1250);
    // The second block has another code page but is a system font, so the mutations also reach the
    // code that chooses which blocks to load.
    system.isSystem = true;
    const std::string fontFile = FontBlockText(Block(1252)) + FontBlockText(system);
    const std::string patternFile =
        "FontPattern\n{\n names \"A\" \"B\"\n byCodePage\n {\n  codePage 1252 -1\n"
        "  fontDesc { fontName \"Test Face\" creationType \"HOMEMADE\" }\n"
        "  fontHeightsForResolution { resolution { screenSize 1024 768 fontHeight 8 } }\n"
        "  defaultSpacings { charSpacing 10 }\n }\n}\n";
    // Put once ahead of the loop, since just the font and pattern files are rewritten in each
    // round.
    PutData("fonts/page.tga", TgaPage());
    // One generator serves all rounds, so the text of a round depends on the rounds before it;
    // starting the loop elsewhere gives other texts.
    Mutator mutator;
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // Even rounds mutate the font file and odd rounds the pattern file, 150 of each.
        const bool fonts = round % 2 == 0;
        const std::string text = mutator.Mutate(fonts ? fontFile : patternFile);
        PutData(fonts ? "fonts/m.fnt" : "fonts/m.ptr", text);
        m_log.Clear();
        const bool loaded = fonts ? m_manager->LoadFontsFromFile("fonts/m.fnt", false)
                                  : m_manager->LoadFontPatterns("fonts/m.ptr");
        // Some mutations leave the file loadable, so success is accepted too. What is checked is
        // that a failure does not stay silent.
        if (!loaded) {
            EXPECT_GT(m_log.Count(kError), 0) << text;
        }
        // Whatever loaded answers lookups without harm.
        m_manager->ObtainFontHandleForPattern("A", -1.0f, true);
        m_manager->ObtainFontHandle(DescOf(Block(1252)), 9.0f, false);
        // A new manager for each round, so fonts or patterns kept from one round cannot hide what
        // the next one does.
        kyvUnk::Destroy(m_manager);
        m_manager = new FontManager();
        ASSERT_NE(m_manager, nullptr);
    }
}

} // namespace
} // namespace kyv::test
