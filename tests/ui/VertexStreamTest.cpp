// Vertex streams over the recording device: quads and coordinates as
// written and read back, indices outside the stream, the script methods and
// the drawer's create / release / draw, the layer loaded from a description
// and following its window.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "StreamsTestSupport.h"
#include "ui/draw/VertexStream.h"
#include "ui/wnd/Wnd.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test::vertexstream {

// Tests of the stream alone build a local VertexStream. Those that need a layer go through
// OnScreenWnd and then AddLayer, so one stream can be reached both from C++ and through the script
// global `w`. The recording device keeps the drawn vertices, which the drawing test compares with
// the stream.
class VertexStreamTest : public UiScriptRecordingFixture {
protected:
    // A window at (x, y) on the root window, with a Lua global `w`.
    Wnd* OnScreenWnd(float x, float y) {
        UiManager* manager = UiManager::Get();
        // CreateUiObj answers a handle, which GetWnd resolves. An ASSERT cannot be used in a
        // function that returns a value, so a failed EXPECT is followed by a null return and the
        // caller asserts on it.
        Wnd* window = manager->GetWnd(manager->CreateUiObj("Wnd", kUiNoHandle, true));
        EXPECT_NE(window, nullptr);
        if (!window) return nullptr;
        window->SetRect(UiRect{x, y, 200, 100});
        EXPECT_TRUE(manager->GetRootWnd()->AddChild(window, true, true));
        // The script side finds the window by its handle, so `w` and the returned pointer name the
        // same window.
        Run("w = SystemGetGlobalObject('UiManager'):GetUiObjByHandle(" + std::to_string(window->GetHandle()) +
            ")");
        return window;
    }
    // A vertex-stream layer of the window loaded from a description text.
    VertexStreamLayer* AddLayer(Wnd& window, const std::string& desc, bool& loaded) {
        // The cast is unchecked and relies on kTypeVertexStream making a VertexStreamLayer.
        auto* layer = static_cast<VertexStreamLayer*>(window.CreateLayer(WndLayer::kTypeVertexStream));
        EXPECT_NE(layer, nullptr);
        if (!layer) return nullptr;
        // The layer goes into appearance 0 here. On a fresh window that makes it layer (0, 0), the
        // address the script calls use.
        window.GetLayerList(0)->push_back(layer);
        // The load's answer is handed out rather than checked, because malformed descriptions must
        // answer false and still leave a layer to look at.
        loaded = layer->Load(Table("desc", desc), false);
        return layer;
    }
    // Returns copies, so a list taken before a window move can be compared with the stream after
    // it.
    static std::vector<Vec2> Positions(const VertexStream& stream) {
        std::vector<Vec2> out;
        for (uint32_t i = 0; i < stream.GetSize(); ++i) out.push_back(stream.GetPos(i));
        return out;
    }
};

void ExpectPositions(const std::vector<Vec2>& got, const std::vector<Vec2>& want) {
    // Guards the indexing of `want` below. Being an ASSERT in a helper, it leaves only the helper,
    // and the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << "vertex " << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << "vertex " << i;
    }
}

TEST_F(VertexStreamTest, QuadsAndCoordinatesAreStoredAsTheBatchHoldsThem) {
    VertexStream stream;
    stream.PushQuad(UiRect{10, 20, 30, 40}, 0xff112233u, 0.0f, 0.0f, 1.0f, 1.0f);
    // UiRect is left, top, width, height, and the corners run clockwise from the top left: 10 + 30
    // = 40 across, 20 + 40 = 60 down.
    ExpectPositions(Positions(stream), {{10, 20}, {40, 20}, {40, 60}, {10, 60}});
    const UiRect rect = stream.GetQuadRect(0);
    EXPECT_EQ((std::vector<float>{rect.left, rect.top, rect.width, rect.height}),
              (std::vector<float>{10, 20, 30, 40}));
    // Corners (u0, v0), (u1, v0), (u1, v1), (u0, v1).
    EXPECT_EQ(stream.GetVertices()[1].u, 2048u);
    EXPECT_EQ(stream.GetVertices()[1].v, 0u);
    // Vertex 3 is the bottom left corner and so takes v1. A coordinate of 1.0 is stored as 2048.
    EXPECT_EQ(stream.GetVertices()[3].v, 2048u);

    // Stored as 0.5 * 2048 = 1024 and 0.25 * 2048 = 512.
    ASSERT_TRUE(stream.SetTcs(2, 0.5f, 0.25f));
    EXPECT_EQ(stream.GetVertices()[2].u, 1024u);
    EXPECT_EQ(stream.GetVertices()[2].v, 512u);
    // Read back over 2047.9375, not 2048.
    EXPECT_NEAR(stream.GetU(2), 0.50001526f, 1e-7f);
    // 512 / 2047.9375 = 0.2500076, slightly above what was set. The tolerance of 1e-7 is tight
    // enough to tell the two divisors apart.
    EXPECT_NEAR(stream.GetV(2), 0.25000763f, 1e-7f);
    // Coordinates are signed: -0.5 has to come back negative and not as a large positive number.
    ASSERT_TRUE(stream.SetTcs(0, -0.5f, 0.0f));
    EXPECT_NEAR(stream.GetU(0), -0.50001526f, 1e-7f);

    stream.PushVertex(1, 2, 0u, 0.0f, 0.0f);
    stream.PushVertex(3, 4, 0u, 0.0f, 0.0f);
    ASSERT_EQ(stream.GetSize(), 6u);
    // Two quads would be 8 vertices but only 6 are there, so the pop must stop at empty instead of
    // wrapping the unsigned size.
    stream.PopQuads(2);
    EXPECT_EQ(stream.GetSize(), 0u);
    stream.SetSize(5);
    EXPECT_EQ(stream.GetSize(), 5u);
    EXPECT_EQ(stream.GetColor(4), 0u);
    stream.PopVertices(100);
    EXPECT_EQ(stream.GetSize(), 0u);
}

