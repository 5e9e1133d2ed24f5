// Players over the network (see NetPlayers.h).
#include "world/player/NetPlayers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "net/BitStream.h"
#include "net/NetGame.h"
#include "net/NetScriptValues.h"
#include "net/NetworkSystem.h"
#include "render/ModelInstance.h"
#include "render/RenderModel.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/game/GameLogicNet.h"
#include "world/player/NetControl.h"
#include "world/player/PlayerUserInfo.h"
#include "world/player/Profile.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

using kyv::Cvar;

// net_nickname (string, empty, saved): the player's name in network games;
// empty takes the profile's name, else the user name.
Cvar g_netNickname(CVAR_STRING, "net_nickname", "", "The player's name in network games (empty: the profile's or user's name)",
                   CVAR_SAVED);

namespace {

constexpr int32_t kNpHumanSlots = PlayerSlots::kPlayerSlotCount;
constexpr int32_t kNpAllSlots = PlayerSlots::kSlotCount;
constexpr int32_t kNpMaxBusySlots = 8;
constexpr uint8_t kNpChannelChat = 0;
constexpr uint8_t kNpChannelPlayers = 1;
// Stands in the add-player message where the vehicle's network id would be, and tells the reader
// that no vehicle fields follow. Read as a signed number it is -1, and negative ids are not sent,
// so it cannot be mistaken for a real one.
constexpr uint32_t kNpNoVehicle = 0xFFFFFFFFu;
constexpr int32_t kNpMaxGrade = 5;
constexpr int32_t kNpDefTextBytes = 60;
// Index at which the server ends a chat text, so kChatBytes must be greater than this.
constexpr int32_t kNpMaxChatChars = 1023;
constexpr int32_t kNpSpectatorCamMode = 2;
constexpr const char* kNpFallbackVehicle = "Vehicle_TEST1";
constexpr const char* kNpGradeKeys[3] = {"body_grade", "engine_grade", "chassis_grade"};

NetPlayersLink g_npdefaultLink;
// Null stands for the default link. The pointer is borrowed: whoever installs a link keeps it
// alive until another one, or null, is set.
NetPlayersLink* g_nplink = nullptr;
// Set while the server's messages remove networked entities on a client.
bool g_npremovalAllowed = false;

// Slots below kNpHumanSlots belong to people, those from there up to kNpAllSlots to bots.
// Connections, ready flags and chat senders use the human range; adding, leaving and kicking
// accept both.
bool NpIsSlot(int32_t slot) { return slot >= 0 && slot < kNpAllSlots; }
bool NpIsHumanSlot(int32_t slot) { return slot >= 0 && slot < kNpHumanSlots; }

void NpSendEvent(int32_t id, intptr_t param1, intptr_t param2 = 0) {
    if (Kernel* kernel = GetKernel()) kernel->Send(Kernel::kAllSubscribers, KernelEvent{id, param1, param2});
}

// Clients in game but the local player (a dedicated server has none).
int32_t NpExceptLocal(const GameLogic& logic) {
    const int32_t local = logic.GetLocalSlot();
    // With no human local slot nobody is left out, so the broadcast goes to every client.
    return NpIsHumanSlot(local) ? local : kyvNet::kExceptNone;
}

// A slot keeps its vehicle's entity id and not a pointer, so the entity is looked up at each use,
// and the result can be null.
BaseEntity* NpSlotEntity(const PlayerSlot& slot) {
    EntityContainer* container = GetEntityContainer();
    return container != nullptr ? container->GetEntity(slot.m_entity) : nullptr;
}

int32_t NpTableInt(const ScriptDict& table, const char* key, int32_t fallback) {
    int32_t value = fallback;
    // The result of GetInt is not checked: value starts as the fallback and is expected to keep it
    // when the key gives no number.
    if (table.IsValid()) table.GetInt(key, value);
    return value;
}

// Returns a copy, so the text does not depend on how long the script keeps its own string.
std::string NpTableString(const ScriptDict& table, const char* key, const char* fallback) {
    const char* text = nullptr;
    if (table.IsValid() && table.GetString(key, text) && text != nullptr) return text;
    return fallback;
}

bool NpIsVehicleDef(const char* defName) {
    const EntityDefs* defs = GetEntityDefs();
    const EntityDef* def = defs != nullptr && defName != nullptr ? defs->Find(defName) : nullptr;
    const ClassInfo* vehicle = FindGameClass("Vehicle");
    // Classes derived from Vehicle count too. A null or unknown name and a definition without a
    // class give false, which makes the callers fall back to kNpFallbackVehicle.
    return def != nullptr && def->m_class != nullptr && vehicle != nullptr &&
           ClassInfo::IsKindOf(*def->m_class, *vehicle);
}

ScriptDict NpNewTable() {
    ScriptServer& scripts = GetScriptServer();
    // Without a running script server the table is invalid, so callers test IsValid before they
    // use it.
    if (!scripts.IsStarted()) return ScriptDict();
    return ScriptDict(scripts.GetState());
}

// sys.new(table): a fresh copy; the table itself when the copy fails.
ScriptDict NpCopyTable(const ScriptDict& table) {
    ScriptServer& scripts = GetScriptServer();
    if (!table.IsValid() || !scripts.IsStarted()) return table;
    ScriptDict sys;
    if (!scripts.GetGlobals().GetTable("sys", sys) || !sys.BeginFieldCall("new")) return table;
    // The table is the only argument, and the copy comes back as the call's result. The local
    // player's info gets such a copy so that it does not share one script table with the slot.
    sys.PushArgTable(table);
    ScriptDict copy;
    if (!sys.EndCallTable(copy) || !copy.IsValid()) return table;
    return copy;
}

void NpWriteUserInfo(kyvNet::BitStream& out, const ScriptDict& table) {
    if (table.IsValid()) {
        kyvNet::WriteScriptTable(out, table);
        return;
    }
    // The reader expects a table in every message that has this field, so a missing one is written
    // as an empty table and never left out.
    const ScriptDict empty = NpNewTable();
    if (empty.IsValid())
        kyvNet::WriteScriptTable(out, empty);
    else
        out.WriteU8(0); // the end tag of an empty table
}

// The skin name of the vehicle's selected skin ("" for none).
std::string NpSkinName(const BaseEntity& entity) {
    const RenderModel* model = entity.GetModel();
    const int32_t skin = entity.m_modelInstance != nullptr ? entity.m_modelInstance->GetSelectedSkin() : -1;
    // The selected index is checked against the model's own skin count before it is used, since -1
    // stands for an entity without a model instance.
    if (model == nullptr || model->skins == nullptr || skin < 0 || skin >= int32_t(model->skinCount)) return "";
    return model->skins[skin].name.c_str();
}

// The slot's name; the local player's nick name for a local slot that holds
// none (the host's own slot is not named on a level without racers).
std::string NpPlayerName(const GameLogic& logic, int32_t slot) {
    const char* name = logic.GetPlayers().GetSlot(slot).m_name.c_str();
    if (name[0] == '\0' && slot == logic.GetLocalSlot()) return GetLocalPlayerNickname();
    return name;
}

// The field order must match NpClientAddPlayer exactly: the message carries no length, so one
// field more or less on either side would shift everything read after it, the following messages
// included.
void NpWriteAddPlayer(kyvNet::BitStream& out, const GameLogic& logic, int32_t slot) {
    const PlayerSlot& player = logic.GetPlayers().GetSlot(slot);
    out.WriteU8(kGameMsgAddPlayer);
    out.WriteU8(uint8_t(slot));
    out.WriteString(NpPlayerName(logic, slot).c_str(), kNetNameBytes);
    out.WriteU32(player.m_color);
    out.WriteBool(player.m_ready);
    out.WriteU8(uint8_t(player.m_kind));
    NpWriteUserInfo(out, player.m_userInfo);
    BaseEntity* vehicle = NpSlotEntity(player);
    // A vehicle without a network id is reported as none, because the client could not link its
    // copy to later messages about that entity.
    if (vehicle == nullptr || vehicle->m_netId < 0) {
        out.WriteU32(kNpNoVehicle);
        return;
    }
    out.WriteU32(uint32_t(vehicle->m_netId));
    out.WriteString(vehicle->GetDefName(), kNpDefTextBytes);
    out.WriteString(NpSkinName(*vehicle).c_str(), kNpDefTextBytes);
    // One byte per grade, in key order. A missing key gives 5, a 9 becomes 5 and a -1 becomes 0;
    // without the lower bound the cast would turn -1 into 255.
    for (const char* key : kNpGradeKeys)
        out.WriteU8(uint8_t(std::clamp(NpTableInt(player.m_userInfo, key, kNpMaxGrade), 0, kNpMaxGrade)));
    // The pose is the one at the time of writing, so a client that joins late gets the vehicle
    // where it is now and not at its start place.
    out.WriteTransform(vehicle->GetWorldTransform());
}

// A vehicle for a player: the definition (Vehicle_TEST1 when it is no
// vehicle), named after the player, its grades, skin and transform. Null,
// logged, when it cannot be made.
Vehicle* NpSpawnPlayerVehicle(const char* defName, const char* name, const int32_t grades[3], const char* skin,
                            const Matrix4& transform) {
    const char* def = NpIsVehicleDef(defName) ? defName : kNpFallbackVehicle;
    // Subscribers hear of the spawn before the vehicle exists, and also when the spawn then fails.
    NpSendEvent(kEventBeforeNetSpawn, 0);
    Vehicle* vehicle = SpawnVehicleByDefName(def);
    if (vehicle == nullptr) {
        KYV_LOG_ERROR("Can not spawn vehicle for player from def '%s'", def);
        return nullptr;
    }
    if (EntityContainer* container = GetEntityContainer()) container->SetEntityName(vehicle->m_id, name);
    // The index i is the position in kNpGradeKeys: 0 body, 1 engine, 2 chassis. The clamp also
    // covers grades straight from a message, where a byte can hold up to 255.
    for (int32_t i = 0; i < 3; ++i) vehicle->SetUpgradeGrade(i, std::clamp(grades[i], 0, kNpMaxGrade));
    // No skin named, or "default": the model's own first skin stays.
    if (skin != nullptr && skin[0] != '\0' && std::strcmp(skin, "default") != 0) vehicle->SetSkin(skin);
    vehicle->SetTransform(transform);
    return vehicle;
}

// The rules' wow message for a leaving player in a race.
void NpShowLeaveMessage(const PlayerSlot& player) {
    RulesStatus* rules = GetRulesStatus();
    // Callers must come here before they clear the slot, since the name is read from it. A lobby,
    // missing rules and a slot without a name show nothing.
    if (rules == nullptr || rules->IsLobby() || player.m_name.IsEmpty()) return;
    ScriptServer& scripts = GetScriptServer();
    ScriptDict ui;
    if (!scripts.IsStarted() || !scripts.GetGlobals().GetTable("UI", ui)) return;
    // A UI table without this function is passed over quietly instead of starting a call that must
    // fail.
    if (ui.GetValueType("ShowWowMsgOnPlayerLeave") != ScriptValueType::Function) return;
    if (!ui.BeginFieldCall("ShowWowMsgOnPlayerLeave")) return;
    ui.PushArgString(player.m_name.c_str());
    ui.EndCall();
}

bool NpEntitySyncSender(int32_t netId, uint8_t subtype, const kyvNet::BitStream* payload) {
    NetPlayersLink& link = GetNetPlayersLink();
    // On a client, or without a network, nothing is sent and the caller gets false.
    if (!link.IsServer()) return false;
    const int32_t bits = payload != nullptr ? payload->GetLength() : 0;
    // The length travels in 16 bits. A payload of 65536 bits would be announced as 0, and the
    // client would read its bits as the next messages.
    if (bits < 0 || bits > 0xFFFF) return false;
    kyvNet::BitStream out;
    // The length stands before the payload so that the client can cut out exactly these bits and
    // find the next message even when it does not know the entity.
    out.WriteU8(kGameMsgEntitySync);
    out.WriteU32(uint32_t(netId));
    out.WriteU16(uint16_t(bits));
    out.WriteU8(subtype);
    if (bits > 0) out.WriteBits(payload->GetData(), bits);
    link.Broadcast(kyvNet::kExceptNone, out, kNpChannelPlayers);
    return true;
}

// ---- client handlers: each reads its fields; false stops the message ----

bool NpClientAddPlayer(GameLogic& logic, kyvNet::BitStream& in) {
    // All fields are read into locals before the slot is touched, so a message cut short changes
    // nothing. The vehicle fields are read even for a bad slot, which leaves the stream at the
    // start of the next message.
    uint8_t slot = 0, status = 0;
    uint32_t color = 0, netId = 0;
    char name[kNetNameBytes] = {};
    if (!in.ReadU8Checked(slot) || !in.ReadString(name, kNetNameBytes) || !in.ReadU32Checked(color)) return false;
    const bool ready = in.ReadBool();
    if (!in.IsOk() || !in.ReadU8Checked(status)) return false;
    ScriptDict table;
    if (!kyvNet::ReadScriptTable(in, table) || !in.ReadU32Checked(netId)) return false;
    char def[kNpDefTextBytes] = {};
    char skin[kNpDefTextBytes] = {};
    uint8_t grades[3] = {};
    Matrix4 transform;
    const bool withVehicle = netId != kNpNoVehicle;
    if (withVehicle) {
        if (!in.ReadString(def, kNpDefTextBytes) || !in.ReadString(skin, kNpDefTextBytes)) return false;
        for (uint8_t& grade : grades)
            if (!in.ReadU8Checked(grade)) return false;
        transform = in.ReadTransform();
        if (!in.IsOk()) return false;
    }
    if (!NpIsSlot(slot)) {
        KYV_LOG_ERROR("MP_ADD_PLAYER: bad slot %u", unsigned(slot));
        // The message was read whole, so true lets the caller go on with the messages behind it.
        return true;
    }
    PlayerSlot& player = logic.GetPlayers().GetSlot(slot);
    player.m_name.Assign(name);
    player.m_color = color;
    // A bot's slot never holds the ready flag here, whatever the message says.
    player.m_ready = ready && NpIsHumanSlot(slot);
    // The kind comes as a plain byte; any value above kSlotRacing is taken as kSlotRacing.
    player.m_kind = std::min<int32_t>(status, kSlotRacing);
    player.m_userInfo = table;
    player.m_number = 1;
    player.m_score = 0.0f;
    player.m_scoreTime = 0.0f;
    player.m_bot = slot >= kNpHumanSlots;
    // A copy, so that later changes to the local player's info do not also change the table held
    // by the slot, and the other way round.
    if (slot == logic.GetLocalSlot() && table.IsValid()) logic.SetLocalUserInfo(NpCopyTable(table));
    if (withVehicle) {
        EntityContainer* container = GetEntityContainer();
        // Ids from 0x80000000 up turn negative as signed numbers and are refused. The slot stays
        // filled in either way, only without a vehicle.
        if (container == nullptr || int32_t(netId) < 0) {
            KYV_LOG_ERROR("MP_ADD_PLAYER: bad network id %u", netId);
        } else if (BaseEntity* existing = container->GetEntityByNetId(EntityId(int32_t(netId)))) {
            KYV_LOG_FATAL("MP_ADD_PLAYER: entity with specified NetId already exists (%s)", existing->GetName());
        } else {
            const int32_t gradeValues[3] = {grades[0], grades[1], grades[2]};
            if (Vehicle* vehicle = NpSpawnPlayerVehicle(def, name, gradeValues, skin, transform)) {
                // The copy takes the server's id, by which the remove and sync messages find the
                // entity later.
                container->SetNetId(vehicle, EntityId(int32_t(netId)));
                player.m_entity = vehicle->m_id;
            }
        }
    }
    // A local player without a vehicle watches: the view goes to the first racing bot, if there is
    // one, and the camera changes to the spectator mode. Bots added after this message do not move
    // the view.
    if (slot == logic.GetLocalSlot() && player.m_kind == kSlotNoVehicle) {
        for (int32_t bot = kNpHumanSlots; bot < kNpAllSlots; ++bot) {
            if (logic.GetPlayers().GetSlot(bot).m_kind != kSlotRacing) continue;
            logic.SetViewOverrideSlot(bot);
            break;
        }
        if (Cvar* camMode = FindCvar("cam_mode")) camMode->SetInt(kNpSpectatorCamMode);
    }
    // The rules and the subscribers are told last, when the slot and its vehicle are complete.
    if (RulesStatus* rules = GetRulesStatus()) rules->OnAddRacer(slot);
    NpSendEvent(kEventPlayerAdded, slot);
    return true;
}

bool NpClientPlayerLeft(GameLogic& logic, kyvNet::BitStream& in) {
    uint8_t slot = 0;
    if (!in.ReadU8Checked(slot)) return false;
    if (!NpIsSlot(slot)) return true;
    // Comes before the slot is cleared, because the message needs the player's name.
    NpShowLeaveMessage(logic.GetPlayers().GetSlot(slot));
    // Clearing the slot may remove the player's networked vehicle. The flag tells
    // SV_RemoveNetworkEntity that the server asked for it; without it the removal would be logged
    // as a fatal error. It must go back to false right after.
    g_npremovalAllowed = true;
    logic.GetPlayers().ClearPlayerSlot(slot);
    g_npremovalAllowed = false;
    NpSendEvent(kEventPlayerLeft, slot);
    return true;
}

bool NpClientRemoveEntity(kyvNet::BitStream& in) {
    uint32_t netId = 0;
    if (!in.ReadU32Checked(netId)) return false;
    EntityContainer* container = GetEntityContainer();
    BaseEntity* entity = container != nullptr && int32_t(netId) >= 0
                             ? container->GetEntityByNetId(EntityId(int32_t(netId)))
                             : nullptr;
    if (entity == nullptr) {
        KYV_LOG_FATAL("client: removing entity %d but it doesn't exist", int32_t(netId));
        return true;
    }
    // The server ordered this removal, so the same flag is raised around it as for a leaving
    // player.
    g_npremovalAllowed = true;
    entity->Remove();
    g_npremovalAllowed = false;
    return true;
}

bool NpClientUserInfo(GameLogic& logic, kyvNet::BitStream& in) {
    uint8_t slot = 0;
    ScriptDict table;
    if (!in.ReadU8Checked(slot) || !kyvNet::ReadScriptTable(in, table)) return false;
    if (!NpIsSlot(slot)) return true;
    logic.GetPlayers().GetSlot(slot).m_userInfo = table;
    // The slot keeps the received table and the local player's info gets its own copy.
    if (slot == logic.GetLocalSlot()) logic.SetLocalUserInfo(NpCopyTable(table));
    NpSendEvent(kLocalUserInfoChangedEvent, slot);
    return true;
}

bool NpClientChat(kyvNet::BitStream& in) {
    uint8_t slot = 0;
    std::vector<char> text(kChatBytes);
    if (!in.ReadU8Checked(slot) || !in.ReadString(text.data(), kChatBytes)) return false;
    if (NpIsSlot(slot)) GameLogicNet_OnChat(slot, text.data());
    return true;
}

bool NpClientReady(GameLogic& logic, kyvNet::BitStream& in) {
    uint8_t slot = 0;
    if (!in.ReadU8Checked(slot)) return false;
    const bool ready = in.ReadBool();
    if (!in.IsOk()) return false;
    // The message has been read to its end, so a slot that is no human's is skipped without
    // stopping the ones behind it.
    if (!NpIsHumanSlot(slot)) return true;
    logic.GetPlayers().GetSlot(slot).m_ready = ready;
    NpSendEvent(kEventPlayerReady, slot, ready ? 1 : 0);
    return true;
}

bool NpClientEntitySync(kyvNet::BitStream& in) {
    uint32_t netId = 0;
    uint16_t bits = 0;
    uint8_t subtype = 0;
    if (!in.ReadU32Checked(netId) || !in.ReadU16Checked(bits) || !in.ReadU8Checked(subtype)) return false;
    // The length is checked against what is really left before the buffer is sized and filled; a
    // message that promises more counts as cut short.
    if (int32_t(bits) > in.GetBitsLeft()) return false;
    // The payload goes to the entity on a stream of its own, so the entity
    // can never read past it.
    std::vector<uint8_t> payload((size_t(bits) + 7) / 8 + 1, 0);
    // The buffer has one byte more than the bits need: 9 bits give (9 + 7) / 8 + 1 = 3 bytes, and
    // 0 bits still give 1, so it is never empty.
    if (bits > 0 && !in.ReadBits(payload.data(), bits)) return false;
    EntityContainer* container = GetEntityContainer();
    BaseEntity* entity = container != nullptr && int32_t(netId) >= 0
                             ? container->GetEntityByNetId(EntityId(int32_t(netId)))
                             : nullptr;
    if (entity == nullptr) {
        KYV_LOG_FATAL("Client: recive Entity sync notification for entity with netId %d, but entity not exis",
                      int32_t(netId));
        // The payload has already been taken from the stream, so the next message can be read
        // although no entity received this one.
        return true;
    }
    // Exactly the payload's bits, not its whole bytes.
    kyvNet::BitStream stream;
    if (bits > 0) stream.WriteBits(payload.data(), bits);
    entity->OnNetEvent(subtype, stream);
    return true;
}

// Messages 9, 10 and 11: the rules read them; without rules their fixed
// fields are passed over.
bool NpClientRulesMessage(uint8_t id, kyvNet::BitStream& in) {
    if (RulesStatus* rules = GetRulesStatus()) return rules->OnRulesMessage(id, in);
    // These lengths must stay equal to what the rules read for the same ids, or the messages
    // behind would be read from the wrong place. The longer one, 48 bits, just fills the six
    // bytes.
    const int32_t bits = id == kGameMsgGpsTarget ? 32 : 48;
    uint8_t skipped[6] = {};
    return in.ReadBits(skipped, bits);
}

} // namespace

