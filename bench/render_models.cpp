// Loading a bare model through the model manager against reading its file.
// ModelManager::Get of a 100,000-vertex .mdl (one XNT mesh, 150,000 indices,
// no description, skins or physics) over the recording device: each iteration
// is a real load (file read, chunk checks, geometry made and filled); the
// ReleaseUnused that destroys the model again runs with the timer paused.
// Baseline: FileServer::LoadFile of the same file plus one memcpy of its
// bytes. Target: the load within 3x of the baseline.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RenderBenchSupport.h"
#include "core/ChunkFile.h"
#include "core/FileServer.h"
#include "core/ReadBuffers.h"
#include "platform/gfx/GfxDevice.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"

namespace {

using namespace kyv;

constexpr uint32_t kVertices = 100000;
constexpr uint32_t kIndices = 150000;
constexpr uint32_t kFormatXNT = 14;
constexpr uint32_t kStride = 28;
constexpr const char* kModel = "models/bench/big";
constexpr const char* kFile = "models/bench/big.mdl";

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The mesh file, laid out by the chunk writer.
std::vector<uint8_t> BigModel() {
    std::vector<uint8_t> header(52, 0);
    const uint16_t counts[2] = {1, 1};
    std::memcpy(header.data(), counts, 4);
    std::vector<uint8_t> mesh;
    PutU32(mesh, 64);
    std::vector<uint8_t> h(64, 0);
    const uint32_t fields[6] = {kFormatXNT, kStride, kVertices, kIndices, 1, 0};
    std::memcpy(h.data() + 4, fields, sizeof fields);
    const int32_t firstBone = -1;
    std::memcpy(h.data() + 32, &firstBone, 4);
    mesh.insert(mesh.end(), h.begin(), h.end());
    PutU32(mesh, kFormatXNT);
    PutU32(mesh, kVertices * kStride);
    for (uint32_t v = 0; v < kVertices; ++v) {
        const float f[7] = {float(v % 317), float(v / 317), 0.5f, 0, 0, 1, float(v) / kVertices};
        const auto* b = reinterpret_cast<const uint8_t*>(f);
        mesh.insert(mesh.end(), b, b + kStride);
    }
    PutU32(mesh, kIndices * 2);
    for (uint32_t i = 0; i < kIndices; ++i) {
        const uint16_t index = uint16_t((i * 7) % 65536);
        mesh.push_back(uint8_t(index));
        mesh.push_back(uint8_t(index >> 8));
    }
    ChunkFileWriter writer;
    writer.SetTypeName("MODEL");
    writer.SetVersion(3);
    writer.WriteChunkData(uint32_t(writer.AddChunk(13)), uint32_t(header.size()), header.data());
    writer.WriteChunkData(uint32_t(writer.AddChunk(0)), uint32_t(mesh.size()), mesh.data());
    std::vector<uint8_t> image(writer.GetFileSize());
    writer.Serialize(image.data());
    return image;
}

// A data folder holding the model, made once and removed at exit; the
// program's services are started over it. Empty when it cannot be made.
const std::string& BenchRoot() {
    static const std::string root =
        bench::MakeBenchDataFolder("render_models", "kyv-modelbench", [](const std::string& data) {
            std::filesystem::create_directories(data + "/models/bench");
            const std::vector<uint8_t> image = BigModel();
            std::ofstream(data + "/" + kFile, std::ios::binary)
                .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        });
    return root;
}

// The file server over the bench folder (another benchmark may have moved it).
bool ServeBenchFolder() {
    const std::string& root = BenchRoot();
    if (root.empty()) return false;
    GetFileServer()->Shutdown();
    GetFileServer()->SetExecutableFolder((root + "/exe").c_str());
    return GetFileServer()->Init((root + "/exe/DataSources.txt").c_str());
}

void BM_ModelManagerGetBare(benchmark::State& state) {
    if (!ServeBenchFolder()) {
        state.SkipWithError("no bench folder");
        return;
    }
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(64, 64, false)) {
        state.SkipWithError("no recording device");
        rend::Shutdown();
        return;
    }
    ModelManager* manager = ModelManager::Create();
    for (auto _ : state) {
        RenderModel* model = manager->Get(kModel);
        if (model == nullptr || manager->LastWasDefault() || model->meshCount != 1) {
            state.SkipWithError("the model did not load");
            break;
        }
        benchmark::DoNotOptimize(model);
        state.PauseTiming();
        manager->ReleaseUnused();
        state.ResumeTiming();
    }
    manager->Shutdown();
    ModelManager::Destroy();
    rend::Shutdown();
}
BENCHMARK(BM_ModelManagerGetBare)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LoadFileAndCopy(benchmark::State& state) {
    if (!ServeBenchFolder()) {
        state.SkipWithError("no bench folder");
        return;
    }
    std::vector<uint8_t> copy;
    for (auto _ : state) {
        void* buffer = nullptr;
        uint32_t size = 0;
        if (!GetFileServer()->LoadFile(kFile, &buffer, &size, nullptr)) {
            state.SkipWithError("the file did not load");
            break;
        }
        copy.resize(size);
        std::memcpy(copy.data(), buffer, size);
        benchmark::DoNotOptimize(copy.data());
        ReadBuffers::Free(buffer);
    }
}
BENCHMARK(BM_LoadFileAndCopy)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
