// The particle visualizers' draw path against bare OpenGL drawing the same
// quads from the same rows, in one run.
//
// 10,800 sprites (four systems of 2,700 particles, a grid in front of the
// camera) drawn by one `sprites` visualizer of the bundled particles/Default
// pattern: per frame the batches are reset, each system packs its particles
// into scratch blocks and submits 25 batches of 108 (100 in all), and the
// render queue draws them on the OpenGL layer (SDL offscreen video, Mesa)
// into the scene targets. Against it, on a bare 3.3 core context
// (bench/BareGlSupport.h): the same 216-quad geometry, a program decoding
// the sprite kind as the bundled shader does, and per batch one upload of
// the batch's 216 rows (copied from the engine's frame) and one
// glDrawElements of 648 indices, into targets of the engine's format and
// samples, resolved each frame as the queue's are. Both draw a 256 x 256
// picture from the same camera; the pictures are compared once before
// timing (counters "covered" and "differing", in pixels).
//
// BM_ParticlesRenderQueue and BM_ParticlesBareGl time each side alone;
// BM_ParticlesAgainstBareGl runs the two in turn, each on its own context,
// every iteration, and gives the ratio of their real times (and of the
// thread's CPU times). Target: the visualizer path within 1.5x of the bare
// draws.
//
// Run: SDL_VIDEODRIVER=offscreen ./kyv_particles_bench --benchmark_filter=Particles
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BareGlSupport.h"
#include "BenchStats.h"
#include "RenderBenchSupport.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "particles/ParticleBlockList.h"
#include "particles/ParticlePool.h"
#include "particles/ParticleRenderShared.h"
#include "particles/ParticleSpriteGeometry.h"
#include "particles/ParticleVisualizer.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/GfxImage.h"
#include "render/Camera.h"
#include "render/Geometry.h"
#include "render/MaterialManager.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/SceneServices.h"

