// The decal kinds of GameData\decals.dat: one table of files with the
// messages they give and the kinds they leave (name lengths, a missing "{",
// bad blend and material words ending the read, unknown keys, duplicate
// names, lookups of prefixes, material indexes and shared textures), then
// sampler-block errors, texture names outside the data root, the limits on
// looks and kinds, the release of every texture count, and the bundled file
// over the textures kyvtexgen writes. The recording render device loads
// the textures from a data folder of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "DataFolderFixture.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "scene/DecalDescriptions.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/texgen/TexGenDecals.h"

namespace kyv::test {
namespace {

// A string literal cannot be a template argument, so the folder name is a named array that the
// fixture below can take as its parameter.
constexpr char kDecalFolder[] = "kyv-decals";
// How Lexan names the file in its messages.
const std::string kPrefix = "GameData\\decals.dat";

std::string ParserError(int line, const std::string& message) {
    return kPrefix + "(" + std::to_string(line) + ")Parser: " + message;
}

// Holds one decal table and the texture count from before any decal file was read. Tests feed it
// text through Load and then look at the table, the returned error lines and the count of textures
// still alive.
class DecalDescriptionsTest : public rend::test::DataFolderFixture<kDecalFolder> {
protected:
    void SetUp() override {
        DataFolderFixture::SetUp();
        ASSERT_TRUE(rend::CreateDevice(64, 64, false));
        Folder().Put("textures/misc/no_texture.tga",
                     levelgen::EncodeCheckerTexture(4, 0xFFFF00FFu, 0xFF000000u));
        // The files get the generator's own pixels under the names that decal texts use, so a load
        // in these tests reads textures of the real sizes.
        for (const texgen::DecalTexture& t : texgen::kDecalTextures)
            Folder().Put(std::string("textures/decals/") + t.name + ".tga",
                         levelgen::EncodeArgbTexture(t.width, t.height, texgen::DecalPixels(t)));
        // The rescan has to follow the Put calls, as the server must learn of the new files before
        // a texture among them is asked for.
        GetFileServer()->Rescan();
        rend::FlushTextureReleases();
        // This is the baseline for the leak checks. It is taken after the flush so that textures
        // still waiting for release are not counted; otherwise a later flush would bring the count
        // below the baseline.
        m_textures = rend::GetTextureCount();
    }
    void TearDown() override {
        // The table gives back its textures before the base class takes down what the fixture set
        // up. The member itself is destroyed later than that, which would be the wrong order for
        // releasing them.
        m_table.Shutdown();
        DataFolderFixture::TearDown();
    }

    // Reads text as the decal file; the ERROR lines it gave.
    std::vector<std::string> Load(const std::string& text) {
        // The key must be the very name the table opens. Each call replaces the text of the one
        // before.
        rend::test::TestFiles()[kPrefix] = text;
        // Clearing first makes the returned lines belong to this load alone.
        m_log.Clear();
        // A parse error still counts as a load: the result is true and the kinds read so far stay.
        // Callers therefore judge a bad text by the returned lines, not by this result.
        EXPECT_TRUE(m_table.LoadDescriptions());
        return m_log.Texts(LOG_ERROR | LOG_FATAL);
    }
    const DecalDescription* Find(const std::string& name) const {
        return m_table.FindDescription(name.c_str());
    }
    // The record's position in the file, or -1.
    int IndexOf(const DecalDescription* d) const {
        // Compares addresses, not contents, so a lookup result passes just when it points at a
        // record inside the table. A null pointer matches no record and gives -1.
        for (size_t i = 0; i < m_table.GetCount(); ++i)
            if (&m_table.GetDescription(i) == d) return int(i);
        return -1;
    }

