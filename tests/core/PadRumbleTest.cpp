/*
 * Drives RumbleManager with fixed time steps and checks the speeds that reach the pads through
 * input::GetPadMotors. A test adds rumbles, calls Update to age them and send speeds, then reads
 * back both the motors and the entry counts. The cl_rumble setting, the pad motors and the game
 * timer live outside the manager, so tests that change them put them back.
 */
#include "core/PadRumble.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/Timer.h"
#include "platform/input/InputDevices.h"

namespace kyv {
namespace {

class PadRumbleTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first SetUp, so registration is closed before g_clRumble is set.
    static void SetUpTestSuite() { CloseCvarRegistration(); }
    void SetUp() override { g_clRumble.SetInt(1); }
    void TearDown() override {
        g_clRumble.SetInt(1);
        // Motor speeds outlive m_rumble, so they are zeroed here; otherwise the next test could
        // read this one's speeds.
        m_rumble.StopAll();
    }
    // The motor speeds last sent to the pad slot.
    static std::pair<int, int> Motors(int32_t pad) {
        uint16_t left = 0, right = 0;
        input::GetPadMotors(pad, left, right);
        return {left, right};
    }

    RumbleManager m_rumble;
};

TEST_F(PadRumbleTest, StrongestRumbleDrivesTheMotorsUntilItEnds) {
    m_rumble.AddScaled(-1, 0.5f, 0, 1.0f);
    m_rumble.AddScaled(-1, 0.8f, 0, 0.25f);
    // The conversion truncates: 0.5 gives 32767 (from 32767.5) and 0.8 gives 52428.
    const int weak = int(0.5f * 65535.0f);
    const int strong = int(0.8f * 65535.0f);

    m_rumble.Update(0.125f);
    EXPECT_EQ(Motors(0), std::make_pair(strong, strong));
    // The strong entry expires in this update and still counts in it.
    m_rumble.Update(0.125f);
    EXPECT_EQ(Motors(0), std::make_pair(strong, strong));
    EXPECT_EQ(m_rumble.GetCount(0), 1u);
    m_rumble.Update(0.125f);
    EXPECT_EQ(Motors(0), std::make_pair(weak, weak));
    // Three updates have used 0.375 of the weak entry's 1.0 second; five more steps of 0.125 bring
    // it to exactly zero. The expiring update still sends its speed, so one further update is
    // needed to see the motors stop.
    for (int i = 0; i < 5; ++i) m_rumble.Update(0.125f);
    EXPECT_EQ(m_rumble.GetCount(0), 0u);
    m_rumble.Update(0.125f);
    EXPECT_EQ(Motors(0), std::make_pair(0, 0));
}

TEST_F(PadRumbleTest, MotorsAreTakenSeparately) {
    m_rumble.AddTwoMotor(-1, 0.25f, 2, 1.0f, 1.0f); // right 0.25, left 1.0
    m_rumble.AddToPad(2, -1, 1.0f, 100, 40000);
    // A zero step sends the speeds without ageing the entries. Left is the larger of 65535 and
    // 100, right the larger of 16383 and 40000, so each motor follows a different entry.
    m_rumble.Update(0.0f);
    EXPECT_EQ(Motors(2), std::make_pair(65535, 40000));
    EXPECT_EQ(Motors(1), std::make_pair(0, 0));
}

TEST_F(PadRumbleTest, SameIdRestartsTheEntry) {
    m_rumble.AddToPad(1, 42, 0.1f, 1000, 1000);
    m_rumble.AddToPad(1, 42, 2.0f, 3000, 4000);
    ASSERT_EQ(m_rumble.GetCount(1), 1u);
    EXPECT_FLOAT_EQ(m_rumble.GetEntry(1, 0)->m_remaining, 2.0f);
    EXPECT_EQ(m_rumble.GetEntry(1, 0)->m_left, 3000);
    EXPECT_EQ(m_rumble.GetEntry(1, 0)->m_right, 4000);
    m_rumble.AddToPad(1, -1, 1.0f, 1, 1);
    m_rumble.AddToPad(1, -1, 1.0f, 1, 1); // anonymous rumbles always add
    EXPECT_EQ(m_rumble.GetCount(1), 3u);
}

TEST_F(PadRumbleTest, SeventeenthRumbleIsDropped) {
    for (int i = 0; i < 16; ++i) EXPECT_NE(m_rumble.AddToPad(3, i, 1.0f, 10, 10), nullptr);
    // Had this entry been accepted, its 60000 would show in the motor check below.
    EXPECT_EQ(m_rumble.AddToPad(3, 99, 1.0f, 60000, 60000), nullptr);
    EXPECT_EQ(m_rumble.GetCount(3), 16u);
    EXPECT_NE(m_rumble.AddToPad(3, 5, 1.0f, 20, 20), nullptr); // an existing id still updates
    m_rumble.Update(0.0f);
    EXPECT_EQ(Motors(3), std::make_pair(20, 20));
    EXPECT_EQ(m_rumble.AddToPad(4, -1, 1.0f, 1, 1), nullptr);
    EXPECT_EQ(m_rumble.AddToPad(-1, -1, 1.0f, 1, 1), nullptr);
}

TEST_F(PadRumbleTest, SwitchedOffMotorsStayStillWhileEntriesRunDown) {
    g_clRumble.SetInt(0);
    m_rumble.AddScaled(-1, 1.0f, 0, 0.5f);
    m_rumble.Update(0.25f);
    EXPECT_EQ(Motors(0), std::make_pair(0, 0));
    // The entry's 0.5 seconds are used up by two steps of 0.25, although nothing reached the
    // motors.
    m_rumble.Update(0.25f);
    EXPECT_EQ(m_rumble.GetCount(0), 0u);
}

TEST_F(PadRumbleTest, StopAllClearsEveryPad) {
    for (int pad = 0; pad < 4; ++pad) m_rumble.AddScaled(-1, 0.5f, pad, 5.0f);
    m_rumble.Update(0.0f);
    EXPECT_NE(Motors(3), std::make_pair(0, 0));
    // No Update follows, so StopAll itself has to send the zeros.
    m_rumble.StopAll();
    for (int pad = 0; pad < 4; ++pad) {
        EXPECT_EQ(m_rumble.GetCount(pad), 0u);
        EXPECT_EQ(Motors(pad), std::make_pair(0, 0));
    }
}

TEST_F(PadRumbleTest, UpdateRunsOnTheGameTimersRealDelta) {
    GameTimer& timer = GetGameTimer();
    const float savedDelta = timer.GetRealDelta();
    m_rumble.Add(-1, 0.5f, 0.3f); // the first player's pad (0 without an input system)
    timer.Advance(true, 0.2f, 0.0f);
    m_rumble.Update();
    EXPECT_EQ(m_rumble.GetCount(0), 1u);
    // The timer has not moved, so the same 0.2 is taken again: 0.3 falls to 0.1, then below zero,
    // and the entry goes.
    m_rumble.Update();
    EXPECT_EQ(m_rumble.GetCount(0), 0u);
    timer.Advance(true, savedDelta, 0.0f);
}

TEST(PadRumbleStrength, ConvertsAndClamps) {
    const struct {
        float strength;
        uint16_t speed;
    } cases[] = {{0.0f, 0}, {0.5f, 32767}, {1.0f, 65535}, {1.5f, 65535}, {-0.5f, 0}, {std::nanf(""), 0}};
    for (const auto& c : cases) EXPECT_EQ(RumbleManager::StrengthToSpeed(c.strength), c.speed) << c.strength;
}

TEST(PadRumbleCvar, Default) {
    CloseCvarRegistration();
    Cvar* cvar = FindCvar("cl_rumble");
    ASSERT_NE(cvar, nullptr);
    EXPECT_STREQ(cvar->GetDefault(), "1");
    EXPECT_EQ(cvar->GetFlags(), uint32_t(CVAR_SAVED));
}

} // namespace
} // namespace kyv
