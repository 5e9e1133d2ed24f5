// The screen quad batch over the recording device: the geometries it makes,
// the draws its flushes record, the upload at the end of a frame, and the
// per-frame limit of 32,768 vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TextDrawTestSupport.h"
#include "text/ScreenQuadBatch.h"
#include "text/TextDraw.h"
#include "render/Geometry.h"
#include "render/Material.h"

namespace kyv::test {
namespace {

#ifdef KYV_LAID_OUT_DATA

// Checks the screen quad batch through the commands it records and through its write and flush
// indices. A test allocates quads, flushes them with a material instance and compares the recorded
// draws; the upload then closes the frame and sets both indices back to 0. The batch is reached
// through free functions, so its state is shared, and the tests count on finding it empty. The
// packing of texture coordinates needs no device and is tested apart from the fixture, whether or
// not the laid-out data is built in.
class ScreenQuadBatchTest : public TextRecordingFixture {
protected:
    void TearDown() override {
        // The instances go before the base teardown, while what the base fixture set up still
        // exists.
        for (rend::MaterialInstance* instance : m_instances) rend::ReleaseInstance(instance);
        m_instances.clear();
        TextRecordingFixture::TearDown();
    }
    // The fixture owns the reference and gives it back in TearDown, so a test must not release the
    // instance itself. A null is reported and returned but not stored.
    rend::MaterialInstance* NewInstance() {
        rend::MaterialInstance* instance = CreateUiMaterialInstance("ScreenQuadBatchTest");
        EXPECT_NE(instance, nullptr);
        if (instance) m_instances.push_back(instance);
        return instance;
    }
    // Writes n quads whose vertices carry their quad's number in x.
    static void WriteQuads(uint32_t n) {
        for (uint32_t q = 0; q < n; ++q) {
            ScreenVertex* quad = ScreenQuadBatch_AllocQuad();
            // A failed assertion returns from this helper alone; the calling test goes on.
            ASSERT_NE(quad, nullptr);
            // The allocation has already moved the write index past this quad, so the first quad
            // gets 4 / 4 - 1 = 0. The number counts from the start of the frame, not of this call.
            const float mark = float(ScreenQuadBatch_GetWriteIndex() / 4 - 1);
            for (int k = 0; k < 4; ++k) quad[k] = ScreenVertex{mark, 0.0f, 0, 0, 0xFFFFFFFFu};
        }
    }
    std::vector<rend::MaterialInstance*> m_instances;
};

TEST_F(ScreenQuadBatchTest, CreateMakesASharedIndexListOf8192QuadsForTheVertexGeometry) {
    rend::Geometry* vertices = ScreenQuadBatch_GetGeometry();
    rend::Geometry* indices = ScreenQuadBatch_GetIndexGeometry();
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    EXPECT_TRUE(vertices->IsDynamic());
    EXPECT_EQ(vertices->FormatWord(), kScreenVertexFormat);
    EXPECT_EQ(indices->IndexCount(), kScreenQuadBatchIndices);
    // Equal ranges mean that the vertex geometry draws with the shared index list and not with one
    // of its own.
    EXPECT_EQ(vertices->IndexRange(), indices->IndexRange());
    EXPECT_EQ(vertices->IndexCount(), kScreenQuadBatchIndices);
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), 0u);
    EXPECT_EQ(ScreenQuadBatch_GetFlushIndex(), 0u);

    // A second create keeps the batch; after release nothing is written.
    EXPECT_TRUE(ScreenQuadBatch_Create());
    EXPECT_EQ(ScreenQuadBatch_GetGeometry(), vertices);
    ScreenQuadBatch_Release();
    EXPECT_FALSE(ScreenQuadBatch_Exists());
    EXPECT_EQ(ScreenQuadBatch_AllocQuad(), nullptr);
    ScreenQuadBatch_Upload();
    EXPECT_TRUE(RecordedCommands().empty());
}

TEST_F(ScreenQuadBatchTest, NothingPendingRecordsNothingAndUploadsNothing) {
    rend::MaterialInstance* m1 = NewInstance();
    ScreenQuadBatch_Flush(m1);
    EXPECT_TRUE(RecordedCommands().empty());

    WriteQuads(2);
    ScreenQuadBatch_Flush(m1);
    ScreenQuadBatch_Flush(m1); // the quads are covered already
    EXPECT_EQ(RecordedCommands(rend::RenderOp::Draw).size(), 1u);
    ScreenQuadBatch_Upload();
    // The count is in vertices: two quads of four.
    EXPECT_EQ(ScreenQuadBatch_GetLastFrameCount(), 8u);

    // A frame without quads: the count of the last frame becomes 0.
    ScreenQuadBatch_Upload();
    EXPECT_EQ(ScreenQuadBatch_GetLastFrameCount(), 0u);
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), 0u);
}