    DecalDescriptions m_table;
    uint32_t m_textures = 0;
};

// One row of the table test: a text, and what the log, the counts and the lookups must show after
// reading it.
struct FileCase {
    const char* what;
    std::string text;
    // An empty list means that no ERROR or FATAL line may appear.
    std::vector<std::string> errors;   // every ERROR line, in order
    // The name list is compared with this number too, so a row fits here only if every record it
    // reads can also be looked up.
    size_t count;                      // records read
    std::vector<std::string> found;    // names a lookup finds
    std::vector<std::string> notFound; // names it does not
    // Runs after the general checks of the row; a null function means there is nothing more to
    // check.
    std::function<void(const DecalDescriptions&)> check;
};

// 26 letters and 5 digits make 31 characters, the longest name that is kept whole. The next
// constant has 6 digits and so is one too long. They share no beginning, so the cut name cannot be
// mistaken for the other.
const std::string k31 = "abcdefghijklmnopqrstuvwxyz01234";
const std::string k32 = "ZYXWVUTSRQPONMLKJIHGFEDCBA987654";

TEST_F(DecalDescriptionsTest, FilesGiveTheirMessagesAndKinds) {
    // The same block goes into several kinds, so that any difference between their looks comes
    // from the keys written after it.
    const std::string scorch = "diffuse { texture textures/decals/scorch addressU Clamp }";
    const std::vector<FileCase> cases = {
        {"a block without keys has the defaults",
         "plain { }",
         {},
         1,
         {"plain"},
         {},
         [](const DecalDescriptions& t) {
             const DecalDescription& d = t.GetDescription(0);
             EXPECT_EQ(d.m_uOffset, 0.0f);
             EXPECT_EQ(d.m_vOffset, 0.0f);
             EXPECT_EQ(d.m_uScale, 1.0f);
             EXPECT_EQ(d.m_vScale, 1.0f);
             EXPECT_EQ(d.m_diffuse, nullptr);
             EXPECT_EQ(d.m_normal, nullptr);
             EXPECT_EQ(d.m_blend, DecalBlendMode::Alpha);
             EXPECT_EQ(d.m_material, DecalMaterialType::Flat);
             EXPECT_EQ(d.m_defaultSize, 0.0f);
             EXPECT_EQ(d.m_violence, 0);
             EXPECT_EQ(d.m_materialIndex, 0);
         }},
        {"31 characters stay whole; 32 are reported and cut",
         k31 + " { }\n" + k32 + " { blend add }",
         {"Description name '" + k32 + "' of decal too long. Accept only 31 symbols"},
         2,
         {k31, k32.substr(0, 31)},
         {k32},
         [](const DecalDescriptions& t) {
             // The cut name loses its final 4 and is found in that form. Its blend is Add, which
             // shows that the name error does not stop the block from being read.
             EXPECT_EQ(t.FindDescription(k32.substr(0, 31).c_str())->m_blend, DecalBlendMode::Add);
         }},
        {"a missing { ends the reading",
         "first { }\nsecond third { }\nfourth { }",
         {ParserError(2, "Expected '{' ")},
         1,
         {"first"},
         {"second", "third", "fourth"},
         nullptr},
        {"a bad blend word ends the reading after the keys before it",
         "a { blend add }\nb { uv (0.5 0.25 2 4) blend shiny material parallax }\nc { }",
         {ParserError(2, "Unknown blend mode 'shiny' ")},
         2,
         {"a", "b"},
         {"c"},
         [](const DecalDescriptions& t) {
             // Unlike a kind whose { is missing, a kind with a bad word inside its block stays in
             // the table. The uv numbers before the word are kept, the blend keeps its default,
             // and the material key after it is never reached, hence Flat.
             const DecalDescription& b = t.GetDescription(1);
             EXPECT_EQ(b.m_uOffset, 0.5f);
             EXPECT_EQ(b.m_vOffset, 0.25f);
             EXPECT_EQ(b.m_uScale, 2.0f);
             EXPECT_EQ(b.m_vScale, 4.0f);
             EXPECT_EQ(b.m_blend, DecalBlendMode::Alpha);
             EXPECT_EQ(b.m_material, DecalMaterialType::Flat);
         }},
        {"a bad material word ends the reading",
         "a { material parallax material glossy blend add }\nb { }",
         {ParserError(1, "Unknown material type 'glossy' ")},
         1,
         {"a"},
         {"b"},
         [](const DecalDescriptions& t) {
             // The bad second word does not undo the first, so Parallax stays. The blend add
             // behind it is not read, so the blend is still the default.
             EXPECT_EQ(t.GetDescription(0).m_material, DecalMaterialType::Parallax);
             EXPECT_EQ(t.GetDescription(0).m_blend, DecalBlendMode::Alpha);
         }},
        {"unknown keys are passed over silently; later keys replace earlier ones",
         "a { shiny 3 blend add blend modulate2x violence default_size - 2.5 }\nb { blend alien material "
         "flat }",
         {},
         2,
         {"a", "b"},
         {},
         [](const DecalDescriptions& t) {
             // Of the two blend keys the later one wins, and neither the unknown word before them
             // nor its number disturbs them.
             EXPECT_EQ(t.GetDescription(0).m_blend, DecalBlendMode::Modulate2x);
             // The key stands without a number here, and the word after it is still read as a key
             // of its own.
             EXPECT_EQ(t.GetDescription(0).m_violence, 1);
             // The minus sign is apart from the digits in the text and still has to be joined to
             // them.
             EXPECT_EQ(t.GetDescription(0).m_defaultSize, -2.5f);
             EXPECT_EQ(t.GetDescription(1).m_blend, DecalBlendMode::Alien);
         }},
        {"of two kinds with one name the first is found",
         "twin { blend add }\nother { }\ntwin { blend modulate }",
         {},
         3,
         {"twin", "other"},
         {},
         [](const DecalDescriptions& t) {
             // Records keep the order of the file while the names are sorted: other, twin, twin.
             // Equal names must stay in file order, record 0 before record 2, and the search must
             // land on the first of them.
             EXPECT_EQ(t.FindDescription("twin"), &t.GetDescription(0));
             ASSERT_EQ(t.GetNameCount(), 3u);
             EXPECT_EQ(t.GetNameEntry(1).m_description, &t.GetDescription(0));
             EXPECT_EQ(t.GetNameEntry(2).m_description, &t.GetDescription(2));
         }},
        {"prefixes and extensions of a name are not found",
         "decal_long { }\nDecal { }\n\"\xC3\xA9t\xC3\xA9\" { }",
         {},
         3,
         {"decal_long", "Decal", "\xC3\xA9t\xC3\xA9"},
         {"decal", "decal_lon", "decal_long_x", "", "Decal ", "\xC3\xA9"},
         [](const DecalDescriptions& t) {
             // Unsigned byte order: upper case, lower case, then bytes past 127.
             EXPECT_STREQ(t.GetNameEntry(0).m_name, "Decal");
             // The first bytes are 0x44 for D, 0x64 for d and 0xC3 for the accented letter.
             // Compared as signed characters the last would be negative and come first, and a
             // search that used another order than the sort would miss names.
             EXPECT_STREQ(t.GetNameEntry(1).m_name, "decal_long");
             EXPECT_STREQ(t.GetNameEntry(2).m_name, "\xC3\xA9t\xC3\xA9");
             EXPECT_EQ(t.FindDescription(nullptr), nullptr);
         }},
        {"looks alike share a material index: 0, 1, 0",
         "a { " + scorch + " }\nb { " + scorch + " blend add }\nc { " + scorch + " blend alpha }",
         {},
         3,
         {"a", "b", "c"},
         {},
         [](const DecalDescriptions& t) {
             // Indexes are given in order of first use. The third kind spells out blend alpha,
             // which the first has by default, so looks are matched by their values and not by the
             // keys written.
             EXPECT_EQ(t.GetDescription(0).m_materialIndex, 0);
             EXPECT_EQ(t.GetDescription(1).m_materialIndex, 1);
             EXPECT_EQ(t.GetDescription(2).m_materialIndex, 0);
             EXPECT_EQ(t.GetLookCount(), 2u);
         }},
        {"one texture file is one handle with the first kind's sampler settings",
         "first { " + scorch +
             " }\n"
             "second { diffuse { texture textures/decals/SCORCH.tga addressU Mirror filter Point } }\n"
             "third { normal { texture textures/decals/scorch } }",
         {},
         3,
         {"first", "second", "third"},
         {},
         [](const DecalDescriptions& t) {
             // SCORCH.tga and scorch name one file once case and extension are set aside, so the
             // second kind gets the first one's handle.
             const rend::Texture* shared = t.GetDescription(0).m_diffuse;
             ASSERT_NE(shared, nullptr);
             EXPECT_EQ(t.GetDescription(1).m_diffuse, shared);
             // One count for each kind that uses the handle as its diffuse texture; the normal
             // texture of the third kind counts on a handle of its own.
             EXPECT_EQ(shared->refs.load(), 2);
             // The second kind asks for Mirror and Point, but the handle already exists and its
             // settings stay. Trilinear is what the first block gets without a filter word.
             EXPECT_EQ(shared->AddressU(), uint32_t(rend::TADDR_Clamp));
             EXPECT_EQ(shared->Filter(), uint32_t(rend::TFILTER_Trilinear));
             ASSERT_NE(shared->map, nullptr);
             EXPECT_STREQ(shared->map->name.c_str(), "textures\\decals\\scorch");
             EXPECT_EQ(shared->map->GetWidth(), 64u);
             // The sampler words of the second kind changed nothing, so its look equals the first
             // one's and no new index is used.
             EXPECT_EQ(t.GetDescription(1).m_materialIndex, 0);
             // A normal texture is not shared with diffuse ones: its own
             // handle on the same map, and a look of its own.
             const rend::Texture* normal = t.GetDescription(2).m_normal;
             ASSERT_NE(normal, nullptr);
             EXPECT_NE(normal, shared);
             EXPECT_EQ(normal->map, shared->map);
             EXPECT_EQ(t.GetDescription(2).m_materialIndex, 1);
         }},
    };
    // The table is not shut down between rows, so each load has to drop what the row before left.
    // The last row depends on it: the row before also uses scorch, and counts left from there
    // would raise the expected 2.
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Load(c.text), c.errors);
        EXPECT_EQ(m_table.GetCount(), c.count);
        EXPECT_EQ(m_table.GetNameCount(), c.count);
        for (const std::string& name : c.found) {
            // These are EXPECT checks, so a missing name does not stop the others. A null result
            // is harmless in IndexOf, which just compares the pointer.
            const DecalDescription* d = Find(name);
            EXPECT_NE(d, nullptr) << name;
            EXPECT_GE(IndexOf(d), 0) << name;
        }
        for (const std::string& name : c.notFound) EXPECT_EQ(Find(name), nullptr) << name;
        if (c.check) c.check(m_table);
    }
}

