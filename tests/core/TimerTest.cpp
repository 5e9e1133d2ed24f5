/*
 * Checks the real-time clock, the per-frame pass, the stack of startup timings, and the game timer
 * that turns real deltas into game deltas under its cvars. Clock tests set a start value and a
 * frequency and then feed counter values, so their results are exact and do not depend on the
 * machine. The clock and the cvars are shared by the whole program, so the tests that change them
 * put the old values back, and the startup tests count from the depth they find. GameTimer objects
 * are local to each test.
 */
#include "core/Timer.h"

#include "core/Kernel.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using kyv::GameTimer;
using kyv::Timer;

// Drives the real-time clock with made-up counter values and puts the real
// clock back afterwards.
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = Timer::SaveClock(); }
    void TearDown() override { Timer::RestoreClock(m_saved); }
    Timer::ClockState m_saved{};
};

TEST_F(TimerTest, RealTimeReadsExactlyOneAfterOneSecondOfTicks) {
    // Several frequencies do not divide evenly into 4096 steps, so the remainder of each update
    // has to be carried on. At frequency 3 the first update is 1 tick, or 1365.33 steps, and the
    // second is 2 ticks, or 2730.67. Dropping both fractions would end at 4095 steps, just short
    // of one second.
    const uint64_t frequencies[] = {1000000000ull, 3579545ull, 10000000ull, 4096ull, 1000ull, 3ull};
    for (uint64_t frequency : frequencies) {
        SCOPED_TRACE(frequency);
        // Starting at 777 and not at 0 shows that just the distance from the start value counts.
        Timer::StartClock(777, frequency);
        // Split into uneven updates: only the total counts.
        Timer::UpdateFromCounter(777 + frequency / 3);
        Timer::UpdateFromCounter(777 + frequency);
        EXPECT_EQ(kyv::GetRealTime(), 1.0f);
    }
}

TEST_F(TimerTest, RealTimeMovesInWholeStepsOf1Over4096) {
    const uint64_t frequency = 1000000000ull; // one step is 244140.625 ticks
    struct Case {
        uint64_t ticks;
        uint64_t steps;
    };
    // Steps are rounded down. The second one is due at 488281.25 ticks, so 488281 still gives 1
    // and 488282 gives 2. One tick before the full second the clock still shows 4095.
    const Case cases[] = {{0, 0}, {244140, 0}, {244141, 1}, {488281, 1}, {488282, 2}, {999999999, 4095}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        Timer::StartClock(0, frequency);
        Timer::UpdateFromCounter(c.ticks);
        EXPECT_EQ(kyv::GetRealTime(), float(c.steps) / 4096.0f);
    }
}

TEST_F(TimerTest, LongSessionsKeepTheirResolution) {
    // Sixty days of nanosecond ticks: ticks x 4096 no longer fits 64 bits.
    const uint64_t frequency = 1000000000ull;
    // This is 5.184e15 ticks. Times 4096 that is about 2.12e19, above the 64-bit limit of about
    // 1.84e19.
    const uint64_t sixtyDays = 60ull * 86400ull * frequency;
    Timer::StartClock(5, frequency);
    Timer::UpdateFromCounter(5 + sixtyDays / 2);
    Timer::UpdateFromCounter(5 + sixtyDays);
    // Whole seconds of this size are below 2^24 and thus exact in a float, so the comparison needs
    // no tolerance.
    EXPECT_EQ(kyv::GetRealTime(), 5184000.0f);
}

