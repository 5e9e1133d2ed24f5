// Sprite animation files: reading (units, lookups, the limits a file must
// keep), the tracks' evaluation, and files from the writer read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Lexan.h"
#include "tools/uigen/UiGen.h"
#include "ui/UiHelpers.h"
#include "ui/anim/SpriteAnim.h"

namespace kyv {
namespace {

using uigen::SanimFile;

// Hands out handles 100, 101, ... and counts the references still held;
// the texture "missing" cannot be loaded.
class FakeTextures final : public SpriteTextureSource {
public:
    // The name is stored before the handle is worked out, so the first load gets 99 + 1 = 100 and
    // names[handle - 100] is its texture. A failed load returns before the list or the count
    // changes and so owes no release.
    int32_t Acquire(const char* name) override {
        if (std::strcmp(name, "missing") == 0) return -1;
        names.emplace_back(name);
        ++held;
        return 99 + int32_t(names.size());
    }
    // Catches the -1 of a failed load being handed back. Only the number of releases is tracked,
    // not which handle they were for.
    void Release(int32_t handle) override {
        EXPECT_GE(handle, 100);
        --held;
    }
    // Keeps the calls in order, so a test can also see that a texture got no call.
    void SetAddressing(int32_t handle, bool clampU, bool clampV) override {
        addressing.push_back({handle, clampU, clampV});
    }

    struct Addressing {
        int32_t handle;
        bool clampU;
        bool clampV;
    };
    // Release does not shrink this list, so a handle is not given out twice.
    std::vector<std::string> names;
    std::vector<Addressing> addressing;
    // Back at 0 once the data is released means that acquires and releases balance.
    int held = 0;
};

// The name and path are fixed because the first test looks for them in the data. The textures
// object belongs to the caller and has to outlive the data, which releases its handles through it.
bool ReadText(const std::string& text, FakeTextures& textures, SpriteAnimData& data) {
    return ReadSpriteAnimationText("test", "ui/effects/test.sanim", text.data(), text.size(), textures, data);
}

// Two animations (declared "wave" then "pulse"), one object and two 2 x 1
// sprites, each animated in "pulse".
SanimFile SmallFile() {
    SanimFile file;
    // The base size equals the 1024 x 768 virtual screen, so the numbers below come back unscaled.
    file.baseWidth = 1024;
    file.baseHeight = 768;
    // Declared against the alphabet on purpose: "wave" has id 0 but sorts second, which keeps ids
    // and sorted places apart in the checks.
    file.anims = {{"wave", "once", 2.0f}, {"pulse", "looped", 0.5f}};
    uigen::SanimObject object;
    object.name = "frame";
    object.x = 10;
    object.y = 20;
    object.w = 300;
    object.h = 40;
    object.opacity = 200;
    object.effect = "menu_glow";
    // The counts give two position frames and two opacity frames. Their values follow in separate
    // lists, here (0, 0) to (100, 50) and 0 to 255.
    object.tracks = {{"pulse", "obj_pos_op", {2, 2}, {0, 0, 100, 50}, {}, {}, {0, 255}}};
    // No track exists for "wave", so only this entry can put the object into that animation's
    // mask.
    object.visibleOn = {"wave"};
    file.objects = {object};
    // Again not in name order, so a lookup that mixed up the sorted index and the file order would
    // return the wrong sprite.
    for (const char* name : {"shine", "glow"}) {
        uigen::SanimSprite sprite;
        sprite.name = name;
        sprite.rows = 1;
        sprite.cols = 2;
        sprite.texture = std::string("textures/") + name + ".dds";
        sprite.blend = "color_add";
        // Only "glow" is clamped, and only across, so exactly one addressing call is expected.
        sprite.clampX = std::strcmp(name, "glow") == 0;
        // Each grid point is x, y, u, v and colour; the second one is read back later as the last
        // vertex of the pool.
        sprite.grid = {{0, 0, 0, 0, 0xFF000000u}, {64, 32, 1, 0.5f, 0xFFFFFFFFu}};
        // Two frames of two vertices need four coordinate pairs and four colours, stored frame by
        // frame: the second vertex goes from (1, 0) to (1, 1) and from colour 1 to 3.
        sprite.tracks = {{"pulse", "sp_uv_col", {2, 2}, {}, {0, 0, 1, 0, 0, 1, 1, 1}, {0, 1, 2, 3}, {}}};
        file.sprites.push_back(sprite);
    }
    return file;
}

TEST(SpriteAnimTest, AFileFromTheWriterReadsBack) {
    FakeTextures textures;
    SpriteAnimData data;
    ASSERT_TRUE(ReadText(uigen::WriteSpriteAnimation(SmallFile()), textures, data));
    EXPECT_STREQ(data.name.c_str(), "test");
    EXPECT_STREQ(data.fileName.c_str(), "ui/effects/test.sanim");
    ASSERT_EQ(data.animationCount, 2);
    ASSERT_EQ(data.objectCount, 1);
    ASSERT_EQ(data.spriteCount, 2);
    // One object and two sprites share the element numbering, and two grids of 1 x 2 make the four
    // vertices.
    EXPECT_EQ(data.elementCount, 3);
    EXPECT_EQ(data.vertexCount, 4u);

    // Sorted by name, each keeping its position in the file as its id.
    EXPECT_STREQ(data.animations[0].name.c_str(), "pulse");
    EXPECT_EQ(data.animations[0].id, 1);
    EXPECT_EQ(data.animations[0].mode, SpriteAnimDesc::kLooped);
    EXPECT_FLOAT_EQ(data.animations[0].cycleTime, 0.5f);
    // The masks have one bit per object or sprite, each counted from 0 in its own list: 1 is the
    // only object, 3 is both sprites.
    EXPECT_EQ(data.animations[0].objectMask, 1u);
    EXPECT_EQ(data.animations[0].spriteMask, 3u);
    const SpriteAnimDesc* wave = FindAnimByName(data, "wave");
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->id, 0);
    EXPECT_EQ(wave->mode, SpriteAnimDesc::kOnce);
    EXPECT_EQ(wave->objectMask, 1u); // visible_on
    EXPECT_EQ(wave->spriteMask, 0u);
    // Lookups by name tell upper from lower case.
    EXPECT_EQ(FindAnimByName(data, "Wave"), nullptr);

