// The `bit` library: integer bit operations on script numbers.
//
// Every argument is read with the language's number check and truncated
// toward zero to a signed 32-bit integer; a value outside that range (or NaN)
// becomes -2147483648. Results are signed 32-bit integers. Shift counts use
// their low five bits only.
#include <cmath>
#include <cstdint>

#include <lua.hpp>

#include "script/ScriptServer.h"

namespace kyv {

namespace {

int32_t ToBitInt(double value) {
    const double truncated = std::trunc(value);
    if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) return INT32_MIN;
    return int32_t(truncated);
}

int32_t CheckBitInt(lua_State* state, int index) {
    return ToBitInt(luaL_checknumber(state, index));
}

int PushBitInt(lua_State* state, int32_t value) {
    lua_pushnumber(state, lua_Number(value));
    return 1;
}

int BitNot(lua_State* state) {
    return PushBitInt(state, ~CheckBitInt(state, 1));
}

template <class Op> int Fold(lua_State* state, Op op) {
    uint32_t result = uint32_t(CheckBitInt(state, 1));
    const int count = lua_gettop(state);
    for (int i = 2; i <= count; ++i) result = op(result, uint32_t(CheckBitInt(state, i)));
    return PushBitInt(state, int32_t(result));
}

int BitAnd(lua_State* state) {
    return Fold(state, [](uint32_t a, uint32_t b) { return a & b; });
}

int BitOr(lua_State* state) {
    return Fold(state, [](uint32_t a, uint32_t b) { return a | b; });
}

int BitXor(lua_State* state) {
    return Fold(state, [](uint32_t a, uint32_t b) { return a ^ b; });
}

int LeftShift(lua_State* state) {
    const uint32_t value = uint32_t(CheckBitInt(state, 1));
    const uint32_t count = uint32_t(CheckBitInt(state, 2)) & 31u;
    return PushBitInt(state, int32_t(value << count));
}

// Both right shifts copy the sign bit.
int ArithmeticRightShift(lua_State* state) {
    const int32_t value = CheckBitInt(state, 1);
    const uint32_t count = uint32_t(CheckBitInt(state, 2)) & 31u;
    return PushBitInt(state, value >> count);
}

// The remainder of truncating division, with the sign of the dividend. A
// zero divisor is a script error; -2147483648 mod -1 is 0.
int BitMod(lua_State* state) {
    const int32_t a = CheckBitInt(state, 1);
    const int32_t b = CheckBitInt(state, 2);
    if (b == 0) return luaL_error(state, "bit.mod: division by zero");
    if (b == -1) return PushBitInt(state, 0);
    return PushBitInt(state, a % b);
}

const luaL_Reg kBitFunctions[] = {
    {"bnot", BitNot},
    {"band", BitAnd},
    {"bor", BitOr},
    {"bxor", BitXor},
    {"lshift", LeftShift},
    {"rshift", ArithmeticRightShift},
    {"arshift", ArithmeticRightShift},
    {"mod", BitMod},
    {nullptr, nullptr},
};

} // namespace

void ScriptServer::OpenBitLibrary(lua_State* state) {
    luaL_register(state, "bit", kBitFunctions);
    lua_pop(state, 1);
}

} // namespace kyv
