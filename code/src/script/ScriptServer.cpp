// The script server: state, allocator, libraries, natives, runs, error
// handler, panic, console commands and the export dump.
#include "script/ScriptServer.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include <lua.hpp>

#include "core/ClassInfo.h"
#include "core/ConsoleCommand.h"
#include "core/EngineConsoleCommands.h"
#include "core/FileServer.h"
#include "core/FixedString.h"
#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "core/ReadBuffers.h"
#include "core/Stream.h"
#include "core/StringUtils.h"
#include "script/ScriptCall.h"

namespace kyv {

const char KYV_SCRIPT_TYPE_TAG[] = "KYV_SCRIPT_TYPE_TAG";
const char OBJECT_TAG[] = "OBJECT_TAG";
const char VECTOR_TAG[] = "VECTOR_TAG";
const char VEC2_TAG[] = "VEC2_TAG";
const char QUAT_TAG[] = "QUAT_TAG";

int32_t ScriptNumberToInt(double value) {
    const double rounded = std::nearbyint(value); // the default mode rounds halves to even
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return INT32_MIN;
    return int32_t(rounded);
}

uint32_t ScriptNumberToUIntTrunc(double value) {
    const double truncated = std::trunc(value);
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return 0;
    return uint32_t(uint64_t(int64_t(truncated)));
}

namespace {

// The state's heap and the program's server live in this one translation
// unit, the heap first, so the server's exit shutdown still finds its heap.
UnlockedHeap g_luaHeap("LuaScript", ScriptServer::kHeapBudget);
ScriptServer g_scriptServer;

const char kSuccess[] = "Operation success";
const char kStackTraceHeading[] = "\nStack trace:\n";

// The head of Lua 5.1's thread record, up to the stack size: the public
// interface offers no stack size, and the 5.1 layout is frozen.
struct LuaThreadHead {
    void* next;
    unsigned char tt;
    unsigned char marked;
    unsigned char status;
    char* top;
    char* base;
    void* globalState;
    void* callInfo;
    const void* savedPc;
    char* stackLast;
    char* stack;
    void* endCallInfo;
    void* baseCallInfo;
    int stackSize;
};
constexpr uint32_t kStackSlotSize = 16;

// Payload size an engine value with this tag must have.
size_t PayloadOfTag(const void* tag) {
    if (tag == OBJECT_TAG) return kScriptObjectPayload;
    if (tag == VECTOR_TAG) return kScriptVec3Payload;
    if (tag == VEC2_TAG) return kScriptVec2Payload;
    if (tag == QUAT_TAG) return kScriptQuatPayload;
    return 0;
}

struct RegisterArgs {
    const char* name;
    ScriptNativeFn function;
};

// The language's debug library cannot reach the upvalues of C functions, so
// the function pointer is safe there.
int SetNativeGlobal(lua_State* state) {
    const RegisterArgs* args = static_cast<const RegisterArgs*>(lua_touserdata(state, 1));
    lua_pushlightuserdata(state, reinterpret_cast<void*>(args->function));
    lua_pushcclosure(state, &ScriptServer::NativeDispatch, 1);
    lua_setglobal(state, args->name);
    return 0;
}

int CollectFully(lua_State* state) {
    lua_gc(state, LUA_GCCOLLECT, 0);
    return 0;
}

struct ProtectedBody {
    ScriptProtectedFn function;
    void* context;
};

// Runs a body of RunProtected: its record is the one argument.
int RunProtectedBody(lua_State* state) {
    const ProtectedBody* body = static_cast<const ProtectedBody*>(lua_touserdata(state, 1));
    lua_remove(state, 1);
    return body->function(state, body->context);
}

const char* ErrorText(lua_State* state) {
    const char* text = lua_tostring(state, -1);
    return text ? text : "(error object is not a string)";
}

} // namespace

ScriptServer& GetScriptServer() {
    return g_scriptServer;
}

UnlockedHeap& ScriptServer::GetHeap() {
    return g_luaHeap;
}

ScriptServer::ScriptServer() {
    SetScriptReleaseHook(&ScriptServer::UnrefCallback);
}

ScriptServer::~ScriptServer() {
    Shutdown();
    if (this == &g_scriptServer && GetScriptReleaseHook() == &ScriptServer::UnrefCallback) {
        SetScriptReleaseHook(nullptr);
    }
}

void ScriptServer::SetLastMessage(const char* text) {
    StrCopy(m_lastMessage, kMessageSize, text ? text : "");
}

bool ScriptServer::Init() {
    if (m_state) {
        KYV_LOG_WARNING("Script server is already started");
        return true;
    }
    RegisterHeap(&g_luaHeap);
    m_nativeCount = 0;
    m_debugger = nullptr;
    m_lastMessage[0] = 0;
    m_self = this;
    m_runDepth = 0;
    m_memoryRefused = false;

    lua_State* state = lua_newstate(&ScriptServer::Alloc, &m_self);
    if (!state) {
        SetLastMessage("Initialization error: failed to create new lua state");
        UnregisterHeap(&g_luaHeap);
        return false;
    }
    lua_gc(state, LUA_GCSETPAUSE, kGcPause);
    lua_atpanic(state, &ScriptServer::Panic);
    m_state = state;
    m_currentState = state;

    // Everything that allocates runs protected, so a state that cannot be
    // set up is closed again instead of ending the program.
    if (lua_cpcall(state, &ScriptServer::SetupState, this) != 0) {
        char message[kMessageSize];
        StrPrintf(message, sizeof(message), "Initialization error: %s", ErrorText(state));
        Shutdown();
        SetLastMessage(message);
        return false;
    }
    // From here on the collector runs only inside the engine's protected calls.
    lua_gc(state, LUA_GCSTOP, 0);
    SetLastMessage(kSuccess);
    return true;
}

int ScriptServer::SetupState(lua_State* state) {
    ScriptServer* server = static_cast<ScriptServer*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    static const luaL_Reg kLibraries[] = {
        {"", luaopen_base},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math},
        {LUA_DBLIBNAME, luaopen_debug},
    };
    for (const luaL_Reg& library : kLibraries) {
        lua_pushcfunction(state, library.func);
        lua_pushstring(state, library.name);
        lua_call(state, 1, 0);
    }
    OpenBitLibrary(state);
    lua_settop(state, 0);
    ReplaceLibraryFunctions(state);
    lua_settop(state, 0);
    StartObjectGeneration(*server);
    RegisterVectorTypes(*server);
    RegisterSystemNatives(*server);
    lua_settop(state, 0);

