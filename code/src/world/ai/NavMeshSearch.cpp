// Paths over the navigation mesh: the nearest node, the shortest path, the
// smoothing, nav_test and the debug drawing.
#include "world/ai/NavMesh.h"

namespace kyv::ai {

bool NavCostModel::CanEnter(const NavNode& node, const Vec3& direction) const {
    (void)node;
    (void)direction;
    return false;
}

float NavCostModel::CostFactor(const NavNode& node, const Vec3& direction) const {
    (void)node;
    (void)direction;
    return 1.0f;
}

float NavCostModel::Heuristic(const Vec3& from, const Vec3& to) const {
    (void)from;
    (void)to;
    return 0.0f;
}

float NavCostModel::JumpCost(const Vec3& start, const Vec3& jump) const {
    (void)start;
    (void)jump;
    return 0.0f;
}

const NavCostModel& NavCostModel::Default() {
    static const NavCostModel model;
    return model;
}

int32_t NavMesh::FindNearestNode(const Vec3& position, const NavNodeFilter* filter, bool exact) const {
    (void)position;
    (void)filter;
    (void)exact;
    return -1;
}

bool NavMesh::FindPath(const Vec3& start, const Vec3& goal, NavPath& path, const Vec3& preferredDir) {
    (void)start;
    (void)goal;
    (void)path;
    (void)preferredDir;
    return false;
}

void NavMesh::SmoothPath(NavPath& path, const Vec3& current, int32_t window) const {
    (void)path;
    (void)current;
    (void)window;
}

void NavMesh::Test(int32_t mode, const Vec3& point) {
    (void)mode;
    (void)point;
}

bool NavMesh::ReserveSearchSpace() {
    return false;
}

Vec3 NavMesh::JumpArcMidpoint(const Vec3& a, const Vec3& b) {
    return (a + b) * 0.5f;
}

void NavMesh::DebugDraw() const {}

} // namespace kyv::ai
