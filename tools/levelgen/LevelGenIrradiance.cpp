/*
 * Encodes irradiance records and builds the demo hall's grid of light samples. A single record and
 * a whole file go through the same record writer, so a record has the same bytes in both. The demo
 * first lays down a lattice of samples, then cells that refer to those samples by index, so the
 * order of the sample loops and the index formula must agree.
 */
#include "tools/levelgen/LevelGenIrradiance.h"

#include "tools/model/ModelWriter.h"

namespace kyv::levelgen {

namespace {

void PutRecord(modeltool::ByteWriter& out, const IrradianceRecordDesc& record) {
    out.U32(record.zoneIndex);
    for (float f : record.unused) out.F32(f);
    for (float f : record.invCellSize) out.F32(f);
    for (float f : record.origin) out.F32(f);
    for (uint32_t n : record.size) out.U32(n);
    // An override changes this number alone; the samples that follow are still written as the
    // vector holds them.
    out.U32(record.sampleCount ? *record.sampleCount : uint32_t(record.samples.size()));
    for (const IrradianceSampleDesc& sample : record.samples)
        for (float f : sample) out.F32(f);
    for (const IrradianceCellDesc& cell : record.cells) {
        out.U32(cell.flags);
        for (uint16_t index : cell.samples) out.U16(index);
    }
}

} // namespace

std::vector<uint8_t> EncodeIrradianceRecord(const IrradianceRecordDesc& record) {
    std::vector<uint8_t> bytes;
    modeltool::ByteWriter out(bytes);
    PutRecord(out, record);
    return bytes;
}

std::vector<uint8_t> EncodeIrradianceFile(const IrradianceFileDesc& file) {
    std::vector<uint8_t> bytes;
    modeltool::ByteWriter out(bytes);
    out.U32(file.version);
    out.U32(file.recordCount ? *file.recordCount : uint32_t(file.records.size()));
    for (const IrradianceRecordDesc& record : file.records) PutRecord(out, record);
    return bytes;
}

IrradianceSampleDesc MakeIrradianceSample(const std::array<float, 4>& red, const std::array<float, 4>& green,
                                          const std::array<float, 4>& blue, float base) {
    IrradianceSampleDesc sample{};
    for (size_t i = 0; i < 4; ++i) {
        sample[i] = red[i];
        sample[4 + i] = green[i];
        sample[8 + i] = blue[i];
    }
    // The offset is the float's index in the sample, so with base 100 the last one, index 27,
    // holds 127.
    for (size_t i = 12; i < sample.size(); ++i) sample[i] = base + float(i);
    return sample;
}

IrradianceFileDesc MakeDemoIrradiance() {
    constexpr float kCell = 8.0f;
    IrradianceRecordDesc record;
    record.zoneIndex = 1;
    record.invCellSize = {1.0f / kCell, 1.0f / kCell, 1.0f / kCell};
    record.origin = {0.0f, 0.0f, 0.0f};
    record.size = {2, 1, 2};
    // The lattice has one more point than there are cells on each axis, 3 x 2 x 3 = 18 samples,
    // with k running fastest.
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 2; ++j)
            for (uint32_t k = 0; k < 3; ++k) {
                const float x = kCell * float(i), y = kCell * float(j), z = kCell * float(k);
                // Lattice point (1, 1, 2) lies at (8, 8, 16) and gets the constants 0.44, 0.38 and
                // 0.38.
                record.samples.push_back(MakeIrradianceSample(
                    {0.0f, 0.3f, 0.0f, 0.2f + 0.01f * x + 0.02f * y}, {0.0f, 0.3f, 0.0f, 0.22f + 0.01f * z},
                    {0.0f, 0.25f, 0.0f, 0.3f + 0.01f * y}));
            }
    // Mirrors the push order above: (1, 1, 2) gives (1 * 2 + 1) * 3 + 2 = 11.
    auto sample = [](uint32_t i, uint32_t j, uint32_t k) { return uint16_t((i * 2 + j) * 3 + k); };
    // Corners S0..S7: (0,0,0) (1,0,0) (0,1,0) (0,0,1) (1,1,0) (0,1,1) (1,0,1) (1,1,1).
    constexpr uint32_t kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                         {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
    for (uint32_t ix = 0; ix < 2; ++ix)
        for (uint32_t iz = 0; iz < 2; ++iz) { // ny = 1: cell (ix, 0, iz) at ix * 2 + iz
            IrradianceCellDesc cell;
            cell.flags = 8;
            // Neighbouring cells share samples through these indices. S7 of cell (1, 0, 1) is
            // lattice point (2, 1, 2), index 17, the last sample.
            for (uint32_t c = 0; c < 8; ++c)
                cell.samples[c] = sample(ix + kCorners[c][0], kCorners[c][1], iz + kCorners[c][2]);
            record.cells.push_back(cell);
        }
    IrradianceFileDesc file;
    file.records.push_back(std::move(record));
    return file;
}

} // namespace kyv::levelgen
