// The online stand-in's ids, callbacks, peer-to-peer packets and game server
// (see OnlineNetworking.h).
#include "platform/online/OnlineNetworking.h"

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/online/OnlineService.h"

namespace kyv::online {

namespace {

// ---- ids -------------------------------------------------------------------------------------------

constexpr uint32_t kIdAccountBits = 32;
constexpr uint32_t kIdInstanceBits = 20;
constexpr uint32_t kIdTypeBits = 4;
// Each field starts where the one below it ends: the instance at bit 32, the type at 32 + 20 = 52,
// the universe at 52 + 4 = 56, which leaves the top 8 bits for the universe.
constexpr uint32_t kIdInstanceShift = kIdAccountBits;
constexpr uint32_t kIdTypeShift = kIdInstanceShift + kIdInstanceBits;
constexpr uint32_t kIdUniverseShift = kIdTypeShift + kIdTypeBits;

// ---- callbacks -------------------------------------------------------------------------------------

struct Registration {
    int32_t m_callback = 0;
    // Part of the match: Dispatch compares it with the side being pumped, so one number can have
    // separate client and game-server handlers.
    bool m_gameServer = false;
    CallbackHandler m_handler = nullptr;
    void* m_context = nullptr;
};

struct CallResultRegistration {
    CallResultHandler m_handler = nullptr;
    void* m_context = nullptr;
};

// What a game-server callback does to the log-on state when it is delivered.
enum class LogOnChange : uint8_t { None, On, Off };

// One entry type serves both kinds: m_isCallResult tells whether m_call and m_failed count, or
// m_callback and m_logOnChange.
struct QueuedCallback {
    bool m_isCallResult = false;
    int32_t m_callback = 0;
    uint64_t m_call = 0;
    bool m_failed = false;
    LogOnChange m_logOnChange = LogOnChange::None;
    // The entry's own copy, so the poster's buffer may go as soon as the post returns. Empty
    // reaches the handler as null with size 0.
    std::vector<uint8_t> m_data;
};

// ---- peer-to-peer ----------------------------------------------------------------------------------

constexpr uint32_t kLoopbackHostOrder = 0x7F000001;

struct Packet {
    uint64_t m_sender = 0;
    // Kept with the packet because a session's held queue mixes channels; MakeReadable sorts by it
    // later.
    int32_t m_channel = 0;
    std::vector<uint8_t> m_bytes;
};

struct Session {
    // Active: this side sent to the remote or accepted it; packets from it
    // are readable at once. Otherwise the remote asked and waits for an
    // accept, and its packets are held.
    bool m_active = false;
    // In order of arrival over all channels. Empty whenever m_active is true, and counted in the
    // endpoint's totals like readable packets.
    std::deque<Packet> m_held;
};

// Sending looks up the other endpoint of the process and calls its Deliver, which files the packet
// under m_channels for an active session or in the session's m_held otherwise. Accepting, or
// sending back, moves the held ones over to m_channels, where ReadP2PPacket finds them.
class Endpoint final : public OnlineNetworking {
public:
    explicit Endpoint(bool gameServer) : m_gameServer(gameServer) {}

    bool SendP2PPacket(uint64_t remote, const void* data, uint32_t size, P2PSendType type,
                       int32_t channel) override;
    bool IsP2PPacketAvailable(uint32_t* size, int32_t channel) override;
    bool ReadP2PPacket(void* data, uint32_t capacity, uint32_t* size, uint64_t* remote,
                       int32_t channel) override;
    bool AcceptP2PSessionWithUser(uint64_t remote) override;
    bool CloseP2PSessionWithUser(uint64_t remote) override;
    bool GetP2PSessionState(uint64_t remote, P2PSessionState* state) override;

    // Whether the endpoint exists now (the user signed in, the game server
    // running). The user's endpoint forgets everything when the user changes.
    bool Alive();
    // The endpoint's id; 0 while it has none.
    uint64_t Id() const;
    // Takes a packet from sender (false when over the bounds).
    bool Deliver(uint64_t sender, int32_t channel, const void* data, uint32_t size);
    void Clear();

private:
    void MakeReadable(std::deque<Packet>& packets);
    // To be called once for a packet that leaves the endpoint, with the size Deliver added; the
    // totals are unsigned and would wrap otherwise. A move from held to readable does not change
    // them.
    void Forget(uint64_t bytes) {
        --m_packetCount;
        m_byteCount -= bytes;
    }

