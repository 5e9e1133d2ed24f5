// The grass system: grass.dat read back as written, every refusal of a
// damaged or hostile file (and a truncation and bit-flip loop), the
// description's kinds and placeholders, merging, the leaf distribution, the
// fade constants, and the per-frame staging: ranges, sort order, batches,
// buffer limits and the material parameters each draw gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "core/Timer.h"
#include "scene/GrassSystem.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/RenderQueue.h"
#include "render/RenderModel.h"
#include "tools/levelgen/LevelGenGrass.h"

namespace kyv::test {
namespace {

using levelgen::GrassAreaDesc;
using levelgen::GrassFileDesc;
using levelgen::GrassInstanceDesc;
using rend::MaterialParam;
using rend::MaterialPattern;
using rend::Vector4;

// Stored with forward slashes on purpose: the system is expected to hand the path back with
// backslashes. The array's size, terminator included, also enters the byte offsets that the
// damaged-file cases patch.
constexpr char kDescPath[] = "gamedata/grass/test.txt";
constexpr char kFilePath[] = "levels/grass/grass.dat";
constexpr uint32_t kGrassZoneIndex = 7;
// One open zone, a quad tree of depth 1: four leaves of 50 x 50 units.
constexpr levelgen::Box kGrassZoneBox{0, 0, 0, 100, 10, 100};
// The first id after UserParam0 carries the two rows that turn a world x, z into colour map
// coordinates, so MakeGrassPattern declares it as a two-register array. The next id holds the
// kind's wind intensity in x.
constexpr uint32_t kUserParam1 = rend::PARAM_UserParam0_Float4 + 1;
constexpr uint32_t kUserParam2 = rend::PARAM_UserParam0_Float4 + 2;

// blade (blended, batch 4), tuft (alpha-tested, batch 3), flower (blended,
// default distance factor, batch 4): each kind its own model, so each has
// its own fade constants.
constexpr char kGrassDescription[] = R"(// test kinds
version 3
grass blade
{
    model models\test\blade
    wind_intensity 0.5
    dist_factor 2
    lightmap
    editor_density 3
    editor_size 4
    editor_sizeDiff 5
    unknown_word
}
grass tuft
{
    model models\test\tuft
    alpha_test
    dist_factor 1
}
grass flower
{
    model models\test\flower
    lightmap
    colormap
}
)";

// Angle, wind index and tint are fixed at distinct, non-default values, so the read-back test can
// tell the fields apart: an instance of size 2 must come back with the data 2, 0.25, 2, 0.75, 0.
GrassInstanceDesc At(float x, float y, float z, float size = 1.0f) {
    GrassInstanceDesc g;
    g.x = x;
    g.y = y;
    g.z = z;
    g.size = size;
    g.angle = 0.25f;
    g.windIndex = 2.0f;
    g.tint = 0.75f;
    return g;
}

// The vertical centre 1 and half extent 2 are the same for each area built here, and the read-back
// test compares against those two numbers.
GrassAreaDesc Area(const std::string& colormap, float cx, float cz, float hx, float hz, float angle = 0.0f) {
    GrassAreaDesc area;
    area.colormap = colormap;
    area.centre[0] = cx;
    area.centre[1] = 1.0f;
    area.centre[2] = cz;
    area.halfExtent[0] = hx;
    area.halfExtent[1] = 2.0f;
    area.halfExtent[2] = hz;
    area.angle = angle;
    return area;
}

// One area (colormap "textures\grass\field"), three kinds, runs as given.
GrassFileDesc MakeFile(std::vector<std::vector<GrassInstanceDesc>> runs) {
    // The single area spans 0 to 100 in x and z, the same ground as the zone box, and kindCount 3
    // matches the three kinds of kGrassDescription. Runs are indexed by area first and kind
    // second, so the argument becomes the row of area 0.
    GrassFileDesc file;
    file.descriptionPath = kDescPath;
    file.areas.push_back(Area("textures\\grass\\field", 50, 50, 50, 50));
    file.kindCount = 3;
    file.runs.push_back(std::move(runs));
    return file;
}

// Writes the value byte by byte, lowest byte first, because the patched fields need not sit at
// aligned offsets. A failed ASSERT_LE leaves only this helper; the caller goes on with the bytes
// unpatched.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    ASSERT_LE(at + 4, bytes.size());
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
}

// Gives each test a loaded one-zone scene, models whose materials come from a pattern built in
// memory, and an initialised GrassSystem of its own that is separate from the scene's m_grass.
// Tests feed it with Load, mark leaves as seen with SeeAll, call Render and then inspect the
// staged instances, the pooled draws or the render queue.
class GrassTest : public SceneFileFixture {
protected:
    void SetUp() override {
        SceneFileFixture::SetUp();
        // Has to come before the PutModel calls with grass set: those create their materials from
        // m_pattern straight away and need its descriptions and techniques in place.
        MakeGrassPattern();
        PutModel("models/test/blade", 4, true);
        PutModel("models/test/tuft", 3, true);
        PutModel("models/test/flower", 4, true);
        PutModel("models/test/plain", 4, false);
        // Stands in for kinds the description does not supply. Its batch of 2 differs from the 4
        // and 3 of the real kinds, so a test can recognise the model by its maxInstances.
        PutModel("models/misc/default_grass", 2, true);
        PutFile(kDescPath, std::string(kGrassDescription));
        PutFile("textures/grass/field.tga", levelgen::EncodeCheckerTexture(4, 0xFF00FF00u, 0xFF008000u));
        // The light map goes by the colour map's name with _lm added. The area names only the
        // first texture, yet tests expect both to load.
        PutFile("textures/grass/field_lm.tga", levelgen::EncodeCheckerTexture(4, 0xFFFFFFFFu, 0xFF808080u));

        levelgen::LevelDesc level;
        level.name = "grass";
        level.zones.push_back(levelgen::MakeBoxZone(kGrassZoneIndex, kGrassZoneBox, false, 1, "ground"));
        ASSERT_TRUE(LoadInMemory(level));
        Scene& scene = GetScene();
        ASSERT_EQ(scene.m_zones.size(), 1u);
        SceneZone* zone = scene.m_zones[0].m_zone;
        // The pointers lead into the zone's own node list, so they hold only while this level
        // stays loaded. A test that calls Unload has to take its leaves from the new level and
        // leave m_leaves alone.
        for (SceneNode& node : zone->m_nodes)
            if (node.IsLeaf()) m_leaves.push_back(&node);
        ASSERT_EQ(m_leaves.size(), 4u);
        // Leaf order: by cell, west-south first (x, then z), so tests can
        // name them.
        std::sort(m_leaves.begin(), m_leaves.end(), [](const SceneNode* a, const SceneNode* b) {
            // z decides and x only breaks ties, so index 1 is the cell starting at (50, 0) and
            // index 2 the one at (0, 50). Expected leaves in the tests are written as these
            // indices.
            if (a->m_cellBox.min.z != b->m_cellBox.min.z) return a->m_cellBox.min.z < b->m_cellBox.min.z;
            return a->m_cellBox.min.x < b->m_cellBox.min.x;
        });

        // The eye looks along +x from x = -60 at z = 40, so an instance on that line is about x +
        // 60 units away: x = 10 is 70 units off. The expected orders, ranges and sort values below
        // are worked out from this position.
        m_camera.m_position = Vec3{-60, 5, 40};
        m_camera.m_target = Vec3{1000, 5, 40};
        m_camera.m_farPlane = 2000.0f;
        m_camera.m_changed = 1;
        scene.m_viewCameras[0] = &m_camera;
        // Both view slots share one camera, so a split-screen frame must give two identical sets
        // of draws.
        scene.m_viewCameras[1] = &m_camera;
        // The offsets are indexed by view, wrap copy and axis. Starting from zero puts the viewer
        // of each copy at the camera itself, and a wrap test then moves just the one entry it
        // needs.
        std::memset(scene.m_viewData.wrapOffsets, 0, sizeof(scene.m_viewData.wrapOffsets));
        ASSERT_TRUE(m_grass.Init());
    }
    void TearDown() override {
        // A failure shows the whole log: the material system's lines say why
        // a model or pattern did not load.
        if (HasFailure())
            for (const std::string& line : CapturedLines(m_log, LOG_ALL)) std::printf("  log: %s\n", line.c_str());
        // Comes before the base TearDown because the kinds point at models and materials owned by
        // the model manager. Some tests have already shut the system down themselves, so a second
        // call must be harmless.
        m_grass.Shutdown();
        // Queued objects hold geometry pointers into the test's models, so the queue is emptied
        // before those models go.
        rend::ClearRenderQueue();
        // Cvars outlive the fixture; a split-screen mode left on would change the view count of
        // the next test.
        if (Cvar* split = FindCvar("r_splitScreenMode")) split->SetInt(0);
        // The models release the pattern's materials: the pattern goes after.
        SceneFileFixture::TearDown();
        MaterialPattern::Destroy(&m_pattern);
    }

