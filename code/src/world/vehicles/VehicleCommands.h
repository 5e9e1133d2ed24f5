#pragma once
// The vehicle console commands: the driving bindings (+veh_throttleFwd and
// its kin), which set bits in a player's control record, and the developer
// commands on the player's vehicle. Registered once by the game logic's
// initialisation. Main thread only.
namespace kyv::ai {

void RegisterVehicleConsoleCommands();

} // namespace kyv::ai
