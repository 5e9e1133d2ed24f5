// Frames recorded into the command stream, swapped and executed on the real
// OpenGL layer (headless, SDL's offscreen driver) and read back: a clear and
// a textured rectangle on the bundled rectangle material, and a value command
// between two draws in two viewports.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/FileServer.h"
#include "core/ReadBuffers.h"
#include "render/CommandStream.h"
#include "render/GlTestSupport.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialTestSupport.h"
#include "render/RenderDevice.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "support/LogCapture.h"

namespace kyv::rend::test {
namespace {

using namespace kyv::gfx;

// The probe points and rectangles below are written for a side of 128, so a change here means
// recalculating them. The two half-width viewports meet at x = 64.
constexpr uint32_t kSize = 128;

// The unit square placed by ViewProjMatrix, coloured by a per-instance float4.
const char* kTintFx = R"(// a tint
//@vertex
param float4x4 ViewProjMatrix;
void main() {
    kyv_outPosition = ViewProjMatrix * vec4(kyv_inPosition.xyz, 1.0);
}
//@pixel
param float4 UserParam0_Float4;
void main() { kyv_Color0 = UserParam0_Float4; }
)";
// The parameter is perInstance, so a value command writes it in the instance's slot. Culling is
// off, so the winding of the square cannot hide it.
const char* kTintMmp = R"(vertex XT
params 1
param UserParam0_Float4 { float4 perInstance default (1 1 1 1) }
technique tint
{
    vertex_states { shader tint }
    pixel_states { shader tint }
    state Cull None
}
)";

class CommandStreamGlTest : public MaterialGlFixture {
protected:
    // The two files go in after the folder is opened and before it is built, so the build finds
    // them. The folder is shared by the suite, while SetUp opens a device for each test.
    static void SetUpTestSuite() {
        OpenMaterialFolder();
        s_folder->Put("shaders/tint.fx", kTintFx);
        s_folder->Put("materials/test/tint.mmp", kTintMmp);
        BuildMaterialFolder();
    }

    void SetUp() override { OpenMaterialDevice("commands", kSize); }
};

TEST_F(CommandStreamGlTest, ARecordedClearAndTexturedRectangleReachTheTarget) {
    // 2x2 texels, rows top first: red, green / white, black.
    Texture* quad = nullptr;
    AssignTexture(quad, CreateDynamicTexture("quad", 2, 2, DYNTEX_ManagedA8R8G8B8, false));
    ASSERT_NE(quad, nullptr);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFFFFFFFF, 0xFF000000};
    ASSERT_TRUE(Texture::WritePixels(texels, 2, quad, 2));
    // Point filtering and clamping keep the texels as flat blocks. The rectangle is 64 pixels wide
    // and 64 high, so a texel covers 32 by 32 pixels with no blended edge to upset the probes.
    Texture::SetSamplerOption(quad, SAMPOPT_Filter, TFILTER_Point);
    Texture::SetSamplerOption(quad, SAMPOPT_AddressUV, TADDR_Clamp);

    Clear(5, 0xFF0000FF);
    DrawTexturedRect(quad, 16, 32, 80, 96, 1.0f);
    // One reference belongs to quad and one to the recorded draw, which has not run yet.
    EXPECT_EQ(quad->refs.load(), 2);
    SwapCommandBuffers();
    ExecuteCommands();
    EXPECT_EQ(quad->refs.load(), 2); // the command's reference went; the rectangle's sampler holds one
    const std::vector<uint32_t> px = ReadBackRenderTarget();
    // The sampler and the shared rectangle material can both outlast the draw as holders of the
    // texture. Both are cleared, so that the count falls back to the one reference of quad.
    UnbindSamplers();
    MaterialParam::SetTexture(nullptr, MaterialInstance::FindParam(PARAM_DiffuseSampler, GetRectMaterialInstance()));
    EXPECT_EQ(quad->refs.load(), 1);
    AssignTexture(quad, nullptr);

    struct Probe {
        uint32_t x, y;
        Rgb want;
    };
    // The first four points lie one in each texel block: x splits at 48 and y at 64. The others
    // lie outside the rectangle, whose right edge is exclusive: x = 80 is already background, as
    // is x = 15 on the left.
    const Probe probes[] = {
        {24, 40, {255, 0, 0}}, {72, 40, {0, 255, 0}}, {24, 88, {255, 255, 255}}, {72, 88, {0, 0, 0}},
        {15, 32, {0, 0, 255}}, {80, 95, {0, 0, 255}}, {100, 100, {0, 0, 255}},
    };
    for (const Probe& p : probes) ExpectPixel(px, p.x, p.y, p.want);
}

