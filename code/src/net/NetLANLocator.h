#pragma once
// Finding game servers on the local network. A searching client broadcasts
// a 9-byte request on the locator port; every server listening there answers
// the sender directly with a 185-byte description of its game (three names,
// the game port, six info bytes); the client keeps each answer to its latest
// request as a result with a ping estimate.
//
// Wire (every field written and read byte by byte, little-endian):
//   request  {u32 0xBABADEAD, u8 9, f32 request time}
//   reply    {u32 0xABBAABBA, u8 185, f32 request time echoed, u16 game port,
//             server name[56], map name[56], next map name[56], info[6]}
// Names travel zero-filled, at most 55 characters and a terminator; a name
// read without a zero in its 56 bytes is cut at 55.
//
// A server answers only sources inside one of this machine's IPv4 subnets
// (loopback included), at most 4 replies a second per source host, and never
// its own request. Datagrams are scanned: several messages may share one and
// stray bytes are skipped one at a time.
//
// Times are real-time seconds (f32): the caller sets `now` before
// SendRequest; pings and the reply rate use the real-time clock.
//
// Main thread only (the network system polls it in the game frame).
#include <cstdint>
#include <vector>

#include "net/Transport.h"
#include "platform/sockets/Sockets.h"

namespace kyv {
class Cvar;
} // namespace kyv

namespace kyvNet {

// net_locatorPort (int, 18264, 1 to 65535): the port searches go to and a
// LAN server's locator listens on.
extern kyv::Cvar g_netLocatorPort;
// net_locatorBroadcast (string, "255.255.255.255", never saved): the address
// searches are broadcast to (kyv::sockets::SetBroadcastAddress). Only a
// dotted IPv4 address is taken; anything else is refused with an ERROR line
// and the address stays as it was. 127.0.0.1 keeps a search on this machine.
extern kyv::Cvar g_netLocatorBroadcast;

inline constexpr uint32_t kLocatorRequestMagic = 0xBABADEADu;
inline constexpr uint32_t kLocatorReplyMagic = 0xABBAABBAu;
inline constexpr uint32_t kLocatorRequestBytes = 9;
inline constexpr uint32_t kLocatorReplyBytes = 185;
inline constexpr uint32_t kLocatorNameBytes = 56; // 55 characters and a terminator
inline constexpr uint32_t kLocatorInfoBytes = 6;
inline constexpr uint32_t kLocatorBufferBytes = 5920; // receive buffer and socket buffers
inline constexpr uint32_t kLocatorReservedResults = 16;
inline constexpr float kLocatorRequestInterval = 0.66f; // seconds between requests
inline constexpr uint32_t kLocatorRepliesPerSecond = 4; // per source host
inline constexpr uint32_t kLocatorRateSources = 32;     // sources the reply rate remembers
inline constexpr uint32_t kLanNameLookupBytes = 1024;   // a found server's host name
inline constexpr uint32_t kLanDottedBytes = 16;         // "255.255.255.255" and a terminator

// Indices of the info bytes.
enum LocatorInfo : uint32_t {
    kLocatorInfoGameType = 0, // always 0
    kLocatorInfoMode = 1,
    kLocatorInfoPlayers = 2,
    kLocatorInfoMaxPlayers = 3,
    kLocatorInfoBots = 4,    // 0 or 1
    kLocatorInfoStarted = 5, // 0 or 1
};

// What a server announces. Every name is terminated within its 56 bytes.
struct LANServerInfo {
    char serverName[kLocatorNameBytes] = "n/a";
    char mapName[kLocatorNameBytes] = "n/a";
    char nextMapName[kLocatorNameBytes] = "n/a";
    uint8_t info[kLocatorInfoBytes] = {0, 0, 1, 8, 1, 0}; // mode 0, 1 player of 8, bots, not started
};

// One server found.
struct LANResult {
    int32_t ping = 0;         // half the round trip, milliseconds (truncated)
    float requestTime = 0.0f; // the echoed request time
    uint16_t gamePort = 0;    // the port to connect to
    LANServerInfo server;
    Address address; // the replying locator's address (host network order, port host order)
};

// ---- wire --------------------------------------------------------------------------------------------

void WriteLocatorRequest(float requestTime, uint8_t out[kLocatorRequestBytes]);
// The names are written cut at 55 characters and zero-filled.
void WriteLocatorReply(float requestTime, uint16_t gamePort, const LANServerInfo& info,
                       uint8_t out[kLocatorReplyBytes]);
// False (requestTime unchanged) unless data holds at least 9 bytes starting
// with a request's magic and length.
bool ReadLocatorRequest(const uint8_t* data, uint32_t length, float& requestTime);
// False (out unchanged) unless data holds at least 185 bytes starting with a
// reply's magic and length. Fills requestTime, gamePort and server; each name
// is cut at 55 characters and terminated. ping and address are left alone.
bool ReadLocatorReply(const uint8_t* data, uint32_t length, LANResult& out);

// The text a found server is shown by: the host name the reverse lookup gives
// for the network-order host when resolving that name gives the same host
// back, else the dotted address. Cut to capacity - 1 characters.
void FormatLanAddress(uint32_t host, char* out, uint32_t capacity);
// Tests: the lookups FormatLanAddress uses; null puts back
// kyv::sockets::ReverseLookup / kyv::sockets::ResolveHost.
using ReverseLookupFn = bool (*)(uint32_t host, char* out, uint32_t capacity);
using ResolveHostFn = bool (*)(const char* name, uint32_t& hostOut);
void SetLanNameLookupForTest(ReverseLookupFn reverse, ResolveHostFn resolve);

// ---- locator -----------------------------------------------------------------------------------------

class NetLANLocator {
public:
    NetLANLocator();
    ~NetLANLocator(); // closes both sockets
    NetLANLocator(const NetLANLocator&) = delete;
    NetLANLocator& operator=(const NetLANLocator&) = delete;

