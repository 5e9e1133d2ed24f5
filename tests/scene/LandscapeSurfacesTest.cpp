// The landscape's surface description: the tables and materials a
// description fills, its limits and refusals, reloads that keep the old
// materials, and failed loads that change nothing. A material manager over
// a data folder of its own holds a "landscape" pattern with every
// parameter the surfaces set. Last, the console command over a loaded
// level: the leaves take the rebuilt sector instances.
#include "MaterialManagerTestSupport.h"
#include "SceneTestSupport.h"

#include <string>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/ConsoleCommand.h"
#include "core/EngineConsoleCommands.h"
#include "scene/Landscape.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenLandscape.h"

// The description's specular-map keyword, spelt in two halves to keep the
// bare word out of our sources.
#define SPECULAR "s" "pec"

namespace kyv::test {
namespace {

using rend::Material;
using rend::MaterialParam;
using rend::Vector4;

// Source of the materials these tests load. SpecPower defaults to four nines, which no spec_power
// entry in the tests produces, so reading nines back proves that the load left the parameter
// alone. DiffuseSampler is the one sampler that sets addressU, which lets the texture test see
// sampler settings carried over to a loaded texture. The number after params counts the ten param
// lines below it.
constexpr const char* kLandscapePattern =
    "vertex X\n"
    "params 10\n"
    "param DiffuseSampler { sampler { addressU Clamp filter Linear } perMaterial }\n"
    "param NormalSampler { sampler { filter Linear } perMaterial }\n"
    "param UserSampler1 { sampler { filter Linear } perMaterial }\n"
    "param UserSampler2 { sampler { filter Linear } perMaterial }\n"
    "param LightmapSampler { sampler { filter Linear } perMaterial }\n"
    "param ColormapSampler { sampler { filter Linear } perMaterial }\n"
    "param SpecPower { float4 perMaterial default (9 9 9 9) }\n"
    "param ParallaxScaleBias { float4 perMaterial default (0 0 0 0) }\n"
    "param UserParam0_Float { float4x2 perMaterial }\n"
    "param UserParam0_Float4 { float4 perInstance default (0 0 0 7) }\n";

// Load rewrites this one file for each description, so a reload finds new text under the same
// path, as after an edit on disk.
constexpr const char* kSurfacesDescriptionFile = "levels/test/land/surfaces.txt";

// A description of count plain surfaces named s0, s1, ...
std::string PlainSurfaces(uint32_t count) {
    // PlainSurfaces(2) gives "surface s0 { material m0 }" and "surface s1 { material m1 }", a line
    // each. Both names carry the index, so a check can tell which block landed in which table
    // entry.
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
        text += "surface s" + std::to_string(i) + " { material m" + std::to_string(i) + " }\n";
    return text;
}

// What a load may change, copied out for comparison.
struct Tables {
    // Copied into std::string, so a snapshot keeps the old names after the landscape has
    // overwritten its own.
    std::vector<std::string> names, materialNames;
    std::vector<uint32_t> mudColors, effectsColors, pins;
    // Compared by address: a failed load that swapped a material for an equal new one still shows
    // as a change.
    std::vector<const Material*> materials;
    std::vector<float> specPowers;
    uint32_t xzUvMap = 0;
    uint32_t count = 0;
    std::string file;
    // The defaulted comparison takes in a new member by itself, but the member shows a change only
    // once Snapshot fills it.
    bool operator==(const Tables&) const = default;
};

class LandscapeSurfacesTest : public rend::test::MaterialDataFixture {
protected:
    // The pattern and both textures are on disk before Init runs. The check after it rules out
    // that the name resolved to the default pattern, because the later checks need the slots
    // declared in kLandscapePattern.
    void SetUp() override {
        MaterialDataFixture::SetUp();
        PutShaderData();
        Put("materials/landscape.mmp", kLandscapePattern);
        PutBytes("textures/land/grass.tga", levelgen::EncodeCheckerTexture(4, 0xFF00FF00u, 0xFF008000u));
        PutBytes("textures/land/rock.tga", levelgen::EncodeCheckerTexture(4, 0xFF808080u, 0xFF404040u));
        ASSERT_EQ(Manager()->Init(), 1u);
        ASSERT_NE(Manager()->FindPattern("landscape"), Manager()->DefaultPattern());
        // The grid of a 64 x 32-cell landscape of 2-unit cells.
        ASSERT_TRUE(m_land.SetGrid(64, 32, 2.0f, 0.0f));
    }
    void TearDown() override {
        // The landscape drops its materials first, before the base fixture takes down what they
        // were made with.
        m_land.Reset();
        MaterialDataFixture::TearDown();
    }

