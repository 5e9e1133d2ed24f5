#pragma once
// Ordering of the render queue's pass lists and the frame-debugger markers
// that bracket each pass.
//
// A pass list holds 16-bit indices of render objects; sorting moves those
// indices only. Opaque passes (0, 1, 4, 5) sort by key, stably: geometry sort
// id, technique id, the 64-bit material key (high word first), then the
// object's wrap index. Skydome, transparency and heat haze (3, 11, 12) sort
// far to near, stably; land details (7) far to near without a fixed order of
// equal distances. The other passes keep their submission order.
//
// Limits: a list holds at most kMaxSortedEntries indices (longer lists are
// left as they are, with an assert); every index must be below the length
// of the key, distance and wrap arrays. Zero of either sign is one distance;
// a NaN distance orders beyond the infinity of its sign (a positive NaN
// first). Equal distances of the land details pass also keep their order:
// that is one of the orders the pass allows.
//
// Threads: one thread sorts at a time (the thread that draws, or the main
// thread while no render task runs): the sorts share one scratch area.
// Markers go to the device, which the calling thread must hold.
#include <cstdint>

namespace kyv::rend {

struct RenderObject;

// The queue's sort key: four unsigned words.
struct SortKey {
    uint32_t geometry = 0;  // the geometry's sort id
    uint32_t technique = 0; // the technique id of the technique pass
    uint32_t keyLow = 0;    // the material key of that technique, low half
    uint32_t keyHigh = 0;   // high half
};

// How a pass's list is ordered.
enum class PassOrder : uint8_t {
    Submission,       // drawn as submitted
    ByKey,            // ascending key, stable
    FarFirstStable,   // descending distance, equal distances in submission order
    FarFirstUnstable, // descending distance, equal distances in no fixed order
};

// The order rule of a pass (Submission past pass 12).
PassOrder PassOrderOf(uint32_t pass);
// The marker name of a pass ("Opacity pass", ...); null past pass 12.
const char* PassMarkerName(uint32_t pass);

// Negative, zero or positive as a orders before, equal to or after b:
// geometry, then technique, then the material key as one unsigned 64-bit
// number. The wrap index, which breaks the remaining ties, is the caller's.
int32_t CompareSortKeys(const SortKey& a, const SortKey& b);

// What the sorts read, indexed by object index. wrapIndices may be null
// (ties then stay in submission order).
struct PassSortSource {
    const SortKey* keys = nullptr;
    const float* distances = nullptr;
    const uint8_t* wrapIndices = nullptr;
};

constexpr uint32_t kMaxSortedEntries = 24576;

// Orders count indices of list by the rule of pass.
void SortPassList(uint16_t* list, uint32_t count, uint32_t pass, const PassSortSource& source);
// The three rules on their own (the benchmark and the queue's dump use them).
void SortByKey(uint16_t* list, uint32_t count, const PassSortSource& source);
void SortByDistanceStable(uint16_t* list, uint32_t count, const float* distances);
void SortByDistanceUnstable(uint16_t* list, uint32_t count, const float* distances);

// Opens the pass's marker on the device (colour 0); a pass past 12 opens
// none and returns false. Whoever opened it closes it (EndPassMarker).
bool BeginPassMarker(uint32_t pass);
void EndPassMarker();

} // namespace kyv::rend
