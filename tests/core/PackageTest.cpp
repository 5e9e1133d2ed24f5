/*
 * Checks the package format end to end: a PackageWriter turns named files into a PackageImage,
 * which holds the tables, and a run of data; EncodePackageHead serialises the tables, and Package
 * opens the joined bytes and reads entries back. Tests of damage alter the image before encoding
 * or the bytes after it, then look at the result of Open and often at the captured log. Blocks can
 * be inflated with a separate unpack thread, so the main reading tests run with and without it.
 * The last part mounts packages through a FileServer and checks which source wins a name.
 */
#include "core/Package.h"

#include "core/FileServer.h"
#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "core/PackageWriter.h"
#include "core/Rand.h"
#include "core/ReadBuffers.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Thread.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace kyv {
namespace {

using Bytes = std::vector<uint8_t>;

class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kyv_package_XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        m_path = made ? made : "/tmp";
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Root() const { return m_path; }

    // Creates missing parent folders, so a name such as "data/textures/a/b/Img.dds" works
    // directly. An existing file is replaced, and the returned path can go straight to Open.
    std::string Write(const std::string& name, const Bytes& content) const {
        const std::string path = Path(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
        return path;
    }

private:
    std::string m_path;
};

using kyv::test::LogCapture;

// Compressible text-like bytes.
Bytes TextBytes(size_t size, uint32_t seed) {
    Bytes data(size);
    const char* words = "vehicle wheel engine track armour turret boost ";
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Seven draws in eight pick from the word list, whose small alphabet makes the result
        // compress; the eighth is a raw byte. The list has 47 characters, so index 47 picks its
        // terminating zero. The content depends only on size and seed, so a test can build it
        // again for comparison.
        data[i] = (x & 7) ? uint8_t(words[(i + x) % 48]) : uint8_t(x >> 24);
    }
    return data;
}

// Bytes that do not compress.
Bytes NoiseBytes(size_t size, uint32_t seed) {
    Bytes data(size);
    // The low bit keeps the state non-zero. The shift and XOR steps turn 0 into 0, so a zero start
    // would give nothing but zero bytes, which compress very well.
    uint32_t x = seed | 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = uint8_t(x >> 11);
    }
    return data;
}

// Holding both spellings lets a test add a file under one and look it up under the other, which
// checks the writer's normalising to lower case and backslashes.
struct PackageSampleFile {
    const char* addedAs; // the name given to the writer
    const char* name;    // the normalised name the package holds
    Bytes data;
    uint64_t time;
};

// Small enough that medium samples need several blocks: big.lvl has 100 * 1024 + 17 = 102417
// bytes, which is 25 full blocks of 4096 and a 26th of 17 bytes.
constexpr uint32_t kSmallBlock = 4096;

// Added out of name order so that the order array is not the identity.
std::vector<PackageSampleFile> SampleFiles() {
    // The rows cover the edges of size and content: empty, incompressible, exactly one block, and
    // huge.dat, whose 1228805 bytes would need 301 blocks of 4096 where 256 is the limit. Two of
    // the times use both 32-bit halves, so a time cut to 32 bits would show.
    return {
        {"Textures/Misc/Wall.DDS", "textures\\misc\\wall.dds", TextBytes(3000, 1), 0x0123456789ABCDEFull},
        {"empty.txt", "empty.txt", {}, 7},
        {"a/noise.bin", "a\\noise.bin", NoiseBytes(2000, 2), 0},
        {"levels\\big.lvl", "levels\\big.lvl", TextBytes(100 * 1024 + 17, 3), 0xFFFFFFFF00000001ull},
        {"levels/bignoise.lvl", "levels\\bignoise.lvl", NoiseBytes(50 * 1024, 4), 1},
        // More than 256 blocks of the writer's block size: the blocks grow.
        {"huge.dat", "huge.dat", TextBytes(300 * kSmallBlock + 5, 5), 2},
        {"exact.dat", "exact.dat", TextBytes(kSmallBlock, 6), 3},
        {"Z.txt", "z.txt", TextBytes(10, 7), 4},
    };
}

// A failed ASSERT returns from this helper only; the calling test carries on with whatever the
// writer has accepted so far.
void AddAll(PackageWriter& writer, const std::vector<PackageSampleFile>& files) {
    for (const PackageSampleFile& f : files)
        ASSERT_TRUE(writer.AddFile(f.addedAs, f.data.data(), uint32_t(f.data.size()), f.time))
            << writer.GetError();
}

Bytes Concat(const Bytes& head, const Bytes& data) {
    Bytes all = head;
    all.insert(all.end(), data.begin(), data.end());
    return all;
}

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override { ReadBuffers::Create(); }
    void TearDown() override {
        // Clears the hooks here as well, because a failed ASSERT leaves the block test before its
        // own reset, and the next test would otherwise start with hooks that wait on counters.
        SetUnpackHooks(nullptr);
        StopUnpackThread();
    }

    // A valid package of the sample files, as image and data.
    void BuildSample(PackageImage* image, Bytes* data) {
        PackageWriter writer(kSmallBlock);
        AddAll(writer, SampleFiles());
        ASSERT_TRUE(writer.Build(image, data)) << writer.GetError();
    }
    // Encodes the image as it stands, including any damage a test has done to it, and puts the
    // data behind it. The damage tests therefore rely on EncodePackageHead writing inconsistent
    // tables without refusing them.
    std::string WriteImage(const PackageImage& image, const Bytes& data, const char* name = "t.pak") {
        Bytes head;
        EXPECT_TRUE(EncodePackageHead(image, &head));
        return m_temp.Write(name, Concat(head, data));
    }

    TempFolder m_temp;
};

// --- reading back ----------------------------------------------------------------

class PackageReadTest : public PackageTest, public ::testing::WithParamInterface<bool> {};

