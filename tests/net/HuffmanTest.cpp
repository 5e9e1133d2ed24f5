// The transport's Huffman code: the tree's shape under its tie rules, codes
// that are prefix-free and complete, round trips through both built-in
// tables, the decoder's byte limit and padding bits, empty trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Rand.h"
#include "net/BitStream.h"
#include "net/Huffman.h"
#include "net/NetByteFrequencies.h"

namespace {

using kyvNet::BitStream;
using kyvNet::ByteSpan;
using kyvNet::HuffmanTree;

// Code v as a text of '0' and '1', root first.
std::string CodeText(const HuffmanTree& tree, int v) {
    // A code is packed low bit first: step i from the root is bit i & 7 of byte i >> 3. The steps
    // "110" are therefore stored as 0x03, not 0x06, and a code longer than 8 bits runs on into the
    // next byte.
    std::string text;
    const kyvNet::HuffmanCode& code = tree.codes[v];
    for (int i = 0; i < code.bitCount; ++i) text += ((code.bits[i >> 3] >> (i & 7)) & 1) ? '1' : '0';
    return text;
}

// Encodes body as a single span. The stream out keeps the exact bit count, while the returned copy
// is rounded up to whole bytes, so a 2-bit code still gives one byte. The check is an EXPECT
// because gtest's ASSERT macros need a function returning void.
std::vector<uint8_t> Encode(const HuffmanTree& tree, const std::vector<uint8_t>& body, BitStream& out) {
    const ByteSpan span{uint32_t(body.size()), body.data()};
    EXPECT_TRUE(kyvNet::Huffman_Encode(tree, &span, 1, out));
    std::vector<uint8_t> bytes(size_t((out.GetLength() + 7) / 8));
    out.CopyOut(bytes.data());
    return bytes;
}

std::vector<uint8_t> Bytes(const BitStream& stream) {
    std::vector<uint8_t> bytes(size_t((stream.GetLength() + 7) / 8));
    stream.CopyOut(bytes.data());
    return bytes;
}

// Counts 10 and 20 tie, and the node made of the 252 weight-1 leaves and
// leaf 20 ties with leaf 40: each tie goes to the newer node, so the tree is
//   root: 30 | (40 | ((10 | ((252 ones) | 20))))
uint32_t g_tieCounts[256];

// Refills the one shared array on each call, so the returned pointer outlives the call and
// repeated calls give the same table. A zero count weighs 1, hence 252 + 1000 = 1252, the count of
// leaf 40. Then 1000 + 1252 = 2252 and 1252 + 2252 = 3504, which leaves 30 with its 3000 alone on
// the root's left side.
const uint32_t* TieCounts() {
    std::memset(g_tieCounts, 0, sizeof g_tieCounts);
    g_tieCounts[10] = 1000;
    g_tieCounts[20] = 1000;
    g_tieCounts[30] = 3000;
    g_tieCounts[40] = 1252;
    return g_tieCounts;
}

// Zero counts must not drop a byte from the tree. Equal weights pair up evenly, 256 to 128 to 64
// and on down to 1, which makes 8 levels.
TEST(Huffman, AllZeroCountsGiveEveryByteADistinctEightBitCode) {
    const uint32_t zeros[256] = {};
    HuffmanTree tree;
    kyvNet::Huffman_BuildTree(tree, zeros);
    ASSERT_FALSE(tree.IsEmpty());
    bool seen[256] = {};
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(tree.codes[v].bitCount, 8) << v;
        const uint8_t pattern = tree.codes[v].bits[0];
        // 256 codes without a repeat use up the 256 patterns of 8 bits exactly.
        EXPECT_FALSE(seen[pattern]) << v;
        seen[pattern] = true;
    }
}

TEST(Huffman, TiesGoToTheNewestNodeInFrontOfItsEquals) {
    HuffmanTree tree;
    kyvNet::Huffman_BuildTree(tree, TieCounts());
    struct Case {
        int value;
        const char* code;
        uint8_t packed;
    };
    const Case cases[] = {{30, "0", 0x00}, {40, "10", 0x01}, {10, "110", 0x03}, {20, "1111", 0x0F}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(CodeText(tree, c.value), c.code);
        // Also pins the unused high bits of the first byte to zero, which the text form can't
        // show.
        EXPECT_EQ(tree.codes[c.value].bits[0], c.packed);
    }
    // The light leaves all hang below 1110, 252 of them: 8 or 9 steps below.
    for (int v : {0, 1, 9, 11, 200, 255}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(CodeText(tree, v).substr(0, 4), "1110");
        // 252 equal leaves are too many for 2^7 = 128 places but fit in 2^8 = 256, so 4 of them
        // sit 7 steps below the prefix and 248 sit 8 below (4 x 2 + 248 = 256). Their full codes
        // have 11 or 12 bits.
        EXPECT_GE(tree.codes[v].bitCount, 4 + 7);
        EXPECT_LE(tree.codes[v].bitCount, 4 + 8);
    }
}

