// The items over a real on-foot player standing on static ground: the
// health kit, the ammunition boxes and the grenade box collected or left,
// who may collect them, the adapting box keeping the type it took at spawn,
// the OnTouch output and the removal, a fall onto a box, use, a breakable's
// dropped item, the saved box type, and the item precaching through the
// world's services.
#include <gtest/gtest.h>

#include <string>

#include "CreatureTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/props/Items.h"
#include "creatures/weapons/Firearms.h"
#include "creatures/weapons/WeaponBase.h"
#include "physics/PhysicsObject.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/BreakableEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameEntityServices.h"

namespace kyv::game {
namespace {

// At this step 20 frames make one second, so the 60 frames of the falling test below cover 3
// seconds.
constexpr float kItemsDt = 0.05f;

// The defs of one class differ just in the keys a test turns on. The kit names no amount, so its
// expected gain of 10 health is the class's own default, and the crate's drop_item must match the
// name of another def in this table.
constexpr const char* kItemsDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter', health = 100 },"
    " walker = { class = 'BaseCharacter' },"
    " rifle = { class = 'WeaponAKM', clip_size = 30 },"
    " shotgun = { class = 'WeaponShotgun', clip_size = 6 },"
    " kit = { class = 'ItemHealthkit', physics = { solid_type = 2 } },"
    " kit_open = { class = 'ItemHealthkit', player_only = false },"
    " kit_harm = { class = 'ItemHealthkit', amount = -30 },"
    " rounds = { class = 'ItemAmmoBox', ammo_type = 1, amount = 40 },"
    " rounds_none = { class = 'ItemAmmoBox', amount = 40 },"
    " rounds_7 = { class = 'ItemAmmoBox', ammo_type = 7, amount = 40 },"
    " rounds_minus = { class = 'ItemAmmoBox', ammo_type = 1, amount = -40 },"
    " shells = { class = 'ItemAmmoBox', ammo_type = 2, amount = 8 },"
    " adapting = { class = 'ItemAmmoBoxDynamic', amount_akm = 25, amount_shotgun = 6 },"
    " grenades = { class = 'ItemGrenadeBox', amount = 3 },"
    " grenades_minus = { class = 'ItemGrenadeBox', amount = -3 },"
    " plain = { class = 'ItemBase' },"
    " crate = { class = 'BreakableEntity', drop_chance = 1, drop_item = 'kit' },"
    "}";

// Gives the tests a world with flat ground at height 0, a model for the player and an empty action
// queue. Its helpers set up players, items and weapons by hand, so that a test can touch an item
// directly or run frames and let the movement do it.
class ItemsTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kItemsDefs; }
    void SetUp() override {
        test::CreatureWorldTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the lines below would run on a world that was not fully made.
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        ASSERT_TRUE(ai::animtest::MakeStrider(m_rig));
        GetGameTimer().SetTimeFactor(1.0f);
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
    }
    void TearDown() override {
        // Actions still queued by a test are dropped before the base class takes the world down,
        // so that none is left for entities that are gone.
        ai::ActionEvent::ClearQueue();
        GetGameTimer().SetDelta(kItemsDt);
        test::CreatureWorldTest::TearDown();
    }

    // The on-foot player with the strider's model, standing at the place,
    // at health of maximum 100.
    PlayerCharacter* Player(const Vec3& place = Vec3{}, float health = 100.0f) {
        // Callers assert the result, since a failed spawn comes back as null before any member is
        // written.
        auto* player = Spawn<PlayerCharacter>("player", "Player");
        if (player == nullptr) return nullptr;
        player->SetRenderModel(&m_rig.Model());
        player->SetPos(place);
        // With the state thread emptied, the frames of a test move the player without a state's
        // own behaviour mixing in.
        player->m_stateThread.Clear();
        // The maximum is what caps a kit: from 95 health a gain of 10 ends at 100, not 105.
        player->m_maxHealth = 100.0f;
        player->m_health = health;
        return player;
    }
    // An item of the def, lying at the place (its body made as a level's).
    template <class T = ItemBase> T* Item(const char* def, const Vec3& place = Vec3{5.0f, 0.0f, 5.0f}) {
        T* item = Spawn<T>(def, nullptr);
        if (item == nullptr) return nullptr;
        item->SetPos(place);
        // A box of 0.6 a side around the item's position, so an item placed at height 0.3 rests
        // exactly on the ground and its top is at 0.6. Position and box are set before InitPhysics
        // so that both are in place when the body is made.
        item->SetLocalBounds(Vec3{-0.3f, -0.3f, -0.3f}, Vec3{0.3f, 0.3f, 0.3f});
        item->InitPhysics();
        return item;
    }
    // A firearm of the def put into the player's hand.
    WeaponBase* Hold(PlayerCharacter& player, const char* def) {
        auto* weapon = Spawn<WeaponBase>(def, nullptr);
        // On a failed spawn the player keeps whatever was held before, and the caller gets the
        // null.
        if (weapon != nullptr) player.SetRangedWeapon(weapon);
        return weapon;
    }
    // Updates the player alone, with the delta set anew before each update. The items get no
    // update here, so an item collected during these frames was collected by the player's own
    // movement.
    static void Frames(PlayerCharacter& player, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            GetGameTimer().SetDelta(kItemsDt);
            player.Update();
        }
    }
    // Counts the logged error lines that contain the text. A line counts once however often the
    // text occurs in it, and the count covers what the log has kept so far, so an unchanged count
    // after a further call shows that the call logged no such error.
    int32_t ErrorsWith(const char* text) const {
        int32_t count = 0;
        for (const std::string& line : m_log->Texts(LOG_ERROR))
            if (line.find(text) != std::string::npos) ++count;
        return count;
    }

    // The player holds a pointer to this rig's model. As a member of the fixture it is destroyed
    // after TearDown has run, so the pointer stays good while the world is taken down.
    ai::animtest::TestAnimatedModel m_rig{"items_strider"};
};