TEST_F(VertexStreamTest, IndicesOutsideTheStreamWriteNothingAndAnswerTheEmptyValue) {
    VertexStream stream;
    stream.PushQuad(UiRect{0, 0, 8, 8}, 0xffffffffu, 0.0f, 0.0f, 1.0f, 1.0f);
    stream.PushVertex(50, 60, 0xff0000ffu, 0.5f, 0.5f);
    stream.PushVertex(70, 80, 0xff00ff00u, 0.25f, 0.25f);
    // Six vertices: quad 0 is whole, quad 1 is not.
    const std::vector<ScreenVertex> before(stream.GetVertices(), stream.GetVertices() + stream.GetSize());
    // The largest index shows up bounds checks that overflow. In the same way kFar / 4 + 1 is
    // 0x40000000, and four times that wraps to 0 in 32 bits, so a check on the product would take
    // it for quad 0.
    const uint32_t kFar = 0xffffffffu;
    // The lambdas hold the stream by reference and run one after another on it, so each refusal is
    // tested against the same six vertices.
    const struct {
        const char* name;
        std::function<bool()> write;
    } writes[] = {
        {"SetVertex", [&] { return stream.SetVertex(6, 1, 1, 1u, 1, 1); }},
        {"SetPos", [&] { return stream.SetPos(kFar, 1, 1); }},
        {"SetColor", [&] { return stream.SetColor(6, 1u); }},
        {"SetTcs", [&] { return stream.SetTcs(7, 1, 1); }},
        {"SwapVertices", [&] { return stream.SwapVertices(0, 6); }},
        {"SetQuad",
         [&] {
             return stream.SetQuad(1, UiRect{1, 1, 1, 1}, 1u, 0, 0, 1, 1);
         }},
        {"SetQuadRect",
         [&] {
             return stream.SetQuadRect(1, UiRect{1, 1, 1, 1});
         }},
        {"SetQuadColor", [&] { return stream.SetQuadColor(kFar, 1u); }},
        {"SetQuadTcs", [&] { return stream.SetQuadTcs(1, 0, 0, 1, 1); }},
        {"SwapQuads", [&] { return stream.SwapQuads(0, 1); }},
        {"SwapQuads huge", [&] { return stream.SwapQuads(kFar / 4 + 1, 0); }},
        {"SetColorOnRange", [&] { return stream.SetColorOnRange(6, 10, 1u); }},
    };
    for (const auto& w : writes) {
        EXPECT_FALSE(w.write()) << w.name;
        // Checked before the memcmp, which reads six vertices from the stream.
        ASSERT_EQ(stream.GetSize(), 6u) << w.name;
        // Whole vertices are compared, so a partial write shows too. Quad 1 would need vertices 4
        // to 7, and 4 and 5 do exist: a setter that wrote those before refusing would fail here.
        EXPECT_EQ(std::memcmp(before.data(), stream.GetVertices(), before.size() * sizeof(ScreenVertex)), 0)
            << w.name;
    }
    EXPECT_EQ(stream.GetPos(6).x, 0.0f);
    EXPECT_EQ(stream.GetColor(6), 0u);
    EXPECT_EQ(stream.GetU(kFar), 0.0f);
    EXPECT_EQ(stream.GetQuadRect(1).width, 0.0f);
    // A range running past the end colours only what is inside.
    EXPECT_TRUE(stream.SetColorOnRange(5, 100, 7u));
    EXPECT_EQ(stream.GetColor(5), 7u);
    EXPECT_EQ(stream.GetColor(4), 0xff0000ffu);
}

