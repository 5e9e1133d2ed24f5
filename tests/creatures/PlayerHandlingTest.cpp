// The rest of the on-foot player's weapon handling over a small player model
// (bones for the hands and the weapons, one hit box) and a blade model for
// its weapons: the give helpers (one sword, firearms with a full clip that
// leave the pool alone), the console's give command on a real player,
// finishing a pick-up, the throw bone, the grenades spawned and let go (a
// one-bone grenade model with a box collision model), allowing and
// forbidding abilities, and taking and leaving a turret.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "PlayerTestModel.h"
#include "core/CommandBuffer.h"
#include "core/ConsoleCommand.h"
#include "core/Kernel.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/Grenade.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/WeaponBase.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "render/CollisionModelService.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "support/TempDataFolder.h"
#include "tools/mdpgen/MdpGen.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/game/OnFootPlayer.h"
#include "world/script/GameCommands.h"

namespace kyv::game {
namespace {

// The three player defs differ in throw_bone: one names a bone the model has, one names none, and
// one names 'tail', which kHandlingTestBones lacks. The two sword defs share class and model, so
// only the def name tells them apart. clip_size must agree with the clips the firearm test
// expects, 30 and 6.
constexpr const char* kHandlingTestDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter', model = 'models/test/player', health = 100, throw_bone = "
    "'hand_l' },"
    " player_plain = { class = 'PlayerCharacter', model = 'models/test/player', health = 100 },"
    " player_odd_bone = { class = 'PlayerCharacter', model = 'models/test/player', throw_bone = 'tail' },"
    " Weapons_Sword = { class = 'MeleeWeaponBase', model = 'models/test/blade' },"
    " other_sword = { class = 'MeleeWeaponBase', model = 'models/test/blade' },"
    // Empty clips: a clip left empty in hand would reload from the pool.
    " Weapons_AKM = { class = 'WeaponAKM', model = 'models/test/blade', clip_size = 30, default_ammo = 0,"
    "   bind_bone = 'LP_left' },"
    " Weapons_Shotgun = { class = 'WeaponShotgun', model = 'models/test/blade', clip_size = 6,"
    "   default_ammo = 0, bind_bone = 'LP_left' },"
    " HandGrenade = { class = 'HandGrenade', model = 'models/test/grenade', countdown = 5 },"
    " RollingGrenade = { class = 'RollingGrenade', model = 'models/test/grenade', countdown = 5 },"
    " plain = { class = 'BaseEntity' },"
    "}";

// The order matters: the turret test puts its hit box on bone 1 and calls it LP_right, which is
// index 1 here. SetUp passes the count 5 by hand, so a bone added here needs that number changed
// too.
constexpr const char* kHandlingTestBones[] = {"root", "LP_right", "LP_left", "hand_l", "Fire_01"};

// Keeps the parameters of the kernel events of the ids it is told.
class HandlingEventLog final : public KernelModule {
public:
    // The Dispatch before AddModule delivers whatever earlier code left in the queue while this
    // log is not yet listening, so the first Take starts from nothing old.
    explicit HandlingEventLog(std::vector<int32_t> ids) : m_ids(std::move(ids)) {
        CreateKernel(); // nothing when the program made it already
        GetKernel()->Dispatch();
        m_slot = GetKernel()->AddModule(this);
        for (int32_t id : m_ids) GetKernel()->Subscribe(m_slot, id);
    }
    // Logs are locals of a test, so the slot has to be given back here; otherwise the kernel would
    // keep a pointer to a dead object.
    ~HandlingEventLog() override { GetKernel()->RemoveModule(m_slot); }
    // Each event becomes a row of three numbers, id first and then both parameters cut to 32 bits,
    // so tests can compare whole lists with plain vectors.
    bool HandleEvent(const KernelEvent& event) override {
        m_heard.push_back({event.id, int32_t(event.param1), int32_t(event.param2)});
        return true;
    }
    // Delivers what was posted; answers what came since the last call.
    std::vector<std::vector<int32_t>> Take() {
        // Posted events wait in the kernel's queue, so they must be dispatched before m_heard is
        // read. The swap then hands the rows out and leaves m_heard empty for the next call.
        GetKernel()->Dispatch();
        std::vector<std::vector<int32_t>> heard;
        heard.swap(m_heard);
        return heard;
    }
    std::vector<int32_t> m_ids;
    int32_t m_slot = -1;
    std::vector<std::vector<int32_t>> m_heard;
};

// Fixture that writes small models into a temporary data folder, builds the creature world over
// them and spawns one player. Its helpers spawn further entities, count them by def, read the
// queued console text and run the give command, so the tests can work on real entities rather than
// stand-alone objects.
class PlayerHandlingTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kHandlingTestDefs; }

