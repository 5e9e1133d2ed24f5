// The on-foot player's class: the current player and its installations,
// the def keys and their limits, the spawn's steps (mutant model, render
// flag, events, the missing shield), the replacement with its refusals and
// carried health, the save block's round trip, mends and short images, the
// requests a restore drops, the drawing input and the accuracy factor, over
// a four-bone player model and a three-bone mutant model.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "cameras/OnFootCharacter.h"
#include "core/BinaryBuffer.h"
#include "core/Kernel.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/Shield.h"
#include "creatures/weapons/SlashTail.h"
#include "creatures/weapons/WeaponBase.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"
#include "world/game/OnFootPlayer.h"

namespace kyv::game {
namespace {

// The player defs differ only in the keys a test needs, and a key left out tests the default. No
// def here is called PlayerShield, so players spawned from this script have no shield. The defs
// without a model key give players without a model.
constexpr const char* kPlayerTestDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter', model = 'models/test/player', health = 100,"
    "   mutantModel = 'models/test/mutant' },"
    " human = { class = 'PlayerCharacter', model = 'models/test/player', health = 100 },"
    " big = { class = 'PlayerCharacter', model = 'models/test/player', health = 200 },"
    " wide_turns = { class = 'PlayerCharacter', start_rotation_angle = 90, stop_rotation_angle = 30,"
    "   safe_fall_height = 3, fatal_fall_height = 1 },"
    " narrow_turns = { class = 'PlayerCharacter', start_rotation_angle = 40, stop_rotation_angle = 2,"
    "   safe_fall_height = -4, fatal_fall_height = 6, aircontrol_speed = 'fast' },"
    " keyed = { class = 'PlayerCharacter', aircontrol_speed = 3, fire_auto_energy = 11,"
    "   fire_once_energy = 12, rage_damage_scale = 5, rage_gib_probability = 0.5, pain_accuracy = 0.3,"
    "   walk_accuracy = 0.5, walk_aim_accuracy = 1.1, aim_accuracy = 2.5 },"
    " precached = { class = 'PlayerCharacter', model = 'models/test/player', fire_once_def = 'nowhere' },"
    " monster = { class = 'BaseMonster' },"
    " sword = { class = 'MeleeWeaponBase' },"
    " gun = { class = 'WeaponBase' },"
    "}";

// The position in this list is the bone index, and tests rely on it: 1 is LP_right, 2 is
// lp_camera, 3 is shield. A model takes the names from the front, so the three-bone mutant has no
// bone named shield.
constexpr const char* kPlayerBones[] = {"root", "LP_right", "lp_camera", "shield"};

float PlayerTestDistance(const Vec3& a, const Vec3& b) {
    return (a - b).Length();
}

// Keeps the player's events it hears.
class PlayerTestEvents : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        heard.push_back(event.id);
        return true;
    }
    // Ids are kept in order of arrival with duplicates, so comparing with a one-element vector
    // proves that the event came exactly once.
    std::vector<int32_t> heard;
};

