// The shadow pass against plain OpenGL drawing the same depth, in one run.
//
// 64 generated buggies (models/demo/buggy, five meshes each: body and four
// wheels) in an 8 x 8 grid, 6 units apart, cast into the 768 x 768 shadow map
// (r_shadowTexResolution 768) under an overhead light:
//  - the engine's side, per frame: each model instance gets its ShadowCast
//    and NotDraw pins for the frame and draws into the render queue, then
//    rend::DrawQueuedPass draws pass 0 alone (the frame's other passes and
//    their screen copies are not the shadow pass) with the scene's pass
//    handler (Scene::SetupPass: shadow matrix and parameters, the
//    matrices, render into "shadowMap1", clear, the inset viewport) and the
//    model pattern's caster technique writes the encoded depth;
//  - the plain side, per frame: the same 320 meshes (the vertices and
//    indices the model generator writes) from buffers of its own, one
//    glDrawElements each with the caster's matrix in a uniform, into a
//    768 x 768 depth texture with the same inset viewport, depth only.
// Before timing both sides draw once and the texels they cover are compared
// (counters "covered" and "bareCovered": the engine's texels with an
// occluder, the plain side's with depth below 1; "differing": texels covered
// on one side with nothing covered within one texel on the other, the
// engine's pixel centres lying half a texel from GL's); a benchmark stops
// with an error when either figure is off by more than 1% of the covered
// texels. Wall-clock time (Mesa draws on threads of
// its own), each frame ended by glFinish. Target: the engine within 1.5x of
// the plain side.
//
// Run: kyv_scene_bench --benchmark_filter=ShadowPass (medians of 5 repetitions)
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BareGlSupport.h"
#include "RenderBenchSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "scene/Scene.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/Texture.h"
#include "tools/model/ModelGenerators.h"

namespace kyv {
namespace {

constexpr uint32_t kMapSize = 768;
constexpr uint32_t kGrid = 8;
constexpr float kSpacing = 6.0f;
constexpr uint32_t kScreen = 256;

// Overhead light, orthographic (row vectors, clip = p * M): x across, z up
// the map, depth 0.5 - y / 100 (the casters stand between y 0 and 1.2).
Matrix4 LightMatrix() {
    Matrix4 m = Matrix4::Zero();
    const float half = kGrid * kSpacing * 0.5f;
    m.m[0][0] = 1.0f / half;
    m.m[2][1] = 1.0f / half;
    m.m[1][2] = -0.01f;
    m.m[3][2] = 0.5f;
    m.m[3][3] = 1.0f;
    return m;
}

// The casters' positions, the grid centred on the origin.
std::vector<Vec3> CasterPlaces() {
    std::vector<Vec3> places;
    const float start = -(float(kGrid) - 1.0f) * kSpacing * 0.5f;
    for (uint32_t i = 0; i < kGrid; ++i)
        for (uint32_t j = 0; j < kGrid; ++j) places.push_back(Vec3{start + kSpacing * i, 0.0f, start + kSpacing * j});
    return places;
}

void WriteShadowBenchFiles(const std::string& data) {
    namespace fs = std::filesystem;
    const fs::path from(KYV_SOURCE_DATA);
    fs::create_directories(data + "/materials/misc");
    fs::create_directories(data + "/materials/posteffects");
    fs::create_directories(data + "/models/demo");
    for (const char* pattern : {"model.mmp", "shadowblur.mmp", "posteffects/overlay.mmp", "misc/rect2d.mmp"})
        fs::copy_file(from / "materials" / pattern, fs::path(data) / "materials" / pattern);
    for (const char* file : {"buggy.model", "buggy_red.mdf", "buggy_blue.mdf"})
        fs::copy_file(from / "models/demo" / file, fs::path(data) / "models/demo" / file);
    std::string error;
    if (!modeltool::WriteBoxVehicle(data + "/models/demo/buggy", error))
        std::fprintf(stderr, "scene_shadows: %s\n", error.c_str());
}

// Warnings and errors of the run on stderr.
class ShadowBenchLog : public LogTarget {
public:
    void Write(uint32_t level, const char*, int, const char* text) override {
        std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), text);
    }
};

// The GL bindings the device keeps as its own, put back after the plain
// side has drawn with its own objects.
class SavedGlBindings {
public:
    SavedGlBindings() {
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &m_vao);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &m_buffer);
        glGetIntegerv(GL_CURRENT_PROGRAM, &m_program);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
        glGetIntegerv(GL_VIEWPORT, m_viewport);
        glGetIntegerv(GL_DEPTH_FUNC, &m_depthFunc);
        m_depthTest = glIsEnabled(GL_DEPTH_TEST);
        m_cull = glIsEnabled(GL_CULL_FACE);
        m_blend = glIsEnabled(GL_BLEND);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &m_depthMask);
    }
    ~SavedGlBindings() {
        glBindVertexArray(GLuint(m_vao));
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(m_buffer));
        glUseProgram(GLuint(m_program));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(m_draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(m_read));
        glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
        glDepthFunc(GLenum(m_depthFunc));
        glDepthMask(m_depthMask);
        m_depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        m_cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        m_blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    }

