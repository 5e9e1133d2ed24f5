// The vertex-format table and the format word's packing, parsing and names.
#include "render/VertexFormats.h"

#include <cstdio>
#include <cstring>

#include "platform/gfx/GfxTypes.h"

namespace kyv::rend {

using namespace kyv::gfx;

namespace {

// Each of these starts where the previous element ends. Elements that share an offset are written
// out in the table instead, as in the C entry.
constexpr VertexFormatElement kPos{DECLUSAGE_Position, DECLTYPE_Float3, false};
constexpr VertexFormatElement kPos2{DECLUSAGE_Position, DECLTYPE_Float2, false};
constexpr VertexFormatElement kTex{DECLUSAGE_TexCoord, DECLTYPE_Float2, false};
constexpr VertexFormatElement kTexN{DECLUSAGE_TexCoord, DECLTYPE_Short2N, false};
constexpr VertexFormatElement kCol{DECLUSAGE_Color, DECLTYPE_Color, false};
constexpr VertexFormatElement kNp{DECLUSAGE_Normal, DECLTYPE_UByte4N, false};
constexpr VertexFormatElement kAp{DECLUSAGE_Tangent, DECLTYPE_UByte4N, false};
constexpr VertexFormatElement kBp{DECLUSAGE_Binormal, DECLTYPE_UByte4N, false};
constexpr VertexFormatElement kN{DECLUSAGE_Normal, DECLTYPE_Short4N, false};
constexpr VertexFormatElement kA{DECLUSAGE_Tangent, DECLTYPE_Short4N, false};
constexpr VertexFormatElement kI{DECLUSAGE_BlendIndices, DECLTYPE_UByte4, false};
constexpr VertexFormatElement kI2{DECLUSAGE_BlendIndices, DECLTYPE_Short2, false};
constexpr VertexFormatElement kW{DECLUSAGE_BlendWeight, DECLTYPE_Short4N, false};

// An entry's index is its format code, so reordering changes the meaning of every packed word.
// Strides are entered by hand and must equal the sum of the non-overlapping element sizes: XNTIW
// is 12 + 8 + 8 + 4 + 8 = 40. In C all three elements start at offset 0, hence 4.
const VertexFormatInfo kFormats[kVertexFormatCount] = {
    {"UNUSE", 0, {}, 0},
    {"X", 1, {kPos}, 12},
    {"XT", 2, {kPos, kTex}, 20},
    {"XTT", 3, {kPos, kTex, kTex}, 28},
    {"XC", 2, {kPos, kCol}, 16},
    {"XCT", 3, {kPos, kCol, kTex}, 24},
    {"XNpTn", 3, {kPos, kNp, kTexN}, 20},
    {"XNpT", 3, {kPos, kNp, kTex}, 24},
    {"XNpTTn", 4, {kPos, kNp, kTex, kTexN}, 28},
    {"XNpCT", 4, {kPos, kNp, kCol, kTex}, 28},
    {"XNpApT", 4, {kPos, kNp, kAp, kTex}, 28},
    {"XNpApTTn", 5, {kPos, kNp, kAp, kTex, kTexN}, 32},
    {"XNpApBpTTn", 6, {kPos, kNp, kAp, kBp, kTex, kTexN}, 36},
    {"XNpApCT", 5, {kPos, kNp, kAp, kCol, kTex}, 32},
    {"XNT", 3, {kPos, kN, kTex}, 28},
    {"XNTI", 4, {kPos, kN, kTex, kI}, 32},
    {"XNTIW", 5, {kPos, kN, kTex, kI, kW}, 40},
    {"XNAT", 4, {kPos, kN, kA, kTex}, 36},
    {"XNATI", 5, {kPos, kN, kA, kTex, kI}, 40},
    {"XNATIW", 6, {kPos, kN, kA, kTex, kI, kW}, 48},
    {"XNpApTn", 4, {kPos, kNp, kAp, kTexN}, 24},
    {"XNpC", 3, {kPos, kNp, kCol}, 20},
    {"XNpApCCCT", 7, {kPos, kNp, kAp, kCol, kCol, kCol, kTex}, 40},
    {"XI2", 2, {kPos, kI2}, 16},
    {"XTI2", 3, {kPos, kTex, kI2}, 24},
    {"XN", 2, {kPos, kN}, 20},
    {"XNI", 3, {kPos, kN, kI}, 24},
    {"XNIW", 4, {kPos, kN, kI, kW}, 32},
    {"C",
     3,
     {kCol, {DECLUSAGE_TexCoord, DECLTYPE_Float1, true}, {DECLUSAGE_TexCoord, DECLTYPE_Short2, true}},
     4},
    {"NpAp", 2, {kNp, kAp}, 8},
    {"T3T4p", 2, {{DECLUSAGE_TexCoord, DECLTYPE_Float3, false}, {DECLUSAGE_TexCoord, DECLTYPE_Short4N, false}}, 20},
    {"X2TpC", 3, {kPos2, kTexN, kCol}, 16},
};

// Stream 2 ends at bit 14 and stream 3 starts at 16, which leaves bit 15 free for kMultiStreamBit.
constexpr uint32_t kStreamShift[kMaxVertexStreams] = {0, 5, 10, 16, 21};
constexpr uint32_t kMultiStreamBit = 1u << 15;

} // namespace

const VertexFormatInfo& VertexFormatOf(uint32_t code) {
    return code < kVertexFormatCount ? kFormats[code] : kFormats[0];
}

uint32_t VertexFormatStride(uint32_t code) { return VertexFormatOf(code).stride; }

// Comparing the length first lets the name be an unterminated slice of a longer text, and keeps XN
// from matching XNT. UNUSE is found too and gives 0, which differs from the -1 of a miss.
int32_t FindVertexFormat(const char* name, size_t length) {
    if (!name)
        return -1;
    for (uint32_t i = 0; i < kVertexFormatCount; ++i)
        if (std::strlen(kFormats[i].name) == length && std::memcmp(kFormats[i].name, name, length) == 0)
            return int32_t(i);
    return -1;
}

// Codes X (1) in stream 0 and NpAp (29) in stream 1 give 1 | 29 << 5 = 0x3A1; last stream 1 and
// bit 15 make it 0x200083A1.
uint32_t PackVertexFormat(const uint32_t (&codes)[kMaxVertexStreams]) {
    uint32_t word = 0;
    int32_t first = -1;
    uint32_t last = 0;
    for (uint32_t s = 0; s < kMaxVertexStreams; ++s) {
        if (codes[s] >= kVertexFormatCount)
            return 0;
        word |= codes[s] << kStreamShift[s];
        if (codes[s] != 0) {
            if (first < 0)
                first = int32_t(s);
            last = s;
        }
    }
    const uint32_t firstStream = first < 0 ? 0 : uint32_t(first);
    // A format in stream 0 alone adds nothing here, so the word stays the plain code. With no
    // format at all the word is 0.
    word |= firstStream << 26 | last << 29;
    if (firstStream != last)
        word |= kMultiStreamBit;
    return word;
}

// Both tests are needed: a word whose only format sits in stream 2 has bit 15 clear but a first
// stream of 2.
bool IsMultiStreamFormat(uint32_t word) { return (word & kMultiStreamBit) || ((word >> 26) & 7); }

uint32_t StreamFormatCode(uint32_t word, uint32_t stream) {
    if (stream >= kMaxVertexStreams)
        return 0;
    if (!IsMultiStreamFormat(word))
        return stream == 0 ? word & 31 : 0;
    return (word >> kStreamShift[stream]) & 31;
}

uint32_t FirstVertexStream(uint32_t word) { return IsMultiStreamFormat(word) ? (word >> 26) & 7 : 0; }
uint32_t LastVertexStream(uint32_t word) { return IsMultiStreamFormat(word) ? (word >> 29) & 7 : 0; }

// Unused streams between the first and the last are not counted: formats in streams 0 and 2 give
// 2.
uint32_t CountVertexStreams(uint32_t word) {
    uint32_t n = 0;
    for (uint32_t s = 0; s < kMaxVertexStreams; ++s)
        n += StreamFormatCode(word, s) != 0;
    return n;
}

uint32_t ParseVertexFormat(const char* text) {
    if (!text)
        return 0;
    // The scan stops at 129 characters. Passing the check proves the text is terminated, which
    // strchr and strlen below rely on.
    const size_t length = strnlen(text, kMaxVertexFormatText + 1);
    if (length == 0 || length > kMaxVertexFormatText)
        return 0;

    // A leading 1 to 5 also takes the stream path, so "1NpAp" keeps its stream. "5X" then fails,
    // since 5 is not stripped as a stream digit and no name matches.
    const bool multi = std::strchr(text, '_') != nullptr || (text[0] >= '1' && text[0] <= '5');
    if (!multi) {
        const char* name = text[0] == '0' ? text + 1 : text;
        const int32_t code = FindVertexFormat(name, std::strlen(name));
        return code < 0 ? 0 : uint32_t(code);
    }

    uint32_t codes[kMaxVertexStreams] = {};
    bool named[kMaxVertexStreams] = {};
    uint32_t part = 0;
    for (const char* p = text;; ++part) {
        const char* end = std::strchr(p, '_');
        size_t partLength = end ? size_t(end - p) : std::strlen(p);
        uint32_t stream = part;
        // A digit overrides the part's position but does not shift later parts: "2X_NpAp" puts X
        // in stream 2 and NpAp in stream 1.
        if (partLength > 0 && p[0] >= '0' && p[0] <= '4') {
            stream = uint32_t(p[0] - '0');
            ++p;
            --partLength;
        }
        // The range test must come before the array read. A separate flag is kept because a stream
        // named UNUSE still has code 0.
        if (stream >= kMaxVertexStreams || named[stream])
            return 0;
        const int32_t code = FindVertexFormat(p, partLength);
        if (code < 0)
            return 0;
        codes[stream] = uint32_t(code);
        named[stream] = true;
        if (!end)
            break;
        p = end + 1;
    }
    return PackVertexFormat(codes);
}

const char* VertexFormatName(uint32_t word, char (&out)[kVertexFormatNameSize]) {
    if (!IsMultiStreamFormat(word)) {
        // The whole word is compared, not its low five bits, so stray higher bits print as
        // unknown. Word 0 prints as UNUSE.
        if (word >= kVertexFormatCount)
            std::snprintf(out, sizeof out, "unknown");
        else
            std::snprintf(out, sizeof out, "%s", kFormats[word].name);
        return out;
    }
    const uint32_t first = FirstVertexStream(word), last = LastVertexStream(word);
    // The stream fields hold up to 7, so both are checked before they drive the loop.
    if (first > last || last >= kMaxVertexStreams) {
        std::snprintf(out, sizeof out, "unknown");
        return out;
    }
    size_t used = 0;
    out[0] = '\0';
    for (uint32_t s = first; s <= last; ++s) {
        // A gap prints as UNUSE, as in "0X_1UNUSE_2C", which ParseVertexFormat reads back to the
        // same word.
        const int n = std::snprintf(out + used, sizeof out - used, "%s%u%s", s == first ? "" : "_", s,
                                    kFormats[StreamFormatCode(word, s)].name);
        // Stopping here keeps used below the buffer size, so the remaining size cannot wrap.
        if (n < 0 || size_t(n) >= sizeof out - used)
            break;
        used += size_t(n);
    }
    return out;
}

} // namespace kyv::rend