    const SpriteObjectDef& frame = data.objects[0];
    EXPECT_STREQ(frame.name.c_str(), "frame");
    EXPECT_STREQ(frame.effect.c_str(), "menu_glow");
    EXPECT_FLOAT_EQ(frame.x, 10.0f);
    EXPECT_FLOAT_EQ(frame.h, 40.0f);
    EXPECT_EQ(frame.opacity, 200);
    EXPECT_EQ(FindObjectByName(data, "frame"), 0);
    // "glow" exists, but as a sprite, and the object lookup must not find it.
    EXPECT_EQ(FindObjectByName(data, "glow"), SpriteAnimData::kNotFound);

    // Sprites in file order, found by name through the sorted index.
    EXPECT_EQ(FindSpriteByName(data, "glow"), 1);
    EXPECT_EQ(FindSpriteByName(data, "shine"), 0);
    const SpriteDef& glow = data.sprites[1];
    EXPECT_EQ(glow.texture, 101);
    EXPECT_EQ(glow.blend, SpriteDef::kBlendAdd);
    // The grids lie one after the other in a single pool, so "glow" starts behind the two vertices
    // of "shine".
    EXPECT_EQ(glow.firstVertex, 2u);
    EXPECT_EQ(glow.VertexCount(), 2u);
    EXPECT_EQ(textures.names, (std::vector<std::string>{"textures/shine.dds", "textures/glow.dds"}));
    // "shine" is not clamped and therefore must not cause a call.
    ASSERT_EQ(textures.addressing.size(), 1u);
    EXPECT_EQ(textures.addressing[0].handle, 101);
    EXPECT_TRUE(textures.addressing[0].clampU);
    EXPECT_FALSE(textures.addressing[0].clampV);
    const SpriteVertex& corner = data.vertices[3];
    EXPECT_FLOAT_EQ(corner.x, 64.0f);
    // Texture coordinates are held as integers with 2048 to the unit, so 1 reads as 2048 and 0.5
    // as 1024.
    EXPECT_EQ(corner.u, 2048);
    EXPECT_EQ(corner.v, 1024);
    EXPECT_EQ(corner.colour, 0xFFFFFFFFu);

