#pragma once
// Players over the network: the game messages between server and clients,
// joining, placing and leaving players, chat, ready flags, user-info tables,
// removed networked entities, entity notifications, kicks and the server's
// public description. Main thread only.
#include <cstdint>
#include <string>

namespace kyv {
class ScriptDict;
} // namespace kyv

namespace kyv::ai {

// Server: every slot 1..7 with a status set not ready (each change sent).
void SV_ResetPlayersReady();
void SV_SetPlayerReady(int32_t slot, bool ready);
// The server's public description for the LAN locator.
void MpUpdateServerInfo();
void MpSetLocalPlayerReady(bool ready);
void MpSendChatMessage(const char* text);
void SV_KickPlayer(int32_t slot);
std::string GetLocalPlayerNickname();

} // namespace kyv::ai
