// Fuzz target: the racer tables. Each input runs as a script on a freshly
// started script server; the definitions of its `Def` table are loaded, then
// the tables BotNickNames, RacerColors and VehicleClassification are read
// from the built-in defaults, and the bots' records are prepared for every
// vehicle class setting (which reads the class lists again) with the names
// and colours they pick. The tables never hold more than their limits, every
// colour is opaque, and the reads leave the script stack as they found it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "rules/RacerRoster.h"
#include "rules/RulesFactory.h"
#include "script/ScriptServer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/game/GameLogic.h"

namespace fuzz_racertables {

using namespace kyv;

namespace {

bool Prepare() {
    fuzz::Setup();
    ClassInfo::ResetRegistry();
    if (!ai::RegisterGameClasses()) std::abort();
    return true;
}

void CheckTables() {
    const int32_t names = ai::GetBotNickNameCount();
    if (names < 1 || names > ai::kMaxBotNickNames) std::abort();
    for (int32_t i = 0; i < names; ++i)
        if (ai::GetBotNickName(i) == nullptr || ai::GetBotNickName(i)[0] == '\0') std::abort();
    for (int32_t i = 0; i < ai::kRacerColorCount; ++i)
        if ((ai::GetRacerColor(i) >> 24) != 0xFFu) std::abort();
    for (int32_t cls = 1; cls <= ai::kVehicleClassCount; ++cls) {
        const int32_t size = ai::GetVehicleClassSize(cls);
        if (size < 0 || size > ai::kVehicleClassSize) std::abort();
        for (int32_t i = 0; i < size; ++i)
            if (ai::FindVehicleClassOf(ai::GetVehicleClassEntry(cls, i)) != cls) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    lua_State* state = fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    ScriptServer& server = GetScriptServer();
    const std::string text(reinterpret_cast<const char*>(data), size);
    server.ExecuteString(text.c_str(), "fuzz");

    const int top = lua_gettop(state);
    {
        ai::EntityDefs defs;
        ai::SetEntityDefs(&defs);
        defs.Load();
        ai::ResetRacerTables();
        fuzz::Reached();
        ai::LoadBotNickNames();
        ai::LoadRacerColors();
        ai::LoadVehicleClassification();
        CheckTables();

        ai::GameLogic logic;
        ai::SetGameLogic(&logic);
        const std::string savedClass = ai::g_svVehicleClass.GetString();
        for (int32_t cls = 0; cls <= 7; ++cls) {
            ai::g_svVehicleClass.SetInt(cls);
            ai::PrepareBots(false, 8);
            for (int32_t slot = 8; slot < 16; ++slot) {
                ai::PlayerSlot& record = logic.GetPlayers().GetSlot(slot);
                record.m_kind = ai::kSlotRacing;
                record.m_color = ai::PickFreeRacerColor(slot);
                if ((record.m_color >> 24) != 0xFFu) std::abort();
                FixedString<32> name;
                bool changed = false;
                ai::MakeUniqueNickName(record.m_name.c_str(), slot, name, changed);
            }
            (void)ai::GetDefaultVehicleForClass();
        }
        ai::g_svVehicleClass.SetFromString(savedClass.c_str());
        ai::SetGameLogic(nullptr);
        ai::SetEntityDefs(nullptr);
        ai::ResetRacerTables();
    }
    if (lua_gettop(state) != top) std::abort(); // the reads leave the stack as they found it

    server.Shutdown();
    return 0;
}

} // namespace fuzz_racertables
