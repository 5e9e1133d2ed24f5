/*
 * Reads packed archives whose tables are loaded and checked once at open, so that later lookups
 * and reads can index them directly. Open runs ReadTables, and a failure there goes through Close,
 * which frees whatever was built so far. ReadEntry reads a stored entry straight into the
 * destination, inflates a single stream in one call, or hands a multi-block entry to ReadBlocks.
 * ReadBlocks fills a shared job table and delivers blocks from the stream while the unpack thread
 * inflates those already delivered; without the thread it inflates them itself. Where both locks
 * are needed, entryLock is taken before controlLock.
 */
#include "core/Package.h"

#include "core/Compression.h"
#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "core/ReadBuffers.h"
#include "core/Stream.h"
#include "platform/os/Sync.h"
#include "platform/os/Thread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace kyv {

namespace {

// zlib never expands more than 1032:1; anything claiming more is damage, and
// refusing it keeps a damaged size from asking for gigabytes.
constexpr uint64_t kMaxInflateRatio = 1032;
// Slack for tiny inputs, where the bare ratio would be too tight: 10 packed bytes may claim up to
// 10 * 1032 + 1024 = 11344 bytes.
constexpr uint64_t kInflateSlack = 1024;

// The product is formed in 64 bits, so a packed size near the 32-bit limit cannot wrap and make a
// huge claim look small.
bool InflatedSizePlausible(uint64_t unpacked, uint64_t packed) {
    return unpacked <= packed * kMaxInflateRatio + kInflateSlack;
}

// Assembles the value byte by byte, so the result depends neither on the host's byte order nor on
// the alignment of the pointer: 04 01 00 00 gives 260.
uint32_t Le32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

void PutLe32(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

// Takes 64-bit sizes so that callers can multiply counts without wrapping; a product that size_t
// cannot hold is refused here. A size of zero still asks for one byte, so null means failure and
// not an empty table.
void* GlobalAlloc(uint64_t size) {
    if (size > SIZE_MAX) return nullptr;
    MemoryHeap* heap = GetGlobalHeap();
    return heap ? KYV_HEAP_ALLOC(heap, size_t(size ? size : 1)) : nullptr;
}

// Accepts null, which lets Close run over tables that were never allocated.
void GlobalFree(void* block) {
    if (!block) return;
    if (MemoryHeap* heap = GetGlobalHeap()) heap->Free(block);
}

// A Global-heap block freed at scope exit.
class TempBlock {
public:
    // The allocation may fail without any sign from the constructor, so users must test Get() for
    // null before touching the block.
    explicit TempBlock(uint64_t size) : m_data(static_cast<uint8_t*>(GlobalAlloc(size))) {}
    ~TempBlock() { GlobalFree(m_data); }
    TempBlock(const TempBlock&) = delete;
    TempBlock& operator=(const TempBlock&) = delete;
    uint8_t* Get() const { return m_data; }

private:
    uint8_t* m_data;
};

// A short read counts as failure even if the stream reports no error, and a full count is not
// believed when the stream does report one.
bool ReadExact(Stream* stream, void* destination, uint32_t count) {
    return stream->Read(destination, count) == count && !stream->HasError();
}

bool ReadWord(Stream* stream, uint32_t* value) {
    uint8_t bytes[4];
    if (!ReadExact(stream, bytes, 4)) return false;
    *value = Le32(bytes);
    return true;
}

// Moves to the next multiple of 4; false when that lies past the end.
bool AlignTo4(Stream* stream) {
    // Rounds up by adding 3 and clearing the low two bits: position 29 becomes 32, and 32 stays
    // 32. The position counts from the start of the file, as the padding does.
    const uint64_t at = stream->Tell();
    const uint64_t aligned = (at + 3) & ~uint64_t(3);
    if (aligned > stream->GetSize()) return false;
    return stream->SetPos(uint32_t(aligned)) == aligned;
}

// Restores the first word of a packed table and inflates it to exactly size
// bytes.
bool InflateTable(uint8_t* packed, uint32_t packedSize, uint32_t key, void* destination, uint32_t size) {
    // The key covers a whole word, so fewer than four bytes could not be restored without running
    // past the buffer.
    if (packedSize < 4) return false;
    // The word is restored in place, so the packed buffer is changed and must not go through this
    // function a second time.
    PutLe32(packed, Le32(packed) ^ key);
    // Goes in as the room in destination and comes back as the bytes written. A stream that ends
    // early is caught by the comparison with size.
    uint32_t produced = size;
    return ZlibUncompress(destination, &produced, packed, packedSize) && produced == size;
}

// --- the unpack machinery ---------------------------------------------------

struct UnpackJob {
    // Points into the packed buffer that ReadEntry owns, so it is valid until ReadBlocks returns.
    // The reading thread writes through this same address before it counts the block as delivered.
    const uint8_t* source;
    uint32_t packedSize;
    uint8_t* destination;
    uint32_t unpackedSize;
};

// One instance serves the whole process. The three events exist while running is true; start and
// stop create and delete them under controlLock, and the thread itself takes neither lock, so it
// can be joined while both are held.
struct UnpackState {
    os::Thread thread;
    os::Event* work = nullptr; // auto-reset
    os::Event* done = nullptr; // manual-reset, set while no entry is inflated
    os::Event* quit = nullptr; // manual-reset
    bool running = false;
    // Guards start and stop.
    os::CriticalSection controlLock;
    // One entry at a time uses the job table (the file server's lock already
    // serialises its readers; this also covers packages read directly).
    os::CriticalSection entryLock;
    // Written by the reading thread before it hands a round over, and left alone until that round
    // is finished. ReadTables limits a block list to kPackageMaxBlocks, which keeps the index in
    // range.
    UnpackJob jobs[kPackageMaxBlocks] = {};
    std::atomic<int32_t> jobCount{0}; // -1 reports a failure
    // The hand-over of the job table and the inflated bytes. The events wait
    // with poll(), which orders nothing for the memory model (nor for
    // ThreadSanitizer), so each side publishes with a release store and takes
    // over with an acquire load: the reader counts its threaded rounds, the
    // thread stores the round it finished after its last use of the table.
    std::atomic<uint32_t> round{0};
    std::atomic<uint32_t> finishedRound{0};
    // Job i may be inflated once this exceeds i, so a value of 3 releases jobs 0, 1 and 2.
    std::atomic<uint32_t> delivered{0};
    std::atomic<uint32_t> inflated{0};
    std::atomic<void (*)(uint32_t)> beforeInflate{nullptr};
    std::atomic<void (*)(uint32_t)> beforeDeliver{nullptr};

    // A program that ends without stopping the thread must not wait at exit
    // for a thread that was never told to quit.
    ~UnpackState() {
        if (!running) return;
        quit->Set();
        thread.Join();
        delete work;
        delete done;
        delete quit;
        running = false;
    }
};

// The object is built on first use, and the language makes that initialisation safe against two
// threads arriving together.
UnpackState& State() {
    static UnpackState state;
    return state;
}

// Needs nothing but the job itself, so the unpack thread and the reading thread's own loop share
// it. Output shorter than the block list promised is a failure.
bool InflateJob(const UnpackJob& job) {
    uint32_t produced = job.unpackedSize;
    return ZlibUncompress(job.destination, &produced, job.source, job.packedSize) &&
           produced == job.unpackedSize;
}

// Sleeps until a round is posted, inflates the jobs in order as their blocks arrive, then reports
// the round finished. It spins with a yield while the next block is still being read, which relies
// on ReadBlocks counting up to the last block even after a read error.
void UnpackThreadMain(void*) {
    UnpackState& state = State();
    os::SetThreadName(os::CurrentThreadId(), "unpack_thread");
    os::Event* const waitList[2] = {state.quit, state.work};
    for (;;) {
        // Index 1 is the work event. It resets itself, so one Set starts one round.
        if (os::Event::WaitAny(waitList, 2) != 1) return; // quit (or a failed wait)
        // Acquiring the round takes over the job table and the counters that were reset before it
        // was published; the loop below may read them only after this.
        const uint32_t round = state.round.load(std::memory_order_acquire);
        for (int32_t i = 0; i < state.jobCount.load(std::memory_order_acquire); ++i) {
            while (uint32_t(i) >= state.delivered.load(std::memory_order_acquire)) os::YieldThread();
            if (auto hook = state.beforeInflate.load()) hook(uint32_t(i));
            if (!InflateJob(state.jobs[i])) {
                // Records the failure for ReadBlocks, which tests for -1 after the round ends. The
                // remaining jobs are skipped, while the reader goes on delivering blocks that
                // nobody takes.
                state.jobCount.store(-1, std::memory_order_release);
                break;
            }
            state.inflated.fetch_add(1, std::memory_order_release);
        }
        // From here on the job table and both buffers belong to the reader again, so no job may be
        // touched after this store. A failed round is reported too, or the reader would wait
        // forever.
        state.finishedRound.store(round, std::memory_order_release);
        state.done->Set();
    }
}

} // namespace

// Multiplies and rotates left by 11 so that nearby counts get very different words. A count of 0
// gives the salt itself, and a count of 1 gives 0xD097A060.
uint32_t PackageCheckWord(uint32_t entryCount) {
    const uint32_t mixed = entryCount * 0x9E3779B1u;
    return kPackageCheckSalt ^ ((mixed << 11) | (mixed >> 21));
}

// The mask depends on position and length and is cut to a byte. For length 3 the masks are 0xBA,
// 0xD9 and 0xF8, so a leading 'a' (0x61) is stored as 0xDB. Applying the same masks again restores
// the text, provided the length is the same.
void ScramblePackageName(char* characters, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        characters[i] = char(uint8_t(characters[i]) ^ uint8_t(0xA5u + 31u * i + 7u * length));
}

// --- Package ------------------------------------------------------------------

Package::~Package() {
    Close();
}

// Leaves m_path and the owner value as they are, so after a failed Open the path still names the
// file that was tried. Pointers are nulled and counts zeroed together, which makes FindEntry and
// GetEntry report nothing found on a closed package.
void Package::Close() {
    if (m_stream) {
        m_stream->Release();
        m_stream = nullptr;
    }
    GlobalFree(m_nameRegister);
    GlobalFree(m_entries);
    GlobalFree(m_sorted);
    GlobalFree(m_blockWords);
    m_nameRegister = nullptr;
    m_entries = nullptr;
    m_sorted = nullptr;
    m_blockWords = nullptr;
    m_nameRegisterSize = 0;
    m_blockWordCount = 0;
    m_entryCount = 0;
    m_dataBase = 0;
}

// Logs and returns false so that ReadTables can leave in one statement. It frees nothing; Open
// calls Close once ReadTables has failed.
bool Package::Fail(const char* reason) {
    KYV_LOG_ERROR("Package::Open: %s in pak '%s'", reason, m_path.c_str());
    return false;
}

bool Package::Open(const char* path) {
    Close();
    m_path = path;
    m_path.NormalizePath();
    if (!path) return false;
    DiskFileStream* stream = CreateDiskFileStream(path, STREAM_READ);
    if (!stream) return false;
    if (stream->HasError()) {
        stream->Release();
        return false;
    }
    // From this point Close releases the stream; the error path above had to do it by hand because
    // the member was not yet set.
    m_stream = stream;
    if (!ReadTables(path)) {
        Close();
        return false;
    }
    return true;
}

// Walks the file front to back, since each table's position follows from the size of the one
// before. Sizes are compared with the file before memory is requested for them, and the tables are
// cross-checked once they are loaded. A false return may leave members partly filled.
bool Package::ReadTables(const char*) {
    Stream* const s = m_stream;
    const uint64_t fileSize = s->GetSize();

    // Header: not a version-4 package, or a failing check word, is refused
    // silently.
    uint8_t header[16];
    if (!ReadExact(s, header, 16)) return false;
    // Bytes 8 to 11 hold the informational header word and are skipped. The count at byte 12 is
    // not relied on until the check word has matched.
    if (std::memcmp(header, kPackageTag, 4) != 0 || Le32(header + 4) != kPackageVersion) return false;
    const uint32_t count = Le32(header + 12);
    uint32_t check = 0;
    if (!ReadWord(s, &check) || check != PackageCheckWord(count)) return false;

    // Name register.
    uint32_t registerSize = 0, registerPacked = 0;
    if (!ReadWord(s, &registerSize) || !ReadWord(s, &registerPacked)) return Fail("truncated header");
    {
        // Everything that must still follow: the packed register, the order
        // array, B, and the two file-table words.
        const uint64_t need = uint64_t(registerPacked) + 4ull * count + 12;
        // The 12 is one word for the block-list count and two for the file table sizes. With 3
        // entries and a 40-byte packed register, need is 40 + 12 + 12 = 64. Padding is not
        // counted, so this is a lower bound.
        if (s->Tell() + need > fileSize) return Fail("entry count or name register size exceeds the file");
    }
    // Even an empty name takes five bytes, a length word and the terminating zero.
    if (uint64_t(registerSize) < 5ull * count) return Fail("name register too small for the entry count");
    if (!InflatedSizePlausible(registerSize, registerPacked))
        return Fail("name register size is implausible");
    m_nameRegister = static_cast<char*>(GlobalAlloc(registerSize));
    if (!m_nameRegister) return Fail("no memory for the name register");
    m_nameRegisterSize = registerSize;
    {
        // The packed copy is freed at the end of this scope, before the next tables are loaded.
        TempBlock packed(registerPacked);
        if (!packed.Get()) return Fail("no memory for the packed name register");
        if (!ReadExact(s, packed.Get(), registerPacked) ||
            !InflateTable(packed.Get(), registerPacked, kPackageRegisterKey, m_nameRegister, registerSize)) {
            KYV_LOG_FATAL("Failed to read name register for pak '%s'", m_path.c_str());
            return false;
        }
    }
    if (!AlignTo4(s)) return Fail("truncated after the name register");

    // Order array and block-list words.
    TempBlock order(4ull * count);
    // The indices are kept raw until the end, because they can be resolved only after the entries
    // and names have been checked.
    if (!order.Get()) return Fail("no memory for the order array");
    if (!ReadExact(s, order.Get(), 4 * count)) return Fail("truncated order array");
    uint32_t blockWords = 0;
    if (!ReadWord(s, &blockWords)) return Fail("truncated block list");
    // The extra 8 bytes are the two size words of the file table that must follow.
    if (s->Tell() + 4ull * blockWords + 8 > fileSize) return Fail("block list exceeds the file");
    if (blockWords > 0) {
        m_blockWords = static_cast<uint32_t*>(GlobalAlloc(4ull * blockWords));
        if (!m_blockWords) return Fail("no memory for the block list");
        TempBlock raw(4ull * blockWords);
        if (!raw.Get()) return Fail("no memory for the block list");
        if (!ReadExact(s, raw.Get(), 4 * blockWords)) return Fail("truncated block list");
        for (uint32_t i = 0; i < blockWords; ++i) m_blockWords[i] = Le32(raw.Get() + 4ull * i);
        // Set after the words are filled in, so the count covers initialised words.
        m_blockWordCount = blockWords;
    }

    // File table.
    uint32_t tableSize = 0, tablePacked = 0;
    if (!ReadWord(s, &tableSize) || !ReadWord(s, &tablePacked)) return Fail("truncated file table header");
    // Multiplied in 64 bits, so a large count cannot wrap round to a matching small table size. It
    // also ensures the loop below stays inside the inflated table.
    if (uint64_t(tableSize) != uint64_t(kPackageEntrySize) * count)
        return Fail("file table size does not match the entry count");
    if (s->Tell() + uint64_t(tablePacked) > fileSize) return Fail("file table exceeds the file");
    if (!InflatedSizePlausible(tableSize, tablePacked)) return Fail("file table size is implausible");
    m_entries = static_cast<PackageEntry*>(GlobalAlloc(uint64_t(count) * sizeof(PackageEntry)));
    if (!m_entries) return Fail("no memory for the file table");
    {
        TempBlock packed(tablePacked);
        TempBlock table(tableSize);
        if (!packed.Get() || !table.Get()) return Fail("no memory for the file table");
        if (!ReadExact(s, packed.Get(), tablePacked) ||
            !InflateTable(packed.Get(), tablePacked, kPackageFileTableKey, table.Get(), tableSize)) {
            KYV_LOG_FATAL("Failed to read file table for pak '%s'", m_path.c_str());
            return false;
        }
        // Decodes field by field from 28-byte records, which keeps the result independent of how
        // the compiler lays out PackageEntry and of the host's byte order.
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* raw = table.Get() + uint64_t(kPackageEntrySize) * i;
            PackageEntry& e = m_entries[i];
            e.unpackedSize = Le32(raw);
            e.packedSize = Le32(raw + 4);
            e.blockListIndex = int32_t(Le32(raw + 8));
            e.dataOffset = Le32(raw + 12);
            e.nameOffset = Le32(raw + 16);
            e.timeHigh = Le32(raw + 20);
            e.timeLow = Le32(raw + 24);
        }
    }
    if (!AlignTo4(s)) return Fail("truncated after the file table");
    // Entry offsets count from here, after the padding, so this must be taken once the stream has
    // been aligned.
    m_dataBase = s->Tell();
    m_entryCount = count;

