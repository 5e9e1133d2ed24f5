#pragma once
// A player driving a vehicle through a control record: the pad read into the
// record each frame, the record applied to its vehicle's control inputs, and
// the record's one-shot actions. Main thread only.
#include <cstdint>

#include "world/PlayerControl.h"

namespace kyv::ai {

class Vehicle;

// Trigger 0..255 to 0..1: up to 24 is 0, then (value - 25) / 230.
float TriggerToAxis(int32_t value);
// Stick value to -1..1 outside the left stick's dead zone of 7849.
float ThumbToAxis(int32_t value);

// The record's vehicle when its id resolves to a vehicle, else null.
Vehicle* GetRecordVehicle(const PlayerControl& record);
// The record takes the vehicle (null: none): the previous one leaves player
// control, the new one is marked player driven. Nothing when unchanged.
void SetRecordVehicle(PlayerControl& record, Vehicle* vehicle);
void ReadGamepad(PlayerControl& record);
void ApplyToVehicle(PlayerControl& record, bool handleActions);
void ApplyAnalogToVehicle(PlayerControl& record);
void HandleActions(PlayerControl& record);

} // namespace kyv::ai
