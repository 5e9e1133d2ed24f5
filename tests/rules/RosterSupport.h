#pragma once
// The racers' fixture: a game logic with its player slots, base rules as the
// current rules (race mode 1), the built-in racer tables, and definitions of
// a test truck (a Vehicle wearing a model with the skins sand, green and
// red), an entity that is no vehicle, spawn spots and tag points. The
// settings the tests change are put back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Rand.h"
#include "rules/GameplayRules.h"
#include "rules/RacerRoster.h"
#include "script/ScriptServer.h"
#include "tests/world/AnimatedTestModels.h"
#include "tests/world/EntityTestSupport.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "world/entity/GameClasses.h"
#include "world/entity/SpawnSpot.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai::rostertest {

// A vehicle that takes the fixture's model as it spawns (no model files).
class RosterTruck : public Vehicle {
    KYV_DECLARE_CLASS(RosterTruck)
public:
    RosterTruck() { SetClass(&s_classInfo); }
    void Spawn(const ScriptDict& defTable) override {
        if (s_model != nullptr) SetRenderModel(s_model);
        Vehicle::Spawn(defTable);
    }
    static inline RenderModel* s_model = nullptr;
};

inline constexpr char kRosterDefs[] = R"(
Def = {
  Vehicle_TEST1 = { class = 'RosterTruck', crush_effect = 'fx' },
  truck_b = { class = 'RosterTruck', crush_effect = 'fx', body_upgrade = { {}, {}, {}, {}, {}, {} } },
  not_a_vehicle = { class = 'BaseEntity' },
  SpawnSpot = { class = 'SpawnSpot' },
  TagPoint = { class = 'TagPoint' },
}
for i = 1, 17 do Def['extra' .. i] = { class = 'RosterTruck', crush_effect = 'fx' } end
)";

class RosterFixture : public entitytest::ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        if (!RosterTruck::s_classInfo.IsRegistered()) {
            ASSERT_TRUE(ClassInfo::Register(RosterTruck::s_classInfo));
        }
        LoadDefs(kRosterDefs);
        ASSERT_TRUE(m_model.SetSkeleton(vehtest::CarWheelSkeleton()));
        m_model.SetSkins({"sand", "green", "red"});
        RosterTruck::s_model = &m_model.Model();
        for (const char* name : kSavedCvars) m_saved.emplace_back(FindCvar(name)->GetString());
        SetGameLogic(&m_logic);
        auto rules = std::make_unique<GameplayRules>();
        m_rules = rules.get();
        m_rules->m_gameplayType = kGameplayOffroadRace;
        SetCurrentRules(std::move(rules));
        ResetRacerTables();
        SRand(7);
        ASSERT_EQ(SpawnSpot::GetCount(), 0);
        m_log->Clear();
    }
    void TearDown() override {
        DestroyCurrentRules();
        DestroyEntityContainer();
        SetGameLogic(nullptr);
        ResetRacerTables();
        for (size_t i = 0; i < m_saved.size(); ++i)
            FindCvar(kSavedCvars[i])->SetFromString(m_saved[i].c_str());
        RosterTruck::s_model = nullptr;
        ContainerFixture::TearDown();
    }

    PlayerSlot& Slot(int32_t index) { return m_logic.GetPlayers().GetSlot(index); }
    // A slot in the game under a name (kind 4).
    void Seat(int32_t index, const char* name) {
        Slot(index).m_name = name;
        Slot(index).m_kind = kSlotRacing;
    }
    // Runs script text in the fixture's script state.
    void Run(const std::string& text) {
        ASSERT_TRUE(GetScriptServer().ExecuteString(text.c_str(), "roster"))
            << GetScriptServer().GetLastMessage();
    }
    void SetCvar(const char* name, const char* value) { ASSERT_TRUE(FindCvar(name)->SetFromString(value)); }
    std::string UserString(int32_t slot, const char* key) {
        const char* text = nullptr;
        return Slot(slot).m_userInfo.GetString(key, text) && text != nullptr ? text : "";
    }
    int32_t UserInt(int32_t slot, const char* key) {
        int32_t value = -100;
        Slot(slot).m_userInfo.GetInt(key, value);
        return value;
    }
    std::vector<std::string> Errors() const { return m_log->Texts(LOG_ERROR); }

    static constexpr const char* kSavedCvars[] = {"sv_vehicleClass", "sv_maxPlayers", "dbg_forceReloadDefs"};

    GameLogic m_logic;
    GameplayRules* m_rules = nullptr;
    animtest::TestAnimatedModel m_model{"models/test/roster_truck"};
    std::vector<std::string> m_saved;
};

} // namespace kyv::ai::rostertest
