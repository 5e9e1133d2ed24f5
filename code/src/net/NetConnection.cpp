// The connection messages: the handlers of the transport's events, the
// connect handshake with its checks and refusals, the level hand-over, the
// player record and the synchronisation of CVAR_NETSYNC cvars (see
// NetworkSystem.h for the ids and states).
#include <cstring>

#include "core/Cvar.h"
#include "core/Log.h"
#include "net/NetGameHooks.h"
#include "net/NetworkSystem.h"
#include "platform/online/OnlineNetworking.h"

namespace kyvNet {

using kyv::Cvar;

namespace {

// Every message sent from these handlers uses this one channel, so the cvar values and the accept
// message that follows them do not travel on separate channels.
constexpr uint8_t kChannelConnection = 0;

// A received packet's payload: the bytes after the id, read in place.
struct Payload {
    // The constructor reads data[0] without a test, so HasPayload has to pass first. A packet of
    // one byte gives an id and a stream of length 0.
    uint8_t id = 0;
    BitStream stream;
    explicit Payload(const Packet& packet)
        : id(packet.data[0]), stream(packet.dataLength > 1 ? packet.data + 1 : nullptr,
                                     packet.dataLength > 1 ? uint32_t(packet.dataLength - 1) : 0) {}
};

bool HasPayload(const Event& event) {
    return event.packet != nullptr && event.packet->data != nullptr && event.packet->dataLength >= 1;
}

} // namespace

// Routes by role: anything that is not a client takes the server path for connects and received
// packets. Disconnects go to one handler that tests the role itself.
void NetworkSystem::DispatchEvent(const Event& event) {
    switch (event.type) {
    case kEventConnect:
        if (m_role == kRoleClient)
            OnConnect(event);
        else
            OnClientConnected(event);
        break;
    case kEventDisconnect:
        OnDisconnect(event);
        break;
    case kEventReceive:
        if (m_role == kRoleClient)
            ClientReceive(event);
        else
            ServerReceive(event);
        break;
    default:
        break;
    }
}

// ---- transport events --------------------------------------------------------------------------------

void NetworkSystem::OnConnect(const Event& event) {
    if (event.peer == nullptr) {
        KYV_LOG_FATAL("NetworkSystem::OnConnect() wrong peer ptr");
        return;
    }
    // On a client, slot 0 stands for the server. ClientReceive compares each packet's peer with
    // the one stored here and drops the others.
    ClientSlot& server = m_slots[0];
    server.peer = event.peer;
    server.remoteHost = event.peer->address.host;
    server.remotePort = event.peer->address.port;
    server.remoteSteamId = event.peer->address.steamId;
    // Online, the session state supplies the address and port. When the query fails, the values
    // copied from the transport stay and the connection goes on.
    if (m_kind == kKindOnline) {
        kyv::online::OnlineNetworking* net = kyv::online::GetUserNetworking();
        kyv::online::P2PSessionState state;
        if (net == nullptr || !net->GetP2PSessionState(server.remoteSteamId, &state)) {
            KYV_LOG_ERROR("SteamNetworking()->GetP2PSessionState() failed");
        } else {
            server.remoteHost = state.remoteIp;
            server.remotePort = state.remotePort;
        }
        // A countdown still running is extended by a full kConnectSeconds, while an expired one
        // starts afresh: 3 s left become 3 + kConnectSeconds. The LAN branch instead clamps what
        // is left between its minimum and kConnectSeconds.
        m_connectCountdown =
            m_connectCountdown > 0.0f ? m_connectCountdown + kConnectSeconds : kConnectSeconds;
    } else {
        if (m_connectCountdown < kLanConnectMinSeconds) m_connectCountdown = kLanConnectMinSeconds;
        if (m_connectCountdown > kConnectSeconds) m_connectCountdown = kConnectSeconds;
    }
    // From here ClientReceive reacts to the server's hello and to nothing else.
    server.state = kClientWaitHello;
    SetNetworkFlags(false, true, true);
}

void NetworkSystem::OnClientConnected(const Event& event) {
    Peer* peer = event.peer;
    if (peer == nullptr) return;
    int32_t slot = -1;
    // A server that is not dedicated leaves slot 0 out of the search: with m_maxClients at 4 it
    // can hand out 1, 2 and 3, a dedicated one also 0. The test against kMaxSlots keeps a larger
    // m_maxClients inside the array.
    for (int32_t i = m_dedicated ? 0 : 1; i < m_maxClients && i < kMaxSlots; ++i) {
        if (m_slots[i].state == kSlotFree && m_slots[i].peer == nullptr) {
            slot = i;
            break;
        }
    }
    if (slot < 0 || m_hooks == nullptr || !m_hooks->CanAcceptClient()) {
        // The handshake's last acknowledgement goes out first: a client that
        // has not seen it takes the refusal without its reason.
        m_host.Flush();
        peer->Disconnect(kCloseRefused);
        // The refusal has to be flushed before Reset, or the peer would be reset with the
        // disconnect still queued. No slot has been written at this point, so there is nothing to
        // free.
        m_host.Flush();
        peer->Reset();
        return;
    }
    ClientSlot& client = m_slots[slot];
    client.peer = peer;
    client.remoteHost = peer->address.host;
    client.remotePort = peer->address.port;
    client.remoteSteamId = peer->address.steamId;
    // ServerReceive finds the slot through this index, then checks that the slot still names the
    // same peer.
    peer->data = uintptr_t(slot);
    if (m_kind == kKindOnline) {
        kyv::online::OnlineNetworking* net = kyv::online::GetGameServerNetworking();
        kyv::online::P2PSessionState state;
        if (net == nullptr || !net->GetP2PSessionState(client.remoteSteamId, &state)) {
            KYV_LOG_ERROR("SteamGameServerNetworking()->GetP2PSessionState() failed");
        } else {
            client.remoteHost = state.remoteIp;
            client.remotePort = state.remotePort;
        }
    }
    client.state = kSlotConnected;
    BitStream hello;
    hello.WriteU8(kMsgHello);
    hello.WriteU8(m_kind);
    SendMessage(peer, hello, kChannelConnection, true);
    // ServerReceive takes a connect request in kSlotHelloSent only, so nothing from the client is
    // handled before its hello has been sent.
    client.state = kSlotHelloSent;
}

void NetworkSystem::OnDisconnect(const Event& event) {
    const uint32_t reason = event.data;
    if (m_role == kRoleClient) {
        Close(reason);
        return;
    }
    // A peer that holds no slot, for example one refused in OnClientConnected, has nothing to free
    // and the game is not told.
    const int32_t slot = SlotOfPeer(event.peer);
    if (slot < 0) return;
    // The slot is cleared before the hook runs, so OnPlayerLeft finds it free already and can no
    // longer read the nick name from it.
    m_slots[slot] = ClientSlot();
    if (m_hooks != nullptr) m_hooks->OnPlayerLeft(*this, slot, reason);
}

// ---- client ------------------------------------------------------------------------------------------

void NetworkSystem::ClientReceive(const Event& event) {
    if (!HasPayload(event) || event.peer == nullptr || event.peer != m_slots[0].peer) return;
    Payload in(*event.packet);
    BitStream& stream = in.stream;
    // Taken once on arrival: a handler such as OnAccepted changes the slot's state, and the tests
    // below must use the state the message came in.
    const int32_t state = m_slots[0].state;
    if (state == kClientWaitHello) {
        uint8_t kind = 0;
        // A hello without its kind byte is ignored like any other id, and the client goes on
        // waiting.
        if (in.id != kMsgHello || !stream.ReadU8Checked(kind)) return;
        // The words are refreshed before they are written, and the server refreshes its own before
        // comparing.
        UpdateCompatibilityWords();
        // The order and widths must match what HandleConnectRequest and CheckEntityDefWords read:
        // version u16, kind u8, executable hash u32, definition count u32, names hash u32. A
        // change here needs the same change there.
        BitStream request;
        request.WriteU8(kMsgConnectRequest);
        request.WriteU16(kProtocolVersion);
        request.WriteU8(m_kind);
        request.WriteU32(m_words.executableHash);
        request.WriteU32(m_words.defCount);
        request.WriteU32(m_words.defNamesHash);
        SendMessage(m_slots[0].peer, request, kChannelConnection, true);
        m_slots[0].state = kClientRequestSent;
        return;
    }
    // The accept message is taken in both states: the first one ends the handshake, and one that
    // arrives in game is the level change sent by ChangeLevel.
    if (state == kClientRequestSent || state == kClientInGame) {
        // Set by whatever arrives in game, whatever its id. OnAccepted clears it again, so it
        // tells about the current level only.
        if (state == kClientInGame) m_firstMessageReceived = true;
        switch (in.id) {
        case kMsgAccepted:
            OnAccepted(stream);
            return;
        case kMsgCvar:
            ApplySyncedCvars(stream);
            return;
        case kMsgReserved7:
        case kMsgReserved8:
            // Read by their layout and ignored.
            return;
        case kMsgGame:
            if (state == kClientInGame && m_hooks != nullptr) m_hooks->OnServerGameMessages(*this, stream);
            return;
        case kMsgSnapshot:
            if (state == kClientInGame && m_hooks != nullptr) m_hooks->OnSnapshot(*this, stream);
            return;
        case kMsgRpcByName:
            if (state == kClientInGame) ProcessRpc(stream);
            return;
        case kMsgLuaRpc:
            if (state == kClientInGame) ProcessLuaRpc(stream);
            return;
        default:
            // Other ids do not come from a server.
            return;
        }
    }
    // Connecting at the transport level, or loading: dropped.
}

void NetworkSystem::OnAccepted(BitStream& stream) {
    uint8_t slot = 0;
    // A missing or too large slot number leaves the state as it was, so the message counts as not
    // received.
    if (!stream.ReadU8Checked(slot) || slot >= kMaxSlots) return;
    char level[kMaxLevelText] = {};
    // The result is kept and judged only after the hook and the state change, so a bad name closes
    // a connection the game already knows as accepted.
    const bool whole = stream.ReadString(level, int32_t(kMaxLevelText)) && stream.IsOk();
    if (m_hooks != nullptr) m_hooks->OnAccepted(*this, slot);
    // While loading, ClientReceive drops every message. SendPlayerRecord ends this state.
    m_slots[0].state = kClientLoading;
    m_firstMessageReceived = false;
    // Only a name of one of this game's own levels loads; a cut, climbing or
    // unknown name ends the connection.
    if (!whole || level[0] == '\0' || m_hooks == nullptr || !m_hooks->RequestLevelLoad(level)) {
        KYV_LOG_ERROR("client: the server's level '%s' is not one of ours", level);
        Close(kCloseLevel);
    }
}

// Called once the level is loaded, after the first accept and after each level change alike. The
// server takes the record only while the slot is kSlotLoading, then treats the client as in game.
void NetworkSystem::SendPlayerRecord() {
    if (m_role != kRoleClient || !m_host.IsOpen() || m_slots[0].peer == nullptr) return;
    m_slots[0].state = kClientInGame;
    BitStream record;
    record.WriteU8(kMsgPlayerRecord);
    const std::string nick = m_hooks != nullptr ? m_hooks->GetLocalNickname() : std::string();
    record.WriteString(nick.c_str(), int32_t(kMaxNickName + 1));
    // Without hooks a single zero byte takes the place of the user-info table.
    if (m_hooks != nullptr)
        m_hooks->WriteLocalUserInfo(record);
    else
        record.WriteU8(0);
    SendMessage(m_slots[0].peer, record, kChannelConnection, true);
}

// ---- server ------------------------------------------------------------------------------------------

void NetworkSystem::ServerReceive(const Event& event) {
    if (!HasPayload(event) || event.peer == nullptr) return;
    const uintptr_t index = event.peer->data;
    // The index is bounded before it is used. The peer comparison then stops a peer whose slot has
    // been freed or given to someone else from acting for the new holder.
    if (index >= uintptr_t(kMaxSlots) || m_slots[index].peer != event.peer) return;
    const int32_t slot = int32_t(index);
    Payload in(*event.packet);
    // The slot's state decides which ids count. A message that comes too early or too late is
    // dropped without an answer and leaves the state alone.
    switch (m_slots[slot].state) {
    case kSlotHelloSent:
        if (in.id == kMsgConnectRequest) HandleConnectRequest(slot, in.stream);
        return;
    case kSlotLoading:
        if (in.id == kMsgPlayerRecord) HandlePlayerRecord(slot, in.stream);
        return;
    case kSlotInGame:
        if (in.id == kMsgClientGame && m_hooks != nullptr)
            m_hooks->OnClientGameMessage(*this, slot, in.stream);
        else if (in.id == kMsgClientRpcByName)
            ProcessRpc(in.stream);
        else if (in.id == kMsgClientLuaRpc)
            ProcessLuaRpc(in.stream);
        return;
    default:
        return;
    }
}

// Runs the checks in a fixed order, and the first that fails gives the close reason: version and
// kind, executable, entity definitions, then the game's own answer.
void NetworkSystem::HandleConnectRequest(int32_t slot, BitStream& stream) {
    UpdateCompatibilityWords();
    uint16_t version = 0;
    uint8_t kind = 0;
    // Version and kind come first, so a request of another protocol version is refused before the
    // rest of its layout is read.
    const bool versionRead = stream.ReadU16Checked(version);
    const bool kindRead = stream.ReadU8Checked(kind);
    uint32_t reason = 0;
    bool refused = false;
    if (!versionRead || !kindRead || version != kProtocolVersion || kind != m_kind) {
        refused = true;
        reason = kCloseVersion;
    } else {
        uint32_t executable = 0;
        // The hash is read even when the check is switched off, because the definition words
        // follow it in the stream. Skipping the read would make CheckEntityDefWords compare the
        // wrong bytes. The check applies only when both the cvar and m_checkExecutable ask for it.
        const bool executableRead = stream.ReadU32Checked(executable);
        if (g_netCheckVersion.GetInt() != 0 && m_checkExecutable &&
            (!executableRead || executable != m_words.executableHash)) {
            refused = true;
            reason = kCloseExecutable;
        } else if (!CheckEntityDefWords(stream)) {
            refused = true;
            reason = kCloseDefinitions;
        } else if (m_hooks == nullptr || !m_hooks->CanAcceptClient()) {
            // The game is asked again although OnClientConnected asked before the hello, since its
            // answer can have changed in between.
            refused = true;
            reason = kCloseGameRefused;
        }
    }
    if (refused) {
        // Later messages of the refused client are dropped until its
        // disconnect event frees the slot.
        m_slots[slot].state = kSlotConnected;
        DisconnectSlot(slot, reason);
        return;
    }
    // The slot stays in this state while OnClientJoined runs, and SyncCvar skips such a slot.
    // AcceptClient moves it on to kSlotLoading.
    m_slots[slot].state = kSlotChecked;
    AcceptClient(slot);
}

bool NetworkSystem::CheckEntityDefWords(BitStream& stream) const {
    uint32_t count = 0;
    uint32_t hash = 0;
    const bool countRead = stream.ReadU32Checked(count);
    const bool hashRead = stream.ReadU32Checked(hash);
    // A request too short for both words fails just like one with different definitions.
    return countRead && hashRead && count == m_words.defCount && hash == m_words.defNamesHash;
}

void NetworkSystem::AcceptClient(int32_t slot) {
    if (m_hooks != nullptr) m_hooks->OnClientJoined(*this, slot);
    // Must come before the loop: SyncCvar sends only to slots that are loading or in game, so
    // otherwise the new client would get no values.
    m_slots[slot].state = kSlotLoading;
    // The cvars go out before the accept message, because that message puts the client into its
    // loading state, in which it drops what it receives.
    const int32_t count = kyv::GetCvarCount();
    for (int32_t i = 0; i < count; ++i) {
        Cvar* cvar = kyv::GetCvarAt(i);
        if (cvar != nullptr && (cvar->GetFlags() & kyv::CVAR_NETSYNC) != 0) SyncCvar(*cvar, slot);
    }
    const std::string level = m_hooks != nullptr ? m_hooks->GetLevelPath() : std::string();
    SendAccepted(slot, level.c_str());
    if (m_hooks != nullptr) m_hooks->OnClientLoading(*this, slot);
}

// Serves the first join and every later level change. OnAccepted reads the slot byte and then the
// level text in this order.
void NetworkSystem::SendAccepted(int32_t slot, const char* level) {
    BitStream accepted;
    accepted.WriteU8(kMsgAccepted);
    accepted.WriteU8(uint8_t(slot));
    accepted.WriteString(level != nullptr ? level : "");
    SendMessage(m_slots[slot].peer, accepted, kChannelConnection, true);
}

void NetworkSystem::HandlePlayerRecord(int32_t slot, BitStream& stream) {
    char nick[kMaxNickName] = {};
    stream.ReadString(nick, int32_t(kMaxNickName));
    // State and nick name are stored before the hook, so OnClientReady finds the slot in game. The
    // stream then stands just behind the nick name, where the user-info table begins.
    m_slots[slot].state = kSlotInGame;
    m_slots[slot].nickName = nick;
    if (m_hooks != nullptr) m_hooks->OnClientReady(*this, slot, nick, stream);
}

void NetworkSystem::ChangeLevel(const char* levelName) {
    if (m_role != kRoleServer || !m_host.IsOpen()) return;
    for (int32_t slot = 0; slot < kMaxSlots; ++slot) {
        ClientSlot& client = m_slots[slot];
        // A client that is still loading drops every message, so it would miss a second accept
        // message; its connection is ended instead.
        if (client.state == kSlotLoading) {
            // In this state ServerReceive drops whatever the client still sends until the
            // disconnect event clears the slot.
            client.state = kSlotConnected;
            DisconnectSlot(slot, kCloseLevel);
        } else if (client.state == kSlotInGame) {
            // Back to loading: the client's game messages and calls are dropped until it sends a
            // new player record. It keeps its slot and is not checked again.
            client.state = kSlotLoading;
            SendAccepted(slot, levelName);
            if (m_hooks != nullptr) m_hooks->OnClientLoading(*this, slot);
        }
    }
}

// ---- cvar synchronisation ----------------------------------------------------------------------------

void NetworkSystem::SyncCvar(Cvar& cvar, int32_t slot) {
    if (m_role != kRoleServer || !m_host.IsOpen()) return;
    // Built once and sent to each receiver: name, type byte, then a value whose form depends on
    // the type. ApplySyncedCvars reads the same layout.
    BitStream message;
    message.WriteU8(kMsgCvar);
    message.WriteString(cvar.GetName(), int32_t(kMaxCvarName + 1));
    message.WriteU8(uint8_t(cvar.GetType()));
    switch (cvar.GetType()) {
    case kyv::CVAR_INT:
        message.WriteU32(uint32_t(cvar.GetInt()));
        break;
    case kyv::CVAR_FLOAT:
        message.WriteF32(cvar.GetFloat());
        break;
    case kyv::CVAR_STRING:
        message.WriteString(cvar.GetString(), int32_t(kMaxCvarText + 1));
        break;
    case kyv::CVAR_COLOR:
        message.WriteU32(cvar.m_value.color);
        break;
    }
    for (int32_t i = 0; i < kMaxSlots; ++i) {
        // kExceptNone addresses all slots; any other number makes that slot the only receiver.
        if (slot != kExceptNone && i != slot) continue;
        if (m_slots[i].state != kSlotLoading && m_slots[i].state != kSlotInGame) continue;
        SendMessage(m_slots[i].peer, message, kChannelConnection, true);
    }
}

// The server passes the change on to its clients. On an open client the answer is true only while
// ApplySyncedCvars is setting a value, so a local change gets false.
bool NetworkSystem::OnNetSyncedCvarChanged(Cvar& cvar) {
    if (!m_host.IsOpen()) return true;
    if (m_role == kRoleServer) {
        SyncCvar(cvar, kExceptNone);
        return true;
    }
    // A connected client keeps the server's values.
    return m_applyingCvars;
}

void NetworkSystem::ApplySyncedCvars(BitStream& stream) {
    char name[kMaxCvarName + 2] = {};
    const bool nameRead = stream.ReadString(name, int32_t(sizeof(name))) && stream.IsOk();
    uint8_t type = 0;
    if (!nameRead || !stream.ReadU8Checked(type)) return;
    Cvar* cvar = kyv::FindCvar(name);
    if (cvar == nullptr) {
        KYV_LOG_FATAL("client: can not find network synced cvar '%s'", name);
        return;
    }
    // Only a flagged cvar of the sender's type takes the value; any other
    // keeps its own.
    if (int32_t(type) != int32_t(cvar->GetType())) {
        KYV_LOG_ERROR("client: net synced cvar has different type. remote is %d and local is %d",
                      int32_t(type), int32_t(cvar->GetType()));
        return;
    }
    if ((cvar->GetFlags() & kyv::CVAR_NETSYNC) == 0) {
        KYV_LOG_ERROR("client: cvar '%s' has not CVAR_NETSYNC flag", name);
        return;
    }
    // Lets the setters below pass OnNetSyncedCvarChanged. Each case must leave by break: a return
    // inside the switch would keep the flag set, and local changes would be let through from then
    // on.
    m_applyingCvars = true;
    switch (type) {
    case kyv::CVAR_INT: {
        uint32_t value = 0;
        // The sender cast the signed value to u32, and this cast restores it: -1 travels as
        // 0xFFFFFFFF and comes back as -1. When the value is missing, the cvar keeps what it had.
        if (stream.ReadU32Checked(value)) cvar->SetInt(int32_t(value));
        break;
    }
    case kyv::CVAR_FLOAT: {
        float value = 0.0f;
        if (stream.ReadF32Checked(value)) cvar->SetFloat(value);
        break;
    }
    case kyv::CVAR_STRING: {
        char text[kMaxCvarText + 2] = {};
        if (stream.ReadString(text, int32_t(sizeof(text))) && stream.IsOk()) cvar->SetFromString(text);
        break;
    }
    case kyv::CVAR_COLOR: {
        uint32_t value = 0;
        if (stream.ReadU32Checked(value)) cvar->SetColor(value);
        break;
    }
    default:
        break;
    }
    m_applyingCvars = false;
}

} // namespace kyvNet
