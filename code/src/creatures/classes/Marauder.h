#pragma once
// Marauder: a human-sized creature that holds a melee weapon entity in its
// hand. It attacks at most once every time_between_attacks seconds and
// strafes (STATE_SIDEWAYS) in between; STATE_DESTROY strikes once and
// returns to combat free to attack again at once. Everything else is
// BaseMonster's. Main thread only.
//
// The weapon is an entity of its own (a MeleeWeaponBase spawned from the
// definition's "melee_weapon", bound to the bone "melee_weapon_lp" names,
// owned by the Marauder); the Marauder keeps only its id and resolves it at
// each use. Frame commands 31 and 32 start and stop its swing, every think
// steps it.
//
// The weapon's id, the attack interval and the next attack time are not in
// the data description: SaveState appends them as a block after
// BaseMonster's record (int32 weapon id, -1 for none; float interval; float
// time left until the next attack, 0 when it is already due). A restored id
// that does not name a MeleeWeaponBase leaves the Marauder without a weapon.
// The weapon brings back its own owner and its binding to the hand (its
// state and the load's binding pass), so a loaded Marauder goes on swinging.
#include <cstdint>

#include "creatures/monsters/BaseMonster.h"
#include "world/entity/EntityId.h"

namespace kyv::game {

class MeleeWeaponBase;

// The data description of the Marauder, chained to BaseMonster's.
extern const ai::DataDescHeader g_marauderDataDesc;

class Marauder : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 8;
    static constexpr int32_t kHullType = 0; // HUMAN_HULL
    static constexpr float kDefaultTimeBetweenAttacks = 7.0f;
    // The attack's activity, STAND_ATTACK.
    static constexpr int32_t kAttackActivity = 26;
    // The weapon's swing: frame commands ai_attack1_start and ai_attack1_stop.
    static constexpr int32_t kFrameSwingStart = 31;
    static constexpr int32_t kFrameSwingStop = 32;
    // The entity flag the held weapon gets: made at run time, not written to
    // the level's scene file (the Marauder spawns it again).
    static constexpr uint8_t kWeaponEntityFlag = 0x10;
    // The block after BaseMonster's record: id, interval, time left.
    static constexpr uint32_t kSavedBlockSize = 12;

    static ClassInfo& ClassRecord();
    static Marauder* Cast(kyvUnk* object);

    // BaseMonster's construction, then HUMAN_HULL.
    Marauder();
    ~Marauder() override;

    // --- Operations of the bases, in slot order ------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // BaseMonster's spawn (which spawns the weapon, OnSpawned), then
    // time_between_attacks (7; a value that is not a finite number keeps
    // it).
    void Spawn(const ScriptDict& def) override;
    // BaseMonster's record, then the block described above.
    bool SaveState(BinaryBuffer& image) override;
    // BaseMonster's record, then the block: a record or block cut short
    // fails the restore and leaves the Marauder without a weapon; a time
    // left that is not finite counts as 0 and an interval that is not finite
    // keeps the current one.
    bool RestoreState(BinaryBuffer& image) override;
    // 31 starts the weapon's swing, 32 stops it (nothing without a weapon);
    // every other command goes to BaseMonster's handling.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    // 8.
    int32_t GetCharacterKind() const override;
    // BaseMonster's think, then the held weapon's step (the weapon adds
    // DMG_SWORD; scale 1).
    void Think() override;
    // With "melee_weapon" and "melee_weapon_lp" both given and not empty:
    // the weapon spawned from the first when it is a MeleeWeaponBase, bound
    // to the bone the second names, flagged 0x10 and owned by the Marauder.
    // Otherwise no weapon.
    void OnSpawned() override;
    // The weapon hidden on deactivation, shown on activation.
    void OnActiveChanged(bool deactivated) override;

    // The held weapon, null when none (or when its id no longer names one).
    MeleeWeaponBase* GetWeapon() const;

    // --- States ---------------------------------------------------------------------
    // 23: strafes (STATE_SIDEWAYS) before the next attack time; otherwise
    // plays STAND_ATTACK once, pushing the next attack time to now + the
    // interval while it plays, then strafes.
    int32_t StateAttack(int32_t& stage);
    // 58: StateAttack at the same stage; where that left for STATE_SIDEWAYS
    // the next attack time becomes 0 and the Marauder leaves for
    // STATE_COMBAT instead.
    int32_t StateDestroy(int32_t& stage);

    // --- Members (outside the data description; see the block above) ---------------
    ai::EntityId m_weapon;
    float m_timeBetweenAttacks = kDefaultTimeBetweenAttacks;
    float m_nextAttackTime = 0.0f;

private:
    // Leaves the running state for another: best sound unlocked, squad slot
    // back, thread cleared, the state requested at once; the request's
    // answer.
    int32_t LeaveFor(int32_t state);
};

// Fills the class table's "Marauder" row; false when it could not.
bool InstallMarauderClass();

} // namespace kyv::game