    // The grass parameters and one technique per Type: 1 (blended) in the
    // transparency pass, 2 and 3 in the opacity pass. Shaderless records: the
    // recording device queues the objects, nothing is drawn.
    void MakeGrassPattern() {
        struct Desc {
            uint32_t id, type, storage, registers;
        };
        // One entry per parameter the grass system fills in. PerInstance entries differ between
        // draws (instance rows, colour mapping, the two textures), while PerMaterial entries are
        // shared by the draws of a kind (wind rows, fade constants, wind intensity). InstanceData
        // needs 8 registers, two for each instance of the largest batch, which is 4.
        const Desc params[] = {
            {rend::PARAM_InstanceData, rend::PARAM_Float4Array, rend::STORAGE_PerInstance, 8},
            {rend::PARAM_BonesTransform, rend::PARAM_Float4Array, rend::STORAGE_PerMaterial, 18},
            {rend::PARAM_UserParam0_Float4, rend::PARAM_Float4, rend::STORAGE_PerMaterial, 1},
            {kUserParam1, rend::PARAM_Float4Array, rend::STORAGE_PerInstance, 2},
            {kUserParam2, rend::PARAM_Float4, rend::STORAGE_PerMaterial, 1},
            {rend::PARAM_ColormapSampler, rend::PARAM_Sampler, rend::STORAGE_PerInstance, 0},
            {rend::PARAM_LightmapSampler, rend::PARAM_Sampler, rend::STORAGE_PerInstance, 0},
        };
        for (const Desc& p : params) {
            // The pattern keeps the raw pointer, and the fixture deletes none of these itself;
            // TearDown hands the whole pattern to MaterialPattern::Destroy.
            auto* d = new MaterialParam;
            d->id = p.id;
            d->ResetTo(p.type);
            d->storage = p.storage;
            m_pattern.descriptions.push_back(d);
        }
        // Runs after the loop because the slot maps are made from the finished list of
        // descriptions, and before any material is created from the pattern.
        MaterialPattern::BuildSlotMaps(&m_pattern);
        m_pattern.name = "test\\grass";
        // Goes with the pin values of each condition: Type and the invisible pins are the fields
        // covered. Type 1 is what blended kinds use, 2 the alpha-tested ones and 3 the
        // placeholders.
        const uint32_t mask = rend::PinFieldMask(rend::PIN_Type) | rend::kInvisiblePinMask;
        const std::pair<uint32_t, uint32_t> techniques[] = {
            {1u, rend::PASS_Transparency}, {2u, rend::PASS_Opacity}, {3u, rend::PASS_Opacity}};
        for (const auto& [type, pass] : techniques) {
            auto* t = new rend::Technique;
            rend::Technique::Init(t);
            t->pattern = &m_pattern;
            t->valid = true;
            // The techniques share one record, which is a fixture member and so still exists when
            // TearDown destroys the pattern.
            t->vertexShader = &m_shaderRecord;
            t->pixelShader = &m_shaderRecord;
            t->renderPass = pass;
            uint32_t pins = 0;
            rend::SetPinBits(type, rend::PIN_Type, pins);
            // Techniques and conditions are parallel lists: entry i of one belongs to entry i of
            // the other, so the two must be pushed together.
            m_pattern.techniques.push_back(t);
            m_pattern.conditions.push_back({pins, mask});
        }
        m_pattern.techniqueCount = uint16_t(m_pattern.techniques.size());
    }

    // A model of `batch` copies of one triangle in one mesh declaring the
    // batch size. The data folder has no material patterns: with `grass`
    // its material becomes one of the test's grass pattern (the manager
    // keeps the model, so the grass system finds it so), else it keeps the
    // default pattern, which has no InstanceData.
    void PutModel(const std::string& name, uint16_t batch, bool grass) {
        // Corners cycle through (0, 0), (1, 0) and (0, 1), and the indices simply count up. A
        // batch of 4 gives 12 vertices and 12 indices, from which the system must work out 3
        // indices per copy.
        std::vector<modeltool::VertexDesc> v(3 * batch);
        std::vector<uint16_t> indices;
        for (uint16_t i = 0; i < 3 * batch; ++i) {
            v[i].position[0] = float(i % 3 == 1);
            v[i].position[1] = float(i % 3 == 2);
            indices.push_back(i);
        }
        modeltool::ModelFileDesc model;
        model.meshes.push_back(modeltool::MakeMesh(1, v, indices));
        // The mesh's word field is where the batch size is declared; the kind's maxInstances is
        // expected to equal it.
        model.meshes[0].word = batch;
        PutFile(name + ".mdl", modeltool::WriteModel(model));
        PutFile(name + ".mdf", std::string("materials\n{\n    material model { }\n}\n"));
        if (!grass) return;
        // Loads the model now, ahead of the grass system, so that its material can be replaced.
        // The description spells the same model with backslashes, and both spellings have to reach
        // this one manager entry.
        RenderModel* loaded = ModelManager::Instance()->Get(name.c_str());
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->LoadSkin(0), 0);
        ASSERT_NE(loaded->skins[0].materials, nullptr);
        rend::Material*& slot = loaded->skins[0].materials[0];
        rend::Material* material = MaterialPattern::CreateMaterial(&m_pattern);
        // The skin's slot needs a reference of its own. After the swap the local pointer holds the
        // old material, whose reference is dropped; if the count was 1, fetch_sub returns 1, the
        // difference is 0 and the material is destroyed here.
        material->refs.fetch_add(1);
        std::swap(slot, material);
        if (material != nullptr && material->refs.fetch_sub(1) - 1 <= 0) {
            rend::Material::Destroy(material);
            delete material;
        }
    }

    void Load(const GrassFileDesc& file, const char* path = kFilePath) { Load(levelgen::EncodeGrassFile(file), path); }
    void Load(const std::vector<uint8_t>& bytes, const char* path = kFilePath) {
        // The image goes in from memory, with the leaves in m_leaves order. Nothing is stored at
        // the given path; it serves as the file's name, which the expected messages quote. Loads
        // add up, so a test wanting an empty system must call Shutdown and Init first.
        m_grass.LoadGrassImage(bytes.data(), bytes.size(), path, m_leaves.data(), uint32_t(m_leaves.size()));
    }

    // Every leaf seen by view set `view` in wrap copy 0 this visibility frame.
    void SeeAll(uint32_t views = 1) {
        Scene& scene = GetScene();
        // Marks are stamped with the frame number, so moving to a new frame makes those of earlier
        // calls stale without clearing them.
        ++scene.m_visFrame;
        uint32_t bits = 0;
        // A view set takes six bits of the mask, one per wrap copy, so bit 6 * v is copy 0 of view
        // v. For two views the mask is 1 | 64 = 65.
        for (uint32_t v = 0; v < views; ++v) bits |= 1u << (6 * v);
        // The parents are marked as well, up to the root, so that the tree looks the way a real
        // visibility pass leaves it: a seen leaf under seen nodes.
        for (SceneNode* leaf : m_leaves)
            for (SceneNode* node = leaf; node; node = node->m_parent)
                scene.Mark(node->m_viewMask, node->m_viewFrame, bits);
    }

    // The staged instances' x coordinates, in staging order.
    std::vector<float> StagedX() const {
        // Staging order is draw order, and tests give their instances distinct x values where the
        // order matters, so this list is enough to check both selection and sorting.
        std::vector<float> xs;
        for (uint32_t i = 0; i < m_grass.GetStagedCount(); ++i) xs.push_back(m_grass.GetStaged()[i].x);
        return xs;
    }

    static rend::Material* FirstMaterial(const GrassKind& kind) {
        if (!kind.model || !kind.model->skins || !kind.model->skins[0].materials) return nullptr;
        return kind.model->skins[0].materials[0];
    }
    static Vector4 MaterialFloat4(const GrassKind& kind, uint32_t id) {
        rend::Material* material = FirstMaterial(kind);
        const MaterialParam* slot = material ? rend::Material::FindParam(id, material) : nullptr;
        // Four times -1 stands for a missing model, parameter or value. The constants the tests
        // expect here are not negative, so a missing one fails the comparison instead of passing
        // as zero.
        return slot && slot->HasValue() ? slot->GetFloat4() : Vector4{-1, -1, -1, -1};
    }
    // The rows and count of a pooled draw's parameter.
    static const MaterialParam* DrawSlot(const GrassKind& kind, uint32_t draw, uint32_t id) {
        // The check is against the pool's size, not poolUsed, because pooled instances stay around
        // between frames. A slot past poolUsed would be one left by an earlier frame, so tests
        // check poolUsed separately.
        if (draw >= kind.instancePool.size()) return nullptr;
        return rend::MaterialInstance::FindParam(id, kind.instancePool[draw]);
    }

    rend::ShaderRecord m_shaderRecord{nullptr, 0x80000001u};
    MaterialPattern m_pattern;
    std::vector<SceneNode*> m_leaves; // (0,0), (50,0), (0,50), (50,50) cells
    Camera m_camera;
    GrassSystem m_grass;
};

// ---- grass.dat and the description ----