TEST_F(VertexStreamTest, ScriptMethodsAndTheDrawersCreateAndRelease) {
    // The Quat carries the rect as left, top, width, height, which is why GetQuadRect answers the
    // width in z and the height in w. The extra vertex gets index 4.
    Run("vs = drawer:CreateVertexStream() "
        "vs:PushQuad(Quat(10, 20, 30, 40), 0xff00ff00, 0, 0, 1, 1) "
        "vs:PushVertex(Vec3(5, 6, 7), 0xff0000ff, 0.5, 0.25)");
    // The rows run in order on one stream and later ones rely on earlier ones. SetColorOnRange(0,
    // 2, 7) colours vertices 0 and 1 and leaves 2, and the swap then brings the pushed vertex's x
    // of 5 to index 0. select('#', ...) counts results: the script setters answer nothing, even
    // when the index is out of range. Handle 12345 belongs to no texture, so -1 is read back.
    const ScriptCase cases[] = {
        {"vs:GetSize()", "5"},
        {"vs:GetPos(2).x .. ',' .. vs:GetPos(2).y .. ',' .. vs:GetPos(2).z", "40,60,0"},
        {"vs:GetQuadRect(0).z .. ',' .. vs:GetQuadRect(0).w", "30,40"},
        {"vs:GetColor(4)", "4278190335"},
        {"vs:GetU(4) > 0.5 and vs:GetU(4) < 0.5001", "true"},
        {"vs:GetPos(99).x", "0"},
        {"vs:GetColor(-1)", "0"},
        {"vs:GetQuadRect(1).z", "0"},
        {"select('#', vs:SetQuadColor(-1, 0))", "0"},
        {"vs:GetColor(0)", "4278255360"},
        {"select('#', vs:SetColorOnRange(0, 2, 7))", "0"},
        {"vs:GetColor(1) .. ',' .. vs:GetColor(2)", "7,4278255360"},
        {"select('#', vs:SwapVertices(0, 4))", "0"},
        {"vs:GetPos(0).x .. ',' .. vs:GetPos(4).x", "5,10"},
        {"select('#', vs:SetCapacity(100))", "0"},
        {"vs:GetCapacity()", "100"},
        {"select('#', vs:SetTexture(12345))", "0"},
        {"vs:GetTexture()", "-1"},
        {"select('#', vs:PopVertices(1))", "0"},
        {"vs:GetSize()", "4"},
    };
    for (const ScriptCase& c : cases) EXPECT_EQ(Eval(c.call), c.expected) << c.call;

    Run("drawer:ReleaseVertexStream(vs)");
    // A method call on a released stream raises a script error, which pcall turns into false.
    Run("ok = pcall(function() return vs:GetSize() end)");
    EXPECT_EQ(Eval("ok"), "false");

    // A layer's stream stays with its layer.
    Wnd* window = OnScreenWnd(0, 0);
    ASSERT_NE(window, nullptr);
    bool loaded = false;
    ASSERT_NE(AddLayer(*window, "{ layerType = 16 }", loaded), nullptr);
    EXPECT_TRUE(loaded);
    Run("s = w:GetVertexStream(0, 0) drawer:ReleaseVertexStream(s)");
    // The release had no effect: the stream still answers, with size 0 because its description
    // lists no quads, and the window still hands out the same object.
    EXPECT_EQ(Eval("s:GetSize()"), "0");
    EXPECT_EQ(Eval("w:GetVertexStream(0, 0) == s"), "true");
    EXPECT_EQ(Eval("w:GetPacketDrawing(0, 0)"), "nil");
}

TEST_F(VertexStreamTest, DrawingCopiesTheWholeQuadsOfALiveTexture) {
    const int32_t texture = AddTextureResource("image", NewTexture(4, 4));
    VertexStream stream;
    stream.PushQuad(UiRect{1, 2, 3, 4}, 0xff123456u, 0.0f, 0.0f, 1.0f, 1.0f);
    stream.PushVertex(9, 9, 0u, 0.0f, 0.0f);
    Drawer()->DrawVertexStream(stream); // no texture: nothing
    EXPECT_TRUE(Vertices().empty());
    stream.SetTexture(texture);
    EXPECT_EQ(stream.GetTexture(), texture);
    // Five vertices make 5 / 4 = 1 whole quad, so four are copied.
    Drawer()->DrawVertexStream(stream);
    const std::vector<ScreenVertex> drawn = Vertices();
    // The fifth vertex is no whole quad: it is left out.
    ASSERT_EQ(drawn.size(), 4u);
    // The bytes match exactly: drawing applies no offset or scale to the stored vertices.
    EXPECT_EQ(std::memcmp(drawn.data(), stream.GetVertices(), 4 * sizeof(ScreenVertex)), 0);
    EXPECT_EQ(Drawer()->GetBoundTextureHandle(), texture);
}

