#pragma once
// Shared set-up of the render tests that draw on the real OpenGL layer,
// headless through SDL's offscreen video driver: the engine state they need,
// a shader made from GLSL text, and the pixels of a target read back and
// compared. Main thread only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/UserFolders.h"
#include "platform/gfx/GfxShader.h"
#include "render/RenderDevice.h"
#include "support/GlLibraries.h"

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
    ::kyv::test::PinGlLibraries();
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

// A surface's pixels, rows from the top, as 0xRRGGBB (the surface is a
// 32-bit BGRA target); its width in *width when asked.
inline std::vector<uint32_t> ReadBackSurface(gfx::Surface* target, uint32_t* width = nullptr) {
    gfx::Device* d = Globals().device;
    gfx::SurfaceDesc desc;
    target->GetDesc(&desc);
    if (width) *width = desc.width;
    gfx::Surface* copy = nullptr;
    EXPECT_EQ(d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::Pool::SystemMem, &copy),
              gfx::kOk);
    if (!copy) return {};
    EXPECT_EQ(d->GetRenderTargetData(target, copy), gfx::kOk);
    gfx::LockedRect lr{};
    std::vector<uint32_t> px(size_t(desc.width) * desc.height);
    EXPECT_EQ(copy->LockRect(&lr, nullptr, gfx::kLockReadOnly), gfx::kOk);
    if (lr.bits) {
        for (uint32_t y = 0; y < desc.height; ++y)
            for (uint32_t x = 0; x < desc.width; ++x) {
                const uint8_t* p = static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch + x * 4;
                px[size_t(y) * desc.width + x] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            }
        copy->UnlockRect();
    }
    copy->Release();
    return px;
}

// Render target 0's pixels, as ReadBackSurface.
inline std::vector<uint32_t> ReadBackRenderTarget(uint32_t* width = nullptr) {
    gfx::Surface* target = nullptr;
    EXPECT_EQ(Globals().device->GetRenderTarget(0, &target), gfx::kOk);
    if (!target) return {};
    std::vector<uint32_t> px = ReadBackSurface(target, width);
    target->Release();
    return px;
}

// One 16-bit float as a float (no infinities or NaNs in a picture).
inline float HalfToFloat(uint16_t h) {
    const int exponent = (h >> 10) & 31;
    const float mantissa = float(h & 1023);
    const float magnitude = exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(mantissa + 1024.0f, exponent - 25);
    return (h & 0x8000) ? -magnitude : magnitude;
}

// The scene colour target's pixels as ReadBackSurface gives them. The target
// is multisampled, and of 16-bit float channels at the default quality: the
// device reads back only a single-sample target, so it is resolved first
// into one of its own format.
inline std::vector<uint32_t> ReadBackSceneColor() {
    gfx::Device* d = Globals().device;
    gfx::Surface* scene = Globals().sceneColor;
    if (!scene) return {};
    gfx::SurfaceDesc desc;
    scene->GetDesc(&desc);
    gfx::Surface* resolved = nullptr;
    EXPECT_EQ(d->CreateRenderTarget(desc.width, desc.height, desc.format, 0, 0, false, &resolved), gfx::kOk);
    if (!resolved) return {};
    EXPECT_EQ(d->StretchRect(scene, nullptr, resolved, nullptr, gfx::TEXF_None), gfx::kOk);
    std::vector<uint32_t> px;
    if (desc.format != gfx::Format::A16B16G16R16F) {
        px = ReadBackSurface(resolved);
        resolved->Release();
        return px;
    }
    gfx::Surface* copy = nullptr;
    EXPECT_EQ(d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::Pool::SystemMem, &copy),
              gfx::kOk);
    gfx::LockedRect lr{};
    if (copy && d->GetRenderTargetData(resolved, copy) == gfx::kOk &&
        copy->LockRect(&lr, nullptr, gfx::kLockReadOnly) == gfx::kOk) {
        px.resize(size_t(desc.width) * desc.height);
        auto byte = [](uint16_t h) {
            return uint32_t(std::lround(std::clamp(HalfToFloat(h), 0.0f, 1.0f) * 255.0f));
        };
        for (uint32_t y = 0; y < desc.height; ++y)
            for (uint32_t x = 0; x < desc.width; ++x) {
                uint16_t rgba[4];
                std::memcpy(rgba, static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch + size_t(x) * 8, 8);
                px[size_t(y) * desc.width + x] = byte(rgba[0]) << 16 | byte(rgba[1]) << 8 | byte(rgba[2]);
            }
        copy->UnlockRect();
    }
    if (copy) copy->Release();
    resolved->Release();
    return px;
}

struct Rgb {
    int r, g, b;
};

// Expects the pixel (x, y) of a read-back image `width` pixels wide within
// `tolerance` of `want` in each channel.
inline void ExpectPixelNear(const std::vector<uint32_t>& px, uint32_t width, uint32_t x, uint32_t y, Rgb want,
                            int tolerance = 1) {
    const size_t at = size_t(y) * width + x;
    ASSERT_LT(at, px.size()) << "pixel (" << x << ", " << y << ") is outside the image";
    const uint32_t c = px[at];
    const Rgb got{int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)};
    EXPECT_TRUE(std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                std::abs(got.b - want.b) <= tolerance)
        << "pixel (" << x << ", " << y << ") is (" << got.r << ", " << got.g << ", " << got.b << "), expected ("
        << want.r << ", " << want.g << ", " << want.b << ")";
}

} // namespace kyv::rend::test
