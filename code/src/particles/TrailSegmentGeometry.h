#pragma once
// The trails' shared segment geometry: 24 trails of six quads (144 quads,
// 576 vertices, 864 indices) in the one-stream layout "XI2". Trail g of a
// draw reads nine constants from 9g: constant 9g its colour and scale,
// 9g + 1 to 9g + 8 its eight ring points from the oldest to the moving end.
// Quad k (0 to 5) of trail g joins constants 9g + 2 + k and 9g + 3 + k, so
// the six quads join the seven newest points; the oldest point (9g + 1) is
// only a neighbour the shader may read. Each vertex holds a corner (x -1 at
// the quad's first point, +1 at its second; y -1 and +1 the two sides of the
// ribbon) and the pair (its point's constant, the trail's first constant).
// A draw of n trails takes the first 36n indices. Main thread only.

#include <cstdint>

namespace kyv {
namespace rend {
class Geometry;
}

constexpr uint32_t kTrailsPerBatch = 24;
constexpr uint32_t kTrailConstants = 9; // four-float values per trail
constexpr uint32_t kTrailQuads = 6;     // quads per trail
constexpr uint32_t kTrailIndices = kTrailQuads * 6;
constexpr uint32_t kTrailSegmentQuads = kTrailsPerBatch * kTrailQuads;
constexpr uint32_t kTrailSegmentFormat = 0x17; // "XI2", one stream

// A new segment geometry holding one reference (Geometry::Release drops it).
// Null when the renderer refuses the geometry or its lock (its own ERROR).
rend::Geometry* CreateTrailSegmentGeometry();

} // namespace kyv
