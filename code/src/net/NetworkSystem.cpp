// The network system's connections: start-up, opening a server, connecting,
// closing, the per-frame service, the loading-time service and the framing
// senders (see NetworkSystem.h). The connection messages are in
// NetConnection.cpp.
#include "net/NetworkSystem.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/MurmurHash.h"
#include "net/NetByteFrequencies.h"
#include "net/NetGame.h"
#include "net/NetGameHooks.h"
#include "platform/online/OnlineNetworking.h"
#include "platform/online/OnlineService.h"
#include "platform/sockets/Sockets.h"

namespace kyvNet {

using kyv::Cvar;

// Read once in OpenServer and kept for that session. A change while a server is open waits for the
// next one.
Cvar g_svDedicated("sv_dedicated", "0", "A server without a local player in slot 0", 0, 0, 1);
// Looked at by EnableSecurityIfAsked right after a host is created, so a change does not touch an
// open session.
Cvar g_netSecurity("net_security", "0", "Seals the connection's datagrams with a session key",
                   kyv::CVAR_NOSAVE, 0, 1);
// The default of 15 puts at least 1/15 s, about 67 ms, between two snapshot rounds. SendSnapshots
// reads it anew each time, so a change takes effect at once.
Cvar g_netSvUpdateRate("net_svUpdateRate", "15", "Snapshot rounds per second on a server", kyv::CVAR_NOSAVE,
                       10, 60);
// The default of 20 puts at least 50 ms between two control records.
Cvar g_netClUpdateRate("net_clUpdateRate", "20", "Control records per second on a client", kyv::CVAR_NOSAVE,
                       10, 60);
Cvar g_netCheckVersion("net_checkVersion", "0", "Refuses clients built from another executable",
                       kyv::CVAR_NOSAVE, 0, 1);
Cvar g_netLogCvarSync("net_logCvarSync", "0", "Reserved", kyv::CVAR_NOSAVE, 0, 1);
Cvar g_netLogLuaRpc("net_logLuaRpc", "0", "Reserved", kyv::CVAR_NOSAVE, 0, 1);

namespace {

constexpr uint32_t kHashChunk = 64 * 1024;
constexpr uint32_t kServicePassMs = 1;

// The started system that CvarHook reports to. The hook is a plain function with no object of its
// own, so it needs this pointer, which owns nothing and is cleared by Shutdown.
NetworkSystem* g_hookedSystem = nullptr;
// Owns the system made by the free Startup below.
std::unique_ptr<NetworkSystem> g_programSystem;

// Passes a cvar change to the hooked system and returns its verdict. With no system or no cvar it
// answers true.
bool CvarHook(Cvar* cvar, uintptr_t) {
    return g_hookedSystem == nullptr || cvar == nullptr || g_hookedSystem->OnNetSyncedCvarChanged(*cvar);
}

} // namespace

// Feeds the file to the hash in chunks, so its size does not matter for memory. A null path, a
// file that cannot be opened or a missing buffer gives 0.
uint32_t HashExecutable(const char* path) {
    std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) return 0;
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kHashChunk]);
    if (!chunk) {
        std::fclose(file);
        return 0;
    }
    kyv::MurmurHash2State state{kCompatibilityHashSeed, 0};
    for (;;) {
        const size_t got = std::fread(chunk.get(), 1, kHashChunk, file);
        if (got > 0) kyv::MurmurHash2_Update(chunk.get(), state, got);
        // A short read means the end of the file or an error. A file of exactly two chunks takes a
        // third read, which returns 0 bytes and ends the loop.
        if (got < kHashChunk) break;
    }
    std::fclose(file);
    return kyv::MurmurHash2_Final(state.hash);
}

