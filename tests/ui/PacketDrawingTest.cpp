// Packet drawings over the recording device: packets of every kind pushed,
// read and replaced from scripts, the list operations, and the replay's
// quads, blend switches and masks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StreamsTestSupport.h"
#include "render/CommandStream.h"
#include "render/RenderStates.h"
#include "ui/draw/PacketDrawing.h"
#include "ui/wnd/Wnd.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test::packets {

using rend::RenderOp;

// Exercises packet drawings from both sides: the first three tests work mainly through script
// strings given to Run and Eval, while the last three fill a PacketDrawing in C++ and check what
// its replay sends out. Packets are kept in push order and addressed by a zero-based index. During
// replay they act as running state that a later texture packet draws with, so the order of the
// pushes decides the expected result. Replay results are checked through Vertices() for the
// geometry and Recorded() for the order of commands. The tests are compiled only when
// KYV_SOURCE_DATA is defined.
class PacketDrawingTest : public UiScriptRecordingFixture {
protected:
    // The release is itself a script that uses `drawer`, so it has to run before the base
    // teardown. The guard on `pd` lets tests that never create the global pass through here
    // unharmed.
    void TearDown() override {
        Run("if pd then drawer:ReleasePacketDrawing(pd) pd = nil end");
        UiScriptRecordingFixture::TearDown();
    }
};

// Pushes, the getter on the packet, the getter's default on a packet of
// another kind, and a setter that replaces the value; per kind.
struct KindCase {
    const char* name;
    const char* value;       // as pushed
    const char* read;        // the getter's answer, through `show`
    const char* other;       // the default on another packet
    const char* replacement; // Set's value
    const char* replaced;    // read back after Set
};

TEST_F(PacketDrawingTest, PacketsOfEveryKindAreReadAndReplacedOnlyThroughTheirOwnOpcode) {
    // `show` flattens any answer to text so that one string comparison serves every kind. The
    // field `w` is probed under pcall because a Vec3 has none and the read may raise an error;
    // such a value is printed with three components instead of four.
    Run("pd = drawer:CreatePacketDrawing() "
        "function show(v) if type(v) == 'userdata' then "
        "  local ok, w = pcall(function() return v.w end) "
        "  if ok and w then return v.x .. ',' .. v.y .. ',' .. v.z .. ',' .. w end "
        "  return v.x .. ',' .. v.y .. ',' .. v.z end return tostring(v) end");
    // Fractions are ones a float holds exactly, such as 0.5 and 0.25, so they print back as
    // written. Each replacement differs from both the pushed value and the default, so a Set that
    // did nothing would show.
    const KindCase kinds[] = {
        {"Text", "'Hi'", "Hi", "", "'Yo'", "Yo"},
        {"Texture", "7", "7", "-1", "8", "8"},
        {"Color", "0xff102030", "4279246896", "4294967295", "1", "1"},
        {"Rect", "Quat(1, 2, 3, 4)", "1,2,3,4", "0,0,0,0", "Quat(5, 6, 7, 8)", "5,6,7,8"},
        {"ClipRect", "Quat(1, 2, 3, 4)", "1,2,3,4", "0,0,0,0", "Quat(0, 0, 9, 9)", "0,0,9,9"},
        {"MaskTexture1", "3", "3", "-1", "4", "4"},
        {"MaskRect1", "Quat(1, 1, 2, 2)", "1,1,2,2", "0,0,0,0", "Quat(0, 1, 0, 1)", "0,1,0,1"},
        {"MaskTexture2", "5", "5", "-1", "6", "6"},
        {"MaskRect2", "Quat(2, 2, 3, 3)", "2,2,3,3", "0,0,0,0", "Quat(1, 0, 1, 0)", "1,0,1,0"},
        {"BlendMode", "5", "5", "2", "3", "3"},
        {"TextureUV", "Quat(0, 0, 0.5, 0.5)", "0,0,0.5,0.5", "0,0,0,0", "Quat(0, 0, 1, 1)", "0,0,1,1"},
        {"Font", "2", "2", "-1", "0", "0"},
        {"TextFormatFlags", "17", "17", "0", "4", "4"},
        {"TextSpacings", "Vec3(1, 2, 3)", "1,2,3", "0,0,0", "Vec3(4, 5, 6)", "4,5,6"},
        {"Angle", "0.5", "0.5", "0", "1.5", "1.5"},
        {"UVAngle", "0.25", "0.25", "0", "2", "2"},
        {"RotationCenter", "Vec3(8, 9, 0)", "8,9,0", "0,0,0", "Vec3(1, 1, 1)", "1,1,1"},
    };
    // One packet of each kind, in the table's order.
    for (const KindCase& k : kinds) Run(std::string("pd:Push") + k.name + "(" + k.value + ")");
    // The loop below uses table positions as packet indices, which holds only if each push added
    // exactly one packet.
    ASSERT_EQ(Eval("pd:GetSize()"), std::to_string(std::size(kinds)));
    for (size_t i = 0; i < std::size(kinds); ++i) {
        const KindCase& k = kinds[i];
        // The other packet is the next one, wrapping from the last to index 0, and is always of a
        // different kind. Neighbours may share a value type: GetRect on the ClipRect packet must
        // give 0,0,0,0 although that packet holds 1,2,3,4, so the opcode is what counts.
        const std::string index = std::to_string(i), other = std::to_string((i + 1) % std::size(kinds));
        const std::string get = std::string("show(pd:Get") + k.name + "(";
        EXPECT_EQ(Eval(get + index + "))"), k.read) << k.name;
        EXPECT_EQ(Eval(get + other + "))"), k.other) << k.name << " on another packet";
        EXPECT_EQ(Eval(get + "99))"), k.other) << k.name << " past the end";
        // Set on another packet changes nothing there.
        Run(std::string("pd:Set") + k.name + "(" + k.replacement + ", " + other + ")");
        // This sees only the default of the wrong getter. That the neighbour kept its own value
        // shows in the next pass, when its getter must still return what was pushed; the wrapped
        // write to index 0 gets no such second look.
        EXPECT_EQ(Eval(get + other + "))"), k.other) << k.name;
        Run(std::string("pd:Set") + k.name + "(" + k.replacement + ", " + index + ")");
        EXPECT_EQ(Eval(get + index + "))"), k.replaced) << k.name;
    }
}

