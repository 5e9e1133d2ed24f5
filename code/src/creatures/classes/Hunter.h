#pragma once
// Hunter: a fast melee creature with two claws and a tongue. It strikes with
// a claw or its tongue, leaps at its enemy, takes cover, and without an
// enemy looks for the corpses of other creatures, walks up to them and
// devours them. Main thread only.
//
// Hunter.cpp holds the class: its data description, spawn, inputs, frame
// commands, the replaced operations of BaseMonster, the strike choice and
// update, the corpse search and the head turning; HunterStates.cpp the state
// choice and the six states of its own.
//
// Bone indices (the claws, the tongue, the running strike's bone) come from
// the model at spawn or from a save image; every use checks them against
// the skeleton first, and a bone outside it counts as none (-1).
#include <cstdint>

#include "core/Math.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/weapons/MeleeHitQuery.h"
#include "world/entity/EntityId.h"

namespace kyv::game {

// The data description of the Hunter, chained to BaseMonster's.
extern const ai::DataDescHeader g_hunterDataDesc;

class Hunter : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 4;
    // The fatality activity HUNTER_FATALITY.
    static constexpr int32_t kFatalityActivity = 183;
    static constexpr int32_t kHullType = 1; // SMALL_HULL
    static constexpr float kDefaultDamage = 1.0f;
    static constexpr float kDefaultConsumeDist = 1.5f;
    // Corpse search: its period and how far the corpse's height may differ.
    static constexpr float kCorpseSearchPeriod = 4.0f;
    static constexpr float kCorpseMaxHeight = 5.0f;
    // Head turning: the widest turn, the target's widest angle and the speed.
    static constexpr float kHeadMaxYaw = 30.0f;
    static constexpr float kHeadIgnoreYaw = 90.0f;
    static constexpr float kHeadTurnSpeed = 60.0f;
    static constexpr uint32_t kDebugCorpseColour = 0xFFFF00FFu;

    static ClassInfo& ClassRecord();
    static Hunter* Cast(kyvUnk* object);

    // BaseMonster's construction, then SMALL_HULL, the glow fade on death and
    // the strike's box (-0.1, -0.1, -0.3)..(0.1, 0.1, 0.3) owned by the
    // Hunter.
    Hunter();
    ~Hunter() override;

    // --- Operations of the bases, in slot order ------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // BaseMonster's spawn, then right_claw ("Rfing"), left_claw ("Lfing"),
    // tongue ("tonque") as bone indices (-1 when the model lacks the bone)
    // and damage (1.0, a value that is not a finite number keeps it) as the
    // strike's damage.
    void Spawn(const ScriptDict& def) override;
    // BaseMonster's, then 22 stops pulling the corpse, 31 starts the strike
    // at the strike bone (life 1; nothing without that bone), 32 ends it; 21
    // only resolves the corpse.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    // 4.
    int32_t GetCharacterKind() const override;
    // Only in the air of a leap (activity FALL): the pushed entity takes the
    // step's length as DMG_PHYSICS | DMG_CAST_TARGET_AWAY damage along the
    // step (along the way to it when the step is vertical).
    void OnPushEntity(ai::BaseEntity* entity, const Vec3& displacement) override;
    // BaseMonster's, then a segment to 0.5 above the corpse it goes for.
    void DrawDebug() override;
    // 183 (HUNTER_FATALITY).
    int32_t HasFatality() const override;
    // Forced STATE_CONVULSION, HUNTER_FATALITY once, held (m_flags bit 7).
    void StartFatality(ai::BaseEntity* player) override;
    // Killed by the player (its health, DMG_GENERIC | DMG_NEVERGIB), the
    // corpse harvested by the player (only "OnHarvested" without a body),
    // the hold released.
    void FinishFatality(ai::BaseEntity* player) override;
    // The move step with the displacement plus m_addDisplacement, which is
    // used up.
    void Move(const Vec3& displacement, float dt) override;
    // The head turning toward the enemy, the watched entity or the corpse.
    void ThinkExtras() override;
    // m_watchEntity cleared.
    void OnEnemyChanged() override;
    // The cue "monster_persecutor_pain".
    void OnPain() override;
    // Whether the hit gibs the Hunter (BaseMonster::RollGibOdds).
    bool CanGib(const ai::DamageInfo& damage, int32_t flag) const override;
    // BaseMonster's; when it took the state: the corpse given up, the strike
    // ended and a leap's gravity restored.
    bool ChangeState(int32_t state, bool force) override;
    // Without an enemy a corpse found nearby gives STATE_CONSUME; otherwise
    // BaseMonster's answer.
    int32_t GetIdleState() const override;
    int32_t SelectState() override;
    // 0 in a fatality or for cast-away, steam, heat, physics and fall
    // damage; else KNOCK_DOWN_RIGHT or KNOCK_DOWN_LEFT by the hit's side.
    int32_t GetDeathActivity(const ai::DamageInfo& damage) const override;
    // The movement activity (walking near the goal or round a bend) and the
    // heading along the route.
    void MoveAlongRoute() override;
    // 90 degrees a second while running, else 270.
    float GetTurnSpeed() const override;

