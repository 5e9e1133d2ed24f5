// The end-to-end runs' limits: a run is measured by the processor time it
// spends, read from /proc whatever its name holds, and killed past it or
// past three times it on the clock; a run that ends keeps its exit code.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "support/GameRun.h"

namespace kyv {
namespace {

class RunLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/ravock2-limits-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }

    // The shell under a name of the test's own (a copy of /bin/sh), running
    // the script given.
    pid_t Shell(const std::string& name, const std::string& script) {
        const std::string path = m_folder + "/" + name;
        std::error_code error;
        std::filesystem::copy_file("/bin/sh", path, std::filesystem::copy_options::skip_existing, error);
        if (error) return -1;
        std::filesystem::permissions(path, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        return test::SpawnProgram({path, "-c", script}, {}, m_folder + "/stderr.txt");
    }

    std::string m_folder;
};

// A busy process's seconds grow, a sleeping one's stay near zero; names with
// spaces and parentheses (the kernel prints them as given between
// parentheses) do not shift the fields.
TEST_F(RunLimitsTest, ProcessorSecondsAreReadWhateverTheProcessIsNamed) {
    for (const char* name : {"sh", "a) b (c", ") 1 2 3 4 5 6 7 8 9 10 11 12 13"}) {
        SCOPED_TRACE(name);
        const pid_t busy = Shell(name, "while :; do :; done");
        const pid_t idle = Shell(name, "exec /bin/sleep 60");
        ASSERT_GT(busy, 0);
        ASSERT_GT(idle, 0);
        double spent = 0.0;
        for (int i = 0; i < 600 && spent < 0.2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            spent = test::ProcessCpuSeconds(busy);
        }
        EXPECT_GE(spent, 0.2);
        const double idleSpent = test::ProcessCpuSeconds(idle);
        EXPECT_GE(idleSpent, 0.0);
        EXPECT_LT(idleSpent, 0.1);
        for (const pid_t pid : {busy, idle}) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    EXPECT_EQ(test::ProcessCpuSeconds(0x7FFFFFF0), -1.0); // no such process
}

TEST_F(RunLimitsTest, ARunEndsWithItsCodeOrIsKilledPastItsLimit) {
    // Ends by itself: its exit code.
    EXPECT_EQ(test::FinishProgram(Shell("sh", "exit 3"), 5), 3);
    // Spins: killed once it has spent its second.
    EXPECT_EQ(test::FinishProgram(Shell("sh", "while :; do :; done"), 1), -1);
    // Blocked for good: killed after three seconds on the clock.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(test::FinishProgram(Shell("sh", "exec /bin/sleep 600"), 1), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(test::kRunClockFactor));
}

} // namespace
} // namespace kyv