// Two checks work together. The pairwise one shows that no code begins another, so a decoder can
// stop at a leaf without looking ahead. The sum of 2^-length being 1 shows that no bit pattern is
// left without a code: in the tie table 1/2 + 1/4 + 1/8 + 1/16 comes from the four heavy bytes,
// and the light leaves fill the last 1/16.
TEST(Huffman, CodesArePrefixFreeAndFillTheCodeSpace) {
    uint32_t skewed[256];
    // The largest value is 255^3 + 1 = 16581376, well inside int; the + 1 keeps byte 0 from having
    // a zero count.
    for (int v = 0; v < 256; ++v) skewed[v] = uint32_t(v * v * v) + 1;
    uint32_t huge[256];
    // Two of these already pass 2^32: 0xF0000000 twice is 0xE0000000 in 32 bits. Merged weights
    // then no longer follow frequency, yet the tree must still be complete.
    for (int v = 0; v < 256; ++v) huge[v] = 0xF0000000u - uint32_t(v); // sums wrap
    struct Table {
        const char* name;
        const uint32_t* counts;
    };
    const Table tables[] = {{"client to server", kyvNet::kClientToServerByteFrequencies},
                            {"server to client", kyvNet::kServerToClientByteFrequencies},
                            {"ties", TieCounts()},
                            {"skewed", skewed},
                            {"wrapping sums", huge}};
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        HuffmanTree tree;
        kyvNet::Huffman_BuildTree(tree, t.counts);
        std::vector<std::string> codes;
        long double kraft = 0;
        for (int v = 0; v < 256; ++v) {
            ASSERT_GE(tree.codes[v].bitCount, 1);
            // A binary tree with 256 leaves is at most 255 levels deep, when each merge adds a
            // single leaf to the chain.
            ASSERT_LE(tree.codes[v].bitCount, 255);
            codes.push_back(CodeText(tree, v));
            kraft += std::ldexp(1.0L, -tree.codes[v].bitCount);
        }
        EXPECT_NEAR(double(kraft), 1.0, 1e-15);
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b)
                if (a != b) {
                    // compare looks at no more than the first codes[a].size() characters of
                    // codes[b], and a shorter codes[b] gives a nonzero result, so only a true
                    // prefix yields 0. Two bytes sharing one code fail here too.
                    ASSERT_NE(codes[b].compare(0, codes[a].size(), codes[a]), 0) << a << " prefixes " << b;
                }
    }
}

// If a more frequent byte had the longer code, swapping the two would shorten the output. Only
// strictly greater counts are compared, because bytes with equal counts may land on different
// levels.
TEST(Huffman, FrequentBytesGetCodesNoLongerThanRareOnes) {
    HuffmanTree tree;
    kyvNet::Huffman_BuildTree(tree, kyvNet::kServerToClientByteFrequencies);
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            if (kyvNet::kServerToClientByteFrequencies[a] > kyvNet::kServerToClientByteFrequencies[b]) {
                ASSERT_LE(tree.codes[a].bitCount, tree.codes[b].bitCount) << a << " vs " << b;
            }
}

