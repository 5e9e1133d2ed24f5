// The transport's receive side: taking a datagram apart and the command
// handlers, the handshake among them.
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/Cvar.h"
#include "net/KeyPair.h"
#include "net/Md5.h"
#include "net/NetRandom.h"
#include "net/Seal.h"
#include "net/Transport.h"
#include "net/TransportInternal.h"

namespace kyvNet {

using namespace detail;

namespace {
// Clamps before narrowing to 16 bits, so an out-of-range offer lands on the nearer limit: 0 gives
// kMinMtu.
uint16_t ClampMtu(uint32_t value) {
    return uint16_t(std::clamp(value, kMinMtu, kMaxMtu));
}
} // namespace

// Fills the same buffer and fields that ProcessDatagram reads, then runs it. Input longer than
// kReceiveBufferSize is cut to that size.
bool Host::ReceiveDatagramForTest(const void* data, uint32_t length, const Address& from, EventList& events) {
    receivedDataLength = std::min(length, kReceiveBufferSize);
    if (receivedDataLength > 0) std::memcpy(m_packetData, data, receivedDataLength);
    receivedAddress = from;
    return ProcessDatagram(events);
}

// Works in place on m_packetData: check the header, open the seal, decompress, then hand each
// command to its handler. The result is true only when an event was appended, so a datagram that
// was accepted but raised no event also returns false.
bool Host::ProcessDatagram(EventList& events) {
    const size_t eventsBefore = events.Size();
    uint32_t length = std::min(receivedDataLength, kReceiveBufferSize);
    // Counted before any check, so dropped datagrams are in the total too.
    totalReceived += length;
    if (length < kHeaderSize) return false;
    uint8_t* data = m_packetData;
    const uint8_t peerId = data[0];
    const uint8_t flags = data[1];
    const uint32_t sentTime = Get32(data + 2);
    // Low byte first, unlike the big-endian time before it: the bytes 34 12 read as 0x1234.
    const uint16_t sessionId = uint16_t(data[6] | (data[7] << 8));
    Peer* peer = nullptr;
    if (peerId != kNoPeerId) {
        if (peerId >= peerCount) return false;
        peer = &peers[peerId];
        if (peer->state == PeerState::Disconnected || peer->state == PeerState::Zombie) return false;
        // Only the host is compared, and a peer whose host is 0xFFFFFFFF takes a reply from any
        // host. The whole received address is then stored, so a new port is followed from here on.
        if (receivedAddress.host != peer->address.host && peer->address.host != 0xFFFFFFFFu) return false;
        if (sessionId != peer->sessionId) return false;
        peer->address = receivedAddress;
        CountWindow(peer->receiveWindowStart, peer->bytesReceivedWindow, peer->bytesPerSecondIn, serviceTime,
                    length);
        peer->totalBytesReceived += length;
    }
    // A sealed body opens only for a sealed peer; a sealed peer past the
    // handshake takes nothing unsealed (anyone could have sent it).
    if (flags & kHeaderFlagSealed) {
        if (peer == nullptr || !peer->sealed) return false;
        uint32_t opened = 0;
        // Opens the body over itself. The plain length comes back in opened, and later steps must
        // use the length derived from it, not the received one.
        if (!Seal_Decrypt(data + kHeaderSize, length - kHeaderSize, data + kHeaderSize, opened,
                          peer->sessionKey))
            return false;
        length = opened + kHeaderSize;
        // Only the server, once it took the security block, seals with this
        // key: a client still waiting for the block's acknowledgement (it may
        // have been lost, and the server drops the unsealed resends) is
        // connected now.
        if (peer->state == PeerState::ConnectionPending) NotifyConnect(*peer, &events);
    } else if (peer != nullptr && SealsTraffic(*peer)) {
        return false;
    }
    // Runs after the seal is opened, so a datagram with both flags was compressed first and sealed
    // second. The output goes to m_compressor and is copied back, because the input still occupies
    // the packet buffer while it is read.
    if (flags & kHeaderFlagCompressed) {
        if (m_receiveTree.IsEmpty()) return false;
        BitStream reader(data + kHeaderSize, length - kHeaderSize);
        m_compressor.Reset();
        if (!Huffman_Decode(reader, m_receiveTree, m_compressor, kReceiveBufferSize - kHeaderSize))
            return false;
        // The length is divided down to whole bytes: 800 gives 100, and a remainder below 8 is
        // dropped.
        const uint32_t decoded = uint32_t(m_compressor.GetLength()) / 8;
        // Keeps header plus decoded body inside m_packetData for the copy below.
        if (decoded > kReceiveBufferSize - kHeaderSize) return false;
        UpdateRatios(receivedStats, length - kHeaderSize, decoded, true, totalReceived);
        std::memcpy(data + kHeaderSize, m_compressor.GetData(), decoded);
        length = decoded + kHeaderSize;
    }
    if (g_netGatherByteFreq.GetInt() != 0)
        for (uint32_t k = kHeaderSize; k < length; ++k) ++receivedByteFrequencies[data[k]];
    // Counts the length after opening and decompressing, whereas totalBytesReceived above took the
    // length as it arrived.
    if (peer != nullptr) peer->incomingDataTotal += length;
    // The send handlers measure their data against this field, so it must hold the final length
    // before the first handler runs.
    receivedDataLength = length;

    uint32_t cursor = kHeaderSize;
    // Four bytes are the least a command can be looked at with: number and flags, channel, and a
    // 16-bit sequence number.
    while (cursor + 4 <= length) {
        const uint8_t* command = data + cursor;
        const uint8_t number = command[0] & kCommandMask;
        // An unknown number has no known size, so the next command cannot be found and the rest is
        // dropped. Commands handled before it keep their effect.
        if (number == 0 || number >= kCommandCount) break;
        const uint32_t size = kCommandSizes[number];
        if (size > length - cursor) break;
        // Without a peer only a connect is let through. HandleConnect then sets peer, so commands
        // after it in the same datagram run against the new slot.
        if (peer == nullptr && number != kCommandConnect) break;
        // Steps over the fixed part before the call. Handlers of commands with data get the cursor
        // by reference and move it past that data too.
        cursor += size;
        const int32_t result = (this->*m_handlers[number])(&events, peer, command, cursor);
        // A handler's 0 means no acknowledgement, not that parsing stops: the loop goes on with
        // the next command.
        if (peer == nullptr || result == 0 || !(command[0] & kCommandFlagAcknowledge)) continue;
        // A peer the handler reset (disconnect) takes no acknowledgement.
        if (peer->state == PeerState::Disconnected || peer->state == PeerState::Disconnecting) continue;
        // Once the peer's disconnect has been taken, only that disconnect is still acknowledged.
        if (peer->state == PeerState::AcknowledgingDisconnect && number != kCommandDisconnect) continue;
        // The datagram's sent time goes along with the acknowledgement; HandleAcknowledge measures
        // the round trip from such an echoed time.
        peer->QueueAcknowledgement(command, sentTime);
    }
    return events.Size() > eventsBefore;
}

// ---- handlers ----------------------------------------------------------------------------------------

int32_t Host::HandleAcknowledge(EventList* events, Peer*& peer, const uint8_t* command, uint32_t&) {
    const uint32_t receivedSentTime = Get32(command + 4);
    const uint16_t receivedReliableSequenceNumber = Get16(command + 8);
    // A sent time ahead of our clock cannot give a round trip, so it is ignored before anything in
    // the peer changes.
    if (TimeBefore(serviceTime, receivedSentTime)) return 0;
    peer->lastReceiveTime = serviceTime;
    peer->earliestTimeout = 0;
    const uint32_t rtt = TimeDifference(serviceTime, receivedSentTime);
    // The clock offset is taken only from the fastest sample so far, where the midpoint of the
    // trip is the best guess of when the other end sent its answer. Sent at 1000 and answered at
    // 1040, the midpoint is 1020; a header time of 5020 then gives an offset of 4000. The 64-bit
    // sum keeps the two times from overflowing.
    if (rtt < peer->lowestRoundTripSample) {
        peer->lowestRoundTripSample = rtt;
        const uint32_t headerSentTime = Get32(m_packetData + 2);
        peer->remoteClockOffset =
            int32_t(headerSentTime - uint32_t((uint64_t(receivedSentTime) + Time()) >> 1));
    }
    // Gets the raw sample before the averages below move towards it.
    peer->Throttle(rtt);
    // Smoothing in integers: the mean moves an eighth of the way to the sample, and the variance
    // keeps three quarters and gains a quarter of the remaining distance. With mean 100, variance
    // 20 and a sample of 180, the variance drops to 15, the mean becomes 110 and the variance 15 +
    // 17 = 32. The two branches keep the unsigned subtractions from going below zero.
    peer->roundTripTimeVariance -= peer->roundTripTimeVariance >> 2;
    if (rtt < peer->roundTripTime) {
        peer->roundTripTime -= (peer->roundTripTime - rtt) >> 3;
        peer->roundTripTimeVariance += (peer->roundTripTime - rtt) >> 2;
    } else {
        peer->roundTripTime += (rtt - peer->roundTripTime) >> 3;
        peer->roundTripTimeVariance += (rtt - peer->roundTripTime) >> 2;
    }
    peer->lowestRoundTripTime = std::min(peer->lowestRoundTripTime, peer->roundTripTime);
    peer->highestRoundTripTimeVariance =
        std::max(peer->highestRoundTripTimeVariance, peer->roundTripTimeVariance);
    // At the end of each throttle interval the lowest mean and highest variance seen in it are
    // kept as the last values, and tracking restarts from the current ones. An epoch of 0 means no
    // interval has begun.
    if (peer->packetThrottleEpoch == 0 ||
        TimeDifference(serviceTime, peer->packetThrottleEpoch) >= peer->packetThrottleInterval) {
        peer->lastRoundTripTime = peer->lowestRoundTripTime;
        peer->lastRoundTripTimeVariance = peer->highestRoundTripTimeVariance;
        peer->lowestRoundTripTime = peer->roundTripTime;
        peer->highestRoundTripTimeVariance = peer->roundTripTimeVariance;
        peer->packetThrottleEpoch = serviceTime;
    }
    // The number of the command that was acknowledged decides the state change: a pending
    // connection completes only on its security block, and a disconnecting peer finishes only on
    // its disconnect.
    const uint8_t removed = peer->RemoveSentReliableCommand(receivedReliableSequenceNumber, command[1]);
    if (peer->state == PeerState::ConnectionPending) {
        if (removed != kCommandSecurityBlock) return 0;
        NotifyConnect(*peer, events);
    } else if (peer->state == PeerState::Disconnecting) {
        if (removed != kCommandDisconnect) return 0;
        NotifyDisconnect(*peer, events);
    }
    return 1;
}

// Writes 36 bytes: the exponent in the first four, low byte first, then the modulus. With sealing
// off they stay zero, which WriteSessionSecret recognises by the even exponent.
void Host::WriteOfferedKey(uint8_t* exponentAndModulus) const {
    std::memset(exponentAndModulus, 0, 36);
    if (!sealingEnabled) return;
    for (int b = 0; b < 4; ++b) exponentAndModulus[b] = uint8_t(publicExponent >> (8 * b));
    std::memcpy(exponentAndModulus + 4, publicModulus, 32);
}

namespace {
// Eight random words below the modulus: drawn with no more bits
// than the modulus has until one is below it (fewer than two draws on
// average); the remainder after 64 draws that all missed.
void SecretBelow(const uint32_t modulus[8], uint32_t secret[8]) {
    // Finds the highest word in use; words run from least to most significant.
    int top = 7;
    while (top > 0 && modulus[top] == 0) --top;
    // Covers just the bits the top word uses: 0x00012345 has 15 leading zeros, so the mask is
    // 0x0001FFFF. The modulus must not be zero, or the shift would be by 32; the caller turns away
    // even ones.
    const uint32_t mask = 0xFFFFFFFFu >> std::countl_zero(modulus[top]);
    for (int draw = 0; draw < 64; ++draw) {
        for (int i = 0; i < 8; ++i) secret[i] = i < top ? Random32() : (i == top ? Random32() & mask : 0);
        if (keymath::Compare(secret, modulus, 8) < 0) return;
    }
    keymath::DivMod(secret, 8, modulus, 8, nullptr, secret);
}
} // namespace

// Client half of the key agreement: draws a secret, encrypts it with the key offered in the verify
// connect and derives the session key. TakeSessionSecret must mirror its byte order and mixing
// exactly.
void Host::WriteSessionSecret(Peer& peer, const uint8_t* verifyConnect, uint8_t* secretOut) const {
    std::memset(secretOut, 0, 32);
    const uint32_t exponent = uint32_t(verifyConnect[30]) | (uint32_t(verifyConnect[31]) << 8) |
                              (uint32_t(verifyConnect[32]) << 16) | (uint32_t(verifyConnect[33]) << 24);
    const uint8_t* modulus = verifyConnect + 34;
    // No usable key was offered, which includes the all-zero offer of a server that does not seal.
    // The secret field stays zero and the peer stays unsealed, but the handshake goes on.
    if ((exponent & 1) == 0 || (modulus[0] & 1) == 0) return;
    KeyPair key;
    key.SetPublic(exponent, modulus);
    // A secret at or above the modulus would come back reduced and the two
    // ends would derive different keys.
    uint32_t secret[8];
    SecretBelow(key.modulus, secret);
    uint8_t block[32];
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b) block[4 * i + b] = uint8_t(secret[i] >> (8 * b));
    key.Encrypt(block, secretOut);
    // Each key word is a secret word xored with one of the first eight digest bytes.
    // HandleVerifyConnect copies the same digest to offset 4 of the security block, where the
    // server reads it.
    for (int i = 0; i < 8; ++i) peer.sessionKey[i] = uint32_t(verifyConnect[66 + i]) ^ secret[i];
    peer.sealed = 1;
    std::memset(secret, 0, sizeof secret);
    std::memset(block, 0, sizeof block);
}

