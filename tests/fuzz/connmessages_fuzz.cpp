// Fuzz target: received connection messages through the network system's
// client and server handlers. The first byte picks the side (bit 0: 0 a
// client, 1 a server) and the connection state (the rest of the byte, modulo
// the side's state count); the rest is the packet as the transport delivers
// it (the message id byte, then its payload). The hosts are open on a port
// of their own; their peers are not connected, so replies go nowhere.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "net/BitStream.h"
#include "net/NetGameHooks.h"
#include "net/NetworkSystem.h"

namespace fuzz_connmessages {

using namespace kyvNet;

struct Hooks : NetGameHooks {
    uint32_t GetEntityDefCount() const override { return 2; }
    const char* GetEntityDefName(uint32_t i) const override { return i == 0 ? "Vehicle_A" : "Vehicle_B"; }
    bool CanAcceptClient() override { return true; }
    std::string GetLevelPath() const override { return "levels\\demo"; }
    void OnClientJoined(NetworkSystem&, int32_t) override {}
    void OnClientLoading(NetworkSystem&, int32_t) override {}
    void OnClientReady(NetworkSystem&, int32_t, const char* nick, BitStream& userInfo) override {
        if (std::strlen(nick) >= kMaxNickName) std::abort();
        uint8_t tag = 0;
        userInfo.ReadU8Checked(tag);
    }
    void OnClientGameMessage(NetworkSystem&, int32_t slot, BitStream&) override {
        if (slot < 0 || slot >= kMaxSlots) std::abort();
    }
    void OnPlayerLeft(NetworkSystem&, int32_t, uint32_t) override {}
    void OnServerClosed(NetworkSystem&, uint32_t) override {}
    void OnAccepted(NetworkSystem&, int32_t slot) override {
        if (slot < 0 || slot >= kMaxSlots) std::abort();
    }
    bool RequestLevelLoad(const char* level) override {
        if (std::strlen(level) >= kMaxLevelText) std::abort();
        return std::strcmp(level, "levels\\demo") == 0;
    }
    void OnServerGameMessages(NetworkSystem&, BitStream&) override {}
    void OnDisconnected(NetworkSystem&, uint32_t) override {}
    std::string GetLocalNickname() const override { return "fuzz"; }
    void WriteLocalUserInfo(BitStream& stream) const override { stream.WriteU8(0); }
    void SetNetworkFlags(bool, bool, bool) override {}
    void OnLanGames(const NetLANLocator&) override {}
};

constexpr int32_t kClientStates[] = {kClientConnecting, kClientWaitHello, kClientRequestSent, kClientLoading,
                                     kClientInGame};
constexpr int32_t kServerStates[] = {kSlotFree,    kSlotConnected, kSlotHelloSent,
                                     kSlotChecked, kSlotLoading,   kSlotInGame};

NetworkSystem& System(bool server) {
    static Hooks hooks;
    static NetworkSystem client, serverSystem;
    static const bool started =
        (client.Startup(&hooks) && serverSystem.Startup(&hooks)) || (std::abort(), false);
    (void)started;
    NetworkSystem& system = server ? serverSystem : client;
    // A client handler may close its host (a refused level, say).
    if (!system.GetHost().IsOpen() && !system.GetHost().Create(nullptr, kMaxSlots, 0, 0)) std::abort();
    return system;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (kyv::fuzz::Setup(), kyv::IsCvarRegistrationClosed() || (kyv::CloseCvarRegistration(), true));
    (void)ready;
    if (size < 2 || size > 65536) return 0;
    const bool server = (data[0] & 1) != 0;
    NetworkSystem& system = System(server);
    Host& host = system.GetHost();
    const int32_t slot = server ? 1 : 0;
    Peer* peer = &host.peers[slot];
    const int32_t state = server ? kServerStates[(data[0] >> 1) % std::size(kServerStates)]
                                 : kClientStates[(data[0] >> 1) % std::size(kClientStates)];
    system.SetConnectionForTest(server ? kRoleServer : kRoleClient, kKindLan, slot, peer, state);

    Packet* packet = Packet::Create(data + 1, uint32_t(size - 1), kPacketFlagReliable);
    if (packet == nullptr) return 0;
    packet->referenceCount = 1;
    Event event;
    event.type = kEventReceive;
    event.peer = peer;
    event.packet = packet;
    kyv::fuzz::Reached();
    if (server)
        system.ServerReceive(event);
    else
        system.ClientReceive(event);
    Packet::Release(packet);
    system.SetConnectionForTest(server ? kRoleServer : kRoleClient, kKindLan, slot, nullptr, 0);
    return 0;
}

} // namespace fuzz_connmessages
