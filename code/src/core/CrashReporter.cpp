/*
 * Defines a console variable limited to 0..1 and forwards the user folder to the platform crash
 * code.
 */
#include "core/CrashReporter.h"

#include "platform/crash/CrashReporter.h"

namespace kyv {

Cvar cl_openExceptionFolder("cl_openExceptionFolder", "1", "Open the crash report folder after a crash",
                            CVAR_NOSAVE, 0, 1);

void SetCrashReportFolder(const char* userFolder) {
    crash::SetUserFolder(userFolder);
}

} // namespace kyv
