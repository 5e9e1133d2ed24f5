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
#include "tests/world/EntityTestSupport.h"
#include "world/GameClasses.h"
#include "world/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai::gatetest {

// Rules of a mode that note the respawns they are asked for.
template <typename Rules> class Noting : public Rules {
public:
    bool RespawnRacer(int32_t racer) override {
        m_respawned.push_back(racer);
        return true;
    }
    std::vector<int32_t> m_respawned;
};

template <typename Rules> class GateModeFixture : public entitytest::ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_TRUE(InstallCheckpointClasses());
        if (!GetScriptServer().IsStarted()) {
            ASSERT_TRUE(GetScriptServer().Init());
        }
        SetGameLogic(&m_logic);
        m_truckDef = entitytest::MakeDef("truck", Vehicle::s_classInfo);
        m_gateDef = entitytest::MakeDef("gate", CheckpointGate::ClassRecord());
        auto rules = std::make_unique<Noting<Rules>>();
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

    BaseEntity* Place(const EntityDef* def, const char* name, const Vec3& at) {
        BaseEntity* entity = m_container->GetEntity(
            m_container->SpawnEntity(def->m_name.c_str(), def, name, kNoEntity, false));
        entity->SetTransform(Matrix4::FromTranslation(at));
        return entity;
    }
    // Gates at the points, in the checkpoint list in that order.
    void MakeGates(const std::vector<Vec3>& at) {
        m_gates.clear();
        for (size_t i = 0; i < at.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "Checkpoint%02d", int(i));
            BaseEntity* gate = Place(m_gateDef.get(), name, at[i]);
            m_gates.push_back(CheckpointGate::Cast(gate));
            m_rules->m_checkpoints[i] = gate->m_id.value;
        }
        m_rules->m_checkpointCount = int32_t(at.size());
    }
    // n gates 100 units apart along +x.
    void MakeRow(int32_t n) {
        std::vector<Vec3> at;
        for (int32_t i = 0; i < n; ++i) at.push_back(Vec3{100.0f * float(i), 0.0f, 0.0f});
        MakeGates(at);
    }
    // A racer in the slot with a truck of its own at a point.
    Vehicle* Seat(int32_t slot, const Vec3& at) {
        auto* truck = KyvCast<Vehicle>(Place(m_truckDef.get(), nullptr, at));
        m_logic.GetPlayers().GetSlot(slot).m_entity = truck->m_id;
        m_logic.GetPlayers().SetPlayerSlot(slot, "racer", false);
        return truck;
    }
    // The start, then the Active state's first stage.
    void Start() {
        m_rules->OnStart();
        ASSERT_TRUE(m_rules->EnterState(kRulesStateActive));
        m_rules->m_stateThread.Update();
        ASSERT_TRUE(m_rules->IsActiveState());
        m_log->Clear();
    }
    void Frame(float delta) {
        GetGameTimer().SetDelta(delta);
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + delta);
        m_rules->m_stateThread.Update();
    }
    void Enter(int32_t gate, int32_t slot) {
        m_rules->OnEnterCheckPoint(m_gates[size_t(gate)], m_rules->GetRacerVehicle(slot));
    }
    // Events shown, as "event racer value".
    std::vector<std::string> Events() const {
        std::vector<std::string> events;
        for (const std::string& line : m_log->Texts(LOG_INFO)) {
            int32_t event = 0, racer = 0;
            float value = 0.0f;
            if (std::sscanf(line.c_str(), "Gameplay event %d racer %d value %g", &event, &racer, &value) ==
                3) {
                char text[64];
                std::snprintf(text, sizeof(text), "%d %d %g", event, racer, double(value));
                events.emplace_back(text);
            }
        }
        return events;
    }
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
    PlayerSlot& Slot(int32_t racer) { return m_logic.GetPlayers().GetSlot(racer); }
    float Score(int32_t racer) { return Slot(racer).m_score; }
    std::vector<int32_t>& Respawned() { return static_cast<Noting<Rules>*>(m_rules)->m_respawned; }

    static uint32_t Color(const Cvar& cvar) { return uint32_t(cvar.GetInt()); }

    GameLogic m_logic;
    Rules* m_rules = nullptr;
    std::unique_ptr<EntityDef> m_truckDef, m_gateDef;
    std::vector<CheckpointGate*> m_gates;
};

} // namespace kyv::ai::gatetest