private:
    GLint m_vao = 0, m_buffer = 0, m_program = 0, m_draw = 0, m_read = 0, m_depthFunc = GL_LESS;
    GLint m_viewport[4] = {};
    GLboolean m_depthTest = GL_FALSE, m_cull = GL_FALSE, m_blend = GL_FALSE, m_depthMask = GL_TRUE;
};

// The plain side's program: positions through one matrix, nothing written
// but depth.
constexpr const char* kBareVertex = "#version 330 core\n"
                                    "layout(location = 0) in vec3 position;\n"
                                    "uniform mat4 placed;\n"
                                    "void main() { gl_Position = placed * vec4(position, 1.0); }\n";
constexpr const char* kBarePixel = "#version 330 core\n"
                                   "void main() {}\n";

struct BareMesh {
    GLuint vao = 0, vertices = 0, indices = 0;
    GLsizei indexCount = 0;
};

// Everything of one run: the renderer with the scene's shadow pass, the
// instances, and the plain side's objects in the same GL context.
struct ShadowScene {
    RenderModel* buggy = nullptr;
    std::vector<std::unique_ptr<ModelInstance>> instances;
    std::vector<std::vector<Matrix4>> poses;
    std::vector<Vec3> places;
    Matrix4 light;
    // The plain side.
    GLuint program = 0, depthTexture = 0, framebuffer = 0;
    GLint placedUniform = -1;
    std::vector<BareMesh> meshes;
    const char* error = nullptr;

