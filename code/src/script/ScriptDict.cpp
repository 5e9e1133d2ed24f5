// Script table handles: typed field, element and call access, and walks.
#include "script/ScriptDict.h"

#include <cstring>

#include <lua.hpp>

#include "core/Log.h"
#include "script/ScriptServer.h"

namespace kyv {

namespace {

// The conversions of every typed read, on a stack position.
bool ReadInt(lua_State* state, int index, int32_t& out) {
    if (!lua_isnumber(state, index)) return false;
    out = ScriptNumberToInt(lua_tonumber(state, index));
    return true;
}

bool ReadUInt(lua_State* state, int index, uint32_t& out) {
    if (!lua_isnumber(state, index)) return false;
    out = ScriptNumberToUIntTrunc(lua_tonumber(state, index));
    return true;
}

bool ReadFloat(lua_State* state, int index, float& out) {
    if (!lua_isnumber(state, index)) return false;
    out = float(lua_tonumber(state, index));
    return true;
}

bool ReadNumber(lua_State* state, int index, double& out) {
    if (!lua_isnumber(state, index)) return false;
    out = double(lua_tonumber(state, index));
    return true;
}

bool ReadString(lua_State* state, int index, const char*& out) {
    const int kind = lua_type(state, index);
    if (kind != LUA_TSTRING && kind != LUA_TNUMBER) return false;
    out = lua_tostring(state, index);
    return out != nullptr;
}

bool ReadBool(lua_State* state, int index, bool& out) {
    if (lua_type(state, index) != LUA_TBOOLEAN) return false;
    out = lua_toboolean(state, index) != 0;
    return true;
}

bool ReadHandle(lua_State* state, int index, int kind, ScriptDict& out) {
    if (lua_type(state, index) != kind) return false;
    return out.AssignFromStack(state, index);
}

bool ReadObject(lua_State* state, int index, kyvUnk*& out) {
    if (!ScriptServer::ToTagged(state, index, OBJECT_TAG)) return false;
    out = ScriptServer::ToObject(state, index);
    return true;
}

bool ReadVec3(lua_State* state, int index, Vec3& out) {
    const float* floats = static_cast<const float*>(ScriptServer::ToTagged(state, index, VECTOR_TAG));
    if (!floats) return false;
    out = Vec3(floats[0], floats[1], floats[2]);
    return true;
}

bool ReadQuat(lua_State* state, int index, Quat& out) {
    const float* floats = static_cast<const float*>(ScriptServer::ToTagged(state, index, QUAT_TAG));
    if (!floats) return false;
    out = Quat(floats[0], floats[1], floats[2], floats[3]);
    return true;
}

void PushVec3(lua_State* state, const Vec3& value) {
    float* floats = ScriptServer::PushNewVec3(state);
    floats[0] = value.x;
    floats[1] = value.y;
    floats[2] = value.z;
}

void PushQuat(lua_State* state, const Quat& value) {
    float* floats = ScriptServer::PushNewQuat(state);
    floats[0] = value.x;
    floats[1] = value.y;
    floats[2] = value.z;
    floats[3] = value.w;
}

int AbsIndex(lua_State* state, int index) {
    return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(state) + index + 1 : index;
}

} // namespace

// ---------------------------------------------------------------------------
// Lifetime

ScriptDict::ScriptDict(lua_State* state) {
    if (!state) return;
    lua_newtable(state);
    m_ref = luaL_ref(state, LUA_REGISTRYINDEX);
    m_state = state;
}

ScriptDict::ScriptDict(const ScriptDict& other) {
    if (!other.IsValid()) return;
    lua_rawgeti(other.m_state, LUA_REGISTRYINDEX, other.m_ref);
    m_ref = luaL_ref(other.m_state, LUA_REGISTRYINDEX);
    m_state = other.m_state;
}

ScriptDict& ScriptDict::operator=(const ScriptDict& other) {
    if (this == &other) return *this;
    if (!other.IsValid()) {
        Release();
        return *this;
    }
    // Take the new reference before dropping the old one: both may name the
    // same value.
    lua_State* state = other.m_state;
    lua_rawgeti(state, LUA_REGISTRYINDEX, other.m_ref);
    const int32_t reference = luaL_ref(state, LUA_REGISTRYINDEX);
    Release();
    m_state = state;
    m_ref = reference;
    return *this;
}

void ScriptDict::Release() {
    if (IsValid()) {
        if (m_savedTop != kNoCall) lua_settop(m_state, m_savedTop);
        luaL_unref(m_state, LUA_REGISTRYINDEX, m_ref);
    }
    m_state = nullptr;
    m_ref = kNoRef;
    m_savedTop = kNoCall;
}

void ScriptDict::Assign(lua_State* state, int32_t reference) {
    Release();
    if (!state || reference == kNoRef || reference == LUA_REFNIL) return;
    m_state = state;
    m_ref = reference;
}

bool ScriptDict::AssignFromStack(lua_State* state, int index) {
    if (!state) {
        Release();
        return false;
    }
    const int kind = lua_type(state, index);
    if (kind != LUA_TTABLE && kind != LUA_TFUNCTION) {
        Release();
        return false;
    }
    lua_pushvalue(state, index);
    const int32_t reference = luaL_ref(state, LUA_REGISTRYINDEX);
    Release();
    m_state = state;
    m_ref = reference;
    return true;
}

bool ScriptDict::operator==(const ScriptDict& other) const {
    const bool valid = IsValid();
    if (valid != other.IsValid()) return false;
    if (!valid) return true;
    if (m_state != other.m_state) return false;
    if (m_ref == other.m_ref) return true;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, other.m_ref);
    const bool equal = lua_equal(m_state, -1, -2) != 0;
    lua_pop(m_state, 2);
    return equal;
}

