#pragma once
// Elevator: a platform travelling back and forth along one world axis
// between where it was placed and a point m_dist further on. Each "Toggle"
// sends it to the other end at m_speed units a second; its last step is
// shortened so that it stops exactly at the end. The platform is a
// kinematic body: each moving frame hands the body its next place
// (PhysicsObject::MoveKinematic), the physics step carries the entity (and
// what stands on it) there, and the elevator keeps the frame's
// displacement and velocity for the characters riding it.
//
// Definition keys: wrap_world_transform (the animated entity's),
// travel_dist (1), travel_axis (1: 0 X, 1 Y, 2 Z), travel_speed (0.1).
// Map attributes: distace (so spelled), speed, axis, finish (start at the
// far end).
//
// A distance or speed below 0.01 is raised to 0.01 (with an ERROR naming
// the definition at spawn); an axis outside 0..2 moves along X. A frame
// whose time is not above 0 moves nothing and keeps the saved velocity.
//
// Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/AnimatedEntity.h"

namespace kyv::game {

class Elevator : public ai::AnimatedEntity {
public:
    static constexpr float kDefaultDist = 1.0f;
    static constexpr int32_t kDefaultAxis = 1;
    static constexpr float kDefaultSpeed = 0.1f;
    // The smallest travel distance and speed; larger ones clamp to the
    // largest float.
    static constexpr float kMinTravel = 0.01f;
    // The activity the elevator's model plays from its spawn.
    static constexpr int32_t kActivityOpen = 7;
    // The editor colour without its alpha (magenta).
    static constexpr uint32_t kHelperColour = 0xFF00FFu;

    static ClassInfo& ClassRecord();
    static Elevator* Cast(kyvUnk* object);

    Elevator();
    ~Elevator() override;

    // --- Virtual operations, in their order ------------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The animated entity's keys, the travel keys (ERROR lines for a
    // distance or speed below 0.01 and an axis outside 0..2), at rest at the
    // start with the velocity pointing back, off the updating list, OPEN.
    void Spawn(const ScriptDict& defTable) override;
    // One frame of travel towards m_target (see the file comment).
    void Update() override;
    // Replaces the base's (no bind string): the speed and the distance
    // clamped, the velocity from the axis ("Invalid axis value for elevator
    // '%s'!" for another axis); finish set moves the elevator to the far
    // end, ready to come back.
    bool PostLoad() override;
    // The animated entity's state; a distance or speed below 0.01 or not a
    // number, an axis outside 0..2, a position or target outside
    // 0..distance or a velocity that is not finite from a damaged image is
    // brought back (velocity: the speed along the axis towards the target)
    // and the answer is false.
    bool RestoreState(BinaryBuffer& image) override;
    // The editor helper: when shown, the local bounds at the far end and a
    // segment from the elevator to that point, magenta with the alpha.
    void DrawDebugShape(bool show, int32_t flag, float value, uint8_t alpha) override;
    // A kinematic body as the definition's solid type gives it.
    bool InitPhysics() override;

    // --- Inputs --------------------------------------------------------------------
    // The other end becomes the target, the velocity turns, and the elevator
    // joins the updating list.
    void ActionToggle(ai::InputData& data);

    // The unit vector of the axis (0 X, 1 Y, 2 Z); false, with X, for
    // another value.
    static bool UnitAxis(int32_t axis, Vec3& out);
    // The index of the travel axis's component: m_axis, X for another value.
    int32_t AxisIndex() const { return m_axis >= 0 && m_axis <= 2 ? m_axis : 0; }

    // --- The data description's members -------------------------------------------------
    float m_dist = kDefaultDist;   // saved, keyed (distace)
    float m_speed = kDefaultSpeed; // saved, keyed (speed)
    int32_t m_axis = kDefaultAxis; // saved, keyed (axis)
    bool m_finish = false;         // saved, keyed (finish)
    Vec3 m_delta;                  // saved: displacement of the last moving frame
    Vec3 m_frameVelocity;          // saved: m_delta / frame time
    float m_current = 0.0f;        // saved: position along the axis, 0..m_dist
    float m_target = 0.0f;         // saved: 0 or m_dist
    Vec3 m_velocity;               // saved: m_speed along the axis, signed

private:
    // m_velocity from the axis and the speed, its axis component negative
    // (towards the start) or positive.
    void ResetVelocity(const Vec3& axis, bool towardsFar);
};

// Fills the class table's "Elevator" row; false when it could not.
bool InstallElevatorClass();

} // namespace kyv::game
