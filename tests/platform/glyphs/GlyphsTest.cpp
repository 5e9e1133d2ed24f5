// The glyph layer over the bundled DejaVu faces: face choice by name and
// pitch, refusals (collections claiming more faces than the table has room
// for among them), metrics, ABC widths against bare FreeType advances,
// coverage drawing that stays inside its cell and its buffer, and glyphs
// reaching far beyond their cell.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/glyphs/CodePages.h"
#include "platform/glyphs/Glyphs.h"
#include "tools/font/TrueTypeEdit.h"

using namespace kyv::glyphs;

namespace {

// The laid-out data's copy when the build has one, else the system's.
std::string FontPath(const char* file) {
    std::string laidOut = std::string(KYV_LAID_OUT_DATA) + "/fonts/ttf/" + file;
    if (std::filesystem::exists(laidOut)) return laidOut;
    // This path is returned without a check; a font missing from both places shows up as a failed
    // registration in SetUp.
    return std::string("/usr/share/fonts/truetype/dejavu/") + file;
}

// A file that cannot be opened gives an empty vector, not an error, which is why several tests
// assert a minimum size before they use the bytes. The stream buffer iterator reads raw characters
// and skips no whitespace.
std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The stream closes when the function returns, so the file is flushed before a caller registers
// it.
bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// One logged line. The tests below expect level 1 for a warning about a glyph and level 2 for a
// refused collection.
struct Message {
    int level;
    std::string text;
};
// The handler takes no context argument, so the collected lines live at namespace scope. SetUp
// empties the list, and tests that count messages clear it again just before the step they
// measure.
std::vector<Message> g_messages;
void CollectMessage(int level, const char* text) {
    g_messages.push_back({level, text});
}

// Ties each font to a scope. In these tests a font is destroyed before the faces are unregistered:
// locals of a test body end before TearDown, and loops that replace the faces create their font
// inside the loop body.
struct FontDeleter {
    void operator()(GlyphFont* font) const { DestroyGlyphFont(font); }
};
using FontPtr = std::unique_ptr<GlyphFont, FontDeleter>;

// The defaults ask for an upright, normal-weight, proportional ANSI font. The result may be null,
// so callers check it before use, and the name may be null too, which leaves the choice to the
// pitch.
FontPtr MakeFont(const char* name, int32_t pixelHeight, int32_t weight = kWeightNormal, bool italic = false,
                 int32_t charset = kCharsetAnsi, bool fixedPitch = false) {
    FontRequest request;
    request.faceName = name;
    request.pixelHeight = pixelHeight;
    request.weight = weight;
    request.italic = italic;
    request.charset = charset;
    request.fixedPitch = fixedPitch;
    return FontPtr(CreateGlyphFont(request));
}

class GlyphsTest : public ::testing::Test {
protected:
    // The face registry outlives a single test, so it is emptied before the three files are added.
    // The handler goes in first so that a failing registration can be seen in the list. The
    // regular and bold Sans files share a family name, while the mono family has no bold file,
    // which the style test relies on.
    void SetUp() override {
        g_messages.clear();
        SetGlyphLogHandler(&CollectMessage);
        UnregisterAllFaces();
        for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
            ASSERT_TRUE(RegisterFaceFile(FontPath(file).c_str())) << file;
        ASSERT_EQ(FaceCount(), 3);
    }
    // The handler is removed last, so anything logged while the faces go away still reaches the
    // list.
    void TearDown() override {
        UnregisterAllFaces();
        SetGlyphLogHandler(nullptr);
    }
};

// The name is compared without regard to case and decides alone when it is known. A name that is
// unknown, empty or null falls back to a face of the requested pitch, so "Lucida Console" with
// fixed pitch gives the mono face and "Arial" the proportional one.
TEST_F(GlyphsTest, FacesAreFoundByNameOrByPitch) {
    struct Case {
        const char* name;
        bool fixedPitch;
        const char* family;
    };
    const Case cases[] = {
        {"DejaVu Sans", false, "DejaVu Sans"},        {"dejavu SANS mono", false, "DejaVu Sans Mono"},
        {"DejaVu Sans", true, "DejaVu Sans"}, // a known name wins over the pitch
        {"Lucida Console", true, "DejaVu Sans Mono"}, {"Arial", false, "DejaVu Sans"},
        {nullptr, true, "DejaVu Sans Mono"},          {"", false, "DejaVu Sans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        FontPtr font = MakeFont(c.name, 16, kWeightNormal, false, kCharsetAnsi, c.fixedPitch);
        ASSERT_TRUE(font);
        EXPECT_STREQ(GetFontFamily(font.get()), c.family);
    }
    EXPECT_TRUE(HasFamily("DEJAVU SANS"));
    // A family has to match as a whole: "DejaVu" is the beginning of both registered family names
    // and still is not found.
    EXPECT_FALSE(HasFamily("DejaVu"));
    EXPECT_FALSE(HasFamily(nullptr));
}

TEST_F(GlyphsTest, BadRequestsAndBadFaceDataAreRefused) {
    // Negative heights are refused, not taken as their absolute value. INT32_MIN has no positive
    // counterpart in 32 bits, so code that negated it first would overflow.
    for (int32_t height : {0, -16, 4097, INT32_MIN}) {
        SCOPED_TRACE(height);
        EXPECT_FALSE(MakeFont("DejaVu Sans", height));
    }
    EXPECT_FALSE(g_messages.empty());

    const std::vector<unsigned char> sans = ReadFile(FontPath("DejaVuSans.ttf"));
    ASSERT_GT(sans.size(), 4096u);
    const char garbage[] = "this is not a font at all";
    EXPECT_FALSE(RegisterFaceMemory(nullptr, 100));
    EXPECT_FALSE(RegisterFaceMemory(garbage, 0));
    EXPECT_FALSE(RegisterFaceMemory(garbage, sizeof(garbage)));
    EXPECT_FALSE(RegisterFaceFile("/nonexistent/face.ttf"));
    // None of the refused registrations may leave an entry behind, so the three faces from SetUp
    // are still the whole table.
    EXPECT_EQ(FaceCount(), 3);

    // Cut files either fail to register or give fonts that fail softly.
    for (size_t size : {size_t(12), size_t(100), size_t(1000), sans.size() / 2, sans.size() - 1}) {
        SCOPED_TRACE(size);
        // With the sound face still registered, the request below could pick it and the cut data
        // would go unread.
        UnregisterAllFaces();
        if (!RegisterFaceMemory(sans.data(), size)) continue;
        FontPtr font = MakeFont("DejaVu Sans", 16);
        if (!font) continue;
        uint8_t cells[32 * 32] = {};
        for (int byte = 0; byte < 256; ++byte) {
            int32_t a = 0, b = 0, c = 0;
            // The results are ignored on purpose: a cut face may fail for any byte. What counts is
            // that measuring and drawing all 256 bytes return normally.
            GetCharAbcWidths(font.get(), uint8_t(byte), a, b, c);
            DrawChar(font.get(), uint8_t(byte), cells, 32, 32, 32, 4, 4);
        }
    }
    UnregisterAllFaces();
    // With an empty table even a known name gives no font.
    EXPECT_FALSE(MakeFont("DejaVu Sans", 16));
}

// A collection whose header claims more faces than the table has free slots
// is refused with one error naming its file, before its faces are read. In
// the first case the entries after the first point past the end of the file:
// a reader that opened one would fail there with another message.
TEST_F(GlyphsTest, CollectionsClaimingMoreFacesThanFreeSlotsAreRefusedUnread) {
    const std::vector<unsigned char> sans = ReadFile(FontPath("DejaVuSans.ttf"));
    ASSERT_GT(sans.size(), 4096u);
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/kyv-glyphs-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Computed from the current count, so the cases stay at the exact limit if SetUp registers
    // another number of faces.
    const uint32_t freeSlots = uint32_t(kMaxFaces - FaceCount());
    struct Case {
        uint32_t claimed;
        bool repeat; // every entry opens the face; else only the first does
        bool accepted;
    };
    // The second case is one entry over the limit with every entry usable, so its refusal can come
    // only from the count. The third claims exactly the free slots and must be taken whole.
    const Case cases[] = {
        {20000, false, false},
        {freeSlots + 1, true, false},
        {freeSlots, true, true}, // last: it fills the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed);
        const std::string path = std::string(folder) + "/claims-" + std::to_string(c.claimed) + ".ttc";
        const std::vector<unsigned char> collection =
            kyv::ttfedit::MakeCollection({sans}, c.claimed, c.repeat);
        ASSERT_FALSE(collection.empty());
        ASSERT_TRUE(WriteBytes(path, collection));
        g_messages.clear();
        // An unchanged count after a refusal shows that the collection is turned down as a unit
        // and not registered up to the point where the table is full.
        const int32_t before = FaceCount();
        EXPECT_EQ(RegisterFaceFile(path.c_str()), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(FaceCount(), kMaxFaces);
            EXPECT_TRUE(g_messages.empty());
            continue;
        }
        EXPECT_EQ(FaceCount(), before);
        // Exactly one message also guards the access to element 0 below. Both the path and the
        // claimed count must appear in its text.
        ASSERT_EQ(g_messages.size(), 1u);
        const std::string& text = g_messages[0].text;
        EXPECT_EQ(g_messages[0].level, 2);
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(c.claimed)), std::string::npos) << text;
    }
    std::filesystem::remove_all(folder);
}

