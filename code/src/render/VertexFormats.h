#pragma once
// The engine's 32 vertex formats, the vertex-format word that combines up to
// five of them over streams, and its text form in model and asset files.
//
// Word layout: a single-stream word is its format code (bits 0-4). A
// multi-stream word packs one 5-bit code per stream (stream 0 bits 0-4,
// 1 bits 5-9, 2 bits 10-14, 3 bits 16-20, 4 bits 21-25; code 0 = no
// stream), the first used stream in bits 26-28, the last in bits 29-31, and
// bit 15 when they differ. Pure functions over constant tables: any thread.
#include <cstddef>
#include <cstdint>

namespace kyv::rend {

constexpr uint32_t kVertexFormatCount = 32;
constexpr uint32_t kMaxVertexStreams = 5;
constexpr uint32_t kMaxFormatElements = 16;
// Room for the longest printable word ("0XNpApBpTTn_1..." five times).
constexpr size_t kVertexFormatNameSize = 80;
// Vertex-format texts longer than this are refused (word 0).
constexpr size_t kMaxVertexFormatText = 128;

struct VertexFormatElement {
    uint8_t usage;   // gfx::DeclUsage
    uint8_t type;    // gfx::DeclType
    bool overlaps;   // starts at the previous element's offset
};

struct VertexFormatInfo {
    const char* name;
    uint8_t elementCount;
    VertexFormatElement elements[7];
    uint8_t stride;
};

// The table entry of a format code; code 0 (UNUSE, no elements) for codes
// outside the table.
const VertexFormatInfo& VertexFormatOf(uint32_t code);
// Bytes per vertex of a format code; 0 for code 0 and codes outside the table.
uint32_t VertexFormatStride(uint32_t code);
// The code of a format name (case-sensitive); -1 when there is none.
int32_t FindVertexFormat(const char* name, size_t length);

// Packs five stream codes (0 = no stream). Returns 0 when a code lies
// outside the table.
uint32_t PackVertexFormat(const uint32_t (&codes)[kMaxVertexStreams]);
bool IsMultiStreamFormat(uint32_t word);
// The code of one stream (0..4) of a word; a single-stream word has only
// stream 0.
uint32_t StreamFormatCode(uint32_t word, uint32_t stream);
// First and last used streams of a multi-stream word (0 for a single one).
uint32_t FirstVertexStream(uint32_t word);
uint32_t LastVertexStream(uint32_t word);
// The number of streams with a format.
uint32_t CountVertexStreams(uint32_t word);

// Parses "XNT", "0XNT" or "0X_1NpAp" style texts. Returns 0 (no format) for
// a null or too long text, a name outside the table, an empty part, a stream
// named twice or more than five parts.
uint32_t ParseVertexFormat(const char* text);
// The printable name of a word into out ("XNT", "0X_1NpAp"); "unknown" for a
// word whose codes or streams lie outside the table. Returns out.
const char* VertexFormatName(uint32_t word, char (&out)[kVertexFormatNameSize]);

} // namespace kyv::rend
