// SIGINT and SIGTERM as stop requests, and the end of a process that does
// not answer one in time: a start that does not reach its main loop, a loop
// (a frame) that does not end.
#include "platform/os/StopSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace kyv::os {
namespace {

constexpr uint32_t kGraceMs = 200;

void Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class StopSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ClearStopRequest();
    }
    void TearDown() override {
        RemoveStopSignals();
        ClearStopRequest();
    }
};

TEST_F(StopSignalsTest, InTheMainLoopASignalRequestsTheStopThatTheLoopsEndAnswers) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ClearStopRequest();
        ASSERT_TRUE(InstallStopSignals(kGraceMs));
        SetStopPhase(StopPhase::Running);
        EXPECT_FALSE(IsStopRequested());
        std::raise(signal);
        EXPECT_TRUE(IsStopRequested());
        EXPECT_EQ(GetStopSignal(), signal);
        SetStopPhase(StopPhase::Ending); // the loop ends in time
        Sleep(2 * kGraceMs);             // still here: the shutdown takes what it needs
        RemoveStopSignals();
    }
}

// The cases that end their process run apart from the others.
using StopSignalsDeathTest = StopSignalsTest;

TEST_F(StopSignalsDeathTest, AStartThatDoesNotAnswerWithinTheGraceTimeIsEnded) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                InstallStopSignals(kGraceMs);
                std::raise(signal);
                for (;;) Sleep(1000); // a start-up step that hangs
            },
            ::testing::ExitedWithCode(kStopExitCode),
            "Stop request \\(signal [0-9]+\\) not answered within 200 ms");
    }
}

// A frame held in a walk that never looks at the flag: the loop never gets
// to its next pump, so the request is not answered and the process ends.
TEST_F(StopSignalsDeathTest, AMainLoopThatDoesNotEndWithinTheGraceTimeIsEnded) {
    const struct {
        const char* name;
        StopPhase phaseAtRequest;
    } cases[] = {
        {"request in the loop", StopPhase::Running},
        {"request in the start, the loop's first frame hangs", StopPhase::Starting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                InstallStopSignals(kGraceMs);
                SetStopPhase(c.phaseAtRequest);
                std::raise(SIGTERM);
                Sleep(kGraceMs / 2);
                SetStopPhase(StopPhase::Running);
                volatile uint64_t step = 0;
                for (;;) step = step + 1;
            },
            ::testing::ExitedWithCode(kStopExitCode),
            "Stop request \\(signal 15\\) not answered within 200 ms");
    }
}

TEST_F(StopSignalsDeathTest, EachPhaseReachedInTimeGetsTheGraceTimeAgain) {
    EXPECT_EXIT(
        {
            InstallStopSignals(kGraceMs);
            std::raise(SIGTERM);
            // The start reaches the loop in time, and the loop ends in time:
            // together longer than one grace time.
            Sleep(2 * kGraceMs / 3);
            SetStopPhase(StopPhase::Running);
            Sleep(2 * kGraceMs / 3);
            SetStopPhase(StopPhase::Ending);
            // Answered: the shutdown takes what it needs.
            Sleep(3 * kGraceMs);
            // A second request during the shutdown gets the grace time again.
            std::raise(SIGTERM);
            Sleep(kGraceMs / 4);
            RemoveStopSignals();
            std::_Exit(IsStopRequested() ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(StopSignalsDeathTest, ARequestDuringTheShutdownMustEndTheProcessInTime) {
    EXPECT_EXIT(
        {
            InstallStopSignals(kGraceMs);
            SetStopPhase(StopPhase::Running);
            SetStopPhase(StopPhase::Ending);
            std::raise(SIGINT);
            for (;;) Sleep(1000); // a shutdown step that hangs
        },
        ::testing::ExitedWithCode(kStopExitCode), "Stop request \\(signal 2\\) not answered within 200 ms");
}

extern "C" void OtherHandler(int) {}

TEST_F(StopSignalsTest, RemovingPutsThePreviousHandlersBack) {
    struct sigaction other {};
    other.sa_handler = OtherHandler;
    sigemptyset(&other.sa_mask);
    struct sigaction savedInt {
    }, savedTerm{};
    sigaction(SIGINT, &other, &savedInt);
    sigaction(SIGTERM, &other, &savedTerm);

    ASSERT_TRUE(InstallStopSignals(kGraceMs));
    EXPECT_TRUE(AreStopSignalsInstalled());
    EXPECT_TRUE(InstallStopSignals(kGraceMs)); // a second install changes nothing
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_NE(now.sa_handler, OtherHandler);
    RemoveStopSignals();
    EXPECT_FALSE(AreStopSignalsInstalled());
    for (int signal : {SIGINT, SIGTERM}) {
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, OtherHandler) << signal;
    }
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGTERM, &savedTerm, nullptr);
}

} // namespace
} // namespace kyv::os
