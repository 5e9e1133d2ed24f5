// The particle visualizers on the recording device, with the bundled
// particle patterns and shaders built into a shader cache (translation only)
// and the debris model of kyvmodel: creation and block reading with their
// refusals, the batches a draw submits (walk order, the batch limits, wrap
// copies and their sort distances, scratch exhaustion), the parameters and
// pins of a submitted instance, the models' variants, and the packed bit
// patterns of every encoding for one fixture particle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ParticleVisTestSupport.h"
#include "RenderTestSupport.h"
#include "core/FileServer.h"
#include "particles/ParticlePacking.h"
#include "particles/ParticleRenderShared.h"
#include "particles/ParticleSpriteGeometry.h"
#include "particles/ParticleVisualizer.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "render/RenderQueue.h"
#include "render/SceneServices.h"
#include "scene/Scene.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

using rend::MaterialParam;

// The smallest block that reads for all twelve kinds: a material and nothing else, so optional
// keys such as num_frames or model_name keep their defaults.
constexpr char kDefaultBlock[] = "{ material particles/Default }";

// A particle with every field distinct: colour bytes A 0x80, R 0x40,
// G 0x20, B 0x10; scale 1.5 by 0.5; twist -0.5; frame 0x6000 (in the
// second quarter of an animation); velocity (0, 3, 4).
Particle VisFixtureParticle() {
    // Scales and twist are in 1/1024ths: 1536 is 1.5, 512 is 0.5 and -512 is -0.5. The frame is a
    // fraction of 0x10000, and 0x6000 lies between 0x4000 and 0x7FFF, so four frames pick the
    // second. Distinct values make a swapped field show up in the packed words.
    Particle p;
    p.position = Vec3{1.5f, -2.0f, 3.25f};
    p.velocity = Vec3{0.0f, 3.0f, 4.0f};
    p.color = 0x80402010u;
    p.scaleX = 1536;
    p.scaleY = 512;
    p.twist = -512;
    p.frame = 0x6000;
    return p;
}

// The packed words are compared as bit patterns, because a float comparison would hide the
// difference between 0 and -0 and would fail on equal NaNs.
uint32_t Bits(const float* values, uint32_t i) {
    return BitsOfFloat(values[i]);
}

// The data folder is laid out and indexed once for the suite, while the device, the sprite
// geometry, the scratch and the visualizers belong to a single test. Tests make visualizers
// through Make, submit through Draw and then read the render queue with Objects and RowsOf.
class ParticleVisualizerTest : public rend::test::RenderFixture {
protected:
    static void SetUpTestSuite() {
        RenderFixture::SetUpTestSuite();
        s_folder = new rend::test::MaterialDataFolder;
        // A failure here is kept as text instead of asserted, and SetUp checks it, so each test
        // reports the reason itself.
        s_buildError = LayOutParticleFolder(*s_folder);
        if (!s_buildError.empty()) return;
        s_buildError = IndexParticleFolder(*s_folder);
    }
    static void TearDownTestSuite() {
        // The folder goes before the base fixture's suite teardown, the reverse of the order in
        // which the two were set up.
        ReleaseParticleFolder(s_folder);
        RenderFixture::TearDownTestSuite();
    }

    void SetUp() override {
        // A fatal failure in SetUp skips the test body, but gtest still runs TearDown, which
        // therefore has to cope with a half-made fixture.
        ASSERT_EQ(s_buildError, "");
        RenderFixture::SetUp();
        StartParticleRecordingDevice(); // patterns and models come through the file server
        // A fatal assertion inside a called function returns from that function only, so the
        // failure has to be asked for here before the geometry is created.
        if (HasFatalFailure()) return;
        m_shared.spriteGeometry = CreateParticleSpriteGeometry();
        ASSERT_NE(m_shared.spriteGeometry, nullptr);
        // Camera and wrap offsets are state of the shared scene. Both get known values here and
        // are zeroed again in TearDown, so that no test inherits the distances or copies of the
        // one before.
        SetViewSetCamera(0, Vec3{0.0f, 0.0f, -10.0f});
        std::memset(GetScene().m_viewData.wrapOffsets, 0, sizeof(GetScene().m_viewData.wrapOffsets));
    }

    void TearDown() override {
        // Queued objects point at the visualizers' instances and at the sprite geometry, so the
        // queue is emptied before either is released.
        rend::ClearRenderQueue();
        m_visualizers.clear();
        // The geometry is still null when SetUp stopped early.
        if (m_shared.spriteGeometry != nullptr) m_shared.spriteGeometry->Release();
        m_shared.spriteGeometry = nullptr;
        m_shared.scratch.Shutdown();
        StopParticleModels();
        SetViewSetCamera(0, Vec3{});
        std::memset(GetScene().m_viewData.wrapOffsets, 0, sizeof(GetScene().m_viewData.wrapOffsets));
        RenderFixture::TearDown();
    }