    // Tracks sit at (id, element); the other animation leaves them empty.
    ASSERT_NE(data.GetTrack(1, 2), nullptr);
    // Elements count the objects first and then the sprites: 0 is "frame", 1 is "shine" and 2 is
    // "glow".
    EXPECT_TRUE(data.GetTrack(1, 0)->IsObjectTrack());
    EXPECT_TRUE(data.GetTrack(1, 2)->IsSpriteTrack());
    // The slot for an animation without a track exists but is empty, whereas an id past the last
    // animation gives null.
    EXPECT_FALSE(data.GetTrack(0, 2)->IsAnimated());
    EXPECT_EQ(data.GetTrack(2, 0), nullptr);
    SpriteVertex grid[2];
    // Halfway between its two frames the second vertex has v 0.5 and colour 2. The kind carries no
    // positions, so x and y are not checked.
    data.GetTrack(1, 2)->Evaluate(grid, 0.5f);
    EXPECT_EQ(grid[1].u, 2048);
    EXPECT_EQ(grid[1].v, 1024);
    EXPECT_EQ(grid[1].colour, 2u);

    // The data holds one reference per sprite texture until Release, which also resets the counts.
    EXPECT_EQ(textures.held, 2);
    data.Release();
    EXPECT_EQ(textures.held, 0);
    EXPECT_EQ(data.spriteCount, 0);
}

TEST(SpriteAnimTest, ValuesAreConvertedOnReading) {
    FakeTextures textures;
    SpriteAnimData data;
    // The base size scales both axes by 1.6, so 320 becomes 512 and -240 becomes -384. "loop" is
    // not a known mode and falls back to once, and a cycle time that is zero, missing or no number
    // becomes 0.000001.
    const std::string text = R"(
        base_res 640 480
        animations 4 {
          anim a { cycle_time 0 mode looped }
          anim b { mode loop cycle_time 3 }
          anim c { cycle_time x }
          anim d { }
        }
        total_elements 2
        objects 1 { object o { defaults { pos 320 -240 size 64 48 visible 0 } } }
        sprites 1 {
          total_vertices 2
          sprite s { defaults { cols 2 texture t blend modulate
                     vertices_nc [ 0 0 640 480 0.5 1 -0.25 0.0001 ] } }
        }
    )";
    ASSERT_TRUE(ReadText(text, textures, data));
    struct AnimCase {
        const char* name;
        int32_t mode;
        float cycleTime;
    };
    for (const AnimCase& c : {AnimCase{"a", SpriteAnimDesc::kLooped, 0.000001f},
                              AnimCase{"b", SpriteAnimDesc::kOnce, 3.0f},
                              AnimCase{"c", SpriteAnimDesc::kOnce, 0.000001f},
                              AnimCase{"d", SpriteAnimDesc::kOnce, 0.000001f}}) {
        SCOPED_TRACE(c.name);
        const SpriteAnimDesc* desc = FindAnimByName(data, c.name);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->mode, c.mode);
        EXPECT_FLOAT_EQ(desc->cycleTime, c.cycleTime);
        // With no track and no visible_on entry, an animation has nothing in its masks.
        EXPECT_EQ(desc->objectMask | desc->spriteMask, 0u);
    }
    const SpriteObjectDef& o = data.objects[0];
    EXPECT_FLOAT_EQ(o.x, 512.0f);
    EXPECT_FLOAT_EQ(o.y, -384.0f);
    EXPECT_FLOAT_EQ(o.w, 102.4f);
    EXPECT_FLOAT_EQ(o.h, 76.8f);
    EXPECT_FALSE(o.visible);
    // The text sets no opacity, so this is the default.
    EXPECT_EQ(o.opacity, 255);
    EXPECT_EQ(data.sprites[0].blend, SpriteDef::kBlendModulate);
    // The vertex list is grouped by component, first the positions of both vertices and then their
    // coordinates: 0.5 1 belongs to the first and -0.25 0.0001 to the second.
    const SpriteVertex* v = data.vertices.data();
    EXPECT_FLOAT_EQ(v[1].x, 1024.0f);
    EXPECT_FLOAT_EQ(v[1].y, 768.0f);
    EXPECT_EQ(v[0].u, 1024);
    EXPECT_EQ(v[0].v, 2048);
    EXPECT_EQ(v[1].u, -512);
    EXPECT_EQ(v[1].v, 0); // 0.2048 truncated
    // This vertex list has no colours, and the vertices then come out as opaque white.
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(v[1].colour, 0xFFFFFFFFu);
}