TEST_F(DecalDescriptionsTest, AMissingFileLeavesNoKindsAndSaysNothing) {
    m_log.Clear();
    // SetUp writes textures but no decal file. This is the one case here where the load returns
    // false.
    EXPECT_FALSE(m_table.LoadDescriptions());
    EXPECT_EQ(m_table.GetCount(), 0u);
    EXPECT_EQ(m_table.FindDescription("scorch"), nullptr);
    // The mask is wider than the one Load uses, so a warning or a plain notice would fail the test
    // as well.
    EXPECT_TRUE(m_log.Texts(LOG_ALL).empty());
}

// Every text sets blend add before the faulty key and puts a second kind after it. The first kind
// must keep what came before the fault, and the second must not be read.
TEST_F(DecalDescriptionsTest, BadSamplerBlocksAndNumberListsEndTheReadingWithoutATexture) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"unknown sampler word", "a { blend add diffuse { texture textures/decals/glow bogus } }\nb { }",
         ParserError(1, "Unknown token 'bogus'")},
        {"no block", "a { blend add normal texture }\nb { }", ParserError(1, "Expected '{' ")},
        {"uv cut short", "a { blend add uv (1 2 3) }\nb { }",
         ParserError(1, "DecalsSystem: 'uv' of decal 'a' needs ( u v su sv )")},
        {"uv of a word", "a { blend add uv (1 2 x 4) }\nb { }",
         ParserError(1, "DecalsSystem: 'uv' of decal 'a' needs ( u v su sv )")},
        {"size of a word", "a { blend add default_size big }\nb { }",
         ParserError(1, "DecalsSystem: 'default_size' of decal 'a' needs a number")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly one line is expected, so ending the reading must not set off further messages.
        EXPECT_EQ(Load(c.text), std::vector<std::string>{c.error});
        ASSERT_EQ(m_table.GetCount(), 1u);
        const DecalDescription& a = m_table.GetDescription(0);
        EXPECT_EQ(a.m_blend, DecalBlendMode::Add);
        // The first row names a texture before its bad word, so a name already read must not leave
        // a texture behind in the kind.
        EXPECT_EQ(a.m_diffuse, nullptr);
        EXPECT_EQ(a.m_normal, nullptr);
        // The uv numbers are taken all together or not at all. With (1 2 3) the third number would
        // be the u scale, so storing them one by one would leave 3 here.
        EXPECT_EQ(a.m_uScale, 1.0f);
        EXPECT_EQ(Find("b"), nullptr);
        // Releases take effect at the flush, so the count is compared after both calls. The
        // reference to the record must not be used past this point.
        m_table.Shutdown();
        rend::FlushTextureReleases();
        EXPECT_EQ(rend::GetTextureCount(), m_textures);
    }
}

