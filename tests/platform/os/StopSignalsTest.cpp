// SIGINT and SIGTERM as stop requests, and the end of a process that does
// not answer one outside its main loop.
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

TEST_F(StopSignalsTest, InTheMainLoopASignalOnlyRequestsTheStop) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ClearStopRequest();
        ASSERT_TRUE(InstallStopSignals(kGraceMs));
        SetStopPhase(StopPhase::Running);
        EXPECT_FALSE(IsStopRequested());
        std::raise(signal);
        EXPECT_TRUE(IsStopRequested());
        EXPECT_EQ(GetStopSignal(), signal);
        Sleep(2 * kGraceMs); // still here: the loop answers it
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

TEST_F(StopSignalsDeathTest, ReachingTheMainLoopWithinTheGraceTimeAnswersTheRequest) {
    EXPECT_EXIT(
        {
            InstallStopSignals(kGraceMs);
            std::raise(SIGTERM);
            Sleep(kGraceMs / 4);
            SetStopPhase(StopPhase::Running);
            Sleep(3 * kGraceMs);
            // A second request during the shutdown gets the grace time again.
            SetStopPhase(StopPhase::Ending);
            std::raise(SIGTERM);
            Sleep(kGraceMs / 4);
            RemoveStopSignals();
            std::_Exit(IsStopRequested() ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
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
