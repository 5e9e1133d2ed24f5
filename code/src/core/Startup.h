#pragma once
// The program's first static initialiser and its exit counterpart.

namespace kyv {

// Names the main thread, sets its worker index to 0 and creates the Global
// heap, the log dispatcher, the crash hooks and the kernel. Runs before every
// other static initialiser of the program; further calls do nothing.
void KernelStartup();
// The exit counterpart, run after every other exit destructor: destroys the
// kernel, the log dispatcher and the crash hooks, then the Global heap.
// Does nothing unless KernelStartup ran.
void KernelShutdown();
bool IsKernelStarted();

// Installs the pure-call handler and the crash reporter's handlers; the
// crash reporter joins here once it exists. Remove restores what was there.
void InstallCrashHandlers();
void RemoveCrashHandlers();

// Exit code of a process ended by the pure-call handler.
constexpr int kCrashExitCode = 1;

} // namespace kyv