// Hashes the names in index order, so both ends must load the same definitions in the same order
// to agree. Null names are skipped here but are still part of the count that
// UpdateCompatibilityWords stores next to the hash.
uint32_t HashEntityDefs(const NetGameHooks& hooks) {
    kyv::MurmurHash2State state{kCompatibilityHashSeed, 0};
    const uint32_t count = hooks.GetEntityDefCount();
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = hooks.GetEntityDefName(i);
        if (name == nullptr) continue;
        kyv::MurmurHash2_Update(name, state, std::char_traits<char>::length(name));
    }
    return kyv::MurmurHash2_Final(state.hash);
}

NetworkSystem::NetworkSystem() = default;

// Does nothing for a system that never started or was already shut down, as Shutdown checks for
// that itself.
NetworkSystem::~NetworkSystem() {
    Shutdown();
}

bool NetworkSystem::Startup(NetGameHooks* hooks) {
    // A second call succeeds without effect: the hooks given first stay in use.
    if (m_started) return true;
    if (!Initialize()) {
        KYV_LOG_ERROR("kyvNet::Startup failed, WinSock error code: %d", kyv::sockets::LastErrorCode());
        return false;
    }
    // The pointer is borrowed and may be null. It must stay valid until Shutdown has finished,
    // because closing a session there still calls it.
    m_hooks = hooks;
    m_words = CompatibilityWords();
    m_executableHashed = false;
    m_started = true;
    g_hookedSystem = this;
    kyv::SetCvarNetSyncHook(&CvarHook);
    return true;
}

void NetworkSystem::Shutdown() {
    if (!m_started) return;
    // The session is closed first, while the hooks can still be told, with a reason that depends
    // on the role.
    if (m_host.IsOpen()) Close(m_role == kRoleServer ? kCloseServerClosed : kCloseClientLeft);
    m_events.Clear();
    m_deferredEvents.Clear();
    // Another system may have started since and taken the hook over. In that case its registration
    // is left alone.
    if (g_hookedSystem == this) {
        g_hookedSystem = nullptr;
        kyv::SetCvarNetSyncHook(nullptr);
    }
    m_started = false;
}

// Forgets the peers without disconnecting them. Close therefore sends its disconnects before it
// calls this.
void NetworkSystem::ClearSlots() {
    for (ClientSlot& slot : m_slots) slot = ClientSlot();
}

void NetworkSystem::SetNetworkFlags(bool isServer, bool isClient, bool isMultiplayer) {
    if (m_hooks != nullptr) m_hooks->SetNetworkFlags(isServer, isClient, isMultiplayer);
}

void NetworkSystem::UpdateCompatibilityWords() {
    // The program file is read once, when the first session needs it; the
    // definitions are counted when a session uses them (they load with the
    // game, which may be after the system started).
    if (!m_executableHashed) {
        m_words.executableHash = HashExecutable();
        // Set whatever the outcome: a hash of 0 from an unreadable file is kept as well and not
        // tried again.
        m_executableHashed = true;
    }
    if (m_hooks != nullptr) {
        m_words.defCount = m_hooks->GetEntityDefCount();
        m_words.defNamesHash = HashEntityDefs(*m_hooks);
    }
}