    bool m_gameServer = false;
    uint64_t m_owner = 0; // the user id the user endpoint's state belongs to
    std::map<uint64_t, Session> m_sessions;
    // Readable packets by channel, those of different senders mixed in one queue. A queue that a
    // read empties is erased.
    std::map<int32_t, std::deque<Packet>> m_channels;
    uint32_t m_packetCount = 0;
    // 64 bits wide, so adding a packet's 32-bit size in Deliver's bound check cannot wrap.
    uint64_t m_byteCount = 0;
};

// Filled in steps: GameServerInit sets m_running, GameServerLogOn sets m_id, and the pump sets
// m_loggedOn when it delivers 101. Assigning a fresh value undoes them all at once.
struct GameServerState {
    bool m_running = false;
    bool m_loggedOn = false; // follows the delivered 101 and 103
    uint64_t m_id = 0;
    uint32_t m_ip = 0;
    uint16_t m_gamePort = 0;
    uint16_t m_queryPort = 0;
    std::string m_version;
};

struct NetworkingState {
    // Ordered by handle, so handlers run in the order they registered as long as the handle
    // counter has not wrapped.
    std::map<uint32_t, Registration> m_registrations;
    uint32_t m_nextRegistration = 1;
    std::map<uint64_t, CallResultRegistration> m_callResults;
    uint64_t m_nextCall = 1;
    // Carries call results as well as client callbacks, which keeps the two in the order posted.
    std::deque<QueuedCallback> m_clientQueue;
    std::deque<QueuedCallback> m_serverQueue;
    // Counts resets, so a pump that a handler's reset emptied stops.
    uint32_t m_generation = 0;
    GameServerState m_server;
    // Kept outside GameServerState so that it outlives a shutdown: a server started again logs on
    // with a new id. ResetOnlineNetworking sets it back to 1.
    uint32_t m_nextServerAccount = 1;
    bool m_logOnRefused = false;
    Endpoint m_user{false};
    Endpoint m_gameServer{true};
};

NetworkingState& State() {
    // Built at the first call, so code that runs during static initialisation can use it too.
    static NetworkingState state;
    return state;
}

QueuedCallback MakeQueued(const void* data, uint32_t size) {
    QueuedCallback entry;
    if (data != nullptr && size > 0)
        entry.m_data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return entry;
}

// These callbacks carry no data. The change travels with the entry instead of being made here, so
// the log-on state turns at delivery, in order with the other queued callbacks.
void PostServerStateCallback(int32_t callback, LogOnChange change) {
    QueuedCallback entry;
    entry.m_callback = callback;
    entry.m_logOnChange = change;
    State().m_serverQueue.push_back(std::move(entry));
}

// Runs one queued callback through every handler registered for its number
// and side. The handles are taken first; each is looked up again before its
// call, so a handler unregistered by an earlier one is not called.
void Dispatch(const QueuedCallback& entry, bool gameServer) {
    NetworkingState& state = State();
    // A handler registered while this runs is not in the list and first hears a later callback.
    std::vector<uint32_t> handles;
    for (const auto& [handle, registration] : state.m_registrations)
        if (registration.m_callback == entry.m_callback && registration.m_gameServer == gameServer)
            handles.push_back(handle);
    const uint32_t generation = state.m_generation;
    // Points into the entry, so handlers may use it only during their call and must copy what they
    // keep.
    const void* data = entry.m_data.empty() ? nullptr : entry.m_data.data();
    for (const uint32_t handle : handles) {
        // A handler may have called ResetOnlineNetworking; the changed count then ends the loop.
        if (state.m_generation != generation) return;
        const auto found = state.m_registrations.find(handle);
        if (found == state.m_registrations.end()) continue;
        // A copy, because the handler may unregister itself and so erase the map entry it was
        // found in.
        const Registration registration = found->second;
        registration.m_handler(entry.m_callback, data, uint32_t(entry.m_data.size()), registration.m_context);
    }
}

void DeliverCallResult(const QueuedCallback& entry) {
    NetworkingState& state = State();
    const auto found = state.m_callResults.find(entry.m_call);
    if (found == state.m_callResults.end()) return; // nobody waits: dropped
    // One delivery per call: the registration goes before the handler runs,
    // so the handler may register the next call.
    const CallResultRegistration registration = found->second;
    state.m_callResults.erase(found);
    registration.m_handler(entry.m_call, entry.m_failed, entry.m_data.empty() ? nullptr : entry.m_data.data(),
                           uint32_t(entry.m_data.size()), registration.m_context);
}

// Runs what the side's queue held at the call; what handlers post waits.
void Pump(bool gameServer) {
    NetworkingState& state = State();
    std::deque<QueuedCallback> batch;
    // Taking the whole queue leaves an empty one for new posts. Handlers that post would otherwise
    // grow the deque during the loop and invalidate its iterators.
    batch.swap(gameServer ? state.m_serverQueue : state.m_clientQueue);
    const uint32_t generation = state.m_generation;
    for (const QueuedCallback& entry : batch) {
        // A reset clears the queues but cannot reach this local batch, so the count is what drops
        // the rest of it.
        if (state.m_generation != generation) return;
        if (entry.m_isCallResult) {
            DeliverCallResult(entry);
            continue;
        }
        // Set before the handlers run, so a 101 handler that asks GameServerIsLoggedOn gets true.
        // It happens even when no handler is registered.
        if (gameServer && entry.m_logOnChange != LogOnChange::None)
            state.m_server.m_loggedOn = entry.m_logOnChange == LogOnChange::On;
        Dispatch(entry, gameServer);
    }
}

// ---- endpoints -------------------------------------------------------------------------------------

bool Endpoint::Alive() {
    if (m_gameServer) return State().m_server.m_running;
    const OnlineService& service = GetOnlineService();
    if (!service.HasUser()) return false;
    // A change of user is noticed here, at the next use, not when it happens. Signing out and back
    // in as the same user keeps the sessions and packets.
    if (m_owner != service.GetUserId()) {
        Clear();
        m_owner = service.GetUserId();
    }
    return true;
}

uint64_t Endpoint::Id() const {
    // A running server has id 0 before log-on and after log-off while Alive is still true, which
    // is why SendP2PPacket checks both.
    if (m_gameServer) return State().m_server.m_running ? State().m_server.m_id : 0;
    return GetOnlineService().GetUserId();
}

// Queues and totals must go together, or the bounds in Deliver would count packets that no longer
// exist. m_owner is left alone; Alive sets it.
void Endpoint::Clear() {
    m_sessions.clear();
    m_channels.clear();
    m_packetCount = 0;
    m_byteCount = 0;
}

// Appends to the channels' queues, keeping the order within each channel: held packets for
// channels 0, 1, 0 put the first and third on channel 0 and the second on channel 1.
void Endpoint::MakeReadable(std::deque<Packet>& packets) {
    for (Packet& packet : packets) {
        const int32_t channel = packet.m_channel;
        m_channels[channel].push_back(std::move(packet));
    }
    packets.clear();
}

// The caller has checked that data is not null and size is not 0. The bounds come before any
// change, so a refused packet leaves no session and no request. With 16777216 bytes allowed, 13
// packets of the largest size (1228800) fit, 15974400 in all; a 14th would make 17203200 and is
// refused.
bool Endpoint::Deliver(uint64_t sender, int32_t channel, const void* data, uint32_t size) {
    // The bounds keep a sender nobody reads from eating the memory.
    if (m_packetCount >= kMaxEndpointPackets || m_byteCount + size > kMaxEndpointBytes) return false;
    Packet packet;
    packet.m_sender = sender;
    packet.m_channel = channel;
    packet.m_bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    ++m_packetCount;
    m_byteCount += size;

    // Finds the sender's session or creates an inactive one; isNew tells the two apart for the
    // request below.
    const auto [found, isNew] = m_sessions.try_emplace(sender);
    Session& session = found->second;
    if (session.m_active) {
        m_channels[channel].push_back(std::move(packet));
        return true;
    }
    session.m_held.push_back(std::move(packet));
    if (isNew) {
        // The first packet of a new remote: this side hears of it once.
        const P2PSessionRequest request{sender};
        // Posted to the receiving endpoint's side. The queue copies the record, so the local may
        // go out of scope.
        PostCallback(kCallbackP2PSessionRequest, m_gameServer, &request, sizeof request);
    }
    return true;
}

bool Endpoint::SendP2PPacket(uint64_t remote, const void* data, uint32_t size, P2PSendType type,
                             int32_t channel) {
    (void)type; // in the process every packet arrives, in order
    if (data == nullptr || size == 0 || size > kMaxP2PPacket) return false;
    if (!Alive()) return false;
    const uint64_t self = Id();
    // Remote 0 must be refused here: a running game server that is not logged on has id 0 and
    // would match it below.
    if (self == 0 || remote == 0) return false;

    NetworkingState& state = State();
    Endpoint* target = nullptr;
    // Skipping this endpoint means its own id finds no target. Calling Alive on the target also
    // clears what a previous user left before anything is delivered to it.
    if (&state.m_user != this && state.m_user.Alive() && state.m_user.Id() == remote) target = &state.m_user;
    if (&state.m_gameServer != this && state.m_gameServer.Alive() && state.m_gameServer.Id() == remote)
        target = &state.m_gameServer;
    if (target == nullptr) return true; // nobody here: accepted and dropped, no session kept
    // Delivery comes first, so a full receiver leaves this side's session unopened as well.
    if (!target->Deliver(self, channel, data, size)) return false;

    // Sending opens this side's session, which also takes what the remote
    // sent while it waited.
    Session& session = m_sessions[remote];
    // Example: the user sends to the game server, whose new session is inactive, so the packet is
    // held. When the server sends back, its packet is readable at once, since the user's session
    // is active, and the server's own session opens here and releases the held one.
    if (!session.m_active) {
        session.m_active = true;
        MakeReadable(session.m_held);
    }
    return true;
}

bool Endpoint::IsP2PPacketAvailable(uint32_t* size, int32_t channel) {
    if (!Alive()) return false;
    // Looked up with find, since indexing would add an empty queue for every channel asked about.
    const auto found = m_channels.find(channel);
    if (found == m_channels.end() || found->second.empty()) return false;
    if (size != nullptr) *size = uint32_t(found->second.front().m_bytes.size());
    return true;
}

bool Endpoint::ReadP2PPacket(void* data, uint32_t capacity, uint32_t* size, uint64_t* remote,
                             int32_t channel) {
    if (!Alive()) return false;
    const auto found = m_channels.find(channel);
    if (found == m_channels.end() || found->second.empty()) return false;
    Packet& packet = found->second.front();
    const uint32_t length = uint32_t(packet.m_bytes.size());
    // The packet stays at the front, so the caller can retry with a larger buffer, sized by
    // IsP2PPacketAvailable.
    if (length > capacity || data == nullptr) return false;
    std::memcpy(data, packet.m_bytes.data(), length);
    if (size != nullptr) *size = length;
    if (remote != nullptr) *remote = packet.m_sender;
    // Everything taken from packet must be read before pop_front, which destroys it.
    Forget(length);
    found->second.pop_front();
    if (found->second.empty()) m_channels.erase(found);
    return true;
}

bool Endpoint::AcceptP2PSessionWithUser(uint64_t remote) {
    if (!Alive()) return false;
    const auto found = m_sessions.find(remote);
    if (found == m_sessions.end()) return false;
    // Also fine for a session already active: its held queue is empty and nothing moves.
    found->second.m_active = true;
    MakeReadable(found->second.m_held);
    return true;
}

bool Endpoint::CloseP2PSessionWithUser(uint64_t remote) {
    if (!Alive()) return false;
    const auto found = m_sessions.find(remote);
    if (found == m_sessions.end()) return false;
    // Held packets vanish with the session, so they leave the totals first; otherwise their share
    // of the bounds would stay used up.
    for (const Packet& packet : found->second.m_held) Forget(packet.m_bytes.size());
    // Ends this side only; the other endpoint keeps its session. The next packet from remote
    // counts as new and posts a request again.
    m_sessions.erase(found);
    return true;
}

bool Endpoint::GetP2PSessionState(uint64_t remote, P2PSessionState* state) {
    if (state == nullptr || !Alive()) return false;
    const auto found = m_sessions.find(remote);
    if (found == m_sessions.end()) return false;
    *state = P2PSessionState{};
    state->connectionActive = found->second.m_active;
    state->connecting = !found->second.m_active;
    state->remoteIp = kLoopbackHostOrder;
    const GameServerState& server = State().m_server;
    // A session can outlast the server's log-off; the old id then no longer matches and the port
    // stays 0.
    if (server.m_running && server.m_id != 0 && remote == server.m_id) state->remotePort = server.m_gamePort;
    return true;
}

} // namespace

// ---- ids -------------------------------------------------------------------------------------------

uint64_t MakeOnlineId(uint32_t universe, uint32_t accountType, uint32_t instance, uint32_t account) {
    // Fields are widened to 64 bits before the shift, since shifting a 32-bit value by 32 or more
    // is undefined. The masks keep an oversized field out of its neighbours. Universe 1, type 4,
    // instance 0, account 1 gives 0x0140000000000001.
    return (uint64_t(universe & 0xFFu) << kIdUniverseShift) |
           (uint64_t(accountType & ((1u << kIdTypeBits) - 1)) << kIdTypeShift) |
           (uint64_t(instance & ((1u << kIdInstanceBits) - 1)) << kIdInstanceShift) | uint64_t(account);
}

uint32_t OnlineIdUniverse(uint64_t id) {
    return uint32_t(id >> kIdUniverseShift) & 0xFFu;
}

uint32_t OnlineIdAccountType(uint64_t id) {
    // For 0x0140000000000001 the shift by 52 leaves 0x014, and the mask drops the universe and
    // keeps 4.
    return uint32_t(id >> kIdTypeShift) & ((1u << kIdTypeBits) - 1);
}

uint32_t OnlineIdInstance(uint64_t id) {
    return uint32_t(id >> kIdInstanceShift) & ((1u << kIdInstanceBits) - 1);
}

uint32_t OnlineIdAccount(uint64_t id) {
    return uint32_t(id);
}

bool IsValidOnlineId(uint64_t id) {
    const uint32_t type = OnlineIdAccountType(id);
    const uint32_t universe = OnlineIdUniverse(id);
    // A bare 32-bit number such as an IPv4 address has type 0 and universe 0, so it fails here.
    if (type < 1 || type > 10 || universe < 1 || universe > 5) return false;
    if (type == kAccountTypeIndividual) return OnlineIdAccount(id) != 0 && OnlineIdInstance(id) <= 2;
    if (type == kAccountTypeClan) return OnlineIdAccount(id) != 0 && OnlineIdInstance(id) == 0;
    // Other types pass with any account number and instance, 0 included.
    return true;
}

// ---- callbacks and call results --------------------------------------------------------------------

uint32_t RegisterCallback(int32_t callback, bool gameServer, CallbackHandler handler, void* context) {
    if (handler == nullptr) return 0;
    NetworkingState& state = State();
    // The counter may wrap, so the loop below passes over 0 and handles still in use.
    uint32_t handle = state.m_nextRegistration++;
    while (handle == 0 || state.m_registrations.count(handle) != 0) handle = state.m_nextRegistration++;
    state.m_registrations[handle] = Registration{callback, gameServer, handler, context};
    return handle;
}

void UnregisterCallback(uint32_t handle) {
    // Erasing an unknown handle, 0 included, does nothing, so unregistering twice does no harm.
    State().m_registrations.erase(handle);
}

bool RegisterCallResult(uint64_t call, CallResultHandler handler, void* context) {
    if (call == 0 || handler == nullptr) return false;
    State().m_callResults[call] = CallResultRegistration{handler, context};
    return true;
}

void UnregisterCallResult(uint64_t call) {
    State().m_callResults.erase(call);
}

void PostCallback(int32_t callback, bool gameServer, const void* data, uint32_t size) {
    QueuedCallback entry = MakeQueued(data, size);
    entry.m_callback = callback;
    NetworkingState& state = State();
    (gameServer ? state.m_serverQueue : state.m_clientQueue).push_back(std::move(entry));
}

uint64_t NewCallHandle() {
    NetworkingState& state = State();
    // After a wrap 0 is skipped, because RegisterCallResult and PostCallResult take it as no call.
    if (state.m_nextCall == 0) state.m_nextCall = 1;
    return state.m_nextCall++;
}

void PostCallResult(uint64_t call, bool failed, const void* data, uint32_t size) {
    if (call == 0) return;
    QueuedCallback entry = MakeQueued(data, size);
    entry.m_isCallResult = true;
    entry.m_call = call;
    entry.m_failed = failed;
    State().m_clientQueue.push_back(std::move(entry));
}

void RunCallbacks() {
    Pump(false);
}

void RunGameServerCallbacks() {
    Pump(true);
}

void ResetOnlineNetworking() {
    NetworkingState& state = State();
    state.m_registrations.clear();
    state.m_callResults.clear();
    state.m_clientQueue.clear();
    state.m_serverQueue.clear();
    state.m_server = GameServerState{};
    state.m_nextServerAccount = 1;
    state.m_logOnRefused = false;
    state.m_user.Clear();
    state.m_gameServer.Clear();
    // Stops a pump that is running now. The registration and call counters are not rewound, so a
    // handle from before the reset does not name a newer registration.
    ++state.m_generation;
}

// ---- peer-to-peer packets --------------------------------------------------------------------------

OnlineNetworking* GetUserNetworking() {
    Endpoint& user = State().m_user;
    // The pointer stays the same for the whole run, and its methods check Alive again, so one kept
    // past a sign-out answers false.
    return user.Alive() ? &user : nullptr;
}

OnlineNetworking* GetGameServerNetworking() {
    Endpoint& server = State().m_gameServer;
    // Not null before log-on either, but sending fails until the server has an id.
    return server.Alive() ? &server : nullptr;
}

// ---- game server -----------------------------------------------------------------------------------

bool GameServerInit(uint32_t ip, uint16_t gamePort, uint16_t queryPort, const char* version) {
    NetworkingState& state = State();
    if (state.m_server.m_running || gamePort == 0 || queryPort == 0) return false;
    state.m_gameServer.Clear();
    state.m_server = GameServerState{};
    state.m_server.m_running = true;
    state.m_server.m_ip = ip;
    state.m_server.m_gamePort = gamePort;
    state.m_server.m_queryPort = queryPort;
    state.m_server.m_version = version != nullptr ? version : "";
    return true;
}

bool GameServerIsRunning() {
    return State().m_server.m_running;
}

void GameServerLogOn() {
    NetworkingState& state = State();
    if (!state.m_server.m_running || state.m_server.m_id != 0) return;
    if (state.m_logOnRefused) {
        // The id stays 0, so a later GameServerLogOn can try again.
        PostServerStateCallback(kCallbackServerConnectFailure, LogOnChange::Off);
        return;
    }
    // An anonymous game server: a new account number per log-on, instance 0.
    state.m_server.m_id =
        MakeOnlineId(kUniversePublic, kAccountTypeAnonGameServer, 0, state.m_nextServerAccount++);
    // Keeps account number 0 unused after the counter wraps.
    if (state.m_nextServerAccount == 0) state.m_nextServerAccount = 1;
    PostServerStateCallback(kCallbackServersConnected, LogOnChange::On);
}

void GameServerLogOff() {
    NetworkingState& state = State();
    if (!state.m_server.m_running || state.m_server.m_id == 0) return;
    // From here packets to the old id find nobody and sends fail, but packets already received can
    // still be read.
    state.m_server.m_id = 0;
    PostServerStateCallback(kCallbackServersDisconnected, LogOnChange::Off);
}

void SetGameServerLogOnRefused(bool refused) {
    State().m_logOnRefused = refused;
}

bool GameServerIsLoggedOn() {
    const GameServerState& server = State().m_server;
    return server.m_running && server.m_loggedOn;
}

uint64_t GameServerId() {
    const GameServerState& server = State().m_server;
    return server.m_running ? server.m_id : 0;
}

void GameServerShutdown() {
    NetworkingState& state = State();
    if (!state.m_server.m_running) return;
    state.m_server = GameServerState{};
    state.m_gameServer.Clear();
    // Callbacks still queued, such as a 103 just posted, are dropped. Registered handlers stay for
    // a later GameServerInit.
    state.m_serverQueue.clear();
}

} // namespace kyv::online