void ScriptDict::PushValue(lua_State* state) const {
    if (IsValid() && state) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, m_ref);
    } else if (state) {
        lua_pushnil(state);
    }
}

// ---------------------------------------------------------------------------
// Field and element helpers

bool ScriptDict::PushField(const char* name, bool raw) const {
    if (!IsValid() || !name || !lua_checkstack(m_state, 3)) return false;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    if (raw) {
        // The registry is open to scripts: the held value may have been replaced.
        if (!lua_istable(m_state, -1)) {
            lua_pushnil(m_state);
            return true;
        }
        lua_pushstring(m_state, name);
        lua_rawget(m_state, -2);
    } else {
        lua_getfield(m_state, -1, name);
    }
    return true;
}

bool ScriptDict::PushElement(int32_t i) const {
    if (!IsValid() || !lua_checkstack(m_state, 3)) return false;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    lua_pushnumber(m_state, double(i) + 1.0);
    lua_gettable(m_state, -2);
    return true;
}

bool ScriptDict::BeginStore(const char* name) const {
    if (!IsValid() || !name || !lua_checkstack(m_state, 4)) return false;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    lua_pushstring(m_state, name);
    return true;
}

bool ScriptDict::BeginStoreAt(int32_t i) const {
    if (!IsValid() || !lua_checkstack(m_state, 4)) return false;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    lua_pushnumber(m_state, double(i) + 1.0);
    return true;
}

void ScriptDict::FinishStore() const {
    lua_settable(m_state, -3);
    lua_pop(m_state, 1);
}

#define KYV_DICT_READ(pushExpr, readExpr)                                                                    \
    if (!(pushExpr)) return false;                                                                           \
    const bool ok = (readExpr);                                                                              \
    lua_pop(m_state, 2);                                                                                     \
    return ok

// ---------------------------------------------------------------------------
// Named fields

void ScriptDict::SetInt(const char* name, int32_t value) {
    if (!BeginStore(name)) return;
    lua_pushnumber(m_state, value);
    FinishStore();
}

void ScriptDict::SetFloat(const char* name, float value) {
    if (!BeginStore(name)) return;
    lua_pushnumber(m_state, value);
    FinishStore();
}

void ScriptDict::SetNumber(const char* name, double value) {
    if (!BeginStore(name)) return;
    lua_pushnumber(m_state, lua_Number(value));
    FinishStore();
}

void ScriptDict::SetBool(const char* name, bool value) {
    if (!BeginStore(name)) return;
    lua_pushboolean(m_state, value);
    FinishStore();
}