// Server half of the key agreement: decrypts the secret at offset 20 and mixes it with the digest
// at offset 4. When sealing is off or decryption fails, the peer is left as it was.
void Host::TakeSessionSecret(Peer& peer, const uint8_t* securityBlock) const {
    if (!sealingEnabled) return;
    KeyPair key;
    key.FromPrimes(privatePrimes[0], privatePrimes[1]);
    uint8_t block[32];
    if (!key.Decrypt(securityBlock + 20, block)) return;
    for (int i = 0; i < 8; ++i) {
        const uint32_t word = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) |
                              (uint32_t(block[4 * i + 2]) << 16) | (uint32_t(block[4 * i + 3]) << 24);
        peer.sessionKey[i] = uint32_t(securityBlock[4 + i]) ^ word;
    }
    peer.sealed = 1;
    key.Clear();
    std::memset(block, 0, sizeof block);
}

// Binds the random challenge to the peer's address and port. The digest is computed anew when the
// security block arrives, not stored, so address and challenge must still be those HandleConnect
// used.
void Host::ChallengeDigest(const Peer& peer, uint8_t out[16]) const {
    uint8_t bytes[4 + 2 + 64];
    std::memcpy(bytes, &peer.address.host, 4);
    bytes[4] = uint8_t(peer.address.port);
    bytes[5] = uint8_t(peer.address.port >> 8);
    std::memcpy(bytes + 6, peer.challenge, 64);
    Md5Digest(bytes, sizeof bytes, out);
}

