// The on-foot player's aim and animation choice over small in-memory
// models that have exactly the sequences a case names: the head following
// the camera, its own forward seen from the front and its targets, within
// the sequence's range; the lean and its two smoothings; the move, aim and
// harvest pose parameters; the turn in the air; the firearm's translation
// and the activity of each situation with the turn fallbacks; the quick
// reload and the change and reload sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "TestLoopbackSound.h"
#include "core/FileServer.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/Firearms.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "render/Camera.h"
#include "render/Sequence.h"
#include "sound/SoundTestSupport.h"
#include "support/TempDataFolder.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/ai/AIManager.h"

namespace kyv::game {
namespace {

// Radians in one degree: multiply degrees by it for std::sin and std::cos, divide by it to turn an
// std::atan2 result back into degrees.
constexpr float kAimTestDegree = 0.017453292f;

// The test tables depend on these values. The clip sizes bound the quick reload cases, and the
// rifle and the sword carry a change_sound of their own, while the player has one for each mode to
// fall back on. Changing a size or dropping a sound here changes expected results far below.
constexpr const char* kPlayerAimDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter', quick_weapon_reload_sound = 'tone_short',"
    "   melee_change_sound = 'tone_short', range_change_sound = 'tone_short' },"
    " rifle = { class = 'WeaponAKM', clip_size = 30, change_sound = 'tone_short' },"
    " shotgun = { class = 'WeaponShotgun', clip_size = 6 },"
    " pistol = { class = 'WeaponPM', clip_size = 8 },"
    " chaingun = { class = 'WeaponChainGun', clip_size = 100 },"
    " sword = { class = 'MeleeWeaponBase', change_sound = 'tone_short' },"
    " marker = { class = 'BaseEntity' },"
    " creature = { class = 'BaseMonster' },"
    "}";

// The activity of a name the table must hold.
int32_t AimAct(const char* name) {
    // A misspelled name is reported here with its text. EXPECT is used because ASSERT cannot leave
    // a function that returns a value, so the caller goes on with kActivityNone.
    const int32_t activity = LookupActivity(name);
    EXPECT_NE(activity, kActivityNone) << name;
    return activity;
}

// Comparing names makes a failed check print RUN_AG and not a bare index. An activity whose name
// is empty comes out as its number.
std::string AimActName(int32_t activity) {
    const char* name = GetActivityName(activity);
    return name[0] != '\0' ? name : std::to_string(activity);
}

// Puts one player on flat ground at the origin, with no camera and a model holding just the
// sequences a case asks for. The tests then write the player's members directly and call one
// method, so a result depends on the state the case sets and on what the player has from its
// spawn.
class PlayerAimTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kPlayerAimDefs; }

    void SetUp() override {
        // The AI manager is created before the world's own set-up and destroyed after the world's
        // tear-down, so it exists for as long as the world does.
        ASSERT_NE(ai::AIManager::Create(), nullptr);
        test::CreatureWorldTest::SetUp();
        // A failed ASSERT in the base set-up returns from that function alone. Without this check
        // the code below would go on with a world that was not built.
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        GetGameTimer().SetGameTime(10.0f);
        // UpdatePoseParameters is handed its time step, but TurnTowardsInAir takes none, so the
        // turn test sets this global delta again for each case.
        GetGameTimer().SetDelta(0.1f);
        m_player = Spawn<PlayerCharacter>("player", "player");
        ASSERT_NE(m_player, nullptr);
        ASSERT_EQ(PlayerCharacter::Cast(m_player), m_player);
        m_player->SetPos(Vec3{});
        UseModel({});
        SetCurrentCamera(nullptr);
    }
    void TearDown() override {
        // The current camera is a global pointer that may point at m_camera, a member of this
        // fixture. It is cleared first, so that it is not left pointing into a destroyed object.
        SetCurrentCamera(nullptr);
        test::CreatureWorldTest::TearDown();
        ai::AIManager::Destroy();
        // The timer is shared by the tests of the process, so the step set in SetUp is put back to
        // zero.
        GetGameTimer().SetDelta(0.0f);
    }

    // A model of the rig's skeleton with IDLE (whose layers give the head's
    // ranges: HeadYaw -30..30, HeadPitch -20..20) and one sequence for each
    // named activity; the player takes it, no activity playing.
    void UseModel(std::initializer_list<const char*> activities) {
        // Each call builds a whole new model, so the sequences of an earlier case cannot satisfy a
        // later one. The ASSERTs leave this function alone, not the test that called it.
        auto model = std::make_unique<ai::animtest::TestAnimatedModel>("models/test/player");
        static constexpr float kStill[3] = {1.0f, 0.0f, 0.0f};
        ASSERT_TRUE(model->SetSkeleton(ai::animtest::RigSkeleton()));
        // Both files hold the same motionless track. The head layers need two files to spread over
        // their pose range, and with equal poses the blend moves no bone, so the cases depend on
        // the parameter values alone.
        for (const char* file : {"still", "still_b"})
            ASSERT_TRUE(model->AddAnimation(
                file, ai::animtest::TestAnimation(
                          1.0f, {ai::animtest::TurningTrack(2, kStill, ai::animtest::kAxisZ, 0, 0)})));
        // IDLE carries both head layers, so the ranges hold the head just while this sequence
        // plays. The activities of the list get plain sequences without layers.
        std::string text =
            "anim head_yaw\n{\n files { still still_b }\n poseParameter HeadYaw -30 30\n}\n"
            "anim head_pitch\n{\n files { still still_b }\n poseParameter HeadPitch -20 20\n}\n"
            "anim idle\n{\n file still\n activity IDLE\n addLayer head_yaw\n addLayer head_pitch\n}\n";
        for (const char* activity : activities) {
            // Called for its check, with the result dropped: a name the activity table lacks fails
            // the test here and does not quietly make a model without the sequence.
            AimAct(activity);
            // The one-line form of a sequence: for RUN it adds "anim s_RUN still RUN".
            text += std::string("anim s_") + activity + " still " + activity + "\n";
        }
        ASSERT_TRUE(model->AddSequences(text));
        m_player->SetRenderModel(&model->Model());
        // The turn choice keeps a back turn that is already playing, so an activity left from the
        // previous case would change the result. A case that wants one playing must set it after
        // UseModel.
        m_player->m_currentActivity = 0;
        // The player was given a plain pointer to the model. Moving the unique_ptr does not move
        // the model itself, so that pointer stays good, and the list keeps the model alive after
        // this function returns.
        m_models.push_back(std::move(model));
    }
    template <class T> T* Weapon(const char* def) {
        // The loops spawn the same def once for each case, so every weapon needs a name that is
        // not yet taken in the container.
        T* weapon = Spawn<T>(def, m_container->GenerateUniqueName(def));
        EXPECT_NE(weapon, nullptr) << def;
        return weapon;
    }
    // The firearm of the def in hand, in ranged mode.
    WeaponBase* HoldFirearm(const char* def) {
        WeaponBase* firearm = Weapon<WeaponBase>(def);
        m_player->m_rangedWeapon = firearm;
        m_player->m_meleeMode = false;
        return firearm;
    }
    // Raises the firearm (it would be lowered without aim, fire or a
    // running lowering timer).
    void RaiseFirearm() {
        m_player->m_weaponLowerTimer = 5.0f;
        m_player->m_wantFire = true;
    }
    void LookFrom(const Vec3& eye, const Vec3& target) {
        // The camera is held by address, so a later call changes the view in place. An eye equal
        // to the target is allowed and gives a view without a direction.
        m_camera.m_position = eye;
        m_camera.m_target = target;
        SetCurrentCamera(&m_camera);
    }
    static float YawOfForward(PlayerCharacter& player) {
        // Row 2 of the world transform is the backward axis, hence the minus. YawOf is 0 along -z
        // and grows to the right, so +x is 90 degrees.
        return BaseCharacter::YawOf(-player.GetWorldTransform().GetRow(2));
    }