    // A model whose mesh word names copies copies, holding triangles
    // triangles (one a copy, its copy number in the first blend index).
    static void PutCopiesModel(const char* name, uint16_t copies, uint16_t triangles) {
        // The vertex loop counts in 16 bits, as the indices do, so triangles may be 21845 at most
        // (65535 vertices); with more, the counter would wrap before reaching the end.
        std::vector<modeltool::VertexDesc> v(3u * triangles);
        std::vector<uint16_t> indices;
        for (uint16_t i = 0; i < v.size(); ++i) {
            // Corners 0, 1 and 2 of a triangle become (0, 0), (1, 0) and (0, 1). The division
            // below gives the copy: vertices 3 to 5 all carry blend index 1.
            v[i].position[0] = float(i % 3 == 1);
            v[i].position[1] = float(i % 3 == 2);
            v[i].boneIndices[0] = float(i / 3);
            indices.push_back(i);
        }
        modeltool::ModelFileDesc model;
        model.meshes.push_back(modeltool::MakeMesh(15, v, indices)); // XNTI
        // The word is set apart from the real triangle count, which lets a test name more copies
        // than the mesh holds.
        model.meshes[0].word = copies;
        s_folder->Put(std::string(name) + ".mdl", modeltool::WriteModel(model));
        s_folder->Put(std::string(name) + ".mdf",
                      std::string_view("materials\n{\n    material model { }\n}\n"));
        // The suite indexed the folder before this model was put there, so the server has to scan
        // again to find it.
        GetFileServer()->Rescan();
    }

    // A visualizer that lives to the end of the test (null when refused).
    ParticleVisualizer* Make(const char* kind, const std::string& block = kDefaultBlock,
                             uint32_t moveType = 3) {
        std::unique_ptr<ParticleVisualizer> vis = ReadParticleVisualizer(kind, block, moveType);
        // A refused visualizer is stored as a null entry, which keeps back() valid and hands the
        // null to the caller. Later calls may grow the vector without harm to earlier pointers,
        // since only the unique_ptrs move.
        m_visualizers.push_back(std::move(vis));
        return m_visualizers.back().get();
    }

    // One draw in view set 0's own copy, no lights, centred at the origin.
    void Draw(ParticleVisualizer& vis, const ParticleBlockList& list, uint32_t mask = 1,
              const Matrix4* world = nullptr, const Quat* orientations = nullptr,
              uint32_t orientationCount = 0) {
        // The default mask of 1 has only bit 0 set, which is copy 0 of view set 0. The null light
        // block leaves the neutral ambient row in use.
        vis.Draw(list, mask, nullptr, 0, Vec3{}, world, orientations, orientationCount, m_shared);
    }

    // The submitted objects, in order.
    static std::vector<const rend::RenderObject*> Objects() {
        std::vector<const rend::RenderObject*> out;
        for (uint32_t i = 0; i < rend::GetRenderObjectCount(); ++i) out.push_back(rend::GetRenderObject(i));
        return out;
    }
    // Null when the instance has no such parameter; tests that go on to read the slot either
    // assert on it first or rely on the kind having it.
    static const MaterialParam* Slot(rend::MaterialInstance* instance, uint32_t id) {
        return rend::MaterialInstance::FindParam(id, instance);
    }
    static const float* RowsOf(const rend::RenderObject* object) {
        const MaterialParam* slot = Slot(object->instance, rend::PARAM_InstanceData);
        // The rows are seen as one run of floats, four a row. A sprite or model particle takes two
        // rows, so particle n of a batch starts at 8 * n; a streak takes three and starts at 12 *
        // n.
        return slot != nullptr && slot->GetRows() != nullptr ? &slot->GetRows()->x : nullptr;
    }

    static rend::test::MaterialDataFolder* s_folder;
    static std::string s_buildError;
    ParticleRenderShared m_shared;
    std::vector<std::unique_ptr<ParticleVisualizer>> m_visualizers;
};

rend::test::MaterialDataFolder* ParticleVisualizerTest::s_folder = nullptr;
std::string ParticleVisualizerTest::s_buildError;

// ---------------------------------------------------------------------------
// Creation, blocks and the patterns

