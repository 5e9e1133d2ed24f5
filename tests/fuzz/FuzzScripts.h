#pragma once
// The script server as the fuzz targets that run input as Lua start it for
// each input: running, debug.sethook taken away so a script cannot lift the
// limit, and an instruction budget that ends endless loops (also those of
// metamethods the code under test reaches) with a Lua error.
#include <cstdint>

struct lua_State;

namespace kyv::fuzz {

// Initialises the script server (aborts when it cannot), sets its memory
// budget when memoryBudget is not 0, and allows the next scripts about
// intervals thousand instructions. Returns the server's state.
lua_State* StartBudgetedScripts(int intervals, uint32_t memoryBudget = 0);

} // namespace kyv::fuzz