    // Opens the server side on the port (any address): true at once when it
    // is already open on that port; open on another port, it is closed first.
    // Resets the description to "n/a" x3 with info 0,0,1,8,1,0 and reserves 16
    // results. False (server side closed) when the socket cannot be opened
    // or bound.
    bool StartupServer(uint16_t port);
    // Opens the client side on any address and port: true at once when it is
    // open. False (client side closed) when the socket cannot be opened.
    bool StartupClient();
    // Empties the results, then broadcasts a request carrying `now` to the
    // port (kyv::sockets::GetBroadcastAddress()). False, nothing sent, when
    // the client side is closed or the last request went out less than 0.66 s
    // before `now`; false too when the send failed. lastRequestTime takes
    // `now` when the request is attempted.
    bool SendRequest(uint16_t port);
    // Reads one datagram, from the client side when one waits there, else
    // from the server side, and handles it. Returns the requests answered
    // and replies taken (0 when nothing waited).
    int32_t Poll();

    // The announced description: the names cut at 55 characters (null reads
    // as empty), info bytes 1-5 as given, info byte 0 = 0.
    void SetServerInfo(const char* serverName, const char* mapName, const char* nextMapName, uint8_t mode,
                       uint8_t players, uint8_t maxPlayers, bool bots, bool started);
    const LANServerInfo& GetServerInfo() const { return m_serverInfo; }

    // A new zeroed result at the end of the list. The reference stays valid
    // until the next AddResult or SendRequest.
    LANResult& AddResult();
    uint32_t GetResultCount() const { return uint32_t(m_results.size()); }
    // Asserts index < GetResultCount().
    const LANResult& GetResult(uint32_t index) const;

    void CloseServer();
    void CloseClient();
    void Shutdown(); // both sides
    bool IsServerOpen() const { return m_serverSocket != kyv::sockets::kInvalidSocket; }
    bool IsClientOpen() const { return m_clientSocket != kyv::sockets::kInvalidSocket; }
    uint16_t GetPort() const { return m_port; }

    // Handles data (at most 5920 bytes are taken) as one datagram received
    // from `from`, without reading a socket; answers go out on the server
    // side when it is open. Returns what Poll would.
    int32_t HandleDatagramForTest(const void* data, uint32_t length, const Address& from);

    // Tests: whether a source host (network order) may be answered; null puts
    // back kyv::sockets::IsLocalSubnetAddress.
    using SubnetCheck = bool (*)(uint32_t host);
    static void SetSubnetCheckForTest(SubnetCheck check);
    // Tests: while source is non-null the locator's real-time clock reads
    // *source (seconds).
    static void SetRealTimeSourceForTest(const float* source);
    // The locator's real-time clock, refreshed (seconds).
    static float RealTimeNow();
    // Whether a request went out since the client side opened first.
    bool HasSentRequest() const { return m_requestSent; }

    float now = 0.0f;             // set by the caller before SendRequest (real time, seconds)
    float lastRequestTime = 0.0f; // `now` of the last request sent

private:
    struct RateEntry {
        uint32_t host = 0;
        float windowStart = 0.0f;
        uint32_t replies = 0;
        bool used = false;
    };

    int32_t HandleDatagram(uint32_t length, const Address& from);
    bool ReadOne(kyv::sockets::SocketHandle socket, uint32_t& length, Address& from);
    bool AnswerRequest(float requestTime, const Address& from);
    bool TakeReplyBudget(uint32_t host, float time);

    kyv::sockets::SocketHandle m_serverSocket = kyv::sockets::kInvalidSocket;
    kyv::sockets::SocketHandle m_clientSocket = kyv::sockets::kInvalidSocket;
    uint16_t m_port = 0;
    bool m_requestSent = false; // lastRequestTime holds a request's time
    LANServerInfo m_serverInfo;
    std::vector<LANResult> m_results;
    RateEntry m_rate[kLocatorRateSources];
    uint8_t m_buffer[kLocatorBufferBytes] = {};
};

} // namespace kyvNet
