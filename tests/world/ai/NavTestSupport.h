#pragma once
// Navigation mesh fixtures: the scene's grid (bounds, wrap) set for a test
// and restored after it, and meshes made by hand from nodes with their
// links computed plainly (no wrap), independent of the build code.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "scene/Scene.h"
#include "world/ai/NavMesh.h"

namespace navtest {

using kyv::BoundingBox;
using kyv::Vec3;
using kyv::ai::NavLink;
using kyv::ai::NavMesh;
using kyv::ai::NavNode;

// The scene's bounds [minX, minX + sizeX) by [minZ, minZ + sizeZ) (Y from
// -100 to 100), its wrap step and wrap_only_x, for the fixture's lifetime.
class SceneGrid {
public:
    SceneGrid(float minX, float minZ, float sizeX, float sizeZ, float wrapStep = 0.0f, bool wrapOnlyX = false) {
        kyv::Scene& scene = kyv::GetScene();
        m_bounds = scene.m_bounds;
        m_step = scene.m_wrapHeightStep;
        m_onlyX = scene.m_wrapOnlyX;
        m_checksum = scene.m_checksum;
        scene.m_bounds = BoundingBox{Vec3{minX, -100.0f, minZ}, Vec3{minX + sizeX, 100.0f, minZ + sizeZ}};
        scene.SetWrapFromBounds(wrapStep);
        scene.m_wrapOnlyX = wrapOnlyX;
    }
    ~SceneGrid() {
        kyv::Scene& scene = kyv::GetScene();
        scene.m_bounds = m_bounds;
        scene.SetWrapFromBounds(m_step);
        scene.m_wrapOnlyX = m_onlyX;
        scene.m_checksum = m_checksum;
    }
    SceneGrid(const SceneGrid&) = delete;
    SceneGrid& operator=(const SceneGrid&) = delete;

private:
    BoundingBox m_bounds;
    float m_step;
    bool m_onlyX;
    uint32_t m_checksum;
};

// A node's stored normal from a (not necessarily unit) upward vector.
inline void SetNormal(NavNode& node, Vec3 normal) {
    const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    node.normalX = int16_t(normal.x / length * 32767.0f);
    node.normalZ = int16_t(normal.z / length * 32767.0f);
}

// Appends a node of sizeX by sizeZ cells at (cellX, cellZ), plane height at
// its centre, answering its index.
inline int32_t AddNode(NavMesh& mesh, int cellX, int cellZ, int sizeX, int sizeZ, float height,
                       Vec3 normal = Vec3{0.0f, 1.0f, 0.0f}, uint8_t flags = 0) {
    NavNode node;
    node.height = height;
    node.cellX = uint16_t(cellX);
    node.cellZ = uint16_t(cellZ);
    node.sizeX = uint8_t(sizeX);
    node.sizeZ = uint8_t(sizeZ);
    node.flags = flags;
    SetNormal(node, normal);
    mesh.m_nodes.push_back(node);
    return int32_t(mesh.m_nodes.size()) - 1;
}

// Links every pair of nodes whose rectangles share an edge (not across the
// wrap seams) and whose planes meet within 8 at both ends of it, each node's
// links together in the order -X, +X, -Z, +Z neighbours by node index; then
// builds the bucket index and sizes the search arrays.
inline void LinkAdjacent(NavMesh& mesh) {
    const float minX = kyv::GetScene().m_bounds.min.x;
    const float minZ = kyv::GetScene().m_bounds.min.z;
    mesh.m_links.clear();
    const int32_t count = int32_t(mesh.m_nodes.size());
    for (int32_t n = 0; n < count; ++n) {
        NavNode& a = mesh.m_nodes[size_t(n)];
        a.firstLink = int32_t(mesh.m_links.size());
        a.linkCount = 0;
        for (int side = 0; side < 4; ++side) {
            for (int32_t k = 0; k < count; ++k) {
                const NavNode& b = mesh.m_nodes[size_t(k)];
                if (k == n || ((a.flags | b.flags) & kyv::ai::kNavNodeRemoved) != 0) continue;
                const bool alongX = side < 2;
                int edgeCell;
                if (side == 0) edgeCell = (b.cellX + b.sizeX == a.cellX) ? a.cellX : -1;
                else if (side == 1) edgeCell = (a.cellX + a.sizeX == b.cellX) ? b.cellX : -1;
                else if (side == 2) edgeCell = (b.cellZ + b.sizeZ == a.cellZ) ? a.cellZ : -1;
                else edgeCell = (a.cellZ + a.sizeZ == b.cellZ) ? b.cellZ : -1;
                if (edgeCell < 0) continue;
                const int lo = alongX ? std::max(a.cellZ, b.cellZ) : std::max(a.cellX, b.cellX);
                const int hi = alongX ? std::min(a.cellZ + a.sizeZ, b.cellZ + b.sizeZ)
                                      : std::min(a.cellX + a.sizeX, b.cellX + b.sizeX);
                if (lo >= hi) continue;
                Vec3 ends[2];
                bool ok = true;
                for (int e = 0; e < 2; ++e) {
                    const float along = float(e == 0 ? lo : hi) * 8.0f;
                    const float x = alongX ? float(edgeCell) * 8.0f + minX : along + minX;
                    const float z = alongX ? along + minZ : float(edgeCell) * 8.0f + minZ;
                    const float h1 = mesh.HeightAt(a, x, z);
                    const float h2 = mesh.HeightAt(b, x, z);
                    if (std::fabs(h1 - h2) > 8.0f) ok = false;
                    ends[e] = Vec3{x, (h1 + h2) * 0.5f, z};
                }
                if (!ok) continue;
                NavLink link;
                link.from = n;
                link.to = k;
                link.edgeStart = ends[0];
                link.edgeEnd = ends[1];
                mesh.m_links.push_back(link);
                ++a.linkCount;
            }
        }
    }
    mesh.BuildBucketIndex();
    mesh.ReserveSearchSpace();
}

// A flat mesh of cellsX by cellsZ single-cell nodes from (cellX, cellZ) at
// one height, linked.
inline void FlatGrid(NavMesh& mesh, int cellX, int cellZ, int cellsX, int cellsZ, float height) {
    for (int x = 0; x < cellsX; ++x)
        for (int z = 0; z < cellsZ; ++z) AddNode(mesh, cellX + x, cellZ + z, 1, 1, height);
    LinkAdjacent(mesh);
}

} // namespace navtest
