#pragma once
// Stop requests: SIGINT and SIGTERM set a flag that the program's main loop
// reads and turns into its normal end (settings saved); long walks inside a
// frame (portal traversal, texture reloads, level loading) read it too and
// cut their work short. A request must be answered in time: each phase the
// program is in while it waits (the start, the main loop, the shutdown) has
// the grace time to move on, and the request counts as answered once the
// main loop has ended. A program that does not move on in time (a start-up
// step, a frame or a shutdown that hangs) is ended: one line on stderr, exit
// code kStopExitCode.
//
// The handler only stores the request and writes one byte to a pipe; a
// watcher thread keeps the time. Install, Remove and SetStopPhase belong to
// the main thread; the queries may be called from any thread.
#include <cstdint>

namespace kyv::os {

enum class StopPhase : uint8_t {
    Starting, // before the main loop: the loop must be reached within the grace time
    Running,  // in the main loop: the loop must end within the grace time
    Ending,   // after the main loop: a request made now must end the process within it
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

// A change of phase gives a request still waiting a fresh grace time;
// leaving Running answers it. Setting the phase in force changes nothing.
void SetStopPhase(StopPhase phase);
StopPhase GetStopPhase();

bool IsStopRequested();
// The signal of the last request; 0 when none came from a signal.
int GetStopSignal();
// A request as a signal would make it (without the grace time's watch).
void RequestStop();
void ClearStopRequest();

} // namespace kyv::os
