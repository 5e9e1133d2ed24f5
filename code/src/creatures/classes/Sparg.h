#pragma once
// Sparg: a creature that fades out of sight, strikes with blade-like arms in
// combos that leave a slash ribbon, and shoots plasma bolts from two fire
// bones. Main thread only.
//
// Sparg.cpp holds the class: its data description, spawn, the input, the
// invisibility (its fade and how damage and touches reveal it), the strikes
// and shots on frame commands, the aiming, the attack readiness and the
// fatality; SpargStates.cpp the state choice and the eight states of its
// own.
//
// Invisibility: m_invisibleVal runs from 0 (whole) to 1 (gone) at 1.25 a
// second toward m_invisible. While it is above 0 the model instance draws in
// the fading mode (effect flag 0x2000000, controller 1 = the value); at 1 the
// Sparg is hidden from other creatures. Whether the instance draws normally
// is kept in the top bit of m_memory.
//
// Bone indices (the two hit and two fire bones, the running strike's bone)
// come from the model at spawn or from a save image; every use checks them
// against the skeleton first, and a bone outside it counts as none (-1).
#include <cstdint>

#include "core/Math.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/weapons/MeleeHitQuery.h"
#include "creatures/weapons/SlashTail.h"

namespace kyv::game {

// The data description of the Sparg, chained to BaseMonster's.
extern const ai::DataDescHeader g_spargDataDesc;

class Sparg : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 4;
    // The fatality activity SPARG_FATALITY.
    static constexpr int32_t kFatalityActivity = 187;
    static constexpr int32_t kHullType = 3; // WIDE_HULL
    static constexpr float kYawToFace = 22.5f;
    static constexpr float kMinDotToFace = 0.9238795f; // cos 22.5 degrees
    static constexpr float kDefaultDamage = 30.0f;
    static constexpr const char* kDefaultAmmoDef = "PlasmaProjectileSparg";
    static constexpr float kDefaultFatalityHealthShare = 0.5f;
    // The ribbon: ARGB colour and how long a sample shows.
    static constexpr uint32_t kTailColour = 0x70101015u;
    static constexpr float kTailLifetime = 0.5f;
    // The fade: its speed (a whole fade in 0.8 s) and the caps of a hit and
    // of a touch.
    static constexpr float kFadeSpeed = 1.25f;
    static constexpr float kDamageReveal = 0.7f;
    static constexpr float kPushReveal = 0.85f;
    // The model instance's fading mode and its controller.
    static constexpr uint32_t kFadeEffect = 0x2000000u;
    static constexpr uint32_t kFadeEffectMask = 0x3000000u;
    static constexpr uint32_t kFadeController = 1;
    // The harvest highlight's levels above 1.
    static constexpr uint32_t kHighlightStrong = 0x4000000u;
    static constexpr uint32_t kHighlightMask = 0xC000000u;
    // m_memory: the instance draws normally (not in the fading mode).
    static constexpr int32_t kMemoryDrawnNormally = int32_t(0x80000000u);
    // Fatality: the widest yaw to the player and the largest height step.
    static constexpr float kFatalityMaxYaw = 35.0f;
    static constexpr float kFatalityMaxHeight = 0.2f;

    static ClassInfo& ClassRecord();
    static Sparg* Cast(kyvUnk* object);

    // BaseMonster's construction, then WIDE_HULL, the facing sector of 22.5
    // degrees, the glow fade on death, the strike (damage 30, box
    // (-0.12, -0.12, -1)..(0.12, 0.12, 0.2), owned by the Sparg) and the
    // ribbon (0x70101015, 0.5 s).
    Sparg();
    ~Sparg() override;

