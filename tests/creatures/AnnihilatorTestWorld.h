#pragma once
// What the Annihilator's tests start from: the zombie world with the
// Annihilator's definitions and a walker model that has its activities (one
// second each; the standing fire fires on ai_attack2 and shakes the view on
// screen_shake), a creature that notes the blows it takes, a player view
// that records shakes, and functions that make walls, the on-foot player and
// step the hit zones. Main thread only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "TestOnFootPlayer.h"
#include "TestShakeRecorder.h"
#include "core/Timer.h"
#include "creatures/classes/Annihilator.h"
#include "creatures/monsters/MonsterCvars.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/Sequence.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/StateNames.h"
#include "world/game/GameViews.h"

namespace kyv::test {

// The Annihilator's definitions: bones named by key (the walker has no
// "Root" or "Hip"), one that always gibs what it rams, one on the defaults.
constexpr const char* kAnnihilatorDefs =
    "Def = {"
    " simple_gib = { class = 'SimpleGib' },"
    " EffectEntity = { class = 'EffectEntity' },"
    " AnnihilatorProjectile = { class = 'DisrupterProjectile' },"
    " annihilator = { class = 'Annihilator', model = 'models/demo/annihilator', health = 400,"
    "   damageable = true, hit_bone = 'root', hip_bone = 'Pelvis', fire_bone = 'Fire_01', ram_damage = 3,"
    "   stamp_damage = 250, stamp_radius = 5, fire_probability = 0.5, shake_radius = 30,"
    "   shake_amplitude = 2, shake_frequency = 6, shake_time = 0.75, monster_gib_probability = 0 },"
    " annihilator_gib = { class = 'Annihilator', model = 'models/demo/annihilator', health = 400,"
    "   damageable = true, hit_bone = 'root', hip_bone = 'Pelvis', monster_gib_probability = 1 },"
    " annihilator_plain = { class = 'Annihilator', model = 'models/demo/annihilator', health = 400,"
    "   damageable = true, stamp_radius = 0/0, ram_damage = 'hard' },"
    " victim = { class = 'AnnihilatorTestVictim', model = 'models/demo/walker', health = 50, damageable = "
    "true },"
    " target = { class = 'CreatureTestTarget' },"
    " crate = { class = 'BreakableEntity', health = 100, damageable = true },"
    "}";

// The walker with the Annihilator's activities.
inline std::string AnnihilatorModelText() {
    std::string text = modeltool::WalkerModelText("walker");
    const auto anim = [&text](const char* clip, int32_t activity, const char* commands = nullptr) {
        text += std::string("anim a") + std::to_string(activity) + " walker_" + clip + " " +
                GetActivityName(activity) + "\n";
        if (commands != nullptr) text += std::string("{\n") + commands + "}\n";
    };
    anim("run", 11);                                                            // GALLOP
    anim("attack", 26, "    time 0.5 ai_attack1\n");                            // STAND_ATTACK
    anim("attack", 34, "    time 0.3 ai_attack2\n    time 0.6 screen_shake\n"); // STAND_FIRE
    anim("pain", 146);                                                          // THREAT
    anim("idle", 145);                                                          // AGGRESSIVE_IDLE
    return text;
}

// A creature that notes the blows it takes before taking them.
class AnnihilatorTestVictim : public game::BaseMonster {
public:
    static inline ClassInfo s_info = MakeTestClassInfo<AnnihilatorTestVictim>("AnnihilatorTestVictim");
    AnnihilatorTestVictim() { SetClass(&s_info); }
    void TakeDamage(const ai::DamageInfo& damage) override {
        blows.push_back(damage);
        BaseMonster::TakeDamage(damage);
    }
    std::vector<ai::DamageInfo> blows;
};

class AnnihilatorWorldTest : public CreatureClassWorldTest<game::Annihilator> {
protected:
    static constexpr int32_t kActIdle = 1;
    static constexpr int32_t kActWalk = 9;
    static constexpr int32_t kActRun = 10;
    static constexpr int32_t kActGallop = 11;
    static constexpr int32_t kActRotLeft = 12;
    static constexpr int32_t kActRotRight = 13;
    static constexpr int32_t kActStandAttack = 26;
    static constexpr int32_t kActStandFire = 34;
    static constexpr int32_t kActThreat = 146;
    static constexpr int32_t kActStun = 177;

    const char* DefsScript() const override { return kAnnihilatorDefs; }
    void RegisterTestClasses() override {
        RegisterTestClass(AnnihilatorTestVictim::s_info, "BaseMonster");
        CreatureClassWorldTest::RegisterTestClasses();
    }
    void WriteClassData() override { WriteText("models/demo/annihilator.model", AnnihilatorModelText()); }
    void SetUp() override {
        CreatureClassWorldTest::SetUp();
        if (HasFatalFailure()) return;
        ai::SetPlayerView(0, &m_view);
    }
    void TearDown() override {
        SetTestOnFootPlayer(nullptr, nullptr);
        ai::SetPlayerView(0, nullptr);
        ZombieWorldTest::TearDown();
    }

    // The on-foot player: a target with a box body at the point.
    CreatureTestTarget* Player(const Vec3& at, float half = 0.4f) {
        CreatureTestTarget* player = Target(at, half);
        if (player != nullptr) SetTestOnFootPlayer(player, nullptr);
        return player;
    }
    // A target whose box body is static, kinematic or dynamic.
    enum class AnnihilatorBody { Static, Kinematic, Dynamic };
    CreatureTestTarget* Wall(const Vec3& at, AnnihilatorBody kind, float half = 0.5f) {
        if (kind == AnnihilatorBody::Static) {
            CreatureTestTarget* wall = Make<CreatureTestTarget>("target", at);
            if (wall == nullptr) return nullptr;
            PhysicsObject* body = PhysicsWorld::CreateStaticBox(
                nullptr, Vec3{half, half, half}, Matrix4::FromTranslation(at), kPhysicsGroupStatic);
            EXPECT_NE(body, nullptr);
            if (body != nullptr) {
                body->m_owner = wall;
                wall->m_physicsObject = body;
            }
            return wall;
        }
        CreatureTestTarget* wall = Target(at, half);
        if (wall != nullptr && kind == AnnihilatorBody::Kinematic && wall->m_physicsObject != nullptr)
            wall->m_physicsObject->SetKinematic(true);
        return wall;
    }
    // The zones stepped once where the Annihilator stands (starting what is
    // idle), then once more after a move by the step: what the move swept
    // is met.
    static void Sweep(game::Annihilator& annihilator, int32_t activity, const Vec3& step) {
        annihilator.m_currentActivity = activity;
        annihilator.UpdateZones();
        annihilator.SetPos(annihilator.GetWorldPosition() + step);
        annihilator.UpdateZones();
    }

    TestShakeRecorder m_view;
};

} // namespace kyv::test
