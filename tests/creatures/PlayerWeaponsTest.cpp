// The on-foot player's weapon handling over a small player model (bones for
// the hands, a foot and the weapons' bind bones), a blade model for the
// sword and the rifle and a shield: the grenades and the ammunition pools,
// the weapons put into the hand and dropped, the two modes and their
// kernel event, the weapon selection and its refusals, the fire request
// with an empty clip, the lowering, the fade-in, the shield block, ending
// every swing, leaving a turret, the def's melee list and weapon keys, the
// starting weapons and the spawn helpers.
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
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/Firearms.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/Shield.h"
#include "creatures/weapons/SlashTail.h"
#include "creatures/weapons/WeaponBase.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace kyv::game {
namespace {

// Spawns one player in a small test world and calls its weapon methods directly, then checks what
// they leave behind: fields, entity flags, bones, log lines, kernel events and command text. The
// defs below feed both the spawns and the def readers, and the fixture writes matching bone-chain
// models to a temporary folder before anything is spawned. Tests often write the player's fields
// by hand to put it into an exact state, so that one call shows one rule. The clock, command
// buffer, file server and model manager are shared beyond a single test, which is why set-up fills
// or clears them and tear-down undoes them in reverse order.
constexpr const char* kPlayerWeaponsDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter', model = 'models/test/player', health = 100,"
    "   melee_weapon_lp = 'LP_right' },"
    " sword = { class = 'MeleeWeaponBase', model = 'models/test/blade' },"
    " rifle = { class = 'WeaponAKM', model = 'models/test/blade', clip_size = 30, default_ammo = 30,"
    "   bind_bone = 'LP_left' },"
    " shotgun = { class = 'WeaponShotgun', model = 'models/test/blade', clip_size = 6, bind_bone = 'LP_left' "
    "},"
    " guard = { class = 'Shield', no_dynamic_light = true },"
    " plain = { class = 'BaseEntity' },"
    // Def tables handed to the readers (the player's own def stays plain).
    " six_blows = { class = 'BaseEntity', melee = {"
    "   { joint = 'hand_l', damage = 5, box_min = Vec3(-0.1, -0.3, -0.1), box_max = Vec3(0.1, 0.2, 0.1) },"
    "   { joint = 'foot_r', damage = 8, kick = true },"
    "   { damage = 3 },"
    "   { joint = 'elbow', damage = 4 },"
    "   { joint = 'hand_l', damage = 6 },"
    "   { joint = 'hand_l', damage = 7 } } },"
    " tail_blow = { class = 'BaseEntity', melee = {"
    "   { joint = 'hand_l', box_min = Vec3(-0.1, -0.1, -0.1), box_max = Vec3(0.1, 0.1, 0.1),"
    "     tail_offset = Vec3(0, 0, -0.7) } } },"
    " armed = { class = 'BaseEntity', melee_weapon = 'sword', ranged_weapon = 'rifle' },"
    " rifleman = { class = 'BaseEntity', ranged_weapon = 'rifle' },"
    " unarmed = { class = 'BaseEntity', use_melee_weapon = false, use_ranged_weapon = false,"
    "   melee_weapon = 'sword', ranged_weapon = 'rifle' },"
    " wrong_kinds = { class = 'BaseEntity', melee_weapon = 'rifle', ranged_weapon = 'sword' },"
    " pools = { class = 'BaseEntity', ammo_max_akm = 120, ammo_max_shotgun = 24, max_grenade = 4,"
    "   roll_grenade_energy = 35, fire_joint = 'hand_l', fire_rate = 1200, fire_dispersion = 0.2 },"
    " hands_fast = { class = 'BaseEntity', use_ranged_weapon = false, fire_joint = 'hand_l', fire_rate = "
    "1200,"
    "   fire_dispersion = 0.2 },"
    " hands_slow = { class = 'BaseEntity', use_ranged_weapon = false, fire_rate = 3 },"
    " hands_zero = { class = 'BaseEntity', use_ranged_weapon = false, fire_joint = 'thumb', fire_rate = 0 },"
    "}";

// The player's bones, in a chain.
constexpr const char* kPlayerWeaponsBones[] = {"root", "LP_right", "LP_left", "hand_l", "foot_r", "Fire_01"};

// Counts the kernel events of one id that reach it.
class PlayerWeaponsEventProbe final : public KernelModule {
public:
    // The slot that AddModule returns is the key for both the subscription and the later removal,
    // so the module has to be added before it can subscribe.
    explicit PlayerWeaponsEventProbe(int32_t id) : m_id(id) {
        CreateKernel(); // nothing when the program made it already
        m_slot = GetKernel()->AddModule(this);
        GetKernel()->Subscribe(m_slot, id);
    }
    // The kernel was handed a raw pointer to this probe, which lives on a test's stack, so it has
    // to be taken out before the object goes.
    ~PlayerWeaponsEventProbe() override { GetKernel()->RemoveModule(m_slot); }
    bool HandleEvent(const KernelEvent& event) override {
        // Counts only the wanted id, so any other event that gets here does not disturb the
        // number.
        if (event.id == m_id) ++m_count;
        return true;
    }
    // Delivers what was posted and answers how many of the id came.
    int32_t Deliver() {
        // Posted events wait in the kernel until they are dispatched, so a test has to call this
        // before it reads the count. The count runs on from call to call and starts again only
        // when a test sets it to zero.
        GetKernel()->Dispatch();
        return m_count;
    }
    int32_t m_id = 0;
    // Holds -1 until the constructor stores the slot the kernel gave out.
    int32_t m_slot = -1;
    int32_t m_count = 0;
};

// Gives each test a fresh world with a player named "Player" and no weapons in hand. The order of
// set-up matters: model files must be on disk before the folder is indexed, and the model manager
// must exist before the base class and the spawns need models.
class PlayerWeaponsTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kPlayerWeaponsDefs; }

    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_player_weapons"));
        std::filesystem::create_directories(m_data.Data() + "/models/test");
        // The bones travel as a plain pointer, which carries no length, so the 6 must match the
        // number of names in the array. The defs and the expected bone indices in the tests rely
        // on these names.
        WriteModel("player", kPlayerWeaponsBones, 6);
        const char* bladeBones[] = {"root", "tip"};
        WriteModel("blade", bladeBones, 2);
        ASSERT_TRUE(m_data.Index());
        ASSERT_NE(ModelManager::Create(), nullptr);
        CreatureWorldTest::SetUp();
        // A failed ASSERT inside the base set-up only returns from that function, so without this
        // check the code below would go on and spawn into a world that is not ready.
        if (HasFatalFailure()) return;
        // Puts the clock at a known time and step instead of what an earlier test left there. A
        // test that depends on the step, such as the fade, sets its own.
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(0.05f);
        // The turret test compares the whole text of the buffer, so commands left from earlier
        // must not be in it.
        GetCommandBuffer().Clear();
        m_player = Spawn<PlayerCharacter>("player", "Player");
        ASSERT_NE(m_player, nullptr);
        // Checks the class cast on the player itself: it must answer the same object and not null.
        ASSERT_EQ(PlayerCharacter::Cast(m_player), m_player);
    }
    // Runs even when set-up stopped half way. The world goes first, because its entities use the
    // models; then the physics objects marked as deleted are freed, the models and the file server
    // are shut down, and the folder is removed last.
    void TearDown() override {
        GetCommandBuffer().Clear();
        GetGameTimer().SetDelta(0.0f);
        CreatureWorldTest::TearDown();
        PhysicsWorld::FreeDeletedObjects();
        // Set-up can fail before the manager is made, so it may be missing here.
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    void WriteModel(const char* name, const char* const* bones, size_t count) {
        test::WriteChainModel(m_data.Data(), name, bones, count);
    }

    // Looks a def up by name and hands out its table. ASSERT cannot be used in a function that
    // returns a value, so a missing def is reported with EXPECT and the caller gets an empty table
    // that lives as long as the program.
    const ScriptDict& DefTable(const char* name) {
        const ai::EntityDef* def = m_defs.Find(name);
        EXPECT_NE(def, nullptr) << name;
        static const ScriptDict empty;
        return def != nullptr ? def->m_table : empty;
    }

    // Some tests make a new sword in each pass of a loop, so the name is generated and does not
    // clash with those still in the level. A spawn of another class comes back as null from the
    // cast.
    MeleeWeaponBase* NewSword() {
        return MeleeWeaponBase::Cast(Spawn("sword", m_container->GenerateUniqueName("sword")));
    }
    WeaponBase* NewFirearm(const char* def = "rifle") {
        return WeaponBase::Cast(Spawn(def, m_container->GenerateUniqueName(def)));
    }

    // A sword and a rifle in hand, in melee mode with the sword (index 0).
    void ArmBoth() {
        // The order of the two setters decides the result: each one switches to the weapon it is
        // given. The rifle goes first and brings index 1, then the sword brings melee mode and
        // index 0, and index 1 stays behind as the previous weapon.
        m_sword = NewSword();
        m_rifle = NewFirearm();
        ASSERT_NE(m_sword, nullptr);
        ASSERT_NE(m_rifle, nullptr);
        m_player->SetRangedWeapon(m_rifle);
        m_player->SetMeleeWeapon(m_sword);
        ASSERT_TRUE(m_player->m_meleeMode);
        ASSERT_EQ(m_player->m_curWeaponIdx, 0);
    }

    // Live entities of a def (removed ones left out).
    int32_t CountLive(const char* defName) const {
        // Walks the whole entity list, since a removed entity can still be in it and has to be
        // skipped by its flag. An entity without a def name is passed over before the string
        // compare, which must not get null.
        const ai::EntityList& all = m_container->GetAllEntities();
        int32_t count = 0;
        for (int32_t i = 0; i < all.GetCount(); ++i) {
            const ai::BaseEntity* entity = all.GetAt(i);
            const char* name = entity->GetDefName();
            if (!entity->IsRemoved() && name != nullptr && std::strcmp(name, defName) == 0) ++count;
        }
        return count;
    }

    static bool IsHidden(const ai::BaseEntity* entity) { return (entity->m_flags & ai::kEntityHidden) != 0; }
    static bool IsChildOf(const ai::BaseEntity* entity, const ai::BaseEntity* parent) {
        return entity->GetParent() == parent;
    }

    test::TempDataFolder m_data;
    // These pointers are borrowed: the fixture never deletes the entities. The sword and the rifle
    // stay null until a test or ArmBoth sets them.
    PlayerCharacter* m_player = nullptr;
    MeleeWeaponBase* m_sword = nullptr;
    WeaponBase* m_rifle = nullptr;
};

