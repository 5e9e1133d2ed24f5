// Fuzz target: the package reader. Each input is written as a file and
// opened as a package; every entry it admits is looked up by name and read
// back, whole and into a buffer of exactly its size. The unpack thread runs,
// as it does in the game.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "core/MemoryHeap.h"
#include "core/Package.h"
#include "core/ReadBuffers.h"

namespace fuzz_package {

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        fuzz::Setup();
        ReadBuffers::Create();
        StartUnpackThread();
        std::atexit([] { StopUnpackThread(); }); // before the heap goes at exit
        return fuzz::TempRoot() + "/input.pak";
    }();
    if (!fuzz::WriteFile(path, data, size)) return 0;

    fuzz::Reached();
    Package package;
    if (!package.Open(path.c_str())) return 0;
    const int32_t count = int32_t(package.GetEntryCount());
    for (int32_t i = 0; i < count; ++i) {
        const char* name = package.GetEntryName(i);
        const PackageEntry* entry = package.GetEntry(i);
        if (name == nullptr || entry == nullptr) std::abort(); // admitted entries have both
        if (package.FindEntry(name) < 0) std::abort();         // and are found by their name

        uint32_t readSize = 0;
        uint64_t time = 0;
        if (void* block = package.ReadEntryAlloc(i, &readSize, &time)) {
            if (readSize != entry->unpackedSize) std::abort();
            GetGlobalHeap()->Free(block);
        }
        // Exactly the entry's size from malloc, so a write past it is caught.
        if (entry->unpackedSize <= (1u << 24)) {
            void* exact = std::malloc(entry->unpackedSize ? entry->unpackedSize : 1);
            package.ReadEntry(exact, i, entry->unpackedSize);
            std::free(exact);
        }
    }
    return 0;
}

} // namespace fuzz_package