TEST_F(PacketDrawingTest, ListOperationsKeepTheirBounds) {
    Run("pd = drawer:CreatePacketDrawing() for i = 1, 5 do pd:PushColor(i) end");
    // The cases run on one list and build on each other, so their order matters. The leading 0 is
    // select('#') counting no return values, and the digits after it are the state left behind.
    // Swapping 0 and 4 in 1,2,3,4,5 gives 5 and 1 at the ends, hence "051"; the two swaps with an
    // index out of range then leave 5 in front. Popping 2 leaves 3, and popping 100 empties the
    // list.
    const ScriptCase cases[] = {
        {"select('#', pd:PopItems(0)) .. pd:GetSize()", "05"},
        {"select('#', pd:SwapItems(0, 4)) .. pd:GetColor(0) .. pd:GetColor(4)", "051"},
        {"select('#', pd:SwapItems(0, 5)) .. pd:GetColor(0)", "05"},
        {"select('#', pd:SwapItems(-1, 0)) .. pd:GetColor(0)", "05"},
        {"select('#', pd:PopItems(2)) .. pd:GetSize()", "03"},
        {"select('#', pd:PopItems(100)) .. pd:GetSize()", "00"},
        {"(function() pd:PushColor(1) pd:Reset() return pd:GetSize() end)()", "0"},
    };
    for (const ScriptCase& c : cases) EXPECT_EQ(Eval(c.call), c.expected) << c.call;
}

