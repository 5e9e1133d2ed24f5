#pragma once
// A render fixture over a data folder of its own, for the material manager's
// tests: the recording device, the file server on a temporary folder, Lexan
// reading through the file server, and helpers that write shader sources,
// patterns and caches built with the engine's own writers (shader images of
// GfxShader.h inside an SC7 file).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DataFolderFixture.h"
#include "RenderTestSupport.h"
#include "core/FileServer.h"
#include "core/MurmurHash.h"
#include "platform/gfx/GfxShader.h"
#include "render/MaterialManager.h"
#include "support/TempDataFolder.h"

namespace kyv::rend::test {

namespace fs = std::filesystem;

// One shader of a fixture cache: its image and the keys it is stored under.
struct FixtureShader {
    gfx::ShaderStage stage = gfx::ShaderStage::Pixel;
    std::vector<gfx::ShaderConstant> constants;
    std::vector<std::string> keys;
    std::vector<uint32_t> hashes; // per key; empty: all 1
};

inline gfx::ShaderConstant Constant(const char* name, uint16_t reg, uint16_t count = 1,
                                    gfx::RegisterSet set = gfx::RegisterSet::Float4) {
    gfx::ShaderConstant c;
    c.name = name;
    c.set = set;
    c.registerIndex = reg;
    c.registerCount = count;
    return c;
}

inline std::vector<uint8_t> ShaderImage(gfx::ShaderStage stage, const std::vector<gfx::ShaderConstant>& constants) {
    gfx::ShaderCode code;
    code.stage = stage;
    code.constants = constants;
    code.source = stage == gfx::ShaderStage::Vertex ? "void main() { kyv_outPosition = kyv_inPosition; }"
                                                     : "void main() { kyv_Color0 = vec4(1.0); }";
    return gfx::EncodeShaderCode(code);
}

constexpr const char* kFixtureGlobalFx =
    "/**BEGIN_GLOBAL_PARAMS**/\n"
    "float4x4 ViewProjMatrix : VSPS_REG(0, 1024, 4);\n"
    "/**END_GLOBAL_PARAMS**/\n";
constexpr const char* kFixtureCacheName = "shaders_cache\\fixture.sc7";

inline constexpr char kMaterialsFolder[] = "kyv-materials";

class MaterialDataFixture : public DataFolderFixture<kMaterialsFolder> {
protected:
    void SetUp() override {
        DataFolderFixture::SetUp();
        // Patterns, tables and the cache map are read through the file server.
        Lexan::SetFileLoader(nullptr);
        ASSERT_TRUE(CreateDevice(128, 128, false));
        ASSERT_NE(Manager(), nullptr);
    }

public:
    // Files of the data folder (public for tables of cases).
    MaterialManager* Manager() { return GetMaterialManager(); }

    void Put(const std::string& name, const std::string& text) { PutBytes(name, std::vector<uint8_t>(text.begin(), text.end())); }
    void PutBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        Folder().Put(name, bytes);
        GetFileServer()->Rescan();
    }
    void Remove(const std::string& name) {
        std::error_code ignored;
        fs::remove(DataPath(name), ignored);
        GetFileServer()->Rescan();
    }
    std::string DataPath(const std::string& name) const { return Folder().DataPath(name); }

    // The cache image of the shaders, with the header hashes of the data
    // folder as it is now (sources and global.fx written before).
    ShaderCacheImage Image(const std::vector<FixtureShader>& shaders) {
        ShaderCacheImage image;
        image.sourceHash = Manager()->HashShaderSources();
        image.globalHash = MurmurHash2(m_globalFx.data(), m_globalFx.size(), kShaderHashSeed);
        for (const FixtureShader& s : shaders) {
            ShaderCacheEntry e;
            e.code = ShaderImage(s.stage, s.constants);
            e.names = s.keys;
            e.hashes = s.hashes.empty() ? std::vector<uint32_t>(s.keys.size(), 1u) : s.hashes;
            image.entries.push_back(std::move(e));
        }
        return image;
    }
    void PutCache(const std::vector<uint8_t>& bytes) {
        Put("shaders_cache/cacheMap.dat", std::string("\"") + kFixtureCacheName + "\"\n");
        PutBytes("shaders_cache/fixture.sc7", bytes);
    }
    // global.fx, default.fx and the given extra shader sources, then a cache
    // of the default shaders and the given ones.
    void PutShaderData(const std::vector<FixtureShader>& extra = {},
                       const std::vector<std::string>& sources = {"test.fx"}) {
        Put("shaders/global.fx", m_globalFx);
        Put("shaders/default.fx", "// default\n");
        for (const std::string& s : sources)
            Put("shaders/" + s, "// " + s + "\n");
        std::vector<FixtureShader> all = DefaultShaders();
        all.insert(all.end(), extra.begin(), extra.end());
        PutCache(EncodeShaderCache(Image(all)));
    }
    static std::vector<FixtureShader> DefaultShaders() {
        FixtureShader vs;
        vs.stage = gfx::ShaderStage::Vertex;
        vs.constants = {Constant("ViewProjMatrix", 0, 4), Constant("BonesTransform", 30, 3)};
        vs.keys = {"default_v"};
        FixtureShader ps;
        ps.keys = {"default"};
        return {vs, ps};
    }

protected:
    std::string m_globalFx = kFixtureGlobalFx;
};

} // namespace kyv::rend::test
