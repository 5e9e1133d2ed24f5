#pragma once
// What every particle draw of a frame shares, owned by the particle storage:
// the sprite quad geometry (216 quads), the trails' segment geometry (24
// groups of 6 quads) and the scratch blocks of draw constants. Tests make
// their own. Main thread only.

#include "particles/ParticleScratch.h"

namespace kyv {
namespace rend {
class Geometry;
}

struct ParticleRenderShared {
    rend::Geometry* spriteGeometry = nullptr;  // one reference held by the owner
    rend::Geometry* segmentGeometry = nullptr; // one reference held by the owner
    ParticleScratch scratch;
};

} // namespace kyv