TEST_F(VertexStreamTest, ALayerLoadsItsEntriesInScreenSpaceAndFollowsItsWindow) {
    AddTextureResource("sheet", NewTexture(128, 64));
    Wnd* window = OnScreenWnd(100, 50);
    ASSERT_NE(window, nullptr);
    bool loaded = false;
    VertexStreamLayer* layer = AddLayer(
        *window,
        "{ layerType = 16, texture = 'sheet', color = 0xff00ff00,"
        "  quads = { { rectAbs = Quat(10, 20, 30, 40), tcs = { 32, 0, 32, 32 }, color = 0xffff0000 },"
        "            { rectAbs = Quat(0, 0, 1, 1) } },"
        "  vertices = { { posAbs = { 1, 1 }, tcs = { 0, 0 } } } }",
        loaded);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(loaded);
    // A reference to the layer's own stream, so the checks after each SetRect read the current
    // vertices.
    const VertexStream& stream = *layer->GetStream();
    ASSERT_EQ(stream.GetSize(), 8u); // the quads only
    const std::vector<Vec2> placed = Positions(stream);
    // The window's corner is added to the entry's rect: 100 + 10 = 110 across and 50 + 20 = 70
    // down.
    ExpectPositions(std::vector<Vec2>(placed.begin(), placed.begin() + 4),
                    {{110, 70}, {140, 70}, {140, 110}, {110, 110}});
    // tcs is left, top, width, height in texels of the 128 x 64 sheet: u runs from 32 / 128 = 0.25
    // to (32 + 32) / 128 = 0.5, and v ends at 32 / 64 = 0.5.
    EXPECT_NEAR(stream.GetU(0), 0.25f, 1e-3f);
    EXPECT_NEAR(stream.GetU(2), 0.5f, 1e-3f);
    EXPECT_NEAR(stream.GetV(0), 0.0f, 1e-3f);
    EXPECT_NEAR(stream.GetV(2), 0.5f, 1e-3f);
    EXPECT_EQ(stream.GetColor(0), 0xffff0000u);
    EXPECT_EQ(stream.GetColor(4), 0xff00ff00u); // the layer's colour
    EXPECT_NEAR(stream.GetU(6), 1.0f, 1e-3f);   // no tcs: 0..1

    // Moving the window is enough to shift all eight vertices by 5; nothing is drawn or reloaded
    // in between.
    window->SetRect(UiRect{105, 50, 200, 100});
    std::vector<Vec2> moved = placed;
    for (Vec2& p : moved) p.x += 5;
    ExpectPositions(Positions(stream), moved);
    // A move of 0.0005 leaves the vertices where they were. EXPECT_FLOAT_EQ allows about 0.00003
    // at this size, so a shift that small would still be noticed.
    window->SetRect(UiRect{105.0005f, 50, 200, 100});
    ExpectPositions(Positions(stream), moved);
}

TEST_F(VertexStreamTest, MalformedEntriesMakeTheLoadFalseAndTheRestStillLoads) {
    AddTextureResource("sheet", NewTexture(128, 64));
    Wnd* window = OnScreenWnd(0, 0);
    ASSERT_NE(window, nullptr);
    // An entry that is not a table adds nothing, while a table with bad or missing fields still
    // adds its quad or vertex. Either fault makes the load false. Texel coordinates need a texture
    // size to be divided by, hence the case without a texture.
    const struct {
        const char* desc;
        uint32_t size;
    } cases[] = {
        {"{ layerType = 16, texture = 'sheet', quads = { 5, { rectAbs = Quat(0, 0, 1, 1) } } }", 4},
        {"{ layerType = 16, texture = 'sheet', quads = { { tcs = { 1, 2, 3 } } } }", 4},
        {"{ layerType = 16, quads = { { tcs = { 0, 0, 8, 8 } } } }", 4}, // no texture
        {"{ layerType = 16, texture = 'sheet', vertices = { { posAbs = { 1, 2 } } } }", 1},
        {"{ layerType = 16, texture = 'sheet', vertices = { { pos = { 1 }, tcs = { 0, 0 } }, 'x' } }", 1},
    };
    for (const auto& c : cases) {
        // Starts as true, so the check below passes only if the load itself answered false.
        bool loaded = true;
        // Each pass adds another layer to the same window, so the returned pointer is used and not
        // layer (0, 0).
        VertexStreamLayer* layer = AddLayer(*window, c.desc, loaded);
        ASSERT_NE(layer, nullptr);
        EXPECT_FALSE(loaded) << c.desc;
        EXPECT_EQ(layer->GetStream()->GetSize(), c.size) << c.desc;
    }
}

} // namespace kyv::test::vertexstream

#endif
