#pragma once
// BaseZombie: the pedestrian of the racing levels. A cheap walking character
// that turns toward the nearest living vehicle or creature the AI manager
// knows, lets its walk or run animation carry it there through the
// character's move step, and hits it on the attack animation's frame command.
// It uses none of the creature AI (no navigation, memory or squads) and does
// not register with the AI manager. A working artifact within 1.2 x its
// zombie_call_radius draws it instead: it walks up and stands stunned near it.
//
// A vehicle that runs it over kills it with DMG_CLUB: gibs, a ragdoll or
// chopped pieces by the attacker's speed and a seeded kyv::Rand draw (beyond
// 5 live ragdolls, or 8 for the player's kills, gibs), with blood splats and
// a dent in the vehicle. A killed zombie that has a spawn point waits hidden
// for game_zombieRespawnTimer seconds and then, once its spawn point is
// neither near the view nor on screen, comes back there (a zombie placed at
// the world origin has a spawn point too). The level rules' zombie_respawn
// off removes it instead.
//
// Costs: no think beyond 35 units of the view unless drawn or always-
// thinking, no animation or movement beyond 85 units, a target scan every
// 0.3..0.6 s. At most 300 zombies and 20 always-thinking ones are expected;
// more are reported (ERROR, source "Vehicle/Zombie") and made all the same.
//
// The state thread, targets, timers and the spawn point are saved through
// the data description. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "creatures/creatures/BaseCharacter.h"
#include "world/entity/ActionList.h"
#include "world/entity/EntityId.h"
#include "world/entity/StateThread.h"

namespace kyv {
class Cvar;
}

namespace kyv::game {

class BaseZombie : public BaseCharacter {
public:
    static constexpr int32_t kMaxZombies = 300;
    static constexpr int32_t kMaxAlwaysThink = 20;
    // Distances from the view: think within, animate and move within.
    static constexpr float kThinkDistance = 35.0f;
    static constexpr float kAnimateDistance = 85.0f;
    // Targets: the vertical reach, and how much farther than the look radius
    // a current target is kept.
    static constexpr float kTargetHeightReach = 15.0f;
    static constexpr float kTargetKeepFactor = 1.2f;
    static constexpr float kArtifactReachFactor = 1.2f;
    static constexpr float kDefaultLookRadius = 35.0f;
    static constexpr float kDefaultDamage = 1.0f;
    static constexpr float kDefaultApproachDistance = 20.0f;
    // The scan restarts at a random time in this range (seconds).
    static constexpr float kScanMin = 0.3f;
    static constexpr float kScanMax = 0.6f;
    // The hit: reach from the bone to the target's box and the facing cone.
    static constexpr float kHitReach = 0.5f;
    static constexpr float kHitConeDegrees = 20.0f;
    static constexpr float kMeleeReach = 0.75f;
    // A fall faster than this (units a second) ending slower than the second
    // kills.
    static constexpr float kLandingKillSpeed = -7.0f;
    static constexpr float kLandedSpeed = -1.0f;
    // Attacker speeds above which a club or sword kill gibs more often.
    static constexpr float kClubGibSpeed = 22.222223f;
    static constexpr float kSwordGibSpeed = 8.333334f;
    // Live ragdolls beyond which a kill gibs instead.
    static constexpr int32_t kRagdollLimitPlayer = 8;
    static constexpr int32_t kRagdollLimitOther = 5;
    static constexpr int32_t kMaxDeathGibs = 10;
    // The sensor's mass without the def's `mass`.
    static constexpr float kSensorMass = 80.0f;

    // Activities of the walker model (the engine's activity table).
    static constexpr int32_t kActivityIdle = 1;
    static constexpr int32_t kActivityWalk = 9;
    static constexpr int32_t kActivityRun = 10;
    static constexpr int32_t kActivityRotLeft = 12;
    static constexpr int32_t kActivityRotRight = 13;
    static constexpr int32_t kActivityAttack = 14;
    static constexpr int32_t kActivitySpecAttack = 16;
    static constexpr int32_t kActivityStun = 177;
    // The frame command of the hit (ai_attack1).
    static constexpr int32_t kFrameAttackHit = 13;
    // The sound key of the hit sound on the target's emitter.
    static constexpr int32_t kHitSoundKey = 9;

    // How a killed zombie leaves.
    enum class Death { Gibs, Chopped, Ragdoll, BurningRagdoll };