    PlayerCharacter* m_player = nullptr;
    Camera m_camera;
    // Holds every model of the test, not just the latest. The fixture's members are destroyed
    // after TearDown, so the models outlast the tear-down of the world.
    std::vector<std::unique_ptr<ai::animtest::TestAnimatedModel>> m_models;
};

// --- Head look -----------------------------------------------------------------------------

TEST_F(PlayerAimTest, TheHeadFollowsTheCameraButItsOwnForwardSeenFromTheFrontAndHurriesForItsTargets) {
    // The expected angles are worked out for a speed of 8, where one step covers 8 x delta of the
    // way: 0.8 in 0.1 s. Another default would fail the whole table, so it is checked first.
    ASSERT_FLOAT_EQ(FindCvar("char_headAimSpeed")->GetFloat(), 8.0f);
    // The player stands at the origin facing -z, its eye above it.
    const Vec3 eye = m_player->GetEyePosition(Vec3{});
    struct Case {
        const char* name;
        Vec3 cameraEye, cameraTarget;
        float startYaw, startPitch;
        Vec3 targetPoint; // a head target at this offset from the eye, when its weight is above 0
        float targetWeight;
        float delta;
        bool playIdle; // IDLE (with the head's ranges) plays
        float yaw, pitch;
    };
    // 45 degrees right of the forward (-z) and 30 degrees down.
    const Vec3 rightDown{std::cos(30 * kAimTestDegree) * std::sin(45 * kAimTestDegree), -0.5f,
                         -std::cos(30 * kAimTestDegree) * std::cos(45 * kAimTestDegree)};
    // The head yaw is negative to the right, the opposite of YawOf. A target of weight 0.1
    // straight to the right mixes 0.9 of the forward with 0.1 of the right, which is atan(1/9),
    // about 6.34 degrees.
    const float toRight = -std::atan2(1.0f, 9.0f) / kAimTestDegree; // yaw of f x 0.9 + right x 0.1
    const float toRightLight = -std::atan2(0.09f, 0.91f) / kAimTestDegree;
    // With targets the step is 8 x 0.05 = 0.4 at weight 0.09 and 0.6 at weight 0.1, so the hurry
    // begins above 0.09 and no later than 0.1. In the range case the yaw would step from -28 to
    // -41.6 and the pitch from -15 to -27. The limit is applied after the step: holding the goal
    // at -30 first would give -29.6. The camera case ends at -36, past that range, because no
    // sequence plays there.
    const Case cases[] = {
        // Looking 45 degrees right and 30 down from behind: 8 x 0.1 of the way.
        {"camera", Vec3{0, 3, 2}, Vec3{0, 3, 2} + rightDown, 0, 0, Vec3{}, 0, 0.1f, false, 0.8f * -45.0f,
         0.8f * -30.0f},
        // From the front the head turns back toward the player's forward at
        // half speed, not round to the camera.
        {"front", Vec3{0, 1.5f, -5}, Vec3{0, 1.5f, 0}, 40, 10, Vec3{}, 0, 0.1f, false, 40 - 0.4f * 40,
         10 - 0.4f * 10},
        {"front, off to a side", Vec3{2, 1.5f, -5}, Vec3{0, 1.5f, 0}, 40, 0, Vec3{}, 0, 0.1f, false, 24, 0},
        // A head target of weight 0.1 blends in and hurries the head by 1.5.
        {"target 0.1", Vec3{0, 1.5f, 5}, Vec3{0, 1.5f, 0}, 0, 0, Vec3{10, 0, 0}, 0.1f, 0.05f, false,
         0.6f * toRight, 0},
        {"target 0.09", Vec3{0, 1.5f, 5}, Vec3{0, 1.5f, 0}, 0, 0, Vec3{10, 0, 0}, 0.09f, 0.05f, false,
         0.4f * toRightLight, 0},
        // The playing sequence's ranges hold the head.
        {"range", Vec3{0, 3, 2}, Vec3{0, 3, 2} + rightDown, -28, -15, Vec3{}, 0, 0.1f, true, -30, -20},
        // No time, no turn.
        {"paused", Vec3{0, 3, 2}, Vec3{1, 3, 1}, 12, 0, Vec3{}, 0, 0.0f, false, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseModel({});
        // A target added by an earlier case would still pull the head, so the list starts empty
        // each time.
        m_player->m_headTargets = AttentionList{};
        if (c.playIdle) m_player->SetActivity(AimAct("IDLE"), true, true, false);
        // Guards the range case: if IDLE did not start there would be no range to hold the head,
        // and the later failure would look like a wrong angle.
        ASSERT_EQ(m_player->GetCurrentSequence() != nullptr, c.playIdle);
        LookFrom(c.cameraEye, c.cameraTarget);
        // The pose parameters are both the starting point of the step and its result, so the start
        // must be written before each update.
        m_player->SetPoseParameter(PlayerCharacter::kPoseHeadYaw, c.startYaw);
        m_player->SetPoseParameter(PlayerCharacter::kPoseHeadPitch, c.startPitch);
        // The list takes a world position, so the case's offset is added to the player's eye. An
        // offset of 10 along x then lies exactly to the right, level with the eye.
        if (c.targetWeight > 0.0f)
            m_player->m_headTargets.Add(eye + c.targetPoint, c.targetWeight, kAttentionPoint, nullptr, 5.0f);
        m_player->UpdatePoseParameters(c.delta);
        EXPECT_NEAR(m_player->GetPoseParameter(PlayerCharacter::kPoseHeadYaw), c.yaw, 1e-3f);
        EXPECT_NEAR(m_player->GetPoseParameter(PlayerCharacter::kPoseHeadPitch), c.pitch, 1e-3f);
    }
}

TEST_F(PlayerAimTest, WithoutACameraTheHeadLooksAlongThePlayersForward) {
    // Facing +x shows that the goal is relative to the body: the head must return to 0 and not to
    // a fixed world direction.
    m_player->FaceDirection(Vec3{1, 0, 0});
    m_player->SetPoseParameter(PlayerCharacter::kPoseHeadYaw, 20.0f);
    m_player->UpdatePoseParameters(0.1f);
    // The step covers 0.8 of the way back to 0, so 0.2 of the yaw is left: 20 becomes 4.
    EXPECT_NEAR(m_player->GetPoseParameter(PlayerCharacter::kPoseHeadYaw), 20.0f * 0.2f, 1e-4f);
    EXPECT_NEAR(m_player->GetPoseParameter(PlayerCharacter::kPoseHeadPitch), 0.0f, 1e-4f);
    // A camera whose eye sits on its look-at point names no direction either.
    LookFrom(Vec3{3, 3, 3}, Vec3{3, 3, 3});
    // The second update goes on from the first one's result, 4 to 0.8. Normalizing the zero-length
    // view direction would spoil the angle, so this case has to behave as if there were no camera.
    m_player->UpdatePoseParameters(0.1f);
    EXPECT_NEAR(m_player->GetPoseParameter(PlayerCharacter::kPoseHeadYaw), 20.0f * 0.2f * 0.2f, 1e-4f);
}

// --- The lean, the move direction, the aim and the harvest height -----------------------------

TEST_F(PlayerAimTest, TheLeanFollowsTheCameraTurnWithTheSlowOrFastSmoothingAndIsHalvedRunningBackward) {
    struct Case {
        const char* name;
        bool running;
        float cameraDeltaYaw, delta, moveAngle;
        float startCurrent, startDesired;
        float desired, current, moveRoll;
    };
    // The goal of the lean is the camera's yaw rate, its turn divided by the time step: 0.05 /
    // 0.01 = 5, and 7 x 0.01 of that is 0.35. In the rate bound case the rate is 20, so the
    // desired lean goes to 0.7 x 20 = 14 while the current one is held to 4. Backward the pose
    // gets half the lean with the sign turned, at 135 and -180 degrees but not at 90; the stored
    // lean stays unchanged.
    const Case cases[] = {
        // Yaw rate 0.05 is within 10 x 0.01: the fast smoothing, 30 x 0.01.
        {"slow turn", true, 0.0005f, 0.01f, 0.0f, 0, 0, 0.015f, 0.015f, 0.015f},
        // Yaw rate 5 is above it: the slow smoothing, 7 x 0.01.
        {"quick turn", true, 0.05f, 0.01f, 0.0f, 0, 0, 0.35f, 0.35f, 0.35f},
        {"quick turn backward", true, 0.05f, 0.01f, -180.0f, 0, 0, 0.35f, 0.35f, -0.175f},
        {"backward diagonal", true, 0.05f, 0.01f, 135.0f, 0, 0, 0.35f, 0.35f, -0.175f},
        {"right side", true, 0.05f, 0.01f, 90.0f, 0, 0, 0.35f, 0.35f, 0.35f},
        // The lean moves 40 degrees a second at most: 4 in 0.1 s.
        {"rate bound", true, 2.0f, 0.1f, 0.0f, 0, 0, 14.0f, 4.0f, 4.0f},
        // The smoothing never overshoots: at d x 30 above 1 the target is reached.
        {"whole step", true, 0.05f, 0.1f, 0.0f, 0.3f, 0.3f, 0.5f, 0.5f, 0.5f},
        // Standing still there is no lean, whatever the lean was.
        {"still", false, 2.0f, 0.1f, 0.0f, 12.0f, 12.0f, 12.0f, 0.0f, 0.0f},
        {"paused", true, 0.0f, 0.0f, 0.0f, 6.0f, 6.0f, 6.0f, 6.0f, 6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lean depends on the current activity, so writing the member is enough to make the
        // player count as running; no sequence has to play.
        m_player->m_currentActivity = c.running ? AimAct("RUN") : AimAct("IDLE");
        m_player->m_cameraDeltaYaw = c.cameraDeltaYaw;
        m_player->m_moveInput.m_angle = c.moveAngle;
        m_player->m_currentMoveRoll = c.startCurrent;
        m_player->m_desiredMoveRoll = c.startDesired;
        // A value outside every expected result, so a pose parameter that was not written shows
        // up, also in the cases that expect 0.
        m_player->SetPoseParameter(PlayerCharacter::kPoseMoveRoll, 99.0f);
        m_player->UpdatePoseParameters(c.delta);
        // Three values are compared because they part ways: the desired lean, the current lean
        // that follows it at a limited rate, and the pose, which alone carries the backward
        // halving. Standing still, the desired lean keeps its 12 while the other two are 0.
        EXPECT_NEAR(m_player->m_desiredMoveRoll, c.desired, 1e-4f);
        EXPECT_NEAR(m_player->m_currentMoveRoll, c.current, 1e-4f);
        EXPECT_NEAR(m_player->GetPoseParameter(PlayerCharacter::kPoseMoveRoll), c.moveRoll, 1e-4f);
    }
}

TEST_F(PlayerAimTest, TheMoveDirectionIsTakenOnTheGroundAndLandingAndTheAimAlways) {
    struct Case {
        int32_t jumpStage;
        bool takesMoveYaw;
    };
    // Stages 1 to 3 keep the old move yaw, so the legs do not swing round with the controls in
    // mid-jump; stages 0 and 4 take the new one.
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{3, false}, Case{4, true}}) {
        SCOPED_TRACE(c.jumpStage);
        m_player->m_jumpStage = c.jumpStage;
        m_player->m_moveInput.m_angle = 45.0f;
        // The old value differs from the input's 45, so a kept yaw can be told from a taken one.
        m_player->SetPoseParameter(PlayerCharacter::kPoseMoveYaw, -90.0f);
        // The yaw pose comes from the desired aim and the pitch pose from the current aim. The
        // current yaw is set to 1 to show that it is not used, and adding the stage gives each
        // round its own numbers, so a value left from the round before cannot pass.
        m_player->m_desiredAimYaw = 33.0f + float(c.jumpStage);
        m_player->m_currentAimYaw = 1.0f;
        m_player->m_currentAimPitch = -12.0f - float(c.jumpStage);
        m_player->UpdatePoseParameters(0.05f);
        EXPECT_FLOAT_EQ(m_player->GetPoseParameter(PlayerCharacter::kPoseMoveYaw),
                        c.takesMoveYaw ? 45.0f : -90.0f);
        EXPECT_FLOAT_EQ(m_player->GetPoseParameter(PlayerCharacter::kPoseAimYaw), 33.0f + float(c.jumpStage));
        EXPECT_FLOAT_EQ(m_player->GetPoseParameter(PlayerCharacter::kPoseAimPitch),
                        -12.0f - float(c.jumpStage));
    }
}