// ---- the link ----

bool NetPlayersLink::IsServer() const {
    // The link looks up the network system at every call and keeps no pointer to it, so the system
    // may come and go. Without one the questions and sends answer false, and Broadcast and
    // DisconnectSlot do nothing.
    const kyvNet::NetworkSystem* net = kyvNet::GetNetworkSystem();
    return net != nullptr && net->IsServer();
}
bool NetPlayersLink::IsClient() const {
    const kyvNet::NetworkSystem* net = kyvNet::GetNetworkSystem();
    return net != nullptr && net->IsClient();
}
bool NetPlayersLink::SendToClient(int32_t slot, const kyvNet::BitStream& messages, uint8_t channel) {
    kyvNet::NetworkSystem* net = kyvNet::GetNetworkSystem();
    return net != nullptr && net->SendToClient(slot, messages, channel);
}
void NetPlayersLink::Broadcast(int32_t except, const kyvNet::BitStream& messages, uint8_t channel) {
    if (kyvNet::NetworkSystem* net = kyvNet::GetNetworkSystem()) net->Broadcast(except, messages, channel);
}
bool NetPlayersLink::SendToServer(const kyvNet::BitStream& message, uint8_t channel, bool reliable) {
    kyvNet::NetworkSystem* net = kyvNet::GetNetworkSystem();
    return net != nullptr && net->SendToServer(message, channel, reliable);
}
void NetPlayersLink::DisconnectSlot(int32_t slot, uint32_t reason) {
    if (kyvNet::NetworkSystem* net = kyvNet::GetNetworkSystem()) net->DisconnectSlot(slot, reason);
}

