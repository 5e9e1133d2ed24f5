/*
 * Gives the platform layer its file handles, folder walks, path helpers and whole-file replacement
 * over POSIX calls. Failures come back as false, -1, null or an invalid handle, and no call here
 * throws an error of its own. Handles are plain descriptors that the caller closes. Folder
 * contents can be had in two ways: WalkFolder pushes entries to a visitor and can descend, while
 * FolderSearch is pulled one entry at a time within a single folder. Both fill the same
 * FolderEntry, with times converted by TimeStampFromUnix.
 */
#include "platform/os/FileSystem.h"


#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyv::os {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600LL;

int OpenFlags(FileOpenMode mode) {
    switch (mode) {
    case FileOpenMode::Read:
        return O_RDONLY | O_CLOEXEC;
    case FileOpenMode::Write:
        return O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    case FileOpenMode::Append:
        return O_WRONLY | O_CREAT | O_CLOEXEC;
    }
    // Reached only by a value outside the enum; OpenFileHandle turns it into an invalid handle.
    return -1;
}

int OpenRetrying(const char* path, int flags) {
    for (;;) {
        // The mode counts only when the call creates the file, and the process umask narrows it
        // further.
        int fd = open(path, flags, 0644);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

bool StatPath(const char* path, struct stat* st) {
    return path && *path && stat(path, st) == 0;
}

PathKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return PathKind::File;
    if (S_ISDIR(mode)) return PathKind::Folder;
    return PathKind::Other;
}

// Copies the whole text or nothing, never a cut path. The terminator needs room too: "/usr" takes
// a capacity of at least 5.
bool CopyOut(const std::string& text, char* out, size_t capacity) {
    if (!out || text.size() + 1 > capacity) return false;
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Folds ASCII letters only and ignores the locale; bytes of UTF-8 sequences compare exactly.
char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// '*' stands for any run of characters, '?' for exactly one byte. On a mismatch the latest '*'
// takes one character more and matching resumes behind it. With "a*bc" against "abbc", the star
// first takes nothing, 'c' fails against the second 'b', the star then takes the first 'b', and
// "bc" fits the rest.
bool MatchFrom(const char* p, const char* s) {
    // Iterative wildcard match with single back-tracking point for '*'.
    const char* starP = nullptr;
    // Where in the name the text after the latest '*' is being tried; each retry moves it one
    // character on, so the loop must end.
    const char* starS = nullptr;
    while (*s) {
        if (*p == '*') {
            starP = ++p;
            starS = s;
        } else if (*p && (*p == '?' || FoldCase(*p) == FoldCase(*s))) {
            ++p;
            ++s;
        } else if (starP) {
            p = starP;
            s = ++starS;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // The name is used up, so the pattern fits only if nothing but stars was left of it.
    return *p == 0;
}

enum class WalkResult { Done, CannotOpen, Stopped };

// The folders on the way down, by device and inode, so that a link back up
// the tree is not followed round in circles.
struct WalkPath {
    // Points to the node in the calling WalkInto's stack frame, which outlives this one; null at
    // the folder where the walk began.
    const WalkPath* parent;
    FileId id;
};

bool OnPath(const WalkPath* path, const FileId& id) {
    for (; path; path = path->parent)
        if (path->id == id) return true;
    return false;
}

// Visits each entry before descending into it, so a folder is reported ahead of its contents. The
// chain through up holds the open ancestors only, not every folder seen: a folder reachable by two
// links side by side is walked twice, but one inside itself is not entered again.
WalkResult WalkInto(const std::string& folder, bool recurse, FolderVisitor visit, void* user,
                    const WalkPath* up) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return WalkResult::CannotOpen;
    struct stat self;
    WalkPath here{up, {0, 0}};
    if (fstat(dirfd(dir), &self) == 0) here.id = {uint64_t(self.st_dev), uint64_t(self.st_ino)};
    WalkResult result = WalkResult::Done;
    std::string base = folder;
    // back() needs a folder that is not empty, which WalkFolder ensures. The check also keeps "/"
    // from giving paths that start with "//".
    if (base.back() != '/') base += '/';
    while (struct dirent* de = readdir(dir)) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) continue;
        std::string path = base + de->d_name;
        struct stat st;
        FolderEntry entry{};
        // Both pointers lead into the local path string, so a visitor must copy what it wants to
        // keep after it returns.
        entry.path = path.c_str();
        entry.name = path.c_str() + base.size();
        // stat follows links, so a link to a folder counts as a folder and can be entered. That is
        // why the OnPath check is needed.
        if (stat(path.c_str(), &st) == 0) {
            entry.kind = KindOf(st.st_mode);
            entry.size = entry.kind == PathKind::File ? uint64_t(st.st_size) : 0;
            entry.time = TimeStampFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            entry.id = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
        } else {
            entry.kind = PathKind::Other; // a dangling link, or gone meanwhile
        }
        if (!visit(entry, user)) {
            result = WalkResult::Stopped;
            break;
        }
        // An unreadable sub-folder is skipped; a stop request ends the walk.
        if (recurse && entry.kind == PathKind::Folder && !OnPath(&here, entry.id) &&
            WalkInto(path, true, visit, user, &here) == WalkResult::Stopped) {
            result = WalkResult::Stopped;
            break;
        }
    }
    // Reached after a stop as well as at the end. The folder stays open while its sub-folders are
    // walked, so the walk holds one descriptor for each level of depth.
    closedir(dir);
    return result;
}

} // namespace

