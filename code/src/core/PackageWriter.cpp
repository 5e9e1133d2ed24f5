/*
 * Builds packages in the layout that Package::Open accepts. The Add methods collect files under
 * normalised, unique names; Build then loads and compresses them into an image of the tables and
 * one run of data bytes. EncodePackageHead turns that image into the bytes before the data, and
 * Write puts head and data into one file. Failures in PackageWriter leave a message through
 * SetError and return false.
 */
#include "core/PackageWriter.h"

#include "core/Compression.h"
#include "core/FixedString.h"
#include "platform/os/FileSystem.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>

namespace kyv {

namespace {

// Lowest byte first, to match Le32 on the reading side.
void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 24));
}

// Counts from the start of the vector, so out must begin at the start of the file for the padding
// to agree with the reader's AlignTo4. A size of 45 grows to 48.
void PadTo4(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

// An image can carry an explicit value for a size or check word; the marker value asks for the
// computed one instead.
uint32_t Stored(uint64_t value, uint64_t automatic) {
    return uint32_t(value == kPackageAutoSize ? automatic : value);
}

// Compresses data into out; false when zlib fails.
bool Compress(const uint8_t* data, uint32_t size, std::vector<uint8_t>& out) {
    // compressBound gives zlib's worst case, so data that does not shrink still fits. The vector
    // is cut to the real length afterwards.
    out.resize(compressBound(uLong(size)));
    uint32_t produced = uint32_t(out.size());
    if (ZlibCompress(data, size, out.data(), &produced) != 0) return false;
    out.resize(produced);
    return true;
}

// Writes a packed table: its stored size, packed size and the zlib stream
// whose first word is scrambled with key.
bool PutTable(std::vector<uint8_t>& out, const uint8_t* data, uint32_t size, uint32_t storedSize,
              uint32_t key) {
    std::vector<uint8_t> packed;
    // The scrambled word needs four bytes, and the reader refuses anything shorter.
    if (!Compress(data, size, packed) || packed.size() < 4) return false;
    const uint32_t first = uint32_t(packed[0]) | (uint32_t(packed[1]) << 8) | (uint32_t(packed[2]) << 16) |
                           (uint32_t(packed[3]) << 24);
    const uint32_t scrambled = first ^ key;
    for (int i = 0; i < 4; ++i) packed[size_t(i)] = uint8_t(scrambled >> (8 * i));
    PutWord(out, storedSize);
    PutWord(out, uint32_t(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    PadTo4(out);
    return true;
}

// A partial write counts as failure, just like an error result.
bool WriteAll(os::FileHandle file, const void* data, size_t size) {
    return os::WriteFileHandle(file, data, size) == int64_t(size);
}

} // namespace

// Returns the offset of the first character, past the length word, as PackageEntry::nameOffset
// needs it. In an empty register "ab" gets offset 4 and fills 7 bytes, so the next name gets
// offset 11.
uint32_t AppendPackageName(std::vector<uint8_t>& reg, const std::string& name) {
    const uint32_t length = uint32_t(name.size());
    PutWord(reg, length);
    const uint32_t offset = uint32_t(reg.size());
    std::string scrambled = name;
    ScramblePackageName(scrambled.data(), length);
    reg.insert(reg.end(), scrambled.begin(), scrambled.end());
    reg.push_back(0);
    return offset;
}

// The order of the writes is the file format and must follow ReadTables. The image is encoded as
// given, without checking that its counts and tables agree.
bool EncodePackageHead(const PackageImage& image, std::vector<uint8_t>* head) {
    std::vector<uint8_t>& out = *head;
    out.clear();
    for (char c : kPackageTag) out.push_back(uint8_t(c));
    PutWord(out, image.version);
    PutWord(out, image.headerWord);
    PutWord(out, image.entryCount);
    PutWord(out, Stored(image.checkWord, PackageCheckWord(image.entryCount)));
    if (!PutTable(out, image.nameRegister.data(), uint32_t(image.nameRegister.size()),
                  Stored(image.nameRegisterSize, image.nameRegister.size()), kPackageRegisterKey))
        return false;
    // PutTable has padded the register, and whole words keep the position a multiple of 4, so no
    // padding is needed before the file table.
    for (uint32_t index : image.order) PutWord(out, index);
    PutWord(out, uint32_t(image.blockWords.size()));
    for (uint32_t word : image.blockWords) PutWord(out, word);
    std::vector<uint8_t> table;
    for (const PackageEntry& e : image.entries) {
        PutWord(table, e.unpackedSize);
        PutWord(table, e.packedSize);
        PutWord(table, uint32_t(e.blockListIndex));
        PutWord(table, e.dataOffset);
        PutWord(table, e.nameOffset);
        PutWord(table, e.timeHigh);
        PutWord(table, e.timeLow);
    }
    return PutTable(out, table.data(), uint32_t(table.size()), Stored(image.fileTableSize, table.size()),
                    kPackageFileTableKey);
}

// --- PackageWriter ---------------------------------------------------------------

PackageWriter::PackageWriter(uint32_t blockSize) : m_blockSize(blockSize ? blockSize : kDefaultBlockSize) {}

// Returns false so that a caller can record the message and leave in one statement.
bool PackageWriter::SetError(std::string text) {
    m_error = std::move(text);
    return false;
}

// Fills in file.name and reserves it in m_names. Callers do their other checks first, so that a
// refused file does not leave its name taken.
bool PackageWriter::AddName(const char* name, File& file) {
    if (!name || !*name) return SetError("empty file name");
    // Tested on the raw text, before it goes into the fixed-capacity PathString.
    if (std::strlen(name) > PathString::kCapacity)
        return SetError(std::string("file name too long: ") + name);
    PathString normalised(name);
    normalised.NormalizePath();
    if (normalised.Length() == 0) return SetError(std::string("empty file name: ") + name);
    file.name.assign(normalised.c_str(), normalised.Length());
    // Compares names after normalising, so two spellings of one path collide here. Package::Open
    // would refuse a package with two equal names.
    if (!m_names.insert(file.name).second) return SetError("file added twice: " + file.name);
    return true;
}

// Copies the bytes, so the caller's buffer is free for other use after the call. Null data is
// accepted with a size of zero.
bool PackageWriter::AddFile(const char* name, const void* data, uint32_t size, uint64_t time) {
    if (!data && size) return SetError("no data for a file");
    File file;
    if (!AddName(name, file)) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    file.data.assign(bytes, bytes + size);
    file.time = time;
    m_files.push_back(std::move(file));
    return true;
}

// Remembers the path only. The contents and time are read in Build, so the file must still be
// there then, and later changes to it are picked up.
bool PackageWriter::AddDiskFile(const char* name, const char* path) {
    if (!path || os::GetPathKind(path) != os::PathKind::File)
        return SetError(std::string("not a file: ") + (path ? path : "(null)"));
    File file;
    if (!AddName(name, file)) return false;
    file.diskPath = path;
    m_files.push_back(std::move(file));
    return true;
}

// Adds the files found under folder, named relative to it. It stops at the first file that is
// refused, and those added before it stay in the writer.
bool PackageWriter::AddFolder(const char* folder, const char* exclude) {
    if (!folder || os::GetPathKind(folder) != os::PathKind::Folder)
        return SetError(std::string("not a folder: ") + (folder ? folder : "(null)"));
    struct Walk {
        size_t prefix;
        std::vector<std::string> paths;
    } walk;
    const size_t length = std::strlen(folder);
    // Skips the folder and one separator: "data" and "data/" both give a prefix of 5, so
    // "data/a/b.txt" is added as "a/b.txt".
    walk.prefix = length + (length && folder[length - 1] == '/' ? 0 : 1);
    const bool walked = os::WalkFolder(
        folder, true,
        [](const os::FolderEntry& entry, void* user) {
            if (entry.kind == os::PathKind::File) static_cast<Walk*>(user)->paths.emplace_back(entry.path);
            return true;
        },
        &walk);
    if (!walked) return SetError(std::string("cannot read folder: ") + folder);
    // Makes the order of the entries and data independent of the order in which the system lists
    // the folder.
    std::sort(walk.paths.begin(), walk.paths.end());
    char excluded[4096] = {};
    // Both sides are compared as absolute paths, since the same file may be written in different
    // ways. If the excluded path cannot be resolved, nothing is excluded.
    if (exclude && !os::GetAbsolutePath(exclude, excluded, sizeof(excluded))) excluded[0] = 0;
    for (const std::string& path : walk.paths) {
        if (excluded[0]) {
            char absolute[4096];
            if (os::GetAbsolutePath(path.c_str(), absolute, sizeof(absolute)) &&
                std::strcmp(absolute, excluded) == 0)
                continue;
        }
        if (path.size() <= walk.prefix) continue;
        if (!AddDiskFile(path.c_str() + walk.prefix, path.c_str())) return false;
    }
    return true;
}

// Files added from memory carry their own bytes and time; disk files are read here in full.
bool PackageWriter::LoadContents(const File& file, std::vector<uint8_t>& contents, uint64_t& time) {
    if (file.diskPath.empty()) {
        contents = file.data;
        time = file.time;
        return true;
    }
    const os::FileHandle handle = os::OpenFileHandle(file.diskPath.c_str(), os::FileOpenMode::Read);
    if (handle == os::kInvalidFileHandle) return SetError("cannot open " + file.diskPath);
    uint64_t size = 0;
    bool ok = os::GetFileHandleSize(handle, &size) && os::GetFileHandleTime(handle, &time);
    // Entry sizes are 32-bit fields. The handle has no owner object, so it must be closed before
    // this early return.
    if (ok && size > UINT32_MAX) {
        os::CloseFileHandle(handle);
        return SetError("file too large for a package: " + file.diskPath);
    }
    if (ok) {
        contents.resize(size_t(size));
        // A file that became shorter after its size was taken gives a short read and fails.
        ok = os::ReadFileHandle(handle, contents.data(), contents.size()) == int64_t(size);
    }
    os::CloseFileHandle(handle);
    return ok ? true : SetError("cannot read " + file.diskPath);
}

// Entries are made in the order the files were added, so the index of a file is also its
// file-table index. Both outputs are emptied first, and after a failure they may hold a partial
// result.
bool PackageWriter::Build(PackageImage* imageOut, std::vector<uint8_t>* dataOut) {
    try {
        PackageImage& image = *imageOut;
        std::vector<uint8_t>& data = *dataOut;
        image = PackageImage{};
        data.clear();
        image.headerWord = m_blockSize;
        image.entryCount = uint32_t(m_files.size());
        std::vector<uint8_t> contents, packed, block;
        for (const File& file : m_files) {
            uint64_t time = 0;
            if (!LoadContents(file, contents, time)) return false;
            const uint32_t size = uint32_t(contents.size());
            PackageEntry entry{};
            entry.unpackedSize = size;
            entry.blockListIndex = -1;
            entry.timeHigh = uint32_t(time >> 32);
            entry.timeLow = uint32_t(time);
            entry.nameOffset = AppendPackageName(image.nameRegister, file.name);
            // Tested before the narrowing below, so the offset cannot be cut off.
            if (data.size() > UINT32_MAX) return SetError("package would exceed 4 GB");
            entry.dataOffset = uint32_t(data.size());

            // Compressed form: one stream, or blocks for a large file.
            std::vector<uint32_t> blockWords;
            // Blocks are appended to this buffer, which is reused from file to file, so the
            // previous file's bytes must go first.
            packed.clear();
            if (size > m_blockSize) {
                // Rounds up to count blocks: 1000 bytes in blocks of 300 make 4, the last of 100.
                // If more than 256 would result, the block grows for this file: 1,000,000 bytes at
                // 1000 would need 1000 blocks, so the size becomes 3907 and the count 256.
                uint64_t blockSize = m_blockSize;
                if ((uint64_t(size) + blockSize - 1) / blockSize > kPackageMaxBlocks)
                    blockSize = (uint64_t(size) + kPackageMaxBlocks - 1) / kPackageMaxBlocks;
                const uint32_t count = uint32_t((uint64_t(size) + blockSize - 1) / blockSize);
                blockWords.push_back(count);
                for (uint32_t b = 0; b < count; ++b) {
                    const uint64_t begin = uint64_t(b) * blockSize;
                    const uint32_t length = uint32_t(std::min<uint64_t>(blockSize, size - begin));
                    if (!Compress(contents.data() + begin, length, block))
                        return SetError("cannot compress " + file.name);
                    // Packed size first, then unpacked size, the order in which ReadBlocks picks
                    // them up.
                    blockWords.push_back(uint32_t(block.size()));
                    blockWords.push_back(length);
                    packed.insert(packed.end(), block.begin(), block.end());
                }
            } else if (size > 0 && !Compress(contents.data(), size, packed)) {
                return SetError("cannot compress " + file.name);
            }

            // A file that does not shrink is stored as is (the reader tells
            // stored entries by equal sizes, so a packed form must be smaller).
            if (size == 0 || packed.size() >= size) {
                // The block words gathered above are dropped and the index stays -1, so a stored
                // entry leaves no unused list in the image.
                entry.packedSize = size;
                data.insert(data.end(), contents.begin(), contents.end());
            } else {
                entry.packedSize = uint32_t(packed.size());
                if (!blockWords.empty()) {
                    // Taken before the words are appended, so it points at the count. If the first
                    // list has 2 blocks it fills words 0 to 4, and the next one starts at 5.
                    entry.blockListIndex = int32_t(image.blockWords.size());
                    image.blockWords.insert(image.blockWords.end(), blockWords.begin(), blockWords.end());
                }
                data.insert(data.end(), packed.begin(), packed.end());
            }
            image.entries.push_back(entry);
        }
        // The test in the loop runs before a file's bytes are added, so the last file needs this
        // one.
        if (data.size() > UINT32_MAX) return SetError("package would exceed 4 GB");

        image.order.resize(m_files.size());
        std::iota(image.order.begin(), image.order.end(), 0u);
        // std::string compares characters as unsigned bytes, as strcmp does, so the reader's order
        // check and binary search agree with this sort.
        std::sort(image.order.begin(), image.order.end(),
                  [this](uint32_t a, uint32_t b) { return m_files[a].name < m_files[b].name; });
        return true;
    } catch (const std::bad_alloc&) {
        return SetError("out of memory");
    }
}

// Everything is built in memory before the output is opened, so a missing input or a failed
// compression leaves an existing file at path untouched.
bool PackageWriter::Write(const char* path) {
    if (!path || !*path) return SetError("no output path");
    try {
        PackageImage image;
        std::vector<uint8_t> data;
        if (!Build(&image, &data)) return false;
        std::vector<uint8_t> head;
        if (!EncodePackageHead(image, &head)) return SetError("cannot compress the package tables");
        // Offsets count from the end of the head, so head and data together must stay within
        // 32-bit positions.
        if (uint64_t(head.size()) + data.size() > UINT32_MAX) return SetError("package would exceed 4 GB");

        const os::FileHandle out = os::OpenFileHandle(path, os::FileOpenMode::Write);
        if (out == os::kInvalidFileHandle) return SetError(std::string("cannot create ") + path);
        const bool written = WriteAll(out, head.data(), head.size()) &&
                             WriteAll(out, data.data(), data.size()) && os::FlushFileHandle(out);
        os::CloseFileHandle(out);
        if (!written) {
            // Removes the incomplete package, after the handle has been closed, so that no cut-off
            // file stays behind.
            std::remove(path);
            return SetError(std::string("cannot write ") + path);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return SetError("out of memory");
    }
}

} // namespace kyv
