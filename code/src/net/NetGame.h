#pragma once
// What the game asks of the network system before sessions exist: its cvars
// and the entity notification call. No network game runs yet, so nothing is
// sent unless a sender has been installed.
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
// net_gamePort (int, 18263, 1 to 65535): the port a server listens on and
// the port a client connects to.
extern kyv::Cvar g_netGamePort;

// Sends one entity event (network id, one-byte subtype, the payload bits)
// reliably to every connected client; true when it went out.
using EntitySyncSender = bool (*)(int32_t netId, uint8_t subtype, const BitStream* payload);

// The seam the network system fills: a session installs the function that
// puts entity events on the wire and takes it out (null) when it closes.
// Null until then, which is always until sessions exist.
void SetEntitySyncSender(EntitySyncSender sender);

// On the server: hands the entity event to the installed sender and answers
// its result. False, nothing sent, while no sender is installed.
bool SV_SendEntitySyncNotification(int32_t netId, uint8_t subtype, const BitStream* payload);

} // namespace kyvNet
