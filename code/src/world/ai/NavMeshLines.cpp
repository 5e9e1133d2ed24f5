// Cheap questions to the navigation mesh: straight and wide line tests, the
// straight distance along a heading, wander paths and the nearest point.
#include "world/ai/NavMesh.h"

namespace kyv::ai {

bool NavMesh::TestStraightPath(const Vec3& start, const Vec3& end, const NavCostModel* model) {
    (void)start;
    (void)end;
    (void)model;
    return false;
}

bool NavMesh::TestWidePath(const Vec3& end, const Vec3& start) {
    (void)end;
    (void)start;
    return false;
}

float NavMesh::StraightDistance(const Vec3& heading, const Vec3& start, float maximum) const {
    (void)heading;
    (void)start;
    (void)maximum;
    return 0.0f;
}

bool NavMesh::BuildWanderPath(const Vec3& start, float length, NavPath& path, const Vec3& preferredDir,
                              const NavCostModel* model) {
    (void)start;
    (void)length;
    (void)path;
    (void)preferredDir;
    (void)model;
    return false;
}

Vec3 NavMesh::GetNearestPointOnMesh(const Vec3& position, NavPointTest* accept) {
    (void)accept;
    return position;
}

} // namespace kyv::ai
