// The AI service's creature calls over the creatures of the AI manager: the
// active names, deactivating and activating all (activation only with
// npc_think on, the dead left alone), the teleport by name, and the
// console's run order and notice reaching the creature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/GameAppCommands.h"
#include "app/GameEntities.h"
#include "app/Services.h"
#include "core/CommandBuffer.h"
#include "creatures/CreatureTestWorld.h"
#include "creatures/monsters/BaseMonster.h"
#include "physics/PhysicsCharacter.h"
#include "world/ai/AIManager.h"
#include "world/entity/StateNames.h"

namespace kyv {
namespace {

// The service calls back through a plain function pointer plus a user pointer, so the vector
// travels as void* and is cast back here. push_back copies the text into a std::string.
void CollectCreatureName(const char* name, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(name);
}

class GameAiCreaturesTest : public test::CreatureWorldTest {
protected:
    // The key monster must match the definition name that the Spawn calls below pass.
    const char* DefsScript() const override { return "Def = { monster = { class = 'BaseMonster' } }"; }
    // The AI manager is created before the base set-up and destroyed after the base tear-down, so
    // it is there for the whole life of the creature world.
    void SetUp() override {
        ASSERT_NE(ai::AIManager::Create(), nullptr);
        test::CreatureWorldTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure is
        // checked here before the ground is added to a half-built world.
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
    }
    void TearDown() override {
        test::CreatureWorldTest::TearDown();
        ai::AIManager::Destroy();
    }
    std::vector<std::string> ActiveNames() const {
        std::vector<std::string> names;
        GetGameAiService().ListActiveCreatureNames(&CollectCreatureName, &names);
        return names;
    }
};

TEST_F(GameAiCreaturesTest, AllAreDeactivatedAndActivatedAndTheDeadAreLeftAlone) {
    auto* alive = Spawn<game::BaseMonster>("monster", "alive");
    auto* dead = Spawn<game::BaseMonster>("monster", "dead");
    ASSERT_TRUE(alive && dead);
    // The flag is set by hand, so no death handling runs and the creature differs from the living
    // one by this bit alone.
    dead->BaseEntity::m_flags |= ai::kEntityDead;
    EXPECT_EQ(ActiveNames(), std::vector<std::string>{"alive"});

    AiService& service = GetGameAiService();
    service.DeactivateAllCreatures();
    EXPECT_TRUE(alive->IsDeactivated());
    // Two rules meet here: the dead creature was skipped, so it is not marked deactivated, and yet
    // the active list is empty because the dead are not listed either.
    EXPECT_FALSE(dead->IsDeactivated());
    EXPECT_TRUE(ActiveNames().empty());

    service.ActivateAllCreatures(false); // npc_think off: nothing
    EXPECT_TRUE(alive->IsDeactivated());
    service.ActivateAllCreatures(true);
    EXPECT_FALSE(alive->IsDeactivated());
    // Activation has to leave the creature with collision on, besides clearing the deactivated
    // state.
    EXPECT_TRUE(alive->IsCollisionEnabled());
    EXPECT_EQ(ActiveNames(), std::vector<std::string>{"alive"});
}

TEST_F(GameAiCreaturesTest, TeleportPlacesTheNamedCreatureAndItsBody) {
    auto* creature = Spawn<game::BaseMonster>("monster", "walker");
    ASSERT_NE(creature, nullptr);
    // A falling speed is planted so that the zero checked after the teleport shows it was cleared.
    creature->m_verticalSpeed = -20.0f;
    AiService& service = GetGameAiService();
    // An unknown name and a null name both have to give false.
    EXPECT_FALSE(service.TeleportCreature("nobody", Vec3{1.0f, 0.0f, 1.0f}));
    EXPECT_FALSE(service.TeleportCreature(nullptr, Vec3{1.0f, 0.0f, 1.0f}));
    EXPECT_FLOAT_EQ(service.GetClassHeightOffset(creature->m_id.value), 0.0f);

    ASSERT_TRUE(service.TeleportCreature("walker", Vec3{12.0f, 0.0f, -7.0f}));
    const Vec3 at = creature->GetWorldPosition();
    EXPECT_FLOAT_EQ(at.x, 12.0f);
    EXPECT_FLOAT_EQ(at.z, -7.0f);
    EXPECT_FLOAT_EQ(creature->m_verticalSpeed, 0.0f);
    // The physics body holds its own position, so it is checked apart from the entity's; x and z
    // are compared, the height is not.
    ASSERT_NE(creature->GetCharacterBody(), nullptr);
    const Vec3 feet = creature->GetCharacterBody()->GetFeetPosition();
    EXPECT_NEAR(feet.x, 12.0f, 1e-3f);
    EXPECT_NEAR(feet.z, -7.0f, 1e-3f);
}

TEST_F(GameAiCreaturesTest, TheRunOrderAndTheNoticeReachTheCreature) {
    auto* creature = Spawn<game::BaseMonster>("monster", "walker");
    auto* target = Spawn<game::BaseMonster>("monster", "target");
    ASSERT_TRUE(creature && target);
    target->SetPos(Vec3{4.0f, 0.0f, 0.0f});

    // npc_go's order, after its cursor trace: a forced run to the point.
    AiService& service = GetGameAiService();
    EXPECT_FALSE(service.OrderMoveTo(-1, Vec3{1.0f, 0.0f, 1.0f}));
    ASSERT_TRUE(service.OrderMoveTo(creature->m_id.value, Vec3{3.0f, 0.0f, 2.0f}));
    EXPECT_TRUE(creature->IsScriptLocked());
    EXPECT_EQ(creature->m_goal.kind, game::kGoalPoint);
    EXPECT_EQ(creature->m_goal.position, (Vec3{3.0f, 0.0f, 2.0f}));

    // npc_angry through the console with the game's own services.
    GameServices services;
    // These are the two services the test fills in for the command; the other fields of the struct
    // keep their defaults.
    services.entities = &GetGameEntityService();
    services.ai = &GetGameAiService();
    SetGameServices(services);
    GameAppCommands::Register();
    CommandBuffer& buffer = GetCommandBuffer();
    // Emptied first so that Execute runs just this one command, and again afterwards so nothing is
    // left for a later test.
    buffer.Clear();
    const std::string line =
        "npc_angry " + std::to_string(creature->m_id.value) + " " + std::to_string(target->m_id.value) + "\n";
    buffer.Append(line.c_str());
    buffer.Execute();
    buffer.Clear();
    ResetGameServices();
    // A slot index of 0 or more means the target is in the creature's memory.
    EXPECT_GE(creature->m_entityMemory.Find(target), 0);
    EXPECT_FALSE(service.SetAngryAt(creature->m_id.value, -7)); // no such target
}

} // namespace
} // namespace kyv