void SetNetPlayersLink(NetPlayersLink* link) {
    // Null brings the default link back.
    g_nplink = link;
}

NetPlayersLink& GetNetPlayersLink() {
    return g_nplink != nullptr ? *g_nplink : g_npdefaultLink;
}

// ---- server ----

bool CanAcceptClient() {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return false;
    // Bots count as well as people: five players and two bots make 7 and leave room for one more,
    // while an eighth busy slot closes the game to newcomers.
    int32_t busy = 0;
    for (int32_t slot = 0; slot < kNpAllSlots; ++slot)
        if (logic->GetPlayers().GetSlot(slot).m_kind != kSlotEmpty) ++busy;
    // Players also join a level whose race rules run (a late joiner
    // watches), so the network game on a race level takes clients.
    return busy < kNpMaxBusySlots;
}

void SV_OnClientJoined(int32_t slot) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !NpIsHumanSlot(slot)) return;
    PlayerSlot& player = logic->GetPlayers().GetSlot(slot);
    // First of three steps: connected here, loading in SV_OnClientLoading, and in game once
    // SV_OnReady has the client's name and table.
    player.m_kind = kSlotConnected;
    player.m_loadState = kSlotLoadNone;
    NpSendEvent(kEventClientJoined, slot);
    // The info is built from the slots, so it is renewed after the slot has changed.
    MpUpdateServerInfo();
}

