#pragma once
// Annihilator: a heavy four-legged creature that charges. It gallops at its
// enemy with a ram zone at its front that kills creatures and throws the
// on-foot player aside, stamps when the enemy is close, fires plasma bolts
// from a fire bone, backs off after attacking and is stunned when its ram
// strikes the static world. Its skin shows its damage in four steps; hits
// during the stun make it flinch ("Height"). Main thread only.
//
// Annihilator.cpp holds the class: its data description, spawn, frame
// commands, the hit zones, aiming, movement, perception and state choice;
// AnnihilatorStates.cpp its seven states.
//
// Bone indices (ram, hip, fire) come from the model at spawn or from a save
// image; every use checks them against the skeleton first, and a bone
// outside it counts as none (-1).
#include <cstdint>
#include <optional>

#include "core/Math.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/weapons/MeleeHitQuery.h"

namespace kyv::game {

// The data description of the Annihilator, chained to BaseMonster's.
extern const ai::DataDescHeader g_annihilatorDataDesc;

class Annihilator : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 32;
    static constexpr int32_t kHullType = 5; // WIDE_LOW_HULL
    static constexpr float kDistToFeel = 5.0f;
    static constexpr float kYawToFace = 20.0f;
    static constexpr float kDefaultFireProbability = 0.8f;
    static constexpr float kDefaultShakeRadius = 20.0f;
    static constexpr float kDefaultShakeAmplitude = 1.0f;
    static constexpr float kDefaultShakeFrequency = 4.0f;
    static constexpr float kDefaultShakeTime = 0.5f;
    static constexpr float kDefaultStampDamage = 100.0f;
    static constexpr float kDefaultStampRadius = 4.0f;
    static constexpr float kDefaultRamDamage = 1.0f;
    static constexpr float kDefaultGibProbability = 0.3f;
    // The ram zone's flags (1 and 64 set, sub-steps off) and the hip zone's
    // (sub-steps off).
    static constexpr uint8_t kRamFlags = uint8_t((MeleeHitQuery::kResetFlags | 0x01 | 0x40) & ~0x10);
    static constexpr uint8_t kHipFlags = uint8_t(MeleeHitQuery::kResetFlags & ~0x10);
    // A zone lives one second, then starts again on its bone.
    static constexpr float kZoneLife = 1.0f;
    // The bolt leaves toward the aiming point when that lies within this
    // angle of the fire bone's forward axis (degrees).
    static constexpr float kBoltAimCone = 10.0f;
    // The player caught by the charge is thrown this far to its side.
    static constexpr float kThrowAngle = 45.0f;
    // The model's damage steps: (1 - health / maximum) x this.
    static constexpr float kDamageSteps = 4.0f;
    // "Height" grows by this with each hit during the stun.
    static constexpr float kStunFlinch = 0.33f;
    // Aim: the widest yaw and pitch, the widest enemy yaw aimed at and the
    // speed of both pose parameters (degrees a second).
    static constexpr float kAimLimit = 45.0f;
    static constexpr float kAimIgnoreYaw = 90.0f;
    static constexpr float kAimSpeed = 60.0f;
    // Turn speeds (degrees a second).
    static constexpr float kWalkTurnSpeed = 45.0f;
    static constexpr float kRunTurnSpeed = 25.0f;
    static constexpr float kGallopTurnSpeed = 10.0f;
    static constexpr float kTurnSpeed = 90.0f;

    // m_perceptionFlags of this class: the enemy within m_stampRadius and
    // visible, and the copy of "enemy faced" UpdateAttackReady makes.
    static constexpr uint8_t kPerceptInStampReach = kPerceptCanAttack;
    static constexpr uint8_t kPerceptFacedCopy = kPerceptFree;

    static ClassInfo& ClassRecord();
    static Annihilator* Cast(kyvUnk* object);

    // BaseMonster's construction, then WIDE_LOW_HULL, the glow fade on
    // death, no dormancy, m_distToFeel 5, m_yawToFace 20 (its cosine), and
    // both zones: the ram's box (-0.9, 0.8, -3.6)..(0.9, 2.4, -1.2), damage
    // 1, meeting the static world too; the hip's box (-1.2, -1.2,
    // -0.9)..(1.2, 1.2, 1.5), damage 0. Both record what they meet even
    // without damage.
    Annihilator();
    ~Annihilator() override;

