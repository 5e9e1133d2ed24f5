// Link stand-ins for the creature movement helpers until their code lands.
#include "creatures/monsters/BaseMonster.h"

namespace kyv::game {

void BaseMonster::RotateTowardsYaw(float yaw) {
    (void)yaw;
}
Vec3 BaseMonster::GetMoveFacingDir() const {
    return Vec3{0.0f, 0.0f, -1.0f};
}
Vec3 BaseMonster::GetRoamAnchor() const {
    return Vec3{};
}
void BaseMonster::AlignToGround() {}

} // namespace kyv::game