void SV_OnClientLoading(int32_t slot) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !NpIsHumanSlot(slot)) return;
    PlayerSlot& player = logic->GetPlayers().GetSlot(slot);
    player.m_kind = kSlotLoading;
    player.m_loadState = kSlotLoadLoading;
    // The slot's network state starts afresh with each load, so nothing from an earlier level
    // carries over into the new one.
    GameLogicNet_ResetSlot(slot);
}

void SV_SendPlayersToClient(int32_t slot) {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !NpIsHumanSlot(slot)) return;
    kyvNet::BitStream out;
    for (int32_t other = 0; other < kNpAllSlots; ++other) {
        const PlayerSlot& player = logic->GetPlayers().GetSlot(other);
        // The client's own record is left out: it reaches the client through the broadcast at the
        // end of SV_OnReady.
        if (other == slot || player.m_kind == kSlotEmpty) continue;
        // All records go one after the other into a single stream, which the client's reading loop
        // takes apart again.
        NpWriteAddPlayer(out, *logic, other);
    }
    if (out.GetLength() > 0) GetNetPlayersLink().SendToClient(slot, out, kNpChannelPlayers);
}

void SV_OnReady(const char* name, int32_t slot, const ScriptDict& userInfo) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !NpIsHumanSlot(slot)) return;
    PlayerSlots& players = logic->GetPlayers();
    RulesStatus* rules = GetRulesStatus();
    // 1. A unique name and a free colour.
    FixedString<32> unique(name != nullptr ? name : "");
    if (rules != nullptr) unique = rules->MakeUniquePlayerName(unique.c_str(), slot);
    const uint32_t color = rules != nullptr ? rules->PickFreePlayerColor(slot) : kSlotUnsetColor;
    // 2. A spectator without rules or once the race runs.
    const bool spectator = rules == nullptr || rules->HasRaceStarted();
    // 3. The table, its vehicle checked against the class.
    PlayerSlot& player = players.GetSlot(slot);
    ScriptDict table = userInfo.IsValid() ? userInfo : NpNewTable();
    if (table.IsValid()) {
        // Mending comes before the rules' check: a definition that is no vehicle has become the
        // fallback by then, and the rules still decide whether that one is allowed.
        MendUserInfo(table);
        const std::string def = NpTableString(table, "vehicle_def", "");
        if (def.empty() || (rules != nullptr && !rules->IsVehicleAllowed(def.c_str()))) {
            table.SetString("vehicle_def", rules != nullptr ? rules->GetDefaultVehicle() : kNpFallbackVehicle);
            // The default vehicle gets full grades, since those in the table belonged to the
            // vehicle that was refused.
            for (const char* key : kNpGradeKeys) table.SetInt(key, kNpMaxGrade);
        }
    }
    // The table and colour are in the slot before SetPlayerSlot runs, because the rules hear of
    // the racer from there and may look at them.
    player.m_userInfo = table;
    player.m_color = color;
    // The record comes once the client has loaded the level: the rules'
    // ready check stops waiting for it.
    player.m_loadState = kSlotLoadInGame;
    // 4. A racer's vehicle at a start place.
    EntityId vehicleId;
    if (!spectator) {
        Matrix4 start;
        // The rules are not null here: without rules the player is a spectator and this block is
        // skipped.
        if (!rules->FindPlayerStartPlace(start)) {
            KYV_LOG_ERROR("SV_OnReady: could not find place to spawn client %d", slot);
            // Without a free place the vehicle still spawns, at the default transform, so the
            // player is not left out of the race.
            start = Matrix4();
        }
        const std::string def = NpTableString(table, "vehicle_def", kNpFallbackVehicle);
        const std::string skin = NpTableString(table, "vehicle_skin", "default");
        int32_t grades[3];
        for (int32_t i = 0; i < 3; ++i) grades[i] = NpTableInt(table, kNpGradeKeys[i], kNpMaxGrade);
        if (Vehicle* vehicle = NpSpawnPlayerVehicle(def.c_str(), unique.c_str(), grades, skin.c_str(), start))
            vehicleId = vehicle->m_id;
    }
    // 5. The slot (the rules hear of the racer).
    players.SetPlayerSlot(slot, unique.c_str(), spectator);
    // Written again after SetPlayerSlot, so that the slot ends up with these values whatever that
    // call sets. The entity id stays at its default for a spectator or after a failed spawn, and
    // the message below then reports no vehicle.
    player.m_entity = vehicleId;
    player.m_color = color;
    player.m_userInfo = table;
    // 6. Everyone in game hears of it, the newcomer included.
    if (GetNetPlayersLink().IsServer()) {
        kyvNet::BitStream out;
        NpWriteAddPlayer(out, *logic, slot);
        // The host's own player is left out, as its slot was filled directly above.
        GetNetPlayersLink().Broadcast(NpExceptLocal(*logic), out, kNpChannelPlayers);
    }
    // 7.
    NpSendEvent(kEventPlayerAdded, slot);
}

