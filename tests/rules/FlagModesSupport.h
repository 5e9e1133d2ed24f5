/*
 * Prepares script classes, entity definitions and a fixed game clock, then lets a test drive one
 * rules object by hand. Install makes that object and keeps a raw pointer in m_base, which Begin,
 * Frame and Settings dereference, so it has to be called before them. Later shifts the clock
 * without running a frame, while Frame runs the rules with a given delta. BlockOf and ReadBlock
 * form a pair: one turns a rules object's network state into bytes, the other feeds such bytes to
 * a rules object.
 */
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
#include "tests/rules/RulesFixtureSupport.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/entity/PathObject.h"
#include "world/entity/TagPoint.h"
#include "world/game/GameLogic.h"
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

class FlagModesTest : public rulestest::RulesFixture {
protected:
    // A failed ASSERT inside a helper only leaves that helper, so ASSERT_NO_FATAL_FAILURE is what
    // stops the setup here. The classes come first because the definitions loaded later refer to
    // them by name.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SetUpClasses());
        ASSERT_TRUE(InstallFlagClasses());
        ASSERT_NO_FATAL_FAILURE(StartScripts());
        LoadDefs(kFlagModeDefs);
        SetGameLogic(&m_logic);
        GetGameTimer().SetGameTime(100.0f);
        GetGameTimer().SetDelta(0.0f);
        SRand(5);
    }
    template <class Rules> Rules* Install(int32_t mode) {
        auto rules = std::make_unique<Rules>();
        // Taken before the move, because afterwards the unique_ptr is empty and ownership has gone
        // to SetCurrentRules.
        Rules* made = rules.get();
        made->m_gameplayType = mode;
        SetCurrentRules(std::move(rules));
        m_base = made;
        return made;
    }
    // n gates named Checkpoint00.. 100 units apart along +x.
    void MakeGates(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            char name[32];
            // Zero padded to two digits: three gates are Checkpoint00, Checkpoint01 and
            // Checkpoint02 at x 0, 100 and 200.
            std::snprintf(name, sizeof(name), "Checkpoint%02d", i);
            Place("gate", name, Vec3{100.0f * float(i), 0.0f, 0.0f});
        }
    }
    Vehicle* Seat(int32_t slot, const Vec3& at = Vec3{}) { return SeatIn(slot, Place("truck", nullptr, at)); }
    // OnStart, then the Active state's first stage.
    void Begin() { EnterActive(*m_base); }
    void Frame(float delta) { RunFrame(*m_base, delta); }
    void Later(float seconds) { GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + seconds); }
    std::vector<std::string> Events() const { return LoggedEvents(false); }
    void Settings(const char* lua) {
        // The Lua text has to set the global table GameplayDef_test, which the next step stores in
        // the rules; without it the test fails here.
        ASSERT_TRUE(GetScriptServer().ExecuteString(lua, "t")) << GetScriptServer().GetLastMessage();
        ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("GameplayDef_test", m_base->m_gameplayDef));
    }
    static Bytes BlockOf(GameplayRules& rules) {
        kyvNet::BitStream full;
        kyvNet::BitStream delta;
        kyvNet::BitStreamDelta writer(nullptr, &full, &delta, nullptr);
        rules.WriteNetState(writer);
        // Bits are rounded up to whole bytes: 13 bits give (13 + 7) / 8 = 2.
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

    GameplayRules* m_base = nullptr;
};

} // namespace kyv::ai::flagmodestest
