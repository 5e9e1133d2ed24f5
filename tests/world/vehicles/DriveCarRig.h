#pragma once
// The physics drive test car as a vehicle of the world: its skeleton (a root
// and the four wheel bones FL, FR, RL, RR where the car's wheels sit), the
// upgrade ranges that keep its handling at zero points, and the generated
// truck standing on the car's collision model with the car's handling (the
// benchmarks' trucks).
#include "physics/CollisionModel.h"
#include "tests/physics/VehicleTestSupport.h"
#include "tests/world/AnimatedTestModels.h"
#include "tools/model/ModelGenerators.h"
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

} // namespace kyv::ai::vehtest
