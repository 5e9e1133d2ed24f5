#pragma once
// The physics drive test car as a vehicle of the world: its skeleton (a root
// and the four wheel bones FL, FR, RL, RR where the car's wheels sit), the
// upgrade ranges that keep its handling at zero points, and the generated
// truck standing on the car's collision model with the car's handling (the
// benchmarks' trucks).
#include "core/Timer.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "tests/physics/VehicleTestSupport.h"
#include "tests/world/AnimatedTestModels.h"
#include "tools/model/ModelGenerators.h"
#include "world/ai/AIManager.h"
#include "world/game/GameWorldHooks.h"
#include "world/vehicles/VehicleSettings.h"

namespace kyv::ai::vehtest {

inline modeltool::ModelSkeletonDesc CarWheelSkeleton() {
    modeltool::ModelSkeletonDesc desc;
    desc.bones.push_back({"root", -1});
    const struct {
        const char* name;
        float x, z;
    } wheels[4] = {{"FL", -test::kCarHalfTrack, -test::kCarAxleZ},
                   {"FR", test::kCarHalfTrack, -test::kCarAxleZ},
                   {"RL", -test::kCarHalfTrack, test::kCarAxleZ},
                   {"RR", test::kCarHalfTrack, test::kCarAxleZ}};
    for (const auto& w : wheels) {
        modeltool::ModelBoneDesc bone;
        bone.name = w.name;
        bone.parent = 0;
        bone.bind[12] = w.x, bone.bind[13] = test::kCarWheelY, bone.bind[14] = w.z;
        bone.inverseBind[12] = -w.x, bone.inverseBind[13] = -test::kCarWheelY, bone.inverseBind[14] = -w.z;
        desc.bones.push_back(bone);
    }
    return desc;
}

// Ranges under which the drive test car's handling drives as it is.
inline void SetNeutralUpgradeRanges(UpgradeRanges& r) {
    r.minSpeed = r.maxSpeed = 87.5f; // first gear ratio 14 on wheels of 0.35
    r.minEngineInvI = r.maxEngineInvI = 1.0f;
    r.minAntiRollK = r.maxAntiRollK = 20000.0f;
    r.minXLatFriction = r.maxXLatFriction = 0.5f;
    r.minYLatFriction = r.maxYLatFriction = 1.2f;
    r.minArmor = r.maxArmor = 1.0f;
    r.upNum = r.multiplier = 1.0f;
}

// The generated truck's model over the drive test car's collision model, the
// vehicle settings (made here, neutral ranges) and a settings record with
// the car's handling, for vehicles to point at. Kept in place: the model and
// the record point into it.
struct BenchTruck {
    CollisionModel collision;
    animtest::TestAnimatedModel model;
    VehicleHandling handling;
    VehicleSettingsRecord record;

    explicit BenchTruck(const char* name) : model(name) {}
    BenchTruck(const BenchTruck&) = delete;
    BenchTruck& operator=(const BenchTruck&) = delete;

    // Null when ready; otherwise what failed.
    const char* SetUp(const char* recordName) {
        if (!test::LoadModelFromText(collision, test::kCarModelText)) return "the drive test car's model did not load";
        model.SetSkins({"default"});
        if (!model.SetSkeleton(modeltool::MakeTruck().skeleton)) return "the truck's skeleton did not load";
        model.Model().physics = &collision;
        VehicleSettings* settings = CreateVehicleSettings();
        if (settings == nullptr) return "no vehicle settings";
        SetNeutralUpgradeRanges(settings->m_ranges);
        handling = test::CarSettings();
        record.name = recordName;
        record.handling = &handling;
        return nullptr;
    }
    // Lets go of the settings and the collision model.
    void TearDown() {
        model.Model().physics = nullptr;
        DestroyVehicleSettings();
        CollisionModel::Release(&collision);
    }
};

// The physics world the benchmarks' trucks drive in: a world of half size
// `half` (64 below the origin, 256 above) with the game's group masks, then
// the AI manager whose vehicle list the physics step drives and the step
// hooks that drive it. Taken down in the opposite order.
struct BenchDrivingWorld {
    bool worldUp = false;
    bool hooksUp = false;

    // Null when ready; otherwise what failed.
    const char* StartWorld(float half) {
        static const bool started = PhysicsWorld::Init();
        (void)started;
        if (!PhysicsWorld::CreateWorld(Vec3{-half, -64.0f, -half}, Vec3{half, 256.0f, half}, 0.0f))
            return "no physics world";
        worldUp = true;
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        return nullptr;
    }
    const char* StartDriving() {
        if (AIManager::Create() == nullptr) return "no AI manager";
        InstallGameWorldHooks();
        PhysicsShared_InstallStepHooks();
        hooksUp = true;
        return nullptr;
    }
    void StopDriving() {
        if (hooksUp) {
            PhysicsShared_RemoveStepHooks();
            RemoveGameWorldHooks();
            hooksUp = false;
        }
        AIManager::Destroy();
    }
    void StopWorld() {
        if (worldUp) PhysicsWorld::Reset();
        worldUp = false;
    }
    // One game frame: two physics sub-steps, the entities synced, the game
    // clock moved on by `frame` seconds and the frame counted.
    static void Advance(float frame) {
        PhysicsWorld::Step(PhysicsWorld::kSubStep);
        PhysicsWorld::Step(PhysicsWorld::kSubStep);
        PhysicsShared_SyncEntities();
        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(timer.GetGameTime() + frame);
        timer.SetDelta(frame);
        timer.IncrementFrameCounter();
    }
};

} // namespace kyv::ai::vehtest
