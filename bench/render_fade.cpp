// Sixteen creatures drawn in the fading render mode against the same sixteen
// drawn opaque, on the OpenGL layer at 1024 x 768.
//
// The creature is a model of three boxes (legs, body, head: 72 vertices, one
// XNT mesh on one bone) under the bundled model pattern and shaders; the
// sixteen instances stand in a 4 x 4 grid of an orthographic view, each
// drawn through the model instance's immediate path, the command stream
// swapped and executed, and the frame finished (glFinish). Fading: effect
// flag 0x2000000 with controller 1 at 0.5 (about half of each creature's
// pixels discarded); opaque: the same instances without the flag.
//
// BM_CreaturesOpaque and BM_CreaturesFading time each frame alone;
// BM_FadingAgainstOpaque alternates the two frames within one run, so that a
// busy machine slows both alike, and gives the ratio (fading over opaque) of
// real time (Ratio) and of the thread's CPU time (CpuRatio), beside the
// milliseconds per frame of each (*_ms). On Mesa's software rasterizer,
// LP_NUM_THREADS=0 draws on the calling thread, so that the CPU time holds
// the drawing. Target: the fading frame within 1.3x of the opaque one.
//
// Before timing, each frame is read back once: the opaque frame must cover
// the creatures and the fading one 60 to 90 % of those pixels (half of each
// surface goes, and the far side of a box shows through the holes of the
// near one: about 1 - 0.5 x 0.5 of the outline).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "RenderBenchSupport.h"
#include "core/ChunkFile.h"
#include "core/Math.h"
#include "render/CommandStream.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/ModelSkeleton.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "render/RenderStates.h"

using namespace kyv;

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr uint32_t kCreatures = 16;
constexpr uint32_t kClearColour = 0xFF0000FFu; // blue
constexpr float kFadeValue = 0.5f;
constexpr uint32_t kFadingFlag = 0x2000000u;
constexpr const char* kModel = "models/bench/creature";
constexpr uint32_t kFormatXNT = 14;
constexpr uint32_t kStride = 28;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void PutBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* b = static_cast<const uint8_t*>(data);
    out.insert(out.end(), b, b + size);
}

// One box of the creature: 24 vertices (position, normal, one texture
// float) and 36 indices.
void AddBox(std::vector<float>& vertices, std::vector<uint16_t>& indices, const float lo[3],
            const float hi[3]) {
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const uint16_t first = uint16_t(vertices.size() / 7);
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (int corner = 0; corner < 4; ++corner) {
                float p[3];
                p[axis] = side ? hi[axis] : lo[axis];
                p[u] = (corner & 1) ? hi[u] : lo[u];
                p[v] = (corner & 2) ? hi[v] : lo[v];
                float n[3] = {0.0f, 0.0f, 0.0f};
                n[axis] = side ? 1.0f : -1.0f;
                vertices.insert(vertices.end(), {p[0], p[1], p[2], n[0], n[1], n[2], 0.0f});
            }
            for (uint16_t i : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(first + i));
        }
    }
}

