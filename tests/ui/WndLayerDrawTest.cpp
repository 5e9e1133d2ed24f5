// Window layers drawn over the recording device: the blend state a layer
// pushes around its quads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiDrawTestSupport.h"
#include "core/Lexan.h"
#include "ui/draw/BorderFrame.h"
#include "ui/draw/WndLayer.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

using rend::RenderOp;

class WndLayerRecordingTest : public UiDrawRecordingFixture {
protected:
    // A FRAME resource of that name: a border frame with only a background.
    void AddBackgroundFrame(const char* name, const char* background) {
        const std::string section = std::string("background ") + background + " }";
        Lexan lexan;
        ASSERT_TRUE(lexan.LoadMemory(section.data(), section.size(), "frame"));
        auto* frame = new BorderFrame();
        ASSERT_TRUE(frame->Load(lexan));
        auto* resource = new UiResourceWndFrame();
        resource->SetName(name);
        resource->SetResourceType(int32_t(kUiResFrame));
        resource->SetFrame(frame);
        int32_t handle = kUiNoResource;
        EXPECT_TRUE(Resources().RegisterResource(resource, -1, &handle));
    }
};

// The draws and the pushes and pops of the blend slot recorded since the
// last swap, in order ("push<mode>", "draw", "pop").
std::vector<std::string> BlendAndDraws() {
    std::vector<std::string> out;
    for (const rend::RenderCommand& c : UiRecordedCommands()) {
        if (c.opcode == uint32_t(RenderOp::Draw)) {
            out.push_back("draw");
        } else if (c.opcode == uint32_t(RenderOp::PushState)) {
            EXPECT_EQ(c.p1, 0u); // the blend slot
            out.push_back("push" + std::to_string(c.p2));
        } else if (c.opcode == uint32_t(RenderOp::PopState)) {
            EXPECT_EQ(c.p1, 0u);
            out.push_back("pop");
        }
    }
    return out;
}

TEST_F(WndLayerRecordingTest, OnlyANonAlphaBlendModeIsPushedAndPoppedAroundTheLayersQuads) {
    const int32_t image = AddTextureResource("image", NewTexture(4, 4));
    AddBackgroundFrame("frame", "image");
    TextureLayer texture;
    texture.SetTexture("image");
    MaskLayer mask;
    mask.SetTexture("image");
    mask.SetMaskTextureHandle(image);
    mask.SetMaskRect(UiRect{0, 0, 100, 100});
    FrameLayer frame;
    frame.SetFrame("frame");
    ASSERT_NE(frame.GetFrameHandle(), kUiNoResource);
    WndLayer* const layers[] = {&texture, &mask, &frame};

    const LayerDrawRects rects{UiRect{10, 10, 50, 50}, UiRect{0, 0, 1024, 768}};
    const struct {
        int32_t mode;
        std::vector<std::string> want;
    } cases[] = {
        // Alpha is what UI drawing runs with: the quads join the open run.
        {2, {"draw"}},
        {0, {"push0", "draw", "pop"}},
        {1, {"push1", "draw", "pop"}},
        {7, {"push7", "draw", "pop"}},
        // A mode the render states lack: alpha goes in its place, still paired.
        {99, {"push2", "draw", "pop"}},
    };
    for (WndLayer* layer : layers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(layer->GetClass()->m_name) + " mode " + std::to_string(c.mode));
            ScreenQuadBatch_Upload();
            rend::SwapCommandBuffers();
            layer->SetBlendMode(c.mode);
            layer->Draw(rects);
            Drawer()->Flush();
            EXPECT_EQ(BlendAndDraws(), c.want);
        }
    }
}

} // namespace
} // namespace kyv::test

#endif
