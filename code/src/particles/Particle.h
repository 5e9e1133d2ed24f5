#pragma once
// The 48-byte particle record, the block entry of a system's block list, and
// the fixed-point conversions every writer of a particle shares. Plain data;
// no thread rule of its own (particles are touched on the main thread only).

#include "core/Math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kyv {

// One particle. Saves hold it as these 48 bytes, little-endian, so the layout
// is fixed (static_asserts below).
struct Particle {
    Vec3 position;       // world position
    Vec3 velocity;       // world units per second
    float ageRate = 0;   // age units (1/65536 of the life) per second; the default
                         // particle holds the system's lifetime in seconds here
    uint16_t age = 0;    // elapsed part of the life in 1/65536
    uint16_t propPP = 0; // per-particle property for the attribute attractors, 1/65536
    uint32_t color = 0;  // 0xAARRGGBB
    uint16_t scaleX = 0; // scale times 1024, unsigned
    uint16_t scaleY = 0;
    int16_t twist = 0;   // rotation about the view axis (or first angle) times 1024
    int16_t frame = 0;   // second angle times 1024, or the animation frame in 1/65536
    int16_t rotZ = 0;    // third angle times 1024
    uint16_t spare = 0;  // always 0
};

static_assert(sizeof(Particle) == 48 && std::is_trivially_copyable_v<Particle>);
static_assert(offsetof(Particle, ageRate) == 24 && offsetof(Particle, age) == 28 && offsetof(Particle, color) == 32 &&
              offsetof(Particle, scaleX) == 36 && offsetof(Particle, rotZ) == 44);

constexpr uint32_t kParticlesPerBlock = 128;
constexpr uint32_t kMaxBlocksPerList = 32;
// A pool block: the block number, then the slots.
constexpr uint32_t kParticleBlockBytes = 4 + kParticlesPerBlock * sizeof(Particle);
static_assert(kParticleBlockBytes == 6148);

// One used entry of a block list: the live particles occupy slots 0 to
// count - 1 of the block, every later slot holds the list's default particle.
struct ParticleBlockEntry {
    uint8_t count = 0;
    Particle* particles = nullptr;
};

// ---------------------------------------------------------------------------
// Conversions into the particle's fixed-point fields.

// The integer part of v (toward zero) as its low 16 bits. A value outside the
// 32-bit range, or NaN, gives 0, as the processor's own conversion does.
inline uint16_t TruncLow16(double v) {
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(v)));
}

// A value times 1024 for the scale, twist and rotation fields.
inline uint16_t ToFixed1024(float v) { return TruncLow16(v * 1024.0f); }
// A fraction times 65536 for the frame and propPP fields (1.0 wraps to 0).
inline uint16_t ToFixed65536(float v) { return TruncLow16(v * 65536.0f); }

// The colour byte of v: the low 8 bits of the bit pattern of the float
// v * 255 + 2^23, which is v * 255 rounded half to even, modulo 256, for
// products from 0 to 2^23 - 1 (so 1.5 gives 382 and stores 126).
inline uint8_t ColorByte(float v) {
    volatile float sum = v * 255.0f + 8388608.0f; // kept in single precision
    float s = sum;
    uint32_t bits;
    std::memcpy(&bits, &s, sizeof(bits));
    return static_cast<uint8_t>(bits & 0xFFu);
}

// A "rand" table input: (r mod 32767) * 2 of the program's generator.
uint16_t RandInput();

// The frame scale of the per-frame pass: rates are per thirtieth of a second.
inline float FrameScale(float dt) { return dt * 29.999998f; }

} // namespace kyv
