// The shared sprite geometry of the particle visualizers.
#include "particles/ParticleSpriteGeometry.h"

#include "render/Geometry.h"
#include "render/VertexFormats.h"

namespace kyv {

rend::Geometry* CreateParticleSpriteGeometry() {
    constexpr uint32_t kVertices = kParticleSpriteQuads * 4;
    constexpr uint32_t kIndices = kParticleSpriteQuads * 6;
    const int32_t format = rend::FindVertexFormat("XI2", 3);
    // Nothing has been created yet at this point, so there is nothing to release.
    if (format <= 0) return nullptr;
    rend::Geometry* geometry =
        rend::CreateGeometry(kVertices, kIndices, rend::kPrimTriangleList, uint32_t(format));
    if (geometry == nullptr) return nullptr;
    // This reference is the one the caller receives; the failure paths below give it back with
    // Release.
    geometry->AddRef();
    rend::GeometryWriter* writer = geometry->Lock(-1, 0, 0, -1, 0);
    if (writer == nullptr) {
        geometry->Release();
        return nullptr;
    }
    constexpr float kCorners[4][2] = {{0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
    bool written = true;
    for (uint32_t q = 0; q < kParticleSpriteQuads; ++q)
        for (const auto& corner : kCorners) {
            // Once one write fails, written stays false and the remaining writes are skipped while
            // the loops run out.
            written = written && writer->WriteElement(rend::kSlotPosition, corner[0], corner[1], 0.0f, 1.0f);
            // The four corners of a quad carry the same pair: quad 5 stores 10 and 15, the last
            // quad 430 and 645.
            written = written &&
                      writer->WriteElement(rend::kSlotBlendIndices, float(2 * q), float(3 * q), 0.0f, 1.0f);
        }
    written = written && rend::BuildQuadIndices(*writer, kParticleSpriteQuads, false);
    // Unlock runs whether or not the writes succeeded, so the geometry is no longer locked when it
    // is released or returned.
    geometry->Unlock();
    if (!written) {
        geometry->Release();
        return nullptr;
    }
    return geometry;
}

} // namespace kyv