TEST_F(PacketDrawingTest, ALayersDrawingIsNotReleasedByScripts) {
    UiManager* manager = UiManager::Get();
    Wnd* window = manager->GetWnd(manager->CreateUiObj("Wnd", kUiNoHandle, true));
    ASSERT_NE(window, nullptr);
    // The cast relies on the type asked for here; a null result stays null through it and is
    // caught by the next check.
    auto* layer = static_cast<PacketLayer*>(window->CreateLayer(WndLayer::kTypePacket));
    ASSERT_NE(layer, nullptr);
    // The layer is placed in list 0 by the test itself, so that the script lookups below have it
    // to find.
    window->GetLayerList(0)->push_back(layer);
    Run("w = SystemGetGlobalObject('UiManager'):GetUiObjByHandle(" + std::to_string(window->GetHandle()) +
        ")");
    Run("p = w:GetPacketDrawing(-1, 0) p:PushColor(3) drawer:ReleasePacketDrawing(p)");
    // The one colour packet is still there after the release call, so the call left the layer's
    // drawing alone. The lookup is then repeated with 0 instead of -1 and must reach the same
    // drawing.
    EXPECT_EQ(Eval("p:GetSize()"), "1");
    EXPECT_EQ(Eval("w:GetPacketDrawing(0, 0) == p"), "true");
    EXPECT_EQ(Eval("w:GetVertexStream(0, 0)"), "nil");
    // A copy takes the common fields only.
    PacketLayer copy;
    // The source holds one packet at this point, so the empty drawing in the copy shows that
    // packets are not carried over even though the copy succeeds. A source layer of another type
    // is refused.
    ASSERT_TRUE(copy.CopyFrom(layer));
    EXPECT_EQ(copy.GetDrawing()->GetSize(), 0u);
    TextureLayer texture;
    EXPECT_FALSE(copy.CopyFrom(&texture));
}

// The blend pushes and pops, draws and mask counts recorded, in order.
std::vector<std::string> Recorded() {
    std::vector<std::string> out;
    for (const rend::RenderCommand& c : UiRecordedCommands()) {
        // A SetPin on any other pin matches no branch and is dropped like every other opcode, so
        // the expected lists hold only these four kinds of entry.
        if (c.opcode == uint32_t(RenderOp::SetPin) && c.p2 == rend::PIN_User2)
            out.push_back("masks" + std::to_string(c.p3));
        else if (c.opcode == uint32_t(RenderOp::Draw))
            out.push_back("draw");
        else if (c.opcode == uint32_t(RenderOp::PushState))
            out.push_back("push" + std::to_string(c.p2));
        else if (c.opcode == uint32_t(RenderOp::PopState))
            out.push_back("pop");
    }
    return out;
}

TEST_F(PacketDrawingTest, ReplayDrawsTexturesWithTheStateBeforeThemAndSwitchesTheBlendOnce) {
    const int32_t image = AddTextureResource("image", NewTexture(4, 4));
    PacketDrawing drawing;
    drawing.Draw(); // no packets: nothing at all
    EXPECT_TRUE(Recorded().empty());

    drawing.PushQuad(PacketDrawing::kOpRect, Quat{0, 0, 64, 64});
    drawing.PushInt(PacketDrawing::kOpTexture, image);
    drawing.PushInt(PacketDrawing::kOpBlendMode, 5);
    // Repeating the mode already in force must add no second switch: "push5" appears once in the
    // expected list.
    drawing.PushInt(PacketDrawing::kOpBlendMode, 5);
    drawing.PushQuad(PacketDrawing::kOpClipRect, Quat{32, 0, 100, 100});
    drawing.PushUInt(PacketDrawing::kOpColor, 0xff00ff00u);
    drawing.PushInt(PacketDrawing::kOpTexture, image);
    drawing.PushInt(PacketDrawing::kOpTexture, -1);
    drawing.PushInt(PacketDrawing::kOpTexture, 12345); // dead: nothing
    Drawer()->BeginUiDrawing();
    drawing.Draw();
    Drawer()->EndUiDrawing();
    const std::vector<ScreenVertex> v = Vertices();
    // Two quads of four vertices: the texture packets with -1 and with the unknown handle add
    // none.
    ASSERT_EQ(v.size(), 8u);
    // The first at (0, 0, 64, 64) in white, the second cut by the clip.
    EXPECT_EQ((std::vector<float>{v[0].x, v[0].y, v[2].x, v[2].y}), (std::vector<float>{0, 0, 64, 64}));
    EXPECT_EQ(v[0].colour, 0xffffffffu);
    EXPECT_EQ((std::vector<float>{v[4].x, v[4].y, v[6].x, v[6].y}), (std::vector<float>{32, 0, 64, 64}));
    EXPECT_EQ(v[4].colour, 0xff00ff00u);
    // The clip starts at 32 on a quad 64 wide, so the left edge sits halfway across the texture:
    // 0.5 of the full 2048 is 1024.
    EXPECT_EQ(v[4].u, 1024u);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"push2", "draw", "pop", "push5", "draw", "pop"}));
    // The list stays for the next frame.
    EXPECT_EQ(drawing.GetSize(), 9u);
}

