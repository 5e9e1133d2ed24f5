// Elevator: the travel keys, the toggle, the frame's kinematic move and the
// editor helper.
#include "creatures/props/Elevator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Log.h"
#include "core/Timer.h"
#include "physics/PhysicsObject.h"
#include "render/DebugDraw.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

// Moves a kinematic platform between position 0 and m_dist on one axis. Spawn and PostLoad settle
// distance, speed and axis and derive m_velocity from them; ActionToggle swaps the target, turns
// the velocity and starts updating. Update then advances m_current, hands the next matrix to the
// physics body and leaves the updating list once m_current equals m_target. The sign of m_velocity
// must agree with the side m_target lies on, because Update steps by the velocity and does not
// steer by the target.
#define ELEVATOR_LOG_ERROR(...) ::kyv::LogPrint("Pelnor/Elevator", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

using ElevatorDesc = DataDescFor<Elevator>;
// The last text of a keyed field is the attribute name maps use, so its spelling has to stay. The
// signed velocity is saved along with position and target, which lets a ride saved halfway go on
// in its direction.
constexpr DataDescEntry kElevatorEntries[] = {
    ElevatorDesc::Input<&Elevator::ActionToggle>("ActionToggle", "Toggle"),
    ElevatorDesc::Field(&Elevator::m_dist, "m_dist", kDescKeyed, "distace"),
    ElevatorDesc::Field(&Elevator::m_speed, "m_speed", kDescKeyed, "speed"),
    ElevatorDesc::Field(&Elevator::m_axis, "m_axis", kDescKeyed, "axis"),
    ElevatorDesc::Field(&Elevator::m_finish, "m_finish", kDescKeyed, "finish"),
    ElevatorDesc::Field(&Elevator::m_delta, "m_delta", kDescSaved),
    ElevatorDesc::Field(&Elevator::m_frameVelocity, "m_frameVelocity", kDescSaved),
    ElevatorDesc::Field(&Elevator::m_current, "m_current", kDescSaved),
    ElevatorDesc::Field(&Elevator::m_target, "m_target", kDescSaved),
    ElevatorDesc::Field(&Elevator::m_velocity, "m_velocity", kDescSaved),
};
constinit const DataDescHeader kElevatorDataDesc =
    MakeDataDesc(kElevatorEntries, "Elevator", &g_animatedEntityDataDesc);

kyvUnk* CreateElevator() {
    return new Elevator();
}

// A travel distance or speed held to 0.01 .. the largest float; true when
// it was there already. A value that is not a number counts as too small.
bool ElevatorClampTravel(float& value) {
    if (value >= Elevator::kMinTravel && value <= FLT_MAX) return true;
    // NaN fails this comparison too and so ends at the minimum, while infinity becomes the largest
    // float.
    value = value > FLT_MAX ? FLT_MAX : Elevator::kMinTravel;
    return false;
}

Vec3 ElevatorMoved(const Vec3& position, const Vec3& axis, float distance) {
    return position + axis * distance;
}

bool ElevatorFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float& ElevatorComponent(Vec3& v, int32_t index) {
    // Returns a reference so that callers can change one component in place. Any index but 0 and 1
    // means Z, so pass AxisIndex(), which stays within 0..2.
    return index == 0 ? v.x : index == 1 ? v.y : v.z;
}

} // namespace

ClassInfo& Elevator::ClassRecord() {
    // The class table must hold the "Elevator" row before the first call, since the result is
    // dereferenced unchecked and then kept.
    static ClassInfo& record = *FindGameClass("Elevator");
    return record;
}

Elevator* Elevator::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Elevator*>(object) : nullptr;
}

Elevator::Elevator() {
    SetClass(&ClassRecord());
}

Elevator::~Elevator() = default;

const DataDescHeader* Elevator::GetDataDesc() const {
    return &kElevatorDataDesc;
}

