// Fuzz target: symbol names as the crash report's stack text demangles them
// (any bytes after "_Z"). The text must stay within its buffer and be
// terminated, refused or not.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "platform/crash/Demangle.h"

namespace fuzz_demangle {

kyv::crash::DemangleWorkspace g_workspace;
char g_out[1024];
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string name = "_Z";
    name.append(reinterpret_cast<const char*>(data), size);
    kyv::fuzz::Reached();
    // The report's buffer and one that most texts overflow.
    for (size_t capacity : {sizeof(g_out), size_t(24)}) {
        const bool ok = kyv::crash::Demangle(name.c_str(), g_out, capacity, g_workspace);
        const size_t length = strnlen(g_out, capacity);
        if (length >= capacity || (!ok && length != 0)) std::abort();
    }
    return 0;
}

} // namespace fuzz_demangle
