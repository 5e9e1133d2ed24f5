#pragma once
// kyvnavgen's level mode: the bundled navigation mesh of a level, made by
// the game's own generation. The game starts without a visible window (the
// caller sets SDL_VIDEODRIVER=offscreen and a private HOME), loads the map,
// lets its bodies settle for a few frames and runs "nav_generate 1", which
// writes navmesh.nmb and its .nmx twin into the level's scene folder of the
// laid-out data beside the executable. Answers the game's exit code.
namespace kyv::navgen {

int RunLevelMode(const char* map);

} // namespace kyv::navgen