// --- Grenades and ammunition ------------------------------------------------------------

TEST_F(PlayerWeaponsTest, GrenadesAreAddedWithinTheCapacity) {
    // One row is the count before, the capacity and the number added, then the count, the answer
    // and the "had grenades" flag expected after the call.
    struct Case {
        int32_t count, max, added;
        int32_t expected;
        bool answer, hadGrenades;
    };
    // In the first row 8 + 5 = 13 is cut to 10. In the third 3 - 20 = -17 is raised to 0, and the
    // answer is still true because the count changed, but the flag stays off since no grenade is
    // left. A refused call leaves the flag alone even though ten are held.
    const Case cases[] = {
        {8, 10, 5, 10, true, true},         // more than fits: up to the capacity
        {10, 10, 1, 10, false, false},      // full: refused, unchanged
        {3, 10, -20, 0, true, false},       // taken below zero: none
        {0, 10, INT32_MAX, 10, true, true}, // no wrap-around
        {2, 10, 1, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " of " << c.max << " + " << c.added);
        m_player->m_grenadeCount = c.count;
        m_player->m_maxGrenadeCount = c.max;
        // The same player serves all rows, so the flag is cleared each time; otherwise the true
        // from the first row would carry over into the second.
        m_player->m_alreadyHadGrenades = false;
        EXPECT_EQ(m_player->AddGrenades(c.added), c.answer);
        EXPECT_EQ(m_player->m_grenadeCount, c.expected);
        EXPECT_EQ(m_player->m_alreadyHadGrenades, c.hadGrenades);
    }
}

