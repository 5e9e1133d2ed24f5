// The reliable datagram transport: wire bytes fed straight into a host's
// receive path from a raw loopback socket, reliability and fragments, flow
// control, the handshake, event dispatch, compression, and two hosts in one
// process over UDP and over the online stand-in's peer-to-peer packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "net/NetByteFrequencies.h"
#include "net/Transport.h"
#include "net/TransportInternal.h"
#include "platform/online/OnlineNetworking.h"
#include "platform/online/OnlineService.h"
#include "tests/net/TransportTestSupport.h"

namespace {

using namespace kyvNet;
using kyvNet::test::Datagram;
using kyvNet::test::Loopback;
using kyvNet::test::RawEnd;

// Walks from Begin to End, where End is the node past the last one and is not counted. The cost
// grows with the list, and nothing is removed, so a test can count the same list repeatedly.
size_t Count(List& list) {
    size_t n = 0;
    for (ListNode* node = list.Begin(); node != list.End(); node = node->next) ++n;
    return n;
}

// Where the first command of that number starts in a datagram (commands
// with data are not expected before it); 0 when there is none.
size_t FindCommand(const std::vector<uint8_t>& datagram, uint8_t number) {
    // The header takes the first 8 bytes, so a command can never start at 0 and 0 is free to mean
    // "none". The bound keeps at least the 4-byte command head inside the datagram.
    for (size_t at = 8; at + 4 <= datagram.size();) {
        // The number shares its byte with flags such as kCommandFlagAcknowledge, so it is masked
        // before it is compared or used as an index.
        const uint8_t n = datagram[at] & kCommandMask;
        // This check has to come before the table lookups. A number from kCommandCount up would
        // index past the table, and number 0 has size 0, so the walk would never advance.
        if (n == 0 || n >= kCommandCount) return 0;
        // A match counts when its whole fixed part fits. Callers can then read at fixed offsets
        // into the command, such as 66 into the verify connect, without checking the length again.
        if (n == number) return at + kCommandSizes[n] <= datagram.size() ? at : 0;
        at += kCommandSizes[n];
    }
    return 0;
}

// Copies the payload out, so the result stays usable after the packet and the event list that
// carried it are gone. Delivered depends on this, since its event list is local.
std::vector<uint8_t> Bytes(const Packet* packet) {
    return std::vector<uint8_t>(packet->data, packet->data + packet->dataLength);
}

// A server host on loopback driven by hand: a manual clock, datagrams fed
// into its receive path as if they came from the raw end, and what it sends
// read back at the raw end.
class RawClientTest : public ::testing::Test {
protected:
    // The clock source is a pointer to m_clock, so time stands still until a test assigns to that
    // field. The port is 0, which lets the system pick a free one, and the host has eight peer
    // slots.
    void SetUp() override {
        Initialize();
        SetClockSourceForTest(&m_clock);
        const Address bind = Loopback(0);
        ASSERT_TRUE(m_server.Create(&bind, 8, 0, 0));
    }
    // Puts back what outlives the fixture. The clock source points into this object and would
    // dangle, and the password and fake lag are globals that would otherwise carry over into the
    // next test.
    void TearDown() override {
        m_events.Clear();
        m_server.Close();
        SetClockSourceForTest(nullptr);
        g_netPassword.SetFromString("");
        g_netFakeLag.SetInt(0);
    }
    // Stands in for the receiving half of Service: it brings serviceTime up to the manual clock
    // and hands the bytes straight to the receive path with the raw end as sender. Events raised
    // on the way collect in m_events, not in the lists that Delivered or a test passes to Service.
    bool Feed(const Datagram& d) {
        m_server.serviceTime = m_clock;
        return m_server.ReceiveDatagramForTest(d.bytes.data(), uint32_t(d.bytes.size()), m_raw.address,
                                               m_events);
    }
    // The server's next datagram at the raw end.
    std::vector<uint8_t> Sent() {
        // Flush makes the server send what it has queued now. An empty result means nothing
        // arrived at the raw end within the wait.
        m_server.Flush();
        std::vector<uint8_t> d = m_raw.Receive(200);
        // The size test comes first because it guards the read of the flag byte. A compressed
        // datagram is also returned as it came when the test has built no decode tree.
        if (d.size() < 8 || !(d[1] & kHeaderFlagCompressed) || m_decodeTree.IsEmpty()) return d;
        // The 8 header bytes travel uncompressed, so they are copied as they are and the body
        // after them is decoded. The rebuilt datagram keeps its compressed flag, which lets a test
        // still see how it was sent.
        BitStream reader(d.data() + 8, uint32_t(d.size() - 8));
        BitStream writer;
        EXPECT_TRUE(Huffman_Decode(reader, m_decodeTree, writer, 8000));
        std::vector<uint8_t> plain(d.begin(), d.begin() + 8);
        // GetLength counts bits. Decoded output is whole bytes, so the division is exact here,
        // while the encoding side has to round up.
        plain.resize(8 + size_t(writer.GetLength() / 8));
        writer.CopyOut(plain.data() + 8);
        m_lastCompressedSize = d.size();
        return plain;
    }
    // Connect, verify, security block: the server's peer is connected.
    Peer* Handshake(const char* password = "") {
        // The client has no peer number yet, so the connect goes out under kNoPeerId. The server
        // picks a slot and tells its number in the verify connect.
        Feed(Datagram(kNoPeerId, m_session).Connect(m_session));
        const std::vector<uint8_t> sent = Sent();
        const size_t verify = FindCommand(sent, kCommandVerifyConnect);
        if (verify == 0) return nullptr;
        // In the 84-byte verify connect, offset 4 holds the server's peer number and offset 66
        // starts the 16 bytes that the security block is built from together with the password.
        // Later datagrams have to carry this peer number.
        m_peerId = sent[verify + 4];
        Feed(Datagram(m_peerId, m_session).SecurityBlock(&sent[verify + 66], password));
        // The peer is returned whether or not the password was accepted. Null means that no verify
        // connect came back, so callers check the state as well when it matters.
        return &m_server.peers[m_peerId];
    }
    // Delivered packets through the service's dispatch.
    std::vector<std::vector<uint8_t>> Delivered() {
        // Runs one Service pass without waiting and keeps the payloads of receive events, in
        // dispatch order. Other events of that pass are dropped. Delivery consumes the packets, so
        // a second call does not show them again.
        std::vector<std::vector<uint8_t>> out;
        EventList events;
        m_server.Service(events, 0);
        for (size_t i = 0; i < events.Size(); ++i)
            if (events[i].type == kEventReceive) out.push_back(Bytes(events[i].packet));
        return out;
    }