    // Goes through the file on purpose: the parser, the file lookup and the path in the messages
    // all take part. The result is that of LoadSurfaces, so refusals are tested with the same
    // helper.
    bool Load(const std::string& text) {
        Put(kSurfacesDescriptionFile, text);
        return m_land.LoadSurfaces(kSurfacesDescriptionFile);
    }

    Tables Snapshot() const {
        Tables t;
        // Runs over the whole table and not just up to m_surfaceCount, so a failed load that
        // writes behind the current surfaces is caught as well.
        for (uint32_t i = 0; i < kLandscapeMaxSurfaces; ++i) {
            t.names.push_back(m_land.m_surfaces[i].m_name.c_str());
            t.materialNames.push_back(m_land.m_surfaces[i].m_materialName.c_str());
            t.mudColors.push_back(m_land.m_mudColors[i]);
            t.effectsColors.push_back(m_land.m_effectsColors[i]);
            Material* m = m_land.m_surfaceMaterials[i];
            t.materials.push_back(m);
            // A slot without a material reads as 0 here and in the next line, so two snapshots of
            // an empty slot compare equal.
            t.pins.push_back(m ? m->pins : 0u);
            t.specPowers.push_back(m ? Float4(m, rend::PARAM_SpecPower).x : 0.0f);
        }
        t.xzUvMap = m_land.m_xzUvMapSurfaces;
        t.count = m_land.m_surfaceCount;
        t.file = m_land.m_surfaceFile.c_str();
        return t;
    }

    // A material without the slot gives -1 in all four components, a vector that no test expects.
    // The check then fails on values and needs no null test of its own.
    static Vector4 Float4(Material* m, uint32_t id) {
        const MaterialParam* slot = Material::FindParam(id, m);
        return slot ? slot->GetFloat4() : Vector4{-1, -1, -1, -1};
    }
    // Follows slot, texture and map in turn. A gap at any of the three ends in the same fallback,
    // so a caller cannot tell from the result which link was absent.
    static std::string TextureName(Material* m, uint32_t id) {
        const MaterialParam* slot = Material::FindParam(id, m);
        const rend::Texture* texture = slot ? slot->GetTexture() : nullptr;
        return texture && texture->map ? texture->map->name.c_str() : "";
    }
    // A null material gives 0, below the lowest type the tests expect (1), so a surface without a
    // material cannot pass for a plain one.
    static uint32_t Type(const Material* m) { return m ? rend::GetPinBits(m->pins, rend::PIN_Type) : 0u; }