// Takes the steps that can fail first, namely address, LAN locator, host and security, and undoes
// the earlier ones on failure. The role and the slots change only after the last of them, so a
// failed call leaves no half-open server.
bool NetworkSystem::OpenServer(uint8_t kind) {
    if (m_host.IsOpen()) return false;
    UpdateCompatibilityWords();
    int32_t maxClients = kyv::CvarIntOr("sv_maxPlayers", kMaxSlots);
    // Clamped to 2..kMaxSlots, so a sv_maxPlayers of 1 still gives 2.
    m_maxClients = maxClients < 2 ? 2 : (maxClients > kMaxSlots ? kMaxSlots : maxClients);
    m_kind = kind;
    Address address;
    if (kind == kKindOnline) {
        // An online server is addressed by its id and has no port. The LAN locator stays off,
        // since it only serves searches on the local network.
        address.steamId = kyv::online::GameServerId();
        if (!kyv::online::IsValidOnlineId(address.steamId)) return false;
    } else {
        address.port = uint16_t(g_netGamePort.GetInt());
        if (!m_locator.StartupServer(uint16_t(g_netLocatorPort.GetInt()))) {
            KYV_LOG_ERROR("NetLANLocator::StartupServer failed, WinSock error code: %d",
                          kyv::sockets::LastErrorCode());
            return false;
        }
    }
    // The host gets room for kMaxSlots peers even when m_maxClients is lower.
    if (!m_host.Create(&address, kMaxSlots, 0, 0)) {
        KYV_LOG_ERROR("NetworkSystem::OpenServer failed, WinSock error code: %d",
                      kyv::sockets::LastErrorCode());
        m_locator.CloseServer();
        return false;
    }
    // On failure the host has already been closed inside the call, so only the locator remains to
    // be closed.
    if (!EnableSecurityIfAsked()) {
        m_locator.CloseServer();
        return false;
    }
    // The server receives what clients send and sends what they receive.
    m_host.SetCompressionTables(kClientToServerByteFrequencies, kServerToClientByteFrequencies);
    m_role = kRoleServer;
    ClearSlots();
    for (uint32_t i = 0; i < m_host.peerCount; ++i) m_host.peers[i].data = 0;
    // Fixed for the session, because Close relies on it to decide whether slot 0 is a connection
    // or the local player.
    m_dedicated = g_svDedicated.GetInt() != 0;
    m_rpcCounter = 0;
    SetNetworkFlags(true, false, true);
    if (kind == kKindOnline)
        KYV_LOG_INFO("NetworkSystem: server open for online clients");
    else
        KYV_LOG_INFO("NetworkSystem: server open on port %d", int32_t(address.port));
    return true;
}

// Tries name resolution first and the dotted form only when that fails. The port is not part of
// the name: Connect takes it from g_netGamePort.
bool NetworkSystem::ConnectToHost(const char* name) {
    uint32_t host = 0;
    if (name == nullptr ||
        (!kyv::sockets::ResolveHost(name, host) && !kyv::sockets::ParseDottedAddress(name, host))) {
        KYV_LOG_ERROR("Couldn't resolve host %s", name != nullptr ? name : "");
        return false;
    }
    return Connect(kKindLan, host, 0);
}

// Starts a connection and returns. True means only that the attempt is under way: the rest happens
// in the events handled by Update, which also ends an attempt that takes too long.
bool NetworkSystem::Connect(uint8_t kind, uint32_t host, uint64_t steamId) {
    if (m_host.IsOpen()) {
        // A connection being made, or any open session, keeps its host.
        return false;
    }
    UpdateCompatibilityWords();
    m_kind = kind;
    Address own;
    if (kind == kKindOnline) {
        own.steamId = kyv::online::GetOnlineService().GetUserId();
        if (!kyv::online::IsValidOnlineId(own.steamId)) return false;
    }
    // The address must fit the kind: an online connection needs a valid id, and a LAN connection
    // must not carry one.
    if ((kind == kKindOnline) != kyv::online::IsValidOnlineId(steamId)) {
        KYV_LOG_ERROR("Wrong net address for this matchmaking kind");
        return false;
    }
    // A client's host has one peer, the server. On a LAN it passes no address of its own.
    if (!m_host.Create(kind == kKindOnline ? &own : nullptr, 1, 0, 0)) {
        KYV_LOG_ERROR("NetworkSystem::Connect failed, WinSock error code: %d", kyv::sockets::LastErrorCode());
        return false;
    }
    if (!EnableSecurityIfAsked()) return false;
    // The reverse of the server's order: the first table is for what this side receives, the
    // second for what it sends.
    m_host.SetCompressionTables(kServerToClientByteFrequencies, kClientToServerByteFrequencies);
    m_role = kRoleClient;
    ClearSlots();
    Address target;
    target.host = host;
    target.port = uint16_t(g_netGamePort.GetInt());
    target.steamId = steamId;
    Peer* peer = m_host.Connect(target);
    if (peer == nullptr) {
        // The role is already set, so this runs the full close and the hooks hear OnDisconnected.
        // The failures above return before that and call no hook.
        Close(kCloseScript);
        return false;
    }
    // A client uses slot 0 for its link to the server and leaves the other slots free.
    m_slots[0].state = kClientConnecting;
    m_connectCountdown = kConnectSeconds;
    // SendControls stays silent until this turns true, even if the slot is already in the game
    // state.
    m_firstMessageReceived = false;
    return true;
}

