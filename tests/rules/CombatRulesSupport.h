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
#include "tests/rules/RulesFixtureSupport.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/GameClasses.h"
#include "world/game/GameLogic.h"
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
template <class Rules> using NotingRules = rulestest::NotingRespawns<Rules>;

template <class Rules> class CombatFixture : public rulestest::RulesFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SetUpClasses());
        ASSERT_TRUE(InstallBonusClasses());
        ASSERT_NO_FATAL_FAILURE(StartScripts());
        LoadDefs(kCombatDefs);
        SetGameLogic(&m_logic);
        auto rules = std::make_unique<NotingRules<Rules>>();
        m_rules = rules.get();
        SetCurrentRules(std::move(rules));
        GetGameTimer().SetGameTime(100.0f);
        SRand(5);
    }
    Vehicle* Seat(int32_t slot, const Vec3& at) { return SeatIn(slot, Place("truck", nullptr, at)); }
    void Frame(float delta) { RunFrame(*m_rules, delta); }
    void SetSettings(const char* lua) {
        ASSERT_TRUE(GetScriptServer().ExecuteString((std::string("CombatTestDef = ") + lua).c_str(), "t"));
        ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("CombatTestDef", m_rules->m_gameplayDef));
    }
    // "event racer" of every gameplay event logged.
    std::vector<std::string> Events() const { return LoggedEvents(false); }
    std::vector<int32_t>& Respawned() { return static_cast<NotingRules<Rules>*>(m_rules)->m_respawned; }

    Rules* m_rules = nullptr;
};

} // namespace kyv::ai::combattest
