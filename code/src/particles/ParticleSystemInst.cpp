/*
 * Runs one live set of particles against a system description it only reads: Init binds the two,
 * Update creates, steers, ages and removes particles, and SetTransform carries them when the owner
 * moves. The description's emitter, attractors and trails all work on the same block list, and the
 * trail record is looked up by that list's address. Side data goes by position, so trail i and
 * orientation i belong to particle i, and deaths are passed on to them in the same step.
 */
#include "particles/ParticleSystemInst.h"

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "particles/Attractor.h"
#include "particles/Emitter.h"
#include "particles/ParticleSystem.h"
#include "particles/ParticleTrails.h"
#include "particles/ParticleVisualizer.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace kyv {

// The result speaks for the block alone: a missing trail record or orientation store does not
// count as failure, and later uses test for both.
bool ParticleSystemInst::Init(const ParticleSystem& system, ParticlePool& pool, TrailRecordPool& trailRecords) {
    Release();
    m_system = &system;
    m_trailRecords = &trailRecords;
    m_emitting = 1;
    m_burstDone = 0;
    m_emitCarry = 0.0f;
    const bool haveBlock = m_particles.Init(&pool, system.MakeDefaultParticle());
    if (system.m_trails != nullptr) system.m_trails->AttachRecord(trailRecords, &m_particles);
    if (system.m_visualizer != nullptr && system.m_visualizer->KeepsEmitOrientation()) {
        m_orientations = static_cast<Quat*>(std::malloc(kOrientationCapacity * sizeof(Quat)));
        if (m_orientations != nullptr)
            for (uint32_t i = 0; i < kOrientationCapacity; ++i) m_orientations[i] = Quat::Identity();
    }
    return haveBlock;
}

// m_system tells whether anything is held and is cleared last, because the trail record goes back
// through it. The system and both pools must therefore still exist at this call, also when the
// destructor makes it.
void ParticleSystemInst::Release() {
    if (m_system == nullptr) return;
    if (m_system->m_trails != nullptr && m_trailRecords != nullptr)
        m_system->m_trails->ReleaseRecord(*m_trailRecords, &m_particles);
    std::free(m_orientations);
    m_orientations = nullptr;
    m_particles.ReleaseAll();
    m_system = nullptr;
}

void ParticleSystemInst::Reset() {
    m_emitting = 1;
    m_burstDone = 0;
    if (m_system == nullptr) return;
    m_particles.Clear();
    if (m_system->m_trails != nullptr && m_trailRecords != nullptr) {
        // Giving the record back and taking one again brings its count to 0, in step with the
        // emptied list.
        m_system->m_trails->ReleaseRecord(*m_trailRecords, &m_particles);
        m_system->m_trails->AttachRecord(*m_trailRecords, &m_particles);
    }
}

