#pragma once
// BulletLauncherEntity: an invisible gun a level drives through its inputs.

namespace kyv::game {

// Fills the class table's "BulletLauncherEntity" row; false when it could not.
bool InstallBulletLauncherEntityClass();

} // namespace kyv::game
