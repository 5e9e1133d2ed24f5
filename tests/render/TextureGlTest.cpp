// Textures loaded by name and drawn on the real OpenGL layer, headless through
// SDL's offscreen video driver, read back pixel by pixel: the file kinds, the
// address modes and filters of the handle, and the laid-out default texture.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "platform/gfx/GfxImage.h"
#include "render/GlTestSupport.h"
#include "render/RenderDevice.h"
#include "render/RenderStates.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "support/TempDataFolder.h"

namespace kyv::rend::test {
namespace {

using namespace kyv::gfx;

// Tightly packed, 20 bytes: the coordinates start at byte 12, which is the offset the second entry
// of kElements gives. A change here needs the same change there.
struct Vertex {
    float x, y, z;
    float u, v;
};
const VertexElement kElements[] = {
    {0, 0, DECLTYPE_Float3, 0, DECLUSAGE_Position, 0},
    {0, 12, DECLTYPE_Float2, 0, DECLUSAGE_TexCoord, 0},
    kDeclEnd,
};
// Positions pass through as clip coordinates without a matrix, so a quad from -1 to 1 fills the
// target.
const char* kVertexSource =
    "out vec2 v_uv;\n"
    "void main() { kyv_outPosition = vec4(kyv_inPosition.xyz, 1.0); v_uv = kyv_inTexCoord0.xy; }\n";
const char* kPixelSource =
    "in vec2 v_uv;\n"
    "uniform sampler2D kyv_s0;\n"
    "void main() { kyv_Color0 = texture(kyv_s0, v_uv); }\n";

// Colours are written 0xAARRGGBB, the same layout Pixel returns.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
constexpr uint32_t kMagenta = 0xFFFF00FF, kBlack = 0xFF000000;

// Builds a one-level image and encodes it. Each colour is split low byte first, so kRed,
// 0xFFFF0000, becomes the bytes 00 00 FF FF in the order B, G, R, A.
std::vector<uint8_t> Encode(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb, ImageFileFormat format) {
    ImageData image;
    image.info.width = w;
    image.info.height = h;
    image.info.format = Format::A8R8G8B8;
    image.levels.emplace_back();
    for (uint32_t c : argb)
        for (int i = 0; i < 4; ++i)
            image.levels[0].push_back(uint8_t(c >> (8 * i)));
    std::vector<uint8_t> out;
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
    // returns void.
    EXPECT_EQ(EncodeImageFile(image, format, &out), kOk);
    return out;
}

class TextureGlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PrepareHeadlessGl();
        ReadBuffers::Create();
    }

