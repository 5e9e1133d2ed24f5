// Trails: the trails block, new trails, following and fixing points,
// deaths, moving with the owner, the saved record (and damaged ones), and
// the draw on the recording device (batches, packed constants, lighting,
// wrap copies, the batch limit and g_drawTrails).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TrailBeamTestSupport.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "particles/ParticleBlockList.h"
#include "particles/ParticlePool.h"
#include "particles/ParticleTrails.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/RenderQueue.h"
#include "render/ShaderParams.h"
#include "tests/support/LogCapture.h"

namespace kyv::test {
namespace {

static_assert(sizeof(TrailEntry) == kTrailEntryBytes,
              "the save writes entries field by field in this layout");

bool ReadTrailsText(ParticleTrails& trails, const std::string& text) {
    Lexan lexan;
    if (!lexan.LoadMemory(text.data(), text.size(), "trails_test", LEXAN_PATH_NAMES)) return false;
    return trails.Read(lexan);
}

Particle TrailTestDefault() {
    Particle p;
    p.ageRate = 1.0f;
    p.color = 0xFF8040C0u;
    p.scaleX = p.scaleY = 1024;
    return p;
}

uint32_t TrailBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// A system instance's side of the trails, without the system: a block list,
// a record attached to it, and the frame step (emission, trails for the new
// particles, moving, following).
class TrailTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CloseCvarRegistration();
        CreateKernel();
        CreateLogDispatcher();
    }
    void SetUp() override {
        ASSERT_TRUE(m_pool.Init());
        ASSERT_TRUE(m_list.Init(&m_pool, TrailTestDefault()));
        ASSERT_TRUE(ReadTrailsText(m_trails, "{ segment_length 1 }"));
        ASSERT_NE(m_trails.AttachRecord(m_records, &m_list), nullptr);
    }
    void TearDown() override {
        m_trails.ReleaseRecord(m_records, &m_list);
        EXPECT_EQ(m_trails.FindRecord(&m_list), nullptr);
        m_list.ReleaseAll();
    }

    // One frame of dt seconds: n new particles at `at` (spaced by `spacing`)
    // with velocity v, their trails, every particle moved, the trails follow.
    void Frame(float dt, uint32_t n = 0, Vec3 at = {}, Vec3 v = {}, Vec3 spacing = {}) {
        for (uint32_t i = 0; i < n; ++i) {
            Particle* p = m_list.AllocParticle();
            ASSERT_NE(p, nullptr);
            p->position = at + spacing * float(i);
            p->velocity = v;
        }
        if (n > 0) m_trails.AddTrails(m_list, n);
        for (uint32_t b = 0; b < m_list.GetBlockCount(); ++b) {
            ParticleBlockEntry& entry = m_list.GetEntry(b);
            for (uint32_t s = 0; s < entry.count; ++s)
                entry.particles[s].position += entry.particles[s].velocity * dt;
        }
        m_trails.Follow(m_list);
    }
    TrailRecord& Record() { return *m_trails.FindRecord(&m_list); }
    // The ring from the oldest point to the moving end, as the draw walks it.
    static std::vector<float> RingX(const TrailEntry& e) {
        std::vector<float> xs;
        for (uint32_t m = 0; m < kTrailPoints; ++m) xs.push_back(e.points[(e.head + 2 + m) & 7].x);
        return xs;
    }

    ParticlePool m_pool;
    ParticleBlockList m_list;
    TrailRecordPool m_records;
    ParticleTrails m_trails;
    LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
};

TEST_F(TrailTest, EachBlockListHasOneRecordThatGoesBackToThePool) {
    Frame(0.0f, 2, Vec3{}, Vec3{1, 0, 0});
    TrailRecord* first = m_trails.FindRecord(&m_list);
    ASSERT_NE(first, nullptr);
    ParticleBlockList other;
    ASSERT_TRUE(other.Init(&m_pool, TrailTestDefault()));
    TrailRecord* second = m_trails.AttachRecord(m_records, &other);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Attaching again keeps the list's one record, emptied.
    EXPECT_EQ(m_trails.AttachRecord(m_records, &m_list), first);
    EXPECT_EQ(first->count, 0u);
    const uint32_t freeBefore = m_records.GetFreeCount();
    m_trails.ReleaseRecord(m_records, &other);
    EXPECT_EQ(m_trails.FindRecord(&other), nullptr);
    EXPECT_EQ(m_trails.FindRecord(&m_list), first);
    EXPECT_EQ(m_records.GetFreeCount(), freeBefore + 1);
    // The pool hands the freed record out again.
    EXPECT_EQ(m_trails.AttachRecord(m_records, &other), second);
    m_trails.ReleaseRecord(m_records, &other);
    other.ReleaseAll();
}

