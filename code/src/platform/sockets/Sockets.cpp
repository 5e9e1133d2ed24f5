// IPv4 UDP sockets over the POSIX socket calls (see Sockets.h).
#include "platform/sockets/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace kyv::sockets {

namespace {

// Written on failure and not cleared on success, so it is meaningful just after a call that
// failed.
int32_t g_lastSocketError = 0;
uint32_t g_broadcastHost = 0xFFFFFFFFu; // 255.255.255.255 in either byte order

// Iovecs kept on the stack for the usual gathered datagram; more go to the heap.
constexpr uint32_t kStackIovecs = 16;

// Notes errno as the last error and answers its code.
SocketError NoteSocketErrno() {
    // Saved first, before another library call can overwrite errno.
    g_lastSocketError = errno;
    switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled just where the two values differ, because duplicate case labels are an error.
    case EWOULDBLOCK:
#endif
        return SocketError::WouldBlock;
    case ECONNREFUSED:
    case ECONNRESET:
        return SocketError::Reset;
    default:
        return SocketError::Other;
    }
}

// A refusal of ours (bad arguments) reads as EINVAL.
int32_t RefuseSocketCall(SocketError* error) {
    g_lastSocketError = EINVAL;
    if (error != nullptr) *error = SocketError::Other;
    return -1;
}

sockaddr_in ToSockaddr(const SocketAddress& address) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    // The host is already in network order and is copied as is; only the port is converted.
    out.sin_addr.s_addr = address.host;
    out.sin_port = htons(address.port);
    return out;
}

int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds: 2 s and 345678901 ns give 2345.
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

SocketHandle OpenUdpSocket() {
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        NoteSocketErrno();
        return kInvalidSocket;
    }
    return socket;
}

void CloseSocket(SocketHandle& socket) {
    if (socket == kInvalidSocket) return;
    close(socket);
    // Clearing the caller's handle makes a second call do nothing, instead of closing a descriptor
    // number the system may have reused.
    socket = kInvalidSocket;
}

bool SetNonBlocking(SocketHandle socket) {
    // The current flags are read first so that adding O_NONBLOCK keeps the others.
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) {
        NoteSocketErrno();
        return false;
    }
    return true;
}

bool SetBufferSizes(SocketHandle socket, uint32_t receiveBytes, uint32_t sendBytes) {
    // The system doubles what it is asked for and caps it; past INT_MAX the
    // option's int would turn negative.
    const int receive = receiveBytes > INT_MAX ? INT_MAX : int(receiveBytes);
    const int send = sendBytes > INT_MAX ? INT_MAX : int(sendBytes);
    if (setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive) != 0 ||
        setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &send, sizeof send) != 0) {
        NoteSocketErrno();
        return false;
    }
    return true;
}

bool EnableBroadcast(SocketHandle socket) {
    const int on = 1;
    // Without this option the system refuses to send to a broadcast address.
    if (setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        NoteSocketErrno();
        return false;
    }
    return true;
}

bool Bind(SocketHandle socket, const SocketAddress* address) {
    // A null address becomes host 0 and port 0: all interfaces, with a port chosen by the system,
    // which GetBoundAddress can then report.
    const sockaddr_in local = ToSockaddr(address != nullptr ? *address : SocketAddress{});
    if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        NoteSocketErrno();
        return false;
    }
    return true;
}

bool GetBoundAddress(SocketHandle socket, SocketAddress& out) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        NoteSocketErrno();
        return false;
    }
    // The fields are read only once the system has filled in a whole IPv4 address; out keeps its
    // old value on failure.
    if (length < sizeof local || local.sin_family != AF_INET) {
        g_lastSocketError = EAFNOSUPPORT;
        return false;
    }
    out.host = local.sin_addr.s_addr;
    out.port = ntohs(local.sin_port);
    return true;
}

