#pragma once
// Emitters: how many particles a system creates each frame, where, in which
// direction and how fast. "omni_emitter" throws them from a point in every
// direction, "direct_emitter" into a cone. An effect description owns its
// emitters; they hold no per-instance state (the fraction of a particle owed
// lives in each system instance). Main thread only.

#include "core/Math.h"
#include "particles/Particle.h"

#include <cstdint>

namespace kyv {

class ParticleBlockList;
struct EffectReader;
struct LexanToken;

class Emitter {
public:
    static constexpr uint32_t kMaxPerFrame = 64;

    virtual ~Emitter() = default;

    // A new emitter of the kind word; null for any other word.
    static Emitter* Create(const char* kind);

    // Reads the emitter block that follows the kind and the emitter's name.
    // False fails the effect file.
    bool Read(EffectReader& reader);

    // The per-frame step of one emitting system instance: works out the
    // particles due (rate, rate keys, rateScale, the owner's speed, the carried
    // fraction in emitCarry), at most 64, and appends them. Returns how many
    // were created; fewer when the list is full.
    uint32_t Run(const Vec3& ownerVelocity, ParticleBlockList& list, float& emitCarry, float dt,
                 const Matrix4& transform, float rateScale, uint16_t effectTime) const;

    // Appends count particles at the emitter's place on its path for the
    // effect time. Returns how many were created (the list may refuse).
    virtual uint32_t Emit(ParticleBlockList& list, uint32_t count, uint16_t effectTime,
                          const Matrix4& transform) const = 0;

    // The kind's own keys; false declines the token.
    virtual bool ReadKey(const LexanToken& token, EffectReader& reader) = 0;

    Vec3 m_position{0.0f, 0.0f, 0.0f};
    float m_rate = 0.0f;           // particles per second
    float m_velocity = 0.0f;       // units per second
    float m_velocityRRange = 0.0f;
    float m_lifetimeRRange = 0.0f; // seconds; copied from the system when bound
    float m_minDist = 0.0f;
    float m_maxDist = 0.0f;
    float m_speedRateInvSpeed = 0.0f;
    float m_speedRateFactor = 1.0f;
    const float* m_rateKeys = nullptr; // table memory; null without keys
    uint16_t m_rateKeyIntervals = 0;
};

// Direction draws: a unit vector (favouring the cube's diagonals, as drawn),
// and a direction within the cone of half-angle sine s around basis row 2.
Vec3 RandomUnitVector();
Vec3 RandomConeVector(const Vec3& u, const Vec3& w, const Vec3& d, float s);

} // namespace kyv