TEST_F(ParticleVisualizerTest, EveryKindNameMakesItsKindWithItsTypePinAndOneInstance) {
    struct Case {
        const char* name;
        ParticleVisKind kind;
    };
    // The order follows the numbers of the kinds, which the Type pin carries directly: models is 5
    // and anim_sprites is 6, the same numbers the patterns and the shaders' TYPE define use.
    const Case cases[] = {
        {"sprites", ParticleVisKind::Sprites},
        {"streaks", ParticleVisKind::Streaks},
        {"sprites_rotation", ParticleVisKind::SpritesRotation},
        {"sprites_sizable", ParticleVisKind::SpritesSizable},
        {"sprites_rotation_sizable", ParticleVisKind::SpritesRotationSizable},
        {"models", ParticleVisKind::Models},
        {"anim_sprites", ParticleVisKind::AnimSprites},
        {"anim_sprites_rotation", ParticleVisKind::AnimSpritesRotation},
        {"anim_sprites_sizable", ParticleVisKind::AnimSpritesSizable},
        {"anim_sprites_rotation_sizable", ParticleVisKind::AnimSpritesRotationSizable},
        {"sprites_vel_rotated", ParticleVisKind::SpritesVelRotated},
        {"anim_sprites_vel_rotated", ParticleVisKind::AnimSpritesVelRotated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleVisualizer* vis = Make(c.name);
        ASSERT_NE(vis, nullptr);
        EXPECT_EQ(vis->GetKind(), c.kind);
        ASSERT_NE(vis->GetMaterial(), nullptr);
        // The pin is checked on the material and on its first instance, because technique
        // selection reads the pins of the instance.
        EXPECT_EQ(rend::GetPinBits(vis->GetMaterial()->pins, rend::PIN_Type), uint32_t(c.kind));
        ASSERT_EQ(vis->GetInstanceCount(), 1u);
        EXPECT_EQ(rend::GetPinBits(vis->GetInstance(0)->pins, rend::PIN_Type), uint32_t(c.kind));
    }
    // Creating all the kinds has to stay silent too: a fallback that logs an error and still
    // returns a visualizer would pass the checks in the loop.
    EXPECT_EQ(m_log.Texts(LOG_ERROR | LOG_FATAL), std::vector<std::string>{});
}

TEST_F(ParticleVisualizerTest, ThePatternsHaveOneTechniquePerKindAndLightCount) {
    struct Case {
        const char* pattern;
        uint32_t firstType, lastType;
        uint32_t pass;
    };
    // The two sprite patterns cover all twelve types, while the models pattern covers only type 5
    // and draws in the opacity pass instead of the transparency pass.
    const Case cases[] = {{"particles\\default", 0, 11, rend::PASS_Transparency},
                          {"particles\\additive", 0, 11, rend::PASS_Transparency},
                          {"particles\\models", 5, 5, rend::PASS_Opacity}};
    for (const Case& c : cases) {
        rend::MaterialPattern* pattern = rend::GetMaterialManager()->FindPattern(c.pattern);
        // The name is compared so that the rest of the loop is known to examine the pattern asked
        // for and not some other one.
        ASSERT_EQ(pattern->name, c.pattern);
        for (uint32_t type = c.firstType; type <= c.lastType; ++type)
            for (uint32_t light = 0; light <= ParticleVisualizer::kMaxLights; ++light) {
                SCOPED_TRACE(std::string(c.pattern) + " Type " + std::to_string(type) + " Light " +
                             std::to_string(light));
                uint32_t pins = 0;
                rend::SetPinBits(type, rend::PIN_Type, pins);
                rend::SetPinBits(light, rend::PIN_Light, pins);
                uint16_t selected[rend::kMaxSelectedTechniques] = {};
                // Exactly one technique must match: 0 would leave the combination undrawable, and
                // 2 would mean that the pins do not tell the techniques apart.
                ASSERT_EQ(rend::MaterialPattern::SelectTechniques(pattern, pins, selected), 1u);
                const rend::Technique* technique = pattern->techniques[selected[0]];
                EXPECT_EQ(technique->renderPass, c.pass);
                // Its vertex shader is the cache's of that kind and count.
                const rend::ShaderDefine defines[2] = {{"LIGHTS", std::to_string(light)},
                                                       {"TYPE", std::to_string(type)}};
                rend::ShaderRecord* shader =
                    rend::GetMaterialManager()->GetShader("particles", defines, 2, true);
                ASSERT_NE(shader, nullptr);
                // Comparing the record pointers is enough, since a technique and a lookup with the
                // same defines are expected to share one cached shader.
                EXPECT_EQ(technique->vertexShader, shader);
            }
    }
}

TEST_F(ParticleVisualizerTest, BadBlocksAreRefusedWithTheirMessages) {
    struct Case {
        const char* kind;
        const char* block;
        const char* message; // the start of the logged line
    };
    // Keys belong to kinds: num_frames alone gets the sprites block as far as the missing
    // material, whereas streaks refuse the key itself. A key without its value, such as tail_size
    // before the brace, is reported like an unknown one.
    const Case cases[] = {
        {"sprites", "material particles/Default }", "test.psys(1)Parser: Expected '{'"},
        {"sprites", "{ material particles/Default colour 3 }",
         "Unknown/bad token or material parameter 'colour'"},
        {"sprites", "{ num_frames 4 }", "Particles: visualizer block without a material"},
        {"streaks", "{ material particles/Default tail_size }",
         "Unknown/bad token or material parameter 'tail_size'"},
        {"streaks", "{ material particles/Default num_frames 4 }",
         "Unknown/bad token or material parameter 'num_frames'"},
        {"models", "{ material particles/Models model_name }",
         "Unknown/bad token or material parameter 'model_name'"},
        {"sprites", "{ material particles/Default { pins { NoSuchPin 1 } } }", "test.psys(1)Parser: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        // A capture for each case keeps the lines of earlier refusals out of the check on the last
        // line.
        LogCapture log(LOG_ERROR | LOG_FATAL);
        EXPECT_EQ(ReadParticleVisualizer(c.kind, c.block), nullptr);
        const std::vector<std::string> lines = log.Texts();
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 can match only at the start of the line, so a result of 0 means
        // that the line begins with the message.
        EXPECT_EQ(lines.back().rfind(c.message, 0), 0u) << lines.back();
    }
    LogCapture log(LOG_ERROR);
    // Kind names are matched with their case: the capital S alone makes this one unknown.
    EXPECT_EQ(ParticleVisualizer::Create("Sprites", 3), nullptr);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"Unsupported particle system visualizer 'Sprites'"});
}

TEST_F(ParticleVisualizerTest, ABlockEndedByTheTextAndQuotedNamesRead) {
    // The text ends without a closing brace, and the block still counts as complete.
    ParticleVisualizer* open = Make("sprites", "{ material \"particles/Additive\"");
    ASSERT_NE(open, nullptr);
    // The block says particles/Additive, and the pattern is found under its lower-case name with a
    // backslash.
    EXPECT_EQ(open->GetMaterial()->pattern->name, "particles\\additive");
}

