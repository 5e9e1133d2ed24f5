// The program's entry point: the application run with the process's
// arguments as its command line. The exit code is the run's result: 0 after
// a normal end, 1 when the start failed or was refused.
#include "core/Log.h"
#include "core/Startup.h"
#include "app/Application.h"
#include "platform/os/StopSignals.h"

int main(int argc, char** argv) {
    kyv::KernelStartup(); // already done by the first static initialiser
    // Before anything is logged: the lines wait for game.log, and warnings
    // and errors reach stderr at once.
    kyv::StartEarlyLog();
    // Before anything that may take long: SIGINT and SIGTERM end the run
    // also while it starts.
    if (!kyv::os::InstallStopSignals()) KYV_LOG_WARNING("Stop signals: cannot watch SIGINT and SIGTERM");
    const int result = kyv::AppMain(argc, argv);
    kyv::os::RemoveStopSignals();
    return result;
}
