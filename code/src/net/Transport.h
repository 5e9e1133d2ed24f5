#pragma once
// The reliable datagram transport under the network system: a Host owns one
// carrier (a UDP socket, or the online service's peer-to-peer packets when
// its address is an online id), a fixed array of peers and the datagram
// being assembled. Each Peer is one remote end with up to three channels.
// Packets go out reliable, unreliable or unsequenced; Host::Service sends
// what is queued, reads what arrived, runs the protocol and appends connect,
// disconnect and receive events.
//
// Wire: an 8-byte header then commands, every field big-endian except the
// header's session id and the verify-connect exponent (little-endian).
// Malformed datagrams and commands are dropped silently; every size, count,
// channel and peer index read from the wire is checked before use.
// With a key exchanged in the handshake (Host::EnableSecurity on the
// server), datagrams between connected peers are sealed (Seal.h, flag 0x80)
// and plain ones from such a peer are dropped.
//
// Times are the transport clock (Time(), milliseconds, u32) and every
// comparison of two of them is wrap-aware (TimeDifference, TimeAtOrAfter).
//
// Main thread only: hosts, peers, the record pools and the carriers'
// gathering buffers are used from the game frame alone.
#include <cstdint>
#include <string>
#include <vector>

#include "net/BitStream.h"
#include "net/Huffman.h"
#include "platform/sockets/Sockets.h"

namespace kyv {
class Cvar;
} // namespace kyv

namespace kyvNet {

class Host;
class Peer;

// net_fakeLag (int, 0, 0..500 ms, net-synced, never saved): holds back
// acknowledgements and deliveries so that a link looks this much slower.
extern kyv::Cvar g_netFakeLag;
// net_gatherByteFreq (int, 0, never saved): counts every plain body byte
// sent and received in the hosts' frequency tables.
extern kyv::Cvar g_netGatherByteFreq;
// net_password (string, empty, never saved): the shared secret the
// handshake checks. Never logged.
extern kyv::Cvar g_netPassword;

// ---- clock -------------------------------------------------------------------------------------------

// The engine timer is updated, then its real time in milliseconds
// (truncated) as u32.
uint32_t Time();
// Tests: while source is non-null, Time() answers *source instead.
void SetClockSourceForTest(const uint32_t* source);

inline constexpr uint32_t kTimeOverflow = 86400000;
// a - b, or b - a when that unsigned difference is a day or more.
inline uint32_t TimeDifference(uint32_t a, uint32_t b) {
    const uint32_t d = a - b;
    return d >= kTimeOverflow ? b - a : d;
}
inline bool TimeAtOrAfter(uint32_t a, uint32_t b) {
    return a - b < kTimeOverflow;
}
inline bool TimeBefore(uint32_t a, uint32_t b) {
    return !TimeAtOrAfter(a, b);
}

// ---- records -----------------------------------------------------------------------------------------

struct Address {
    uint32_t host = 0;    // IPv4, network byte order as the socket layer gives it
    uint16_t port = 0;    // host byte order
    uint64_t steamId = 0; // an online id (IsValidOnlineId) names a peer-to-peer address
};

inline constexpr uint8_t kPacketFlagReliable = 1;
inline constexpr uint8_t kPacketFlagUnsequenced = 2;

// Reference counted: every queue entry and event holding it counts one.
struct Packet {
    uint8_t* data = nullptr;
    uint16_t dataLength = 0;
    uint8_t flags = 0;
    int32_t referenceCount = 0;