// True when security is off or was switched on. On false the host is closed, and callers need only
// return.
bool NetworkSystem::EnableSecurityIfAsked() {
    if (g_netSecurity.GetInt() == 0 || m_host.EnableSecurity()) return true;
    KYV_LOG_ERROR("NetworkSystem: no key pair for net_security, the host is closed");
    m_host.Close();
    return false;
}

// Only asks the peer to disconnect; the slot keeps its state and its peer here. An empty or
// invalid slot is ignored.
void NetworkSystem::DisconnectSlot(int32_t slot, uint32_t reason) {
    if (slot < 0 || slot >= kMaxSlots || m_slots[slot].peer == nullptr) return;
    m_slots[slot].peer->Disconnect(reason);
}

// Ends a session from either side in a fixed order: disconnects, flush, host, own state, hooks.
// With no open host it does nothing, so a hook that calls it again returns at once.
void NetworkSystem::Close(uint32_t reason) {
    if (!m_host.IsOpen()) return;
    // Kept aside because m_role is reset before the hooks are chosen by it.
    const int32_t role = m_role;
    if (role == kRoleClient) {
        if (m_slots[0].peer != nullptr) m_slots[0].peer->Disconnect(reason);
    } else {
        // Without sv_dedicated slot 0 is the local player and has no connection to end, so the
        // loop starts at 1.
        for (int32_t slot = m_dedicated ? 0 : 1; slot < kMaxSlots; ++slot)
            if (m_slots[slot].state != kSlotFree) DisconnectSlot(slot, reason);
    }
    // Sends what is queued until nothing is left. Without this the disconnects above could be lost
    // when the host closes.
    while (m_host.Flush()) {
    }
    m_host.Close();
    m_locator.Shutdown();
    // The state is reset before the hooks run, so they already see a closed system.
    m_role = kRoleClosed;
    ClearSlots();
    // The service pass in progress empties its own arrays.
    if (!m_dispatching) m_deferredEvents.Clear();
    if (m_hooks != nullptr) {
        if (role == kRoleServer)
            m_hooks->OnServerClosed(*this, reason);
        else if (role == kRoleClient)
            m_hooks->OnDisconnected(*this, reason);
        m_hooks->OnNetworkClosed();
    }
    SetNetworkFlags(false, false, false);
}

// Hands out the events kept from loading, then those of a fresh service pass. m_dispatching tells
// Close that m_deferredEvents may be in the middle of the first loop and must not be emptied under
// it.
void NetworkSystem::ServiceHost() {
    // Events gathered while a level loaded come first, in order. A handler
    // may close the host: what is left is dropped then.
    m_dispatching = true;
    for (size_t i = 0; i < m_deferredEvents.Size() && m_host.IsOpen(); ++i)
        DispatchEvent(m_deferredEvents[i]);
    m_deferredEvents.Clear();
    // A deferred event closed the session, so there is no host left to service. The flag has to be
    // reset on this way out as well.
    if (!m_host.IsOpen()) {
        m_dispatching = false;
        return;
    }
    m_events.Clear();
    m_host.Service(m_events, kServicePassMs);
    for (size_t i = 0; i < m_events.Size() && m_host.IsOpen(); ++i) DispatchEvent(m_events[i]);
    m_dispatching = false;
    m_events.Clear();
}