// The first diffuse block is good and gives the kind a texture; the second fails. The kind must
// end with none, not with the earlier one.
TEST_F(DecalDescriptionsTest, ABadSecondBlockDropsTheTextureTheKindHad) {
    EXPECT_EQ(Load("a { diffuse { texture textures/decals/dirt } diffuse { bogus } }").size(), 1u);
    ASSERT_EQ(m_table.GetCount(), 1u);
    EXPECT_EQ(m_table.GetDescription(0).m_diffuse, nullptr);
    // There is no Shutdown before this flush and the kind is still in the table, so the load
    // itself must have given the first texture back.
    rend::FlushTextureReleases();
    EXPECT_EQ(rend::GetTextureCount(), m_textures);
}

TEST_F(DecalDescriptionsTest, TextureNamesOutsideTheDataRootAreRefusedAndReadingGoesOn) {
    // A refused name gives an error line but, unlike a parse error, does not end the block or the
    // file. The messages show the names with backslashes although the text has forward ones, so
    // the expected strings must too.
    const std::vector<std::string> errors =
        Load("a { diffuse { texture ../../etc/passwd } blend add }\n"
             "b { normal { texture /etc/passwd } diffuse { texture textures/decals/glow } }\n"
             "c { diffuse { texture \"c:/boot\" } }");
    const std::vector<std::string> expected = {
        "DecalsSystem: diffuse texture '..\\..\\etc\\passwd' of decal 'a' refused: it climbs above the data "
        "folder",
        "DecalsSystem: normal texture '\\etc\\passwd' of decal 'b' refused: it is an absolute path",
        "DecalsSystem: diffuse texture 'c:\\boot' of decal 'c' refused: it names a drive",
    };
    EXPECT_EQ(errors, expected);
    ASSERT_EQ(m_table.GetCount(), 3u);
    EXPECT_EQ(m_table.GetDescription(0).m_diffuse, nullptr);
    // This key stands after the refused block, which proves that the reading went on inside the
    // same kind.
    EXPECT_EQ(m_table.GetDescription(0).m_blend, DecalBlendMode::Add);
    EXPECT_EQ(m_table.GetDescription(1).m_normal, nullptr);
    // The refused normal texture does not keep the good diffuse one of the same kind from loading.
    EXPECT_NE(m_table.GetDescription(1).m_diffuse, nullptr);
    EXPECT_EQ(m_table.GetDescription(2).m_diffuse, nullptr);
    // Nothing of the refused names stays registered.
    for (uint32_t i = 0; i < rend::GetTexMapCount(); ++i)
        EXPECT_EQ(std::string(rend::GetTexMapAt(i)->name.c_str()).find("passwd"), std::string::npos);
}

