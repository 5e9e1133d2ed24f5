#pragma once
// The window's methods for scripts (WndScript*.cpp), the export table of the
// class record "Wnd" in Wnd.cpp. Widget records name Wnd's as their base, so
// every widget answers these methods too unless it exports one of the same
// name itself.
//
// Each method reads the window from argument 0, reads every argument its
// row lists, calls one window operation and pushes at most one result.
// Rectangles travel as Quat {x = left, y = top, z = width, w = height}.
// The input and notification methods call the window's built-in operation
// directly, never its script's F_ function first, so a script handler can
// call them to get the built-in behaviour as well. Main thread only.
#include "core/ClassInfo.h"

namespace kyv {

// The 228 methods in their fixed order, ending with a null name.
extern const ScriptExportEntry kWndScriptExports[];

} // namespace kyv
