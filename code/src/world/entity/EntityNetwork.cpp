// The installed view of the network game.
#include "world/entity/EntityNetwork.h"

namespace kyv::ai {

namespace {
EntityNetwork g_defaultNetwork;
EntityNetwork* g_network = nullptr;
} // namespace

void SetEntityNetwork(EntityNetwork* network) {
    g_network = network;
}

EntityNetwork& GetEntityNetwork() {
    return g_network != nullptr ? *g_network : g_defaultNetwork;
}

} // namespace kyv::ai
