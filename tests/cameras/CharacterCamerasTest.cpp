// The on-foot character camera (field of view smoothing, shoulder offsets,
// head bob, the death camera's approach) and the in-cabin camera of the
// drive test truck, with and without a cabin entity.
#include <gtest/gtest.h>

#include <cmath>

#include "cameras/OnFootCharacter.h"
#include "physics/PhysicsVehicle.h"
#include "tests/cameras/CameraWorldFixture.h"
#include "tests/cameras/GameCamerasFixture.h"
#include "tests/cameras/TestCharacter.h"
#include "tests/support/GameTestSupport.h"

namespace kyv::camtest {
namespace {

// A thirty-second of a second is exact in binary, so 32 frames add up to one second with no
// rounding drift.
constexpr float kCharFrame = 1.0f / 32.0f;
constexpr float kCharRadians = 3.14159265f / 180.0f;

class CharacterCamerasTest : public GameCamerasFixture {
protected:
    // The character is placed and its scope created before mode 6 is switched on, so the camera
    // has a character from its first frame. The last assertion stops a test early if the switch
    // led to another mode.
    void SetUp() override {
        GameCamerasFixture::SetUp();
        m_character.m_position = Vec3(0.0f, 0.0f, 0.0f);
        m_character.m_forward = Vec3(0.0f, 0.0f, 1.0f);
        m_scope = std::make_unique<TestCharacterScope>(&m_character);
        ASSERT_TRUE(Switch("6"));
        ASSERT_EQ(m_cameras.m_modeKind, kCameraCharacter);
    }
    // The scope holds a pointer to m_character, so it ends here, before the base fixture takes the
    // cameras down.
    void TearDown() override {
        m_scope.reset();
        GameCamerasFixture::TearDown();
    }
    // The eye after one frame from an unseeded distance.
    Vec3 FirstEye() {
        // Without this reset a second call in the same test would go on from the distance the
        // first one left.
        m_cameras.m_characterDistance = -1.0f;
        m_cameras.UpdateCharacterCamera(kCharFrame);
        return m_cameras.m_characterCamera->m_position;
    }

