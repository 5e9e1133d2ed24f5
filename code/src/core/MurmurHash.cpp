#include "core/MurmurHash.h"

#include <cstring>

namespace kyv {

namespace {

constexpr uint32_t kM = kMurmurHash2Multiplier;
constexpr int kR = 24;
constexpr size_t kPrefetchDistance = 1024;

// A little-endian 32-bit word from any address.
inline uint32_t LoadLE32(const uint8_t* p) {
    uint32_t k;
    std::memcpy(&k, p, sizeof(k));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    k = __builtin_bswap32(k);
#endif
    return k;
}

inline uint32_t MixBlock(uint32_t h, uint32_t k) {
    k *= kM;
    k ^= k >> kR;
    k *= kM;
    return (h * kM) ^ k;
}

// The block loop and the tail of one range.
inline uint32_t MixRange(const uint8_t* bytes, size_t length, uint32_t h) {
    // The hash is one long chain of dependent multiplies, which leaves the
    // out-of-order core too few loads in flight to hide memory latency on
    // large ranges; the line a few hundred bytes ahead is requested early.
    while (length >= kPrefetchDistance + 64) {
        __builtin_prefetch(bytes + kPrefetchDistance);
        for (int i = 0; i < 64; i += 8) {
            const uint32_t k0 = LoadLE32(bytes + i);
            const uint32_t k1 = LoadLE32(bytes + i + 4);
            h = MixBlock(MixBlock(h, k0), k1);
        }
        bytes += 64;
        length -= 64;
    }
    // Two blocks per pass keep the loads ahead of the multiply chain.
    while (length >= 8) {
        const uint32_t k0 = LoadLE32(bytes);
        const uint32_t k1 = LoadLE32(bytes + 4);
        h = MixBlock(MixBlock(h, k0), k1);
        bytes += 8;
        length -= 8;
    }
    if (length >= 4) {
        h = MixBlock(h, LoadLE32(bytes));
        bytes += 4;
        length -= 4;
    }
    switch (length) {
    case 3:
        h ^= uint32_t(bytes[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= uint32_t(bytes[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= uint32_t(bytes[0]);
        h *= kM;
        break;
    default:
        break;
    }
    return h;
}

} // namespace

uint32_t MurmurHash2(const void* data, size_t length, uint32_t seed) {
    const uint32_t h = seed ^ static_cast<uint32_t>(length);
    if (data == nullptr) length = 0;
    return MurmurHash2_Final(MixRange(static_cast<const uint8_t*>(data), length, h));
}

void MurmurHash2_Update(const void* data, MurmurHash2State& state, size_t length) {
    if (state.hash == 0) state.hash = state.seed ^ static_cast<uint32_t>(length);
    if (data == nullptr) return;
    state.hash = MixRange(static_cast<const uint8_t*>(data), length, state.hash);
}

} // namespace kyv