// Uses every generated texture once as diffuse and once as normal, each in a kind of its own named
// after both, such as glow_normal.
TEST_F(DecalDescriptionsTest, ShutdownDropsEveryTextureCount) {
    std::string text;
    for (const texgen::DecalTexture& t : texgen::kDecalTextures)
        for (const char* key : {"diffuse", "normal"})
            text += std::string(t.name) + "_" + key + " { " + key + " { texture textures/decals/" + t.name +
                    " } }\n";
    // Both uses of this texture have handles by now, so this kind raises their counts without
    // adding a texture to the total.
    text += "again { diffuse { texture textures/decals/glow } normal { texture textures/decals/glow } }\n";
    EXPECT_TRUE(Load(text).empty());
    // Two handles per file, as diffuse and normal uses do not share one. The last kind adds
    // nothing to the sum.
    EXPECT_EQ(rend::GetTextureCount(), m_textures + 2 * std::size(texgen::kDecalTextures));
    m_table.Shutdown();
    rend::FlushTextureReleases();
    EXPECT_EQ(rend::GetTextureCount(), m_textures);
    EXPECT_EQ(m_table.GetCount(), 0u);
    EXPECT_EQ(m_table.FindDescription("again"), nullptr);
    // A second load starts from nothing.
    EXPECT_TRUE(Load("one { }").empty());
    // One record shows that nothing from before the shutdown came back.
    EXPECT_EQ(m_table.GetCount(), 1u);
}

