#pragma once
// What the Gunner's tests start from: the zombies' world with the Gunner's
// definitions and a model over the walker's skeleton with two more bones,
// "LShield" on the left forearm and "RShield" on the right one, whose
// standing fire shoots twice on ai_attack2; a relationship table in which
// groups 0 and 1 are hostile; an empty world graph (a test that needs one
// lays its nodes); functions that spawn, give an enemy at an angle and run one
// update of a state. Main thread only.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>

#include "CreatureClassTestWorld.h"
#include "creatures/classes/Gunner.h"
#include "creatures/monsters/CoverSearch.h"
#include "creatures/weapons/Shield.h"
#include "render/Sequence.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/ai/WorldGraph.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThreadBase.h"

namespace kyv::test {

// The Gunner's definitions: the plain one on the shielded model, one with
// its keys set, one with no left shield bone, one on the walker (no shield
// bones), one without a model, one whose fire bone the model lacks, one
// whose bolt is a creature and one whose bolt names nothing.
constexpr const char* kGunnerDefs =
    "Def = {"
    " simple_gib = { class = 'SimpleGib' },"
    " EffectEntity = { class = 'EffectEntity' },"
    " DisrupterProjectile = { class = 'DisrupterProjectile' },"
    " gunner_bolt = { class = 'DisrupterProjectile', speed = 5 },"
    " GunnerShield = { class = 'Shield' },"
    " gunner = { class = 'Gunner', model = 'models/demo/shielded', health = 100, damageable = true },"
    " gunner_keyed = { class = 'Gunner', model = 'models/demo/shielded', health = 100, damageable = true,"
    "   fire_bone = 'Rwrist', left_shield_bone = 'Lwrist', ammo_def = 'gunner_bolt' },"
    " gunner_noleft = { class = 'Gunner', model = 'models/demo/shielded', health = 100,"
    "   left_shield_bone = '' },"
    " gunner_walker = { class = 'Gunner', model = 'models/demo/walker', health = 100, damageable = true },"
    " gunner_bare = { class = 'Gunner', health = 100, damageable = true },"
    " gunner_nofire = { class = 'Gunner', model = 'models/demo/shielded', health = 100, fire_bone = 'Tail' },"
    " gunner_wrongbolt = { class = 'Gunner', model = 'models/demo/shielded', health = 100,"
    "   ammo_def = 'target' },"
    " gunner_nobolt = { class = 'Gunner', model = 'models/demo/shielded', health = 100,"
    "   ammo_def = 'no_such_bolt' },"
    " target = { class = 'BaseMonster', model = 'models/demo/walker', health = 100, damageable = true },"
    "}";

// The walker's description on the shielded skeleton, with the Gunner's
// activities (one second each): the standing fire shoots at 0.3 and 0.6.
inline std::string GunnerModelText() {
    std::string text = modeltool::WalkerModelText("walker");
    const std::string mesh = "mesh walker\n";
    text.replace(text.find(mesh), mesh.size(), "mesh shielded\n");
    const auto anim = [&text](const char* clip, int32_t activity, const char* commands = nullptr) {
        text += std::string("anim g") + std::to_string(activity) + " walker_" + clip + " " +
                GetActivityName(activity) + "\n";
        if (commands != nullptr) text += std::string("{\n") + commands + "}\n";
    };
    anim("attack", 34, "    time 0.3 ai_attack2\n    time 0.6 ai_attack2\n");
    anim("walk", 35);
    anim("idle", 145);
    anim("idle", 146);
    return text;
}

template <class Defs> class GunnerWorldTestOf : public CreatureClassWorldTest<game::Gunner> {
protected:
    static constexpr int32_t kGunnerGroup = 0;
    static constexpr int32_t kPreyGroup = 1;

    const char* DefsScript() const override { return Defs::kText; }
    void WriteClassData() override {
        modeltool::ModelFileDesc model = modeltool::MakeWalker(false);
        const auto addBone = [&model](const char* name, const char* parentName, float x) {
            modeltool::ModelBoneDesc bone;
            bone.name = name;
            for (size_t i = 0; i < model.skeleton.bones.size(); ++i)
                if (model.skeleton.bones[i].name == parentName) bone.parent = int32_t(i);
            bone.bind[12] = x;
            bone.bind[13] = 1.1f;
            bone.bind[14] = -0.2f;
            bone.inverseBind[12] = -x;
            bone.inverseBind[13] = -1.1f;
            bone.inverseBind[14] = 0.2f;
            model.skeleton.bones.push_back(bone);
        };
        addBone("LShield", "Lelbow", 0.4f);
        addBone("RShield", "Relbow", -0.4f);
        WriteFile("models/demo/shielded.mdl", modeltool::WriteModel(model));
        WriteText("models/demo/shielded.model", GunnerModelText());
    }
    void SetUp() override {
        CreatureClassWorldTest::SetUp();
        if (HasFatalFailure()) return;
        MakeHostile(kGunnerGroup, kPreyGroup);
        if (HasFatalFailure()) return;
        ai::GetWorldGraph().Destroy();
        game::CoverSearch::SetLastChosenNode(0);
    }
    void TearDown() override {
        ai::GetWorldGraph().Destroy();
        game::CoverSearch::SetLastChosenNode(0);
        ResetRelationships();
        ZombieWorldTest::TearDown();
    }

    // An entity of the definition at the point in the relationship group
    // (by default the Gunner's for a Gunner, the prey's for the rest).
    template <class T = game::Gunner> T* Make(const char* def, const Vec3& at = Vec3{}, int32_t group = -1) {
        T* entity = CreatureClassWorldTest::Make<T>(def, at);
        if (entity == nullptr) return nullptr;
        entity->SetRelationshipGroup(
            group >= 0 ? group : (std::is_same_v<T, game::Gunner> ? kGunnerGroup : kPreyGroup));
        return entity;
    }

    // A Gunner at the origin facing -z with a hostile creature as its enemy
    // `distance` away, `degrees` to its right; the facts about the enemy set
    // as perception would set them, the flags given (frame flags cleared).
    game::Gunner* Armed(float distance, float degrees, uint8_t perception,
                        game::BaseMonster** enemyOut = nullptr, const char* def = "gunner") {
        game::Gunner* gunner = Make(def);
        const float radians = degrees * 3.14159265f / 180.0f;
        const Vec3 at{distance * std::sin(radians), 0.0f, -distance * std::cos(radians)};
        auto* enemy = Make<game::BaseMonster>("target", at, kPreyGroup);
        if (gunner == nullptr || enemy == nullptr) return nullptr;
        SetEnemy(*gunner, *enemy);
        gunner->m_entityMemory.Update(at, enemy, true, false);
        gunner->m_distToEnemy = distance;
        gunner->m_distToEnemy2d = distance;
        gunner->m_yawToEnemy = gunner->GetYawTo(at);
        gunner->m_frameFlags = 0;
        gunner->m_perceptionFlags = perception;
        gunner->m_stateThread.Clear();
        if (enemyOut != nullptr) *enemyOut = enemy;
        return gunner;
    }

    static game::Shield* LeftShield(const game::Gunner& gunner) {
        return game::Gunner::GetShield(gunner.m_leftShield);
    }
    static game::Shield* RightShield(const game::Gunner& gunner) {
        return game::Gunner::GetShield(gunner.m_rightShield);
    }

    // Graph nodes every 2 units along x at z = 0 and z = -4, from -10 to 10,
    // linked by the graph's rebuild.
    static void LayGraph() {
        ai::WorldGraph& graph = ai::GetWorldGraph();
        graph.Create();
        for (float x = -10.0f; x <= 10.0f; x += 2.0f) {
            graph.CreateNode(Vec3{x, 0.1f, 0.0f});
            graph.CreateNode(Vec3{x, 0.1f, -4.0f});
        }
        graph.Rebuild();
    }

    // The thread's first state (running, else pending).
    static int32_t Queued(const game::Gunner& gunner) { return gunner.m_stateThread.GetRunningStateId(); }
};

struct GunnerTestDefs {
    static constexpr const char* kText = kGunnerDefs;
};
using GunnerWorldTest = GunnerWorldTestOf<GunnerTestDefs>;

using GunnerHandler = int32_t (game::Gunner::*)(int32_t&);

// One update of a state as the thread runs it: the handler's answer, with
// the stage moved on a 5 + k answer.
inline int32_t GunnerTick(game::Gunner& gunner, GunnerHandler handler, int32_t& stage) {
    const int32_t result = (gunner.*handler)(stage);
    if (result >= kStateResultStage) stage = result - kStateResultStage;
    return result;
}

} // namespace kyv::test
