#pragma once
// Shared set-up of the render tests that draw on the real OpenGL layer,
// headless through SDL's offscreen video driver: the engine state they need
// and a shader made from GLSL text. Main thread only.
#include <dlfcn.h>

#include <cstdlib>
#include <vector>

#include "engine/core/Cvar.h"
#include "engine/core/Kernel.h"
#include "engine/core/Log.h"
#include "engine/core/UserFolders.h"
#include "platform/gfx/GfxShader.h"
#include "rendersystem/RenderDevice.h"

namespace kyv::rend::test {

// The kernel, log dispatcher and user folders, SDL's offscreen driver, and
// Mesa's software driver pinned: it stays loaded to the end, so its
// allocations stay reachable from its globals.
inline void PrepareHeadlessGl() {
    CloseCvarRegistration();
    CreateKernel();
    CreateLogDispatcher();
    SetGameName();
    InitUserFolders();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"})
        if (dlopen(driver, RTLD_NOW | RTLD_NODELETE))
            break;
}

// A shader of the given stage from GLSL text; null when the device refuses it.
inline gfx::Shader* MakeTestShader(gfx::ShaderStage stage, const char* source) {
    gfx::ShaderCode code;
    code.stage = stage;
    code.source = source;
    const std::vector<uint8_t> bytes = gfx::EncodeShaderCode(code);
    gfx::Shader* s = nullptr;
    gfx::Device* d = Globals().device;
    const gfx::Result r = stage == gfx::ShaderStage::Vertex
                              ? d->CreateVertexShader(bytes.data(), bytes.size(), &s)
                              : d->CreatePixelShader(bytes.data(), bytes.size(), &s);
    return gfx::Succeeded(r) ? s : nullptr;
}

} // namespace kyv::rend::test
