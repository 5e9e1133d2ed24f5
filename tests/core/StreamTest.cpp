/*
 * Exercises disk and memory streams through their common Stream interface, then the TextFileWriter
 * that buffers text on top of a stream. Disk tests work on real files in a temporary folder, and
 * StreamPtr gives back the reference that a Create call hands out. The positioning tests run one
 * set of expectations over a mapped file, a write-mode file and a heap block, so the kinds have to
 * behave alike. The stream pools and the global heap outlive a single test, so tests on them
 * compare against counters taken beforehand or first bring the pool into a known state.
 */
#include "core/Stream.h"

#include "core/MemoryHeap.h"
#include "platform/os/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kyv {
namespace {

// Releases a stream at scope exit.
struct StreamDeleter {
    // Streams are counted and pooled, so ownership ends with Release and not with delete; another
    // holder of a reference keeps the stream alive.
    void operator()(Stream* s) const {
        if (s) s->Release();
    }
};
using StreamPtr = std::unique_ptr<Stream, StreamDeleter>;

// Tests declare the folder before the streams and writers that use it. Locals are destroyed in
// reverse order, so those handles are gone before the folder is removed.
class StreamTempFolder {
public:
    StreamTempFolder() {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal. It returns a pointer into the same array, which is why the path
        // is copied into m_path before the constructor ends.
        char pattern[] = "/tmp/kyv_stream_XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        m_path = made ? made : "/tmp";
    }
    ~StreamTempFolder() { std::filesystem::remove_all(m_path); }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

