// The player's control record applied to a vehicle.
#include "world/vehicles/PlayerDriving.h"

#include <cmath>
#include <cstdlib>

#include "core/ImpulseSystem.h"
#include "sound/SoundSystem.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// A trigger counts as pressed from 26 up; at 25 TriggerToAxis still gives 0.
constexpr int32_t kTriggerPressedAbove = 25;
constexpr int32_t kThumbDeadZone = 7849; // the left stick's dead zone
constexpr float kLookStickMin = 0.75f;   // the right stick's reach before it looks
constexpr float kRadiansToDegrees = 57.2957763671875f;
constexpr int32_t kPlayerHornSoundKey = 13;
// The input system's game mode, the one mode in which the pads drive.
constexpr uint32_t kInputGameMode = 1;

// The look angle is left alone here; FillFromPad resets it itself.
void ClearPadFields(PlayerControl& record) {
    record.m_buttons = 0;
    record.m_leftTrigger = 0;
    record.m_rightTrigger = 0;
    record.m_steeringAxis = 0.0f;
    record.m_leftStickY = 0;
    record.m_rightStickX = 0;
    record.m_rightStickY = 0;
}

bool IsDrivenVehicleDead(const BaseEntity& entity) {
    return (entity.m_flags & kEntityDead) != 0;
}

// The record's vehicle while a player drives it and it lives; else null.
Vehicle* DrivenVehicle(const PlayerControl& record) {
    Vehicle* vehicle = GetRecordVehicle(record);
    return vehicle && vehicle->m_playerControlled && !IsDrivenVehicleDead(*vehicle) ? vehicle : nullptr;
}

// The vehicle's velocity along its forward axis.
float ForwardSpeed(Vehicle& vehicle) {
    return Dot(vehicle.GetLinearVelocity(), vehicle.GetDir());
}

// Both triggers held brake against the way the vehicle moves, and do
// nothing while it (nearly) stands.
float BothTriggersThrottle(Vehicle& vehicle, const PlayerControl& record, float standingSpeed) {
    // The trigger opposing the motion sets the strength: rolling forward with the left trigger at
    // 255 gives -1, rolling backward with the right one at 140 gives 0.5.
    const float v = ForwardSpeed(vehicle);
    if (std::fabs(v) <= standingSpeed) return 0.0f;
    return v > 0.0f ? -TriggerToAxis(record.m_leftTrigger) : TriggerToAxis(record.m_rightTrigger);
}

// The throttle the triggers give; `none` when neither is pressed.
float TriggerThrottle(Vehicle& vehicle, const PlayerControl& record, float standingSpeed, float none) {
    // `none` lets the caller keep a throttle from the digital bits when both triggers are at rest.
    const bool right = record.m_rightTrigger > kTriggerPressedAbove;
    const bool left = record.m_leftTrigger > kTriggerPressedAbove;
    if (right && left) return BothTriggersThrottle(vehicle, record, standingSpeed);
    if (right) return TriggerToAxis(record.m_rightTrigger);
    if (left) return -TriggerToAxis(record.m_leftTrigger);
    return none;
}

// What every control mode writes into the vehicle besides steering and
// throttle.
void WriteControls(Vehicle& vehicle, const PlayerControl& record, float steering, float throttle) {
    // Every input is overwritten on each call, so a control let go in the record is also let go in
    // the vehicle.
    vehicle.m_steering = steering;
    vehicle.m_throttle = throttle;
    vehicle.m_handbrake = (record.m_digital & kDriveHandbrake) != 0;
    vehicle.m_airControl = (record.m_digital & kDriveAirControl) != 0;
    vehicle.m_horn = (record.m_extra & kDriveHorn) != 0;
    // The horn cue is stopped on each call without the horn bit, so releasing the button ends the
    // sound.
    if (!vehicle.m_horn && vehicle.m_soundEmitter != nullptr) vehicle.m_soundEmitter->Stop(kPlayerHornSoundKey);
    vehicle.m_controlAnalog = record.m_lookAngle * kRadiansToDegrees;
    vehicle.m_boostPressed = (record.m_extra & kDriveBoost) != 0;
}

} // namespace

