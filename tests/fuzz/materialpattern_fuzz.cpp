// Fuzz target: material pattern (.mmp) texts and material blocks. The input up
// to its first zero byte is read as a pattern, the rest (or, without a zero
// byte, the same text) as a material block of a material made from it; an
// instance of the material then selects techniques for its pins and for pins
// taken from the input's last bytes. The pattern must stay within its limits
// and keep its slot maps consistent, a selection must name techniques whose
// condition the pins meet, and releasing the instance must destroy the
// material and give every texture back. Each input gets a material manager
// of its own (no shader cache: shaders fall back to the default ones).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "core/Lexan.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialPattern.h"
#include "render/Texture.h"

namespace fuzz_materialpattern {

using namespace kyv;
using namespace kyv::rend;

void CheckPattern(const MaterialPattern& p) {
    if (p.descriptionCount > kMaxParamDescriptions || p.descriptions.size() != p.descriptionCount)
        std::abort();
    if (p.vertexConditionCount > kMaxVertexConditions)
        std::abort();
    if (p.techniques.size() != p.techniqueCount || p.conditions.size() != p.techniqueCount)
        std::abort();
    if (p.materialSlots.size() != p.materialSlotCount || p.instanceSlots.size() != p.instanceSlotCount ||
        p.instanceSlotCount > p.materialSlotCount)
        std::abort();
    for (uint8_t d : p.materialSlots)
        if (d >= p.descriptionCount)
            std::abort();
    for (uint8_t d : p.instanceSlots)
        if (d >= p.descriptionCount)
            std::abort();
    for (uint32_t id = 0; id < kNamedParamCount; ++id) {
        const uint8_t d = p.DescriptionOf(id), m = p.MaterialSlotOf(id), i = p.InstanceSlotOf(id);
        if (d != kNoSlot && (d >= p.descriptionCount || p.descriptions[d]->id != id))
            std::abort();
        if (m != kNoSlot && (m >= p.materialSlotCount || p.materialSlots[m] != d))
            std::abort();
        if (i != kNoSlot && (i >= p.instanceSlotCount || p.instanceSlots[i] != d))
            std::abort();
    }
    for (const Technique* t : p.techniques) {
        if (t->pattern != &p || t->renderPass >= kRenderPassCount)
            std::abort();
        if (t->pixelDefines.size() > kMaxShaderDefines || t->vertexDefines.size() > kMaxShaderDefines ||
            t->defineBytes > kDefineTextSize)
            std::abort();
        if (t->pixelShaderName.size() > kMaxShaderNameLength || t->vertexShaderName.size() > kMaxShaderNameLength)
            std::abort();
        for (uint32_t s = 0; s < 16; ++s)
            if ((t->stateMask >> s & 1u) && t->states[s].slot != s)
                std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    fuzz::ServeIncludesFrom(data, size);

    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t patternSize = zero ? size_t(zero - data) : size;
    const uint8_t* block = zero ? zero + 1 : data;
    const size_t blockSize = zero ? size - patternSize - 1 : size;

    if (patternSize == 0)
        return 0;
    fuzz::Reached();
    CreateMaterialManager();
    {
        MaterialPattern pattern;
        Lexan lexan;
        if (!lexan.LoadMemory(data, patternSize, "fuzz.mmp")) {
            DestroyMaterialManager();
            return 0;
        }
        const bool ok = MaterialPattern::Parse("fuzz", &pattern, lexan);
        lexan.Clear();
        if (ok) {
            CheckPattern(pattern);
            Material* material = MaterialPattern::CreateMaterial(&pattern);
            if (!material || material->values.size() != pattern.materialSlotCount ||
                material->keys.size() != pattern.techniqueCount)
                std::abort();
            Lexan blockLexan;
            if (blockSize > 0 && blockLexan.LoadMemory(block, blockSize, "fuzz.mat"))
                Material::ReadParams(material, blockLexan);
            blockLexan.Clear();
            const uint32_t format = pattern.VertexFormatFor(material->pins);
            (void)format;

            MaterialInstance* instance = CreateMaterialInstance(material);
            if (!instance || instance->values.size() != pattern.instanceSlotCount)
                std::abort();
            uint32_t mask = 0, value = 0;
            if (size >= 8) {
                std::memcpy(&mask, data + size - 8, 4);
                std::memcpy(&value, data + size - 4, 4);
            }
            for (int round = 0; round < 2; ++round) {
                uint16_t out[kMaxSelectedTechniques] = {};
                const uint32_t pins = round == 0 ? instance->pins : (instance->pins & ~mask) | (value & mask);
                const uint32_t count = round == 0 ? instance->techniqueCount
                                                  : MaterialInstance::SelectTechniquesWith(mask, instance, out, value);
                const uint16_t* selected = round == 0 ? instance->techniques : out;
                if (count > kMaxSelectedTechniques)
                    std::abort();
                for (uint32_t k = 0; k < count; ++k) {
                    const uint16_t j = selected[k];
                    if (j >= pattern.techniqueCount || (k > 0 && j <= selected[k - 1]))
                        std::abort();
                    if ((pins & pattern.conditions[j].mask) != pattern.conditions[j].value)
                        std::abort();
                    if (!pattern.techniques[j]->valid)
                        std::abort();
                }
            }
            ReleaseInstance(instance); // the last holder: the material goes too
            if (!pattern.materials.empty())
                std::abort();
        }
        MaterialPattern::Destroy(&pattern);
    }
    DestroyMaterialManager();
    FlushTextureReleases();
    if (GetTextureCount() != 0)
        std::abort();
    return 0;
}

} // namespace fuzz_materialpattern