TEST_F(PlayerAimTest, TheHeightIsThatOfTheHarvestedCocoonElseOfTheCorpsesChest) {
    m_player->SetPos(Vec3{0, 1, 0});
    ai::BaseEntity* cocoon = Spawn("marker", "cocoon");
    auto* corpse = Spawn<BaseMonster>("creature", "corpse");
    ASSERT_NE(cocoon, nullptr);
    ASSERT_NE(corpse, nullptr);
    cocoon->SetPos(Vec3{2, 3.5f, 0});
    corpse->SetPos(Vec3{-2, 0.25f, 0});
    // The chest height depends on the creature's own position and build, so it is asked for and
    // not written as a number.
    const float chest = corpse->GetChestPos().y;
    // Makes an id that once named an entity and no longer does. The id is copied before Remove,
    // because the entity must not be read after the deletions are flushed.
    const ai::EntityId gone = [&] {
        ai::BaseEntity* doomed = Spawn("marker", "doomed");
        const ai::EntityId id = doomed->m_id;
        doomed->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
        return id;
    }();
    ASSERT_EQ(ai::EntityId::Get(gone), nullptr);
    struct Case {
        const char* name;
        ai::EntityId cocoon, corpse;
        float height;
    };
    // Heights are relative to the player, who stands at y = 1, so the cocoon at 3.5 gives 2.5. A
    // gone cocoon lets the corpse count. A corpse id that leads to a marker has no chest to aim
    // at, and then the parameter keeps the 7 written before the update.
    const Case cases[] = {
        {"cocoon first", cocoon->m_id, corpse->m_id, 2.5f},
        {"corpse", ai::EntityId(), corpse->m_id, chest - 1.0f},
        {"gone cocoon, corpse", gone, corpse->m_id, chest - 1.0f},
        {"a cocoon that is no creature for a corpse", ai::EntityId(), cocoon->m_id, 7.0f},
        {"nothing", ai::EntityId(), ai::EntityId(), 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_player->SetPoseParameter(PlayerCharacter::kPoseHeight, 7.0f);
        m_player->m_harvestCocoon = c.cocoon;
        m_player->m_harvestCorpse = c.corpse;
        m_player->UpdatePoseParameters(0.05f);
        EXPECT_NEAR(m_player->GetPoseParameter(PlayerCharacter::kPoseHeight), c.height, 1e-5f);
    }
}

// --- Turning in the air ------------------------------------------------------------------------

TEST_F(PlayerAimTest, InTheAirTheBodyTurnsTowardTheDirectionByTheInertiaShareOfTheDifference) {
    ASSERT_FLOAT_EQ(FindCvar("char_cameraSmothInert")->GetFloat(), 4.0f);
    struct Case {
        const char* name;
        float startYaw;
        Vec3 direction;
        float delta;
        float yaw;
    };
    // The share is 4 x delta, held to 1: 0.4 of 90 is 36, while 4 x 0.5 = 2 becomes the whole turn
    // to -90. From 170 to -170 the short way is 20 degrees across the back, so the body turns 8
    // and ends at 178.
    const Case cases[] = {
        {"a quarter right, 4 x 0.1 of it", 0, Vec3{1, 0, 0}, 0.1f, 36},
        {"the vertical part does not count", 0, Vec3{1, 5, 0}, 0.1f, 36},
        {"across the back the short way", 170,
         Vec3{std::sin(-170 * kAimTestDegree), 0, -std::cos(-170 * kAimTestDegree)}, 0.1f, 178},
        {"a long frame reaches it", 0, Vec3{-1, 0, 0}, 0.5f, -90},
        {"no time, no turn", 10, Vec3{1, 0, 0}, 0.0f, 10},
        {"straight up names no yaw", 10, Vec3{0, 1, 0}, 0.1f, 10},
        {"nor does nothing", 10, Vec3{}, 0.1f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_player->SetPos(Vec3{1, 2, 3});
        // Sine for x and minus cosine for z is the inverse of YawOf, so the player starts at
        // exactly the yaw of the case.
        m_player->FaceDirection(
            Vec3{std::sin(c.startYaw * kAimTestDegree), 0, -std::cos(c.startYaw * kAimTestDegree)});
        GetGameTimer().SetDelta(c.delta);
        m_player->TurnTowardsInAir(c.direction);
        float yaw = YawOfForward(*m_player);
        // Keeps the comparison on one side of the wrap at 180: a result of -179 is read as 181, 3
        // degrees from the expected 178 and not 357.
        if (c.yaw > 175.0f && yaw < 0.0f) yaw += 360.0f;
        EXPECT_NEAR(yaw, c.yaw, 1e-3f);
        // It turns where it stands, and its root bone with it.
        const Vec3 at = m_player->GetWorldTransform().GetTranslation();
        EXPECT_NEAR(at.x, 1.0f, 1e-5f);
        EXPECT_NEAR(at.y, 2.0f, 1e-5f);
        EXPECT_NEAR(at.z, 3.0f, 1e-5f);
        // The bones have world transforms of their own. If the turn changed the entity alone, the
        // skeleton would go on facing the old way.
        const Vec3 rootForward = -m_player->GetBoneWorldTransform(0).GetRow(2);
        // The difference is wrapped because yaw may just have been raised by 360, and the two
        // angles would then differ by a full turn while facing the same way.
        EXPECT_NEAR(BaseCharacter::WrapYaw(BaseCharacter::YawOf(rootForward) - yaw), 0.0f, 1e-3f);
    }
}

// --- The firearm's translation and the activity choice ------------------------------------------

TEST_F(PlayerAimTest, TheFirearmTranslatesAnActivityOnlyWhenTheModelHasTheTranslation) {
    // The rifle has a translation for IDLE here but none for RUN, and the shotgun has both forms
    // of STAND_AIM, so the choice between hip and aim cannot be settled by a missing sequence.
    UseModel({"STAND_AG", "STAND_AIM_SHOTGUN", "STAND_HIP_SHOTGUN"});
    // A plain marker serves as the turret: what matters for the translation is that m_turret leads
    // to an entity.
    ai::BaseEntity* turret = Spawn("marker", "turret");
    ASSERT_NE(turret, nullptr);
    WeaponBase* rifle = Weapon<WeaponBase>("rifle");
    WeaponBase* shotgun = Weapon<WeaponBase>("shotgun");
    struct Case {
        const char* name;
        WeaponBase* firearm;
        bool melee, wantAim, swarmIsolate, turret;
        const char* from;
        const char* to;
    };
    // Wanting to aim counts in ranged mode without swarm isolation. Melee mode cancels it unless
    // the player is at a turret. RUN stays RUN because the model has no RUN_AG.
    const Case cases[] = {
        {"no firearm", nullptr, false, false, false, false, "IDLE", "IDLE"},
        {"the rifle's own", rifle, false, false, false, false, "IDLE", "STAND_AG"},
        {"a translation the model lacks", rifle, false, false, false, false, "RUN", "RUN"},
        {"the shotgun from the hip", shotgun, false, false, false, false, "STAND_AIM", "STAND_HIP_SHOTGUN"},
        {"the shotgun aimed", shotgun, false, true, false, false, "STAND_AIM", "STAND_AIM_SHOTGUN"},
        {"no aim under swarm isolation", shotgun, false, true, true, false, "STAND_AIM", "STAND_HIP_SHOTGUN"},
        {"no aim in melee mode", shotgun, true, true, false, false, "STAND_AIM", "STAND_HIP_SHOTGUN"},
        {"aimed from a turret in melee mode", shotgun, true, true, false, true, "STAND_AIM",
         "STAND_AIM_SHOTGUN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_player->m_rangedWeapon = c.firearm;
        m_player->m_meleeMode = c.melee;
        m_player->m_wantAim = c.wantAim;
        m_player->m_doSwarmIsolate = c.swarmIsolate;
        m_player->m_turret = c.turret ? turret->m_id : ai::EntityId();
        EXPECT_EQ(AimActName(m_player->TranslateActivity(AimAct(c.from))), c.to);
    }
}

TEST_F(PlayerAimTest, EachSituationHasItsActivityUntranslatedInMeleeModeAndTranslatedInRangedMode) {
    // RUN_JUMP_AG and STAND_AIM_FIRE_CYCLE_AG are left out on purpose, so the table also covers
    // situations where ranged mode has to keep the untranslated activity.
    UseModel({"STAND_AG", "RUN_AG", "STAND_JUMP_AG", "RUN_FALL_AG", "STAND_LANDING_AG", "RUN_LONG_LANDING_AG",
              "STAND_AIM_FIRE_AG"});
    WeaponBase* rifle = Weapon<WeaponBase>("rifle");
    ASSERT_NE(rifle, nullptr);
    m_player->m_rangedWeapon = rifle;
    // Names the method and argument a row calls, so rows of one table can cover methods with
    // different parameters.
    enum Op { kIdle, kMove, kJump, kFall, kLongFall, kLanding, kHardLanding, kFire, kFireCycle };
    struct Case {
        Op op;
        bool melee, moveJump;
        const char* activity;
    };
    const Case cases[] = {
        {kIdle, true, false, "IDLE"},
        {kIdle, false, false, "STAND_AG"}, // lowered: IDLE's translation
        {kMove, true, false, "RUN"},
        {kMove, false, false, "RUN_AG"},
        {kJump, true, false, "STAND_JUMP"},
        {kJump, true, true, "RUN_JUMP"},
        {kJump, false, false, "STAND_JUMP_AG"},
        {kJump, false, true, "RUN_JUMP"}, // the model lacks RUN_JUMP_AG
        {kFall, true, false, "FALL"},
        {kFall, true, true, "RUN_FALL"},
        {kLongFall, true, false, "LONG_FALL"},
        {kLongFall, true, true, "RUN_LONG_FALL"},
        {kFall, false, true, "RUN_FALL_AG"},
        {kLanding, true, false, "STAND_LANDING"},
        {kLanding, false, false, "STAND_LANDING_AG"},
        {kLanding, true, true, "RUN_STOP_LANDING"}, // no control held
        {kHardLanding, true, false, "STAND_LONG_LANDING"},
        {kHardLanding, true, true, "RUN_LONG_LANDING"},
        {kHardLanding, false, true, "RUN_LONG_LANDING_AG"},
        // Firing translates in both modes.
        {kFire, true, false, "STAND_AIM_FIRE_AG"},
        {kFire, false, false, "STAND_AIM_FIRE_AG"},
        {kFireCycle, false, false, "STAND_AIM_FIRE_CYCLE"}, // the model lacks the _AG one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.activity) + (c.melee ? " melee" : " ranged"));
        m_player->m_meleeMode = c.melee;
        m_player->m_moveJump = c.moveJump;
        // With a turn direction set, GetFireActivity may answer with an aimed turn, which has a
        // test of its own; zero keeps the fire rows to the plain fire activities.
        m_player->m_rotDir = 0;
        int32_t activity = -1;
        switch (c.op) {
        case kIdle:
            activity = m_player->GetIdleActivity();
            break;
        case kMove:
            activity = m_player->GetMoveActivity();
            break;
        case kJump:
            activity = m_player->GetJumpActivity();
            break;
        case kFall:
            activity = m_player->GetFallActivity(false);
            break;
        case kLongFall:
            activity = m_player->GetFallActivity(true);
            break;
        case kLanding:
            activity = m_player->GetLandingActivity(false);
            break;
        case kHardLanding:
            activity = m_player->GetLandingActivity(true);
            break;
        case kFire:
            activity = m_player->GetFireActivity(false);
            break;
        case kFireCycle:
            activity = m_player->GetFireActivity(true);
            break;
        }
        EXPECT_EQ(AimActName(activity), c.activity);
    }
}

TEST_F(PlayerAimTest, WithTheFirearmRaisedTheIdleAndMoveActivitiesAim) {
    // One translated and one untranslated sequence: idle finds STAND_AIM_AG, while the move has no
    // RUN_AIM_AG and so stays at RUN_AIM.
    UseModel({"STAND_AIM_AG", "RUN_AIM"});
    m_player->m_rangedWeapon = Weapon<WeaponBase>("rifle");
    m_player->m_meleeMode = false;
    RaiseFirearm();
    // If the firearm still counted as lowered, the plain activities would be chosen. This check
    // tells a broken set-up from a wrong choice.
    ASSERT_FALSE(m_player->IsWeaponLowered());
    EXPECT_EQ(AimActName(m_player->GetIdleActivity()), "STAND_AIM_AG");
    EXPECT_EQ(AimActName(m_player->GetMoveActivity()), "RUN_AIM");
}

TEST_F(PlayerAimTest, ARunningLandingRunsOnWhileTheControlsLeadForward) {
    m_player->m_moveJump = true;
    struct Case {
        int32_t control;
        const char* activity;
    };
    for (const Case c : {Case{1, "RUN_LANDING"}, Case{3, "RUN_LANDING"}, Case{2, "RUN_STOP_LANDING"}}) {
        SCOPED_TRACE(c.control);
        // Controls add up, so the one held by the previous case is released first.
        m_player->m_moveInput.Clear();
        m_player->m_moveInput.SetControl(c.control, true);
        // Without any control held a running landing also ends in RUN_STOP_LANDING. This proves
        // that in the case of control 2 the stop comes from the control and not from missing
        // input.
        ASSERT_TRUE(m_player->m_moveInput.HasInput());
        EXPECT_EQ(AimActName(m_player->GetLandingActivity(false)), c.activity);
    }
}

// Turning on the spot: the back variant when it plays already or the aim
// lies beyond 140 degrees and the model has it, else the plain one the
// model has, else ROT_LEFT (ROT_RIGHT).
struct AimTurnCase {
    const char* name;
    // An initializer_list does not own its strings' array. The array lives as long as the local
    // table it was written in, so a case must not be copied out to something that lives longer.
    std::initializer_list<const char*> sequences;
    float aimYaw;
    const char* playing; // the current activity, or null
    const char* left;
};

TEST_F(PlayerAimTest, InMeleeModeTheTurnOnTheSpotFallsBackFromTheBackToThePlainToRotLeft) {
    // The limit is exclusive, since exactly 140 still gives the plain turn, and it goes by the
    // size of the angle, since -150 counts like 150. A back turn that already plays is kept even
    // at an aim yaw of 0, so the choice does not flip halfway through the turn. With neither
    // sequence the answer is still ROT_LEFT.
    const AimTurnCase cases[] = {
        {"back beyond 140", {"ROT_LEFT", "ROT_BACK_LEFT"}, 150, nullptr, "ROT_BACK_LEFT"},
        {"back beyond -140", {"ROT_LEFT", "ROT_BACK_LEFT"}, -150, nullptr, "ROT_BACK_LEFT"},
        {"plain within 140", {"ROT_LEFT", "ROT_BACK_LEFT"}, 140, nullptr, "ROT_LEFT"},
        {"back while it plays", {"ROT_LEFT", "ROT_BACK_LEFT"}, 0, "ROT_BACK_LEFT", "ROT_BACK_LEFT"},
        {"no back variant", {"ROT_LEFT"}, 150, nullptr, "ROT_LEFT"},
        {"neither", {}, 150, nullptr, "ROT_LEFT"},
    };
    for (const AimTurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseModel(c.sequences);
        m_player->m_desiredAimYaw = c.aimYaw;
        // Must come after UseModel, which resets the current activity to 0.
        if (c.playing != nullptr) m_player->m_currentActivity = AimAct(c.playing);
        EXPECT_EQ(AimActName(m_player->GetTurnLeftActivity()), c.left);
    }
    // The right turn mirrors it.
    UseModel({"ROT_RIGHT", "ROT_BACK_RIGHT"});
    m_player->m_desiredAimYaw = 150.0f;
    EXPECT_EQ(AimActName(m_player->GetTurnRightActivity()), "ROT_BACK_RIGHT");
    UseModel({});
    EXPECT_EQ(AimActName(m_player->GetTurnRightActivity()), "ROT_RIGHT");
}

TEST_F(PlayerAimTest, WithTheFirearmLoweredTheTurnUsesTheTranslatedPlainTurns) {
    // Each candidate is translated on its own. ROT_BACK_LEFT without a rifle variant is still in
    // the model and beats the translated plain turn at 150 degrees. An aimed turn is no substitute
    // while the firearm is lowered, so the last case ends at ROT_LEFT.
    const AimTurnCase cases[] = {
        {"the rifle's turn", {"ROT_LEFT_AG"}, 100, nullptr, "ROT_LEFT_AG"},
        {"the back turn has no rifle variant",
         {"ROT_LEFT_AG", "ROT_BACK_LEFT"},
         150,
         nullptr,
         "ROT_BACK_LEFT"},
        {"the untranslated turn", {"ROT_LEFT"}, 100, nullptr, "ROT_LEFT"},
        {"no turn at all", {"AIM_ROT_LEFT_AG"}, 100, nullptr, "ROT_LEFT"},
    };
    for (const AimTurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseModel(c.sequences);
        m_player->m_rangedWeapon = Weapon<WeaponBase>("rifle");
        m_player->m_meleeMode = false;
        // HoldFirearm and RaiseFirearm are not used here: with no aim, fire or running timer the
        // firearm has to count as lowered by itself.
        ASSERT_TRUE(m_player->IsWeaponLowered());
        m_player->m_desiredAimYaw = c.aimYaw;
        EXPECT_EQ(AimActName(m_player->GetTurnLeftActivity()), c.left);
    }
}

TEST_F(PlayerAimTest, WithTheFirearmRaisedTheTurnFallsBackFromTheAimedBackTurnToTheAimedTurnToRotLeft) {
    // The order is the aimed back turn, the aimed turn, then plain ROT_LEFT. That last step is not
    // translated: a model with just ROT_LEFT_AG still gets ROT_LEFT.
    const AimTurnCase cases[] = {
        {"aimed back turn",
         {"AIM_ROT_BACK_LEFT_AG", "AIM_ROT_LEFT_AG", "ROT_LEFT_AG"},
         150,
         nullptr,
         "AIM_ROT_BACK_LEFT_AG"},
        {"aimed turn", {"AIM_ROT_LEFT_AG", "ROT_LEFT_AG"}, 150, nullptr, "AIM_ROT_LEFT_AG"},
        {"untranslated aimed back turn", {"AIM_ROT_BACK_LEFT"}, 150, nullptr, "AIM_ROT_BACK_LEFT"},
        {"no aimed turn", {"ROT_LEFT_AG"}, 150, nullptr, "ROT_LEFT"},
        {"within 140", {"AIM_ROT_BACK_LEFT_AG", "AIM_ROT_LEFT_AG"}, 120, nullptr, "AIM_ROT_LEFT_AG"},
        {"aimed back turn playing",
         {"AIM_ROT_BACK_LEFT_AG", "AIM_ROT_LEFT_AG"},
         0,
         "AIM_ROT_BACK_LEFT_AG",
         "AIM_ROT_BACK_LEFT_AG"},
    };
    for (const AimTurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseModel(c.sequences);
        m_player->m_rangedWeapon = Weapon<WeaponBase>("rifle");
        m_player->m_meleeMode = false;
        // Raising goes by the player's own timer and fire flag, not by the new weapon, so it works
        // the same for the rifle spawned in each round.
        RaiseFirearm();
        ASSERT_FALSE(m_player->IsWeaponLowered());
        m_player->m_desiredAimYaw = c.aimYaw;
        if (c.playing != nullptr) m_player->m_currentActivity = AimAct(c.playing);
        EXPECT_EQ(AimActName(m_player->GetTurnLeftActivity()), c.left);
    }
}

TEST_F(PlayerAimTest, FiringWhileTurningPlaysTheAimedTurnElseTheFireCycle) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> sequences;
        int32_t rotDir;
        float aimYaw;
        const char* activity;
    };
    // Direction 1 is left and 2 is right; other values fire without turning. Unlike the turn on
    // the spot, a missing aimed turn leads to the fire cycle and not to ROT_LEFT, so the shot
    // keeps its animation. In the last case the model also lacks the _AG cycle, which leaves the
    // untranslated name.
    const Case cases[] = {
        {"left", {"AIM_ROT_LEFT_AG", "AIM_ROT_BACK_LEFT_AG"}, 1, 0, "AIM_ROT_LEFT_AG"},
        {"left, back", {"AIM_ROT_LEFT_AG", "AIM_ROT_BACK_LEFT_AG"}, 1, 150, "AIM_ROT_BACK_LEFT_AG"},
        {"right", {"AIM_ROT_RIGHT"}, 2, 0, "AIM_ROT_RIGHT"},
        {"no aimed turn", {"STAND_AIM_FIRE_CYCLE_AG"}, 1, 150, "STAND_AIM_FIRE_CYCLE_AG"},
        {"not turning", {"AIM_ROT_LEFT_AG", "STAND_AIM_FIRE_CYCLE_AG"}, 0, 0, "STAND_AIM_FIRE_CYCLE_AG"},
        {"a turn id outside 1..2", {"AIM_ROT_LEFT_AG"}, 3, 0, "STAND_AIM_FIRE_CYCLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseModel(c.sequences);
        // The firearm is held but not raised: firing picks the aimed turns without that.
        HoldFirearm("rifle");
        m_player->m_rotDir = c.rotDir;
        m_player->m_desiredAimYaw = c.aimYaw;
        EXPECT_EQ(AimActName(m_player->GetFireActivity(true)), c.activity);
    }
}

TEST_F(PlayerAimTest, ARunningReloadNeedsTheModelToHaveTheFirearmsRunningReload) {
    struct Case {
        const char* name;
        const char* firearm; // null: none
        std::initializer_list<const char*> sequences;
        bool has;
    };
    // The shotgun accepts the rifle's running reload as well as its own. A standing reload does
    // not count, and without a firearm the answer is no even if the model has a running reload.
    const Case cases[] = {
        {"rifle", "rifle", {"RUN_RELOAD_AG"}, true},
        {"shotgun", "shotgun", {"RUN_RELOAD_SHOTGUN"}, true},
        {"shotgun on the rifle's", "shotgun", {"RUN_RELOAD_AG"}, true},
        {"none in the model", "rifle", {"STAND_RELOAD_AG"}, false},
        {"no firearm", nullptr, {"RUN_RELOAD_SHOTGUN"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseModel(c.sequences);
        // The weapon of the previous case would otherwise stay in hand and spoil the case without
        // a firearm.
        m_player->m_rangedWeapon = nullptr;
        if (c.firearm != nullptr) HoldFirearm(c.firearm);
        EXPECT_EQ(m_player->HasRunReloadActivity(), c.has);
    }
}

// --- Quick reload --------------------------------------------------------------------------------

TEST_F(PlayerAimTest, AQuickReloadFillsTheClipFromThePoolOfItsType) {
    struct Case {
        const char* name;
        const char* firearm;
        int32_t clip, pool;
        int32_t clipAfter, poolAfter;
    };
    // What moves is the smaller of the clip's free room and the pool. The shotgun with 2 of 6 and
    // 10 in the pool takes 4 and leaves 6; with 3 in the pool it takes all of them and stops at 5.
    const Case cases[] = {
        {"5 into a clip missing 10", "rifle", 20, 5, 25, 0},
        {"a clip missing 10 from 50", "rifle", 20, 50, 30, 40},
        {"full", "rifle", 30, 50, 30, 50},
        {"empty pool", "rifle", 20, 0, 20, 0},
        {"shell by shell", "shotgun", 2, 3, 5, 0},
        {"shells up to the clip", "shotgun", 2, 10, 6, 6},
        {"the pistol's pool", "pistol", 0, 20, 8, 12},
        {"no pool", "chaingun", 10, 0, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponBase* firearm = HoldFirearm(c.firearm);
        ASSERT_NE(firearm, nullptr);
        firearm->SetAmmo(c.clip);
        // Every pool starts at 70 and the firearm's own is then overwritten, so rounds taken from
        // the wrong pool show up as a changed 70.
        for (int32_t& pool : m_player->m_ammo) pool = 70;
        const int32_t type = firearm->GetWeaponType();
        // A weapon type from kAmmoPools upward has no pool, and writing one would go past the end
        // of the array. For such a type the loop below expects 70 in each pool.
        if (type < PlayerCharacter::kAmmoPools) m_player->m_ammo[type] = c.pool;
        m_player->QuickReload();
        EXPECT_EQ(firearm->m_ammoLeft, c.clipAfter);
        for (int32_t i = 0; i < PlayerCharacter::kAmmoPools; ++i)
            EXPECT_EQ(m_player->m_ammo[i], i == type ? c.poolAfter : 70) << "pool " << i;
    }
}

// The player's sounds with the sound system running over the sound tests'
// tone bank (loopback output): every sound of the defs is "tone_short".
class PlayerAimSoundTest : public PlayerAimTest {
protected:
    // The reload and change sounds of both the player and the weapon are looked for on this one
    // channel.
    static constexpr int32_t kChannel = 3;

    void SetUp() override {
        // The sound data is written and indexed before the world is set up, and the sound starts
        // last, when both the files and the world it plays in are there.
        ASSERT_TRUE(m_data.Create("kyv_player_aim"));
        m_data.Put("sounds/Win/boulderwagon_sounds.xgs",
                   soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings()));
        m_data.Put("sounds/tones.xwb", test::ToneBankWaves());
        m_data.Put("sounds/tones.xsb", test::ToneBankCues());
        m_data.Put("sounds/audio_settings.lua", test::kSoundTestSettings);
        m_data.Put("sounds/playlist.lua", test::kSoundTestPlaylists);
        m_data.Put("sounds/soundscapes.sndscape", test::kSoundTestSoundscapes);
        ASSERT_TRUE(m_data.Index());
        PlayerAimTest::SetUp();
        // Sound needs the world from the set-up above, so it is not started after a fatal failure
        // there.
        if (HasFatalFailure()) return;
        test::StartLoopbackSound(m_soundWorld);
    }
    void TearDown() override {
        // Runs in the reverse order of SetUp: the sound stops while its container still exists,
        // then the world goes, and the file server shuts down before the folder it indexed is
        // removed.
        test::StopLoopbackSound(m_container);
        PlayerAimTest::TearDown();
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    test::TempDataFolder m_data;
    test::TestSoundWorld m_soundWorld;
};

TEST_F(PlayerAimSoundTest, TheQuickReloadSoundPlaysEvenFromAnEmptyPoolButNotWithoutAFirearm) {
    // The silent case comes first, since a sound started by the other one could still be playing
    // on the channel.
    m_player->m_rangedWeapon = nullptr;
    m_player->QuickReload();
    EXPECT_FALSE(m_player->IsSoundPlaying(kChannel));
    WeaponBase* rifle = HoldFirearm("rifle");
    rifle->SetAmmo(20);
    // With an empty pool no round moves and the clip stays at 20, so the sound shows that the
    // reload was tried and not that it loaded anything.
    m_player->m_ammo[WeaponBase::kTypeRifle] = 0;
    m_player->QuickReload();
    EXPECT_EQ(rifle->m_ammoLeft, 20);
    EXPECT_TRUE(m_player->IsSoundPlaying(kChannel));
}

TEST_F(PlayerAimSoundTest, TheChangeSoundIsTheWeaponsOwnElseThePlayersForTheMode) {
    struct Case {
        const char* name;
        bool melee;
        const char* weapon; // null: none in hand
        bool weaponPlays;
    };
    // In each row exactly one side sounds, the weapon or the player. In the last row the rifle
    // fills the ranged slot while the melee slot is empty, so the player's melee sound plays.
    const Case cases[] = {
        {"sword", true, "sword", true},
        {"no sword", true, nullptr, false},
        {"rifle", false, "rifle", true},
        {"no firearm", false, nullptr, false},
        // A firearm in hand does not sound for the melee mode.
        {"melee with a rifle", true, "rifle", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_player->m_meleeMode = c.melee;
        m_player->m_meleeWeapon = nullptr;
        m_player->m_rangedWeapon = nullptr;
        ai::BaseEntity* weapon = c.weapon != nullptr ? Weapon<ai::BaseEntity>(c.weapon) : nullptr;
        // The casts put the spawned entity in the slot that fits its class, whatever the mode of
        // the case, which is how a rifle can be in hand during melee mode.
        if (MeleeWeaponBase::Cast(weapon) != nullptr) m_player->m_meleeWeapon = weapon;
        if (WeaponBase::Cast(weapon) != nullptr) m_player->m_rangedWeapon = weapon;
        // The player is the same in all rounds, so its sound from the round before would still
        // count as playing. The weapons are spawned anew and start silent.
        if (m_player->m_soundEmitter != nullptr) m_player->m_soundEmitter->StopAll();
        m_player->PlayWeaponChangeSound();
        if (weapon != nullptr) {
            EXPECT_EQ(weapon->IsSoundPlaying(kChannel), c.weaponPlays);
        }
        EXPECT_EQ(m_player->IsSoundPlaying(kChannel), !c.weaponPlays);
    }
}

} // namespace
} // namespace kyv::game