TEST_F(GrassTest, WrittenFileReadsBackWithItsKindsAreasAndBlocks) {
    // Positions are picked so that each instance of area 0 falls into a different cell: (10, 10),
    // (60, 10), (20, 70) and, for the tuft, (70, 70). Each therefore ends up in a block of its
    // own.
    GrassFileDesc file = MakeFile({{At(10, 1, 10), At(60, 2, 10), At(20, 3, 70)}, // blade
                                   {At(70, 1, 70)},                               // tuft
                                   {}});
    file.areas.push_back(Area("", 5, 6, 7, 8, 0.5f));
    file.runs.push_back({{}, {}, {At(30, 1, 30, 2.0f)}}); // flower in area 1
    Load(file);

    // Only the separators differ from kDescPath: the system keeps the path in its normalised form,
    // which is also what it compares when a second file is merged.
    EXPECT_STREQ(m_grass.GetDescriptionPath(), "gamedata\\grass\\test.txt");
    const std::vector<GrassKind>& kinds = m_grass.GetKinds();
    ASSERT_EQ(kinds.size(), 3u);
    struct KindCase {
        const char* name;
        float wind, dist;
        uint8_t blended, lightmapped;
        uint32_t maxInstances, total;
    };
    // Shows the defaults too: wind 1 where wind_intensity is absent, as for tuft and flower, and
    // distance factor 150 for the flower. The flower's block names both lightmap and colormap and
    // must come out not lightmapped. The unknown word in the blade's block must not stop the
    // parsing.
    const KindCase expected[] = {{"blade", 0.5f, 2.0f, 1, 1, 4, 3},
                                 {"tuft", 1.0f, 1.0f, 0, 0, 3, 1},
                                 {"flower", 1.0f, 150.0f, 1, 0, 4, 1}};
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(expected[k].name);
        EXPECT_EQ(kinds[k].name, expected[k].name);
        EXPECT_FLOAT_EQ(kinds[k].windIntensity, expected[k].wind);
        EXPECT_FLOAT_EQ(kinds[k].distFactor, expected[k].dist);
        EXPECT_EQ(kinds[k].blended, expected[k].blended);
        EXPECT_EQ(kinds[k].lightmapped, expected[k].lightmapped);
        EXPECT_EQ(kinds[k].maxInstances, expected[k].maxInstances);
        EXPECT_EQ(kinds[k].indicesPerCopy, 3u);
        EXPECT_EQ(kinds[k].totalInstances, expected[k].total);
        ASSERT_NE(kinds[k].model, nullptr);
        EXPECT_EQ(MaterialFloat4(kinds[k], kUserParam2).x, expected[k].wind);
        // The bend rows of every real kind are the system's wind rows.
        const MaterialParam* bones = rend::Material::FindParam(rend::PARAM_BonesTransform, FirstMaterial(kinds[k]));
        ASSERT_NE(bones, nullptr);
        // Compares pointers, not contents: the materials refer to the system's own array, so
        // refreshing it once per frame reaches each kind. The count 18 is six matrices of three
        // rows.
        EXPECT_EQ(bones->GetRows(), m_grass.GetWindRows());
        EXPECT_EQ(bones->GetArrayCount(), 18u);
    }
    EXPECT_FLOAT_EQ(kinds[0].editorDensity, 3.0f);
    EXPECT_FLOAT_EQ(kinds[0].editorSize, 4.0f);
    EXPECT_FLOAT_EQ(kinds[0].editorSizeDiff, 5.0f);
    EXPECT_EQ(m_grass.CountInstances(), 5u);

    const std::vector<GrassArea>& areas = m_grass.GetAreas();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_STREQ(areas[0].name.c_str(), "textures\\grass\\field");
    EXPECT_NE(areas[0].colormap, nullptr);
    EXPECT_NE(areas[0].lightmap, nullptr);
    EXPECT_EQ(areas[1].colormap, nullptr); // no name, no textures
    EXPECT_EQ(areas[1].lightmap, nullptr);
    EXPECT_FLOAT_EQ(areas[1].centre[0], 5.0f);
    EXPECT_FLOAT_EQ(areas[1].centre[1], 1.0f);
    EXPECT_FLOAT_EQ(areas[1].centre[2], 6.0f);
    EXPECT_FLOAT_EQ(areas[1].halfExtent[0], 7.0f);
    EXPECT_FLOAT_EQ(areas[1].halfExtent[1], 2.0f);
    EXPECT_FLOAT_EQ(areas[1].halfExtent[2], 8.0f);
    EXPECT_FLOAT_EQ(areas[1].angle, 0.5f);

    // Blocks: one per (leaf, area, kind), in leaf order within a run.
    const std::vector<GrassBlock>& blended = m_grass.GetBlendedBlocks();
    ASSERT_EQ(blended.size(), 4u);
    // The last entry is the flower of area 1 at (30, 30). It shares leaf 0 with the first blade
    // but still gets its own block, because area and kind differ.
    const SceneNode* leafOf[] = {m_leaves[0], m_leaves[1], m_leaves[2], m_leaves[0]};
    const uint16_t areaOf[] = {0, 0, 0, 1};
    const uint8_t kindOf[] = {0, 0, 0, 2};
    for (size_t b = 0; b < blended.size(); ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(blended[b].leaf, leafOf[b]);
        EXPECT_EQ(blended[b].area, areaOf[b]);
        EXPECT_EQ(blended[b].kind, kindOf[b]);
        ASSERT_EQ(blended[b].instances.size(), 1u);
    }
    const GrassInstance& g = blended[3].instances[0];
    EXPECT_EQ(g.x, 30.0f);
    EXPECT_EQ(g.y, 1.0f);
    EXPECT_EQ(g.z, 30.0f);
    // Size, angle, wind index, tint and a zero to fill up. With x, y and z in front that makes
    // eight floats, the two Vector4 rows that a draw's InstanceData counts for each instance.
    const float data[5] = {2.0f, 0.25f, 2.0f, 0.75f, 0.0f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g.data[i], data[i]) << i;
    ASSERT_EQ(m_grass.GetTestedBlocks().size(), 1u);
    EXPECT_EQ(m_grass.GetTestedBlocks()[0].leaf, m_leaves[3]);
    EXPECT_TRUE(Problems().empty());
}

