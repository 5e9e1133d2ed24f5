#pragma once
// Shared helpers of the script tests.
#include <string>

namespace kyv::test {

// Removes the position the language puts before errors raised under a
// script function: `[string "name"]:1: `.
inline std::string WithoutPosition(std::string text) {
    if (text.rfind("[string \"", 0) == 0) {
        const size_t colon = text.find("]:");
        const size_t next = colon == std::string::npos ? colon : text.find(": ", colon + 2);
        if (next != std::string::npos) text.erase(0, next + 2);
    }
    return text;
}

} // namespace kyv::test