    // The steps depend on each other: the model files must lie in the folder before it is indexed,
    // and the model manager must exist before the player is spawned from them. A failed ASSERT
    // leaves SetUp early, gtest then skips the test body but still calls TearDown, which therefore
    // has to cope with a half-built state.
    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_player_handling"));
        std::filesystem::create_directories(m_data.Data() + "/models/test");
        WriteModel("player", kHandlingTestBones, 5);
        const char* bladeBones[] = {"root", "tip"};
        WriteModel("blade", bladeBones, 2);
        const char* grenadeBones[] = {"root"};
        WriteModel("grenade", grenadeBones, 1);
        mdpgen::ModelDesc body;
        std::string error;
        // The grenade model gets a collision file of the same name beside it, a single box on its
        // only bone. The throwing test needs it, because it reads the velocity from the grenade's
        // physics object.
        ASSERT_TRUE(mdpgen::ParseDescription("body root\nbox 0.1 0.1 0.1\n", &body, &error)) << error;
        m_data.Put("models/test/grenade.mdp", mdpgen::EncodeMdpFile(body));
        ASSERT_TRUE(m_data.Index());
        // Static because only the address is handed over; a plain local would be gone once SetUp
        // returns, while models are still loaded and released during the test.
        static const CollisionModelHooks hooks{&LoadCollisionModelImage, &ReleaseCollisionModelImage};
        SetCollisionModelHooks(&hooks);
        ASSERT_NE(ModelManager::Create(), nullptr);
        CreatureWorldTest::SetUp();
        // A failed ASSERT inside the base's SetUp returns only from that function, so without this
        // check the code below would run on an unfinished world.
        if (HasFatalFailure()) return;
        GetGameTimer().SetGameTime(10.0f);
        // The turret tests compare the whole buffer text with an exact string, so a command left
        // by an earlier test would make them fail.
        GetCommandBuffer().Clear();
        ai::RegisterGameConsoleCommands();
        m_player = NewPlayer();
        ASSERT_NE(m_player, nullptr);
    }
    // Pending commands and events are cleared while the world still stands, then the world goes,
    // and only then the things it used. The collision hooks stay set until the model manager is
    // destroyed, since they hold the release function, and the folder is removed after the file
    // server has shut down.
    void TearDown() override {
        GetCommandBuffer().Clear();
        if (GetKernel() != nullptr) GetKernel()->Dispatch();
        CreatureWorldTest::TearDown();
        PhysicsWorld::FreeDeletedObjects();
        // The manager is missing when SetUp failed before creating it, and TearDown runs in that
        // case as well.
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        SetCollisionModelHooks(nullptr);
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // Only a pointer to the names arrives here, so count must not exceed the length of the
    // caller's array.
    void WriteModel(const char* name, const char* const* bones, size_t count) {
        test::WriteChainModel(m_data.Data(), name, bones, count);
    }

    // A new player (the current and installed one from then on).
    PlayerCharacter* NewPlayer(const char* def = "player") {
        // m_player is not changed by this: after a test calls it, m_player still points to the
        // player from SetUp, while the give command acts on the new one. The generated name lets
        // several players of one def live side by side.
        return Spawn<PlayerCharacter>(def, m_container->GenerateUniqueName(def));
    }
    ai::BaseEntity* New(const char* def) { return Spawn(def, m_container->GenerateUniqueName(def)); }

    // Live entities of a def (removed ones left out).
    int32_t CountLive(const char* defName) const {
        // Removed entities can still be in the container's list, hence the IsRemoved test. Def
        // names are compared as text, and entities without one are passed over.
        const ai::EntityList& all = m_container->GetAllEntities();
        int32_t count = 0;
        for (int32_t i = 0; i < all.GetCount(); ++i) {
            const ai::BaseEntity* entity = all.GetAt(i);
            const char* name = entity->GetDefName();
            if (!entity->IsRemoved() && name != nullptr && std::strcmp(name, defName) == 0) ++count;
        }
        return count;
    }
    // Answers an empty string for no entity as well as for one without a def name, so a table can
    // write \"\" for an empty hand and compare it with EXPECT_STREQ.
    static const char* DefOf(const ai::BaseEntity* entity) {
        const char* name = entity != nullptr ? entity->GetDefName() : nullptr;
        return name != nullptr ? name : "";
    }
    static bool IsHidden(const ai::BaseEntity* entity) { return (entity->m_flags & ai::kEntityHidden) != 0; }
    // Returns a copy of exactly the buffer's length, so the result does not depend on a terminator
    // and outlives a later Clear.
    static std::string CommandText() {
        return std::string(GetCommandBuffer().GetText(), GetCommandBuffer().GetLength());
    }
    // Calls the handler directly with the tokens of the whole line, command name included. The
    // line never passes through the command buffer. The ASSERT ends only this helper, not the test
    // that called it.
    static void Give(const char* line) {
        const ArgTokens args(line);
        ConsoleCommand* command = FindCommand("give");
        ASSERT_NE(command, nullptr);
        command->m_handler(args);
    }

    test::TempDataFolder m_data;
    // Set by SetUp and not owned here; the tests never delete it.
    PlayerCharacter* m_player = nullptr;
};

