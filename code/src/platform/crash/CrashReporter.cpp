/*
 * Turns a fatal signal into a report on disk, then lets the process die from that same signal.
 * InstallCrashReporter prepares what a handler can't fetch without locks or heap (the executable's
 * name, the UTC offset, the unwinder, an alternate stack) and hooks the signals. OnFaultSignal
 * lets one thread through, has ExceptionFromSignal translate the signal into an exception record
 * and passes it to Report, which copies the logs and writes a minidump and then the stack text, or
 * sends that text to standard error. Report works in static buffers, which is why only one thread
 * may be in it.
 */
#include "platform/crash/CrashReporter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/crash/CrashSupport.h"
#include "platform/crash/Demangle.h"
#include "platform/os/FileSystem.h"

namespace kyv::crash {

using detail::TextBuilder;

// ---- Exception names and details --------------------------------------------

namespace {

struct ExceptionNameEntry {
    uint32_t m_code;
    const char* m_text;
};

// ExceptionName searches this table from top to bottom by code; the order of the entries carries
// no meaning.
constexpr ExceptionNameEntry kExceptionNames[] = {
    {kExceptionDatatypeMisalignment, "Datatype misalignment"},
    {kExceptionBreakpoint, "Breakpoint"},
    {kExceptionSingleStep, "Single step"},
    {kExceptionAccessViolation, "Access violation"},
    {kExceptionInPageError, "In page error"},
    {kExceptionIllegalInstruction, "Illegal instruction"},
    {kExceptionNoncontinuable, "Noncontinuable exception"},
    {kExceptionInvalidDisposition, "Invalid disposition"},
    {kExceptionArrayBoundsExceeded, "Array bounds exceeded"},
    {kExceptionFltDenormalOperand, "Floating-point denormal operand"},
    {kExceptionFltDivideByZero, "Floating-point divide by zero"},
    {kExceptionFltInexactResult, "Floating-point inexact result"},
    {kExceptionFltInvalidOperation, "Floating-point invalid operation"},
    {kExceptionFltOverflow, "Floating-point overflow"},
    {kExceptionFltStackCheck, "Floating-point stack check"},
    {kExceptionFltUnderflow, "Floating-point underflow"},
    {kExceptionIntDivideByZero, "Int divide by zero"},
    {kExceptionIntOverflow, "Int overflow"},
    {kExceptionPrivInstruction, "Priv instruction"},
    {kExceptionStackOverflow, "Stack overflow"},
    {kExceptionFatalAppExit, "Fatal application exit"},
};

// In bytes, on either side of the stack pointer: a fault this close to it counts as a stack
// overflow.
constexpr uint64_t kStackOverflowReach = 65536;

} // namespace

// A code outside the table gives a fixed text instead of null, so BuildStackText can append the
// result unchecked.
const char* ExceptionName(uint32_t code) {
    for (const ExceptionNameEntry& entry : kExceptionNames)
        if (entry.m_code == code) return entry.m_text;
    return "!UNDEFINED!";
}

// Works on plain values alone and reads no signal state itself. The signal picks the group and
// signalCode narrows it down; a stack pointer of 0 means unknown and rules out the stack overflow
// case.
ExceptionRecord ExceptionFromSignal(int signal, int signalCode, uint64_t faultAddress,
                                    uint64_t instructionAddress, uint64_t stackPointer, bool write,
                                    int32_t senderProcess, uint32_t senderUser) {
    ExceptionRecord record;
    record.m_address = instructionAddress;
    record.m_signal = signal;
    // Signal codes above 0 come from the kernel for a real fault; others were
    // sent by a program (kill, raise, abort) and carry no fault address.
    const bool fromKernel = signalCode > 0;
    if (!fromKernel) {
        record.m_sent = true;
        record.m_senderProcess = senderProcess;
        record.m_senderUser = senderUser;
    }
    switch (signal) {
    case SIGSEGV: {
        // A SIGSEGV sent by a program has no address to compare with the stack pointer, so it
        // skips the overflow test and gets no parameters.
        if (!fromKernel) {
            record.m_code = kExceptionAccessViolation;
            break;
        }
        // A general protection fault (a non-canonical address, for one)
        // comes without the address that was used.
        const bool addressKnown = signalCode != SI_KERNEL;
        // Both values are unsigned, so the smaller is taken from the larger. With the stack
        // pointer at 0x7ffc00010000, a fault at 0x7ffc0000fff8 is 8 bytes away and counts as a
        // stack overflow; a null pointer read is far out of reach and stays an access violation.
        const uint64_t distance =
            faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
        if (addressKnown && stackPointer != 0 && distance <= kStackOverflowReach) {
            record.m_code = kExceptionStackOverflow;
            break;
        }
        record.m_code = kExceptionAccessViolation;
        record.m_parameterCount = 2;
        // ExceptionDetails relies on this layout: first 1 for a write or 0 for a read, then the
        // address. When the address is unknown the access is recorded as a read.
        record.m_parameters[0] = addressKnown && write ? 1 : 0;
        record.m_parameters[1] = addressKnown ? faultAddress : kUnknownFaultAddress;
        break;
    }
    case SIGBUS:
        // Everything but misalignment ends up as an in-page error, such as touching a mapped file
        // beyond its end, and so does a SIGBUS sent by a program.
        record.m_code = signalCode == BUS_ADRALN ? kExceptionDatatypeMisalignment : kExceptionInPageError;
        break;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV:
            record.m_code = kExceptionIntDivideByZero;
            break;
        case FPE_INTOVF:
            record.m_code = kExceptionIntOverflow;
            break;
        case FPE_FLTDIV:
            record.m_code = kExceptionFltDivideByZero;
            break;
        case FPE_FLTOVF:
            record.m_code = kExceptionFltOverflow;
            break;
        case FPE_FLTUND:
            record.m_code = kExceptionFltUnderflow;
            break;
        case FPE_FLTRES:
            record.m_code = kExceptionFltInexactResult;
            break;
        // FPE_FLTSUB stands for a subscript out of range, hence a code that has nothing to do with
        // arithmetic.
        case FPE_FLTSUB:
            record.m_code = kExceptionArrayBoundsExceeded;
            break;
        default:
            // Takes FPE_FLTINV and also a SIGFPE sent by a program, whose code of 0 or below
            // matches none of the cases.
            record.m_code = kExceptionFltInvalidOperation;
            break;
        }
        break;
    case SIGILL:
        record.m_code = (signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG) ? kExceptionPrivInstruction
                                                                               : kExceptionIllegalInstruction;
        break;
    case SIGTRAP:
        // A breakpoint instruction may arrive as TRAP_BRKPT or SI_KERNEL, so whatever isn't a
        // trace trap counts as a breakpoint.
        record.m_code = signalCode == TRAP_TRACE ? kExceptionSingleStep : kExceptionBreakpoint;
        break;
    case SIGABRT:
        // abort() raises its signal from inside the program, so such a record has m_sent set as
        // well and its details speak of the sender.
        record.m_code = kExceptionFatalAppExit;
        break;
    default:
        record.m_code = kExceptionNoncontinuable;
        break;
    }
    return record;
}