TEST_F(PlayerWeaponsTest, AmmunitionFillsItsPoolUpToTheCapacity) {
    struct Case {
        int32_t type, pool, capacity, rounds;
        int32_t expected;
        bool answer;
    };
    // The first row asks for 280 + 500 = 780 rounds and stops at 300; the third asks for 10 - 50 =
    // -40 and stops at 0. For a type without a pool the add is refused and the pool reads as 0.
    const Case cases[] = {
        {WeaponBase::kTypeRifle, 280, 300, 500, 300, true},      // filled to the capacity
        {WeaponBase::kTypeRifle, 300, 300, 10, 300, false},      // full pool: refused
        {WeaponBase::kTypeShotgun, 10, 60, -50, 0, true},        // never below zero
        {WeaponBase::kTypePistol, 5, 100, INT32_MAX, 100, true}, // no wrap-around
        {WeaponBase::kTypeNoAmmoPool, 0, 0, 10, 0, false},       // no pool for type 3
        {7, 0, 0, 10, 0, false},                                 // no such type
        {-1, 0, 0, 10, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ": " << c.pool << " of " << c.capacity);
        // The type is used as an index into two arrays of the player, so rows with a type outside
        // the pools must not write there. The calls below still get the bad type, as they have to
        // cope with it themselves.
        const bool hasPool = c.type >= 0 && c.type < PlayerCharacter::kAmmoPools;
        if (hasPool) {
            m_player->m_ammo[c.type] = c.pool;
            m_player->m_ammoCapacity[c.type] = c.capacity;
        }
        EXPECT_EQ(m_player->AddAmmo(c.type, c.rounds), c.answer);
        EXPECT_EQ(m_player->GetAmmoPool(c.type), c.expected);
    }
}

// --- Weapons in hand and the two modes ---------------------------------------------------

TEST_F(PlayerWeaponsTest, WeaponsInHandAreBoundAndTheOtherModesWeaponIsHidden) {
    ArmBoth();
    EXPECT_EQ(m_player->GetMeleeWeapon(), m_sword);
    EXPECT_EQ(m_player->GetRangedWeapon(), m_rifle);
    EXPECT_EQ(m_sword->GetOwner(), m_player);
    EXPECT_EQ(m_rifle->GetOwner(), m_player);
    // The two bones come from different places: the sword's from the player's def
    // (melee_weapon_lp), the rifle's from the rifle's own def (bind_bone).
    EXPECT_EQ(m_sword->m_parentBone, m_player->FindBone("LP_right"));
    EXPECT_EQ(m_rifle->m_parentBone, m_player->FindBone("LP_left"));
    EXPECT_FALSE(IsHidden(m_sword));
    EXPECT_TRUE(IsHidden(m_rifle));
    // This is 1 because ArmBoth set the rifle first, which made it the current weapon for a
    // moment.
    EXPECT_EQ(m_player->m_prevWeaponIdx, 1);

    // A second rifle: the first is dropped, a free entity again.
    WeaponBase* second = NewFirearm();
    ASSERT_NE(second, nullptr);
    // Replacing the ranged weapon also switches to it, so the player leaves melee mode and the
    // sword is hidden in its place.
    m_player->SetRangedWeapon(second);
    EXPECT_EQ(m_player->GetRangedWeapon(), second);
    EXPECT_FALSE(m_player->m_meleeMode);
    EXPECT_EQ(m_player->m_curWeaponIdx, 1);
    EXPECT_EQ(m_player->m_prevWeaponIdx, 0);
    EXPECT_TRUE(IsHidden(m_sword));
    EXPECT_FALSE(IsHidden(second));
    EXPECT_EQ(m_rifle->GetOwner(), nullptr);
    EXPECT_FALSE(IsChildOf(m_rifle, m_player));
    // The first rifle was hidden while the sword was in hand. Dropping it has to show it again, or
    // it would lie in the level unseen.
    EXPECT_FALSE(IsHidden(m_rifle));

    // Setting the one in hand again changes nothing.
    m_player->SetRangedWeapon(second);
    // If the setter dropped the old weapon without comparing it with the new one, the same rifle
    // would lose its owner and its parent here.
    EXPECT_EQ(second->GetOwner(), m_player);
    EXPECT_TRUE(IsChildOf(second, m_player));
}

TEST_F(PlayerWeaponsTest, AWeaponThatIsGoneOrOfAnotherKindIsNotInHand) {
    ArmBoth();
    m_sword->Remove();
    // The player was not told about the removal. The getter has to notice by itself that the sword
    // is gone, and the rifle is not affected.
    EXPECT_EQ(m_player->GetMeleeWeapon(), nullptr);
    EXPECT_EQ(m_player->GetRangedWeapon(), m_rifle);
    // A firearm where the sword belongs answers no sword, and the reverse.
    m_player->m_meleeWeapon = m_rifle;
    // The rifle is alive and in the field, yet the getter checks the class as well and answers
    // null rather than a firearm under the sword's type.
    EXPECT_EQ(m_player->GetMeleeWeapon(), nullptr);
    m_player->m_rangedWeapon = nullptr;
    EXPECT_EQ(m_player->GetRangedWeapon(), nullptr);
    EXPECT_EQ(m_player->GetShield(), nullptr);
}

