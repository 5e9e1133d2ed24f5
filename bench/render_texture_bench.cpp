// Loading a 1024x1024 A8R8G8B8 DDS with its full mip chain through
// TexMap::LoadFromFile (file server read, header checks, device texture)
// against a plain read of the same file plus a bare glTexImage2D per level,
// in one run. Target: the loader within 1.5x of the bare path. A second
// baseline reads the file through the file server, as the loader must, so
// that the figures also show the cost of the texture path alone.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RenderBenchSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "platform/gfx/GfxImage.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

using namespace kyv;
using namespace kyv::gfx;

namespace {

constexpr uint32_t kSide = 1024;
constexpr size_t kDdsHeaderBytes = 128; // magic and header of a file without the extended header

// The benchmark file, written once: <root>/data/bench/big.dds (the folder
// goes at exit).
const std::string& BenchRoot() {
    static const std::string root =
        kyv::bench::MakeBenchDataFolder("render_texture_bench", "kyv-texbench", [](const std::string& data) {
            std::filesystem::create_directories(data + "/bench");
            ImageData image;
            image.info.width = image.info.height = kSide;
            image.info.format = Format::A8R8G8B8;
            uint32_t levels = 0;
            for (uint32_t side = kSide; side >= 1; side /= 2, ++levels) {
                std::vector<uint8_t> pixels(size_t(side) * side * 4);
                for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + levels);
                image.levels.push_back(std::move(pixels));
            }
            image.info.mipLevels = levels;
            std::vector<uint8_t> bytes;
            EncodeImageFile(image, ImageFileFormat::Dds, &bytes);
            std::ofstream(data + "/bench/big.dds", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        });
    return root;
}

void BM_TexMapLoadFromFile(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    kyv::bench::StartBenchServices(BenchRoot());
    rend::SetDeviceKind(DeviceKind::OpenGL);
    if (!rend::Init() || !rend::CreateDevice(128, 128, false)) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    for (auto _ : state) {
        rend::TexMap* map = rend::TexMap::CreateRegistered("bench\\big");
        if (!map || !rend::TexMap::LoadFromFile(map, rend::kMipTriangle)) {
            state.SkipWithError("load failed");
            break;
        }
        glFinish();
        state.PauseTiming();
        ++map->refs;
        rend::TexMap::Release(map);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    rend::Shutdown();
    GetFileServer()->Shutdown();
}
BENCHMARK(BM_TexMapLoadFromFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

// Reads the whole file into bytes: with the C library, or through the file
// server (which then holds the index of the benchmark's data folder).
bool ReadPlain(const std::string& path, std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return got == bytes.size();
}
bool ReadThroughServer(std::vector<uint8_t>& bytes) {
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!GetFileServer()->LoadFile("bench\\big.dds", &buffer, &size, nullptr)) return false;
    bytes.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    ReadBuffers::Free(buffer);
    return true;
}

void BareReadAndTexImage(benchmark::State& state, bool throughServer) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::string path = BenchRoot() + "/data/bench/big.dds";
    if (throughServer) kyv::bench::StartBenchServices(BenchRoot());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("bare", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    SDL_GL_MakeCurrent(window, context);
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        if (!(throughServer ? ReadThroughServer(bytes) : ReadPlain(path, bytes))) {
            state.SkipWithError("no file");
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        size_t offset = kDdsHeaderBytes;
        GLint level = 0;
        for (uint32_t side = kSide; side >= 1 && offset < bytes.size(); side /= 2, ++level) {
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, GLsizei(side), GLsizei(side), 0, GL_BGRA,
                         GL_UNSIGNED_BYTE, bytes.data() + offset);
            offset += size_t(side) * side * 4;
        }
        glFinish();
        state.PauseTiming();
        glDeleteTextures(1, &tex);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (throughServer) GetFileServer()->Shutdown();
}
void BM_BareReadAndTexImage(benchmark::State& state) {
    BareReadAndTexImage(state, false);
}
void BM_BareServerReadAndTexImage(benchmark::State& state) {
    BareReadAndTexImage(state, true);
}
BENCHMARK(BM_BareReadAndTexImage)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareServerReadAndTexImage)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