namespace {

using namespace kyv;
namespace fs = std::filesystem;

constexpr uint32_t kTarget = 256;
constexpr uint32_t kSystems = 4;
constexpr uint32_t kPerSystem = 2700; // 25 full batches of 108
constexpr uint32_t kBatches = kSystems * kPerSystem / kSpritesPerBatch;
constexpr float kSpriteSize = 0.12f;
const Vec3 kEye{0.0f, 0.0f, -12.0f};

constexpr char kBlock[] =
    "{ material particles/Default { param DiffuseSampler { sampler { texture \"textures/particles/bench\" "
    "filter Point } } } }";

void WriteBenchFiles(const std::string& data) {
    const fs::path from(KYV_SOURCE_DATA);
    fs::create_directories(data + "/materials/misc");
    fs::create_directories(data + "/materials/particles");
    fs::create_directories(data + "/textures/particles");
    fs::create_directories(data + "/textures/misc");
    fs::copy_file(from / "materials/misc/rect2d.mmp", data + "/materials/misc/rect2d.mmp");
    fs::copy_file(from / "materials/particles/Default.mmp", data + "/materials/particles/Default.mmp");
    // A white texture and the default texture, 4 x 4 each.
    auto dds = [](uint32_t argb) {
        gfx::ImageData image;
        image.info.width = image.info.height = 4;
        image.info.format = gfx::Format::A8R8G8B8;
        image.levels.emplace_back(64);
        for (size_t i = 0; i < 16; ++i)
            for (int k = 0; k < 4; ++k) image.levels[0][i * 4 + size_t(k)] = uint8_t(argb >> (8 * k));
        std::vector<uint8_t> bytes;
        gfx::EncodeImageFile(image, gfx::ImageFileFormat::Dds, &bytes);
        return bytes;
    };
    for (const auto& [name, argb] :
         {std::pair<const char*, uint32_t>{"/textures/particles/bench.dds", 0xFFFFFFFFu},
          {"/textures/misc/no_texture.dds", 0xFFFF00FFu}}) {
        const std::vector<uint8_t> bytes = dds(argb);
        std::ofstream(data + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

const std::string& BenchRoot() {
    static const std::string root = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return bench::MakeShaderCacheFolder("particles_draw", "kyv-particlebench", &WriteBenchFiles);
    }();
    return root;
}

Camera BenchCamera() {
    Camera camera;
    camera.m_aspect = 1.0f;
    camera.m_position = kEye;
    camera.m_target = Vec3{0.0f, 0.0f, 0.0f};
    camera.m_changed = 1;
    return camera;
}

// Particle i of system s: a grid of 90 x 120 over the view, the systems'
// rows interleaved, each particle of its own colour and slightly
// translucent.
Particle BenchParticle(uint32_t s, uint32_t i) {
    const uint32_t n = s + kSystems * i;
    Particle p;
    p.position =
        Vec3{(float(n % 90) - 44.5f) * 0.11f, (float(n / 90) - 59.5f) * 0.083f, float(n % 7) * 0.05f};
    p.color = 0xE0000000u | ((n * 37u) & 0xFFu) << 16 | ((n * 101u) & 0xFFu) << 8 | ((n * 13u) & 0xFFu);
    p.scaleX = p.scaleY = ToFixed1024(kSpriteSize);
    return p;
}

// What the engine's frame used, handed to the bare side: the matrices and
// the rows of every batch.
struct Reference {
    Matrix4 viewProj;
    Vec3 right, up;
    std::vector<float> rows; // kBatches x 216 x 4
    std::vector<uint32_t> picture;
    uint32_t samples = 1;
    gfx::Format format = gfx::Format::A8R8G8B8;
};


// The engine side: device, materials, the sprite geometry, one visualizer
// and the four systems' particles, the camera's matrices pushed.
class EngineSide {
public:
    const char* error = nullptr;

    EngineSide() {
        if (!bench::ServeBenchRoot(BenchRoot())) {
            error = "no bench folder";
            return;
        }
        rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
        if (!rend::Init() || !rend::CreateDevice(kTarget, kTarget, false)) {
            error = "no OpenGL device";
            return;
        }
        m_device = true;
        if ((error = bench::StartBenchMaterials()) != nullptr) return;
        m_shared.spriteGeometry = CreateParticleSpriteGeometry();
        Lexan lexan;
        m_visualizer.reset(ParticleVisualizer::Create("sprites", 3));
        if (!m_shared.spriteGeometry || !m_visualizer ||
            !lexan.LoadMemory(kBlock, std::strlen(kBlock), "bench") || !m_visualizer->ReadBlock(lexan)) {
            error = "no visualizer";
            return;
        }
        if (!m_pool.Init()) {
            error = "no particle pool";
            return;
        }
        for (uint32_t s = 0; s < kSystems; ++s) {
            m_lists[s].Init(&m_pool, Particle{});
            for (uint32_t i = 0; i < kPerSystem; ++i) {
                Particle* p = m_lists[s].AllocParticle();
                if (!p) {
                    error = "a system did not take its particles";
                    return;
                }
                *p = BenchParticle(s, i);
            }
        }
        camera = BenchCamera();
        Matrix4 view, projection;
        camera.GetViewMatrix(view);
        camera.GetProjectionMatrix(projection);
        SetViewSetCamera(0, camera.m_position);
        rend::PushWorldMatrixNow(view);
        rend::PushViewProjMatrixNow(projection);
        Clear();
    }

    ~EngineSide() {
        rend::ClearRenderQueue();
        for (ParticleBlockList& list : m_lists) list.ReleaseAll();
        m_visualizer.reset();
        if (m_shared.spriteGeometry) m_shared.spriteGeometry->Release();
        m_shared.scratch.Shutdown();
        if (m_device) rend::Shutdown();
    }

    // One frame: the batches packed and submitted, the queue drawn.
    void Frame() {
        m_visualizer->ResetBatches();
        m_shared.scratch.BeginFrame();
        for (uint32_t s = 0; s < kSystems; ++s)
            m_visualizer->Draw(m_lists[s], 1, m_lights, 0, Vec3{}, nullptr, nullptr, 0, m_shared);
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
    }

    static void Clear() {
        rend::RenderGlobals& globals = rend::Globals();
        globals.device->SetRenderTarget(0, globals.sceneColor);
        globals.device->SetDepthStencilSurface(globals.sceneDepth);
        rend::ClearNow(0xFF000000u, 5);
    }


    // The reference frame from cleared targets, with what the bare side needs.
    bool Capture(Reference& out) {
        Clear();
        Frame();
        if (m_visualizer->GetBatchesUsed() != kBatches || m_shared.scratch.GetUsed() != kBatches)
            return false;
        out.picture = bench::ReadSceneColor(&out.format);
        Matrix4 view, projection, inverse;
        camera.GetViewMatrix(view);
        camera.GetProjectionMatrix(projection);
        camera.GetInverseViewMatrix(inverse);
        out.viewProj = view * projection;
        out.right = inverse.GetRow(0);
        out.up = inverse.GetRow(1);
        out.samples = std::max<uint32_t>(1, rend::Globals().msaa.samples);
        // The frame's blocks again, in the order the batches used them.
        m_shared.scratch.BeginFrame();
        out.rows.clear();
        for (uint32_t b = 0; b < kBatches; ++b) {
            const float* block = m_shared.scratch.Alloc();
            out.rows.insert(out.rows.end(), block, block + ParticleScratch::kBlockValues * 4);
        }
        return out.picture.size() == size_t(kTarget) * kTarget;
    }

    Camera camera;

private:
    bool m_device = false;
    ParticleRenderShared m_shared;
    std::unique_ptr<ParticleVisualizer> m_visualizer;
    ParticlePool m_pool;
    ParticleBlockList m_lists[kSystems];
    float m_lights[ParticleVisualizer::kLightRows * 4] = {0.5f, 0.5f, 0.5f, 1.0f}; // doubled: full light
};

// The bare side's program: the bundled shader's sprite kind (TYPE 0) with
// full ambient light and no point light.
constexpr char kBareVertex[] = R"(#version 330 core
layout(location = 0) in vec4 a_corner;
layout(location = 1) in vec4 a_index;
uniform mat4 u_viewProj;
uniform vec3 u_right;
uniform vec3 u_up;
uniform vec2 u_adjust;
uniform vec4 u_rows[216];
out vec2 v_uv;
out vec4 v_colour;
vec2 Pair(float f) {
    float x = f - 32768.0;
    float h = floor(x);
    return vec2(h, (x - h) * 256.0);
}
void main() {
    int q = clamp(int(a_index.x + 0.5), 0, 214);
    vec4 a = u_rows[q];
    vec4 b = u_rows[q + 1];
    float size = b.z - 8192.0;
    vec2 c = a_corner.xy * size;
    vec4 p = u_viewProj * vec4(a.xyz + u_right * c.x + u_up * c.y, 1.0);
    p.xy += u_adjust * p.w;
    gl_Position = p;
    vec2 rb = Pair(b.x);
    vec2 ga = Pair(b.y);
    v_colour = vec4(rb.x, ga.x, rb.y, ga.y) * (1.0 / 255.0);
    v_uv = vec2(a_corner.x + 0.5, 0.5 - a_corner.y);
}
)";

constexpr char kBarePixel[] = R"(#version 330 core
uniform sampler2D u_texture;
in vec2 v_uv;
in vec4 v_colour;
layout(location = 0) out vec4 o_colour;
void main() {
    o_colour = texture(u_texture, v_uv) * v_colour;
}
)";

// The bare side: its own context and targets, the quads, the program.
class BareSide {
public:
    const char* error = nullptr;

