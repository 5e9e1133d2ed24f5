#pragma once
// BaseMonster: the base of every creature with state-machine AI. A walking
// character (BaseCharacter) that registers with the AI manager (up to 128;
// the 129th is logged FATAL and stays unknown to the manager), reads its
// senses' ranges from its definition, keeps an entity memory, a sound
// memory, a facing-target list and a movement goal with its route, joins
// the squad its squad_name names after load, and can be deactivated (hidden,
// no collision, no update) and activated again.
//
// Every frame the update runs the dead branch, then the gates (deactivated,
// npc_think off, a zero frame time), the awake test (near the main view,
// drawn this frame or under a script's state lock) with dormancy 5 s after
// the creature was last awake, the think timer (a full think every 0.1 s,
// light thinks between), the animation and the root motion through the
// character's move step.
//
// The virtual operations are the points where derived classes change the
// common behaviour; their base answers are given at each. The record is
// saved through the data description; the flag bytes, the last damage, the
// memories and the best heard stimulus follow the animated entity's state in
// SaveState. Main thread only.
//
// The think timer is the AI manager's countdown of the creature
// (ai::AiCreature::m_thinkCountdown), which the manager's rebalance spreads.
//
// m_flags below is the creature's own flag byte and hides BaseEntity's
// m_flags inside the class: the entity's dead flag is read through IsDead()
// (or BaseEntity::m_flags).
#include <cstdint>

#include "core/FixedString.h"
#include "core/Math.h"
#include "creatures/creatures/BaseCharacter.h"
#include "creatures/monsters/MonsterGoal.h"
#include "creatures/monsters/MonsterMemory.h"
#include "world/ai/AIManager.h"
#include "world/ai/AiStimulus.h"
#include "world/ai/NavMesh.h"
#include "world/entity/ActionList.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityId.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

class Squad;

// The data description of BaseMonster, chained to the character's.
extern const ai::DataDescHeader g_baseMonsterDataDesc;

// An ai::NavPath member of a data description (custom type): NavPath::Write
// and a bounded read (a count outside 0..48 or a short image: false, the
// route unchanged).
class NavPathSerializer final : public ai::DataDescSerializerT<ai::BaseEntity> {
public:
    constexpr NavPathSerializer() = default;
    bool Save(const ai::DataDescContext<ai::BaseEntity>& context, BinaryBuffer& image) const override;
    bool Restore(const ai::DataDescContext<ai::BaseEntity>& context, BinaryBuffer& image) const override;
};
extern const NavPathSerializer g_navPathSerializer;

class BaseMonster : public BaseCharacter, public ai::AiCreature {
public:
    // m_flags
    static constexpr uint8_t kFlagDeactivated = 0x01;
    static constexpr uint8_t kFlagDormant = 0x02;
    static constexpr uint8_t kFlagLightThink = 0x04; // no full think this frame
    static constexpr uint8_t kFlagOnScreen = 0x08;   // drawn this frame
    static constexpr uint8_t kFlagScriptLock = 0x10; // a script holds the state
    static constexpr uint8_t kFlagIgnoreEnemies = 0x20;
    static constexpr uint8_t kFlagGrabbed = 0x40;
    static constexpr uint8_t kFlagFatality = 0x80;

    // m_frameFlags beyond the navigation marks (kNavMarks, bits 0..2).
    static constexpr uint8_t kFrameStanding = 0x08;
    static constexpr uint8_t kFrameDamaged = 0x10;
    static constexpr uint8_t kFrameDamagedMelee = 0x20;
    static constexpr uint8_t kFrameDamagedRanged = 0x40;
    static constexpr uint8_t kFrameEnemyChanged = 0x80;
    static constexpr uint8_t kFramePerThinkBits = 0xF0; // cleared at the end of every think

