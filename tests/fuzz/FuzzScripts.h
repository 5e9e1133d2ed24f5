#pragma once
// The script server as the fuzz targets that run input as Lua start it for
// each input: running, debug.sethook taken away so a script cannot lift the
// limit, and an instruction budget that ends endless loops (also those of
// metamethods the code under test reaches) with a Lua error.
#include <cstddef>
#include <cstdint>

struct lua_State;

namespace kyv::fuzz {

// The budget the targets that run a data script give each input: about two
// million instructions and 2 MB of script memory.
constexpr int kScriptIntervals = 2000;
constexpr uint32_t kScriptMemory = 2u << 20;

// A data script the target rewrites for each input (path relative to the
// data folder): it is written with the initial text before the file server
// indexes the data folder again, so that the server knows it. Starts the
// file server.
void PrepareDataScript(const char* path, const char* initialText);
// Writes the input over that script (aborts when it cannot) and counts the
// input as reached when the file server knows the script.
void WriteDataScript(const char* path, const uint8_t* data, size_t size);

// Initialises the script server (aborts when it cannot), sets its memory
// budget when memoryBudget is not 0, and allows the next scripts about
// intervals thousand instructions. Returns the server's state.
lua_State* StartBudgetedScripts(int intervals, uint32_t memoryBudget = 0);

} // namespace kyv::fuzz
