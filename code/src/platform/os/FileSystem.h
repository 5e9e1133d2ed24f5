#pragma once
// File-system services of the platform layer over POSIX: file handles with
// read-only memory-mapped views, sizes and last-write times, folder walks and
// searches, absolute paths, the current folder and the executable's folder.
//
// Time stamps are 64-bit counts of 100-nanosecond intervals since
// 1601-01-01 UTC, the unit in which packaged data stores its file times, so
// that times of disk files and of package entries compare directly.
#include <cstddef>
#include <cstdint>

namespace kyv::os {

using FileHandle = int;
constexpr FileHandle kInvalidFileHandle = -1;

enum class FileOpenMode : int {
    Read = 0,   // existing file, read only
    Write = 1,  // created or truncated, write only
    Append = 2, // opened or created, write only, not truncated
};

// Opens a file. In Write and Append modes a missing parent folder is created
// (every missing level) and the open is tried once more. Returns
// kInvalidFileHandle on failure.
FileHandle OpenFileHandle(const char* path, FileOpenMode mode);
void CloseFileHandle(FileHandle handle);

// Reads or writes up to size bytes, retrying interrupted and partial
// transfers; returns the bytes moved (a read stops early at the end of the
// file) or -1 on error.
int64_t ReadFileHandle(FileHandle handle, void* data, size_t size);
int64_t WriteFileHandle(FileHandle handle, const void* data, size_t size);

enum class SeekOrigin : int { Begin = 0, Current = 1, End = 2 };
// Moves the file position; returns the new position or -1 on error.
int64_t SeekFileHandle(FileHandle handle, int64_t offset, SeekOrigin origin);
// Writes the file's data through to the device.
bool FlushFileHandle(FileHandle handle);

bool GetFileHandleSize(FileHandle handle, uint64_t* size);
bool GetFileHandleTime(FileHandle handle, uint64_t* time);

// Hints that the file will be read from start to end.
void AdviseSequential(FileHandle handle);

// A read-only view of the first size bytes of an open file; null on failure
// or for size 0. UnmapView takes the same size back.
const void* MapReadOnlyView(FileHandle handle, uint64_t size);
void UnmapView(const void* view, uint64_t size);

// Facts about a path on disk.
enum class PathKind { Missing, File, Folder, Other };
PathKind GetPathKind(const char* path);
bool GetFileSize(const char* path, uint64_t* size);
bool GetFileWriteTime(const char* path, uint64_t* time);

// Converts a POSIX time (seconds and nanoseconds since 1970) to a time stamp.
uint64_t TimeStampFromUnix(int64_t seconds, int64_t nanoseconds);

// Which file or folder a path reaches, links followed: two paths with equal
// ids name the same thing on disk.
struct FileId {
    uint64_t device;
    uint64_t inode;
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
};
// False when the path cannot be reached.
bool GetFileId(const char* path, FileId* id);

// One entry of a folder walk or search.
struct FolderEntry {
    const char* path; // the folder as given, a '/' when needed, the name
    const char* name; // the last part of path
    PathKind kind;    // File or Folder (anything else is reported as Other)
    uint64_t size;    // bytes, 0 for folders
    uint64_t time;    // last-write time stamp
    FileId id;        // what the entry reaches ({0, 0} for Other)
};

// Walks a folder, calling visit for each entry except "." and ".."; with
// recurse, each sub-folder's entries follow the sub-folder's own entry.
// Entries come in the order the system lists them. visit returns false to
// stop the walk. Returns false when the folder cannot be opened or the walk
// was stopped.
using FolderVisitor = bool (*)(const FolderEntry& entry, void* user);
bool WalkFolder(const char* folder, bool recurse, FolderVisitor visit, void* user);

// True when name matches a wildcard pattern ('*' any run, '?' one character),
// ignoring ASCII case. The pattern "*.*" matches every name, dotted or not.
bool MatchFileName(const char* pattern, const char* name);

// Lists the entries of one folder whose names match a wildcard pattern
// ("." and ".." are never listed), one at a time.
class FolderSearch {
public:
    FolderSearch() = default;
    ~FolderSearch();
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    // Starts a search; false when the folder cannot be opened.
    bool Begin(const char* folder, const char* pattern);
    // The next match, or false at the end. The entry's texts stay valid until
    // the next call.
    bool Next(FolderEntry* entry);
    void End();
    bool IsActive() const { return m_dir != nullptr; }

private:
    void* m_dir = nullptr;
    char m_folder[1024] = {};
    char m_pattern[256] = {};
    char m_path[1280] = {};
    char m_name[256] = {};
};

// Writes the absolute form of a path: a relative path is taken from the
// current folder; "." and ".." parts and repeated '/' are folded without
// looking at the disk (the path need not exist). False when it does not fit.
bool GetAbsolutePath(const char* path, char* out, size_t capacity);

// The folder holding the running executable, with no trailing '/'.
bool GetExecutableFolder(char* out, size_t capacity);

bool SetCurrentFolder(const char* path);
bool GetCurrentFolder(char* out, size_t capacity);

// Creates a folder and its missing parents; true when it exists afterwards.
bool CreateDirectories(const char* path);
bool FileExists(const char* path);
bool DeleteFile(const char* path);
// Replaces the file's contents as one step: the bytes go to a new temporary
// file beside it (".<name>.XXXXXX", unique per call, mode 0644), which is
// synced and renamed over the file. A failed write leaves an older file as
// it was and removes the temporary one. The folder must exist.
bool ReplaceFileContents(const char* path, const void* data, size_t size);

} // namespace kyv::os
