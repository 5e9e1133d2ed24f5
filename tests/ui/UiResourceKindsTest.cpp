// The UI resource kinds and their file readers: strings, textures (shared by
// file and wrap settings, rectangles), dynamic textures, frames, cursors,
// colours, effects and window objects. Textures come from a loader of the
// fixture that makes texture handles without a device and counts the loads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "core/Lexan.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "ui/UiResourceManager.h"
#include "ui/anim/SpriteAnim.h"
#include "ui/draw/WndFrame.h"
#include "ui/res/Cursor.h"
#include "ui/res/UiResourceKinds.h"

namespace kyv::uikinds_test {

// A frame class of the test: reads "width <n>" up to the closing brace.
class TestFrame : public WndFrame {
    KYV_DECLARE_CLASS(TestFrame)
public:
    TestFrame() { SetClass(&s_classInfo); }
    // Reads up to and including the closing brace and skips words it does not know. "{ class
    // TestFrame width 5 }" leaves 5 in m_width and succeeds, while a section without a width
    // leaves 0 and fails. That gives the frame test a frame that exists although its own load
    // failed.
    bool Load(Lexan& lexan) override {
        LexanToken token;
        while (lexan.ReadToken(token) && !token.IsChar('}')) {
            // The second ReadToken replaces the word "width" by the number after it, and a text
            // that ends there leaves m_width alone.
            if (token.Equals("width") && lexan.ReadToken(token)) m_width = token.GetInt();
        }
        return m_width > 0;
    }
    int32_t m_width = 0;
};
KYV_IMPLEMENT_CLASS(TestFrame, WndFrame, kNoScriptExports)

// A creatable class that is no frame; counts its instances.
class NotAFrame : public kyvUnk {
    KYV_DECLARE_CLASS(NotAFrame)
public:
    NotAFrame() {
        SetClass(&s_classInfo);
        ++s_made;
    }
    // Counts constructor calls, so a test can prove that no instance was made, not even one that
    // was deleted again.
    static inline int s_made = 0;
};
KYV_IMPLEMENT_CLASS(NotAFrame, kyvUnk, kNoScriptExports)

struct LoaderLog {
    int loads = 0;
    uint32_t lastFlags = 0;
    std::vector<std::string> dynamic; // "name WxH type"
};
// The loader hooks are plain functions without a context argument, so their record has to be
// global. SetUp resets it for each test.
LoaderLog g_loader;

// Makes the texture and registers its map under the normalised name. The size in the map is what
// pixel rectangles are divided by, so it must be set before the texture is handed out.
rend::Texture* MakeTexture(const char* name, uint32_t width, uint32_t height) {
    rend::Texture* texture = rend::CreateEmptyTexture();
    rend::TexMap* map = rend::TexMap::CreateRegistered(rend::NormalizeTextureName(name).c_str());
    if (!texture || !map) return nullptr;
    map->desc.width = width;
    map->desc.height = height;
    rend::Texture::SetMap(texture, map);
    return texture;
}

// Every image is 256 x 128; names holding "missing" do not load.
rend::Texture* FakeLoad(const char* name, uint32_t flags) {
    // Counted before the outcome is known, so failed loads are part of the total.
    ++g_loader.loads;
    g_loader.lastFlags = flags;
    return std::strstr(name, "missing") ? nullptr : MakeTexture(name, 256, 128);
}

rend::Texture* FakeDynamic(const char* name, uint32_t width, uint32_t height, uint32_t type, bool) {
    // An entry reads like "UiDyn_view 256x128 4": name, size and type.
    g_loader.dynamic.push_back(std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
                               std::to_string(type));
    return MakeTexture(name, width, height);
}

// Tests one resource manager, m_manager, that belongs to the fixture. Only the window object test
// uses the manager of the base fixture, since it needs real windows.
class UiResourceKindsTest : public test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        UiManager::RegisterUiClasses();
        ASSERT_TRUE(ClassInfo::Register(TestFrame::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(NotAFrame::s_classInfo));
        // The globals outlive a test, so both are reset to keep the counts independent of the
        // order of the tests.
        g_loader = LoaderLog();
        NotAFrame::s_made = 0;
        ASSERT_TRUE(m_manager.Init());
        // Many tests call Shutdown between their cases and then load again without another Init.
        // The loader set here stays in use through that.
        m_manager.SetTextureLoader({&FakeLoad, &FakeDynamic});
    }
    void TearDown() override {
        m_manager.Shutdown();
        UiFixture::TearDown();
    }