    // Empty unless a test builds it from the server's send table. While it is empty, Sent does no
    // decoding.
    HuffmanTree m_decodeTree;
    // Size on the wire of the last datagram that Sent decoded, header included. Datagrams that
    // came uncompressed leave it alone.
    size_t m_lastCompressedSize = 0;
    uint32_t m_clock = 1000;
    // Written into the datagrams the tests build for the handshaken peer. A test that connects a
    // second time gives it a new value first, so that the connect is not taken for a repeat.
    uint16_t m_session = 0x1234;
    uint8_t m_peerId = 0;
    Host m_server;
    RawEnd m_raw;
    EventList m_events;
};

// The peer's field shows that the number was read correctly out of the connect command, and bytes
// 6 and 7 of the answer show the order used in the header.
TEST_F(RawClientTest, SessionIdIsLittleEndianInTheHeaderAndBigEndianInTheConnectCommand) {
    Feed(Datagram(kNoPeerId, 0x1234).Connect(0x1234));
    EXPECT_EQ(m_server.peers[0].sessionId, 0x1234);
    const std::vector<uint8_t> sent = Sent();
    ASSERT_EQ(sent.size(), 8u + 10u + 84u); // the connect's acknowledgement, then the verify
    // Low byte first: 0x1234 goes out as 34 12.
    EXPECT_EQ(sent[6], 0x34);
    EXPECT_EQ(sent[7], 0x12);
    EXPECT_EQ(sent[8], kCommandAcknowledge);
    const size_t verify = FindCommand(sent, kCommandVerifyConnect);
    // 18 is the 8-byte header plus the 10-byte acknowledgement of the connect, which goes ahead of
    // the verify connect.
    ASSERT_EQ(verify, 18u);
    EXPECT_EQ(sent[verify], kCommandVerifyConnect | kCommandFlagAcknowledge);
    EXPECT_EQ(sent[verify + 1], kConnectionChannel);
    // No key offered: exponent and modulus are zero.
    EXPECT_TRUE(std::all_of(sent.begin() + long(verify) + 30, sent.begin() + long(verify) + 66,
                            [](uint8_t b) { return b == 0; }));
}

// The table is indexed by command number, with entry 0 for the number that is no command. A size
// covers the 4-byte command head and the fixed fields but no payload: a reliable send is 4 plus a
// 2-byte length, which gives 6. The fixed offsets in these tests depend on these values.
TEST_F(RawClientTest, CommandSizesOfTheWire) {
    const uint8_t expected[kCommandCount] = {0, 10, 32, 84, 68, 8, 4, 6, 8, 8, 24, 12, 16};
    for (int i = 0; i < kCommandCount; ++i) EXPECT_EQ(kCommandSizes[i], expected[i]) << i;
}

TEST_F(RawClientTest, DatagramParsingStopsWhereTheWireSays) {
    Peer* peer = Handshake();
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(peer->state, PeerState::Connected);
    // Sends what the handshake left queued and then reads the raw end until it is silent, so that
    // the acknowledgement counts below start from zero.
    m_server.Flush();
    while (!m_raw.Receive(50).empty()) {
    }
    struct Case {
        const char* name;
        Datagram datagram;
        size_t acknowledgements;
        size_t delivered;
    };
    // Each case gives the acknowledgements and deliveries expected after one datagram. An unknown
    // number or a length running past the end stops the parse but keeps the commands before it,
    // while a bad channel costs just that one command. Channel 3 is bad because a connection has
    // channels 0 to 2.
    const Case cases[] = {
        {"header only", Datagram(m_peerId, m_session), 0, 0},
        {"command 13 after one reliable",
         Datagram(m_peerId, m_session).Reliable(0, 1, {1}).Command(13, 0, 0).Reliable(0, 2, {2}), 1, 1},
        {"number 0 ends", Datagram(m_peerId, m_session).Command(0, 0, 0).Reliable(0, 2, {2}), 0, 0},
        {"data past the end",
         Datagram(m_peerId, m_session)
             .Command(kCommandSendReliable | kCommandFlagAcknowledge, 0, 2)
             .U16(50)
             .Fill(4, 9),
         0, 0},
        {"channel 3 fails, next is read",
         Datagram(m_peerId, m_session).Reliable(3, 2, {3}).Reliable(1, 1, {4}), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The byte total grows by the whole datagram even where parsing stops early, which tells a
        // datagram that was accepted and cut short from one that was turned away.
        const uint64_t before = peer->totalBytesReceived;
        Feed(c.datagram);
        EXPECT_EQ(peer->totalBytesReceived, before + c.datagram.bytes.size()); // accepted
        EXPECT_EQ(Count(peer->acknowledgements), c.acknowledgements);
        EXPECT_EQ(Delivered().size(), c.delivered);
        peer->ResetQueues();
        // Makes 1 the next expected number again on every channel, so each case can start its
        // reliable commands at 1.
        for (Channel& channel : peer->channels) channel.incomingReliableSequenceNumber = 0;
    }
}

// A sender repeats a reliable command when its acknowledgement was lost, so a repeat has to be
// acknowledged again or the sender would go on repeating it. The second copy arrives while the
// first is still queued and the third after delivery, which covers both ways of recognising a
// duplicate.
TEST_F(RawClientTest, DuplicateReliableIsAcknowledgedAgainAndDeliveredOnce) {
    Peer* peer = Handshake();
    ASSERT_NE(peer, nullptr);
    peer->ResetQueues();
    Feed(Datagram(m_peerId, m_session).Reliable(0, 1, {7}));
    Feed(Datagram(m_peerId, m_session).Reliable(0, 1, {7}));
    EXPECT_EQ(Count(peer->acknowledgements), 2u);
    EXPECT_EQ(Delivered().size(), 1u);
    Feed(Datagram(m_peerId, m_session).Reliable(0, 1, {7}));
    // The Service pass inside Delivered left the two earlier acknowledgements queued, so the third
    // copy brings the count to 3.
    EXPECT_EQ(Count(peer->acknowledgements), 3u);
    EXPECT_TRUE(Delivered().empty());
}

// Sequence numbers have 16 bits, so after 65534 come 65535, 0 and 1. They are fed backwards in one
// datagram, and the payloads 1, 2, 3 show that 0 and 1 are sorted after 65535 and not before it.
TEST_F(RawClientTest, ReliableNumbersAcrossTheWrapArriveInOrder) {
    Peer* peer = Handshake();
    ASSERT_NE(peer, nullptr);
    peer->channels[1].incomingReliableSequenceNumber = 65534;
    Feed(Datagram(m_peerId, m_session).Reliable(1, 1, {3}).Reliable(1, 0, {2}).Reliable(1, 65535, {1}));
    const auto delivered = Delivered();
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[0][0], 1);
    EXPECT_EQ(delivered[1][0], 2);
    EXPECT_EQ(delivered[2][0], 3);
}

// A packet of 3000 bytes comes as 1140 + 1140 + 720 at offsets 0, 1140 and 2280. Each fragment
// takes its own sequence number and also names the number of the packet's first fragment. The fill
// byte is the fragment's index plus one, so the bytes checked below show that each part landed at
// its offset.
TEST_F(RawClientTest, FragmentsAssembleOnceInAnyOrder) {
    Peer* peer = Handshake();
    ASSERT_NE(peer, nullptr);
    const uint32_t orders[][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
    uint16_t start = 1;
    for (const auto& order : orders) {
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t i = order[k];
            const uint16_t length = i < 2 ? 1140 : 720;
            // Checked before each fragment is fed: an incomplete packet must not be delivered, and
            // the packet of the previous order must not come a second time.
            EXPECT_TRUE(Delivered().empty());
            Feed(Datagram(m_peerId, m_session)
                     .Fragment(0, uint16_t(start + i), length, 3, i, 3000, i * 1140, start, uint8_t(i + 1)));
        }
        const auto delivered = Delivered();
        ASSERT_EQ(delivered.size(), 1u);
        ASSERT_EQ(delivered[0].size(), 3000u);
        EXPECT_EQ(delivered[0][0], 1);
        EXPECT_EQ(delivered[0][1140], 2);
        EXPECT_EQ(delivered[0][2999], 3);
        // The three fragments used up three sequence numbers, so the packets start at 1, 4 and 7.
        start = uint16_t(start + 3);
    }
    // A fragment of a packet delivered already is acknowledged, not queued.
    peer->ResetQueues();
    // Three packets of three fragments used the numbers 1 to 9. Fragment number 2 fed next is
    // therefore behind what was delivered.
    peer->channels[0].incomingReliableSequenceNumber = 9;
    Feed(Datagram(m_peerId, m_session).Fragment(0, 2, 100, 3, 1, 3000, 1140, 1, 0));
    EXPECT_EQ(Count(peer->acknowledgements), 1u);
    EXPECT_TRUE(peer->channels[0].incomingReliableCommands.Empty());
}

// A fragment that is turned away gets no acknowledgement either, since acknowledging it would tell
// the sender that its data had been taken.
TEST_F(RawClientTest, BadFragmentsAreDropped) {
    Peer* peer = Handshake();
    ASSERT_NE(peer, nullptr);
    struct Case {
        const char* name;
        uint16_t dataLength;
        uint32_t count, number, total, offset;
    };
    // In the third case 95 + 10 = 105 runs past the total of 100. In the fourth, 0xFFFFFFF8 + 10
    // wraps to 2 in 32 bits, so a check of the sum alone would let the fragment through and the
    // copy would land far outside the packet.
    const Case cases[] = {
        {"total over 65535", 10, 2, 0, 70000, 0},
        {"offset at the total", 10, 2, 1, 100, 100},
        {"offset plus length past the total", 10, 2, 1, 100, 95},
        {"offset near 2^32", 10, 2, 1, 100, 0xFFFFFFF8u},
        {"66 fragments", 10, 66, 0, 100, 0},
        {"no fragments", 10, 0, 0, 100, 0},
        {"number not below count", 10, 2, 2, 100, 0},
        {"zero total", 0, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer->ResetQueues();
        Feed(Datagram(m_peerId, m_session)
                 .Fragment(0, 1, c.dataLength, c.count, c.number, c.total, c.offset, 1, 5));
        EXPECT_TRUE(peer->channels[0].incomingReliableCommands.Empty());
        EXPECT_EQ(Count(peer->acknowledgements), 0u);
    }
    // A fragment that disagrees with the packet begun by the first one.
    peer->ResetQueues();
    // The first fragment fixes the packet at 2 fragments and 100 bytes. The second then claims 200
    // bytes and the third claims 3 fragments, so neither may be counted: there is one
    // acknowledgement, and 2 - 1 = 1 fragment is still to come.
    Feed(Datagram(m_peerId, m_session).Fragment(0, 1, 10, 2, 0, 100, 0, 1, 5));
    Feed(Datagram(m_peerId, m_session).Fragment(0, 2, 10, 2, 1, 200, 10, 1, 5));
    Feed(Datagram(m_peerId, m_session).Fragment(0, 2, 10, 3, 1, 100, 10, 1, 5));
    EXPECT_EQ(Count(peer->acknowledgements), 1u);
    ASSERT_FALSE(peer->channels[0].incomingReliableCommands.Empty());
    // The list links nodes that sit inside the commands, and FromNode gets from a node back to the
    // command holding it.
    EXPECT_EQ(detail::FromNode<IncomingCommand>(peer->channels[0].incomingReliableCommands.Front())
                  ->fragmentsRemaining,
              1u);
}

// Group 10 lies in the window that starts at 0. Group 200 is beyond it and moves the start to 128,
// the multiple of 128 just below. After that a second 200 is a duplicate and 10 is too old, so two
// of the four packets are delivered.
TEST_F(RawClientTest, UnsequencedGroupFarAheadMovesTheWindow) {
    Peer* peer = Handshake();
    ASSERT_NE(peer, nullptr);
    Feed(Datagram(m_peerId, m_session).Unsequenced(0, 10, {1}));
    EXPECT_EQ(peer->incomingUnsequencedGroup, 0);
    Feed(Datagram(m_peerId, m_session).Unsequenced(0, 200, {2}));
    EXPECT_EQ(peer->incomingUnsequencedGroup, 128);
    Feed(Datagram(m_peerId, m_session).Unsequenced(0, 200, {3})); // same group again
    Feed(Datagram(m_peerId, m_session).Unsequenced(0, 10, {4}));  // behind the window
    const auto delivered = Delivered();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1][0], 2);
}