// Reads each sample twice, into a caller's buffer and into a block the package allocates. The
// thread may change only how an entry is inflated, so the same checks must hold whether or not it
// was started.
TEST_P(PackageReadTest, EveryFileReadsBackIdenticalWithItsTime) {
    if (GetParam()) {
        ASSERT_TRUE(StartUnpackThread());
    }
    const std::vector<PackageSampleFile> files = SampleFiles();
    PackageWriter writer(kSmallBlock);
    AddAll(writer, files);
    const std::string path = m_temp.Path("sample.pak");
    ASSERT_TRUE(writer.Write(path.c_str())) << writer.GetError();

    Package package;
    ASSERT_TRUE(package.Open(path.c_str()));
    ASSERT_EQ(package.GetEntryCount(), files.size());
    EXPECT_EQ(package.GetOwnerValue(), -1);

    // Records which forms an entry has been seen in: stored as it is, packed as one stream
    // (blockListIndex -1), or packed in blocks (index 0 or more). Empty files do not count as
    // stored, since they hold no bytes to verify. If the writer's choices change so that a form
    // vanishes, the check after the loop fails instead of the coverage shrinking unnoticed.
    bool sawStored = false, sawStream = false, sawBlocks = false;
    for (const PackageSampleFile& f : files) {
        SCOPED_TRACE(f.name);
        const int32_t index = package.FindEntry(f.name);
        ASSERT_GE(index, 0);
        EXPECT_STREQ(package.GetEntryName(index), f.name);
        const PackageEntry* e = package.GetEntry(index);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->unpackedSize, f.data.size());
        sawStored |= e->IsStored() && !f.data.empty();
        sawStream |= !e->IsStored() && e->blockListIndex == -1;
        sawBlocks |= !e->IsStored() && e->blockListIndex >= 0;

        // The extra 0xEE byte behind the entry catches a write past its end. ReadEntry is told the
        // entry's own size, so it has no right to touch that byte.
        Bytes out(f.data.size() + 1, 0xEE);
        ASSERT_TRUE(package.ReadEntry(out.data(), index, uint32_t(f.data.size())));
        EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(), out.begin()));
        EXPECT_EQ(out.back(), 0xEE) << "wrote past the entry";

        // No sample is 99 bytes long, so the empty file passes only if the call really stores 0
        // here.
        uint32_t size = 99;
        uint64_t time = 0;
        void* block = package.ReadEntryAlloc(index, &size, &time);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(size, f.data.size());
        EXPECT_EQ(time, f.time);
        EXPECT_TRUE(f.data.empty() || std::memcmp(block, f.data.data(), f.data.size()) == 0);
        // The caller owns the block and gives it back to the global heap. Even the empty entry
        // yields a non-null block, so null can stand for failure.
        GetGlobalHeap()->Free(block);
    }
    EXPECT_TRUE(sawStored && sawStream && sawBlocks) << "the sample must cover every entry form";
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutUnpackThread, PackageReadTest, ::testing::Bool());

// FindEntry compares against the stored, normalised name and does not normalise its argument: one
// capital letter makes "Textures\misc\wall.dds" a miss. The list also tries a bare folder and
// names one character short and one too long.
TEST_F(PackageTest, LookupsAreExactAndBadRequestsFail) {
    PackageImage image;
    Bytes data;
    BuildSample(&image, &data);
    Package package;
    ASSERT_TRUE(package.Open(WriteImage(image, data).c_str()));
    for (const char* missing : {"", "textures", "textures\\misc\\wall.dd", "textures\\misc\\wall.dds2",
                                "Textures\\misc\\wall.dds", "a", "zz", "0"})
        EXPECT_EQ(package.FindEntry(missing), -1) << missing;
    EXPECT_EQ(package.FindEntry(nullptr), -1);

    const int32_t index = package.FindEntry("levels\\big.lvl");
    ASSERT_GE(index, 0);
    Bytes out(200 * 1024);
    // The last argument is the room in the buffer. One byte less than the entry's 102417 is
    // refused, while the 204800 passed further down is more than needed and accepted.
    EXPECT_FALSE(package.ReadEntry(out.data(), index, package.GetEntry(index)->unpackedSize - 1));
    EXPECT_FALSE(package.ReadEntry(out.data(), -1, uint32_t(out.size())));
    // The entry count is itself the first index past the end.
    EXPECT_FALSE(package.ReadEntry(out.data(), int32_t(package.GetEntryCount()), uint32_t(out.size())));
    EXPECT_EQ(package.ReadEntryAlloc(-5, nullptr, nullptr), nullptr);
    // The package still reads after refused requests.
    EXPECT_TRUE(package.ReadEntry(out.data(), index, uint32_t(out.size())));

    package.Close();
    // After Close the object still answers: it reports itself closed, lookups miss, reads are
    // refused, and a second Close is accepted.
    EXPECT_FALSE(package.IsOpen());
    EXPECT_EQ(package.FindEntry("z.txt"), -1);
    EXPECT_FALSE(package.ReadEntry(out.data(), 0, uint32_t(out.size())));
    package.Close();
}

// A package without entries is valid and must open; only lookups in it fail.
TEST_F(PackageTest, EmptyPackageOpensWithNoEntries) {
    PackageWriter writer;
    const std::string path = m_temp.Path("empty.pak");
    ASSERT_TRUE(writer.Write(path.c_str()));
    Package package;
    ASSERT_TRUE(package.Open(path.c_str()));
    EXPECT_EQ(package.GetEntryCount(), 0u);
    EXPECT_EQ(package.FindEntry("a"), -1);
}

// --- the unpack thread -------------------------------------------------------------

std::atomic<uint32_t> g_blockCount{0};

