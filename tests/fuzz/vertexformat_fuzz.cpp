// Fuzz target: vertex-format texts of model and asset files. Each input is
// parsed as one text; a format it names must print to a name that parses
// back to the same word. The first four bytes are also read as a word, whose
// name and stream counts must stay inside their buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "render/VertexFormats.h"

namespace fuzz_vertexformat {

using namespace kyv;
using namespace kyv::rend;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::Reached();
    char name[kVertexFormatNameSize];
    const uint32_t word = ParseVertexFormat(text.c_str());
    if (word != 0) {
        VertexFormatName(word, name);
        if (ParseVertexFormat(name) != word)
            std::abort();
        if (CountVertexStreams(word) == 0 && IsMultiStreamFormat(word) && FirstVertexStream(word) != 0)
            std::abort();
    }
    if (size >= 4) {
        uint32_t raw = 0;
        std::memcpy(&raw, data, 4);
        VertexFormatName(raw, name);
        if (std::strlen(name) >= sizeof name)
            std::abort();
        for (uint32_t s = 0; s < kMaxVertexStreams; ++s)
            if (StreamFormatCode(raw, s) >= kVertexFormatCount)
                std::abort();
    }
    return 0;
}

} // namespace fuzz_vertexformat
