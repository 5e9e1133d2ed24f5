// Pass list ordering over compact records: each entry's key (or distance)
// is copied next to its object index and list position, the records are
// sorted as plain values (distances by radix passes over their key), and the
// object indices written back in order.
#include "render/PassSort.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "render/RenderDevice.h"

namespace kyv::rend {
namespace {

constexpr uint32_t kPassCountSorted = 13;

const char* const kMarkerNames[kPassCountSorted] = {
    "ShadowMap generation pass",
    "Cubemap pass",
    "Image processing pass",
    "SkyDome pass",
    "Depth pass",
    "Opacity pass",
    "Occlusion tests pass",
    "Land details pass",
    "Projectors pass",
    "Decals pass",
    "Occluders pass",
    "Transparency pass",
    "HeatHaze pass",
};

constexpr PassOrder kOrders[kPassCountSorted] = {
    PassOrder::ByKey,          PassOrder::ByKey,      PassOrder::Submission, PassOrder::FarFirstStable,
    PassOrder::ByKey,          PassOrder::ByKey,      PassOrder::Submission, PassOrder::FarFirstUnstable,
    PassOrder::Submission,     PassOrder::Submission, PassOrder::Submission, PassOrder::FarFirstStable,
    PassOrder::FarFirstStable,
};

// The sorts copy what they compare into records of their own, so that the
// comparisons read one contiguous array instead of the queue's arrays through
// the indices. Every record ends with the entry's position in the list, which
// makes the keys unique: any sort of them keeps equal objects in submission
// order. Only the thread that draws sorts, so one area serves all calls.
struct KeyRecord {
    uint64_t geometryTechnique; // geometry << 32 | technique
    uint64_t material;          // high word << 32 | low word
    uint32_t wrapPosition;      // wrap index << 16 | position in the list
    uint16_t object;
    bool operator<(const KeyRecord& o) const {
        if (geometryTechnique != o.geometryTechnique) return geometryTechnique < o.geometryTechnique;
        if (material != o.material) return material < o.material;
        return wrapPosition < o.wrapPosition;
    }
};
static_assert(kMaxSortedEntries <= 0x10000, "positions fit 16 bits");

KeyRecord g_keyRecords[kMaxSortedEntries];
// Distance records: the distance as a descending unsigned key << 32 |
// position << 16 | object, and a second area for the radix passes.
uint64_t g_distanceRecords[kMaxSortedEntries];
uint64_t g_distanceScratch[kMaxSortedEntries];

// Below this many entries a comparison sort beats the radix passes' fixed
// cost (four histograms of 256 counts).
constexpr uint32_t kRadixMinEntries = 64;

// An unsigned key that orders as the distance does, the greatest first.
// Zero of either sign is one distance; a NaN orders beyond the infinities.
uint32_t FarFirstKey(float distance) {
    if (distance == 0.0f) distance = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &distance, sizeof bits);
    const uint32_t ascending = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    return ~ascending;
}

// The records ordered by their key (the upper 32 bits), a byte at a time
// from the lowest: every pass keeps the order of equal bytes, so equal keys
// stay in list order, as the position bits would order them. A byte that is
// the same in every record needs no pass. Answers the area holding the
// result (the records' or the scratch area).
//
// Distances crowd into a few values of their upper bytes, and a run of
// records into one bucket makes each step wait for the last one's count.
// So the counts are kept twice (even and odd records), and each pass fills
// its buckets from both ends at once: the first half of the records from a
// bucket's start forwards, the second half from its end backwards, which
// leaves both halves in their order and meets in the middle.
using ByteCounts = uint32_t[2][4][256];

// Counts the bytes of a record's key, in the even or odd set.
inline void CountKeyBytes(ByteCounts& counts, uint32_t i, uint32_t key) {
    uint32_t(&c)[4][256] = counts[i & 1];
    ++c[0][key & 0xFF];
    ++c[1][(key >> 8) & 0xFF];
    ++c[2][(key >> 16) & 0xFF];
    ++c[3][key >> 24];
}

uint64_t* RadixSortByKey(uint32_t count, const ByteCounts& counts) {
    uint64_t* from = g_distanceRecords;
    uint64_t* to = g_distanceScratch;
    const uint32_t half = count / 2;
    for (uint32_t pass = 0; pass < 4; ++pass) {
        const uint32_t shift = 32 + 8 * pass;
        const uint32_t first = uint32_t(from[0] >> shift) & 0xFF;
        if (counts[0][pass][first] + counts[1][pass][first] == count) continue;
        uint32_t front[256], back[256];
        uint32_t start = 0;
        for (uint32_t b = 0; b < 256; ++b) {
            front[b] = start;
            start += counts[0][pass][b] + counts[1][pass][b];
            back[b] = start;
        }
        for (uint32_t i = 0, j = count; i < half; ++i) {
            const uint64_t a = from[i];
            const uint64_t z = from[--j];
            to[front[(a >> shift) & 0xFF]++] = a;
            to[--back[(z >> shift) & 0xFF]] = z;
        }
        if (count & 1) { // the middle record, between the halves
            const uint64_t m = from[half];
            to[front[(m >> shift) & 0xFF]++] = m;
        }
        std::swap(from, to);
    }
    return from;
}

void SortByDistance(uint16_t* list, uint32_t count, const float* distances) {
    const uint64_t* sorted = g_distanceRecords;
    if (count < kRadixMinEntries) {
        for (uint32_t i = 0; i < count; ++i)
            g_distanceRecords[i] =
                (uint64_t(FarFirstKey(distances[list[i]])) << 32) | (uint64_t(i) << 16) | list[i];
        std::sort(g_distanceRecords, g_distanceRecords + count);
    } else {
        ByteCounts counts = {};
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t key = FarFirstKey(distances[list[i]]);
            g_distanceRecords[i] = (uint64_t(key) << 32) | (uint64_t(i) << 16) | list[i];
            CountKeyBytes(counts, i, key);
        }
        sorted = RadixSortByKey(count, counts);
    }
    for (uint32_t i = 0; i < count; ++i) list[i] = uint16_t(sorted[i]);
}

} // namespace

