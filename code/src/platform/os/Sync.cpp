/*
 * Builds a recursive lock on a pthread mutex kept in raw member storage, and events on eventfd
 * descriptors. A wait on one event is a WaitAny over an array of one. WaitAny tries to consume a
 * signal before it sleeps in poll, and tries again after waking, because another thread may have
 * taken the signal first.
 */
#include "platform/os/Sync.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace kyv::os {

static_assert(sizeof(pthread_mutex_t) <= 64, "critical section storage too small");

static pthread_mutex_t* AsMutex(unsigned char* storage) {
    return reinterpret_cast<pthread_mutex_t*>(storage);
}

CriticalSection::CriticalSection() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (m_storage) pthread_mutex_t, &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() { pthread_mutex_destroy(AsMutex(m_storage)); }
void CriticalSection::Enter() { pthread_mutex_lock(AsMutex(m_storage)); }
bool CriticalSection::TryEnter() { return pthread_mutex_trylock(AsMutex(m_storage)) == 0; }
void CriticalSection::Leave() { pthread_mutex_unlock(AsMutex(m_storage)); }

// Events are eventfd counters: Set writes 1, a signalled event is a readable
// descriptor. An auto-reset wait consumes the counter (one waiter wins the
// read, the others go back to waiting); a manual-reset wait leaves it.
Event::Event(Reset mode, bool initiallySignalled) : m_mode(mode) {
    m_fd = eventfd(initiallySignalled ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Event::~Event() {
    if (m_fd >= 0) close(m_fd);
}

void Event::Set() {
    if (m_fd < 0) return;
    uint64_t one = 1;
    ssize_t r;
    do {
        r = write(m_fd, &one, sizeof(one));
    } while (r < 0 && errno == EINTR);
}

// On an unsignalled event the non-blocking read fails with EAGAIN, which ends the loop.
void Event::ResetEvent() {
    if (m_fd < 0) return;
    uint64_t value;
    ssize_t r;
    do {
        r = read(m_fd, &value, sizeof(value));
    } while (r < 0 && errno == EINTR);
}

bool Event::TryConsume() {
    if (m_mode == Reset::Manual) {
        pollfd p{m_fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }
    uint64_t value;
    ssize_t r;
    do {
        // One read returns the whole counter and zeroes it: three Sets before a wait leave 3, yet
        // release a single waiter.
        r = read(m_fd, &value, sizeof(value));
    } while (r < 0 && errno == EINTR);
    return r == sizeof(value);
}

bool Event::Wait(int timeoutMs) {
    Event* self = this;
    return WaitAny(&self, 1, timeoutMs) == 0;
}

static int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Returns the index of the consumed event, the lowest when several are signalled, or -1 on
// timeout, on error or for a count outside 1 to 8.
int Event::WaitAny(Event* const* events, int count, int timeoutMs) {
    if (count <= 0 || count > 8) return -1;
    // The deadline is fixed once, so retries don't lengthen the wait: a 100 ms wait that loses a
    // signal after 30 ms polls for 70 more. A negative timeout waits without limit.
    const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        for (int i = 0; i < count; ++i) {
            if (events[i]->m_fd >= 0 && events[i]->TryConsume()) return i;
        }
        pollfd fds[8];
        // poll ignores negative descriptors, so an event without an eventfd never ends the wait.
        for (int i = 0; i < count; ++i) fds[i] = pollfd{events[i]->m_fd, POLLIN, 0};
        int wait = -1;
        if (deadline >= 0) {
            int64_t left = deadline - NowMs();
            if (left <= 0) return -1;
            wait = int(left);
        }
        int r = poll(fds, nfds_t(count), wait);
        if (r == 0) return -1;
        if (r < 0 && errno != EINTR) return -1;
    }
}

} // namespace kyv::os