int32_t SendTo(SocketHandle socket, const SocketAddress* to, const SendBuffer* buffers, uint32_t count,
               SocketError* error) {
    if (error != nullptr) *error = SocketError::None;
    if (count > 0 && buffers == nullptr) return RefuseSocketCall(error);
    // sendmsg accepts at most IOV_MAX pieces. Checking here also bounds the heap allocation below.
    if (count > uint32_t(IOV_MAX)) return RefuseSocketCall(error);

    iovec stackIovecs[kStackIovecs];
    std::vector<iovec> heapIovecs;
    iovec* iovecs = stackIovecs;
    // 16 pieces still fit on the stack; 17 move to the vector, which has to outlive the sendmsg
    // call.
    if (count > kStackIovecs) {
        heapIovecs.resize(count);
        iovecs = heapIovecs.data();
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A null pointer is accepted for an empty piece, since nothing is read from it.
        if (buffers[i].length > 0 && buffers[i].data == nullptr) return RefuseSocketCall(error);
        total += buffers[i].length;
        iovecs[i].iov_base = const_cast<void*>(buffers[i].data);
        iovecs[i].iov_len = buffers[i].length;
    }
    // The sum is kept in 64 bits so that large lengths cannot wrap, and it is limited to what the
    // int32_t result can express.
    if (total > uint64_t(INT32_MAX)) return RefuseSocketCall(error);

    sockaddr_in remote{};
    msghdr message{};
    if (to != nullptr) {
        remote = ToSockaddr(*to);
        message.msg_name = &remote;
        message.msg_namelen = sizeof remote;
    }
    // With no pieces the call still goes out and sends an empty datagram, for which the result is
    // 0.
    message.msg_iov = count > 0 ? iovecs : nullptr;
    message.msg_iovlen = count;
    // MSG_NOSIGNAL turns a broken connection into an error code instead of a SIGPIPE that could
    // end the process.
    const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent < 0) {
        const SocketError code = NoteSocketErrno();
        if (error != nullptr) *error = code;
        return -1;
    }
    if (uint64_t(sent) != total) {
        // A datagram goes whole or not at all; a short count is a failure.
        g_lastSocketError = EMSGSIZE;
        if (error != nullptr) *error = SocketError::Other;
        return -1;
    }
    return int32_t(sent);
}

int32_t ReceiveFrom(SocketHandle socket, void* data, uint32_t capacity, SocketAddress* from,
                    SocketError* error) {
    if (error != nullptr) *error = SocketError::None;
    if (data == nullptr && capacity > 0) return RefuseSocketCall(error);
    // Limits the read to what the int32_t result can hold.
    const size_t room = capacity > uint32_t(INT32_MAX) ? size_t(INT32_MAX) : size_t(capacity);
    sockaddr_in remote{};
    socklen_t remoteLength = sizeof remote;
    // MSG_TRUNC: the answer is the datagram's whole length, which may exceed
    // room; the system still writes no more than room bytes.
    const ssize_t length =
        recvfrom(socket, data, room, MSG_TRUNC, reinterpret_cast<sockaddr*>(&remote), &remoteLength);
    if (length < 0) {
        const SocketError code = NoteSocketErrno();
        if (error != nullptr) *error = code;
        return -1;
    }
    if (from != nullptr) {
        // Without a complete IPv4 sender the caller gets host 0 and port 0, not leftovers from an
        // earlier call.
        if (remoteLength >= sizeof remote && remote.sin_family == AF_INET) {
            from->host = remote.sin_addr.s_addr;
            from->port = ntohs(remote.sin_port);
        } else {
            *from = SocketAddress{};
        }
    }
    // A datagram of 250 bytes read into 100 returns 100, the same as one that fits exactly. A
    // result of 0 is an empty datagram, not an error.
    return size_t(length) > room ? int32_t(room) : int32_t(length);
}

