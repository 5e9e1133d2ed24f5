// The other threads of a crashing process: the faulting thread lists them
// from /proc/self/task and sends each a real-time signal; each answers by
// copying the registers it was interrupted with into a reserved slot and
// then waits inside its handler, so that its stack holds still while the
// minidump copies it. Everything here is safe inside a signal handler.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/crash/CrashSupport.h"

namespace kyv::crash::detail {

namespace {

// How long a stopped thread waits to be released before it goes on by
// itself; the report ends the process well before.
constexpr int kStopLimitMs = 30 * 1000;

enum SlotState : int {
    kRequested = 0, // asked, no answer yet
    kCopying = 1,   // the thread is copying its registers
    kAnswered = 2,  // registers copied; the thread is stopped
    kGivenUp = 3,   // not asked (it blocks the signal), or no answer in time
};

enum CaptureState : int { kIdle = 0, kCapturing = 1 };

ThreadSnapshot g_snapshots[kMaxThreads];
std::atomic<int> g_slotStates[kMaxThreads];
std::atomic<size_t> g_snapshotCount{0};
std::atomic<int> g_captureState{kIdle};
alignas(4) int g_releaseWord = 0; // a futex word: 1 once the threads may go on

int g_snapshotSignal = 0;
bool g_handlerInstalled = false;
struct sigaction g_previousAction = {};

alignas(8) char g_taskEntries[16 * 1024];
char g_procText[4096];
char g_procPath[64];

int64_t MonotonicMs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(long milliseconds) {
    timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

// The signal frame may lie on stack memory that the address checker still
// marks as taken by frames that have returned; copy it byte by byte past
// the checker.
__attribute__((no_sanitize("address"))) void CopyRaw(void* to, const void* from, size_t size) {
    auto* out = static_cast<volatile unsigned char*>(to);
    const auto* in = static_cast<const volatile unsigned char*>(from);
    for (size_t i = 0; i < size; ++i) out[i] = in[i];
}

void TakeContext(ThreadSnapshot& snapshot, const ucontext_t* context) {
    CopyRaw(&snapshot.m_context, context, sizeof(ucontext_t));
#if defined(__x86_64__)
    if (context->uc_mcontext.fpregs) {
        CopyRaw(&snapshot.m_floatState, context->uc_mcontext.fpregs, sizeof(snapshot.m_floatState));
        snapshot.m_context.uc_mcontext.fpregs = &snapshot.m_floatState;
    }
    snapshot.m_stackPointer = uint64_t(snapshot.m_context.uc_mcontext.gregs[REG_RSP]);
    snapshot.m_instructionPointer = uint64_t(snapshot.m_context.uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    snapshot.m_stackPointer = uint64_t(snapshot.m_context.uc_mcontext.sp);
    snapshot.m_instructionPointer = uint64_t(snapshot.m_context.uc_mcontext.pc);
#endif
    snapshot.m_haveContext = true;
}

void WaitForRelease() {
    std::atomic_ref<int> release(g_releaseWord);
    const int64_t deadline = MonotonicMs() + kStopLimitMs;
    for (;;) {
        if (release.load(std::memory_order_acquire) != 0) return;
        const int64_t left = deadline - MonotonicMs();
        if (left <= 0) return;
        timespec wait = {time_t(left / 1000), long(left % 1000) * 1000000};
        syscall(SYS_futex, &g_releaseWord, FUTEX_WAIT_PRIVATE, 0, &wait, nullptr, 0);
    }
}

void OnSnapshotSignal(int, siginfo_t* info, void* rawContext) {
    const int savedErrno = errno;
    // Only a report of this process asks; anything else is ignored.
    if (info && info->si_code == SI_TKILL && info->si_pid == getpid() && rawContext &&
        g_captureState.load(std::memory_order_acquire) == kCapturing) {
        const uint32_t self = SysThreadId();
        const size_t count = g_snapshotCount.load(std::memory_order_acquire);
        for (size_t i = 0; i < count; ++i) {
            if (g_snapshots[i].m_threadId != self) continue;
            int expected = kRequested;
            if (!g_slotStates[i].compare_exchange_strong(expected, kCopying, std::memory_order_acq_rel))
                break;
            TakeContext(g_snapshots[i], static_cast<const ucontext_t*>(rawContext));
            g_slotStates[i].store(kAnswered, std::memory_order_release);
            WaitForRelease();
            break;
        }
    }
    errno = savedErrno;
}

uint64_t ParseHexNumber(const char*& at) {
    if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) at += 2;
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

void ProcTaskPath(uint32_t thread, const char* file) {
    TextBuilder path(g_procPath, sizeof(g_procPath));
    path.Append("/proc/self/task/").AppendDecimal(thread).AppendChar('/').Append(file);
}

// Whether the thread blocks signal (the "SigBlk:" mask of its status file).
bool BlocksSignal(uint32_t thread, int signal) {
    ProcTaskPath(thread, "status");
    if (ReadSmallFile(g_procPath, g_procText, sizeof(g_procText)) <= 0) return false;
    const char* line = strstr(g_procText, "\nSigBlk:");
    if (!line) return false;
    const char* at = line + 8;
    while (*at == ' ' || *at == '\t') ++at;
    const uint64_t mask = ParseHexNumber(at);
    return signal >= 1 && signal <= 64 && (mask >> (signal - 1)) & 1;
}

// "nr arg1 .. arg6 sp pc" for a thread waiting in a system call, "-1 sp pc"
// for one stopped elsewhere in the kernel, "running" otherwise.
void PointersFromSyscallFile(ThreadSnapshot& snapshot) {
    ProcTaskPath(snapshot.m_threadId, "syscall");
    if (ReadSmallFile(g_procPath, g_procText, sizeof(g_procText)) <= 0) return;
    if (g_procText[0] != '-' && (g_procText[0] < '0' || g_procText[0] > '9')) return;
    const char* fields[9] = {};
    size_t count = 0;
    for (const char* at = g_procText; *at && count < 9;) {
        while (*at == ' ' || *at == '\n') ++at;
        if (!*at) break;
        fields[count++] = at;
        while (*at && *at != ' ' && *at != '\n') ++at;
    }
    if (count < 3) return;
    const char* sp = fields[count - 2];
    const char* pc = fields[count - 1];
    snapshot.m_stackPointer = ParseHexNumber(sp);
    snapshot.m_instructionPointer = ParseHexNumber(pc);
}

// Lists the threads of the process other than self into the snapshot slots.
size_t ListThreads(uint32_t self) {
    const int dir = SysOpen("/proc/self/task", O_RDONLY | O_DIRECTORY, 0);
    if (dir < 0) return 0;
    size_t count = 0;
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, g_taskEntries, sizeof(g_taskEntries));
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const FolderEntry64*>(g_taskEntries + at);
            if (entry->m_recordLength == 0) break;
            at += entry->m_recordLength;
            uint64_t thread = 0;
            const char* name = entry->m_name;
            if (*name < '0' || *name > '9') continue;
            for (; *name >= '0' && *name <= '9'; ++name) thread = thread * 10 + uint64_t(*name - '0');
            if (*name != '\0' || thread == 0 || thread > UINT32_MAX || uint32_t(thread) == self) continue;
            if (count >= kMaxThreads) continue;
            ThreadSnapshot& snapshot = g_snapshots[count];
            memset(&snapshot, 0, sizeof(snapshot));
            snapshot.m_threadId = uint32_t(thread);
            g_slotStates[count].store(kRequested, std::memory_order_relaxed);
            ++count;
        }
    }
    SysClose(dir);
    return count;
}

} // namespace

