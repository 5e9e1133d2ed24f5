#pragma once
// The game side the network system calls: player slots, the level to load,
// the entity definitions the compatibility words cover, the rules' answer
// whether a player may join, the server's and the client's reactions to the
// connection's steps, the local nick name and user-info table, and the
// script table `network`. The world implements it; tests give a fake. Main
// thread only.
#include <cstdint>
#include <string>

namespace kyvNet {

class BitStream;
class NetLANLocator;
class NetworkSystem;

class NetGameHooks {
public:
    virtual ~NetGameHooks() = default;

    // ---- data compatibility ----
    // The loaded entity definitions, in the order of their (sorted) table.
    virtual uint32_t GetEntityDefCount() const = 0;
    // The name of definition i < GetEntityDefCount(); never null.
    virtual const char* GetEntityDefName(uint32_t i) const = 0;

    // ---- server ----
    // Whether the game can take one more player now.
    virtual bool CanAcceptClient() = 0;
    // The level a joining client loads: the scene's level folder without its
    // last separator.
    virtual std::string GetLevelPath() const = 0;
    // The slot's client passed the handshake (status "connected").
    virtual void OnClientJoined(NetworkSystem& net, int32_t slot) = 0;
    // The slot's client was told to load the level (status "loading").
    virtual void OnClientLoading(NetworkSystem& net, int32_t slot) = 0;
    // The slot's client loaded the level and sent its record: the nick name
    // (at most 31 characters) and the stream positioned at its user-info
    // table. The game sends the client the other players and places it.
    virtual void OnClientReady(NetworkSystem& net, int32_t slot, const char* nickName,
                               BitStream& userInfo) = 0;
    // Game message 13 from the client in that slot (the stream past the id).
    virtual void OnClientGameMessage(NetworkSystem& net, int32_t slot, BitStream& message) = 0;
    // The slot's connection went away with that reason.
    virtual void OnPlayerLeft(NetworkSystem& net, int32_t slot, uint32_t reason) = 0;
    // The server closed with that reason.
    virtual void OnServerClosed(NetworkSystem& net, uint32_t reason) = 0;

    // ---- client ----
    // The server accepted this client in that slot.
    virtual void OnAccepted(NetworkSystem& net, int32_t slot) = 0;
    // The server names its level: the game loads it as a client when the
    // text is one of its own levels; false when it is not (nothing loads).
    virtual bool RequestLevelLoad(const char* level) = 0;
    // Message 5 from the server (the stream past the id).
    virtual void OnServerGameMessages(NetworkSystem& net, BitStream& messages) = 0;
    // The connection to the server closed with that reason.
    virtual void OnDisconnected(NetworkSystem& net, uint32_t reason) = 0;
    // The local player's nick name and user-info table for the player record.
    virtual std::string GetLocalNickname() const = 0;
    virtual void WriteLocalUserInfo(BitStream& stream) const = 0;

    // ---- snapshots and controls (the game frame's send rounds) ----
    // Server: one snapshot for the slot into the stream, which already holds
    // the id byte; send and reliable say whether and how it goes out.
    virtual void WriteSnapshot(NetworkSystem& net, int32_t slot, BitStream& stream, bool& send, bool& reliable) {
        (void)net, (void)slot, (void)stream;
        send = false;
        reliable = false;
    }
    // Client: message 2 from the server (the stream past the id).
    virtual void OnSnapshot(NetworkSystem& net, BitStream& stream) { (void)net, (void)stream; }
    // Client: the local player's control record is due.
    virtual void SendControl(NetworkSystem& net) { (void)net; }

    // ---- LAN search ----
    // The replies of the last search (in arrival order), 2 s after it.
    virtual void OnLanGames(const NetLANLocator& locator) = 0;

    // ---- statistics panel ----
    // The world's snapshot table under the network statistics, from y on
    // (debug text, inside the panel's run).
    virtual void DrawSnapshotStats(float y) { (void)y; }

    // ---- both ----
    // The script table `network`: isServer, isClient, isMultiplayer.
    virtual void SetNetworkFlags(bool isServer, bool isClient, bool isMultiplayer) = 0;

    // ---- online sessions ----
    // The session closed (any role, any kind): the online layer leaves its
    // lobby.
    virtual void OnNetworkClosed() {}
    // An online server's public description changed: whether its game has
    // started (a race level, not the lobby).
    virtual void OnOnlineGameStarted(bool started) { (void)started; }
};

} // namespace kyvNet
