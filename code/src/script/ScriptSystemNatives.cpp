// The system natives (console output, running script files, console
// commands, file listing) and the plain global functions for running files,
// reading and writing cvars and finding named engine objects.
//
// The four natives never raise script errors: a wrong argument prints a
// message to the console. The plain functions raise the language's argument
// errors for arguments of the wrong kind.
//
// Script files are run by data name only (ScriptServer::GetDataName): a name
// that is absolute or climbs above its data folder, blanks around it or not,
// is refused before the file server sees it.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <lua.hpp>

#include "core/CommandBuffer.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/StringUtils.h"
#include "script/ScriptCall.h"
#include "script/ScriptServer.h"

namespace kyv {

namespace {

ScriptServer& ServerOf(lua_State* state) {
    ScriptServer* server = ScriptServer::FromState(state);
    return server ? *server : GetScriptServer();
}

bool IsDataName(const char* name) {
    char clean[PathString::kCapacity + 1];
    return ScriptServer::GetDataName(name, clean, sizeof(clean));
}

// --- Natives ---------------------------------------------------------------

int32_t ScriptPrint(ScriptCall* call) {
    for (uint32_t i = 0; i < call->GetCount(); ++i) {
        if (call->GetType(int32_t(i)) == ScriptValueType::String)
            ConsolePrint("%s", call->GetString(int32_t(i)));
    }
    return 0;
}

int32_t ExecScriptFile(ScriptCall* call) {
    if (call->GetCount() != 1 || call->GetType(0) != ScriptValueType::String) {
        ConsolePrint("ExecScriptFile: bad argument");
        return 0;
    }
    const char* name = call->GetString(0);
    ScriptServer& server = ServerOf(call->GetState());
    if (!server.ExecuteFile(name)) {
        ConsolePrint("ExecScriptFile: failed to run file '%s'", name);
        ConsolePrint("Script error: %s", server.GetLastMessage());
    }
    return 0;
}

int32_t RuleConsole(ScriptCall* call) {
    if (call->GetCount() != 1 || call->GetType(0) != ScriptValueType::String) {
        ConsolePrint("RuleConsole: bad argument");
        return 0;
    }
    // The scripts' own buffer: behind the program's buffer a script's command
    // would wait for whatever is queued there (even after a queued quit), and
    // running that buffer would spend a frame of its pending wait.
    static CommandBuffer buffer(&GetCommandTable(), &GetAliasTable());
    if (buffer.Append(call->GetString(0))) buffer.Append("\n");
    buffer.Execute();
    return 0;
}

int32_t GetFileList(ScriptCall* call) {
    lua_State* state = call->GetState();
    const bool good = call->GetCount() == 1 && call->GetType(0) == ScriptValueType::String;
    if (!good) ConsolePrint("GetFileList: bad argument");
    lua_newtable(state);
    FileServer* files = GetFileServer();
    if (!good || !files) return 0;
    int count = 0;
    for (const char* name = files->FindFirst(call->GetString(0)); name; name = files->FindNext()) {
        lua_pushstring(state, name);
        lua_rawseti(state, -2, ++count);
    }
    return 0;
}

// --- Plain global functions --------------------------------------------------

int SystemExecFile(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    if (!IsDataName(name)) {
        return luaL_error(state, "SystemExecFile: file name '%s' is absolute or outside the data folders",
                          name);
    }
    ScriptServer& server = ServerOf(state);
    if (!server.ExecuteFile(name)) KYV_LOG_ERROR("Script error: %s", server.GetLastMessage());
    return 0;
}

int SystemLog(lua_State*) {
    return 0;
}

int SystemGetGlobalObject(lua_State* state) {
    const char* name = lua_tostring(state, 1);
    void* object = name ? NamedObjectRegistry::FindObject(name) : nullptr;
    // The registered singletons are engine objects entered by their object address.
    ScriptServer::PushObject(state, static_cast<kyvUnk*>(object));
    return 1;
}

Cvar* CvarOfArgument(lua_State* state) {
    if (lua_type(state, 1) != LUA_TSTRING) return nullptr;
    return FindCvar(lua_tostring(state, 1));
}

int GetCvarValue(lua_State* state) {
    Cvar* cvar = CvarOfArgument(state);
    if (!cvar) {
        lua_pushnil(state);
        return 1;
    }
    switch (cvar->GetType()) {
    case CVAR_INT:
        lua_pushnumber(state, lua_Number(cvar->GetInt()));
        break;
    case CVAR_FLOAT:
        lua_pushnumber(state, lua_Number(cvar->GetFloat()));
        break;
    case CVAR_COLOR:
        lua_pushnumber(state, lua_Number(cvar->m_value.color));
        break;
    default:
        lua_pushstring(state, cvar->GetString());
        break;
    }
    return 1;
}

// An integer from a number: rounded to the nearest; values beyond the int
// range saturate, so the cvar's clamping sees the side they lie on. NaN reads
// as 0.
int32_t ToCvarInt(lua_Number value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return ScriptNumberToInt(value);
}

// A packed colour from a number: rounded to the nearest integer and taken
// modulo 2^32, so both 4294967295 and -1 are opaque white. Anything that is
// not a finite number reads as 0.
uint32_t ToColor(lua_Number value) {
    const double rounded = std::nearbyint(value);
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return 0;
    return uint32_t(uint64_t(int64_t(rounded)));
}

int SetCvarValue(lua_State* state) {
    Cvar* cvar = CvarOfArgument(state);
    if (!cvar) return 0;
    switch (cvar->GetType()) {
    case CVAR_INT:
        if (lua_type(state, 2) == LUA_TBOOLEAN) {
            cvar->SetBool(lua_toboolean(state, 2) != 0);
        } else {
            cvar->SetInt(ToCvarInt(lua_tonumber(state, 2)));
        }
        break;
    case CVAR_FLOAT:
        cvar->SetFloat(float(lua_tonumber(state, 2)));
        break;
    case CVAR_COLOR:
        cvar->SetColor(ToColor(lua_tonumber(state, 2)));
        break;
    default:
        // A value without text (nil, a table ...) sets the empty text.
        cvar->SetFromString(lua_isstring(state, 2) ? lua_tostring(state, 2) : "");
        break;
    }
    return 0;
}

} // namespace

void ScriptServer::RegisterSystemNatives(ScriptServer& server) {
    server.RegisterFunction("ScriptPrint", "void ScriptPrint( args )", "log to console", &ScriptPrint);
    server.RegisterFunction("ExecScriptFile", "void ExecScriptFile( fileName )", "run script file",
                            &ExecScriptFile);
    server.RegisterFunction("RuleConsole", "void RuleConsole( command )", "execute console command",
                            &RuleConsole);
    server.RegisterFunction("GetFileList", "table GetFileList( path )", "return list of files (wildcards ok)",
                            &GetFileList);

    lua_State* state = server.GetState();
    if (!state) return;
    lua_register(state, "SystemExecFile", &SystemExecFile);
    lua_register(state, "SystemLog", &SystemLog);
    lua_register(state, "SystemGetGlobalObject", &SystemGetGlobalObject);
    lua_register(state, "GetCvarValue", &GetCvarValue);
    lua_register(state, "SetCvarValue", &SetCvarValue);
}

} // namespace kyv
