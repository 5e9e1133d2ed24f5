#pragma once
// A recursive lock for short critical sections on hot paths (the memory
// heaps). Entering and leaving without contention are inline: one atomic
// step each, and none at all while the process has a single thread. A
// thread that finds the lock taken spins briefly, then sleeps on a futex.
// Any thread may use it; Leave must come from the thread that entered.
#include <atomic>
#include <cassert>
#include <cstdint>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define KYV_HAVE_SINGLE_THREADED 1
#endif

#if !defined(__x86_64__) && !defined(__aarch64__)
#include <pthread.h>
#endif

namespace kyv::os {

class RecursiveLock {
public:
    RecursiveLock() = default;
    ~RecursiveLock() { assert(m_depth == 0); }
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void Enter() {
        const uintptr_t self = ThreadTag();
        // Only this thread ever stores its own tag, so a stale read can never
        // match by mistake.
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        if (IsSingleThreaded()) {
            // No other thread exists to hold the lock or to see this store;
            // creating one publishes it.
            assert(State().load(std::memory_order_relaxed) == kFree);
            State().store(kLocked, std::memory_order_relaxed);
        } else {
            uint32_t expected = kFree;
            if (!State().compare_exchange_strong(expected, kLocked, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
                EnterContended();
        }
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }

    bool TryEnter() {
        const uintptr_t self = ThreadTag();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        uint32_t expected = kFree;
        if (!State().compare_exchange_strong(expected, kLocked, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }

    void Leave() {
        assert(m_owner.load(std::memory_order_relaxed) == ThreadTag() && m_depth > 0);
        if (--m_depth != 0) return;
        m_owner.store(0, std::memory_order_relaxed);
        if (IsSingleThreaded()) {
            // Without other threads there is nobody to wake.
            State().store(kFree, std::memory_order_relaxed);
            return;
        }
        if (State().exchange(kFree, std::memory_order_release) == kContended) WakeOne();
    }

    // True when the calling thread holds the lock.
    bool IsHeldByCurrentThread() const { return m_owner.load(std::memory_order_relaxed) == ThreadTag(); }

private:
    enum : uint32_t { kFree = 0, kLocked = 1, kContended = 2 };

    // A value unique to each live thread and never 0: its thread pointer.
    static uintptr_t ThreadTag() {
#if defined(__x86_64__) || defined(__aarch64__)
        return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
        return static_cast<uintptr_t>(pthread_self());
#endif
    }

    static bool IsSingleThreaded() {
#ifdef KYV_HAVE_SINGLE_THREADED
        return __libc_single_threaded != 0;
#else
        return false;
#endif
    }

    std::atomic_ref<uint32_t> State() {
        return std::atomic_ref<uint32_t>(m_state);
    }

    void EnterContended();
    void WakeOne();

    alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t m_state = kFree; // a futex word
    uint32_t m_depth = 0;              // entries of the owner; touched only by the owner
    std::atomic<uintptr_t> m_owner{0}; // the owner's tag, 0 when free
};

} // namespace kyv::os
