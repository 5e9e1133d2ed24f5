#pragma once
// The fixture of the buffer and geometry tests: the renderer over the
// recording device with a device made, and the plainest shader pair bound so
// that draws reach the device.
#include <vector>

#include "RenderTestSupport.h"
#include "platform/gfx/GfxShader.h"
#include "render/Buffers.h"
#include "render/Geometry.h"

namespace kyv::rend::test {

constexpr uint32_t kX = 1;  // 12-byte vertices
constexpr uint32_t kXT = 2; // 20-byte vertices

class BuffersTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_TRUE(CreateDevice(640, 480, false));
        ASSERT_NE(GetBuffersManager(), nullptr);
        BindShaders();
        Rec()->ClearCalls();
    }
    void TearDown() override {
        SafeRelease(m_vs);
        SafeRelease(m_ps);
        RenderFixture::TearDown();
    }

    void BindShaders() {
        ShaderCode vs;
        vs.stage = ShaderStage::Vertex;
        vs.source = "void main() { kyv_outPosition = vec4(kyv_inPosition.xyz, 1.0); }";
        ShaderCode ps;
        ps.stage = ShaderStage::Pixel;
        ps.source = "void main() { kyv_Color0 = vec4(1.0); }";
        const std::vector<uint8_t> v = EncodeShaderCode(vs), p = EncodeShaderCode(ps);
        ASSERT_EQ(Dev()->CreateVertexShader(v.data(), v.size(), &m_vs), kOk);
        ASSERT_EQ(Dev()->CreatePixelShader(p.data(), p.size(), &m_ps), kOk);
        Dev()->SetVertexShader(m_vs);
        Dev()->SetPixelShader(m_ps);
    }

    BuffersManager& M() { return *GetBuffersManager(); }
    const BufferRange& R(uint16_t h) {
        static const BufferRange kNone;
        const BufferRange* r = M().Range(h);
        EXPECT_NE(r, nullptr) << "range " << h;
        return r ? *r : kNone;
    }
    size_t Count(Call call) { return Rec()->CountCalls(call); }

    // Fills stream 0 with count vertices at x = value (all of the range
    // for -1).
    static void Fill(Geometry* g, int32_t count, float value) {
        GeometryWriter* w = g->Lock(count, 0, 0, 0, 0);
        ASSERT_NE(w, nullptr);
        for (uint32_t i = 0; i < w->VerticesLocked(); ++i)
            w->WriteElement(kSlotPosition, value, 0, 0, 1);
        g->Unlock();
    }

    Shader* m_vs = nullptr;
    Shader* m_ps = nullptr;
};

} // namespace kyv::rend::test
