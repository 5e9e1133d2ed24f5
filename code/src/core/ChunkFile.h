#pragma once
// The chunk-file container shared by the engine's binary assets: a 44-byte
// header naming the file's type, the chunks' data, and a directory of 16-byte
// chunk records at the end. All integers are 32-bit little-endian.
//
//   0  16  magic "VorlaxChunkFile " (the last character is a space, no zero)
//  16  16  type name, zero-terminated and zero-padded (at most 15 characters)
//  32   4  version
//  36   4  chunk count N
//  40   4  directory offset D
//  44      chunk data
//   D  16N chunk records {kind, size, offset, reserved 0}
//
// ChunkFile is a checked view over an image already in memory; it owns
// nothing. ChunkFileWriter collects chunks in memory and lays the file out.
#include "core/FixedString.h"

#include <cstddef>
#include <cstdint>

namespace kyv {

class TextFileWriter;

// Results of ChunkFile::Parse and ChunkFile::Load.
enum ChunkFileResult : int32_t {
    CHUNKFILE_OK = 0,
    CHUNKFILE_NOT_FOUND = 1, // Load only: the file server cannot read the file
    CHUNKFILE_BAD = 2,
};

// Results of ChunkFileWriter::Save.
enum ChunkFileSaveResult : int32_t {
    CHUNKFILE_SAVED = 0,
    CHUNKFILE_NOT_WRITTEN = 1,
};

// One directory record as stored.
struct ChunkRecord {
    uint32_t kind = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    uint32_t reserved = 0;
};

class ChunkFile {
public:
    static constexpr uint32_t kHeaderSize = 44;
    static constexpr uint32_t kRecordSize = 16;
    static constexpr uint32_t kMagicSize = 16;
    static constexpr uint32_t kTypeNameSize = 16;
    static constexpr char kMagic[kMagicSize + 1] = "VorlaxChunkFile ";

    ChunkFile() = default;

    // Checks an image and points the view into it. The image must stay alive
    // while the view is used; the caller loaded it and frees it. The name
    // (may be null) is kept for messages.
    //
    // Rejected with CHUNKFILE_BAD and a warning naming the file: an image
    // shorter than the header, a wrong magic, a directory that does not lie
    // within the image (or starts inside the header), and a chunk whose data
    // does not lie within the image. On rejection the view is empty.
    // The type name and the version are not checked here: every reader checks
    // the ones it expects. Chunks may share data.
    static int32_t Parse(const char* name, ChunkFile& out, const void* image, uint64_t imageSize);

    // Reads a whole file through the file server and parses it. On
    // CHUNKFILE_OK, *image receives the block, which the caller gives back
    // with ReadBuffers::Free once the view is no longer used; on any other
    // result *image is null and nothing is held.
    static int32_t Load(const char* path, ChunkFile& out, void** image);

    bool IsValid() const { return m_dataBase != nullptr; }
    const char* GetName() const { return m_name.c_str(); }
    const uint8_t* GetImage() const { return m_header; }
    uint64_t GetImageSize() const { return m_imageSize; }

    // The type name (at most 16 characters; a name that fills the field is
    // cut there).
    FixedString<16> GetTypeName() const;
    // True when the stored type name equals typeName exactly.
    bool HasType(const char* typeName) const;
    uint32_t GetVersion() const;
    uint32_t GetChunkCount() const { return m_chunkCount; }

    // Directory access by position; an index out of range gives false, a
    // zero record, or null data.
    bool GetChunk(uint32_t index, ChunkRecord& record) const;
    uint32_t GetChunkKind(uint32_t index) const;
    uint32_t GetChunkSize(uint32_t index) const;
    const uint8_t* GetChunkData(uint32_t index) const;
    // The first chunk of the kind at or after start, or -1.
    int32_t FindChunk(uint32_t kind, uint32_t start = 0) const;

private:
    const uint8_t* m_header = nullptr;   // the image
    const uint8_t* m_records = nullptr;  // image + D
    const uint8_t* m_dataBase = nullptr; // the image once it is valid
    uint64_t m_imageSize = 0;
    uint32_t m_chunkCount = 0;
    FixedString<251> m_name;
};

// Collects chunks in memory and writes them as one chunk file. Each piece of
// data is padded with zeros to a multiple of 4 bytes. The file's type name is
// "CAMERAS" and its version 2 unless set otherwise.
class ChunkFileWriter {
public:
    ChunkFileWriter();
    ~ChunkFileWriter();
    ChunkFileWriter(const ChunkFileWriter&) = delete;
    ChunkFileWriter& operator=(const ChunkFileWriter&) = delete;

    // Appends a chunk of the kind without data; returns its index (its
    // position in the list), or -1 when the chunk cannot be added (the heap
    // refuses, or the file would reach 4 GiB).
    int32_t AddChunk(uint32_t kind);
    // Appends a copy of count bytes to the chunk, padded to a multiple of 4.
    // False (with a log line) for an unknown index, null data with a count,
    // a file that would reach 4 GiB, or when the heap refuses.
    bool WriteChunkData(uint32_t index, uint32_t count, const void* data);

    // Bytes the file will take: 44 + 16 x chunk count + all padded data.
    uint32_t GetFileSize() const;
    uint32_t GetChunkCount() const { return m_chunkCount; }

    // Lays the file out into image (GetFileSize bytes) and empties the
    // writer. Returns 0.
    int32_t Serialize(void* image);
    // Writes the file through the file server. CHUNKFILE_NOT_WRITTEN when the
    // file cannot be created or written; the writer keeps its chunks then.
    // On success the writer is empty.
    int32_t Save(const char* path);
    // The same through an open handle (which stays open).
    int32_t Save(TextFileWriter& handle);
    // Frees all data and removes every chunk.
    void Clear();

    // Writes the header and the records in big-endian order.
    void SetByteSwap(bool swap) { m_byteSwap = swap; }
    bool GetByteSwap() const { return m_byteSwap; }
    // At most 15 characters are kept.
    void SetTypeName(const char* typeName);
    void SetVersion(uint32_t version) { m_version = version; }

private:
    struct Chunk {
        uint32_t kind;
        uint32_t size;     // padded bytes held
        uint32_t capacity; // bytes allocated
        uint8_t* data;
    };

    // Fills image without emptying the writer.
    void Layout(uint8_t* image) const;
    uint64_t FileSize64() const;

    Chunk* m_chunks = nullptr;
    uint32_t m_chunkCount = 0;
    uint32_t m_chunkCapacity = 0;
    uint32_t m_total = 0; // padded bytes of all chunks
    bool m_byteSwap = false;
    uint32_t m_version = 2;
    char m_typeName[ChunkFile::kTypeNameSize] = "CAMERAS";
};

} // namespace kyv