TEST(Huffman, BodiesComeBackThroughBothBuiltInTrees) {
    kyv::SRand(1234);
    std::vector<std::vector<uint8_t>> bodies;
    bodies.push_back({0});
    bodies.push_back({255, 255, 255});
    std::vector<uint8_t> random(1400);
    for (uint8_t& b : random) b = uint8_t(kyv::Rand());
    bodies.push_back(random);
    std::vector<uint8_t> skewed(3000); // mostly zeros: long runs of short codes
    for (uint8_t& b : skewed) b = kyv::Rand() % 8 == 0 ? uint8_t(kyv::Rand()) : 0;
    bodies.push_back(skewed);
    for (const uint32_t* counts :
         {kyvNet::kClientToServerByteFrequencies, kyvNet::kServerToClientByteFrequencies}) {
        HuffmanTree tree;
        kyvNet::Huffman_BuildTree(tree, counts);
        for (const std::vector<uint8_t>& body : bodies) {
            SCOPED_TRACE(body.size());
            BitStream encoded;
            Encode(tree, body, encoded);
            uint64_t bits = 0;
            for (uint8_t b : body) bits += tree.codes[b].bitCount;
            // The stream holds the codes and nothing else: no length field, no end mark, no
            // padding.
            EXPECT_EQ(uint64_t(encoded.GetLength()), bits);
            BitStream decoded;
            // The limit equals the body size, so the last allowed byte must still be accepted.
            // Reading starts at the first bit without a rewind, because writing doesn't move the
            // read cursor.
            ASSERT_TRUE(kyvNet::Huffman_Decode(encoded, tree, decoded, uint32_t(body.size())));
            EXPECT_EQ(Bytes(decoded), body);
            EXPECT_EQ(encoded.GetBitsLeft(), 0);
        }
    }
}

TEST(Huffman, SpansEncodeAsTheirBytesInOrder) {
    HuffmanTree tree;
    kyvNet::Huffman_BuildTree(tree, kyvNet::kClientToServerByteFrequencies);
    const std::vector<uint8_t> whole = {7, 0, 0, 1, 64, 0, 3, 0, 6, 0, 0, 12, 200, 17, 0};
    BitStream one;
    const std::vector<uint8_t> expected = Encode(tree, whole, one);
    // A header-like piece, an empty piece, a null piece and the rest.
    const ByteSpan spans[] = {{4, whole.data()}, {0, whole.data()}, {0, nullptr}, {11, whole.data() + 4}};
    BitStream pieces;
    ASSERT_TRUE(kyvNet::Huffman_Encode(tree, spans, 4, pieces));
    // Equal lengths mean that nothing is inserted where spans meet: a code may start in the middle
    // of a byte that the span before left unfinished.
    EXPECT_EQ(pieces.GetLength(), one.GetLength());
    EXPECT_EQ(Bytes(pieces), expected);
}

// The limit counts decoded bytes and fails only when one more would be written. With 8 bytes
// encoded, a limit of 8 passes, while 7 returns false with the first 7 bytes already in the
// output, so a caller that gets false must not expect an empty stream.
TEST(Huffman, DecodingStopsAtTheByteLimit) {
    HuffmanTree tree;
    kyvNet::Huffman_BuildTree(tree, kyvNet::kServerToClientByteFrequencies);
    const std::vector<uint8_t> body = {0, 1, 2, 3, 0, 0, 9, 250};
    struct Case {
        uint32_t maxBytes;
        bool ok;
        size_t written;
    };
    const Case cases[] = {{8, true, 8}, {9, true, 8}, {7, false, 7}, {1, false, 1}, {0, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxBytes);
        // Decoding moves the read cursor, so each limit gets a freshly encoded stream.
        BitStream encoded;
        Encode(tree, body, encoded);
        BitStream decoded;
        EXPECT_EQ(kyvNet::Huffman_Decode(encoded, tree, decoded, c.maxBytes), c.ok);
        const std::vector<uint8_t> bytes = Bytes(decoded);
        EXPECT_EQ(bytes, std::vector<uint8_t>(body.begin(), body.begin() + long(c.written)));
    }
}