TEST_F(ParticleVisualizerTest, ASecondMaterialReplacesTheFirst) {
    rend::MaterialPattern* first = rend::GetMaterialManager()->FindPattern("particles\\default");
    // The size is compared with its own earlier value instead of a fixed number, since the pattern
    // may already list other materials.
    const size_t before = first->materials.size();
    ParticleVisualizer* vis = Make("sprites", "{ material particles/Default material particles/Additive }");
    ASSERT_NE(vis, nullptr);
    EXPECT_EQ(vis->GetMaterial()->pattern->name, "particles\\additive");
    EXPECT_EQ(vis->GetMaterial()->refs.load(), 2); // the visualizer's and its one instance's
    EXPECT_EQ(first->materials.size(), before);    // the first material is gone
    // The instance has to follow the replacement as well; one left on the first material would
    // draw with the wrong pattern.
    EXPECT_EQ(vis->GetInstance(0)->material, vis->GetMaterial());
}

TEST_F(ParticleVisualizerTest, FrameCountsArePowersOfTwoBelow256) {
    struct Case {
        const char* count;
        bool read;
        uint32_t frames;
        uint16_t mask;
        const char* message;
    };
    // The mask keeps the top bits of the 16-bit frame, 0x10000 - 0x10000 / count: 4 frames give
    // 0xC000, 128 give 0xFE00 and 1 gives 0. The counts 256 and -2147483648 have a single bit set
    // and so pass as powers of two, which is why they are refused by the range message instead.
    const Case cases[] = {
        {"1", true, 1, 0x0000, nullptr},
        {"4", true, 4, 0xC000, nullptr},
        {"128", true, 128, 0xFE00, nullptr},
        {"3", false, 0, 0, "Number of frames should be power of 2"},
        {"0", false, 0, 0, "Number of frames should be power of 2"},
        {"256", false, 0, 0, "Particles: 256 animation frames do not fit"},
        {"-2147483648", false, 0, 0, "Particles: -2147483648 animation frames do not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        LogCapture log(LOG_ERROR);
        std::unique_ptr<ParticleVisualizer> vis = ReadParticleVisualizer(
            "anim_sprites", std::string("{ material particles/Default num_frames ") + c.count + " }");
        // This has to be fatal, because the code below dereferences the visualizer whenever the
        // case says it was read.
        ASSERT_EQ(vis != nullptr, c.read);
        if (!c.read) {
            ASSERT_FALSE(log.Texts().empty());
            // The text is searched for anywhere in the first logged line, so a prefix before the
            // message does not matter.
            EXPECT_NE(log.Texts()[0].find(c.message), std::string::npos) << log.Texts()[0];
            continue;
        }
        auto& sprites = static_cast<ParticleVisSprites&>(*vis);
        EXPECT_EQ(sprites.GetFrameCount(), c.frames);
        EXPECT_EQ(sprites.GetFrameMask(), c.mask);
        EXPECT_EQ(log.Texts(), std::vector<std::string>{});
    }
}

// ---------------------------------------------------------------------------
// Batches

TEST_F(ParticleVisualizerTest, OneHundredAndEightSpritesMakeOneBatchAndTheLastParticleComesFirst) {
    ParticleVisualizer* vis = Make("sprites");
    ASSERT_NE(vis, nullptr);
    // Judging by the rows read back below, the list puts each particle's number in its x position,
    // which lets the batch tests tell which particle landed where.
    ParticleTestList particles(108);
    Draw(*vis, particles);
    const auto objects = Objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->geometry, m_shared.spriteGeometry);
    EXPECT_EQ(objects[0]->first, 0u);
    // Each sprite is a quad of two triangles, hence 6 indices: 648 for the full batch.
    EXPECT_EQ(objects[0]->count, 6u * 108u);
    EXPECT_EQ(objects[0]->wrapIndex, 0u);
    EXPECT_EQ(vis->GetBatchesUsed(), 1u);
    EXPECT_EQ(vis->GetInstanceCount(), 2u); // the second reserved batch stayed empty
    // Only the submitted batch counts as used scratch, though filling the first one exactly had
    // already reserved a second instance.
    EXPECT_EQ(m_shared.scratch.GetUsed(), 1u);
    const MaterialParam* data = Slot(objects[0]->instance, rend::PARAM_InstanceData);
    ASSERT_NE(data, nullptr);
    // 108 sprites of two rows fill 216 rows. Slot 0 then holds particle 107 and slot 107 holds
    // particle 0.
    EXPECT_EQ(data->GetArrayCount(), 216u);
    const float* rows = RowsOf(objects[0]);
    EXPECT_EQ(rows[0], 107.0f);
    EXPECT_EQ(rows[8 * 107], 0.0f);
}

TEST_F(ParticleVisualizerTest, ParticlesPastAFullBatchStartTheNextInstanceAcrossBlocks) {
    ParticleVisualizer* vis = Make("streaks");
    ASSERT_NE(vis, nullptr);
    ParticleTestList particles(130); // blocks of 128 and 2
    Draw(*vis, particles);
    const auto objects = Objects();
    ASSERT_EQ(objects.size(), 2u);
    // Streaks take three rows, so the same 216 rows hold 72 of them, and 130 particles split into
    // 72 and 58.
    EXPECT_EQ(objects[0]->count, 6u * 72u);
    EXPECT_EQ(objects[1]->count, 6u * 58u);
    EXPECT_NE(objects[0]->instance, objects[1]->instance);
    // The second block first: particles 129 and 128, then 127 down.
    EXPECT_EQ(RowsOf(objects[0])[0], 129.0f);
    EXPECT_EQ(RowsOf(objects[0])[12], 128.0f);
    EXPECT_EQ(RowsOf(objects[0])[24], 127.0f);
    // Slot 57 is the last of the 58 streaks in the second batch and holds the first particle of
    // the first block, where the walk ends.
    EXPECT_EQ(RowsOf(objects[1])[12 * 57], 0.0f);
    EXPECT_EQ(Slot(objects[1]->instance, rend::PARAM_InstanceData)->GetArrayCount(), 3u * 58u);
}