    explicit BareSide(const Reference& ref) : m_rows(ref.rows) {
        if (!m_target.Open(kTarget)) {
            error = "no bare OpenGL context";
            return;
        }
        m_window = SDL_GL_GetCurrentWindow();
        m_context = SDL_GL_GetCurrentContext();
        if (!epoxy_has_gl_extension("GL_ARB_clip_control") && epoxy_gl_version() < 45) {
            error = "no glClipControl";
            return;
        }
        // The device's conventions: row 0 at the top, depth 0..1.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        GLint resolved = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &resolved);
        m_resolved = GLuint(resolved);
        const GLenum colour = ref.format == gfx::Format::A16B16G16R16F ? GL_RGBA16F : GL_RGBA8;
        glGenRenderbuffers(2, m_buffers);
        glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[0]);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(ref.samples), colour, kTarget, kTarget);
        glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[1]);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(ref.samples), GL_DEPTH_COMPONENT24, kTarget,
                                         kTarget);
        glGenFramebuffers(1, &m_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_buffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_buffers[1]);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            error = "the bare target is incomplete";
            return;
        }

        // The sprite geometry's quads: corner, then (2q, 3q) as shorts.
        struct Vertex {
            float corner[3];
            int16_t index[2];
        };
        std::vector<Vertex> vertices;
        std::vector<uint16_t> indices;
        const float corners[4][2] = {{0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
        for (uint32_t q = 0; q < kParticleSpriteQuads; ++q) {
            for (const auto& c : corners)
                vertices.push_back({{c[0], c[1], 0.0f}, {int16_t(2 * q), int16_t(3 * q)}});
            const uint16_t b = uint16_t(4 * q);
            for (uint16_t i : {b, uint16_t(b + 2), uint16_t(b + 1), b, uint16_t(b + 3), uint16_t(b + 2)})
                indices.push_back(i);
        }
        glGenVertexArrays(1, &m_vao);
        glBindVertexArray(m_vao);
        glGenBuffers(2, m_geometry);
        glBindBuffer(GL_ARRAY_BUFFER, m_geometry[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
                     GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_SHORT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_geometry[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);

        m_program = bench::MakeProgram(kBareVertex, kBarePixel);
        GLint linked = 0;
        glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
        if (!linked) {
            error = "the bare program did not link";
            return;
        }
        glUseProgram(m_program);
        float matrix[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) matrix[r * 4 + c] = ref.viewProj.m[r][c];
        glUniformMatrix4fv(glGetUniformLocation(m_program, "u_viewProj"), 1, GL_FALSE, matrix);
        glUniform3f(glGetUniformLocation(m_program, "u_right"), ref.right.x, ref.right.y, ref.right.z);
        glUniform3f(glGetUniformLocation(m_program, "u_up"), ref.up.x, ref.up.y, ref.up.z);
        glUniform2f(glGetUniformLocation(m_program, "u_adjust"), (15.0f / 16.0f) / float(kTarget),
                    -(15.0f / 16.0f) / float(kTarget));
        glUniform1i(glGetUniformLocation(m_program, "u_texture"), 0);
        m_rowsAt = glGetUniformLocation(m_program, "u_rows");
        glGenTextures(1, &m_texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        const std::vector<uint32_t> white(16, 0xFFFFFFFFu);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, white.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The pattern's states: alpha blending, the depth test without
        // writes, both faces.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    ~BareSide() {
        if (!m_window) return;
        MakeCurrent();
        if (m_program) glDeleteProgram(m_program);
        if (m_vao) {
            glDeleteVertexArrays(1, &m_vao);
            glDeleteBuffers(2, m_geometry);
            glDeleteTextures(1, &m_texture);
        }
        if (m_fbo) {
            glDeleteFramebuffers(1, &m_fbo);
            glDeleteRenderbuffers(2, m_buffers);
        }
        m_target.Close();
    }

    void MakeCurrent() const { SDL_GL_MakeCurrent(m_window, m_context); }

    void Frame() const {
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        const size_t rowsPerBatch = size_t(ParticleScratch::kBlockValues);
        for (uint32_t b = 0; b < kBatches; ++b) {
            glUniform4fv(m_rowsAt, GLsizei(kSpritesPerBatch * kSpriteValues), &m_rows[b * rowsPerBatch * 4]);
            glDrawElements(GL_TRIANGLES, GLsizei(6 * kSpritesPerBatch), GL_UNSIGNED_SHORT, nullptr);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_resolved);
        glBlitFramebuffer(0, 0, kTarget, kTarget, 0, 0, kTarget, kTarget, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    std::vector<uint32_t> Picture() const {
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE); // the depth clear obeys the mask
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDepthMask(GL_FALSE);
        Frame();
        glBindFramebuffer(GL_FRAMEBUFFER, m_resolved);
        std::vector<uint8_t> rgba(size_t(kTarget) * kTarget * 4);
        glReadPixels(0, 0, kTarget, kTarget, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<uint32_t> px(size_t(kTarget) * kTarget);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 | uint32_t(rgba[i * 4 + 2]);
        return px;
    }

private:
    bench::BareGlTarget m_target;
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    std::vector<float> m_rows;
    GLuint m_resolved = 0, m_fbo = 0, m_buffers[2] = {};
    GLuint m_vao = 0, m_geometry[2] = {}, m_program = 0, m_texture = 0;
    GLint m_rowsAt = -1;
};

// The comparison, made once: the engine's reference frame, then the bare
// picture of the same rows. Empty error when they agree.
struct Comparison {
    std::string error;
    uint32_t covered = 0, differing = 0;
};

const Comparison& Compare() {
    static const Comparison result = [] {
        Comparison out;
        Reference ref;
        {
            EngineSide engine;
            if (engine.error) {
                out.error = engine.error;
                return out;
            }
            if (!engine.Capture(ref)) {
                out.error = "the engine did not draw " + std::to_string(kBatches) + " batches";
                return out;
            }
        }
        BareSide bare(ref);
        if (bare.error) {
            out.error = bare.error;
            return out;
        }
        const std::vector<uint32_t> picture = bare.Picture();
        if (const char* dump = std::getenv("KYV_BENCH_PARTICLES_DUMP")) {
            // Both pictures as PPM files <dump>_engine.ppm and <dump>_bare.ppm.
            for (const auto& [name, px] :
                 {std::pair<const char*, const std::vector<uint32_t>*>{"_engine", &ref.picture},
                  {"_bare", &picture}}) {
                std::ofstream file(std::string(dump) + name + ".ppm", std::ios::binary);
                file << "P6\n" << kTarget << " " << kTarget << "\n255\n";
                for (uint32_t c : *px) file.put(char(c >> 16)).put(char(c >> 8)).put(char(c));
            }
        }
        for (size_t i = 0; i < picture.size(); ++i) {
            const uint32_t a = ref.picture[i], b = picture[i];
            out.covered += a != 0 ? 1 : 0;
            bool differs = false;
            for (int shift : {0, 8, 16})
                differs = differs || std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 2;
            out.differing += differs ? 1 : 0;
        }
        if (out.covered < kTarget * kTarget / 10 || out.differing > out.covered / 50)
            out.error = "the two paths did not draw the sprites alike: " + std::to_string(out.covered) +
                        " pixels covered, " + std::to_string(out.differing) + " differ";
        return out;
    }();
    return result;
}

void Report(benchmark::State& state, const Comparison& c) {
    state.counters["covered"] = c.covered;
    state.counters["differing"] = c.differing;
    state.SetItemsProcessed(state.iterations() * int64_t(kSystems * kPerSystem));
}

void BM_ParticlesRenderQueue(benchmark::State& state) {
    const Comparison& c = Compare();
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    EngineSide engine;
    if (engine.error) {
        state.SkipWithError(engine.error);
        return;
    }
    for (auto _ : state) {
        engine.Frame();
        glFinish();
    }
    Report(state, c);
}
BENCHMARK(BM_ParticlesRenderQueue)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A reference frame for a bare side (the engine shut down again).
bool MakeReference(Reference& ref) {
    EngineSide engine;
    return !engine.error && engine.Capture(ref);
}

void BM_ParticlesBareGl(benchmark::State& state) {
    const Comparison& c = Compare();
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    Reference ref;
    if (!MakeReference(ref)) {
        state.SkipWithError("no reference frame");
        return;
    }
    BareSide bare(ref);
    if (bare.error) {
        state.SkipWithError(bare.error);
        return;
    }
    for (auto _ : state) {
        bare.Frame();
        glFinish();
    }
    Report(state, c);
}
BENCHMARK(BM_ParticlesBareGl)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ParticlesAgainstBareGl(benchmark::State& state) {
    const Comparison& c = Compare();
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    Reference ref;
    if (!MakeReference(ref)) {
        state.SkipWithError("no reference frame");
        return;
    }
    EngineSide engine;
    if (engine.error) {
        state.SkipWithError(engine.error);
        return;
    }
    SDL_Window* engineWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext engineContext = SDL_GL_GetCurrentContext();
    {
        BareSide bare(ref);
        if (bare.error) {
            state.SkipWithError(bare.error);
        } else {
            bench::SplitTimer engineTime, bareTime;
            for (auto _ : state) {
                SDL_GL_MakeCurrent(engineWindow, engineContext);
                engineTime.Start();
                engine.Frame();
                glFinish();
                engineTime.Stop();
                bare.MakeCurrent();
                bareTime.Start();
                bare.Frame();
                glFinish();
                bareTime.Stop();
            }
            const double frames = double(state.iterations());
            state.counters["engine_ms"] = engineTime.RealMs() / frames;
            state.counters["bare_ms"] = bareTime.RealMs() / frames;
            state.counters["ratio"] = engineTime.RealMs() / bareTime.RealMs();
            state.counters["cpuRatio"] = engineTime.CpuMs() / bareTime.CpuMs();
        }
    }
    // The engine's context again for its shutdown.
    SDL_GL_MakeCurrent(engineWindow, engineContext);
    Report(state, c);
}
BENCHMARK(BM_ParticlesAgainstBareGl)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
