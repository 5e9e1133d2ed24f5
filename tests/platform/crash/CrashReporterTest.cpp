/*
 * Checks the crash reporter in two ways. Its pure helpers (exception names, signal mapping, detail
 * texts, folder names) are called directly, while real faults are raised in forked children, since
 * each of those kills its process. CrashChildTest::RunChild configures and installs the reporter
 * in the child, calls the fault function and hands the parent the wait status and the captured
 * standard error output. The parent then looks in the dump folder for the log copies and the stack
 * text, and takes the minidump apart with MinidumpReader. Globals set before the fork, such as
 * g_readyFd's pipe and g_threadListPath, reach the child as copies; nothing the child changes in
 * memory comes back.
 */
#include "platform/crash/CrashReporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// ThreadSanitizer runs a thread of its own in every process. The sanitizer
// runtimes call __sanitizer_malloc_hook (below) on every allocation.
#if defined(__SANITIZE_THREAD__)
#define KYV_CRASH_TEST_TSAN 1
#define KYV_CRASH_TEST_MALLOC_HOOK 1
#elif defined(__SANITIZE_ADDRESS__)
#define KYV_CRASH_TEST_MALLOC_HOOK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The feature test sits in a nested #if because a preprocessor without __has_feature could not
// parse a call to it on the #elif line, even behind a defined() check.
#define KYV_CRASH_TEST_TSAN 1
#define KYV_CRASH_TEST_MALLOC_HOOK 1
#elif __has_feature(address_sanitizer)
#define KYV_CRASH_TEST_MALLOC_HOOK 1
#endif
#endif

// Faults raised in child processes. They have external linkage so that the
// stack text can name them (the test program exports its symbols).
namespace kyv::crash_test {

// The pointer itself is volatile, so the compiler has to load it at run time and cannot see that
// the store goes to null. Otherwise it could drop the store or put a trap in its place, and the
// child would die of another signal.
int* volatile g_nullPointer = nullptr;
volatile int g_zero = 0;

// Kept out of line so that it has a stack frame of its own for the call stack to name. The
// undefined behavior sanitizer is off here because it would report the null store itself before
// the hardware fault happens.
__attribute__((noinline, no_sanitize("undefined"))) void WriteToNullAddress(int value) {
    *g_nullPointer = value;
}

__attribute__((noinline, no_sanitize("undefined"))) int DivideByZero(int value) {
    // The volatile read of g_zero keeps the division in the program; with a constant 0 the
    // compiler could remove or replace it and no SIGFPE would come.
    return value / g_zero;
}

__attribute__((noinline)) void ExecuteIllegalInstruction() {
    __builtin_trap();
}

// Volatile, so the compiler cannot prove that the recursion has no end and must keep both the test
// and the calls.
volatile bool g_keepRecursing = true;

// Uses up the stack: pad takes at least 1024 bytes a call, so a stack of 8 MiB is gone in fewer
// than 8192 calls. Adding pad[0] after the inner call returns keeps it from being a tail call,
// which could be turned into a loop that needs no stack.
__attribute__((noinline, no_sanitize("address"))) int RecurseForever(int depth) {
    volatile char pad[1024];
    pad[0] = char(depth);
    if (!g_keepRecursing) return pad[0];
    return RecurseForever(depth + 1) + pad[0];
}

__attribute__((noinline)) void AbortProgram() {
    std::abort();
}

// Tells the parent that the child is ready, then waits for its signal.
int g_readyFd = -1;

// RunChild calls this after the handlers are installed, so the byte tells the parent that a signal
// sent now meets the reporter. A failed write ends with exit code 4, which the test sees as a
// child that no signal killed.
void WaitForSignalFromParent() {
    const char ready = 'r';
    if (write(g_readyFd, &ready, 1) != 1) _exit(4);
    for (;;) pause();
}

// Helper threads of a crashing child, each with a marker on its own stack
// that the minidump must hold. One keeps running, one sleeps, and one
// blocks every signal while it waits in a system call, so it cannot be
// asked for its registers.
constexpr int kHelperThreads = 3;
std::atomic<int> g_helpersReady{0};
std::atomic<uint32_t> g_helperIds[kHelperThreads];
int g_blockedPipe[2] = {-1, -1};

// A value unlikely to be on a stack by chance and different for each helper: index 1 gives
// 0x5EED5EED000000A1. The parent computes the same value when it searches the dump.
uint64_t HelperMarker(int index) {
    return 0x5EED5EED00000000ull | uint64_t(0xA0 + index);
}

// The order matters: the marker and the thread id are stored before the counter goes up. Once the
// main thread reads a count of 3, all the ids are there to be listed and all the markers are on
// their stacks.
__attribute__((no_sanitize("address"))) void PublishHelper(int index, volatile uint64_t* marker) {
    marker[0] = HelperMarker(index);
    marker[1] = ~HelperMarker(index);
    g_helperIds[index].store(uint32_t(syscall(SYS_gettid)));
    g_helpersReady.fetch_add(1);
}

// The address sanitizer is off for the helpers because it may move local arrays to memory outside
// the real stack, and then the marker would be missing from the thread's stack in the minidump.
__attribute__((noinline, no_sanitize("address"))) void RunningHelper() {
    volatile uint64_t marker[2];
    PublishHelper(0, marker);
    volatile uint64_t spins = 0;
    for (;;) spins = spins + 1;
}

__attribute__((noinline, no_sanitize("address"))) void SleepingHelper() {
    volatile uint64_t marker[2];
    PublishHelper(1, marker);
    // In a loop because sleep returns early when a signal handler has run on this thread.
    for (;;) sleep(100);
}

__attribute__((noinline, no_sanitize("address"))) void BlockedHelper() {
    volatile uint64_t marker[2];
    sigset_t all;
    sigfillset(&all);
    // Blocked before PublishHelper, so the main thread cannot fault while this thread still
    // accepts signals. The kernel leaves SIGKILL and SIGSTOP out of the mask.
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    PublishHelper(2, marker);
    char byte;
    // Nothing is written to the pipe and its write end stays open in this process, so the read
    // waits instead of returning at an end of file.
    for (;;) (void)!read(g_blockedPipe[0], &byte, 1);
}

// Starts the helpers, writes every thread id of the process (its own first)
// to the file named by g_threadListPath, then faults.
const char* g_threadListPath = nullptr;

void FaultWithHelperThreads() {
    // Made before the threads start, since BlockedHelper reads from it at once.
    if (pipe(g_blockedPipe) != 0) _exit(5);
    std::thread(RunningHelper).detach();
    std::thread(SleepingHelper).detach();
    std::thread(BlockedHelper).detach();
    while (g_helpersReady.load() < kHelperThreads) usleep(1000);
    FILE* list = fopen(g_threadListPath, "w");
    if (!list) _exit(6);
    // The faulting thread is listed first and the helpers follow in index order, so entry 1 + h of
    // the parent's list belongs to helper h.
    fprintf(list, "%u\n", unsigned(syscall(SYS_gettid)));
    for (int i = 0; i < kHelperThreads; ++i) fprintf(list, "%u\n", g_helperIds[i].load());
    // Closed before the fault: a process killed by a signal does not flush its stdio buffers, and
    // the list would reach the parent empty or cut.
    fclose(list);
    WriteToNullAddress(3);
}

// Once armed (in a crashing child), every allocation of the process is
// reported on the standard error output.
std::atomic<bool> g_allocationsWatched{false};

void FaultWithAllocationsWatched() {
    // Set right before the fault, so that the allocations of the test framework and of the
    // reporter's installation are not reported.
    g_allocationsWatched.store(true);
    WriteToNullAddress(4);
}

} // namespace kyv::crash_test

