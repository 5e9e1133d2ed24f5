#include "net/Huffman.h"

#include <cassert>
#include <cstring>

#include "core/Log.h"
#include "core/MemoryHeap.h"

#define HUFFMAN_LOG_ERROR(...) ::kyv::LogPrint("Huffman", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyvNet {

// Nested in a named namespace: the library compiles in unity batches.
namespace huffman_build {

constexpr int32_t kLeafCount = 256;
constexpr int32_t kNodeCount = 2 * kLeafCount - 1;
// A tree of 256 leaves is at most 255 steps deep.
constexpr int32_t kMaxCodeBits = kLeafCount - 1;
constexpr int32_t kMaxCodeBytes = (kMaxCodeBits + 7) / 8;

// One heap block holds a whole tree: the 511 nodes, then every code's bytes.
// Internal nodes fill the front of the node array from its 255th slot down,
// so the root, made last, is the block's first node and the block is freed
// through it. Leaf v is node 255 + v.
constexpr size_t kNodeBytes = sizeof(HuffmanNode) * kNodeCount;
constexpr size_t kBlockBytes = kNodeBytes + size_t(kLeafCount) * kMaxCodeBytes;

// The queue of the build, kept in increasing order of weight. A node goes in
// front of every node of its weight (the first position whose weight is not
// less than its own), so among equal weights the newest is taken first.
class BuildQueue {
public:
    void Insert(HuffmanNode* node) {
        int32_t at = m_head;
        while (at < m_tail && m_nodes[at]->weight < node->weight) ++at;
        // Room is made at the front when there is some, else at the back.
        if (m_head > 0 && at - m_head < m_tail - at) {
            std::memmove(&m_nodes[m_head - 1], &m_nodes[m_head], sizeof(HuffmanNode*) * size_t(at - m_head));
            --m_head;
            m_nodes[at - 1] = node;
        } else {
            assert(m_tail < kSlots); // only a bug gets here: 256 nodes wait at most
            std::memmove(&m_nodes[at + 1], &m_nodes[at], sizeof(HuffmanNode*) * size_t(m_tail - at));
            ++m_tail;
            m_nodes[at] = node;
        }
    }
    HuffmanNode* TakeFirst() {
        assert(m_head < m_tail);
        return m_nodes[m_head++];
    }
    bool IsEmpty() const { return m_head == m_tail; }

private:
    // The 256 leaves start at the back half; the head moves forward as nodes
    // are taken, so the front half gives room for insertions.
    static constexpr int32_t kSlots = 2 * kNodeCount;
    HuffmanNode* m_nodes[kSlots];
    int32_t m_head = kNodeCount;
    int32_t m_tail = kNodeCount;
};

} // namespace huffman_build

HuffmanTree::~HuffmanTree() {
    Huffman_FreeTree(*this);
}

void Huffman_FreeTree(HuffmanTree& tree) {
    if (tree.root) {
        kyv::MemoryHeap* heap = kyv::GetGlobalHeap();
        assert(heap); // the block came from it
        if (heap) heap->Free(tree.root);
    }
    tree.root = nullptr;
    for (HuffmanCode& code : tree.codes) code = HuffmanCode{};
}

void Huffman_BuildTree(HuffmanTree& tree, const uint32_t frequencies[256]) {
    using namespace huffman_build;
    Huffman_FreeTree(tree);
    if (!frequencies) return;
    kyv::MemoryHeap* heap = kyv::GetGlobalHeap();
    auto* block = heap ? static_cast<uint8_t*>(heap->Alloc(kBlockBytes, __FILE__, __LINE__)) : nullptr;
    if (!block) {
        HUFFMAN_LOG_ERROR("Huffman: no heap block of %zu bytes for a code tree", kBlockBytes);
        return;
    }
    auto* nodes = new (block) HuffmanNode[kNodeCount];
    uint8_t* codeBytes = block + kNodeBytes;

    BuildQueue queue;
    for (int32_t v = 0; v < kLeafCount; ++v) {
        HuffmanNode& leaf = nodes[kLeafCount - 1 + v];
        leaf.value = uint8_t(v);
        leaf.weight = frequencies[v] ? frequencies[v] : 1;
        queue.Insert(&leaf);
    }
    // The sums wrap as 32-bit numbers: the shape stays a whole tree, the same
    // on both ends of a connection.
    for (int32_t next = kLeafCount - 2;; --next) {
        assert(next >= 0);
        HuffmanNode& parent = nodes[next];
        parent.left = queue.TakeFirst();
        parent.right = queue.TakeFirst();
        parent.weight = parent.left->weight + parent.right->weight;
        parent.left->parent = &parent;
        parent.right->parent = &parent;
        if (queue.IsEmpty()) break;
        queue.Insert(&parent);
    }
    assert(nodes[0].parent == nullptr);
    tree.root = &nodes[0];

    // Each code is the path from the root, written root first: the depth
    // first, then the steps from the leaf up fill the bits from the last.
    size_t used = 0;
    for (int32_t v = 0; v < kLeafCount; ++v) {
        const HuffmanNode* leaf = &nodes[kLeafCount - 1 + v];
        int32_t depth = 0;
        for (const HuffmanNode* n = leaf; n->parent; n = n->parent) ++depth;
        assert(depth >= 1 && depth <= kMaxCodeBits);
        uint8_t* bits = codeBytes + used;
        const size_t bytes = size_t(depth + 7) / 8;
        std::memset(bits, 0, bytes);
        int32_t at = depth;
        for (const HuffmanNode* n = leaf; n->parent; n = n->parent) {
            --at;
            if (n == n->parent->right) bits[at >> 3] = uint8_t(bits[at >> 3] | (1u << (at & 7)));
        }
        tree.codes[v].bits = bits;
        tree.codes[v].bitCount = uint16_t(depth);
        used += bytes;
    }
    assert(used <= size_t(kLeafCount) * kMaxCodeBytes);
}

bool Huffman_Encode(const HuffmanTree& tree, const ByteSpan* spans, uint32_t count, BitStream& writer) {
    if (tree.IsEmpty()) return false;
    if (count > 0 && !spans) return false;
    for (uint32_t s = 0; s < count; ++s) {
        const auto* bytes = static_cast<const uint8_t*>(spans[s].data);
        if (!bytes) continue;
        for (uint32_t i = 0; i < spans[s].length; ++i) {
            const HuffmanCode& code = tree.codes[bytes[i]];
            writer.WriteBits(code.bits, code.bitCount);
        }
    }
    return true;
}

bool Huffman_Decode(BitStream& reader, const HuffmanTree& tree, BitStream& writer, uint32_t maxBytes) {
    if (tree.IsEmpty()) return false;
    const HuffmanNode* root = tree.root;
    const HuffmanNode* node = root;
    uint32_t written = 0;
    // The bits come in words of up to 56, the widest single read.
    constexpr int32_t kWordBits = 56;
    while (reader.GetBitsLeft() > 0) {
        const int32_t take = reader.GetBitsLeft() < kWordBits ? reader.GetBitsLeft() : kWordBits;
        uint64_t word = 0;
        if (!reader.ReadBits(&word, take)) return false;
        for (int32_t b = 0; b < take; ++b, word >>= 1) {
            node = (word & 1) ? node->right : node->left;
            if (node->left) continue;
            if (written == maxBytes) return false;
            writer.WriteU8(node->value);
            ++written;
            node = root;
        }
    }
    return true;
}

} // namespace kyvNet
