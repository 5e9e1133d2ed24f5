#pragma once
// What the game mode fixtures share: rules that note the respawns they are
// asked for, and a container fixture with the game and checkpoint classes, a
// game logic and the script server, which places entities, seats racers in
// trucks, puts gates in the checkpoint list, runs frames and reads the
// gameplay events from the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules.h"
#include "script/ScriptServer.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/GameClasses.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai::rulestest {

// Mode rules that note the respawns they are asked for.
template <class Rules> class NotingRespawns : public Rules {
public:
    bool RespawnRacer(int32_t racer) override {
        m_respawned.push_back(racer);
        return true;
    }
    std::vector<int32_t> m_respawned;
};

class RulesFixture : public entitytest::ContainerFixture {
protected:
    // The container with the game and checkpoint classes.
    void SetUpClasses() {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_TRUE(InstallCheckpointClasses());
    }
    void StartScripts() {
        if (!GetScriptServer().IsStarted()) {
            ASSERT_TRUE(GetScriptServer().Init());
        }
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
    BaseEntity* Place(const char* defName, const char* name, const Vec3& at) {
        BaseEntity* entity = m_container->GetEntity(
            m_container->SpawnEntity(defName, m_defs->Find(defName), name, kNoEntity, false));
        entity->SetTransform(Matrix4::FromTranslation(at));
        return entity;
    }
    // A gate named Checkpoint<index> at a point, at that index of the rules'
    // checkpoint list.
    CheckpointGate* PlaceListedGate(GameplayRules& rules, const EntityDef* def, int32_t index,
                                    const Vec3& at) {
        char name[32];
        std::snprintf(name, sizeof(name), "Checkpoint%02d", index);
        BaseEntity* gate = Place(def, name, at);
        rules.m_checkpoints[index] = gate->m_id.value;
        return CheckpointGate::Cast(gate);
    }
    // n spawn points named BonusSpawnPoint00.. 100 units apart along +x,
    // each 2 units higher (of the loaded def TagPoint).
    void MakePoints(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "BonusSpawnPoint%02d", i);
            Place("TagPoint", name, Vec3{100.0f * float(i), 2.0f * float(i), 0.0f});
        }
    }
    // A racer in the slot driving the placed truck.
    Vehicle* SeatIn(int32_t slot, BaseEntity* placed) {
        auto* truck = KyvCast<Vehicle>(placed);
        m_logic.GetPlayers().GetSlot(slot).m_entity = truck->m_id;
        m_logic.GetPlayers().SetPlayerSlot(slot, "racer", false);
        return truck;
    }
    // The start, then the Active state's first stage; the log is cleared.
    void EnterActive(GameplayRules& rules) {
        rules.OnStart();
        ASSERT_TRUE(rules.EnterState(kRulesStateActive));
        rules.m_stateThread.Update();
        ASSERT_TRUE(rules.IsActiveState());
        m_log->Clear();
    }
    static void Advance(float delta) {
        GetGameTimer().SetDelta(delta);
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + delta);
    }
    static void RunFrame(GameplayRules& rules, float delta) {
        Advance(delta);
        rules.m_stateThread.Update();
    }
    // Every gameplay event logged, as "event racer" or "event racer value".
    std::vector<std::string> LoggedEvents(bool withValue) const {
        std::vector<std::string> events;
        for (const std::string& line : m_log->Texts(LOG_INFO)) {
            int32_t event = 0, racer = 0;
            float value = 0.0f;
            if (std::sscanf(line.c_str(), "Gameplay event %d racer %d value %g", &event, &racer, &value) != 3)
                continue;
            if (withValue) {
                char text[64];
                std::snprintf(text, sizeof(text), "%d %d %g", event, racer, double(value));
                events.emplace_back(text);
            } else {
                events.push_back(std::to_string(event) + " " + std::to_string(racer));
            }
        }
        return events;
    }
    PlayerSlot& Slot(int32_t slot) { return m_logic.GetPlayers().GetSlot(slot); }
    float Score(int32_t slot) { return Slot(slot).m_score; }

    GameLogic m_logic;
};

} // namespace kyv::ai::rulestest
