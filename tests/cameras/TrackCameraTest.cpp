// The track and angle cameras following entities and bones, and the table of
// relative camera offsets with its file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "CameraWorldFixture.h"
#include "cameras/RelativeCameras.h"
#include "cameras/TrackCamera.h"

namespace kyv::camtest {
namespace {

constexpr float kTrackPi = 3.14159265f;

Quat TrackAbout(const Vec3& axis, float degrees) { return Quat::FromAxisAngle(axis, degrees * kTrackPi / 180.0f); }

// Sets cam_fixedUp for one test and puts it back.
class FixedUpSetting {
public:
    explicit FixedUpSetting(int32_t value) : m_cvar(FindCvar("cam_fixedUp")), m_old(m_cvar ? m_cvar->GetInt() : 1) {
        if (m_cvar) m_cvar->SetInt(value);
    }
    ~FixedUpSetting() {
        if (m_cvar) m_cvar->SetInt(m_old);
    }

private:
    Cvar* m_cvar;
    int32_t m_old;
};

using TrackCameraTest = CameraWorldFixture;

TEST_F(TrackCameraTest, TheAimTextChoosesEntityAndBone) {
    // The truck stands turned and moved: its roof bone and its origin differ.
    ai::BaseEntity* truck = SpawnTruck("truck", TrackAbout({0, 1, 0}, 90.0f), {10.0f, 0.0f, -5.0f});
    ASSERT_NE(truck, nullptr);
    const int32_t roof = truck->FindBone("Roof");
    ASSERT_GT(roof, 0);
    const Vec3 origin = truck->GetWorldPosition();
    const Vec3 roofTop = truck->GetBoneWorldTransform(roof).GetTranslation();
    ASSERT_FALSE(Vec3Near(origin, roofTop));

    // The marker stands at (0, 5, 0) turned a quarter about X: its Y axis is
    // world +Z and its Z axis world -Y.
    const Quat tilt = TrackAbout({1, 0, 0}, 90.0f);
    const Vec3 eye{0.0f, 5.0f, 0.0f};
    struct Case {
        const char* aim;
        bool tracks;
        Vec3 lookAt;
        const char* error;
    };
    const Case cases[] = {
        {"truck:Roof", true, roofTop, nullptr},
        {"truck", true, origin, nullptr},
        {"truck:Mast", true, origin, "TrackCamera::SetCameraEntity: invalid joint name 'Mast' for entity 'truck'"},
        {"nobody:Roof", false, eye + tilt.RotateVector({0, 0, 1}), nullptr},
        {"", false, eye + tilt.RotateVector({0, 0, 1}), nullptr},
    };
    int32_t markers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aim);
        m_log->Clear();
        const std::string name = "marker" + std::to_string(++markers);
        CameraEntity* marker = SpawnCamera(name.c_str(), c.aim, tilt, eye);
        ASSERT_NE(marker, nullptr);
        TrackCamera camera;
        camera.m_position = {1.0f, 2.0f, 3.0f};
        camera.SetCameraEntity(marker);
        EXPECT_EQ(camera.GetCameraEntity(), marker);
        EXPECT_EQ(camera.m_targetEntity, c.tracks ? truck->m_id : ai::kNoEntity);
        // Before the first update: up the marker's Y axis, looking along its
        // Z axis from where the camera stands.
        EXPECT_TRUE(Vec3Near(camera.m_up, {0.0f, 0.0f, 1.0f}));
        EXPECT_TRUE(Vec3Near(camera.m_target, Vec3{1.0f, 2.0f, 3.0f} + tilt.RotateVector({0, 0, 1})));
        camera.m_changed = 0;
        camera.Update();
        EXPECT_TRUE(Vec3Near(camera.m_position, eye));
        EXPECT_TRUE(Vec3Near(camera.m_target, c.lookAt));
        EXPECT_TRUE(Vec3Near(camera.m_up, {0.0f, 1.0f, 0.0f}));
        EXPECT_EQ(camera.m_changed, 1);
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.error ? 1 : 0) << ::testing::PrintToString(m_log->Lines());
        if (c.error) {
            EXPECT_TRUE(m_log->Has(LOG_ERROR, c.error));
        }
    }
}

