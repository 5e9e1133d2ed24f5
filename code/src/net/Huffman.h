#pragma once
// The transport's fixed Huffman code: a code tree built from a table of 256
// byte counts, encoding gathered bytes into a BitStream and decoding bits
// back into bytes. Both ends of a connection build their trees from the same
// pair of tables (NetByteFrequencies.h), mirrored.
#include <cstdint>

#include "net/BitStream.h"
#include "platform/sockets/Sockets.h"

namespace kyvNet {

struct HuffmanNode {
    uint8_t value = 0; // the byte of a leaf
    uint32_t weight = 0;
    HuffmanNode* left = nullptr;
    HuffmanNode* right = nullptr;
    HuffmanNode* parent = nullptr;
};

// One byte's code: bits from the root down, packed least significant bit
// first; empty (null, 0) without a tree.
struct HuffmanCode {
    uint8_t* bits = nullptr;
    uint16_t bitCount = 0;
};

struct HuffmanTree {
    HuffmanNode* root = nullptr;
    HuffmanCode codes[256];

    HuffmanTree() = default;
    ~HuffmanTree();
    HuffmanTree(const HuffmanTree&) = delete;
    HuffmanTree& operator=(const HuffmanTree&) = delete;
    bool IsEmpty() const { return root == nullptr; }
};

// A piece of the bytes to encode: the transport's send buffers, so that a
// datagram's buffer list is encoded as it stands.
using ByteSpan = kyv::sockets::SendBuffer;

// Frees the old tree and builds one from the counts (a count of 0 weighs 1).
void Huffman_BuildTree(HuffmanTree& tree, const uint32_t frequencies[256]);
// Frees every node and code: the tree is empty.
void Huffman_FreeTree(HuffmanTree& tree);
// Appends the code of every byte of the spans, in order, to the writer.
// Nothing with an empty tree (answers false).
bool Huffman_Encode(const HuffmanTree& tree, const ByteSpan* spans, uint32_t count, BitStream& writer);
// Reads every bit the reader has left and writes one byte per decoded
// symbol to the writer. Stops with false, after at most maxBytes bytes, when
// the body would decode to more (the caller drops it), and with false for an
// empty tree. True otherwise (bits left over after the last whole code are
// ignored).
bool Huffman_Decode(BitStream& reader, const HuffmanTree& tree, BitStream& writer, uint32_t maxBytes);

} // namespace kyvNet
