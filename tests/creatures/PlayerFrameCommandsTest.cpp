// The on-foot player's frame commands over a small in-memory rig (root,
// body, arm, hand, head): the swing start and stop marks of the weapon and
// the body-blow slots (the parameter held to the slots, a slot without a
// joint only rumbling), the footstep's noise in the air, the harvest effect
// at the corpse's chest, the cocoon or a bone (and none in low-violence
// mode), the fatality's soul charge time, and the kinds the animated entity
// handles for every entity.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "CreatureTestWorld.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/PadRumble.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "particles/ParticleEffectInst.h"
#include "particles/ParticlesStorage.h"
#include "render/Sequence.h"
#include "support/TempDataFolder.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/GameMaterial.h"

namespace kyv::game {
namespace {

// The defs differ in what the commands read from them: "player" has a harvest effect and no
// material stage, so its footsteps use the stage1 keys, while "wader" picks the wet ones. The
// sword, marker and creature serve as weapon, cocoon and corpse.
constexpr const char* kFrameCommandDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter', harvest_effect = 'particles/test/fx' },"
    " wader = { class = 'PlayerCharacter', mat_stage = 'wet' },"
    " sword = { class = 'MeleeWeaponBase' },"
    " marker = { class = 'BaseEntity' },"
    " creature = { class = 'BaseMonster' },"
    "}";

// The kind numbers as they arrive in a sequence's frame command. The parameter picks the target: 0
// or less, or an empty string, is the weapon, and N from 1 up is the body-blow slot with index N -
// 1.
constexpr int32_t kFrameCmdSwingStart = 31;
constexpr int32_t kFrameCmdSwingStop = 32;

// Sends single frame commands straight to the player instead of playing a sequence up to its
// marks. What a command did is read from the player's fields and from three global services: the
// rumble manager, the AI stimuli and the one-shot particle effects.
class PlayerFrameCommandsTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kFrameCommandDefs; }

    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_player_frame_commands"));
        std::filesystem::create_directories(m_data.Data() + "/particles/test");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and is complete on disk before the folder is indexed.
        std::ofstream(m_data.Data() + "/particles/test/fx.psys")
            << "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
               " binders { e s } playback_mode looped cycle_time 1 }";
        // Each material has a footstep effect for one stage alone: stone for stage1 and mud for
        // wet. That lets the ground test tell which stage was used by whether an effect appears.
        // The file is only read once a test creates the manager and calls Load.
        m_data.Put(ai::GameMaterialManager::kScriptPath,
                   "Materials = { Default = {},"
                   " stone = { footstep_snd_stage1 = 'step_stone', footstep_fx_stage1 = 'particles/test/fx' },"
                   " mud = { footstep_fx_wet = 'particles/test/fx' } }");
        ASSERT_TRUE(m_data.Index());
        ASSERT_TRUE(ParticlesStorage::Init());
        test::CreatureWorldTest::SetUp();
        // An ASSERT that fails in the base SetUp does not end this function, so going on would use
        // a world that was not built.
        if (HasFatalFailure()) return;
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(0.05f);
        ai::AiStimuli::Clear();
        GetRumbleManager().StopAll();
        m_player = Spawn<PlayerCharacter>("player", "player");
        ASSERT_NE(m_player, nullptr);
        // The player is given a reference to a model that the fixture holds. As a member it lives
        // until after TearDown has taken the world down, so the player does not outlive its model.
        m_model = std::make_unique<ai::animtest::TestAnimatedModel>("models/test/player");
        ASSERT_TRUE(ai::animtest::MakeStrider(*m_model));
        m_player->SetRenderModel(&m_model->Model());
        m_player->SetPos(Vec3{});
        // Slots 1 and 3 have joints (3 is a kick); slots 2 and 4 are empty.
        m_player->m_meleeSlots[0].joint = 3;
        // Index 2 is the slot that the parameter "3" names. The joints are bone indices of the
        // rig, and the kick flag lets this slot be marked while no blow is running.
        m_player->m_meleeSlots[2].joint = 2;
        m_player->m_meleeSlots[2].kick = true;
    }
    // Puts back the global state the tests touch, so that no order of tests matters. The particle
    // storage goes after the world, whose entities may still use it, and the file server before
    // the folder is removed.
    void TearDown() override {
        ai::DestroyGameMaterialManager();
        // The cvar outlives the fixture, and the harvest test ends with it on.
        FindCvar("lowViolence")->SetInt(0);
        GetRumbleManager().StopAll();
        ai::AiStimuli::Clear();
        test::CreatureWorldTest::TearDown();
        ParticlesStorage::Shutdown();
        GetFileServer()->Shutdown();
        m_data.Remove();
        GetGameTimer().SetDelta(0.0f);
    }

    // The exceed time is how far the frame ran past the command's mark; the tests look for it
    // again in the slot or weapon fields. The command always goes to m_player, so a test with
    // another player has to build its own.
    void Command(int32_t kind, const char* params, float exceed = 0.0f) {
        SequenceFrameCommand command;
        command.command = kind;
        command.params = params;
        m_player->HandleFrameCommand(command, exceed);
    }
    // Adds up all pads, so a test need not know which pad belongs to the player. The tests compare
    // the sum with 0 and do not rely on its size.
    static uint32_t Rumbles() {
        uint32_t count = 0;
        for (int32_t pad = 0; pad < RumbleManager::kPadCount; ++pad) count += GetRumbleManager().GetCount(pad);
        return count;
    }
    static uint32_t OneShots() { return ParticlesStorage::Get()->GetOneShotCount(); }
    // Clears the marks, their times and the rumble, so that what is found afterwards comes from
    // the next command. The joints, the kick flag and m_isHitting stay as they are and are the
    // case's to set.
    void ClearMarks() {
        m_player->m_meleeNeedToStart = m_player->m_meleeNeedToStop = false;
        for (PlayerMeleeSlot& slot : m_player->m_meleeSlots) {
            slot.needToStart = slot.needToStop = false;
            slot.startExceedTime = slot.stopExceedTime = 0.0f;
        }
        GetRumbleManager().StopAll();
    }

    test::TempDataFolder m_data;
    PlayerCharacter* m_player = nullptr;
    std::unique_ptr<ai::animtest::TestAnimatedModel> m_model;
};

