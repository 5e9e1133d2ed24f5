#pragma once
// The zombie tests' world: the creature fixture over a temporary data folder
// holding the walker (without meshes: no render device), a one-part gib
// chunk with a box collision model and a looping effect; flat ground at
// height 0, an AI manager, the particle storage, the view camera at a given
// place, frames of 0.05 s, and helpers that spawn zombies and a "vehicle":
// an entity with a dynamic box body moving at a given velocity. Main thread
// only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/Rand.h"
#include "creatures/zombies/Zombie.h"
#include "entities/LogicEntities.h"
#include "particles/ParticlesStorage.h"
#include "physics/CollisionModel.h"
#include "render/CollisionModelService.h"
#include "render/ModelManager.h"
#include "scene/Scene.h"
#include "support/TempDataFolder.h"
#include "tools/mdpgen/MdpGen.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/ai/AIManager.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/RagdollEntity.h"

namespace kyv::test {

// The definitions every zombie test may spawn.
inline constexpr const char* kZombieTestDefs =
    "Def = {"
    " simple_gib = { class = 'SimpleGib' },"
    " EffectEntity = { class = 'EffectEntity' },"
    " zombie_ragdoll = { class = 'RagdollEntity', model = 'models/demo/walker' },"
    " zombie = { class = 'BaseZombie', model = 'models/demo/walker', health = 10, damageable = true,"
    "   damage = 3, ragdoll = 'zombie_ragdoll',"
    "   gibs = { { model = 'models/test/chunk', joint = 'Head' }, { model = 'models/test/chunk', joint = "
    "'Pelvis' } },"
    "   chop_gibs = { { def = 'zombie_chunk' } } },"
    " bare_zombie = { class = 'BaseZombie', health = 10, damageable = true },"
    " zombie_armed = { class = 'ArmedZombie', model = 'models/demo/walker', health = 10, damageable = true,"
    "   fire_effect = 'particles/test/fire' },"
    " zombie_unarmed = { class = 'ArmedZombie', model = 'models/demo/walker', health = 10, damageable = true "
    "},"
    " zombie_bomb = { class = 'ExplosiveZombie', model = 'models/demo/walker', health = 10, damageable = "
    "true,"
    "   detonation_time = 2, detonation_effect = 'particles/test/fire', explosion = 'zombie_blast',"
    "   gibs = { { model = 'models/test/chunk', joint = 'Head' } } },"
    " zombie_bomb_default = { class = 'ExplosiveZombie', model = 'models/demo/walker', health = 10,"
    "   damageable = true, explosion = 'zombie_blast' },"
    " zombie_chunk = { class = 'BaseEntity', model = 'models/test/chunk' },"
    " zombie_blast = { class = 'PhysExplosion', damage_intensity = 0 },"
    " vehicle = { class = 'BaseEntity', damageable = true, health = 1000 },"
    " artifact = { class = 'Artifact', zombie_call_radius = 10 },"
    "}";

class ZombieWorldTest : public CreatureWorldTest {
protected:
    static constexpr float kFrame = 0.05f;