    // None when data is null and length 0, or length is over 65,535.
    // Otherwise length bytes (copied from data when given, else zero) and
    // referenceCount 0.
    static Packet* Create(const void* data, uint32_t length, uint8_t flags);
    // (bits + 7) / 8 bytes of the stream; none for an empty or too long one.
    static Packet* CreateFromBitStream(const BitStream& stream, uint8_t flags);
    // Drops one reference; frees the packet when that leaves 0 or below.
    static void Release(Packet* packet);
};

enum EventType : uint32_t { kEventNone = 0, kEventConnect = 1, kEventDisconnect = 2, kEventReceive = 3 };

struct Event {
    uint32_t type = kEventNone;
    Peer* peer = nullptr;
    uint8_t channelId = 0;    // 4 for connect and disconnect
    uint32_t data = 0;        // the disconnect data
    Packet* packet = nullptr; // receive events: one reference, released by EventList::Clear
};

// The caller-owned growing array Service appends to.
class EventList {
public:
    EventList() = default;
    ~EventList() { Clear(); }
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;
    void Clear();
    size_t Size() const { return m_events.size(); }
    const Event& operator[](size_t i) const { return m_events[i]; }
    void Append(const Event& event) { m_events.push_back(event); }

private:
    std::vector<Event> m_events;
};

// Intrusive doubly linked list with a sentinel; records embed the node first.
struct ListNode {
    ListNode* next = this;
    ListNode* prev = this;
};
struct List {
    ListNode sentinel;
    bool Empty() const { return sentinel.next == &sentinel; }
    ListNode* Begin() { return sentinel.next; }
    ListNode* End() { return &sentinel; }
    ListNode* Front() { return sentinel.next; }
    ListNode* Back() { return sentinel.prev; }
    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
};
// Inserts node before position.
void ListInsert(ListNode* position, ListNode* node);
void ListRemove(ListNode* node);

inline constexpr uint32_t kMaxCommandSize = 84;

struct Acknowledgement {
    ListNode link;
    uint32_t sentTime = 0;    // the received datagram's send time
    uint32_t arrivalTime = 0; // local time it arrived
    uint8_t command = 0;      // the acknowledged command's header
    uint8_t channelId = 0;
    uint16_t reliableSequenceNumber = 0;
};

struct IncomingCommand {
    ListNode link;
    uint16_t reliableSequenceNumber = 0;
    uint16_t unreliableSequenceNumber = 0;
    uint32_t fragmentCount = 0;
    uint32_t fragmentsRemaining = 0;
    uint32_t fragments[3] = {0, 0, 0}; // 96 bits
    uint8_t command = 0;               // command number
    uint16_t startSequenceNumber = 0;
    uint32_t arrivalTime = 0;
    Packet* packet = nullptr;
};

struct OutgoingCommand {
    ListNode link;
    uint16_t reliableSequenceNumber = 0;
    uint16_t unreliableSequenceNumber = 0;
    uint32_t sentTime = 0;
    uint32_t roundTripTimeout = 0;
    uint32_t roundTripTimeoutLimit = 0;
    uint32_t fragmentOffset = 0;
    uint16_t fragmentLength = 0;
    uint8_t command[kMaxCommandSize] = {};
    Packet* packet = nullptr;
};

// Starts the transport for one more caller; the first call gives each
// record pool its first block. Always true on this system.
bool Initialize();
// Frees every block of the record pools (start-up, shut-down, exit). Only
// while no host holds records.
void ReleasePools();

// ---- wire constants ----------------------------------------------------------------------------------

enum Command : uint8_t {
    kCommandAcknowledge = 1,
    kCommandConnect = 2,
    kCommandVerifyConnect = 3,
    kCommandSecurityBlock = 4,
    kCommandDisconnect = 5,
    kCommandPing = 6,
    kCommandSendReliable = 7,
    kCommandSendUnreliable = 8,
    kCommandSendUnsequenced = 9,
    kCommandSendFragment = 10,
    kCommandBandwidthLimit = 11,
    kCommandThrottleConfigure = 12,
    kCommandCount = 13,
};
inline constexpr uint8_t kCommandFlagAcknowledge = 0x40;
inline constexpr uint8_t kCommandFlagUnsequenced = 0x80;
inline constexpr uint8_t kCommandMask = 0x3F;
inline constexpr uint8_t kHeaderFlagCompressed = 0x40;
inline constexpr uint8_t kHeaderFlagSealed = 0x80;
inline constexpr uint8_t kConnectionChannel = 4;
inline constexpr uint8_t kNoPeerId = 255;
inline constexpr uint32_t kHeaderSize = 8;
inline constexpr uint32_t kSealHeadroom = 28;
inline constexpr uint32_t kReceiveBufferSize = 8000;
inline constexpr uint32_t kMaxChannels = 3;
inline constexpr uint32_t kMaxPeers = 16;
inline constexpr uint32_t kMaxFragments = 65;
inline constexpr uint32_t kFragmentOverhead = 60;
inline constexpr uint32_t kHostMtu = 1200;
inline constexpr uint32_t kMinMtu = 576;
inline constexpr uint32_t kMaxMtu = 8000;
inline constexpr uint32_t kMaxWindowSize = 32768;
inline constexpr uint32_t kMinWindowSize = 4096;
inline constexpr uint32_t kThrottleScale = 32;
inline constexpr uint32_t kSocketBufferBytes = 262144;
inline constexpr uint32_t kDatagramCommands = 32;
inline constexpr uint32_t kDatagramBuffers = 65; // the header and 64 more
// Command sizes by number (0 for 0).
extern const uint8_t kCommandSizes[kCommandCount];

// Window size for a bandwidth in bytes per second (0 = unlimited).
uint32_t WindowSizeForBandwidth(uint32_t bandwidth);

// ---- sockets -----------------------------------------------------------------------------------------

using kyv::sockets::SendBuffer;
// Non-blocking, the buffer sizes, broadcast, bound to the address (any
// address and port when null). False, socket closed and invalid, when the
// bind fails.
bool SocketSetup(const Address* address, uint32_t receiveBufferBytes, uint32_t sendBufferBytes,
                 kyv::sockets::SocketHandle& socket);
// One datagram of the buffers to the address; its length when all of it
// went out, else -1.
int32_t SocketSend(kyv::sockets::SocketHandle socket, const Address* address, const SendBuffer* buffers,
                   uint32_t count);
// One datagram into data; its length, 0 when nothing waits (or a reset),
// -1 on any other error.
int32_t SocketReceive(kyv::sockets::SocketHandle socket, void* data, uint32_t capacity, Address* from);
// Waits at most timeoutMs for the conditions (kWaitWritable/kWaitReadable);
// sets them to those ready. 0, or -1 when the wait failed.
int32_t SocketWait(kyv::sockets::SocketHandle socket, uint32_t* conditions, uint32_t timeoutMs);

// ---- peers -------------------------------------------------------------------------------------------

enum class PeerState : uint32_t {
    Disconnected = 0,
    Connecting = 1,
    AcknowledgingConnect = 2,
    ConnectionPending = 3,
    Connected = 4,
    Disconnecting = 5,
    AcknowledgingDisconnect = 6,
    Zombie = 7,
};

struct Channel {
    uint16_t outgoingReliableSequenceNumber = 0;
    uint16_t outgoingUnreliableSequenceNumber = 0;
    uint16_t incomingReliableSequenceNumber = 0;
    uint16_t incomingUnreliableSequenceNumber = 0;
    List incomingReliableCommands;
    List incomingUnreliableCommands;
};

class Peer {
public:
    Peer() = default;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer();