TEST(Huffman, TheLastBytesPaddingBitsCanAddSymbols) {
    HuffmanTree ties;
    kyvNet::Huffman_BuildTree(ties, TieCounts());
    HuffmanTree flat;
    const uint32_t zeros[256] = {};
    kyvNet::Huffman_BuildTree(flat, zeros);
    struct Case {
        const char* name;
        const HuffmanTree* tree;
        std::vector<uint8_t> body;
        std::vector<uint8_t> decoded; // from whole bytes, padding included
    };
    const Case cases[] = {
        // 40 is "10"; the six zero bits after it are six codes of 30 ("0").
        {"padding completes codes", &ties, {40}, {40, 30, 30, 30, 30, 30, 30}},
        {"whole bytes, no padding", &ties, {20, 20}, {20, 20}},
        // 8-bit codes never leave padding.
        {"flat tree", &flat, {5, 6}, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream encoded;
        const std::vector<uint8_t> bytes = Encode(*c.tree, c.body, encoded);
        // Built from bytes, the stream has a length that is a multiple of 8: for {40} it is 8 bits
        // where the encoder wrote 2, and the decoder can't tell the other 6 from codes.
        BitStream received(bytes.data(), uint32_t(bytes.size()));
        BitStream decoded;
        ASSERT_TRUE(kyvNet::Huffman_Decode(received, *c.tree, decoded, 8000 - 8));
        EXPECT_EQ(Bytes(decoded), c.decoded);
    }
    // Bits that end inside a code are dropped: 40 is "10", 20 is "1111".
    const uint8_t partial[] = {0xFF, 0x07}; // 20, 20, then "111" of a code
    BitStream cut;
    // 11 bits are 4 + 4 + 3. Decoding still returns true, since running out of bits inside a code
    // doesn't count as an error.
    cut.WriteBits(partial, 11);
    BitStream decoded;
    ASSERT_TRUE(kyvNet::Huffman_Decode(cut, ties, decoded, 100));
    EXPECT_EQ(Bytes(decoded), (std::vector<uint8_t>{20, 20}));
}

// What decoding must give: the bits walked one at a time from the root, a
// byte at each leaf, false when a leaf comes with maxBytes already written.
struct Walked {
    // On failure these are the bytes written before the limit was hit, which the decoder must
    // leave in its output as well.
    std::vector<uint8_t> bytes;
    bool ok = true;
};

// from and to are bit positions, to excluded; an empty range gives no bytes and ok. The tree must
// be built, because root is followed on the first bit. On the tie tree the byte 0x01 goes right,
// then left to leaf 40, then left six times for six 30s.
Walked WalkBits(const HuffmanTree& tree, const std::vector<uint8_t>& data, int32_t from, int32_t to,
                uint32_t maxBytes) {
    Walked walked;
    const kyvNet::HuffmanNode* node = tree.root;
    for (int32_t i = from; i < to; ++i) {
        node = ((data[size_t(i >> 3)] >> (i & 7)) & 1) ? node->right : node->left;
        // Inner nodes have two children and leaves have none, so testing left alone is enough.
        if (node->left) continue;
        // Tested only on reaching a leaf: once maxBytes are written, leftover bits that don't
        // finish a code are still accepted.
        if (walked.bytes.size() == maxBytes) {
            walked.ok = false;
            break;
        }
        walked.bytes.push_back(node->value);
        node = tree.root;
    }
    return walked;
}

// Runs Huffman_Decode against WalkBits for each mix of table, input, start position and limit.
// Very long codes, input ending inside a code and limits next to the real size are the places
// where a faster decoder could part from the plain walk.
TEST(Huffman, DecodingGivesWhatTheBitWalkGives) {
    uint32_t fibonacci[256] = {}; // a chain of codes up to about 45 bits long
    fibonacci[0] = 1;
    fibonacci[1] = 2;
    // Each count is the sum of the two before it, so merging tends to add one leaf per level
    // instead of pairing up evenly. The last one, fibonacci[44] = 1836311903, still fits in 32
    // bits.
    for (int v = 2; v < 45; ++v) fibonacci[v] = fibonacci[v - 1] + fibonacci[v - 2];
    const uint32_t zeros[256] = {};
    struct Table {
        const char* name;
        const uint32_t* counts;
    };
    const Table tables[] = {{"client to server", kyvNet::kClientToServerByteFrequencies},
                            {"server to client", kyvNet::kServerToClientByteFrequencies},
                            {"all zero", zeros},
                            {"ties", TieCounts()},
                            {"fibonacci", fibonacci}};
    kyv::SRand(777);
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        HuffmanTree tree;
        kyvNet::Huffman_BuildTree(tree, t.counts);
        // Random bits of every length up to 200, then bodies encoded with the
        // tree (random and mostly zeros) with a few random bits after them.
        std::vector<std::unique_ptr<BitStream>> inputs;
        for (int32_t bits = 0; bits <= 200; ++bits) {
            std::vector<uint8_t> random(size_t(bits + 7) / 8);
            for (uint8_t& b : random) b = uint8_t(kyv::Rand());
            inputs.push_back(std::make_unique<BitStream>());
            inputs.back()->WriteBits(random.data(), bits);
        }
        for (int body = 0; body < 6; ++body) {
            std::vector<uint8_t> bytes(size_t(kyv::Rand() % 600));
            // Groups as (body % 2 && Rand() % 8 != 0) ? 0 : Rand(), so odd bodies are mostly zeros
            // and even ones are random throughout.
            for (uint8_t& b : bytes) b = body % 2 && kyv::Rand() % 8 != 0 ? 0 : uint8_t(kyv::Rand());
            inputs.push_back(std::make_unique<BitStream>());
            Encode(tree, bytes, *inputs.back());
            const uint8_t extra = uint8_t(kyv::Rand());
            // The loop index is the bit count, so 0 to 5 bits follow the body; they may complete
            // further codes or end inside one.
            inputs.back()->WriteBits(&extra, body);
        }
        for (const std::unique_ptr<BitStream>& input : inputs) {
            SCOPED_TRACE(input->GetLength());
            const std::vector<uint8_t> data = Bytes(*input);
            // Received whole bytes, and the written bits from a cursor past a
            // small header.
            for (int32_t header : {-1, 0, 3}) {
                SCOPED_TRACE(header);
                // header -1 stands for the rounded-up bytes, padding included; 0 and 3 use the
                // original stream up to its exact bit length.
                const int32_t to = header < 0 ? int32_t(data.size()) * 8 : input->GetLength();
                // Streams of 0, 1 or 2 bits are shorter than the 3-bit header, so the start is
                // held at their end.
                const int32_t from = header < 0 ? 0 : std::min(header, to);
                const size_t whole = WalkBits(tree, data, from, to, UINT32_MAX).bytes.size();
                // whole is the exact fit, and whole - 1 must fail on the last byte. When whole is
                // 0 the subtraction wraps to UINT32_MAX, which amounts to no limit.
                const uint32_t limits[] = {0, 1, 5, uint32_t(whole), uint32_t(whole) - 1, 100000};
                for (uint32_t maxBytes : limits) {
                    SCOPED_TRACE(maxBytes);
                    const Walked expected = WalkBits(tree, data, from, to, maxBytes);
                    BitStream received(data.data(), uint32_t(data.size()));
                    BitStream& reader = header < 0 ? received : *input;
                    // input is shared by the header and limit loops, and its cursor is still where
                    // the previous decode left it.
                    reader.Rewind();
                    uint64_t skipped = 0;
                    ASSERT_TRUE(reader.ReadBits(&skipped, from));
                    BitStream decoded;
                    ASSERT_EQ(kyvNet::Huffman_Decode(reader, tree, decoded, maxBytes), expected.ok);
                    ASSERT_EQ(Bytes(decoded), expected.bytes);
                    if (expected.ok) {
                        // Success uses up the input, including trailing bits that complete no
                        // code. After a failure the cursor position is left unchecked.
                        EXPECT_EQ(reader.GetBitsLeft(), 0);
                    }
                }
            }
        }
    }
}