TEST(SpriteAnimTest, WithoutBaseResolutionTheNearestReferenceScreenScales) {
    FakeTextures textures;
    SpriteAnimData data;
    // The display's ratio (1024 x 768 without the display cvars) picks the
    // screen; a point at its right edge, half-way down, lands at (1024, 384).
    float width = 0.0f;
    float height = 0.0f;
    // The ratio is height over width, and the lower bound of 1 keeps a width of zero from being
    // divided by.
    NearestReferenceScreen(CvarFloatOr("r_height", 768.0f) / std::max(CvarFloatOr("r_width", 1024.0f), 1.0f), width,
                           height);
    // Written in units of the chosen screen, so the expected result is the same whichever screen
    // that is.
    const std::string text = "total_elements 1 objects 1 { object o { defaults { pos " + std::to_string(width) + " " +
                             std::to_string(height / 2) + " } } }";
    ASSERT_TRUE(ReadText(text, textures, data));
    EXPECT_FLOAT_EQ(data.objects[0].x, 1024.0f);
    EXPECT_FLOAT_EQ(data.objects[0].y, 384.0f);
    // Reads into data that still holds the object from before: a new read must replace it, and a
    // file with no elements is valid.
    ASSERT_TRUE(ReadText("total_elements 0", textures, data));
    EXPECT_EQ(data.animationCount + data.objectCount + data.spriteCount, 0);
}

TEST(SpriteAnimTest, TheDemoFilesRead) {
    std::ifstream in(KYV_SOURCE_DIR "/tools/uigen/demo/menu_glow.txt");
    ASSERT_TRUE(in.good());
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uigen::SanimNamedFile> files;
    std::string error;
    ASSERT_TRUE(uigen::ParseSanimSource(source, &files, &error)) << error;
    ASSERT_EQ(files.size(), 2u);
    for (const uigen::SanimNamedFile& file : files) {
        SCOPED_TRACE(file.name);
        FakeTextures textures;
        SpriteAnimData data;
        // The parsed source goes through the writer and then the reader, so the demo covers the
        // whole path from source to data.
        ASSERT_TRUE(ReadText(uigen::WriteSpriteAnimation(file.file), textures, data));
        const SpriteAnimDesc* pulse = FindAnimByName(data, "pulse");
        ASSERT_NE(pulse, nullptr);
        EXPECT_EQ(pulse->mode, SpriteAnimDesc::kLooped);
        // The one object and both sprites take part in "pulse".
        EXPECT_EQ(pulse->objectMask, 1u);
        EXPECT_EQ(pulse->spriteMask, 3u);
        EXPECT_EQ(data.spriteCount, 2);
        // Both layouts put the highlight at the same place of the virtual screen.
        EXPECT_NEAR(data.objects[0].y, 336.0f, 0.01f);
        // The heights come from scaling, hence a tolerance instead of an exact match.
        EXPECT_NEAR(data.objects[0].h, 76.8f, 0.01f);
    }
}

