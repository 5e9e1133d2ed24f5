#pragma once
// The platform layer's own messages (a window or context that cannot be made,
// a shader the driver refuses) go to one handler, which the core installs
// when its log starts and removes when the log ends. Without a handler they
// go to stderr. Any thread.
#include <cstdint>

namespace kyv::os {

enum class PlatformLogLevel : uint32_t { Info = 0, Warning = 1, Error = 2 };
using PlatformLogFn = void (*)(PlatformLogLevel level, const char* text);

// Null removes the handler.
void SetPlatformLogHandler(PlatformLogFn handler);
PlatformLogFn GetPlatformLogHandler();

// Formats the message (at most 2047 characters are kept) and hands it on.
void PlatformLog(PlatformLogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace kyv::os