TEST(Huffman, AnEmptyTreeRefusesAndLeavesTheStreamsAlone) {
    HuffmanTree tree;
    EXPECT_TRUE(tree.IsEmpty());
    kyvNet::Huffman_BuildTree(tree, kyvNet::kClientToServerByteFrequencies);
    kyvNet::Huffman_FreeTree(tree);
    EXPECT_TRUE(tree.IsEmpty());
    // Freeing clears the code table as well as the nodes, so no entry keeps a pointer or length
    // from the old tree.
    for (const kyvNet::HuffmanCode& code : tree.codes) {
        EXPECT_EQ(code.bits, nullptr);
        EXPECT_EQ(code.bitCount, 0);
    }
    const uint8_t body[] = {1, 2, 3};
    const ByteSpan span{3, body};
    BitStream out;
    EXPECT_FALSE(kyvNet::Huffman_Encode(tree, &span, 1, out));
    EXPECT_EQ(out.GetLength(), 0);
    BitStream in(body, 3);
    EXPECT_FALSE(kyvNet::Huffman_Decode(in, tree, out, 100));
    EXPECT_EQ(out.GetLength(), 0);
    // A cursor still at 0 shows that the refusal comes before the first bit is read.
    EXPECT_EQ(in.GetReadCursor(), 0);
}

// There is no Huffman_FreeTree between the two builds, so Huffman_BuildTree itself has to replace
// the earlier nodes and codes. The code of 30 going from 1 bit to 8 shows that the new counts took
// effect.
TEST(Huffman, BuildingAgainReplacesTheTree) {
    HuffmanTree tree;
    kyvNet::Huffman_BuildTree(tree, TieCounts());
    ASSERT_EQ(tree.codes[30].bitCount, 1);
    const uint32_t zeros[256] = {};
    kyvNet::Huffman_BuildTree(tree, zeros);
    EXPECT_EQ(tree.codes[30].bitCount, 8);
}

} // namespace
