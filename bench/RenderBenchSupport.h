#pragma once
// Set-up shared by the render benchmarks: a temporary data folder holding
// the benchmark's own files, with the program's services started over it,
// and for those that need a shader cache the bundled shaders and the shader
// tool's cache (translation only, no GL link check) built there. The folder
// is removed at exit. Also the two-material shader and pattern text of the material and
// command benchmarks, and the device target's red byte that proves a draw.
// Main thread only.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "render/MaterialManager.h"
#include "render/RenderDevice.h"
#include "render/RenderStates.h"
#include "tools/shaders/ShaderTool.h"

namespace kyv::bench {

// Writes a benchmark's own files into the data folder it is given.
using WriteBenchFilesFn = void (*)(const std::string& data);

// Starts the kernel, log, user folders and read buffers (once) and the file
// server as the program in exeFolder (its DataSources.txt naming the data
// folders; again after a file server shutdown). False when the file server
// does not start.
inline bool StartBenchServicesIn(const std::string& exeFolder) {
    CloseCvarRegistration();
    CreateKernel();
    CreateLogDispatcher();
    SetGameName();
    InitUserFolders();
    ReadBuffers::Create();
    GetFileServer()->SetExecutableFolder(exeFolder.c_str());
    return GetFileServer()->Init((exeFolder + "/DataSources.txt").c_str());
}

// StartBenchServicesIn over root's exe/ (a MakeBenchDataFolder root).
inline bool StartBenchServices(const std::string& root) { return StartBenchServicesIn(root + "/exe"); }

// Makes /tmp/<prefix>-XXXXXX with exe/DataSources.txt naming its data/, lets
// writeFiles fill data/, and starts the kernel, log, user folders, read
// buffers and the file server over the folder. Returns the root, or an empty
// string (the reason on stderr, after name) when the folder cannot be made.
inline std::string MakeBenchDataFolder(const char* name, const char* prefix,
                                       const std::function<void(const std::string&)>& writeFiles) {
    namespace fs = std::filesystem;
    // Every folder made here, removed when the program ends.
    static std::vector<std::string> made;
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "%s: cannot make %s\n", name, pattern.c_str());
        return std::string();
    }
    const std::string r = pattern;
    if (made.empty())
        std::atexit(+[] {
            std::error_code ignored;
            for (const std::string& folder : made) fs::remove_all(folder, ignored);
        });
    made.push_back(r);

    fs::create_directories(r + "/exe");
    fs::create_directories(r + "/data");
    writeFiles(r + "/data");
    std::ofstream(r + "/exe/DataSources.txt") << r << "/data\n";

    StartBenchServices(r);
    return r;
}

// Warnings and errors on stderr, once per program: a benchmark that stops
// explains why.
inline void EchoProblemsToStderr() {
    class StderrLogTarget : public LogTarget {
    public:
        void Write(uint32_t level, const char*, int, const char* text) override {
            std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), text);
        }
    };
    static StderrLogTarget echo;
    static bool added = false;
    if (LogDispatcher* log = GetLogDispatcher(); log && !added) {
        log->AddTarget(&echo, LOG_WARNING | LOG_ERROR);
        added = true;
    }
}

// The file server restarted over a MakeBenchDataFolder root, with the
// problems echoed; false for an empty root or a server that does not start.
inline bool ServeBenchRoot(const std::string& root) {
    if (root.empty()) return false;
    EchoProblemsToStderr();
    GetFileServer()->Shutdown();
    GetFileServer()->SetExecutableFolder((root + "/exe").c_str());
    return GetFileServer()->Init((root + "/exe/DataSources.txt").c_str());
}

// After CreateDevice: the material manager's files, what needs the device,
// the render task's binding and empty matrix stacks. Null when ready, else
// what failed.
inline const char* StartBenchMaterials() {
    rend::MaterialManager* manager = rend::GetMaterialManager();
    if (!manager || manager->Init() == 0) return "the material manager did not start";
    rend::InitAfterDevice();
    rend::BindDeviceToCurrentThread();
    rend::ResetImmediateMatrixStacks();
    return nullptr;
}

// MakeBenchDataFolder with the bundled shaders copied into data/shaders
// before writeFiles adds its own files, then the cache built there with the
// shader tool. Empty as MakeBenchDataFolder is, or when the tool fails.
inline std::string MakeShaderCacheFolder(const char* name, const char* prefix, WriteBenchFilesFn writeFiles) {
    namespace fs = std::filesystem;
    const std::string r = MakeBenchDataFolder(name, prefix, [writeFiles](const std::string& data) {
        fs::create_directories(data + "/materials/bench");
        fs::copy(fs::path(KYV_SOURCE_DATA) / "shaders", data + "/shaders", fs::copy_options::recursive);
        writeFiles(data);
    });
    if (r.empty()) return r;
    shadertool::BuildOptions options;
    options.dataFolder = r + "/data";
    options.linkCheck = false;
    shadertool::BuildReport report;
    if (!shadertool::BuildShaderCache(options, &report)) {
        std::fprintf(stderr, "%s: the tool failed: %s\n", name, report.error.c_str());
        return std::string();
    }
    GetFileServer()->Rescan();
    return r;
}

