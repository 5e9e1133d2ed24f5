// The computer driver: goals, path following, steering, speed limits in
// curves, boost, the stuck detector and putting a vehicle back on the road.
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

void Vehicle::UpdateAi() {}

bool Vehicle::DriveToGoalPoint(const Vec3& goal, bool flag) {
    (void)goal;
    (void)flag;
    return false;
}

bool Vehicle::DriveWander(float length, const Vec3* preferredDir) {
    (void)length;
    (void)preferredDir;
    return false;
}

void Vehicle::PursuitEntity(BaseEntity* target) {
    (void)target;
}

void Vehicle::PursuitEntityThen(BaseEntity* target, BaseEntity* next) {
    (void)target;
    (void)next;
}

BaseEntity* Vehicle::GetPursuitTarget() const {
    return nullptr;
}

bool Vehicle::RespawnOnRoad() {
    return false;
}

float Vehicle::GetPosOnPath(const char* pathName, const Vec3& point) {
    (void)pathName;
    (void)point;
    return 0.0f;
}

bool Vehicle::SetPathWithStartingPoint(int32_t index, const char* pathName) {
    (void)index;
    (void)pathName;
    return false;
}

void Vehicle::AiFollowPath() {}
void Vehicle::AiUpdatePath() {}

bool Vehicle::AiFindPathToGoal() {
    return false;
}

Vec3 Vehicle::AiPredictTargetPos(BaseEntity* target, const Vec3& via) {
    (void)target;
    (void)via;
    return Vec3{};
}

void Vehicle::AiSteerToPoint(const Vec3& point, float dt) {
    (void)point;
    (void)dt;
}

float Vehicle::AiAngleTo(const Vec3& point) {
    (void)point;
    return 0.0f;
}

float Vehicle::AiSteerRatioTo(const Vec3& point) {
    (void)point;
    return 0.0f;
}

void Vehicle::AiUpdateReverse(float dt) {
    (void)dt;
}

void Vehicle::AiUpdateStuckTime() {}

float CubicCurveRadius(const Vec3& b0, const Vec3& b1, const Vec3& b2, const Vec3& b3) {
    (void)b0;
    (void)b1;
    (void)b2;
    (void)b3;
    return 0.0f;
}

} // namespace kyv::ai
