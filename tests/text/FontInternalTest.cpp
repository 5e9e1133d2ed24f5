// Glyph atlases over the DejaVu faces: page sizes, packing and padding,
// symbols against the glyph layer's widths, page pixels and names, refusals,
// secondary atlases and virtual metrics.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TextTestSupport.h"
#include "core/Cvar.h"
#include "text/FontInternal.h"
#include "platform/glyphs/Glyphs.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

using namespace kyv;

namespace {

using FontInternalTest = kyv::test::TextFixture<>;

using kyv::test::TestFontDesc;
using Atlas = kyv::test::OwnedAtlas;

void PageSize(const rend::Texture* page, uint32_t& width, uint32_t& height) {
    // Both sizes are zeroed first, so a call that writes nothing shows up as 0 and not as an old
    // value.
    width = height = 0;
    rend::Texture::GetSize(page, &width, &height);
}

// The glyph layer's font for the request CreateFromTtf makes for an ANSI
// description at pixelHeight.
struct LayerFont {
    LayerFont(const char* face, int32_t pixelHeight, bool fixedPitch = false) {
        // Only face, height and pitch are set; whatever else the request holds keeps its defaults.
        glyphs::FontRequest request;
        request.faceName = face;
        request.pixelHeight = pixelHeight;
        request.fixedPitch = fixedPitch;
        font = glyphs::CreateGlyphFont(request);
    }
    // Destroying the font here also covers a test that returns early from a failed ASSERT.
    ~LayerFont() { glyphs::DestroyGlyphFont(font); }
    glyphs::GlyphFont* font = nullptr;
};

} // namespace

