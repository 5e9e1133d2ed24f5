#pragma once
// Material tests over real data folders: a temporary data folder holding the
// bundled shaders and the rectangle pattern beside a test's own patterns,
// shaders and value tables; the shader tool building its cache; and the draw
// of an instance's selected techniques as the command stream makes it.
// Main thread only.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/FileServer.h"
#include "rendersystem/Geometry.h"
#include "rendersystem/Material.h"
#include "rendersystem/MaterialManager.h"
#include "rendersystem/MaterialParams.h"
#include "rendersystem/RenderDevice.h"
#include "rendersystem/RenderStates.h"
#include "rendersystem/ShaderParams.h"
#include "support/TempDataFolder.h"
#include "tools/shaders/ShaderTool.h"

namespace kyv::rend::test {

// A data folder of its own under /tmp (removed with the object), indexed
// alone by the program's file server once Index runs. The working directory
// moves to the folder's exe; RestoreDirectory brings it back.
class MaterialDataFolder : public kyv::test::TempDataFolder {
public:
    MaterialDataFolder() { Create("kyv-materials"); }

#ifdef KYV_LAID_OUT_DATA
    // The laid-out game's shaders, its rectangle pattern and the default
    // texture (which the texture manager loads with the device).
    void CopyBundled() const {
        namespace fs = std::filesystem;
        if (Root().empty()) return;
        const fs::path from(KYV_LAID_OUT_DATA);
        fs::create_directories(fs::path(Data()) / "materials/misc");
        fs::create_directories(fs::path(Data()) / "textures/misc");
        fs::copy_file(from / "textures/misc/no_texture.tga",
                      fs::path(Data()) / "textures/misc/no_texture.tga",
                      fs::copy_options::overwrite_existing);
        fs::copy(from / "shaders", fs::path(Data()) / "shaders",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(from / "materials/misc/rect2d.mmp", fs::path(Data()) / "materials/misc/rect2d.mmp",
                      fs::copy_options::overwrite_existing);
    }
#endif
};

// Runs the shader tool over an indexed folder; the error text when it fails.
inline std::string BuildFixtureCache(const MaterialDataFolder& folder, bool linkCheck = true,
                                     shadertool::BuildReport* report = nullptr) {
    shadertool::BuildOptions options;
    options.dataFolder = folder.Data();
    options.linkCheck = linkCheck;
    shadertool::BuildReport own;
    if (!report) report = &own;
    return shadertool::BuildShaderCache(options, report) ? std::string() : report->error;
}

// The parameter slot a technique pass reads for description j: the
// instance's, the material's or the pattern's own.
inline const MaterialParam* SlotForDescription(const MaterialInstance* instance, uint32_t j) {
    const MaterialPattern* pattern = instance->pattern;
    const MaterialParam* description = pattern->descriptions[j];
    switch (description->storage) {
    case STORAGE_PerInstance: {
        const uint8_t slot = pattern->InstanceSlotOf(description->id);
        return slot < instance->values.size() ? instance->values[slot] : nullptr;
    }
    case STORAGE_PerMaterial: {
        const uint8_t slot = pattern->MaterialSlotOf(description->id);
        return slot < instance->material->values.size() ? instance->material->values[slot] : nullptr;
    }
    default:
        return description;
    }
}

// Draws geometry with the instance's selected techniques (pins overridden by
// pinValues where pinMask is set), each pass as the command stream applies
// it: the pass's shaders; its render states, and the stacked value of every
// slot it does not set; the dirty global constants; every described
// parameter through the setter with the pass's binding word; the draw.
// Returns the number of passes drawn.
inline uint32_t DrawInstanceNow(Geometry* geometry, MaterialInstance* instance, uint32_t pinValues = 0,
                                uint32_t pinMask = 0) {
    uint16_t selected[kMaxSelectedTechniques] = {};
    uint32_t count = 0;
    if (pinMask) {
        count = MaterialInstance::SelectTechniquesWith(pinMask, instance, selected, pinValues);
    } else {
        MaterialInstance::RefreshTechniques(instance);
        count = instance->techniqueCount;
        for (uint32_t i = 0; i < count; ++i) selected[i] = instance->techniques[i];
    }
    gfx::Device* device = Globals().device;
    MaterialPattern* pattern = instance->pattern;
    for (uint32_t i = 0; i < count; ++i) {
        const Technique* technique = pattern->techniques[selected[i]];
        device->SetVertexShader(technique->vertexShader ? technique->vertexShader->shader : nullptr);
        device->SetPixelShader(technique->pixelShader ? technique->pixelShader->shader : nullptr);
        for (uint32_t slot = 0; slot < kRenderStateSlotCount; ++slot) {
            if (technique->stateMask & (1u << slot))
                ApplyRenderStateSlot(slot, technique->states[slot].value);
            else
                ApplyRenderStateSlot(slot, GetRenderStateSlot(slot));
        }
        UpdateGlobalConstants();
        for (uint32_t j = 0; j < pattern->descriptionCount && j < technique->bindingCount; ++j)
            if (const MaterialParam* slot = SlotForDescription(instance, j))
                MaterialParams::SetConstants(slot, technique->bindings[j], 0);
        geometry->Draw(kPrimOwn, 0, 0);
    }
    return count;
}

} // namespace kyv::rend::test