TEST_F(ItemsTest, ANewItemIsUsableStillAndOffTheUpdatingList) {
    ItemBase* kit = Item("kit");
    ASSERT_NE(kit, nullptr);
    EXPECT_NE(kit->m_flags & ai::kEntityUsable, 0);
    EXPECT_FALSE(kit->IsUpdating());
    EXPECT_EQ(kit->m_flags2 & ai::kEntityBlocksSight, 0);
    ASSERT_NE(kit->m_physicsObject, nullptr);
    EXPECT_TRUE(kit->m_physicsObject->IsStatic());
    EXPECT_EQ(kit->m_physicsObject->GetCollisionGroup(), kPhysicsGroupDefault);
    // The kit def has no player_only key, so this checks the default, and the next line checks
    // that the key can turn it off.
    EXPECT_TRUE(kit->m_onlyForPlayer);
    EXPECT_FALSE(Item("kit_open")->m_onlyForPlayer);
}

// Each item touched once by the player: whether it was collected (and
// removed) and what the player holds afterwards.
TEST_F(ItemsTest, ThePlayersTouchCollectsAnItemOnlyWhenItsEffectTakes) {
    // One row holds the player's state before the touch, the expected answer and the state
    // afterwards. The amounts that an item should not affect are listed too, so a kit that gave
    // ammunition would fail.
    struct Case {
        const char* def;
        float health;
        int32_t rifle, shells, grenades; // the player's before
        bool collected;
        float healthAfter;
        int32_t rifleAfter, shellsAfter, grenadesAfter;
    };
    // Gains stop at the capacity: 280 rounds and 40 more end at 300, 58 shells and 8 more at 60, 9
    // grenades and 3 more at 10. A player already full leaves the item lying. The negative
    // ammunition and grenade boxes are collected although they change nothing, unlike the harmful
    // kit, which stays.
    const Case cases[] = {
        {"kit", 95.0f, 0, 0, 0, true, 100.0f, 0, 0, 0},
        {"kit", 50.0f, 0, 0, 0, true, 60.0f, 0, 0, 0},
        {"kit", 100.0f, 0, 0, 0, false, 100.0f, 0, 0, 0},
        // A kit that would lower the health is left and changes nothing.
        {"kit_harm", 80.0f, 0, 0, 0, false, 80.0f, 0, 0, 0},
        {"rounds", 100.0f, 280, 0, 0, true, 100.0f, 300, 0, 0},
        {"rounds", 100.0f, 300, 0, 0, false, 100.0f, 300, 0, 0},
        {"rounds_none", 100.0f, 0, 0, 0, false, 100.0f, 0, 0, 0},
        {"rounds_7", 100.0f, 0, 0, 0, false, 100.0f, 0, 0, 0},
        // A negative count takes nothing away.
        {"rounds_minus", 100.0f, 50, 0, 0, true, 100.0f, 50, 0, 0},
        {"shells", 100.0f, 0, 58, 0, true, 100.0f, 0, 60, 0},
        {"grenades", 100.0f, 0, 0, 9, true, 100.0f, 0, 0, 10},
        {"grenades", 100.0f, 0, 0, 10, false, 100.0f, 0, 0, 10},
        {"grenades_minus", 100.0f, 0, 0, 4, true, 100.0f, 0, 0, 4},
        {"plain", 100.0f, 0, 0, 0, false, 100.0f, 0, 0, 0},
    };
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    // The capacities are indexed by the same number as the ammo_type key of the defs: 1 for the
    // rounds, 2 for the shells.
    player->m_ammoCapacity[1] = 300;
    player->m_ammoCapacity[2] = 60;
    player->m_maxGrenadeCount = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        // The four values are written afresh for each row, so no row depends on what the one
        // before it left.
        player->m_health = c.health;
        player->m_ammo[1] = c.rifle;
        player->m_ammo[2] = c.shells;
        player->m_grenadeCount = c.grenades;
        // A new item for each row, because a collected one is removed and would refuse the next
        // touch.
        ItemBase* item = Item(c.def);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->OnTouched(player), c.collected);
        EXPECT_EQ(item->IsRemoved(), c.collected);
        EXPECT_EQ(player->m_health, c.healthAfter);
        EXPECT_EQ(player->m_ammo[1], c.rifleAfter);
        EXPECT_EQ(player->m_ammo[2], c.shellsAfter);
        EXPECT_EQ(player->m_grenadeCount, c.grenadesAfter);
    }
}