TEST_F(DecalDescriptionsTest, AKindPastTheLastLookIsNotFound) {
    // 25 textures x 2 materials x 5 blends, plus none: 260 looks at hand.
    for (int i = 0; i < 25; ++i)
        Folder().Put("textures/looks/t" + std::to_string(i) + ".tga",
                     levelgen::EncodeCheckerTexture(2, 0xFF000000u + uint32_t(i), 0xFFFFFFFFu));
    // These files were written after the scan in SetUp, so they need another one before the load.
    GetFileServer()->Rescan();
    // The order sets the look numbers: the blend changes fastest, then the material, then the
    // texture. Thus k3 is flat and add without a texture.
    const char* blends[] = {"alpha", "modulate", "modulate2x", "add", "alien"};
    std::string text;
    int made = 0;
    for (int texture = -1; texture < 25 && made < 257; ++texture)
        for (const char* material : {"flat", "parallax"})
            for (const char* blend : blends) {
                // The break leaves just the blend loop. The material loop may come round once
                // more, and this same test then ends it before a kind is added. The names run from
                // k0 to k256.
                if (made == 257) break;
                text += "k" + std::to_string(made++) + " { ";
                if (texture >= 0)
                    text += "diffuse { texture textures/looks/t" + std::to_string(texture) + " } ";
                text += std::string("material ") + material + " blend " + blend + " }\n";
            }
    // This look is the same as that of k3, so the kind needs no new place although the looks are
    // full by now.
    text += "late { blend add }\n";
    const std::vector<std::string> expected = {"DecalsSystem: decal 'k256' needs a look (textures, blend, "
                                               "material) past the 256 that fit; it is not used"};
    EXPECT_EQ(Load(text), expected);
    // The refused k256 keeps its record, so there are 257 kinds and the late one. It gets no entry
    // in the name list, which is why the next count is one lower.
    EXPECT_EQ(m_table.GetCount(), 258u);
    EXPECT_EQ(m_table.GetNameCount(), 257u);
    EXPECT_EQ(m_table.GetLookCount(), 256u);
    EXPECT_EQ(Find("k256"), nullptr);
    ASSERT_NE(Find("k255"), nullptr);
    // 256 looks are numbered from 0, so this is the highest index. The kind after it, with texture
    // t24, parallax and modulate, is the first that does not fit.
    EXPECT_EQ(Find("k255")->m_materialIndex, 255);
    ASSERT_NE(Find("late"), nullptr);
    EXPECT_EQ(Find("late")->m_materialIndex, Find("k3")->m_materialIndex);
}

TEST_F(DecalDescriptionsTest, KindsPastTheCountLimitAreNotRead) {
    std::string text;
    // The longest piece is a d, five digits, two braces and a space, 9 characters, so 10 for each
    // is enough and the text does not have to grow.
    text.reserve(size_t(kDecalMaxDescriptions + 2) * 10);
    // Two kinds more than the limit, so the message has one to name and one that falls under the
    // rest. No space stands before the {, so the brace itself has to end the name.
    for (uint32_t i = 0; i < kDecalMaxDescriptions + 2; ++i) text += "d" + std::to_string(i) + "{} ";
    const std::vector<std::string> expected = {
        "DecalsSystem: 'GameData\\decals.dat' holds more than 65535 decal "
        "kinds; 'd65535' and the rest are not read"};
    EXPECT_EQ(Load(text), expected);
    EXPECT_EQ(m_table.GetCount(), size_t(kDecalMaxDescriptions));
    // Numbering starts at 0, so d65534 is the last of the 65535 kinds that fit and d65535 is the
    // first left out.
    EXPECT_NE(Find("d65534"), nullptr);
    EXPECT_EQ(Find("d65535"), nullptr);
}

