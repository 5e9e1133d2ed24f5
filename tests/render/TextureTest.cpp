// Texture handles, texture maps and loading over the recording device: the
// sampler binding and its cache, names and sharing, the default texture,
// redirections, resets, dynamic textures, sampler blocks, the table bounds,
// releases from other threads, export and the format tables.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "DataFolderFixture.h"
#include "RenderTestSupport.h"
#include "core/FileServer.h"
#include "platform/gfx/GfxImage.h"
#include "render/RenderTargets.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "support/TempDataFolder.h"

namespace kyv::rend::test {
namespace {

// A8R8G8B8 pixels (B, G, R, A bytes) of a w x h picture whose pixel (x, y)
// has a colour of its own.
std::vector<uint8_t> Pattern(uint32_t w, uint32_t h) {
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* px = &p[(size_t(y) * w + x) * 4];
            // The values wrap at 256: column 3 gives 130, and column 7 gives 290, stored as 34.
            // The 4x4 picture compared after an export stays below the wrap, with no channel above
            // 150 except alpha.
            px[0] = uint8_t(x * 40 + 10);
            px[1] = uint8_t(y * 40 + 20);
            px[2] = uint8_t((x + y) * 20 + 30);
            px[3] = 255;
        }
    return p;
}

// The file gets one level only, so a mip chain seen in a test was made while loading.
std::vector<uint8_t> EncodeImage(uint32_t w, uint32_t h, ImageFileFormat fileFormat) {
    ImageData image;
    image.info.width = w;
    image.info.height = h;
    image.info.format = Format::A8R8G8B8;
    image.levels.push_back(Pattern(w, h));
    std::vector<uint8_t> out;
    EXPECT_EQ(EncodeImageFile(image, fileFormat, &out), kOk);
    return out;
}

// A one-level block-compressed DDS file of zero blocks.
std::vector<uint8_t> EncodeDxt(uint32_t w, uint32_t h, Format format) {
    ImageData image;
    image.info.width = w;
    image.info.height = h;
    image.info.format = format;
    // A block covers 4x4 texels and takes 8 bytes in DXT1, 16 in the other formats used here.
    const size_t blockBytes = format == Format::Dxt1 ? 8 : 16;
    // Sides are rounded up to whole blocks: 100x64 in DXT5 is 25 * 16 blocks of 16 bytes, 6400
    // bytes.
    image.levels.push_back(std::vector<uint8_t>(size_t((w + 3) / 4) * ((h + 3) / 4) * blockBytes));
    std::vector<uint8_t> out;
    EXPECT_EQ(EncodeImageFile(image, ImageFileFormat::Dds, &out), kOk);
    return out;
}

// A named array, because a string literal cannot be a template argument.
constexpr char kTexturesFolder[] = "kyv-textures";

class TextureTest : public DataFolderFixture<kTexturesFolder> {
protected:
    // The fixture's own setup comes before the device. Both cvars are set for every test, because
    // a test may change them and the filter results depend on them.
    void SetUp() override {
        DataFolderFixture::SetUp();
        ASSERT_TRUE(CreateDevice(128, 128, false));
        // The named render targets are dropped so that the registries start empty.
        ReleaseNamedTargets();
        FindCvar("r_forceAniso")->SetFromString("1");
        FindCvar("r_anisoLevel")->SetFromString("16");
    }
    void TearDown() override {
        DataFolderFixture::TearDown();
        // The feature flag is global, and the test of block-compressed sizes changes it; it is
        // cleared so that later tests start without it.
        Globals().features.conditionalNonPow2 = false;
    }

    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        Folder().Put(name, bytes);
        // Files are added while the server is already running, so it must look at the folder again
        // to find the new one.
        GetFileServer()->Rescan();
    }
    // Loads that fail fall back to this file. A test leaves the call out when it wants the
    // fallback itself to fail.
    void PutDefault() { Put("textures/misc/no_texture.tga", EncodeImage(8, 8, ImageFileFormat::Tga)); }

    // A handle that holds a reference, with a device texture of its own.
    Texture* Held(Texture* t) {
        // Freshly made handles carry no reference yet; after this call the count is one, and the
        // test owes a ReleaseTexture for it.
        Texture* holder = nullptr;
        AssignTexture(holder, t);
        return holder;
    }
    Texture* ManagedTexture() { return Held(CreateDynamicTexture("t", 4, 4, DYNTEX_ManagedA8R8G8B8, false)); }
    uint32_t Sampler(uint32_t stage, uint32_t type) {
        // Preset to a value that none of the tests expects, so a read that writes nothing cannot
        // pass for a real state.
        uint32_t v = 0xDEADBEEF;
        Dev()->GetSamplerState(stage, type, &v);
        return v;
    }
    size_t CountSamplerWrites() { return Rec()->CountCalls(Call::SetSamplerState); }
};

