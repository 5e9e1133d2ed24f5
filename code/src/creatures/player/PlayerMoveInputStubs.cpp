// Link placeholders of the movement controls; replaced by PlayerMoveInput.cpp.
#include "creatures/player/PlayerMoveInput.h"

namespace kyv::game {

// Every query here answers as if no control were held: state, value and direction code 0, angle 0,
// HasInput and IsBackward false. SetControl, Clear and UpdateDirection leave everything untouched;
// only the constructor stores something, the control ids 1 to 4.
int32_t PlayerMoveAxis::GetState() const {
    return 0;
}
int32_t PlayerMoveAxis::GetValue() const {
    return 0;
}
PlayerMoveInput::PlayerMoveInput() {
    m_axisA.first = 1;
    m_axisA.second = 2;
    m_axisB.first = 3;
    m_axisB.second = 4;
}
void PlayerMoveInput::SetControl(int32_t, bool) {}
void PlayerMoveInput::Clear() {}
bool PlayerMoveInput::HasInput() const {
    return false;
}
bool PlayerMoveInput::IsBackward() const {
    return false;
}
int32_t PlayerMoveInput::GetDirectionCode() const {
    return 0;
}
float PlayerMoveInput::GetDirectionAngle() const {
    return 0.0f;
}
void PlayerMoveInput::UpdateDirection(PlayerCharacter&) {}

} // namespace kyv::game
