#pragma once
// The five physical attractors: gravity, radial, plane, vortex and unit_cube.
// Internal to the particles library (the factory reaches them through
// AttractorKinds.h; tests look at their fields). Main thread only.
//
// They share one block reader: "{", then keys until "}" or the end of the
// text. "spatial_type" sets m_global (1 for the word "global", else 0); any
// other token goes to the kind's ReadKey, and a token it refuses is logged
// ("Unknown token '<token>' in particle system attractor '<source>'") and
// skipped. With m_global 0 the kind's points and vectors are in the owner's
// frame: Apply carries them into the world once per call.

#include "particles/Attractor.h"

#include <cfloat>

namespace kyv {

class PhysicalAttractor : public Attractor {
public:
    // False (tokenizer error "Expected '{'") only when the block does not open
    // with "{"; unknown keys are logged and skipped.
    bool Read(EffectReader& reader) override;
};

// velocity += direction * force * dt
class GravityAttractor final : public PhysicalAttractor {
public:
    void Apply(ParticleBlockEntry& entry, const Matrix4& transform, uint32_t first, uint32_t end, float frameTime,
               uint16_t effectTime, float frameScale) const override;
    bool ReadKey(const LexanToken& token, EffectReader& reader) override;

    Vec3 m_position{0.0f, 0.0f, 0.0f}; // read, without effect
    Vec3 m_direction{0.0f, -1.0f, 0.0f};
    float m_force = 0.0f;
};

// Particles nearer than the maximum distance: velocity += (p - c) * force * dt.
class RadialAttractor final : public PhysicalAttractor {
public:
    void Apply(ParticleBlockEntry& entry, const Matrix4& transform, uint32_t first, uint32_t end, float frameTime,
               uint16_t effectTime, float frameScale) const override;
    bool ReadKey(const LexanToken& token, EffectReader& reader) override;

    Vec3 m_position{0.0f, 0.0f, 0.0f};
    float m_force = 1.0f;
    float m_maxDistanceSq = FLT_MAX;
};

// Particles behind the plane and moving into it bounce: the normal part of the
// velocity leaves scaled by resilience, the part along the plane by keep.
// Positions are not corrected.
class PlaneAttractor final : public PhysicalAttractor {
public:
    // Takes the reader's shared plane first, so a block without keys uses the
    // plane the blocks read before it left behind.
    bool Read(EffectReader& reader) override;
    void Apply(ParticleBlockEntry& entry, const Matrix4& transform, uint32_t first, uint32_t end, float frameTime,
               uint16_t effectTime, float frameScale) const override;
    bool ReadKey(const LexanToken& token, EffectReader& reader) override;

    Vec3 m_normal{0.0f, 1.0f, 0.0f};
    float m_distance = 0.0f; // dot(plane point, normal)
    float m_resilience = 1.0f;
    float m_keep = 1.0f; // 1 - friction

private:
    void TakeSharedPlane(const EffectReader& reader);
};

// velocity += ((p - c) x axis) * force * dt
class VortexAttractor final : public PhysicalAttractor {
public:
    void Apply(ParticleBlockEntry& entry, const Matrix4& transform, uint32_t first, uint32_t end, float frameTime,
               uint16_t effectTime, float frameScale) const override;
    // Logs "Unknown token '<token>'" itself for a word that is not one of its
    // keys and accepts it; false only for a key whose value cannot be read.
    bool ReadKey(const LexanToken& token, EffectReader& reader) override;

    Vec3 m_axis{0.0f, 1.0f, 0.0f};
    float m_force = 1.0f; // the block's number times 2/9
    Vec3 m_position{0.0f, 0.0f, 0.0f};
};

// Wraps positions into a world-aligned box of sizeXZ x sizeY x sizeXZ whose
// centre sits half a box ahead of the owner along its third axis. An axis
// whose size is not a positive finite number is left alone.
class UnitCubeAttractor final : public PhysicalAttractor {
public:
    void Apply(ParticleBlockEntry& entry, const Matrix4& transform, uint32_t first, uint32_t end, float frameTime,
               uint16_t effectTime, float frameScale) const override;
    bool ReadKey(const LexanToken& token, EffectReader& reader) override;

    float m_sizeXZ = 1.0f;
    float m_sizeY = 1.0f;
};

} // namespace kyv