    // --- Operations of the bases, in slot order ------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // BaseMonster's spawn, then fire_bone ("Fire_01"), hit_bone ("Root"),
    // hip_bone ("Hip") as bone indices (-1 when the model lacks the bone);
    // ram_damage (1) as the ram zone's damage; stamp_damage, stamp_radius,
    // fire_probability and the four shake keys (a value that is not a finite
    // number keeps the default); last the model's damage value 0.
    void Spawn(const ScriptDict& def) override;
    // The definition's gibs and "AnnihilatorProjectile".
    void Precache() override;
    // BaseMonster's; on success m_ignoreDormant set.
    bool PostLoad() override;
    // BaseMonster's pain timing; during STUN "Height" grows by 0.33 up to 1;
    // then the model's damage value (1 - health / maximum) x 4, within 0..4
    // (unchanged without a maximum health above 0).
    void OnDamaged(const ai::DamageInfo& damage) override;
    // BaseMonster's, then 14 (ai_attack2) fires a bolt and 38
    // (screen_shake) shakes the view at the Annihilator; 13 (ai_attack1)
    // does nothing.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    // 32.
    int32_t GetCharacterKind() const override;
    // True while the running state is STATE_PAIN (the stun).
    bool IsStunned() const override;
    // BaseMonster's.
    void Think() override;
    // The hit zones by the activity (see UpdateZones).
    void PostThink() override;
    // Ground probes, aim and the "Height" decay.
    void ThinkExtras() override;
    // Nothing: the Annihilator is never cast away.
    void OnCastAway(const ai::DamageInfo& damage) override;
    // True: it always breaks apart.
    bool CanGib(const ai::DamageInfo& damage, int32_t flag) const override;
    // BaseMonster's; when taken the playback rate is 1 again.
    bool ChangeState(int32_t state, bool force) override;
    int32_t SelectState() override;
    // The on-foot player, once in the entity memory, is refreshed there
    // with its present position (not first-hand, delayed) and passed to
    // the squad: it is never lost. Then BaseMonster's.
    void UpdatePerception() override;
    // The on-foot player (null without one).
    ai::BaseEntity* ChooseBetterEnemy(ai::BaseEntity* best, ai::BaseEntity* candidate) override;
    // In stamp reach: within m_stampRadius (between the positions) and
    // visible; the faced copy = enemy faced.
    void UpdateAttackReady() override;
    // WALK or RUN along the route by the distances, steering toward the
    // next point; the turn activity when not facing it; AGGRESSIVE_IDLE
    // while route searches fail.
    void MoveAlongRoute() override;
    // 45 walking, 25 running, 10 galloping, else 90.
    float GetTurnSpeed() const override;

    // --- Zones, bolt, aim ------------------------------------------------------
    // Ram on for WALK, RUN and GALLOP; both for ROT_LEFT and ROT_RIGHT; the
    // hip for anything else. A zone that is off gets life 0.
    void UpdateZones();
    // Steps the ram zone (DMG_CLUB | DMG_CAST_TARGET_AWAY) and handles what
    // it met: breakables break, creatures die (DMG_ALWAYSGIB by
    // "monster_gib_probability"), the player during GALLOP is thrown 45
    // degrees to its side, the static world marks m_staticHited. Restarts
    // the zone when its life is out. Nothing without the bone.
    void UpdateRamZone();
    // Starts the hip zone when its life is out; else steps it (DMG_SWORD):
    // the player it meets is thrown away from the hip bone; restarts it when
    // the life ran out. Nothing without the bone.
    void UpdateHipZone();
    // One "AnnihilatorProjectile" from the fire bone, toward the aiming
    // point when it lies within 10 degrees of the bone's forward axis, else
    // along the bone. Nothing without the bone.
    void FireBolt();
    // The bone inside the skeleton, else -1.
    int32_t CheckedBone(int32_t bone) const;
    // The animation playback rate.
    float GetPlaybackRate() const { return m_speedFactor; }
    void SetPlaybackRate(float rate) { m_speedFactor = rate; }

    // --- States (AnnihilatorStates.cpp) ---------------------------------------------
    int32_t StateRamAttack(int32_t& stage);
    int32_t StateStampAttack(int32_t& stage);
    int32_t StateRangeAttack(int32_t& stage);
    int32_t StateFlee(int32_t& stage);
    int32_t StatePain(int32_t& stage);
    int32_t StateThreat(int32_t& stage);
    int32_t StateEstablishLOS(int32_t& stage);

    // --- The record (saved through the data description, none keyed) ------------
    MeleeHitQuery m_ramAttack;
    MeleeHitQuery m_hipAttack;
    int32_t m_ramBone = -1;
    int32_t m_hipBone = -1;
    int32_t m_fireBone = -1;
    float m_fireProbability = kDefaultFireProbability;
    Vec3 m_curAimingPoint;
    float m_shakeRadius = kDefaultShakeRadius;
    float m_shakeAmplitude = kDefaultShakeAmplitude;
    float m_shakeFrequency = kDefaultShakeFrequency;
    float m_shakeTime = kDefaultShakeTime;
    // Read and saved; no step deals it.
    float m_stampDamage = kDefaultStampDamage;
    float m_stampRadius = kDefaultStampRadius;
    bool m_staticHited = false;

private:
    // Leaves the running state for another: best sound unlocked, squad slot
    // back, thread cleared, the state requested at once; the request's
    // answer.
    int32_t LeaveFor(int32_t state);
    // The same, but the new state starts on the next update (answer 3).
    int32_t LeaveForNextUpdate(int32_t state);
    // A goal of kind 0.
    void StopMoving();
    // Stop, play the activity once and go on at stage 1.
    int32_t StartActivity(int32_t activity);
    // No activity, or the current one played to its end.
    bool IsFinished() const;
    // The rate kept within 1..1.5.
    void ClampPlaybackRate();
    // The stages common to the volley, the stun and the threat display.
    int32_t PlayOnceThenCombat(int32_t& stage, int32_t activity);
    // The charge's end on a hit, for the stages that charge or run out: a
    // player hit waits at stage 4, a static one leaves for the pain; none
    // when the zone hit neither.
    std::optional<int32_t> EndChargeOnHit();
};

// Fills the class table's "Annihilator" row; false when it could not.
bool InstallAnnihilatorClass();

} // namespace kyv::game
