// The minidump writer: the standard MDMP layout written field by field in
// little-endian order. The file holds, after the 32-byte header, the context
// and stack memory of every thread (the crashing one first), the writable
// data segments of the loaded modules, the module names, and the streams
// SystemInfo, ThreadList, ModuleList, MemoryList and Exception, with the
// stream directory last; the header is rewritten at the end to point at it.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/crash/CrashSupport.h"

namespace kyv::crash::detail {

namespace {

// Limit for each thread, counted upward from the start of the copied range, so the frames nearest
// the stack pointer are the ones kept.
constexpr uint64_t kMaxStackBytes = 256 * 1024;
// The x86-64 System V ABI lets a leaf function use 128 bytes below its stack pointer, so live data
// can lie there.
constexpr uint64_t kRedZoneBytes = 128;
// Limit for all data segments together, not for each one.
constexpr uint64_t kMaxDataSegmentBytes = 32ull * 1024 * 1024;
constexpr size_t kMaxModules = 512;
// Every thread's stack, then the data segments.
constexpr size_t kMaxMemoryRanges = 1 + kMaxThreads + 256;
constexpr size_t kMaxDumpThreads = 1 + kMaxThreads;
// Sizes the directory array in WriteMinidump, which has no bounds check, so it must match the
// number of begin/end pairs there.
constexpr uint32_t kStreamCount = 5;

// Staged writes of small fields, flushed before raw memory is copied.
class DumpFile {
public:
    explicit DumpFile(int fd) : m_fd(fd) {}

    // Counts the staged bytes too, so a position taken before a flush is still the final file
    // offset. It counts from 0, so the descriptor must stand at the start of the file when the
    // DumpFile is made.
    uint32_t Position() const { return uint32_t(m_flushed + m_staged); }
    // Once false it stays false: callers write on without checking and ask once at the end.
    bool IsOk() const { return m_ok; }

