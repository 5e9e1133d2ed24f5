#pragma once
// The entity library's hazards before every physics sub-step: tornadoes,
// then the snowstorm, then road trains. Runs on the thread that steps the
// world while the game logic does not run.
#include <cstdint>

namespace kyv::game {

// The hazards of one sub-step of a frame of subStepCount sub-steps. The
// frame's game time is shared out evenly among its sub-steps, so the
// tornadoes' timers follow game time however many sub-steps a frame runs.
void RunEntityPreStep(uint32_t subStepCount, uint32_t subStepIndex);
// Makes RunEntityPreStep the world's hazard call (main thread, no step).
void InstallEntityPreStep();

} // namespace kyv::game
