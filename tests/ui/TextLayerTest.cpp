// The text layer: when it lays its text out again, where its text comes from
// (own text or a STRING resource, with the reference it holds), its font,
// its description and its copy; the window's text operations over the
// appearance lists. A font manager of the test's own counts the layouts and
// draws and knows one font, so no renderer is needed.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "WndTestSupport.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "text/Font.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "ui/UiResource.h"
#include "ui/UiResourceManager.h"
#include "ui/draw/TextLayer.h"
#include "ui/wnd/Wnd.h"

namespace kyv::test {
namespace {

// Knows the pattern "label" (font handle 0, made for height 14); counts the
// layouts and draws and records the blend modes it is given.
class CountingFontManager final : public FontManager {
public:
    static constexpr int32_t kFont = 0;
    static constexpr float kFontHeight = 14.0f;

    CountingFontManager() {
        m_font.m_handle = kFont;
        // SetFont is expected to copy this height into the layer, so it differs from the -1 of a
        // new layer and from the 9 used in the copy test.
        m_font.m_requestedHeight = kFontHeight;
    }
    int32_t ObtainFontHandleForPattern(const char* patternName, float, bool) override {
        // The height and the scaling flag are ignored; only the name decides, and any other name
        // answers -1 as a font that can't be had.
        return std::string(patternName) == "label" ? kFont : -1;
    }
    Font* GetFontByHandle(int32_t handle) const override {
        // The method is const but hands out a mutable font. The cast is sound because m_font
        // itself is not a const object.
        return handle == kFont ? const_cast<Font*>(&m_font) : nullptr;
    }
    int32_t LayoutText(TextLayoutBuffer*& buffer, const char* text, int32_t handle, const TextRect& rect,
                       uint32_t colour, int32_t flags, const TextRect* clipRect, int32_t charSpacing,
                       int32_t wordSpacing, int32_t lineSpacing) override {
        // Counted before the work is passed on, so a layout that fails would count as well. The
        // base class still does the layout, which is what gives the layer its buffer.
        ++m_layouts;
        m_lastColour = colour;
        return FontManager::LayoutText(buffer, text, handle, rect, colour, flags, clipRect, charSpacing,
                                       wordSpacing, lineSpacing);
    }
    int32_t DrawLayout(const char* text, int32_t handle, const TextLayoutBuffer* buffer) override {
        ++m_draws;
        // A null text is stored as "", since building a std::string from a null pointer is
        // undefined.
        m_drawnText = text ? text : "";
        return FontManager::DrawLayout(text, handle, buffer);
    }
    // Only records the mode and does not call the base class. The order in the list shows what was
    // set before the draw and what after it.
    void SetBlendMode(int32_t mode) override { m_blendModes.push_back(mode); }

    Font m_font;
    int m_layouts = 0;
    int m_draws = 0;
    uint32_t m_lastColour = 0;
    std::string m_drawnText;
    std::vector<int32_t> m_blendModes;
};

// The clip is narrower than the rectangle, so the two can't be swapped unnoticed. Tests that move
// a rectangle work on a copy.
constexpr LayerDrawRects kRects{{10.0f, 20.0f, 300.0f, 40.0f}, {10.0f, 20.0f, 200.0f, 40.0f}};

class TextLayerTest : public WndFixture {
protected:
    void SetUp() override {
        WndFixture::SetUp();
        SetFontManager(&m_fonts);
    }
    void TearDown() override {
        // m_fonts dies with the fixture, so the global pointer must not outlast this call.
        SetFontManager(nullptr);
        WndFixture::TearDown();
    }

    UiResourceManager& Resources() { return *Manager().GetResources(); }
    // A STRING resource entered in the manager; its handle.
    int32_t AddString(const char* name, const char* text) {
        auto* resource = new UiResourceString();
        resource->SetName(name);
        resource->SetResourceType(int32_t(kUiResString));
        resource->SetStr(text);
        int32_t handle = -1;
        // The registered resource starts with one reference, so the tests read 1 as "no layer
        // holds it". The handle stays -1 if the registration fails.
        EXPECT_TRUE(Resources().RegisterResource(resource, -1, &handle));
        return handle;
    }
    int32_t RefCount(int32_t handle) {
        // A handle without a resource answers -1, which keeps "gone" apart from any real count.
        const IUiResource* resource = Resources().GetResource(handle);
        return resource ? resource->GetRefCount() : -1;
    }
    // The global table a script expression makes.
    ScriptDict Table(const std::string& expression) {
        // Each call overwrites the global T_, so a test should load from the result before it asks
        // for another table. The text is run as script, so calls such as Quat(...) work in it.
        Run("T_ = " + expression);
        ScriptDict table;
        EXPECT_TRUE(GetScriptServer().GetGlobals().GetTable("T_", table)) << expression;
        return table;
    }