    // Lists `text` as a file of the type and reads it; the reader's answer.
    bool Load(uint32_t typeFlag, const std::string& text) {
        // The counter gives every call fresh file names. It is raised here, so the first call
        // writes ui/file0.txt and, below, ui/list1.lst.
        const std::string name = "ui/file" + std::to_string(m_files++) + ".txt";
        m_folder.Put(name, text);
        const std::string list = "ui/list" + std::to_string(m_files) + ".lst";
        // Every file loaded this way belongs to the group G, which the run-time effect test
        // unloads by name.
        m_folder.Put(list, "Item { fileName " + name + " resourceType " + m_manager.NameFromType(typeFlag) +
                               " loadingGroups G }\n");
        // The files were only just put into the folder, and the server has to scan again before
        // the list can be opened.
        EXPECT_TRUE(GetFileServer()->Rescan());
        EXPECT_TRUE(m_manager.LoadResourceList(list.c_str()));
        // The new file is the last one listed for its type, so its index is the size less one.
        // After a Shutdown the list starts afresh and the index is 0.
        const int32_t index = int32_t(m_manager.GetListedFiles(typeFlag)->size()) - 1;
        return m_manager.LoadResourceFile(index, typeFlag, nullptr);
    }
    template <class T> T* Get(uint32_t typeFlag, const char* name) {
        // The cast is unchecked, so T has to be the class that belongs to the type flag. A name
        // that is not found ends in a null pointer, which the tests use to show absence.
        return static_cast<T*>(m_manager.GetResource(m_manager.GetResourceHandleByName(int32_t(typeFlag), name, false)));
    }
    UiResourceTexture* Texture(const char* name) { return Get<UiResourceTexture>(kUiResTexture, name); }

    UiResourceManager m_manager;
    int m_files = 0;
};

