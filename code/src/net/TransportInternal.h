#pragma once
// Shared by the transport's files: big-endian field access, the record
// pools and the sequence-number rules. Main thread only.
#include <algorithm>
#include <cstdint>

#include "net/Transport.h"

namespace kyvNet::detail {

inline uint16_t Get16(const uint8_t* p) {
    return uint16_t((uint32_t(p[0]) << 8) | p[1]);
}
inline uint32_t Get32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Whether sequence number a is after b (within half the number space).
inline bool SequenceAfter(uint16_t a, uint16_t b) {
    return int16_t(uint16_t(a - b)) > 0;
}

Acknowledgement* NewAcknowledgement();
void FreeAcknowledgement(Acknowledgement* record);
IncomingCommand* NewIncomingCommand();
void FreeIncomingCommand(IncomingCommand* record);
OutgoingCommand* NewOutgoingCommand();
void FreeOutgoingCommand(OutgoingCommand* record);

// The previous window's count when more than a second has passed since the
// window started, else the bytes are added to the current one.
inline void CountWindow(uint32_t& windowStart, uint32_t& windowBytes, uint32_t& perSecond, uint32_t now,
                        uint32_t bytes) {
    if (windowStart + 1000 < now) {
        windowStart = now;
        perSecond = windowBytes;
        windowBytes = 0;
    } else {
        windowBytes += bytes;
    }
}

inline void UpdateRatios(CompressionStats& stats, uint32_t compressed, uint32_t plain, bool used,
                         uint64_t directionTotal) {
    if (plain == 0) return;
    stats.lastRatio = float(compressed) / float(plain);
    stats.meanRatio = (stats.lastRatio + stats.meanRatio) / 2.0f;
    stats.highestRatio = std::max(stats.highestRatio, stats.lastRatio);
    if (!used) return;
    stats.lowestRatio = std::min(stats.lowestRatio, stats.lastRatio);
    stats.compressedBytes += compressed;
    stats.compressibleBytes += plain;
    if (directionTotal > 0)
        stats.compressibleRatio = float(double(stats.compressibleBytes) / double(directionTotal));
}

// Whether datagrams to and from the peer travel sealed: a sealed peer from
// the connected state on. A client's peer is sealed while connection pending
// already, but sends unsealed until then: the server can open nothing before
// it has taken the security block.
inline bool SealsTraffic(const Peer& peer) {
    return peer.sealed != 0 && peer.state >= PeerState::Connected && peer.state != PeerState::Zombie;
}

template <typename T> T* FromNode(ListNode* node) {
    return reinterpret_cast<T*>(node); // the link is every record's first member
}

} // namespace kyvNet::detail