    // m_perceptionFlags
    static constexpr uint8_t kPerceptEnemyInFatality = 0x01;
    static constexpr uint8_t kPerceptEnemyAware = 0x02;
    static constexpr uint8_t kPerceptEnemySeen = 0x04;
    static constexpr uint8_t kPerceptEnemyFaced = 0x08;
    static constexpr uint8_t kPerceptCanAttack = 0x10;
    static constexpr uint8_t kPerceptFree = 0x20;
    static constexpr uint8_t kPerceptSwarmIsolated = 0x40;
    static constexpr uint8_t kPerceptHeardKind1 = 0x80;

    // m_hearingFlags
    static constexpr uint8_t kHearingKind4 = 0x01;
    static constexpr uint8_t kHearingKind2 = 0x02;
    static constexpr uint8_t kHearingDissolveMark = 0x04;

    // m_memory bits
    static constexpr int32_t kMemoryUseGraph = 0x10;
    static constexpr int32_t kMemoryRouteRetry = 0x20;
    static constexpr int32_t kMemorySawPlayer = 0x4000;
    static constexpr int32_t kMemoryEnemyNotPlayer = 0x8000;
    static constexpr int32_t kMemoryEnemyIsPlayer = 0x10000;
    static constexpr int32_t kMemoryEnemyAware = 0x20000;

    static constexpr float kThinkPeriod = 0.1f;
    static constexpr float kDormantDelay = 5.0f;
    // The view mask of the "drawn this frame" test.
    static constexpr uint32_t kSeenViewMask = 0x1F7FFFFu;
    // The idle activity the states ask for (TranslateActivity maps it).
    static constexpr int32_t kActivityIdleRequest = 145;

    // Definition defaults.
    static constexpr float kDefaultDistToAttack = 15.0f;
    static constexpr float kDefaultDistToFlee = 10.0f;
    static constexpr float kDefaultDistToAware = 30.0f;
    static constexpr float kDefaultDistToFeel = 6.0f;
    static constexpr float kDefaultYawToFace = 45.0f;
    static constexpr float kDefaultSwarmIsolateTime = 10.0f;
    static constexpr int32_t kMaxSquadNameLength = 59;

    // GetUseableType's answers.
    static constexpr int32_t kUseableDead = 3;
    static constexpr int32_t kUseableAlive = 8;

    static ClassInfo& ClassRecord();
    static BaseMonster* Cast(kyvUnk* object);

    // Hull 0, damageable, not blocking sight; registered with the AI manager
    // when one exists (the 129th: FATAL, unregistered).
    BaseMonster();
    // Leaves the AI manager (AiCreature), clears the outputs, destroys the
    // state thread.
    ~BaseMonster() override;

    // --- Operations of the base entity ------------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The character's spawn; attack_dist, flee_dist, aware_dist,
    // dist_to_feel, sector_to_face (full angle), OnSpawned,
    // hearing_sensitivity, auto_fatality_prob; STATE_IDLE queued on a
    // cleared thread; corpse_charge and chest_bone from the definition.
    void Spawn(const ScriptDict& def) override;
    // The definition's gibs (PrecacheGibs).
    void Precache() override;
    // The update described at the top of this file.
    void Update() override;
    // When alive: the squad slot back, out of the squad; then the removal.
    void Remove() override;
    // The animated entity's post-load; OnLoad; the squad named by
    // m_squadName joined ("'%s': Unknown squad name '%s'" ERROR when it names
    // no squad).
    bool PostLoad() override;
    // The animated entity's state (the data description), then the flag
    // bytes as one 32-bit word (m_flags lowest), the last damage record, the
    // entity memory, the sound memory and the best heard stimulus. A record
    // that is short or refused fails the restore.
    bool SaveState(BinaryBuffer& image) override;
    bool RestoreState(BinaryBuffer& image) override;
    // 3 when dead, else 8.
    int32_t GetUseableType() const override;
    // The creature's overlay: id and name, state lines, health; the health
    // bar, squad, route and memory layers by the npc_dbg* cvars.
    void DrawDebug() override;
    // The hit: frame flags, memory of the attacker, OnAttacked, cast away,
    // the hit box scale, the entity's damage, bleeding. Nothing while grabbed
    // or in a fatality; a corpse may burst into gibs.
    void TakeDamage(const ai::DamageInfo& damage) override;
    // The pain reaction at most every time_between_pain seconds (OnPain).
    void OnDamaged(const ai::DamageInfo& damage) override;
    // The isolated creature's blast, the dead flag, the attacker's credit,
    // OnDeath, then Die.
    void Killed(const ai::DamageInfo& damage) override;
    // After the animated entity's: 23 grab over, 24 grabbed, 33 gravity off,
    // 34 gravity on.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;