int32_t Wait(SocketHandle socket, uint32_t* conditions, uint32_t timeoutMs) {
    if (conditions == nullptr) {
        g_lastSocketError = EINVAL;
        return -1;
    }
    const uint32_t wanted = *conditions;
    pollfd entry{};
    entry.fd = socket;
    if ((wanted & kWaitReadable) != 0) entry.events |= POLLIN;
    if ((wanted & kWaitWritable) != 0) entry.events |= POLLOUT;

    // A fixed deadline keeps repeated signals from stretching the wait: with a timeout of 500 ms
    // and an interruption after 200, the next poll gets 300.
    const int64_t deadline = MonotonicMs() + timeoutMs;
    int64_t remaining = timeoutMs;
    int ready = 0;
    for (;;) {
        // poll takes an int; a larger value could turn negative, which means waiting without
        // limit.
        ready = poll(&entry, 1, remaining > INT_MAX ? INT_MAX : int(remaining));
        if (ready >= 0) break;
        if (errno != EINTR) {
            NoteSocketErrno();
            return -1;
        }
        remaining = deadline - MonotonicMs();
        // Past the deadline, 0 still makes one last check without blocking, where a negative value
        // would block for good.
        if (remaining < 0) remaining = 0;
    }
    *conditions = 0;
    if (ready == 0) return 0;
    // poll itself succeeds on a descriptor that is not open and marks it here, so this case needs
    // its own error number.
    if ((entry.revents & POLLNVAL) != 0) {
        g_lastSocketError = EBADF;
        return -1;
    }
    // An error or hang-up waiting on the socket counts as ready: the next
    // receive or send reports it.
    const bool failed = (entry.revents & (POLLERR | POLLHUP)) != 0;
    // Only requested conditions are reported. If both were requested and the socket has an error,
    // both bits are set.
    if ((wanted & kWaitReadable) != 0 && (failed || (entry.revents & POLLIN) != 0))
        *conditions |= kWaitReadable;
    if ((wanted & kWaitWritable) != 0 && (failed || (entry.revents & POLLOUT) != 0))
        *conditions |= kWaitWritable;
    return 0;
}

int32_t LastErrorCode() {
    return g_lastSocketError;
}

bool ResolveHost(const char* name, uint32_t& hostOut) {
    if (name == nullptr || name[0] == '\0') return false;
    // Dotted text is settled here without asking the resolver, which may block on the network.
    if (ParseDottedAddress(name, hostOut)) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // The resolver reports codes of its own, not errno values, so LastErrorCode does not change on
    // this failure.
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool resolved = false;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr ||
            entry->ai_addrlen < sizeof(sockaddr_in))
            continue;
        // The first usable IPv4 entry wins; the list is freed after the loop in either case.
        hostOut = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        resolved = true;
        break;
    }
    freeaddrinfo(found);
    return resolved;
}

bool ParseDottedAddress(const char* text, uint32_t& hostOut) {
    if (text == nullptr) return false;
    in_addr parsed{};
    // inet_pton wants all four decimal parts, so "127.1" is refused. Parsing into a local leaves
    // hostOut untouched on failure.
    if (inet_pton(AF_INET, text, &parsed) != 1) return false;
    hostOut = parsed.s_addr;
    return true;
}

void FormatAddress(uint32_t host, char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return;
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = host;
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) text[0] = '\0';
    const size_t length = std::strlen(text);
    const size_t kept = length < capacity ? length : capacity - 1;
    std::memcpy(out, text, kept);
    out[kept] = '\0';
}

bool ReverseLookup(uint32_t host, char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return false;
    out[0] = '\0';
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = host;
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD makes a host without a name fail; otherwise its numeric address would come back
    // as if it were one.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return false;
    const size_t length = strnlen(name, sizeof name - 1);
    // A capacity of 1 has room for the terminator alone, so it counts as failure, with out already
    // emptied.
    if (length == 0 || capacity < 2) return false;
    const size_t kept = length < capacity ? length : capacity - 1;
    std::memcpy(out, name, kept);
    out[kept] = '\0';
    return true;
}

uint32_t GetBroadcastAddress() {
    return g_broadcastHost;
}

void SetBroadcastAddress(uint32_t host) {
    // Stored unchecked and in network order. SendTo does not consult it: a caller reads it with
    // GetBroadcastAddress and passes it as the destination.
    g_broadcastHost = host;
}

} // namespace kyv::sockets
