// The transport's carriers: UDP sockets, and the online service's
// peer-to-peer packets for hosts whose address is an online id.
#include <cstdlib>
#include <vector>

#include "net/Seal.h"
#include "net/Transport.h"
#include "net/TransportInternal.h"
#include "platform/online/OnlineNetworking.h"

namespace kyvNet {

namespace sk = kyv::sockets;

namespace {

// The online path's gathering buffer: grows to the largest datagram sent.
std::vector<uint8_t> g_onlineGather;

// A single fragment is returned in place without a copy, while several are joined in `gather`. The
// returned pointer is therefore valid only until that buffer is next resized or the caller's
// fragment goes away.
const void* Gather(const SendBuffer* buffers, uint32_t count, std::vector<uint8_t>& gather,
                   uint32_t& length) {
    length = Seal_FragmentsLength(buffers, count);
    if (count == 1) return buffers[0].data;
    gather.resize(length);
    SealGatherCursor cursor;
    Seal_GatherFragments(buffers, count, cursor, gather.data(), length);
    return gather.data();
}

} // namespace

// Expects a socket that is already open. A failed bind closes it here, which is why Create can
// simply return false afterwards.
bool SocketSetup(const Address* address, uint32_t receiveBufferBytes, uint32_t sendBufferBytes,
                 sk::SocketHandle& socket) {
    if (socket == sk::kInvalidSocket) return false;
    sk::SetNonBlocking(socket);
    sk::SetBufferSizes(socket, receiveBufferBytes, sendBufferBytes);
    sk::EnableBroadcast(socket);
    sk::SocketAddress bind;
    if (address != nullptr) bind = sk::SocketAddress{address->host, address->port};
    if (!sk::Bind(socket, address != nullptr ? &bind : nullptr)) {
        sk::CloseSocket(socket);
        return false;
    }
    return true;
}

// Sends all fragments as one datagram and accepts nothing but a full send: fragments of 8 and 40
// bytes must yield 48, and any other result becomes -1.
int32_t SocketSend(sk::SocketHandle socket, const Address* address, const SendBuffer* buffers,
                   uint32_t count) {
    const uint32_t length = Seal_FragmentsLength(buffers, count);
    sk::SocketAddress to;
    if (address != nullptr) to = sk::SocketAddress{address->host, address->port};
    const int32_t sent = sk::SendTo(socket, address != nullptr ? &to : nullptr, buffers, count);
    return sent >= 0 && uint32_t(sent) == length ? sent : -1;
}

int32_t SocketReceive(sk::SocketHandle socket, void* data, uint32_t capacity, Address* from) {
    sk::SocketAddress sender;
    sk::SocketError error = sk::SocketError::None;
    const int32_t length = sk::ReceiveFrom(socket, data, capacity, &sender, &error);
    // WouldBlock means the queue is empty. Reset on a UDP socket typically reports an earlier send
    // that found nobody listening, so one vanished peer must not look like a failure of the whole
    // host; both become 0.
    if (length < 0) return error == sk::SocketError::WouldBlock || error == sk::SocketError::Reset ? 0 : -1;
    if (from != nullptr) *from = Address{sender.host, sender.port, 0};
    return length;
}

int32_t SocketWait(sk::SocketHandle socket, uint32_t* conditions, uint32_t timeoutMs) {
    return sk::Wait(socket, conditions, timeoutMs);
}

int32_t Host::SendDatagram(const Address& to, const SendBuffer* buffers, uint32_t count) {
    // A simulated loss reports the full length, so the send pass does its accounting as if the
    // datagram had left and the loss shows up only through missing acknowledgements. The remainder
    // runs from 0 to 99, so 100 percent drops everything.
    if (m_dropPercent > 0) {
        m_dropState ^= m_dropState << 13;
        m_dropState ^= m_dropState >> 17;
        m_dropState ^= m_dropState << 5;
        if (m_dropState % 100 < m_dropPercent) {
            return int32_t(Seal_FragmentsLength(buffers, count)); // lost on the way
        }
    }
    if (!UsesOnlineCarrier()) return SocketSend(socket, &to, buffers, count);
    // The slot count picks the interface: a host with a single peer slot acts through the user's
    // networking, a larger one through the game server's. ReceiveDatagrams must make the same
    // choice, or replies would be looked for in the wrong queue.
    kyv::online::OnlineNetworking* networking =
        peerCount < 2 ? kyv::online::GetUserNetworking() : kyv::online::GetGameServerNetworking();
    if (networking == nullptr) return -1;
    uint32_t length = 0;
    const void* data = Gather(buffers, count, g_onlineGather, length);
    if (!networking->SendP2PPacket(to.steamId, data, length, kyv::online::P2PSendType::Unreliable, 0))
        return -1;
    return int32_t(length);
}

// Returns 1 as soon as ProcessDatagram asks to stop, 0 when nothing more is waiting and -1 on a
// socket error. Datagrams for which it returns false are consumed and the loop goes on.
int32_t Host::ReceiveDatagrams(EventList& events) {
    if (!UsesOnlineCarrier()) {
        for (;;) {
            const int32_t length = SocketReceive(socket, m_packetData, kReceiveBufferSize, &receivedAddress);
            if (length < 0) return -1;
            if (length == 0) return 0;
            receivedDataLength = uint32_t(length);
            if (ProcessDatagram(events)) return 1;
        }
    }
    kyv::online::OnlineNetworking* networking =
        peerCount < 2 ? kyv::online::GetUserNetworking() : kyv::online::GetGameServerNetworking();
    if (networking == nullptr) return 0;
    uint32_t waiting = 0;
    while (networking->IsP2PPacketAvailable(&waiting, 0)) {
        uint32_t size = 0;
        uint64_t remote = 0;
        if (waiting > kReceiveBufferSize) {
            // Too large for any datagram of ours: read it away so the queue
            // moves on.
            std::vector<uint8_t> discard(waiting);
            if (!networking->ReadP2PPacket(discard.data(), waiting, &size, &remote, 0)) return 0;
            continue;
        }
        if (!networking->ReadP2PPacket(m_packetData, kReceiveBufferSize, &size, &remote, 0)) return 0;
        // Host and port stay zero on this path; the sender is known by its online id alone, the
        // field SendDatagram later addresses.
        receivedAddress = Address{0, 0, remote};
        receivedDataLength = std::min(size, kReceiveBufferSize);
        if (ProcessDatagram(events)) return 1;
    }
    return 0;
}

} // namespace kyvNet