bool Elevator::UnitAxis(int32_t axis, Vec3& out) {
    // The result is written even for a bad axis: 5 gives (1, 0, 0) and false. AxisIndex() also
    // falls back to X, so the component that gets its sign changed is the one that holds the
    // speed.
    out = Vec3{axis == 1 ? 0.0f : axis == 2 ? 0.0f : 1.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
    return axis >= 0 && axis <= 2;
}

void Elevator::ResetVelocity(const Vec3& axis, bool towardsFar) {
    m_velocity = axis * m_speed;
    float& along = ElevatorComponent(m_velocity, AxisIndex());
    // Sets the sign whatever it was before. A speed of 0.1 on Y gives (0, -0.1, 0) towards the
    // start and (0, 0.1, 0) towards the far end.
    along = towardsFar ? std::fabs(along) : -std::fabs(along);
}

void Elevator::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    // Reset before the keys are read, so a spawn does not start from values left in the members.
    m_dist = kDefaultDist;
    m_axis = kDefaultAxis;
    m_speed = kDefaultSpeed;
    if (defTable.IsValid()) {
        defTable.GetFloat("travel_dist", m_dist);
        defTable.GetInt("travel_axis", m_axis);
        defTable.GetFloat("travel_speed", m_speed);
    }
    m_delta = Vec3{};
    m_frameVelocity = Vec3{};
    m_current = m_target = 0.0f;

    const char* defName = GetDefName();
    // The name goes into %s below, which must not be given null.
    if (defName == nullptr) defName = "";
    // Tested before the clamps so that the message shows the definition's own number. The negated
    // comparison also catches NaN.
    if (!(m_dist >= kMinTravel))
        ELEVATOR_LOG_ERROR("Invalid 'travel_dist' value '%.3f' for elevator def '%s'!", double(m_dist),
                           defName);
    if (!(m_speed >= kMinTravel))
        ELEVATOR_LOG_ERROR("Invalid 'travel_speed' value '%.3f' for elevator def '%s'!", double(m_speed),
                           defName);
    ElevatorClampTravel(m_dist);
    ElevatorClampTravel(m_speed);

    Vec3 axis;
    if (!UnitAxis(m_axis, axis))
        ELEVATOR_LOG_ERROR("Invalid 'travel_axis' value for elevator def '%s'!", defName);
    ResetVelocity(axis, false);

    SetUpdating(false);
    SetActivity(kActivityOpen, false, true, false);
}

bool Elevator::PostLoad() {
    // Must come before ResetVelocity, which multiplies the axis by this speed.
    ElevatorClampTravel(m_speed);
    // A map's distace of 0 or less would leave the elevator toggling
    // between two ends at one place; it takes the smallest travel instead.
    ElevatorClampTravel(m_dist);
    Vec3 axis;
    if (!UnitAxis(m_axis, axis)) ELEVATOR_LOG_ERROR("Invalid axis value for elevator '%s'!", GetName());
    ResetVelocity(axis, false);
    if (m_finish) {
        Matrix4 world = GetWorldTransform();
        world.SetTranslation(ElevatorMoved(world.GetTranslation(), axis, m_dist));
        SetTransform(world);
        // Equal position and target mean at rest. The velocity is left pointing to the far end
        // because the next toggle turns it: with m_dist 4, the target goes from 4 to 0 and the
        // velocity becomes negative.
        m_current = m_target = m_dist;
        ResetVelocity(axis, true);
    }
    return true;
}

void Elevator::ActionToggle(InputData& data) {
    (void)data;
    // Swaps the two ends: with m_dist 3, a target of 0 becomes 3 and a target of 3 becomes 0. A
    // toggle during travel turns the platform round where it is.
    m_target = std::fabs(m_target - m_dist);
    float& along = ElevatorComponent(m_velocity, AxisIndex());
    along = -along;
    SetUpdating(true);
}

