// Writes the binary seeds of the fuzz corpus with the engine's own writers, so
// they are real files of each format; a few damaged copies go beside them.
//   kyv_fuzz_seeds <corpus folder>
// So are the texts the engine's tools write (scene files, cache maps); other
// text seeds are kept in the corpus as written by hand.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <lua.hpp>

#include "FuzzSupport.h"
#include "core/BinaryBuffer.h"
#include "core/ChunkFile.h"
#include "core/PackageWriter.h"
#include "platform/gfx/GfxFormat.h"
#include "platform/gfx/GfxImage.h"
#include "platform/gfx/GfxShader.h"
#include "particles/AttractorFactory.h"
#include "particles/ParticleBlockList.h"
#include "particles/ParticlePool.h"
#include "particles/ParticleTrails.h"
#include "particles/ParticlesStorage.h"
#include "scene/Scene.h"
#include "creatures/creatures/BaseCharacter.h"
// --- bridge
#include "creatures/creatures/Cocoon.h"
#include "creatures/creatures/PlayerStateEntities.h"
// --- end bridge
// --- hunter
#include "creatures/classes/Hunter.h"
// --- end hunter
// --- legik
#include "creatures/classes/SoldierLegIK.h"
// --- end legik
// --- explorer
#include "creatures/classes/Explorer.h"
// --- end explorer
// --- sparg
#include "creatures/classes/Sparg.h"
// --- end sparg
// --- terminator
#include "creatures/classes/Terminator.h"
#include "world/entity/StateNames.h"
// --- end terminator
// --- kamikadze
#include <cmath>

#include "creatures/classes/Kamikadze.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "world/entity/DamageInfo.h"
// --- end kamikadze
// --- marauder
#include "creatures/classes/Marauder.h"
// --- end marauder
// --- surgeon
#include "creatures/classes/Parasite.h"
#include "creatures/classes/Surgeon.h"
// --- end surgeon
// --- gunner
#include <cmath>

#include "creatures/classes/Gunner.h"
// --- end gunner
// --- sentry
#include "creatures/classes/Disrupter.h"
#include "creatures/classes/SentryGun.h"
// --- end sentry
// --- colossus
#include "creatures/classes/Colossus.h"
// --- end colossus
// --- annihilator
#include "creatures/classes/Annihilator.h"
// --- end annihilator
// --- spawner
#include <climits>

#include "creatures/monsters/MonsterSpawner.h"
// --- end spawner
// --- turret
#include "creatures/props/Turret.h"
// --- end turret
// --- fx
#include "creatures/props/BeamEntity.h"
#include "creatures/props/BulletLauncherEntity.h"
#include "creatures/props/StaticShield.h"
#include "world/entity/FlareInstance.h"
// --- end fx
// --- movers
#include <memory>

#include "creatures/props/Elevator.h"
#include "creatures/props/SimpleDoor.h"
#include "world/entity/StateNames.h"
// --- end movers
// --- switches
#include "creatures/props/SwitchLever.h"
#include "creatures/props/Valve.h"
// --- end switches
// --- buttongen
#include "creatures/props/Generator.h"
#include "creatures/props/MonsterButton.h"
// --- end buttongen
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterMemory.h"
#include "creatures/monsters/Squad.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/props/Items.h"
#include "creatures/weapons/Firearms.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/Grenade.h"
#include "creatures/weapons/Shield.h"
// --- bolt
#include "creatures/weapons/DisrupterProjectile.h"
#include "scene/Scene.h"
// --- end bolt
#include "creatures/weapons/SlashTail.h"
#include "creatures/weapons/WeaponBase.h"
#include "creatures/zombies/Zombie.h"
#include "creatures/zombies/ZombieVariants.h"
// --- soldier
#include "creatures/classes/Soldier.h"
// --- end soldier
#include "CheckpointNetFuzzFixture.h"
#include "EntityStateFuzzFixture.h"
#include "FlagStateFuzzFixture.h"
#include "NetStateFuzzFixture.h"
#include "ParticleFuzzEffects.h"
#include "RaceObjectsFuzzFixture.h"
#include "SaveGameFuzzFixture.h"
#include "SnapshotFuzzFixture.h"
#include "cameras/OrthoCamera.h"
#include "cameras/PlayerView.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "entities/AmbientSound.h"
#include "entities/Artifact.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/EnvBeam.h"
#include "entities/EnvFog.h"
#include "entities/EnvSoundscape.h"
#include "entities/EnvironmentSettings.h"
#include "entities/Lightning.h"
#include "entities/PhysExplosion.h"
#include "entities/PhysJoints.h"
#include "entities/PointLight.h"
#include "entities/PointTeleport.h"
#include "entities/Projector.h"
#include "entities/RoadTrain.h"
#include "entities/SimpleGib.h"
#include "entities/SkyDome.h"
#include "entities/Snowstorm.h"
#include "entities/Tornado.h"
#include "entities/TriggerEntities.h"
#include "entities/Vegetation.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "net/NetGame.h"
#include "net/NetScriptValues.h"
#include "net/NetworkSystem.h"
#include "platform/online/OnlineAchievements.h"
#include "render/MaterialManager.h"
#include "render/Sequence.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules.h"
#include "rules/GameplayRules_CaptureFlag.h"
#include "rules/GameplayRules_ChaseFlag.h"
#include "rules/GameplayRules_DestructionZone.h"
#include "rules/GameplayRules_Race.h"
#include "rules/GameplayRules_Ravock.h"
#include "rules/GameplayRules_ReturnFlag.h"
#include "rules/RulesMessages.h"
#include "rules/RulesStatistics.h"
#include "script/ScriptServer.h"
#include "tests/world/AnimatedTestModels.h"
#include "tools/camgen/CamGen.h"
#include "tools/font/TrueTypeEdit.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenIrradiance.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "tools/model/ModelWriter.h"
#include "tools/navgen/NavGen.h"
#include "tools/psysgen/PsysBlocks.h"
#include "tools/shaders/ShaderTool.h"
#include "tools/soundgen/SoundGen.h"
#include "tools/uigen/UiGen.h"
#include "tools/videogen/VideoGen.h"
#include "ui/anim/SpriteTrack.h"
#include "world/ai/MoveTester.h"
#include "world/ai/NavMesh.h"
#include "world/ai/Sentence.h"
#include "world/ai/WorldGraph.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/BreakableEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityIdList.h"
#include "world/entity/Flare.h"
#include "world/entity/FlareInstance.h"
#include "world/entity/GameClasses.h"
#include "world/entity/PathObject.h"
#include "world/entity/SpawnSpot.h"
#include "world/entity/TagPoint.h"
#include "world/game/GameLogic.h"
#include "world/player/NetPlayers.h"
#include "world/player/PlayerUserInfo.h"
#include "world/player/Profile.h"

using namespace kyv;
using Bytes = std::vector<uint8_t>;

namespace {

std::string g_corpus;
int g_written = 0;

void Put(const std::string& relative, const Bytes& bytes) {
    const std::string path = g_corpus + "/" + relative;
    if (!fuzz::WriteFile(path, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "kyv_fuzz_seeds: cannot write '%s'\n", path.c_str());
        std::exit(1);
    }
    ++g_written;
}

Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Pattern(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = (x & 3) ? uint8_t("track wheel engine "[i % 19]) : uint8_t(x >> 24);
    }
    return out;
}

Bytes Package(uint32_t blockSize, const std::vector<std::pair<const char*, Bytes>>& files) {
    PackageWriter writer(blockSize);
    uint64_t time = 0x01D0000000000000ull;
    for (const auto& [name, data] : files) writer.AddFile(name, data.data(), uint32_t(data.size()), time++);
    PackageImage image;
    Bytes data, head;
    if (!writer.Build(&image, &data) || !EncodePackageHead(image, &head)) {
        std::fprintf(stderr, "kyv_fuzz_seeds: package: %s\n", writer.GetError().c_str());
        std::exit(1);
    }
    head.insert(head.end(), data.begin(), data.end());
    return head;
}

void Packages() {
    // Stored, one stream and several blocks (the block size is kept small).
    const Bytes mixed = Package(512, {{"Textures/Wall.dds", Pattern(300, 1)},
                                      {"empty.txt", {}},
                                      {"levels\\big.lvl", Pattern(1800, 2)},
                                      {"noise.bin", Bytes{0x9F, 0x01, 0x77}}});
    Put("package/mixed.pak", mixed);
    Put("package/empty.pak", Package(512, {}));
    Put("package/one.pak", Package(4096, {{"a.txt", Text("alpha alpha alpha alpha")}}));
    Bytes cut = mixed;
    cut.resize(cut.size() / 2);
    Put("package/truncated.pak", cut);
    Bytes count = mixed;
    count[12] ^= 1; // the entry count no longer matches the check word
    Put("package/bad_count.pak", count);
}

void ChunkFiles() {
    ChunkFileWriter writer;
    writer.SetTypeName("CAMERAS");
    const int32_t a = writer.AddChunk(1);
    const int32_t b = writer.AddChunk(2);
    writer.AddChunk(7); // no data
    const Bytes first = Pattern(40, 3);
    writer.WriteChunkData(uint32_t(a), uint32_t(first.size()), first.data());
    writer.WriteChunkData(uint32_t(b), 5, "hello");
    Bytes image(writer.GetFileSize());
    writer.Serialize(image.data());
    Put("chunkfile/cameras.chunks", image);

    writer.SetTypeName("EMPTY");
    writer.SetVersion(9);
    Bytes empty(writer.GetFileSize());
    writer.Serialize(empty.data());
    Put("chunkfile/empty.chunks", empty);

    writer.SetByteSwap(true);
    writer.SetTypeName("SWAPPED");
    writer.WriteChunkData(uint32_t(writer.AddChunk(3)), 4, "abcd");
    Bytes swapped(writer.GetFileSize());
    writer.Serialize(swapped.data());
    Put("chunkfile/swapped.chunks", swapped);

    Bytes far = image;
    far[40] = 0xF0; // the directory offset points past the end
    Put("chunkfile/bad_directory.chunks", far);
    Bytes chunk = image;
    const uint32_t directory = uint32_t(chunk[40]) | uint32_t(chunk[41]) << 8;
    chunk[directory + 4] = 0xFF; // the first chunk's size runs past the end
    Put("chunkfile/bad_chunk_size.chunks", chunk);
}

void Images() {
    using namespace kyv::gfx;
    auto plain = [](Format format, uint32_t w, uint32_t h, uint32_t levels) {
        ImageData img;
        img.info.width = w;
        img.info.height = h;
        img.info.format = format;
        img.info.mipLevels = levels;
        for (uint32_t l = 0; l < levels; ++l) {
            const uint32_t lw = w >> l ? w >> l : 1, lh = h >> l ? h >> l : 1;
            img.levels.push_back(Pattern(LevelSize(format, lw, lh), l + 7));
        }
        return img;
    };
    auto encode = [](const ImageData& img, ImageFileFormat format, const char* name) {
        Bytes out;
        if (EncodeImageFile(img, format, &out) != kOk) {
            std::fprintf(stderr, "kyv_fuzz_seeds: cannot encode %s\n", name);
            std::exit(1);
        }
        Put(std::string("image/") + name, out);
        return out;
    };
    encode(plain(Format::A8R8G8B8, 8, 4, 3), ImageFileFormat::Dds, "argb_mips.dds");
    encode(plain(Format::Dxt1, 8, 8, 1), ImageFileFormat::Dds, "dxt1.dds");
    encode(plain(Format::Dxt5, 4, 4, 1), ImageFileFormat::Dds, "dxt5.dds");
    encode(plain(Format::R5G6B5, 4, 2, 1), ImageFileFormat::Dds, "r5g6b5.dds");

    ImageData cube = plain(Format::A8R8G8B8, 4, 4, 1);
    cube.info.resourceType = ResourceType::CubeTexture;
    cube.faces = 6;
    for (int f = 1; f < 6; ++f) cube.levels.push_back(Pattern(64, 20 + f));
    encode(cube, ImageFileFormat::Dds, "cube.dds");

    ImageData volume = plain(Format::A8R8G8B8, 4, 4, 1);
    volume.info.resourceType = ResourceType::VolumeTexture;
    volume.info.depth = 2;
    volume.levels[0] = Pattern(4 * 4 * 2 * 4, 30);
    encode(volume, ImageFileFormat::Dds, "volume.dds");

    const ImageData small = plain(Format::A8R8G8B8, 5, 3, 1);
    encode(small, ImageFileFormat::Tga, "small.tga");
    encode(small, ImageFileFormat::Bmp, "small.bmp");
    encode(small, ImageFileFormat::Jpg, "small.jpg");
    const Bytes png = encode(small, ImageFileFormat::Png, "small.png");
    Bytes cut = png;
    cut.resize(cut.size() - 9);
    Put("image/truncated.png", cut);
    Bytes wrongSize = encode(plain(Format::A8R8G8B8, 4, 4, 1), ImageFileFormat::Dds, "plain.dds");
    wrongSize[16] = 0x40; // wider than the data
    Put("image/too_wide.dds", wrongSize);
}

// One binary-buffer seed: the operation count, the operations, the content.
void BufferSeed(const char* name, const Bytes& ops, const BinaryBuffer& content) {
    Bytes out;
    out.push_back(uint8_t(ops.size()));
    out.insert(out.end(), ops.begin(), ops.end());
    out.insert(out.end(), content.GetData(), content.GetData() + content.GetSize());
    Put(std::string("binarybuffer/") + name, out);
}

void BinaryBuffers() {
    BinaryBuffer state;
    state.WriteValue(uint32_t(3));
    state.WriteString("vehicle");
    Matrix4 m{};
    state.WriteMatrix43(m);
    state.WriteByte(7);
    state.WriteStdString(std::string(300, 'k')); // longer than a C-string destination
    // Reads in the order written: a word, a C string, a matrix, a byte, a long string.
    BufferSeed("saved_state.bin", {0x00, 0x03, 0x02, 0x09, 0x05}, state);
    // The same read as small C strings, past the end, then rewound and resized.
    BufferSeed("overrun.bin", {0x24, 0x24, 0x04, 0x3E, 0x05, 0x07, 0x87, 0x03, 0x03}, state);
    BinaryBuffer lying;
    lying.WriteValue(uint32_t(0xFFFFFFF0u)); // a length far beyond the data
    lying.Write("abc", 3);
    BufferSeed("huge_length.bin", {0x05, 0x07, 0x03, 0x07, 0x04}, lying);
}

// Shader caches: header hashes 0 (what the target's manager loads), images
// of both stages, several names on one entry, a stale name, and damaged copies.
void ShaderCaches() {
    using namespace kyv::rend;
    auto image = [](gfx::ShaderStage stage, const char* name) {
        gfx::ShaderCode code;
        code.stage = stage;
        code.constants.push_back({name, gfx::RegisterSet::Float4, 0, 1});
        code.source = "void main() {}";
        return gfx::EncodeShaderCode(code);
    };
    ShaderCacheImage cache;
    cache.entries.push_back({image(gfx::ShaderStage::Vertex, "ViewProjMatrix"), {"default_v"}, {7}});
    cache.entries.push_back({image(gfx::ShaderStage::Pixel, "UserParam0_Float4"), {"default", "rect2d", "rect2d A=1"}, {7, 8, 9}});
    cache.entries.push_back({Bytes(20, 0xAB), {"odd size"}, {1}});
    const Bytes good = EncodeShaderCache(cache);
    Put("shadercache/three_entries.sc7", good);
    Bytes cut = good;
    cut.resize(cut.size() - 5);
    Put("shadercache/truncated.sc7", cut);
    Bytes sums = good;
    sums[sums.size() - 8] ^= 1; // the last entry's name count
    Put("shadercache/bad_sums.sc7", sums);
    cache.entries[0].hashes = {0};
    cache.sourceHash = 0x1234;
    Put("shadercache/stale_name.sc7", EncodeShaderCache(cache));
    Put("shadercache/header_only.sc7", EncodeShaderCache(ShaderCacheImage{}));
}

// Irradiance volumes of the two zones the irdfile target loads (indices 10
// and 20, boxes from x = 0 and x = 10, 10 units each): every cell type with
// its selectors and mirror bits, then damaged copies.
levelgen::IrradianceRecordDesc IrradianceGrid(uint32_t zoneIndex, float originX) {
    levelgen::IrradianceRecordDesc record;
    record.zoneIndex = zoneIndex;
    record.invCellSize = {0.4f, 0.2f, 0.2f};
    record.origin = {originX, 0.0f, 0.0f};
    record.size = {4, 2, 2};
    for (uint32_t s = 0; s < 8; ++s)
        record.samples.push_back(levelgen::MakeIrradianceSample(
            {0, 0.1f * float(s), 0, 0.2f}, {0.05f * float(s), 0, 0, 0.3f}, {0, 0, 0.5f, 0.1f}, float(s)));
    const uint32_t flags[16] = {1,      0x2002, 0x4002, 0x8002, 0x2003, 0x4203, 0x8803, 0x2004,
                                0x4604, 0x8004, 0x2005, 0x8E05, 0x2006, 0x4006, 0x8A07, 0xE08};
    for (uint32_t c = 0; c < 16; ++c) {
        levelgen::IrradianceCellDesc cell;
        cell.flags = flags[c];
        for (uint16_t k = 0; k < 8; ++k) cell.samples[k] = uint16_t((k + c) % 8);
        record.cells.push_back(cell);
    }
    return record;
}

void IrradianceFiles() {
    levelgen::IrradianceFileDesc file;
    file.records = {IrradianceGrid(10, 0.0f), IrradianceGrid(20, 10.0f)};
    const Bytes good = levelgen::EncodeIrradianceFile(file);
    Put("irdfile/two_zones.ird", good);

    levelgen::IrradianceFileDesc one;
    one.records = {IrradianceGrid(20, 10.0f)};
    one.records[0].samples.clear(); // a grid without samples: the default sample
    Put("irdfile/no_samples.ird", levelgen::EncodeIrradianceFile(one));

    Bytes cut = good;
    cut.resize(cut.size() - 7); // the last record's cells run past the end
    Put("irdfile/cut_short.ird", cut);

    levelgen::IrradianceFileDesc broken = file;
    broken.records[0].sampleCount = 0xFFFFFFFFu;
    Put("irdfile/sample_count.ird", levelgen::EncodeIrradianceFile(broken));
    broken = file;
    broken.records[0].size = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    Put("irdfile/cell_count.ird", levelgen::EncodeIrradianceFile(broken));
    broken = file;
    broken.records[1].cells[3].samples[7] = 0xFFFF; // a corner past the samples
    broken.records[1].cells[4].flags = 3;           // a triangle without a selector
    Put("irdfile/bad_cells.ird", levelgen::EncodeIrradianceFile(broken));
    broken = file;
    broken.records.insert(broken.records.begin(), IrradianceGrid(99, 0.0f)); // no such zone
    Put("irdfile/unknown_zone.ird", levelgen::EncodeIrradianceFile(broken));
    broken = file;
    broken.recordCount = 0x7FFFFFFFu;
    Put("irdfile/record_count.ird", levelgen::EncodeIrradianceFile(broken));
    broken = file;
    broken.version = 2;
    Put("irdfile/version_2.ird", levelgen::EncodeIrradianceFile(broken));
}

// Landscapes: two sectors with layers (flag and no flag), a description-less
// one, and damaged copies (version, cell size, a sector past the grid, an
// index past the sector, a run past the list, a cut).
void LandscapeFiles() {
    levelgen::LandscapeDesc land = levelgen::MakeLandscape(64, 32, 2.0f, 0.25f, -0.5f);
    land.wrapHeightStep = 3.0f;
    levelgen::SetLandscapeSurface(land, 5, 5, 1);
    levelgen::SetLandscapeSurface(land, 64, 32, 7);
    std::vector<uint16_t> strip;
    for (uint16_t i = 0; i < 12; ++i) strip.push_back(uint16_t(i % 2 == 0 ? i / 2 : 33 + i / 2));
    levelgen::AddLandscapeLayer(land.sectors[0], 0, strip, true);
    levelgen::AddLandscapeLayer(land.sectors[0], 1, strip);
    levelgen::AddLandscapeLayer(land.sectors[1], 0, strip);
    Put("landfile/two_sectors.land", levelgen::WriteLandscapeFile(land));
    Put("landfile/one_sector.land", levelgen::WriteLandscapeFile(levelgen::MakeLandscape(32, 32, 1.0f)));

    levelgen::LandscapeDesc broken = land;
    broken.version = 3;
    Put("landfile/version_3.land", levelgen::WriteLandscapeFile(broken));
    broken = land;
    broken.cellSize = -1.0f;
    Put("landfile/cell_size.land", levelgen::WriteLandscapeFile(broken));
    broken = land;
    broken.sectors[1].firstColumn = 48;
    Put("landfile/sector_outside.land", levelgen::WriteLandscapeFile(broken));
    broken = land;
    broken.sectors[1].indices[3] = 1153;
    Put("landfile/index_1153.land", levelgen::WriteLandscapeFile(broken));
    broken = land;
    broken.sectors[0].layerIndexCounts[1] = 13;
    Put("landfile/run_past_list.land", levelgen::WriteLandscapeFile(broken));
    broken = land;
    broken.sectors[0].layerCountOverride = 9;
    Put("landfile/nine_layers.land", levelgen::WriteLandscapeFile(broken));
    broken = land;
    broken.surfaceFile = "levels/fuzz/surfaces.txt";
    broken.terminateName = false;
    Put("landfile/name_unterminated.land", levelgen::WriteLandscapeFile(broken));
    Bytes cut = levelgen::WriteLandscapeFile(land);
    cut.resize(cut.size() - 9);
    Put("landfile/cut_short.land", cut);
}

// Zone files (scenezonefile): three box zones side by side along Z
// (indices 10, 20, 30) with nine portals in one doorway at x = 8, from each
// zone to each, itself included: a cycle that branches three ways at every
// level of the visibility walk from the first zone's centre.
void SceneZoneFiles() {
    std::vector<modeltool::RawChunk> chunks;
    for (uint32_t i = 0; i < 3; ++i) {
        const float z0 = 10.0f * float(i);
        chunks.push_back({levelgen::kChunkZone, levelgen::WriteZoneChunk(levelgen::MakeBoxZone(
                                                    10 * (i + 1), {0, 0, z0, 10, 10, z0 + 10}, true, 1))});
    }
    chunks.push_back({levelgen::kChunkPortals, levelgen::WritePortalsChunk(levelgen::MakePortalCycle(
                                                   {10, 20, 30}, 0, 8.0f, 2, 8, 2, 8, -1))});
    Put("scenezonefile/regressions/portal_cycle.mdl", modeltool::BuildChunkFile(chunks));
}

// A bundled face: the laid-out data's copy, else the system's.
Bytes BundledFace(const char* file) {
    std::string path = std::string(KYV_LAID_OUT_DATA) + "/fonts/ttf/" + file;
    if (!std::filesystem::exists(path)) path = std::string("/usr/share/fonts/truetype/dejavu/") + file;
    std::ifstream in(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.empty()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: cannot read the face '%s'\n", path.c_str());
        std::exit(1);
    }
    return bytes;
}

Bytes Subset(const char* file, const std::u32string& characters, const char* family, const char* style) {
    Bytes face = ttfedit::SubsetFace(BundledFace(file), characters, family, style);
    if (face.empty()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: cannot cut down the face '%s'\n", file);
        std::exit(1);
    }
    return face;
}

// The bundled faces cut down to a few glyphs each (with a composite one, and
// the hinting programs), a two-face collection, and the damaged files the
// glyph layer once spent seconds on.
void TrueTypeFaces() {
    const Bytes sans = Subset("DejaVuSans.ttf", U" &?Aa\u00E9", "DejaVu Sans", "Book");
    const Bytes bold = Subset("DejaVuSans-Bold.ttf", U" Bb!", "DejaVu Sans", "Bold");
    Put("ttfface/sans_subset.ttf", sans);
    Put("ttfface/sans_bold_subset.ttf", bold);
    Put("ttfface/mono_subset.ttf", Subset("DejaVuSansMono.ttf", U" Mm0", "DejaVu Sans Mono", "Book"));
    Put("ttfface/sans_pair.ttc", ttfedit::MakeCollection({sans, bold}, 2, false));
    // As many entries, every one opening the face, as FreeType takes for the
    // file's size (32 bytes an entry).
    const uint32_t claimed = uint32_t((sans.size() + 12) / 28);
    Put("ttfface/regressions/collection_claims_more_faces_than_slots.ttc",
        ttfedit::MakeCollection({sans}, claimed, true));
    Bytes far = sans;
    if (!ttfedit::ReplaceGlyphWithTriangle(far, U'&', 32000)) {
        std::fprintf(stderr, "kyv_fuzz_seeds: cannot damage the face's '&'\n");
        std::exit(1);
    }
    Put("ttfface/regressions/glyph_far_beyond_its_cell.ttf", far);
}

} // namespace

// Scene files as the level generator writes them, for the levelmap target's
// level "fuzz" (its zone file is fuzz_zones).
void LevelMaps() {
    levelgen::LevelDesc grid = levelgen::MakeGridLevel(2, 1, 16.0f);
    grid.name = "fuzz";
    Put("levelmap/grid.map", Text(levelgen::MapText(grid)));
    levelgen::LevelDesc demo = levelgen::MakeDemoLevel();
    demo.name = "fuzz";
    Put("levelmap/demo_lines.map", Text(levelgen::MapText(demo)));
    levelgen::LevelDesc every = grid;
    every.mapLines = {"wrap_only_x",
                      "water_zones {",
                      "  1 2 3",
                      "}",
                      "nav_mesh levels\\fuzz\\nav",
                      "decals levels\\fuzz\\extra\\decals.dat",
                      "grass levels\\fuzz\\more\\grass.dat",
                      "zone levels\\fuzz\\fuzz_zones",
                      "unknown_keyword 12"};
    Put("levelmap/every_keyword.map", Text(levelgen::MapText(every)));
    levelgen::LevelDesc refused = grid;
    refused.mapLines = {"zone ..\\..\\outside", "decals /abs/decals.dat", "grass C:\\grass.dat",
                        "nav_mesh \\\\server\\nav", "decals levels\\..\\..\\decals.dat"};
    Put("levelmap/refused_names.map", Text(levelgen::MapText(refused)));
    levelgen::LevelDesc many = grid;
    for (int i = 0; i < 10; ++i) {
        many.mapLines.push_back("decals levels\\d" + std::to_string(i) + "\\decals.dat");
        many.mapLines.push_back("grass levels\\g" + std::to_string(i) + "\\grass.dat");
        many.mapLines.push_back("zone fuzz_zones");
    }
    Put("levelmap/past_the_limits.map", Text(levelgen::MapText(many)));
}

// Cache maps as the shader tool writes them, naming the cachemap target's
// caches: the folder's own, the packaged one, and the build's name (missing
// there).
void CacheMaps() {
    Put("cachemap/folder_cache.dat", Text(shadertool::CacheMapText("shaders_cache\\fuzz.sc7")));
    Put("cachemap/packed_cache.dat", Text(shadertool::CacheMapText("shaders_cache/packed.sc7")));
    Put("cachemap/build_name.dat", Text(shadertool::CacheMapText(shadertool::kCacheDataName)));
}

// The audio engine's files as the sound generator writes them: the demo
// settings, a bank of a PCM, a looping Vorbis and a stereo wave, and a sound
// bank with variations and curves.
void AudioFiles() {
    using namespace kyv::audio;
    Put("audiosettings/demo.xgs", soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings()));
    GlobalSettingsDesc few;
    few.categories = {{"Default", -3.0f}};
    few.variables = {{"SoundVolume", VariableScope::Cue, 1.0f, 0.0f, 2.0f}};
    Put("audiosettings/one_category.xgs", soundgen::WriteGlobalSettings(few));

    soundgen::WaveSource pcm, vorbis, stereo;
    pcm.name = "pcm";
    pcm.samples = soundgen::Sine(440.0f, 0.01f, 44100, 0.5f);
    vorbis.name = "vorbis";
    vorbis.codec = WaveCodec::Vorbis;
    vorbis.vorbisQuality = -0.1f;
    vorbis.sampleRate = 22050;
    vorbis.samples = soundgen::Sine(660.0f, 0.05f, 22050, 0.5f);
    vorbis.loopStart = 200;
    vorbis.loopLength = 400;
    stereo.name = "stereo";
    stereo.channels = 2;
    stereo.samples = soundgen::Noise(0.005f, 44100, 0.3f, 9);
    Put("wavebank/three_waves.xwb", soundgen::WriteWaveBank("fuzz", {pcm, vorbis, stereo}));
    Put("wavebank/pcm_only.xwb", soundgen::WriteWaveBank("fuzz", {pcm}));

    SoundBankDesc bank;
    bank.name = "fuzz_sounds";
    bank.waveBanks = {"common", "elsewhere"};
    CueDesc plain;
    plain.name = "plain";
    plain.category = "Default";
    plain.variations = {{0, 0}};
    CueDesc full;
    full.name = "full";
    full.category = "Music";
    full.volumeDb = -6.0f;
    full.pitch = 1.25f;
    full.loop = true;
    full.releaseTime = 0.01f;
    full.variationMode = VariationMode::Random;
    full.variations = {{0, 0}, {0, 1}, {1, 0}};
    full.curves = {{"Distance", CurveTarget::VolumeDb, {{0.0f, 0.0f}, {100.0f, -40.0f}}},
                   {"OrientationAngle", CurveTarget::Pitch, {{0.0f, 1.0f}, {90.0f, 0.8f}, {180.0f, 1.2f}}}};
    bank.cues = {plain, full};
    Put("soundbank/two_cues.xsb", soundgen::WriteSoundBank(bank));
}

// Small videos of each kind the generator makes: VP8 with its tone, lossless
// FFV1, sound alone, and a VP8 stream whose frames change size; and a
// playlist naming another file.
void VideoFiles() {
    videogen::VideoRecipe vp8;
    vp8.width = 32;
    vp8.height = 24;
    vp8.frameCount = 6;
    vp8.fieldFrames = 2;
    vp8.soundRate = 8000;
    Put("videofile/vp8_tone.webm", videogen::WriteVideo(vp8, nullptr));
    videogen::VideoRecipe lossless = vp8;
    lossless.codec = videogen::VideoCodec::Ffv1;
    lossless.toneHz = 0.0;
    Put("videofile/ffv1.mkv", videogen::WriteVideo(lossless, nullptr));
    videogen::VideoRecipe soundOnly = vp8;
    soundOnly.withVideo = false;
    Put("videofile/sound_only.webm", videogen::WriteVideo(soundOnly, nullptr));
    videogen::VideoRecipe resized = vp8;
    resized.toneHz = 0.0;
    resized.resizeFrame = 3;
    resized.resizeWidth = 16;
    resized.resizeHeight = 16;
    Put("videofile/resized.webm", videogen::WriteVideo(resized, nullptr));
    // A playlist that names another file: the reader must not open it.
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n/etc/hostname\n#EXT-X-ENDLIST\n";
    Put("videofile/playlist.m3u8", Bytes(playlist.begin(), playlist.end()));
}

