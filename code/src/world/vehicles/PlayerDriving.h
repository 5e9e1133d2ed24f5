#pragma once
// A player driving a vehicle through a control record: the pad read into the
// record each frame, the record applied to its vehicle's control inputs, and
// the record's one-shot actions. Main thread only.
#include <cstdint>

#include "platform/input/InputDevices.h"
#include "world/game/PlayerControl.h"

namespace kyv::ai {

class BaseEntity;
class Vehicle;

// Bits of PlayerControl::m_digital.
inline constexpr uint8_t kDriveForward = 0x01;
inline constexpr uint8_t kDriveBack = 0x02;
inline constexpr uint8_t kDriveLeft = 0x04;
inline constexpr uint8_t kDriveRight = 0x08;
inline constexpr uint8_t kDriveLeftLast = 0x10;    // both steering bits: left wins
inline constexpr uint8_t kDriveForwardLast = 0x20; // both pedal bits: forward wins
inline constexpr uint8_t kDriveHandbrake = 0x40;
inline constexpr uint8_t kDriveAirControl = 0x80;
// Bits of PlayerControl::m_extra.
inline constexpr uint8_t kDriveHorn = 0x01;
inline constexpr uint8_t kDriveBackCam = 0x02;
inline constexpr uint8_t kDriveBoost = 0x04;
// Bits of PlayerControl::m_actions.
inline constexpr uint8_t kActionRespawnRacer = 0x01;
inline constexpr uint8_t kActionRespawnRequest = 0x02;
inline constexpr uint8_t kActionToggleLight = 0x04;

// Trigger 0..255 to 0..1: up to 24 is 0, then (value - 25) / 230.
float TriggerToAxis(int32_t value);
// Stick value to -1..1 outside the left stick's dead zone of 7849.
float ThumbToAxis(int32_t value);

// The record's vehicle when its id resolves to a vehicle, else null.
Vehicle* GetRecordVehicle(const PlayerControl& record);
// The record takes the vehicle (null: none): the previous one leaves player
// control, the new one is marked player driven. Nothing when unchanged.
void SetRecordVehicle(PlayerControl& record, Vehicle* vehicle);
// Each frame for the local views: a vehicle out of boost fuel drops the
// boost bit; the pad fields come from the record's pad while the input
// system is in game mode (1) and the record reads a connected pad, and are
// cleared otherwise (the look angle then keeps its value).
void ReadGamepad(PlayerControl& record);
// The pad fields cleared and filled from the pad's state, and the look angle
// from the right stick (0 while the stick stays within 0.75 of its centre).
void FillFromPad(PlayerControl& record, const input::PadState& pad);
// Each frame for each player slot with a vehicle: the actions first when
// asked, then the record's controls into its vehicle's control inputs (the
// digital bits, the triggers and stick as the control mode allows).
// Nothing reaches a vehicle that is not player driven, or is dead.
void ApplyToVehicle(PlayerControl& record, bool handleActions);
// Control mode 2: steering from the stick and throttle from the triggers
// only.
void ApplyAnalogToVehicle(PlayerControl& record);
// A live player driven vehicle takes the headlight toggle; the rules (when
// installed) the respawn requests and the GPS target steps, one call per
// step. The actions and the cycle count are spent in every case.
void HandleActions(PlayerControl& record);
// The player slot (0..15) whose entity is the entity; -1 for none or null.
int32_t FindPlayerSlotByEntity(const BaseEntity* entity);

} // namespace kyv::ai
