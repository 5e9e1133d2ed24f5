// The armed zombie's fire effect (made stopped on its weapon bone, started
// and stopped with the firing, paused while the think is skipped, toggled
// every 3 to 5 seconds in the range attack) and the explosive zombie's
// detonator (the arming, the 3-second default, run over before and after
// arming, the timer running out, arming again after a respawn).
#include <gtest/gtest.h>

#include "ZombieTestWorld.h"
#include "core/BinaryBuffer.h"
#include "creatures/zombies/ZombieVariants.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/StateNames.h"

namespace kyv::game {
namespace {

// These tests drive armed and explosive zombies through the shared world, stepping 0.05 s frames
// and reading back flags, entity counts and the state thread. Tests that need a target put a
// registered vehicle in front of the zombie and zero its scan timer, so the zombie reaches its
// attack or arming state within a few frames. Tests of timing or pausing clear the state thread
// first, which leaves the think function as the thing under test.
class ZombieVariantsTest : public test::ZombieWorldTest {
protected:
    static ai::EffectEntity* EffectOf(ai::EntityId id) {
        return KyvCast<ai::EffectEntity>(ai::EntityId::Get(id));
    }
    // Reads the state id out of the thread's saved image, whose layout is a flags byte, a count,
    // then the first id. Returns -1 when saving fails and 0 when the count is not positive or the
    // image ends early, so a change to the save order must be matched here.
    static int32_t RunningState(BaseZombie& zombie) {
        BinaryBuffer image;
        if (!zombie.GetStateThread().Save(image)) return -1;
        image.Rewind();
        uint8_t flags = 0;
        int32_t count = 0, id = 0;
        if (!image.ReadByte(flags) || !image.ReadValue(count) || count <= 0 || !image.ReadValue(id)) return 0;
        return id;
    }
    // The damage of 100 is ten times the zombies' health of 10, so a single hit is enough to kill.
    static ai::DamageInfo RunOver(ai::BaseEntity* vehicle) {
        ai::DamageInfo damage;
        damage.InitWithDir(Vec3{0, 0, -1}, Vec3{0, 1, 0}, 100.0f, nullptr, vehicle, ai::kDmgClub);
        return damage;
    }
};

TEST_F(ZombieVariantsTest, TheArmedZombieMakesItsFireStoppedOnItsWeaponBone) {
    auto* armed = SpawnZombie<ArmedZombie>("zombie_armed", Vec3{0, 0, 0});
    ASSERT_NE(armed, nullptr);
    ai::EffectEntity* fire = EffectOf(armed->GetFireEffect());
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(fire->GetParent(), armed);
    EXPECT_EQ(fire->m_parentBone, armed->FindBone(ArmedZombie::kFireBone));
    EXPECT_FALSE(fire->IsPlayed());
    armed->SetFiring(true);
    EXPECT_TRUE(fire->IsPlayed());
    armed->SetFiring(false);
    EXPECT_FALSE(fire->IsPlayed());

    // The log is emptied so that the error found below can only come from this second spawn.
    m_log->Clear();
    auto* bare = SpawnZombie<ArmedZombie>("zombie_unarmed", Vec3{3, 0, 0});
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "'zombie_unarmed' not seted fire_effect"));
    EXPECT_EQ(bare->GetFireEffect(), ai::kNoEntity);
    bare->SetFiring(true);
    EXPECT_TRUE(bare->IsFiring());
}

TEST_F(ZombieVariantsTest, ASkippedThinkPausesTheFireAndTheNextThinkStartsItAgain) {
    auto* armed = SpawnZombie<ArmedZombie>("zombie_armed", Vec3{0, 0, 0});
    ASSERT_NE(armed, nullptr);
    armed->GetStateThread().Clear();
    armed->SetFiring(true);
    ai::EffectEntity* fire = EffectOf(armed->GetFireEffect());
    ASSERT_NE(fire, nullptr);
    // At 200 units the zombie's think is skipped: the effect stops but the firing flag stays set,
    // and that flag is what restarts the effect once the view is back.
    SetView(Vec3{0, 2, 200});
    Frame();
    EXPECT_FALSE(fire->IsPlayed());
    EXPECT_TRUE(armed->IsFiring());
    SetView(Vec3{0, 2, 10});
    Frame();
    EXPECT_TRUE(fire->IsPlayed());
    // Not firing: a skipped think leaves the stopped effect alone.
    armed->SetFiring(false);
    SetView(Vec3{0, 2, 200});
    Frame();
    SetView(Vec3{0, 2, 10});
    Frame();
    EXPECT_FALSE(fire->IsPlayed());
}

TEST_F(ZombieVariantsTest, TheRangeAttackTogglesTheFireEveryThreeToFiveSeconds) {
    auto* armed = SpawnZombie<ArmedZombie>("zombie_armed", Vec3{0, 0, 0});
    ASSERT_NE(armed, nullptr);
    SpawnVehicle(Vec3{0, 1, -10}, Vec3{}, true);
    armed->SetScanTimer(0.0f);
    Frames(3);
    ASSERT_EQ(RunningState(*armed), kStateRangeAttack);
    // The first fire update starts it; each later toggle comes 3 to 5 s on.
    std::vector<float> toggles;
    bool firing = armed->IsFiring();
    // 16 s is 320 frames. With gaps of at most 5.1 s, three toggles need no more than 15.3 s, so
    // the window holds them whatever the random draws are.
    for (int32_t i = 0; i < int32_t(16.0f / kFrame); ++i) {
        Frame();
        if (armed->IsFiring() != firing) {
            firing = armed->IsFiring();
            toggles.push_back(GetGameTimer().GetGameTime());
        }
    }
    // Without this check the loop below could pass with no interval measured.
    ASSERT_GE(toggles.size(), 3u);
    for (size_t i = 1; i < toggles.size(); ++i) {
        SCOPED_TRACE(i);
        // Toggles are only seen at frame ends, so the bounds are widened by one frame below and
        // two above.
        EXPECT_GE(toggles[i] - toggles[i - 1], ArmedZombie::kFireToggleMin - kFrame);
        EXPECT_LE(toggles[i] - toggles[i - 1], ArmedZombie::kFireToggleMax + 2.0f * kFrame);
    }
    EXPECT_EQ(RunningState(*armed), kStateRangeAttack);
}

