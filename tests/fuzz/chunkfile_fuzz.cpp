// Fuzz target: the chunk-file container. Each input is parsed as a chunk file
// held in memory; every chunk of an admitted file is looked up and all of its
// bytes are read, so data outside the image shows up under the sanitizer.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"

namespace fuzz_chunkfile {

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;

    fuzz::Reached();
    ChunkFile file;
    if (ChunkFile::Parse("fuzz.chunks", file, data, size) != CHUNKFILE_OK) {
        if (file.IsValid()) std::abort(); // a refused file leaves the view empty
        return 0;
    }
    file.GetTypeName();
    file.HasType("CAMERAS");
    file.GetVersion();
    uint32_t sum = 0;
    for (uint32_t i = 0; i <= file.GetChunkCount(); ++i) { // one past the end on purpose
        ChunkRecord record;
        const bool present = file.GetChunk(i, record);
        const uint8_t* bytes = file.GetChunkData(i);
        if (!present) {
            if (bytes != nullptr || i < file.GetChunkCount()) std::abort();
            continue;
        }
        if (file.GetChunkSize(i) != record.size || file.GetChunkKind(i) != record.kind) std::abort();
        for (uint32_t b = 0; b < record.size; ++b) sum += bytes[b];
        if (file.FindChunk(record.kind, i) != int32_t(i)) std::abort();
    }
    volatile uint32_t sink = sum;
    (void)sink;
    return 0;
}

} // namespace fuzz_chunkfile