// Damaged face files: each round changes a few bytes of the mono face (its
// table directory and tables alike); registration either fails or gives a
// font whose widths and coverage come out without a sanitizer report.
TEST_F(GlyphsTest, MutatedFaceFilesFailSoftly) {
    const std::vector<unsigned char> original = ReadFile(FontPath("DejaVuSansMono.ttf"));
    ASSERT_GT(original.size(), 4096u);
    // A xorshift generator with a fixed seed repeats the same damage in each run, so the round
    // number in a failure is enough to reproduce it. The seed must not be zero, because xorshift
    // maps zero to itself and every later value would be zero.
    uint32_t seed = 0x2545F491u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    int made = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<unsigned char> bytes = original;
        // Between one and eight bytes change per round; positions may repeat.
        const size_t changes = 1 + next() % 8;
        for (size_t i = 0; i < changes; ++i) {
            // Half the changes hit the first 1024 bytes (directory and head).
            const size_t span = (next() & 1) ? 1024 : bytes.size();
            // The right side of an assignment is evaluated first since C++17, so the new value is
            // drawn before the position and the sequence does not depend on the compiler. The size
            // check at the top keeps the 1024-byte span inside the file.
            bytes[next() % span] = static_cast<unsigned char>(next());
        }
        UnregisterAllFaces();
        if (!RegisterFaceMemory(bytes.data(), bytes.size())) continue;
        // The null name leaves the choice to the pitch, so finding the face does not depend on a
        // family name the damage may have altered. Heights run from 6 to 35. This draw happens
        // only in rounds that registered a face, so a change in which files are accepted shifts
        // the damage of all later rounds.
        FontPtr font = MakeFont(nullptr, 6 + int32_t(next() % 30), kWeightNormal, false, kCharsetAnsi, true);
        if (!font) continue;
        ++made;
        TextMetrics metrics;
        EXPECT_TRUE(GetTextMetrics(font.get(), metrics));
        // Sized exactly to the 48 by 48 cells, so that a write past the last row leaves the
        // allocation, where a sanitizer can report it.
        std::vector<uint8_t> cells(48 * 48, 0);
        for (int byte = 32; byte < 256; ++byte) {
            int32_t a = 0, b = 0, c = 0;
            // A damaged glyph may refuse to measure, but when widths are given the black box must
            // not be negative.
            if (GetCharAbcWidths(font.get(), uint8_t(byte), a, b, c)) {
                EXPECT_GE(b, 0);
            }
            DrawChar(font.get(), uint8_t(byte), cells.data(), 48, 48, 48, 8, 8);
        }
    }
    // Without this floor the test would also pass if all forty files were refused and no glyph
    // code ran.
    EXPECT_GT(made, 10); // most damage still leaves a usable face
}

