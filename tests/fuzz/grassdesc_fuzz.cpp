// Fuzz target: the grass description file (gamedata/grass/grass.txt). Each
// input becomes gamedata/grass/fuzz.txt of a data folder and a fresh grass
// system reads it over the recording device and the model manager. The
// folder holds the grass models the bundled description names
// (models/misc/grass_blade and grass_tuft, made by the model tool's grass
// generator, whose first material is given a grass pattern built here with
// the grass parameters), the placeholder model models/misc/default_grass and
// models/misc/plain, which keeps the default pattern and so lacks the grass
// parameters. A grass.dat naming the description then places instances of
// three kinds over three leaves. Every kind must hold a model reference and
// the block kinds must lie within the kinds, with totals that add up; the
// shutdown must give every model reference back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "render/RenderQueue.h"
#include "scene/GrassSystem.h"
#include "scene/Scene.h"
#include "tools/levelgen/LevelGenGrass.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace fuzz_grassdesc {

using namespace kyv;

constexpr char kDescription[] = "gamedata\\grass\\fuzz.txt";

// Made once and kept to the end: the kept models' materials point into it.
rend::MaterialPattern* g_pattern = nullptr;
rend::ShaderRecord g_shader;

// The grass parameters and one technique per Type (1 blended, 2 and 3 in the
// opacity pass), shaderless: nothing is drawn.
void MakeGrassPattern() {
    g_pattern = new rend::MaterialPattern;
    rend::MaterialPattern& pattern = *g_pattern;
    struct Desc {
        uint32_t id, type, storage;
    };
    const Desc params[] = {
        {rend::PARAM_InstanceData, rend::PARAM_Float4Array, rend::STORAGE_PerInstance},
        {rend::PARAM_BonesTransform, rend::PARAM_Float4Array, rend::STORAGE_PerMaterial},
        {rend::PARAM_UserParam0_Float4, rend::PARAM_Float4, rend::STORAGE_PerMaterial},
        {rend::PARAM_UserParam0_Float4 + 1, rend::PARAM_Float4Array, rend::STORAGE_PerInstance},
        {rend::PARAM_UserParam0_Float4 + 2, rend::PARAM_Float4, rend::STORAGE_PerMaterial},
        {rend::PARAM_ColormapSampler, rend::PARAM_Sampler, rend::STORAGE_PerInstance},
        {rend::PARAM_LightmapSampler, rend::PARAM_Sampler, rend::STORAGE_PerInstance},
    };
    for (const Desc& p : params) {
        auto* d = new rend::MaterialParam;
        d->id = p.id;
        d->ResetTo(p.type);
        d->storage = p.storage;
        pattern.descriptions.push_back(d);
    }
    rend::MaterialPattern::BuildSlotMaps(&pattern);
    pattern.name = "fuzz\\grass";
    const uint32_t mask = rend::PinFieldMask(rend::PIN_Type) | rend::kInvisiblePinMask;
    const std::pair<uint32_t, uint32_t> techniques[] = {
        {1u, rend::PASS_Transparency}, {2u, rend::PASS_Opacity}, {3u, rend::PASS_Opacity}};
    for (const auto& [type, pass] : techniques) {
        auto* t = new rend::Technique;
        rend::Technique::Init(t);
        t->pattern = &pattern;
        t->valid = true;
        t->vertexShader = &g_shader;
        t->pixelShader = &g_shader;
        t->renderPass = pass;
        uint32_t pins = 0;
        rend::SetPinBits(type, rend::PIN_Type, pins);
        pattern.techniques.push_back(t);
        pattern.conditions.push_back({pins, mask});
    }
    pattern.techniqueCount = uint16_t(pattern.techniques.size());
}

// Writes a grass model of four copies; with `grass` the loaded model's first
// material becomes one of the grass pattern (the manager keeps the model).
void PutModel(const char* name, modeltool::GrassShape shape, bool grass) {
    modeltool::ModelFileDesc model;
    std::string error;
    if (!modeltool::MakeGrass(shape, 4, model, error)) std::abort();
    const std::vector<uint8_t> mesh = modeltool::WriteModel(model);
    const std::string base = fuzz::DataFolder() + "/" + name;
    if (!fuzz::WriteFile(base + ".mdl", mesh.data(), mesh.size())) std::abort();
    const std::string skin = "materials\n{\n    material model { }\n}\n";
    if (!fuzz::WriteFile(base + ".mdf", skin.data(), skin.size())) std::abort();
    GetFileServer()->Rescan();
    RenderModel* loaded = ModelManager::Instance()->Get(name);
    if (loaded == nullptr || loaded->LoadSkin(0) != 0 || loaded->skins[0].materials == nullptr) std::abort();
    ++loaded->refs; // kept for the whole run
    if (!grass) return;
    rend::Material*& slot = loaded->skins[0].materials[0];
    rend::Material* material = rend::MaterialPattern::CreateMaterial(g_pattern);
    material->refs.fetch_add(1);
    std::swap(slot, material);
    if (material != nullptr && material->refs.fetch_sub(1) - 1 <= 0) {
        rend::Material::Destroy(material);
        delete material;
    }
}