    // Files come first, then SDL, the device and the test's own objects. A skip here also skips
    // the test body, but TearDown still runs and finds the later members null.
    void SetUp() override {
        // The test's own files, then the laid-out game data (the default texture).
        ASSERT_TRUE(m_folder.Create("kyv-texgl", {KYV_LAID_OUT_DATA}));
        // Red and green form the top row, blue and white the bottom one.
        Put("textures/quad.tga", Encode(2, 2, {kRed, kGreen, kBlue, kWhite}, ImageFileFormat::Tga));
        // A single flat colour leaves the lossy format no edges to smear, so a small tolerance is
        // enough when it is read back.
        Put("textures/photo.jpg", Encode(8, 8, std::vector<uint32_t>(64, 0xFF3080C0), ImageFileFormat::Jpg));
        // A 4x4 DXT1 block: colour 0 green (R5G6B5 0x07E0), every texel colour 0.
        ImageData dxt;
        dxt.info.width = dxt.info.height = 4;
        dxt.info.format = Format::Dxt1;
        // Both block colours are stored low byte first, so E0 07 is 0x07E0. The last four bytes
        // hold two index bits for each of the 16 texels.
        dxt.levels.push_back({0xE0, 0x07, 0x00, 0x00, 0, 0, 0, 0});
        std::vector<uint8_t> dds;
        ASSERT_EQ(EncodeImageFile(dxt, ImageFileFormat::Dds, &dds), kOk);
        Put("textures/block.dds", dds);
        m_folder.Index();

        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << "no SDL video here: " << SDL_GetError();
        SetDeviceKind(DeviceKind::OpenGL);
        if (!Init())
            GTEST_SKIP() << "no OpenGL 3.3 core context here";
        // The window has the same size as the device below, and the pixel positions in the tests
        // count on 128 by 128.
        m_window = SDL_CreateWindow("textures", 0, 0, 128, 128, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(m_window, nullptr) << SDL_GetError();
        SetMainWindow(m_window);
        ASSERT_TRUE(CreateDevice(128, 128, false)) << LastErrorText();
        Device* d = Globals().device;
        ASSERT_EQ(d->CreateVertexDeclaration(kElements, &m_decl), kOk);
        m_vs = MakeTestShader(ShaderStage::Vertex, kVertexSource);
        m_ps = MakeTestShader(ShaderStage::Pixel, kPixelSource);
        ASSERT_TRUE(m_vs && m_ps);
        // Room for the one quad that Draw rewrites each time; the dynamic usage is what permits
        // its discarding lock.
        ASSERT_EQ(d->CreateVertexBuffer(sizeof(Vertex) * 4, kUsageDynamic | kUsageWriteOnly, Pool::Default, &m_vb), kOk);
    }

    // The test's device objects are released while the device still exists, and the device goes
    // before its window. Without a window SetUp stopped early, and that part is passed over.
    void TearDown() override {
        SafeRelease(m_vb);
        SafeRelease(m_vs);
        SafeRelease(m_ps);
        SafeRelease(m_decl);
        if (m_window) {
            Shutdown();
            SetMainWindow(nullptr);
            SDL_DestroyWindow(m_window);
        }
        GetFileServer()->Shutdown();
        // Created again for the next test, since SetUpTestSuite runs only once for the whole
        // suite.
        ReadBuffers::Create();
        m_folder.Remove();
    }

    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        m_folder.Put(name, bytes);
    }

    // Draws the whole target with the handle on stage 0, texture coordinates
    // 0..uvMax from the top left, and reads it back (B, G, R, A bytes).
    std::vector<uint8_t> Draw(const Texture* texture, float uvMax = 1.0f) {
        Device* d = Globals().device;
        EXPECT_TRUE(BindDeviceToCurrentThread());
        // Depth test, culling and blending are off, so the colour the pixel shader gives lands in
        // the target unchanged.
        d->SetRenderState(RS_ZEnable, 0);
        d->SetRenderState(RS_CullMode, CULL_None);
        d->SetRenderState(RS_AlphaBlendEnable, 0);
        d->SetVertexDeclaration(m_decl);
        d->SetVertexShader(m_vs);
        d->SetPixelShader(m_ps);
        d->SetStreamSource(0, m_vb, 0, sizeof(Vertex));
        // No test expects this colour, so a draw that covers nothing shows up as a mismatch.
        ClearNow(0xFF102030, 0);
        Texture::Apply(0, texture);
        // Strip order: top left, top right, bottom left, bottom right. Clip space has y upwards
        // while v grows downwards, so y = 1 goes with v = 0 and the picture stands upright.
        const Vertex v[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, uvMax, 0}, {-1, -1, 0.5f, 0, uvMax}, {1, -1, 0.5f, uvMax, uvMax}};
        void* p = nullptr;
        EXPECT_EQ(m_vb->Lock(0, sizeof v, &p, kLockDiscard), kOk);
        std::memcpy(p, v, sizeof v);
        m_vb->Unlock();
        EXPECT_EQ(d->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        Surface* target = nullptr;
        // The call hands out a reference, which the Release further down gives back.
        EXPECT_EQ(d->GetRenderTarget(0, &target), kOk);
        SurfaceDesc desc;
        target->GetDesc(&desc);
        // Pixel needs the width to find a row, so it must be given the picture of the latest Draw.
        m_width = desc.width;
        Surface* copy = nullptr;
        // The copy takes size and format from the target itself, since reading a target back
        // requires both to match.
        EXPECT_EQ(d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, Pool::SystemMem, &copy), kOk);
        EXPECT_EQ(d->GetRenderTargetData(target, copy), kOk);
        LockedRect lr;
        EXPECT_EQ(copy->LockRect(&lr, nullptr, kLockReadOnly), kOk);
        std::vector<uint8_t> px(size_t(desc.width) * desc.height * 4);
        // Copied row by row: the locked surface may pad its rows beyond width * 4 bytes, while the
        // result is packed.
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(&px[size_t(y) * desc.width * 4], static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch,
                        desc.width * 4);
        copy->UnlockRect();
        copy->Release();
        target->Release();
        UnbindSamplers();
        return px;
    }
    uint32_t Pixel(const std::vector<uint8_t>& px, uint32_t x, uint32_t y) const {
        const uint8_t* p = &px[(size_t(y) * m_width + x) * 4];
        // Alpha is replaced by 255, so the comparisons look at colour only and the target's alpha
        // has no say.
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u;
    }
    // Compares blue, green and red at bits 0, 8 and 16, each within the tolerance on its own;
    // alpha is left out.
    static bool Near(uint32_t a, uint32_t b, int tolerance) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance)
                return false;
        return true;
    }

    // The handle comes back with a reference that the test must release. Point filtering makes
    // each pixel show one whole texel, which the exact comparisons depend on.
    Texture* Load(const char* name) {
        Texture* t = nullptr;
        AssignTexture(t, LoadTexture(name, kMipNone));
        if (t)
            Texture::SetSamplerOption(t, SAMPOPT_Filter, TFILTER_Point);
        return t;
    }

    kyv::test::TempDataFolder m_folder;
    SDL_Window* m_window = nullptr;
    VertexDeclaration* m_decl = nullptr;
    Shader* m_vs = nullptr;
    Shader* m_ps = nullptr;
    VertexBuffer* m_vb = nullptr;
    uint32_t m_width = 0;
};

