// Players over the network (see NetPlayers.h).
#include "world/NetPlayers.h"

#include "script/ScriptDict.h"

namespace kyv::ai {

void SV_ResetPlayersReady() {}
void SV_SetPlayerReady(int32_t, bool) {}
void MpUpdateServerInfo() {}
void MpSetLocalPlayerReady(bool) {}
void MpSendChatMessage(const char*) {}
void SV_KickPlayer(int32_t) {}
std::string GetLocalPlayerNickname() { return std::string(); }

} // namespace kyv::ai
