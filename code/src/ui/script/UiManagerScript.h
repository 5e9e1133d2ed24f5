#pragma once
// The UI manager's methods for scripts (UiManagerScript.cpp), read by the
// class record "UiManager" in UiManager.cpp. Each method takes the manager
// from argument 0 (class checked by the call layer), reads its arguments,
// calls one operation of the manager and pushes at most one result. Main
// thread only, like every script call.
#include "core/ClassInfo.h"

namespace kyv {

// The 88 methods in their fixed order, ending with a null name.
extern const ScriptExportEntry kUiManagerScriptExports[];

} // namespace kyv
