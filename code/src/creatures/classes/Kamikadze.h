#pragma once
// Kamikadze: a small creature that may wait hanging from a ceiling, drops
// down when it is disturbed or told to ("JumpDown"), leaps at its enemy and
// bursts when it dies. A heavy melee blow that casts targets away (sword or
// club with DMG_CAST_TARGET_AWAY) kicks it instead of hurting it: it leaves
// its character body for a free dynamic body, flies off and bursts on an
// impact after 0.5 s or 3 s after the kick. Characters that step into it set
// it off (game_stepOnKamikadze), allies never. Main thread only.
//
// Kamikadze.cpp holds the class: its data description, spawn, input, the
// replaced operations of BaseMonster and of the entity's physics, the kick
// and the burst; KamikadzeStates.cpp the state choice and its five states.
//
// While kicked the physics operations are the plain entity's over the
// dynamic body (its save writes one byte: whether the body exists; a
// restore with that byte set makes the body again from the restored
// transform); otherwise they are the creature's over its character body.
#include <cstdint>

#include "core/Math.h"
#include "creatures/monsters/BaseMonster.h"
#include "world/entity/ActionList.h"

namespace kyv {
class Cvar;
} // namespace kyv

namespace kyv::game {

// The data description of the Kamikadze, chained to BaseMonster's.
extern const ai::DataDescHeader g_kamikadzeDataDesc;

class Kamikadze : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 4;
    static constexpr int32_t kHullType = 2; // TINY_HULL
    static constexpr float kDefaultDamage = 5.0f;
    static constexpr float kDefaultBlastDistance = 2.0f;
    static constexpr float kDefaultBlowTimeout = 3.0f;
    static constexpr float kDefaultMinBlowTimeout = 0.5f;
    // The physics settings of the kicked body: a free dynamic sphere sized
    // from the local bounds, no physics flags.
    static constexpr int32_t kKickedSolidType = 3;

    static ClassInfo& ClassRecord();
    static Kamikadze* Cast(kyvUnk* object);
    // game_stepOnKamikadze (int, default 1, saved): any value but 0 lets a
    // character that moves into a Kamikadze set it off.
    static Cvar& StepOnCvar();

    // BaseMonster's construction, then TINY_HULL.
    Kamikadze();
    // Also clears the "OnLanding" list.
    ~Kamikadze() override;

    // --- Operations of the bases, in slot order ------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // blast_distance and damage (floats; absent or not a finite number keeps
    // the default), then BaseMonster's spawn.
    void Spawn(const ScriptDict& def) override;
    // Kicked: both blow timeouts run down by the frame time, the burst when
    // m_blowTimeout reaches 0, then only the animation. Otherwise
    // BaseMonster's update.
    void Update() override;
    // BaseMonster's; when it succeeded and the Kamikadze hangs: gravity off,
    // vertical speed 0, the platform velocity refreshed and STATE_HANG
    // forced.
    bool PostLoad() override;
    // Ignored while kicked. Sword or club with DMG_CAST_TARGET_AWAY kicks it
    // (no damage); any other record is BaseMonster's.
    void TakeDamage(const ai::DamageInfo& damage) override;
    // Kicked: the plain entity's (the dynamic body is released, its touches
    // ended, handed to the world's deletion list). Otherwise the
    // creature's (the character body is destroyed).
    void ReleasePhysics() override;
    // Kicked: the dynamic body; otherwise the creature's answer.
    int32_t GetPhysicsObjects(PhysicsObject** out, int32_t max) override;
    // Kicked: 0 (no hit box answers); otherwise the creature's answer.
    int32_t GetBoneOfPhysicsObject(const PhysicsObject* body) const override;
    // Kicked: the body's motion moves the entity; otherwise the creature's.
    void OnPhysicsMoved(PhysicsObject* body) override;
    // Kicked: the entity's transform goes into the body; otherwise the
    // creature's.
    void SetPhysicsTransform(const Matrix4& matrix) override;
    void SetKinematicPhysicsTransform(const Matrix4& matrix) override;
    void OnBonesMovedPhysics(const ai::BoneBits& bones) override;
    // Kicked: one byte, whether the dynamic body exists. Otherwise the
    // creature's (the character body's byte).
    bool SavePhysicsState(BinaryBuffer& image) override;
    // Kicked: reads that byte (false when it is missing); a set byte makes
    // the dynamic body again at the restored transform (without one, when
    // the physics world cannot make it, the blow timeout still bursts the
    // Kamikadze). Otherwise the creature's.
    bool RestorePhysicsState(BinaryBuffer& image) override;
    // The entity's collision sound; then, once m_minBlowTimeout is below 0,
    // the burst.
    void OnCollision(const ai::ContactRecord& record, int32_t side) override;
    // 4.
    int32_t GetCharacterKind() const override;
    // With game_stepOnKamikadze on and a character that is no ally: the burst.
    void OnPushedBy(BaseCharacter* character) override;
    // Hanging: the position moves by the displacement directly (no
    // collision). Otherwise the move step with the displacement plus
    // m_addDisplacement, which is used up.
    void Move(const Vec3& displacement, float dt) override;
    // The burst (BaseMonster::Killed has run OnDeath already).
    void Die(const ai::DamageInfo& damage) override;
    // Hanging: an unforced change is refused (false). Otherwise
    // BaseMonster's; after a change a hanging Kamikadze sent anywhere but
    // STATE_FALL gets gravity back (vertical speed 0), and one in the middle
    // of RUN_JUMP falls with the leap's vertical speed.
    bool ChangeState(int32_t state, bool force) override;
    // STATE_HANG while hanging; else STATE_SCRIPT_PATROL with a patrol
    // target; else STATE_IDLE.
    int32_t GetIdleState() const override;
    int32_t SelectState() override;

