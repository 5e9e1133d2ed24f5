// Stop requests through SIGINT and SIGTERM, and the watcher that ends a
// process which does not answer one in time.
#include "platform/os/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

namespace kyv::os {

namespace {

constexpr char kWakeByte = 1; // a signal came
constexpr char kQuitByte = 0; // the watcher ends
constexpr int kPollSliceMs = 20;

std::atomic<bool> g_stopRequested{false};
std::atomic<int> g_stopSignal{0};
std::atomic<uint8_t> g_phase{uint8_t(StopPhase::Starting)};
std::atomic<uint32_t> g_phaseChanges{0}; // raised by every change of phase
std::atomic<uint32_t> g_loopEnds{0};     // raised each time the phase leaves Running
// g_loopEnds when the latest request came: a later loop end answers it.
std::atomic<uint32_t> g_loopEndsAtRequest{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

// The handler writes to g_pipe[1]; both ends stay valid while installed.
int g_pipe[2] = {-1, -1};
pthread_t g_watcher{};
bool g_installed = false;
uint32_t g_graceMs = kStopGraceMs;
struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};

extern "C" void OnStopSignal(int signal) {
    const int savedErrno = errno;
    g_loopEndsAtRequest.store(g_loopEnds.load(std::memory_order_acquire), std::memory_order_relaxed);
    g_stopSignal.store(signal, std::memory_order_relaxed);
    g_stopRequested.store(true, std::memory_order_release);
    // Non-blocking: with the pipe full the watcher has been woken already.
    const char byte = kWakeByte;
    const int fd = g_pipe[1];
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = savedErrno;
}

uint64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

// Reads one byte when one is ready within timeoutMs. -1: nothing came;
// otherwise the byte, or kQuitByte when the pipe was closed.
int ReadByte(int timeoutMs) {
    pollfd entry{g_pipe[0], POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready <= 0) return -1;
    char byte = kQuitByte;
    const ssize_t n = ::read(g_pipe[0], &byte, 1);
    if (n < 0) return errno == EINTR || errno == EAGAIN ? -1 : kQuitByte;
    return n == 0 ? kQuitByte : byte;
}

[[noreturn]] void EndProcess() {
    char text[160];
    const int length = std::snprintf(
        text, sizeof(text), "Stop request (signal %d) not answered within %u ms: the process ends now\n",
        g_stopSignal.load(std::memory_order_relaxed), g_graceMs);
    if (length > 0)
        (void)!::write(STDERR_FILENO, text,
                       size_t(length) < sizeof(text) ? size_t(length) : sizeof(text) - 1);
    ::_exit(kStopExitCode);
}

// Watches the latest request until the main loop has ended since it came.
// Meanwhile each phase the program is in has the grace time to move on (a
// start to reach the loop, the loop to end; a request made after the loop,
// the shutdown to end the process); one that does not ends the process.
// False when the watcher is to end.
bool WatchRequest() {
    uint32_t loopEnds = g_loopEndsAtRequest.load(std::memory_order_relaxed);
    uint32_t changes = g_phaseChanges.load(std::memory_order_acquire);
    uint64_t deadline = NowMs() + g_graceMs;
    for (;;) {
        if (g_loopEnds.load(std::memory_order_acquire) != loopEnds) {
            // Answered, unless a later request came after that loop end.
            const uint32_t later = g_loopEndsAtRequest.load(std::memory_order_relaxed);
            if (later == loopEnds) return true;
            loopEnds = later;
            deadline = NowMs() + g_graceMs;
        }
        const uint32_t nowChanges = g_phaseChanges.load(std::memory_order_acquire);
        if (nowChanges != changes) {
            changes = nowChanges; // moved on: the next phase has its own grace time
            deadline = NowMs() + g_graceMs;
        }
        const uint64_t now = NowMs();
        if (now >= deadline) EndProcess();
        const uint64_t left = deadline - now;
        // Further signals only wake the poll; the first request's time runs on.
        if (ReadByte(left < kPollSliceMs ? int(left) : kPollSliceMs) == kQuitByte) return false;
    }
}

void* WatchStopRequests(void*) {
    for (;;) {
        const int byte = ReadByte(-1);
        if (byte == kQuitByte) return nullptr;
        if (byte < 0) continue;
        if (!WatchRequest()) return nullptr;
    }
}

void ClosePipe() {
    for (int& fd : g_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

} // namespace

bool InstallStopSignals(uint32_t graceMs) {
    if (g_installed) return true;
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    g_graceMs = graceMs;
    g_phase.store(uint8_t(StopPhase::Starting), std::memory_order_release);
    if (pthread_create(&g_watcher, nullptr, WatchStopRequests, nullptr) != 0) {
        ClosePipe();
        return false;
    }
    pthread_setname_np(g_watcher, "stop watcher");

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted waits and reads elsewhere go on as if nothing happened.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_previousInt);
    sigaction(SIGTERM, &action, &g_previousTerm);
    g_installed = true;
    return true;
}

void RemoveStopSignals() {
    if (!g_installed) return;
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
    const char byte = kQuitByte;
    // The pipe is non-blocking for the handler; the watcher drains it, so a
    // full pipe only delays the quit byte by a poll slice.
    while (::write(g_pipe[1], &byte, 1) != 1 && (errno == EAGAIN || errno == EINTR)) ::usleep(1000);
    pthread_join(g_watcher, nullptr);
    ClosePipe();
    g_installed = false;
}

bool AreStopSignalsInstalled() {
    return g_installed;
}

void SetStopPhase(StopPhase phase) {
    const uint8_t previous = g_phase.exchange(uint8_t(phase), std::memory_order_acq_rel);
    if (previous == uint8_t(phase)) return;
    // The loop end before the change: a watcher that sees the change sees it.
    if (previous == uint8_t(StopPhase::Running)) g_loopEnds.fetch_add(1, std::memory_order_release);
    g_phaseChanges.fetch_add(1, std::memory_order_release);
}

StopPhase GetStopPhase() {
    return StopPhase(g_phase.load(std::memory_order_acquire));
}

bool IsStopRequested() {
    return g_stopRequested.load(std::memory_order_acquire);
}

int GetStopSignal() {
    return g_stopSignal.load(std::memory_order_relaxed);
}

void RequestStop() {
    g_stopRequested.store(true, std::memory_order_release);
}

void ClearStopRequest() {
    g_stopRequested.store(false, std::memory_order_release);
    g_stopSignal.store(0, std::memory_order_relaxed);
}

} // namespace kyv::os
