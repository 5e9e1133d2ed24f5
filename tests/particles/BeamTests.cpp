// Beams on the recording device: which beams a frame draws (frame stamps,
// visibility in the first view set, fired one-frame beams), batches of 70
// with their constants and sort distances, the laser geometry, the slots and
// g_drawBeams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrailBeamTestSupport.h"
#include "core/Cvar.h"
#include "particles/BeamManager.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/RenderQueue.h"
#include "render/ShaderParams.h"

#ifdef KYV_LAID_OUT_DATA

namespace kyv::test {
namespace {

// Sets a cvar for the object's lifetime.
class BeamCvarOverride {
public:
    // A name that FindCvar does not know fails the running test but leaves m_cvar null, so nothing
    // is set and the destructor has nothing to restore.
    BeamCvarOverride(const char* name, const char* value) : m_cvar(FindCvar(name)) {
        EXPECT_NE(m_cvar, nullptr) << name;
        if (!m_cvar) return;
        // The old text is copied into a std::string before SetFromString replaces the value it was
        // read from.
        m_previous = m_cvar->GetString();
        m_cvar->SetFromString(value);
    }
    // Runs when the scope ends, also when a failed ASSERT returns early from the test, so the next
    // test starts with the old value.
    ~BeamCvarOverride() {
        if (m_cvar) m_cvar->SetFromString(m_previous.c_str());
    }

private:
    Cvar* m_cvar;
    std::string m_previous;
};

class BeamTest : public TrailBeamRecordingFixture {
protected:
    void SetUp() override {
        TrailBeamRecordingFixture::SetUp();
        // A fatal ASSERT in the base SetUp only returns from that function, so the failure has to
        // be asked for here before the manager is built on m_render.shared.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(BeamManager::Init(m_render.shared));
        m_beams = BeamManager::Get();
        ASSERT_NE(m_beams, nullptr);
        // With the camera at the origin a sort distance is simply the squared length of the beam's
        // midpoint, which is what the expected distances below are worked out from.
        m_camera.m_position = Vec3{0, 0, 0};
        GetScene().m_viewCameras[0] = &m_camera;
    }
    // Undoes SetUp in reverse order. The scene points at m_camera, a member of this fixture, so
    // the fixed camera goes back in before the fixture is destroyed.
    void TearDown() override {
        GetScene().m_viewCameras[0] = &GetScene().GetFixedCamera();
        BeamManager::Shutdown();
        EXPECT_EQ(BeamManager::Get(), nullptr);
        TrailBeamRecordingFixture::TearDown();
    }

    // A flat beam (kind 1) stamped for this frame and seen by view set 0,
    // from (0, 0, z) to (2, 0, z).
    int32_t FlatBeam(float z, uint32_t seen = 1u) {
        const int32_t id = m_beams->CreateBeamOfKind(false, 0);
        EXPECT_GE(id, 0);
        m_beams->UpdateBeam(Vec3{0, 0, z}, Vec3{2, 0, z}, 0.5f, id);
        BeamSlot* slot = m_beams->GetBeam(id);
        // The bytes from the top are alpha 0x80, red 0xFF, green 0x40 and blue 0x20. They arrive
        // in the instance data as 1, 64/255, 32/255 and 128/255, in the order red, green, blue,
        // alpha.
        slot->color = 0x80FF4020u;
        // Draw accepts only a stamp equal to the counter it finds, and it moves the counter on
        // afterwards. The beam therefore shows in one drawn frame unless it is stamped again.
        slot->frameStamp = m_beams->GetFrameCounter();
        SeeSceneItem(slot->sceneItem, seen);
        return id;
    }
    // The next frame: an empty queue and the scratch blocks from the first.
    void NextFrame() {
        // The manager's frame counter is not touched here, as only Draw advances it. Without the
        // clearing, the object counts of one frame would include those of the frame before.
        rend::ClearRenderQueue();
        m_render.shared.scratch.BeginFrame();
    }
    static const rend::RenderObject& Object(uint32_t i) { return *rend::GetRenderObject(i); }
    static const rend::MaterialParam* Data(const rend::RenderObject& object) {
        return rend::MaterialInstance::FindParam(rend::PARAM_InstanceData, object.instance);
    }

