#pragma once
// The vehicle console commands: the driving bindings (+veh_throttleFwd and
// its kin), which set bits in a player's control record, and the developer
// commands on the player's vehicle. Registered once by the game logic's
// initialisation. Main thread only.
//
// The developer commands act on the local player's entity when it is a
// vehicle and do nothing at all without one. veh_blur shows the next of the
// vehicle's three looks; veh_toggleBody, veh_toggleEngine and
// veh_toggleChassis set their upgrade's grade counter (an argument replaces
// it) and step it, wrapping after 5, only when the vehicle takes the grade,
// so a refused grade is tried again by the next use. The counters live for
// the program's run.
#include <cstdint>

#include "core/ConsoleCommand.h"
#include "core/Math.h"
#include "world/game/PlayerSlots.h"

namespace kyv::ai {

class Vehicle;

// The entity name the player's dropped vehicle takes.
inline constexpr char kPlayerVehicleName[] = "playerVehicle";

void RegisterVehicleConsoleCommands();
// For tests and tools: forget the developer commands' counters (veh_blur's
// look and the three upgrade grades) and the skid test effect, as at the
// program's start. The effect itself is left to its level.
void ResetVehicleCommandState();

// The control record (0..7) a player input command applies to, -1 for none.
// An optional first argument "1" asks for the second local player. Without
// split screen: the local slot, none when the second player is asked for.
// In split screen without the argument: record 0 unless it reads the pad
// only, then record 1 unless that one does too; with the argument: the
// record whose pad is the second player's pad ("1") or the first player's
// (any other argument).
int32_t GetCommandPlayerSlot(const CommandArgs& args);
// The same choice over the given game state: the split-screen flag, the
// local slot, the control records and the first and second players' pads
// (-1: none).
int32_t ChooseCommandPlayerSlot(const CommandArgs& args, bool splitScreen, int32_t localSlot,
                                const PlayerSlots& players, int32_t firstPad, int32_t secondPad);

// +showMap / -showMap: the script function UI.ShowMaxiMap (show) or
// UI.HideMaxiMap with the command's control slot in split screen, else 0.
// Nothing without the script server, the UI table or the function.
void ToggleMaxiMap(bool show, int32_t slot, bool splitScreen);

// testSkidEffect's frame at the vehicle's rear-left wheel, in world space:
// up is the wheel's contact normal, the side axis is perpendicular to it and
// to the vehicle's direction, the third axis completes the frame, and the
// contact point is the translation.
Matrix4 SkidEffectFrame(Vehicle& vehicle);

// veh_drop: puts the player (slot 0) into a vehicle of the def (null or
// empty: the current vehicle's def, "Vehicle_Default" without one), in front
// of the camera or at the origin without one, set down on the ground when
// ground is found. The current vehicle is kept and placed again when it is
// of that def and alive. Refused in a multiplayer game.
void DropPlayerVehicle(const char* defName);

} // namespace kyv::ai
