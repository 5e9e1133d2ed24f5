// Shader records (device shaders of cache entries, with their sort ids) and
// the binding of a technique's shaders and constants to its pattern's
// parameter descriptions.
#include <algorithm>

#include "core/Log.h"
#include "platform/gfx/GfxDevice.h"
#include "render/MaterialManager.h"
#include "render/RenderDevice.h"

namespace kyv::rend {

namespace {

// Ids are handed out as uint16_t, so they run from 0 to 65535, and a counter standing at 65536 is
// full.
constexpr uint32_t kShaderSortIds = 65536;
// Lies above the 16 bits a pixel shader's sort id can fill, so the two uses of sortWord cannot
// collide.
constexpr uint32_t kVertexSortBit = 0x80000000u;

uint32_t g_nextShaderSortId = 0;

bool ByName(const ShaderDefine& a, const ShaderDefine& b) {
    return a.name < b.name;
}

} // namespace

// Once the counter is full it stops advancing, and every later call returns 65535, so that id can
// be shared by several shaders.
uint16_t NextShaderSortId() {
    return uint16_t(g_nextShaderSortId < kShaderSortIds ? g_nextShaderSortId++ : kShaderSortIds - 1);
}

void ResetShaderSortIdCounter(uint32_t next) {
    g_nextShaderSortId = next;
}

// A failure is only logged: record->shader keeps its value while sortWord has already been
// rewritten. Success overwrites the pointer without releasing an earlier one, so the record must
// arrive without a shader.
void Hlsl_shader::Create(bool vertex, uint32_t codeSize, const void* code, ShaderRecord* record, const char* key) {
    if (!record)
        return;
    record->sortWord = vertex ? kVertexSortBit : 0;
    gfx::Device* device = Globals().device;
    gfx::Shader* shader = nullptr;
    // A missing device or missing code becomes an ordinary failed result, so it takes the same
    // error path as a refused shader.
    const gfx::Result result = !device || !code ? gfx::kErrInvalidCall
                               : vertex       ? device->CreateVertexShader(code, codeSize, &shader)
                                              : device->CreatePixelShader(code, codeSize, &shader);
    if (result < 0 || !shader) {
        gfx::SafeRelease(shader);
        KYV_LOG_ERROR("Can't create shader %s", key ? key : "");
        return;
    }
    record->shader = shader;
    if (vertex)
        return;
    // A full counter renumbers every sort key, this shader's included.
    if (g_nextShaderSortId >= kShaderSortIds) {
        // Without a manager there is nobody to renumber, and the code falls through to the clamped
        // id 65535.
        if (MaterialManager* manager = GetMaterialManager()) {
            manager->RecalcSortKeys();
            return;
        }
    }
    record->sortWord = NextShaderSortId();
}

void Hlsl_shader::Release(ShaderRecord* record) {
    if (!record)
        return;
    gfx::SafeRelease(record->shader);
    record->sortWord = 0;
}

// Returns the number of entries written, 0 for a record without a shader, or -1 when the constants
// exceed either limit; in that last case out is left untouched.
int32_t Hlsl_shader::GetConstants(const ShaderRecord* record, ShaderConstantDesc* out, uint32_t capacity) {
    if (!record || !record->shader)
        return 0;
    const std::vector<gfx::ShaderConstant>& constants = record->shader->Constants();
    if (constants.size() > kMaxShaderConstants || constants.size() > capacity)
        return -1;
    for (size_t i = 0; i < constants.size(); ++i) {
        const gfx::ShaderConstant& c = constants[i];
        out[i].paramId = FindParamId(c.name.c_str(), c.name.size());
        // An unknown name is logged but still fills its entry, so the count matches the shader's
        // own constant list.
        if (out[i].paramId >= kNamedParamCount)
            KYV_LOG_ERROR("Can't bind name '%s' to material parameter", c.name.c_str());
        out[i].registerIndex = c.registerIndex;
        out[i].registerCount = c.registerCount;
    }
    return int32_t(constants.size());
}

// False does not mean the technique is unusable: a missing shader is replaced by the default one
// and the technique is still marked valid. Only a null technique or a missing manager returns
// before anything is changed.
bool Technique::BindShaders(Technique* technique) {
    MaterialManager* manager = GetMaterialManager();
    if (!technique || !manager)
        return false;
    // Sorting makes the lookup independent of the order in which defines were written: {B, A} and
    // {A, B} both reach GetShader as {A, B}. The stable sort keeps repeated names in their given
    // order.
    std::stable_sort(technique->vertexDefines.begin(), technique->vertexDefines.end(), ByName);
    std::stable_sort(technique->pixelDefines.begin(), technique->pixelDefines.end(), ByName);

    bool found = true;
    // slot is a reference to the technique's own pointer, so assigning stage.slot fills in
    // vertexShader or pixelShader directly.
    const struct {
        bool vertex;
        const std::string& name;
        const std::vector<ShaderDefine>& defines;
        ShaderRecord*& slot;
    } kStages[] = {
        {true, technique->vertexShaderName, technique->vertexDefines, technique->vertexShader},
        {false, technique->pixelShaderName, technique->pixelDefines, technique->pixelShader},
    };
    for (const auto& stage : kStages) {
        stage.slot = manager->GetShader(stage.name.c_str(), stage.defines.data(), uint32_t(stage.defines.size()),
                                        stage.vertex);
        if (stage.slot)
            continue;
        ShaderRecord* fallback = stage.vertex ? manager->DefaultVertexShader() : manager->DefaultPixelShader();
        // The default record may still lack its shader, which is why the default material is
        // created on first need, before the record is used.
        if (!fallback->shader)
            manager->CreateDefaultMaterial();
        stage.slot = fallback;
        found = false;
    }

    technique->techniqueIdCopy = uint16_t(technique->techniqueId);
    // Must follow the loop, so that a fallback pixel shader contributes its own sort id.
    technique->pixelShaderSortId = technique->pixelShader->SortId();
    // The defines served only the lookup above. Binding again needs them refilled, or GetShader is
    // asked for the variant without defines.
    technique->vertexDefines.clear();
    technique->pixelDefines.clear();
    technique->defineBytes = 0;

    const bool bound = BindConstants(technique);
    // Published last: the other thread's selection skips validation once it
    // sees the flag, and then reads the shaders and bindings.
    technique->valid.store(true, std::memory_order_release);
    return found && bound;
}

// Rebuilds all bindings from scratch and returns true only if every constant fits and is either a
// global or matched to a description.
bool Technique::BindConstants(Technique* technique) {
    if (!technique)
        return false;
    const MaterialPattern* pattern = technique->pattern;
    const uint32_t descriptions = pattern ? std::min<uint32_t>(pattern->descriptionCount, kMaxParamDescriptions) : 0;
    technique->bindingCount = uint16_t(descriptions);
    for (uint32_t& word : technique->bindings)
        word = kUnboundBinding;
    // One bit per global parameter: id 5 sets 0x20, so global ids have to stay below 32.
    technique->globalsRead = 0;

    bool all = true;
    const struct {
        const ShaderRecord* record;
        bool vertex;
    } kStages[] = {{technique->vertexShader, true}, {technique->pixelShader, false}};
    for (const auto& stage : kStages) {
        ShaderConstantDesc constants[kMaxShaderConstants];
        const int32_t count = Hlsl_shader::GetConstants(stage.record, constants, kMaxShaderConstants);
        if (count < 0) {
            technique->globalsRead = ~0u; // not known: taken as reading every global
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            const ShaderConstantDesc& c = constants[i];
            // Globals are uploaded by the renderer; the mask tells the frame
            // who samples its screen copies.
            if (IsGlobalParam(c.paramId))
                technique->globalsRead |= 1u << c.paramId;
            // Registers the binding word cannot hold would write elsewhere.
            const bool fits = c.registerIndex < kNoRegister &&
                              c.registerCount <= (stage.vertex ? 0xFFu : 0x7Fu);
            // The pixel count has one bit less than the vertex count: 128 registers pass for a
            // vertex constant and fail for a pixel one.
            if (!fits) {
                KYV_LOG_ERROR("Material: shader constant at register %u (count %u) out of range",
                              uint32_t(c.registerIndex), uint32_t(c.registerCount));
                all = false;
                continue;
            }
            const uint8_t description = pattern ? pattern->DescriptionOf(c.paramId) : kNoSlot;
            // With no pattern, descriptions is 0 and this test fails for every constant, so
            // nothing is written to bindings.
            if (description < descriptions) {
                uint32_t& word = technique->bindings[description];
                // The word is updated, not replaced, because both stages may use the same
                // parameter and share one binding word.
                word = stage.vertex ? WithVsRegister(word, c.registerIndex, c.registerCount)
                                    : WithPsRegister(word, c.registerIndex, c.registerCount);
            } else if (!IsGlobalParam(c.paramId)) {
                all = false;
            }
        }
    }
    return all;
}

} // namespace kyv::rend