// Each broken limit refuses the whole file; what was acquired goes back.
TEST(SpriteAnimTest, FilesBreakingALimitAreRefused) {
    struct Case {
        const char* what;
        // Changes one thing in a fresh SmallFile, so that a refusal can be put down to the limit
        // in the case's name.
        std::function<void(SanimFile&)> breakIt;
    };
    // Two of the lambdas' neighbours take this by reference too, so it has to be declared before
    // the table and live as long as it.
    const std::string longName(60, 'n');
    const std::vector<Case> cases = {
        {"256 animations", [](SanimFile& f) { f.animCount = 256; }},
        {"more anim entries than declared", [](SanimFile& f) { f.animCount = 1; }},
        {"33 objects",
         [](SanimFile& f) {
             // Only the declared count is raised. The total of 40 leaves room for 33 objects and 2
             // sprites, so the total is not what gets the file refused.
             f.objectCount = 33;
             f.totalElements = 40;
         }},
        {"more object entries than declared", [](SanimFile& f) { f.objectCount = 0; }},
        {"33 sprites",
         [](SanimFile& f) {
             // Copies the first sprite until there are 33, each renamed after the list's new size:
             // the first copy becomes "s3". With the object that makes 34 elements, within the
             // total of 40.
             while (f.sprites.size() < 33) {
                 f.sprites.push_back(f.sprites[0]);
                 f.sprites.back().name = "s" + std::to_string(f.sprites.size());
             }
             f.totalElements = 40;
         }},
        {"more sprite entries than declared", [](SanimFile& f) { f.spriteCount = 1; }},
        {"fewer sprite entries than declared", [](SanimFile& f) { f.spriteCount = 3, f.totalElements = 4; }},
        {"total_elements below objects + sprites", [](SanimFile& f) { f.totalElements = 2; }},
        {"total_elements below objects", [](SanimFile& f) { f.totalElements = 0; }},
        {"total_elements over 255", [](SanimFile& f) { f.totalElements = 256; }},
        {"undeclared animation after anim", [](SanimFile& f) { f.objects[0].tracks[0].anim = "spin"; }},
        {"undeclared animation after visible_on", [](SanimFile& f) { f.sprites[1].visibleOn = {"spin"}; }},
        {"animation used without an animations block",
         [](SanimFile& f) {
             // The tracks and visible_on entries still name "pulse" and "wave", which nothing
             // declares any more.
             f.anims.clear();
             f.animCount = -1;
         }},
        {"grids beyond total_vertices", [](SanimFile& f) { f.totalVertices = 3; }},
        {"total_vertices over the largest pool", [](SanimFile& f) { f.totalVertices = 32 * 255 * 255 + 1; }},
        {"object name of 60 characters", [&](SanimFile& f) { f.objects[0].name = longName; }},
        {"sprite name of 60 characters", [&](SanimFile& f) { f.sprites[0].name = longName; }},
        {"animation name of 60 characters", [&](SanimFile& f) { f.anims[0].name = longName; }},
        {"effect name of 124 characters", [](SanimFile& f) { f.objects[0].effect = std::string(124, 'e'); }},
        {"frame count 0", [](SanimFile& f) { f.sprites[0].tracks[0].counts = {0, 2}; }},
        {"frame count 256", [](SanimFile& f) { f.objects[0].tracks[0].counts = {256, 2}; }},
        {"unknown track kind", [](SanimFile& f) { f.sprites[0].tracks[0].kind = "sp_uv_cols"; }},
        {"sprite kind on an object", [](SanimFile& f) { f.objects[0].tracks[0].kind = "sp_pos_uv"; }},
        {"object kind on a sprite", [](SanimFile& f) { f.sprites[0].tracks[0].kind = "obj_pos_op"; }},
        {"track data cut short", [](SanimFile& f) { f.sprites[1].tracks[0].colours.pop_back(); }},
        {"sprite without a texture", [](SanimFile& f) { f.sprites[1].texture.clear(); }},
        {"texture that does not load", [](SanimFile& f) { f.sprites[1].texture = "missing"; }},
        {"rows 0", [](SanimFile& f) { f.sprites[0].rows = 0; }},
        {"cols 256", [](SanimFile& f) { f.sprites[0].cols = 256; }},
    };
    {
        FakeTextures textures;
        SpriteAnimData data;
        // The unchanged file has to be readable first, or the refusals below would prove nothing
        // about the limits.
        ASSERT_TRUE(ReadText(uigen::WriteSpriteAnimation(SmallFile()), textures, data));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SanimFile file = SmallFile();
        c.breakIt(file);
        // A new counter for each case, so a leak shows under the case that caused it.
        FakeTextures textures;
        SpriteAnimData data;
        EXPECT_FALSE(ReadText(uigen::WriteSpriteAnimation(file), textures, data));
        // Release has to cope with data from a read that stopped halfway. In the case of the
        // texture that does not load, the first sprite already holds its own.
        data.Release();
        EXPECT_EQ(textures.held, 0);
    }
}

