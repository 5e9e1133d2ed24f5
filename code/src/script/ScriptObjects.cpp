// Engine objects in scripts.
//
// Every kyvUnk object appears in the state as one object value: a full
// userdata holding the object's address (after the engine value header, see
// ScriptTypes.h), whose metatable is its class's metatable. A class metatable
// holds the OBJECT_TAG type tag, "__metatable" (false, so getmetatable hides
// it) and "__index", the class's method table: one method per method exported
// by the class and its ancestors (a derived class's method replaces an
// ancestor's of the same name). A method lookup `obj.Name` is therefore one
// table lookup the language does itself, with no engine code on the way.
//
// A method is a C closure of CallMethod whose one upvalue is the method
// function (a light userdata). A colon call `obj:Name(a, b)` hands it the
// object in stack slot 1, argument 0 of its ScriptMethodCall, and the written
// arguments after it. CallMethod checks slot 1's header once: an object value
// whose object was destroyed is the dead-object script error; anything else
// passes to the method, whose GetObject(0, its class) refuses a value that is
// no object (the dot-instead-of-colon message) or an object of another class.
// Every exported method reads its object through that getter, so a method
// that reaches a value by a foreign metatable or a dot call never runs on the
// wrong type.
//
// Object references. The object keeps a registry reference on its value so
// the value lives as long as the object and the same object is always the
// same value. The reference stored in the object carries the server's
// generation in its upper 32 bits and the registry index in its lower 32
// bits; a reference taken under an earlier start is recognised as stale (the
// object gets a new value when pushed next, and its destruction leaves the
// current state alone). References without a generation are plain registry
// references and are simply dropped on release.
//
// Destroyed objects. When an object with a value is destroyed the release
// hook clears the address held by the value before dropping the reference.
// Scripts that still hold the value then see a dead object: calling one of
// its methods is a script error, and the typed readers treat it as nil.
//
// Class metatables are built on demand, once per class and server start (the
// class record keeps the generation it was built under and the reference).
//
// Scripts with the debug library can move metatables between values, change
// the method tables and rewrite the registry. Nothing here trusts any of it:
// values are recognised by their headers, never by their metatables; the
// receiver's class is checked by the method's getter, not implied by the
// table the method was found in; the debug library cannot reach a C
// closure's upvalue, so a method's function is always one the engine stored;
// and whatever is read back from the registry is checked for its type before
// use. A script that edits a method table only changes what its own lookups
// find.
#include <cstring>
#include <new>

#include <lua.hpp>

#include "core/ClassInfo.h"
#include "core/Log.h"
#include "script/ScriptCall.h"
#include "script/ScriptServer.h"

namespace kyv {

static_assert(sizeof(intptr_t) == 8, "object references keep the generation in the upper half");

namespace {

// Generations are taken from this program-wide counter; they stay within
// 1..kMaxGeneration so an encoded reference is always positive.
constexpr uint32_t kMaxGeneration = 0x7fffffffu;
uint32_t g_lastGeneration = 0;

// Export maps are lists ended by a null name; a map longer than this is
// taken as unterminated.
constexpr int kMaxExportsPerClass = 4096;

const char kDeadObjectError[] = "The object of this method call has been destroyed";
const char kBadMethodValueError[] = "Invalid method: a method of an engine object expected";

uint32_t NextGeneration() {
    g_lastGeneration = g_lastGeneration >= kMaxGeneration ? 1u : g_lastGeneration + 1u;
    return g_lastGeneration;
}

intptr_t EncodeObjectRef(uint32_t generation, int reference) {
    return intptr_t((uint64_t(generation) << 32) | uint32_t(reference));
}

uint32_t GenerationOfRef(intptr_t reference) {
    return uint32_t(uint64_t(reference) >> 32);
}

int IndexOfRef(intptr_t reference) {
    return int(uint32_t(uint64_t(reference) & 0xffffffffu));
}

// The class metatable of `info` for the current start, building it first when
// the class has none under this generation.
void PushClassMetatable(lua_State* state, ScriptServer& server, ClassInfo* info) {
    if (info->m_scriptGeneration == server.GetGeneration()) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, int(info->m_scriptMetatableRef));
        if (lua_istable(state, -1)) return;
        lua_pop(state, 1); // a script replaced it through the registry: build a new one
    }
    // Stored only after the build succeeded: a memory error while building
    // leaves the class to be rebuilt next time.
    const int32_t reference = ScriptServer::BuildClassMetatable(state, info);
    info->m_scriptMetatableRef = reference;
    info->m_scriptGeneration = server.GetGeneration();
    lua_rawgeti(state, LUA_REGISTRYINDEX, int(info->m_scriptMetatableRef));
}

} // namespace

void ScriptServer::StartObjectGeneration(ScriptServer& server) {
    server.m_generation = NextGeneration();
}

int32_t ScriptServer::BuildClassMetatable(lua_State* state, ClassInfo* info) {
    lua_newtable(state);
    lua_pushboolean(state, 0);
    lua_setfield(state, -2, "__metatable");
    lua_pushlightuserdata(state, const_cast<char*>(KYV_SCRIPT_TYPE_TAG));
    lua_pushlightuserdata(state, const_cast<char*>(OBJECT_TAG));
    lua_rawset(state, -3);
    lua_newtable(state);
    AddExportedMethods(state, info);
    lua_setfield(state, -2, "__index");
    return luaL_ref(state, LUA_REGISTRYINDEX);
}