void Start() {
    fuzz::StartFileServer();
    CloseCvarRegistration();
    CreateKernel();
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(64, 64, false)) std::abort();
    ModelManager::Create();
    MakeGrassPattern();
    PutModel("models/misc/grass_blade", modeltool::GrassShape::Blade, true);
    PutModel("models/misc/grass_tuft", modeltool::GrassShape::Tuft, true);
    PutModel("models/misc/default_grass", modeltool::GrassShape::Placeholder, true);
    PutModel("models/misc/plain", modeltool::GrassShape::Blade, false);
}

struct Leaves {
    SceneZone zone;
    SceneNode nodes[3];
    SceneNode* list[3] = {&nodes[0], &nodes[1], &nodes[2]};

    Leaves() {
        zone.m_bounds.min = Vec3{0, 0, 0};
        zone.m_bounds.max = Vec3{90, 10, 90};
        for (int i = 0; i < 3; ++i) {
            nodes[i].m_zone = &zone;
            nodes[i].m_cellBox.min = Vec3{30.0f * float(i), 0, 0};
            nodes[i].m_cellBox.max = Vec3{30.0f * float(i + 1), 10, 90};
            nodes[i].m_box = nodes[i].m_cellBox;
        }
    }
};

// One area over the leaves and a few instances of kinds 0, 1 and 2.
std::vector<uint8_t> GrassFile() {
    levelgen::GrassFileDesc file;
    file.descriptionPath = kDescription;
    levelgen::GrassAreaDesc area;
    area.centre[0] = 45.0f;
    area.centre[2] = 45.0f;
    area.halfExtent[0] = area.halfExtent[1] = area.halfExtent[2] = 45.0f;
    file.areas.push_back(area);
    file.kindCount = 3;
    std::vector<std::vector<levelgen::GrassInstanceDesc>> runs(3);
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < 4; ++i) {
            levelgen::GrassInstanceDesc g;
            g.x = 10.0f + 20.0f * float(i);
            g.y = 1.0f;
            g.z = 10.0f + 20.0f * float(k);
            g.size = 1.0f;
            runs[k].push_back(g);
        }
    file.runs.push_back(std::move(runs));
    return levelgen::EncodeGrassFile(file);
}

void Check(const GrassSystem& grass) {
    for (const GrassKind& kind : grass.GetKinds())
        if (kind.model == nullptr && !kind.placeholder) std::abort();
    uint64_t blocks = 0;
    for (const std::vector<GrassBlock>* list : {&grass.GetBlendedBlocks(), &grass.GetTestedBlocks()})
        for (const GrassBlock& block : *list) {
            if (block.kind >= grass.GetKindCount() || block.area >= grass.GetAreas().size()) std::abort();
            blocks += block.instances.size();
        }
    if (blocks != grass.CountInstances()) std::abort();
}

uint32_t ModelReferences() {
    uint32_t refs = 0;
    for (const char* name : {"models/misc/grass_blade", "models/misc/grass_tuft", "models/misc/default_grass",
                             "models/misc/plain"})
        refs += ModelManager::Instance()->Get(name)->refs;
    return refs;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (Start(), true);
    (void)ready;
    static Leaves leaves;
    static const std::vector<uint8_t> grassFile = GrassFile();
    if (!fuzz::WriteFile(fuzz::DataFolder() + "/gamedata/grass/fuzz.txt", data, size)) std::abort();
    static const bool indexed = (GetFileServer()->Rescan(), true);
    (void)indexed;
    fuzz::ReachedIfIndexed("gamedata/grass/fuzz.txt");
    const uint32_t references = ModelReferences();

    {
        GrassSystem grass;
        grass.Init();
        if (grass.LoadDescription(kDescription)) Check(grass);
        grass.LoadGrassImage(grassFile.data(), grassFile.size(), "levels\\fuzz\\grass.dat", leaves.list, 3);
        Check(grass);
        grass.Shutdown();
        if (grass.GetKindCount() != 0 || !grass.GetAreas().empty()) std::abort();
    }
    if (ModelReferences() != references) std::abort();
    return 0;
}

} // namespace fuzz_grassdesc