// Runs inside the allocator, so it may not allocate: the text is static and goes out through a
// bare write. The flag is set in the child's copy of memory alone, which keeps the parent silent.
extern "C" void __sanitizer_malloc_hook(const volatile void*, size_t) {
    if (!kyv::crash_test::g_allocationsWatched.load(std::memory_order_relaxed)) return;
    static const char kText[] = "crash test: allocation after the fault\n";
    (void)!write(STDERR_FILENO, kText, sizeof(kText) - 1);
}

namespace kyv::crash {
namespace {

namespace fs = std::filesystem;

// ---- Pure helpers -------------------------------------------------------------

TEST(CrashReporterTest, NamesExceptionCodes) {
    EXPECT_STREQ(ExceptionName(kExceptionAccessViolation), "Access violation");
    EXPECT_STREQ(ExceptionName(kExceptionStackOverflow), "Stack overflow");
    EXPECT_STREQ(ExceptionName(kExceptionIntDivideByZero), "Int divide by zero");
    EXPECT_STREQ(ExceptionName(kExceptionDatatypeMisalignment), "Datatype misalignment");
    EXPECT_STREQ(ExceptionName(kExceptionFltUnderflow), "Floating-point underflow");
    EXPECT_STREQ(ExceptionName(0), "!UNDEFINED!");
    // A code that looks like a real one but is not in the table gets the same text as 0, not a
    // null pointer.
    EXPECT_STREQ(ExceptionName(0xC0000001), "!UNDEFINED!");
}

TEST(CrashReporterTest, MapsSignalsToExceptions) {
    struct Case {
        int signal, code;
        uint64_t fault, sp;
        bool write;
        uint32_t expected;
        uint32_t parameters; // 2: an access violation with {write, address}
        uint64_t address;    // the address the access violation names
        bool sent;
    };
    const uint64_t sp = 0x7ffd00100000ull;
    // A stack overflow is told from other bad addresses by its distance from the stack pointer: a
    // fault at sp - 8 counts as one and carries no parameters, while address 0 with the same sp
    // stays an access violation with {write, 0}.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0, sp, true, kExceptionAccessViolation, 2, 0, false},
        {SIGSEGV, SEGV_ACCERR, 0x1000, sp, false, kExceptionAccessViolation, 2, 0x1000, false},
        {SIGSEGV, SEGV_MAPERR, sp - 8, sp, true, kExceptionStackOverflow, 0, 0, false},
        // A general protection fault: the address used is not known, and a
        // fault address of 0 next to a stack pointer near 0 is no overflow.
        {SIGSEGV, SI_KERNEL, 0, sp, true, kExceptionAccessViolation, 2, kUnknownFaultAddress, false},
        {SIGSEGV, SI_KERNEL, 0, 0x100, false, kExceptionAccessViolation, 2, kUnknownFaultAddress, false},
        // Sent by a program: no fault, so no address and no stack overflow.
        {SIGSEGV, SI_USER, 0, 0, false, kExceptionAccessViolation, 0, 0, true},
        {SIGSEGV, SI_TKILL, sp - 8, sp, true, kExceptionAccessViolation, 0, 0, true},
        {SIGSEGV, SI_QUEUE, 0, sp, false, kExceptionAccessViolation, 0, 0, true},
        {SIGBUS, BUS_ADRALN, 0x1001, sp, false, kExceptionDatatypeMisalignment, 0, 0, false},
        {SIGBUS, BUS_ADRERR, 0x1000, sp, false, kExceptionInPageError, 0, 0, false},
        {SIGBUS, SI_USER, 0, sp, false, kExceptionInPageError, 0, 0, true},
        {SIGFPE, FPE_INTDIV, 0, sp, false, kExceptionIntDivideByZero, 0, 0, false},
        {SIGFPE, FPE_INTOVF, 0, sp, false, kExceptionIntOverflow, 0, 0, false},
        {SIGFPE, FPE_FLTDIV, 0, sp, false, kExceptionFltDivideByZero, 0, 0, false},
        {SIGFPE, FPE_FLTINV, 0, sp, false, kExceptionFltInvalidOperation, 0, 0, false},
        {SIGILL, ILL_ILLOPN, 0, sp, false, kExceptionIllegalInstruction, 0, 0, false},
        {SIGILL, ILL_PRVOPC, 0, sp, false, kExceptionPrivInstruction, 0, 0, false},
        {SIGILL, SI_TKILL, 0, sp, false, kExceptionIllegalInstruction, 0, 0, true},
        {SIGTRAP, TRAP_BRKPT, 0, sp, false, kExceptionBreakpoint, 0, 0, false},
        {SIGABRT, SI_TKILL, 0, sp, false, kExceptionFatalAppExit, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << " code " << c.code);
        // The sender 4242 is passed for the rows marked as sent and 0 for the faults, so the
        // checks below show that the sender comes through for sent signals and stays 0 for the
        // rest.
        const ExceptionRecord r =
            ExceptionFromSignal(c.signal, c.code, c.fault, 0x401000, c.sp, c.write, c.sent ? 4242 : 0, 1000);
        EXPECT_EQ(r.m_code, c.expected);
        EXPECT_EQ(r.m_address, 0x401000u);
        EXPECT_EQ(r.m_signal, c.signal);
        EXPECT_EQ(r.m_sent, c.sent);
        EXPECT_EQ(r.m_senderProcess, c.sent ? 4242 : 0);
        ASSERT_EQ(r.m_parameterCount, c.parameters);
        if (c.parameters == 2) {
            // With SI_KERNEL the write flag is not passed on: the row that says write = true still
            // expects 0, a read, next to the unknown address.
            EXPECT_EQ(r.m_parameters[0], c.write && c.code != SI_KERNEL ? 1u : 0u);
            EXPECT_EQ(r.m_parameters[1], c.address);
        }
    }
}

// A signal sent by a program names its sender instead of an address it
// never had: "kill -SEGV" must not read as a write to address 0.
TEST(CrashReporterTest, DescribesSignalsSentByPrograms) {
    struct Case {
        int signal, code;
        int32_t sender;
        uint32_t user;
        const char* expected;
    };
    const int32_t self = int32_t(getpid());
    // The same signal reads differently by its sender: another process id is named with its user,
    // the program's own id becomes "raised by the program itself", and id 0 becomes "another
    // program". SIGUSR1 has no name in the text and shows as its number, 10.
    const Case cases[] = {
        {SIGSEGV, SI_USER, 4242, 1000, "(signal SIGSEGV sent by process 4242, user 1000)"},
        {SIGSEGV, SI_QUEUE, 7, 0, "(signal SIGSEGV sent by process 7, user 0)"},
        {SIGBUS, SI_USER, 0, 0, "(signal SIGBUS sent by another program)"},
        {SIGABRT, SI_TKILL, self, 1000, "(signal SIGABRT raised by the program itself)"},
        {SIGFPE, SI_TKILL, self, 1000, "(signal SIGFPE raised by the program itself)"},
        {SIGUSR1, SI_USER, 99, 5, "(signal 10 sent by process 99, user 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Address 0 and write = true are passed on purpose; had they been used, the text would
        // read as a write to address 0.
        const ExceptionRecord r =
            ExceptionFromSignal(c.signal, c.code, 0, 0x401000, 0x7ffd0000, true, c.sender, c.user);
        char text[128];
        ExceptionDetails(r, text, sizeof(text));
        EXPECT_STREQ(text, c.expected);
    }
    char text[128];
    ExceptionRecord gp = ExceptionFromSignal(SIGSEGV, SI_KERNEL, 0, 0x401000, 0x7ffd0000, false);
    ExceptionDetails(gp, text, sizeof(text));
    EXPECT_STREQ(text, "Read from inaccessible address 0xFFFFFFFFFFFFFFFF");
}

TEST(CrashReporterTest, DescribesAccessViolations) {
    char text[128];
    ExceptionRecord r = ExceptionFromSignal(SIGSEGV, SEGV_MAPERR, 0, 0x401000, 0x7ffd00100000ull, true);
    const size_t length = ExceptionDetails(r, text, sizeof(text));
    EXPECT_EQ(length, strlen(text));
    EXPECT_STREQ(text, "Write to inaccessible address 0x0000000000000000");
    r = ExceptionFromSignal(SIGSEGV, SEGV_ACCERR, 0xDEADBEEF, 0x401000, 0x7ffd00100000ull, false);
    ExceptionDetails(r, text, sizeof(text));
    EXPECT_STREQ(text, "Read from inaccessible address 0x00000000DEADBEEF");
    r = ExceptionFromSignal(SIGFPE, FPE_INTDIV, 0, 0x401000, 0, false);
    ExceptionDetails(r, text, sizeof(text));
    EXPECT_STREQ(text, "None");
    // Eight bytes hold seven characters and the terminator. The returned length is that of the cut
    // text, not of the whole message.
    char small[8];
    r = ExceptionFromSignal(SIGSEGV, SEGV_MAPERR, 0, 0x401000, 0x7ffd00100000ull, true);
    EXPECT_EQ(ExceptionDetails(r, small, sizeof(small)), 7u); // cut, still terminated
    EXPECT_STREQ(small, "Write t");
}

TEST(CrashReporterTest, FormatsDumpFolderFromLocalTime) {
    char out[256];
    const CrashTime time{2024, 3, 5, 7, 8, 9};
    // A folder that ends in a slash gets no second one, while the folder without one in the next
    // case gets it added. Month, day and times are padded to two digits.
    ASSERT_TRUE(FormatDumpFolder("./", time, out, sizeof(out)));
    EXPECT_STREQ(out, "./Exceptions/2024.03.05 07.08.09");
    ASSERT_TRUE(FormatDumpFolder("/home/u/Documents/My Games/Ravock2", time, out, sizeof(out)));
    EXPECT_STREQ(out, "/home/u/Documents/My Games/Ravock2/Exceptions/2024.03.05 07.08.09");
    char tiny[16];
    // The whole path would take 7 + 12 + 19 = 38 characters. The call reports failure but still
    // fills the 16 bytes with 15 characters and a terminator.
    EXPECT_FALSE(FormatDumpFolder("/home/u", time, tiny, sizeof(tiny)));
    EXPECT_EQ(strlen(tiny), sizeof(tiny) - 1);
}

TEST(CrashReporterTest, RemoveRestoresPreviousHandlers) {
    struct sigaction before = {}, during = {}, after = {};
    sigaction(SIGSEGV, nullptr, &before);
    ASSERT_TRUE(InstallCrashReporter());
    EXPECT_TRUE(IsCrashReporterInstalled());
    // If a second call saved the handlers again, it would save the reporter's own as the previous
    // ones, and the last comparison of this test would fail.
    EXPECT_TRUE(InstallCrashReporter()); // a second call does nothing
    sigaction(SIGSEGV, nullptr, &during);
    EXPECT_NE(reinterpret_cast<void*>(during.sa_sigaction), reinterpret_cast<void*>(before.sa_sigaction));
    // Without an alternate stack the handler could not run after a stack overflow, because there
    // would be no room left for its frame.
    EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
    RemoveCrashReporter();
    EXPECT_FALSE(IsCrashReporterInstalled());
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(reinterpret_cast<void*>(after.sa_sigaction), reinterpret_cast<void*>(before.sa_sigaction));
}

// ---- A small minidump reader --------------------------------------------------

class MinidumpReader {
public:
    // Reads the whole file at once. A file that cannot be opened leaves no data, so Size() is 0
    // and the first check of CheckMinidump stops there.
    explicit MinidumpReader(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        m_data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t Size() const { return m_data.size(); }
    // The sum is made in 64 bits, so two 32-bit fields from a damaged file cannot wrap around and
    // pass.
    bool Has(uint64_t offset, uint64_t size) const { return offset + size <= m_data.size(); }
    // Little-endian, put together byte by byte, so the offset needs no alignment. U32 and U64 are
    // built on this one, and bytes past the end read as 0.
    uint16_t U16(uint64_t at) const { return uint16_t(Byte(at) | Byte(at + 1) << 8); }
    uint32_t U32(uint64_t at) const { return uint32_t(U16(at)) | uint32_t(U16(at + 2)) << 16; }
    uint64_t U64(uint64_t at) const { return uint64_t(U32(at)) | uint64_t(U32(at + 4)) << 32; }

    // The stream of a type: its offset and size; false when absent.
    bool FindStream(uint32_t type, uint32_t* rva, uint32_t* size) const {
        // The header holds the stream count at offset 8 and the directory's offset at 12. Each
        // directory entry takes 12 bytes: type, size, then file offset.
        const uint32_t count = U32(8), directory = U32(12);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t entry = uint64_t(directory) + 12ull * i;
            if (U32(entry) == type) {
                *size = U32(entry + 4);
                *rva = U32(entry + 8);
                return true;
            }
        }
        return false;
    }
    // A MINIDUMP_STRING as ASCII ('?' for other characters); empty when out of the file.
    std::string String(uint32_t rva) const {
        if (!Has(rva, 4)) return {};
        // The length counts bytes, not characters, and leaves out itself: a value of 8 means four
        // UTF-16 units at rva + 4 to rva + 11. An odd length cannot be valid and gives an empty
        // string.
        const uint32_t bytes = U32(rva);
        if (bytes % 2 != 0 || !Has(uint64_t(rva) + 4, bytes)) return {};
        std::string text;
        for (uint32_t i = 0; i < bytes; i += 2) {
            const uint16_t unit = U16(uint64_t(rva) + 4 + i);
            text.push_back(unit < 128 ? char(unit) : '?');
        }
        return text;
    }

private:
    uint32_t Byte(uint64_t at) const { return at < m_data.size() ? m_data[at] : 0; }
    std::vector<unsigned char> m_data;
};

// ---- Faults in child processes --------------------------------------------------

std::string ReadText(const fs::path& path) {
    // A file that cannot be opened gives an empty string, so a missing report fails in the text
    // checks of the caller.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child is forked without an exec, so this link names the same program in the parent and in
// the child, whose name the report files carry.
std::string ExecutableBaseName() {
    return fs::read_symlink("/proc/self/exe").filename().string();
}

// Gives each test a fresh user folder with two logs, a text file and a folder whose name ends in
// ".log", and runs fault functions in children that report into it.
class CrashChildTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kyv_crash_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Taken after mkdtemp, which replaces the X characters inside pattern itself.
        m_userFolder = pattern;
        std::ofstream(m_userFolder / "game.log", std::ios::binary) << "first line\r\nsecond line\r\n";
        std::ofstream(m_userFolder / "Tools.LOG", std::ios::binary) << "tool output\r\n";
        std::ofstream(m_userFolder / "notes.txt", std::ios::binary) << "not a log\r\n";
        fs::create_directories(m_userFolder / "folder.log");
        m_errorPath = m_userFolder / "stderr.out";
    }
    void TearDown() override { fs::remove_all(m_userFolder); }

    // Runs fault in a child process with the reporter installed; returns the
    // child's wait status and its id. With signalFromParent, the parent
    // sends that signal once the child has written to g_readyFd.
    int RunChild(void (*fault)(), bool toStandardError, pid_t* child, int signalFromParent = 0) {
        const fs::path errorPath = m_errorPath;
        int ready[2] = {-1, -1};
        if (signalFromParent != 0 && pipe(ready) != 0) ADD_FAILURE() << "pipe";
        // Empties the stdio buffers first; the child would otherwise inherit pending text and
        // could print it a second time.
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // From here on, what the child or a sanitizer prints on standard error goes to the
            // file, which the parent reads after the child's end.
            if (fd >= 0) dup2(fd, STDERR_FILENO);
            crash_test::g_readyFd = ready[1];
            SetUserFolder(m_userFolder.c_str());
            SetReportToStandardError(toStandardError);
            if (!InstallCrashReporter()) _exit(3);
            fault();
            // Reached when fault returns. As with code 3 above, the wait status then shows a
            // normal exit, and the WIFSIGNALED check fails in the test. _exit also keeps the child
            // from running the rest of the test program.
            _exit(0);
        }
        if (signalFromParent != 0) {
            pollfd wait = {ready[0], POLLIN, 0};
            char byte = 0;
            // The parent itself still holds the write end of the pipe, so a child that died early
            // causes no end of file; the limit of 60 seconds ends the wait. SIGKILL then makes
            // sure that waitpid below returns.
            if (poll(&wait, 1, 60 * 1000) == 1 && read(ready[0], &byte, 1) == 1) {
                kill(pid, signalFromParent);
            } else {
                ADD_FAILURE() << "the child did not get ready";
                kill(pid, SIGKILL);
            }
            close(ready[0]);
            close(ready[1]);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        *child = pid;
        // Read after waitpid, when the child can write no more.
        m_stderr = ReadText(errorPath);
        return status;
    }

    // The one folder made under "Exceptions".
    fs::path DumpFolder() const {
        std::vector<fs::path> found;
        if (fs::is_directory(m_userFolder / "Exceptions"))
            for (const auto& entry : fs::directory_iterator(m_userFolder / "Exceptions"))
                found.push_back(entry.path());
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? fs::path() : found[0];
    }

    fs::path m_userFolder;
    // Fixed in SetUp, so the child's output is still found when a test points m_userFolder
    // elsewhere.
    fs::path m_errorPath;
    std::string m_stderr;
};

// Names ending in ".log" are copied whatever their case; the text file and the folder named like a
// log must not be.
void ExpectLogCopies(const fs::path& folder, const fs::path& userFolder) {
    EXPECT_EQ(ReadText(folder / "game.log"), ReadText(userFolder / "game.log"));
    EXPECT_EQ(ReadText(folder / "Tools.LOG"), "tool output\r\n");
    EXPECT_FALSE(fs::exists(folder / "notes.txt"));
    EXPECT_FALSE(fs::exists(folder / "folder.log"));
}

// Walks the dump from the header through its streams. threadCount includes the faulting thread. A
// failed ASSERT leaves this function but not the calling test.
void CheckMinidump(const fs::path& path, uint32_t expectedCode, pid_t thread, size_t threadCount = 1) {
    MinidumpReader dump(path.string());
    ASSERT_GE(dump.Size(), 32u);
    EXPECT_EQ(dump.U32(0), 0x504D444Du); // "MDMP"
    // The low half is the format's version; the upper half is left to the writer and is masked
    // off.
    EXPECT_EQ(dump.U32(4) & 0xFFFF, 0xA793u);
    const uint32_t streams = dump.U32(8);
    EXPECT_GE(streams, 4u);
    ASSERT_TRUE(dump.Has(dump.U32(12), 12ull * streams)) << "stream directory outside the file";
    for (uint32_t i = 0; i < streams; ++i) {
        const uint64_t entry = dump.U32(12) + 12ull * i;
        EXPECT_TRUE(dump.Has(dump.U32(entry + 8), dump.U32(entry + 4))) << "stream " << dump.U32(entry);
    }

    uint32_t rva = 0, size = 0;
    ASSERT_TRUE(dump.FindStream(6, &rva, &size)); // exception
    // The stream is the thread id and padding (8 bytes), the exception record (152) and the place
    // of the context (8), 168 in all. The code is therefore at 8, the address at 24 and the
    // context's size and offset at 160 and 164.
    ASSERT_GE(size, 168u);
    EXPECT_EQ(dump.U32(rva), uint32_t(thread));
    EXPECT_EQ(dump.U32(rva + 8), expectedCode);
    const uint64_t exceptionAddress = dump.U64(rva + 24);
    const uint32_t contextSize = dump.U32(rva + 160), contextRva = dump.U32(rva + 164);
    EXPECT_TRUE(dump.Has(contextRva, contextSize));
#if defined(__x86_64__)
    ASSERT_EQ(contextSize, 1232u);
    EXPECT_EQ(dump.U64(contextRva + 0xF8), exceptionAddress); // Rip
    EXPECT_NE(exceptionAddress, 0u);
#endif

    // The faulting thread comes first, with the exception's context.
    // ThreadSanitizer's own thread is listed too.
    ASSERT_TRUE(dump.FindStream(3, &rva, &size)); // thread list
#if defined(KYV_CRASH_TEST_TSAN)
    ASSERT_GE(dump.U32(rva), uint32_t(threadCount));
    ASSERT_LE(dump.U32(rva), uint32_t(threadCount + 1));
#else
    ASSERT_EQ(dump.U32(rva), uint32_t(threadCount));
#endif
    // The list starts with a 4-byte count, so the first 48-byte entry begins at rva + 4. Its stack
    // size and offset are at 32 and 36, its context's offset at 44.
    EXPECT_EQ(dump.U32(rva + 4), uint32_t(thread));
    const uint32_t stackSize = dump.U32(rva + 4 + 32), stackRva = dump.U32(rva + 4 + 36);
    EXPECT_GT(stackSize, 0u);
    EXPECT_TRUE(dump.Has(stackRva, stackSize));
    // The thread and the exception point to the same context bytes, so a debugger shows the
    // registers of the fault for this thread.
    EXPECT_EQ(dump.U32(rva + 4 + 44), contextRva);

    ASSERT_TRUE(dump.FindStream(4, &rva, &size)); // module list
    const uint32_t modules = dump.U32(rva);
    EXPECT_GT(modules, 0u);
    ASSERT_TRUE(dump.Has(rva, 4 + 108ull * modules));
    bool sawProgram = false, sawLibc = false;
    for (uint32_t m = 0; m < modules; ++m) {
        const uint64_t module = rva + 4 + 108ull * m;
        EXPECT_GT(dump.U32(module + 8), 0u); // size
        const std::string name = dump.String(dump.U32(module + 20));
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name[0], '/');
        sawProgram |= name.find(ExecutableBaseName()) != std::string::npos;
        // The C library's file is called "libc.so.6" or, in older glibc installations, something
        // like "libc-2.31.so".
        sawLibc |= name.find("libc.so") != std::string::npos || name.find("libc-") != std::string::npos;
    }
    EXPECT_TRUE(sawProgram);
    EXPECT_TRUE(sawLibc);