void ScriptDict::SetString(const char* name, const char* value) {
    if (!BeginStore(name)) return;
    lua_pushstring(m_state, value);
    FinishStore();
}

void ScriptDict::SetTable(const char* name, const ScriptDict& value) {
    if (!BeginStore(name)) return;
    value.PushValue(m_state);
    FinishStore();
}

void ScriptDict::SetVec3(const char* name, const Vec3& value) {
    if (!BeginStore(name)) return;
    PushVec3(m_state, value);
    FinishStore();
}

void ScriptDict::SetQuat(const char* name, const Quat& value) {
    if (!BeginStore(name)) return;
    PushQuat(m_state, value);
    FinishStore();
}

void ScriptDict::SetNil(const char* name) {
    if (!BeginStore(name)) return;
    lua_pushnil(m_state);
    FinishStore();
}

void ScriptDict::SetWindowObject(kyvUnk* object) {
    if (!BeginStore("w")) return;
    if (object) {
        ScriptServer::PushObject(m_state, object);
    } else {
        lua_pushnil(m_state);
    }
    FinishStore();
}

bool ScriptDict::GetInt(const char* name, int32_t& out) const {
    KYV_DICT_READ(PushField(name), ReadInt(m_state, -1, out));
}
bool ScriptDict::GetFloat(const char* name, float& out) const {
    KYV_DICT_READ(PushField(name), ReadFloat(m_state, -1, out));
}
bool ScriptDict::GetNumber(const char* name, double& out) const {
    KYV_DICT_READ(PushField(name), ReadNumber(m_state, -1, out));
}
bool ScriptDict::GetString(const char* name, const char*& out) const {
    KYV_DICT_READ(PushField(name), ReadString(m_state, -1, out));
}
bool ScriptDict::GetBool(const char* name, bool& out) const {
    KYV_DICT_READ(PushField(name), ReadBool(m_state, -1, out));
}
bool ScriptDict::GetFunction(const char* name, ScriptDict& out) const {
    KYV_DICT_READ(PushField(name), ReadHandle(m_state, -1, LUA_TFUNCTION, out));
}
bool ScriptDict::GetTable(const char* name, ScriptDict& out) const {
    KYV_DICT_READ(PushField(name), ReadHandle(m_state, -1, LUA_TTABLE, out));
}
bool ScriptDict::GetTableRaw(const char* name, ScriptDict& out) const {
    KYV_DICT_READ(PushField(name, true), ReadHandle(m_state, -1, LUA_TTABLE, out));
}
bool ScriptDict::GetObject(const char* name, kyvUnk*& out) const {
    KYV_DICT_READ(PushField(name), ReadObject(m_state, -1, out));
}
bool ScriptDict::GetVec3(const char* name, Vec3& out) const {
    KYV_DICT_READ(PushField(name), ReadVec3(m_state, -1, out));
}
bool ScriptDict::GetQuat(const char* name, Quat& out) const {
    KYV_DICT_READ(PushField(name), ReadQuat(m_state, -1, out));
}

ScriptValueType ScriptDict::GetValueType(const char* name) const {
    if (!PushField(name)) return ScriptValueType::Unknown;
    const ScriptValueType type = ScriptServer::GetValueType(m_state, -1);
    lua_pop(m_state, 2);
    return type;
}

bool ScriptDict::GetBoolDef(const char* name, bool defaultValue) const {
    bool value = defaultValue;
    return GetBool(name, value) ? value : defaultValue;
}

const char* ScriptDict::GetStringDef(const char* name, const char* defaultValue) const {
    const char* value = defaultValue;
    return GetString(name, value) ? value : defaultValue;
}

float ScriptDict::GetFloatDef(const char* name, float defaultValue) const {
    float value = defaultValue;
    return GetFloat(name, value) ? value : defaultValue;
}

// ---------------------------------------------------------------------------
// Array elements

void ScriptDict::SetIntAt(int32_t i, int32_t value) {
    if (!BeginStoreAt(i)) return;
    lua_pushnumber(m_state, value);
    FinishStore();
}

void ScriptDict::SetFloatAt(int32_t i, float value) {
    if (!BeginStoreAt(i)) return;
    lua_pushnumber(m_state, value);
    FinishStore();
}