namespace {
// Both ends run this over the same challenge digest, so equal results mean equal passwords without
// the password being sent. A null password adds nothing to the hash.
void ResponseDigest(const uint8_t challengeDigest[16], uint8_t out[16]) {
    Md5 md5;
    md5.Init();
    md5.Update(challengeDigest, 16);
    const char* password = g_netPassword.GetString();
    if (password != nullptr) md5.Update(password, std::strlen(password));
    md5.Final(out);
}
} // namespace

int32_t Host::HandleConnect(EventList*, Peer*& peer, const uint8_t* command, uint32_t&) {
    // Cleared first so that a refused connect is not acknowledged. It also ends the use of a peer
    // the header may have named for the rest of the datagram.
    peer = nullptr;
    if (refuseConnections) return 0;
    const uint32_t channelCount = command[9];
    if (channelCount < 1 || channelCount > kMaxChannels) return 0;
    const uint16_t sessionId = Get16(command + 30);
    Peer* free = nullptr;
    // The scan goes through all slots even after a free one is found: a session id already in use
    // marks a repeated connect, which must not take a second slot.
    for (uint32_t i = 0; i < peerCount; ++i) {
        if (peers[i].state != PeerState::Disconnected) {
            if (peers[i].sessionId == sessionId) return 0;
        } else if (free == nullptr) {
            free = &peers[i];
        }
    }
    if (free == nullptr) return 0;
    Peer& p = *free;
    p.ResetQueues();
    p.state = PeerState::AcknowledgingConnect;
    p.sessionId = sessionId;
    p.address = receivedAddress;
    p.outgoingPeerId = command[4];
    p.incomingBandwidth = Get32(command + 10);
    p.outgoingBandwidth = Get32(command + 14);
    p.packetThrottleInterval = Get32(command + 18);
    p.packetThrottleAcceleration = Get32(command + 22);
    p.packetThrottleDeceleration = Get32(command + 26);
    p.channelCount = channelCount;
    p.mtu = ClampMtu(Get16(command + 5));
    // Limits what we send to this peer. A bandwidth of 0 on either side sets no limit, so the
    // largest window is used.
    if (outgoingBandwidth == 0 || p.incomingBandwidth == 0)
        p.windowSize = uint16_t(kMaxWindowSize);
    else
        p.windowSize = uint16_t(WindowSizeForBandwidth(std::min(outgoingBandwidth, p.incomingBandwidth)));
    // The window offered to the client for its own sending: the smaller of what our incoming
    // bandwidth allows and what it asked for, kept within the limits.
    uint32_t window = WindowSizeForBandwidth(incomingBandwidth);
    window = std::min<uint32_t>(window, Get16(command + 7));
    window = std::clamp(window, kMinWindowSize, kMaxWindowSize);
    for (int i = 0; i < 16; ++i) {
        const uint32_t word = Random32();
        std::memcpy(p.challenge + 4 * i, &word, 4);
    }
    // The offsets are shared with HandleVerifyConnect and WriteSessionSecret: the key offer fills
    // bytes 30 to 65 and the challenge digest 66 to 81.
    uint8_t verify[kMaxCommandSize] = {};
    verify[0] = kCommandVerifyConnect | kCommandFlagAcknowledge;
    verify[1] = kConnectionChannel;
    verify[4] = p.incomingPeerId;
    Put16(verify + 5, p.mtu);
    Put16(verify + 7, uint16_t(window));
    verify[9] = uint8_t(channelCount);
    Put32(verify + 10, incomingBandwidth);
    Put32(verify + 14, outgoingBandwidth);
    Put32(verify + 18, p.packetThrottleInterval);
    Put32(verify + 22, p.packetThrottleAcceleration);
    Put32(verify + 26, p.packetThrottleDeceleration);
    WriteOfferedKey(verify + 30);
    ChallengeDigest(p, verify + 66);
    p.QueueOutgoingCommand(verify, nullptr, 0, 0);
    // Lets ProcessDatagram acknowledge the connect on the new peer.
    peer = &p;
    return 1;
}

