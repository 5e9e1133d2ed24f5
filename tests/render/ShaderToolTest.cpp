// The shader tool: register placement and the GLSL it writes for a stage,
// its refusals, the keys it lists from patterns, and whole runs over a
// fixture data folder (the cache files, shared entries, hashes, and the GLSL
// log of a shader that does not compile or link).
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/MurmurHash.h"
#include "core/ReadBuffers.h"
#include "render/GlTestSupport.h"
#include "render/MaterialManager.h"
#include "render/MaterialTestSupport.h"
#include "tools/shaders/ShaderTool.h"

namespace kyv::rend::test {
namespace {

using gfx::RegisterSet;
using gfx::ShaderCode;
using gfx::ShaderStage;
using shadertool::GlobalRegisters;
using shadertool::TranslateStage;

// ViewProjMatrix on vertex 0-3, FogColor on pixel 4, ScreenSize on vertex 9
// and pixel 2, DepthSampler on pixel sampler 12.
GlobalRegisters TestGlobals() {
    // A stage the section leaves out is marked by kNoRegister alone. Its count may still be filled
    // in, as with the 4 in the pixel half of ViewProjMatrix, and must not be read as a grant of
    // registers.
    GlobalRegisters globals;
    globals.bindings[PARAM_ViewProjMatrix] = MakeBinding(kNoRegister, 4, 0, 4);
    globals.bindings[PARAM_FogColor] = MakeBinding(4, 1, kNoRegister, 1);
    globals.bindings[PARAM_ScreenSize] = MakeBinding(2, 1, 9, 1);
    globals.bindings[PARAM_DepthSampler] = MakeBinding(12, 1, kNoRegister, 1);
    return globals;
}

struct Placed {
    const char* name;
    RegisterSet set;
    uint16_t index;
    uint16_t count;
};

// Runs TranslateStage on a text with stage markers (the true argument) and with TestGlobals, so
// the expected registers in the tests below all follow from the four globals set above. On a
// refusal it returns false and the reason is in error.
bool Translate(const std::string& text, ShaderStage stage, ShaderCode* code, std::string* error,
               const std::vector<ShaderDefine>& defines = {}) {
    return TranslateStage(text, true, stage, defines, TestGlobals(), code, error);
}

// Float4 registers 0-3 and 9 are taken by globals in the vertex stage, 2 and 4 in the pixel stage,
// and sampler 12 in the pixel stage. These stay reserved even when the shader does not declare the
// global, because they hold values shared by all shaders.
TEST(ShaderToolTest, GlobalsTakeTheirRegistersAndTheRestTheLowestFreeOnes) {
    struct Case {
        const char* what;
        ShaderStage stage;
        const char* declarations;
        // Constants are compared by position, so the list has to be in declaration order, not in
        // register order.
        std::vector<Placed> expected;
    };
    // In the vertex stage BonesTransform takes 4-6. LightsPos[6] does not fit into 7-8 before the
    // global at 9, so it goes to 10-15, and Transparency, declared after it, still falls back into
    // the gap at 7. BonesTransform[20] needs 3 * 20 = 60 registers in one run and starts at 10. In
    // the pixel stage four parameters step around 2 and 4 and get 0, 1, 3 and 5.
    const Case cases[] = {
        {"a global on its section register, a material float4 after the globals' registers",
         ShaderStage::Vertex,
         "param float4x4 ViewProjMatrix;\nparam float4 UserParam0_Float4;\n",
         {{"ViewProjMatrix", RegisterSet::Float4, 0, 4}, {"UserParam0_Float4", RegisterSet::Float4, 4, 1}}},
        {"material registers skip every global of the stage, declared or not",
         ShaderStage::Vertex,
         "param float4x3 BonesTransform;\nparam float4 LightsPos[6];\nparam float Transparency;\n",
         {{"BonesTransform", RegisterSet::Float4, 4, 3},
          {"LightsPos", RegisterSet::Float4, 10, 6},
          {"Transparency", RegisterSet::Float4, 7, 1}}},
        {"pixel stage: globals on their pixel registers, materials around them",
         ShaderStage::Pixel,
         "param float4 FogColor;\nparam float4 UserParam0_Float4;\nparam float4 UserParam1_Float4;\n"
         "param float4 UserParam2_Float4;\nparam float4 UserParam3_Float4;\n",
         {{"FogColor", RegisterSet::Float4, 4, 1},
          {"UserParam0_Float4", RegisterSet::Float4, 0, 1},
          {"UserParam1_Float4", RegisterSet::Float4, 1, 1},
          {"UserParam2_Float4", RegisterSet::Float4, 3, 1},
          {"UserParam3_Float4", RegisterSet::Float4, 5, 1}}},
        {"material samplers from 0, a global sampler on its high register",
         ShaderStage::Pixel,
         "param sampler2D DepthSampler;\nparam sampler2D DiffuseSampler;\nparam samplerCube EnvSampler;\n",
         {{"DepthSampler", RegisterSet::Sampler, 12, 1},
          {"DiffuseSampler", RegisterSet::Sampler, 0, 1},
          {"EnvSampler", RegisterSet::Sampler, 1, 1}}},
        {"bool and int registers are files of their own",
         ShaderStage::Pixel,
         "param bool UserParam0_Float;\nparam int UserParam1_Float;\nparam float4 SpecPower;\n",
         {{"UserParam0_Float", RegisterSet::Bool, 0, 1},
          {"UserParam1_Float", RegisterSet::Int4, 0, 1},
          {"SpecPower", RegisterSet::Float4, 0, 1}}},
        {"a sampler array takes consecutive sampler registers, its constant the first and the count",
         ShaderStage::Pixel,
         "param sampler2D DiffuseSampler;\nparam sampler2D ProjLightsSamplers[3];\nparam sampler2D "
         "DepthSampler;\n"
         "param sampler2D NormalSampler;\n",
         {{"DiffuseSampler", RegisterSet::Sampler, 0, 1},
          {"ProjLightsSamplers", RegisterSet::Sampler, 1, 3},
          {"DepthSampler", RegisterSet::Sampler, 12, 1},
          {"NormalSampler", RegisterSet::Sampler, 4, 1}}},
        {"an array of matrices spans rows times elements, past the global at 9",
         ShaderStage::Vertex,
         "param float4x3 BonesTransform[20];\n",
         {{"BonesTransform", RegisterSet::Float4, 10, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both markers are written for each case, since a text without the section of its stage is
        // refused. The declarations go only into the section under test.
        const std::string text = std::string("//@vertex\n") +
                                 (c.stage == ShaderStage::Vertex ? c.declarations : "") +
                                 "void main() {}\n//@pixel\n" +
                                 (c.stage == ShaderStage::Pixel ? c.declarations : "") + "void main() {}\n";
        ShaderCode code;
        std::string error;
        ASSERT_TRUE(Translate(text, c.stage, &code, &error)) << error;
        // This one asserts, because the loop below indexes code.constants by the expected list and
        // would run past its end if a constant were missing.
        ASSERT_EQ(code.constants.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(c.expected[i].name);
            EXPECT_EQ(code.constants[i].name, c.expected[i].name);
            EXPECT_EQ(code.constants[i].set, c.expected[i].set);
            EXPECT_EQ(code.constants[i].registerIndex, c.expected[i].index);
            // The count is in registers, not in array elements: a float4x3 takes 3, and an array
            // of 20 of them takes 60.
            EXPECT_EQ(code.constants[i].registerCount, c.expected[i].count);
        }
    }
}

TEST(ShaderToolTest, RefusalsNameTheLineAndTheReason) {
    // 39 distinct declarations.
    std::string thirtyNine;
    // 32 value names here and 7 samplers below make 39, one more than a stage may declare. They
    // have to differ, because a repeated name would be refused for another reason, and the
    // samplers need their own list because a sampler declared as float4 is refused too.
    const char* names[] = {"InstanceData",      "BonesTransform",    "WorldPosition",     "LightsPos",
                           "LightsColors",      "LightsSize",        "SpecPower",         "ParallaxScaleBias",
                           "ProjLights",        "ProjColors",        "IrradianceCoefs",   "Transparency",
                           "UserParam0_Float4", "UserParam1_Float4", "UserParam2_Float4", "UserParam3_Float4",
                           "UserParam4_Float4", "UserParam5_Float4", "UserParam0_Float",  "UserParam1_Float",
                           "UserParam2_Float",  "UserParam3_Float",  "ViewerPos",         "GlobalTime",
                           "ScreenSize",        "FogTerm",           "FogColor",          "LightDir",
                           "SpecularColor",     "ProjectionData",    "FalloffDist",       "ShadowProps"};
    for (const char* name : names) thirtyNine += std::string("param float4 ") + name + ";\n";
    const char* samplers[] = {"DiffuseSampler", "Diffuse2Sampler", "DetailSampler", "Detail2Sampler",
                              "NormalSampler",  "EnvSampler",      "AmbOcclSampler"};
    for (const char* name : samplers) thirtyNine += std::string("param sampler2D ") + name + ";\n";

    struct Case {
        const char* what;
        ShaderStage stage;
        std::string text;
        // Matched as a part of the error, so the tool may put more text around it.
        const char* message;
    };
    const Case cases[] = {
        {"a name outside the parameter table", ShaderStage::Pixel, "//@pixel\n\nparam float4 Tint;\n",
         "line 3: 'Tint' is no shader parameter"},
        {"a missing stage section", ShaderStage::Pixel, "//@vertex\nvoid main() {}\n",
         "no '//@pixel' section"},
        {"a second section of the stage", ShaderStage::Vertex, "//@vertex\n//@pixel\n//@vertex\n",
         "line 3: a second '//@vertex' marker"},
        {"a line without its semicolon", ShaderStage::Pixel, "//@pixel\nparam float4 SpecPower\n",
         "line 2: ';' expected after parameter 'SpecPower'"},
        {"an unknown type", ShaderStage::Pixel, "//@pixel\nparam half4 SpecPower;\n",
         "line 2: unknown parameter type 'half4'"},
        {"a declaration twice", ShaderStage::Pixel,
         "param float4 SpecPower;\n//@pixel\nparam float4 SpecPower;\n",
         "line 3: 'SpecPower' is declared twice (line 1)"},
        {"a sampler declared as a value", ShaderStage::Pixel, "//@pixel\nparam float4 DiffuseSampler;\n",
         "'DiffuseSampler' is a sampler parameter"},
        {"a value declared as a sampler", ShaderStage::Pixel, "//@pixel\nparam sampler2D SpecPower;\n",
         "'SpecPower' is no sampler parameter"},
        {"a sampler array without its size", ShaderStage::Pixel,
         "//@pixel\n\nparam sampler2D ProjLightsSamplers;\n",
         "line 3: sampler array 'ProjLightsSamplers' needs its size in brackets"},
        {"a plain sampler with a size", ShaderStage::Pixel, "//@pixel\nparam sampler2D DiffuseSampler[2];\n",
         "line 2: 'DiffuseSampler' is a single sampler and takes no array size"},
        {"a sampler array declared as values", ShaderStage::Pixel,
         "//@pixel\nparam float4 ProjLightsSamplers[3];\n", "'ProjLightsSamplers' is a sampler parameter"},
        {"a sampler array running into the global samplers", ShaderStage::Pixel,
         "//@pixel\nparam sampler2D ProjLightsSamplers[13];\n",
         "no room for 'ProjLightsSamplers' (13 pixel registers)"},
        {"a sampler in the vertex stage", ShaderStage::Vertex, "//@vertex\nparam sampler2D DiffuseSampler;\n",
         "samplers are read by pixel shaders only"},
        {"a global the section keeps from this stage", ShaderStage::Pixel,
         "//@pixel\nparam float4x4 ViewProjMatrix;\n", "global.fx gives 'ViewProjMatrix' no pixel register"},
        {"a global wider than its section entry", ShaderStage::Pixel, "//@pixel\nparam float4x2 FogColor;\n",
         "'FogColor' spans 2 registers, global.fx gives it 1"},
        {"registers past 254 in the vertex stage", ShaderStage::Vertex,
         "//@vertex\nparam float4 InstanceData[250];\n", "no room for 'InstanceData' (250 vertex registers)"},
        {"an array of a scalar", ShaderStage::Pixel, "//@pixel\nparam float Transparency[2];\n",
         "only float4, float4xN and sampler parameters can be arrays"},
        {"an empty array", ShaderStage::Pixel, "//@pixel\nparam float4 LightsPos[0];\n",
         "needs an array size of 1 or more"},
        {"39 declarations", ShaderStage::Pixel, "//@pixel\n" + thirtyNine, "39 parameters, more than the 38"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShaderCode code;
        std::string error;
        EXPECT_FALSE(Translate(c.text, c.stage, &code, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(ShaderToolTest, TheStageTextStartsWithTheDefinesAndKeepsTheFileLines) {
    // The number after each line is its line in the file, which the line directives in the
    // expected text have to reproduce.
    const std::string text = "// common\n"                          // 1
                             "param float4 UserParam0_Float4;\n"    // 2
                             "//@vertex\n"                          // 3
                             "void main() {}\n"                     // 4
                             "//@pixel\n"                           // 5
                             "param sampler2D DiffuseSampler;\n"    // 6
                             "param float4x2 IrradianceCoefs[3];\n" // 7
                             "void main() { kyv_Color0 = UserParam0_Float4; }\n";
    ShaderCode code;
    std::string error;
    // The defines are passed in sorted order and come out in the order given, after the macro that
    // names the stage.
    ASSERT_TRUE(Translate(text, ShaderStage::Pixel, &code, &error, {{"A", "1"}, {"B", "2"}})) << error;
    EXPECT_EQ(code.stage, ShaderStage::Pixel);
    // Declarations turn into empty lines instead of vanishing, and the line directive after the
    // skipped vertex section jumps to 6, so that a GLSL error names the line of the source file.
    // IrradianceCoefs[3] needs 2 * 3 = 6 registers in a row; with 0 used and 2 and 4 reserved, the
    // first such run is 5-10. Element 2 therefore reads registers 5 + 2 * 2 = 9 and 10, each one
    // column of the mat2x4.
    const std::string expected =
        "#define KYV_PIXEL 1\n"
        "#define A 1\n"
        "#define B 2\n"
        "#define UserParam0_Float4 (kyv_pc[0])\n"
        "uniform sampler2D kyv_s0;\n"
        "#define DiffuseSampler kyv_s0\n"
        "#define IrradianceCoefs(i) mat2x4(kyv_pc[5 + (i) * 2 + 0], kyv_pc[5 + (i) * 2 + 1])\n"
        "#line 1\n"
        "// common\n"
        "\n"
        "#line 6\n"
        "\n"
        "\n"
        "void main() { kyv_Color0 = UserParam0_Float4; }\n";
    EXPECT_EQ(code.source, expected);

    // One-stage files are whole bodies.
    ASSERT_TRUE(TranslateStage(
        "param float GlobalTime;\nvoid main() {}\n", false, ShaderStage::Vertex, {},
        [] {
            // GlobalTime has a different register in each stage, 1 for pixel and 8 for vertex, so
            // a mix-up of the two would show in the text. The vertex text must read kyv_vc[8], and
            // only its x, because a float fills a single component of a register.
            GlobalRegisters g;
            g.bindings[PARAM_GlobalTime] = MakeBinding(1, 1, 8, 1);
            return g;
        }(),
        &code, &error))
        << error;
    EXPECT_EQ(code.source,
              "#define KYV_VERTEX 1\n#define GlobalTime (kyv_vc[8].x)\n#line 1\n\nvoid main() {}\n");
}

TEST(ShaderToolTest, ASamplerArrayIsOneUniformPerElementReadByLiteralIndex) {
    // The array follows DiffuseSampler on 0 and so gets samplers 1 to 3. ProjLightsSamplers(1) is
    // pasted into ProjLightsSamplers_1, which stands for kyv_s2. The pasting needs a literal
    // index: with a variable named n it would give ProjLightsSamplers_n, which nothing defines.
    const std::string text = "//@vertex\nvoid main() {}\n//@pixel\n"
                             "param sampler2D DiffuseSampler;\n"
                             "param sampler2D ProjLightsSamplers[3];\n"
                             "void main() {}\n";
    ShaderCode code;
    std::string error;
    ASSERT_TRUE(Translate(text, ShaderStage::Pixel, &code, &error)) << error;
    const std::string declarations = "uniform sampler2D kyv_s0;\n"
                                     "#define DiffuseSampler kyv_s0\n"
                                     "uniform sampler2D kyv_s1;\n"
                                     "#define ProjLightsSamplers_0 kyv_s1\n"
                                     "uniform sampler2D kyv_s2;\n"
                                     "#define ProjLightsSamplers_1 kyv_s2\n"
                                     "uniform sampler2D kyv_s3;\n"
                                     "#define ProjLightsSamplers_2 kyv_s3\n"
                                     "#define ProjLightsSamplers(i) ProjLightsSamplers_##i\n";
    EXPECT_NE(code.source.find(declarations), std::string::npos) << code.source;
}

// ----- runs over fixture data folders

std::string ReadDisk(const std::string& path) {
    // Reads the file straight from disk, past the file server, and in binary mode so that the
    // bytes match what was hashed. A file that can't be opened gives an empty string, not an
    // error.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Hashes through the updating form of the hash, starting from the seed and a second state member
// of 0. The per-name hashes in the cache are compared with this one, while the global hash is
// compared with the single MurmurHash2 call, so the two are not to be swapped in the checks.
uint32_t RunningHash(const std::string& text) {
    MurmurHash2State state{kShaderHashSeed, 0};
    MurmurHash2_Update(text.data(), state, text.size());
    return MurmurHash2_Final(state.hash);
}

// Declares no parameters, so patterns using it need no param lines. Written under two file names
// it yields the same code twice, which is what the sharing test needs.
const char* kFlatFx = "//@vertex\nvoid main() { kyv_outPosition = kyv_inPosition; }\n"
                      "//@pixel\nvoid main() { kyv_Color0 = vec4(1.0); }\n";

// A whole vertex file without markers, for use as a .vs. It hands v_uv on as a vec2, and the link
// failure further down depends on that type.
const char* kPassVs = "out vec2 v_uv;\nvoid main() { kyv_outPosition = kyv_inPosition; v_uv = vec2(0.0); }\n";

class ShaderToolRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PrepareHeadlessGl();
        ReadBuffers::Create();
    }
    // SetUpTestSuite runs once for the suite, so the read buffers are created again here, after
    // the file server has shut down, for the next test. The folder's directory is restored last. A
    // test that never called Folder has no folder to restore.
    void TearDown() override {
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
        if (m_folder) m_folder->RestoreDirectory();
    }
    // A fresh folder with the bundled shaders and the given files, indexed.
    MaterialDataFolder& Folder(const std::vector<std::pair<std::string, std::string>>& files) {
        // make_unique builds the new folder before the assignment destroys the old one, so the old
        // one has to give the directory back first.
        if (m_folder) m_folder->RestoreDirectory();
        m_folder = std::make_unique<MaterialDataFolder>();
        m_folder->CopyBundled();
        for (const auto& [name, text] : files) m_folder->Put(name, text);
        EXPECT_TRUE(m_folder->Index());
        return *m_folder;
    }
    // SDL_InitSubSystem returns 0 on success, hence the comparison. Tests that compile GLSL ask
    // this first and leave that part out where no video driver can be started.
    static bool HaveGl() { return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

    std::unique_ptr<MaterialDataFolder> m_folder;
};

TEST_F(ShaderToolRunTest, KeysComeFromEveryTechniqueWithSortedDefinesOnce) {
    // Technique t spells its vertex defines as B 2 and a bare A, technique u as a block with A
    // before B 2. A define without a value counts as 1 and the list is sorted, so both become
    // "flat_v A=1 B=2". Names are lowered and the slash turned, so sub/Flat and sub/flat are both
    // "sub\flat". The second pattern lies in a subfolder to show that the search goes down into
    // folders.
    Folder({{"materials/a.mmp", "technique t { vertex_states { shader Flat define B 2 define A }\n"
                                "pixel_states { shader sub/Flat } }\n"
                                "technique u { vertex_states { shader flat defines { A B 2 } }\n"
                                "pixel_states { shader sub/flat } }\n"},
            {"materials/deep/b.mmp",
             "technique t { vertex_states { shader flat } pixel_states { shader flat } }\n"}});
    shadertool::KeyList keys;
    std::string error;
    ASSERT_TRUE(shadertool::ListShaderKeys(&keys, &error)) << error;
    std::vector<std::string> names;
    for (const shadertool::ShaderRequest& r : keys.shaders) names.push_back(r.key);
    const std::vector<std::string> expected = {"default_v",    "default",    "flat_v A=1 B=2", "sub\\flat",
                                               "rect2d_v",     "rect2d",     "flat_v",         "flat",
                                               "debugshape_v", "debugshape"};
    // Both lists are sorted as copies, because the order in which keys are listed is not part of
    // the contract. Duplicates would still show, as nothing is removed.
    std::vector<std::string> sortedNames = names, sortedExpected = expected;
    std::sort(sortedNames.begin(), sortedNames.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sortedNames, sortedExpected);
    // Pairs: the default one, a's two techniques as one, b's, rect2d's,
    // debugshape's.
    EXPECT_EQ(keys.pairs.size(), 5u);
}

TEST_F(ShaderToolRunTest, ARunWritesTheMapAndACacheWhoseNamesShareIdenticalCode) {
    MaterialDataFolder& folder = Folder({{"shaders/flat.fx", kFlatFx},
                                         {"shaders/same.fx", kFlatFx},
                                         {"materials/a.mmp", "technique t { vertex_states { shader flat }\n"
                                                             "pixel_states { shader flat } }\n"
                                                             "technique u { vertex_states { shader same }\n"
                                                             "pixel_states { shader same } }\n"}});
    // The middle argument leaves out the compile and link step, so this test runs without a GL
    // context. An empty result means success; otherwise it is the error text.
    shadertool::BuildReport report;
    ASSERT_EQ(BuildFixtureCache(folder, false, &report), "");
    // Five pairs of a vertex and a pixel key: default, rect2d, debugshape, flat and same. The last
    // two give identical code per stage, so their four keys need only two entries, and 10 - 2 = 8
    // are written.
    EXPECT_EQ(report.keyCount, 10u);
    EXPECT_EQ(report.entryCount, 8u) << "flat and same share their two images";

    // The map's first token is the cache's data name, which the file server now knows.
    EXPECT_EQ(ReadDisk(folder.Data() + "/shaders_cache/cacheMap.dat"), "\"shaders_cache/shaders.sc7\"\n");
    // The file did not exist when the folder was indexed, so the run has to make it known to the
    // file server itself.
    EXPECT_TRUE(GetFileServer()->Exists("shaders_cache\\shaders.sc7"));
    const std::string bytes = ReadDisk(folder.Data() + "/shaders_cache/shaders.sc7");
    ShaderCacheImage image;
    ASSERT_EQ(DecodeShaderCache(bytes.data(), bytes.size(), &image), ShaderCacheStatus::Ok);
    EXPECT_EQ(image.globalHash,
              MurmurHash2(ReadDisk(folder.Data() + "/shaders/global.fx").data(),
                          ReadDisk(folder.Data() + "/shaders/global.fx").size(), kShaderHashSeed));
    // A new manager hashes the sources as they are now on disk. The stored value must agree with
    // it, and the check for zero below keeps two empty results from passing as a match.
    EXPECT_EQ(image.sourceHash, MaterialManager().HashShaderSources());
    EXPECT_NE(image.sourceHash, 0u);
    ASSERT_EQ(image.entries.size(), 8u);
    bool shared = false;
    for (const ShaderCacheEntry& entry : image.entries) {
        // The two lists run in parallel, hashes[i] belonging to names[i]. The loop below indexes
        // both by one counter, so their sizes are asserted first.
        ASSERT_EQ(entry.names.size(), entry.hashes.size());
        for (size_t i = 0; i < entry.names.size(); ++i) {
            SCOPED_TRACE(entry.names[i]);
            // Cuts "flat_v" down to "flat"; a pixel key has no underscore, find gives npos and the
            // whole name stays. This works only while the keys here have no defines and the file
            // names no underscore.
            const std::string file = entry.names[i].substr(0, entry.names[i].find('_'));
            EXPECT_EQ(entry.hashes[i], RunningHash(ReadDisk(folder.Data() + "/shaders/" + file + ".fx")));
        }
        gfx::ShaderCode code;
        EXPECT_TRUE(gfx::DecodeShaderCode(entry.code.data(), entry.code.size(), &code));
        // Compared as a whole list, so the names must be in this order and no third one may share
        // the entry.
        if (entry.names == std::vector<std::string>{"flat_v", "same_v"}) shared = true;
    }
    EXPECT_TRUE(shared);
}

TEST_F(ShaderToolRunTest, ASamplerArrayReadByLiteralIndexCompilesAndLinks) {
    if (!HaveGl()) GTEST_SKIP() << "no SDL video";
    // TEXEL passes its argument on, and k is already replaced by the literal when
    // ProjLightsSamplers(k) is expanded, so TEXEL(2) still reaches ProjLightsSamplers_2. The
    // pattern has to describe the array in its param line, since a parameter the pattern does not
    // describe stops the run.
    MaterialDataFolder& folder =
        Folder({{"shaders/proj.fx", "//@vertex\nvoid main() { kyv_outPosition = kyv_inPosition; }\n"
                                    "//@pixel\nparam sampler2D ProjLightsSamplers[3];\n"
                                    "#define TEXEL(k) texture(ProjLightsSamplers(k), vec2(0.5))\n"
                                    "void main() { kyv_Color0 = TEXEL(0) + TEXEL(1) + TEXEL(2); }\n"},
                {"materials/a.mmp",
                 "params 1\n"
                 "param ProjLightsSamplers { samplers_array { size 3 } perInstance }\n"
                 "technique t { vertex_states { shader proj } pixel_states { shader proj } }\n"}});
    shadertool::BuildReport report;
    ASSERT_EQ(BuildFixtureCache(folder, true, &report), "");
    const std::string bytes = ReadDisk(folder.Data() + "/shaders_cache/shaders.sc7");
    ShaderCacheImage image;
    ASSERT_EQ(DecodeShaderCache(bytes.data(), bytes.size(), &image), ShaderCacheStatus::Ok);
    // Without this flag the test would pass when no entry is named "proj", because the checks in
    // the loop would never run.
    bool found = false;
    for (const ShaderCacheEntry& entry : image.entries) {
        // The search is for the exact pixel key. The vertex key is "proj_v" and does not match.
        if (std::find(entry.names.begin(), entry.names.end(), "proj") == entry.names.end()) continue;
        gfx::ShaderCode code;
        ASSERT_TRUE(gfx::DecodeShaderCode(entry.code.data(), entry.code.size(), &code));
        // Three uniforms in the GLSL, but one constant in the table: the binding code sees the
        // first register and a count of 3.
        ASSERT_EQ(code.constants.size(), 1u);
        EXPECT_EQ(code.constants[0].name, "ProjLightsSamplers");
        EXPECT_EQ(code.constants[0].set, RegisterSet::Sampler);
        EXPECT_EQ(code.constants[0].registerIndex, 0u);
        EXPECT_EQ(code.constants[0].registerCount, 3u);
        found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(ShaderToolRunTest, AFailedRunNamesItsKeyAndWritesNothing) {
    // Asked once for the whole table, as the answer does not change between cases.
    const bool gl = HaveGl();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        // Also passed to the run as its switch for compiling and linking, so the other cases show
        // that their error is found before GL is needed.
        bool needsGl;
        // Each of these must be in the error text. Several parts are used where the text between
        // them is long or comes from the GL driver.
        std::vector<const char*> messages;
    };
    // The long key is exactly one character over: 8 for "rect2d_v", 103 for each of the two long
    // defines with its space and "=1", 3 for " C=" and 39 digits make 256. In the last case both
    // stages compile alone; they fail to link because the vertex shader writes v_uv as a vec2 and
    // the pixel shader reads a vec3. For driver messages only the name concerned is expected,
    // since their wording differs between drivers.
    const Case cases[] = {
        {"a shader file that is not there",
         {{"materials/a.mmp",
           "technique t { vertex_states { shader gone } pixel_states { shader rect2d } }\n"}},
         false,
         {"shader 'gone_v': no shaders\\gone.fx or shaders\\gone.vs"}},
        {"a technique without a pixel shader",
         {{"materials/a.mmp", "technique t { vertex_states { shader rect2d } }\n"}},
         false,
         {"pattern 'a' technique 1 names no pixel shader"}},
        {"a key past 255 characters",
         {{"materials/a.mmp", "technique t { vertex_states { shader rect2d defines { " +
                                  std::string(100, 'A') + " " + std::string(100, 'B') +
                                  " C 123456789012345678901234567890123456789 } }\n"
                                  "pixel_states { shader rect2d } }\n"}},
         false,
         {"pattern 'a' technique 1: shader 'rect2d_v AAAA", "': the key is longer than 255 characters"}},
        {"a pattern the parser refuses",
         {{"materials/a.mmp", "technique t { shader rect2d }\n"}},
         false,
         {"pattern 'a' does not read cleanly", "Unexpected 'shader' in global section"}},
        {"a parameter outside the table",
         {{"shaders/flat.ps", "param float4 Tint;\nvoid main() { kyv_Color0 = Tint; }\n"},
          {"shaders/pos.vs", kPassVs},
          {"materials/a.mmp", "technique t { vertex_states { shader pos } pixel_states { shader flat } }\n"}},
         false,
         {"shader 'flat' (shaders\\flat.ps): line 1: 'Tint' is no shader parameter"}},
        {"a parameter the pattern does not describe",
         {{"shaders/flat.ps",
           "param float4 UserParam2_Float4;\nvoid main() { kyv_Color0 = UserParam2_Float4; }\n"},
          {"shaders/pos.vs", kPassVs},
          {"materials/a.mmp", "technique t { vertex_states { shader pos } pixel_states { shader flat } }\n"}},
         false,
         {"pattern 'a' technique 1: shader 'flat' reads 'UserParam2_Float4', which the pattern does not "
          "describe"}},
        {"GLSL that does not compile",
         {{"shaders/flat.ps", "void main() { kyv_Color0 = colour; }\n"},
          {"shaders/pos.vs", kPassVs},
          {"materials/a.mmp", "technique t { vertex_states { shader pos } pixel_states { shader flat } }\n"}},
         true,
         {"shader 'flat' does not compile", "colour"}},
        {"stages that do not link",
         {{"shaders/flat.ps", "in vec3 v_uv;\nvoid main() { kyv_Color0 = vec4(v_uv, 1.0); }\n"},
          {"shaders/pos.vs", kPassVs},
          {"materials/a.mmp", "technique t { vertex_states { shader pos } pixel_states { shader flat } }\n"}},
         true,
         {"pattern 'a' technique 1: 'pos_v' with 'flat' does not link", "v_uv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Passes over this case only. GTEST_SKIP would leave the test at the first GL case instead
        // of just stepping over it.
        if (c.needsGl && !gl) continue;
        // A new folder for each case, so files of an earlier case can neither supply a missing
        // shader nor add a pattern with an error of its own.
        MaterialDataFolder& folder = Folder(c.files);
        const std::string error = BuildFixtureCache(folder, c.needsGl);
        for (const char* message : c.messages) EXPECT_NE(error.find(message), std::string::npos) << error;
        // The map is what leads to the cache, so a failed run must not leave one behind that
        // points to an incomplete result.
        EXPECT_FALSE(std::filesystem::exists(folder.Data() + "/shaders_cache/cacheMap.dat"));
    }
}

} // namespace
} // namespace kyv::rend::test
