#pragma once
// Fixtures of the scene tests, over levels the level generator describes.
//
// - SceneMemoryFixture: no renderer, no files. LoadInMemory lays a level's
//   zone, portals and checksum chunks out as one chunk-file image and runs
//   the scene's zone-chunk step and the end of a load over it, as
//   Scene::Load would for a zone file without a model, so the level's zones
//   must carry no surfaces or material references (there is no model to
//   point into; the level's geometries and materials are not used). Cheap:
//   use it for everything that needs no geometry or materials.
// - SceneFileFixture: the recording render device over a temporary data
//   folder with the model manager; WriteLevel writes a level's files with
//   levelgen::WriteLevel below data/levels/<name>/ and answers the scene path
//   to hand to Scene::Load. The folder holds no material patterns or
//   shaders: materials fall back to the default pattern (Problems() leaves
//   those lines out).
// Both run GetScene().InitRender() in SetUp and Unload + Shutdown in
// TearDown, and capture the log for the whole test (m_log).
//
// Helpers: levelgen::Box <-> BoundingBox, MakeBox and BoxAround (a
// BoundingBox from its corners or around a centre), MakeTwoZoneLevel (two
// hull zones joined by a portal pair, no surfaces), CapturedLines (the log
// lines of a capture as "LEVEL: text").
//
// The scene is one per process: main thread only, one fixture at a time.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ChunkFile.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/Math.h"
#include "scene/Scene.h"
#include "render/DataFolderFixture.h"
#include "render/ModelManager.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/model/ModelWriter.h"

