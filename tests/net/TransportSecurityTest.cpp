// The transport's key exchange and sealing between two hosts in one process:
// the client talks to the server through a relay of two raw loopback
// sockets, which records every datagram both ways, can hold one back, and
// can inject datagrams of its own at the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "net/NetByteFrequencies.h"
#include "net/Transport.h"
#include "tests/net/TransportTestSupport.h"

namespace transport_security_test {

using namespace kyvNet;
using kyvNet::test::Datagram;
using kyvNet::test::Loopback;
using kyvNet::test::RawEnd;

struct Relay {
    RawEnd front; // the client's server address
    RawEnd back;  // the server's client address
    Address client, server;
    std::vector<std::vector<uint8_t>> up, down;                // client to server, server to client
    std::function<bool(const std::vector<uint8_t>&)> holdDown; // true: not passed on
    std::function<void(std::vector<uint8_t>&)> alterUp;        // changes what is passed on

    void Pump() {
        for (std::vector<uint8_t> d = front.Receive(0); !d.empty(); d = front.Receive(0)) {
            if (alterUp) alterUp(d);
            up.push_back(d);
            Send(back, server, d);
        }
        for (std::vector<uint8_t> d = back.Receive(0); !d.empty(); d = back.Receive(0)) {
            down.push_back(d);
            if (!holdDown || !holdDown(d)) Send(front, client, d);
        }
    }
    static void Send(RawEnd& from, const Address& to, const std::vector<uint8_t>& d) {
        const kyv::sockets::SocketAddress address{to.host, to.port};
        const kyv::sockets::SendBuffer buffer{uint32_t(d.size()), d.data()};
        kyv::sockets::SendTo(from.socket, &address, &buffer, 1);
    }
};

bool Has(const EventList& events, uint32_t type) {
    for (size_t i = 0; i < events.Size(); ++i)
        if (events[i].type == type) return true;
    return false;
}

Peer* PeerOf(const EventList& events, uint32_t type) {
    for (size_t i = 0; i < events.Size(); ++i)
        if (events[i].type == type) return events[i].peer;
    return nullptr;
}

// The first command of that number in a plain datagram; 0 when none.
size_t FindCommand(const std::vector<uint8_t>& d, uint8_t number) {
    for (size_t at = 8; at + 4 <= d.size();) {
        const uint8_t n = d[at] & kCommandMask;
        if (n == 0 || n >= kCommandCount) return 0;
        if (n == number) return at + kCommandSizes[n] <= d.size() ? at : 0;
        if (n == kCommandSendReliable || n == kCommandSendUnreliable || n == kCommandSendUnsequenced ||
            n == kCommandSendFragment)
            return 0;
        at += kCommandSizes[n];
    }
    return 0;
}

class TransportSecurityTest : public ::testing::Test {
protected:
    void SetUp() override {
        Initialize();
        const Address bind = Loopback(0);
        ASSERT_TRUE(m_server.Create(&bind, 8, 0, 0));
        ASSERT_TRUE(m_client.Create(&bind, 1, 0, 0));
        ASSERT_TRUE(m_server.GetBoundAddress(m_relay.server));
        ASSERT_TRUE(m_client.GetBoundAddress(m_relay.client));
    }
    void TearDown() override {
        m_serverEvents.Clear();
        m_clientEvents.Clear();
        g_netPassword.SetFromString("");
    }
    // Services both hosts and the relay until done() or the time is up; each
    // host sees its own password.
    bool Run(const std::function<bool()>& done, int milliseconds = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline) {
            g_netPassword.SetFromString(m_serverPassword.c_str());
            m_server.Service(m_serverEvents, 1);
            m_relay.Pump();
            g_netPassword.SetFromString(m_clientPassword.c_str());
            m_client.Service(m_clientEvents, 1);
            m_relay.Pump();
            if (done()) return true;
        }
        return false;
    }
    // Connects the client through the relay: the two connected peers.
    bool Connect(Peer*& toServer, Peer*& toClient) {
        toServer = m_client.Connect(m_relay.front.address);
        if (toServer == nullptr) return false;
        if (!Run([&] { return Has(m_serverEvents, kEventConnect) && Has(m_clientEvents, kEventConnect); }))
            return false;
        toClient = PeerOf(m_serverEvents, kEventConnect);
        m_serverEvents.Clear();
        m_clientEvents.Clear();
        return true;
    }
    // Reliable packets both ways (the server's in fragments) arrive whole.
    void ExchangeBothWays(Peer* toServer, Peer* toClient, uint8_t fill) {
        std::vector<uint8_t> big(2500, fill), small(40, uint8_t(fill + 1));
        for (size_t i = 0; i < big.size(); i += 5) big[i] = uint8_t(i);
        ASSERT_TRUE(toClient->Send(0, Packet::Create(big.data(), uint32_t(big.size()), kPacketFlagReliable)));
        ASSERT_TRUE(
            toServer->Send(1, Packet::Create(small.data(), uint32_t(small.size()), kPacketFlagReliable)));
        ASSERT_TRUE(Run([&] { return m_clientEvents.Size() == 1 && m_serverEvents.Size() == 1; }));
        ASSERT_EQ(m_clientEvents[0].type, kEventReceive);
        ASSERT_EQ(m_serverEvents[0].type, kEventReceive);
        const Packet* atClient = m_clientEvents[0].packet;
        const Packet* atServer = m_serverEvents[0].packet;
        EXPECT_EQ(std::vector<uint8_t>(atClient->data, atClient->data + atClient->dataLength), big);
        EXPECT_EQ(std::vector<uint8_t>(atServer->data, atServer->data + atServer->dataLength), small);
        m_serverEvents.Clear();
        m_clientEvents.Clear();
    }
    // An unsequenced packet in a plain datagram from the relay's server side,
    // with the peer id and session of the client's last datagram: whether
    // the server delivered it.
    bool InjectPlainAtServer() {
        const std::vector<uint8_t>& last = m_relay.up.back();
        Datagram d(last[0], uint16_t(last[6] | (last[7] << 8)));
        d.Unsequenced(0, 77, {'x', 'y'});
        Relay::Send(m_relay.back, m_relay.server, d.bytes);
        Run([] { return false; }, 300);
        const bool delivered = Has(m_serverEvents, kEventReceive);
        m_serverEvents.Clear();
        return delivered;
    }