void SV_ReceiveGameMessages(kyvNet::BitStream& in, int32_t slot) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !NpIsHumanSlot(slot)) return;
    uint8_t id = 0;
    // One call reads one message, unlike CL_ReceiveGameMessages, which loops until the stream is
    // used up.
    if (!in.ReadU8Checked(id)) return;
    switch (id) {
    case kGameMsgUserInfo: {
        uint8_t named = 0;
        ScriptDict table;
        if (!in.ReadU8Checked(named) || !kyvNet::ReadScriptTable(in, table)) return;
        if (named != slot) return; // a client speaks only for its own slot
        // Done before the table is stored and sent on, so the slot and the other clients get
        // bounded grades and a known vehicle.
        MendUserInfo(table);
        // Sent on to every client in game, the sender included.
        if (SV_ReplacePlayerUserInfo(*logic, slot, table)) NpSendEvent(kLocalUserInfoChangedEvent, slot);
        return;
    }
    case kGameMsgChat: {
        uint8_t named = 0;
        std::vector<char> text(kChatBytes);
        if (!in.ReadU8Checked(named) || !in.ReadString(text.data(), kChatBytes)) return;
        if (named != slot) return;
        // The text ends after 1023 characters at the latest, whatever the client sent.
        text[kNpMaxChatChars] = '\0';
        kyvNet::BitStream out;
        out.WriteU8(kGameMsgChat);
        // The message is built anew with the slot the connection belongs to. The sender is left
        // out of the broadcast because MpSendChatMessage has already shown a client its own line.
        out.WriteU8(uint8_t(slot));
        out.WriteString(text.data(), kChatBytes);
        GetNetPlayersLink().Broadcast(slot, out, kNpChannelChat);
        GameLogicNet_OnChat(slot, text.data());
        return;
    }
    case kGameMsgControl:
        SV_ReadControlRecord(slot, in);
        return;
    case kGameMsgReady: {
        uint8_t named = 0;
        if (!in.ReadU8Checked(named)) return;
        const bool ready = in.ReadBool();
        // The flag is read before anything is compared, so a message without it changes nothing.
        if (!in.IsOk() || named != slot) return;
        SV_SetPlayerReady(slot, ready);
        return;
    }
    case kGameMsgSnapshotAck: {
        uint32_t number = 0;
        if (in.ReadU32Checked(number)) SV_OnSnapshotAck(number, slot);
        return;
    }
    case kGameMsgVehicleState:
        SV_ReadVehicleState(slot, in);
        return;
    default:
        // An unknown id is dropped without a log entry. Nothing behind it is lost, as each call
        // takes one message.
        return;
    }
}