namespace {

// Covers the same signals as kSignals; for others the null makes ExceptionDetails print the
// number.
const char* SignalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGABRT:
        return "SIGABRT";
    default:
        return nullptr;
    }
}

} // namespace

// Picks one of three texts: who sent the signal, which address was accessed, or "None". The sender
// is tested first because a sent SIGSEGV also carries the access violation code, but without an
// address to show.
size_t ExceptionDetails(const ExceptionRecord& record, char* out, size_t capacity) {
    if (!out || capacity == 0) return 0;
    TextBuilder text(out, capacity);
    if (record.m_sent) {
        text.Append("(signal ");
        if (const char* name = SignalName(record.m_signal))
            text.Append(name);
        else
            text.AppendDecimal(record.m_signal);
        // A process id of 0 stands for an unknown sender and falls through to the last text. raise
        // and abort fill in the program's own id.
        if (record.m_senderProcess > 0 && record.m_senderProcess == int32_t(getpid())) {
            text.Append(" raised by the program itself)");
        } else if (record.m_senderProcess > 0) {
            text.Append(" sent by process ").AppendDecimal(record.m_senderProcess);
            text.Append(", user ").AppendDecimal(record.m_senderUser).AppendChar(')');
        } else {
            text.Append(" sent by another program)");
        }
    } else if (record.m_code == kExceptionAccessViolation && record.m_parameterCount >= 2) {
        text.Append(record.m_parameters[0] ? "Write to inaccessible address"
                                           : "Read from inaccessible address");
        text.Append(" 0x").AppendHex(record.m_parameters[1], 16);
    } else {
        text.Append("None");
    }
    return text.Length();
}