    // The ofstream is closed when the function returns, so the content is complete on disk before
    // the caller opens the returned path. It creates no folders, so a name with a missing
    // subfolder would produce no file.
    std::string Write(const std::string& name, const std::string& content) const {
        std::string path = Path(name);
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path;
    }
    // Opens the file separately from the stream under test, so it sees only bytes that have left a
    // writer's buffer. A missing file also gives an empty string, so an empty result alone does
    // not prove that the file exists.
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string m_path;
};

// Each digit equals its own offset, so the text read shows where the read began: "456789" started
// at position 4.
const std::string kTen = "0123456789";

// --- Disk streams: opening -------------------------------------------------

TEST(StreamDisk, ReadMappedReturnsWhatRemainsThenZeroWithoutError) {
    StreamTempFolder dir;
    StreamPtr s(CreateDiskFileStream(dir.Write("a.bin", kTen).c_str(), STREAM_READ));
    ASSERT_NE(s, nullptr);
    ASSERT_FALSE(s->HasError());
    EXPECT_TRUE(static_cast<DiskFileStream*>(s.get())->IsMapped());
    EXPECT_EQ(s->GetMode(), STREAM_READ);
    EXPECT_EQ(s->GetSize(), 10u);

    char buf[32] = {};
    EXPECT_EQ(s->Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(s->Tell(), 4u);
    EXPECT_EQ(s->GetPosition(), 4u);
    EXPECT_FALSE(s->IsEOF());
    // Ten bytes less the four already read leaves 6. Asking for more than remains gives a short
    // count, not an error.
    EXPECT_EQ(s->Read(buf, 32), 6u);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_TRUE(s->IsEOF());
    EXPECT_EQ(s->Read(buf, 32), 0u);
    EXPECT_FALSE(s->HasError());
}

TEST(StreamDisk, MissingFileReportsOpenErrorAndEveryOperationFailsCleanly) {
    StreamTempFolder dir;
    StreamPtr s(CreateDiskFileStream(dir.Path("missing.bin").c_str(), STREAM_READ));
    // A failed open still returns a stream object, so callers have to look at the error and not at
    // the pointer.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetError(), STREAM_ERROR_OPEN);
    EXPECT_TRUE(s->IsEOF());
    EXPECT_EQ(s->Tell(), 0u);
    EXPECT_EQ(s->GetSize(), 0u);
    EXPECT_EQ(s->GetTime(), 0u);

    char buf[4];
    EXPECT_EQ(s->Read(buf, 4), 0u);
    // Each failing call replaces the previous error, so the code goes from open to read, to write,
    // to seek. The checks therefore have to follow their own call directly.
    EXPECT_EQ(s->GetError(), STREAM_ERROR_READ);
    EXPECT_EQ(s->Write("x", 1), 0u);
    EXPECT_EQ(s->GetError(), STREAM_ERROR_WRITE);
    EXPECT_EQ(s->SetPos(3), 0u);
    EXPECT_EQ(s->GetError(), STREAM_ERROR_SEEK);
    // Seek reports failure with -1, while SetPos returns a position and so gives 0 here.
    EXPECT_EQ(s->Seek(0, STREAM_SEEK_BEGIN), -1);

    // A folder is not a file, and neither is a null path or an unknown mode.
    StreamPtr folder(CreateDiskFileStream(dir.Path("").c_str(), STREAM_READ));
    // Path("") leaves a trailing slash after the folder, so the name given is that of the folder
    // itself.
    EXPECT_EQ(folder->GetError(), STREAM_ERROR_OPEN);
    StreamPtr none(CreateDiskFileStream(nullptr, STREAM_READ));
    EXPECT_EQ(none->GetError(), STREAM_ERROR_OPEN);
    StreamPtr badMode(CreateDiskFileStream(dir.Write("b.bin", kTen).c_str(), 7));
    EXPECT_EQ(badMode->GetError(), STREAM_ERROR_OPEN);
}

TEST(StreamDisk, EmptyFileOpensUnmappedAndReadsThroughTheDescriptor) {
    StreamTempFolder dir;
    std::string path = dir.Write("empty.bin", "");
    StreamPtr s(CreateDiskFileStream(path.c_str(), STREAM_READ));
    ASSERT_FALSE(s->HasError());
    // This check matters for the rest of the test: bytes that arrive after opening are expected to
    // come through the descriptor and not from a mapping.
    EXPECT_FALSE(static_cast<DiskFileStream*>(s.get())->IsMapped());
    EXPECT_EQ(s->GetSize(), 0u);
    EXPECT_TRUE(s->IsEOF());
    char buf[16] = {};
    EXPECT_EQ(s->Read(buf, 16), 0u);
    EXPECT_FALSE(s->HasError());

    // Bytes appended by someone else are read through the descriptor; Peek
    // leaves the position where it was.
    os::FileHandle other = os::OpenFileHandle(path.c_str(), os::FileOpenMode::Append);
    ASSERT_NE(other, os::kInvalidFileHandle);
    ASSERT_EQ(os::WriteFileHandle(other, "hello", 5), 5);
    os::CloseFileHandle(other);
    // Sixteen bytes are asked for and five are there, so the count is 5. As the position stays at
    // 0, the Read below starts at the "h" again.
    EXPECT_EQ(s->Peek(buf, 16), 5u);
    EXPECT_EQ(s->Tell(), 0u);
    EXPECT_EQ(s->Read(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "hel");
    EXPECT_EQ(s->Tell(), 3u);
}

TEST(StreamDisk, WriteCreatesMissingFoldersAndTracksTheSize) {
    StreamTempFolder dir;
    std::string path = dir.Path("new/deeper/still/out.txt");
    StreamPtr s(CreateDiskFileStream(path.c_str(), STREAM_WRITE));
    ASSERT_FALSE(s->HasError());
    EXPECT_EQ(s->GetMode(), STREAM_WRITE);
    EXPECT_EQ(s->Write("abc", 3), 3u);
    EXPECT_EQ(s->GetSize(), 3u);
    EXPECT_EQ(s->Write("defg", 4), 4u);
    EXPECT_EQ(s->GetSize(), 7u);
    EXPECT_EQ(s->Tell(), 7u);
    EXPECT_TRUE(s->Flush());
    EXPECT_NE(s->GetTime(), 0u);

    // A write stream cannot read.
    char buf[4];
    EXPECT_EQ(s->Read(buf, 4), 0u);
    EXPECT_EQ(s->GetError(), STREAM_ERROR_READ);
    EXPECT_EQ(s->Peek(buf, 4), 0u);
    // Drops the only reference, so the write stream is finished with before the file is read back
    // and then opened again.
    s.reset();
    EXPECT_EQ(StreamTempFolder::ReadAll(path), "abcdefg");

    // Write mode truncates; a read stream cannot write.
    StreamPtr again(CreateDiskFileStream(path.c_str(), STREAM_WRITE));
    EXPECT_EQ(again->GetSize(), 0u);
    again.reset();
    StreamPtr reader(CreateDiskFileStream(dir.Write("r.txt", kTen).c_str(), STREAM_READ));
    EXPECT_EQ(reader->Write("x", 1), 0u);
    EXPECT_EQ(reader->GetError(), STREAM_ERROR_WRITE);
    // The next read clears the error.
    EXPECT_EQ(reader->Read(buf, 1), 1u);
    EXPECT_FALSE(reader->HasError());
}

TEST(StreamDisk, AppendWritesAfterTheExistingBytes) {
    StreamTempFolder dir;
    std::string path = dir.Write("log.txt", "first;");
    {
        StreamPtr s(CreateDiskFileStream(path.c_str(), STREAM_APPEND));
        ASSERT_FALSE(s->HasError());
        // An append stream starts at the end of the existing content, which is the 6 bytes of
        // "first;". The size counts them too, so six more bytes make 12.
        EXPECT_EQ(s->Tell(), 6u);
        EXPECT_EQ(s->Write("second", 6), 6u);
        EXPECT_EQ(s->GetSize(), 12u);
    }
    EXPECT_EQ(StreamTempFolder::ReadAll(path), "first;second");
    // Append creates a missing file and its folder.
    StreamPtr created(CreateDiskFileStream(dir.Path("sub/new.txt").c_str(), STREAM_APPEND));
    EXPECT_FALSE(created->HasError());
    EXPECT_EQ(created->GetSize(), 0u);
}

TEST(StreamDisk, TimeIsTheFilesLastWriteTime) {
    StreamTempFolder dir;
    std::string path = dir.Write("t.bin", kTen);
    uint64_t expected = 0;
    ASSERT_TRUE(os::GetFileWriteTime(path.c_str(), &expected));
    StreamPtr s(CreateDiskFileStream(path.c_str(), STREAM_READ));
    EXPECT_EQ(s->GetTime(), expected);
    // Guards the comparison above, which would also hold if both times were 0.
    EXPECT_NE(expected, 0u);
}

// --- Positioning, the same on every stream kind ----------------------------

struct StreamMaker {
    // Printed when a check fails, but also compared by the peek and read test to leave out the
    // write-mode kind. Renaming an entry means changing that test as well.
    const char* name;
    // Returns a stream at position 0 with one reference, which the caller has to release. The
    // folder is passed in so that the file lives as long as the caller needs it.
    std::function<Stream*(StreamTempFolder&)> make; // a stream of the ten bytes kTen
};

std::vector<StreamMaker> Makers() {
    return {
        {"mapped",
         [](StreamTempFolder& d) {
             return CreateDiskFileStream(d.Write("s.bin", kTen).c_str(), STREAM_READ);
         }},
        {"unmapped-write",
         [](StreamTempFolder& d) {
             // Write mode starts from an empty file, so the ten bytes are written first. The
             // position is then 10 and has to go back to 0 to match the other kinds.
             DiskFileStream* s = CreateDiskFileStream(d.Path("w.bin").c_str(), STREAM_WRITE);
             s->Write(kTen.data(), 10);
             s->SetPos(0);
             return s;
         }},
        {"memory",
         [](StreamTempFolder&) {
             // The stream takes ownership of its block by default and frees it to the global heap,
             // so the block has to be allocated there. A stack array or a literal would not do.
             void* block = KYV_HEAP_ALLOC(GetGlobalHeap(), 10);
             memcpy(block, kTen.data(), 10);
             return CreateMemoryStream(block, 10, 77);
         }},
    };
}

// One row of the table: SetPos moves to start, then Seek gets offset and origin. The result is
// what Seek returns, and position is what Tell has to give afterwards.
struct SeekCase {
    uint32_t start;
    int32_t offset;
    int32_t origin;
    int32_t result;
    uint32_t position;
};

TEST(StreamSeek, ClampsToTheStreamOnEveryKind) {
    // All rows assume ten bytes. For example, -3 from the end gives 10 - 3 = 7, and 3 from the
    // current position 4 gives 4 + 3 = 7. Clamping counts as success, so those rows still expect
    // 0.
    const SeekCase cases[] = {
        {4, -10, STREAM_SEEK_CURRENT, 0, 0}, // before the start goes to the start
        {4, 5, STREAM_SEEK_END, 0, 10},      // a positive offset from the end counts as 0
        {4, -3, STREAM_SEEK_END, 0, 7},
        {4, -100, STREAM_SEEK_END, 0, 0},
        {4, 3, STREAM_SEEK_CURRENT, 0, 7},
        {4, 100, STREAM_SEEK_CURRENT, 0, 10}, // past the end goes to the end
        {4, 6, STREAM_SEEK_BEGIN, 0, 6},
        {4, 100, STREAM_SEEK_BEGIN, 0, 10},
        {4, -1, STREAM_SEEK_BEGIN, 0, 0},
        {4, 2, 3, -1, 4}, // unknown origin: nothing moves
    };
    for (const StreamMaker& maker : Makers()) {
        for (const SeekCase& c : cases) {
            // A new folder and stream for every row, so neither a position nor an error can carry
            // over from the row before.
            StreamTempFolder dir;
            StreamPtr s(maker.make(dir));
            ASSERT_FALSE(s->HasError()) << maker.name;
            ASSERT_EQ(s->SetPos(c.start), c.start) << maker.name;
            EXPECT_EQ(s->Seek(c.offset, c.origin), c.result)
                << maker.name << " offset " << c.offset << " origin " << c.origin;
            EXPECT_EQ(s->Tell(), c.position)
                << maker.name << " offset " << c.offset << " origin " << c.origin;
            // Holds for every row, so even the unknown origin that returns -1 must not set an
            // error.
            EXPECT_FALSE(s->HasError()) << maker.name;
        }
    }
}

TEST(StreamSeek, SetPosBeyondTheEndGoesToTheEnd) {
    for (const StreamMaker& maker : Makers()) {
        StreamTempFolder dir;
        StreamPtr s(maker.make(dir));
        EXPECT_EQ(s->SetPos(3), 3u) << maker.name;
        EXPECT_EQ(s->Tell(), 3u) << maker.name;
        EXPECT_EQ(s->SetPos(10), 10u) << maker.name;
        EXPECT_EQ(s->SetPos(1000), 10u) << maker.name;
        EXPECT_EQ(s->Tell(), 10u) << maker.name;
        // End of file depends on the position alone: it is true as soon as the position is 10,
        // with no read having run into the end, and moving back makes it false.
        EXPECT_TRUE(s->IsEOF()) << maker.name;
        EXPECT_EQ(s->SetPos(0), 0u) << maker.name;
        EXPECT_FALSE(s->IsEOF()) << maker.name;
    }
}

TEST(StreamRead, PeekAndReadItemsOnReadableKinds) {
    for (const StreamMaker& maker : Makers()) {
        // This kind is opened for writing, and a write stream refuses both Read and Peek.
        if (std::string(maker.name) == "unmapped-write") continue;
        StreamTempFolder dir;
        StreamPtr s(maker.make(dir));
        char buf[16] = {};
        EXPECT_EQ(s->Peek(buf, 3), 3u) << maker.name;
        EXPECT_EQ(std::string(buf, 3), "012");
        EXPECT_EQ(s->Tell(), 0u) << maker.name;

        // Three items of four bytes over ten bytes: two whole items.
        EXPECT_EQ(s->ReadItems(buf, 4, 3), 2u) << maker.name;
        EXPECT_EQ(s->Tell(), 10u) << maker.name;
        EXPECT_EQ(s->ReadItems(buf, 4, 0), 0u) << maker.name;
        EXPECT_EQ(s->ReadItems(buf, 0, 4), 0u) << maker.name;
        // A product beyond 32 bits reads what there is rather than wrapping.
        s->SetPos(0);
        std::vector<char> big(16);
        // 0x10000 times 0x10000 is 2^32, which would wrap to 0 in 32 bits and read nothing.
        // Instead the ten bytes are copied, and the result is 0 because they do not fill one item
        // of 65536 bytes. The 16-byte buffer is large enough only because the stream holds just
        // ten.
        EXPECT_EQ(s->ReadItems(big.data(), 0x10000, 0x10000), 0u) << maker.name;
        EXPECT_EQ(s->Tell(), 10u) << maker.name;
        EXPECT_EQ(std::string(big.data(), 10), kTen) << maker.name;
    }
}

// --- Memory streams --------------------------------------------------------

TEST(StreamMemory, IsReadOnlyAndKeepsItsErrors) {
    char data[] = "abcdef";
    // The last argument keeps ownership with the caller, so the stream must not free this stack
    // array, and the array has to outlive the stream.
    StreamPtr s(CreateMemoryStream(data, 6, 1234, false));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetMode(), STREAM_READ);
    EXPECT_EQ(s->GetTime(), 1234u);
    EXPECT_EQ(s->GetSize(), 6u);
    EXPECT_TRUE(s->Flush());
    EXPECT_EQ(s->Write("x", 1), 0u);
    EXPECT_EQ(s->GetError(), STREAM_ERROR_WRITE);
    char buf[8] = {};
    EXPECT_EQ(s->Read(buf, 8), 6u);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_TRUE(s->IsEOF());
    // Errors of a memory stream are never cleared.
    EXPECT_EQ(s->GetError(), STREAM_ERROR_WRITE);
    s->SetPos(0);
    EXPECT_EQ(s->GetError(), STREAM_ERROR_WRITE);
    EXPECT_EQ(std::string(data), "abcdef"); // borrowed data is left alone
}

TEST(StreamMemory, WithoutDataEveryAccessFails) {
    StreamPtr s(CreateMemoryStream(nullptr, 100, 0, false));
    // Without data the given size of 100 is dropped, so the stream counts as empty and is at its
    // end from the start.
    EXPECT_EQ(s->GetSize(), 0u);
    char buf[4];
    EXPECT_EQ(s->Read(buf, 4), 0u);
    EXPECT_EQ(s->GetError(), STREAM_ERROR_READ);
    EXPECT_EQ(s->Peek(buf, 4), 0u);
    EXPECT_EQ(s->Seek(0, STREAM_SEEK_BEGIN), -1);
    EXPECT_EQ(s->SetPos(1), 0u);
    EXPECT_TRUE(s->IsEOF());
}

TEST(StreamMemory, OwnedBlockIsFreedToTheGlobalHeap) {
    MemoryHeap* heap = GetGlobalHeap();
    ASSERT_NE(heap, nullptr);
    // Make sure the pool has an object to hand out, so that only the data
    // block moves the heap's counters.
    CreateMemoryStream(nullptr, 0, 0, false)->Release();
    // Taken after the warm-up and before the allocation, so that the difference covers the data
    // block alone.
    const uint32_t before = heap->GetCounters().bytesInUse;
    void* block = KYV_HEAP_ALLOC(heap, 5000);
    ASSERT_NE(block, nullptr);
    Stream* s = CreateMemoryStream(block, 5000, 0);
    const uint32_t during = heap->GetCounters().bytesInUse;
    // No fourth argument was passed, so this also pins the default: the stream owns its block.
    EXPECT_TRUE(static_cast<MemoryStream*>(s)->OwnsData());
    s->Release();
    const uint32_t after = heap->GetCounters().bytesInUse;
    EXPECT_EQ(during - before, 5000u);
    EXPECT_EQ(after, before);
}

// --- Reference counts and pools ---------------------------------------------

TEST(StreamPool, ReleasedStreamsAreRecycled) {
    StreamTempFolder dir;
    std::string path = dir.Write("p.bin", kTen);
    // Other streams may be live in the process, so the live counts below are compared with this
    // starting value and not with fixed numbers.
    StreamPoolStats start = GetDiskStreamPoolStats();

    DiskFileStream* a = CreateDiskFileStream(path.c_str(), STREAM_READ);
    EXPECT_EQ(GetDiskStreamPoolStats().live, start.live + 1);
    a->AddRef();
    EXPECT_EQ(a->GetRefCount(), 2);
    a->Release();
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(GetDiskStreamPoolStats().live, start.live + 1);
    a->Release();
    EXPECT_EQ(GetDiskStreamPoolStats().live, start.live);

    // The next stream reuses the released object.
    DiskFileStream* b = CreateDiskFileStream(path.c_str(), STREAM_READ);
    // Only the address of a is compared. Its reference is gone, so nothing may be called through
    // it any more, and the object now belongs to b.
    EXPECT_EQ(static_cast<void*>(b), static_cast<void*>(a));
    EXPECT_EQ(b->GetRefCount(), 1);

    // Many streams at once chain further blocks.
    std::vector<Stream*> many;
    // The stream b is still held here, so at least 201 streams are live at once, more than one
    // block holds.
    for (int i = 0; i < 200; ++i) many.push_back(CreateDiskFileStream(path.c_str(), STREAM_READ));
    EXPECT_GT(GetDiskStreamPoolStats().blocks, 1u);
    for (Stream* s : many) {
        EXPECT_FALSE(s->HasError());
        s->Release();
    }

    // A pool with a live stream keeps its blocks; an idle one frees them.
    FreeDiskStreamPool();
    EXPECT_GT(GetDiskStreamPoolStats().blocks, 0u);
    char c;
    // Reading through b shows that its object and its open file survived the attempt to free the
    // pool.
    EXPECT_EQ(b->Read(&c, 1), 1u);
    // With this the last stream of the test is released. The zero block count below needs every
    // disk stream in the process to be released, so a stream leaked by an earlier test would make
    // it fail.
    b->Release();
    FreeDiskStreamPool();
    EXPECT_EQ(GetDiskStreamPoolStats().blocks, 0u);
    EXPECT_EQ(GetDiskStreamPoolStats().freeObjects, 0u);
    // Gives the pool one block again, so it does not stay empty after this test.
    InitDiskStreamPool();
    EXPECT_EQ(GetDiskStreamPoolStats().blocks, 1u);

    Stream* m = CreateMemoryStream(nullptr, 0, 0, false);
    m->Release();
    // The memory pool is separate and is freed by its own call. The stream above was created and
    // released first, so the pool has had an object to hand out and is idle again.
    FreeMemoryStreamPool();
    EXPECT_EQ(GetMemoryStreamPoolStats().blocks, 0u);
}

// --- TextFileWriter ----------------------------------------------------------

TextFileWriter OpenWriter(const std::string& path) {
    // The writer takes over the stream's one reference, so nothing is released here. The sharing
    // test relies on this: after a single Attach it expects a count of 2.
    return TextFileWriter(CreateDiskFileStream(path.c_str(), STREAM_WRITE), path.c_str());
}

TEST(TextFileWriter, BuffersUntilClose) {
    StreamTempFolder dir;
    std::string path = dir.Path("buffered.txt");
    TextFileWriter w = OpenWriter(path);
    ASSERT_TRUE(w.IsOpen());
    EXPECT_STREQ(w.GetName().c_str(), path.c_str());
    EXPECT_EQ(w.Write("abc", 3), 3u);
    EXPECT_TRUE(w.WriteString("def"));
    EXPECT_TRUE(w.Printf("-%d-%s", 42, "x"));
    // Three bytes, three more and the five of "-42-x" make 11, and none of them has reached the
    // file yet.
    EXPECT_EQ(w.GetBufferedCount(), 11);
    w.Flush(); // without write-through nothing happens
    EXPECT_EQ(StreamTempFolder::ReadAll(path), "");
    w.Close();
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(StreamTempFolder::ReadAll(path), "abcdef-42-x");
}

TEST(TextFileWriter, WriteThroughReachesTheFileAtOnce) {
    StreamTempFolder dir;
    std::string path = dir.Path("through.txt");
    TextFileWriter w = OpenWriter(path);
    w.Write("held", 4);
    w.SetWriteThrough(true);
    w.Flush(); // writes what was buffered before the flag was set
    EXPECT_EQ(StreamTempFolder::ReadAll(path), "held");
    EXPECT_EQ(w.Write("line", 4), 4u);
    // With write-through set, a Write leaves nothing behind in the buffer, so no Flush is needed
    // after it.
    EXPECT_EQ(w.GetBufferedCount(), 0);
    EXPECT_EQ(StreamTempFolder::ReadAll(path), "heldline");
}

TEST(TextFileWriter, LargeWritesGoStraightThroughAfterTheBufferedBytes) {
    StreamTempFolder dir;
    std::string path = dir.Path("large.bin");
    TextFileWriter w = OpenWriter(path);
    w.Write("abc", 3);
    std::string big(TextFileWriter::kBufferSize, 'Z');
    // A block of exactly kBufferSize bytes already bypasses the buffer. The waiting "abc" has to
    // be written before it, or the file would have its parts in the wrong order.
    EXPECT_EQ(w.Write(big.data(), uint32_t(big.size())), big.size());
    EXPECT_EQ(w.GetBufferedCount(), 0);
    EXPECT_EQ(StreamTempFolder::ReadAll(path), "abc" + big);

    // Filling the buffer past its size writes the buffered part out first.
    std::string almost(TextFileWriter::kBufferSize - 1, 'y');
    w.Write(almost.data(), uint32_t(almost.size()));
    // One byte below the buffer size still fits, so nothing is written yet. Two more bytes would
    // make kBufferSize + 1, so the next write first empties the buffer and then holds "!!" whole,
    // without splitting it.
    EXPECT_EQ(w.GetBufferedCount(), int32_t(almost.size()));
    w.Write("!!", 2);
    EXPECT_EQ(w.GetBufferedCount(), 2);
    EXPECT_EQ(StreamTempFolder::ReadAll(path), "abc" + big + almost);
    w.Close();
    EXPECT_EQ(StreamTempFolder::ReadAll(path), "abc" + big + almost + "!!");
}

TEST(TextFileWriter, PrintfKeepsAtMost1023Characters) {
    StreamTempFolder dir;
    std::string path = dir.Path("printf.txt");
    {
        TextFileWriter w = OpenWriter(path);
        std::string longText(2000, 'q');
        // The text is cut from 2000 to 1023 characters and the call still returns true, so callers
        // are not told about the loss.
        EXPECT_TRUE(w.Printf("%s", longText.c_str()));
    } // the destructor closes the handle and writes the buffer out
    EXPECT_EQ(StreamTempFolder::ReadAll(path), std::string(1023, 'q'));
}

TEST(TextFileWriter, AttachSharesTheStream) {
    StreamTempFolder dir;
    std::string path = dir.Path("shared.txt");
    TextFileWriter a = OpenWriter(path);
    TextFileWriter b;
    EXPECT_FALSE(b.IsOpen());
    b.Attach(a);
    ASSERT_TRUE(b.IsOpen());
    EXPECT_EQ(b.GetStream(), a.GetStream());
    EXPECT_EQ(a.GetStream()->GetRefCount(), 2);
    EXPECT_STREQ(b.GetName().c_str(), path.c_str());
    b.Attach(a); // same stream: nothing changes
    EXPECT_EQ(a.GetStream()->GetRefCount(), 2);

    a.Write("one;", 4);
    // Closing writes out the buffered "one;" and drops one of the two references. The file stays
    // open for b, whose "two" then follows at position 4. If b wrote first, the order in the file
    // would be reversed.
    a.Close();
    EXPECT_EQ(b.GetStream()->GetRefCount(), 1);
    b.SetWriteThrough(true);
    b.Write("two", 3);
    EXPECT_EQ(StreamTempFolder::ReadAll(path), "one;two");

    // Attaching another stream closes the first one.
    std::string other = dir.Path("other.txt");
    TextFileWriter c = OpenWriter(other);
    // The first stream loses its last reference here. The count of 2 below stands for c and b
    // holding the second stream together.
    b.Attach(c);
    EXPECT_EQ(c.GetStream()->GetRefCount(), 2);
}

TEST(TextFileWriter, EmptyHandleAndMovesAreSafe) {
    // Without a stream the given name is dropped as well, and every call on the handle has to be
    // harmless, including a second Close.
    TextFileWriter empty(nullptr, "ignored");
    EXPECT_FALSE(empty.IsOpen());
    EXPECT_STREQ(empty.GetName().c_str(), "");
    EXPECT_EQ(empty.Write("x", 1), 0u);
    EXPECT_FALSE(empty.WriteString("x"));
    empty.Flush();
    empty.Close();
    empty.Close();

    StreamTempFolder dir;
    std::string path = dir.Path("moved.txt");
    TextFileWriter first = OpenWriter(path);
    first.Write("kept", 4);
    // The four buffered bytes have to move along with the stream. They reach the file only when
    // the last owner closes, so a move that lost the buffer would leave the file empty.
    TextFileWriter second(std::move(first));
    // Reads a moved-from object on purpose: the class promises that it is closed, which is more
    // than the unspecified state the language would allow.
    EXPECT_FALSE(first.IsOpen());
    ASSERT_TRUE(second.IsOpen());
    TextFileWriter third;
    third = std::move(second);
    EXPECT_FALSE(second.IsOpen());
    third.Close();
    EXPECT_EQ(StreamTempFolder::ReadAll(path), "kept");
}

} // namespace
} // namespace kyv
