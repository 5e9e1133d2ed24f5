/*
 * Wraps one POSIX descriptor in an object that owns it, with a few path helpers beside it. Opening
 * closes whatever the object held before, so it can be reused without leaking, and m_fd is -1
 * whenever nothing is open. Read and Write repeat the system call until the full count is moved,
 * so a short count from Read means the end of the file.
 */
#include "platform/os/File.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kyv::os {

File::~File() { Close(); }

bool File::OpenRead(const char* path) {
    Close();
    if (!path || !*path) return false;
    m_fd = open(path, O_RDONLY | O_CLOEXEC);
    return m_fd >= 0;
}

bool File::OpenWrite(const char* path, bool append) {
    Close();
    if (!path || !*path) return false;
    std::string folder(path);
    size_t slash = folder.find_last_of('/');
    // A slash at position 0 is the root, which needs no creating. The result of CreateDirectories
    // is not checked because the open below fails if the folder is still missing.
    if (slash != std::string::npos && slash > 0) {
        folder.resize(slash);
        CreateDirectories(folder.c_str());
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    m_fd = open(path, flags, 0644);
    return m_fd >= 0;
}

int64_t File::Write(const void* data, size_t size) {
    if (m_fd < 0) return -1;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(m_fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += size_t(n);
    }
    return int64_t(done);
}

int64_t File::Read(void* data, size_t size) {
    if (m_fd < 0) return -1;
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(m_fd, p + done, size - done);
        // A signal may interrupt the call before any byte moves; that is retried and not reported
        // as an error.
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return int64_t(done);
}

bool File::Flush() { return m_fd >= 0 && fdatasync(m_fd) == 0; }

void File::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

bool CreateDirectories(const char* path) {
    if (!path || !*path) return false;
    std::string p(path);
    // Starting at 1 skips a leading '/', so no empty part is passed to mkdir.
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            std::string part = p.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST also comes back when a plain file has the name, so the final check asks for a folder.
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0;
}

bool DeleteFile(const char* path) { return path && unlink(path) == 0; }

} // namespace kyv::os
