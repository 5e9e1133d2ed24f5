// The UI resource file writers' text (what the tokenizer makes of it, the
// exact lines of each kind), the fuzz samples, and the demo pictures against
// the demo data's texture lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/Lexan.h"
#include "tools/texgen/TexGenLevelCards.h"
#include "tools/uigen/UiGen.h"

namespace kyv {
namespace {

using namespace uigen;

// Every token of a text as (kind, text with escapes resolved); empty when
// the tokenizer stops with an error before the end.
struct Token {
    uint32_t kind;
    std::string text;
    bool operator==(const Token& o) const { return kind == o.kind && text == o.text; }
};

std::vector<Token> Tokens(const std::string& text) {
    Lexan lexan;
    std::vector<Token> out;
    if (!lexan.LoadMemory(text.data(), text.size(), "written.txt")) return out;
    LexanToken token;
    while (lexan.ReadToken(token)) {
        std::string value;
        if (token.IsString()) {
            value.resize(token.Length());
            value.resize(token.GetString(value.data(), value.size()));
        } else {
            value.assign(token.m_begin, token.Length());
        }
        out.push_back({token.Kind(), value});
    }
    return out;
}

TEST(UiGenTest, QuotedStringsReadBackAsOneStringTokenWithTheSameBytes) {
    const std::string cases[] = {"",
                                 "Start",
                                 "say \"yes\"",
                                 "back\\slash and C:\\path\\",
                                 "two\nlines\r\tand a tab",
                                 std::string("\x01 ctl \x1f del \x7f", 13),
                                 "Gr\xc3\xbc\xc3\x9f"
                                 "e // not a comment /* nor this */ $r_width #define"};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const std::vector<Token> tokens = Tokens(QuoteString(text) + " next");
        ASSERT_EQ(tokens.size(), 2u);
        EXPECT_EQ(tokens[0], (Token{LEXAN_STRING, text}));
        EXPECT_EQ(tokens[1], (Token{LEXAN_NAME, "next"}));
    }
}

// One entry of each kind, written exactly as its reader takes it.
TEST(UiGenTest, EachKindWritesItsExactText) {
    UiGenBorderFrame frame;
    frame.name = "panel";
    frame.borderWidth = 16.0f;
    frame.borderVisWidth = 12.5f;
    frame.cornerSize = 16.0f;
    frame.innerBg = true;
    frame.pieces[0] = "frame_lt";
    frame.pieces[8] = "frame bg";
    const struct {
        const char* kind;
        std::string written;
        std::string expected;
    } cases[] = {
        {"STRING", WriteStrings({{"STR_A", "A \"b\"\n"}, {"2nd", ""}}),
         "\"STR_A\" \"A \\\"b\\\"\\n\"\n\"2nd\" \"\"\n"},
        {"TEXTURE",
         WriteTextures(
             {{"panel", "textures/ui/panel.tga", false, false, std::nullopt, false},
              {"cut 1", "textures\\ui\\b.tga", true, true, UiGenPixelRect{0, 32, 128, 32.5f}, true}}),
         "Texture\n{\n    name panel\n    fileName \"textures/ui/panel.tga\"\n}\n"
         "Texture\n{\n    name \"cut 1\"\n    fileName \"textures\\ui\\b.tga\"\n    wrapHorz 1\n    "
         "wrapVert 1\n"
         "    rect \"0 32 128 32.5\"\n    dontSpew 1\n}\n"},
        {"DYN_TEXTURE", WriteDynTextures({{"preview", 256, 128}}),
         "DynTexture\n{\n    name preview\n    size \"256 128\"\n}\n"},
        {"FRAME", WriteFrames({frame}),
         "Frame panel\n{\n    class BorderFrame\n    borderWidth 16\n    borderVisWidth 12.5\n    cornerSize "
         "16\n"
         "    innerBg 1\n    cornerLT frame_lt\n    background \"frame bg\"\n}\n"},
        {"CURSOR", WriteCursors({{"default", "cur_arrow", 32.0f, 24.0f, 1.0f, 0.5f, 3, 8.0f}}),
         "Cursor\n{\n    name default\n    texture cur_arrow\n    size 32 24\n    spot 1 0.5\n    numFrames "
         "3\n"
         "    fps 8\n}\n"},
        {"OBJ", WriteObjectList({"UI.StartScreen", "UI.Pause Panel"}),
         "\"UI.StartScreen\"\n\"UI.Pause Panel\"\n"},
        {"COLOR", WriteColors({{"menu_text", 0xFFF0E6C8u}, {"clear", 0u}}),
         "menu_text = 0xFFF0E6C8\nclear = 0x00000000\n"},
        {"EFFECT",
         WriteEffects({{"menu_glow", "ui/effects/menu_glow.sanim", true}, {"plain", "ui\\e.sanim", false}}),
         "Effect\n{\n    name \"menu_glow\"\n    fileName \"ui/effects/menu_glow.sanim\"\n    "
         "aspectDependent true\n}\n"
         "Effect\n{\n    name \"plain\"\n    fileName \"ui\\e.sanim\"\n    aspectDependent false\n}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.written, c.expected);
    }
}

// Names that are not one name token are quoted, so a reader still gets one
// token per value; keys with several numbers in one value get one string.
TEST(UiGenTest, EveryValueIsOneToken) {
    const std::vector<Token> texture =
        Tokens(WriteTextures({{"9lives", "a b.tga", false, false, UiGenPixelRect{1, 2, 3, 4}, false}}));
    const std::vector<Token> expected = {
        {LEXAN_NAME, "Texture"},  {LEXAN_PUNCTUATION, "{"},  {LEXAN_NAME, "name"},
        {LEXAN_STRING, "9lives"}, {LEXAN_NAME, "fileName"},  {LEXAN_STRING, "a b.tga"},
        {LEXAN_NAME, "rect"},     {LEXAN_STRING, "1 2 3 4"}, {LEXAN_PUNCTUATION, "}"}};
    EXPECT_EQ(texture, expected);

    const std::vector<Token> cursor = Tokens(WriteCursors({{"a-b", "c.d", 32, 32, 0, 0, 1, 0}}));
    ASSERT_GE(cursor.size(), 6u);
    EXPECT_EQ(cursor[3], (Token{LEXAN_STRING, "a-b"}));
    EXPECT_EQ(cursor[5], (Token{LEXAN_STRING, "c.d"}));
}

TEST(UiGenTest, TheSamplesCoverEveryKindAndTokenizeToTheEnd) {
    const std::vector<UiGenSample> samples = UiResourceSamples();
    std::set<std::string> kinds;
    for (const UiGenSample& sample : samples) {
        SCOPED_TRACE(sample.fileName);
        kinds.insert(sample.resourceType);
        EXPECT_FALSE(Tokens(sample.text).empty());
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"STRING", "TEXTURE", "DYN_TEXTURE", "FRAME", "CURSOR", "OBJ",
                                            "PROTOTYPE", "COLOR", "EFFECT"}));

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kyv-uigen-samples-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(WriteUiResourceSamples((folder / "deeper").string()));
    for (const UiGenSample& sample : samples) {
        std::ifstream in(folder / "deeper" / sample.fileName, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                  sample.text);
    }
    std::filesystem::remove_all(folder);
}