TEST_F(ParticleVisualizerTest, After128BatchesInAFrameNothingMoreIsDrawnUntilTheReset) {
    ParticleVisualizer* vis = Make("sprites");
    ASSERT_NE(vis, nullptr);
    ParticleTestList one(1);
    // Each draw starts a batch of its own even for a single particle; batches are not shared
    // between draws, so 127 draws use 127.
    for (int i = 0; i < 127; ++i) Draw(*vis, one);
    ASSERT_EQ(vis->GetBatchesUsed(), 127u);
    // 300 particles would need batches of 108, 108 and 84. Only the first finds room, and the
    // other 192 particles are dropped.
    ParticleTestList many(300);
    Draw(*vis, many); // room for one more batch: 108 of the 300
    EXPECT_EQ(vis->GetBatchesUsed(), 128u);
    ASSERT_EQ(rend::GetRenderObjectCount(), 128u);
    EXPECT_EQ(rend::GetRenderObject(127)->count, 6u * 108u);
    EXPECT_EQ(vis->GetInstanceCount(), 128u);
    // Both a small and a large draw are tried at the limit, and neither may add an object or
    // overwrite one already queued.
    Draw(*vis, one);
    Draw(*vis, many);
    EXPECT_EQ(rend::GetRenderObjectCount(), 128u);

    // A new frame needs all three: the queue lets go of the old objects, the visualizer starts
    // again at its first batch, and the scratch takes its blocks back.
    rend::ClearRenderQueue();
    vis->ResetBatches();
    m_shared.scratch.BeginFrame();
    Draw(*vis, one);
    ASSERT_EQ(rend::GetRenderObjectCount(), 1u);
    // The reset keeps the instances and hands them out again from the first, so a later frame
    // creates none until it needs more than before.
    EXPECT_EQ(rend::GetRenderObject(0)->instance, vis->GetInstance(0));
}

TEST_F(ParticleVisualizerTest, AFrameWithoutScratchBlocksLeftDrawsNothing) {
    ParticleVisualizer* vis = Make("sprites");
    ASSERT_NE(vis, nullptr);
    // Takes every block until Alloc gives null, so that the draw below finds none.
    while (m_shared.scratch.Alloc() != nullptr) {
    }
    ParticleTestList particles(10);
    Draw(*vis, particles);
    EXPECT_EQ(rend::GetRenderObjectCount(), 0u);
    // A batch that got no scratch must not count as used, or it would eat into the 128 of the
    // frame.
    EXPECT_EQ(vis->GetBatchesUsed(), 0u);
}

TEST_F(ParticleVisualizerTest, EachVisibleWrapCopyGetsASubmissionWithItsOwnSortDistance) {
    ParticleVisualizer* vis = Make("sprites");
    ASSERT_NE(vis, nullptr);
    SetViewSetCamera(0, Vec3{10.0f, 0.0f, 0.0f});
    // The indices are the view set, the wrap copy and the component. The mask counts the same way,
    // six bits a view set, so bit 6 is copy 0 of view set 1.
    float(&offsets)[2][6][4] = GetScene().m_viewData.wrapOffsets;
    offsets[0][2][0] = 100.0f;
    offsets[0][2][2] = -20.0f;
    ParticleTestList particles(5);
    // Copies 0 and 2 of view set 0, and a bit of view set 1, which is not
    // in use without a split screen.
    vis->Draw(particles, (1u << 0) | (1u << 2) | (1u << 6), nullptr, 0, Vec3{1.0f, 2.0f, 3.0f}, nullptr,
              nullptr, 0, m_shared);
    const auto objects = Objects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->wrapIndex, 0u);
    EXPECT_EQ(objects[1]->wrapIndex, 2u);
    // Both copies share one instance and one batch: the particles are packed once, and only the
    // wrap index and the distance differ.
    EXPECT_EQ(objects[0]->instance, objects[1]->instance);
    // Distances are squared. Copy 0 has its centre at (1, 2, 3) and the camera at (10, 0, 0),
    // which gives 81 + 4 + 9 = 94.
    EXPECT_FLOAT_EQ(rend::GetRenderObjectDistance(0), 9.0f * 9.0f + 2.0f * 2.0f + 3.0f * 3.0f);
    // The offset moves the centre to (101, 2, -17), so the differences are 91, 2 and -17 and the
    // sum is 8281 + 4 + 289 = 8574.
    EXPECT_FLOAT_EQ(rend::GetRenderObjectDistance(1), 91.0f * 91.0f + 2.0f * 2.0f + 17.0f * 17.0f);
    EXPECT_EQ(vis->GetBatchesUsed(), 1u);
}

