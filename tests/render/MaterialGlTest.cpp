// Materials drawn on the real OpenGL layer, headless through SDL's offscreen
// video driver, from a fixture data folder whose shader cache the shader
// tool builds: the bundled rectangle material, a technique picked by a pin,
// a per-instance colour and a value table over time. Each pass is applied as
// the command stream applies it, and the back buffer is read back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/FileServer.h"
#include "core/ReadBuffers.h"
#include "render/GlTestSupport.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialTestSupport.h"
#include "render/RenderDevice.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "support/LogCapture.h"

namespace kyv::rend::test {
namespace {

using namespace kyv::gfx;

constexpr uint32_t kMaterialShotSize = 128;

// A full-screen solid colour picked by a define; the unit square is placed
// by ViewProjMatrix.
const char* kSolidFx = R"(// solid colours
//@vertex
param float4x4 ViewProjMatrix;
void main() {
    kyv_outPosition = ViewProjMatrix * vec4(kyv_inPosition.xyz, 1.0);
}
//@pixel
void main() {
#if defined(RED)
    kyv_Color0 = vec4(1.0, 0.0, 0.0, 1.0);
#else
    kyv_Color0 = vec4(0.0, 1.0, 0.0, 1.0);
#endif
}
)";
const char* kTintPs = "param float4 UserParam0_Float4;\nvoid main() { kyv_Color0 = UserParam0_Float4; }\n";
const char* kPulsePs =
    "param float UserParam0_Float;\nvoid main() { kyv_Color0 = vec4(UserParam0_Float, 0.0, 0.0, 1.0); }\n";

const char* kPickMmp = R"(vertex XT
technique opaque
{
    conditions { Transparent 0 }
    vertex_states { shader solid }
    pixel_states { shader solid define RED }
    state Cull None
}
technique see_through
{
    pass transparency
    conditions { Transparent 1 }
    vertex_states { shader solid }
    pixel_states { shader solid define GREEN }
    state Cull None
}
)";
const char* kSolidTintMmp = R"(vertex XT
params 1
param UserParam0_Float4 { float4 perInstance default (1 1 1 1) }
technique tint
{
    vertex_states { shader solid }
    pixel_states { shader tint }
    state Cull None
}
)";
const char* kPulseMmp = R"(vertex XT
params 1
param UserParam0_Float { float perMaterial default table ramp [ time * 0.5 ] }
technique pulse
{
    vertex_states { shader solid }
    pixel_states { shader pulse }
    state Cull None
}
)";
const char* kTablesMmt = "table ramp { 2 clamp { 0 1 } }\n";

class MaterialGlTest : public MaterialGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenMaterialFolder();
        s_folder->Put("shaders/solid.fx", kSolidFx);
        s_folder->Put("shaders/tint.ps", kTintPs);
        s_folder->Put("shaders/pulse.ps", kPulsePs);
        s_folder->Put("materials/test/pick.mmp", kPickMmp);
        s_folder->Put("materials/test/tint.mmp", kSolidTintMmp);
        s_folder->Put("materials/test/pulse.mmp", kPulseMmp);
        s_folder->Put("materials/test/tables.mmt", kTablesMmt);
        BuildMaterialFolder();
    }

    void SetUp() override {
        SetRenderTime(0.0f);
        OpenMaterialDevice("materials", kMaterialShotSize);
        if (!DeviceOpen()) return;
        PlaceUnitSquare(-1.0f, 1.0f);
    }

    // ViewProjMatrix maps the unit square onto clip x0..x1 over the full height.
    static void PlaceUnitSquare(float x0, float x1) {
        Matrix4 m;
        m.m[0][0] = x1 - x0;
        m.m[1][1] = 2.0f;
        m.m[3][0] = x0;
        m.m[3][1] = -1.0f;
        PushViewProjMatrixNow(m);
    }
};