// New particles are added first and then go through the same attractors, ageing and moving as the
// old ones in the same call. A list without blocks has to leave here, since emission takes the
// last entry as block count minus 1, which would wrap at 0.
void ParticleSystemInst::Update(float dt, uint16_t effectTime, float frameScale, const Matrix4& transform,
                                const Vec3& ownerVelocity, const char* effectName, float rateScale) {
    if (m_system == nullptr || m_particles.GetBlockCount() == 0) return;
    const ParticleSystem& system = *m_system;

    // 1. Emission. A start time of 1.0 wraps to the start of the cycle.
    const uint16_t startPoint = TruncLow16(double(system.m_startTime) * 65536.0);
    // A start time of 0.25 gives 16384, and emission waits until effectTime reaches that value.
    if (m_emitting && effectTime >= startPoint) {
        // Remembers where the list ends before emission. With 2 blocks, the last holding 10, the
        // new particles are entry 1 from slot 10 and then entries 2 onward; this relies on
        // allocation appending at the end.
        const uint32_t firstEntry = m_particles.GetBlockCount() - 1;
        const uint32_t firstSlot = m_particles.GetEntry(firstEntry).count;
        uint32_t created = 0;
        if (!m_burstDone) {
            for (uint32_t i = 0; i < system.m_initialCount; ++i) {
                Particle* p = m_particles.AllocParticle();
                if (p == nullptr) break;
                *p = system.m_initialParticles[i];
                p->velocity = transform.TransformVector(p->velocity);
                p->position = transform.TransformPoint(p->position);
                ++created;
            }
            // Set even when the loop broke off, so a burst cut short by an empty pool is not made
            // up in the next frame.
            m_burstDone = 1;
        }
        if (system.m_emitter != nullptr)
            created += system.m_emitter->Run(ownerVelocity, m_particles, m_emitCarry, dt, transform, rateScale,
                                             effectTime);
        // The order below matters: inherited velocity comes first so that the creation attractors
        // see it, and trails come last because a new trail is laid out backwards along the
        // particle's velocity.
        if (created > 0) {
            const uint32_t blocks = m_particles.GetBlockCount();
            // Walks the new particles: slots firstSlot.. of the first entry,
            // then whole later entries.
            auto forNew = [&](auto&& apply) {
                for (uint32_t e = firstEntry; e < blocks; ++e) {
                    ParticleBlockEntry& entry = m_particles.GetEntry(e);
                    apply(entry, e == firstEntry ? firstSlot : 0u, uint32_t(entry.count));
                }
            };
            if (system.m_moveType == kMoveVelocityInherit)
                forNew([&](ParticleBlockEntry& entry, uint32_t from, uint32_t to) {
                    for (uint32_t i = from; i < to; ++i) entry.particles[i].velocity += ownerVelocity;
                });
            if (system.m_onCreationCount > 0)
                forNew([&](ParticleBlockEntry& entry, uint32_t from, uint32_t to) {
                    // These run once in a particle's life, so they get a fixed 1.0 where the
                    // regular attractors get frameScale.
                    for (uint32_t a = 0; a < system.m_onCreationCount; ++a)
                        system.m_onCreationAttractors[a]->Apply(entry, transform, from, to, dt, effectTime, 1.0f);
                });
            if (m_orientations != nullptr) {
                // The store has room for one block only, so a second block has no orientations.
                // The particles are dropped, the trails restart with them, and the rest of the
                // step is skipped.
                if (blocks > 1) {
                    KYV_LOG_FATAL("Particle effect %s contain too many particles", effectName ? effectName : "");
                    m_particles.Clear();
                    if (system.m_trails != nullptr && m_trailRecords != nullptr) {
                        system.m_trails->ReleaseRecord(*m_trailRecords, &m_particles);
                        system.m_trails->AttachRecord(*m_trailRecords, &m_particles);
                    }
                    return;
                }
                // Particles born together share the owner's orientation of this moment.
                // SetTransform leaves it alone, so it does not turn with the owner later.
                const Quat q = Quat::FromMatrix(transform);
                const uint32_t end = m_particles.GetEntry(0).count;
                for (uint32_t i = firstSlot; i < end && i < kOrientationCapacity; ++i) m_orientations[i] = q;
            }
            if (system.m_trails != nullptr) system.m_trails->AddTrails(m_particles, created);
        }
    }

    // 2. Attractors, ageing, moving and deaths, block by block.
    uint32_t base = 0;
    // base is the list-wide index of the block's first particle, counted after the deaths in
    // earlier blocks: a first block of 60 that loses 5 gives 55 for the second. The trail record
    // has closed up by then too, so the indices agree.
    for (uint32_t e = 0; e < m_particles.GetBlockCount(); ++e) {
        ParticleBlockEntry& entry = m_particles.GetEntry(e);
        if (entry.count == 0) continue;
        for (uint32_t a = 0; a < system.m_attractorCount; ++a)
            system.m_attractors[a]->Apply(entry, transform, 0, entry.count, dt, effectTime, frameScale);
        DeadList dead; // slots past dead.count are never read, so they stay unset
        const uint32_t count = entry.count;
        Particle* const particles = entry.particles;
        for (uint32_t i = 0; i < count; ++i) {
            Particle& p = particles[i];
            // A step that is not finite or spans a whole life ends the
            // particle before any integer conversion could wrap it (an age
            // of 0x20000 is past any life); a sum below 0 or from 65536 on
            // ends it too, both seen as one unsigned test.
            const float step = dt * p.ageRate;
            // Age 65000 with a step of 500 lives on at 65500; with a step of 600 it reaches 65600
            // and dies. NaN fails both comparisons and takes the fatal value.
            const int32_t age =
                int32_t(p.age) + (step > -65536.0f && step < 65536.0f ? int32_t(step) : int32_t(0x20000));
            if (uint32_t(age) < 65536u) {
                p.age = uint16_t(age);
                p.position += p.velocity * dt;
            } else {
                // Slots are noted in rising order, which the orientation loop below and the
                // trails' backwards removal both depend on.
                dead.slots[dead.count++] = uint8_t(i);
            }
        }
        if (dead.count > 0) {
            m_particles.RemoveDead(dead, e);
            if (system.m_trails != nullptr) system.m_trails->RemoveDead(dead, m_particles, base);
            if (m_orientations != nullptr && e == 0) {
                // The same runs as the particles: survivors close up in order.
                uint32_t write = 0, d = 0;
                // RemoveDead has already lowered entry.count, so the dead are added back to cover
                // the old slots. With 8 slots and 2 and 5 dead, slots 0, 1, 3, 4, 6 and 7 are
                // kept.
                const uint32_t oldCount = entry.count + dead.count;
                for (uint32_t i = 0; i < oldCount && i < kOrientationCapacity; ++i) {
                    if (d < dead.count && dead.slots[d] == i) {
                        ++d;
                        continue;
                    }
                    m_orientations[write++] = m_orientations[i];
                }
            }
        }
        base += entry.count;
    }

    // 3. and 4.
    if (system.m_trails != nullptr) system.m_trails->Follow(m_particles);
    // Left to the end so that block indices stay put while the loop above walks them.
    m_particles.ReleaseEmptyBlocks();
}