float TriggerToAxis(int32_t value) {
    if (value < kTriggerPressedAbove) return 0.0f;
    // The divisor 230 is 255 - 25, so a full trigger gives exactly 1 and 140 gives 115 / 230 =
    // 0.5.
    return float(value - kTriggerPressedAbove) / 230.0f;
}

float ThumbToAxis(int32_t value) {
    // Subtracting the dead zone makes the axis start from 0 at its edge instead of jumping. The
    // ends map to full deflection: 32767 - 7849 = 24918 gives 1, and 32768 - 7849 = 24919 gives
    // -1.
    const int32_t d = std::abs(value) - kThumbDeadZone;
    if (d <= 0) return 0.0f;
    // The negative half of the range is one step longer.
    return value < 0 ? -float(d) / 24919.0f : float(d) / 24918.0f;
}

Vehicle* GetRecordVehicle(const PlayerControl& record) {
    return KyvCast<Vehicle>(EntityId::Get(record.m_vehicle));
}

void SetRecordVehicle(PlayerControl& record, Vehicle* vehicle) {
    const EntityId id = vehicle ? vehicle->m_id : kNoEntity;
    if (record.m_vehicle == id) return;
    // The previous vehicle is found through the id still in the record, so the new id must be
    // stored last. If that vehicle no longer exists, there is nothing to release.
    if (Vehicle* previous = GetRecordVehicle(record)) previous->SetPlayerControl(false);
    if (vehicle) vehicle->SetPlayerControl(true);
    record.m_vehicle = id;
}

void FillFromPad(PlayerControl& record, const input::PadState& pad) {
    ClearPadFields(record);
    record.m_buttons = pad.buttons;
    record.m_leftTrigger = pad.leftTrigger;
    record.m_rightTrigger = pad.rightTrigger;
    // Only steering is converted here; the other stick values are stored raw.
    record.m_steeringAxis = ThumbToAxis(pad.leftThumbX);
    record.m_leftStickY = pad.leftThumbY;
    record.m_rightStickX = pad.rightThumbX;
    record.m_rightStickY = pad.rightThumbY;
    record.m_lookAngle = 0.0f;
    const float x = ThumbToAxis(pad.rightThumbX);
    const float y = ThumbToAxis(pad.rightThumbY);
    const float length = std::sqrt(x * x + y * y);
    // The angle is measured from stick up, positive to the right: full right gives acos(0), about
    // 1.57 radians or 90 degrees, full left gives -90 degrees and straight down 180. The minimum
    // length also keeps the division away from zero.
    if (length > kLookStickMin) {
        // y / length stays in -1..1 up to rounding; acos refuses anything past.
        const float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, y / length)));
        record.m_lookAngle = x < 0.0f ? -angle : angle;
    }
}

void ReadGamepad(PlayerControl& record) {
    // Dropping the bit here, before the record is applied, keeps WriteControls from passing on a
    // boost press to an empty vehicle.
    if (const Vehicle* vehicle = DrivenVehicle(record); vehicle && vehicle->m_boostEmpty)
        record.m_extra &= uint8_t(~kDriveBoost);
    const ImpulseSystem* input = ImpulseSystem::Get();
    // The order matters: the pad index is range-checked before it is used to ask for the
    // connection or the state.
    const bool padDrives = input != nullptr && input->GetControlMode() == kInputGameMode &&
                           record.m_controlMode != kControlDigital && record.m_pad >= 0 &&
                           record.m_pad < input::kMaxPads && IsXInputPadConnected(record.m_pad);
    if (padDrives)
        FillFromPad(record, input->GetPadState(record.m_pad));
    else
        ClearPadFields(record);
}