// A shader of four float4s and a texture: the first two place and scale the
// rectangle, the pixel is the texel times the third plus the fourth times
// tint.
inline std::string TintedShaderSource(float tint) {
    return "//@vertex\n"
           "param float4 UserParam0_Float4;\n"
           "param float4 UserParam1_Float4;\n"
           "out vec2 v_uv;\n"
           "void main() {\n"
           "    kyv_outPosition = vec4(kyv_inPosition.xy * UserParam1_Float4.zw + UserParam0_Float4.xy, 0.5, 1.0);\n"
           "    v_uv = kyv_inTexCoord0.xy;\n"
           "}\n"
           "//@pixel\n"
           "param float4 UserParam2_Float4;\n"
           "param float4 UserParam3_Float4;\n"
           "param sampler2D DiffuseSampler;\n"
           "in vec2 v_uv;\n"
           "void main() {\n"
           "    kyv_Color0 = texture(DiffuseSampler, v_uv) * UserParam2_Float4 + UserParam3_Float4 * " +
           std::to_string(tint) + ";\n}\n";
}

// The pattern over TintedShaderSource's shader: its five parameters per
// instance, one technique with the shader and the extra state lines given.
inline std::string TintedPatternSource(const char* shader, const char* extraStates = "") {
    return std::string("vertex XT\nparams 5\n") +
           "param UserParam0_Float4 { float4 perInstance default (0 0 0 0) }\n"
           "param UserParam1_Float4 { float4 perInstance default (0 0 1 1) }\n"
           "param UserParam2_Float4 { float4 perInstance default (1 1 1 1) }\n"
           "param UserParam3_Float4 { float4 perInstance default (0 0 0 0) }\n"
           "param DiffuseSampler { sampler { filter Point } perInstance }\n"
           "technique draw\n{\n    vertex_states { shader " +
           shader + " }\n    pixel_states { shader " + shader + " }\n" + extraStates + "}\n";
}

// The red byte of the device's render target 0 at (70, 70) counted from the
// bottom, as GL reads it; -1 when it cannot be read.
inline int DeviceDrawnRed() {
    gfx::Device* d = rend::Globals().device;
    gfx::Surface* target = nullptr;
    if (!d || gfx::Failed(d->GetRenderTarget(0, &target)) || !target)
        return -1;
    gfx::SurfaceDesc desc;
    target->GetDesc(&desc);
    gfx::Surface* copy = nullptr;
    int red = -1;
    if (desc.width > 70 && desc.height > 70 &&
        gfx::Succeeded(
            d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::Pool::SystemMem, &copy)) &&
        gfx::Succeeded(d->GetRenderTargetData(target, copy))) {
        gfx::LockedRect lr{};
        if (gfx::Succeeded(copy->LockRect(&lr, nullptr, gfx::kLockReadOnly))) {
            // Rows top first, bytes B, G, R, A.
            const uint8_t* p = static_cast<uint8_t*>(lr.bits) + size_t(desc.height - 1 - 70) * lr.pitch + 70 * 4;
            red = p[2];
            copy->UnlockRect();
        }
    }
    if (copy)
        copy->Release();
    target->Release();
    return red;
}

// A half-precision float's value.
inline float HalfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const uint32_t exponent = (h >> 10) & 31;
    const uint32_t mantissa = h & 1023;
    float value;
    if (exponent == 0) {
        value = std::ldexp(float(mantissa), -24);
    } else if (exponent == 31) {
        value = mantissa ? NAN : INFINITY;
    } else {
        value = std::ldexp(float(mantissa | 1024), int(exponent) - 25);
    }
    return sign ? -value : value;
}

// The scene colour target as 0xRRGGBB (resolved first, so a multisampled
// target reads too); empty when it cannot be read. format, when given,
// receives the target's format.
inline std::vector<uint32_t> ReadSceneColor(gfx::Format* format = nullptr) {
    rend::RenderGlobals& globals = rend::Globals();
    gfx::Device* d = globals.device;
    gfx::Surface* scene = globals.sceneColor;
    if (!scene) return {};
    gfx::SurfaceDesc desc;
    scene->GetDesc(&desc);
    if (format) *format = desc.format;
    gfx::Surface* resolved = nullptr;
    gfx::Surface* copy = nullptr;
    std::vector<uint32_t> px;
    gfx::LockedRect lr{};
    if (gfx::Succeeded(d->CreateRenderTarget(desc.width, desc.height, desc.format, 0, 0, false, &resolved)) &&
        gfx::Succeeded(d->StretchRect(scene, nullptr, resolved, nullptr, gfx::TEXF_None)) &&
        gfx::Succeeded(
            d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::Pool::SystemMem, &copy)) &&
        gfx::Succeeded(d->GetRenderTargetData(resolved, copy)) &&
        gfx::Succeeded(copy->LockRect(&lr, nullptr, gfx::kLockReadOnly))) {
        px.resize(size_t(desc.width) * desc.height);
        const bool half = desc.format == gfx::Format::A16B16G16R16F;
        auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        for (uint32_t y = 0; y < desc.height; ++y)
            for (uint32_t x = 0; x < desc.width; ++x) {
                const uint8_t* p = static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch;
                uint32_t c;
                if (half) {
                    uint16_t rgba[4];
                    std::memcpy(rgba, p + size_t(x) * 8, 8);
                    c = byte(HalfToFloat(rgba[0])) << 16 | byte(HalfToFloat(rgba[1])) << 8 |
                        byte(HalfToFloat(rgba[2]));
                } else {
                    const uint8_t* q = p + size_t(x) * 4;
                    c = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
                }
                px[size_t(y) * desc.width + x] = c;
            }
        copy->UnlockRect();
    }
    if (copy) copy->Release();
    if (resolved) resolved->Release();
    return px;
}

} // namespace kyv::bench