TEST_F(RawClientTest, FakeLagHoldsDeliveryBackTwiceTheLagLessTheRoundTrip) {
    Peer* peer = Handshake();
    ASSERT_NE(peer, nullptr);
    g_netFakeLag.SetInt(100);
    // Sets a known round trip so that the hold comes to 2 * 100 - 50 = 150 ms: nothing at 149, the
    // packet at 150.
    peer->roundTripTime = 50;
    Feed(Datagram(m_peerId, m_session).Reliable(0, 1, {1}));
    const uint32_t arrival = m_clock;
    m_clock = arrival + 149;
    // Receive is called directly, with no Service pass to refresh serviceTime, so the test moves
    // it together with the clock.
    m_server.serviceTime = m_clock;
    EXPECT_EQ(peer->Receive(0), nullptr);
    m_clock = arrival + 150;
    m_server.serviceTime = m_clock;
    Packet* packet = peer->Receive(0);
    ASSERT_NE(packet, nullptr);
    // Receive hands the packet over to the caller, who has to release it.
    Packet::Release(packet);
}

TEST_F(RawClientTest, UnreliableBehindTheReliableNumberLeavesTheList) {
    Peer* peer = Handshake();
    ASSERT_NE(peer, nullptr);
    // An unreliable command carries the reliable number it was sent after, here 5 and 6, followed
    // by its data length and its own number. Starting the channel at 5 gets both into the queue.
    peer->channels[0].incomingReliableSequenceNumber = 5;
    Feed(Datagram(m_peerId, m_session)
             .Command(kCommandSendUnreliable, 0, 5)
             .U16(1)
             .U16(1)
             .U8(1)
             .Command(kCommandSendUnreliable, 0, 6)
             .U16(1)
             .U16(2)
             .U8(2));
    peer->channels[0].incomingReliableSequenceNumber = uint16_t(5 + 30000); // far past both
    // An unsequenced packet is not tied to the channel's reliable number, so it still arrives. The
    // two stale ones must leave the list undelivered and not stay there for good.
    Feed(Datagram(m_peerId, m_session).Unsequenced(0, 1, {3}));
    const auto delivered = Delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0][0], 3);
    EXPECT_TRUE(peer->channels[0].incomingUnreliableCommands.Empty());
}