TEST_F(FontInternalTest, PageSizeFollowsThePixelHeight) {
    struct Case {
        float points; // pixel height = round(96 * points / 72)
        int32_t codePage;
        uint32_t width;
        uint32_t height;
    };
    // The heights sit in pairs on both sides of each step: page height doubles between 8 and 9
    // pixels, width between 13 and 14, and height again between 19 and 20. For example 6.75 points
    // give 96 * 6.75 / 72 = 9 pixels, which already needs 256 x 256.
    const Case cases[] = {
        {6.0f, 1252, 256, 128},   // 8 px
        {6.75f, 1252, 256, 256},  // 9 px
        {9.75f, 1252, 256, 256},  // 13 px
        {10.5f, 1252, 512, 256},  // 14 px
        {14.25f, 1252, 512, 256}, // 19 px
        {15.0f, 1252, 512, 512},  // 20 px
        {6.0f, 932, 512, 512},    // a multi-byte character set, whatever the height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " pt, code page " << c.codePage);
        Atlas atlas;
        // The two -1 values leave the page size to the atlas, and the final 0 is the padding.
        ASSERT_TRUE(
            atlas->CreateFromTtf(TestFontDesc("DejaVu Sans", c.codePage), c.points, false, -1, -1, 0));
        ASSERT_GE(atlas->GetPageCount(), 1u);
        // The rule holds for each page, not just the first: later pages are made in the same size.
        for (uint32_t i = 0; i < atlas->GetPageCount(); ++i) {
            uint32_t width = 0;
            uint32_t height = 0;
            PageSize(atlas->GetPage(i), width, height);
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
        EXPECT_TRUE(atlas->IsValid());
    }
    // A given size is taken as it is.
    Atlas given;
    ASSERT_TRUE(given->CreateFromTtf(TestFontDesc("DejaVu Sans"), 6.0f, false, 128, 64, 0));
    uint32_t width = 0;
    uint32_t height = 0;
    PageSize(given->GetPage(0), width, height);
    EXPECT_EQ(width, 128u);
    EXPECT_EQ(height, 64u);
    // The 224 characters from 32 to 255 do not fit on one page this small, so the build has to go
    // on to further pages.
    EXPECT_GT(given->GetPageCount(), 1u);
}

TEST_F(FontInternalTest, SymbolsCarryTheLayerWidthsAndFitTheirPages) {
    // 96 * 15.75 / 72 is exactly 21, so the layer font below can be asked for the same height
    // without any rounding between the two.
    const float points = 15.75f; // 21 px
    // A proportional and a fixed-width face, so the widths are checked both where they vary and
    // where they do not.
    for (const char* face : {"DejaVu Sans", "DejaVu Sans Mono"}) {
        SCOPED_TRACE(face);
        Atlas atlas;
        ASSERT_TRUE(atlas->CreateFromTtf(TestFontDesc(face), points, false, -1, -1, 0));
        LayerFont layer(face, 21);
        ASSERT_NE(layer.font, nullptr);
        glyphs::TextMetrics metrics;
        ASSERT_TRUE(glyphs::GetTextMetrics(layer.font, metrics));
        EXPECT_EQ(atlas->GetPixelHeight(), float(metrics.height));
        EXPECT_EQ(atlas->GetAverageWidth(), float(metrics.averageCharWidth));
        ASSERT_EQ(atlas->GetSymbolCount(), 256u);
        // Codes below 32 get no glyph: the value stays 0 and the page stays -1, which is what
        // makes the texture lookup return null.
        for (uint32_t i = 0; i < 32; ++i) {
            EXPECT_EQ(atlas->GetSymbol(i).value, 0);
            EXPECT_EQ(atlas->GetSymbol(i).page, -1);
            EXPECT_EQ(atlas->GetSymbolTexture(uint8_t(i)), nullptr);
        }
        for (uint32_t i = 32; i < 256; ++i) {
            const SymbolInfo& s = atlas->GetSymbol(i);
            SCOPED_TRACE(i);
            ASSERT_EQ(s.value, i);
            ASSERT_NE(atlas->GetSymbolTexture(uint8_t(i)), nullptr);
            // The three widths add up to the character's advance. They are whole numbers held in
            // floats, so comparing them exactly is fine.
            EXPECT_EQ(s.a + s.b + s.c, float(glyphs::GetCharAdvance(layer.font, uint8_t(i))));
            uint32_t width = 0;
            uint32_t height = 0;
            PageSize(atlas->GetSymbolTexture(uint8_t(i)), width, height);
            // The cell is max(A, 0) + B + max(C, 0) wide, a row high, inside the
            // page with the 2-pixel margin.
            const float cell = std::max(s.a, 0.0f) + s.b + std::max(s.c, 0.0f);
            // Texture coordinates are left, top, right and bottom as fractions of the page, so a
            // difference times the page size gives pixels.
            EXPECT_FLOAT_EQ((s.tcs[2] - s.tcs[0]) * float(width), cell);
            EXPECT_FLOAT_EQ((s.tcs[3] - s.tcs[1]) * float(height), atlas->GetPixelHeight());
            EXPECT_GE(s.tcs[0] * float(width), 2.0f);
            EXPECT_GE(s.tcs[1] * float(height), 2.0f);
            EXPECT_LE(s.tcs[2] * float(width), float(width) - 2.0f);
            EXPECT_LE(s.tcs[3] * float(height), float(height) - 2.0f);
        }
        EXPECT_EQ(atlas->GetSymbolTexture(0), nullptr);
    }
}

TEST_F(FontInternalTest, GlyphsDoNotOverlapOnAPage) {
    Atlas atlas;
    ASSERT_TRUE(atlas->CreateFromTtf(TestFontDesc("DejaVu Sans"), 15.75f, false, -1, -1, 2));
    // Compares each pair once, 224 * 223 / 2 = 24976 in all, which is why the first overlap ends
    // the test through ASSERT.
    for (uint32_t i = 32; i < 256; ++i) {
        for (uint32_t j = i + 1; j < 256; ++j) {
            const SymbolInfo& a = atlas->GetSymbol(i);
            const SymbolInfo& b = atlas->GetSymbol(j);
            // Glyphs on different pages may well have the same coordinates, so such pairs are
            // passed over.
            if (a.page != b.page) continue;
            // Two cells are apart when one ends where the other begins, or earlier, on at least
            // one axis. The <= lets neighbours share an edge.
            const bool apart = a.tcs[2] <= b.tcs[0] || b.tcs[2] <= a.tcs[0] || a.tcs[3] <= b.tcs[1] ||
                               b.tcs[3] <= a.tcs[1];
            ASSERT_TRUE(apart) << i << " and " << j;
        }
    }
}

TEST_F(FontInternalTest, PaddingWidensTheBlackBox) {
    struct Case {
        int32_t padding, a, b, c;
        int32_t expectA, expectB, expectC, expectShift;
    };
    // In the first case A and C are narrower than the padding of 2, so A goes from 1 to -1, C from
    // 0 to -2, and B grows by 4 to 10. The shift is the amount by which the resulting A lies below
    // zero, here 1, and 0 when A is not negative.
    const Case cases[] = {
        {2, 1, 6, 0, -1, 10, -2, 1}, // cell width max(-1,0) + 10 + max(-2,0) = 10
        {2, 3, 6, 3, 3, 6, 3, 0},    // bearings wide enough: nothing changes
        {0, -2, 6, 1, -2, 6, 1, 2},  // no padding: a negative A only shifts
        {0, 1, 6, -1, 1, 6, -1, 0},
        {1, -1, 4, 0, -2, 6, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "p " << c.padding << " abc " << c.a << " " << c.b << " " << c.c);
        // Working copies, because PadGlyphWidths changes its arguments in place. The shift starts
        // at -99, so a call that forgot to set it would be noticed.
        int32_t a = c.a, b = c.b, cc = c.c, shift = -99;
        PadGlyphWidths(c.padding, a, b, cc, shift);
        EXPECT_EQ(a, c.expectA);
        EXPECT_EQ(b, c.expectB);
        EXPECT_EQ(cc, c.expectC);
        EXPECT_EQ(shift, c.expectShift);
        // The sum must not change, or padded text would be spaced differently: -1 + 10 - 2 is 7,
        // the same as 1 + 6 + 0.
        EXPECT_EQ(a + b + cc, c.a + c.b + c.c);
    }

    // In an atlas: the row grows by twice the padding, each symbol's widths
    // follow the rule from the layer's unpadded widths.
    Atlas plain;
    Atlas padded;
    ASSERT_TRUE(plain->CreateFromTtf(TestFontDesc("DejaVu Sans"), 9.0f, false, -1, -1, 0));
    ASSERT_TRUE(padded->CreateFromTtf(TestFontDesc("DejaVu Sans"), 9.0f, false, -1, -1, 2));
    // Padding of 2 above and 2 below makes the row 4 pixels higher.
    EXPECT_EQ(padded->GetPixelHeight(), plain->GetPixelHeight() + 4.0f);
    for (uint32_t i = 32; i < 256; ++i) {
        SCOPED_TRACE(i);
        // The plain atlas was built with padding 0, so its widths are the unpadded ones. They are
        // whole numbers, and the conversion from float loses nothing.
        int32_t a = int32_t(plain->GetSymbol(i).a), b = int32_t(plain->GetSymbol(i).b),
                c = int32_t(plain->GetSymbol(i).c), shift = 0;
        PadGlyphWidths(2, a, b, c, shift);
        EXPECT_EQ(padded->GetSymbol(i).a, float(a));
        EXPECT_EQ(padded->GetSymbol(i).b, float(b));
        EXPECT_EQ(padded->GetSymbol(i).c, float(c));
    }
}

TEST_F(FontInternalTest, PagesHoldWhiteGlyphsWithCoverageAsAlpha) {
    Atlas atlas;
    ASSERT_TRUE(atlas->CreateFromTtf(TestFontDesc("DejaVu Sans"), 15.0f, false, -1, -1, 0));
    rend::Texture* page = atlas->GetSymbolTexture('M');
    ASSERT_NE(page, nullptr);
    uint32_t width = 0;
    uint32_t height = 0;
    PageSize(page, width, height);
    // One 32-bit value for each pixel, with rows as long as the page is wide; the index y * width
    // + x below relies on that.
    std::vector<uint32_t> pixels(size_t(width) * height);
    ASSERT_TRUE(rend::Texture::ReadPixels(pixels.data(), height, page, width));
    const SymbolInfo& m = atlas->GetSymbol('M');
    // A coordinate times the page size can land slightly beside the whole number, so it is
    // rounded; plain truncation could be off by one pixel.
    const uint32_t x0 = uint32_t(std::lround(m.tcs[0] * float(width)));
    const uint32_t y0 = uint32_t(std::lround(m.tcs[1] * float(height)));
    const uint32_t x1 = uint32_t(std::lround(m.tcs[2] * float(width)));
    const uint32_t y1 = uint32_t(std::lround(m.tcs[3] * float(height)));
    uint32_t inside = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t(y) * width + x];
            const uint32_t alpha = p >> 24;
            // Multiplying by 0x01010101 copies the alpha byte into all four bytes: 0x80 becomes
            // 0x80808080. The colour is thus already scaled by its coverage, and an empty pixel is
            // 0.
            ASSERT_EQ(p, alpha * 0x01010101u) << x << "," << y; // all four channels equal
            // The right and bottom edges are exclusive, so pixels of a neighbouring cell are not
            // counted.
            if (x >= x0 && x < x1 && y >= y0 && y < y1 && alpha > 0) ++inside;
        }
    }
    // Without a lower bound a completely blank page would pass the channel check above.
    EXPECT_GT(inside, 20u);
    // Nothing is drawn in the 2-pixel margin of the page.
    for (uint32_t x = 0; x < width; ++x) EXPECT_EQ(pixels[x], 0u);
}