TEST_F(ParticleVisualizerTest, ADrawSetsTheLightsTheFrameWidthAndTheLightPin) {
    ParticleVisualizer* vis = Make("anim_sprites", "{ material particles/Default num_frames 4 }");
    ASSERT_NE(vis, nullptr);
    rend::MaterialInstance* instance = vis->GetInstance(0);
    const MaterialParam* lights = Slot(instance, rend::PARAM_LightsColors);
    ASSERT_NE(lights, nullptr);
    // The neutral ambient row alone before any draw.
    EXPECT_EQ(lights->GetArrayCount(), 1u);
    EXPECT_EQ(lights->GetRows()[0].x, 0.5f); // full ambient light (doubled)

    // A batch reads the ambient row and two rows per light used, no more:
    // a block of three lights holds 7 rows only.
    float block[ParticleVisualizer::kLightRows * 4] = {0.25f, 0.5f, 0.75f, 0.0f};
    ParticleTestList particles(3);
    struct Case {
        const float* block;
        uint32_t count;
        uint32_t pin;
        uint32_t rows;
    };
    // Rows are 1 + 2 * lights: 3 lights give 7, and 9 are held to 6 and give 13. A null block
    // counts as no lights whatever the count says and brings the neutral ambient back, while a
    // block with a count of 0 still supplies its own ambient row.
    const Case cases[] = {{block, 3, 3, 7}, {block, 9, 6, 13}, {nullptr, 2, 0, 1}, {block, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Without the reset the next draw would move on to another instance, and the pointers
        // taken above would show the state of an earlier case.
        vis->ResetBatches();
        vis->Draw(particles, 1, c.block, c.count, Vec3{}, nullptr, nullptr, 0, m_shared);
        EXPECT_EQ(rend::GetPinBits(instance->pins, rend::PIN_Light), c.pin);
        EXPECT_EQ(lights->GetArrayCount(), c.rows);
        EXPECT_EQ(lights->GetRows()[0].x, c.block != nullptr ? 0.25f : 0.5f);
        // The width of one frame in the texture, 1 / 4 for num_frames 4, whatever the lights are.
        EXPECT_EQ(Slot(instance, rend::PARAM_UserParam0_Float)->GetFloat(), 0.25f);
    }
    // The pin change selected the technique of the new count.
    rend::ClearRenderQueue();
    vis->ResetBatches();
    vis->Draw(particles, 1, block, 2, Vec3{}, nullptr, nullptr, 0, m_shared);
    ASSERT_EQ(rend::GetRenderObjectCount(), 1u);
    const rend::RenderObject* object = rend::GetRenderObject(0);
    const rend::ShaderDefine defines[2] = {{"LIGHTS", "2"}, {"TYPE", "6"}};
    // The submitted object has to carry the technique for 2 lights and not the one chosen when the
    // instance was made or last drawn. TYPE 6 is anim_sprites.
    EXPECT_EQ(instance->pattern->techniques[object->techniquePass]->vertexShader,
              rend::GetMaterialManager()->GetShader("particles", defines, 2, true));
}

// ---------------------------------------------------------------------------
// Models

TEST_F(ParticleVisualizerTest, ModelsDrawTheirCopiesAndNothingWithoutCopies) {
    PutCopiesModel("models/test/thin", 10, 1); // ten copies named, one triangle there
    struct Case {
        const char* block;
        uint32_t particles;
        std::vector<uint32_t> counts; // indices of each submitted batch
    };
    // The debris has 24 indices a copy; the default model a word of 0.
    const Case cases[] = {
        {"{ material particles/Models model_name models/particles/debris }", 110, {24 * 108, 24 * 2}},
        {"{ material particles/Models }", 5, {}},
        {"{ material particles/Models model_name models/particles/none }", 5, {}},
        {"{ material particles/Models model_name models/test/thin }", 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        // The earlier cases' visualizers live on until TearDown, so their objects are cleared here
        // to leave only this case's counts.
        rend::ClearRenderQueue();
        ParticleVisualizer* vis = Make("models", c.block);
        ASSERT_NE(vis, nullptr);
        ParticleTestList particles(c.particles);
        Draw(*vis, particles);
        std::vector<uint32_t> counts;
        for (const rend::RenderObject* object : Objects()) counts.push_back(object->count);
        EXPECT_EQ(counts, c.counts);
    }
}

TEST_F(ParticleVisualizerTest, AMissingModelFallsBackWithItsMessageAndTheKeyStillReads) {
    // Only errors are captured, and the check looks at the last two lines, so other errors logged
    // earlier do not disturb it.
    LogCapture log(LOG_ERROR);
    ParticleVisualizer* vis =
        Make("models", "{ material particles/Models model_name models/particles/none }");
    ASSERT_NE(vis, nullptr);
    auto& models = static_cast<ParticleVisModels&>(*vis);
    EXPECT_EQ(models.GetModel(), ModelManager::Instance()->GetDefault());
    // With 0 copies a batch, a draw of this visualizer submits nothing instead of drawing the
    // default model.
    EXPECT_EQ(models.GetCopiesPerBatch(), 0u);
    const std::vector<std::string> lines = log.Texts();
    // Fatal, since the index size() - 2 below would wrap round with fewer than two lines.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Model 'models/particles/none' not found - using default model");
    EXPECT_EQ(lines.back(),
              "Can't initialize ParticleVisModels 'test.psys' with model 'models/particles/none'");
}

TEST_F(ParticleVisualizerTest, ModelCopiesPerBatchAreHeldTo108) {
    // The mesh really holds its 200 copies, so the batch limit and not the mesh is what holds the
    // number down.
    PutCopiesModel("models/test/many", 200, 200);
    ParticleVisualizer* vis = Make("models", "{ material particles/Models model_name models/test/many }");
    ASSERT_NE(vis, nullptr);
    ParticleTestList particles(120);
    Draw(*vis, particles);
    const auto objects = Objects();
    ASSERT_EQ(objects.size(), 2u);
    // A model particle takes two rows like a sprite, and 216 rows hold 108. Each copy has one
    // triangle of 3 indices, so 120 particles give 324 and 36 indices.
    EXPECT_EQ(objects[0]->count, 3u * 108u);
    EXPECT_EQ(objects[1]->count, 3u * 12u);
}

// The orientation words Q1, Q2 of a model particle of no angles under the
// emitter's turn e.
std::pair<uint32_t, uint32_t> TurnWords(const Quat& e) {
    const Quat q = Quat::Multiply(e, Quat::Identity());
    // The components are not paired in order: x goes with z in the first word and y with w in the
    // second. Swapping the pairs here would no longer match what a draw packs.
    return {PackTurn(PackTurnComponent(q.x), PackTurnComponent(q.z)),
            PackTurn(PackTurnComponent(q.y), PackTurnComponent(q.w))};
}

TEST_F(ParticleVisualizerTest, FullInheritModelsTurnWithTheOwnerAndTheOthersKeepTheirOrientation) {
    const Quat quarter = Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, 1.5707964f);
    const Quat half = Quat::FromAxisAngle(Vec3{1.0f, 0.0f, 0.0f}, 3.1415927f);
    // Two different owner turns are drawn one after the other. A kept orientation must give the
    // same words under both, while a full-inherit model must change with them.
    const Matrix4 turned = quarter.ToMatrix();
    const Matrix4 turnedMore = half.ToMatrix();
    const char* block = "{ material particles/Models model_name models/particles/debris }";
    ParticleTestList particles(3);
    const Quat kept[2] = {half, quarter}; // slots 0 and 1; slot 2 has none

    struct Case {
        uint32_t moveType;
        bool keeps;
    };
    // Only move type 0 follows the owner. It is handed the kept orientations all the same, which
    // shows that it ignores them.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, true}}) {
        SCOPED_TRACE(c.moveType);
        ParticleVisualizer* vis = Make("models", block, c.moveType);
        ASSERT_NE(vis, nullptr);
        EXPECT_EQ(vis->KeepsEmitOrientation(), c.keeps);
        for (const Matrix4* world : {&turned, &turnedMore}) {
            rend::ClearRenderQueue();
            // The reset brings each draw back to the first batch, and with the queue cleared its
            // object is number 0.
            vis->ResetBatches();
            Draw(*vis, particles, 1, world, kept, 2);
            ASSERT_EQ(rend::GetRenderObjectCount(), 1u);
            for (uint32_t slot = 0; slot < 3; ++slot) {
                SCOPED_TRACE(slot);
                // The walk starts at the last particle: slot s is particle
                // 2 - s of the batch.
                const float* rows = RowsOf(rend::GetRenderObject(0)) + 8 * (2 - slot);
                // Slot 2 lies past the count of 2 given to Draw, so it falls back to the identity
                // instead of reading beyond the array.
                const Quat own = slot < 2 ? kept[slot] : Quat::Identity();
                EXPECT_EQ((std::pair<uint32_t, uint32_t>{Bits(rows, 6), Bits(rows, 7)}),
                          TurnWords(c.keeps ? own : Quat::FromMatrix(*world)));
            }
        }
    }
    // Without a turn at all: the identity's words.
    EXPECT_EQ(TurnWords(Quat::Identity()), (std::pair<uint32_t, uint32_t>{0x45400800u, 0x45400000u}));
}