TEST_F(TrailTest, AParticleAtTenUnitsASecondFixesAPointEveryTenthOfASecondAndTheRingWraps) {
    // Steps of 0.025 s move it 0.25 units (exactly, in binary); a point is
    // fixed once it is more than the segment length from the newest one.
    Frame(0.025f, 1, Vec3{0, 0, 0}, Vec3{10, 0, 0});
    std::vector<int> fixFrames;
    uint8_t head = Record().trails[0].head;
    for (int frame = 2; frame <= 40; ++frame) {
        Frame(0.025f);
        if (Record().trails[0].head != head) fixFrames.push_back(frame);
        head = Record().trails[0].head;
    }
    EXPECT_EQ(fixFrames, (std::vector<int>{3, 7, 11, 15, 19, 23, 27, 31, 35, 39}));
    const TrailEntry& e = Record().trails[0];
    EXPECT_EQ(e.fixedCount, 8); // 1 + 10 fixes, capped
    // The first three fixes (0.5, 1.5, 2.5) and the starting line are
    // overwritten; the fixed points lie a unit apart behind the moving end.
    EXPECT_EQ(RingX(e), (std::vector<float>{3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f, 9.5f, 10.0f}));
    EXPECT_FLOAT_EQ(e.fraction, 0.5f);
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(TrailTest, ARestingParticleFixesNoPointAndKeepsTheStartingLine) {
    Frame(0.1f, 1, Vec3{1, 2, 3}, Vec3{});
    for (int frame = 0; frame < 20; ++frame) Frame(0.1f);
    const TrailEntry& e = Record().trails[0];
    EXPECT_EQ(e.head, 7);
    EXPECT_EQ(e.fixedCount, 1);
    EXPECT_NEAR(e.fraction, 0.0f, 1e-5f); // the newest point lies 4e-6 below the particle
    EXPECT_EQ(e.color, TrailTestDefault().color);
    EXPECT_EQ(e.scale, 1024);
    // Every point at the particle, each a little lower than the next: no two
    // coincide.
    for (uint32_t i = 0; i < kTrailPoints; ++i) {
        EXPECT_EQ(e.points[i].x, 1.0f);
        EXPECT_EQ(e.points[i].z, 3.0f);
        if (i > 0) {
            EXPECT_LT(e.points[i].y, e.points[(i + 1) & 7].y) << i;
        }
    }
}

TEST_F(TrailTest, NewTrailsStartAsAStraightLineBackAlongTheVelocity) {
    Frame(0.0f, 1, Vec3{0, 0, 0}, Vec3{0, 0, 5});
    const TrailEntry& e = Record().trails[0];
    EXPECT_EQ(e.points[0].z, 0.0f);
    // 0.02 s apart, the oldest 0.16 s back.
    EXPECT_FLOAT_EQ(e.points[1].z, -0.8f);
    EXPECT_FLOAT_EQ(e.points[7].z, -0.2f);
}

TEST_F(TrailTest, ThreeHundredAndTenNewParticlesGetThreeHundredTrailsEachAtItsOwnParticle) {
    // Particle i at x = i, at rest.
    Frame(0.0f, 310, Vec3{0, 0, 0}, Vec3{}, Vec3{1, 0, 0});
    ASSERT_EQ(m_list.GetParticleCount(), 310u);
    ASSERT_EQ(Record().count, kMaxTrailsPerRecord);
    for (uint32_t i : {0u, 150u, 299u}) EXPECT_EQ(Record().trails[i].points[0].x, float(i)) << i;

    // The death of particle 305 (block 2, slot 49), which has no trail,
    // changes no trail.
    DeadList dead;
    dead.count = 1;
    dead.slots[0] = 49;
    m_list.RemoveDead(dead, 2);
    m_trails.RemoveDead(dead, m_list, 256);
    EXPECT_EQ(Record().count, 300u);
    EXPECT_EQ(Record().trails[299].points[0].x, 299.0f);
    // The death of particle 5 takes its trail; the later ones move down.
    dead.slots[0] = 5;
    m_list.RemoveDead(dead, 0);
    m_trails.RemoveDead(dead, m_list, 0);
    EXPECT_EQ(Record().count, 299u);
    EXPECT_EQ(Record().trails[5].points[0].x, 6.0f);
    // Room for one: the next new particle (now particle 299, the former 300)
    // gets it.
    Frame(0.0f, 1, Vec3{500, 0, 0});
    EXPECT_EQ(Record().count, 300u);
    EXPECT_EQ(Record().trails[299].points[0].x, 300.0f);
}

TEST_F(TrailTest, MoveTypesAndTheForceFlagDecideHowPointsFollowTheOwner) {
    const Matrix4 oldTransform = Matrix4::FromTranslation(Vec3{1, 0, 0});
    Matrix4 newTransform = Matrix4::RotationY(1.5707964f);
    newTransform.SetTranslation(Vec3{1, 0, 3});
    const Vec3 p{3, 1, 0};
    const Vec3 turned = newTransform.TransformPoint(oldTransform.Inverse().TransformPoint(p));
    const Vec3 shifted = p + Vec3{0, 0, 3};
    struct Case {
        const char* block;
        bool force;
        uint32_t moveType;
        Vec3 want;
        const char* error;
    } cases[] = {
        {"{ move_type full_inherit }", false, kTrailMoveFullInherit, turned, nullptr},
        {"{ move_type inherit_position }", false, kTrailMoveInheritPosition, shifted, nullptr},
        {"{ move_type free }", false, kTrailMoveFree, p, nullptr},
        {"{ move_type free }", true, kTrailMoveFree, turned, nullptr},
        {"{ move_type inherit_position }", true, kTrailMoveInheritPosition, turned, nullptr},
        // Particles may inherit the owner's velocity, trail points not.
        {"{ move_type velocity_inherit }", false, kTrailMoveFree, p,
         "trails_test(1)Parser: Unknown movement type 'velocity_inherit'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.block) + (c.force ? " forced" : ""));
        LogCapture log{LOG_ERROR};
        ParticleTrails trails;
        ReadTrailsText(trails, c.block);
        EXPECT_EQ(trails.GetMoveType(), c.moveType);
        EXPECT_EQ(log.Texts(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        ASSERT_NE(trails.AttachRecord(m_records, &m_list), nullptr);
        TrailRecord& record = *trails.FindRecord(&m_list);
        record.count = 1;
        for (Vec3& point : record.trails[0].points) point = p;
        trails.SetTransform(newTransform, oldTransform, m_list, c.force);
        for (const Vec3& point : record.trails[0].points) {
            EXPECT_NEAR(point.x, c.want.x, 1e-5f);
            EXPECT_NEAR(point.y, c.want.y, 1e-5f);
            EXPECT_NEAR(point.z, c.want.z, 1e-5f);
        }
        trails.ReleaseRecord(m_records, &m_list);
    }
}

TEST_F(TrailTest, TheBlockReadsItsKeysAndRefusesWhatCannotBeUsed) {
    struct Case {
        const char* block;
        bool ok;
        float segmentLength;
        const char* error;
    } cases[] = {
        {"{ segment_length 2.5 unknown_key 7 }", true, 2.5f, nullptr},
        {"segment_length 2", false, 1.0f, "trails_test(1)Parser: Expected '{'"},
        {"{ segment_length }", false, 1.0f, nullptr},
        // A length of 0 would fix a point every frame and divide by zero.
        {"{ segment_length 0 }", true, 1.0f,
         "trails_test(1)Parser: segment_length 0 is not a positive number, 1 kept"},
        {"{ segment_length 3", true, 3.0f, nullptr},
        // A key without its value leaves the closing brace to the block:
        // the text after it belongs to whatever encloses the block.
        {"{ material } segment_length 4", false, 1.0f,
         "trails_test(1)Parser: Particles: trails material without a pattern name"},
        {"{ move_type } segment_length 4", false, 1.0f,
         "trails_test(1)Parser: Particles: trails move_type without a value"},
        {"{ move_type", false, 1.0f, "trails_test(1)Parser: Particles: trails move_type without a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        LogCapture log{LOG_ERROR};
        ParticleTrails trails;
        EXPECT_EQ(ReadTrailsText(trails, c.block), c.ok);
        EXPECT_EQ(trails.GetSegmentLength(), c.segmentLength);
        if (c.error) {
            EXPECT_EQ(log.Texts(), std::vector<std::string>{c.error});
        }
        EXPECT_EQ(trails.GetMaterial(), nullptr);
    }
}

TEST_F(TrailTest, ASavedRecordReadsBackEntryForEntry) {
    Frame(0.05f, 5, Vec3{0, 1, 0}, Vec3{3, 0, 1}, Vec3{0, 0, 2});
    for (int i = 0; i < 12; ++i) Frame(0.05f);
    BinaryBuffer saved;
    m_trails.SaveRecord(saved, m_list);
    EXPECT_EQ(saved.GetSize(), 4u + 5u * kTrailEntryBytes);
    const TrailRecord before = Record();

    ParticleTrails restored;
    ASSERT_NE(restored.AttachRecord(m_records, &m_list), nullptr);
    EXPECT_TRUE(restored.LoadRecord(m_list, saved));
    EXPECT_EQ(saved.GetRemaining(), 0u);
    const TrailRecord& after = *restored.FindRecord(&m_list);
    ASSERT_EQ(after.count, 5u);
    EXPECT_EQ(std::memcmp(after.trails, before.trails, 5 * sizeof(TrailEntry)), 0);
    restored.ReleaseRecord(m_records, &m_list);
}

TEST_F(TrailTest, DamagedRecordsAreReadOnlyAsFarAsTheyHold) {
    // Four particles at x = 0, 10, 20, 30, each with a trail that has moved.
    Frame(0.1f, 4, Vec3{0, 0, 0}, Vec3{0, 0, 20}, Vec3{10, 0, 0});
    for (int i = 0; i < 5; ++i) Frame(0.1f);
    BinaryBuffer good;
    m_trails.SaveRecord(good, m_list);
    const std::vector<uint8_t> bytes(good.GetData(), good.GetData() + good.GetSize());
    constexpr uint32_t kHead = 96, kFixed = 97;
    auto entryByte = [](uint32_t entry, uint32_t field) { return 4 + entry * kTrailEntryBytes + field; };

    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        bool ok;
        uint32_t count;
        int restarted;     // the entry that starts again at its particle, or -1
        uint32_t left = 0; // bytes the reader leaves unread
        const ParticleBlockList* list = nullptr; // the instance's particles, m_list when null
    };
    // An instance with 310 particles, read before its record.
    ParticleBlockList crowd;
    ASSERT_TRUE(crowd.Init(&m_pool, TrailTestDefault()));
    for (uint32_t i = 0; i < 310; ++i) ASSERT_NE(crowd.AllocParticle(), nullptr);
    auto repeated = [&bytes](uint32_t count) {
        std::vector<uint8_t> image(bytes.begin(), bytes.begin() + 4);
        std::memcpy(image.data(), &count, 4);
        for (uint32_t i = 0; i < count; ++i)
            image.insert(image.end(), bytes.begin() + 4, bytes.begin() + 4 + kTrailEntryBytes);
        return image;
    };
    std::vector<Case> cases;
    cases.push_back({"whole", bytes, true, 4, -1});
    // 310 entries for 310 particles: 300 kept, the rest read past.
    cases.push_back({"310 entries", repeated(310), false, 300, -1, 0, &crowd});
    // More trails than the 4 particles: a trail past them has none to follow.
    cases.push_back({"6 entries for 4 particles", repeated(6), false, 4, -1});
    cases.push_back({"310 entries for 4 particles", repeated(310), false, 4, -1});
    const std::pair<uint32_t, uint8_t> damages[] = {{kHead, 8}, {kFixed, 0}, {kFixed, 9}};
    for (const auto& [field, value] : damages) {
        std::vector<uint8_t> image = bytes;
        image[entryByte(2, field)] = value;
        cases.push_back({field == kHead ? "head 8" : "fixedCount out of range", image, false, 4, 2});
    }
    cases.push_back({"cut inside entry 3",
                     std::vector<uint8_t>(bytes.begin(), bytes.begin() + entryByte(3, 50)), false, 3, -1,
                     50});
    cases.push_back({"no record", {}, true, 0, -1});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log{LOG_ERROR};
        BinaryBuffer buffer;
        buffer.Write(c.image.data(), uint32_t(c.image.size()));
        const ParticleBlockList& list = c.list != nullptr ? *c.list : m_list;
        ParticleTrails loaded;
        TrailRecord* record = loaded.AttachRecord(m_records, &list);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(loaded.LoadRecord(list, buffer), c.ok);
        EXPECT_EQ(buffer.GetRemaining(), c.left);
        EXPECT_EQ(record->count, c.count);
        EXPECT_EQ(log.Count(LOG_ERROR), c.ok ? 0 : 1);
        for (uint32_t i = 0; i < record->count; ++i) {
            const TrailEntry& e = record->trails[i];
            EXPECT_LT(e.head, kTrailPoints);
            EXPECT_GE(e.fixedCount, 1);
            EXPECT_LE(e.fixedCount, kTrailPoints);
        }
        if (c.restarted >= 0) {
            const TrailEntry& e = record->trails[c.restarted];
            EXPECT_EQ(e.head, 7);
            EXPECT_EQ(e.fixedCount, 1);
            EXPECT_EQ(e.points[0].x, 20.0f); // its particle
            EXPECT_EQ(e.points[0].z, 12.0f);
        }
        // The followers go on from what was read.
        loaded.Follow(list);
        loaded.ReleaseRecord(m_records, &list);
    }
    crowd.ReleaseAll();
}

// ---------------------------------------------------------------------------
// Drawing

#ifdef KYV_LAID_OUT_DATA
class TrailDrawTest : public TrailBeamRecordingFixture {
protected:
    void SetUp() override {
        TrailBeamRecordingFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(m_pool.Init());
        ASSERT_TRUE(m_list.Init(&m_pool, TrailTestDefault()));
        ASSERT_TRUE(
            ReadTrailsText(m_trails, std::string("{ segment_length 1 material ") + kTrailPatternName + " }"));
        ASSERT_NE(m_trails.GetMaterial(), nullptr);
        ASSERT_EQ(m_trails.GetMaterial()->pattern->name, "particles\\trail");
        ASSERT_EQ(m_trails.GetInstanceCount(), 1u);
        ASSERT_NE(m_trails.AttachRecord(m_records, &m_list), nullptr);
        m_camera.m_position = Vec3{0, 0, -10};
        GetScene().m_viewCameras[0] = &m_camera;
        std::memset(GetScene().m_viewData.wrapOffsets, 0, sizeof(GetScene().m_viewData.wrapOffsets));
    }
    void TearDown() override {
        Scene& scene = GetScene();
        scene.m_viewCameras[0] = &scene.GetFixedCamera();
        m_trails.ReleaseRecord(m_records, &m_list);
        m_trails.Destroy();
        if (m_pool.IsReady()) m_list.ReleaseAll();
        TrailBeamRecordingFixture::TearDown();
    }
    // n resting particles at x = i, each colour 0xAARRGGBB = 0x80102030 + i,
    // scale 2048 + i, with their trails.
    void AddParticles(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            Particle* p = m_list.AllocParticle();
            p->position = Vec3{float(i), 0, 0};
            p->color = 0x80102030u + i;
            p->scaleX = uint16_t(2048 + i);
        }
        m_trails.AddTrails(m_list, n);
        m_trails.Follow(m_list);
    }
    void Draw(uint32_t viewMask, const rend::Vector4* lights = nullptr, uint32_t lightCount = 0) {
        m_trails.Draw(m_list, viewMask, lights, lightCount, Vec3{0, 0, 0}, m_render.shared);
    }
    static const rend::RenderObject& Object(uint32_t i) { return *rend::GetRenderObject(i); }
    static const rend::MaterialParam* Param(rend::MaterialInstance* instance, uint32_t id) {
        return rend::MaterialInstance::FindParam(id, instance);
    }

    ParticlePool m_pool;
    ParticleBlockList m_list;
    TrailRecordPool m_records;
    ParticleTrails m_trails;
    Camera m_camera;
};

TEST_F(TrailDrawTest, ThirtyTrailsDrawInTwoBatchesOfPackedConstants) {
    AddParticles(30);
    const rend::Vector4 lights[5] = {
        {0.25f, 0.5f, 0.75f, 0.5f}, {1, 2, 3, 0.1f}, {1, 1, 1, 0}, {4, 5, 6, 0.2f}, {0.5f, 0.5f, 0.5f, 0}};
    Draw(1u, lights, 2);
    ASSERT_EQ(rend::GetRenderObjectCount(), 2u);
    EXPECT_EQ(m_trails.GetBatchesThisFrame(), 2u);
    const struct { uint32_t trails; } batches[] = {{24}, {6}};
    for (uint32_t b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        const rend::RenderObject& object = Object(b);
        EXPECT_EQ(object.geometry, m_render.shared.segmentGeometry);
        EXPECT_EQ(object.instance, m_trails.GetInstance(b));
        EXPECT_EQ(object.first, 0u);
        EXPECT_EQ(object.count, batches[b].trails * 36u);
        EXPECT_EQ(object.wrapIndex, 0u);
        EXPECT_EQ(rend::GetPinBits(object.instance->pins, rend::PIN_Light), 2u);
        const rend::MaterialParam* data = Param(object.instance, rend::PARAM_InstanceData);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetArrayCount(), batches[b].trails * 9u);
        const rend::MaterialParam* light = Param(object.instance, rend::PARAM_LightsColors);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetArrayCount(), 5u);
        EXPECT_EQ(light->GetRows(), lights);
        // The batch's last trail: particle 24b + n - 1.
        const uint32_t i = b * 24 + batches[b].trails - 1;
        const rend::Vector4* c = data->GetRows() + (batches[b].trails - 1) * 9;
        const uint32_t color = 0x80102030u + i;
        EXPECT_EQ(TrailBits(c[0].x) - 0x47000000u, ((color >> 16) & 255) * 256 + (color & 255));
        EXPECT_EQ(TrailBits(c[0].y) - 0x47000000u, ((color >> 8) & 255) * 256 + (color >> 24));
        EXPECT_EQ(TrailBits(c[0].z) - 0x46000000u, 2048 + i);
        // At rest: one fixed point, fraction 0, so a step of 1.6; the moving
        // end (constant 8) is at the particle with v 0.
        EXPECT_FLOAT_EQ(c[8].x, float(i));
        EXPECT_EQ(c[8].w, 0.0f);
        EXPECT_NEAR(c[7].w, 0.0f, 1e-4f); // the newest fixed point, fraction about 0
        EXPECT_NEAR(c[1].w, 6.0f * 1.6f, 1e-3f);
    }
}

