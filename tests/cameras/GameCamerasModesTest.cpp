// The camera manager's modes: which switches the mode cvar accepts, what
// each mode does on entering and what it announces, the presets and their
// text, the bindings of camera entities and targets, and the mouse wheel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "cameras/OnFootCharacter.h"
#include "core/Log.h"
#include "tests/cameras/CameraWorldFixture.h"
#include "tests/cameras/GameCamerasFixture.h"
#include "tests/cameras/TestCharacter.h"
#include "tests/support/GameTestSupport.h"

namespace kyv::camtest {
namespace {

// One bracket opens each vector in the preset text, so counting '(' counts vectors, two to a
// preset. The text must end in a null and must not be null itself.
int CountChar(const char* text, char c) {
    int count = 0;
    for (; *text; ++text) count += *text == c ? 1 : 0;
    return count;
}

// Each test starts with Init's switch already carried out and the event log emptied afterwards, so
// the event lists the tests expect hold only what they cause themselves.
class GameCamerasModesTest : public GameCamerasFixture {
protected:
    void SetUp() override {
        GameCamerasFixture::SetUp();
        // The switch Init asked for.
        m_cameras.SetMode();
        m_heard.m_events.clear();
    }
    // The place in the list decides the mode number: the first animated camera answers to mode 9,
    // the second to 10. The manager owns the camera; the returned pointer survives later additions
    // because the list holds pointers, but not UnloadAnimatedCameras.
    AnimatedCamera* AddAnimated(const char* name) {
        m_cameras.m_animated.push_back(std::make_unique<AnimatedCamera>());
        m_cameras.m_animated.back()->m_name.Assign(name);
        return m_cameras.m_animated.back().get();
    }
};

TEST_F(GameCamerasModesTest, AnimatedModesNeedTheirCameraAndNegativeModesAreRefused) {
    // With no animated camera loaded, 9 is refused just as -1 is. A refusal must leave both the
    // cvar's old value and the pending flag untouched.
    EXPECT_FALSE(g_cvarCamMode.SetFromString("9"));
    EXPECT_FALSE(g_cvarCamMode.SetFromString("-1"));
    EXPECT_EQ(g_cvarCamMode.GetInt(), 0);
    EXPECT_EQ(m_cameras.m_modeChangePending, 0);

    AnimatedCamera* flyby = AddAnimated("flyby");
    EXPECT_TRUE(g_cvarCamMode.SetFromString("9"));
    EXPECT_EQ(m_cameras.m_modeChangePending, 1);
    // Nothing changes before the next update carries the switch out.
    EXPECT_EQ(m_cameras.m_modeKind, kCameraFree);
    m_cameras.SetMode();
    EXPECT_EQ(m_cameras.m_modeKind, kCameraAnimated);
    EXPECT_EQ(GetCurrentCamera(), flyby);
    // Mode 10 would need a second animated camera, and only "flyby" is loaded.
    EXPECT_FALSE(g_cvarCamMode.SetFromString("10"));

    // Without a published manager every value passes.
    SetGameCameras(nullptr);
    EXPECT_TRUE(GameCameras::ValidateMode(&g_cvarCamMode, 0));
    // The fixture's manager is published again before TearDown shuts it down.
    SetGameCameras(&m_cameras);
}

TEST_F(GameCamerasModesTest, EveryAcceptedSwitchSendsOneKindEventAlsoForTheSameMode) {
    ASSERT_TRUE(Switch("1"));
    // The kind event is read without a call to DeliverPosted, which the cabin view test makes
    // before it reads its own events.
    EXPECT_EQ(m_heard.Values(kCameraKindEvent), std::vector<int32_t>{1});
    // The orbit entity asks for a switch into the same mode.
    ASSERT_TRUE(g_cvarCamOrbitFollowEntity.SetFromString("5"));
    ASSERT_EQ(m_cameras.m_modeChangePending, 1);
    m_cameras.SetMode();
    EXPECT_EQ(m_heard.Values(kCameraKindEvent), (std::vector<int32_t>{1, 1}));
    // A refused value asks for nothing.
    EXPECT_FALSE(Switch("30"));
    EXPECT_EQ(m_heard.Values(kCameraKindEvent).size(), 2u);
}

TEST_F(GameCamerasModesTest, LeavingTheChaseCameraPutsTheFreeCameraWhereItWas) {
    // The chase camera needs a vehicle in slot 0 before the switch; without a player the manager
    // falls back to the fly camera.
    SeatPlayer(m_truck);
    ASSERT_TRUE(Switch("2"));
    VehicleCamera& chase = *m_cameras.m_vehicleCameras[0];
    EXPECT_EQ(m_cameras.m_modeKind, kCameraChase);
    EXPECT_EQ(GetCurrentCamera(), &chase);
    EXPECT_EQ(GetMainGameCamera(), &chase);
    EXPECT_EQ(GetSecondPlayerCamera(), m_cameras.m_vehicleCameras[1].get());
    EXPECT_EQ(chase.m_followedEntity, m_truck->m_id);

    GetGameTimer().SetDelta(1.0f / 32.0f);
    // Eight steps of 1/32 s run a quarter of a second of chase, so the view handed over below is
    // one the chase camera has worked out for itself.
    for (int i = 0; i < 8; ++i) chase.Update(m_truck, 0.0f, false);
    ASSERT_TRUE(Switch("1"));
    const Camera& free = *m_cameras.m_defaultCamera;
    EXPECT_EQ(GetCurrentCamera(), &free);
    // A tolerance of zero asks for an exact copy of eye, target and field of view. The up vector
    // is not compared with the chase camera's: it has to be the world's Y axis.
    EXPECT_TRUE(Vec3Near(free.m_position, chase.m_position, 0.0f));
    EXPECT_TRUE(Vec3Near(free.m_target, chase.m_target, 0.0f));
    EXPECT_EQ(free.m_fov, chase.m_fov);
    EXPECT_TRUE(Vec3Near(free.m_up, Vec3(0.0f, 1.0f, 0.0f), 0.0f));
}

TEST_F(GameCamerasModesTest, ModesThatCannotStartFallBackToTheFlyCamera) {
    AddAnimated("only");
    ASSERT_TRUE(g_cvarCamMode.SetFromString("9"));
    // The cvar accepted 9 while the camera existed. Unloading between that and SetMode gives a
    // pending mode whose camera is gone, which the cvar's check cannot catch, so SetMode has to
    // look again. The index in the message is 9 - 9 = 0.
    m_cameras.UnloadAnimatedCameras();
    m_cameras.SetMode();
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "Invalid camera mode 9 (no animated camera with idx 0)"), 1);
    EXPECT_EQ(g_cvarCamMode.GetInt(), 1);
    EXPECT_EQ(m_cameras.m_modeKind, kCameraFly);
    EXPECT_EQ(m_cameras.m_modeChangePending, 0);

