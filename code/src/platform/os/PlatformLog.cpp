/*
 * Formats a message into a buffer on the caller's stack and passes it to the handler held in one
 * atomic pointer.
 */
#include "platform/os/PlatformLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace kyv::os {

namespace {
std::atomic<PlatformLogFn> g_handler{nullptr};
} // namespace

void SetPlatformLogHandler(PlatformLogFn handler) {
    g_handler.store(handler, std::memory_order_release);
}

PlatformLogFn GetPlatformLogHandler() {
    return g_handler.load(std::memory_order_acquire);
}

void PlatformLog(PlatformLogLevel level, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    if (written < 0)
        text[0] = 0;
    // A single load serves both the test and the call, so a handler removed in between cannot turn
    // into a null call.
    if (PlatformLogFn handler = GetPlatformLogHandler())
        handler(level, text);
    else
        std::fprintf(stderr, "%s\n", text);
}

} // namespace kyv::os