// Every test gets its own data folder with the two models written into it, a static ground at
// height zero and a game time of 10 seconds. A derived fixture can swap the def script and keep
// all of this.
class PlayerCharacterTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kPlayerTestDefs; }

    // The order matters: the model files must be on disk before the folder is indexed, and the
    // index and the model manager must stand before the base fixture builds the world that spawns
    // entities with those models.
    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_player"));
        std::filesystem::create_directories(m_data.Data() + "/models/test");
        WriteModel("player", 4);
        WriteModel("mutant", 3);
        ASSERT_TRUE(m_data.Index());
        ASSERT_NE(ModelManager::Create(), nullptr);
        CreatureWorldTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be asked for here before the world is used.
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        // The accuracy test sets its pain times against this value, so changing it moves what
        // counts as a recent hurt there.
        GetGameTimer().SetGameTime(10.0f);
    }
    // The teardown goes the other way round: entities first, then the physics objects their
    // removal left behind, then the models they were drawn with, and the files last.
    void TearDown() override {
        CreatureWorldTest::TearDown();
        PhysicsWorld::FreeDeletedObjects();
        // GoogleTest runs TearDown even when SetUp stopped early, so the manager may not have been
        // created yet.
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // Writes a chain skeleton with the given number of bones and a material file with an empty
    // block. The count must not exceed the four entries of kPlayerBones, because the loop reads
    // one name for each bone.
    void WriteModel(const char* name, size_t bones) {
        modeltool::ModelFileDesc model;
        model.header.slotCount = 0;
        model.skeleton = modeltool::MakeChainSkeleton(int32_t(bones), 0.5f);
        for (size_t i = 0; i < bones; ++i) model.skeleton.bones[i].name = kPlayerBones[i];
        const std::string base = m_data.Data() + "/models/test/" + name;
        const std::vector<uint8_t> bytes = modeltool::WriteModel(model);
        // The stream is a temporary, so it is flushed and closed at the end of the statement and
        // the file is complete before SetUp indexes the folder.
        std::ofstream(base + ".mdl", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ofstream(base + ".mdf") << "materials\n{\n}\n";
    }

    PlayerCharacter* Player(const char* def = "human", const char* name = "p") {
        return PlayerCharacter::Cast(Spawn(def, name));
    }

    // Frames of the container until what was removed is destroyed (the
    // second flush after the removal deletes it).
    void Frame() {
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }

    // An entity without a model gives an empty string, so a comparison with an expected name fails
    // normally instead of reading through a null pointer.
    static std::string ModelName(const ai::BaseEntity& entity) {
        const RenderModel* model = entity.GetModel();
        return model != nullptr ? model->name.c_str() : "";
    }

    test::TempDataFolder m_data;
};

// Three accessors must agree on the player: the class's own current pointer, the entity accessor
// and the camera side's local character. Destroying an older player must leave all three on the
// newer one, and destroying the last must clear them.
TEST_F(PlayerCharacterTest, TheNewestPlayerIsCurrentAndOutlivesTheFirst) {
    PlayerCharacter* first = Player("human", "first");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PlayerCharacter::GetCurrent(), first);
    EXPECT_EQ(ai::GetOnFootPlayerEntity(), first);
    // The cast turns the expected value into the OnFootCharacter base pointer, the interface
    // through which the cameras see the player.
    EXPECT_EQ(GetLocalCharacter(), static_cast<OnFootCharacter*>(first));

    PlayerCharacter* second = Player("human", "second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(PlayerCharacter::GetCurrent(), second);
    EXPECT_TRUE(IsPlayerCharacter(second));
    EXPECT_FALSE(IsPlayerCharacter(first));

    // The first player is no longer current here, so its destructor must compare before it clears
    // anything; clearing without a check would lose the second player.
    first->Remove();
    Frame();
    EXPECT_EQ(PlayerCharacter::GetCurrent(), second);
    EXPECT_EQ(ai::GetOnFootPlayerEntity(), second);
    EXPECT_EQ(GetLocalCharacter(), static_cast<OnFootCharacter*>(second));

    second->Remove();
    Frame();
    EXPECT_EQ(PlayerCharacter::GetCurrent(), nullptr);
    EXPECT_EQ(ai::GetOnFootPlayer(), nullptr);
    EXPECT_EQ(GetLocalCharacter(), nullptr);
}

TEST_F(PlayerCharacterTest, TheDefKeysTakeTheirLimits) {
    struct Case {
        const char* def;
        float startRotation, stopRotation, safeFall, fatalFall, airControl;
    };
    // The rows show the rules: the start angle is capped at 70, the stop angle is held between 5
    // and 20, the safe fall height is not negative and the fatal one is not below the safe one.
    // Values inside the limits pass unchanged, such as the start angle 40 and the fatal height 6.
    const Case cases[] = {
        {"human", 70.0f, 5.0f, 2.0f, 10.0f, 1.5f},       // the defaults
        {"wide_turns", 70.0f, 20.0f, 3.0f, 3.0f, 1.5f},  // 90 -> 70, 30 -> 20, fatal 1 under safe 3
        {"narrow_turns", 40.0f, 5.0f, 0.0f, 6.0f, 1.5f}, // 2 -> 5, safe -4 -> 0, a text is no number
        {"keyed", 70.0f, 5.0f, 2.0f, 10.0f, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        PlayerCharacter* player = Player(c.def, c.def);
        ASSERT_NE(player, nullptr);
        EXPECT_FLOAT_EQ(player->m_startRotationAngle, c.startRotation);
        EXPECT_FLOAT_EQ(player->m_stopRotationAngle, c.stopRotation);
        EXPECT_FLOAT_EQ(player->m_safeFallHeight, c.safeFall);
        EXPECT_FLOAT_EQ(player->m_fatalFallHeight, c.fatalFall);
        EXPECT_FLOAT_EQ(player->m_airControlSpeed, c.airControl);
    }
    // The loop gave each player its def's name as entity name, which is why the keyed one can be
    // found again here.
    const PlayerCharacter* keyed = PlayerCharacter::Cast(m_container->FindEntityByName("keyed"));
    ASSERT_NE(keyed, nullptr);
    EXPECT_FLOAT_EQ(keyed->m_fireAutoEnergy, 11.0f);
    EXPECT_FLOAT_EQ(keyed->m_fireOnceEnergy, 12.0f);
    EXPECT_FLOAT_EQ(keyed->m_rageDamageScale, 5.0f);
    EXPECT_FLOAT_EQ(keyed->m_rageGibProbability, 0.5f);
}

TEST_F(PlayerCharacterTest, SpawnShowsTheMutantFlagsTheModelAndGoesOnWithoutAShield) {
    // The kernel is shared by the process and may already exist from another test, so it is
    // created only when absent.
    if (GetKernel() == nullptr) CreateKernel();
    Kernel* kernel = GetKernel();
    ASSERT_NE(kernel, nullptr);
    kernel->Dispatch(); // nothing of earlier tests left queued
    PlayerTestEvents events;
    const int32_t slot = kernel->AddModule(&events);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(kernel->Subscribe(slot, kEventPlayerMeleeMode));

    // The test defs hold no "PlayerShield".
    PlayerCharacter* player = Player("player");
    // The spawn only queues its event; the module hears nothing until this dispatch delivers it.
    kernel->Dispatch();
    // The module lives on this function's stack, so it is taken out before the next ASSERT can
    // return and leave the kernel with a dangling pointer.
    kernel->RemoveModule(slot);
    ASSERT_NE(player, nullptr);

    EXPECT_EQ(events.heard, std::vector<int32_t>{kEventPlayerMeleeMode});
    // A missing shield def costs one error line and leaves an invalid shield id; the spawn itself
    // still succeeds.
    EXPECT_EQ(m_log->Count(LOG_ERROR, "Can't spawn player shield"), 1);
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "Could not find state"), 0); // the idle state exists
    EXPECT_FALSE(ai::EntityId::IsValid(player->m_shield));
    EXPECT_NE(player->ai::BaseEntity::m_flags & ai::kEntityDamageable, 0);
    EXPECT_TRUE(player->m_isMutant);
    EXPECT_FALSE(player->m_mutantChanging);
    EXPECT_FLOAT_EQ(player->m_mutantChangeTime, -1.0f);
    // The def writes the path with forward slashes, but the model keeps its name with backslashes,
    // so the expected text must use those.
    EXPECT_EQ(ModelName(*player), "models\\test\\mutant");
    // Three bones instead of the player model's four prove that the bone count was taken again
    // after the switch to the mutant model.
    EXPECT_EQ(player->m_boneCount, 3);
    ASSERT_NE(player->m_modelInstance, nullptr);
    // Masking and comparing with the whole flag checks every bit of it, where a test against zero
    // would pass with just one bit set.
    EXPECT_EQ(player->m_modelInstance->GetEffectFlags() & PlayerCharacter::kPlayerRenderFlag,
              PlayerCharacter::kPlayerRenderFlag);
    EXPECT_NE(player->m_modelInstance->GetEffectChangedMask() & PlayerCharacter::kPlayerRenderFlag, 0u);
    for (const PlayerMeleeSlot& melee : player->m_meleeSlots) {
        EXPECT_EQ(melee.query.GetOwner(), player->m_id);
        EXPECT_NE(melee.tail, nullptr);
    }
}

