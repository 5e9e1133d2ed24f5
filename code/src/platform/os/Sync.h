#pragma once
// Locks and events of the platform layer: a recursive critical section and
// Windows-style events (auto-reset or manual-reset) that a thread can wait on,
// alone or two at a time.
#include <cstdint>

namespace kyv::os {

// Recursive mutual exclusion; the same thread may enter several times.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    bool TryEnter();
    void Leave();

private:
    alignas(16) unsigned char m_storage[64];
};

// Scoped Enter/Leave.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~ScopedLock() { m_cs.Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& m_cs;
};

// An event object. An auto-reset event releases one waiter per Set and then
// returns to non-signalled; a manual-reset event stays signalled until Reset.
class Event {
public:
    enum class Reset { Auto, Manual };
    Event(Reset mode, bool initiallySignalled);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    void Set();
    void ResetEvent();
    // Waits up to timeoutMs milliseconds (negative: forever). True when signalled.
    bool Wait(int timeoutMs = -1);

    // Waits until one of the events is signalled and returns its index
    // (the lowest index wins when several are); -1 on timeout.
    static int WaitAny(Event* const* events, int count, int timeoutMs = -1);

private:
    bool TryConsume();
    int m_fd = -1;
    Reset m_mode;
};

} // namespace kyv::os