TEST_F(MaterialGlTest, TheRectangleMaterialPutsEachTexelInItsQuadrantAndBlendsAtHalfAlpha) {
    MaterialInstance* rect = GetRectMaterialInstance();
    ASSERT_NE(rect, nullptr);
    // 2x2 texels, rows top first: red, green / white, black.
    Texture* quad = nullptr;
    AssignTexture(quad, CreateDynamicTexture("quad", 2, 2, DYNTEX_ManagedA8R8G8B8, false));
    ASSERT_NE(quad, nullptr);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFFFFFFFF, 0xFF000000};
    ASSERT_TRUE(Texture::WritePixels(texels, 2, quad, 2));
    Texture::SetSamplerOption(quad, SAMPOPT_Filter, TFILTER_Point);
    Texture::SetSamplerOption(quad, SAMPOPT_AddressUV, TADDR_Clamp);

    // As the command stream's textured rectangle: 64x64 pixels at (16, 32), alpha 0.5.
    MaterialParam* place = MaterialInstance::FindParam(PARAM_UserParam0_Float4 + 1, rect);
    MaterialParam* colour = MaterialInstance::FindParam(PARAM_UserParam0_Float4, rect);
    MaterialParam* sampler = MaterialInstance::FindParam(PARAM_DiffuseSampler, rect);
    ASSERT_TRUE(place && colour && sampler);
    MaterialParam::SetFloat4({16, 32, 64, 64}, place);
    MaterialParam::SetFloat4({1, 1, 1, 0.5f}, colour);
    MaterialParam::SetTexture(quad, sampler);

    ClearNow(0xFF0000FF, 5);
    EXPECT_EQ(DrawInstanceNow(GetFullScreenRect(), rect), 1u);
    const std::vector<uint32_t> px = ReadBackRenderTarget();
    UnbindSamplers();
    MaterialParam::SetTexture(nullptr, sampler);
    AssignTexture(quad, nullptr);

    struct Probe {
        uint32_t x, y;
        Rgb want;
    };
    // Half of each texel over the blue background.
    const Probe probes[] = {
        {24, 40, {128, 0, 128}}, {72, 40, {0, 128, 128}}, {24, 88, {128, 128, 255}}, {72, 88, {0, 0, 128}},
        {16, 32, {128, 0, 128}}, {79, 95, {0, 0, 128}}, // the corner pixels are inside
        {15, 32, {0, 0, 255}},   {16, 31, {0, 0, 255}}, // and their neighbours outside
        {80, 95, {0, 0, 255}},   {79, 96, {0, 0, 255}},   {100, 100, {0, 0, 255}},
    };
    for (const Probe& p : probes) ExpectPixel(px, p.x, p.y, p.want);
}

TEST_F(MaterialGlTest, APatternPicksItsTechniqueByTheTransparentPin) {
    MaterialInstance* instance = NewInstance("test\\pick");
    struct Case {
        const char* what;
        uint32_t pinValues, pinMask;
        Rgb want;
    };
    uint32_t transparent = 0;
    SetPinBits(1, PIN_Transparent, transparent);
    const Case cases[] = {
        {"the instance's own pins", 0, 0, {255, 0, 0}},
        {"Transparent 1 for this draw", transparent, transparent, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearNow(0xFF000000, 5);
        EXPECT_EQ(DrawInstanceNow(GetFullScreenRect(), instance, c.pinValues, c.pinMask), 1u);
        ExpectPixel(ReadBackRenderTarget(), kMaterialShotSize / 2, kMaterialShotSize / 2, c.want);
    }

    // The pin set on the instance, as the command stream sets it: the cached
    // selection is dropped and made again.
    SetPinBits(1, PIN_Transparent, instance->pins);
    instance->generation = 255;
    ClearNow(0xFF000000, 5);
    EXPECT_EQ(DrawInstanceNow(GetFullScreenRect(), instance), 1u);
    ExpectPixel(ReadBackRenderTarget(), kMaterialShotSize / 2, kMaterialShotSize / 2, {0, 255, 0});
}

TEST_F(MaterialGlTest, APerInstanceFloat4ColoursOnlyItsInstance) {
    MaterialPattern* pattern = GetMaterialManager()->FindPattern("test\\tint");
    Material* material = MaterialPattern::CreateMaterial(pattern);
    MaterialInstance* tinted = NewInstance(material);
    MaterialInstance* plain = NewInstance(material);
    MaterialParam::SetFloat4({1, 0, 0, 1}, MaterialInstance::FindParam(PARAM_UserParam0_Float4, tinted));

    ClearNow(0xFF000000, 5);
    PlaceUnitSquare(-1.0f, 0.0f);
    EXPECT_EQ(DrawInstanceNow(GetFullScreenRect(), tinted), 1u);
    PlaceUnitSquare(0.0f, 1.0f);
    EXPECT_EQ(DrawInstanceNow(GetFullScreenRect(), plain), 1u);
    const std::vector<uint32_t> px = ReadBackRenderTarget();
    ExpectPixel(px, kMaterialShotSize / 4, kMaterialShotSize / 2, {255, 0, 0});
    SCOPED_TRACE("the other instance keeps the pattern's default");
    ExpectPixel(px, kMaterialShotSize * 3 / 4, kMaterialShotSize / 2, {255, 255, 255});
}

TEST_F(MaterialGlTest, ATableParameterGivesTwoValuesAtTwoTimes) {
    // The material's copy starts its clock now, at render time 0.
    MaterialInstance* instance = NewInstance("test\\pulse");
    struct Case {
        float time;
        int red; // the ramp 0..1 at time * 0.5
    };
    const Case cases[] = {{0.5f, 64}, {1.5f, 191}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        SetRenderTime(c.time);
        ClearNow(0xFF000000, 5);
        EXPECT_EQ(DrawInstanceNow(GetFullScreenRect(), instance), 1u);
        ExpectPixel(ReadBackRenderTarget(), kMaterialShotSize / 2, kMaterialShotSize / 2, {c.red, 0, 0}, 2);
    }
}

} // namespace
} // namespace kyv::rend::test
