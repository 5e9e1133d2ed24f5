// The local stand-in for the online service (see OnlineService.h).
#include "platform/online/OnlineService.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/os/FileSystem.h"

namespace kyv::online {

namespace {

// The login name of the account running the process; "" when unknown.
std::string ReadLoginName() {
    // sysconf gives -1 when the system states no limit, so a fixed size steps in; the vector must
    // not be empty for the lookup below.
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize <= 0) bufferSize = 16384;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with found still null means the uid has no entry, so both are checked. pw_name
    // points into buffer, and returning it as a std::string copies it before buffer is destroyed.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return found->pw_name;
    // An account without a passwd entry (a container's arbitrary uid).
    if (const char* user = std::getenv("USER"); user != nullptr) return user;
    return {};
}

// The regular file's size; false when it is missing or no regular file.
bool StatRegular(const std::string& path, uint64_t& size) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

} // namespace

bool OnlineService::Startup(const char* storageFolder) {
    std::string name = ReadLoginName();
    if (name.size() > kMaxPersonaName) name.resize(kMaxPersonaName);
    return StartupAs(storageFolder, name.c_str(), LocalUserId(getuid()));
}

bool OnlineService::StartupAs(const char* storageFolder, const char* personaName, uint64_t userId) {
    Shutdown();
    // Running and signed in are separate states: with an empty name or folder this stays true
    // while HasUser() is false, and the storage calls then refuse.
    m_running = true;
    // A null folder becomes empty and so signs nobody in. Trailing slashes are cut because file
    // paths are built as folder + "/" + name: "/a/b//" becomes "/a/b", while "/" alone is kept.
    m_storageFolder = storageFolder ? storageFolder : "";
    while (m_storageFolder.size() > 1 && m_storageFolder.back() == '/') m_storageFolder.pop_back();
    m_personaName = personaName ? personaName : "";
    if (m_personaName.size() > kMaxPersonaName) m_personaName.resize(kMaxPersonaName);
    m_hasUser = !m_personaName.empty() && !m_storageFolder.empty();
    m_userId = m_hasUser ? userId : 0;
    return m_hasUser;
}

void OnlineService::Shutdown() {
    m_running = false;
    m_hasUser = false;
    m_userId = 0;
    m_personaName.clear();
    m_storageFolder.clear();
}

// The pointer leads into m_personaName, so it must not be kept past the next Startup, StartupAs or
// Shutdown.
const char* OnlineService::GetPersonaName(uint64_t id) const {
    return HasUser() && id == m_userId ? m_personaName.c_str() : "";
}

bool OnlineService::IsValidFileName(const char* name) {
    // Refusing a leading '.' rules out "." and "..", and keeps the temporary files of
    // ReplaceFileContents from being named as remote files.
    if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
    size_t length = 0;
    for (const char* c = name; *c != '\0'; ++c, ++length) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                        *c == '.' || *c == '_' || *c == '-';
        // length counts the characters before this one: the 64th is tested with length 63 and
        // passes, the 65th with 64 and is refused. No '/' is accepted either, so a name cannot
        // lead out of the storage folder.
        if (!ok || length >= kMaxFileName) return false;
    }
    return true;
}

bool OnlineService::FileWrite(const char* name, const void* data, uint32_t size) {
    // Cleared first, so that a refusal on the next line reads as "refused" and not as the system
    // error of an earlier write.
    m_writeError = 0;
    if (!HasUser() || !IsValidFileName(name) || size > kMaxFileSize || (data == nullptr && size != 0)) return false;
    // Makes only the last folder of the path; its parent must exist already. EEXIST is the usual
    // case from the second write on.
    if (mkdir(m_storageFolder.c_str(), 0755) != 0 && errno != EEXIST) {
        m_writeError = errno;
        return false;
    }
    // One rename: the older file stays whole until the new one is complete,
    // and two copies of the game sharing the folder never write into one
    // temporary file (whose leading '.' names no remote file).
    const std::string path = m_storageFolder + "/" + name;
    // ReplaceFileContents can return false for its arguments without setting errno; without this
    // reset an unrelated older error would be reported as the reason.
    errno = 0;
    if (os::ReplaceFileContents(path.c_str(), data, size)) return true;
    m_writeError = errno;
    return false;
}

const char* OnlineService::DescribeWriteError() const {
    // strerror may reuse its buffer, so the text should be used or copied before another call.
    return m_writeError != 0 ? std::strerror(m_writeError) : "refused";
}

bool OnlineService::FileExists(const char* name) const {
    uint64_t size = 0;
    return HasUser() && IsValidFileName(name) && StatRegular(m_storageFolder + "/" + name, size);
}

bool OnlineService::FileRename(const char* from, const char* to) {
    if (!HasUser() || !IsValidFileName(from) || !IsValidFileName(to)) return false;
    return rename((m_storageFolder + "/" + from).c_str(), (m_storageFolder + "/" + to).c_str()) == 0;
}

uint32_t OnlineService::GetFileSize(const char* name) const {
    uint64_t size = 0;
    // A result of 0 can also mean an empty file; FileExists tells the two apart.
    if (!HasUser() || !IsValidFileName(name) || !StatRegular(m_storageFolder + "/" + name, size)) return 0;
    // A file past the limit is not one this storage holds.
    return size <= kMaxFileSize ? static_cast<uint32_t>(size) : kMaxFileSize + 1;
}

uint32_t OnlineService::FileRead(const char* name, void* data, uint32_t capacity) const {
    if (!HasUser() || !IsValidFileName(name) || data == nullptr || capacity == 0) return 0;
    const std::string path = m_storageFolder + "/" + name;
    uint64_t size = 0;
    // The size is checked again here, so an oversized file is refused whole and not read up to
    // capacity.
    if (!StatRegular(path, size) || size > kMaxFileSize) return 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    auto* bytes = static_cast<uint8_t*>(data);
    uint32_t done = 0;
    // read may deliver less than asked, so it is repeated until data is full or the file ends. An
    // error midway also ends the loop and returns the bytes so far; FileReadWhole notices this by
    // comparing the count with the size.
    while (done < capacity) {
        const ssize_t got = read(fd, bytes + done, capacity - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<uint32_t>(got);
    }
    close(fd);
    return done;
}

OnlineService::WholeRead OnlineService::FileReadWhole(const char* name, std::vector<uint8_t>& out) const {
    out.clear();
    if (!FileExists(name)) return WholeRead::Missing;
    const uint32_t size = GetFileSize(name);
    if (size > kMaxFileSize) return WholeRead::TooLarge;
    if (size == 0) return WholeRead::Read;
    // For a file of 100 bytes, 101 are asked for: a count of 101 shows that it grew since the size
    // was taken, one below 100 that it shrank or the read broke off. Only exactly 100 is accepted,
    // and the spare byte is then dropped.
    out.resize(size_t(size) + 1);
    const uint32_t read = FileRead(name, out.data(), size + 1);
    if (read != size) {
        out.clear();
        return WholeRead::Failed;
    }
    out.resize(size);
    return WholeRead::Read;
}

OnlineService& GetOnlineService() {
    // Built on the first call, so other code may ask for it without depending on the order in
    // which globals are initialized.
    static OnlineService service;
    return service;
}

} // namespace kyv::online
