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

// The decoder's table: for each pattern of the next kTableBits bits, the
// bytes of the whole codes it starts with (up to kEntryBytes of them, packed
// first byte lowest) and the bits they take. A pattern that holds no whole
// code names the internal node its bits lead to; the code goes on from there
// bit by bit.
constexpr int32_t kTableBits = 10;
constexpr uint32_t kTableMask = (1u << kTableBits) - 1;
constexpr int32_t kEntryBytes = 8;
struct DecodeEntry {
    uint64_t bytes = 0;
    uint8_t count = 0;
    uint8_t bits = 0;
    uint16_t node = 0; // index into the node array when count is 0
};

// One heap block holds a whole tree: the 511 nodes, every code's bytes, then
// the decoder's table. Internal nodes fill the front of the node array from
// its 255th slot down, so the root, made last, is the block's first node and
// the block is freed through it. Leaf v is node 255 + v.
constexpr size_t kNodeBytes = sizeof(HuffmanNode) * kNodeCount;
constexpr size_t kTableOffset = kNodeBytes + size_t(kLeafCount) * kMaxCodeBytes;
constexpr size_t kBlockBytes = kTableOffset + sizeof(DecodeEntry) * (size_t(1) << kTableBits);
static_assert(kTableOffset % alignof(DecodeEntry) == 0);

const DecodeEntry* DecodeTable(const HuffmanNode* root) {
    return reinterpret_cast<const DecodeEntry*>(reinterpret_cast<const uint8_t*>(root) + kTableOffset);
}

void BuildDecodeTable(const HuffmanNode* root, DecodeEntry* table) {
    for (uint32_t pattern = 0; pattern <= kTableMask; ++pattern) {
        DecodeEntry entry;
        const HuffmanNode* node = root;
        for (int32_t b = 0; b < kTableBits; ++b) {
            node = ((pattern >> b) & 1) ? node->right : node->left;
            if (node->left) continue;
            entry.bytes |= uint64_t(node->value) << (8 * entry.count);
            ++entry.count;
            entry.bits = uint8_t(b + 1);
            node = root;
            if (entry.count == kEntryBytes) break;
        }
        if (entry.count == 0) entry.node = uint16_t(node - root);
        table[pattern] = entry;
    }
}

// Steps from an internal node over the bits at pos up to a leaf; null when
// the bits end first (pos is then end).
const HuffmanNode* WalkToLeaf(const HuffmanNode* node, const uint8_t* data, int32_t& pos, int32_t end) {
    while (pos < end) {
        node = ((data[pos >> 3] >> (pos & 7)) & 1) ? node->right : node->left;
        ++pos;
        if (!node->left) return node;
    }
    return nullptr;
}

// Gathers decoded bytes and hands them to the writer in whole runs.
class ByteGather {
public:
    explicit ByteGather(BitStream& writer) : m_writer(writer) {}
    ~ByteGather() { Flush(); }
    ByteGather(const ByteGather&) = delete;
    ByteGather& operator=(const ByteGather&) = delete;
    // The low count bytes of bytes, first byte lowest.
    void Put(uint64_t bytes, uint32_t count) {
        std::memcpy(m_bytes + m_count, &bytes, 8);
        m_count += count;
        if (m_count >= kRun) Flush();
    }
    void Flush() {
        if (m_count > 0) m_writer.WriteBits(m_bytes, int32_t(m_count) * 8);
        m_count = 0;
    }

private:
    static constexpr uint32_t kRun = 256;
    BitStream& m_writer;
    uint32_t m_count = 0;
    uint8_t m_bytes[kRun + 8];
};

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
    BuildDecodeTable(tree.root, new (block + kTableOffset) DecodeEntry[size_t(1) << kTableBits]);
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
    using namespace huffman_build;
    if (tree.IsEmpty()) return false;
    const HuffmanNode* root = tree.root;
    const DecodeEntry* table = DecodeTable(root);
    const uint8_t* data = reader.GetData();
    const int32_t start = reader.GetReadCursor();
    const int32_t end = reader.GetLength();
    int32_t pos = start;
    uint32_t room = maxBytes; // bytes that may still be written
    bool ok = true;
    {
        ByteGather out(writer);
        // The last bits (fewer than 64) are looked up from a copy, so that no
        // byte past the data is loaded.
        uint8_t tail[24] = {};
        int32_t tailBase = -1; // the byte of data the copy starts at
        while (pos < end) {
            const int32_t left = end - pos;
            uint64_t window;
            if (left >= 64) {
                std::memcpy(&window, data + (pos >> 3), 8);
            } else {
                if (tailBase < 0) {
                    tailBase = pos >> 3;
                    // At most 9 bytes: fewer than 64 bits from a bit of the first.
                    std::memcpy(tail, data + tailBase, size_t(((end + 7) >> 3) - tailBase));
                }
                std::memcpy(&window, tail + ((pos >> 3) - tailBase), 8);
            }
            window >>= (pos & 7);
            // The window's low `avail` bits are bits of the reader.
            int32_t avail = left < 57 ? left : 57;
            const DecodeEntry* entry;
            for (;;) {
                entry = &table[window & kTableMask];
                if (entry->count == 0 || entry->bits > avail) break;
                if (entry->count > room) {
                    // The limit falls inside this run: write up to it and stop
                    // after the code it refuses.
                    for (uint32_t i = 0; i <= room; ++i)
                        pos += tree.codes[(entry->bytes >> (8 * i)) & 0xFF].bitCount;
                    out.Put(entry->bytes, room);
                    ok = false;
                    break;
                }
                out.Put(entry->bytes, entry->count);
                room -= entry->count;
                pos += entry->bits;
                avail -= entry->bits;
                window >>= entry->bits;
            }
            if (!ok) break;
            const bool atEnd = pos + avail == end;
            const HuffmanNode* node = root;
            if (entry->count == 0 && avail >= kTableBits) {
                // A code longer than the table's bits goes on bit by bit.
                node += entry->node;
                pos += kTableBits;
            } else if (!atEnd) {
                continue; // the window ran out: the next one goes on
            }
            // The long code, or one code of the last bits.
            const HuffmanNode* leaf = WalkToLeaf(node, data, pos, end);
            if (!leaf) break; // a code cut off by the end
            if (room == 0) {
                ok = false;
                break;
            }
            out.Put(leaf->value, 1);
            --room;
        }
    }
    // The reader moves over the bits decoded: every bit on success, up to the
    // end of the refused code at the limit.
    for (int32_t skip = pos - start; skip > 0;) {
        const int32_t take = skip < 56 ? skip : 56;
        uint64_t word = 0;
        if (!reader.ReadBits(&word, take)) return false;
        skip -= take;
    }
    return ok;
}

} // namespace kyvNet
