/*
 * Builds chunk files in memory with the writer, then checks the bytes directly and through the
 * reader's view. The format is a 44-byte header, the chunk data padded to 4 bytes, and a directory
 * of 16-byte records at the end, whose position is stored in the header. Writing the image out
 * empties the writer, while a failed save keeps the chunks. The later tests damage valid images on
 * purpose and expect the reader either to reject them or to give chunks that lie wholly inside the
 * image.
 */
#include "core/ChunkFile.h"

#include "core/Rand.h"
#include "core/ReadBuffers.h"
#include "core/Stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace kyv {
namespace {

using Bytes = std::vector<uint8_t>;

// Puts the bytes together by hand, lowest first, so the result does not depend on the byte order
// of the machine. The caller must make sure that four bytes are there.
uint32_t GetU32(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The counterpart of GetU32, used below to overwrite single header and record fields of a valid
// image.
void PutU32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// Serialises the writer into a fresh byte vector.
Bytes SerializeAll(ChunkFileWriter& writer) {
    // The fill is not zero, so padding that the writer failed to clear would show up. The size
    // must be taken before Serialize, which empties the writer.
    Bytes image(writer.GetFileSize(), 0xCC);
    EXPECT_EQ(writer.Serialize(image.data()), 0);
    return image;
}

// A valid file of three chunks: kind 13 with "mesh!" (5 bytes), kind 2 with 8
// bytes, and kind 13 again with nothing.
Bytes SampleFile() {
    // AddChunk returns the position in the directory, and data is added by that position. The
    // third chunk gets none, which makes an empty chunk part of the sample.
    ChunkFileWriter writer;
    const int32_t mesh = writer.AddChunk(13);
    const int32_t bones = writer.AddChunk(2);
    writer.AddChunk(13);
    EXPECT_TRUE(writer.WriteChunkData(uint32_t(mesh), 5, "mesh!"));
    const uint32_t values[2] = {0x11223344u, 0xAABBCCDDu};
    EXPECT_TRUE(writer.WriteChunkData(uint32_t(bones), sizeof(values), values));
    return SerializeAll(writer);
}

// The tests keep the bytes alive for as long as they read from the view.
int32_t ParseBytes(const Bytes& bytes, ChunkFile& view) {
    return ChunkFile::Parse("test.chunk", view, bytes.data(), bytes.size());
}

TEST(ChunkFileWriterTest, EmptyWriterWritesBareHeader) {
    ChunkFileWriter writer;
    // 16 bytes of magic, 16 of type name, then the version, the chunk count and the directory
    // offset as 32-bit words at 32, 36 and 40.
    EXPECT_EQ(writer.GetFileSize(), 44u);
    const Bytes image = SerializeAll(writer);
    ASSERT_EQ(image.size(), 44u);
    EXPECT_EQ(memcmp(image.data(), "VorlaxChunkFile ", 16), 0);
    // The rest of the array is zero, so comparing all 16 bytes also checks that the short name is
    // padded with zeros.
    const uint8_t typeName[16] = {'C', 'A', 'M', 'E', 'R', 'A', 'S'};
    EXPECT_EQ(memcmp(image.data() + 16, typeName, 16), 0);
    EXPECT_EQ(GetU32(image, 32), 2u); // version
    EXPECT_EQ(GetU32(image, 36), 0u); // N
    EXPECT_EQ(GetU32(image, 40), 44u); // D

    ChunkFile view;
    EXPECT_EQ(ParseBytes(image, view), CHUNKFILE_OK);
    EXPECT_EQ(view.GetChunkCount(), 0u);
    EXPECT_TRUE(view.HasType("CAMERAS"));
    EXPECT_EQ(view.GetVersion(), 2u);
}

TEST(ChunkFileWriterTest, LayoutPadsDataAndFillsDirectory) {
    const Bytes image = SampleFile();
    // 44 header + 8 (5 padded) + 8 + 0 data + 3 records.
    ASSERT_EQ(image.size(), 44u + 16u + 3u * 16u);
    EXPECT_EQ(GetU32(image, 36), 3u);
    EXPECT_EQ(GetU32(image, 40), 60u);
    // The padding of the 5-byte piece is zero.
    EXPECT_EQ(memcmp(image.data() + 44, "mesh!\0\0\0", 8), 0);

    // Each record is kind, size, offset and a zero word. The size is the padded one, 8 and not 5,
    // and the empty chunk has the offset where its data would have started, 60, which is also the
    // start of the directory.
    const uint32_t expected[3][4] = {{13, 8, 44, 0}, {2, 8, 52, 0}, {13, 0, 60, 0}};
    for (int i = 0; i < 3; ++i)
        for (int f = 0; f < 4; ++f) EXPECT_EQ(GetU32(image, 60 + 16 * i + 4 * f), expected[i][f]) << i << "," << f;

    ChunkFile view;
    ASSERT_EQ(ParseBytes(image, view), CHUNKFILE_OK);
    EXPECT_EQ(view.GetChunkCount(), 3u);
    // The reader only knows the padded size, so a user of the data has to know the true length of
    // 5 from elsewhere.
    EXPECT_EQ(view.GetChunkSize(0), 8u);
    EXPECT_EQ(memcmp(view.GetChunkData(0), "mesh!", 5), 0);
    EXPECT_EQ(view.GetChunkKind(1), 2u);
    uint32_t values[2];
    memcpy(values, view.GetChunkData(1), sizeof(values));
    EXPECT_EQ(values[0], 0x11223344u);
    EXPECT_EQ(values[1], 0xAABBCCDDu);
    EXPECT_EQ(view.FindChunk(13), 0);
    // The second argument makes the search pass over chunk 0, so the other chunk of the same kind
    // is found.
    EXPECT_EQ(view.FindChunk(13, 1), 2);
    EXPECT_EQ(view.FindChunk(99), -1);
    // Out-of-range positions answer nothing.
    ChunkRecord record;
    EXPECT_FALSE(view.GetChunk(3, record));
    EXPECT_EQ(view.GetChunkData(3), nullptr);
    EXPECT_EQ(view.GetChunkSize(1000), 0u);
}

TEST(ChunkFileWriterTest, PiecesOfOneChunkFollowEachOther) {
    ChunkFileWriter writer;
    const uint32_t chunk = uint32_t(writer.AddChunk(7));
    // Every piece is padded by itself: "abc" takes 4 bytes and "defg" starts at 4, which gives 8
    // bytes and not 7 rounded up at the end. The empty piece adds nothing and may be null.
    EXPECT_TRUE(writer.WriteChunkData(chunk, 3, "abc"));
    EXPECT_TRUE(writer.WriteChunkData(chunk, 4, "defg"));
    EXPECT_TRUE(writer.WriteChunkData(chunk, 0, nullptr));
    EXPECT_EQ(writer.GetFileSize(), 44u + 8u + 16u);
    const Bytes image = SerializeAll(writer);
    ChunkFile view;
    ASSERT_EQ(ParseBytes(image, view), CHUNKFILE_OK);
    EXPECT_EQ(view.GetChunkSize(0), 8u);
    EXPECT_EQ(memcmp(view.GetChunkData(0), "abc\0defg", 8), 0);
}

TEST(ChunkFileWriterTest, SerializingEmptiesTheWriter) {
    ChunkFileWriter writer;
    writer.WriteChunkData(uint32_t(writer.AddChunk(1)), 4, "data");
    EXPECT_EQ(SerializeAll(writer).size(), 44u + 4u + 16u);
    EXPECT_EQ(writer.GetChunkCount(), 0u);
    // The second image is a bare header with count 0 and the directory at 44, so no offset or
    // count is left over from the first.
    const Bytes second = SerializeAll(writer);
    ASSERT_EQ(second.size(), 44u);
    EXPECT_EQ(GetU32(second, 36), 0u);
    EXPECT_EQ(GetU32(second, 40), 44u);
}

TEST(ChunkFileWriterTest, RefusesUnknownChunkAndMissingData) {
    ChunkFileWriter writer;
    EXPECT_FALSE(writer.WriteChunkData(0, 4, "data"));
    const uint32_t chunk = uint32_t(writer.AddChunk(1));
    EXPECT_FALSE(writer.WriteChunkData(chunk + 1, 4, "data"));
    EXPECT_FALSE(writer.WriteChunkData(chunk, 4, nullptr));
    // Header and one empty record: the refused writes have left no data behind, though the chunk
    // itself remains.
    EXPECT_EQ(writer.GetFileSize(), 44u + 16u);
}

TEST(ChunkFileWriterTest, ByteSwapWritesHeaderAndRecordsBigEndian) {
    ChunkFileWriter writer;
    writer.SetByteSwap(true);
    // All four bytes of the kind differ, so its order in the record can be read off directly. The
    // data holds the same four bytes and must come out unswapped.
    writer.WriteChunkData(uint32_t(writer.AddChunk(0x01020304u)), 4, "\x01\x02\x03\x04");
    const Bytes image = SerializeAll(writer);
    ASSERT_EQ(image.size(), 64u);
    EXPECT_EQ(memcmp(image.data(), "VorlaxChunkFile CAMERAS", 23), 0); // characters untouched
    // Version 2, one chunk, and the directory at 44 + 4 = 48, each with the highest byte first.
    const uint8_t header[12] = {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 48};
    EXPECT_EQ(memcmp(image.data() + 32, header, 12), 0);
    EXPECT_EQ(memcmp(image.data() + 44, "\x01\x02\x03\x04", 4), 0); // data untouched
    const uint8_t record[16] = {1, 2, 3, 4, 0, 0, 0, 4, 0, 0, 0, 44, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(image.data() + 48, record, 16), 0);
}

TEST(ChunkFileWriterTest, TypeNameAndVersionCanBeSet) {
    ChunkFileWriter writer;
    // The field has 16 bytes, one of them for the closing zero, so this name is cut after 15
    // characters.
    writer.SetTypeName("A_VERY_LONG_TYPE_NAME");
    writer.SetVersion(7);
    const Bytes image = SerializeAll(writer);
    ChunkFile view;
    ASSERT_EQ(ParseBytes(image, view), CHUNKFILE_OK);
    EXPECT_STREQ(view.GetTypeName().c_str(), "A_VERY_LONG_TYP"); // 15 characters and a zero
    EXPECT_TRUE(view.HasType("A_VERY_LONG_TYP"));
    // One character short of the stored name: HasType compares the whole name, not just its
    // beginning.
    EXPECT_FALSE(view.HasType("A_VERY_LONG_TY"));
    EXPECT_EQ(view.GetVersion(), 7u);
}

class ChunkFileSaveTest : public ::testing::Test {
protected:
    // Gives each test a folder of its own. mkdtemp writes the final name into the pattern, so
    // m_dir is set only after the call.
    void SetUp() override {
        char pattern[] = "/tmp/kyv_chunk_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string m_dir;
};

TEST_F(ChunkFileSaveTest, SaveThroughHandleWritesTheImage) {
    ChunkFileWriter writer;
    writer.WriteChunkData(uint32_t(writer.AddChunk(5)), 5, "hello");
    const std::string path = m_dir + "/cams.dat";
    TextFileWriter handle(CreateDiskFileStream(path.c_str(), STREAM_WRITE), path.c_str());
    ASSERT_TRUE(handle.IsOpen());
    EXPECT_EQ(writer.Save(handle), CHUNKFILE_SAVED);
    // Save leaves the handle open, so it is closed before the file is read back through another
    // stream.
    handle.Close();
    EXPECT_EQ(writer.GetChunkCount(), 0u);

    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44u + 8u + 16u);
    ChunkFile view;
    ASSERT_EQ(ParseBytes(bytes, view), CHUNKFILE_OK);
    EXPECT_EQ(memcmp(view.GetChunkData(0), "hello\0\0\0", 8), 0);
}

TEST_F(ChunkFileSaveTest, FailedSaveKeepsTheChunks) {
    ChunkFileWriter writer;
    writer.WriteChunkData(uint32_t(writer.AddChunk(5)), 5, "hello");
    // A writer made without a stream has nowhere to write, so Save has to fail, and the chunks
    // must stay so that the caller can try again elsewhere.
    TextFileWriter noStream;
    EXPECT_EQ(writer.Save(noStream), CHUNKFILE_NOT_WRITTEN);
    EXPECT_EQ(writer.GetChunkCount(), 1u);
    EXPECT_EQ(writer.GetFileSize(), 44u + 8u + 16u);
}

TEST_F(ChunkFileSaveTest, FileServerSaveThenLoad) {
    ChunkFileWriter writer;
    writer.WriteChunkData(uint32_t(writer.AddChunk(13)), 6, "vertex");
    writer.WriteChunkData(uint32_t(writer.AddChunk(2)), 4, "bone");
    const std::string path = m_dir + "/path.cam";
    ASSERT_EQ(writer.Save(path.c_str()), CHUNKFILE_SAVED);
    EXPECT_EQ(writer.GetChunkCount(), 0u);

    ChunkFile view;
    // Load hands the image to the caller, who gives it back with ReadBuffers::Free when the view
    // is no longer needed.
    void* image = nullptr;
    ASSERT_EQ(ChunkFile::Load(path.c_str(), view, &image), CHUNKFILE_OK);
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(view.GetName(), path.c_str());
    EXPECT_TRUE(view.HasType("CAMERAS"));
    EXPECT_EQ(view.GetImageSize(), 44u + 8u + 4u + 2u * 16u);
    EXPECT_EQ(view.FindChunk(2), 1);
    EXPECT_EQ(memcmp(view.GetChunkData(0), "vertex\0\0", 8), 0);
    ReadBuffers::Free(image);
}

TEST_F(ChunkFileSaveTest, FileServerFailures) {
    ChunkFileWriter writer;
    writer.WriteChunkData(uint32_t(writer.AddChunk(13)), 4, "data");
    // A folder in the way: the file cannot be created, the chunks stay.
    EXPECT_EQ(writer.Save(m_dir.c_str()), CHUNKFILE_NOT_WRITTEN);
    EXPECT_EQ(writer.GetChunkCount(), 1u);
    // A device that refuses every write: reported, and the chunks stay.
    if (std::filesystem::exists("/dev/full")) {
        // On Linux this device can be opened, but writing to it fails as if the disk were full, so
        // the failure comes after the open. Where it does not exist the step is skipped.
        EXPECT_EQ(writer.Save("/dev/full"), CHUNKFILE_NOT_WRITTEN);
        EXPECT_EQ(writer.GetChunkCount(), 1u);
    }

    ChunkFile view;
    // Starts out as a pointer that is not null, so the test sees whether Load sets it to null on
    // failure.
    void* image = &view;
    EXPECT_EQ(ChunkFile::Load((m_dir + "/missing.cam").c_str(), view, &image), CHUNKFILE_NOT_FOUND);
    EXPECT_EQ(image, nullptr);

    const std::string bad = m_dir + "/bad.cam";
    // Longer than 44 bytes, so the image is not turned down for its length; the capital E in the
    // magic is what makes it bad.
    std::ofstream(bad, std::ios::binary) << "VorlaxChunkFilE and more bytes than a header holds....";
    image = &view;
    EXPECT_EQ(ChunkFile::Load(bad.c_str(), view, &image), CHUNKFILE_BAD);
    EXPECT_EQ(image, nullptr);
    EXPECT_FALSE(view.IsValid());
}

// --- the reader's checks ------------------------------------------------------

TEST(ChunkFileParseTest, RejectsMalformedImages) {
    const Bytes valid = SampleFile();
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each one changes
        // a fresh copy of the valid image.
        void (*mutate)(Bytes&);
        int32_t result;
    };
    // The sample is 108 bytes long with the directory at 60, so a count of 4 would need 60 + 64 =
    // 124 bytes. Within a record the size is at +4 and the offset at +8, and the second and third
    // records start 16 and 32 bytes into the directory.
    const Case cases[] = {
        {"valid", [](Bytes&) {}, CHUNKFILE_OK},
        {"magic without the trailing space", [](Bytes& b) { b[15] = 0; }, CHUNKFILE_BAD},
        {"magic in other case", [](Bytes& b) { b[0] = 'v'; }, CHUNKFILE_BAD},
        {"empty image", [](Bytes& b) { b.clear(); }, CHUNKFILE_BAD},
        {"one byte", [](Bytes& b) { b.resize(1); }, CHUNKFILE_BAD},
        {"header cut at 43 bytes", [](Bytes& b) { b.resize(43); }, CHUNKFILE_BAD},
        {"directory cut by one byte", [](Bytes& b) { b.pop_back(); }, CHUNKFILE_BAD},
        {"count too large for the file", [](Bytes& b) { PutU32(b, 36, 4); }, CHUNKFILE_BAD},
        {"count near 2^32", [](Bytes& b) { PutU32(b, 36, 0xFFFFFFFFu); }, CHUNKFILE_BAD},
        {"directory beyond the end", [](Bytes& b) { PutU32(b, 40, uint32_t(b.size())); }, CHUNKFILE_BAD},
        {"directory near 2^32", [](Bytes& b) { PutU32(b, 40, 0xFFFFFFF0u); }, CHUNKFILE_BAD},
        {"directory inside the header", [](Bytes& b) { PutU32(b, 40, 8); }, CHUNKFILE_BAD},
        {"chunk offset beyond the end", [](Bytes& b) { PutU32(b, GetU32(b, 40) + 8, uint32_t(b.size())); },
         CHUNKFILE_BAD},
        {"chunk size beyond the end", [](Bytes& b) { PutU32(b, GetU32(b, 40) + 16 + 4, 0x1000); },
         CHUNKFILE_BAD},
        {"chunk offset and size wrap 32 bits",
         [](Bytes& b) {
             // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would look like a chunk near the start
             // of the file if the sum were allowed to wrap.
             PutU32(b, GetU32(b, 40) + 8, 0xFFFFFFF0u);
             PutU32(b, GetU32(b, 40) + 4, 0x20);
         },
         CHUNKFILE_BAD},
        {"chunk ending exactly at the end",
         [](Bytes& b) {
             // The third chunk becomes 4 bytes at 104 and ends at 108, the size of the image. It
             // overlaps the directory, which the reader accepts.
             PutU32(b, GetU32(b, 40) + 32 + 8, uint32_t(b.size()) - 4);
             PutU32(b, GetU32(b, 40) + 32 + 4, 4);
         },
         CHUNKFILE_OK},
        {"chunks sharing data", [](Bytes& b) { PutU32(b, GetU32(b, 40) + 16 + 8, 44); }, CHUNKFILE_OK},
        {"unknown type name and version", [](Bytes& b) { b[16] = 'X'; PutU32(b, 32, 99); }, CHUNKFILE_OK},
    };
    for (const Case& c : cases) {
        Bytes bytes = valid;
        c.mutate(bytes);
        // An exactly sized copy, so that any read past the end is caught.
        std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() + 1]);
        if (!bytes.empty()) memcpy(block.get(), bytes.data(), bytes.size());
        ChunkFile view;
        EXPECT_EQ(ChunkFile::Parse("test.chunk", view, block.get(), bytes.size()), c.result) << c.what;
        EXPECT_EQ(view.IsValid(), c.result == CHUNKFILE_OK) << c.what;
        // A rejected view must behave like an empty one, so that a caller who ignores the result
        // still gets no chunk and no data.
        if (c.result != CHUNKFILE_OK) {
            EXPECT_EQ(view.GetChunkCount(), 0u) << c.what;
            EXPECT_EQ(view.GetChunkData(0), nullptr) << c.what;
            EXPECT_EQ(view.GetVersion(), 0u) << c.what;
        }
    }
}