// Runs one frame: LAN search, received events, sending, then the connect timeout. Receiving comes
// first so that what is sent already reflects this frame's messages. The LAN part runs with or
// without a session.
void NetworkSystem::Update(float frameSeconds) {
    m_locator.Poll();
    ReadLanGames(frameSeconds);
    if (!m_host.IsOpen()) return;
    m_inUpdate = true;
    ServiceHost();
    // Checked again after each step that calls out, since a handler or hook may have closed the
    // host.
    if (m_host.IsOpen()) {
        if (m_role == kRoleClient) SendControls();
        if (m_role == kRoleServer) SendSnapshots();
    }
    if (m_host.IsOpen() && m_role == kRoleClient) {
        const int32_t state = m_slots[0].state;
        // The timeout covers the three stages before the game. The countdown is not restarted
        // between them, so they share the one budget set in Connect.
        if (state == kClientConnecting || state == kClientWaitHello || state == kClientRequestSent) {
            m_connectCountdown -= frameSeconds;
            if (m_connectCountdown <= 0.0f) Close(kCloseConnectTimeout);
        }
    }
    m_inUpdate = false;
}

// Sends a search request and starts the wait for replies. The result comes later, through
// ReadLanGames and the OnLanGames hook.
bool NetworkSystem::FindLanGames() {
    if (!m_locator.StartupClient()) {
        KYV_LOG_ERROR("NetLANLocator::StartupClient failed, WinSock error code: %d",
                      kyv::sockets::LastErrorCode());
        return false;
    }
    const float now = NetLANLocator::RealTimeNow();
    // Limits how often requests go out. HasSentRequest comes first because lastRequestTime means
    // nothing before the first one. A refused call does not extend a wait already running.
    if (!m_locator.IsClientOpen() ||
        (m_locator.HasSentRequest() && now - m_locator.lastRequestTime < kLocatorRequestInterval))
        return false;
    m_locator.now = now;
    m_lanRefreshCountdown = kLanRefreshSeconds;
    return m_locator.SendRequest(uint16_t(g_netLocatorPort.GetInt()));
}

// Counts the wait down and delivers the list once, in the frame that reaches zero. Zero or below
// also means that no search is running, so later frames return at the first line.
void NetworkSystem::ReadLanGames(float frameSeconds) {
    if (m_lanRefreshCountdown <= 0.0f) return;
    m_lanRefreshCountdown -= frameSeconds;
    if (m_lanRefreshCountdown > 0.0f) return;
    // The hook reads the replies from the locator, so the client side is closed only afterwards.
    if (m_hooks != nullptr) m_hooks->OnLanGames(m_locator);
    m_locator.CloseClient();
}

void NetworkSystem::SetServerInfo(const char* serverName, const char* mapName, const char* nextMapName,
                                  uint8_t mode, uint8_t players, bool bots, bool started) {
    m_locator.SetServerInfo(serverName, mapName, nextMapName, mode, players, uint8_t(m_maxClients), bots,
                            started);
    // An online server has no LAN locator running, so its hook is told separately whether the game
    // has started.
    if (m_hooks != nullptr && IsServer() && m_kind == kKindOnline) m_hooks->OnOnlineGameStarted(started);
}

namespace {

// Debug text positions of the statistics panel (pixels).
constexpr float kStatsLeft = 10.0f;
constexpr float kStatsLineHeight = 10.0f;
// The tops leave room for the lines above at 10 pixels each: 3 link lines from 65 end at 95, 6
// received lines from 105 end at 165, 6 sent lines from 175 end at 235. Adding a line to a block
// may mean moving the blocks below.
constexpr float kStatsLinkTop = 65.0f;
constexpr float kStatsReceivedTop = 105.0f;
constexpr float kStatsSentTop = 175.0f;
constexpr float kStatsClientsTop = 245.0f;
constexpr float kStatsTableTop = 255.0f;
constexpr float kStatsSampleSeconds = 1.0f;
constexpr uint32_t kStatsAddressChars = 15;

// Frame, header and the row format in FormatStatsLines must keep the same column widths, 125
// characters in all.
constexpr char kStatsFrame[] =
    "+----+-----------------+-------+-------+---------+---------+------------+------------+------------+"
    "------------+------------+";
constexpr char kStatsHeader[] =
    "|  # |      IP-address |  Port |  Ping |  BPS IN | BPS OUT | Bytes recv | Bytes sent | Packs recv |"
    " Packs sent | Packs lost |";

// The attribute lets the compiler check the arguments against the format, which is parameter 3
// with its values from 4 on.
void AddLine(std::vector<NetStatsLine>& out, float& y, const char* format, ...) __attribute__((format(printf, 3, 4)));
void AddLine(std::vector<NetStatsLine>& out, float& y, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Longer lines are cut at 255 characters.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out.push_back(NetStatsLine{kStatsLeft, y, text});
    y += kStatsLineHeight;
}

} // namespace

