// Fuzz target: decodes a received datagram body of arbitrary bits with both
// built-in Huffman trees, with the receive buffer's limit of 8000 - 8 bytes.
// The answer and the bytes are those of a plain walk over the bits, one bit
// at a time from the root. A decode that stops at the limit has written
// exactly the limit; one that succeeds consumed every bit, and encoding its
// bytes again gives the input's bits up to the end of the last whole code,
// which decode back to the same bytes. The input is never written.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "net/BitStream.h"
#include "net/Huffman.h"
#include "net/NetByteFrequencies.h"

namespace fuzz_huffman {

using kyvNet::BitStream;
using kyvNet::HuffmanTree;

constexpr uint32_t kMaxBytes = 8000 - 8;

std::vector<uint8_t> Bytes(const BitStream& s) {
    std::vector<uint8_t> bytes(size_t((s.GetLength() + 7) / 8));
    s.CopyOut(bytes.data());
    return bytes;
}

// A byte at each leaf; false when a leaf comes with maxBytes written.
bool WalkBits(const HuffmanTree& tree, const uint8_t* data, uint32_t size, std::vector<uint8_t>& out) {
    const kyvNet::HuffmanNode* node = tree.root;
    for (uint64_t i = 0; i < uint64_t(size) * 8; ++i) {
        node = ((data[i >> 3] >> (i & 7)) & 1) ? node->right : node->left;
        if (node->left) continue;
        if (out.size() == kMaxBytes) return false;
        out.push_back(node->value);
        node = tree.root;
    }
    return true;
}

void Check(const HuffmanTree& tree, const uint8_t* data, uint32_t size) {
    BitStream reader(data, size);
    BitStream decoded;
    const bool ok = kyvNet::Huffman_Decode(reader, tree, decoded, kMaxBytes);
    if (decoded.GetLength() % 8 != 0) std::abort();
    const std::vector<uint8_t> bytes = Bytes(decoded);
    std::vector<uint8_t> walked;
    if (WalkBits(tree, data, size, walked) != ok || walked != bytes) std::abort();
    if (!ok) {
        if (bytes.size() != kMaxBytes) std::abort();
        return;
    }
    if (reader.GetBitsLeft() != 0) std::abort();

    const kyvNet::ByteSpan span{uint32_t(bytes.size()), bytes.data()};
    BitStream encoded;
    if (!kyvNet::Huffman_Encode(tree, &span, 1, encoded)) std::abort();
    // The codes end at most one code's bits (255) short of the input's end.
    const int32_t bits = encoded.GetLength();
    if (bits > int32_t(size) * 8 || int64_t(size) * 8 - bits > 255) std::abort();
    const std::vector<uint8_t> again = Bytes(encoded);
    const size_t whole = size_t(bits / 8);
    if (whole > 0 && std::memcmp(again.data(), data, whole) != 0) std::abort();
    if (bits % 8 != 0) {
        const uint8_t mask = uint8_t((1u << (bits % 8)) - 1);
        if ((again[whole] & mask) != (data[whole] & mask)) std::abort();
    }

    BitStream redecoded;
    if (!kyvNet::Huffman_Decode(encoded, tree, redecoded, kMaxBytes)) std::abort();
    if (Bytes(redecoded) != bytes) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (kyv::fuzz::Setup(), true);
    (void)ready;
    static HuffmanTree clientToServer;
    static HuffmanTree serverToClient;
    if (clientToServer.IsEmpty()) {
        kyvNet::Huffman_BuildTree(clientToServer, kyvNet::kClientToServerByteFrequencies);
        kyvNet::Huffman_BuildTree(serverToClient, kyvNet::kServerToClientByteFrequencies);
    }
    // A body is what is left of an 8000-byte datagram after its header.
    if (size > kMaxBytes) return 0;
    const std::vector<uint8_t> original(data, data + size);
    kyv::fuzz::Reached();
    Check(clientToServer, data, uint32_t(size));
    Check(serverToClient, data, uint32_t(size));
    if (size > 0 && std::memcmp(original.data(), data, size) != 0) std::abort();
    return 0;
}

} // namespace fuzz_huffman
