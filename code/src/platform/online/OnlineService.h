#pragma once
// The online service as the game sees it: the signed-in user and the user's
// remote file storage.
//
// This is a local stand-in, not a network client: it talks to no server and
// sends nothing anywhere.
// - The signed-in user is the operating-system account that runs the game:
//   its login name is the persona name (cut to kMaxPersonaName characters),
//   its id a 64-bit number made from the uid (LocalUserId). Without a
//   readable account nobody is signed in.
// - Remote storage is one folder on disk (the application passes the user
//   folder's "Online" folder); a remote file is a plain file in it. Only bare
//   file names (letters, digits, '.', '_', '-', at most kMaxFileName
//   characters, not starting with '.') name remote files; anything else is
//   refused. Files hold at most kMaxFileSize bytes.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::online {

inline constexpr uint32_t kMaxPersonaName = 32;
inline constexpr uint32_t kMaxFileName = 64;
inline constexpr uint32_t kMaxFileSize = 1u << 20; // 1 MB
inline constexpr uint64_t kLocalIdBase = 0x0110000100000000ull;
// The signed-in account's id: an individual account (universe 1, instance 1)
// numbered uid + 1, so that root's id is a valid one too.
constexpr uint64_t LocalUserId(uint32_t uid) {
    return kLocalIdBase + uint64_t(uid) + 1;
}

class OnlineService {
public:
    // Signs in the operating-system account; storageFolder is where remote
    // files live (made on the first write). True when a user is signed in.
    // A second call shuts the first down.
    bool Startup(const char* storageFolder);
    // The same with a given user (tests): an empty name signs nobody in.
    bool StartupAs(const char* storageFolder, const char* personaName, uint64_t userId);
    // Signs the user out; nothing when not started.
    void Shutdown();

    bool IsRunning() const { return m_running; }
    // A user is signed in.
    bool HasUser() const { return m_running && m_hasUser; }
    // 0 without a user.
    uint64_t GetUserId() const { return HasUser() ? m_userId : 0; }
    // The persona name of the signed-in user's id; "" for any other id or
    // without a user.
    const char* GetPersonaName(uint64_t id) const;
    const std::string& GetStorageFolder() const { return m_storageFolder; }

    // ---- remote storage (every call refuses without a user) ----
    // Writes the whole file (replacing it through a new temporary file of
    // its own, named with a leading '.', and one rename); false for a
    // refused name, a size over kMaxFileSize or a failed write, which leaves
    // an older file as it was. Logs nothing: callers name what was lost.
    bool FileWrite(const char* name, const void* data, uint32_t size);
    // The reason of the last failed FileWrite as text: the system's, or
    // "refused" when it gave none (no user, a bad name, a size too large).
    const char* DescribeWriteError() const;
    bool FileExists(const char* name) const;
    // Renames the file (one rename, replacing a file of the new name); false
    // for a refused name or a failed rename, which leaves both as they were.
    bool FileRename(const char* from, const char* to);
    // The file's size in bytes; 0 when it does not exist or is refused, and
    // kMaxFileSize + 1 for a file grown past the limit on disk (which
    // FileRead does not read).
    uint32_t GetFileSize(const char* name) const;
    // Reads up to capacity bytes of the file into data; the count read, 0
    // when it does not exist, is refused or cannot be read.
    uint32_t FileRead(const char* name, void* data, uint32_t capacity) const;
    // What a whole-file read found.
    enum class WholeRead {
        Missing,  // no such file (also without a user or for a refused name)
        TooLarge, // grown past kMaxFileSize on disk: not read
        Failed,   // could not be read whole (an I/O failure, a short read, or
                  // a file that grew while it was read)
        Read,     // out holds the whole file (empty for an empty file)
    };
    // Reads the whole file into out (emptied first). One byte more than the
    // stated size is asked for, so a file another process is replacing is
    // never taken cut.
    WholeRead FileReadWhole(const char* name, std::vector<uint8_t>& out) const;
    // Whether the name may name a remote file (see above).
    static bool IsValidFileName(const char* name);

private:
    bool m_running = false;
    bool m_hasUser = false;
    uint64_t m_userId = 0;
    std::string m_personaName;
    std::string m_storageFolder;
    int m_writeError = 0;
};

// The program's one online service.
OnlineService& GetOnlineService();

} // namespace kyv::online