// Runs one handle through combinations of filter, forbidding bit and cvar, and reads back what
// Apply left on stage 2.
TEST_F(TextureTest, BindingPromotesToAnisotropicOnlyWhereAllowed) {
    struct Case {
        uint32_t filter;
        bool noAniso;
        const char* forceAniso;
        uint32_t mag, min, mip;
    };
    // Promotion touches only Bilinear and Trilinear and only the minifying filter. Bilinear shows
    // both sides: with the cvar at 1 it gives Anisotropic and a Linear mip filter, at 0 Linear and
    // a Point mip filter. A handle set to Anisotropic itself stays so even with the bit set and
    // the cvar at 0.
    const Case cases[] = {
        {TFILTER_Point, false, "1", TEXF_Point, TEXF_Point, TEXF_None},
        {TFILTER_Linear, false, "1", TEXF_Linear, TEXF_Linear, TEXF_None},
        {TFILTER_Bilinear, false, "1", TEXF_Linear, TEXF_Anisotropic, TEXF_Linear},
        {TFILTER_Trilinear, false, "1", TEXF_Linear, TEXF_Anisotropic, TEXF_Linear},
        {TFILTER_Bilinear, false, "0", TEXF_Linear, TEXF_Linear, TEXF_Point},
        {TFILTER_Trilinear, false, "0", TEXF_Linear, TEXF_Linear, TEXF_Linear},
        {TFILTER_Trilinear, true, "1", TEXF_Linear, TEXF_Linear, TEXF_Linear},
        {TFILTER_Anisotropic, true, "0", TEXF_Linear, TEXF_Anisotropic, TEXF_Linear},
    };
    Texture* t = ManagedTexture();
    ASSERT_NE(t, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filter << " noAniso " << c.noAniso << " cvar " << c.forceAniso);
        FindCvar("r_forceAniso")->SetFromString(c.forceAniso);
        // The filter is set directly, since setting it through SetSamplerOption would also set the
        // forbidding bit, as checked further down.
        t->SetFilter(c.filter);
        // Set or cleared in every pass, because all cases share this handle and would inherit the
        // bit from the case before.
        t->sampler = c.noAniso ? (t->sampler | kSamplerForceNoAnisoBit) : (t->sampler & ~kSamplerForceNoAnisoBit);
        Texture::Apply(2, t);
        EXPECT_EQ(Sampler(2, SS_MagFilter), c.mag);
        EXPECT_EQ(Sampler(2, SS_MinFilter), c.min);
        EXPECT_EQ(Sampler(2, SS_MipFilter), c.mip);
    }

    // Address V also drives W; the level cvar, the bias bits and sRGB reach the stage.
    FindCvar("r_anisoLevel")->SetFromString("4");
    Texture::SetSamplerOption(t, SAMPOPT_AddressU, TADDR_Border);
    Texture::SetSamplerOption(t, SAMPOPT_AddressV, TADDR_Mirror);
    Texture::SetLodBias(t, -0.5f);
    Texture::SetSamplerOption(t, SAMPOPT_Srgb, 1);
    Texture::Apply(2, t);
    EXPECT_EQ(Sampler(2, SS_AddressU), uint32_t(TADDRESS_Border));
    EXPECT_EQ(Sampler(2, SS_AddressV), uint32_t(TADDRESS_Mirror));
    EXPECT_EQ(Sampler(2, SS_AddressW), uint32_t(TADDRESS_Mirror));
    EXPECT_EQ(Sampler(2, SS_MaxAnisotropy), 4u);
    EXPECT_EQ(Sampler(2, SS_SrgbTexture), 1u);
    float bias = 0;
    const uint32_t bits = Sampler(2, SS_MipMapLodBias);
    // The sampler state is an integer that carries the bits of a float, so the bits are copied
    // back and not converted.
    std::memcpy(&bias, &bits, sizeof bias);
    EXPECT_EQ(bias, -0.5f);
    // Setting a filter by option pins it: no promotion afterwards.
    Texture::SetSamplerOption(t, SAMPOPT_Filter, TFILTER_Trilinear);
    EXPECT_NE(t->sampler & kSamplerForceNoAnisoBit, 0u);
    Texture::SetSamplerOption(t, SAMPOPT_Filter, TFILTER_Anisotropic);
    // The forbidding bit stops only the automatic promotion; Anisotropic can still be chosen
    // outright.
    EXPECT_EQ(t->Filter(), uint32_t(TFILTER_Anisotropic));
    ReleaseTexture(t);
}

TEST_F(TextureTest, BindingGoesThroughTheStageCache) {
    Texture* a = ManagedTexture();
    // The clone shares a's map and settings, so on the device it is the same binding. The third
    // handle has equal settings but a map of its own.
    Texture* b = Held(CloneTexture(a));
    Texture* c = ManagedTexture();
    ASSERT_TRUE(a && b && c);
    Texture::Apply(0, a);
    // The first Apply may write everything; clearing the record here leaves only the repeated
    // bindings to be counted.
    Rec()->ClearCalls();
    // The same settings again: no device call at all.
    Texture::Apply(0, a);
    Texture::Apply(0, b);
    EXPECT_EQ(Rec()->CountCalls(Call::SetTexture), 0u);
    EXPECT_EQ(CountSamplerWrites(), 0u);
    // Another map with the same settings: only the texture changes.
    Texture::Apply(0, c);
    // The cache treats texture and sampler states apart: a new texture must not cause the equal
    // states to be written again.
    EXPECT_EQ(Rec()->CountCalls(Call::SetTexture), 1u);
    EXPECT_EQ(CountSamplerWrites(), 0u);

    // A handle without a device texture binds nothing and keeps the stage's texture.
    Texture* empty = Held(CreateEmptyTexture());
    Rec()->ClearCalls();
    // A handle without a map and a null handle are both accepted, and neither may reach the
    // device.
    Texture::Apply(0, empty);
    Texture::Apply(0, nullptr);
    EXPECT_TRUE(Rec()->Calls().empty());
    BaseTexture* bound = nullptr;
    // GetTexture hands out a reference of its own, which SafeRelease returns after the comparison.
    Dev()->GetTexture(0, &bound);
    EXPECT_EQ(bound, c->map->texture);
    SafeRelease(bound);

    // The end of a frame unbinds the stage once.
    UnbindSamplers();
    UnbindSamplers();
    EXPECT_EQ(Rec()->CountCalls(Call::SetTexture), 1u);
    for (Texture* t : {a, b, c, empty})
        ReleaseTexture(t);
    EXPECT_EQ(GetTextureCount(), 0u);
    // The map shared by a and b goes with the last of its handles, so the registry ends empty too.
    EXPECT_EQ(GetTexMapCount(), 0u);
}

TEST_F(TextureTest, NamesAreNormalisedAndCutAtTheFileExtension) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Textures/Wall/Brick.TGA", "textures\\wall\\brick"},
        {"textures\\wall\\brick", "textures\\wall\\brick"},
        {"maps.v2/rock", "maps.v2\\rock"},
        {"maps.v2/rock.tar.dds", "maps.v2\\rock.tar"},
        {"plain", "plain"},
        {"", ""},
    };
    // Case is folded and slashes become backslashes. Only the last dot of the last path part
    // starts an extension: the dot in maps.v2 stays, and rock.tar.dds loses just .dds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_STREQ(NormalizeTextureName(c.in).c_str(), c.out);
    }
}