    // Unscramble the register record by record; every record must end with
    // its zero inside the register, and the register with a record.
    for (uint64_t at = 0; at < registerSize;) {
        // Five bytes are the smallest record. Anything less left over means the records do not
        // fill the register exactly.
        if (registerSize - at < 5) return Fail("damaged name register");
        const uint32_t length = Le32(reinterpret_cast<const uint8_t*>(m_nameRegister + at));
        // Compares against what remains rather than adding to the position. With 20 bytes left, a
        // length of 15 is the largest that fits.
        if (uint64_t(length) > registerSize - at - 5) return Fail("damaged name register");
        char* chars = m_nameRegister + at + 4;
        if (chars[length] != 0) return Fail("damaged name register");
        ScramblePackageName(chars, length);
        // A zero inside the name would make the C string shorter than the recorded length, and
        // comparisons would see a cut-off name.
        if (std::memchr(chars, 0, length) != nullptr) return Fail("damaged name register");
        at += 5ull + length;
    }

    // Entries: names, block lists and data ranges.
    for (uint32_t i = 0; i < count; ++i) {
        const PackageEntry& e = m_entries[i];
        // At least 4, because the length word is read from just before the first character.
        if (e.nameOffset < 4 || e.nameOffset >= registerSize) return Fail("name offset out of range");
        const uint32_t length = Le32(reinterpret_cast<const uint8_t*>(m_nameRegister + e.nameOffset - 4));
        // The order of the tests matters: strlen runs only after a zero is known to lie inside the
        // register at offset + length, so it cannot run off the end.
        if (uint64_t(e.nameOffset) + length >= registerSize || m_nameRegister[e.nameOffset + length] != 0 ||
            std::strlen(m_nameRegister + e.nameOffset) != length)
            return Fail("name offset does not start a name");
        if (uint64_t(m_dataBase) + e.dataOffset + e.packedSize > fileSize)
            return Fail("entry data exceeds the file");
        // ReadEntry does not look at the block list of a stored entry, so its index needs no
        // check.
        if (e.IsStored()) continue;
        if (e.blockListIndex == -1) {
            if (!InflatedSizePlausible(e.unpackedSize, e.packedSize))
                return Fail("entry size is implausible");
            continue;
        }
        if (e.blockListIndex < 0 || uint32_t(e.blockListIndex) >= m_blockWordCount)
            return Fail("block-list index out of range");
        const uint32_t k = uint32_t(e.blockListIndex);
        const uint32_t blocks = m_blockWords[k];
        if (blocks == 0 || blocks > kPackageMaxBlocks) return Fail("bad block count");
        // A list of M blocks takes 1 + 2 * M words. The list 2, 100, 400, 80, 300 takes five and
        // describes 180 packed and 700 unpacked bytes.
        if (uint64_t(k) + 1 + 2ull * blocks > m_blockWordCount)
            return Fail("block list exceeds the block-list words");
        uint64_t packedSum = 0, unpackedSum = 0;
        for (uint32_t b = 0; b < blocks; ++b) {
            const uint32_t packed = m_blockWords[k + 1 + 2 * b];
            const uint32_t unpacked = m_blockWords[k + 2 + 2 * b];
            if (!InflatedSizePlausible(unpacked, packed)) return Fail("block size is implausible");
            packedSum += packed;
            unpackedSum += unpacked;
        }
        // ReadBlocks places blocks by running sums of these sizes, so equal totals are what keep
        // it inside the packed buffer and the destination. The sums are 64-bit so that they cannot
        // wrap to a match.
        if (packedSum != e.packedSize || unpackedSum != e.unpackedSize)
            return Fail("block sizes do not add up to the entry's sizes");
    }
    {
        // No two entries' data may overlap.
        struct Range {
            uint64_t begin, end;
        };
        TempBlock ranges(uint64_t(count) * sizeof(Range));
        if (!ranges.Get()) return Fail("no memory for the range check");
        Range* list = reinterpret_cast<Range*>(ranges.Get());
        uint32_t used = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const PackageEntry& e = m_entries[i];
            // Entries without data occupy no bytes, so they may share an offset with another entry
            // and are left out.
            if (e.packedSize == 0) continue;
            list[used++] = Range{e.dataOffset, uint64_t(e.dataOffset) + e.packedSize};
        }
        // Once sorted by start, comparing neighbours is enough: if each range begins at or after
        // the end of the one before, no two ranges can meet.
        std::sort(list, list + used, [](const Range& a, const Range& b) { return a.begin < b.begin; });
        for (uint32_t i = 1; i < used; ++i)
            if (list[i].begin < list[i - 1].end) return Fail("entries' data overlap");
    }

    // Sorted name table, checked to be in strictly ascending order (which also
    // makes the order array a permutation).
    m_sorted = static_cast<SortedName*>(GlobalAlloc(uint64_t(count) * sizeof(SortedName)));
    if (!m_sorted) return Fail("no memory for the name table");
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = Le32(order.Get() + 4ull * i);
        if (e >= count) return Fail("order array index out of range");
        m_sorted[i] = {m_nameRegister + m_entries[e].nameOffset, &m_entries[e]};
        if (i > 0 && std::strcmp(m_sorted[i - 1].name, m_sorted[i].name) >= 0)
            return Fail("names are not in ascending order");
    }
    return true;
}