TEST_F(PlayerCharacterTest, ReplacingCarriesTheHealthShareAndRefusesASecondCallInTheFrame) {
    struct Case {
        const char* def;
        float oldHealth, health, maxHealth;
    };
    // Health travels as a share of the old maximum of 100. 50 is a share of 0.5, which gives 100
    // of the big def's 200. 150 is a share of 1.5, which gives 150 against a maximum of 100, so
    // the maximum rises to 150 to hold it.
    const Case cases[] = {
        {"big", 50.0f, 100.0f, 200.0f},    // half health into twice the maximum
        {"human", 150.0f, 150.0f, 150.0f}, // above the maximum raises the new one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        PlayerCharacter* old = Player("human", m_container->GenerateUniqueName("old"));
        ASSERT_NE(old, nullptr);
        old->SetPos(Vec3{3.0f, 0.0f, -2.0f});
        old->m_health = c.oldHealth;
        old->godMode = true;
        old->undying = true;
        old->m_ammo[1] = 40;
        old->m_grenadeCount = 3;
        old->m_alowedAbilities = 0x15;

        ASSERT_TRUE(PlayerCharacter::ReplacePlayer(c.def));
        PlayerCharacter* player = PlayerCharacter::GetCurrent();
        ASSERT_NE(player, nullptr);
        EXPECT_NE(player, old);
        // The old player stays reachable as the replaced one until it is destroyed, and as long as
        // it is there a further replacement is refused.
        EXPECT_EQ(PlayerCharacter::GetReplaced(), old);
        // The replacement is spawned under this fixed name, whatever the old player was called.
        EXPECT_STREQ(player->GetName(), "Player");
        EXPECT_FLOAT_EQ(player->m_health, c.health);
        EXPECT_FLOAT_EQ(player->m_maxHealth, c.maxHealth);
        EXPECT_TRUE(player->godMode && player->undying);
        // The old player had this flag off, so it must stay off: the three cheat flags are carried
        // one by one.
        EXPECT_FALSE(player->energizer);
        EXPECT_EQ(player->m_ammo[1], 40);
        EXPECT_EQ(player->m_grenadeCount, 3);
        EXPECT_EQ(player->m_alowedAbilities, 0x15);
        EXPECT_LT(PlayerTestDistance(player->GetWorldPosition(), Vec3{3.0f, 0.0f, -2.0f}), 0.01f);
        // The old player is only marked as removed. Its pointer stays readable up to the next
        // Frame() and must not be used after it.
        EXPECT_TRUE(old->IsRemoved());

        // The old player still exists until the frame ends.
        EXPECT_FALSE(PlayerCharacter::ReplacePlayer("human"));
        EXPECT_EQ(PlayerCharacter::GetCurrent(), player);
        Frame();
        EXPECT_EQ(PlayerCharacter::GetReplaced(), nullptr);
        EXPECT_EQ(PlayerCharacter::GetCurrent(), player);
        EXPECT_EQ(ai::GetOnFootPlayerEntity(), player);
        // Removing the new player frees the name "Player" and leaves the next case without a
        // player of this one.
        player->Remove();
        Frame();
    }
}

