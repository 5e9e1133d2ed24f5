#pragma once
// Files of the platform layer over POSIX descriptors.
#include <cstddef>
#include <cstdint>

namespace kyv::os {

class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens for reading.
    bool OpenRead(const char* path);
    // Opens for writing, creating missing parent folders; truncates unless append.
    bool OpenWrite(const char* path, bool append = false);
    bool IsOpen() const { return m_fd >= 0; }
    // Returns the bytes written or read; -1 on error.
    int64_t Write(const void* data, size_t size);
    int64_t Read(void* data, size_t size);
    bool Flush();
    void Close();

private:
    int m_fd = -1;
};

// Creates a folder and its missing parents; true when it exists afterwards.
bool CreateDirectories(const char* path);
bool FileExists(const char* path);
bool DeleteFile(const char* path);

} // namespace kyv::os
