#pragma once
// Writing packages (the layout is described in Package.h). The game only
// reads packages; the packing tool and the tests build them with this.
//
// PackageWriter collects files (from memory, from disk, or a whole folder),
// then Write compresses each one and writes the package: files up to the
// block size are one zlib stream, larger ones are cut into blocks (at most
// 256, so a very large file gets larger blocks), and a file that does not
// shrink is stored as is. Entries keep the order in which they were added;
// the order array lists them by name.
//
// EncodePackageHead is the low-level step: it turns explicit tables into the
// bytes that precede the data, so tests can also build damaged packages.
#include "core/Package.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kyv {

// Everything of a package except its data, with the stored values as they
// go to the file. Sizes left at kPackageAutoSize are computed.
inline constexpr uint64_t kPackageAutoSize = UINT64_MAX;

struct PackageImage {
    uint32_t version = kPackageVersion;
    uint32_t headerWord = 0;
    uint32_t entryCount = 0;
    uint64_t checkWord = kPackageAutoSize;        // PackageCheckWord(entryCount)
    std::vector<uint8_t> nameRegister;            // unpacked, names already scrambled
    uint64_t nameRegisterSize = kPackageAutoSize; // stored size of the register
    std::vector<uint32_t> order;                  // entry indices in name order
    std::vector<uint32_t> blockWords;
    std::vector<PackageEntry> entries;
    uint64_t fileTableSize = kPackageAutoSize; // 28 * entries
};

// Appends one record {length, scrambled characters, 0} for name to reg and
// returns the offset of its first character.
uint32_t AppendPackageName(std::vector<uint8_t>& reg, const std::string& name);

// The bytes from the tag to the data base (padding included). False when a
// table cannot be compressed.
bool EncodePackageHead(const PackageImage& image, std::vector<uint8_t>* head);

class PackageWriter {
public:
    static constexpr uint32_t kDefaultBlockSize = 0x40000; // 256 KB

    explicit PackageWriter(uint32_t blockSize = kDefaultBlockSize);

    // Adds a file under its normalised name (lower case, '\' separators).
    // False, with GetError set, for an empty or over-long name or one added
    // before.
    bool AddFile(const char* name, const void* data, uint32_t size, uint64_t time);
    // Adds a disk file, read when the package is written.
    bool AddDiskFile(const char* name, const char* path);
    // Adds every file under folder (recursively), named relative to it, in
    // name order. A file whose absolute path equals exclude is skipped (the
    // output package when it lies inside the folder).
    bool AddFolder(const char* folder, const char* exclude = nullptr);

    // Compresses every file and fills the tables and the data that Write
    // would write (the head is EncodePackageHead of the image).
    bool Build(PackageImage* image, std::vector<uint8_t>* data);
    // Writes the package to path; a partly written file is removed.
    bool Write(const char* path);

    uint32_t GetFileCount() const { return uint32_t(m_files.size()); }
    const std::string& GetError() const { return m_error; }

private:
    struct File {
        std::string name;
        std::string diskPath; // empty: data holds the contents
        std::vector<uint8_t> data;
        uint64_t time = 0;
    };

    bool SetError(std::string text);
    bool AddName(const char* name, File& file);
    bool LoadContents(const File& file, std::vector<uint8_t>& contents, uint64_t& time);

    uint32_t m_blockSize;
    std::vector<File> m_files;
    std::set<std::string> m_names; // normalised names, for the duplicate test
    std::string m_error;
};

} // namespace kyv