int32_t Host::HandleVerifyConnect(EventList*, Peer*& peer, const uint8_t* command, uint32_t&) {
    Peer& p = *peer;
    // A resent verify connect (our acknowledgement was lost) is acknowledged
    // again; otherwise it would stay unacknowledged on the server until the
    // connection times out.
    if (p.state == PeerState::ConnectionPending || p.state == PeerState::Connected) return 1;
    if (p.state != PeerState::Connecting) return 0;
    // The server must return the channel count and throttle settings unchanged. On a mismatch the
    // peer becomes a zombie, and ProcessDatagram drops its later datagrams.
    if (command[9] != p.channelCount || Get32(command + 18) != p.packetThrottleInterval ||
        Get32(command + 22) != p.packetThrottleAcceleration ||
        Get32(command + 26) != p.packetThrottleDeceleration) {
        p.state = PeerState::Zombie;
        return 0;
    }
    // This answer also stands for the acknowledgement of our connect, which was reliable command 1
    // on the connection channel, so it is not sent again.
    p.RemoveSentReliableCommand(1, kConnectionChannel);
    p.outgoingPeerId = command[4];
    const uint16_t offeredMtu = ClampMtu(Get16(command + 5));
    // MTU and window may only shrink here: the lower of both ends' values wins.
    if (offeredMtu < p.mtu) p.mtu = offeredMtu;
    const uint16_t offeredWindow = Get16(command + 7);
    if (offeredWindow < p.windowSize) p.windowSize = offeredWindow;
    p.incomingBandwidth = Get32(command + 10);
    p.outgoingBandwidth = Get32(command + 14);
    p.state = PeerState::ConnectionPending;
    uint8_t block[kMaxCommandSize] = {};
    block[0] = kCommandSecurityBlock | kCommandFlagAcknowledge;
    block[1] = kConnectionChannel;
    // The security block holds the server's digest at 4, the encrypted secret at 20 and the
    // password response at 52. The digest must be in place before ResponseDigest reads it.
    std::memcpy(block + 4, command + 66, 16);
    WriteSessionSecret(p, command, block + 20);
    ResponseDigest(block + 4, block + 52);
    p.QueueOutgoingCommand(block, nullptr, 0, 0);
    return 1;
}

