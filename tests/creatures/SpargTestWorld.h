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

#include "Game/StateNames.h"
#include "ZombieTestWorld.h"
#include "core/Timer.h"
#include "creatures/classes/Sparg.h"
#include "creatures/monsters/MonsterCvars.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "world/Variant.h"
#include "world/ai/RelationshipTable.h"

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

class SpargWorldTest : public ZombieWorldTest {
protected:
    static constexpr int32_t kSpargGroup = 0;
    static constexpr int32_t kPreyGroup = 1;

    const char* DefsScript() const override { return kSpargDefs; }
    void SetUp() override {
        ZombieWorldTest::SetUp();
        if (HasFatalFailure()) return;
        WriteText("models/demo/sparg.model", SpargModelText());
        ASSERT_TRUE(GetFileServer()->Rescan());
        game::NpcThinkCvar().SetInt(1);
        if (ai::GetRelationshipTable() == nullptr) {
            ASSERT_NE(ai::RelationshipTable::Create(), nullptr);
            m_ownTable = true;
        }
        ai::GetRelationshipTable()->SetRelationship(kSpargGroup, kPreyGroup, ai::RelationshipTable::kHostile);
        ai::GetRelationshipTable()->SetRelationship(kPreyGroup, kSpargGroup, ai::RelationshipTable::kHostile);
    }
    void TearDown() override {
        game::DbgAlwaysFatalityCvar().SetInt(0);
        if (ai::RelationshipTable* table = ai::GetRelationshipTable()) table->Reset();
        if (m_ownTable) ai::RelationshipTable::Release();
        ZombieWorldTest::TearDown();
    }

    template <class T = game::Sparg> T* Make(const char* def, const Vec3& at = Vec3{}, int32_t group = -1) {
        auto* entity =
            static_cast<T*>(m_container->SpawnEntityByDefName(m_container->GenerateUniqueName(def), def));
        EXPECT_NE(entity, nullptr) << def;
        if (entity == nullptr) return nullptr;
        entity->SetPos(at);
        if constexpr (std::is_base_of_v<game::BaseCharacter, T>)
            entity->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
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
    // Frames of the Sparg's own states and animation, without perception:
    // the enemy and the flags the test sets stay as they are.
    static void RunStates(game::Sparg& sparg, int32_t frames = 1) {
        for (int32_t i = 0; i < frames; ++i) {
            GameTimer& timer = GetGameTimer();
            timer.SetGameTime(timer.GetGameTime() + kFrame);
            sparg.m_stateThread.Update();
            sparg.UpdateAnimation();
        }
    }
    static float Now() { return GetGameTimer().GetGameTime(); }
    static int32_t Running(const game::Sparg& sparg) { return ReadRunningEntry(sparg.m_stateThread).id; }
    static bool Fire(game::Sparg& sparg, const char* input) {
        return sparg.AcceptEvent(input, nullptr, nullptr, ai::Variant{});
    }
    // The Sparg's enemy, remembered where it stands.
    static void SetEnemy(game::Sparg& sparg, ai::BaseEntity& enemy) {
        sparg.m_enemy = enemy.m_id;
        sparg.m_enemyLastKnownPos = enemy.GetWorldPosition();
    }
    static void Command(game::Sparg& sparg, int32_t command, const char* text = nullptr) {
        SequenceFrameCommand frame;
        frame.command = command;
        frame.params = text;
        sparg.HandleFrameCommand(frame, 0.0f);
    }

    bool m_ownTable = false;
};

} // namespace kyv::test
