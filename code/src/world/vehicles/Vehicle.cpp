// The vehicle entity.
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

KYV_IMPLEMENT_CLASS(Vehicle, Wheeled, kyv::kNoScriptExports)

Vehicle::Vehicle() { SetClass(&s_classInfo); }
Vehicle::~Vehicle() = default;
void Vehicle::Update() { Wheeled::Update(); }
bool Vehicle::InitPhysics() { return CreatePhysics(); }
void Vehicle::ReleasePhysics() { Wheeled::ReleasePhysics(); }
bool Vehicle::CheckWheelFlagTimeout() { return false; }
bool Vehicle::IsPlayerDriven() const { return m_playerControlled && (m_flags & kEntityDead) == 0; }
int32_t GetLocalPad(const Vehicle* vehicle) {
    (void)vehicle;
    return -1;
}

} // namespace kyv::ai