void ScriptServer::AddExportedMethods(lua_State* state, const ClassInfo* info) {
    if (!info) return;
    const int table = lua_gettop(state);
    // Root first, so a derived class's method replaces its ancestor's. The
    // chain is bounded by the registry's size even if it were cyclic.
    const ClassInfo* chain[ClassInfo::kMaxClasses];
    int depth = 0;
    for (const ClassInfo* c = info; c && depth < ClassInfo::kMaxClasses; c = c->m_base) chain[depth++] = c;
    if (depth == ClassInfo::kMaxClasses && chain[depth - 1]->m_base) {
        KYV_LOG_ERROR("Class '%s': base chain longer than %d classes, ancestors beyond ignored",
                      info->m_name ? info->m_name : "?", ClassInfo::kMaxClasses);
    }
    for (int level = depth - 1; level >= 0; --level) {
        const ClassInfo* c = chain[level];
        const ScriptExportEntry* entries = c->m_exports;
        if (!entries) continue;
        int count = 0;
        for (; entries[count].name; ++count) {
            if (count >= kMaxExportsPerClass) {
                KYV_LOG_ERROR("Class '%s': export map longer than %d entries, the rest ignored",
                              c->m_name ? c->m_name : "?", kMaxExportsPerClass);
                break;
            }
            const ScriptExportEntry& entry = entries[count];
            if (!entry.function) {
                KYV_LOG_ERROR("Class '%s': exported method '%s' has no function, not exported",
                              c->m_name ? c->m_name : "?", entry.name);
                continue;
            }
            lua_pushlightuserdata(state, reinterpret_cast<void*>(entry.function));
            lua_pushcclosure(state, &ScriptServer::CallMethod, 1);
            lua_setfield(state, table, entry.name);
        }
    }
}

void ScriptServer::PushObject(lua_State* state, kyvUnk* object) {
    ScriptServer* server = FromState(state);
    ClassInfo* info = object ? const_cast<ClassInfo*>(object->GetClass()) : nullptr;
    if (!object || !server || server->m_generation == 0 || !info) {
        if (object && !info) KYV_LOG_ERROR("An engine object without a class cannot be passed to scripts");
        lua_pushnil(state);
        return;
    }
    const uint32_t generation = server->m_generation;
    const intptr_t stored = object->GetScriptRef();
    if (stored != kNoRef && GenerationOfRef(stored) == generation) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, IndexOfRef(stored));
        if (ToObject(state, -1) == object) return;
        lua_pop(state, 1); // not this object's value any more: make a new one
    }
    // New value. The metatable first, so a memory error while building it
    // leaves nothing half made.
    PushClassMetatable(state, *server, info);
    kyvUnk** payload = static_cast<kyvUnk**>(PushNewTagged(state, OBJECT_TAG));
    *payload = object;
    lua_insert(state, -2);
    lua_setmetatable(state, -2);
    lua_pushvalue(state, -1);
    object->SetScriptRef(EncodeObjectRef(generation, luaL_ref(state, LUA_REGISTRYINDEX)));
}

int ScriptServer::CallMethod(lua_State* state) {
    // Only AddExportedMethods makes closures of this function, and scripts
    // cannot change a C closure's upvalue.
    const ScriptMethodFn function =
        reinterpret_cast<ScriptMethodFn>(lua_touserdata(state, lua_upvalueindex(1)));
    if (!function) return luaL_error(state, kBadMethodValueError);
    // The receiver's header is read once here; the call object keeps what it
    // found for the method's GetObject(0, ...). A value whose object was
    // destroyed holds no address any more.
    kyvUnk* const* receiver = static_cast<kyvUnk* const*>(ToTagged(state, 1, OBJECT_TAG));
    if (receiver && !*receiver) return luaL_error(state, kDeadObjectError);

    // The call object lives in raw storage, never destroyed: a getter's script
    // error unwinds this frame by longjmp, which must skip no destructor.
    alignas(ScriptMethodCall) unsigned char storage[sizeof(ScriptMethodCall)];
    IScriptMethodCall* call = new (storage) ScriptMethodCall(state, receiver);
    const int results = function(*call);
    // A method cannot answer more results than the stack holds. A method
    // reaches the stack only through the call object, which never pops: with
    // the receiver in slot 1 one result is always there, so the usual answer
    // needs no look at the stack top.
    if (results <= 1 && receiver) return results < 0 ? 0 : results;
    const int top = lua_gettop(state);
    return results < 0 ? 0 : (results > top ? top : results);
}

void ScriptServer::UnrefCallback(intptr_t reference) {
    ScriptServer& server = GetScriptServer();
    lua_State* state = server.m_state;
    if (!state || reference < 0) return;
    const uint32_t generation = GenerationOfRef(reference);
    const int index = IndexOfRef(reference);
    if (index <= 0) return; // 0 is the registry's free-list slot
    if (generation != 0) {
        // Taken under an earlier start: that state and its value are gone.
        if (generation != server.m_generation) return;
        if (!lua_checkstack(state, 2)) return;
        lua_rawgeti(state, LUA_REGISTRYINDEX, index);
        if (kyvUnk** payload = static_cast<kyvUnk**>(ToTagged(state, -1, OBJECT_TAG))) *payload = nullptr;
        lua_pop(state, 1);
    }
    luaL_unref(state, LUA_REGISTRYINDEX, index);
}

} // namespace kyv
