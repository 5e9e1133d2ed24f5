// Fuzz target: the model mesh reader. Each input is written as a .mdl file of
// the data folder and read into a fresh model over the recording device. An
// admitted model must keep its meshes, slots, LOD boundaries, bone ranges and
// geometry data parts within their tables; destroying it (or refusing the
// file) must give every geometry back.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Geometry.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"

namespace fuzz_modelmesh {

using namespace kyv;

constexpr const char* kName = "models/f/fuzz.mdl";

void StartDevice() {
    CloseCvarRegistration();
    CreateKernel();
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(64, 64, false)) std::abort();
}

bool Inside(const void* p, const void* base, uint64_t size) {
    const auto* b = static_cast<const uint8_t*>(base);
    const auto* q = static_cast<const uint8_t*>(p);
    return q >= b && q < b + size;
}

void CheckModel(const RenderModel& m) {
    const uint64_t bones = m.skeleton.BoneCount();
    if (bones > kMaxModelBones) std::abort();
    for (uint32_t i = 0; i < m.meshCount; ++i) {
        const ModelMesh& mesh = m.meshes[i];
        const rend::Geometry* g = m.geometries[i];
        if (g == nullptr || g->RefCount() != 1 || mesh.materialSlot >= m.materialSlotCount) std::abort();
        if (mesh.firstBone < -1 || (mesh.firstBone >= 0 && uint64_t(mesh.firstBone) + mesh.boneCount > bones))
            std::abort();
    }
    for (uint32_t i = 0; i < kModelLodLevels; ++i)
        if (m.lodBoundaries[i] > m.meshCount) std::abort();
    for (uint32_t i = 0; i < bones; ++i) {
        const ModelBone& bone = m.skeleton.Bone(i);
        if (bone.parent < -1 || bone.parent >= int32_t(i)) std::abort();
    }
    for (uint32_t i = 0; i < m.geomPartCount; ++i) {
        const ModelGeomPart& p = m.geomParts[i];
        if ((p.vertices && !Inside(p.vertices, m.geomVertices, m.geomVertexBytes)) ||
            (p.indices && !Inside(p.indices, m.geomIndices, uint64_t(m.geomIndexCount) * 2)) ||
            (p.third && !Inside(p.third, m.geomThird, uint64_t(m.geomThirdCount) * 2)) ||
            (p.fourth && !Inside(p.fourth, m.geomFourth, uint64_t(m.geomFourthCount) * kGeomDataItemSize)))
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::StartFileServer(), StartDevice(), true);
    (void)ready;
    if (!fuzz::WriteFile(fuzz::DataFolder() + "/" + kName, data, size)) std::abort();
    if (!GetFileServer()->Exists(kName)) GetFileServer()->Rescan();

    fuzz::ReachedIfIndexed(kName);
    auto* model = new RenderModel;
    model->Init();
    model->name = "models\\f\\fuzz";
    if (model->LoadMesh(kName)) CheckModel(*model);
    model->Destroy();
    delete model;
    if (rend::GeometryCount() != 0) std::abort();
    return 0;
}

} // namespace fuzz_modelmesh