    BeamManager* m_beams = nullptr;
    Camera m_camera;
};

// Bits 0 and 3 of the seen mask belong to view set 0 and bit 6 to view set 1. A beam needs both a
// current stamp and a bit of set 0, so each failing case takes away just one of the two.
TEST_F(BeamTest, AFrameDrawsTheBeamsStampedForItThatTheFirstViewSetSees) {
    struct Case {
        const char* name;
        bool stamped;
        uint32_t seen;
        uint32_t objects;
    } cases[] = {
        {"stamped and seen", true, 1u, 1}, {"seen in wrap copy 3", true, 1u << 3, 1},
        {"stamp lapsed", false, 1u, 0},    {"seen by view set 1 only", true, 1u << 6, 0},
        {"not seen", true, 0u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextFrame();
        const int32_t id = FlatBeam(3.0f, c.seen);
        if (!c.stamped) m_beams->GetBeam(id)->frameStamp = m_beams->GetFrameCounter() - 1;
        const uint32_t frame = m_beams->GetFrameCounter();
        m_beams->Draw();
        // The counter moves on even in the cases that draw nothing, because a slot is in use.
        EXPECT_EQ(m_beams->GetFrameCounter(), frame + 1);
        ASSERT_EQ(rend::GetRenderObjectCount(), c.objects);
        if (c.objects) {
            const rend::RenderObject& object = Object(0);
            EXPECT_EQ(object.instance->material->pattern->name, "flatbeam");
            EXPECT_EQ(object.geometry, m_render.shared.spriteGeometry);
            EXPECT_EQ(object.count, 6u);
            EXPECT_EQ(object.wrapIndex, 0u);
            EXPECT_EQ(rend::GetRenderObjectDistance(0), 1.0f + 9.0f); // the midpoint (1, 0, 3)
            const rend::MaterialParam* data = Data(object);
            ASSERT_NE(data, nullptr);
            ASSERT_EQ(data->GetArrayCount(), 3u);
            // A beam takes three rows: its start with the width in w, its end with the intensity
            // in w, and its colour as fractions of 255.
            const rend::Vector4* rows = data->GetRows();
            EXPECT_EQ(rows[0].z, 3.0f);
            EXPECT_EQ(rows[0].w, 0.5f); // width
            EXPECT_EQ(rows[1].x, 2.0f);
            EXPECT_EQ(rows[1].w, 1.0f); // intensity
            EXPECT_FLOAT_EQ(rows[2].x, 1.0f);
            EXPECT_FLOAT_EQ(rows[2].y, 64.0f / 255.0f);
            EXPECT_FLOAT_EQ(rows[2].z, 32.0f / 255.0f);
            EXPECT_FLOAT_EQ(rows[2].w, 128.0f / 255.0f);
        }
        // The slot is given back so that the next case finds only its own beam.
        m_beams->ReleaseBeam(id);
    }
}

TEST_F(BeamTest, AFiredBeamDrawsOnceAndItsSlotIsFreeAfterThatFrame) {
    const int32_t id = m_beams->FireBeam(Vec3{0, 0, 1}, Vec3{0, 0, 5});
    ASSERT_GE(id, 0);
    const BeamSlot& slot = *m_beams->GetBeam(id);
    EXPECT_EQ(slot.kind, kBeamFlatFired);
    EXPECT_EQ(slot.color, kFiredBeamColor);
    EXPECT_EQ(slot.width, 1.0f);
    // Owned by the manager: a user's release does not free it under the draw.
    m_beams->ReleaseBeam(id);
    ASSERT_NE(m_beams->GetBeam(id), nullptr);
    m_beams->Draw();
    ASSERT_EQ(rend::GetRenderObjectCount(), 1u);
    EXPECT_EQ(rend::GetPinBits(Object(0).instance->pins, rend::PIN_User0), 1u);
    EXPECT_EQ(m_beams->GetBeam(id), nullptr);
    EXPECT_EQ(m_beams->GetSlotsInUse(), 0u);

    NextFrame();
    const uint32_t frame = m_beams->GetFrameCounter();
    m_beams->Draw(); // no slot in use: nothing at all
    EXPECT_EQ(rend::GetRenderObjectCount(), 0u);
    EXPECT_EQ(m_beams->GetFrameCounter(), frame);
}

// The limit counts beams fired since the last Draw, which frees their slots and sets the count
// back to zero. The 128 beams fill only part of the 1024 slots, so the -1 comes from this limit
// and not from a lack of slots.
TEST_F(BeamTest, FiringStopsAt128BeamsAFrameAndWhileGDrawBeamsIsZero) {
    for (uint32_t i = 0; i < kMaxFiredBeams; ++i) ASSERT_GE(m_beams->FireBeam(Vec3{}, Vec3{1, 0, 0}), 0) << i;
    EXPECT_EQ(m_beams->FireBeam(Vec3{}, Vec3{1, 0, 0}), -1);
    m_beams->Draw();
    EXPECT_EQ(m_beams->GetSlotsInUse(), 0u);
    EXPECT_EQ(m_beams->GetFiredCount(), 0u);
    {
        BeamCvarOverride off("g_drawBeams", "0");
        EXPECT_EQ(m_beams->FireBeam(Vec3{}, Vec3{1, 0, 0}), -1);
        // A user's beam can still be created while drawing is off. The switched-off Draw leaves
        // the counter alone, so this stamp is still current for the Draw after the scope, which
        // shows the beam.
        FlatBeam(1.0f);
        NextFrame();
        const uint32_t frame = m_beams->GetFrameCounter();
        m_beams->Draw();
        EXPECT_EQ(rend::GetRenderObjectCount(), 0u);
        EXPECT_EQ(m_beams->GetFrameCounter(), frame);
    }
    m_beams->Draw();
    EXPECT_EQ(rend::GetRenderObjectCount(), 1u);
}

TEST_F(BeamTest, SeventyBeamsOfAKindMakeOneDrawAndTheSeventyFirstASecond) {
    for (int i = 0; i < 71; ++i) FlatBeam(float(i));
    m_beams->Draw();
    ASSERT_EQ(rend::GetRenderObjectCount(), 2u);
    EXPECT_EQ(m_beams->GetInstanceCount(kBeamFlat), 2u);
    // Beam i's midpoint is (1, 0, i): the sort distance is the batch's mean.
    float sum = 0.0f;
    // Each term is a squared distance, 1 + i * i. The sum is 111965, so the first batch sorts at
    // 1599.5, while the beam left over sorts at its own 4901.
    for (int i = 0; i < 70; ++i) sum += 1.0f + float(i * i);
    const struct {
        uint32_t beams;
        float distance;
    } want[] = {{70, sum / 70.0f}, {1, 1.0f + 70.0f * 70.0f}};
    for (uint32_t b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(Object(b).instance, m_beams->GetInstance(kBeamFlat, b));
        // Six indices and three data rows per beam make 420 indices and 210 rows for the full
        // batch, and 6 and 3 for the second.
        EXPECT_EQ(Object(b).count, want[b].beams * 6u);
        EXPECT_EQ(Data(Object(b))->GetArrayCount(), want[b].beams * 3u);
        EXPECT_FLOAT_EQ(rend::GetRenderObjectDistance(b), want[b].distance);
    }
}

TEST_F(BeamTest, LaserBeamsDrawSeventyTubesFromTheLaserGeometry) {
    const rend::Geometry* laser = m_beams->GetLaserGeometry();
    ASSERT_NE(laser, nullptr);
    // The geometry holds a whole batch of 70 tubes, each with 84 vertices and 216 indices.
    EXPECT_EQ(laser->VertexCount(), 5880u);
    EXPECT_EQ(laser->IndexCount(), 15120u);
    EXPECT_EQ(laser->FormatWord(), kLaserGeometryFormat);
    for (int i = 0; i < 70; ++i) {
        const int32_t id = m_beams->CreateBeam();
        ASSERT_GE(id, 0);
        BeamSlot* slot = m_beams->GetBeam(id);
        EXPECT_EQ(slot->kind, kBeamLaser);
        EXPECT_EQ(slot->intensity, 1.0f);
        m_beams->UpdateBeam(Vec3{0, float(i), 0}, Vec3{1, float(i), 0}, 0.2f, id);
        // UpdateBeam is given only the ends and the width, so the stamp and the visibility are set
        // by hand, as FlatBeam does.
        slot->frameStamp = m_beams->GetFrameCounter();
        SeeSceneItem(slot->sceneItem, 1u);
    }
    m_beams->Draw();
    ASSERT_EQ(rend::GetRenderObjectCount(), 1u);
    EXPECT_EQ(Object(0).instance->material->pattern->name, "laserbeam");
    EXPECT_EQ(Object(0).geometry, laser);
    EXPECT_EQ(Object(0).count, 70u * kLaserTubeIndices);
}

TEST_F(BeamTest, SplitScreenShowsBeamsInTheFirstViewSetOnly) {
    BeamCvarOverride split("r_splitScreenMode", "1");
    // With a single view set in use, the zero expected for the second list would prove nothing.
    ASSERT_EQ(rend::ViewSetsInUse(), 2u);
    // The beam is marked as seen by both view sets, so its absence from the second list is not a
    // matter of visibility.
    FlatBeam(2.0f, 1u | (1u << 6));
    m_beams->Draw();
    EXPECT_EQ(rend::GetPassList(rend::PassListIndex(rend::PASS_Transparency, 0, 0)).count, 1u);
    EXPECT_EQ(rend::GetPassList(rend::PassListIndex(rend::PASS_Transparency, 0, 1)).count, 0u);
}

TEST_F(BeamTest, SlotsRunOutAt1024AndBadIdsAreIgnored) {
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < kMaxBeams; ++i) ids.push_back(m_beams->AllocSlot());
    EXPECT_EQ(ids.back(), int32_t(kMaxBeams) - 1);
    EXPECT_EQ(m_beams->CreateBeam(), -1);
    EXPECT_EQ(m_beams->FireBeam(Vec3{}, Vec3{1, 0, 0}), -1);
    // The ids cover negative values, the first one past the end and one far beyond it.
    for (const int32_t bad : {-1, -7, int32_t(kMaxBeams), 5000}) {
        m_beams->ReleaseBeam(bad);
        m_beams->UpdateBeam(Vec3{}, Vec3{}, 1.0f, bad);
        EXPECT_EQ(m_beams->GetBeam(bad), nullptr);
    }
    // A second release of one id frees one slot, not two.
    m_beams->ReleaseBeam(ids[10]);
    m_beams->ReleaseBeam(ids[10]);
    EXPECT_EQ(m_beams->GetSlotsInUse(), kMaxBeams - 1);
    // The released slot is the only free one, so it must come back. The -1 that follows shows that
    // the double release did not put it on offer twice.
    EXPECT_EQ(m_beams->AllocSlot(), ids[10]);
    EXPECT_EQ(m_beams->AllocSlot(), -1);
}

// Each axis takes its own minimum and maximum of the two ends, which come unsorted here, and the
// full width is added on both sides. On x, -4 - 0.5 gives -4.5 and 1 + 0.5 gives 1.5.
TEST_F(BeamTest, UpdateGivesTheSceneItemTheBoxAroundBothEnds) {
    const int32_t id = m_beams->CreateBeam();
    m_beams->UpdateBeam(Vec3{1, 2, 3}, Vec3{-4, 5, 6}, 0.5f, id);
    const SceneItem* item = GetScene().GetItem(m_beams->GetBeam(id)->sceneItem);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_box.min, (Vec3{-4.5f, 1.5f, 2.5f}));
    EXPECT_EQ(item->m_box.max, (Vec3{1.5f, 5.5f, 6.5f}));
}

} // namespace
} // namespace kyv::test

#endif
