// Fuzz target: the achievement table. Each input is the achievements data
// file run on a freshly started script server under an instruction budget;
// Achievements_Init runs it and reads the `Achievement` table it left.
// Checks: every entry's name is terminated within 31 characters and found
// again (ignoring case: the first such entry answers), no two entries share an id, the pending
// queue stays empty (nobody is signed in), a second read keeps the ids
// unique, Shutdown empties the table, and the script stack is left as it
// was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include <strings.h>

#include <lua.hpp>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "net/Achievements.h"
#include "script/ScriptServer.h"

namespace fuzz_achievementsdef {

using namespace kyv;

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Prepare() {
    fuzz::PrepareDataScript(game::kAchievementsScript, "Achievement = {}\n");
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    fuzz::WriteDataScript(game::kAchievementsScript, data, size);
    lua_State* state = fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    const int top = lua_gettop(state);
    game::Achievements_Init();
    const uint32_t count = game::Achievements_GetCount();
    std::set<int32_t> ids;
    for (uint32_t i = 0; i < count; ++i) {
        const game::AchievementEntry* entry = game::Achievements_GetAt(i);
        Check(entry != nullptr);
        Check(std::memchr(entry->name, 0, sizeof entry->name) != nullptr);
        Check(ids.insert(entry->xlastId).second);
        // The first entry of that name, ignoring case, answers.
        uint32_t first = 0;
        while (strcasecmp(game::Achievements_GetAt(first)->name, entry->name) != 0) ++first;
        Check(game::Achievements_FindId(entry->name) == game::Achievements_GetAt(first)->xlastId);
        Check(game::Achievements_FindName(entry->xlastId) == entry->name);
        Check(!game::Achievements_Unlock(entry->xlastId));
    }
    Check(game::Achievements_GetAt(count) == nullptr);
    Check(game::Achievements_GetPendingCount() == 0);
    // The table the script left reads again (metamethods may answer
    // otherwise this time; the ids stay unique).
    game::Achievements_ReadTable();
    ids.clear();
    for (uint32_t i = 0; i < game::Achievements_GetCount(); ++i)
        Check(ids.insert(game::Achievements_GetAt(i)->xlastId).second);
    game::Achievements_Shutdown();
    Check(game::Achievements_GetCount() == 0 && game::Achievements_GetAt(0) == nullptr);
    Check(lua_gettop(state) == top);
    GetScriptServer().Shutdown();
    return 0;
}

} // namespace fuzz_achievementsdef
