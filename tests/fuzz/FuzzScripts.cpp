/*
 * Bounds Lua run from fuzz input with a count hook that tallies intervals in two file-wide
 * counters. StartBudgetedScripts resets them and arms the hook. PrepareDataScript must index a
 * script's name before WriteDataScript replaces its bytes.
 */
#include "FuzzScripts.h"

#include <cstdlib>

#include <lua.hpp>

#include "FuzzSupport.h"
#include "core/FileServer.h"
#include "script/ScriptServer.h"

namespace kyv::fuzz {
namespace {

constexpr int kHookInterval = 1000;
int g_intervals = 0;
int g_allowedIntervals = 0;

void Budget(lua_State* state, lua_Debug* /*debug*/) {
    // With 2000 intervals allowed, the 2000th call falls through and raises the error, after about
    // 2000 * 1000 instructions.
    if (++g_intervals < g_allowedIntervals) return;
    // Every further instruction fails too, so a pcall in the script cannot
    // swallow the error and go on.
    lua_sethook(state, &Budget, LUA_MASKCOUNT, 1);
    luaL_error(state, "fuzz: instruction budget spent");
}

} // namespace

lua_State* StartBudgetedScripts(int intervals, uint32_t memoryBudget) {
    ScriptServer& server = GetScriptServer();
    if (!server.Init()) std::abort();
    if (memoryBudget != 0) server.SetScriptMemoryBudget(memoryBudget);
    lua_State* state = server.GetState();
    lua_getglobal(state, "debug");
    if (lua_istable(state, -1)) {
        lua_pushnil(state);
        lua_setfield(state, -2, "sethook");
    }
    lua_pop(state, 1);
    // The counters outlive a run; without this the next script would start with its budget partly
    // spent.
    g_intervals = 0;
    g_allowedIntervals = intervals;
    lua_sethook(state, &Budget, LUA_MASKCOUNT, kHookInterval);
    return state;
}

void PrepareDataScript(const char* path, const char* initialText) {
    StartFileServer();
    if (!PutDataFile(path, initialText)) std::abort();
    GetFileServer()->Rescan();
}

void WriteDataScript(const char* path, const uint8_t* data, size_t size) {
    // No rescan follows, as only the content changes, not the indexed name.
    if (!WriteFile(DataFolder() + "/" + path, data, size)) std::abort();
    ReachedIfIndexed(path);
}

} // namespace kyv::fuzz