// Builds the panel as positioned lines without drawing it. The rates come from the last sample
// taken by DrawStats. nextY ends up just below the table, where more text can follow.
void NetworkSystem::FormatStatsLines(std::vector<NetStatsLine>& out, float& nextY) const {
    out.clear();
    float y = kStatsLinkTop;
    AddLine(out, y, "MTU: %d", int32_t(m_host.mtu));
    AddLine(out, y, "Incoming bandwidth: %d", int32_t(m_host.incomingBandwidth));
    AddLine(out, y, "Outgoing bandwidth: %d", int32_t(m_host.outgoingBandwidth));
    y = kStatsReceivedTop;
    const CompressionStats& in = m_host.receivedStats;
    AddLine(out, y, "Total recv: %d", int32_t(m_host.totalReceived));
    AddLine(out, y, "Total recv per sec: %.4f", double(m_bytesPerSecondIn));
    AddLine(out, y, "Avg compr ratio IN: %f", double(in.meanRatio));
    AddLine(out, y, "Total recv comp len: %d", int32_t(in.compressedBytes));
    AddLine(out, y, "Total recv comp able len: %d", int32_t(in.compressibleBytes));
    AddLine(out, y, "Total recv comp able ratio: %f", double(in.compressibleRatio));
    y = kStatsSentTop;
    const CompressionStats& sent = m_host.sentStats;
    AddLine(out, y, "Total sent: %d", int32_t(m_host.totalSent));
    AddLine(out, y, "Total sent per sec: %.4f", double(m_bytesPerSecondOut));
    AddLine(out, y, "Avg compr ratio OUT: %f", double(sent.meanRatio));
    AddLine(out, y, "Total sent comp len: %d", int32_t(sent.compressedBytes));
    AddLine(out, y, "Total sent comp able len: %d", int32_t(sent.compressibleBytes));
    AddLine(out, y, "Total sent comp able ratio: %f", double(sent.compressibleRatio));
    y = kStatsClientsTop;
    AddLine(out, y, "Clients: ");
    y = kStatsTableTop;
    AddLine(out, y, "%s", kStatsFrame);
    AddLine(out, y, "%s", kStatsHeader);
    AddLine(out, y, "%s", kStatsFrame);
    for (const ClientSlot& slot : m_slots) {
        const Peer* peer = slot.peer;
        if (peer == nullptr) continue;
        char address[kStatsAddressChars + 1] = {};
        kyv::sockets::FormatAddress(peer->address.host, address, sizeof address);
        // The ping column shows half the round trip, so 80 ms appears as 40. The first column is
        // the peer's data field, which holds its slot number on a server.
        AddLine(out, y, "|%3d |%16s |%6d |%6d |%8d |%8d |%11d |%11d |%11d |%11d |%11d |", int32_t(peer->data),
                address, int32_t(peer->address.port), int32_t(peer->roundTripTime / 2),
                int32_t(peer->bytesPerSecondIn), int32_t(peer->bytesPerSecondOut),
                int32_t(peer->totalBytesReceived), int32_t(peer->totalBytesSent),
                int32_t(peer->dataCommandsReceived), int32_t(peer->commandsSent), int32_t(peer->commandsLost));
    }
    AddLine(out, y, "%s", kStatsFrame);
    nextY = y;
}

