// The transport host: life cycle, the service loop, event dispatch, the
// send pass that assembles datagrams and the bandwidth throttle.
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Cvar.h"
#include "core/Log.h"
#include "net/KeyPair.h"
#include "net/NetRandom.h"
#include "net/Seal.h"
#include "net/Transport.h"
#include "net/TransportInternal.h"
#include "platform/online/OnlineNetworking.h"

namespace kyvNet {

using namespace detail;

// Buffers are allocated once and live as long as the host. The compressor is reserved in bits,
// hence the factor of 8. If either allocation fails both pointers are freed before throwing,
// because the destructor does not run for an object whose constructor threw; freeing the null one
// is harmless.
Host::Host() {
    m_compressor.Reserve(int32_t(kReceiveBufferSize * 8));
    m_packetData = static_cast<uint8_t*>(std::calloc(kReceiveBufferSize, 1));
    m_sealData = static_cast<uint8_t*>(std::calloc(kReceiveBufferSize, 1));
    if (m_packetData == nullptr || m_sealData == nullptr) {
        std::free(m_packetData);
        std::free(m_sealData);
        throw std::bad_alloc();
    }
    for (uint32_t i = 0; i < kMaxPeers; ++i) {
        peers[i].host = this;
        peers[i].incomingPeerId = uint8_t(i);
    }
    Reset();
}

Host::~Host() {
    Close();
    std::free(m_packetData);
    std::free(m_sealData);
}

// Restores counters, keys and the handler table, but leaves the address, the socket and the peers
// alone, which are Close's business. Because Create calls this, keys made by EnableSecurity
// beforehand are wiped, so security has to be enabled after Create.
void Host::Reset() {
    incomingBandwidth = outgoingBandwidth = bandwidthThrottleEpoch = 0;
    mtu = kHostMtu;
    recalculateBandwidthLimits = 0;
    lastDispatchedPeer = 0;
    totalSent = totalReceived = 0;
    sentStats = CompressionStats{};
    receivedStats = CompressionStats{};
    std::memset(receivedByteFrequencies, 0, sizeof receivedByteFrequencies);
    std::memset(sentByteFrequencies, 0, sizeof sentByteFrequencies);
    publicExponent = 0;
    std::memset(publicModulus, 0, sizeof publicModulus);
    std::memset(privatePrimes, 0, sizeof privatePrimes);
    sealingEnabled = keyPairPresent = 0;
    serviceTime = 0;
    // Handlers are indexed by command number, and slot 0 has none, so a dispatcher must check for
    // null before calling through the table.
    m_handlers[0] = nullptr;
    m_handlers[kCommandAcknowledge] = &Host::HandleAcknowledge;
    m_handlers[kCommandConnect] = &Host::HandleConnect;
    m_handlers[kCommandVerifyConnect] = &Host::HandleVerifyConnect;
    m_handlers[kCommandSecurityBlock] = &Host::HandleSecurityBlock;
    m_handlers[kCommandDisconnect] = &Host::HandleDisconnect;
    m_handlers[kCommandPing] = &Host::HandlePing;
    m_handlers[kCommandSendReliable] = &Host::HandleSendReliable;
    m_handlers[kCommandSendUnreliable] = &Host::HandleSendUnreliable;
    m_handlers[kCommandSendUnsequenced] = &Host::HandleSendUnsequenced;
    m_handlers[kCommandSendFragment] = &Host::HandleSendFragment;
    m_handlers[kCommandBandwidthLimit] = &Host::HandleBandwidthLimit;
    m_handlers[kCommandThrottleConfigure] = &Host::HandleThrottleConfigure;
}

bool Host::UsesOnlineCarrier() const {
    return kyv::online::IsValidOnlineId(address.steamId);
}

// The slot count must be from 1 to kMaxPeers, and a bad count is refused before the running
// session is touched. Close comes first so that the old socket and address are gone before the new
// address decides which carrier is used. With an online address no socket is opened at all.
bool Host::Create(const Address* bindAddress, uint32_t count, uint32_t incoming, uint32_t outgoing) {
    if (count == 0 || count > kMaxPeers) return false;
    Close();
    Reset();
    if (bindAddress != nullptr) address = *bindAddress;
    if (!UsesOnlineCarrier()) {
        socket = kyv::sockets::OpenUdpSocket();
        if (socket == kyv::sockets::kInvalidSocket) return false;
        if (!SocketSetup(bindAddress, kSocketBufferBytes, kSocketBufferBytes, socket)) return false;
    }
    incomingBandwidth = incoming;
    outgoingBandwidth = outgoing;
    mtu = kHostMtu;
    peerCount = count;
    for (uint32_t i = 0; i < peerCount; ++i) {
        peers[i].host = this;
        // A peer's incoming id is its slot index, stored in one byte. Connect sends it to the
        // other side as the number for this slot.
        peers[i].incomingPeerId = uint8_t(i);
        peers[i].data = 0;
        peers[i].Reset();
    }
    return true;
}

// Resets all kMaxPeers slots, not just those in use, and clears the address so that
// UsesOnlineCarrier no longer goes by the old online id. The Huffman trees are freed too, so
// compression tables set before a Create are lost and must be set again after it.
void Host::Close() {
    kyv::sockets::CloseSocket(socket);
    for (uint32_t i = 0; i < kMaxPeers; ++i) peers[i].Reset();
    peerCount = 0;
    address = Address{};
    Huffman_FreeTree(m_receiveTree);
    Huffman_FreeTree(m_sendTree);
}

// The online carrier has no socket, so a valid online id by itself counts as open.
bool Host::IsOpen() const {
    return UsesOnlineCarrier() || socket != kyv::sockets::kInvalidSocket;
}

bool Host::GetBoundAddress(Address& out) const {
    kyv::sockets::SocketAddress bound;
    if (socket == kyv::sockets::kInvalidSocket || !kyv::sockets::GetBoundAddress(socket, bound)) return false;
    out = Address{bound.host, bound.port, 0};
    return true;
}

// Takes the first Disconnected slot, or returns null when none is free. The connect command is
// only queued here; it leaves with the next Service or Flush, and success is reported later as a
// connect event.
Peer* Host::Connect(const Address& to) {
    Peer* peer = nullptr;
    for (uint32_t i = 0; i < peerCount && peer == nullptr; ++i)
        if (peers[i].state == PeerState::Disconnected) peer = &peers[i];
    if (peer == nullptr) return nullptr;
    peer->ResetQueues();
    peer->state = PeerState::Connecting;
    peer->address = to;
    peer->channelCount = kMaxChannels;
    // Yields 0 to 32766. The same value is later written into the header of each datagram sent to
    // this peer, low byte first.
    peer->sessionId = uint16_t(Random32() % 32767);
    peer->windowSize = uint16_t(WindowSizeForBandwidth(outgoingBandwidth));
    peer->mtu = mtu;
    // The layout is fixed by offset: id at 4, MTU at 5, window at 7, channel count at 9, then five
    // 32-bit values from 10 to 29 and the session id at 30, which makes 32 bytes. Bytes 2 and 3
    // are left zero here. Moving a field breaks agreement with the receiving side.
    uint8_t command[kMaxCommandSize] = {};
    command[0] = kCommandConnect | kCommandFlagAcknowledge;
    command[1] = kConnectionChannel;
    command[4] = peer->incomingPeerId;
    Put16(command + 5, peer->mtu);
    Put16(command + 7, peer->windowSize);
    command[9] = uint8_t(peer->channelCount);
    Put32(command + 10, incomingBandwidth);
    Put32(command + 14, outgoingBandwidth);
    Put32(command + 18, peer->packetThrottleInterval);
    Put32(command + 22, peer->packetThrottleAcceleration);
    Put32(command + 26, peer->packetThrottleDeceleration);
    Put16(command + 30, peer->sessionId);
    peer->QueueOutgoingCommand(command, nullptr, 0, 0);
    return peer;
}

// ---- events ------------------------------------------------------------------------------------------

void Host::NotifyConnect(Peer& peer, EventList* events) {
    recalculateBandwidthLimits = 1;
    peer.state = PeerState::Connected;
    if (events != nullptr) events->Append(Event{kEventConnect, &peer, kConnectionChannel, 0, nullptr});
}

// An event is raised for a failed attempt (Connecting) or an established peer (Connected and
// above); the handshake states between them end silently. The event must be built before Reset,
// since it reads the peer's eventData.
void Host::NotifyDisconnect(Peer& peer, EventList* events) {
    if (peer.state > PeerState::Connecting) recalculateBandwidthLimits = 1;
    if ((peer.state == PeerState::Connecting || peer.state >= PeerState::Connected) && events != nullptr)
        events->Append(Event{kEventDisconnect, &peer, kConnectionChannel, peer.eventData, nullptr});
    peer.Reset();
}

bool Host::DispatchEvents(EventList& events) {
    const size_t before = events.Size();
    for (uint32_t step = 1; step <= peerCount; ++step) {
        const uint32_t index = (lastDispatchedPeer + step) % peerCount;
        Peer& peer = peers[index];
        // A zombie is a peer whose disconnect has been acknowledged by SendAcknowledgements. The
        // event is delayed until here so that the acknowledgement can go out first, and only then
        // is the slot reset for reuse.
        if (peer.state == PeerState::Zombie) {
            recalculateBandwidthLimits = 1;
            events.Append(Event{kEventDisconnect, &peer, kConnectionChannel, peer.eventData, nullptr});
            peer.Reset();
            lastDispatchedPeer = index;
        } else if (peer.state == PeerState::Connected) {
            bool queued = false;
            for (uint32_t c = 0; c < peer.channelCount; ++c) {
                Channel& channel = peer.channels[c];
                // Receive is tried only where one of the two incoming queues holds something, and
                // then until it returns null, so one call can append several packets per channel.
                // A queued command need not yield a packet, which is why the result is judged by
                // the event count.
                if (channel.incomingReliableCommands.Empty() && channel.incomingUnreliableCommands.Empty())
                    continue;
                queued = true;
                while (Packet* packet = peer.Receive(uint8_t(c)))
                    events.Append(Event{kEventReceive, &peer, uint8_t(c), 0, packet});
            }
            if (queued) lastDispatchedPeer = index;
        }
    }
    return events.Size() > before;
}

// ---- service -----------------------------------------------------------------------------------------

int32_t Host::Service(EventList& events, uint32_t timeoutMs) {
    if (DispatchEvents(events)) return 1;
    serviceTime = Time();
    const uint32_t endTime = serviceTime + timeoutMs;
    for (;;) {
        if (TimeDifference(serviceTime, bandwidthThrottleEpoch) >= 1000) BandwidthThrottle();
        int32_t result = SendOutgoingCommands(&events, true);
        // Here -1 from the send pass is no error: it means CheckTimeouts ended the pass, and it is
        // reported as 1 so that the caller looks at the event list.
        if (result == -1) return 1;
        if (result == -2) return -2;
        result = ReceiveDatagrams(events);
        if (result != 0) return result;
        // A second send pass lets acknowledgements and replies caused by the datagrams just read
        // leave at once instead of waiting for the next call.
        result = SendOutgoingCommands(&events, true);
        if (result == -1) return 1;
        if (result == -2) return -2;
        if (DispatchEvents(events)) return 1;
        serviceTime = Time();
        if (!TimeAtOrAfter(endTime, serviceTime)) return 0;
        // Only sockets can sleep until data arrives. With the online carrier the loop keeps
        // polling until endTime, so a long timeout there costs processor time.
        if (!UsesOnlineCarrier()) {
            uint32_t conditions = kyv::sockets::kWaitReadable;
            if (SocketWait(socket, &conditions, TimeDifference(endTime, serviceTime)) != 0) return -1;
            serviceTime = Time();
            if ((conditions & kyv::sockets::kWaitReadable) == 0) return 0;
        }
    }
}

// Sends what is queued without reading the network. Timeout checks are off because the event list
// is thrown away, and a disconnect found here would never reach the caller. False covers both
// nothing sent and a failed send.
bool Host::Flush() {
    serviceTime = Time();
    EventList discarded;
    return SendOutgoingCommands(&discarded, false) > 0;
}

// ---- send pass ---------------------------------------------------------------------------------------

uint8_t* Host::AddCommand(const uint8_t* command, uint32_t size) {
    uint8_t* slot = m_commands[m_commandCount++];
    std::memcpy(slot, command, size);
    AddBuffer(slot, size);
    m_packetSize += size;
    return slot;
}

void Host::AddBuffer(const void* data, uint32_t length) {
    m_buffers[m_bufferCount++] = SendBuffer{length, data};
}

void Host::SendAcknowledgements(Peer& peer) {
    ListNode* node = peer.acknowledgements.Begin();
    while (node != peer.acknowledgements.End()) {
        // A full datagram ends the loop but sets m_continueSending, so SendOutgoingCommands makes
        // another pass and the remaining acknowledgements go into a further datagram.
        if (m_commandCount >= kDatagramCommands || m_bufferCount >= kDatagramBuffers ||
            peer.mtu < m_packetSize + kCommandSizes[kCommandAcknowledge]) {
            m_continueSending = 1;
            break;
        }
        auto* ack = FromNode<Acknowledgement>(node);
        // Advance before the entry is unlinked and freed below. Acknowledgements held back by
        // LagActive stay in the list for a later pass.
        node = node->next;
        if (peer.LagActive(ack->arrivalTime)) continue;
        uint8_t command[kMaxCommandSize] = {};
        command[0] = kCommandAcknowledge;
        command[1] = ack->channelId;
        Put32(command + 4, ack->sentTime);
        Put16(command + 8, ack->reliableSequenceNumber);
        AddCommand(command, kCommandSizes[kCommandAcknowledge]);
        // Acknowledging a disconnect is the last duty towards this peer. As a zombie it is skipped
        // by later send passes and picked up by DispatchEvents.
        if ((ack->command & kCommandMask) == kCommandDisconnect) peer.state = PeerState::Zombie;
        ListRemove(&ack->link);
        FreeAcknowledgement(ack);
    }
}

// Moves commands from the outgoing to the sent list, where they wait to be acknowledged or to time
// out. Since they remain owned there, their payload can be referenced without a copy.
bool Host::SendReliableOutgoingCommands(Peer& peer) {
    ListNode* node = peer.outgoingReliableCommands.Begin();
    while (node != peer.outgoingReliableCommands.End()) {
        auto* command = FromNode<OutgoingCommand>(node);
        const uint32_t size = kCommandSizes[command->command[0] & kCommandMask];
        const uint32_t left = peer.mtu > m_packetSize ? peer.mtu - m_packetSize : 0;
        // Two buffers are demanded because a command may need one for itself and one for its
        // payload. The subtraction for `left` is guarded so that a packet already over the MTU
        // gives 0 and not a huge unsigned number.
        if (m_commandCount >= kDatagramCommands || m_bufferCount + 2 > kDatagramBuffers || left < size) {
            m_continueSending = 1;
            break;
        }
        if (command->packet != nullptr) {
            // A full window stops the loop without asking for another pass: only acknowledgements
            // can free the window, so retrying at once would achieve nothing. A lack of datagram
            // space, in contrast, is cured by the next datagram.
            if (peer.windowSize < peer.reliableDataInTransit + command->fragmentLength) break;
            if (left < size + command->fragmentLength) {
                m_continueSending = 1;
                break;
            }
        }
        node = node->next;
        // Zero marks a command whose timeout has not been set yet. With a round trip of 100 ms and
        // a variance of 10, the timeout becomes 140 ms and the limit 4480 ms.
        if (command->roundTripTimeout == 0) {
            command->roundTripTimeout = peer.roundTripTime + 4 * peer.roundTripTimeVariance;
            command->roundTripTimeoutLimit = 32 * command->roundTripTimeout;
        }
        // The deadline is set only when nothing else is in flight, so it must be done before the
        // command joins the sent list; otherwise newer sends would keep pushing back the timeout
        // of older ones.
        if (peer.sentReliableCommands.Empty()) peer.nextTimeout = serviceTime + command->roundTripTimeout;
        ListRemove(&command->link);
        ListInsert(peer.sentReliableCommands.End(), &command->link);
        command->sentTime = serviceTime;
        AddCommand(command->command, size);
        if (command->packet != nullptr) {
            AddBuffer(command->packet->data + command->fragmentOffset, command->fragmentLength);
            m_packetSize += command->fragmentLength;
            peer.reliableDataInTransit += command->fragmentLength;
        }
        ++peer.packetsSent;
        ++peer.commandsSent;
    }
    return true;
}

void Host::SendUnreliableOutgoingCommands(Peer& peer) {
    ListNode* node = peer.outgoingUnreliableCommands.Begin();
    while (node != peer.outgoingUnreliableCommands.End()) {
        auto* command = FromNode<OutgoingCommand>(node);
        const uint32_t size = kCommandSizes[command->command[0] & kCommandMask];
        const uint32_t left = peer.mtu > m_packetSize ? peer.mtu - m_packetSize : 0;
        if (m_commandCount >= kDatagramCommands || m_bufferCount + 2 > kDatagramBuffers || left < size ||
            (command->packet != nullptr && left < size + command->packet->dataLength)) {
            m_continueSending = 1;
            break;
        }
        node = node->next;
        ListRemove(&command->link);
        if (command->packet != nullptr) {
            // Spreads drops evenly instead of in bursts: the counter steps by 7 around the scale,
            // and a packet is dropped when the counter exceeds the throttle. With a scale of 32
            // and a throttle of 16, for instance, values 0 to 16 pass, or 17 in 32. At full
            // throttle nothing is dropped, since the counter stays below the scale.
            peer.packetThrottleCounter = (peer.packetThrottleCounter + 7) % kThrottleScale;
            if (peer.packetThrottle < peer.packetThrottleCounter) {
                Packet::Release(command->packet);
                FreeOutgoingCommand(command);
                continue;
            }
        }
        AddCommand(command->command, size);
        ++peer.commandsSent;
        if (command->packet != nullptr) {
            AddBuffer(command->packet->data, command->packet->dataLength);
            m_packetSize += command->packet->dataLength;
            // The payload is referenced by m_buffers, so the command is parked in the sent list
            // and released only after SendDatagram. Without a payload nothing refers to it any
            // more, as AddCommand made a copy.
            ListInsert(peer.sentUnreliableCommands.End(), &command->link);
        } else {
            FreeOutgoingCommand(command);
        }
    }
}

// Loss is a fraction of 65536, smoothed over periods of at least ten seconds. With 5 of 100 lost,
// the sample is 3276; from an average of 0 the loss rises by 3276 / 8 = 409, and the variance
// gains (3276 - 409) / 4 = 716 after first shedding a quarter. An epoch of 0 means measuring has
// not begun, and a period without sends is skipped to avoid dividing by zero.
void Host::UpdatePacketLoss(Peer& peer) {
    if (peer.packetLossEpoch == 0) {
        peer.packetLossEpoch = serviceTime;
        return;
    }
    if (TimeDifference(serviceTime, peer.packetLossEpoch) < 10000 || peer.packetsSent == 0) return;
    const uint32_t sample = uint32_t(uint64_t(peer.packetsLost) * 65536 / peer.packetsSent);
    peer.packetLossVariance -= peer.packetLossVariance >> 2;
    if (sample < peer.packetLoss) {
        peer.packetLoss -= (peer.packetLoss - sample) >> 3;
        peer.packetLossVariance += (peer.packetLoss - sample) >> 2;
    } else {
        peer.packetLoss += (sample - peer.packetLoss) >> 3;
        peer.packetLossVariance += (sample - peer.packetLoss) >> 2;
    }
    peer.packetsSent = peer.packetsLost = 0;
    peer.packetLossEpoch = serviceTime;
}

// Builds at most one datagram per peer in each pass and repeats while some peer ran out of room.
// Returns the bytes sent, -1 if a timeout check ended the pass, or -2 if the carrier failed.
int32_t Host::SendOutgoingCommands(EventList* events, bool checkForTimeouts) {
    int32_t total = 0;
    m_continueSending = 1;
    while (m_continueSending) {
        m_continueSending = 0;
        for (uint32_t i = 0; i < peerCount; ++i) {
            Peer& peer = peers[i];
            if (peer.state == PeerState::Disconnected || peer.state == PeerState::Zombie) continue;
            m_commandCount = 0;
            // Buffer 0 is reserved for the header, which is filled in once the command count is
            // known. The size starts with the header and the sealing overhead, so that a full body
            // still fits the MTU after sealing.
            m_bufferCount = 1;
            m_packetSize = kHeaderSize + kSealHeadroom;
            // Taken before the commands: acknowledging a disconnect makes the
            // peer a zombie, and that acknowledgement goes sealed too.
            const bool seal = SealsTraffic(peer);
            if (!peer.acknowledgements.Empty()) SendAcknowledgements(peer);
            if (checkForTimeouts && !peer.sentReliableCommands.Empty() &&
                TimeAtOrAfter(serviceTime, peer.nextTimeout) && peer.CheckTimeouts(events))
                return -1;
            // With nothing reliable in flight and half a second of silence, a ping that demands an
            // acknowledgement tests the link. It is queued before the reliable commands are sent
            // so that it can go into this same datagram.
            if (peer.sentReliableCommands.Empty() &&
                TimeDifference(serviceTime, peer.lastReceiveTime) >= 500 &&
                peer.mtu >= m_packetSize + kCommandSizes[kCommandPing] &&
                peer.state == PeerState::Connected) {
                uint8_t ping[kMaxCommandSize] = {kCommandPing | kCommandFlagAcknowledge, kConnectionChannel};
                peer.QueueOutgoingCommand(ping, nullptr, 0, 0);
            }
            if (!peer.outgoingReliableCommands.Empty()) SendReliableOutgoingCommands(peer);
            if (!peer.outgoingUnreliableCommands.Empty()) SendUnreliableOutgoingCommands(peer);
            if (m_commandCount == 0) continue;

            UpdatePacketLoss(peer);
            m_header[0] = peer.outgoingPeerId;
            // The byte is shared: the low bits hold the command count, and the compressed and
            // sealed flags are added below. The header itself is neither compressed nor sealed, so
            // the receiver can read these flags first.
            m_header[1] = uint8_t(m_commandCount & kCommandMask);
            Put32(m_header + 2, serviceTime);
            m_header[6] = uint8_t(peer.sessionId);
            m_header[7] = uint8_t(peer.sessionId >> 8);
            m_buffers[0] = SendBuffer{kHeaderSize, m_header};
            peer.outgoingDataTotal += kHeaderSize;
            peer.lastSendTime = serviceTime;

            const uint32_t plainBody = Seal_FragmentsLength(m_buffers + 1, m_bufferCount - 1);
            // Frequencies are counted on the plain body, before compression and sealing change the
            // bytes, because they describe the data a Huffman table would have to encode.
            if (g_netGatherByteFreq.GetInt() != 0) {
                for (uint32_t b = 1; b < m_bufferCount; ++b) {
                    const auto* bytes = static_cast<const uint8_t*>(m_buffers[b].data);
                    for (uint32_t k = 0; k < m_buffers[b].length; ++k) ++sentByteFrequencies[bytes[k]];
                }
            }
            uint32_t bufferCount = m_bufferCount;
            if (!m_sendTree.IsEmpty() && plainBody > 0) {
                m_compressor.Reset();
                Huffman_Encode(m_sendTree, m_buffers + 1, m_bufferCount - 1, m_compressor);
                // The compressor counts bits, rounded up to whole bytes: 17 bits take 3 bytes. The
                // result is used only if it is strictly smaller than the plain body; otherwise the
                // original buffers are sent and the flag stays clear.
                const uint32_t compressed = (uint32_t(m_compressor.GetLength()) + 7) / 8;
                const bool used = compressed < plainBody;
                UpdateRatios(sentStats, compressed, plainBody, used, totalSent + kHeaderSize + plainBody);
                if (used) {
                    m_header[1] |= kHeaderFlagCompressed;
                    m_buffers[1] = SendBuffer{compressed, m_compressor.GetData()};
                    bufferCount = 2;
                }
            }
            // Sealing must follow compression, since encrypted bytes hardly compress. Either step
            // replaces the body with a single buffer, hence a count of 2 including the header.
            if (seal) {
                // The body (compressed or gathered plain) is sealed into the
                // seal buffer at the offset the framing puts it.
                const uint32_t body = Seal_FragmentsLength(m_buffers + 1, bufferCount - 1);
                // The 28 bytes kept free under an MTU of at most 8000 leave room.
                assert(Seal_SealedLength(body) <= kReceiveBufferSize - kHeaderSize);
                if (Seal_SealedLength(body) > kReceiveBufferSize - kHeaderSize) continue;
                SealGatherCursor cursor;
                uint8_t* at = m_sealData + 6 + Seal_PadCount(body);
                Seal_GatherFragments(m_buffers + 1, bufferCount - 1, cursor, at, body);
                uint32_t sealedLength = 0;
                Seal_Encrypt(m_sealData, at, body, sealedLength, peer.sessionKey);
                m_header[1] |= kHeaderFlagSealed;
                m_buffers[1] = SendBuffer{sealedLength, m_sealData};
                bufferCount = 2;
            }
            const int32_t sent = SendDatagram(peer.address, m_buffers, bufferCount);
            // Unreliable commands are never sent again, so they are released whether or not the
            // send worked. This comes before the error return so that a failure leaves none
            // behind.
            while (!peer.sentUnreliableCommands.Empty()) {
                auto* command = FromNode<OutgoingCommand>(peer.sentUnreliableCommands.Front());
                ListRemove(&command->link);
                Packet::Release(command->packet);
                FreeOutgoingCommand(command);
            }
            if (sent < 0) return -2;
            CountWindow(peer.sendWindowStart, peer.bytesSentWindow, peer.bytesPerSecondOut, serviceTime,
                        uint32_t(sent));
            peer.totalBytesSent += uint32_t(sent);
            totalSent += uint32_t(sent);
            total += sent;
        }
    }
    return total;
}

// ---- bandwidth ---------------------------------------------------------------------------------------

void Host::BandwidthThrottle() {
    const uint32_t now = Time();
    const uint32_t elapsed = now - bandwidthThrottleEpoch;
    uint32_t peersRemaining = 0;
    uint64_t dataTotal = 0;
    for (uint32_t i = 0; i < peerCount; ++i) {
        if (peers[i].state != PeerState::Connected) continue;
        ++peersRemaining;
        dataTotal += peers[i].outgoingDataTotal;
    }
    if (peersRemaining == 0) return;
    // Zero means unlimited, expressed as the largest 32-bit value. The 64-bit product keeps a high
    // rate times a long interval from overflowing.
    uint64_t bandwidth = outgoingBandwidth == 0 ? 0xFFFFFFFFu : uint64_t(outgoingBandwidth) * elapsed / 1000;
    uint64_t throttle = kThrottleScale;
    bool needsAdjustment = true;
    while (peersRemaining > 0 && needsAdjustment) {
        needsAdjustment = false;
        throttle = dataTotal < bandwidth
                       ? kThrottleScale
                       : (dataTotal > 0 ? bandwidth * kThrottleScale / dataTotal : kThrottleScale);
        for (uint32_t i = 0; i < peerCount; ++i) {
            Peer& peer = peers[i];
            if (peer.state != PeerState::Connected || peer.incomingBandwidth == 0 ||
                peer.outgoingBandwidthThrottleEpoch == now)
                continue;
            const uint64_t peerBandwidth = uint64_t(peer.incomingBandwidth) * elapsed / 1000;
            if (throttle * peer.outgoingDataTotal / kThrottleScale <= peerBandwidth) continue;
            const uint64_t limit =
                peer.outgoingDataTotal > 0 ? peerBandwidth * kThrottleScale / peer.outgoingDataTotal : 1;
            // The lower bound of 1 keeps a slow peer from being throttled to nothing.
            peer.packetThrottleLimit = uint32_t(std::clamp<uint64_t>(limit, 1, kThrottleScale));
            peer.packetThrottle = std::min(peer.packetThrottle, peer.packetThrottleLimit);
            // Stamping the epoch with `now` marks the peer as settled for this run, so neither
            // later rounds nor the shared limit below touch it again.
            peer.outgoingBandwidthThrottleEpoch = now;
            needsAdjustment = true;
            --peersRemaining;
            bandwidth -= std::min(bandwidth, peerBandwidth);
            dataTotal -= std::min<uint64_t>(dataTotal, peerBandwidth);
        }
    }
    if (peersRemaining > 0) {
        for (uint32_t i = 0; i < peerCount; ++i) {
            Peer& peer = peers[i];
            if (peer.state != PeerState::Connected || peer.outgoingBandwidthThrottleEpoch == now) continue;
            peer.packetThrottleLimit = uint32_t(std::min<uint64_t>(throttle, kThrottleScale));
            peer.packetThrottle = std::min(peer.packetThrottle, peer.packetThrottleLimit);
        }
    }
    // Set when a peer connects or disconnects, since incoming shares depend on who is present. The
    // outcome is queued to each connected peer as a command that must be acknowledged.
    if (recalculateBandwidthLimits) {
        recalculateBandwidthLimits = 0;
        uint32_t remaining = 0;
        for (uint32_t i = 0; i < peerCount; ++i)
            if (peers[i].state == PeerState::Connected) ++remaining;
        uint64_t remainingBandwidth = incomingBandwidth;
        uint32_t limit = 0;
        if (incomingBandwidth != 0) {
            bool settled = true;
            while (remaining > 0 && settled) {
                settled = false;
                limit = uint32_t(remainingBandwidth / remaining);
                for (uint32_t i = 0; i < peerCount; ++i) {
                    Peer& peer = peers[i];
                    if (peer.state != PeerState::Connected || peer.incomingBandwidthThrottleEpoch == now)
                        continue;
                    if (peer.outgoingBandwidth != 0 && peer.outgoingBandwidth < limit) continue;
                    peer.incomingBandwidthThrottleEpoch = now;
                    settled = true;
                    --remaining;
                    remainingBandwidth -= std::min<uint64_t>(remainingBandwidth, peer.outgoingBandwidth);
                    if (remaining == 0) break;
                }
            }
        }
        for (uint32_t i = 0; i < peerCount; ++i) {
            Peer& peer = peers[i];
            if (peer.state != PeerState::Connected) continue;
            uint8_t command[kMaxCommandSize] = {kCommandBandwidthLimit | kCommandFlagAcknowledge,
                                                kConnectionChannel};
            Put32(command + 4, peer.incomingBandwidthThrottleEpoch == now ? peer.outgoingBandwidth : limit);
            Put32(command + 8, outgoingBandwidth);
            peer.QueueOutgoingCommand(command, nullptr, 0, 0);
        }
    }
    bandwidthThrottleEpoch = now;
    // Both totals restart together with the epoch, so the next run compares one interval's traffic
    // with the bandwidth of that same interval.
    for (uint32_t i = 0; i < peerCount; ++i) peers[i].incomingDataTotal = peers[i].outgoingDataTotal = 0;
}

// ---- security ----------------------------------------------------------------------------------------

bool Host::EnableSecurity() {
    KeyPair key;
    bool good = false;
    for (int attempt = 0; attempt < 16 && !good; ++attempt) good = key.Generate();
    if (!good) return false;
    publicExponent = key.exponent[0];
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b) publicModulus[4 * i + b] = uint8_t(key.modulus[i] >> (8 * b));
    std::memcpy(privatePrimes, key.primes, sizeof privatePrimes);
    key.Clear();
    keyPairPresent = 1;
    sealingEnabled = 1;
    return true;
}