TEST_F(ScreenQuadBatchTest, TwoMaterialsRecordTwoDrawsOfTheirIndexRanges) {
    rend::MaterialInstance* m1 = NewInstance();
    rend::MaterialInstance* m2 = NewInstance();
    WriteQuads(3);
    ScreenQuadBatch_Flush(m1);
    WriteQuads(2);
    ScreenQuadBatch_Flush(m2);

    const std::vector<rend::RenderCommand> draws = RecordedCommands(rend::RenderOp::Draw);
    ASSERT_EQ(draws.size(), 2u);
    const struct {
        rend::MaterialInstance* instance;
        // Draw ranges count indices, six to a quad: the first three quads take 0 .. 17, the next
        // two start at 18 and take 12.
        uintptr_t first, count;
    } want[] = {{m1, 0, 18}, {m2, 18, 12}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].p1, rend::RenderCommand::FromPointer(ScreenQuadBatch_GetGeometry()));
        EXPECT_EQ(draws[i].p2, rend::RenderCommand::FromPointer(want[i].instance));
        EXPECT_EQ(draws[i].p3, want[i].first);
        EXPECT_EQ(draws[i].p4, want[i].count);
    }
    // The flush index counts vertices, unlike the draws: (3 + 2) x 4 = 20.
    EXPECT_EQ(ScreenQuadBatch_GetFlushIndex(), 20u);

    // The upload copies the frame's 20 vertices and starts the next frame at 0.
    ScreenQuadBatch_Upload();
    EXPECT_EQ(ScreenQuadBatch_GetLastFrameCount(), 20u);
    EXPECT_EQ(ScreenQuadBatch_GetGeometry()->VertexCount(), 20u);
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), 0u);
    EXPECT_EQ(ScreenQuadBatch_GetFlushIndex(), 0u);
}

TEST_F(ScreenQuadBatchTest, QuadsPastTheFramesVerticesAreDroppedWithOneWarningPerFrame) {
    // Setup may have logged warnings of its own, so only the difference counts.
    const size_t warningsBefore = m_log.Texts(LOG_WARNING).size();
    WriteQuads(kScreenQuadBatchQuads);
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), kScreenQuadBatchVertices);
    for (int extra = 0; extra < 3; ++extra) EXPECT_EQ(ScreenQuadBatch_AllocQuad(), nullptr);
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), kScreenQuadBatchVertices);
    EXPECT_EQ(ScreenQuadBatch_GetDroppedQuads(), 3u);
    const std::vector<std::string> warnings = m_log.Texts(LOG_WARNING);
    ASSERT_EQ(warnings.size(), warningsBefore + 1);
    EXPECT_NE(warnings.back().find("ScreenQuadBatch: 32768 vertices"), std::string::npos) << warnings.back();
    // The last quad written is whole.
    EXPECT_EQ(ScreenQuadBatch_GetVertices()[kScreenQuadBatchVertices - 1].x, float(kScreenQuadBatchQuads - 1));

    // The next frame has room again, and warns again when it overflows.
    ScreenQuadBatch_Upload();
    EXPECT_EQ(ScreenQuadBatch_GetLastFrameCount(), kScreenQuadBatchVertices);
    EXPECT_NE(ScreenQuadBatch_AllocQuad(), nullptr);
    // The allocation above took one quad, so one less than the limit fills this frame.
    WriteQuads(kScreenQuadBatchQuads - 1);
    EXPECT_EQ(ScreenQuadBatch_AllocQuad(), nullptr);
    EXPECT_EQ(m_log.Texts(LOG_WARNING).size(), warningsBefore + 2);
}

#endif // KYV_LAID_OUT_DATA

// The scale is 2048 to 1.0: 0.99999 gives 2047.98 and is cut to 2047, while 40 would give 81920,
// too much for 16 bits, and stops at 65535. NaN needs its own answer, since converting it to an
// integer is undefined in C++.
TEST(ScreenQuadBatchPackTest, TexCoordsAreStoredIn2048thsTruncatedAndClamped) {
    const struct {
        float value;
        uint16_t want;
    } cases[] = {
        {0.0f, 0},          {1.0f, 2048},      {0.5f, 1024},
        {0.99999f, 2047},   {-0.25f, 0},       {31.9999f, 65535},
        {40.0f, 65535},     {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ScreenQuadBatch_PackTexCoord(c.value), c.want);
    }
}

} // namespace
} // namespace kyv::test
