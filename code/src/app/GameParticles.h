#pragma once
// The game's particle service over the particle storage
// (particles/ParticlesStorage.h) and the beam manager (particles/
// BeamManager.h): the start-up step creates the storage, which reads every
// effect file under particles/, and then the beam manager over the storage's
// shared draw resources, logging "Particles: %u effects loaded, %u failed";
// shutdown stops them the other way round. The frame advances the one-shot
// effects, the recording draws them and then the beams, level unload and
// load clear the one-shot effects, and the particle viewer loads its effect
// by name. Main thread only.
#include "app/ParticleService.h"

namespace kyv {

// The process's game particle service (what Services.cpp installs).
ParticleService& GetGameParticles();

} // namespace kyv