TEST_F(ItemsTest, ACreatureCollectsOnlyAnItemForAnyoneAndThePlayerGetsTheEffect) {
    PlayerCharacter* player = Player(Vec3{}, 50.0f);
    auto* walker = Spawn<BaseCharacter>("walker", "walker");
    ASSERT_TRUE(player && walker);
    struct Case {
        const char* def;
        ai::BaseEntity* toucher;
        bool collected;
        float health;
    };
    // The rows share one player and their order matters: health stays 50 after the refused kit,
    // becomes 60 when the walker takes the open one, and must still be 60 after the last two
    // touches. The gain goes to the player although the walker did the touching.
    const Case cases[] = {
        {"kit", walker, false, 50.0f},
        {"kit_open", walker, true, 60.0f},
        {"kit", nullptr, false, 60.0f},
        // Not a character at all.
        {"kit_open", Item("plain"), false, 60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        ItemBase* item = Item(c.def);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->OnTouched(c.toucher), c.collected);
        EXPECT_EQ(item->IsRemoved(), c.collected);
        EXPECT_EQ(player->m_health, c.health);
    }
}

// The open kit is used because it would accept a walker, as the test above shows; what is missing
// here is a player to receive the effect.
TEST_F(ItemsTest, WithoutAnOnFootPlayerNothingIsCollected) {
    auto* walker = Spawn<BaseCharacter>("walker", "walker");
    ItemBase* kit = Item("kit_open");
    ASSERT_TRUE(walker && kit);
    ASSERT_EQ(PlayerCharacter::GetCurrent(), nullptr);
    EXPECT_FALSE(kit->OnTouched(walker));
    EXPECT_FALSE(kit->IsRemoved());
}

TEST_F(ItemsTest, TheAdaptingBoxKeepsTheTypeOfTheFirearmHeldAtItsSpawn) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    player->m_ammoCapacity[1] = 300;
    player->m_ammoCapacity[2] = 60;
    struct Case {
        const char* held; // null: no firearm
        int32_t type;
        int32_t rifleAfter, shellsAfter;
    };
    // The amount follows the type: 6 shells with the shotgun, 25 rounds with the rifle. With empty
    // hands the box takes type 1, the same as for the rifle.
    const Case cases[] = {
        {"shotgun", 2, 0, 6},
        {"rifle", 1, 25, 0},
        {nullptr, 1, 25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held != nullptr ? c.held : "none");
        player->m_ammo[1] = 0;
        player->m_ammo[2] = 0;
        if (c.held != nullptr)
            ASSERT_NE(Hold(*player, c.held), nullptr);
        else if (WeaponBase* held = player->GetRangedWeapon()) {
            // The swap at the end of the previous row left a weapon in the hand. It is detached
            // from the player before it is removed, and the assertion below confirms that the hand
            // is empty before the box spawns.
            player->RemoveChild(held);
            held->Remove();
        }
        ASSERT_EQ(player->GetRangedWeapon() == nullptr, c.held == nullptr);
        auto* box = Item<ItemAmmoBoxDynamic>("adapting");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->m_ammoType, c.type);
        // The player changes weapons before taking the box.
        Hold(*player, c.type == 2 ? "rifle" : "shotgun");
        // The weapon now held is of the other type, so a box that looked at the hand again when
        // touched would fill the wrong counter.
        EXPECT_TRUE(box->OnTouched(player));
        EXPECT_EQ(player->m_ammo[1], c.rifleAfter);
        EXPECT_EQ(player->m_ammo[2], c.shellsAfter);
    }
}

