/*
 * Defines the game's network cvars and holds the one function pointer through which entity events
 * leave. Callers can report an event at any time, because the pointer is tested before each call.
 */
#include "net/NetGame.h"

#include "core/Cvar.h"

namespace kyvNet {

using kyv::Cvar;

Cvar g_clInterpolation("cl_interpolation", "1", "Blends received corrections of awake bodies over sub-steps",
                       kyv::CVAR_NOSAVE, 0, 1);
Cvar g_testControllPrediction("test_controllPrediction", "2",
                              "Client prediction: 1 keeps the local inputs, 2 the local pose as well",
                              kyv::CVAR_NETSYNC | kyv::CVAR_NOSAVE, 0, 2);
Cvar g_netGamePort("net_gamePort", "18263", "UDP port of a server, and the port a client connects to", 0, 1,
                   65535);

namespace {

// One sender at a time: installing another replaces it.
EntitySyncSender g_entitySyncSender = nullptr;

} // namespace

void SetEntitySyncSender(EntitySyncSender sender) {
    g_entitySyncSender = sender;
}

bool SV_SendEntitySyncNotification(int32_t netId, uint8_t subtype, const BitStream* payload) {
    return g_entitySyncSender != nullptr && g_entitySyncSender(netId, subtype, payload);
}

} // namespace kyvNet
