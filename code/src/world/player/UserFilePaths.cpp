// The user-folder check of the file natives (see UserFilePaths.h).
#include "world/player/UserFilePaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/UserFolders.h"

namespace kyv::ai {

namespace {

bool IsUserPathBlank(char c) {
    return c == ' ' || c == '\t';
}

// Folds an absolute path ('/' separators): empty and "." parts dropped, ".."
// removing the part before it (at the root it stays at the root). The result
// starts with '/' and has no trailing separator unless it is the root.
std::string FoldUserPath(const std::string& path) {
    std::string out;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const size_t length = end - at;
        if (length == 2 && path.compare(at, 2, "..") == 0) {
            const size_t slash = out.rfind('/');
            out.resize(slash == std::string::npos ? 0 : slash);
        } else if (length > 0 && !(length == 1 && path[at] == '.')) {
            out += '/';
            out.append(path, at, length);
        }
        at = end + 1;
    }
    return out.empty() ? std::string("/") : out;
}

// True when path is inside folder (a deeper path), or equal to it when
// equalToo.
bool IsUnderUserFolder(const std::string& path, const std::string& folder, bool equalToo) {
    if (path.size() == folder.size()) return equalToo && path == folder;
    if (folder == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// The real path of an existing path, or empty when it cannot be resolved.
std::string RealUserPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return std::string();
    return resolved;
}

// The user folder as an absolute, folded path; empty when the current folder
// it is relative to cannot be read.
std::string AbsoluteUserFolder() {
    std::string folder = GetUserFolder().c_str();
    for (char& c : folder)
        if (c == '\\') c = '/';
    if (folder.empty() || folder[0] != '/') {
        char current[PATH_MAX];
        if (getcwd(current, sizeof(current)) == nullptr) return std::string();
        folder = std::string(current) + "/" + folder;
    }
    return FoldUserPath(folder);
}

} // namespace

bool ResolveUserFilePath(const char* name, PathString& out) {
    out.Clear();
    if (name == nullptr) return false;
    const char* first = name;
    while (IsUserPathBlank(*first)) ++first;
    size_t length = std::strlen(first);
    while (length > 0 && IsUserPathBlank(first[length - 1])) --length;
    if (length == 0) return false;
    std::string text(first, length);
    // The Windows absolute forms name no place in the user folder.
    const bool driveLetter = text.size() >= 2 && text[1] == ':' &&
                             ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
    if (driveLetter) return false;
    for (char& c : text)
        if (c == '\\') c = '/';
    if (text.size() >= 2 && text[0] == '/' && text[1] == '/') return false;

    const std::string folder = AbsoluteUserFolder();
    if (folder.empty()) return false;
    const std::string path = FoldUserPath(text[0] == '/' ? text : folder + "/" + text);
    if (!IsUnderUserFolder(path, folder, false)) return false;
    if (path.size() > PathString::kCapacity) return false;

    // The deepest part of the path that exists (the link itself when the
    // last part is one) must resolve inside the folder as well.
    std::string existing = path;
    for (;;) {
        struct stat info {};
        if (lstat(existing.c_str(), &info) == 0) break;
        if (errno != ENOENT && errno != ENOTDIR) return false;
        existing.resize(existing.rfind('/'));
        // Nothing below the folder exists: no link to follow.
        if (!IsUnderUserFolder(existing, folder, false)) {
            out = path.c_str();
            return true;
        }
    }
    const std::string realFolder = RealUserPath(folder);
    const std::string realExisting = RealUserPath(existing);
    if (realFolder.empty() || realExisting.empty()) return false;
    // A parent may be the folder itself (through a link); the named file or
    // folder may not.
    if (!IsUnderUserFolder(realExisting, realFolder, existing != path)) return false;
    out = path.c_str();
    return true;
}

bool LeadsIntoUserFolder(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    const std::string folder = AbsoluteUserFolder();
    if (folder.empty()) return false;
    const std::string realFolder = RealUserPath(folder);
    const std::string realPath = RealUserPath(path);
    return !realFolder.empty() && !realPath.empty() && IsUnderUserFolder(realPath, realFolder, false);
}

} // namespace kyv::ai