FileHandle OpenFileHandle(const char* path, FileOpenMode mode) {
    if (!path || !*path) return kInvalidFileHandle;
    int flags = OpenFlags(mode);
    if (flags < 0) return kInvalidFileHandle;
    int fd = OpenRetrying(path, flags);
    // Parent folders are made only after the open has failed for lack of one, so the usual case
    // costs a single call. Reading never creates anything.
    if (fd < 0 && errno == ENOENT && mode != FileOpenMode::Read) {
        std::string folder(path);
        size_t slash = folder.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            folder.resize(slash);
            if (CreateDirectories(folder.c_str())) fd = OpenRetrying(path, flags);
        }
    }
    if (fd >= 0 && mode == FileOpenMode::Read) {
        // A folder opens read-only on POSIX; it is not a file.
        struct stat st;
        // Asked of the open descriptor and not of the path, so the answer is about the very object
        // that was opened.
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            close(fd);
            return kInvalidFileHandle;
        }
    }
    return fd < 0 ? kInvalidFileHandle : fd;
}

void CloseFileHandle(FileHandle handle) {
    if (handle >= 0) close(handle);
}

// A count below size means the end of the file was reached. After an error the result is -1 even
// if some bytes had already arrived, and the file position has then moved by those bytes.
int64_t ReadFileHandle(FileHandle handle, void* data, size_t size) {
    if (handle < 0 || (!data && size)) return -1;
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(handle, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return int64_t(done);
}

// write may take only part of the data, so the rest is offered again from where it stopped. An
// error gives -1 even when earlier parts were already written.
int64_t WriteFileHandle(FileHandle handle, const void* data, size_t size) {
    if (handle < 0 || (!data && size)) return -1;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(handle, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += size_t(n);
    }
    return int64_t(done);
}

int64_t SeekFileHandle(FileHandle handle, int64_t offset, SeekOrigin origin) {
    if (handle < 0) return -1;
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t r = lseek(handle, off_t(offset), whence);
    return r < 0 ? -1 : int64_t(r);
}

bool FlushFileHandle(FileHandle handle) {
    // fdatasync waits for the data and the metadata needed to read it back, such as a new size,
    // but may leave out the timestamps.
    return handle >= 0 && fdatasync(handle) == 0;
}

bool GetFileHandleSize(FileHandle handle, uint64_t* size) {
    struct stat st;
    if (handle < 0 || !size || fstat(handle, &st) != 0) return false;
    *size = uint64_t(st.st_size);
    return true;
}

bool GetFileHandleTime(FileHandle handle, uint64_t* time) {
    struct stat st;
    if (handle < 0 || !time || fstat(handle, &st) != 0) return false;
    *time = TimeStampFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

void AdviseSequential(FileHandle handle) {
    if (handle >= 0) posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
}

const void* MapReadOnlyView(FileHandle handle, uint64_t size) {
    // mmap refuses a length of 0, so an empty file has no view and null does not always mean an
    // I/O failure.
    if (handle < 0 || size == 0 || size > uint64_t(SIZE_MAX)) return nullptr;
    // The view stays valid after the handle is closed. size must not reach past the file's last
    // page: touching a page wholly beyond the end raises SIGBUS.
    void* view = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, handle, 0);
    if (view == MAP_FAILED) return nullptr;
    // Only a hint for reading ahead, so its result does not matter.
    madvise(view, size_t(size), MADV_SEQUENTIAL);
    return view;
}

// size must be the one given to MapReadOnlyView, or part of the mapping stays behind.
void UnmapView(const void* view, uint64_t size) {
    if (view && size) munmap(const_cast<void*>(view), size_t(size));
}

PathKind GetPathKind(const char* path) {
    struct stat st;
    if (!StatPath(path, &st)) return PathKind::Missing;
    return KindOf(st.st_mode);
}

bool GetFileSize(const char* path, uint64_t* size) {
    struct stat st;
    if (!size || !StatPath(path, &st)) return false;
    *size = uint64_t(st.st_size);
    return true;
}

bool GetFileWriteTime(const char* path, uint64_t* time) {
    struct stat st;
    if (!time || !StatPath(path, &st)) return false;
    *time = TimeStampFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

// Counts steps of 100 nanoseconds from the 1601 epoch. Second 0 with 1500 nanoseconds gives
// 11644473600 * 10000000 + 15 = 116444736000000015. Times before that epoch become 0.
uint64_t TimeStampFromUnix(int64_t seconds, int64_t nanoseconds) {
    int64_t s = seconds + kEpochDifference;
    if (s < 0) return 0;
    return uint64_t(s) * 10000000ULL + uint64_t(nanoseconds < 0 ? 0 : nanoseconds) / 100ULL;
}

bool WalkFolder(const char* folder, bool recurse, FolderVisitor visit, void* user) {
    if (!folder || !*folder || !visit) return false;
    // False covers both a folder that could not be opened and a visitor that asked to stop; a
    // caller who must tell them apart has to note the stop in user.
    return WalkInto(folder, recurse, visit, user, nullptr) == WalkResult::Done;
}

bool GetFileId(const char* path, FileId* id) {
    struct stat st;
    if (!id || !StatPath(path, &st)) return false;
    *id = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return true;
}

bool MatchFileName(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    // "*.*" means every name, as on Windows; the plain match would demand a dot and miss "README".
    if (strcmp(pattern, "*.*") == 0) return true;
    return MatchFrom(pattern, name);
}

FolderSearch::~FolderSearch() {
    End();
}

bool FolderSearch::Begin(const char* folder, const char* pattern) {
    // Ends an earlier search first, so the object can be reused and a failed Begin leaves none
    // open: Next then returns false.
    End();
    if (!folder || !pattern) return false;
    size_t folderLen = strlen(folder);
    size_t patternLen = strlen(pattern);
    // The 2 leaves room for the "." that replaces an empty folder, with its terminator. Names that
    // are too long are refused, since a cut one would search somewhere else.
    if (folderLen + 2 > sizeof(m_folder) || patternLen + 1 > sizeof(m_pattern)) return false;
    memcpy(m_folder, folder, folderLen + 1);
    if (folderLen == 0) {
        m_folder[0] = '.';
        m_folder[1] = 0;
    }
    memcpy(m_pattern, pattern, patternLen + 1);
    DIR* dir = opendir(m_folder);
    if (!dir) return false;
    m_dir = dir;
    return true;
}

// Entries come in the order readdir gives, which is not sorted. The entry's path and name point
// into this object's buffers, so the next call overwrites them.
bool FolderSearch::Next(FolderEntry* entry) {
    if (!m_dir || !entry) return false;
    DIR* dir = static_cast<DIR*>(m_dir);
    size_t folderLen = strlen(m_folder);
    // True when a separator has to be added; a folder given as "data/" already ends in one.
    bool slash = folderLen > 0 && m_folder[folderLen - 1] != '/';
    while (struct dirent* de = readdir(dir)) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) continue;
        if (!MatchFileName(m_pattern, de->d_name)) continue;
        size_t nameLen = strlen(de->d_name);
        // An entry that does not fit the buffers is passed over, never returned with a cut name.
        // The sum counts folder, separator, name and terminator.
        if (nameLen + 1 > sizeof(m_name) || folderLen + 1 + nameLen + 1 > sizeof(m_path)) continue;
        memcpy(m_name, de->d_name, nameLen + 1);
        memcpy(m_path, m_folder, folderLen);
        size_t at = folderLen;
        if (slash) m_path[at++] = '/';
        memcpy(m_path + at, m_name, nameLen + 1);
        struct stat st;
        *entry = FolderEntry{};
        entry->path = m_path;
        entry->name = m_name;
        if (stat(m_path, &st) == 0) {
            entry->kind = KindOf(st.st_mode);
            entry->size = entry->kind == PathKind::File ? uint64_t(st.st_size) : 0;
            entry->time = TimeStampFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            entry->id = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
        } else {
            entry->kind = PathKind::Other;
        }
        return true;
    }
    return false;
}