// Adds up real time, takes new rates about once a second and draws the panel every frame with the
// latest ones.
void NetworkSystem::DrawStats(float realFrameSeconds, NetStatsText& text) {
    // Written as a negation so that a NaN frame time is refused along with zero and negative ones.
    if (!m_host.IsOpen() || !(realFrameSeconds > 0.0f)) return;
    m_statsSeconds += realFrameSeconds;
    if (m_statsSeconds >= kStatsSampleSeconds) {
        // A host opened again counts from 0.
        const uint64_t received = m_host.totalReceived >= m_statsLastReceived
                                      ? m_host.totalReceived - m_statsLastReceived
                                      : m_host.totalReceived;
        const uint64_t sent =
            m_host.totalSent >= m_statsLastSent ? m_host.totalSent - m_statsLastSent : m_host.totalSent;
        // Divides by the time really passed and not by one second: 3000 bytes in 1.25 s give 2400
        // per second. That is why the clock restarts at 0 and carries nothing over.
        m_bytesPerSecondIn = float(double(received) / double(m_statsSeconds));
        m_bytesPerSecondOut = float(double(sent) / double(m_statsSeconds));
        m_statsLastReceived = m_host.totalReceived;
        m_statsLastSent = m_host.totalSent;
        m_statsSeconds = 0.0f;
    }
    std::vector<NetStatsLine> lines;
    float y = 0.0f;
    FormatStatsLines(lines, y);
    text.Begin();
    for (const NetStatsLine& line : lines) text.Print(line.x, line.y, line.text.c_str());
    // Draws below the table, and between Begin and Flush, so that its text belongs to the same
    // batch.
    if (m_hooks != nullptr) m_hooks->DrawSnapshotStats(y);
    text.Flush();
}

// Keeps the connection alive during a level load. Events are only collected here; ServiceHost
// hands them out at the next Update, when the game can handle them.
void NetworkSystem::ServiceWhileLoading(double now) {
    if (!m_host.IsOpen()) return;
    // A negative time means no loading service has run yet. A clock that went backwards also lets
    // the pass through, as it could otherwise block it for a long time.
    if (m_lastLoadingService >= 0.0 && now >= m_lastLoadingService &&
        now - m_lastLoadingService < kLoadingServiceSeconds)
        return;
    m_lastLoadingService = now;
    m_host.Service(m_deferredEvents, 0);
}

int32_t NetworkSystem::SlotOfPeer(const Peer* peer) const {
    // Free slots hold a null peer, so without this check a null would match the first of them.
    if (peer == nullptr) return -1;
    for (int32_t slot = 0; slot < kMaxSlots; ++slot)
        if (m_slots[slot].peer == peer) return slot;
    return -1;
}

// Wraps the stream in a packet and queues it on the peer. A null peer is refused here, so callers
// pass a slot's peer unchecked.
bool NetworkSystem::SendMessage(Peer* peer, const BitStream& stream, uint8_t channel, bool reliable) {
    if (peer == nullptr) return false;
    Packet* packet = Packet::CreateFromBitStream(stream, reliable ? kPacketFlagReliable : 0);
    if (packet == nullptr) return false;
    if (!peer->Send(channel, packet)) {
        // Once queued, the packet is held by its references. After a failed send it is freed only
        // if nothing refers to it.
        if (packet->referenceCount == 0) Packet::Release(packet);
        return false;
    }
    return true;
}

namespace {

// One id byte followed by the bytes of the finished stream.
bool FrameStream(uint8_t id, const BitStream& stream, BitStream& out) {
    out.WriteU8(id);
    const int32_t bits = stream.GetLength();
    // Copies the exact number of bits: a stream of 13 bits becomes 21 with the id.
    if (bits > 0) out.WriteBits(stream.GetData(), bits);
    return out.IsOk();
}

} // namespace

