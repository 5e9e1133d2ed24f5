// The world's network session over the application's NetService.
#include "app/GameNetSession.h"

#include "app/Services.h"
#include "world/player/NetPlayers.h"
#include "world/player/NetSession.h"

namespace kyv {

namespace {

// The rules' game messages (GPS target, gameplay and statistic events) go
// on the reliable channel 0, to every client in game (no slot left out) or
// to the client of one slot.
constexpr uint8_t kRulesMessageChannel = 0;
// Network slots run from 0 to 7 (client ids 1 to 8 are slot + 1), so 8 matches no slot and the
// broadcast leaves none out.
constexpr int32_t kEveryClient = 8;

// The adapter keeps no state: session calls go to the NetService that Net() finds at that moment,
// while the two rules messages bypass it for the world's players link.
class GameNetSession final : public ai::NetSession {
public:
    bool HasNetworkSystem() const override { return Net().HasNetworkSystem(); }
    bool IsHostOpen() const override { return Net().IsHostOpen(); }
    int32_t GetRole() const override { return Net().GetSessionRole(); }
    bool OpenServer() override { return Net().OpenServer(); }
    bool ConnectToHost(const char* address) override { return Net().ConnectToHost(address); }
    void Close(int32_t reason) override { Net().Close(reason); }
    void KickClient(int32_t clientId) override { Net().KickClient(clientId); }
    void SendChatMessage(const char* text) override { Net().SendChatMessage(text); }
    void SendLocalPlayerReady(bool ready) override { Net().SendLocalPlayerReady(ready); }
    void DumpByteFrequencies() override { Net().DumpByteFrequencies(); }
    bool StartLanSearch() override { return Net().FindLanGames(); }
    // True means the message was handed to the link as server, not that a client received it; in
    // any other role nothing is sent.
    bool BroadcastGameMessage(const kyvNet::BitStream& message) override {
        ai::NetPlayersLink& link = ai::GetNetPlayersLink();
        if (!link.IsServer()) return false;
        link.Broadcast(kEveryClient, message, kRulesMessageChannel);
        return true;
    }
    // The role test comes first, so SendToClient is never reached off the server; its own result
    // then decides the answer.
    bool SendGameMessageToSlot(int32_t slot, const kyvNet::BitStream& message) override {
        ai::NetPlayersLink& link = ai::GetNetPlayersLink();
        return link.IsServer() && link.SendToClient(slot, message, kRulesMessageChannel);
    }

protected:
    bool SendServerLuaRpc(const ScriptDict& rpcCall, int32_t clientNum) override {
        return Net().SendServerLuaRpc(rpcCall, clientNum);
    }
    bool SendClientLuaRpc(const ScriptDict& rpcCall) override { return Net().SendClientLuaRpc(rpcCall); }
    bool SendServerLuaRpcEx(ScriptCall& call) override { return Net().SendServerLuaRpcEx(call); }
    bool SendClientLuaRpcEx(ScriptCall& call) override { return Net().SendClientLuaRpcEx(call); }

private:
    // A NetService must be in the current services before a forwarding method runs, because the
    // pointer is followed without a null test.
    static NetService& Net() { return *GetGameServices().net; }
};

GameNetSession g_gameNetSession;

} // namespace

ai::NetSession& GetGameNetSession() {
    return g_gameNetSession;
}

} // namespace kyv