TEST_F(TextureGlTest, FilesLoadedByNameDrawTheirTexels) {
    // The three names differ in case and in having an extension, and all must still find their
    // files.
    Texture* quad = Load("Textures/Quad.tga");
    Texture* block = Load("textures/block");
    Texture* photo = Load("textures/photo");
    ASSERT_TRUE(quad && block && photo);
    EXPECT_EQ(block->map->desc.format, Format::Dxt1);

    std::vector<uint8_t> px = Draw(quad);
    // Each of the 2x2 texels covers 64 pixels a side, so 10 lies in the first texel and 117 in the
    // second.
    EXPECT_EQ(Pixel(px, 10, 10), kRed);
    EXPECT_EQ(Pixel(px, 117, 10), kGreen);
    EXPECT_EQ(Pixel(px, 10, 117), kBlue);
    EXPECT_EQ(Pixel(px, 117, 117), kWhite);
    px = Draw(block);
    EXPECT_EQ(Pixel(px, 64, 64), kGreen);
    px = Draw(photo);
    EXPECT_TRUE(Near(Pixel(px, 64, 64), 0xFF3080C0, 8)) << std::hex << Pixel(px, 64, 64);
    for (Texture* t : {quad, block, photo})
        ReleaseTexture(t);
}

TEST_F(TextureGlTest, AddressModesAndFiltersOfTheHandleReachTheSampler) {
    Texture* wrap = Load("textures/quad");
    ASSERT_NE(wrap, nullptr);
    Texture* clamp = nullptr;
    // The clone shares the picture but has sampler settings of its own, so clamping it leaves wrap
    // as it was.
    AssignTexture(clamp, CloneTexture(wrap));
    Texture::SetSamplerOption(clamp, SAMPOPT_AddressUV, TADDR_Clamp);

    // Coordinates 0..2: a wrapping handle repeats the picture, a clamping one
    // stretches its last row and column.
    std::vector<uint8_t> px = Draw(wrap, 2.0f);
    // Pixel 80 has u = 80.5 / 64, about 1.26. Wrapping makes that 0.26, the left texel, red;
    // clamping holds it at the right edge, green.
    EXPECT_EQ(Pixel(px, 80, 10), kRed);
    EXPECT_EQ(Pixel(px, 112, 112), kWhite);
    px = Draw(clamp, 2.0f);
    EXPECT_EQ(Pixel(px, 80, 10), kGreen);
    EXPECT_EQ(Pixel(px, 112, 112), kWhite);
    EXPECT_EQ(Pixel(px, 10, 80), kBlue);

    // Point keeps texels whole; Linear blends red and green across the middle.
    px = Draw(wrap);
    // The centre of pixel 63 is at u = 63.5 / 128, just left of the border between the texels, so
    // Point still picks red.
    EXPECT_EQ(Pixel(px, 63, 10), kRed);
    Texture::SetSamplerOption(wrap, SAMPOPT_Filter, TFILTER_Linear);
    px = Draw(wrap);
    // Linear weighs red and green there at about 0.51 and 0.49, which gives channels near 129 and
    // 125. Row 32 lies almost on the centre of the top texels, so the bottom row adds next to
    // nothing.
    const uint32_t mid = Pixel(px, 63, 32);
    EXPECT_GT((mid >> 16) & 0xFF, 60u) << std::hex << mid;
    EXPECT_GT((mid >> 8) & 0xFF, 60u) << std::hex << mid;
    ReleaseTexture(wrap);
    ReleaseTexture(clamp);
}

