// Streaming vertex data through a dynamic geometry against the same stream
// written straight to OpenGL, in one run: each step writes 64 KB of vertices
// (a lock, a memcpy and an unlock on the engine side), then draws them; the
// ring of 4.5 steps wraps every fourth step, where the engine discards and
// the bare path orphans the buffer. Target: within 1.3x of the bare path.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/UserFolders.h"
#include "BareGlSupport.h"
#include "platform/gfx/GfxShader.h"
#include "render/Buffers.h"
#include "render/Geometry.h"
#include "render/RenderDevice.h"

using namespace kyv;
using namespace kyv::gfx;

namespace {

constexpr uint32_t kStride = 16;                      // format XC
constexpr uint32_t kStepBytes = 64 * 1024;
constexpr uint32_t kStepVertices = kStepBytes / kStride; // 4096, a multiple of 3
// 4096 * 9 / 2 gives 18432 vertices, or 294912 bytes. The half step at the end can't hold a whole
// step, so a wrap falls after four steps, not at an exact fit.
constexpr uint32_t kRingVertices = kStepVertices * 9 / 2;
constexpr int kStepsPerIteration = 64;
constexpr int kSize = 128;

// Degenerate triangles: the cost is in the transfer, not the fill.
std::vector<uint8_t> StepData() { return std::vector<uint8_t>(kStepBytes, 0); }

// Builds a whole device, streams through one geometry and tears everything down again. Google
// Benchmark calls this function several times per run, so setup and teardown must balance on each
// call.
void BM_DynamicGeometryStream(benchmark::State& state) {
    // The last argument 0 keeps a driver that is already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The kernel, log and folder setup belongs to the process, not to one call, so the static flag
    // holds it to the first.
    static bool once = false;
    if (!once) {
        CloseCvarRegistration();
        CreateKernel();
        CreateLogDispatcher();
        SetGameName();
        InitUserFolders();
        once = true;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return;
    }
    rend::SetDeviceKind(DeviceKind::OpenGL);
    if (!rend::Init()) {
        state.SkipWithError("no OpenGL");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("stream", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    rend::SetMainWindow(window);
    // The window test comes first, so CreateDevice isn't reached with a null window.
    if (!window || !rend::CreateDevice(kSize, kSize, false)) {
        state.SkipWithError("no device");
        rend::Shutdown();
        return;
    }
    Device* device = rend::Globals().device;
    ShaderCode vsCode{ShaderStage::Vertex, {}, "void main() { kyv_outPosition = vec4(kyv_inPosition.xyz, 1.0); }\n"};
    ShaderCode psCode{ShaderStage::Pixel, {}, "void main() { kyv_Color0 = vec4(1.0); }\n"};
    const std::vector<uint8_t> vsBytes = EncodeShaderCode(vsCode), psBytes = EncodeShaderCode(psCode);
    Shader *vs = nullptr, *ps = nullptr;
    device->CreateVertexShader(vsBytes.data(), vsBytes.size(), &vs);
    device->CreatePixelShader(psBytes.data(), psBytes.size(), &ps);
    rend::BindDeviceToCurrentThread();
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    device->SetRenderState(RS_ZEnable, 0);

    rend::Geometry* g = rend::CreateGeometryRewrite(kRingVertices, 0, rend::kPrimTriangleList, 4);
    const std::vector<uint8_t> data = StepData();
    uint64_t wraps = 0;
    for (auto _ : state) {
        for (int i = 0; i < kStepsPerIteration; ++i) {
            // Asks for room for one step without naming an offset: the engine picks the place in
            // the ring, and the range read below tells where it landed.
            rend::GeometryWriter* w = g->Lock(kStepVertices, 0, 0, 0, 0);
            if (!w) {
                state.SkipWithError("lock failed");
                break;
            }
            w->WriteVertices(data.data(), kStepVertices);
            g->Unlock();
            // A range starting at 0 means the step went to the front of the ring. The first step
            // counts too.
            wraps += rend::GetBuffersManager()->Range(g->StreamRange(0))->start == 0;
            if (!g->Draw(rend::kPrimOwn, 0, 0)) {
                state.SkipWithError("draw failed");
                break;
            }
        }
        // Waits for the GPU inside the timed loop, so an iteration covers finished transfers and
        // draws, not just queued commands.
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kStepsPerIteration * kStepBytes);
    state.counters["wraps"] = double(wraps);
    // Geometry and shaders go before the device that made them, and the window goes last.
    rend::DestroyGeometry(g);
    SafeRelease(vs);
    SafeRelease(ps);
    rend::Shutdown();
    rend::SetMainWindow(nullptr);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_DynamicGeometryStream)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

// Does by hand what the geometry does above: keeps a byte offset into one buffer and moves it on
// by a step per draw.
void BM_BareGlBufferSubDataStream(benchmark::State& state) {
    kyv::bench::BareGlTarget gl;
    if (!gl.Open(kSize)) {
        state.SkipWithError("no video");
        return;
    }
    GLuint vao, vbo;
    const char* vsSrc = "#version 330 core\nlayout(location=0) in vec3 pos;\n"
                        "void main() { gl_Position = vec4(pos, 1.0); }\n";
    const char* psSrc = "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n";
    GLuint prog = kyv::bench::MakeProgram(vsSrc, psSrc);
    glUseProgram(prog);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const GLsizeiptr ringBytes = GLsizeiptr(kRingVertices) * kStride;
    glBufferData(GL_ARRAY_BUFFER, ringBytes, nullptr, GL_DYNAMIC_DRAW);
    // Reads three floats from each 16-byte vertex. The pointer refers to the buffer bound now, and
    // orphaning keeps that buffer's name, so this needs no repeat.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
    glEnableVertexAttribArray(0);
    glDisable(GL_DEPTH_TEST);
    const std::vector<uint8_t> data = StepData();
    GLintptr offset = 0;
    bool first = true;
    uint64_t wraps = 0;
    for (auto _ : state) {
        for (int i = 0; i < kStepsPerIteration; ++i) {
            // Offsets 0, 65536, 131072 and 196608 fit. At 262144 the end would be 327680, past
            // 294912, so the offset returns to 0.
            if (!first && offset + kStepBytes > ringBytes) {
                // The same size with null data lets the driver hand out new storage while queued
                // draws still read the old one.
                glBufferData(GL_ARRAY_BUFFER, ringBytes, nullptr, GL_DYNAMIC_DRAW); // orphan
                offset = 0;
            }
            wraps += offset == 0;
            glBufferSubData(GL_ARRAY_BUFFER, offset, kStepBytes, data.data());
            // The first vertex is the byte offset over the stride: 65536 / 16 = 4096.
            glDrawArrays(GL_TRIANGLES, GLint(offset / kStride), kStepVertices);
            offset += kStepBytes;
            first = false;
        }
        glFinish();
    }
    // 64 steps of 64 KB make 4 MB per iteration, counted as in the engine benchmark so the two
    // rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * kStepsPerIteration * kStepBytes);
    state.counters["wraps"] = double(wraps);
    glDeleteProgram(prog);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
}
BENCHMARK(BM_BareGlBufferSubDataStream)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