// Finds the first name not less than the one sought, then tests it for equality. Among a, c, e a
// search for c narrows 0..3 to 0..1, then to row 1. The comparison must be the strcmp that
// ReadTables used to check the order.
int32_t Package::FindEntry(const char* name) const {
    if (!name || !m_sorted) return -1;
    uint32_t low = 0, high = m_entryCount;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (std::strcmp(m_sorted[mid].name, name) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    // The pointer difference turns the sorted row into a file-table index, which is what GetEntry
    // and ReadEntry expect.
    if (low < m_entryCount && std::strcmp(m_sorted[low].name, name) == 0)
        return int32_t(m_sorted[low].entry - m_entries);
    return -1;
}

const PackageEntry* Package::GetEntry(int32_t entryIndex) const {
    if (entryIndex < 0 || uint32_t(entryIndex) >= m_entryCount) return nullptr;
    return &m_entries[entryIndex];
}

const char* Package::GetEntryName(int32_t entryIndex) const {
    const PackageEntry* e = GetEntry(entryIndex);
    return e ? m_nameRegister + e->nameOffset : nullptr;
}

bool Package::ReadEntry(void* destination, int32_t entryIndex, uint32_t capacity) {
    const PackageEntry* found = GetEntry(entryIndex);
    if (!found || !m_stream) return false;
    const PackageEntry e = *found;
    // A null destination is accepted for an empty entry. This test comes before the stream is
    // moved or a buffer is taken.
    if (capacity < e.unpackedSize || (!destination && e.unpackedSize)) return false;
    const uint32_t at = m_dataBase + e.dataOffset; // checked against the file by Open
    if (m_stream->SetPos(at) != at) return false;
    // Equal sizes mean the bytes are the contents, so they go straight to the destination without
    // a packed buffer.
    if (e.IsStored()) return e.unpackedSize == 0 || ReadExact(m_stream, destination, e.unpackedSize);

    uint8_t* packed = static_cast<uint8_t*>(ReadBuffers::Alloc(e.packedSize));
    if (!packed) return false;
    bool ok = false;
    if (e.blockListIndex == -1) {
        if (ReadExact(m_stream, packed, e.packedSize)) {
            uint32_t produced = e.unpackedSize;
            ok = ZlibUncompress(destination, &produced, packed, e.packedSize) && produced == e.unpackedSize;
        }
    } else {
        ok = ReadBlocks(static_cast<uint8_t*>(destination), e, packed);
    }
    // Both inflate paths come back here, and ReadBlocks returns only when the unpack thread has
    // finished with this buffer.
    ReadBuffers::Free(packed);
    return ok;
}

// Sets up the jobs, posts them to the unpack thread if it runs, then reads the blocks from the
// stream, which must already stand at the entry's data. It relies on the block list having passed
// ReadTables.
bool Package::ReadBlocks(uint8_t* destination, const PackageEntry& e, uint8_t* packed) {
    UnpackState& state = State();
    const uint32_t k = uint32_t(e.blockListIndex);
    const uint32_t blocks = m_blockWords[k];
    // Held until the return, so a second multi-block read cannot overwrite the job table and
    // StopUnpackThread cannot take the thread away halfway.
    os::ScopedLock entry(state.entryLock);
    uint64_t source = 0, target = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        UnpackJob& job = state.jobs[b];
        job.packedSize = m_blockWords[k + 1 + 2 * b];
        job.unpackedSize = m_blockWords[k + 2 + 2 * b];
        job.source = packed + source;
        job.destination = destination + target;
        source += job.packedSize;
        target += job.unpackedSize;
    }
    // Must be zero before the round is posted; a count left from the previous entry would let the
    // thread inflate blocks that have not been read yet.
    state.delivered.store(0, std::memory_order_release);
    state.inflated.store(0, std::memory_order_release);

    uint32_t round = 0;
    {
        os::ScopedLock control(state.controlLock);
        if (state.running) {
            // A relaxed load is enough because the round is changed only here, under both locks.
            // Rounds are compared just for equality, so wrapping does no harm.
            round = state.round.load(std::memory_order_relaxed) + 1;
            state.round.store(round, std::memory_order_release);
            state.jobCount.store(int32_t(blocks), std::memory_order_release);
            // Cleared before work is set. The other way round, a quick thread could finish first
            // and its signal would be lost.
            state.done->ResetEvent();
            state.work->Set();
        } else {
            state.jobCount.store(0, std::memory_order_release);
        }
    }
    // A block list has at least one block, so zero means that no thread took the round. The thread
    // may already have failed and stored -1, which still counts as threaded.
    const bool threaded = state.jobCount.load(std::memory_order_acquire) != 0;

    // Read every block, also after a failure, so the thread never waits for a
    // block that is not coming.
    bool readAll = true;
    for (uint32_t b = 0; b < blocks; ++b) {
        if (auto hook = state.beforeDeliver.load()) hook(b);
        const UnpackJob& job = state.jobs[b];
        if (readAll && !ReadExact(m_stream, const_cast<uint8_t*>(job.source), job.packedSize)) {
            readAll = false;
            // What could not be read must not inflate into something plausible.
            if (job.packedSize) std::memset(const_cast<uint8_t*>(job.source), 0, job.packedSize);
        }
        state.delivered.fetch_add(1, std::memory_order_release);
    }

    // The wait is needed even after a read error, because ReadEntry frees the packed buffer as
    // soon as this returns.
    if (threaded) {
        state.done->Wait();
        // Takes the table and the destination back (the event does not; see
        // UnpackState). The thread stored its round before it set the event.
        while (state.finishedRound.load(std::memory_order_acquire) != round) os::YieldThread();
        return readAll && state.jobCount.load(std::memory_order_acquire) != -1;
    }
    if (!readAll) return false;
    // Without the thread, inflating starts once all the blocks are in memory and stops at the
    // first bad one.
    for (uint32_t b = 0; b < blocks; ++b) {
        if (!InflateJob(state.jobs[b])) return false;
        state.inflated.fetch_add(1, std::memory_order_release);
    }
    return true;
}