TEST_F(RawClientTest, ConnectCommandsTheServerIgnores) {
    struct Case {
        const char* name;
        uint8_t channels;
        bool refuse;
    };
    // A connect has to ask for exactly the three channels that the default one asks for; 4 and 0
    // are both ignored. The last case is a proper connect that meets a host set to refuse.
    const Case cases[] = {{"4 channels", 4, false}, {"0 channels", 0, false}, {"refusing", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.refuseConnections = c.refuse;
        Feed(Datagram(kNoPeerId, 77).Connect(77, 1200, c.channels));
        EXPECT_EQ(m_server.peers[0].state, PeerState::Disconnected);
    }
    m_server.refuseConnections = 0;
    Feed(Datagram(kNoPeerId, 77).Connect(77));
    // The same session from the same address is a repeat of the first connect, so it must not use
    // up a second peer slot.
    Feed(Datagram(kNoPeerId, 77).Connect(77));
    EXPECT_EQ(m_server.peers[0].state, PeerState::AcknowledgingConnect);
    EXPECT_EQ(m_server.peers[1].state, PeerState::Disconnected);
}

TEST_F(RawClientTest, ConnectMtuIsClamped) {
    // Pairs of the size asked for and the size taken. The range is 576 to 8000, and a value inside
    // it is kept.
    const std::pair<uint16_t, uint16_t> cases[] = {{100, 576}, {9000, 8000}, {1400, 1400}};
    uint16_t session = 1;
    for (const auto& [asked, taken] : cases) {
        Feed(Datagram(kNoPeerId, session).Connect(session, asked));
        // Each connect has its own session number and so takes the next free slot: session 1 gets
        // peer 0, session 2 gets peer 1.
        EXPECT_EQ(m_server.peers[session - 1].mtu, taken) << asked;
        ++session;
    }
}

TEST_F(RawClientTest, WrongPasswordNeverConnects) {
    g_netPassword.SetFromString("secret");
    // The verify connect goes out before the password is looked at, so a wrong one still yields a
    // peer. The refusal shows in its state.
    Peer* peer = Handshake("guess");
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->state, PeerState::Disconnected);
    for (size_t i = 0; i < m_events.Size(); ++i) EXPECT_NE(m_events[i].type, kEventConnect);
    // The refusal went out as an unsequenced disconnect.
    bool sawDisconnect = false;
    // Reads until the raw end is silent and not just until the disconnect is found. Anything left
    // over would be read by the next Handshake in place of its own verify connect.
    for (std::vector<uint8_t> d = m_raw.Receive(200); !d.empty(); d = m_raw.Receive(50))
        sawDisconnect |= FindCommand(d, kCommandDisconnect) != 0;
    EXPECT_TRUE(sawDisconnect);
    // The right one connects.
    m_session = 99;
    Peer* second = Handshake("secret");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->state, PeerState::Connected);
}

// If an acknowledgement is lost, the other side sends its handshake command again at a time when
// the state has already moved on. The repeat must be acknowledged without changing the state, on
// either side.
TEST_F(RawClientTest, ResentHandshakeCommandsAreAcknowledgedAgain) {
    // Server side: the security block again, after the peer connected.
    Feed(Datagram(kNoPeerId, m_session).Connect(m_session));
    const std::vector<uint8_t> sent = Sent();
    const size_t verify = FindCommand(sent, kCommandVerifyConnect);
    ASSERT_NE(verify, 0u);
    m_peerId = sent[verify + 4];
    Peer& peer = m_server.peers[m_peerId];
    Feed(Datagram(m_peerId, m_session).SecurityBlock(&sent[verify + 66], ""));
    ASSERT_EQ(peer.state, PeerState::Connected);
    Feed(Datagram(m_peerId, m_session).SecurityBlock(&sent[verify + 66], ""));
    // Sent already flushed the acknowledgement of the connect, so these two belong to the two
    // security blocks.
    EXPECT_EQ(Count(peer.acknowledgements), 2u);
    EXPECT_EQ(peer.state, PeerState::Connected);

    // Client side: the verify connect again, while connection pending.
    Host client;
    const Address bind = Loopback(0);
    ASSERT_TRUE(client.Create(&bind, 1, 0, 0));
    Peer* toServer = client.Connect(m_raw.address);
    ASSERT_NE(toServer, nullptr);
    // The client takes the answer because the header carries the session number it chose itself
    // and the sender is the address it is connecting to. The 84 bytes are the verify connect the
    // server sent above, used again unchanged.
    Datagram answer(0, toServer->sessionId);
    answer.Raw(&sent[verify], 84);
    EventList events;
    client.serviceTime = m_clock;
    client.ReceiveDatagramForTest(answer.bytes.data(), uint32_t(answer.bytes.size()), m_raw.address, events);
    ASSERT_EQ(toServer->state, PeerState::ConnectionPending);
    client.ReceiveDatagramForTest(answer.bytes.data(), uint32_t(answer.bytes.size()), m_raw.address, events);
    EXPECT_EQ(Count(toServer->acknowledgements), 2u);
    EXPECT_EQ(toServer->state, PeerState::ConnectionPending);
}

