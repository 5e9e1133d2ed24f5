// The world's side of the network system (see GameNetHooks.h).
#include "world/player/GameNetHooks.h"

#include <lua.hpp>
#include <string>

#include "core/Log.h"
#include "net/BitStream.h"
#include "net/NetLANLocator.h"
#include "net/NetScriptValues.h"
#include "net/NetworkSystem.h"
#include "platform/sockets/Sockets.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/entity/EntityDefs.h"
#include "world/game/GameLogic.h"
#include "world/game/GameLogicNet.h"
#include "world/game/PlayerSlots.h"
#include "world/player/LevelCommands.h"
#include "world/player/NetControl.h"
#include "world/player/NetPlayers.h"
#include "world/player/OnlineServices.h"

namespace kyv::ai {

namespace {

// A new empty table of the script state (an empty handle without one).
ScriptDict NewTable(lua_State* state) {
    // The handle starts out empty and is returned that way for a null state, so callers test
    // IsValid() before filling the table.
    ScriptDict table;
    if (state == nullptr) return table;
    lua_newtable(state);
    // The new table lies on top of the Lua stack, at index -1. The handle has to take it before
    // the pop, which brings the stack back to its height on entry. Without the pop each call would
    // leave one value behind.
    table.AssignFromStack(state, -1);
    lua_pop(state, 1);
    return table;
}

// The script table `network`, made when missing; false without scripts.
bool NetworkTable(ScriptDict& network) {
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.IsStarted()) return false;
    // An existing table is used as it is, so fields that scripts have put into it survive.
    if (scripts.GetGlobals().GetTable("network", network)) return true;
    // The chunk's own result is not looked at: the second lookup decides. If the global is still
    // no table after it, the caller gets false and must leave the handle alone.
    scripts.ExecuteString("network = network or {}", "network");
    return scripts.GetGlobals().GetTable("network", network);
}

// Adapter between the network system and the game. It has no fields: the SV_ calls carry the
// host's events, the CL_ calls the client's, and the remaining hooks query or update the game
// logic, the scripts and the online services at the moment they are called.
class GameNetHooks final : public kyvNet::NetGameHooks {
public:
    uint32_t GetEntityDefCount() const override {
        const EntityDefs* defs = GetEntityDefs();
        return defs != nullptr ? defs->GetCount() : 0;
    }
    // Missing definitions or a null entry give an empty string, so the caller gets a valid pointer
    // in either case.
    const char* GetEntityDefName(uint32_t i) const override {
        const EntityDefs* defs = GetEntityDefs();
        const EntityDef* def = defs != nullptr ? defs->GetAt(i) : nullptr;
        return def != nullptr ? def->GetName() : "";
    }

    // The ai:: qualifier is needed: the bare name would find this member first and call itself
    // without end.
    bool CanAcceptClient() override { return ai::CanAcceptClient(); }

    std::string GetLevelPath() const override {
        const GameLogic* logic = GetGameLogic();
        std::string folder = logic != nullptr ? logic->GetLevelFolder() : "";
        // One trailing separator of either kind is dropped: "levels/town/" becomes "levels/town".
        // The empty test comes first because back() on an empty string is undefined.
        if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
        return folder;
    }

    void OnClientJoined(kyvNet::NetworkSystem&, int32_t slot) override { SV_OnClientJoined(slot); }
    void OnClientLoading(kyvNet::NetworkSystem&, int32_t slot) override { SV_OnClientLoading(slot); }

    // The players already there go to the newcomer, then it is placed (and
    // everyone in game, itself included, hears of it).
    void OnClientReady(kyvNet::NetworkSystem&, int32_t slot, const char* nickName,
                       kyvNet::BitStream& userInfo) override {
        ScriptDict table;
        // Unreadable user info does not keep the client out: whatever the failed read left is
        // replaced by an empty handle, and the join goes on with that.
        if (!kyvNet::ReadScriptTable(userInfo, table)) table = ScriptDict();
        SV_SendPlayersToClient(slot);
        SV_OnReady(nickName, slot, table);
    }

    void OnClientGameMessage(kyvNet::NetworkSystem&, int32_t slot, kyvNet::BitStream& message) override {
        SV_ReceiveGameMessages(message, slot);
    }

    void OnPlayerLeft(kyvNet::NetworkSystem&, int32_t slot, uint32_t reason) override {
        KYV_LOG_INFO("server: the client of slot %d left (reason %u)", slot, reason);
        SV_OnPlayerLeft(slot, reason);
    }

