// Fuzz target: the zone chunk reader. Each input is the data of one zone
// chunk, put into a chunk-file image in memory and loaded twice: without a
// model, and over a small model of one geometry part (four triangles) and
// two material slots. An admitted zone must keep its tree (children and
// parents inside the node array, one parent each), its leaf runs and its
// surface pointers within their tables; the walks, the visibility marking
// and the counters then run over it, and destroying it gives the model
// model reference and every texture handle back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "scene/Scene.h"
#include "platform/gfx/GfxDevice.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "render/Texture.h"
#include "tools/levelgen/LevelGen.h"

namespace fuzz_scenezone {

using namespace kyv;

// Runs once per process, after the file server has started, since it writes into the data folder
// and then calls Rescan on that server. The device kind is chosen before Init and CreateDevice,
// and a failure of either aborts, so no input is tried without a device.
void StartDevice() {
    CloseCvarRegistration();
    CreateKernel();
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(64, 64, false)) std::abort();
    // Every texture name falls back to the default texture, so surfaces
    // hold real handles.
    const std::vector<uint8_t> tga = levelgen::EncodeCheckerTexture(4, 0xFFFFFFFFu, 0xFF000000u);
    if (!fuzz::WriteFile(fuzz::DataFolder() + "/textures/misc/no_texture.tga", tga.data(), tga.size())) std::abort();
    GetFileServer()->Rescan();
}

// Twelve indices make four triangles over vertices 0 to 3; the twelve floats of g_centres are read
// as four Vec3, one for each triangle. CheckZone measures surface pointers against these arrays,
// so its literal 12 and 4 must change along with their sizes.
uint16_t g_indices[12] = {0, 1, 2, 0, 2, 3, 1, 2, 3, 0, 1, 3};
float g_centres[12] = {};
uint8_t g_vertices[48] = {};

// The model points at its own part member and at the global arrays, so an instance must stay where
// it was built; a copy would still point at the first one's part.
struct FuzzModel {
    ModelGeomPart part;
    RenderModel model;
    FuzzModel() {
        part.vertices = g_vertices;
        part.indices = g_indices;
        part.fourth = reinterpret_cast<const uint8_t*>(g_centres);
        model.geomIndices = g_indices;
        model.geomIndexCount = 12;
        model.geomFourth = reinterpret_cast<uint8_t*>(g_centres);
        model.geomFourthCount = 4;
        model.geomParts = &part;
        model.geomPartCount = 1;
        model.materialSlotCount = 2;
    }
};

bool InNodes(const SceneZone& zone, const SceneNode* node) {
    return node >= zone.m_nodes.data() && node < zone.m_nodes.data() + zone.m_nodes.size();
}

// Takes the model the zone was loaded over, or null. The node loop comes first because its surface
// total also settles that a zone without a model has an empty surface table.
void CheckZone(const SceneZone& zone, const RenderModel* model) {
    if (zone.m_nodes.empty() || zone.m_root != zone.m_nodes.data()) std::abort();
    std::vector<uint32_t> parents(zone.m_nodes.size(), 0);
    size_t surfaces = 0;
    for (const SceneNode& node : zone.m_nodes) {
        if (node.m_zone != &zone || node.m_childCount > 4) std::abort();
        if (node.m_parent && !InNodes(zone, node.m_parent)) std::abort();
        for (uint32_t c = 0; c < node.m_childCount; ++c) {
            const SceneNode* child = node.m_children[c];
            // A child must lie after its parent in the array. With that order no chain of children
            // can lead back to an earlier node, so a walk down from the root must end.
            if (!InNodes(zone, child) || child <= &node || child->m_parent != &node) std::abort();
            if (++parents[size_t(child - zone.m_nodes.data())] > 1) std::abort();
        }
        if (!node.IsLeaf()) continue;
        if (node.m_surfaceCount > 0) {
            const LeafSurface* first = node.m_surfaces;
            if (first < zone.m_surfaces.data() ||
                first + node.m_surfaceCount > zone.m_surfaces.data() + zone.m_surfaces.size())
                std::abort();
        }
        // The leaf counts must add up to the whole table: leaves with 2, 0 and 3 surfaces need
        // exactly 5 entries.
        surfaces += node.m_surfaceCount;
        // This must precede the loop below, which dereferences model: with a null model it forces
        // the reference count to zero, so the loop body is not entered.
        if (!model && (node.m_surfaceCount > 0 || node.m_materialRefCount > 0)) std::abort();
        for (uint32_t r = 0; r < node.m_materialRefCount; ++r)
            if (node.m_materialIndices[r] >= model->materialSlotCount) std::abort();
    }
    if (surfaces != zone.m_surfaces.size()) std::abort();
    for (const LeafSurface& s : zone.m_surfaces) {
        // Three indices per triangle: a surface starting at index 6 may hold two triangles, 6 + 3
        // * 2 = 12, but not three.
        if (s.m_triangles < g_indices || s.m_triangles + 3u * s.m_triangleCount > g_indices + 12) std::abort();
        const Vec3* centres = reinterpret_cast<const Vec3*>(g_centres);
        if (s.m_centres < centres || s.m_centres + s.m_triangleCount > centres + 4) std::abort();
    }
}