TEST_F(TrackCameraTest, FixedUpAndTheLossOfTheEntities) {
    ai::BaseEntity* truck = SpawnTruck("truck", TrackAbout({0, 0, 1}, 90.0f), {0.0f, 0.0f, 20.0f});
    CameraEntity* marker = SpawnCamera("marker", "truck", Quat::Identity(), {0.0f, 2.0f, 0.0f});
    ASSERT_NE(truck, nullptr);
    ASSERT_NE(marker, nullptr);
    const RelativeCameraEntry entry{{0.0f, -1.0f, -4.0f}, {0.0f, 0.0f, 0.0f}};
    for (int32_t fixedUp : {1, 0}) {
        SCOPED_TRACE(fixedUp);
        FixedUpSetting setting(fixedUp);
        TrackCamera track;
        track.SetCameraEntity(marker);
        track.SetUp({1.0f, 1.0f, 0.0f});
        track.Update();
        // Off, the track camera keeps whatever up it has.
        EXPECT_TRUE(Vec3Near(track.m_up, fixedUp ? Vec3{0, 1, 0} : Vec3{0.7071068f, 0.7071068f, 0}));

        AngleCamera angle;
        angle.TrackObject(truck);
        angle.SetRelativeEntry(&entry);
        angle.Update();
        // Off, the angle camera rolls with its target (turned a quarter about Z:
        // its Y axis is world -X).
        EXPECT_TRUE(Vec3Near(angle.m_up, fixedUp ? Vec3{0, 1, 0} : Vec3{-1, 0, 0}));
    }

    // A camera entity that no longer resolves leaves eye and target alone;
    // the world up still comes back while the setting is on.
    TrackCamera track;
    track.SetCameraEntity(marker);
    track.Update();
    const Vec3 eye = track.m_position, lookAt = track.m_target;
    marker->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(track.GetCameraEntity(), nullptr);
    track.m_position = eye + Vec3{0, 0, 1};
    track.SetUp({0.0f, 0.0f, 1.0f});
    track.Update();
    EXPECT_TRUE(Vec3Near(track.m_position, eye + Vec3{0, 0, 1}));
    EXPECT_TRUE(Vec3Near(track.m_target, lookAt));
    EXPECT_TRUE(Vec3Near(track.m_up, {0.0f, 1.0f, 0.0f}));
}