TEST_F(GrassTest, InstancesGoToTheFirstLeafThatHoldsThemFacesIncluded) {
    // (50, 5, 10) lies on the face between the two southern leaves, (100, 10,
    // 100) on the zone's far corner, (101, 5, 5) outside every leaf.
    const GrassFileDesc file = MakeFile({{At(50, 5, 10), At(100, 10, 100), At(101, 5, 5), At(0, 0, 0)}, {}, {}});
    struct Case {
        std::vector<uint32_t> order;
        std::vector<std::pair<uint32_t, std::vector<float>>> blocks; // leaf, instance x
    };
    // The same four instances under three leaf orders. The one at x = 50 lies on a shared face and
    // goes to whichever of leaves 0 and 1 comes first; x = 101 is dropped in each case. With only
    // leaves 3 and 2 given, x = 50 and x = 0 have no leaf to go to and are dropped as well. Blocks
    // follow the order of the leaves passed in.
    const Case cases[] = {
        {{0, 1, 2, 3}, {{0, {50, 0}}, {3, {100}}}},
        {{1, 0, 2, 3}, {{1, {50}}, {0, {0}}, {3, {100}}}},
        {{3, 2}, {{3, {100}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "leaf order starting " << c.order[0]);
        // Loading adds to what is there, so without a restart the blocks of the previous case
        // would be counted again.
        m_grass.Shutdown();
        ASSERT_TRUE(m_grass.Init());
        std::vector<SceneNode*> leaves;
        for (uint32_t i : c.order) leaves.push_back(m_leaves[i]);
        const std::vector<uint8_t> bytes = levelgen::EncodeGrassFile(file);
        m_grass.LoadGrassImage(bytes.data(), bytes.size(), kFilePath, leaves.data(), uint32_t(leaves.size()));
        const std::vector<GrassBlock>& blocks = m_grass.GetBlendedBlocks();
        ASSERT_EQ(blocks.size(), c.blocks.size());
        for (size_t b = 0; b < blocks.size(); ++b) {
            EXPECT_EQ(blocks[b].leaf, m_leaves[c.blocks[b].first]) << b;
            std::vector<float> xs;
            for (const GrassInstance& g : blocks[b].instances) xs.push_back(g.x);
            EXPECT_EQ(xs, c.blocks[b].second) << b;
        }
    }
}

TEST_F(GrassTest, HullZonePlanesBoundTheirLeaves) {
    // A hull zone's leaves take only what lies inside its planes: a zone
    // whose cell boxes reach past its planes keeps the outside instances out.
    levelgen::LevelDesc level;
    level.name = "hull";
    level.zones.push_back(levelgen::MakeBoxZone(3, {0, 0, 0, 40, 10, 40}, true, 0, "hull"));
    // From here on m_leaves points at nodes of the unloaded level, which is why the load below
    // passes the new zone's leaf directly.
    GetScene().Unload();
    ASSERT_TRUE(LoadInMemory(level));
    SceneZone* zone = GetScene().m_zones[0].m_zone;
    ASSERT_FALSE(zone->m_planes.empty());
    SceneNode* leaf = zone->m_root;
    // Depth 0 leaves the root undivided, so the root is the one leaf to load into.
    ASSERT_TRUE(leaf->IsLeaf());
    // With the box stretched to x = 80, the instance at x = 60 passes the box check and only the
    // hull plane at x = 40 can turn it away. If the planes were ignored, two instances would load.
    leaf->m_cellBox.max.x = 80.0f; // the cell reaches past the zone's planes
    const GrassFileDesc file = MakeFile({{At(20, 5, 20), At(60, 5, 20)}, {}, {}});
    const std::vector<uint8_t> bytes = levelgen::EncodeGrassFile(file);
    m_grass.LoadGrassImage(bytes.data(), bytes.size(), kFilePath, &leaf, 1);
    ASSERT_EQ(m_grass.GetBlendedBlocks().size(), 1u);
    ASSERT_EQ(m_grass.GetBlendedBlocks()[0].instances.size(), 1u);
    EXPECT_EQ(m_grass.GetBlendedBlocks()[0].instances[0].x, 20.0f);
    EXPECT_EQ(m_grass.CountInstances(), 1u);
}

// Offsets into the file MakeFile({{At(..)}, {}, {}}) encodes.
constexpr size_t kDescField = 8;                        // description path
// The path field starts at byte 8, after the signature and the path's length. sizeof counts the
// terminator, as the file does: 8 + 24 = 32 for the area count, hence 36 for the length of the
// area's name.
constexpr size_t kAreaCountAt = kDescField + sizeof(kDescPath);
constexpr size_t kAreaNameSizeAt = kAreaCountAt + 4;
// After its length field the name takes 21 bytes with its terminator, then come seven floats:
// centre, half extent and angle. That gives 36 + 4 + 21 + 28 = 89, which is not a multiple of 4.
constexpr size_t kAreaEnd = kAreaNameSizeAt + 4 + sizeof("textures\\grass\\field") + 28;
// Four 32-bit fields follow the areas, the last being the first entry of the count table. The
// table holds one instance count per area and kind, so kTableAt + 4 is the tuft count of area 0.
constexpr size_t kRowsAt = kAreaEnd, kKindsAt = kAreaEnd + 4, kPlacedAt = kAreaEnd + 8, kTableAt = kAreaEnd + 12;

TEST_F(GrassTest, DamagedOrHostileFilesAddNothing) {
    const std::vector<uint8_t> good = levelgen::EncodeGrassFile(MakeFile({{At(10, 1, 10)}, {}, {}}));
    const std::string shortFile = std::string("ERROR: GrassSystem: '") + kFilePath + "' is shorter than its counts say";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    std::vector<Case> cases;
    // Starts from a fresh copy of the good file each time, so one case carries one fault unless a
    // second field is patched on purpose.
    auto patched = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> bytes = good;
        PutU32(bytes, at, v);
        return bytes;
    };
    cases.push_back({"empty", {}, shortFile});
    // Three bytes cannot hold the signature field, so the expected complaint is about the length,
    // not about a wrong signature.
    cases.push_back({"three bytes", {6, 0, 0}, shortFile});
    cases.push_back({"signature", patched(0, 0xFFFF0005u),
                     std::string("ERROR: Неверная сигнатура файла описания травы ") + kFilePath});
    cases.push_back({"path field past the end", patched(4, 0xFFFFFFF0u), shortFile});
    cases.push_back({"area count past the end", patched(kAreaCountAt, 0x40000000u), shortFile});
    cases.push_back({"area name past the end", patched(kAreaNameSizeAt, 0x7FFFFFFFu), shortFile});
    // A × K overflows 32 bits: checked in 64.
    {
        std::vector<uint8_t> bytes = patched(kRowsAt, 0x10000u);
        PutU32(bytes, kKindsAt, 0x100u);
        cases.push_back({"count table past the end", bytes, shortFile});
    }
    // Counts whose sum wraps in 32 bits.
    {
        // The counts become 0xFFFFFFFF, 2 and 0. Added in 32 bits they wrap to 1, exactly the
        // number of instances the file holds, so a narrow sum would accept the file. Only a wider
        // sum shows that the runs go far past the end.
        std::vector<uint8_t> bytes = patched(kTableAt, 0xFFFFFFFFu);
        PutU32(bytes, kTableAt + 4, 2u);
        cases.push_back({"runs past the end", bytes, shortFile});
    }
    // Dropping a single byte is enough: the last instance must be present in full.
    cases.push_back({"one instance short", std::vector<uint8_t>(good.begin(), good.end() - 1), shortFile});
    // The file is also far too short for a table of 257 counts, so this message shows that the
    // limit on kinds is checked before the table's size.
    cases.push_back({"257 kinds", patched(kKindsAt, 257u),
                     std::string("ERROR: GrassSystem: '") + kFilePath + "' uses 257 grass kinds (at most 256)"});
    for (const char* path : {"..\\secret\\grass.txt", "/etc/grass.txt", "c:\\grass.txt"}) {
        GrassFileDesc file = MakeFile({{At(10, 1, 10)}, {}, {}});
        file.descriptionPath = path;
        // The first character tells the three refused paths apart: a dot for the climbing one, a
        // slash for the absolute one, anything else for the one with a drive letter.
        const std::string why = path[0] == '.' ? "it climbs above the data folder"
                                : path[0] == '/' ? "it is an absolute path"
                                                 : "it names a drive";
        cases.push_back({path, levelgen::EncodeGrassFile(file),
                         std::string("ERROR: GrassSystem: description path '") + path + "' in '" + kFilePath +
                             "' refused: " + why});
    }

    // The cases share one system without a restart, so each refused file must leave no areas,
    // kinds or description path behind. A leftover would show up in the checks of this case or the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        Load(c.bytes);
        EXPECT_TRUE(m_grass.GetAreas().empty());
        EXPECT_TRUE(m_grass.GetKinds().empty());
        EXPECT_TRUE(m_grass.GetBlendedBlocks().empty());
        EXPECT_STREQ(m_grass.GetDescriptionPath(), "");
        // Comparing the whole list demands exactly one line per file: a refusal that logs twice,
        // or goes on and logs a follow-up error, fails too.
        EXPECT_EQ(Problems(), std::vector<std::string>{c.message});
    }
}

TEST_F(GrassTest, EveryTruncationAddsNothingAndBitFlipsStayInBounds) {
    GrassFileDesc file = MakeFile({{At(10, 1, 10), At(60, 1, 60)}, {At(70, 1, 20)}, {}});
    file.areas.push_back(Area("textures\\grass\\field", 1, 2, 3, 4));
    file.runs.push_back({{At(20, 1, 20)}, {}, {At(80, 1, 80)}});
    const std::vector<uint8_t> good = levelgen::EncodeGrassFile(file);
    // Covers each length from the empty image to one byte short of the whole file. Two areas and
    // instances in several runs make the cuts fall inside path, names, boxes, count table and
    // instances alike.
    for (size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        m_log.Clear();
        Load(std::vector<uint8_t>(good.begin(), good.begin() + length));
        ASSERT_TRUE(m_grass.GetAreas().empty());
        ASSERT_EQ(Problems().size(), 1u);
    }
    // Flipped bits: under the address sanitizer any read past the image or
    // a table sized from a wild count fails the run. The system is rebuilt
    // every 64 files to keep the merged areas below the limit.
    uint32_t loads = 0;
    for (size_t at = 0; at < good.size(); ++at) {
        // Lowest, middle and highest bit of the byte: this yields counts that are off by one as
        // well as counts that become huge or negative when read as signed.
        for (uint32_t bit : {0u, 3u, 7u}) {
            std::vector<uint8_t> bytes = good;
            bytes[at] ^= uint8_t(1u << bit);
            Load(bytes);
            if (++loads % 64 == 0) {
                m_grass.Shutdown();
                ASSERT_TRUE(m_grass.Init());
            }
            // A flipped file may still load, for example when only a coordinate changed, so
            // nothing is asked about messages or counts. What must hold is that each block's area
            // and kind are valid indices, since drawing uses them without the file at hand.
            for (const GrassBlock& block : m_grass.GetBlendedBlocks()) {
                ASSERT_LT(block.area, m_grass.GetAreas().size());
                ASSERT_LT(block.kind, m_grass.GetKinds().size());
            }
        }
    }
}

TEST_F(GrassTest, AreasPastTheLimitAreRefusedBeforeAnyChange) {
    GrassFileDesc file;
    file.descriptionPath = kDescPath;
    file.areas.assign(40000, Area("", 0, 0, 1, 1));
    file.kindCount = 1;
    // No runs are supplied, so the file is marked as having no placed instances; the limit on
    // areas is then tested without 40,000 rows of counts.
    file.placed = false;
    Load(file);
    ASSERT_EQ(m_grass.GetAreas().size(), 40000u);
    m_log.Clear();
    // 40,000 + 25,536 = 65,536, one more than a block's 16-bit area index is allowed to cover. The
    // count must stay at 40,000 afterwards: the sum is checked before the first area is added.
    file.areas.resize(25536); // 65,536 in all
    Load(file);
    EXPECT_EQ(m_grass.GetAreas().size(), 40000u);
    EXPECT_EQ(Problems(), std::vector<std::string>{std::string("ERROR: GrassSystem: '") + kFilePath +
                                                   "' would make 65536 grass areas (at most 65535)"});
    m_log.Clear();
    file.areas.resize(25535); // exactly 65,535
    Load(file);
    EXPECT_EQ(m_grass.GetAreas().size(), 65535u);
    EXPECT_TRUE(Problems().empty());
}

TEST_F(GrassTest, PlacedZeroAddsAreasButNoInstances) {
    GrassFileDesc file = MakeFile({{At(10, 1, 10)}, {}, {}});
    // The blade stays in the description of the file and only the flag is cleared, so the zero
    // count below comes from the flag and not from an empty run.
    file.placed = false;
    Load(file);
    EXPECT_EQ(m_grass.GetAreas().size(), 1u);
    EXPECT_EQ(m_grass.GetKinds().size(), 3u);
    EXPECT_TRUE(m_grass.GetBlendedBlocks().empty());
    EXPECT_EQ(m_grass.CountInstances(), 0u);
}