    // --- Inputs (ignored while dead) ------------------------------------------
    void ActionConsumeMonster(ai::InputData& data);
    void ActionJumpAttack(ai::InputData& data);
    void ActionWatchEntity(ai::InputData& data);

    // --- Strike, corpse, head ------------------------------------------------------
    // The strike of StateAttack: the tongue, the right or the left claw by
    // the yaw to the enemy and one Rand() draw.
    void ChooseMeleeAttack();
    // Steps the running strike to its bone (DMG_SWORD, x1; a leap's
    // DMG_SWORD | DMG_NEVERGIB | DMG_CAST_TARGET_AWAY, x4); nothing without a
    // strike bone or with a zero frame time.
    void UpdateSwing(bool leap);
    // A corpse the Hunter may devour, null when none (or not due yet).
    BaseMonster* FindCorpse();
    // The bone inside the skeleton, else -1.
    int32_t CheckedBone(int32_t bone) const;
    // m_corpseToConsume resolved as a creature, null otherwise.
    BaseMonster* GetCorpseToConsume() const;
    // A dead creature whose harvestable flag is set.
    static bool IsHarvestableCorpse(const ai::BaseEntity* entity);

    // --- States (HunterStates.cpp) ------------------------------------------------
    int32_t StateAttack(int32_t& stage);
    int32_t StateAfterAttack(int32_t& stage);
    int32_t StateJumpAttack(int32_t& stage);
    int32_t StateConsume(int32_t& stage);
    int32_t StatePlayActivity(int32_t& stage);
    int32_t StateTakeCover(int32_t& stage);

    // --- The record (saved through the data description, none keyed) ------------
    MeleeHitQuery m_meleeAttack;
    int32_t m_attackBone = -1;
    bool m_isPullingCorpse = false;
    Vec3 m_jumpSpeed;
    Vec3 m_addDisplacement;
    int32_t m_rightClawBoneIdx = -1;
    int32_t m_leftClawBoneIdx = -1;
    int32_t m_tongueBoneIdx = -1;
    ai::EntityId m_corpseToConsume;
    ai::EntityId m_watchEntity;
    float m_pullStartDist = 0.0f;
    Vec3 m_pullOrigin;
    Vec3 m_pullDestination;
    float m_pullStartTime = 0.0f;
    float m_corpseSearchTimer = 0.0f;

private:
    // Leaves the running state for another: best sound unlocked, squad slot
    // back, thread cleared, the state requested at once; the request's
    // answer.
    int32_t LeaveFor(int32_t state);
    // The same, but the new state starts on the next update (answer 3).
    int32_t LeaveForNextUpdate(int32_t state);
    // A goal of kind 0.
    void StopMoving();
    // The strike's box: half extents round the bone's origin.
    void SetStrikeBox(const Vec3& halfExtents);
};

// Fills the class table's "Hunter" row.
bool InstallHunterClass();

} // namespace kyv::game