TEST_F(RawClientTest, SilentPeerTimesOutWithOneDisconnectEvent) {
    Peer* peer = Handshake();
    ASSERT_NE(peer, nullptr);
    uint8_t payload[4] = {1, 2, 3, 4};
    ASSERT_TRUE(peer->Send(0, Packet::Create(payload, 4, kPacketFlagReliable)));
    int disconnects = 0;
    // 80 steps of 500 ms make 40 seconds on the manual clock, in which the raw end acknowledges
    // nothing. The steps go on after the timeout, so a disconnect that was reported twice would be
    // counted.
    for (int step = 0; step < 80; ++step) {
        m_clock += 500;
        EventList events;
        m_server.Service(events, 0);
        for (size_t i = 0; i < events.Size(); ++i) disconnects += events[i].type == kEventDisconnect;
    }
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(peer->state, PeerState::Disconnected);
}

// The millisecond clock has 32 bits and wraps to 0. From 0xFFFFFFF0 it is 0x10 to the wrap and
// 0x40 after it, so the round trip is 0x50. Time differences must be taken modulo 2^32, or the
// sample would be huge and the peer could look timed out.
TEST_F(RawClientTest, AcknowledgementsAcrossTheClockWrap) {
    m_clock = 0xFFFFFF00u;
    Peer* peer = Handshake();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(peer->Send(0, Packet::Create("x", 1, kPacketFlagReliable)));
    m_clock = 0xFFFFFFF0u;
    m_server.Flush();
    ASSERT_EQ(Count(peer->sentReliableCommands), 2u); // the verify connect too
    m_clock = 0x40;                                   // 0x50 ms later
    Feed(Datagram(m_peerId, m_session, 0x30).Acknowledge(0, 0xFFFFFFF0u, 1));
    // The acknowledgement names channel 0 and number 1, which is the packet sent above. The verify
    // connect went out on the connection channel and stays unacknowledged.
    EXPECT_EQ(Count(peer->sentReliableCommands), 1u);
    EXPECT_LT(peer->roundTripTime, 500u);
    EXPECT_EQ(peer->lowestRoundTripSample, 0x50u);
    EventList events;
    m_server.Service(events, 0);
    EXPECT_EQ(peer->state, PeerState::Connected);
}

TEST_F(RawClientTest, BodiesGoCompressedOnlyWhenShorter) {
    // The first table is for what the host receives and the second for what it sends, so a server
    // reads client-to-server. The decode tree of the raw end is built from the server's send
    // table.
    m_server.SetCompressionTables(kClientToServerByteFrequencies, kServerToClientByteFrequencies);
    Huffman_BuildTree(m_decodeTree, kServerToClientByteFrequencies);
    Peer* peer = Handshake();
    ASSERT_NE(peer, nullptr);
    EXPECT_FALSE(
        m_server.SetCompressionTables(kClientToServerByteFrequencies, kServerToClientByteFrequencies));
    std::vector<uint8_t> zeros(400, 0);
    std::vector<uint8_t> noise(400);
    // 167 is odd, so the sequence runs through all 256 byte values before it repeats. Data spread
    // this evenly does not get shorter under the table and has to go out plain.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 167 + 13);
    for (const auto& [payload, compressed] : {std::pair{zeros, true}, std::pair{noise, false}}) {
        ASSERT_TRUE(
            peer->Send(0, Packet::Create(payload.data(), uint32_t(payload.size()), kPacketFlagReliable)));
        m_lastCompressedSize = 0;
        const std::vector<uint8_t> sent = Sent();
        ASSERT_GE(sent.size(), 8u + 6u + payload.size());
        EXPECT_EQ((sent[1] & kHeaderFlagCompressed) != 0, compressed);
        if (compressed) {
            EXPECT_LT(m_lastCompressedSize, sent.size());
        }
        // Compares from the end, because the payload is the last thing in the datagram and other
        // commands, such as the verify connect, may stand in front of it.
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), sent.end() - long(payload.size())));
    }
    // A compressed body from the other side is decoded before it is parsed.
    Host client;
    client.SetCompressionTables(kServerToClientByteFrequencies, kClientToServerByteFrequencies);
    Datagram plain(m_peerId, m_session);
    plain.Reliable(1, 1, zeros);
    BitStream encoded;
    HuffmanTree clientSend;
    Huffman_BuildTree(clientSend, kClientToServerByteFrequencies);
    const ByteSpan body{uint32_t(plain.bytes.size() - 8), plain.bytes.data() + 8};
    ASSERT_TRUE(Huffman_Encode(clientSend, &body, 1, encoded));
    Datagram packed(m_peerId, m_session, 0, kHeaderFlagCompressed);
    // The encoded length is in bits and may end inside a byte, so it is rounded up; 9 bits take 2
    // bytes.
    packed.bytes.resize(8 + size_t(encoded.GetLength() + 7) / 8);
    encoded.CopyOut(packed.bytes.data() + 8);
    Feed(packed);
    const auto delivered = Delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], zeros);
    // A body that would decode past the receive buffer is dropped whole.
    Datagram tooLong(m_peerId, m_session);
    // The plain datagram is 8 + 6 + 7000 + 1000 = 8014 bytes. The reliable command ends at 7014,
    // so a receiver that parsed a partly decoded body would find it complete and queue it. The
    // empty lists below show that nothing of the body was used.
    tooLong.Reliable(1, 2, std::vector<uint8_t>(7000, 0)).Fill(1000, 0);
    const ByteSpan longBody{uint32_t(tooLong.bytes.size() - 8), tooLong.bytes.data() + 8};
    BitStream longEncoded;
    ASSERT_TRUE(Huffman_Encode(clientSend, &longBody, 1, longEncoded));
    Datagram longPacked(m_peerId, m_session, 0, kHeaderFlagCompressed);
    longPacked.bytes.resize(8 + size_t(longEncoded.GetLength() + 7) / 8);
    // The packed form fits the buffer, so the datagram is dropped for its decoded size and not for
    // its size on the wire.
    ASSERT_LT(longPacked.bytes.size(), size_t(kReceiveBufferSize));
    longEncoded.CopyOut(longPacked.bytes.data() + 8);
    peer->ResetQueues();
    // Makes 2 the next expected number, so the command would be accepted if it were ever parsed.
    peer->channels[1].incomingReliableSequenceNumber = 1;
    Feed(longPacked);
    EXPECT_TRUE(peer->acknowledgements.Empty());
    EXPECT_TRUE(peer->channels[1].incomingReliableCommands.Empty());
}

