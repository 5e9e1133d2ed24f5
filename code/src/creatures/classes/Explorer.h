#pragma once
// Explorer: a timid creature. Without an enemy it wanders between the
// level's exploration points and scans them with a beam from its eye; at
// close range it strikes with its wrists, from a distance it blinds the
// on-foot player with a flash (the post-effect script's StartBlind), and
// after taking enough damage it panics and flees for a while. Main thread
// only.
//
// Explorer.cpp holds the class: its data description, spawn, the save-image
// tail, the frame commands (the flash, the scan beam, the wrist strike), the
// replaced operations of BaseMonster, the attack readiness, the head aiming,
// the exploration point choice and the flight point; ExplorerStates.cpp the
// state choice and the five states of its own.
//
// One flash time is shared by every Explorer (NextFlashTime): after a flash
// none flashes again until the post-effect table's flash_timeout has passed.
// The save image carries the wait that is left after BaseMonster's record.
//
// Bone indices (the two wrists, the running strike's bone, the eye) come
// from the model at spawn or from a save image; every use checks them
// against the skeleton first, and a bone outside it counts as none (-1).
#include <cstdint>

#include "core/Math.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterMemory.h"
#include "creatures/weapons/MeleeHitQuery.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {
class TagPoint;
}

namespace kyv::game {

// The data description of the Explorer, chained to BaseMonster's.
extern const ai::DataDescHeader g_explorerDataDesc;

class Explorer : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 4;
    static constexpr float kDefaultDamage = 1.0f;
    // The flash: the horizontal distances to the enemy it is made from (the
    // nearest never below kFlashDistFloor), the wait after it when the
    // post-effect table names none, and the squad slot it takes.
    static constexpr float kDefaultMinFlashDist = 3.0f;
    static constexpr float kDefaultMaxFlashDist = 10.0f;
    static constexpr float kFlashDistFloor = 1.0f;
    static constexpr float kDefaultFlashTimeout = 10.0f;
    static constexpr int32_t kFlashSquadSlot = 3;
    // The panic: the damage that starts one and how long it lasts.
    static constexpr float kDefaultPanicDamage = 100.0f;
    static constexpr float kDefaultPanicTimeout = 10.0f;
    // The scan beam along the eye bone's X axis.
    static constexpr float kBeamStart = 0.15f;
    static constexpr float kBeamEnd = 4.0f;

    static ClassInfo& ClassRecord();
    static Explorer* Cast(kyvUnk* object);

    // The time before which no Explorer flashes (game time; 0 at start).
    // One set while the game time was later than now (an earlier level or
    // game, whose clock has started again) reads 0.
    static float NextFlashTime();
    static void SetNextFlashTime(float time);

    // BaseMonster's construction, then the glow fade on death and the
    // strike's box (-0.1, -0.15, -0.15)..(0.35, 0.15, 0.15) owned by the
    // Explorer. The hull stays HUMAN_HULL.
    Explorer();
    ~Explorer() override;