TEST_F(PacketDrawingTest, RotatedPacketsTurnTheQuadOrItsCoordinates) {
    const int32_t image = AddTextureResource("image", NewTexture(4, 4));
    PacketDrawing drawing;
    drawing.PushQuad(PacketDrawing::kOpRect, Quat{500, 500, 20, 10});
    drawing.PushVec3(PacketDrawing::kOpRotationCenter, Vec3{100, 100, 0});
    drawing.PushFloat(PacketDrawing::kOpAngle, 1.5707964f);
    drawing.PushInt(PacketDrawing::kOpTexture, image);
    // State carries over between packets, so the angle goes back to zero before the second quad;
    // only its texture coordinates are to turn.
    drawing.PushFloat(PacketDrawing::kOpAngle, 0.0f);
    drawing.PushFloat(PacketDrawing::kOpUVAngle, 3.1415927f);
    drawing.PushQuad(PacketDrawing::kOpRect, Quat{0, 0, 100, 100});
    drawing.PushQuad(PacketDrawing::kOpClipRect, Quat{0, 0, 100, 100});
    drawing.PushVec3(PacketDrawing::kOpRotationCenter, Vec3{50, 50, 0});
    drawing.PushInt(PacketDrawing::kOpTexture, image);
    drawing.Draw();
    const std::vector<ScreenVertex> v = Vertices();
    ASSERT_EQ(v.size(), 8u);
    // A 20 x 10 quad about (100, 100), its position unused, turned a quarter
    // (the recording screen is 1024 x 768: pixels are units).
    EXPECT_NEAR(v[0].x, 105.0f, 1e-3f);
    EXPECT_NEAR(v[0].y, 90.0f, 1e-3f);
    // The clip rectangle drawn with the coordinates turned half about the
    // centre: the top-left corner shows the texture's bottom-right one.
    EXPECT_EQ((std::vector<float>{v[4].x, v[4].y, v[6].x, v[6].y}), (std::vector<float>{0, 0, 100, 100}));
    EXPECT_EQ(v[4].u, 2048u);
    EXPECT_EQ(v[4].v, 2048u);
}

TEST_F(PacketDrawingTest, MasksAreSetUpBeforeTheNextDrawAndEndWithTheReplay) {
    const int32_t image = AddTextureResource("image", NewTexture(4, 4));
    const int32_t mask1 = AddTextureResource("mask1", NewTexture(4, 4));
    const int32_t mask2 = AddTextureResource("mask2", NewTexture(4, 4));
    PacketDrawing drawing;
    drawing.PushQuad(PacketDrawing::kOpRect, Quat{0, 0, 64, 64});
    drawing.PushInt(PacketDrawing::kOpMaskTexture1, mask1);
    drawing.PushInt(PacketDrawing::kOpMaskTexture2, mask2);
    // Only the first mask gets a rectangle, yet both are counted in "masks2" below.
    drawing.PushQuad(PacketDrawing::kOpMaskRect1, Quat{0, 0, 64, 64});
    drawing.PushInt(PacketDrawing::kOpTexture, image);
    drawing.PushInt(PacketDrawing::kOpTexture, image);
    Drawer()->BeginUiDrawing();
    drawing.Draw();
    // Checked before EndUiDrawing to show that the replay itself ends the masks, while the drawing
    // begun by the caller stays open.
    EXPECT_FALSE(Drawer()->IsMasking());
    EXPECT_TRUE(Drawer()->IsDrawing());
    Drawer()->EndUiDrawing();
    // Both textures went out as one run under the two masks, set up once.
    EXPECT_EQ(Vertices().size(), 8u);
    // Three mask packets lead to a single "masks2", with no step through one mask, and "masks0"
    // comes after the draw so that the quads still go out masked.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"push2", "masks2", "draw", "masks0", "pop"}));
}

} // namespace kyv::test::packets

#endif
