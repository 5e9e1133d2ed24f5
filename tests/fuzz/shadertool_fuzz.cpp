// Fuzz target: shader sources as the shader tool translates them. The input
// is the text of a shader file, read as a two-stage .fx for each stage and as
// a one-stage file. A translation that succeeds must give constants that sit
// inside their register files, never overlap one another within a file, and
// leave the registers of global parameters to the globals.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "render/MaterialManager.h"
#include "tools/shaders/ShaderTool.h"

namespace fuzz_shadertool {

using namespace kyv;
using namespace kyv::rend;
using kyv::gfx::RegisterSet;
using kyv::gfx::ShaderStage;

// The bundled table's shape: vertex globals low, pixel globals low, global
// samplers high.
shadertool::GlobalRegisters Globals() {
    shadertool::GlobalRegisters g;
    g.bindings[PARAM_ViewProjMatrix] = MakeBinding(kNoRegister, 4, 0, 4);
    g.bindings[PARAM_ViewMatrixInv] = MakeBinding(kNoRegister, 3, 4, 3);
    g.bindings[PARAM_GlobalTime] = MakeBinding(1, 1, 8, 1);
    g.bindings[PARAM_ScreenSize] = MakeBinding(2, 1, 9, 1);
    g.bindings[PARAM_FogColor] = MakeBinding(4, 1, kNoRegister, 1);
    g.bindings[PARAM_ShadowMatrix] = MakeBinding(kNoRegister, 4, 15, 4);
    g.bindings[PARAM_DepthSampler] = MakeBinding(12, 1, kNoRegister, 1);
    g.bindings[PARAM_BackBufferSampler] = MakeBinding(15, 1, kNoRegister, 1);
    return g;
}

void Check(const gfx::ShaderCode& code, ShaderStage stage, const shadertool::GlobalRegisters& globals) {
    if (code.constants.size() > kMaxShaderConstants) std::abort();
    const bool vertex = stage == ShaderStage::Vertex;
    std::vector<int> owner[4];
    owner[uint32_t(RegisterSet::Bool)].assign(shadertool::kFlagRegisters, -1);
    owner[uint32_t(RegisterSet::Int4)].assign(shadertool::kFlagRegisters, -1);
    owner[uint32_t(RegisterSet::Float4)].assign(
        vertex ? shadertool::kVertexFloatRegisters : shadertool::kPixelFloatRegisters, -1);
    owner[uint32_t(RegisterSet::Sampler)].assign(shadertool::kPixelSamplers, -1);
    for (size_t i = 0; i < code.constants.size(); ++i) {
        const gfx::ShaderConstant& c = code.constants[i];
        const uint32_t id = FindParamId(c.name.c_str());
        if (id == PARAM_UNDEF || c.registerCount == 0) std::abort();
        if (uint32_t(c.set) > 3) std::abort();
        std::vector<int>& file = owner[uint32_t(c.set)];
        if (size_t(c.registerIndex) + c.registerCount > file.size()) std::abort();
        if (IsGlobalParam(id)) {
            const uint32_t word = globals.bindings[id];
            if (c.registerIndex != (vertex ? BindingVsRegister(word) : BindingPsRegister(word))) std::abort();
            continue;
        }
        for (uint32_t r = c.registerIndex; r < uint32_t(c.registerIndex) + c.registerCount; ++r) {
            if (file[r] != -1) std::abort();
            file[r] = int(i);
        }
    }
    // No material constant on a global's registers.
    for (uint32_t id = 0; id < kGlobalParamCount; ++id) {
        const uint32_t word = globals.bindings[id];
        const uint32_t reg = vertex ? BindingVsRegister(word) : BindingPsRegister(word);
        const uint32_t count = vertex ? BindingVsCount(word) : BindingPsCount(word);
        if (reg == kNoRegister) continue;
        const RegisterSet set =
            GetParamInfo(id).type == PARAM_Sampler ? RegisterSet::Sampler : RegisterSet::Float4;
        const std::vector<int>& file = owner[uint32_t(set)];
        for (uint32_t r = reg; r < reg + count && r < file.size(); ++r)
            if (file[r] != -1) std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    static const shadertool::GlobalRegisters globals = Globals();
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::Reached();
    const std::vector<ShaderDefine> defines = {{"A", "1"}};
    for (bool bothStages : {true, false}) {
        for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Pixel}) {
            gfx::ShaderCode code;
            std::string error;
            if (shadertool::TranslateStage(text, bothStages, stage, defines, globals, &code, &error)) {
                Check(code, stage, globals);
                if (code.stage != stage || code.source.empty()) std::abort();
            } else if (error.empty()) {
                std::abort(); // a refusal always says why
            }
        }
    }
    return 0;
}

} // namespace fuzz_shadertool
