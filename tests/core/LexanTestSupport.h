#pragma once
// The file loader of the lexer tests: it serves texts from a map instead of
// the disk and records every name it is asked for.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/ReadBuffers.h"

namespace kyv::test {

// Files of the test loader, and the names asked for.
inline std::map<std::string, std::string> g_lexanFiles;
inline std::vector<std::string> g_lexanAsked;

inline bool LexanTestLoader(const char* name, void** buffer, uint32_t* size) {
    g_lexanAsked.emplace_back(name);
    auto it = g_lexanFiles.find(name);
    if (it == g_lexanFiles.end()) return false;
    void* block = ReadBuffers::Alloc(it->second.size() + 1);
    if (block == nullptr) return false;
    std::memcpy(block, it->second.data(), it->second.size());
    *buffer = block;
    *size = uint32_t(it->second.size());
    return true;
}

} // namespace kyv::test