void ScriptDict::SetStringAt(int32_t i, const char* value) {
    if (!BeginStoreAt(i)) return;
    lua_pushstring(m_state, value);
    FinishStore();
}

void ScriptDict::SetBoolAt(int32_t i, bool value) {
    if (!BeginStoreAt(i)) return;
    lua_pushboolean(m_state, value);
    FinishStore();
}

void ScriptDict::SetTableAt(int32_t i, const ScriptDict& value) {
    if (!BeginStoreAt(i)) return;
    value.PushValue(m_state);
    FinishStore();
}

void ScriptDict::SetVec3At(int32_t i, const Vec3& value) {
    if (!BeginStoreAt(i)) return;
    PushVec3(m_state, value);
    FinishStore();
}

void ScriptDict::SetQuatAt(int32_t i, const Quat& value) {
    if (!BeginStoreAt(i)) return;
    PushQuat(m_state, value);
    FinishStore();
}

bool ScriptDict::GetIntAt(int32_t i, int32_t& out) const {
    KYV_DICT_READ(PushElement(i), ReadInt(m_state, -1, out));
}
bool ScriptDict::GetFloatAt(int32_t i, float& out) const {
    KYV_DICT_READ(PushElement(i), ReadFloat(m_state, -1, out));
}
bool ScriptDict::GetStringAt(int32_t i, const char*& out) const {
    KYV_DICT_READ(PushElement(i), ReadString(m_state, -1, out));
}
bool ScriptDict::GetBoolAt(int32_t i, bool& out) const {
    KYV_DICT_READ(PushElement(i), ReadBool(m_state, -1, out));
}
bool ScriptDict::GetTableAt(int32_t i, ScriptDict& out) const {
    KYV_DICT_READ(PushElement(i), ReadHandle(m_state, -1, LUA_TTABLE, out));
}
bool ScriptDict::GetVec3At(int32_t i, Vec3& out) const {
    KYV_DICT_READ(PushElement(i), ReadVec3(m_state, -1, out));
}
bool ScriptDict::GetQuatAt(int32_t i, Quat& out) const {
    KYV_DICT_READ(PushElement(i), ReadQuat(m_state, -1, out));
}

#undef KYV_DICT_READ

ScriptValueType ScriptDict::GetValueTypeAt(int32_t i) const {
    if (!PushElement(i)) return ScriptValueType::Unknown;
    const ScriptValueType type = ScriptServer::GetValueType(m_state, -1);
    lua_pop(m_state, 2);
    return type;
}

void ScriptDict::AppendString(const char* value) {
    if (!IsValid() || !lua_checkstack(m_state, 3)) return;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    lua_pushnumber(m_state, double(lua_objlen(m_state, -1)) + 1.0);
    lua_pushstring(m_state, value);
    FinishStore();
}

void ScriptDict::AppendTable(const ScriptDict& value) {
    if (!IsValid() || !lua_checkstack(m_state, 3)) return;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    lua_pushnumber(m_state, double(lua_objlen(m_state, -1)) + 1.0);
    value.PushValue(m_state);
    FinishStore();
}

int32_t ScriptDict::GetSize() const {
    if (!IsValid()) return 0;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    const size_t length = lua_objlen(m_state, -1);
    lua_pop(m_state, 1);
    return length > size_t(INT32_MAX) ? INT32_MAX : int32_t(length);
}

int32_t ScriptDict::GetCount() const {
    if (!IsValid() || !lua_checkstack(m_state, 3)) return 0;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    if (!lua_istable(m_state, -1)) {
        lua_pop(m_state, 1);
        return 0;
    }
    int32_t count = 0;
    lua_pushnil(m_state);
    while (lua_next(m_state, -2) != 0) {
        lua_pop(m_state, 1);
        if (count < INT32_MAX) ++count;
    }
    lua_pop(m_state, 1);
    return count;
}

// ---------------------------------------------------------------------------
// Calls

bool ScriptDict::BeginCall() {
    if (!IsValid() || IsCallOpen() || !lua_checkstack(m_state, 2)) return false;
    m_savedTop = lua_gettop(m_state);
    ScriptServer::PushErrorHandler(m_state);
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    return true;
}