// Drives the reader and the unpack thread through both extreme orders and one uncontrolled run,
// expecting the same bytes each time. The hooks spin on the delivered and inflated counters, so a
// hook that waits for a count the other side cannot reach hangs the test instead of failing it.
TEST_F(PackageTest, BlocksInflateWhateverTheOrderOfReaderAndUnpackThread) {
    struct Case {
        const char* what;
        UnpackHooks hooks;
    };
    UnpackHooks slowThread;
    // The thread starts only when every block has been delivered.
    slowThread.beforeInflate = [](uint32_t) {
        while (GetUnpackDelivered() < g_blockCount.load()) os::YieldThread();
    };
    // Block 0 waits for nothing, as no count is below 0; block 5 waits until five blocks have been
    // inflated. Reader and thread thus take turns.
    UnpackHooks slowReader;
    // The reader delivers block i only after the thread inflated all before it.
    slowReader.beforeDeliver = [](uint32_t block) {
        while (GetUnpackInflated() < block) os::YieldThread();
    };
    const Case cases[] = {
        {"unpack thread slower", slowThread}, {"reader slower", slowReader}, {"free running", {}}};

    ASSERT_TRUE(StartUnpackThread());
    // 300 KB in blocks of 1 KB would need 300 blocks: the writer makes 256.
    const Bytes content = TextBytes(300 * 1024 + 7, 11);
    // The content is 307207 bytes. Spread over 256 blocks that is just over 1200 bytes each, so
    // the requested 1024 cannot hold and the writer has to enlarge its blocks.
    PackageWriter writer(1024);
    ASSERT_TRUE(writer.AddFile("blocks.bin", content.data(), uint32_t(content.size()), 0));
    PackageImage image;
    Bytes data;
    ASSERT_TRUE(writer.Build(&image, &data));
    // The only entry owns the only block list, which therefore starts at word 0. The first word of
    // a list is its number of blocks.
    ASSERT_EQ(image.entries[0].blockListIndex, 0);
    ASSERT_EQ(image.blockWords[0], kPackageMaxBlocks);
    Package package;
    ASSERT_TRUE(package.Open(WriteImage(image, data, "blocks.pak").c_str()));
    const int32_t index = package.FindEntry("blocks.bin");
    // Must be set before the first read. At 0 the slow-thread hook would not wait at all, and with
    // a value above the entry's real block count it would wait forever.
    g_blockCount = kPackageMaxBlocks;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Passes the address of the case's own hooks. They live in the cases array, which outlasts
        // the read.
        SetUnpackHooks(&c.hooks);
        Bytes out(content.size());
        ASSERT_TRUE(package.ReadEntry(out.data(), index, uint32_t(out.size())));
        EXPECT_EQ(out, content);
        // Both counters must show 256 after each of the three reads, so every read has to count
        // from zero again; running totals would reach 512 on the second.
        EXPECT_EQ(GetUnpackDelivered(), kPackageMaxBlocks);
        EXPECT_EQ(GetUnpackInflated(), kPackageMaxBlocks);
    }
    SetUnpackHooks(nullptr);
}

// Stopping a thread that is not running and starting one that is are both accepted, and the thread
// can be started again after a stop. The last start is left for TearDown to stop.
TEST_F(PackageTest, StartAndStopAreIdempotent) {
    StopUnpackThread();
    EXPECT_FALSE(IsUnpackThreadRunning());
    EXPECT_TRUE(StartUnpackThread());
    EXPECT_TRUE(StartUnpackThread());
    EXPECT_TRUE(IsUnpackThreadRunning());
    StopUnpackThread();
    StopUnpackThread();
    EXPECT_FALSE(IsUnpackThreadRunning());
    EXPECT_TRUE(StartUnpackThread());
}

class PackageCorruptBlockTest : public PackageTest, public ::testing::WithParamInterface<bool> {};

// Changes data bytes only and leaves the tables intact, so Open succeeds and the damage first
// shows when the entry is inflated. All the other entries must still read back unchanged.
TEST_P(PackageCorruptBlockTest, CorruptBlockFailsOnlyItsEntry) {
    if (GetParam()) {
        ASSERT_TRUE(StartUnpackThread());
    }
    PackageImage image;
    Bytes data;
    BuildSample(&image, &data);
    // Damage the middle block of the first multi-block entry.
    const PackageEntry* target = nullptr;
    // The loop has no break, so target ends up at the last entry with a block list. It must not be
    // big.lvl, which is read as an intact entry at the end of this test.
    for (const PackageEntry& e : image.entries)
        if (!e.IsStored() && e.blockListIndex >= 0) target = &e;
    ASSERT_NE(target, nullptr);
    // Word k holds the number of blocks, and two words per block follow, the first of them the
    // packed size. Adding the packed sizes of the first half to dataOffset gives the start of the
    // middle block: with 26 blocks, blocks 0 to 12 are skipped and at points to block 13.
    const uint32_t k = uint32_t(target->blockListIndex);
    const uint32_t blocks = image.blockWords[k];
    uint64_t at = target->dataOffset;
    for (uint32_t b = 0; b < blocks / 2; ++b) at += image.blockWords[k + 1 + 2 * b];
    // XOR with a non-zero value changes every byte it touches. The six bytes begin two bytes into
    // the block, so a packed block of at least 8 bytes is needed to keep the damage inside it.
    for (uint32_t i = 0; i < 6; ++i) data[at + 2 + i] ^= 0x5A;

    Package package;
    ASSERT_TRUE(package.Open(WriteImage(image, data).c_str()));
    // FindEntry returns positions in the entry table, so the target's position in image.entries
    // can be compared with them directly.
    const int32_t damaged = int32_t(target - image.entries.data());
    for (const PackageSampleFile& f : SampleFiles()) {
        const int32_t index = package.FindEntry(f.name);
        Bytes out(f.data.size());
        const bool read = package.ReadEntry(out.data(), index, uint32_t(out.size()));
        EXPECT_EQ(read, index != damaged) << f.name;
        if (read) {
            EXPECT_EQ(out, f.data) << f.name;
        }
    }
    // A failed entry leaves the machinery ready for the next one.
    Bytes out(package.GetEntry(damaged)->unpackedSize);
    EXPECT_FALSE(package.ReadEntry(out.data(), damaged, uint32_t(out.size())));
    const int32_t other = package.FindEntry("levels\\big.lvl");
    Bytes big(package.GetEntry(other)->unpackedSize);
    EXPECT_TRUE(package.ReadEntry(big.data(), other, uint32_t(big.size())));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutUnpackThread, PackageCorruptBlockTest, ::testing::Bool());