    lua_pushcfunction(state, &ScriptServer::ErrorHandler);
    server->m_errorHandlerRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushcfunction(state, &CollectFully);
    server->m_collectorRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushcfunction(state, &RunProtectedBody);
    server->m_protectedRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushvalue(state, LUA_GLOBALSINDEX);
    server->m_globals.AssignFromStack(state, -1);
    lua_pop(state, 1);
    return 0;
}

void ScriptServer::Shutdown() {
    if (!m_state) {
        m_lastMessage[0] = 0;
        return;
    }
    m_globals.Release();
    m_nativeCount = 0;
    lua_sethook(m_state, nullptr, 0, 0);
    // Closing runs every finaliser protected: an error there is dropped.
    lua_close(m_state);
    m_runDepth = 0;
    m_memoryRefused = false;
    m_errorHandlerRef = kNoRef;
    m_collectorRef = kNoRef;
    m_protectedRef = kNoRef;
    m_vec3Metatable = kNoRef;
    m_vec2Metatable = kNoRef;
    m_quatMetatable = kNoRef;
    m_state = nullptr;
    m_currentState = nullptr;
    m_debugger = nullptr;
    m_lastMessage[0] = 0;
    UnregisterHeap(&g_luaHeap);
}

void* ScriptServer::Alloc(void* userData, void* block, size_t oldSize, size_t newSize) {
    if (newSize == 0) {
        if (block && oldSize != 0) g_luaHeap.Free(block);
        return nullptr;
    }
    ScriptServer* server = userData ? *static_cast<ScriptServer**>(userData) : nullptr;
    const bool fresh = !block || oldSize == 0;
    // Script code never takes the last kEngineReserve bytes: the engine's own
    // calls outside runs (tables it fills, references it takes) raise no
    // error there, so a full heap would end the program.
    const size_t growth = fresh ? newSize : (newSize > oldSize ? newSize - oldSize : 0);
    const bool overReserve =
        server && server->m_runDepth > 0 && growth > 0 &&
        uint64_t(g_luaHeap.GetCounters().bytesInUse) + growth > server->m_scriptBudget - kEngineReserve;
    // A refused move answers null and keeps the old block: the language then
    // raises its memory error.
    void* result = nullptr;
    if (!overReserve) result = fresh ? g_luaHeap.Alloc(newSize) : g_luaHeap.Realloc(block, newSize);
    // Noted for the collection after the run (see RecoverMemory).
    if (!result && server) server->m_memoryRefused = true;
    return result;
}