TEST_F(GlyphsTest, MetricsDescribeTheFace) {
    for (int32_t height : {8, 13, 21, 32}) {
        SCOPED_TRACE(height);
        FontPtr sans = MakeFont("DejaVu Sans", height);
        FontPtr mono = MakeFont("DejaVu Sans Mono", height);
        ASSERT_TRUE(sans && mono);
        TextMetrics metrics;
        ASSERT_TRUE(GetTextMetrics(sans.get(), metrics));
        EXPECT_TRUE(metrics.trueType);
        EXPECT_FALSE(metrics.fixedPitch);
        EXPECT_EQ(metrics.height, metrics.ascent + metrics.descent);
        // The requested height sizes the font's em, as the comparison with FT_Set_Pixel_Sizes in
        // the next test shows, while the reported height is ascent plus descent. The cell can
        // therefore be taller than the request.
        EXPECT_GE(metrics.height, height);
        EXPECT_GT(metrics.averageCharWidth, 0);
        EXPECT_LT(metrics.averageCharWidth, height);

        ASSERT_TRUE(GetTextMetrics(mono.get(), metrics));
        EXPECT_TRUE(metrics.fixedPitch);
        // The advance of 'M' stands for the whole face. Bytes without a character in the code page
        // are drawn as the missing glyph, and they too must keep the pitch.
        const int32_t advance = GetCharAdvance(mono.get(), 'M');
        EXPECT_GT(advance, 0);
        for (int byte = 32; byte < 256; ++byte)
            EXPECT_EQ(GetCharAdvance(mono.get(), uint8_t(byte)), advance) << byte;
    }
    // A refused call leaves the caller's structure as it was; it does not clear it.
    TextMetrics untouched;
    untouched.height = 77;
    EXPECT_FALSE(GetTextMetrics(nullptr, untouched));
    EXPECT_EQ(untouched.height, 77);
}

