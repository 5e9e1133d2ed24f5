// The border frame: its sizes read in pixels of the reference screen nearest
// to the display, its piece textures held with references (a missing one
// fails the load but keeps the others), and the quads it draws through the
// UI drawer, with and without the inner background.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiDrawTestSupport.h"
#include "core/Lexan.h"
#include "support/GameTestSupport.h"
#include "ui/draw/BorderFrame.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

class BorderFrameTest : public UiDrawRecordingFixture {
protected:
    void SetUp() override {
        UiDrawRecordingFixture::SetUp();
        if (HasFatalFailure()) return;
        for (const char* name : {"lt", "rt", "lb", "rb", "l", "t", "r", "b", "bg"})
            m_handles.push_back(AddTextureResource(name, NewTexture(16, 16)));
    }
    // Loads the frame from a section's text (after its class name).
    bool Load(BorderFrame& frame, const std::string& section) {
        Lexan lexan;
        EXPECT_TRUE(lexan.LoadMemory(section.data(), section.size(), "frame"));
        const bool ok = frame.Load(lexan);
        LexanToken next;
        EXPECT_TRUE(lexan.ReadToken(next)); // the section's brace was taken
        EXPECT_TRUE(next.Equals("after"));
        return ok;
    }
    int32_t Refs(int32_t handle) { return Resources().GetResource(handle)->GetRefCount(); }

    // The rectangles of the quads written this frame.
    std::vector<UiRect> QuadRects() const {
        std::vector<UiRect> rects;
        const std::vector<ScreenVertex> v = Vertices();
        for (size_t q = 0; q + 3 < v.size(); q += 4)
            rects.push_back(UiRect{v[q].x, v[q].y, v[q + 2].x - v[q].x, v[q + 2].y - v[q].y});
        return rects;
    }

    static constexpr const char* kPieces = "cornerLT lt cornerRT rt cornerLB lb cornerRB \"rb\" "
                                           "borderL l borderT t borderR r borderB b ";
    std::vector<int32_t> m_handles;
};

TEST_F(BorderFrameTest, SizesAreReadInPixelsOfTheNearestReferenceScreen) {
    const struct {
        const char* width;
        const char* height;
        float borderW, borderH;
    } cases[] = {
        {"1024", "768", 12.8f, 12.8f},   // 1280 x 960
        {"1920", "1080", 12.8f, 17.0667f}, // 1280 x 720
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        CvarScope width("r_width", c.width);
        CvarScope height("r_height", c.height);
        BorderFrame frame;
        EXPECT_TRUE(Load(frame, "borderWidth 16 borderVisWidth 8.0 cornerSize 32 innerBg 1 junk } after"));
        EXPECT_NEAR(frame.GetBorderWidth(), c.borderW, 1e-3f);
        EXPECT_NEAR(frame.GetBorderHeight(), c.borderH, 1e-3f);
        EXPECT_NEAR(frame.GetVisibleBorderWidth(), c.borderW / 2, 1e-3f);
        EXPECT_NEAR(frame.GetCornerHeight(), c.borderH * 2, 1e-3f);
        EXPECT_TRUE(frame.IsBgInner());
        EXPECT_EQ(frame.GetPieceHandle(0), kUiNoResource);
        EXPECT_EQ(frame.GetPieceHandle(9), kUiNoResource);
    }
}

TEST_F(BorderFrameTest, AMissingPieceFailsTheLoadButTheOthersAreHeldAndDrawn) {
    CvarScope width("r_width", "1024");
    CvarScope height("r_height", "768");
    {
        BorderFrame frame;
        // A key without its value at the end leaves the closing brace alone.
        EXPECT_FALSE(Load(frame, std::string("borderWidth 16 cornerSize 16 ") + kPieces +
                                     "background nothing_here borderWidth } after"));
        EXPECT_EQ(frame.GetPieceHandle(BorderFrame::kBackground), kUiNoResource);
        EXPECT_STREQ(frame.GetPieceName(BorderFrame::kBackground), "nothing_here");
        EXPECT_EQ(frame.GetPieceHandle(BorderFrame::kCornerRB), m_handles[3]);
        EXPECT_FLOAT_EQ(frame.GetBorderWidth(), 0.0f); // the last borderWidth had no value
        for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(Refs(m_handles[size_t(i)]), 2) << i;

        frame.Draw(UiRect{100, 100, 200, 100}, UiRect{0, 0, 1024, 768}, 0xFFFFFFFFu);
        // The corners, and the edges although they have no width (no
        // background: it is missing).
        EXPECT_EQ(QuadRects().size(), 8u);
    }
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(Refs(m_handles[size_t(i)]), 1) << i;
}

TEST_F(BorderFrameTest, DrawPutsTheBackgroundCornersAndEdgesInPlace) {
    CvarScope width("r_width", "1024");
    CvarScope height("r_height", "768");
    const float b = 12.8f;
    const UiRect rect{100, 100, 200, 100};
    const std::vector<UiRect> framing = {
        {100, 100, b, b},           {300 - b, 100, b, b},       {300 - b, 200 - b, b, b}, {100, 200 - b, b, b},
        {100, 100 + b, b, 100 - 2 * b}, {300 - b, 100 + b, b, 100 - 2 * b},
        {100 + b, 100, 200 - 2 * b, b}, {100 + b, 200 - b, 200 - 2 * b, b},
    };
    const struct {
        const char* name;
        const char* innerBg;
        UiRect background;
    } cases[] = {
        {"whole background", "0", rect},
        {"inner background", "1", {100 + b, 100 + b, 200 - 2 * b, 100 - 2 * b}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BorderFrame frame;
        EXPECT_TRUE(Load(frame, std::string("borderWidth 16 cornerSize 16 innerBg ") + c.innerBg + " " + kPieces +
                                    "background bg } after"));
        ScreenQuadBatch_Upload();
        frame.Draw(rect, UiRect{0, 0, 1024, 768}, 0xFF00FF00u);
        std::vector<UiRect> want = {c.background};
        want.insert(want.end(), framing.begin(), framing.end());
        const std::vector<UiRect> got = QuadRects();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(got[i].left, want[i].left, 1e-3f);
            EXPECT_NEAR(got[i].top, want[i].top, 1e-3f);
            EXPECT_NEAR(got[i].width, want[i].width, 1e-3f);
            EXPECT_NEAR(got[i].height, want[i].height, 1e-3f);
        }
        // The edges repeat at the texture's pixel size; the corners stretch.
        const ScreenVertex* v = ScreenQuadBatch_GetVertices();
        EXPECT_EQ(int16_t(v[4 * 1 + 2].u), 2048);
        EXPECT_NEAR(int16_t(v[4 * 7 + 2].u), (200 - 2 * b) / 16.0f * 2048.0f, 1.0f);
    }
}

} // namespace
} // namespace kyv::test

#endif
