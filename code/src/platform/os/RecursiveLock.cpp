#include "platform/os/RecursiveLock.h"

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kyv::os {

namespace {

// The holder of a heap lock usually leaves within a few hundred cycles:
// spin about that long before going to sleep. Measured with the shared-heap
// benchmark: 20 rounds halve the time per pair of two to four threads
// against no spinning, while 100 rounds make it worse than none.
constexpr int kSpinCount = 20;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

void RecursiveLock::EnterContended() {
    for (int i = 0; i < kSpinCount; ++i) {
        CpuRelax();
        uint32_t expected = kFree;
        if (State().load(std::memory_order_relaxed) == kFree &&
            State().compare_exchange_weak(expected, kLocked, std::memory_order_acquire,
                                          std::memory_order_relaxed))
            return;
    }
    // Mark the lock contended so that the holder's Leave wakes a sleeper. A
    // thread that takes the lock this way keeps the mark, so its own Leave
    // wakes the next sleeper in turn.
    while (State().exchange(kContended, std::memory_order_acquire) != kFree)
        syscall(SYS_futex, &m_state, FUTEX_WAIT_PRIVATE, kContended, nullptr, nullptr, 0);
}

void RecursiveLock::WakeOne() {
    syscall(SYS_futex, &m_state, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace kyv::os