TEST_F(GrassTest, KindsPastTheDescriptionBecomeNumberedPlaceholders) {
    GrassFileDesc file = MakeFile({{}, {}, {}});
    // The file uses two kinds more than the description defines, and the instances sit in the last
    // of them. Kinds 3 and 4 have to exist, or the block would name an index past the end of the
    // list.
    file.kindCount = 5;
    file.runs[0].resize(5);
    file.runs[0][4] = {At(10, 1, 10), At(20, 1, 20)};
    Load(file);
    const std::vector<GrassKind>& kinds = m_grass.GetKinds();
    ASSERT_EQ(kinds.size(), 5u);
    for (uint32_t k = 3; k < 5; ++k) {
        SCOPED_TRACE(k);
        // The number counts placeholders from 0 and is not the kind's index: kind 3 is deleted_0
        // and kind 4 is deleted_1.
        EXPECT_EQ(kinds[k].name, "deleted_" + std::to_string(k - 3));
        EXPECT_EQ(kinds[k].windIntensity, 0.0f);
        EXPECT_EQ(kinds[k].distFactor, 50.0f);
        EXPECT_EQ(kinds[k].blended, 0);
        EXPECT_EQ(kinds[k].lightmapped, 0);
        ASSERT_NE(kinds[k].model, nullptr);
        EXPECT_EQ(kinds[k].maxInstances, 2u);
        rend::Material* material = FirstMaterial(kinds[k]);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(rend::GetPinBits(material->pins, rend::PIN_Type), 3u);
        EXPECT_EQ(rend::GetPinBits(material->pins, rend::PIN_User1), 1u);
        const MaterialParam* bones = rend::Material::FindParam(rend::PARAM_BonesTransform, material);
        ASSERT_NE(bones, nullptr);
        // Unlike real kinds, a placeholder counts four rows per matrix of the wind simulation, not
        // three, so its rows are checked by count and not against the system's array.
        EXPECT_EQ(bones->GetArrayCount(), 4 * m_grass.GetWind().m_matrixCount);
    }
    ASSERT_EQ(m_grass.GetTestedBlocks().size(), 1u);
    EXPECT_EQ(m_grass.GetTestedBlocks()[0].kind, 4);
    EXPECT_EQ(kinds[4].totalInstances, 2u);

    // The placeholder's own pins reach its draws.
    SeeAll();
    m_grass.Render();
    // Two instances fill the placeholder's batch of 2 exactly, so one draw must be enough.
    ASSERT_EQ(kinds[4].poolUsed, 1u);
    EXPECT_EQ(rend::GetPinBits(kinds[4].instancePool[0]->pins, rend::PIN_Type), 3u);
}

TEST_F(GrassTest, DescriptionWithoutKindsGetsOnePlaceholder) {
    PutFile("gamedata/grass/empty.txt", std::string("// nothing here\nversion 2\n"));
    // An empty list of kinds is not a failure: the call succeeds and supplies one placeholder, so
    // there is at least one kind to index.
    EXPECT_TRUE(m_grass.LoadDescription("gamedata/grass/empty.txt"));
    ASSERT_EQ(m_grass.GetKindCount(), 1u);
    EXPECT_EQ(m_grass.GetKinds()[0].name, "deleted_0");
    EXPECT_STREQ(m_grass.GetDescriptionPath(), "gamedata\\grass\\empty.txt");
    EXPECT_FALSE(m_grass.LoadDescription(""));
}

TEST_F(GrassTest, FaultyDescriptionsStopWithTheirMessages) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> kinds;
        std::vector<std::string> problems;
    };
    const std::string path = "gamedata/grass/bad.txt";
    // Reading stops at the first fault and keeps the kinds before it, so the well-formed flower
    // after the broken tuft must not appear. If nothing precedes the fault, the list falls back to
    // one placeholder. A missing brace ends the reading without a message; the other faults log
    // one line each.
    const Case cases[] = {
        {"kind without a brace", "grass blade { model models\\test\\blade }\ngrass tuft model x\ngrass flower { }\n",
         {"blade"}, {}},
        {"kind without a model", "grass blade { model models\\test\\blade }\ngrass tuft { alpha_test }\n",
         {"blade"},
         {"ERROR: В файле описания травы 'gamedata/grass/bad.txt' не указана модель для травы 'tuft'"}},
        {"model without InstanceData", "grass blade { model models\\test\\plain }\ngrass tuft { model models\\test\\tuft }\n",
         {"deleted_0"},
         {"ERROR: Ошибочный файл модели травы 'models\\test\\plain'"}},
        {"model above the data root", "grass blade { model ..\\..\\blade }\n", {"deleted_0"},
         {"ERROR: GrassSystem: grass model '..\\..\\blade' in 'gamedata/grass/bad.txt' refused: it climbs above "
          "the data folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        PutFile(path, c.text);
        // The result is true even for a faulty text, since some kinds are usable afterwards. Each
        // call replaces the kinds of the previous case, so no restart is needed between cases.
        EXPECT_TRUE(m_grass.LoadDescription(path.c_str()));
        std::vector<std::string> names;
        for (const GrassKind& kind : m_grass.GetKinds()) names.push_back(kind.name);
        EXPECT_EQ(names, c.kinds);
        EXPECT_EQ(Problems(), c.problems);
    }
    m_log.Clear();
    // False is kept for a description that cannot be opened or has an empty path, as opposed to
    // one that opens but has faults.
    EXPECT_FALSE(m_grass.LoadDescription("gamedata/grass/missing.txt"));
    EXPECT_EQ(Problems(), std::vector<std::string>{"ERROR: Can't open grass description file "
                                                   "'gamedata/grass/missing.txt'. Can't continue loading grass."});
}

TEST_F(GrassTest, AnUnreadableDescriptionKeepsTheKindsTheBlocksName) {
    Load(MakeFile({{At(10, 1, 40)}, {At(12, 1, 40)}, {}}));
    const size_t kinds = m_grass.GetKinds().size();
    ASSERT_GE(kinds, 2u);
    EXPECT_FALSE(m_grass.LoadDescription("gamedata/grass/missing.txt"));
    // Blocks store a kind as an index into this list. If the list were emptied before the file is
    // known to open, the blocks already loaded would point past its end at the next Render.
    EXPECT_EQ(m_grass.GetKinds().size(), kinds);
    // The blocks still draw with the kinds they name.
    SeeAll();
    m_grass.Render();
    EXPECT_EQ(m_grass.CountVisibleInstances(), 2u);
}

TEST_F(GrassTest, FilesMergeOverOneDescription) {
    Load(MakeFile({{At(10, 1, 10)}, {}, {}}));
    // The same description written another way: normalised, they are equal.
    GrassFileDesc second = MakeFile({{}, {}, {At(60, 1, 60)}});
    // Differs in letter case and takes a detour through a parent folder, but normalises to
    // gamedata\grass\test.txt. Comparing the raw strings would refuse this merge.
    second.descriptionPath = "GameData\\Grass\\..\\grass\\Test.txt";
    second.areas[0].colormap = "textures\\grass\\second";
    PutFile("textures/grass/second.tga", levelgen::EncodeCheckerTexture(4, 0xFF00FFFFu, 0xFF0000FFu));
    PutFile("textures/grass/second_lm.tga", levelgen::EncodeCheckerTexture(4, 0xFFFFFFFFu, 0xFF404040u));
    Load(second, "levels/grass/more/grass.dat");
    ASSERT_EQ(m_grass.GetAreas().size(), 2u);
    EXPECT_STREQ(m_grass.GetAreas()[1].name.c_str(), "textures\\grass\\second");
    const std::vector<GrassBlock>& blocks = m_grass.GetBlendedBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].area, 0);
    // In its own file this area has index 0. On merging, the index is raised by the number of
    // areas already present, which is 1.
    EXPECT_EQ(blocks[1].area, 1); // its own area, after the first file's
    EXPECT_EQ(blocks[1].kind, 2);
    EXPECT_EQ(m_grass.CountInstances(), 2u);
    EXPECT_TRUE(Problems().empty());

    // Another description: refused whole.
    PutFile("gamedata/grass/other.txt", std::string(kGrassDescription));
    GrassFileDesc other = MakeFile({{At(20, 1, 20)}, {}, {}});
    // The text at this path is the same as that of the first description. The refusal therefore
    // rests on the path, not on the contents, and neither the area nor the instance of the file
    // may be added.
    other.descriptionPath = "gamedata/grass/other.txt";
    Load(other);
    EXPECT_EQ(m_grass.GetAreas().size(), 2u);
    EXPECT_EQ(m_grass.CountInstances(), 2u);
    EXPECT_EQ(Problems(), std::vector<std::string>{
                              "ERROR: Невозможно объединить файлы травы с различными файлами описаний"});
}

TEST_F(GrassTest, ColormapNamesAboveTheDataRootAreRefused) {
    GrassFileDesc file = MakeFile({{At(10, 1, 10)}, {}, {}});
    file.areas[0].colormap = "..\\..\\field";
    Load(file);
    // Only the textures are refused; the area itself must stay, because the blocks of the file
    // refer to it by index. One message covers both maps.
    ASSERT_EQ(m_grass.GetAreas().size(), 1u);
    EXPECT_EQ(m_grass.GetAreas()[0].colormap, nullptr);
    EXPECT_EQ(m_grass.GetAreas()[0].lightmap, nullptr);
    EXPECT_EQ(Problems(), std::vector<std::string>{std::string("ERROR: GrassSystem: colormap '..\\..\\field' in '") +
                                                   kFilePath + "' refused: it climbs above the data folder"});
}

