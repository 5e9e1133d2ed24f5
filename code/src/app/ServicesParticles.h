#pragma once
// What the application shell asks of the particle storage and the beam
// manager. The game's service over them is app/GameParticles.h; this base,
// for a program without the render system, has no storage: Init answers
// false and the calls do nothing.

namespace kyv {

class ParticleService {
public:
    virtual ~ParticleService() = default;
    virtual bool IsBuilt() const { return false; }

    // ParticlesStorage::Init and BeamManager::Init.
    virtual bool Init() { return false; }
    // BeamManager::Shutdown and ParticlesStorage::Shutdown.
    virtual void Shutdown() {}
    virtual bool Exists() const { return false; }
    // ParticlesStorage::UpdateOneShotEffects / ClearOneShotEffects.
    virtual void UpdateOneShotEffects(float gameDelta) { (void)gameDelta; }
    virtual void ClearOneShotEffects() {}
    // The frame recording's particle draws, after the scene's: the one-shot
    // effects (ParticlesStorage::DrawOneShotEffects), then the beams
    // (BeamManager::Draw).
    virtual void Draw() {}
    // ParticlesStorage::FindOrLoadEffect: the effect of that name, loaded
    // from "<name>.psys" when it is not loaded yet; false when it cannot be.
    virtual bool Reload(const char* name) {
        (void)name;
        return false;
    }
};

} // namespace kyv