TEST_F(PlayerWeaponsTest, ModeChangesPostTheMeleeEventAndSwitchTheForm) {
    ArmBoth();
    m_player->SelectWeapon(1, false);
    ASSERT_FALSE(m_player->m_meleeMode);
    PlayerWeaponsEventProbe probe(kEventPlayerMeleeMode);
    probe.Deliver();
    // Arming ended in melee mode, so events from that may still have been waiting. They are
    // delivered and forgotten here, and the counts below belong to this test's own calls.
    probe.m_count = 0;

    // Each field starts at the opposite of what entering melee mode should leave, so that every
    // change can be seen.
    m_player->m_isMutant = false;
    m_player->m_mutantChanging = false;
    m_player->m_wantAim = true;
    m_player->m_wantReload = true;
    m_player->m_wantFire = true;
    m_player->m_weaponLowerTimer = 0.0f;
    m_player->EnterMeleeMode();
    m_player->EnterMeleeMode(); // already in it: nothing more
    EXPECT_EQ(probe.Deliver(), 1);
    EXPECT_TRUE(m_player->m_meleeMode);
    EXPECT_FALSE(m_player->m_wantAim);
    EXPECT_FALSE(m_player->m_wantReload);
    EXPECT_FALSE(m_player->m_wantFire);
    // Entering the mode gives the weapon a new 3 seconds before it is lowered, although the timer
    // had already run out.
    EXPECT_FLOAT_EQ(m_player->m_weaponLowerTimer, 3.0f);
    EXPECT_FALSE(IsHidden(m_sword));
    EXPECT_TRUE(IsHidden(m_rifle));
    EXPECT_TRUE(m_player->m_isMutant);
    EXPECT_TRUE(m_player->m_mutantChanging);
    // A change that starts fresh begins at -1; compare the turn-around below, which starts from
    // the progress already made.
    EXPECT_FLOAT_EQ(m_player->m_mutantChangeTime, -1.0f);

    // Back to the rifle while the change still runs: it turns around.
    m_player->m_mutantChangeTime = 0.25f;
    m_player->ExitMeleeMode();
    m_player->ExitMeleeMode();
    // The count was not set back after entering, so 1 means that leaving melee mode twice posted
    // no further event of this id.
    EXPECT_EQ(probe.Deliver(), 1);
    EXPECT_FALSE(m_player->m_meleeMode);
    EXPECT_FALSE(m_player->m_isMutant);
    EXPECT_TRUE(m_player->m_mutantChanging);
    // The change was at 0.25 when it was turned around, so it goes on from 1 - 0.25 = 0.75 instead
    // of playing from the start.
    EXPECT_FLOAT_EQ(m_player->m_mutantChangeTime, 0.75f);
    EXPECT_TRUE(IsHidden(m_sword));
    EXPECT_FALSE(IsHidden(m_rifle));
}

