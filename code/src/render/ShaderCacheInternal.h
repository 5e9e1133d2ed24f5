#pragma once
// The checked layout of a shader cache file, shared by the decoder and the
// material manager's loader, which copies the blocks straight into its own
// buffers. Any thread; no state.
#include <cstddef>
#include <cstdint>

#include "render/MaterialManager.h"

namespace kyv::rend {

constexpr uint32_t kShaderCacheHeaderSize = 28;
constexpr uint32_t kShaderCodeAlign = 16;

// Pointers into a cache file whose every size, count and sum agree.
struct ShaderCacheView {
    uint32_t sourceHash = 0;
    uint32_t globalHash = 0;
    uint32_t codeSize = 0;   // C
    uint32_t namesSize = 0;  // N
    uint32_t nameCount = 0;  // K
    uint32_t entryCount = 0; // E
    const uint8_t* code = nullptr;
    const char* names = nullptr;
    const uint8_t* hashes = nullptr; // K little-endian words
    const uint8_t* pairs = nullptr;  // E {name count, code size} pairs
};

// NotCache: shorter than the tag or another tag. Damaged: shorter than the
// header, sizes out of range (0 < N < 1 MB, 0 < C < 5 MB, 0 < E <= 2560),
// a file shorter or longer than its blocks, names that do not end in N or
// whose count is not K, entry pairs whose names do not add up to K or whose
// padded code sizes do not add up to C.
ShaderCacheStatus ParseShaderCacheView(const void* data, size_t size, ShaderCacheView* out);

inline uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t PadTo(uint64_t value, uint64_t align) { return (value + align - 1) / align * align; }

} // namespace kyv::rend
