#pragma once
// The file server: one sorted index of every data file named by the
// data-source list (directories and packages), whole-file reads into read
// buffers, streams, and the folders the game writes to.
//
// Names. A data name is a path relative to a data source. The index holds it
// normalised (lower case, `\` separators), so lookups ignore case and accept
// `/` or `\`. Each directory entry also keeps its real relative path on disk
// (original case, `/` separators), which is what reads and writes use on a
// case-sensitive file system.
//
// Blanks around a name (spaces and tabs) do not count. Relative
// names that come from data, scripts or commands have their "." and
// ".." parts folded; a name that would climb above its data folder (a ".."
// too many, or a leading `\`) is refused with a log line and treated as not
// found. Absolute paths (starting with `/`) bypass the index and go to the
// disk directly; they are for paths the engine builds itself (the data-source
// list, the user folder). The Windows forms (a drive letter, or `\\`) count
// as absolute but have no disk behind them here.
//
// Precedence for a name held by several sources: any package beats any
// directory; among packages the one mounted last wins; among directories the
// one listed first wins; the executable's folder, added last, loses to every
// other directory.
//
// Every public operation takes the server's recursive lock, so any thread may
// call it; handles returned by Open belong to their caller.
#include <cstddef>
#include <cstdint>

#include "core/FixedString.h"
#include "core/Stream.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Sync.h"

namespace kyv {

class Package;

// One name of the index. m_source >= 0 is the slot of a directory root; a
// negative value is -1 - the slot of a package.
struct FileIndexEntry {
    const char* m_name; // normalised; in the name pool or a package's name register
    int32_t m_source;
};

class FileServer {
public:
    static constexpr size_t kPoolReserve = 0x3F000; // reserved at every data-source read
    static constexpr size_t kPoolGrowth = 0x7E00;   // least growth when a request does not fit
    static constexpr uint32_t kMaxScanDepth = 32;    // folder levels below a data directory
    static constexpr const char* kDefaultDataSources = "DataSources.txt";

    FileServer() = default;
    // Closes a search left open and frees what ClearIndex frees (the
    // program's server is never destroyed; the application shuts it down).
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // Creates the read buffers, makes the executable's folder the current
    // directory, readies the stream pools, registers `file_logNumOpens` (once
    // per program) and builds the index from the data-source list (null:
    // "DataSources.txt"). Returns the result of ReadDataSources. Calling it on
    // a server that holds an index rebuilds the index.
    bool Init(const char* dataSourceFile);
    // Builds the index from the stored data-source list. True when at least
    // one usable source other than the executable's folder was added.
    bool ReadDataSources();
    // Frees the index, closes every package, frees the roots and the name pool.
    void ClearIndex();
    // ClearIndex and ReadDataSources under the lock (the reload command).
    bool Rescan();
    // Clears the index, empties the stream pools, stops the unpack thread and
    // frees the read buffers.
    void Shutdown();

    // One line of the data-source list: a directory (scanned recursively) or a
    // ".pak" file (mounted). A missing path still takes a root slot.
    bool AddSource(const char* path);
    // Scans folder for pattern (sub-folders too with recurse). Index names are
    // the found paths from character prefixLength on; ".pak" files are
    // mounted with source as owner value. The folder "." is the current
    // directory with an empty prefix.
    bool ScanDirectory(const char* folder, const char* pattern, bool recurse, uint32_t prefixLength,
                       int32_t source);
    // Opens a package into a free package slot and enters its names (unsorted).
    bool MountPackage(const char* path, int32_t ownerValue);
    // Stores path (made absolute, ending with '/') as a directory root in the
    // lowest free slot; returns the slot, or -1 when memory runs out.
    int32_t AddRoot(const char* path);
    // Copies a normalised name (and for a directory entry its real relative
    // disk path; null derives it from the name) into the pool and appends an
    // entry. The index is not sorted here.
    bool AddIndexEntry(const char* name, int32_t source, const char* diskName = nullptr);
    // Makes room for bytes more in the name pool.
    bool ReservePool(size_t bytes);
    // Finds a normalised name in the package of packageSlot; gives the slot
    // that answered and the entry index.
    bool FindInPackages(const char* name, int32_t packageSlot, int32_t* foundSlot, int32_t* entryIndex);

