#pragma once
// The on-foot player's movement controls: two axes of two controls each
// (forward/backward, the two sides). An axis's active control is the one
// held, or of two held the one pressed later. Their combination gives a
// direction code and an angle relative to the camera (0 ahead, -90 one
// side, 90 the other, -180 back). Main thread only.
#include <cstdint>

namespace kyv::game {

class PlayerCharacter;

struct PlayerMoveAxis {
    int32_t first = 0;  // control id of the first control
    int32_t second = 0; // control id of the second control
    bool firstHeld = false;
    bool secondHeld = false;
    bool secondLater = false; // the second was pressed after the first
    // 0 nothing held, 1 the first active, 2 the second active.
    int32_t GetState() const;
    // The active control's id, 0 for none.
    int32_t GetValue() const;
};

class PlayerMoveInput {
public:
    PlayerMoveInput();
    // A control went down or up (ids 1 forward, 2 backward, 3 and 4 the
    // sides); other ids are ignored.
    void SetControl(int32_t id, bool held);
    // Releases every control.
    void Clear();
    bool HasInput() const;
    bool IsBackward() const;
    // 0..8 by the two axes' states.
    int32_t GetDirectionCode() const;
    // Degrees, by the code.
    float GetDirectionAngle() const;
    // The angle follows the code (a start from standstill keeps 0 unless it
    // is straight back); the player's MoveYaw takes it.
    void UpdateDirection(PlayerCharacter& player);
    float GetAngle() const { return m_angle; }
    int32_t GetLastCode() const { return m_lastCode; }

    PlayerMoveAxis m_axisA; // 1 forward, 2 backward
    PlayerMoveAxis m_axisB; // 3 and 4: the two sides
    int32_t m_lastCode = 0;
    float m_angle = 0.0f;
};

} // namespace kyv::game