uint32_t ScriptServer::SetScriptMemoryBudget(uint32_t bytes) {
    m_scriptBudget = bytes > kHeapBudget ? kHeapBudget : bytes < 2 * kEngineReserve ? 2 * kEngineReserve : bytes;
    return m_scriptBudget;
}

bool ScriptServer::CollectGarbage() {
    if (!m_state) return false;
    // Finalisers are script code and may raise errors: the cycle runs
    // protected. An error ends the cycle where it was, so the cycle is taken
    // up again until it completes: the remaining finalisers run here, not in
    // the next script run. The function was made at start, so a heap with
    // no byte left can still be collected.
    int32_t errors = 0;
    bool completed = false;
    while (!completed && errors < kMaxCollectionErrors) {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_collectorRef);
        if (!lua_iscfunction(m_state, -1) || lua_tocfunction(m_state, -1) != &CollectFully) {
            lua_pop(m_state, 1);
            lua_pushcfunction(m_state, &CollectFully);
        }
        const int status = lua_pcall(m_state, 0, 0, 0);
        if (status == 0) {
            completed = true;
            break;
        }
        if (errors++ == 0)
            KYV_LOG_ERROR("ScriptServer: garbage collection stopped by an error: %s", ErrorText(m_state));
        lua_pop(m_state, 1);
        if (status != LUA_ERRRUN) break; // out of memory: nothing to take up again
    }
    if (errors > 1) KYV_LOG_ERROR("ScriptServer: %d errors in one garbage collection", errors);
    if (completed) m_memoryRefused = false;
    // A full cycle restarts the collector; outside runs it stays stopped.
    if (m_runDepth == 0) lua_gc(m_state, LUA_GCSTOP, 0);
    return completed;
}

void ScriptServer::RecoverMemory() {
    if (m_memoryRefused && m_runDepth == 0) CollectGarbage();
}

int ScriptServer::ProtectedCall(lua_State* state, int argCount, int resultCount, int handlerIndex) {
    ScriptServer* server = FromState(state);
    if (!server || server->m_state != state) return lua_pcall(state, argCount, resultCount, handlerIndex);
    if (server->m_runDepth++ == 0) lua_gc(state, LUA_GCRESTART, 0);
    const int status = lua_pcall(state, argCount, resultCount, handlerIndex);
    if (--server->m_runDepth == 0) {
        lua_gc(state, LUA_GCSTOP, 0);
        server->RecoverMemory();
    }
    return status;
}

int ScriptServer::RunProtected(lua_State* state, ScriptProtectedFn body, void* context, int resultCount) {
    ScriptServer* server = FromState(state);
    bool made = false;
    if (server && server->m_state == state && server->m_protectedRef != kNoRef) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, server->m_protectedRef);
        made = lua_tocfunction(state, -1) == &RunProtectedBody;
        if (!made) lua_pop(state, 1); // a script replaced it through the registry
    }
    // Making a function allocates; the reserve the engine keeps covers it.
    if (!made) lua_pushcfunction(state, &RunProtectedBody);
    ProtectedBody record = {body, context};
    lua_pushlightuserdata(state, &record);
    return lua_pcall(state, 1, resultCount, 0);
}

ScriptServer* ScriptServer::FromState(lua_State* state) {
    if (!state) return nullptr;
    void* userData = nullptr;
    lua_getallocf(state, &userData);
    return userData ? *static_cast<ScriptServer**>(userData) : nullptr;
}

void ScriptServer::PushErrorHandler(lua_State* state) {
    ScriptServer* server = FromState(state);
    if (server && server->m_errorHandlerRef != kNoRef) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, server->m_errorHandlerRef);
    } else {
        lua_pushcfunction(state, &ScriptServer::ErrorHandler);
    }
}