Bytes BufferBytes(const BinaryBuffer& buffer) { return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize()); }

// Saved particle lists: one empty block, two blocks (128 and 3) after deaths,
// and damaged copies (a count over 128, counts that do not add up, cut short).
void ParticleLists() {
    ParticlePool pool;
    if (!pool.Init()) std::exit(1);
    Particle def;
    def.ageRate = 1.5f;
    def.color = 0xFF204080u;
    def.scaleX = def.scaleY = 1024;
    ParticleBlockList list;
    list.Init(&pool, def);
    BinaryBuffer empty;
    list.Write(empty);
    Put("particleblocks/empty.bin", BufferBytes(empty));
    for (int i = 0; i < 131; ++i) {
        Particle* p = list.AllocParticle();
        p->position = Vec3{float(i), 1.0f, -float(i)};
        p->age = uint16_t(i * 500);
    }
    BinaryBuffer two;
    list.Write(two);
    Bytes twoBytes = BufferBytes(two);
    Put("particleblocks/two_blocks.bin", twoBytes);
    Bytes over = twoBytes;
    over[4] = 129; // the first block's count
    Put("particleblocks/count_over_128.bin", over);
    Bytes mismatch = twoBytes;
    mismatch[mismatch.size() - 52] ^= 1; // the particle count
    Put("particleblocks/counts_differ.bin", mismatch);
    Put("particleblocks/cut_short.bin", Bytes(twoBytes.begin(), twoBytes.begin() + 700));
    list.ReleaseAll();
}

// Effect blocks: the emitters, and every ninth attractor keyword of the
// factory's table (a spread over targets, sources and modes), each with its
// sample block; one file holds three plane blocks that share their plane.
void PsysBlocks() {
    for (const char* kind : {"omni_emitter", "direct_emitter"})
        Put(std::string("psysblock/") + kind + ".txt", Text(std::string(kind) + " " + psysgen::SampleEmitterBlock(kind)));
    const auto keywords = GetAttractorKeywords();
    for (size_t i = 0; i < keywords.size(); i += 9) {
        const std::string name = keywords[i].name;
        Put("psysblock/" + name + ".txt", Text(name + " " + psysgen::SampleAttractorBlock(name.c_str())));
    }
    Put("psysblock/planes.txt", Text("plane { normal ( 0 0 1 ) } plane { point ( 0 2 0 ) } plane { resilience 2 }"));
}

// Saved trail records: three trails that have followed their particles,
// none, and damaged copies (over 300 entries, a ring index of 8, a point
// count of 0, cut inside an entry).
void TrailRecords() {
    ParticlePool pool;
    if (!pool.Init()) std::exit(1);
    Particle def;
    def.ageRate = 1.0f;
    def.color = 0xC0FF8020u;
    def.scaleX = def.scaleY = 700;
    ParticleBlockList list;
    list.Init(&pool, def);
    TrailRecordPool records;
    ParticleTrails trails;
    trails.AttachRecord(records, &list);
    BinaryBuffer none;
    trails.SaveRecord(none, list);
    Put("trailrecord/empty.bin", BufferBytes(none));
    for (int i = 0; i < 3; ++i) {
        Particle* p = list.AllocParticle();
        p->position = Vec3{float(i), 0.0f, 0.0f};
        p->velocity = Vec3{0.0f, 4.0f, float(i)};
    }
    trails.AddTrails(list, 3);
    for (int frame = 0; frame < 12; ++frame) {
        ParticleBlockEntry& entry = list.GetEntry(0);
        for (uint32_t s = 0; s < entry.count; ++s) entry.particles[s].position += entry.particles[s].velocity * 0.1f;
        trails.Follow(list);
    }
    BinaryBuffer three;
    trails.SaveRecord(three, list);
    const Bytes threeBytes = BufferBytes(three);
    Put("trailrecord/three_trails.bin", threeBytes);
    Bytes many(threeBytes.begin(), threeBytes.begin() + 4);
    many[0] = 0x36; // 310
    many[1] = 0x01;
    for (int i = 0; i < 310; ++i)
        many.insert(many.end(), threeBytes.begin() + 4, threeBytes.begin() + 4 + kTrailEntryBytes);
    Put("trailrecord/over_300.bin", many);
    Bytes head = threeBytes;
    head[4 + kTrailEntryBytes + 96] = 8; // entry 1's ring index
    Put("trailrecord/head_8.bin", head);
    Bytes fixed = threeBytes;
    fixed[4 + 2 * kTrailEntryBytes + 97] = 0; // entry 2's point count
    Put("trailrecord/fixed_0.bin", fixed);
    Put("trailrecord/cut_short.bin", Bytes(threeBytes.begin(), threeBytes.begin() + 4 + kTrailEntryBytes + 60));
    trails.ReleaseRecord(records, &list);
    list.ReleaseAll();
}

// Saved one-shot effects of the storage the particlesave target holds: the
// three effects a few frames after they started, none, and damaged copies (an
// unknown name, a name of 64 characters, a count far past the bytes, cut
// inside a system).
void ParticleSaves() {
    fuzz::StartFileServer();
    fuzz::StartCommands(); // the cvars take their values (g_drawEffects 1)
    Lexan::InitPools();
    for (const fuzz::ParticleFuzzEffect& e : fuzz::kParticleFuzzEffects) fuzz::PutDataFile(e.file, e.text);
    GetFileServer()->Rescan();
    while (GetScene().GetItem(kFirstLiveItem - 1) == nullptr) GetScene().CreateItem(0, 0);
    if (!ParticlesStorage::Init()) std::exit(1);
    ParticlesStorage& storage = *ParticlesStorage::Get();
    BinaryBuffer none;
    storage.SaveOneShotEffects(none);
    Put("particlesave/none.bin", BufferBytes(none));
    Matrix4 turned = Matrix4::FromEulerAngles(0.5f, 1.0f, 0.0f);
    turned.SetTranslation(Vec3{3.0f, 1.0f, -2.0f});
    storage.SpawnEffect(turned, "particles/sparks", 1000.0f);
    storage.SpawnEffectAt(Vec3{1.0f, 0.0f, 0.0f}, "particles/burst");
    storage.SpawnEffectAt(Vec3{0.0f, 2.0f, 0.0f}, "particles/steam");
    for (int frame = 0; frame < 5; ++frame) {
        // Looped effects run only while seen.
        for (uint32_t i = 0; i < storage.GetOneShotCount(); ++i) {
            SceneItem* item = GetScene().GetItem(storage.GetOneShot(i)->GetSceneItem());
            item->m_viewMask = 1;
            item->m_viewFrame = GetScene().GetVisibilityFrame();
        }
        storage.UpdateOneShotEffects(0.1f);
    }
    BinaryBuffer three;
    storage.SaveOneShotEffects(three);
    const Bytes threeBytes = BufferBytes(three);
    Put("particlesave/three_effects.bin", threeBytes);
    Bytes unknown = threeBytes;
    unknown[9 + 10] = 'X'; // a letter of the first name ("particles\\sparks")
    Put("particlesave/unknown_name.bin", unknown);
    Bytes longName = threeBytes;
    longName[5] = 64;
    Put("particlesave/name_64.bin", longName);
    Bytes many = threeBytes;
    many[0] = many[1] = many[2] = many[3] = 0xFF;
    Put("particlesave/count_past_bytes.bin", many);
    Put("particlesave/cut_short.bin", Bytes(threeBytes.begin(), threeBytes.begin() + 200));
    storage.ClearOneShotEffects();
    ParticlesStorage::Shutdown();
}

// The entitystate target's state threads (first byte 0x02) and id lists
// (0x03). A thread of its entity saved while one state waits on its delay;
// threads written field by field whose stages make the handlers clear,
// queue and continue, with a pending list, and damaged copies (a lost and a
// handlerless state, seven entries, a negative count, cut short). The id
// list of its world's live entities; with a stale, a none and a repeated
// id, seventy ids, a negative count, cut short.
Bytes Selected(uint8_t selector, const BinaryBuffer& image) {
    Bytes out{selector};
    out.insert(out.end(), image.GetData(), image.GetData() + image.GetSize());
    return out;
}

void WriteThreadList(BinaryBuffer& image, const std::vector<std::vector<float>>& entries) {
    image.WriteValue(int32_t(entries.size()));
    for (const std::vector<float>& e : entries) { // id, stage, extra, delay, start time
        image.WriteValue(int32_t(e[0]));
        image.WriteValue(int32_t(e[1]));
        image.WriteValue(int32_t(e[2]));
        image.WriteValue(e[3]);
        image.WriteValue(e[4]);
    }
}

BinaryBuffer ThreadImage(uint8_t flags, const std::vector<std::vector<float>>& running,
                         const std::vector<std::vector<float>>& pending) {
    BinaryBuffer image;
    image.WriteByte(flags);
    WriteThreadList(image, running);
    WriteThreadList(image, pending);
    return image;
}

void EntityStates() {
    GetGameTimer().SetGameTime(20.0f);
    fuzz::EntityStateFuzzEntity door;
    door.m_stateThread.GotoState(kStateOpen, 0.0f);
    door.m_stateThread.GotoState(kStateIdle, 2.0f);
    door.m_stateThread.GotoState(kStateMove, 0.0f);
    door.m_stateThread.Update(); // Open is done; Idle is reached at 20 and waits
    BinaryBuffer waiting;
    door.m_stateThread.Save(waiting);
    Put("entitystate/thread_waiting.bin", Selected(0x02, waiting));

    const float open = float(kStateOpen), closing = float(kStateClosing), idle = float(kStateIdle),
                move = float(kStateMove);
    // Stage bits: 0x100 clear, 0x200 queue, 0x400 queue delayed; low bits the result.
    Put("entitystate/thread_stages.bin",
        Selected(0x02,
                 ThreadImage(0, {{open, 5, 0, 0, 99}, {closing, 0x206, 1, 0, -1}, {idle, 0x304, 0, 0, -1}},
                             {{move, 0x402, 7, 0.5f, 99.5f}, {open, 1, 0, 0, -1}})));
    Put("entitystate/thread_pending.bin",
        Selected(0x02, ThreadImage(2, {}, {{idle, 0x203, 0, 0, -1}, {move, 0x107, 0, 0, -1}})));
    const float combat = float(kStateCombat), sleep = float(kStateSleep);
    Put("entitystate/thread_lost_states.bin",
        Selected(0x02, ThreadImage(0, {{combat, 0, 0, 0, -1}, {sleep, 0, 0, 0, -1}, {open, 0, 0, 0, -1}},
                                   {{999, 0, 0, 0, -1}})));
    std::vector<std::vector<float>> seven(7, {idle, 0x200, 0, 0, -1});
    Put("entitystate/thread_seven_entries.bin", Selected(0x02, ThreadImage(5, seven, seven)));
    BinaryBuffer negative = ThreadImage(0, {}, {});
    std::memset(negative.GetData() + 1, 0xFF, 4);
    Put("entitystate/thread_negative_count.bin", Selected(0x02, negative));
    Bytes cut = Selected(0x02, waiting);
    cut.resize(cut.size() - 3);
    Put("entitystate/thread_cut.bin", cut);

    fuzz::EntityStateFuzzWorld world;
    if (!world.Create()) std::exit(1);
    for (int32_t i = 0; i < fuzz::EntityStateFuzzWorld::kEntityCount; ++i)
        if (i != fuzz::EntityStateFuzzWorld::kStaleIndex)
            ai::EntityIdList::AddUnique(ai::EntityId::Get(world.ids[i]));
    BinaryBuffer listed;
    ai::EntityIdList::Save(listed);
    Put("entitystate/idlist_three.bin", Selected(0x03, listed));
    auto idImage = [](int32_t count, const std::vector<int32_t>& ids) {
        BinaryBuffer image;
        image.WriteValue(count);
        for (int32_t id : ids) image.WriteValue(id);
        return image;
    };
    const int32_t live = world.ids[0].value, stale = world.ids[fuzz::EntityStateFuzzWorld::kStaleIndex].value;
    Put("entitystate/idlist_stale_none_repeated.bin",
        Selected(0x03, idImage(5, {stale, live, -1, live, world.ids[3].value})));
    std::vector<int32_t> seventy(70, live);
    seventy[66] = world.ids[1].value;
    Put("entitystate/idlist_seventy.bin", Selected(0x03, idImage(70, seventy)));
    Put("entitystate/idlist_negative_count.bin", Selected(0x03, idImage(-1, {live})));
    Bytes idsCut = Selected(0x03, listed);
    idsCut.resize(idsCut.size() - 2);
    Put("entitystate/idlist_cut.bin", idsCut);

    // The auto-fade list (0x06) of its world's entities (and a stale id),
    // then the speech times; a count past the entries, a list past its 500
    // entries, and a copy cut inside the times.
    ai::AutoFadeRemoveList::Clear();
    ai::AutoFadeRemoveList::Add(ai::EntityId::Get(world.ids[0]), 5.0f, -1.0f);
    ai::AutoFadeRemoveList::Add(ai::EntityId::Get(world.ids[1]), 0.25f, 1.0f);
    ai::AutoFadeRemoveList::Add(ai::EntityId::Get(world.ids[3]), 100.0f, 0.0f);
    ai::AutoFadeRemoveList::Add(ai::EntityId::Get(world.ids[fuzz::EntityStateFuzzWorld::kStaleIndex]), 1.0f, 3.0f);
    for (int32_t i = 0; i < ai::Sentence::kKindCount; ++i) ai::Sentence::s_nextTime[i] = 10.0f + float(i);
    BinaryBuffer faded;
    ai::AutoFadeRemoveList::Save(faded);
    ai::Sentence::Save(faded);
    Put("entitystate/fadelist_four.bin", Selected(0x06, faded));
    Bytes fadedCut = Selected(0x06, faded);
    fadedCut.resize(fadedCut.size() - 5);
    Put("entitystate/fadelist_cut.bin", fadedCut);
    Bytes fadedCount = Selected(0x06, faded);
    fadedCount[1] = 9;
    Put("entitystate/fadelist_count_past_entries.bin", fadedCount);
    BinaryBuffer crowded;
    crowded.WriteValue(uint32_t(503));
    for (uint32_t i = 0; i < 503; ++i) {
        crowded.WriteValue(world.ids[i % 3].value);
        crowded.WriteValue(1.0f);
        crowded.WriteValue(0.5f);
        crowded.WriteValue(-1.0f);
        crowded.WriteByte(uint8_t(i & 1));
        crowded.WriteByte(0);
    }
    Put("entitystate/fadelist_past_capacity.bin", Selected(0x06, crowded));
    ai::AutoFadeRemoveList::Clear();
    ai::Sentence::Clear();
    world.Destroy();
}

// A breakable's saved state for the entitystate target (selector 0x05): its
// members while it burns (the burn think, an OnBreak of two actions), alone
// and as the whole entity record; copies cut inside the members and inside
// an action's text, and one whose think name is unknown.
void BreakableStates() {
    ai::BreakableEntity crate;
    crate.m_damageDir = Vec3{0, 0, -1};
    crate.m_damageDone = 25.0f;
    crate.m_burnLevel = 0.3f;
    crate.m_burnRateSelf = 10.0f;
    crate.m_burnEffect = ai::EntityId(12);
    crate.m_nextBurnDamageTime = 20.5f;
    crate.m_burning = true;
    crate.m_lastDamageSource = ai::EntityId(7);
    crate.m_disableHardImpulse = false;
    crate.m_breakActivity = 7;
    crate.SetThink(static_cast<ai::BaseEntity::ThinkFn>(&ai::BreakableEntity::BurnThink));
    const char text[] = "<Entity><ActionList Name=\"m_breakEvent\">"
                        "<FireAction Target=\"demo_breakTarget\" Action=\"Remove\" Delay=\"0.5\"/>"
                        "<FireAction Target=\"!activator\" Action=\"Ping\" Param=\"broken\" TimesToFire=\"-1\"/>"
                        "</ActionList></Entity>";
    xml::Document document;
    if (!document.LoadFromMemory(text, sizeof(text) - 1) ||
        !crate.LoadProperties(xml::Node(document.Root().first_child())))
        std::exit(1);
    BinaryBuffer members;
    crate.SavePropertiesState(members);
    Put("entitystate/breakable_members.bin", Selected(0x05, members));
    BinaryBuffer whole;
    crate.SaveState(whole);
    Put("entitystate/breakable_state.bin", Selected(0x05, whole));
    Bytes cut = Selected(0x05, members);
    cut.resize(1 + 30);
    Put("entitystate/breakable_cut_in_members.bin", cut);
    Bytes cutText = Selected(0x05, members);
    cutText.resize(cutText.size() - 12);
    Put("entitystate/breakable_cut_in_action.bin", cutText);
    crate.m_breakEvent.Clear();
    BinaryBuffer unthinking;
    crate.SavePropertiesState(unthinking);
    // The think entry's name "BurnThink" becomes a name no entry declares.
    Bytes unknown = Selected(0x05, unthinking);
    const std::string name = "BurnThink";
    for (size_t i = 0; i + name.size() <= unknown.size(); ++i)
        if (std::memcmp(unknown.data() + i, name.data(), name.size()) == 0) unknown[i] = 'T';
    Put("entitystate/breakable_unknown_think.bin", unknown);
}

// Animated entity states for the entitystate target (first byte 0x04), on
// the target's rig: blending from a walk into an idle, in the IDLE to WALK
// transition with a gesture, ended (no sequence), and damaged copies (a
// sequence name longer than the bytes left, a name the model lacks, a
// presence byte of 2, cut short).
void AnimatedStates() {
    ai::animtest::TestAnimatedModel rig("models/fuzz/rig");
    if (!ai::animtest::MakeRig(rig)) std::exit(1);
    const int32_t walk = LookupActivity("WALK");
    GetGameTimer().SetGameTime(30.0f);
    GetGameTimer().SetDelta(0.05f);
    auto save = [&](ai::AnimatedEntity& entity) {
        BinaryBuffer image;
        entity.SaveState(image);
        return image;
    };
    // Where the entity's own part starts: after the base entity's.
    auto ownStart = [&](ai::AnimatedEntity& entity) {
        BinaryBuffer base;
        entity.ai::BaseEntity::SaveState(base);
        return size_t(base.GetSize()) + 1; // after the selector byte
    };

    ai::AnimatedEntity blending;
    blending.SetRenderModel(&rig.Model());
    blending.SetActivity(walk, true, true, false);
    for (int i = 0; i < 5; ++i) blending.UpdateAnimation();
    blending.SetActivity(ai::kActivityIdle, true, true, false);
    blending.UpdateAnimation();
    blending.SetPoseParameter(2, 0.25f);
    const Bytes blend = Selected(0x04, save(blending));
    Put("entitystate/animated_blending.bin", blend);

    ai::AnimatedEntity moving;
    moving.SetRenderModel(&rig.Model());
    moving.SetActivity(ai::kActivityIdle, true, true, false);
    moving.UpdateAnimation();
    moving.SetActivity(walk, false, true, false);
    SequenceFrameCommand gesture;
    gesture.command = ai::kFrameGesture;
    gesture.params = "wave";
    moving.HandleFrameCommand(gesture, 0.0f);
    moving.UpdateAnimation();
    Put("entitystate/animated_transition.bin", Selected(0x04, save(moving)));

    ai::AnimatedEntity ended;
    ended.SetRenderModel(&rig.Model());
    ended.SetActivity(LookupActivity("STAND_JUMP"), false, true, false);
    for (int i = 0; i < 12; ++i) ended.UpdateAnimation();
    Put("entitystate/animated_ended.bin", Selected(0x04, save(ended)));

    const size_t own = ownStart(blending);
    Bytes longName = blend;
    const int32_t huge = 0x7FFFFFF0;
    std::memcpy(longName.data() + own + 1, &huge, 4);
    Put("entitystate/animated_name_past_end.bin", longName);
    Bytes unknown = blend;
    unknown[own + 5] = 'Z';
    Put("entitystate/animated_unknown_name.bin", unknown);
    Bytes badFlag = blend;
    badFlag[own] = 2;
    Put("entitystate/animated_bad_presence.bin", badFlag);
    Bytes cut = blend;
    cut.resize(own + 20);
    Put("entitystate/animated_cut.bin", cut);
}

// Saved action event queues for the entitystate target, each after its
// selector byte 0x01: none, one of every parameter kind (a text past 59
// characters, floats a short text would round), the empty kind alone, 128
// events, 130 events (two past the queue's room), and damaged copies (an
// unknown kind, cut inside a parameter text).
void ActionQueues() {
    using namespace kyv::ai;
    auto seed = [](const char* name, const Bytes& queue) {
        Bytes bytes{0x01};
        bytes.insert(bytes.end(), queue.begin(), queue.end());
        Put(std::string("entitystate/") + name, bytes);
    };
    auto queue = [](const char* target, const char* action, float delay, const Variant& params, int32_t id) {
        ActionEvent* event = ActionEvent::AllocEvent();
        if (event == nullptr) std::exit(1);
        event->sender = EntityId(id);
        event->activator = EntityId(id == 0 ? -1 : id + 1);
        event->target = EntityId(4096 + id);
        event->targetName = target;
        event->actionName = action;
        event->delay = delay;
        Variant::Copy(event->params, params);
        if (!ActionEvent::Queue(event)) std::exit(1);
    };
    auto saved = [] {
        BinaryBuffer image;
        if (!ActionEvent::SaveQueue(image)) std::exit(1);
        ActionEvent::ClearQueue();
        return BufferBytes(image);
    };
    ActionEvent::InitQueue();
    seed("queue_empty.bin", saved());

    std::vector<Variant> params(12);
    params[0].SetString(std::string(100, 'q').c_str());
    params[1].SetFloat(0.1f);
    params[2].SetVec3({1.0f / 3.0f, -123456.789f, 1e-20f});
    const float four[4] = {0.7f, -0.0f, 1e30f, 2.0f / 3.0f};
    params[3].SetVec4(four);
    params[4].SetQuat({0.1f, 0.2f, 0.3f, 0.9273618f});
    const float two[2] = {3.14159274f, -2.71828175f};
    params[5].SetVec2(two);
    params[6].SetInt(-5);
    params[7].SetUInt(4000000000u);
    params[8].SetBool(true);
    const int32_t ints[2] = {INT32_MIN, 77};
    params[9].SetInt2(ints);
    params[10].SetString("");
    for (size_t i = 0; i < params.size(); ++i)
        queue(("target" + std::to_string(i)).c_str(), "Keep", 0.5f + 0.01f * float(i), params[i], int32_t(i));
    const Bytes kinds = saved();
    seed("queue_every_kind.bin", kinds);

    queue("t", "Keep", 1.5f, Variant(), 3);
    seed("queue_empty_kind.bin", saved());

    Variant text;
    text.SetString("a parameter text");
    for (int32_t i = 0; i < ActionEvent::kMaxQueued; ++i) queue("receiver", "Add", 0.01f * float(i), text, i);
    const Bytes full = saved();
    seed("queue_full.bin", full);
    Bytes over = full;
    over[0] = 130;
    const size_t eventBytes = (full.size() - 4) / size_t(ActionEvent::kMaxQueued);
    over.insert(over.end(), full.begin() + 4, full.begin() + 4 + 2 * eventBytes);
    seed("queue_over_128.bin", over);

    // The first event's kind word: count, three ids, "target0", "Keep", delay.
    Bytes unknown = kinds;
    unknown[4 + 12 + 4 + 7 + 4 + 4 + 4] = 17;
    seed("queue_unknown_kind.bin", unknown);
    seed("queue_cut_in_text.bin", Bytes(kinds.begin(), kinds.begin() + 4 + 12 + 4 + 7 + 4 + 4 + 4 + 4 + 4 + 50));
    ActionEvent::DestroyQueue();
}

// Camera files: the bundled descriptions as the generator writes them, and
// records damaged in each of the ways the reader refuses.
void CameraFiles() {
    const auto read = [](const char* path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const char* name : {"aux_motion", "demo"}) {
        camgen::CameraFileDesc file;
        std::string error;
        const std::string text = read((std::string(KYV_SOURCE_DIR "/tools/camgen/demo/") + name + ".txt").c_str());
        if (!camgen::ParseDescription(text, &file, &error)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: %s: %s\n", name, error.c_str());
            std::exit(1);
        }
        Put(std::string("camerafile/") + name + ".cam", camgen::EncodeCameraFile(file));
    }
    camgen::CameraDesc sound;
    sound.name = "seed";
    sound.length = 4.0f;
    sound.keys[camgen::kEye] = {{0.0f, {0, 1, 2}}, {0.5f, {1, 1, 2}}, {1.0f, {2, 1, 2}}};
    sound.keys[camgen::kTarget] = {{0.0f, {0, 0, 0}}, {0.0f, {1, 0, 0}}};
    sound.keys[camgen::kUp] = {{0.0f, {0, 1, 0}}};
    sound.keys[camgen::kFov] = {{0.0f, {0.5f}}, {1.0f, {1.0f}}};
    const auto file = [](std::vector<camgen::CameraDesc> cameras, uint32_t version = 2) {
        return camgen::EncodeCameraFile({"CAMERAS", version, std::move(cameras)});
    };
    camgen::CameraDesc bad = sound;
    bad.size[camgen::kTarget] = 16;
    camgen::CameraDesc wrap = sound;
    wrap.keys[camgen::kUp].clear();
    wrap.count[camgen::kUp] = 0x10000000u;
    camgen::CameraDesc longer = sound;
    longer.extra = 8;
    camgen::CameraDesc nan = sound;
    nan.length = std::numeric_limits<float>::quiet_NaN();
    camgen::CameraDesc other = sound;
    other.kind = 4;
    Put("camerafile/three.cam", file({sound, other, sound, sound}, 3));
    Put("camerafile/bad_size.cam", file({sound, bad}));
    Put("camerafile/count_wrap.cam", file({wrap}));
    Put("camerafile/longer.cam", file({longer}));
    Put("camerafile/nan_length.cam", file({nan}));
    Put("camerafile/wrong_type.cam", camgen::EncodeCameraFile({"MODEL", 2, {sound}}));
    Bytes cut = file({sound});
    cut.resize(cut.size() - 20);
    Put("camerafile/cut.cam", cut);
}

// Player views and cameras as a save image keeps them: a view with shakes
// and a fade, one cut inside a shake record, one whose count passes the
// records, and the two cameras' records (whole and cut).
void ViewStates() {
    GetGameTimer().SetGameTime(3.0f);
    PlayerView view(0);
    for (int32_t i = 0; i < 3; ++i) view.AddShake(Vec3{float(i), 1.0f, 2.0f}, 50.0f, 2.0f, 20.0f, 1.5f, i - 1);
    view.FadeTo(ai::ViewColour{0.0f, 0.0f, 0.0f, 1.0f}, 2.0f);
    BinaryBuffer image;
    view.SaveState(image);
    const Bytes whole = BufferBytes(image);
    Put("viewstate/view.bin", whole);
    Put("viewstate/view_cut.bin", Bytes(whole.begin(), whole.begin() + 4 + 60 + 25));
    Bytes many = whole;
    many[0] = 33;
    Put("viewstate/view_count33.bin", many);
    // A shake whose end is not a number.
    PlayerView damaged(0);
    damaged.AddShake(Vec3{0.0f, 1.0f, 2.0f}, 50.0f, 2.0f, 20.0f, 1.5f, -1);
    damaged.m_shakes[0].endTime = std::numeric_limits<float>::quiet_NaN();
    BinaryBuffer damagedImage;
    damaged.SaveState(damagedImage);
    Put("viewstate/view_nan_end.bin", BufferBytes(damagedImage));
    PlayerView empty(1);
    BinaryBuffer none;
    empty.SaveState(none);
    Put("viewstate/view_empty.bin", BufferBytes(none));

    Camera camera;
    camera.m_position = Vec3{-20.0f, 4.0f, -70.0f};
    camera.m_target = Vec3{-20.0f, 3.9f, -69.0f};
    camera.GetFrustum();
    BinaryBuffer cameraImage;
    camera.SaveState(cameraImage);
    const Bytes cameraBytes = BufferBytes(cameraImage);
    Put("viewstate/camera.bin", cameraBytes);
    Put("viewstate/camera_cut.bin", Bytes(cameraBytes.begin(), cameraBytes.begin() + 100));
    OrthoCamera ortho;
    ortho.m_width = 300.0f;
    ortho.m_height = 200.0f;
    BinaryBuffer orthoImage;
    ortho.SaveState(orthoImage);
    Put("viewstate/ortho.bin", BufferBytes(orthoImage));
    GetGameTimer().SetGameTime(0.0f);
}

// Navigation meshes (first byte 0) for the navmesh target's 256-unit scene,
// whose checksum they carry: a small linked mesh, the same with a NaN node
// height and edge end, the same with a count that passes its records, and
// one path record (first byte 1).
void NavMeshFiles() {
    const char* const text = R"(hash 0x4E41564D
        node 14 14 1 1 0.3 flags 1
        node 15 14 2 2 0.8 normal 1200 -800 flags 8
        node 17 14 1 1 1.3 flags 1
        link 0 1 -8 0.55 -16 -8 0.55 -8
        link 1 0 -8 0.55 -16 -8 0.55 -8
        link 1 2 8 1.05 -16 8 1.05 -8
        link 2 1 8 1.05 -16 8 1.05 -8
    )";
    navgen::NavMeshDesc mesh;
    std::string error;
    if (!navgen::ParseDescription(text, &mesh, &error)) {
        std::fprintf(stderr, "kyv_fuzz_seeds: navmesh: %s\n", error.c_str());
        std::exit(1);
    }
    const auto seed = [](const char* name, const Bytes& image) {
        Bytes bytes{0};
        bytes.insert(bytes.end(), image.begin(), image.end());
        Put(std::string("navmesh/") + name, bytes);
    };
    seed("small.nmb", navgen::EncodeNavMesh(mesh));
    navgen::NavMeshDesc nan = mesh;
    nan.nodes[1].height = std::nanf("");
    nan.links[2].end[1] = std::nanf("");
    seed("nan_height_edge.nmb", navgen::EncodeNavMesh(nan));
    mesh.linkCount = 5;
    seed("link_count_past.nmb", navgen::EncodeNavMesh(mesh));

    // lastId, count, then per point position, id, length, flags.
    BinaryBuffer path;
    path.WriteByte(1);
    const int32_t header[2] = {3, 2};
    path.Write(header, sizeof header);
    for (int32_t i = 0; i < 2; ++i) {
        const float position[3] = {float(i) * 8.0f, 0.5f, -12.0f};
        const int32_t id = i == 0 ? -1 : 2;
        const float length = float(1 - i) * 8.0f;
        const int32_t flags = i == 0 ? kyv::ai::kNavPointFarEnd : 0;
        path.Write(position, sizeof position);
        path.Write(&id, 4);
        path.Write(&length, 4);
        path.Write(&flags, 4);
    }
    Put("navmesh/path.bin", BufferBytes(path));
}

