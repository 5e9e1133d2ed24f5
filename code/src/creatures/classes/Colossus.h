#pragma once
// Colossus: a giant creature. It smashes with two hand attacks, kicks and
// throws, shoots plasma bolts, crushes the lesser creatures its feet and
// body touch, shakes the player's view when its fists hit the ground and
// when it steps, and sets its feet on the ground under them. A script
// steers it through four behaviours: pursuit, paused pursuit, standing and
// a final battle fought from a fixed spot. Heavy damage (explosions and
// Kamikadze blasts) summed within a window brings on a pain reaction, and
// "FatalHealth" fires when its health drops below a threshold. Main thread
// only.
//
// Colossus.cpp holds the class: its data description, spawn, inputs, frame
// commands, the damage rule, the hit zones, the aim and the feet, the enemy
// preference, the route movement and the state choice; ColossusStates.cpp
// its ten states.
//
// Hit zones are melee hit queries: the two hands swing with their bones
// (started and stopped by frame commands), the feet and the body are
// contact zones (MeleeHitQuery::Touch) renewed every second and every
// think. Bone indices (hands, feet, fire bone) come from the model at spawn
// or from a save image; every use checks them against the skeleton first,
// and a bone outside it counts as none (-1).
//
// The attacked-enemies list is not in the data description: SaveState
// appends it after BaseMonster's record as a count (int32, 0..16) and that
// many entity ids (int32). A count outside 0..16, or more ids than the
// image holds, refuses the block (the restore fails, the list stays empty);
// an id that names nothing is dropped.
#include <cstdint>

#include "core/Math.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/weapons/MeleeHitQuery.h"
#include "world/entity/EntityId.h"

namespace kyv::game {

// The data description of the Colossus, chained to BaseMonster's.
extern const ai::DataDescHeader g_colossusDataDesc;

class Colossus : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 32;
    static constexpr int32_t kHullType = 6; // GIGANT_HULL
    static constexpr int32_t kMaxAttackedEnemies = 16;
    // The behaviours (m_behavior).
    static constexpr int32_t kBehaviorPursuit = 0;
    static constexpr int32_t kBehaviorPausePursuit = 1;
    static constexpr int32_t kBehaviorStand = 2;
    static constexpr int32_t kBehaviorFinalBattle = 3;
    // The melee hit query flags the constructor sets and clears.
    static constexpr uint8_t kHandQueryFlags = 0x01 | 0x02;
    static constexpr uint8_t kFootQueryCleared = 0x04 | 0x10;
    static constexpr uint8_t kRootQueryCleared = 0x04 | 0x08 | 0x10;
    // Others see it this many times farther; it turns this many degrees a
    // second.
    static constexpr float kVisibilityScale = 3.0f;
    static constexpr float kTurnSpeed = 10.0f;
    // The aim: degrees a second and the pose limits.
    static constexpr float kAimSpeed = 60.0f;
    static constexpr float kAimLimit = 45.0f;
    // "Distance" without an enemy, and what a turret (or the player manning
    // one) adds.
    static constexpr float kNoEnemyDistance = 20.0f;
    static constexpr float kTurretDistanceBonus = 5.0f;
    // The feet's ground traces reach this far above and below.
    static constexpr float kFootTraceReach = 10.0f;
    static constexpr int32_t kMaxFootLegs = 4;
    // Hit zones' life when started.
    static constexpr float kZoneLife = 1.0f;
    // A creature this much above the Colossus is not crushed by a push.
    static constexpr float kPushCrushHeight = 2.0f;
    // A bolt follows the aim within this angle of the fire bone's axis.
    static constexpr float kBoltAimAngle = 45.0f;

    static ClassInfo& ClassRecord();
    static Colossus* Cast(kyvUnk* object);

    // BaseMonster's construction, then the hit zones (hands, feet, body)
    // owned by the Colossus, GIGANT_HULL, the glow fade on death and
    // m_ignoreDormant.
    Colossus();
    // The output list cleared, then BaseMonster's.
    ~Colossus() override;