TEST_F(PlayerWeaponsTest, SelectionRefusalsChangeNothing) {
    struct Case {
        const char* name;
        bool sword, rifle, useMelee, useRanged, rage;
        int32_t index;
        bool answer;
        int32_t expectedIndex;
    };
    // The columns after the name are: sword held, rifle held, melee allowed, ranged allowed, rage
    // mode, index asked for, answer and index expected. The last column is read only for accepted
    // rows; a refused row is compared with the starting index.
    const Case cases[] = {
        {"sword wanted, none held", false, true, true, true, false, 0, false, 1},
        {"rifle wanted, none held", true, false, true, true, false, 1, false, 0},
        {"rifle wanted in rage mode", true, true, true, true, true, 2, false, 0},
        {"index 3", true, true, true, true, false, 3, false, 0},
        {"index -1", true, true, true, true, false, -1, false, 0},
        {"hand shots need no firearm", true, false, true, false, false, 2, true, 2},
        {"bare hands need no sword", false, true, false, true, false, 0, true, 0},
        {"the rifle", true, true, true, true, false, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_player->SetMeleeWeapon(c.sword ? NewSword() : nullptr);
        m_player->SetRangedWeapon(c.rifle ? NewFirearm() : nullptr);
        m_player->rageMode = false;
        // Start from the other mode than the one asked for.
        const int32_t start = c.index == 0 ? 1 : 0;
        // Both kinds are allowed and rage is off while the starting mode is set up. The row's own
        // values come after that, so they bear only on the selection under test.
        m_player->m_useMeleeWeapon = true;
        m_player->m_useRangedWeapon = true;
        if (start == 0) {
            m_player->EnterMeleeMode();
        } else {
            m_player->ExitMeleeMode();
        }
        m_player->m_curWeaponIdx = start;
        // No selection here leaves 5 as the previous index, so finding it afterwards proves that a
        // refused call did not touch the field.
        m_player->m_prevWeaponIdx = 5;
        m_player->m_useMeleeWeapon = c.useMelee;
        m_player->m_useRangedWeapon = c.useRanged;
        m_player->rageMode = c.rage;
        EXPECT_EQ(m_player->SelectWeapon(c.index, true), c.answer);
        if (c.answer) {
            EXPECT_EQ(m_player->m_curWeaponIdx, c.expectedIndex);
            EXPECT_EQ(m_player->m_prevWeaponIdx, start);
            // Index 0 alone means melee mode. Indices 1 and 2 both belong to ranged mode, index 2
            // in the accepted row being hand shots without a firearm.
            EXPECT_EQ(m_player->m_meleeMode, c.index == 0);
        } else {
            EXPECT_EQ(m_player->m_curWeaponIdx, start);
            EXPECT_EQ(m_player->m_prevWeaponIdx, 5);
            EXPECT_EQ(m_player->m_meleeMode, start == 0);
        }
    }
}

// --- Firing, lowering, fading ---------------------------------------------------------------

TEST_F(PlayerWeaponsTest, FiringAnEmptyClipWithAnEmptyPoolTakesTheSword) {
    struct Case {
        const char* name;
        bool sword, useMelee;
        bool toMelee;
    };
    // What decides is whether melee can be entered: with a sword in hand, or with swords not used
    // at all. A player who should use a sword but has none stays in ranged mode.
    const Case cases[] = {
        {"the sword is held", true, true, true},
        {"no sword to take", false, true, false},
        {"a player without swords fights bare-handed", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_player->SetMeleeWeapon(c.sword ? NewSword() : nullptr);
        WeaponBase* rifle = NewFirearm();
        ASSERT_NE(rifle, nullptr);
        m_player->SetRangedWeapon(rifle);
        // Taking a new rifle switches to it, so each pass starts in ranged mode with index 1 even
        // if the one before ended in melee.
        ASSERT_FALSE(m_player->m_meleeMode);
        rifle->SetAmmo(0);
        // The pool has to be empty along with the clip; a pool with rounds left would allow a
        // reload.
        m_player->m_ammo[WeaponBase::kTypeRifle] = 0;
        m_player->m_useMeleeWeapon = c.useMelee;
        m_player->SetWantFire(true);
        // The request is dropped in all three rows, also in the one where there is nothing to
        // switch to.
        EXPECT_FALSE(m_player->m_wantFire);
        EXPECT_EQ(m_player->m_meleeMode, c.toMelee);
        EXPECT_EQ(m_player->m_curWeaponIdx, c.toMelee ? 0 : 1);
        if (c.toMelee) {
            EXPECT_EQ(m_player->m_prevWeaponIdx, 1);
        }
    }
}

TEST_F(PlayerWeaponsTest, TheFireRequestStandsOnlyWhenFiringIsPossible) {
    struct Case {
        const char* name;
        bool melee, hitting, castedAway, harvesting, friendly;
        bool fire;
    };
    // Each refused row turns on exactly one obstacle, which shows that any of them is enough by
    // itself.
    const Case cases[] = {
        {"ranged mode with rounds", false, false, false, false, false, true},
        {"melee mode", true, false, false, false, false, false},
        {"while hitting", false, true, false, false, false, false},
        {"while thrown back", false, false, true, false, false, false},
        {"while harvesting", false, false, false, true, false, false},
        {"aiming at an ally", false, false, false, false, true, false},
    };
    // The rifle's def starts it with 30 rounds, so none of the rows runs into the switch for an
    // empty clip.
    m_rifle = NewFirearm();
    ASSERT_NE(m_rifle, nullptr);
    m_player->SetRangedWeapon(m_rifle);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is written straight to the field. EnterMeleeMode would clear the fire and
        // reload requests itself and hide what SetWantFire does with them.
        m_player->m_meleeMode = c.melee;
        m_player->m_isHitting = c.hitting;
        m_player->m_isCastedAway = c.castedAway;
        m_player->m_isHarvesting = c.harvesting;
        m_player->m_aimingToFriendly = c.friendly;
        m_player->m_wantFire = false;
        m_player->m_wantReload = true;
        m_player->m_using = true;
        // Any id that is not none will do here; the player's own is at hand.
        m_player->m_usingEntity = m_player->m_id;
        m_player->SetWantFire(true);
        EXPECT_EQ(m_player->m_wantFire, c.fire);
        // A standing request drops the reload and any use.
        EXPECT_EQ(m_player->m_wantReload, !c.fire);
        EXPECT_EQ(m_player->m_using, !c.fire);
        EXPECT_EQ(m_player->m_usingEntity.IsNone(), c.fire);
    }
    m_player->SetWantFire(false);
    EXPECT_FALSE(m_player->m_wantFire);
}

TEST_F(PlayerWeaponsTest, ClipAndReloadAnswersFollowTheClipAndThePool) {
    // With no firearm in hand both answers are false, so "clip empty" means a weapon whose clip is
    // empty, not a missing weapon.
    EXPECT_FALSE(m_player->IsClipEmpty());
    EXPECT_FALSE(m_player->CanReload());
    m_rifle = NewFirearm();
    ASSERT_NE(m_rifle, nullptr);
    m_player->SetRangedWeapon(m_rifle);
    struct Case {
        int32_t clip, pool;
        bool empty, canReload;
    };
    // A reload needs both room in the clip and rounds in the pool. With a clip size of 30, 29
    // rounds leave room for one, 30 leave none, and 0 in the clip with 0 in the pool has nothing
    // to load.
    const Case cases[] = {
        {0, 0, true, false}, {0, 5, true, true}, {29, 5, false, true}, {30, 5, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clip << " in the clip, " << c.pool << " in the pool");
        m_rifle->SetAmmo(c.clip);
        m_player->m_ammo[WeaponBase::kTypeRifle] = c.pool;
        EXPECT_EQ(m_player->IsClipEmpty(), c.empty);
        EXPECT_EQ(m_player->CanReload(), c.canReload);
    }
}

TEST_F(PlayerWeaponsTest, TheWeaponIsLoweredWhenNeitherAimingNorFiringAfterItsTime) {
    struct Case {
        const char* name;
        bool rifle, melee, aim, fire, friendly, wall, isolate;
        float timer;
        bool lowered;
    };
    // An ally or a wall lowers the weapon at once, even while aiming and with 1 second left on the
    // timer; the wall counts only with a rifle in hand. Otherwise the weapon goes down when the
    // timer is at 0 and neither aiming nor firing holds it up.
    const Case cases[] = {
        {"raised while the timer runs", true, false, false, false, false, false, false, 1.0f, false},
        {"lowered once it ran out", true, false, false, false, false, false, false, 0.0f, true},
        {"aiming keeps it up", true, false, true, false, false, false, false, 0.0f, false},
        {"firing keeps it up", true, false, false, true, false, false, false, 0.0f, false},
        {"an ally under the crosshair", true, false, true, false, true, false, false, 1.0f, true},
        {"a wall in front of the rifle", true, false, true, false, false, true, false, 1.0f, true},
        {"a wall without a rifle", false, false, true, false, false, true, false, 1.0f, false},
        {"aiming in melee mode does not count", true, true, true, false, false, false, false, 0.0f, true},
        {"nor during swarm isolation", true, false, true, false, false, false, true, 0.0f, true},
    };
    m_rifle = NewFirearm();
    ASSERT_NE(m_rifle, nullptr);
    m_player->SetRangedWeapon(m_rifle);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written to the field and not through SetRangedWeapon, so the rifle is not dropped in the
        // row without one and can simply be put back in the next.
        m_player->m_rangedWeapon = c.rifle ? m_rifle : nullptr;
        m_player->m_meleeMode = c.melee;
        m_player->m_wantAim = c.aim;
        m_player->m_wantFire = c.fire;
        m_player->m_aimingToFriendly = c.friendly;
        m_player->m_weaponBlockedByWall = c.wall;
        m_player->m_doSwarmIsolate = c.isolate;
        m_player->m_weaponLowerTimer = c.timer;
        EXPECT_EQ(m_player->IsWeaponLowered(), c.lowered);
    }
    // Stopping the aim raises the timer again; without an aim it stays.
    m_player->m_wantAim = true;
    m_player->m_weaponLowerTimer = 0.0f;
    m_player->StopAiming();
    EXPECT_FALSE(m_player->m_wantAim);
    EXPECT_FLOAT_EQ(m_player->m_weaponLowerTimer, 3.0f);
    m_player->m_weaponLowerTimer = 0.5f;
    m_player->StopAiming();
    EXPECT_FLOAT_EQ(m_player->m_weaponLowerTimer, 0.5f);
}

