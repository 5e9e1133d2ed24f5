#pragma once
// Gunner: a ranged creature that shoots plasma bolts from a fire bone and
// carries two energy shields bound to bones of its body. It walks until its
// enemy is in sight, fires volleys, changes its shooting position, sidesteps
// ranged hits, backs off from enemies that come too close and takes cover.
// Main thread only.
//
// Gunner.cpp holds the class: its data description, spawn, the shields, the
// bolts on frame commands, the aiming, the attack readiness, hearing and
// gibbing; GunnerStates.cpp the state choice, the ten states of its own and
// the position searches they use.
//
// The shields are entities of the def "GunnerShield" (Shield), children of
// the Gunner bound to its bones: they are removed at its death and, as
// children, go with it when it is removed. Their ids and the fire bone's
// index may come from a save image: every use resolves an id as a Shield
// (anything else counts as none) and checks the bone against the skeleton
// (a bone outside it counts as none, -1).
#include <cstdint>

#include "core/Math.h"
#include "creatures/monsters/BaseMonster.h"
#include "world/entity/EntityId.h"

namespace kyv::game {

class Shield;

// The data description of the Gunner, chained to BaseMonster's.
extern const ai::DataDescHeader g_gunnerDataDesc;

class Gunner : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 4;
    static constexpr int32_t kHullType = 3; // WIDE_HULL
    static constexpr const char* kDefaultFireBone = "Fire_01";
    static constexpr const char* kDefaultLeftShieldBone = "LShield";
    static constexpr const char* kRightShieldBone = "RShield";
    static constexpr const char* kDefaultAmmoDef = "DisrupterProjectile";
    static constexpr const char* kShieldDef = "GunnerShield";
    // Aiming: the pose's widest yaw and its speed (degrees a second); the
    // widest yaw to the enemy that counts as ahead.
    static constexpr float kAimYawLimit = 45.0f;
    static constexpr float kAimYawSpeed = 270.0f;
    static constexpr float kAheadYaw = 45.0f;
    // Closer than this (horizontally, less the body sizes) the enemy is close.
    static constexpr float kCloseDistance = 5.0f;
    // How long a failed cover search keeps the Gunner firing.
    static constexpr float kFindCoverTimeout = 5.0f;

    static ClassInfo& ClassRecord();
    static Gunner* Cast(kyvUnk* object);

    // BaseMonster's construction, then WIDE_HULL and the glow fade on death.
    Gunner();
    ~Gunner() override;

    // --- Operations of the bases, in slot order ------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // BaseMonster's spawn (the shields come with OnSpawned), then fire_bone
    // ("Fire_01") as a bone index (-1 when the model lacks it).
    void Spawn(const ScriptDict& def) override;
    // BaseMonster's (the gibs), then the definition named by ammo_def.
    void Precache() override;
    // BaseMonster's, then 14 (ai_attack2) fires one bolt.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    // 4.
    int32_t GetCharacterKind() const override;
    // The left shield on left_shield_bone ("LShield"), then the right one on
    // "RShield": spawned from "GunnerShield", bound to the bone and switched
    // off. No model or no bone: that shield is not made; a failed spawn logs
    // "'%s' Can't spawn shield 'GunnerShield'" (ERROR, the def's name).
    void OnSpawned() override;
    // Deactivated: both shields disabled at once; activated: nothing.
    void OnActiveChanged(bool deactivated) override;
    // The push probes, then the aim (m_curAimingDir and the poses "AimPitch"
    // and "AimYaw").
    void ThinkExtras() override;
    // BaseMonster's, then both shields removed.
    void OnDeath(ai::BaseEntity* attacker) override;
    // BaseMonster::RollGibOdds.
    bool CanGib(const ai::DamageInfo& damage, int32_t flag) const override;
    int32_t SelectState() override;
    // Enemy ahead (perception bit 5) = the enemy seen within 45 degrees; the
    // can-attack bit is cleared.
    void UpdateAttackReady() override;
    // 1 (sounds) while isolated from its swarm, else 5 (sounds and danger).
    int32_t GetHeardStimulusMask() const override;

    // --- Shields and bolts --------------------------------------------------------
    // Shield::Activate / Deactivate on each shield that resolves.
    void ActivateShields();
    void DeactivateShields();
    // The shield an id names, null when it names no Shield.
    static Shield* GetShield(ai::EntityId id);
    // One bolt of ammo_def from the fire bone along m_curAimingDir, owned by
    // the Gunner; nothing without the bone or when the def gives no bolt.
    void FireBolt();
    // The bolt definition (ammo_def).
    const char* GetAmmoDef() const;
    // The bone inside the skeleton, else -1.
    int32_t CheckedBone(int32_t bone) const;

    // --- Position searches (GunnerStates.cpp) ------------------------------------
    // Each sets the movement goal and answers whether the Gunner now has
    // somewhere to go.
    bool FindFirePosition();
    bool FindNewShootPos();
    bool FindEvade();
    bool FindRetreat();
    bool FindCover();

    // --- States (GunnerStates.cpp) --------------------------------------------------
    int32_t StateApproaching(int32_t& stage);
    int32_t StateEstablishLOS(int32_t& stage);
    int32_t StateFire(int32_t& stage);
    int32_t StateRetreat(int32_t& stage);
    int32_t StateTakeCover(int32_t& stage);
    int32_t StateWaitInCover(int32_t& stage);
    int32_t StateEvade(int32_t& stage);
    int32_t StateChangeShootPos(int32_t& stage);
    int32_t StateTakeCoverFromBestSound(int32_t& stage);
    int32_t StatePain(int32_t& stage);

    // --- The record (saved through the data description, none keyed) ------------
    int32_t m_fireBone = -1;
    ai::EntityId m_leftShield;
    ai::EntityId m_rightShield;
    Vec3 m_curAimingDir{0.0f, 0.0f, -1.0f};
    float m_findCoverTimeout = 0.0f; // game time

private:
    // The fire bone's world transform; without the bone the Gunner's own.
    Matrix4 GetFireTransform();
    // One shield on the bone named so; its id, none when it was not made.
    ai::EntityId MakeShield(const char* boneName);
    // Leaves the running state for another: best sound unlocked, squad slot
    // back, thread cleared, the state requested at once; the request's
    // answer.
    int32_t LeaveFor(int32_t state);
    // The same, but the new state starts on the next update (answer 3).
    int32_t LeaveForNextUpdate(int32_t state);
    // A goal of kind 0.
    void StopMoving();
    // The goal's movement activity: WALK_FIRE while the enemy is ahead, else
    // WALK (kept as it is when the model lacks the one asked for).
    void SetWalkActivity(bool fireWhileWalking);
    // The retreat's and the evasion's stages: the search (the fallback state
    // on the next update when it finds nothing) and the shields on, then the
    // walk with the eyes on the enemy.
    int32_t WalkFacingEnemy(int32_t& stage, ai::BaseEntity& enemy, bool (Gunner::*search)(), int32_t fallback);
    // One step of a walk to the goal: the combat once the Gunner is there or
    // cannot go on.
    int32_t WalkToGoal();
    // One step on the way to cover: waiting in it once there, the combat when
    // the way fails.
    int32_t GoToCover();
};

// Fills the class table's "Gunner" row; false when it could not.
bool InstallGunnerClass();

} // namespace kyv::game
