#pragma once
// Parasite: a tiny creature that a Surgeon gives birth to (it can also be
// placed like any creature). It runs at its enemy and bursts on touching
// anything that is not an ally, hurting what it touched; killed, it bursts
// without hurting anyone. A burst leaves gibs, a stimulus that only
// creatures of character kind 4 hear, and no corpse. It has no strike of its
// own and never counts as able to attack. Main thread only.
//
// Parasite.cpp holds the class: its data description, spawn, the birth,
// frame commands, contact, death and burst, the attack readiness, the route
// movement, the state choice and its two states.
#include <cstdint>

#include "core/Math.h"
#include "creatures/monsters/BaseMonster.h"

namespace kyv::game {

// The data description of the Parasite, chained to BaseMonster's.
extern const ai::DataDescHeader g_parasiteDataDesc;

class Parasite : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 4;
    static constexpr int32_t kHullType = 2; // TINY_HULL
    static constexpr float kDefaultDamage = 5.0f;
    static constexpr float kDefaultParalyzeTime = 3.0f;
    static constexpr int32_t kDefaultGenesToInfect = 3;
    // The burst's stimulus: kind bits, slot key, radius and seconds.
    static constexpr int32_t kBurstStimulusCategory = 1;
    static constexpr int32_t kBurstStimulusKind = 5;
    static constexpr float kBurstStimulusRadius = 20.0f;
    static constexpr float kBurstStimulusSeconds = 1.0f;
    // The chase's arrival distance.
    static constexpr float kApproachArrival = 1.0f;

    static ClassInfo& ClassRecord();
    static Parasite* Cast(kyvUnk* object);

    // BaseMonster's construction, then TINY_HULL.
    Parasite();
    ~Parasite() override;

    // --- Operations of the bases, in slot order ------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // damage (5), paralyze_time (3) and infect_genes (3) from the definition
    // (an absent key, or a value that is not a finite number or not an
    // integer, keeps the default), then BaseMonster's spawn.
    void Spawn(const ScriptDict& def) override;
    // BaseMonster's, then 39 shows the Parasite.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    // 4.
    int32_t GetCharacterKind() const override;
    // The entity it moved into and the character that moved into it: when
    // that is not an ally, it takes m_damage of DMG_GENERIC from the Parasite
    // and the Parasite bursts. A Parasite already removed touches nothing.
    void OnPushEntity(ai::BaseEntity* entity, const Vec3& displacement) override;
    void OnPushedBy(BaseCharacter* character) override;
    // The burst (Killed has already run OnDeath).
    void Die(const ai::DamageInfo& damage) override;
    int32_t SelectState() override;
    // Can attack and ready to shoot cleared: a Parasite never strikes.
    void UpdateAttackReady() override;
    // While the route is searched: AGGRESSIVE_IDLE only while searches fail.
    // With a route: facing the next point, the goal's activity (looped) and
    // the heading along the route; otherwise the turn on the spot toward
    // that point.
    void MoveAlongRoute() override;

    // --- Birth, contact, burst -------------------------------------------------------
    // Leaves for STATE_BORN and hides the Parasite until its birth animation
    // shows it.
    void StartBorn();
    // The contact: m_damage of DMG_GENERIC from the Parasite to the entity,
    // then the burst; nothing for an ally, null, or once removed.
    void Touch(ai::BaseEntity* entity);
    // Gibs (an empty damage record), OnDeath with the Parasite as attacker
    // unless fromDeath, the stimulus, the removal. Nothing once removed.
    void Burst(bool fromDeath);

    // --- States ----------------------------------------------------------------------------
    int32_t StateBorn(int32_t& stage);
    int32_t StateApproaching(int32_t& stage);

    // --- The record (saved through the data description, none keyed) ------------
    float m_damage = kDefaultDamage;
    // Read and saved; no behaviour reads them.
    float m_paralyzeTime = kDefaultParalyzeTime;
    int32_t m_genesToInfect = kDefaultGenesToInfect;

private:
    // Leaves the running state for another: best sound unlocked, squad slot
    // back, thread cleared, the state requested at once; the request's
    // answer.
    int32_t LeaveFor(int32_t state);
    // A goal of kind 0.
    void StopMoving();
};

// Fills the class table's "Parasite" row; false when it could not.
bool InstallParasiteClass();

} // namespace kyv::game