// Composes the user folder, "Exceptions/" and the local time to the second, with dots where a
// clock would have colons. A null or empty user folder gives a path relative to the working
// directory. False means the path was cut off; Report then falls back to standard error instead of
// writing to a wrong place.
bool FormatDumpFolder(const char* userFolder, const CrashTime& time, char* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    TextBuilder text(out, capacity);
    if (userFolder && *userFolder) {
        text.Append(userFolder);
        if (text.c_str()[text.Length() - 1] != '/') text.AppendChar('/');
    }
    text.Append("Exceptions/");
    text.AppendPadded(uint64_t(time.year), 4).AppendChar('.').AppendPadded(uint64_t(time.month), 2);
    text.AppendChar('.').AppendPadded(uint64_t(time.day), 2).AppendChar(' ');
    text.AppendPadded(uint64_t(time.hour), 2).AppendChar('.').AppendPadded(uint64_t(time.minute), 2);
    text.AppendChar('.').AppendPadded(uint64_t(time.second), 2);
    return !text.Overflowed();
}

// __DATE__ is the day this source file was compiled, which in an incremental build can be earlier
// than the day the program was linked.
const char* GetBuildText() {
#ifdef NDEBUG
    return "Ravock2 release build, " __DATE__;
#else
    return "Ravock2 debug build, " __DATE__;
#endif
}

// ---- Reporter state -----------------------------------------------------------

