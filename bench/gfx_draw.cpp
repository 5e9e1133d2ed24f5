// Draw calls per second through the device layer against the same draws made
// directly on OpenGL, in one run: a small triangle per draw, with the blend
// state and a pixel constant changed between draws.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>

#include "BareGlSupport.h"
#include "platform/gfx/GfxDevice.h"

using namespace kyv::gfx;

namespace {

// Both benchmarks set up the same pipeline once, outside the timed loop, then issue batches of
// draws in which just the blend switch and the pixel colour change. Each batch ends in glFinish,
// so the time holds the execution of the draws as well as the calls that queue them. A change to
// the shaders, the triangle or the per-draw state on one side has to be made on the other too, or
// the two rates stop being comparable.
constexpr int kDrawsPerIteration = 1000;
constexpr int kTarget = 256;

// The factor 0.1 shrinks the triangle to clip coordinates -0.1 to 0.1, about 26 of 256 pixels each
// way, so that filling it costs little.
const char* kVs = "void main() { kyv_outPosition = vec4(kyv_inPosition.xy * 0.1 + kyv_vc[0].xy, 0.5, 1.0); }\n";
const char* kPs = "void main() { kyv_Color0 = kyv_pc[0]; }\n";

// The last argument 0 keeps a video driver already set in the environment. The call must come
// before SDL starts its video.
void UseOffscreenVideo() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }

void BM_LayerDraws(benchmark::State& state) {
    UseOffscreenVideo();
    Object* object = CreateObject(DeviceKind::OpenGL);
    if (!object) {
        state.SkipWithError("no OpenGL");
        return;
    }
    PresentParams pp;
    pp.backBufferWidth = pp.backBufferHeight = kTarget;
    Device* device = nullptr;
    object->CreateDevice(nullptr, 0, &pp, &device);
    const VertexElement elements[] = {{0, 0, DECLTYPE_Float3, 0, DECLUSAGE_Position, 0}, kDeclEnd};
    VertexDeclaration* decl = nullptr;
    device->CreateVertexDeclaration(elements, &decl);
    ShaderCode vsCode{ShaderStage::Vertex, {}, kVs}, psCode{ShaderStage::Pixel, {}, kPs};
    std::vector<uint8_t> vsBytes = EncodeShaderCode(vsCode), psBytes = EncodeShaderCode(psCode);
    Shader *vs = nullptr, *ps = nullptr;
    device->CreateVertexShader(vsBytes.data(), vsBytes.size(), &vs);
    device->CreatePixelShader(psBytes.data(), psBytes.size(), &ps);
    VertexBuffer* vb = nullptr;
    // Three vertices of three 4-byte floats: 3 * 12 = 36 bytes, with the stride of 12 given to
    // SetStreamSource.
    device->CreateVertexBuffer(36, 0, Pool::Managed, &vb);
    const float tri[9] = {-1, -1, 0, 0, 1, 0, 1, -1, 0};
    void* p;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, tri, sizeof tri);
    vb->Unlock();
    device->SetVertexDeclaration(decl);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    device->SetStreamSource(0, vb, 0, 12);
    // The triangles all lie in one place at depth 0.5, so depth testing is off to keep later draws
    // from being rejected. The bare side relies on OpenGL's default, which is off.
    device->SetRenderState(RS_ZEnable, 0);
    device->SetRenderState(RS_SrcBlend, BLEND_SrcAlpha);
    device->SetRenderState(RS_DestBlend, BLEND_InvSrcAlpha);
    const float offset[4] = {0, 0, 0, 0};
    device->SetVertexShaderConstantF(0, offset, 1);
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerIteration; ++i) {
            const float color[4] = {float(i & 255) / 255.0f, 0.5f, 0.25f, 0.5f};
            // Odd draws blend, even ones do not. A batch ends on 999 and restarts at 0, so the
            // switch changes there as well.
            device->SetRenderState(RS_AlphaBlendEnable, uint32_t(i & 1));
            device->SetPixelShaderConstantF(0, color, 1);
            device->DrawPrimitive(PrimitiveType::TriangleList, 0, 1);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDrawsPerIteration);
    vb->Release();
    vs->Release();
    ps->Release();
    decl->Release();
    device->Release();
    object->Release();
}
BENCHMARK(BM_LayerDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareGlDraws(benchmark::State& state) {
    kyv::bench::BareGlTarget gl;
    if (!gl.Open(kTarget)) {
        state.SkipWithError("no video");
        return;
    }
    GLuint vao, vbo;
    const char* vs = "#version 330 core\nlayout(location=0) in vec4 pos; uniform vec4 vc[1];\n"
                     "void main() { gl_Position = vec4(pos.xy * 0.1 + vc[0].xy, 0.5, 1.0); }\n";
    const char* ps = "#version 330 core\nuniform vec4 pc[1]; out vec4 color;\nvoid main() { color = pc[0]; }\n";
    GLuint prog = kyv::bench::MakeProgram(vs, ps);
    glUseProgram(prog);
    GLint vcLoc = glGetUniformLocation(prog, "vc"), pcLoc = glGetUniformLocation(prog, "pc");
    const float zero[4] = {0, 0, 0, 0};
    glUniform4fv(vcLoc, 1, zero);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const float tri[9] = {-1, -1, 0, 0, 1, 0, 1, -1, 0};
    glBufferData(GL_ARRAY_BUFFER, sizeof tri, tri, GL_STATIC_DRAW);
    // The attribute takes its source from the buffer bound to GL_ARRAY_BUFFER at this call, so the
    // bind must come first. The shader's vec4 gets w = 1 by default.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glEnableVertexAttribArray(0);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerIteration; ++i) {
            const float color[4] = {float(i & 255) / 255.0f, 0.5f, 0.25f, 0.5f};
            if (i & 1)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            glUniform4fv(pcLoc, 1, color);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDrawsPerIteration);
    glDeleteProgram(prog);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
}
BENCHMARK(BM_BareGlDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
