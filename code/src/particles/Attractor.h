#pragma once
// Attractors: the objects that change the particles of the systems they are
// bound to (forces, a bouncing plane, a wrapping box, the ramps and the
// attribute family). An effect description owns its attractors; running
// instances share them read-only. Main thread only.

#include "core/Math.h"
#include "particles/Particle.h"

#include <cstdint>

namespace kyv {

class Lexan;
struct LexanToken;
class TableArena;

// What the readers of one effect file share: the tokenizer, the table memory
// and the plane point and normal that plane blocks leave behind for the next
// plane block. The plane is reset when effects start loading.
struct EffectReader {
    Lexan* lexan = nullptr;
    TableArena* tables = nullptr;
    Vec3 planePoint{0.0f, 0.0f, 0.0f};
    Vec3 planeNormal{0.0f, 1.0f, 0.0f};

    void ResetPlane() {
        planePoint = Vec3{0.0f, 0.0f, 0.0f};
        planeNormal = Vec3{0.0f, 1.0f, 0.0f};
    }
};

class Attractor {
public:
    virtual ~Attractor() = default;

    // The attractor of a block keyword, with its initial values (global set);
    // null for a keyword no attractor has (exact, case-sensitive match).
    static Attractor* Create(const char* keyword);

    // Reads the block that follows the keyword and the attractor's name. False
    // fails the effect file.
    virtual bool Read(EffectReader& reader) = 0;

    // Changes particles first to end - 1 of one block; nothing when first is
    // not below end. transform is the effect instance's (row vectors,
    // translation in row 3); frameTime the frame's dt in seconds; effectTime
    // the effect's place in its cycle in 1/65536; frameScale dt * 29.999998 in
    // the per-frame pass and 1 in the pass over newly created particles.
    virtual void Apply(ParticleBlockEntry& entry, const Matrix4& transform, uint32_t first, uint32_t end,
                       float frameTime, uint16_t effectTime, float frameScale) const = 0;

    // One key of the common block of the physical kinds; false when the token is
    // not a key of this kind or its value cannot be read.
    virtual bool ReadKey(const LexanToken& token, EffectReader& reader);

    // 1: points and vectors are in world space; 0: in the owner's frame.
    uint32_t m_global = 1;
};

} // namespace kyv
