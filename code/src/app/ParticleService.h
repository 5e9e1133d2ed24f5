#pragma once
// What the game application asks of the particle storage and the beam
// manager. The game's implementation is GameParticles.h; the frame and
// tool-mode tests put recording fakes in its place. Main thread only.

namespace kyv {

class ParticleService {
public:
    virtual ~ParticleService() = default;

    // ParticlesStorage::Init and BeamManager::Init.
    virtual bool Init() = 0;
    // BeamManager::Shutdown and ParticlesStorage::Shutdown.
    virtual void Shutdown() = 0;
    virtual bool Exists() const = 0;
    // ParticlesStorage::UpdateOneShotEffects / ClearOneShotEffects.
    virtual void UpdateOneShotEffects(float gameDelta) = 0;
    virtual void ClearOneShotEffects() = 0;
    // The frame recording's particle draws, after the scene's: the one-shot
    // effects (ParticlesStorage::DrawOneShotEffects), then the beams
    // (BeamManager::Draw).
    virtual void Draw() = 0;
    // ParticlesStorage::FindOrLoadEffect: the effect of that name, loaded
    // from "<name>.psys" when it is not loaded yet; false when it cannot be.
    virtual bool Reload(const char* name) = 0;
};

} // namespace kyv
