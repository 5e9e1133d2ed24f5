#pragma once
// What the Colossus's tests start from: the zombie world with the
// Colossus's definitions and a walker model that has its activities (the
// standing attack swings between ai_attack1_start and ai_attack1_stop, the
// standing fire shoots on ai_attack2, the walk steps on footstep_left and
// footstep_right) and the walker's two legs as its leg list, a relationship
// table in which groups 0 and 1 are hostile, a player view that records the
// shakes, and helpers that spawn, aim and hit. Main thread only.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "TestShakeRecorder.h"
#include "core/Timer.h"
#include "creatures/classes/Colossus.h"
#include "creatures/player/PlayerCharacter.h"
#include "render/Sequence.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/StateNames.h"
#include "world/game/GameViews.h"

namespace kyv::test {

// The Colossus's definitions: one naming the walker's bones for its hands
// and feet, one with the defaults (the walker lacks RWeaponEnd, fing22,
// LFfoot and RFfoot but has Fire_01), one whose keys are not numbers.
constexpr const char* kColossusDefs =
    "Def = {"
    " simple_gib = { class = 'SimpleGib' },"
    " EffectEntity = { class = 'EffectEntity' },"
    " ColossusProjectile = { class = 'DisrupterProjectile' },"
    " colossus = { class = 'Colossus', model = 'models/demo/colossus', health = 5000, damageable = true,"
    "   hit_bone1 = 'Rwrist', hit_bone2 = 'Lwrist', foot_bone1 = 'Lankle', foot_bone2 = 'Rankle',"
    "   damage1 = 40, damage2 = 30, hit_box1_min = Vec3(-0.5, -0.5, -0.5), hit_box1_max = Vec3(0.5, 0.5, "
    "0.5),"
    "   hit_box2_min = Vec3(-0.6, -0.6, -0.6), hit_box2_max = Vec3(0.6, 0.6, 0.6),"
    "   root_hit_box_min = Vec3(-1, 0, -1), root_hit_box_max = Vec3(1, 2, 1),"
    "   attack_height = 4, attack_dist_near = 6, too_close_dist = 3, shake_radius = 30, shake_amplitude = 2,"
    "   shake_frequency = 5, shake_time = 0.75, pain_damage_scale = 5, fatal_health = 1000,"
    "   damage_before_pain = 1000, time_reset_pain_damage = 5 },"
    " colossus_plain = { class = 'Colossus', model = 'models/demo/colossus', health = 5000, damageable = "
    "true },"
    " colossus_odd = { class = 'Colossus', model = 'models/demo/colossus', health = 5000, damageable = true,"
    "   damage1 = 0/0, hit_box1_min = Vec3(0/0, 0, 0), shake_radius = 1/0 },"
    " player = { class = 'PlayerCharacter', health = 100 },"
    " kamikadze = { class = 'Kamikadze', model = 'models/demo/walker', health = 10, damageable = true },"
    " prey = { class = 'ColossusTestPrey', model = 'models/demo/walker', health = 120, damageable = true },"
    " crate = { class = 'BreakableEntity', drop_chance = 0 },"
    " prey_target = { class = 'CreatureTestTarget' },"
    " turret = { class = 'ColossusTestTurret' },"
    " prop = { class = 'BaseEntity' },"
    "}";

// The walker with the Colossus's activities (one second each) and the
// walker's two legs as the leg list.
inline std::string ColossusModelText() {
    std::string text = modeltool::WalkerModelText("walker");
    const auto anim = [&text](const char* clip, const char* activity, const char* commands = nullptr) {
        text += std::string("anim c_") + activity + " walker_" + clip + " " + activity + "\n";
        if (commands != nullptr) text += std::string("{\n") + commands + "}\n";
    };
    anim("attack", "STAND_ATTACK", "    time 0.2 ai_attack1_start\n    time 0.6 ai_attack1_stop\n");
    anim("attack", "STAND_ATTACK2", "    time 0.2 ai_attack1_start 2\n    time 0.6 ai_attack1_stop 2\n");
    anim("attack", "STAND_ATTACK3");
    anim("attack", "STAND_ATTACK4");
    anim("attack", "STAND_FIRE", "    time 0.3 ai_attack2\n");
    anim("attack", "ATTACK_KICK");
    anim("idle", "THREAT");
    anim("idle", "TAUNT");
    anim("idle", "AGGRESSIVE_IDLE");
    anim("walk", "STRAFE_LEFT");
    anim("walk", "STRAFE_RIGHT");
    anim("walk", "GALLOP", "    time 0.25 footstep_left\n    time 0.75 footstep_right\n");
    text += "legs\n{\n"
            "    (\"Lhip\" \"Lknee\" \"Lankle\" \"Ltoe\")\n"
            "    (\"Rhip\" \"Rknee\" \"Rankle\" \"Rtoe\")\n"
            "}\n";
    return text;
}

// A creature that notes the hits it takes and the blow that kills it.
class ColossusTestPrey : public game::BaseMonster {
public:
    static inline ClassInfo s_info = MakeTestClassInfo<ColossusTestPrey>("ColossusTestPrey");
    ColossusTestPrey() { SetClass(&s_info); }
    void TakeDamage(const ai::DamageInfo& damage) override {
        hits.push_back(damage);
        BaseMonster::TakeDamage(damage);
    }
    void Killed(const ai::DamageInfo& damage) override {
        kills.push_back(damage);
        BaseMonster::Killed(damage);
    }
    std::vector<ai::DamageInfo> hits;
    std::vector<ai::DamageInfo> kills;
};

// A turret as the class table names it (its row "Turret").
class ColossusTestTurret : public ai::AnimatedEntity {
public:
    static inline ClassInfo s_info = MakeTestClassInfo<ColossusTestTurret>("ColossusTestTurret");
    ColossusTestTurret() { SetClass(&s_info); }
};

class ColossusWorldTest : public CreatureClassWorldTest<game::Colossus> {
protected:
    static constexpr int32_t kColossusGroup = 0;
    static constexpr int32_t kColossusPreyGroup = 1;