// The model file: header, one bone at the origin, one mesh of three boxes
// on it (about 0.3 wide and 0.45 high, standing on the origin).
std::vector<uint8_t> CreatureModel() {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    const float boxes[3][2][3] = {
        {{-0.1f, 0.0f, -0.05f}, {0.1f, 0.15f, 0.05f}},
        {{-0.15f, 0.15f, -0.08f}, {0.15f, 0.35f, 0.08f}},
        {{-0.06f, 0.35f, -0.06f}, {0.06f, 0.45f, 0.06f}},
    };
    for (const auto& box : boxes) AddBox(vertices, indices, box[0], box[1]);
    const uint32_t vertexCount = uint32_t(vertices.size() / 7);
    const uint32_t indexCount = uint32_t(indices.size());

    std::vector<uint8_t> header(kModelHeaderChunkSize, 0);
    const uint16_t counts[2] = {1, 1}; // one mesh, one material slot
    std::memcpy(header.data(), counts, 4);

    std::vector<uint8_t> skeleton;
    PutU32(skeleton, kSkeletonHeaderSize);
    std::vector<uint32_t> words(kSkeletonHeaderSize / 4, 0);
    words[0] = 1;
    PutBytes(skeleton, words.data(), kSkeletonHeaderSize);
    PutU32(skeleton, kModelBoneSize);
    ModelBone bone{};
    std::strcpy(bone.name, "root");
    bone.parent = -1;
    for (int i = 0; i < 4; ++i) bone.bind[i * 5] = bone.inverseBind[i * 5] = 1.0f;
    PutBytes(skeleton, &bone, sizeof bone);

    std::vector<uint8_t> mesh;
    PutU32(mesh, kModelMeshHeaderSize);
    std::vector<uint8_t> h(kModelMeshHeaderSize, 0);
    const uint32_t fields[6] = {kFormatXNT, kStride, vertexCount, indexCount, 1, 0};
    std::memcpy(h.data() + 4, fields, sizeof fields);
    const int32_t firstBone = 0;
    const uint32_t boneCount = 1;
    std::memcpy(h.data() + 32, &firstBone, 4);
    std::memcpy(h.data() + 36, &boneCount, 4);
    mesh.insert(mesh.end(), h.begin(), h.end());
    PutU32(mesh, kFormatXNT);
    PutU32(mesh, vertexCount * kStride);
    PutBytes(mesh, vertices.data(), vertices.size() * sizeof(float));
    PutU32(mesh, indexCount * 2);
    PutBytes(mesh, indices.data(), indices.size() * 2);
    while (mesh.size() % 4) mesh.push_back(0);

    ChunkFileWriter writer;
    writer.SetTypeName("MODEL");
    writer.SetVersion(kModelFileVersion);
    writer.WriteChunkData(uint32_t(writer.AddChunk(kModelChunkHeader)), uint32_t(header.size()),
                          header.data());
    writer.WriteChunkData(uint32_t(writer.AddChunk(kModelChunkSkeleton)), uint32_t(skeleton.size()),
                          skeleton.data());
    writer.WriteChunkData(uint32_t(writer.AddChunk(kModelChunkMesh)), uint32_t(mesh.size()), mesh.data());
    std::vector<uint8_t> image(writer.GetFileSize());
    writer.Serialize(image.data());
    return image;
}

void WriteBenchFiles(const std::string& data) {
    fs::create_directories(data + "/materials/misc");
    fs::create_directories(data + "/models/bench");
    const fs::path from(KYV_SOURCE_DATA);
    fs::copy_file(from / "materials/model.mmp", data + "/materials/model.mmp");
    fs::copy_file(from / "materials/misc/rect2d.mmp", data + "/materials/misc/rect2d.mmp");
    const std::vector<uint8_t> image = CreatureModel();
    std::ofstream(data + "/models/bench/creature.mdl", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    std::ofstream(data + "/models/bench/creature.mdf")
        << "materials\n{\n    material model { param UserParam0_Float4 { default (0.55 0.38 0.22 1) } }\n}\n";
}

const std::string& BenchRoot() {
    static const std::string root = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return bench::MakeShaderCacheFolder("render_fade", "kyv-fadebench", &WriteBenchFiles);
    }();
    return root;
}