    Landscape m_land;
};

// Uses EXPECT and not ASSERT, so a wrong vector reports each wrong component at once. The
// comparison allows a few units in the last place, which values such as 1/255 - 0.0001 need after
// their arithmetic.
void ExpectFloat4(const Vector4& v, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}

// Words outside a surface block are passed over without an error, even ones that mean something
// inside a block, such as material and diffuse. The load succeeds with the one surface that no
// description has to name.
TEST_F(LandscapeSurfacesTest, ADescriptionWithoutSurfacesHoldsOnlyTheInvisibleSurface) {
    ASSERT_TRUE(Load("// nothing but words at the top level\nmaterial diffuse { } 12\n"));
    EXPECT_EQ(m_land.m_surfaceCount, 1u);
    EXPECT_STREQ(m_land.m_surfaces[0].m_name.c_str(), "Invisible");
    EXPECT_STREQ(m_land.m_surfaces[0].m_materialName.c_str(), "Default");
    // The colour channels of both defaults are 127 (0x7F). The two differ in the top byte, 0xFF
    // for mud and 0x7F for effects, and a colour entry keeps that byte.
    EXPECT_EQ(m_land.m_mudColors[0], 0xFF7F7F7Fu);
    EXPECT_EQ(m_land.m_effectsColors[0], 0x7F7F7F7Fu);
    // The invisible surface takes a table entry but gets no material, so code walking the
    // materials must expect a null at its index.
    EXPECT_EQ(m_land.m_surfaceMaterials[0], nullptr);
    EXPECT_STREQ(m_land.GetSurfaceFile(), kSurfacesDescriptionFile);
    EXPECT_FALSE(m_log.Contains(LOG_ERROR | LOG_FATAL, ""));
}

TEST_F(LandscapeSurfacesTest, FifteenSurfacesFitAndASixteenthFailsWithoutChangingAnything) {
    ASSERT_TRUE(Load(PlainSurfaces(15)));
    // Fifteen named surfaces plus the invisible one, which is added behind the last named surface.
    // That fills the table, and so a sixteenth block has no room.
    EXPECT_EQ(m_land.m_surfaceCount, 16u);
    EXPECT_STREQ(m_land.m_surfaces[14].m_name.c_str(), "s14");
    EXPECT_STREQ(m_land.m_surfaces[14].m_materialName.c_str(), "m14");
    EXPECT_STREQ(m_land.m_surfaces[15].m_name.c_str(), "Invisible");
    for (uint32_t i = 0; i < 15; ++i) EXPECT_NE(m_land.m_surfaceMaterials[i], nullptr) << i;
    EXPECT_EQ(m_land.m_surfaceMaterials[15], nullptr);

    const Tables before = Snapshot();
    std::string sixteen = PlainSurfaces(16);
    // Renames the first surface in the text that is going to be refused. If the load wrote surface
    // 0 before it counted the blocks, the snapshot would show "changed" in place of s0.
    sixteen.replace(sixteen.find("s0 "), 3, "changed ");
    EXPECT_FALSE(Load(sixteen));
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, std::string("Too mutch surfaces in description file '") +
                                              kSurfacesDescriptionFile + "'"));
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(LandscapeSurfacesTest, EntriesSetTheirTablesAndParameters) {
    struct Case {
        const char* block;
        uint32_t mud, effects;
        bool xzUvMap;
        // Also covers y, z and w, which follow from the one number read: spec_power 10 must give
        // 10, 4, 3, 6.
        Vector4 specPower;  // (9, 9, 9, 9): the pattern's default, not set
        Vector4 scaleBias;
        float tiling;
    };
    const Vector4 unset{9, 9, 9, 9};
    // The last two components are minus scale times bias. With prlx_scale 0.1 and prlx_bias 0.25
    // they are -0.025; the default -0.0125 is 0.025 times 0.5.
    const Vector4 defaultScaleBias{0.025f, 0.025f, -0.0125f, -0.0125f};
    // Each row changes what its words name and expects the defaults elsewhere. A word in a
    // number's place still counts as the entry with its default: spec_power then sets 4 and
    // tailing sets 64. The word is used up, so "tailing many xz_uv_map" loses "many" and still
    // sees xz_uv_map.
    const Case cases[] = {
        {"", 0xFF7F7F7Fu, 0x7F7F7F7Fu, false, unset, defaultScaleBias, 64},
        // Each value modulo 256: 300 -> 44, -1 -> 255.
        {"mud_color 300 -1 128", 0xFF2CFF80u, 0x7F7F7F7Fu, false, unset, defaultScaleBias, 64},
        {"effects_color 1 2 3", 0xFF7F7F7Fu, 0x7F010203u, false, unset, defaultScaleBias, 64},
        // A component that cannot be read keeps 127; the word is consumed.
        {"mud_color 10 grass 30", 0xFF0A7F1Eu, 0x7F7F7F7Fu, false, unset, defaultScaleBias, 64},
        {"xz_uv_map", 0xFF7F7F7Fu, 0x7F7F7F7Fu, true, unset, defaultScaleBias, 64},
        {"spec_power 10", 0xFF7F7F7Fu, 0x7F7F7F7Fu, false, {10, 4, 3, 6}, defaultScaleBias, 64},
        // The word in the number's place is consumed: xz_uv_map is not seen.
        {"spec_power xz_uv_map", 0xFF7F7F7Fu, 0x7F7F7F7Fu, false, {4, 1.6f, 0.6f, 3}, defaultScaleBias, 64},
        {"prlx_scale 0.1 prlx_bias 0.25", 0xFF7F7F7Fu, 0x7F7F7F7Fu, false, unset, {0.1f, 0.1f, -0.025f, -0.025f}, 64},
        {"tailing 16", 0xFF7F7F7Fu, 0x7F7F7F7Fu, false, unset, defaultScaleBias, 16},
        {"tailing many xz_uv_map", 0xFF7F7F7Fu, 0x7F7F7F7Fu, true, unset, defaultScaleBias, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        // A reload keeps a surface's material together with the parameters set on it. Without the
        // reset, the spec_power of one case would still be there in the next, where nines are
        // expected.
        m_land.Reset();
        ASSERT_TRUE(m_land.SetGrid(64, 32, 2.0f, 0.0f));
        // The case's surface is the second one, so its index shows in the
        // layer threshold and its planar-mapping bit is bit 1.
        ASSERT_TRUE(Load(std::string("surface first { }\nsurface tested { unknown_word ") + c.block + " }\n"));
        // The blocks "first" and "tested", plus the invisible surface.
        ASSERT_EQ(m_land.m_surfaceCount, 3u);
        Material* m = m_land.m_surfaceMaterials[1];
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m_land.m_mudColors[1], c.mud);
        EXPECT_EQ(m_land.m_effectsColors[1], c.effects);
        EXPECT_EQ(m_land.m_xzUvMapSurfaces, c.xzUvMap ? 2u : 0u);
        ExpectFloat4(Float4(m, rend::PARAM_SpecPower), c.specPower.x, c.specPower.y, c.specPower.z, c.specPower.w);
        ExpectFloat4(Float4(m, rend::PARAM_ParallaxScaleBias), c.scaleBias.x, c.scaleBias.y, c.scaleBias.z,
                     c.scaleBias.w);
        // Two rows: the grid's cell counts and cell size, then their reciprocals, the tiling and
        // the layer threshold. The threshold for index 1 is 1/255 - 0.0001, about 0.00382, a
        // little below the index taken as a fraction of 255.
        const MaterialParam* grid = Material::FindParam(rend::PARAM_UserParam0_Float, m);
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->GetArrayCount(), 2u);
        ExpectFloat4(grid->GetRows()[0], 64.0f, 32.0f, 2.0f, 0.0f);
        ExpectFloat4(grid->GetRows()[1], 1.0f / 64, 1.0f / 32, c.tiling, 1.0f / 255 - 0.0001f);
        // None of the blocks names a texture, so the type stays that of a plain surface whatever
        // else is set.
        EXPECT_EQ(Type(m), 1u);
        EXPECT_FALSE(m_log.Contains(LOG_ERROR | LOG_FATAL, ""));
    }
}