    // The character camera without a character.
    ASSERT_TRUE(Switch("6"));
    EXPECT_EQ(g_cvarCamMode.GetInt(), 1);
    EXPECT_EQ(m_cameras.m_modeKind, kCameraFly);
    // Both failed switches announce the kind they ended in, 1, and not the 9 or 6 that was asked
    // for.
    EXPECT_EQ(m_heard.Values(kCameraKindEvent), (std::vector<int32_t>{1, 1}));
}

TEST_F(GameCamerasModesTest, PlacedCamerasWithNothingToFollowStartWhereTheViewWas) {
    Camera& free = *m_cameras.m_defaultCamera;
    free.m_position = Vec3(3.0f, 4.0f, 5.0f);
    free.m_target = Vec3(3.0f, 4.0f, 15.0f);
    // No camera marker, no target, no relative entry (the fixture's table
    // lacks the turret's).
    for (const char* mode : {"3", "4"}) {
        SCOPED_TRACE(mode);
        // Going back to mode 1 makes the free camera the current view again, so mode 4 does not
        // start from the view mode 3 left.
        ASSERT_TRUE(Switch("1"));
        ASSERT_TRUE(Switch(mode));
        const Camera& placed = *GetCurrentCamera();
        // The addresses must differ, or the comparisons below would only compare the free camera
        // with itself.
        EXPECT_NE(&placed, &free);
        EXPECT_TRUE(Vec3Near(placed.m_position, free.m_position, 0.0f));
        EXPECT_TRUE(Vec3Near(placed.m_target, free.m_target, 0.0f));
    }
}