// The pixels of render target 0 that are not the clear colour; -1 when it
// cannot be read.
int64_t DrawnPixels() {
    gfx::Device* d = rend::Globals().device;
    gfx::Surface* target = nullptr;
    if (!d || gfx::Failed(d->GetRenderTarget(0, &target)) || !target) return -1;
    gfx::SurfaceDesc desc;
    target->GetDesc(&desc);
    gfx::Surface* copy = nullptr;
    int64_t drawn = -1;
    if (gfx::Succeeded(d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                      gfx::Pool::SystemMem, &copy)) &&
        gfx::Succeeded(d->GetRenderTargetData(target, copy))) {
        gfx::LockedRect lr{};
        if (gfx::Succeeded(copy->LockRect(&lr, nullptr, gfx::kLockReadOnly))) {
            drawn = 0;
            for (uint32_t y = 0; y < desc.height; ++y)
                for (uint32_t x = 0; x < desc.width; ++x) {
                    // Bytes B, G, R, A.
                    const uint8_t* p = static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch + x * 4;
                    drawn += (p[0] >= 252 && p[1] <= 3 && p[2] <= 3) ? 0 : 1;
                }
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    target->Release();
    return drawn;
}

// The device, the materials, the creature model and its sixteen instances.
// Start answers null when ready, else what failed; the destructor undoes
// what started either way.
class CreatureScene {
public:
    const char* Start() {
        if (BenchRoot().empty()) return "no cache";
        if (!bench::ServeBenchRoot(BenchRoot())) return "no file server";
        rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
        if (!rend::Init() || !rend::CreateDevice(kWidth, kHeight, false)) return "no OpenGL device";
        m_device = true;
        if (const char* failed = bench::StartBenchMaterials()) return failed;
        m_manager = ModelManager::Create();
        if (!m_manager) return "no model manager";
        RenderModel* model = m_manager->Get(kModel);
        if (!model || m_manager->LastWasDefault()) return "the creature did not load";
        for (uint32_t i = 0; i < kCreatures; ++i) {
            m_instances[i].SetModel(model);
            m_instances[i].SelectSkin(0);
            m_instances[i].SetControllerValue(ModelInstance::kFadeController, kFadeValue);
            const float x = -0.75f + 0.5f * float(i % 4);
            const float y = -0.9f + 0.5f * float(i / 4);
            m_bones[i] = Matrix4::FromTranslation(Vec3{x, y, 0.0f});
        }
        // x and y in -1..1, z inside the depth range.
        Matrix4 view;
        view.m[0][0] = 1.0f;
        view.m[1][1] = 1.0f;
        view.m[2][2] = 0.05f;
        view.m[3][2] = 0.5f;
        rend::PushViewProjMatrixNow(view);
        return nullptr;
    }
    ~CreatureScene() {
        for (ModelInstance& instance : m_instances) instance.Release();
        if (m_manager) {
            m_manager->Shutdown();
            ModelManager::Destroy();
        }
        if (m_device) rend::Shutdown();
    }

    void SetFading(bool fading) {
        for (ModelInstance& instance : m_instances)
            instance.SetEffectFlags(fading ? kFadingFlag : 0u, ModelInstance::kEffectFadeModes);
    }

    void Frame() {
        rend::ClearNow(kClearColour, 5);
        for (uint32_t i = 0; i < kCreatures; ++i) m_instances[i].Draw(&m_bones[i], nullptr, true);
        rend::SwapCommandBuffers();
        rend::ExecuteCommands();
        glFinish();
    }

private:
    bool m_device = false;
    ModelManager* m_manager = nullptr;
    ModelInstance m_instances[kCreatures];
    Matrix4 m_bones[kCreatures];
};

// Starts the scene and checks both frames once; false (the benchmark
// skipped with the reason) when not.
bool StartCheckedScene(CreatureScene& scene, benchmark::State& state) {
    if (const char* failed = scene.Start()) {
        state.SkipWithError(failed);
        return false;
    }
    scene.SetFading(false);
    scene.Frame();
    const int64_t opaque = DrawnPixels();
    scene.SetFading(true);
    scene.Frame();
    const int64_t fading = DrawnPixels();
    if (opaque < 10000 || fading < opaque * 6 / 10 || fading > opaque * 9 / 10) {
        std::fprintf(stderr, "render_fade: %lld pixels opaque, %lld fading\n", static_cast<long long>(opaque),
                     static_cast<long long>(fading));
        state.SkipWithError("the creatures did not draw as they should");
        return false;
    }
    return true;
}

void RunFrames(benchmark::State& state, bool fading) {
    CreatureScene scene;
    if (!StartCheckedScene(scene, state)) return;
    scene.SetFading(fading);
    for (auto _ : state) scene.Frame();
    state.SetItemsProcessed(state.iterations() * kCreatures);
}

void BM_CreaturesOpaque(benchmark::State& state) {
    RunFrames(state, false);
}
BENCHMARK(BM_CreaturesOpaque)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CreaturesFading(benchmark::State& state) {
    RunFrames(state, true);
}
BENCHMARK(BM_CreaturesFading)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_FadingAgainstOpaque(benchmark::State& state) {
    CreatureScene scene;
    if (!StartCheckedScene(scene, state)) return;
    bench::SplitTimer opaque, fading;
    for (auto _ : state) {
        scene.SetFading(false);
        opaque.Start();
        scene.Frame();
        opaque.Stop();
        scene.SetFading(true);
        fading.Start();
        scene.Frame();
        fading.Stop();
    }
    const double n = double(state.iterations());
    state.counters["opaque_ms"] = opaque.RealMs() / n;
    state.counters["fading_ms"] = fading.RealMs() / n;
    state.counters["Ratio"] = fading.RealMs() / opaque.RealMs();
    state.counters["CpuRatio"] = fading.CpuMs() / opaque.CpuMs();
}
BENCHMARK(BM_FadingAgainstOpaque)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
