// The transport's records, pools, clock and the peer's queue operations.
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Cvar.h"
#include "core/Timer.h"
#include "net/Transport.h"
#include "net/TransportInternal.h"

namespace kyvNet {

using namespace detail;

using kyv::Cvar;
using kyv::CVAR_NETSYNC;
using kyv::CVAR_NOSAVE;
using kyv::CVAR_SECRET;
using kyv::CVAR_STRING;

Cvar g_netFakeLag("net_fakeLag", "0", "Milliseconds of simulated lag added to the transport",
                  CVAR_NOSAVE | CVAR_NETSYNC, 0, 500);
Cvar g_netGatherByteFreq("net_gatherByteFreq", "0", "Counts the bytes of the transport's datagrams", CVAR_NOSAVE);
Cvar g_netPassword(CVAR_STRING, "net_password", "", nullptr, CVAR_NOSAVE | CVAR_SECRET);

// Indexed by the low six bits of a command's first byte; entry 0 belongs to no command. The
// largest entry, 84, equals kMaxCommandSize, so each command fits the buffer in OutgoingCommand. A
// size must match what the writers fill in: the fragment command is 24 because its last field is
// two bytes at offset 22.
const uint8_t kCommandSizes[kCommandCount] = {0, 10, 32, 84, 68, 8, 4, 6, 8, 8, 24, 12, 16};

// ---- clock -------------------------------------------------------------------------------------------

namespace {
const uint32_t* g_clockSource = nullptr;
}

// A test source is read afresh on each call, so a test moves the clock by writing to its own
// variable, and the engine timer is not updated meanwhile.
uint32_t Time() {
    if (g_clockSource != nullptr) return *g_clockSource;
    kyv::Timer::Update();
    return uint32_t(double(kyv::GetRealTime()) * 1000.0);
}

// Keeps the pointer, not the value: the variable must outlive its use here, until a call with null
// restores the engine timer.
void SetClockSourceForTest(const uint32_t* source) {
    g_clockSource = source;
}

// Gives 4096 bytes of window for each whole 65536 bytes per second, then applies the minimum.
// 200000 / 65536 is 3, so the window is 12288; 50000 gives 0 and is raised to 4096. The cut-off
// 0x90000 is 9 * 65536, and just below it the formula already yields 8 * 4096 = 32768, the
// maximum, so the two branches meet without a jump.
uint32_t WindowSizeForBandwidth(uint32_t bandwidth) {
    if (bandwidth == 0 || bandwidth >= 0x90000) return kMaxWindowSize;
    const uint32_t size = (bandwidth / 65536) * 4096;
    return size < kMinWindowSize ? kMinWindowSize : size;
}

// ---- pools -------------------------------------------------------------------------------------------

namespace {

constexpr size_t kBlockBytes = 4096;
constexpr size_t kBlockHeader = 8;

// Fixed-size records carved from 4096-byte blocks chained through their
// first 8 bytes; freed records are reused first; blocks go only in Release.
template <typename T> class Pool {
public:
    static_assert(sizeof(T) + kBlockHeader <= kBlockBytes);
    // Pops the most recently freed record and builds a fresh T in it, so a reused record starts
    // with its default values and a link that points to itself. The next pointer has to be read
    // first, because the constructor overwrites the same bytes.
    T* Allocate() {
        if (m_free == nullptr) Grow();
        FreeRecord* record = m_free;
        m_free = record->next;
        return new (record) T();
    }
    // The free-list pointer overlays the record's first bytes, where T keeps its list link. The
    // record must therefore be out of its list before it comes here, or the neighbours would lead
    // into the free list. A packet it points to is not released; callers do that first or pass the
    // reference on.
    void Free(T* record) {
        record->~T();
        auto* free = reinterpret_cast<FreeRecord*>(record);
        free->next = m_free;
        m_free = free;
    }
    // Adds one block and pushes its records on the free list. With 16-byte maximum alignment and
    // 8-byte pointers an Acknowledgement takes 32 bytes, so a block yields 127 of them after the
    // 8-byte header. Throws when memory runs out, leaving the pool as it was.
    void Grow() {
        auto* block = static_cast<uint8_t*>(std::malloc(kBlockBytes));
        if (block == nullptr) throw std::bad_alloc();
        std::memcpy(block, &m_blocks, sizeof m_blocks);
        m_blocks = block;
        for (size_t at = kBlockHeader; at + kRecord <= kBlockBytes; at += kRecord) {
            auto* record = reinterpret_cast<FreeRecord*>(block + at);
            record->next = m_free;
            m_free = record;
        }
    }
    // Frees the blocks without running destructors, so a record still in use would dangle and its
    // packet reference would be lost. Each block's next pointer is copied out before that block is
    // freed.
    void Release() {
        while (m_blocks != nullptr) {
            uint8_t* next = nullptr;
            std::memcpy(&next, m_blocks, sizeof next);
            std::free(m_blocks);
            m_blocks = next;
        }
        m_free = nullptr;
    }

private:
    struct FreeRecord {
        FreeRecord* next;
    };
    // Rounds the record size up to a multiple of the maximum alignment, which gives each record in
    // a block the same alignment as the first. With an alignment of 16, a size of 40 becomes 48.
    static constexpr size_t kRecord =
        (sizeof(T) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    uint8_t* m_blocks = nullptr;
    FreeRecord* m_free = nullptr;
};

Pool<Acknowledgement> g_acknowledgements;
Pool<IncomingCommand> g_incomingCommands;
Pool<OutgoingCommand> g_outgoingCommands;
uint32_t g_initializeCount = 0;

// Pool has no destructor that returns its blocks, so this object does it at exit. Being declared
// after the pools, it is destroyed before them.
struct PoolRelease {
    ~PoolRelease() { ReleasePools(); }
} g_poolReleaseAtExit;

} // namespace

namespace detail {
Acknowledgement* NewAcknowledgement() {
    return g_acknowledgements.Allocate();
}
void FreeAcknowledgement(Acknowledgement* record) {
    g_acknowledgements.Free(record);
}
IncomingCommand* NewIncomingCommand() {
    return g_incomingCommands.Allocate();
}
void FreeIncomingCommand(IncomingCommand* record) {
    g_incomingCommands.Free(record);
}
OutgoingCommand* NewOutgoingCommand() {
    return g_outgoingCommands.Allocate();
}
void FreeOutgoingCommand(OutgoingCommand* record) {
    g_outgoingCommands.Free(record);
}
} // namespace detail

// Only the step from 0 to 1 grows the pools; later calls just count. Allocate also grows an empty
// pool on demand, so this merely brings the first block forward. A failed allocation surfaces as
// std::bad_alloc, not as false.
bool Initialize() {
    if (g_initializeCount++ == 0) {
        g_acknowledgements.Grow();
        g_incomingCommands.Grow();
        g_outgoingCommands.Grow();
    }
    return true;
}

// Sets the count to 0 however many callers had initialized, so the next Initialize gives the pools
// a first block again.
void ReleasePools() {
    g_acknowledgements.Release();
    g_incomingCommands.Release();
    g_outgoingCommands.Release();
    g_initializeCount = 0;
}

// ---- lists, packets, events --------------------------------------------------------------------------

void ListInsert(ListNode* position, ListNode* node) {
    // The node's own links are set from position->prev before that pointer is overwritten. Passing
    // a list's End() as position appends, passing Begin() prepends.
    node->prev = position->prev;
    node->next = position;
    position->prev->next = node;
    position->prev = node;
}

void ListRemove(ListNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // Linking the node to itself makes a second removal harmless: it would then only rewrite its
    // own pointers.
    node->next = node->prev = node;
}

Packet* Packet::Create(const void* data, uint32_t length, uint8_t flags) {
    // The upper limit comes from dataLength being 16 bits wide. A non-null data pointer with
    // length 0 is accepted and gives an empty packet.
    if ((data == nullptr && length == 0) || length > 65535) return nullptr;
    auto* packet = new Packet();
    // An empty packet still gets one byte, so that a null result can only mean that memory ran
    // out.
    packet->data = static_cast<uint8_t*>(std::calloc(length == 0 ? 1 : length, 1));
    if (packet->data == nullptr) throw std::bad_alloc();
    if (data != nullptr && length > 0) std::memcpy(packet->data, data, length);
    packet->dataLength = uint16_t(length);
    packet->flags = flags;
    return packet;
}

Packet* Packet::CreateFromBitStream(const BitStream& stream, uint8_t flags) {
    if (stream.GetLength() <= 0) return nullptr;
    // Rounds up to whole bytes: 9 bits take 2 bytes. A result over 65535 is refused by Create.
    const uint32_t bytes = (uint32_t(stream.GetLength()) + 7) / 8;
    return Create(stream.GetData(), bytes, flags);
}

void Packet::Release(Packet* packet) {
    if (packet == nullptr) return;
    // A packet that was never queued has count 0 and drops to -1 here, so one Release also
    // disposes of a packet that Send refused.
    if (--packet->referenceCount > 0) return;
    std::free(packet->data);
    delete packet;
}

void EventList::Clear() {
    for (Event& event : m_events) Packet::Release(event.packet);
    m_events.clear();
}

// ---- peer queues -------------------------------------------------------------------------------------

Peer::~Peer() {
    // Gives the peer's records back to the pools and drops their packet references, so the pools'
    // blocks must still exist when a peer holding records is destroyed.
    ResetQueues();
}

// Restarts the numbering of all channel slots, not just the first channelCount, and discards
// received packets that nobody has fetched. With the counters at 0, the first number sent or
// expected on a channel is 1.
void Peer::ResetChannels() {
    for (Channel& channel : channels) {
        channel.outgoingReliableSequenceNumber = 0;
        channel.outgoingUnreliableSequenceNumber = 0;
        channel.incomingReliableSequenceNumber = 0;
        channel.incomingUnreliableSequenceNumber = 0;
        for (List* list : {&channel.incomingReliableCommands, &channel.incomingUnreliableCommands}) {
            while (!list->Empty()) {
                auto* command = FromNode<IncomingCommand>(list->Front());
                ListRemove(&command->link);
                Packet::Release(command->packet);
                FreeIncomingCommand(command);
            }
        }
    }
}

// Each outgoing record holds one packet reference, dropped here; control commands carry a null
// packet, which Release ignores. Acknowledgements hold no packet. The connection's own sequence
// number and reliableDataInTransit are left alone; Reset zeroes those.
void Peer::ResetQueues() {
    while (!acknowledgements.Empty()) {
        auto* ack = FromNode<Acknowledgement>(acknowledgements.Front());
        ListRemove(&ack->link);
        FreeAcknowledgement(ack);
    }
    for (List* list : {&sentReliableCommands, &sentUnreliableCommands, &outgoingReliableCommands,
                       &outgoingUnreliableCommands}) {
        while (!list->Empty()) {
            auto* command = FromNode<OutgoingCommand>(list->Front());
            ListRemove(&command->link);
            Packet::Release(command->packet);
            FreeOutgoingCommand(command);
        }
    }
    ResetChannels();
}

// Returns the slot to its unconnected defaults but keeps what ties it to its host: host, data,
// incomingPeerId and channelCount. It also clears eventData and the session key, so anything
// needed from them must be read beforehand.
void Peer::Reset() {
    outgoingPeerId = kNoPeerId;
    sessionId = 0;
    address.host = 0;
    address.port = 0;
    state = PeerState::Disconnected;
    incomingBandwidth = outgoingBandwidth = 0;
    incomingBandwidthThrottleEpoch = outgoingBandwidthThrottleEpoch = 0;
    bytesReceivedWindow = bytesSentWindow = 0;
    incomingDataTotal = outgoingDataTotal = 0;
    totalBytesReceived = totalBytesSent = 0;
    lastSendTime = lastReceiveTime = nextTimeout = earliestTimeout = 0;
    commandsSent = commandsLost = dataCommandsReceived = 0;
    packetsSent = packetsLost = packetLossEpoch = packetLoss = packetLossVariance = 0;
    packetThrottle = kThrottleScale;
    packetThrottleLimit = kThrottleScale;
    packetThrottleCounter = 0;
    packetThrottleEpoch = 0;
    packetThrottleAcceleration = 2;
    packetThrottleDeceleration = 2;
    packetThrottleInterval = 5000;
    lastRoundTripTime = lowestRoundTripTime = roundTripTime = 500;
    lastRoundTripTimeVariance = highestRoundTripTimeVariance = roundTripTimeVariance = 0;
    mtu = host != nullptr ? host->mtu : uint16_t(kHostMtu);
    windowSize = uint16_t(kMaxWindowSize);
    reliableDataInTransit = 0;
    outgoingReliableSequenceNumber = 0;
    incomingUnsequencedGroup = outgoingUnsequencedGroup = 0;
    std::memset(unsequencedWindow, 0, sizeof unsequencedWindow);
    eventData = 0;
    bytesPerSecondIn = bytesPerSecondOut = 0;
    receiveWindowStart = sendWindowStart = 0;
    // Starts at the largest value so that any ordinary first sample counts as lower.
    lowestRoundTripSample = 0xFFFFFFFFu;
    remoteClockOffset = 0;
    std::memset(challenge, 0, sizeof challenge);
    std::memset(sessionKey, 0, sizeof sessionKey);
    sealed = 0;
    ResetQueues();
}

// The setting is doubled because it is compared with a round trip, and only the part the real link
// lacks is added. With net_fakeLag 100 and a round trip of 60 ms, an item is held until 140 ms
// after arrival; at 200 ms or more nothing is held. That early test also keeps lag - roundTripTime
// from wrapping. Time is measured by host->serviceTime, so items come free only as that advances.
bool Peer::LagActive(uint32_t arrivalTime) const {
    const uint32_t lag = uint32_t(g_netFakeLag.GetInt()) * 2;
    if (lag == 0 || roundTripTime >= lag || host == nullptr) return false;
    return TimeDifference(host->serviceTime, arrivalTime) < lag - roundTripTime;
}

bool Peer::Send(uint8_t channelId, Packet* packet) {
    if (packet == nullptr || channelId >= channelCount || state != PeerState::Connected) return false;
    Channel& channel = channels[channelId];
    // At the default MTU of 1200 a fragment carries 1140 bytes, so a packet of 3000 bytes goes out
    // as 1140, 1140 and 720.
    const uint32_t fragmentLength = uint32_t(mtu) - kFragmentOverhead;
    uint8_t command[kMaxCommandSize] = {};
    command[1] = channelId;
    if (packet->dataLength > fragmentLength) {
        const uint32_t fragmentCount = (packet->dataLength + fragmentLength - 1) / fragmentLength;
        // Refused before anything is queued or changed. At an MTU of 576 the limit is 65 * 516 =
        // 33540 bytes; at 1200 even the largest packet needs only 58 fragments.
        if (fragmentCount > kMaxFragments) return false;
        // A fragmented packet is useless with a piece missing, so it is made reliable whatever the
        // caller asked for. The change is made on the shared packet and stays visible to its other
        // holders.
        packet->flags = uint8_t((packet->flags | kPacketFlagReliable) & ~kPacketFlagUnsequenced);
        // Must be read before the loop, since QueueOutgoingCommand advances the channel's number
        // for each fragment. If the last number was 7, three fragments take 8, 9 and 10, and all
        // of them name 8 as their start.
        const uint16_t start = uint16_t(channel.outgoingReliableSequenceNumber + 1);
        uint32_t offset = 0;
        for (uint32_t number = 0; offset < packet->dataLength; ++number) {
            const uint32_t length = std::min<uint32_t>(fragmentLength, packet->dataLength - offset);
            command[0] = kCommandSendFragment | kCommandFlagAcknowledge;
            Put16(command + 4, uint16_t(length));
            Put32(command + 6, fragmentCount);
            Put32(command + 10, number);
            Put32(command + 14, packet->dataLength);
            Put32(command + 18, offset);
            Put16(command + 22, start);
            // The fragments share one packet: each record keeps its own offset, length and
            // reference, and no payload is copied. The command bytes are copied, so the buffer can
            // be refilled on the next turn.
            QueueOutgoingCommand(command, packet, offset, uint16_t(length));
            offset += length;
        }
        return true;
    }
    Put16(command + 4, packet->dataLength);
    // Reliable wins when both flags are set.
    if (packet->flags & kPacketFlagReliable) {
        command[0] = kCommandSendReliable | kCommandFlagAcknowledge;
    } else if (packet->flags & kPacketFlagUnsequenced) {
        command[0] = kCommandSendUnsequenced | kCommandFlagUnsequenced;
        // Written one ahead because QueueOutgoingCommand increments the group while queuing this
        // command; the unreliable number below works the same way. Changing one side alone would
        // put a wrong number on the wire.
        Put16(command + 6, uint16_t(outgoingUnsequencedGroup + 1));
    } else {
        command[0] = kCommandSendUnreliable;
        Put16(command + 6, uint16_t(channel.outgoingUnreliableSequenceNumber + 1));
    }
    QueueOutgoingCommand(command, packet, 0, packet->dataLength);
    return true;
}

// Assigns the command its sequence number, copies it into a pooled record and appends that to the
// list its acknowledge flag selects. The packet gains a reference, so it lives as long as the
// record needs it, resends included.
OutgoingCommand* Peer::QueueOutgoingCommand(const uint8_t* command, Packet* packet, uint32_t fragmentOffset,
                                            uint16_t fragmentLength) {
    const uint8_t number = command[0] & kCommandMask;
    assert(number > 0 && number < kCommandCount); // only this file's writers queue commands
    const uint32_t size = kCommandSizes[number];
    outgoingDataTotal += size + fragmentLength;
    OutgoingCommand* record = NewOutgoingCommand();
    const uint8_t channelId = command[1];
    // Must be tested first: the connection channel is 4, outside the channels array. Its commands
    // take the peer's own number even when flagged unsequenced, as the disconnect of an
    // unconnected peer is.
    if (channelId == kConnectionChannel) {
        record->reliableSequenceNumber = ++outgoingReliableSequenceNumber;
    } else if (command[0] & kCommandFlagAcknowledge) {
        record->reliableSequenceNumber = ++channels[channelId].outgoingReliableSequenceNumber;
    } else if (command[0] & kCommandFlagUnsequenced) {
        ++outgoingUnsequencedGroup;
    } else {
        record->unreliableSequenceNumber = ++channels[channelId].outgoingUnreliableSequenceNumber;
        // Stamps the command with the channel's latest reliable number. Receive at the other end
        // uses it to hold the command until that reliable one was delivered, and to discard it
        // once the channel has moved past.
        record->reliableSequenceNumber = channels[channelId].outgoingReliableSequenceNumber;
    }
    record->fragmentOffset = fragmentOffset;
    record->fragmentLength = fragmentLength;
    std::memcpy(record->command, command, size);
    // Overwrites whatever the caller left in bytes 2 and 3; unsequenced commands on a data channel
    // carry 0 there.
    Put16(record->command + 2, record->reliableSequenceNumber);
    record->packet = packet;
    if (packet != nullptr) ++packet->referenceCount;
    ListInsert((command[0] & kCommandFlagAcknowledge) ? outgoingReliableCommands.End()
                                                      : outgoingUnreliableCommands.End(),
               &record->link);
    return record;
}

// Copies the few fields an acknowledgement needs, so the command's bytes need not outlive the
// call. The host must be set, as its service time is the arrival time.
void Peer::QueueAcknowledgement(const uint8_t* command, uint32_t sentTime) {
    outgoingDataTotal += kCommandSizes[kCommandAcknowledge];
    Acknowledgement* ack = NewAcknowledgement();
    ack->sentTime = sentTime;
    ack->arrivalTime = host->serviceTime;
    ack->command = command[0];
    ack->channelId = command[1];
    ack->reliableSequenceNumber = Get16(command + 2);
    ListInsert(acknowledgements.End(), &ack->link);
}

uint8_t Peer::RemoveSentReliableCommand(uint16_t reliableSequenceNumber, uint8_t channelId) {
    for (ListNode* node = sentReliableCommands.Begin(); node != sentReliableCommands.End();
         node = node->next) {
        auto* command = FromNode<OutgoingCommand>(node);
        // Both must match, because each channel counts on its own and the same number can be in
        // flight on several.
        if (command->reliableSequenceNumber != reliableSequenceNumber || command->command[1] != channelId)
            continue;
        const uint8_t number = command->command[0] & kCommandMask;
        ListRemove(node);
        // Limited to what is counted, so the unsigned total stops at 0 instead of wrapping.
        reliableDataInTransit -= std::min<uint32_t>(reliableDataInTransit, command->fragmentLength);
        Packet::Release(command->packet);
        FreeOutgoingCommand(command);
        if (!sentReliableCommands.Empty()) {
            auto* first = FromNode<OutgoingCommand>(sentReliableCommands.Front());
            // The timer follows the new head of the list. When the list has become empty,
            // nextTimeout keeps its old value.
            nextTimeout = first->sentTime + first->roundTripTimeout;
        }
        return number;
    }
    return 0;
}

bool Peer::CheckTimeouts(EventList* events) {
    const uint32_t now = host->serviceTime;
    // Resent commands keep their order at the front of outgoing reliable.
    ListNode* insertAt = outgoingReliableCommands.Begin();
    ListNode* node = sentReliableCommands.Begin();
    while (node != sentReliableCommands.End()) {
        auto* command = FromNode<OutgoingCommand>(node);
        // Advance before the command moves, since afterwards its next pointer leads into the
        // outgoing list.
        node = node->next;
        if (TimeDifference(now, command->sentTime) < command->roundTripTimeout) continue;
        // Holds the oldest send time among the commands that expired, with 0 meaning none yet, so
        // the silence below is measured from there and not from the latest resend.
        if (earliestTimeout == 0 || TimeBefore(command->sentTime, earliestTimeout))
            earliestTimeout = command->sentTime;
        if (earliestTimeout != 0) {
            const uint32_t silent = TimeDifference(now, earliestTimeout);
            // After 30 seconds of silence the peer is given up in any case, after 5 seconds only
            // once this command's timeout has reached its limit. The timeout doubles after this
            // test: from 1000 with a limit of 4000, and resends made at once, it expires 1000,
            // 3000 and 7000 ms after the first send, and the third expiry disconnects.
            if (silent >= 30000 ||
                (command->roundTripTimeout >= command->roundTripTimeoutLimit && silent >= 5000)) {
                host->NotifyDisconnect(*this, events);
                // Return at once, so that neither command nor node is touched after the disconnect
                // was handled.
                return true;
            }
        }
        if (command->packet != nullptr)
            reliableDataInTransit -= std::min<uint32_t>(reliableDataInTransit, command->fragmentLength);
        ++packetsLost;
        ++commandsLost;
        command->roundTripTimeout *= 2;
        ListRemove(&command->link);
        // The insertion point stays at the former head, so with C waiting and A and B expiring in
        // turn, the list becomes A, B, C.
        ListInsert(insertAt, &command->link);
        // True when the command just moved was the head of the sent list, in which case the next
        // timeout is taken from the new head.
        if (node == sentReliableCommands.Begin() && !sentReliableCommands.Empty()) {
            auto* first = FromNode<OutgoingCommand>(node);
            nextTimeout = first->sentTime + first->roundTripTimeout;
        }
    }
    return false;
}

// Compares the sample with the last round trip and its variance. With 100 and 10, a sample below
// 100 raises the throttle up to its limit, one above 120 lowers it to no less than 0, and 100 to
// 120 leaves it alone. If the round trip is no larger than its variance, the throttle jumps to the
// limit and the result is still 0.
int32_t Peer::Throttle(uint32_t rtt) {
    if (lastRoundTripTime <= lastRoundTripTimeVariance) {
        packetThrottle = packetThrottleLimit;
        return 0;
    }
    if (rtt < lastRoundTripTime) {
        packetThrottle = std::min(packetThrottle + packetThrottleAcceleration, packetThrottleLimit);
        return 1;
    }
    if (rtt > lastRoundTripTime + 2 * lastRoundTripTimeVariance) {
        packetThrottle =
            packetThrottle > packetThrottleDeceleration ? packetThrottle - packetThrottleDeceleration : 0;
        return -1;
    }
    return 0;
}

IncomingCommand* Peer::QueueIncomingCommand(uint8_t commandNumber, uint8_t channelId,
                                            uint16_t reliableSequenceNumber,
                                            uint16_t unreliableSequenceNumber, Packet* packet,
                                            uint32_t fragmentCount) {
    // Taking the reference first lets the refusal path use a plain Release: a new packet goes from
    // 0 to 1 and back to 0, and is freed.
    ++packet->referenceCount; // held by the entry, or released below
    Channel& channel = channels[channelId];
    ListNode* insertAfter = nullptr;
    List* list = nullptr;
    switch (commandNumber) {
    case kCommandSendUnsequenced:
        list = &channel.incomingUnreliableCommands;
        insertAfter = list->Back();
        break;
    case kCommandSendUnreliable: {
        // Refuses a command whose reliable number the channel has already passed, or whose
        // unreliable number is not newer than the last one delivered.
        if (SequenceAfter(channel.incomingReliableSequenceNumber, reliableSequenceNumber) ||
            !SequenceAfter(unreliableSequenceNumber, channel.incomingUnreliableSequenceNumber))
            break;
        list = &channel.incomingUnreliableCommands;
        insertAfter = list->End();
        // Searches from the back for the last entry with a lower number: with 3, 5 and 8 queued, 6
        // goes in after 5. Unsequenced entries share this list but have no place in the order, so
        // they are skipped.
        for (ListNode* node = list->Back(); node != list->End(); node = node->prev) {
            auto* entry = FromNode<IncomingCommand>(node);
            if (entry->command != kCommandSendUnreliable) continue;
            if (entry->unreliableSequenceNumber == unreliableSequenceNumber) {
                list = nullptr; // duplicate
                break;
            }
            if (SequenceAfter(unreliableSequenceNumber, entry->unreliableSequenceNumber)) {
                insertAfter = node;
                break;
            }
        }
        break;
    }
    case kCommandSendReliable:
    case kCommandSendFragment: {
        // Numbers at or behind the last delivered one were delivered already.
        if (!SequenceAfter(reliableSequenceNumber, channel.incomingReliableSequenceNumber)) break;
        list = &channel.incomingReliableCommands;
        insertAfter = list->End();
        for (ListNode* node = list->Back(); node != list->End(); node = node->prev) {
            auto* entry = FromNode<IncomingCommand>(node);
            if (entry->reliableSequenceNumber == reliableSequenceNumber) {
                list = nullptr;
                break;
            }
            if (SequenceAfter(reliableSequenceNumber, entry->reliableSequenceNumber)) {
                insertAfter = node;
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    if (list == nullptr) {
        Packet::Release(packet);
        return nullptr;
    }
    IncomingCommand* entry = NewIncomingCommand();
    entry->reliableSequenceNumber = reliableSequenceNumber;
    entry->unreliableSequenceNumber = unreliableSequenceNumber;
    entry->command = commandNumber;
    entry->startSequenceNumber = reliableSequenceNumber;
    entry->fragmentCount = fragmentCount;
    // Receive withholds the entry until this is 0. A whole packet, queued with a count of 0, is
    // therefore deliverable at once.
    entry->fragmentsRemaining = fragmentCount;
    entry->arrivalTime = host->serviceTime;
    entry->packet = packet;
    // insertAfter == End() means "at the front".
    ListInsert(insertAfter == list->End() ? list->Begin() : insertAfter->next, &entry->link);
    return entry;
}

// Looks at the unreliable list first and turns to the reliable one when nothing there can be
// delivered. An item still held by the fake lag ends the call, so it keeps back reliable packets
// too.
Packet* Peer::Receive(uint8_t channelId) {
    if (channelId >= channelCount) return nullptr;
    Channel& channel = channels[channelId];
    IncomingCommand* deliver = nullptr;
    while (!channel.incomingUnreliableCommands.Empty()) {
        auto* entry = FromNode<IncomingCommand>(channel.incomingUnreliableCommands.Front());
        if (LagActive(entry->arrivalTime)) return nullptr;
        if (entry->command == kCommandSendUnsequenced) {
            deliver = entry;
            break;
        }
        if (entry->reliableSequenceNumber == channel.incomingReliableSequenceNumber) {
            // Remembering the number makes QueueIncomingCommand refuse older unreliable commands
            // that arrive late.
            channel.incomingUnreliableSequenceNumber = entry->unreliableSequenceNumber;
            deliver = entry;
            break;
        }
        // This entry was sent after a reliable command not yet delivered. With the channel at 4
        // and the entry at 5, it waits while reliable 5 is taken below, and a later call delivers
        // it.
        if (SequenceAfter(entry->reliableSequenceNumber, channel.incomingReliableSequenceNumber)) break;
        // Behind the reliable number: it can never match again, so it leaves
        // the list instead of blocking the channel.
        ListRemove(&entry->link);
        Packet::Release(entry->packet);
        FreeIncomingCommand(entry);
    }
    if (deliver == nullptr) {
        if (channel.incomingReliableCommands.Empty()) return nullptr;
        auto* entry = FromNode<IncomingCommand>(channel.incomingReliableCommands.Front());
        // Reliable packets leave strictly in order: the front must be complete and carry the next
        // number. The cast makes 65535 be followed by 0.
        if (LagActive(entry->arrivalTime) || entry->fragmentsRemaining > 0 ||
            entry->reliableSequenceNumber != uint16_t(channel.incomingReliableSequenceNumber + 1))
            return nullptr;
        // A fragmented packet uses up one number per fragment: an entry starting at 8 with 3
        // fragments moves the channel to 10, so 11 is expected next.
        channel.incomingReliableSequenceNumber = uint16_t(
            entry->reliableSequenceNumber + (entry->fragmentCount > 0 ? entry->fragmentCount - 1 : 0));
        deliver = entry;
    }
    ListRemove(&deliver->link);
    // The record's reference passes to the caller, which is why the packet is not released here.
    Packet* packet = deliver->packet;
    FreeIncomingCommand(deliver);
    return packet;
}

void Peer::Disconnect(uint32_t data) {
    if (state == PeerState::Disconnected || state == PeerState::Disconnecting || state == PeerState::Zombie)
        return;
    eventData = data;
    // Drops unsent data and unread received packets alike. It has to come before the disconnect is
    // queued, or that command would be discarded as well.
    ResetQueues();
    uint8_t command[kMaxCommandSize] = {};
    const bool connected = state == PeerState::Connected;
    command[0] = kCommandDisconnect | (connected ? kCommandFlagAcknowledge : kCommandFlagUnsequenced);
    command[1] = kConnectionChannel;
    Put32(command + 4, data);
    QueueOutgoingCommand(command, nullptr, 0, 0);
    if (connected) {
        state = PeerState::Disconnecting;
    } else {
        // The flush must come before Reset, which empties the queues and clears the address the
        // command is to be sent to.
        host->Flush();
        Reset();
    }
}

} // namespace kyvNet