bool ScriptServer::RegisterFunction(const char* name, const char* prototype, const char* description,
                                    ScriptNativeFn function) {
    if (!m_state) {
        KYV_LOG_ERROR("Script native '%s' registered before the script server started", name ? name : "");
        return false;
    }
    if (StrIsEmpty(name) || !function) {
        KYV_LOG_ERROR("Script native without a name or function refused");
        return false;
    }
    for (uint32_t i = 0; i < m_nativeCount; ++i) {
        if (std::strcmp(m_natives[i].m_name, name) == 0) return false;
    }
    if (m_nativeCount >= kMaxNatives) {
        KYV_LOG_ERROR("Too many script natives (%u): '%s' refused", kMaxNatives, name);
        return false;
    }
    RegisterArgs args = {name, function};
    if (lua_cpcall(m_state, &SetNativeGlobal, &args) != 0) {
        KYV_LOG_ERROR("Script native '%s' refused: %s", name, ErrorText(m_state));
        lua_pop(m_state, 1);
        return false;
    }
    m_natives[m_nativeCount++] = {name, prototype ? prototype : "", description ? description : "", function};
    return true;
}

void ScriptServer::EnumFunctions(ScriptNativeVisitor& visitor) const {
    for (uint32_t i = 0; i < m_nativeCount; ++i) {
        const ScriptNative& native = m_natives[i];
        if (!visitor.Visit(native.m_name, native.m_prototype, native.m_description)) break;
    }
}

int ScriptServer::NativeDispatch(lua_State* state) {
    const ScriptNativeFn function =
        reinterpret_cast<ScriptNativeFn>(lua_touserdata(state, lua_upvalueindex(1)));
    const int argCount = lua_gettop(state);
    ScriptCall call(state, uint32_t(argCount));
    if (function(&call) != -1) {
        const int results = lua_gettop(state) - argCount;
        return results > 0 ? results : 0;
    }
    switch (lua_type(state, -1)) {
    case LUA_TSTRING:
        break;
    case LUA_TNUMBER:
        lua_tostring(state, -1); // converts in place
        break;
    default:
        lua_pushliteral(state, "#undefined error#");
        break;
    }
    return lua_error(state);
}

int ScriptServer::ErrorHandler(lua_State* state) {
    // A message that is neither a string nor a number cannot be joined to the
    // trace: name its kind instead.
    if (!lua_isstring(state, 1)) {
        lua_pushfstring(state, "(error object is a %s value)", luaL_typename(state, 1));
        lua_replace(state, 1);
    }
    lua_settop(state, 1);
    lua_pushstring(state, kStackTraceHeading);

    ScriptServer* server = FromState(state);
    const bool notify = lua_gethook(state) != nullptr && server && server->m_debugger;
    int remembered = -1;
    lua_Debug info;
    for (int level = 0; lua_getstack(state, level, &info); ++level) {
        if (!lua_getinfo(state, "Sl", &info)) break;
        if (!lua_checkstack(state, 2)) break;
        lua_pushfstring(state, "\t%s(%d)\n", info.short_src, info.currentline);
        if (notify && remembered < 0) {
            FileServer* files = GetFileServer();
            if (files && files->Exists(info.short_src)) remembered = level;
        }
        // Join as we go so a deep trace needs no deep stack.
        if (lua_gettop(state) >= 32) lua_concat(state, lua_gettop(state));
    }
    lua_concat(state, lua_gettop(state));
    if (notify && remembered >= 0) {
        const ScriptDebugNotice notice = {state, remembered, lua_tostring(state, -1)};
        server->m_debugger->Notify(notice);
    }
    return 1;
}

int ScriptServer::Panic(lua_State* state) {
    const char* text = lua_gettop(state) > 0 ? lua_tostring(state, -1) : nullptr;
    if (text) {
        KYV_LOG_FATAL("Script server is panic! %s!", text);
    } else {
        KYV_LOG_FATAL("Script server is panic! Unknown error!");
    }
    return 0;
}

bool ScriptServer::ExecuteString(const char* text, const char* chunkName) {
    if (!chunkName) chunkName = "?";
    if (!m_state) {
        SetLastMessage("Script server is not started");
        return false;
    }
    if (!text) text = "";
    const int top = lua_gettop(m_state);
    ++m_runDepth; // the text is the script's: its load stays out of the reserve
    const int status = LoadText(m_state, text, std::strlen(text), chunkName);
    --m_runDepth;
    return RunChunk(status, chunkName, top);
}