    // False when the channel does not exist, the peer is not connected or
    // the packet needs more than 65 fragments (nothing queued then; the
    // caller still owns an unreferenced packet).
    bool Send(uint8_t channelId, Packet* packet);
    // The next deliverable packet of the channel (one reference for the
    // caller), or none.
    Packet* Receive(uint8_t channelId);
    // Nothing when disconnected, disconnecting or zombie. A connected peer
    // queues an acknowledged disconnect and becomes disconnecting; any other
    // sends an unsequenced one at once and is reset.
    void Disconnect(uint32_t data);
    void Reset();
    void ResetQueues();
    OutgoingCommand* QueueOutgoingCommand(const uint8_t* command, Packet* packet, uint32_t fragmentOffset,
                                          uint16_t fragmentLength);
    void QueueAcknowledgement(const uint8_t* command, uint32_t sentTime);
    // Unlinks the first sent reliable command with the number and channel;
    // its command number, 0 when none matched.
    uint8_t RemoveSentReliableCommand(uint16_t reliableSequenceNumber, uint8_t channelId);
    // True when a command timed out for good and the peer was disconnected.
    bool CheckTimeouts(EventList* events);
    // -1, 0 or 1: how packetThrottle moved for this round-trip sample.
    int32_t Throttle(uint32_t rtt);
    // Queues a received data command; none when it is a duplicate or not
    // acceptable (the packet is then released).
    IncomingCommand* QueueIncomingCommand(uint8_t commandNumber, uint8_t channelId,
                                          uint16_t reliableSequenceNumber, uint16_t unreliableSequenceNumber,
                                          Packet* packet, uint32_t fragmentCount);
    // Whether net_fakeLag holds back an item that arrived at that time.
    bool LagActive(uint32_t arrivalTime) const;