// Other movement types without force leave the particles where they are in the world. The trails
// are told in either case, since they have a movement type of their own.
void ParticleSystemInst::SetTransform(const Matrix4& newTransform, const Matrix4& oldTransform, bool force) {
    if (m_system == nullptr) return;
    const uint32_t moveType = m_system->m_moveType;
    if (force || moveType == kMoveFullInherit) {
        // Undoes the old transform and applies the new one. A particle at oldPos + v lands at
        // newPos plus the turned v, and its velocity is turned alike but not shifted.
        Matrix4 r = Matrix4::Multiply(oldTransform.Inverse(), newTransform);
        r.SetTranslation(Vec3{0.0f, 0.0f, 0.0f});
        const Vec3 oldPos = oldTransform.GetTranslation();
        const Vec3 newPos = newTransform.GetTranslation();
        for (uint32_t e = 0; e < m_particles.GetBlockCount(); ++e) {
            ParticleBlockEntry& entry = m_particles.GetEntry(e);
            for (uint32_t i = 0; i < entry.count; ++i) {
                Particle& p = entry.particles[i];
                p.position = r.TransformVector(p.position - oldPos) + newPos;
                p.velocity = r.TransformVector(p.velocity);
            }
        }
    } else if (moveType == kMoveInheritPosition) {
        const Vec3 delta = newTransform.GetTranslation() - oldTransform.GetTranslation();
        for (uint32_t e = 0; e < m_particles.GetBlockCount(); ++e) {
            ParticleBlockEntry& entry = m_particles.GetEntry(e);
            for (uint32_t i = 0; i < entry.count; ++i) entry.particles[i].position += delta;
        }
    }
    if (m_system->m_trails != nullptr) m_system->m_trails->SetTransform(newTransform, oldTransform, m_particles, force);
}

// The box starts inside out so that the first particle sets both ends; an empty list has to return
// early or the box would stay that way.
BoundingBox ParticleSystemInst::ComputeBounds() const {
    BoundingBox box{Vec3{FLT_MAX, FLT_MAX, FLT_MAX}, Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    if (m_system == nullptr || m_particles.GetParticleCount() == 0) {
        box.min = box.max = Vec3{0.0f, 0.0f, 0.0f};
        return box;
    }
    for (uint32_t e = 0; e < m_particles.GetBlockCount(); ++e) {
        const ParticleBlockEntry& entry = m_particles.GetEntry(e);
        for (uint32_t i = 0; i < entry.count; ++i) {
            const Particle& p = entry.particles[i];
            // scaleX is an integer; a value of 1000 widens the box by about 0.587 on each side.
            const float r = float(p.scaleX) * 0.00058694824f;
            box.min.x = std::fmin(box.min.x, p.position.x - r);
            box.min.y = std::fmin(box.min.y, p.position.y - r);
            box.min.z = std::fmin(box.min.z, p.position.z - r);
            box.max.x = std::fmax(box.max.x, p.position.x + r);
            box.max.y = std::fmax(box.max.y, p.position.y + r);
            box.max.z = std::fmax(box.max.z, p.position.z + r);
        }
    }
    return box;
}

void ParticleSystemInst::Save(BinaryBuffer& buffer) const {
    m_particles.Write(buffer);
    buffer.WriteByte(m_emitting);
    buffer.WriteByte(m_burstDone);
    buffer.WriteValue(m_emitCarry);
    if (m_system != nullptr && m_system->m_trails != nullptr) m_system->m_trails->SaveRecord(buffer, m_particles);
}

// The particles must be read before the trail record, because LoadRecord limits the trails to the
// live particle count.
bool ParticleSystemInst::Load(BinaryBuffer& buffer) {
    if (m_system == nullptr) return false;
    if (!m_particles.Read(buffer)) return false;
    uint8_t byte = 0;
    if (buffer.ReadByte(byte)) m_emitting = byte;
    if (buffer.ReadByte(byte)) m_burstDone = byte;
    float carry = 0.0f;
    // A NaN or infinite carry would be handed to the emitter in the next Update, so it becomes 0
    // and loading goes on.
    if (buffer.ReadValue(carry)) m_emitCarry = std::isfinite(carry) ? carry : 0.0f;
    // Four bytes are the size of the record's leading count; with fewer left there is no trail
    // record to read.
    if (m_system->m_trails != nullptr && buffer.GetRemaining() >= 4)
        return m_system->m_trails->LoadRecord(m_particles, buffer);
    return true;
}

} // namespace kyv
