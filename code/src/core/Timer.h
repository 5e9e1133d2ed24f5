#pragma once
// The real-time clock and the frame clock that the main loop advances once per
// pass, and the game timer that turns the real frame delta into the game's
// time step (pauses, the 0.1 second clamp, fixed step, time scale).
#include "core/Cvar.h"
#include "core/Kernel.h"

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

    // Clock internals. StartClock is the start-up step (last counter and
    // frequency taken, total ticks, real time and accumulator cleared);
    // UpdateFromCounter is Update with the counter value handed in. Tests
    // drive the clock through these and put the saved state back afterwards.
    static void StartClock(uint64_t counter, uint64_t frequency);
    static void UpdateFromCounter(uint64_t counter);

    struct ClockState {
        uint64_t frequency;
        uint64_t lastCounter;
        uint64_t totalTicks;
        float realTime;
        float deltaAccumulator;
        float frameTimeStamp;
        float frameDelta;
        uint32_t frameCounter;
    };
    static ClockState SaveClock();
    static void RestoreClock(const ClockState& state);
};

float GetRealTime();        // seconds since start-up, in steps of 1/4096
float GetFrameTimeStamp();  // real time taken at the start of the current pass
float GetFrameDelta();      // real seconds accumulated before the current pass
uint32_t GetFrameCounter(); // passes of the main loop so far

// The game timer. One program-wide instance (GetGameTimer) is reset once during
// start-up and advanced once per game frame; it is a kernel module only to hear
// the resume event, after which long frames are clamped for three advances.
class GameTimer : public KernelModule {
public:
    static constexpr float kMaxStep = 0.1f;
    static constexpr int32_t kResumeClampAdvances = 3;

    // Clears every field, sets the time factor to 1 and adds the timer to the
    // kernel's modules (once: the slot is kept across later resets).
    void Reset();
    // Resume (5) starts the countdown of clamped advances; other events are ignored.
    bool HandleEvent(const KernelEvent& event) override;
    // The game delta that an advance with this real delta would take.
    float ComputeDelta(float realDelta, bool force) const;
    // Takes one game step: the delta of ComputeDelta is added to the game time.
    void Advance(bool force, float realDelta, float stamp);

    float GetGameTime() const { return m_gameTime; }
    float GetStamp() const { return m_stamp; }
    float GetDelta() const { return m_delta; }
    float GetInverseDelta() const { return m_inverseDelta; }
    float GetRealDelta() const { return m_realDelta; }
    float GetTimeFactor() const { return m_timeFactor; }
    int32_t GetResumeCountdown() const { return m_resumeCountdown; }
    int32_t GetFrameCounter() const { return m_frameCounter; }
    int32_t GetSlot() const { return m_slot; }

    // Slow motion lowers the factor; saved games restore the time values.
    void SetTimeFactor(float factor) { m_timeFactor = factor; }
    void SetGameTime(float seconds) { m_gameTime = seconds; }
    void SetDelta(float seconds);
    void SetFrameCounter(int32_t frames) { m_frameCounter = frames; }
    void IncrementFrameCounter() { ++m_frameCounter; }

private:
    float m_gameTime = 0.0f;
    float m_stamp = 0.0f;
    float m_delta = 0.0f;
    float m_inverseDelta = 0.0f;
    float m_realDelta = 0.0f;
    float m_timeFactor = 1.0f;
    int32_t m_resumeCountdown = 0;
    int32_t m_frameCounter = 0;
    int32_t m_slot = -1;
};

GameTimer& GetGameTimer();

// True when the low-violence setting is on.
bool IsLowViolence();

// The start-up timing stack: named blocks with the real time at which they
// were opened and the time spent in blocks closed inside them.
struct StartupTiming {
    const char* name;
    float time;
    float innerTime;
};
static constexpr int kStartupTimingDepth = 8;

// Updates the real-time clock and opens the block "App initialization".
void BeginAppInitTiming();
// Opens a block; false (logged) when the stack is full.
bool PushStartupTiming(const char* name);
// Closes the innermost block and returns its duration in seconds, which is
// also added to the enclosing block's inner time; 0 when no block is open.
float PopStartupTiming();
int GetStartupTimingDepth();
// The open block at depth index (0 outermost); null outside the stack.
const StartupTiming* GetStartupTiming(int index);

// The timer's cvar records, read by the game timer on every call.
extern Cvar g_timerFixedStep;       // timer_fixedstep
extern Cvar g_timerFixedValue;      // timer_fixedvalue
extern Cvar g_timerAvoidFrameClamp; // timer_avoidFrameClamp
extern Cvar g_timerTimeScale;       // timer_timeScale
extern Cvar g_timerUiPause;         // timer_uiPause
extern Cvar g_timerSysPause;        // timer_sysPause
extern Cvar g_lowViolence;          // lowViolence

} // namespace kyv
