// The zone irradiance volume: the .ird companion of a zone file, the per-zone
// grid of baked light samples, sampling at a point and the ambient light the
// particles read. Main thread only.
//
// .ird layout (little-endian): u32 version (3), u32 record count, records
// {u32 zone index, 52-byte header, samples (28 x f32 each), cells (u32
// flags, 8 x u16 sample indices each)}. Every size is checked in 64 bits
// before it is read: a record longer than the bytes left ends the reading.
#include <bit>
#include <cmath>
#include <cstring>

#include "core/FileServer.h"
#include "core/LittleEndian.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "scene/Scene.h"

namespace kyv {

namespace {

constexpr uint32_t kIrradianceVersion = 3;
constexpr uint64_t kHeaderBytes = 52;
constexpr uint64_t kSampleBytes = 112;
constexpr uint64_t kCellBytes = 20;
constexpr uint32_t kSampleFloats = 28;

// Cell flag bits.
constexpr uint32_t kTypeMask = 0xFFu;
constexpr uint32_t kMirrorX = 0x200u;
constexpr uint32_t kMirrorY = 0x400u;
constexpr uint32_t kMirrorZ = 0x800u;
constexpr uint32_t kSelectA = 0x2000u;
constexpr uint32_t kSelectB = 0x4000u;
constexpr uint32_t kSelectC = 0x8000u;

using Sample = IrradianceSample;

Sample Lerp(const Sample& a, const Sample& b, float t) {
    Sample out;
    for (uint32_t i = 0; i < kSampleFloats; ++i)
        out.m_values[i] = a.m_values[i] + (b.m_values[i] - a.m_values[i]) * t;
    return out;
}

// a + (b - a) * s + (c - a) * t: a point of the triangle a, b, c.
Sample Triangle(const Sample& a, const Sample& b, const Sample& c, float s, float t) {
    Sample out;
    for (uint32_t i = 0; i < kSampleFloats; ++i)
        out.m_values[i] =
            a.m_values[i] + (b.m_values[i] - a.m_values[i]) * s + (c.m_values[i] - a.m_values[i]) * t;
    return out;
}

// Corner bits (bit k for Sk) of what a cell type reads; 0 for a cell that
// cannot be sampled (type 0, above 8, or 2..6 without a selector bit).
uint32_t UsedCorners(uint32_t type, uint32_t select) {
    switch (type) {
    case 1:
        return 0x80u;
    case 2:
        return select == kSelectA ? 0xA0u : select == kSelectB ? 0x90u : select == kSelectC ? 0xC0u : 0u;
    case 3:
        return select == kSelectA ? 0xB0u : select == kSelectB ? 0xD0u : select == kSelectC ? 0xE0u : 0u;
    case 4:
        return select == kSelectA ? 0xE8u : select == kSelectB ? 0xD2u : select == kSelectC ? 0xB4u : 0u;
    case 5:
        return select == kSelectA ? 0xF8u : select == kSelectB ? 0xF2u : select == kSelectC ? 0xF4u : 0u;
    case 6:
        return select == kSelectA ? 0x5Fu : select == kSelectB ? 0x6Fu : select == kSelectC ? 0x3Fu : 0u;
    case 7:
        return 0x7Fu;
    case 8:
        return 0xFFu;
    default:
        return 0u;
    }
}

} // namespace

uint32_t SceneZone::LoadIrradiance(const uint8_t* data, size_t size) {
    // Nothing of an earlier record survives, whether this one fits or not.
    m_irradiance = IrradianceHeader{};
    std::vector<IrradianceSample>().swap(m_samples);
    std::vector<IrradianceCell>().swap(m_cells);
    if (data == nullptr || uint64_t(size) < kHeaderBytes) return 0;

    IrradianceHeader header;
    for (uint32_t i = 0; i < 3; ++i) {
        header.m_unused[i] = ReadLeF32(data + 4 * i);
        header.m_invCellSize[i] = ReadLeF32(data + 12 + 4 * i);
        header.m_origin[i] = ReadLeF32(data + 24 + 4 * i);
        header.m_size[i] = ReadLeU32(data + 36 + 4 * i);
    }
    header.m_sampleCount = ReadLeU32(data + 48);

    uint64_t left = uint64_t(size) - kHeaderBytes;
    const uint64_t sampleBytes = uint64_t(header.m_sampleCount) * kSampleBytes;
    if (sampleBytes > left) return 0;
    left -= sampleBytes;
    // nx * ny fits in 64 bits; the third factor is tested against what the
    // bytes left can hold, so the product never overflows.
    const uint64_t plane = uint64_t(header.m_size[0]) * header.m_size[1];
    const uint64_t cellRoom = left / kCellBytes;
    if (plane != 0 && header.m_size[2] > cellRoom / plane) return 0;
    const uint64_t cellCount = plane * header.m_size[2];
    const uint64_t total = kHeaderBytes + sampleBytes + cellCount * kCellBytes;
    if (total > UINT32_MAX) return 0; // the answer is 32-bit

    const uint8_t* p = data + kHeaderBytes;
    m_samples.resize(header.m_sampleCount);
    for (IrradianceSample& sample : m_samples) {
        for (float& value : sample.m_values) {
            value = ReadLeF32(p);
            p += 4;
        }
    }
    m_cells.resize(size_t(cellCount));
    for (IrradianceCell& cell : m_cells) {
        cell.m_flags = ReadLeU32(p);
        for (uint32_t k = 0; k < 8; ++k) cell.m_samples[k] = ReadLeU16(p + 4 + 2 * k);
        p += kCellBytes;
    }
    m_irradiance = header;
    return uint32_t(total);
}

bool SceneZone::SampleIrradiance(const Vec3& point, IrradianceSample& out) const {
    if (m_samples.empty()) {
        // A light from straight above plus a constant, in every colour.
        out = IrradianceSample{};
        for (uint32_t channel = 0; channel < 3; ++channel) {
            out.m_values[4 * channel + 1] = 0.4f;
            out.m_values[4 * channel + 3] = 0.5f;
        }
        return true;
    }

    const float position[3] = {point.x, point.y, point.z};
    uint32_t cellIndex[3] = {};
    float fraction[3] = {};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const float f = (position[axis] - m_irradiance.m_origin[axis]) * m_irradiance.m_invCellSize[axis];
        // Truncation toward zero: (-1, 0) is cell 0 with a negative
        // fraction. NaN fails the first test, so nothing undefined is cast.
        if (!(f > -1.0f) || double(f) >= double(m_irradiance.m_size[axis])) return false;
        const double whole = std::trunc(double(f));
        cellIndex[axis] = uint32_t(whole);
        fraction[axis] = f - float(whole);
    }
    // The grid fits the cell array: LoadIrradiance sized it from the same
    // header.
    const uint64_t at =
        (uint64_t(cellIndex[0]) * m_irradiance.m_size[1] + cellIndex[1]) * m_irradiance.m_size[2] +
        cellIndex[2];
    if (at >= m_cells.size()) return false;
    const IrradianceCell& cell = m_cells[size_t(at)];