    ASSERT_TRUE(dump.FindStream(7, &rva, &size)); // system info
    EXPECT_EQ(dump.U32(rva + 20), 0x8201u);       // Linux
    EXPECT_FALSE(dump.String(dump.U32(rva + 24)).empty());
#if defined(__x86_64__)
    EXPECT_EQ(dump.U16(rva), 9u);
#endif
}

// One fault and the traces it must leave. fault is a plain function pointer, which the lambdas
// below convert to because they capture nothing.
struct FaultCase {
    const char* name;
    void (*fault)();
    int signal;
    uint32_t code;
    const char* details;  // expected after the exception name; null: not checked
    const char* function; // expected in the call stack; null: not checked
};

class CrashFaultTest : public CrashChildTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CrashFaultTest, LeavesStackTextLogCopiesAndMinidump) {
    const FaultCase& c = GetParam();
    pid_t child = 0;
    const int status = RunChild(c.fault, false, &child);
    // The reporter must not swallow the fault: after the report the process still dies of the
    // signal that started it, so a parent or a shell sees the true cause.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << m_stderr;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const fs::path folder = DumpFolder();
    ASSERT_FALSE(folder.empty());
    // "YYYY.MM.DD hh.mm.ss"
    const std::string folderName = folder.filename().string();
    // Ten characters of date, a space and eight of time. Dots stand between the hours, minutes and
    // seconds as well.
    ASSERT_EQ(folderName.size(), 19u);
    EXPECT_EQ(folderName[4], '.');
    EXPECT_EQ(folderName[10], ' ');
    EXPECT_EQ(folderName[16], '.');
    ExpectLogCopies(folder, m_userFolder);

