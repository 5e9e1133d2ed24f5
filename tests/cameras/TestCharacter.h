/*
 * Feeds cameras hand-set character state: a test writes the fields, and the virtual getters return
 * them with nothing computed between. The scope swaps the local character and puts the earlier one
 * back when it ends.
 */
#pragma once
// An on-foot character for the camera tests: every value the cameras read
// is a public field. While a TestCharacterScope lives the character is the
// local one (GetLocalCharacter).
#include "cameras/OnFootCharacter.h"

namespace kyv::camtest {

class TestCharacter : public OnFootCharacter {
public:
    ai::BaseEntity* GetEntity() override { return m_entity; }
    Vec3 GetPosition() const override { return m_position; }
    Vec3 GetForward() const override { return m_forward; }
    Vec3 GetBoxCentre() const override { return m_boxCentre; }
    Vec3 GetVelocity() const override { return m_velocity; }
    // Without m_hasCameraBone, out stays untouched, so setting m_cameraBone alone has no effect.
    bool GetCameraBone(Vec3& out) const override {
        if (m_hasCameraBone) out = m_cameraBone;
        return m_hasCameraBone;
    }
    bool IsDead() const override { return m_dead; }
    bool IsMoving() const override { return m_moving; }
    bool IsAiming() const override { return m_aiming; }
    bool IsSwarmIsolate() const override { return m_swarmIsolate; }
    bool IsHarvesting() const override { return m_harvesting; }

    ai::BaseEntity* m_entity = nullptr;
    Vec3 m_position{0.0f, 0.0f, 0.0f};
    Vec3 m_forward{0.0f, 0.0f, 1.0f};
    // Independent of m_position: a character moved to (5, 0, 0) still reports (0, 1, 0) here until
    // this is set too.
    Vec3 m_boxCentre{0.0f, 1.0f, 0.0f};
    Vec3 m_velocity{0.0f, 0.0f, 0.0f};
    Vec3 m_cameraBone{0.0f, 0.0f, 0.0f};
    bool m_hasCameraBone = false;
    bool m_dead = false;
    bool m_moving = false;
    bool m_aiming = false;
    bool m_swarmIsolate = false;
    bool m_harvesting = false;
};

class TestCharacterScope {
public:
    // Saves the old character before the body replaces it. The scope does not own character, which
    // must outlive it.
    explicit TestCharacterScope(OnFootCharacter* character) : m_previous(GetLocalCharacter()) {
        SetLocalCharacter(character);
    }
    // Nested scopes must end in reverse order, or a stale character is restored.
    ~TestCharacterScope() { SetLocalCharacter(m_previous); }
    // A copy would restore m_previous a second time.
    TestCharacterScope(const TestCharacterScope&) = delete;
    TestCharacterScope& operator=(const TestCharacterScope&) = delete;

private:
    OnFootCharacter* m_previous;
};

} // namespace kyv::camtest
