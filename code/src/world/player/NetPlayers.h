#pragma once
// Players over the network: the game messages between server and clients,
// joining, placing and leaving players, chat, ready flags, user-info tables,
// removed networked entities, entity notifications, kicks and the server's
// public description. Main thread only.
//
// A game message is a u8 id and its fields. The server puts one or more of
// them into a connection message 5; a client sends one in a message 13.
// Every slot index read from the wire is checked (below 16, a human's below
// 8) before use; a slot field that names another player than the sender's
// own connection is ignored by the server.
#include <cstdint>
#include <string>

namespace kyv {
class ScriptDict;
} // namespace kyv

namespace kyvNet {
class BitStream;
} // namespace kyvNet

namespace kyv::ai {

// Game message ids.
inline constexpr uint8_t kGameMsgAddPlayer = 0;
inline constexpr uint8_t kGameMsgPlayerLeft = 1;
inline constexpr uint8_t kGameMsgRemoveEntity = 2;
inline constexpr uint8_t kGameMsgUserInfo = 3;
inline constexpr uint8_t kGameMsgChat = 4;
inline constexpr uint8_t kGameMsgControl = 5;
inline constexpr uint8_t kGameMsgReady = 6;
inline constexpr uint8_t kGameMsgSnapshotAck = 7;
inline constexpr uint8_t kGameMsgEntitySync = 8;
inline constexpr uint8_t kGameMsgGpsTarget = 9;
inline constexpr uint8_t kGameMsgGameplayEvent = 10;
inline constexpr uint8_t kGameMsgStatistic = 11;
inline constexpr uint8_t kGameMsgVehicleState = 12;
inline constexpr uint8_t kGameMsgReserved = 16;

// Engine events (param1, param2).
inline constexpr int32_t kEventClientJoined = 50009;       // slot
inline constexpr int32_t kEventClientDisconnected = 50010; // local slot, reason
inline constexpr int32_t kEventPlayerLeftReason = 50011;   // slot, reason
inline constexpr int32_t kEventPlayerReady = 50012;        // slot, ready
inline constexpr int32_t kEventPlayerAdded = 50035;        // slot
inline constexpr int32_t kEventPlayerLeft = 50036;         // slot
inline constexpr int32_t kEventServerClosed = 50048;       // reason (queued)
inline constexpr int32_t kEventBeforeNetSpawn = 121;

// Longest texts: a player name on the wire, a chat line read.
inline constexpr int32_t kNetNameBytes = 32;
inline constexpr int32_t kChatBytes = 1024;

// Where the players' messages go. The default is the program's network
// system (kyvNet::GetNetworkSystem); tests install their own.
class NetPlayersLink {
public:
    virtual ~NetPlayersLink() = default;
    virtual bool IsServer() const;
    virtual bool IsClient() const;
    // One connection message 5 (the game messages of the stream) to the
    // slot's client, reliably.
    virtual bool SendToClient(int32_t slot, const kyvNet::BitStream& messages, uint8_t channel);
    // The same to every client in game but `except` (8: none).
    virtual void Broadcast(int32_t except, const kyvNet::BitStream& messages, uint8_t channel);
    // One connection message 13 to the server.
    virtual bool SendToServer(const kyvNet::BitStream& message, uint8_t channel, bool reliable);
    virtual void DisconnectSlot(int32_t slot, uint32_t reason);
    bool IsOpen() const { return IsServer() || IsClient(); }
};
// Null puts the program's network system back. Not owned.
void SetNetPlayersLink(NetPlayersLink* link);
NetPlayersLink& GetNetPlayersLink();

// ---- server ----
// False when 8 or more of the 16 slots are busy.
bool CanAcceptClient();
void SV_OnClientJoined(int32_t slot);
void SV_OnClientLoading(int32_t slot);
// One message to the slot with an MP_ADD_PLAYER for every other busy slot.
void SV_SendPlayersToClient(int32_t slot);
// Places a player who finished loading: name, colour, status, user info,
// vehicle; then tells every client and sends event 50035.
void SV_OnReady(const char* name, int32_t slot, const ScriptDict& userInfo);
// One game message from the client of the slot (the stream at its id).
void SV_ReceiveGameMessages(kyvNet::BitStream& stream, int32_t slot);
void SV_OnPlayerLeft(int32_t slot, uint32_t reason);
void SV_OnServerClosed(uint32_t reason);
// Server: every slot 1..7 with a status set not ready (each change sent).
void SV_ResetPlayersReady();
void SV_SetPlayerReady(int32_t slot, bool ready);
void SV_KickPlayer(int32_t slot);
// Called by a networked entity's removal: the server tells the clients; a
// client removing one on its own is a fault (logged).
void SV_RemoveNetworkEntity(int32_t netId, const char* name);
// Installs (or, with false, takes out) the entity event sender of an open
// server session: game message 8 on channel 1 to every client in game.
void SV_InstallEntitySyncSender(bool on);

// ---- client ----
void CL_OnAccepted(int32_t slot);
// The game messages of one connection message 5.
void CL_ReceiveGameMessages(kyvNet::BitStream& stream);
void CL_OnDisconnected(uint32_t reason);

// ---- both ----
// The server's public description for the LAN locator.
void MpUpdateServerInfo();
// Stores the local slot's flag and sends it (MpSendLocalPlayerReady).
void MpSetLocalPlayerReady(bool ready);
// The network half: the server applies slot 0's flag, a client sends it.
void MpSendLocalPlayerReady(bool ready);
void MpSendChatMessage(const char* text);
std::string GetLocalPlayerNickname();
// A chat line arrived: UI.OnChat(player name, text) and the log line.
void GameLogicNet_OnChat(int32_t slot, const char* text);
// The text without control characters and colour codes ('^' and a digit).
std::string SanitiseChatText(const char* text);
// Clamps the grades of a user-info table to 0..5 and replaces a vehicle_def
// whose definition is not a vehicle by Vehicle_TEST1.
void MendUserInfo(const ScriptDict& table);

} // namespace kyv::ai