    const char* DefsScript() const override { return kColossusDefs; }
    void RegisterTestClasses() override {
        RegisterTestClass(ColossusTestPrey::s_info, "BaseMonster");
        RegisterTestClass(ColossusTestTurret::s_info, "Turret");
        CreatureClassWorldTest::RegisterTestClasses();
    }
    void WriteClassData() override { WriteText("models/demo/colossus.model", ColossusModelText()); }
    void SetUp() override {
        CreatureClassWorldTest::SetUp();
        if (HasFatalFailure()) return;
        MakeHostile(kColossusGroup, kColossusPreyGroup);
        if (HasFatalFailure()) return;
        ai::SetPlayerView(0, &m_view);
    }
    void TearDown() override {
        ai::SetPlayerView(0, nullptr);
        ResetRelationships();
        ZombieWorldTest::TearDown();
    }

    // An entity of the definition at the point in the relationship group
    // (the Colossus's for a Colossus, the prey's for the rest).
    template <class T = game::Colossus>
    T* Make(const char* def, const Vec3& at = Vec3{}, int32_t group = -1) {
        T* entity = CreatureClassWorldTest::Make<T>(def, at);
        if (entity == nullptr) return nullptr;
        entity->SetRelationshipGroup(
            group >= 0 ? group : (std::is_same_v<T, game::Colossus> ? kColossusGroup : kColossusPreyGroup));
        return entity;
    }
    // The on-foot player at the point, its own states stopped.
    game::PlayerCharacter* Player(const Vec3& at) {
        game::PlayerCharacter* player = Make<game::PlayerCharacter>("player", at);
        if (player != nullptr) player->m_stateThread.Clear();
        return player;
    }
    // The enemy with the distance, yaw and height the perception would
    // measure (the yaw given, since the test places the enemy where it
    // likes).
    static void Aim(game::Colossus& colossus, ai::BaseEntity& enemy, float yaw = 0.0f) {
        SetEnemy(colossus, enemy);
        const Vec3 to = enemy.GetWorldPosition() - colossus.GetWorldPosition();
        colossus.m_distToEnemy2d = std::sqrt(to.x * to.x + to.z * to.z);
        colossus.m_distToEnemy = to.Length();
        colossus.m_yawToEnemy = yaw;
    }
    static ai::DamageInfo Damage(float amount, uint32_t type, ai::BaseEntity* attacker = nullptr) {
        ai::DamageInfo damage;
        damage.Init(attacker, attacker, amount, type);
        return damage;
    }
    // The state's handler run at stage 0 as the thread runs it: queued and
    // updated once.
    static void Enter(game::Colossus& colossus, int32_t state) {
        colossus.m_stateThread.ResetToState(state, 0.0f);
        colossus.m_stateThread.Update();
    }

    TestShakeRecorder m_view;
};

} // namespace kyv::test