TEST_F(TextureTest, HandlesOfOneFileShareOneMapAndExtensionsGoInOrder) {
    PutDefault();
    Put("textures/wall/brick.tga", EncodeImage(4, 4, ImageFileFormat::Tga));
    // With a tga and a jpg present, the tga wins; a dds beats both.
    Put("textures/pair.tga", EncodeImage(4, 2, ImageFileFormat::Tga));
    // Files of one name differ in size, so the size of the loaded texture tells which extension
    // won.
    Put("textures/pair.jpg", EncodeImage(8, 8, ImageFileFormat::Jpg));
    Put("textures/three.jpg", EncodeImage(8, 8, ImageFileFormat::Jpg));
    Put("textures/three.tga", EncodeImage(4, 4, ImageFileFormat::Tga));
    Put("textures/three.dds", EncodeImage(2, 2, ImageFileFormat::Dds));
    Put("textures/only.jpg", EncodeImage(8, 4, ImageFileFormat::Jpg));

    // Both spellings normalise to one name, so the second load finds the first one's map. The mip
    // mode belongs to the handle and selects its filter: Trilinear for kMipTriangle, Linear for
    // kMipNone.
    Texture* a = Held(LoadTexture("Textures/Wall/Brick.TGA", kMipTriangle));
    Texture* b = Held(LoadTexture("textures\\wall\\brick", kMipNone));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->map, b->map);
    // The map counts its handles, one for each load.
    EXPECT_EQ(a->map->refs, 2);
    EXPECT_STREQ(a->map->name.c_str(), "textures\\wall\\brick");
    // Each handle keeps its own sampling.
    EXPECT_EQ(a->Filter(), uint32_t(TFILTER_Trilinear));
    EXPECT_EQ(b->Filter(), uint32_t(TFILTER_Linear));

    const struct {
        const char* name;
        uint32_t width, height;
    } cases[] = {{"textures/pair", 4, 2}, {"textures/three", 2, 2}, {"textures/only", 8, 4}};
    std::vector<Texture*> held = {a, b};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Texture* t = Held(LoadTexture(c.name, kMipNone));
        ASSERT_NE(t, nullptr);
        held.push_back(t);
        uint32_t w = 0, h = 0;
        Texture::GetSize(t, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(t->map->kind, uint32_t(TEXKIND_File2D));
        // Textures from files live in the managed pool, which is why a device reset need not load
        // them again.
        EXPECT_EQ(t->map->pool, Pool::Managed);
    }
    EXPECT_FALSE(m_log.CountContaining(LOG_ERROR | LOG_FATAL, "texmap"));
    for (Texture* t : held)
        ReleaseTexture(t);
    // Releasing the last handle of each file also removes its map.
    EXPECT_EQ(GetTexMapCount(), 0u);
}

TEST_F(TextureTest, MissingAndBrokenFilesShowTheSharedDefaultTexture) {
    PutDefault();
    std::vector<uint8_t> broken = EncodeImage(4, 4, ImageFileFormat::Dds);
    broken.resize(broken.size() / 2); // pixel data cut short
    Put("textures/broken.dds", broken);

    // One name has no file at all, the other has a file that cannot be decoded. Both loads must
    // still give a usable handle.
    Texture* missing = Held(LoadTexture("textures/nowhere", kMipTriangle));
    Texture* bad = Held(LoadTexture("textures/broken", kMipTriangle));
    ASSERT_TRUE(missing && bad);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "texmap failed to load: textures\\nowhere"));
    // Exactly one such line: the file that fails to decode is reported with its error, while the
    // absent one gets only the general message.
    EXPECT_EQ(m_log.CountContaining(LOG_FATAL, "CreateTextureFromFileInMemoryEx error: "), 1);
    EXPECT_EQ(m_log.CountContaining(LOG_FATAL, "file: textures\\broken.dds"), 1);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "texmap failed to load: textures\\broken"));
    // Both handles end on one default map, loaded once and shared.
    EXPECT_EQ(missing->map, bad->map);
    EXPECT_STREQ(missing->map->name.c_str(), kDefaultTextureName);
    ASSERT_NE(missing->map->texture, nullptr);
    EXPECT_GT(Texture::GetLevelCount(missing), 1u); // the default texture has its mip chain
    // The failed maps are gone from the registry; only the default one stays.
    EXPECT_EQ(GetTexMapCount(), 1u);
    ReleaseTexture(missing);
    ReleaseTexture(bad);
}

TEST_F(TextureTest, WithoutTheDefaultTextureALoadGivesNull) {
    // PutDefault is not called here, so the fallback fails as well. The load must then return null
    // and take back the handle and the maps it had begun.
    EXPECT_EQ(LoadTexture("textures/nowhere", kMipNone), nullptr);
    EXPECT_TRUE(m_log.Has(LOG_FATAL, "Failed to load default texture from: textures\\misc\\no_texture"));
    EXPECT_EQ(GetTextureCount(), 0u);
    EXPECT_EQ(GetTexMapCount(), 0u);
}

// Follows the maps and reference counts of several handles through a redirection, its replacement
// and its removal, and then fills the table.
TEST_F(TextureTest, RedirectionsShowTheTargetAndTheFileReturnsWhenRemoved) {
    PutDefault();
    Put("textures/screen.tga", EncodeImage(4, 4, ImageFileFormat::Tga));
    Texture* a = Held(LoadTexture("textures/screen", kMipNone));
    Texture* b = Held(LoadTexture("Textures/Screen.tga", kMipNone));
    Texture* rt = Held(CreateDynamicTexture("mirror", 16, 16, DYNTEX_TargetA8R8G8B8, false));
    Texture* rt2 = Held(CreateDynamicTexture("mirror2", 32, 32, DYNTEX_TargetA8R8G8B8, false));
    ASSERT_TRUE(a && b && rt && rt2);

    // The redirection goes by the normalised name, so neither case nor the .dds extension matters.
    // Handles already loaded are moved at once.
    ASSERT_TRUE(RedirectTexture("Textures/Screen.dds", rt));
    EXPECT_EQ(a->map, rt->map);
    EXPECT_EQ(b->map, rt->map);
    // The lookup by name leads to the target too, and so a later load of the name, as below, lands
    // on it.
    EXPECT_EQ(TexMap::Find("textures\\screen"), rt->map);
    Texture* c = Held(LoadTexture("textures/screen", kMipNone));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->map, rt->map);

    // Another target for the same name: every handle follows.
    ASSERT_TRUE(RedirectTexture("textures/screen", rt2));
    for (Texture* t : {a, b, c})
        EXPECT_EQ(t->map, rt2->map);
    // With every handle moved on, only rt's own handle still refers to the old map.
    EXPECT_EQ(rt->map->refs, 1);

    // Removal reloads the file for the remaining handles.
    ASSERT_TRUE(RedirectTexture("textures/screen", nullptr));
    EXPECT_EQ(GetTextureRedirectCount(), 0u);
    for (Texture* t : {a, b, c}) {
        ASSERT_NE(t->map, rt2->map);
        EXPECT_STREQ(t->map->name.c_str(), "textures\\screen");
        EXPECT_EQ(t->map->kind, uint32_t(TEXKIND_File2D));
        EXPECT_NE(t->map->texture, nullptr);
    }
    // The file is loaded once for all of them: the handles share the new map as they did before.
    EXPECT_EQ(a->map, c->map);
    // The second target is back to its own handle alone.
    EXPECT_EQ(rt2->map->refs, 1);

    // The table has room for ten; the eleventh is refused.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(RedirectTexture(("textures/r" + std::to_string(i)).c_str(), rt));
    EXPECT_FALSE(RedirectTexture("textures/r10", rt));
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "RedirectTexture: 10 redirections already, 'textures\\r10' refused"));
    // Each redirection holds a reference to the target's handle: ten in the table plus the one of
    // this test. The refused eleventh must not leave one behind.
    EXPECT_EQ(rt->refs.load(), 11);
    ClearTextureRedirects();
    // Clearing the table gives the ten references back, and the handle lives on through the test's
    // own.
    EXPECT_EQ(rt->refs.load(), 1);
    for (Texture* t : {a, b, c, rt, rt2})
        ReleaseTexture(t);
    EXPECT_EQ(GetTextureCount(), 0u);
}