TEST_F(PlayerCharacterTest, ReplacingByANonPlayerDefKeepsTheOldPlayer) {
    EXPECT_FALSE(PlayerCharacter::ReplacePlayer("human")); // no player at all
    PlayerCharacter* old = Player();
    ASSERT_NE(old, nullptr);
    // The two defs fail in different ways: the first exists but makes an entity of another class,
    // the second does not exist. Either way the old player must stay current and not be removed.
    for (const char* def : {"monster", "no_such_def"}) {
        SCOPED_TRACE(def);
        EXPECT_FALSE(PlayerCharacter::ReplacePlayer(def));
        EXPECT_EQ(PlayerCharacter::GetCurrent(), old);
        EXPECT_EQ(PlayerCharacter::GetReplaced(), nullptr);
        EXPECT_EQ(ai::GetOnFootPlayerEntity(), old);
        EXPECT_FALSE(old->IsRemoved());
        // The wrong entity may have been spawned before it was turned down, so until the next
        // flush it may still be found, but only when marked as removed.
        ai::BaseEntity* spawned = m_container->FindEntityByName("Player");
        EXPECT_TRUE(spawned == nullptr || spawned->IsRemoved());
        Frame();
        EXPECT_EQ(m_container->FindEntityByName("Player"), nullptr);
    }
}

TEST_F(PlayerCharacterTest, ARestoreDropsTheHeldRequestsAndTheUse) {
    PlayerCharacter* player = Player();
    // The use target can be any entity with a valid id; the sword def simply supplies one.
    ai::BaseEntity* lever = Spawn("sword", "lever");
    ASSERT_TRUE(player && lever);
    player->m_wantAim = true;
    player->m_wantFire = true;
    player->m_wantBlocking = true;
    player->m_wantJump = true;
    player->m_using = true;
    player->m_usingEntity = lever->m_id;
    BinaryBuffer image;
    ASSERT_TRUE(player->SaveState(image));

    PlayerCharacter* restored = Player("human", "restored");
    ASSERT_NE(restored, nullptr);
    image.Rewind();
    ASSERT_TRUE(restored->RestoreState(image));
    // With nothing left over, the restore read exactly as many bytes as the save wrote, so both
    // sides agree on the layout.
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_FALSE(restored->m_wantAim);
    EXPECT_FALSE(restored->m_wantFire);
    EXPECT_FALSE(restored->m_wantBlocking);
    EXPECT_FALSE(restored->m_using);
    EXPECT_FALSE(ai::EntityId::IsValid(restored->m_usingEntity));
    EXPECT_TRUE(restored->m_wantJump); // not a request a load drops
}

// The extra block's values a test writes, and reads back.
void FillExtraBlock(PlayerCharacter& player) {
    // The values depend on the index, so a field read from the wrong slot or in the wrong order
    // shows up. Each of the three flags is set in a different slot for the same reason.
    for (int32_t i = 0; i < PlayerCharacter::kMeleeSlots; ++i) {
        PlayerMeleeSlot& slot = player.m_meleeSlots[i];
        slot.joint = i;
        slot.kick = i == 2;
        slot.needToStart = i == 1;
        slot.needToStop = i == 3;
        slot.tailOffset = Vec3{float(i), 0.25f, -1.0f};
        slot.startExceedTime = 0.1f * float(i);
        slot.stopExceedTime = 0.2f * float(i);
        slot.query.SetDamage(float(10 + i));
    }
    for (int32_t a = 0; a < kAbilityCount; ++a) {
        // The remainder by 6 keeps the levels in 0 to 5, the range a restore leaves alone. The
        // shift by 2 sets the arrays apart: ability 1 has level 1 in the first and (1 + 2) % 6 = 3
        // in the second.
        player.m_abilityLevel1[a] = a % 6;
        player.m_abilityLevel2[a] = (a + 2) % 6;
    }
    for (int32_t t = 0; t < PlayerCharacter::kAmmoPools; ++t) {
        // The pools hold 10, 20, 30 and the capacities 100, 101, 102, so no pool can be taken for
        // a capacity.
        player.m_ammo[t] = 10 * (t + 1);
        player.m_ammoCapacity[t] = 100 + t;
    }
}