TEST_F(PlayerWeaponsTest, AShownWeaponFadesInOverTheBlendTime) {
    ArmBoth();
    ASSERT_NE(m_sword->m_modelInstance, nullptr);
    m_player->ShowWeapons(false);
    // The value -1 marks a fade that has not made its first step; the model itself gets opacity 0,
    // not a negative one.
    EXPECT_FLOAT_EQ(m_player->m_weaponTransparencyVal, -1.0f);
    EXPECT_FLOAT_EQ(m_sword->m_modelInstance->GetOpacity(), 0.0f);
    GetGameTimer().SetDelta(0.04f);
    m_player->UpdateWeaponFade();
    // The first step counts from 0 and not from -1: one frame of 0.04 s gives 0.4, so the blend
    // time in force is 0.1 s.
    EXPECT_NEAR(m_player->m_weaponTransparencyVal, 0.4f, 1e-5f);
    EXPECT_NEAR(m_sword->m_modelInstance->GetOpacity(), 0.4f, 1e-5f);
    m_player->UpdateWeaponFade();
    m_player->UpdateWeaponFade();
    // Three steps of 0.4 would make 1.2; the value is held at 1.
    EXPECT_FLOAT_EQ(m_player->m_weaponTransparencyVal, 1.0f);
    EXPECT_FLOAT_EQ(m_sword->m_modelInstance->GetOpacity(), 1.0f);

    // Without a blend time the weapon is shown at once.
    Cvar* blend = FindCvar("game_weaponBlendTime");
    ASSERT_NE(blend, nullptr);
    // With a blend time of 0 there is no step to compute, so ShowWeapons has to finish the fade
    // itself without waiting for an update.
    blend->SetFloat(0.0f);
    m_player->ShowWeapons(false);
    EXPECT_FLOAT_EQ(m_player->m_weaponTransparencyVal, 1.0f);
    EXPECT_FLOAT_EQ(m_sword->m_modelInstance->GetOpacity(), 1.0f);
    // The variable outlives this test, so its default is put back for the tests that follow.
    blend->SetFromString(blend->GetDefault());
}

// --- Block, swings, turret ----------------------------------------------------------------------

TEST_F(PlayerWeaponsTest, TheBlockRaisesTheShieldAndHidesTheWeapons) {
    ArmBoth();
    auto* shield = Shield::Cast(Spawn("guard", "guard"));
    ASSERT_NE(shield, nullptr);
    // The player keeps the shield by id, and GetShield turns the id back into the entity.
    m_player->m_shield = shield->m_id;
    EXPECT_EQ(m_player->GetShield(), shield);

    m_player->StartBlock();
    EXPECT_TRUE(m_player->m_isBlockActive);
    EXPECT_TRUE(shield->IsActive());
    EXPECT_TRUE(IsHidden(m_sword));
    EXPECT_TRUE(IsHidden(m_rifle));

    m_player->StopBlock();
    EXPECT_FALSE(m_player->m_isBlockActive);
    EXPECT_FALSE(shield->IsActive());
    // Ending the block shows only the weapon of the current mode. The rifle was hidden before the
    // block and must not appear with the sword.
    EXPECT_FALSE(IsHidden(m_sword));
    EXPECT_TRUE(IsHidden(m_rifle));
}

TEST_F(PlayerWeaponsTest, StoppingAllSwingsEndsEveryBlowAndTheSwordsSwing) {
    ArmBoth();
    // This list sets up a blow in slot 0 and a kick in slot 1 and leaves slots 2 and 3 without a
    // joint. All four are started below, so stopping must not depend on a slot being configured.
    m_player->ReadMeleeDef(DefTable("six_blows"));
    m_sword->StartSwing(Matrix4::Identity());
    for (PlayerMeleeSlot& slot : m_player->m_meleeSlots) {
        slot.query.Start(1.0f, Matrix4::Identity());
        // The ribbon is begun on the kick as well. It is still running after the stop, which shows
        // that a kick's ribbon is passed over.
        slot.tail->Begin(20.0f);
    }
    m_player->StopAllSwings();
    EXPECT_FLOAT_EQ(m_sword->GetQuery().GetLife(), 0.0f);
    for (int32_t i = 0; i < PlayerCharacter::kMeleeSlots; ++i) {
        SCOPED_TRACE(i);
        const PlayerMeleeSlot& slot = m_player->m_meleeSlots[i];
        EXPECT_FLOAT_EQ(slot.query.GetLife(), 0.0f);
        // A kick has no ribbon to stop.
        EXPECT_EQ(slot.tail->IsActive(), slot.kick);
    }
}

