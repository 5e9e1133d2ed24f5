#pragma once
// The skeleton of the physics drive test car as a vehicle model: a root and
// the four wheel bones FL, FR, RL, RR where the car's wheels sit.
#include "tests/physics/VehicleTestSupport.h"
#include "tests/world/AnimatedTestModels.h"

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

} // namespace kyv::ai::vehtest