// The type is settled at the spawn and not made up for later: a player who arrives afterwards
// still gets nothing, and the box stays in the world.
TEST_F(ItemsTest, AnAdaptingBoxSpawnedWithoutAPlayerSaysSoAndGivesNothing) {
    auto* box = Item<ItemAmmoBoxDynamic>("adapting");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->m_ammoType, ItemAmmoBoxDynamic::kTypeUnset);
    EXPECT_EQ(ErrorsWith("Can't spawn ItemAmmoBoxDynamic EntityDef 'adapting' when no player"), 1);
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(box->OnTouched(player));
    EXPECT_FALSE(box->IsRemoved());
}

TEST_F(ItemsTest, TheAdaptingBoxsTypeComesBackFromTheSaveImageWithinItsRange) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(Hold(*player, "shotgun"), nullptr);
    auto* box = Item<ItemAmmoBoxDynamic>("adapting");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->m_ammoType, 2);
    struct Case {
        int32_t saved;
        bool whole;
        int32_t restored;
    };
    // The values 0 to 3 come back as they were saved. With 7 and -1 RestoreState answers false,
    // and the box is left with type 3 instead of the bad number.
    const Case cases[] = {{2, true, 2}, {1, true, 1},  {0, true, 0},
                          {3, true, 3}, {7, false, 3}, {-1, false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        box->m_ammoType = c.saved;
        BinaryBuffer image;
        ASSERT_TRUE(box->SaveState(image));
        // Overwritten between saving and restoring, so that a restore that wrote nothing would
        // show up in the rows that expect another type.
        box->m_ammoType = 1;
        image.Rewind();
        EXPECT_EQ(box->RestoreState(image), c.whole);
        EXPECT_EQ(box->m_ammoType, c.restored);
    }
}

TEST_F(ItemsTest, OnTouchFiresOnceWithTheCollectorAsActivatorAndTheItemGoes) {
    PlayerCharacter* player = Player(Vec3{}, 50.0f);
    ItemBase* kit = Item("kit");
    ASSERT_TRUE(player && kit);
    // One action: the activator stops being drawn.
    BinaryBuffer actions;
    // The event is filled by restoring a handwritten image. The order and the types of these
    // writes have to match what RestoreState reads, so a change to the saved form of an action
    // must be carried over here.
    ASSERT_TRUE(actions.WriteValue(int32_t(1)) && actions.WriteString("!activator") &&
                actions.WriteString("DisableDrawing") && actions.WriteString("") &&
                actions.WriteValue(0.0f) && actions.WriteValue(int32_t(-1)));
    actions.Rewind();
    ASSERT_TRUE(kit->m_touchedEvent.RestoreState(actions));
    // The queue is compared with its length at this point, so actions queued earlier do not
    // disturb the count.
    const int32_t queued = ai::ActionEvent::GetQueuedCount();
    EXPECT_TRUE(kit->OnTouched(player));
    EXPECT_TRUE(kit->IsRemoved());
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + 1);
    // Removed: a second touch and a use do nothing.
    player->m_health = 50.0f;
    // Health was put back to 50 first, since at that value a second effect would be visible as 60.
    EXPECT_FALSE(kit->OnTouched(player));
    EXPECT_FALSE(kit->Use(player, player, 0));
    EXPECT_EQ(player->m_health, 50.0f);
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + 1);
    // The touch merely queued the action. It runs here, and the hidden flag on the player shows
    // that the collector was passed on as the activator.
    ai::ActionEvent::ProcessQueue(0.0f);
    EXPECT_NE(player->m_flags & ai::kEntityHidden, 0);
}

TEST_F(ItemsTest, UsingAnItemCollectsItForTheActivator) {
    PlayerCharacter* player = Player(Vec3{}, 50.0f);
    ItemBase* kit = Item("kit");
    ASSERT_TRUE(player && kit);
    // Use answers false even though the item is collected, so its result can't be read as whether
    // the item was taken. The first argument is the collector; the second may be null.
    EXPECT_FALSE(kit->Use(player, nullptr, 0));
    EXPECT_TRUE(kit->IsRemoved());
    EXPECT_EQ(player->m_health, 60.0f);
}