void FolderSearch::End() {
    if (m_dir) closedir(static_cast<DIR*>(m_dir));
    m_dir = nullptr;
}

// Works on the text alone: the path need not exist and links are not resolved, so ".." after a
// link drops the link's own name. From "/a/./b/../c/" the parts build "/a", "/a/b", back to "/a",
// then "/a/c", and the trailing slash is put back to give "/a/c/".
bool GetAbsolutePath(const char* path, char* out, size_t capacity) {
    if (!path || !*path || !out || capacity == 0) return false;
    std::string full;
    if (path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd))) return false;
        full = cwd;
        full += '/';
    }
    full += path;
    // Fold the parts lexically.
    std::string result;
    size_t i = 0;
    while (i < full.size()) {
        while (i < full.size() && full[i] == '/') ++i;
        size_t end = full.find('/', i);
        if (end == std::string::npos) end = full.size();
        std::string part = full.substr(i, end - i);
        i = end;
        // An empty part arises when only slashes were left at the end.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            size_t cut = result.find_last_of('/');
            // At the root there is nothing left to cut, so ".." stays there: "/../a" gives "/a".
            result.resize(cut == std::string::npos ? 0 : cut);
            continue;
        }
        result += '/';
        result += part;
    }
    if (result.empty()) result.push_back('/');
    // Keep a trailing separator that the caller wrote.
    if (full.back() == '/' && result.back() != '/') result += '/';
    return CopyOut(result, out, capacity);
}