namespace kyv::test {

inline BoundingBox ToBoundingBox(const levelgen::Box& b) {
    BoundingBox box;
    box.min = Vec3{b[0], b[1], b[2]};
    box.max = Vec3{b[3], b[4], b[5]};
    return box;
}

inline levelgen::Box ToBox(const BoundingBox& b) {
    return {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
}

// The box from (x0, y0, z0) to (x1, y1, z1).
inline BoundingBox MakeBox(float x0, float y0, float z0, float x1, float y1, float z1) {
    return BoundingBox{Vec3{x0, y0, z0}, Vec3{x1, y1, z1}};
}

// The cube of half size `half` around `centre`.
inline BoundingBox BoxAround(const Vec3& centre, float half) {
    return BoundingBox{centre - Vec3{half, half, half}, centre + Vec3{half, half, half}};
}

// Sets a cvar for the object's lifetime and puts the previous value back
// after.
class CvarOverride {
public:
    CvarOverride(const char* name, const char* value) : m_cvar(FindCvar(name)) {
        EXPECT_NE(m_cvar, nullptr) << name;
        if (!m_cvar) return;
        m_previous = m_cvar->GetString();
        m_cvar->SetFromString(value);
    }
    ~CvarOverride() {
        if (m_cvar) m_cvar->SetFromString(m_previous.c_str());
    }
    CvarOverride(const CvarOverride&) = delete;
    CvarOverride& operator=(const CvarOverride&) = delete;

private:
    Cvar* m_cvar;
    std::string m_previous;
};

// A point light at position, fading from falloff to radius.
inline LightDesc MakeLightDesc(const Vec3& position, float falloff, float radius, uint32_t color,
                               uint32_t color2, float intensity) {
    LightDesc desc;
    desc.m_position = position;
    desc.m_falloffStart = falloff;
    desc.m_radius = radius;
    desc.m_color = color;
    desc.m_color2 = color2;
    desc.m_intensity = intensity;
    return desc;
}

// Zone indices, boxes and the portal of MakeTwoZoneLevel.
constexpr uint32_t kTwoZoneWestIndex = 10; // slot 0
constexpr uint32_t kTwoZoneEastIndex = 20; // slot 1
constexpr levelgen::Box kTwoZoneWestBox{0, 0, 0, 10, 10, 10};
constexpr levelgen::Box kTwoZoneEastBox{10, 0, 0, 20, 10, 10};

// Two hull zones side by side along X (west index 10, east index 20), each a
// quad tree of depth 1 (one inner node, four leaves) over its box, joined by
// a portal pair in the plane x = 10 covering y 2..8, z 2..8 (the west zone's
// portal faces -X, the east zone's +X); one checksum block of bytes 1..20.
// No surfaces, no geometry, no materials: fits LoadInMemory.
inline levelgen::LevelDesc MakeTwoZoneLevel() {
    levelgen::LevelDesc level;
    level.name = "two";
    level.zones.push_back(levelgen::MakeBoxZone(kTwoZoneWestIndex, kTwoZoneWestBox, true, 1, "west"));
    level.zones.push_back(levelgen::MakeBoxZone(kTwoZoneEastIndex, kTwoZoneEastBox, true, 1, "east"));
    level.portals.push_back(
        levelgen::MakeAxisPortal(kTwoZoneWestIndex, kTwoZoneEastIndex, 0, 10.0f, 2, 8, 2, 8, -1));
    level.portals.push_back(
        levelgen::MakeAxisPortal(kTwoZoneEastIndex, kTwoZoneWestIndex, 0, 10.0f, 2, 8, 2, 8, +1));
    std::array<uint8_t, 20> block{};
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i + 1);
    level.checksumBlocks.push_back(block);
    return level;
}

// The chunk-file image ("MODEL" version 3) of a level's zone chunks, portals
// chunk (when it has portals) and checksum chunks, in that order, then
// extraChunks.
inline std::vector<uint8_t>
BuildZoneImage(const levelgen::LevelDesc& level,
               const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& extraChunks = {}) {
    std::vector<modeltool::RawChunk> chunks;
    for (const levelgen::ZoneDesc& zone : level.zones)
        chunks.push_back({levelgen::kChunkZone, levelgen::WriteZoneChunk(zone)});
    if (!level.portals.empty())
        chunks.push_back({levelgen::kChunkPortals, levelgen::WritePortalsChunk(level.portals)});
    for (const auto& block : level.checksumBlocks)
        chunks.push_back({levelgen::kChunkChecksum, levelgen::WriteChecksumChunk(block)});
    for (const auto& extra : extraChunks) chunks.push_back({extra.first, extra.second});
    return modeltool::BuildChunkFile(chunks);
}

// What Scene::Load does before reading a level's files: name, folder and
// folder lists from the scene path, counts reset, the checksum's start value
// (the scene must be unloaded).
inline void BeginSceneLoad(const char* scenePath) {
    Scene& scene = GetScene();
    PathString path = scenePath;
    path.NormalizePath();
    scene.m_name.Assign(path.GetBaseName().c_str());
    scene.m_folder.Assign(path.c_str());
    scene.m_folder.Append("\\");
    scene.m_zoneCount = 0;
    scene.m_leafCount = 0;
    scene.m_checksum = kSceneChecksumStart;
    scene.m_wrapOnlyX = false;
    // The folder lists name the scene folder without its closing backslash.
    const FixedString<251> folder = path;
    scene.m_decalFolders.assign(1, folder);
    scene.m_grassFolders.assign(1, folder);
    scene.m_navMeshFolder = folder;
}

// Loads the level into GetScene() from memory (scene path
// "levels/<name>/<name>"): the zone-chunk step over the image, then the end
// of a load. Returns what Scene::LoadZoneChunks returned (false when a ninth
// zone stopped the image's chunks); the end of the load runs either way.
// False without loading when the image is not a chunk file.
inline bool LoadInMemory(const levelgen::LevelDesc& level,
                         const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& extraChunks = {}) {
    const std::vector<uint8_t> image = BuildZoneImage(level, extraChunks);
    const std::string scenePath = "levels/" + level.name + "/" + level.name;
    const std::string zonePath = scenePath + "_zones";
    ChunkFile file;
    if (ChunkFile::Parse(zonePath.c_str(), file, image.data(), image.size()) != CHUNKFILE_OK) {
        ADD_FAILURE() << "LoadInMemory: the image of '" << level.name << "' is not a chunk file";
        return false;
    }
    BeginSceneLoad(scenePath.c_str());
    const bool whole = GetScene().LoadZoneChunks(file, zonePath.c_str(), nullptr);
    GetScene().FinishLoad();
    return whole;
}

// The captured lines of levels as "LEVEL: text", in arrival order.
inline std::vector<std::string> CapturedLines(const LogCapture& log, uint32_t levels) {
    std::vector<std::string> lines;
    for (const LogCapture::Entry& e : log.Entries())
        if ((e.level & levels) != 0) lines.push_back(std::string(LogLevelName(e.level)) + ": " + e.text);
    return lines;
}

// The scene without renderer or files. The log capture lives for the whole
// test, set-up and tear-down included.
class SceneMemoryFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CloseCvarRegistration();
        CreateKernel();
        CreateLogDispatcher();
    }
    void SetUp() override { GetScene().InitRender(); }
    void TearDown() override {
        GetScene().Unload();
        GetScene().Shutdown();
    }

    // The ERROR and FATAL lines so far.
    std::vector<std::string> Problems() const { return CapturedLines(m_log, LOG_ERROR | LOG_FATAL); }

    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
};