bool ScriptServer::ExecuteFile(const char* fileName) {
    if (!fileName) fileName = "";
    if (!m_state) {
        SetLastMessage("Script server is not started");
        return false;
    }
    const int top = lua_gettop(m_state);
    ++m_runDepth;
    const int status = LoadFile(m_state, fileName);
    --m_runDepth;
    if (status == LUA_ERRFILE) {
        SetLastMessage(ErrorText(m_state));
        lua_settop(m_state, top);
        return false;
    }
    return RunChunk(status, fileName, top);
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

bool ScriptServer::GetDataName(const char* name, char* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    out[0] = 0;
    if (!name) return false;
    // Trimmed first: the file server does not count blanks around a name
    // either, so " /file" is an absolute name.
    while (IsBlank(*name)) ++name;
    size_t length = std::strlen(name);
    while (length > 0 && IsBlank(name[length - 1])) --length;
    if (length == 0 || length >= capacity) return false;
    if (IsSeparator(name[0]) || std::memchr(name, ':', length)) return false;
    // Never more ".." parts than folders before them.
    int32_t depth = 0;
    for (size_t begin = 0; begin < length;) {
        size_t end = begin;
        while (end < length && !IsSeparator(name[end])) ++end;
        const size_t part = end - begin;
        if (part == 2 && name[begin] == '.' && name[begin + 1] == '.') {
            if (--depth < 0) return false;
        } else if (part > 0 && !(part == 1 && name[begin] == '.')) {
            ++depth;
        }
        begin = end + 1;
    }
    std::memcpy(out, name, length);
    out[length] = 0;
    return true;
}

int ScriptServer::LoadText(lua_State* state, const char* text, size_t size, const char* chunkName) {
    if (!chunkName) chunkName = "?";
    if (size > 0 && text[0] == LUA_SIGNATURE[0]) {
        lua_pushfstring(state, "%s: precompiled chunks are not loaded", chunkName);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(state, size > 0 ? text : "", size, chunkName);
}

int ScriptServer::LoadFile(lua_State* state, const char* fileName) {
    if (!fileName) fileName = "";
    char name[PathString::kCapacity + 1];
    if (!GetDataName(fileName, name, sizeof(name))) {
        lua_pushfstring(state,
                        "could not read file '%s': not a data name (absolute or outside the data folders)",
                        fileName);
        return LUA_ERRFILE;
    }
    FileServer* files = GetFileServer();
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!files || !files->LoadFile(name, &buffer, &size, nullptr) || (!buffer && size)) {
        if (buffer) ReadBuffers::Free(buffer);
        lua_pushfstring(state, "could not read file '%s'", fileName);
        return LUA_ERRFILE;
    }
    // "@" makes the language report the path itself as the chunk's source.
    PathString fullPath;
    char chunk[PathString::kCapacity + 2];
    StrPrintf(chunk, sizeof(chunk), "@%s", files->GetFullPath(name, fullPath) ? fullPath.c_str() : name);
    const int status = LoadText(state, static_cast<const char*>(buffer), size, chunk);
    ReadBuffers::Free(buffer);
    return status;
}

bool ScriptServer::RunChunk(int loadStatus, const char* chunkName, int top) {
    lua_State* state = m_state;
    bool success = false;
    if (loadStatus == LUA_ERRSYNTAX || loadStatus == LUA_ERRMEM) {
        SetLastMessage(ErrorText(state));
    } else if (loadStatus != 0) {
        char message[kMessageSize];
        StrPrintf(message, sizeof(message), "'%s': UNKNOWN ERROR CODE!", chunkName);
        SetLastMessage(message);
    } else {
        PushErrorHandler(state);
        lua_insert(state, -2);
        const int status = ProtectedCall(state, 0, 0, top + 1);
        if (status == 0) {
            SetLastMessage(kSuccess);
            success = true;
        } else if (status == LUA_ERRRUN || status == LUA_ERRMEM || status == LUA_ERRERR) {
            SetLastMessage(ErrorText(state));
            KYV_LOG_ERROR("%s", m_lastMessage);
        } else {
            char message[kMessageSize];
            StrPrintf(message, sizeof(message), "'%s': UNKNOWN ERROR CODE!", chunkName);
            SetLastMessage(message);
        }
    }
    lua_settop(state, top);
    // A load that ran the heap out leaves its garbage too.
    RecoverMemory();
    return success;
}

ScriptDict ScriptServer::GetGlobals() {
    ScriptDict globals;
    if (m_state) {
        lua_pushvalue(m_state, LUA_GLOBALSINDEX);
        globals.AssignFromStack(m_state, -1);
        lua_pop(m_state, 1);
    }
    return globals;
}

ScriptDict ScriptServer::CreateGlobalTable(const char* name) {
    ScriptDict table;
    if (!m_state || StrIsEmpty(name) || !lua_checkstack(m_state, 3)) return table;
    // The globals may carry a script's metatable whose assignment raises.
    const ScriptProtectedFn body = [](lua_State* state, void* context) {
        lua_newtable(state);
        lua_pushvalue(state, -1);
        lua_setglobal(state, static_cast<const char*>(context));
        return 1;
    };
    if (RunProtected(m_state, body, const_cast<char*>(name), 1) != 0) {
        KYV_LOG_ERROR("ScriptServer: global table '%s' not created: %s", name, ErrorText(m_state));
        lua_pop(m_state, 1);
        return table;
    }
    table.AssignFromStack(m_state, -1);
    lua_pop(m_state, 1);
    return table;
}

void ScriptServer::GetMemoryStats(ScriptMemoryStats& stats) const {
    stats = {0, 0, 0, kStackSlotSize};
    if (!m_state) return;
    stats.m_bytesInUse =
        uint32_t(lua_gc(m_state, LUA_GCCOUNT, 0)) * 1024u + uint32_t(lua_gc(m_state, LUA_GCCOUNTB, 0));
    const LuaThreadHead* head = reinterpret_cast<const LuaThreadHead*>(m_state);
    stats.m_stackSize = uint32_t(head->stackSize);
    stats.m_stackFree =
        head->stackLast > head->top ? uint32_t((head->stackLast - head->top) / kStackSlotSize) : 0;
}

// UnrefCallback lives with the engine-object layer (ScriptObjects.cpp): it
// also marks a destroyed object's value dead.

// ---------------------------------------------------------------------------
// Type tags and vector values

namespace {

// The block of an engine value at a stack position and its tag, or null. The
// header the engine wrote when it made the value decides, never the
// metatable, which a script can change with the debug library. Two calls
// into the language, as this runs for every method call: lua_touserdata is
// null for anything but a userdata, and lua_objlen of a light userdata is 0,
// below any header, so the block is read only when it is a full userdata of
// the right size.
char* TaggedBlock(lua_State* state, int index, const char*& tag) {
    char* block = static_cast<char*>(lua_touserdata(state, index));
    if (!block) return nullptr;
    const size_t size = lua_objlen(state, index);
    if (size < kScriptValueHeader) return nullptr;
    const void* header;
    std::memcpy(&header, block, sizeof(header));
    const size_t payload = PayloadOfTag(header);
    if (payload == 0 || size != kScriptValueHeader + payload) return nullptr;
    tag = static_cast<const char*>(header);
    return block;
}

} // namespace

const char* ScriptServer::GetTypeTag(lua_State* state, int index) {
    const char* tag = nullptr;
    return TaggedBlock(state, index, tag) ? tag : nullptr;
}

bool ScriptServer::CheckTypeTag(lua_State* state, const char* tag) {
    lua_pushlightuserdata(state, const_cast<char*>(KYV_SCRIPT_TYPE_TAG));
    lua_rawget(state, -2);
    const int kind = lua_type(state, -1);
    const bool match =
        (kind == LUA_TLIGHTUSERDATA || kind == LUA_TUSERDATA) && lua_touserdata(state, -1) == tag;
    lua_pop(state, 2);
    return match;
}

void* ScriptServer::ToTagged(lua_State* state, int index, const char* tag) {
    const char* found = nullptr;
    char* block = TaggedBlock(state, index, found);
    if (!block || !tag || found != tag) return nullptr;
    return block + kScriptValueHeader;
}

void* ScriptServer::PushNewTagged(lua_State* state, const char* tag) {
    const size_t payload = PayloadOfTag(tag);
    assert(payload != 0); // only the engine's own tags
    char* block = static_cast<char*>(lua_newuserdata(state, kScriptValueHeader + payload));
    std::memcpy(block, &tag, sizeof(tag));
    std::memset(block + kScriptValueHeader, 0, payload);
    return block + kScriptValueHeader;
}

kyvUnk* ScriptServer::ToObject(lua_State* state, int index) {
    void* payload = ToTagged(state, index, OBJECT_TAG);
    if (!payload) return nullptr;
    kyvUnk* object;
    std::memcpy(&object, payload, sizeof(object));
    return object;
}

ScriptValueType ScriptServer::GetValueType(lua_State* state, int index) {
    switch (lua_type(state, index)) {
    case LUA_TNUMBER:
        return ScriptValueType::Number;
    case LUA_TSTRING:
        return ScriptValueType::String;
    case LUA_TBOOLEAN:
        return ScriptValueType::Boolean;
    case LUA_TFUNCTION:
        return ScriptValueType::Function;
    case LUA_TTABLE:
        return ScriptValueType::Table;
    case LUA_TNIL:
        return ScriptValueType::Nil;
    case LUA_TUSERDATA: {
        const char* tag = GetTypeTag(state, index);
        // The value of a destroyed object reads as nil.
        if (tag == OBJECT_TAG) return ToObject(state, index) ? ScriptValueType::Object : ScriptValueType::Nil;
        if (tag == VECTOR_TAG) return ScriptValueType::Vec3;
        if (tag == VEC2_TAG) return ScriptValueType::Vec2;
        if (tag == QUAT_TAG) return ScriptValueType::Quat;
        return ScriptValueType::Unknown;
    }
    default:
        return ScriptValueType::Unknown;
    }
}

namespace {

float* PushNewVector(lua_State* state, const char* tag, int32_t metatableRef) {
    float* floats = static_cast<float*>(ScriptServer::PushNewTagged(state, tag));
    if (metatableRef != ScriptServer::kNoRef) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, metatableRef);
        if (lua_istable(state, -1)) {
            lua_setmetatable(state, -2);
        } else {
            lua_pop(state, 1);
        }
    }
    return floats;
}

} // namespace

