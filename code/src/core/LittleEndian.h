#pragma once
// Little-endian values read from a byte image: the file and wire formats keep
// their stored byte order on every host. The caller has checked that the
// bytes are there. Pure functions; any thread.
#include <bit>
#include <cstdint>

namespace kyv {

inline uint16_t ReadLeU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t ReadLeU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline float ReadLeF32(const uint8_t* p) {
    return std::bit_cast<float>(ReadLeU32(p));
}

} // namespace kyv
