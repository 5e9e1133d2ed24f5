// The camera manager's frame update, the collision helpers and blending.
#include "cameras/GameCameras.h"

#include <cmath>

namespace kyv {

float CameraFovFromDegrees(float degrees) { return CameraFovFromRadians(degrees * 3.14159265f / 180.0f); }
float CameraFovFromRadians(float radians) { return 2.0f * std::atan(0.625f * std::tan(radians * 0.5f)); }

void GameCameras::Update(float dt) { (void)dt; }
bool GameCameras::SweepCamera(const Vec3& from, Vec3& to, float radius, bool staticOnly, ai::BaseEntity* ignore) {
    (void)from, (void)to, (void)radius, (void)staticOnly, (void)ignore;
    return false;
}
void GameCameras::TraceCamera(const Vec3& from, Vec3& to, float radius, bool staticOnly, ai::BaseEntity* ignore) {
    (void)from, (void)to, (void)radius, (void)staticOnly, (void)ignore;
}
void GameCameras::Blend(Vec3& up, float dt, Vec3& position, Vec3& target) {
    (void)up, (void)dt, (void)position, (void)target;
}

} // namespace kyv