    Host m_server, m_client;
    Relay m_relay;
    EventList m_serverEvents, m_clientEvents;
    std::string m_serverPassword, m_clientPassword;
};

TEST_F(TransportSecurityTest, KeyedHandshakeSealsEveryDatagramOnceConnected) {
    ASSERT_TRUE(m_server.EnableSecurity());
    EXPECT_EQ(m_server.publicExponent, 65537u);
    EXPECT_EQ(m_server.publicModulus[0] & 1, 1);
    EXPECT_NE(m_server.publicModulus[31] & 0xC0, 0); // two 128-bit primes: n >= 2^254
    EXPECT_TRUE(m_server.sealingEnabled && m_server.keyPairPresent);
    Peer *toServer = nullptr, *toClient = nullptr;
    ASSERT_TRUE(Connect(toServer, toClient));

    // The key on the wire: the exponent little-endian, the modulus as kept.
    size_t verify = 0;
    const std::vector<uint8_t>* verifyDatagram = nullptr;
    for (const auto& d : m_relay.down)
        if (!(d[1] & kHeaderFlagSealed) && (verify = FindCommand(d, kCommandVerifyConnect)) != 0) {
            verifyDatagram = &d;
            break;
        }
    ASSERT_NE(verifyDatagram, nullptr);
    const std::vector<uint8_t> exponent(verifyDatagram->begin() + long(verify) + 30,
                                        verifyDatagram->begin() + long(verify) + 34);
    EXPECT_EQ(exponent, (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x00}));
    EXPECT_TRUE(std::equal(m_server.publicModulus, m_server.publicModulus + 32,
                           verifyDatagram->begin() + long(verify) + 34));
    size_t block = 0;
    for (const auto& d : m_relay.up)
        if (!(d[1] & kHeaderFlagSealed) && (block = FindCommand(d, kCommandSecurityBlock)) != 0) {
            EXPECT_FALSE(std::all_of(d.begin() + long(block) + 20, d.begin() + long(block) + 52,
                                     [](uint8_t b) { return b == 0; }));
            break;
        }
    EXPECT_NE(block, 0u);

    EXPECT_TRUE(toServer->sealed && toClient->sealed);
    EXPECT_TRUE(std::equal(toServer->sessionKey, toServer->sessionKey + 8, toClient->sessionKey));
    m_relay.up.clear();
    m_relay.down.clear();
    ExchangeBothWays(toServer, toClient, 3);
    toServer->Disconnect(5);
    ASSERT_TRUE(
        Run([&] { return Has(m_serverEvents, kEventDisconnect) && Has(m_clientEvents, kEventDisconnect); }));
    ASSERT_FALSE(m_relay.up.empty());
    ASSERT_FALSE(m_relay.down.empty());
    for (const auto* direction : {&m_relay.up, &m_relay.down})
        for (const auto& d : *direction)
            EXPECT_TRUE(d.size() >= 16 && (d[1] & kHeaderFlagSealed)) << d.size();
}

