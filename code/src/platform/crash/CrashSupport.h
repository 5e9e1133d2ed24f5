#pragma once
// Helpers shared by the crash reporter's handler and its minidump writer. All
// of them are safe to use inside a signal handler: no allocation, no locks,
// files written and read with plain system calls (which also keeps memory
// checkers from inspecting the foreign memory copied into a dump).
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ucontext.h>

#include "platform/crash/CrashReporter.h"

namespace kyv::crash::detail {

// ---- System calls -----------------------------------------------------------

int SysOpen(const char* path, int flags, int mode);
void SysClose(int fd);
// Reads up to size bytes, retrying interrupted reads; -1 on error.
long SysRead(int fd, void* data, size_t size);
// Writes every byte, retrying partial and interrupted writes.
bool SysWriteAll(int fd, const void* data, size_t size);
int SysMkdir(const char* path, int mode);
uint32_t SysThreadId();

// Creates a folder and every missing parent. False when it does not exist
// afterwards.
bool MakeFolders(const char* path);

// ---- Text -------------------------------------------------------------------

// Appends to a caller's buffer and never writes past it; the text stays
// terminated. Longer texts are cut.
class TextBuilder {
public:
    TextBuilder(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {
        if (m_capacity > 0) m_buffer[0] = '\0';
    }
    void Clear() {
        m_length = 0;
        if (m_capacity > 0) m_buffer[0] = '\0';
    }
    TextBuilder& Append(const char* text);
    TextBuilder& Append(const char* text, size_t length);
    TextBuilder& AppendChar(char c) { return Append(&c, 1); }
    // Upper-case hexadecimal, zero-padded to at least digits characters.
    TextBuilder& AppendHex(uint64_t value, int digits);
    TextBuilder& AppendDecimal(int64_t value);
    // Decimal, zero-padded to at least digits characters.
    TextBuilder& AppendPadded(uint64_t value, int digits);

    const char* c_str() const { return m_buffer; }
    size_t Length() const { return m_length; }
    bool Overflowed() const { return m_overflowed; }

private:
    char* m_buffer;
    size_t m_capacity;
    size_t m_length = 0;
    bool m_overflowed = false;
};

// ---- Memory map of the process ----------------------------------------------

struct MapRegion {
    uint64_t m_start;
    uint64_t m_end;
    uint64_t m_offset;
    bool m_read, m_write, m_execute, m_private;
    const char* m_path; // "" for anonymous regions
};

// Reads /proc/self/maps into a table reserved for the handler (at most
// kMaxRegions regions; later ones are dropped). Returns the region count.
constexpr size_t kMaxRegions = 4096;
size_t ReadMemoryMap();
const MapRegion* GetMemoryMapRegions();

// ---- Facts gathered at installation -----------------------------------------

struct SystemFacts {
    uint16_t m_processorArchitecture; // 9 x86-64, 12 ARM64, 0xFFFF unknown
    uint16_t m_processorLevel;
    uint16_t m_processorRevision;
    uint8_t m_processorCount;
    uint32_t m_majorVersion, m_minorVersion, m_buildNumber; // of the kernel release
    uint32_t m_vendorId[3];
    uint32_t m_versionInformation;
    uint32_t m_featureInformation;
    char m_versionText[512]; // "Linux 6.1.0 #1 SMP ... x86_64"
};
// Filled once by GatherSystemFacts (at installation, outside any handler).
void GatherSystemFacts();
const SystemFacts& GetSystemFacts();

// ---- One fault ----------------------------------------------------------------

struct FaultContext {
    ExceptionRecord m_record;
    int m_signal;
    uint32_t m_threadId;
    const ucontext_t* m_context; // null when none came with the signal
    uint64_t m_stackPointer;
    uint64_t m_instructionPointer;
};

// Writes the minidump of the fault to an open file. False when a write failed.
bool WriteMinidump(int fd, const FaultContext& fault);

// Stream types and layout constants of the MDMP format.
constexpr uint32_t kMinidumpSignature = 0x504D444D; // "MDMP"
constexpr uint32_t kMinidumpVersion = 0xA793;
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kMemoryListStream = 5;
constexpr uint32_t kExceptionStream = 6;
constexpr uint32_t kSystemInfoStream = 7;
constexpr uint32_t kPlatformIdLinux = 0x8201;
constexpr uint64_t kMiniDumpWithDataSegs = 1;
constexpr uint32_t kAmd64ContextSize = 1232;

} // namespace kyv::crash::detail
