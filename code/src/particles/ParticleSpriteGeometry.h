#pragma once
// The sprite geometry the sprite and streak visualizers draw from: 216 quads
// (864 vertices, 1296 indices, triangle list) in the one-stream vertex
// layout "XI2". Vertex 4q + k of quad q holds the corner (k = 0: 0.5, 0.5;
// 1: -0.5, 0.5; 2: -0.5, -0.5; 3: 0.5, -0.5; z 0) as its position and
// (2q, 3q) as its blend indices: the first InstanceData value of the quad's
// particle when a particle takes two values and when it takes three. A
// batch of n particles draws the first 6n indices. Main thread only.
#include <cstdint>

namespace kyv {
namespace rend {
class Geometry;
}

constexpr uint32_t kParticleSpriteQuads = 216;

// A new sprite geometry holding one reference (Geometry::Release lets it
// go). Null when the renderer makes no geometry or it cannot be written
// (nothing is left behind then).
rend::Geometry* CreateParticleSpriteGeometry();

} // namespace kyv