TEST_F(TrailDrawTest, EachSeenWrapCopyOfEachViewSetGetsTheBatchWithItsOwnDistance) {
    AddParticles(3);
    GetScene().m_viewData.wrapOffsets[0][2][0] = 100.0f; // copy 2 of view set 0
    Draw((1u << 0) | (1u << 2) | (1u << 6));             // view set 1 is not in use
    ASSERT_EQ(rend::GetRenderObjectCount(), 2u);
    EXPECT_EQ(Object(0).wrapIndex, 0u);
    EXPECT_FLOAT_EQ(rend::GetRenderObjectDistance(0), 100.0f);
    EXPECT_EQ(Object(1).wrapIndex, 2u);
    EXPECT_FLOAT_EQ(rend::GetRenderObjectDistance(1), 100.0f * 100.0f + 100.0f);
    EXPECT_EQ(Object(0).instance, Object(1).instance);
}

TEST_F(TrailDrawTest, GDrawTrailsZeroDrawsNothingWhileTrailsStillFollow) {
    AddParticles(2);
    for (const int32_t on : {0, 1}) {
        SCOPED_TRACE(on);
        rend::ClearRenderQueue();
        m_trails.ResetBatches();
        g_cvarDrawTrails.SetInt(on);
        m_list.GetEntry(0).particles[0].position.y += 0.25f; // less than a segment: no new point
        m_trails.Follow(m_list);
        EXPECT_EQ(m_trails.FindRecord(&m_list)->trails[0].points[0].y,
                  m_list.GetEntry(0).particles[0].position.y);
        Draw(1u);
        EXPECT_EQ(rend::GetRenderObjectCount(), on ? 1u : 0u);
    }
}

TEST_F(TrailDrawTest, ADescriptionDrawsAtMost128BatchesAFrame) {
    AddParticles(300); // 13 batches a draw
    for (int draw = 0; draw < 10; ++draw) Draw(1u);
    EXPECT_EQ(m_trails.GetBatchesThisFrame(), kMaxTrailBatches);
    EXPECT_EQ(m_trails.GetInstanceCount(), kMaxTrailBatches);
    EXPECT_EQ(rend::GetRenderObjectCount(), kMaxTrailBatches);
    Draw(1u);
    EXPECT_EQ(rend::GetRenderObjectCount(), kMaxTrailBatches);
    // The next frame starts again.
    m_trails.ResetBatches();
    m_render.shared.scratch.BeginFrame();
    rend::ClearRenderQueue();
    Draw(1u);
    EXPECT_EQ(rend::GetRenderObjectCount(), 13u);
}
#endif

} // namespace
} // namespace kyv::test