TEST_F(TrackCameraTest, StartsAsAPlainViewAndMovesOnlyWithItsCameraEntity) {
    const Cvar* fixedUp = FindCvar("cam_fixedUp");
    ASSERT_NE(fixedUp, nullptr);
    EXPECT_EQ(fixedUp->GetType(), CVAR_INT);
    EXPECT_STREQ(fixedUp->GetDefault(), "1");
    EXPECT_EQ(fixedUp->GetFlags(), uint32_t(CVAR_SAVED));
    EXPECT_EQ(fixedUp->m_min.i, INT32_MIN);
    EXPECT_EQ(fixedUp->m_max.i, INT32_MAX);

    const TrackCamera fresh;
    EXPECT_FLOAT_EQ(fresh.m_aspect, 1.3333334f);
    EXPECT_FLOAT_EQ(fresh.m_fov, 0.7853982f);
    EXPECT_EQ(fresh.m_nearPlane, 1.0f);
    EXPECT_EQ(fresh.m_farPlane, 2000.0f);
    EXPECT_TRUE(Vec3Near(fresh.m_position, {0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(Vec3Near(fresh.m_target, {1.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(Vec3Near(fresh.m_up, {0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(fresh.m_changed, 1);
    EXPECT_EQ(fresh.m_cameraEntity, ai::kNoEntity);
    EXPECT_EQ(fresh.m_targetEntity, ai::kNoEntity);
    EXPECT_EQ(fresh.m_targetBone, 0);

    // A live target alone moves nothing: the eye comes from the camera
    // entity. Only the world up comes back, and only while the setting is on.
    ai::BaseEntity* truck = SpawnTruck("truck", Quat::Identity(), {4.0f, 0.0f, 4.0f});
    ASSERT_NE(truck, nullptr);
    for (int32_t setting : {0, 1}) {
        SCOPED_TRACE(setting);
        FixedUpSetting scope(setting);
        TrackCamera camera;
        camera.TrackObject(truck);
        camera.m_position = {1.0f, 2.0f, 3.0f};
        camera.m_target = {1.0f, 2.0f, 9.0f};
        camera.m_up = {0.0f, 0.0f, 1.0f};
        camera.m_changed = 0;
        camera.Update();
        EXPECT_TRUE(Vec3Near(camera.m_position, {1.0f, 2.0f, 3.0f}));
        EXPECT_TRUE(Vec3Near(camera.m_target, {1.0f, 2.0f, 9.0f}));
        EXPECT_TRUE(Vec3Near(camera.m_up, setting ? Vec3{0, 1, 0} : Vec3{0, 0, 1}));
        EXPECT_EQ(camera.m_changed, setting);
    }
}

TEST_F(TrackCameraTest, TheAngleCameraKeepsItsOffsetsTurnedWithTheTarget) {
    // A quarter turn about Y takes the truck's -Z (its front) to world -X.
    ai::BaseEntity* truck = SpawnTruck("truck", TrackAbout({0, 1, 0}, 90.0f), {5.0f, 1.0f, 5.0f});
    ASSERT_NE(truck, nullptr);
    const Quat r = truck->GetWorldRotation();
    const Vec3 p = truck->GetWorldPosition();
    AngleCamera angle;
    angle.m_position = {7.0f, 7.0f, 7.0f};
    angle.m_target = {8.0f, 8.0f, 8.0f};

    // Without an entry, or without a target, nothing moves.
    angle.Update();
    angle.TrackObject(truck);
    angle.Update();
    EXPECT_TRUE(Vec3Near(angle.m_position, {7.0f, 7.0f, 7.0f}));
    EXPECT_EQ(angle.GetTarget(), truck);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0); // the truck has a skeleton

    // Behind and above: the eye at P - Dist R, the look-at point P - Focus R.
    const RelativeCameraEntry chase{{0.0f, -2.0f, -6.0f}, {0.0f, 0.0f, 3.0f}};
    angle.SetRelativeEntry(&chase);
    angle.Update();
    EXPECT_TRUE(Vec3Near(angle.m_position, p - r.RotateVector(chase.dist)));
    EXPECT_TRUE(Vec3Near(angle.m_target, p - r.RotateVector(chase.focus)));
    EXPECT_TRUE(Vec3Near(angle.m_position, {5.0f + 6.0f, 3.0f, 5.0f}, 1e-3f));

    // An entry without Focus looks at the bone itself.
    const RelativeCameraEntry noFocus{{1.0f, 0.0f, 0.0f}, {}};
    angle.SetRelativeEntry(&noFocus);
    angle.Update();
    EXPECT_TRUE(Vec3Near(angle.m_target, p));

    // An entity without a skeleton is tracked with a message; none lets go.
    ai::BaseEntity* plain = Spawn(m_plainDef, "post");
    ASSERT_NE(plain, nullptr);
    angle.TrackObject(plain);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "AngleCamera::TrackObject: bad bone index (0) for entity 'post'"));
    EXPECT_EQ(angle.GetTarget(), plain);
    TrackCamera track;
    track.TrackObject(plain);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "TrackCamera::TrackObject: bad bone index (0) for entity 'post'"));
    EXPECT_EQ(track.m_targetEntity, plain->m_id);
    angle.TrackObject(nullptr);
    EXPECT_EQ(angle.GetTarget(), nullptr);
}

class RelativeCamerasTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CreateLogDispatcher(); }
    bool LoadText(const std::string& text) { return m_table.LoadFromMemory(text.data(), text.size(), "cams.xml"); }

    test::LogCapture m_log{LOG_ALL};
    RelativeCameraContainer m_table;
};

TEST_F(RelativeCamerasTest, EntriesTheirOffsetsAndDuplicates) {
    ASSERT_TRUE(LoadText("<?xml version=\"1.0\"?>\n"
                         "<relativecameras>\n"
                         "  <Camera Name=\"full\" Dist=\"1 2 3\" Focus=\"4 5 6\"/>\n"
                         "  <CAMERA name=\"noFocus\" DIST=\"1 2 3\"/>\n"
                         "  <Camera Name=\"noDist\" Focus=\"0 0 -9\"/>\n"
                         "  <Camera Name=\"short\" Dist=\"7 8\" Focus=\"x\"/>\n"
                         "  <Camera Name=\"notFinite\" Dist=\"nan 1 inf\" Focus=\"1e40 -1e40 2\"/>\n"
                         "  <Camera Dist=\"1 1 1\"/>\n"
                         "  <Other Name=\"other\" Dist=\"1 1 1\"/>\n"
                         "  <Camera Name=\"twice\" Dist=\"1 1 1\"/>\n"
                         "  <Camera Name=\"twice\" Dist=\"2 2 2\"/>\n"
                         "</relativecameras>\n"));
    struct Case {
        const char* name;
        Vec3 dist, focus;
    };
    const Case cases[] = {
        {"full", {1, 2, 3}, {4, 5, 6}}, {"noFocus", {1, 2, 3}, {0, 0, 0}}, {"noDist", {0, 0, 0}, {0, 0, -9}},
        {"short", {7, 8, 0}, {0, 0, 0}}, {"notFinite", {0, 1, 0}, {0, 0, 2}}, {"", {1, 1, 1}, {0, 0, 0}},
        {"twice", {2, 2, 2}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RelativeCameraEntry* entry = m_table.Get(c.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(Vec3Near(entry->dist, c.dist));
        EXPECT_TRUE(Vec3Near(entry->focus, c.focus));
    }
    EXPECT_EQ(m_table.GetCount(), std::size(cases));
    EXPECT_EQ(m_table.Get("other"), nullptr);
    EXPECT_EQ(m_table.Get("FULL"), nullptr); // names compare byte for byte
    EXPECT_EQ(m_table.Get(nullptr), nullptr);
    EXPECT_EQ(m_log.Count(LOG_ERROR), 1);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Duplicated camera entry in cams.xml"));

    // A document that cannot be read, or another root, leaves the table empty.
    EXPECT_FALSE(LoadText("<RelativeCameras><Camera Name=\"a\""));
    EXPECT_EQ(m_table.GetCount(), 0u);
    ASSERT_TRUE(LoadText("<RelativeCameras><Camera Name=\"a\"/></RelativeCameras>"));
    EXPECT_FALSE(LoadText("<Cameras><Camera Name=\"a\"/></Cameras>"));
    EXPECT_EQ(m_table.GetCount(), 0u);
    ASSERT_TRUE(LoadText("<RelativeCameras><Camera Name=\"a\"/></RelativeCameras>"));
    EXPECT_TRUE(m_table.Load(nullptr));
    EXPECT_EQ(m_table.GetCount(), 0u);
}

TEST_F(RelativeCamerasTest, TheBundledFileHoldsTheGamesEntries) {
    const std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/")) +
                             "/data/cameras/relative_cams.xml";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_TRUE(LoadText(text.str()));
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0);
    for (const char* name : {"fps9", "turret1", "chase_high"}) EXPECT_NE(m_table.Get(name), nullptr) << name;
    // The cabin eye is over the roof of the truck's cabin model (its closed
    // box reaches 1.1 above the root), the high chase camera behind and
    // above the truck (it faces -Z): eye = -Dist for an unturned truck.
    EXPECT_GT(-m_table.Get("fps9")->dist.y, 1.1f);
    EXPECT_GT(-m_table.Get("chase_high")->dist.y, 2.0f);
    EXPECT_GT(-m_table.Get("chase_high")->dist.z, 2.0f);
}

} // namespace
} // namespace kyv::camtest