// World graphs for the worldgraph target: the demo level's points (script
// text, first byte 1) and the same linked as a binary file (first byte 0),
// that file cut short, with a node count past the maximum and with a link
// end past the nodes, and a script text that sets metamethods.
void WorldGraphSweepFree(int32_t, const Vec3&, ai::MoveResult& result, const Vec3& to) {
    result = ai::MoveResult{};
    result.reached = to;
}

void WorldGraphFiles() {
    const auto seed = [](const char* name, uint8_t kind, const Bytes& body) {
        Bytes bytes{kind};
        bytes.insert(bytes.end(), body.begin(), body.end());
        Put(std::string("worldgraph/") + name, bytes);
    };
    const std::string text = levelgen::DemoWorldGraphText();
    seed("demo.wga", 1, Text(text));
    ScriptServer& scripts = GetScriptServer();
    ai::WorldGraph graph;
    if (!scripts.Init() || !graph.LoadLuaFromMemory(text.data(), text.size(), "demo.wga")) {
        std::fprintf(stderr, "kyv_fuzz_seeds: worldgraph: the demo graph does not load\n");
        std::exit(1);
    }
    ai::SetHullSweepStep(WorldGraphSweepFree);
    graph.Rebuild();
    ai::SetHullSweepStep(nullptr);
    Bytes image;
    graph.WriteBinary(image);
    seed("demo.wgb", 0, image);
    seed("cut.wgb", 0, Bytes(image.begin(), image.end() - 6));
    Bytes over = image;
    over[20] = 0x01, over[21] = 0x10, over[22] = 0, over[23] = 0; // 4097 nodes
    seed("node_count_past.wgb", 0, over);
    Bytes badEnd = image;
    const size_t link = ai::kWorldGraphHeaderBytes + ai::kWorldGraphNodeBytes * size_t(graph.GetNodeCount());
    badEnd[link + 4] = uint8_t(graph.GetNodeCount()); // link 0 ends one past the last node
    badEnd[link + 5] = badEnd[link + 6] = badEnd[link + 7] = 0;
    seed("link_end_past.wgb", 0, badEnd);
    seed("metamethods.wga", 1,
         Text("local mt = { __index = function(t, k) return {1, 2, 3} end, __len = function() return 4096 end }\n"
              "WorldGraph = setmetatable({ nodes = setmetatable({}, mt) }, mt)\n"));
    scripts.Shutdown();
}