// Adds the kMsgGame id itself, so the stream must hold the message body alone. Slots that are not
// yet in the game are refused.
bool NetworkSystem::SendToClient(int32_t slot, const BitStream& stream, uint8_t channel) {
    if (m_role != kRoleServer || slot < 0 || slot >= kMaxSlots || m_slots[slot].state != kSlotInGame)
        return false;
    BitStream framed;
    FrameStream(kMsgGame, stream, framed);
    return SendMessage(m_slots[slot].peer, framed, channel, true);
}

// Sends one shared packet to every slot in the game but `except`; a value outside the slot range
// excludes nobody. Returns the last slot that failed, so 5 when 2 and 5 did, or -1 when none did.
// It is also -1 when there is no open server or no packet.
int32_t NetworkSystem::Broadcast(int32_t except, const BitStream& stream, uint8_t channel) {
    if (m_role != kRoleServer || !m_host.IsOpen()) return -1;
    BitStream framed;
    FrameStream(kMsgGame, stream, framed);
    Packet* packet = Packet::CreateFromBitStream(framed, kPacketFlagReliable);
    if (packet == nullptr) return -1;
    int32_t failed = -1;
    for (int32_t slot = 0; slot < kMaxSlots; ++slot) {
        if (slot == except || m_slots[slot].state != kSlotInGame) continue;
        if (m_slots[slot].peer == nullptr || !m_slots[slot].peer->Send(channel, packet)) failed = slot;
    }
    // Done after the loop because the same packet serves all slots. If no peer took a reference,
    // nobody else would free it.
    if (packet->referenceCount == 0) Packet::Release(packet);
    return failed;
}

// The client's counterpart of SendToClient, with its own id, kMsgClientGame, and a free choice of
// reliability.
bool NetworkSystem::SendToServer(const BitStream& stream, uint8_t channel, bool reliable) {
    if (m_role != kRoleClient || m_slots[0].state != kClientInGame) return false;
    BitStream framed;
    FrameStream(kMsgClientGame, stream, framed);
    return SendMessage(m_slots[0].peer, framed, channel, reliable);
}

// Sends the stream as it is, so the message id must already be in it. The slot's state is not
// checked, which allows messages to a peer that is not in the game yet.
bool NetworkSystem::SendStreamToSlot(int32_t slot, const BitStream& stream, uint8_t channel, bool reliable) {
    if (slot < 0 || slot >= kMaxSlots) return false;
    return SendMessage(m_slots[slot].peer, stream, channel, reliable);
}

// Puts a slot straight into a given state without a host or handshake. With a slot out of range it
// sets only the role, the kind and a missing client limit.
void NetworkSystem::SetConnectionForTest(int32_t role, uint8_t kind, int32_t slot, Peer* peer,
                                         int32_t state) {
    m_role = role;
    m_kind = kind;
    if (role == kRoleServer && m_maxClients == 0) m_maxClients = kMaxSlots;
    if (slot < 0 || slot >= kMaxSlots) return;
    m_slots[slot].peer = peer;
    m_slots[slot].state = state;
    // Repeats what a server's peers carry: their own slot number.
    if (peer != nullptr && role == kRoleServer) peer->data = uintptr_t(slot);
}

// Null until the free Startup has succeeded, and again after Shutdown.
NetworkSystem* GetNetworkSystem() {
    return g_programSystem.get();
}

bool Startup(NetGameHooks* hooks) {
    if (g_programSystem) return true;
    std::unique_ptr<NetworkSystem> system(new (std::nothrow) NetworkSystem());
    // The system is published only once it runs. A failed one is destroyed on return, and a later
    // call may try again.
    if (!system || !system->Startup(hooks)) return false;
    g_programSystem = std::move(system);
    return true;
}

void Shutdown() {
    // The pointer is cleared before the destructor runs, so hooks called while the session closes
    // get null from GetNetworkSystem and must use the system passed to them.
    g_programSystem.reset();
}

} // namespace kyvNet
