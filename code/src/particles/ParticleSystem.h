#pragma once
// A particle system: one population of alike particles inside an effect, as
// the "system" block of an effect file describes it (lifetime, how the
// particles follow their owner, the visualizer, starting colour, scale and
// twist, a hand-placed burst, trails) plus, through the effect's bindings,
// the emitter that creates them and the attractors that shape them. Shared
// read-only by every running instance of the effect. Main thread only.

#include "particles/Particle.h"

#include <cstdint>

namespace kyv {

class Attractor;
class Emitter;
class Lexan;
class ParticleTrails;
class ParticleVisualizer;

// What particles do when their owner moves (the "move_type" words).
enum ParticleMoveType : uint32_t {
    kMoveFullInherit = 0,    // "full_inherit": turn and move with the owner
    kMoveInheritPosition = 1, // "inherit_position": move with the owner's position
    kMoveVelocityInherit = 2, // "velocity_inherit": stay; new particles add the owner's velocity
    kMoveFree = 3,            // "free": stay
};

class ParticleSystem {
public:
    static constexpr uint32_t kMaxAttractors = 20; // per list
    static constexpr int32_t kMaxInitialParticles = 4096;

    ParticleSystem() = default;
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // The block after "system" and its name: "{", keys up to "}" or the end
    // of the text (both succeed). False (the effect file fails) without
    // "{" (tokenizer error "Expected '{'"), for a missing number after a
    // numeric key, an unknown visualizer kind or a failing visualizer block,
    // and a failing "particles" block. Unknown keys are logged and skipped;
    // a failing trails block leaves the system without trails.
    bool Read(Lexan& lexan);
    // The value of "particles": count, "{", count times "age (x y z) (vx vy
    // vz)", "}". Each particle starts from the values read so far. A count
    // below 0 or over 4096 fails with one ERROR.
    bool ReadParticles(Lexan& lexan);

    // Binding: the attractor joins the on-creation or the regular list.
    // False (ERROR, nothing added) when that list holds 20 already.
    bool AddAttractor(const Attractor* attractor, bool onCreation);

    // The particle every free slot of an instance's list holds: zero but for
    // ageRate = lifetime (seconds), colour, scales and twist.
    Particle MakeDefaultParticle() const;

    Particle* m_initialParticles = nullptr; // owned
    uint32_t m_initialCount = 0;
    const Emitter* m_emitter = nullptr; // the effect's
    const Attractor* m_onCreationAttractors[kMaxAttractors] = {};
    uint32_t m_onCreationCount = 0;
    const Attractor* m_attractors[kMaxAttractors] = {};
    uint32_t m_attractorCount = 0;
    ParticleVisualizer* m_visualizer = nullptr; // owned
    ParticleTrails* m_trails = nullptr;         // owned
    float m_startTime = 0.0f;      // fraction of the effect's cycle
    float m_lifetime = 0.0f;       // seconds
    float m_lifetimeRRange = 0.0f; // seconds
    uint32_t m_color = 0xFFFFFFFFu;
    uint16_t m_scaleX = 1024;
    uint16_t m_scaleY = 1024;
    int16_t m_twist = 0; // times 512
    uint32_t m_moveType = kMoveInheritPosition;
};

} // namespace kyv