namespace {

// g_previousActions is filled and restored by the index in this list, so both must keep the same
// order and length.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// Also the least size at which SetAltStack keeps the alternate stack a thread already has.
constexpr size_t kAltStackSize = 256 * 1024;
constexpr size_t kMaxFrames = 128;
// A report that hangs (a lock held by the faulting code) ends the process
// after this many seconds.
constexpr unsigned kReportTimeLimitSeconds = 20;
constexpr size_t kPathCapacity = 1024;
// How long the report waits for the other threads to hand over their registers.
constexpr int kThreadAnswerLimitMs = 1000;

bool g_installed = false;
struct sigaction g_previousActions[kSignalCount];
stack_t g_previousAltStack = {};
bool g_altStackReplaced = false;

// Fixed arrays, filled outside the handler, so that reading them in a report needs no heap. The
// defaults serve when no folder was set or the executable's name can't be read.
char g_userFolder[kPathCapacity] = "./";
char g_executableBaseName[256] = "program";
// Atomic because a fault may hit one thread while another one is changing the setting.
std::atomic<bool> g_toStandardError{false};
std::atomic<long> g_utcOffsetSeconds{0};
// 0 means that no report is running. OnFaultSignal swaps in its thread id and nothing sets it
// back, as the process ends after the report.
std::atomic<uint32_t> g_reportingThread{0};

// Reserved for the handler.
char g_text[128 * 1024];
char g_dumpFolder[kPathCapacity];
// 256 bytes longer than a folder path so that a joined name fits: 1023 characters of folder, a
// slash, a file name of up to 255 and the terminator make 1280.
char g_pathA[kPathCapacity + 256];
char g_pathB[kPathCapacity + 256];
char g_copyBuffer[64 * 1024];
// Aligned to 8 because the kernel's folder records start with 64-bit fields and are read in place.
alignas(8) char g_folderEntries[32 * 1024];
// The stack text is written after the minidump, possibly with the heap
// locked by the fault: names are demangled here, never by the library's
// demangler, which allocates.
char g_demangled[4096];
DemangleWorkspace g_demangleWorkspace;
// The 32 extra slots make room for the handler's own frames, which BuildStackText skips, so that
// kMaxFrames frames of the faulting code can still fit.
void* g_frames[kMaxFrames + 32];

// Runs at install and with each SetUserFolder, outside the handler; the stored offset stands until
// the next of these calls. If the conversion fails, the old offset stays.
void UpdateUtcOffset() {
    const time_t now = time(nullptr);
    tm parts;
    if (localtime_r(&now, &parts)) g_utcOffsetSeconds.store(parts.tm_gmtoff);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    // Moves day 0 from 1970-01-01 to 0000-03-01. In a year that starts in March the leap day comes
    // last, so it doesn't shift the months before it.
    days += 719468;
    // An era is 400 years, or 146097 days. Division rounds toward zero, so negative counts are
    // lowered first: day -1 gives -146097 / 146097 = -1, not 0.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. For 1970-01-01 the era is 4 and dayOfEra
    // 135080, which gives (135080 - 92 + 3 - 0) / 365 = 369.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months counted from March as 0; 153 days is the length of five months in a row. The example
    // goes on with dayOfYear 306, so mp is 10, the day 1 and the month 1.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February still belong to the March year before, hence the added 1: 369 + 4 * 400
    // + 1 = 1970.
    year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// The local time from the clock and the offset learnt outside the handler
// (the time-zone functions take locks).
CrashTime NowLocal() {
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t seconds = int64_t(now.tv_sec) + g_utcOffsetSeconds.load();
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Before 1970 the remainder is negative: -3600 seconds become 82800 on the day before, which
    // is 23:00.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CrashTime time{};
    CivilFromDays(days, time.year, time.month, time.day);
    time.hour = int(rest / 3600);
    time.minute = int(rest / 60 % 60);
    time.second = int(rest % 60);
    return time;
}

// Adds the slash only where the folder lacks one; an empty folder gives the bare name and not a
// path from the root.
void JoinPath(char* out, size_t capacity, const char* folder, const char* name) {
    TextBuilder text(out, capacity);
    text.Append(folder);
    if (text.Length() > 0 && text.c_str()[text.Length() - 1] != '/') text.AppendChar('/');
    text.Append(name);
}

// Reads until 0 bytes signal the end of the file; a read error or a failed write gives false.
// CopyLogFiles ignores the result, so one unreadable log doesn't keep the others from being
// copied.
bool CopyFile(const char* from, const char* to) {
    const int in = detail::SysOpen(from, O_RDONLY, 0);
    if (in < 0) return false;
    const int out = detail::SysOpen(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = out >= 0;
    while (ok) {
        const long n = detail::SysRead(in, g_copyBuffer, sizeof(g_copyBuffer));
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = detail::SysWriteAll(out, g_copyBuffer, size_t(n));
    }
    detail::SysClose(out);
    detail::SysClose(in);
    return ok;
}

// Copies every "*.log" file of the user folder into the dump folder,
// overwriting copies made before.
void CopyLogFiles(const char* userFolder, const char* dumpFolder) {
    // Reads the folder through raw system calls because opendir allocates, and the fault may have
    // left the heap locked.
    const int dir = detail::SysOpen(userFolder, O_RDONLY | O_DIRECTORY, 0);
    if (dir < 0) return;
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, g_folderEntries, sizeof(g_folderEntries));
        if (n <= 0) break;
        // One call fills the buffer with many records of different lengths, and m_recordLength
        // leads to the next. A length of 0 would keep the loop on the same record forever, so it
        // ends the block.
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const detail::FolderEntry64*>(g_folderEntries + at);
            if (entry->m_recordLength == 0) break;
            at += entry->m_recordLength;
            const char* name = entry->m_name;
            if (!os::MatchFileName("*.log", name)) continue;
            JoinPath(g_pathA, sizeof(g_pathA), userFolder, name);
            // Folders and symbolic links drop out by their type. Some file systems don't report a
            // type; then the file's status decides.
            if (entry->m_type != 8 /* DT_REG */) {
                struct stat info;
                if (entry->m_type != 0 /* DT_UNKNOWN */ ||
                    syscall(SYS_newfstatat, AT_FDCWD, g_pathA, &info, 0) != 0 || !S_ISREG(info.st_mode))
                    continue;
            }
            JoinPath(g_pathB, sizeof(g_pathB), dumpFolder, name);
            CopyFile(g_pathA, g_pathB);
        }
    }
    detail::SysClose(dir);
}

