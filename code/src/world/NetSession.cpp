// The network session seam of the world's console commands.
#include "world/NetSession.h"

namespace kyv::ai {

namespace {

NetSession g_noNetworkSession;
NetSession* g_installedNetSession = &g_noNetworkSession;

} // namespace

void SetNetSession(NetSession* session) {
    g_installedNetSession = session != nullptr ? session : &g_noNetworkSession;
}

NetSession& GetNetSession() {
    return *g_installedNetSession;
}

} // namespace kyv::ai