TEST_F(RawClientTest, DumpByteFrequenciesWritesTwoTablesOfSixteenLines) {
    // Gathering is switched on for this one datagram and off again at once, because the setting is
    // global.
    g_netGatherByteFreq.SetInt(1);
    Feed(Datagram(kNoPeerId, 5).Connect(5));
    g_netGatherByteFreq.SetInt(0);
    std::string text;
    m_server.DumpByteFrequencies(&text);
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 32u);
    // An entry such as "0x0014, " is 8 characters long, so the first 16 characters are the counts
    // of byte values 0 and 1. 0x14 is 20.
    EXPECT_EQ(lines[0].substr(0, 16), "0x0014, 0x0001, "); // the connect's 32 bytes: 20 zeros, 1 one ...
    std::string zeros;
    for (int i = 0; i < 16; ++i) zeros += "0x0000, ";
    EXPECT_EQ(lines[31], zeros);
}

// The event keeps the packet alive by itself. Its data must stay readable after the peer has been
// reset, since the game handles events after Service has returned.
TEST_F(RawClientTest, ReceivedPacketOutlivesAPeerReset) {
    Peer* peer = Handshake();
    ASSERT_NE(peer, nullptr);
    Feed(Datagram(m_peerId, m_session).Reliable(2, 1, {42, 43}));
    EventList events;
    m_server.Service(events, 0);
    ASSERT_EQ(events.Size(), 1u);
    peer->Reset();
    EXPECT_EQ(events[0].packet->data[1], 43);
    EXPECT_EQ(events[0].channelId, 2);
}

// ---- peers and flow ----------------------------------------------------------------------------------

class TransportPeerTest : public ::testing::Test {
protected:
    // Uses no handshake and no manual clock. The tests put peers into the state they need by
    // writing the fields themselves.
    void SetUp() override {
        Initialize();
        const Address bind = Loopback(0);
        ASSERT_TRUE(m_host.Create(&bind, 8, 0, 0));
    }
    Host m_host;
};

// With the default packet size of 1200, a fragment carries 1200 - 60 = 1140 bytes, so 3000 splits
// into 1140, 1140 and 720. The packet has no reliable flag, yet its fragments are queued as
// reliable commands.
TEST_F(TransportPeerTest, LargePacketsSplitIntoFragmentsOfMtuLessSixty) {
    Peer& peer = m_host.peers[0];
    peer.state = PeerState::Connected;
    peer.channelCount = 3;
    std::vector<uint8_t> big(3000, 1);
    ASSERT_TRUE(peer.Send(1, Packet::Create(big.data(), 3000, 0)));
    std::vector<uint32_t> lengths;
    std::vector<uint16_t> starts;
    for (ListNode* node = peer.outgoingReliableCommands.Begin(); node != peer.outgoingReliableCommands.End();
         node = node->next) {
        auto* command = detail::FromNode<OutgoingCommand>(node);
        lengths.push_back(command->fragmentLength);
        // The last two bytes of the 24-byte fragment command hold the sequence number of the
        // packet's first fragment. It is the same in all three, which is how the receiver knows
        // that they belong together.
        starts.push_back(detail::Get16(command->command + 22));
    }
    EXPECT_EQ(lengths, (std::vector<uint32_t>{1140, 1140, 720}));
    EXPECT_EQ(starts, (std::vector<uint16_t>{1, 1, 1}));
    // One byte more than 65 full fragments would need a 66th, and a receiver drops packets with
    // that many.
    std::vector<uint8_t> huge(65 * 1140 + 1, 2);
    Packet* refused = Packet::Create(huge.data(), uint32_t(huge.size()), kPacketFlagReliable);
    EXPECT_FALSE(peer.Send(0, refused));
    // A refused Send does not take the packet over, so the caller still has to release it.
    Packet::Release(refused);
    EXPECT_EQ(Count(peer.outgoingReliableCommands), 3u);
}

TEST_F(TransportPeerTest, WindowSizesFromBandwidth) {
    // For the values in range the window is a sixteenth of the bandwidth: 196608 gives 12288. It
    // is held between 4096 and 32768, so 65535 is raised to 4096 and 0x90000, which would give
    // 36864, is cut to 32768. A bandwidth of 0 gives the largest window.
    const std::pair<uint32_t, uint32_t> cases[] = {{524288, 32768}, {65536, 4096},    {65535, 4096},
                                                   {0, 32768},      {0x90000, 32768}, {196608, 12288}};
    for (const auto& [bandwidth, window] : cases)
        EXPECT_EQ(WindowSizeForBandwidth(bandwidth), window) << bandwidth;
}

TEST_F(TransportPeerTest, ThrottleFollowsTheRoundTrip) {
    struct Case {
        uint32_t rtt;
        int32_t result;
        uint32_t throttle;
    };
    // Measured against a last round trip of 100 with variance 10. 90 is faster and raises the
    // throttle by 2, 125 is slower by more than twice the variance and lowers it by 2, and 110 is
    // within the usual spread and changes nothing.
    const Case cases[] = {{90, 1, 22}, {125, -1, 18}, {110, 0, 20}};
    for (const Case& c : cases) {
        Peer& peer = m_host.peers[0];
        peer.lastRoundTripTime = 100;
        peer.lastRoundTripTimeVariance = 10;
        peer.packetThrottle = 20;
        EXPECT_EQ(peer.Throttle(c.rtt), c.result) << c.rtt;
        EXPECT_EQ(peer.packetThrottle, c.throttle) << c.rtt;
    }
}

TEST_F(TransportPeerTest, BandwidthThrottleWaitsForAConnectedPeer) {
    // The 5 is just a marker: as long as no peer is connected, the call must return before it
    // writes a new epoch.
    m_host.bandwidthThrottleEpoch = 5;
    m_host.BandwidthThrottle();
    EXPECT_EQ(m_host.bandwidthThrottleEpoch, 5u);
    m_host.peers[3].state = PeerState::Connected;
    m_host.peers[3].channelCount = 3;
    // Asks for the limits to be worked out again, which is what puts a bandwidth limit command
    // into the connected peer's queue.
    m_host.recalculateBandwidthLimits = 1;
    m_host.BandwidthThrottle();
    EXPECT_NE(m_host.bandwidthThrottleEpoch, 5u);
    EXPECT_EQ(Count(m_host.peers[3].outgoingReliableCommands), 1u); // the bandwidth limit
}

TEST_F(TransportPeerTest, DispatchStartsAfterTheLastDispatchedPeer) {
    for (int index : {2, 5}) {
        Peer& peer = m_host.peers[index];
        peer.state = PeerState::Connected;
        peer.channelCount = 3;
        m_host.serviceTime = 0;
        Packet* packet = Packet::Create(&index, 1, kPacketFlagUnsequenced);
        peer.QueueIncomingCommand(kCommandSendUnsequenced, 0, 0, 0, packet, 0);
    }
    // The search goes on after peer 2, so it meets peer 5 first and comes round to peer 2 last.
    // Starting at peer 0 each time would favour the low slots.
    m_host.lastDispatchedPeer = 2;
    EventList events;
    // The return value is 1 although two events were added, so it tells that there were events and
    // not how many.
    ASSERT_EQ(m_host.Service(events, 0), 1);
    ASSERT_EQ(events.Size(), 2u);
    EXPECT_EQ(events[0].peer, &m_host.peers[5]);
    EXPECT_EQ(events[1].peer, &m_host.peers[2]);
}