TEST_F(GameCamerasModesTest, TheAngleCameraKeepsTheTurretsAngleOnThePlayersVehicleUnlessTold) {
    test::CvarScope turret("cam_relativeTurretCamera", "side");
    SeatPlayer(m_truck);
    ASSERT_TRUE(Switch("4"));
    AngleCamera& angle = *m_cameras.m_angleCamera;
    EXPECT_EQ(angle.GetTarget(), m_truck);
    ASSERT_TRUE(angle.HasRelativeEntry());
    angle.Update();
    // The eye is the vehicle's position minus the entry's Dist turned by the vehicle's rotation.
    // For an unturned truck at the origin, "side" with Dist 5 0 0 puts the eye at (-5, 0, 0).
    const Vec3 side = m_truck->GetWorldRotation().RotateVector(Vec3(5.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Vec3Near(angle.m_position, m_truck->GetWorldPosition() - side, 1e-3f));

    // A target and an entry chosen stay chosen.
    ai::BaseEntity* other = MakeTruck(test::CarStart(20.0f, 0.7f, 0.0f));
    ASSERT_NE(other, nullptr);
    // This truck is not the one seated in slot 0, so finding it still bound later shows that the
    // choice outranks the player's vehicle.
    m_cameras.SetTargetEntityId(other->m_id.value);
    ASSERT_TRUE(m_cameras.SetRelativeCamera("fps9"));
    // Leaving and entering again runs the mode's entry step once more, the point where the
    // player's truck and the "side" entry were bound the first time.
    ASSERT_TRUE(Switch("1"));
    ASSERT_TRUE(Switch("4"));
    EXPECT_EQ(angle.GetTarget(), other);
    angle.Update();
    const Vec3 seat = other->GetWorldRotation().RotateVector(Vec3(0.0f, -0.4f, 0.3f));
    EXPECT_TRUE(Vec3Near(angle.m_position, other->GetWorldPosition() - seat, 1e-3f));
}

TEST_F(GameCamerasModesTest, TheCharacterCameraStartsBehindTheCharacterWithoutTakingTheMainCamera) {
    TestCharacter character;
    character.m_position = Vec3(10.0f, 0.0f, 5.0f);
    character.m_forward = Vec3(1.0f, 0.0f, 0.0f);
    TestCharacterScope scope(&character);
    test::CvarScope fov("cam_fovInit", "90");
    ASSERT_TRUE(Switch("6"));
    const Camera& camera = *m_cameras.m_characterCamera;
    EXPECT_EQ(m_cameras.m_modeKind, kCameraCharacter);
    EXPECT_EQ(GetCurrentCamera(), &camera);
    EXPECT_EQ(GetMainGameCamera(), m_cameras.m_defaultCamera.get());
    // The character stands at x = 10 facing +X, so one unit behind it is x = 9.
    EXPECT_TRUE(Vec3Near(camera.m_position, Vec3(9.0f, 0.0f, 5.0f)));
    EXPECT_TRUE(Vec3Near(camera.m_target, character.m_position));
    EXPECT_TRUE(Vec3Near(m_cameras.m_characterViewDir, Vec3(1.0f, 0.0f, 0.0f), 1e-3f));
    // The cvar is in degrees and the field in radians: 90 becomes pi / 2.
    EXPECT_NEAR(m_cameras.m_characterFov, 3.14159265f / 2.0f, 1e-5f);
}

TEST_F(GameCamerasModesTest, TheTopViewLooksAtTheFreeCameraFromItsColourDirection) {
    m_cameras.m_defaultCamera->m_position = Vec3(3.0f, 4.0f, 5.0f);
    const float width = CvarFloatOr("r_width", 800.0f), height = CvarFloatOr("r_height", 600.0f);
    // Each colour channel stands for one axis: 127 is no offset, 255 the positive and 0 the
    // negative direction, at 1000 units from the target. Looking along Y the up vector cannot be Y
    // as well, so that case expects Z.
    const struct {
        const char* color;
        Vec3 eyeOffset, up;
    } cases[] = {
        {"127 255 127", {0.0f, 1000.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {"255 127 127", {1000.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {"127 127 0", {0.0f, 0.0f, -1000.0f}, {0.0f, 1.0f, 0.0f}},
    };
    test::CvarScope scale("cam_orthoScaleFactor", "0.5");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color);
        ASSERT_TRUE(FindCvar("cam_orthoViewAngle")->SetFromString(c.color));
        // Each case passes through mode 0, so the top view is entered from another mode with the
        // new colour already set.
        ASSERT_TRUE(Switch("0"));
        ASSERT_TRUE(Switch("5"));
        const OrthoCamera& ortho = *m_cameras.m_orthoCamera;
        EXPECT_EQ(GetCurrentCamera(), &ortho);
        EXPECT_EQ(GetMainGameCamera(), m_cameras.m_defaultCamera.get());
        EXPECT_TRUE(Vec3Near(ortho.m_position - Vec3(3.0f, 4.0f, 5.0f), c.eyeOffset, 1.0f));
        EXPECT_TRUE(Vec3Near(ortho.m_target, Vec3(3.0f, 4.0f, 5.0f)));
        EXPECT_TRUE(Vec3Near(ortho.m_up, c.up, 1e-3f));
        // The view size is the screen size times the scale: a width of 800 at 0.5 gives 400.
        EXPECT_FLOAT_EQ(ortho.m_width, width * 0.5f);
        EXPECT_FLOAT_EQ(ortho.m_height, height * 0.5f);
    }
}

TEST_F(GameCamerasModesTest, SavingAPresetFillsTheEntriesBelowItAndWritesEveryPair) {
    Camera& camera = *m_cameras.m_defaultCamera;
    camera.m_position = Vec3(1.0f, 2.0f, 3.0f);
    camera.m_target = Vec3(4.0f, -5.5f, 6.25f);
    // Saving at index 3 in an empty list makes 3 + 1 = 4 entries. Entries 0 to 2 receive the same
    // view, which is why restoring preset 0 further down gives (1, 2, 3).
    ASSERT_TRUE(m_cameras.SavePreset(3));
    EXPECT_EQ(m_cameras.m_presetPosCount, 4);
    EXPECT_EQ(m_cameras.m_presetTargetCount, 4);
    const std::string text = g_cvarCamPresets.GetString();
    EXPECT_EQ(CountChar(text.c_str(), '('), 8);
    // Each vector takes 22 characters: a bracket, three numbers of six with their padding, and " )
    // ". The first pair is therefore 44 long.
    EXPECT_EQ(text.substr(0, 44), "(  1.00  2.00  3.00 ) (  4.00 -5.50  6.25 ) ");

    camera.m_position = Vec3(7.0f, 8.0f, 9.0f);
    // Index 1 already exists, so it is overwritten and the list neither grows nor shrinks.
    ASSERT_TRUE(m_cameras.SavePreset(1));
    EXPECT_EQ(m_cameras.m_presetPosCount, 4);
    for (int32_t index : {10, -1, 99}) EXPECT_FALSE(m_cameras.SavePreset(index)) << index;

    // The text read back gives the same lists.
    m_cameras.ParsePresets();
    ASSERT_EQ(m_cameras.m_presetPosCount, 4);
    EXPECT_TRUE(Vec3Near(m_cameras.m_presetPos[1], Vec3(7.0f, 8.0f, 9.0f)));
    EXPECT_TRUE(Vec3Near(m_cameras.m_presetTarget[3], Vec3(4.0f, -5.5f, 6.25f)));

    // The up vector is tipped over first, so the check below fails unless restoring sets it
    // upright again.
    camera.m_up = Vec3(1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(m_cameras.RestorePreset(0));
    EXPECT_TRUE(Vec3Near(camera.m_position, Vec3(1.0f, 2.0f, 3.0f)));
    EXPECT_TRUE(Vec3Near(camera.m_up, Vec3(0.0f, 1.0f, 0.0f), 1e-3f));
    // Index 4 is the first one past the four saved presets; 10 and -1 lie outside the list
    // altogether.
    for (int32_t index : {4, 10, -1}) EXPECT_FALSE(m_cameras.RestorePreset(index)) << index;
}

TEST_F(GameCamerasModesTest, PresetTextKeepsOnlyCompletePairsAndAtMostTen) {
    std::string eleven;
    for (int i = 0; i < 11; ++i) eleven += "(1 2 3) (4 5 6) ";
    // A position without a target is dropped, so three vectors make one pair. A vector of two
    // numbers in front spoils the text even though a complete one follows.
    const struct {
        std::string text;
        int32_t count;
    } cases[] = {
        {"", 0},
        {"   ", 0},
        {"( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 )", 1},
        {"(1 2 3)(4 5 6)(-1 -2 -3)(0.5 0.5 0.5)", 2},
        {"( 1 2 ) ( 4 5 6 )", 0},
        {"words", 0},
        {eleven, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(g_cvarCamPresets.SetFromString(c.text.c_str()));
        m_cameras.ParsePresets();
        EXPECT_EQ(m_cameras.m_presetPosCount, c.count);
        EXPECT_EQ(m_cameras.m_presetTargetCount, c.count);
    }
    // This reads what the last case left behind, so the text with eleven pairs has to stay last:
    // only it fills entry 9.
    EXPECT_TRUE(Vec3Near(m_cameras.m_presetTarget[9], Vec3(4.0f, 5.0f, 6.0f)));
}

TEST_F(GameCamerasModesTest, PresetTextLongerThanItsBufferIsCut) {
    Camera& camera = *m_cameras.m_defaultCamera;
    // As a float this prints as -999999995904.00, sixteen characters. Ten presets hold sixty such
    // numbers, 960 characters, and the brackets and spaces take the text past the 1023 that are
    // kept.
    camera.m_position = Vec3(-1.0e12f, -1.0e12f, -1.0e12f);
    camera.m_target = Vec3(-1.0e12f, -1.0e12f, -1.0e12f);
    ASSERT_TRUE(m_cameras.SavePreset(9));
    const std::string text = g_cvarCamPresets.GetString();
    EXPECT_EQ(text.size(), 1023u);
    m_cameras.ParsePresets();
    // The cut falls inside the list, so the pairs before it still parse and the broken one is
    // dropped.
    EXPECT_GT(m_cameras.m_presetPosCount, 0);
    EXPECT_LT(m_cameras.m_presetPosCount, 10);
    // Neighbouring floats are 65536 apart at this size, hence the wide tolerance.
    EXPECT_TRUE(Vec3Near(m_cameras.m_presetPos[0], camera.m_position, 1.0e6f));
}

TEST_F(GameCamerasModesTest, CameraEntitiesTargetsAndRelativeEntriesBind) {
    ai::EntityDef cameraDef, plainDef;
    cameraDef.m_name = "marker";
    cameraDef.m_class = ai::FindGameClass("CameraEntity");
    plainDef.m_name = "thing";
    plainDef.m_class = ai::FindGameClass("BaseEntity");
    auto* marker = CameraEntity::Cast(m_container->GetEntity(
        m_container->SpawnEntity("marker", &cameraDef, "cam_a", ai::kNoEntity, true)));
    ai::BaseEntity* thing =
        m_container->GetEntity(m_container->SpawnEntity("thing", &plainDef, "thing_a", ai::kNoEntity, true));
    ASSERT_TRUE(marker && thing);

    EXPECT_FALSE(m_cameras.SetCameraEntity("thing_a"));
    EXPECT_FALSE(m_cameras.SetCameraEntity("nobody"));
    EXPECT_FALSE(m_cameras.SetCameraEntity(nullptr));
    EXPECT_FALSE(m_cameras.SetCameraEntityById(thing->m_id.value));
    EXPECT_EQ(m_cameras.m_modeChangePending, 0);
    // A successful binding also asks for a mode change, which none of the refused calls above did.
    ASSERT_TRUE(m_cameras.SetCameraEntity("cam_a"));
    EXPECT_EQ(m_cameras.m_trackCamera->GetCameraEntity(), marker);
    EXPECT_EQ(m_cameras.m_modeChangePending, 1);
    m_cameras.SetMode();
    EXPECT_TRUE(m_cameras.SetCameraEntityById(marker->m_id.value));

    EXPECT_TRUE(m_cameras.SetTarget("thing_a"));
    EXPECT_EQ(m_cameras.m_angleCamera->GetTarget(), thing);
    EXPECT_EQ(m_cameras.m_trackCamera->m_targetEntity, thing->m_id);
    EXPECT_TRUE(m_cameras.m_followEntity.IsNone());
    // Only an animated camera carried by the target follows it.
    AddAnimated("ride");
    ASSERT_TRUE(Switch("9"));
    EXPECT_TRUE(m_cameras.SetTarget("thing_a"));
    EXPECT_EQ(m_cameras.m_followEntity, thing->m_id);
    // A name that is not found clears the earlier target instead of keeping it. SetRelativeCamera
    // treats its entry the same way below.
    EXPECT_FALSE(m_cameras.SetTarget("nobody"));
    EXPECT_TRUE(m_cameras.m_followEntity.IsNone());
    EXPECT_EQ(m_cameras.m_angleCamera->GetTarget(), nullptr);

    EXPECT_TRUE(m_cameras.SetRelativeCamera("side"));
    EXPECT_TRUE(m_cameras.m_angleCamera->HasRelativeEntry());
    EXPECT_FALSE(m_cameras.SetRelativeCamera("none"));
    EXPECT_FALSE(m_cameras.m_angleCamera->HasRelativeEntry());

    // Names match regardless of case: "RIDE" finds "ride", first in the list and so mode 9.
    EXPECT_TRUE(m_cameras.SelectAnimatedCamera("RIDE"));
    EXPECT_EQ(g_cvarCamMode.GetInt(), 9);
    EXPECT_FALSE(m_cameras.SelectAnimatedCamera("walk"));
}

TEST_F(GameCamerasModesTest, TheWheelScalesTheTopViewOrDolliesTheFreeCamera) {
    Camera& free = *m_cameras.m_defaultCamera;
    free.m_position = Vec3(0.0f, 0.0f, -20.0f);
    free.m_target = Vec3(0.0f, 0.0f, 0.0f);
    test::CvarScope scale("cam_orthoScaleFactor", "1.0");
    // Outside the top view one click does both: the scale goes from 1 to 1.05, and the eye covers
    // a tenth of its 20 units to the target, from -20 to -18.
    m_cameras.OnMouseWheel(1);
    EXPECT_FLOAT_EQ(FindCvar("cam_orthoScaleFactor")->GetFloat(), 1.05f);
    EXPECT_TRUE(Vec3Near(free.m_position, Vec3(0.0f, 0.0f, -18.0f)));
    // A turn down undoes a turn up; no clicks do nothing.
    m_cameras.OnMouseWheel(-1);
    EXPECT_FLOAT_EQ(FindCvar("cam_orthoScaleFactor")->GetFloat(), 1.0f);
    m_cameras.OnMouseWheel(0);
    EXPECT_FLOAT_EQ(FindCvar("cam_orthoScaleFactor")->GetFloat(), 1.0f);

    ASSERT_TRUE(Switch("5"));
    const Vec3 before = free.m_position;
    m_cameras.OnMouseWheel(2);
    // Clicks multiply the step and do not compound it: two give 2 * 1.05 = 2.1, not 1.05 squared.
    EXPECT_FLOAT_EQ(FindCvar("cam_orthoScaleFactor")->GetFloat(), 2.1f);
    // The new width is there straight after the wheel call, with no camera update in between.
    EXPECT_FLOAT_EQ(m_cameras.m_orthoCamera->m_width, CvarFloatOr("r_width", 800.0f) * 2.1f);
    EXPECT_TRUE(Vec3Near(free.m_position, before, 0.0f));
}

TEST_F(GameCamerasModesTest, TheCabinViewIsAnnouncedWhenItChanges) {
    // Four calls give three events. The first announces 0 although nothing came before it, the
    // second repeats that state and stays silent, and the third announces 1. With cam_vehBack set,
    // the cabin kind counts as outside, so the last announces 0.
    m_cameras.UpdateCabinView(kCameraFree);
    m_cameras.UpdateCabinView(kCameraFree);
    m_cameras.UpdateCabinView(kCameraCabin);
    {
        test::CvarScope back("cam_vehBack", "1");
        m_cameras.UpdateCabinView(kCameraCabin);
    }
    // The cabin view events are posted, so the log sees them only after this dispatch.
    DeliverPosted();
    EXPECT_EQ(m_heard.Values(kCabinViewEvent), (std::vector<int32_t>{0, 1, 0}));
}

TEST_F(GameCamerasModesTest, ABlendStartsFromTheCurrentView) {
    Camera& free = *m_cameras.m_defaultCamera;
    free.m_position = Vec3(1.0f, 2.0f, 3.0f);
    free.m_target = Vec3(4.0f, 5.0f, 6.0f);
    m_cameras.StartBlend();
    // A weight of 1 is wholly the old view; the frame updates lower it towards 0.
    EXPECT_EQ(m_cameras.m_blendWeight, 1.0f);
    EXPECT_TRUE(Vec3Near(m_cameras.m_blendStartPos, free.m_position, 0.0f));
    EXPECT_TRUE(Vec3Near(m_cameras.m_blendStartTarget, free.m_target, 0.0f));
    EXPECT_TRUE(Vec3Near(m_cameras.m_blendStartUp, free.m_up, 0.0f));
}

} // namespace
} // namespace kyv::camtest