    Host* host = nullptr;
    uintptr_t data = 0;
    uint8_t incomingPeerId = 0;
    uint32_t channelCount = 0;
    Channel channels[kMaxChannels];
    uint8_t outgoingPeerId = kNoPeerId;
    uint16_t sessionId = 0;
    Address address;
    PeerState state = PeerState::Disconnected;
    uint32_t incomingBandwidth = 0, outgoingBandwidth = 0;
    uint32_t incomingBandwidthThrottleEpoch = 0, outgoingBandwidthThrottleEpoch = 0;
    uint32_t bytesReceivedWindow = 0, bytesSentWindow = 0;
    uint32_t incomingDataTotal = 0, outgoingDataTotal = 0;
    uint64_t totalBytesReceived = 0, totalBytesSent = 0;
    uint32_t lastSendTime = 0, lastReceiveTime = 0, nextTimeout = 0, earliestTimeout = 0;
    uint32_t commandsSent = 0, commandsLost = 0, dataCommandsReceived = 0;
    uint32_t packetsSent = 0, packetsLost = 0, packetLossEpoch = 0, packetLoss = 0, packetLossVariance = 0;
    uint32_t packetThrottle = 0, packetThrottleLimit = 0, packetThrottleCounter = 0, packetThrottleEpoch = 0;
    uint32_t packetThrottleAcceleration = 0, packetThrottleDeceleration = 0, packetThrottleInterval = 0;
    uint32_t lastRoundTripTime = 0, lowestRoundTripTime = 0, lastRoundTripTimeVariance = 0;
    uint32_t highestRoundTripTimeVariance = 0, roundTripTime = 0, roundTripTimeVariance = 0;
    uint16_t mtu = 0, windowSize = 0;
    uint32_t reliableDataInTransit = 0;
    uint16_t outgoingReliableSequenceNumber = 0;
    List acknowledgements, sentReliableCommands, sentUnreliableCommands, outgoingReliableCommands,
        outgoingUnreliableCommands;
    uint16_t incomingUnsequencedGroup = 0, outgoingUnsequencedGroup = 0;
    uint32_t unsequencedWindow[4] = {0, 0, 0, 0};
    uint32_t eventData = 0;
    uint32_t bytesPerSecondIn = 0, bytesPerSecondOut = 0;
    uint32_t receiveWindowStart = 0, sendWindowStart = 0;
    uint32_t lowestRoundTripSample = 0xFFFFFFFFu;
    int32_t remoteClockOffset = 0;
    uint8_t challenge[64] = {};
    uint32_t sessionKey[8] = {};
    uint8_t sealed = 0;

private:
    void ResetChannels();
};

// ---- host --------------------------------------------------------------------------------------------

struct CompressionStats {
    float lastRatio = 1.0f, meanRatio = 1.0f, lowestRatio = 1.0f, highestRatio = 0.0f;
    uint64_t compressedBytes = 0, compressibleBytes = 0;
    float compressibleRatio = 0.0f;
};

class Host {
public:
    Host();
    virtual ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Reset, then the address (when given), the socket (unless the address
    // is an online id; false when it cannot be opened or bound), the
    // bandwidths and peerCount peers (1..16; false otherwise).
    bool Create(const Address* address, uint32_t peerCount, uint32_t incomingBandwidth,
                uint32_t outgoingBandwidth);
    void Close();
    bool IsOpen() const;
    void Reset();
    // The first disconnected peer, now connecting to the address; none when
    // every peer is in use.
    Peer* Connect(const Address& address);
    // 1 events appended, 0 nothing within the time-out, -1 carrier receive
    // or wait error, -2 carrier send error.
    int32_t Service(EventList& events, uint32_t timeoutMs);
    // One send pass now; true when bytes went out.
    bool Flush();
    // False, nothing changed, while any peer is connected.
    bool SetCompressionTables(const uint32_t receiveFrequencies[256], const uint32_t sendFrequencies[256]);
    // Makes the host's key pair (a pair that fails its self-test is made
    // again, up to 16 times) and turns sealing on: the verify connect offers
    // the public key and every client that takes it seals its datagrams
    // once connected. False, nothing changed, when no good pair came. Call
    // after Create (which turns sealing off again).
    bool EnableSecurity();
    // The received-byte then the sent-byte table, 16 lines of 16 "0x%04x, "
    // each: to the console, or appended to out when given.
    void DumpByteFrequencies(std::string* out = nullptr) const;

    // Takes one received datagram apart (the receive path after the
    // carrier): data is copied into the receive buffer (at most its 8000
    // bytes) as if it came from `from`. True when events were appended.
    bool ReceiveDatagramForTest(const void* data, uint32_t length, const Address& from, EventList& events);
    // Tests: drops that percentage of outgoing datagrams (seeded), 0 = none.
    void SetSendDropForTest(uint32_t percent, uint32_t seed);
    // Runs the bandwidth throttle now (Service runs it once a second).
    void BandwidthThrottle();
    // The bound address of the socket (tests: the port chosen for port 0).
    bool GetBoundAddress(Address& out) const;

    // Fields, public as records of the transport.
    kyv::sockets::SocketHandle socket = kyv::sockets::kInvalidSocket;
    Address address;
    uint32_t incomingBandwidth = 0, outgoingBandwidth = 0, bandwidthThrottleEpoch = 0;
    uint16_t mtu = kHostMtu;
    uint8_t recalculateBandwidthLimits = 0;
    uint32_t peerCount = 0;
    Peer peers[kMaxPeers];
    uint32_t lastDispatchedPeer = 0;
    Address receivedAddress;
    uint32_t receivedDataLength = 0;
    uint64_t totalSent = 0, totalReceived = 0;
    CompressionStats sentStats, receivedStats;
    uint32_t receivedByteFrequencies[256] = {};
    uint32_t sentByteFrequencies[256] = {};
    uint32_t publicExponent = 0;
    uint8_t publicModulus[32] = {}; // least significant byte first
    uint32_t privatePrimes[2][4] = {};
    uint8_t sealingEnabled = 0, keyPairPresent = 0;
    uint8_t refuseConnections = 0;
    uint32_t serviceTime = 0;

private:
    friend class Peer;
    using Handler = int32_t (Host::*)(EventList* events, Peer*& peer, const uint8_t* command,
                                      uint32_t& cursor);

    bool DispatchEvents(EventList& events);
    void NotifyConnect(Peer& peer, EventList* events);
    void NotifyDisconnect(Peer& peer, EventList* events);
    int32_t SendOutgoingCommands(EventList* events, bool checkForTimeouts);
    void SendAcknowledgements(Peer& peer);
    bool SendReliableOutgoingCommands(Peer& peer);
    void SendUnreliableOutgoingCommands(Peer& peer);
    void UpdatePacketLoss(Peer& peer);
    uint8_t* AddCommand(const uint8_t* command, uint32_t size);
    void AddBuffer(const void* data, uint32_t length);
    int32_t ReceiveDatagrams(EventList& events);
    bool ProcessDatagram(EventList& events);
    int32_t SendDatagram(const Address& to, const SendBuffer* buffers, uint32_t count);
    bool UsesOnlineCarrier() const;

    int32_t HandleAcknowledge(EventList* events, Peer*& peer, const uint8_t* command, uint32_t& cursor);
    int32_t HandleConnect(EventList* events, Peer*& peer, const uint8_t* command, uint32_t& cursor);
    int32_t HandleVerifyConnect(EventList* events, Peer*& peer, const uint8_t* command, uint32_t& cursor);
    int32_t HandleSecurityBlock(EventList* events, Peer*& peer, const uint8_t* command, uint32_t& cursor);
    int32_t HandleDisconnect(EventList* events, Peer*& peer, const uint8_t* command, uint32_t& cursor);
    int32_t HandlePing(EventList* events, Peer*& peer, const uint8_t* command, uint32_t& cursor);
    int32_t HandleSendReliable(EventList* events, Peer*& peer, const uint8_t* command, uint32_t& cursor);
    int32_t HandleSendUnreliable(EventList* events, Peer*& peer, const uint8_t* command, uint32_t& cursor);
    int32_t HandleSendUnsequenced(EventList* events, Peer*& peer, const uint8_t* command, uint32_t& cursor);
    int32_t HandleSendFragment(EventList* events, Peer*& peer, const uint8_t* command, uint32_t& cursor);
    int32_t HandleBandwidthLimit(EventList* events, Peer*& peer, const uint8_t* command, uint32_t& cursor);
    int32_t HandleThrottleConfigure(EventList* events, Peer*& peer, const uint8_t* command, uint32_t& cursor);

    // The key exchange. Server: the exponent (little-endian) and modulus
    // when sealing is enabled, else 36 zero bytes. Client: a secret below
    // the offered modulus, encrypted under the key, and the peer's session
    // key and sealed flag, when a key was offered (exponent and modulus
    // odd); else 32 zero bytes and the peer stays unsealed. Server: the
    // session key from the decrypted secret.
    void WriteOfferedKey(uint8_t* exponentAndModulus) const;
    void WriteSessionSecret(Peer& peer, const uint8_t* verifyConnect, uint8_t* secretOut) const;
    void TakeSessionSecret(Peer& peer, const uint8_t* securityBlock) const;
    void ChallengeDigest(const Peer& peer, uint8_t out[16]) const;

    Handler m_handlers[kCommandCount] = {};
    // The datagram under construction.
    uint32_t m_packetSize = 0;
    uint8_t m_commands[kDatagramCommands][kMaxCommandSize] = {};
    uint32_t m_commandCount = 0;
    SendBuffer m_buffers[kDatagramBuffers] = {};
    uint32_t m_bufferCount = 0;
    uint8_t m_continueSending = 0;
    uint8_t m_header[kHeaderSize] = {};
    HuffmanTree m_receiveTree, m_sendTree;
    BitStream m_compressor;
    uint8_t* m_packetData = nullptr; // kReceiveBufferSize bytes
    uint8_t* m_sealData = nullptr;   // kReceiveBufferSize bytes: the sealed body being sent
    uint32_t m_dropPercent = 0, m_dropState = 0;
};

} // namespace kyvNet
