#pragma once
// Makes replacing one file of a folder fail while it lives, as a read-only
// folder does: the folder's mode becomes 0555. An account the mode does not
// stop (root) gets a folder in place of the file instead, which no rename
// replaces; the file waits aside under a hidden name meanwhile. Reason() is
// the system's text of the error the failed write meets. The destructor
// puts the mode, or the file, back. Main thread only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace kyv::test {

class UnwritableFolder {
public:
    UnwritableFolder(const std::filesystem::path& folder, const char* file)
        : m_folder(folder), m_file(folder / file), m_aside(folder / (std::string(".") + file + ".aside")) {
        std::filesystem::create_directories(folder);
        chmod(folder.c_str(), 0555);
        // Whether the mode stops this account: try to make a file.
        const std::filesystem::path probe = folder / ".probe";
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            m_reason = std::strerror(errno);
            return;
        }
        close(fd);
        unlink(probe.c_str());
        chmod(folder.c_str(), 0755);
        m_blocking = true;
        std::error_code ignored;
        m_movedAside = std::filesystem::exists(m_file, ignored);
        if (m_movedAside) std::filesystem::rename(m_file, m_aside);
        std::filesystem::create_directory(m_file);
        m_reason = std::strerror(EISDIR);
    }
    ~UnwritableFolder() {
        if (!m_blocking) {
            chmod(m_folder.c_str(), 0755);
            return;
        }
        std::error_code ignored;
        std::filesystem::remove(m_file, ignored);
        if (m_movedAside) std::filesystem::rename(m_aside, m_file, ignored);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    const std::string& Reason() const { return m_reason; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    std::filesystem::path m_aside;
    std::string m_reason;
    bool m_blocking = false; // a folder stands in the file's place
    bool m_movedAside = false;
};

} // namespace kyv::test