TEST_F(ZombieVariantsTest, TheDetonatorArmsForItsTimeWithThreeSecondsByDefault) {
    struct Case {
        const char* def;
        float seconds;
    };
    for (const Case& c : {Case{"zombie_bomb", 2.0f}, Case{"zombie_bomb_default", 3.0f}}) {
        SCOPED_TRACE(c.def);
        auto* bomb = SpawnZombie<ExplosiveZombie>(c.def, Vec3{0, 0, 0});
        ASSERT_NE(bomb, nullptr);
        EXPECT_FALSE(bomb->IsArmed());
        const float now = GetGameTimer().GetGameTime();
        bomb->ActivateDetonator();
        EXPECT_TRUE(bomb->IsArmed());
        EXPECT_FLOAT_EQ(bomb->GetDetonationTime() - now, c.seconds);
        // It goes off when the time comes, and dies in gibs.
        bomb->GetStateThread().Clear();
        // For the 2 s bomb this runs 38 frames, or 1.9 s, and it must still live; the next 4
        // frames reach 2.1 s, past the detonation time.
        Frames(int32_t((c.seconds - 0.1f) / kFrame));
        EXPECT_EQ(bomb->m_flags & ai::kEntityDead, 0);
        Frames(int32_t(0.2f / kFrame));
        EXPECT_NE(bomb->m_flags & ai::kEntityDead, 0);
        EXPECT_FALSE(bomb->IsArmed());
        bomb->Remove();
        Frames(2);
    }
}

TEST_F(ZombieVariantsTest, RunOverBeforeArmingItDiesPlainlyAndAfterItExplodesInGibs) {
    // The truck hangs 50 units up, clear of the zombie, and serves only as the source named in the
    // damage.
    ai::BaseEntity* truck = SpawnVehicle(Vec3{0, 50, 0}, Vec3{0, 0, 30});
    struct Case {
        bool armed;
        int32_t explosions;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.armed);
        auto* bomb = SpawnZombie<ExplosiveZombie>("zombie_bomb", Vec3{2, 0, 0});
        ASSERT_NE(bomb, nullptr);
        if (c.armed) bomb->ActivateDetonator();
        // Both cases share one world, so counts are taken before the hit and only the differences
        // are compared.
        const int32_t explosions = CountOf("PhysExplosion");
        const int32_t gibs = CountOf("SimpleGib");
        const int32_t ragdolls = CountOf("RagdollEntity");
        bomb->TakeDamage(RunOver(truck));
        EXPECT_NE(bomb->m_flags & ai::kEntityDead, 0);
        EXPECT_FALSE(bomb->IsArmed());
        EXPECT_EQ(CountOf("PhysExplosion") - explosions, c.explosions);
        if (c.armed) {
            // The explosion's death: gibs, whatever the draw.
            EXPECT_EQ(CountOf("SimpleGib") - gibs, 1);
            EXPECT_EQ(CountOf("RagdollEntity"), ragdolls);
        } else {
            // The draw may give a gib or a ragdoll, so the sum accepts either, but exactly one.
            EXPECT_EQ(CountOf("SimpleGib") - gibs + CountOf("RagdollEntity") - ragdolls, 1);
        }
        bomb->Remove();
        Frames(2);
    }
}

TEST_F(ZombieVariantsTest, ARespawnedExplosiveZombieArmsAgainBeforeItApproaches) {
    game::GetZombieRespawnTimerCvar().SetFloat(1.0f);
    auto* bomb = SpawnZombie<ExplosiveZombie>("zombie_bomb", Vec3{0, 0, 0});
    ASSERT_NE(bomb, nullptr);
    SpawnVehicle(Vec3{0, 1, -20}, Vec3{}, true);
    bomb->SetScanTimer(0.0f);
    Frames(2);
    EXPECT_EQ(RunningState(*bomb), kStateActivate);
    // The arming animation plays out, then it approaches armed.
    Frames(int32_t(1.3f / kFrame));
    // The wait of about 1.3 s is shorter than this bomb's 2 s detonation time, so it is still
    // armed here.
    EXPECT_TRUE(bomb->IsArmed());
    EXPECT_EQ(RunningState(*bomb), kStateApproaching);

    bomb->Die();
    EXPECT_NE(bomb->m_flags & ai::kEntityDead, 0);
    SetView(Vec3{0, 2, 90});
    // 24 frames make 1.2 s, just past the respawn timer shortened to 1 s above.
    Frames(int32_t(1.2f / kFrame));
    ASSERT_EQ(bomb->m_flags & ai::kEntityDead, 0);
    EXPECT_FALSE(bomb->IsArmed());
    // The respawn must leave the detonator's think installed, or a newly armed bomb would never
    // count down.
    EXPECT_EQ(bomb->GetThink(), static_cast<ai::BaseEntity::ThinkFn>(&ExplosiveZombie::DetonatorThink));
    SetView(Vec3{0, 2, 10});
    bomb->SetScanTimer(0.0f);
    Frames(2);
    EXPECT_EQ(RunningState(*bomb), kStateActivate);
}

} // namespace
} // namespace kyv::game