TEST_F(PlayerFrameCommandsTest, TheSwingStartMarksTheSlotItNamesHeldToTheFourSlots) {
    struct Case {
        const char* params;
        bool hitting;
        int32_t markedSlot; // -1: none
        bool rumbles;
    };
    // The parameter is held to 0..4 and then lowered by one: "7" becomes 4 and index 3, and "-5"
    // becomes 0, the weapon. Only a slot with a joint is marked, and a fist needs a running blow
    // too. The pad rumbles for each slot parameter here, even where no slot is marked.
    const Case cases[] = {
        {"1", true, 0, true},   {"1", false, -1, true}, // a fist only while a blow runs
        {"3", false, 2, true},                          // a kick without one
        {"2", true, -1, true},                          // no joint: the pad rumbles only
        {"7", true, -1, true},                          // held to the fourth slot, which is empty
        {"-5", true, -1, false},                        // held to 0: the weapon, none in hand
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        ClearMarks();
        m_player->m_isHitting = c.hitting;
        Command(kFrameCmdSwingStart, c.params, 0.03f);
        // Goes through all the slots, so a mark or a time that landed in a neighbour fails the
        // case as well.
        for (int32_t i = 0; i < PlayerCharacter::kMeleeSlots; ++i) {
            EXPECT_EQ(m_player->m_meleeSlots[i].needToStart, i == c.markedSlot) << i;
            EXPECT_FLOAT_EQ(m_player->m_meleeSlots[i].startExceedTime, i == c.markedSlot ? 0.03f : 0.0f);
        }
        EXPECT_EQ(Rumbles() != 0, c.rumbles);
        EXPECT_FALSE(m_player->m_meleeNeedToStart);
    }
    // "7" acts as the fourth slot: with a joint there, it is marked.
    ClearMarks();
    // The slot was empty in the table, where nothing could show which slot "7" had reached. With a
    // joint in it the mark and the time become visible.
    m_player->m_meleeSlots[3].joint = 4;
    m_player->m_isHitting = true;
    Command(kFrameCmdSwingStart, "7", 0.02f);
    EXPECT_TRUE(m_player->m_meleeSlots[3].needToStart);
    EXPECT_FLOAT_EQ(m_player->m_meleeSlots[3].startExceedTime, 0.02f);
}