TEST_F(TransportSecurityTest, TamperedOrPlainDatagramsFromASealedPeerAreDropped) {
    ASSERT_TRUE(m_server.EnableSecurity());
    Peer *toServer = nullptr, *toClient = nullptr;
    ASSERT_TRUE(Connect(toServer, toClient));
    // Unsequenced packets are never sent again: one in a changed datagram is
    // gone, one in an unchanged datagram arrives.
    ASSERT_TRUE(toServer->Send(0, Packet::Create("ok", 2, kPacketFlagUnsequenced)));
    ASSERT_TRUE(Run([&] { return Has(m_serverEvents, kEventReceive); }));
    m_serverEvents.Clear();
    // A change in the first block garbles the stored checksum: no chance
    // pass, unlike a change further on (about once in a thousand).
    m_relay.alterUp = [](std::vector<uint8_t>& d) { d[kHeaderSize + 2] ^= 0x10; };
    ASSERT_TRUE(toServer->Send(0, Packet::Create("no", 2, kPacketFlagUnsequenced)));
    Run([] { return false; }, 300);
    EXPECT_FALSE(Has(m_serverEvents, kEventReceive));
    m_relay.alterUp = nullptr;
    EXPECT_FALSE(InjectPlainAtServer());
    EXPECT_EQ(toClient->state, PeerState::Connected);
    ExchangeBothWays(toServer, toClient, 9); // the connection is unharmed
}

TEST_F(TransportSecurityTest, ServerWithoutSecurityOffersAZeroKeyAndNobodySeals) {
    Peer *toServer = nullptr, *toClient = nullptr;
    ASSERT_TRUE(Connect(toServer, toClient));
    EXPECT_FALSE(toServer->sealed || toClient->sealed);
    bool sawVerify = false, sawBlock = false;
    for (const auto& d : m_relay.down)
        if (const size_t at = FindCommand(d, kCommandVerifyConnect); at != 0) {
            sawVerify = true;
            EXPECT_TRUE(std::all_of(d.begin() + long(at) + 30, d.begin() + long(at) + 66,
                                    [](uint8_t b) { return b == 0; }));
        }
    for (const auto& d : m_relay.up)
        if (const size_t at = FindCommand(d, kCommandSecurityBlock); at != 0) {
            sawBlock = true;
            EXPECT_TRUE(std::all_of(d.begin() + long(at) + 20, d.begin() + long(at) + 52,
                                    [](uint8_t b) { return b == 0; }));
        }
    EXPECT_TRUE(sawVerify && sawBlock);
    ExchangeBothWays(toServer, toClient, 4);
    EXPECT_TRUE(InjectPlainAtServer()); // what a sealed peer drops is taken here
    for (const auto* direction : {&m_relay.up, &m_relay.down})
        for (const auto& d : *direction) EXPECT_FALSE(d[1] & kHeaderFlagSealed);
}

TEST_F(TransportSecurityTest, WrongPasswordNeverConnectsWithSecurityOn) {
    ASSERT_TRUE(m_server.EnableSecurity());
    m_serverPassword = "secret";
    m_clientPassword = "guess";
    ASSERT_NE(m_client.Connect(m_relay.front.address), nullptr);
    EXPECT_TRUE(Run([&] { return Has(m_clientEvents, kEventDisconnect); }));
    EXPECT_FALSE(Has(m_serverEvents, kEventConnect));
    EXPECT_FALSE(Has(m_clientEvents, kEventConnect));
}

TEST_F(TransportSecurityTest, CompressedBodiesAreSealedAfterCompression) {
    ASSERT_TRUE(m_server.EnableSecurity());
    ASSERT_TRUE(
        m_server.SetCompressionTables(kClientToServerByteFrequencies, kServerToClientByteFrequencies));
    ASSERT_TRUE(
        m_client.SetCompressionTables(kServerToClientByteFrequencies, kClientToServerByteFrequencies));
    Peer *toServer = nullptr, *toClient = nullptr;
    ASSERT_TRUE(Connect(toServer, toClient));
    ExchangeBothWays(toServer, toClient, 0);
    bool both = false;
    for (const auto* direction : {&m_relay.up, &m_relay.down})
        for (const auto& d : *direction)
            both |= (d[1] & (kHeaderFlagSealed | kHeaderFlagCompressed)) ==
                    (kHeaderFlagSealed | kHeaderFlagCompressed);
    EXPECT_TRUE(both);
}

TEST_F(TransportSecurityTest, LostAcknowledgementOfTheSecurityBlockStillConnects) {
    ASSERT_TRUE(m_server.EnableSecurity());
    // The server's first sealed datagram (it acknowledges the security
    // block) never reaches the client; the client's unsealed resends of the
    // block are dropped by the connected server.
    bool held = false;
    m_relay.holdDown = [&](const std::vector<uint8_t>& d) {
        if (held || !(d[1] & kHeaderFlagSealed)) return false;
        held = true;
        return true;
    };
    Peer *toServer = nullptr, *toClient = nullptr;
    ASSERT_TRUE(Connect(toServer, toClient));
    EXPECT_TRUE(held);
    ExchangeBothWays(toServer, toClient, 6);
}

} // namespace transport_security_test
