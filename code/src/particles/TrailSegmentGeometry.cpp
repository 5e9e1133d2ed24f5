/*
 * Builds a buffer of unit corners and constant indices, trail by trail and quad by quad, so one
 * index range from the start draws whole trails up to a full batch. Where the ribbon lies, and its
 * width and colour, come from the shader constants of each draw.
 */
#include "particles/TrailSegmentGeometry.h"

#include "render/Geometry.h"

namespace kyv {

rend::Geometry* CreateTrailSegmentGeometry() {
    rend::Geometry* geometry = rend::CreateGeometry(kTrailSegmentQuads * 4, kTrailSegmentQuads * 6,
                                                    rend::kPrimTriangleList, kTrailSegmentFormat);
    if (!geometry) return nullptr;
    geometry->AddRef();
    rend::GeometryWriter* writer = geometry->Lock(-1, 0, 0, -1, 0);
    if (!writer) {
        geometry->Release();
        return nullptr;
    }
    // Corners 0 and 1 lie on the quad's first point, 2 and 3 on its second.
    constexpr float kCorners[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}};
    constexpr uint32_t kPointOfCorner[4] = {0, 0, 1, 1};
    for (uint32_t g = 0; g < kTrailsPerBatch; ++g) {
        const uint32_t first = g * kTrailConstants;
        for (uint32_t k = 0; k < kTrailQuads; ++k) {
            for (uint32_t c = 0; c < 4; ++c) {
                writer->WriteElement(rend::kSlotPosition, kCorners[c][0], kCorners[c][1], 0.0f, 1.0f);
                // Trail 2, quad 5, corner 2 gives 18 + 2 + 5 + 1 = 26, that trail's moving end,
                // paired with 18.
                writer->WriteElement(rend::kSlotBlendIndices, float(first + 2 + k + kPointOfCorner[c]),
                                     float(first), 0.0f, 0.0f);
            }
        }
    }
    rend::BuildQuadIndices(*writer, kTrailSegmentQuads, false);
    geometry->Unlock();
    return geometry;
}

} // namespace kyv