// Compares a managed file texture, which keeps its device texture through a reset, with a
// default-pool target, which has to be made again with the same description.
TEST_F(TextureTest, ResetsRemakeDefaultPoolTexturesAndReportThoseThatCannotBe) {
    PutDefault();
    Put("textures/file.tga", EncodeImage(4, 4, ImageFileFormat::Tga));
    Texture* file = Held(LoadTexture("textures/file", kMipNone));
    Texture* rt = Held(CreateDynamicTexture("rt", 16, 8, DYNTEX_TargetA8R8G8B8, true));
    ASSERT_TRUE(file && rt);
    // The address is kept to show that the managed texture is left alone and not replaced by an
    // equal one.
    const BaseTexture* fileTexture = file->map->texture;
    const uint32_t rtLevels = Texture::GetLevelCount(rt);

    // The result counts both maps, including the managed one that needed no work.
    EXPECT_EQ(ReloadAllTextures(), 2u);
    EXPECT_EQ(file->map->texture, fileTexture);
    ASSERT_NE(rt->map->texture, nullptr);
    // Made with mips, so the remade target must have the whole chain again and not just the top
    // level.
    EXPECT_EQ(Texture::GetLevelCount(rt), rtLevels);
    EXPECT_EQ(rt->map->desc.width, 16u);
    EXPECT_EQ(rt->map->desc.usage, kUsageRenderTarget);

    // Through the device's own reset.
    ASSERT_TRUE(ResetDevice());
    EXPECT_NE(rt->map->texture, nullptr);

    // A target that cannot be made again is left without device texture and
    // draws nothing.
    Rec()->FailNextCreate(kErrOutOfVideoMemory);
    ReloadAllTextures();
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Cannot restore texmap dyntexture_rt"));
    EXPECT_EQ(rt->map->texture, nullptr);
    Rec()->ClearCalls();
    // The handle still has its map but no device texture, so Apply must make no call for it.
    Texture::Apply(1, rt);
    EXPECT_EQ(Rec()->CountCalls(Call::SetTexture), 0u);
    ReleaseTexture(file);
    ReleaseTexture(rt);
}

TEST_F(TextureTest, BlockCompressedFilesOfOddSizesAreConvertedWhereTheDeviceAsks) {
    PutDefault();
    // With the feature set, a side that is no power of two, 100 here, makes the loader unpack the
    // file: DXT3 and DXT5 to a format with alpha, DXT1 to R8G8B8. At 128x64, or without the
    // feature, the file's format stays.
    const struct {
        bool conditional;
        uint32_t w, h;
        Format file, loaded;
    } cases[] = {
        {true, 100, 64, Format::Dxt5, Format::A8R8G8B8}, {true, 100, 64, Format::Dxt3, Format::A8R8G8B8},
        {true, 64, 100, Format::Dxt1, Format::R8G8B8},   {false, 100, 64, Format::Dxt5, Format::Dxt5},
        {true, 128, 64, Format::Dxt5, Format::Dxt5},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i);
        Globals().features.conditionalNonPow2 = c.conditional;
        // Each case has a file name of its own, so none can find the file of the case before.
        const std::string name = "textures/dxt" + std::to_string(i++);
        Put(name + ".dds", EncodeDxt(c.w, c.h, c.file));
        Texture* t = Held(LoadTexture(name.c_str(), kMipNone));
        ASSERT_NE(t, nullptr);
        // A failed load would also give a handle, the one with the default texture, so the name is
        // checked first.
        EXPECT_STRNE(t->map->name.c_str(), kDefaultTextureName);
        EXPECT_EQ(t->map->desc.format, c.loaded) << FormatName(t->map->desc.format);
        EXPECT_EQ(t->map->desc.width, c.w);
        ReleaseTexture(t);
    }
}

