// Fuzz target: model descriptions and skin files. The input up to its first
// zero byte is read as a model's .model text, the rest (or, without a zero
// byte, the same text) as every skin file the model loads and every file the
// description includes. The data folder holds a fixed three-slot mesh with
// six bones and an animation, so "mesh", "anim" and the bone tables can
// succeed. A loaded model must keep its tables within their sizes, name only
// bones of its skeleton, keep its jiggle bones in order and give every slot
// of a loaded skin a material; destroying it must give back every animation
// record, geometry and material. Meshes are made on the recording device;
// without a shader cache every pattern is the default one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Lexan.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialPattern.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "render/Texture.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace fuzz_modeldesc {

using namespace kyv;

namespace mt = kyv::modeltool;

void WriteFixedData() {
    const std::vector<uint8_t> mesh = mt::WriteModel(mt::MakeBoneChain());
    const std::vector<uint8_t> anim = mt::WriteAnimation(mt::MakeBoneChainTrack());

    const std::string data = fuzz::DataFolder();
    if (!fuzz::WriteFile(data + "/models/f/car.mdl", mesh.data(), mesh.size()) ||
        !fuzz::WriteFile(data + "/models/f/walk.anim", anim.data(), anim.size()))
        std::abort();
    GetFileServer()->Rescan();
}

// The recording device: geometries need its buffers, and its creation makes
// the material manager.
void StartDevice() {
    CloseCvarRegistration();
    CreateKernel();
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(64, 64, false) || rend::GetMaterialManager() == nullptr) std::abort();
}

void CheckModel(const RenderModel& m) {
    const uint32_t bones = m.skeleton.BoneCount();
    if (m.skinCount == 0 || m.skinCount > kMaxModelSkins || m.materialSlotCount == 0 || m.skins == nullptr)
        std::abort();
    if (m.hitBoxCount > kMaxModelHitBoxes || m.legCount > kMaxModelLegs || m.jiggleBoneCount > kMaxModelJiggleBones)
        std::abort();
    for (uint32_t i = 0; i < m.hitBoxCount; ++i)
        if (m.hitBoxes[i].bone < 0 || uint32_t(m.hitBoxes[i].bone) >= bones) std::abort();
    for (uint32_t i = 0; i < m.legCount; ++i)
        for (int32_t b : {m.legs[i].hip, m.legs[i].knee, m.legs[i].foot, m.legs[i].toe})
            if (b < 0 || uint32_t(b) >= bones) std::abort();
    for (uint32_t i = 0; i < m.jiggleBoneCount; ++i) {
        const ModelJiggleBone& j = m.jiggleBones[i];
        if (j.bone >= bones || (i > 0 && j.bone < m.jiggleBones[i - 1].bone)) std::abort();
        if (j.xMin > j.xMax || j.yMin > j.yMax || j.zMin > j.zMax) std::abort();
    }
    if (m.moverBone < -1 || (m.moverBone >= 0 && uint32_t(m.moverBone) >= bones)) std::abort();
    for (uint32_t s = 0; s < m.skinCount; ++s) {
        if (m.skins[s].name.Length() > 23 || m.skins[s].file.Length() > 59) std::abort();
        if (m.FindSkin(m.skins[s].name.c_str()) > int32_t(s)) std::abort();
    }
    for (const Sequence* sequence : m.sequences)
        if (sequence == nullptr) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (fuzz::StartFileServer(), WriteFixedData(), StartDevice(), ModelManager::Create(), true);
    (void)ready;

    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t descSize = zero ? size_t(zero - data) : size;
    const uint8_t* skin = zero ? zero + 1 : data;
    const size_t skinSize = zero ? size - descSize - 1 : size;
    if (descSize == 0) return 0;
    fuzz::ServeIncludesFrom(skin, skinSize);
    fuzz::Reached();

    {
        auto* model = new RenderModel;
        model->Init();
        model->name = "models\\f\\car";
        Lexan lexan;
        if (lexan.LoadMemory(data, descSize, "models\\f\\car.model", LEXAN_PATH_NAMES)) {
            lexan.SetIncludePath("models\\f\\");
            if (model->LoadDesc(lexan, model->name.c_str())) {
                CheckModel(*model);
                if (skinSize > 0) model->LoadAllSkins();
                for (uint32_t s = 0; s < model->skinCount; ++s) {
                    if (model->skins[s].materials == nullptr) continue;
                    for (uint32_t k = 0; k < model->materialSlotCount; ++k)
                        if (model->skins[s].materials[k] == nullptr || model->skins[s].materials[k]->refs.load() != 1)
                            std::abort();
                }
            }
        }
        lexan.Clear();
        model->Destroy();
        delete model;
    }
    if (ModelManager::Instance()->AnimationPool().LiveCount() != 0) std::abort();
    if (rend::GeometryCount() != 0) std::abort();
    for (const auto& entry : rend::GetMaterialManager()->Patterns())
        if (!entry.second->materials.empty()) std::abort();
    if (rend::MaterialPattern* fallback = rend::GetMaterialManager()->DefaultPattern())
        if (!fallback->materials.empty()) std::abort();
    return 0;
}

} // namespace fuzz_modeldesc