TEST_F(UiResourceKindsTest, StringFilesReadQuotedPairsUntilTheFirstBadEntry) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::pair<const char*, const char*>> strings; // name, text ("" = absent)
    };
    // The raw text holds a backslash and a t, which the reader turns into a tab. An unquoted word
    // or a missing text ends the reading, so "b" is lost. A repeated name also makes the answer
    // false, but the first text is kept and the reading goes on to "b".
    const Case cases[] = {
        {R"("a" "x\ty" "b" "two")", true, {{"a", "x\ty"}, {"b", "two"}}},
        {R"("a" "one" bare "b" "two")", false, {{"a", "one"}, {"b", nullptr}}},
        {R"("a" "one" "a" "two" "b" "three")", false, {{"a", "one"}, {"b", "three"}}},
        {R"("a" "one" "b")", false, {{"a", "one"}, {"b", nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Drops what the case before entered. Without this the names would count as duplicates and
        // the file index would not be 0.
        m_manager.Shutdown();
        EXPECT_EQ(Load(kUiResString, c.text), c.ok);
        for (const auto& [name, text] : c.strings) {
            const auto* resource = Get<UiResourceString>(kUiResString, name);
            // A null text marks a name that must not have been entered.
            if (!text) {
                EXPECT_EQ(resource, nullptr) << name;
                continue;
            }
            ASSERT_NE(resource, nullptr) << name;
            EXPECT_STREQ(resource->GetStr(), text);
            EXPECT_EQ(resource->GetFileIndex(), 0);
        }
    }
}

TEST_F(UiResourceKindsTest, TextureRectanglesBecomeCoordinates) {
    struct Case {
        const char* rect; // null: no "rect" key
        bool ok;
        float u0, v0, u1, v1;
    };
    // The fake image is 256 x 128, so a width of 64 gives 64 / 256 = 0.25 and a height of 32 gives
    // 32 / 128 = 0.25. In the third row the right edge is (128 + 128) / 256 = 1, and the fifth
    // number is ignored. A bad rectangle makes the answer false and leaves the full range 0 to 1.
    const Case cases[] = {
        {nullptr, true, 0, 0, 1, 1},
        {"\"0 0 64 32\"", true, 0, 0, 0.25f, 0.25f},
        {"\"128 64 128 64 99\"", true, 0.5f, 0.5f, 1, 1},
        {"\"64 32 0 16\"", false, 0, 0, 1, 1}, // no width
        {"\"64 32 16 0\"", false, 0, 0, 1, 1}, // no height
        {"\"1 2 3\"", false, 0, 0, 1, 1},
        {"\"0 0 0000000000000064 32\"", false, 0, 0, 1, 1}, // the height lies past 19 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect ? c.rect : "no rect");
        m_manager.Shutdown();
        const std::string rect = c.rect ? std::string("rect ") + c.rect : "";
        EXPECT_EQ(Load(kUiResTexture, "Texture { name t fileName ui/img.tga " + rect + " }"), c.ok);
        // The texture must be there even when the rectangle was refused: only the coordinates fall
        // back, the image stays loaded.
        const UiResourceTexture* t = Texture("t");
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->GetTexture(), nullptr);
        EXPECT_FLOAT_EQ(t->m_u0, c.u0);
        EXPECT_FLOAT_EQ(t->m_v0, c.v0);
        EXPECT_FLOAT_EQ(t->m_u1, c.u1);
        EXPECT_FLOAT_EQ(t->m_v1, c.v1);
    }
}

TEST_F(UiResourceKindsTest, TexturesShareOneImageByFileAndWrapSettings) {
    // The paths of a and b differ in case and slash but name one image once normalised. The wrap
    // settings are part of what is shared by, so c and d need images of their own.
    const char* text = R"(
        skipped 12
        Texture { name a fileName "ui/Img.tga" }
        Texture { name b fileName ui\img.TGA dontSpew 1 }
        Texture { name c fileName ui/img.tga wrapHorz 1 }
        Texture { name d fileName ui/img.tga wrapHorz 1 wrapVert 1 }
        Texture { name e fileName ui/missing.tga }
        Texture { name a fileName ui/other.tga }
        Texture { fileName ui/other.tga }
        Texture { name f fileName ui/other.tga dontSpew 1 }
    )";
    EXPECT_FALSE(Load(kUiResTexture, text)); // e fails, a is defined twice, one block has no name
    EXPECT_EQ(g_loader.loads, 6); // img three ways, missing, other for the second a and for f
    // The last load is the one for f, which asks for quiet loading. b asks for it too, but shares
    // the image of a and causes no load.
    EXPECT_EQ(g_loader.lastFlags, UiResourceManager::kQuietTextureFlag);
    EXPECT_EQ(Texture("a")->GetTexture(), Texture("b")->GetTexture());
    EXPECT_NE(Texture("a")->GetTexture(), Texture("c")->GetTexture());
    EXPECT_NE(Texture("c")->GetTexture(), Texture("d")->GetTexture());
    EXPECT_EQ(Texture("e"), nullptr);
    // One reference each for a and b.
    EXPECT_EQ(Texture("a")->GetTexture()->refs.load(), 2);
    // The normalised name is in lower case, uses backslashes and has lost its extension.
    EXPECT_STREQ(Texture("a")->GetTexture()->map->name.c_str(), "ui\\img");
    struct Wrap {
        const char* name;
        uint32_t u, v;
    };
    // Clamping is the default in both directions. wrapHorz changes only U, as c shows, and
    // wrapVert changes V.
    for (const Wrap& w : {Wrap{"a", rend::TADDR_Clamp, rend::TADDR_Clamp}, Wrap{"c", rend::TADDR_Wrap, rend::TADDR_Clamp},
                          Wrap{"d", rend::TADDR_Wrap, rend::TADDR_Wrap}}) {
        EXPECT_EQ(Texture(w.name)->GetTexture()->AddressU(), w.u) << w.name;
        EXPECT_EQ(Texture(w.name)->GetTexture()->AddressV(), w.v) << w.name;
    }
    // Unloading one sharer leaves the other its texture.
    rend::Texture* shared = Texture("b")->GetTexture();
    // The count falls from 2 to 1, so `shared` stays valid to read because b still holds it.
    Texture("a")->Unload();
    EXPECT_EQ(Texture("a")->GetTexture(), nullptr);
    EXPECT_EQ(shared->refs.load(), 1);
}