// --- The give helpers ------------------------------------------------------------------

TEST_F(PlayerHandlingTest, GivingTheSwordTwiceKeepsTheFirstSword) {
    MeleeWeaponBase* first = GiveSword(*m_player);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_player->GetMeleeWeapon(), first);
    // The same pointer and a live count of 1 together show that the second call spawns nothing,
    // rather than spawning a sword and throwing it away.
    EXPECT_EQ(GiveSword(*m_player), first);
    EXPECT_EQ(CountLive("Weapons_Sword"), 1);
    EXPECT_TRUE(m_player->m_meleeMode);
    // Index 0 is the melee slot; the firearm test below expects 1 after a firearm is given.
    EXPECT_EQ(m_player->m_curWeaponIdx, 0);

    // A sword of another def is replaced (and dropped); a player that
    // carries no melee weapon gets none.
    auto* other = MeleeWeaponBase::Cast(New("other_sword"));
    ASSERT_NE(other, nullptr);
    m_player->SetMeleeWeapon(other);
    MeleeWeaponBase* second = GiveSword(*m_player);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, other);
    EXPECT_EQ(other->GetParent(), nullptr);
    // The hand is emptied after the flag is cleared, so a sword still held cannot be what
    // GiveSword answers; the null result has to come from the flag.
    m_player->m_useMeleeWeapon = false;
    m_player->SetMeleeWeapon(nullptr);
    EXPECT_EQ(GiveSword(*m_player), nullptr);
    EXPECT_EQ(m_player->GetMeleeWeapon(), nullptr);
}

