#pragma once
// Threads of the platform layer: creation with a stack size, join, names.
#include <cstddef>
#include <cstdint>

namespace kyv::os {

using ThreadId = uint64_t; // pthread_t of the thread
using ThreadFunction = void (*)(void* argument);

class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread; false when it cannot be created.
    bool Start(ThreadFunction function, void* argument, size_t stackSize = 0);
    // Waits for the thread to end. Does nothing when it was not started.
    void Join();
    bool IsRunning() const { return m_started; }
    ThreadId GetId() const { return m_id; }

private:
    ThreadId m_id = 0;
    bool m_started = false;
};

ThreadId CurrentThreadId();
// The kernel's id of the calling thread (gettid); never 0.
uint32_t KernelThreadId();
// Names a thread for debuggers and tools (cut to 15 characters, the system's limit).
void SetThreadName(ThreadId thread, const char* name);
// Gives up the rest of the time slice.
void YieldThread();
void SleepMs(uint32_t milliseconds);

} // namespace kyv::os