TEST_F(PlayerCharacterTest, TheSaveBlockRoundTripsAndMendsWhatNoPlayerCouldHold) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    FillExtraBlock(*player);
    // These values lie outside what a player can hold, on both sides of the range. After the round
    // trip a joint outside the skeleton is -1, the level 9 is 5, the level -1 is 0 and the ammo
    // count -5 is 0.
    player->m_meleeSlots[0].joint = 99; // the human model has 4 bones
    player->m_meleeSlots[1].joint = -7;
    player->m_abilityLevel1[0] = 9;
    player->m_abilityLevel2[6] = -1;
    player->m_ammo[2] = -5;
    BinaryBuffer image;
    ASSERT_TRUE(player->SaveState(image));

    PlayerCharacter* restored = Player("human", "restored");
    ASSERT_NE(restored, nullptr);
    image.Rewind();
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    // The first two slots carried the bad joints 99 and -7; the other two keep the joints they
    // were filled with.
    const int32_t joints[] = {-1, -1, 2, 3};
    for (int32_t i = 0; i < PlayerCharacter::kMeleeSlots; ++i) {
        SCOPED_TRACE(i);
        const PlayerMeleeSlot& slot = restored->m_meleeSlots[i];
        EXPECT_EQ(slot.joint, joints[i]);
        EXPECT_EQ(slot.kick, i == 2);
        EXPECT_EQ(slot.needToStart, i == 1);
        EXPECT_EQ(slot.needToStop, i == 3);
        EXPECT_EQ(slot.tailOffset, (Vec3{float(i), 0.25f, -1.0f}));
        EXPECT_FLOAT_EQ(slot.startExceedTime, 0.1f * float(i));
        EXPECT_FLOAT_EQ(slot.stopExceedTime, 0.2f * float(i));
        EXPECT_FLOAT_EQ(slot.query.GetDamage(), float(10 + i));
        EXPECT_EQ(slot.query.GetOwner(), restored->m_id); // the image holds no owner
    }
    EXPECT_EQ(restored->m_abilityLevel1[0], 5);
    EXPECT_EQ(restored->m_abilityLevel2[6], 0);
    // Ability 0 is left out because its level was spoiled on purpose; its neighbours must come
    // through untouched.
    for (int32_t a = 1; a < kAbilityCount; ++a) EXPECT_EQ(restored->m_abilityLevel1[a], a % 6);
    EXPECT_EQ(restored->m_ammo[0], 10);
    EXPECT_EQ(restored->m_ammo[2], 0);
    EXPECT_EQ(restored->m_ammoCapacity[2], 102);

    // What was restored saves to the same bytes but for the mends.
    BinaryBuffer again;
    ASSERT_TRUE(restored->SaveState(again));
    EXPECT_EQ(again.GetSize(), image.GetSize());
}

TEST_F(PlayerCharacterTest, AShortImageKeepsTheFieldsItNoLongerHolds) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    FillExtraBlock(*player);
    BinaryBuffer image;
    ASSERT_TRUE(player->SaveState(image));

    struct Case {
        uint32_t cut;
        bool ammo, level1, level2;
    };
    // The cut is in bytes from the end, where the image holds, last to first, the capacities (12),
    // the pools (12), the first levels (28) and the second levels. An array is taken whole or not
    // at all: a cut of 20 leaves four bytes of the pools, yet even pool 0 keeps its old value. A
    // cut of 60 takes eight bytes off the second levels, so those are dropped too.
    const Case cases[] = {
        {12, true, true, true},   // the capacities missing
        {20, false, true, true},  // the pools cut
        {24, false, true, true},  // the pools missing
        {52, false, false, true}, // the first levels missing
        {60, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        PlayerCharacter* restored = Player("human", m_container->GenerateUniqueName("restored"));
        ASSERT_NE(restored, nullptr);
        // The fields start with values that differ from the image's at the indices checked below,
        // so each result tells whether it was read or kept. Ammo pool 0, for example, ends as 10
        // when read and 7 when kept.
        for (int32_t t = 0; t < PlayerCharacter::kAmmoPools; ++t) {
            restored->m_ammo[t] = 7;
            restored->m_ammoCapacity[t] = 8;
        }
        for (int32_t a = 0; a < kAbilityCount; ++a)
            restored->m_abilityLevel1[a] = restored->m_abilityLevel2[a] = 4;
        restored->m_wantFire = true;
        BinaryBuffer cut;
        ASSERT_TRUE(cut.Write(image.GetData(), image.GetSize() - c.cut));
        // A short image is reported as a failure, but what was read before the cut stays applied.
        EXPECT_FALSE(restored->RestoreState(cut));
        // Even the smallest cut removes all capacities, so this one holds its old value in every
        // case.
        EXPECT_EQ(restored->m_ammoCapacity[0], 8);
        EXPECT_EQ(restored->m_ammo[0], c.ammo ? 10 : 7);
        EXPECT_EQ(restored->m_abilityLevel1[1], c.level1 ? 1 : 4);
        EXPECT_EQ(restored->m_abilityLevel2[1], c.level2 ? 3 : 4);
        EXPECT_FALSE(restored->m_wantFire); // dropped also from a short image
        // The melee slots lie ahead of all the cuts, so they are restored in every case.
        EXPECT_EQ(restored->m_meleeSlots[3].joint, 3);
    }
}