TEST_F(TimerTest, BeginPassTakesTheAccumulatedDelta) {
    // At 1000 ticks per second one tick is a millisecond. The two updates add 250 and 250 ticks,
    // and the pass receives their sum, 0.5 seconds.
    Timer::StartClock(100, 1000);
    // The frame counter belongs to the whole program and may already have advanced, so it is
    // checked relative to this value.
    const uint32_t counter = kyv::GetFrameCounter();
    Timer::UpdateFromCounter(350);
    Timer::UpdateFromCounter(600);
    Timer::BeginPass();
    EXPECT_FLOAT_EQ(kyv::GetFrameDelta(), 0.5f);
    EXPECT_EQ(kyv::GetFrameTimeStamp(), 0.5f);
    EXPECT_EQ(kyv::GetFrameCounter(), counter + 1);

    // Nothing accumulated since: the next pass has no delta.
    Timer::BeginPass();
    EXPECT_EQ(kyv::GetFrameDelta(), 0.0f);
    EXPECT_EQ(kyv::GetFrameTimeStamp(), 0.5f);
    EXPECT_EQ(kyv::GetFrameCounter(), counter + 2);

    // A counter value behind the last one adds nothing and does not become
    // the reference of the next update.
    Timer::UpdateFromCounter(400);
    // The distance is taken from 600, the last accepted value: 250 ticks, or 0.25 seconds. With
    // 400 as the reference it would be 0.45.
    Timer::UpdateFromCounter(850);
    Timer::BeginPass();
    EXPECT_FLOAT_EQ(kyv::GetFrameDelta(), 0.25f);
    EXPECT_EQ(kyv::GetFrameTimeStamp(), 0.75f);
}

TEST_F(TimerTest, RealClockAdvances) {
    Timer::Update();
    const float before = kyv::GetRealTime();
    Timer::Update();
    // Two updates in quick succession can fall into the same clock step, so the time may stay
    // equal but must not go back.
    EXPECT_GE(kyv::GetRealTime(), before);
}

TEST_F(TimerTest, StartupTimingBlocksNest) {
    // Blocks opened before this test may still be on the stack, so each index and count below is
    // relative to this depth.
    const int depth = kyv::GetStartupTimingDepth();
    kyv::BeginAppInitTiming();
    ASSERT_EQ(kyv::GetStartupTimingDepth(), depth + 1);
    // Entries are numbered from 0, so the block just opened sits at the old depth.
    const kyv::StartupTiming* outer = kyv::GetStartupTiming(depth);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(std::string(outer->name), "App initialization");
    EXPECT_EQ(outer->innerTime, 0.0f);

    ASSERT_TRUE(kyv::PushStartupTiming("inner"));
    const float inner = kyv::PopStartupTiming();
    EXPECT_GE(inner, 0.0f);
    // Closing a block adds its time to the innerTime of the block around it. That sum started at 0
    // and has one entry so far, so the values match exactly.
    EXPECT_EQ(outer->innerTime, inner);
    EXPECT_GE(kyv::PopStartupTiming(), inner);
    EXPECT_EQ(kyv::GetStartupTimingDepth(), depth);
    // After the last pop this index is past the top of the stack and yields null. The outer
    // pointer must not be used from here on.
    EXPECT_EQ(kyv::GetStartupTiming(depth), nullptr);
}

TEST_F(TimerTest, StartupTimingStackRefusesOverflowAndUnderflow) {
    const int depth = kyv::GetStartupTimingDepth();
    int pushed = 0;
    while (kyv::GetStartupTimingDepth() < kyv::kStartupTimingDepth) {
        ASSERT_TRUE(kyv::PushStartupTiming("block"));
        ++pushed;
    }
    // A refused push leaves the depth unchanged, so it must not be paired with a pop.
    EXPECT_FALSE(kyv::PushStartupTiming("one too many"));
    EXPECT_EQ(kyv::GetStartupTimingDepth(), kyv::kStartupTimingDepth);
    // Exactly the blocks pushed here are popped; one more would close a block that belongs to
    // someone else.
    for (int i = 0; i < pushed; ++i) kyv::PopStartupTiming();
    EXPECT_EQ(kyv::GetStartupTimingDepth(), depth);
    // Underflow can be tried just when the stack was empty at the start, since otherwise the extra
    // pop would remove an earlier block.
    if (depth == 0) {
        EXPECT_EQ(kyv::PopStartupTiming(), 0.0f);
        EXPECT_EQ(kyv::GetStartupTimingDepth(), 0);
    }
}

// The game timer's cvars are set through their setters (the registry may not
// be closed in a test program) and put back afterwards.
class GameTimerTest : public ::testing::Test {
protected:
    // The defaults are the neutral settings. The case tables fill this struct by position and
    // leave out trailing fields, which then keep their defaults, so changing the order of the
    // fields would silently change the meaning of those tables.
    struct Settings {
        int fixedStep = 0;
        float fixedValue = 0.04f;
        int avoidFrameClamp = 0;
        float timeScale = 1.0f;
        int uiPause = 0;
        int sysPause = 0;
    };