// Network records and vehicle events for the netstate target, written by
// the target's own fixture entities (NetStateFuzzFixture.h): entity and
// vehicle records without a baseline and against the full state of an
// earlier record, and the payloads of the five vehicle events.
namespace netseeds {

Bytes StreamBytes(const kyvNet::BitStream& stream) {
    Bytes bytes(size_t(stream.GetLength() + 7) / 8);
    stream.CopyOut(bytes.data());
    return bytes;
}

// The selector, the prefix bytes, then the record written from nothing.
Bytes Record(uint8_t selector, const Bytes& prefix, kyv::ai::BaseEntity& entity) {
    kyvNet::BitStream full;
    kyvNet::BitStream delta;
    kyvNet::BitStreamDelta writer(nullptr, &full, &delta, nullptr);
    entity.WriteNetState(writer);
    Bytes bytes{selector};
    bytes.insert(bytes.end(), prefix.begin(), prefix.end());
    const Bytes record = StreamBytes(delta);
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

// The selector, the prefix, a record's full state as the baseline, then the
// record the change makes written against it.
template <class Change>
Bytes AgainstBaseline(uint8_t selector, const Bytes& prefix, kyv::ai::BaseEntity& entity, Change change) {
    kyvNet::BitStream base;
    kyvNet::BitStream first;
    kyvNet::BitStreamDelta writer(nullptr, &base, &first, nullptr);
    entity.WriteNetState(writer);
    change();
    base.Rewind();
    kyvNet::BitStream next;
    kyvNet::BitStream delta;
    kyvNet::BitStreamDelta against(&base, &next, &delta, nullptr);
    entity.WriteNetState(against);
    Bytes bytes{selector};
    bytes.insert(bytes.end(), prefix.begin(), prefix.end());
    const Bytes baseline = StreamBytes(base);
    bytes.push_back(uint8_t(baseline.size() & 0xFF));
    bytes.push_back(uint8_t(baseline.size() >> 8));
    bytes.insert(bytes.end(), baseline.begin(), baseline.end());
    const Bytes record = StreamBytes(delta);
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

Bytes Event(int32_t type, const kyvNet::BitStream* payload) {
    Bytes bytes{0x05, uint8_t(type)};
    if (payload != nullptr) {
        const Bytes body = StreamBytes(*payload);
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    return bytes;
}

std::vector<bool> BitsOf(const Bytes& bytes) {
    kyvNet::BitStream stream(bytes.data(), uint32_t(bytes.size()));
    std::vector<bool> bits;
    while (stream.GetBitsLeft() > 0) bits.push_back(stream.ReadBool());
    return bits;
}

std::vector<bool> FloatBitsOf(float value) {
    kyvNet::BitStream stream;
    stream.WriteF32(value);
    return BitsOf(StreamBytes(stream));
}

// The bytes with the one float written as `from` rewritten as `to`: a value
// no sender writes. Exits when `from` is not there exactly once.
Bytes WithFloatRewritten(const Bytes& bytes, float from, float to) {
    std::vector<bool> bits = BitsOf(bytes);
    const std::vector<bool> pattern = FloatBitsOf(from);
    const auto at = std::search(bits.begin(), bits.end(), pattern.begin(), pattern.end());
    if (at == bits.end() || std::search(at + 1, bits.end(), pattern.begin(), pattern.end()) != bits.end()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: netstate: the float to rewrite is not there once\n");
        std::exit(1);
    }
    const std::vector<bool> replacement = FloatBitsOf(to);
    std::copy(replacement.begin(), replacement.end(), at);
    kyvNet::BitStream out;
    for (const bool bit : bits) out.WriteBool(bit);
    return StreamBytes(out);
}

} // namespace netseeds

// Checkpoint gate and checkpoint records for the checkpointnet target,
// written by its fixture entities: without a baseline, against an earlier
// record, and cut short.
void CheckpointNetStates() {
    using namespace netseeds;
    using namespace kyv::ai;
    fuzz::CheckpointNetFuzzWorld world;
    if (!world.Create()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: checkpointnet: the fixture world was not made\n");
        std::exit(1);
    }
    CheckpointGate& gate = *world.gate;
    CheckPoint& checkpoint = *world.checkpoint;
    gate.SetAllRed();
    gate.SetPlayerGreen(0);
    gate.SetPlayerYellow(9);
    gate.SetPlayerMarkerState(0, kMarkerShown);
    gate.SetPlayerMarkerState(15, kMarkerAlwaysVisible);
    const Bytes gateRecord = Record(0x00, {}, gate);
    Put("checkpointnet/gate.bin", gateRecord);
    Put("checkpointnet/gate_cut.bin", Bytes(gateRecord.begin(), gateRecord.begin() + long(gateRecord.size() / 2)));
    Put("checkpointnet/gate_baseline.bin", AgainstBaseline(0x01, {}, gate, [&gate] {
            gate.SetPos(Vec3{40.0f, 1.0f, 12.0f});
            gate.SetPlayerRed(0);
            gate.SetMarkerStateForAll(kMarkerNone);
        }));
    checkpoint.SetBoxSize(Vec3{6.0f, 3.0f, 8.0f});
    checkpoint.SetMarkerState(kMarkerAlwaysVisible);
    Put("checkpointnet/checkpoint.bin", Record(0x02, {}, checkpoint));
    Put("checkpointnet/checkpoint_baseline.bin", AgainstBaseline(0x03, {}, checkpoint, [&checkpoint] {
            checkpoint.SetBoxSize(Vec3{2.0f, 2.0f, 2.0f});
            checkpoint.SetMarkerState(kMarkerNone);
        }));
    world.Destroy();
}

// Level bonus and falling bonus records for the raceobjects target, written
// by its fixture entities: without a baseline, against an earlier record, and
// cut short; and pickup event payloads.
void RaceObjectsStates() {
    using namespace netseeds;
    using namespace kyv::ai;
    fuzz::RaceObjectsFuzzWorld world;
    if (!world.Create()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: raceobjects: the fixture world was not made\n");
        std::exit(1);
    }
    Bonus& bonus = *world.bonus;
    PhysBonus& physBonus = *world.physBonus;
    bonus.m_active = 0;
    bonus.m_respawnCountdown = 12.5f;
    bonus.m_expireCountdown = 4.0f;
    const Bytes bonusRecord = Record(0x00, {}, bonus);
    Put("raceobjects/bonus.bin", bonusRecord);
    Put("raceobjects/bonus_cut.bin", Bytes(bonusRecord.begin(), bonusRecord.begin() + long(bonusRecord.size() / 2)));
    Put("raceobjects/bonus_baseline.bin", AgainstBaseline(0x01, {}, bonus, [&bonus] {
            bonus.m_active = 1;
            bonus.m_respawnCountdown = 0.0f;
            bonus.m_expireCountdown = 0.0f;
        }));
    physBonus.m_maxFallSpeed = 9.0f;
    physBonus.m_landMarkerTime = 0.75f;
    const Bytes dropRecord = Record(0x02, {}, physBonus);
    Put("raceobjects/physbonus.bin", dropRecord);
    Put("raceobjects/physbonus_cut.bin", Bytes(dropRecord.begin(), dropRecord.begin() + long(dropRecord.size() / 2)));
    Put("raceobjects/physbonus_baseline.bin", AgainstBaseline(0x03, {}, physBonus, [&physBonus] {
            physBonus.SetPos(Vec3{-5.0f, 3.0f, 4.0f});
            physBonus.m_landMarkerTime = -0.25f;
        }));
    Put("raceobjects/taken_slot.bin", Bytes{0x04, 0x05});
    Put("raceobjects/taken_noslot.bin", Bytes{0x04, 0xFF});
    world.Destroy();
}

// Flag and rabbit records for the flagstate target, written by its fixture
// entities: without a baseline, against an earlier record, cut short, and a
// blink event's payload.
void FlagStates() {
    using namespace netseeds;
    using namespace kyv::ai;
    fuzz::FlagStateFuzzWorld world;
    if (!world.Create()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: flagstate: the fixture world was not made\n");
        std::exit(1);
    }
    GameFlag& flag = *world.flag;
    WhiteRabbit& rabbit = *world.rabbit;
    flag.SetMarkerState(kMarkerShown);
    Put("flagstate/flag.bin", Record(0x00, {}, flag));
    BaseEntity::BindChildToBoneName(kFlagBoneName, &flag, world.carrier);
    const Bytes carried = Record(0x00, {}, flag);
    Put("flagstate/flag_carried.bin", carried);
    Put("flagstate/flag_cut.bin", Bytes(carried.begin(), carried.begin() + long(carried.size() / 2)));
    Put("flagstate/flag_baseline.bin", AgainstBaseline(0x01, {}, flag, [&] {
            world.carrier->RemoveChild(&flag);
            flag.SetPos(Vec3{20.0f, 1.0f, 4.0f});
            flag.SetMarkerState(kMarkerAlwaysVisible);
        }));
    rabbit.m_pathPosition = 1.25f;
    rabbit.m_speed = 12.0f;
    rabbit.m_radius = 8.0f;
    rabbit.SetMarkerState(kMarkerAlwaysVisible);
    const Bytes flying = Record(0x02, {}, rabbit);
    Put("flagstate/rabbit.bin", flying);
    Put("flagstate/rabbit_cut.bin", Bytes(flying.begin(), flying.begin() + long(flying.size() / 2)));
    Put("flagstate/rabbit_baseline.bin", AgainstBaseline(0x03, {}, rabbit, [&] {
            rabbit.m_pathPosition = 2.5f;
            rabbit.m_speed = 20.0f;
        }));
    rabbit.SetPath(nullptr);
    Put("flagstate/rabbit_no_path.bin", Record(0x02, {}, rabbit));
    kyvNet::BitStream blink;
    blink.WriteF32(2.5f);
    Bytes blinkEvent{0x04};
    const Bytes blinkPayload = StreamBytes(blink);
    blinkEvent.insert(blinkEvent.end(), blinkPayload.begin(), blinkPayload.end());
    Put("flagstate/blink.bin", blinkEvent);
    world.Destroy();
}

void NetStates() {
    using namespace netseeds;
    using namespace kyv::ai;
    fuzz::NetStateFuzzWorld world;
    if (!world.Create()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: netstate: the fixture world was not made\n");
        std::exit(1);
    }
    BaseEntity& body = *world.body;
    Vehicle& truck = *world.vehicle;
    body.SetLinearVelocity(Vec3{1.0f, 0.5f, -2.0f});
    Put("netstate/entity_body.bin", Record(0x00, {}, body));
    Put("netstate/entity_body_baseline.bin",
        AgainstBaseline(0x01, {}, body, [&body] { body.SetPos(body.GetWorldPosition() + Vec3{0.5f, 0.0f, 0.0f}); }));
    Put("netstate/entity_pose_only.bin", Record(0x02, {}, *world.poseOnly));

    truck.m_throttle = 0.8f;
    truck.m_steering = -0.3f;
    truck.m_horn = truck.m_headlight = true;
    truck.m_paralyzedUntil = GetGameTimer().GetGameTime() + 2.0f;
    truck.m_boostFuel = 64.0f;
    truck.SetLinearVelocity(Vec3{0.0f, 0.0f, -8.0f});
    // Flags: a server's view, the local player's client under prediction 1
    // and 2, and a client without smoothing.
    for (const uint8_t flags : {uint8_t(0x00), uint8_t(0x03), uint8_t(0x05), uint8_t(0x08)}) {
        char name[64];
        std::snprintf(name, sizeof name, "netstate/vehicle_flags%02x.bin", unsigned(flags));
        Put(name, Record(0x03, {flags}, truck));
    }
    Put("netstate/vehicle_baseline.bin", AgainstBaseline(0x04, {0x00}, truck, [&truck] {
            truck.m_throttle = -1.0f;
            truck.m_horn = false;
        }));
    Put("netstate/vehicle_baseline_local.bin",
        AgainstBaseline(0x04, {0x03}, truck, [&truck] { truck.m_boostFuel = 10.0f; }));

    Put("netstate/event_visual_restore.bin", Event(kVehicleEventVisualRestore, nullptr));
    Matrix4 placed = Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, 1.0f).ToMatrix();
    placed.SetTranslation(Vec3{12.0f, 1.5f, -30.0f});
    kyvNet::BitStream drop;
    WriteDropEventPayload(drop, placed);
    Put("netstate/event_drop.bin", Event(kVehicleEventDrop, &drop));
    kyvNet::BitStream ghost;
    WriteInvariabilityEventPayload(ghost, true);
    Put("netstate/event_ghost.bin", Event(kVehicleEventInvariability, &ghost));
    Put("netstate/event_fully_break.bin", Event(kVehicleEventFullyBreak, nullptr));
    kyvNet::BitStream reset;
    WriteResetMotionEventPayload(reset, 40.0f);
    Put("netstate/event_reset_motion.bin", Event(kVehicleEventResetMotion, &reset));

    // Timers that are no number: a truck paralysed for ever writes an
    // infinite time left; a NaN delay, which no truck writes (a timer that is
    // no number goes out as none left), is rewritten into a truck's record.
    const float now = GetGameTimer().GetGameTime();
    truck.m_paralyzedUntil = std::numeric_limits<float>::infinity();
    Put("netstate/vehicle_paralysis_infinite.bin", Record(0x03, {0x00}, truck));
    truck.m_paralyzedUntil = now;
    truck.m_weakened = true;
    truck.m_weaknessTime = now + 1234.5f;
    Put("netstate/vehicle_weakness_nan.bin", WithFloatRewritten(Record(0x03, {0x00}, truck), 1234.5f,
                                                                std::numeric_limits<float>::quiet_NaN()));
    world.Destroy();
}

// The lightning's and the road train's seeds. netstate: road train records
// (sound, past the cycle, a time that is no number or infinite, an activity
// past the table; one against a baseline), and lightning notifications of
// both subtypes, whole and cut, with an unknown subtype. entitystate: their
// saved states, whole and cut.
namespace weatherseeds {

Bytes TrainRecord(uint32_t activity, float time) {
    kyvNet::BitStream full;
    kyvNet::BitStream delta;
    kyvNet::BitStreamDelta writer(nullptr, &full, &delta, nullptr);
    writer.WriteU32(activity);
    writer.WriteF32(time);
    Bytes bytes{0x06};
    const Bytes record = netseeds::StreamBytes(delta);
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

Bytes Note(uint8_t subtype, const kyvNet::BitStream& payload, size_t cutBytes) {
    Bytes bytes{0x08, subtype};
    const Bytes body = netseeds::StreamBytes(payload);
    bytes.insert(bytes.end(), body.begin(), body.end() - ptrdiff_t(std::min(cutBytes, body.size())));
    return bytes;
}

} // namespace weatherseeds

void WeatherAndTrainSeeds() {
    using namespace weatherseeds;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Put("netstate/roadtrain_idle.bin", TrainRecord(1, 0.25f));
    Put("netstate/roadtrain_past_cycle.bin", TrainRecord(40, 1.5f));
    Put("netstate/roadtrain_time_nan.bin", TrainRecord(0, nan));
    Put("netstate/roadtrain_time_infinite.bin", TrainRecord(364, inf));
    Put("netstate/roadtrain_activity_past_table.bin", TrainRecord(365, 0.5f));

    fuzz::NetStateFuzzWorld world;
    if (!world.Create()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: netstate: the fixture world was not made\n");
        std::exit(1);
    }
    game::RoadTrain& train = *world.roadTrain;
    Put("netstate/roadtrain_baseline.bin",
        netseeds::AgainstBaseline(0x07, {}, train, [&train] { train.m_currentActivity = 2; }));
    // The truck's network id as the target gives it.
    ai::GetEntityContainer()->SetNetId(world.vehicle, ai::EntityId(-1));
    kyvNet::BitStream point;
    point.WriteCompressedVec3(Vec3{12.0f, 3.0f, -40.0f});
    Put("netstate/lightning_point.bin", Note(game::Lightning::kNotifyPoint, point, 0));
    Put("netstate/lightning_point_cut.bin", Note(game::Lightning::kNotifyPoint, point, 1));
    kyvNet::BitStream vehicle;
    vehicle.WriteU32(uint32_t(world.vehicle->m_netId));
    Put("netstate/lightning_vehicle.bin", Note(game::Lightning::kNotifyVehicle, vehicle, 0));
    Put("netstate/lightning_vehicle_cut.bin", Note(game::Lightning::kNotifyVehicle, vehicle, 1));
    Put("netstate/lightning_other_subtype.bin", Note(7, point, 0));
    world.Destroy();

    game::Lightning bolt;
    bolt.m_tagPrefix = "LightningTarget";
    bolt.m_autoShockRadius = 5.0f;
    BinaryBuffer boltImage;
    bolt.SaveState(boltImage);
    const Bytes boltBytes = Selected(0x38, boltImage);
    Put("entitystate/lightning.bin", boltBytes);
    Put("entitystate/lightning_cut.bin", Bytes(boltBytes.begin(), boltBytes.end() - 3));
    game::RoadTrain roadTrain;
    roadTrain.m_startupActivity = "ACTIVE";
    BinaryBuffer trainImage;
    roadTrain.SaveState(trainImage);
    const Bytes trainBytes = Selected(0x39, trainImage);
    Put("entitystate/roadtrain.bin", trainBytes);
    Put("entitystate/roadtrain_cut.bin", Bytes(trainBytes.begin(), trainBytes.end() - 5));
}

// Real saves of the savegame target's game logic (SaveGameFuzzFixture.h):
// entities of each definition, one bound to another, listed for the end of
// the update, one the target of a queued action and one on the auto-fade
// list; the same save cut inside its entity states; and the header alone.
void SaveGames() {
    static kyv::fuzz::SaveGameFuzzWorld game;
    if (!game.Create()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: the savegame game logic cannot be made\n");
        std::exit(1);
    }
    ai::EntityContainer& container = *ai::GetEntityContainer();
    auto save = [&]() {
        ai::GameLogic& logic = game.Logic();
        logic.WriteSaveHeader();
        logic.SaveGame();
        ai::SetSaveWriteImage(nullptr);
        ai::SaveGame::Seal(logic.GetSaveImage());
        const BinaryBuffer& image = logic.GetSaveImage();
        return Bytes(image.GetData(), image.GetData() + image.GetSize());
    };
    Put("savegame/game_empty.sav", save());
    const char* defs[] = {"marker", "crate", "prop", "marker"};
    std::vector<ai::BaseEntity*> made;
    for (int32_t i = 0; i < 4; ++i) {
        const std::string name = "seed" + std::to_string(i);
        ai::BaseEntity* entity = container.SpawnEntityByDefName(name.c_str(), defs[i]);
        if (entity == nullptr) std::exit(1);
        entity->SetPos(Vec3{float(i) * 2.0f, 1.0f, 0.0f});
        made.push_back(entity);
    }
    ai::BaseEntity::BindChildToBone(0, made[3], made[0]);
    ai::EntityIdList::AddUnique(made[1]);
    ai::EntityIdList::AddUnique(made[2]);
    ai::GetRelationshipTable()->SetRelationship(1, 2, ai::RelationshipTable::kHostile);
    ai::ActionEvent* event = ai::ActionEvent::AllocEvent();
    if (event == nullptr) std::exit(1);
    event->sender = made[0]->m_id;
    event->activator = made[0]->m_id;
    event->target = made[2]->m_id;
    event->targetName = made[2]->GetName();
    event->actionName = "Open";
    event->delay = 2.5f;
    event->params.SetInt(3);
    if (!ai::ActionEvent::Queue(event)) std::exit(1);
    ai::AutoFadeRemoveList::Add(made[1], 10.0f, 4.0f);
    const Bytes whole = save();
    Put("savegame/game_four_entities.sav", whole);
    Put("savegame/game_header_only.sav", Bytes(whole.begin(), whole.begin() + 280));
    Bytes cut(whole.begin(), whole.begin() + std::min<size_t>(whole.size(), 600));
    Put("savegame/game_cut_in_states.sav", cut);
    game.Clear();

    // Two crates each hung on a joint (the first one's body asleep), then
    // the same save with a joint count past the bytes left and one whose
    // first joint id names a crate.
    ai::BaseEntity* crates[2] = {};
    ai::BaseEntity* joints[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
        const std::string name = "hung" + std::to_string(i);
        crates[i] = container.SpawnEntityByDefName(name.c_str(), "crate");
        if (crates[i] == nullptr) std::exit(1);
        crates[i]->SetPos(Vec3{float(i) * 4.0f, 4.0f, 0.0f});
        if (!crates[i]->InitPhysics()) std::exit(1);
        auto* joint = static_cast<game::PhysJointEntity_Base*>(
            container.SpawnEntityByDefName(("hook" + std::to_string(i)).c_str(), "zjoint"));
        if (joint == nullptr) std::exit(1);
        joint->SetPos(Vec3{float(i) * 4.0f, 5.0f, 0.0f});
        joint->m_entity1 = name.c_str();
        joints[i] = joint;
    }
    if (!game::PhysJointManager::CreateJoints()) std::exit(1);
    crates[0]->m_physicsObject->PutToSleep();
    const Bytes hung = save();
    Put("savegame/game_two_joints.sav", hung);
    // The list: count 2, then flag 1 and the first joint's id.
    Bytes list{2, 0, 0, 0, 1};
    const int32_t firstId = joints[0]->m_id.value;
    const auto* idBytes = reinterpret_cast<const uint8_t*>(&firstId);
    list.insert(list.end(), idBytes, idBytes + 4);
    const auto at = std::search(hung.begin(), hung.end(), list.begin(), list.end());
    if (at == hung.end()) std::exit(1);
    const size_t offset = size_t(at - hung.begin());
    auto rewritten = [&](size_t position, uint32_t value) {
        Bytes out = hung;
        std::memcpy(out.data() + position, &value, sizeof(value));
        BinaryBuffer image;
        image.Write(out.data(), uint32_t(out.size()));
        ai::SaveGame::Seal(image);
        return Bytes(image.GetData(), image.GetData() + image.GetSize());
    };
    Put("savegame/game_joint_count_past_bytes.sav", rewritten(offset, 0x40000000u));
    Put("savegame/game_joint_id_of_a_crate.sav", rewritten(offset + 5, uint32_t(crates[0]->m_id.value)));
    game.Clear();

    // A bot racing in a crate: the racers' part holds its slot; then the same
    // save with the part's length past the bytes left and with the bot's
    // slot of an unknown kind.
    ai::BaseEntity* ride = container.SpawnEntityByDefName("ride", "crate");
    if (ride == nullptr) std::exit(1);
    ai::PlayerSlots& players = game.Logic().GetPlayers();
    if (!players.SetPlayerSlot(9, "seed bot", false)) std::exit(1);
    players.GetSlot(9).m_entity = ride->m_id;
    players.GetSlot(9).m_place = 1;
    players.GetSlot(9).m_score = 10.0f;
    const Bytes racing = save();
    Put("savegame/game_racer_slot.sav", racing);
    static const uint8_t kRacersTag[] = {'R', 'U', 'L', 'S'};
    const auto part = std::search(racing.begin(), racing.end(), std::begin(kRacersTag), std::end(kRacersTag));
    if (part == racing.end()) std::exit(1);
    const size_t partAt = size_t(part - racing.begin());
    auto resealed = [&](size_t position, uint32_t value) {
        Bytes out = racing;
        std::memcpy(out.data() + position, &value, sizeof(value));
        BinaryBuffer image;
        image.Write(out.data(), uint32_t(out.size()));
        ai::SaveGame::Seal(image);
        return Bytes(image.GetData(), image.GetData() + image.GetSize());
    };
    Put("savegame/game_racers_past_bytes.sav", resealed(partAt + 4, 0x7FFFFFF0u));
    Put("savegame/game_racer_kind_unknown.sav", resealed(partAt + 8, 9u));
    players.ResetPlayerSlots(true);
    game.Clear();
}

// The entitystate target's ambient sound (first byte 0x0A): the demo yard's
// wind fading out, as the whole entity record; a silent one's members
// alone; copies cut inside the members and with fade values that are not
// numbers.
void AmbientSoundStates() {
    GetGameTimer().SetGameTime(100.0f);
    game::AmbientSound wind;
    wind.m_soundName = "wind_loop";
    wind.m_volume = 0.6f;
    wind.m_maxDistance = 25.0f;
    wind.m_active = true;
    wind.m_started = true;
    wind.m_fadeTo = 0.0f;
    wind.m_fadeFrom = 1.0f;
    wind.m_curFade = 0.5f;
    wind.m_fadeTime = 101.0f;
    wind.m_fadeRate = 0.5f;
    wind.m_flags2 = uint8_t(wind.m_flags2 | ai::kEntityUpdating);
    BinaryBuffer whole;
    wind.SaveState(whole);
    Put("entitystate/ambient_wind_fading.bin", Selected(0x0A, whole));
    Bytes cut = Selected(0x0A, whole);
    cut.resize(cut.size() - 10);
    Put("entitystate/ambient_cut_in_fade.bin", cut);
    game::AmbientSound silent;
    silent.m_soundName = "wind_loop";
    silent.m_startSilent = true;
    BinaryBuffer members;
    silent.SavePropertiesState(members);
    Put("entitystate/ambient_silent_members.bin", Selected(0x0A, members));
    wind.m_curFade = std::numeric_limits<float>::quiet_NaN();
    wind.m_fadeTime = std::numeric_limits<float>::infinity();
    wind.m_volume = std::numeric_limits<float>::quiet_NaN();
    BinaryBuffer broken;
    wind.SaveState(broken);
    Put("entitystate/ambient_not_numbers.bin", Selected(0x0A, broken));
}

// The entitystate target's soundscape entity (first byte 0x27): the demo
// yard's outdoor soundscape as the whole entity record, the same saved as
// the active source, the hall's members alone; copies cut inside the
// members and just before the active byte, and a radius that is not a
// number.
void SoundscapeStates() {
    game::EnvSoundscape yard;
    yard.m_soundscapeName = "demo_outdoor";
    yard.m_enabled = true;
    yard.m_tag1 = "yard_gate";
    yard.SetPos(Vec3{12.0f, 0.5f, -30.0f});
    BinaryBuffer whole;
    yard.SaveState(whole);
    const Bytes saved = Selected(0x27, whole);
    Put("entitystate/soundscape_yard.bin", saved);
    Bytes active = saved;
    active.back() = 1;
    Put("entitystate/soundscape_yard_active.bin", active);
    Put("entitystate/soundscape_cut_before_active.bin", Bytes(saved.begin(), saved.end() - 1));
    Put("entitystate/soundscape_cut_in_members.bin", Bytes(saved.begin(), saved.end() - 24));
    game::EnvSoundscape hall;
    hall.m_soundscapeName = "demo_nested";
    hall.m_enabled = false;
    BinaryBuffer members;
    hall.SavePropertiesState(members);
    Put("entitystate/soundscape_hall_members.bin", Selected(0x27, members));
    yard.m_radius = std::numeric_limits<float>::quiet_NaN();
    BinaryBuffer broken;
    yard.SaveState(broken);
    Put("entitystate/soundscape_radius_nan.bin", Selected(0x27, broken));
}

// The entitystate target's lamp (first byte 0x07): its members saved with
// one light and with two, and damaged copies of the first (cut inside the
// description, a presence byte of 2, a radius that is not a number).
void LampStates() {
    fuzz::EntityStateFuzzLamp lamp;
    LightDesc light;
    light.m_position = Vec3{12.0f, 3.5f, -40.0f};
    light.m_falloffStart = 2.0f;
    light.m_radius = 8.0f;
    light.m_color = 0xFFFFC080u;
    light.m_color2 = 0xFF402000u;
    light.m_intensity = 1.25f;
    lamp.m_lightHandle = GetScene().AddLight(light);
    lamp.m_charge = 5;
    if (lamp.m_lightHandle == ai::kNoLightHandle) std::exit(1);
    BinaryBuffer one;
    lamp.SavePropertiesState(one);
    Put("entitystate/lamp_one_light.bin", Selected(0x07, one));
    light.m_radius = 30.0f;
    lamp.m_lightHandleImpact = GetScene().AddLight(light);
    BinaryBuffer two;
    lamp.SavePropertiesState(two);
    Put("entitystate/lamp_two_lights.bin", Selected(0x07, two));

    const Bytes whole = Selected(0x07, one);
    Put("entitystate/lamp_cut_in_light.bin", Bytes(whole.begin(), whole.begin() + 2 + 20));
    Bytes presence = whole;
    presence[1] = 2;
    Put("entitystate/lamp_presence_2.bin", presence);
    Bytes notANumber = whole;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(notANumber.data() + 2 + 16, &nan, sizeof(nan)); // the radius
    Put("entitystate/lamp_radius_nan.bin", notANumber);
}

// The entitystate target's point lights (first byte 0x08): the demo lamp
// on, a light with both patterns off, an explosion light near the end of
// its one cycle, a full buffer at the end of a cycle, and damaged copies:
// lengths past the buffer (F + E + 2 > 128), a negative length, an image cut
// inside the light description and one cut before its on byte.
void PointLightStates() {
    const auto save = [](game::PointLight& light) {
        BinaryBuffer image;
        light.SaveState(image);
        light.TurnOff();
        return Selected(0x08, image);
    };
    game::PointLight lamp;
    lamp.SetFlicker("mmnmmommommnonmmonqnmmo");
    lamp.m_fps = 10.0f;
    lamp.LightDescription().m_radius = 6.0f;
    lamp.LightDescription().m_color = 0xFFFFD6A0u;
    lamp.SetPosRot(Quat::Identity(), Vec3{4.0f, 3.0f, -12.0f});
    lamp.TurnOn();
    lamp.m_animTime = 0.4f;
    const Bytes lampOn = save(lamp);
    Put("entitystate/pointlight_demo_lamp_on.bin", lampOn);

    game::PointLight both;
    both.SetFlicker("azaz");
    both.SetExpand("abcdefgh");
    both.m_fps = 16.0f;
    Put("entitystate/pointlight_both_patterns_off.bin", save(both));

    game::PointLight flash;
    flash.SetFlicker("azzzttjjffcca");
    flash.m_killAfterPlay = true;
    flash.m_fps = 13.0f / 0.3f;
    flash.TurnOn();
    flash.m_animTime = 0.95f;
    Put("entitystate/pointlight_explosion_ending.bin", save(flash));

    game::PointLight full;
    full.SetFlicker(std::string(64, 'z').c_str());
    full.SetExpand(std::string(62, 'c').c_str());
    full.m_killAfterPlay = true;
    full.TurnOn();
    full.m_animTime = 1.0f;
    Put("entitystate/pointlight_full_buffer_at_end.bin", save(full));

    game::PointLight past;
    past.SetFlicker(std::string(100, 'm').c_str());
    past.TurnOn();
    past.m_expandSize = 27; // 100 + 27 + 2 = 129 bytes
    Put("entitystate/pointlight_lengths_past_buffer.bin", save(past));

    game::PointLight negative;
    negative.SetFlicker("abc");
    negative.TurnOn();
    negative.m_flickerSize = -5;
    Put("entitystate/pointlight_negative_length.bin", save(negative));

    Put("entitystate/pointlight_cut_in_description.bin", Bytes(lampOn.begin(), lampOn.end() - 1 - 12));
    Put("entitystate/pointlight_cut_before_on_byte.bin", Bytes(lampOn.begin(), lampOn.end() - 1));
}

// The entitystate target's environment entities (first bytes 0x22 to 0x24):
// the demo level's settings with its two fogscapes, settings with 129
// fogscape ids (one more than are kept), a record cut inside its ids and
// one cut inside its fog values; the hall's fog entity; an enabled and a
// disabled fogscape.
void EnvironmentStates() {
    game::EnvironmentSettings settings;
    settings.m_fogStart = 60.0f;
    settings.m_fogEnd = 400.0f;
    settings.m_areaEffect.Assign("demo/rain");
    settings.m_areaEffectOnSpeed.Assign("demo/rain_fast");
    settings.m_areaSound.Assign("rain_loop");
    settings.m_areaRain = true;
    settings.m_sunFlareTexture = "textures\\star_smooth";
    BinaryBuffer image;
    settings.SaveState(image);
    // The record ends with the fogscape count (0 here) and five fog values.
    const uint32_t prefix = image.GetSize() - 24;
    const auto withIds = [&](uint32_t count, uint32_t ids, bool fog) {
        BinaryBuffer out;
        out.Write(image.GetData(), prefix);
        out.WriteValue(count);
        for (uint32_t i = 0; i < ids; ++i) out.WriteValue(int32_t(i % 7 == 6 ? -1 : int32_t(i + 3)));
        if (fog) {
            out.WriteValue(uint32_t(0x10101010u));
            const float values[4] = {60.0f, 400.0f, 1.0f, 1.0f};
            out.Write(values, sizeof(values));
        }
        return Selected(0x22, out);
    };
    Put("entitystate/envsettings_demo.bin", withIds(2, 2, true));
    Put("entitystate/envsettings_129_fogscapes.bin", withIds(129, 129, true));
    Put("entitystate/envsettings_cut_in_ids.bin", withIds(129, 40, false));
    const Bytes whole = withIds(2, 2, true);
    Put("entitystate/envsettings_cut_in_fog.bin", Bytes(whole.begin(), whole.end() - 7));

    game::EnvFog fog;
    fog.m_fogColor = 0xFF405060u;
    fog.m_fogStart = 5.0f;
    fog.m_fogEnd = 80.0f;
    fog.m_fadeTime = 2.0f;
    BinaryBuffer fogImage;
    fog.SaveState(fogImage);
    Put("entitystate/envfog_hall.bin", Selected(0x23, fogImage));

    for (bool enabled : {true, false}) {
        game::EnvFogscape scape;
        scape.m_fogEnd = 150.0f;
        scape.m_enabled = enabled;
        BinaryBuffer scapeImage;
        scape.SaveState(scapeImage);
        Put(enabled ? "entitystate/envfogscape_enabled.bin" : "entitystate/envfogscape_disabled.bin",
            Selected(0x24, scapeImage));
    }
}

// The entitystate target's lens flares: the demo post's flare (first byte
// 0x20, the entity and its two records), and one record alone (0x21): the
// default flare, a cone of 60 degrees, a view set the renderer does not
// have and a record cut inside its colour.
void FlareStates() {
    ai::Flare post;
    for (int32_t view = 0; view < 2; ++view) {
        ai::FlareInstance& flare = post.GetInstance(view);
        flare.m_baseSize = 4.0f;
        flare.m_occlusionSize = 0.5f;
        flare.m_color = 0xFFFFE0A0u;
    }
    BinaryBuffer postImage;
    post.SaveState(postImage);
    Put("entitystate/flare_demo_post.bin", Selected(0x20, postImage));

    const auto record = [](const ai::FlareInstance& flare) {
        BinaryBuffer image;
        flare.Save(image);
        return Selected(0x21, image);
    };
    ai::FlareInstance plain;
    Put("entitystate/flare_record_default.bin", record(plain));
    ai::FlareInstance cone;
    cone.m_visibilityCos = 0.5f;
    cone.m_viewSet = 1;
    const Bytes coneBytes = record(cone);
    Put("entitystate/flare_record_cone.bin", coneBytes);
    Bytes foreign = coneBytes;
    foreign[1 + 20] = 7; // the view set's low byte
    Put("entitystate/flare_record_foreign_view_set.bin", foreign);
    Put("entitystate/flare_record_cut_in_colour.bin", Bytes(coneBytes.begin(), coneBytes.begin() + 1 + 14));
}

// The entitystate target's projectors (first byte 0x25) and sky dome (0x26):
// the demo hall's projector and damaged copies of it (a name one character
// too long, a negative name length, a length past the bytes left, a record
// cut inside the name), and a sky dome saved in the middle of a flash.
void ProjectorSkyDomeStates() {
    game::Projector projector;
    projector.m_fov = 60.0f * kPi / 180.0f;
    projector.m_nearDist = 0.1f;
    projector.m_farDist = 12.0f;
    projector.m_width = 1.0f;
    projector.m_height = 1.0f;
    projector.SetPosRot(Quat::FromAxisAngle(Vec3{1.0f, 0.0f, 0.0f}, kPi), Vec3{0.0f, 5.0f, -10.0f});
    BinaryBuffer image;
    projector.SaveState(image);
    // The record without its name: the name written by hand after it.
    const uint32_t nameAt = image.GetSize() - 4 - uint32_t(std::strlen(projector.GetTextureName()));
    const auto withName = [&](int32_t length, const std::string& chars) {
        BinaryBuffer named;
        named.Write(image.GetData(), nameAt);
        named.WriteValue(length);
        named.Write(chars.data(), uint32_t(chars.size()));
        return Selected(0x25, named);
    };
    const std::string demo = "textures\\effects\\projectors\\gk_spotlight_lg";
    const Bytes hall = withName(int32_t(demo.size()), demo);
    Put("entitystate/projector_demo_hall.bin", hall);
    const std::string tooLong(game::Projector::kMaxTextureName + 1, 'p');
    Put("entitystate/projector_name_too_long.bin", withName(int32_t(tooLong.size()), tooLong));
    Put("entitystate/projector_negative_name_length.bin", withName(-4, "abcd"));
    Put("entitystate/projector_name_past_end.bin", withName(200, "abc"));
    Put("entitystate/projector_cut_in_name.bin", Bytes(hall.begin(), hall.end() - 10));

    GetGameTimer().SetGameTime(10.0f);
    game::SkyDome dome;
    dome.Thunderbolt(3);
    BinaryBuffer flashing;
    dome.SaveState(flashing);
    Put("entitystate/skydome_flashing.bin", Selected(0x26, flashing));
    GetGameTimer().SetGameTime(0.0f);
}

// The entitystate target's physics explosion (first byte 0x30): the demo's
// blast, armed with an owner and a shake of its own, and a copy cut inside
// its members.
void ExplosionStates() {
    game::PhysExplosion blast;
    blast.m_blastMaxDistance = 8.0f;
    blast.m_shakeRadius = 16.0f;
    blast.m_owner = ai::EntityId(3);
    blast.m_activator = ai::EntityId(3);
    blast.m_checkOcclusion = true;
    blast.m_blastFlags = game::BlastWave::kNoStun;
    blast.SetPos(Vec3{4.0f, 0.5f, 0.0f});
    BinaryBuffer image;
    blast.SaveState(image);
    const Bytes armed = Selected(0x30, image);
    Put("entitystate/explosion_demo_blast.bin", armed);
    Put("entitystate/explosion_cut.bin", Bytes(armed.begin(), armed.end() - 7));
}

// The entitystate target's tornado (0x3A) and snowstorm (0x3B): the demo
// tornado on its loop, the same cut short, and a storm.
void HazardStates() {
    game::Tornado tornado;
    tornado.m_pathName = "demo_tornado_loop";
    tornado.m_path = ai::EntityId(0x1234);
    tornado.SetPos(Vec3{12.0f, 0.0f, -30.0f});
    BinaryBuffer image;
    tornado.SaveState(image);
    const Bytes onLoop = Selected(0x3A, image);
    Put("entitystate/tornado_on_loop.bin", onLoop);
    Put("entitystate/tornado_cut.bin", Bytes(onLoop.begin(), onLoop.end() - 8));

    game::Snowstorm storm;
    storm.SetPos(Vec3{0.0f, 5.0f, 0.0f});
    BinaryBuffer stormImage;
    storm.SaveState(stormImage);
    Put("entitystate/snowstorm.bin", Selected(0x3B, stormImage));
}

// The entitystate target's artifact (0x3E) and plant (0x3F): the demo
// artifact waiting to respawn, the same cut short, and a bent bush.
void ArtifactVegetationStates() {
    game::Artifact artifact;
    artifact.m_fullRespawnTime = 10.0f;
    artifact.m_waitingRespawn = true;
    artifact.m_respawnAt = 110.0f;
    artifact.SetPos(Vec3{-30.0f, 1.0f, 48.0f});
    BinaryBuffer image;
    artifact.SaveState(image);
    const Bytes waiting = Selected(0x3E, image);
    Put("entitystate/artifact_waiting.bin", waiting);
    Put("entitystate/artifact_cut.bin", Bytes(waiting.begin(), waiting.end() - 5));

    game::Vegetation bush;
    bush.m_scale = 1.3f;
    bush.m_bent = true;
    bush.m_bendAngle = -180.0f;
    bush.SetPos(Vec3{-23.5f, 0.0f, 33.0f});
    BinaryBuffer bushImage;
    bush.SaveState(bushImage);
    Put("entitystate/vegetation_bent.bin", Selected(0x3F, bushImage));
}

// The entitystate target's gib piece (0x40): a piece with a bounce sound
// that leaves no decals, and the same cut short.
void GibStates() {
    game::SimpleGib piece;
    piece.m_bounceSound = "gib_bounce";
    piece.m_leaveDecals = false;
    piece.m_nextBounceSoundTime = 12.5f;
    piece.SetPos(Vec3{1.0f, 0.5f, -2.0f});
    BinaryBuffer image;
    piece.SaveState(image);
    const Bytes saved = Selected(0x40, image);
    Put("entitystate/gib_chunk_state.bin", saved);
    Put("entitystate/gib_chunk_state_cut.bin", Bytes(saved.begin(), saved.end() - 12));
}

// The profileimage target's files, written by the profile's own writer: a
// default profile, one with nested tables, vectors and array entries (and
// its bare table image, for the target's second reader), the deepest
// nesting a read accepts, and damaged copies: cut, another version, and one
// header size each edited. Then bare table images the reader refuses:
// negative and overlong lengths, a cut key, tables nested one level deeper
// than a read accepts. Only the default profile
// keeps its whole 150,792 bytes; the others end with their payload (the
// zeros after it carry nothing, and a reader takes a shorter file).
void ProfileImages() {
    ScriptServer& scripts = GetScriptServer();
    if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
    if (!scripts.IsStarted() && !scripts.Init()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: profileimage: no script server\n");
        std::exit(1);
    }
    ai::ProfileManager::Create();
    ai::Profile& record = *ai::ProfileManager::Get()->GetRecord(0);
    const auto image = [&](const char* name, const char* fill) {
        record.m_name = name;
        record.m_table = ScriptDict(scripts.GetState());
        scripts.GetGlobals().SetTable("prof", record.m_table);
        if (!scripts.ExecuteString(fill, "profile seed") || !ai::Profile::WriteImage(0)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: profileimage: %s\n", scripts.GetLastMessage());
            std::exit(1);
        }
        return Bytes(record.m_image.GetData(), record.m_image.GetData() + record.m_image.GetSize());
    };
    const auto trimmed = [](const Bytes& file) {
        uint32_t packed = 0;
        std::memcpy(&packed, file.data() + 44, sizeof(packed));
        return Bytes(file.begin(), file.begin() + 48 + packed);
    };
    Put("profileimage/default.prfl",
        image("player", "prof.settings = { difficulty = 1, vibration = true } prof.career = {}"));
    const Bytes career = trimmed(image("Racer One",
                               "prof.career = { stage = 4, times = { 61.5, 58.25, 70 }, name = 'Night Run' } "
                               "prof.garage = { { car = 'truck', pos = Vec3(1, 2, 3), rot = Quat(0, 0.6, 0, 0.8) } } "
                               "prof.unlocked = { [3] = true, [10] = false } prof.note = string.rep('n', 300)"));
    Put("profileimage/career.prfl", career);
    BinaryBuffer table;
    ai::Profile::WriteTableImage(table, record.m_table);
    Put("profileimage/table_image.bin", Bytes(table.GetData(), table.GetData() + table.GetSize()));
    Put("profileimage/deep.prfl",
        trimmed(image("deep", "local t = prof for i = 1, 32 do t[1] = {} t = t[1] end t.bottom = 'here'")));
    Put("profileimage/career_cut.prfl", Bytes(career.begin(), career.begin() + 100));
    Bytes version = career;
    version[4] ^= 0x01;
    Put("profileimage/career_bad_version.prfl", version);

    // One header field edited each: the reader's refusals past the header.
    const auto edited = [&career](size_t at, uint32_t value) {
        Bytes file = career;
        std::memcpy(file.data() + at, &value, sizeof(value));
        return file;
    };
    uint32_t tableSize = 0;
    uint32_t packed = 0;
    std::memcpy(&tableSize, career.data() + 40, sizeof(tableSize));
    std::memcpy(&packed, career.data() + 44, sizeof(packed));
    Put("profileimage/career_table_size_0.prfl", edited(40, 0));
    Put("profileimage/career_table_size_over.prfl", edited(40, ai::kProfileMaxTableImage + 1));
    Put("profileimage/career_payload_size_over.prfl", edited(44, ai::kProfileMaxTableImage + 1));
    Put("profileimage/career_payload_past_file.prfl", edited(44, packed + 1));
    Put("profileimage/career_inflates_short.prfl", edited(40, tableSize + 1));
    Put("profileimage/career_inflates_long.prfl", edited(40, tableSize - 1));

    // Bare table images the reader refuses (and one lowest key it skips).
    struct TableBytes {
        Bytes bytes;
        TableBytes& Byte(uint8_t value) {
            bytes.push_back(value);
            return *this;
        }
        TableBytes& Int(int32_t value) {
            const auto* at = reinterpret_cast<const uint8_t*>(&value);
            bytes.insert(bytes.end(), at, at + sizeof(value));
            return *this;
        }
        TableBytes& Name(const char* text) {
            Int(int32_t(std::strlen(text)));
            bytes.insert(bytes.end(), text, text + std::strlen(text));
            return *this;
        }
    };
    Put("profileimage/table_string_length_negative.bin",
        TableBytes().Byte(0x33).Name("k").Int(-1).Byte(0).bytes);
    Put("profileimage/table_string_past_end.bin",
        TableBytes().Byte(0x33).Name("k").Int(100).Byte('a').Byte(0).bytes);
    Put("profileimage/table_key_length_negative.bin", TableBytes().Byte(0x32).Int(-4).Int(0x3F800000).bytes);
    Put("profileimage/table_key_past_end.bin", TableBytes().Byte(0x33).Int(50).Byte(0).bytes);
    Put("profileimage/table_key_cut.bin", TableBytes().Byte(0x22).Byte(1).bytes);
    Put("profileimage/table_key_int_min.bin",
        TableBytes().Byte(0x22).Int(INT32_MIN).Int(0x3F800000).Byte(0).bytes);
    TableBytes nested;
    for (int32_t i = 0; i <= ai::kProfileMaxDepth; ++i) nested.Byte(0x16).Int(1);
    for (int32_t i = 0; i <= ai::kProfileMaxDepth + 1; ++i) nested.Byte(0);
    Put("profileimage/table_nested_33.bin", nested.bytes);
    record.m_table.Release();
    scripts.GetGlobals().SetNil("prof");
    ai::ProfileManager::Destroy();
}

// The onlinestore target's files, written by the stand-in's own writer: a
// few unlocked and locked achievements with statistics, the largest and
// smallest values, and two damaged copies (a cut line, foreign lines).
void OnlineStores() {
    using online::StatEntry;
    const auto put = [](const char* name, const std::string& text) {
        Put(std::string("onlinestore/") + name, Bytes(text.begin(), text.end()));
    };
    const std::vector<StatEntry> typical = {
        {"demo_first", true, 1}, {"win_10_races", true, 0}, {"races_won", false, 7}, {"Laps_Total", false, 1234}};
    const std::string text = online::OnlineUserStats::Format(typical);
    put("typical.txt", text);
    put("limits.txt", online::OnlineUserStats::Format({{std::string(online::kMaxStatName, 'n'), false, INT32_MAX},
                                                       {"min", false, INT32_MIN},
                                                       {"a", true, 1}}));
    put("cut.txt", text.substr(0, text.size() / 2));
    put("foreign.txt", "achievement bad-name 1\r\nstat x 1 2\ntrophy y 1\n" + text + "stat big 99999999999\n");
    // Each refused line next to a kept one: an achievement of 2, a name one
    // past the limit, a value of 12 characters, a value with junk, no value,
    // a NUL in a name; then a name twice (the last line counts), one name as
    // both kinds, and a kept line ending in CRLF.
    const char nul[] = "stat nu\0l 4\nstat nul 4\n";
    put("refused.txt", "achievement x 2\nachievement x 1\n"
                       "stat " + std::string(online::kMaxStatName + 1, 'n') + " 1\nstat n 1\n"
                       "stat long 000000000001\nstat long 1\n"
                       "stat junk 1a\nstat junk 2\n"
                       "stat empty \nstat empty 3\n" + std::string(nul, sizeof nul - 1) +
                       "stat dup 1\nstat dup 2\n"
                       "achievement both 1\nstat both 9\n"
                       "stat crlf 5\r\n");
    // One entry past the reader's limit, then a change of the first: the
    // reader stops at the limit, so the change is never read.
    std::string full;
    for (uint32_t i = 0; i <= online::kMaxStatEntries; ++i) full += "stat s" + std::to_string(i) + " 1\n";
    put("full.txt", full + "stat s0 2\n");
}

// UI resource lists: every type, shared and repeated files, and the items the
// reader refuses (unknown type, no group, four groups, a long file name).
void UiResourceLists() {
    using uigen::UiGenListItem;
    const std::vector<UiGenListItem> all = {
        {"ui/strings/main.txt", "STRING", {"BASE"}},
        {"ui/textures.txt", "TEXTURE", {"BASE", "APP_START"}},
        {"ui/frames.txt", "FRAME", {"APP_START"}},
        {"ui/windows.txt", "OBJ", {"APP_START"}},
        {"ui/cursors.txt", "CURSOR", {"BASE"}},
        {"ui/scripts/menu.lua", "SCRIPT", {"BASE", "APP_START", "MENU"}},
        {"ui/prototypes.txt", "PROTOTYPE", {"MENU"}},
        {"ui/colors.txt", "COLOR", {"BASE"}},
        {"ui/sounds.txt", "SOUND", {"BASE"}},
        {"ui/dyn.txt", "DYN_TEXTURE", {"MENU"}},
        {"ui/effects.txt", "EFFECT", {"MENU"}},
    };
    Put("uiresourcelist/all_types.txt", Text(uigen::WriteResourceList(all)));
    Put("uiresourcelist/shared_files.txt",
        Text(uigen::WriteResourceList({{"ui/strings/en.txt", "STRING", {"ENGLISH"}},
                                       {"ui/strings/de.txt", "STRING", {"GERMAN"}},
                                       {"ui/strings/common.txt", "STRING", {"ENGLISH", "GERMAN", "BASE"}},
                                       {"UI\\Strings\\EN.TXT", "STRING", {"BASE"}},
                                       {"ui/x/../colors.txt", "COLOR", {"BASE"}}})));
    Put("uiresourcelist/refused_items.txt",
        Text(uigen::WriteResourceList({{"ui/a.txt", "string", {"BASE"}},
                                       {"ui/b.txt", "STRING", {}},
                                       {"", "COLOR", {"BASE"}},
                                       {"ui/c.txt", "COLOR", {"A", "B", "C", "D"}},
                                       {"ui/" + std::string(130, 'n') + ".txt", "STRING", {"BASE"}},
                                       {"ui/ok.txt", "STRING", {"BASE"}}})));
}

// Sprite animation files: the demo's files as kyvuigen writes them, a file
// with every track kind, and copies that break each limit the reader keeps.
void SpriteAnimations() {
    std::ifstream in(KYV_SOURCE_DIR "/tools/uigen/demo/menu_glow.txt", std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uigen::SanimNamedFile> demo;
    std::string error;
    if (!uigen::ParseSanimSource(source, &demo, &error) || demo.empty()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: menu_glow.txt: %s\n", error.c_str());
        std::exit(1);
    }
    for (const uigen::SanimNamedFile& file : demo) Put("sanim/" + file.name + ".sanim", Text(uigen::WriteSpriteAnimation(file.file)));

    // Two animations, two objects with object kinds and 32 sprites of 2 x 2
    // vertices: every track kind once at least.
    uigen::SanimFile kinds;
    kinds.baseWidth = 640;
    kinds.baseHeight = 480;
    kinds.anims = {{"in", "once", 0.25f}, {"loop", "looped", 2.0f}};
    const char* objectKinds[][2] = {{"obj_pos_op", "obj_posc_opc"}, {"obj_pos_opc", "obj_posc"}};
    for (int o = 0; o < 2; ++o) {
        uigen::SanimObject object;
        object.name = o ? "panel" : "title";
        object.x = 10.0f * float(o);
        object.w = 200;
        object.h = 40;
        for (int a = 0; a < 2; ++a) {
            const std::string kind = objectKinds[o][a];
            uigen::SanimTrack track{kinds.anims[size_t(a)].name, kind, {}, {}, {}, {}, {}};
            if (kind.find("_pos") != std::string::npos) {
                track.counts.push_back(3);
                track.positions = {0, 0, 50, -20, 100, 0};
            }
            if (kind.find("_op") != std::string::npos) {
                track.counts.push_back(2);
                track.opacities = {0, 255};
            }
            object.tracks.push_back(track);
        }
        kinds.objects.push_back(object);
    }
    // Sprite i carries kind i in one animation; sprites 0-2 also carry the
    // last three kinds in the other.
    const auto spriteTrack = [](const std::string& anim, const std::string& kind) {
        uigen::SanimTrack track{anim, kind, {}, {}, {}, {}, {}};
        if (kind.find("_pos") != std::string::npos) {
            track.counts.push_back(2);
            track.positions = {0, 0, 32, 0, 0, 32, 32, 32, 5, 5, 40, 5, 5, 40, 40, 40};
        }
        if (kind.find("_uv") != std::string::npos) {
            track.counts.push_back(2);
            track.uvs = {0, 0, 1, 0, 0, 1, 1, 1, 0.5f, 0, 1.5f, 0, 0.5f, 1, 1.5f, 1};
        }
        if (kind.find("_col") != std::string::npos) {
            track.counts.push_back(1);
            track.colours = {0xFFFFFFFFu, 0x80808080u, 0x40404040u, 0u};
        }
        return track;
    };
    for (size_t i = 0; i < 32; ++i) {
        uigen::SanimSprite sprite;
        sprite.name = "s" + std::to_string(i);
        sprite.rows = 2;
        sprite.cols = 2;
        sprite.texture = "textures/particles/puff.dds";
        sprite.blend = i % 2 ? "color_add" : "modulate";
        sprite.clampX = i % 3 == 0;
        sprite.withColours = i % 4 != 0;
        sprite.grid = {{0, 0, 0, 0, 0xFFFFFFFFu}, {32, 0, 1, 0, 0xFF00FF00u}, {0, 32, 0, 1, 0x80FF0000u},
                       {32, 32, 1, 1, 0x000000FFu}};
        sprite.tracks.push_back(spriteTrack(kinds.anims[i % 2].name, GetSpriteTrackKindName(i)));
        const std::string& other = kinds.anims[(i + 1) % 2].name;
        if (i < 3) {
            sprite.tracks.push_back(spriteTrack(other, GetSpriteTrackKindName(32 + i)));
        } else {
            sprite.visibleOn = {other};
        }
        kinds.sprites.push_back(sprite);
    }
    Put("sanim/kinds.sanim", Text(uigen::WriteSpriteAnimation(kinds)));

    // Copies of the demo's first file that break a limit each.
    const uigen::SanimFile& glow = demo[0].file;
    const auto broken = [&](const char* name, auto breakIt) {
        uigen::SanimFile file = glow;
        breakIt(file);
        Put(std::string("sanim/") + name + ".sanim", Text(uigen::WriteSpriteAnimation(file)));
    };
    broken("anims_256", [](uigen::SanimFile& f) { f.animCount = 256; });
    broken("elements_low", [](uigen::SanimFile& f) { f.totalElements = 2; });
    broken("vertices_low", [](uigen::SanimFile& f) { f.totalVertices = 5; });
    broken("undeclared_anim", [](uigen::SanimFile& f) { f.sprites[1].tracks[0].anim = "spin"; });
    broken("frames_0", [](uigen::SanimFile& f) { f.sprites[0].tracks[0].counts = {0}; });
    broken("long_name", [](uigen::SanimFile& f) { f.objects[0].name = std::string(60, 'n'); });
    std::string cut = uigen::WriteSpriteAnimation(glow);
    cut.resize(cut.size() * 2 / 3);
    Put("sanim/cut.sanim", Text(cut));
}

// UI resource files: the first byte picks the kind (0 STRING, 1 TEXTURE,
// 2 DYN_TEXTURE, 3 FRAME, 4 CURSOR, 5 OBJ and PROTOTYPE, 6 COLOR, 7 EFFECT);
// the writers' sample of each kind and the bundled UI data's files.
void UiResourceFiles() {
    const auto kindByte = [](const std::string& type) -> int {
        static const char* const kKinds[] = {"STRING", "TEXTURE", "DYN_TEXTURE", "FRAME",
                                             "CURSOR", "OBJ",     "COLOR",       "EFFECT"};
        if (type == "PROTOTYPE") return '5';
        for (int i = 0; i < 8; ++i)
            if (type == kKinds[i]) return '0' + i;
        return -1;
    };
    const auto put = [&](const std::string& name, const std::string& type, const std::string& text) {
        const int kind = kindByte(type);
        if (kind < 0) return;
        Put("uiresourcefiles/" + name, Text(std::string(1, char(kind)) + text));
    };
    for (const uigen::UiGenSample& sample : uigen::UiResourceSamples())
        put("sample_" + sample.fileName, sample.resourceType, sample.text);
    const struct {
        const char* path;
        const char* type;
    } bundled[] = {
        {"ui/strings/english.txt", "STRING"}, {"ui/textures/menu.txt", "TEXTURE"},
        {"ui/dyntextures.txt", "DYN_TEXTURE"}, {"ui/frames.txt", "FRAME"},
        {"ui/cursors.txt", "CURSOR"},          {"ui/objects/start.txt", "OBJ"},
        {"ui/colors/menu.txt", "COLOR"},       {"ui/effects.txt", "EFFECT"},
    };
    for (const auto& file : bundled) {
        std::ifstream in(std::string(KYV_SOURCE_DIR "/data/") + file.path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.empty()) {
            std::fprintf(stderr, "kyv_fuzz_seeds: can't read data/%s\n", file.path);
            continue;
        }
        std::string name = std::string("data_") + file.path;
        for (char& c : name)
            if (c == '/') c = '_';
        put(name, file.type, text);
    }
}

// The rules' messages and network blocks for the rulesmessages target: rules
// messages 9 and 10 (good and refused), and the block of a mode without and
// with timers, from nothing and against the full record of an earlier block,
// plus blocks a client must drop (unknown state, timer mode above 2); the
// race, Destruction zone and Ravock rules' blocks.
// Connection messages: a side-and-state byte (bit 0 the server side, the
// rest the state's position in the target's list), then the packet.
// Snapshots for the snapshots target, written by the server of its fixture
// world against the client's snapshot 1: the props moved, the whole first
// snapshot again, a prop the client must create, a definition it does not
// know, and a moved snapshot cut short.
void Snapshots() {
    fuzz::SnapshotFuzzWorld world;
    if (!world.Create()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: snapshots: the fixture world was not made\n");
        std::exit(1);
    }
    Put("snapshots/first.bin", world.first);
    world.Move(0.75f);
    const Bytes moved = world.WriteServer();
    Put("snapshots/moved.bin", moved);
    Put("snapshots/moved_cut.bin", Bytes(moved.begin(), moved.begin() + std::ptrdiff_t(moved.size() / 2)));
    kyv::ai::BaseEntity* extra =
        world.container->SpawnEntityByDefName(nullptr, fuzz::SnapshotFuzzWorld::kDefName);
    if (extra == nullptr || world.container->SetNetId(extra, kyv::ai::kNoEntity).IsNone()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: snapshots: the extra prop was not made\n");
        std::exit(1);
    }
    extra->SetPos(Vec3{3.0f, 2.0f, 1.0f});
    Put("snapshots/new_entity.bin", world.WriteServer());
    world.Destroy();

    kyvNet::BitStream unknown;
    unknown.WriteF32(101.0f);
    unknown.WriteU32(7);
    unknown.WriteU32(0);
    unknown.WriteU32(900);
    unknown.WriteString("no_such_def", kyvNet::BitStreamDelta::kStringMax);
    unknown.WriteU32(kyv::ai::kNetSnapshotEndMark);
    Put("snapshots/unknown_def.bin", netseeds::StreamBytes(unknown));
}

void ConnMessages() {
    using kyvNet::BitStream;
    const auto put = [](const char* name, uint8_t selector, const BitStream& packet) {
        Bytes bytes{selector};
        const Bytes body = netseeds::StreamBytes(packet);
        bytes.insert(bytes.end(), body.begin(), body.end());
        Put(std::string("connmessages/") + name, bytes);
    };
    // Client states by position: 0 connecting, 1 waiting for the hello,
    // 2 request sent, 3 loading, 4 in game. Server: 0 free, 1 connected,
    // 2 hello sent, 3 checked, 4 loading, 5 in game.
    const auto client = [](uint8_t position) { return uint8_t(position << 1); };
    const auto server = [](uint8_t position) { return uint8_t((position << 1) | 1); };
    {
        BitStream m;
        m.WriteU8(kyvNet::kMsgHello);
        m.WriteU8(kyvNet::kKindLan);
        put("hello.bin", client(1), m);
    }
    {
        BitStream m;
        m.WriteU8(kyvNet::kMsgAccepted);
        m.WriteU8(1);
        m.WriteString("levels\\demo");
        put("accepted.bin", client(2), m);
        put("accepted_ingame.bin", client(4), m);
    }
    {
        BitStream m;
        m.WriteU8(kyvNet::kMsgAccepted);
        m.WriteU8(1);
        m.WriteString("..\\..\\levels\\demo");
        put("accepted_climbing.bin", client(2), m);
    }
    const struct {
        const char* file;
        const char* name;
        uint8_t type;
    } cvars[] = {{"cvar_int.bin", "net_fakeLag", 0}, {"cvar_float.bin", "net_fakeLag", 1},
                 {"cvar_text.bin", "net_password", 2}, {"cvar_color.bin", "test_controllPrediction", 3}};
    for (const auto& c : cvars) {
        BitStream m;
        m.WriteU8(kyvNet::kMsgCvar);
        m.WriteString(c.name);
        m.WriteU8(c.type);
        if (c.type == 2) m.WriteString("text");
        else m.WriteU32(3);
        put(c.file, client(2), m);
    }
    {
        BitStream m;
        m.WriteU8(kyvNet::kMsgReserved7);
        m.WriteU8(1);
        m.WriteU64(2);
        m.WriteU64(3);
        m.WriteBool(true);
        put("reserved7.bin", client(4), m);
    }
    {
        BitStream m;
        m.WriteU8(kyvNet::kMsgGame);
        m.WriteU8(0);
        m.WriteU8(2);
        put("game.bin", client(4), m);
        put("game_loading.bin", client(3), m);
    }
    {
        BitStream m;
        m.WriteU8(kyvNet::kMsgConnectRequest);
        m.WriteU16(kyvNet::kProtocolVersion);
        m.WriteU8(kyvNet::kKindLan);
        m.WriteU32(0);
        m.WriteU32(2);
        m.WriteU32(0);
        put("request.bin", server(2), m);
        put("request_ingame.bin", server(5), m);
    }
    {
        BitStream m;
        m.WriteU8(kyvNet::kMsgPlayerRecord);
        m.WriteString("player", 33);
        m.WriteU8(0);
        put("record.bin", server(4), m);
    }
    {
        BitStream m;
        m.WriteU8(kyvNet::kMsgClientGame);
        m.WriteU8(6);
        m.WriteU8(1);
        m.WriteBool(true);
        put("client_game.bin", server(5), m);
    }
}

void RulesMessages() {
    using namespace kyv::ai;
    const auto bytesOf = [](const kyvNet::BitStream& stream) {
        Bytes bytes(size_t(stream.GetLength() + 7) / 8);
        stream.CopyOut(bytes.data());
        return bytes;
    };
    const auto withSelector = [](uint8_t selector, const Bytes& rest) {
        Bytes bytes{selector};
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    for (const int32_t netId : {5, -1}) {
        kyvNet::BitStream message;
        WriteGpsTargetMessage(message, netId);
        Put(netId < 0 ? "rulesmessages/gps_none.bin" : "rulesmessages/gps_target.bin", withSelector(0x00, bytesOf(message)));
    }
    const struct {
        const char* name;
        GameplayEventMessage event;
    } events[] = {
        {"event_final_screen.bin", {6, kAllRacers, 1.0f}},
        {"event_repair.bin", {4, 3, 2.5f}},
        {"event_racer17.bin", {4, 17, 2.5f}},
        {"event_nan.bin", {4, 3, std::numeric_limits<float>::quiet_NaN()}},
    };
    for (const auto& e : events) {
        kyvNet::BitStream message;
        WriteGameplayEventMessage(message, e.event);
        Put(std::string("rulesmessages/") + e.name, withSelector(0x01, bytesOf(message)));
    }
    // Statistic events for the client's own slot (1) and for everybody, and
    // records the reader refuses.
    const struct {
        const char* name;
        StatEventMessage event;
    } stats[] = {
        {"stat_respawns.bin", {2, 1, 3.0f}},
        {"stat_contacts_huge.bin", {4, 1, 1e30f}},
        {"stat_bonuses_all.bin", {12, kStatAllRacers, 5.0f}},
        {"stat_win.bin", {0, 1, 12.0f}},
        {"stat_event15.bin", {15, 1, 1.0f}},
        {"stat_racer9.bin", {8, 9, 0.0f}},
        {"stat_inf.bin", {11, 1, std::numeric_limits<float>::infinity()}},
    };
    for (const auto& e : stats) {
        kyvNet::BitStream message;
        WriteStatEventMessage(message, e.event);
        Put(std::string("rulesmessages/") + e.name, withSelector(0x01, bytesOf(message)));
    }

    GameLogic logic;
    SetGameLogic(&logic);
    for (const bool race : {false, true}) {
        GameplayRules rules;
        rules.m_gameplayType = race ? kGameplayOffroadRace : kGameplayGreed;
        rules.m_stateId = kRulesStateActive;
        for (int32_t racer = 0; racer < kRacerCount; ++racer) {
            logic.GetPlayers().GetSlot(racer).m_place = racer + 1;
            logic.GetPlayers().GetSlot(racer).m_score = 2.5f * float(racer);
            rules.m_timerMode[racer] = racer % 3;
            rules.m_timerValue[racer] = 30.0f - float(racer);
        }
        const std::string kind = race ? "race" : "plain";
        kyvNet::BitStream full, message;
        kyvNet::BitStreamDelta writer(nullptr, &full, &message, nullptr);
        rules.WriteNetState(writer);
        const Bytes block = withSelector(race ? 0x03 : 0x02, bytesOf(message));
        Put("rulesmessages/block_" + kind + ".bin", block);
        Put("rulesmessages/block_" + kind + "_cut.bin", Bytes(block.begin(), block.begin() + 60));

        rules.m_stateId = kRulesStateFinish;
        logic.GetPlayers().GetSlot(2).m_place = 1;
        logic.GetPlayers().GetSlot(0).m_place = 3;
        logic.GetPlayers().GetSlot(7).m_score += 10.0f;
        rules.m_timerValue[1] = 0.0f;
        kyvNet::BitStream full2, delta;
        kyvNet::BitStreamDelta against(&full, &full2, &delta, nullptr);
        rules.WriteNetState(against);
        const Bytes base = bytesOf(full);
        Bytes seed{uint8_t(race ? 0x05 : 0x04), uint8_t(base.size() & 0xFF), uint8_t(base.size() >> 8)};
        seed.insert(seed.end(), base.begin(), base.end());
        const Bytes rest = bytesOf(delta);
        seed.insert(seed.end(), rest.begin(), rest.end());
        Put("rulesmessages/block_" + kind + "_baseline.bin", seed);

        // Blocks the client drops whole.
        rules.m_stateId = 7;
        kyvNet::BitStream full3, unknownState;
        kyvNet::BitStreamDelta state7(nullptr, &full3, &unknownState, nullptr);
        rules.WriteNetState(state7);
        Put("rulesmessages/block_" + kind + "_state7.bin", withSelector(race ? 0x03 : 0x02, bytesOf(unknownState)));
        if (race) {
            rules.m_stateId = kRulesStateActive;
            rules.m_timerMode[4] = 9;
            kyvNet::BitStream full4, badTimer;
            kyvNet::BitStreamDelta mode9(nullptr, &full4, &badTimer, nullptr);
            rules.WriteNetState(mode9);
            Put("rulesmessages/block_race_timer_mode9.bin", withSelector(0x03, bytesOf(badTimer)));
        }
    }

    // The race rules' block: a running finish timer and who still races,
    // from nothing and against an earlier block, and one a client drops.
    GameplayRules_Race race;
    race.m_gameplayType = kGameplayKnockoutRace;
    race.m_stateId = kRulesStateActive;
    race.m_finishTimer = 12.5f;
    for (int32_t racer = 0; racer < kRacerCount; ++racer) race.m_racing[racer] = racer % 3 != 0;
    kyvNet::BitStream raceFull, raceMessage;
    kyvNet::BitStreamDelta raceWriter(nullptr, &raceFull, &raceMessage, nullptr);
    race.WriteNetState(raceWriter);
    Put("rulesmessages/race_block.bin", withSelector(0x06, bytesOf(raceMessage)));
    race.m_finishTimer = 11.0f;
    race.m_racing[4] = false;
    kyvNet::BitStream raceFull2, raceDelta;
    kyvNet::BitStreamDelta raceAgainst(&raceFull, &raceFull2, &raceDelta, nullptr);
    race.WriteNetState(raceAgainst);
    const Bytes raceBase = bytesOf(raceFull);
    Bytes raceSeed{0x07, uint8_t(raceBase.size() & 0xFF), uint8_t(raceBase.size() >> 8)};
    raceSeed.insert(raceSeed.end(), raceBase.begin(), raceBase.end());
    const Bytes raceRest = bytesOf(raceDelta);
    raceSeed.insert(raceSeed.end(), raceRest.begin(), raceRest.end());
    Put("rulesmessages/race_block_baseline.bin", raceSeed);
    race.m_finishTimer = std::numeric_limits<float>::infinity();
    kyvNet::BitStream raceFull3, raceBad;
    kyvNet::BitStreamDelta raceInfinite(nullptr, &raceFull3, &raceBad, nullptr);
    race.WriteNetState(raceInfinite);
    Put("rulesmessages/race_block_timer_inf.bin", withSelector(0x06, bytesOf(raceBad)));

    // The flag modes' blocks: no flag, from nothing and against an earlier
    // block, and one naming a flag id a client does not know.
    GameplayRules_CaptureFlag capture;
    GameplayRules_ReturnFlag returning;
    GameplayRules_ChaseFlag chase;
    struct FlagMode {
        GameplayRules* rules;
        int32_t mode;
        uint8_t selector;
        const char* name;
    };
    const FlagMode flagModes[] = {{&capture, kGameplayCaptureFlag, 0x10, "capture"},
                                  {&returning, kGameplayReturnFlag, 0x12, "return"},
                                  {&chase, kGameplayChaseFlag, 0x14, "chase"}};
    for (const FlagMode& m : flagModes) {
        m.rules->m_gameplayType = m.mode;
        m.rules->m_stateId = kRulesStateActive;
        kyvNet::BitStream full, message;
        kyvNet::BitStreamDelta writer(nullptr, &full, &message, nullptr);
        m.rules->WriteNetState(writer);
        const std::string stem = std::string("rulesmessages/flags_") + m.name;
        Put(stem + ".bin", withSelector(m.selector, bytesOf(message)));
        m.rules->m_stateId = kRulesStateFinish;
        kyvNet::BitStream full2, delta;
        kyvNet::BitStreamDelta against(&full, &full2, &delta, nullptr);
        m.rules->WriteNetState(against);
        const Bytes base = bytesOf(full);
        Bytes seed{uint8_t(m.selector + 1), uint8_t(base.size() & 0xFF), uint8_t(base.size() >> 8)};
        seed.insert(seed.end(), base.begin(), base.end());
        const Bytes rest = bytesOf(delta);
        seed.insert(seed.end(), rest.begin(), rest.end());
        Put(stem + "_baseline.bin", seed);
        if (m.mode == kGameplayChaseFlag) continue;
        kyvNet::BitStream full3, named;
        kyvNet::BitStreamDelta unknown(nullptr, &full3, &named, nullptr);
        m.rules->GameplayRules::WriteNetState(unknown);
        unknown.WriteU32(5);
        Put(stem + "_unknown_flag.bin", withSelector(m.selector, bytesOf(named)));
    }

    // The Destruction zone and Ravock blocks: from nothing and against an
    // earlier block, and a damage time a client drops.
    const auto againstSeed = [&](uint8_t selector, const kyvNet::BitStream& base, const kyvNet::BitStream& delta) {
        const Bytes baseBytes = bytesOf(base);
        Bytes seed{selector, uint8_t(baseBytes.size() & 0xFF), uint8_t(baseBytes.size() >> 8)};
        seed.insert(seed.end(), baseBytes.begin(), baseBytes.end());
        const Bytes rest = bytesOf(delta);
        seed.insert(seed.end(), rest.begin(), rest.end());
        return seed;
    };
    GameplayRules_DestructionZone destruction;
    destruction.m_gameplayType = kGameplayDestructionZone;
    destruction.m_stateId = kRulesStateActive;
    const float now = GetGameTimer().GetGameTime();
    destruction.m_damageScale[5] = 3.0f;
    destruction.m_damageScaleUntil[5] = now + 3.5f;
    destruction.m_damageScaleEnd = now + 3.5f;
    kyvNet::BitStream destructionFull, destructionMessage;
    kyvNet::BitStreamDelta destructionWriter(nullptr, &destructionFull, &destructionMessage, nullptr);
    destruction.WriteNetState(destructionWriter);
    Put("rulesmessages/destruction_block.bin", withSelector(0x18, bytesOf(destructionMessage)));
    destruction.m_damageScaleUntil[5] = now;
    destruction.m_damageScaleEnd = now + 1.0f;
    kyvNet::BitStream destructionFull2, destructionDelta;
    kyvNet::BitStreamDelta destructionAgainst(&destructionFull, &destructionFull2, &destructionDelta, nullptr);
    destruction.WriteNetState(destructionAgainst);
    Put("rulesmessages/destruction_block_baseline.bin", againstSeed(0x19, destructionFull, destructionDelta));
    destruction.m_damageScaleEnd = std::numeric_limits<float>::quiet_NaN();
    kyvNet::BitStream destructionFull3, destructionBad;
    kyvNet::BitStreamDelta destructionNan(nullptr, &destructionFull3, &destructionBad, nullptr);
    destruction.WriteNetState(destructionNan);
    Put("rulesmessages/destruction_block_time_nan.bin", withSelector(0x18, bytesOf(destructionBad)));

    GameplayRules_Ravock ravock;
    ravock.m_gameplayType = kGameplayRavock;
    ravock.m_stateId = kRulesStateActive;
    for (int32_t racer = 0; racer < kRacerCount; racer += 3) ravock.m_infected[racer] = 1;
    kyvNet::BitStream ravockFull, ravockMessage;
    kyvNet::BitStreamDelta ravockWriter(nullptr, &ravockFull, &ravockMessage, nullptr);
    ravock.WriteNetState(ravockWriter);
    Put("rulesmessages/ravock_block.bin", withSelector(0x1A, bytesOf(ravockMessage)));
    ravock.m_infected[0] = 0;
    ravock.m_infected[1] = 1;
    kyvNet::BitStream ravockFull2, ravockDelta;
    kyvNet::BitStreamDelta ravockAgainst(&ravockFull, &ravockFull2, &ravockDelta, nullptr);
    ravock.WriteNetState(ravockAgainst);
    Put("rulesmessages/ravock_block_baseline.bin", againstSeed(0x1B, ravockFull, ravockDelta));
    SetGameLogic(nullptr);
}

// Script values and tables for the scriptvalues target, written from script
// values by the wire writers: a reader byte (0 table, 1 value with its code
// next, 2 argument literals), then the bytes.
void ScriptValueSeeds() {
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.IsStarted() && !scripts.Init()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: scriptvalues: the script server did not start\n");
        std::exit(1);
    }
    lua_State* state = scripts.GetState();
    const auto value = [&](const char* name, const char* expression, bool asTable) {
        const std::string chunk = std::string("return ") + expression;
        if (luaL_loadstring(state, chunk.c_str()) != 0 || lua_pcall(state, 0, 1, 0) != 0) {
            std::fprintf(stderr, "kyv_fuzz_seeds: scriptvalues: '%s' does not run\n", expression);
            std::exit(1);
        }
        kyvNet::BitStream stream;
        kyvNet::WriteScriptValue(stream, state, -1);
        Bytes bytes{uint8_t(asTable ? 0 : 1)};
        if (!asTable) bytes.push_back(kyvNet::WireCodeOf(state, -1));
        lua_pop(state, 1);
        const Bytes body = netseeds::StreamBytes(stream);
        bytes.insert(bytes.end(), body.begin(), body.end());
        Put(std::string("scriptvalues/") + name + ".bin", bytes);
        // The same cut in half: a read that must fail.
        if (asTable && body.size() > 2) {
            bytes.resize(1 + body.size() / 2);
            Put(std::string("scriptvalues/") + name + "_cut.bin", bytes);
        }
    };
    value("table_mixed", "{10, 20, name = 'x', sub = {true}, v = Vec3(1, 2, 3), q = Quat(0, 0, 0, 1)}", true);
    value("table_nested", "{{{{{{{{}}}}}}}}", true);
    value("table_long_text", "{t = string.rep('a', 300), [string.rep('k', 300)] = -1}", true);
    value("table_passed_over", "{1, f = print, [print] = 2, keep = 3}", true);
    value("value_number", "2^24 + 1", false);
    value("value_text", "'abc'", false);
    value("value_bool", "true", false);
    value("value_vec3", "Vec3(1, -2, 3.5)", false);
    value("value_quat", "Quat(0, 0, 0.70710678, 0.70710678)", false);
    value("value_nil", "nil", false);
    value("value_table", "{[-3] = 'x', [7] = false}", false);
    const auto literals = [](const char* name, const std::string& text) {
        Bytes bytes{2};
        bytes.insert(bytes.end(), text.begin(), text.end());
        Put(std::string("scriptvalues/") + name, bytes);
    };
    std::string quoted = " ";
    kyvNet::AppendQuotedText(quoted, "it's \\ a 'test'");
    literals("literals_quoted.bin", quoted);
    literals("literals_mixed.bin",
             "  1.000000, 'a', true, nil, Vec3( 1.000, 2.000, 3.000 ), Quat( 0.000, 0.000, 0.000, 1.000 )");
}

// The players' game messages for the gamemessages target, written by the
// game's own senders over a link that keeps what they send: under 0x00 what
// a server sends its clients (the players, a bot's leave, ready flags, a
// relayed chat line, user info, an entity event), two of them back to back,
// the rules messages and the reserved one; under 0x01 + slot what a client
// sends (chat, ready, user info) and the other client ids.
namespace gameseeds {

class KeepingLink final : public kyv::ai::NetPlayersLink {
public:
    bool IsServer() const override { return m_server; }
    bool IsClient() const override { return !m_server; }
    bool SendToClient(int32_t, const kyvNet::BitStream& messages, uint8_t) override {
        Keep(messages);
        return true;
    }
    void Broadcast(int32_t, const kyvNet::BitStream& messages, uint8_t) override { Keep(messages); }
    bool SendToServer(const kyvNet::BitStream& message, uint8_t, bool) override {
        Keep(message);
        return true;
    }
    void DisconnectSlot(int32_t, uint32_t) override {}
    bool m_server = true;
    std::vector<Bytes> m_kept;

private:
    void Keep(const kyvNet::BitStream& stream) { m_kept.push_back(netseeds::StreamBytes(stream)); }
};

} // namespace gameseeds

void GameMessages() {
    using namespace kyv::ai;
    const auto put = [](const std::string& name, uint8_t selector, const Bytes& body) {
        Bytes bytes{selector};
        bytes.insert(bytes.end(), body.begin(), body.end());
        Put("gamemessages/" + name, bytes);
    };
    if (!kyv::GetScriptServer().Init() ||
        !kyv::GetScriptServer().ExecuteString(
            "sys = { mergeTable = function(t, s) for k, v in pairs(s) do t[k] = v end return t end }", "sys"))
        std::exit(1);
    gameseeds::KeepingLink link;
    SetNetPlayersLink(&link);
    {
        GameLogic logic;
        SetGameLogic(&logic);
        logic.SetLocalSlot(0);
        for (const auto& [slot, name] : {std::pair{0, "host"}, std::pair{1, "guest"}, std::pair{9, "bot"}}) {
            PlayerSlot& player = logic.GetPlayers().GetSlot(slot);
            player.m_name = name;
            player.m_kind = kSlotRacing;
        }
        kyv::ScriptDict info(kyv::GetScriptServer().GetState());
        info.SetString("vehicle_def", "Vehicle_TEST1");
        info.SetInt("body_grade", 5);
        logic.GetPlayers().GetSlot(1).m_userInfo = info;

        // The server's messages.
        link.m_kept.clear();
        SV_SendPlayersToClient(2);
        SV_SetPlayerReady(1, true);
        SV_KickPlayer(9);
        MpSendChatMessage("hello ^1all");
        SV_ReplacePlayerUserInfo(logic, 1, info);
        const Bytes payload{0x12, 0x34, 0x05};
        kyvNet::BitStream event;
        event.WriteBits(payload.data(), 20);
        SV_InstallEntitySyncSender(true);
        kyvNet::SV_SendEntitySyncNotification(7, 2, &event);
        SV_InstallEntitySyncSender(false);
        const char* names[] = {"server_players.bin", "server_ready.bin", "server_bot_left.bin",
                               "server_chat.bin", "server_user_info.bin", "server_entity_event.bin"};
        for (size_t i = 0; i < link.m_kept.size() && i < std::size(names); ++i) put(names[i], 0x00, link.m_kept[i]);
        if (link.m_kept.size() >= 3) {
            Bytes both = link.m_kept[1];
            // Whole bytes each, so the second starts on a byte of its own.
            both.insert(both.end(), link.m_kept[2].begin(), link.m_kept[2].end());
            put("server_two_messages.bin", 0x00, both);
        }
        kyvNet::BitStream rules;
        WriteGpsTargetMessage(rules, 12);
        rules.WriteU8(kGameMsgStatistic);
        rules.WriteU8(3);
        rules.WriteU8(1);
        rules.WriteF32(2.5f);
        rules.WriteU8(kGameMsgReserved);
        rules.WriteU8(1);
        rules.WriteU32(2);
        put("server_rules_and_reserved.bin", 0x00, netseeds::StreamBytes(rules));

        // A client's messages (slot 1).
        link.m_server = false;
        link.m_kept.clear();
        logic.SetLocalSlot(1);
        MpSendChatMessage("hi from one");
        MpSendLocalPlayerReady(true);
        MpChangeLocalPlayerUserInfo(info);
        const char* clientNames[] = {"client_chat.bin", "client_ready.bin", "client_user_info.bin"};
        for (size_t i = 0; i < link.m_kept.size() && i < std::size(clientNames); ++i)
            put(clientNames[i], 0x02, link.m_kept[i]);
        put("client_chat_as_other_slot.bin", 0x03, link.m_kept.empty() ? Bytes{} : link.m_kept[0]);
        put("client_ack.bin", 0x02, Bytes{kGameMsgSnapshotAck, 9, 0, 0, 0});
        put("client_control_short.bin", 0x02, Bytes{kGameMsgControl, 1, 2});
        put("client_vehicle_state_short.bin", 0x02, Bytes{kGameMsgVehicleState, 0, 0, 0x80, 0x7F});
        put("client_server_only_id.bin", 0x02, Bytes{kGameMsgAddPlayer, 1});
        put("client_from_slot8.bin", 0x09, Bytes{kGameMsgReady, 8, 1});
        for (int32_t slot = 0; slot < PlayerSlots::kSlotCount; ++slot)
            logic.GetPlayers().GetSlot(slot).m_userInfo.Release();
        info.Release();
        SetGameLogic(nullptr);
    }
    SetNetPlayersLink(nullptr);
    kyv::GetScriptServer().Shutdown();
}

// Developer channel requests: a flags byte, then datagrams each written as a
// little-endian u16 length and its bytes (see dbgchannel_fuzz.cpp).
void DbgChannelRequests() {
    const auto datagram = [](Bytes& out, const Bytes& bytes) {
        out.push_back(uint8_t(bytes.size()));
        out.push_back(uint8_t(bytes.size() >> 8));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    const auto request = [&](Bytes& out, const std::string& text) {
        Bytes bytes{0xFF, 0xFF, 0xFF, 0xFF};
        bytes.insert(bytes.end(), text.begin(), text.end());
        datagram(out, bytes);
    };
    const auto put = [&](const char* name, uint8_t flags, const std::vector<std::string>& texts) {
        Bytes out{flags};
        for (const std::string& text : texts) request(out, text);
        Put(std::string("dbgchannel/") + name, out);
    };
    put("ping.bin", 0, {"ping"});
    put("rcon_cvars.bin", 0, {"rcon net_dbgPort", "rcon /net_password secret", "rcon net_locatorPort x",
                              "RCON \\net_locatorPort 4000"});
    put("rcon_commands.bin", 0, {"rcon echo one \"two three\"", "rcon alias a \"echo a\"; a", "rcon !x = 1"});
    put("complete.bin", 0, {"complete net_", "complete NET_DBG", "complete \"e\"", "complete "});
    put("output.bin", 0, {"remoteoutput", "rcon echo collected", "update", "rcon echo more", "directoutput"});
    put("screenshot_small.bin", 1, {"screenshot", "screenshot_proceed", "screenshot_proceed"});
    put("screenshot_chunks.bin", 2,
        {"rcon echo held", "screenshot_proceed", "screenshot_proceed", "screenshot_proceed", "directoutput"});
    put("long_rcon.bin", 0, {"rcon echo " + std::string(300, 'x'), "rcon ", "rcon echo " + std::string(246, 'y')});
    put("long_text.bin", 0, {std::string(600, ' ') + "ping", "rcon echo a\nrcon echo b"});
    put("outsider.bin", 4, {"ping", "rcon echo outside"});
    // Datagrams without the marker, too short, empty, unknown, cut.
    Bytes bad{0};
    datagram(bad, Text("ping"));
    datagram(bad, Bytes{0xFF, 0xFF, 0xFF});
    datagram(bad, Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    request(bad, std::string("\0ping", 5));
    request(bad, "pingpong");
    bad.insert(bad.end(), {0x40, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 'p', 'i'});
    Put("dbgchannel/bad.bin", bad);
}

// The achievement table's script: the game's own file, then the reader's
// limits and refusals around it.
void AchievementDefs() {
    const auto put = [](const char* name, const std::string& text) {
        Put(std::string("achievementsdef/") + name, Text(text));
    };
    std::ifstream in(KYV_SOURCE_DIR "/data/gamedata/Achievements.lua", std::ios::binary);
    const std::string game((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    put("game.lua", game);
    // 31 characters are taken, 32 refused; a number key stands for its text.
    put("names.lua", "Achievement = { " + std::string(31, 'a') + " = { xlastId = 1 }, " + std::string(32, 'b') +
                         " = { xlastId = 2 }, [7] = { xlastId = 7 }, [1.5] = { xlastId = 8 },\n"
                         "  MixedCase = { xlastId = 9 }, mixedcase = { xlastId = 10 } }\n");
    // Duplicated ids, ids that are no integer, values that are no table.
    put("refused.lua", "Achievement = { a = { xlastId = 1 }, b = { xlastId = 1 }, c = { xlastId = 2.5 },\n"
                       "  d = { xlastId = '3' }, e = { }, f = 4, g = 'x', [true] = { xlastId = 5 },\n"
                       "  h = { xlastId = 4294967296 }, i = { xlastId = -1 }, j = { xlastId = -2147483648 } }\n");
    // More entries than the pending queue holds.
    std::string many = "Achievement = {}\nfor i = 1, 80 do Achievement['a' .. i] = { xlastId = i } end\n";
    put("many.lua", many);
    // Metamethods behind the entries' fields, a missing table, a broken script.
    put("metatables.lua", "local n = 0\nlocal m = { __index = function(t, k) n = n + 1 return n end }\n"
                          "Achievement = { a = setmetatable({}, m), b = setmetatable({}, m),\n"
                          "  c = setmetatable({}, { __index = function() error('no') end }) }\n");
    put("missing.lua", "Achievements = { a = { xlastId = 1 } }\n");
    put("broken.lua", "Achievement = { a = { xlastId = 1 }\n");
}

// The saved states of the level logic's entities (triggerstate 0x04 ..
// 0x09), with the entity library's classes installed and registered: run
// first, on the empty class registry.
void LevelLogicStates() {
    game::InstallEntityLibraryClasses();
    ClassInfo::ResetRegistry();
    ClassInfo::Register(ai::EntityContainer::s_classInfo);
    if (!ai::RegisterGameClasses() || ai::CreateEntityContainer() == nullptr) {
        std::fprintf(stderr, "kyv_fuzz_seeds: the game's classes did not register\n");
        std::exit(1);
    }
    const auto put = [](const char* name, uint8_t selector, ai::BaseEntity& entity) {
        BinaryBuffer image;
        if (!entity.SaveState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the %s state did not save\n", name);
            std::exit(1);
        }
        Put(std::string("triggerstate/") + name + ".bin", Selected(selector, image));
        Bytes cut = Selected(selector, image);
        cut.resize(cut.size() / 2);
        Put(std::string("triggerstate/") + name + "_cut.bin", cut);
    };
    pugi::xml_document keys;
    if (!keys.load_string("<Entity><ActionList Name='m_enterEvent'>"
                          "<FireAction Target='demo_teleport' Action='Teleport' TimesToFire='-1'/></ActionList>"
                          "<ActionList Name='m_leaveEvent'>"
                          "<FireAction Target='demo_remover' Action='DeactivateTrigger' Delay='0.5'/></ActionList>"
                          "</Entity>")) {
        std::exit(1);
    }
    game::Location gate;
    gate.m_filterName = "demo_filter_playerVehicle";
    gate.m_reverbVolume = true;
    gate.LoadProperties(xml::Node(keys.first_child()));
    put("location_outputs", 0x04, gate);
    game::TriggerRemove remover;
    remover.m_startDisabled = true;
    put("remover_disabled", 0x05, remover);
    game::PointTeleport teleport;
    teleport.m_target = "!activator";
    put("teleport_activator", 0x06, teleport);
    ai::TagPoint point;
    point.m_type = 2;
    put("tag_point", 0x07, point);
    ai::SpawnSpot spot;
    spot.m_dirType = 1;
    put("spawn_spot", 0x08, spot);
    ai::PathObject path;
    path.AddPoint(Vec3{0, 0, 0});
    path.AddPoint(Vec3{10, 0, 0});
    put("path", 0x09, path);
    ai::DestroyEntityContainer();
}

// The entitystate target's joint (first byte 0x2E) and beam (0x2F): the
// demo's sign joint and fence, a beam switched off, one whose saved ends are
// not numbers, and both cut inside their members.
void JointBeamStates() {
    game::PhysSphericalJointEntity joint;
    joint.m_entity0 = "demo_sign";
    joint.m_entity1 = "demo_post";
    joint.m_body1 = 31;
    BinaryBuffer jointImage;
    joint.SaveState(jointImage);
    const Bytes jointBytes = Selected(0x2E, jointImage);
    Put("entitystate/joint_demo_sign.bin", jointBytes);
    Put("entitystate/joint_cut.bin", Bytes(jointBytes.begin(), jointBytes.end() - 6));

    const auto beamSeed = [](bool active, float endX) {
        game::EnvBeam beam;
        beam.m_beamEndName = "demo_beam_end";
        beam.m_beamStartVec = Vec3{44.0f, 1.0f, -32.0f};
        beam.m_beamEndVec = Vec3{endX, 1.0f, -32.0f};
        beam.SetActive(active);
        BinaryBuffer image;
        beam.SaveState(image);
        return Selected(0x2F, image);
    };
    const Bytes fence = beamSeed(true, 52.0f);
    Put("entitystate/beam_demo_fence.bin", fence);
    Put("entitystate/beam_off.bin", beamSeed(false, 52.0f));
    Put("entitystate/beam_nan_end.bin", beamSeed(true, std::numeric_limits<float>::quiet_NaN()));
    Put("entitystate/beam_cut.bin", Bytes(fence.begin(), fence.end() - 9));
}

// The creaturestate target's characters (first byte 0x00 .. 0x03): each
// class's record with its physics byte after it, and the same cut inside
// its members.
void CreatureStates() {
    const auto put = [](const char* name, uint8_t selector, ai::BaseEntity& entity) {
        BinaryBuffer image;
        if (!entity.SaveState(image) || !entity.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the %s state did not save\n", name);
            std::exit(1);
        }
        const Bytes bytes = Selected(selector, image);
        Put(std::string("creaturestate/") + name + ".bin", bytes);
        Put(std::string("creaturestate/") + name + "_cut.bin", Bytes(bytes.begin(), bytes.end() - 11));
    };
    game::BaseCharacter character;
    character.m_verticalSpeed = -12.5f;
    character.m_gravityEnabled = false;
    character.m_halfAngleCos = 0.5f;
    put("character", 0x00, character);
    game::BaseZombie zombie;
    zombie.m_verticalSpeed = -3.0f;
    put("zombie", 0x01, zombie);
    game::ArmedZombie armed;
    put("zombie_armed", 0x02, armed);
    game::ExplosiveZombie bomb;
    put("zombie_bomb", 0x03, bomb);

    // The creature memories: records written field by field (their entities
    // need not exist), whole and cut inside an entry, and one with a count
    // past the limit.
    const auto putMemory = [](const char* name, uint8_t selector, const BinaryBuffer& image) {
        const Bytes bytes = Selected(selector, image);
        Put(std::string("creaturestate/") + name + ".bin", bytes);
        Put(std::string("creaturestate/") + name + "_cut.bin", Bytes(bytes.begin(), bytes.end() - 11));
    };
    const auto vec = [](BinaryBuffer& image, float x, float y, float z) {
        image.WriteValue(x);
        image.WriteValue(y);
        image.WriteValue(z);
    };
    {
        BinaryBuffer image;
        image.WriteValue(int32_t(2));
        for (int32_t i = 0; i < 2; ++i) {
            image.WriteValue(uint8_t(i));
            image.WriteValue(uint8_t(1 - i));
            image.WriteValue(95.0f + float(i));
            image.WriteValue(i == 0 ? 95.0f : game::EntityMemory::kNeverSeen);
            image.WriteValue(95.5f);
            vec(image, 1.0f, 2.0f, float(i));
            vec(image, 4.0f, 5.0f, float(i));
            image.WriteValue(int32_t(7 + i * 4096));
        }
        putMemory("entity_memory", 0x04, image);
        BinaryBuffer over;
        over.WriteValue(int32_t(17));
        over.Write(image.GetData() + 4, image.GetSize() - 4);
        Put("creaturestate/entity_memory_17.bin", Selected(0x04, over));
    }
    {
        BinaryBuffer image;
        image.WriteValue(int32_t(3));
        for (int32_t i = 0; i < game::SoundMemory::kCapacity; ++i) {
            image.WriteValue(int32_t(i < 3 ? 7 : -1));
            image.WriteValue(i < 3 ? 103.0f : 0.0f);
            vec(image, float(i), 0.0f, 1.0f);
        }
        putMemory("sound_memory", 0x05, image);
        BinaryBuffer over;
        over.WriteValue(int32_t(8));
        over.Write(image.GetData() + 4, image.GetSize() - 4);
        Put("creaturestate/sound_memory_index8.bin", Selected(0x05, over));
    }
    {
        BinaryBuffer image;
        image.WriteValue(int32_t(2));
        const int32_t kinds[] = {game::kAttentionPoint, game::kAttentionEntity};
        for (int32_t i = 0; i < 2; ++i) {
            image.WriteValue(kinds[i]);
            vec(image, 0.0f, 1.0f, -5.0f - float(i));
            image.WriteValue(int32_t(i == 0 ? -1 : 7));
            image.WriteValue(101.0f);
            image.WriteValue(0.5f);
        }
        putMemory("attention_list", 0x06, image);
        BinaryBuffer over;
        over.WriteValue(int32_t(5));
        over.Write(image.GetData() + 4, image.GetSize() - 4);
        Put("creaturestate/attention_list_5.bin", Selected(0x06, over));
    }

    // A creature with a goal, a route, facing targets and memories (its
    // remembered entities need not exist), and a squad with members and
    // attack slots.
    {
        GetGameTimer().SetGameTime(100.0f);
        game::BaseMonster monster;
        monster.m_goal.InitPoint(Vec3{4.0f, 0.0f, -6.0f});
        monster.m_goal.arriveDistance = 0.5f;
        monster.m_route.PushBack(Vec3{4.0f, 0.0f, -6.0f}, -1, 0.0f, 0x10);
        monster.m_route.PushBack(Vec3{2.0f, 0.0f, -3.0f}, 5, 3.6f, 0x02);
        monster.m_facingTargets.Add(Vec3{1.0f, 1.0f, 1.0f}, 0.5f, game::kAttentionPoint, nullptr, 2.0f);
        monster.m_soundMemory.Add(Vec3{3.0f, 0.0f, 3.0f}, nullptr);
        monster.m_entityMemory.Update(Vec3{5.0f, 0.0f, 5.0f}, nullptr, true, false);
        put("monster", 0x07, monster);
        GetGameTimer().SetGameTime(0.0f);
    }
    // A dying creature's death, corpse, fatality and isolation members: a
    // death pose, splats, a push, a glowing fade, a corpse user, a chest
    // bone past the skeleton, an isolation near its end with its pulse.
    {
        GetGameTimer().SetGameTime(100.0f);
        game::BaseMonster monster;
        monster.m_flags = game::BaseMonster::kFlagGrabbed;
        monster.m_perceptionFlags = game::BaseMonster::kPerceptSwarmIsolated;
        monster.m_deadBloodSplats = 4;
        monster.m_lastDamageTime = 99.5f;
        monster.m_lastDamageDir = Vec3{0.0f, 0.0f, 1.0f};
        monster.m_castedAwayDir = Vec3{1.0f, 0.0f, 0.0f};
        monster.m_nextPainTime = 102.0f;
        monster.m_bDeathPose = true;
        monster.m_corpseChestBone = 40;
        monster.m_corpseCharge = 25.0f;
        monster.m_corpseUser = ai::EntityId(9);
        monster.m_glowFadeoutTimer = 0.5f;
        monster.m_swarmIsolateTimer = 0.75f;
        monster.m_isolateHighlightTime = -0.3f;
        monster.m_lastDamage.InitWithDir(Vec3{0.0f, 0.0f, 1.0f}, Vec3{1.0f, 1.0f, 1.0f}, 30.0f, nullptr, nullptr,
                                         ai::kDmgExplosion | ai::kDmgAlwaysGib);
        put("monster_corpse", 0x09, monster);
        GetGameTimer().SetGameTime(0.0f);
    }
    // A held weapon in mid-burst (its holder and muzzle effect need not
    // exist), and the same with rounds past its clip and an interval of 0.
    {
        GetGameTimer().SetGameTime(100.0f);
        game::WeaponBase weapon;
        weapon.m_owner = ai::EntityId(5);
        weapon.m_timeBetweenShots = 0.1f;
        weapon.m_timeFromLastShot = 0.05f;
        weapon.m_shotDispersion = 0.035f;
        weapon.m_clipSize = 30;
        weapon.m_ammoLeft = 12;
        weapon.m_shotsFired = 2;
        weapon.m_fire = true;
        weapon.m_shotEffect = ai::EntityId(6);
        weapon.m_applyShake = true;
        weapon.m_shakeRadius = 2.0f;
        weapon.m_shakeAmplitude = 0.05f;
        weapon.m_shakeRate = 0.3f;
        weapon.m_nextShakeTime = 100.2f;
        weapon.m_npcAimingPoint = Vec3{1.0f, 2.0f, -30.0f};
        put("weapon", 0x0A, weapon);
        weapon.m_ammoLeft = 99;
        weapon.m_timeBetweenShots = 0.0f;
        weapon.m_barrelJointIdx = 40;
        put("weapon_out_of_bounds", 0x0A, weapon);
        GetGameTimer().SetGameTime(0.0f);
    }
    {
        game::Squad squad;
        squad.m_memberCount = 2;
        squad.m_members[0] = ai::EntityId(11);
        squad.m_members[1] = ai::EntityId(12);
        squad.m_slotPairCount = 1;
        squad.m_slotPairs[0] = game::Squad::SlotPair{7, 0x5u};
        put("squad", 0x08, squad);
    }
    // The creaturestate target's chain guns (0x0F): spinning up, firing with
    // its trigger held, and one whose spin state is past the last.
    {
        const auto putGun = [](const char* name, int32_t state, bool fire) {
            game::WeaponChainGun gun;
            gun.m_state = state;
            gun.m_fire = fire;
            gun.m_timeBetweenShots = 0.1f;
            gun.m_timeFromLastShot = 0.05f;
            BinaryBuffer image;
            if (!gun.SaveState(image)) {
                std::fprintf(stderr, "kyv_fuzz_seeds: the %s state did not save\n", name);
                std::exit(1);
            }
            const Bytes bytes = Selected(0x0F, image);
            Put(std::string("creaturestate/") + name + ".bin", bytes);
            Put(std::string("creaturestate/") + name + "_cut.bin", Bytes(bytes.begin(), bytes.end() - 3));
        };
        putGun("chaingun_warmup", game::WeaponChainGun::kStateWarmUpStart, false);
        putGun("chaingun_firing", game::WeaponChainGun::kStateFiring, true);
        putGun("chaingun_state9", 9, true);
    }
}

// The creaturestate target's melee seeds: a hit query with two hits (0x0B)
// whole, cut inside its ids and with 17 hits; a melee weapon's record in
// the middle of a swing (0x0C) with its physics byte, whole and cut.
void MeleeStates() {
    BinaryBuffer query;
    query.WriteByte(game::MeleeHitQuery::kFlagSubSteps);
    query.WriteValue(0.75f); // life
    query.WriteValue(10.0f); // damage
    for (float v : {-0.1f, -0.1f, -0.5f, 0.1f, 0.1f, 0.5f}) query.WriteValue(v);
    query.WriteByte(1); // the player was hit
    query.WriteByte(0);
    query.WriteValue(int32_t(1)); // hits before the last update
    for (float v : {0.0f, 0.0f, -1.0f}) query.WriteValue(v);
    query.WriteMatrix43(Matrix4::FromTranslation(Vec3{0.0f, 1.0f, -2.0f}));
    const uint32_t fixed = query.GetSize();
    query.WriteValue(int32_t(2));
    query.WriteValue(int32_t(7));
    query.WriteValue(int32_t(4096 + 9));
    const Bytes whole = Selected(0x0B, query);
    Put("creaturestate/melee_query.bin", whole);
    Put("creaturestate/melee_query_cut.bin", Bytes(whole.begin(), whole.end() - 2));
    BinaryBuffer over;
    over.Write(query.GetData(), fixed);
    over.WriteValue(int32_t(17));
    for (int32_t i = 0; i < 17; ++i) over.WriteValue(int32_t(100 + i));
    Put("creaturestate/melee_query_17.bin", Selected(0x0B, over));

    game::MeleeWeaponBase sword;
    sword.m_hitBone = 1;
    sword.m_tailBone = 3;
    sword.m_bloodSkinIdx = -1;
    sword.m_bloodDropsRate = 2.5f;
    sword.m_meleeAttack.SetFlags(game::MeleeWeaponBase::kQueryFlags);
    sword.m_meleeAttack.SetDamage(10.0f);
    sword.m_meleeAttack.Start(1.0f, Matrix4::FromTranslation(Vec3{0.0f, 1.0f, 0.0f}));
    BinaryBuffer image;
    if (!sword.SaveState(image) || !sword.SavePhysicsState(image)) {
        std::fprintf(stderr, "kyv_fuzz_seeds: the melee weapon's state did not save\n");
        std::exit(1);
    }
    const Bytes bytes = Selected(0x0C, image);
    Put("creaturestate/melee_weapon.bin", bytes);
    Put("creaturestate/melee_weapon_cut.bin", Bytes(bytes.begin(), bytes.end() - 11));
}

// The creaturestate target's slash tails (first byte 0x0D): a tail in its
// second swing whole and cut inside its samples, and the same with its
// newest index, its segment index and a first sample out of range.
void SlashTailStates() {
    GetGameTimer().SetGameTime(10.0f);
    game::SlashTail tail;
    tail.SetColor(0x70101015u);
    tail.Begin(11.0f);
    for (int i = 0; i < 6; ++i) {
        const float time = 10.0f + 0.012f * float(i);
        GetGameTimer().SetGameTime(time);
        tail.Update(Vec3{float(i), 0.0f, 0.0f}, Vec3{float(i), 1.0f, 0.0f}, time, 0.012f);
    }
    tail.Stop();
    tail.Begin(12.0f);
    GetGameTimer().SetGameTime(10.1f);
    tail.Update(Vec3{0.0f, 0.0f, 1.0f}, Vec3{0.0f, 1.0f, 1.0f}, 10.1f, 0.012f);
    BinaryBuffer image;
    if (!tail.SaveState(image)) {
        std::fprintf(stderr, "kyv_fuzz_seeds: the slash tail state did not save\n");
        std::exit(1);
    }
    const Bytes bytes = Selected(0x0D, image);
    Put("creaturestate/slash_tail.bin", bytes);
    Put("creaturestate/slash_tail_cut.bin", Bytes(bytes.begin(), bytes.begin() + 700));
    // Offsets in the image (after the selector byte): the newest index at
    // 14, the segment index at 1362, the last first sample at 1386.
    const auto put = [&bytes](const char* name, uint32_t offset, int32_t value) {
        Bytes bad = bytes;
        std::memcpy(bad.data() + 1 + offset, &value, 4);
        Put(std::string("creaturestate/") + name + ".bin", bad);
    };
    put("slash_tail_newest48", 14, 48);
    put("slash_tail_segment3", 1362, 3);
    put("slash_tail_first_negative", 1386, -1);
    GetGameTimer().SetGameTime(0.0f);
}

// The creaturestate target's shield (first byte 0x0E): an active shield at
// full appearance with an aiming point and two bullets waiting, the same cut
// inside its last record, and one claiming nine waiting bullets.
void ShieldStates() {
    GetGameTimer().SetGameTime(100.0f);
    game::Shield shield;
    shield.m_active = true;
    shield.m_renderValue = game::Shield::kFullAppearance;
    shield.m_aimingPoint = Vec3{1.0f, 2.0f, -8.0f};
    shield.OnBulletHit(Vec3{0.5f, 1.0f, 0.0f}, 10.0f, 30.0f, 800.0f, 0.2f, 100.0f);
    shield.OnBulletHit(Vec3{-0.5f, 1.0f, 0.0f}, 40.0f, 12.0f, 300.0f, 0.1f, 20.0f);
    BinaryBuffer image;
    if (!shield.SaveState(image)) {
        std::fprintf(stderr, "kyv_fuzz_seeds: the shield state did not save\n");
        std::exit(1);
    }
    const Bytes bytes = Selected(0x0E, image);
    Put("creaturestate/shield.bin", bytes);
    Put("creaturestate/shield_cut.bin", Bytes(bytes.begin(), bytes.end() - 11));
    // The count sits before the two 32-byte records.
    Bytes nine = bytes;
    const size_t count = nine.size() - 2 * game::Shield::kPendingReturnSaveSize - 4;
    nine[count] = 9;
    Put("creaturestate/shield_pending9.bin", nine);
    shield.Disable();
    GetGameTimer().SetGameTime(0.0f);
}

// The creaturestate target's players (first byte 0x10): a player with its
// body-blow slots, ability levels and pools filled, with its physics byte
// after it; the same cut inside its capacities; and the same with joint
// bones outside the skeleton, with levels 9 and -1 and a negative pool.
void PlayerStates() {
    const auto save = [](game::PlayerCharacter& player) {
        BinaryBuffer image;
        if (!player.SaveState(image) || !player.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the player state did not save\n");
            std::exit(1);
        }
        return Selected(0x10, image);
    };
    game::PlayerCharacter player;
    for (int32_t i = 0; i < game::PlayerCharacter::kMeleeSlots; ++i) {
        game::PlayerMeleeSlot& slot = player.m_meleeSlots[i];
        slot.joint = i == 0 ? 0 : -1;
        slot.kick = i == 3;
        slot.tailOffset = Vec3{0.0f, -0.75f, 0.1f * float(i)};
        slot.startExceedTime = 0.05f;
        slot.query.SetDamage(15.0f);
    }
    for (int32_t a = 0; a < game::kAbilityCount; ++a) {
        player.m_abilityLevel1[a] = a % 6;
        player.m_abilityLevel2[a] = 5 - a % 6;
    }
    player.m_ammo[0] = 24;
    player.m_ammo[1] = 90;
    player.m_grenadeCount = 2;
    player.m_wantAim = true;
    player.m_meleeMode = false;
    const Bytes whole = save(player);
    Put("creaturestate/player.bin", whole);
    Put("creaturestate/player_cut.bin", Bytes(whole.begin(), whole.end() - 7));
    player.m_meleeSlots[1].joint = 7;
    player.m_meleeSlots[2].joint = -5;
    Put("creaturestate/player_bad_joints.bin", save(player));
    player.m_meleeSlots[1].joint = -1;
    player.m_meleeSlots[2].joint = -1;
    player.m_abilityLevel1[2] = 9;
    player.m_abilityLevel2[4] = -1;
    player.m_ammo[2] = -30;
    Put("creaturestate/player_levels_9_-1.bin", save(player));
    // --- states: the player's state thread holding entries of its states, as
    // a load brings them back: a jump in the air (stage 3) and, pending, a
    // combo hit at a stage past the combo's (9); a reload at stage -4
    const auto thread = [&](int32_t state, int32_t stage, int32_t pendingState, int32_t pendingStage) {
        BinaryBuffer lists;
        const auto entry = [&](int32_t id, int32_t at) {
            return lists.WriteValue(id) && lists.WriteValue(at) && lists.WriteValue(int32_t(0)) &&
                   lists.WriteValue(0.0f) && lists.WriteValue(-1.0f);
        };
        const bool pending = pendingState != 0;
        if (!lists.WriteByte(0) || !lists.WriteValue(int32_t(1)) || !entry(state, stage) ||
            !lists.WriteValue(int32_t(pending ? 1 : 0)) || (pending && !entry(pendingState, pendingStage)) ||
            !player.m_stateThread.Restore(lists, &player) || player.m_stateThread.GetRunningStateId() != state) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the player's state thread did not restore\n");
            std::exit(1);
        }
    };
    player.m_abilityLevel1[2] = 2;
    player.m_abilityLevel2[4] = 1;
    player.m_ammo[2] = 10;
    player.m_jumpStage = 3;
    thread(kStateJump, 3, kStateMeleeAttack, 9);
    Put("creaturestate/player_jumping.bin", save(player));
    player.m_jumpStage = 0;
    player.m_wantReload = true;
    thread(kStateReload, -4, 0, 0);
    Put("creaturestate/player_reload_stage_-4.bin", save(player));
    player.m_stateThread.Clear();
    // --- end states
}

// --- grenades
// The creaturestate target's grenades (first byte 0x11, then 0 for a hand
// grenade, 1 for a rolling one): a hand grenade in flight with its ping
// times and its physics bytes; a rolling grenade with its lamp lit; the same
// cut inside the lamp's record, with a lamp that is no number and with a
// presence byte of 2.
void GrenadeStates() {
    const auto save = [](ai::BaseEntity& grenade, uint8_t kind) {
        BinaryBuffer image;
        if (!image.WriteByte(kind) || !grenade.SaveState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the grenade state did not save\n");
            std::exit(1);
        }
        return Selected(0x11, image);
    };
    game::HandGrenade hand;
    hand.m_owner = ai::EntityId(3);
    hand.m_detonateCountdown = 0.6f;
    hand.m_skipOwnerCountdown = -0.1f;
    hand.m_sweepRadius = 0.1f;
    hand.m_maxTime = 1.0f;
    hand.m_currentTime = 0.7f;
    const Bytes thrown = save(hand, 0);
    Put("creaturestate/grenade_hand.bin", thrown);
    Put("creaturestate/grenade_hand_cut.bin", Bytes(thrown.begin(), thrown.end() - 9));

    game::RollingGrenade rolling;
    rolling.SetPos(Vec3{2.0f, 0.5f, -3.0f});
    rolling.m_detonateCountdown = 0.4f;
    rolling.SetLampOn(true);
    const Bytes lit = save(rolling, 1);
    rolling.SetLampOn(false);
    Put("creaturestate/grenade_rolling_lit.bin", lit);
    // The lamp's record: its presence byte 1, then the position first.
    const float place[4] = {0.0f, 2.0f, 0.5f, -3.0f};
    Bytes pattern(sizeof(place));
    std::memcpy(pattern.data(), place, sizeof(place));
    pattern[3] = 1; // the presence byte just before the position
    const auto found = std::search(lit.begin(), lit.end(), pattern.begin() + 3, pattern.end());
    if (found == lit.end()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: the grenade's lamp record was not found\n");
        std::exit(1);
    }
    const size_t record = size_t(found - lit.begin());
    Put("creaturestate/grenade_rolling_lamp_cut.bin", Bytes(lit.begin(), lit.begin() + record + 12));
    Bytes nan = lit;
    const float notANumber = std::nanf("");
    std::memcpy(nan.data() + record + 1, &notANumber, 4);
    Put("creaturestate/grenade_rolling_lamp_nan.bin", nan);
    Bytes two = lit;
    two[record] = 2;
    Put("creaturestate/grenade_rolling_lamp_presence2.bin", two);
}
// --- end grenades
// --- bolt: the creaturestate target's plasma bolts (first byte 0x12) --------------------------
//
// A bolt in flight holding both lights (the flight light and an impact light
// of a flash), with its physics byte; the same cut inside the impact light's
// record; one whose first light record has a damaged presence byte; one in
// its flash with numbers out of bounds (a speed of 1e9, a negative radius,
// a lifetime that is no number).
void BoltStates() {
    GetGameTimer().SetGameTime(100.0f);
    const auto save = [](game::DisrupterProjectile& bolt) {
        BinaryBuffer image;
        if (!bolt.SaveState(image) || !bolt.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the bolt state did not save\n");
            std::exit(1);
        }
        return Selected(0x12, image);
    };
    const auto light = [](const Vec3& position, float falloff, float intensity) {
        LightDesc desc;
        desc.m_position = position;
        desc.m_falloffStart = falloff;
        desc.m_radius = 2.5f;
        desc.m_color = 0xFF8CE7FFu;
        desc.m_color2 = 0xFF8CE7FFu;
        desc.m_intensity = intensity;
        return desc;
    };
    const LightDesc flight = light(Vec3{1.0f, 2.0f, -3.0f}, 0.7f, 0.5f);
    const LightDesc flash = light(Vec3{1.0f, 2.0f, -9.65f}, 1.7f, 1.0f);
    {
        game::DisrupterProjectile bolt;
        bolt.SetPos(Vec3{1.0f, 2.0f, -3.0f});
        bolt.m_speed = 120.0f;
        bolt.m_ttl = 0.8f;
        bolt.m_flyTime = 0.05f;
        bolt.m_damageVal = 25.0f;
        bolt.m_radius = 0.2f;
        bolt.m_lanchedByPlayer = true;
        bolt.m_impactTime = 99.9f;
        bolt.m_lightHandle = GetScene().AddLight(flight);
        bolt.m_lightHandleImpact = GetScene().AddLight(flash);
        bolt.SetThink(static_cast<ai::BaseEntity::ThinkFn>(&game::DisrupterProjectile::FlyThink));
        const Bytes whole = save(bolt);
        Put("creaturestate/bolt_flying.bin", whole);
        // Cut 10 bytes into the flash's record.
        const auto* flashBytes = reinterpret_cast<const uint8_t*>(&flash.m_position.x);
        const auto at = std::search(whole.begin(), whole.end(), flashBytes, flashBytes + 12);
        if (at == whole.end()) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the bolt's flash record was not found\n");
            std::exit(1);
        }
        Put("creaturestate/bolt_flying_cut.bin", Bytes(whole.begin(), at + 10));
        const auto* flightBytes = reinterpret_cast<const uint8_t*>(&flight.m_position.x);
        const auto first = std::search(whole.begin(), whole.end(), flightBytes, flightBytes + 12);
        if (first == whole.end() || first == whole.begin()) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the bolt's flight record was not found\n");
            std::exit(1);
        }
        Bytes damaged = whole;
        damaged[size_t(first - whole.begin()) - 1] = 7;
        Put("creaturestate/bolt_light_presence7.bin", damaged);
        bolt.Remove();
    }
    {
        game::DisrupterProjectile bolt;
        bolt.m_speed = 1e9f;
        bolt.m_radius = -3.0f;
        bolt.m_ttl = std::nanf("");
        bolt.m_impactTime = 99.8f;
        bolt.m_lightHandleImpact = GetScene().AddLight(flash);
        bolt.SetThink(static_cast<ai::BaseEntity::ThinkFn>(&game::DisrupterProjectile::ImpactThink));
        Put("creaturestate/bolt_flash_out_of_bounds.bin", save(bolt));
        bolt.Remove();
    }
    GetGameTimer().SetGameTime(0.0f);
}
// --- end bolt
// --- items
// The creaturestate target's adapting ammunition boxes (first byte 0x13): a
// shell box with a player_only flag cleared and one OnTouch action, whole
// and cut short; and the same box with type 7.
void ItemStates() {
    const auto save = [](game::ItemAmmoBoxDynamic& box) {
        BinaryBuffer image;
        if (!box.SaveState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the item box state did not save\n");
            std::exit(1);
        }
        return Selected(0x13, image);
    };
    game::ItemAmmoBoxDynamic box;
    box.m_onlyForPlayer = false;
    box.m_ammoType = 2;
    BinaryBuffer actions;
    if (!actions.WriteValue(int32_t(1)) || !actions.WriteString("!activator") || !actions.WriteString("Kill") ||
        !actions.WriteString("") || !actions.WriteValue(0.5f) || !actions.WriteValue(int32_t(1)) ||
        !box.m_touchedEvent.RestoreState(actions)) {
        std::fprintf(stderr, "kyv_fuzz_seeds: the item box's action did not take\n");
        std::exit(1);
    }
    const Bytes whole = save(box);
    Put("creaturestate/item_box.bin", whole);
    Put("creaturestate/item_box_cut.bin", Bytes(whole.begin(), whole.end() - 2));
    box.m_ammoType = 7;
    Put("creaturestate/item_box_type7.bin", save(box));
}
// --- end items
// --- bridge: the creaturestate target's cocoons and player-state entities (first byte 0x14,
// then the class: 0 Cocoon, 1 GuardCocoon, 2 EnvPlayerState, 3 LogicChangePlayer) ---------------
//
// A cocoon being drained with its units, a timeout and one OnHarvested
// action, whole and cut short; the same with state 9 and a negative unit
// count; a guard cocoon with its puzzle id; an EnvPlayerState with one
// OnPain action; a LogicChangePlayer naming its def, whole and cut short.
void BridgeStates() {
    const auto save = [](ai::BaseEntity& entity, uint8_t kind) {
        BinaryBuffer image;
        if (!image.WriteByte(kind) || !entity.SaveState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the bridge state did not save\n");
            std::exit(1);
        }
        return Selected(0x14, image);
    };
    const auto action = [](ai::ActionList& output, const char* input) {
        BinaryBuffer actions;
        if (!actions.WriteValue(int32_t(1)) || !actions.WriteString("!activator") || !actions.WriteString(input) ||
            !actions.WriteString("") || !actions.WriteValue(0.0f) || !actions.WriteValue(int32_t(-1))) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the bridge action did not write\n");
            std::exit(1);
        }
        actions.Rewind();
        if (!output.RestoreState(actions)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the bridge action did not take\n");
            std::exit(1);
        }
    };
    {
        game::Cocoon cocoon;
        cocoon.m_state = game::Cocoon::kCocoonBeingHarvested;
        cocoon.m_healthUnit = 3;
        cocoon.m_energyUnit = 4;
        cocoon.m_geneUnit = 5;
        cocoon.m_regenTimeout = 2.5f;
        action(cocoon.m_onHarvestedEvent, "DisableDrawing");
        const Bytes whole = save(cocoon, 0);
        Put("creaturestate/cocoon_draining.bin", whole);
        Put("creaturestate/cocoon_draining_cut.bin", Bytes(whole.begin(), whole.end() - 6));
        cocoon.m_state = 9;
        cocoon.m_geneUnit = -7;
        Put("creaturestate/cocoon_state9.bin", save(cocoon, 0));
    }
    {
        game::GuardCocoon guard;
        guard.m_harvestPuzzleId = 5;
        guard.m_state = game::Cocoon::kCocoonHarvestStarted;
        Put("creaturestate/guard_cocoon.bin", save(guard, 1));
    }
    {
        game::EnvPlayerState state;
        action(state.m_onPlayerPain, "Kill");
        Put("creaturestate/env_player_state.bin", save(state, 2));
    }
    {
        game::LogicChangePlayer change;
        change.m_newPlayerDef = "demo_player_alt";
        const Bytes whole = save(change, 3);
        Put("creaturestate/change_player.bin", whole);
        Put("creaturestate/change_player_cut.bin", Bytes(whole.begin(), whole.end() - 4));
    }
}
// --- end bridge
// --- hunter
// The creaturestate target's Hunters (first byte 0x15): a Hunter in the
// middle of a claw strike with a corpse and a watched entity named, its
// leap speed and pull members set, with its physics byte, whole and cut
// inside its members; the same with bone indices outside any skeleton.
void HunterStates() {
    const auto save = [](game::Hunter& hunter) {
        BinaryBuffer image;
        if (!hunter.SaveState(image) || !hunter.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the Hunter state did not save\n");
            std::exit(1);
        }
        return Selected(0x15, image);
    };
    game::Hunter hunter;
    hunter.m_attackBone = 0;
    hunter.m_rightClawBoneIdx = 0;
    hunter.m_leftClawBoneIdx = 0;
    hunter.m_tongueBoneIdx = 0;
    hunter.m_isPullingCorpse = true;
    hunter.m_jumpSpeed = Vec3{0.0f, 3.0f, -6.0f};
    hunter.m_addDisplacement = Vec3{0.1f, 0.0f, -0.2f};
    hunter.m_corpseToConsume = ai::EntityId(5);
    hunter.m_watchEntity = ai::EntityId(9);
    hunter.m_pullStartDist = 2.0f;
    hunter.m_pullOrigin = Vec3{1.0f, 0.0f, 1.0f};
    hunter.m_pullDestination = Vec3{2.0f, 0.0f, 2.0f};
    hunter.m_pullStartTime = 1.5f;
    hunter.m_meleeAttack.Start(1.0f, Matrix4::FromTranslation(Vec3{0.0f, 1.0f, -0.5f}));
    const Bytes whole = save(hunter);
    Put("creaturestate/hunter.bin", whole);
    Put("creaturestate/hunter_cut.bin", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    hunter.m_attackBone = 9999;
    hunter.m_rightClawBoneIdx = -5;
    hunter.m_leftClawBoneIdx = 256;
    hunter.m_tongueBoneIdx = 1;
    Put("creaturestate/hunter_bad_bones.bin", save(hunter));
}
// --- end hunter
// --- soldier: the creaturestate target's soldiers (first byte 0x16) ---------------------------
//
// A soldier in mid-fight: a butt stroke swinging with two hits, two legs of
// leg IK (one switched off), the burst and accuracy keys, a grenade timer,
// a toss velocity and ids that name nothing; whole with its physics byte
// and cut inside the creature's record. The same with voice 9 and with five
// legs.
void SoldierStates() {
    GetGameTimer().SetGameTime(100.0f);
    game::Soldier soldier;
    soldier.m_rangedWeapon = ai::EntityId(9);
    soldier.m_atomaticWeapon = false;
    soldier.m_melee.SetDamage(20.0f);
    soldier.m_melee.SetBox(Vec3{-0.2f, 0.2f, -0.6f}, Vec3{0.2f, 0.4f, 0.3f});
    soldier.m_melee.Start(1.0f, Matrix4::FromTranslation(Vec3{0.0f, 1.2f, -0.3f}));
    soldier.m_doPatrol = true;
    soldier.m_numGrenades = -1;
    soldier.m_spawnOrigin = Vec3{2.0f, 0.2f, -3.0f};
    soldier.m_maxAimYaw = 60.0f;
    soldier.m_curAimingDir = Vec3{0.0f, 0.1f, -0.99f};
    soldier.m_curAimingPoint = Vec3{2.0f, 1.5f, -20.0f};
    soldier.m_weaponBlockedByStatic = true;
    soldier.m_timeLastHaveEnemy = 99.0f;
    soldier.m_stepsToEvade = 2;
    soldier.m_voicePackIdx = 1;
    soldier.m_needToAnounceTeammateDeath = true;
    soldier.m_lastTimeTeammateDied = 98.5f;
    soldier.m_minAccuracy = 0.25f;
    soldier.m_maxAccuracyShot = 2;
    soldier.m_grenadeCheckTimer = 101.0f;
    soldier.m_vecTossVelocity = Vec3{3.0f, 7.0f, -4.0f};
    soldier.m_forceGrenadeTarget = ai::EntityId(10);
    soldier.m_lastDamageSource = ai::EntityId(11);
    soldier.m_legIK.count = 2;
    for (int32_t leg = 0; leg < 2; ++leg)
        for (int32_t bone = 0; bone < 4; ++bone) soldier.m_legIK.legs[leg][bone] = 12 + leg * 4 + bone;
    soldier.m_legIK.enabled[0] = 1;
    soldier.m_entityMemory.Update(Vec3{4.0f, 0.0f, -8.0f}, nullptr, true, false);
    const auto put = [](const char* name, ai::BaseEntity& entity, size_t cut) {
        BinaryBuffer image;
        if (!entity.SaveState(image) || !entity.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the %s state did not save\n", name);
            std::exit(1);
        }
        const Bytes bytes = Selected(0x16, image);
        Put(std::string("creaturestate/") + name + ".bin", bytes);
        if (cut > 0)
            Put(std::string("creaturestate/") + name + "_cut.bin", Bytes(bytes.begin(), bytes.end() - cut));
    };
    put("soldier", soldier, 11);
    soldier.m_voicePackIdx = 9;
    put("soldier_voice9", soldier, 0);
    soldier.m_voicePackIdx = 0;
    // Five legs cannot be saved: the count of the saved record (2, then the
    // first leg's enabled byte and bones 12, 13) is made 5 in the image.
    {
        BinaryBuffer image;
        if (!soldier.SaveState(image) || !soldier.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the soldier state did not save\n");
            std::exit(1);
        }
        Bytes bytes = Selected(0x16, image);
        const uint8_t legs[] = {2, 0, 0, 0, 1, 12, 0, 0, 0, 13, 0, 0, 0};
        const auto at = std::search(bytes.begin(), bytes.end(), std::begin(legs), std::end(legs));
        if (at == bytes.end()) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the soldier's leg record is not in its image\n");
            std::exit(1);
        }
        *at = 5;
        Put("creaturestate/soldier_legs5.bin", bytes);
    }
    GetGameTimer().SetGameTime(0.0f);
}
// --- end soldier
// --- legik: the creaturestate target's leg IK records (first byte 0x17, then
// the skeleton's bone count) ------------------------------------------------------------------
//
// The walker's two legs (the right one off) over its 20 bones, whole and cut
// short; the same record over a skeleton of 10 bones (both legs outside
// it); and a record of six legs.
void LegIKStates() {
    const auto save = [](const game::SoldierLegIK& legs, uint8_t boneCount) {
        BinaryBuffer image;
        if (!image.WriteByte(boneCount) || !legs.Save(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the leg IK record did not save\n");
            std::exit(1);
        }
        return Selected(0x17, image);
    };
    game::SoldierLegIK legs;
    legs.count = 2;
    const int32_t walkerLegs[2][4] = {{12, 13, 14, 15}, {16, 17, 18, 19}};
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t b = 0; b < 4; ++b) legs.legs[i][b] = walkerLegs[i][b];
    legs.enabled[0] = 1;
    const Bytes whole = save(legs, 20);
    Put("creaturestate/legik_walker.bin", whole);
    Put("creaturestate/legik_walker_cut.bin", Bytes(whole.begin(), whole.end() - 3));
    Put("creaturestate/legik_walker_10_bones.bin", save(legs, 10));
    BinaryBuffer six;
    six.WriteByte(20);
    six.WriteValue(int32_t(6));
    for (int32_t i = 0; i < 6; ++i) {
        six.WriteByte(1);
        for (int32_t b = 0; b < 4; ++b) six.WriteValue(walkerLegs[i & 1][b]);
    }
    Put("creaturestate/legik_six_legs.bin", Selected(0x17, six));
}
// --- end legik
// --- explorer
// The creaturestate target's Explorers (first byte 0x18): an Explorer in the
// middle of a wrist strike while scanning, holding an exploration point and
// a head target, panicking, with 4 s left until the shared flash time and
// its physics byte: whole, cut inside its members, and cut just before the
// flash wait; the same with bone indices outside any skeleton.
void ExplorerClassStates() {
    GetGameTimer().SetGameTime(100.0f);
    const auto save = [](game::Explorer& explorer) {
        BinaryBuffer image;
        if (!explorer.SaveState(image) || !explorer.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the Explorer state did not save\n");
            std::exit(1);
        }
        return Selected(0x18, image);
    };
    game::Explorer explorer;
    explorer.m_panicTimer = 105.0f;
    explorer.m_panicDamage = 40.0f;
    explorer.m_firstHitBone = 0;
    explorer.m_secondHitBone = 0;
    explorer.m_curHitBone = 0;
    explorer.m_minFlashDist = 2.0f;
    explorer.m_maxFlashDist = 12.0f;
    explorer.m_meleeAttackMiss = true;
    explorer.m_scanning = true;
    explorer.m_exploreTarget = ai::EntityId(7);
    explorer.m_headAimTargets.Add(Vec3{3.0f, 1.5f, -4.0f}, 0.8f, game::kAttentionPoint, nullptr, 1.0f);
    explorer.m_meleeAttack.Start(1.0f, Matrix4::FromTranslation(Vec3{0.3f, 1.0f, -0.4f}));
    game::Explorer::SetNextFlashTime(104.0f);
    const Bytes whole = save(explorer);
    Put("creaturestate/explorer.bin", whole);
    Put("creaturestate/explorer_cut.bin", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    // The physics byte and the four bytes of the wait go.
    Put("creaturestate/explorer_no_flash_wait.bin", Bytes(whole.begin(), whole.end() - 5));
    explorer.m_firstHitBone = 9999;
    explorer.m_secondHitBone = -5;
    explorer.m_curHitBone = 256;
    explorer.m_eyeBone = 300;
    Put("creaturestate/explorer_bad_bones.bin", save(explorer));
    game::Explorer::SetNextFlashTime(0.0f);
    GetGameTimer().SetGameTime(0.0f);
}
// --- end explorer
// --- sparg
// The creaturestate target's Sparg (first byte 0x19): a Sparg half faded
// out in the middle of its second strike with the ribbon fed, an aiming
// point and its physics byte, whole and cut inside its members; the same
// with bone indices outside any skeleton, and one that fades out to be
// removed with a fade value past 1.
void SpargClassStates() {
    const auto save = [](game::Sparg& sparg) {
        BinaryBuffer image;
        if (!sparg.SaveState(image) || !sparg.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the Sparg state did not save\n");
            std::exit(1);
        }
        return Selected(0x19, image);
    };
    GetGameTimer().SetGameTime(100.0f);
    game::Sparg sparg;
    sparg.m_firstHitBone = 0;
    sparg.m_secondHitBone = 0;
    sparg.m_firstFireBone = 0;
    sparg.m_secondFireBone = 0;
    sparg.m_curHitBone = 0;
    sparg.m_hitInCombo = 2;
    sparg.m_invisible = true;
    sparg.m_invisibleVal = 0.5f;
    sparg.m_curAimingPoint = Vec3{0.0f, 1.5f, -10.0f};
    sparg.m_meleeAttack.Start(1.0f, Matrix4::FromTranslation(Vec3{0.0f, 1.0f, -0.5f}));
    sparg.m_slashTail.Begin(101.0f);
    sparg.m_slashTail.Update(Vec3{0.0f, 1.0f, -0.5f}, Vec3{0.0f, 1.0f, -1.5f}, 100.0f, 0.05f);
    sparg.m_slashTail.Update(Vec3{0.2f, 1.0f, -0.5f}, Vec3{0.4f, 1.0f, -1.5f}, 100.05f, 0.05f);
    const Bytes whole = save(sparg);
    Put("creaturestate/sparg.bin", whole);
    Put("creaturestate/sparg_cut.bin", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    sparg.m_firstHitBone = 9999;
    sparg.m_secondHitBone = -5;
    sparg.m_firstFireBone = 256;
    sparg.m_secondFireBone = -2;
    sparg.m_curHitBone = 4096;
    Put("creaturestate/sparg_bad_bones.bin", save(sparg));
    sparg.m_invisibleAndRemove = true;
    sparg.m_invisibleVal = 3.0f;
    Put("creaturestate/sparg_removing.bin", save(sparg));
}
// --- end sparg
// --- terminator
// The creaturestate target's Terminators (first byte 0x1A): one kneeling in
// its pain state with the gun spinning up, a blow swinging and a gun id that
// names nothing, whole with its physics byte and cut inside its members;
// the same firing with a spin-up timeout that is no number; and the same
// dissolving with gun id 0.
void TerminatorClassStates() {
    GetGameTimer().SetGameTime(100.0f);
    const auto save = [](game::Terminator& terminator) {
        BinaryBuffer image;
        if (!terminator.SaveState(image) || !terminator.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the Terminator state did not save\n");
            std::exit(1);
        }
        return Selected(0x1A, image);
    };
    game::Terminator terminator;
    terminator.m_stateThread.SetOwner(&terminator);
    terminator.m_stateThread.ResetToState(kStatePain, 0.0f);
    terminator.m_rangedWeapon = ai::EntityId(9);
    terminator.m_meleeAttack.SetDamage(100.0f);
    terminator.m_meleeAttack.SetBox(Vec3{-0.1f, -0.1f, -0.6f}, Vec3{0.1f, 0.1f, 0.1f});
    terminator.m_meleeAttack.Start(1.0f, Matrix4::FromTranslation(Vec3{0.3f, 1.2f, -0.4f}));
    terminator.m_isFiring = false;
    terminator.m_pain = true;
    terminator.m_painTime = 4.0f;
    terminator.m_prepareFireTimeout = 3.5f;
    terminator.m_health = 1.0f;
    terminator.m_maxHealth = 400.0f;
    terminator.m_entityMemory.Update(Vec3{4.0f, 0.0f, -8.0f}, nullptr, true, false);
    const Bytes whole = save(terminator);
    Put("creaturestate/terminator.bin", whole);
    Put("creaturestate/terminator_cut.bin", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    terminator.m_pain = false;
    terminator.m_isFiring = true;
    terminator.m_prepareFireTimeout = std::numeric_limits<float>::quiet_NaN();
    terminator.m_stateThread.ResetToState(kStateRangeAttack, 0.0f);
    Put("creaturestate/terminator_firing_nan.bin", save(terminator));
    terminator.m_rangedWeapon = ai::EntityId(0);
    terminator.m_stateThread.ResetToState(kStateDissolve, 0.0f);
    Put("creaturestate/terminator_dissolving.bin", save(terminator));
    GetGameTimer().SetGameTime(0.0f);
}
// --- end terminator
// --- kamikadze
// The creaturestate target's Kamikadzes (first byte 0x1B), each with its
// physics byte after the record: one that hangs with its members set,
// without and with its character body (whole and cut inside its members);
// one kicked with its dynamic body (whole and cut), the same with local
// bounds that are no numbers, and once more after losing its body. The
// bodies come from a physics world made for these seeds alone.
void KamikadzeClassStates() {
    PhysicsWorld::Init();
    if (!PhysicsWorld::CreateWorld(Vec3{-100, -100, -100}, Vec3{100, 100, 100}, 0.0f)) {
        std::fprintf(stderr, "kyv_fuzz_seeds: no physics world for the Kamikadze states\n");
        std::exit(1);
    }
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
    const auto save = [](game::Kamikadze& kamikadze) {
        BinaryBuffer image;
        if (!kamikadze.SaveState(image) || !kamikadze.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the Kamikadze state did not save\n");
            std::exit(1);
        }
        return Selected(0x1B, image);
    };
    const auto putCut = [](const char* name, const Bytes& whole) {
        Put(std::string("creaturestate/") + name + ".bin", whole);
        Put(std::string("creaturestate/") + name + "_cut.bin",
            Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    };
    {
        game::Kamikadze hanging;
        hanging.SetPos(Vec3{1.0f, 3.0f, -2.0f});
        hanging.m_hang = true;
        hanging.m_damage = 9.0f;
        hanging.m_blastDistance = 2.5f;
        hanging.m_addDisplacement = Vec3{0.1f, 0.0f, -0.1f};
        hanging.m_fallVel = Vec3{0.0f, 4.0f, -3.0f};
        Put("creaturestate/kamikadze_bodiless.bin", save(hanging));
        hanging.InitPhysics();
        if (hanging.GetCharacterBody() == nullptr) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the Kamikadze has no character body\n");
            std::exit(1);
        }
        putCut("kamikadze", save(hanging));
    }
    {
        game::Kamikadze kicked;
        kicked.SetPos(Vec3{-2.0f, 0.5f, 4.0f});
        ai::DamageInfo blow;
        blow.InitWithDir(Vec3{1.0f, 0.0f, 0.0f}, Vec3{}, 5.0f, nullptr, nullptr,
                         ai::kDmgSword | ai::kDmgCastTargetAway);
        kicked.TakeDamage(blow);
        if (!kicked.m_kicked || kicked.m_physicsObject == nullptr) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the Kamikadze was not kicked into a body\n");
            std::exit(1);
        }
        kicked.m_blowTimeout = 1.5f;
        kicked.m_minBlowTimeout = -0.5f;
        putCut("kamikadze_kicked", save(kicked));
        const float notANumber = std::nanf("");
        const Vec3 minBounds = kicked.m_localBoundsMin;
        kicked.m_localBoundsMin = Vec3{notANumber, 0.0f, notANumber};
        Put("creaturestate/kamikadze_kicked_nan_bounds.bin", save(kicked));
        kicked.m_localBoundsMin = minBounds;
        kicked.ReleasePhysics();
        Put("creaturestate/kamikadze_kicked_bodiless.bin", save(kicked));
    }
    PhysicsWorld::FreeDeletedObjects();
    PhysicsWorld::Reset();
    PhysicsWorld::Shutdown();
}
// --- end kamikadze
// --- marauder
// The creaturestate target's Marauders (first byte 0x1C): a Marauder in the
// middle of a fight (STATE_MELEE_ATTACK queued, an enemy remembered, the
// next attack 3 s ahead) whose block names the target's melee weapon (id
// 0x102), with its physics byte; the same naming the target's entity that
// is no weapon (0x101) and an id naming nothing; an interval and time left
// that are no numbers; cut inside the block and without it.
void MarauderClassStates() {
    constexpr int32_t kRockId = 0x101;
    constexpr int32_t kBladeId = 0x102;
    GetGameTimer().SetGameTime(100.0f);
    game::Marauder marauder;
    marauder.m_timeBetweenAttacks = 4.0f;
    marauder.m_nextAttackTime = 103.0f;
    marauder.m_stateThread.SetOwner(&marauder);
    marauder.m_stateThread.ResetToState(kStateMeleeAttack, 0.0f);
    marauder.m_entityMemory.Update(Vec3{3.0f, 0.0f, -6.0f}, nullptr, true, false);
    BinaryBuffer state;
    BinaryBuffer physics;
    if (!marauder.SaveState(state) || !marauder.SavePhysicsState(physics) ||
        state.GetSize() < game::Marauder::kSavedBlockSize) {
        std::fprintf(stderr, "kyv_fuzz_seeds: the Marauder state did not save\n");
        std::exit(1);
    }
    const Bytes record(state.GetData(), state.GetData() + state.GetSize());
    const size_t blockAt = record.size() - game::Marauder::kSavedBlockSize;
    // The record with the block's fields replaced, the physics byte after
    // it, cut by that many bytes from the end.
    const auto put = [&](const char* name, int32_t id, float interval, float left, size_t cut) {
        Bytes bytes = record;
        std::memcpy(bytes.data() + blockAt, &id, sizeof(id));
        std::memcpy(bytes.data() + blockAt + 4, &interval, sizeof(interval));
        std::memcpy(bytes.data() + blockAt + 8, &left, sizeof(left));
        bytes.insert(bytes.end(), physics.GetData(), physics.GetData() + physics.GetSize());
        bytes.resize(bytes.size() - cut);
        BinaryBuffer image;
        image.Write(bytes.data(), uint32_t(bytes.size()));
        Put(std::string("creaturestate/") + name + ".bin", Selected(0x1C, image));
    };
    const size_t physicsSize = physics.GetSize();
    put("marauder", kBladeId, 4.0f, 3.0f, 0);
    put("marauder_rock", kRockId, 4.0f, 3.0f, 0);
    put("marauder_no_entity", 77, 4.0f, 3.0f, 0);
    put("marauder_nan", kBladeId, std::nanf(""), -std::numeric_limits<float>::infinity(), 0);
    put("marauder_cut_block", kBladeId, 4.0f, 3.0f, physicsSize + 5);
    put("marauder_no_block", kBladeId, 4.0f, 3.0f, physicsSize + game::Marauder::kSavedBlockSize);
    GetGameTimer().SetGameTime(0.0f);
}
// --- end marauder
// --- surgeon
// The creaturestate target's Surgeons (first byte 0x1D): a Surgeon in the
// middle of a strike of its second claw with its birth timer and strike
// timeout set, with its physics byte, whole and cut inside its members; the
// same with bone indices outside any skeleton. Its Parasites (0x1E): one
// in its birth with keyed damage, paralysis time and genes, whole and cut,
// and one chasing along a route of two points.
void SurgeonClassStates() {
    const auto save = [](game::BaseMonster& creature, uint8_t selector) {
        BinaryBuffer image;
        if (!creature.SaveState(image) || !creature.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the Surgeon or Parasite state did not save\n");
            std::exit(1);
        }
        return Selected(selector, image);
    };
    game::Surgeon surgeon;
    surgeon.m_leftBornBone = 0;
    surgeon.m_rightBornBone = 0;
    surgeon.m_meleeBone1 = 0;
    surgeon.m_meleeBone2 = 0;
    surgeon.m_parasiteBornTimer = 3.0f;
    surgeon.m_meleeAttackTimeout = 4.5f;
    surgeon.m_melee2.SetBox(Vec3{-0.7f, -0.1f, -0.2f}, Vec3{0.8f, 0.1f, 0.2f});
    surgeon.m_melee2.SetDamage(10.0f);
    surgeon.m_melee2.Start(1.0f, Matrix4::FromTranslation(Vec3{0.5f, 1.5f, -0.5f}));
    surgeon.m_stateThread.ResetToState(kStateMeleeAttack, 0.0f);
    const Bytes whole = save(surgeon, 0x1D);
    Put("creaturestate/surgeon.bin", whole);
    Put("creaturestate/surgeon_cut.bin", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    surgeon.m_leftBornBone = 9999;
    surgeon.m_rightBornBone = -5;
    surgeon.m_meleeBone1 = 256;
    surgeon.m_meleeBone2 = 1;
    Put("creaturestate/surgeon_bad_bones.bin", save(surgeon, 0x1D));

    game::Parasite parasite;
    parasite.m_damage = 7.0f;
    parasite.m_paralyzeTime = 1.5f;
    parasite.m_genesToInfect = 6;
    parasite.StartBorn();
    const Bytes born = save(parasite, 0x1E);
    Put("creaturestate/parasite_born.bin", born);
    Put("creaturestate/parasite_born_cut.bin", Bytes(born.begin(), born.begin() + born.size() / 2));
    game::Parasite chasing;
    chasing.m_goal.InitPoint(Vec3{0.0f, 0.0f, 6.0f});
    chasing.m_goal.activity = 10;
    chasing.m_route.PushBack(Vec3{0.0f, 0.0f, 6.0f}, -1, 0.0f, 0x10);
    chasing.m_route.PushBack(Vec3{2.0f, 0.0f, 3.0f}, -1, 3.6f, 0);
    chasing.m_stateThread.ResetToState(kStateApproaching, 0.0f);
    Put("creaturestate/parasite_chasing.bin", save(chasing, 0x1E));
}
// --- end surgeon
// --- gunner
// The creaturestate target's Gunners (first byte 0x1F): a Gunner changing
// its shooting position with its fire bone, two shield ids that name
// nothing, an aiming direction and a cover timeout running, with its
// physics byte: whole and cut inside its
// members; the same with bone indices outside any skeleton, and one whose
// aiming direction is no number and whose timeout is not finite.
void GunnerClassStates() {
    GetGameTimer().SetGameTime(100.0f);
    const auto save = [](game::Gunner& gunner) {
        BinaryBuffer image;
        if (!gunner.SaveState(image) || !gunner.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the Gunner state did not save\n");
            std::exit(1);
        }
        return Selected(0x1F, image);
    };
    game::Gunner gunner;
    gunner.m_fireBone = 0;
    gunner.m_leftShield = ai::EntityId(7);
    gunner.m_rightShield = ai::EntityId(8);
    gunner.m_curAimingDir = Vec3{0.6f, 0.0f, -0.8f};
    gunner.m_findCoverTimeout = 103.0f;
    gunner.m_stateThread.ResetToState(kStateChangeShootPosition, 0.0f);
    const Bytes whole = save(gunner);
    Put("creaturestate/gunner.bin", whole);
    Put("creaturestate/gunner_cut.bin", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    gunner.m_fireBone = 9999;
    Put("creaturestate/gunner_bad_bones.bin", save(gunner));
    gunner.m_fireBone = -5;
    gunner.m_curAimingDir = Vec3{std::nanf(""), 0.0f, 0.0f};
    gunner.m_findCoverTimeout = INFINITY;
    Put("creaturestate/gunner_nan_aim.bin", save(gunner));
    GetGameTimer().SetGameTime(0.0f);
}
// --- end gunner
// --- sentry
// The creaturestate target's fixed guns: SentryGuns (first byte 0x20), one
// tracking and shooting with effect ids, mood and game times set, whole and
// cut inside its members, one switched off with a fire rate past its range
// and angles that are no numbers; Disrupters (0x21), one firing with its
// barrel turned and its keys set, whole and cut, and one at an aiming stage.
void SentryClassStates() {
    const auto save = [](game::BaseMonster& gun, uint8_t selector) {
        BinaryBuffer image;
        if (!gun.SaveState(image) || !gun.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the SentryGun or Disrupter state did not save\n");
            std::exit(1);
        }
        return Selected(selector, image);
    };
    game::SentryGun sentry;
    sentry.m_shootEffect = ai::EntityId(7);
    sentry.m_activityEffect = ai::EntityId(8);
    sentry.m_curActivityEffect = game::SentryGun::kEffectAlarm;
    sentry.m_shooting = true;
    sentry.m_playTailSound = true;
    sentry.m_targetVisible = true;
    sentry.m_idealYaw = 30.0f;
    sentry.m_idealPitch = 10.0f;
    sentry.m_curYaw = 25.0f;
    sentry.m_curPitch = 8.0f;
    sentry.m_curDir = Vec3{0.4f, 0.1f, -0.9f};
    sentry.m_timeoutBeforeShoot = 0.3f;
    sentry.m_nextTimeToShoot = 100.5f;
    sentry.m_lastTimeSeenEnemy = 99.8f;
    sentry.m_nextPingTime = 101.5f;
    sentry.m_stateThread.ResetToState(kStateActive, 0.0f);
    const Bytes whole = save(sentry, 0x20);
    Put("creaturestate/sentrygun.bin", whole);
    Put("creaturestate/sentrygun_cut.bin", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    game::SentryGun off;
    off.m_gunActive = false;
    off.m_startTurnedOff = true;
    off.m_fireRate = 5000.0f;
    off.m_curYaw = std::numeric_limits<float>::quiet_NaN();
    off.m_idealPitch = std::numeric_limits<float>::infinity();
    off.m_stateThread.ResetToState(kStateDeactivate, 0.0f);
    Put("creaturestate/sentrygun_off.bin", save(off, 0x20));

    game::Disrupter disrupter;
    disrupter.m_idealYaw = 40.0f;
    disrupter.m_idealPitch = -10.0f;
    disrupter.m_turningSpeed = 80.0f;
    disrupter.m_shotDispersion = 0.05f;
    disrupter.m_timeoutFoundEnemy = 0.5f;
    disrupter.m_timeoutLostEnemy = 2.0f;
    disrupter.m_stateThread.ResetToState(kStateIdle, 0.0f);
    const Bytes firing = save(disrupter, 0x21);
    Put("creaturestate/disrupter.bin", firing);
    Put("creaturestate/disrupter_cut.bin", Bytes(firing.begin(), firing.begin() + firing.size() / 2));
    game::Disrupter aiming;
    aiming.m_stateTimer = 101.0f;
    aiming.m_turningSpeed = std::numeric_limits<float>::quiet_NaN();
    aiming.m_stateThread.ResetToState(kStateIdle, 0.0f);
    aiming.m_stateThread.Update();
    Put("creaturestate/disrupter_aiming.bin", save(aiming, 0x21));
}
// --- end sentry
// --- colossus
// The creaturestate target's Colossi (first byte 0x22): a Colossus in final
// battle in the middle of its first hand attack, with its bones, a heavy
// damage sum and an enemy remembered, its physics byte after the record;
// its attacked-enemies block with counts 0, 16 (the two ids the target
// holds, 0x101 and 0x102, and ids that name nothing), 17 and a huge count;
// the block cut short, and bone indices outside any skeleton.
void ColossusClassStates() {
    constexpr int32_t kFirstId = 0x101;
    constexpr int32_t kSecondId = 0x102;
    GetGameTimer().SetGameTime(100.0f);
    game::Colossus colossus;
    colossus.m_hitBone1 = 0;
    colossus.m_hitBone2 = 0;
    colossus.m_footBone1 = 0;
    colossus.m_footBone2 = 0;
    colossus.m_fireBone = 0;
    colossus.m_behavior = game::Colossus::kBehaviorFinalBattle;
    colossus.m_offsetToEnemy = 9.5f;
    colossus.m_commulativeDamage = 600.0f;
    colossus.m_damageTimeout = 103.0f;
    colossus.m_numHitsToEnemy = 2;
    colossus.m_curAimingPoint = Vec3{0.0f, 3.0f, -10.0f};
    colossus.m_meleeAttack1.Start(1.0f, Matrix4::FromTranslation(Vec3{1.0f, 4.0f, -2.0f}));
    colossus.m_footMelee1.Start(1.0f, Matrix4::FromTranslation(Vec3{-1.0f, 0.0f, 0.0f}));
    colossus.m_stateThread.SetOwner(&colossus);
    colossus.m_stateThread.ResetToState(kStateMeleeAttack, 0.0f);
    colossus.m_entityMemory.Update(Vec3{3.0f, 0.0f, -6.0f}, nullptr, true, false);
    BinaryBuffer state;
    BinaryBuffer physics;
    if (!colossus.SaveState(state) || !colossus.SavePhysicsState(physics) || state.GetSize() < 4) {
        std::fprintf(stderr, "kyv_fuzz_seeds: the Colossus state did not save\n");
        std::exit(1);
    }
    // The record without its empty list (a count of 0 last).
    const Bytes record(state.GetData(), state.GetData() + state.GetSize() - 4);
    const auto put = [&](const char* name, const Bytes& base, int32_t count, const std::vector<int32_t>& ids,
                         size_t cut) {
        Bytes bytes = base;
        const auto append = [&bytes](int32_t value) {
            const auto* raw = reinterpret_cast<const uint8_t*>(&value);
            bytes.insert(bytes.end(), raw, raw + sizeof(value));
        };
        append(count);
        for (const int32_t id : ids) append(id);
        bytes.insert(bytes.end(), physics.GetData(), physics.GetData() + physics.GetSize());
        bytes.resize(bytes.size() - std::min(cut, bytes.size()));
        BinaryBuffer image;
        image.Write(bytes.data(), uint32_t(bytes.size()));
        Put(std::string("creaturestate/") + name + ".bin", Selected(0x22, image));
    };
    std::vector<int32_t> sixteen;
    for (int32_t i = 0; i < 16; ++i) sixteen.push_back(i % 3 == 0 ? kFirstId : (i % 3 == 1 ? kSecondId : 77 + i));
    std::vector<int32_t> seventeen = sixteen;
    seventeen.push_back(kSecondId);
    put("colossus", record, 0, {}, 0);
    put("colossus_two", record, 2, {kFirstId, kSecondId}, 0);
    put("colossus_sixteen", record, 16, sixteen, 0);
    put("colossus_seventeen", record, 17, seventeen, 0);
    put("colossus_huge", record, 0x7FFFFFFF, {kFirstId, kSecondId}, 0);
    put("colossus_cut_list", record, 4, {kFirstId, kSecondId, kFirstId, kSecondId}, physics.GetSize() + 6);

    // Bones no skeleton has, the record cut inside the members.
    colossus.m_hitBone1 = 9999;
    colossus.m_hitBone2 = -7;
    colossus.m_footBone1 = 0x7FFFFFFF;
    colossus.m_footBone2 = 4096;
    colossus.m_fireBone = 512;
    BinaryBuffer bad;
    if (!colossus.SaveState(bad)) {
        std::fprintf(stderr, "kyv_fuzz_seeds: the Colossus state did not save\n");
        std::exit(1);
    }
    const Bytes badRecord(bad.GetData(), bad.GetData() + bad.GetSize() - 4);
    put("colossus_bad_bones", badRecord, 1, {kSecondId}, 0);
    put("colossus_cut", Bytes(record.begin(), record.begin() + record.size() / 3), 0, {}, 0);
    GetGameTimer().SetGameTime(0.0f);
}
// --- end colossus
// --- annihilator
// The creaturestate target's Annihilators (first byte 0x23): one in the
// middle of a charge (the ram zone swinging with hits recorded, the hip zone
// idle, a wall already met, an aim point), with its physics byte, whole and
// cut inside its members; the same with bone indices outside any skeleton
// and a ram zone whose hit count is out of range.
void AnnihilatorClassStates() {
    const auto save = [](game::Annihilator& annihilator) {
        BinaryBuffer image;
        if (!annihilator.SaveState(image) || !annihilator.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the Annihilator state did not save\n");
            std::exit(1);
        }
        return Selected(0x23, image);
    };
    game::Annihilator annihilator;
    annihilator.m_ramBone = 0;
    annihilator.m_hipBone = 1;
    annihilator.m_fireBone = 0;
    annihilator.m_curAimingPoint = Vec3{3.0f, 1.5f, -12.0f};
    annihilator.m_staticHited = true;
    annihilator.m_stampDamage = 150.0f;
    annihilator.m_ramAttack.Start(0.6f, Matrix4::FromTranslation(Vec3{0.0f, 1.0f, -2.0f}));
    annihilator.m_hipAttack.Stop();
    annihilator.m_speedFactor = 1.25f;
    const Bytes whole = save(annihilator);
    Put("creaturestate/annihilator.bin", whole);
    Put("creaturestate/annihilator_cut.bin", Bytes(whole.begin(), whole.begin() + whole.size() / 3));
    annihilator.m_ramBone = 4096;
    annihilator.m_hipBone = -9;
    annihilator.m_fireBone = 77;
    Bytes bad = save(annihilator);
    Put("creaturestate/annihilator_bad_bones.bin", bad);
    // The ram zone's own image found in the record; its hit count (the last
    // word of its fixed bytes) set to 17.
    BinaryBuffer zone;
    if (!annihilator.m_ramAttack.SaveState(zone)) std::exit(1);
    const Bytes zoneBytes(zone.GetData(), zone.GetData() + zone.GetSize());
    const auto at = std::search(bad.begin(), bad.end(), zoneBytes.begin(), zoneBytes.end());
    if (at == bad.end()) {
        std::fprintf(stderr, "kyv_fuzz_seeds: the Annihilator's ram zone is not in its record\n");
        std::exit(1);
    }
    const size_t countAt = size_t(at - bad.begin()) + game::MeleeHitQuery::kFixedSaveSize - 4;
    bad[countAt] = 17;
    bad[countAt + 1] = bad[countAt + 2] = bad[countAt + 3] = 0;
    Put("creaturestate/annihilator_bad_hits.bin", bad);
}
// --- end annihilator
// --- spawner
// The creaturestate target's monster spawners (first byte 0x24), each with
// its physics byte: active and due, feeding the target's squad (id 0x201)
// with copies of "fuzz_creature", running them to the squad itself, whole
// and cut inside its members; the same naming the target's entity that is
// no squad (0x202), an id that names nothing and none; an unknown
// definition and one that makes no creature; a definition name of 300
// characters with a squad name as long; the spawn count at max_spawn_npc,
// one short of it, and at its own limit without a limit; a hull and a skin
// outside every table and a last spawn time that is no number.
void SpawnerStates() {
    struct SpawnerSeed {
        const char* name;
        void (*change)(game::MonsterSpawner&);
    };
    const SpawnerSeed variants[] = {
        {"spawner", [](game::MonsterSpawner&) {}},
        {"spawner_rock_squad", [](game::MonsterSpawner& s) { s.m_squad = ai::EntityId(0x202); }},
        {"spawner_no_entity", [](game::MonsterSpawner& s) { s.m_squad = ai::EntityId(77); }},
        {"spawner_no_squad", [](game::MonsterSpawner& s) { s.m_squad = ai::kNoEntity; }},
        {"spawner_unknown_def", [](game::MonsterSpawner& s) { s.m_prototypeDefName = "nothing"; }},
        {"spawner_rock_def", [](game::MonsterSpawner& s) { s.m_prototypeDefName = "fuzz_rock"; }},
        {"spawner_long_names",
         [](game::MonsterSpawner& s) {
             s.m_prototypeDefName.assign(300, 'd');
             s.m_squadName.assign(300, 's');
             s.m_prototypeNpcName = std::string(59, 'p').c_str();
         }},
        {"spawner_count_at_max", [](game::MonsterSpawner& s) { s.m_maxSpawnNPC = 3, s.m_spawnCount = 3; }},
        {"spawner_count_one_short", [](game::MonsterSpawner& s) { s.m_maxSpawnNPC = 3, s.m_spawnCount = 2; }},
        {"spawner_count_limit", [](game::MonsterSpawner& s) { s.m_spawnCount = INT_MAX; }},
        {"spawner_bad_hull_skin_time",
         [](game::MonsterSpawner& s) {
             s.m_hullType = 99;
             s.m_skinId = -4;
             s.m_lastSpawnTime = std::nanf("");
         }},
    };
    for (const SpawnerSeed& variant : variants) {
        game::MonsterSpawner spawner;
        spawner.SetPos(Vec3{2.0f, 0.0f, -3.0f});
        spawner.m_prototypeNpcName = "proto_cpy";
        spawner.m_squadName = "sq";
        spawner.m_goalEntity = "sq";
        spawner.m_commandType = game::MonsterSpawner::kCommandEntity;
        spawner.m_active = true;
        spawner.m_maxActiveNPC = 16;
        spawner.m_minDistance = 0.0f;
        spawner.m_maxDistance = 0.0f;
        spawner.m_prototypeDefName = "fuzz_creature";
        spawner.m_squad = ai::EntityId(0x201);
        spawner.SetHullType(1);
        spawner.SetUpdating(true);
        variant.change(spawner);
        BinaryBuffer image;
        if (!spawner.SaveState(image) || !spawner.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the spawner state did not save\n");
            std::exit(1);
        }
        const Bytes bytes = Selected(0x24, image);
        Put(std::string("creaturestate/") + variant.name + ".bin", bytes);
        if (std::string(variant.name) == "spawner")
            Put("creaturestate/spawner_cut.bin", Bytes(bytes.begin(), bytes.end() - 30));
    }
}
// --- end spawner
// --- turret
// The creaturestate target's turrets (first byte 0x25): one held and firing
// with two barrels, their shot effects, its joints, owner, angles and
// quadrant set, whole and cut inside its members and inside its barrel
// list; fire-bone counts 0, 4, 5 and huge; bone indices outside any
// skeleton; shot-effect ids that name nothing; a light block cut short.
void TurretPropStates() {
    const auto tail = [](game::Turret& turret, const std::vector<int32_t>& bones,
                         const std::vector<int32_t>& effects, uint32_t lightValues) {
        BinaryBuffer image;
        if (!turret.AnimatedEntity::SaveState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the Turret state did not save\n");
            std::exit(1);
        }
        image.WriteValue(int32_t(bones.size()));
        for (const int32_t bone : bones) image.WriteValue(bone);
        image.WriteValue(int32_t(effects.size()));
        for (const int32_t id : effects) image.WriteValue(id);
        const float light[4] = {3.5f, 5.5f, 8.0f, 100.2f};
        for (uint32_t i = 0; i < lightValues && i < 4; ++i) image.WriteValue(light[i]);
        return Selected(0x25, image);
    };
    game::Turret held;
    held.m_owner = ai::EntityId(5);
    held.m_equiped = true;
    held.m_equipedTimeout = 100.5f;
    held.m_curBarrel = 1;
    held.m_rotJoint = 1;
    held.m_aimJoint = 2;
    held.m_fire = true;
    held.m_timeFromLastShot = 0.3f;
    held.m_yaw = 0.5f;
    held.m_pitch = -0.2f;
    held.m_playEndSound = true;
    held.m_curQuadrant = 2;
    held.m_quadrantRot = Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, 1.0f);
    held.m_fireBoneCount = 2;
    held.m_fireBones[0] = 3;
    held.m_fireBones[1] = 4;
    held.m_shotEffectCount = 2;
    held.m_shotEffects[0] = ai::EntityId(7);
    held.m_shotEffects[1] = ai::EntityId(8);
    BinaryBuffer image;
    if (!held.SaveState(image)) {
        std::fprintf(stderr, "kyv_fuzz_seeds: the Turret state did not save\n");
        std::exit(1);
    }
    const Bytes whole = Selected(0x25, image);
    Put("creaturestate/turret.bin", whole);
    Put("creaturestate/turret_cut.bin", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    Put("creaturestate/turret_cut_barrels.bin", Bytes(whole.begin(), whole.end() - 24));

    game::Turret loose;
    loose.m_rotJoint = 400;
    loose.m_aimJoint = -9;
    loose.m_curBarrel = INT_MIN;
    loose.m_curQuadrant = INT_MAX;
    loose.m_timeBetweenShots = 0.0f;
    loose.m_quadrantSpeed = std::numeric_limits<float>::infinity();
    loose.m_feedbackForce = std::numeric_limits<float>::quiet_NaN();
    loose.m_fire = true;
    Put("creaturestate/turret_no_barrels.bin", tail(loose, {}, {}, 4));
    Put("creaturestate/turret_four.bin", tail(loose, {1, 2, 3, 4}, {7, 8, 9, 10}, 4));
    Put("creaturestate/turret_five.bin", tail(loose, {1, 2, 3, 4, 5}, {}, 4));
    Put("creaturestate/turret_bones_outside.bin", tail(loose, {99, -3, 2}, {7, 8, 9}, 4));
    Put("creaturestate/turret_effects_none.bin", tail(loose, {1}, {123456}, 4));
    Put("creaturestate/turret_light_cut.bin", tail(loose, {1}, {7}, 2));
    BinaryBuffer huge;
    if (!loose.AnimatedEntity::SaveState(huge)) std::exit(1);
    huge.WriteValue(int32_t(INT_MAX));
    Put("creaturestate/turret_huge.bin", Selected(0x25, huge));
}
// --- end turret
// --- fx
// The creaturestate target's props of the first byte 0x26 (a launcher
// firing, with its tail due, and one with an interval and a timer that are
// no numbers), 0x27 (beams: without halos, with both halos, soft, halo
// records cut short, a size that is no number, an infinite cone) and 0x28
// (shields: on, fading out with a width past the range and its own body
// byte, and a visibility that is no number), each with its physics byte,
// and each whole record cut in half.
void FxPropStates() {
    const auto save = [](ai::BaseEntity& prop, uint8_t selector) {
        BinaryBuffer image;
        if (!prop.SaveState(image) || !prop.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: a prop state did not save\n");
            std::exit(1);
        }
        return Selected(selector, image);
    };
    const auto putWithCut = [](const char* name, const char* cutName, const Bytes& whole) {
        Put(name, whole);
        Put(cutName, Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    game::BulletLauncherEntity launcher;
    launcher.m_timeBetweenShots = 0.1f;
    launcher.m_shotDispersion = 0.05f;
    launcher.m_fireRange = 40.0f;
    launcher.m_timeFromLastShot = 0.3f;
    launcher.m_shotEffect = ai::EntityId(9);
    launcher.m_playEndSound = true;
    putWithCut("creaturestate/launcher.bin", "creaturestate/launcher_cut.bin", save(launcher, 0x26));
    game::BulletLauncherEntity odd;
    odd.m_timeBetweenShots = -inf;
    odd.m_timeFromLastShot = nan;
    odd.m_fireRange = inf;
    Put("creaturestate/launcher_odd.bin", save(odd, 0x26));

    game::BeamEntity plain;
    Put("creaturestate/beam.bin", save(plain, 0x27));
    game::BeamEntity haloed;
    haloed.m_hasHalo1 = true;
    haloed.m_hasHalo2 = true;
    haloed.m_soft = true;
    haloed.m_size = 5.0f;
    haloed.m_beamColor = 0x80FF2010u;
    BinaryBuffer halos;
    if (!haloed.SaveState(halos)) {
        std::fprintf(stderr, "kyv_fuzz_seeds: the beam state did not save\n");
        std::exit(1);
    }
    const Bytes whole = save(haloed, 0x27);
    putWithCut("creaturestate/beam_halos.bin", "creaturestate/beam_halos_cut.bin", whole);
    // The second halo record starts 25 bytes before the state's end (the
    // selector byte first, the physics byte after).
    const size_t halo2 = 1 + halos.GetSize() - game::BeamEntity::kHaloRecordSize;
    Put("creaturestate/beam_halo_short.bin", Bytes(whole.begin(), whole.begin() + halo2 + 10));
    Bytes badSize = whole;
    std::memcpy(badSize.data() + halo2, &nan, sizeof nan);
    Put("creaturestate/beam_halo_nan.bin", badSize);
    Bytes badCone = whole;
    std::memcpy(badCone.data() + halo2 + 16, &inf, sizeof inf);
    Put("creaturestate/beam_halo_inf.bin", badCone);

    game::StaticShield shield;
    shield.m_renderValue = 1.0f;
    shield.m_width = 8.0f;
    putWithCut("creaturestate/static_shield.bin", "creaturestate/static_shield_cut.bin", save(shield, 0x28));
    game::StaticShield fading;
    fading.m_active = false;
    fading.m_renderValue = 0.4f;
    fading.m_width = 45.0f;
    fading.m_onlyShield = true;
    BinaryBuffer image;
    if (!fading.SaveState(image) || !image.WriteByte(1)) std::exit(1);
    Put("creaturestate/static_shield_fading.bin", Selected(0x28, image));
    game::StaticShield odd2;
    odd2.m_renderValue = nan;
    odd2.m_width = nan;
    Put("creaturestate/static_shield_nan.bin", save(odd2, 0x28));
}
// --- end fx
// --- movers
// The creaturestate target's movers: Elevators (first byte 0x29), one half
// way up a trip, whole and cut inside its members, ones with zero and
// negative distances and speeds, one with an axis outside 0..2 and places
// outside its ends, one whose members are no numbers; SimpleDoors (0x2A),
// one in the middle of its opening (its state thread at stage 1), whole and
// cut, one asked to show itself open, one with a state outside 0..3 and a
// control point outside any skeleton.
void MoverPropStates() {
    const auto save = [](ai::BaseEntity& prop, uint8_t selector) {
        BinaryBuffer image;
        if (!prop.SaveState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the Elevator or SimpleDoor state did not save\n");
            std::exit(1);
        }
        return Selected(selector, image);
    };
    const auto elevator = [](float dist, float speed, int32_t axis, float current, float target, float velocity) {
        auto lift = std::make_unique<game::Elevator>();
        lift->m_dist = dist;
        lift->m_speed = speed;
        lift->m_axis = axis;
        lift->m_current = current;
        lift->m_target = target;
        lift->m_velocity = Vec3{0.0f, velocity, 0.0f};
        lift->m_delta = Vec3{0.0f, 0.05f, 0.0f};
        lift->m_frameVelocity = Vec3{0.0f, 1.0f, 0.0f};
        return lift;
    };
    const Bytes moving = save(*elevator(4.0f, 1.0f, 1, 2.0f, 4.0f, 1.0f), 0x29);
    Put("creaturestate/elevator.bin", moving);
    Put("creaturestate/elevator_cut.bin", Bytes(moving.begin(), moving.end() - 20));
    Put("creaturestate/elevator_zero.bin", save(*elevator(0.0f, 0.0f, 1, 0.0f, 0.0f, 0.0f), 0x29));
    Put("creaturestate/elevator_negative.bin", save(*elevator(-3.0f, -1.0f, 2, -1.0f, -3.0f, -1.0f), 0x29));
    Put("creaturestate/elevator_axis.bin", save(*elevator(2.0f, 0.5f, 9, 5.0f, 2.0f, -0.5f), 0x29));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Put("creaturestate/elevator_nan.bin", save(*elevator(nan, inf, -1, nan, inf, nan), 0x29));

    auto opening = std::make_unique<game::SimpleDoor>();
    opening->m_dps = 5.0f;
    opening->m_controlPoint = 0;
    opening->m_sweepBoxOrigin = Vec3{0.5f, 1.0f, 0.0f};
    opening->m_state = game::SimpleDoor::kDoorOpening;
    opening->m_stateThread.ResetToState(kStateOpening, 0.0f);
    GetGameTimer().SetGameTime(100.0f);
    opening->m_stateThread.Update();
    const Bytes door = save(*opening, 0x2A);
    Put("creaturestate/simpledoor.bin", door);
    Put("creaturestate/simpledoor_cut.bin", Bytes(door.begin(), door.begin() + door.size() / 2));
    auto shown = std::make_unique<game::SimpleDoor>();
    shown->m_startOpened = true;
    shown->m_playOpen = true;
    shown->m_state = game::SimpleDoor::kDoorOpen;
    shown->m_stateThread.ResetToState(kStateOpen, 0.0f);
    Put("creaturestate/simpledoor_open.bin", save(*shown, 0x2A));
    auto damaged = std::make_unique<game::SimpleDoor>();
    damaged->m_state = 17;
    damaged->m_controlPoint = 300;
    damaged->m_sweepBoxHalfExt = Vec3{nan, inf, -1.0f};
    damaged->m_stateThread.ResetToState(kStateClosing, 0.0f);
    Put("creaturestate/simpledoor_damaged.bin", save(*damaged, 0x2A));
    GetGameTimer().SetGameTime(0.0f);
}
// --- end movers
// --- switches
// The creaturestate target's usable switches: SwitchLevers (first byte
// 0x2B), one waiting to return with its user, reset time and outputs set,
// whole and cut inside its members, one used for good with a reset time
// that is no number; Valves (0x2C), one turned half way with its keys and
// output set, whole and cut, one with an inverted pose range, values that
// are no numbers and a fall time far ahead.
void SwitchPropStates() {
    const auto wire = [](ai::BaseEntity& prop) {
        const char text[] = "<Entity><ActionList Name=\"m_usedEvent\">"
                            "<FireAction Target=\"demo_door\" Action=\"Open\"/>"
                            "<FireAction Target=\"!activator\" Action=\"Ping\" TimesToFire=\"-1\"/>"
                            "</ActionList></Entity>";
        xml::Document document;
        if (!document.LoadFromMemory(text, sizeof(text) - 1) ||
            !prop.LoadProperties(xml::Node(document.Root().first_child()))) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the switch outputs did not load\n");
            std::exit(1);
        }
    };
    const auto save = [](ai::BaseEntity& prop, uint8_t selector) {
        BinaryBuffer image;
        if (!prop.SaveState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the SwitchLever or Valve state did not save\n");
            std::exit(1);
        }
        return Selected(selector, image);
    };
    game::SwitchLever lever;
    lever.m_activator = ai::EntityId(7);
    lever.m_resetTime = 2.0f;
    lever.m_usableManyTimes = true;
    lever.m_used = true;
    lever.SetUpdating(true);
    lever.m_stateThread.ResetToState(kStateClosed, 2.0f);
    wire(lever);
    const Bytes returning = save(lever, 0x2B);
    Put("creaturestate/lever_returning.bin", returning);
    Put("creaturestate/lever_cut.bin", Bytes(returning.begin(), returning.end() - 40));
    game::SwitchLever used;
    used.m_used = true;
    used.m_resetTime = std::numeric_limits<float>::quiet_NaN();
    used.m_stateThread.ResetToState(kStateOpen, 0.0f);
    used.m_stateThread.GotoState(kStateClosed, 1.0f);
    Put("creaturestate/lever_used.bin", save(used, 0x2B));

    game::Valve valve;
    valve.m_curValue = 120.0f;
    valve.m_nextTimeToDecrease = 100.05f;
    valve.m_increaseSpeed = 60.0f;
    valve.m_decreaseSpeed = 15.0f;
    valve.m_playWorkSoundOnDecrease = true;
    wire(valve);
    const Bytes turned = save(valve, 0x2C);
    Put("creaturestate/valve_turned.bin", turned);
    Put("creaturestate/valve_cut.bin", Bytes(turned.begin(), turned.end() - 40));
    game::Valve odd;
    odd.m_minPoseValue = 180.0f;
    odd.m_maxPoseValue = -180.0f;
    odd.m_curValue = std::numeric_limits<float>::quiet_NaN();
    odd.m_increaseSpeed = std::numeric_limits<float>::infinity();
    odd.m_startValue = 600.0f;
    odd.m_nextTimeToDecrease = 1.0e30f;
    Put("creaturestate/valve_odd.bin", save(odd, 0x2C));
}
// --- end switches
// --- buttongen
// The creaturestate target's props: MonsterButtons (first byte 0x2D), one
// closing with its box moved and sized, whole and cut inside its members,
// one placed closed with a box that is no number; Generators (0x2E), one in
// the middle of its start-up with a work effect id, whole and cut, one
// working and unseen for long, and one dead with an effect id that names
// nothing and a last-seen time that is no number.
void ButtonGeneratorPropStates() {
    const auto save = [](ai::BaseEntity& prop, uint8_t selector) {
        BinaryBuffer image;
        if (!prop.SaveState(image) || !prop.SavePhysicsState(image)) {
            std::fprintf(stderr, "kyv_fuzz_seeds: the MonsterButton or Generator state did not save\n");
            std::exit(1);
        }
        return Selected(selector, image);
    };
    GetGameTimer().SetGameTime(100.0f);
    game::MonsterButton closing;
    closing.m_triggerHalfExtents = Vec3{1.0f, 0.5f, 0.25f};
    closing.m_triggerTranslation = Vec3{0.0f, 1.0f, 0.0f};
    closing.m_disabled = true;
    closing.m_stateThread.ResetToState(kStateClosing, 0.0f);
    const Bytes button = save(closing, 0x2D);
    Put("creaturestate/monsterbutton.bin", button);
    Put("creaturestate/monsterbutton_cut.bin", Bytes(button.begin(), button.begin() + button.size() / 2));
    game::MonsterButton closed;
    closed.m_startClosed = true;
    closed.m_disabled = true;
    closed.m_needAlienViewGlow = false;
    closed.m_triggerHalfExtents = Vec3{std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f};
    closed.m_triggerTranslation = Vec3{std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
    closed.m_stateThread.ResetToState(kStateOpening, 0.0f);
    Put("creaturestate/monsterbutton_closed.bin", save(closed, 0x2D));

    game::Generator starting;
    starting.m_active = true;
    starting.m_workEffect = ai::EntityId(9);
    starting.m_lastTimeInPVS = 99.0f;
    starting.m_stateThread.ResetToState(kStateActivate, 0.0f);
    const Bytes generator = save(starting, 0x2E);
    Put("creaturestate/generator.bin", generator);
    Put("creaturestate/generator_cut.bin", Bytes(generator.begin(), generator.begin() + generator.size() / 2));
    game::Generator asleep;
    asleep.m_active = true;
    asleep.m_usable = false;
    asleep.m_lastTimeInPVS = 50.0f;
    asleep.m_stateThread.ResetToState(kStateActive, 0.0f);
    asleep.m_stateThread.Update();
    Put("creaturestate/generator_asleep.bin", save(asleep, 0x2E));
    game::Generator dead;
    dead.m_flags = uint8_t(dead.m_flags | ai::kEntityDead);
    dead.m_active = true;
    dead.m_workEffect = ai::EntityId(0x7FFFFFFF);
    dead.m_lastTimeInPVS = std::numeric_limits<float>::quiet_NaN();
    dead.m_stateThread.ResetToState(kStateInactive, 0.0f);
    Put("creaturestate/generator_dead.bin", save(dead, 0x2E));
}
// --- end buttongen

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kyv_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    fuzz::Setup();
    g_corpus = argv[1];
    LevelLogicStates();
    Packages();
    ChunkFiles();
    Images();
    BinaryBuffers();
    ShaderCaches();
    LandscapeFiles();
    IrradianceFiles();
    LevelMaps();
    CacheMaps();
    SceneZoneFiles();
    TrueTypeFaces();
    AudioFiles();
    VideoFiles();
    ParticleLists();
    PsysBlocks();
    TrailRecords();
    ParticleSaves();
    EntityStates();
    BreakableStates();
    AnimatedStates();
    ActionQueues();
    CameraFiles();
    ViewStates();
    NavMeshFiles();
    WorldGraphFiles();
    NetStates();
    WeatherAndTrainSeeds();
    Snapshots();
    CheckpointNetStates();
    RaceObjectsStates();
    FlagStates();
    SaveGames();
    LampStates();
    AmbientSoundStates();
    SoundscapeStates();
    PointLightStates();
    EnvironmentStates();
    FlareStates();
    ProjectorSkyDomeStates();
    JointBeamStates();
    ExplosionStates();
    HazardStates();
    ArtifactVegetationStates();
    GibStates();
    CreatureStates();
    ShieldStates();
    MeleeStates();
    SlashTailStates();
    PlayerStates();
    GrenadeStates(); // --- grenades
    BoltStates(); // --- bolt
    ItemStates(); // --- items
    BridgeStates(); // --- bridge
    HunterStates(); // --- hunter
    SoldierStates(); // --- soldier
    LegIKStates(); // --- legik
    ExplorerClassStates(); // --- explorer
    SpargClassStates(); // --- sparg
    TerminatorClassStates(); // --- terminator
    KamikadzeClassStates(); // --- kamikadze
    MarauderClassStates(); // --- marauder
    SurgeonClassStates(); // --- surgeon
    GunnerClassStates(); // --- gunner
    SentryClassStates(); // --- sentry
    ColossusClassStates(); // --- colossus
    AnnihilatorClassStates(); // --- annihilator
    SpawnerStates(); // --- spawner
    TurretPropStates(); // --- turret
    FxPropStates(); // --- fx
    MoverPropStates(); // --- movers
    SwitchPropStates(); // --- switches
    ButtonGeneratorPropStates(); // --- buttongen
    ProfileImages();
    OnlineStores();
    UiResourceLists();
    SpriteAnimations();
    UiResourceFiles();
    RulesMessages();
    ConnMessages();
    ScriptValueSeeds();
    GameMessages();
    DbgChannelRequests();
    AchievementDefs();
    std::printf("kyv_fuzz_seeds: %d seeds written under '%s'\n", g_written, g_corpus.c_str());
    return 0;
}
