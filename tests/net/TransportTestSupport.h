/*
 * Builds transport packets by hand, so that a test decides what goes on the wire, and takes the
 * replies from a real socket. The Datagram constructor writes an 8-byte header; the command
 * methods append to the same vector and return the object, so the order of calls in a chain is the
 * order on the wire. Lengths, sequence numbers and offsets go out as passed, with no check and no
 * later patching. RawEnd binds itself and publishes its address for the transport under test to
 * use.
 */
#pragma once
// Datagram writers for the transport's tests and seeds: a header, then
// commands appended field by field in wire order (big-endian), and a raw
// UDP end on the loopback interface that stands in for a remote transport.
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/Md5.h"
#include "net/Transport.h"
#include "platform/sockets/Sockets.h"

namespace kyvNet::test {

struct Datagram {
    std::vector<uint8_t> bytes;
    Datagram(uint8_t peerId, uint16_t sessionId, uint32_t sentTime = 0, uint8_t flags = 0) {
        U8(peerId).U8(flags).U32(sentTime);
        // The session id is the one header field in this order: 0x1234 goes out as 34 12, while
        // Connect writes the id through U16 as 12 34.
        bytes.push_back(uint8_t(sessionId)); // little-endian on the wire
        bytes.push_back(uint8_t(sessionId >> 8));
    }
    Datagram& U8(uint32_t v) {
        bytes.push_back(uint8_t(v));
        return *this;
    }
    // U8 keeps the low byte alone, so the shifts need no masks: U16(0x1234) appends 12, then 34.
    Datagram& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    Datagram& U32(uint32_t v) { return U16(v >> 16).U16(v); }
    Datagram& Fill(uint32_t count, uint8_t value) {
        bytes.insert(bytes.end(), count, value);
        return *this;
    }
    Datagram& Raw(const uint8_t* data, uint32_t count) {
        bytes.insert(bytes.end(), data, data + count);
        return *this;
    }
    Datagram& Command(uint8_t number, uint8_t channelId, uint16_t reliableSequenceNumber) {
        return U8(number).U8(channelId).U16(reliableSequenceNumber);
    }
    Datagram& Connect(uint16_t sessionId, uint16_t mtu = 1200, uint8_t channelCount = 3,
                      uint16_t window = 32768) {
        // The sequence number is fixed at 1, so a SecurityBlock with its default of 2 continues it
        // on the same channel.
        return Command(kCommandConnect | kCommandFlagAcknowledge, kConnectionChannel, 1)
            .U8(0)
            .U16(mtu)
            .U16(window)
            .U8(channelCount)
            .U32(0)
            .U32(0)
            .U32(5000)
            .U32(2)
            .U32(2)
            .U16(sessionId);
    }
    Datagram& SecurityBlock(const uint8_t digest[16], const char* password, uint16_t seq = 2) {
        uint8_t response[16];
        Md5 md5;
        // The response is MD5 over the 16 digest bytes and then the password without its
        // terminating zero; the order of the two updates matters.
        md5.Init();
        md5.Update(digest, 16);
        md5.Update(password, std::strlen(password));
        md5.Final(response);
        Command(kCommandSecurityBlock | kCommandFlagAcknowledge, kConnectionChannel, seq).Raw(digest, 16);
        return Fill(32, 0).Raw(response, 16);
    }
    Datagram& Reliable(uint8_t channelId, uint16_t seq, const std::vector<uint8_t>& data) {
        // The length field has 16 bits, so data must stay within 65535 bytes for the field to
        // match what Raw appends.
        Command(kCommandSendReliable | kCommandFlagAcknowledge, channelId, seq).U16(uint32_t(data.size()));
        return Raw(data.data(), uint32_t(data.size()));
    }
    Datagram& Unsequenced(uint8_t channelId, uint16_t group, const std::vector<uint8_t>& data) {
        Command(kCommandSendUnsequenced | kCommandFlagUnsequenced, channelId, 0)
            .U16(uint32_t(data.size()))
            .U16(group);
        return Raw(data.data(), uint32_t(data.size()));
    }
    Datagram& Fragment(uint8_t channelId, uint16_t seq, uint16_t dataLength, uint32_t count, uint32_t number,
                       uint32_t total, uint32_t offset, uint16_t start, uint8_t fill) {
        // dataLength sets both the length field and the number of fill bytes. The other values are
        // not checked against it or each other, so a test can send pieces that do not fit
        // together.
        Command(kCommandSendFragment | kCommandFlagAcknowledge, channelId, seq)
            .U16(dataLength)
            .U32(count)
            .U32(number)
            .U32(total)
            .U32(offset)
            .U16(start);
        return Fill(dataLength, fill);
    }
    Datagram& Acknowledge(uint8_t channelId, uint32_t receivedSentTime, uint16_t seq) {
        return Command(kCommandAcknowledge, channelId, 0).U32(receivedSentTime).U16(seq);
    }
};

// A bare UDP socket on 127.0.0.1 with a port of its own.
struct RawEnd {
    kyv::sockets::SocketHandle socket = kyv::sockets::kInvalidSocket;
    Address address;
    RawEnd() {
        socket = kyv::sockets::OpenUdpSocket();
        kyv::sockets::SetNonBlocking(socket);
        kyv::sockets::SocketAddress bind{};
        kyv::sockets::ParseDottedAddress("127.0.0.1", bind.host);
        kyv::sockets::Bind(socket, &bind);
        kyv::sockets::SocketAddress bound{};
        // No port was chosen before Bind, so the one the system assigned has to be read back.
        kyv::sockets::GetBoundAddress(socket, bound);
        address = Address{bound.host, bound.port, 0};
    }
    ~RawEnd() { kyv::sockets::CloseSocket(socket); }
    // The next datagram within timeoutMs; empty when none came.
    std::vector<uint8_t> Receive(uint32_t timeoutMs = 1000) {
        uint32_t conditions = kyv::sockets::kWaitReadable;
        std::vector<uint8_t> data(8192);
        // An empty result stands alike for a timeout, a failed wait, a failed receive and a
        // zero-length datagram.
        if (kyv::sockets::Wait(socket, &conditions, timeoutMs) != 0 || conditions == 0) return {};
        const int32_t length = kyv::sockets::ReceiveFrom(socket, data.data(), uint32_t(data.size()), nullptr);
        data.resize(length > 0 ? size_t(length) : 0);
        return data;
    }
};

inline Address Loopback(uint16_t port) {
    Address address;
    kyv::sockets::ParseDottedAddress("127.0.0.1", address.host);
    address.port = port;
    return address;
}

} // namespace kyvNet::test
