#pragma once
// How the particle visualizers pack particle fields into the four-float
// values of a draw's InstanceData block, and the per-kind layouts. Every
// packed value is a float whose bit pattern carries the fields: the shaders
// (shaders\particles.fx) take a base off and split integer and fraction
// parts. The bit patterns are exact; the decoded values:
//
//   U16(v)             0x46000000 + v               8192 + v / 1024
//   S16(v)             0x46000000 + (v ^ 0x8000)    8192 + (v + 32768) / 1024
//   PAIR(h, l)         0x47000000 + h * 256 + l     32768 + h + l / 256
//   FRAME(f)           0x43000000 + f               128 + f / 65536
//   SCALE_FRAME(s, f)  0x47800000 + s * 128 + f>>9  65536 + s + (f >> 9) / 128
//   DIR(a, b)          0x46800000 + a * 512 + b     16384 + a + b / 512
//   model scale S      0x45800000 + (sx >> 4) * 2048 + ((sy ^ 0x8000) >> 5)
//   model turn Q(a, b) 0x45000000 + (a >> 5) * 4096 + (b >> 4)
//
// f is the particle's frame masked by the visualizer's frame mask. Plain
// functions of their arguments: any thread.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/Math.h"
#include "particles/Particle.h"

namespace kyv {

// The visualizer kinds. The value of each is its material Type pin.
enum class ParticleVisKind : uint8_t {
    Sprites = 0,
    Streaks = 1,
    SpritesRotation = 2,
    SpritesSizable = 3,
    SpritesRotationSizable = 4,
    Models = 5,
    AnimSprites = 6,
    AnimSpritesRotation = 7,
    AnimSpritesSizable = 8,
    AnimSpritesRotationSizable = 9,
    SpritesVelRotated = 10,
    AnimSpritesVelRotated = 11,
};
constexpr uint32_t kParticleVisKindCount = 12;

// Particles of one draw and the four-float values each takes.
constexpr uint32_t kSpritesPerBatch = 108;
constexpr uint32_t kStreaksPerBatch = 72;
constexpr uint32_t kMaxModelsPerBatch = 108;
constexpr uint32_t kSpriteValues = 2;
constexpr uint32_t kStreakValues = 3;
constexpr uint32_t kModelValues = 2;

inline float FloatOfBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}
inline uint32_t BitsOfFloat(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

constexpr uint32_t PackU16(uint16_t v) {
    return 0x46000000u + v;
}
constexpr uint32_t PackS16(int16_t v) {
    return 0x46000000u + (uint16_t(v) ^ 0x8000u);
}
constexpr uint32_t PackPair(uint32_t high, uint32_t low) {
    return 0x47000000u + (high & 0xFFu) * 256u + (low & 0xFFu);
}
constexpr uint32_t PackFrame(int16_t frame, uint16_t mask) {
    return 0x43000000u + (uint16_t(frame) & mask);
}
constexpr uint32_t PackScaleFrame(uint16_t scale, int16_t frame, uint16_t mask) {
    return 0x47800000u + uint32_t(scale) * 128u + ((uint16_t(frame) & mask) >> 9);
}
// a up to 16383, b up to 511: the sum stays inside the float's mantissa and
// the low part never carries into the high one.
constexpr uint32_t PackDir(uint32_t a, uint32_t b) {
    return 0x46800000u + a * 512u + b;
}
constexpr uint32_t PackModelScale(uint16_t scaleX, uint16_t scaleY) {
    return 0x45800000u + uint32_t(scaleX >> 4) * 2048u + ((uint32_t(scaleY) ^ 0x8000u) >> 5);
}
constexpr uint32_t PackTurn(uint16_t high, uint16_t low) {
    return 0x45000000u + uint32_t(high >> 5) * 4096u + uint32_t(low >> 4);
}

// The colour as PAIR(R, B) and PAIR(G, A) of its ARGB bytes.
constexpr uint32_t PackRedBlue(uint32_t argb) {
    return PackPair(argb >> 16, argb);
}
constexpr uint32_t PackGreenAlpha(uint32_t argb) {
    return PackPair(argb >> 8, argb >> 24);
}

// The direction of a velocity as three 9-bit values, c * 256 / |v| + 256
// truncated (0 .. 512 for a unit direction). The second and third are held
// to 511: they are the low parts of DIR, and 512 would carry into the high
// part (a velocity straight up would decode as one pointing down). A
// velocity without a length (zero, or too small to divide by, or not a
// number) gives +y.
struct PackedDirection {
    uint16_t x = 256, y = 511, z = 256;
};
inline PackedDirection PackVelocityDirection(const Vec3& v) {
    PackedDirection d;
    const float lengthSq = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(lengthSq > 1e-30f) || !(lengthSq < 3.0e38f)) return d;
    const float k = 256.0f / std::sqrt(lengthSq);
    d.x = TruncLow16(v.x * k + 256.0f);
    d.y = TruncLow16(v.y * k + 256.0f);
    d.z = TruncLow16(v.z * k + 256.0f);
    if (d.x > 512) d.x = 512;
    if (d.y > 511) d.y = 511;
    if (d.z > 511) d.z = 511;
    return d;
}

