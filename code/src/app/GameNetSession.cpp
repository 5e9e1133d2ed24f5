// The world's network session over the application's NetService.
#include "app/GameNetSession.h"

#include "app/Services.h"
#include "world/NetSession.h"

namespace kyv {

namespace {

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

protected:
    bool SendServerLuaRpc(const ScriptDict& rpcCall, int32_t clientNum) override {
        return Net().SendServerLuaRpc(rpcCall, clientNum);
    }
    bool SendClientLuaRpc(const ScriptDict& rpcCall) override { return Net().SendClientLuaRpc(rpcCall); }
    bool SendServerLuaRpcEx(ScriptCall& call) override { return Net().SendServerLuaRpcEx(call); }
    bool SendClientLuaRpcEx(ScriptCall& call) override { return Net().SendClientLuaRpcEx(call); }

private:
    static NetService& Net() { return *GetGameServices().net; }
};

GameNetSession g_gameNetSession;

} // namespace

ai::NetSession& GetGameNetSession() {
    return g_gameNetSession;
}

} // namespace kyv
