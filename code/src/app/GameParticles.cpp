// The game's particle service (see GameParticles.h).
#include "app/GameParticles.h"


#include "core/Log.h"
#include "particles/BeamManager.h"
#include "particles/ParticlesStorage.h"

namespace kyv {

namespace {

class GameParticles final : public ParticleService {
public:
    // The storage first: the beams draw with its geometries and scratch
    // blocks. Particles are not needed to play: a storage that cannot be made
    // leaves the game without effects, a beam manager that cannot start
    // without beams.
    bool Init() override {
        if (!ParticlesStorage::Init()) {
            KYV_LOG_ERROR("Particles: storage not created, the game runs without effects");
            return false;
        }
        ParticlesStorage* storage = ParticlesStorage::Get();
        KYV_LOG_INFO("Particles: %u effects loaded, %u failed", storage->GetEffectCount(),
                     storage->GetFailedCount());
        if (!BeamManager::Init(storage->GetRenderShared()))
            KYV_LOG_ERROR("Particles: beam manager not started, the game runs without beams");
        return true;
    }

    // The beams hold the storage's shared resources: they go first. The game
    // application cleared the one-shot effects before this.
    void Shutdown() override {
        BeamManager::Shutdown();
        ParticlesStorage::Shutdown();
    }

    bool Exists() const override { return ParticlesStorage::Get() != nullptr; }

    void UpdateOneShotEffects(float gameDelta) override {
        if (ParticlesStorage* storage = ParticlesStorage::Get()) storage->UpdateOneShotEffects(gameDelta);
    }
    void ClearOneShotEffects() override {
        if (ParticlesStorage* storage = ParticlesStorage::Get()) storage->ClearOneShotEffects();
    }

    // The effects, then the beams, in the frame's recording.
    void Draw() override {
        if (ParticlesStorage* storage = ParticlesStorage::Get()) storage->DrawOneShotEffects();
        if (BeamManager* beams = BeamManager::Get()) beams->Draw();
    }

    bool Reload(const char* name) override {
        ParticlesStorage* storage = ParticlesStorage::Get();
        return storage && name && storage->FindOrLoadEffect(name) != nullptr;
    }
};

} // namespace

ParticleService& GetGameParticles() {
    static GameParticles service;
    return service;
}

} // namespace kyv

