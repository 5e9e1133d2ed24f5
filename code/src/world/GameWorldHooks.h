#pragma once
// The game world as the physics layer sees it: the hooks through which the
// physics step, traces and the picker reach entities, game materials and the
// AI manager's vehicles. Installed with the game objects, removed with them.
//
// A breakable that a vehicle knocks loose during the physics step is only
// noted there (at most 64 a step); its break is scheduled on the main thread
// when the frame's contact events are dispatched after the step.
namespace kyv::ai {

void InstallGameWorldHooks();
void RemoveGameWorldHooks();
// Forgets the breakables noted and not yet scheduled (the level is cleared:
// their ids may name entities of the next level).
void ClearScheduledBreaks();

} // namespace kyv::ai