    const std::string base = ExecutableBaseName();
    const std::string text = ReadText(folder / (base + ".stack.txt"));
    EXPECT_NE(text.find("-== Log category   : Unhandled exception info\r\n"), std::string::npos);
    EXPECT_NE(text.find("-== Build          : "), std::string::npos);
    char codeLine[64];
    // Stops before the address digits, which change with each build and load address.
    snprintf(codeLine, sizeof(codeLine), "-== Exception      : 0x%8.8X at address 0x", c.code);
    EXPECT_NE(text.find(codeLine), std::string::npos) << text;
    std::string typeLine = std::string("-== Exception type : ") + ExceptionName(c.code) + " ";
    if (c.details) typeLine += c.details;
    EXPECT_NE(text.find(typeLine), std::string::npos) << text;
    EXPECT_NE(text.find("Registers:\r\n"), std::string::npos);
    const size_t callstack = text.find("Callstack:\r\n");
    ASSERT_NE(callstack, std::string::npos);
    if (c.function) {
        // The search starts at the call stack, so the name counts only there and not in the lines
        // above it.
        EXPECT_NE(text.find(c.function, callstack), std::string::npos) << text;
    }
    EXPECT_EQ(text.substr(text.size() - 2), " \n");

    CheckMinidump(folder / (base + ".dmp"), c.code, child);
}