    // --- Operations the creature adds, in their order ---------------------------------
    // False: a creature answering true is skipped by other creatures' looks.
    virtual bool IsHiddenFromCreatures() const;
    // Another member of the squad died; nothing here.
    virtual void OnSquadMemberDied(BaseMonster* member);
    // Sets the model instance's effect flag 0x10000000 for a level above 0,
    // clears it for 0.
    virtual void SetHarvestHighlight(int32_t level);
    // A fatality by the player is possible: HasFatality not 0, alive, hurt
    // down to fatality_health_percent (unless dbg_alwaysFatality), the
    // player within 75 degrees of the heading and within 0.2 in height.
    virtual bool CanDoFatality(BaseEntity* player) const;
    // 0: the creature's fatality activity, none.
    virtual int32_t HasFatality() const;
    virtual void StartFatality(BaseEntity* player);
    virtual void FinishFatality(BaseEntity* player);
    // 0.5: the weapons' accuracy factor for a burst of that length.
    virtual float GetAccuracy(int32_t burstLength) const;
    // False (the script method IsStunned).
    virtual bool IsStunned() const;
    // The dead creature's upkeep: STATE_DISSOLVE with a ragdoll, otherwise
    // removed ("Monster Corpse in inaceptable state '%d'" FATAL).
    virtual void UpdateCorpse();
    // Perception, one run of the state thread, navigation, ThinkExtras.
    virtual void Think();
    // Nothing; after the movement of a creature that thought.
    virtual void PostThink();
    // Nothing; at the end of Spawn's key reading.
    virtual void OnSpawned();
    // Nothing; true on deactivation, false on activation.
    virtual void OnActiveChanged(bool deactivated);
    // BaseCharacter::MoveStep.
    virtual void Move(const Vec3& displacement, float dt);
    // Nothing; the last call of Think.
    virtual void ThinkExtras();
    // Nothing; a new enemy was taken.
    virtual void OnEnemyChanged();
    // Nothing; the enemy was lost and nothing replaces it.
    virtual void OnEnemyLost();
    // Nothing; a pain reaction is due.
    virtual void OnPain();
    // False: true skips the hit's own reaction.
    virtual bool OnSpecialDamage(const ai::DamageInfo& damage);
    // STATE_CASTED_AWAY with the hit direction, when the model has the
    // sequence and the push is not vertical.
    virtual void OnCastAway(const ai::DamageInfo& damage);
    // Gibs and the blood splat below; true.
    virtual bool Gib(const ai::DamageInfo& damage);
    // Gibs or a corpse (death sound, death activity, or removed).
    virtual void Die(const ai::DamageInfo& damage);
    // OnDie, the squad slot back, out of the squad, out of the sight cache.
    virtual void OnDeath(BaseEntity* attacker);
    // False.
    virtual bool CanGib(const ai::DamageInfo& damage, int32_t flag) const;
    // "Flesh".
    virtual const char* GetMaterialName() const;
    // Refused (false) without force while a script holds the state lock;
    // otherwise clears the lock and dormancy, gives back the squad slot,
    // clears the thread, queues the state at once and answers true.
    virtual bool ChangeState(int32_t state, bool force);
    // STATE_SCRIPT_PATROL with a patrol target, else STATE_IDLE.
    virtual int32_t GetIdleState() const;
    // The state the creature should be in now (cover from danger, combat,
    // attack, seek, approach, idle, investigate or face the sound).
    virtual int32_t SelectState();
    // Standing flag, sight, hearing, the memory's upkeep, the enemy and the
    // facts about it.
    virtual void UpdatePerception();
    // None (null): the base class has no preference.
    virtual BaseEntity* ChooseBetterEnemy(BaseEntity* best, BaseEntity* candidate);
    // Perception bit 5 cleared; bit 4 = faced and within m_distToAttack
    // (horizontal).
    virtual void UpdateAttackReady();
    // 1: the stimulus kinds heard.
    virtual int32_t GetHeardStimulusMask() const;
    // 1 for kind 4; -1 for an ally's stimulus; else 0.
    virtual int32_t GetStimulusPriority(const ai::AiStimulus& stimulus) const;
    // 0.
    virtual int32_t GetDeathActivity(const ai::DamageInfo& damage) const;
    // The activity it is given (145 is the idle the states ask for).
    virtual int32_t TranslateActivity(int32_t activity) const;
    // Walks the route one frame; defined with the navigation.
    virtual void MoveAlongRoute();
    // 270 degrees a second.
    virtual float GetTurnSpeed() const;
    // False: a corpse hook of derived classes.
    virtual bool HandleCorpse(const ai::DamageInfo& damage);

