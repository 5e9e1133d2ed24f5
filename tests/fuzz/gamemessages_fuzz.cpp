// Fuzz target: the players' game messages as both sides receive them. The
// input's first byte picks the side:
//
// 0x00: the rest is a connection message 5's body on a client (local slot
//       1): every server game message, several back to back.
// 0x01..0x08: the rest is one client game message on the server, from the
//       client of slot selector - 1.
// 0x09: the same from slot 8, which is no client's (nothing may happen).
// Any other first byte, or none, reads nothing.
//
// The game state is a game logic with a few seated slots (a player, a bot)
// and the script server for the user-info tables; no entities exist, so
// every message naming one is refused. Nothing may read past its bytes;
// afterwards every slot's status is 0..4, a ready flag only on slots 0..7,
// and every name fits its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "net/BitStream.h"
#include "script/ScriptServer.h"
#include "world/game/GameLogic.h"
#include "world/player/NetPlayers.h"

namespace fuzz_gamemessages {

using namespace kyv;
using namespace kyv::ai;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// Sends go nowhere; the side is the test's.
class SilentLink final : public NetPlayersLink {
public:
    bool IsServer() const override { return m_server; }
    bool IsClient() const override { return !m_server; }
    bool SendToClient(int32_t, const kyvNet::BitStream&, uint8_t) override { return true; }
    void Broadcast(int32_t, const kyvNet::BitStream&, uint8_t) override {}
    bool SendToServer(const kyvNet::BitStream&, uint8_t, bool) override { return true; }
    void DisconnectSlot(int32_t, uint32_t) override {}
    bool m_server = false;
};

void Seat(GameLogic& logic, int32_t slot, const char* name) {
    PlayerSlot& player = logic.GetPlayers().GetSlot(slot);
    player.m_name = name;
    player.m_kind = kSlotRacing;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), CloseCvarRegistration(), true);
    (void)ready;
    if (size == 0 || data[0] > 0x09) return 0;
    // A game message is under 2 KB; bigger inputs repeat nothing new.
    if (size > 8192) return 0;
    fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    const uint8_t selector = data[0];
    SilentLink link;
    link.m_server = selector != 0;
    SetNetPlayersLink(&link);
    {
        GameLogic logic;
        logic.SetNetworkRole(link.m_server, !link.m_server);
        logic.SetLocalSlot(link.m_server ? 0 : 1);
        Seat(logic, 0, "host");
        Seat(logic, 1, "guest");
        Seat(logic, 9, "bot");
        SetGameLogic(&logic);
        kyvNet::BitStream in(data + 1, uint32_t(size - 1));
        fuzz::Reached();
        if (selector == 0)
            CL_ReceiveGameMessages(in);
        else
            SV_ReceiveGameMessages(in, int32_t(selector) - 1);
        Require(in.GetReadCursor() <= in.GetLength());
        for (int32_t slot = 0; slot < PlayerSlots::kSlotCount; ++slot) {
            const PlayerSlot& player = logic.GetPlayers().GetSlot(slot);
            Require(player.m_kind >= kSlotEmpty && player.m_kind <= kSlotRacing);
            Require(slot < PlayerSlots::kPlayerSlotCount || !player.m_ready);
            Require(std::strlen(player.m_name.c_str()) < 32);
        }
        if (Kernel* kernel = GetKernel()) kernel->Dispatch();
        SetGameLogic(nullptr);
        // The tables belong to the script state, which goes next.
        for (int32_t slot = 0; slot < PlayerSlots::kSlotCount; ++slot)
            logic.GetPlayers().GetSlot(slot).m_userInfo.Release();
    }
    SetNetPlayersLink(nullptr);
    GetScriptServer().Shutdown();
    return 0;
}

} // namespace fuzz_gamemessages