// ---------------------------------------------------------------------------
// Packing

TEST(ParticlePacking, EveryKindPacksTheFixtureParticleAsItsLayoutSays) {
    // Of the fixture: U16(1536) 0x46000600, U16(512) 0x46000200, S16(-512)
    // 0x46007E00, PAIR(R, B) 0x47004010, PAIR(G, A) 0x47002080, FRAME of
    // 0x6000 under the mask of 4 frames 0x43004000, SCALE_FRAME(1536)
    // 0x47830020, SCALE_FRAME(512) 0x47810020; the direction (0, 0.6, 0.8)
    // is (256, 409, 460): DIR(256, 409) 0x46820199, DIR(512 >> 2, 460)
    // 0x468101CC.
    constexpr uint32_t kNone = 0; // not written: the slot keeps its marker
    // aw, bz and bw are floats 3, 6 and 7 of the two rows, the only ones whose contents depend on
    // the kind; position and colour have the same places in all of them.
    struct Case {
        const char* kind;
        void (*pack)(const Particle&, uint16_t, float*);
        uint32_t aw, bz, bw;
    };
    using K = ParticleVisKind;
    // -512 is 0xFE00 in 16 bits, and its low 15 bits give the 7E00. With rotation, two scales and
    // a frame there are four values for three slots, so scaleY and the frame share one: 0x47800000
    // + (512 << 7) + (0x4000 >> 9) is 0x47810020.
    const Case cases[] = {
        {"sprites", &PackSprite<K::Sprites>, kNone, 0x46000600u, kNone},
        {"sprites_sizable", &PackSprite<K::SpritesSizable>, kNone, 0x46000600u, 0x46000200u},
        {"sprites_rotation", &PackSprite<K::SpritesRotation>, kNone, 0x46000600u, 0x46007E00u},
        {"sprites_rotation_sizable", &PackSprite<K::SpritesRotationSizable>, 0x46007E00u, 0x46000600u,
         0x46000200u},
        {"anim_sprites", &PackSprite<K::AnimSprites>, kNone, 0x46000600u, 0x43004000u},
        {"anim_sprites_sizable", &PackSprite<K::AnimSpritesSizable>, 0x43004000u, 0x46000600u, 0x46000200u},
        {"anim_sprites_rotation", &PackSprite<K::AnimSpritesRotation>, 0x43004000u, 0x46000600u, 0x46007E00u},
        {"anim_sprites_rotation_sizable", &PackSprite<K::AnimSpritesRotationSizable>, 0x46007E00u,
         0x46000600u, 0x47810020u},
        {"sprites_vel_rotated", &PackSprite<K::SpritesVelRotated>, 0x46000600u, 0x46820199u, 0x468101CCu},
        {"anim_sprites_vel_rotated", &PackSprite<K::AnimSpritesVelRotated>, 0x47830020u, 0x46820199u,
         0x468101CCu},
    };
    const Particle p = VisFixtureParticle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        float out[8];
        for (float& f : out) f = FloatOfBits(kNone);
        // The mask of four frames goes to every kind; those without animation are expected to show
        // no trace of it.
        c.pack(p, 0xC000, out);
        EXPECT_EQ(out[0], 1.5f);
        EXPECT_EQ(out[1], -2.0f);
        EXPECT_EQ(out[2], 3.25f);
        EXPECT_EQ(Bits(out, 3), c.aw);
        EXPECT_EQ(Bits(out, 4), 0x47004010u);
        EXPECT_EQ(Bits(out, 5), 0x47002080u);
        EXPECT_EQ(Bits(out, 6), c.bz);
        EXPECT_EQ(Bits(out, 7), c.bw);
    }

    float streak[12];
    for (float& f : streak) f = FloatOfBits(kNone);
    PackStreak(p, 2.5f, streak);
    // Colour is spread over four floats as R, G, B, A out of 255. The velocity goes in times 2.5 /
    // 15, so y is 0.5 and z about 0.667. The expressions have to keep their order of operations,
    // because the results are compared bit for bit.
    const float expected[12] = {
        1.5f,        -2.0f,        3.25f, FloatOfBits(0x46000600u), 64 / 255.0f,         32 / 255.0f,
        16 / 255.0f, 128 / 255.0f, 0.0f,  3.0f * 2.5f / 15.0f,      4.0f * 2.5f / 15.0f, FloatOfBits(kNone)};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Bits(streak, i), BitsOfFloat(expected[i])) << i;

    // Models: S of 1536 and 512 is 0x45800000 + 96 x 2048 + (0x8200 >> 5).
    Particle still = p;
    // With these at 0 the particle adds no angle of its own, so the last two words are those of
    // the identity turn.
    still.frame = still.twist = still.rotZ = 0;
    float model[8];
    PackModel(still, Quat::Identity(), model);
    // 96 is 1536 / 16 and 0x8200 is 0x8000 + 512; the sum is 0x45800000 + 0x30000 + 0x410.
    EXPECT_EQ(Bits(model, 3), 0x45830410u);
    EXPECT_EQ(Bits(model, 4), 0x47004010u);
    EXPECT_EQ(Bits(model, 5), 0x47002080u);
    EXPECT_EQ(Bits(model, 6), 0x45400800u);
    EXPECT_EQ(Bits(model, 7), 0x45400000u);
}

