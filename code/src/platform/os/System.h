#pragma once
// Process and system facts: the high-resolution counter, processors, the
// debugger, local time.
#include <cstdint>

namespace kyv::os {

uint64_t QueryCounter();          // monotonic ticks
uint64_t QueryCounterFrequency(); // ticks per second

// Processors in the process's affinity mask; 0 when it cannot be read.
int GetProcessorCount();

// True when a debugger (a tracer) is attached to the process.
bool IsDebuggerPresent();
// Writes text to the debugger's output: stderr while a debugger is attached or
// KYV_DEBUG_OUTPUT is set in the environment; otherwise nothing.
void OutputDebugText(const char* text);
bool DebugOutputWanted();

struct LocalTime {
    int year, month, day, hour, minute, second, milliseconds;
};
LocalTime GetLocalTime();

} // namespace kyv::os