int32_t Host::HandleSecurityBlock(EventList* events, Peer*& peer, const uint8_t* command, uint32_t&) {
    Peer& p = *peer;
    if (p.state != PeerState::AcknowledgingConnect && p.state != PeerState::Connected) return 0;
    uint8_t expected[16];
    ChallengeDigest(p, expected);
    uint8_t response[16];
    ResponseDigest(command + 4, response);
    // The first comparison shows that the client received our verify connect, the second that it
    // hashed the same password.
    const bool match =
        std::memcmp(expected, command + 4, 16) == 0 && std::memcmp(response, command + 52, 16) == 0;
    // A resent block (the client missed our acknowledgement) is acknowledged
    // again, or the client would never leave connection pending.
    if (p.state == PeerState::Connected) return match ? 1 : 0;
    if (!match) {
        p.Disconnect(0);
        return 0;
    }
    // The key must be in the peer before it becomes connected, because SealsTraffic applies from
    // that state on.
    TakeSessionSecret(p, command);
    NotifyConnect(p, events);
    return 1;
}

int32_t Host::HandleDisconnect(EventList* events, Peer*& peer, const uint8_t* command, uint32_t&) {
    Peer& p = *peer;
    // Read before the reset, since the branches below depend on the state the peer was in.
    const PeerState state = p.state;
    p.ResetQueues();
    if (state == PeerState::Connected) {
        // For a connected peer no event is appended here; the sender's value is kept in eventData.
        // If an acknowledgement was asked for, the slot stays alive to send it.
        p.state =
            (command[0] & kCommandFlagAcknowledge) ? PeerState::AcknowledgingDisconnect : PeerState::Zombie;
        p.eventData = Get32(command + 4);
        return 1;
    }
    if (state == PeerState::AcknowledgingConnect || state == PeerState::ConnectionPending)
        recalculateBandwidthLimits = 1;
    // The other states report at once. The event is built before Reset because it reads the peer's
    // eventData.
    if (events != nullptr)
        events->Append(Event{kEventDisconnect, &p, kConnectionChannel, p.eventData, nullptr});
    p.Reset();
    return 1;
}

