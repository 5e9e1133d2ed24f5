#pragma once
// The two emitter kinds. Internal to the particles library (Emitter::Create
// makes them; tests look at their fields). Main thread only.

#include "core/Math.h"
#include "particles/Emitter.h"

namespace kyv {

// Throws particles in every direction from its place (RandomUnitVector).
// Own keys: "trans_animation" n { (x y z) (a b c d) ... } (a path of up to
// 340 places; the rotations are read and dropped) and "spatial_type" (read
// and ignored).
class OmniEmitter final : public Emitter {
public:
    static constexpr int32_t kMaxPathKeys = 340; // 3 words each in one table page

    uint32_t Emit(ParticleBlockList& list, uint32_t count, uint16_t effectTime,
                  const Matrix4& transform) const override;
    EmitterKeyRead ReadKey(const LexanToken& token, EffectReader& reader) override;

    const Vec3* m_moveKeys = nullptr; // table memory; null without a path
    uint16_t m_moveKeyIntervals = 0;
};

// One key of a direct emitter's path.
struct EmitterPathKey {
    Vec3 position;
    Quat rotation;
};
static_assert(sizeof(EmitterPathKey) == 28);

// Throws particles into a cone of half-angle spread * 90 degrees around its
// direction (RandomConeVector). Own keys: "direction" (x y z), "spread" (0 to
// 1), "spatial_type" (local unless the word is "global") and
// "trans_animation" n { (x y z) (x y z w) ... } (a path of up to 146 places
// and rotations).
//
// With local set, the place and the direction turn with the owner; global,
// the place only follows the owner's position. The cone's basis is
// t = (D.y + D.z, D.x + D.z, 0), U = t x D, W = D x U (normalised with the
// engine's epsilon); when that U comes out short (t about zero, as for
// D along (1, 1, -1), or t along D, as for D along (1, +-1, 0)), U is built
// from the world axis least along D instead, so the cone keeps its width.
class DirectEmitter final : public Emitter {
public:
    static constexpr int32_t kMaxPathKeys = 146; // 7 words each in one table page

    uint32_t Emit(ParticleBlockList& list, uint32_t count, uint16_t effectTime,
                  const Matrix4& transform) const override;
    EmitterKeyRead ReadKey(const LexanToken& token, EffectReader& reader) override;

    // The cone's basis for the world direction d: rows U, W and d.
    static void BuildConeBasis(const Vec3& d, Vec3& u, Vec3& w);

    Vec3 m_direction{0.0f, 1.0f, 0.0f};
    float m_spread = 0.0f;
    const EmitterPathKey* m_pathKeys = nullptr; // table memory; null without a path
    uint16_t m_pathKeyIntervals = 0;
    uint8_t m_local = 1;
};

} // namespace kyv
