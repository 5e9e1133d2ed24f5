#pragma once
// The real-time clock and the frame clock that the main loop advances once per
// pass.
#include <cstdint>

namespace kyv {

class Timer {
public:
    // Reads the high-resolution counter and advances the real time and the
    // delta accumulator.
    static void Update();
    // The main loop's per-pass step: frame time stamp = real time, frame
    // counter + 1, frame delta = accumulated delta, accumulator = 0.
    static void BeginPass();
};

float GetRealTime();        // seconds since start-up, in steps of 1/4096
float GetFrameTimeStamp();  // real time taken at the start of the current pass
float GetFrameDelta();      // real seconds accumulated before the current pass
uint32_t GetFrameCounter(); // passes of the main loop so far

} // namespace kyv
