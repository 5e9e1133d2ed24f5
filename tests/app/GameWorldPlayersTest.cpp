// The game world's and the network service's calls about the local player
// over the real game logic: the centre of view 0's player entity, the
// spectated slot stepping through the racing slots, and the lobby's ready
// flag set or toggled on the local slot.
#include <gtest/gtest.h>

#include "app/GameNetwork.h"
#include "app/GameWorld.h"
#include "app/NetService.h"
#include "core/ClassInfo.h"
#include "core/NamedObjectRegistry.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/game/GameLogic.h"
#include "world/game/PlayerSlots.h"

namespace kyv {
namespace {

// Each test gets its own game logic and entity container, installed where the process-wide
// services look for them. A test writes player slots straight into that logic through Slot, calls
// a service, then reads the answer from the call or from the logic. The logic lives in the
// fixture, so the services may be called only between SetUp and TearDown.
class GameWorldPlayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The class registry and the named objects outlive a test, so both are started over before
        // the container and its entities are made.
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ai::RegisterGameClasses());
        NamedObjectRegistry::Clear();
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        m_plainDef.m_name = "plain";
        m_plainDef.m_class = &ai::BaseEntity::s_classInfo;
        ai::SetGameLogic(&m_logic);
    }
    void TearDown() override {
        // The installed pointer refers to a member of this fixture and would dangle once the test
        // object is destroyed.
        ai::SetGameLogic(nullptr);
        ai::DestroyEntityContainer();
    }
    ai::PlayerSlot& Slot(int32_t slot) { return m_logic.GetPlayers().GetSlot(slot); }

    ai::EntityContainer* m_container = nullptr;
    ai::EntityDef m_plainDef;
    ai::GameLogic m_logic;
};

TEST_F(GameWorldPlayersTest, TheLocalPlayerCentreIsTheCentreOfViewZerosEntity) {
    GameWorldService& world = GetGameWorldService();
    Vec3 centre{-1.0f, -1.0f, -1.0f};
    EXPECT_FALSE(world.GetLocalPlayerCenter(centre)) << "the local slot has no entity";

    const ai::EntityId id = m_container->SpawnEntity("plain", &m_plainDef, "car", ai::kNoEntity, true);
    ai::BaseEntity* car = m_container->GetEntity(id);
    ASSERT_NE(car, nullptr);
    // The box is uneven in y only: its local middle is (0, 1, 0), which with the position (10, 20,
    // 30) gives (10, 21, 30). An answer taken from the origin would show y 20.
    car->m_localBoundsMin = Vec3{-1.0f, 0.0f, -2.0f};
    car->m_localBoundsMax = Vec3{1.0f, 2.0f, 2.0f};
    car->SetPos(Vec3{10.0f, 20.0f, 30.0f});
    m_logic.SetLocalSlot(0);
    Slot(0).m_kind = ai::kSlotRacing;
    Slot(0).m_entity = id;

    ASSERT_TRUE(world.GetLocalPlayerCenter(centre));
    EXPECT_NEAR(centre.x, 10.0f, 1e-4f);
    EXPECT_NEAR(centre.y, 21.0f, 1e-4f); // the middle of the box, not the origin
    EXPECT_NEAR(centre.z, 30.0f, 1e-4f);

    // No game logic: no player.
    ai::SetGameLogic(nullptr);
    // Slot 0 still names the car, so only the absent logic can make this call fail.
    EXPECT_FALSE(world.GetLocalPlayerCenter(centre));
}

TEST_F(GameWorldPlayersTest, TheSpectatedSlotMovesToTheNextRacingSlotAndWraps) {
    struct Case {
        const char* name;
        int32_t racing[3]; // -1: unused
        int32_t before, after;
    };
    const Case cases[] = {
        {"none spectated: the first racing slot", {3, 9, -1}, -1, 3},
        {"the next racing slot after the current", {3, 9, 12}, 3, 9},
        {"past the last it wraps to the first", {3, 9, -1}, 9, 3},
        {"a lone racer stays spectated", {5, -1, -1}, 5, 5},
        {"nobody races: unchanged", {-1, -1, -1}, 2, 2},
        {"an index out of range starts from the first", {4, -1, -1}, 40, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one logic, so racers of an earlier case must go: slot 12 left from the
        // second case would be the step after 9 in the third, which expects 3.
        for (int32_t slot = 0; slot < ai::PlayerSlots::kSlotCount; ++slot) Slot(slot).m_kind = ai::kSlotEmpty;
        Slot(0).m_kind = ai::kSlotNoVehicle; // a spectator is never followed
        for (int32_t slot : c.racing)
            if (slot >= 0) Slot(slot).m_kind = ai::kSlotRacing;
        m_logic.SetViewOverrideSlot(c.before);
        GetGameWorldService().ToggleSpectatorTarget();
        EXPECT_EQ(m_logic.GetViewOverrideSlot(), c.after);
    }
}

TEST_F(GameWorldPlayersTest, TheReadyFlagIsSetClearedOrToggledOnTheLocalSlot) {
    NetService& net = GetGameNetService();
    struct Step {
        int32_t flag;
        bool ready;
    };
    // The steps build on each other: -1 flips what the step before left, 0 clears even when
    // already clear, and 7 sets like 1. The last step leaves the flag set for the check after the
    // loop.
    const Step steps[] = {{1, true}, {-1, false}, {-1, true}, {0, false}, {0, false}, {7, true}};
    m_logic.SetLocalSlot(2);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.flag);
        net.SetLocalPlayerReady(s.flag);
        EXPECT_EQ(Slot(2).m_ready, s.ready);
        EXPECT_FALSE(Slot(0).m_ready) << "only the local slot";
    }
    // Without a local slot nothing changes.
    m_logic.SetLocalSlot(-1);
    // A toggle that still reached slot 2 would clear its flag, so the call cannot pass unnoticed.
    net.SetLocalPlayerReady(-1);
    EXPECT_TRUE(Slot(2).m_ready);
    for (int32_t slot = 0; slot < ai::PlayerSlots::kSlotCount; ++slot)
        if (slot != 2) EXPECT_FALSE(Slot(slot).m_ready) << slot;
}

} // namespace
} // namespace kyv