float* ScriptServer::PushNewVec3(lua_State* state) {
    ScriptServer* server = FromState(state);
    return PushNewVector(state, VECTOR_TAG, server ? server->m_vec3Metatable : kNoRef);
}

float* ScriptServer::PushNewVec2(lua_State* state) {
    ScriptServer* server = FromState(state);
    return PushNewVector(state, VEC2_TAG, server ? server->m_vec2Metatable : kNoRef);
}

float* ScriptServer::PushNewQuat(lua_State* state) {
    ScriptServer* server = FromState(state);
    return PushNewVector(state, QUAT_TAG, server ? server->m_quatMetatable : kNoRef);
}

// ---------------------------------------------------------------------------
// Export dump

namespace {

void WriteText(TextFileWriter& file, const char* text) {
    file.WriteString(text ? text : "");
}

bool IsExportMapEmpty(const ClassInfo* info) {
    return !info->m_exports || StrIsEmpty(info->m_exports[0].name);
}

class ScriptExportWriter final : public ScriptNativeVisitor {
public:
    explicit ScriptExportWriter(TextFileWriter& file) : m_file(file) {}
    bool Visit(const char* name, const char* prototype, const char* description) override {
        if (!StrIsEmpty(prototype)) {
            WriteText(m_file, prototype);
        } else if (!StrIsEmpty(name)) {
            WriteText(m_file, "??? ");
            WriteText(m_file, name);
            WriteText(m_file, "(?]");
        } else {
            WriteText(m_file, "???");
        }
        if (!StrIsEmpty(description)) {
            WriteText(m_file, "   /* ");
            WriteText(m_file, description);
            WriteText(m_file, " */");
        }
        WriteText(m_file, "\r\n\r\n");
        return true;
    }

private:
    TextFileWriter& m_file;
};

} // namespace