    ShadowScene() {
        static const std::string root =
            bench::MakeShaderCacheFolder("scene_shadows", "kyv-shadow-bench", &WriteShadowBenchFiles);
        if (root.empty()) {
            error = "no bench folder";
            return;
        }
        static ShadowBenchLog echo;
        static bool echoing = false;
        if (LogDispatcher* log = GetLogDispatcher(); log && !echoing) {
            log->AddTarget(&echo, LOG_WARNING | LOG_ERROR);
            echoing = true;
        }
        GetFileServer()->Shutdown();
        GetFileServer()->SetExecutableFolder((root + "/exe").c_str());
        if (!GetFileServer()->Init((root + "/exe/DataSources.txt").c_str())) {
            error = "no bench folder";
            return;
        }
        if (Cvar* cvar = FindCvar("r_shadowTexResolution")) cvar->SetInt(int32_t(kMapSize));
        if (Cvar* cvar = FindCvar("g_drawShadows")) cvar->SetInt(2);
        rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
        if (!rend::Init() || !rend::CreateDevice(kScreen, kScreen, false)) {
            error = "no OpenGL device";
            return;
        }
        if ((error = bench::StartBenchMaterials()) != nullptr) return;
        if (!ModelManager::Create()) {
            error = "no model manager";
            return;
        }
        buggy = ModelManager::Instance()->Get("models/demo/buggy");
        if (!buggy || ModelManager::Instance()->LastWasDefault()) {
            error = "no buggy";
            return;
        }
        Scene& scene = GetScene();
        scene.InitRender();
        // The scene's handler on the shadow pass alone: the blur and the
        // other passes are not measured.
        rend::ClearPassCallbacks();
        rend::SetPassCallback(rend::PASS_Shadow, &Scene::PassCallback, &scene);
        light = LightMatrix();
        SceneViewData& data = scene.m_renderViewData;
        data.shadowActive[0] = 1;
        data.shadowMatrix[0] = light;
        data.shadowTexMatrix[0] = light;
        data.shadowEye[0] = Vec3{};
        data.shadowParams[0][0] = 1e-5f;
        data.shadowParams[0][1] = 1.0f;
        SetViewSetCamera(0, Vec3{});
        for (uint32_t c = 0; c < kSceneWrapCopies; ++c) SetWrapCopyOffset(c, Vec3{});

        places = CasterPlaces();
        for (const Vec3& at : places) {
            instances.push_back(std::make_unique<ModelInstance>());
            instances.back()->SetModel(buggy);
            instances.back()->SelectSkin(buggy->FindSkin("red"));
            std::vector<Matrix4> bones(buggy->skeleton.BoneCount());
            for (uint32_t i = 0; i < bones.size(); ++i) {
                const float* b = buggy->skeleton.Bone(i).bind;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) bones[i].m[r][c] = b[r * 4 + c];
                bones[i].SetTranslation(bones[i].GetTranslation() + at);
            }
            poses.push_back(std::move(bones));
        }
        if (!MakeBareSide()) error = "the plain side could not be made";
    }

    ~ShadowScene() {
        for (BareMesh& m : meshes) {
            glDeleteVertexArrays(1, &m.vao);
            glDeleteBuffers(1, &m.vertices);
            glDeleteBuffers(1, &m.indices);
        }
        if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        if (depthTexture) glDeleteTextures(1, &depthTexture);
        if (program) glDeleteProgram(program);
        rend::ClearRenderQueue();
        for (auto& instance : instances) instance->Release();
        if (buggy) --buggy->refs;
        GetScene().Shutdown();
        if (ModelManager::Instance()) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        rend::Shutdown();
    }

    // The level-0 meshes (body and wheels) as the generator writes them.
    bool MakeBareSide() {
        const SavedGlBindings saved;
        const modeltool::ModelFileDesc model = modeltool::MakeBoxVehicle();
        for (size_t k = 0; k < 5 && k < model.meshes.size(); ++k) {
            const modeltool::ModelMeshDesc& mesh = model.meshes[k];
            // Stream 0 leads each vertex with its position (three floats).
            if (mesh.streams.empty() || mesh.vertexCount == 0) return false;
            const std::vector<uint8_t>& bytes = mesh.streams[0].bytes;
            const size_t stride = bytes.size() / mesh.vertexCount;
            if (stride < 12) return false;
            std::vector<float> positions(size_t(mesh.vertexCount) * 3);
            for (uint32_t v = 0; v < mesh.vertexCount; ++v)
                std::memcpy(&positions[size_t(v) * 3], bytes.data() + v * stride, 12);
            BareMesh m;
            glGenVertexArrays(1, &m.vao);
            glBindVertexArray(m.vao);
            glGenBuffers(1, &m.vertices);
            glBindBuffer(GL_ARRAY_BUFFER, m.vertices);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * sizeof(float)), positions.data(),
                         GL_STATIC_DRAW);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
            glGenBuffers(1, &m.indices);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indices);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(uint16_t)),
                         mesh.indices.data(), GL_STATIC_DRAW);
            m.indexCount = GLsizei(mesh.indices.size());
            glBindVertexArray(0);
            meshes.push_back(m);
        }
        program = bench::MakeProgram(kBareVertex, kBarePixel);
        placedUniform = program ? glGetUniformLocation(program, "placed") : -1;
        glGenTextures(1, &depthTexture);
        glBindTexture(GL_TEXTURE_2D, depthTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kMapSize, kMapSize, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthTexture, 0);
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return complete && placedUniform >= 0 && meshes.size() == 5;
    }

    void EngineFrame() const {
        const SceneItemView view{1u, 1.0e12f};
        for (size_t i = 0; i < instances.size(); ++i) {
            ModelInstance& instance = *instances[i];
            instance.SetFramePin(rend::PIN_ShadowCast, 1);
            instance.SetFramePin(rend::PIN_NotDraw, 1);
            instance.Draw(poses[i].data(), &view, false);
        }
        // Pass 0 alone: the frame's other passes and their copies are not
        // part of the shadow pass.
        rend::DrawQueuedPass(rend::PASS_Shadow, 0, 0);
        rend::ClearRenderQueue();
    }

    void BareFrame() const {
        const SavedGlBindings saved;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kMapSize, kMapSize);
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
        glViewport(1, 1, kMapSize - 2, kMapSize - 2);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glUseProgram(program);
        for (const Vec3& at : places) {
            // Column-major for GL: the transpose of the row-vector matrix
            // translate(at) x light.
            const Matrix4 placed = Matrix4::Multiply(Matrix4::FromTranslation(at), light);
            glUniformMatrix4fv(placedUniform, 1, GL_FALSE, &placed.m[0][0]);
            for (const BareMesh& m : meshes) {
                glBindVertexArray(m.vao);
                glDrawElements(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_SHORT, nullptr);
            }
        }
    }

    // Texels with an occluder: the engine's map (encoded nearness above 0)
    // and the plain side's depth (below 1), row by row from the bottom.
    std::vector<uint8_t> EngineCoverage() const {
        std::vector<uint8_t> covered;
        rend::Texture* map = rend::GetNamedTarget(rend::TARGET_ShadowMap1);
        if (!map || !map->map || !map->map->texture) return covered;
        gfx::Surface* surface = nullptr;
        static_cast<gfx::Texture*>(map->map->texture)->GetSurfaceLevel(0, &surface);
        if (!surface) return covered;
        gfx::SurfaceDesc desc;
        surface->GetDesc(&desc);
        gfx::Device* device = rend::Globals().device;
        gfx::Surface* copy = nullptr;
        gfx::LockedRect lr{};
        const uint32_t texel = desc.format == gfx::Format::G16R16 ? 4 : 8;
        if (desc.width == kMapSize && desc.height == kMapSize &&
            gfx::Succeeded(device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                               gfx::Pool::SystemMem, &copy)) &&
            gfx::Succeeded(device->GetRenderTargetData(surface, copy)) &&
            gfx::Succeeded(copy->LockRect(&lr, nullptr, gfx::kLockReadOnly))) {
            covered.resize(size_t(kMapSize) * kMapSize);
            for (uint32_t y = 0; y < kMapSize; ++y)
                for (uint32_t x = 0; x < kMapSize; ++x) {
                    const uint8_t* p = static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch + x * texel;
                    covered[size_t(y) * kMapSize + x] = (p[0] | p[1]) != 0 ? 1 : 0;
                }
            copy->UnlockRect();
        }
        if (copy) copy->Release();
        surface->Release();
        return covered;
    }

    std::vector<uint8_t> BareCoverage() const {
        std::vector<float> depth(size_t(kMapSize) * kMapSize);
        const SavedGlBindings saved;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glReadPixels(0, 0, kMapSize, kMapSize, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        std::vector<uint8_t> covered(depth.size());
        for (size_t i = 0; i < depth.size(); ++i) covered[i] = depth[i] < 1.0f ? 1 : 0;
        return covered;
    }

    // Both sides once: the texels each covers and where they disagree. The
    // engine's rows may run the other way up (its targets keep the top row
    // first), and it places pixel centres on whole coordinates, half a texel
    // from GL's, so an edge may fall one texel over: the plain picture is
    // matched flipped or not, and a texel counts as differing only when the
    // other side covers nothing within one texel of it. The covered counts
    // must agree within 1% as well.
    bool CompareCoverage(benchmark::State& state) const {
        EngineFrame();
        BareFrame();
        glFinish();
        const std::vector<uint8_t> engine = EngineCoverage();
        const std::vector<uint8_t> bare = BareCoverage();
        if (engine.size() != bare.size() || engine.empty()) return false;
        const int n = int(kMapSize);
        uint32_t covered = 0, bareCovered = 0;
        for (size_t i = 0; i < engine.size(); ++i) {
            covered += engine[i];
            bareCovered += bare[i];
        }
        // A texel covered on one side with nothing covered within one texel
        // of it on the other.
        auto any = [n](const std::vector<uint8_t>& side, int x, int y, bool flip) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx, sy = (flip ? n - 1 - y : y) + dy;
                    if (sx >= 0 && sy >= 0 && sx < n && sy < n && side[size_t(sy) * n + sx]) return true;
                }
            return false;
        };
        uint32_t differing = UINT32_MAX;
        for (int flip = 0; flip < 2; ++flip) {
            uint32_t count = 0;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const int by = flip ? n - 1 - y : y;
                    if (engine[size_t(y) * n + x] && !any(bare, x, y, flip)) ++count;
                    if (bare[size_t(by) * n + x] && !any(engine, x, by, flip)) ++count;
                }
            differing = std::min(differing, count);
        }
        state.counters["covered"] = covered;
        state.counters["bareCovered"] = bareCovered;
        state.counters["differing"] = differing;
        const uint32_t apart = covered > bareCovered ? covered - bareCovered : bareCovered - covered;
        const bool same = covered > 1000 && differing <= covered / 100 && apart <= covered / 100;
        if (!same) std::fprintf(stderr, "scene_shadows: %u texels covered (plain %u), %u differ\n", covered,
                                bareCovered, differing);
        return same;
    }
};

void RunShadowBenchmark(benchmark::State& state, void (ShadowScene::*frame)() const) {
    ShadowScene scene;
    if (scene.error) {
        state.SkipWithError(scene.error);
        return;
    }
    if (!scene.CompareCoverage(state)) {
        state.SkipWithError("the two sides did not cover the same texels");
        return;
    }
    for (auto _ : state) {
        (scene.*frame)();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.places.size()));
}

void BM_ShadowPassEngine(benchmark::State& state) {
    RunShadowBenchmark(state, &ShadowScene::EngineFrame);
}
BENCHMARK(BM_ShadowPassEngine)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ShadowPassBareGl(benchmark::State& state) {
    RunShadowBenchmark(state, &ShadowScene::BareFrame);
}
BENCHMARK(BM_ShadowPassBareGl)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
} // namespace kyv