    // --- Operations of the bases, in slot order ------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // BaseMonster's spawn, then damage (1), hit_bone ("Rwrist"), hit_bone2
    // ("Lwrist"), flash_dist_min (3, at least 1), flash_dist_max (10, at
    // least the minimum), panic_damage (100), hit_box_min and hit_box_max;
    // an absent key, a number that is not finite and a vector with a
    // component that is not keep the default; a bone the model lacks is -1.
    void Spawn(const ScriptDict& def) override;
    // BaseMonster's record, then one float: the seconds left until the
    // shared flash time (0 when it has passed). Restoring sets the shared
    // time to now plus that wait; a record that ends before the wait, or a
    // wait that is negative or not a finite number, sets it to now (a short
    // record still fails the restore).
    bool SaveState(BinaryBuffer& image) override;
    bool RestoreState(BinaryBuffer& image) override;
    // BaseMonster's; then, while scanning and not hidden, this frame's beam
    // from 0.15 to 4 along the eye bone's X axis (nothing without the bone
    // or a beam manager).
    void UpdateModelIfVisible() override;
    // BaseMonster's pain timing; then, outside a panic, melee or ranged
    // damage counts toward the next panic: once m_panicDamage is used up a
    // panic of the definition's panic_timeout (10) starts and the count is
    // the definition's panic_damage (100) again.
    void OnDamaged(const ai::DamageInfo& damage) override;
    // BaseMonster's, then 14 the flash, 29 scanning on, 30 off, 31 starts
    // the strike at hit_bone (hit_bone2 for the text "2"; nothing without
    // that bone), 32 ends it and, with an enemy, notes whether it missed.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    // 4.
    int32_t GetCharacterKind() const override;
    // The running strike follows its bone over the frame (DMG_SWORD, x1).
    void PostThink() override;
    // The head aiming: "HeadYaw" toward the look direction blended with
    // m_headAimTargets (at most 360 degrees a second, within ±90), "AimYaw"
    // toward the enemy (within ±45). Nothing with a zero frame time.
    void ThinkExtras() override;
    // Whether the hit gibs the Explorer (Rand() draws, see Explorer.cpp).
    bool CanGib(const ai::DamageInfo& damage, int32_t flag) const override;
    // BaseMonster's; when it took the state: the exploration point freed,
    // the scan off and the strike ended.
    bool ChangeState(int32_t state, bool force) override;
    // STATE_SCRIPT_PATROL with a patrol target, STATE_IDLE in ambush, else
    // STATE_EXPLORATION.
    int32_t GetIdleState() const override;
    int32_t SelectState() override;
    // Ready to shoot (the flash) and can attack (the strike); see
    // Explorer.cpp.
    void UpdateAttackReady() override;
    // 1 while isolated from the swarm, else 5 (dangers too).
    int32_t GetHeardStimulusMask() const override;
    // 180 degrees a second while walking or flashing, else 270.
    float GetTurnSpeed() const override;

    // --- Flash, panic, points --------------------------------------------------------
    // The on-foot player exists, the Explorer stands inside the current
    // camera's frustum and the player's eyes see it.
    bool IsSeenByPlayer();
    // The flash of frame command 14: when the player sees the Explorer,
    // PostEffects.StartBlind(PostEffects) and the shared flash time moves to
    // now + PostEffects.flash_timeout (10 when absent).
    void Flash();
    bool IsPanicking() const;
    // A free exploration point within m_distToAware that the sound memory
    // does not hold, in a Rand() shuffle; null when none.
    ai::TagPoint* FindExplorePoint();
    // The flight point of StateTakeCoverFromDamage: a cover node within 16
    // hidden from the enemy's eyes (the Explorer's own without an enemy), else
    // a wandering route of 3; whether either gave a goal.
    bool FindCoverFromDamage();
    // m_exploreTarget resolved as a tag point, null otherwise.
    ai::TagPoint* GetExploreTarget() const;
    // Frees the exploration point (when this Explorer holds it) and forgets
    // it.
    void ReleaseExplorePoint();
    // The bone inside the skeleton, else -1.
    int32_t CheckedBone(int32_t bone) const;

    // --- States (ExplorerStates.cpp) ------------------------------------------------
    int32_t StateExploration(int32_t& stage);
    int32_t StateFlee(int32_t& stage);
    int32_t StateAttack(int32_t& stage);
    int32_t StateFlashAttack(int32_t& stage);
    int32_t StateTakeCoverFromDamage(int32_t& stage);

    // --- The record (saved through the data description, none keyed) ------------
    float m_panicTimer = 0.0f; // a game time
    float m_panicDamage = kDefaultPanicDamage;
    int32_t m_firstHitBone = -1;
    int32_t m_secondHitBone = -1;
    float m_minFlashDist = kDefaultMinFlashDist;
    float m_maxFlashDist = kDefaultMaxFlashDist;
    int32_t m_curHitBone = -1;
    bool m_meleeAttackMiss = false;
    MeleeHitQuery m_meleeAttack;
    bool m_scanning = false;
    ai::EntityId m_exploreTarget;
    AttentionList m_headAimTargets;

private:
    // Leaves the running state for another: best sound unlocked, squad slot
    // back, thread cleared, the state requested at once; the request's
    // answer.
    int32_t LeaveFor(int32_t state);
    // The same, but the new state starts on the next update (answer 3).
    int32_t LeaveForNextUpdate(int32_t state);
    // A goal of kind 0.
    void StopMoving();
    // IDLE looped and the state timer 3..6 s on.
    void RestAWhile();
};

// Fills the class table's "Explorer" row; false when it could not.
bool InstallExplorerClass();

} // namespace kyv::game