void ScriptServer::WriteExports(TextFileWriter& file, bool inherited, bool skipEmpty) const {
    char rule[128] = {};
    for (int i = 0; i < 14; ++i) StrAppend(rule, sizeof(rule), "-==- ");
    StrAppend(rule, sizeof(rule), "-==-");

    WriteText(file, rule);
    WriteText(file, "\r\n");
    WriteText(file, "-==\r\n");
    WriteText(file, "-== Log category  : Generic export description\r\n");
    WriteText(file, "-== Type          : ");
    WriteText(file, skipEmpty ? "Skipping those classes w/ empty export map\r\n" : "All\r\n");
    WriteText(file, "-==\r\n");
    WriteText(file, "-== Note, this is a run-time info, so some functions and classes might\r\n");
    WriteText(file, "-== be unavailable if, for instance, AI is not started yet...\r\n");
    WriteText(file, "-==\r\n");
    WriteText(file, rule);
    WriteText(file, "\r\n\r\n");
    WriteText(file, "** Classes **\r\n\r\n");

    for (int32_t index = 0; index < ClassInfo::GetCount(); ++index) {
        const ClassInfo* info = ClassInfo::GetByIndex(index);
        if (!info) continue;
        const bool empty = IsExportMapEmpty(info);
        if (skipEmpty && empty) continue;
        WriteText(file, "class ");
        WriteText(file, info->m_name);
        if (info->m_base) {
            WriteText(file, " : public ");
            WriteText(file, info->m_base->m_name);
        }
        WriteText(file, "\r\n{\r\n\t// own methods\r\n");
        if (empty) WriteText(file, "\t[Empty export table so far]\r\n");
        if (inherited) {
            // The chain is bounded by the registry's size even if it were cyclic.
            int32_t depth = 0;
            for (const ClassInfo* ancestor = info->m_base; ancestor && depth < ClassInfo::kMaxClasses;
                 ancestor = ancestor->m_base, ++depth) {
                if (IsExportMapEmpty(ancestor)) continue;
                WriteText(file, "\r\n\t// inherited from ");
                WriteText(file, ancestor->m_name);
                WriteText(file, "\r\n");
            }
        }
        WriteText(file, "}\r\n\r\n");
    }

    WriteText(file, "\r\n\r\n\r\n");
    WriteText(file, "** Global native functions **\r\n\r\n");
    ScriptExportWriter writer(file);
    EnumFunctions(writer);
}

