#pragma once
// Packages: read-only archives ("TPAK", version 4) that the file server mounts
// like data directories, and the unpack thread that inflates the blocks of
// large entries while the reading thread still reads the following blocks.
//
// File layout (all integers 32-bit little-endian unsigned unless noted):
//
//   tag "TPAK" | version 4 | header word | N entries | check word
//   name register size | P1 | packed name register (P1 bytes) | pad to 4
//   order array (N words) | B | block-list words (B words)
//   file table size (28 * N) | P2 | packed file table (P2 bytes) | pad to 4
//   data ...                  (the position where it begins is the data base)
//
// Padding is zero bytes up to the next multiple of 4 from the start of the
// file. The two packed tables are zlib streams (RFC 1950).
//
// The header word is informational: the writer stores the block size it cut
// large entries with; the reader ignores it.
//
// Check word: kPackageCheckSalt ^ rotl32(N * 0x9E3779B1, 11). It ties the
// word to the entry count, so a damaged count is refused with the file.
//
// Scrambling:
// - The first 32-bit word (little-endian) of each packed table is stored
//   XOR-ed with a per-table key (kPackageRegisterKey for the name register,
//   kPackageFileTableKey for the file table). A packed table shorter than four
//   bytes is refused.
// - Name register records are {length L, L characters, 0}; character i of a
//   record is stored XOR-ed with uint8_t(0xA5 + 31 * i + 7 * L). The length
//   and the terminating zero are stored plainly.
//
// File entry (28 bytes): unpacked size, packed size (equal to the unpacked
// size for an entry stored as is), block-list index (signed; -1 for one zlib
// stream), data offset from the data base, name offset in the register (at
// the first character), time high word, time low word. Time stamps are
// 100-nanosecond intervals since 1601-01-01 UTC.
//
// Block list at word k: the count M (1..256), then M pairs {packed size,
// unpacked size}; the blocks follow each other in the entry's data, each an
// independent zlib stream, and their sizes add up to the entry's sizes.
//
// Package::Open checks everything it will later rely on: counts and sizes
// against the file, every table index and name offset, the block lists, the
// data ranges (inside the file, no two entries overlapping) and the name
// order. Entry reads therefore never leave the file or the destination.
#include "core/FixedString.h"

#include <cstdint>

namespace kyv {

class DiskFileStream;

inline constexpr char kPackageTag[4] = {'T', 'P', 'A', 'K'};
inline constexpr uint32_t kPackageVersion = 4;
inline constexpr uint32_t kPackageEntrySize = 28;
inline constexpr uint32_t kPackageMaxBlocks = 256;
inline constexpr uint32_t kPackageCheckSalt = 0x6B5A2C91u;
inline constexpr uint32_t kPackageRegisterKey = 0x9C3A57E1u;
inline constexpr uint32_t kPackageFileTableKey = 0x61D2B48Fu;

// The check word a package of entryCount entries carries.
uint32_t PackageCheckWord(uint32_t entryCount);
// Scrambles or unscrambles (the step is its own inverse) length characters of
// one name-register record.
void ScramblePackageName(char* characters, uint32_t length);

// One file-table entry, as stored.
struct PackageEntry {
    uint32_t unpackedSize;
    uint32_t packedSize;
    int32_t blockListIndex;
    uint32_t dataOffset;
    uint32_t nameOffset;
    uint32_t timeHigh;
    uint32_t timeLow;

    bool IsStored() const { return packedSize == unpackedSize; }
    uint64_t GetTime() const { return (uint64_t(timeHigh) << 32) | timeLow; }
};

class Package {
public:
    // One row of the sorted name table.
    struct SortedName {
        const char* name;    // into the name register
        PackageEntry* entry; // into the entries
    };

    Package() = default;
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Opens the package at path (any package held before is closed first).
    // A file that is not a version-4 package or whose check word fails is
    // refused silently; a table that fails to inflate and any other damage is
    // logged. False leaves the record closed.
    bool Open(const char* path);
    // Releases the stream and frees the tables. Safe to call repeatedly.
    void Close();
    bool IsOpen() const { return m_stream != nullptr; }

    // The entry (file-table index) of a normalised name, or -1.
    int32_t FindEntry(const char* name) const;
    // Fills destination (capacity bytes, at least the entry's unpacked size)
    // with the entry's contents. False for a bad index, a short destination,
    // a short read or data that does not inflate to the stored size.
    bool ReadEntry(void* destination, int32_t entryIndex, uint32_t capacity);
    // A Global-heap block holding the entry (at least one byte, so an empty
    // entry still gives a block), with its size and time; null on failure.
    void* ReadEntryAlloc(int32_t entryIndex, uint32_t* size, uint64_t* time);

    uint32_t GetEntryCount() const { return m_entryCount; }
    // Null for an index out of range.
    const PackageEntry* GetEntry(int32_t entryIndex) const;
    // The entry's normalised name; null for an index out of range.
    const char* GetEntryName(int32_t entryIndex) const;
    const SortedName* GetSortedNames() const { return m_sorted; }

    int32_t GetOwnerValue() const { return m_ownerValue; }
    void SetOwnerValue(int32_t value) { m_ownerValue = value; }
    const PathString& GetPath() const { return m_path; }
    uint32_t GetDataBase() const { return m_dataBase; }

private:
    bool Fail(const char* reason);
    bool ReadTables(const char* path);
    bool ReadBlocks(uint8_t* destination, const PackageEntry& entry, uint8_t* packed);

    int32_t m_ownerValue = -1;
    PathString m_path;
    DiskFileStream* m_stream = nullptr;
    uint32_t m_dataBase = 0;
    uint32_t m_entryCount = 0;
    char* m_nameRegister = nullptr;
    uint32_t m_nameRegisterSize = 0;
    PackageEntry* m_entries = nullptr;
    SortedName* m_sorted = nullptr;
    uint32_t* m_blockWords = nullptr;
    uint32_t m_blockWordCount = 0;
};

// The unpack thread ("unpack_thread"). The file server starts it in Init and
// stops it in Shutdown; while it is not running, multi-block entries are
// inflated on the reading thread. Start is a no-op while it runs; false when
// the thread or its events cannot be created.
bool StartUnpackThread();
void StopUnpackThread();
bool IsUnpackThreadRunning();

// Hooks for tests that force an order between the reading thread and the
// unpack thread. beforeInflate runs on the unpack thread before job i is
// inflated (after its block was delivered); beforeDeliver runs on the reading
// thread before block i is read from the file. Null clears them.
struct UnpackHooks {
    void (*beforeInflate)(uint32_t job) = nullptr;
    void (*beforeDeliver)(uint32_t block) = nullptr;
};
void SetUnpackHooks(const UnpackHooks* hooks);
// Progress of the entry being read: blocks delivered by the reader and blocks
// inflated by the unpack thread.
uint32_t GetUnpackDelivered();
uint32_t GetUnpackInflated();

} // namespace kyv
