// The vehicle's debug view: the base entity's, the computer driver's path and
// inputs, the local player's state block and, under the veh_dbg* cvars, the
// parts' hit volumes, the wheel contacts, the chassis frame and the physics
// wheels' values. It reads the vehicle and changes nothing.
#include <cstdint>

#include "physics/GameDebugShapes.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsVehicle.h"
#include "render/DebugDraw.h"
#include "world/ai/AIManager.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleDriver.h"
#include "world/vehicles/VehiclePart.h"

namespace kyv::ai {

namespace {

constexpr uint32_t kTextColour = 0xFFFFFFFFu;
constexpr uint32_t kPathColour = 0xFF00FFFFu;
constexpr uint32_t kTargetColour = 0xFFFF8000u;
constexpr uint32_t kSteerColour = 0xFFFFFF00u;
constexpr uint32_t kAimColour = 0xFFFF0000u;
constexpr uint32_t kContactColour = 0xFFFF0000u;
constexpr uint32_t kNormalColour = 0xFF00FF00u;
constexpr uint32_t kSuspensionColour = 0xFF0080FFu;
constexpr uint32_t kFreeWheelColour = 0xFF808080u;
constexpr uint32_t kVelocityColour = 0xFFFFFF00u;
constexpr uint32_t kWheelHitColour = 0xFFFF00FFu;
constexpr uint32_t kBodyHitColour = 0xFF00FFFFu;

constexpr float kTargetRadius = 0.5f;
constexpr float kContactRadius = 0.08f;
constexpr float kContactAlpha = 0.8f;
constexpr float kNormalLength = 0.5f;
// The length is fixed, so steering shows in the line's angle alone.
constexpr float kSteerLength = 8.0f;
// The driver's lines sit above its curve texts (lines 5 and 6, 2 units up).
constexpr float kDriverTextLine = 8.0f;
const Vec3 kDriverTextLift{0.0f, 2.0f, 0.0f};

// The slots whose parts the impact damage tests: spheres for the wheels,
// boxes for the body parts.
constexpr int32_t kWheelHitSlots = 4;
// Repeats the body slot list of the damage code. A slot added to only one of the two would be hit
// without being drawn, or drawn without being hit.
constexpr int32_t kBodyHitSlots[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 20, 21, 25};

const char* YesNo(bool value) { return value ? "true" : "false"; }

// The texts of the slide states 0..3.
const char* SlideStateText(int32_t state) {
    // State 0 and any value outside 1 to 3 share the default text.
    switch (state) {
    case 1: return "^1Understeer: Car continuing forward";
    case 2: return "^1Oversteer Case 1: Rear-end snapping out";
    case 3: return "^1Oversteer Case 2: Spinning-out";
    default: return "^2No oversteer";
    }
}

BaseEntity* LiveEntity(EntityId id) {
    BaseEntity* entity = EntityId::Get(id);
    return entity != nullptr && !entity->IsRemoved() ? entity : nullptr;
}

// Successive text lines at one world point.
class TextColumn {
public:
    explicit TextColumn(const Vec3& point, float firstLine = 0.0f) : m_point(point), m_line(firstLine) {}
    // Arguments go straight to a printf-style format, so their types must match it; callers
    // therefore cast their floats to double.
    template <class... Args>
    void Line(const char* format, Args... args) {
        DrawWorldText(m_point, kTextColour, m_line, format, args...);
        // The line number moves on after each draw, so the order of the calls is the order on
        // screen. Lines left out by a condition leave no gap.
        m_line += 1.0f;
    }
    // Passes the text as an argument, so a percent sign in it is not read as a format.
    void Text(const char* text) { Line("%s", text); }

private:
    Vec3 m_point;
    float m_line;
};

} // namespace

// The base class draws first, then independent sections follow, each under its own cvar. Only the
// local player's block tests no cvar here, so whoever calls this decides whether it appears.
void Vehicle::DrawDebug() {
    Wheeled::DrawDebug();
    const Vec3 position = GetWorldPosition();

    if (g_vehAiDebug.GetInt() != 0) {
        // Path and goal are drawn as long as a path exists, even when the computer driver is
        // switched off.
        if (m_ai.hasPath) {
            m_ai.path.DebugDraw(kPathColour);
            rend::DebugDrawSphere(m_ai.goal, kTargetRadius, kTargetColour);
        }
        // The driver draws its inputs only while it drives this vehicle.
        if (m_aiEnabled) {
            rend::DebugDrawSegment(position, m_ai.steeringTarget, kAimColour);
            // Forward, leaning to the side by the steering input.
            const Matrix4& frame = GetWorldTransform();
            const Vec3 steer = (frame.GetRow(0) * m_steering - frame.GetRow(2)).GetNormalized();
            rend::DebugDrawSegment(position, position + steer * kSteerLength, kSteerColour);
            TextColumn text(position + kDriverTextLift, kDriverTextLine);
            // The first figure is the forward speed held by the driver, the second the length of
            // the whole frame velocity, so sideways sliding shows as a gap between them.
            text.Line("^2vel:   %0.2f / %0.2f", double(m_ai.forwardSpeed), double(m_frameVelocity.Length()));
            text.Line("^2throt: %0.4f", double(m_throttle));
            text.Line("^2steer: %0.4f", double(m_steering));
            text.Line("^2stuck: %s", YesNo(m_ai.reversing));
        }
    }

    // Only the first local view is asked for, so in split screen the second player's vehicle gets
    // no block.
    const GameLogic* logic = GetGameLogic();
    if (logic != nullptr &&
        logic->GetPlayers().GetLocalPlayerEntity(0, logic->GetLocalSlot(), logic->IsSplitScreen()) == this) {
        TextColumn text(position);
        // Without a physics vehicle both gear figures read 0.
        const int32_t gear = m_physicsVehicle != nullptr ? m_physicsVehicle->m_gear : 0;
        const int32_t gears = m_physicsVehicle != nullptr ? m_physicsVehicle->m_gearCount : 0;
        text.Line("^2engine rpm : %0.2f (%0.2f)", double(GetEngineRpm()), double(GetEngineMaxRpm()));
        text.Line("^2gear       : %d (%d)", gear, gears);
        text.Line("^2upgrades   : b %d, e %d, c %d", m_bodyKit, m_engineKit, m_suspensionKit);
        text.Line("^2teamId     : %d", m_teamKit);
        const char* awards[5];
        static const char* const kAwardTexts[5] = {"1, ", "2, ", "3, ", "4, ", "5, "};
        // Bit i stands for award i + 1: a mask of 5 prints "1, 3, ". Unset bits give an empty
        // text, so the format always receives its five strings.
        for (int32_t i = 0; i < 5; ++i) awards[i] = (m_awardKits & (1 << i)) != 0 ? kAwardTexts[i] : "";
        text.Line("^2awards     : %s%s%s%s%s", awards[0], awards[1], awards[2], awards[3], awards[4]);
        text.Line("^2applied kit: spd %d acc %d bst %d ofr %d drb %d", m_appliedKit[0], m_appliedKit[1],
                  m_appliedKit[2], m_appliedKit[3], m_appliedKit[4]);
        text.Line("^1throttle  : %0.2f", double(m_throttle));
        text.Line("^1steering  : %0.2f", double(m_steering));
        text.Line("^1handbrake : %s", YesNo(m_handbrake));
        text.Line("^1sleeping  : %s", YesNo(m_physicsObject != nullptr && m_physicsObject->IsSleeping()));
        text.Line("^1speed     : %0.2f", double(GetSpeedKmh()));
        text.Line("^1boost     : %s", YesNo(IsBoostActive()));
        text.Line("^1fuel      : %.2f %s", double(m_boostFuel), m_boostEmpty ? "empty" : "");
        text.Line("^1handicap  : %.2f", double(GetHandicap()));
        text.Line("dust_int  : %0.2f", double(m_dustFactor));
        text.Line("muddy_int : %0.2f", double(m_mudFactor));
        text.Line("drench_int: %0.2f", double(m_wetFactor));
        float frontSlip = 0.0f, rearSlip = 0.0f;
        // Fills in both slip values and returns the state that chooses the text below, so it must
        // run before either line is drawn.
        const int32_t slide = GetSlideState(&frontSlip, &rearSlip);
        text.Line("^1frontSlip: %0.2f  rearSlip: %0.2f", double(frontSlip), double(rearSlip));
        text.Text(SlideStateText(slide));
        if (m_jump) text.Text("^2jump");
        if (m_inWater) text.Text("^2in water");
        if (m_weakened) text.Text("^2weakness");
    }

    // Any value other than 0 shows the volumes all the time; the damage code adds the result of
    // each impact test from 2 on.
    if (g_vehDbgParts.GetInt() != 0) {
        for (int32_t slot = 0; slot < kWheelHitSlots; ++slot) {
            auto* part = KyvCast<VehiclePart>(LiveEntity(m_parts[slot]));
            if (part == nullptr) continue;
            // The same centre as in the impact test, the middle of the part's box, so the sphere
            // drawn is the one that decides a wheel hit.
            const Vec3 centre =
                part->GetWorldTransform().TransformPoint((part->m_localBoundsMin + part->m_localBoundsMax) * 0.5f);
            rend::DebugDrawSphere(centre, part->m_hitRadius, kWheelHitColour);
        }
        for (int32_t slot : kBodyHitSlots) {
            auto* part = KyvCast<VehiclePart>(LiveEntity(m_parts[slot]));
            if (part == nullptr) continue;
            // The box is given in the part's own space and turned by its transform, matching the
            // impact test. Parts that are not damageable are drawn too, although that test skips
            // them.
            rend::DebugDrawBox(BoundingBox{part->m_hitBoxMin, part->m_hitBoxMax}, part->GetWorldTransform(),
                               kBodyHitColour);
        }
    }

    Matrix4 chassis = GetWorldTransform();
    // Replaces the entity's transform with that of the physics body when there is one, because the
    // wheel points below are given relative to the chassis.
    if (m_physicsObject != nullptr) m_physicsObject->GetRealTransform(chassis);

    if (g_vehDbgWheelContacts.GetInt() != 0) {
        for (const WheelRecord& record : m_wheels) {
            const PhysicsVehicleWheel* wheel = record.physicsWheel;
            if (wheel == nullptr) continue;
            const Vec3 top = chassis.TransformPoint(wheel->m_connectionPoint);
            // The hub lies along the suspension direction from the mounting point, at the current
            // extension, so the drawn line grows and shrinks with the spring.
            const Vec3 hub = top + chassis.TransformVector(wheel->m_direction) * wheel->m_suspensionExtension;
            // A wheel without a ground object is in the air. It gets a grey line, and its contact
            // point and normal are not drawn.
            const bool touching = wheel->m_groundObject != nullptr;
            rend::DebugDrawSegment(top, hub, touching ? kSuspensionColour : kFreeWheelColour);
            if (!touching) continue;
            rend::DebugDrawSolidSphere(wheel->m_contactPoint, kContactRadius, kContactColour, kContactAlpha);
            rend::DebugDrawSegment(wheel->m_contactPoint,
                                   wheel->m_contactPoint + wheel->m_contactNormal * kNormalLength, kNormalColour);
        }
    }

    if (g_vehDbgVisual.GetInt() != 0) {
        rend::DebugDrawAxes(chassis);
        // Without a physics body the frame velocity stands in.
        const Vec3 velocity = m_physicsObject != nullptr ? m_physicsObject->GetLinearVelocity() : m_frameVelocity;
        // The line ends where the vehicle would be after one second at this velocity: 10 units
        // long at 10 units per second.
        rend::DebugDrawSegment(chassis.GetTranslation(), chassis.GetTranslation() + velocity, kVelocityColour);
    }

    if (g_vehDbgData.GetInt() != 0 && m_physicsObject != nullptr) {
        for (const WheelRecord& record : m_wheels) {
            const PhysicsVehicleWheel* wheel = record.physicsWheel;
            if (wheel == nullptr) continue;
            const Vec3 top = chassis.TransformPoint(wheel->m_connectionPoint);
            const Vec3 hub = top + chassis.TransformVector(wheel->m_direction) * wheel->m_suspensionExtension;
            const float speed = wheel->m_hubVelocity.Length();
            TextColumn text(hub);
            text.Line("velocity %.5f", double(speed));
            // Units per second times 3.6 gives km/h, so 10 reads as 36.
            text.Line("kmh %.5f", double(speed * 3.6f));
            text.Line("susp %.5f", double(wheel->m_suspensionExtension));
            // The contact coordinates are printed whether or not the wheel touches the ground; the
            // wheel contact view tells the two cases apart.
            text.Line("x %.5f", double(wheel->m_contactPoint.x));
            text.Line("y %.5f", double(wheel->m_contactPoint.y));
            text.Line("z %.5f", double(wheel->m_contactPoint.z));
            text.Line("r %.5f", double(wheel->m_radius));
            text.Line("side %.5f", double(wheel->m_lateralSlip));
            text.Line("fwd %.5f", double(wheel->m_longitudinalSlip));
            // The last four lines carry pairs without names: lateral and longitudinal force, drive
            // and brake torque, spin rate and angle, tyre load and suspension force.
            text.Line("%.5f (%.5f)", double(wheel->m_lateralForce), double(wheel->m_longitudinalForce));
            text.Line("%.5f (%.5f)", double(wheel->m_driveTorque), double(wheel->m_appliedBrakeTorque));
            text.Line("%.5f (%.5f)", double(wheel->m_spinRate), double(wheel->m_angle));
            text.Line("%.5f (%.5f)", double(wheel->m_tyreLoad), double(wheel->m_suspensionForce));
        }
    }
}

// With every one of the five cvars at 0 nothing is drawn at all, the local player's block
// included. One of them is enough to call DrawDebug for each vehicle the AI manager holds.
void DrawVehicleDebugViews() {
    const bool on = g_vehAiDebug.GetInt() != 0 || g_vehDbgData.GetInt() != 0 || g_vehDbgVisual.GetInt() != 0 ||
                    g_vehDbgWheelContacts.GetInt() != 0 || g_vehDbgParts.GetInt() != 0;
    const AIManager* manager = GetAIManager();
    if (!on || manager == nullptr) return;
    // Entries that are not a Vehicle, or are already removed, are passed over.
    for (int32_t i = 0; i < manager->GetVehicleCount(); ++i)
        if (auto* vehicle = KyvCast<Vehicle>(manager->GetVehicle(i)); vehicle != nullptr && !vehicle->IsRemoved())
            vehicle->DrawDebug();
}

} // namespace kyv::ai