int32_t Host::HandlePing(EventList*, Peer*&, const uint8_t*, uint32_t&) {
    // The 1 is all a ping needs: ProcessDatagram queues the acknowledgement, from which the sender
    // gets a round-trip sample.
    return 1;
}

namespace {
// The data after a command: moves the cursor past it; false when it runs
// past the datagram.
bool TakeData(uint32_t& cursor, uint32_t dataLength, uint32_t length, uint32_t& start) {
    start = cursor;
    // Compares with the bytes left instead of adding, so nothing can overflow. With cursor 100 and
    // length 120, 30 bytes do not fit, and the cursor becomes 121, which ends the command loop.
    if (dataLength > length - std::min(cursor, length)) {
        cursor = length + 1; // nothing after it is read
        return false;
    }
    cursor += dataLength;
    return true;
}
} // namespace

int32_t Host::HandleSendReliable(EventList*, Peer*& peer, const uint8_t* command, uint32_t& cursor) {
    uint32_t start = 0;
    // The data is skipped before the other checks, so a refused command still leaves the cursor at
    // the next one.
    if (!TakeData(cursor, Get16(command + 4), receivedDataLength, start)) return 0;
    const uint8_t channelId = command[1];
    if (channelId >= peer->channelCount || peer->state != PeerState::Connected) return 0;
    Packet* packet = Packet::Create(m_packetData + start, Get16(command + 4), kPacketFlagReliable);
    if (packet == nullptr) return 0;
    // Acknowledged even when nothing was queued; only queued commands are counted.
    if (peer->QueueIncomingCommand(kCommandSendReliable, channelId, Get16(command + 2), 0, packet, 0) !=
        nullptr)
        ++peer->dataCommandsReceived;
    return 1;
}