// Texts the writer does not make: keys out of place and grids resized after
// their tracks.
TEST(SpriteAnimTest, MalformedTextsAreRefused) {
    // Each text is paired with the reason for its refusal. In the grid case the track supplies one
    // position while the sprite still has one vertex, and the later 2 x 2 grid would need four.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"no total_elements", "animations 0 { } objects 0 { }"},
        {"sprites without total_vertices", "total_elements 1 sprites 1 { sprite s { } }"},
        {"end of text inside a block", "animations 1 { anim a { mode looped"},
        {"track read before the grid grew",
         "animations 1 { anim a { } } total_elements 1 sprites 1 { total_vertices 4 "
         "sprite s { anim a sp_posc [ 1 0 0 ] defaults { rows 2 cols 2 texture t } } }"},
        {"anim with an empty name", "animations 2 { anim a { } } total_elements 1 objects 1 { object o { visible_on \"\" } }"},
        {"preprocessor error", "total_elements 1\n#if\n"},
        {"base_res of no size", "base_res 640 0 total_elements 0"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        FakeTextures textures;
        SpriteAnimData data;
        EXPECT_FALSE(ReadText(text, textures, data));
        // The same rule as for the broken limits: whatever a failed read took has been given back
        // by the time Release is done.
        data.Release();
        EXPECT_EQ(textures.held, 0);
    }
}

// ---- tracks ----

class SpriteTrackTest : public ::testing::Test {
protected:
    // Reads "kind [ counts data ]" for a sprite of nv vertices (0: an object).
    void Read(const std::string& text, uint32_t nv) {
        // Kept in the fixture so that the memory the lexer reads from stays valid. The function
        // returns void because gtest's ASSERT macros require it.
        m_text = text;
        Lexan lexan;
        ASSERT_TRUE(lexan.LoadMemory(m_text.data(), m_text.size(), "track", LEXAN_PATH_NAMES));
        // No vertices marks an object track, which still has one pose and so passes a count of 1.
        // Both scales are 1, so positions come back as written.
        ASSERT_TRUE(ReadSpriteTrackKind(m_track, lexan, nv == 0, nv == 0 ? 1 : nv, 1.0f, 1.0f));
    }
    std::string m_text;
    // Used again for each Read within a test, so a read has to replace the track before it
    // completely.
    SpriteTrack m_track;
};