TEST_F(PlayerHandlingTest, AGivenFirearmComesWithAFullClipAndLeavesThePoolAlone) {
    // Holds the def expected in the hand, the helper to call, the ammo pool of that weapon type
    // and the clip size written in the defs.
    struct Case {
        const char* def;
        WeaponBase* (*give)(PlayerCharacter&);
        int32_t type, clip;
    };
    const Case cases[] = {
        {"Weapons_AKM", &GiveAKM, WeaponBase::kTypeRifle, 30},
        {"Weapons_Shotgun", &GiveShotgun, WeaponBase::kTypeShotgun, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        // 40 is more than either clip, so a clip filled from the pool would show: the pool would
        // fall to 10 for the rifle (40 - 30) or to 34 for the shotgun (40 - 6).
        m_player->m_ammo[c.type] = 40;
        WeaponBase* given = c.give(*m_player);
        ASSERT_NE(given, nullptr);
        EXPECT_STREQ(DefOf(given), c.def);
        EXPECT_EQ(m_player->GetRangedWeapon(), given);
        EXPECT_EQ(given->m_ammoLeft, c.clip);
        EXPECT_EQ(m_player->m_ammo[c.type], 40);
        EXPECT_FALSE(m_player->m_wantReload);
        // Giving a firearm also selects it, index 1 being the ranged slot.
        EXPECT_EQ(m_player->m_curWeaponIdx, 1);
        // Given again: the one in hand stays, with what its clip holds.
        given->SetAmmo(2);
        // With 2 rounds left, a helper that refilled or replaced the weapon would show 30 or 6
        // here instead.
        EXPECT_EQ(c.give(*m_player), given);
        EXPECT_EQ(given->m_ammoLeft, 2);
        EXPECT_EQ(CountLive(c.def), 1);
    }
    // The shotgun replaced the rifle, which lies free again.
    EXPECT_STREQ(DefOf(m_player->GetRangedWeapon()), "Weapons_Shotgun");
    // A player without firearms (hand shots) gets none.
    m_player->m_useRangedWeapon = false;
    // Emptied for the same reason as in the sword test: a shotgun still in the hand must not be
    // mistaken for a given one.
    m_player->SetRangedWeapon(nullptr);
    EXPECT_EQ(GiveAKM(*m_player), nullptr);
    EXPECT_EQ(GiveShotgun(*m_player), nullptr);
    EXPECT_EQ(m_player->GetRangedWeapon(), nullptr);
}

// --- The console's give ------------------------------------------------------------------

TEST_F(PlayerHandlingTest, GiveHandsTheLivingPlayerWhatItsArgumentNames) {
    // Each row states the full outcome of one line, so things that must stay untouched are checked
    // too. An empty firearm means no ranged weapon, and abilities is the expected bit mask, where
    // 0x7F is bits 0 to 6.
    struct Case {
        const char* line;
        bool sword;
        const char* firearm;
        bool ammo, energy;
        int32_t grenades, abilities;
    };
    // The rows with capitals show that the argument is matched without regard to case. An unknown
    // word and a missing argument must change nothing at all.
    const Case cases[] = {
        {"give all", true, "Weapons_AKM", true, true, 10, 0x7F},
        {"give All", true, "Weapons_AKM", true, true, 10, 0x7F},
        {"give ammo", false, "", true, false, 0, 0},
        {"give energy", false, "", false, true, 0, 0},
        {"give grenades", false, "", false, false, 10, 0},
        {"give akm", false, "Weapons_AKM", false, false, 0, 0},
        {"give AKM", false, "Weapons_AKM", false, false, 0, 0},
        {"give sword", true, "", false, false, 0, 0},
        {"give SHOTGUN", false, "Weapons_Shotgun", false, false, 0, 0},
        {"give abilities", false, "", false, false, 0, 0x7F},
        {"give rocket", false, "", false, false, 0, 0},
        {"give", false, "", false, false, 0, 0},
    };
    HandlingEventLog events({kEventPlayerAbility});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh player for each row keeps gifts from adding up. It becomes the installed player,
        // which is the one the command looks for.
        PlayerCharacter* player = NewPlayer();
        ASSERT_NE(player, nullptr);
        // The two values are chosen so that the three outcomes differ: 5 means energy was left
        // alone, 40 means it was filled to this maximum, and 100 means evolution raised the
        // maximum first.
        player->m_maxEnergy = 40.0f;
        player->m_energy = 5.0f;
        Give(c.line);
        EXPECT_EQ(player->GetMeleeWeapon() != nullptr, c.sword);
        EXPECT_STREQ(DefOf(player->GetRangedWeapon()), c.firearm);
        // Every pool is checked, so filling only the pool of one weapon type would fail.
        for (int32_t type = 0; type < PlayerCharacter::kAmmoPools; ++type)
            EXPECT_EQ(player->GetAmmoPool(type), c.ammo ? player->GetAmmoCapacity(type) : 0) << type;
        // Allowing evolution gives its capacity (the default 100) and a full bar.
        EXPECT_FLOAT_EQ(player->m_energy, (c.abilities & 0x20) != 0 ? 100.0f : c.energy ? 40.0f : 5.0f);
        EXPECT_EQ(player->m_grenadeCount, c.grenades);
        EXPECT_EQ(player->m_alowedAbilities, c.abilities);
        // Delivers and drops the ability events of this row, so the queue does not grow from one
        // row to the next.
        events.Take();
    }
}

TEST_F(PlayerHandlingTest, GiveAllKeepsTheRifleInHandAndNeverGivesTheShotgun) {
    // The rifle is given before the command, so the pointer comparison below can tell a kept rifle
    // from a new one of the same def.
    WeaponBase* rifle = GiveAKM(*m_player);
    ASSERT_NE(rifle, nullptr);
    Give("give all");
    EXPECT_EQ(m_player->GetRangedWeapon(), rifle);
    EXPECT_EQ(CountLive("Weapons_AKM"), 1);
    EXPECT_EQ(CountLive("Weapons_Shotgun"), 0);
    EXPECT_NE(m_player->GetMeleeWeapon(), nullptr);

    // A dead player and no player get nothing.
    PlayerCharacter* dead = NewPlayer();
    ASSERT_NE(dead, nullptr);
    // The player stays installed and only the dead flag is set, so that flag alone must stop the
    // command. The qualified name reaches the entity's own flags even where a derived class has a
    // member of the same name.
    dead->ai::BaseEntity::m_flags |= ai::kEntityDead;
    Give("give all");
    EXPECT_EQ(dead->GetMeleeWeapon(), nullptr);
    EXPECT_EQ(dead->m_grenadeCount, 0);
    ai::SetOnFootPlayer(nullptr);
    // Brought back to life after being uninstalled, so this time the missing installed player is
    // the only reason left for getting nothing.
    dead->ai::BaseEntity::m_flags &= uint8_t(~ai::kEntityDead);
    Give("give all");
    EXPECT_EQ(dead->GetMeleeWeapon(), nullptr);
    EXPECT_EQ(dead->m_alowedAbilities, 0);
}