    // --- Activation, squad, enemy ------------------------------------------------------
    // Activating shows the creature, OnActiveChanged(false), collision and
    // hit boxes on, not inactive for the AI manager and, when it was
    // deactivated, the -3 s rebalance and a think at once (no longer
    // dormant, awake for another 5 s); deactivating
    // hides it, OnActiveChanged(true), activity 0, collision and hit boxes
    // off, inactive. Nothing for a dead creature.
    void SetActive(bool active);
    bool IsDeactivated() const { return (m_flags & kFlagDeactivated) != 0; }
    bool IsDormant() const { return (m_flags & kFlagDormant) != 0; }
    bool IsLightThinkFrame() const { return (m_flags & kFlagLightThink) != 0; }
    bool IsScriptLocked() const { return (m_flags & kFlagScriptLock) != 0; }
    // The entity's dead flag.
    bool IsDead() const;
    // The squad m_squad resolves to, null without one.
    Squad* GetSquad() const;
    // An attack slot in first..last against the enemy (true without a squad).
    bool TakeSquadSlot(int32_t first, int32_t last);
    // m_squadSlot back to the squad, then -1.
    void ReleaseSquadSlot();
    // m_enemy resolved, null when it does not resolve.
    BaseEntity* GetEnemy() const;
    // Heading in degrees: atan2(-m8, m10) of the world matrix's third row.
    float GetYaw() const;
    // The heading minus the yaw toward the point, wrapped into -180..180.
    float GetYawTo(const Vec3& point) const;
    // Records a report in the entity memory (first-hand when the reporter is
    // this creature); with share and a squad, passes it to the squad.
    void SeeEntity(BaseEntity* entity, const Vec3& position, BaseEntity* reporter, bool delayed, bool share);
    // The awake test of the update: nearer than ai_monsterDistToUpdate to
    // the main view, drawn this frame (stored in kFlagOnScreen) or under a
    // script's lock.
    bool IsAwake();

    // --- Movement helpers (defined with the movement code) ------------------------------
    void RotateTowardsYaw(float yaw);
    Vec3 GetMoveFacingDir() const;
    Vec3 GetRoamAnchor() const;
    void AlignToGround();