    // --- Operations of the bases, in slot order ------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // BaseMonster's spawn, then the keys: the hands' damage, bones and
    // boxes, the fire bone, the body's box, the feet's bones, the reach
    // distances, the shake and the pain values. A missing bone gives -1; a
    // numeric value that is not finite keeps the default.
    void Spawn(const ScriptDict& def) override;
    // BaseMonster's, then the bolt's definition.
    void Precache() override;
    // BaseMonster's; on success m_ignoreDormant is set.
    bool PostLoad() override;
    // BaseMonster's record, then the attacked-enemies block described above.
    bool SaveState(BinaryBuffer& image) override;
    bool RestoreState(BinaryBuffer& image) override;
    // The pain scale, BaseMonster's damage, "FatalHealth" on crossing
    // m_fatalHealth, then the heavy damage sum.
    void TakeDamage(const ai::DamageInfo& damage) override;
    // BaseMonster's, then ai_attack2 fires a bolt, footstep_left and
    // footstep_right shake the view, ai_attack1_start / ai_attack1_stop
    // start and end a hand attack ("2" the second, else the first).
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    // 32.
    int32_t GetCharacterKind() const override;
    // 3.
    float GetVisibilityScale() const override;
    // A breakable entity touched breaks.
    void OnTouchEntity(ai::BaseEntity* entity) override;
    // An entity less than 2 above the Colossus takes damage of its health
    // (DMG_PHYSICS | DMG_IGNORE_DAMAGE_SCALE | DMG_CAST_TARGET_AWAY) along
    // the step.
    void OnPushEntity(ai::BaseEntity* entity, const Vec3& displacement) override;
    // While STATE_PAIN runs.
    bool IsStunned() const override;
    // BaseMonster's, then the pain request is dropped.
    void Think() override;
    // The hit zones: hands, feet (not while standing), body (pursuit only).
    void PostThink() override;
    // The aim poses, "Distance", the feet's poses and "Height".
    void ThinkExtras() override;
    // The count of attacks and the sideways offset back to 0.
    void OnEnemyChanged() override;
    // Nothing: a Colossus is never cast away.
    void OnCastAway(const ai::DamageInfo& damage) override;
    // BaseMonster's; when it took the state both hand attacks stop.
    bool ChangeState(int32_t state, bool force) override;
    int32_t SelectState() override;
    // The on-foot player's memory entry refreshed (and shared with the
    // squad) so that it is never lost, then BaseMonster's.
    void UpdatePerception() override;
    // The preference by behaviour (see Colossus.cpp); null for none.
    ai::BaseEntity* ChooseBetterEnemy(ai::BaseEntity* best, ai::BaseEntity* candidate) override;
    // The first and second attack ready flags and the sideways offset.
    void UpdateAttackReady() override;
    // 0: it hears nothing.
    int32_t GetHeardStimulusMask() const override;
    // Walks when facing the next route point, else turns in place.
    void MoveAlongRoute() override;
    // 10.
    float GetTurnSpeed() const override;

    // --- Inputs ---------------------------------------------------------------------
    void ActionSetPursuitBehavior(ai::InputData& data);
    void ActionSetPausePursuitBehavior(ai::InputData& data);
    void ActionSetStandBehavior(ai::InputData& data);
    void ActionSetFinalBattleBehavior(ai::InputData& data);

    // --- Conditions the state choice and the states read ------------------------------
    bool IsFirstAttackReady() const { return (m_perceptionFlags & kPerceptCanAttack) != 0; }
    bool IsSecondAttackReady() const { return (m_perceptionFlags & kPerceptFree) != 0; }
    // An enemy nearer than m_tooCloseDist, unless standing.
    bool IsTooClose() const;
    // An enemy more than 9 to the side in final battle.
    bool IsSidestepDue() const;
    // The enemy is a turret, or the on-foot player manning one.
    static bool IsTurretTarget(const ai::BaseEntity* entity);