void SV_OnPlayerLeft(int32_t slot, uint32_t reason) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !NpIsHumanSlot(slot)) return;
    // The leave message needs the name, so it comes before the slot is cleared.
    NpShowLeaveMessage(logic->GetPlayers().GetSlot(slot));
    GameLogicNet_FreeSnapshots(slot, UINT32_MAX, true);
    logic->GetPlayers().ClearPlayerSlot(slot);
    kyvNet::BitStream out;
    out.WriteU8(kGameMsgPlayerLeft);
    out.WriteU8(uint8_t(slot));
    GetNetPlayersLink().Broadcast(kyvNet::kExceptNone, out, kNpChannelPlayers);
    NpSendEvent(kEventPlayerLeft, slot);
    // A second event with the reason, for those who want to know why the player left; the first
    // one carries the slot alone.
    NpSendEvent(kEventPlayerLeftReason, slot, intptr_t(reason));
    MpUpdateServerInfo();
}

void SV_OnServerClosed(uint32_t reason) {
    if (GameLogic* logic = GetGameLogic()) {
        // Only the human slots are emptied; bots have no connection and no snapshots of their own
        // to free here.
        for (int32_t slot = 0; slot < kNpHumanSlots; ++slot) {
            logic->GetPlayers().ClearPlayerSlot(slot);
            GameLogicNet_FreeSnapshots(slot, UINT32_MAX, true);
        }
    }
    // This event is posted, while the others in these handlers are sent.
    if (Kernel* kernel = GetKernel()) kernel->Post(KernelEvent{kEventServerClosed, intptr_t(reason), 0});
}

void SV_SetPlayerReady(int32_t slot, bool ready) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !NpIsHumanSlot(slot)) return;
    // The flag and the event come first and do not depend on a network, so a local game works the
    // same way. Only a server goes on to tell the clients, the sender included.
    logic->GetPlayers().GetSlot(slot).m_ready = ready;
    NpSendEvent(kEventPlayerReady, slot, ready ? 1 : 0);
    if (!GetNetPlayersLink().IsServer()) return;
    kyvNet::BitStream out;
    out.WriteU8(kGameMsgReady);
    out.WriteU8(uint8_t(slot));
    out.WriteBool(ready);
    GetNetPlayersLink().Broadcast(kyvNet::kExceptNone, out, kNpChannelChat);
}