TEST_F(TextureTest, DynamicTypesPickKindFormatAndPool) {
    // The scene format is one the globals hold, so the table takes it from there instead of naming
    // a format.
    const Format scene = Globals().formats[FMT_RT_KIND0_7];
    // The managed rows have usage 0, since Direct3D does not allow dynamic textures in the managed
    // pool. The last row uses a type that is none of the constants above and must become a target
    // in the scene format.
    const struct {
        uint32_t type;
        bool mips;
        uint32_t kind;
        Format format;
        Pool pool;
        uint32_t usage;
    } cases[] = {
        {DYNTEX_CubeTarget, false, TEXKIND_TargetCube, Globals().formats[FMT_RT_KIND1], Pool::Default, kUsageRenderTarget},
        {DYNTEX_TargetA8R8G8B8, false, TEXKIND_Target2D, Format::A8R8G8B8, Pool::Default, kUsageRenderTarget},
        {DYNTEX_TargetR32F, false, TEXKIND_Target2D, Format::R32F, Pool::Default, kUsageRenderTarget},
        {DYNTEX_A8R8G8B8, true, TEXKIND_Dynamic2D, Format::A8R8G8B8, Pool::Default, kUsageDynamic},
        {DYNTEX_Dxt5, false, TEXKIND_Dynamic2D, Format::Dxt5, Pool::Default, kUsageDynamic},
        {DYNTEX_CubeDxt1, false, TEXKIND_DynamicCube, Format::Dxt1, Pool::Default, kUsageDynamic},
        {DYNTEX_ManagedL8, false, TEXKIND_Dynamic2D, Format::L8, Pool::Managed, 0},
        {DYNTEX_ManagedVolume, false, TEXKIND_DynamicVolume, Format::A8R8G8B8, Pool::Managed, 0},
        {DYNTEX_SystemA8R8G8B8, false, TEXKIND_Dynamic2D, Format::A8R8G8B8, Pool::SystemMem, kUsageDynamic},
        {77, false, TEXKIND_Target2D, scene, Pool::Default, kUsageRenderTarget},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Texture* t = Held(CreateDynamicTexture("dyn", 16, 8, c.type, c.mips));
        ASSERT_NE(t, nullptr);
        const TexMap* m = t->map;
        EXPECT_EQ(m->kind, c.kind);
        EXPECT_EQ(m->desc.format, c.format);
        EXPECT_EQ(m->pool, c.pool);
        EXPECT_EQ(m->desc.usage, c.usage);
        EXPECT_STREQ(m->name.c_str(), "dyntexture_dyn");
        // Bit 0 of the flags records the request for mips. The same request makes the handle
        // Trilinear and not Linear.
        EXPECT_EQ(m->flags, c.mips ? 1u : 0u);
        EXPECT_EQ(t->Filter(), c.mips ? uint32_t(TFILTER_Trilinear) : uint32_t(TFILTER_Linear));
        EXPECT_EQ(t->FlagsByte(), c.mips ? kMipTriangle : kMipNone);
        // Cube kinds clamp on both axes, all the others wrap.
        const bool cube = IsCubeKind(c.kind);
        EXPECT_EQ(t->AddressU(), cube ? uint32_t(TADDR_Clamp) : uint32_t(TADDR_Wrap));
        EXPECT_EQ(t->AddressV(), cube ? uint32_t(TADDR_Clamp) : uint32_t(TADDR_Wrap));
        if (c.type == DYNTEX_ManagedVolume) { // a cube-shaped volume of the width
            EXPECT_EQ(m->desc.depth, 16u);
        }
        ReleaseTexture(t);
    }

    // A failing creation logs its arguments and leaves nothing behind.
    const struct {
        uint32_t type;
        const char* message;
    } failures[] = {
        {DYNTEX_TargetA8R8G8B8, "Failed to create dynamic 2d texture:sx = 16 sy = 8 usage = rt fmt = A8R8G8B8 "
                                "pool = default error = D3D out of video memory"},
        {DYNTEX_CubeDxt5, "Failed to create dynamic cube texture:size = 16 usage = generic fmt = DXT5 pool = default "
                          "error = D3D out of video memory"},
        {DYNTEX_ManagedVolume, "Failed to create dynamic volume texture:size = 16 usage = generic fmt = A8R8G8B8 "
                               "pool = managed error = D3D out of video memory"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.type);
        // Armed anew for each case, as the setting covers a single creation.
        Rec()->FailNextCreate(kErrOutOfVideoMemory);
        EXPECT_EQ(CreateDynamicTexture("dyn", 16, 8, f.type, false), nullptr);
        EXPECT_TRUE(m_log.Has(LOG_ERROR, f.message));
    }
    // Neither the failed creations nor the released handles of the first table may stay
    // registered.
    EXPECT_EQ(GetTextureCount(), 0u);
    EXPECT_EQ(GetTexMapCount(), 0u);
}

TEST_F(TextureTest, SamplerBlocks) {
    // A fresh handle has addresses 0, filter 3 and bias 0, so these values mark settings the text
    // did not reach. An unknown value such as Fuzzy is logged and parsing goes on, whereas an
    // unknown keyword, a missing number or a missing brace ends it with false. What was read
    // before the end stays: the unclosed block still sets Clamp.
    const struct {
        const char* text;
        bool ok;
        uint32_t u, v, filter;
        uint32_t bits; // of sRGB, noNeedAlpha and forceNoAniso
        float bias;
        const char* message; // a part of the one error line, or null
    } cases[] = {
        {"{ addressU Clamp addressV Mirror filter Point }", true, 1, 2, 0, kSamplerForceNoAnisoBit, 0, nullptr},
        {"{ addressV Border filter Anisotropic }", true, 0, 3, 4, 0, 0, nullptr},
        {"{ mipMapLodBias -1.5 sRGB noNeedAlpha forceNoAniso }", true, 0, 0, 3,
         kSamplerSrgbBit | kSamplerNoNeedAlphaBit | kSamplerForceNoAnisoBit, -1.5f, nullptr},
        {"{ filter Fuzzy addressU Clamp }", true, 1, 0, 0, kSamplerForceNoAnisoBit, 0, "Can't parse Fuzzy "},
        {"{ addressU Sideways }", true, 0, 0, 3, 0, 0, "Can't parse Sideways "},
        {"{ mipMapLodBias }", false, 0, 0, 3, 0, 0, "Expected float value"},
        {"addressU Clamp }", false, 0, 0, 3, 0, 0, "Expected '{' "},
        {"{ colour Red }", false, 0, 0, 3, 0, 0, "Unknown token 'colour'"},
        {"{ addressU Clamp", false, 1, 0, 3, 0, 0, "Expected '}' "},
        {"", false, 0, 0, 3, 0, 0, nullptr},
    };
    // Only these three bits are compared; address and filter are checked separately through their
    // accessors.
    const uint32_t bitsMask = kSamplerSrgbBit | kSamplerNoNeedAlphaBit | kSamplerForceNoAnisoBit;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        m_log.Clear();
        Texture* t = Held(CreateEmptyTexture());
        Lexan lexan;
        // Where a case has no text, nothing is loaded and the parser meets a Lexan without input.
        if (*c.text) {
            ASSERT_TRUE(lexan.LoadMemory(c.text, std::strlen(c.text), "test.smp"));
        }
        EXPECT_EQ(Texture::ParseSamplerDesc(t, lexan), c.ok);
        EXPECT_EQ(t->AddressU(), c.u);
        EXPECT_EQ(t->AddressV(), c.v);
        EXPECT_EQ(t->Filter(), c.filter);
        EXPECT_EQ(t->sampler & bitsMask, c.bits);
        EXPECT_EQ(t->lodBias, c.bias);
        if (c.message) {
            EXPECT_EQ(m_log.CountContaining(LOG_ERROR, c.message), 1) << testing::PrintToString(m_log.Lines());
            // Every error line must carry the source name with a position, so the two counts have
            // to agree.
            EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "test.smp("), m_log.Count(LOG_ERROR));
        }
        // None of these blocks names a texture, so the handle must not have gained a map.
        EXPECT_EQ(t->map, nullptr);
        ReleaseTexture(t);
    }
}