const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// exact marks pc as the faulting instruction itself rather than a return address. When a call is
// the last instruction of a function, its return address, say 0x2000, is already the start of the
// next one, while 0x1fff still finds the caller. The printed offset is counted from pc all the
// same.
void AppendFrame(TextBuilder& text, uintptr_t pc, bool exact) {
    Dl_info info = {};
    // A return address may already belong to the next function: look up the
    // call instruction before it.
    const uintptr_t lookup = exact ? pc : pc - 1;
    const bool found = dladdr(reinterpret_cast<void*>(lookup), &info) != 0;
    text.AppendHex(pc, 16).Append(" (");
    text.Append(found && info.dli_fname && *info.dli_fname ? BaseName(info.dli_fname)
                                                           : "(modulename not available)");
    text.Append("): (filename not available): ");
    if (found && info.dli_sname && *info.dli_sname) {
        // A name the demangler leaves out is shown mangled.
        const bool demangled =
            Demangle(info.dli_sname, g_demangled, sizeof(g_demangled), g_demangleWorkspace);
        text.Append(demangled ? g_demangled : info.dli_sname);
        if (info.dli_saddr) text.Append("+0x").AppendHex(pc - uintptr_t(info.dli_saddr), 1);
    } else {
        text.Append("(function-name not available)");
    }
    text.Append("\r\n");
}

// Pads the name to 11 columns so that the values line up: RAX is followed by eight spaces.
void AppendRegister(TextBuilder& text, const char* name, uint64_t value) {
    text.Append("\t   ").Append(name);
    for (size_t length = strlen(name); length < 11; ++length) text.AppendChar(' ');
    text.AppendHex(value, 16).Append("\r\n");
}

// Puts the whole text together in memory, so Report can send it to standard error or to a file in
// one go. The header and registers come from the saved fault, but the call stack is walked live
// and therefore starts inside the handler.
void BuildStackText(TextBuilder& text, const detail::FaultContext& fault) {
    static const char kRule[] = "-==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==-";
    char details[128];
    ExceptionDetails(fault.m_record, details, sizeof(details));

    text.Append(kRule).Append("\r\n-==\r\n-== Log category   : Unhandled exception info\r\n");
    text.Append("-== Build          : ").Append(GetBuildText()).Append("\r\n-==\r\n");
    text.Append("-== Exception      : 0x").AppendHex(fault.m_record.m_code, 8);
    text.Append(" at address 0x").AppendHex(fault.m_record.m_address, 16).Append("\r\n");
    text.Append("-== Exception type : ").Append(ExceptionName(fault.m_record.m_code)).AppendChar(' ');
    text.Append(details).Append("\r\n");
    text.Append("-==\r\n").Append(kRule).Append("\r\n\r\n");

    text.Append("Registers:\r\n");
#if defined(__x86_64__)
    if (fault.m_context) {
        const greg_t* g = fault.m_context->uc_mcontext.gregs;
        // This slot packs four 16-bit selectors, with CS in the lowest bits and SS in the highest.
        // DS and ES aren't in the context, so their lines below print a fixed 0x0000.
        const uint64_t segments = uint64_t(g[REG_CSGSFS]);
        text.Append("\tCS:RIP 0x").AppendHex(segments & 0xFFFF, 4).AppendChar(':');
        text.AppendHex(uint64_t(g[REG_RIP]), 16).Append("\r\n");
        text.Append("\tSS:RSP 0x").AppendHex((segments >> 48) & 0xFFFF, 4).AppendChar(':');
        text.AppendHex(uint64_t(g[REG_RSP]), 16).Append("\r\n");
        text.Append("\tDS:RDI 0x0000:").AppendHex(uint64_t(g[REG_RDI]), 16).Append("\r\n");
        text.Append("\tES:RSI 0x0000:").AppendHex(uint64_t(g[REG_RSI]), 16).Append("\r\n");
        AppendRegister(text, "RAX", uint64_t(g[REG_RAX]));
        AppendRegister(text, "RBX", uint64_t(g[REG_RBX]));
        AppendRegister(text, "RCX", uint64_t(g[REG_RCX]));
        AppendRegister(text, "RDX", uint64_t(g[REG_RDX]));
        AppendRegister(text, "RBP", uint64_t(g[REG_RBP]));
        static const char* const kHigh[] = {"R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15"};
        static const int kHighIndex[] = {REG_R8,  REG_R9,  REG_R10, REG_R11,
                                         REG_R12, REG_R13, REG_R14, REG_R15};
        for (int i = 0; i < 8; ++i) AppendRegister(text, kHigh[i], uint64_t(g[kHighIndex[i]]));
        AppendRegister(text, "EFLAGS", uint64_t(g[REG_EFL]));
    }
#else
    text.Append("\t   PC         ").AppendHex(fault.m_instructionPointer, 16).Append("\r\n");
    text.Append("\t   SP         ").AppendHex(fault.m_stackPointer, 16).Append("\r\n");
#endif
    text.Append("\r\n");

    text.Append("Callstack:\r\n");
    const int count = backtrace(g_frames, int(sizeof(g_frames) / sizeof(g_frames[0])));
    // The first frames are the handler's own; the walk of interest starts at
    // the faulting instruction when the unwinder went through the signal frame.
    int first = 0;
    // If the faulting address isn't among the frames, first stays 0 and the walk is printed whole,
    // handler frames included.
    for (int i = 0; i < count; ++i) {
        if (uintptr_t(g_frames[i]) == fault.m_instructionPointer) {
            first = i;
            break;
        }
    }
    size_t written = 0;
    for (int i = first; i < count && written < kMaxFrames; ++i) {
        const uintptr_t pc = uintptr_t(g_frames[i]);
        const uintptr_t next = i + 1 < count ? uintptr_t(g_frames[i + 1]) : 0;
        if (pc != 0) {
            // Just the faulting frame holds the address of the instruction that was running. With
            // first at 0 that frame wasn't found, so every address is looked up as a return
            // address.
            AppendFrame(text, pc, i == first && first != 0);
            ++written;
        }
        if (next == pc || next == 0) break;
    }
    text.Append(" \n");
}