// --- refusing damaged packages ------------------------------------------------------

TEST_F(PackageTest, ForeignFilesAreRefusedSilently) {
    struct Case {
        const char* what;
        std::function<void(PackageImage&)> damage;
    };
    const Case cases[] = {
        {"version 3", [](PackageImage& i) { i.version = 3; }},
        {"version 5", [](PackageImage& i) { i.version = 5; }},
        {"check word", [](PackageImage& i) { i.checkWord = PackageCheckWord(i.entryCount) ^ 1; }},
        {"entry count",
         [](PackageImage& i) {
             // Stores the check word of the real count first and raises the count afterwards, so
             // the two disagree. In the other order they would match, and this case would no
             // longer test the check word.
             i.checkWord = PackageCheckWord(i.entryCount);
             ++i.entryCount;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageImage image;
        Bytes data;
        BuildSample(&image, &data);
        c.damage(image);
        LogCapture log;
        Package package;
        EXPECT_FALSE(package.Open(WriteImage(image, data).c_str()));
        EXPECT_FALSE(package.IsOpen());
        // Silence separates this group from the damaged tables below: a file not recognised as a
        // package is refused without a message, while one that is recognised but broken must log a
        // reason.
        EXPECT_EQ(log.Size(), 0u);
    }
    // Not a package at all, or no file.
    Package package;
    // Three bytes, an empty file, a path without a file and a null path all end in a plain false.
    EXPECT_FALSE(package.Open(m_temp.Write("text.pak", {'T', 'P', 'A'}).c_str()));
    EXPECT_FALSE(package.Open(m_temp.Write("zero.pak", {}).c_str()));
    EXPECT_FALSE(package.Open(m_temp.Path("missing.pak").c_str()));
    EXPECT_FALSE(package.Open(nullptr));
}

// Each case breaks one rule and expects Open to give the matching reason, so a case also fails if
// a different check refuses the package first. The expected text need only be part of a logged
// line.
TEST_F(PackageTest, DamagedTablesAreRefusedWithAMessage) {
    struct Case {
        const char* what;
        std::function<void(PackageImage&, Bytes&)> damage;
        const char* message;
    };
    // Returns a reference so that the damage changes the image itself. The search runs inside each
    // case, because every case gets a newly built image.
    auto firstBlocked = [](PackageImage& i) -> PackageEntry& {
        for (PackageEntry& e : i.entries)
            if (!e.IsStored() && e.blockListIndex >= 0) return e;
        return i.entries[0];
    };
    const Case cases[] = {
        {"file table larger than 28 N",
         [](PackageImage& i, Bytes&) { i.fileTableSize = 28ull * i.entryCount + 28; },
         "Package::Open: file table size does not match"},
        {"file table claims more than it inflates to",
         [](PackageImage& i, Bytes&) {
             // Drops an entry but sizes the table for the full count. With the eight samples it
             // claims 28 * 8 = 224 bytes and inflates to the 196 bytes of seven entries. The
             // claimed size agrees with the count, so only inflating can reveal the shortfall.
             i.entries.pop_back();
             i.fileTableSize = 28ull * i.entryCount;
         },
         "Failed to read file table for pak"},
        {"name register size wrong",
         [](PackageImage& i, Bytes&) { i.nameRegisterSize = i.nameRegister.size() + 1; },
         "Failed to read name register for pak"},
        {"order index out of range", [](PackageImage& i, Bytes&) { i.order[0] = i.entryCount; },
         "order array index out of range"},
        {"order index repeated", [](PackageImage& i, Bytes&) { i.order[1] = i.order[0]; },
         "not in ascending order"},
        {"order not sorted", [](PackageImage& i, Bytes&) { std::swap(i.order[0], i.order[1]); },
         "not in ascending order"},
        {"name offset past the register",
         [](PackageImage& i, Bytes&) { i.entries[0].nameOffset = uint32_t(i.nameRegister.size()); },
         "name offset out of range"},
        {"name offset inside a name", [](PackageImage& i, Bytes&) { i.entries[0].nameOffset += 2; },
         "does not start a name"},
        {"name offset before the first name", [](PackageImage& i, Bytes&) { i.entries[0].nameOffset = 0; },
         "name offset out of range"},
        {"register record runs past the end",
         [](PackageImage& i, Bytes&) {
             // After both steps the register ends in 'x' and its former last byte is gone, so the
             // last record is cut short.
             i.nameRegister[i.nameRegister.size() - 2] = 'x';
             i.nameRegister.pop_back();
         },
         "damaged name register"},
        {"block-list index out of range",
         [&](PackageImage& i, Bytes&) { firstBlocked(i).blockListIndex = int32_t(i.blockWords.size()); },
         "block-list index out of range"},
        {"negative block-list index", [&](PackageImage& i, Bytes&) { firstBlocked(i).blockListIndex = -2; },
         "block-list index out of range"},
        {"no blocks",
         [&](PackageImage& i, Bytes&) { i.blockWords[size_t(firstBlocked(i).blockListIndex)] = 0; },
         "bad block count"},
        {"257 blocks",
         [&](PackageImage& i, Bytes&) { i.blockWords[size_t(firstBlocked(i).blockListIndex)] = 257; },
         "bad block count"},
        {"block list leaves the words",
         [&](PackageImage& i, Bytes&) {
             // Points the entry at the very last word, which is still a valid index, and makes
             // that word a count of 2. Such a list needs 1 + 2 * 2 = 5 words where one is left, so
             // the index check passes and the length check has to catch it.
             PackageEntry& e = firstBlocked(i);
             e.blockListIndex = int32_t(i.blockWords.size()) - 1;
             i.blockWords.back() = 2;
         },
         "block list exceeds"},
        {"block sizes do not add up",
         [&](PackageImage& i, Bytes&) { i.blockWords[size_t(firstBlocked(i).blockListIndex) + 2] += 1; },
         "do not add up"},
        {"data past the end of the file",
         [](PackageImage& i, Bytes& d) { i.entries.back().dataOffset = uint32_t(d.size()); },
         "entry data exceeds the file"},
        {"data offsets overlap",
         [](PackageImage& i, Bytes&) { i.entries[2].dataOffset = i.entries[0].dataOffset + 1; }, "overlap"},
        {"truncated data", [](PackageImage&, Bytes& d) { d.pop_back(); }, "entry data exceeds the file"},
        {"implausible stream size", [](PackageImage& i, Bytes&) { i.entries[0].unpackedSize = 0xF0000000u; },
         "implausible"},
    };
    // Image and data are built anew for each case, so damage from one cannot hide or cause the
    // failure of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageImage image;
        Bytes data;
        BuildSample(&image, &data);
        c.damage(image, data);
        LogCapture log;
        Package package;
        EXPECT_FALSE(package.Open(WriteImage(image, data).c_str()));
        EXPECT_FALSE(package.IsOpen());
        EXPECT_TRUE(log.LineContains(c.message)) << "expected: " << c.message;
    }
}

// Here the packed bytes are damaged after encoding, unlike the cases above that encode a wrong
// table correctly. Inflating or its result check fails before any table content is examined.
TEST_F(PackageTest, TablesThatFailToInflateLogFatal) {
    PackageImage image;
    Bytes data;
    BuildSample(&image, &data);
    Bytes head;
    ASSERT_TRUE(EncodePackageHead(image, &head));
    // The packed register starts at byte 28; the file table lies right
    // before the data.
    struct Case {
        const char* what;
        size_t at;
        const char* message;
    };
    // Four bytes are changed from each offset: bytes 34 to 37 for the name register, and the sixth
    // to the third byte from the end of the head for the file table. Both offsets depend on the
    // layout of the head and must move with it.
    const Case cases[] = {
        {"name register", 28 + 6, "FATAL: Failed to read name register for pak '"},
        {"file table", head.size() - 6, "FATAL: Failed to read file table for pak '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = head;
        for (size_t i = 0; i < 4; ++i) damaged[c.at + i] ^= 0xA7;
        LogCapture log;
        Package package;
        EXPECT_FALSE(package.Open(m_temp.Write("bad.pak", Concat(damaged, data)).c_str()));
        EXPECT_TRUE(log.LineContains(c.message));
    }
}

// Tries each length from 0 to one byte short of the whole. The 5000 bytes of a.txt need 20 blocks
// of 256, so the cuts fall inside the tables, inside block data and between blocks.
TEST_F(PackageTest, EveryTruncationIsRefused) {
    PackageWriter writer(256);
    const Bytes text = TextBytes(5000, 9);
    ASSERT_TRUE(writer.AddFile("a.txt", text.data(), uint32_t(text.size()), 1));
    ASSERT_TRUE(writer.AddFile("b.txt", text.data(), 100, 2));
    PackageImage image;
    Bytes data;
    ASSERT_TRUE(writer.Build(&image, &data));
    Bytes head;
    ASSERT_TRUE(EncodePackageHead(image, &head));
    const Bytes whole = Concat(head, data);
    {
        // The uncut bytes must open first; otherwise the refusals below would prove nothing about
        // truncation.
        Package package;
        ASSERT_TRUE(package.Open(m_temp.Write("whole.pak", whole).c_str()));
    }
    LogCapture log;
    for (size_t length = 0; length < whole.size(); ++length) {
        Package package;
        const Bytes cut(whole.begin(), whole.begin() + long(length));
        EXPECT_FALSE(package.Open(m_temp.Write("cut.pak", cut).c_str())) << length;
    }
}

// Random damage never crashes, and an entry that reads fills no more than its
// size.
TEST_F(PackageTest, MutatedPackagesNeverCrash) {
    ASSERT_TRUE(StartUnpackThread());
    // The entries cover different forms in a small file: 6000 bytes of text need 12 blocks of 512,
    // 400 bytes fit in one, the noise does not compress, and the last is empty.
    PackageWriter writer(512);
    const Bytes text = TextBytes(6000, 21);
    const Bytes noise = NoiseBytes(300, 22);
    ASSERT_TRUE(writer.AddFile("multi.bin", text.data(), uint32_t(text.size()), 1));
    ASSERT_TRUE(writer.AddFile("one.txt", text.data(), 400, 2));
    ASSERT_TRUE(writer.AddFile("stored.bin", noise.data(), uint32_t(noise.size()), 3));
    // A null pointer is accepted because the size is 0; WriterRefusesBadNames shows it refused
    // with a size of 1.
    ASSERT_TRUE(writer.AddFile("empty", nullptr, 0, 4));
    PackageImage image;
    Bytes data;
    ASSERT_TRUE(writer.Build(&image, &data));
    Bytes head;
    ASSERT_TRUE(EncodePackageHead(image, &head));
    const Bytes valid = Concat(head, data);
    const std::string path = m_temp.Path("fuzz.pak");

    // The damage is logged thousands of times; keep the output readable.
    struct QuietLog {
        // Member initialisers run before the constructor body, so the old mask is saved before it
        // is set to 0. The destructor restores it even when an ASSERT leaves the test early, so
        // later tests that capture the log still get their lines.
        uint32_t previous = GetLogDispatcher() ? GetLogDispatcher()->GetGlobalMask() : LOG_ALL;
        QuietLog() {
            if (GetLogDispatcher()) GetLogDispatcher()->SetGlobalMask(0);
        }
        ~QuietLog() {
            if (GetLogDispatcher()) GetLogDispatcher()->SetGlobalMask(previous);
        }
    } quiet;
    // A fixed seed lets a failing iteration be reproduced.
    SRand(12345);
    uint32_t opened = 0;
    for (int iteration = 0; iteration < 2000; ++iteration) {
        Bytes bytes = valid;
        const int mutations = 1 + Rand() % 4;
        for (int m = 0; m < mutations; ++m) {
            // Most damage goes to the head, where the tables are.
            const size_t limit = (Rand() & 3) ? head.size() : bytes.size();
            const size_t at = (size_t(Rand()) << 15 | size_t(Rand())) % limit;
            switch (Rand() % 4) {
            case 0:
                // The operand lies between 1 and 255, so the byte always changes. The other cases
                // may write the value that is already there.
                bytes[at] ^= uint8_t(1 + Rand() % 255);
                break;
            case 1:
                bytes[at] = uint8_t(Rand());
                break;
            case 2:
                bytes.resize(at);
                break;
            default:
                bytes[at] = (Rand() & 1) ? 0xFF : 0x00;
                break;
            }
            if (bytes.empty()) break;
        }
        m_temp.Write("fuzz.pak", bytes);
        Package package;
        if (!package.Open(path.c_str())) continue;
        ++opened;
        for (uint32_t i = 0; i < package.GetEntryCount(); ++i) {
            const PackageEntry* e = package.GetEntry(int32_t(i));
            ASSERT_NE(e, nullptr);
            if (e->unpackedSize > 1u << 20) continue; // plausible, but not worth the memory here
            // Sixteen guard bytes of 0xCD follow the room offered to ReadEntry. Its result is
            // ignored, because a damaged entry may fail or yield wrong bytes; what counts is that
            // the guard stays untouched.
            Bytes out(size_t(e->unpackedSize) + 16, 0xCD);
            package.ReadEntry(out.data(), int32_t(i), e->unpackedSize);
            for (size_t j = e->unpackedSize; j < out.size(); ++j) ASSERT_EQ(out[j], 0xCD);
            const char* name = package.GetEntryName(int32_t(i));
            ASSERT_NE(name, nullptr);
            // Whatever the damage, a package that opens must have tables that agree: every name it
            // reports can also be looked up.
            EXPECT_GE(package.FindEntry(name), 0);
        }
    }
    // Without this, the loop could pass without having read a single entry.
    EXPECT_GT(opened, 0u) << "some mutations (in the data) leave the package openable";
}

// --- the writer ---------------------------------------------------------------------

TEST_F(PackageTest, WriterRefusesBadNames) {
    PackageWriter writer;
    const uint8_t byte = 1;
    EXPECT_TRUE(writer.AddFile("Dir/File.txt", &byte, 1, 0));
    // Both spellings normalise to dir\file.txt, so duplicates are detected after normalising and
    // not by the text passed in.
    EXPECT_FALSE(writer.AddFile("dir\\file.TXT", &byte, 1, 0));
    EXPECT_NE(writer.GetError().find("added twice"), std::string::npos);
    EXPECT_FALSE(writer.AddFile("", &byte, 1, 0));
    EXPECT_FALSE(writer.AddFile(nullptr, &byte, 1, 0));
    EXPECT_FALSE(writer.AddFile(std::string(300, 'a').c_str(), &byte, 1, 0));
    EXPECT_FALSE(writer.AddFile("x", nullptr, 1, 0));
    EXPECT_FALSE(writer.AddDiskFile("y", m_temp.Path("missing").c_str()));
    // A refused file leaves nothing behind in the writer: of all the attempts above, only the
    // first counts.
    EXPECT_EQ(writer.GetFileCount(), 1u);
    EXPECT_FALSE(writer.Write(""));
    // A folder that cannot exist: its parent is a plain file.
    const std::string plain = m_temp.Write("plain", {1});
    EXPECT_FALSE(writer.Write((plain + "/out.pak").c_str()));
}

TEST_F(PackageTest, FolderIsPackedWithRelativeNormalisedNames) {
    const std::string folder = m_temp.Path("data");
    const Bytes one = TextBytes(1234, 31), two = NoiseBytes(77, 32), three = TextBytes(400000, 33);
    m_temp.Write("data/Scripts/Main.LUA", one);
    m_temp.Write("data/textures/a/b/Img.dds", two);
    m_temp.Write("data/big.bin", three);
    m_temp.Write("data/empty", {});
    // An earlier output inside the folder is not packed into the new one.
    const std::string output = m_temp.Write("data/out.pak", {1, 2, 3});

    PackageWriter writer;
    // The second argument names a file to leave out. Five files lie in the folder at this point,
    // out.pak among them, and four must be packed; without the argument the old output would
    // become an entry of the new one.
    ASSERT_TRUE(writer.AddFolder(folder.c_str(), output.c_str())) << writer.GetError();
    ASSERT_TRUE(writer.Write(output.c_str())) << writer.GetError();
    EXPECT_EQ(writer.GetFileCount(), 4u);

    Package package;
    ASSERT_TRUE(package.Open(output.c_str()));
    struct Expect {
        const char* name;
        const Bytes* data;
    };
    // Expect holds pointers, so the empty content needs a named object that outlives the loop's
    // list.
    const Bytes none;
    for (const Expect& e : {Expect{"scripts\\main.lua", &one}, Expect{"textures\\a\\b\\img.dds", &two},
                            Expect{"big.bin", &three}, Expect{"empty", &none}}) {
        const int32_t index = package.FindEntry(e.name);
        ASSERT_GE(index, 0) << e.name;
        Bytes out(e.data->size());
        ASSERT_TRUE(package.ReadEntry(out.data(), index, uint32_t(out.size())));
        EXPECT_EQ(out, *e.data) << e.name;
        EXPECT_NE(package.GetEntry(index)->GetTime(), 0u) << "disk files carry their time";
    }
    EXPECT_EQ(package.FindEntry("out.pak"), -1);

    PackageWriter missing;
    EXPECT_FALSE(missing.AddFolder(m_temp.Path("nothing").c_str()));
}

TEST(PackageFormat, ScrambleIsItsOwnInverseAndCheckWordDependsOnCount) {
    char name[] = "textures\\misc\\wall.dds";
    const std::string original = name;
    // The length leaves out the terminating zero, which therefore stays in place, and the last
    // comparison can read name as a C string again.
    ScramblePackageName(name, uint32_t(original.size()));
    // Scrambled bytes might include a zero, so this comparison takes the length explicitly instead
    // of stopping at the first zero.
    EXPECT_NE(original, std::string(name, original.size()));
    ScramblePackageName(name, uint32_t(original.size()));
    EXPECT_EQ(original, name);
    EXPECT_NE(PackageCheckWord(0), PackageCheckWord(1));
    EXPECT_NE(PackageCheckWord(1), PackageCheckWord(2));
}

// --- packages mounted by the file server ---------------------------------------------

class PackageMountTest : public PackageTest {
protected:
    // The current folder belongs to the whole process, so it is saved here for TearDown to put
    // back, whatever a test or the server did to it.
    void SetUp() override {
        PackageTest::SetUp();
        char here[4096];
        ASSERT_TRUE(os::GetCurrentFolder(here, sizeof(here)));
        m_previousFolder = here;
        std::filesystem::create_directories(m_temp.Path("exe"));
    }
    void TearDown() override {
        // The server goes first, while the unpack thread can still run and the temporary folder
        // still exists. The base TearDown then stops the thread, and the folder is removed later
        // with the fixture.
        m_server.Shutdown();
        os::SetCurrentFolder(m_previousFolder.c_str());
        PackageTest::TearDown();
    }

    // Writes a package of {name, text} files.
    std::string MakePackage(const std::string& file,
                            const std::vector<std::pair<std::string, std::string>>& files) {
        PackageWriter writer;
        for (const auto& [name, text] : files)
            EXPECT_TRUE(writer.AddFile(name.c_str(), text.data(), uint32_t(text.size()), 5))
                << writer.GetError();
        const std::string path = m_temp.Path(file);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(writer.Write(path.c_str())) << writer.GetError();
        return path;
    }
    bool InitWith(const std::vector<std::string>& sources) {
        // Writes one source per line and keeps the caller's order, because that order decides
        // which source wins a name.
        std::string list;
        for (const std::string& line : sources) list += line + "\n";
        const std::string listPath = m_temp.Write("exe/DataSources.txt", Bytes(list.begin(), list.end()));
        // Must come before Init: the precedence test expects a package beside the executable to be
        // mounted as well, so Init has to know the folder by then.
        m_server.SetExecutableFolder(m_temp.Path("exe").c_str());
        return m_server.Init(listPath.c_str());
    }
    // The buffer goes back through ReadBuffers, unlike a block from ReadEntryAlloc, which goes to
    // the global heap. The text is built from the returned size, so the buffer need not end in a
    // zero. "<absent>" matches no text the tests store, so a missing file cannot pass for a loaded
    // one.
    std::string Load(const char* name) {
        void* buffer = nullptr;
        uint32_t size = 0;
        if (!m_server.LoadFile(name, &buffer, &size, nullptr)) return "<absent>";
        std::string text(static_cast<const char*>(buffer), size);
        ReadBuffers::Free(buffer);
        return text;
    }

    FileServer m_server;
    std::string m_previousFolder;
};

TEST_F(PackageMountTest, EveryFileOfAPackedFolderReadsBackThroughLoadFileAndOpen) {
    struct Sample {
        const char* path; // under the packed folder
        Bytes data;
    };
    // The sizes sit around the default block size: Terrain.BIN passes three full blocks by 99
    // bytes and needs a fourth, and noise.bin is 5 bytes over one. Slashes and capitals in the
    // paths make the server normalise before it looks in the package.
    const std::vector<Sample> samples = {
        {"Scripts/Main.lua", TextBytes(900, 41)},
        {"levels/track1/Terrain.BIN", TextBytes(3 * PackageWriter::kDefaultBlockSize + 99, 42)},
        {"levels/track1/noise.bin", NoiseBytes(PackageWriter::kDefaultBlockSize + 5, 43)},
        {"textures/empty.dds", {}},
        {"sounds/one.wav", NoiseBytes(1, 44)},
    };
    for (const Sample& s : samples) m_temp.Write(std::string("src/") + s.path, s.data);
    PackageWriter writer;
    ASSERT_TRUE(writer.AddFolder(m_temp.Path("src").c_str())) << writer.GetError();
    ASSERT_TRUE(writer.Write(m_temp.Path("game.pak").c_str())) << writer.GetError();

    ASSERT_TRUE(StartUnpackThread());
    // Only game.pak is listed as a source and not the src folder, so a file that failed to be
    // packed cannot be answered from disk by a listed directory.
    ASSERT_TRUE(InitWith({m_temp.Path("game.pak")}));
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.path);
        uint64_t diskTime = 0;
        // The expected time comes from the file on disk and must survive AddFolder, the package,
        // and both ways of reading through the server.
        ASSERT_TRUE(os::GetFileWriteTime(m_temp.Path(std::string("src/") + s.path).c_str(), &diskTime));
        EXPECT_TRUE(m_server.Exists(s.path));

        void* buffer = nullptr;
        uint32_t size = 0;
        uint64_t time = 0;
        ASSERT_TRUE(m_server.LoadFile(s.path, &buffer, &size, &time));
        EXPECT_EQ(size, s.data.size());
        EXPECT_TRUE(s.data.empty() || std::memcmp(buffer, s.data.data(), s.data.size()) == 0);
        EXPECT_EQ(time, diskTime);
        ReadBuffers::Free(buffer);

        TextFileWriter handle = m_server.Open(s.path, STREAM_READ);
        ASSERT_TRUE(handle.IsOpen());
        Stream* stream = handle.GetStream();
        EXPECT_EQ(stream->GetSize(), s.data.size());
        EXPECT_EQ(stream->GetTime(), diskTime);
        // Asks for one byte more than the file holds, so Read has to stop at the real size. The
        // spare byte is dropped again before the contents are compared.
        Bytes read(s.data.size() + 1);
        EXPECT_EQ(stream->Read(read.data(), uint32_t(read.size())), s.data.size());
        read.pop_back();
        EXPECT_EQ(read, s.data);
        handle.Close();
    }
    EXPECT_FALSE(m_server.Exists("scripts/missing.lua"));
    // Null outputs are accepted here because nothing is found to store in them.
    EXPECT_FALSE(m_server.LoadFile("scripts/missing.lua", nullptr, nullptr, nullptr));
    EXPECT_FALSE(m_server.Open("scripts/missing.lua", STREAM_READ).IsOpen());
}

