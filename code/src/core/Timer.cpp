/*
 * Keeps real time from a high-resolution counter, cuts it into one delta per main loop pass, and
 * derives the game's time step from a real delta. Timer::Update gathers elapsed ticks in one
 * shared clock record; Timer::BeginPass then publishes what has gathered since the previous pass,
 * so a pass sees only updates made before it. GameTimer receives its real delta as an argument of
 * Advance and reads no clock itself. The start-up stack stamps its blocks with the same real time,
 * which stands still between updates.
 */
#include "core/Timer.h"

#include "core/Log.h"
#include "platform/os/System.h"

#include <atomic>

namespace kyv {

Cvar g_timerFixedStep("timer_fixedstep", "0", "non-zero: the game delta is timer_fixedvalue", CVAR_SAVED);
Cvar g_timerFixedValue("timer_fixedvalue", "0.04", "the fixed game step in seconds", CVAR_SAVED, 0.0f, 0.2f);
Cvar g_timerAvoidFrameClamp("timer_avoidFrameClamp", "0",
                            "non-zero: long frames are not clamped to 0.1 second", 0, 0, 1);
Cvar g_timerTimeScale("timer_timeScale", "1.00", "multiplier of the game delta", 0, 0.0f, 1000.0f);
Cvar g_timerUiPause("timer_uiPause", "0", "non-zero: the game delta is 0 (the UI pauses the game)", 0, 0, 1);
Cvar g_timerSysPause("timer_sysPause", "0", "non-zero: the game delta is 0 (the system pauses the game)", 0,
                     0, 1);
Cvar g_lowViolence("lowViolence", "0", "the low-violence setting", CVAR_SAVED, 0, 1);

namespace {

// The real-time clock. The counters belong to the thread that updates the
// clock (the main thread); the published times are atomics because worker
// tasks and log lines of other threads read them without a lock.
struct RealTimeClock {
    uint64_t frequency = 0;
    uint64_t lastCounter = 0;
    uint64_t totalTicks = 0;
    float deltaAccumulator = 0.0f;
    std::atomic<float> realTime{0.0f};
    std::atomic<float> frameTimeStamp{0.0f};
    std::atomic<float> frameDelta{0.0f};
    std::atomic<uint32_t> frameCounter{0};
};

// Constant-initialised, so it is valid before any dynamic initialiser runs.
constinit RealTimeClock s_clock;

// Ticks converted to whole 1/4096 seconds. The product is formed in 128 bits,
// so a session of any length keeps the full resolution.
uint64_t TicksToSteps(uint64_t ticks, uint64_t frequency) {
    // For example, 15,000,000 ticks at 10,000,000 per second give 6144 steps, which is 1.5
    // seconds. In 64 bits the product would overflow from 2^52 ticks on.
    return uint64_t((static_cast<unsigned __int128>(ticks) * 4096u) / frequency);
}

// The start-up initialiser of the clock.
struct ClockStarter {
    ClockStarter() {
        // A clock already started by Update in an earlier initialiser keeps running; starting it
        // again would drop the time counted so far.
        if (s_clock.frequency == 0) Timer::StartClock(os::QueryCounter(), os::QueryCounterFrequency());
    }
};
ClockStarter s_clockStarter;

} // namespace

void Timer::StartClock(uint64_t counter, uint64_t frequency) {
    s_clock.frequency = frequency;
    s_clock.lastCounter = counter;
    s_clock.totalTicks = 0;
    s_clock.deltaAccumulator = 0.0f;
    s_clock.realTime.store(0.0f, std::memory_order_relaxed);
}

void Timer::UpdateFromCounter(uint64_t counter) {
    RealTimeClock& c = s_clock;
    if (c.frequency == 0) return;
    // The counter is monotonic; a value behind the last one adds nothing and
    // is not taken as the new reference, so no span is counted twice.
    if (counter < c.lastCounter) return;
    const uint64_t delta = counter - c.lastCounter;
    c.totalTicks += delta;
    c.lastCounter = counter;
    // Real time is derived afresh from the tick total, so the rounding of one update is not
    // carried into the next.
    const uint64_t steps = TicksToSteps(c.totalTicks, c.frequency);
    c.realTime.store(float(double(steps) / 4096.0), std::memory_order_relaxed);
    // Several updates may fall between two passes: deltas of 0.01 and 0.02 reach BeginPass as
    // 0.03.
    c.deltaAccumulator += float(double(delta) / double(c.frequency));
}

void Timer::Update() {
    // A caller from an earlier static initialiser than the clock's own starts it.
    if (s_clock.frequency == 0) StartClock(os::QueryCounter(), os::QueryCounterFrequency());
    UpdateFromCounter(os::QueryCounter());
}

// Belongs on the thread that updates the clock, since the accumulator is a plain float. Each
// published value is atomic only by itself, so another thread may see the new time stamp together
// with the old frame counter.
void Timer::BeginPass() {
    RealTimeClock& c = s_clock;
    c.frameTimeStamp.store(c.realTime.load(std::memory_order_relaxed), std::memory_order_relaxed);
    c.frameCounter.fetch_add(1, std::memory_order_relaxed);
    c.frameDelta.store(c.deltaAccumulator, std::memory_order_relaxed);
    c.deltaAccumulator = 0.0f;
}

Timer::ClockState Timer::SaveClock() {
    const RealTimeClock& c = s_clock;
    return ClockState{c.frequency,
                      c.lastCounter,
                      c.totalTicks,
                      c.realTime.load(std::memory_order_relaxed),
                      c.deltaAccumulator,
                      c.frameTimeStamp.load(std::memory_order_relaxed),
                      c.frameDelta.load(std::memory_order_relaxed),
                      c.frameCounter.load(std::memory_order_relaxed)};
}

void Timer::RestoreClock(const ClockState& state) {
    RealTimeClock& c = s_clock;
    c.frequency = state.frequency;
    c.lastCounter = state.lastCounter;
    c.totalTicks = state.totalTicks;
    c.realTime.store(state.realTime, std::memory_order_relaxed);
    c.deltaAccumulator = state.deltaAccumulator;
    c.frameTimeStamp.store(state.frameTimeStamp, std::memory_order_relaxed);
    c.frameDelta.store(state.frameDelta, std::memory_order_relaxed);
    c.frameCounter.store(state.frameCounter, std::memory_order_relaxed);
}

float GetRealTime() {
    return s_clock.realTime.load(std::memory_order_relaxed);
}
float GetFrameTimeStamp() {
    return s_clock.frameTimeStamp.load(std::memory_order_relaxed);
}
float GetFrameDelta() {
    return s_clock.frameDelta.load(std::memory_order_relaxed);
}
uint32_t GetFrameCounter() {
    return s_clock.frameCounter.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Game timer

void GameTimer::Reset() {
    m_gameTime = 0.0f;
    m_stamp = 0.0f;
    m_delta = 0.0f;
    m_inverseDelta = 0.0f;
    m_realDelta = 0.0f;
    m_timeFactor = 1.0f;
    m_resumeCountdown = 0;
    m_frameCounter = 0;
    // The slot is not cleared above: a timer already in the kernel is not added twice, while a
    // failed attempt leaves the slot negative and the next Reset tries again.
    if (m_slot >= 0) return;
    Kernel* kernel = GetKernel();
    if (!kernel) {
        KYV_LOG_ERROR("GameTimer: no kernel to join");
        return;
    }
    m_slot = kernel->AddModule(this);
    if (m_slot < 0) KYV_LOG_ERROR("GameTimer: the kernel refused the game timer module");
}

bool GameTimer::HandleEvent(const KernelEvent& event) {
    if (event.id == EV_RESUME) m_resumeCountdown = kResumeClampAdvances;
    return true;
}

float GameTimer::ComputeDelta(float realDelta, bool force) const {
    // The force flag overrides the two pause settings only; clamp, fixed step and scaling still
    // apply.
    if (!force && (g_timerUiPause.GetInt() != 0 || g_timerSysPause.GetInt() != 0)) return 0.0f;
    const float clamped = realDelta < kMaxStep ? realDelta : kMaxStep;
    float d;
    if (g_timerFixedStep.GetInt() != 0)
        d = g_timerFixedValue.GetFloat();
    else if (g_timerAvoidFrameClamp.GetInt() != 0)
        d = realDelta;
    else
        d = clamped;
    // Right after a resume the first frames are long whatever the settings.
    if (m_resumeCountdown != 0) d = clamped;
    // Scaling comes after the clamp, so the step may exceed 0.1: with a time factor of 1, a real
    // delta of 0.25 is cut to 0.1 and a time scale of 5 makes it 0.5.
    return d * m_timeFactor * g_timerTimeScale.GetFloat();
}

void GameTimer::Advance(bool force, float realDelta, float stamp) {
    const float d = ComputeDelta(realDelta, force);
    // Counted down after the delta is taken, so a countdown of 3 covers exactly three advances;
    // paused advances use it up too.
    if (m_resumeCountdown != 0) --m_resumeCountdown;
    m_gameTime += d;
    m_stamp = stamp;
    m_realDelta = realDelta;
    SetDelta(d);
}

void GameTimer::SetDelta(float seconds) {
    m_delta = seconds;
    // A delta of 0, as in a pause, gives an inverse of 0 instead of a division by zero; 0.04 gives
    // 25.
    m_inverseDelta = seconds != 0.0f ? 1.0f / seconds : 0.0f;
}

GameTimer& GetGameTimer() {
    static GameTimer timer;
    return timer;
}

bool IsLowViolence() {
    return g_lowViolence.GetInt() != 0;
}

// ---------------------------------------------------------------------------
// Start-up timing stack

namespace {
StartupTiming s_timings[kStartupTimingDepth];
int s_timingDepth = 0;
} // namespace

bool PushStartupTiming(const char* name) {
    if (s_timingDepth >= kStartupTimingDepth) {
        KYV_LOG_ERROR("Startup timing stack is full (%d blocks), \"%s\" not timed", kStartupTimingDepth,
                      name ? name : "");
        return false;
    }
    // Only the name pointer is stored, so the text must outlive the block. The time is that of the
    // latest Timer::Update, which this function does not call itself.
    s_timings[s_timingDepth++] = StartupTiming{name, GetRealTime(), 0.0f};
    return true;
}

float PopStartupTiming() {
    if (s_timingDepth <= 0) {
        KYV_LOG_WARNING("Startup timing stack is empty");
        return 0.0f;
    }
    Timer::Update();
    const StartupTiming& block = s_timings[--s_timingDepth];
    const float duration = GetRealTime() - block.time;
    // The whole duration goes to the direct parent: an outer block opened at 1.0 with an inner one
    // from 2.0 to 5.0 gets 3.0 of inner time, and closing it at 6.0 returns 5.0.
    if (s_timingDepth > 0) s_timings[s_timingDepth - 1].innerTime += duration;
    return duration;
}

void BeginAppInitTiming() {
    Timer::Update();
    PushStartupTiming("App initialization");
}

int GetStartupTimingDepth() {
    return s_timingDepth;
}

const StartupTiming* GetStartupTiming(int index) {
    return index >= 0 && index < s_timingDepth ? &s_timings[index] : nullptr;
}

} // namespace kyv
