#pragma once
// Reading the words of the data tools' line-based texts: numbers that must
// each be a whole word. Header-only, shared by the tool libraries.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace kyv::tools {

// count floats, each a whole word; false at the first missing or malformed.
inline bool ReadWordFloats(std::istringstream& in, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        std::string word;
        if (!(in >> word)) return false;
        char* end = nullptr;
        out[i] = std::strtof(word.c_str(), &end);
        if (end == word.c_str() || *end != 0) return false;
    }
    return true;
}

// An unsigned 32-bit whole word in the base (0: as the word's prefix says);
// false for a missing word, a sign, trailing characters or a value past
// 32 bits.
inline bool ReadWordU32(std::istringstream& in, uint32_t* out, int base) {
    std::string word;
    if (!(in >> word) || word[0] == '-') return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(word.c_str(), &end, base);
    if (end == word.c_str() || *end != 0 || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

// A signed 32-bit whole word (decimal, or hexadecimal after 0x); false for a
// missing word, trailing characters or a value outside 32 bits.
inline bool ReadWordI32(std::istringstream& in, int32_t* out) {
    std::string word;
    if (!(in >> word)) return false;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 0);
    if (end == word.c_str() || *end != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int32_t(v);
    return true;
}

} // namespace kyv::tools