    // --- Script and inputs ----------------------------------------------------------------
    void ActionActivateMonster(ai::InputData& data);
    void ActionDeactivateMonster(ai::InputData& data);
    void ActionScriptRunTo(ai::InputData& data);
    void ActionScriptRunScaryTo(ai::InputData& data);
    void ActionForceScriptRunTo(ai::InputData& data);
    void ActionThreat(ai::InputData& data);
    void ActionScriptRotateTo(ai::InputData& data);
    void ActionSetEnemy(ai::InputData& data);
    void ActionDisableAmbush(ai::InputData& data);
    void ActionSetActivity(ai::InputData& data);
    void ActionSetActivityLooped(ai::InputData& data);
    void ActionIgnoreEnemies(ai::InputData& data);
    void ActionNonIgnoreEnemies(ai::InputData& data);
    void ActionScriptAttack(ai::InputData& data);
    void ActionScriptPatrol(ai::InputData& data);
    void ActionIsolateFromSwarm(ai::InputData& data);
    void ActionAddHealthBar(ai::InputData& data);
    void ActionSetDamageable(ai::InputData& data);
    void ActionSetUndamageable(ai::InputData& data);

    // --- Perception -------------------------------------------------------------------------
    // The definition's table, null without one; a finite float of it, else
    // the fallback.
    const ScriptDict* GetDefTable() const;
    float GetDefFloat(const char* key, float fallback) const;
    // A finite float of the spawn parameters under key, else the fallback
    // (the classes' Spawn keys: an absent key keeps the default).
    static float ReadKeyFloat(const ScriptDict& table, const char* key, float fallback);
    // The eye position of the creature where it stands.
    Vec3 GetEyePoint() const;
    // Line of sight from the eyes to the target's centre (the world and
    // sight blockers stop it; hitting the target counts as seen); between
    // characters cached for 0.5 s in the AI manager.
    bool CanSee(BaseEntity* target);
    // A trace from the eyes toward the point hits nothing (never cached).
    bool CanSeePoint(const Vec3& point);
    // Whether the entity may be an enemy.
    bool IsHostileTarget(BaseEntity* entity) const;
    // Present, alive, not removed and not a deactivated creature: what may be
    // an enemy or a script's target.
    static bool IsLiveTarget(BaseEntity* entity);
    // The stimulus is audible to this creature.
    bool IsStimulusAudible(const ai::AiStimulus& stimulus) const;
    // Drops the enemy: perception bits 0..5, squad slot, m_enemy -1.
    void DropEnemy();

    // --- Damage, death, corpse, fatality, isolation --------------------------------------------
    // One decal from the blood table on the surface found along the direction.
    void SpawnBloodDecals(const ScriptDict& table, const Vec3& position, const Vec3& direction, float scale);
    // The dead creature's glow fade while m_glowFadeoutTimer is above 0.
    void UpdateGlowFade();
    // The isolation countdown; true when it killed the creature.
    bool UpdateSwarmIsolation();
    void KeepIsolationHighlight();
    // The highlight pulse while m_isolateHighlightTime is not 0.
    void UpdateIsolationPulse();
    // OnHarvested, harvestable flag cleared, no corpse user.
    void OnHarvested(BaseEntity* harvester);
    void SetCorpseUser(BaseEntity* user);
    BaseEntity* GetCorpseUser() const;
    int32_t GetCorpseGenes() const;
    Vec3 GetChestPos();
    Vec3 GetFatalityDisp() const;
    // The end of a fatality that kills: Killed with a record whose inflictor
    // and attacker are the player, amount the creature's health and type
    // DMG_GENERIC | DMG_NEVERGIB; then the corpse harvested by the player
    // (OnHarvested) while the creature still has its body, else only
    // "OnHarvested" fired with the player as activator; the fatality's hold
    // (kFlagFatality) released last.
    void FinishFatalityWithKill(BaseEntity* player);
    // The gib odds of the clawed and bladed creatures, one Rand() % 100 draw
    // where a chance decides. A hit on the corpse (flag not 0): DMG_ALWAYSGIB
    // gibs, DMG_EXPLOSION gibs 50 in 100, otherwise health below -200 gibs 30
    // in 100. The killing hit (flag 0): DMG_NEVERGIB never gibs, DMG_ALWAYSGIB
    // gibs, health below -100 gibs 30 in 100.
    bool RollGibOdds(const ai::DamageInfo& damage, int32_t flag) const;
    // The corpse lies as a ragdoll: false here (the creature is removed when
    // it dies); classes that leave a lying corpse answer true.
    virtual bool HasRagdoll() const;
    // The hit direction of a record: its direction, or for melee damage the
    // way from the attacker to the creature.
    Vec3 GetHitDirection(const ai::DamageInfo& damage);
    // The blood a hit leaves (nothing with lowViolence): one splat of the
    // blood_splat table along the jittered hit direction, at most every
    // 0.7 s on a living creature, at most 6 on a corpse.
    void Bleed(const ai::DamageInfo& damage);
    // The id of the first state of the thread (running, else pending); 0
    // when the thread is empty.
    int32_t GetRunningStateId() const;