// A + B + C of every byte is the hinted advance bare FreeType gives for the
// byte's character, so line widths computed from the widths match FreeType.
TEST_F(GlyphsTest, AbcWidthsSumToFreeTypeAdvances) {
    // A second FreeType instance reads the font files directly, so the expected advances do not
    // pass through the layer under test.
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    struct Case {
        const char* file;
        const char* name;
        int32_t weight;
        int32_t charset;
    };
    // File and request must lead to the same face: the bold rows use the same family name as the
    // regular ones, and the weight alone selects the other file.
    const Case cases[] = {
        {"DejaVuSans.ttf", "DejaVu Sans", kWeightNormal, kCharsetAnsi},
        {"DejaVuSans.ttf", "DejaVu Sans", kWeightNormal, kCharsetRussian},
        {"DejaVuSans-Bold.ttf", "DejaVu Sans", kWeightBold, kCharsetAnsi},
        {"DejaVuSans-Bold.ttf", "DejaVu Sans", kWeightBold, kCharsetRussian},
        {"DejaVuSansMono.ttf", "DejaVu Sans Mono", kWeightNormal, kCharsetEastEurope},
    };
    for (const Case& c : cases) {
        const std::string path = FontPath(c.file);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
        const int32_t codePage = CodePageFromCharset(c.charset);
        for (int32_t height : {8, 13, 21}) {
            SCOPED_TRACE(testing::Message() << c.file << " page " << codePage << " height " << height);
            FontPtr font = MakeFont(c.name, height, c.weight, false, c.charset);
            ASSERT_TRUE(font);
            // Both sides must translate bytes with the same page; otherwise the loop would compare
            // the advances of different characters.
            EXPECT_EQ(GetFontCodePage(font.get()), codePage);
            // A width of 0 tells FreeType to use the same size as the height.
            ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(height)), 0);
            for (int byte = 32; byte < 256; ++byte) {
                int32_t a = 0, b = 0, c2 = 0;
                ASSERT_TRUE(GetCharAbcWidths(font.get(), uint8_t(byte), a, b, c2));
                const char32_t unicode = CodePageByteToUnicode(codePage, uint8_t(byte));
                // Index 0 is the font's missing glyph. It stands for bytes the page leaves
                // undefined, and FT_Get_Char_Index also returns it for characters the face does
                // not cover, so both situations are measured like any other glyph.
                const FT_UInt index = unicode ? FT_Get_Char_Index(face, unicode) : 0;
                // FT_LOAD_DEFAULT keeps hinting on, which can change the advance. Switching it off
                // here could move the expected widths away from the hinted ones.
                ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP), 0);
                // FreeType advances are in 1/64 pixel. Adding 32 before the shift rounds to the
                // nearest pixel: 430 is about 6.7 pixels, and (430 + 32) >> 6 gives 7, where a
                // plain shift would give 6.
                EXPECT_EQ(a + b + c2, int32_t((face->glyph->advance.x + 32) >> 6)) << "byte " << byte;
                EXPECT_GE(b, 0) << "byte " << byte;
            }
            // Starting from -1 makes sure that the zero width was written by the call.
            int32_t a = -1, b = -1, c2 = -1;
            ASSERT_TRUE(GetCharAbcWidths(font.get(), ' ', a, b, c2));
            EXPECT_EQ(b, 0); // a blank glyph has no black box
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    int32_t a = 0, b = 0, c = 0;
    EXPECT_FALSE(GetCharAbcWidths(nullptr, 'A', a, b, c));
}