PassOrder PassOrderOf(uint32_t pass) {
    return pass < kPassCountSorted ? kOrders[pass] : PassOrder::Submission;
}

const char* PassMarkerName(uint32_t pass) {
    return pass < kPassCountSorted ? kMarkerNames[pass] : nullptr;
}

int32_t CompareSortKeys(const SortKey& a, const SortKey& b) {
    if (a.geometry != b.geometry) return a.geometry < b.geometry ? -1 : 1;
    if (a.technique != b.technique) return a.technique < b.technique ? -1 : 1;
    const uint64_t ma = (uint64_t(a.keyHigh) << 32) | a.keyLow;
    const uint64_t mb = (uint64_t(b.keyHigh) << 32) | b.keyLow;
    if (ma != mb) return ma < mb ? -1 : 1;
    return 0;
}

void SortByKey(uint16_t* list, uint32_t count, const PassSortSource& source) {
    if (!list || count < 2 || !source.keys) return;
    assert(count <= kMaxSortedEntries); // lists live in a store of that size
    if (count > kMaxSortedEntries) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t object = list[i];
        const SortKey& key = source.keys[object];
        const uint32_t wrap = source.wrapIndices ? source.wrapIndices[object] : 0;
        g_keyRecords[i] = {(uint64_t(key.geometry) << 32) | key.technique,
                           (uint64_t(key.keyHigh) << 32) | key.keyLow, (wrap << 16) | i, object};
    }
    std::sort(g_keyRecords, g_keyRecords + count);
    for (uint32_t i = 0; i < count; ++i) list[i] = g_keyRecords[i].object;
}

void SortByDistanceStable(uint16_t* list, uint32_t count, const float* distances) {
    if (!list || count < 2 || !distances) return;
    assert(count <= kMaxSortedEntries);
    if (count > kMaxSortedEntries) return;
    SortByDistance(list, count, distances);
}

void SortByDistanceUnstable(uint16_t* list, uint32_t count, const float* distances) {
    // Any order of equal distances will do; the stable one is as fast.
    SortByDistanceStable(list, count, distances);
}

void SortPassList(uint16_t* list, uint32_t count, uint32_t pass, const PassSortSource& source) {
    switch (PassOrderOf(pass)) {
    case PassOrder::ByKey:
        SortByKey(list, count, source);
        break;
    case PassOrder::FarFirstStable:
        SortByDistanceStable(list, count, source.distances);
        break;
    case PassOrder::FarFirstUnstable:
        SortByDistanceUnstable(list, count, source.distances);
        break;
    case PassOrder::Submission:
        break;
    }
}

bool BeginPassMarker(uint32_t pass) {
    const char* name = PassMarkerName(pass);
    if (!name) return false;
    if (gfx::Device* device = Globals().device) device->BeginEvent(0, name);
    return true;
}

void EndPassMarker() {
    if (gfx::Device* device = Globals().device) device->EndEvent();
}

} // namespace kyv::rend
