/*
 * Supplies a crash handler with what it needs without allocating: raw system calls, bounded text
 * building, a parsed table of the process's memory regions, and processor and kernel facts.
 * ReadMemoryMap reads the maps file in chunks, joins them into lines and hands each to a
 * MapParser, which fills static tables. Those tables are shared, so a new read overwrites the
 * regions and path texts of the previous one. GatherSystemFacts has to run before GetSystemFacts
 * has anything but zeros to show.
 */
#include "platform/crash/CrashSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kyv::crash::detail {

// ---- System calls -----------------------------------------------------------

int SysOpen(const char* path, int flags, int mode) {
    // Held as long because syscall returns one; a failure stays -1 with errno set. The
    // close-on-exec flag is added to whatever the caller passes.
    long fd;
    do {
        fd = syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return int(fd);
}

void SysClose(int fd) {
    if (fd >= 0) syscall(SYS_close, fd);
}

long SysRead(int fd, void* data, size_t size) {
    long n;
    do {
        n = syscall(SYS_read, fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool SysWriteAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const long n = syscall(SYS_write, fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure too, otherwise the loop could spin without
        // progress.
        if (n <= 0) return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

int SysMkdir(const char* path, int mode) {
    return int(syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

uint32_t SysThreadId() {
    return uint32_t(syscall(SYS_gettid));
}

bool MakeFolders(const char* path) {
    char partial[1024];
    const size_t length = strnlen(path, sizeof(partial));
    if (length == 0 || length >= sizeof(partial)) return false;
    // Starts at 1 so that the leading slash of an absolute path does not yield an empty name. For
    // "a/b" the calls are "a" (i = 1), then "a/b" (i = 3).
    for (size_t i = 1; i <= length; ++i) {
        if (i == length || path[i] == '/') {
            memcpy(partial, path, i);
            partial[i] = '\0';
            SysMkdir(partial, 0755); // an existing level is fine
        }
    }
    // The results of the single mkdir calls are ignored; only this check decides, and a plain file
    // of that name gives false.
    struct stat info;
    return syscall(SYS_newfstatat, AT_FDCWD, path, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

long ReadSmallFile(const char* path, char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return -1;
    buffer[0] = '\0';
    const int fd = SysOpen(path, O_RDONLY, 0);
    if (fd < 0) return -1;
    size_t length = 0;
    // Loops because a read may deliver less than asked, as /proc files often do. An error midway
    // ends the loop and keeps what was read so far.
    while (length + 1 < capacity) {
        const long n = SysRead(fd, buffer + length, capacity - 1 - length);
        if (n <= 0) break;
        length += size_t(n);
    }
    SysClose(fd);
    buffer[length] = '\0';
    return long(length);
}

// ---- Text -------------------------------------------------------------------

TextBuilder& TextBuilder::Append(const char* text) {
    return text ? Append(text, strlen(text)) : *this;
}

TextBuilder& TextBuilder::Append(const char* text, size_t length) {
    // Without this, m_capacity - 1 below would wrap around to a huge room.
    if (m_capacity == 0) return *this;
    // m_length never exceeds m_capacity - 1, so this cannot underflow. With capacity 8 and 5
    // characters held, 2 more fit and the last byte stays for the terminator.
    const size_t room = m_capacity - 1 - m_length;
    if (length > room) {
        length = room;
        m_overflowed = true;
    }
    memcpy(m_buffer + m_length, text, length);
    m_length += length;
    m_buffer[m_length] = '\0';
    return *this;
}

// Fills the array from its end, lowest digit first, then pads with zeros. For 0x1F and 4 digits,
// "1F" lands in text[15..16], two zeros go before it, and the 4 characters from text + 13 are
// "001F". Zero still gives one digit, and padding stops at 16.
TextBuilder& TextBuilder::AppendHex(uint64_t value, int digits) {
    char text[17];
    int count = 0;
    do {
        text[16 - count] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
        ++count;
    } while (value != 0 && count < 16);
    while (count < digits && count < 16) text[16 - count++] = '0';
    return Append(text + 17 - count, size_t(count));
}

TextBuilder& TextBuilder::AppendPadded(uint64_t value, int digits) {
    // The largest 64-bit value has 20 decimal digits.
    char text[21];
    int count = 0;
    do {
        text[20 - count] = char('0' + value % 10);
        value /= 10;
        ++count;
    } while (value != 0 && count < 20);
    while (count < digits && count < 20) text[20 - count++] = '0';
    return Append(text + 21 - count, size_t(count));
}

TextBuilder& TextBuilder::AppendDecimal(int64_t value) {
    if (value < 0) {
        AppendChar('-');
        // Negated as unsigned, since the lowest int64_t has no positive counterpart in its own
        // type.
        return AppendPadded(uint64_t(0) - uint64_t(value), 1);
    }
    return AppendPadded(uint64_t(value), 1);
}

// ---- Memory map ---------------------------------------------------------------

namespace {

constexpr size_t kPathPoolSize = 512 * 1024;

MapRegion g_regions[kMaxRegions];
char g_pathPool[kPathPoolSize];
char g_mapChunk[16384];
char g_mapLine[4096 + 512];

// Leaves at on the first character that is no hexadecimal digit, so the caller can check the
// separator; without digits the result is 0.
uint64_t ParseHex(const char*& at) {
    uint64_t value = 0;
    for (;; ++at) {
        const char c = *at;
        if (c >= '0' && c <= '9')
            value = value * 16 + uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + uint64_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + uint64_t(c - 'A' + 10);
        else
            return value;
    }
}

void SkipField(const char*& at) {
    while (*at && *at != ' ') ++at;
    while (*at == ' ') ++at;
}

// State of one pass over the map; a fresh parser starts again at the front of the region table and
// the path pool.
struct MapParser {
    size_t m_count = 0;
    size_t m_poolUsed = 0;
    const char* m_lastPath = nullptr;

    // "start-end perms offset dev inode   path"
    void Line(const char* line) {
        if (m_count >= kMaxRegions) return;
        const char* at = line;
        MapRegion region{};
        region.m_start = ParseHex(at);
        if (*at != '-') return;
        ++at;
        region.m_end = ParseHex(at);
        if (*at != ' ' || region.m_end <= region.m_start) return;
        ++at;
        // Ensures that the four permission characters exist before they are indexed.
        if (strnlen(at, 4) < 4) return;
        region.m_read = at[0] == 'r';
        region.m_write = at[1] == 'w';
        region.m_execute = at[2] == 'x';
        region.m_private = at[3] == 'p';
        SkipField(at);
        region.m_offset = ParseHex(at);
        while (*at == ' ') ++at;
        SkipField(at); // device
        SkipField(at); // inode
        // The rest of the line is the path, spaces included.
        const size_t pathLength = strlen(at);
        region.m_path = "";
        if (pathLength > 0) {
            // Regions of one file usually follow each other, so comparing with the last stored
            // path alone saves most copies. When the pool is full, the region is still recorded,
            // with an empty path.
            if (m_lastPath && strcmp(m_lastPath, at) == 0) {
                region.m_path = m_lastPath;
            } else if (m_poolUsed + pathLength + 1 <= kPathPoolSize) {
                char* stored = g_pathPool + m_poolUsed;
                memcpy(stored, at, pathLength + 1);
                m_poolUsed += pathLength + 1;
                region.m_path = stored;
                m_lastPath = stored;
            }
        }
        g_regions[m_count++] = region;
    }
};

} // namespace

size_t ReadMemoryMap() {
    const int fd = SysOpen("/proc/self/maps", O_RDONLY, 0);
    if (fd < 0) return 0;
    MapParser parser;
    size_t lineLength = 0;
    bool lineTooLong = false;
    for (;;) {
        const long n = SysRead(fd, g_mapChunk, sizeof(g_mapChunk));
        if (n <= 0) break;
        // A line may straddle two chunks, so lineLength and g_mapLine carry over from one read to
        // the next.
        for (long i = 0; i < n; ++i) {
            const char c = g_mapChunk[i];
            if (c == '\n') {
                g_mapLine[lineLength] = '\0';
                // An overlong line is dropped whole rather than parsed with a cut path.
                if (!lineTooLong) parser.Line(g_mapLine);
                lineLength = 0;
                lineTooLong = false;
            } else if (lineLength + 1 < sizeof(g_mapLine)) {
                g_mapLine[lineLength++] = c;
            } else {
                lineTooLong = true;
            }
        }
    }
    SysClose(fd);
    return parser.m_count;
}

const MapRegion* GetMemoryMapRegions() {
    return g_regions;
}

// ---- System facts ---------------------------------------------------------------

namespace {
SystemFacts g_facts = {};

uint32_t ParseUnsigned(const char*& at) {
    uint32_t value = 0;
    while (*at >= '0' && *at <= '9') value = value * 10 + uint32_t(*at++ - '0');
    return value;
}
} // namespace

void GatherSystemFacts() {
    SystemFacts facts = {};
#if defined(__x86_64__)
    facts.m_processorArchitecture = 9;
#elif defined(__aarch64__)
    facts.m_processorArchitecture = 12;
#else
    facts.m_processorArchitecture = 0xFFFF;
#endif
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // Clamped to 1..255 to fit the one-byte field; sysconf gives -1 on failure.
    facts.m_processorCount = uint8_t(processors <= 0 ? 1 : processors > 255 ? 255 : processors);

#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        facts.m_vendorId[0] = ebx;
        // EDX comes before ECX because the vendor text is spread over the registers in that order.
        facts.m_vendorId[1] = edx;
        facts.m_vendorId[2] = ecx;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        facts.m_versionInformation = eax;
        facts.m_featureInformation = edx;
        uint32_t family = (eax >> 8) & 0xF;
        uint32_t model = (eax >> 4) & 0xF;
        const uint32_t stepping = eax & 0xF;
        // The extended family counts only when the base field is full: 0xF plus 8 gives 0x17. This
        // has to precede the model step, which tests the resulting family.
        if (family == 0xF) family += (eax >> 20) & 0xFF;
        if (family == 0x6 || family >= 0xF) model += ((eax >> 16) & 0xF) << 4;
        facts.m_processorLevel = uint16_t(family);
        // Model in the high byte, stepping in the low one. For eax 0x000906EA the family is 6, the
        // model 0xE + 0x90 = 0x9E and the stepping 0xA, giving 0x9EA.
        facts.m_processorRevision = uint16_t((model << 8) | stepping);
    }
#endif

    struct utsname names;
    if (uname(&names) == 0) {
        const char* at = names.release;
        // A release of "6.1.0-13" yields 6, 1 and 0, and parsing stops at the '-'. A missing part
        // reads as 0.
        facts.m_majorVersion = ParseUnsigned(at);
        if (*at == '.') ++at;
        facts.m_minorVersion = ParseUnsigned(at);
        if (*at == '.') ++at;
        facts.m_buildNumber = ParseUnsigned(at);
        TextBuilder text(facts.m_versionText, sizeof(facts.m_versionText));
        text.Append(names.sysname).AppendChar(' ').Append(names.release).AppendChar(' ');
        text.Append(names.version).AppendChar(' ').Append(names.machine);
    }
    g_facts = facts;
}

const SystemFacts& GetSystemFacts() {
    return g_facts;
}

} // namespace kyv::crash::detail
