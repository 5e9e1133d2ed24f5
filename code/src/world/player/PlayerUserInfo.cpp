// Player user-info changes (see PlayerUserInfo.h).
#include "world/player/PlayerUserInfo.h"

#include "core/Kernel.h"
#include "core/Log.h"
#include "net/BitStream.h"
#include "net/NetScriptValues.h"
#include "net/NetworkSystem.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/game/GameLogic.h"
#include "world/player/NetPlayers.h"

namespace kyv::ai {

namespace {

// sys.mergeTable(target, source) with the slot's table as the target; the
// slot's table is made only once the call is open, so a failure leaves a
// slot without a table as it was.
bool MergeIntoSlot(PlayerSlot& slot, const ScriptDict& table) {
    ScriptServer& scripts = GetScriptServer();
    // These two cases return without a log line; only a failing script call is logged.
    if (!table.IsValid() || !scripts.IsStarted()) return false;
    ScriptDict globals = scripts.GetGlobals();
    ScriptDict sys;
    if (!globals.GetTable("sys", sys) || !sys.BeginFieldCall("mergeTable")) {
        KYV_LOG_ERROR("failed to call script method sys.unionTable()");
        return false;
    }
    if (!slot.m_userInfo.IsValid()) slot.m_userInfo = ScriptDict(scripts.GetState());
    // The target goes first: swapped, the merge would write into the caller's table.
    sys.PushArgTable(slot.m_userInfo);
    sys.PushArgTable(table);
    if (!sys.EndCall()) {
        KYV_LOG_ERROR("failed to call script method sys.unionTable()");
        return false;
    }
    return true;
}

// Game message 3 of the slot's table.
void WriteUserInfoMessage(kyvNet::BitStream& out, int32_t slot, const ScriptDict& table) {
    // The slot fits a byte because both callers have checked its range. The table written is the
    // slot's whole merged one, not just the changed pairs.
    out.WriteU8(kGameMsgUserInfo);
    out.WriteU8(uint8_t(slot));
    kyvNet::WriteScriptTable(out, table);
}

// sys.new(table), or the table itself when the copy fails.
ScriptDict FreshCopy(const ScriptDict& table) {
    ScriptDict sys;
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.IsStarted() || !scripts.GetGlobals().GetTable("sys", sys) || !sys.BeginFieldCall("new"))
        return table;
    sys.PushArgTable(table);
    ScriptDict copy;
    // On failure the caller's own table comes back, so the result then shares its contents with
    // the slot.
    return sys.EndCallTable(copy) && copy.IsValid() ? copy : table;
}

} // namespace

// The merge comes first, as the local copy, the message and the event all depend on its result.
bool MpChangeLocalPlayerUserInfo(const ScriptDict& table) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return false;
    const int32_t slot = logic->GetLocalSlot();
    if (slot < 0 || slot >= PlayerSlots::kSlotCount) return false;
    PlayerSlot& player = logic->GetPlayers().GetSlot(slot);
    if (!MergeIntoSlot(player, table)) return false;
    // A copy keeps later merges into the slot's table from changing the game logic's local user
    // info behind its back.
    logic->SetLocalUserInfo(FreshCopy(player.m_userInfo));
    NetPlayersLink& link = GetNetPlayersLink();
    // A slot at or past kPlayerSlotCount is still merged and announced by the event, but nothing
    // goes over the network.
    if (link.IsOpen() && slot < PlayerSlots::kPlayerSlotCount) {
        kyvNet::BitStream out;
        WriteUserInfoMessage(out, slot, player.m_userInfo);
        if (link.IsServer())
            link.Broadcast(slot, out, 0);
        else
            link.SendToServer(out, 0, true);
    }
    // Sent last, so listeners find the slot and the local user info already updated.
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kLocalUserInfoChangedEvent, slot, 0});
    return true;
}

bool SV_ReplacePlayerUserInfo(GameLogic& logic, int32_t slot, const ScriptDict& table) {
    if (slot < 0 || slot >= PlayerSlots::kSlotCount) return false;
    PlayerSlot& player = logic.GetPlayers().GetSlot(slot);
    if (!MergeIntoSlot(player, table)) return false;
    // The local player's copy is kept apart from the slot's table, so it has to be renewed here as
    // well.
    if (slot == logic.GetLocalSlot()) logic.SetLocalUserInfo(FreshCopy(player.m_userInfo));
    NetPlayersLink& link = GetNetPlayersLink();
    if (link.IsServer()) {
        kyvNet::BitStream out;
        WriteUserInfoMessage(out, slot, player.m_userInfo);
        // Nobody is left out, unlike in the local change: the player whose slot was replaced must
        // learn of it too.
        link.Broadcast(kyvNet::kExceptNone, out, 0);
    }
    return true;
}

} // namespace kyv::ai