void SV_ResetPlayersReady() {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    // Starts at 1 because slot 0 is the host's, whose flag is left as it is. Each reset goes
    // through SV_SetPlayerReady, so the clients and subscribers hear of it too.
    for (int32_t slot = 1; slot < kNpHumanSlots; ++slot)
        if (logic->GetPlayers().GetSlot(slot).m_kind != kSlotEmpty) SV_SetPlayerReady(slot, false);
}

void SV_KickPlayer(int32_t slot) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !NpIsSlot(slot) || logic->GetPlayers().GetSlot(slot).m_kind == kSlotEmpty) return;
    NetPlayersLink& link = GetNetPlayersLink();
    if (!link.IsServer()) {
        // Without a server there is no connection to end and nobody to tell, so clearing the slot
        // is enough.
        logic->GetPlayers().ClearPlayerSlot(slot);
        return;
    }
    if (NpIsHumanSlot(slot)) {
        // The leave follows from the connection's disconnect event.
        link.DisconnectSlot(slot, kyvNet::kCloseKicked);
        return;
    }
    // A bot has no connection whose end would lead to SV_OnPlayerLeft, so its slot is cleared and
    // the clients are told from here.
    logic->GetPlayers().ClearPlayerSlot(slot);
    kyvNet::BitStream out;
    out.WriteU8(kGameMsgPlayerLeft);
    out.WriteU8(uint8_t(slot));
    link.Broadcast(kyvNet::kExceptNone, out, kNpChannelPlayers);
}

void SV_RemoveNetworkEntity(int32_t netId, const char* name) {
    const GameLogic* logic = GetGameLogic();
    // A negative id means that the entity is not networked. While a level is not in the loaded
    // state, removals are neither sent nor reported.
    if (logic == nullptr || netId < 0 || !logic->IsMultiplayer() || logic->GetState() != GameLogic::kStateLoaded)
        return;
    NetPlayersLink& link = GetNetPlayersLink();
    if (link.IsServer()) {
        kyvNet::BitStream out;
        out.WriteU8(kGameMsgRemoveEntity);
        out.WriteU32(uint32_t(netId));
        link.Broadcast(kyvNet::kExceptNone, out, kNpChannelPlayers);
    } else if (link.IsClient() && !g_npremovalAllowed) {
        KYV_LOG_FATAL("Client remove network synchronized entity %s", name != nullptr ? name : "");
    }
}

void SV_InstallEntitySyncSender(bool on) {
    kyvNet::SetEntitySyncSender(on ? &NpEntitySyncSender : nullptr);
}

// ---- client ----

void CL_OnAccepted(int32_t slot) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !NpIsHumanSlot(slot)) return;
    // The local slot must be known before the first game messages: their handlers compare against
    // it to find the player's own record.
    logic->SetLocalSlot(slot);
    // The player starts without a view override; NpClientAddPlayer sets one only for a spectator.
    logic->SetViewOverrideSlot(-1);
    logic->GetPlayers().GetSlot(slot).m_kind = kSlotConnected;
    GameLogicNet_ResetSlot(slot);
}

void CL_ReceiveGameMessages(kyvNet::BitStream& in) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    // Fewer than 8 bits cannot hold another id. Flags take single bits, so a message need not end
    // on a whole byte and a few bits may be left over.
    while (in.GetBitsLeft() >= 8) {
        uint8_t id = 0;
        if (!in.ReadU8Checked(id)) return;
        bool ok = true;
        switch (id) {
        case kGameMsgAddPlayer: ok = NpClientAddPlayer(*logic, in); break;
        case kGameMsgPlayerLeft: ok = NpClientPlayerLeft(*logic, in); break;
        case kGameMsgRemoveEntity: ok = NpClientRemoveEntity(in); break;
        case kGameMsgUserInfo: ok = NpClientUserInfo(*logic, in); break;
        case kGameMsgChat: ok = NpClientChat(in); break;
        case kGameMsgReady: ok = NpClientReady(*logic, in); break;
        case kGameMsgEntitySync: ok = NpClientEntitySync(in); break;
        case kGameMsgGpsTarget:
        case kGameMsgGameplayEvent:
        case kGameMsgStatistic: ok = NpClientRulesMessage(id, in); break;
        case kGameMsgReserved: {
            uint8_t first = 0;
            uint32_t second = 0;
            // Nothing uses these 40 bits, but they must be read to reach the next message.
            ok = in.ReadU8Checked(first) && in.ReadU32Checked(second);
            break;
        }
        default:
            // Its length is unknown: the rest of the message cannot be read.
            return;
        }
        if (!ok) {
            // After a failed read the place of the next message is unknown, so the rest of the
            // stream is given up. What earlier messages changed stays.
            KYV_LOG_ERROR("client: game message %u cut short", unsigned(id));
            return;
        }
    }
}

void CL_OnDisconnected(uint32_t reason) {
    const GameLogic* logic = GetGameLogic();
    const int32_t local = logic != nullptr ? logic->GetLocalSlot() : -1;
    if (NpIsHumanSlot(local)) GameLogicNet_FreeSnapshots(local, UINT32_MAX, true);
    // Besides the local slot's snapshots, those kept under the index one past the human slots are
    // freed, even when no local slot was ever given.
    GameLogicNet_FreeSnapshots(kNpHumanSlots, UINT32_MAX, true);
    NpSendEvent(kEventClientDisconnected, local, intptr_t(reason));
}

// ---- both ----

