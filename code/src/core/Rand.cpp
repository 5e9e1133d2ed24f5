/*
 * Steps the calling thread's state modulo 2^32 and returns bits 16 to 30; unseeded, 41 comes
 * first.
 */
#include "core/Rand.h"

namespace kyv {

namespace {
thread_local uint32_t t_randState = 1;
}

void SRand(uint32_t seed) { t_randState = seed; }

int32_t Rand() {
    t_randState = t_randState * 214013u + 2531011u;
    return int32_t((t_randState >> 16) & 0x7FFFu);
}

float RandUnit() { return float(Rand()) / float(kRandMax); }

} // namespace kyv
