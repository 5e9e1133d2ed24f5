// Standard library functions the engine replaces in its state.
//
// - math.random and math.randomseed draw from the engine's generator
//   (kyv::Rand, 0..32767, one state per thread) instead of the C library's,
//   which nothing seeds; start-up and GenerateRandomSeed seed the engine's.
//   Argument forms, ranges and error texts are the language's own.
// - dofile and loadfile read data files through the file server, under the
//   same name rule as every script file (ScriptServer::LoadFile): no absolute
//   names, nothing above the data folders, no standard input.
// - loadstring and load refuse precompiled chunks: the language does not
//   verify them, and a crafted one reads and writes memory at will.
//
// Main thread only, like the state.
#include <cmath>
#include <cstring>

#include <lua.hpp>

#include "core/Rand.h"
#include "script/ScriptServer.h"

namespace kyv {

namespace {

// math.random ([m [, n]]): a number in [0, 1), an integer in [1, m] or in
// [m, n]. The modulo keeps a draw of exactly kRandMax out, as the language does.
int MathRandom(lua_State* state) {
    const lua_Number r = lua_Number(Rand() % kRandMax) / lua_Number(kRandMax);
    switch (lua_gettop(state)) {
    case 0:
        lua_pushnumber(state, r);
        break;
    case 1: {
        const int upper = luaL_checkint(state, 1);
        luaL_argcheck(state, 1 <= upper, 1, "interval is empty");
        lua_pushnumber(state, std::floor(r * upper) + 1);
        break;
    }
    case 2: {
        const int lower = luaL_checkint(state, 1);
        const int upper = luaL_checkint(state, 2);
        luaL_argcheck(state, lower <= upper, 2, "interval is empty");
        lua_pushnumber(state, std::floor(r * (lua_Number(upper) - lower + 1)) + lower);
        break;
    }
    default:
        return luaL_error(state, "wrong number of arguments");
    }
    return 1;
}

// math.randomseed (x): seeds the calling thread's generator.
int MathRandomSeed(lua_State* state) {
    SRand(uint32_t(luaL_checkint(state, 1)));
    return 0;
}

// The failure form of load, loadstring and loadfile: nil and the message.
int LoadResult(lua_State* state, int status) {
    if (status == 0) return 1;
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

int LoadString(lua_State* state) {
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    const char* chunkName = luaL_optstring(state, 2, text);
    return LoadResult(state, ScriptServer::LoadText(state, text, length, chunkName));
}

// The reader of load: pieces from the function in slot 1, each kept in slot
// 3 while the loader reads it. A first piece that opens a precompiled chunk
// ends the input and is reported by Load.
struct PieceReader {
    bool first = true;
    bool binary = false;
};

const char* ReadPiece(lua_State* state, void* data, size_t* size) {
    PieceReader* reader = static_cast<PieceReader*>(data);
    luaL_checkstack(state, 2, "too many nested functions");
    lua_pushvalue(state, 1);
    lua_call(state, 0, 1);
    if (lua_isnil(state, -1)) {
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(state, -1)) luaL_error(state, "reader function must return a string");
    lua_replace(state, 3);
    const char* piece = lua_tolstring(state, 3, size);
    if (reader->first && *size > 0) {
        reader->first = false;
        if (piece[0] == LUA_SIGNATURE[0]) {
            reader->binary = true;
            *size = 0;
            return nullptr;
        }
    }
    return piece;
}

int Load(lua_State* state) {
    const char* chunkName = luaL_optstring(state, 2, "=(load)");
    luaL_checktype(state, 1, LUA_TFUNCTION);
    lua_settop(state, 3);
    PieceReader reader;
    const int status = lua_load(state, &ReadPiece, &reader, chunkName);
    if (status == 0 && reader.binary) {
        lua_pop(state, 1);
        lua_pushfstring(state, "%s: precompiled chunks are not loaded", chunkName);
        return LoadResult(state, LUA_ERRSYNTAX);
    }
    return LoadResult(state, status);
}

// loadfile (name): the chunk, or nil and the message.
int LoadFileFunction(lua_State* state) {
    const char* name = luaL_optstring(state, 1, nullptr);
    if (!name) {
        lua_pushnil(state);
        lua_pushliteral(state, "loadfile: a file name is needed (standard input is not read)");
        return 2;
    }
    return LoadResult(state, ScriptServer::LoadFile(state, name));
}

// dofile (name): runs the file and answers what it answers; errors go on to
// the caller.
int DoFileFunction(lua_State* state) {
    const char* name = luaL_optstring(state, 1, nullptr);
    if (!name) return luaL_error(state, "dofile: a file name is needed (standard input is not read)");
    const int base = lua_gettop(state);
    if (ScriptServer::LoadFile(state, name) != 0) return lua_error(state);
    lua_call(state, 0, LUA_MULTRET);
    return lua_gettop(state) - base;
}

void SetField(lua_State* state, int table, const char* name, lua_CFunction function) {
    lua_pushcfunction(state, function);
    lua_setfield(state, table, name);
}

} // namespace

void ScriptServer::ReplaceLibraryFunctions(lua_State* state) {
    const int top = lua_gettop(state);
    lua_getglobal(state, LUA_MATHLIBNAME);
    if (lua_istable(state, -1)) {
        SetField(state, top + 1, "random", &MathRandom);
        SetField(state, top + 1, "randomseed", &MathRandomSeed);
    }
    lua_settop(state, top);
    SetField(state, LUA_GLOBALSINDEX, "loadstring", &LoadString);
    SetField(state, LUA_GLOBALSINDEX, "load", &Load);
    SetField(state, LUA_GLOBALSINDEX, "loadfile", &LoadFileFunction);
    SetField(state, LUA_GLOBALSINDEX, "dofile", &DoFileFunction);
}

} // namespace kyv