    void SetUp() override {
        // The current values have to be read before the neutral ones are applied, or TearDown
        // would restore the wrong settings.
        m_saved = Settings{kyv::g_timerFixedStep.GetInt(),       kyv::g_timerFixedValue.GetFloat(),
                           kyv::g_timerAvoidFrameClamp.GetInt(), kyv::g_timerTimeScale.GetFloat(),
                           kyv::g_timerUiPause.GetInt(),         kyv::g_timerSysPause.GetInt()};
        Apply(Settings{});
    }
    void TearDown() override { Apply(m_saved); }

    // Each call sets all six cvars, so nothing from an earlier table row carries over into the
    // next.
    static void Apply(const Settings& s) {
        kyv::g_timerFixedStep.SetInt(s.fixedStep);
        kyv::g_timerFixedValue.SetFloat(s.fixedValue);
        kyv::g_timerAvoidFrameClamp.SetInt(s.avoidFrameClamp);
        kyv::g_timerTimeScale.SetFloat(s.timeScale);
        kyv::g_timerUiPause.SetInt(s.uiPause);
        kyv::g_timerSysPause.SetInt(s.sysPause);
    }

    // Hands the event straight to the timer, so the timer need not be registered with the kernel.
    static void Resume(GameTimer& timer) { timer.HandleEvent(kyv::KernelEvent{kyv::EV_RESUME, 0, 0}); }

    Settings m_saved;
};

