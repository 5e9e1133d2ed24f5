// The on-foot player's aim and animation choice: the pose parameters it
// writes each frame (head look, move direction, aim, harvest height, the
// lean while running), the body's turn toward a direction in the air, the
// activity of each situation with the firearm's translation, and the small
// presentation operations the states call (weapon change sound, quick
// reload, the body-blow slots' slash tails).
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>

#include "core/Cvar.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/SlashTail.h"
#include "creatures/weapons/WeaponBase.h"
#include "physics/PhysicsObject.h"
#include "render/Camera.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"

namespace kyv::game {

namespace {

Cvar g_cvarCharHeadAimSpeed("char_headAimSpeed", "8.0",
                            "Rate (per second) at which the player's head follows its target", CVAR_NOSAVE,
                            -FLT_MAX, FLT_MAX);
Cvar g_cvarCharCameraSmothInert(
    "char_cameraSmothInert", "4.0",
    "Rate (per second) at which the player's body turns toward a direction in the air", CVAR_NOSAVE, -FLT_MAX,
    FLT_MAX);

constexpr float kPlayerAimDegrees = 57.29578f;
// The camera looks at the player's face when its direction and the
// player's forward have a dot product below this.
constexpr float kPlayerAimFrontView = -0.5f;
constexpr float kPlayerAimFrontSpeed = 0.5f;
// Head targets of this total weight or more hurry the head.
constexpr float kPlayerAimTargetWeight = 0.1f;
constexpr float kPlayerAimTargetSpeed = 1.5f;
// The lean: the yaw rate above which the slow smoothing applies (times the
// delta), the two smoothing rates, the lean's own rate (degrees a second)
// and the running-backward factor.
constexpr float kPlayerAimFastTurn = 10.0f;
constexpr float kPlayerAimSlowSmoothing = 7.0f;
constexpr float kPlayerAimFastSmoothing = 30.0f;
constexpr float kPlayerAimRollRate = 40.0f;
constexpr float kPlayerAimBackwardRoll = -0.5f;
constexpr float kPlayerAimBackwardAngle = 90.0f;
// A turn on the spot of more than this (degrees) takes the back variant.
constexpr float kPlayerAimBackTurn = 140.0f;
// The sound channel of the change and reload sounds (the weapons' own).
constexpr int32_t kPlayerAimSoundChannel = 3;

// The activities the choice names, looked up by name once.
struct PlayerAimActivities {
    int32_t idle, standAim, run, runAim;
    int32_t standJump, runJump, fall, longFall, runFall, runLongFall;
    int32_t standLanding, standLongLanding, runLanding, runStopLanding, runLongLanding;
    int32_t standAimFire, standAimFireCycle;
    int32_t rotLeft, rotRight, rotBackLeft, rotBackRight;
    int32_t aimRotLeft, aimRotRight, aimRotBackLeft, aimRotBackRight;
    int32_t runReloadAG;
};

int32_t PlayerAimActivity(const char* name) {
    const int32_t activity = LookupActivity(name);
    assert(activity != kActivityNone); // the names are the activity table's
    return activity;
}

const PlayerAimActivities& PlayerAimActs() {
    static const PlayerAimActivities acts = [] {
        PlayerAimActivities a{};
        a.idle = PlayerAimActivity("IDLE");
        a.standAim = PlayerAimActivity("STAND_AIM");
        a.run = PlayerAimActivity("RUN");
        a.runAim = PlayerAimActivity("RUN_AIM");
        a.standJump = PlayerAimActivity("STAND_JUMP");
        a.runJump = PlayerAimActivity("RUN_JUMP");
        a.fall = PlayerAimActivity("FALL");
        a.longFall = PlayerAimActivity("LONG_FALL");
        a.runFall = PlayerAimActivity("RUN_FALL");
        a.runLongFall = PlayerAimActivity("RUN_LONG_FALL");
        a.standLanding = PlayerAimActivity("STAND_LANDING");
        a.standLongLanding = PlayerAimActivity("STAND_LONG_LANDING");
        a.runLanding = PlayerAimActivity("RUN_LANDING");
        a.runStopLanding = PlayerAimActivity("RUN_STOP_LANDING");
        a.runLongLanding = PlayerAimActivity("RUN_LONG_LANDING");
        a.standAimFire = PlayerAimActivity("STAND_AIM_FIRE");
        a.standAimFireCycle = PlayerAimActivity("STAND_AIM_FIRE_CYCLE");
        a.rotLeft = PlayerAimActivity("ROT_LEFT");
        a.rotRight = PlayerAimActivity("ROT_RIGHT");
        a.rotBackLeft = PlayerAimActivity("ROT_BACK_LEFT");
        a.rotBackRight = PlayerAimActivity("ROT_BACK_RIGHT");
        a.aimRotLeft = PlayerAimActivity("AIM_ROT_LEFT");
        a.aimRotRight = PlayerAimActivity("AIM_ROT_RIGHT");
        a.aimRotBackLeft = PlayerAimActivity("AIM_ROT_BACK_LEFT");
        a.aimRotBackRight = PlayerAimActivity("AIM_ROT_BACK_RIGHT");
        a.runReloadAG = PlayerAimActivity("RUN_RELOAD_AG");
        return a;
    }();
    return acts;
}

// The player's model has a sequence tagged with the activity. Only the
// table's activities count: the gestures' sequences carry "none".

// In melee mode the activity itself, in ranged mode the firearm's.
int32_t PlayerAimForMode(const PlayerCharacter& player, int32_t activity) {
    return player.m_meleeMode ? activity : player.TranslateActivity(activity);
}

// The back variant when it plays already, or when the aim lies more than
// 140 degrees away and the model has it; else the plain one when the model
// has it; else the fallback.
int32_t PlayerAimPickTurn(const PlayerCharacter& player, int32_t back, int32_t plain, int32_t fallback) {
    if (player.m_currentActivity == back) return back;
    if (std::fabs(player.m_desiredAimYaw) > kPlayerAimBackTurn && player.HasSequenceFor(back))
        return back;
    if (player.HasSequenceFor(plain)) return plain;
    return fallback;
}

int32_t PlayerAimTurnActivity(const PlayerCharacter& player, bool left) {
    const PlayerAimActivities& a = PlayerAimActs();
    const int32_t rot = left ? a.rotLeft : a.rotRight;
    const int32_t rotBack = left ? a.rotBackLeft : a.rotBackRight;
    if (player.m_meleeMode) return PlayerAimPickTurn(player, rotBack, rot, rot);
    if (player.IsWeaponLowered())
        return PlayerAimPickTurn(player, player.TranslateActivity(rotBack), player.TranslateActivity(rot),
                                 rot);
    const int32_t aimRot = left ? a.aimRotLeft : a.aimRotRight;
    const int32_t aimRotBack = left ? a.aimRotBackLeft : a.aimRotBackRight;
    return PlayerAimPickTurn(player, player.TranslateActivity(aimRotBack), player.TranslateActivity(aimRot),
                             rot);
}

// Moves value toward target by the fraction (0..1).
float PlayerAimApproach(float value, float target, float fraction) {
    return value + (target - value) * fraction;
}

// The pose parameter limited to the current sequence's range for it, when
// the sequence (or a layer) blends over it.
float PlayerAimLimitToRange(const PlayerCharacter& player, int32_t parameter, float value) {
    const Sequence* sequence = player.GetCurrentSequence();
    float minimum = 0.0f;
    float maximum = 0.0f;
    if (sequence == nullptr || !sequence->GetPoseParameterRange(parameter, minimum, maximum)) return value;
    return std::clamp(value, minimum, maximum);
}

// The head follows the camera's view direction, or the player's own forward
// at half speed while the camera looks at the face (the head would turn
// round to stare into it); the head targets draw it toward themselves.
void PlayerAimUpdateHeadLook(PlayerCharacter& player, float delta) {
    const Matrix4 world = player.GetWorldTransform();
    const Vec3 forward = -world.GetRow(2);
    // Without a camera, or with one whose eye sits on its look-at point,
    // the view runs along the player's forward.
    Vec3 view = forward;
    if (const Camera* camera = GetCurrentCamera()) {
        const Vec3 look = camera->m_target - camera->m_position;
        if (look.LengthSquared() > 0.0f) view = look.GetNormalized();
    }
    Vec3 wanted = view;
    float speed = 1.0f;
    if (Dot(forward, view) < kPlayerAimFrontView) {
        wanted = forward;
        speed = kPlayerAimFrontSpeed;
    }
    Vec3 targets;
    float weight = 0.0f;
    player.m_headTargets.BlendDirection(player.GetEyePosition(world.GetTranslation()), targets, weight);
    const Vec3 blended = wanted * (1.0f - weight) + targets * weight;
    // Targets straight against the wanted direction at half weight cancel
    // it: the head keeps the wanted direction then.
    if (blended.LengthSquared() > 0.0f) wanted = blended.GetNormalized();
    if (weight >= kPlayerAimTargetWeight) speed = kPlayerAimTargetSpeed;

    const Vec3 local{Dot(wanted, world.GetRow(0)), Dot(wanted, world.GetRow(1)),
                     Dot(wanted, world.GetRow(2))};
    const float pitchTarget = std::asin(std::clamp(local.y, -1.0f, 1.0f)) * kPlayerAimDegrees;
    const float yawTarget = -std::atan2(local.x, -local.z) * kPlayerAimDegrees;
    const float share = std::clamp(g_cvarCharHeadAimSpeed.GetFloat() * delta * speed, 0.0f, 1.0f);
    const float yaw =
        PlayerAimApproach(player.GetPoseParameter(PlayerCharacter::kPoseHeadYaw), yawTarget, share);
    const float pitch =
        PlayerAimApproach(player.GetPoseParameter(PlayerCharacter::kPoseHeadPitch), pitchTarget, share);
    player.SetPoseParameter(PlayerCharacter::kPoseHeadYaw,
                            PlayerAimLimitToRange(player, PlayerCharacter::kPoseHeadYaw, yaw));
    player.SetPoseParameter(PlayerCharacter::kPoseHeadPitch,
                            PlayerAimLimitToRange(player, PlayerCharacter::kPoseHeadPitch, pitch));
}

} // namespace

// --- Pose parameters -------------------------------------------------------------------------

void PlayerCharacter::UpdatePoseParameters(float delta) {
    PlayerAimUpdateHeadLook(*this, delta);

    // The move direction is taken on the ground and while landing only: in
    // the air the legs keep the direction of the take-off.
    if (m_jumpStage == 0 || m_jumpStage == 4) {
        m_moveInput.UpdateDirection(*this);
        SetPoseParameter(kPoseMoveYaw, m_moveInput.GetAngle());
    }
    SetPoseParameter(kPoseAimYaw, m_desiredAimYaw);

    // The height of the harvested body above the player, for the harvest's
    // reach; unchanged when nothing is harvested.
    const float ownHeight = GetWorldPosition().y;
    if (ai::BaseEntity* cocoon = ai::EntityId::Get(m_harvestCocoon)) {
        SetPoseParameter(kPoseHeight, cocoon->GetWorldPosition().y - ownHeight);
    } else if (BaseMonster* corpse = BaseMonster::Cast(ai::EntityId::Get(m_harvestCorpse))) {
        SetPoseParameter(kPoseHeight, corpse->GetChestPos().y - ownHeight);
    }
    SetPoseParameter(kPoseAimPitch, m_currentAimPitch);

    // The lean while running follows the camera's yaw rate: a quick turn
    // with the slow smoothing, a slow one with the fast smoothing, and the
    // lean itself moves at a bounded rate.
    if (m_currentActivity != PlayerAimActs().run) {
        m_currentMoveRoll = 0.0f;
        SetPoseParameter(kPoseMoveRoll, 0.0f);
        return;
    }
    // A frame without time (paused) keeps the lean where it is.
    if (delta > 0.0f) {
        const float rate = m_cameraDeltaYaw / delta;
        const float smoothing =
            std::fabs(rate) > kPlayerAimFastTurn * delta ? kPlayerAimSlowSmoothing : kPlayerAimFastSmoothing;
        m_desiredMoveRoll =
            PlayerAimApproach(m_desiredMoveRoll, rate, std::clamp(delta * smoothing, 0.0f, 1.0f));
        const float step = kPlayerAimRollRate * delta;
        const float gap = m_desiredMoveRoll - m_currentMoveRoll;
        m_currentMoveRoll =
            std::fabs(gap) <= step ? m_desiredMoveRoll : m_currentMoveRoll + std::copysign(step, gap);
    }
    const bool backward = std::fabs(m_moveInput.GetAngle()) > kPlayerAimBackwardAngle;
    SetPoseParameter(kPoseMoveRoll,
                     backward ? kPlayerAimBackwardRoll * m_currentMoveRoll : m_currentMoveRoll);
}

void PlayerCharacter::TurnTowardsInAir(const Vec3& direction) {
    // A direction without a horizontal part (or not a number) names no yaw.
    if (!IsValidVec3(direction) || (direction.x == 0.0f && direction.z == 0.0f)) return;
    const Vec3 forward = -GetWorldTransform().GetRow(2);
    const float difference = WrapYaw(YawOf(direction) - YawOf(forward));
    const float share =
        std::clamp(g_cvarCharCameraSmothInert.GetFloat() * GetGameTimer().GetDelta(), 0.0f, 1.0f);
    // The root bone turns about the up axis; its children follow.
    TurnBy(difference * share);
}

// --- Activities --------------------------------------------------------------------------------

int32_t PlayerCharacter::TranslateActivity(int32_t activity) const {
    WeaponBase* firearm = WeaponBase::Cast(m_rangedWeapon);
    if (firearm == nullptr) return activity;
    const int32_t translated = firearm->TranslateActivity(activity, IsAiming());
    return HasSequenceFor(translated) ? translated : activity;
}

int32_t PlayerCharacter::GetIdleActivity() const {
    const PlayerAimActivities& a = PlayerAimActs();
    if (m_meleeMode) return a.idle;
    return TranslateActivity(IsWeaponLowered() ? a.idle : a.standAim);
}

int32_t PlayerCharacter::GetMoveActivity() const {
    const PlayerAimActivities& a = PlayerAimActs();
    if (m_meleeMode) return a.run;
    return TranslateActivity(IsWeaponLowered() ? a.run : a.runAim);
}

int32_t PlayerCharacter::GetJumpActivity() const {
    const PlayerAimActivities& a = PlayerAimActs();
    return PlayerAimForMode(*this, m_moveJump ? a.runJump : a.standJump);
}

int32_t PlayerCharacter::GetFallActivity(bool longFall) const {
    const PlayerAimActivities& a = PlayerAimActs();
    const int32_t activity =
        m_moveJump ? (longFall ? a.runLongFall : a.runFall) : (longFall ? a.longFall : a.fall);
    return PlayerAimForMode(*this, activity);
}

int32_t PlayerCharacter::GetLandingActivity(bool hard) const {
    const PlayerAimActivities& a = PlayerAimActs();
    int32_t activity = a.standLanding;
    if (hard) {
        activity = m_moveJump ? a.runLongLanding : a.standLongLanding;
    } else if (m_moveJump) {
        // A running landing runs on while the controls still lead forward.
        activity = m_moveInput.HasInput() && !m_moveInput.IsBackward() ? a.runLanding : a.runStopLanding;
    }
    return PlayerAimForMode(*this, activity);
}

int32_t PlayerCharacter::GetFireActivity(bool cycle) const {
    const PlayerAimActivities& a = PlayerAimActs();
    if (!cycle) return TranslateActivity(a.standAimFire);
    if (m_rotDir != 1 && m_rotDir != 2) return TranslateActivity(a.standAimFireCycle);
    // Firing while turning on the spot: the aimed turn, which the firearm
    // translates once more.
    const bool left = m_rotDir == 1;
    const int32_t back = TranslateActivity(left ? a.aimRotBackLeft : a.aimRotBackRight);
    const int32_t plain = TranslateActivity(left ? a.aimRotLeft : a.aimRotRight);
    return TranslateActivity(PlayerAimPickTurn(*this, back, plain, a.standAimFireCycle));
}

int32_t PlayerCharacter::GetTurnLeftActivity() const {
    return PlayerAimTurnActivity(*this, true);
}

int32_t PlayerCharacter::GetTurnRightActivity() const {
    return PlayerAimTurnActivity(*this, false);
}

bool PlayerCharacter::HasRunReloadActivity() const {
    return HasSequenceFor(TranslateActivity(PlayerAimActs().runReloadAG));
}

// --- Presentation ------------------------------------------------------------------------------

void PlayerCharacter::QuickReload() {
    WeaponBase* firearm = WeaponBase::Cast(m_rangedWeapon);
    if (firearm == nullptr) return;
    const int32_t type = firearm->GetWeaponType();
    if (type < 0 || type >= kAmmoPools) return;
    int32_t& pool = m_ammo[type];
    // A shotgun takes one shell per call: the loop fills it shell by shell.
    // A weapon that takes nothing more ends the loop.
    while (firearm->m_ammoLeft < firearm->m_clipSize && pool >= 1) {
        const int32_t left = std::clamp(firearm->AddAmmo(pool), 0, pool);
        if (left == pool) break;
        pool = left;
    }
    PlaySoundFromDef("quick_weapon_reload_sound", kPlayerAimSoundChannel, 0u, 1.0f);
}

void PlayerCharacter::PlayWeaponChangeSound() {
    if (m_meleeMode) {
        if (MeleeWeaponBase* sword = MeleeWeaponBase::Cast(m_meleeWeapon)) {
            sword->PlayChangeSound();
            return;
        }
        PlaySoundFromDef("melee_change_sound", kPlayerAimSoundChannel, 0u, 1.0f);
        return;
    }
    if (WeaponBase* firearm = WeaponBase::Cast(m_rangedWeapon)) {
        firearm->PlaySoundFromDef("change_sound", kPlayerAimSoundChannel, 0u, 1.0f);
        return;
    }
    PlaySoundFromDef("range_change_sound", kPlayerAimSoundChannel, 0u, 1.0f);
}

void PlayerCharacter::UpdateModelIfVisible() {
    BaseCharacter::UpdateModelIfVisible();
    // A kick's slot draws no ribbon.
    for (PlayerMeleeSlot& slot : m_meleeSlots)
        if (!slot.kick && slot.tail != nullptr) slot.tail->Draw();
}

} // namespace kyv::game