// The function at the end names the runs after the case, as in "/NullWrite", instead of by number.
// Details that end in "\r\n" also check that nothing follows them on their line.
INSTANTIATE_TEST_SUITE_P(
    Faults, CrashFaultTest,
    ::testing::Values(
        FaultCase{"NullWrite", [] { crash_test::WriteToNullAddress(1); }, SIGSEGV, kExceptionAccessViolation,
                  "Write to inaccessible address 0x0000000000000000\r\n",
                  "kyv::crash_test::WriteToNullAddress(int)"},
        FaultCase{"DivideByZero", [] { crash_test::DivideByZero(7); }, SIGFPE, kExceptionIntDivideByZero,
                  "None", "kyv::crash_test::DivideByZero(int)"},
        FaultCase{"IllegalInstruction", [] { crash_test::ExecuteIllegalInstruction(); }, SIGILL,
                  kExceptionIllegalInstruction, "None", "kyv::crash_test::ExecuteIllegalInstruction()"},
        FaultCase{"StackOverflow", [] { crash_test::RecurseForever(0); }, SIGSEGV, kExceptionStackOverflow,
                  "None", "kyv::crash_test::RecurseForever(int)"},
        FaultCase{"Abort", [] { crash_test::AbortProgram(); }, SIGABRT, kExceptionFatalAppExit,
                  "(signal SIGABRT raised by the program itself)\r\n", "kyv::crash_test::AbortProgram()"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(CrashChildTest, StandardErrorModeWritesOnlyLogCopiesToFolder) {
    pid_t child = 0;
    const int status = RunChild([] { crash_test::WriteToNullAddress(2); }, true, &child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_NE(m_stderr.find("Unhandled exception info"), std::string::npos);
    EXPECT_NE(m_stderr.find("Access violation Write to inaccessible address 0x0000000000000000"),
              std::string::npos);
    const fs::path folder = DumpFolder();
    ASSERT_FALSE(folder.empty());
    ExpectLogCopies(folder, m_userFolder);
    // With the report on standard error the folder is still made, but for the logs alone: no stack
    // text and no minidump.
    EXPECT_FALSE(fs::exists(folder / (ExecutableBaseName() + ".stack.txt")));
    EXPECT_FALSE(fs::exists(folder / (ExecutableBaseName() + ".dmp")));
}

TEST_F(CrashChildTest, UnwritableUserFolderSendsStackTextToStandardError) {
    fs::path missing = m_userFolder / "file-not-folder";
    std::ofstream(missing) << "x";
    const fs::path saved = m_userFolder;
    m_userFolder = missing; // "Exceptions" cannot be made under a file
    pid_t child = 0;
    const int status = RunChild([] { crash_test::AbortProgram(); }, false, &child);
    // Put back before the assertions, which may return early; TearDown would otherwise remove the
    // wrong path and leave the temporary folder behind.
    m_userFolder = saved;
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_NE(m_stderr.find("Fatal application exit"), std::string::npos);
}

TEST_F(CrashChildTest, SignalFromAnotherProcessNamesItsSenderNotAnAddress) {
    pid_t child = 0;
    const int status = RunChild(crash_test::WaitForSignalFromParent, false, &child, SIGSEGV);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << m_stderr;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const fs::path folder = DumpFolder();
    ASSERT_FALSE(folder.empty());

    const std::string base = ExecutableBaseName();
    const std::string text = ReadText(folder / (base + ".stack.txt"));
    // The child was signalled by this process, so the text has to name this process's own id and
    // user.
    const std::string expected = "-== Exception type : Access violation (signal SIGSEGV sent by process " +
                                 std::to_string(getpid()) + ", user " + std::to_string(getuid()) + ")\r\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_EQ(text.find("inaccessible address"), std::string::npos) << text;

    CheckMinidump(folder / (base + ".dmp"), kExceptionAccessViolation, child);
    MinidumpReader dump((folder / (base + ".dmp")).string());
    uint32_t rva = 0, size = 0;
    ASSERT_TRUE(dump.FindStream(6, &rva, &size));
    // Offset 32 of the exception stream is the parameter count; 0 keeps a debugger from showing a
    // made-up address.
    EXPECT_EQ(dump.U32(rva + 32), 0u) << "a sent signal has no fault address to give";
}

// The report allocates nothing: the fault may lie inside malloc with its lock
// held. The stack text still names the faulting function, demangled.
TEST_F(CrashChildTest, TheReportAllocatesNothing) {
#if !defined(KYV_CRASH_TEST_MALLOC_HOOK)
    GTEST_SKIP() << "no allocation hook without a sanitizer";
#endif
    pid_t child = 0;
    const int status = RunChild(crash_test::FaultWithAllocationsWatched, false, &child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << m_stderr;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    // The first text comes from __sanitizer_malloc_hook above, the second from ThreadSanitizer,
    // which prints it when a signal handler calls something like malloc.
    EXPECT_EQ(m_stderr.find("allocation after the fault"), std::string::npos) << m_stderr;
    EXPECT_EQ(m_stderr.find("signal-unsafe call"), std::string::npos) << m_stderr;
    const fs::path folder = DumpFolder();
    ASSERT_FALSE(folder.empty());
    const std::string base = ExecutableBaseName();
    const std::string text = ReadText(folder / (base + ".stack.txt"));
    EXPECT_NE(text.find("kyv::crash_test::WriteToNullAddress(int)"), std::string::npos) << text;
    CheckMinidump(folder / (base + ".dmp"), kExceptionAccessViolation, child);
}

// Every thread of the process is in the minidump with its registers and its
// stack memory, the thread that blocks every signal included.
TEST_F(CrashChildTest, MinidumpHoldsEveryThreadsStack) {
#if defined(KYV_CRASH_TEST_TSAN)
    GTEST_SKIP() << "ThreadSanitizer's own thread is in the minidump too";
#endif
    const std::string listPath = (m_userFolder / "threads.txt").string();
    // The child gets this pointer and the string behind it through the fork, so listPath has to
    // live until RunChild returns.
    crash_test::g_threadListPath = listPath.c_str();
    pid_t child = 0;
    const int status = RunChild(crash_test::FaultWithHelperThreads, false, &child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << m_stderr;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    std::vector<uint32_t> ids;
    std::ifstream list(listPath);
    for (uint32_t id = 0; list >> id;) ids.push_back(id);
    // The faulting thread and three helpers make four lines. The first must be the child's process
    // id, because a process's main thread has that same id on Linux.
    ASSERT_EQ(ids.size(), size_t(1 + crash_test::kHelperThreads));
    EXPECT_EQ(ids[0], uint32_t(child));

    const fs::path folder = DumpFolder();
    ASSERT_FALSE(folder.empty());
    const fs::path dumpPath = folder / (ExecutableBaseName() + ".dmp");
    CheckMinidump(dumpPath, kExceptionAccessViolation, child, ids.size());

    MinidumpReader dump(dumpPath.string());
    uint32_t listRva = 0, listSize = 0, memoryRva = 0, memorySize = 0;
    ASSERT_TRUE(dump.FindStream(3, &listRva, &listSize));
    ASSERT_TRUE(dump.FindStream(5, &memoryRva, &memorySize));
    ASSERT_TRUE(dump.Has(listRva, 4 + 48ull * ids.size()));
    // The memory list has a 4-byte count and then 16-byte entries with the start address at 0 and
    // the size at 8. The pairs are collected so that each thread's stack can be looked up by its
    // exact range.
    std::set<std::pair<uint64_t, uint32_t>> memoryRanges;
    for (uint32_t r = 0; r < dump.U32(memoryRva); ++r) {
        const uint64_t range = memoryRva + 4 + 16ull * r;
        memoryRanges.insert({dump.U64(range), dump.U32(range + 8)});
    }

    std::set<uint32_t> seen;
    for (size_t t = 0; t < ids.size(); ++t) {
        // The entries are taken in the dump's own order, which after the first need not match ids;
        // that is why the helper is found by its id below.
        const uint64_t entry = listRva + 4 + 48ull * t;
        const uint32_t id = dump.U32(entry);
        SCOPED_TRACE(testing::Message() << "thread " << id);
        seen.insert(id);
        const uint64_t stackStart = dump.U64(entry + 24);
        const uint32_t stackSize = dump.U32(entry + 32), stackRva = dump.U32(entry + 36);
        const uint32_t contextSize = dump.U32(entry + 40), contextRva = dump.U32(entry + 44);
        ASSERT_GT(stackSize, 0u);
        ASSERT_TRUE(dump.Has(stackRva, stackSize));
        ASSERT_TRUE(dump.Has(contextRva, contextSize));
        EXPECT_EQ(memoryRanges.count({stackStart, stackSize}), 1u) << "stack missing from the memory list";
#if defined(__x86_64__)
        ASSERT_EQ(contextSize, 1232u);
        // Rsp and Rip. The stack pointer must lie inside the saved range, or a debugger could not
        // walk this thread's calls. This also shows that registers were found for the thread that
        // blocks signals.
        const uint64_t rsp = dump.U64(contextRva + 0x98), rip = dump.U64(contextRva + 0xF8);
        EXPECT_GE(rsp, stackStart);
        EXPECT_LT(rsp, stackStart + stackSize);
        EXPECT_NE(rip, 0u);
#endif
        // A helper's stack holds the marker it left there.
        for (int h = 0; h < crash_test::kHelperThreads; ++h) {
            if (ids[size_t(1 + h)] != id) continue;
            const uint64_t marker = crash_test::HelperMarker(h);
            bool found = false;
            // Steps by 8 because the marker's words are aligned to 8 bytes. The value and its
            // complement must stand side by side, so a lone copy of the marker left by a call does
            // not count.
            for (uint64_t at = 0; at + 16 <= stackSize && !found; at += 8)
                found = dump.U64(stackRva + at) == marker && dump.U64(stackRva + at + 8) == ~marker;
            EXPECT_TRUE(found) << "helper " << h << " marker not in its stack memory";
        }
    }
    // Fails when a thread is missing, is unknown or is listed twice, since a repeated entry would
    // leave one of the ids unseen.
    EXPECT_EQ(seen, std::set<uint32_t>(ids.begin(), ids.end()));
}

} // namespace
} // namespace kyv::crash