// The first Connect takes the single slot while it is still waiting for an answer, so the second
// finds none free.
TEST(TransportHostTest, OnePeerHostConnectsOnce) {
    Initialize();
    Host client;
    ASSERT_TRUE(client.Create(nullptr, 1, 0, 0));
    EXPECT_NE(client.Connect(Loopback(9)), nullptr);
    EXPECT_EQ(client.Connect(Loopback(9)), nullptr);
}

// ---- two hosts ---------------------------------------------------------------------------------------

// Services both hosts until done() or 5 seconds.
template <typename Done> bool Pump(Host& a, EventList& ea, Host& b, EventList& eb, Done done) {
    // Real time is used here, so the limit keeps a lost datagram from hanging the test. The event
    // lists are not cleared between turns, which lets done look at everything since the caller
    // last cleared them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        a.Service(ea, 1);
        b.Service(eb, 1);
        if (done()) return true;
    }
    return false;
}

bool Has(const EventList& events, uint32_t type) {
    for (size_t i = 0; i < events.Size(); ++i)
        if (events[i].type == type) return true;
    return false;
}

// Runs a whole connection: connect, three large packets to the client and a small one back, then
// disconnect. The afterConnect hook runs once the connect has been flushed and before the server
// is first serviced, which is where the peer-to-peer test accepts the session.
void Exchange(Host& server, Host& client, const Address& serverAddress, void (*afterConnect)() = nullptr) {
    EventList se, ce;
    Peer* toServer = client.Connect(serverAddress);
    ASSERT_NE(toServer, nullptr);
    client.Flush();
    if (afterConnect != nullptr) afterConnect();
    ASSERT_TRUE(
        Pump(server, se, client, ce, [&] { return Has(se, kEventConnect) && Has(ce, kEventConnect); }));
    Peer* toClient = nullptr;
    // The server chose the peer slot itself, so its end of the connection is found through the
    // connect event.
    for (size_t i = 0; i < se.Size(); ++i)
        if (se[i].type == kEventConnect) toClient = se[i].peer;
    ASSERT_NE(toClient, nullptr);
    se.Clear();
    ce.Clear();
    // 2500 bytes do not fit into one fragment, so each packet also goes through splitting and
    // assembling. The changing byte values would show parts in the wrong place.
    std::vector<uint8_t> big(2500);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    for (uint8_t channel = 0; channel < 3; ++channel)
        ASSERT_TRUE(
            toClient->Send(channel, Packet::Create(big.data(), uint32_t(big.size()), kPacketFlagReliable)));
    ASSERT_TRUE(toServer->Send(1, Packet::Create("hi", 2, kPacketFlagUnsequenced)));
    ASSERT_TRUE(Pump(server, se, client, ce, [&] { return ce.Size() == 3 && se.Size() == 1; }));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ce[i].type, kEventReceive);
        EXPECT_EQ(Bytes(ce[i].packet), big);
    }
    se.Clear();
    ce.Clear();
    // The 8 is handed through to the server and has to come out as the data of its disconnect
    // event.
    toServer->Disconnect(8);
    ASSERT_TRUE(
        Pump(server, se, client, ce, [&] { return Has(se, kEventDisconnect) && Has(ce, kEventDisconnect); }));
    for (size_t i = 0; i < se.Size(); ++i) {
        if (se[i].type == kEventDisconnect) {
            EXPECT_EQ(se[i].data, 8u);
        }
    }
}

TEST(TransportTwoHostsTest, ConnectExchangeAndDisconnectOverUdp) {
    Initialize();
    Host server, client;
    const Address bind = Loopback(0);
    ASSERT_TRUE(server.Create(&bind, 8, 0, 0));
    ASSERT_TRUE(client.Create(&bind, 1, 0, 0));
    Address serverAddress;
    // The server was bound to port 0, so the port it really got has to be asked for before the
    // client can connect.
    ASSERT_TRUE(server.GetBoundAddress(serverAddress));
    Exchange(server, client, serverAddress);
}

