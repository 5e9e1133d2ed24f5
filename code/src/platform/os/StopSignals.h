#pragma once
// Stop requests: SIGINT and SIGTERM set a flag that the program's main loop
// reads and turns into its normal end (settings saved). Outside the main
// loop (start-up, shutdown) nothing reads the flag in time, so a request made
// there that the program has not answered by entering its main loop within
// the grace time ends the process: one line on stderr, exit code
// kStopExitCode. A start-up step that hangs therefore cannot keep the
// process alive.
//
// The handler only stores the request and writes one byte to a pipe; a
// watcher thread keeps the time. Install, Remove and SetStopPhase belong to
// the main thread; the queries may be called from any thread.
#include <cstdint>

namespace kyv::os {

enum class StopPhase : uint8_t {
    Starting, // before the main loop: a request must be answered within the grace time
    Running,  // in the main loop: the loop answers the request itself
    Ending,   // after the main loop: as Starting
};

inline constexpr uint32_t kStopGraceMs = 3000;
inline constexpr int kStopExitCode = 1;

// Installs the handlers of SIGINT and SIGTERM and starts the watcher; the
// phase is Starting. True when already installed. False (nothing changed)
// when the pipe or the thread cannot be made.
bool InstallStopSignals(uint32_t graceMs = kStopGraceMs);
// Puts the handlers that were there before back and ends the watcher.
void RemoveStopSignals();
bool AreStopSignalsInstalled();

void SetStopPhase(StopPhase phase);
StopPhase GetStopPhase();

bool IsStopRequested();
// The signal of the last request; 0 when none came from a signal.
int GetStopSignal();
// A request as a signal would make it (without the grace time's watch).
void RequestStop();
void ClearStopRequest();

} // namespace kyv::os
