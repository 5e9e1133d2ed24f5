// Setting a vehicle down on the ground.
#include "world/vehicles/VehicleGround.h"

#include "world/vehicles/Wheeled.h"

namespace kyv::ai {

bool ComputeGroundTransform(Matrix4& out, const Matrix4& candidate, Wheeled& vehicle) {
    (void)out;
    (void)candidate;
    (void)vehicle;
    return false;
}

} // namespace kyv::ai