// ---------------------------------------------------------------------------
// Console commands

namespace {

void CmdScriptRun(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("usage: /%s '<script command>'", args.Arg(0));
        return;
    }
    ScriptServer& server = GetScriptServer();
    if (!server.ExecuteString(args.Arg(1), "concmd_string"))
        ConsolePrint("Script error: %s", server.GetLastMessage());
}

void CmdScriptRunFile(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("usage: /%s '<script file>'", args.Arg(0));
        return;
    }
    ScriptServer& server = GetScriptServer();
    if (!server.ExecuteFile(args.Arg(1))) ConsolePrint("Script error: %s", server.GetLastMessage());
}

void CmdScriptForceGC(const CommandArgs&) {
    GetScriptServer().CollectGarbage();
}

// Writes under the user folder only: the command is open to the console and,
// through RuleConsole, to scripts.
void CmdScriptSaveExports(const CommandArgs& args) {
    const char* fileName = args.Count() > 1 ? args.Arg(1) : "ScriptExports.txt";
    const bool inherited = args.Count() > 2 ? StrToInt(args.Arg(2)) != 0 : true;
    const bool skipEmpty = args.Count() > 3 ? StrToInt(args.Arg(3)) != 0 : true;
    PathString path;
    if (!MakeUserFilePath(fileName, path)) return;
    // Straight to the disk: the path is built here, not a data name.
    TextFileWriter file(CreateDiskFileStream(path.c_str(), STREAM_WRITE), path.c_str());
    if (!file.IsOpen()) return;
    GetScriptServer().WriteExports(file, inherited, skipEmpty);
    file.Close();
}

} // namespace

void ScriptServer::RegisterCommands() {
    RegisterCommand("scriptRun", &CmdScriptRun);
    RegisterCommand("scriptRunFile", &CmdScriptRunFile);
    RegisterCommand("scriptForceGC", &CmdScriptForceGC);
    RegisterCommand("scriptSaveExports", &CmdScriptSaveExports);
}

} // namespace kyv
