// The font manager: handles and atlases, the nearest source of a HOMEMADE
// request, unknown handles, Init and shutdown, pattern fonts for a
// resolution, default spacings, device resets and the language change.
#include <limits>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FontManagerTestSupport.h"
#include "core/Cvar.h"
#include "core/NamedObjectRegistry.h"
#include "script/ScriptServer.h"
#include "text/Font.h"
#include "text/FontInternal.h"
#include "text/FontManager.h"
#include "text/Locale.h"
#include "text/TextLayout.h"

namespace kyv::test {
namespace {

// Joins the blocks into the text of one font file, keeping their order.
std::string Blocks(const std::vector<FontBlockFields>& blocks) {
    std::string text;
    for (const FontBlockFields& block : blocks) text += FontBlockText(block);
    return text;
}

// Everything but height, code page and the system flag keeps its default, so blocks made here
// share one face and differ only in what a test varies.
FontBlockFields BlockOfHeight(float height, int32_t codePage = 1252, bool isSystem = false) {
    FontBlockFields block;
    block.height = height;
    block.codePage = codePage;
    block.isSystem = isSystem;
    return block;
}

class FontManagerTest : public FontManagerFixture {
protected:
    // Loads a font file holding a block per height of the test face.
    void LoadHeights(const std::vector<float>& heights) {
        // Goes straight to LoadFontsFromFile, without Init, so the manager is not given a font
        // folder to remember.
        std::vector<FontBlockFields> blocks;
        for (float height : heights) blocks.push_back(BlockOfHeight(height));
        PutFontFile("fonts/test.fnt", Blocks(blocks));
        ASSERT_TRUE(m_manager->LoadFontsFromFile("fonts/test.fnt", false));
        // Expects one atlas per block, which holds only for a manager that had none before. A
        // failed ASSERT leaves just this helper, and the calling test goes on.
        ASSERT_EQ(m_manager->GetAtlasCount(), heights.size());
    }
    // Gives null both for an unknown handle and for a font without an atlas, so tests check the
    // result before they read through it.
    FontInternal* AtlasOf(int32_t handle) {
        const Font* font = m_manager->GetFontByHandle(handle);
        return font ? font->m_atlas : nullptr;
    }
};

TEST_F(FontManagerTest, HandlesAreSharedPerRequestAndNearHeightsShareTheAtlas) {
    LoadHeights({8.0f});
    const FontDesc desc = DescOf(BlockOfHeight(8.0f));
    const int32_t first = m_manager->ObtainFontHandle(desc, 8.0f, false);
    ASSERT_EQ(first, 0);
    EXPECT_EQ(m_manager->ObtainFontHandle(desc, 8.0f, false), first);

    // Within 0.001 of the atlas: a new handle over the same atlas.
    const int32_t near = m_manager->ObtainFontHandle(desc, 8.0005f, false);
    EXPECT_EQ(near, 1);
    EXPECT_EQ(AtlasOf(near), AtlasOf(first));
    EXPECT_EQ(m_manager->GetAtlasCount(), 1u);

    // Beyond it: a second atlas derived from the loaded one.
    const int32_t far = m_manager->ObtainFontHandle(desc, 8.002f, false);
    EXPECT_EQ(far, 2);
    ASSERT_NE(AtlasOf(far), nullptr);
    EXPECT_NE(AtlasOf(far), AtlasOf(first));
    // A derived atlas points to the one it was made from; a loaded one has no source.
    EXPECT_EQ(AtlasOf(far)->GetSource(), AtlasOf(first));
    EXPECT_EQ(m_manager->GetAtlasCount(), 2u);

    // The font records what was asked and a copy of the atlas's description.
    const Font* font = m_manager->GetFontByHandle(near);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->m_handle, near);
    // The font keeps the asked 8.0005 although its atlas is 8 high.
    EXPECT_FLOAT_EQ(font->m_requestedHeight, 8.0005f);
    EXPECT_TRUE(font->m_desc == desc);
    EXPECT_TRUE(font->m_patternName.IsEmpty());
}

// The cases fit one rule: take the shortest loaded atlas that is not below the wanted height, and
// if there is none, the tallest. For 12 over 8 and 16 both are 4 away and 16 wins; for 20 nothing
// is tall enough, so 16 serves again.
TEST_F(FontManagerTest, HomemadeRequestsDeriveFromTheNearestLoadedSource) {
    struct Case {
        std::vector<float> loaded;
        float wanted;
        float sourceHeight; // 0: the loaded atlas itself answers
    };
    const Case cases[] = {
        {{8.0f, 16.0f}, 12.0f, 16.0f},      // between two: the taller
        {{16.0f, 8.0f}, 12.0f, 16.0f},      // list order does not matter
        {{8.0f, 10.0f}, 12.0f, 10.0f},      // only shorter ones: the tallest of them
        {{8.0f, 16.0f, 24.0f}, 6.0f, 8.0f}, // all taller: the closest
        {{8.0f, 16.0f}, 20.0f, 16.0f},      // all shorter
        {{8.0f, 16.0f}, 16.0f, 0.0f},       // an exact height needs no derivation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "wanted " << c.wanted << " over " << c.loaded.size() << " atlases");
        // Each case needs a fresh manager: LoadHeights expects an exact atlas count, and atlases
        // left from the previous case could be picked as the source. Ending on SetUp leaves a live
        // fixture for the framework's own TearDown.
        TearDown();
        SetUp();
        LoadHeights(c.loaded);
        // One description serves every case, because the wanted height is a separate argument and
        // not part of the match.
        const int32_t handle = m_manager->ObtainFontHandle(DescOf(BlockOfHeight(8.0f)), c.wanted, false);
        ASSERT_GE(handle, 0);
        const FontInternal* atlas = AtlasOf(handle);
        ASSERT_NE(atlas, nullptr);
        EXPECT_FLOAT_EQ(atlas->GetHeight(), c.wanted);
        // Comparing a float with == is fine here, since 0 is a marker written as a literal in the
        // table and never computed.
        if (c.sourceHeight == 0.0f) {
            EXPECT_EQ(atlas->GetSource(), nullptr);
        } else {
            ASSERT_NE(atlas->GetSource(), nullptr);
            EXPECT_FLOAT_EQ(atlas->GetSource()->GetHeight(), c.sourceHeight);
        }
    }
}

TEST_F(FontManagerTest, RequestsThatNoAtlasCanServeGiveNoHandle) {
    LoadHeights({8.0f});
    FontDesc other = DescOf(BlockOfHeight(8.0f));
    other.fontName = "Other Face"; // HOMEMADE without a loaded atlas of its description
    FontDesc strangeType = DescOf(BlockOfHeight(8.0f));
    // All other fields match the loaded atlas, so the creation type alone causes the refusal.
    strangeType.creationType = 7;
    for (const FontDesc& desc : {other, strangeType}) {
        SCOPED_TRACE(desc.fontName.c_str());
        EXPECT_EQ(m_manager->ObtainFontHandle(desc, 8.0f, false), -1);
    }
    // Refused requests leave nothing behind, neither a font entry nor a half-made atlas.
    EXPECT_EQ(m_manager->GetFontCount(), 0u);
    EXPECT_EQ(m_manager->GetAtlasCount(), 1u);
    // A face name longer than a description holds is refused, not cut.
    const std::string longName(36, 'x');
    EXPECT_EQ(
        m_manager->ObtainFontHandleByFontDesc(longName.c_str(), 0, 1, false, 1252, false, false, 8.0f, false),
        -1);
    EXPECT_EQ(m_manager->ObtainFontHandleForPattern(longName.c_str(), -1.0f, false), -1);
    // A height that is no number matches no atlas and makes no font, however
    // often it is asked for.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_manager->ObtainFontHandle(DescOf(BlockOfHeight(8.0f)), nan, false), -1);
        EXPECT_EQ(m_manager->ObtainFontHandle(DescOf(BlockOfHeight(8.0f)), nan, true), -1);
    }
    EXPECT_EQ(m_manager->GetFontCount(), 0u);
}

