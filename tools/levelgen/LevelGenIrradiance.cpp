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
    for (size_t i = 12; i < sample.size(); ++i) sample[i] = base + float(i);
    return sample;
}

} // namespace kyv::levelgen