TEST_F(DecalDescriptionsTest, TheBundledFileLoadsOverTheGeneratedTextures) {
    // Binary mode hands the bytes on unchanged, line ends included, so the test reads the file
    // just as it is stored.
    std::ifstream file(std::filesystem::path(KYV_SOURCE_DATA) / "gamedata" / "decals.dat", std::ios::binary);
    ASSERT_TRUE(file.good());
    std::stringstream bytes;
    bytes << file.rdbuf();
    Folder().Put("gamedata/decals.dat", bytes.str());
    // The decal file was added after the scan in SetUp.
    GetFileServer()->Rescan();
    // Through the file server, which finds the name in any case.
    Lexan::SetFileLoader(nullptr);
    m_log.Clear();
    ASSERT_TRUE(m_table.LoadDescriptions());
    EXPECT_EQ(m_log.Texts(LOG_ERROR | LOG_FATAL), std::vector<std::string>{});

    struct Kind {
        const char* name;
        DecalBlendMode blend;
        uint8_t violence;
    };
    // The order matters: record i must have material index i and the width of generated texture i.
    // A kind added to the bundled file needs its row at the same place here and in the generator's
    // table.
    const Kind kinds[] = {{"scorch", DecalBlendMode::Alpha, 0},
                          {"dirt", DecalBlendMode::Modulate, 0},
                          {"glow", DecalBlendMode::Add, 0},
                          {"blood", DecalBlendMode::Alpha, 1},
                          {"skid", DecalBlendMode::Alpha, 0},
                          {"skidmark_default", DecalBlendMode::Alpha, 0},
                          {"skidmark_mud", DecalBlendMode::Alpha, 0},
                          {"vehicle_shadow", DecalBlendMode::Modulate, 0},
                          {"gameplay_cross", DecalBlendMode::Alpha, 0},
                          {"gameplay_crossyellow", DecalBlendMode::Alpha, 0},
                          {"man_blood_01", DecalBlendMode::Alpha, 1},
                          {"man_blood_02", DecalBlendMode::Alpha, 1},
                          {"man_blood_03", DecalBlendMode::Alpha, 1}};
    ASSERT_EQ(m_table.GetCount(), std::size(kinds));
    for (size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(kinds[i].name);
        const DecalDescription* d = Find(kinds[i].name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_blend, kinds[i].blend);
        EXPECT_EQ(d->m_violence, kinds[i].violence);
        EXPECT_EQ(d->m_material, DecalMaterialType::Flat);
        // Each kind has a diffuse texture of its own, so no two looks are alike and the indexes
        // simply count up in file order.
        EXPECT_EQ(d->m_materialIndex, i);
        ASSERT_NE(d->m_diffuse, nullptr);
        ASSERT_NE(d->m_diffuse->map, nullptr);
        // The map name has backslashes and no extension, and each kind uses the texture that
        // carries its own name.
        EXPECT_EQ(std::string(d->m_diffuse->map->name.c_str()),
                  std::string("textures\\decals\\") + kinds[i].name);
        EXPECT_EQ(d->m_diffuse->map->GetWidth(), texgen::kDecalTextures[i].width);
    }
    // Along v the texture repeats while u is clamped, which shows that the sampler words of the
    // bundled file reach the handles.
    EXPECT_EQ(Find("skid")->m_diffuse->AddressV(), uint32_t(rend::TADDR_Wrap));
    EXPECT_EQ(Find("skid")->m_diffuse->AddressU(), uint32_t(rend::TADDR_Clamp));
    EXPECT_EQ(Find("skidmark_mud")->m_diffuse->AddressV(), uint32_t(rend::TADDR_Wrap));
}

// The crosses are an X: solid along both diagonals, clear between the arms
// and at the edges' middles, nearly clear in the corners; always the solid
// colour, only the alpha fading.
TEST(DecalTextures, CrossesAreSolidAlongTheDiagonalsAndClearBetween) {
    struct Pixel {
        const char* what;
        uint32_t x, y;
        // Both bounds are inclusive: 255 and 255 ask for a solid pixel, while 1 and 254 ask for
        // one inside the fade.
        uint32_t minAlpha, maxAlpha;
    };
    // The places are meant for a picture 64 pixels wide and high, where the other diagonal is x +
    // y = 63, as at 47, 16. In row 16 the step from x = 20 to x = 24 goes from the solid bar into
    // its fading edge.
    const Pixel pixels[] = {
        {"centre", 31, 31, 255, 255},
        {"on the main diagonal", 16, 16, 255, 255},
        {"on the other diagonal", 47, 16, 255, 255},
        {"just off a diagonal", 20, 16, 255, 255},
        {"the edge of a bar", 24, 16, 1, 254},
        {"between the upper arms", 31, 10, 0, 0},
        {"the middle of the top edge", 31, 0, 0, 0},
        {"the middle of the left edge", 0, 31, 0, 0},
        {"a corner", 0, 0, 0, 15},
    };
    for (const char* name : {"gameplay_cross", "gameplay_crossyellow"}) {
        // Stays null if the generator has no texture of that name, and the check after the loop
        // then stops the test before it is used.
        const texgen::DecalTexture* texture = nullptr;
        for (const texgen::DecalTexture& t : texgen::kDecalTextures)
            if (std::string(t.name) == name) texture = &t;
        ASSERT_NE(texture, nullptr) << name;
        ASSERT_EQ(texture->shape, texgen::DecalShape::Cross);
        const std::vector<uint32_t> argb = texgen::DecalPixels(*texture);
        ASSERT_EQ(argb.size(), size_t(texture->width) * texture->height);
        for (const Pixel& p : pixels) {
            SCOPED_TRACE(std::string(name) + ": " + p.what);
            ASSERT_LT(p.x, texture->width);
            ASSERT_LT(p.y, texture->height);
            // Pixels lie row by row, so y is multiplied by the width. The alpha is in the top byte
            // and the colour in the lower 24 bits.
            const uint32_t pixel = argb[size_t(p.y) * texture->width + p.x];
            EXPECT_GE(pixel >> 24, p.minAlpha);
            EXPECT_LE(pixel >> 24, p.maxAlpha);
            // The colour is checked on clear pixels too, because texture filtering mixes the
            // colour of clear neighbours into the edge.
            EXPECT_EQ(pixel & 0xFFFFFFu, texture->colour & 0xFFFFFFu);
        }
    }
}

