#pragma once
// Engine-wide script natives: time, the camera position, the random seed,
// sound categories, platform questions and profiling of script code.
//
// RegisterGlobalScriptNatives registers the seventeen natives, in this order:
// TimerGetGameTime, TimerGetRealTime, GetCameraPos, GetCameraPos3,
// GenerateRandomSeed, SoundPauseCategory, SoundStopCategory,
// RenderSetDefaultReflection, IsPC, IsX360, IsWindowsLive, IsPS3, IsMac,
// IsSteam, ExecAndProfileCode, ExecAndProfileCodeOnce,
// IsEnterCancelButtonSwaped. Call it once the server has started.
//
// The camera, sound and online answers come from the services of
// ScriptServices.h; without them the natives take their "nothing there" paths.
//
// ExecAndProfileCode keeps a program-wide table of at most 32 profiled texts:
// each key is "scr::" followed by the script text, cut at 20 characters, and
// names the profiler node in which the runs of that text are measured (texts
// that agree in their first 15 characters share a key). The profiler keeps a
// pointer to the key, so the table is cleared only together with the profiler
// (ProfileScope::Clear) or at exit.
//
// ExecAndProfileCodeOnce answers the time the run took in seconds, measured
// with the high-resolution counter.
//
// Main thread only.
#include <cstdint>

namespace kyv {

class ScriptServer;

// Registers the natives with `server` / with the program's script server.
void RegisterGlobalScriptNatives(ScriptServer& server);
void RegisterGlobalScriptNatives();

constexpr uint32_t kMaxProfiledScriptTexts = 32;
constexpr uint32_t kProfiledScriptKeyLength = 20;

uint32_t GetProfiledScriptTextCount();
// The key of entry index; null outside 0 .. count - 1.
const char* GetProfiledScriptKey(uint32_t index);
// Empties the table (see above for when).
void ClearProfiledScriptTexts();

} // namespace kyv