// ---- compression tables ------------------------------------------------------------------------------

bool Host::SetCompressionTables(const uint32_t receiveFrequencies[256], const uint32_t sendFrequencies[256]) {
    for (uint32_t i = 0; i < peerCount; ++i)
        if (peers[i].state == PeerState::Connected) return false;
    Huffman_BuildTree(m_receiveTree, receiveFrequencies);
    Huffman_BuildTree(m_sendTree, sendFrequencies);
    return true;
}

void Host::DumpByteFrequencies(std::string* out) const {
    for (const uint32_t* table : {receivedByteFrequencies, sentByteFrequencies}) {
        for (int row = 0; row < 16; ++row) {
            // The widest entry is 12 characters, for a full 32-bit value, so a row needs at most
            // 192 of the 257 bytes and `used` cannot run past the end.
            char line[16 * 16 + 1];
            int used = 0;
            for (int column = 0; column < 16; ++column)
                used += std::snprintf(line + used, sizeof line - size_t(used), "0x%04x, ",
                                      table[row * 16 + column]);
            if (out != nullptr) {
                out->append(line, size_t(used));
                out->push_back('\n');
            } else {
                kyv::ConsolePrint("%s\n", line);
            }
        }
    }
}

void Host::SetSendDropForTest(uint32_t percent, uint32_t seed) {
    m_dropPercent = percent;
    // The generator in SendDatagram works by shifts and exclusive-or, which never leave zero: a
    // zero state would give 0 each time and drop every datagram. The same seed repeats the same
    // pattern of losses.
    m_dropState = seed != 0 ? seed : 1;
}

} // namespace kyvNet
