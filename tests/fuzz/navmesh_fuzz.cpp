// Fuzz target: the navigation mesh file and the path record. The first byte
// picks the reader. Even: the rest is a whole navmesh.nmb, loaded over a
// 256 x 256-unit fixture scene; a mesh that loads must hold together (every
// rectangle on the grid, every link range inside the links, every link's
// ends nodes), save back to the same bytes (less the dynamic-link flag, which
// a file never carries) and answer the queries between fixed points without
// reading outside its arrays. Odd: the rest is a path record; the path must
// hold 0 to 48 points and survive being followed.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/BinaryBuffer.h"
#include "scene/Scene.h"
#include "world/ai/NavMesh.h"

namespace fuzz_navmesh {

using namespace kyv;
using namespace kyv::ai;

// The scene hash the seeds carry (tests/fuzz/MakeSeeds.cpp writes them).
constexpr uint32_t kSceneChecksum = 0x4E41564Du;

bool Start() {
    fuzz::StartFileServer();
    Scene& scene = GetScene();
    scene.m_bounds = BoundingBox{Vec3{-128.0f, -50.0f, -128.0f}, Vec3{128.0f, 50.0f, 128.0f}};
    scene.SetWrapFromBounds(2.0f);
    scene.m_checksum = kSceneChecksum;
    return true;
}

void CheckMesh(const NavMesh& mesh) {
    const int64_t nodes = int64_t(mesh.m_nodes.size());
    const int64_t links = int64_t(mesh.m_links.size());
    for (const NavNode& node : mesh.m_nodes) {
        if (node.sizeX < 1 || node.sizeX > 6 || node.sizeZ < 1 || node.sizeZ > 6) std::abort();
        if (node.cellX + node.sizeX > NavMesh::CellsX() || node.cellZ + node.sizeZ > NavMesh::CellsZ())
            std::abort();
        if (node.firstLink < 0 || node.firstLink + int64_t(node.linkCount) > links) std::abort();
        if ((node.flags & kNavNodeDynamicLinks) != 0) std::abort();
    }
    for (const NavLink& link : mesh.m_links)
        if (link.from < 0 || link.from >= nodes || link.to < 0 || link.to >= nodes) std::abort();
}

void CheckSavedBytes(const NavMesh& mesh, const uint8_t* data, size_t size) {
    if (mesh.m_nodes.empty()) return; // an empty mesh writes nothing
    const std::string path = fuzz::TempRoot() + "/saved.nmb";
    mesh.Save(path.c_str(), false);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> expected(data, data + size);
    for (size_t n = 0; n < mesh.m_nodes.size(); ++n)
        expected[32 + 20 * n + 17] &= uint8_t(~kNavNodeDynamicLinks);
    if (saved != expected) std::abort();
}

void Query(NavMesh& mesh) {
    const Vec3 points[] = {
        {-100.0f, 0.0f, -100.0f}, {0.0f, 1.0f, 0.0f}, {90.0f, 5.0f, 60.0f}, {127.9f, 0.0f, -127.9f}};
    NavPath path;
    for (const Vec3& a : points) {
        mesh.FindNearestNode(a, nullptr, false);
        mesh.FindNearestNode(a, nullptr, true);
        mesh.FindNodeInCell(NavMesh::CellOfX(a.x), NavMesh::CellOfZ(a.z), a.y);
        mesh.GetNearestPointOnMesh(a, nullptr);
        mesh.StraightDistance(Vec3{1.0f, 0.0f, 0.0f}, a, 50.0f);
        path.Clear();
        mesh.BuildWanderPath(a, 40.0f, path, Vec3{0.0f, 0.0f, 1.0f}, nullptr);
        for (const Vec3& b : points) {
            if (&a == &b) continue;
            path.Clear();
            if (mesh.FindPath(a, b, path, Vec3{}) && path.m_count > 0) mesh.SmoothPath(path, a, 4);
            if (path.m_count < 0 || path.m_count > kNavPathPoints) std::abort();
            mesh.TestStraightPath(a, b, nullptr);
            mesh.TestWidePath(b, a);
        }
    }
    for (const NavNode& node : mesh.m_nodes) mesh.HeightAt(node, 0.0f, 0.0f);
}

void RunMesh(const uint8_t* data, size_t size) {
    const std::string path = fuzz::TempRoot() + "/navmesh.nmb";
    if (!fuzz::WriteFile(path, data, size)) std::abort();
    NavMesh mesh;
    if (!mesh.Load(path.c_str())) {
        if (!mesh.m_nodes.empty() || !mesh.m_links.empty()) std::abort();
        return;
    }
    CheckMesh(mesh);
    CheckSavedBytes(mesh, data, size);
    Query(mesh);
}

void RunPath(const uint8_t* data, size_t size) {
    BinaryBuffer in;
    if (size != 0 && !in.Write(data, uint32_t(size))) return;
    NavPath path;
    path.Read(in);
    if (in.GetReadPos() > in.GetSize()) std::abort();
    if (path.m_count < 0 || path.m_count > kNavPathPoints) std::abort();
    const Vec3 here{1.0f, 0.0f, 1.0f};
    if (path.m_count > 0) {
        path.LengthFrom(here);
        path.PointAhead(here, 10.0f);
        path.GetPrevious();
    }
    int32_t lastId = 0;
    int32_t nextId = 0;
    path.GetLinkIds(lastId, nextId);
    BinaryBuffer out;
    path.Write(out);
    while (path.m_count > 0) path.PopBack();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Start();
    (void)ready;
    if (size == 0 || size > (8u << 20)) return 0;
    fuzz::Reached();
    if ((data[0] & 1) == 0)
        RunMesh(data + 1, size - 1);
    else
        RunPath(data + 1, size - 1);
    return 0;
}

} // namespace fuzz_navmesh