// Each copy of shared.txt contains the name of its source, so the loaded text tells which source
// won.
TEST_F(PackageMountTest, PackagesBeatDirectoriesAndTheLaterPackageWins) {
    m_temp.Write("dir1/shared.txt", {'d', 'i', 'r', '1'});
    m_temp.Write("dir1/dironly.txt", {'d'});
    m_temp.Write("dir2/shared.txt", {'d', 'i', 'r', '2'});
    const std::string p1 = MakePackage("p1.pak", {{"shared.txt", "pak1"}, {"p1only.txt", "1"}});
    const std::string p2 = MakePackage("p2.pak", {{"Shared.TXT", "pak2"}});
    const std::string d1 = m_temp.Path("dir1"), d2 = m_temp.Path("dir2");
    struct Case {
        std::vector<std::string> sources;
        bool packageBesideExecutable;
        const char* shared;
    };
    // Among directories the first listed wins, among packages the last, and any package beats any
    // directory wherever it stands in the list. In {d1, p2, p1, d2} the directories drop out and
    // p1 comes after p2, giving "pak1". A package beside the executable beats all the listed ones.
    const Case cases[] = {
        {{d1, d2}, false, "dir1"},         {{d2, d1}, false, "dir2"},   {{d1, p1}, false, "pak1"},
        {{p1, d1}, false, "pak1"},         {{p1, p2}, false, "pak2"},   {{p2, p1}, false, "pak1"},
        {{d1, p2, p1, d2}, false, "pak1"}, {{d1, p1, p2}, true, "exe"}, {{p2, d1}, true, "exe"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& s : c.sources) what += std::filesystem::path(s).filename().string() + " ";
        SCOPED_TRACE(what + (c.packageBesideExecutable ? "+ exe.pak" : ""));
        // Starts each case without exe.pak, whatever the case before it left behind.
        std::filesystem::remove(m_temp.Path("exe/exe.pak"));
        if (c.packageBesideExecutable) MakePackage("exe/exe.pak", {{"shared.txt", "exe"}});
        ASSERT_TRUE(InitWith(c.sources));
        EXPECT_EQ(Load("shared.txt"), c.shared);
        EXPECT_EQ(Load("SHARED.txt"), c.shared);
        TextFileWriter handle = m_server.Open("shared.txt", STREAM_READ);
        ASSERT_TRUE(handle.IsOpen());
        // The array is zeroed and at most 7 of its 8 bytes are read, so the text always ends in a
        // zero for the comparison.
        char text[8] = {};
        handle.GetStream()->Read(text, sizeof(text) - 1);
        EXPECT_STREQ(text, c.shared);
        handle.Close();
        // Releases the mounted sources before the next case replaces exe.pak and the source list.
        m_server.Shutdown();
    }
    // Names held by one source only stay reachable.
    ASSERT_TRUE(InitWith({d1, p1, p2}));
    EXPECT_EQ(Load("dironly.txt"), "d");
    EXPECT_EQ(Load("p1only.txt"), "1");
}