    // --- Script operations -------------------------------------------------------------------
    // Scripted run to the named target (ActionEvent::FindTarget); force holds
    // the state lock. False when nothing started.
    bool ScriptRunTo(const char* target, BaseEntity* activator, BaseEntity* caller, bool force);
    // Patrol from the nearest tag point named prefix* within m_distToAware.
    bool ScriptPatrol(const char* prefix);
    // The tag point after the given one (prefix N -> prefix N+1, wrapping to
    // prefix 1 from N >= 2); null when there is none.
    BaseEntity* FindNextPatrolPoint(BaseEntity* point) const;
    // npc_go: a forced scripted run to the point.
    bool ForceRunToPoint(const Vec3& point);
    // npc_angry: the entity recorded and shared as seen by someone else.
    bool NoticeEntity(int32_t entityId);
    bool TakeSquadSlotRange(int32_t first, int32_t last) { return TakeSquadSlot(first, last); }
    bool AreSquadSlotsTaken(int32_t slot) const;
    bool IsNearestSquadMember(const Vec3& point, bool answerWithoutSquad) const;
    int32_t HasSquadSupport() const;

    // --- States ---------------------------------------------------------------------------
    // Goes to the state: best sound unlocked, squad slot back (kept when the
    // running state is idle or combat), thread cleared, the state
    // requested; its answer.
    int32_t GoToState(int32_t state);
    // The turn activity for a yaw difference (degrees), translated.
    int32_t GetTurnActivity(float yawDelta) const;
    // Sets the turn activity toward m_idealYaw; false when within 5 degrees.
    bool TurnToIdealYaw();
    // The first of y, y-60, y+60, y-120, y+120, y+180 with more than 1.5 free
    // units within m_distToAware from the creature, else the freest.
    float FindOpenDirection(float yaw);

    int32_t StateIdle(int32_t& stage);
    int32_t StateCombat(int32_t& stage);
    int32_t StateApproaching(int32_t& stage);
    int32_t StateInvestigate(int32_t& stage);
    int32_t StateRotateToBestSound(int32_t& stage);
    int32_t StateRotateToEnemy(int32_t& stage);
    int32_t StateSeek(int32_t& stage);
    int32_t StateFlee(int32_t& stage);
    int32_t StateAttack(int32_t& stage); // 23 and 35
    int32_t StatePain(int32_t& stage);
    int32_t StateDissolve(int32_t& stage);
    int32_t StateRoam(int32_t& stage);
    int32_t StateEvade(int32_t& stage);
    int32_t StateScriptRunTo(int32_t& stage);
    int32_t StateThreat(int32_t& stage);
    int32_t StateConvulsion(int32_t& stage);
    int32_t StateCastedAway(int32_t& stage);
    int32_t StateScriptPatrol(int32_t& stage);
    int32_t StatePlayActivity(int32_t& stage);
    int32_t StateSwarmIsolateStart(int32_t& stage);
    int32_t StateWaitInCover(int32_t& stage);
    int32_t StateCoverFromBestSound(int32_t& stage);
    int32_t StateCoverFromDamage(int32_t& stage);
    int32_t StateCombatWait(int32_t& stage);

