// Building the navigation mesh from the level's collision: the flood fill,
// the merge into rectangles, the links and the dynamic links.
#include "world/ai/NavMesh.h"

namespace kyv::ai {

void NavMesh::Grow(const Vec3& seed, int32_t steps) {
    (void)seed;
    (void)steps;
}

bool NavMesh::TryAddCell(const Vec3& position) {
    (void)position;
    return false;
}

void NavMesh::Rebuild() {}

void NavMesh::MergeCells(int32_t sizeX, int32_t sizeZ) {
    (void)sizeX;
    (void)sizeZ;
}

void NavMesh::BuildLinks() {}

bool NavMesh::DynamicLink(const Vec3& start, const Vec3& end, float width) {
    (void)start;
    (void)end;
    (void)width;
    return false;
}

void NavMesh::ClearDynamicLinks() {}

} // namespace kyv::ai