TEST_F(UiResourceKindsTest, DynamicTexturesAreRenderTargetsOfTheirSize) {
    // Only the first block is good. "64" lacks a height, "0 16" has no width, 100000 is too large,
    // and the last block repeats a name.
    const char* text = R"(
        DynTexture { name view size "256 128" }
        DynTexture { name half size "64" }
        DynTexture { name none size "0 16" }
        DynTexture { name huge size "100000 16" }
        DynTexture { name view size "8 8" }
    )";
    EXPECT_FALSE(Load(kUiResDynTexture, text));
    // The list must hold this one entry: the bad sizes and the repeated name are turned down
    // before the loader is asked to make anything.
    EXPECT_EQ(g_loader.dynamic, std::vector<std::string>{"UiDyn_view 256x128 4"});
    const auto* view = Get<UiResourceTexture>(kUiResDynTexture, "view");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetTexture(), nullptr);
    EXPECT_EQ(view->GetTexture()->map->GetWidth(), 256u);
    EXPECT_EQ(view->m_u1, 1.0f);
    for (const char* name : {"half", "none", "huge"}) {
        const auto* entered = Get<UiResourceTexture>(kUiResDynTexture, name);
        // A bad size still leaves an entry under its name, only without a texture, so code that
        // uses one must allow for null.
        ASSERT_NE(entered, nullptr) << name;
        EXPECT_EQ(entered->GetTexture(), nullptr) << name;
    }
}

TEST_F(UiResourceKindsTest, FramesAreMadeOnlyFromWndFrameClasses) {
    struct Case {
        const char* section;
        bool ok;
        bool framed;
    };
    // `ok` is the reader's answer and `framed` tells whether a frame is kept, and the two can
    // differ: a frame whose own load fails stays in the resource. Punctuation ahead of "class" is
    // skipped. UiResourceString is an existing class and is still refused, because it does not
    // derive from WndFrame.
    const Case cases[] = {
        {"{ class TestFrame width 5 }", true, true},
        {"{ , ; class TestFrame width 7 }", true, true},
        {"{ class TestFrame }", false, true}, // the frame's own load fails
        {"{ class NotAFrame width 5 }", false, false},
        {"{ class UiResourceString }", false, false},
        {"{ class Nowhere }", false, false},
        {"{ klass TestFrame width 5 }", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        m_manager.Shutdown();
        EXPECT_EQ(Load(kUiResFrame, std::string("Frame box ") + c.section), c.ok);
        const auto* resource = Get<UiResourceWndFrame>(kUiResFrame, "box");
        // The name "box" is entered in every case, also when no frame could be made.
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->GetFrame() != nullptr, c.framed);
        if (resource->GetFrame()) {
            EXPECT_NE(KyvCast<TestFrame>(resource->GetFrame()), nullptr);
        }
    }
    // The count is never reset between the cases, so 0 means that the class was checked before any
    // instance was constructed.
    EXPECT_EQ(NotAFrame::s_made, 0);
}