    void Bytes(const void* data, size_t size) {
        const uint8_t* at = static_cast<const uint8_t*>(data);
        while (size > 0) {
            // A full stage is flushed only when more data arrives. With 4090 bytes staged and 10
            // to add, 6 are copied, the stage is flushed, and the last 4 start the next one.
            if (m_staged == sizeof(m_stage)) Flush();
            size_t part = sizeof(m_stage) - m_staged;
            if (part > size) part = size;
            memcpy(m_stage + m_staged, at, part);
            m_staged += part;
            at += part;
            size -= part;
        }
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        Bytes(b, 2);
    }
    void U32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Bytes(b, 4);
    }
    void U64(uint64_t v) {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    void Zeros(size_t count) {
        static const uint8_t zeros[256] = {};
        while (count > 0) {
            const size_t part = count < sizeof(zeros) ? count : sizeof(zeros);
            Bytes(zeros, part);
            count -= part;
        }
    }
    void Align(uint32_t alignment) {
        // At position 45 with alignment 16 the rest is 13, so 3 zeros move the position to 48.
        const uint32_t rest = Position() % alignment;
        if (rest != 0) Zeros(alignment - rest);
    }

    // Copies size bytes of the process's memory at address into the file.
    // The kernel reads the memory, so an unreadable page fails the write
    // instead of faulting; the rest is then filled with zeros.
    void Memory(uint64_t address, uint64_t size) {
        // Staged bytes belong before this memory in the file, and the write below goes straight to
        // the descriptor.
        Flush();
        uint64_t done = 0;
        while (done < size && m_ok) {
            // The kernel may write less than asked, for example up to an unreadable page; the loop
            // then goes on from the first byte not written.
            const long n =
                syscall(SYS_write, m_fd, reinterpret_cast<const void*>(address + done), size_t(size - done));
            if (n < 0 && errno == EINTR) continue;
            // Leaves m_ok alone, so a range that cannot be read does not by itself make the whole
            // dump count as failed.
            if (n <= 0) break;
            done += uint64_t(n);
            m_flushed += uint64_t(n);
        }
        // The range keeps its full length, so sizes already recorded and all later offsets stay
        // right. If 4096 of 8192 bytes were written, 4096 zeros follow.
        if (done < size) Zeros(size_t(size - done));
    }

    void Flush() {
        if (m_staged == 0) return;
        if (!SysWriteAll(m_fd, m_stage, m_staged)) m_ok = false;
        // Advances even after a failed write, so Position keeps matching the planned layout; m_ok
        // carries the failure.
        m_flushed += m_staged;
        m_staged = 0;
    }

    // Uses an absolute offset and leaves the descriptor's own offset and Position unchanged. A
    // short write counts as a failure and is not continued.
    void WriteAt(uint64_t offset, const void* data, size_t size) {
        Flush();
        const long n = syscall(SYS_pwrite64, m_fd, data, size, long(offset));
        if (n != long(size)) m_ok = false;
    }

private:
    int m_fd;
    uint64_t m_flushed = 0;
    size_t m_staged = 0;
    bool m_ok = true;
    uint8_t m_stage[4096];
};

struct Location {
    uint32_t m_size = 0;
    uint32_t m_rva = 0;
};

// m_start is an address in the process, m_rva the offset in the file where the copy of those bytes
// begins.
struct MemoryRange {
    uint64_t m_start;
    uint32_t m_size;
    uint32_t m_rva;
};

struct Module {
    uint64_t m_start;
    uint64_t m_end;
    // Borrowed from the memory map's regions, not copied, so the map must stay unchanged until the
    // names are written.
    const char* m_path;
    uint32_t m_nameRva;
};

struct DumpThread {
    uint32_t m_threadId;
    Location m_context;
    MemoryRange m_stack;
};

// Static tables keep this bulk off the crashing thread's stack. They are shared by every call, so
// two dumps must not be written at the same time.
Module g_modules[kMaxModules];
MemoryRange g_ranges[kMaxMemoryRanges];
DumpThread g_threads[kMaxDumpThreads];

// Decodes one UTF-8 sequence; malformed bytes read as U+FFFD.
uint32_t NextCodePoint(const unsigned char*& at) {
    const uint32_t c = *at++;
    if (c < 0x80) return c;
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    // Catches a stray continuation byte (0x80 to 0xBF) and also 0xF8 and above, which the line
    // before gives an extra of 2.
    if (extra < 0 || c >= 0xF8) return 0xFFFD;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. For E2
    // 82 AC the value goes 0x2, 0x82, 0x20AC.
    uint32_t value = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // The byte that breaks the sequence is not consumed and starts the next one. The
        // terminating 0 fails this test too, so a cut-off sequence cannot lead past the end of the
        // text.
        if ((*at & 0xC0) != 0x80) return 0xFFFD;
        value = (value << 6) | (*at++ & 0x3F);
    }
    return value > 0x10FFFF ? 0xFFFD : value;
}

// MINIDUMP_STRING: byte length (without the terminator), UTF-16 units, a 0 unit.
uint32_t WriteString(DumpFile& file, const char* text) {
    file.Align(4);
    const uint32_t rva = file.Position();
    uint32_t units = 0;
    // The length stands before the text, so a first pass counts the units. Both passes must decode
    // alike, or the length would not match what follows.
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at;)
        units += NextCodePoint(at) >= 0x10000 ? 2 : 1;
    file.U32(units * 2);
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at;) {
        const uint32_t cp = NextCodePoint(at);
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give 0xD83D and its lower
            // ten bits 0x200 give 0xDE00.
            file.U16(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            file.U16(uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            file.U16(uint16_t(cp));
        }
    }
    file.U16(0);
    return rva;
}

