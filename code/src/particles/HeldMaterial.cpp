/*
 * Makes and drops counted references to render materials and their instances. NewHeldMaterial
 * resolves a pattern by name and takes the first reference on the new material, and
 * NewHeldInstance does the same for an instance over that material. Each drop clears the caller's
 * pointer before giving the reference back, so a repeated drop does nothing.
 */
#include "particles/HeldMaterial.h"

#include "core/Log.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialPattern.h"

namespace kyv {

rend::Material* NewHeldMaterial(const char* patternName) {
    rend::MaterialManager* manager = rend::GetMaterialManager();
    if (!manager) {
        KYV_LOG_ERROR("Particles: no material manager for pattern '%s'", patternName ? patternName : "");
        return nullptr;
    }
    rend::MaterialPattern* pattern = manager->FindPattern(patternName ? patternName : "");
    rend::Material* material = pattern ? rend::MaterialPattern::CreateMaterial(pattern) : nullptr;
    if (material) material->refs.fetch_add(1);
    return material;
}

void DropHeldMaterial(rend::Material*& material) {
    rend::Material* held = material;
    material = nullptr;
    // fetch_sub returns the count before the subtraction, so a count of 1 gives 1 - 1 = 0 and this
    // caller held the last reference.
    if (held && held->refs.fetch_sub(1) - 1 <= 0) {
        rend::Material::Destroy(held);
        delete held;
    }
}

rend::MaterialInstance* NewHeldInstance(rend::Material* material) {
    if (!material) return nullptr;
    rend::MaterialInstance* instance = rend::CreateMaterialInstance(material);
    if (instance) rend::AddRefInstance(instance);
    return instance;
}

void DropHeldInstance(rend::MaterialInstance*& instance) {
    rend::MaterialInstance* held = instance;
    instance = nullptr;
    if (held) rend::ReleaseInstance(held);
}

void SetInstanceLightCount(rend::MaterialInstance* instance, uint32_t lightCount) {
    if (!instance) return;
    const uint32_t before = instance->pins;
    // Writing a count that is already set leaves the pins equal and the generation alone, so
    // repeated calls cost no new selection.
    rend::SetPinBits(lightCount, rend::PIN_Light, instance->pins);
    // 255 is never the manager's generation: the next submission selects again.
    if (instance->pins != before) instance->generation = 255;
}

} // namespace kyv