    // --- The record (saved through the data description) ----------------------------------
    ai::ActionList m_diedEvent;
    ai::ActionList m_onLoad;
    ai::ActionList m_goalReachedEvent;
    ai::ActionList m_attackedEvent;
    ai::ActionList m_harvestedEvent;
    ai::ActionList m_lostPlayerEvent;
    ai::ActionList m_lostEnemyEvent;
    ai::ActionList m_firstTimeSeePlayerEvent;
    ai::ActionList m_returnToIdleEvent;

    int32_t m_memory = 0;
    ai::EntityStateThread m_stateThread;
    float m_stateTimer = 0.0f;
    bool m_startInactive = false;
    bool m_ignoreDormant = false;
    bool m_notNeedDissolve = false;
    bool m_ambush = false;
    int32_t m_deadBloodSplats = 0;
    float m_lastDamageTime = 0.0f;
    Vec3 m_lastDamageDir;
    Vec3 m_castedAwayDir;
    float m_nextPainTime = 0.0f;
    float m_autoFatalityProb = 0.0f;
    float m_distToAttack = kDefaultDistToAttack;
    float m_distToFlee = kDefaultDistToFlee;
    float m_distToAware = kDefaultDistToAware;
    float m_distToFeel = kDefaultDistToFeel;
    float m_minDotProductToFace = 0.70710677f; // cos 45 degrees
    float m_yawToFace = kDefaultYawToFace;
    ai::EntityId m_squad;
    FixedString<59> m_squadName;
    int32_t m_squadSlot = -1;
    ai::EntityId m_enemy;
    ai::EntityId m_scriptedEnemy;
    float m_distToEnemy = 0.0f;
    float m_distToEnemy2d = 0.0f;
    float m_yawToEnemy = 0.0f;
    Vec3 m_enemyLastKnownPos;
    float m_timeLastLookPlayer = 0.0f;
    float m_timeLastLookNpc = 0.0f;
    bool m_skipChangeEnemy = false;
    ai::EntityId m_patrolTarget;
    Vec3 m_savePosition;
    float m_idealYaw = 0.0f;
    float m_hearingSensitivity = 1.0f;
    bool m_bestSoundLocked = false;
    MonsterGoal m_goal;
    ai::NavPath m_route;
    AttentionList m_facingTargets;
    float m_timePathRebuildFail = 0.0f;
    float m_timePathRebuildNext = 0.0f;
    float m_nextSimplifyTime = 0.0f;
    float m_lastRouteUpdateTime = 0.0f;
    bool m_bDeathPose = false;
    int32_t m_corpseChestBone = -1;
    float m_corpseCharge = -1.0f;
    ai::EntityId m_corpseUser;
    float m_glowFadeoutTimer = -1.0f;
    bool m_glowFadeoutOnDeath = false;
    float m_swarmIsolateFullTime = kDefaultSwarmIsolateTime;
    float m_swarmIsolateTimer = -1.0f;
    float m_isolateHighlightTime = 0.0f;
    float m_dormantTimer = 0.0f; // now + 5 at construction

    // Not in the data description (SaveState writes them).
    uint8_t m_flags = 0;
    uint8_t m_frameFlags = 0;
    uint8_t m_perceptionFlags = 0;
    uint8_t m_hearingFlags = 0;
    ai::DamageInfo m_lastDamage;
    EntityMemory m_entityMemory;
    SoundMemory m_soundMemory;
    ai::AiStimulus m_bestStimulus;
};

// Fills the class table's "BaseMonster" row.
bool InstallBaseMonsterClass();

} // namespace kyv::game
