// Window layers: the factory, rectangles and texture coordinates read from
// descriptions, the resize rule, resource references, the windows' layer
// reading, prototype copies, setters per appearance and effect layers.
#include <gtest/gtest.h>

#include <string>

#include "UiTestSupport.h"
#include "render/Texture.h"
#include "support/GameTestSupport.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/PacketDrawing.h"
#include "ui/draw/VertexStream.h"
#include "ui/draw/WndLayer.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/wnd/Wnd.h"

namespace kyv::wndlayer_test {

// Compares within a thousandth because expected values such as 102.4 and 76.8 come out of float
// scaling. A mismatch is reported with this helper's lines, so callers that loop over cases add a
// SCOPED_TRACE to tell which row failed.
void ExpectRect(const UiRect& rect, float left, float top, float width, float height) {
    EXPECT_NEAR(rect.left, left, 1e-3f);
    EXPECT_NEAR(rect.top, top, 1e-3f);
    EXPECT_NEAR(rect.width, width, 1e-3f);
    EXPECT_NEAR(rect.height, height, 1e-3f);
}

// Fixture for layers without drawing output: textures are registered from storage inside the
// fixture, and descriptions are real script tables, made by running a snippet and fetching the
// resulting table back. Layers and windows therefore load through their normal Load and
// LoadFromDef calls.
class WndLayerTest : public test::UiFixture {
protected:
    // The base fixture is set up before the manager is created. The empty UI table has to exist
    // because LoadWnd later assigns its definitions to fields of it.
    void SetUp() override {
        test::UiFixture::SetUp();
        ASSERT_TRUE(CreateManager("UI = {}"));
    }

    // A TEXTURE resource over a texture of width x height (the test keeps
    // one reference on the texture, so releasing never frees it).
    int32_t AddTexture(const char* name, uint32_t width, uint32_t height, uint32_t addressU = rend::TADDR_Clamp,
                       float ru0 = 0.0f, float ru1 = 1.0f) {
        // The map and the texture of one call share an index, so the map is picked before the next
        // line advances m_count.
        rend::TexMap& map = m_maps[m_count];
        rend::Texture& texture = m_textures[m_count++];
        map.desc.width = width;
        map.desc.height = height;
        texture.refs = 1;
        texture.map = &map;
        texture.SetAddressU(addressU);
        texture.SetAddressV(rend::TADDR_Clamp);
        auto* resource = new UiResourceTexture();
        resource->SetName(name);
        resource->SetResourceType(int32_t(kUiResTexture));
        resource->SetTexture(&texture);
        // The region is set across only: 0.5 to 1 on a texture 256 wide leaves the right half, 128
        // pixels. The coordinate tests count pixels within that span.
        resource->m_u0 = ru0;
        resource->m_u1 = ru1;
        int32_t handle = kUiNoResource;
        // EXPECT rather than ASSERT, since gtest's fatal checks return without a value and cannot
        // stand in a function that returns the handle.
        EXPECT_TRUE(Manager().GetResources()->RegisterResource(resource, -1, &handle));
        return handle;
    }
    // Dereferences the resource unchecked, so the handle must be a registered one. The count
    // includes references held outside the test's layers, so callers compare against a count taken
    // earlier instead of a fixed number.
    int32_t RefCount(int32_t handle) { return Manager().GetResources()->GetResource(handle)->GetRefCount(); }
    // Turns a script table expression into a ScriptDict by way of the global t. Each call assigns
    // t anew, so nothing should rely on t still naming an earlier table.
    ScriptDict Table(const std::string& source) {
        Run("t = " + source);
        ScriptDict table;
        EXPECT_TRUE(GetScriptServer().GetGlobals().GetTable("t", table));
        return table;
    }
    // Can return null, which callers check with ASSERT_NE. The name matters beyond lookup: LoadWnd
    // uses it as the field under UI, so it must be a valid script identifier.
    Wnd* MakeWnd(const char* name) {
        Wnd* window = Manager().GetWnd(Manager().CreateUiObj("Wnd", kUiNoHandle, true));
        if (window) window->SetName(name);
        return window;
    }
    // For a window named w this runs "UI.w = { def = ... }", fetches the table at path UI.w and
    // loads the window from it. The load's result is returned unchecked so that tests can expect a
    // refusal. Calling it again for the same window replaces the script table but loads into the
    // same object.
    bool LoadWnd(Wnd* window, const std::string& def) {
        Run(std::string("UI.") + window->GetName() + " = { def = " + def + " }");
        ScriptDict table;
        const std::string path = std::string("UI.") + window->GetName();
        EXPECT_TRUE(GetScriptTableByPath(path.c_str(), table));
        return window->LoadFromDef(table, path.c_str(), 0);
    }

