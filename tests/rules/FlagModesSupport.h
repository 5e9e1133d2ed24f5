#pragma once
// The flag modes' fixture: a container with the game classes, the flag, the
// rabbit, gates, a depot, paths, tag points and plain trucks; the current
// rules made per test; frames of the state thread; the gameplay events shown;
// the rules' network block written and read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "rules/CheckPoint.h"
#include "rules/GameFlag.h"
#include "rules/GameplayRules.h"
#include "rules/RulesFactory.h"
#include "script/ScriptServer.h"
#include "tests/world/EntityTestSupport.h"
#include "world/EntityContainer.h"
#include "world/GameClasses.h"
#include "world/GameLogic.h"
#include "world/PathObject.h"
#include "world/TagPoint.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai::flagmodestest {

using entitytest::ContainerFixture;
using Bytes = std::vector<uint8_t>;

constexpr char kFlagModeDefs[] = R"(
Def = {
  truck = { class = 'Vehicle' },
  TagPoint = { class = 'TagPoint' },
  gate = { class = 'CheckpointGate' },
  depot = { class = 'CheckPoint' },
  path = { class = 'PathObject' },
  Gameplay_GameFlag = { class = 'GameFlag' },
  Gameplay_WhiteRabbit = { class = 'WhiteRabbit' },
  NotAFlag = { class = 'BaseEntity' },
}
)";

class FlagModesTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_TRUE(InstallCheckpointClasses());
        ASSERT_TRUE(InstallFlagClasses());
        if (!GetScriptServer().IsStarted()) {
            ASSERT_TRUE(GetScriptServer().Init());
        }
        LoadDefs(kFlagModeDefs);
        SetGameLogic(&m_logic);
        GetGameTimer().SetGameTime(100.0f);
        GetGameTimer().SetDelta(0.0f);
        SRand(5);
    }
    void TearDown() override {
        DestroyCurrentRules();
        GetGameTimer().SetDelta(0.0f);
        SetGameLogic(nullptr);
        if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
        ContainerFixture::TearDown();
    }

    template <class Rules> Rules* Install(int32_t mode) {
        auto rules = std::make_unique<Rules>();
        Rules* made = rules.get();
        made->m_gameplayType = mode;
        SetCurrentRules(std::move(rules));
        m_base = made;
        return made;
    }
    BaseEntity* Place(const char* defName, const char* name, const Vec3& at) {
        BaseEntity* entity = m_container->GetEntity(
            m_container->SpawnEntity(defName, m_defs->Find(defName), name, kNoEntity, false));
        entity->SetTransform(Matrix4::FromTranslation(at));
        return entity;
    }
    // n gates named Checkpoint00.. 100 units apart along +x.
    void MakeGates(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "Checkpoint%02d", i);
            Place("gate", name, Vec3{100.0f * float(i), 0.0f, 0.0f});
        }
    }
    Vehicle* Seat(int32_t slot, const Vec3& at = Vec3{}) {
        auto* truck = KyvCast<Vehicle>(Place("truck", nullptr, at));
        m_logic.GetPlayers().GetSlot(slot).m_entity = truck->m_id;
        m_logic.GetPlayers().SetPlayerSlot(slot, "racer", false);
        return truck;
    }
    // OnStart, then the Active state's first stage.
    void Begin() {
        m_base->OnStart();
        ASSERT_TRUE(m_base->EnterState(kRulesStateActive));
        m_base->m_stateThread.Update();
        ASSERT_TRUE(m_base->IsActiveState());
        m_log->Clear();
    }
    void Frame(float delta) {
        GetGameTimer().SetDelta(delta);
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + delta);
        m_base->m_stateThread.Update();
    }
    void Later(float seconds) { GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + seconds); }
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
    void Settings(const char* lua) {
        ASSERT_TRUE(GetScriptServer().ExecuteString(lua, "t")) << GetScriptServer().GetLastMessage();
        ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("GameplayDef_test", m_base->m_gameplayDef));
    }
    static Bytes BlockOf(GameplayRules& rules) {
        kyvNet::BitStream full;
        kyvNet::BitStream delta;
        kyvNet::BitStreamDelta writer(nullptr, &full, &delta, nullptr);
        rules.WriteNetState(writer);
        Bytes bytes(size_t(delta.GetLength() + 7) / 8);
        delta.CopyOut(bytes.data());
        return bytes;
    }
    static void ReadBlock(GameplayRules& rules, const Bytes& bytes) {
        kyvNet::BitStream received(bytes.data(), uint32_t(bytes.size()));
        kyvNet::BitStream full;
        kyvNet::BitStreamDelta reader(nullptr, &full, nullptr, &received);
        rules.ReadNetState(reader);
    }

    GameLogic m_logic;
    GameplayRules* m_base = nullptr;
};

} // namespace kyv::ai::flagmodestest