TEST(ParticlePacking, VelocityDirectionsStayInsideTheirDirField) {
    struct Case {
        Vec3 velocity;
        uint16_t x, y, z;
    };
    // A component c becomes 256 + 256 * c with the fraction cut off: 0.6 gives 409.6 and so 409.
    // Only x may reach 512, as it goes in the high part of its word, while y and z go in low parts
    // of nine bits. The length of 1e-20 is too small to divide by, so it takes the +y path like
    // zero and NaN.
    const Case cases[] = {
        {{0.0f, 3.0f, 4.0f}, 256, 409, 460},
        // Straight up and straight along z: 512 would carry into the high
        // part of DIR, so 511.
        {{0.0f, 2.0f, 0.0f}, 256, 511, 256},
        {{0.0f, 0.0f, 7.0f}, 256, 256, 511},
        {{-5.0f, 0.0f, 0.0f}, 0, 256, 256},
        {{5.0f, 0.0f, 0.0f}, 512, 256, 256},
        // No direction: +y, without a division.
        {{0.0f, 0.0f, 0.0f}, 256, 511, 256},
        {{1e-20f, 0.0f, 0.0f}, 256, 511, 256},
        {{std::nanf(""), 1.0f, 0.0f}, 256, 511, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.velocity.x) + " " + std::to_string(c.velocity.y) + " " +
                     std::to_string(c.velocity.z));
        const PackedDirection d = PackVelocityDirection(c.velocity);
        EXPECT_EQ(d.x, c.x);
        EXPECT_EQ(d.y, c.y);
        EXPECT_EQ(d.z, c.z);
        // Decoded as the shader does: the low part never reaches a whole one.
        const float packed = FloatOfBits(PackDir(d.x, d.y)) - 16384.0f;
        EXPECT_EQ(std::floor(packed), float(d.x));
    }
}

TEST_F(ParticleVisualizerTest, TheSpriteGeometryHolds216QuadsOfXI2) {
    rend::Geometry* geometry = m_shared.spriteGeometry;
    // Creation hands over a single reference, the one that TearDown releases.
    EXPECT_EQ(geometry->RefCount(), 1u);
    EXPECT_EQ(geometry->FormatWord(), 0x17u);
    // 216 quads of 4 vertices and 6 indices are 864 and 1296, twice what the largest sprite batch
    // of 108 draws.
    EXPECT_EQ(geometry->VertexCount(), 864u);
    EXPECT_EQ(geometry->IndexCount(), 1296u);
    EXPECT_EQ(geometry->PrimitiveType(), uint32_t(rend::kPrimTriangleList));
}

} // namespace
} // namespace kyv::test

#endif