uint32_t Alpha(const UiGenImage& image, uint32_t x, uint32_t y) {
    return image.argb[size_t(y) * image.width + x] >> 24;
}

// The pictures have the sizes and the alpha the demo relies on: cursor
// frames of 32 x 32 opaque at the hot spot and clear far from the arrow, a
// premultiplied glow fading to nothing, distinct atlas rows with clear
// corners.
TEST(UiGenTest, DemoPicturesHaveTheirSizesAndRealAlpha) {
    const std::vector<UiGenImage> images = DemoUiImages();
    auto find = [&](const std::string& name) -> const UiGenImage& {
        const auto it = std::find_if(images.begin(), images.end(), [&](const UiGenImage& i) {
            return i.path == "textures/ui/" + name + ".tga";
        });
        EXPECT_NE(it, images.end()) << name;
        return it != images.end() ? *it : images.front();
    };
    for (const UiGenImage& image : images) {
        SCOPED_TRACE(image.path);
        EXPECT_EQ(image.argb.size(), size_t(image.width) * image.height);
    }
    for (const char* frame : {"cur_arrow_01", "cur_arrow_02", "cur_arrow_03"}) {
        const UiGenImage& cursor = find(frame);
        ASSERT_EQ(cursor.width, 32u);
        ASSERT_EQ(cursor.height, 32u);
        EXPECT_EQ(Alpha(cursor, 1, 1), 255u) << frame;
        EXPECT_EQ(Alpha(cursor, 30, 2), 0u) << frame;
    }
    EXPECT_NE(find("cur_arrow_01").argb, find("cur_arrow_03").argb);

    const UiGenImage& glow = find("glow");
    EXPECT_GT(Alpha(glow, glow.width / 2, glow.height / 2), 240u);
    EXPECT_EQ(Alpha(glow, 0, 0), 0u);
    // Premultiplied: additive sprites add the colour unweighted, so it must
    // fade with the alpha or the disc shows as a square.
    EXPECT_EQ(glow.argb[0] & 0xFFFFFFu, 0u);

    const UiGenImage& atlas = find("buttons");
    ASSERT_EQ(atlas.width, kButtonAtlasWidth);
    ASSERT_EQ(atlas.height, kButtonAtlasRowHeight * kButtonAtlasStates);
    std::set<uint32_t> centres;
    for (uint32_t row = 0; row < kButtonAtlasStates; ++row) {
        const uint32_t top = row * kButtonAtlasRowHeight;
        EXPECT_EQ(Alpha(atlas, 0, top), 0u) << row;
        centres.insert(atlas.argb[size_t(top + kButtonAtlasRowHeight / 2) * atlas.width + atlas.width / 2]);
    }
    EXPECT_EQ(centres.size(), size_t(kButtonAtlasStates));

    // Edge pieces repeat along their edge: their rows (or columns) agree.
    const UiGenImage& top = find("frame_t");
    for (uint32_t y = 0; y < top.height; ++y)
        EXPECT_EQ(top.argb[size_t(y) * top.width], top.argb[size_t(y) * top.width + top.width - 1]) << y;
    EXPECT_EQ(Alpha(find("frame_lt"), 0, 0), 0u);
}

