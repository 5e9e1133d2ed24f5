#pragma once
// The game world as the physics layer sees it: the hooks through which the
// physics step, traces and the picker reach entities, game materials and the
// AI manager's vehicles. Installed with the game objects, removed with them.
namespace kyv::ai {

void InstallGameWorldHooks();
void RemoveGameWorldHooks();

} // namespace kyv::ai