    const uint32_t type = cell.m_flags & kTypeMask;
    uint32_t select = 0;
    if (type >= 2 && type <= 6) {
        select = (cell.m_flags & kSelectA)   ? kSelectA
                 : (cell.m_flags & kSelectB) ? kSelectB
                 : (cell.m_flags & kSelectC) ? kSelectC
                                             : 0u;
    }
    const uint32_t used = UsedCorners(type, select);
    if (used == 0) return false;
    // Only the corners the type reads need a sample; the others are ignored.
    for (uint32_t k = 0; k < 8; ++k)
        if ((used & (1u << k)) != 0 && cell.m_samples[k] >= m_samples.size()) return false;
    auto S = [&](uint32_t k) -> const Sample& { return m_samples[cell.m_samples[k]]; };

    float u = fraction[0], v = fraction[1], w = fraction[2];
    if (type >= 2 && type <= 7) {
        if (cell.m_flags & kMirrorX) u = 1.0f - u;
        if (cell.m_flags & kMirrorY) v = 1.0f - v;
        if (cell.m_flags & kMirrorZ) w = 1.0f - w;
    }

    switch (type) {
    case 1:
        out = S(7);
        break;
    case 2:
        out = select == kSelectA   ? Lerp(S(5), S(7), u)
              : select == kSelectB ? Lerp(S(4), S(7), w)
                                   : Lerp(S(6), S(7), v);
        break;
    case 3:
        out = select == kSelectA   ? Triangle(S(7), S(4), S(5), w, u)
              : select == kSelectB ? Triangle(S(7), S(4), S(6), w, v)
                                   : Triangle(S(7), S(5), S(6), u, v);
        break;
    case 4:
    case 5: {
        Sample face;
        if (select == kSelectA)
            face = Lerp(Lerp(S(3), S(6), u), Lerp(S(5), S(7), u), v);
        else if (select == kSelectB)
            face = Lerp(Lerp(S(1), S(6), w), Lerp(S(4), S(7), w), v);
        else
            face = Lerp(Lerp(S(2), S(4), u), Lerp(S(5), S(7), u), w);
        if (type == 4)
            out = face;
        else if (select == kSelectA)
            out = Lerp(S(4), face, w);
        else if (select == kSelectB)
            out = Lerp(S(5), face, u);
        else
            out = Lerp(S(6), face, v);
        break;
    }
    case 6:
        if (select == kSelectA)
            out = Lerp(Triangle(S(0), S(2), S(3), v, w), Triangle(S(1), S(4), S(6), v, w), u);
        else if (select == kSelectB)
            out = Lerp(Triangle(S(0), S(1), S(2), u, v), Triangle(S(3), S(6), S(5), u, v), w);
        else
            out = Lerp(Triangle(S(0), S(1), S(3), u, w), Triangle(S(2), S(4), S(5), u, w), v);
        break;
    case 7:
        out = Lerp(Lerp(Lerp(S(0), S(1), u), Lerp(S(3), S(6), u), w), Triangle(S(2), S(5), S(4), w, u), v);
        break;
    default: // 8, the full cube; its fractions are never mirrored
        out = Lerp(Lerp(Lerp(S(0), S(1), u), Lerp(S(2), S(4), u), v),
                   Lerp(Lerp(S(3), S(6), u), Lerp(S(5), S(7), u), v), w);
        break;
    }
    return true;
}

