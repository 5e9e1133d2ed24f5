// The world's side of the network system (see GameNetHooks.h).
#include "world/GameNetHooks.h"

#include <cstdlib>
#include <lua.hpp>
#include <string>

#include "core/Log.h"
#include "net/BitStream.h"
#include "net/NetLANLocator.h"
#include "net/NetworkSystem.h"
#include "platform/sockets/Sockets.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/EntityDefs.h"
#include "world/GameLogic.h"
#include "world/GameLogicNet.h"
#include "world/NetControl.h"
#include "world/LevelCommands.h"
#include "world/PlayerSlots.h"

namespace kyv::ai {

namespace {

constexpr int32_t kNetworkSlots = 8;
constexpr int32_t kMaxBusySlots = 8;
constexpr int32_t kNameBytes = 32;
constexpr uint32_t kNoVehicle = 0xFFFFFFFFu;
constexpr uint8_t kChannelPlayers = 1;

// One MP_ADD_PLAYER without a vehicle; the user-info table goes as an empty
// table (its end tag).
void WriteAddPlayer(kyvNet::BitStream& out, int32_t slot, const PlayerSlot& player) {
    // The order and width of these writes are the message format, so a reader has to take the
    // fields in exactly this sequence. Change both ends together.
    out.WriteU8(kGameMessageAddPlayer);
    out.WriteU8(uint8_t(slot));
    out.WriteString(player.m_name.c_str(), kNameBytes);
    out.WriteU32(player.m_color);
    out.WriteBool(player.m_ready);
    out.WriteU8(uint8_t(player.m_kind));
    // The end tag of the empty user-info table, the same byte WriteLocalUserInfo writes.
    out.WriteU8(0);
    out.WriteU32(kNoVehicle);
}

// A new empty table of the script state (an empty handle without one).
ScriptDict NewTable(lua_State* state) {
    // lua_newtable pushes one value, AssignFromStack takes it from the top, and the pop brings the
    // stack back to its height on entry. Without the pop, OnLanGames would leave one more value
    // behind for each game found.
    ScriptDict table;
    if (state == nullptr) return table;
    lua_newtable(state);
    table.AssignFromStack(state, -1);
    lua_pop(state, 1);
    return table;
}

// The script table `network`, made when missing; false without scripts.
bool NetworkTable(ScriptDict& network) {
    // The table is looked up first, and the script runs only when that fails. Its `or {}` keeps a
    // global that already has a value, so the second lookup decides whether that value is usable.
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.IsStarted()) return false;
    if (scripts.GetGlobals().GetTable("network", network)) return true;
    scripts.ExecuteString("network = network or {}", "network");
    return scripts.GetGlobals().GetTable("network", network);
}

// The class has no fields. Each hook fetches the game logic, defs or script server afresh and
// copes with their absence, so one static instance can be called before they exist and after they
// are gone.
class GameNetHooks final : public kyvNet::NetGameHooks {
public:
    uint32_t GetEntityDefCount() const override {
        const EntityDefs* defs = GetEntityDefs();
        return defs != nullptr ? defs->GetCount() : 0;
    }
    const char* GetEntityDefName(uint32_t i) const override {
        const EntityDefs* defs = GetEntityDefs();
        // GetAt checks the range, so a bad index gives an empty name instead of null.
        const EntityDef* def = defs != nullptr ? defs->GetAt(i) : nullptr;
        return def != nullptr ? def->GetName() : "";
    }

    // Counts each slot that is not empty, whatever its kind, so clients still connecting or
    // loading take up room too. With 7 busy the answer is true, with 8 false.
    bool CanAcceptClient() override {
        const GameLogic* logic = GetGameLogic();
        if (logic == nullptr) return false;
        int32_t busy = 0;
        for (int32_t slot = 0; slot < PlayerSlots::kSlotCount; ++slot)
            if (logic->GetPlayers().GetSlot(slot).m_kind != kSlotEmpty) ++busy;
        return busy < kMaxBusySlots;
    }

