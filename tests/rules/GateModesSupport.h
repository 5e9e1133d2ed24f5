#pragma once
// The gate modes' fixture: a game logic, a row of gates named Checkpoint00..
// in the rules' checkpoint list, trucks seated in player slots (8..15 are
// bots), the rules of one gate mode as the current rules (noting the
// respawns they ask for) and the events they show, read from their log
// lines. Game time starts at 100; the random sequence is seeded.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/Rand.h"
#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules.h"
#include "script/ScriptServer.h"
#include "tests/rules/RulesFixtureSupport.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/GameClasses.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai::gatetest {

// Rules of a mode that note the respawns they are asked for.
template <typename Rules> using Noting = rulestest::NotingRespawns<Rules>;

template <typename Rules> class GateModeFixture : public rulestest::RulesFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SetUpClasses());
        ASSERT_NO_FATAL_FAILURE(StartScripts());
        SetGameLogic(&m_logic);
        m_truckDef = entitytest::MakeDef("truck", Vehicle::s_classInfo);
        m_gateDef = entitytest::MakeDef("gate", CheckpointGate::ClassRecord());
        auto rules = std::make_unique<Noting<Rules>>();
        m_rules = rules.get();
        SetCurrentRules(std::move(rules));
        GetGameTimer().SetGameTime(100.0f);
        SRand(5);
    }
    // Gates at the points, in the checkpoint list in that order.
    void MakeGates(const std::vector<Vec3>& at) {
        m_gates.clear();
        for (size_t i = 0; i < at.size(); ++i)
            m_gates.push_back(PlaceListedGate(*m_rules, m_gateDef.get(), int32_t(i), at[i]));
        m_rules->m_checkpointCount = int32_t(at.size());
    }
    // n gates 100 units apart along +x.
    void MakeRow(int32_t n) {
        std::vector<Vec3> at;
        for (int32_t i = 0; i < n; ++i) at.push_back(Vec3{100.0f * float(i), 0.0f, 0.0f});
        MakeGates(at);
    }
    // A racer in the slot with a truck of its own at a point.
    Vehicle* Seat(int32_t slot, const Vec3& at) { return SeatIn(slot, Place(m_truckDef.get(), nullptr, at)); }
    // The start, then the Active state's first stage.
    void Start() { EnterActive(*m_rules); }
    void Frame(float delta) { RunFrame(*m_rules, delta); }
    void Enter(int32_t gate, int32_t slot) {
        m_rules->OnEnterCheckPoint(m_gates[size_t(gate)], m_rules->GetRacerVehicle(slot));
    }
    // Events shown, as "event racer value".
    std::vector<std::string> Events() const { return LoggedEvents(true); }
    // The list index of the racer's GPS target (-1 none or not a gate).
    int32_t GpsIndex(int32_t racer) const {
        const BaseEntity* target = m_rules->GetGpsTarget(racer);
        return target != nullptr ? m_rules->CheckpointIndex(target->m_id.value) : -1;
    }
    int32_t PursuitIndex(int32_t racer) const {
        const Vehicle* vehicle = m_rules->GetRacerVehicle(racer);
        const BaseEntity* target = vehicle != nullptr ? vehicle->GetPursuitTarget() : nullptr;
        return target != nullptr ? m_rules->CheckpointIndex(target->m_id.value) : -1;
    }
    std::vector<int32_t>& Respawned() { return static_cast<Noting<Rules>*>(m_rules)->m_respawned; }

    static uint32_t Color(const Cvar& cvar) { return uint32_t(cvar.GetInt()); }

    Rules* m_rules = nullptr;
    std::unique_ptr<EntityDef> m_truckDef, m_gateDef;
    std::vector<CheckpointGate*> m_gates;
};

} // namespace kyv::ai::gatetest