TEST_F(PlayerFrameCommandsTest, TheWeaponsSwingIsMarkedOnlyWithAWeaponInHandAndTheRestTimeIsTheSequences) {
    m_player->m_isHitting = true;
    // A value no sequence would leave by chance. The start command replaces it with the time left
    // of the sequence although there is no weapon to mark.
    m_player->m_meleeAnimRestTime = 123.0f;
    Command(kFrameCmdSwingStart, "0", 0.01f);
    EXPECT_FALSE(m_player->m_meleeNeedToStart);
    EXPECT_FLOAT_EQ(m_player->m_meleeAnimRestTime, m_player->GetTimeLeft());
    Command(kFrameCmdSwingStop, "", 0.01f);
    EXPECT_FALSE(m_player->m_meleeNeedToStop);

    auto* sword = Spawn<MeleeWeaponBase>("sword", "sword");
    ASSERT_NE(sword, nullptr);
    m_player->SetMeleeWeapon(sword);
    ASSERT_EQ(m_player->GetMeleeWeapon(), sword);
    // The empty parameter counts as 0, as "-2" does for the stop below, and both reach the weapon
    // now that one is in hand. The weapon's swing is marked without any rumble.
    Command(kFrameCmdSwingStart, "", 0.04f);
    EXPECT_TRUE(m_player->m_meleeNeedToStart);
    EXPECT_FLOAT_EQ(m_player->m_meleeStartExceedTime, 0.04f);
    EXPECT_EQ(Rumbles(), 0u);
    Command(kFrameCmdSwingStop, "-2", 0.06f);
    EXPECT_TRUE(m_player->m_meleeNeedToStop);
    EXPECT_FLOAT_EQ(m_player->m_meleeStopExceedTime, 0.06f);
}