TEST_F(GameTimerTest, ComputeDeltaFollowsTheSettings) {
    struct Case {
        const char* name;
        Settings settings;
        float timeFactor;
        bool resumed;
        bool force;
        float realDelta;
        float expected;
    };
    // A pause gives 0 even right after a resume. Forcing lifts the pause but not the clamp, so 0.5
    // still becomes 0.1. After a resume the real delta is used, up to 0.1, in place of the fixed
    // step: 0.02 stays 0.02. The time scale cvar and the timer's own factor multiply: 0.04 * 0.5 *
    // 0.5 = 0.01.
    const Case cases[] = {
        {"long frame clamped", {}, 1.0f, false, false, 0.5f, 0.1f},
        {"short frame kept", {}, 1.0f, false, false, 0.05f, 0.05f},
        {"clamp avoided", {0, 0.04f, 1}, 1.0f, false, false, 0.5f, 0.5f},
        {"fixed step, long frame", {1, 0.04f}, 1.0f, false, false, 0.5f, 0.04f},
        {"fixed step, short frame", {1, 0.04f}, 1.0f, false, false, 0.001f, 0.04f},
        {"resume beats avoided clamp", {0, 0.04f, 1}, 1.0f, true, false, 0.5f, 0.1f},
        {"resume beats fixed step", {1, 0.04f}, 1.0f, true, false, 0.5f, 0.1f},
        {"resume with fixed step, short frame", {1, 0.04f}, 1.0f, true, false, 0.02f, 0.02f},
        {"ui pause", {0, 0.04f, 0, 1.0f, 1}, 1.0f, false, false, 0.05f, 0.0f},
        {"ui pause forced", {0, 0.04f, 0, 1.0f, 1}, 1.0f, false, true, 0.05f, 0.05f},
        {"system pause", {0, 0.04f, 0, 1.0f, 0, 1}, 1.0f, true, false, 0.05f, 0.0f},
        {"system pause forced", {0, 0.04f, 0, 1.0f, 0, 1}, 1.0f, false, true, 0.5f, 0.1f},
        {"time scale and factor", {1, 0.04f, 0, 0.5f}, 0.5f, false, false, 0.3f, 0.01f},
        {"time scale speeds up", {0, 0.04f, 0, 2.0f}, 1.0f, false, false, 0.05f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Apply(c.settings);
        // A new timer for each row keeps the time factor and the resume countdown of one case out
        // of the next.
        GameTimer timer;
        timer.SetTimeFactor(c.timeFactor);
        if (c.resumed) Resume(timer);
        EXPECT_FLOAT_EQ(timer.ComputeDelta(c.realDelta, c.force), c.expected);
    }
}

TEST_F(GameTimerTest, ResumeClampsTheNextThreeAdvances) {
    // With the ordinary clamp switched off, the resume countdown is what can shorten a long frame
    // here.
    Apply(Settings{0, 0.04f, 1});
    GameTimer timer;
    // Only the resume event starts the countdown.
    for (int id : {int(kyv::EV_START), int(kyv::EV_UPDATE), int(kyv::EV_PAUSE), int(kyv::EV_QUIT)})
        timer.HandleEvent(kyv::KernelEvent{id, 0, 0});
    EXPECT_EQ(timer.GetResumeCountdown(), 0);

    Resume(timer);
    // The countdown is read before each advance, so it shows 3, 2 and 1. The fourth advance then
    // passes the full 0.5.
    for (int left = 3; left > 0; --left) {
        EXPECT_EQ(timer.GetResumeCountdown(), left);
        timer.Advance(false, 0.5f, 0.0f);
        EXPECT_FLOAT_EQ(timer.GetDelta(), 0.1f);
    }
    EXPECT_EQ(timer.GetResumeCountdown(), 0);
    timer.Advance(false, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(timer.GetDelta(), 0.5f);
    // Three clamped frames and one full frame: 3 * 0.1 + 0.5 = 0.8.
    EXPECT_FLOAT_EQ(timer.GetGameTime(), 0.8f);
}

TEST_F(GameTimerTest, FixedStepAdvancesEvenly) {
    Apply(Settings{1, 0.04f});
    GameTimer timer;
    // The real deltas range from a long frame down to 0, and even the frame of 0 seconds moves the
    // game by a full fixed step.
    const float realDeltas[] = {0.5f, 0.001f, 0.04f, 0.2f, 0.0f};
    float stamp = 10.0f;
    for (float real : realDeltas) {
        timer.Advance(false, real, stamp);
        EXPECT_FLOAT_EQ(timer.GetDelta(), 0.04f);
        EXPECT_FLOAT_EQ(timer.GetInverseDelta(), 25.0f);
        // The real delta and the stamp are stored as given; the fixed step replaces the game delta
        // alone.
        EXPECT_EQ(timer.GetRealDelta(), real);
        EXPECT_EQ(timer.GetStamp(), stamp);
        stamp += 1.0f;
    }
    // 0.04 has no exact binary form, so five additions can miss 0.2 by a rounding error.
    EXPECT_NEAR(timer.GetGameTime(), 0.2f, 1e-6f);
}

TEST_F(GameTimerTest, UiPauseStopsTheGameUnlessForced) {
    Apply(Settings{0, 0.04f, 0, 1.0f, 1});
    GameTimer timer;
    timer.Advance(false, 0.03f, 1.0f);
    timer.Advance(false, 0.03f, 2.0f);
    EXPECT_EQ(timer.GetGameTime(), 0.0f);
    EXPECT_EQ(timer.GetDelta(), 0.0f);
    // A delta of 0 has an inverse of 0, so code that multiplies by the inverse gets 0 and not
    // infinity.
    EXPECT_EQ(timer.GetInverseDelta(), 0.0f);
    // The stamp keeps following the caller while the game stands still.
    EXPECT_EQ(timer.GetStamp(), 2.0f);

    timer.Advance(true, 0.03f, 3.0f);
    EXPECT_FLOAT_EQ(timer.GetGameTime(), 0.03f);
    EXPECT_FLOAT_EQ(timer.GetInverseDelta(), 1.0f / 0.03f);
}

TEST_F(GameTimerTest, ResetClearsAndJoinsTheKernelOnce) {
    kyv::Kernel* kernel = kyv::GetKernel();
    ASSERT_NE(kernel, nullptr);
    GameTimer timer;
    // Factor, countdown, times and frame counter are all moved off their initial values first, so
    // the checks after Reset prove that it clears them. The time factor goes back to 1, the others
    // to 0.
    timer.SetTimeFactor(0.25f);
    Resume(timer);
    timer.Advance(false, 0.05f, 4.0f);
    timer.IncrementFrameCounter();

    timer.Reset();
    const int32_t slot = timer.GetSlot();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(kernel->GetModule(slot), &timer);
    EXPECT_EQ(timer.GetGameTime(), 0.0f);
    EXPECT_EQ(timer.GetDelta(), 0.0f);
    EXPECT_EQ(timer.GetInverseDelta(), 0.0f);
    EXPECT_EQ(timer.GetRealDelta(), 0.0f);
    EXPECT_EQ(timer.GetStamp(), 0.0f);
    EXPECT_EQ(timer.GetTimeFactor(), 1.0f);
    EXPECT_EQ(timer.GetResumeCountdown(), 0);
    EXPECT_EQ(timer.GetFrameCounter(), 0);

    // A second Reset must find the timer already registered: it keeps its slot, and the module
    // count does not grow.
    const uint32_t modules = kernel->GetModuleCount();
    timer.Reset();
    EXPECT_EQ(timer.GetSlot(), slot);
    EXPECT_EQ(kernel->GetModuleCount(), modules);
    // The kernel holds the address of this local timer, so the slot has to be released before the
    // timer goes out of scope.
    kernel->RemoveModule(slot);
}

TEST_F(GameTimerTest, SetDeltaKeepsTheInverse) {
    GameTimer timer;
    timer.SetDelta(0.25f);
    EXPECT_EQ(timer.GetInverseDelta(), 4.0f);
    timer.SetDelta(0.0f);
    EXPECT_EQ(timer.GetInverseDelta(), 0.0f);
}

TEST(GameTimerCvars, LowViolenceFollowsItsCvar) {
    // This test has no fixture to restore the cvar, so the old value is saved and put back by
    // hand.
    const int saved = kyv::g_lowViolence.GetInt();
    kyv::g_lowViolence.SetInt(1);
    EXPECT_TRUE(kyv::IsLowViolence());
    kyv::g_lowViolence.SetInt(0);
    EXPECT_FALSE(kyv::IsLowViolence());
    kyv::g_lowViolence.SetInt(saved);
}

TEST(GameTimerCvars, RecordsCarryTheirNamesDefaultsAndFlags) {
    struct Case {
        kyv::Cvar* cvar;
        const char* name;
        const char* defaultText;
        kyv::CvarType type;
        uint32_t flags;
    };
    // Defaults are compared as text, so "1.00" and "1" would count as different even though they
    // are the same number.
    const Case cases[] = {
        {&kyv::g_timerFixedStep, "timer_fixedstep", "0", kyv::CVAR_INT, kyv::CVAR_SAVED},
        {&kyv::g_timerFixedValue, "timer_fixedvalue", "0.04", kyv::CVAR_FLOAT, kyv::CVAR_SAVED},
        {&kyv::g_timerAvoidFrameClamp, "timer_avoidFrameClamp", "0", kyv::CVAR_INT, 0},
        {&kyv::g_timerTimeScale, "timer_timeScale", "1.00", kyv::CVAR_FLOAT, 0},
        {&kyv::g_timerUiPause, "timer_uiPause", "0", kyv::CVAR_INT, 0},
        {&kyv::g_timerSysPause, "timer_sysPause", "0", kyv::CVAR_INT, 0},
        {&kyv::g_lowViolence, "lowViolence", "0", kyv::CVAR_INT, kyv::CVAR_SAVED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.cvar->GetName(), c.name);
        EXPECT_STREQ(c.cvar->GetDefault(), c.defaultText);
        EXPECT_EQ(c.cvar->GetType(), c.type);
        EXPECT_EQ(c.cvar->GetFlags(), c.flags);
    }
    // The fixed step is limited to 0..0.2 seconds.
    const float saved = kyv::g_timerFixedValue.GetFloat();
    // 5 is above the upper limit and is stored as 0.2; the call is not refused.
    kyv::g_timerFixedValue.SetFloat(5.0f);
    EXPECT_FLOAT_EQ(kyv::g_timerFixedValue.GetFloat(), 0.2f);
    kyv::g_timerFixedValue.SetFloat(saved);
}

} // namespace