bool ScriptDict::BeginMethodCall(const char* name) {
    if (!IsValid() || IsCallOpen() || !name || !lua_checkstack(m_state, 3)) return false;
    m_savedTop = lua_gettop(m_state);
    ScriptServer::PushErrorHandler(m_state);
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    lua_getfield(m_state, -1, name);
    if (!lua_isfunction(m_state, -1)) {
        CloseCall();
        return false;
    }
    lua_insert(m_state, -2); // handler, function, table (self)
    return true;
}

bool ScriptDict::BeginFieldCall(const char* name) {
    if (!IsValid() || IsCallOpen() || !name || !lua_checkstack(m_state, 3)) return false;
    m_savedTop = lua_gettop(m_state);
    ScriptServer::PushErrorHandler(m_state);
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    lua_getfield(m_state, -1, name);
    if (!lua_isfunction(m_state, -1)) {
        CloseCall();
        return false;
    }
    lua_remove(m_state, -2); // handler, function
    return true;
}

bool ScriptDict::PushArgSlot() {
    return IsCallOpen() && lua_checkstack(m_state, 1);
}

void ScriptDict::PushArgInt(int32_t value) {
    if (PushArgSlot()) lua_pushnumber(m_state, value);
}

void ScriptDict::PushArgFloat(float value) {
    if (PushArgSlot()) lua_pushnumber(m_state, value);
}

void ScriptDict::PushArgBool(bool value) {
    if (PushArgSlot()) lua_pushboolean(m_state, value);
}

void ScriptDict::PushArgString(const char* value) {
    if (PushArgSlot()) lua_pushstring(m_state, value);
}

void ScriptDict::PushArgTable(const ScriptDict& value) {
    if (PushArgSlot()) value.PushValue(m_state);
}

void ScriptDict::PushArgObject(kyvUnk* object) {
    if (!PushArgSlot()) return;
    if (object) {
        ScriptServer::PushObject(m_state, object);
    } else {
        lua_pushnil(m_state);
    }
}

void ScriptDict::PushArgVec3(const Vec3& value) {
    if (PushArgSlot()) PushVec3(m_state, value);
}

void ScriptDict::PushArgQuat(const Quat& value) {
    if (PushArgSlot()) PushQuat(m_state, value);
}

bool ScriptDict::ExecuteCall(bool wantResult) {
    if (!IsValid() || !IsCallOpen()) return false;
    const int argCount = lua_gettop(m_state) - m_savedTop - 2;
    if (argCount < 0) return false; // the call ran already
    if (ScriptServer::ProtectedCall(m_state, argCount, wantResult ? 1 : 0, m_savedTop + 1) == 0) return true;
    const char* text = lua_tostring(m_state, -1);
    if (!text) text = "(error object is not a string)";
    if (ScriptServer* server = ScriptServer::FromState(m_state)) server->SetLastMessage(text);
    KYV_LOG_ERROR("%s", text);
    return false;
}

void ScriptDict::CloseCall() {
    if (!IsCallOpen()) return;
    lua_settop(m_state, m_savedTop);
    m_savedTop = kNoCall;
}

bool ScriptDict::EndCall() {
    const bool ok = ExecuteCall(false);
    CloseCall();
    return ok;
}

template <class Reader> bool ScriptDict::EndCallWith(Reader reader) {
    const bool ok = ExecuteCall(true) && reader(m_state, -1);
    CloseCall();
    return ok;
}