TEST_F(PlayerFrameCommandsTest, TheSwingStopReachesTheThirdSlotAtMost) {
    struct Case {
        const char* params;
        int32_t markedSlot;
    };
    // The stop is held to 3 where the start is held to 4, so "4" and "9" both mark index 2 and the
    // fourth slot is never reached. "2" names the slot without a joint and marks nothing.
    const Case cases[] = {{"1", 0}, {"2", -1}, {"3", 2}, {"4", 2}, {"9", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        ClearMarks();
        Command(kFrameCmdSwingStop, c.params, 0.05f);
        for (int32_t i = 0; i < PlayerCharacter::kMeleeSlots; ++i) {
            EXPECT_EQ(m_player->m_meleeSlots[i].needToStop, i == c.markedSlot) << i;
            EXPECT_FLOAT_EQ(m_player->m_meleeSlots[i].stopExceedTime, i == c.markedSlot ? 0.05f : 0.0f);
        }
        EXPECT_EQ(Rumbles(), 0u);
    }
}

TEST_F(PlayerFrameCommandsTest, AFootstepIsANoiseAroundThePlayerOnTheGroundAndInTheAir) {
    const float now = GetGameTimer().GetGameTime();
    // Runs both footstep kinds on the ground and in a jump. The noise is expected to be the same
    // in all four combinations, with the same radius, life of 0.4 s and place.
    for (const int32_t jumpStage : {0, 2}) {
        for (const int32_t kind : {17, 18}) {
            SCOPED_TRACE(std::to_string(jumpStage) + " " + std::to_string(kind));
            // The stimuli are global, and the noise of the previous round has the same source, so
            // it would be found even if this command made none.
            ai::AiStimuli::Clear();
            m_player->m_jumpStage = jumpStage;
            m_player->SetPos(Vec3{1.0f, 2.0f, 3.0f});
            // A footstep reads no parameter, so a null one must do no harm.
            Command(kind, nullptr);
            const ai::AiStimulus* noise = ai::AiStimuli::FindForSource(m_player->m_id.value, 2, now);
            ASSERT_NE(noise, nullptr);
            EXPECT_EQ(noise->category, 6);
            EXPECT_FLOAT_EQ(noise->radius, 4.0f);
            EXPECT_NEAR(noise->expiry, now + 0.4f, 1e-5f);
            EXPECT_NEAR((noise->position - Vec3{1.0f, 2.0f, 3.0f}).Length(), 0.0f, 1e-5f);
        }
    }
    // Standing on no known material plays nothing more.
    EXPECT_EQ(OneShots(), 0u);
}

TEST_F(PlayerFrameCommandsTest, AFootstepOnKnownGroundSpawnsTheMaterialsEffectOfTheDefsStage) {
    ai::GameMaterialManager* materials = ai::CreateGameMaterialManager();
    ASSERT_NE(materials, nullptr);
    ASSERT_TRUE(materials->Load());
    // The surface number of the ground is the material's index plus one, because 0 means no
    // ground. An entry at index 2, for example, is surface 3.
    const int32_t stone = int32_t(materials->FindEntry("stone")) + 1;
    const int32_t mud = int32_t(materials->FindEntry("mud")) + 1;
    const int32_t plain = int32_t(materials->FindEntry("Default")) + 1;
    // The same as asking that the index lies below the count, which shows that the name was found
    // in the loaded script.
    ASSERT_LT(stone, int32_t(materials->GetCount()) + 1);
    ASSERT_LT(mud, int32_t(materials->GetCount()) + 1);
    auto* wader = Spawn<PlayerCharacter>("wader", "wader");
    ASSERT_NE(wader, nullptr);
    struct Case {
        const char* what;
        PlayerCharacter* player;
        int32_t surface;
        bool effect;
    };
    // The effect needs a material that exists and that has a footstep effect for the stage of the
    // player's def. The rows cross both players with stone and mud, and then try a material
    // without keys and numbers at 0 and beyond the table.
    const Case cases[] = {
        {"stone, stage1", m_player, stone, true},
        {"mud has no stage1 footstep", m_player, mud, false},
        {"mud, the def's wet stage", wader, mud, true},
        {"stone has no wet footstep", wader, stone, false},
        {"a material without footsteps", m_player, plain, false},
        {"no ground", m_player, 0, false},
        {"a kind past the table", m_player, 999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticlesStorage::Get()->ClearOneShotEffects();
        c.player->SetPos(Vec3{2.0f, 0.5f, -1.0f});
        // The ground is set directly, since no physics step runs here to find it.
        c.player->m_groundSurface = c.surface;
        SequenceFrameCommand command;
        command.command = 17;
        c.player->HandleFrameCommand(command, 0.0f);
        // An ASSERT, because the effect at index 0 is read next and must exist.
        ASSERT_EQ(OneShots(), c.effect ? 1u : 0u);
        if (c.effect) {
            const Vec3 at = ParticlesStorage::Get()->GetOneShot(0)->GetTransform().GetTranslation();
            EXPECT_NEAR((at - Vec3{2.0f, 0.5f, -1.0f}).Length(), 0.0f, 1e-5f);
        }
    }
}

TEST_F(PlayerFrameCommandsTest, TheHarvestEffectTurnsHalfAtTheChestTheCocoonOrTheBoneAndNotInLowViolence) {
    auto* corpse = Spawn<BaseMonster>("creature", "corpse");
    ai::BaseEntity* cocoon = Spawn("marker", "cocoon");
    ASSERT_NE(corpse, nullptr);
    ASSERT_NE(cocoon, nullptr);
    corpse->SetPos(Vec3{-2.0f, 0.0f, 0.0f});
    cocoon->SetPos(Vec3{4.0f, 1.0f, 0.0f});
    // Taken after the corpse was moved. The corpse, the cocoon and the hand are at different
    // places, so the position of the effect tells which of them was chosen.
    const Vec3 chest = corpse->GetChestPos();
    // Brings the bone transforms up to date before the hand is read, so the expected point belongs
    // to the player's present position and pose.
    m_player->FlushBoneTransforms();
    const Vec3 hand = m_player->GetBoneWorldTransform(m_player->FindBone("hand")).GetTranslation();
    struct Case {
        const char* what;
        bool lowViolence;
        ai::EntityId corpse, cocoon;
        const char* params;
        bool spawns;
        Vec3 at;
    };
    // The order of choice is corpse, cocoon, bone: the first row has all three and takes the
    // corpse's chest, and each of the next two drops the one chosen before. A missing bone or an
    // empty name spawns nothing, and low violence wins over everything.
    const Case cases[] = {
        {"the corpse first", false, corpse->m_id, cocoon->m_id, "hand", true, chest},
        {"the cocoon", false, ai::EntityId(), cocoon->m_id, "hand", true, Vec3{4.0f, 1.0f, 0.0f}},
        {"the bone", false, ai::EntityId(), ai::EntityId(), "hand", true, hand},
        {"no such bone", false, ai::EntityId(), ai::EntityId(), "tail", false, Vec3{}},
        {"nothing named", false, ai::EntityId(), ai::EntityId(), "", false, Vec3{}},
        {"low violence", true, corpse->m_id, cocoon->m_id, "hand", false, Vec3{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticlesStorage::Get()->ClearOneShotEffects();
        FindCvar("lowViolence")->SetInt(c.lowViolence ? 1 : 0);
        // A default EntityId refers to no entity. Both ids are written in every row so that a
        // target from the row before does not take precedence.
        m_player->m_harvestCorpse = c.corpse;
        m_player->m_harvestCocoon = c.cocoon;
        Command(21, c.params);
        ASSERT_EQ(OneShots(), c.spawns ? 1u : 0u);
        if (!c.spawns) continue;
        // The transform carries the place and the turn. Its first and third rows point to -X and
        // -Z, which is a half turn around Y.
        const Matrix4& at = ParticlesStorage::Get()->GetOneShot(0)->GetTransform();
        EXPECT_NEAR((at.GetTranslation() - c.at).Length(), 0.0f, 1e-4f);
        // A half turn: the X and Z axes point the other way.
        EXPECT_NEAR(at.GetRow(0).x, -1.0f, 1e-4f);
        EXPECT_NEAR(at.GetRow(2).z, -1.0f, 1e-4f);
    }
}

TEST_F(PlayerFrameCommandsTest, TheFatalitysSoulChargeTakesTheParameterOrTheRestOfTheSequence) {
    // The soul charge's time shows in m_harvestTime with a drained target.
    auto* victim = Spawn<BaseMonster>("creature", "victim");
    ASSERT_NE(victim, nullptr);
    // The soul charge needs something to drain: these 40 are what the last part of the test moves
    // into the player's energy.
    victim->m_corpseCharge = 40.0f;
    m_player->m_fatalityTarget = victim->m_id;
    m_player->m_harvestTime = -1.0f;
    // Tried directly first, to make sure that m_harvestTime really shows the time with this
    // victim. The later checks through the frame command depend on it.
    m_player->SetSoulCharge(5.0f);
    ASSERT_EQ(m_player->m_harvestTime, 5.0f);

    // A sequence that plays on, so that time is left of it (with none, the
    // time left is 0 and the charge drains at once).
    m_player->SetActivity(ai::kActivityIdle, false, true, false);
    ASSERT_GT(m_player->GetTimeLeft(), 0.0f);
    m_player->m_harvestTime = -1.0f;
    Command(27, "2.5");
    EXPECT_FLOAT_EQ(m_player->m_harvestTime, 2.5f);
    // An empty parameter and numbers that are not finite are all treated as no time given. If
    // "nan" or "inf" were taken as they stand, the charge would never come to an end.
    for (const char* params : {"", "nan", "inf"}) {
        SCOPED_TRACE(params);
        m_player->m_harvestTime = -1.0f;
        Command(27, params);
        EXPECT_FLOAT_EQ(m_player->m_harvestTime, m_player->GetTimeLeft());
    }
    // "0" drains the victim's charge into the energy at once.
    m_player->m_maxEnergy = 1000.0f;
    m_player->m_energy = 0.0f;
    m_player->m_harvestTime = -1.0f;
    // A given "0" is a real time of zero and is not replaced by the rest of the sequence, unlike
    // the empty parameter above.
    Command(27, "0");
    EXPECT_FLOAT_EQ(m_player->m_energy, 40.0f * m_player->m_harvestSoulScale);
}

TEST_F(PlayerFrameCommandsTest, OtherKindsActAsForAnyAnimatedEntity) {
    // An effect (kind 2) is the animated entity's; the gesture of kind 41
    // names a missing sequence and says so; the single shot (14) fires
    // nothing in melee mode; the rest of the player's own kinds that are
    // the base's do nothing here.
    Command(2, "hand particles/test/fx");
    EXPECT_EQ(OneShots(), 1u);
    Command(41, "no_such_gesture");
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, "Cant find sequence 'no_such_gesture'"));
    ASSERT_TRUE(m_player->m_meleeMode);
    // The one effect from kind 2 is still counted, so a count of 1 after each of these kinds means
    // that none of them added another. The firing flag must stay off too, as the player is in
    // melee mode.
    for (const int32_t kind : {11, 12, 13, 14, 15, 19, 22, 23, 24, 26, 29, 30, 33, 43}) {
        SCOPED_TRACE(kind);
        Command(kind, "");
        EXPECT_EQ(OneShots(), 1u);
        EXPECT_FALSE(m_player->m_isFiring);
    }
}

} // namespace
} // namespace kyv::game
