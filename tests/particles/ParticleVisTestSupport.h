#pragma once
// The particle visualizers' test data: a data folder holding the bundled
// shaders and particle patterns (from the source data), the default
// texture, the default model (a triangle of no copies), the debris model of
// kyvmodel and the particle textures of kyvtexgen; and the helpers that make
// visualizers from block text and particle lists of known particles. Main
// thread only.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MaterialTestSupport.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/ReadBuffers.h"
#include "particles/ParticleBlockList.h"
#include "particles/ParticlePool.h"
#include "particles/ParticleVisualizer.h"
#include "platform/gfx/GfxImage.h"
#include "render/MaterialManager.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "tools/texgen/TexGenParticles.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {

// A8R8G8B8 pixels, rows top first, as a one-level DDS file.
inline std::vector<uint8_t> ParticleDds(uint32_t width, uint32_t height,
                                        const std::vector<uint32_t>& pixels) {
    gfx::ImageData image;
    image.info.width = width;
    image.info.height = height;
    image.info.format = gfx::Format::A8R8G8B8;
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size() && i < size_t(width) * height; ++i)
        for (int k = 0; k < 4; ++k) bytes[i * 4 + size_t(k)] = uint8_t(pixels[i] >> (8 * k));
    image.levels.push_back(std::move(bytes));
    std::vector<uint8_t> out;
    EXPECT_FALSE(gfx::Failed(gfx::EncodeImageFile(image, gfx::ImageFileFormat::Dds, &out)));
    return out;
}

// The texture as kyvtexgen writes it.
inline std::vector<uint8_t> ParticleTextureDds(const texgen::ParticleTexture& t) {
    return ParticleDds(t.frameSize * t.frames, t.frameSize, texgen::ParticlePixels(t));
}

// Fills the folder; the first problem as text (empty when all is there).
inline std::string LayOutParticleFolder(const rend::test::MaterialDataFolder& folder) {
    namespace fs = std::filesystem;
    const fs::path from(KYV_SOURCE_DATA);
    const fs::path to(folder.Data());
    std::error_code error;
    fs::copy(from / "shaders", to / "shaders",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    fs::create_directories(to / "materials/particles", error);
    fs::create_directories(to / "materials/misc", error);
    for (const char* pattern :
         {"particles/Default.mmp", "particles/Additive.mmp", "particles/Models.mmp", "misc/rect2d.mmp"})
        fs::copy_file(from / "materials" / pattern, to / "materials" / pattern,
                      fs::copy_options::overwrite_existing, error);
    if (error) return "copying the bundled data: " + error.message();
    folder.Put("textures/misc/no_texture.dds", ParticleDds(4, 4, std::vector<uint32_t>(16, 0xFFFF00FFu)));
    // A white square: what the pixel tests draw with, so the particles'
    // colours show as they are.
    folder.Put("textures/particles/test_white.dds",
               ParticleDds(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu)));
    for (const texgen::ParticleTexture& t : texgen::kParticleTextures)
        folder.Put(std::string(t.name) + ".dds", ParticleTextureDds(t));

    // The default model: one triangle, a mesh word of 0 (no copies).
    std::vector<modeltool::VertexDesc> v(3);
    v[1].position[0] = 1.0f;
    v[2].position[1] = 1.0f;
    modeltool::ModelFileDesc fallback;
    fallback.meshes.push_back(modeltool::MakeMesh(1, v, {0, 1, 2}));
    folder.Put("models/misc/no_model.mdl", modeltool::WriteModel(fallback));
    folder.Put("models/misc/no_model.mdf", std::string_view("materials\n{\n    material model { }\n}\n"));

    fs::create_directories(to / "models/particles", error);
    fs::copy_file(from / "models/particles/debris.mdf", to / "models/particles/debris.mdf",
                  fs::copy_options::overwrite_existing, error);
    std::string modelError;
    if (!modeltool::WriteDebris(folder.DataPath("models/particles/debris"), modeltool::kDebrisCopies,
                                modelError))
        return "the debris model: " + modelError;
    return error ? "copying the debris skin: " + error.message() : std::string();
}

// A visualizer of the kind made and configured from block text (read as an
// effect file would be, without path names); null when either step
// refuses.
inline std::unique_ptr<ParticleVisualizer> ReadParticleVisualizer(const char* kind, const std::string& block,
                                                                  uint32_t moveType = 3) {
    std::unique_ptr<ParticleVisualizer> vis(ParticleVisualizer::Create(kind, moveType));
    if (!vis) return nullptr;
    Lexan lexan;
    if (!lexan.LoadMemory(block.data(), block.size(), "test.psys")) return nullptr;
    if (!vis->ReadBlock(lexan)) return nullptr;
    return vis;
}

// A list of count particles over its own pool: particle i (in creation
// order) is at (i, 0, 0), white, scale 1, moving up.
class ParticleTestList {
public:
    explicit ParticleTestList(uint32_t count, const Particle& base = Particle{}) {
        EXPECT_TRUE(m_pool.Init());
        Particle start = base;
        if (start.scaleX == 0) start.scaleX = 1024;
        if (start.scaleY == 0) start.scaleY = 1024;
        if (start.color == 0) start.color = 0xFFFFFFFFu;
        EXPECT_TRUE(m_list.Init(&m_pool, start));
        for (uint32_t i = 0; i < count; ++i) {
            Particle* p = m_list.AllocParticle();
            if (p == nullptr) {
                ADD_FAILURE() << "ParticleTestList: particle " << i << " refused";
                return;
            }
            *p = start;
            p->position = Vec3{float(i), 0.0f, 0.0f};
            if (p->velocity.x == 0.0f && p->velocity.y == 0.0f && p->velocity.z == 0.0f)
                p->velocity = Vec3{0.0f, 1.0f, 0.0f};
        }
    }
    ~ParticleTestList() { m_list.ReleaseAll(); }
    ParticleTestList(const ParticleTestList&) = delete;
    ParticleTestList& operator=(const ParticleTestList&) = delete;

    ParticleBlockList& List() { return m_list; }
    operator const ParticleBlockList&() const { return m_list; }

private:
    ParticlePool m_pool;
    ParticleBlockList m_list;
};

// Indexes a laid-out particle folder and builds its shader cache (without the
// GL link check). Empty when ready, else what failed.
inline std::string IndexParticleFolder(rend::test::MaterialDataFolder& folder) {
    if (!folder.Index()) return "the fixture folder is not indexed";
    return rend::test::BuildFixtureCache(folder, /*linkCheck=*/false);
}

// The end of a suite's folder: the file server stops, the folder goes.
inline void ReleaseParticleFolder(rend::test::MaterialDataFolder*& folder) {
    GetFileServer()->Shutdown();
    ReadBuffers::Create();
    folder->RestoreDirectory();
    delete folder;
    folder = nullptr;
}

// The recording device with its materials and the model manager, reading
// patterns and models through the file server (fatal failures as asserts).
inline void StartParticleRecordingDevice() {
    Lexan::SetFileLoader(nullptr);
    ASSERT_TRUE(rend::CreateDevice(128, 128, false));
    ASSERT_GT(rend::GetMaterialManager()->Init(), 0u);
    rend::InitAfterDevice();
    ASSERT_TRUE(rend::BindDeviceToCurrentThread());
    ASSERT_NE(ModelManager::Create(), nullptr);
}

// Stops the model manager StartParticleRecordingDevice made.
inline void StopParticleModels() {
    if (ModelManager::Instance() == nullptr) return;
    ModelManager::Instance()->Shutdown();
    ModelManager::Destroy();
}

} // namespace kyv::test

#endif