TEST_F(UiResourceKindsTest, ColorFilesTakeAnyPunctuationBetweenNameAndNumber) {
    struct Case {
        const char* text;
        bool ok;
        // 64 bits hold every colour, such as 0xffff0000, as a positive number, so the marker -2
        // cannot collide with one.
        std::vector<std::pair<const char*, int64_t>> colors; // -2: absent
    };
    // Any punctuation will do as the separator, but there must be some: "red 1" is refused.
    // Fractions are cut, so 3.9 becomes 3. A text in place of the number ends the reading and blue
    // is lost. For a repeated name the first value stays.
    const Case cases[] = {
        {"red = 0xffff0000\nblue : 255\ngrey , 3.9", true, {{"red", 0xffff0000}, {"blue", 255}, {"grey", 3}}},
        {"red = 0xffff0000 green = \"x\" blue = 1", false, {{"red", 0xffff0000}, {"blue", -2}}},
        {"red = 1 red = 2", false, {{"red", 1}}},
        {"red 1", false, {{"red", -2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_manager.Shutdown();
        EXPECT_EQ(Load(kUiResColor, c.text), c.ok);
        for (const auto& [name, value] : c.colors) {
            const auto* color = Get<UiResourceColor>(kUiResColor, name);
            if (value == -2) {
                EXPECT_EQ(color, nullptr) << name;
                continue;
            }
            ASSERT_NE(color, nullptr) << name;
            EXPECT_EQ(color->GetColor(), uint32_t(value)) << name;
        }
    }
}

TEST_F(UiResourceKindsTest, CursorsTakeTheirFramesFromTextures) {
    // The textures have to be loaded first, since a cursor looks its frames up by name.
    ASSERT_TRUE(Load(kUiResTexture, "Texture { name arrow fileName ui/a.tga } Texture { name arrow_01 fileName ui/a1.tga }"
                                    "Texture { name arrow_02 fileName ui/a2.tga } Texture { name arrow_03 fileName ui/a3.tga }"));
    // With several frames the names are the texture name plus _01, _02 and so on, while a single
    // frame uses the plain name. "size big 7" has no number for the width, which becomes 0, and
    // the height is still read as 7.
    const char* text = R"(
        Cursor { name anim texture arrow numFrames 3 size 32 16 spot 1.5 2 fps 8 }
        Cursor { name plain texture arrow numFrames 1 size big 7 }
        Cursor { name gaps texture arrow numFrames 4 }
        Cursor { texture arrow }
        Cursor { name anim texture arrow }
    )";
    EXPECT_FALSE(Load(kUiResCursor, text)); // a cursor without a name, and one defined twice
    auto handle = [&](const char* name) { return m_manager.GetResourceHandleByName(kUiResTexture, name, false); };
    struct Case {
        const char* cursor;
        std::vector<int32_t> frames;
        float width, height;
    };
    // There is no arrow_04, so the last frame of gaps is kUiNoResource. The frame count stays 4,
    // so a missing texture does not move the others.
    const Case cases[] = {
        {"anim", {handle("arrow_01"), handle("arrow_02"), handle("arrow_03")}, 32, 16},
        {"plain", {handle("arrow")}, 0, 7},
        {"gaps", {handle("arrow_01"), handle("arrow_02"), handle("arrow_03"), kUiNoResource}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        const auto* resource = Get<UiResourceCursor>(kUiResCursor, c.cursor);
        ASSERT_NE(resource, nullptr);
        const Cursor* cursor = resource->GetCursor();
        ASSERT_NE(cursor, nullptr);
        ASSERT_EQ(cursor->GetNumFrames(), int32_t(c.frames.size()));
        for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(cursor->GetTextureForFrame(int32_t(i)), c.frames[i]);
        // An index outside the frames, here the count itself and -1, gives kUiNoResource instead
        // of reading past the list.
        EXPECT_EQ(cursor->GetTextureForFrame(cursor->GetNumFrames()), kUiNoResource);
        EXPECT_EQ(cursor->GetTextureForFrame(-1), kUiNoResource);
        EXPECT_EQ(cursor->GetWidth(), c.width);
        EXPECT_EQ(cursor->GetHeight(), c.height);
    }
    // The spot comes from the first anim block, as the second one was refused.
    EXPECT_EQ(Get<UiResourceCursor>(kUiResCursor, "anim")->GetCursor()->GetSpotX(), 1.5f);
    // anim and gaps hold arrow_01; unloading a cursor gives its references back.
    EXPECT_EQ(m_manager.GetResource(handle("arrow_01"))->GetRefCount(), 3);
    // Of the 3 references one belongs to neither cursor, so giving back the one held by gaps
    // leaves 2.
    Get<UiResourceCursor>(kUiResCursor, "gaps")->Unload();
    EXPECT_EQ(m_manager.GetResource(handle("arrow_01"))->GetRefCount(), 2);
}

TEST(CursorTest, UpdateWrapsTheFrameIntoTheFrameCount) {
    UiResourceManager manager; // no textures: every frame is -1
    Cursor cursor(&manager);
    const char text[] = "{ name c texture t numFrames 4 fps 8 }";
    Lexan lexan;
    // The length leaves out the terminating zero of the array.
    ASSERT_TRUE(lexan.LoadMemory(text, sizeof text - 1, "cursor"));
    ASSERT_TRUE(cursor.Load(lexan));
    ASSERT_EQ(cursor.GetNumFrames(), 4);
    struct Case {
        float from, dt, to;
    };
    // Backward steps wrap to the end; one that rounds to the count itself
    // and one that overflows restart at 0.
    for (const Case& c : {Case{3.5f, 0.25f, 1.5f}, Case{0.0f, 1.0f, 0.0f}, Case{1.0f, -0.25f, 3.0f},
                          Case{0.5f, -1.0f, 0.5f}, Case{0.0f, -0.0625f, 3.5f}, Case{0.0f, -1e-9f, 0.0f},
                          Case{2.0f, 1e30f, 0.0f}, Case{2.0f, -1e30f, 0.0f}}) {
        cursor.SetCurFrameValue(c.from);
        cursor.Update(c.dt);
        EXPECT_FLOAT_EQ(cursor.GetCurFrameValue(), c.to) << c.from << " + " << c.dt;
    }
    // Only 0 to 3 are valid with four frames. 4 and -1 are ignored, so the frame stays at 2.
    cursor.SetCurFrame(2);
    cursor.SetCurFrame(4);
    cursor.SetCurFrame(-1);
    EXPECT_EQ(cursor.GetCurFrame(), 2);
    EXPECT_EQ(cursor.GetCurrentTexture(), kUiNoResource);

    Cursor empty(&manager);
    // A cursor that was never loaded has no frames to wrap into, and Update still has to be
    // harmless.
    empty.Update(1.0f);
    EXPECT_EQ(empty.GetCurrentTexture(), kUiNoResource);
    const char tooMany[] = "name c texture t numFrames 100000";
    ASSERT_TRUE(lexan.LoadMemory(tooMany, sizeof tooMany - 1, "cursor"));
    EXPECT_FALSE(empty.Load(lexan));
}

TEST_F(UiResourceKindsTest, AspectDependentEffectsFallBackToThePlainFile) {
    m_folder.Put("ui/fx/glow.sanim", "animations 1 { anim a { } }\ntotal_elements 0\n");
    // Only the file for the current screen's aspect exists, with no plain ui/fx/wide.sanim. The
    // suffix is worked out from the display, so the test does not depend on the screen it runs on.
    m_folder.Put(std::string("ui/fx/wide_") + NearestReferenceScreenSuffix(DisplayAspectRatio()) + ".sanim",
                 "animations 1 { anim wide { } }\ntotal_elements 0\n");
    struct Case {
        const char* block;
        bool ok;
        const char* anim; // null: no effect entered
    };
    // The extension of fileName is replaced, so glow.tga leads to glow.sanim. When the aspect file
    // is missing, the plain one is used and the effect is entered, but the answer is false. The
    // name has to be in quotes: an unquoted e enters nothing.
    const Case cases[] = {
        {"Effect { name \"e\" fileName \"ui/fx/glow.tga\" }", true, "a"},
        {"Effect { name \"e\" fileName \"ui/fx/glow.tga\" aspectDependent true }", false, "a"},
        {"Effect { name \"e\" fileName \"ui/fx/wide.tga\" aspectDependent true }", true, "wide"},
        {"Effect { name \"e\" fileName \"ui/fx/none.tga\" }", false, nullptr},
        {"Effect { name e fileName \"ui/fx/glow.tga\" }", false, nullptr},
        {"Effect { fileName \"ui/fx/glow.tga\" }", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        m_manager.Shutdown();
        EXPECT_EQ(Load(kUiResEffect, c.block), c.ok);
        const auto* effect = Get<UiResourceEffect>(kUiResEffect, "e");
        if (!c.anim) {
            EXPECT_EQ(effect, nullptr);
            continue;
        }
        ASSERT_NE(effect, nullptr);
        ASSERT_NE(effect->GetData(), nullptr);
        // The animation's name tells which file was read: "a" is only in the plain one, "wide"
        // only in the one with the suffix.
        EXPECT_NE(FindAnimByName(*effect->GetData(), c.anim), nullptr);
    }
}

// A run-time effect: the caller holds a reference beside the manager's, a
// name is entered once, and it belongs to no listed file, so unloading the
// listed effects' group leaves it.
TEST_F(UiResourceKindsTest, RunTimeEffectsBelongToNoListedFile) {
    m_folder.Put("ui/fx/glow.sanim", "animations 1 { anim a { } }\ntotal_elements 0\n");
    ASSERT_TRUE(Load(kUiResEffect, "Effect { name \"listed\" fileName \"ui/fx/glow.tga\" }"));
    // The path is given without an extension here, and glow.sanim is found for it.
    const int32_t handle = m_manager.LoadEffect("ui/fx/glow", "run", false);
    ASSERT_NE(handle, kUiNoResource);
    ASSERT_EQ(handle, m_manager.GetResourceHandleByName(int32_t(kUiResEffect), "run", false));
    EXPECT_EQ(m_manager.GetResource(handle)->GetRefCount(), 2);
    const auto* effect = Get<UiResourceEffect>(kUiResEffect, "run");
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->GetData(), nullptr);
    EXPECT_NE(FindAnimByName(*effect->GetData(), "a"), nullptr);

    // The rows are a name already taken, a file that does not exist, an empty and a null path, and
    // an empty and a null name.
    const struct {
        const char* path;
        const char* name;
    } refused[] = {{"ui/fx/glow", "run"}, {"ui/fx/none", "other"}, {"", "other"},
                   {nullptr, "other"},    {"ui/fx/glow", ""},      {"ui/fx/glow", nullptr}};
    for (const auto& r : refused) {
        SCOPED_TRACE(::testing::Message()
                     << (r.path ? r.path : "null") << " as " << (r.name ? r.name : "null"));
        EXPECT_EQ(m_manager.LoadEffect(r.path, r.name, false), kUiNoResource);
    }
    // A refused load must not leave a half-made entry under its name.
    EXPECT_EQ(m_manager.GetResourceHandleByName(int32_t(kUiResEffect), "other", false), kUiNoResource);
    // The attempt to enter "run" again must not take another reference to the effect that is
    // already there.
    EXPECT_EQ(m_manager.GetResource(handle)->GetRefCount(), 2);

    // "listed" came in through a list of the group G and goes, while the handle of "run" stays
    // valid.
    m_manager.UnloadResourcesByGroup("G", true);
    EXPECT_EQ(Get<UiResourceEffect>(kUiResEffect, "listed"), nullptr);
    EXPECT_TRUE(m_manager.IsResourceHandleValid(handle));
}

TEST_F(UiResourceKindsTest, ObjectFilesMakeWindowsTheUnloadRemoves) {
    const std::string base = R"(UI = {}
UI.Panel = { def = { className = "Wnd", props = { name = "Panel" } } }
UI.Proto = { def = { className = "Wnd", props = { name = "Proto" } } }
)";
    const std::string list = "Item { fileName ui/objs.txt resourceType OBJ loadingGroups MENU }\n"
                             "Item { fileName ui/protos.txt resourceType PROTOTYPE loadingGroups MENU }\n";
    // Only quoted names are taken, and the bare word between them is skipped.
    m_folder.Put("ui/objs.txt", "\"UI.Panel\" skipped \"UI.Nowhere\"");
    m_folder.Put("ui/protos.txt", "\"UI.Proto\"");
    ASSERT_TRUE(CreateManager(base, "", list));
    UiResourceManager& resources = *Manager().GetResources();
    // The answer is false for the whole group, but Panel and Proto are made all the same.
    EXPECT_FALSE(Manager().LoadResourcesByGroup("MENU")); // UI.Nowhere makes nothing
    const auto* panel = static_cast<UiResourceObj*>(
        resources.GetResource(resources.GetResourceHandleByName(kUiResObj, "Panel", false)));
    ASSERT_NE(panel, nullptr);
    // The window's handle is kept as a number, because the resource may not be read any more after
    // the unload.
    const int32_t window = panel->GetObjHandle();
    ASSERT_NE(Manager().GetWnd(window), nullptr);
    const int32_t proto = Manager().GetPrototypeByName("Proto");
    ASSERT_NE(Manager().GetWnd(proto), nullptr);
    // Removing the resources has to remove the windows made from them too, and the prototype's
    // name must no longer be found.
    Manager().UnloadResourcesByGroup("MENU");
    EXPECT_EQ(Manager().GetUiObjByHandle(window), nullptr);
    EXPECT_EQ(Manager().GetUiObjByHandle(proto), nullptr);
    EXPECT_EQ(Manager().GetPrototypeByName("Proto"), kUiNoHandle);
}

} // namespace kyv::uikinds_test
