#pragma once
// MonsterSpawner: a level entity that feeds a squad with copies of a prototype creature.

namespace kyv::game {

// Fills the class table's "MonsterSpawner" row; false when it could not.
bool InstallMonsterSpawnerClass();

} // namespace kyv::game