TEST_F(PackageMountTest, DamagedPackagesAreLeftOutAndTheRestMounts) {
    const std::string good = MakePackage("good.pak", {{"good.txt", "good"}});
    PackageImage image;
    Bytes data;
    BuildSample(&image, &data);
    // A file table that does not inflate (the bytes just before the data).
    Bytes head;
    ASSERT_TRUE(EncodePackageHead(image, &head));
    for (size_t i = 6; i < 10; ++i) head[head.size() - i] ^= 0xA7;
    const std::string noInflate = m_temp.Write("noinflate.pak", Concat(head, data));
    // A file table that claims more than 28 bytes an entry.
    image.fileTableSize = 28ull * image.entryCount + 4;
    // Uses the same image, which is valid apart from the size just set: with eight entries it
    // claims 228 bytes where 224 would be right. The package is refused for that alone.
    const std::string tooLarge = WriteImage(image, data, "toolarge.pak");

    // The capture starts before Init, because that is when the packages are opened and the
    // messages are written.
    LogCapture log;
    // Init still succeeds with two of the three sources refused; a broken package costs only its
    // own files.
    ASSERT_TRUE(InitWith({noInflate, tooLarge, good}));
    EXPECT_TRUE(log.LineContains("FATAL: Failed to read file table for pak '"));
    EXPECT_TRUE(log.LineContains("Package::Open: file table size does not match"));
    EXPECT_EQ(Load("good.txt"), "good");
    // z.txt and huge.dat exist only in the two damaged packages, and their data is intact. Their
    // absence shows that a refused package is left out as a whole.
    EXPECT_EQ(Load("z.txt"), "<absent>");
    EXPECT_FALSE(m_server.Exists("huge.dat"));
}

} // namespace
} // namespace kyv