// Without a context only the two pointers are filled in.
Location WriteContext(DumpFile& file, const ucontext_t* context, uint64_t stackPointer,
                      uint64_t instructionPointer) {
    // Stays at size 0 and offset 0 on processors other than x86-64, where nothing is written.
    Location location;
#if defined(__x86_64__)
    file.Align(16);
    location.m_rva = file.Position();
    // The writes below add up to 1232 bytes, and this size must agree with them. Fields without a
    // value are written as zeros, never left out, because each one is found by its offset.
    location.m_size = kAmd64ContextSize;
    const greg_t* g = context ? context->uc_mcontext.gregs : nullptr;
    auto reg = [g](int index) -> uint64_t { return g ? uint64_t(g[index]) : 0; };
    const auto* fp = context ? context->uc_mcontext.fpregs : nullptr;
    // Linux packs four 16-bit selectors into this one register slot: CS lowest, then GS, FS and
    // SS. The layout wants FS before GS, hence the shifts by 32 and then 16.
    const uint64_t segments = reg(REG_CSGSFS);

    file.Zeros(6 * 8);    // P1Home .. P6Home
    file.U32(0x0010000F); // ContextFlags: control, integer, segments, floating point
    file.U32(fp ? fp->mxcsr : 0);
    file.U16(uint16_t(segments));       // SegCs
    file.U16(0);                        // SegDs
    file.U16(0);                        // SegEs
    file.U16(uint16_t(segments >> 32)); // SegFs
    file.U16(uint16_t(segments >> 16)); // SegGs
    file.U16(uint16_t(segments >> 48)); // SegSs
    file.U32(uint32_t(reg(REG_EFL)));
    file.Zeros(6 * 8); // Dr0 .. Dr3, Dr6, Dr7
    file.U64(reg(REG_RAX));
    file.U64(reg(REG_RCX));
    file.U64(reg(REG_RDX));
    file.U64(reg(REG_RBX));
    // A thread that gave no registers can still have a known stack pointer, which is enough to tie
    // it to its stack memory.
    file.U64(g ? reg(REG_RSP) : stackPointer);
    file.U64(reg(REG_RBP));
    file.U64(reg(REG_RSI));
    file.U64(reg(REG_RDI));
    file.U64(reg(REG_R8));
    file.U64(reg(REG_R9));
    file.U64(reg(REG_R10));
    file.U64(reg(REG_R11));
    file.U64(reg(REG_R12));
    file.U64(reg(REG_R13));
    file.U64(reg(REG_R14));
    file.U64(reg(REG_R15));
    file.U64(g ? reg(REG_RIP) : instructionPointer);
    if (fp)
        file.Bytes(fp, 512); // the FXSAVE image is the same in both
    else
        file.Zeros(512);
    file.Zeros(26 * 16); // VectorRegister
    file.Zeros(6 * 8);   // VectorControl, DebugControl, last branch and exception records
#else
    (void)file;
    (void)context;
    (void)stackPointer;
    (void)instructionPointer;
#endif
    return location;
}

// Finds the mapped region that holds the stack pointer and copies from just below the pointer
// towards the region's end. The result has size 0 when no readable stack is found, and the caller
// then leaves it out of the memory list.
MemoryRange WriteStack(DumpFile& file, uint64_t stackPointer, size_t regionCount) {
    if (stackPointer == 0) return MemoryRange{0, 0, 0}; // not known
    const MapRegion* regions = GetMemoryMapRegions();
    uint64_t start = 0, end = 0;
    const uint64_t low = stackPointer > kRedZoneBytes ? stackPointer - kRedZoneBytes : 0;
    for (size_t i = 0; i < regionCount; ++i) {
        const MapRegion& r = regions[i];
        if (r.m_read && r.m_start <= stackPointer && stackPointer < r.m_end) {
            // The red zone must not reach below the region. For a pointer of 0x7000 low is 0x6F80;
            // a region starting at 0x6FC0 moves the start up to 0x6FC0.
            start = low > r.m_start ? low : r.m_start;
            end = r.m_end;
            break;
        }
    }
    if (end == 0) {
        // After a stack overflow the pointer sits in the guard page: take
        // the readable stack just above it.
        for (size_t i = 0; i < regionCount; ++i) {
            const MapRegion& r = regions[i];
            // The 64 KiB limit keeps an unrelated mapping far above a wild pointer from being
            // taken for the stack.
            if (r.m_read && r.m_start > stackPointer && r.m_start - stackPointer <= 65536) {
                start = r.m_start;
                end = r.m_end;
                break;
            }
        }
    }
    // Stacks grow downward, so cutting at the high end drops the oldest frames. A 1 MiB range is
    // cut to its lowest 256 KiB.
    if (end > start + kMaxStackBytes) end = start + kMaxStackBytes;
    MemoryRange range{start, uint32_t(end - start), 0};
    file.Align(16);
    range.m_rva = file.Position();
    if (range.m_size > 0) file.Memory(start, range.m_size);
    return range;
}

// Leaves out anonymous memory and names such as [heap] or [stack], which do not begin with a
// slash, as well as device mappings.
bool IsModulePath(const char* path) {
    return path[0] == '/' && strncmp(path, "/dev/", 5) != 0;
}

// Joins all regions with the same path into one module, from the lowest start to the highest end,
// gaps included: 0x1000-0x2000 and 0x3000-0x5000 become 0x1000-0x5000. When the table is full, new
// paths are dropped but known modules still grow.
size_t CollectModules(size_t regionCount) {
    const MapRegion* regions = GetMemoryMapRegions();
    size_t count = 0;
    for (size_t i = 0; i < regionCount; ++i) {
        const MapRegion& r = regions[i];
        if (!IsModulePath(r.m_path)) continue;
        size_t m = 0;
        while (m < count && strcmp(g_modules[m].m_path, r.m_path) != 0) ++m;
        if (m < count) {
            if (r.m_start < g_modules[m].m_start) g_modules[m].m_start = r.m_start;
            if (r.m_end > g_modules[m].m_end) g_modules[m].m_end = r.m_end;
        } else if (count < kMaxModules) {
            g_modules[count++] = Module{r.m_start, r.m_end, r.m_path, 0};
        }
    }
    return count;
}

