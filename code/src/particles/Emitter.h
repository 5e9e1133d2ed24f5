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

// What a kind's ReadKey made of a token.
enum class EmitterKeyRead {
    Declined, // not a key of the kind: logged as unknown and skipped
    Read,
    Failed,   // a key of the kind whose value fails the emitter (logged)
};

class Emitter {
public:
    static constexpr uint32_t kMaxPerFrame = 64;
    static constexpr int32_t kMaxRateKeys = 1022;

    virtual ~Emitter() = default;

    // A new emitter of the kind word; null for any other word.
    static Emitter* Create(const char* kind);

    // Reads the emitter block that follows the kind and the emitter's name:
    // "{", then keys until "}" or the end of the text (both succeed). Keys:
    // "position" (x y z), "rate", "velocity", "velocity_rrange", "min_dist",
    // "max_dist" (one number each), "speed_rate_factor" (two numbers, each
    // taken only when there), "rate_animation" n { k1 ... } and the kind's own.
    // An unknown token logs "Unknown token '<token>'" and is skipped.
    //
    // False (effect file fails) when the block does not open with "{"
    // (tokenizer error "Expected '{'"), a value of the common keys is missing
    // (one ERROR), a rate_animation count is below 0 or over 1022 (one ERROR),
    // or the kind fails a key. A "rate_animation" count not followed by "{"
    // logs "Expect token '{'" and ends the block as a success; a key beyond the
    // count logs "Too many keys in rate animations" and ends the list there,
    // the tokens after it then being keys of the block. A count of 0 means no
    // keys; keys the list does not give are 0.
    bool Read(EffectReader& reader);

    // The per-frame step of one emitting system instance: works out the
    // particles due (rate, rate keys, rateScale, the owner's speed, the carried
    // fraction in emitCarry), at most 64, and appends them. Only the fraction
    // of a particle is carried: particles over 64 are dropped, and a negative
    // or NaN total due empties the carry. Returns how many were created; fewer
    // when the list is full.
    uint32_t Run(const Vec3& ownerVelocity, ParticleBlockList& list, float& emitCarry, float dt,
                 const Matrix4& transform, float rateScale, uint16_t effectTime) const;

    // Appends count particles at the emitter's place on its path for the
    // effect time. Returns how many were created: the emitter stops for the
    // frame at the first slot the list refuses.
    virtual uint32_t Emit(ParticleBlockList& list, uint32_t count, uint16_t effectTime,
                          const Matrix4& transform) const = 0;

    // The kind's own keys.
    virtual EmitterKeyRead ReadKey(const LexanToken& token, EffectReader& reader) = 0;

    // The rate of the rate keys at the effect time (particles per second).
    float RateAt(uint16_t effectTime) const;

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

protected:
    // The first steps of a new particle: its age rate from the lifetime the
    // slot holds and the lifetime range draw.
    void StartParticle(Particle& particle) const;
    // The last steps: the speed draw, the velocity along direction and the
    // position at source, or out along direction by the distance draw when
    // the distances are in use.
    void FinishParticle(Particle& particle, const Vec3& direction, const Vec3& source) const;
};

// Direction draws, each through kyv::Rand. A unit vector from three draws
// (z, y, then x, each in [-1, 1]; it favours the cube's diagonals); and a
// direction a u + b w + c d within the cone of half-angle sine s around d
// (a in [-s, s], then b in [-h, h] with h = sqrt(s² - a²), c = sqrt(1 - a² -
// b² + 0.01)); it is not normalised.
Vec3 RandomUnitVector();
Vec3 RandomConeVector(const Vec3& u, const Vec3& w, const Vec3& d, float s);

} // namespace kyv