    // False for a null or empty name; an absolute path exists when the disk
    // has it; a relative name exists when the index holds it.
    bool Exists(const char* name);
    // Reads a whole file into a buffer from ReadBuffers::Alloc; the caller
    // gives it back with ReadBuffers::Free. Size and time may be null.
    bool LoadFile(const char* name, void** buffer, uint32_t* size, uint64_t* time);
    // Mode 0 read, 1 write (create or truncate), 2 append. A failed open
    // returns a handle without a stream. In modes 1 and 2 a relative name that
    // no data folder holds (also one only a package holds) is created in the
    // executable's folder (parent folders too) and is not entered into the
    // index; call AddFile to find it by name later.
    TextFileWriter Open(const char* name, int mode);
    // Enters a file that exists on disk into the index: a relative name under
    // the first root (in root order) whose folder holds it, an absolute path
    // under the root whose folder is a prefix of it.
    bool AddFile(const char* path);
    // A full disk path for reading or writing name: the file of the index
    // entry when it is on disk, otherwise the name under the first root.
    // Absolute paths come back as they are. False (out empty) for a refused
    // name or a path that does not fit.
    bool GetFullPath(const char* name, PathString& out);
    // Turns a path into a name relative to the directory root that holds it.
    bool FindSourceOfPath(const char* path, PathString& out);

    // Wildcard listing of the index ('*' also matches `\`). The text points
    // into the index and stays valid until the index next changes.
    const char* FindFirst(const char* pattern);
    const char* FindNext();
    // Lists the "*.prfl" files of a folder on disk as folder + file name (a
    // FormatTemp text; copy it before 16 more such texts are made).
    const char* FindProfilesFirst(const char* folder);
    const char* FindProfilesNext();

    // True when name, with the blanks around it trimmed, is a relative data
    // name that stays inside its data folder: the test for names that come
    // from scripts and commands. False for null, empty and over-long names,
    // absolute ones (" /abs" too, and the drive and `\\` forms) and names
    // that climb. Logs nothing; takes no lock.
    static bool IsDataName(const char* name);

    // Creates a folder and every missing parent (takes no lock).
    static bool CreateDirectoryTree(const char* path);

    // The folder Init makes current and indexes last. By default the
    // executable's folder; tests set their own before Init.
    void SetExecutableFolder(const char* folder);
    const char* GetExecutableFolder() const { return m_executableFolder; }

    // Queries for diagnostics and tests.
    bool IsInitialized() const { return m_initialized; }
    os::CriticalSection& GetLock() { return m_lock; }
    uint32_t GetIndexCount();
    // The index entry of a normalised name; false when absent.
    bool FindEntry(const char* name, FileIndexEntry* entry);
    uint32_t GetRootCount();
    // Null for a free or unknown slot.
    const char* GetRootPath(int32_t slot);
    int32_t GetExecutableRoot() const { return m_executableRoot; }
    uint32_t GetPackageCount();
    size_t GetPoolCapacity() const { return m_poolCapacity; }
    size_t GetPoolUsed() const { return m_poolUsed; }

private:
    // How a caller's name is to be reached.
    enum class NameKind {
        Invalid,         // null, empty or too long
        Refused,         // relative, climbs above its root
        Relative,        // looked up in the index
        Absolute,        // a Linux absolute path: straight to the disk
        ForeignAbsolute, // a drive letter or `\\` form: absolute, no disk behind it
    };
    // A name's text (at most 251 characters); left uninitialised until filled.
    struct NameText {
        char text[PathString::kCapacity + 1];
        uint32_t length;
        const char* c_str() const { return text; }
        uint32_t Length() const { return length; }
        char operator[](uint32_t i) const { return i <= length ? text[i] : '\0'; }
    };
    struct ParsedName {
        NameKind kind;
        uint32_t hash; // of key
        NameText key;  // relative: the normalised index name; absolute: the normalised path
        NameText disk; // relative: original case, '/' separators; absolute: the disk path
    };
    static NameKind ParseName(const char* name, ParsedName& out);
    static void LogRefused(const char* name);

