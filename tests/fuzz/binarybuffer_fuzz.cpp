// Fuzz target: reads from the binary buffer that saved state comes back
// through. The first byte says how many of the following bytes are read
// operations (one byte each); the rest of the input is the buffer's content.
// After every operation the read position must stay within the size, and
// every C string must be terminated inside its destination.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "core/BinaryBuffer.h"

namespace fuzz_binarybuffer {

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    if (size == 0) return 0;
    const size_t opCount = std::min<size_t>(data[0], size - 1);
    const uint8_t* ops = data + 1;
    const uint8_t* content = ops + opCount;
    const uint32_t contentSize = uint32_t(size - 1 - opCount);

    fuzz::Reached();
    BinaryBuffer buffer;
    if (!buffer.Write(content, contentSize)) std::abort();
    for (size_t i = 0; i < opCount; ++i) {
        const uint8_t op = ops[i];
        const uint32_t before = buffer.GetReadPos();
        switch (op & 7) {
        case 0: {
            uint32_t value;
            buffer.ReadValue(value);
            break;
        }
        case 1: {
            uint8_t bytes[32];
            const uint32_t length = op >> 3;
            if (!buffer.Read(bytes, length) && buffer.GetReadPos() != before) std::abort();
            break;
        }
        case 2: {
            Matrix4 matrix;
            buffer.ReadMatrix43(matrix);
            break;
        }
        case 3: {
            char text[BinaryBuffer::kCStringCapacity];
            std::memset(text, 'x', sizeof text);
            text[0] = 0;
            buffer.ReadCString(text);
            if (strnlen(text, sizeof text) >= sizeof text) std::abort();
            break;
        }
        case 4: {
            // A small destination, cut where it ends.
            const uint32_t capacity = (op >> 3) + 1;
            char* text = static_cast<char*>(std::malloc(capacity));
            text[0] = 0;
            buffer.ReadCString(text, capacity);
            if (strnlen(text, capacity) >= capacity) std::abort();
            std::free(text);
            break;
        }
        case 5: {
            std::string text;
            buffer.ReadString(text);
            break;
        }
        case 6:
            // Positions around and beyond the end.
            buffer.SetReadPos(uint32_t(op >> 3) * 7u + (op & 0x80 ? buffer.GetSize() : 0u));
            break;
        default:
            if (op & 0x80)
                buffer.Resize(buffer.GetSize() / 2);
            else
                buffer.Rewind();
            break;
        }
        if (buffer.GetReadPos() > buffer.GetSize()) std::abort();
    }
    return 0;
}

} // namespace fuzz_binarybuffer
