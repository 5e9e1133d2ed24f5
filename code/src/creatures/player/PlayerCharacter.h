#pragma once
// PlayerCharacter: the on-foot player, the one character the local user
// steers on foot. A walking character (BaseCharacter) with a melee weapon
// or a firearm in hand, grenades, a personal shield, four body-blow slots
// and seven abilities that the level allows. The most recently constructed
// player is the current one (GetCurrent); it installs itself as the world's
// on-foot player and as the cameras' local character while it exists.
//
// Each frame it runs its timers and abilities on its own time scale (faster
// than a slowed world in rage mode, slower while paralysed), its state
// thread, its aim and head pose parameters and its animation, and moves by
// the animation's root motion plus the displacement its states add.
//
// The code is split by topic: PlayerCharacter.cpp (the class, its record
// and data description, spawning, the def readers, precaching, the save
// block, replacing the player, the weapon and shield spawn helpers),
// PlayerUpdate.cpp (the frame update, time scale, form change, air control,
// what the player stands on, touches and pushes), PlayerAim.cpp (pose
// parameters, head look, turning in the air, the activity choice),
// PlayerDamage.cpp (damage, pain, blasts, falls, regeneration, death),
// PlayerWeapons.cpp (what the frame and the damage need of the weapon
// handling: the weapon modes, showing, lowering, blocking, the turret's
// release), PlayerAbilities.cpp (switching the abilities off) and
// PlayerMoveInput.cpp (the movement controls).
//
// Main thread only.
#include <cfloat>
#include <cstdint>

#include "cameras/OnFootCharacter.h"
#include "core/Math.h"
#include "creatures/creatures/BaseCharacter.h"
#include "creatures/monsters/MonsterMemory.h"
#include "creatures/player/PlayerMoveInput.h"
#include "creatures/weapons/MeleeHitQuery.h"
#include "entities/HudPreview.h"
#include "world/entity/EntityId.h"
#include "world/entity/StateThread.h"
#include "world/game/OnFootPlayer.h"

namespace kyv {
class Cvar;
class RenderModel;
} // namespace kyv