TEST_F(PlayerCharacterTest, EnableDrawingShowsThePlayerAndTheWeaponOfItsMode) {
    for (const bool melee : {true, false}) {
        SCOPED_TRACE(melee ? "melee mode" : "ranged mode");
        PlayerCharacter* player = Player("human", m_container->GenerateUniqueName("p"));
        ai::BaseEntity* sword = Spawn("sword", m_container->GenerateUniqueName("sword"));
        ai::BaseEntity* gun = Spawn("gun", m_container->GenerateUniqueName("gun"));
        // This sword has the same def as the player's melee weapon but is not the one the player
        // holds. It shows that the input picks out the held weapons by identity and not by class.
        ai::BaseEntity* other = Spawn("sword", m_container->GenerateUniqueName("other"));
        ASSERT_TRUE(player && sword && gun && other);
        // Hiding the player reaches its bound children, so all three must be bound before
        // SetHidden; the check on the sword confirms that they start hidden.
        for (ai::BaseEntity* child : {sword, gun, other}) ai::BaseEntity::BindChildToBone(1, child, player);
        player->m_meleeWeapon = sword;
        player->m_rangedWeapon = gun;
        player->m_meleeMode = melee;
        player->SetHidden(true);
        ASSERT_TRUE(sword->m_flags & ai::kEntityHidden);

        ai::InputData data;
        player->ActionEnableDrawing(data);
        EXPECT_EQ(player->ai::BaseEntity::m_flags & ai::kEntityHidden, 0);
        // Only the weapon of the current mode comes back: the sword in melee mode, the gun
        // otherwise. The unrelated child is shown in both modes.
        EXPECT_EQ((sword->m_flags & ai::kEntityHidden) != 0, !melee);
        EXPECT_EQ((gun->m_flags & ai::kEntityHidden) != 0, melee);
        EXPECT_EQ(other->m_flags & ai::kEntityHidden, 0);
    }
}

TEST_F(PlayerCharacterTest, AccuracyFollowsPainMovementAndAim) {
    struct Case {
        const char* name;
        bool hurt, moving, aim, melee, block, isolate;
        float expected;
    };
    // The rows give the order of the rules. A block in melee mode wins over everything and uses
    // the aim value, then recent pain, then movement with or without aim, then aim alone, and 1 is
    // left for standing. Aim is ignored in melee mode and while isolating. The 2.5, 0.3, 1.1 and
    // 0.5 come from the keyed def.
    const Case cases[] = {
        {"standing", false, false, false, false, false, false, 1.0f},
        {"aiming", false, false, true, false, false, false, 2.5f},
        {"aiming in melee mode", false, false, true, true, false, false, 1.0f},
        {"aiming while isolating", false, false, true, false, false, true, 1.0f},
        {"blocking in melee mode", false, false, false, true, true, false, 2.5f},
        {"walking", false, true, false, false, false, false, 0.5f},
        {"walking and aiming", false, true, true, false, false, false, 1.1f},
        {"hurt and aiming", true, false, true, false, false, false, 0.3f},
        {"hurt and walking", true, true, false, false, false, false, 0.3f},
        {"hurt behind a block", true, false, false, true, true, false, 2.5f},
    };
    PlayerCharacter* player = Player("keyed", "keyed");
    ASSERT_NE(player, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // That makes the pain half a second old in the hurt cases and five seconds old in the
        // others, which no longer counts.
        player->m_lastPainTime = c.hurt ? 9.5f : 5.0f; // the game time is 10
        player->m_jumpStage = c.moving ? 2 : 0;        // in the air counts as moving
        player->m_wantAim = c.aim;
        player->m_meleeMode = c.melee;
        player->m_isBlockActive = c.block;
        player->m_doSwarmIsolate = c.isolate;
        EXPECT_FLOAT_EQ(player->GetAccuracy(), c.expected);
        // The free function must give the same factor, which works because the keyed player is the
        // current one.
        EXPECT_FLOAT_EQ(ai::GetOnFootPlayerAccuracy(), c.expected);
    }
    // The defaults of a def without the keys.
    PlayerCharacter* plain = Player("human", "plain");
    ASSERT_NE(plain, nullptr);
    // Melee mode has to be off, or the aim request set next would not count.
    plain->m_meleeMode = false;
    plain->m_wantAim = true;
    EXPECT_FLOAT_EQ(plain->GetAccuracy(), 2.0f);
    // Stage 1 of a jump counts as moving just as stage 2 does in the table, so the walking aim
    // value replaces the standing one.
    plain->m_jumpStage = 1;
    EXPECT_FLOAT_EQ(plain->GetAccuracy(), 1.3f);
    // Recent pain, here a tenth of a second old, wins although the player still aims and moves.
    plain->m_lastPainTime = 9.9f;
    EXPECT_FLOAT_EQ(plain->GetAccuracy(), 0.6f);
}