int32_t Host::HandleSendUnreliable(EventList*, Peer*& peer, const uint8_t* command, uint32_t& cursor) {
    uint32_t start = 0;
    if (!TakeData(cursor, Get16(command + 4), receivedDataLength, start)) return 0;
    const uint8_t channelId = command[1];
    if (channelId >= peer->channelCount || peer->state != PeerState::Connected) return 0;
    Packet* packet = Packet::Create(m_packetData + start, Get16(command + 4), 0);
    if (packet == nullptr) return 0;
    // An unreliable command carries two numbers, the one at offset 2 and its own at offset 6.
    // Unlike the reliable case, one that was not queued returns 0.
    if (peer->QueueIncomingCommand(kCommandSendUnreliable, channelId, Get16(command + 2), Get16(command + 6),
                                   packet, 0) == nullptr)
        return 0;
    ++peer->dataCommandsReceived;
    return 1;
}

int32_t Host::HandleSendUnsequenced(EventList*, Peer*& peer, const uint8_t* command, uint32_t& cursor) {
    uint32_t start = 0;
    if (!TakeData(cursor, Get16(command + 4), receivedDataLength, start)) return 0;
    const uint8_t channelId = command[1];
    Peer& p = *peer;
    if (channelId >= p.channelCount || p.state != PeerState::Connected) return 0;
    const uint16_t group = Get16(command + 6);
    const uint32_t index = group % 128;
    // A 128-bit map marks the groups seen from a base that is a multiple of 128. With base 256,
    // group 300 is bit 44, while group 400 is past the end, so the base moves to 384 and the map
    // is cleared. The second test catches wrap-around, where a small number after a base above
    // 0xEFFF is newer. Groups below the base or already marked are refused.
    if (uint32_t(group) >= uint32_t(p.incomingUnsequencedGroup) + 128 ||
        (p.incomingUnsequencedGroup > 0xEFFF && group < 0x1000)) {
        p.incomingUnsequencedGroup = uint16_t(group - index);
        std::memset(p.unsequencedWindow, 0, sizeof p.unsequencedWindow);
    } else if (group < p.incomingUnsequencedGroup ||
               (p.unsequencedWindow[index / 32] & (1u << (index % 32)))) {
        return 0;
    }
    Packet* packet = Packet::Create(m_packetData + start, Get16(command + 4), kPacketFlagUnsequenced);
    if (packet == nullptr) return 0;
    // Marked only once the packet exists, so a failed allocation does not make a later copy look
    // like a duplicate.
    p.unsequencedWindow[index / 32] |= 1u << (index % 32);
    if (p.QueueIncomingCommand(kCommandSendUnsequenced, channelId, 0, 0, packet, 0) == nullptr) return 0;
    ++p.dataCommandsReceived;
    return 1;
}