TEST_F(FontManagerTest, UnknownHandlesGiveTheNothingValues) {
    LoadHeights({8.0f});
    ASSERT_EQ(m_manager->ObtainFontHandle(DescOf(BlockOfHeight(8.0f)), 8.0f, false), 0);
    const TextRect rect{10.0f, 20.0f, 300.0f, 40.0f};
    // The only valid handle is 0, so these lie just below the range, just above it and far beyond
    // it.
    for (int32_t handle : {-1, 1, 1000}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(m_manager->GetFontByHandle(handle), nullptr);
        FontDesc desc = DescOf(BlockOfHeight(8.0f));
        // The description goes in filled, which shows that the call resets it to an empty name and
        // code page -1 instead of leaving it alone.
        m_manager->GetFontDesc(desc, handle);
        EXPECT_TRUE(desc.fontName.IsEmpty());
        EXPECT_EQ(desc.codePage, -1);
        EXPECT_FLOAT_EQ(m_manager->GetFontSymbolHeight(handle), 0.0f);
        EXPECT_FLOAT_EQ(m_manager->GetFontSymbolAverageWidth(handle), 0.0f);
        EXPECT_EQ(m_manager->DrawTextInRect("AB", handle, rect, 0xFFFFFFFFu, 0, nullptr, 0, 0, 0), -1);
        EXPECT_EQ(m_manager->CountTextLines("AB", handle, rect, 0, nullptr, 0, 0, 0), 0);
        EXPECT_EQ(m_manager->GetStringIdForChar("AB", 0, handle, rect, 0, nullptr, 0, 0, 0), -1);
        EXPECT_EQ(m_manager->GetFirstCharIdForString("AB", 0, handle, rect, 0, nullptr, 0, 0, 0), -1);
        // Nonzero values make an untouched rect distinguishable from a zeroed one.
        // MeasureTextInRect reports -1 and does not write, so its caller must check the result
        // before reading the rect. MeasureText and GetStringRect write a zero rect instead.
        TextRect out{1.0f, 2.0f, 3.0f, 4.0f};
        EXPECT_EQ(m_manager->MeasureTextInRect(out, "AB", handle, rect, 0, nullptr, 0, 0, 0), -1);
        EXPECT_FLOAT_EQ(out.width, 3.0f); // left untouched
        m_manager->MeasureText(out, "AB", handle, 0, 0, 100, 100, 0, 0, 0, 100, 100, 0, 0, 0);
        EXPECT_TRUE(IsZeroTextRect(out));
        // Filled again, because MeasureText has just zeroed it.
        out = TextRect{1.0f, 2.0f, 3.0f, 4.0f};
        m_manager->GetStringRect(out, "AB", 0, handle, rect, 0, nullptr, 0, 0, 0);
        EXPECT_TRUE(IsZeroTextRect(out));
    }
    // LayoutText with an unknown handle clears the caller's buffer.
    TextLayoutBuffer* buffer = nullptr;
    // LayoutText allocates the buffer when handed a null pointer, and the caller owns it from then
    // on. 'A|B' makes two lines of one run each, which is just the capacity checked below.
    ASSERT_EQ(m_manager->LayoutText(buffer, "A|B", 0, rect, 0xFFFFFFFFu, 0, nullptr, 0, 0, 0), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetLineCapacity(), 2);
    EXPECT_EQ(buffer->GetRunCapacity(), 1);
    EXPECT_EQ(buffer->lineCount, 2);
    // The filled buffer is passed in again, so lines, rect and spacing of the earlier text must be
    // wiped; otherwise a caller that ignores the -1 would go on with stale text.
    EXPECT_EQ(m_manager->LayoutText(buffer, "A|B", 7, rect, 0xFFFFFFFFu, 0, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(buffer->lineCount, 0);
    EXPECT_TRUE(IsZeroTextRect(buffer->rect));
    EXPECT_FLOAT_EQ(buffer->charSpacing, 0.0f);
    delete buffer;
}

// An empty path means there is nothing to load and is no error. Init still enters the manager in
// the named object registry and among the kernel's modules, and the destructor has to undo both.
TEST_F(FontManagerTest, InitWithEmptyPathsSucceedsAndJoinsTheEngine) {
    ASSERT_TRUE(m_manager->Init("", ""));
    EXPECT_EQ(m_manager->GetFontCount(), 0u);
    EXPECT_EQ(m_manager->GetAtlasCount(), 0u);
    EXPECT_EQ(NamedObjectRegistry::FindObject("FontManager"), m_manager);
    const int32_t module = m_manager->GetModuleIndex();
    ASSERT_GE(module, 0);
    // The kernel deals in KernelModule pointers, so the comparison is made on that base.
    EXPECT_EQ(GetKernel()->GetModule(module), static_cast<KernelModule*>(m_manager));
    EXPECT_EQ(m_log.CountContaining(kError, "was inited with errors"), 0);

    // Init again: one registry entry, one module.
    ASSERT_TRUE(m_manager->Init("", ""));
    uint32_t entries = 0;
    for (auto* e = NamedObjectRegistry::GetBegin(); e != NamedObjectRegistry::GetEnd(); ++e) {
        // The comparison adds 1 for a match and 0 otherwise, so a second registration would show
        // as 2.
        entries += e->m_name == "FontManager";
    }
    EXPECT_EQ(entries, 1u);

    // Deleting the manager takes it out of both.
    const int32_t index = m_manager->GetModuleIndex();
    kyvUnk::Destroy(m_manager);
    m_manager = nullptr;
    EXPECT_EQ(NamedObjectRegistry::FindObject("FontManager"), nullptr);
    EXPECT_EQ(GetKernel()->GetModule(index), nullptr);
}

// The missing pattern file makes Init return false, yet the font folder is still loaded: one atlas
// exists and the folder is on the path list. A false result therefore does not mean an empty
// manager.
TEST_F(FontManagerTest, InitReportsAFailedLoaderButKeepsWhatLoaded) {
    PutFontFile("fonts/test.fnt", FontBlockText(BlockOfHeight(8.0f)));
    EXPECT_FALSE(m_manager->Init("fonts/missing.ptr", "fonts"));
    EXPECT_TRUE(m_log.Has(kError, "FontManager::LoadFontPatterns: cannot open file fonts/missing.ptr"));
    EXPECT_TRUE(m_log.Has(kError, "FontManager: was inited with errors"));
    EXPECT_EQ(m_manager->GetAtlasCount(), 1u);
    ASSERT_EQ(m_manager->GetFontPaths().size(), 1u);
    EXPECT_EQ(m_manager->GetFontPaths()[0], "fonts");
}

// Sizes other than the two listed ones have to be computed from the 1024 x 768 height. The
// spacings are percentages, and code page -1 stands for the current one.
const char kResolutionPatterns[] = R"(
FontPattern
{
    names "Body"
    byCodePage
    {
        codePage -1
        fontDesc { fontName "Test Face" creationType "HOMEMADE" }
        fontHeightsForResolution
        {
            resolution { screenSize 1024 768 fontHeight 8 }
            resolution { screenSize 1280 1024 fontHeight 16 }
        }
        defaultSpacings { charSpacing 100 wordSpacing 0 lineSpacing 50 }
    }
}
)";

TEST_F(FontManagerTest, PatternFontsTakeTheHeightOfTheResolution) {
    struct Case {
        const char* width;
        const char* height;
        // -1 asks for the height given by the pattern.
        float requested;
        bool scaled;
        float atlasHeight;
    };
    // Scaling multiplies by screen width / 1024. At 2048 the pattern's 8 becomes 16 and a given 10
    // becomes 20, while an unscaled 12 stays 12. A listed resolution takes its own entry: 1280 x
    // 1024 gives 16, where plain scaling of 8 would give 10.
    const Case cases[] = {
        {"1024", "768", -1.0f, false, 8.0f},  // the pattern's own height
        {"1280", "1024", -1.0f, false, 8.0f}, // unscaled: 1024 x 768 height
        {"1280", "1024", -1.0f, true, 16.0f}, // the listed height of the screen
        {"2048", "1536", -1.0f, true, 16.0f}, // not listed: 8 x 2048 / 1024
        {"2048", "1536", 10.0f, true, 20.0f}, // a given height scales
        {"1024", "768", 12.0f, false, 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " height " << c.requested << " scaled " << c.scaled);
        // Starts each case with a new manager, so fonts and atlases made for one screen size
        // cannot answer for the next.
        TearDown();
        SetUp();
        // Heights 8 and 16 are served by loaded atlases; the cases that end at 12 and 20 have to
        // derive theirs.
        LoadHeights({8.0f, 16.0f});
        PutData("fonts/patterns.ptr", kResolutionPatterns);
        ASSERT_TRUE(m_manager->LoadFontPatterns("fonts/patterns.ptr"));
        FindCvar("r_width")->SetFromString(c.width);
        FindCvar("r_height")->SetFromString(c.height);
        const int32_t handle = m_manager->ObtainFontHandleForPattern("Body", c.requested, c.scaled);
        ASSERT_GE(handle, 0);
        // Both entry points must lead to the same font, so the second call returns the existing
        // handle.
        EXPECT_EQ(m_manager->ObtainFontHandleByPatternName("Body", c.requested, c.scaled), handle);
        ASSERT_NE(AtlasOf(handle), nullptr);
        EXPECT_FLOAT_EQ(AtlasOf(handle)->GetHeight(), c.atlasHeight);
        const Font* font = m_manager->GetFontByHandle(handle);
        EXPECT_EQ(font->m_patternName, "Body");
        EXPECT_EQ(font->m_desc.codePage, 1252); // -1 in the pattern: the current code page
        EXPECT_EQ(font->m_defaultCharSpacing, 100);
        EXPECT_EQ(font->m_defaultLineSpacing, 50);
    }
    EXPECT_EQ(m_manager->ObtainFontHandleForPattern("Missing", -1.0f, false), -1);
}

// One font comes from the pattern and one from a plain description, both over the same atlas. The
// glyphs are then identical, and a difference in width can only come from the default spacing
// stored with the font.
TEST_F(FontManagerTest, DefaultSpacingsComeFromTheFontsPattern) {
    LoadHeights({8.0f});
    PutData("fonts/patterns.ptr", kResolutionPatterns);
    ASSERT_TRUE(m_manager->LoadFontPatterns("fonts/patterns.ptr"));
    const int32_t pattern = m_manager->ObtainFontHandleForPattern("Body", -1.0f, false);
    const int32_t plain = m_manager->ObtainFontHandle(DescOf(BlockOfHeight(8.0f)), 8.0f, false);
    ASSERT_GE(pattern, 0);
    ASSERT_GE(plain, 0);
    ASSERT_EQ(AtlasOf(pattern), AtlasOf(plain));
    const TextRect rect{0.0f, 0.0f, 1000.0f, 100.0f};
    // "AB": advances 8 + 8 pixels at 1024 wide; char spacing 100 % adds the
    // average width (6) after each character.
    struct Case {
        int32_t handle;
        int32_t charSpacing;
        float width;
    };
    // With the pattern's default, 'AB' measures 8 + 6 + 8 + 6 = 28, since the last character gets
    // spacing too. The default is asked for by its own constant because 0 is a real spacing and
    // must switch the pattern's 100 % off.
    const Case cases[] = {
        {plain, kTextSpacingFontDefault, 16.0f},   // no pattern: default 0
        {pattern, kTextSpacingFontDefault, 28.0f}, // the pattern's 100 %
        {pattern, 0, 16.0f},                       // an explicit value wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "handle " << c.handle << " spacing " << c.charSpacing);
        TextRect out{};
        // On success the call returns the handle it was given.
        ASSERT_EQ(m_manager->MeasureTextInRect(out, "AB", c.handle, rect, TEXT_NO_CLIP, nullptr,
                                               c.charSpacing, 0, 0),
                  c.handle);
        EXPECT_NEAR(out.width, c.width, 0.01f);
    }
}

// No font file is loaded here: the atlases are built from the face itself, so DejaVu Sans and
// DejaVu Sans Mono must be available where the test runs.
TEST_F(FontManagerTest, WindowsFontsComeFromTheFaceAndScaledHeightsRoundToWholePoints) {
    FontDesc sans;
    sans.fontName = "DejaVu Sans";
    sans.codePage = 1252;
    struct Case {
        const char* width;
        float height;
        bool scaled;
        float atlasHeight;
    };
    // Scaled heights are multiplied by width / 1024 and rounded: 10 x 1.25 = 12.5 and 10.2 x 1.25
    // = 12.75 both give 13, and 10 x 1000 / 1024 = 9.77 gives 10. Only r_width is set, as the
    // height of the screen plays no part in these results.
    const Case cases[] = {
        {"1280", 10.0f, true, 13.0f},  // 12.5 rounds up
        {"1280", 10.2f, true, 13.0f},  // 12.75
        {"1000", 10.0f, true, 10.0f},  // 9.77
        {"1280", 10.4f, false, 10.4f}, // unscaled heights stay as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.height << " scaled " << c.scaled);
        FindCvar("r_width")->SetFromString(c.width);
        const int32_t handle = m_manager->ObtainFontHandle(sans, c.height, c.scaled);
        ASSERT_GE(handle, 0) << testing::PrintToString(m_log.Texts(kError));
        EXPECT_FLOAT_EQ(AtlasOf(handle)->GetHeight(), c.atlasHeight);
        // Built directly from the face, not resampled from another atlas.
        EXPECT_EQ(AtlasOf(handle)->GetSource(), nullptr);
        // The font records the height before scaling, so 10 and 10.2 stay two fonts although both
        // use the 13 point atlas.
        EXPECT_FLOAT_EQ(m_manager->GetFontByHandle(handle)->m_requestedHeight, c.height);
    }
    EXPECT_EQ(m_manager->GetAtlasCount(), 3u); // the two 13-point requests share one atlas

    // CreateFontFromTtf builds a primary atlas once, then hands out its handle.
    FontDesc debug;
    debug.fontName = "DejaVu Sans Mono";
    // ObtainFontHandle serves this type only from an atlas that is already there, and
    // CreateFontFromTtf is what supplies it here.
    debug.creationType = FontDesc::kCreationHomemade;
    debug.isMonospaced = true;
    debug.codePage = 1251;
    debug.isSystem = true;
    // Taken as a base so that the check does not depend on how many atlases the cases above made.
    const uint32_t before = m_manager->GetAtlasCount();
    const int32_t handle = m_manager->CreateFontFromTtf(debug, 8.0f, -1, -1, 0);
    ASSERT_GE(handle, 0) << testing::PrintToString(m_log.Texts(kError));
    EXPECT_EQ(m_manager->CreateFontFromTtf(debug, 8.0f, -1, -1, 0), handle);
    EXPECT_EQ(m_manager->GetAtlasCount(), before + 1);
    // A HOMEMADE request at another height derives from it.
    const int32_t six = m_manager->ObtainFontHandle(debug, 6.0f, false);
    ASSERT_GE(six, 0);
    EXPECT_EQ(AtlasOf(six)->GetSource(), AtlasOf(handle));
}

TEST_F(FontManagerTest, DeviceResetRecomputesTheVirtualMetrics) {
    // Init joins the manager to the kernel, through which the reset event below is sent.
    ASSERT_TRUE(m_manager->Init("", ""));
    LoadHeights({8.0f});
    const int32_t handle = m_manager->ObtainFontHandle(DescOf(BlockOfHeight(8.0f)), 8.0f, false);
    ASSERT_GE(handle, 0);
    EXPECT_NEAR(AtlasOf(handle)->GetSymbol('A').virtualAdvance, 8.0f, 0.001f);
    EXPECT_NEAR(m_manager->GetFontSymbolAverageWidth(handle), 6.0f, 0.001f);
    // The new size must be in place before the event, whose handling recomputes the metrics from
    // it. Virtual units assume a 1024 wide screen: at 2048 an advance of 8 pixels becomes 8 x 1024
    // / 2048 = 4, and the average width drops from 6 to 3.
    FindCvar("r_width")->SetFromString("2048");
    FindCvar("r_height")->SetFromString("1536");
    GetKernel()->Send(Kernel::kAllSubscribers, KernelEvent{FontManager::kEventDeviceReset, 0, 0});
    EXPECT_NEAR(AtlasOf(handle)->GetSymbol('A').virtualAdvance, 4.0f, 0.001f);
    EXPECT_NEAR(m_manager->GetFontSymbolAverageWidth(handle), 3.0f, 0.001f);
    EXPECT_EQ(m_manager->GetFontByHandle(handle)->m_atlas, AtlasOf(handle));
}

// The language change runs over locale tables given to the script server.
class FontManagerLanguageTest : public FontManagerTest {
protected:
    // The server has to run before the table is stored, since each language's code page is read
    // from the script global locale.
    void SetUp() override {
        FontManagerTest::SetUp();
        ASSERT_TRUE(GetScriptServer().Init());
        ASSERT_TRUE(GetScriptServer().ExecuteString(
            "locale = { languages = { ENGLISH = { codePage = 1252 }, RUSSIAN = { codePage = 1251 }, "
            "GREEK = { codePage = 1253 } } }",
            "locale"));
    }
    void TearDown() override {
        // No script here is given a font object, so the server may go before the manager, unlike
        // in a fixture that hands objects to scripts.
        GetScriptServer().Shutdown();
        FontManagerTest::TearDown();
    }
};

// Follows one ordinary and one system font through two language changes. The first finds a
// replacement atlas in the reloaded folder; the second finds none and falls back to the system
// face. Handles stay valid throughout, and only the atlas and description behind them change.
TEST_F(FontManagerLanguageTest, ALanguageChangeReloadsTheFoldersAndRebindsEveryFont) {
    FontBlockFields system = BlockOfHeight(8.0f, 1250, true);
    system.name = "System Face";
    // The same face in two code pages plus a system face in a third. Only blocks of the current
    // code page and system blocks become atlases, so two of the three load at a time.
    PutFontFile("fonts/test.fnt", Blocks({BlockOfHeight(8.0f, 1252), BlockOfHeight(8.0f, 1251), system}));
    // The folder is passed to Init, which remembers it; the language change needs that list to
    // load the files again.
    ASSERT_TRUE(m_manager->Init("", "fonts"));
    ASSERT_EQ(m_manager->GetAtlasCount(), 2u); // 1252 and the system face
    const int32_t english = m_manager->ObtainFontHandle(DescOf(BlockOfHeight(8.0f, 1252)), 8.0f, false);
    const int32_t systemHandle = m_manager->ObtainFontHandle(DescOf(system), 8.0f, false);
    ASSERT_GE(english, 0);
    ASSERT_GE(systemHandle, 0);
    // Drops the events of the setup, so the count below covers the language change alone.
    m_spy.ids.clear();

    ASSERT_TRUE(KyvLocale::SetLanguage("RUSSIAN"));
    // The tasks were waited for before atlases went and before the folder loaded.
    EXPECT_GE(std::count(m_spy.ids.begin(), m_spy.ids.end(), FontManager::kEventWaitForTasks), 2);
    ASSERT_EQ(m_manager->GetAtlasCount(), 2u); // the system face stays, 1251 replaces 1252
    // This pointer is used across both changes: the Font object stays where it is while its
    // m_atlas is replaced. An atlas pointer kept from before a change would not be valid in the
    // same way.
    const Font* font = m_manager->GetFontByHandle(english);
    ASSERT_NE(font->m_atlas, nullptr);
    EXPECT_EQ(font->m_desc.codePage, 1251);
    EXPECT_EQ(font->m_atlas->GetDesc().codePage, 1251);
    // A system font keeps its own code page 1250 whatever the language.
    EXPECT_EQ(m_manager->GetFontByHandle(systemHandle)->m_desc.codePage, 1250);
    EXPECT_EQ(m_log.CountContaining(kError, "cannot find font"), 0);

    // No font of the new code page: the fallback atlas, with the message.
    ASSERT_TRUE(KyvLocale::SetLanguage("GREEK"));
    EXPECT_TRUE(m_log.Has(kError, "FontManager::ValidateFonts(): cannot find font 'Test Face 1253"));
    ASSERT_NE(font->m_atlas, nullptr);
    EXPECT_EQ(font->m_atlas->GetDesc().fontName, "System Face"); // no 1253 atlas: the first system one
    // The font takes over the description of the fallback atlas, so it now reports 1250 and not
    // the 1253 that was looked for.
    EXPECT_EQ(font->m_desc.codePage, 1250);
}

} // namespace
} // namespace kyv::test
