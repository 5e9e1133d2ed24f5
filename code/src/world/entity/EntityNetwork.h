#pragma once
// The network game as the entity core sees it: the process's role, and the
// message that tells the clients a networked entity is gone. The game logic
// answers while it is the current one (SetGameLogic installs its answers and
// takes them back with null); the defaults answer as a game without network:
// no server, no multiplayer, nothing sent. Main thread only.
#include <cstdint>

namespace kyv::ai {

class EntityNetwork {
public:
    virtual ~EntityNetwork() = default;
    // True while the process hosts a network game.
    virtual bool IsServer() const { return false; }
    // True while the process takes part in a network game, as host or client.
    virtual bool IsMultiplayer() const { return false; }
    // Tells the clients that the networked entity netId (named name) is gone.
    virtual void RemoveNetworkEntity(int32_t netId, const char* name) {
        (void)netId;
        (void)name;
    }
};

// Installs the answers; null brings the defaults back.
void SetEntityNetwork(EntityNetwork* network);
EntityNetwork& GetEntityNetwork();

} // namespace kyv::ai