// Bold Sans comes from its own file and has wider advances. The slant and the bold mono have no
// file among the registered faces, so they are made from the upright regular outlines, and their
// effect is measured on the black box of 'l'.
TEST_F(GlyphsTest, StyleRequestsChangeTheGlyphs) {
    FontPtr regular = MakeFont("DejaVu Sans", 21);
    FontPtr bold = MakeFont("DejaVu Sans", 21, kWeightBold);
    FontPtr italic = MakeFont("DejaVu Sans", 21, kWeightNormal, true);
    FontPtr monoBold = MakeFont("DejaVu Sans Mono", 21, kWeightBold); // synthesised
    FontPtr mono = MakeFont("DejaVu Sans Mono", 21);
    ASSERT_TRUE(regular && bold && italic && monoBold && mono);
    EXPECT_GT(GetCharAdvance(bold.get(), 'm'), GetCharAdvance(regular.get(), 'm'));
    int32_t a0 = 0, b0 = 0, c0 = 0, a1 = 0, b1 = 0, c1 = 0;
    ASSERT_TRUE(GetCharAbcWidths(regular.get(), 'l', a0, b0, c0));
    ASSERT_TRUE(GetCharAbcWidths(italic.get(), 'l', a1, b1, c1));
    EXPECT_GT(b1, b0); // the slant widens an upright stroke
    ASSERT_TRUE(GetCharAbcWidths(mono.get(), 'l', a0, b0, c0));
    ASSERT_TRUE(GetCharAbcWidths(monoBold.get(), 'l', a1, b1, c1));
    EXPECT_GT(b1, b0);
    // Emboldening must be counted in the advance as well as in the box, or the three widths would
    // no longer add up to the step to the next character.
    EXPECT_EQ(a1 + b1 + c1, GetCharAdvance(monoBold.get(), 'l'));
}

// Every byte's coverage lies in its cell: columns pen + A .. pen + A + B,
// rows pen .. pen + height.
TEST_F(GlyphsTest, CoverageStaysInsideTheCell) {
    constexpr int32_t kSize = 96;
    for (int32_t height : {9, 21}) {
        for (const char* name : {"DejaVu Sans", "DejaVu Sans Mono"}) {
            FontPtr font = MakeFont(name, height, kWeightNormal, false, kCharsetRussian);
            ASSERT_TRUE(font);
            TextMetrics metrics;
            ASSERT_TRUE(GetTextMetrics(font.get(), metrics));
            int drawn = 0;
            for (int byte = 32; byte < 256; ++byte) {
                SCOPED_TRACE(testing::Message() << name << " height " << height << " byte " << byte);
                // A cleared buffer for each byte keeps the coverage of earlier characters out of
                // the bounds check.
                std::vector<uint8_t> cells(kSize * kSize, 0);
                int32_t a = 0, b = 0, c = 0;
                ASSERT_TRUE(GetCharAbcWidths(font.get(), uint8_t(byte), a, b, c));
                // The pen stands well inside the 96 by 96 buffer, so ink that left the cell to the
                // left or above, for instance with a negative A, would be seen and not clipped
                // away.
                const int32_t penX = 30, penY = 20;
                ASSERT_TRUE(
                    DrawChar(font.get(), uint8_t(byte), cells.data(), kSize, kSize, kSize, penX, penY));
                bool any = false;
                for (int32_t y = 0; y < kSize; ++y) {
                    for (int32_t x = 0; x < kSize; ++x) {
                        if (!cells[size_t(y * kSize + x)]) continue;
                        any = true;
                        ASSERT_GE(x, penX + a);
                        // The right and bottom bounds are exclusive: with A = 1 and B = 5 the ink
                        // may use columns 31 to 35.
                        ASSERT_LT(x, penX + a + b);
                        ASSERT_GE(y, penY);
                        ASSERT_LT(y, penY + metrics.height);
                    }
                }
                if (any) ++drawn;
                if (byte == ' ') {
                    EXPECT_FALSE(any);
                }
            }
            // Of the 224 bytes tried some are blank, so only a lower limit is checked. It keeps
            // the test from passing with nothing drawn.
            EXPECT_GT(drawn, 150);
        }
    }
}