TEST_F(GrassTest, FadeConstantsFollowTheCvars) {
    Load(MakeFile({{}, {}, {}}));
    const std::vector<GrassKind>& kinds = m_grass.GetKinds();
    // D = 150 x 170 = 25,500, e = 0.1: g = 1 / 2550, g x D = 10; the fade
    // runs from 22,950 to 25,500.
    Vector4 fade = MaterialFloat4(kinds[2], rend::PARAM_UserParam0_Float4);
    // The material holds x = 1 / e and y = 1 / (e * D), where D is the kind's distance factor
    // times g_grassMaxDistance and e the softness. The visible share at distance d is x - y * d,
    // which is 1 where the fade begins and 0 at D.
    EXPECT_FLOAT_EQ(fade.x, 10.0f);
    EXPECT_FLOAT_EQ(fade.y, 1.0f / 2550.0f);
    EXPECT_FLOAT_EQ(fade.x - fade.y * 22950.0f, 1.0f);
    EXPECT_NEAR(fade.x - fade.y * 25500.0f, 0.0f, 1e-4f);
    {
        CvarOverride distance("g_grassMaxDistance", "100");
        CvarOverride softness("g_grassFalloffSoftness", "0.5");
        fade = MaterialFloat4(kinds[0], rend::PARAM_UserParam0_Float4); // blade: D = 2 x 100
        // With D = 200 and e = 0.5 this is 1 / 0.5 = 2, and y is 1 / (0.5 * 200) = 0.01. No Render
        // happens in between, so changing a cvar has to update the materials by itself.
        EXPECT_FLOAT_EQ(fade.x, 2.0f);
        EXPECT_FLOAT_EQ(fade.y, 0.01f);
    }
    fade = MaterialFloat4(kinds[0], rend::PARAM_UserParam0_Float4);
    // The overrides have ended with the block, so the old values must be back: D = 2 * 170 = 340
    // and y = 1 / (0.1 * 340) = 1 / 34.
    EXPECT_FLOAT_EQ(fade.y, 1.0f / 34.0f);
    // After a shutdown the cvars no longer reach the system.
    rend::Material* material = FirstMaterial(kinds[0]);
    // The material is fetched before this call because the kinds are gone after it, while the
    // model manager still keeps the material. If the cvar still reached the system, y would change
    // to 1 / (0.1 * 100) = 0.1.
    m_grass.Shutdown();
    CvarOverride distance("g_grassMaxDistance", "50");
    const MaterialParam* slot = rend::Material::FindParam(rend::PARAM_UserParam0_Float4, material);
    ASSERT_NE(slot, nullptr);
    EXPECT_FLOAT_EQ(slot->GetFloat4().y, 1.0f / 34.0f);
}

// ---- Drawing ----

TEST_F(GrassTest, BlendedGrassIsStagedFarthestFirstInBatchesOfTheKind) {
    // Along the view axis (z = 40) at growing distances from x = -60.
    Load(MakeFile({{At(10, 1, 40), At(30, 1, 40), At(20, 1, 40), At(60, 1, 40), At(45, 1, 40), At(5, 1, 40)},
                   {},
                   {At(25, 1, 40), At(70, 1, 40)}}));
    // The blades and flowers lie in two leaves and two runs, so the expected order can only come
    // from sorting the blended instances together, across blocks and kinds.
    SeeAll();
    m_grass.Render();
    // Farthest first; a batch ends where the kind changes or it holds four.
    EXPECT_EQ(StagedX(), (std::vector<float>{70, 60, 45, 30, 25, 20, 10, 5}));
    const std::vector<GrassKind>& kinds = m_grass.GetKinds();
    // The flowers split the blades: {70}, {60, 45, 30}, {25}, {20, 10, 5}.
    EXPECT_EQ(kinds[0].poolUsed, 2u);
    EXPECT_EQ(kinds[2].poolUsed, 2u);
    EXPECT_EQ(m_grass.GetDrawCount(), 4u);
    EXPECT_EQ(m_grass.CountVisibleInstances(), 8u);
    // Each draw reads its own staged run, two rows per instance.
    struct DrawCase {
        uint32_t kind, draw, first, count;
    };
    const DrawCase draws[] = {{2, 0, 0, 1}, {0, 0, 1, 3}, {2, 1, 4, 1}, {0, 1, 5, 3}};
    for (const DrawCase& d : draws) {
        SCOPED_TRACE(testing::Message() << "kind " << d.kind << " draw " << d.draw);
        const MaterialParam* slot = DrawSlot(kinds[d.kind], d.draw, rend::PARAM_InstanceData);
        ASSERT_NE(slot, nullptr);
        // The slot must point into the staging buffer itself, at the first instance of the draw.
        // Staging must therefore not move or overwrite instances while draws still refer to them.
        EXPECT_EQ(slot->GetRows(), reinterpret_cast<const Vector4*>(m_grass.GetStaged() + d.first));
        EXPECT_EQ(slot->GetArrayCount(), 2 * d.count);
    }
    // A second frame reuses the pooled instances and counts afresh.
    m_grass.Render();
    // The pool must not grow when the same picture is drawn again; poolUsed starts over each frame
    // and the instances are taken from the front.
    EXPECT_EQ(kinds[0].instancePool.size(), 2u);
    EXPECT_EQ(m_grass.CountVisibleInstances(), 8u);
    // The draw count runs on over frames, 4 + 4 = 8, whereas the count of visible instances covers
    // the last frame only.
    EXPECT_EQ(m_grass.GetDrawCount(), 8u);
}