// The size and time are written only on success, and either pointer may be null. The caller owns
// the returned block.
void* Package::ReadEntryAlloc(int32_t entryIndex, uint32_t* size, uint64_t* time) {
    const PackageEntry* e = GetEntry(entryIndex);
    if (!e) return nullptr;
    void* block = GlobalAlloc(e->unpackedSize);
    if (!block) return nullptr;
    if (!ReadEntry(block, entryIndex, e->unpackedSize)) {
        GlobalFree(block);
        return nullptr;
    }
    if (size) *size = e->unpackedSize;
    if (time) *time = e->GetTime();
    return block;
}

// --- unpack thread --------------------------------------------------------------

bool StartUnpackThread() {
    UnpackState& state = State();
    os::ScopedLock control(state.controlLock);
    if (state.running) return true;
    state.work = new (std::nothrow) os::Event(os::Event::Reset::Auto, false);
    state.done = new (std::nothrow) os::Event(os::Event::Reset::Manual, true);
    state.quit = new (std::nothrow) os::Event(os::Event::Reset::Manual, false);
    const bool eventsMade = state.work && state.done && state.quit && state.work->IsValid() &&
                            state.done->IsValid() && state.quit->IsValid();
    if (!eventsMade || !state.thread.Start(UnpackThreadMain, nullptr, 512)) {
        KYV_LOG_ERROR("StartUnpackThread: cannot create the unpack thread");
        delete state.work;
        delete state.done;
        delete state.quit;
        state.work = state.done = state.quit = nullptr;
        return false;
    }
    state.running = true;
    return true;
}

