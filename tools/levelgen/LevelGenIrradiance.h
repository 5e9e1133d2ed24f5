#pragma once
// The level generator's irradiance writer: encodes a zone file's ".ird"
// companion, the zones' baked ambient light. Used by the scene tests and the
// fuzz seeds; the scene reads it after the zone file.
//
// Layout, all little-endian:
//   u32 version (3), u32 record count, then the records in order:
//   u32 zone index;
//   52-byte header: 3 x f32 kept and unused, 3 x f32 inverse cell size
//     (x, y, z), 3 x f32 grid origin (the world corner of cell (0, 0, 0)),
//     3 x u32 cells nx, ny, nz, u32 sample count;
//   samples, 112 bytes each: 28 x f32 (red, green, blue each as a direction
//     x, y, z and a constant, then 16 terms only render objects use);
//   cells, 20 bytes each, nx * ny * nz of them, cell (ix, iy, iz) at
//     (ix * ny + iy) * nz + iz: u32 flags (low byte the type 1..8; 0x200,
//     0x400, 0x800 mirror x, y, z; 0x2000, 0x4000, 0x8000 pick the
//     orientation of types 2..6), 8 x u16 corner sample indices S0..S7 for
//     the corners (0,0,0) (1,0,0) (0,1,0) (0,0,1) (1,1,0) (0,1,1) (1,0,1)
//     (1,1,1).
// The writer writes what it is given: the counts come from the vectors
// unless an override is set, so broken files are easy to make. Any thread;
// no state.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kyv::levelgen {

constexpr uint32_t kIrradianceFileVersion = 3;
constexpr uint32_t kIrradianceHeaderSize = 52;
constexpr uint32_t kIrradianceSampleSize = 112;
constexpr uint32_t kIrradianceCellSize = 20;

using IrradianceSampleDesc = std::array<float, 28>;

struct IrradianceCellDesc {
    uint32_t flags = 0;
    std::array<uint16_t, 8> samples{};
};

struct IrradianceRecordDesc {
    uint32_t zoneIndex = 0;
    std::array<float, 3> unused{};
    std::array<float, 3> invCellSize{1.0f, 1.0f, 1.0f};
    std::array<float, 3> origin{};
    std::array<uint32_t, 3> size{}; // nx, ny, nz
    std::vector<IrradianceSampleDesc> samples;
    std::vector<IrradianceCellDesc> cells; // written as given, whatever size says
    std::optional<uint32_t> sampleCount;   // overrides samples.size() in the header
};

struct IrradianceFileDesc {
    uint32_t version = kIrradianceFileVersion;
    std::vector<IrradianceRecordDesc> records;
    std::optional<uint32_t> recordCount; // overrides records.size()
};

// The bytes of one record (its zone index first).
std::vector<uint8_t> EncodeIrradianceRecord(const IrradianceRecordDesc& record);
// The bytes of a whole .ird file.
std::vector<uint8_t> EncodeIrradianceFile(const IrradianceFileDesc& file);

// A sample whose red, green and blue are (direction, constant) as given and
// whose other 16 floats are base + 12, base + 13, ...: distinct values make
// every interpolated float traceable to its corners.
IrradianceSampleDesc MakeIrradianceSample(const std::array<float, 4>& red, const std::array<float, 4>& green,
                                          const std::array<float, 4>& blue, float base = 0.0f);

// The demo level's irradiance: one record for zone 1 (hall_west, the box
// 0..16 x 0..8 x 0..16), 2 x 1 x 2 type-8 cells of 8 units from the origin
// (0, 0, 0) over a 3 x 2 x 3 lattice of samples (lattice point (i, j, k) at
// (8i, 8j, 8k), sample (i * 2 + j) * 3 + k). A sample at (x, y, z) holds the
// directions (0, 0.3, 0) in red and green and (0, 0.25, 0) in blue and the
// constants 0.2 + 0.01x + 0.02y, 0.22 + 0.01z and 0.3 + 0.01y: a warm light
// from above growing towards the doorway and the ceiling. The constants are
// linear, so the ambient anywhere in the hall is (0.5 + 0.01x + 0.02y,
// 0.52 + 0.01z, 0.55 + 0.01y).
IrradianceFileDesc MakeDemoIrradiance();

} // namespace kyv::levelgen
