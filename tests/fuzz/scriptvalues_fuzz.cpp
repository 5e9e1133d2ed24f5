// Fuzz target: script values and tables read from received bytes, and the
// call by name's argument literals. The first byte picks the reader (modulo
// 3): 0 a script table, 1 a value whose wire code is the second byte, 2 the
// argument literals of the remaining bytes as text. A read that succeeds
// must push exactly one value, hold no table deeper or longer than the
// limits, and read back the same way once written again; a failed read
// pushes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "FuzzSupport.h"
#include "net/BitStream.h"
#include "net/NetScriptValues.h"
#include "script/ScriptServer.h"

namespace fuzz_scriptvalues {

using namespace kyvNet;

// The deepest table level under the value on top (0 for no table); aborts
// on a table with more entries than a reader takes.
int32_t Depth(lua_State* state) {
    if (!lua_istable(state, -1)) return 0;
    int32_t deepest = 0, entries = 0;
    lua_pushnil(state);
    while (lua_next(state, -2) != 0) {
        if (++entries > kMaxTableEntries) std::abort();
        const int32_t depth = Depth(state);
        if (depth > deepest) deepest = depth;
        lua_pop(state, 1);
    }
    return deepest + 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* const state = [] {
        kyv::fuzz::Setup();
        if (!kyv::GetScriptServer().Init()) std::abort();
        return kyv::GetScriptServer().GetState();
    }();
    if (size < 2 || size > 65536) return 0;
    lua_settop(state, 0);
    const uint8_t mode = data[0] % 3;
    kyv::fuzz::Reached();
    if (mode == 2) {
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        const int32_t count = PushArgumentLiterals(state, text.c_str());
        if (lua_gettop(state) != (count < 0 ? 0 : count)) std::abort();
        lua_settop(state, 0);
        return 0;
    }
    const uint8_t code = mode == 1 ? data[1] : uint8_t(kWireTable);
    const size_t skip = mode == 1 ? 2 : 1;
    BitStream in(data + skip, uint32_t(size - skip));
    const bool read = mode == 1 ? ReadScriptValue(in, state, code) : ReadScriptTable(in, state);
    if (lua_gettop(state) != (read ? 1 : 0)) std::abort();
    if (!read) return 0;
    if (Depth(state) > kMaxTableDepth) std::abort();
    // Whatever was read can be sent on as it stands.
    BitStream again;
    if (!WriteScriptValue(again, state, 1)) std::abort();
    std::string bytes(size_t(again.GetLength() + 7) / 8, '\0');
    again.CopyOut(reinterpret_cast<uint8_t*>(bytes.data()));
    BitStream back(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    const uint8_t writtenCode = WireCodeOf(state, 1);
    if (!ReadScriptValue(back, state, writtenCode) || lua_gettop(state) != 2) std::abort();
    lua_settop(state, 0);
    return 0;
}

} // namespace fuzz_scriptvalues