TEST_F(FontInternalTest, PagesAreNamedAfterTheFaceAndAProgramWideCounter) {
    // Read before the build, because the counter runs on through the whole program and other tests
    // may have raised it already.
    const uint32_t first = FontInternal::GetCreatedPageCount();
    Atlas atlas;
    // Small pages force the build to make several, so the numbering can be followed from one page
    // to the next.
    ASSERT_TRUE(atlas->CreateFromTtf(TestFontDesc("Lucida Console", 1251, true), 6.0f, false, 128, 64, 0));
    ASSERT_GE(atlas->GetPageCount(), 2u);
    for (uint32_t i = 0; i < atlas->GetPageCount(); ++i) {
        const rend::Texture* page = atlas->GetPage(i);
        ASSERT_TRUE(page && page->map);
        // The renderer puts its prefix for dynamic textures before the name.
        const std::string name = page->map->name.c_str();
        // If the counter stood at 5, the first page would end in "Lucida Console5" and the second
        // in "Lucida Console6". The name is the one from the description, whichever face was found
        // for it.
        const std::string expected = "$FontTex_Lucida Console" + std::to_string(first + i);
        ASSERT_GE(name.size(), expected.size());
        // Only the end is compared, so the test does not depend on the renderer's prefix. The
        // search in the next check makes sure the marker does not already appear earlier in the
        // name.
        EXPECT_EQ(name.substr(name.size() - expected.size()), expected);
        EXPECT_EQ(name.find("$FontTex_"), name.size() - expected.size());
    }
    // The counter rises by one for each page and by nothing else during a successful build.
    EXPECT_EQ(FontInternal::GetCreatedPageCount(), first + atlas->GetPageCount());
}