void Scene::ReadIrradiance(const uint8_t* data, size_t size, const char* name) {
    if (name == nullptr) name = "";
    // A file cut short (or lying about its counts) keeps the records before
    // the cut; the rest is dropped with one line, since the zones after it
    // then light moving things with the default sample.
    auto cutShort = [name, size](uint32_t record, uint64_t offset) {
        KYV_LOG_WARNING(
            "Scene: irradiance file '%s' (%zu bytes) is cut short in record %u at byte %llu; it and "
            "the records after it are dropped",
            name, size, record, (unsigned long long)offset);
    };
    if (data == nullptr) return;
    if (size < 8) return cutShort(0, 0);
    if (ReadLeU32(data) != kIrradianceVersion) return;
    const uint32_t recordCount = ReadLeU32(data + 4);
    uint64_t offset = 8;
    // Every record takes at least 56 bytes or ends the loop, so a lying
    // count cannot spin.
    for (uint32_t record = 0; record < recordCount; ++record) {
        if (uint64_t(size) - offset < 4) return cutShort(record, offset);
        const uint32_t index = ReadLeU32(data + offset);
        SceneZone* zone = nullptr;
        for (const ZoneEntry& entry : m_zones)
            if (entry.m_zone != nullptr && entry.m_index == index) zone = entry.m_zone;
        if (zone == nullptr) break; // the rest of the file is not read
        const uint32_t bytes = zone->LoadIrradiance(data + offset + 4, size_t(uint64_t(size) - offset - 4));
        if (bytes == 0) return cutShort(record, offset);
        offset += 4 + uint64_t(bytes);
    }
}

void Scene::LoadIrradianceFile(const char* path) {
    if (path == nullptr) return;
    PathString name(path);
    // A name cut short would read some other file.
    if (name.Length() != std::strlen(path) || name.Length() + 4 > 251) return;
    name.Append(".ird");
    FileServer* files = GetFileServer();
    void* buffer = nullptr;
    uint32_t size = 0;
    // A missing file is no error and LoadFile reports none.
    if (files == nullptr || !files->LoadFile(name.c_str(), &buffer, &size, nullptr)) return;
    ReadIrradiance(static_cast<const uint8_t*>(buffer), size, name.c_str());
    ReadBuffers::Free(buffer);
}

Vec3 Scene::GetAmbientAt(const Vec3& point) const {
    const Vec3 kFallback{0.5f, 0.5f, 0.5f};
    const Vec3 wrapped = WrapPosition(point);
    const int slot = FindZone(wrapped);
    if (slot < 0 || size_t(slot) >= m_zones.size() || m_zones[size_t(slot)].m_zone == nullptr)
        return kFallback;
    IrradianceSample sample;
    if (!m_zones[size_t(slot)].m_zone->SampleIrradiance(wrapped, sample)) return kFallback;
    const float* f = sample.m_values;
    return Vec3{std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]) + f[3],
                std::sqrt(f[4] * f[4] + f[5] * f[5] + f[6] * f[6]) + f[7],
                std::sqrt(f[8] * f[8] + f[9] * f[9] + f[10] * f[10]) + f[11]};
}

} // namespace kyv
