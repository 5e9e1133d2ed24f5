// The generated sky dome and projector data: the dome model's directions,
// rings and indices, and the spotlight picture's round spot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tools/model/ModelGenerators.h"
#include "tools/texgen/TexGenProjectors.h"

namespace kyv::modeltool {
namespace {

// The bytes are copied because a byte vector gives no promise that a float starts at an aligned
// address. The offset counts bytes, and the caller keeps at + 4 within the vector.
float ReadFloat(const std::vector<uint8_t>& bytes, size_t at) {
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}

TEST(SkyDomeDataTest, TheDomeIsUnitDirectionsFromBelowTheHorizonToTheZenith) {
    const ModelFileDesc model = MakeSkyDome();
    ASSERT_EQ(model.skeleton.bones.size(), 1u);
    ASSERT_EQ(model.meshes.size(), 1u);
    const ModelMeshDesc& mesh = model.meshes[0];
    // A grid of quads has one more line of corners than quads in each direction, hence the + 1 on
    // both.
    const uint32_t columns = kSkyDomeSegments + 1, rings = kSkyDomeRings + 1;
    ASSERT_EQ(mesh.vertexCount, columns * rings);
    // Two triangles of three indices for each quad.
    ASSERT_EQ(mesh.indices.size(), size_t(kSkyDomeSegments) * kSkyDomeRings * 6);
    ASSERT_EQ(mesh.streams.size(), 1u);
    const std::vector<uint8_t>& bytes = mesh.streams[0].bytes;
    ASSERT_EQ(bytes.size() % mesh.vertexCount, 0u);
    // The stride is derived from the data, so a vertex may carry more than its position. The
    // remainder check above makes the division exact.
    const size_t stride = bytes.size() / mesh.vertexCount;
    // Three floats must fit, or the reads at offsets 0, 4 and 8 below would run into the next
    // vertex.
    ASSERT_GE(stride, 12u);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(model.header.boundsMin[axis], -1.0f);
        EXPECT_EQ(model.header.boundsMax[axis], 1.0f);
    }
    const float lowest = std::sin(-kSkyDomeLowestDegrees * 3.14159265f / 180.0f);
    // Both start outside the range of a unit vector, so the first vertex replaces them.
    float minY = 2.0f, maxY = -2.0f;
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const float x = ReadFloat(bytes, stride * i), y = ReadFloat(bytes, stride * i + 4),
                    z = ReadFloat(bytes, stride * i + 8);
        ASSERT_NEAR(x * x + y * y + z * z, 1.0f, 1e-5f) << "vertex " << i;
        minY = std::fmin(minY, y);
        maxY = std::fmax(maxY, y);
    }
    EXPECT_NEAR(minY, lowest, 1e-5f);
    // The zenith is compared exactly, unlike the lowest ring, whose sine is computed here a second
    // time.
    EXPECT_EQ(maxY, 1.0f);
    for (uint16_t index : mesh.indices) ASSERT_LT(index, mesh.vertexCount);
    // Every triangle spans a quad of neighbouring rings and columns.
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        const uint16_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        EXPECT_NE(a, b);
        EXPECT_NE(b, c);
        EXPECT_NE(a, c);
        // Vertices lie ring by ring, so the integer division gives the ring: index columns + 2 is
        // in ring 1.
        const int ringA = a / columns, ringC = c / columns;
        EXPECT_LE(std::abs(ringA - ringC), 1) << "triangle " << t / 3;
    }
}

TEST(SkyDomeDataTest, TheSpotlightIsARoundSpotWithASoftEdge) {
    const texgen::ProjectorTexture& spot = texgen::kProjectorTextures[0];
    const std::vector<uint32_t> pixels = texgen::ProjectorPixels(spot);
    ASSERT_EQ(pixels.size(), size_t(spot.edge) * spot.edge);
    // Pixels are stored row by row, and the lowest byte of each is the blue channel.
    const auto at = [&](uint32_t x, uint32_t y) { return pixels[size_t(y) * spot.edge + x] & 0xFFu; };
    const uint32_t middle = spot.edge / 2;
    struct Case {
        const char* what;
        uint32_t x, y;
        uint32_t lowest, highest; // of the blue channel
    };
    // Equal bounds ask for an exact value; 1 to 254 accepts any partial brightness but neither
    // full nor none.
    const Case cases[] = {
        {"the middle", middle, middle, 255, 255},
        {"inside the core", middle + 10, middle, 255, 255},
        {"the corners", 0, 0, 0, 0},
        {"the far corner", spot.edge - 1, spot.edge - 1, 0, 0},
        {"the edge's middle", 0, middle, 0, 0},
        {"the soft edge", middle + 22, middle, 1, 254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GE(at(c.x, c.y), c.lowest);
        EXPECT_LE(at(c.x, c.y), c.highest);
    }
    // Grey (equal channels), opaque, and never brighter away from the middle.
    for (uint32_t x = middle; x + 1 < spot.edge; ++x) {
        // The loop ends one pixel early so that x + 1 stays in the row. Equal neighbours are
        // allowed, as in the flat core.
        EXPECT_GE(at(x, middle), at(x + 1, middle)) << x;
        const uint32_t p = pixels[size_t(middle) * spot.edge + x];
        EXPECT_EQ(p >> 24, 0xFFu);
        EXPECT_EQ((p >> 16) & 0xFFu, p & 0xFFu);
        EXPECT_EQ((p >> 8) & 0xFFu, p & 0xFFu);
    }
}

} // namespace
} // namespace kyv::modeltool