// The demo's texture lists name exactly the pictures kyvuigen writes and the
// level cards kyvtexgen writes, and every frame and cursor texture they need
// is listed.
TEST(UiGenTest, TheDemoTextureListsNameTheWrittenPictures) {
    std::set<std::string> written;
    for (const UiGenImage& image : DemoUiImages()) written.insert(image.path);
    for (const texgen::LevelCardPicture& card : texgen::kLevelCards)
        written.insert(std::string("textures/ui/") + card.name + ".tga");
    std::set<std::string> named;
    std::set<std::string> resources;
    const std::filesystem::path lists = KYV_SOURCE_DIR "/data/ui/textures";
    for (const auto& entry : std::filesystem::directory_iterator(lists)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<Token> tokens =
            Tokens(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            if (tokens[i].text == "fileName") named.insert(tokens[i + 1].text);
            if (tokens[i].text == "name") resources.insert(tokens[i + 1].text);
        }
    }
    EXPECT_EQ(named, written);
    for (const char* needed :
         {"frame_lt", "frame_rt", "frame_lb", "frame_rb", "frame_l", "frame_t", "frame_r", "frame_b",
          "frame_bg", "cur_arrow_01", "cur_arrow_02", "cur_arrow_03", "glow", "panel", "button_normal",
          "button_focused", "button_grayed", "button_pressed", "white"})
        EXPECT_EQ(resources.count(needed), 1u) << needed;
}

} // namespace
} // namespace kyv
