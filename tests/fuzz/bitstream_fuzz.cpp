// Fuzz target: reads a received packet through the bit stream and the delta
// coder. The first byte says how many of the following bytes are read
// operations (one byte each, some followed by an argument byte); the rest of
// the input is the packet. Operations: plain reads of every width, texts
// into buffers of exact sizes, the packed forms, peeks, rewinds, a write
// (which must move the stream off the packet), and delta records read with
// no baseline and with a baseline cut from the packet at a chosen byte.
// After every operation the read cursor stays within the length and every
// text is terminated inside its buffer; a refused bit read leaves its
// destination untouched; the packet is never written.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"

namespace fuzz_bitstream {

using kyvNet::BitStream;
using kyvNet::BitStreamDelta;

void CheckCursor(const BitStream& s) {
    if (s.GetReadCursor() < 0 || s.GetReadCursor() > s.GetLength()) std::abort();
}

void CheckText(const char* text, size_t size) {
    if (strnlen(text, size) >= size) std::abort();
}

// Every kind of delta-coded value, in the order a networked state uses them.
void ReadRecord(BitStreamDelta& d) {
    (void)d.ReadU8();
    (void)d.ReadU16();
    (void)d.ReadU32();
    (void)d.ReadF32();
    (void)d.ReadBool();
    char text[BitStreamDelta::kStringMax];
    std::memset(text, 'x', sizeof text);
    d.ReadString(text);
    CheckText(text, sizeof text);
    (void)d.ReadCompressedVec3();
    (void)d.ReadCompressedQuat();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (kyv::fuzz::Setup(), true);
    (void)ready;
    if (size == 0) return 0;
    const size_t opCount = std::min<size_t>(data[0], size - 1);
    const uint8_t* ops = data + 1;
    const uint8_t* packet = ops + opCount;
    const uint32_t packetSize = uint32_t(size - 1 - opCount);
    const std::vector<uint8_t> original(packet, packet + packetSize);

    kyv::fuzz::Reached();
    BitStream stream(packet, packetSize);
    for (size_t i = 0; i < opCount; ++i) {
        const uint8_t op = ops[i];
        const int32_t before = stream.GetReadCursor();
        switch (op & 15) {
        case 0: {
            // Up to 31 whole bytes of bits, into a buffer of exactly that size.
            const int32_t bits = (op >> 4) * 17 - 8;
            const size_t bytes = bits > 0 ? size_t(bits + 7) / 8 : 1;
            // Pre-filled: a refused read must leave every byte as it was.
            auto* buffer = static_cast<uint8_t*>(std::malloc(bytes));
            std::memset(buffer, 0xA5, bytes);
            if (!stream.ReadBits(buffer, bits)) {
                if (stream.GetReadCursor() != before) std::abort();
                for (size_t k = 0; k < bytes; ++k)
                    if (buffer[k] != 0xA5) std::abort();
            }
            std::free(buffer);
            break;
        }
        case 1:
            (void)stream.ReadBool();
            break;
        case 2: {
            uint8_t u8 = 0;
            uint16_t u16 = 0;
            uint32_t u32 = 0;
            float f = 0;
            const bool ok = (op & 0x30) == 0x00   ? stream.ReadU8Checked(u8)
                            : (op & 0x30) == 0x10 ? stream.ReadU16Checked(u16)
                            : (op & 0x30) == 0x20 ? stream.ReadU32Checked(u32)
                                                  : stream.ReadF32Checked(f);
            if (ok != stream.IsOk()) std::abort();
            break;
        }
        case 3:
            (void)stream.ReadU64();
            break;
        case 4: {
            // A text into a buffer of 1..16 bytes, cut where it ends.
            const int32_t maximum = (op >> 4) + 1;
            auto* text = static_cast<char*>(std::malloc(size_t(maximum)));
            std::memset(text, 'x', size_t(maximum));
            stream.ReadString(text, maximum);
            CheckText(text, size_t(maximum));
            if (!stream.IsOk()) std::abort();
            std::free(text);
            break;
        }
        case 5:
            (void)stream.ReadCompressedVec3();
            break;
        case 6:
            (void)stream.ReadCompressedQuat();
            break;
        case 7:
            (void)stream.ReadTransform();
            break;
        case 8:
            for (int k = 0; k <= (op >> 4); ++k) (void)stream.PeekBitUnchecked();
            break;
        case 9: {
            BitStream full;
            BitStreamDelta d(nullptr, &full, nullptr, &stream);
            ReadRecord(d);
            break;
        }
        case 10: {
            // The baseline: the packet from the byte named by the next op.
            const uint32_t at = i + 1 < opCount ? ops[++i] : 0;
            const uint32_t start = std::min(at, packetSize);
            BitStream baseline(packet + start, packetSize - start);
            BitStream full;
            BitStreamDelta d(&baseline, &full, nullptr, (op & 0x10) ? &stream : nullptr);
            ReadRecord(d);
            CheckCursor(baseline);
            break;
        }
        case 11:
            stream.Rewind();
            break;
        case 12:
            stream.WriteU16(uint16_t(op * 257));
            // The received bytes are never written: the write moved the
            // stream onto a copy.
            if (stream.GetData() == packet) std::abort();
            break;
        default: {
            // A whole text of any length into the coder's buffer size.
            char text[BitStreamDelta::kStringMax];
            stream.ReadString(text, sizeof text);
            CheckText(text, sizeof text);
            break;
        }
        }
        CheckCursor(stream);
    }
    if (packetSize > 0 && std::memcmp(original.data(), packet, packetSize) != 0) std::abort();
    return 0;
}

} // namespace fuzz_bitstream
