// Vertex formats: the table, the format word and its text form.
#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/GfxTypes.h"
#include "render/VertexFormats.h"

namespace kyv::rend::test {
namespace {

using namespace kyv::gfx;

// Builds the expected word for the parse and name tests from one code per stream, where 0 leaves a
// stream empty. It calls PackVertexFormat itself, so those tests only compare against packing; the
// bit layout is pinned by the literal words in PackedWordsCarryFirstLastAndTheMultiStreamBit.
uint32_t Word(uint32_t c0, uint32_t c1 = 0, uint32_t c2 = 0, uint32_t c3 = 0, uint32_t c4 = 0) {
    const uint32_t codes[kMaxVertexStreams] = {c0, c1, c2, c3, c4};
    return PackVertexFormat(codes);
}

TEST(VertexFormatTest, EveryFormatsStrideIsItsElementsWithoutGaps) {
    // The index is the format code, so order matters: kNames[14] is "XNT" and kStrides[14] is its
    // 28 bytes. Both arrays must change together with the table.
    const char* const kNames[kVertexFormatCount] = {
        "UNUSE",  "X",        "XT",      "XTT",    "XC",       "XCT",      "XNpTn",   "XNpT",
        "XNpTTn", "XNpCT",    "XNpApT",  "XNpApTTn", "XNpApBpTTn", "XNpApCT", "XNT",  "XNTI",
        "XNTIW",  "XNAT",     "XNATI",   "XNATIW", "XNpApTn",  "XNpC",     "XNpApCCCT", "XI2",
        "XTI2",   "XN",       "XNI",     "XNIW",   "C",        "NpAp",     "T3T4p",   "X2TpC"};
    const uint32_t kStrides[kVertexFormatCount] = {0,  12, 20, 28, 16, 24, 20, 24, 28, 28, 28,
                                                   32, 36, 32, 28, 32, 40, 36, 40, 48, 24, 20,
                                                   40, 16, 24, 20, 24, 32, 4,  8,  20, 16};
    for (uint32_t code = 0; code < kVertexFormatCount; ++code) {
        SCOPED_TRACE(kNames[code]);
        const VertexFormatInfo& f = VertexFormatOf(code);
        EXPECT_STREQ(f.name, kNames[code]);
        EXPECT_EQ(FindVertexFormat(kNames[code], std::string(kNames[code]).size()), int32_t(code));
        uint32_t end = 0, previous = 0;
        // Recomputes the stride from the elements. An overlapping element starts where the one
        // before it started, others start at the running end. The result is the end of the last
        // element, not the largest end reached.
        for (uint32_t e = 0; e < f.elementCount; ++e) {
            const uint32_t at = f.elements[e].overlaps ? previous : end;
            previous = at;
            end = at + DeclTypeSize(f.elements[e].type);
        }
        EXPECT_EQ(end, kStrides[code]);
        EXPECT_EQ(VertexFormatStride(code), kStrides[code]);
    }
    // Codes past the table don't fail: the stride is 0 and the lookup falls back to the "UNUSE"
    // entry.
    EXPECT_EQ(VertexFormatStride(32), 0u);
    EXPECT_STREQ(VertexFormatOf(1000).name, "UNUSE");
}

TEST(VertexFormatTest, PackedWordsCarryFirstLastAndTheMultiStreamBit) {
    struct Case {
        uint32_t codes[5];
        uint32_t word;
        bool multi;
        uint32_t first, last, streams;
    };
    // Streams 0 to 2 take five bits each from bit 0, streams 3 and 4 start at bits 16 and 21, the
    // first stream sits at bit 26 and the last at bit 29. Bit 15 is set when stream 0 is used
    // along with others. A lone stream 1 leaves it clear, yet still counts as multi-stream.
    const Case cases[] = {
        {{14, 0, 0, 0, 0}, 14, false, 0, 0, 1},
        {{0, 0, 0, 0, 0}, 0, false, 0, 0, 0},
        {{1, 29, 0, 0, 0}, 1u | 29u << 5 | 1u << 15 | 1u << 29, true, 0, 1, 2},
        {{0, 29, 0, 0, 0}, 29u << 5 | 1u << 26 | 1u << 29, true, 1, 1, 1},
        {{0, 0, 0, 2, 0}, 2u << 16 | 3u << 26 | 3u << 29, true, 3, 3, 1},
        {{1, 0, 30, 0, 31}, 1u | 30u << 10 | 31u << 21 | 1u << 15 | 4u << 29, true, 0, 4, 3},
        {{32, 0, 0, 0, 0}, 0, false, 0, 0, 0}, // outside the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const uint32_t word = PackVertexFormat(c.codes);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(IsMultiStreamFormat(word), c.multi);
        EXPECT_EQ(FirstVertexStream(word), c.first);
        EXPECT_EQ(LastVertexStream(word), c.last);
        EXPECT_EQ(CountVertexStreams(word), c.streams);
        // Code 32 packs to word 0, so reading stream 0 back would give 0 rather than 32; zero
        // words skip the round trip.
        if (c.word) {
            for (uint32_t s = 0; s < kMaxVertexStreams; ++s) EXPECT_EQ(StreamFormatCode(word, s), c.codes[s]);
        }
    }
}

TEST(VertexFormatTest, TextsParseToWordsAndBadOnesToZero) {
    // One character over the limit. It must outlive the cases array, which keeps its c_str()
    // pointer.
    const std::string tooLong(kMaxVertexFormatText + 1, 'X');
    struct Case {
        const char* text;
        uint32_t word;
    };
    const Case cases[] = {
        {"XNT", 14},
        {"0XNT", 14},
        {"C", 28},
        {"0X_1NpAp", Word(1, 29)},
        {"1NpAp", Word(0, 29)},
        {"X_NpAp", Word(1, 29)},            // parts without a digit take their position
        {"0X_2T3T4p_4XC", Word(1, 0, 30, 0, 4)},
        {"1X_0XT", Word(2, 1)},             // digits in any order
        {"0X_0XT", 0},                      // a stream named twice
        {"X_T", 0},                         // not a format name
        {"Bogus", 0},
        {"xnt", 0},                         // names are case-sensitive
        {"", 0},
        {"0", 0},
        {"5X", 0},                          // no stream 5
        {"X__XT", 0},                       // empty part
        {"2X_", 0},
        {"X_X_X_X_X_X", 0},                 // six streams
        {tooLong.c_str(), 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(ParseVertexFormat(c.text), c.word);
    }
}

TEST(VertexFormatTest, NamesPrintEachStreamFromFirstToLastAndParseBack) {
    struct Case {
        uint32_t word;
        const char* name;
    };
    // A gap between first and last prints as UNUSE, so Word(2, 0, 30) names stream 1 too. 99 is 3
    // | 3 << 5: stream 1 has a code, but nothing marks it as used.
    const Case cases[] = {
        {14, "XNT"},
        {0, "UNUSE"},
        {Word(1, 29), "0X_1NpAp"},
        {Word(0, 29), "1NpAp"},
        {Word(2, 0, 30), "0XT_1UNUSE_2T3T4p"},
        {Word(0, 0, 0, 31, 19), "3X2TpC_4XNATIW"},
        {99, "unknown"},                      // code bits beyond stream 0 without stream bits
        {1u | 1u << 15 | 7u << 29, "unknown"}, // last stream 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char name[kVertexFormatNameSize];
        EXPECT_STREQ(VertexFormatName(c.word, name), c.name);
        // "unknown" has no word to return to, and word 0 is left out as well. Parsing the buffer
        // rather than the returned pointer also proves that the text was written into it.
        if (std::string(c.name) != "unknown" && c.word != 0) {
            EXPECT_EQ(ParseVertexFormat(name), c.word);
        }
    }
}

} // namespace
} // namespace kyv::rend::test