    // --- Aim, bolts, the attacked-enemies list -----------------------------------------
    // The aim poses and m_curAimingPoint (step 1 of ThinkExtras).
    void UpdateAim();
    // A bolt from the fire bone (nothing without it).
    void FireBolt();
    // View shake at the point with the Colossus's shake values.
    void ShakeView(const Vec3& at) const;
    bool IsAttackedEnemy(const ai::BaseEntity* entity) const;
    // The current enemy joins the list after more than two attacks on it
    // (never the on-foot player, never twice; a full list drops its oldest).
    void RememberAttackedEnemy();
    int32_t GetAttackedEnemyCount() const { return m_attackedEnemyCount; }
    ai::EntityId GetAttackedEnemy(int32_t index) const {
        return index >= 0 && index < m_attackedEnemyCount ? m_attackedEnemies[index] : ai::EntityId{};
    }
    // The bone inside the skeleton, else -1.
    int32_t CheckedBone(int32_t bone) const;
    // Both hand attacks end (life 0).
    void EndHandAttacks();

    // --- States (ColossusStates.cpp) ---------------------------------------------------
    int32_t StateAttack(int32_t& stage);
    int32_t StateLowAttack(int32_t& stage);
    int32_t StateFire(int32_t& stage);
    int32_t StateThrowAway(int32_t& stage);
    int32_t StateApproaching(int32_t& stage);
    int32_t StateThreat(int32_t& stage);
    int32_t StatePain(int32_t& stage);
    int32_t StateIdleWait(int32_t& stage);
    int32_t StateRotateToEnemy(int32_t& stage);
    int32_t StateStrafe(int32_t& stage);

    // --- The record (saved through the data description, none keyed) ------------
    MeleeHitQuery m_meleeAttack1;
    int32_t m_hitBone1 = -1;
    MeleeHitQuery m_meleeAttack2;
    int32_t m_hitBone2 = -1;
    MeleeHitQuery m_footMelee1;
    MeleeHitQuery m_footMelee2;
    int32_t m_footBone1 = -1;
    int32_t m_footBone2 = -1;
    MeleeHitQuery m_rootMelee;
    int32_t m_fireBone = -1;
    float m_attackHeight = 3.0f;
    float m_distToAttackNear = 5.0f;
    float m_tooCloseDist = 7.0f;
    float m_shakeRadius = 20.0f;
    float m_shakeAmplitude = 1.0f;
    float m_shakeFrequency = 4.0f;
    float m_shakeTime = 0.5f;
    int32_t m_behavior = kBehaviorPursuit;
    Vec3 m_curAimingPoint;
    float m_offsetToEnemy = 0.0f;
    float m_fatalHealth = 100.0f;
    bool m_needPain = false;
    float m_painDamageScale = 5.0f;
    float m_damageBeforePain = 1000.0f;
    float m_timeToResetDamage = 5.0f;
    float m_damageTimeout = 0.0f;
    float m_commulativeDamage = 0.0f;
    int32_t m_numHitsToEnemy = 0;
    ai::ActionList m_fatalHealthEvent;

private:
    // Leaves the running state for another: best sound unlocked, squad slot
    // back, thread cleared, the state requested at once; the request's
    // answer.
    int32_t LeaveFor(int32_t state);
    // A goal of kind 0, deferred.
    void StopMoving();
    // A goal of kind 2 (the enemy), deferred.
    void ChaseEnemy();
    // The turn activity for the yaw, looped.
    void KeepTurning(float yaw);
    // A state that stops, plays the activity once and goes back to combat.
    int32_t PlayOnceThenCombat(int32_t& stage, int32_t activity);
    // A swing's last stage: waits for the activity's end, then remembers the
    // enemy, ends the hand zones and fights on (in combatOdds of 100) or
    // threatens.
    int32_t FinishSwing(int32_t combatOdds);
    // Sets the behaviour and restarts combat with force.
    void SetBehavior(int32_t behavior);
    // One hand's zone; one foot's zone.
    void UpdateHand(MeleeHitQuery& query, int32_t bone, bool first);
    void UpdateFoot(MeleeHitQuery& query, int32_t bone);
    void UpdateBody();
    // The feet's poses User1..User4 (step 2 of ThinkExtras).
    void UpdateFeet();

    ai::EntityId m_attackedEnemies[kMaxAttackedEnemies];
    int32_t m_attackedEnemyCount = 0;
};

// Fills the class table's "Colossus" row; false when it could not.
bool InstallColossusClass();

} // namespace kyv::game
