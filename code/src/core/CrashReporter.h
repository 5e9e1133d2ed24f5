#pragma once
// The engine's side of the crash reporter (platform/crash): the reporter's
// console variable and the user folder it reports into.
#include "core/Cvar.h"

namespace kyv {

// Whether the crash report's folder should be opened after a crash; never
// saved. The reporter itself does not read it.
extern Cvar cl_openExceptionFolder;

// Makes the crash reporter write its reports under userFolder ("Exceptions")
// and copy the "*.log" files found there.
void SetCrashReportFolder(const char* userFolder);

} // namespace kyv