TEST_F(CommandStreamGlTest, AValueCommandTakesEffectBetweenTwoDrawsInTwoViewports) {
    MaterialInstance* tint = NewInstance("test\\tint");
    Matrix4 square; // the unit square over the whole viewport
    // Scale 2 and offset -1 take a corner at 0 to -1 and a corner at 1 to +1, the full clip range.
    // The offsets sit in row 3 of the matrix.
    square.m[0][0] = 2.0f;
    square.m[1][1] = 2.0f;
    square.m[3][0] = -1.0f;
    square.m[3][1] = -1.0f;
    gfx::Viewport left, right;
    left.width = right.width = kSize / 2;
    left.height = right.height = kSize;
    right.x = kSize / 2;

    Clear(5, 0xFF000000);
    PushViewProjMatrix(square);
    SetViewport(left);
    // Both draws use the same instance, so the colour has to change when the command runs. If
    // values were written while recording, the second would replace the first and both halves
    // would come out green.
    SetMaterialFloat4(tint, PARAM_UserParam0_Float4, {1, 0, 0, 1});
    DrawFullscreen(tint);
    SetViewport(right);
    SetMaterialFloat4(tint, PARAM_UserParam0_Float4, {0, 1, 0, 1});
    DrawFullscreen(tint);
    PopViewProjMatrix();
    SwapCommandBuffers();
    ExecuteCommands();
    const std::vector<uint32_t> px = ReadBackRenderTarget();
    ExpectPixel(px, kSize / 4, kSize / 2, {255, 0, 0});
    ExpectPixel(px, kSize * 3 / 4, kSize / 2, {0, 255, 0});
}

TEST_F(CommandStreamGlTest, RenderToTextureCopyAndResolveCommandsRunInTheirOrder) {
    Texture* target = nullptr;
    Texture* copy = nullptr;
    Texture* resolved = nullptr;
    AssignTexture(target, CreateDynamicTexture("rtt", 64, 64, DYNTEX_TargetA8R8G8B8, false));
    AssignTexture(copy, CreateDynamicTexture("rtt copy", 64, 64, DYNTEX_TargetA8R8G8B8, false));
    AssignTexture(resolved, CreateDynamicTexture("resolved", kSize, kSize, DYNTEX_TargetA8R8G8B8, false));
    ASSERT_TRUE(target && copy && resolved);

    // Green into the texture, copied, drawn as a centred square over blue;
    // the screen resolved, cleared red, and drawn back from the resolved copy.
    Clear(5, 0xFF0000FF);
    BeginRenderToTexture(target);
    // Between the begin and finish commands the clear goes to the texture. The blue of the screen
    // has to survive it, as the outer probes check.
    Clear(0, 0xFF00FF00);
    FinishRenderToTexture();
    CopyTexture(copy, target);
    DrawTexturedRect(copy, 32, 32, 96, 96, 1.0f);
    ResolveToTexture(resolved);
    // Red should not be seen in the end. It shows if the resolve runs after this clear or if the
    // last rectangle is not drawn.
    Clear(0, 0xFFFF0000);
    DrawTexturedRect(resolved, 0, 0, kSize, kSize, 1.0f);
    SwapCommandBuffers();
    ExecuteCommands();
    EXPECT_FALSE(GetRenderToTexState().active);
    const std::vector<uint32_t> px = ReadBackRenderTarget();
    UnbindSamplers();
    MaterialParam::SetTexture(nullptr, MaterialInstance::FindParam(PARAM_DiffuseSampler, GetRectMaterialInstance()));
    for (Texture* t : {target, copy, resolved}) EXPECT_EQ(t->refs.load(), 1);
    AssignTexture(target, nullptr);
    AssignTexture(copy, nullptr);
    AssignTexture(resolved, nullptr);

    // The square covers 32 to 95 on both axes, so (64, 64) and (40, 90) are green from the copied
    // texture. The points at 10 and 120 lie outside it and show the blue saved by the resolve.
    ExpectPixel(px, kSize / 2, kSize / 2, {0, 255, 0});
    ExpectPixel(px, 40, 90, {0, 255, 0});
    ExpectPixel(px, 10, 10, {0, 0, 255});
    ExpectPixel(px, 120, 120, {0, 0, 255});
}

} // namespace
} // namespace kyv::rend::test
