// Zombies as a level places them: a level's entities spawn before its
// physics world exists, so a zombie gets its body and hit boxes when the
// world makes the entities' bodies, and walks then; the effects a zombie
// makes as it plays (the bomb's detonator, the burning ragdoll's fire) are
// run-time entities, which a level save leaves out.
#include <gtest/gtest.h>

#include <string>

#include "ZombieTestWorld.h"
#include "creatures/zombies/ZombieVariants.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EffectEntity.h"

namespace kyv::game {
namespace {

class ZombieLevelPlacementTest : public test::ZombieWorldTest {
protected:
    const char* DefsScript() const override {
        static const std::string defs =
            std::string(test::kZombieTestDefs) +
            "\nDef.zombie_burning = { class = 'BaseZombie', model = 'models/demo/walker',"
            " health = 10, damageable = true, ragdoll = 'zombie_ragdoll',"
            " ignite_effect = 'particles/test/fire', ignite_effect_bone = 'Head' }\n";
        return defs.c_str();
    }
    // Every effect entity there is was made at run time.
    bool AllEffectsRunTime() const {
        const ai::EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) {
            ai::BaseEntity* entity = all.GetDenseEntities()[i];
            if (entity == nullptr || entity->IsRemoved() || KyvCast<ai::EffectEntity>(entity) == nullptr)
                continue;
            if ((entity->m_flags & ai::kEntityRuntime) == 0) return false;
        }
        return true;
    }
};

TEST_F(ZombieLevelPlacementTest, AZombieSpawnedBeforeThePhysicsWorldGetsItsBodyWhenTheWorldMakesBodies) {
    // As a level loads: the entities first, the world after them.
    PhysicsDynamicsWorld* world = PhysicsWorld::m_world;
    PhysicsWorld::m_world = nullptr;
    BaseZombie* zombie = SpawnZombie("zombie", Vec3{0, 0, 0});
    PhysicsWorld::m_world = world;
    ASSERT_NE(zombie, nullptr);
    EXPECT_EQ(zombie->GetCharacterBody(), nullptr);
    EXPECT_EQ(zombie->GetHitBoxCount(), 0);

    EXPECT_TRUE(zombie->InitPhysics());
    PhysicsCharacter* body = zombie->GetCharacterBody();
    ASSERT_NE(body, nullptr);
    const int32_t hitBoxes = zombie->GetHitBoxCount();
    EXPECT_GT(hitBoxes, 0);
    // A second call keeps what the first made.
    EXPECT_TRUE(zombie->InitPhysics());
    EXPECT_EQ(zombie->GetCharacterBody(), body);
    EXPECT_EQ(zombie->GetHitBoxCount(), hitBoxes);

    // The body carries the walk.
    zombie->GetStateThread().Clear();
    zombie->SetActivity(BaseZombie::kActivityWalk, true, true, false);
    for (int32_t i = 0; i < 20; ++i) {
        Frame();
        zombie->SetActivity(BaseZombie::kActivityWalk, true, false, false);
    }
    EXPECT_LT(zombie->GetWorldPosition().z, -1.0f);
}

TEST_F(ZombieLevelPlacementTest, TheDetonatorAndTheBurningRagdollsFireAreRunTimeEffects) {
    auto* bomb = SpawnZombie<ExplosiveZombie>("zombie_bomb", Vec3{0, 0, 0});
    ASSERT_NE(bomb, nullptr);
    bomb->ActivateDetonator();
    ASSERT_NE(ai::EntityId::Get(bomb->GetDetonationEffect()), nullptr);

    BaseZombie* burning = SpawnZombie("zombie_burning", Vec3{3, 0, 0});
    ASSERT_NE(burning, nullptr);
    const int32_t effectsBefore = CountOf("EffectEntity");
    ai::DamageInfo heat;
    heat.Init(nullptr, nullptr, 100.0f, ai::kDmgHeat);
    burning->TakeDamage(heat);
    EXPECT_NE(burning->m_flags & ai::kEntityDead, 0);
    EXPECT_GT(CountOf("EffectEntity"), effectsBefore);

    EXPECT_TRUE(AllEffectsRunTime());
}

} // namespace
} // namespace kyv::game