void StopUnpackThread() {
    UnpackState& state = State();
    // An entry being read finishes first.
    os::ScopedLock entry(state.entryLock);
    // Taken after entryLock, the same order as in ReadBlocks; the opposite order could deadlock
    // with a reader. Holding entryLock also means no round is in progress, so the thread is at or
    // on its way to its wait when quit is set.
    os::ScopedLock control(state.controlLock);
    if (!state.running) return;
    state.quit->Set();
    state.thread.Join();
    delete state.work;
    delete state.done;
    delete state.quit;
    state.work = state.done = state.quit = nullptr;
    state.running = false;
}

bool IsUnpackThreadRunning() {
    UnpackState& state = State();
    os::ScopedLock control(state.controlLock);
    return state.running;
}

// The two hooks are stored one after the other, so a read running at the same time may see one new
// and one old. The UnpackHooks object is not kept.
void SetUnpackHooks(const UnpackHooks* hooks) {
    UnpackState& state = State();
    state.beforeInflate.store(hooks ? hooks->beforeInflate : nullptr);
    state.beforeDeliver.store(hooks ? hooks->beforeDeliver : nullptr);
}

// Keeps its last value between reads; single-stream and stored entries do not reset it.
uint32_t GetUnpackDelivered() {
    return State().delivered.load(std::memory_order_acquire);
}

// Also counts blocks inflated by the reading thread when no unpack thread runs. After a failure it
// stays below the number of blocks.
uint32_t GetUnpackInflated() {
    return State().inflated.load(std::memory_order_acquire);
}

} // namespace kyv
