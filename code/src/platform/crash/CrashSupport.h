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

// Reads a small file (such as one of /proc) into buffer, terminated; returns
// the length read, or -1 when it cannot be opened. Cut to capacity - 1 bytes.
long ReadSmallFile(const char* path, char* buffer, size_t capacity);

// One record of the getdents64 system call.
struct FolderEntry64 {
    uint64_t m_inode;
    int64_t m_offset;
    unsigned short m_recordLength;
    unsigned char m_type;
    char m_name[1];
};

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

// ---- The other threads ---------------------------------------------------------

// The most threads besides the faulting one that a report covers.
constexpr size_t kMaxThreads = 256;

struct ThreadSnapshot {
    uint32_t m_threadId;
    // True when the thread answered and copied its own registers; otherwise
    // only the two pointers below may be known (0 when not).
    bool m_haveContext;
    uint64_t m_stackPointer;
    uint64_t m_instructionPointer;
    ucontext_t m_context;
#if defined(__x86_64__)
    _libc_fpstate m_floatState; // m_context's floating-point registers point here
#endif
};

// Installs the handler of the signal through which a report asks the other
// threads for their registers (one of the real-time signals). False when
// that signal has a handler already: reports then go on with the pointers
// the system shows for each thread. Called by InstallCrashReporter.
bool InstallThreadSnapshots();
void RemoveThreadSnapshots();

// From the faulting thread: lists every other thread of the process (at
// most kMaxThreads), asks each to copy its registers and then to stay
// stopped (so that its stack holds still) until ReleaseOtherThreads, and
// waits at most timeoutMs milliseconds for the answers. A thread that
// blocks the signal or does not answer keeps the stack and instruction
// pointers that /proc shows for a thread waiting in a system call, or none.
// Returns the number of threads listed.
size_t CaptureOtherThreads(uint32_t selfThread, int timeoutMs);
const ThreadSnapshot* GetThreadSnapshots();
// Lets the threads stopped by CaptureOtherThreads go on.
void ReleaseOtherThreads();

// ---- One fault ----------------------------------------------------------------

struct FaultContext {
    ExceptionRecord m_record;
    int m_signal;
    uint32_t m_threadId;
    const ucontext_t* m_context; // null when none came with the signal
    uint64_t m_stackPointer;
    uint64_t m_instructionPointer;
    // The other threads, written to the minidump after the faulting one.
    const ThreadSnapshot* m_otherThreads;
    size_t m_otherThreadCount;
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