// The blood splats: solid in the middle, clear in the corners, and around
// a ring inside the edge as many separate solid stretches as the splat has
// lobes; always the solid colour, only the alpha fading.
TEST(DecalTextures, BloodSplatsHaveTheirLobes) {
    // The lobe count is checked twice: against the generator's table, and against the pixels by
    // walking round the ring.
    struct Splat {
        const char* name;
        uint32_t lobes;
    };
    const Splat splats[] = {{"man_blood_01", 5}, {"man_blood_02", 7}, {"man_blood_03", 9}};
    for (const Splat& splat : splats) {
        SCOPED_TRACE(splat.name);
        const texgen::DecalTexture* texture = nullptr;
        for (const texgen::DecalTexture& t : texgen::kDecalTextures)
            if (std::string(t.name) == splat.name) texture = &t;
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->shape, texgen::DecalShape::Splat);
        EXPECT_EQ(texture->lobes, splat.lobes);
        const std::vector<uint32_t> argb = texgen::DecalPixels(*texture);
        ASSERT_EQ(argb.size(), size_t(texture->width) * texture->height);
        // Gives the alpha of one pixel; the caller must keep x and y inside the picture.
        const auto alpha = [&](uint32_t x, uint32_t y) { return argb[size_t(y) * texture->width + x] >> 24; };
        EXPECT_EQ(alpha(texture->width / 2, texture->height / 2), 255u);
        EXPECT_EQ(alpha(0, 0), 0u);
        EXPECT_EQ(alpha(texture->width - 1, texture->height - 1), 0u);
        for (uint32_t pixel : argb) EXPECT_EQ(pixel & 0xFFFFFFu, texture->colour & 0xFFFFFFu);
        // Solid stretches on the ring at 0.7 of the half size.
        uint32_t stretches = 0;
        bool solidBefore = false;
        // Steps are half a degree, so step 720 is the same place as step 0 again. Step 0 just sets
        // the starting state. A stretch that begins exactly there is counted at step 720, when the
        // clear step 719 lies before it.
        for (int32_t step = 0; step <= 720; ++step) {
            const float angle = float(step) * 3.14159265f / 360.0f;
            const float u = 0.7f * std::cos(angle), v = 0.7f * std::sin(angle);
            // Moves the range from -1 to 1 onto pixels. With a width of 64, 0.7 gives 0.85 x 64 =
            // 54 and -0.7 gives 0.15 x 64 = 9, both well inside the picture.
            const uint32_t x = uint32_t((u + 1.0f) * 0.5f * float(texture->width));
            const uint32_t y = uint32_t((v + 1.0f) * 0.5f * float(texture->height));
            ASSERT_LT(x, texture->width);
            ASSERT_LT(y, texture->height);
            // The limit is about a quarter of full alpha, so a faint fringe between two lobes does
            // not join them into one stretch.
            const bool solid = alpha(x, y) > 64;
            // Counts the changes from clear to solid, so a lobe counts once however many steps it
            // covers.
            if (step > 0 && solid && !solidBefore) ++stretches;
            solidBefore = solid;
        }
        EXPECT_EQ(stretches, splat.lobes);
    }
}

} // namespace
} // namespace kyv::test
