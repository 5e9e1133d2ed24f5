// The world's network session over the application's NetService.
#include "app/GameNetSession.h"

#include "app/Services.h"
#include "world/NetSession.h"

namespace kyv {

namespace {

class GameNetSession final : public ai::NetSession {
public:
    bool IsHostOpen() const override { return Net().IsHostOpen(); }
    int32_t GetRole() const override { return Net().GetSessionRole(); }
    bool OpenServer() override { return Net().OpenServer(); }
    void Close(int32_t reason) override { Net().Close(reason); }
    void KickClient(int32_t clientId) override { Net().KickClient(clientId); }
    bool StartLanSearch() override { return Net().StartLanSearch(); }
    void SendChatMessage(const char* text) override { Net().SendChatMessage(text); }
    void DumpByteFrequencies() override { Net().DumpByteFrequencies(); }

private:
    static NetService& Net() { return *GetGameServices().net; }
};

GameNetSession g_gameNetSession;

} // namespace

ai::NetSession& GetGameNetSession() {
    return g_gameNetSession;
}

} // namespace kyv