TEST_F(SpriteTrackTest, SpriteComponentsInterpolateAsTheirKindSays) {
    struct Case {
        const char* text;
        // Interpolated frames spread evenly from 0 to 1: with three, t 0.75 lies midway between
        // the second and third, so 10 and 30 give 20. Times outside that span are held at the
        // first or last frame.
        float t;
        // Where a component is marked constant with a final c, its first frame is used at any
        // time: "sp_posc" with three frames stays at 4.
        float x;
        // Coordinates from 1 down to 0 at t 0.3 move by -614.4, which is floored to -615 and gives
        // 2048 - 615 = 1433.
        int16_t u;
        // The four bytes are blended separately and rounded down, so 0 and 0xFF give 0x7F in each,
        // without a carry into the next byte.
        uint32_t colour;
    };
    // One vertex; components a kind does not carry keep x 7, u 7, colour 7.
    const Case cases[] = {
        {"sp_pos [ 2 0 0 10 20 ]", 0.5f, 5.0f, 7, 7},
        {"sp_pos [ 3 0 0 10 0 30 0 ]", 0.75f, 20.0f, 7, 7},
        {"sp_posc [ 3 4 0 10 0 30 0 ]", 0.9f, 4.0f, 7, 7},
        {"sp_pos [ 1 9 9 ]", 0.6f, 9.0f, 7, 7}, // one frame holds it
        {"sp_uv [ 2 0 0 1 0 ]", 0.25f, 7.0f, 512, 7},
        {"sp_uv [ 2 1 0 0 0 ]", 0.3f, 7.0f, 1433, 7}, // floor of a negative step
        {"sp_uv [ 1 0.5 0 ]", 0.99f, 7.0f, 1024, 7},
        {"sp_uvc [ 2 0.5 0 1 0 ]", 0.7f, 7.0f, 1024, 7},
        {"sp_col [ 2 0 0xFFFFFFFF ]", 0.5f, 7.0f, 7, 0x7F7F7F7Fu},
        {"sp_col [ 2 0xFF00FF00 0x00FF00FF ]", 0.5f, 7.0f, 7, 0x7F7F7F7Fu},
        {"sp_col [ 1 0x12345678 ]", 0.5f, 7.0f, 7, 0x12345678u},
        {"sp_colc [ 2 5 6 ]", 0.9f, 7.0f, 7, 5u},
        {"sp_pos_uv_col [ 2 2 2 0 0 10 0 0 0 1 0 0 0xFF ]", 0.5f, 5.0f, 1024, 0x7Fu},
        {"sp_posc_uvd_colc [ 1 2 1 3 0 0 0 1 0 9 ]", 0.5f, 3.0f, 2048, 9u},
        {"sp_pos [ 2 0 0 10 0 ]", 7.0f, 10.0f, 7, 7},   // past the end: the last position
        {"sp_pos [ 2 0 0 10 0 ]", -1.0f, 0.0f, 7, 7},   // before the start: the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.t));
        Read(c.text, 1);
        // The sevens are markers: one that has changed shows that the track wrote a component its
        // kind does not carry.
        SpriteVertex v{7.0f, 7.0f, 7, 7, 7u};
        m_track.Evaluate(&v, c.t);
        EXPECT_NEAR(v.x, c.x, 1e-4f);
        EXPECT_EQ(v.u, c.u);
        EXPECT_EQ(v.colour, c.colour);
    }
}

TEST_F(SpriteTrackTest, DiscreteTextureCoordinatesStepThroughTheFrames) {
    Read("sp_uvd [ 4 0 0 0.25 0 0.5 0 0.75 0 ]", 1);
    // The frame is t times the count, rounded down: 0.26 x 4 = 1.04 picks frame 1, which is 0.25
    // or 512. Unlike interpolated frames, each one holds for a full quarter, and a time just below
    // 1 must still pick the last.
    const std::pair<float, int16_t> steps[] = {{0.0f, 0}, {0.24f, 0}, {0.26f, 512}, {0.49f, 512},
                                               {0.5f, 1024}, {0.76f, 1536}, {0.99999988f, 1536}};
    for (const auto& [t, u] : steps) {
        SpriteVertex v;
        m_track.Evaluate(&v, t);
        EXPECT_EQ(v.u, u) << "t " << t;
    }
}

TEST_F(SpriteTrackTest, EveryFrameOfEveryVertexIsUsed) {
    // Three vertices, two frames: each vertex interpolates its own pair.
    Read("sp_pos_col [ 2 2 0 0 1 1 2 2 10 10 11 11 12 12 0 1 2 0x10 0x11 0x12 ]", 3);
    // The data lists all the vertices of one frame before the next frame, so vertex i runs from i
    // to 10 + i and its colour from i to 0x10 + i. Halfway that is 5 + i and 8 + i.
    SpriteVertex v[3];
    m_track.Evaluate(v, 0.5f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, 5.0f + float(i));
        EXPECT_EQ(v[i].colour, uint32_t(0x08 + i));
    }
    EXPECT_EQ(m_track.GetVertexCount(), 3u);
    // Two frames of three vertices take 8 bytes for each position and 4 for each colour, 72 in
    // all.
    EXPECT_EQ(m_track.GetDataSize(), 2u * 3 * 8 + 2u * 3 * 4);
}