TEST_F(TextureTest, SamplerBlockNamesAMapWithoutLoadingIt) {
    const char* text = "{ texture \"Textures/Misc/Foo.DDS\" filter Bilinear }";
    Texture* a = Held(CreateEmptyTexture());
    Texture* b = Held(CreateEmptyTexture());
    for (Texture* t : {a, b}) {
        // Each handle needs a new Lexan, because parsing uses up the text.
        Lexan lexan;
        ASSERT_TRUE(lexan.LoadMemory(text, std::strlen(text), "test.smp"));
        ASSERT_TRUE(Texture::ParseSamplerDesc(t, lexan));
    }
    ASSERT_NE(a->map, nullptr);
    EXPECT_EQ(a->map, b->map);
    EXPECT_STREQ(a->map->name.c_str(), "textures\\misc\\foo");
    // The first block registers a map by its normalised name without reading the file, which does
    // not exist yet. The second block finds that map and adds its own reference.
    EXPECT_EQ(a->map->texture, nullptr);
    EXPECT_EQ(a->map->refs, 2);
    EXPECT_EQ(TexMap::Find("textures\\misc\\foo"), a->map);

    // Loading later fills the shared map once.
    Put("textures/misc/foo.tga", EncodeImage(4, 4, ImageFileFormat::Tga));
    EXPECT_TRUE(Texture::LoadTexMap(a));
    EXPECT_EQ(a->MipMode(), kMipPoint); // from the Bilinear filter
    // Only a was loaded; b sees the texture because it lies in the map they share.
    EXPECT_NE(b->map->texture, nullptr);
    ReleaseTexture(a);
    ReleaseTexture(b);
}

// Fills both tables to their limits and then checks that maps are still found and sort ids stay
// unique after half of them are gone.
TEST_F(TextureTest, TablesRefuseEntriesPastTheirBounds) {
    std::vector<Texture*> handles;
    for (uint32_t i = 0; i < kMaxTextures; ++i) {
        Texture* t = CreateEmptyTexture();
        ASSERT_NE(t, nullptr) << i;
        handles.push_back(Held(t));
    }
    // Both ways to make a handle refuse, and neither may push one out that is alive.
    EXPECT_EQ(CreateEmptyTexture(), nullptr);
    EXPECT_EQ(CloneTexture(handles[0]), nullptr);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Texture: 4096 handles alive, no room for another"));
    for (Texture* t : handles)
        ReleaseTexture(t);
    EXPECT_EQ(GetTextureCount(), 0u);

    // Maps: 1024 alive at most; the sort ids stay below 1024 through reuse.
    std::vector<TexMap*> maps;
    for (uint32_t i = 0; i < kMaxTexMaps; ++i) {
        TexMap* m = TexMap::CreateRegistered(("m" + std::to_string(i)).c_str());
        ASSERT_NE(m, nullptr) << i;
        // A registered map starts without references; the one added here is what TexMap::Release
        // takes away below.
        ++m->refs;
        maps.push_back(m);
    }
    EXPECT_EQ(TexMap::CreateRegistered("one too many"), nullptr);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "TexMap: 1024 texture maps alive, no room for another"));
    // Every second map goes, m0, m2 and so on, which leaves gaps all over the table and 512 free
    // ids.
    for (size_t i = 0; i < maps.size(); i += 2)
        TexMap::Release(maps[i]);
    TexMap* fresh = TexMap::CreateRegistered("fresh");
    ASSERT_NE(fresh, nullptr);
    // An id taken from an ever-growing counter would be past the range by now, so the new map must
    // reuse a freed one.
    EXPECT_LT(fresh->sortId, kTexMapSortIds);
    // One flag for each possible id, to find an id that two living maps share.
    std::vector<bool> seen(kTexMapSortIds);
    for (uint32_t i = 0; i < GetTexMapCount(); ++i) {
        const uint16_t id = GetTexMapAt(i)->sortId;
        // Checked before the id is used as an index, and fatal so that the vector is never read
        // past its end.
        ASSERT_LT(id, kTexMapSortIds);
        EXPECT_FALSE(seen[id]) << id;
        seen[id] = true;
    }
    // Lookups find every name after the changes.
    EXPECT_EQ(TexMap::Find("fresh"), fresh);
    // An odd map that was kept must still be found under its name, while a released even one must
    // be gone.
    EXPECT_EQ(TexMap::Find("m1"), maps[1]);
    EXPECT_EQ(TexMap::Find("m0"), nullptr);
}

TEST_F(TextureTest, LastReleaseOnAnotherThreadIsFreedByTheMainThread) {
    PutDefault();
    Texture* t = nullptr;
    AssignTexture(t, LoadTexture("textures/misc/no_texture", kMipNone));
    ASSERT_NE(t, nullptr);
    // Assigning a handle to itself must not drop the count to zero on the way, which would free
    // the texture while it is in use.
    AssignTexture(t, t); // the held handle again: still alive
    ASSERT_EQ(t->refs.load(), 1);

    // The thread is joined first, so the release has surely happened before the queue is looked
    // at.
    std::thread([t] { ReleaseTexture(t); }).join();
    EXPECT_EQ(PendingTextureReleases(), 1u);
    // The handle still counts as alive while it waits. It and its map go only when
    // FlushTextureReleases runs on this thread.
    EXPECT_EQ(GetTextureCount(), 1u);
    FlushTextureReleases();
    EXPECT_EQ(PendingTextureReleases(), 0u);
    EXPECT_EQ(GetTextureCount(), 0u);
    EXPECT_EQ(GetTexMapCount(), 0u);
}

