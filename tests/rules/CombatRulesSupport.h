#pragma once
// The fixture of the Destruction zone and Ravock rules: a game logic, the
// mode's rules (noting the respawns they ask for) as the current rules, and
// definitions of a truck, tag points, the falling bonus and an entity that
// is no bonus. Tag points are placed by the tests; the game time starts at
// 100 s.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/Rand.h"
#include "core/Timer.h"
#include "rules/Bonus.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules.h"
#include "script/ScriptServer.h"
#include "tests/world/EntityTestSupport.h"
#include "world/GameClasses.h"
#include "world/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai::combattest {

inline constexpr char kCombatDefs[] = R"(
Def = {
  truck = { class = 'Vehicle' },
  TagPoint = { class = 'TagPoint' },
  FallingBonus = { class = 'PhysBonus', damage_scale = 3, damage_scale_time = 4 },
  PlainBonus = { class = 'PhysBonus' },
  NotABonus = { class = 'BaseEntity' },
}
)";

// Mode rules that note the respawns they are asked for.
template <class Rules>
class NotingRules : public Rules {
public:
    bool RespawnRacer(int32_t racer) override {
        m_respawned.push_back(racer);
        return true;
    }
    std::vector<int32_t> m_respawned;
};

template <class Rules>
class CombatFixture : public entitytest::ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_TRUE(InstallCheckpointClasses());
        ASSERT_TRUE(InstallBonusClasses());
        if (!GetScriptServer().IsStarted()) {
            ASSERT_TRUE(GetScriptServer().Init());
        }
        LoadDefs(kCombatDefs);
        SetGameLogic(&m_logic);
        auto rules = std::make_unique<NotingRules<Rules>>();
        m_rules = rules.get();
        SetCurrentRules(std::move(rules));
        GetGameTimer().SetGameTime(100.0f);
        SRand(5);
    }
    void TearDown() override {
        DestroyCurrentRules();
        GetGameTimer().SetDelta(0.0f);
        SetGameLogic(nullptr);
        if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
        ContainerFixture::TearDown();
    }

    BaseEntity* Place(const char* defName, const char* name, const Vec3& at) {
        BaseEntity* entity = m_container->GetEntity(
            m_container->SpawnEntity(defName, m_defs->Find(defName), name, kNoEntity, false));
        entity->SetTransform(Matrix4::FromTranslation(at));
        return entity;
    }
    // n spawn points 100 units apart along +x, each 2 units higher.
    void MakePoints(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "BonusSpawnPoint%02d", i);
            Place("TagPoint", name, Vec3{100.0f * float(i), 2.0f * float(i), 0.0f});
        }
    }
    Vehicle* Seat(int32_t slot, const Vec3& at) {
        auto* truck = KyvCast<Vehicle>(Place("truck", nullptr, at));
        m_logic.GetPlayers().GetSlot(slot).m_entity = truck->m_id;
        m_logic.GetPlayers().SetPlayerSlot(slot, "racer", false);
        return truck;
    }
    void Frame(float delta) {
        GetGameTimer().SetDelta(delta);
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + delta);
        m_rules->m_stateThread.Update();
    }
    void SetSettings(const char* lua) {
        ASSERT_TRUE(GetScriptServer().ExecuteString((std::string("CombatTestDef = ") + lua).c_str(), "t"));
        ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("CombatTestDef", m_rules->m_gameplayDef));
    }
    // "event racer" of every gameplay event logged.
    std::vector<std::string> Events() const {
        std::vector<std::string> events;
        for (const std::string& line : m_log->Texts(LOG_INFO)) {
            int32_t event = 0, racer = 0;
            float value = 0.0f;
            if (std::sscanf(line.c_str(), "Gameplay event %d racer %d value %g", &event, &racer, &value) == 3)
                events.push_back(std::to_string(event) + " " + std::to_string(racer));
        }
        return events;
    }
    PlayerSlot& Slot(int32_t slot) { return m_logic.GetPlayers().GetSlot(slot); }
    float Score(int32_t slot) { return Slot(slot).m_score; }
    std::vector<int32_t>& Respawned() { return static_cast<NotingRules<Rules>*>(m_rules)->m_respawned; }

    GameLogic m_logic;
    Rules* m_rules = nullptr;
};

} // namespace kyv::ai::combattest