TEST_F(PlayerCharacterTest, TheCamerasAndTheWorldReadThePlayersPlaceAndState) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    // The direction comes first and the position second; swapping them would still compile, since
    // both are vectors.
    player->SetPosDir(Vec3{1.0f, 0.0f, 0.0f}, Vec3{2.0f, 0.0f, 5.0f});
    EXPECT_EQ(player->GetCharacterKind(), 2);
    EXPECT_LT(PlayerTestDistance(player->GetPosition(), Vec3{2.0f, 0.0f, 5.0f}), 1e-4f);
    EXPECT_LT(PlayerTestDistance(player->GetForward(), Vec3{1.0f, 0.0f, 0.0f}), 1e-4f);
    Vec3 min, max;
    player->GetWorldBounds(min, max);
    EXPECT_LT(PlayerTestDistance(player->GetCentre(), (min + max) * 0.5f), 1e-4f);
    Vec3 camera;
    ASSERT_TRUE(player->GetCameraBone(camera));
    // Bone 2 is lp_camera in kPlayerBones, so the camera point must be that bone's place in the
    // world.
    EXPECT_LT(PlayerTestDistance(camera, player->GetBoneWorldTransform(2).GetTranslation()), 1e-4f);
    EXPECT_FALSE(player->IsMoving());
    player->m_moveInput.SetControl(1, true);
    EXPECT_FALSE(player->IsDead());
    player->Kill();
    EXPECT_TRUE(player->IsDead());
    // A dead player is still the on-foot player; only the accessor for a living one turns null.
    EXPECT_TRUE(ai::GetOnFootPlayer() != nullptr && ai::GetLivingOnFootPlayer() == nullptr);

    // A player without a model has no camera bone.
    PlayerCharacter* bare = Player("wide_turns", "bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->GetCameraBone(camera));
}

TEST_F(PlayerCharacterTest, TheDescriptionSavesEveryMemberAndHasTheDrawingInput) {
    const ai::DataDescHeader& desc = g_playerCharacterDataDesc;
    // These counts and positions are fixed on purpose: adding or removing a described member
    // changes them, and the numbers here have to follow. Entry 138 is the last saved member and
    // entry 139 the first input.
    EXPECT_EQ(desc.count, 158);
    EXPECT_EQ(desc.base, &g_baseCharacterDataDesc);
    int32_t saved = 0;
    for (int32_t i = 0; i < desc.count; ++i) {
        const ai::DataDescEntry& entry = desc.entries[i];
        EXPECT_EQ(entry.flags & ai::kDescKeyed, 0) << entry.memberName;
        if (entry.flags & ai::kDescSaved) ++saved;
    }
    EXPECT_EQ(saved, 139);
    EXPECT_STREQ(desc.entries[0].memberName, "godMode");
    EXPECT_STREQ(desc.entries[138].memberName, "m_explosionRingStarted");
    EXPECT_STREQ(desc.entries[139].key, "EnableDrawing");

    // Fired by name, the input reaches the player.
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    player->SetHiddenFlag(true);
    // This goes through the lookup by name in the description, where the drawing test calls the
    // action directly, so it proves that the entry is wired to the player.
    EXPECT_TRUE(player->AcceptEvent("EnableDrawing", nullptr, nullptr, ai::Variant{}));
    EXPECT_EQ(player->ai::BaseEntity::m_flags & ai::kEntityHidden, 0);
}