TEST_F(SpriteTrackTest, ObjectTracksChangeOnlyWhatMoved) {
    struct Case {
        const char* text;
        float t;
        // The pose is both input and output: the track compares its value with what is there and
        // leaves small differences alone. A move of 0.03 is dropped and one of 0.04 is written.
        SpriteObjectPose before;
        SpriteObjectPose after;
        // Bits for the parts that were written, 0 when the pose stays as it was. For opacity a
        // difference of 1 already counts, as from 9 to 10.
        uint32_t changed;
    };
    const Case cases[] = {
        {"obj_pos [ 2 0 0 10 20 ]", 0.5f, {0, 0, 255}, {5, 10, 255}, kSpriteChangePosition},
        {"obj_pos [ 2 0 0 0.06 0 ]", 0.5f, {0, 0, 255}, {0, 0, 255}, 0},          // 0.03 away: stays
        {"obj_pos [ 2 0 0 0.08 0 ]", 0.5f, {0, 0, 255}, {0.04f, 0, 255}, kSpriteChangePosition},
        {"obj_posc [ 2 4 4 10 10 ]", 0.9f, {0, 0, 255}, {4, 4, 255}, kSpriteChangePosition},
        {"obj_op [ 2 0 255 ]", 0.5f, {0, 0, 0}, {0, 0, 127}, kSpriteChangeOpacity},
        {"obj_op [ 1 40 ]", 0.5f, {0, 0, 40}, {0, 0, 40}, 0},
        {"obj_pos_opc [ 1 1 3 1 10 ]", 0.2f, {0, 0, 9}, {3, 1, 10}, kSpriteChangePosition | kSpriteChangeOpacity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Read(c.text, 0);
        SpriteObjectPose pose = c.before;
        EXPECT_EQ(m_track.Evaluate(pose, c.t), c.changed);
        EXPECT_NEAR(pose.x, c.after.x, 1e-5f);
        EXPECT_NEAR(pose.y, c.after.y, 1e-5f);
        EXPECT_EQ(pose.opacity, c.after.opacity);
    }
}

TEST_F(SpriteTrackTest, EveryKindReads) {
    for (size_t i = 0; i < kSpriteTrackKindCount; ++i) {
        const std::string kind = GetSpriteTrackKindName(i);
        SCOPED_TRACE(kind);
        const bool object = kind.rfind("obj_", 0) == 0;
        // Works out from the kind's name how many components it has, since each one needs its own
        // frame count at the start of the data.
        const int components = int(kind.find("_pos") != std::string::npos) +
                               int(kind.find(object ? "_op" : "_uv") != std::string::npos) +
                               int(kind.find("_col") != std::string::npos);
        std::string text = kind + " [";
        for (int c = 0; c < components; ++c) text += " 1";
        // One frame for one vertex takes at most 2 + 2 + 1 = 5 values. Kinds with fewer components
        // get more than they need, and the read must still succeed.
        text += " 1 1 1 1 1 ]"; // enough values for every component of one frame
        m_text = text;
        Lexan lexan;
        ASSERT_TRUE(lexan.LoadMemory(m_text.data(), m_text.size(), "track", LEXAN_PATH_NAMES));
        EXPECT_TRUE(ReadSpriteTrackKind(m_track, lexan, object, 1, 1.0f, 1.0f));
        EXPECT_EQ(m_track.IsObjectTrack(), object);
    }
    // The first index past the table gives null, so callers can walk the names until they reach
    // it.
    EXPECT_EQ(GetSpriteTrackKindName(kSpriteTrackKindCount), nullptr);
}

} // namespace
} // namespace kyv