    const char* DefsScript() const override { return kZombieTestDefs; }

    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_zombies"));
        std::string error;
        std::filesystem::create_directories(m_data.Data() + "/models/demo");
        std::filesystem::create_directories(m_data.Data() + "/models/test");
        std::filesystem::create_directories(m_data.Data() + "/particles/test");
        ASSERT_TRUE(modeltool::WriteWalker(m_data.Data() + "/models/demo/walker", error, false)) << error;
        modeltool::ModelFileDesc chunk;
        chunk.header.slotCount = 0;
        chunk.skeleton = modeltool::MakeChainSkeleton(1, 0.5f);
        chunk.skeleton.bones[0].name = "root";
        WriteFile("models/test/chunk.mdl", modeltool::WriteModel(chunk));
        WriteText("models/test/chunk.mdf", "materials\n{\n}\n");
        mdpgen::ModelDesc body;
        ASSERT_TRUE(mdpgen::ParseDescription("body root\nbox 0.2 0.2 0.2\n", &body, &error)) << error;
        WriteFile("models/test/chunk.mdp", mdpgen::EncodeMdpFile(body));
        WriteText("particles/test/fire.psys",
                  "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
                  " binders { e s } playback_mode looped cycle_time 1 }");
        ASSERT_TRUE(m_data.Index());
        static const CollisionModelHooks hooks{&LoadCollisionModelImage, &ReleaseCollisionModelImage};
        SetCollisionModelHooks(&hooks);
        ASSERT_NE(ModelManager::Create(), nullptr);
        ASSERT_TRUE(ParticlesStorage::Init());
        CreatureWorldTest::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        AddStaticGround(0.0f);
        ASSERT_NE(ai::AIManager::Create(), nullptr);
        ai::AutoFadeRemoveList::Clear();
        SetView(Vec3{0.0f, 2.0f, 10.0f});
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(kFrame);
        game::GetZombieRespawnTimerCvar().SetFloat(30.0f);
        ai::SetZombieRespawn(true);
        SRand(1234);
    }
    void TearDown() override {
        ai::AutoFadeRemoveList::Clear();
        ai::AIManager::Destroy();
        CreatureWorldTest::TearDown();
        PhysicsWorld::FreeDeletedObjects();
        ParticlesStorage::Shutdown();
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        SetCollisionModelHooks(nullptr);
        GetScene().GetFixedCamera().m_position = Vec3{};
        game::GetZombieRespawnTimerCvar().SetFloat(30.0f);
        game::BaseZombie::ThinkCvar().SetInt(1);
        GetGameTimer().SetDelta(0.0f);
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(m_data.Data() + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void WriteText(const std::string& name, const std::string& text) {
        std::ofstream out(m_data.Data() + "/" + name);
        out << text;
    }

    // A model without meshes at the path (its .mdl and an empty .mdf): a
    // chain of bones of those names that far apart, bounds of half each way.
    void WriteChainModel(const std::string& path, const std::vector<const char*>& bones, float spacing,
                         float half) {
        modeltool::ModelFileDesc model;
        model.header.slotCount = 0;
        for (int32_t axis = 0; axis < 3; ++axis) {
            model.header.boundsMin[axis] = -half;
            model.header.boundsMax[axis] = half;
        }
        model.skeleton = modeltool::MakeChainSkeleton(uint32_t(bones.size()), spacing);
        for (size_t i = 0; i < bones.size(); ++i) model.skeleton.bones[i].name = bones[i];
        WriteFile(path + ".mdl", modeltool::WriteModel(model));
        WriteText(path + ".mdf", "materials\n{\n}\n");
    }
    // A gun model at models/test/gun: its root, the barrel (Fire_01) and
    // the sight in a chain 0.25 apart, bounds of 0.1 each way, and a box
    // body of 0.3 x 0.1 x 0.1 for it to lie on. Fatal failures end the
    // caller's SetUp.
    void WriteGunModel() {
        WriteChainModel("models/test/gun", {"root", "Fire_01", "Sight"}, 0.25f, 0.1f);
        std::string error;
        mdpgen::ModelDesc body;
        ASSERT_TRUE(mdpgen::ParseDescription("body root\nbox 0.3 0.1 0.1\n", &body, &error)) << error;
        WriteFile("models/test/gun.mdp", mdpgen::EncodeMdpFile(body));
    }

    // The view the zombies measure their distances to.
    static void SetView(const Vec3& position) {
        Scene& scene = GetScene();
        scene.m_viewCameras[0] = &scene.GetFixedCamera();
        scene.GetFixedCamera().m_position = position;
    }

    // One game frame: the clock advances and every updating entity runs.
    void Frame() {
        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(timer.GetGameTime() + kFrame);
        timer.IncrementFrameCounter();
        m_container->Update(kFrame);
        m_container->FlushDeletions();
    }
    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) Frame();
    }

    // A zombie of the definition standing at the point facing -z, loaded as
    // a level places it (PostLoad stores its spawn point).
    template <class T = game::BaseZombie>
    T* SpawnZombie(const char* def, const Vec3& at, const char* name = nullptr) {
        auto* zombie = static_cast<T*>(m_container->SpawnEntityByDefName(
            name != nullptr ? name : m_container->GenerateUniqueName("zombie"), def));
        EXPECT_NE(zombie, nullptr) << def;
        if (zombie == nullptr) return nullptr;
        zombie->SetPos(at);
        zombie->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
        zombie->PostLoad();
        return zombie;
    }

    // A damageable entity with a dynamic box body (half size 1) at the point
    // moving at the velocity; registered as a vehicle with the AI manager
    // when asked.
    ai::BaseEntity* SpawnVehicle(const Vec3& at, const Vec3& velocity, bool registered = false) {
        ai::BaseEntity* vehicle =
            m_container->SpawnEntityByDefName(m_container->GenerateUniqueName("vehicle"), "vehicle");
        EXPECT_NE(vehicle, nullptr);
        if (vehicle == nullptr) return nullptr;
        vehicle->SetLocalBounds(Vec3{-1.0f, -1.0f, -1.0f}, Vec3{1.0f, 1.0f, 1.0f});
        vehicle->SetPos(at);
        PhysicsMassParams params;
        params.m_mass = 1000.0f;
        PhysicsObject* body = PhysicsWorld::CreateDynamicBox(
            Matrix4::Identity(), Matrix4::FromTranslation(at), Vec3{1.0f, 1.0f, 1.0f}, 0, params);
        EXPECT_NE(body, nullptr);
        if (body != nullptr) {
            body->m_owner = vehicle;
            vehicle->m_physicsObject = body;
            body->SetLinearVelocity(velocity);
        }
        if (registered) ai::GetAIManager()->AddVehicle(vehicle);
        return vehicle;
    }

    // Live entities of a game class.
    int32_t CountOf(const char* className) const {
        int32_t count = 0;
        const ai::EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) {
            ai::BaseEntity* entity = all.GetDenseEntities()[i];
            if (entity != nullptr && !entity->IsRemoved() && ai::IsKindOfGameClass(entity, className))
                ++count;
        }
        return count;
    }

    TempDataFolder m_data;
};

} // namespace kyv::test