namespace kyv::game {

class HandGrenade;
class MeleeWeaponBase;
class RollingGrenade;
class Shield;
class SlashTail;
class WeaponBase;

// Ability ids: the bits of the allowed set and the index of the levels.
enum PlayerAbility : int32_t {
    kAbilityHarvest = 0,
    kAbilityRageMode = 1,
    kAbilityAlienView = 2,
    kAbilityShield = 3,
    kAbilitySwarmIsolate = 4,
    kAbilityEvolution = 5,
    kAbilityTransformation = 6,
    kAbilityCount = 7,
};

// Kernel events the player raises (parameters in the comments).
constexpr int32_t kEventPlayerMeleeMode = 50008;     // (0, 0) melee mode entered
constexpr int32_t kEventPlayerRageStopped = 50014;   // (0, 0)
constexpr int32_t kEventPlayerDied = 50016;          // (0, 0), sent at once
constexpr int32_t kEventPlayerGenes = 50017;         // (gene count, 0)
constexpr int32_t kEventPlayerUseTarget = 50019;     // (entity id or -1, 0)
constexpr int32_t kEventPlayerReplaced = 50025;      // (0, 0)
constexpr int32_t kEventPlayerAbility = 50026;       // (ability, 1 allowed / 0 not)
constexpr int32_t kEventPlayerHarvestPuzzle = 50028; // (cocoon id, puzzle value)

// One body-blow slot (fists, kicks) of the def's melee list.
struct PlayerMeleeSlot {
    MeleeHitQuery query;       // owned by the player
    SlashTail* tail = nullptr; // created and owned by the slot
    int32_t joint = -1;        // the striking bone; -1: an empty slot
    Vec3 tailOffset{0.0f, -0.5f, 0.0f};
    float startExceedTime = 0.0f;
    float stopExceedTime = 0.0f;
    bool kick = false;
    bool needToStart = false;
    bool needToStop = false;
};

// The data description of PlayerCharacter: the members in their save order,
// the state entries and the input EnableDrawing; chained to BaseCharacter's.
extern const ai::DataDescHeader g_playerCharacterDataDesc;

class PlayerCharacter : public BaseCharacter,
                        public ai::OnFootPlayer,
                        public OnFootCharacter,
                        public HudPlayerSource {
public:
    static constexpr int32_t kMeleeSlots = 4;
    static constexpr int32_t kAmmoPools = 3;
    static constexpr int32_t kDefaultAmmoCapacity = 100;
    static constexpr int32_t kMaxAbilityLevel = 5;
    // The model-instance flag the player keeps set on its model.
    static constexpr uint32_t kPlayerRenderFlag = 0x10000000u;
    // Pose parameters the player writes.
    static constexpr int32_t kPoseMoveYaw = 0;
    static constexpr int32_t kPoseMoveRoll = 2;
    static constexpr int32_t kPoseAimYaw = 4;
    static constexpr int32_t kPoseAimPitch = 5;
    static constexpr int32_t kPoseHeadYaw = 6;
    static constexpr int32_t kPoseHeadPitch = 7;
    static constexpr int32_t kPoseHeight = 9;
    // The fall grace time a player on the ground starts with.
    static constexpr float kFallGraceTime = 0.3f;
    // Health never goes below this.
    static constexpr float kMinHealth = -9999.0f;

    static ClassInfo& ClassRecord();
    static PlayerCharacter* Cast(kyvUnk* object);
    // The current player, null when none.
    static PlayerCharacter* GetCurrent();
    // The player being replaced, until it is destroyed.
    static PlayerCharacter* GetReplaced();

    // Makes the new object the current player (and the world's on-foot
    // player and the cameras' local character).
    PlayerCharacter();
    // Clears the references that point to it; frees the slots' tails.
    ~PlayerCharacter() override;

    // --- Operations of the base entity and the character ------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    void Spawn(const ScriptDict& def) override;
    void Precache() override;
    void Update() override;
    bool PostLoad() override;
    // After the animated entity's state: the melee slots, the ability levels
    // and the ammunition pools with their capacities.
    bool SaveState(BinaryBuffer& image) override;
    bool RestoreState(BinaryBuffer& image) override;
    // The base's, then the slash tails of the non-kick slots.
    void UpdateModelIfVisible() override;
    void TakeDamage(const ai::DamageInfo& damage) override;
    void Killed(const ai::DamageInfo& damage) override;
    void OnDamaged(const ai::DamageInfo& damage) override;
    // The player as the attacker of a hit (the amount stays).
    void ModifyDealtDamage(ai::BaseEntity* victim, const ai::DamageInfo& damage, float& amount) override;
    // The bone of the hit box whose body it is, -1 for any other body.
    int32_t GetBoneOfPhysicsObject(const PhysicsObject* body) const override;
    // One zero byte, then the character's physics state.
    bool SavePhysicsState(BinaryBuffer& image) override;
    bool RestorePhysicsState(BinaryBuffer& image) override;
    int32_t GetCharacterKind() const override; // 2
    void OnStandOn(ai::BaseEntity* entity, float value, const Vec3& point) override;
    void OnTouchEntity(ai::BaseEntity* entity) override;
    void OnPushEntity(ai::BaseEntity* entity, const Vec3& displacement) override;

    // --- The world's on-foot player and the cameras' character --------------------
    ai::BaseEntity* GetEntity() override { return this; }
    Vec3 GetPosition() const override;
    Vec3 GetCentre() const override;
    Vec3 GetForward() const override;
    Vec3 GetBoxCentre() const override;
    Vec3 GetVelocity() const override;
    bool GetCameraBone(Vec3& out) const override;
    bool IsDead() const override;
    bool IsMoving() const override;
    bool IsAiming() const override;
    bool IsSwarmIsolate() const override { return m_doSwarmIsolate; }
    bool IsHarvesting() const override { return m_isHarvesting; }
    float GetAccuracy() const override;

    // --- Spawning, replacing, precaching -----------------------------------------
    // Replaces the current player by one spawned from defName at its place,
    // carrying its state over; false when there is no current player, a
    // replacement is pending, or the def yields no PlayerCharacter.
    static bool ReplacePlayer(const char* defName);
    // Precaches the def's models and hand-shot defs; false without the def.
    static bool PrecachePlayerDef(const char* defName);
    // The def keys of the melee weapon and the body-blow slots.
    void ReadMeleeDef(const ScriptDict& def);
    // The def keys of the ranged weapon, the pools, grenades and hand shots.
    void ReadRangedWeaponDef(const ScriptDict& def);
    // Input EnableDrawing: shows the player and its children, but the
    // weapon of the other mode.
    void ActionEnableDrawing(ai::InputData& data);

    // --- The frame update --------------------------------------------------------
    bool IsInAir() const { return m_jumpStage != 0 && m_jumpStage != 4; }
    bool IsRunning() const;
    void ApplyAirControl();
    void ResetRelaxTimer();

    // --- Aim, head look and activities ---------------------------------------------
    void UpdatePoseParameters(float delta);
    void TurnTowardsInAir(const Vec3& direction);
    int32_t TranslateActivity(int32_t activity) const;
    int32_t GetIdleActivity() const;
    int32_t GetMoveActivity() const;
    int32_t GetJumpActivity() const;
    int32_t GetFallActivity(bool longFall) const;
    int32_t GetLandingActivity(bool hard) const;
    int32_t GetFireActivity(bool cycle) const;
    int32_t GetTurnLeftActivity() const;
    int32_t GetTurnRightActivity() const;
    bool HasRunReloadActivity() const;
    void QuickReload();
    void PlayWeaponChangeSound();

    // --- Health, damage and death ----------------------------------------------------
    bool ApplyLandingDamage();
    void UpdateHealth();
    void ResetRegenerateTimer();
    // The interrupting state change (a blast's throw, the alien view);
    // false when the running state refuses it.
    bool OnStateInterrupt(int32_t stateId);

    // --- Weapon handling the frame and the damage need -------------------------------
    MeleeWeaponBase* GetMeleeWeapon() const;
    WeaponBase* GetRangedWeapon() const;
    Shield* GetShield() const;
    void SetMeleeWeapon(MeleeWeaponBase* weapon);
    void SetRangedWeapon(WeaponBase* weapon);
    bool SelectWeapon(int32_t index, bool notify);
    void EnterMeleeMode();
    void ExitMeleeMode();
    void ShowWeapons(bool hide);
    void UpdateWeaponFade();
    void SetWantFire(bool on);
    void TryAutoReload();
    bool IsClipEmpty() const;
    bool CanReload() const;
    void RestartWeaponLowerTimer();
    bool IsWeaponLowered() const;
    void StopAiming();
    void StartBlock();
    void StopBlock();
    void StopAllSwings();
    void LeaveTurret();
    int32_t GetAmmoPool(int32_t type) const { return type >= 0 && type < kAmmoPools ? m_ammo[type] : 0; }
    int32_t GetAmmoCapacity(int32_t type) const {
        return type >= 0 && type < kAmmoPools ? m_ammoCapacity[type] : 0;
    }
    bool AddAmmo(int32_t type, int32_t rounds);
    bool AddGrenades(int32_t count);
    // Completes a pick-up the use logic started: the weapon being picked up
    // goes into the hand.
    void FinishWeaponPickUp();
    // The bone named by the def's throw_bone (a grenade in hand rides it).
    int32_t GetThrowBone() const;
    // The throw or roll animation lets the grenade in hand go.
    void ReleaseGrenade();
    // Mounting a turret (nothing while firing or hitting, or when one is
    // held already) and the turret held, null when none.
    void TakeTurret(ai::BaseEntity* turret);
    ai::BaseEntity* GetTurret() const;
    // Allows or forbids an ability (bit `ability` of m_alowedAbilities);
    // forbidding one that runs stops it. Posts kEventPlayerAbility on a
    // change.
    void SetAbilityAllowed(int32_t ability, bool allowed);
    bool IsAbilityAllowed(int32_t ability) const {
        return ability >= 0 && ability < kAbilityCount && (m_alowedAbilities & (1 << ability)) != 0;
    }

    // --- Aim trace, ranged fire and hand shots ---------------------------------------------
    // The line of sight from the camera: the aim point and entity, aiming
    // at an ally, a firearm blocked by a wall.
    void UpdateAiming();
    // The lowering timer, the firearm's own fire and the hand shots'
    // automatic fire and energy.
    void UpdateRangedFire();
    // One aimed single shot on request.
    void FireOnce();
    // Releases the firearm's trigger and clears m_isFiring.
    void StopFiring();
    // One plasma bolt from the fire joint towards the aim point.
    void FireHandShot(bool single);
    // Where the aim trace starts when no turret is held: the player's
    // position projected onto the camera ray (the camera itself when the
    // player lies behind it).
    Vec3 GetCameraRayStart() const;

    // --- Melee swings ---------------------------------------------------------------------------
    // Once a frame: turns the frame commands' swing marks into swings of the
    // melee weapon and the body-blow slots and follows them in 3 ms steps.
    void UpdateMelee();

    // --- Switching abilities off ---------------------------------------------------------
    // Energy: true without spending under energizer; else takes the amount
    // when it is covered.
    bool SpendEnergy(float amount);
    // The frame's drains of rage mode (and the end of a rage kill's slow
    // motion) and of the alien view.
    void UpdateRage();
    void UpdateAlienView();
    void StopRageMode();
    void StopRageIfOn();
    void EndAlienView();
    void EndSwarmIsolate();
    void SwitchOffAbilities();

    // --- Outside the data description ---------------------------------------------------
    PlayerMeleeSlot m_meleeSlots[kMeleeSlots];
    int32_t m_abilityLevel1[kAbilityCount] = {};
    int32_t m_abilityLevel2[kAbilityCount] = {};
    int32_t m_ammo[kAmmoPools] = {};
    int32_t m_ammoCapacity[kAmmoPools] = {kDefaultAmmoCapacity, kDefaultAmmoCapacity, kDefaultAmmoCapacity};
    PlayerMoveInput m_moveInput;
    int32_t m_groundSurface = 0; // the game-material kind stood on, 0 none

    // --- The data description's members, in its order (all saved) ---------------------
    bool godMode = false;                       // no damage is taken at all
    bool energizer = false;                     // energy and weapon energy are not spent; energy checks pass
    bool undying = false;                       // damage never takes health below 1
    bool rageMode = false;                      // rage mode is on
    bool m_useMeleeWeapon = true;               // the player may carry a melee weapon
    ai::BaseEntity* m_meleeWeapon = nullptr;    // the MeleeWeaponBase in hand
    ai::BaseEntity* m_newMeleeWeapon = nullptr; // the melee weapon being picked up
    float m_meleeDamageScale = 1.0f;            // multiplier of melee damage (ability 6)
    float m_meleeAnimRestTime = FLT_MAX; // time left in the attack sequence when the weapon's swing started
    float m_meleeStartExceedTime = 0.0f; // how far the sequence had run past the swing-start command
    float m_meleeStopExceedTime = 0.0f;  // the same for the swing-stop command
    bool m_meleeNeedToStart = false;     // the weapon's swing is to start (set by a frame command)
    bool m_meleeNeedToStop = false;      // the weapon's swing is to stop
    int32_t m_rotDir = 0;                // turning on the spot: 0 none, 1 left, 2 right
    Vec3 m_castedAwayDir;                // unit horizontal direction of a throw by a blast
    Vec3 m_castedAwayAddDisp;            // displacement of the throw still to apply
    int32_t m_jumpStage = 0;             // 0 on the ground, 1 to 3 phases of a jump or fall, 4 landing
    bool m_moveJump = false;             // the jump was taken from a run
    float m_moveJumpYaw = 0.0f;          // heading of a running jump
    float m_fallTime = 0.3f;             // grace time before a player without ground counts as falling
    float m_slideTime = 0.0f;            // time spent sliding without firm ground
    float m_fallStartHeight = 0.0f;      // height at which the current fall began
    Vec3 m_jumpSpeed;                    // velocity of the current jump
    float m_safeFallHeight = 2.0f;       // fall height that does no damage (def safe_fall_height)
    float m_fatalFallHeight = 10.0f;     // fall height that kills (def fatal_fall_height)
    bool m_isHitting = false;            // a melee attack runs
    bool m_meleeHitKick = false;         // the running melee attack is a kick
    bool m_isFiring = false;             // the ranged weapon fires
    bool m_isBlockActive = false;        // the shield block is up
    bool m_isHarvesting = false;         // a harvest runs
    bool m_isPickingUpMelee = false;     // a melee weapon is being picked up
    bool m_isPickingUpRanged = false;    // a ranged weapon is being picked up
    bool m_isCastedAway = false;         // the player is being thrown by a blast
    bool m_fatalityMode = false;         // a fatality runs
    bool m_meleeMode =
        true; // true: melee mode (mutant form, sword); false: ranged mode (human form, firearm)
    bool m_wantJump = false;              // request: jump
    bool m_wantFire = false;              // request: fire
    bool m_wantReload = false;            // request: reload
    bool m_wantThrowGrenade = false;      // request: throw a grenade
    bool m_wantBlocking = false;          // request: raise the shield block
    bool m_wantAim = false;               // request: aim
    bool m_wantHarvest = false;           // request: harvest
    bool m_breakCombo = false;            // the melee combo is to end
    ai::EntityId m_aimingEntity;          // entity under the crosshair
    Vec3 m_aimingPoint;                   // world point under the crosshair
    bool m_aimingToFriendly = false;      // the crosshair is on an ally
    int32_t m_hitInCombo = 0;             // index of the blow within the melee combo
    float m_lastTimeOfFirstAttack = 0.0f; // when the combo's first blow was struck
    float m_kickTimeout = 0.0f;           // time before the next kick is allowed (cvar game_kickTimeout)
    float m_desiredAimYaw = 0.0f;         // yaw that the aim turns to
    float m_currentAimYaw = 0.0f;         // current aim yaw pose parameter
    float m_currentAimPitch = 0.0f;       // current aim pitch pose parameter
    float m_currentMoveRoll = 0.0f;       // current lean while running
    float m_desiredMoveRoll = 0.0f;       // smoothed lean target
    float m_cameraDeltaYaw = 0.0f;        // camera yaw change of the frame
    int32_t m_alowedAbilities = 0;        // bit set of allowed abilities, bit n for ability id n
    float m_maxEnergy = 0.0f;             // energy capacity (ability 5)
    float m_energy = 0.0f;                // energy that abilities spend
    float m_airControlSpeed = 1.5f;       // steering speed in the air (def aircontrol_speed)
    float m_startRotationAngle =
        70.0f; // aim-to-body angle that starts turning on the spot (def start_rotation_angle)
    float m_stopRotationAngle = 5.0f; // angle at which that turn stops (def stop_rotation_angle)
    float m_stateTimer = -1.0f;       // count-down used by the state handlers; counts down while positive
    float m_relaxTimer = 5.0f;        // idle time left before the relax state (cvar game_playerRelaxTimeout)
    float m_lastMeleeHitFleshTime = 0.0f; // last time the melee weapon struck flesh
    float m_reloadDelay = 0.0f;           // count-down before the next reload
    float m_fireOnceDelay = 0.0f;         // count-down before the next single shot
    int32_t m_grenadeCount = 0;           // grenades carried
    int32_t m_maxGrenadeCount = 10;       // grenade capacity
    bool m_alreadyHadGrenades = false;    // grenades were ever picked up
    bool m_rollGrenade = false;           // grenades are rolled instead of thrown
    float m_rollGrenadeEnergy = 50.0f;    // weapon energy that a rolled grenade needs
    bool m_useRangedWeapon = true;        // the player may carry a firearm
    bool m_weaponBlockedByWall = false;   // the firearm points into a wall
    float m_weaponLowerTimer = 0.0f;      // time before the firearm is lowered (cvar game_timeToLowerWeapon)
    int32_t m_fireJoint = -1;             // bone of the hand shots (def fire_joint)
    float m_timeFromLastShot = 0.0f;      // time since the last hand shot
    float m_timeBetweenShots = 0.5f;      // interval of hand shots
    float m_shotDispersion = 0.0f;        // spread of hand shots
    ai::BaseEntity* m_rangedWeapon = nullptr;    // the WeaponBase in hand
    ai::BaseEntity* m_newRangedWeapon = nullptr; // the firearm being picked up
    ai::EntityId m_turret;                       // the turret that the player operates
    ai::EntityId m_shield;                       // the player's Shield entity
    float m_weaponEnergy = 0.0f;                 // energy of the hand shots and rolled grenades
    float m_weaponMaxEnergy = 0.0f;              // its capacity (ability 6)
    float m_weaponEnergyRegenerateRate = 50.0f;  // its refill rate (ability 6)
    float m_fireAutoEnergy = 20.0f;       // weapon energy of an automatic hand shot (def fire_auto_energy)
    float m_fireOnceEnergy = 80.0f;       // weapon energy of an aimed single hand shot (def fire_once_energy)
    float m_weaponTransparencyVal = 1.0f; // opacity of the weapon in hand
    float m_rangeDamageScale = 1.0f;      // multiplier of ranged damage (ability 6)
    ai::EntityId m_grenade;               // the grenade in hand
    int32_t m_curWeaponIdx = 0;           // index of the weapon in use
    int32_t m_prevWeaponIdx = 0;          // index of the weapon used before
    int32_t m_weaponIdxBeforeRage = 0; // weapon index to return to after a harvest, a fatality or rage mode
    Vec3 m_addDisplacement; // extra movement of this frame, added to the root motion, cleared after the move
    Vec3 m_cameraDir{0.0f, 0.0f, -1.0f};  // view direction of the player camera
    ai::EntityId m_harvestCorpse;         // the corpse being harvested
    ai::EntityId m_harvestCocoon;         // the cocoon being harvested
    float m_harvestTime = 0.0f;           // time left of the harvest or the soul charge
    bool m_harvestPuzzleComplete = false; // the harvest puzzle was solved (a script method sets it)
    ai::EntityId m_fatalityTarget;        // the creature of the running fatality
    bool m_isMutant = false;              // the mutant model is the one shown
    bool m_mutantChanging = false;        // the transformation between the forms runs
    float m_mutantChangeTime = 0.0f;      // progress of that transformation, 0 to 1; negative: not begun
    ai::EntityStateThread m_stateThread;  // the player's EntityStateThread, saved by its own routine
    bool m_using = false;                 // the player uses an entity (a lever, a turret)
    ai::EntityId m_usingEntity;           // the entity in use
    float m_turretUsingDelay = 0.0f;      // count-down after mounting or leaving a turret
    ai::EntityId m_wouldBeUsedEntity;     // the usable entity in reach
    float m_healthAbsorbInRage = 0.2f;    // share of melee damage dealt that heals in rage mode (ability 1)
    float m_healthRegenerateRate = 0.0f;  // health regained per regeneration step (ability 5)
    float m_rageEnergyToActivate = 10.0f; // energy that rage mode needs (ability 1)
    float m_rageEnergyCost = 50.0f;       // energy that rage mode spends
    float m_alienViewEnergyToActivate = 5.0f; // energy that alien view needs (ability 2)
    float m_alienViewEnergyCost = 20.0f;      // energy that alien view spends
    float m_shieldEnergyToActivate = 5.0f;    // energy that raising the shield needs (ability 3)
    float m_shieldEnergyCost = 0.1f;          // energy that the shield spends
    float m_swarmIsolateEnergy = 100.0f;      // energy that swarm isolate needs (ability 4)
    float m_timeToIsolateFromSwarm = 10.0f;   // duration of swarm isolate
    float m_healthRegenerateTimer = 0.0f;     // count-down to the next regeneration step
    float m_rageDamageScale =
        4.0f; // damage multiplier of the player's blows in rage mode (def rage_damage_scale)
    float m_rageObtainedDamageScale = 0.0f; // multiplier of damage taken in rage mode (ability 1)
    float m_harvestSoulScale = 1.0f;        // energy gained per soul unit harvested (ability 0)
    float m_harvestGeneProb = 0.1f;         // chance that a harvested corpse yields its genes (ability 0)
    float m_rageGibProbability = 1.0f; // chance that a rage kill gibs the victim (def rage_gib_probability)
    float m_harvestSoulLeft = 0.0f;    // soul units still to be drained from the harvested body
    float m_harvestHealthLeft = 0.0f;  // health units still to be drained
    float m_paralyzeTime = 0.0f;       // time left of a paralysis
    float m_poisoningTimer = 0.0f;     // count-down to the next poison tick
    float m_poisoningRate = 0.0f;      // damage of one poison tick
    float m_poisoningFullTimer = 0.0f; // time left of the poisoning
    float m_normalSlomoScale = 1.0f;   // time-scale factor to return to after a rage kill's slow motion
    float m_slomoDeadlyStrikeTimeout = -1.0f; // time left of a rage kill's slow motion
    bool m_alienView = false;                 // alien view is on
    float m_lastPainSoundTime = 0.0f;         // last time the pain effect started
    float m_lastPainTime = 0.0f;              // last time damage was taken
    AttentionList m_headTargets;              // things that the head turns to, saved by its own routine
    bool m_doSwarmIsolate = false;            // swarm isolate runs
    bool m_explosionRing = false;             // the ringing after a near blast runs
    float m_explosionRingStarted = -1.0f;     // when it began

    // --- The save block's two halves, the spawn's and the replacement's steps ---------
    // The fields SaveState writes after the animated entity's state.
    bool SaveExtraBlock(BinaryBuffer& image) const;
    // The same fields read back; false at the first one the image does not
    // hold whole (it and the later ones keep their values) or whose record
    // is refused. Joint bones outside the skeleton become -1, levels are
    // held to 0..5, pools and capacities to 0 or more.
    bool RestoreExtraBlock(BinaryBuffer& image);

private:
    // The "PlayerShield" bound at the def's shield_bone (bone 0 without
    // one), switched off; an ERROR line and no shield when it cannot spawn.
    void SpawnPlayerShield(const ScriptDict& def);
    // The model of that name in place of the one shown, keeping the world
    // transform; nothing when it cannot be loaded or is shown already.
    void SwapPlayerModel(const char* name);
    // Drops the aim, fire, block and use requests a restored image held.
    void ClearRestoredRequests();
    // A weapon of the old player's weapon's def, held the way the old one
    // held it.
    void CarryMeleeWeapon(PlayerCharacter& old);
    void CarryRangedWeapon(PlayerCharacter& old);

    // --- handling: what the console's give command hands the player ------------------
public:
    // The firearm in hand came from "Weapons_AKM"; the melee weapon in hand
    // from "Weapons_Sword".
    bool HoldsRifle() const override;
    bool HoldsSword() const override;
    // GiveSword, GiveAKM, GiveShotgun: true when that weapon is in hand then.
    bool ReceiveSword() override;
    bool ReceiveRifle() override;
    bool ReceiveShotgun() override;
    // Each pool to its capacity; the energy to m_maxEnergy.
    void FillAmmunition() override;
    void FillEnergy() override;
    // AddGrenades.
    bool ReceiveGrenades(int32_t count) override;
    // SetAbilityAllowed(ability, true).
    void AllowAbility(int32_t ability) override;
    // "akm": the short name of the rifle's def "Weapons_AKM", lower-cased.
    const char* GetRifleKeyword() const override;

public:
    // --- melee: what the menus' player preview copies (HudPlayerSource) ------------
    // Not dead and not removed.
    bool IsAlive() const override;
    RenderModel* GetRenderModel() const override;
    // The model instance's selected skin; 0 without an instance.
    int32_t GetSkinIndex() const override;
    float GetControllerValue2() const override;
    // 0 in melee mode, 1 in ranged mode.
    int32_t GetWeaponMode() const override;
    // The weapon of the current mode in hand: its model and skin, the bone
    // it is bound to, and the activity held: a firearm's translation of
    // IDLE, IDLE for the sword.
    bool GetWeapon(Weapon& out) const override;
    // --- end melee

    // --- harvest: draining corpses and cocoons, finishing moves ---------------------
    // A harvest of m_harvestCorpse or m_harvestCocoon begins; false when
    // neither names a live target (both are cleared then).
    bool StartHarvest();
    // Walks and turns the player to the harvest target's stand point.
    void ApproachHarvestTarget();
    // One frame of the drain: energy and health from what is left.
    void UpdateHarvest();
    // The genes, the target marked harvested, then as AbortHarvest.
    void FinishHarvest();
    // Targets and what is left cleared, the weapon before the harvest back.
    void AbortHarvest();
    bool IsLivingAllyMonster(ai::BaseEntity* e) const;
    bool CanStartFatality(ai::BaseEntity* target);
    bool TryFatality(ai::BaseEntity* target);
    void PlayAlliesAttackFailedSound();
    void StartFatality();
    void EndFatality();
    // The fatality's soul charge over time seconds (0: at once).
    void SetSoulCharge(float time);
    void ReleaseFatalityVictim();
    // Once a frame while a fatality's soul charge drains.
    void UpdateSoulCharge();
    // Posts kEventPlayerGenes with the count.
    void PostGenesGained(int32_t genes);
    // --- end harvest

    // --- abilities: levels, energy and the active abilities -------------------------
    // Stores the ability's levels (0 when it is not allowed, else held to
    // 0..5) and, when they changed or force is set, reads its values from
    // the player's def again.
    static void ApplyAbilityLevels(int32_t ability, PlayerCharacter* player, int32_t level1, int32_t level2,
                                   bool force);
    // ApplyAbilityLevels of every ability for the current player with the
    // puzzle's gene counts, forced.
    static void ReapplyAbilities();
    // Energizer, a firearm in use, or weapon energy for the next hand shot.
    bool HasWeaponEnergy() const;
    void SetBlockRequest(bool on);
    void SetAlienView(bool on);
    void SetSwarmIsolate(bool on);
    void PlayAbilityFailedSound();
    // The control layer's starts of rage mode and swarm isolate: true when
    // the ability is allowed and its energy was paid.
    bool StartRageMode();
    bool StartSwarmIsolate();
    // --- end abilities

    // --- states: the state choice and the eighteen handlers ------------------------
    // PlayerStates.cpp; bound to their state ids in the data description.
    // The state the requests ask for (first match wins): falling, jump,
    // grenade, harvest, pick-up, hitting, reload, fire, block, move, idle.
    int32_t SelectState() const;
    int32_t StateIdle(int32_t& stage);
    int32_t StateRelax(int32_t& stage);
    int32_t StateMove(int32_t& stage);
    int32_t StateJump(int32_t& stage);
    int32_t StateFall(int32_t& stage);
    int32_t StateFire(int32_t& stage);
    int32_t StateHit(int32_t& stage);
    int32_t StateFatality(int32_t& stage);
    int32_t StateThrow(int32_t& stage);
    int32_t StateRoll(int32_t& stage);
    int32_t StateBlock(int32_t& stage);
    int32_t StateHarvest(int32_t& stage);
    int32_t StateCastedAway(int32_t& stage);
    int32_t StateThreat(int32_t& stage);
    int32_t StateInfravision(int32_t& stage);
    int32_t StateSwarmIsolate(int32_t& stage);
    int32_t StatePickingUpWeapon(int32_t& stage);
    int32_t StateReload(int32_t& stage);
    // --- end states

    // --- commands: frame commands, crosshair, debug view -----------------------------
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    // The HUD's crosshair (or the turret's crosshairs) as 2-D lines.
    void DrawCrosshair();
    void DrawDebug() override;
    // --- end commands

    // --- controls: the on-foot controls and the use search --------------------------
    // Once a frame in the player's update: the use target (usable entities
    // within reach in the view direction), searched every
    // kUseSearchInterval of the player's time; none in rage mode, during a
    // fatality or a harvest, dead, in the air or thrown. A change posts
    // kEventPlayerUseTarget and moves the highlight.
    void UpdateUseTarget();
    // The usable entity (kEntityUsable) whose centre lies within
    // kUseReach of the chest and whose direction from it is nearest
    // m_cameraDir, within kUseConeDegrees; none when no entity qualifies.
    ai::EntityId FindUseTarget();
    // Highlights a use target or takes the highlight back: an item
    // (SetUseHighlight 1 or 0), a cocoon (SetHighlight 2 or 0), a weapon (its
    // model instance); other entities show none. Nothing for null.
    static void SetUseHighlight(ai::BaseEntity* entity, bool on);
    static constexpr float kUseSearchInterval = 0.1f;
    static constexpr float kUseReach = 2.0f;
    static constexpr float kUseConeDegrees = 45.0f;
    // The chest: this far above the player's position.
    static constexpr float kUseChestHeight = 1.3f;
    float m_useSearchTimer = 0.0f; // time to the next use search (not saved)
    // --- end controls
};

// Whether e is the current player's own object.
bool IsPlayerCharacter(const ai::BaseEntity* e);
// Spawn an entity of the def with no name and answer it only when it is of
// the expected class; anything else is removed at once.
MeleeWeaponBase* SpawnMeleeWeapon(const char* defName);
WeaponBase* SpawnRangedWeapon(const char* defName);
Shield* SpawnShield(const char* defName);
// The grenades of the defs "HandGrenade" and "RollingGrenade", null when
// the def yields no grenade of that class.
HandGrenade* SpawnHandGrenade();
RollingGrenade* SpawnRollingGrenade();

// The console's give helpers: the weapon put into the player's hand (the
// one held when it already came from that def), null when none could be
// given.
MeleeWeaponBase* GiveSword(PlayerCharacter& player);
WeaponBase* GiveAKM(PlayerCharacter& player);
WeaponBase* GiveShotgun(PlayerCharacter& player);

// UI.PuzzleGetNumActiveGenes(ability, level) of the UI scripts; 0 when the
// table or the function is missing.
int32_t CallUiPuzzleGetNumActiveGenes(int32_t ability, int32_t level);

// Calls PostEffects.<name> when the script table and function exist; the
// number, when given, is its one argument.
void CallPostEffect(const char* name);
void CallPostEffect(const char* name, float value);

// Fills the class table's PlayerCharacter row; false when it could not.
bool InstallPlayerCharacterClass();

} // namespace kyv::game
