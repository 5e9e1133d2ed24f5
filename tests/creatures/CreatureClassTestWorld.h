#pragma once
// What the tests of one creature class start from: the zombies' world with
// the class's own files written into the data folder and found (a model
// text over the walker, say), the NPCs thinking, a target entity that notes
// every hit it takes (registered under BaseEntity for the definitions to
// name as 'CreatureTestTarget'), and functions that spawn by definition, give
// a target a box body, list the live bolts, run a creature's states and
// animation frame by frame, read and set the game time and the running
// state, fire inputs and frame commands. Creature is what Make spawns unless told otherwise. Main
// thread only.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "ZombieTestWorld.h"
#include "core/Timer.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "render/Sequence.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/Variant.h"

namespace kyv::test {

// An entity that notes every input it receives: its name, activator and
// caller (registered under BaseEntity by the tests that wire outputs to it,
// for their definitions to name as 'CreatureTestListener').
class CreatureTestListener : public ai::BaseEntity {
public:
    static inline ClassInfo s_info = MakeTestClassInfo<CreatureTestListener>("CreatureTestListener");
    CreatureTestListener() { SetClass(&s_info); }
    bool AcceptEvent(const char* name, ai::BaseEntity* activator, ai::BaseEntity* caller,
                     ai::Variant parameter) override {
        (void)parameter;
        heard.push_back({name, activator, caller});
        return true;
    }
    struct Heard {
        std::string name;
        ai::BaseEntity* activator;
        ai::BaseEntity* caller;
    };
    std::vector<Heard> heard;
};

// An entity that notes every hit it takes.
class CreatureTestTarget : public ai::BaseEntity {
public:
    static inline ClassInfo s_info = MakeTestClassInfo<CreatureTestTarget>("CreatureTestTarget");
    CreatureTestTarget() { SetClass(&s_info); }
    void TakeDamage(const ai::DamageInfo& damage) override { hits.push_back(damage); }
    std::vector<ai::DamageInfo> hits;
};

template <class Creature>
class CreatureClassWorldTest : public ZombieWorldTest {
protected:
    // The class's files in the data folder, written before the rescan; a
    // fatal failure here ends SetUp.
    virtual void WriteClassData() = 0;

    // The target's class; a fixture with classes of its own registers them
    // first, then calls this.
    void RegisterTestClasses() override { RegisterTestClass(CreatureTestTarget::s_info, "BaseEntity"); }
    void SetUp() override {
        ZombieWorldTest::SetUp();
        if (HasFatalFailure()) return;
        WriteClassData();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GetFileServer()->Rescan());
        game::NpcThinkCvar().SetInt(1);
    }

    // An entity of the definition at the point, under the name or a new
    // unique one; a character faces -z.
    template <class T = Creature>
    T* Make(const char* def, const Vec3& at = Vec3{}, const char* name = nullptr) {
        auto* entity = static_cast<T*>(m_container->SpawnEntityByDefName(
            name != nullptr ? name : m_container->GenerateUniqueName(def), def));
        EXPECT_NE(entity, nullptr) << def;
        if (entity == nullptr) return nullptr;
        entity->SetPos(at);
        if constexpr (std::is_base_of_v<game::BaseCharacter, T>)
            entity->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
        return entity;
    }
    // A target of the definition with a dynamic box body (mass 10) of that
    // half size at the point.
    CreatureTestTarget* Target(const Vec3& at, float half = 0.3f, const char* def = "target") {
        auto* target = Make<CreatureTestTarget>(def, at);
        if (target != nullptr) AttachBoxBody(*target, at, half);
        return target;
    }

    // Groups a and b hostile to each other, in the world's relationship
    // table or in one made for the test; a fatal failure when none can be
    // made. ResetRelationships (in TearDown) resets the table and releases
    // the one made here.
    void MakeHostile(int32_t a, int32_t b) {
        if (ai::GetRelationshipTable() == nullptr) {
            ASSERT_NE(ai::RelationshipTable::Create(), nullptr);
            m_ownTable = true;
        }
        ai::RelationshipTable* table = ai::GetRelationshipTable();
        table->SetRelationship(a, b, ai::RelationshipTable::kHostile);
        table->SetRelationship(b, a, ai::RelationshipTable::kHostile);
    }
    void ResetRelationships() {
        if (ai::RelationshipTable* table = ai::GetRelationshipTable()) table->Reset();
        if (m_ownTable) ai::RelationshipTable::Release();
        m_ownTable = false;
    }

    // The bolts alive in the container.
    std::vector<game::DisrupterProjectile*> Bolts() const {
        std::vector<game::DisrupterProjectile*> bolts;
        const ai::EntityList& entities = m_container->GetAllEntities();
        for (int32_t i = 0; i < entities.GetCount(); ++i) {
            if (auto* bolt = game::DisrupterProjectile::Cast(entities.GetDenseEntities()[i]);
                bolt != nullptr && !bolt->IsRemoved())
                bolts.push_back(bolt);
        }
        return bolts;
    }

    // Frames of a creature's own states and animation, without perception
    // (or movement): the enemy and the flags the test sets stay as they are.
    template <class C> static void RunStates(C& creature, int32_t frames = 1) {
        StepStates(creature, frames, false);
    }
    // The same, ending with the frame whose states remove the creature.
    template <class C> static void RunStatesUntilRemoved(C& creature, int32_t frames = 1) {
        StepStates(creature, frames, true);
    }

    static float Now() { return GetGameTimer().GetGameTime(); }
    static void SetNow(float time) { GetGameTimer().SetGameTime(time); }
    static void SetNowPlus(float seconds) { SetNow(Now() + seconds); }
    // The id of the state the creature's thread runs (0 for none).
    template <class C> static int32_t Running(const C& creature) {
        return ReadRunningEntry(creature.m_stateThread).id;
    }
    // The creature's enemy, remembered where it stands.
    template <class C> static void SetEnemy(C& creature, ai::BaseEntity& enemy) {
        creature.m_enemy = enemy.m_id;
        creature.m_enemyLastKnownPos = enemy.GetWorldPosition();
    }
    // The input sent to the creature, with the text as its value if given.
    template <class C> static bool Fire(C& creature, const char* input, const char* parameter = nullptr) {
        ai::Variant value;
        if (parameter != nullptr) value.SetString(parameter);
        return creature.AcceptEvent(input, nullptr, nullptr, value);
    }
    // The frame command, with its parameter text if given, handled now.
    template <class C> static void Command(C& creature, int32_t command, const char* params = nullptr) {
        SequenceFrameCommand frame;
        frame.command = command;
        frame.params = params;
        creature.HandleFrameCommand(frame, 0.0f);
    }

private:
    bool m_ownTable = false;

    template <class C> static void StepStates(C& creature, int32_t frames, bool untilRemoved) {
        for (int32_t i = 0; i < frames; ++i) {
            GameTimer& timer = GetGameTimer();
            timer.SetGameTime(timer.GetGameTime() + kFrame);
            creature.m_stateThread.Update();
            if (untilRemoved && creature.IsRemoved()) return;
            creature.UpdateAnimation();
        }
    }
};

} // namespace kyv::test
