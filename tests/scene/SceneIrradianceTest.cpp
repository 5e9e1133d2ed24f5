// The zone irradiance volume: the eight cell types against weights worked
// out by hand, mirroring, selector order, the grid's cell addressing and
// edges, the record reader's size checks, the .ird reading order and the
// ambient light the scene answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "tools/levelgen/LevelGenIrradiance.h"

namespace kyv {
namespace {

using levelgen::IrradianceCellDesc;
using levelgen::IrradianceFileDesc;
using levelgen::IrradianceRecordDesc;
using levelgen::IrradianceSampleDesc;
using test::SceneFileFixture;

using Weights = std::array<float, 8>; // of the corners S0..S7

// Loads a record into the zone through the record reader (the bytes after
// the zone index); answers what the reader returned.
uint32_t LoadRecord(SceneZone& zone, const IrradianceRecordDesc& record) {
    const std::vector<uint8_t> bytes = levelgen::EncodeIrradianceRecord(record);
    return zone.LoadIrradiance(bytes.data() + 4, bytes.size() - 4);
}

// Eight samples where sample j is 1 in every float f with f % 8 == 7 - j and
// 0 elsewhere, and a cell whose corner k names sample 7 - k: float k of any
// sampled result (and float k + 8, k + 16) is then the weight of corner Sk.
// The reversed order catches a reader that takes corners for samples.
IrradianceRecordDesc CornerRecord(uint32_t flags) {
    IrradianceRecordDesc record;
    record.size = {1, 1, 1};
    for (uint32_t j = 0; j < 8; ++j) {
        IrradianceSampleDesc sample{};
        for (uint32_t f = 0; f < sample.size(); ++f) sample[f] = f % 8 == 7 - j ? 1.0f : 0.0f;
        record.samples.push_back(sample);
    }
    IrradianceCellDesc cell;
    cell.flags = flags;
    for (uint16_t k = 0; k < 8; ++k) cell.samples[k] = uint16_t(7 - k);
    record.cells.push_back(cell);
    return record;
}

void ExpectWeights(const IrradianceSample& got, const Weights& want) {
    for (uint32_t f = 0; f < 28; ++f) {
        SCOPED_TRACE("float " + std::to_string(f));
        EXPECT_NEAR(got.m_values[f], want[f % 8], 1e-6f);
    }
}

// The fractions of kPoint in the unit cell at the origin: u, v, w.
const Vec3 kPoint{0.25f, 0.625f, 0.125f};

TEST(SceneIrradianceCellTest, EveryCellTypeWeighsItsCornersAsItsShapeSays) {
    // Weights of S0..S7 at u = 0.25, v = 0.625, w = 0.125, worked out by hand
    // from each type's formula.
    struct Case {
        const char* what;
        uint32_t flags;
        Weights weights;
    };
    const Case cases[] = {
        {"1 one sample", 1, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"2 edge along x", 0x2002, {0, 0, 0, 0, 0, 0.75f, 0, 0.25f}},
        {"2 edge along z", 0x4002, {0, 0, 0, 0, 0.875f, 0, 0, 0.125f}},
        {"2 edge along y", 0x8002, {0, 0, 0, 0, 0, 0, 0.375f, 0.625f}},
        {"3 triangle S7 S4 S5", 0x2003, {0, 0, 0, 0, 0.125f, 0.25f, 0, 0.625f}},
        {"3 triangle S7 S4 S6", 0x4003, {0, 0, 0, 0, 0.125f, 0, 0.625f, 0.25f}},
        {"3 triangle S7 S5 S6", 0x8003, {0, 0, 0, 0, 0, 0.25f, 0.625f, 0.125f}},
        {"4 face z = 1", 0x2004, {0, 0, 0, 0.28125f, 0, 0.46875f, 0.09375f, 0.15625f}},
        {"4 face x = 1", 0x4004, {0, 0.328125f, 0, 0, 0.546875f, 0, 0.046875f, 0.078125f}},
        {"4 face y = 1", 0x8004, {0, 0, 0.65625f, 0, 0.21875f, 0.09375f, 0, 0.03125f}},
        {"5 face z = 1 and S4",
         0x2005,
         {0, 0, 0, 0.03515625f, 0.875f, 0.05859375f, 0.01171875f, 0.01953125f}},
        {"5 face x = 1 and S5", 0x4005, {0, 0.08203125f, 0, 0, 0.13671875f, 0.75f, 0.01171875f, 0.01953125f}},
        {"5 face y = 1 and S6",
         0x8005,
         {0, 0, 0.41015625f, 0, 0.13671875f, 0.05859375f, 0.375f, 0.01953125f}},
        {"6 prism along x", 0x2006, {0.1875f, 0.0625f, 0.46875f, 0.09375f, 0.15625f, 0, 0.03125f, 0}},
        {"6 prism along z", 0x4006, {0.109375f, 0.21875f, 0.546875f, 0.015625f, 0, 0.078125f, 0.03125f, 0}},
        {"6 prism along y", 0x8006, {0.234375f, 0.09375f, 0.390625f, 0.046875f, 0.15625f, 0.078125f, 0, 0}},
        {"7 cube without S7",
         7,
         {0.24609375f, 0.08203125f, 0.390625f, 0.03515625f, 0.15625f, 0.078125f, 0.01171875f, 0}},
        {"8 full cube",
         8,
         {0.24609375f, 0.08203125f, 0.41015625f, 0.03515625f, 0.13671875f, 0.05859375f, 0.01171875f,
          0.01953125f}},
        {"2 with 0x2000 and 0x8000: x only", 0xA002, {0, 0, 0, 0, 0, 0.75f, 0, 0.25f}},
        {"4 with 0x4000 and 0x8000: the 0x4000 face",
         0xC004,
         {0, 0.328125f, 0, 0, 0.546875f, 0, 0.046875f, 0.078125f}},
        {"8 ignores its mirror bits",
         0xE08,
         {0.24609375f, 0.08203125f, 0.41015625f, 0.03515625f, 0.13671875f, 0.05859375f, 0.01171875f,
          0.01953125f}},
        {"8 ignores selector bits too",
         0xE008,
         {0.24609375f, 0.08203125f, 0.41015625f, 0.03515625f, 0.13671875f, 0.05859375f, 0.01171875f,
          0.01953125f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneZone zone;
        ASSERT_EQ(LoadRecord(zone, CornerRecord(c.flags)), 52u + 8u * 112u + 20u);
        IrradianceSample sample;
        ASSERT_TRUE(zone.SampleIrradiance(kPoint, sample));
        ExpectWeights(sample, c.weights);
    }
}

// Types 2 to 7 read each mirrored axis's fraction as 1 - f: the cell at a
// point samples as the unmirrored cell at the point reflected across the
// cell's middle along those axes.
TEST(SceneIrradianceCellTest, MirrorBitsReflectTheirAxisForTypesTwoToSeven) {
    const uint32_t shapes[] = {0x2002, 0x4002, 0x8002, 0x2003, 0x4003, 0x8003, 0x2004, 0x4004,
                               0x8004, 0x2005, 0x4005, 0x8005, 0x2006, 0x4006, 0x8006, 7};
    struct Mirror {
        uint32_t bits;
        Vec3 reflected;
    };
    const Mirror mirrors[] = {
        {0x200, {0.75f, 0.625f, 0.125f}},
        {0x400, {0.25f, 0.375f, 0.125f}},
        {0x800, {0.25f, 0.625f, 0.875f}},
        {0xE00, {0.75f, 0.375f, 0.875f}},
    };
    for (uint32_t shape : shapes) {
        for (const Mirror& m : mirrors) {
            SCOPED_TRACE("flags " + std::to_string(shape) + " mirror " + std::to_string(m.bits));
            SceneZone plain;
            SceneZone mirrored;
            ASSERT_NE(LoadRecord(plain, CornerRecord(shape)), 0u);
            ASSERT_NE(LoadRecord(mirrored, CornerRecord(shape | m.bits)), 0u);
            IrradianceSample want;
            IrradianceSample got;
            ASSERT_TRUE(plain.SampleIrradiance(m.reflected, want));
            ASSERT_TRUE(mirrored.SampleIrradiance(kPoint, got));
            for (uint32_t f = 0; f < 8; ++f)
                EXPECT_NEAR(got.m_values[f], want.m_values[f], 1e-6f) << "corner " << f;
        }
    }
}

// Cells that cannot be sampled fail as a type above 8 does; only the corners
// a type reads must name a sample.
TEST(SceneIrradianceCellTest, CellsThatCannotBeSampledFail) {
    struct Case {
        const char* what;
        uint32_t flags;
        int corner; // -1: indices as made; else this corner names sample 8
        bool sampled;
    };
    const Case cases[] = {
        {"type 0", 0, -1, false},
        {"type 9", 9, -1, false},
        {"type 255", 0xFF, -1, false},
        {"type 2 without a selector", 2, -1, false},
        {"type 3 without a selector", 0xE03, -1, false},
        {"type 4 without a selector", 4, -1, false},
        {"type 5 without a selector", 5, -1, false},
        {"type 6 without a selector", 6, -1, false},
        {"type 6 with a selector", 0x4006, -1, true},
        {"type 1 reading S7 past the samples", 1, 7, false},
        {"type 1 ignores S0 past the samples", 1, 0, true},
        {"type 2 0x2000 reading S5 past the samples", 0x2002, 5, false},
        {"type 2 0x2000 ignores S6 past the samples", 0x2002, 6, true},
        {"type 7 ignores S7 past the samples", 7, 7, true},
        {"type 7 reading S0 past the samples", 7, 0, false},
        {"type 8 reading S3 past the samples", 8, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IrradianceRecordDesc record = CornerRecord(c.flags);
        if (c.corner >= 0) record.cells[0].samples[size_t(c.corner)] = 8; // one past the last sample
        SceneZone zone;
        ASSERT_NE(LoadRecord(zone, record), 0u);
        IrradianceSample sample;
        sample.m_values[0] = -7.0f;
        EXPECT_EQ(zone.SampleIrradiance(kPoint, sample), c.sampled);
    }
}

// A 2 x 3 x 4 grid of cells 2 units wide from (-4, 1, 10): every cell of
// type 1 names its own sample (the cell's position), so the sample found
// tells which cell a point fell in.
IrradianceRecordDesc NumberedGrid() {
    IrradianceRecordDesc record;
    record.invCellSize = {0.5f, 0.5f, 0.5f};
    record.origin = {-4.0f, 1.0f, 10.0f};
    record.size = {2, 3, 4};
    for (uint16_t i = 0; i < 24; ++i) {
        record.samples.push_back(levelgen::MakeIrradianceSample({0, 0, 0, float(i)}, {}, {}));
        IrradianceCellDesc cell;
        cell.flags = 1;
        cell.samples[7] = i;
        record.cells.push_back(cell);
    }
    return record;
}

TEST(SceneIrradianceCellTest, PointsFindTheirCellAndTheGridEdgesHold) {
    SceneZone zone;
    ASSERT_NE(LoadRecord(zone, NumberedGrid()), 0u);
    struct Case {
        const char* what;
        Vec3 point;
        int cell; // -1 outside
    };
    const Case cases[] = {
        {"first cell's corner", {-4, 1, 10}, 0},
        {"cell (1, 2, 3) at (1 * 3 + 2) * 4 + 3", {-1, 6, 17}, 23},
        {"cell (1, 0, 0)", {-1, 2, 11}, 12},
        {"cell (0, 1, 0)", {-3, 4, 11}, 4},
        {"cell (0, 0, 1)", {-3, 2, 13}, 1},
        {"less than a cell before x's start: cell 0", {-5.5f, 2, 11}, 0},
        {"a whole cell before x's start", {-6, 2, 11}, -1},
        {"far before x's start", {-100, 2, 11}, -1},
        {"less than a cell before z's start: cell 0", {-3, 2, 8.5f}, 0},
        {"the far end of x", {0, 2, 11}, -1},
        {"just inside the far end of y", {-3, 6.99f, 11}, 8},
        {"the far end of z", {-3, 2, 18}, -1},
        {"not a number", {std::nanf(""), 2, 11}, -1},
        {"infinitely far", {-3, 2, INFINITY}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IrradianceSample sample;
        const bool inside = zone.SampleIrradiance(c.point, sample);
        EXPECT_EQ(inside, c.cell >= 0);
        if (inside && c.cell >= 0) {
            EXPECT_EQ(sample.m_values[3], float(c.cell));
        }
    }
}

// Just before the grid's start the fraction is negative, so an edge cell
// extrapolates past its first corner.
TEST(SceneIrradianceCellTest, APointBeforeTheStartUsesCellZeroWithANegativeFraction) {
    IrradianceRecordDesc record = CornerRecord(0x2002); // lerp(S5, S7, u)
    SceneZone zone;
    ASSERT_NE(LoadRecord(zone, record), 0u);
    IrradianceSample sample;
    ASSERT_TRUE(zone.SampleIrradiance(Vec3{-0.5f, 0.5f, 0.5f}, sample));
    ExpectWeights(sample, {0, 0, 0, 0, 0, 1.5f, 0, -0.5f});
}

TEST(SceneIrradianceCellTest, AZoneWithoutSamplesGivesTheLightFromAbove) {
    IrradianceSample want;
    for (uint32_t f : {1u, 5u, 9u}) want.m_values[f] = 0.4f;
    for (uint32_t f : {3u, 7u, 11u}) want.m_values[f] = 0.5f;
    // A zone no record reached, and one whose record holds a grid but no
    // samples: both answer anywhere, even far outside the grid.
    IrradianceRecordDesc noSamples = NumberedGrid();
    noSamples.samples.clear();
    SceneZone unread;
    SceneZone empty;
    ASSERT_NE(LoadRecord(empty, noSamples), 0u);
    for (const SceneZone* zone : {&unread, &empty}) {
        IrradianceSample sample;
        sample.m_values[20] = 3.0f;
        ASSERT_TRUE(zone->SampleIrradiance(Vec3{1e6f, -1e6f, 0}, sample));
        for (uint32_t f = 0; f < 28; ++f) EXPECT_EQ(sample.m_values[f], want.m_values[f]) << "float " << f;
    }
}

TEST(SceneIrradianceRecordTest, TheRecordReaderKeepsEveryField) {
    IrradianceRecordDesc record = NumberedGrid();
    record.unused = {7.5f, -1.0f, 3.25f};
    record.samples[5] = levelgen::MakeIrradianceSample({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, 100.0f);
    record.cells[9] = {0xFFFFE208u, {1, 0xFFFF, 3, 0x8000, 5, 6, 7, 8}};
    SceneZone zone;
    ASSERT_EQ(LoadRecord(zone, record), 52u + 24u * 112u + 24u * 20u);

    const IrradianceHeader& h = zone.m_irradiance;
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(h.m_unused[i], record.unused[i]);
        EXPECT_EQ(h.m_invCellSize[i], record.invCellSize[i]);
        EXPECT_EQ(h.m_origin[i], record.origin[i]);
        EXPECT_EQ(h.m_size[i], record.size[i]);
    }
    EXPECT_EQ(h.m_sampleCount, 24u);
    ASSERT_EQ(zone.m_samples.size(), 24u);
    ASSERT_EQ(zone.m_cells.size(), 24u);
    for (size_t s = 0; s < 24; ++s)
        for (size_t f = 0; f < 28; ++f) ASSERT_EQ(zone.m_samples[s].m_values[f], record.samples[s][f]);
    for (size_t c = 0; c < 24; ++c) {
        ASSERT_EQ(zone.m_cells[c].m_flags, record.cells[c].flags);
        for (size_t k = 0; k < 8; ++k) ASSERT_EQ(zone.m_cells[c].m_samples[k], record.cells[c].samples[k]);
    }

    // Destroy frees the volume with the rest of the zone.
    zone.Destroy();
    EXPECT_TRUE(zone.m_samples.empty());
    EXPECT_TRUE(zone.m_cells.empty());
    EXPECT_EQ(zone.m_irradiance.m_sampleCount, 0u);
}

// A record that does not fit its bytes is refused whole (0, no samples
// left from before), however its counts lie.
TEST(SceneIrradianceRecordTest, RecordsLongerThanTheirBytesAreRefused) {
    const IrradianceRecordDesc good = NumberedGrid();
    struct Case {
        const char* what;
        IrradianceRecordDesc record;
        size_t cut; // bytes taken off the end
    };
    auto with = [&](auto change) {
        IrradianceRecordDesc r = good;
        change(r);
        return r;
    };
    const Case cases[] = {
        {"header cut short", good, 24u * 20u + 24u * 112u + 1u},
        {"last sample cut short", good, 24u * 20u + 1u},
        {"last cell cut short", good, 1},
        {"sample count past the bytes", with([](auto& r) { r.sampleCount = 25u; }), 0},
        {"sample count of 2^32 - 1", with([](auto& r) { r.sampleCount = 0xFFFFFFFFu; }), 0},
        {"one cell more than written", with([](auto& r) {
             r.size = {5, 5, 1};
         }),
         0},
        {"a cell count past 64 bits", with([](auto& r) {
             r.size = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
         }),
         0},
        {"nx * ny wrapping to 0 in 32 bits", with([](auto& r) {
             r.size = {0x10000u, 0x10000u, 1};
         }),
         0},
        {"a huge last axis", with([](auto& r) {
             r.size = {1, 1, 0xFFFFFFFFu};
         }),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = levelgen::EncodeIrradianceRecord(c.record);
        ASSERT_GT(bytes.size(), c.cut + 4);
        bytes.resize(bytes.size() - c.cut);
        SceneZone zone;
        ASSERT_NE(LoadRecord(zone, good), 0u);
        EXPECT_EQ(zone.LoadIrradiance(bytes.data() + 4, bytes.size() - 4), 0u);
        EXPECT_TRUE(zone.m_samples.empty());
        EXPECT_TRUE(zone.m_cells.empty());
        IrradianceSample sample;
        EXPECT_TRUE(zone.SampleIrradiance(Vec3{-3, 2, 11}, sample)); // the default sample
        EXPECT_EQ(sample.m_values[3], 0.5f);
    }
    SceneZone zone;
    EXPECT_EQ(zone.LoadIrradiance(nullptr, 100), 0u);
}

// ---- the scene: reading order and the ambient light ----

// The two-zone level loaded from memory; .ird files are read the way the
// zone file's load reads them, from the data folder.
class SceneIrradianceTest : public SceneFileFixture {
protected:
    void SetUp() override {
        SceneFileFixture::SetUp();
        ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
    }

    static SceneZone& Zone(uint32_t index) {
        for (const ZoneEntry& entry : GetScene().m_zones)
            if (entry.m_index == index) return *entry.m_zone;
        ADD_FAILURE() << "no zone " << index;
        static SceneZone none;
        return none;
    }

    void Read(const IrradianceFileDesc& file, size_t cut = 0) {
        std::vector<uint8_t> bytes = levelgen::EncodeIrradianceFile(file);
        bytes.resize(bytes.size() - std::min(cut, bytes.size()));
        PutFile("levels/two/two_zones.ird", bytes);
        GetScene().LoadIrradianceFile("levels/two/two_zones");
    }
};

// One type-1 cell 5 units wide at the zone's corner: red (3, 4, 0) + 0.25,
// green (0, 0, 2) + 0.5, blue (0, 0, 0) + 0.75.
IrradianceRecordDesc LitCorner(uint32_t zoneIndex, float originX) {
    IrradianceRecordDesc record;
    record.zoneIndex = zoneIndex;
    record.invCellSize = {0.2f, 0.2f, 0.2f};
    record.origin = {originX, 0, 0};
    record.size = {1, 1, 1};
    record.samples.push_back(
        levelgen::MakeIrradianceSample({3, 4, 0, 0.25f}, {0, 0, 2, 0.5f}, {0, 0, 0, 0.75f}));
    IrradianceCellDesc cell;
    cell.flags = 1;
    record.cells.push_back(cell);
    return record;
}

TEST_F(SceneIrradianceTest, AmbientLightIsTheDirectionLengthPlusTheConstant) {
    IrradianceFileDesc file;
    file.records.push_back(LitCorner(test::kTwoZoneWestIndex, 0.0f));
    Read(file);
    const Scene& scene = GetScene();
    struct Case {
        const char* what;
        Vec3 point;
        Vec3 want;
    };
    const Case cases[] = {
        {"in the west zone's grid", {2, 2, 2}, {5.25f, 2.5f, 0.75f}},
        {"a world east of it: wrapped first", {22, 2, 2}, {5.25f, 2.5f, 0.75f}},
        {"in the west zone, outside its grid", {7, 2, 2}, {0.5f, 0.5f, 0.5f}},
        {"in the east zone, without samples", {15, 5, 5}, {0.9f, 0.9f, 0.9f}},
        {"outside every zone", {5, 50, 5}, {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec3 got = scene.GetAmbientAt(c.point);
        EXPECT_FLOAT_EQ(got.x, c.want.x);
        EXPECT_FLOAT_EQ(got.y, c.want.y);
        EXPECT_FLOAT_EQ(got.z, c.want.z);
    }
}

// The first record that cannot be taken ends the reading: the records
// before it stay, the ones after it are never read, whatever zone they are
// for. A record cut short (or a file whose counts promise more than it
// holds) is reported once, naming the file; the other ends are quiet.
TEST_F(SceneIrradianceTest, TheFirstRecordThatCannotBeTakenEndsTheReading) {
    const IrradianceRecordDesc west = LitCorner(test::kTwoZoneWestIndex, 0.0f);
    const IrradianceRecordDesc east = LitCorner(test::kTwoZoneEastIndex, 10.0f);
    IrradianceRecordDesc lying = east;
    lying.sampleCount = 1000; // more than the rest of the file holds
    IrradianceRecordDesc westAgain = west;
    westAgain.samples[0][3] = 9.0f;
    struct Case {
        const char* what;
        IrradianceFileDesc file;
        size_t cut;
        bool westRead, eastRead;
        bool cutShort;
    };
    const Case cases[] = {
        {"both read", {3, {west, east}, {}}, 0, true, true, false},
        {"another version", {2, {west, east}, {}}, 0, false, false, false},
        {"a zone not loaded ends it", {3, {west, LitCorner(99, 0), east}, {}}, 0, true, false, false},
        {"a zone not loaded first", {3, {LitCorner(99, 0), west, east}, {}}, 0, false, false, false},
        {"a record longer than the file", {3, {west, lying, east}, {}}, 0, true, false, true},
        {"the last record cut short", {3, {west, east}, {}}, 1, true, false, true},
        {"a zone index cut short", {3, {west, east}, {}}, 52 + 112 + 20 + 1, true, false, true},
        {"the head cut short", {3, {west, east}, {}}, 2 * (4 + 52 + 112 + 20) + 1, false, false, true},
        {"a count beyond the records", {3, {west}, 1000000u}, 0, true, false, true},
        {"a count short of the records", {3, {west, east}, 1u}, 0, true, false, false},
        {"a second record for a zone replaces the first",
         {3, {west, westAgain, east}, {}},
         0,
         true,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zone(test::kTwoZoneWestIndex).LoadIrradiance(nullptr, 0);
        Zone(test::kTwoZoneEastIndex).LoadIrradiance(nullptr, 0);
        m_log.Clear();
        Read(c.file, c.cut);
        EXPECT_EQ(Zone(test::kTwoZoneWestIndex).m_samples.size(), c.westRead ? 1u : 0u);
        EXPECT_EQ(Zone(test::kTwoZoneEastIndex).m_samples.size(), c.eastRead ? 1u : 0u);
        EXPECT_EQ(m_log.Count(LOG_WARNING), c.cutShort ? 1 : 0);
        EXPECT_EQ(m_log.CountContaining(LOG_WARNING, "irradiance file 'levels/two/two_zones.ird'"),
                  c.cutShort ? 1 : 0);
    }
    EXPECT_FLOAT_EQ(GetScene().GetAmbientAt(Vec3{2, 2, 2}).x, 14.0f); // the last case's second record
    EXPECT_EQ(Problems(), std::vector<std::string>{});
}

// Every prefix of a good file: a record is taken exactly when all of it is
// there, and nothing reads past the prefix (the sanitizer run checks).
TEST_F(SceneIrradianceTest, EveryTruncationKeepsTheWholeRecordsOnly) {
    IrradianceFileDesc file;
    file.records.push_back(LitCorner(test::kTwoZoneWestIndex, 0.0f));
    file.records.push_back(LitCorner(test::kTwoZoneEastIndex, 10.0f));
    const std::vector<uint8_t> image = levelgen::EncodeIrradianceFile(file);
    const size_t westEnd = 8 + 4 + 52 + 112 + 20;
    ASSERT_EQ(image.size(), westEnd + 4 + 52 + 112 + 20);
    for (size_t length = 0; length <= image.size(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::vector<uint8_t> prefix(image.begin(), image.begin() + std::ptrdiff_t(length));
        Zone(test::kTwoZoneWestIndex).LoadIrradiance(nullptr, 0);
        Zone(test::kTwoZoneEastIndex).LoadIrradiance(nullptr, 0);
        GetScene().ReadIrradiance(prefix.data(), prefix.size(), "prefix.ird");
        EXPECT_EQ(Zone(test::kTwoZoneWestIndex).m_samples.size(), length >= westEnd ? 1u : 0u);
        EXPECT_EQ(Zone(test::kTwoZoneEastIndex).m_samples.size(), length == image.size() ? 1u : 0u);
    }
}

// A bounded loop of byte mutations over a file with every cell type: each
// read leaves zones whose cells match their headers, and sampling anywhere
// in their grids stays inside the arrays (the sanitizer run checks).
TEST_F(SceneIrradianceTest, MutatedFilesKeepTheVolumesConsistent) {
    IrradianceRecordDesc grid = NumberedGrid();
    grid.zoneIndex = test::kTwoZoneWestIndex;
    grid.origin = {0, 0, 0};
    const uint32_t shapes[] = {1,      0x2002, 0x4002, 0x8002, 0x2003, 0x4203, 0x8803, 0x2004,
                               0x4604, 0x8004, 0x2005, 0x4A05, 0x8005, 0x2006, 0x4E06, 0x8006,
                               0x207,  0x0E08, 8,      0x4002, 0x2002, 7,      0x8005, 1};
    for (size_t c = 0; c < grid.cells.size(); ++c) {
        grid.cells[c].flags = shapes[c];
        for (uint16_t k = 0; k < 8; ++k) grid.cells[c].samples[k] = uint16_t((c + k * 3) % 24);
    }
    IrradianceFileDesc file;
    file.records.push_back(grid);
    file.records.push_back(LitCorner(test::kTwoZoneEastIndex, 10.0f));
    const std::vector<uint8_t> image = levelgen::EncodeIrradianceFile(file);

    uint32_t x = 0x9E3779B9u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (uint32_t round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes = image;
        const uint32_t changes = 1 + next() % 4;
        for (uint32_t i = 0; i < changes; ++i) bytes[next() % bytes.size()] = uint8_t(next());
        if (round % 7 == 0) bytes.resize(next() % bytes.size());
        GetScene().ReadIrradiance(bytes.data(), bytes.size(), "mutated.ird");
        for (const ZoneEntry& entry : GetScene().m_zones) {
            const SceneZone& zone = *entry.m_zone;
            if (zone.m_samples.empty()) continue;
            const IrradianceHeader& h = zone.m_irradiance;
            ASSERT_EQ(zone.m_samples.size(), h.m_sampleCount);
            ASSERT_EQ(zone.m_cells.size(), uint64_t(h.m_size[0]) * h.m_size[1] * h.m_size[2]);
        }
        for (float px = -1.0f; px < 21.0f; px += 1.5f)
            GetScene().GetAmbientAt(Vec3{px, 1.0f + px * 0.3f, 9.0f - px * 0.4f});
        Zone(test::kTwoZoneWestIndex).LoadIrradiance(nullptr, 0);
        Zone(test::kTwoZoneEastIndex).LoadIrradiance(nullptr, 0);
    }
    EXPECT_EQ(Problems(), std::vector<std::string>{});
}

// The zone file's .ird companion is read as the zone file loads, into the
// zones of that file, and goes with them at the unload.
class SceneIrradianceFileTest : public SceneFileFixture {};

TEST_F(SceneIrradianceFileTest, TheCompanionFileReachesTheZonesOfALoadedLevel) {
    levelgen::LevelDesc level = test::MakeTwoZoneLevel();
    level.name = "lit";
    const std::string path = WriteLevel(level);
    ASSERT_FALSE(path.empty());
    IrradianceFileDesc file;
    file.records.push_back(LitCorner(test::kTwoZoneEastIndex, 10.0f));
    IrradianceRecordDesc grid = NumberedGrid();
    grid.zoneIndex = test::kTwoZoneWestIndex;
    file.records.push_back(grid);
    PutFile("levels/lit/lit_zones.ird", levelgen::EncodeIrradianceFile(file));

    ASSERT_TRUE(GetScene().Load(path.c_str()));
    EXPECT_EQ(Problems(), std::vector<std::string>{});
    const Scene& scene = GetScene();
    ASSERT_EQ(scene.m_zones.size(), 2u);
    const SceneZone& west = *scene.m_zones[0].m_zone;
    const SceneZone& east = *scene.m_zones[1].m_zone;
    EXPECT_EQ(west.m_samples.size(), 24u);
    EXPECT_EQ(west.m_cells.size(), 24u);
    EXPECT_EQ(west.m_irradiance.m_origin[0], -4.0f);
    ASSERT_EQ(east.m_samples.size(), 1u);
    const Vec3 lit = scene.GetAmbientAt(Vec3{12, 2, 2});
    EXPECT_FLOAT_EQ(lit.x, 5.25f);
    EXPECT_FLOAT_EQ(lit.y, 2.5f);
    EXPECT_FLOAT_EQ(lit.z, 0.75f);

    // Without the file every zone takes the default sample, quietly.
    std::filesystem::remove(Folder().DataPath("levels/lit/lit_zones.ird"));
    GetFileServer()->Rescan();
    ASSERT_TRUE(GetScene().Load(path.c_str()));
    EXPECT_EQ(Problems(), std::vector<std::string>{});
    EXPECT_FLOAT_EQ(GetScene().GetAmbientAt(Vec3{12, 2, 2}).x, 0.9f);
}

} // namespace
} // namespace kyv