int32_t Host::HandleSendFragment(EventList*, Peer*& peer, const uint8_t* command, uint32_t& cursor) {
    const uint32_t dataLength = Get16(command + 4);
    uint32_t start = 0;
    if (!TakeData(cursor, dataLength, receivedDataLength, start)) return 0;
    const uint8_t channelId = command[1];
    Peer& p = *peer;
    if (channelId >= p.channelCount || p.state != PeerState::Connected) return 0;
    const uint32_t fragmentCount = Get32(command + 6);
    const uint32_t fragmentNumber = Get32(command + 10);
    const uint32_t totalLength = Get32(command + 14);
    const uint32_t fragmentOffset = Get32(command + 18);
    const uint16_t startSequenceNumber = Get16(command + 22);
    // These bounds keep the copy at the end inside the assembled packet. For a total of 3000 and
    // offset 2800, 200 bytes fit and 201 are refused; the 64-bit sum cannot wrap.
    if (fragmentCount == 0 || fragmentCount > kMaxFragments || fragmentNumber >= fragmentCount ||
        totalLength == 0 || totalLength > 65535 || fragmentOffset >= totalLength ||
        uint64_t(fragmentOffset) + dataLength > totalLength)
        return 0;
    Channel& channel = p.channels[channelId];
    // A fragment of a packet delivered already is acknowledged again, so
    // that the sender stops resending it.
    if (!SequenceAfter(startSequenceNumber, channel.incomingReliableSequenceNumber)) return 1;
    IncomingCommand* entry = nullptr;
    for (ListNode* node = channel.incomingReliableCommands.Begin();
         node != channel.incomingReliableCommands.End(); node = node->next) {
        auto* candidate = FromNode<IncomingCommand>(node);
        if (candidate->command == kCommandSendFragment &&
            candidate->startSequenceNumber == startSequenceNumber) {
            entry = candidate;
            break;
        }
    }
    if (entry != nullptr) {
        // The first fragment to arrive fixed the packet's size and the fragment count, so later
        // ones must agree with both.
        if (entry->packet->dataLength != totalLength || entry->fragmentCount != fragmentCount) return 0;
    } else {
        // Room for the whole packet is made on whichever fragment comes first; the others fill in
        // their parts in any order.
        Packet* packet = Packet::Create(nullptr, totalLength, kPacketFlagReliable);
        if (packet == nullptr) return 0;
        entry = p.QueueIncomingCommand(kCommandSendFragment, channelId, startSequenceNumber, 0, packet,
                                       fragmentCount);
        if (entry == nullptr) return 0;
        ++p.dataCommandsReceived;
    }
    // One bit per fragment: number 37 is bit 5 of word 1.
    uint32_t& word = entry->fragments[fragmentNumber / 32];
    const uint32_t bit = 1u << (fragmentNumber % 32);
    // A repeated fragment is acknowledged but not counted again, so fragmentsRemaining reaches
    // zero only when every fragment has arrived.
    if (word & bit) return 1;
    --entry->fragmentsRemaining;
    word |= bit;
    std::memcpy(entry->packet->data + fragmentOffset, m_packetData + start, dataLength);
    return 1;
}

int32_t Host::HandleBandwidthLimit(EventList*, Peer*& peer, const uint8_t* command, uint32_t&) {
    Peer& p = *peer;
    p.incomingBandwidth = Get32(command + 4);
    p.outgoingBandwidth = Get32(command + 8);
    // Zero as soon as either side is zero. Both zero give the largest window, just one zero the
    // smallest.
    const uint32_t smaller = std::min(p.incomingBandwidth, outgoingBandwidth);
    if (p.incomingBandwidth == 0 && outgoingBandwidth == 0)
        p.windowSize = uint16_t(kMaxWindowSize);
    else
        p.windowSize = uint16_t(smaller == 0 ? kMinWindowSize : WindowSizeForBandwidth(smaller));
    return 1;
}

int32_t Host::HandleThrottleConfigure(EventList*, Peer*& peer, const uint8_t* command, uint32_t&) {
    // HandleAcknowledge compares against the new interval from the next acknowledgement on; the
    // running epoch is not restarted.
    peer->packetThrottleInterval = Get32(command + 4);
    peer->packetThrottleAcceleration = Get32(command + 8);
    peer->packetThrottleDeceleration = Get32(command + 12);
    return 1;
}

} // namespace kyvNet
