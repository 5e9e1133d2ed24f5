// The program's entry point: the application run with the process's
// arguments as its command line. The exit code is the run's result: 0 after
// a normal end, 1 when the start failed or was refused.
#include "engine/core/Startup.h"
#include "game/Application.h"

int main(int argc, char** argv) {
    kyv::KernelStartup(); // already done by the first static initialiser
    return kyv::AppMain(argc, argv);
}
