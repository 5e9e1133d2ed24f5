// Fuzz target: saved one-shot effects read into a particle storage that holds
// a few effects (ParticleFuzzEffects.h) and runs none. Accepted or refused,
// what was read must run and save: the instances read step a few frames, the
// storage saves them and reads that save back whole into the same number of
// instances, and clearing gives every record and block back.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "ParticleFuzzEffects.h"
#include "core/BinaryBuffer.h"
#include "core/Lexan.h"
#include "core/FileServer.h"
#include "particles/ParticlesStorage.h"
#include "scene/Scene.h"

namespace fuzz_particlesave {

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ParticlesStorage* storage = [] {
        fuzz::StartFileServer();
        fuzz::StartCommands(); // the cvars take their values (g_drawEffects 1)
        Lexan::InitPools();
        for (const fuzz::ParticleFuzzEffect& e : fuzz::kParticleFuzzEffects)
            if (!fuzz::PutDataFile(e.file, e.text)) std::abort();
        GetFileServer()->Rescan();
        // Live scene items start at handle 5.
        while (GetScene().GetItem(kFirstLiveItem - 1) == nullptr) GetScene().CreateItem(0, 0);
        if (!ParticlesStorage::Init()) std::abort();
        if (ParticlesStorage::Get()->GetEffectCount() != 3) std::abort(); // the default effect needs a renderer
        std::atexit([] { ParticlesStorage::Shutdown(); });
        return ParticlesStorage::Get();
    }();
    BinaryBuffer buffer;
    if (!buffer.Write(data, uint32_t(size))) std::abort();
    fuzz::Reached();
    storage->LoadOneShotEffects(buffer);
    for (int frame = 0; frame < 3; ++frame) {
        // Seen every other frame: looped effects run only while seen.
        for (uint32_t i = 0; i < storage->GetOneShotCount(); ++i)
            if (SceneItem* item = GetScene().GetItem(storage->GetOneShot(i)->GetSceneItem())) {
                item->m_viewMask = frame & 1 ? 0u : 1u;
                item->m_viewFrame = GetScene().GetVisibilityFrame();
            }
        storage->UpdateOneShotEffects(0.1f);
        storage->DrawOneShotEffects();
    }
    BinaryBuffer saved;
    storage->SaveOneShotEffects(saved);
    const uint32_t count = storage->GetOneShotCount();
    storage->ClearOneShotEffects();
    if (!storage->LoadOneShotEffects(saved) || storage->GetOneShotCount() != count || saved.GetRemaining() != 0)
        std::abort();
    storage->ClearOneShotEffects();
    if (storage->GetEffectInstPool().GetLiveCount() != 0 || storage->GetSystemInstPool().GetLiveCount() != 0)
        std::abort();
    return 0;
}

} // namespace fuzz_particlesave