TEST_F(GlyphsTest, DrawingNearTheEdgesNeverLeavesTheBuffer) {
    FontPtr font = MakeFont("DejaVu Sans", 21, kWeightBold);
    ASSERT_TRUE(font);
    // An 8 x 8 window with stride 12 inside a guarded block.
    constexpr int32_t kWidth = 8, kHeight = 8, kStride = 12, kGuard = 64;
    struct Case {
        int32_t penX, penY;
        bool touches;
    };
    // At (6, -20) the 21-pixel cell still reaches into the window, but a 'W' ends at the baseline
    // and only its empty descent rows get there. The extreme positions would overflow a 32-bit sum
    // of pen and glyph size, so clipping has to handle them without such a sum.
    const Case cases[] = {
        {-5, -8, true},        {4, 2, true},   {-100, 0, false},      {0, 100, false},
        {6, -20, false},       {-8, -5, true}, {INT32_MAX, 0, false}, {INT32_MIN, INT32_MIN, false},
        {0, INT32_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.penX << ", " << c.penY);
        std::vector<uint8_t> block(kGuard + kStride * kHeight + kGuard, 0xAB);
        uint8_t* window = block.data() + kGuard;
        // Just the 8 visible bytes of each row are cleared. The 4 stride bytes after them keep the
        // guard value, so a row that runs too far is noticed even within the window's block.
        for (int32_t y = 0; y < kHeight; ++y) std::fill_n(window + y * kStride, kWidth, 0);
        // A character that is clipped away completely is still a success, not a refusal.
        EXPECT_TRUE(DrawChar(font.get(), 'W', window, kWidth, kHeight, kStride, c.penX, c.penY));
        bool touched = false;
        for (size_t i = 0; i < block.size(); ++i) {
            const ptrdiff_t offset = ptrdiff_t(i) - kGuard;
            // With a stride of 12, offset 19 is row 1, column 7 and belongs to the window, while
            // offset 20 is column 8 and is padding. Negative offsets are ruled out first, because
            // the remainder of -60 would be 0 and look like a visible column.
            const bool inside = offset >= 0 && offset < kStride * kHeight && offset % kStride < kWidth;
            if (inside)
                touched |= block[i] != 0;
            else
                ASSERT_EQ(block[i], 0xAB) << "offset " << offset;
        }
        EXPECT_EQ(touched, c.touches);
    }
}

// Taking the larger value makes drawing repeatable: adding would darken soft edges on the second
// pass, and overwriting would lower cells that were already at 255.
TEST_F(GlyphsTest, CoverageCombinesWithMaxAndBadBuffersAreRefused) {
    FontPtr font = MakeFont("DejaVu Sans", 16);
    ASSERT_TRUE(font);
    std::vector<uint8_t> once(32 * 32, 0), twice(32 * 32, 0), full(32 * 32, 255);
    ASSERT_TRUE(DrawChar(font.get(), 'A', once.data(), 32, 32, 32, 4, 4));
    ASSERT_TRUE(DrawChar(font.get(), 'A', twice.data(), 32, 32, 32, 4, 4));
    ASSERT_TRUE(DrawChar(font.get(), 'A', twice.data(), 32, 32, 32, 4, 4));
    EXPECT_EQ(once, twice);
    ASSERT_TRUE(DrawChar(font.get(), 'A', full.data(), 32, 32, 32, 4, 4));
    EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](uint8_t v) { return v == 255; }));

    uint8_t cells[16] = {};
    EXPECT_FALSE(DrawChar(nullptr, 'A', cells, 4, 4, 4, 0, 0));
    EXPECT_FALSE(DrawChar(font.get(), 'A', nullptr, 4, 4, 4, 0, 0));
    // A stride of 3 is shorter than the width of 4, so rows would overlap; empty and negative
    // sizes are refused as well.
    EXPECT_FALSE(DrawChar(font.get(), 'A', cells, 4, 4, 3, 0, 0));
    EXPECT_FALSE(DrawChar(font.get(), 'A', cells, 0, 4, 4, 0, 0));
    EXPECT_FALSE(DrawChar(font.get(), 'A', cells, 4, -1, 4, 0, 0));
}

