// The LAN locator: requests, replies and the scan of received datagrams
// (see NetLANLocator.h).
#include "net/NetLANLocator.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "net/NetGame.h"
#include "platform/sockets/LocalSubnets.h"

namespace kyvNet {

namespace sk = kyv::sockets;
using kyv::Cvar;
using kyv::CVAR_STRING;

namespace {

// net_locatorBroadcast's change: a dotted address becomes the broadcast
// address; anything else is refused.
bool OnLocatorBroadcastChanged(Cvar* cvar, uintptr_t) {
    const char* text = cvar != nullptr ? cvar->GetString() : nullptr;
    uint32_t host = 0;
    if (text == nullptr || !sk::ParseDottedAddress(text, host)) {
        KYV_LOG_ERROR("net_locatorBroadcast: '%s' is not a dotted IPv4 address, the broadcast address stays",
                      text != nullptr ? text : "");
        return false;
    }
    // Reached only with text that parsed. SendRequest asks for the broadcast address each time, so
    // the next search already uses the new one.
    sk::SetBroadcastAddress(host);
    return true;
}

} // namespace

Cvar g_netLocatorPort("net_locatorPort", "18264",
                      "UDP port of LAN server searches; a LAN server's locator listens on it", 0, 1, 65535);
Cvar g_netLocatorBroadcast(CVAR_STRING, "net_locatorBroadcast", "255.255.255.255",
                           "Address LAN server searches are broadcast to (dotted IPv4)", kyv::CVAR_NOSAVE,
                           &OnLocatorBroadcastChanged);

namespace {

// Null stands for the platform's own function. FormatLanAddress chooses anew on each call, so a
// replacement takes effect at once.
ReverseLookupFn g_reverseLookup = nullptr;
ResolveHostFn g_resolveHost = nullptr;

NetLANLocator::SubnetCheck g_subnetCheck = nullptr;
const float* g_realTimeSource = nullptr;

// Cuts the text to fit and always ends it with a zero: "host1" into 4 bytes gives "hos". The
// capacity must be at least 1, because capacity - 1 would wrap at 0; FormatLanAddress tests that
// first.
void CopyText(const char* text, char* out, uint32_t capacity) {
    const size_t length = std::strlen(text);
    const size_t kept = length < capacity ? length : capacity - 1;
    std::memcpy(out, text, kept);
    out[kept] = '\0';
}

float RealTime() {
    if (g_realTimeSource != nullptr) return *g_realTimeSource;
    // The timer is updated before it is read, so a ping is measured up to the moment the reply is
    // handled.
    kyv::Timer::Update();
    return kyv::GetRealTime();
}

bool MayAnswerSource(uint32_t host) {
    return g_subnetCheck != nullptr ? g_subnetCheck(host) : sk::IsLocalSubnetAddress(host);
}

// ---- little-endian fields ----

void PutU16(uint8_t* out, uint32_t value) {
    // Only the low 16 bits are used, which PutU32 relies on for its lower half. Port 18263 is
    // 0x4757 and is written as 0x57, 0x47. Going byte by byte makes the format independent of the
    // machine's byte order and of alignment.
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}
void PutU32(uint8_t* out, uint32_t value) {
    PutU16(out, value);
    PutU16(out + 2, value >> 16);
}
void PutF32(uint8_t* out, float value) {
    // The float travels as its raw bits, so a time echoed by a server compares exactly equal to
    // the one sent.
    PutU32(out, std::bit_cast<uint32_t>(value));
}
uint32_t GetU16(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8;
}
uint32_t GetU32(const uint8_t* in) {
    return GetU16(in) | GetU16(in + 2) << 16;
}
float GetF32(const uint8_t* in) {
    return std::bit_cast<float>(GetU32(in));
}

// Offsets of the reply's fields.
constexpr uint32_t kMagicOffset = 0;
constexpr uint32_t kLengthOffset = 4;
constexpr uint32_t kTimeOffset = 5;
constexpr uint32_t kPortOffset = 9;
constexpr uint32_t kServerNameOffset = 11;
constexpr uint32_t kMapNameOffset = kServerNameOffset + kLocatorNameBytes;
constexpr uint32_t kNextMapNameOffset = kMapNameOffset + kLocatorNameBytes;
constexpr uint32_t kInfoOffset = kNextMapNameOffset + kLocatorNameBytes;
// Ties the offsets to the reply's size: with names of 56 bytes the fields after the port start at
// 11, 67, 123 and 179, and the info bytes must end exactly at the total. A changed field size
// stops the build here.
static_assert(kInfoOffset + kLocatorInfoBytes == kLocatorReplyBytes);

// At most 55 characters of text (null as empty), zero-filled to 56 bytes.
void PutName(uint8_t* out, const char* text) {
    // The whole field is cleared first, so no old memory goes out behind a short name and the last
    // byte stays zero.
    std::memset(out, 0, kLocatorNameBytes);
    if (text == nullptr) return;
    for (uint32_t i = 0; i < kLocatorNameBytes - 1 && text[i] != '\0'; ++i) out[i] = uint8_t(text[i]);
}

// The name of 56 wire bytes up to its first zero, cut at 55 characters.
void GetName(const uint8_t* in, char out[kLocatorNameBytes]) {
    uint32_t i = 0;
    for (; i < kLocatorNameBytes - 1 && in[i] != 0; ++i) out[i] = char(in[i]);
    // The loop stops at 55 at the latest, so at least one zero is written even when the wire bytes
    // hold none.
    std::memset(out + i, 0, kLocatorNameBytes - i);
}

bool StartsWith(const uint8_t* data, uint32_t length, uint32_t magic, uint32_t size) {
    // The length is tested first, which keeps the reads inside the data. More bytes than size are
    // allowed, as another message may follow in the same datagram.
    return length >= size && GetU32(data + kMagicOffset) == magic && data[kLengthOffset] == size;
}

// (later - earlier) x 500 truncated, held inside the i32 range.
int32_t PingMs(float later, float earlier) {
    // The difference is a round trip in seconds; times 500 it becomes half of that in
    // milliseconds, so 0.25 s gives 125.
    const double ping = (double(later) - double(earlier)) * 500.0;
    // Written as negated comparisons so that a NaN, for which every comparison is false, also ends
    // here. Converting a NaN or an out-of-range double to int32_t would be undefined.
    if (!(ping > -2147483648.0)) return INT32_MIN;
    if (!(ping < 2147483647.0)) return INT32_MAX;
    return int32_t(ping);
}

} // namespace

// ---- wire --------------------------------------------------------------------------------------------

void WriteLocatorRequest(float requestTime, uint8_t out[kLocatorRequestBytes]) {
    PutU32(out + kMagicOffset, kLocatorRequestMagic);
    out[kLengthOffset] = uint8_t(kLocatorRequestBytes);
    // The send time doubles as the mark of the search: servers return it unchanged, and
    // HandleDatagram matches replies by it.
    PutF32(out + kTimeOffset, requestTime);
}

void WriteLocatorReply(float requestTime, uint16_t gamePort, const LANServerInfo& info,
                       uint8_t out[kLocatorReplyBytes]) {
    PutU32(out + kMagicOffset, kLocatorReplyMagic);
    out[kLengthOffset] = uint8_t(kLocatorReplyBytes);
    PutF32(out + kTimeOffset, requestTime);
    PutU16(out + kPortOffset, gamePort);
    PutName(out + kServerNameOffset, info.serverName);
    PutName(out + kMapNameOffset, info.mapName);
    PutName(out + kNextMapNameOffset, info.nextMapName);
    for (uint32_t i = 0; i < kLocatorInfoBytes; ++i) out[kInfoOffset + i] = info.info[i];
}

bool ReadLocatorRequest(const uint8_t* data, uint32_t length, float& requestTime) {
    if (data == nullptr || !StartsWith(data, length, kLocatorRequestMagic, kLocatorRequestBytes))
        return false;
    requestTime = GetF32(data + kTimeOffset);
    return true;
}

bool ReadLocatorReply(const uint8_t* data, uint32_t length, LANResult& out) {
    // On false, out is untouched. On true, ping and address are still open; HandleDatagram fills
    // them in.
    if (data == nullptr || !StartsWith(data, length, kLocatorReplyMagic, kLocatorReplyBytes)) return false;
    out.requestTime = GetF32(data + kTimeOffset);
    out.gamePort = uint16_t(GetU16(data + kPortOffset));
    GetName(data + kServerNameOffset, out.server.serverName);
    GetName(data + kMapNameOffset, out.server.mapName);
    GetName(data + kNextMapNameOffset, out.server.nextMapName);
    for (uint32_t i = 0; i < kLocatorInfoBytes; ++i) out.server.info[i] = data[kInfoOffset + i];
    return true;
}

// ---- locator -----------------------------------------------------------------------------------------

NetLANLocator::NetLANLocator() = default;

NetLANLocator::~NetLANLocator() {
    Shutdown();
}

bool NetLANLocator::StartupServer(uint16_t port) {
    // Asking for the same port again keeps the socket and the server info. A different port closes
    // the old socket and starts with blank info, so SetServerInfo has to be called after this, not
    // before.
    if (IsServerOpen()) {
        if (m_port == port) return true;
        CloseServer();
    }
    m_port = port;
    m_results.reserve(kLocatorReservedResults);
    m_serverInfo = LANServerInfo{};
    m_serverSocket = sk::OpenUdpSocket();
    const Address bind{0, port, 0};
    // SocketSetup closes the socket again when the bind fails.
    return SocketSetup(&bind, kLocatorBufferBytes, kLocatorBufferBytes, m_serverSocket);
}

bool NetLANLocator::StartupClient() {
    if (IsClientOpen()) return true;
    m_results.reserve(kLocatorReservedResults);
    m_clientSocket = sk::OpenUdpSocket();
    // No address is bound, since the client side needs no fixed port: a server answers to the
    // address the request came from.
    return SocketSetup(nullptr, kLocatorBufferBytes, kLocatorBufferBytes, m_clientSocket);
}

bool NetLANLocator::SendRequest(uint16_t port) {
    // The list is emptied before any test, so a request refused for a closed socket or for coming
    // too soon also loses the earlier results.
    m_results.clear();
    if (!IsClientOpen()) return false;
    // The first request always passes. The time comes from now, which the caller has to keep
    // current and on the clock of RealTime(), because the ping is the difference between the two.
    if (m_requestSent && lastRequestTime + kLocatorRequestInterval > now) return false;
    uint8_t request[kLocatorRequestBytes];
    WriteLocatorRequest(now, request);
    // Noted before sending, so the interval also applies after a failed send, and replies to the
    // previous request no longer match.
    lastRequestTime = now;
    m_requestSent = true;
    const Address to{sk::GetBroadcastAddress(), port, 0};
    const SendBuffer buffer{kLocatorRequestBytes, request};
    return SocketSend(m_clientSocket, &to, &buffer, 1) == int32_t(kLocatorRequestBytes);
}

bool NetLANLocator::ReadOne(sk::SocketHandle socket, uint32_t& length, Address& from) {
    if (socket == sk::kInvalidSocket) return false;
    uint32_t conditions = sk::kWaitReadable;
    // A timeout of 0 makes this a poll: without a waiting datagram it returns at once, so the
    // calling frame is not held up.
    if (SocketWait(socket, &conditions, 0) != 0 || (conditions & sk::kWaitReadable) == 0) return false;
    const int32_t received = SocketReceive(socket, m_buffer, kLocatorBufferBytes, &from);
    if (received <= 0) return false;
    // Keeps the length within m_buffer, as HandleDatagram requires.
    length = uint32_t(received) < kLocatorBufferBytes ? uint32_t(received) : kLocatorBufferBytes;
    return true;
}

int32_t NetLANLocator::Poll() {
    uint32_t length = 0;
    Address from;
    // The client side first: answers to our search are what the caller waits for.
    if (ReadOne(m_clientSocket, length, from)) return HandleDatagram(length, from);
    // Read only when the client socket had nothing, so one call handles one datagram at most. A
    // result of 0 can mean that nothing arrived or that the datagram held nothing of use.
    if (ReadOne(m_serverSocket, length, from)) return HandleDatagram(length, from);
    return 0;
}

int32_t NetLANLocator::HandleDatagramForTest(const void* data, uint32_t length, const Address& from) {
    if (data == nullptr) return 0;
    // Cut to the buffer's size as in ReadOne, so a test goes through the same scan under the same
    // limit.
    if (length > kLocatorBufferBytes) length = kLocatorBufferBytes;
    std::memcpy(m_buffer, data, length);
    return HandleDatagram(length, from);
}

// Scans m_buffer for requests and replies, which may follow each other in one datagram. The result
// counts replies sent plus results stored, so messages that were recognised but ignored do not add
// to it.
int32_t NetLANLocator::HandleDatagram(uint32_t length, const Address& from) {
    assert(length <= kLocatorBufferBytes);
    int32_t count = 0;
    uint32_t position = 0;
    // Ends when not even a request fits any more. The subtraction cannot wrap: a message is
    // accepted only when its full size is left, so position never passes length.
    while (length - position >= kLocatorRequestBytes) {
        const uint8_t* at = m_buffer + position;
        const uint32_t left = length - position;
        float requestTime = 0.0f;
        if (ReadLocatorRequest(at, left, requestTime)) {
            // A machine that is searching itself does not answer its own request.
            const bool own = m_requestSent && requestTime == lastRequestTime;
            if (IsServerOpen() && !own && AnswerRequest(requestTime, from)) ++count;
            // An unanswered request is stepped over as well; its bytes must not be scanned again
            // as something else.
            position += kLocatorRequestBytes;
            continue;
        }
        LANResult reply;
        if (ReadLocatorReply(at, left, reply)) {
            // Only replies that carry the time of the latest request count. Late answers to an
            // earlier search are skipped, since its list has been cleared.
            if (m_requestSent && reply.requestTime == lastRequestTime) {
                reply.ping = PingMs(RealTime(), reply.requestTime);
                // The source gives the server's host, but its port is the one the locator answered
                // from; the port to join is gamePort from the reply.
                reply.address = from;
                AddResult() = reply;
                ++count;
            }
            position += kLocatorReplyBytes;
            continue;
        }
        // Neither message starts here, so the scan moves on by one byte. With 3 stray bytes in
        // front of a request, positions 0 to 2 fail and position 3 finds it.
        ++position;
    }
    return count;
}

bool NetLANLocator::AnswerRequest(float requestTime, const Address& from) {
    // The subnet test comes before the budget, so a source from outside takes no entry in the rate
    // table.
    if (!MayAnswerSource(from.host)) return false;
    if (!TakeReplyBudget(from.host, RealTime())) return false;
    uint8_t reply[kLocatorReplyBytes];
    // The port is read from the cvar for each answer, so a change shows in the next reply. Its
    // declared range of 1 to 65535 fits the cast.
    WriteLocatorReply(requestTime, uint16_t(g_netGamePort.GetInt()), m_serverInfo, reply);
    const SendBuffer buffer{kLocatorReplyBytes, reply};
    return SocketSend(m_serverSocket, &from, &buffer, 1) == int32_t(kLocatorReplyBytes);
}

// Allows each host kLocatorRepliesPerSecond replies per window, using a fixed table. When the
// table is full, a new host displaces another, whose count is then forgotten.
bool NetLANLocator::TakeReplyBudget(uint32_t host, float time) {
    RateEntry* entry = nullptr;
    RateEntry* oldest = &m_rate[0];
    for (RateEntry& candidate : m_rate) {
        if (candidate.used && candidate.host == host) {
            entry = &candidate;
            break;
        }
        if (!candidate.used) {
            // The first free entry found is kept, since later ones are looked at only while oldest
            // is in use. Without a free entry, the smallest windowStart wins.
            if (oldest->used) oldest = &candidate;
        } else if (oldest->used && candidate.windowStart < oldest->windowStart) {
            oldest = &candidate;
        }
    }
    if (entry == nullptr) {
        // An unknown source takes a free entry, or the one whose window began first.
        entry = oldest;
        *entry = RateEntry{host, time, 0, true};
    }
    // A new window each second (and when the clock went back).
    if (!(time - entry->windowStart < 1.0f) || time < entry->windowStart) {
        // The window starts at the request that opens it: after one at 10.0, a request at 10.5
        // still counts towards it and one at 11.0 opens the next.
        entry->windowStart = time;
        entry->replies = 0;
    }
    // Refused requests are not counted and do not move the window, so a host that keeps asking
    // gets answers again once the second is over.
    if (entry->replies >= kLocatorRepliesPerSecond) return false;
    ++entry->replies;
    return true;
}

void NetLANLocator::SetServerInfo(const char* serverName, const char* mapName, const char* nextMapName,
                                  uint8_t mode, uint8_t players, uint8_t maxPlayers, bool bots,
                                  bool started) {
    uint8_t wire[kLocatorNameBytes];
    // Through the wire form: the same cut and terminator as a received name.
    PutName(wire, serverName);
    GetName(wire, m_serverInfo.serverName);
    PutName(wire, mapName);
    GetName(wire, m_serverInfo.mapName);
    PutName(wire, nextMapName);
    GetName(wire, m_serverInfo.nextMapName);
    m_serverInfo.info[kLocatorInfoGameType] = 0;
    m_serverInfo.info[kLocatorInfoMode] = mode;
    m_serverInfo.info[kLocatorInfoPlayers] = players;
    m_serverInfo.info[kLocatorInfoMaxPlayers] = maxPlayers;
    m_serverInfo.info[kLocatorInfoBots] = bots ? 1 : 0;
    m_serverInfo.info[kLocatorInfoStarted] = started ? 1 : 0;
}

LANResult& NetLANLocator::AddResult() {
    // The reference returned below holds only until the next result is added, because a growing
    // vector moves its elements.
    m_results.emplace_back();
    return m_results.back();
}

const LANResult& NetLANLocator::GetResult(uint32_t index) const {
    // The index must be below the number of results; the assert tests this only in builds that
    // keep asserts. The next SendRequest empties the list and ends the reference.
    assert(index < m_results.size());
    return m_results[index];
}

void NetLANLocator::CloseServer() {
    sk::CloseSocket(m_serverSocket);
}

void NetLANLocator::CloseClient() {
    // The results already collected stay in the list after the socket is closed.
    sk::CloseSocket(m_clientSocket);
}

void NetLANLocator::Shutdown() {
    CloseServer();
    CloseClient();
}

void NetLANLocator::SetSubnetCheckForTest(SubnetCheck check) {
    g_subnetCheck = check;
}

void NetLANLocator::SetRealTimeSourceForTest(const float* source) {
    g_realTimeSource = source;
}

// Gives the clock that pings are measured with, so a caller that fills now from it gets matching
// times.
float NetLANLocator::RealTimeNow() {
    return RealTime();
}

void FormatLanAddress(uint32_t host, char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return;
    const ReverseLookupFn reverse = g_reverseLookup != nullptr ? g_reverseLookup : &sk::ReverseLookup;
    const ResolveHostFn resolve = g_resolveHost != nullptr ? g_resolveHost : &sk::ResolveHost;
    char name[kLanNameLookupBytes] = {};
    uint32_t back = 0;
    // The name is used only if it resolves back to the same address; otherwise the dotted form is
    // shown. The memchr test makes sure the name ends inside its buffer before resolve and
    // CopyText read it as a string.
    if (reverse(host, name, sizeof name) && name[0] != '\0' && std::memchr(name, 0, sizeof name) != nullptr &&
        resolve(name, back) && back == host) {
        CopyText(name, out, capacity);
        return;
    }
    char dotted[kLanDottedBytes] = {};
    sk::FormatAddress(host, dotted, sizeof dotted);
    CopyText(dotted, out, capacity);
}

void SetLanNameLookupForTest(ReverseLookupFn reverse, ResolveHostFn resolve) {
    // Passing null for either one brings back the platform's function for that step.
    g_reverseLookup = reverse;
    g_resolveHost = resolve;
}

} // namespace kyvNet
