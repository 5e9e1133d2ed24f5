#pragma once
// The Surgeon's and the Parasite's tests' world: the zombies' world with two
// models written over the walker's bones and clips, the Surgeon's (its
// claws swing between frame commands 31 and 32, the second claw's with the
// text "2") and the Parasite's (its birth animation shows it with frame
// command 39); definitions of both classes, keyed and plain, a squad, a
// character of another relationship group that notes the hits it takes,
// and a target with a box body that does the same. A derived fixture may
// give the "Parasite" definition its own entry (or none). Main thread only.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "core/Timer.h"
#include "creatures/classes/Parasite.h"
#include "creatures/classes/Surgeon.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/monsters/Squad.h"
#include "render/Sequence.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/StateNames.h"

namespace kyv::test {

// A character of relationship group 3 (neutral to the creatures' group 0)
// that notes every hit it takes.
class SurgeonTestWalker : public game::BaseCharacter {
public:
    static inline ClassInfo s_info = MakeTestClassInfo<SurgeonTestWalker>("SurgeonTestWalker");
    SurgeonTestWalker() {
        SetClass(&s_info);
        m_hullType = 0;
    }
    void TakeDamage(const ai::DamageInfo& damage) override {
        hits.push_back(damage);
        game::BaseCharacter::TakeDamage(damage);
    }
    std::vector<ai::DamageInfo> hits;
};

inline constexpr const char* kSurgeonTestParasiteDef =
    " Parasite = { class = 'Parasite', model = 'models/demo/parasite', health = 5, damageable = true,"
    "   damage = 7, paralyze_time = 1.5, infect_genes = 6,"
    "   gibs = { { model = 'models/test/chunk', joint = 'Head' } } },";

inline constexpr const char* kSurgeonTestDefs =
    " simple_gib = { class = 'SimpleGib' },"
    " EffectEntity = { class = 'EffectEntity' },"
    " squad = { class = 'Squad' },"
    " surgeon = { class = 'Surgeon', model = 'models/demo/surgeon', health = 100, damageable = true,"
    "   parasit_born_bone = 'Lwrist', parasit_born_bone2 = 'Rwrist',"
    "   melee_bone1 = 'Lwrist', melee_bone2 = 'Rwrist', damage = 4,"
    "   melee_box1_min = Vec3(-0.3, -0.3, -0.3), melee_box1_max = Vec3(0.3, 0.3, 0.3),"
    "   melee_box2_min = Vec3(-0.2, -0.2, -0.2), melee_box2_max = Vec3(0.2, 0.2, 0.2) },"
    " surgeon_plain = { class = 'Surgeon', model = 'models/demo/surgeon', health = 100, damageable = true,"
    "   melee_box1_min = Vec3(0/0, 0, 0), melee_box2_max = 'wide', damage = 0/0 },"
    " parasite_plain = { class = 'Parasite', model = 'models/demo/parasite', health = 5, damageable = true,"
    "   damage = 0/0, infect_genes = 'many' },"
    " parasite_unborn = { class = 'Parasite', model = 'models/demo/walker', health = 5, damageable = true },"
    " walker = { class = 'SurgeonTestWalker', relationship_group = 3, health = 100, damageable = true },"
    " target = { class = 'CreatureTestTarget', damageable = true, health = 1000 },";

// The walker with the activities the two classes ask for (one second each).
inline std::string SurgeonTestModelText(bool surgeon) {
    std::string text = modeltool::WalkerModelText("walker");
    const auto anim = [&text](const char* clip, int32_t activity, const char* commands) {
        text += std::string("anim x") + std::to_string(activity) + " walker_" + clip + " " +
                GetActivityName(activity) + "\n";
        if (commands != nullptr) text += std::string("{\n") + commands + "}\n";
    };
    if (surgeon) {
        anim("attack", 26,
             "    time 0.2 ai_attack1_start\n    time 0.4 ai_attack1_stop\n"
             "    time 0.5 ai_attack1_start 2\n    time 0.8 ai_attack1_stop 2\n");
    } else {
        anim("spec_attack", 26, "    time 0.5 ai_toggle_light\n");
        anim("idle", 145, nullptr);
    }
    return text;
}

class SurgeonWorldTest : public CreatureClassWorldTest<game::BaseMonster> {
protected:
    // The "Parasite" definition's entry of the definitions script.
    virtual const char* ParasiteDef() const { return kSurgeonTestParasiteDef; }

    const char* DefsScript() const override {
        m_defsText = std::string("Def = {") + kSurgeonTestDefs + ParasiteDef() + "}";
        return m_defsText.c_str();
    }
    void RegisterTestClasses() override {
        RegisterTestClass(SurgeonTestWalker::s_info, "BaseCharacter");
        CreatureClassWorldTest::RegisterTestClasses();
    }
    void WriteClassData() override {
        WriteText("models/demo/surgeon.model", SurgeonTestModelText(true));
        WriteText("models/demo/parasite.model", SurgeonTestModelText(false));
    }
    void SetUp() override {
        CreatureClassWorldTest::SetUp();
        if (HasFatalFailure()) return;
        game::Surgeon::RotAndAttackCvar().SetInt(1);
        ai::AiStimuli::Clear();
    }
    void TearDown() override {
        game::Surgeon::RotAndAttackCvar().SetInt(1);
        ai::AiStimuli::Clear();
        ZombieWorldTest::TearDown();
    }

    // A squad under that name.
    game::Squad* MakeSquad(const char* name) {
        auto* squad = static_cast<game::Squad*>(m_container->SpawnEntityByDefName(name, "squad"));
        EXPECT_NE(squad, nullptr);
        return squad;
    }
    // Frames of a creature's own states and animation, without perception,
    // up to the one that removes it: the enemy and the flags the test sets
    // stay as they are.
    static void RunStates(game::BaseMonster& creature, int32_t frames = 1) {
        RunStatesUntilRemoved(creature, frames);
    }
    static bool IsHidden(const ai::BaseEntity& entity) { return (entity.m_flags & ai::kEntityHidden) != 0; }
    static SequenceFrameCommand Command(int32_t id, const char* params = nullptr) {
        SequenceFrameCommand command;
        command.command = id;
        command.params = params;
        return command;
    }
    mutable std::string m_defsText;
};

} // namespace kyv::test