// A damaged face whose '&' is a triangle 32000 font units a side (some 330
// pixels at this size) measures and draws that byte as its missing glyph, with
// one warning per font however often the byte is drawn; every other byte
// comes out as from the sound face, upright and with a synthesised slant.
TEST_F(GlyphsTest, AGlyphReachingFarBeyondItsCellIsDrawnAsTheMissingGlyph) {
    const std::vector<unsigned char> sound = ReadFile(FontPath("DejaVuSans.ttf"));
    std::vector<unsigned char> damaged = sound;
    // At 21 pixels and 2048 units per em, 32000 units come to 32000 * 21 / 2048, about 328 pixels,
    // far more than the 96-pixel buffer.
    ASSERT_TRUE(kyv::ttfedit::ReplaceGlyphWithTriangle(damaged, U'&', 32000));
    constexpr uint8_t kMissing = 0x81; // no character in code page 1252
    constexpr int32_t kSize = 96, kPen = 32;
    // The defaulted comparison covers the three widths and all the cells, so one equality check
    // tells whether two bytes measure and draw alike.
    struct Drawn {
        int32_t a = 0, b = 0, c = 0;
        std::vector<uint8_t> cells;
        bool operator==(const Drawn&) const = default;
    };
    // Makes the given face the sole registered one, then measures and draws bytes 32 to 255; the
    // first 32 entries stay empty. It returns a value, which the ASSERT macros do not allow, hence
    // the plain check for a missing font.
    auto drawEveryByte = [](const std::vector<unsigned char>& face, bool italic) {
        std::vector<Drawn> drawn(256);
        UnregisterAllFaces();
        EXPECT_TRUE(RegisterFaceMemory(face.data(), face.size()));
        FontPtr font = MakeFont("DejaVu Sans", 21, kWeightNormal, italic);
        EXPECT_TRUE(font);
        if (!font) return drawn;
        // Going round twice asks for the damaged glyph again, so a warning issued per use would be
        // counted more than once. The buffers are cleared each time, and the results returned are
        // those of the second round.
        for (int round = 0; round < 2; ++round) {
            for (int byte = 32; byte < 256; ++byte) {
                Drawn& d = drawn[size_t(byte)];
                d.cells.assign(kSize * kSize, 0);
                EXPECT_TRUE(GetCharAbcWidths(font.get(), uint8_t(byte), d.a, d.b, d.c));
                EXPECT_TRUE(
                    DrawChar(font.get(), uint8_t(byte), d.cells.data(), kSize, kSize, kSize, kPen, kPen));
            }
        }
        return drawn;
    };
    for (bool italic : {false, true}) {
        SCOPED_TRACE(italic ? "italic" : "upright");
        const std::vector<Drawn> expected = drawEveryByte(sound, italic);
        // Cleared after the sound face has run, so the single message counted below belongs to the
        // damaged one.
        g_messages.clear();
        const std::vector<Drawn> drawn = drawEveryByte(damaged, italic);
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_EQ(g_messages[0].level, 1);
        EXPECT_NE(g_messages[0].text.find("DejaVu Sans"), std::string::npos) << g_messages[0].text;

        EXPECT_TRUE(drawn['&'] == drawn[kMissing]) << "A " << drawn['&'].a << " B " << drawn['&'].b;
        EXPECT_FALSE(drawn['&'] == expected['&']);
        // Two blank results would also compare equal, so the missing glyph has to show some ink.
        EXPECT_TRUE(
            std::any_of(drawn['&'].cells.begin(), drawn['&'].cells.end(), [](uint8_t v) { return v != 0; }));
        for (int byte = 32; byte < 256; ++byte) {
            if (byte == '&') continue;
            EXPECT_TRUE(drawn[size_t(byte)] == expected[size_t(byte)]) << "byte " << byte;
        }
    }
}

} // namespace
