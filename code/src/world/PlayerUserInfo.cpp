// Player user-info changes (see PlayerUserInfo.h).
#include "world/PlayerUserInfo.h"

#include "core/Kernel.h"
#include "core/Log.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/GameLogic.h"

namespace kyv::ai {

namespace {

// sys.mergeTable(target, source) with the slot's table as the target; the
// slot's table is made only once the call is open, so a failure leaves a
// slot without a table as it was.
bool MergeIntoSlot(PlayerSlot& slot, const ScriptDict& table) {
    ScriptServer& scripts = GetScriptServer();
    if (!table.IsValid() || !scripts.IsStarted()) return false;
    ScriptDict globals = scripts.GetGlobals();
    ScriptDict sys;
    if (!globals.GetTable("sys", sys) || !sys.BeginFieldCall("mergeTable")) {
        KYV_LOG_ERROR("failed to call script method sys.unionTable()");
        return false;
    }
    if (!slot.m_userInfo.IsValid()) slot.m_userInfo = ScriptDict(scripts.GetState());
    sys.PushArgTable(slot.m_userInfo);
    sys.PushArgTable(table);
    if (!sys.EndCall()) {
        KYV_LOG_ERROR("failed to call script method sys.unionTable()");
        return false;
    }
    return true;
}

} // namespace

bool MpChangeLocalPlayerUserInfo(const ScriptDict& table) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return false;
    const int32_t slot = logic->GetLocalSlot();
    if (slot < 0 || slot >= PlayerSlots::kSlotCount) return false;
    if (!MergeIntoSlot(logic->GetPlayers().GetSlot(slot), table)) return false;
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kLocalUserInfoChangedEvent, slot, 0});
    return true;
}

bool SV_ReplacePlayerUserInfo(GameLogic& logic, int32_t slot, const ScriptDict& table) {
    if (slot < 0 || slot >= PlayerSlots::kSlotCount) return false;
    return MergeIntoSlot(logic.GetPlayers().GetSlot(slot), table);
}

} // namespace kyv::ai