TEST_F(TextureTest, ExportedFilesReadBackAndAreFoundByName) {
    PutDefault();
    Put("textures/source.tga", EncodeImage(4, 4, ImageFileFormat::Tga));
    Texture* t = Held(LoadTexture("textures/source", kMipNone));
    ASSERT_NE(t, nullptr);
    // The pixels that were put into the source file, computed afresh to compare with what each
    // export gives back.
    const std::vector<uint8_t> expected = Pattern(4, 4);
    const struct {
        uint32_t type;
        const char* name;
        int tolerance;
    } cases[] = {{TEXFILE_Tga, "export/out.tga", 0}, // JPG: lossy, and this picture changes every pixel
                 {TEXFILE_Dds, "export/out.dds", 0},
                 {TEXFILE_Bmp, "export/deeper/out.bmp", 0},
                 {TEXFILE_Jpg, "export/out.jpg", 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Absent before and present after without a Rescan here: the export itself must make the
        // file known to the server. One of the paths also needs a folder that does not exist yet.
        EXPECT_FALSE(GetFileServer()->Exists(c.name));
        ASSERT_TRUE(TexMap::ExportToFile(c.name, t->map, c.type));
        ASSERT_TRUE(GetFileServer()->Exists(c.name));
        void* buffer = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(GetFileServer()->LoadFile(c.name, &buffer, &size, nullptr));
        ImageData image;
        const Result r = DecodeImageFile(buffer, size, &image);
        // The buffer is freed before the result is checked, since a failing ASSERT leaves the test
        // at once.
        ReadBuffers::Free(buffer);
        ASSERT_EQ(r, kOk);
        ASSERT_EQ(image.info.width, 4u);
        ASSERT_EQ(image.info.height, 4u);
        // Equal sizes keep the byte loop below within both vectors.
        ASSERT_EQ(image.levels[0].size(), expected.size());
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            // Every fourth byte, from index 3, is alpha; it is compared only for TGA and DDS.
            if (i % 4 == 3 && c.type != TEXFILE_Tga && c.type != TEXFILE_Dds)
                continue; // alpha is not kept by every format
            worst = std::max(worst, std::abs(int(image.levels[0][i]) - int(expected[i])));
        }
        EXPECT_LE(worst, c.tolerance);
    }
    // A texture without device texture cannot be written.
    TexMap* empty = TexMap::CreateRegistered("textures\\empty");
    ASSERT_NE(empty, nullptr);
    // Nothing can be read from a map without a device texture, so the export returns false and
    // logs both names.
    EXPECT_FALSE(TexMap::ExportToFile("export/none.tga", empty, TEXFILE_Tga));
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Cannot export texture 'textures\\empty' to file 'export/none.tga'"));
    ReleaseTexture(t);
}

TEST_F(TextureTest, PixelsWrittenReadBackInEveryColourFormat) {
    // The tolerances follow from the bits lost: five bits leave steps of about 8, four bits
    // coarser ones. Alpha 0x80 becomes 8 in four bits and reads back as 0x88; formats with one
    // alpha bit or none give 0xFF.
    const struct {
        Format format;
        int tolerance;
        uint32_t alpha; // what a read gives for alpha 0x80 written (one bit set: opaque)
    } cases[] = {{Format::A8R8G8B8, 0, 0x80},  {Format::X8R8G8B8, 0, 0xFF}, {Format::R5G6B5, 8, 0xFF},
                 {Format::A1R5G5B5, 8, 0xFF}, {Format::X1R5G5B5, 8, 0xFF}, {Format::A4R4G4B4, 16, 0x88}};
    // Red climbs by 16 from pixel to pixel while green falls from 255 to 15. Blue stays at 0x40
    // and alpha at 0x80, so swapped channels would show.
    std::vector<uint32_t> pixels(16);
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = 0x80000000u | (i * 16) << 16 | (255 - i * 16) << 8 | 0x40;
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatName(c.format));
        Texture* t = Held(CreateEmptyTexture());
        TexMap* map = TexMap::CreateRegistered("pixels");
        ASSERT_NE(map, nullptr);
        Texture::SetMap(t, map);
        gfx::Texture* tex = nullptr;
        ASSERT_EQ(Dev()->CreateTexture(4, 4, 1, 0, c.format, Pool::Managed, &tex), kOk);
        // The map takes over the reference from CreateTexture, and so the test does not release
        // tex itself.
        map->texture = tex;
        ASSERT_TRUE(Texture::WritePixels(pixels.data(), 4, t, 4));
        std::vector<uint32_t> back(16);
        ASSERT_TRUE(Texture::ReadPixels(back.data(), 4, t, 4));
        for (uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(back[i] >> 24, c.alpha) << i;
            for (uint32_t shift : {0u, 8u, 16u})
                EXPECT_NEAR(int((back[i] >> shift) & 0xFF), int((pixels[i] >> shift) & 0xFF), c.tolerance) << i;
        }
        // A smaller read scales the picture down.
        std::vector<uint32_t> half(4);
        EXPECT_TRUE(Texture::ReadPixels(half.data(), 2, t, 2));
        ReleaseTexture(t);
    }
    // Formats without a conversion and handles without a texture are refused.
    Texture* dxt = Held(CreateDynamicTexture("dxt", 4, 4, DYNTEX_Dxt1, false));
    ASSERT_NE(dxt, nullptr);
    // Block-compressed data cannot be written pixel by pixel, so the call must return false
    // instead of filling the blocks with something else.
    EXPECT_FALSE(Texture::WritePixels(pixels.data(), 4, dxt, 4));
    Texture* empty = Held(CreateEmptyTexture());
    std::vector<uint32_t> back(16);
    // A handle without a map has no surface to read or write, and both directions must report
    // that.
    EXPECT_FALSE(Texture::ReadPixels(back.data(), 4, empty, 4));
    EXPECT_FALSE(Texture::WritePixels(pixels.data(), 4, empty, 4));
    ReleaseTexture(dxt);
    ReleaseTexture(empty);
}