TEST_F(PlayerWeaponsTest, LeavingATurretWaitsForTheDelay) {
    ArmBoth();
    ai::BaseEntity* turret = Spawn("plain", "turret");
    ASSERT_NE(turret, nullptr);
    // Any entity can stand in for the turret, since leaving it is judged here by the player's own
    // state.
    m_player->m_turret = turret->m_id;
    // Collision off and the player hidden is the state of someone sitting in a turret; leaving has
    // to undo both.
    m_player->SetCollisionEnabled(false);
    m_player->SetHidden(true);

    // Within 0.2 s of taking it: nothing.
    m_player->m_turretUsingDelay = 0.2f;
    m_player->LeaveTurret();
    EXPECT_EQ(m_player->m_turret, turret->m_id);
    EXPECT_FALSE(m_player->IsCollisionEnabled());
    EXPECT_EQ(GetCommandBuffer().GetLength(), 0u);

    m_player->m_turretUsingDelay = 0.0f;
    m_player->LeaveTurret();
    EXPECT_TRUE(m_player->m_turret.IsNone());
    // Leaving sets the delay again, so the next use has to wait as well.
    EXPECT_FLOAT_EQ(m_player->m_turretUsingDelay, 0.2f);
    EXPECT_TRUE(m_player->IsCollisionEnabled());
    // The text is built with its length and compared whole, line breaks included, so an extra
    // command would fail the test too.
    EXPECT_EQ(std::string(GetCommandBuffer().GetText(), GetCommandBuffer().GetLength()),
              "\nset cam_mode 6\n");
    EXPECT_FALSE(IsHidden(m_player));
    EXPECT_FALSE(IsHidden(m_sword));
    // Showing the player again must not show both weapons: the mode is still melee, so the rifle
    // stays hidden.
    EXPECT_TRUE(IsHidden(m_rifle));
}

// --- The def ---------------------------------------------------------------------------------------

TEST_F(PlayerWeaponsTest, TheMeleeListConfiguresAtMostFourSlots) {
    // Drops what the set-up logged, so the count below covers only this read.
    m_log->Clear();
    m_player->ReadMeleeDef(DefTable("six_blows"));
    const std::vector<std::string> errors = m_log->Texts(LOG_ERROR);
    // Entry 2 has no joint and entry 3 names a bone the model lacks, one error each. The entries
    // after the fourth are ignored without a message.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "'Player' Not seted joint in melee[ 2 ]");
    EXPECT_EQ(errors[1], "'Player' Wrong joint name 'elbow' in melee[ 3 ]");

    const PlayerMeleeSlot* slots = m_player->m_meleeSlots;
    EXPECT_EQ(slots[0].joint, m_player->FindBone("hand_l"));
    EXPECT_EQ(slots[1].joint, m_player->FindBone("foot_r"));
    // A faulty entry keeps its place in the slots with joint -1; later entries do not move up to
    // fill it.
    EXPECT_EQ(slots[2].joint, -1);
    EXPECT_EQ(slots[3].joint, -1); // the fifth and sixth entries are not read

    // A blow: its box, damage, the player as owner, the ribbon's colour and
    // the farther corner as the ribbon's far edge.
    EXPECT_FALSE(slots[0].kick);
    EXPECT_FLOAT_EQ(slots[0].query.GetDamage(), 5.0f);
    EXPECT_FLOAT_EQ(slots[0].query.GetBoxMin().y, -0.3f);
    EXPECT_FLOAT_EQ(slots[0].query.GetBoxMax().y, 0.2f);
    EXPECT_EQ(slots[0].query.GetOwner(), m_player->m_id);
    // Bit 0x20 marks a kick in the query's flags, so it must be clear for a blow.
    EXPECT_EQ(slots[0].query.GetFlags() & 0x20, 0);
    EXPECT_EQ(slots[0].tail->GetColor(), 0x70101015u);
    // The minimum corner (-0.1, -0.3, -0.1) is about 0.33 from the joint and the maximum corner
    // (0.1, 0.2, 0.1) about 0.24, so the minimum corner is taken.
    EXPECT_FLOAT_EQ(slots[0].tailOffset.y, -0.3f);
    // A kick: the default box and the kick flag, no ribbon.
    EXPECT_TRUE(slots[1].kick);
    EXPECT_FLOAT_EQ(slots[1].query.GetDamage(), 8.0f);
    EXPECT_FLOAT_EQ(slots[1].query.GetBoxMax().x, 0.1f);
    EXPECT_EQ(slots[1].query.GetFlags() & 0x20, 0x20);
    EXPECT_NE(slots[1].tail->GetColor(), 0x70101015u);

    // A tail offset the entry names wins over the corner.
    m_player->ReadMeleeDef(DefTable("tail_blow"));
    // Both corners of this box reach only 0.1 along z, so -0.7 can come from nowhere but the
    // entry's own offset.
    EXPECT_FLOAT_EQ(m_player->m_meleeSlots[0].tailOffset.z, -0.7f);
}