bool InstallThreadSnapshots() {
    if (g_handlerInstalled) return true;
    // The last real-time signals are the ones other libraries rarely take.
    const int snapshotSignal = SIGRTMAX - 1;
    struct sigaction current = {};
    if (sigaction(snapshotSignal, nullptr, &current) != 0) return false;
    const bool unused = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
    if (!unused) return false;
    struct sigaction action = {};
    action.sa_sigaction = OnSnapshotSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(snapshotSignal, &action, &g_previousAction) != 0) return false;
    g_snapshotSignal = snapshotSignal;
    g_handlerInstalled = true;
    return true;
}

void RemoveThreadSnapshots() {
    if (!g_handlerInstalled) return;
    sigaction(g_snapshotSignal, &g_previousAction, nullptr);
    g_handlerInstalled = false;
    g_snapshotSignal = 0;
}

size_t CaptureOtherThreads(uint32_t selfThread, int timeoutMs) {
    std::atomic_ref<int>(g_releaseWord).store(0, std::memory_order_release);
    const size_t count = ListThreads(selfThread);
    g_snapshotCount.store(count, std::memory_order_release);
    g_captureState.store(kCapturing, std::memory_order_release);

    const pid_t process = getpid();
    const int snapshotSignal = g_handlerInstalled ? g_snapshotSignal : 0;
    for (size_t i = 0; i < count; ++i) {
        // A thread that blocks the signal would never answer: do not wait
        // for it.
        const uint32_t thread = g_snapshots[i].m_threadId;
        if (snapshotSignal == 0 || BlocksSignal(thread, snapshotSignal) ||
            syscall(SYS_tgkill, process, thread, snapshotSignal) != 0)
            g_slotStates[i].store(kGivenUp, std::memory_order_release);
    }

    const int64_t deadline = MonotonicMs() + (timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        bool waiting = false;
        for (size_t i = 0; i < count && !waiting; ++i) {
            const int state = g_slotStates[i].load(std::memory_order_acquire);
            waiting = state == kRequested || state == kCopying;
        }
        if (!waiting || MonotonicMs() >= deadline) break;
        SleepMs(1);
    }

    for (size_t i = 0; i < count; ++i) {
        int expected = kRequested;
        if (g_slotStates[i].compare_exchange_strong(expected, kGivenUp, std::memory_order_acq_rel)) {
            // No answer: the thread blocks the signal or is busy in the kernel.
        } else {
            // A thread that began to copy finishes in a moment.
            while (g_slotStates[i].load(std::memory_order_acquire) == kCopying) SleepMs(1);
        }
        if (g_slotStates[i].load(std::memory_order_acquire) == kGivenUp)
            PointersFromSyscallFile(g_snapshots[i]);
    }
    g_captureState.store(kIdle, std::memory_order_release);
    return count;
}

const ThreadSnapshot* GetThreadSnapshots() {
    return g_snapshots;
}

void ReleaseOtherThreads() {
    std::atomic_ref<int>(g_releaseWord).store(1, std::memory_order_release);
    syscall(SYS_futex, &g_releaseWord, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

} // namespace kyv::crash::detail
