// The on-foot player's movement controls: the two axes, the direction code
// and angle of their combination, and the MoveYaw pose parameter it drives.
#include "creatures/player/PlayerMoveInput.h"

#include "creatures/player/PlayerCharacter.h"

namespace kyv::game {

namespace {

// By the axes' states (axis A the row, axis B the column): the direction
// code and its angle in degrees relative to the camera.
constexpr int32_t kMoveInputCodes[3][3] = {
    {0, 3, 4}, // A none: none, the first side, the second side
    {1, 6, 5}, // A forward
    {2, 8, 7}, // A backward
};
constexpr float kMoveInputAngles[9] = {0.0f, 0.0f, -180.0f, -90.0f, 90.0f, 45.0f, -45.0f, 135.0f, -135.0f};

// The backward control of axis A: IsBackward asks for it.
constexpr int32_t kMoveInputBackward = 2;

// A control of the axis went down or up; false when the id is not one of
// its two.
bool MoveInputSetAxisControl(PlayerMoveAxis& axis, int32_t id, bool held) {
    if (id == axis.first) {
        // Pressed now, the first is the later of the two.
        if (held && !axis.firstHeld) axis.secondLater = false;
        axis.firstHeld = held;
        return true;
    }
    if (id == axis.second) {
        if (held && !axis.secondHeld) axis.secondLater = true;
        axis.secondHeld = held;
        return true;
    }
    return false;
}

} // namespace

int32_t PlayerMoveAxis::GetState() const {
    if (secondHeld && (!firstHeld || secondLater)) return 2;
    return firstHeld ? 1 : 0;
}

int32_t PlayerMoveAxis::GetValue() const {
    switch (GetState()) {
    case 1:
        return first;
    case 2:
        return second;
    default:
        return 0;
    }
}

PlayerMoveInput::PlayerMoveInput() {
    m_axisA.first = 1;
    m_axisA.second = 2;
    m_axisB.first = 3;
    m_axisB.second = 4;
}

void PlayerMoveInput::SetControl(int32_t id, bool held) {
    if (id == 0) return; // 0 is "no control" in GetValue's answers
    if (!MoveInputSetAxisControl(m_axisA, id, held)) MoveInputSetAxisControl(m_axisB, id, held);
}

void PlayerMoveInput::Clear() {
    for (PlayerMoveAxis* axis : {&m_axisA, &m_axisB}) {
        axis->firstHeld = false;
        axis->secondHeld = false;
        axis->secondLater = false;
    }
}

bool PlayerMoveInput::HasInput() const {
    return m_axisA.GetValue() != 0 || m_axisB.GetValue() != 0;
}

bool PlayerMoveInput::IsBackward() const {
    return m_axisA.GetValue() == kMoveInputBackward;
}

int32_t PlayerMoveInput::GetDirectionCode() const {
    return kMoveInputCodes[m_axisA.GetState()][m_axisB.GetState()];
}

float PlayerMoveInput::GetDirectionAngle() const {
    return kMoveInputAngles[GetDirectionCode()];
}

void PlayerMoveInput::UpdateDirection(PlayerCharacter& player) {
    const int32_t code = GetDirectionCode();
    if (code != 0) {
        // A start from standstill goes ahead first, unless it is straight back.
        m_angle = m_lastCode == 0 && code != 2 ? 0.0f : kMoveInputAngles[code];
    }
    player.SetPoseParameter(PlayerCharacter::kPoseMoveYaw, m_angle);
    m_lastCode = code;
}

} // namespace kyv::game