    // Room for four textures per test; AddTexture does not check the bound. Each texture points at
    // its map in the neighbouring array, so the elements must keep their addresses, which fixed
    // arrays guarantee and a growing vector would not.
    rend::TexMap m_maps[4];
    rend::Texture m_textures[4];
    int m_count = 0;
};

TEST_F(WndLayerTest, TypeNumbersMakeTheirClassesAndNothingElse) {
    // The rows 3 and 65 are sums of valid types, 1 + 2 and 64 + 1. Their null results show that
    // the number is matched whole and not read as a set of bits.
    const struct {
        int32_t type;
        const ClassInfo* info;
    } cases[] = {
        {-1, &WndLayer::s_classInfo},    {1, &TextureLayer::s_classInfo}, {2, &MaskLayer::s_classInfo},
        {4, &FrameLayer::s_classInfo},   {64, &EffectLayer::s_classInfo}, {0, nullptr},
        {3, nullptr},                    {65, nullptr},                   {16, &VertexStreamLayer::s_classInfo},
        {32, &PacketLayer::s_classInfo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        WndLayer* layer = CreateWndLayer(c.type);
        EXPECT_EQ(layer ? layer->GetClass() : nullptr, c.info);
        if (layer) {
            EXPECT_EQ(layer->GetLayerType(), c.type);
        }
        // The caller owns what the factory returns. Deleting the null result of an unknown type
        // does nothing, so no check is needed.
        delete layer;
    }
    // The placeholder draws nothing and keeps what it was given.
    WndLayer dummy;
    dummy.SetRect(UiRect{1, 2, 3, 4});
    dummy.Draw(LayerDrawRects{});
    ExpectRect(dummy.GetRect(), 1, 2, 3, 4);
}

TEST_F(WndLayerTest, RectanglesFollowTheReferenceScreenStretchAndAspectTable) {
    // rect is given in a 1280-wide reference space and scaled to the 1024 x 768 virtual screen;
    // rectAbs is taken as it stands. Across, the factor is 1024 / 1280 = 0.8. Down, without
    // stretch, the reference height follows the screen: 1280 * 1080 / 1920 = 720, so 960 becomes
    // 960 * 768 / 720 = 1024. With stretch it is 960 * 0.8 = 768.
    const struct {
        const char* width;
        const char* height;
        bool stretch;
        const char* desc;
        UiRect expected;
    } cases[] = {
        {"1024", "768", false, "{ rect = Quat(0, 0, 1280, 960) }", {0, 0, 1024, 768}},
        {"1920", "1080", false, "{ rect = Quat(0, 0, 1280, 960) }", {0, 0, 1024, 1024}},
        {"1920", "1080", true, "{ rect = Quat(0, 0, 1280, 960) }", {0, 0, 1024, 768}},
        // An aspect table, even one without rectangles, uses the screen's ratio.
        {"1920", "1080", true, "{ rect = Quat(0, 0, 1280, 960), asp_9x16 = {} }", {0, 0, 1024, 1024}},
        {"1920", "1080", false, "{ rect = Quat(0, 0, 1280, 960), asp_9x16 = { rectAbs = Quat(1, 2, 3, 4) } }",
         {1, 2, 3, 4}},
        {"1024", "768", false, "{ rectAbs = Quat(5, 6, 7, 8) }", {5, 6, 7, 8}},
        {"1024", "768", false, "{ rect = Quat(640, 480, 128, 96) }", {512, 384, 102.4f, 76.8f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        // The screen size must be in place before Load, which works out the scale and picks the
        // aspect table from it. The table names give height before width: 1920 x 1080 matches
        // asp_9x16.
        test::CvarScope width("r_width", c.width);
        test::CvarScope height("r_height", c.height);
        WndLayer layer;
        EXPECT_TRUE(layer.Load(Table(c.desc), c.stretch));
        ExpectRect(layer.GetRect(), c.expected.left, c.expected.top, c.expected.width, c.expected.height);
    }
}

TEST_F(WndLayerTest, LoadReadsTheCommonKeysAndRefusesAnotherLayerType) {
    WndLayer layer;
    // The colour here is a string of hex digits, while other tests give a plain number. Style 20
    // is 0x14, the bits 0x10 and 0x4, so asking for either the pair or 0x4 alone succeeds and 0x1
    // fails.
    EXPECT_TRUE(layer.Load(Table("{ color = 'ff102030', visible = false, layerStyle = 20, blendMode = 5 }"), false));
    EXPECT_EQ(layer.GetColor(), 0xff102030u);
    EXPECT_FALSE(layer.IsVisible());
    EXPECT_TRUE(layer.HasLayerStyle(0x14));
    EXPECT_TRUE(layer.HasLayerStyle(0x4));
    EXPECT_FALSE(layer.HasLayerStyle(0x1));
    EXPECT_EQ(layer.GetBlendMode(), 5);

    TextureLayer texture;
    // The type is compared before any other key is applied: the rectangle and colour in this table
    // are valid, yet both keep their defaults after the refusal.
    EXPECT_FALSE(texture.Load(Table("{ layerType = 2, rectAbs = Quat(1, 1, 1, 1), color = 5 }"), false));
    ExpectRect(texture.GetRect(), 0, 0, 0, 0);
    EXPECT_EQ(texture.GetColor(), WndLayer::kDefaultColor);
}

TEST_F(WndLayerTest, TextureCoordinatesInPixelsCountWithinTheRegion) {
    AddTexture("whole", 256, 128);
    AddTexture("half", 256, 128, rend::TADDR_Clamp, 0.5f, 1.0f);
    // A region without width has no pixels to count: that axis spans it whole.
    AddTexture("flat", 256, 128, rend::TADDR_Clamp, 0.5f, 0.5f);
    // tcs counts pixels and is divided by the region's size; tcs0 is already a fraction. On
    // 'whole', 64 / 256 and 32 / 128 both give 0.25. On 'half' the region is 128 pixels wide, so
    // 64 / 128 gives 0.5. An aspect table's tcs replaces the outer tcs0: 128 / 256 = 0.5 and 128 /
    // 128 = 1.
    const struct {
        const char* desc;
        bool ok;
        float u0, v0, u1, v1;
    } cases[] = {
        {"{ texture = 'whole', tcs = {0, 0, 64, 32} }", true, 0, 0, 0.25f, 0.25f},
        {"{ texture = 'half', tcs = {0, 0, 64, 32} }", true, 0, 0, 0.5f, 0.25f},
        {"{ texture = 'flat', tcs = {16, 0, 64, 32} }", true, 0, 0, 1, 0.25f},
        {"{ texture = 'whole', tcs0 = {0.1, 0.2, 0.3, 0.4} }", true, 0.1f, 0.2f, 0.3f, 0.4f},
        {"{ texture = 'whole', tcs0 = {0.1, 0.2, 0.3, 0.4}, asp_3x4 = { tcs = {0, 0, 128, 128} } }", true, 0, 0,
         0.5f, 1},
        // Without a texture pixels stay as given.
        {"{ tcs = {0, 0, 64, 32} }", true, 0, 0, 64, 32},
        // Three numbers: refused, the coordinates stay.
        {"{ texture = 'whole', tcs = {1, 2, 3} }", false, 0, 0, 1, 1},
    };
    // A 4:3 screen, so that the asp_3x4 row takes its inner table. The size stays in force for the
    // whole loop.
    test::CvarScope width("r_width", "1024");
    test::CvarScope height("r_height", "768");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        TextureLayer layer;
        EXPECT_EQ(layer.Load(Table(c.desc), false), c.ok);
        EXPECT_FLOAT_EQ(layer.GetU0(), c.u0);
        EXPECT_FLOAT_EQ(layer.GetV0(), c.v0);
        EXPECT_FLOAT_EQ(layer.GetU1(), c.u1);
        EXPECT_FLOAT_EQ(layer.GetV1(), c.v1);
    }
}

TEST_F(WndLayerTest, DefaultCoordinatesTileWrappingTexturesOneTexelPerUnit) {
    AddTexture("wrap", 64, 64, rend::TADDR_Wrap);
    AddTexture("clamp", 64, 64, rend::TADDR_Clamp);
    AddTexture("empty", 0, 0, rend::TADDR_Wrap);
    // The rectangle is 256 units wide and the wrapping texture 64 texels, so u1 is 256 / 64 = 4. A
    // clamped texture is shown once, and one of zero width offers nothing to divide by, so both
    // keep 1. Down, AddTexture sets clamping for all three, so v1 stays 1 although 32 / 64 would
    // be 0.5.
    const struct {
        const char* texture;
        float u1;
    } cases[] = {{"wrap", 4.0f}, {"clamp", 1.0f}, {"empty", 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texture);
        TextureLayer layer;
        const std::string desc = std::string("{ rectAbs = Quat(0, 0, 256, 32), texture = '") + c.texture + "' }";
        EXPECT_TRUE(layer.Load(Table(desc), false));
        EXPECT_FLOAT_EQ(layer.GetU1(), c.u1);
        EXPECT_FLOAT_EQ(layer.GetV1(), 1.0f);
    }
}

TEST_F(WndLayerTest, ResizeRuleFollowsTheStyleBits) {
    // The old window is 100 x 100 in each row. Fixing both sides keeps the margins and changes the
    // size: 80 + 100 = 180, while a window 15 wide would give 80 - 85 = -5, held at 0. Fixing only
    // the right or bottom moves the layer by the growth, 10 + 100 = 110. Centring beats a fixed
    // right side: (300 - 30) / 2 = 135 and (200 - 40) / 2 = 80. With all of 0x3f set, the layer
    // fills the window.
    const struct {
        uint32_t style;
        UiRect rect;
        float newWidth, newHeight;
        UiRect expected;
    } cases[] = {
        {WndLayer::kStyleFixLeft | WndLayer::kStyleFixRight, {10, 0, 80, 10}, 200, 100, {10, 0, 180, 10}},
        {WndLayer::kStyleFixLeft | WndLayer::kStyleFixRight, {10, 0, 80, 10}, 15, 100, {10, 0, 0, 10}},
        {WndLayer::kStyleFixRight, {10, 0, 80, 10}, 200, 100, {110, 0, 80, 10}},
        {WndLayer::kStyleFixTop | WndLayer::kStyleFixBottom, {0, 20, 10, 60}, 100, 50, {0, 20, 10, 10}},
        {WndLayer::kStyleFixBottom, {0, 20, 10, 60}, 100, 200, {0, 120, 10, 60}},
        {WndLayer::kStyleFixLeft | WndLayer::kStyleFixTop, {10, 20, 30, 40}, 300, 300, {10, 20, 30, 40}},
        {0x3f, {10, 20, 30, 40}, 300, 200, {0, 0, 300, 200}},
        {WndLayer::kStyleCentered | WndLayer::kStyleFixRight, {10, 20, 30, 40}, 300, 200, {135, 80, 30, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        WndLayer layer;
        layer.SetLayerStyle(c.style);
        layer.SetRect(c.rect);
        // The new size comes first, then the old one; swapping the pairs would turn growth into
        // shrinking.
        layer.OnParentResize(c.newWidth, c.newHeight, 100, 100);
        ExpectRect(layer.GetRect(), c.expected.left, c.expected.top, c.expected.width, c.expected.height);
    }
}

TEST_F(WndLayerTest, ResourceSettersHoldOneReferenceAndKeepUnknownNames) {
    const int32_t handle = AddTexture("tex", 16, 16);
    const int32_t base = RefCount(handle);
    {
        MaskLayer layer;
        // The picture and the mask each hold their own reference even on the same resource, hence
        // base + 2. It makes no difference that one was set by name and the other by handle;
        // setting by handle also fills in the name.
        layer.SetTexture("tex");
        layer.SetMaskTextureHandle(handle);
        EXPECT_EQ(layer.GetTextureHandle(), handle);
        EXPECT_STREQ(layer.GetMaskTextureName(), "tex");
        EXPECT_EQ(RefCount(handle), base + 2);

        MaskLayer copy;
        ASSERT_TRUE(copy.CopyFrom(&layer));
        EXPECT_EQ(RefCount(handle), base + 4);
        // Releasing gives up the handles and references but keeps the names, and restoring looks
        // the resources up again by those names. Clearing the names on release would leave
        // RestoreResources with nothing to find.
        copy.ReleaseResources();
        EXPECT_EQ(copy.GetTextureHandle(), kUiNoResource);
        EXPECT_STREQ(copy.GetTextureName(), "tex");
        EXPECT_EQ(RefCount(handle), base + 2);
        copy.RestoreResources();
        EXPECT_EQ(copy.GetMaskTextureHandle(), handle);
        EXPECT_EQ(RefCount(handle), base + 4);

        // An unknown name still drops the old reference, and the name is kept without a handle. An
        // unknown handle has no name to keep, so the name becomes empty. After both calls only the
        // copy's two references remain, base + 2.
        layer.SetTexture("missing");
        EXPECT_EQ(layer.GetTextureHandle(), kUiNoResource);
        EXPECT_STREQ(layer.GetTextureName(), "missing");
        layer.SetMaskTextureHandle(12345);
        EXPECT_EQ(layer.GetMaskTextureHandle(), kUiNoResource);
        EXPECT_STREQ(layer.GetMaskTextureName(), "");
        EXPECT_EQ(RefCount(handle), base + 2);

        // A texture layer is not a mask layer: the copy stops after its part.
        TextureLayer plain;
        EXPECT_FALSE(copy.CopyFrom(&plain));
        FrameLayer frame;
        EXPECT_FALSE(frame.CopyFrom(&plain));
    }
    // The layers died with the block above, and their destructors must have returned each
    // reference they still held, including those of the copies that were refused.
    EXPECT_EQ(RefCount(handle), base);
}

TEST_F(WndLayerTest, WindowsReadTheirLayerTables) {
    Wnd* window = MakeWnd("w");
    ASSERT_NE(window, nullptr);
    // The id decides the slot, not the order in the table: ids 0, 1 and 2 give types 4, -1 and 1,
    // and the table without an id ends up in slot 3. That one has layerStyle 1, the resizable
    // style checked below.
    EXPECT_TRUE(LoadWnd(window, "{ props = { rectAbs = Quat(0, 0, 100, 50) }, layers = {"
                                "  { id = 2, layerType = 1 }, { layerType = -1, layerStyle = 1 },"
                                "  { id = 0, layerType = 4 }, { id = 1, layerType = -1 },"
                                "  firstOverlayLayer = 3 } }"));
    ASSERT_EQ(window->GetNumLayers(), 4);
    const int32_t types[] = {4, -1, 1, -1};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(window->GetLayer(i, 0)->GetLayerType(), types[i]);
    EXPECT_EQ(window->GetLayer(0, 0)->GetOwnerHandle(), window->GetHandle());
    EXPECT_EQ(window->GetFirstOverlayLayer(), 3);
    // The resizable layer took the window's size.
    ExpectRect(window->GetLayer(3, 0)->GetRect(), 0, 0, 100, 50);

    // Two kinds of failure. A bad layer list drops all layers, even the valid first one, so the
    // count is 0. A bad firstOverlayLayer is refused after the layers are read: they stay, count
    // 1, and the overlay index is -1. Index 1 is already out of range for a single layer.
    const struct {
        const char* layers;
        int32_t count;
        int32_t overlay;
    } failures[] = {
        {"{ numLayers = 2, { layerType = 1 } }", 0, -1},         // index 1 left empty
        {"{ { layerType = 1 }, { id = 5, layerType = 1 } }", 0, -1}, // id beyond the count
        {"{ { layerType = 1 }, { } }", 0, -1},                     // no type to create
        {"{ { layerType = 1 }, firstOverlayLayer = 1 }", 1, -1},
        {"{ { layerType = 1 }, firstOverlayLayer = -3 }", 1, -1},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.layers);
        Wnd* other = MakeWnd("f");
        ASSERT_NE(other, nullptr);
        EXPECT_FALSE(LoadWnd(other, std::string("{ layers = ") + c.layers + " }"));
        EXPECT_EQ(other->GetNumLayers(), c.count);
        EXPECT_EQ(other->GetFirstOverlayLayer(), c.overlay);
        // Each row starts with a fresh window of the same name, so no layers from the previous row
        // can be reused by the load.
        Manager().RemoveUiObj(other->GetHandle());
    }
}

TEST_F(WndLayerTest, ASecondLoadReusesLayersOfTheSameTypeAndReplacesOthers) {
    Wnd* window = MakeWnd("w");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(LoadWnd(window, "{ layers = { { layerType = 1 }, { layerType = 4 } } }"));
    WndLayer* first = window->GetLayer(0, 0);
    ASSERT_TRUE(LoadWnd(window, "{ layers = { { layerType = 1, color = 7 }, { layerType = 2 } } }"));
    // The same object is kept and only its values change, so a pointer to a layer survives a
    // reload that keeps its type. A slot whose type changes gets a new object, so pointers to it
    // must be fetched again.
    EXPECT_EQ(window->GetLayer(0, 0), first);
    EXPECT_EQ(first->GetColor(), 7u);
    EXPECT_EQ(window->GetLayer(1, 0)->GetLayerType(), WndLayer::kTypeMask);
}

TEST_F(WndLayerTest, ThreeAppearancesAreCheckedAgainstTheNormalOne) {
    Wnd* window = MakeWnd("w");
    ASSERT_NE(window, nullptr);
    // The style is set before loading a definition whose layers are grouped by appearance. In
    // GetLayer the second argument is the appearance, 0 for normal and 1 for focused.
    window->SetStyle(Wnd::kStyleThreeAppearances);
    EXPECT_TRUE(LoadWnd(window, "{ layers = { WA_NORMAL = { { layerType = 1 }, { layerType = -1 } },"
                                "  WA_FOCUSED = { { id = 1, layerType = -1, color = 3 } } } }"));
    // The focused table names only id 1, whose type matches the normal layer there. Layer 0 gets
    // no focused object, and GetLayer reports that as null instead of giving the normal layer.
    EXPECT_EQ(window->GetLayer(1, 1)->GetColor(), 3u);
    EXPECT_EQ(window->GetLayer(0, 1), nullptr);

    Wnd* broken = MakeWnd("b");
    ASSERT_NE(broken, nullptr);
    broken->SetStyle(Wnd::kStyleThreeAppearances);
    // The focused layer 0 is of type 4 where the normal one is of type 1. The mismatch fails the
    // whole load, and the valid normal layer is dropped with it.
    EXPECT_FALSE(LoadWnd(broken, "{ layers = { WA_NORMAL = { { layerType = 1 } },"
                                 "  WA_FOCUSED = { { layerType = 4 } } } }"));
    EXPECT_EQ(broken->GetNumLayers(), 0);
    EXPECT_EQ(broken->GetLayer(0, 1), nullptr);
}

TEST_F(WndLayerTest, SettersGiveAnAppearanceItsOwnLayerOnlyForANewValue) {
    Wnd* window = MakeWnd("w");
    ASSERT_NE(window, nullptr);
    window->SetStyle(Wnd::kStyleThreeAppearances);
    ASSERT_TRUE(LoadWnd(window, "{ layers = { WA_NORMAL = { { layerType = 1, color = 5 } } } }"));

    // Focused has no layer yet and borrows the normal colour 5, so setting 5 is no change: the
    // call answers false and makes nothing. Setting 9 differs, so focused gets its own texture
    // layer and the normal one keeps 5. Index -1 picks the first fitting layer, here layer 0.
    EXPECT_FALSE(window->SetColor(5, 0, Wnd::kAppearanceFocused));
    EXPECT_EQ(window->GetLayer(0, Wnd::kAppearanceFocused), nullptr);
    EXPECT_TRUE(window->SetColor(9, -1, Wnd::kAppearanceFocused));
    WndLayer* focused = window->GetLayer(0, Wnd::kAppearanceFocused);
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->GetLayerType(), WndLayer::kTypeTexture);
    EXPECT_EQ(focused->GetColor(), 9u);
    EXPECT_EQ(window->GetLayer(0, 0)->GetColor(), 5u);

    // Wrong kinds, indices and appearances change nothing.
    EXPECT_FALSE(window->SetFrame("x", 0, 0));
    // No mask layer exists for -1 to find. Below, layer 1 is past the single layer and appearance
    // 3 past the last one, 2.
    EXPECT_FALSE(window->SetMaskRect(UiRect{}, -1, 0));
    EXPECT_FALSE(window->SetColor(1, 1, 0));
    EXPECT_FALSE(window->SetColor(1, 0, 3));
    // 2 differs from the borrowed 1, so grayed gets its own layer here, which the casts below
    // need. The layer has no texture, so its default coordinates go back to 1.
    EXPECT_TRUE(window->SetTextureU1(2.0f, 0, Wnd::kAppearanceGrayed));
    EXPECT_FLOAT_EQ(static_cast<TextureLayer*>(window->GetLayer(0, Wnd::kAppearanceGrayed))->GetU1(), 2.0f);
    EXPECT_TRUE(window->SetDefaultTextureCoordinates(0, Wnd::kAppearanceGrayed));
    EXPECT_FLOAT_EQ(static_cast<TextureLayer*>(window->GetLayer(0, Wnd::kAppearanceGrayed))->GetU1(), 1.0f);
}

// Getters read the appearance's own layer, else the borrowed one, else
// their defaults; a layer of another kind answers the default.
TEST_F(WndLayerTest, GettersBorrowAlongTheFallbackAndGiveDefaults) {
    Wnd* window = MakeWnd("w");
    ASSERT_NE(window, nullptr);
    window->SetStyle(Wnd::kStyleThreeAppearances);
    ASSERT_TRUE(LoadWnd(window, "{ layers = { WA_NORMAL = { { layerType = 1, color = 5, "
                                "rectAbs = Quat(1, 2, 3, 4) }, { layerType = -1 } } } }"));
    ASSERT_TRUE(window->SetColor(9, 0, Wnd::kAppearanceFocused));

    // u1 tells a texture layer, which starts at 1, from the getter's own default of 0 when no such
    // layer is found. The colour default is 0xffffffff in the same way.
    const struct {
        int32_t layer;
        int32_t appearance;
        uint32_t color;
        float u1;
    } cases[] = {
        {0, Wnd::kAppearanceNormal, 5u, 1.0f},      // own
        {0, Wnd::kAppearanceFocused, 9u, 1.0f},     // own, made by the setter
        {0, Wnd::kAppearanceGrayed, 5u, 1.0f},      // borrowed from normal
        {-1, Wnd::kAppearanceGrayed, 5u, 1.0f},     // the first layer of the kind
        {1, Wnd::kAppearanceNormal, 0xffffffffu, 0.0f}, // a placeholder: no coordinates
        {2, Wnd::kAppearanceNormal, 0xffffffffu, 0.0f}, // past the layers
        {0, 3, 0xffffffffu, 0.0f},                  // no such appearance
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.layer << " " << c.appearance);
        EXPECT_EQ(window->GetColor(c.layer, c.appearance), c.color);
        EXPECT_FLOAT_EQ(window->GetTextureU1(c.layer, c.appearance), c.u1);
    }
    // Layer 0 is a texture layer, so the frame and text getters answer their defaults. Layer 5
    // does not exist, and its blend mode reads as 2, the alpha mode.
    EXPECT_EQ(window->GetFrame(0, 0), -1);
    EXPECT_EQ(window->GetFrameName(0, 0), nullptr);
    EXPECT_EQ(window->GetTextCharSpacing(0, 0), -666);
    EXPECT_EQ(window->GetBlendMode(5, 0), 2);

    // One member replaced through the borrowed rectangle: grayed gets its own.
    EXPECT_TRUE(window->SetLayerWidth(0, 30.0f, Wnd::kAppearanceGrayed));
    // The left edge of 1 shows that grayed started from the whole normal rectangle before its
    // width was replaced. The normal width of 3 shows that the write did not go through to the
    // borrowed layer.
    const UiRect grayed = window->GetLayerRect(0, Wnd::kAppearanceGrayed);
    EXPECT_FLOAT_EQ(grayed.left, 1.0f);
    EXPECT_FLOAT_EQ(grayed.width, 30.0f);
    EXPECT_FLOAT_EQ(window->GetLayerRect(0, Wnd::kAppearanceNormal).width, 3.0f);
}

TEST_F(WndLayerTest, PrototypeCopiesTakeTheLayersAndOnlyCopiesMakeEffects) {
    Wnd* prototype = MakeWnd("p");
    ASSERT_NE(prototype, nullptr);
    const int32_t handle = AddTexture("tex", 16, 16);
    UiValue yes;
    yes.SetBool(true);
    // The flag has to be on before PostLoad, where it keeps the effect layer from looking for its
    // effect; the same definition in the copy fails there.
    ASSERT_TRUE(prototype->SetProperty(Wnd::kPropIsPrototype, yes, kUiScreenWidth, kUiScreenHeight));
    ASSERT_TRUE(LoadWnd(prototype, "{ layers = { { layerType = 1, texture = 'tex', rectAbs = Quat(1, 2, 3, 4) },"
                                   "  { layerType = 64, main = true, effects = { { defName = 'nothing' } } },"
                                   "  firstOverlayLayer = 1 } }"));
    // A prototype's effect layer makes nothing and answers true.
    EXPECT_TRUE(prototype->PostLoad());

    Wnd* copy = MakeWnd("c");
    ASSERT_NE(copy, nullptr);
    // Taken after the prototype has loaded, so its own reference is already counted and the copy
    // must add exactly one.
    const int32_t refs = RefCount(handle);
    ASSERT_TRUE(copy->InitFromPrototype(prototype));
    ASSERT_EQ(copy->GetNumLayers(), 2);
    EXPECT_EQ(copy->GetFirstOverlayLayer(), 1);
    auto* texture = KyvCast<TextureLayer>(copy->GetLayer(0, 0));
    ASSERT_NE(texture, nullptr);
    // The copy has its own layer object but shares the texture resource, so later changes to one
    // window's layer leave the other's alone.
    EXPECT_NE(texture, prototype->GetLayer(0, 0));
    EXPECT_EQ(texture->GetTextureHandle(), handle);
    EXPECT_EQ(RefCount(handle), refs + 1);
    ExpectRect(texture->GetRect(), 1, 2, 3, 4);
    auto* effects = KyvCast<EffectLayer>(copy->GetLayer(1, 0));
    ASSERT_NE(effects, nullptr);
    EXPECT_TRUE(effects->IsMain());
    // The owner must be the copy and not the prototype, or the layer would refer to the wrong
    // window.
    EXPECT_EQ(texture->GetOwnerHandle(), copy->GetHandle());
    // The copy tries to make its effect: there is no EFFECT resource 'nothing'.
    EXPECT_FALSE(copy->PostLoad());
}

} // namespace kyv::wndlayer_test
