#pragma once
// SentryGun: a creature class over BaseMonster.

namespace kyv::game {

// Fills the class table's "SentryGun" row; false when it could not.
bool InstallSentryGunClass();

} // namespace kyv::game