void ExerciseZone(SceneZone& zone) {
    // This is the node count, an upper bound for the number of leaves; out gets one slot more than
    // that.
    const size_t leaves = zone.m_nodes.size();
    std::vector<SceneNode*> out(leaves + 1, nullptr);
    SceneNode* home = nullptr;
    BoundingBox all{Vec3{-3.0e38f, -3.0e38f, -3.0e38f}, Vec3{3.0e38f, 3.0e38f, 3.0e38f}};
    if (SceneNode::LeavesNearBox(zone.m_root, zone.m_bounds, out.data(), &home) > leaves) std::abort();
    if (home && !InNodes(zone, home)) std::abort();
    if (SceneNode::LeavesInBox(zone.m_root, all, out.data(), &home) > leaves) std::abort();
    if (SceneNode::LeavesInSphere(zone.m_root, Vec3{}, 10.0f, out.data(), &home) > leaves) std::abort();
    zone.TouchesBox(zone.m_bounds);

    Scene& scene = GetScene();
    ++scene.m_visFrame;
    rend::Frustum frustum;
    rend::Frustum::SetOrthographic(Vec3{0, 0, -100}, Matrix4::Identity(), 50.0f, 50.0f, frustum, 0.1f, 1000.0f);
    SceneZone::MarkVisible(zone.m_root, frustum, 1, frustum.eye);
    // The walk must return with every bit of the plane mask set, whatever it changed on its way
    // down the tree.
    if (frustum.planeMask != 0xFFFFFFFFu) std::abort();
    if (SceneNode::CountVisibleLeaves(zone.m_root, 1) > leaves) std::abort();
    if (SceneNode::CountVisibleNodes(zone.m_root, 1) > zone.m_nodes.size()) std::abort();
    SceneNode::ResetDecalOwners(zone.m_root);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::StartFileServer(), StartDevice(), true);
    (void)ready;
    // Inputs above 16777215 bytes are skipped before a chunk is built.
    if (size > 0xFFFFFFu) return 0;

    fuzz::Reached();
    ChunkFileWriter writer;
    writer.SetTypeName("MODEL");
    writer.SetVersion(3);
    const int32_t chunk = writer.AddChunk(5);
    // An empty input skips the write and leaves the chunk without data. Any failure up to the
    // parse aborts, because the container is built here and only the chunk's contents come from
    // the input.
    if (chunk < 0 || (size > 0 && !writer.WriteChunkData(uint32_t(chunk), uint32_t(size), data))) std::abort();
    std::vector<uint8_t> image(writer.GetFileSize());
    writer.Serialize(image.data());
    ChunkFile file;
    if (ChunkFile::Parse("levels/f/f_zones", file, image.data(), image.size()) != CHUNKFILE_OK) std::abort();

    static FuzzModel fake;
    // Taken before the loads, as the device may already hold textures; the count must return to
    // this figure, not to zero.
    const uint32_t textures = rend::GetTextureCount();
    RenderModel* const models[2] = {nullptr, &fake.model};
    for (RenderModel* model : models) {
        SceneZone zone;
        // Starting from a nonzero number shows whether a refused load left it alone; a successful
        // one may not bring it below 7.
        uint16_t leafNumber = 7;
        if (zone.Load(file, uint32_t(chunk), "levels/f/f_zones", model, leafNumber)) {
            CheckZone(zone, model);
            ExerciseZone(zone);
            if (leafNumber < 7 || (model && fake.model.refs != 1)) std::abort();
        } else if (!zone.m_nodes.empty() || !zone.m_surfaces.empty() || leafNumber != 7 || fake.model.refs != 0) {
            std::abort();
        }
        // Destroy also runs after a refused load, so it must cope with an empty zone.
        zone.Destroy();
        if (fake.model.refs != 0 || rend::GetTextureCount() != textures) std::abort();
    }
    return 0;
}

} // namespace fuzz_scenezone