TEST_F(PlayerCharacterTest, PrecachingNeedsTheDef) {
    EXPECT_FALSE(PlayerCharacter::PrecachePlayerDef("no_such_player"));
    EXPECT_FALSE(PlayerCharacter::PrecachePlayerDef(nullptr));
    // Clearing the log drops the errors of the two refused calls, so the final check sees only
    // what the later calls report.
    m_log->Clear();
    EXPECT_TRUE(PlayerCharacter::PrecachePlayerDef("player"));
    // The def's mutant model must be loaded along with its normal one, or the switch at spawn
    // would have to load it then.
    EXPECT_NE(ModelManager::Instance()->Find("models/test/mutant"), nullptr);
    // A secondary def that cannot be found is only logged; the call still succeeds because the
    // player's own def exists.
    EXPECT_TRUE(PlayerCharacter::PrecachePlayerDef("precached"));
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "PrecacheDef: Failed to find EntityDef 'nowhere'"));
}

// Players whose defs hold a shield, a sword and a firearm.
constexpr const char* kArmedPlayerDefs =
    "Def = {"
    " PlayerShield = { class = 'Shield' },"
    " armed = { class = 'PlayerCharacter', model = 'models/test/player', health = 100, shield_bone = "
    "'shield',"
    "   melee_weapon = 'sword', ranged_weapon = 'gun' },"
    " bare_hands = { class = 'PlayerCharacter', model = 'models/test/player', health = 100,"
    "   melee_weapon_lp = 'lp_camera' },"
    " sword = { class = 'MeleeWeaponBase' },"
    " gun = { class = 'WeaponBase', bind_bone = 'LP_right', clip_size = 30 },"
    "}";

// Keeps the models, ground and clock of the base fixture and changes only the defs, so that
// players here do find a shield and weapons.
class PlayerCharacterArmedTest : public PlayerCharacterTest {
protected:
    const char* DefsScript() const override { return kArmedPlayerDefs; }
};

TEST_F(PlayerCharacterArmedTest, SpawnBindsTheSwitchedOffShieldAtItsBone) {
    PlayerCharacter* player = Player("armed");
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(m_log->Has(LOG_ERROR, "Can't spawn player shield"));
    Shield* shield = player->GetShield();
    ASSERT_NE(shield, nullptr);
    EXPECT_EQ(shield->GetParent(), player);
    // The armed def names its shield_bone 'shield', which is bone 3 of the player model.
    EXPECT_EQ(shield->m_parentBone, 3);
    EXPECT_FALSE(shield->IsActive());
}

// The def bare_hands names no weapons, so whatever the new player holds was made from the defs of
// the old player's weapons. The selected mode and the rounds left must come along too.
TEST_F(PlayerCharacterArmedTest, ReplacingGivesTheNewPlayerWeaponsOfTheOldOnesDefs) {
    for (const bool melee : {false, true}) {
        SCOPED_TRACE(melee ? "melee mode" : "ranged mode");
        PlayerCharacter* old = Player("armed", m_container->GenerateUniqueName("old"));
        ASSERT_NE(old, nullptr);
        ASSERT_TRUE(old->GetMeleeWeapon() && old->GetRangedWeapon());
        // Index 0 selects the melee weapon and index 1 the ranged one, as the check of
        // m_curWeaponIdx below expects.
        ASSERT_TRUE(old->SelectWeapon(melee ? 0 : 1, false));
        // Seven of a clip of 30 cannot be mistaken for a freshly filled gun.
        old->GetRangedWeapon()->m_ammoLeft = 7;

        ASSERT_TRUE(PlayerCharacter::ReplacePlayer("bare_hands"));
        PlayerCharacter* player = PlayerCharacter::GetCurrent();
        ASSERT_NE(player, old);
        MeleeWeaponBase* sword = player->GetMeleeWeapon();
        WeaponBase* gun = player->GetRangedWeapon();
        ASSERT_TRUE(sword && gun);
        // The new player gets a sword of its own. The old player may still be asked for its weapon
        // because it exists until Frame() below.
        EXPECT_NE(sword, old->GetMeleeWeapon());
        EXPECT_STREQ(sword->GetDefName(), "sword");
        EXPECT_EQ(sword->GetParent(), player);
        EXPECT_EQ(sword->m_parentBone, 2); // the new def's melee_weapon_lp
        EXPECT_EQ(sword->GetOwner(), player);
        EXPECT_EQ((sword->m_flags & ai::kEntityHidden) != 0, !melee);
        EXPECT_STREQ(gun->GetDefName(), "gun");
        EXPECT_EQ(gun->GetParent(), player);
        // The gun's bone comes from its own def, whose bind_bone LP_right is bone 1; the new
        // player's def does not name one.
        EXPECT_EQ(gun->m_parentBone, 1);
        EXPECT_EQ(gun->GetOwner(), player);
        EXPECT_EQ(gun->m_ammoLeft, 7);
        EXPECT_EQ((gun->m_flags & ai::kEntityHidden) != 0, melee);
        EXPECT_EQ(player->m_curWeaponIdx, melee ? 0 : 1);
        // The old player has to be destroyed before the next pass, which would otherwise be
        // refused its replacement.
        Frame();
        player->Remove();
        Frame();
    }
}

} // namespace
} // namespace kyv::game