bool GetExecutableFolder(char* out, size_t capacity) {
    char buffer[4096];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return false;
    buffer[n] = 0;
    std::string path(buffer, size_t(n));
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return false;
    // A program directly in the root keeps its "/" instead of getting an empty folder.
    path.resize(slash == 0 ? 1 : slash);
    return CopyOut(path, out, capacity);
}

bool SetCurrentFolder(const char* path) {
    return path && *path && chdir(path) == 0;
}

bool GetCurrentFolder(char* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    // getcwd fails when the path and its terminator do not fit, so out never holds a cut path on
    // success.
    return getcwd(out, capacity) != nullptr;
}

bool CreateDirectories(const char* path) {
    if (!path || !*path) return false;
    std::string p(path);
    for (size_t i = 1; i <= p.size(); ++i) {
        // Each prefix that ends before a '/' or at the end is made in turn, parents first: "/a/b"
        // makes "/a", then "/a/b". Folders already made stay when a later one fails.
        if (i == p.size() || p[i] == '/') {
            std::string part = p.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    // mkdir reports EEXIST for a plain file of that name too, so success needs this look at what
    // is really there.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const char* path) {
    struct stat st;
    // True for a folder or any other kind as well; GetPathKind tells them apart.
    return path && stat(path, &st) == 0;
}

// unlink removes the name only: a descriptor still open on the file keeps working, and a folder is
// refused.
bool DeleteFile(const char* path) { return path && unlink(path) == 0; }

// Writes a temporary file beside the target and renames it over the target, so a reader opening
// the path finds the old contents or the new, never a mixture. It must be in the same folder
// because rename does not work across file systems. The folder itself has to exist.
bool ReplaceFileContents(const char* path, const void* data, size_t size) {
    if (path == nullptr || path[0] == '\0' || (data == nullptr && size != 0)) return false;
    const std::string target = path;
    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A path ending in '/' names no file. This refusal and the one above leave errno untouched.
    if (nameStart == target.size()) return false;
    // A leading '.' keeps the temporary file out of the way of ordinary
    // names; the random part keeps two writers apart.
    std::string temporary = target.substr(0, nameStart) + "." + target.substr(nameStart) + ".XXXXXX";
    // mkostemp replaces the X's in the string itself, so temporary then holds the real name for
    // rename and unlink. For "save/a.dat" it starts as "save/.a.dat.XXXXXX".
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file readable by its owner only; the target is to have the usual 0644,
    // which fchmod sets regardless of the umask.
    bool ok = fchmod(fd, 0644) == 0;
    const auto* bytes = static_cast<const char*>(data);
    while (ok && size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO; // no progress: no reason of the system's to keep
            ok = false;
            break;
        }
        bytes += written;
        size -= size_t(written);
    }
    // The data must reach the disk before the rename, or a power loss could leave the new name on
    // an incomplete file.
    ok = ok && fsync(fd) == 0;
    // close stands first so that it runs even after a failure; with ok in front, the descriptor
    // would leak.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        // unlink can change errno, and OnlineService::FileWrite reads it after this returns to
        // explain the failure.
        const int error = errno; // the failure's, for the caller's message
        unlink(temporary.c_str());
        errno = error;
    }
    return ok;
}

} // namespace kyv::os