    // --- Operations of the bases, in slot order ------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // BaseMonster's spawn, then damage (30), hit_bone ("RightBB"), hit_bone2
    // ("LeftBB"), fire_bone ("Fire_01"), fire_bone2 ("Fire_02") as bone
    // indices (-1 when the model lacks the bone), hit_box_min and
    // hit_box_max (a vector with a part that is not a finite number keeps
    // the default); the instance draws normally.
    void Spawn(const ScriptDict& def) override;
    // BaseMonster's, then the definition named by ammo_def.
    void Precache() override;
    // BaseMonster's, then the fade (removed once gone after
    // InvisibleAndRemove).
    void Update() override;
    // BaseMonster's; when it succeeded and the Sparg starts invisible, gone
    // at once.
    bool PostLoad() override;
    // BaseMonster's record; then whether the instance draws normally is
    // taken from the instance itself (a restored Sparg has a fresh one).
    bool RestoreState(BinaryBuffer& image) override;
    // The model, then the ribbon while the scene drew the Sparg.
    void UpdateModelIfVisible() override;
    // BaseMonster's; a living Sparg hit by more than 0 comes back to at most
    // 0.7 (not while it fades out to be removed).
    void TakeDamage(const ai::DamageInfo& damage) override;
    // BaseMonster's, then it wants to be seen again.
    void Killed(const ai::DamageInfo& damage) override;
    // BaseMonster's, then 14 fires a bolt from a fire bone, 31 starts a
    // strike (and the ribbon) at a hit bone, 32 ends it; text "2" picks the
    // second bone.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    // 4.
    int32_t GetCharacterKind() const override;
    // A character that is no ally walking into a living Sparg brings it back
    // to at most 0.85 (not while it fades out to be removed).
    void OnPushedBy(BaseCharacter* character) override;
    // Exactly while wholly invisible.
    bool IsHiddenFromCreatures() const override;
    // BaseMonster's highlight, then the strong highlight for a level above 1.
    void SetHarvestHighlight(int32_t level) override;
    // Alive, not fading out to be removed, hurt down to
    // fatality_health_percent (0.5) of its health unless dbg_alwaysFatality
    // is on, the player within 35 degrees of the heading and within 0.2 in
    // height.
    bool CanDoFatality(ai::BaseEntity* player) const override;
    // 187 (SPARG_FATALITY).
    int32_t HasFatality() const override;
    // Forced STATE_CONVULSION, SPARG_FATALITY once, held (m_flags bit 7),
    // visible again.
    void StartFatality(ai::BaseEntity* player) override;
    // BaseMonster::FinishFatalityWithKill.
    void FinishFatality(ai::BaseEntity* player) override;
    // The running strike and the ribbon follow the strike's bone.
    void PostThink() override;
    // The aiming point and the pose parameters AimPitch and AimYaw.
    void ThinkExtras() override;
    // BaseMonster::RollGibOdds.
    bool CanGib(const ai::DamageInfo& damage, int32_t flag) const override;
    // BaseMonster's; when it took the state, the strike ends.
    bool ChangeState(int32_t state, bool force) override;
    int32_t SelectState() override;
    // Ready to shoot: the enemy seen within 45 degrees. Can attack: nearer
    // than m_distToAttack, faced, within 30 degrees and within the hull's
    // height.
    void UpdateAttackReady() override;
    // 180 degrees a second while walking, else 360.
    float GetTurnSpeed() const override;

    // --- Input -------------------------------------------------------------------
    // Fade out, then be removed.
    void ActionInvisibleAndRemove(ai::InputData& data);

    // --- Invisibility --------------------------------------------------------------
    // One frame of the fade: toward 1 while m_invisible or
    // m_invisibleAndRemove is set, else toward 0; applied; removed once
    // wholly gone after InvisibleAndRemove.
    void UpdateInvisibility(float dt);
    // Puts m_invisibleVal on the model instance: the fading mode with
    // controller 1 above 0, the normal mode at 0.
    void ApplyInvisibility();
    bool IsDrawnNormally() const { return (m_memory & kMemoryDrawnNormally) != 0; }

    // The bone inside the skeleton, else -1.
    int32_t CheckedBone(int32_t bone) const;
    // The bolt definition (ammo_def).
    const char* GetAmmoDef() const;

    // --- States (SpargStates.cpp) --------------------------------------------------
    int32_t StateApproaching(int32_t& stage);
    int32_t StateAttack(int32_t& stage);
    int32_t StateHide(int32_t& stage);
    int32_t StateEstablishLOS(int32_t& stage);
    int32_t StateFire(int32_t& stage);
    int32_t StateThreat(int32_t& stage);
    int32_t StateTakeCover(int32_t& stage);
    int32_t StateWaitInCover(int32_t& stage);

    // --- The record (saved through the data description) --------------------------
    bool m_startInvisible = false; // keyed: spawn_invisible
    int32_t m_firstHitBone = -1;
    int32_t m_secondHitBone = -1;
    int32_t m_firstFireBone = -1;
    int32_t m_secondFireBone = -1;
    int32_t m_curHitBone = -1;
    int32_t m_hitInCombo = 0;
    MeleeHitQuery m_meleeAttack;
    SlashTail m_slashTail;
    bool m_meleeAttackMiss = false;
    bool m_invisibleAndRemove = false;
    bool m_invisible = false;
    float m_invisibleVal = 0.0f;
    Vec3 m_curAimingPoint;

private:
    // Not seen as wanting to be invisible any more.
    void MakeVisible();
    // A goal of kind 0.
    void StopMoving();
    // A goal of kind 2: after the enemy.
    void ChaseEnemy();
    // The turn activity for the yaw to the enemy, looped.
    void TurnTowardEnemy();
    // The new state starts on the next update (answer 3).
    int32_t GoToStateNextUpdate(int32_t state);
    // The strike hit the enemy.
    bool StrikeHitEnemy() const;
    // Frame command 14: a bolt from the fire bone.
    void FireBolt(int32_t bone);
};

// Fills the class table's "Sparg" row; false when it could not.
bool InstallSpargClass();

} // namespace kyv::game
