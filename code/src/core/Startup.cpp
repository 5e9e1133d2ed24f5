// The program's first static initialiser: brings up the Global heap, the log
// dispatcher and the kernel before any other static object of the program is
// constructed, and tears them down after the last one is destroyed.
#include "core/Startup.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <unistd.h>

#include "core/Kernel.h"
#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "core/WorkerPool.h"
#include "platform/crash/CrashReporter.h"
#include "platform/os/Thread.h"

namespace kyv {

namespace {

bool g_started = false;
bool g_crashHandlersInstalled = false;
std::terminate_handler g_previousTerminate = nullptr;

const char kPureCallCaption[] = "Application error.";
const char kPureCallMessage[] = "Application just crashed!\n\nError: Pure virtual call!";

void WriteToStderr(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0) return;
        text += written;
        left -= size_t(written);
    }
}

// A call of a pure virtual function reaches the runtime's terminate step with
// no exception in flight; an exception that nobody caught goes on to the
// handler that was installed before.
[[noreturn]] void OnTerminate() {
    if (!std::current_exception()) {
        KYV_LOG_FATAL("%s", kPureCallMessage);
        WriteToStderr(kPureCallCaption);
        WriteToStderr("\n");
        WriteToStderr(kPureCallMessage);
        WriteToStderr("\n");
        // A crash must not look like success to whoever started the process.
        std::_Exit(kCrashExitCode);
    }
    if (g_previousTerminate && g_previousTerminate != OnTerminate) g_previousTerminate();
    std::abort();
}

// Constructed first (priority 101, the first one open to programs) and so
// destroyed last.
struct KernelStartupObject {
    KernelStartupObject() { KernelStartup(); }
    ~KernelStartupObject() { KernelShutdown(); }
};

__attribute__((init_priority(101))) KernelStartupObject g_kernelStartupObject;

} // namespace

void InstallCrashHandlers() {
    if (g_crashHandlersInstalled) return;
    g_previousTerminate = std::set_terminate(OnTerminate);
    // Fault signals leave a report in the user folder ("./" until the user
    // folders are known).
    if (!crash::InstallCrashReporter()) KYV_LOG_ERROR("The crash reporter could not be installed");
    g_crashHandlersInstalled = true;
}

void RemoveCrashHandlers() {
    if (!g_crashHandlersInstalled) return;
    crash::RemoveCrashReporter();
    std::set_terminate(g_previousTerminate);
    g_previousTerminate = nullptr;
    g_crashHandlersInstalled = false;
}

void KernelStartup() {
    if (g_started) return;
    g_started = true;

    SetWorkerIndex(0);
    SetThreadName(os::CurrentThreadId(), "main_thread");
    CreateGlobalHeap();
    CreateLogDispatcher();
    InstallCrashHandlers();
    CreateKernel(); // with its lock; the pause flag starts cleared
}

void KernelShutdown() {
    if (!g_started) return;
    DestroyKernel(); // its buffers, subscriptions and lock go with it
    DestroyLogDispatcher();
    RemoveCrashHandlers();
    DestroyGlobalHeap();
    g_started = false;
}

bool IsKernelStarted() { return g_started; }

} // namespace kyv