// Both are left out of AddressSanitizer's instrumentation: before every call
// that does not return it unpoisons the stacks, reading the thread's stack
// bounds through stdio, which allocates; with the heap's lock held by the
// fault the process would hang there.
[[noreturn]] __attribute__((no_sanitize("address"))) void EndWithSignal(int signal) {
    // With the default action back in place the signal really ends the process, so its parent sees
    // the true cause and a core dump can still be made.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    // A signal stays blocked while its handler runs; without this step the one sent below would
    // only be left pending.
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // Aimed at the calling thread, since that is the one whose signal mask was just opened.
    syscall(SYS_tgkill, getpid(), detail::SysThreadId(), signal);
    // Reached only if the signal didn't end the process. The status follows the shell's
    // convention: SIGSEGV, 11, gives 139.
    _exit(128 + signal);
}

// Copies the logs as soon as the folder exists, even when the text goes to standard error. In that
// mode, or without a folder, no minidump is written. An output file that can't be opened is
// skipped and the next one is still tried.
void Report(const detail::FaultContext& fault) {
    const CrashTime time = NowLocal();
    TextBuilder text(g_text, sizeof(g_text));
    const bool haveFolder = FormatDumpFolder(g_userFolder, time, g_dumpFolder, sizeof(g_dumpFolder)) &&
                            detail::MakeFolders(g_dumpFolder);
    if (haveFolder) CopyLogFiles(g_userFolder, g_dumpFolder);

    if (g_toStandardError.load() || !haveFolder) {
        BuildStackText(text, fault);
        detail::SysWriteAll(STDERR_FILENO, text.c_str(), text.Length());
        return;
    }

    // The minidump goes first: it needs no symbol lookups, which may take
    // locks or memory that the faulting code left in a bad state. The other
    // threads stay stopped while it copies their stacks, and go on before
    // the stack text, whose lookups may need a lock that one of them holds.
    TextBuilder path(g_pathA, sizeof(g_pathA));
    // CopyLogFiles has finished with g_pathA by now, so the buffer serves again for both output
    // paths.
    path.Append(g_dumpFolder).AppendChar('/').Append(g_executableBaseName).Append(".dmp");
    int fd = detail::SysOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        // The passed context is const, and the list of other threads is needed for the minidump
        // alone, so a copy carries it.
        detail::FaultContext withThreads = fault;
        withThreads.m_otherThreadCount = detail::CaptureOtherThreads(fault.m_threadId, kThreadAnswerLimitMs);
        withThreads.m_otherThreads = detail::GetThreadSnapshots();
        detail::WriteMinidump(fd, withThreads);
        detail::ReleaseOtherThreads();
        // Brings the minidump to disk before the stack text begins; should a symbol lookup hang,
        // the alarm ends the process with this file already complete.
        fsync(fd);
        detail::SysClose(fd);
    }

    BuildStackText(text, fault);
    path.Clear();
    path.Append(g_dumpFolder).AppendChar('/').Append(g_executableBaseName).Append(".stack.txt");
    fd = detail::SysOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        detail::SysWriteAll(fd, text.c_str(), text.Length());
        detail::SysClose(fd);
    }
}

