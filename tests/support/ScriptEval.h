#pragma once
// Script expressions evaluated for tests: `result = tostring(<expression>)`
// run on the script server, and the text of a global read back. Main thread
// only, as the script server.
#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

#include "script/ScriptServer.h"

namespace kyv::test {

// The text of the global `name`; "<nil>" when it is neither a string nor a
// number. The stack is left as it was.
inline std::string ScriptGlobalText(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
    lua_pop(L, 1);
    return out;
}

// Runs `result = tostring(<expression>)` as the chunk chunkName and returns
// the text of `result`. "<error>" (one test failure with the server's
// message) when the chunk fails.
inline std::string EvalScript(ScriptServer& server, const std::string& expression,
                              const char* chunkName = "eval") {
    const std::string text = "result = tostring(" + expression + ")";
    const bool ok = server.ExecuteString(text.c_str(), chunkName);
    EXPECT_TRUE(ok) << server.GetLastMessage();
    if (!ok) return "<error>";
    return ScriptGlobalText(server.GetState(), "result");
}

} // namespace kyv::test
