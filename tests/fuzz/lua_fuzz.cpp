// Fuzz target: scripts. Each input runs as a script on a freshly started
// script server with the engine's natives, the text commands behind
// RuleConsole and a data folder with two scripts for ExecScriptFile. An
// instruction budget ends endless loops: once it is spent every further
// instruction raises an error, so no pcall can keep a loop going; the script
// cannot lift it because debug.sethook is taken away. The server is shut down
// after each input, and the command state reset, so no input sees another's
// globals.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/Profiler.h"
#include "script/GlobalScriptNatives.h"
#include "script/ScriptServer.h"

namespace fuzz_lua {

using namespace kyv;

constexpr int kBudgetIntervals = 2000; // two million instructions per input
constexpr uint32_t kScriptBudget = 2u << 20;

bool Prepare() {
    fuzz::PutDataFile("scripts/hello.lua", "x = (x or 0) + 1\nScriptPrint('hello', x)\n");
    fuzz::PutDataFile("scripts/self.lua", "depth = (depth or 0) + 1\nExecScriptFile('scripts/self.lua')\n");
    fuzz::StartFileServer();
    fuzz::StartCommands();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    // A script that fills memory reaches a 2 MiB budget in a tenth of the
    // time the game's 16 MiB take.
    lua_State* state = fuzz::StartBudgetedScripts(kBudgetIntervals, kScriptBudget);
    ScriptServer& server = GetScriptServer();
    RegisterGlobalScriptNatives(server);

    const std::string text(reinterpret_cast<const char*>(data), size);
    const int top = lua_gettop(state);
    fuzz::Reached();
    server.ExecuteString(text.c_str(), "fuzz");
    if (lua_gettop(state) != top) std::abort(); // a run leaves the stack as it found it

    server.Shutdown();
    // The profiler keeps pointers to the profiled texts' keys: it goes first.
    ProfileScope::Clear();
    ClearProfiledScriptTexts();
    fuzz::ResetCommandState();
    return 0;
}

} // namespace fuzz_lua