bool ScriptDict::EndCallInt(int32_t& out) {
    return EndCallWith([&out](lua_State* state, int index) { return ReadInt(state, index, out); });
}
bool ScriptDict::EndCallUInt(uint32_t& out) {
    return EndCallWith([&out](lua_State* state, int index) { return ReadUInt(state, index, out); });
}
bool ScriptDict::EndCallFloat(float& out) {
    return EndCallWith([&out](lua_State* state, int index) { return ReadFloat(state, index, out); });
}
bool ScriptDict::EndCallString(const char*& out) {
    return EndCallWith([&out](lua_State* state, int index) { return ReadString(state, index, out); });
}
bool ScriptDict::EndCallBool(bool& out) {
    return EndCallWith([&out](lua_State* state, int index) { return ReadBool(state, index, out); });
}
bool ScriptDict::EndCallTable(ScriptDict& out) {
    return EndCallWith([&out](lua_State* state, int index) {
        return ReadHandle(state, AbsIndex(state, index), LUA_TTABLE, out);
    });
}
bool ScriptDict::EndCallObject(kyvUnk*& out) {
    return EndCallWith([&out](lua_State* state, int index) { return ReadObject(state, index, out); });
}
bool ScriptDict::EndCallVec3(Vec3& out) {
    return EndCallWith([&out](lua_State* state, int index) { return ReadVec3(state, index, out); });
}
bool ScriptDict::EndCallQuat(Quat& out) {
    return EndCallWith([&out](lua_State* state, int index) { return ReadQuat(state, index, out); });
}

// ---------------------------------------------------------------------------
// Walks. Stack while positioned: table (-4), key (-3), value (-2), key copy (-1).

bool ScriptDictIterator::Begin() {
    End();
    if (!m_table.IsValid()) return false;
    lua_State* state = m_table.m_state;
    if (!lua_checkstack(state, 4)) return false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_table.m_ref);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return false;
    }
    lua_pushnil(state);
    if (lua_next(state, -2) == 0) {
        lua_pop(state, 1);
        return false;
    }
    lua_pushvalue(state, -2);
    m_walk = kPositioned;
    return true;
}

bool ScriptDictIterator::Next() {
    if (m_walk != kPositioned) return false;
    lua_State* state = m_table.m_state;
    lua_pop(state, 2);
    if (lua_next(state, -2) == 0) {
        m_walk = kFinished;
        return false;
    }
    lua_pushvalue(state, -2);
    return true;
}

void ScriptDictIterator::End() {
    if (m_walk == kPositioned) {
        lua_pop(m_table.m_state, 4);
    } else if (m_walk == kFinished) {
        lua_pop(m_table.m_state, 1);
    }
    m_walk = kNotStarted;
}

bool ScriptDictIterator::GetKeyInt(int32_t& out) const {
    return m_walk == kPositioned && ReadInt(m_table.m_state, -1, out);
}
bool ScriptDictIterator::GetKeyString(const char*& out) const {
    return m_walk == kPositioned && ReadString(m_table.m_state, -1, out);
}
bool ScriptDictIterator::GetValueInt(int32_t& out) const {
    return m_walk == kPositioned && ReadInt(m_table.m_state, -2, out);
}
bool ScriptDictIterator::GetValueFloat(float& out) const {
    return m_walk == kPositioned && ReadFloat(m_table.m_state, -2, out);
}
bool ScriptDictIterator::GetValueString(const char*& out) const {
    return m_walk == kPositioned && ReadString(m_table.m_state, -2, out);
}
bool ScriptDictIterator::GetValueBool(bool& out) const {
    return m_walk == kPositioned && ReadBool(m_table.m_state, -2, out);
}
bool ScriptDictIterator::GetValueFunction(ScriptDict& out) const {
    return m_walk == kPositioned &&
           ReadHandle(m_table.m_state, AbsIndex(m_table.m_state, -2), LUA_TFUNCTION, out);
}
bool ScriptDictIterator::GetValueTable(ScriptDict& out) const {
    return m_walk == kPositioned &&
           ReadHandle(m_table.m_state, AbsIndex(m_table.m_state, -2), LUA_TTABLE, out);
}
bool ScriptDictIterator::GetValueObject(kyvUnk*& out) const {
    return m_walk == kPositioned && ReadObject(m_table.m_state, -2, out);
}
bool ScriptDictIterator::GetValueVec3(Vec3& out) const {
    return m_walk == kPositioned && ReadVec3(m_table.m_state, -2, out);
}
bool ScriptDictIterator::GetValueQuat(Quat& out) const {
    return m_walk == kPositioned && ReadQuat(m_table.m_state, -2, out);
}

const char* ScriptDictIterator::GetValueStringOrEmpty() const {
    const char* text = "";
    if (m_walk == kPositioned && ReadString(m_table.m_state, -2, text)) return text;
    return "";
}

} // namespace kyv
