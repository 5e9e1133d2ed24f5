#pragma once
// The game world as the physics layer sees it: the hooks through which the
// physics step, traces and the picker reach entities, game materials and the
// AI manager's vehicles. Installed with the game objects, removed with them.
//
// A breakable that a vehicle knocks loose during the physics step is only
// noted there (at most 64 a step); its break is scheduled on the main thread
// when the frame's contact events are dispatched after the step.
#include <cstdint>

namespace kyv::ai {

// The game's hazards before every physics sub-step, after the vehicles'
// controls, on the thread that steps the world: given how many sub-steps the
// frame runs and which one this is (0 first).
using HazardForcesFn = void (*)(uint32_t subStepCount, uint32_t subStepIndex);
// The entity library installs its hazards here (null: none). Main thread,
// no step running.
void SetHazardForcesCallback(HazardForcesFn callback);
HazardForcesFn GetHazardForcesCallback();

void InstallGameWorldHooks();
void RemoveGameWorldHooks();
// Forgets the breakables noted and not yet scheduled (the level is cleared:
// their ids may name entities of the next level).
void ClearScheduledBreaks();

} // namespace kyv::ai
