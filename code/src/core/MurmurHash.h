#pragma once
// MurmurHash2, the engine's general 32-bit hash of byte ranges (multiplier
// 0x5bd1e995, shift 24; 4-byte blocks read as little-endian words).
//
// The one-shot form is the published algorithm. The incremental form mixes
// ranges one call at a time into a running hash and leaves the final mix to
// the caller. It is not the same as hashing the concatenated ranges:
// - every call mixes its own 1 to 3 trailing bytes, so ranges whose lengths
//   are not multiples of 4 hash differently from one call over the whole;
// - the seed is combined with the length of the first call only (the call
//   that finds the running hash 0);
// - a running hash that happens to reach 0 is combined with the seed again at
//   the next call.
// Ranges of whole 4-byte blocks hash like one call over the concatenation.
#include <cstddef>
#include <cstdint>

namespace kyv {

inline constexpr uint32_t kMurmurHash2Multiplier = 0x5bd1e995u;

// The incremental state; a new state is {seed, 0}.
struct MurmurHash2State {
    uint32_t seed = 0;
    uint32_t hash = 0;
};

// The published MurmurHash2 of length bytes with the given seed. The seed is
// combined with the length taken modulo 2^32. Null data mixes no bytes.
uint32_t MurmurHash2(const void* data, size_t length, uint32_t seed);

// Mixes length bytes into state.hash without the final mix. When state.hash
// is 0 it first becomes seed XOR length (of this call). Null data mixes no
// bytes.
void MurmurHash2_Update(const void* data, MurmurHash2State& state, size_t length);

// The final mix: h ^= h >> 13; h *= m; h ^= h >> 15.
constexpr uint32_t MurmurHash2_Final(uint32_t hash) {
    hash ^= hash >> 13;
    hash *= kMurmurHash2Multiplier;
    hash ^= hash >> 15;
    return hash;
}

} // namespace kyv
