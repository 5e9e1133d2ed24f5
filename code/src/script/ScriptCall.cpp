// Argument access and results of natives and exported methods.
//
// Every getter that can fail raises a script error (a longjmp): nothing with
// a destructor may be alive in these frames when it does.
#include "script/ScriptCall.h"

#include <cstdarg>
#include <cstdint>

#include <lua.hpp>

#include "core/ClassInfo.h"
#include "core/StringUtils.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

namespace kyv {

namespace {

// Passed to luaL_error as the format itself, so the text must not contain a percent sign.
const char kDotInsteadOfColon[] = "Most likely you've typed '.' instead of ':'. Or some function param is ID "
                                  "but an object type is expected.";

// Fills the storage of a vector value just pushed on the Lua stack. The callers list the
// components by name, so the script's order x, y, z, w does not depend on how the C++ types lay
// out their members.
void PushFloats(float* target, const float* source, int count) {
    for (int i = 0; i < count; ++i) target[i] = source[i];
}

// Keeps a null pointer out of the %s of an error message when a class or its name is missing.
const char* ClassName(const ClassInfo* info) {
    return info && info->m_name ? info->m_name : "?";
}

} // namespace

// ---------------------------------------------------------------------------
// ScriptCall

int ScriptCall::Slot(int32_t i) const {
    // Turns the zero-based index of the natives into Lua's one-based stack slot. With two
    // arguments, indices 0 and 1 give slots 1 and 2, while index 2 raises an error that names
    // argument 3. luaL_error does not return, so the line after the check sees valid indices only.
    // INT32_MAX is printed unchanged because adding 1 would overflow.
    if (i < 0 || uint32_t(i) >= m_argCount) {
        luaL_error(m_state, "invalid argument index '%d'", i < INT32_MAX ? i + 1 : i);
    }
    return i + 1;
}

// Numeric strings are accepted too, as luaL_checknumber converts them. The conversion to integer
// is ScriptNumberToInt, while ScriptMethodCall::GetInt uses ScriptNumberToIntTrunc; keep this in
// mind when moving code between the two classes.
int32_t ScriptCall::GetInt(int32_t i) const {
    return ScriptNumberToInt(luaL_checknumber(m_state, Slot(i)));
}

// Narrowing to float loses precision in large values: 16777217 arrives as 16777216. GetDouble
// keeps the full number.
float ScriptCall::GetFloat(int32_t i) const {
    return float(luaL_checknumber(m_state, Slot(i)));
}

double ScriptCall::GetDouble(int32_t i) const {
    return luaL_checknumber(m_state, Slot(i));
}

// A number is accepted and converted to a string in its stack slot, so GetType reports a string
// afterwards. Lua owns the characters; the pointer holds only while the value stays on the stack.
const char* ScriptCall::GetString(int32_t i) const {
    return luaL_checkstring(m_state, Slot(i));
}

// The length lets the caller read strings that contain zero bytes.
const char* ScriptCall::GetString(int32_t i, size_t& length) const {
    return luaL_checklstring(m_state, Slot(i), &length);
}

// Follows Lua's truth rule and raises no type error: only nil and false are false, so 0 and the
// empty string are true. A native that wants a real boolean has to check GetType first.
bool ScriptCall::GetBool(int32_t i) const {
    return lua_toboolean(m_state, Slot(i)) != 0;
}

ScriptDict ScriptCall::GetTable(int32_t i) const {
    const int slot = Slot(i);
    luaL_checktype(m_state, slot, LUA_TTABLE);
    // Take the reference before the handle exists: luaL_ref may raise.
    lua_pushvalue(m_state, slot);
    // luaL_ref pops the copy pushed above, so the stack is as before and the argument keeps its
    // slot. The registry reference keeps the table from being collected, and the handle receives
    // it through Assign.
    const int32_t reference = luaL_ref(m_state, LUA_REGISTRYINDEX);
    ScriptDict table;
    table.Assign(m_state, reference);
    return table;
}

// Checks only that the value carries the object tag, not which class it has. A nil argument is an
// error here, whereas ScriptMethodCall::GetObject answers null for it.
kyvUnk* ScriptCall::GetObject(int32_t i) const {
    const int slot = Slot(i);
    if (!ScriptServer::ToTagged(m_state, slot, OBJECT_TAG)) luaL_typerror(m_state, slot, "Object");
    return ScriptServer::ToObject(m_state, slot);
}

// Returns the floats inside the Lua value, not a copy: writing to them changes the script's
// vector, and the pointer must not be kept beyond the life of that value.
float* ScriptCall::GetVec3(int32_t i) const {
    const int slot = Slot(i);
    void* floats = ScriptServer::ToTagged(m_state, slot, VECTOR_TAG);
    if (!floats) luaL_typerror(m_state, slot, "Vec3");
    return static_cast<float*>(floats);
}

float* ScriptCall::GetVec2(int32_t i) const {
    const int slot = Slot(i);
    void* floats = ScriptServer::ToTagged(m_state, slot, VEC2_TAG);
    if (!floats) luaL_typerror(m_state, slot, "Vec2");
    return static_cast<float*>(floats);
}

float* ScriptCall::GetQuat(int32_t i) const {
    const int slot = Slot(i);
    void* floats = ScriptServer::ToTagged(m_state, slot, QUAT_TAG);
    if (!floats) luaL_typerror(m_state, slot, "Quat");
    return static_cast<float*>(floats);
}

ScriptValueType ScriptCall::GetType(int32_t i) const {
    return ScriptServer::GetValueType(m_state, Slot(i));
}

void ScriptCall::PushInt(int32_t value) const {
    lua_pushnumber(m_state, value);
}
void ScriptCall::PushFloat(float value) const {
    lua_pushnumber(m_state, value);
}
void ScriptCall::PushNumber(double value) const {
    lua_pushnumber(m_state, value);
}
void ScriptCall::PushBool(bool value) const {
    lua_pushboolean(m_state, value);
}
// Lua copies the characters, so temporary text may be passed; a null pointer pushes nil.
void ScriptCall::PushString(const char* text) const {
    lua_pushstring(m_state, text);
}
void ScriptCall::PushString(const char* bytes, size_t length) const {
    lua_pushlstring(m_state, bytes, length);
}
void ScriptCall::PushNil() const {
    lua_pushnil(m_state);
}
void ScriptCall::PushTable(const ScriptDict& table) const {
    table.PushValue(m_state);
}

// A null object reaches the script as nil, so scripts can test for it.
void ScriptCall::PushObject(kyvUnk* object) const {
    if (object) {
        ScriptServer::PushObject(m_state, object);
    } else {
        lua_pushnil(m_state);
    }
}

void ScriptCall::PushVec3(const Vec3& value) const {
    const float source[3] = {value.x, value.y, value.z};
    PushFloats(ScriptServer::PushNewVec3(m_state), source, 3);
}

void ScriptCall::PushVec2(const Vec2& value) const {
    const float source[2] = {value.x, value.y};
    PushFloats(ScriptServer::PushNewVec2(m_state), source, 2);
}

void ScriptCall::PushQuat(const Quat& value) const {
    const float source[4] = {value.x, value.y, value.z, value.w};
    PushFloats(ScriptServer::PushNewQuat(m_state), source, 4);
}

// The error functions push their message and return -1, so that a native can write return
// call->ErrorNotEnough(2). Unlike the getters they do not jump out of the native, whose frame ends
// normally.
int32_t ScriptCall::ErrorNotEnough(int32_t expected) const {
    lua_pushstring(
        m_state, FormatTemp("Not enough arguments: %d expected, but got just %d", expected, int(m_argCount)));
    return -1;
}

int32_t ScriptCall::ErrorWrongCount(int32_t expected) const {
    lua_pushstring(m_state,
                   FormatTemp("Wrong arguments count: %d expected, but got %d", expected, int(m_argCount)));
    return -1;
}

int32_t ScriptCall::ErrorBadType(int32_t index, const char* expectedType) const {
    lua_pushstring(
        m_state, FormatTemp("Bad #%d argument type: %s expected", index, expectedType ? expectedType : "?"));
    return -1;
}

// The argument list is closed before lua_pushstring, which may itself raise an error when memory
// runs out and would then skip va_end.
int32_t ScriptCall::Error(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    const char* text = FormatTempV(format, args);
    va_end(args);
    lua_pushstring(m_state, text);
    return -1;
}

// ---------------------------------------------------------------------------
// ScriptMethodCall

int ScriptMethodCall::Slot(int32_t i) const {
    // Only the lower end is checked, not the number of arguments, so an index past the last
    // argument yields an empty slot. Each getter then decides what that means: the number and
    // string getters raise an error, GetBool answers false. INT32_MAX is refused because adding 1
    // would overflow.
    if (i < 0 || i == INT32_MAX) luaL_error(m_state, "invalid argument index '%d'", i < 0 ? i + 1 : i);
    return i + 1;
}

double ScriptMethodCall::GetDouble(int32_t i) {
    return luaL_checknumber(m_state, Slot(i));
}

int32_t ScriptMethodCall::GetInt(int32_t i) {
    return ScriptNumberToIntTrunc(luaL_checknumber(m_state, Slot(i)));
}

float ScriptMethodCall::GetFloat(int32_t i) {
    return float(luaL_checknumber(m_state, Slot(i)));
}

bool ScriptMethodCall::GetBool(int32_t i) {
    return lua_toboolean(m_state, Slot(i)) != 0;
}

const char* ScriptMethodCall::GetString(int32_t i) {
    return luaL_checkstring(m_state, Slot(i));
}

// Gives null for nil and for a value whose object pointer is null, so callers must handle null,
// for the receiver as well. A value of another kind, or an object whose class is not info or
// derived from it, raises a script error.
kyvUnk* ScriptMethodCall::GetObject(int32_t i, const ClassInfo& info) {
    // Index 0 uses the receiver's payload directly when it is set and so leaves the stack alone;
    // otherwise it is looked up in slot 1 like any other argument.
    kyvUnk* const* payload = i == 0 ? m_receiver : nullptr;
    if (!payload) {
        const int slot = Slot(i);
        // Only an explicit nil ends here. A missing argument has a type of its own in Lua and goes
        // on to the tag check.
        if (lua_type(m_state, slot) == LUA_TNIL) return nullptr;
        payload = static_cast<kyvUnk* const*>(ScriptServer::ToTagged(m_state, slot, OBJECT_TAG));
        if (!payload) luaL_error(m_state, kDotInsteadOfColon);
    }
    kyvUnk* object = *payload;
    if (!object) return nullptr;
    const ClassInfo* objectClass = object->GetClass();
    // An object without class information cannot be matched and is refused too; the message then
    // shows a question mark as its class.
    if (!objectClass || !ClassInfo::IsKindOf(*objectClass, info)) {
        luaL_error(m_state, "%s object type expected, got %s", ClassName(&info), ClassName(objectClass));
    }
    return object;
}

// Like the ScriptCall getters this returns the value's own floats, so changes are seen by the
// script; only the wording of the error differs.
float* ScriptMethodCall::GetVec3(int32_t i) {
    void* floats = ScriptServer::ToTagged(m_state, Slot(i), VECTOR_TAG);
    if (!floats) luaL_error(m_state, "Invalid function param. Vec3 type is expected.");
    return static_cast<float*>(floats);
}

float* ScriptMethodCall::GetVec2(int32_t i) {
    void* floats = ScriptServer::ToTagged(m_state, Slot(i), VEC2_TAG);
    if (!floats) luaL_error(m_state, "Invalid function param. Vec2 type is expected.");
    return static_cast<float*>(floats);
}

float* ScriptMethodCall::GetQuat(int32_t i) {
    void* floats = ScriptServer::ToTagged(m_state, Slot(i), QUAT_TAG);
    if (!floats) luaL_error(m_state, "Invalid function param. Quat type is expected.");
    return static_cast<float*>(floats);
}

void ScriptMethodCall::PushInt(int32_t value) {
    lua_pushnumber(m_state, value);
}
// The unsigned value is converted to Lua's number directly. Sent through PushInt, 4294967295 would
// reach the script as -1.
void ScriptMethodCall::PushUInt(uint32_t value) {
    lua_pushnumber(m_state, value);
}
void ScriptMethodCall::PushFloat(float value) {
    lua_pushnumber(m_state, value);
}
void ScriptMethodCall::PushBool(bool value) {
    lua_pushboolean(m_state, value);
}
void ScriptMethodCall::PushString(const char* text) {
    lua_pushstring(m_state, text);
}

void ScriptMethodCall::PushObject(kyvUnk* object) {
    if (object) {
        ScriptServer::PushObject(m_state, object);
    } else {
        lua_pushnil(m_state);
    }
}

void ScriptMethodCall::PushVec3(const Vec3& value) {
    const float source[3] = {value.x, value.y, value.z};
    PushFloats(ScriptServer::PushNewVec3(m_state), source, 3);
}

void ScriptMethodCall::PushVec2(const Vec2& value) {
    const float source[2] = {value.x, value.y};
    PushFloats(ScriptServer::PushNewVec2(m_state), source, 2);
}

void ScriptMethodCall::PushQuat(const Quat& value) {
    const float source[4] = {value.x, value.y, value.z, value.w};
    PushFloats(ScriptServer::PushNewQuat(m_state), source, 4);
}

// Raises the error at once with a jump, so for a ScriptMethodCall it does not return, and the
// caller must have no object alive that needs its destructor. For any other kind of call nothing
// is raised and 0 comes back, so the caller must still return properly.
int RaiseMethodError(IScriptMethodCall& call, const char* format, ...) {
    auto* scriptCall = dynamic_cast<ScriptMethodCall*>(&call);
    if (!scriptCall) return 0;
    va_list args;
    va_start(args, format);
    const char* text = FormatTempV(format, args);
    va_end(args);
    // The finished text goes through %s so that a percent sign in it is not read as a format
    // again.
    return luaL_error(scriptCall->GetState(), "%s", text);
}

} // namespace kyv