void Elevator::Update() {
    // Exact comparison works because the clamp below lands on 0 or m_dist itself. The arriving
    // frame still reports its motion; the update after it clears delta and velocity and stops.
    if (m_current == m_target) {
        m_delta = Vec3{};
        m_frameVelocity = Vec3{};
        SetUpdating(false);
        return;
    }
    // A paused or rewound frame: no move, and no division by its time.
    const float dt = GetGameTimer().GetDelta();
    if (!(dt > 0.0f)) return;

    UpdateAnimationIfVisible();

    const int32_t index = AxisIndex();
    Vec3 step = m_velocity * dt;
    float& along = ElevatorComponent(step, index);
    const float before = m_current;
    // Clamped to the ends, not to m_target; the velocity's sign decides which end is met. With
    // m_dist 1, speed 1 and a frame of 0.1, a position of 0.95 goes to 1, not 1.05.
    m_current = std::min(std::max(before + along, 0.0f), std::max(m_dist, 0.0f));
    const float reach = std::fabs(m_current - before);
    // Cuts the step to the distance really covered, 0.05 in that case, and keeps its sign, so the
    // body does not overshoot the end.
    along = std::min(std::max(along, -reach), reach);

    const Matrix4& world = GetWorldTransform();
    const Vec3 from = world.GetTranslation();
    Matrix4 next = world;
    next.SetTranslation(from + step);
    if (m_physicsObject != nullptr) m_physicsObject->MoveKinematic(next);

    m_delta = next.GetTranslation() - from;
    // Taken from the shortened step, so riders get the true speed of the last frame: 0.05 in 0.1
    // seconds is 0.5, not 1.
    m_frameVelocity = m_delta * (1.0f / dt);
}

bool Elevator::RestoreState(BinaryBuffer& image) {
    bool whole = AnimatedEntity::RestoreState(image);
    // The distance is repaired first because position and target are checked against it below. The
    // clamp stands left of && so that it runs even when the base has already failed.
    whole = ElevatorClampTravel(m_dist) && whole;
    whole = ElevatorClampTravel(m_speed) && whole;
    Vec3 axis;
    if (!UnitAxis(m_axis, axis)) {
        // UnitAxis has already put X into the local axis; this makes the member agree with it.
        m_axis = 0;
        whole = false;
    }
    for (float* place : {&m_current, &m_target}) {
        // NaN fails both comparisons and ends at 0. With m_dist 3, a saved 5 becomes 3 and a saved
        // -1 becomes 0.
        if (*place >= 0.0f && *place <= m_dist) continue;
        *place = *place > m_dist ? m_dist : 0.0f;
        whole = false;
    }
    if (!ElevatorFinite(m_velocity)) {
        // Needs the position and target already repaired above, since the direction comes from
        // comparing them.
        ResetVelocity(axis, m_target > m_current);
        whole = false;
    }
    for (Vec3* v : {&m_delta, &m_frameVelocity}) {
        if (ElevatorFinite(*v)) continue;
        *v = Vec3{};
        whole = false;
    }
    return whole;
}

void Elevator::DrawDebugShape(bool show, int32_t flag, float value, uint8_t alpha) {
    (void)flag, (void)value;
    if (!show) return;
    // The alpha goes into the top byte: 0x80 gives 0x80FF00FF.
    const uint32_t colour = uint32_t(alpha) * 0x1000000u + kHelperColour;
    Vec3 axis;
    UnitAxis(m_axis, axis);
    const Matrix4& world = GetWorldTransform();
    const Vec3 from = world.GetTranslation();
    Matrix4 far = world;
    far.SetTranslation(ElevatorMoved(from, axis, m_dist));
    rend::DebugDrawBox(BoundingBox{m_localBoundsMin, m_localBoundsMax}, far, colour);
    rend::DebugDrawSegment(from, far.GetTranslation(), colour);
}

bool Elevator::InitPhysics() {
    // The flags are switched before the base sets up physics, since Update moves the body with
    // MoveKinematic. Other flag bits are kept.
    m_physicsFlags = (m_physicsFlags & ~kDefPhysicsStatic) | kDefPhysicsKinematic;
    return AnimatedEntity::InitPhysics();
}

bool InstallElevatorClass() {
    return InstallGameClass("Elevator", sizeof(Elevator), &CreateElevator, nullptr, nullptr);
}

} // namespace kyv::game
