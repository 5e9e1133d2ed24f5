#pragma once
// The one particle storage: every effect description (each .psys under
// particles/ read once at start-up, plus the built-in "default_effect" that
// stands in for unknown names), the shared resources of the subsystem (the
// block pool, the instance record pools, the draw scratch, trail records,
// table memory, the sprite and segment geometries) and the one-shot
// effects started by name that release themselves when played out.
//
// Lifetime: Init at start-up (after the renderer's material manager),
// Shutdown at exit (the application clears the one-shot effects before).
// Each game frame: UpdateOneShotEffects once, DrawOneShotEffects while
// recording. Main thread only.
//
// Save format of the one-shot effects: u32 count, then each instance as
// ParticleEffectInst::Save writes it.

#include "core/Math.h"
#include "particles/ParticlePool.h"
#include "particles/ParticleRecordPool.h"
#include "particles/ParticleRenderShared.h"
#include "particles/ParticleEffectInst.h"
#include "particles/ParticleSystemInst.h"
#include "particles/ParticleTrails.h"

#include <cstdint>
#include <vector>

namespace kyv {

class BinaryBuffer;
class ParticleEffect;

class ParticlesStorage {
public:
    static constexpr uint32_t kMaxEffects = 500;
    static constexpr const char* kDefaultEffectName = "default_effect";
    // The built-in default effect's text.
    static const char* const kDefaultEffectText;

    // Creates the one storage and loads it; false only when it cannot be
    // created. A second call does nothing and answers true.
    static bool Init();
    static void Shutdown();
    static ParticlesStorage* Get();

    // The geometries, the pool, the record pools, the default effect, then
    // every particles/*.psys the file server lists; sorted by name.
    bool Load();

    // By name, normalised (lower case, backslashes); null when not loaded.
    ParticleEffect* FindEffect(const char* name) const;
    // FindEffect, else reads "<normalised name>.psys" and keeps it; null
    // when the file cannot be read or parsed, or the array is full.
    ParticleEffect* FindOrLoadEffect(const char* name);
    ParticleEffect* GetDefaultEffect() const { return m_defaultEffect; }

    // Starts a one-shot effect (the default effect, after "Effect '%s'
    // unavailable", for an unknown name) on a new scene item.
    void SpawnEffect(const Matrix4& transform, const char* name, float viewDistance);
    void SpawnEffectAt(const Vec3& position, const char* name);
    // The frame's step: scratch handed out from the first again, batch
    // counters reset, each one-shot advanced or, once inactive and empty,
    // released.
    void UpdateOneShotEffects(float dt);
    void DrawOneShotEffects();
    void ClearOneShotEffects();
    void SaveOneShotEffects(BinaryBuffer& buffer) const;
    // Restores saved one-shot effects after the ones running. The count is
    // capped by the bytes left (an instance takes one at least). False (the
    // instance readers' ERROR) when an instance is damaged: it and the rest
    // of the record are dropped, the instances read before stay.
    bool LoadOneShotEffects(BinaryBuffer& buffer);

    uint32_t GetEffectCount() const { return uint32_t(m_effects.size()); }
    ParticleEffect* GetEffectAt(uint32_t i) const { return i < m_effects.size() ? m_effects[i] : nullptr; }
    uint32_t GetFailedCount() const { return m_failedCount; }
    uint32_t GetOneShotCount() const { return uint32_t(m_oneShots.size()); }
    ParticleEffectInst* GetOneShot(uint32_t i) const { return i < m_oneShots.size() ? m_oneShots[i] : nullptr; }
    ParticleRenderShared& GetRenderShared() { return m_shared; }

    // Shared resources.
    Particle* AllocBlock() { return m_pool.AllocBlock(); }
    ParticlePool& GetPool() { return m_pool; }
    // The next scratch block of the frame; null past 10,000 in one frame
    // (the draw then stops).
    float* AllocScratch() { return m_shared.scratch.Alloc(); }
    void* AllocTableMemory(uint32_t words) { return m_tables.Alloc(words); }
    TableArena& GetTables() { return m_tables; }
    TrailRecord* AllocTrailRecord() { return m_trailRecords.AllocTrailRecord(); }
    TrailRecordPool& GetTrailRecords() { return m_trailRecords; }
    ParticleEffectInst* AllocEffectInst() { return m_effectInsts.Alloc(); }
    void FreeEffectInst(ParticleEffectInst* inst) { m_effectInsts.Free(inst); }
    ParticleSystemInst* AllocSystemInst() { return m_systemInsts.Alloc(); }
    void FreeSystemInst(ParticleSystemInst* inst) { m_systemInsts.Free(inst); }
    const ParticleRecordPool<ParticleEffectInst>& GetEffectInstPool() const { return m_effectInsts; }
    const ParticleRecordPool<ParticleSystemInst>& GetSystemInstPool() const { return m_systemInsts; }

private:
    ParticlesStorage() = default;
    ~ParticlesStorage();
    // Parses one file (or the built-in text when text is not null) into a
    // new description; null, the description destroyed, on failure.
    ParticleEffect* ReadEffect(const char* fileName, const char* text);
    bool AddEffect(ParticleEffect* effect);
    void SortEffects();
    void ReleaseOneShot(ParticleEffectInst* inst);
    void ShutdownAll();

    ParticleRenderShared m_shared;
    ParticlePool m_pool;
    std::vector<ParticleEffect*> m_effects; // sorted by name once loaded
    std::vector<ParticleEffectInst*> m_oneShots;
    ParticleEffect* m_defaultEffect = nullptr;
    TrailRecordPool m_trailRecords;
    TableArena m_tables;
    ParticleRecordPool<ParticleEffectInst> m_effectInsts;
    ParticleRecordPool<ParticleSystemInst> m_systemInsts;
    uint32_t m_failedCount = 0;
    Vec3 m_planePoint{0.0f, 0.0f, 0.0f}; // what plane blocks left behind, carried across files
    Vec3 m_planeNormal{0.0f, 1.0f, 0.0f};
};

} // namespace kyv
