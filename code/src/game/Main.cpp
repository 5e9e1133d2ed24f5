// The program's entry point: runs the kernel's main loop until the process is
// asked to stop (SIGINT or SIGTERM), then lets the shutdown broadcast and the
// exit counterpart of the start-up tear everything down.
#include <atomic>
#include <csignal>

#include "engine/core/ClassInfo.h"
#include "engine/core/Cvar.h"
#include "engine/core/Kernel.h"
#include "engine/core/Log.h"
#include "engine/core/Startup.h"
#include "engine/core/WorkerPool.h"
#include "platform/os/Thread.h"

namespace {

std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Only sets the flag: posting from a signal handler would race the main loop.
extern "C" void OnStopSignal(int) { g_stopRequested.store(true, std::memory_order_relaxed); }

void InstallStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Until the main window exists, the process's stop signals are the only event
// source: a stop request becomes the quit event.
class SignalEventSource : public kyv::KernelEventSource {
public:
    uint32_t PumpEvents(kyv::KernelEvent* events, uint32_t capacity) override {
        if (!m_quitSent && !g_stopRequested.load(std::memory_order_relaxed))
            kyv::os::SleepMs(kWaitMs); // keeps the idle loop from spinning a core
        if (m_quitSent || capacity == 0 || !g_stopRequested.load(std::memory_order_relaxed))
            return 0;
        events[0] = kyv::KernelEvent{kyv::EV_QUIT, 0, 0};
        m_quitSent = true;
        return 1;
    }

private:
    static constexpr uint32_t kWaitMs = 10;
    bool m_quitSent = false;
};

} // namespace

int main() {
    kyv::KernelStartup(); // already done by the first static initialiser
    kyv::Kernel* kernel = kyv::GetKernel();
    if (!kernel) return 1;

    kyv::WorkerPool::Start();
    kyv::ClassInfo::ResetRegistry();
    kyv::CloseCvarRegistration();

    InstallStopHandlers();
    SignalEventSource source;
    kernel->Run(&source);
    KYV_LOG_INFO("ravock2: main loop ended, shutting down");

    kyv::WorkerPool::Stop();
    kyv::FreeCvarTexts();
    return 0;
}
