#pragma once
// The engine's one pseudo-random generator: 15-bit results (0..32767) from the
// classic linear congruential step, with its state per thread so a seed on one
// thread never disturbs the sequence of another.
#include <cstdint>

namespace kyv {

constexpr int32_t kRandMax = 32767;

void SRand(uint32_t seed);
int32_t Rand();
// A float in [0, 1] from one Rand() draw.
float RandUnit();

} // namespace kyv