TEST(ChunkFileParseTest, NullImageAndViewAfterRejection) {
    ChunkFile view;
    EXPECT_EQ(ChunkFile::Parse(nullptr, view, nullptr, 100), CHUNKFILE_BAD);
    EXPECT_FALSE(view.IsValid());

    // A rejected parse leaves no trace of an earlier valid one.
    const Bytes valid = SampleFile();
    ASSERT_EQ(ParseBytes(valid, view), CHUNKFILE_OK);
    Bytes bad = valid;
    bad[3] = '?';
    EXPECT_EQ(ParseBytes(bad, view), CHUNKFILE_BAD);
    EXPECT_FALSE(view.IsValid());
    EXPECT_EQ(view.FindChunk(13), -1);
    // The name passed to Parse is kept even when the image is rejected, so it can still be
    // reported.
    EXPECT_STREQ(view.GetName(), "test.chunk");
}

// Random damage to a valid file: the reader either rejects it or gives a view
// whose every chunk lies inside the image (read in full here, so that the
// address checker sees any byte outside it).
TEST(ChunkFileParseTest, SurvivesRandomDamage) {
    const Bytes valid = SampleFile();
    // A fixed seed gives the same damage on every run, so a failure can be repeated.
    SRand(20240611u);
    int accepted = 0;
    for (int iteration = 0; iteration < 2000; ++iteration) {
        Bytes bytes = valid;
        const int edits = 1 + Rand() % 4;
        for (int e = 0; e < edits; ++e) {
            const size_t at = size_t(Rand()) % bytes.size();
            switch (Rand() % 4) {
            case 0: bytes[at] = uint8_t(Rand()); break;
            case 1: bytes[at] ^= uint8_t(1u << (Rand() % 8)); break;
            case 2: // a header or record word set to a boundary value
                if (at + 4 <= bytes.size()) {
                    // Values around the header size of 44, around the sign bit and close to 2^32,
                    // where range checks go wrong most easily. Rounding the position down to a
                    // multiple of 4 hits a whole word and cannot leave the image, since at + 4
                    // already fits.
                    static const uint32_t kValues[] = {0, 1, 43, 44, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u,
                                                       0xFFFFFFFFu};
                    PutU32(bytes, at & ~size_t(3), kValues[Rand() % 8]);
                }
                break;
            // Cuts the image anywhere from 0 bytes up to the full length. After an earlier cut it
            // can also grow again, and the new bytes are zero.
            default: bytes.resize(size_t(Rand()) % (valid.size() + 1)); break;
            }
            // The next edit would otherwise take a remainder by a size of zero.
            if (bytes.empty()) break;
        }
        // Copy into an exactly sized block so that reading past it is caught.
        std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() + 1]);
        if (!bytes.empty()) memcpy(block.get(), bytes.data(), bytes.size());
        ChunkFile view;
        const int32_t result = ChunkFile::Parse("fuzz", view, block.get(), bytes.size());
        ASSERT_TRUE(result == CHUNKFILE_OK || result == CHUNKFILE_BAD);
        if (result != CHUNKFILE_OK) continue;
        ++accepted;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < view.GetChunkCount(); ++i) {
            ChunkRecord record;
            ASSERT_TRUE(view.GetChunk(i, record));
            // Added in 64 bits, because a 32-bit sum could wrap and pass the comparison.
            ASSERT_LE(uint64_t(record.offset) + record.size, bytes.size());
            const uint8_t* data = view.GetChunkData(i);
            for (uint32_t k = 0; k < record.size; ++k) sum += data[k];
        }
        (void)view.GetTypeName();
        (void)sum;
    }
    // If every damaged image were rejected, the chunk checks above would never run and the test
    // would prove little.
    EXPECT_GT(accepted, 0);
}

} // namespace
} // namespace kyv