// --- Picking up, the throw bone -----------------------------------------------------------

TEST_F(PlayerHandlingTest, AFinishedPickUpPutsTheWeaponBeingPickedUpIntoTheHand) {
    // The first two flags are the player's state going in, removed takes the firearm out of the
    // world beforehand, and the last two say which of the entities must end up in the hand.
    struct Case {
        const char* name;
        bool ranged, melee; // the picking-up flags
        const char* rangedDef;
        const char* meleeDef;
        bool removed;
        bool rangedInHand, meleeInHand;
    };
    // With both flags set the firearm wins and the sword is left waiting. A removed weapon or one
    // of the wrong class is refused, yet the pending pointer is still cleared, so a failed pick-up
    // does not linger.
    const Case cases[] = {
        {"a firearm", true, false, "Weapons_AKM", "Weapons_Sword", false, true, false},
        {"a sword", false, true, "Weapons_AKM", "Weapons_Sword", false, false, true},
        {"both flags: the firearm", true, true, "Weapons_AKM", "Weapons_Sword", false, true, false},
        {"a weapon gone meanwhile", true, false, "Weapons_AKM", "Weapons_Sword", true, false, false},
        {"a sword where a firearm belongs", true, false, "Weapons_Sword", "Weapons_Sword", false, false,
         false},
        {"nothing picked up", false, false, "Weapons_AKM", "Weapons_Sword", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerCharacter* player = NewPlayer();
        ASSERT_NE(player, nullptr);
        ai::BaseEntity* ranged = New(c.rangedDef);
        ai::BaseEntity* melee = New(c.meleeDef);
        ASSERT_TRUE(ranged != nullptr && melee != nullptr);
        // Removed before it is stored as the pending weapon, which is the state left when a weapon
        // vanishes while the player is still reaching for it.
        if (c.removed) ranged->Remove();
        player->m_isPickingUpRanged = c.ranged;
        player->m_isPickingUpMelee = c.melee;
        player->m_newRangedWeapon = ranged;
        player->m_newMeleeWeapon = melee;
        player->FinishWeaponPickUp();
        EXPECT_EQ(player->GetRangedWeapon() == ranged, c.rangedInHand);
        EXPECT_EQ(player->GetMeleeWeapon() == melee, c.meleeInHand);
        // The pointer of the finished kind is cleared, the other kept.
        EXPECT_EQ(player->m_newRangedWeapon == nullptr, c.ranged);
        // For the row with both flags, !true && true is false, so the melee pointer must survive;
        // for the sword row, !false && true is true, so it must be cleared.
        EXPECT_EQ(player->m_newMeleeWeapon == nullptr, !c.ranged && c.melee);
        // The state clears the flags, not the pick-up.
        EXPECT_EQ(player->m_isPickingUpRanged, c.ranged);
    }
}

TEST_F(PlayerHandlingTest, TheThrowBoneIsTheDefsOrTheRightHands) {
    EXPECT_EQ(m_player->GetThrowBone(), m_player->FindBone("hand_l"));
    PlayerCharacter* plain = NewPlayer("player_plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetThrowBone(), plain->FindBone("LP_right"));
    PlayerCharacter* odd = NewPlayer("player_odd_bone");
    ASSERT_NE(odd, nullptr);
    // A throw bone that the model lacks gives -1; it does not fall back to the right hand, as a
    // def without throw_bone does.
    EXPECT_EQ(odd->GetThrowBone(), -1);
}

TEST_F(PlayerHandlingTest, GrenadesAreSpawnedOfTheirOwnClassMadeAtRunTime) {
    // The spawn helpers take no def name, so the names read back below show that each one picks
    // its own def.
    HandGrenade* hand = SpawnHandGrenade();
    RollingGrenade* rolling = SpawnRollingGrenade();
    ASSERT_TRUE(hand != nullptr && rolling != nullptr);
    EXPECT_STREQ(DefOf(hand), "HandGrenade");
    EXPECT_STREQ(DefOf(rolling), "RollingGrenade");
    EXPECT_NE(hand->m_flags & ai::kEntityRuntime, 0);
    EXPECT_NE(rolling->m_flags & ai::kEntityRuntime, 0);
}

TEST_F(PlayerHandlingTest, AThrownHandGrenadeCostsOneAndARolledOneNone) {
    // count and countAfter are the grenades carried before and after the release, and velocity is
    // the expected start velocity in world space.
    struct Case {
        const char* name;
        bool rolling;
        float aimPitch;
        int32_t count, countAfter;
        Vec3 velocity; // the player faces -z
    };
    // A throw leaves at speed 15, lifted 15 degrees above the aim. Aimed level that is 15 * sin 15
    // = 3.88 up and 15 * cos 15 = 14.49 forward; aimed 30 up it is 45 degrees, so 10.61 each way.
    // A roll goes flat at speed 10 whatever the aim.
    const float s15 = std::sin(15.0f * 3.14159265f / 180.0f), c15 = std::cos(15.0f * 3.14159265f / 180.0f);
    const float s45 = std::sqrt(0.5f);
    // In the third row the count is already 0: the grenade in the hand still flies and the count
    // stays 0 instead of going to -1.
    const Case cases[] = {
        {"thrown level: 15 degrees up", false, 0.0f, 3, 2, Vec3{0.0f, 15.0f * s15, -15.0f * c15}},
        {"thrown aiming 30 up: 45 up", false, 30.0f, 1, 0, Vec3{0.0f, 15.0f * s45, -15.0f * s45}},
        {"thrown with none counted", false, 0.0f, 0, 0, Vec3{0.0f, 15.0f * s15, -15.0f * c15}},
        {"rolled along the facing", true, 30.0f, 3, 3, Vec3{0.0f, 0.0f, -10.0f}},
    };
    m_player->SetPosDir(Vec3{0.0f, 0.0f, -1.0f}, Vec3{0.0f, 1.0f, 0.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both branches are cast because the conditional operator needs one common type, and
        // pointers to two sibling classes do not convert to each other.
        BaseGrenade* grenade = c.rolling ? static_cast<BaseGrenade*>(SpawnRollingGrenade())
                                         : static_cast<BaseGrenade*>(SpawnHandGrenade());
        ASSERT_NE(grenade, nullptr);
        // Puts the grenade into the hand as it is before a throw. The position is read only after
        // binding, so it is the hand's place that the release must keep.
        ai::BaseEntity::BindChildToBone(m_player->GetThrowBone(), grenade, m_player);
        ASSERT_EQ(grenade->GetParent(), m_player);
        const Vec3 place = grenade->GetWorldPosition();
        // The player refers to the grenade by id, not by pointer, so the release has to look the
        // entity up and check what it finds.
        m_player->m_grenade = grenade->m_id;
        m_player->m_grenadeCount = c.count;
        m_player->m_currentAimPitch = c.aimPitch;
        m_player->ReleaseGrenade();
        EXPECT_TRUE(m_player->m_grenade.IsNone());
        EXPECT_EQ(m_player->m_grenadeCount, c.countAfter);
        // Out of the hand where it was, flying.
        EXPECT_EQ(grenade->GetParent(), nullptr);
        const Vec3 at = grenade->GetWorldPosition();
        EXPECT_NEAR((at - place).Length(), 0.0f, 1e-4f);
        ASSERT_NE(grenade->m_physicsObject, nullptr);
        const Vec3 velocity = grenade->m_physicsObject->GetLinearVelocity();
        EXPECT_NEAR(velocity.x, c.velocity.x, 1e-3f);
        EXPECT_NEAR(velocity.y, c.velocity.y, 1e-3f);
        EXPECT_NEAR(velocity.z, c.velocity.z, 1e-3f);
        EXPECT_GT(grenade->m_detonateCountdown, 0.0f);
        // Only the roll turns the grenade to the player's facing and sets its model's controller 0
        // to 2.
        if (c.rolling) {
            ASSERT_NE(grenade->m_modelInstance, nullptr);
            EXPECT_FLOAT_EQ(grenade->m_modelInstance->GetControllerValue(0), 2.0f);
            EXPECT_NEAR(grenade->GetDir().z, -1.0f, 1e-4f);
        }
    }
    // Nothing named, or no grenade named: nothing.
    m_player->m_grenadeCount = 3;
    m_player->m_grenade = ai::kNoEntity;
    m_player->ReleaseGrenade();
    // This id belongs to a living entity that is no grenade. The release must take no grenade off
    // the count and, unlike after a real throw, must leave the id where it is.
    m_player->m_grenade = New("plain")->m_id;
    m_player->ReleaseGrenade();
    EXPECT_EQ(m_player->m_grenadeCount, 3);
    EXPECT_FALSE(m_player->m_grenade.IsNone());
}

// --- Abilities ---------------------------------------------------------------------------

TEST_F(PlayerHandlingTest, AllowingAndForbiddingAnAbilityPostsOnlyChanges) {
    // The fields up to wantBlocking describe the call and the state before it, apart from after,
    // event and the three After fields, which are the expected result.
    struct Case {
        const char* name;
        int32_t ability;
        bool allowed;
        int32_t before;
        bool rage, alienView, wantBlocking;
        int32_t after;
        bool event;
        bool rageAfter, alienViewAfter, wantBlockingAfter;
    };
    const int32_t all = 0x7F;
    // Ability n is bit 1 << n, so 5 is 0x20 and forbidding 1 turns 0x7F into 0x7D. Forbidding ends
    // only the mode that belongs to the ability. Bit 31 is still valid, but -1 and 32 must be
    // refused, as shifting a 32-bit value by such a count is undefined in C++.
    const Case cases[] = {
        {"allow evolution", 5, true, 0, false, false, false, 0x20, true, false, false, false},
        {"allowed already", 5, true, 0x20, false, false, false, 0x20, false, false, false, false},
        {"forbidden already", 0, false, 0, false, false, false, 0, false, false, false, false},
        {"forbid rage while it runs", 1, false, all, true, true, true, all & ~0x2, true, false, true, true},
        {"forbid the alien view while on", 2, false, all, true, true, true, all & ~0x4, true, true, false,
         true},
        {"forbid the shield while blocking", 3, false, all, true, true, true, all & ~0x8, true, true, true,
         false},
        {"forbid swarm isolate: the rest runs", 4, false, all, true, true, true, all & ~0x10, true, true,
         true, true},
        {"the word's last bit", 31, true, 0, false, false, false, int32_t(0x80000000u), true, false, false,
         false},
        {"no bit -1", -1, true, 0, false, false, false, 0, false, false, false, false},
        {"no bit 32", 32, true, 0, false, false, false, 0, false, false, false, false},
    };
    HandlingEventLog events({kEventPlayerAbility, kEventPlayerRageStopped});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is written straight into the fields, so setting up a row neither posts events
        // nor runs the code under test.
        m_player->m_alowedAbilities = c.before;
        m_player->rageMode = c.rage;
        m_player->m_alienView = c.alienView;
        m_player->m_wantBlocking = c.wantBlocking;
        events.Take();
        m_player->SetAbilityAllowed(c.ability, c.allowed);
        EXPECT_EQ(m_player->m_alowedAbilities, c.after);
        EXPECT_EQ(m_player->rageMode, c.rageAfter);
        EXPECT_EQ(m_player->m_alienView, c.alienViewAfter);
        EXPECT_EQ(m_player->m_wantBlocking, c.wantBlockingAfter);
        std::vector<std::vector<int32_t>> expected;
        // The lists are compared in order, so the end of rage must be posted before the ability
        // change. A row without a change expects an empty list, which makes a needless event a
        // failure.
        if (c.rage && !c.rageAfter) expected.push_back({kEventPlayerRageStopped, 0, 0});
        if (c.event) expected.push_back({kEventPlayerAbility, c.ability, c.allowed ? 1 : 0});
        EXPECT_EQ(events.Take(), expected);
    }
}

// --- Turrets -----------------------------------------------------------------------------

TEST_F(PlayerHandlingTest, ATurretTakenHidesThePlayerAndIsLeftOnlyAfterTheDelay) {
    // One hit box on the right hand.
    RenderModel* model = ModelManager::Instance()->Get("models/test/player");
    ASSERT_NE(model, nullptr);
    model->hitBoxes[0].bone = 1;
    model->hitBoxes[0].boneName = "LP_right";
    for (int32_t axis = 0; axis < 3; ++axis) model->hitBoxes[0].extents[axis] = 0.1f;
    model->hitBoxCount = 1;
    m_player->CreateHitBoxes(nullptr);
    ASSERT_EQ(m_player->GetHitBoxCount(), 1);
    // A lambda rather than a stored value, because the group is read again after each step: shield
    // at first, no collision in the turret, shield again afterwards.
    const auto hitBoxGroup = [this] { return m_player->GetHitBox(0).body->GetCollisionGroup(); };
    ASSERT_EQ(hitBoxGroup(), kPhysicsGroupShield);

    // The rifle is given last, so the player is in ranged mode; the checks after leaving the
    // turret rely on that.
    MeleeWeaponBase* sword = GiveSword(*m_player);
    WeaponBase* rifle = GiveAKM(*m_player);
    ASSERT_TRUE(sword != nullptr && rifle != nullptr);
    ai::BaseEntity* turret = New("plain");
    ai::BaseEntity* other = New("plain");
    ASSERT_TRUE(turret != nullptr && other != nullptr);
    // Rage mode runs (entered from the rifle); mounting switches it off.
    m_player->rageMode = true;
    m_player->m_weaponIdxBeforeRage = 1;
    // Set so that its clearing can be seen; the event with -1 below reports that there is no
    // longer anything to use.
    m_player->m_wouldBeUsedEntity = other->m_id;
    HandlingEventLog events({kEventPlayerUseTarget});

    m_player->TakeTurret(turret);
    EXPECT_EQ(m_player->GetTurret(), turret);
    EXPECT_FALSE(m_player->rageMode);
    // The whole text is compared, so any further command queued by mounting would fail the test.
    EXPECT_EQ(CommandText(), "\nset cam_mode 8\n");
    EXPECT_EQ(hitBoxGroup(), kPhysicsGroupNoCollision);
    EXPECT_FALSE(m_player->IsCollisionEnabled());
    EXPECT_TRUE(IsHidden(m_player));
    EXPECT_TRUE(IsHidden(sword));
    EXPECT_TRUE(IsHidden(rifle));
    EXPECT_TRUE(m_player->m_wouldBeUsedEntity.IsNone());
    EXPECT_EQ(events.Take(), (std::vector<std::vector<int32_t>>{{kEventPlayerUseTarget, -1, 0}}));
    EXPECT_FLOAT_EQ(m_player->m_turretUsingDelay, 0.2f);

    // A second turret is not taken; within the delay the first is not left.
    GetCommandBuffer().Clear();
    m_player->TakeTurret(other);
    EXPECT_EQ(m_player->GetTurret(), turret);
    // Shorter than the 0.2 that mounting sets but still above zero, so the refusal depends on the
    // delay not having run out, not on its full length.
    m_player->m_turretUsingDelay = 0.05f;
    m_player->LeaveTurret();
    EXPECT_EQ(m_player->GetTurret(), turret);
    EXPECT_EQ(CommandText(), "");
    EXPECT_EQ(hitBoxGroup(), kPhysicsGroupNoCollision);

    // The delay is set to zero by hand, so no player update has to run between mounting and
    // leaving.
    m_player->m_turretUsingDelay = 0.0f;
    m_player->LeaveTurret();
    EXPECT_EQ(m_player->GetTurret(), nullptr);
    EXPECT_EQ(CommandText(), "\nset cam_mode 6\n");
    EXPECT_EQ(hitBoxGroup(), kPhysicsGroupShield);
    EXPECT_TRUE(m_player->IsCollisionEnabled());
    EXPECT_FALSE(IsHidden(m_player));
    EXPECT_FALSE(m_player->m_meleeMode);
    EXPECT_FALSE(IsHidden(rifle)); // ranged mode: the rifle is shown
    // Leaving must not simply show everything again: the weapon that is not in use stays hidden.
    EXPECT_TRUE(IsHidden(sword));
}

TEST_F(PlayerHandlingTest, NoTurretIsTakenWhileFiringOrHitting) {
    struct Case {
        const char* name;
        bool firing, hitting, removed, none;
    };
    const Case cases[] = {
        {"firing", true, false, false, false},
        {"hitting", false, true, false, false},
        {"a removed turret", false, false, true, false},
        {"no turret", false, false, false, true},
    };
    // All rows share m_player. That works because each row writes both flags anew and a correct
    // refusal leaves no turret behind for the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetCommandBuffer().Clear();
        ai::BaseEntity* turret = New("plain");
        ASSERT_NE(turret, nullptr);
        if (c.removed) turret->Remove();
        m_player->m_isFiring = c.firing;
        m_player->m_isHitting = c.hitting;
        m_player->TakeTurret(c.none ? nullptr : turret);
        // A refusal must have no side effects: collision, visibility and the camera command stay
        // as they were, not just the turret.
        EXPECT_EQ(m_player->GetTurret(), nullptr);
        EXPECT_TRUE(m_player->IsCollisionEnabled());
        EXPECT_FALSE(IsHidden(m_player));
        EXPECT_EQ(CommandText(), "");
    }
}

} // namespace
} // namespace kyv::game
