// Fuzz target: whole received datagrams through a transport host's receive
// path into peer 0 of a server host. The first byte picks the peer's state
// (low 3 bits) and whether the host holds the built-in compression tables
// (bit 3); the rest is the datagram as it came off the wire (peer id 0,
// session id 0x1234 reach the peer). After the datagram every channel is
// drained; the peer's counters stay within their bounds.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "net/NetByteFrequencies.h"
#include "net/Transport.h"

namespace fuzz_datagram {

using namespace kyvNet;

Host* MakeHost(Host& host, bool compressed) {
    if (!host.Create(nullptr, 8, 0, 0)) std::abort();
    if (compressed) host.SetCompressionTables(kClientToServerByteFrequencies, kServerToClientByteFrequencies);
    return &host;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (kyv::fuzz::Setup(), Initialize(), true);
    (void)ready;
    static Host plainHost, compressedHost;
    static Host* plain = MakeHost(plainHost, false);
    static Host* compressed = MakeHost(compressedHost, true);
    if (size == 0) return 0;
    Host& host = (data[0] & 8) ? *compressed : *plain;
    Peer& peer = host.peers[0];
    peer.Reset();
    peer.state = PeerState(data[0] & 7);
    peer.channelCount = 3;
    peer.sessionId = 0x1234;
    peer.outgoingPeerId = 0;
    const Address from{0x0100007F, 9, 0};
    peer.address = from;
    host.serviceTime = 1000;

    kyv::fuzz::Reached();
    EventList events;
    host.ReceiveDatagramForTest(data + 1, uint32_t(size - 1), from, events);
    for (uint32_t p = 0; p < host.peerCount; ++p) {
        Peer& any = host.peers[p];
        if (any.channelCount > kMaxChannels || any.mtu > kMaxMtu) std::abort();
        for (uint8_t c = 0; c < any.channelCount; ++c)
            while (Packet* packet = any.Receive(c)) {
                if (packet->referenceCount != 1) std::abort();
                Packet::Release(packet);
            }
        any.Reset();
    }
    events.Clear();
    return 0;
}

} // namespace fuzz_datagram