// Entry point for every hooked signal, on whichever thread received it. The first thread to claim
// g_reportingThread writes the report; the interrupted code is never resumed, because each path
// ends in EndWithSignal.
__attribute__((no_sanitize("address"))) void OnFaultSignal(int signal, siginfo_t* info, void* rawContext) {
    const uint32_t thread = detail::SysThreadId();
    uint32_t expected = 0;
    // On failure the exchange puts the current owner into expected, which is how a second faulting
    // thread is told from a fault inside the running report.
    if (!g_reportingThread.compare_exchange_strong(expected, thread)) {
        if (expected != thread) {
            // Another thread is writing its report and will end the process.
            for (unsigned i = 0; i < kReportTimeLimitSeconds * 10; ++i) {
                // 200 pauses of 100 ms add up to the 20-second limit. Returning earlier would end
                // the process in the middle of the other thread's report.
                timespec pause = {0, 100 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
        }
        EndWithSignal(signal); // a fault inside the report itself
    }

    struct sigaction alarmAction = {};
    // SIGALRM gets its default action back, so that a handler of the program's own can't swallow
    // the time limit.
    alarmAction.sa_handler = SIG_DFL;
    sigemptyset(&alarmAction.sa_mask);
    sigaction(SIGALRM, &alarmAction, nullptr);
    alarm(kReportTimeLimitSeconds);

    const auto* context = static_cast<const ucontext_t*>(rawContext);
    detail::FaultContext fault = {};
    fault.m_signal = signal;
    fault.m_threadId = thread;
    fault.m_context = context;
    bool write = false;
#if defined(__x86_64__)
    if (context) {
        fault.m_instructionPointer = uint64_t(context->uc_mcontext.gregs[REG_RIP]);
        fault.m_stackPointer = uint64_t(context->uc_mcontext.gregs[REG_RSP]);
        write = (context->uc_mcontext.gregs[REG_ERR] & 2) != 0; // page-fault error code: write access
    }
#elif defined(__aarch64__)
    if (context) {
        fault.m_instructionPointer = uint64_t(context->uc_mcontext.pc);
        fault.m_stackPointer = uint64_t(context->uc_mcontext.sp);
    }
#endif
    const int code = info ? info->si_code : 0;
    // In siginfo_t the fault address shares its storage with the sender's fields, so it is read
    // only for codes that the kernel sets for a fault.
    const uint64_t faultAddress = info && code > 0 ? uint64_t(uintptr_t(info->si_addr)) : 0;
    // Only these codes fill in the sender; the others leave it unknown.
    const bool namesSender = info && (code == SI_USER || code == SI_QUEUE || code == SI_TKILL);
    fault.m_record = ExceptionFromSignal(signal, code, faultAddress, fault.m_instructionPointer,
                                         fault.m_stackPointer, write, namesSender ? int32_t(info->si_pid) : 0,
                                         namesSender ? uint32_t(info->si_uid) : 0);

    Report(fault);
    EndWithSignal(signal);
}

// An alternate stack belongs to one thread, so this works for the calling thread only. One that is
// already large enough is kept, which makes repeated calls cheap and keeps them from mapping more
// memory.
bool SetAltStack() {
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kAltStackSize)
        return true;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // One page more than the stack needs. The lowest page becomes the guard: stacks grow downward,
    // so an overflow of this one faults there instead of overwriting other memory.
    void* memory =
        mmap(nullptr, kAltStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    mprotect(memory, page, PROT_NONE); // a guard below the stack
    stack_t stack = {};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kAltStackSize + page);
        return false;
    }
    return true;
}

} // namespace