void ApplyToVehicle(PlayerControl& record, bool handleActions) {
    // Actions run before the mode is looked at, so they work in every control mode, and the
    // vehicle is looked up again afterwards.
    if (handleActions) HandleActions(record);
    if (record.m_controlMode == kControlPadOnly) {
        ApplyAnalogToVehicle(record);
        return;
    }
    Vehicle* vehicle = DrivenVehicle(record);
    if (vehicle == nullptr) return;

    const uint8_t bits = record.m_digital;
    float steering = 0.0f;
    // With both directions held, the "last" bit decides, so the keys never cancel to zero; the
    // pedals below follow the same rule.
    if ((bits & kDriveLeft) && (bits & kDriveRight))
        steering = (bits & kDriveLeftLast) ? -1.0f : 1.0f;
    else if (bits & kDriveLeft)
        steering = -1.0f;
    else if (bits & kDriveRight)
        steering = 1.0f;
    float throttle = 0.0f;
    if ((bits & kDriveForward) && (bits & kDriveBack))
        throttle = (bits & kDriveForwardLast) ? 1.0f : -1.0f;
    else if (bits & kDriveForward)
        throttle = 1.0f;
    else if (bits & kDriveBack)
        throttle = -1.0f;

    if (record.m_controlMode == kControlDigitalAndPad) {
        // The pad overrides the digital throttle only when a trigger is pressed. Both triggers at
        // a speed of 0.5 or less give 0, even with a digital pedal held.
        throttle = TriggerThrottle(*vehicle, record, 0.5f, throttle);
        // The threshold lies slightly past the dead zone: 25 steps beyond it give about 0.001003
        // and take over, while 24 give about 0.00096 and leave the digital steering in place.
        if (std::fabs(record.m_steeringAxis) > 0.001f) steering = record.m_steeringAxis;
    }
    WriteControls(*vehicle, record, steering, throttle);
}

void ApplyAnalogToVehicle(PlayerControl& record) {
    Vehicle* vehicle = DrivenVehicle(record);
    if (vehicle == nullptr) return;
    // Without digital pedals to fall back on, released triggers give 0. The standing speed is 1.0
    // here instead of 0.5, and handbrake, air control, horn and boost still come from the record's
    // bits.
    WriteControls(*vehicle, record, record.m_steeringAxis, TriggerThrottle(*vehicle, record, 1.0f, 0.0f));
}

int32_t FindPlayerSlotByEntity(const BaseEntity* entity) {
    const GameLogic* logic = GetGameLogic();
    if (entity == nullptr || logic == nullptr) return -1;
    return logic->GetPlayers().FindSlotByEntity(entity->m_id);
}

void HandleActions(PlayerControl& record) {
    if (Vehicle* vehicle = DrivenVehicle(record)) {
        // The light needs neither rules nor a player slot, so it is toggled before both are looked
        // up.
        if (record.m_actions & kActionToggleLight) vehicle->m_headlight = !vehicle->m_headlight;
        RulesStatus* rules = GetRulesStatus();
        const int32_t slot = rules ? FindPlayerSlotByEntity(vehicle) : -1;
        // A vehicle that no slot drives has nobody for the rules to act for.
        if (rules && slot >= 0) {
            if (record.m_actions & kActionRespawnRequest) rules->PlayerWantRespawn(slot);
            if (record.m_actions & kActionRespawnRacer) rules->RespawnRacer(slot);
            // The sign gives the direction: a count of 3 makes three calls with 0, a count of -2
            // two calls with 1.
            for (; record.m_cycleCount > 0; --record.m_cycleCount) rules->OnTab(slot, 0);
            for (; record.m_cycleCount < 0; ++record.m_cycleCount) rules->OnTab(slot, 1);
        }
    }
    // Clearing outside the vehicle test keeps a press made without a usable vehicle from firing
    // later on the next one.
    record.m_actions = 0;
    record.m_cycleCount = 0;
}

} // namespace kyv::ai
