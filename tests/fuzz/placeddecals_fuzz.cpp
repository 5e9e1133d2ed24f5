// Fuzz target: a placed-decal file (decals.dat of a decal folder). Each input
// is decoded as a folder's file. The records must be whole (never more than
// the bytes after the header hold), every name must end by byte 31, and
// writing the records again with the level generator's writer and decoding
// that must give the same records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "scene/DecalPlacedFile.h"
#include "tools/levelgen/LevelGenDecals.h"

namespace fuzz_placeddecals {

using namespace kyv;

levelgen::PlacedDecalDesc ToDesc(const PlacedDecalRecord& r) {
    levelgen::PlacedDecalDesc d;
    d.name = r.m_name;
    const Vec3* axes[3] = {&r.m_centre, &r.m_normal, &r.m_tangent};
    float* out[3] = {d.centre, d.normal, d.tangent};
    for (int a = 0; a < 3; ++a) {
        out[a][0] = axes[a]->x;
        out[a][1] = axes[a]->y;
        out[a][2] = axes[a]->z;
    }
    d.width = r.m_width;
    d.depth = r.m_depth;
    d.length = r.m_length;
    d.alpha = r.m_alpha;
    d.flags = r.m_flags;
    return d;
}

bool SameBits(const PlacedDecalRecord& a, const PlacedDecalRecord& b) {
    // Compared field by field as bits: NaNs in the input must compare equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;

    fuzz::Reached();
    std::vector<PlacedDecalRecord> records;
    const PlacedDecalRead result = DecodePlacedDecalFile(data, size, "levels\\fuzz", records);
    if (result == PlacedDecalRead::Missing) std::abort();
    if (result == PlacedDecalRead::WrongSignature && !records.empty()) std::abort();
    const uint64_t room = size >= 8 ? (uint64_t(size) - 8) / kPlacedDecalRecordBytes : 0;
    if (records.size() > room) std::abort();
    for (const PlacedDecalRecord& r : records)
        if (::strnlen(r.m_name, kPlacedDecalNameBytes) >= kPlacedDecalNameBytes) std::abort();

    std::vector<levelgen::PlacedDecalDesc> descs;
    for (const PlacedDecalRecord& r : records) descs.push_back(ToDesc(r));
    const std::vector<uint8_t> again = levelgen::EncodePlacedDecalFile(descs);
    std::vector<PlacedDecalRecord> reread;
    if (DecodePlacedDecalFile(again.data(), again.size(), "levels\\fuzz", reread) != PlacedDecalRead::Read)
        std::abort();
    if (reread.size() != records.size()) std::abort();
    for (size_t i = 0; i < records.size(); ++i)
        if (!SameBits(records[i], reread[i])) std::abort();
    return 0;
}

} // namespace fuzz_placeddecals