TEST_F(PlayerWeaponsTest, TheWeaponKeysAndTheHandShotKeysAreRead) {
    struct Case {
        const char* def;
        bool useRanged;
        int32_t rifleCapacity, shotgunCapacity, maxGrenades;
        float rollEnergy;
        int32_t fireJoint;
        float timeBetweenShots, dispersion;
    };
    const int32_t hand = m_player->FindBone("hand_l");
    const int32_t fire = m_player->FindBone("Fire_01");
    // The time between shots is 60 divided by the rate: 60 / 1200 = 0.05 s is raised to 0.1, and
    // 60 / 3 = 20 s is cut to 10. With no fire_joint key the bone Fire_01 is used; a name the
    // model lacks, such as 'thumb', gives -1.
    const Case cases[] = {
        // With a firearm the hand-shot keys are not read.
        {"pools", true, 120, 24, 4, 35.0f, -1, 0.5f, 0.0f},
        {"plain", true, 300, 60, 10, 50.0f, -1, 0.5f, 0.0f},
        // 1200 shots a minute is held at 0.1 s, 3 at 10 s; 0 leaves it.
        {"hands_fast", false, 300, 60, 10, 50.0f, hand, 0.1f, 0.2f},
        {"hands_slow", false, 300, 60, 10, 50.0f, fire, 10.0f, 0.0f},
        {"hands_zero", false, 300, 60, 10, 50.0f, -1, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        // The player is shared by all rows, so these fields go back to known values before each
        // read. A row that does not name a key then shows the value set here.
        m_player->m_useRangedWeapon = true;
        m_player->m_maxGrenadeCount = 10;
        m_player->m_rollGrenadeEnergy = 50.0f;
        m_player->m_fireJoint = -1;
        m_player->m_timeBetweenShots = 0.5f;
        m_player->m_shotDispersion = 0.0f;
        m_player->ReadRangedWeaponDef(DefTable(c.def));
        EXPECT_EQ(m_player->m_useRangedWeapon, c.useRanged);
        // The loop does not reset the capacities. The second row expects 300 after the first one
        // set 120, so the reader itself has to go back to the default when the key is missing.
        EXPECT_EQ(m_player->GetAmmoCapacity(WeaponBase::kTypeRifle), c.rifleCapacity);
        EXPECT_EQ(m_player->GetAmmoCapacity(WeaponBase::kTypeShotgun), c.shotgunCapacity);
        EXPECT_EQ(m_player->GetAmmoCapacity(WeaponBase::kTypePistol), PlayerCharacter::kDefaultAmmoCapacity);
        EXPECT_EQ(m_player->m_maxGrenadeCount, c.maxGrenades);
        EXPECT_FLOAT_EQ(m_player->m_rollGrenadeEnergy, c.rollEnergy);
        EXPECT_EQ(m_player->m_fireJoint, c.fireJoint);
        EXPECT_FLOAT_EQ(m_player->m_timeBetweenShots, c.timeBetweenShots);
        EXPECT_FLOAT_EQ(m_player->m_shotDispersion, c.dispersion);
    }
}

TEST_F(PlayerWeaponsTest, TheDefsStartingWeaponsGoIntoTheHand) {
    struct Case {
        const char* def;
        bool sword, rifle, meleeMode;
        int32_t index;
    };
    const Case cases[] = {
        {"armed", true, true, true, 0},         // the sword in hand, the rifle hidden
        {"rifleman", false, true, false, 1},    // the rifle in hand
        {"unarmed", false, false, true, 0},     // a def that carries no weapons
        {"wrong_kinds", false, false, true, 0}, // defs of the other class are refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        // A new player for each row, so that weapons from one def cannot be taken for those of the
        // next.
        PlayerCharacter* player = Spawn<PlayerCharacter>("player", m_container->GenerateUniqueName("player"));
        ASSERT_NE(player, nullptr);
        player->ReadMeleeDef(DefTable(c.def));
        // The ranged weapon is read last but does not take over: with both in the def the player
        // ends in melee mode and the rifle is hidden. Only without a sword does the rifle come
        // into hand.
        player->ReadRangedWeaponDef(DefTable(c.def));
        MeleeWeaponBase* sword = player->GetMeleeWeapon();
        WeaponBase* rifle = player->GetRangedWeapon();
        EXPECT_EQ(sword != nullptr, c.sword);
        EXPECT_EQ(rifle != nullptr, c.rifle);
        EXPECT_EQ(player->m_meleeMode, c.meleeMode);
        EXPECT_EQ(player->m_curWeaponIdx, c.index);
        if (sword != nullptr) {
            EXPECT_FALSE(IsHidden(sword));
        }
        if (rifle != nullptr) {
            EXPECT_EQ(rifle->GetOwner(), player);
            EXPECT_EQ(IsHidden(rifle), c.meleeMode);
        }
    }
    // What was refused did not stay in the level.
    EXPECT_EQ(CountLive("sword"), 1);
    EXPECT_EQ(CountLive("rifle"), 2);
}

TEST_F(PlayerWeaponsTest, SpawnHelpersKeepOnlyTheirOwnClass) {
    struct Case {
        const char* def;
        bool melee, ranged, shield;
    };
    const Case cases[] = {
        {"sword", true, false, false}, {"rifle", false, true, false},  {"shotgun", false, true, false},
        {"guard", false, false, true}, {"plain", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        const int32_t before = CountLive(c.def);
        // Each def goes through all three helpers, so every helper also meets defs of a class it
        // has to refuse. For "plain" all three refuse.
        MeleeWeaponBase* melee = SpawnMeleeWeapon(c.def);
        WeaponBase* ranged = SpawnRangedWeapon(c.def);
        Shield* shield = SpawnShield(c.def);
        EXPECT_EQ(melee != nullptr, c.melee);
        EXPECT_EQ(ranged != nullptr, c.ranged);
        EXPECT_EQ(shield != nullptr, c.shield);
        // The two refused spawns were removed at once; the kept one lives.
        EXPECT_EQ(CountLive(c.def), before + ((c.melee || c.ranged || c.shield) ? 1 : 0));
        // The kept one is made at run time: a map save does not write it.
        for (ai::BaseEntity* kept :
             {static_cast<ai::BaseEntity*>(melee), static_cast<ai::BaseEntity*>(ranged),
              static_cast<ai::BaseEntity*>(shield)})
            if (kept != nullptr) {
                EXPECT_NE(kept->m_flags & ai::kEntityRuntime, 0);
            }
    }
    m_log->Clear();
    // A name without a def and a null name both have to answer null, so callers can pass on a key
    // that was never set.
    EXPECT_EQ(SpawnMeleeWeapon("no_such_def"), nullptr);
    EXPECT_EQ(SpawnRangedWeapon(nullptr), nullptr);
    EXPECT_EQ(SpawnShield(""), nullptr);
}

} // namespace
} // namespace kyv::game
