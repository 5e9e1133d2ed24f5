#pragma once
// The game's sound service over the sound system (sound/SoundSystem.h): the
// start-up step makes and starts it, the frame sets listener 1 from the
// scene's fixed camera (zero velocity; listener 2 unused until a camera
// manager exists) and runs its update, and the script natives reach its
// categories through the script layer's sound service. The video seam runs
// the one video player (sound/VideoPlayer.h) with the game application's
// video listener, which sends application event 123 when a video ends.
// Main thread only.
#include "app/SoundService.h"

namespace kyv {

// The process's game sound service (what Services.cpp installs).
SoundService& GetGameSoundService();

} // namespace kyv