    static ClassInfo& ClassRecord();
    static BaseZombie* Cast(kyvUnk* object);

    // Hull 0, clip mask 57667, active and updating with LifeThink, counted
    // (the 301st is reported).
    BaseZombie();
    ~BaseZombie() override;

    // --- Operations of the base classes ----------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The character's spawn; damage, vehicle_look_radius, for_movie; a random
    // heading; IDLE looped at a random phase; STATE_IDLE.
    void Spawn(const ScriptDict& defTable) override;
    // The character's state; the state thread answers to this zombie.
    bool RestoreState(BinaryBuffer& image) override;
    // The recorded members; the always-think count follows a restored
    // always-think flag (every restore of the record comes this way).
    bool RestorePropertiesState(BinaryBuffer& image) override;
    // The ragdoll def and every chop_gibs entry's def.
    void Precache() override;
    // The think function, only while ai_zombieThink is on.
    void Update() override;
    // SetFiring(false), then the removal.
    void Remove() override;
    // Stores the spawn point (and that there is one) and applies the pose.
    bool PostLoad() override;
    // OnDie, the death by damage kind, then the respawn wait or the removal.
    void Killed(const ai::DamageInfo& damage) override;
    // The character's body and hit boxes when a level's zombie spawned
    // before the physics world, and the sensor; true.
    bool InitPhysics() override;
    // The sensor follows the entity at once, with the character's body.
    void SetPhysicsTransform(const Matrix4& matrix) override;
    // The character's body again (a byte 1), then the sensor.
    bool RestorePhysicsState(BinaryBuffer& image) override;
    // The character's body and the sensor.
    void SetCollisionEnabled(bool on) override;
    // Contacts do nothing for a zombie (a vehicle's own handler deals the
    // damage).
    void OnCollision(const ai::ContactRecord& record, int32_t side) override;
    // After the animated entity's handling, kind 13 strikes the target.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    // The character met something while moving.
    void OnTouchEntity(BaseEntity* entity) override;

    // --- Operations the zombie adds ---------------------------------------------------
    // Alive again at the spawn point, LifeThink, STATE_IDLE, OnRespawn.
    virtual void Respawn();
    // Nothing here (the armed zombie's fire).
    virtual void SetFiring(bool on);
    // Nothing here; skipped is true when the think was skipped.
    virtual void OnThinkSkipped(bool skipped);

    // --- Script and inputs ---------------------------------------------------------------
    // On: updating and, when alive, shown with collision; off: not updating,
    // firing off and, when alive, hidden without collision.
    void SetActive(bool active);
    bool IsActive() const { return m_active; }
    // Reported past 20 always-thinking zombies, set all the same.
    void SetAlwaysThink(bool on);
    bool IsAlwaysThinking() const { return m_alwaysThink; }
    // A dead entity is refused (ERROR, nothing changed); null clears the
    // script target (and the current one when it was the script target).
    void SetAttackTarget(BaseEntity* target);
    // A living zombie runs to the point (STATE_SCRIPT_RUNTO).
    void GoToPos(const Vec3& point);
    // BaseCharacter::Kill's generic record with the zombie as attacker.
    void Die();

    void ActionActivateZombie(ai::InputData& data);
    void ActionDeactivateZombie(ai::InputData& data);
    void ActionSetAttackTarget(ai::InputData& data);
    void ActionZombieDie(ai::InputData& data);
    void ActionScriptRunTo(ai::InputData& data);

    // --- Thinks and states ------------------------------------------------------------------
    void LifeThink();
    void WaitRespawnThink();

    int32_t StateIdle(int32_t& stage);
    int32_t StateApproaching(int32_t& stage);
    int32_t StateMeleeAttack(int32_t& stage);
    int32_t StateScriptRunTo(int32_t& stage);
    int32_t StateMoveToArtifact(int32_t& stage);

    // --- Pieces, public for the tests -------------------------------------------------------
    // The target update of one think.
    void UpdateTarget(float dt);
    // The nearest living actor within the look radius (horizontal, 15 units
    // vertically): registered vehicles and the creatures near the zombie;
    // also takes a working artifact within reach as the zombie's artifact.
    void ScanForTarget();
    // Whether the point is near a view or the zombie is drawn (LifeThink's
    // first test; the respawn wait asks it for the spawn point).
    bool IsNearViewOrSeen(const Vec3& point) const;
    // The death a damage record gives (the Rand draw included; the ragdoll
    // limit applied).
    Death ChooseDeath(const ai::DamageInfo& damage);
    // The heading error toward a point (zombie heading minus the heading to
    // the point, wrapped).
    float HeadingErrorTo(const Vec3& point) const { return GetHeadingError(point); }