TEST_F(TextureTest, RenderTargetCopiesUseTheDevicePathOfTheDestination) {
    // Targets take a StretchRect; system memory reads the target back, which
    // the device refuses unless the formats match; a plain dynamic texture
    // is no StretchRect destination.
    const struct {
        uint32_t type;
        bool whole;
        Call call;
        bool ok;
    } cases[] = {{DYNTEX_TargetA8R8G8B8, true, Call::StretchRect, true},
                 {DYNTEX_TargetA8R8G8B8, false, Call::StretchRect, true},
                 {DYNTEX_A8R8G8B8, true, Call::StretchRect, false},
                 {DYNTEX_SystemA8R8G8B8, true, Call::GetRenderTargetData, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << (c.whole ? " whole" : " viewport"));
        m_log.Clear();
        // The size equals that of the device's target, so a refusal comes from the kind or format
        // of the destination and not from its size.
        Texture* t = Held(CreateDynamicTexture("copy", 128, 128, c.type, false));
        ASSERT_NE(t, nullptr);
        Rec()->ClearCalls();
        EXPECT_EQ(CopyRenderTargetToTexture(c.whole, t), c.ok);
        // Counted for the refused copies too: the call must have reached the device, and it must
        // not be tried a second time.
        EXPECT_EQ(Rec()->CountCalls(c.call), 1u);
        EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "texcopy failed, result = "), c.ok ? 0 : 1);
        ReleaseTexture(t);
    }
    Texture* mipped = Held(CreateDynamicTexture("mips", 64, 64, DYNTEX_TargetA8R8G8B8, true));
    ASSERT_NE(mipped, nullptr);
    Rec()->ClearCalls();
    EXPECT_TRUE(CopyRenderTargetToMips(mipped->map, 0));
    // One copy for each level. A side of 64 halves through 32, 16, 8, 4 and 2 down to 1, which
    // makes seven.
    EXPECT_EQ(Rec()->CountCalls(Call::StretchRect), Texture::GetLevelCount(mipped));
    EXPECT_EQ(Texture::GetLevelCount(mipped), 7u);
    ReleaseTexture(mipped);
}

TEST_F(TextureTest, TheMipViewPaintsEachLevelWithItsColour) {
    // The real file is read from the laid-out data, because the test runs on a data folder of its
    // own; it is then put there under the same name.
    std::ifstream laidOut(std::string(KYV_LAID_OUT_DATA) + "/textures/misc/mips.dds", std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    const std::vector<uint8_t> mipsFile((std::istreambuf_iterator<char>(laidOut)), std::istreambuf_iterator<char>());
    // A stream that failed to open gives an empty vector, so a missing file stops the test here.
    ASSERT_FALSE(mipsFile.empty());
    Put("textures/misc/mips.dds", mipsFile);
    Put("textures/wall.tga", EncodeImage(4, 4, ImageFileFormat::Tga));
    Texture* wall = Held(LoadTexture("textures/wall", kMipTriangle));
    ASSERT_NE(wall, nullptr);
    // A 4x4 picture has the levels 4, 2 and 1, one for each colour checked below.
    ASSERT_EQ(Texture::GetLevelCount(wall), 3u);
    ShowMipLevels();
    // Red for the largest level, then green, then blue.
    const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    auto* tex = static_cast<gfx::Texture*>(wall->map->texture);
    for (uint32_t level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        LockedRect lr;
        ASSERT_EQ(tex->LockRect(level, &lr, nullptr, kLockReadOnly), kOk);
        uint32_t px = 0;
        // One texel stands for the level, as each is painted in a single colour.
        std::memcpy(&px, lr.bits, 4);
        tex->UnlockRect(level);
        EXPECT_EQ(px, colours[level]);
    }
    // The mip texture itself is released again.
    EXPECT_EQ(TexMap::Find("textures\\misc\\mips"), nullptr);
    ReleaseTexture(wall);
}

TEST_F(TextureTest, FormatNamesAndSizeEstimates) {
    // Not every real format has a name: A32B32G32R32F gives the same "unknown" as a number that is
    // no format.
    const struct {
        Format format;
        const char* name;
    } names[] = {{Format::A8R8G8B8, "A8R8G8B8"}, {Format::D16Lockable, "D16_LOCKABLE"},
                 {Format::VertexData, "VERTEXDATA"}, {Format::Dxt1, "DXT1"},
                 {Format::Uyvy, "UYVY"}, {Format::A32B32G32R32F, "unknown"},
                 {Format::Unknown, "unknown"}, {static_cast<Format>(12345), "unknown"}};
    for (const auto& n : names)
        EXPECT_STREQ(FormatName(n.format), n.name) << uint32_t(n.format);

    // Bytes are width * height * depth times the texel size, with six faces for a cube: 16 * 16 *
    // 1 * 6 = 1536 for DXT5. With flag 2 the 1024 bytes grow to 1331, which is 1.3 times as much,
    // rounded down. A format without a known texel size, as Yuy2 here, counts as 0.
    const struct {
        uint32_t kind, flags;
        Format format;
        uint32_t w, h, d;
        uint32_t bytes;
    } sizes[] = {
        {TEXKIND_File2D, 0, Format::A8R8G8B8, 16, 16, 1, 1024},
        {TEXKIND_File2D, 2, Format::A8R8G8B8, 16, 16, 1, 1331},
        {TEXKIND_File2D, 0, Format::Dxt1, 16, 16, 1, 128},
        {TEXKIND_FileCube, 0, Format::Dxt5, 16, 16, 1, 1536},
        {TEXKIND_FileVolume, 0, Format::A16B16G16R16, 4, 4, 4, 512},
        {TEXKIND_File2D, 0, Format::R5G6B5, 3, 5, 1, 30},
        {TEXKIND_File2D, 0, Format::Yuy2, 16, 16, 1, 0},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(FormatName(s.format));
        // A bare map that is neither registered nor given a device texture will do, as the
        // estimate comes from the fields set here.
        TexMap m;
        m.kind = s.kind;
        m.flags = s.flags;
        m.desc.format = s.format;
        m.desc.width = s.w;
        m.desc.height = s.h;
        m.desc.depth = s.d;
        EXPECT_EQ(TexMap::EstimateSize(&m), s.bytes);
    }
}

} // namespace
} // namespace kyv::rend::test