inline constexpr char kSceneFileFolder[] = "kyv-scene-files";

// The scene over the recording device, a temporary data folder and the
// model manager. The data folder is emptied before every test and holds the
// engine's fallbacks (the default model and the default texture).
class SceneFileFixture : public rend::test::DataFolderFixture<kSceneFileFolder> {
protected:
    void SetUp() override {
        Folder().ResetData();
        PutFallbacks();
        GetFileServer()->Rescan();
        RenderFixture::SetUp();
        // Text files (.map, skins) come from the data folder too, not from
        // the render fixture's table.
        Lexan::SetFileLoader(nullptr);
        ASSERT_TRUE(rend::CreateDevice(64, 64, false));
        ASSERT_NE(ModelManager::Create(), nullptr);
        GetScene().InitRender();
    }
    void TearDown() override {
        GetScene().Unload();
        GetScene().Shutdown();
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        DataFolderFixture::TearDown();
    }

    // Writes the level's files into data/levels/<name>/ (levelgen::WriteLevel,
    // extraChunks after the level's own chunks), rescans the data folder and
    // returns the scene path for Scene::Load ("levels/<name>/<name>"); empty
    // (one test failure) when the files cannot be written.
    std::string WriteLevel(const levelgen::LevelDesc& level,
                           const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& extraChunks = {}) {
        const std::string relative = "levels/" + level.name;
        std::filesystem::create_directories(Folder().DataPath(relative));
        if (!levelgen::WriteLevel(level, Folder().DataPath(relative), extraChunks)) {
            ADD_FAILURE() << "SceneFileFixture: cannot write level '" << level.name << "'";
            return {};
        }
        GetFileServer()->Rescan();
        return relative + "/" + level.name;
    }

    // Writes any file below data/ and rescans.
    void PutFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        Folder().Put(name, bytes);
        GetFileServer()->Rescan();
    }
    void PutFile(const std::string& name, const std::string& text) {
        Folder().Put(name, std::string_view(text));
        GetFileServer()->Rescan();
    }

    // The ERROR and FATAL lines so far, but for the material system's lines
    // about the patterns and shaders this data folder does not carry (a
    // level's materials fall back to the default pattern, which has no
    // shader here either).
    std::vector<std::string> Problems() const {
        static const char* const kNoPatterns[] = {
            "ERROR: Can't find material pattern ",
            "ERROR: Could not open shader file ",
            "ERROR: Validation of technique ",
            // The scene's start-up loads the static reflection cube map,
            // which this folder does not carry either.
            "ERROR: texmap failed to load: textures\\cubemaps\\reflection_for_dynamics",
            "ERROR: parameter 'UserParam0_Float4' missing or not perInstance/perMaterial in "
            "'defaultmaterial'",
        };
        std::vector<std::string> lines;
        for (const std::string& line : CapturedLines(m_log, LOG_ERROR | LOG_FATAL)) {
            bool noise = false;
            for (const char* prefix : kNoPatterns) noise = noise || line.rfind(prefix, 0) == 0;
            if (!noise) lines.push_back(line);
        }
        return lines;
    }

private:
    // The default model (a triangle, one magenta material) and the default
    // texture: a missing model or texture falls back to them quietly.
    static void PutFallbacks() {
        std::vector<modeltool::VertexDesc> v(3);
        v[1].position[0] = 1.0f;
        v[2].position[1] = 1.0f;
        modeltool::ModelFileDesc model;
        model.meshes.push_back(modeltool::MakeMesh(1, v, {0, 1, 2}));
        Folder().Put("models/misc/no_model.mdl", modeltool::WriteModel(model));
        Folder().Put("models/misc/no_model.mdf",
                     std::string_view("materials\n{\n    material model { }\n}\n"));
        Folder().Put("textures/misc/no_texture.tga",
                     levelgen::EncodeCheckerTexture(8, 0xFFFF00FFu, 0xFF000000u));
    }
};

} // namespace kyv::test