// The orientation of a model particle: p from the particle's three angles
// (frame about y, twist about x, rotZ about z, each a signed value / 1024
// radians), its x and y negated, then q = Quat::Multiply(emitter, p').
inline Quat ModelParticleTurn(const Particle& p, const Quat& emitter) {
    constexpr float kAngle = 1.0f / 1024.0f;
    const Quat e = Quat::FromEuler(float(p.frame) * kAngle, float(p.twist) * kAngle, float(p.rotZ) * kAngle);
    return Quat::Multiply(emitter, Quat{-e.x, -e.y, e.z, e.w});
}
// A quaternion component c in -1 .. 1 as the low 16 bits of (c + 1) * 32768.
inline uint16_t PackTurnComponent(float c) {
    return TruncLow16((c + 1.0f) * 32768.0f);
}

// ---------------------------------------------------------------------------
// Per-kind layouts. out receives the particle's values (8 or 12 floats);
// components the kind does not use are left as they were.

inline void StoreBits(float* out, uint32_t bits) {
    std::memcpy(out, &bits, sizeof(bits));
}

// Two values: A = (x, y, z, A.w), B = (PAIR(R, B), PAIR(G, A), B.z, B.w).
// The colour is read once before the first store (out could alias the
// particle as far as the compiler knows); PAIR(R, B) and PAIR(G, A) go out
// as one 8-byte store.
template <ParticleVisKind Kind> inline void PackSprite(const Particle& p, uint16_t frameMask, float* out) {
    const uint32_t color = p.color;
    std::memcpy(out, &p.position, 3 * sizeof(float));
    const uint64_t colorPairs = uint64_t(PackRedBlue(color)) | uint64_t(PackGreenAlpha(color)) << 32;
    std::memcpy(out + 4, &colorPairs, sizeof(colorPairs));
    using K = ParticleVisKind;
    if constexpr (Kind == K::SpritesVelRotated || Kind == K::AnimSpritesVelRotated) {
        const PackedDirection d = PackVelocityDirection(p.velocity);
        if constexpr (Kind == K::SpritesVelRotated)
            StoreBits(out + 3, PackU16(p.scaleX));
        else
            StoreBits(out + 3, PackScaleFrame(p.scaleX, p.frame, frameMask));
        StoreBits(out + 6, PackDir(d.x, d.y));
        StoreBits(out + 7, PackDir(uint32_t(p.scaleY >> 2), d.z));
    } else {
        StoreBits(out + 6, PackU16(p.scaleX));
    }
    if constexpr (Kind == K::SpritesVelRotated || Kind == K::AnimSpritesVelRotated) {
        // written above
    } else if constexpr (Kind == K::SpritesSizable) {
        StoreBits(out + 7, PackU16(p.scaleY));
    } else if constexpr (Kind == K::SpritesRotation) {
        StoreBits(out + 7, PackS16(p.twist));
    } else if constexpr (Kind == K::SpritesRotationSizable) {
        StoreBits(out + 3, PackS16(p.twist));
        StoreBits(out + 7, PackU16(p.scaleY));
    } else if constexpr (Kind == K::AnimSprites) {
        StoreBits(out + 7, PackFrame(p.frame, frameMask));
    } else if constexpr (Kind == K::AnimSpritesSizable) {
        StoreBits(out + 3, PackFrame(p.frame, frameMask));
        StoreBits(out + 7, PackU16(p.scaleY));
    } else if constexpr (Kind == K::AnimSpritesRotation) {
        StoreBits(out + 3, PackFrame(p.frame, frameMask));
        StoreBits(out + 7, PackS16(p.twist));
    } else if constexpr (Kind == K::AnimSpritesRotationSizable) {
        StoreBits(out + 3, PackS16(p.twist));
        StoreBits(out + 7, PackScaleFrame(p.scaleY, p.frame, frameMask));
    } else {
        static_assert(Kind == K::Sprites, "not a sprite kind");
    }
}

// Three values: (x, y, z, U16(scaleX)), the colour as four bytes / 255, the
// velocity times tailSize / 15 (w left).
inline void PackStreak(const Particle& p, float tailSize, float* out) {
    out[0] = p.position.x;
    out[1] = p.position.y;
    out[2] = p.position.z;
    StoreBits(out + 3, PackU16(p.scaleX));
    constexpr float kByte = 1.0f / 255.0f;
    out[4] = float((p.color >> 16) & 0xFFu) * kByte;
    out[5] = float((p.color >> 8) & 0xFFu) * kByte;
    out[6] = float(p.color & 0xFFu) * kByte;
    out[7] = float(p.color >> 24) * kByte;
    out[8] = p.velocity.x * tailSize / 15.0f;
    out[9] = p.velocity.y * tailSize / 15.0f;
    out[10] = p.velocity.z * tailSize / 15.0f;
}

// Two values: (x, y, z, S), (PAIR(R, B), PAIR(G, A), Q(X, Z), Q(Y, W)) of
// the particle's orientation q (ModelParticleTurn).
inline void PackModel(const Particle& p, const Quat& emitter, float* out) {
    const Quat q = ModelParticleTurn(p, emitter);
    out[0] = p.position.x;
    out[1] = p.position.y;
    out[2] = p.position.z;
    StoreBits(out + 3, PackModelScale(p.scaleX, p.scaleY));
    StoreBits(out + 4, PackRedBlue(p.color));
    StoreBits(out + 5, PackGreenAlpha(p.color));
    StoreBits(out + 6, PackTurn(PackTurnComponent(q.x), PackTurnComponent(q.z)));
    StoreBits(out + 7, PackTurn(PackTurnComponent(q.y), PackTurnComponent(q.w)));
}

} // namespace kyv