TEST(TransportTwoHostsTest, ConnectExchangeAndDisconnectOverPeerToPeerPackets) {
    Initialize();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kyv_transport_online";
    // Static so that the lambda below can use it without a capture; one with a capture would not
    // convert to the plain function pointer that Exchange takes.
    static const uint64_t userId = kyv::online::MakeOnlineId(1, kyv::online::kAccountTypeIndividual, 1, 4242);
    ASSERT_TRUE(kyv::online::GetOnlineService().StartupAs(folder.c_str(), "racer", userId));
    ASSERT_TRUE(kyv::online::GameServerInit(0, 27015, 27016, "1.0"));
    // The server gets its id by logging on and running the callbacks, so both come before the id
    // is read and checked.
    kyv::online::GameServerLogOn();
    kyv::online::RunGameServerCallbacks();
    const uint64_t serverId = kyv::online::GameServerId();
    ASSERT_TRUE(kyv::online::IsValidOnlineId(serverId));
    {
        // The inner block ends the hosts' lives before the online services they send through are
        // shut down.
        Host server, client;
        // With an online id and neither host nor port, the address makes Create choose
        // peer-to-peer packets, and the host opens no UDP socket.
        const Address serverAddress{0, 0, serverId};
        const Address clientAddress{0, 0, userId};
        ASSERT_TRUE(server.Create(&serverAddress, 8, 0, 0));
        ASSERT_TRUE(client.Create(&clientAddress, 1, 0, 0));
        EXPECT_TRUE(server.IsOpen());
        EXPECT_EQ(server.socket, kyv::sockets::kInvalidSocket);
        // A packet larger than the receive buffer is read away whole; the
        // connect behind it still gets through.
        std::vector<uint8_t> oversized(9000, 0);
        ASSERT_TRUE(kyv::online::GetUserNetworking()->SendP2PPacket(
            serverId, oversized.data(), uint32_t(oversized.size()), kyv::online::P2PSendType::Unreliable, 0));
        // The online service objects accept sessions in the game; here the
        // test does.
        Exchange(server, client, serverAddress,
                 [] { kyv::online::GetGameServerNetworking()->AcceptP2PSessionWithUser(userId); });
    }
    kyv::online::GameServerShutdown();
    kyv::online::ResetOnlineNetworking();
    kyv::online::GetOnlineService().Shutdown();
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

// The datagram fuzz target's seeds: {state byte, datagram} as the writers
// of these tests make them. KYV_WRITE_DATAGRAM_SEEDS=<folder> writes them;
// otherwise each is checked to be taken by a host in that state.
std::vector<std::pair<std::string, std::vector<uint8_t>>> DatagramSeeds() {
    using kyvNet::test::Datagram;
    const uint16_t s = 0x1234;
    std::vector<uint8_t> digest(16, 0xAB);
    // The byte before each datagram is the state the peer is put into before the datagram is fed.
    // In the verify connect the fields add up to the 84 bytes of the command: 4 + 1 + 2 + 2 + 1 +
    // 5 * 4 + 36 + 16 + 2.
    std::vector<std::pair<std::string, std::pair<uint8_t, Datagram>>> made = {
        {"connect", {0, Datagram(kNoPeerId, s).Connect(s)}},
        {"verify_connect",
         {1, Datagram(0, s)
                 .Command(kCommandVerifyConnect | kCommandFlagAcknowledge, kConnectionChannel, 1)
                 .U8(0)
                 .U16(1200)
                 .U16(32768)
                 .U8(3)
                 .U32(0)
                 .U32(0)
                 .U32(5000)
                 .U32(2)
                 .U32(2)
                 .Fill(36, 0)
                 .Raw(digest.data(), 16)
                 .Fill(2, 0)}},
        {"security_block", {2, Datagram(0, s).SecurityBlock(digest.data(), "")}},
        {"acknowledgements", {3, Datagram(0, s).Acknowledge(4, 900, 1).Acknowledge(0, 900, 2)}},
        {"reliable",
         {4, Datagram(0, s)
                 .Reliable(0, 1, {1, 2, 3})
                 .Reliable(1, 1, {4})
                 .Unsequenced(2, 1, {5})
                 .Command(kCommandSendUnreliable, 0, 1)
                 .U16(2)
                 .U16(1)
                 .U8(6)
                 .U8(7)}},
        {"fragments",
         {4,
          Datagram(0, s).Fragment(0, 1, 100, 2, 0, 150, 0, 1, 1).Fragment(0, 2, 50, 2, 1, 150, 100, 1, 2)}},
        {"control",
         {4, Datagram(0, s)
                 .Command(kCommandPing | kCommandFlagAcknowledge, 4, 1)
                 .Command(kCommandBandwidthLimit | kCommandFlagAcknowledge, 4, 2)
                 .U32(0)
                 .U32(0)
                 .Command(kCommandThrottleConfigure | kCommandFlagAcknowledge, 4, 3)
                 .U32(5000)
                 .U32(2)
                 .U32(2)
                 .Command(kCommandDisconnect | kCommandFlagAcknowledge, 4, 4)
                 .U32(8)}},
        {"disconnecting", {5, Datagram(0, s).Acknowledge(4, 900, 1)}},
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    for (auto& [name, seed] : made) {
        std::vector<uint8_t> bytes{seed.first};
        bytes.insert(bytes.end(), seed.second.bytes.begin(), seed.second.bytes.end());
        seeds.emplace_back(name, bytes);
    }
    // The reliable seed compressed with the client's send table.
    HuffmanTree tree;
    Huffman_BuildTree(tree, kClientToServerByteFrequencies);
    // Index 4 is the "reliable" entry, so the order of the list above matters. The reference
    // points into seeds and must not be used after the emplace_back below, which may move the
    // elements.
    const std::vector<uint8_t>& reliable = seeds[4].second;
    // 9 is the state byte plus the 8-byte header, neither of which is compressed.
    const ByteSpan body{uint32_t(reliable.size() - 9), reliable.data() + 9};
    BitStream encoded;
    Huffman_Encode(tree, &body, 1, encoded);
    std::vector<uint8_t> packed(reliable.begin(), reliable.begin() + 9);
    // The low three bits are the peer state, here 4, and the bit worth 8 asks for a host with
    // compression tables.
    packed[0] = 4 | 8;
    // The flags are byte 1 of the header, which is byte 2 here because of the state byte in front.
    packed[2] |= kHeaderFlagCompressed;
    packed.resize(9 + size_t(encoded.GetLength() + 7) / 8);
    encoded.CopyOut(packed.data() + 9);
    seeds.emplace_back("compressed", packed);
    return seeds;
}

TEST(TransportSeedsTest, EverySeedIsTakenByAHostInItsState) {
    Initialize();
    // Writing the files does not replace the checks; they run afterwards either way. The folder
    // has to exist already, since fopen does not create it.
    if (const char* folder = std::getenv("KYV_WRITE_DATAGRAM_SEEDS")) {
        for (const auto& [name, bytes] : DatagramSeeds()) {
            FILE* file = std::fopen((std::string(folder) + "/" + name + ".bin").c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    Host plain, compressed;
    ASSERT_TRUE(plain.Create(nullptr, 8, 0, 0));
    ASSERT_TRUE(compressed.Create(nullptr, 8, 0, 0));
    compressed.SetCompressionTables(kClientToServerByteFrequencies, kServerToClientByteFrequencies);
    for (const auto& [name, bytes] : DatagramSeeds()) {
        SCOPED_TRACE(name);
        Host& host = (bytes[0] & 8) ? compressed : plain;
        Peer& peer = host.peers[0];
        // The seeds share the two hosts, so peer 0 is rebuilt for each one. It gets the session
        // number the seeds carry and the sender's address, so that a datagram for peer 0 is taken
        // as coming from its other end.
        peer.Reset();
        peer.state = PeerState(bytes[0] & 7);
        peer.channelCount = 3;
        peer.sessionId = 0x1234;
        peer.outgoingPeerId = 0;
        const Address from{0x0100007F, 9, 0};
        peer.address = from;
        EventList events;
        const uint64_t before = host.totalReceived;
        host.serviceTime = 1000;
        host.ReceiveDatagramForTest(bytes.data() + 1, uint32_t(bytes.size() - 1), from, events);
        // The state byte is not part of the datagram, hence the 1 less.
        EXPECT_EQ(host.totalReceived, before + bytes.size() - 1);
        // Each seed leaves a trace: an acknowledgement, a new peer or a state change.
        bool touched = peer.state != PeerState(bytes[0] & 7) || peer.lastReceiveTime == 1000;
        for (uint32_t p = 0; p < host.peerCount; ++p)
            touched |= !host.peers[p].acknowledgements.Empty() ||
                       (p > 0 && host.peers[p].state != PeerState::Disconnected);
        EXPECT_TRUE(touched);
        // The connect seed may have taken a slot of its own, so every peer is reset and not just
        // peer 0.
        for (uint32_t p = 0; p < host.peerCount; ++p) host.peers[p].Reset();
    }
}

} // namespace