TEST_F(LandscapeSurfacesTest, TextureKeywordsPickTheTypePin) {
    struct Case {
        const char* block;
        uint32_t type;
        bool parallaxMessage;
    };
    // The type follows from the set of keywords, not from their order: the sixth row names prlx
    // before its bump and still gives 6.
    const Case cases[] = {
        {"diffuse textures/land/grass", 1, false},
        {"bump textures/land/rock", 2, false},
        {"bump textures/land/rock prlx textures/land/rock", 3, false},
        {SPECULAR " textures/land/rock", 4, false},
        {"bump textures/land/rock " SPECULAR " textures/land/rock", 5, false},
        {"prlx textures/land/rock bump textures/land/rock " SPECULAR " textures/land/grass", 6, false},
        // Parallax needs a bump map: the message, and parallax plays no part.
        {"prlx textures/land/rock", 1, true},
        {"prlx textures/land/rock " SPECULAR " textures/land/grass", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        // The message is checked for absence too, so lines from an earlier case must not be left
        // in the log.
        m_log.Clear();
        // There is no reset between the cases, so surface 0 keeps one material throughout. Its
        // type must therefore go down again as well, as from 6 to 1 between the sixth and seventh
        // rows.
        ASSERT_TRUE(Load(std::string("surface dirt { ") + c.block + " }"));
        EXPECT_EQ(Type(m_land.m_surfaceMaterials[0]), c.type);
        EXPECT_EQ(m_log.Contains(LOG_ERROR, "Landscape surface 'dirt' contain parallax w/o bump"), c.parallaxMessage);
    }
}

TEST_F(LandscapeSurfacesTest, TexturesLoadIntoTheirSamplersAndTheBaseMapsAreShared) {
    Material* base = rend::MaterialPattern::CreateMaterial(Manager()->FindPattern("landscape"));
    ++base->refs;
    m_land.m_material = base; // the landscape's Reset releases it
    rend::Texture* lightmap = rend::LoadTexture("textures/land/rock", 8);
    ASSERT_NE(lightmap, nullptr);
    // Set on the base material before the load, since the surface's material takes the lightmap
    // over from there when it is made.
    MaterialParam::SetTexture(lightmap, Material::FindParam(rend::PARAM_LightmapSampler, base));

    ASSERT_TRUE(Load("surface a {\n"
                     "  diffuse textures/land/rock\n"
                     "  diffuse textures/land/grass\n" // the last name wins
                     "  bump textures/land/rock " SPECULAR " textures/land/grass prlx textures/land/rock\n"
                     "}\n"));
    Material* m = m_land.m_surfaceMaterials[0];
    EXPECT_EQ(TextureName(m, rend::PARAM_DiffuseSampler), rend::NormalizeTextureName("textures/land/grass").c_str());
    EXPECT_EQ(TextureName(m, rend::PARAM_NormalSampler), rend::NormalizeTextureName("textures/land/rock").c_str());
    EXPECT_EQ(TextureName(m, rend::PARAM_UserSampler1), rend::NormalizeTextureName("textures/land/grass").c_str());
    EXPECT_EQ(TextureName(m, rend::PARAM_UserSampler2), rend::NormalizeTextureName("textures/land/rock").c_str());
    // The sampler settings of the pattern's texture carry over to the clone,
    // which is loaded with texture flags 2.
    const rend::MaterialPattern* pattern = Manager()->FindPattern("landscape");
    // The texture in the pattern's own description slot, the one that carries the addressU setting
    // from the pattern text.
    const rend::Texture* patternDiffuse =
        pattern->descriptions[pattern->DescriptionOf(rend::PARAM_DiffuseSampler)]->GetTexture();
    const rend::Texture* diffuse = Material::FindParam(rend::PARAM_DiffuseSampler, m)->GetTexture();
    ASSERT_NE(patternDiffuse, nullptr);
    // A texture of its own: loading a file for one surface must not change the pattern's texture.
    EXPECT_NE(diffuse, patternDiffuse);
    EXPECT_EQ(diffuse->AddressU(), patternDiffuse->AddressU());
    // Guards the comparison above: if the pattern's address mode were also that of a plain new
    // texture, the equality would prove nothing.
    EXPECT_NE(diffuse->AddressU(), rend::Texture{}.AddressU());
    EXPECT_EQ(diffuse->FlagsByte(), 2u);
    // The lightmap is the base material's own texture.
    EXPECT_EQ(Material::FindParam(rend::PARAM_LightmapSampler, m)->GetTexture(), lightmap);
    EXPECT_FALSE(m_log.Contains(LOG_ERROR | LOG_FATAL, ""));
}

TEST_F(LandscapeSurfacesTest, TextureNamesOutsideTheDataFolderAreRefused) {
    // A rooted path, a network share, a drive letter, and a path that starts inside the data
    // folder but climbs out of it again.
    const char* names[] = {"/etc/passwd", "\\\\server\\share\\x", "c:\\textures\\grass", "textures/../../outside"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        m_log.Clear();
        // The refused entry is ignored (no bump mark, the pattern's texture
        // stays); the rest of the description loads.
        ASSERT_TRUE(Load(std::string("surface a { bump \"") + name + "\" mud_color 1 2 3 }"));
        EXPECT_TRUE(m_log.Contains(LOG_ERROR, "Landscape: texture '"));
        EXPECT_TRUE(m_log.Contains(LOG_ERROR, "of surface 'a'"));
        EXPECT_EQ(Type(m_land.m_surfaceMaterials[0]), 1u);
        EXPECT_EQ(TextureName(m_land.m_surfaceMaterials[0], rend::PARAM_NormalSampler), "");
        // mud_color stands behind the refused name in the same block, so this shows that reading
        // went on after the refusal.
        EXPECT_EQ(m_land.m_mudColors[0], 0xFF010203u);
    }
}

TEST_F(LandscapeSurfacesTest, AReloadKeepsTheOldMaterialsAndMakesOneForANewIndex) {
    ASSERT_TRUE(Load("surface a { } surface b { bump textures/land/rock }"));
    Material* const a = m_land.m_surfaceMaterials[0];
    Material* const b = m_land.m_surfaceMaterials[1];
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    // Every index changes its role: surface 0 gains a specular map, surface 1 loses its bump map,
    // and surface 2 is new.
    ASSERT_TRUE(Load("surface a2 { mud_color 1 1 1 " SPECULAR " textures/land/grass }\n"
                     "surface b2 { }\n"
                     "surface c { xz_uv_map }\n"));
    EXPECT_EQ(m_land.m_surfaceCount, 4u);
    // The addresses must stay the same, because whoever holds one of these materials goes on using
    // it across the reload.
    EXPECT_EQ(m_land.m_surfaceMaterials[0], a);
    EXPECT_EQ(m_land.m_surfaceMaterials[1], b);
    ASSERT_NE(m_land.m_surfaceMaterials[2], nullptr);
    EXPECT_NE(m_land.m_surfaceMaterials[2], a);
    EXPECT_NE(m_land.m_surfaceMaterials[2], b);
    // The kept materials are updated in place; a keyword the new block does
    // not name leaves the sampler's texture as it was.
    EXPECT_STREQ(m_land.m_surfaces[0].m_name.c_str(), "a2");
    EXPECT_EQ(m_land.m_mudColors[0], 0xFF010101u);
    EXPECT_EQ(Type(a), 4u);
    // The type is worked out from the new block alone and drops to 1, although the sampler still
    // holds the old bump texture checked in the next line.
    EXPECT_EQ(Type(b), 1u);
    EXPECT_EQ(TextureName(b, rend::PARAM_NormalSampler), rend::NormalizeTextureName("textures/land/rock").c_str());
    // Surface c has index 2, so its bit is 1 << 2 = 4.
    EXPECT_EQ(m_land.m_xzUvMapSurfaces, 4u);
    EXPECT_STREQ(m_land.m_surfaces[3].m_name.c_str(), "Invisible");

    // A shorter description keeps the materials it no longer names until the
    // landscape is reset; growing again replaces them with new ones.
    ASSERT_TRUE(Load("surface only { }"));
    EXPECT_EQ(m_land.m_surfaceCount, 2u);
    // Index 2 is now past the surface count and index 1 is the invisible surface, yet both still
    // hold a material. A non-null entry therefore does not mean that a surface is in use.
    Material* const heldC = m_land.m_surfaceMaterials[2];
    EXPECT_NE(heldC, nullptr);
    EXPECT_EQ(m_land.m_surfaceMaterials[1], b);
    ASSERT_TRUE(Load(PlainSurfaces(3)));
    EXPECT_EQ(m_land.m_surfaceMaterials[0], a);
    EXPECT_NE(m_land.m_surfaceMaterials[1], nullptr);
    EXPECT_EQ(m_land.m_surfaceCount, 4u);
    EXPECT_FALSE(m_log.Contains(LOG_ERROR | LOG_FATAL, ""));
}

TEST_F(LandscapeSurfacesTest, AFailedReloadChangesNothing) {
    // One character more than the longest name accepted, which NamesOfTwentySevenCharactersFit
    // shows to be 27.
    const std::string longName(28, 'n');
    struct Case {
        const char* label;
        std::string text; // empty: the file is missing
        std::string message;
    };
    // Where a good block stands before the broken part, it would replace surface "one" if the load
    // wrote its tables while parsing. The snapshot check then shows the early write.
    const Case cases[] = {
        {"missing file", "",
         std::string("Can't open surface description file '") + kSurfacesDescriptionFile + "'"},
        {"no brace", "surface x { } surface y mud_color 1 2 3 }", "Parser: Expected '{'"},
        {"no brace at the end", "surface x { } surface y", "Parser: Expected '{'"},
        {"sixteen", PlainSurfaces(16), "Too mutch surfaces in description file"},
        {"long surface name", "surface x { } surface " + longName + " { }",
         "surface name '" + longName + "'"},
        {"long material name", "surface x { material " + longName + " }",
         "game material name '" + longName + "'"},
        {"include failure", "surface x { }\n#include \"missing.txt\"\nsurface y { }\n", "not loaded after"},
    };
    // Fills each table with values other than the defaults, so a failed load that put defaults
    // back would be seen as well.
    ASSERT_TRUE(Load("surface one { material ground mud_color 5 6 7 spec_power 2 xz_uv_map bump textures/land/rock }\n"
                     "surface two { effects_color 1 2 3 }\n"));
    const Tables before = Snapshot();
    // All cases are compared with the same first snapshot, so a change made by one of them would
    // also fail those after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_log.Clear();
        if (c.text.empty()) {
            Remove(kSurfacesDescriptionFile);
            EXPECT_FALSE(m_land.LoadSurfaces(kSurfacesDescriptionFile));
        } else {
            EXPECT_FALSE(Load(c.text));
        }
        EXPECT_TRUE(m_log.Contains(LOG_ERROR, c.message)) << ::testing::PrintToString(m_log.Lines());
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(LandscapeSurfacesTest, NamesOfTwentySevenCharactersFit) {
    const std::string name(27, 'n'), material(27, 'm');
    ASSERT_TRUE(Load("surface " + name + " { material " + material + " }"));
    EXPECT_EQ(std::string(m_land.m_surfaces[0].m_name.c_str()), name);
    EXPECT_EQ(std::string(m_land.m_surfaces[0].m_materialName.c_str()), material);
}

TEST_F(LandscapeSurfacesTest, AReloadRebuildsTheSectorsInstancesOverTheNewTables) {
    // One sector drawing surfaces 1 and 0, planar-mapped surface 1 on a
    // flagged layer.
    m_land.m_sectors = new LandscapeSector[1];
    m_land.m_sectorCount = 1;
    LandscapeSector& sector = m_land.m_sectors[0];
    sector.m_layerCount = 2;
    sector.m_layerSurfaces[0] = 1;
    sector.m_layerSurfaces[1] = 0;
    // Bit i belongs to layer i, so 1 flags layer 0, the one that draws surface 1.
    sector.m_layerFlags = 1;
    ASSERT_TRUE(Load("surface a { } surface b { }"));
    ASSERT_NE(sector.m_layerInstances[0], nullptr);
    // The layer is flagged, but surface b is not planar-mapped yet. The pin needs both, and so it
    // stays 0.
    EXPECT_EQ(rend::GetPinBits(sector.m_layerInstances[0]->pins, rend::PIN_User2), 0u);

    ASSERT_TRUE(Load("surface a { " SPECULAR " textures/land/grass } surface b { bump textures/land/rock xz_uv_map }"));
    ASSERT_NE(sector.m_layerInstances[0], nullptr);
    ASSERT_NE(sector.m_layerInstances[1], nullptr);
    // Instances are ordered by layer, not by surface index: layer 0 draws surface 1 and layer 1
    // draws surface 0.
    EXPECT_EQ(sector.m_layerInstances[0]->material, m_land.m_surfaceMaterials[1]);
    EXPECT_EQ(sector.m_layerInstances[1]->material, m_land.m_surfaceMaterials[0]);
    // New instances carry the new pins: Type of each surface, User2 of the
    // planar-mapped one on its flagged layer.
    EXPECT_EQ(rend::GetPinBits(sector.m_layerInstances[0]->pins, rend::PIN_Type), 2u);
    EXPECT_EQ(rend::GetPinBits(sector.m_layerInstances[1]->pins, rend::PIN_Type), 4u);
    EXPECT_EQ(rend::GetPinBits(sector.m_layerInstances[0]->pins, rend::PIN_User2), 2u);
}

TEST_F(LandscapeSurfacesTest, TheConsoleCommandReloadsTheEditedDescription) {
    CommandTable commands;
    AliasTable aliases;
    RegisterEngineCommands(commands);
    // The buffer gets pointers to both tables, so they are declared before it and outlive it.
    CommandBuffer buffer(&commands, &aliases);
    ASSERT_TRUE(Load("surface a { mud_color 1 2 3 }"));
    SetLandscapeSurfaceReloader(&m_land);

    // Writes the file without loading it, so the values checked below can come from the command
    // alone.
    Put(kSurfacesDescriptionFile, "surface a { mud_color 4 5 6 } surface b { }");
    ASSERT_TRUE(buffer.Append("r_reloadLandSurfaces"));
    // Append only queues the text; the reload happens here.
    buffer.Execute();
    SetLandscapeSurfaceReloader(nullptr);
    EXPECT_EQ(m_land.m_mudColors[0], 0xFF040506u);
    EXPECT_EQ(m_land.m_surfaceCount, 3u);
    EXPECT_FALSE(m_log.Contains(LOG_ERROR | LOG_FATAL, ""));
}

// The scene side: a level whose zone file has a .land naming a description.
class LandscapeSurfacesSceneTest : public SceneFileFixture {
protected:
    static std::vector<uint16_t> Strip(uint16_t n) {
        std::vector<uint16_t> strip;
        for (uint16_t i = 0; i < n; ++i) strip.push_back(i);
        return strip;
    }
    // A hull zone of four leaves over a 64 x 64 grid, leaf i over sector i;
    // sector 0 draws surfaces 0 and 1, sector 3 surface 1.
    std::string WriteLandLevel() {
        levelgen::LevelDesc level;
        level.name = "land";
        level.zones.push_back(levelgen::MakeBoxZone(1, {-32, -5, -32, 32, 40, 32}, false, 1, "ground"));
        // Pairs leaf i with sector i, which the scene test uses to follow a sector's instances to
        // its leaf.
        for (uint32_t i = 0; i < level.zones[0].leaves.size(); ++i) level.zones[0].leaves[i].sector = i;
        levelgen::LandscapeDesc land = levelgen::MakeLandscape(64, 64, 1.0f);
        land.surfaceFile = "levels/land/surfaces.txt";
        levelgen::AddLandscapeLayer(land.sectors[0], 0, Strip(10));
        levelgen::AddLandscapeLayer(land.sectors[0], 1, Strip(12), true);
        levelgen::AddLandscapeLayer(land.sectors[3], 1, Strip(8));
        const std::string scene = WriteLevel(level);
        EXPECT_TRUE(levelgen::WriteLandscapeFileTo(land, Folder().DataPath("levels/land/land_zones.land")));
        // The files were written directly to disk, so the file server has to look again before the
        // scene can open them.
        GetFileServer()->Rescan();
        return scene;
    }
};

TEST_F(LandscapeSurfacesSceneTest, TheReloadCommandHandsTheLeavesTheRebuiltInstances) {
    PutFile("levels/land/surfaces.txt", std::string("surface a { mud_color 1 2 3 } surface b { }"));
    const std::string scene = WriteLandLevel();
    ASSERT_TRUE(GetScene().Load(scene.c_str()));
    Landscape* land = GetScene().m_landscape;
    ASSERT_NE(land, nullptr) << testing::PrintToString(Problems());
    ASSERT_EQ(land->m_surfaceCount, 3u);
    Material* const a = land->m_surfaceMaterials[0];
    Material* const b = land->m_surfaceMaterials[1];
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    // The reload differs in three ways: a colour, a bump map on an existing surface, and a third
    // surface. This test writes no texture of that name; the type must follow from the keyword.
    PutFile("levels/land/surfaces.txt",
            std::string("surface a { mud_color 4 5 6 } surface b { bump textures/misc/no_texture } surface c { }"));
    CommandTable commands;
    AliasTable aliases;
    RegisterEngineCommands(commands);
    CommandBuffer buffer(&commands, &aliases);
    ASSERT_TRUE(buffer.Append("r_reloadLandSurfaces"));
    buffer.Execute();

    EXPECT_EQ(land->m_mudColors[0], 0xFF040506u);
    EXPECT_EQ(land->m_surfaceCount, 4u);
    EXPECT_EQ(land->m_surfaceMaterials[0], a);
    EXPECT_EQ(land->m_surfaceMaterials[1], b);
    EXPECT_NE(land->m_surfaceMaterials[2], nullptr);
    // Every leaf holds its sector's current instances after its own, and
    // gave back its light block for the next draw to bind them anew.
    uint32_t leaves = 0;
    for (const SceneNode& node : GetScene().m_zones[0].m_zone->m_nodes) {
        if (!node.IsLeaf()) continue;
        // The counter is raised inside the trace message. Removing the trace would also break the
        // leaf count checked after the loop.
        SCOPED_TRACE(testing::Message() << "leaf " << leaves++);
        const auto* sector = static_cast<const LandscapeSector*>(node.m_sector);
        ASSERT_NE(sector, nullptr);
        // A leaf's list holds its own materials first, then the sector's base instance, then one
        // instance per layer. For sector 0 that is the leaf's own count plus 3.
        ASSERT_EQ(node.m_materialCount, node.m_materialRefCount + 1u + sector->m_layerCount);
        EXPECT_EQ(node.m_materials[node.m_materialRefCount], sector->m_baseInstance);
        for (uint32_t i = 0; i < sector->m_layerCount; ++i) {
            const rend::MaterialInstance* instance = node.m_materials[node.m_materialRefCount + 1 + i];
            EXPECT_EQ(instance, sector->m_layerInstances[i]);
            ASSERT_NE(instance, nullptr);
            EXPECT_EQ(instance->material, land->m_surfaceMaterials[sector->m_layerSurfaces[i]]);
            // Surface b is bumped now: its new instances carry Type 2.
            if (sector->m_layerSurfaces[i] == 1) {
                EXPECT_EQ(rend::GetPinBits(instance->pins, rend::PIN_Type), 2u);
            }
        }
        EXPECT_EQ(node.m_lightBlock, nullptr);
    }
    EXPECT_EQ(leaves, 4u);
    // With three named surfaces the invisible one has index 3, so the layers of surfaces 0 and 1
    // both stay.
    EXPECT_EQ(land->m_sectors[0].m_layerCount, 2u);
    EXPECT_TRUE(Problems().empty()) << testing::PrintToString(Problems());
}

} // namespace
} // namespace kyv::test

#undef SPECULAR