    CountingFontManager m_fonts;
};

TEST_F(TextLayerTest, ANewLayerShowsNothingAtTheTopLeftWithTheFontsOwnSpacings) {
    TextLayer layer;
    EXPECT_EQ(layer.GetLayerType(), WndLayer::kTypeText);
    EXPECT_EQ(layer.GetFormatFlags(), 17u);
    EXPECT_EQ(layer.GetFontHandle(), -1);
    EXPECT_TRUE(layer.GetFont().scaledForResolution);
    EXPECT_EQ(layer.GetFont().height, -1.0f);
    // -666 is what the spacings hold until something sets them; later tests use it to tell an
    // untouched spacing from one set to 0.
    for (int32_t spacing : {layer.GetCharSpacing(), layer.GetWordSpacing(), layer.GetLineSpacing()})
        EXPECT_EQ(spacing, -666);
    EXPECT_STREQ(layer.GetText(), "");
    EXPECT_EQ(layer.GetTextHandle(), -1);
    EXPECT_EQ(layer.GetLayoutBuffer(), nullptr);
    // A new layer is dirty from the start, so its first draw lays the text out without any setter
    // having been called.
    EXPECT_TRUE(layer.IsLayoutDirty());
}

// Each step runs, then the layer draws (with kRects unless the step draws
// itself); the layouts counted so far must match.
TEST_F(TextLayerTest, TheTextIsLaidOutAgainOnlyAfterAChangeThatShapesIt) {
    TextLayer layer;
    ASSERT_TRUE(layer.SetFont(CountingFontManager::kFont));
    layer.SetText("Hello");
    LayerDrawRects rects = kRects;
    // The numbers are running totals, so a row that repeats the one before it means the cached
    // layout was used. The order matters: adding or moving a step shifts the numbers after it.
    const struct Step {
        const char* what;
        std::function<void()> change;
        int layouts;
    } steps[] = {
        {"first draw", [] {}, 1},
        {"same text and rectangles", [] {}, 1},
        {"colour", [&] { layer.SetColor(0xff00ff00u); }, 2},
        {"nothing after the colour", [] {}, 2},
        {"rectangle within 0.001", [&] { rects.rect.left += 0.0005f; }, 2},
        {"rectangle moved", [&] { rects.rect.left += 5.0f; }, 3},
        {"clip moved", [&] { rects.clip.width -= 10.0f; }, 4},
        {"format flags", [&] { layer.SetFormatFlags(0x6); }, 5},
        {"line spacing", [&] { layer.SetLineSpacing(0); }, 6},
        {"same own text set again", [&] { layer.SetText("Hello"); }, 7},
        {"device reset", [&] { layer.OnResetDevice(); }, 8},
        {"resources restored", [&] { layer.RestoreResources(); }, 9},
        {"layer rectangle",
         [&] {
             layer.SetRect({0.0f, 0.0f, 50.0f, 10.0f});
         },
         10},
        {"another text handed in", [&] { layer.DrawText(rects, "Other"); }, 11},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The last step draws by itself. Drawing "Hello" after it would add a draw and make
        // "Hello" the last text drawn.
        if (std::string(step.what) != "another text handed in") layer.DrawText(rects, "Hello");
        EXPECT_EQ(m_fonts.m_layouts, step.layouts);
        EXPECT_FALSE(layer.IsLayoutDirty());
    }
    EXPECT_EQ(m_fonts.m_lastColour, 0xff00ff00u);
    // One draw for each step, even where the layout was reused: caching saves the layout, not the
    // draw.
    EXPECT_EQ(m_fonts.m_draws, int(std::size(steps)));
    EXPECT_EQ(m_fonts.m_drawnText, "Other");
    ASSERT_NE(layer.GetLayoutBuffer(), nullptr);

    // An empty or missing text draws nothing and leaves the layout as it is.
    layer.SetColor(0xffffffffu);
    layer.DrawText(rects, "");
    layer.DrawText(rects, nullptr);
    EXPECT_EQ(m_fonts.m_layouts, 11);
    EXPECT_EQ(m_fonts.m_draws, int(std::size(steps)));
    EXPECT_TRUE(layer.IsLayoutDirty());
}

TEST_F(TextLayerTest, OnlyABlendModeOtherThanAlphaIsSetAroundTheDrawAndPutBack) {
    TextLayer layer;
    layer.SetFont(CountingFontManager::kFont);
    layer.SetText("x");
    layer.DrawText(kRects, layer.GetText());
    // With the default mode there is no call at all, not even one that sets the same mode again.
    EXPECT_TRUE(m_fonts.m_blendModes.empty());
    layer.SetBlendMode(6);
    layer.DrawText(kRects, layer.GetText());
    // 6 goes in before the draw and 2 afterwards. The 2 is put back as a fixed default; the layer
    // does not remember what an earlier caller had set.
    EXPECT_EQ(m_fonts.m_blendModes, (std::vector<int32_t>{6, 2}));
}

TEST_F(TextLayerTest, TheDescriptionsTextIsAStringReferenceOnlyForACaretAndAKnownName) {
    const int32_t greeting = AddString("greeting", "Hello there");
    const struct {
        const char* text;
        int32_t handle;
        const char* shown;
    } cases[] = {
        {"^greeting", greeting, "Hello there"},
        {"^", -1, "^"},
        {"^nosuchstring", -1, "^nosuchstring"},
        {"plain", -1, "plain"},
        {"", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Made inside the loop so that its destructor runs before the next case: a held reference
        // is given back there, and the count returns to 1.
        TextLayer layer;
        EXPECT_TRUE(layer.Load(
            Table("{ font = { patternName = 'label' }, text = '" + std::string(c.text) + "' }"), false));
        EXPECT_EQ(layer.GetTextHandle(), c.handle);
        EXPECT_STREQ(layer.GetText(), c.shown);
        // Own text and handle exclude each other, so the own text is empty as soon as the name led
        // to a resource.
        EXPECT_EQ(layer.GetOwnText(), c.handle == -1 ? c.text : "");
        EXPECT_EQ(RefCount(greeting), c.handle == -1 ? 1 : 2);
    }
    EXPECT_EQ(RefCount(greeting), 1);
}

TEST_F(TextLayerTest, TheTextHandleHoldsOneReferenceUntilTheTextReplacesIt) {
    const int32_t greeting = AddString("greeting", "Hello");
    TextLayer layer;
    layer.SetText("own");
    layer.SetTextHandle(greeting);
    // Taking a handle throws the own text away, so clearing the handle later shows "" and not
    // "own".
    EXPECT_EQ(layer.GetOwnText(), "");
    EXPECT_STREQ(layer.GetText(), "Hello");
    EXPECT_EQ(RefCount(greeting), 2);

    layer.SetText("mine");
    EXPECT_EQ(layer.GetTextHandle(), -1);
    EXPECT_STREQ(layer.GetText(), "mine");
    EXPECT_EQ(RefCount(greeting), 1);

    layer.SetTextHandle(greeting);
    // -1 gives the reference back like a new text does, but leaves nothing to show in its place.
    layer.SetTextHandle(-1);
    EXPECT_EQ(layer.GetTextHandle(), -1);
    EXPECT_STREQ(layer.GetText(), "");
    EXPECT_EQ(RefCount(greeting), 1);

    // A handle whose resource went is kept and shows the manager's marker.
    layer.SetTextHandle(greeting);
    // Removes the resource although the layer still holds a reference. The layer isn't told, so it
    // must cope with a handle that has gone dead.
    Resources().UnloadTexture(greeting, true, false);
    ASSERT_FALSE(Resources().IsResourceHandleValid(greeting));
    EXPECT_EQ(layer.GetTextHandle(), greeting);
    EXPECT_STREQ(layer.GetText(), "BAD_STRING_HANDLE");
    // A null text counts as an empty one. It also replaces the dead handle, so the marker
    // disappears.
    layer.SetText(nullptr);
    EXPECT_STREQ(layer.GetText(), "");
    EXPECT_STREQ(Manager().GetStringByHandle(-1), "BAD_STRING_HANDLE");
}

TEST_F(TextLayerTest, SetFontForgetsThePatternAndTakesTheFontsHeight) {
    const struct {
        int32_t handle;
        bool answer;
        float height;
    } cases[] = {
        {-1, false, 0.0f},
        {CountingFontManager::kFont, true, CountingFontManager::kFontHeight},
        {42, true, 0.0f}, // unknown to the font manager: stored all the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        TextLayer layer;
        ASSERT_TRUE(layer.Load(Table("{ font = { patternName = 'label' } }"), false));
        ASSERT_STREQ(layer.GetFont().patternName.c_str(), "label");
        // Clears the dirty mark left by loading, so that the check at the end of the loop can only
        // be met by SetFont setting it.
        layer.DrawText(kRects, "x");
        EXPECT_EQ(layer.SetFont(c.handle), c.answer);
        EXPECT_EQ(layer.GetFontHandle(), c.handle);
        EXPECT_STREQ(layer.GetFont().patternName.c_str(), "");
        EXPECT_FALSE(layer.GetFont().scaledForResolution);
        EXPECT_EQ(layer.GetFont().height, c.height);
        EXPECT_TRUE(layer.IsLayoutDirty());
    }
}

TEST_F(TextLayerTest, LoadReadsWhatItCanAndAnswersFalseForABadSizeOrNoFont) {
    const struct {
        const char* desc;
        bool answer;
        int32_t font;
        uint32_t flags;
        int32_t charSpacing;
    } cases[] = {
        {"{ font = { patternName = 'label' }, formatFlags = 0x102, charSpacing = 0, lineSpacing = 50 }", true,
         CountingFontManager::kFont, 0x102, 0},
        {"{ formatFlags = 4 }", false, -1, 4, -666},
        {"{ font = { patternName = 'unknown' }, charSpacing = 5 }", false, -1, 17, 5},
        {"{ font = { patternName = 'label' }, formatInfoSz = { 10 } }", false, CountingFontManager::kFont, 17,
         -666},
        {"{ font = { patternName = 'label' }, formatInfoSz = { 10, 2, 3 } }", false,
         CountingFontManager::kFont, 17, -666},
        {"{ layerType = 1, font = { patternName = 'label' }, formatFlags = 4 }", false, -1, 17, -666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        TextLayer layer;
        EXPECT_EQ(layer.Load(Table(c.desc), false), c.answer);
        EXPECT_EQ(layer.GetFontHandle(), c.font);
        EXPECT_EQ(layer.GetFormatFlags(), c.flags);
        EXPECT_EQ(layer.GetCharSpacing(), c.charSpacing);
    }
    // A layer that has a font already needs no "font" key.
    TextLayer layer;
    // The font comes from SetFont here, without a pattern name, and that is enough for Load to
    // succeed.
    layer.SetFont(CountingFontManager::kFont);
    EXPECT_TRUE(layer.Load(Table("{ text = 'x' }"), false));
}

TEST_F(TextLayerTest, ASmallerLayoutSizeKeepsTheBufferAndALargerOneReplacesIt) {
    TextLayer layer;
    // Without a font the loads below would answer false, since their tables give only a size.
    layer.SetFont(CountingFontManager::kFont);
    ASSERT_TRUE(layer.Load(Table("{ formatInfoSz = { 10, 3 } }"), false));
    const TextLayoutBuffer* first = layer.GetLayoutBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetLineCapacity(), 10);
    EXPECT_EQ(first->GetRunCapacity(), 3);

    const struct {
        int32_t lines, runs;
        bool kept;
        int32_t lineCapacity, runCapacity;
    } cases[] = {
        {2, 1, true, 10, 3},
        {10, 3, true, 10, 3},
        {10, 4, false, 10, 4},
        {20, 4, false, 20, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " x " << c.runs);
        const TextLayoutBuffer* before = layer.GetLayoutBuffer();
        ASSERT_TRUE(layer.Load(
            Table("{ formatInfoSz = { " + std::to_string(c.lines) + ", " + std::to_string(c.runs) + " } }"),
            false));
        ASSERT_NE(layer.GetLayoutBuffer(), nullptr);
        EXPECT_EQ(layer.GetLayoutBuffer() == before, c.kept);
        EXPECT_EQ(layer.GetLayoutBuffer()->GetLineCapacity(), c.lineCapacity);
        EXPECT_EQ(layer.GetLayoutBuffer()->GetRunCapacity(), c.runCapacity);
    }
    // The script's resize grows the buffer the same way.
    layer.ResizeTextFormatStructure(50, 5);
    EXPECT_EQ(layer.GetLayoutBuffer()->GetLineCapacity(), 50);
    // A request for less does nothing: the capacity never shrinks this way.
    layer.ResizeTextFormatStructure(1, 1);
    EXPECT_EQ(layer.GetLayoutBuffer()->GetLineCapacity(), 50);
}

TEST_F(TextLayerTest, CopyFromTakesTheLookAndOnlyWithTheFlagTheText) {
    const int32_t greeting = AddString("greeting", "Hello");
    TextLayer source;
    ASSERT_TRUE(
        source.Load(Table("{ font = { patternName = 'label', height = 9 }, formatFlags = 0x22,"
                          " formatInfoSz = { 15, 2 }, charSpacing = 1, wordSpacing = 2, lineSpacing = 3,"
                          " color = 0x7f112233, rectAbs = Quat(1, 2, 30, 40) }"),
                    false));
    // The source now holds the second reference beside the manager's; a copy that takes the text
    // adds a third.
    source.SetTextHandle(greeting);
    ASSERT_EQ(RefCount(greeting), 2);

    for (bool copyText : {true, false}) {
        SCOPED_TRACE(copyText);
        TextLayer copy;
        copy.SetText("kept");
        // Room for 100 lines does not help when the source's 2 runs don't fit. The new buffer has
        // the source's size, so the line capacity falls from 100 to 15.
        copy.ResizeTextFormatStructure(100, 1); // too few runs: replaced
        ASSERT_TRUE(copy.CopyFrom(&source, copyText));
        EXPECT_EQ(copy.GetTextHandle(), copyText ? greeting : -1);
        EXPECT_STREQ(copy.GetText(), copyText ? "Hello" : "kept");
        EXPECT_EQ(RefCount(greeting), copyText ? 3 : 2);
        EXPECT_EQ(copy.GetFormatFlags(), 0x22u);
        EXPECT_EQ(copy.GetFontHandle(), CountingFontManager::kFont);
        EXPECT_STREQ(copy.GetFont().patternName.c_str(), "label");
        // The height comes from the source's description; reading it from the font would give 14.
        EXPECT_EQ(copy.GetFont().height, 9.0f);
        EXPECT_EQ(copy.GetCharSpacing(), 1);
        EXPECT_EQ(copy.GetWordSpacing(), 2);
        EXPECT_EQ(copy.GetLineSpacing(), 3);
        EXPECT_EQ(copy.GetColor(), 0x7f112233u);
        EXPECT_EQ(copy.GetRect().width, 30.0f);
        ASSERT_NE(copy.GetLayoutBuffer(), nullptr);
        EXPECT_EQ(copy.GetLayoutBuffer()->GetLineCapacity(), 15);
        EXPECT_EQ(copy.GetLayoutBuffer()->GetRunCapacity(), 2);
        // The copied look has not been laid out for this layer yet, so its next draw must do it.
        EXPECT_TRUE(copy.IsLayoutDirty());
    }
    // Both copies are gone by now and have given back what they took.
    EXPECT_EQ(RefCount(greeting), 2);

    // A source without a buffer takes the copy's away; the single-argument
    // copy is the text-aware one; another layer class is refused.
    TextLayer bare;
    bare.SetText("bare");
    TextLayer copy;
    // Gives the copy a buffer first, since otherwise the null check below would hold without
    // CopyFrom doing anything.
    copy.ResizeTextFormatStructure(5, 1);
    ASSERT_TRUE(copy.CopyFrom(&bare));
    EXPECT_EQ(copy.GetLayoutBuffer(), nullptr);
    EXPECT_STREQ(copy.GetText(), "bare");
    WndLayer* plain = new WndLayer();
    EXPECT_FALSE(copy.CopyFrom(plain, true));
    EXPECT_FALSE(copy.CopyFrom(nullptr, true));
    // A refused source stays with the caller, who has to delete it.
    delete plain;
}

TEST_F(TextLayerTest, ScriptsReachTheLayersMethods) {
    TextLayer* layer = static_cast<TextLayer*>(CreateTextLayer());
    ScriptDict holder(GetScriptServer().GetState());
    GetScriptServer().GetGlobals().SetTable("L", holder);
    // Ties the layer to table L, so that L.w in the scripts below calls the C++ object.
    holder.SetWindowObject(layer);
    Run("L.w:SetText('abc'); L.w:SetTextFormatFlags(0x24); L.w:SetWordSpacing(7);"
        "L.w:ResizeTextFormatStructure(4, 2)");
    EXPECT_EQ(Eval("L.w:GetText()"), "abc");
    // 0x24 is 36; the script sees the flags as a plain decimal number.
    EXPECT_EQ(Eval("L.w:GetTextFormatFlags()"), "36");
    EXPECT_EQ(Eval("L.w:GetWordSpacing()"), "7");
    EXPECT_EQ(Eval("L.w:GetCharSpacing()"), "-666");
    EXPECT_EQ(Eval("L.w:SetFont(-1)"), "false");
    EXPECT_EQ(Eval("L.w:GetFont()"), "-1");
    EXPECT_EQ(Eval("L.w:GetTextHandle()"), "-1");
    ASSERT_NE(layer->GetLayoutBuffer(), nullptr);
    EXPECT_EQ(layer->GetLayoutBuffer()->GetLineCapacity(), 4);
    // Comes before the delete, because the global table L outlives the layer and would otherwise
    // keep a pointer to freed memory.
    holder.SetWindowObject(nullptr);
    delete layer;
}

// A window with three appearances and the layers [plain, text, text] in
// appearance 0 and a text layer of its own at index 2 in appearance 1.
class WndTextTest : public TextLayerTest {
protected:
    void SetUp() override {
        TextLayerTest::SetUp();
        m_wnd = NewWnd("labels");
        ASSERT_NE(m_wnd, nullptr);
        // Set before the lists are filled: without this style the window takes no changes for
        // appearances 1 and 2, as the last test shows.
        m_wnd->SetStyle(Wnd::kStyleThreeAppearances);
        m_wnd->SetNumLayerLists(3);
        std::vector<WndLayer*>& normal = *m_wnd->GetLayerList(0);
        normal = {new WndLayer(), CreateTextLayer(), CreateTextLayer()};
        // A null entry means that the appearance has no layer of its own at that index. Appearance
        // 1 therefore borrows at 0 and 1, and appearance 2, whose list stays empty, borrows
        // everywhere.
        m_focused = static_cast<TextLayer*>(CreateTextLayer());
        *m_wnd->GetLayerList(1) = {nullptr, nullptr, m_focused};
    }
    TextLayer* Text(int32_t index, int32_t appearance = 0) {
        // Shows only what the appearance's own list holds, with no falling back to appearance 0. A
        // gap and a plain layer both come out as null, and the type is checked before the cast.
        WndLayer* layer = m_wnd->GetLayer(index, appearance);
        return layer && layer->GetLayerType() == WndLayer::kTypeText ? static_cast<TextLayer*>(layer)
                                                                     : nullptr;
    }

    Wnd* m_wnd = nullptr;
    // Kept for direct access; the window's list holds the same layer, and the fixture does not
    // delete it.
    TextLayer* m_focused = nullptr;
};

TEST_F(WndTextTest, TextGoesToAppearanceZerosTextLayerAndTheOthersLayOutAgain) {
    // An index of -1 picks the first text layer, which is 1 because 0 is plain. Index 0, an index
    // past the end and other negative ones are refused.
    const struct {
        int32_t index;
        bool answer;
        int32_t target; // index of appearance 0's layer that takes the text
    } cases[] = {
        {-1, true, 1}, {1, true, 1}, {2, true, 2}, {0, false, -1}, {3, false, -1}, {-2, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Clears the dirty mark before each case, so a mark found afterwards comes from this
        // SetText.
        m_focused->DrawText(kRects, "x");
        ASSERT_FALSE(m_focused->IsLayoutDirty());
        const std::string text = "text " + std::to_string(c.index);
        EXPECT_EQ(m_wnd->SetText(text.c_str(), c.index, 1), c.answer);
        if (c.target != -1) {
            EXPECT_STREQ(m_wnd->GetText(c.target), text.c_str());
            EXPECT_STREQ(Text(c.target)->GetText(), text.c_str());
        }
        // m_focused sits at index 2, so it is marked only when the text went to index 2. Its own
        // text stays empty even though SetText was given appearance 1.
        EXPECT_EQ(m_focused->IsLayoutDirty(), c.target == 2);
        EXPECT_STREQ(m_focused->GetText(), "");
    }
    EXPECT_EQ(m_wnd->GetText(0), nullptr);
    EXPECT_EQ(m_wnd->GetTextHandle(0), -1);

    const int32_t greeting = AddString("greeting", "Hi");
    // Asks for appearance 2, but the handle lands in appearance 0's layer, the same way as a text
    // does.
    EXPECT_TRUE(m_wnd->SetTextHandle(greeting, 2, 2));
    EXPECT_EQ(m_wnd->GetTextHandle(2), greeting);
    EXPECT_STREQ(m_wnd->GetText(2), "Hi");
    EXPECT_FALSE(m_wnd->SetTextHandle(greeting, 0, 0));
}

TEST_F(WndTextTest, ALookSetterWritesAnOwnLayerOrGivesTheAppearanceOneOfItsOwn) {
    // Appearance 1 has its own layer at 2: written in place.
    EXPECT_TRUE(m_wnd->SetTextFormatFlags(0x44, 2, 1));
    EXPECT_EQ(m_focused->GetFormatFlags(), 0x44u);
    EXPECT_EQ(Text(2)->GetFormatFlags(), 17u);

    // Appearance 2 borrows appearance 0's layer at 1: the same value changes
    // nothing, another value gives appearance 2 a blank text layer with it.
    EXPECT_FALSE(m_wnd->SetFont(-1, 1, 2));
    // The refused call must not leave an empty list entry or a blank layer behind.
    EXPECT_EQ(m_wnd->GetLayerList(2)->size(), 0u);
    EXPECT_TRUE(m_wnd->SetFont(CountingFontManager::kFont, 1, 2));
    // The list grows to the length of appearance 0's list, not just to index 1; the entries that
    // were not asked for stay null and go on borrowing.
    ASSERT_EQ(m_wnd->GetLayerList(2)->size(), 3u);
    TextLayer* made = Text(1, 2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetFontHandle(), CountingFontManager::kFont);
    EXPECT_EQ(made->GetOwnerHandle(), m_wnd->GetHandle());
    // The borrowed layer keeps its old font, so appearance 0 looks as it did before.
    EXPECT_EQ(Text(1)->GetFontHandle(), -1);
    EXPECT_EQ(m_wnd->GetLayer(0, 2), nullptr);

    const struct {
        const char* what;
        std::function<bool()> set;
        // std::function can hold a pointer to a member function and calls it on the layer passed
        // in, so the getters fit here as they are.
        std::function<int32_t(const TextLayer&)> get;
    } spacings[] = {
        {"char", [&] { return m_wnd->SetTextCharSpacing(12.0f, 2, 2); }, &TextLayer::GetCharSpacing},
        {"word", [&] { return m_wnd->SetTextWordSpacing(13.0f, 2, 2); }, &TextLayer::GetWordSpacing},
        {"line", [&] { return m_wnd->SetTextLineSpacing(14.0f, 2, 2); }, &TextLayer::GetLineSpacing},
    };
    for (const auto& s : spacings) {
        SCOPED_TRACE(s.what);
        // Appearance 2 falls back to appearance 0 at index 2 as well.
        EXPECT_TRUE(s.set());
        ASSERT_NE(Text(2, 2), nullptr);
        // The row's distance from the start of the array gives the expected value: 12, 13 and 14.
        // The first row makes appearance 2's layer at index 2, and the later ones write into that
        // same layer.
        EXPECT_EQ(s.get(*Text(2, 2)), int32_t(12 + (&s - spacings)));
        EXPECT_EQ(s.get(*Text(2)), -666);
    }

    // A script's spacing that is no number is taken as 0.
    EXPECT_TRUE(m_wnd->SetTextCharSpacing(std::numeric_limits<float>::quiet_NaN(), 2, 0));
    EXPECT_EQ(Text(2)->GetCharSpacing(), 0);

    // A plain layer's index, and a window without the three appearances,
    // take nothing.
    EXPECT_FALSE(m_wnd->SetTextFormatFlags(1, 0, 0));
    m_wnd->SetStyle(0);
    // m_focused is still in appearance 1's list, but without the style that appearance takes no
    // change. Appearance 0 works with any style.
    EXPECT_FALSE(m_wnd->SetTextFormatFlags(1, 1, 1));
    EXPECT_TRUE(m_wnd->SetTextFormatFlags(1, 1, 0));
    EXPECT_EQ(Text(1)->GetFormatFlags(), 1u);
}

} // namespace
} // namespace kyv::test