    // The position of the entry of a normalised name, or -1. A hash table
    // over the sorted index answers; it is rebuilt after the index changed.
    int64_t Lookup(const char* key);
    int64_t Lookup(const char* key, uint32_t hash);
    static uint32_t HashName(const char* key);
    bool BuildHash();
    void InvalidateHash() { m_hashValid = false; }
    void SortIndex(bool removeDuplicates);
    bool GrowIndex(uint64_t needed);
    bool GrowRoots(uint64_t needed);
    bool GrowPackages(uint64_t needed);
    const char* PoolStore(const char* first, size_t firstLength, const char* second, size_t secondLength);
    // The disk name kept after a directory entry's name in the pool.
    static const char* DiskNameOf(const char* name);
    // Joins a root and a relative disk path; false when it does not fit.
    bool RootPath(int32_t slot, const char* relative, char* out, size_t capacity) const;
    // The first root slot in use, or -1.
    int32_t FirstRoot() const;
    // The folder (ending with '/') in which Open creates files the index does
    // not hold: the executable's root, or before Init the executable's folder.
    // Null when neither is known (the current directory then).
    const char* WriteFolder();
    // The root whose folder prefixes an absolute normalised path, or -1;
    // *restOffset tells where the relative part starts.
    int32_t RootOfAbsolute(const char* normalizedPath, uint32_t* restOffset) const;
    // The folders of a running scan from its start down to the current one,
    // by what they are on disk, so that a link back up is not entered.
    struct ScanPath {
        const ScanPath* up;
        os::FileId id;
    };
    bool ScanLevel(const char* folder, const char* pattern, bool recurse, uint32_t prefixLength,
                   int32_t source, uint32_t depth, const ScanPath* up);
    void FreePackages();

    bool m_initialized = false;

    char* m_pool = nullptr; // zero-terminated strings
    size_t m_poolUsed = 0;
    size_t m_poolCapacity = 0;

    FileIndexEntry* m_index = nullptr;
    uint32_t m_indexCount = 0;
    uint32_t m_indexCapacity = 0;

    // One slot of the look-up table; a null name marks an empty slot.
    struct HashSlot {
        const char* name; // the index entry's name
        uint32_t hash;
        uint32_t position; // in the index
    };
    HashSlot* m_hash = nullptr;
    uint32_t m_hashMask = 0; // slot count - 1 (a power of two)
    bool m_hashValid = false;

    const char** m_roots = nullptr; // into the pool; null marks a free slot
    uint32_t m_rootCount = 0;
    uint32_t m_rootCapacity = 0;
    int32_t m_executableRoot = -1;

    Package** m_packages = nullptr; // null marks a free slot
    uint32_t m_packageCount = 0;
    uint32_t m_packageCapacity = 0;
    int32_t m_lastPackage = 0;

    os::CriticalSection m_lock;
    PathString m_dataSourceFile;
    char m_executableFolder[1024] = {};
    char m_writeFolder[1024] = {}; // WriteFolder's text before Init

    // Search state shared by FindFirst/FindNext and the profile listing.
    PathString m_searchPattern;
    uint32_t m_searchPosition = 0;
    bool m_profileListing = false;
    char m_profileFolder[1024] = {};
    os::FolderSearch m_profileSearch;
};

// The program's one file server.
FileServer* GetFileServer();

// The access log: when set, every file server calls it with the name of each
// whole-file read (write false) and each open (write true for modes 1 and 2)
// whose name is acceptable, found or not, on the calling thread. Null stops it.
using FileAccessLogFn = void (*)(bool write, const char* name);
void SetFileAccessLog(FileAccessLogFn log);

// The profile listing and folder creation of the program's file server.
const char* FindProfilesFirst(const char* folder);
const char* FindProfilesNext();
bool CreateDirectoryTree(const char* path);

} // namespace kyv
