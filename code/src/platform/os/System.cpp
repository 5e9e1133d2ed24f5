/*
 * Answers each query straight from the system and keeps nothing between calls. Counter values are
 * nanoseconds, so the difference of two of them divided by the constant frequency gives seconds.
 * The environment variable is checked before the tracer, so a set one spares reading the proc
 * file.
 */
#include "platform/os/System.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace kyv::os {

uint64_t QueryCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t QueryCounterFrequency() { return 1000000000ull; }

int GetProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
    return CPU_COUNT(&set);
}

bool IsDebuggerPresent() {
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    // One byte stays free for the terminator that strstr needs.
    ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
    close(fd);
    if (n <= 0) return false;
    buffer[n] = 0;
    const char* tracer = std::strstr(buffer, "TracerPid:");
    if (!tracer) return false;
    // Skips the 10 characters of "TracerPid:"; atoi passes over the tab after it, so
    // "TracerPid:\t0" means no tracer.
    return std::atoi(tracer + 10) != 0;
}

bool DebugOutputWanted() {
    const char* env = std::getenv("KYV_DEBUG_OUTPUT");
    return (env && *env && std::strcmp(env, "0") != 0) || IsDebuggerPresent();
}

void OutputDebugText(const char* text) {
    if (!text) return;
    std::fputs(text, stderr);
}

LocalTime GetLocalTime() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm parts;
    time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &parts);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                     parts.tm_min,         parts.tm_sec,     int(tv.tv_usec / 1000)};
}

} // namespace kyv::os
