#pragma once
// What the Sparg's tests start from: the zombie world with the Sparg's
// definitions and a walker model that has the Sparg's activities (the
// standing strike swings twice between frame commands 31 and 32, the second
// time with the second bone; the standing fire shoots on 14), a
// relationship table in which groups 0 and 1 are hostile, and helpers that
// spawn, run states and read the running state. Main thread only.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "CreatureClassTestWorld.h"
#include "core/Timer.h"
#include "creatures/classes/Sparg.h"
#include "creatures/monsters/MonsterCvars.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/StateNames.h"
#include "world/entity/Variant.h"

namespace kyv::test {

// The Sparg's definitions: bones named by key (the walker has no RightBB,
// LeftBB or Fire_02), one with its own bolt and fatality share and one
// whose bolt definition names nothing.
constexpr const char* kSpargDefs =
    "Def = {"
    " simple_gib = { class = 'SimpleGib' },"
    " EffectEntity = { class = 'EffectEntity' },"
    " PlasmaProjectileSparg = { class = 'DisrupterProjectile' },"
    " slow_bolt = { class = 'DisrupterProjectile', speed = 5 },"
    " sparg = { class = 'Sparg', model = 'models/demo/sparg', health = 100, damageable = true,"
    "   hit_bone = 'Head', hit_bone2 = 'Lwrist', fire_bone = 'Fire_01', fire_bone2 = 'Rwrist', damage = 12,"
    "   hit_box_min = Vec3(-0.3, -0.3, -0.6), hit_box_max = Vec3(0.3, 0.3, 0.6), attack_dist = 2 },"
    " sparg_plain = { class = 'Sparg', model = 'models/demo/sparg', health = 100, damageable = true,"
    "   hit_box_min = Vec3(0/0, 0, 0) },"
    " sparg_slow = { class = 'Sparg', model = 'models/demo/sparg', health = 100, damageable = true,"
    "   ammo_def = 'slow_bolt', fatality_health_percent = 0.25 },"
    " sparg_nobolt = { class = 'Sparg', model = 'models/demo/sparg', health = 100, ammo_def = 'no_such_bolt' "
    "},"
    " watcher = { class = 'BaseMonster', model = 'models/demo/walker', health = 100, damageable = true },"
    " target = { class = 'BaseMonster', model = 'models/demo/walker', health = 100, damageable = true },"
    " prop = { class = 'BaseEntity' },"
    "}";

// The walker with the Sparg's activities (one second each).
inline std::string SpargModelText() {
    std::string text = modeltool::WalkerModelText("walker");
    const auto anim = [&text](const char* clip, int32_t activity, const char* commands = nullptr) {
        text += std::string("anim s") + std::to_string(activity) + " walker_" + clip + " " +
                GetActivityName(activity) + "\n";
        if (commands != nullptr) text += std::string("{\n") + commands + "}\n";
    };
    anim("attack", 26,
         "    time 0.1 ai_attack1_start\n    time 0.3 ai_attack1_stop\n"
         "    time 0.5 ai_attack1_start 2\n    time 0.7 ai_attack1_stop\n");
    anim("attack", 34, "    time 0.3 ai_attack2\n    time 0.6 ai_attack2 2\n");
    anim("pain", 146);
    anim("idle", 145);
    anim("die", 187);
    return text;
}

class SpargWorldTest : public CreatureClassWorldTest<game::Sparg> {
protected:
    static constexpr int32_t kSpargGroup = 0;
    static constexpr int32_t kPreyGroup = 1;

    const char* DefsScript() const override { return kSpargDefs; }
    void WriteClassData() override { WriteText("models/demo/sparg.model", SpargModelText()); }
    void SetUp() override {
        CreatureClassWorldTest::SetUp();
        if (HasFatalFailure()) return;
        MakeHostile(kSpargGroup, kPreyGroup);
    }
    void TearDown() override {
        game::DbgAlwaysFatalityCvar().SetInt(0);
        ResetRelationships();
        ZombieWorldTest::TearDown();
    }

    // An entity of the definition at the point in the relationship group
    // (by default the Sparg's for a Sparg, the prey's for the rest).
    template <class T = game::Sparg> T* Make(const char* def, const Vec3& at = Vec3{}, int32_t group = -1) {
        T* entity = CreatureClassWorldTest::Make<T>(def, at);
        if (entity == nullptr) return nullptr;
        entity->SetRelationshipGroup(
            group >= 0 ? group : (std::is_same_v<T, game::Sparg> ? kSpargGroup : kPreyGroup));
        return entity;
    }
    // A Sparg whose level entry sets spawn_invisible.
    game::Sparg* MakeHidden(const Vec3& at = Vec3{}) {
        game::Sparg* sparg = Make("sparg", at);
        if (sparg != nullptr) {
            EXPECT_TRUE(sparg->SetProperty("spawn_invisible", "1"));
        }
        return sparg;
    }
};

} // namespace kyv::test
