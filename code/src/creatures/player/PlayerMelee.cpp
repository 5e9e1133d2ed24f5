// The on-foot player's melee swings: once a frame the swing marks that the
// animation's frame commands left become swings of the sword and of the
// four body-blow slots, and the running swings follow the hand and the
// striking joints through the animation in 3 ms steps (the hit queries and
// the ribbons are fed at the moments the animation passed). The damage type
// and scale of the blows come from rage mode and, for kicks, from the kick
// timeout. Beside them, what the menus' 3-D player preview copies of the
// player (HudPlayerSource, entities/HudPreview.h); the player installs
// itself as the preview's source in its constructor and removes itself in
// its destructor. Main thread only.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/SlashTail.h"
#include "creatures/weapons/WeaponBase.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/StateNames.h"

namespace kyv::game {

// Registered with the weapon handling (PlayerWeapons.cpp).
extern Cvar g_cvarGameKickTimeout;

namespace {

// One step every 3 ms of animation.
constexpr float kPlayerMeleeStepsPerSecond = 333.33334f;
// A swing advances its hit query on every third step.
constexpr int32_t kPlayerMeleeQueryStride = 3;
// Bounds the step count: a restored or broken span must not turn into an
// unbounded loop or an out-of-range float-to-int conversion.
constexpr float kPlayerMeleeMaxSteps = 1000.0f;
// Life of a body blow's swing and how long its ribbon is fed.
constexpr float kPlayerMeleeBlowLife = 1.0f;
constexpr float kPlayerMeleeTailFeedTime = 1.0f;
// A blow starts where its joint stood this much before the start command.
constexpr float kPlayerMeleeBlowStartLead = 0.01f;
// A kick's query flag 0x01 is set from this point of the kick's cycle on.
constexpr float kPlayerMeleeKickFlagCycle = 0.2f;
constexpr uint8_t kPlayerMeleeKickQueryFlag = 0x01;
// Below this squared length the limb frame is degenerate.
constexpr float kPlayerMeleeMinAxisSq = 1e-8f;
// The preview's controller: the player's model instance's controller 2.
constexpr uint32_t kPlayerMeleePreviewController = 2;

// The low kicks, during which the kick's box lies along the limb.
struct PlayerMeleeLowKicks {
    int32_t plain = LookupActivity("ATTACK_LOW_KICK");
    int32_t armed = LookupActivity("ATTACK_LOW_KICK_AG");
};

// The number of 3 ms steps over a span; 0 for a span that is not positive
// (or not a number).
int32_t PlayerMeleeStepCount(float span) {
    if (!(span > 0.0f)) return 0;
    return int32_t(std::ceil(std::fmin(span * kPlayerMeleeStepsPerSecond, kPlayerMeleeMaxSteps)));
}

// The frame's swing damage: its type and scale.
struct PlayerMeleeDamage {
    uint32_t type = 0;
    float scale = 1.0f;
};

PlayerMeleeDamage PlayerMeleeFrameDamage(const PlayerCharacter& player) {
    PlayerMeleeDamage damage;
    damage.scale = player.m_meleeDamageScale;
    if (!player.rageMode) return damage;
    damage.type = ai::kDmgIgnoreDamageScale;
    // During a rage kill's slow motion no further blow gibs.
    if (player.m_slomoDeadlyStrikeTimeout <= 0.0f && RandUnit() < player.m_rageGibProbability)
        damage.type |= ai::kDmgAlwaysGib;
    damage.scale *= player.m_rageDamageScale;
    return damage;
}

// The kick's box frame during a low kick: the Y axis along the limb (from
// the joint to its parent bone), -Z as near the player's facing as the limb
// allows, at the joint. False (frame unchanged) when the joint has no
// parent or the limb points along the facing.
bool PlayerMeleeLimbFrame(PlayerCharacter& player, int32_t joint, Matrix4& frame) {
    const int32_t parent = player.GetBoneParent(joint);
    if (parent < 0) return false;
    const Vec3 at = frame.GetTranslation();
    const Vec3 limb = player.GetBoneWorldTransform(parent).GetTranslation() - at;
    if (!(limb.LengthSquared() > kPlayerMeleeMinAxisSq)) return false;
    const Vec3 y = limb.GetNormalized();
    const Vec3 back = player.GetWorldTransform().GetRow(2);
    const Vec3 z = back - y * Dot(back, y);
    if (!(z.LengthSquared() > kPlayerMeleeMinAxisSq)) return false;
    const Vec3 zAxis = z.GetNormalized();
    frame = Matrix4::FromAxes(Cross(y, zAxis), y, zAxis);
    frame.SetTranslation(at);
    return true;
}

// One frame of a kick: the query follows the joint's world matrix over the
// frame; a creature it throws back starts the kick timeout.
void PlayerMeleeUpdateKick(PlayerCharacter& player, PlayerMeleeSlot& slot, float dt,
                           const PlayerMeleeDamage& damage) {
    static const PlayerMeleeLowKicks lowKicks;
    Matrix4 frame = player.GetBoneWorldTransform(slot.joint);
    const int32_t activity = player.m_currentActivity;
    uint8_t flags = slot.query.GetFlags();
    if ((activity == lowKicks.plain || activity == lowKicks.armed) && player.m_useMeleeWeapon) {
        PlayerMeleeLimbFrame(player, slot.joint, frame);
        flags = uint8_t(flags & ~kPlayerMeleeKickQueryFlag);
    } else if (player.GetCycle() >= kPlayerMeleeKickFlagCycle) {
        flags = uint8_t(flags | kPlayerMeleeKickQueryFlag);
    } else {
        flags = uint8_t(flags & ~kPlayerMeleeKickQueryFlag);
    }
    slot.query.SetFlags(flags);

    const bool castAway = player.m_kickTimeout < 0.0f;
    uint32_t type = damage.type | ai::kDmgClub;
    if (castAway) type |= ai::kDmgCastTargetAway;
    const int32_t added = slot.query.Update(frame, dt, type, damage.scale, &player);
    if (!castAway) return;
    for (int32_t i = 0; i < added; ++i) {
        BaseMonster* creature = BaseMonster::Cast(slot.query.GetHitEntity(i));
        if (creature != nullptr && creature->GetRunningStateId() == kStateCastedAway) {
            player.m_kickTimeout = g_cvarGameKickTimeout.GetFloat();
            break;
        }
    }
}

// One frame of a blow: the joint followed through the span the animation
// passed in 3 ms steps, the ribbon fed at each, the query advanced on every
// third.
void PlayerMeleeUpdateBlow(PlayerCharacter& player, PlayerMeleeSlot& slot, float dt, float now, bool started,
                           const PlayerMeleeDamage& damage) {
    float span = started ? slot.startExceedTime : std::fmin(dt, player.m_meleeAnimRestTime);
    float offset = 0.0f;
    if (slot.needToStop) {
        span -= slot.stopExceedTime;
        offset = -slot.stopExceedTime;
    }
    const int32_t steps = PlayerMeleeStepCount(span);
    if (steps == 0) return;
    const float step = span / float(steps);
    const uint32_t type = damage.type | ai::kDmgSword;
    for (int32_t k = steps - 1; k >= 0; --k) {
        const float back = offset - float(k) * step;
        const Matrix4 joint = player.EvaluateSequenceAt(slot.joint, back);
        if (slot.tail != nullptr)
            slot.tail->Update(joint.GetTranslation(), joint.TransformPoint(slot.tailOffset), now + back,
                              step);
        if (k % kPlayerMeleeQueryStride == 0)
            slot.query.Update(joint, float(kPlayerMeleeQueryStride) * step, type, damage.scale, &player);
    }
}

// The sword's swing: started by the mark, then followed through the span
// the animation passed in 3 ms steps, stopped by the mark.
void PlayerMeleeUpdateWeapon(PlayerCharacter& player, MeleeWeaponBase& weapon, float dt, float now,
                             const PlayerMeleeDamage& damage) {
    // The hand is the bone the sword is bound to.
    const int32_t hand = weapon.m_parentBone >= 0 ? weapon.m_parentBone : 0;
    const bool started = player.m_meleeNeedToStart;
    if (started) weapon.StartSwing(player.EvaluateSequenceAt(hand, -player.m_meleeStartExceedTime));
    if (!(weapon.GetQuery().GetLife() > 0.0f)) return;

    float span = started ? player.m_meleeStartExceedTime : std::fmin(dt, player.m_meleeAnimRestTime);
    float offset = 0.0f;
    if (player.m_meleeNeedToStop) {
        span -= player.m_meleeStopExceedTime;
        offset = -player.m_meleeStopExceedTime;
    }
    const int32_t steps = PlayerMeleeStepCount(span);
    const float step = steps > 0 ? span / float(steps) : 0.0f;
    for (int32_t k = steps - 1; k >= 0; --k) {
        const float back = offset - float(k) * step;
        const Matrix4 handAt = player.EvaluateSequenceAt(hand, back);
        weapon.UpdateTail(handAt, now + back, step);
        if (k % kPlayerMeleeQueryStride == 0)
            weapon.UpdateSwing(handAt, float(kPlayerMeleeQueryStride) * step, damage.type, damage.scale);
    }
    if (player.m_meleeNeedToStop) weapon.StopSwing();
}

} // namespace

void PlayerCharacter::UpdateMelee() {
    const GameTimer& timer = GetGameTimer();
    const float dt = timer.GetDelta();
    if (!std::isfinite(dt) || !(dt > 0.0f)) return;
    const float now = timer.GetGameTime();

    // 1. The kick timeout runs down; 2. the frame's damage type and scale.
    m_kickTimeout -= dt;
    const PlayerMeleeDamage damage = PlayerMeleeFrameDamage(*this);

    // 3. The sword. The marks are cleared also without a sword in hand: a
    // mark left from a sword that was dropped must not start the next one.
    if (MeleeWeaponBase* weapon = GetMeleeWeapon()) PlayerMeleeUpdateWeapon(*this, *weapon, dt, now, damage);
    m_meleeNeedToStart = false;
    m_meleeNeedToStop = false;

    // 4. The body blows.
    for (PlayerMeleeSlot& slot : m_meleeSlots) {
        if (slot.joint < 0 || slot.joint >= m_boneCount) continue;
        const bool started = slot.needToStart;
        if (started) {
            if (slot.kick) {
                slot.query.Start(kPlayerMeleeBlowLife, GetBoneWorldTransform(slot.joint));
            } else {
                if (slot.tail != nullptr) slot.tail->Begin(now + kPlayerMeleeTailFeedTime);
                slot.query.Start(
                    kPlayerMeleeBlowLife,
                    EvaluateSequenceAt(slot.joint, -(slot.startExceedTime + kPlayerMeleeBlowStartLead)));
            }
        }
        if (slot.query.GetLife() > 0.0f) {
            if (slot.kick)
                PlayerMeleeUpdateKick(*this, slot, dt, damage);
            else
                PlayerMeleeUpdateBlow(*this, slot, dt, now, started, damage);
        }
        if (slot.needToStop) {
            if (slot.tail != nullptr) slot.tail->Stop();
            slot.query.Stop();
        }
        slot.needToStart = false;
        slot.needToStop = false;
    }

    // 5. What is left of the sequence bounds the next frame's span.
    m_meleeAnimRestTime = GetTimeLeft();
}

// --- The menus' player preview ------------------------------------------------------

bool PlayerCharacter::IsAlive() const {
    return !IsDead();
}

RenderModel* PlayerCharacter::GetRenderModel() const {
    return GetModel();
}

int32_t PlayerCharacter::GetSkinIndex() const {
    return m_modelInstance != nullptr ? m_modelInstance->GetSelectedSkin() : 0;
}

float PlayerCharacter::GetControllerValue2() const {
    return m_modelInstance != nullptr ? m_modelInstance->GetControllerValue(kPlayerMeleePreviewController)
                                      : 0.0f;
}

int32_t PlayerCharacter::GetWeaponMode() const {
    return m_meleeMode ? 0 : 1;
}

bool PlayerCharacter::GetWeapon(Weapon& out) const {
    ai::BaseEntity* weapon = nullptr;
    int32_t hold = ai::kActivityIdle;
    if (m_meleeMode) {
        weapon = GetMeleeWeapon();
    } else if (WeaponBase* firearm = GetRangedWeapon()) {
        weapon = firearm;
        hold = firearm->TranslateActivity(ai::kActivityIdle, false);
    }
    if (weapon == nullptr) return false;
    out.model = weapon->GetModel();
    out.skin = weapon->m_modelInstance != nullptr ? weapon->m_modelInstance->GetSelectedSkin() : 0;
    out.holdActivity = hold;
    out.bone = weapon->m_parentBone;
    return true;
}

} // namespace kyv::game
