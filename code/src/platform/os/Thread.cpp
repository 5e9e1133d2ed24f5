/*
 * Wraps POSIX threads. Start packs function and argument into a heap record, because its own frame
 * may be gone before the new thread reads them; ThreadEntry takes the record over and runs the
 * function. From then until Join, m_started marks a thread that still has to be joined, even if
 * its function has already returned.
 */
#include "platform/os/Thread.h"

#include <cstring>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace kyv::os {

namespace {
struct StartRecord {
    ThreadFunction function;
    void* argument;
};

void* ThreadEntry(void* raw) {
    // Copied and freed before the call, so the record does not leak if the function ends the
    // thread itself.
    StartRecord record = *static_cast<StartRecord*>(raw);
    delete static_cast<StartRecord*>(raw);
    record.function(record.argument);
    return nullptr;
}
} // namespace

// Blocks until the thread's function returns.
Thread::~Thread() { Join(); }

bool Thread::Start(ThreadFunction function, void* argument, size_t stackSize) {
    if (m_started || !function) return false;
    auto* record = new (std::nothrow) StartRecord{function, argument};
    if (!record) return false;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize) {
        // Sanitizers need more stack than the game's own code does.
        size_t minimum = size_t(PTHREAD_STACK_MIN) > 0x40000 ? size_t(PTHREAD_STACK_MIN) : 0x40000;
        pthread_attr_setstacksize(&attr, stackSize < minimum ? minimum : stackSize);
    }
    pthread_t id;
    int rc = pthread_create(&id, &attr, ThreadEntry, record);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread was created to take the record over, so it is freed here.
        delete record;
        return false;
    }
    m_id = ThreadId(id);
    m_started = true;
    return true;
}

void Thread::Join() {
    if (!m_started) return;
    pthread_join(pthread_t(m_id), nullptr);
    m_started = false;
}

ThreadId CurrentThreadId() { return ThreadId(pthread_self()); }

uint32_t KernelThreadId() {
    // Cached per thread: the system call costs more than the guard it serves.
    thread_local uint32_t t_id = 0;
    if (t_id == 0) {
        const pid_t id = gettid();
        // The fallback is 1 because 0 means "not asked yet".
        t_id = id > 0 ? uint32_t(id) : 1u;
    }
    return t_id;
}

void SetThreadName(ThreadId thread, const char* name) {
    if (!name) return;
    char cut[16];
    std::strncpy(cut, name, sizeof(cut) - 1);
    cut[sizeof(cut) - 1] = 0;
    pthread_setname_np(pthread_t(thread), cut);
}

void YieldThread() { sched_yield(); }

void SleepMs(uint32_t milliseconds) {
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in ts, so the loop sleeps just the remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

} // namespace kyv::os