    void OnServerClosed(kyvNet::NetworkSystem&, uint32_t reason) override {
        KYV_LOG_INFO("server: closed (reason %u)", reason);
        SV_OnServerClosed(reason);
    }

    void OnAccepted(kyvNet::NetworkSystem&, int32_t slot) override { CL_OnAccepted(slot); }

    bool RequestLevelLoad(const char* level) override {
        const PathString path = FindLevelMap(level);
        // An empty path means no map was found for the name; the && then answers false before the
        // current level is touched.
        return !path.IsEmpty() && SetCurrentLevelName(path.c_str(), false, true);
    }

    void OnServerGameMessages(kyvNet::NetworkSystem&, kyvNet::BitStream& messages) override {
        CL_ReceiveGameMessages(messages);
    }

    void OnDisconnected(kyvNet::NetworkSystem&, uint32_t reason) override {
        KYV_LOG_INFO("client: the connection closed (reason %u)", reason);
        CL_OnDisconnected(reason);
    }

    std::string GetLocalNickname() const override { return GetLocalPlayerNickname(); }

    void WriteLocalUserInfo(kyvNet::BitStream& stream) const override {
        const GameLogic* logic = GetGameLogic();
        // Each way through this method writes a table, if only an empty one, because the reader in
        // OnClientReady expects one in the stream.
        if (logic != nullptr && logic->GetLocalUserInfo().IsValid()) {
            kyvNet::WriteScriptTable(stream, logic->GetLocalUserInfo());
            return;
        }
        // The script state is asked for only once the server is started; otherwise NewTable gets
        // null and returns an invalid handle, which leads to the lone end tag below.
        const ScriptDict empty = NewTable(GetScriptServer().IsStarted() ? GetScriptServer().GetState() : nullptr);
        if (empty.IsValid())
            kyvNet::WriteScriptTable(stream, empty);
        else
            stream.WriteU8(0); // the end tag of an empty table
    }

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
        // This table and the list built below are separate: the replies are not stored in
        // LANGames, but reach the scripts as the callback's argument.
        network.SetTable("LANGames", NewTable(state));
        ScriptDict games = NewTable(state);
        if (!games.IsValid()) return;
        for (uint32_t i = 0; i < locator.GetResultCount(); ++i) {
            const kyvNet::LANResult& result = locator.GetResult(i);
            ScriptDict game = NewTable(state);
            // Giving up here also skips the callback, so scripts never receive a partly filled
            // list.
            if (!game.IsValid()) return;
            // Zero-filled, so the buffer is a terminated string before the address is formatted
            // into it.
            char address[kyvNet::kLanNameLookupBytes] = {};
            kyvNet::FormatLanAddress(result.address.host, address, sizeof(address));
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
            // The index counts from 0 and the script keys from 1: results 0, 1 and 2 land at keys
            // 1, 2 and 3, without gaps, as Lua's ipairs needs.
            games.SetTableAt(int32_t(i), game); // script key i + 1
        }
        // Having no callback is a normal case and ends quietly, with LANGames already replaced.
        if (network.GetValueType("OnServerReply") != ScriptValueType::Function) return;
        if (!network.BeginFieldCall("OnServerReply")) return;
        // The argument must be pushed between BeginFieldCall and EndCall, and only after the
        // former has succeeded.
        network.PushArgTable(games);
        network.EndCall();
    }

    void DrawSnapshotStats(float y) override { GameLogicNet_DrawStats(y); }

    void SetNetworkFlags(bool isServer, bool isClient, bool isMultiplayer) override {
        // Comes before the script table is looked up, so the sender follows the server flag even
        // when scripts are not started and the method returns early.
        SV_InstallEntitySyncSender(isServer);
        ScriptDict network;
        if (!NetworkTable(network)) return;
        network.SetBool("isServer", isServer);
        network.SetBool("isClient", isClient);
        network.SetBool("isMultiplayer", isMultiplayer);
    }

    void OnNetworkClosed() override { GetSteamServices().OnNetworkClosed(); }
    void OnOnlineGameStarted(bool started) override { GetSteamServices().SetGameStarted(started); }

};

GameNetHooks g_gameNetHooks;

} // namespace

// The reference is to an object of static storage duration: the caller does not own it and must
// not delete it.
kyvNet::NetGameHooks& GetGameNetHooks() {
    return g_gameNetHooks;
}

} // namespace kyv::ai