TEST_F(GrassTest, DrawsReachTheQueueWithTheirSpansPassesAndSortValues) {
    struct Queued {
        uint32_t pass, viewSet, wrap;
        const rend::Geometry* geometry;
        float distance;
        uint32_t first, count;
        bool operator==(const Queued& o) const {
            // Exact comparison of the distances is fine here: the squared distances are whole
            // numbers small enough for a float to hold them, and so is their mean.
            return pass == o.pass && viewSet == o.viewSet && wrap == o.wrap && geometry == o.geometry &&
                   distance == o.distance && first == o.first && count == o.count;
        }
    };
    auto queued = [] {
        std::vector<Queued> out;
        // Walks view sets on the outside, then passes, then sub-passes, which fixes the order of
        // the expected lists: the opacity draw of a view comes before its transparency draw, and
        // view 0 before view 1.
        for (uint32_t v = 0; v < rend::kViewSetCount; ++v)
            for (uint32_t pass = 0; pass < rend::PASS_Count; ++pass)
                for (uint32_t sub = 0; sub < rend::PassSubPassCount(pass); ++sub) {
                    const rend::PassListView list = rend::GetPassList(rend::PassListIndex(pass, sub, v));
                    for (uint32_t i = 0; i < list.count; ++i) {
                        const rend::RenderObject* o = rend::GetRenderObject(list.indices[i]);
                        if (o != nullptr)
                            out.push_back({pass, v, o->wrapIndex, o->geometry,
                                           rend::GetRenderObjectDistance(list.indices[i]), o->first, o->count});
                    }
                }
        return out;
    };
    // From (-60, 5, 40): the blades' squared distances are 4,916 and 8,116.
    Load(MakeFile({{At(10, 1, 40), At(30, 1, 40)}, {At(20, 1, 40)}, {}}));
    const rend::Geometry* blade = m_grass.GetKinds()[0].model->geometries[0];
    const rend::Geometry* tuft = m_grass.GetKinds()[1].model->geometries[0];
    struct Case {
        const char* split;
        std::vector<Queued> expected;
    };
    // The sort value comes from 70 * 70 + 4 * 4 = 4,916 and 90 * 90 + 16 = 8,116, whose mean is
    // 6,516. The count is in indices: two blades of three make 6, one tuft makes 3.
    const Case cases[] = {
        // One blended draw of two blades (six indices), sorted by the mean
        // squared distance; one tested draw of one tuft, sort value 0.
        {"0", {{rend::PASS_Opacity, 0, 0, tuft, 0.0f, 0, 3}, {rend::PASS_Transparency, 0, 0, blade, 6516.0f, 0, 6}}},
        {"1",
         {{rend::PASS_Opacity, 0, 0, tuft, 0.0f, 0, 3},
          {rend::PASS_Transparency, 0, 0, blade, 6516.0f, 0, 6},
          {rend::PASS_Opacity, 1, 0, tuft, 0.0f, 0, 3},
          {rend::PASS_Transparency, 1, 0, blade, 6516.0f, 0, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "split " << c.split);
        CvarOverride split("r_splitScreenMode", c.split);
        rend::ClearRenderQueue();
        // Both view sets are marked in either case. With split 0 the marks of view 1 must have no
        // effect, which the shorter expected list checks.
        SeeAll(2);
        m_grass.Render();
        EXPECT_EQ(queued(), c.expected);
    }
    // g_drawGrass 0: nothing reaches the queue.
    CvarOverride off("g_drawGrass", "0");
    rend::ClearRenderQueue();
    m_grass.Render();
    EXPECT_TRUE(queued().empty());
}

TEST_F(GrassTest, BatchesSplitAtTheModelsBatchSize) {
    std::vector<GrassInstanceDesc> blades, tufts;
    // These x values run from 1 to 41, so the nine blades share the (0, 0) leaf and one kind.
    // Nothing but the model's batch size can split them.
    for (int i = 0; i < 9; ++i) blades.push_back(At(1.0f + 5.0f * float(i), 1, 40));
    for (int i = 0; i < 7; ++i) tufts.push_back(At(1.0f + 5.0f * float(i), 1, 41));
    Load(MakeFile({blades, tufts, {}}));
    SeeAll();
    m_grass.Render();
    const std::vector<GrassKind>& kinds = m_grass.GetKinds();
    EXPECT_EQ(kinds[0].poolUsed, 3u); // 4 + 4 + 1
    EXPECT_EQ(kinds[1].poolUsed, 3u); // 3 + 3 + 1
    const uint32_t tuftCounts[] = {3, 3, 1};
    for (uint32_t d = 0; d < 3; ++d) {
        const MaterialParam* slot = DrawSlot(kinds[1], d, rend::PARAM_InstanceData);
        ASSERT_NE(slot, nullptr);
        // The last draw is only partly filled, and its row count must follow the one instance it
        // holds, not the batch size.
        EXPECT_EQ(slot->GetArrayCount(), 2 * tuftCounts[d]) << d;
        EXPECT_EQ(rend::GetPinBits(kinds[1].instancePool[d]->pins, rend::PIN_Type), 2u);
    }
    EXPECT_EQ(rend::GetPinBits(kinds[0].instancePool[0]->pins, rend::PIN_Type), 1u);
    EXPECT_EQ(rend::GetPinBits(kinds[0].instancePool[0]->pins, rend::PIN_User1), 1u);
    EXPECT_EQ(m_grass.CountVisibleInstances(), 16u);
}

TEST_F(GrassTest, RangesPerKindAndViewCount) {
    // From (-60, 5, 40): x = 50 is 110 units away, x = 51 about 111; the
    // tuft at 90 is 150 away.
    Load(MakeFile({{At(50, 5, 40), At(51, 5, 40), At(30, 5, 40)}, {At(90, 5, 40), At(10, 5, 40)}, {}}));
    struct Case {
        const char* split;
        std::vector<float> staged;
    };
    // Blended instances are staged before tested ones and sorted farthest first, while tested ones
    // keep the order of their blocks. With two views the whole selection is made and staged once
    // per view, so the second half of the list repeats the first.
    const Case cases[] = {
        // Tested blocks in list order: the (0, 0) leaf's, then (50, 0)'s.
        {"0", {51, 50, 30, 10, 90}},
        // Two views, each drawn: the blended range is 0.65 x 170 = 110.5;
        // the tested limit stays 170 x distFactor, so the tuft 150 away
        // stays (its leaf reaches in front of the far plane at 110.5).
        {"1", {50, 30, 10, 90, 50, 30, 10, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "split " << c.split);
        CvarOverride split("r_splitScreenMode", c.split);
        SeeAll(2);
        m_grass.Render();
        EXPECT_EQ(StagedX(), c.staged);
    }
}

TEST_F(GrassTest, NothingIsDrawnWithGrassOffOrNoDistance) {
    Load(MakeFile({{At(10, 1, 40)}, {At(20, 1, 40)}, {}}));
    SeeAll();
    // The second setting leaves grass switched on but gives a range so close to zero that it
    // counts as none; staging must not start at all in either case.
    const char* settings[][2] = {{"g_drawGrass", "0"}, {"g_grassMaxDistance", "0.0009"}};
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting[0]);
        CvarOverride off(setting[0], setting[1]);
        m_grass.Render();
        EXPECT_EQ(m_grass.GetStagedCount(), 0u);
        EXPECT_EQ(m_grass.GetDrawCount(), 0u);
        EXPECT_EQ(m_grass.CountVisibleInstances(), 0u);
    }
    m_grass.Render();
    // The same leaves, still marked as seen, now give one blade draw and one tuft draw. The zeros
    // above were therefore due to the settings and not to visibility.
    EXPECT_EQ(m_grass.GetDrawCount(), 2u);
}

TEST_F(GrassTest, UnseenLeavesWrapCopiesAndSidePlanes) {
    Load(MakeFile({{At(10, 1, 40), At(10, 1, 0), At(2, 1, 0), At(60, 1, 40), At(10, 1, 60)}, {}, {}}));
    Scene& scene = GetScene();
    // The (0, 0) leaf is seen in wrap copy 2 only, the (0, 50) leaf in copy
    // 0, the (50, 0) leaf not at all.
    ++scene.m_visFrame;
    // Only the leaf is marked here, not its parents as in SeeAll: the grass goes by the leaf's own
    // mask.
    scene.Mark(m_leaves[0]->m_viewMask, m_leaves[0]->m_viewFrame, 1u << 2);
    scene.Mark(m_leaves[2]->m_viewMask, m_leaves[2]->m_viewFrame, 1u << 0);
    // View 0, copy 2, x axis. The copy's camera is the real one less the offset, 940 - 1000 = -60,
    // so distances in this leaf are the same as with the fixture's usual camera.
    scene.m_viewData.wrapOffsets[0][2][0] = 1000.0f;
    // Copy 2's camera stands at (-60, 5, 40), copy 0's at (940, 5, 40).
    m_camera.m_position = Vec3{940, 5, 40};
    m_camera.m_target = Vec3{2000, 5, 40};
    m_camera.m_changed = 1;
    rend::ClearRenderQueue();
    m_grass.Render();
    // Copy 2 stages (10, 40) and (10, 0), seen 1000 units along +x: (10, 0)
    // lies 1.2 units outside a side plane there, within the 2 units of
    // slack; (2, 0) lies 5 units outside. (10, 60) is 930 units from copy
    // 0's camera. The instances stay where they lie (the colour map is read
    // there); the draw carries copy 2, whose offset the pattern adds.
    std::vector<std::pair<float, float>> staged;
    for (uint32_t i = 0; i < m_grass.GetStagedCount(); ++i)
        staged.push_back({m_grass.GetStaged()[i].x, m_grass.GetStaged()[i].z});
    // (10, 0) comes first because it is farther off: 4,900 + 16 + 1,600 = 6,516 squared against
    // 4,916 for (10, 40).
    EXPECT_EQ(staged, (std::vector<std::pair<float, float>>{{10, 0}, {10, 40}}));
    EXPECT_EQ(m_grass.GetBlendedBlocks()[0].wrapCopy, 2);
    const rend::PassListView list = rend::GetPassList(rend::PassListIndex(rend::PASS_Transparency, 0, 0));
    ASSERT_EQ(list.count, 1u);
    const rend::RenderObject* drawn = rend::GetRenderObject(list.indices[0]);
    ASSERT_NE(drawn, nullptr);
    // The copy number has to travel with the draw, because the staged positions alone do not say
    // where the grass appears.
    EXPECT_EQ(drawn->wrapIndex, 2u);
    rend::ClearRenderQueue();
}

TEST_F(GrassTest, BlendedBatchesSplitWhereTheWrapCopyChanges) {
    // Two leaves seen in different copies, their blades interleaved by
    // distance: every change of copy in the far-to-near order starts a
    // draw of that copy, though the kind's batch would hold them all.
    Load(MakeFile({{At(10, 1, 40), At(30, 1, 40), At(60, 1, 40), At(80, 1, 40)}, {}, {}}));
    Scene& scene = GetScene();
    ++scene.m_visFrame;
    scene.Mark(m_leaves[0]->m_viewMask, m_leaves[0]->m_viewFrame, 1u << 1);
    scene.Mark(m_leaves[1]->m_viewMask, m_leaves[1]->m_viewFrame, 1u << 0);
    // Copy 1's viewer stands at (-105, 5, 40): the (0, 0) leaf's blades are
    // 115 and 135 away from it, the (50, 0) leaf's 120 and 140 from (-60,
    // 5, 40).
    scene.m_viewData.wrapOffsets[0][1][0] = 45.0f;
    rend::ClearRenderQueue();
    m_grass.Render();
    const rend::PassListView list = rend::GetPassList(rend::PassListIndex(rend::PASS_Transparency, 0, 0));
    std::vector<uint32_t> copies;
    for (uint32_t i = 0; i < list.count; ++i) {
        const rend::RenderObject* o = rend::GetRenderObject(list.indices[i]);
        ASSERT_NE(o, nullptr);
        copies.push_back(o->wrapIndex);
    }
    // Farthest first: 80 (copy 0), 30 (copy 1), 60 (copy 0), 10 (copy 1).
    EXPECT_EQ(copies, (std::vector<uint32_t>{0, 1, 0, 1}));
    // Sorting uses the distance from each copy's own viewer. By plain x the order would be 80, 60,
    // 30, 10, with the two leaves no longer interleaved and only two draws needed.
    EXPECT_EQ(StagedX(), (std::vector<float>{80, 30, 60, 10}));
    rend::ClearRenderQueue();
}

TEST_F(GrassTest, StagingLimitsSkipWholeAreasAndBlocks) {
    // Three areas of 1,500 blended instances each (all in one leaf): the third
    // would pass 4,096 staged instances and is skipped whole. A tested block
    // that no longer fits is skipped; a later small one is drawn.
    GrassFileDesc file;
    file.descriptionPath = kDescPath;
    file.kindCount = 2;
    for (int a = 0; a < 3; ++a) {
        file.areas.push_back(Area("", 25, 25, 25, 25));
        std::vector<GrassInstanceDesc> run;
        // Forty columns one unit apart and rows a quarter unit apart: 1,500 instances reach x = 40
        // and z = 39.25, inside the (0, 0) leaf, so each area's run makes a single block.
        for (int i = 0; i < 1500; ++i) run.push_back(At(1.0f + float(i % 40), 1, 30.0f + float(i / 40) * 0.25f));
        file.runs.push_back({run, {}});
    }
    file.runs[0][1].assign(200, At(10, 1, 60)); // tested, (0, 50) leaf
    file.runs[1][1].assign(3, At(60, 1, 60));   // tested, (50, 50) leaf
    Load(file);
    ASSERT_EQ(m_grass.GetBlendedBlocks().size(), 3u);
    ASSERT_EQ(m_grass.GetTestedBlocks().size(), 2u);
    m_camera.m_position = Vec3{-20, 5, 40};
    m_camera.m_target = Vec3{1000, 5, 40};
    // The wide angle keeps the side planes from cutting off instances near the eye. The expected
    // totals below are exact, so each one has to pass the visibility checks.
    m_camera.m_fov = 2.5f;
    m_camera.m_changed = 1;
    SeeAll();
    m_grass.Render();
    // Areas 0 and 1 (3,000 staged); area 2 would make 4,500 and is
    // skipped; both tested blocks still fit (3,203).
    EXPECT_EQ(m_grass.GetStagedCount(), 3000u + 200u + 3u);

    // One more area pushes the tested block over the limit.
    GrassFileDesc more;
    more.descriptionPath = kDescPath;
    more.kindCount = 2;
    // This becomes area 3 after merging. Its 1,000 instances bring the total to 4,000, which
    // leaves room for 96 more: too few for the block of 200 tufts, enough for the block of 3.
    more.areas.push_back(Area("", 25, 25, 25, 25));
    std::vector<GrassInstanceDesc> run;
    for (int i = 0; i < 1000; ++i) run.push_back(At(1.0f + float(i % 40), 1, 30.0f + float(i / 40) * 0.25f));
    more.runs.push_back({run, {}});
    Load(more);
    SeeAll();
    m_grass.Render();
    // Areas 0 and 1 (3,000), area 2 no longer fits (4,500), area 3 does
    // (4,000); the 200 tufts do not, the 3 after them do.
    EXPECT_EQ(m_grass.GetStagedCount(), 4000u + 3u);
}

TEST_F(GrassTest, DrawsBindTheAreasColormapAndItsMapping) {
    GrassFileDesc file = MakeFile({{At(10, 1, 40)}, {}, {}});
    // The area covers z from 10 to 30, while the blade stands at z = 40 and is still drawn: the
    // box sets how the colour map is laid out and does not decide which instances belong.
    file.areas[0] = Area("textures\\grass\\field", 10, 20, 5, 10);
    Load(file);
    SeeAll();
    m_grass.Render();
    const GrassKind& blade = m_grass.GetKinds()[0];
    ASSERT_EQ(blade.poolUsed, 1u);
    const MaterialParam* colormap = DrawSlot(blade, 0, rend::PARAM_ColormapSampler);
    const MaterialParam* lightmap = DrawSlot(blade, 0, rend::PARAM_LightmapSampler);
    ASSERT_NE(colormap, nullptr);
    ASSERT_NE(lightmap, nullptr);
    // The draw must bind the very textures the area loaded, so pointers are compared.
    EXPECT_EQ(colormap->GetTexture(), m_grass.GetAreas()[0].colormap);
    EXPECT_EQ(lightmap->GetTexture(), m_grass.GetAreas()[0].lightmap);
    const MaterialParam* rows = DrawSlot(blade, 0, kUserParam1);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->GetArrayCount(), 2u);
    const Vector4* r = rows->GetRows();
    auto map = [&](float x, float z) {
        // Each row holds the factors for x and z and then a constant. For this area that means u =
        // 0.5 + (x - 10) / 10 and v = 0.5 - (z - 20) / 20, so x = 15 gives u = 1 and z = 30 gives
        // v = 0.
        return std::pair<float, float>{r[0].x * x + r[0].y * z + r[0].z, r[1].x * x + r[1].y * z + r[1].z};
    };
    // The centre maps to the middle, +X half extent to the right edge, +Z to
    // the top edge.
    struct Case {
        float x, z, u, v;
    };
    const Case cases[] = {{10, 20, 0.5f, 0.5f}, {15, 20, 1.0f, 0.5f}, {5, 20, 0.0f, 0.5f}, {10, 30, 0.5f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        const auto [u, v] = map(c.x, c.z);
        EXPECT_NEAR(u, c.u, 1e-6f);
        EXPECT_NEAR(v, c.v, 1e-6f);
    }
}

TEST_F(GrassTest, WindRowsAreTheWindsMatricesRowsZeroToTwo) {
    Load(MakeFile({{At(10, 1, 40)}, {}, {}}));
    WindSimulation& wind = m_grass.GetWind();
    // Init's targets: no base strength, the direction towards +Y.
    EXPECT_EQ(wind.m_baseStrength, 0.0f);
    EXPECT_EQ(wind.m_dirY.m_target, 1.0f);
    EXPECT_EQ(wind.m_dirX.m_target, 0.0f);
    wind.SetCounts(2, 1); // matrices 2..5 the identity
    // Sets the current values directly, not the targets, so the wind has a slanted direction of
    // length 1 at once and the matrices are not just those of the starting state.
    wind.m_dirX.m_value = 0.6f;
    wind.m_dirY.m_value = 0.8f;
    wind.Update(0.5f);
    SeeAll();
    m_grass.Render();
    const Vector4* rows = m_grass.GetWindRows();
    for (uint32_t i = 0; i < kWindMaxMatrices; ++i)
        for (uint32_t r = 0; r < 3; ++r) {
            SCOPED_TRACE(testing::Message() << "matrix " << i << " row " << r);
            // Matrix i takes rows 3 * i to 3 * i + 2 of the array. The fourth row of the matrix is
            // not passed on, so a reader of these rows must treat it as implied.
            const float* m = wind.m_matrices[i].m[r];
            EXPECT_EQ(rows[3 * i + r].x, m[0]);
            EXPECT_EQ(rows[3 * i + r].y, m[1]);
            EXPECT_EQ(rows[3 * i + r].z, m[2]);
            EXPECT_EQ(rows[3 * i + r].w, m[3]);
            // Matrices beyond the counts set above must still be written, as the identity. An
            // instance may name one of them as its wind index, and zero rows would collapse its
            // blades.
            if (i >= 2) {
                EXPECT_EQ(rows[3 * i + r].x, r == 0 ? 1.0f : 0.0f);
            }
        }
}

// ---- The scene's side ----

TEST_F(GrassTest, SceneLoadsItsGrassFolderAndAdvancesTheWind) {
    // Here the scene's own grass system is under test, not the fixture's m_grass: it must appear
    // with the level and be gone after Unload.
    Scene& scene = GetScene();
    scene.Unload();
    EXPECT_EQ(scene.m_grass, nullptr);
    levelgen::LevelDesc level;
    level.name = "field";
    level.zones.push_back(levelgen::MakeBoxZone(kGrassZoneIndex, kGrassZoneBox, false, 1, "ground"));
    ASSERT_TRUE(levelgen::WriteGrassFile(MakeFile({{At(10, 1, 10), At(90, 1, 90)}, {At(60, 1, 10)}, {}}),
                                         Folder().DataPath("levels/field/field/grass.dat")));
    // The grass file was written straight to disk, so the file server has to rescan its folders
    // before the level load can find it.
    GetFileServer()->Rescan();
    ASSERT_TRUE(LoadInMemory(level));
    ASSERT_NE(scene.m_grass, nullptr);
    EXPECT_EQ(scene.m_grass->CountInstances(), 3u);
    // The two blades lie in opposite corner leaves and make two blended blocks. The third instance
    // is a tuft and is counted among the tested blocks.
    EXPECT_EQ(scene.m_grass->GetBlendedBlocks().size(), 2u);

    GetGameTimer().SetGameTime(2.5f);
    Camera* cameras[] = {&m_camera};
    scene.UpdateVisibility(cameras, 1);
    // Nothing here calls the wind directly: UpdateVisibility has to pass the game time on to it,
    // so a frame that skips that call leaves the wind standing still.
    EXPECT_EQ(scene.m_grass->GetWind().m_lastTime, 2.5f);
    // The game timer is shared by the whole process, so it is set back for the tests that follow.
    GetGameTimer().SetGameTime(0.0f);

    scene.Unload();
    EXPECT_EQ(scene.m_grass, nullptr);
    EXPECT_TRUE(Problems().empty());
}

TEST_F(GrassTest, SceneWithoutLeavesHasNoGrassSystem) {
    Scene& scene = GetScene();
    scene.Unload();
    levelgen::LevelDesc level;
    // No zone is added, so there are no leaves to hold instances, and the scene is expected to
    // leave m_grass null. Code that uses the pointer must check it.
    level.name = "empty";
    ASSERT_TRUE(LoadInMemory(level));
    EXPECT_EQ(scene.m_grass, nullptr);
}

} // namespace
} // namespace kyv::test