TEST_F(FontInternalTest, RefusalsLogTheirMessages) {
    // 31 characters is the longest name accepted here, and 32 are refused. This is a tighter limit
    // than the 35 characters a FontDesc can hold, so a valid description may still be turned down.
    const std::string name31(31, 'q');
    const std::string name32(32, 'q');
    FontDesc homemade = TestFontDesc("DejaVu Sans");
    homemade.creationType = FontDesc::kCreationHomemade;
    FontDesc invalid = TestFontDesc("DejaVu Sans");
    // Both flags together make the description invalid although its name is fine.
    invalid.isSystem = invalid.isHieroglyphic = true;
    struct Case {
        const char* what;
        FontDesc desc;
        float height;
        bool homemadeAllowed;
        int32_t texWidth, texHeight;
        bool ok;
        // Left empty in the accepted cases, where the loop checks instead that no error was
        // logged.
        std::string message;
    };
    // The last two cases ask for 40 points, which is 53 pixels. With 2-pixel margins a page 32
    // wide leaves 28 pixels, too few for the wider glyphs, and a page 40 high leaves 36, too few
    // for even one row.
    const Case cases[] = {
        {"invalid description", invalid, 10.0f, true, -1, -1, false,
         "FontInternal::CreateFromTtf: Cannot create font DejaVu Sans from ttf - invalid params"},
        {"height 0", TestFontDesc("DejaVu Sans"), 0.0f, false, -1, -1, false,
         "FontInternal::CreateFromTtf: Cannot create font DejaVu Sans from ttf - invalid params"},
        {"homemade not allowed", homemade, 10.0f, false, -1, -1, false,
         "FontInternal::CreateFromTtf: Cannot create font DejaVu Sans from ttf - invalid params"},
        {"homemade allowed", homemade, 10.0f, true, -1, -1, true, ""},
        {"32-character name", TestFontDesc(name32.c_str()), 10.0f, false, -1, -1, false,
         "FontInternal::CreateFromTtf: Cannot create font " + name32 + " from ttf - font name exceeds 32 symbols"},
        {"31-character name takes a face", TestFontDesc(name31.c_str()), 10.0f, false, -1, -1, true, ""},
        {"monospaced over a proportional face", TestFontDesc("DejaVu Sans", 1252, true), 10.0f, false, -1, -1,
         false, "FontInternal::CreateFromTtf: Cannot create font DejaVu Sans; cannot create monospaced font"},
        {"monospaced over the mono face", TestFontDesc("DejaVu Sans Mono", 1252, true), 10.0f, false, -1, -1,
         true, ""},
        {"monospaced unknown name takes a fixed face", TestFontDesc("Lucida Console", 1252, true), 10.0f,
         false, -1, -1, true, ""},
        {"a glyph wider than an empty page", TestFontDesc("DejaVu Sans"), 40.0f, false, 32, 256, false,
         "FontInternal::CreateFromTtf: Cannot create texture for font DejaVu Sans"},
        {"a row higher than an empty page", TestFontDesc("DejaVu Sans"), 40.0f, false, 512, 40, false,
         "FontInternal::CreateFromTtf: Cannot create texture for font DejaVu Sans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        Atlas atlas;
        EXPECT_EQ(atlas->CreateFromTtf(c.desc, c.height, c.homemadeAllowed, c.texWidth, c.texHeight, 0), c.ok);
        // A refused build must also leave the atlas unusable, so both results are tied to the same
        // flag.
        EXPECT_EQ(atlas->IsValid(), c.ok);
        if (c.ok) {
            EXPECT_EQ(m_log.Count(LOG_ERROR), 0) << testing::PrintToString(m_log.Lines());
        } else {
            EXPECT_TRUE(m_log.Has(LOG_ERROR, c.message)) << testing::PrintToString(m_log.Lines());
        }
    }
}

TEST_F(FontInternalTest, SecondaryAtlasScalesWidthsAndSharesPages) {
    Atlas source;
    FontDesc desc =
        TestFontDesc("DejaVu Sans", 1252, false, FontDesc::kStyleNormal, FontDesc::kCreationHomemade);
    // The HOMEMADE description needs homemadeAllowed here; without it the source itself would be
    // refused.
    ASSERT_TRUE(source->CreateFromTtf(desc, 9.0f, true, -1, -1, 0));
    // Counts are compared with this starting value, so the test does not depend on how many
    // references the source holds.
    const int32_t refsBefore = source->GetPage(0)->refs.load();
    {
        Atlas twice;
        // 18 points over a source of 9 gives a factor of 2, which each scaled value below must
        // show exactly.
        ASSERT_TRUE(twice->CreateSecondary(desc, source.font, 18.0f));
        EXPECT_TRUE(twice->IsSecondary());
        EXPECT_EQ(twice->GetSource(), source.font);
        EXPECT_EQ(twice->GetHeight(), 18.0f);
        EXPECT_EQ(twice->GetPixelHeight(), 2.0f * source->GetPixelHeight());
        EXPECT_EQ(twice->GetAverageWidth(), 2.0f * source->GetAverageWidth());
        ASSERT_EQ(twice->GetPageCount(), source->GetPageCount());
        EXPECT_EQ(twice->GetPage(0), source->GetPage(0));
        // The copy takes one reference of its own on the shared page, so the page stays alive as
        // long as either atlas uses it.
        EXPECT_EQ(source->GetPage(0)->refs.load(), refsBefore + 1);
        for (uint32_t i = 32; i < 256; ++i) {
            SCOPED_TRACE(i);
            const SymbolInfo& from = source->GetSymbol(i);
            const SymbolInfo& to = twice->GetSymbol(i);
            EXPECT_EQ(to.value, from.value);
            EXPECT_EQ(to.page, from.page);
            EXPECT_EQ(to.a, 2.0f * from.a);
            EXPECT_EQ(to.b, 2.0f * from.b);
            EXPECT_EQ(to.c, 2.0f * from.c);
            // Only the widths scale. The coordinates stay the same, because the copy draws from
            // the very same pages.
            for (int k = 0; k < 4; ++k) EXPECT_EQ(to.tcs[k], from.tcs[k]);
        }
    }
    EXPECT_EQ(source->GetPage(0)->refs.load(), refsBefore); // the copy's references went with it

    FontDesc windows = desc;
    windows.creationType = FontDesc::kCreationWindows;
    FontDesc invalid = desc;
    invalid.fontName = "";
    // An atlas that was never built serves as the invalid source.
    Atlas empty;
    struct Case {
        const char* what;
        FontDesc desc;
        FontInternal* source;
        float height;
    };
    // A secondary atlas takes only a HOMEMADE description, the reverse of CreateFromTtf, where
    // WINDOWS is the usual case and HOMEMADE has to be allowed.
    const Case refused[] = {
        {"no source", desc, nullptr, 18.0f},
        {"invalid source", desc, empty.font, 18.0f},
        {"invalid description", invalid, source.font, 18.0f},
        {"height 0", desc, source.font, 0.0f},
        {"WINDOWS description", windows, source.font, 18.0f},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        Atlas copy;
        EXPECT_FALSE(copy->CreateSecondary(c.desc, c.source, c.height));
        EXPECT_FALSE(copy->IsValid());
        // Unlike CreateFromTtf, this call refuses silently, so the return value is the only sign a
        // caller gets.
        EXPECT_TRUE(m_log.Empty());
    }
}

TEST_F(FontInternalTest, VirtualMetricsFollowTheScreenSize) {
    Atlas atlas;
    ASSERT_TRUE(atlas->CreateFromTtf(TestFontDesc("DejaVu Sans"), 12.0f, false, -1, -1, 0));
    EXPECT_FLOAT_EQ(atlas->GetVirtualHeight(), atlas->GetPixelHeight()); // at 1024 x 768
    Cvar* width = FindCvar("r_width");
    Cvar* height = FindCvar("r_height");
    ASSERT_TRUE(width && height);
    // Twice the reference width and half the reference height, so the two axes must move in
    // opposite directions: widths scale by 1024 / 2048 = 0.5 and heights by 768 / 384 = 2. Mixing
    // up the axes would fail.
    width->SetInt(2048);
    height->SetInt(384);
    // The virtual values are stored in the atlas, so they have to be worked out again after the
    // screen size has changed.
    atlas->UpdateVirtualMetrics();
    EXPECT_FLOAT_EQ(atlas->GetVirtualHeight(), 2.0f * atlas->GetPixelHeight());
    for (uint32_t i = 32; i < 256; ++i) {
        const SymbolInfo& s = atlas->GetSymbol(i);
        EXPECT_FLOAT_EQ(s.virtualA, s.a / 2.0f);
        EXPECT_FLOAT_EQ(s.virtualB, s.b / 2.0f);
        EXPECT_FLOAT_EQ(s.virtualC, s.c / 2.0f);
        EXPECT_FLOAT_EQ(s.virtualAdvance, (s.a + s.b + s.c) / 2.0f);
    }
    // Restores the size that the first check relies on, and shows that the update works from the
    // pixel metrics: applying it twice does not pile up the factors.
    width->SetInt(1024);
    height->SetInt(768);
    atlas->UpdateVirtualMetrics();
    EXPECT_FLOAT_EQ(atlas->GetVirtualHeight(), atlas->GetPixelHeight());
    EXPECT_FLOAT_EQ(atlas->GetSymbol('W').virtualAdvance,
                    atlas->GetSymbol('W').a + atlas->GetSymbol('W').b + atlas->GetSymbol('W').c);
}

TEST_F(FontInternalTest, ResetAndLookupsStayInsideTheTables) {
    Atlas atlas;
    const float tcs[4] = {0.0f, 0.0f, 0.5f, 0.5f};
    // The testing setters fill the tables directly, so the lookups can be checked without building
    // any glyphs.
    atlas->SetMetricsForTesting(TestFontDesc("Test"), 10.0f, 12.0f, 6.0f);
    atlas->SetSymbolForTesting('A', 1.0f, 6.0f, 1.0f, 0, tcs);
    atlas->SetSymbolForTesting('B', 1.0f, 6.0f, 1.0f, 3, tcs); // no such page
    EXPECT_FALSE(atlas->IsValid()); // no page yet
    rend::Texture* page = rend::CreateDynamicTexture("$FontTest", 16, 16, rend::DYNTEX_ManagedA8R8G8B8, false);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(atlas->AddPageForTesting(page));
    // The count is still 1 after the page was added: the atlas takes over the creator's reference
    // and does not add one of its own.
    EXPECT_EQ(page->refs.load(), 1);
    EXPECT_TRUE(atlas->IsValid());
    EXPECT_EQ(atlas->GetSymbolTexture('A'), page);
    // The symbol exists but points at page 3 of a single-page atlas; the lookup must give null and
    // not read past the page list.
    EXPECT_EQ(atlas->GetSymbolTexture('B'), nullptr);
    EXPECT_EQ(atlas->GetSymbolTexture('C'), nullptr);
    EXPECT_EQ(atlas->GetPage(1), nullptr);
    // The table ends at 255. An index beyond it gets an empty symbol, with value 0 and page -1,
    // whatever its size.
    EXPECT_EQ(atlas->GetSymbol(256).value, 0);
    EXPECT_EQ(atlas->GetSymbol(0xFFFFFFFFu).page, -1);
    page->refs.fetch_add(1); // keep the handle to watch its count
    atlas->Reset();
    // The count was 2 before the reset, so 1 means the atlas gave back exactly its own reference.
    EXPECT_EQ(page->refs.load(), 1);
    EXPECT_EQ(atlas->GetPageCount(), 0u);
    EXPECT_EQ(atlas->GetSymbolCount(), 0u);
    EXPECT_STREQ(atlas->GetDesc().fontName.c_str(), "Test"); // the name stays
    EXPECT_EQ(atlas->GetSymbolTexture('A'), nullptr);
    // Gives back the extra reference taken above, the last one left on the page.
    rend::ReleaseTexture(page);
}

TEST_F(FontInternalTest, ABuildThatFailsAfterSomePagesKeepsNone) {
    // One glyph row per page and a page too narrow for the wide characters:
    // the first characters fill pages, then one fits no empty page.
    LayerFont layer("DejaVu Sans", 53);
    ASSERT_NE(layer.font, nullptr);
    glyphs::TextMetrics metrics;
    // The real row height is needed because the page height below is derived from it.
    ASSERT_TRUE(glyphs::GetTextMetrics(layer.font, metrics));
    const uint32_t before = FontInternal::GetCreatedPageCount();
    Atlas atlas;
    // 39.75 points are 53 pixels, the height of the layer font above. The extra 4 pixels are the
    // 2-pixel margins at top and bottom, which leaves room for exactly one row, and a width of 32
    // leaves 28 pixels for glyphs.
    EXPECT_FALSE(atlas->CreateFromTtf(TestFontDesc("DejaVu Sans"), 39.75f, false, 32, metrics.height + 4, 0));
    EXPECT_GT(FontInternal::GetCreatedPageCount(), before); // pages were made on the way
    // Pages finished before the failure are dropped along with the symbols, so a caller cannot end
    // up with half a font.
    EXPECT_EQ(atlas->GetPageCount(), 0u);
    EXPECT_EQ(atlas->GetSymbolCount(), 0u);
    EXPECT_FALSE(atlas->IsValid());
    // The message is the same as when no glyph fits at all; the log does not tell how far the
    // build got.
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "FontInternal::CreateFromTtf: Cannot create texture for font DejaVu Sans"));
}