    std::string GetLevelPath() const override {
        const GameLogic* logic = GetGameLogic();
        std::string folder = logic != nullptr ? logic->GetLevelFolder() : "";
        // back() needs a non-empty string, hence the first test. One separator is removed:
        // "levels/a/" becomes "levels/a".
        if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
        return folder;
    }

    void OnClientJoined(kyvNet::NetworkSystem&, int32_t slot) override { SetKind(slot, kSlotConnected); }
    void OnClientLoading(kyvNet::NetworkSystem&, int32_t slot) override { SetKind(slot, kSlotLoading); }

    void OnClientReady(kyvNet::NetworkSystem& net, int32_t slot, const char* nickName,
                       kyvNet::BitStream&) override {
        GameLogic* logic = GetGameLogic();
        if (logic == nullptr || slot < 0 || slot >= kNetworkSlots) return;
        PlayerSlots& players = logic->GetPlayers();
        // The players already there, then the newcomer to everyone in the
        // game (itself included).
        kyvNet::BitStream others;
        // The newcomer's own slot is skipped because the broadcast below announces it; listing it
        // here would send it twice.
        for (int32_t other = 0; other < PlayerSlots::kSlotCount; ++other) {
            if (other == slot || players.GetSlot(other).m_kind == kSlotEmpty) continue;
            WriteAddPlayer(others, other, players.GetSlot(other));
        }
        // The first player to arrive has no others to hear about, so no message is sent.
        if (others.GetLength() > 0) net.SendToClient(slot, others, kChannelPlayers);
        // A spectator until vehicles travel with the players.
        players.SetPlayerSlot(slot, nickName, true);
        kyvNet::BitStream added;
        // Reads the slot back after SetPlayerSlot has filled it; written any earlier, the message
        // would carry the slot's old name and kind.
        WriteAddPlayer(added, slot, players.GetSlot(slot));
        // The first argument is the slot to leave out: slot 0 on a server that is not dedicated,
        // none on a dedicated one.
        net.Broadcast(net.IsDedicated() ? kyvNet::kExceptNone : 0, added, kChannelPlayers);
    }

    void OnClientGameMessage(kyvNet::NetworkSystem&, int32_t, kyvNet::BitStream&) override {}

    void OnPlayerLeft(kyvNet::NetworkSystem&, int32_t slot, uint32_t reason) override {
        KYV_LOG_INFO("server: the client of slot %d left (reason %u)", slot, reason);
        if (GameLogic* logic = GetGameLogic()) logic->GetPlayers().ClearPlayerSlot(slot);
    }

    void OnServerClosed(kyvNet::NetworkSystem&, uint32_t reason) override {
        KYV_LOG_INFO("server: closed (reason %u)", reason);
        GameLogic* logic = GetGameLogic();
        if (logic == nullptr) return;
        // Starts at 1, so the player in slot 0 is kept when the server closes.
        for (int32_t slot = 1; slot < kNetworkSlots; ++slot)
            if (logic->GetPlayers().GetSlot(slot).m_kind != kSlotEmpty)
                logic->GetPlayers().ClearPlayerSlot(slot);
    }

    void OnAccepted(kyvNet::NetworkSystem&, int32_t slot) override {
        GameLogic* logic = GetGameLogic();
        if (logic == nullptr) return;
        logic->SetLocalSlot(slot);
        SetKind(slot, kSlotConnected);
    }

    bool RequestLevelLoad(const char* level) override {
        const PathString path = FindLevelMap(level);
        // The && keeps an empty path away from SetCurrentLevelName, so a level that is not found
        // answers false and leaves the current one alone.
        return !path.IsEmpty() && SetCurrentLevelName(path.c_str(), false, true);
    }

    void OnServerGameMessages(kyvNet::NetworkSystem&, kyvNet::BitStream&) override {}

    void OnDisconnected(kyvNet::NetworkSystem&, uint32_t reason) override {
        KYV_LOG_INFO("client: the connection closed (reason %u)", reason);
    }

    std::string GetLocalNickname() const override {
        const char* user = std::getenv("USER");
        // getenv answers null for an unset variable, so the pointer is tested before its first
        // character. The text is copied into the returned string.
        return user != nullptr && user[0] != '\0' ? user : "Player";
    }