TEST_F(ItemsTest, APlayerFallingOntoABoxPicksItUp) {
    // The box lies on the ground; the player drops onto it from above.
    ItemBase* kit = Item("kit", Vec3{0.0f, 0.3f, 0.0f});
    ASSERT_NE(kit, nullptr);
    PlayerCharacter* player = Player(Vec3{0.0f, 2.0f, 0.0f}, 40.0f);
    ASSERT_NE(player, nullptr);
    // Three seconds leave time for the fall, the pickup and the rest of the way down to the
    // ground.
    Frames(*player, 60);
    EXPECT_TRUE(kit->IsRemoved());
    EXPECT_EQ(player->m_health, 50.0f);
    EXPECT_NEAR(player->GetWorldPosition().y, 0.0f, 0.05f); // on the ground once the box went
}

TEST_F(ItemsTest, StandingOnABoxCollectsItWithoutATouch) {
    // The move's ground probe may set the player down on a box and report
    // it only as the ground.
    ItemBase* kit = Item("kit", Vec3{0.0f, 0.3f, 0.0f});
    // The player's height of 0.6 is exactly the top of the box, whose centre is at 0.3. No frames
    // are run: the standing report is made by hand, so the pickup can't come from a collision.
    PlayerCharacter* player = Player(Vec3{0.0f, 0.6f, 0.0f}, 40.0f);
    ASSERT_TRUE(kit && player);
    player->OnStandOn(kit, 1.0f, Vec3{0.0f, 0.6f, 0.0f});
    EXPECT_TRUE(kit->IsRemoved());
    EXPECT_EQ(player->m_health, 50.0f);
    player->OnStandOn(kit, 1.0f, Vec3{0.0f, 0.6f, 0.0f}); // a removed item gives nothing more
    EXPECT_EQ(player->m_health, 50.0f);
}

TEST_F(ItemsTest, APlayerWalkingIntoABoxPicksItUp) {
    ItemBase* kit = Item("kit", Vec3{1.0f, 0.3f, 0.0f});
    PlayerCharacter* player = Player(Vec3{}, 40.0f);
    ASSERT_TRUE(kit && player);
    Frames(*player, 3); // settled
    // The near side of the box is at x = 0.7. Twenty pushes of 0.1 amount to 2 units, more than
    // enough to reach it, and the loop stops as soon as the kit is gone so that the player isn't
    // pushed further.
    for (int32_t i = 0; i < 20 && !kit->IsRemoved(); ++i) {
        player->m_addDisplacement = Vec3{0.1f, 0.0f, 0.0f};
        Frames(*player, 1);
    }
    EXPECT_TRUE(kit->IsRemoved());
    EXPECT_EQ(player->m_health, 50.0f);
}

TEST_F(ItemsTest, ABreakablesDroppedItemIsARealItemThePlayerCollects) {
    PlayerCharacter* player = Player(Vec3{}, 50.0f);
    auto* crate = Spawn<ai::BreakableEntity>("crate", "crate");
    ASSERT_TRUE(player && crate);
    crate->SetPos(Vec3{4.0f, 0.5f, 0.0f});
    // The crate's drop_chance of 1 makes the drop certain, so the test needs no seed.
    crate->Break();
    ItemBase* dropped = nullptr;
    const ai::EntityList& all = m_container->GetAllEntities();
    // The dropped item is looked for in the world's list. The cast gives null for entities that
    // are not items, such as the player, so the first hit is the drop.
    for (int32_t i = 0; i < all.GetCount() && dropped == nullptr; ++i) dropped = ItemBase::Cast(all.GetAt(i));
    ASSERT_NE(dropped, nullptr);
    EXPECT_STREQ(dropped->GetDefName(), "kit");
    ASSERT_NE(dropped->m_physicsObject, nullptr);
    // The Item helper was not used for this one, so its static body has to come from the drop
    // itself.
    EXPECT_TRUE(dropped->m_physicsObject->IsStatic());
    EXPECT_TRUE(dropped->OnTouched(player));
    EXPECT_EQ(player->m_health, 60.0f);
}

TEST_F(ItemsTest, ItemPrecachingThroughTheWorldsServicesNamesAnUnknownDef) {
    ai::GetGameEntityServices().PrecacheItemDef("no_such_item");
    EXPECT_EQ(ErrorsWith("PrecacheItemDef: Failed to find EntityDef 'no_such_item'"), 1);
    // Two defs that exist follow the unknown one. The last check searches for the bare function
    // name, so an error of any wording from that function would raise the count above 1.
    ai::GetGameEntityServices().PrecacheItemDef("adapting");
    ai::GetGameEntityServices().PrecacheItemDef("kit");
    EXPECT_EQ(ErrorsWith("PrecacheItemDef"), 1);
}

} // namespace
} // namespace kyv::game