// Writable private file mappings: the modules' data segments.
size_t WriteDataSegments(DumpFile& file, size_t regionCount, size_t rangeCount) {
    const MapRegion* regions = GetMemoryMapRegions();
    uint64_t total = 0;
    for (size_t i = 0; i < regionCount && rangeCount < kMaxMemoryRanges; ++i) {
        const MapRegion& r = regions[i];
        if (!r.m_read || !r.m_write || !r.m_private || !IsModulePath(r.m_path)) continue;
        const uint64_t size = r.m_end - r.m_start;
        // Skips only this segment, so a smaller one later can still fit. With 30 MiB taken, a 4
        // MiB segment is left out and a following 1 MiB one is copied.
        if (total + size > kMaxDataSegmentBytes) continue;
        total += size;
        file.Align(16);
        g_ranges[rangeCount] = MemoryRange{r.m_start, uint32_t(size), file.Position()};
        file.Memory(r.m_start, size);
        ++rangeCount;
    }
    return rangeCount;
}

} // namespace

bool WriteMinidump(int fd, const FaultContext& fault) {
    DumpFile file(fd);
    // Holds the header's place, so that every offset recorded from here on is already final.
    file.Zeros(32); // the header, written last

    // Must come before the stacks, data segments and modules, which all look up the regions read
    // here.
    const size_t regionCount = ReadMemoryMap();
    // The crashing thread first, then the others as they were listed.
    size_t threadCount = 0;
    // Braced initializers are evaluated left to right, so the context always lands in the file
    // before the stack.
    g_threads[threadCount++] =
        DumpThread{fault.m_threadId,
                   WriteContext(file, fault.m_context, fault.m_stackPointer, fault.m_instructionPointer),
                   WriteStack(file, fault.m_stackPointer, regionCount)};
    const size_t others = fault.m_otherThreads ? fault.m_otherThreadCount : 0;
    for (size_t i = 0; i < others && threadCount < kMaxDumpThreads; ++i) {
        const ThreadSnapshot& thread = fault.m_otherThreads[i];
        // A null context makes WriteContext fall back to the two pointers of the snapshot.
        const Location context = WriteContext(file, thread.m_haveContext ? &thread.m_context : nullptr,
                                              thread.m_stackPointer, thread.m_instructionPointer);
        g_threads[threadCount++] =
            DumpThread{thread.m_threadId, context, WriteStack(file, thread.m_stackPointer, regionCount)};
    }
    // The exception stream points at this same copy, so the crashing thread's registers are stored
    // once.
    const Location context = g_threads[0].m_context;
    size_t rangeCount = 0;
    // The memory list reuses the offsets of the stacks already written, so no bytes are stored
    // twice. No bounds check is needed, as kMaxMemoryRanges has room for a stack of every thread
    // slot.
    for (size_t t = 0; t < threadCount; ++t)
        if (g_threads[t].m_stack.m_size > 0) g_ranges[rangeCount++] = g_threads[t].m_stack;
    rangeCount = WriteDataSegments(file, regionCount, rangeCount);

    const size_t moduleCount = CollectModules(regionCount);
    // The names go out before the module list, whose entries need their offsets.
    for (size_t m = 0; m < moduleCount; ++m) g_modules[m].m_nameRva = WriteString(file, g_modules[m].m_path);
    const SystemFacts& facts = GetSystemFacts();
    const uint32_t versionRva = WriteString(file, facts.m_versionText);

    struct DirectoryEntry {
        uint32_t m_type;
        uint32_t m_size;
        uint32_t m_rva;
    } directory[kStreamCount];
    uint32_t streams = 0;
    // Opens a stream after padding to 8 bytes, so the padding is not part of its size. Streams
    // cannot nest: end closes the entry begun last, and everything written in between counts
    // towards it.
    auto begin = [&](uint32_t type) {
        file.Align(8);
        directory[streams] = DirectoryEntry{type, 0, file.Position()};
    };
    auto end = [&]() {
        directory[streams].m_size = file.Position() - directory[streams].m_rva;
        ++streams;
    };

    begin(kSystemInfoStream);
    file.U16(facts.m_processorArchitecture);
    file.U16(facts.m_processorLevel);
    file.U16(facts.m_processorRevision);
    file.U8(facts.m_processorCount);
    file.U8(1); // product type: workstation
    file.U32(facts.m_majorVersion);
    file.U32(facts.m_minorVersion);
    file.U32(facts.m_buildNumber);
    file.U32(kPlatformIdLinux);
    file.U32(versionRva);
    file.U16(0); // suite mask
    file.U16(0);
    file.U32(facts.m_vendorId[0]);
    file.U32(facts.m_vendorId[1]);
    file.U32(facts.m_vendorId[2]);
    file.U32(facts.m_versionInformation);
    file.U32(facts.m_featureInformation);
    file.U32(0); // extended features
    end();

    begin(kThreadListStream);
    file.U32(uint32_t(threadCount));
    // Each entry takes 48 bytes right after the 4-byte count, without padding, so two threads make
    // a stream of 100 bytes.
    for (size_t t = 0; t < threadCount; ++t) {
        const DumpThread& thread = g_threads[t];
        file.U32(thread.m_threadId);
        file.U32(0); // suspend count
        file.U32(0); // priority class
        file.U32(0); // priority
        file.U64(0); // thread environment block
        file.U64(thread.m_stack.m_start);
        file.U32(thread.m_stack.m_size);
        file.U32(thread.m_stack.m_rva);
        file.U32(thread.m_context.m_size);
        file.U32(thread.m_context.m_rva);
    }
    end();

    begin(kModuleListStream);
    file.U32(uint32_t(moduleCount));
    // Each entry takes 108 bytes; the zero blocks keep the places of records that are not
    // supplied.
    for (size_t m = 0; m < moduleCount; ++m) {
        const Module& module = g_modules[m];
        file.U64(module.m_start);
        file.U32(uint32_t(module.m_end - module.m_start));
        file.U32(0); // checksum
        file.U32(0); // time stamp
        file.U32(module.m_nameRva);
        file.Zeros(13 * 4); // version information
        file.Zeros(8);      // CodeView record
        file.Zeros(8);      // misc record
        file.Zeros(16);     // reserved
    }
    end();

    begin(kMemoryListStream);
    file.U32(uint32_t(rangeCount));
    for (size_t i = 0; i < rangeCount; ++i) {
        file.U64(g_ranges[i].m_start);
        file.U32(g_ranges[i].m_size);
        file.U32(g_ranges[i].m_rva);
    }
    end();

    begin(kExceptionStream);
    file.U32(fault.m_threadId);
    file.U32(0); // alignment
    file.U32(fault.m_record.m_code);
    file.U32(0); // flags
    file.U64(0); // chained record
    file.U64(fault.m_record.m_address);
    const uint32_t parameters = fault.m_record.m_parameterCount > 2 ? 2 : fault.m_record.m_parameterCount;
    file.U32(parameters);
    file.U32(0); // alignment
    // The layout always has 15 parameter slots, so the unused ones are written as zeros and the
    // context location after them stays in place.
    for (uint32_t i = 0; i < 15; ++i) file.U64(i < parameters ? fault.m_record.m_parameters[i] : 0);
    file.U32(context.m_size);
    file.U32(context.m_rva);
    end();

    file.Align(4);
    // The directory can only follow the streams, since each size is known once its stream has
    // ended.
    const uint32_t directoryRva = file.Position();
    for (uint32_t i = 0; i < streams; ++i) {
        file.U32(directory[i].m_type);
        file.U32(directory[i].m_size);
        file.U32(directory[i].m_rva);
    }
    file.Flush();

    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint8_t header[32] = {};
    auto put32 = [&header](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(0, kMinidumpSignature);
    put32(4, kMinidumpVersion);
    put32(8, streams);
    put32(12, directoryRva);
    put32(16, 0); // checksum
    put32(20, uint32_t(now.tv_sec));
    // The flags are one 64-bit field, written as its low and then its high half.
    put32(24, uint32_t(kMiniDumpWithDataSegs));
    put32(28, uint32_t(kMiniDumpWithDataSegs >> 32));
    // Until this write the file begins with zeros instead of the signature, so a dump that was
    // broken off does not pass for a complete one.
    file.WriteAt(0, header, sizeof(header));
    return file.IsOk();
}

} // namespace kyv::crash::detail
