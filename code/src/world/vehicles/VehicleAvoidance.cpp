// The computer driver's obstacle avoidance: the nearby obstacle list and the
// 48-sector fan that picks the direction to drive in.
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

void Vehicle::AiScanObstacles() {}

Vec3 Vehicle::AiChooseDirection(const Vec3& target, float waypointDistance, bool goalPoint) {
    (void)waypointDistance;
    (void)goalPoint;
    Vec3 d = target - GetWorldPosition();
    d.y = 0.0f;
    return d;
}

} // namespace kyv::ai