// Does the work that may need locks or heap before any signal is hooked, so that a fault right
// afterwards finds everything ready. It fails only when the alternate stack can't be read or set,
// and then no signal has been touched. A second call returns true at once.
bool InstallCrashReporter() {
    if (g_installed) return true;
    detail::GatherSystemFacts();
    UpdateUtcOffset();

    char executable[kPathCapacity];
    // readlink writes no terminator, hence the byte held back for it. If the call fails, the name
    // stays "program".
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    if (length > 0) {
        executable[length] = '\0';
        const char* base = BaseName(executable);
        TextBuilder name(g_executableBaseName, sizeof(g_executableBaseName));
        // Cuts the last extension, so "game.bin" gives "game"; a dot at the very start, as in
        // ".game", doesn't count as one.
        const char* dot = strrchr(base, '.');
        name.Append(base, dot && dot != base ? size_t(dot - base) : strlen(base));
    }

    // The first stack walk loads the unwinder library; do it now rather than
    // inside a handler.
    backtrace(g_frames, 4);

    stack_t previous = {};
    // Has to be read before SetAltStack replaces it, or RemoveCrashReporter would have nothing to
    // give back.
    if (sigaltstack(nullptr, &previous) != 0) return false;
    if (!SetAltStack()) return false;
    g_previousAltStack = previous;
    g_altStackReplaced = true;

    struct sigaction action = {};
    action.sa_sigaction = OnFaultSignal;
    // SA_ONSTACK moves the handler to the alternate stack; after a stack overflow there would be
    // no room for it on the thread's own. SA_SIGINFO brings the fault details and the registers.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // With an empty mask the other hooked signals stay open during a report, so a different fault
    // inside it re-enters OnFaultSignal and ends the process there.
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_previousActions[i]);
    // Without it the minidump still lists every thread, with fewer registers.
    detail::InstallThreadSnapshots();
    g_installed = true;
    return true;
}

// Gives the signals back first, so that new faults no longer reach OnFaultSignal while the rest is
// taken down. Without a prior install it does nothing.
void RemoveCrashReporter() {
    if (!g_installed) return;
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previousActions[i], nullptr);
    detail::RemoveThreadSnapshots();
    if (g_altStackReplaced) {
        // The reserved stack itself stays mapped: a thread may still be on it.
        stack_t restore = g_previousAltStack;
        // A disabled stack is described by its flag alone, so the saved address and size are
        // dropped.
        if (restore.ss_flags & SS_DISABLE) {
            restore = {};
            restore.ss_flags = SS_DISABLE;
        }
        // Changes the calling thread only; threads set up through PrepareThreadForCrashReports
        // keep their stacks.
        sigaltstack(&restore, nullptr);
        g_altStackReplaced = false;
    }
    g_installed = false;
}

bool IsCrashReporterInstalled() {
    return g_installed;
}

// To be called on each further thread, as the install covers only its own. Without it the handler
// would run on the thread's normal stack, which an overflow has used up.
bool PrepareThreadForCrashReports() {
    return SetAltStack();
}

// Null or empty goes back to the working directory. The UTC offset is refreshed on the way, since
// it decides the name of the dump folder.
void SetUserFolder(const char* path) {
    TextBuilder folder(g_userFolder, sizeof(g_userFolder));
    folder.Append(path && *path ? path : "./");
    UpdateUtcOffset();
}

// Points into the static buffer, so the text behind the pointer changes with the next
// SetUserFolder.
const char* GetUserFolder() {
    return g_userFolder;
}

// Report reads this at the time of the fault. The setting replaces the minidump and the stack
// file; the dump folder and the log copies are still made.
void SetReportToStandardError(bool enabled) {
    g_toStandardError.store(enabled);
}
bool IsReportToStandardError() {
    return g_toStandardError.load();
}

} // namespace kyv::crash