void MpUpdateServerInfo() {
    const GameLogic* logic = GetGameLogic();
    kyvNet::NetworkSystem* net = kyvNet::GetNetworkSystem();
    if (logic == nullptr || net == nullptr || !net->IsServer()) return;
    const RulesStatus* rules = GetRulesStatus();
    const std::string name = GetLocalPlayerNickname();
    const char* level = logic->GetLevelName();
    const uint8_t players = uint8_t(logic->GetPlayers().CountPlayers());
    const bool bots = CvarIntOr("sv_numBots", 0) != 0;
    // A lobby announces what comes next, so the second level and the mode come from cvars. Outside
    // a lobby both level fields name the running level, and the mode is the rules' own, or 0
    // without rules.
    if (rules != nullptr && rules->IsLobby()) {
        Cvar* next = FindCvar("sv_nextLevel");
        net->SetServerInfo(name.c_str(), level, next != nullptr ? next->GetString() : "",
                           uint8_t(CvarIntOr("sv_gameMode", 0)), players, bots, false);
        return;
    }
    net->SetServerInfo(name.c_str(), level, level, uint8_t(rules != nullptr ? rules->GetGameMode() : 0), players,
                       bots, true);
}

void MpSetLocalPlayerReady(bool ready) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !NpIsSlot(logic->GetLocalSlot())) return;
    // Set at once, so the player's own display need not wait until the flag comes back from the
    // server.
    logic->GetPlayers().GetSlot(logic->GetLocalSlot()).m_ready = ready;
    MpSendLocalPlayerReady(ready);
}

void MpSendLocalPlayerReady(bool ready) {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !NpIsHumanSlot(logic->GetLocalSlot())) return;
    NetPlayersLink& link = GetNetPlayersLink();
    if (link.IsServer()) {
        // A server's own player sits in slot 0, and this call also informs the clients. A client
        // sends its flag instead and gets it back with the server's broadcast.
        SV_SetPlayerReady(0, ready);
    } else if (link.IsClient()) {
        kyvNet::BitStream out;
        out.WriteU8(kGameMsgReady);
        out.WriteU8(uint8_t(logic->GetLocalSlot()));
        out.WriteBool(ready);
        link.SendToServer(out, kNpChannelChat, true);
    }
}

void MpSendChatMessage(const char* text) {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr || text == nullptr) return;
    const int32_t local = logic->GetLocalSlot();
    if (!NpIsHumanSlot(local)) return;
    kyvNet::BitStream out;
    out.WriteU8(kGameMsgChat);
    out.WriteU8(uint8_t(local));
    out.WriteString(text, kChatBytes);
    NetPlayersLink& link = GetNetPlayersLink();
    if (link.IsServer()) {
        // The host's line takes the same path as a client's, so it is cut and sent on alike, and
        // is shown from there. The byte count rounds up: 17 bits give (17 + 7) / 8 = 3 bytes.
        kyvNet::BitStream in(out.GetData(), uint32_t((out.GetLength() + 7) / 8));
        SV_ReceiveGameMessages(in, local);
    } else if (link.IsClient()) {
        link.SendToServer(out, kNpChannelChat, true);
        // The server does not send a line back to its author, so the client shows its own here.
        GameLogicNet_OnChat(local, text);
    }
}

std::string GetLocalPlayerNickname() {
    // The first name that is not empty wins: the cvar, then the first profile, then the user's
    // name from the environment. The result is never empty.
    const char* nick = g_netNickname.GetString();
    if (nick != nullptr && nick[0] != '\0') return nick;
    if (ProfileManager* profiles = ProfileManager::Get()) {
        const Profile* profile = profiles->GetRecord(0);
        if (profile != nullptr && !profile->m_name.IsEmpty()) return profile->m_name.c_str();
    }
    const char* user = std::getenv("USER");
    return user != nullptr && user[0] != '\0' ? user : "Player";
}

void GameLogicNet_OnChat(int32_t slot, const char* text) {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !NpIsSlot(slot)) return;
    // The name is filtered like the text, since both can come from another machine and both go to
    // the script and the log.
    const std::string name = SanitiseChatText(NpPlayerName(*logic, slot).c_str());
    const std::string line = SanitiseChatText(text);
    ScriptServer& scripts = GetScriptServer();
    ScriptDict ui;
    if (scripts.IsStarted() && scripts.GetGlobals().GetTable("UI", ui) &&
        ui.GetValueType("OnChat") == ScriptValueType::Function && ui.BeginFieldCall("OnChat")) {
        ui.PushArgString(name.c_str());
        ui.PushArgString(line.c_str());
        ui.EndCall();
    }
    // The line is logged even when no UI script takes it.
    KYV_LOG_INFO("chat message from '%s': %s", name.c_str(), line.c_str());
}

std::string SanitiseChatText(const char* text) {
    std::string out;
    if (text == nullptr) return out;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // A caret and the digit after it are dropped as a pair: "^1Hi^" gives "Hi^". Looking one
        // character ahead stays inside the text, as behind the last character there is still the
        // terminator.
        if (c == '^' && p[1] >= '0' && p[1] <= '9') {
            ++p;
            continue;
        }
        // c is unsigned, so bytes from 0x80 up, as in UTF-8 text, are kept; as signed characters
        // they would be negative and fall under this test.
        if (c < 0x20 || c == 0x7F) continue;
        out.push_back(char(c));
    }
    return out;
}

void MendUserInfo(const ScriptDict& table) {
    if (!table.IsValid()) return;
    // The second ScriptDict refers to the same script table, so the writes below reach the
    // caller's table although the parameter is const.
    ScriptDict mended = table;
    for (const char* key : kNpGradeKeys) {
        int32_t grade = 0;
        // Only grades that are present are bounded: 7 becomes 5 and -2 becomes 0. A missing grade
        // stays missing, and its readers take the highest one instead.
        if (mended.GetInt(key, grade)) mended.SetInt(key, std::clamp(grade, 0, kNpMaxGrade));
    }
    const std::string def = NpTableString(mended, "vehicle_def", "");
    // An empty definition is left alone, so that SV_OnReady can put the rules' default vehicle in
    // its place.
    if (!def.empty() && !NpIsVehicleDef(def.c_str())) mended.SetString("vehicle_def", kNpFallbackVehicle);
}

} // namespace kyv::ai
