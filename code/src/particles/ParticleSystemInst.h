#pragma once
// One running copy of a particle system inside an effect instance: the live
// particles, the emission state, and the per-instance extras (the trail
// record, the emit orientations of models that keep them). Records come from
// the particle storage's pool (ParticlesStorage::AllocSystemInst). Main
// thread only.

#include "core/Math.h"
#include "particles/ParticleBlockList.h"

#include <cstdint>

namespace kyv {

class BinaryBuffer;
class ParticlePool;
class ParticleSystem;
class TrailRecordPool;

class ParticleSystemInst {
public:
    // One block of particles: models that keep their emit orientation hold
    // one quaternion per slot of the single block they may use.
    static constexpr uint32_t kOrientationCapacity = kParticlesPerBlock;

    ParticleSystemInst() = default;
    ~ParticleSystemInst() { Release(); }
    ParticleSystemInst(const ParticleSystemInst&) = delete;
    ParticleSystemInst& operator=(const ParticleSystemInst&) = delete;

    // Starts the instance: the block list over pool with the system's default
    // particle, emitting, the burst not yet played, a trail record from
    // trailRecords when the system has trails, an orientation store when its
    // visualizer keeps orientations. False when the pool gives no block (the
    // instance then creates nothing).
    bool Init(const ParticleSystem& system, ParticlePool& pool, TrailRecordPool& trailRecords);
    // Gives back the trail record, the orientation store and every block.
    // Nothing for an instance never initialised or released already.
    void Release();

    // The per-frame step: emission (burst, emitter, velocity_inherit, the
    // on-creation attractors over the new particles, orientations, trails),
    // then block by block the regular attractors, ageing, moving and the
    // deaths, then the trails follow and empty blocks go back.
    void Update(float dt, uint16_t effectTime, float frameScale, const Matrix4& transform,
                const Vec3& ownerVelocity, const char* effectName, float rateScale);
    // The owner moved from oldTransform to newTransform: the particles follow
    // by the system's movement type, or all of them with force.
    void SetTransform(const Matrix4& newTransform, const Matrix4& oldTransform, bool force);

    void StartEmission() { m_emitting = 1; }
    // No emission; the burst stays played.
    void PauseEmission() { m_emitting = 0; }
    // No emission; the burst plays again when emission starts.
    void StopEmission() {
        m_emitting = 0;
        m_burstDone = 0;
    }
    // Emitting, burst re-armed, every particle and trail dropped.
    void Reset();

    // The box of the particles, each widened by its scale; the origin point
    // without particles.
    BoundingBox ComputeBounds() const;

    // The block list, emitting, burstDone, emitCarry, then the trail record
    // when the system has trails.
    void Save(BinaryBuffer& buffer) const;
    // Reads Save's fields into an instance just initialised for the same
    // system; each field only when the buffer still holds it. False (the
    // readers' ERROR) when the saved list or trail record is damaged.
    bool Load(BinaryBuffer& buffer);

    const ParticleSystem* GetSystem() const { return m_system; }
    const ParticleBlockList& GetParticles() const { return m_particles; }
    ParticleBlockList& GetParticles() { return m_particles; }
    uint32_t GetParticleCount() const { return m_system != nullptr ? m_particles.GetParticleCount() : 0; }
    const Quat* GetOrientations() const { return m_orientations; }
    bool IsEmitting() const { return m_emitting != 0; }
    bool IsBurstDone() const { return m_burstDone != 0; }
    float GetEmitCarry() const { return m_emitCarry; }

private:
    const ParticleSystem* m_system = nullptr;
    TrailRecordPool* m_trailRecords = nullptr;
    ParticleBlockList m_particles;
    Quat* m_orientations = nullptr; // kOrientationCapacity entries, or none
    uint8_t m_emitting = 1;
    uint8_t m_burstDone = 0;
    float m_emitCarry = 0.0f;
};

} // namespace kyv