    // --- Input ----------------------------------------------------------------------
    // Ignored while dead or when not hanging; otherwise STATE_FALL forced.
    void ActionJumpDown(ai::InputData& data);

    // --- Kick and burst ---------------------------------------------------------------
    // The character body goes, the Kamikadze becomes a free dynamic body
    // thrown along the blow's horizontal direction at 8..12 units a second,
    // lifted by 0.5..0.8 of that, spinning (five Rand() draws); PAIN looped
    // and "kicked_sound". A body that cannot be made bursts it at once.
    void Kick(const ai::DamageInfo& damage);
    // The death effect and sound, a blood decal below it (not with
    // lowViolence), OnDeath (unless the death already ran it) and removal;
    // nothing once removed.
    void Burst(bool fromDie);

    // --- States (KamikadzeStates.cpp) ---------------------------------------------
    int32_t StateAttack(int32_t& stage);
    int32_t StateApproaching(int32_t& stage);
    int32_t StateHang(int32_t& stage);
    int32_t StateFall(int32_t& stage);
    int32_t StateThreat(int32_t& stage);

    // --- The record (saved through the data description; m_hang keyed) ------------
    ai::ActionList m_onLandingEvent;
    bool m_hang = false;
    float m_damage = kDefaultDamage; // kept and saved; nothing reads it
    float m_blastDistance = kDefaultBlastDistance;
    Vec3 m_addDisplacement;
    Vec3 m_fallVel;
    bool m_kicked = false;
    float m_blowTimeout = kDefaultBlowTimeout;
    float m_minBlowTimeout = kDefaultMinBlowTimeout;

private:
    // Leaves the running state for another: best sound unlocked, squad slot
    // back, thread cleared, the state requested at once; the request's
    // answer.
    int32_t LeaveFor(int32_t state);
    // A goal of kind 0.
    void StopMoving();
    // A goal toward the enemy's last known position, arriving within 1.
    void ChaseEnemy();
    // Gravity on with that vertical speed, the elevator memory cleared.
    void FallWithSpeed(float verticalSpeed);
    // Gravity off, vertical speed 0, the platform velocity refreshed.
    void HoldInAir();
    // The dynamic body of a kicked Kamikadze at its transform; false when
    // the physics world cannot make one.
    bool CreateKickedBody();
};

// Fills the class table's "Kamikadze" row.
bool InstallKamikadzeClass();

} // namespace kyv::game
