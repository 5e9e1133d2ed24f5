#pragma once
// What the game asks of the network system before sessions exist: its cvars
// and the entity notification call. No network game runs yet, so nothing is
// ever sent.
#include <cstdint>

namespace kyv {
class Cvar;
} // namespace kyv

namespace kyvNet {

class BitStream;

// cl_interpolation (int, 1, never saved): 0 snaps every received correction
// and stops the stepping of pending ones.
extern kyv::Cvar g_clInterpolation;
// test_controllPrediction (int, 2, net-synced, never saved): 1 keeps the
// local player's inputs on a client, 2 its pose as well.
extern kyv::Cvar g_testControllPrediction;

// On the server: sends the entity event (network id, one-byte subtype, the
// payload bits) reliably to every connected client. False, nothing sent,
// while no network game is open (always, until sessions exist).
bool SV_SendEntitySyncNotification(int32_t netId, uint8_t subtype, const BitStream* payload);

} // namespace kyvNet
