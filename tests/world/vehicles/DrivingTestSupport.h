#pragma once
// A vehicle with a physics truck for the driving and ground placement tests:
// the physics drive test's box car (the wheel bones FL, FR, RL, RR on its
// wheels) with the drive test's handling, spawned as a `Vehicle` in a
// physics world of 500 units, with the AI manager (whose list the step hooks
// drive), the game world hooks and the step hooks installed. Ground is added
// by each test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Timer.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "tests/physics/VehicleTestSupport.h"
#include "tests/world/AnimatedTestModels.h"
#include "tests/world/EntityTestSupport.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "world/ai/AIManager.h"
#include "world/entity/GameClasses.h"
#include "world/game/GameWorldHooks.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleSettings.h"

namespace kyv::ai::drivetest {

inline constexpr char kDrivingDefs[] = R"(
Def = {
  drive_truck = { class = 'Vehicle', boost_accumulate = 20, boost_empty = 15 },
}
)";

class DrivingTruckFixture : public entitytest::ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_NE(CreateVehicleSettings(), nullptr);
        // Ranges that keep the drive test car's handling at zero points.
        UpgradeRanges& r = GetVehicleSettings()->m_ranges;
        vehtest::SetNeutralUpgradeRanges(r);
        r.baseBoost = 10.0f;
        r.minBoost = r.maxBoost = 0.0f;
        LoadDefs(kDrivingDefs);
        ASSERT_TRUE(m_rig.SetSkeleton(vehtest::CarWheelSkeleton()));
        m_rig.SetSkins({"default"});
        std::string why;
        ASSERT_TRUE(test::LoadModelFromText(m_collision, test::kCarModelText, &why)) << why;
        ASSERT_TRUE(entitytest::StartTestPhysicsWorld(500.0f));
        m_manager = AIManager::Create();
        ASSERT_NE(m_manager, nullptr);
        InstallGameWorldHooks();
        PhysicsShared_InstallStepHooks();
        m_log = std::make_unique<test::LogCapture>(LOG_ALL);
        m_handling = test::CarSettings();
        m_record.name = "drive_car";
        m_record.handling = &m_handling;
        GetGameTimer().SetGameTime(100.0f);
    }
    void TearDown() override {
        DestroyEntityContainer();
        m_ground.Delete();
        entitytest::StopTestPhysicsWorld();
        m_ground.Release();
        RemoveGameWorldHooks();
        PhysicsShared_RemoveStepHooks();
        AIManager::Destroy();
        m_rig.Model().physics = nullptr;
        CollisionModel::Release(&m_collision);
        DestroyVehicleSettings();
        ContainerFixture::TearDown();
    }

    // The truck at the transform with its physics vehicle; null on failure.
    Vehicle* MakeTruck(const Matrix4& at = test::CarStart(0.0f, 0.7f, 0.0f)) {
        const EntityDef* def = m_defs->Find("drive_truck");
        EXPECT_NE(def, nullptr);
        if (def == nullptr) return nullptr;
        auto* truck = KyvCast<Vehicle>(
            m_container->GetEntity(m_container->SpawnEntity("drive_truck", def, "truck", kNoEntity, false)));
        EXPECT_NE(truck, nullptr);
        if (truck == nullptr) return nullptr;
        m_rig.Model().physics = &m_collision;
        truck->SetRenderModel(&m_rig.Model());
        truck->SetTransform(at);
        truck->Spawn(def->m_table);
        truck->m_settings = &m_record;
        EXPECT_TRUE(truck->InitPhysics());
        return truck->GetPhysicsVehicle() != nullptr ? truck : nullptr;
    }

    // Runs whole sub-steps.
    static void StepFor(float seconds) {
        const int32_t steps = int32_t(seconds / PhysicsWorld::kSubStep + 0.5f);
        for (int32_t i = 0; i < steps; ++i) PhysicsWorld::Step(PhysicsWorld::kSubStep);
    }

    AIManager* m_manager = nullptr;
    animtest::TestAnimatedModel m_rig{"models/test/drive_truck"};
    CollisionModel m_collision;
    VehicleHandling m_handling;
    VehicleSettingsRecord m_record;
    test::TerrainSectors m_ground;
    // Definitions made by hand; they outlive the entities spawned from them.
    std::vector<std::unique_ptr<EntityDef>> m_handDefs;
};

} // namespace kyv::ai::drivetest