    // A draw of kyv::Rand spread over low..high.
    static float RandRange(float low, float high);
    static int32_t GetZombieCount();
    static int32_t GetAlwaysThinkCount();
    static Cvar& ThinkCvar();
    static Cvar& DebugCvar();

    ai::EntityStateThread& GetStateThread() { return m_stateThread; }
    ai::EntityId GetCurrentTarget() const { return m_currentTarget; }
    ai::EntityId GetScriptTarget() const { return m_scriptTarget; }
    ai::EntityId GetArtifact() const { return m_artifact; }
    bool HasSpawnPoint() const { return m_hasSpawnPoint; }
    const Vec3& GetSpawnPosition() const { return m_spawnPosition; }
    float GetScanTimer() const { return m_scanTimer; }
    void SetScanTimer(float seconds) { m_scanTimer = seconds; }
    bool IsStuck() const { return m_stuck; }
    bool IsBumped() const { return m_bumped; }

    // --- The record (the data description names the saved members) ------------------------
    ai::ActionList m_diedEvent;
    ai::ActionList m_onRespawnEvent;
    ai::EntityStateThread m_stateThread;
    Vec3 m_spawnPosition;
    // Set with the spawn point: a zombie placed at the origin has one too.
    bool m_hasSpawnPoint = false;
    float m_lookRadius = kDefaultLookRadius;
    float m_damage = kDefaultDamage;
    bool m_alwaysThink = false;
    bool m_forMovie = false;
    bool m_active = true;
    ai::EntityId m_currentTarget;
    ai::EntityId m_scriptTarget;
    float m_scanTimer = 0.0f;
    Vec3 m_runToPosition;
    float m_approachDistance = kDefaultApproachDistance;
    ai::EntityId m_artifact;
    bool m_stuck = false;
    bool m_bumped = false;

protected:
    // A speed factor in 0.8..1.2 for the current activity.
    void RandomizeSpeed();
    // ROT_RIGHT for an error of 0 or more, else ROT_LEFT (looped).
    void PlayTurn(float error);
    // The activity looped with a new speed factor.
    void PlayMoving(int32_t activity);
    // The approach shared by the states that walk to a goal: stage 0 turns
    // on the spot past 20 degrees off, else goes; stage 1 goes once within
    // 10 degrees; stage 2 turns on the spot again past 30 degrees, else
    // steers at 90 degrees a second. Going plays RUN, or WALK or RUN at
    // even chance when walkOrRun.
    int32_t TurnThenGo(int32_t stage, float error, const Vec3& toward, bool walkOrRun);
    // Clears the thread and queues the state.
    int32_t ChangeState(int32_t stateId);
    // The target's centre, and the point of its oriented box nearest a point.
    static Vec3 ClosestPointOnBox(BaseEntity& target, const Vec3& point);
    // The death's pieces (Killed's steps 4 to 6).
    void DieInGibs(const ai::DamageInfo& damage, BaseEntity* attacker, const Vec3& impact, bool hasImpact);
    void DieChopped(const ai::DamageInfo& damage, const Vec3& impact, bool hasImpact);
    void DieAsRagdoll(const ai::DamageInfo& damage, bool burning);
    // The sensor: the entity's own body, a dynamic box of the hull round
    // the character (the def's `mass`, default 80) in the volume group,
    // meeting neither static nor kinematic bodies. The character's capsule
    // (group 6) never meets vehicles; the sensor does, and a vehicle deals
    // damage by the speed it gives what it hits, so a vehicle that runs the
    // zombie over kills it through its own collision handler. Put back where
    // the zombie stands, still and asleep, at every think. Nothing without a
    // world or when it exists.
    void CreateSensor();
    void PlaceSensor();
    Matrix4 SensorTransform();
    // The idle state's work shared by the variants: an artifact, then a
    // target leading to targetState, else IDLE.
    int32_t RunIdle(int32_t& stage, int32_t targetState);
};

bool InstallBaseZombieClass();

} // namespace kyv::game