TEST_F(TextureGlTest, ARedirectionToARenderTargetDrawsTheTarget) {
    Texture* quad = Load("textures/quad");
    Texture* rt = nullptr;
    AssignTexture(rt, CreateDynamicTexture("screen", 64, 64, DYNTEX_TargetA8R8G8B8, false));
    ASSERT_TRUE(quad && rt);
    // Something drawn into the target: a clear of its own colour.
    Device* d = Globals().device;
    ASSERT_TRUE(BindDeviceToCurrentThread());
    Surface* level = TexMap::GetSurface(0, rt->map);
    Surface* back = nullptr;
    ASSERT_TRUE(level);
    // The current target is kept so that it can be put back after the clear; Draw reads whatever
    // target is set.
    ASSERT_EQ(d->GetRenderTarget(0, &back), kOk);
    ASSERT_EQ(d->SetRenderTarget(0, level), kOk);
    ClearNow(0xFF20C040, 0);
    ASSERT_EQ(d->SetRenderTarget(0, back), kOk);
    level->Release();
    back->Release();

    // The handle was loaded before the redirection and must still switch to the target's map.
    ASSERT_TRUE(RedirectTexture("textures/quad", rt));
    EXPECT_EQ(quad->map, rt->map);
    EXPECT_TRUE(Near(Pixel(Draw(quad), 64, 64), 0xFF20C040, 1));
    // A null target removes the redirection, and the texels of the file must come back.
    ASSERT_TRUE(RedirectTexture("textures/quad", nullptr));
    EXPECT_EQ(Pixel(Draw(quad), 10, 10), kRed);
    ReleaseTexture(quad);
    ReleaseTexture(rt);
}

TEST_F(TextureGlTest, AMissingNameDrawsTheLaidOutDefaultTexture) {
    Texture* missing = Load("textures/not_there");
    ASSERT_NE(missing, nullptr);
    // The handle is not null but carries the default texture's map, so its name is the default one
    // and not the one asked for.
    EXPECT_STREQ(missing->map->name.c_str(), kDefaultTextureName);
    const std::vector<uint8_t> px = Draw(missing);
    // 64x64 checker of 8x8 squares stretched over 128x128: 16-pixel squares.
    EXPECT_EQ(Pixel(px, 8, 8), kMagenta);
    EXPECT_EQ(Pixel(px, 24, 8), kBlack);
    EXPECT_EQ(Pixel(px, 24, 24), kMagenta);
    ReleaseTexture(missing);
}

} // namespace
} // namespace kyv::rend::test