    void WriteLocalUserInfo(kyvNet::BitStream& stream) const override { stream.WriteU8(0); }

    void WriteSnapshot(kyvNet::NetworkSystem&, int32_t slot, kyvNet::BitStream& stream, bool& send,
                       bool& reliable) override {
        SV_WriteSnapshot(slot, stream, send, reliable);
    }
    void OnSnapshot(kyvNet::NetworkSystem&, kyvNet::BitStream& stream) override { CL_ReadSnapshot(stream); }
    void SendControl(kyvNet::NetworkSystem& net) override { CL_SendControl(net); }

    // network.LANGames becomes a new empty table; the games found go to
    // network.OnServerReply when it is a function. The address is the
    // dotted one (no reverse lookup).
    void OnLanGames(const kyvNet::NetLANLocator& locator) override {
        ScriptDict network;
        if (!NetworkTable(network)) return;
        lua_State* state = network.GetState();
        // LANGames gets a table of its own, which drops the previous list. The results go into a
        // second table, handed only to OnServerReply.
        network.SetTable("LANGames", NewTable(state));
        ScriptDict games = NewTable(state);
        if (!games.IsValid()) return;
        for (uint32_t i = 0; i < locator.GetResultCount(); ++i) {
            const kyvNet::LANResult& result = locator.GetResult(i);
            ScriptDict game = NewTable(state);
            // Gives up the whole list: OnServerReply is not called with part of the results.
            if (!game.IsValid()) return;
            // Ample for a dotted IPv4 address, which needs at most 16 bytes with its terminator.
            char address[32] = {};
            sockets::FormatAddress(result.address.host, address, sizeof(address));
            const uint8_t* info = result.server.info;
            game.SetString("address", address);
            game.SetInt("port", result.gamePort);
            game.SetInt("ping", result.ping);
            game.SetString("serverName", result.server.serverName);
            game.SetString("mapName", result.server.mapName);
            game.SetString("nextMapName", result.server.nextMapName);
            game.SetInt("gameType", info[kyvNet::kLocatorInfoGameType]);
            game.SetInt("gameMode", info[kyvNet::kLocatorInfoMode]);
            game.SetInt("curPlayers", info[kyvNet::kLocatorInfoPlayers]);
            game.SetInt("maxPlayers", info[kyvNet::kLocatorInfoMaxPlayers]);
            game.SetBool("bots", info[kyvNet::kLocatorInfoBots] != 0);
            game.SetBool("gameStarted", info[kyvNet::kLocatorInfoStarted] != 0);
            // Lua sequences start at 1, so result 0 is stored at index 1.
            games.SetTableAt(int32_t(i + 1), game);
        }
        if (network.GetValueType("OnServerReply") != ScriptValueType::Function) return;
        // The argument is pushed between BeginFieldCall and EndCall, and a failed begin must not
        // be followed by either.
        if (!network.BeginFieldCall("OnServerReply")) return;
        network.PushArgTable(games);
        network.EndCall();
    }

    void SetNetworkFlags(bool isServer, bool isClient, bool isMultiplayer) override {
        ScriptDict network;
        if (!NetworkTable(network)) return;
        network.SetBool("isServer", isServer);
        network.SetBool("isClient", isClient);
        network.SetBool("isMultiplayer", isMultiplayer);
    }

private:
    // Slots outside 0 to 7 are ignored, which keeps GetSlot from being asked for a bad index by
    // the hooks that pass their slot straight here.
    static void SetKind(int32_t slot, int32_t kind) {
        GameLogic* logic = GetGameLogic();
        if (logic == nullptr || slot < 0 || slot >= kNetworkSlots) return;
        logic->GetPlayers().GetSlot(slot).m_kind = kind;
    }
};

GameNetHooks g_gameNetHooks;

} // namespace

// The instance has static storage, so the reference stays good while the program runs and the
// caller does not own it.
kyvNet::NetGameHooks& GetGameNetHooks() {
    return g_gameNetHooks;
}

} // namespace kyv::ai