    TestCharacter m_character;
    std::unique_ptr<TestCharacterScope> m_scope;
};

// Each frame keeps 1 - 4.6/32 = 0.85625 of the gap between the current angle and 30 degrees. From
// 75 degrees the gap is 45, so frame 1 gives about 68.5 degrees, frame 16 about 33.8 and frame 64
// about 30.002. The camera's own m_fov is checked against the same angle put through
// CameraFovFromRadians.
TEST_F(CharacterCamerasTest, AimingNarrowsTheFieldOfViewSmoothlyTo30Degrees) {
    m_character.m_aiming = true;
    ASSERT_NEAR(m_cameras.m_characterFov, 75.0f * kCharRadians, 1e-5f);
    const float keep = 1.0f - 4.6f * kCharFrame;
    float previous = m_cameras.m_characterFov;
    for (int frame = 1; frame <= 64; ++frame) {
        m_cameras.UpdateCharacterCamera(kCharFrame);
        const float fov = m_cameras.m_characterFov;
        // Strictly less on each frame: the angle may neither stall nor swing back on its way down.
        ASSERT_LT(fov, previous) << frame;
        previous = fov;
        if (frame == 1 || frame == 16 || frame == 64) {
            SCOPED_TRACE(frame);
            EXPECT_NEAR(fov, (30.0f + 45.0f * std::pow(keep, float(frame))) * kCharRadians, 1e-4f);
            EXPECT_NEAR(m_cameras.m_characterCamera->m_fov, CameraFovFromRadians(fov), 1e-6f);
        }
    }
    EXPECT_NEAR(m_cameras.m_characterFov, 30.0f * kCharRadians, 0.1f * kCharRadians);
    // No time, no change.
    m_cameras.UpdateCharacterCamera(0.0f);
    // Compared without a tolerance, because a step of zero seconds must add nothing at all to the
    // angle.
    EXPECT_EQ(m_cameras.m_characterFov, previous);
}

TEST_F(CharacterCamerasTest, ASidewaysOffsetBeyondTheDistanceIsCutToIt) {
    test::CvarScope dist("cam_charDist", "1.0");
    Vec3 cut;
    {
        // The inner block ends this override before the loop sets its own values for the same
        // variable.
        test::CvarScope side("cam_charHorOffs", "0.9");
        cut = FirstEye();
    }
    for (const char* side : {"1.2", "1.5"}) {
        SCOPED_TRACE(side);
        test::CvarScope wide("cam_charHorOffs", side);
        EXPECT_TRUE(Vec3Near(FirstEye(), cut, 1e-5f));
    }
    test::CvarScope narrow("cam_charHorOffs", "0.5");
    // This guards the loop above: if the offset had no effect at all, the equal eyes there would
    // prove nothing.
    EXPECT_FALSE(Vec3Near(FirstEye(), cut, 1e-3f));
    // The eye stays behind the character, to its right, at pivot height.
    EXPECT_LT(cut.z, 0.0f);
    EXPECT_GT(cut.x, 0.0f);
    EXPECT_NEAR(cut.y, 1.5f, 1e-4f);
}

// The bone stands away from the character's origin on each axis, so an eye that ignored it would
// fail. The height is the bone's 2.0 plus 1.5, and with the view along +x the eye has to lie at a
// smaller x than the bone.
TEST_F(CharacterCamerasTest, TheCameraLooksAlongTheViewDirectionFromTheCameraBone) {
    m_character.m_hasCameraBone = true;
    m_character.m_cameraBone = Vec3(5.0f, 2.0f, -3.0f);
    m_cameras.m_characterViewDir = Vec3(1.0f, 0.0f, 0.0f);
    const Vec3 eye = FirstEye();
    const Camera& camera = *m_cameras.m_characterCamera;
    EXPECT_LT(eye.x, 5.0f);
    EXPECT_NEAR(eye.y, 3.5f, 1e-4f);
    EXPECT_TRUE(Vec3Near(camera.GetDirection(), Vec3(1.0f, 0.0f, 0.0f), 1e-3f));
}

// Positive yaw turns -z towards +x and positive pitch raises the view. Pitch is held between 45
// degrees down and 48 up: a request for 80 ends at 48, one for -70 at -45. The limit also applies
// to a turn of zero, so a view that starts about 89 degrees down is brought back to 45 with its
// heading kept. A zero vector counts as -z, which is why its quarter turn ends at +x.
TEST_F(CharacterCamerasTest, TurningTheViewTurnsAboutTheUpAxisWithinTheVerticalLimits) {
    struct Case {
        const char* what;
        Vec3 from;
        float yawDegrees;
        float pitchDegrees;
        Vec3 expected;
    };
    const float up48 = 48.0f * kCharRadians;
    const float down45 = 45.0f * kCharRadians;
    const Case cases[] = {
        {"a quarter to the right", Vec3(0.0f, 0.0f, -1.0f), 90.0f, 0.0f, Vec3(1.0f, 0.0f, 0.0f)},
        {"a quarter to the left", Vec3(0.0f, 0.0f, -1.0f), -90.0f, 0.0f, Vec3(-1.0f, 0.0f, 0.0f)},
        {"up within the limit", Vec3(0.0f, 0.0f, -1.0f), 0.0f, 30.0f,
         Vec3(0.0f, std::sin(30.0f * kCharRadians), -std::cos(30.0f * kCharRadians))},
        {"up held at cam_charVertAngUp", Vec3(0.0f, 0.0f, -1.0f), 0.0f, 80.0f,
         Vec3(0.0f, std::sin(up48), -std::cos(up48))},
        {"down held at cam_charVertAngDown", Vec3(1.0f, 0.0f, 0.0f), 0.0f, -70.0f,
         Vec3(std::cos(down45), -std::sin(down45), 0.0f)},
        {"a view past the limit comes back within it", Vec3(0.0f, -1.0f, -0.01f), 0.0f, 0.0f,
         Vec3(0.0f, -std::sin(down45), -std::cos(down45))},
        {"no direction turns from straight ahead", Vec3(0.0f, 0.0f, 0.0f), 90.0f, 0.0f,
         Vec3(1.0f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_cameras.m_characterViewDir = c.from;
        m_cameras.TurnCharacterView(c.yawDegrees * kCharRadians, c.pitchDegrees * kCharRadians);
        const Vec3 v = m_cameras.m_characterViewDir;
        EXPECT_NEAR(v.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(v.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(v.z, c.expected.z, 1e-4f);
    }
    // A turn that is no number leaves the view alone.
    m_cameras.m_characterViewDir = Vec3(0.0f, 0.0f, -1.0f);
    m_cameras.TurnCharacterView(std::nanf(""), 0.0f);
    m_cameras.TurnCharacterView(0.0f, INFINITY);
    // Exact comparison also catches a NaN that leaked into the view, since NaN equals nothing.
    EXPECT_EQ(m_cameras.m_characterViewDir.z, -1.0f);
    EXPECT_EQ(m_cameras.m_characterViewDir.x, 0.0f);
}

// At speed 10 the three angles are 1, -0.4 and 0.3 times the 1.4 degree peak, so the swing is not
// centred on zero. The bounds are uneven as well: with cl_bobangle at 7 they are 4 x 7 = 28
// degrees up and 7 x 7 = 49 down.
TEST_F(CharacterCamerasTest, TheHeadBobFollowsTheCycleAndStaysBounded) {
    const struct {
        float time, speed, degrees;
    } cases[] = {
        {100.2f, 0.0f, 0.0f},   {100.6f, 0.0f, 0.0f},  {100.2f, 10.0f, 1.4f},
        {100.6f, 10.0f, -0.56f}, {100.0f, 10.0f, 0.42f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " s at " << c.speed);
        GetGameTimer().SetGameTime(c.time);
        EXPECT_NEAR(HeadBobAngle(c.speed, 0.0f), c.degrees * kCharRadians, 2e-3f);
        // The same speed in the other argument gives the same angle, so the direction of walking
        // does not matter.
        EXPECT_NEAR(HeadBobAngle(0.0f, c.speed), c.degrees * kCharRadians, 2e-3f);
    }
    // However fast, within 4 x cl_bobangle up and 7 x cl_bobangle down.
    float highest = 0.0f, lowest = 0.0f;
    // The 80 steps run from 200.00 to 200.79 seconds, which is enough of the cycle to touch both
    // bounds at this speed.
    for (int step = 0; step < 80; ++step) {
        GetGameTimer().SetGameTime(200.0f + float(step) * 0.01f);
        const float angle = HeadBobAngle(5000.0f, 5000.0f);
        highest = std::max(highest, angle);
        lowest = std::min(lowest, angle);
    }
    EXPECT_NEAR(highest, 28.0f * kCharRadians, 1e-4f);
    EXPECT_NEAR(lowest, -49.0f * kCharRadians, 1e-4f);
    // A cycle of no length gives no bob rather than a division by zero.
    test::CvarScope cycle("cl_bobcycle", "0");
    EXPECT_EQ(HeadBobAngle(10.0f, 0.0f), 0.0f);
}

// The eye keeps 1 - 3/32 = 0.90625 of its gap each frame. It starts about 18.58 away, so one
// second leaves about 0.8, and the 400 frames after that bring it within the tolerance. The power
// formula holds because the body, and with it the wanted eye, stays still.
TEST_F(CharacterCamerasTest, TheDeathCameraClosesOnTheBodyAtItsRate) {
    m_character.m_dead = true;
    m_character.m_boxCentre = Vec3(0.0f, 1.0f, 0.0f);
    Camera& camera = *m_cameras.m_characterCamera;
    camera.m_position = Vec3(0.0f, 10.0f, -20.0f);
    camera.m_target = Vec3(0.0f, 0.0f, 0.0f);
    // Straight behind the body, as far as cam_charDist, above by cam_charVertOffs.
    const Vec3 wantedEye(0.0f, 2.5f, -3.001f);
    const Vec3 wantedTarget(0.0f, 1.5f, 0.0f);
    const float keep = 1.0f - 3.0f * kCharFrame;
    const float eyeGap = (camera.m_position - wantedEye).Length();
    for (int frame = 1; frame <= 32; ++frame) m_cameras.UpdateCharacterCamera(kCharFrame);
    EXPECT_NEAR((camera.m_position - wantedEye).Length(), eyeGap * std::pow(keep, 32.0f), 1e-3f);
    // Start, body and goal share x = 0, so the approach must not drift sideways.
    EXPECT_NEAR(camera.m_position.x, 0.0f, 1e-5f);
    for (int frame = 0; frame < 400; ++frame) m_cameras.UpdateCharacterCamera(kCharFrame);
    EXPECT_TRUE(Vec3Near(camera.m_position, wantedEye, 1e-3f));
    EXPECT_TRUE(Vec3Near(camera.m_target, wantedTarget, 1e-3f));
    EXPECT_NEAR(camera.m_fov, CameraFovFromDegrees(75.0f), 1e-6f);
}

class CabinCameraTest : public GameCamerasFixture {
protected:
    // The player is seated in the truck before mode 7 is switched on. The cabin definition is
    // prepared here but not spawned, because one test needs the truck without a cabin.
    void SetUp() override {
        GameCamerasFixture::SetUp();
        SeatPlayer(m_truck);
        ASSERT_TRUE(Switch("7"));
        m_cabinDef.m_name = "cabin_stand_in";
        m_cabinDef.m_class = ai::FindGameClass("BaseEntity");
    }
    // Spawns the cabin and links it to the truck by id. If the spawn fails the truck stays
    // unlinked and null is returned, so callers assert on the result before going on.
    ai::BaseEntity* GiveCabin() {
        ai::BaseEntity* cabin = m_container->GetEntity(
            m_container->SpawnEntity("cabin_stand_in", &m_cabinDef, "cabin", ai::kNoEntity, true));
        if (cabin != nullptr) m_truck->m_cabin = cabin->m_id;
        return cabin;
    }
    // Handed to SpawnEntity by address, so it is kept in the fixture, where it outlasts TearDown,
    // and not as a local of GiveCabin.
    ai::EntityDef m_cabinDef;
};

TEST_F(CabinCameraTest, WithoutACabinEntityTheCameraStaysWhereItWas) {
    Camera& camera = *m_cameras.m_defaultCamera;
    // These are copies, since the camera reference shows the live values that the update could
    // change.
    const Vec3 position = camera.m_position, target = camera.m_target;
    m_cameras.UpdateCabinCamera(kCharFrame);
    EXPECT_TRUE(Vec3Near(camera.m_position, position, 0.0f));
    EXPECT_TRUE(Vec3Near(camera.m_target, target, 0.0f));
    // Nor does an entry name the relative table lacks move it.
    ASSERT_NE(GiveCabin(), nullptr);
    test::CvarScope entry("cam_cabinRelative", "no_such_entry");
    m_cameras.UpdateCabinCamera(kCharFrame);
    EXPECT_TRUE(Vec3Near(camera.m_position, position, 0.0f));
    // A missing table entry leaves the mode at 7 too, unlike a missing player, which sends the
    // camera to mode 1.
    EXPECT_EQ(g_cvarCamMode.GetInt(), 7);
}

TEST_F(CabinCameraTest, TheCabinViewSitsInTheVehicleAndLeansIntoTheSteering) {
    ASSERT_NE(GiveCabin(), nullptr);
    Camera& camera = *m_cameras.m_defaultCamera;
    const Vec3 at = m_truck->GetWorldPosition();
    const Quat rotation = m_truck->GetWorldRotation();
    m_cameras.UpdateCabinCamera(kCharFrame);
    // The offsets are rotated with the truck and then subtracted, so their signs read backwards:
    // (0, -0.4, 0.3) puts the eye 0.4 above and 0.3 behind the truck's position, and (0, 0, -10)
    // puts the look-at point 10 ahead along its +z.
    EXPECT_TRUE(Vec3Near(camera.m_position, at - rotation.RotateVector(Vec3(0.0f, -0.4f, 0.3f)), 1e-4f));
    EXPECT_TRUE(Vec3Near(camera.m_target, at - rotation.RotateVector(Vec3(0.0f, 0.0f, -10.0f)), 1e-4f));
    EXPECT_TRUE(Vec3Near(camera.m_up, rotation.RotateVector(Vec3(0.0f, 1.0f, 0.0f)), 1e-3f));

    // Full lock: the look-at point swings round by cam_cabinSteerTerm
    // radians about the vehicle's up axis while the eye stays.
    m_truck->GetPhysicsVehicle()->m_steer = 1.0f;
    // The lean is smoothed, so 96 frames, three seconds, let it settle before the angle is
    // measured.
    for (int frame = 0; frame < 96; ++frame) m_cameras.UpdateCabinCamera(kCharFrame);
    const Vec3 straight = rotation.RotateVector(Vec3(0.0f, 0.0f, 10.0f));
    const Vec3 turned = camera.m_target - at;
    // The angle is taken at the truck's position, not at the eye, because the look-at offset is
    // measured from there.
    EXPECT_NEAR(std::acos(Dot(straight, turned) / (straight.Length() * turned.Length())), 0.45f, 1e-3f);
    EXPECT_TRUE(Vec3Near(camera.m_position, at - rotation.RotateVector(Vec3(0.0f, -0.4f, 0.3f)), 1e-4f));

    // Entering the cabin mode again starts from the vehicle's own rotation.
    ASSERT_TRUE(Switch("1"));
    ASSERT_TRUE(Switch("7"));
    m_truck->GetPhysicsVehicle()->m_steer = 0.0f;
    // A single frame must already look straight ahead. A lean kept from before the switch would
    // leave the look-at point up to about 4.5 units to the side, far outside the tolerance.
    m_cameras.UpdateCabinCamera(kCharFrame);
    EXPECT_TRUE(Vec3Near(camera.m_target, at - rotation.RotateVector(Vec3(0.0f, 0.0f, -10.0f)), 1e-4f));
}

// Looking back from the cabin runs the chase camera, and the cabin mode's
// camera shows its view.
TEST_F(CabinCameraTest, LookingBackFromTheCabinShowsTheChaseView) {
    ASSERT_NE(GiveCabin(), nullptr);
    test::CvarScope back("cam_vehBack", "1");
    // Runs the whole Update, which chooses between the cabin and chase views, and not
    // UpdateCabinCamera alone.
    for (int frame = 0; frame < 5; ++frame) m_cameras.Update(kCharFrame);
    const Camera& shown = *GetCurrentCamera();
    const VehicleCamera& chase = *m_cameras.m_vehicleCameras[0];
    EXPECT_EQ(&shown, m_cameras.m_defaultCamera.get());
    EXPECT_TRUE(Vec3Near(shown.m_position, chase.m_position, 0.0f));
    EXPECT_TRUE(Vec3Near(shown.m_target, chase.m_target, 0.0f));
    // The cabin eye sits 0.5 from the truck's position, so a distance above 2 shows that the view
    // really comes from outside.
    EXPECT_GT((shown.m_position - m_truck->GetWorldPosition()).Length(), 2.0f);
}

TEST_F(CabinCameraTest, TheCabinViewHidesTheBodyAndWithoutAPlayerFallsBackToFlying) {
    ai::BaseEntity* cabin = GiveCabin();
    ASSERT_NE(cabin, nullptr);
    m_cameras.UpdateCabinView(kCameraCabin);
    EXPECT_TRUE(m_truck->m_cabinView);
    m_cameras.UpdateCabinView(kCameraFly);
    EXPECT_FALSE(m_truck->m_cabinView);
    // The view events are posted, not sent at once, so they have to be delivered before the log
    // can be read. One value per change is expected: 1 on entering the cabin view and 0 on leaving
    // it.
    DeliverPosted();
    EXPECT_EQ(m_heard.Values(kCabinViewEvent), (std::vector<int32_t>{1, 0}));

    // The cabin is still linked here, so the lost player alone must cause the fall back to mode 1.
    m_logic.GetPlayers().GetSlot(0).m_entity = ai::kNoEntity;
    m_cameras.UpdateCabinCamera(kCharFrame);
    EXPECT_EQ(g_cvarCamMode.GetInt(), 1);
}

} // namespace
} // namespace kyv::camtest
