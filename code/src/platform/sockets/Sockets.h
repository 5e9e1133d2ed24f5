#pragma once
// IPv4 UDP sockets over the POSIX socket calls: the transport's and the LAN
// locator's carrier. Sockets are plain descriptors; every call answers
// instead of throwing, and the errors the transport treats as "nothing
// happened" come back as codes of their own (would-block, reset).
//
// Addresses: the host is kept in network byte order exactly as the socket
// calls give it, the port in host byte order.
//
// Main thread only (the transport and the locator run in the game frame).
#include <cstdint>

namespace kyv::sockets {

using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// What a failed call ran into.
enum class SocketError : uint8_t {
    None,
    WouldBlock, // nothing to read or no room to write now (EAGAIN/EWOULDBLOCK)
    Reset,      // the remote end refused an earlier datagram (ECONNREFUSED/ECONNRESET)
    Other,
};

struct SocketAddress {
    uint32_t host = 0; // network byte order; 0 = any
    uint16_t port = 0; // host byte order; 0 = any
};

// One piece of a gathered datagram.
struct SendBuffer {
    uint32_t length = 0;
    const void* data = nullptr;
};

// Wait conditions (bits).
inline constexpr uint32_t kWaitWritable = 1;
inline constexpr uint32_t kWaitReadable = 2;

// A new IPv4 datagram socket; kInvalidSocket on failure.
SocketHandle OpenUdpSocket();
// Closes the socket and sets it to kInvalidSocket; nothing for an invalid one.
void CloseSocket(SocketHandle& socket);
bool SetNonBlocking(SocketHandle socket);
// SO_RCVBUF and SO_SNDBUF.
bool SetBufferSizes(SocketHandle socket, uint32_t receiveBytes, uint32_t sendBytes);
// SO_BROADCAST.
bool EnableBroadcast(SocketHandle socket);
// Binds to the address (any address and port 0 when null).
bool Bind(SocketHandle socket, const SocketAddress* address);
// The address the socket is bound to (the port the system chose for port 0).
bool GetBoundAddress(SocketHandle socket, SocketAddress& out);

// Sends the buffers as one datagram (sendmsg gathering) to the address, or on
// the connected default when null. The bytes sent, or -1 with error set.
int32_t SendTo(SocketHandle socket, const SocketAddress* to, const SendBuffer* buffers, uint32_t count,
               SocketError* error = nullptr);
// Reads one datagram into data (at most capacity bytes; a longer one is cut
// and reported with its full length clipped to capacity). The length, or -1
// with error set (WouldBlock when nothing is waiting). from may be null.
int32_t ReceiveFrom(SocketHandle socket, void* data, uint32_t capacity, SocketAddress* from,
                    SocketError* error = nullptr);
// Waits at most timeoutMs (0 polls once) for the conditions in *conditions;
// sets *conditions to those that are ready (0 on time-out). 0, or -1 when the
// wait failed.
int32_t Wait(SocketHandle socket, uint32_t* conditions, uint32_t timeoutMs);

// The last error's system number (errno), for messages.
int32_t LastErrorCode();

// Name resolution: an IPv4 address for a host name or a dotted address
// (network order); false when neither resolves.
bool ResolveHost(const char* name, uint32_t& hostOut);
// Only a dotted IPv4 text ("a.b.c.d"); false for anything else.
bool ParseDottedAddress(const char* text, uint32_t& hostOut);
// "a.b.c.d" of a network-order host into out (at least 16 bytes).
void FormatAddress(uint32_t host, char* out, uint32_t capacity);
// The host name the resolver gives for a network-order host (getnameinfo,
// a name required), cut to capacity - 1 characters and terminated. False,
// out empty, when there is no name or no room.
bool ReverseLookup(uint32_t host, char* out, uint32_t capacity);

// The address broadcasts go to (network order); 255.255.255.255 unless set.
// Tests set 127.255.255.255 (or 127.0.0.1) so that broadcasts stay on the
// loopback interface.
uint32_t GetBroadcastAddress();
void SetBroadcastAddress(uint32_t host);

} // namespace kyv::sockets
