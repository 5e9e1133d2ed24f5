#pragma once
// Surgeon: a large creature that avoids fights. It flees from its enemy,
// strikes with two claws when the enemy comes within reach and, every few
// seconds, gives birth to Parasites at two birth bones; the newborn join its
// squad and go for the enemy. A Surgeon belongs to a squad: without one it
// only strikes and flees. Main thread only.
//
// Surgeon.cpp holds the class: its data description, spawn, precache,
// post-load, frame commands, the claws' update, the attack readiness, the
// birth, the state choice and its three states.
//
// Bone indices (the two birth bones, the two claws) come from the model at
// spawn or from a save image; every use checks them against the skeleton
// first, and a bone outside it counts as none (-1).
#include <cstdint>

#include "core/Math.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/weapons/MeleeHitQuery.h"

namespace kyv {
class Cvar;
}

namespace kyv::game {

class Parasite;

// The data description of the Surgeon, chained to BaseMonster's.
extern const ai::DataDescHeader g_surgeonDataDesc;

class Surgeon : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 32;
    static constexpr int32_t kHullType = 4; // LARGE_HULL
    static constexpr int32_t kClipMask = 6467;
    static constexpr float kDefaultDamage = 10.0f;
    // No birth sooner than this after the last one.
    static constexpr float kBirthPeriod = 5.0f;
    // Births stop while the squad holds this many members.
    static constexpr int32_t kBroodLimit = 5;
    // The squad size at which one birth brings a single Parasite.
    static constexpr int32_t kSingleBirthSquad = 4;
    // Without test_surgeonRotAndAttack the enemy must lie this close to the
    // heading (degrees) for a strike.
    static constexpr float kAttackYaw = 40.0f;
    // The definition that newborn Parasites come from, and their name prefix.
    static constexpr const char* kParasiteDef = "Parasite";

    static ClassInfo& ClassRecord();
    static Surgeon* Cast(kyvUnk* object);
    // test_surgeonRotAndAttack (default 1, never saved): on, the Surgeon
    // strikes at any angle and turns toward its enemy during the first half
    // second of the blow; off, it strikes only within 40 degrees and does not
    // turn.
    static Cvar& RotAndAttackCvar();

    // BaseMonster's construction, then LARGE_HULL, clip mask 6467, the glow
    // fade on death and both claws reset and owned by the Surgeon (their
    // boxes and damage come with Spawn).
    Surgeon();
    ~Surgeon() override;

    // --- Operations of the bases, in slot order ------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // BaseMonster's spawn, then parasit_born_bone ("LParasitBorn"),
    // parasit_born_bone2 ("RParasitBorn"), melee_bone1 ("LF22"), melee_bone2
    // ("RF22") as bone indices (-1 when the model lacks the bone); the two
    // boxes melee_box1_min/max and melee_box2_min/max (a vector with a
    // component that is not finite keeps the default); damage (10) for both
    // claws.
    void Spawn(const ScriptDict& def) override;
    // BaseMonster's (the Surgeon's gibs), then the "Parasite" definition's
    // model and gibs; "PrecacheDef: Failed to find EntityDef 'Parasite'"
    // (ERROR) when the definitions lack it.
    void Precache() override;
    // BaseMonster's; when it succeeded and the Surgeon is in no squad, "'%s'
    // must be in squad" (ERROR, the Surgeon's name). The answer is
    // BaseMonster's.
    bool PostLoad() override;
    // BaseMonster's, then 31 starts a claw (the text "2": the second at
    // melee_bone2, otherwise the first at melee_bone1; life 1, nothing
    // without the bone) and 32 ends it.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    // 32.
    int32_t GetCharacterKind() const override;
    // The second claw, then the first, each stepped to its bone's world
    // transform over the frame (DMG_CLUB | DMG_CAST_TARGET_AWAY, x1); a claw
    // without its bone is not stepped.
    void PostThink() override;
    int32_t SelectState() override;
    // Ready to shoot cleared; can attack when m_distToAttack is above the
    // 3-D distance to the enemy and, with test_surgeonRotAndAttack off, the
    // enemy lies within 40 degrees of the heading.
    void UpdateAttackReady() override;

    // --- Birth ------------------------------------------------------------------------
    // One Parasite from the "Parasite" definition at the transform (a name
    // made from the prefix "Parasite"): placed, its body made, in the
    // Surgeon's relationship group, hidden in its birth and in the Surgeon's
    // squad; the next birth no sooner than 5 s from now. Null, with an ERROR
    // naming the Surgeon ("'%s' Can't spawn parasite", "'%s' Can't create
    // physics for parasite") and nothing left behind, when it could not be
    // made; the timer is then unchanged.
    Parasite* GiveBirth(const Matrix4& transform);
    // The world transform of a birth bone; the Surgeon's own without the
    // bone (or with one outside the skeleton).
    Matrix4 GetBirthTransform(int32_t bone);
    // The bone inside the skeleton, else -1.
    int32_t CheckedBone(int32_t bone) const;

    // --- States ----------------------------------------------------------------------------
    int32_t StateBorn(int32_t& stage);
    int32_t StateAttack(int32_t& stage);
    int32_t StateFlee(int32_t& stage);

    // --- The record (saved through the data description, none keyed) ------------
    int32_t m_leftBornBone = -1;
    int32_t m_rightBornBone = -1;
    float m_parasiteBornTimer = 0.0f;
    MeleeHitQuery m_melee1;
    MeleeHitQuery m_melee2;
    int32_t m_meleeBone1 = -1;
    int32_t m_meleeBone2 = -1;
    float m_meleeAttackTimeout = 0.0f;

private:
    // Leaves the running state for another: best sound unlocked, squad slot
    // back, thread cleared, the state requested at once; the request's
    // answer.
    int32_t LeaveFor(int32_t state);
    // The same, but the new state starts on the next update (answer 3).
    int32_t LeaveForNextUpdate(int32_t state);
    // A goal of kind 0.
    void StopMoving();
    // Turns toward the enemy's last known place over the time given.
    void TurnToEnemy(float turnTime);
};

// Fills the class table's "Surgeon" row; false when it could not.
bool InstallSurgeonClass();

} // namespace kyv::game
