// Script table handles: typed field, element and call access, and walks.
#include "script/ScriptDict.h"

#include <cstring>

#include <lua.hpp>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "script/ScriptServer.h"

namespace kyv {

namespace {

// The conversions of every typed read, on a stack position.
bool ReadInt(lua_State* state, int index, int32_t& out) {
    // lua_isnumber also accepts a string that reads as a number, so a script value of "12" gives
    // 12 here. On failure out keeps its old value; the default getters and callers with preset
    // variables can build on that.
    if (!lua_isnumber(state, index)) return false;
    out = ScriptNumberToInt(lua_tonumber(state, index));
    return true;
}

bool ReadUInt(lua_State* state, int index, uint32_t& out) {
    if (!lua_isnumber(state, index)) return false;
    // Unlike ReadInt, this goes through the truncating unsigned conversion. EndCallUInt is the
    // reader's one user.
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
    // The kind is tested first because lua_tostring converts a number in its stack slot: after
    // this read the slot holds a string, while the table the value came from still holds the
    // number.
    if (kind != LUA_TSTRING && kind != LUA_TNUMBER) return false;
    out = lua_tostring(state, index);
    return out != nullptr;
}

bool ReadBool(lua_State* state, int index, bool& out) {
    // Real booleans are required, not Lua truthiness: nil would otherwise read as false and 0 as
    // true, and a caller could not tell a missing value from a stored false.
    if (lua_type(state, index) != LUA_TBOOLEAN) return false;
    out = lua_toboolean(state, index) != 0;
    return true;
}

bool ReadHandle(lua_State* state, int index, int kind, ScriptDict& out) {
    // The kind is checked before out is touched, so a mismatch leaves the handle as it was;
    // AssignFromStack alone would empty it. Used on values that lie on the stack outside a
    // protected body, such as call results and walk values.
    if (lua_type(state, index) != kind) return false;
    return out.AssignFromStack(state, index);
}

bool ReadObject(lua_State* state, int index, kyvUnk*& out) {
    // The tag test decides the result. ToObject's answer is passed on without a check, so a caller
    // has to test the pointer for null even after true.
    if (!ScriptServer::ToTagged(state, index, OBJECT_TAG)) return false;
    out = ScriptServer::ToObject(state, index);
    return true;
}

bool ReadVec3(lua_State* state, int index, Vec3& out) {
    const float* floats = static_cast<const float*>(ScriptServer::ToTagged(state, index, VECTOR_TAG));
    if (!floats) return false;
    // The floats are copied out, so the result does not depend on the script value staying alive.
    out = Vec3(floats[0], floats[1], floats[2]);
    return true;
}

bool ReadQuat(lua_State* state, int index, Quat& out) {
    const float* floats = static_cast<const float*>(ScriptServer::ToTagged(state, index, QUAT_TAG));
    if (!floats) return false;
    // Slots 0 to 3 are x, y, z, w, the order in which PushQuat below writes them; the two have to
    // change together.
    out = Quat(floats[0], floats[1], floats[2], floats[3]);
    return true;
}

void PushVec3(lua_State* state, const Vec3& value) {
    // The new value is already on the stack when its float address comes back, so filling it in
    // place completes the push.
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
    // Turns a position relative to the top into a fixed one that later pushes do not shift: with 5
    // values on the stack, -2 becomes 5 - 2 + 1 = 4. Pseudo-indices such as the registry lie at or
    // below LUA_REGISTRYINDEX and pass through unchanged.
    return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(state) + index + 1 : index;
}

// Room an operation needs on the caller's stack: the held value, a key, a
// value and one more for what pushing the value takes (or, protected, the
// body's function, record and result).
constexpr int kOperationSlots = 4;

// What the message of a failed operation names: a field, an element (by its
// script key) or neither.
struct DictTarget {
    const char* field = nullptr;
    // A flag of its own, because no key value can stand for "no element": index -1 gives the
    // script key 0.
    bool element = false;
    double key = 0.0;
};

DictTarget Field(const char* name) {
    DictTarget target;
    target.field = name;
    return target;
}

DictTarget Element(int32_t i) {
    DictTarget target;
    target.element = true;
    // Engine indices count from 0 and script keys from 1. Widening to double before the addition
    // keeps the largest index from overflowing: 2147483647 becomes 2147483648.
    target.key = double(i) + 1.0;
    return target;
}

// Logs the error value on top of the stack as the failure of an operation,
// keeps the text as the server's last message and pops the value.
void ReportFailure(lua_State* state, const char* action, const DictTarget& target) {
    // The text belongs to the error value on the stack, so the value is popped last, after the
    // message has been formatted. An error raised with a table or nil has no text and gets the
    // fixed wording.
    const char* text = lua_tostring(state, -1);
    if (!text) text = "(error object is not a string)";
    char message[ScriptServer::kMessageSize];
    if (target.field) {
        StrPrintf(message, sizeof message, "ScriptDict: %s '%s' failed: %s", action, target.field, text);
    } else if (target.element) {
        StrPrintf(message, sizeof message, "ScriptDict: %s [%.0f] failed: %s", action, target.key, text);
    } else {
        StrPrintf(message, sizeof message, "ScriptDict: %s failed: %s", action, text);
    }
    // The message goes through "%s" because script error text may hold percent signs, which would
    // otherwise be taken as format directives.
    KYV_LOG_ERROR("%s", message);
    if (ScriptServer* server = ScriptServer::FromState(state)) server->SetLastMessage(message);
    lua_pop(state, 1);
}

template <class Body> int RunBody(lua_State* state, void* context) {
    // Restores the body's type from the untyped pointer, so that a capturing lambda can run behind
    // a plain function pointer. The context must be the address of an object of exactly this Body
    // type, which RunOperation ensures by naming the same template argument.
    return (*static_cast<Body*>(context))(state);
}

// Runs body(state), which answers its result count, protected: indexing
// reaches metamethods, and the registry is open to scripts (debug library),
// so the held value may be anything. The body must keep no object with a
// destructor: an error leaves it at once. False, with the failure reported,
// when it raised an error; else its results are on top.
template <class Body>
bool RunOperation(lua_State* state, Body& body, int results, const char* action, const DictTarget& target) {
    // The body is passed by address and runs before this returns, so it can capture the caller's
    // locals by reference and hand results back through them. A nonzero status means the error
    // value is on top, where ReportFailure expects it.
    if (ScriptServer::RunProtected(state, &RunBody<Body>, &body, results) == 0) return true;
    ReportFailure(state, action, target);
    return false;
}

// Runs body(state) on the held value: directly when it is a table without a
// metatable, whose indexing runs no script code and raises nothing but the
// memory error the engine's heap reserve keeps away (the usual case, at half
// the cost), else protected (RunOperation). False, with the failure
// reported, when the body raised an error. Leaves the stack as it found it.
template <class Body>
bool RunOnHeld(lua_State* state, int32_t reference, Body& body, const char* action, const DictTarget& target) {
    const int top = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    // lua_getmetatable pushes the metatable when there is one and nothing otherwise, so one or two
    // values are on the stack here. Resetting to the saved top clears both cases.
    const bool plain = lua_istable(state, -1) && lua_getmetatable(state, -1) == 0;
    lua_settop(state, top);
    if (!plain) return RunOperation(state, body, 0, action, target);
    // The body's result count is not used on this direct path. What it left on the stack is
    // dropped by the reset that follows, just as the protected path asks for 0 results.
    body(state);
    lua_settop(state, top);
    return true;
}

// Inside an operation: pushes the held value and its field. The raw form
// reads a value that is no table as nil.
void PushHeldField(lua_State* state, int32_t reference, const char* name, bool raw) {
    // Leaves two values, the held one and the field on top of it, so readers look at -1. The
    // non-raw form honours __index and raises an error on a value that cannot be indexed, so it
    // needs a protected caller unless the held value is a plain table.
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    if (!raw) {
        lua_getfield(state, -1, name);
    } else if (lua_istable(state, -1)) {
        lua_pushstring(state, name);
        lua_rawget(state, -2);
    } else {
        lua_pushnil(state);
    }
}

void PushHeldElement(lua_State* state, int32_t reference, int32_t i) {
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    // The same shift from 0-based index to 1-based key as in Element, so the key in a failure
    // message is the one that was used.
    lua_pushnumber(state, double(i) + 1.0);
    lua_gettable(state, -2);
}

// A reader that takes a reference on a table or function at index; the
// handle adopts it once the operation is over.
bool TakeReference(lua_State* state, int index, int kind, int32_t& reference) {
    // The kind test also keeps nil away from luaL_ref, which would answer LUA_REFNIL instead of a
    // real reference. The copy is pushed because luaL_ref pops what it stores.
    if (lua_type(state, index) != kind) return false;
    lua_pushvalue(state, index);
    reference = luaL_ref(state, LUA_REGISTRYINDEX);
    return true;
}

template <class Reader> bool ReadField(const ScriptDict& dict, const char* name, bool raw, Reader reader) {
    lua_State* state = dict.GetState();
    // An empty handle, a null name or a stack that cannot grow gives false before the stack is
    // touched. The validity test comes first, so lua_checkstack does not run on an empty handle's
    // state.
    if (!dict.IsValid() || !name || !lua_checkstack(state, kOperationSlots)) return false;
    const int32_t reference = dict.GetRef();
    bool ok = false;
    auto body = [&](lua_State* s) {
        PushHeldField(s, reference, name, raw);
        ok = reader(s, -1);
        return 0;
    };
    // Two conditions are joined: RunOnHeld tells that nothing was raised, ok tells that the reader
    // accepted the value. A missing field raises nothing but reads as nil, which the typed readers
    // refuse.
    return RunOnHeld(state, reference, body, "reading field", Field(name)) && ok;
}

template <class Reader> bool ReadElement(const ScriptDict& dict, int32_t i, Reader reader) {
    lua_State* state = dict.GetState();
    if (!dict.IsValid() || !lua_checkstack(state, kOperationSlots)) return false;
    const int32_t reference = dict.GetRef();
    bool ok = false;
    auto body = [&](lua_State* s) {
        PushHeldElement(s, reference, i);
        ok = reader(s, -1);
        return 0;
    };
    return RunOnHeld(state, reference, body, "reading element", Element(i)) && ok;
}

bool ReadHandleField(const ScriptDict& dict, const char* name, bool raw, int kind, ScriptDict& out) {
    lua_State* state = dict.GetState();
    int32_t reference = ScriptDict::kNoRef;
    // The body stores just the reference number, and out takes it over after the stack has been
    // restored. Doing it inside would be wrong when out has a call open, because releasing it cuts
    // the stack. It also lets out be the same handle as dict, as when stepping down from a table
    // to its child.
    if (!ReadField(dict, name, raw, [&](lua_State* s, int index) { return TakeReference(s, index, kind, reference); }))
        return false;
    out.Assign(state, reference);
    return true;
}

bool ReadHandleElement(const ScriptDict& dict, int32_t i, int kind, ScriptDict& out) {
    lua_State* state = dict.GetState();
    int32_t reference = ScriptDict::kNoRef;
    if (!ReadElement(dict, i, [&](lua_State* s, int index) { return TakeReference(s, index, kind, reference); }))
        return false;
    // Assign takes ownership of the reference, so it is not freed here. When the read fails, out
    // keeps what it held.
    out.Assign(state, reference);
    return true;
}

// Stores what push leaves on top under the field, the element or (Append)
// the key after the length border of the held value.
template <class Pusher> void StoreField(const ScriptDict& dict, const char* name, Pusher push) {
    lua_State* state = dict.GetState();
    if (!dict.IsValid() || !name || !lua_checkstack(state, kOperationSlots)) return;
    const int32_t reference = dict.GetRef();
    auto body = [&](lua_State* s) {
        lua_rawgeti(s, LUA_REGISTRYINDEX, reference);
        // The pusher must leave exactly one value: lua_setfield takes the top as the value and
        // expects the held table right below it. A __newindex metamethod is honoured.
        push(s);
        lua_setfield(s, -2, name);
        return 0;
    };
    // The result is dropped, so a failed write shows up just in the log and as the server's last
    // message; the setters return nothing.
    RunOnHeld(state, reference, body, "writing field", Field(name));
}

template <class Pusher> void StoreElement(const ScriptDict& dict, int32_t i, Pusher push) {
    lua_State* state = dict.GetState();
    if (!dict.IsValid() || !lua_checkstack(state, kOperationSlots)) return;
    const int32_t reference = dict.GetRef();
    auto body = [&](lua_State* s) {
        lua_rawgeti(s, LUA_REGISTRYINDEX, reference);
        // The key goes on before the value, since lua_settable expects the table at -3, the key at
        // -2 and the value at -1.
        lua_pushnumber(s, double(i) + 1.0);
        push(s);
        lua_settable(s, -3);
        return 0;
    };
    RunOnHeld(state, reference, body, "writing element", Element(i));
}

template <class Pusher> void Append(const ScriptDict& dict, Pusher push) {
    lua_State* state = dict.GetState();
    if (!dict.IsValid() || !lua_checkstack(state, kOperationSlots)) return;
    const int32_t reference = dict.GetRef();
    auto body = [&](lua_State* s) {
        lua_rawgeti(s, LUA_REGISTRYINDEX, reference);
        // With three elements the length is 3 and the new key 4. Length is measured afresh for
        // each append; in a table with holes it may be any border, so appending suits gapless
        // arrays. Appending nil leaves the length as it was.
        lua_pushnumber(s, double(lua_objlen(s, -1)) + 1.0);
        push(s);
        lua_settable(s, -3);
        return 0;
    };
    RunOnHeld(state, reference, body, "appending to the table", DictTarget{});
}

} // namespace

// ---------------------------------------------------------------------------
// Lifetime

ScriptDict::ScriptDict(lua_State* state) {
    // With a null state no table is created and no reference taken.
    if (!state) return;
    lua_newtable(state);
    m_ref = luaL_ref(state, LUA_REGISTRYINDEX);
    m_state = state;
}

ScriptDict::ScriptDict(const ScriptDict& other) {
    if (!other.IsValid()) return;
    // The copy takes its own registry reference to the same value. Both handles see each other's
    // writes, and each frees its own reference. A call open on the other handle is not carried
    // over.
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
        // Releasing a handle in the middle of a call abandons the call: the handler, function and
        // arguments are cut off the stack. It must happen while m_state is still set.
        if (m_savedTop != kNoCall) lua_settop(m_state, m_savedTop);
        luaL_unref(m_state, LUA_REGISTRYINDEX, m_ref);
    }
    m_state = nullptr;
    m_ref = kNoRef;
    m_savedTop = kNoCall;
}

void ScriptDict::Assign(lua_State* state, int32_t reference) {
    Release();
    // Adopts a reference the caller got from luaL_ref, without adding one. The old value is
    // released even when the new one is refused, so the handle ends up empty in that case.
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
    // The value is referenced before Release runs, because Release may cut the stack below it when
    // a call is open, and because the old reference may be what keeps the value alive.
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
    // Two empty handles are equal. Handles with different state pointers are not, even if the
    // states are coroutines of one Lua state.
    if (!valid) return true;
    if (m_state != other.m_state) return false;
    // Equal references need no lookup. Different ones still may name one table, since copying a
    // handle makes a new reference, so the values themselves are compared below.
    if (m_ref == other.m_ref) return true;
    if (!lua_checkstack(m_state, kOperationSlots)) return false;
    // Equality of two tables may run a script's __eq.
    const int32_t first = m_ref;
    const int32_t second = other.m_ref;
    bool equal = false;
    auto body = [&](lua_State* s) {
        lua_rawgeti(s, LUA_REGISTRYINDEX, first);
        lua_rawgeti(s, LUA_REGISTRYINDEX, second);
        equal = lua_equal(s, -1, -2) != 0;
        return 0;
    };
    // An error raised by __eq is reported and counts as not equal.
    return RunOperation(m_state, body, 0, "comparing handles", DictTarget{}) && equal;
}

void ScriptDict::PushValue(lua_State* state) const {
    // Pushes exactly one value unless state is null, so callers can rely on the slot being filled.
    // The caller provides the stack room, and the state must share the registry of the one the
    // handle was made with.
    if (IsValid() && state) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, m_ref);
    } else if (state) {
        lua_pushnil(state);
    }
}

// ---------------------------------------------------------------------------
// Named fields

void ScriptDict::SetInt(const char* name, int32_t value) {
    StoreField(*this, name, [value](lua_State* s) { lua_pushnumber(s, value); });
}

void ScriptDict::SetFloat(const char* name, float value) {
    StoreField(*this, name, [value](lua_State* s) { lua_pushnumber(s, value); });
}

void ScriptDict::SetNumber(const char* name, double value) {
    StoreField(*this, name, [value](lua_State* s) { lua_pushnumber(s, lua_Number(value)); });
}

void ScriptDict::SetBool(const char* name, bool value) {
    StoreField(*this, name, [value](lua_State* s) { lua_pushboolean(s, value); });
}

void ScriptDict::SetString(const char* name, const char* value) {
    // lua_pushstring turns a null pointer into nil, so a null value removes the field.
    StoreField(*this, name, [value](lua_State* s) { lua_pushstring(s, value); });
}

void ScriptDict::SetTable(const char* name, const ScriptDict& value) {
    // Stores the table itself, not a copy: later changes through either handle are visible in the
    // field. An empty handle stores nil and so removes it. Capturing by reference is fine because
    // the pusher runs before StoreField returns.
    StoreField(*this, name, [&value](lua_State* s) { value.PushValue(s); });
}

void ScriptDict::SetVec3(const char* name, const Vec3& value) {
    StoreField(*this, name, [&value](lua_State* s) { PushVec3(s, value); });
}

void ScriptDict::SetQuat(const char* name, const Quat& value) {
    StoreField(*this, name, [&value](lua_State* s) { PushQuat(s, value); });
}

void ScriptDict::SetNil(const char* name) {
    // Assigning nil deletes the key from a plain table, so GetCount no longer counts it.
    StoreField(*this, name, [](lua_State* s) { lua_pushnil(s); });
}

void ScriptDict::SetWindowObject(kyvUnk* object) {
    // The field name is fixed, and null is stored as nil, which removes the entry.
    StoreField(*this, "w", [object](lua_State* s) {
        if (object) {
            ScriptServer::PushObject(s, object);
        } else {
            lua_pushnil(s);
        }
    });
}

bool ScriptDict::GetInt(const char* name, int32_t& out) const {
    // The false argument selects the lookup that honours __index, so values inherited through a
    // metatable are found. The typed getters below share this behaviour; GetTableRaw is the
    // exception.
    return ReadField(*this, name, false, [&out](lua_State* s, int i) { return ReadInt(s, i, out); });
}
bool ScriptDict::GetFloat(const char* name, float& out) const {
    return ReadField(*this, name, false, [&out](lua_State* s, int i) { return ReadFloat(s, i, out); });
}
bool ScriptDict::GetNumber(const char* name, double& out) const {
    return ReadField(*this, name, false, [&out](lua_State* s, int i) { return ReadNumber(s, i, out); });
}
bool ScriptDict::GetString(const char* name, const char*& out) const {
    // The pointer leads into Lua's memory, and the stack slot is gone on return, so a caller that
    // keeps the text has to copy it at once.
    return ReadField(*this, name, false, [&out](lua_State* s, int i) { return ReadString(s, i, out); });
}
bool ScriptDict::GetBool(const char* name, bool& out) const {
    return ReadField(*this, name, false, [&out](lua_State* s, int i) { return ReadBool(s, i, out); });
}
bool ScriptDict::GetFunction(const char* name, ScriptDict& out) const {
    return ReadHandleField(*this, name, false, LUA_TFUNCTION, out);
}
bool ScriptDict::GetTable(const char* name, ScriptDict& out) const {
    return ReadHandleField(*this, name, false, LUA_TTABLE, out);
}
bool ScriptDict::GetTableRaw(const char* name, ScriptDict& out) const {
    // The raw lookup sees the table's own entries alone: a table that is reachable just through
    // __index gives false here but true from GetTable.
    return ReadHandleField(*this, name, true, LUA_TTABLE, out);
}
bool ScriptDict::GetObject(const char* name, kyvUnk*& out) const {
    return ReadField(*this, name, false, [&out](lua_State* s, int i) { return ReadObject(s, i, out); });
}
bool ScriptDict::GetVec3(const char* name, Vec3& out) const {
    return ReadField(*this, name, false, [&out](lua_State* s, int i) { return ReadVec3(s, i, out); });
}
bool ScriptDict::GetQuat(const char* name, Quat& out) const {
    return ReadField(*this, name, false, [&out](lua_State* s, int i) { return ReadQuat(s, i, out); });
}

ScriptValueType ScriptDict::GetValueType(const char* name) const {
    // Unknown remains when nothing could be read: an empty handle, a null name or a failed lookup.
    // A missing field does reach GetValueType, as a nil value.
    ScriptValueType type = ScriptValueType::Unknown;
    ReadField(*this, name, false, [&type](lua_State* s, int i) {
        type = ScriptServer::GetValueType(s, i);
        return true;
    });
    return type;
}

bool ScriptDict::GetBoolDef(const char* name, bool defaultValue) const {
    bool value = defaultValue;
    // A value of the wrong kind counts as missing: a field holding 0 with a default of true gives
    // true, because ReadBool takes booleans only.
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
    // The index counts from 0: SetIntAt(0, 7) writes the script's t[1].
    StoreElement(*this, i, [value](lua_State* s) { lua_pushnumber(s, value); });
}

void ScriptDict::SetFloatAt(int32_t i, float value) {
    StoreElement(*this, i, [value](lua_State* s) { lua_pushnumber(s, value); });
}

void ScriptDict::SetStringAt(int32_t i, const char* value) {
    StoreElement(*this, i, [value](lua_State* s) { lua_pushstring(s, value); });
}

void ScriptDict::SetBoolAt(int32_t i, bool value) {
    StoreElement(*this, i, [value](lua_State* s) { lua_pushboolean(s, value); });
}

void ScriptDict::SetTableAt(int32_t i, const ScriptDict& value) {
    StoreElement(*this, i, [&value](lua_State* s) { value.PushValue(s); });
}

void ScriptDict::SetVec3At(int32_t i, const Vec3& value) {
    StoreElement(*this, i, [&value](lua_State* s) { PushVec3(s, value); });
}

void ScriptDict::SetQuatAt(int32_t i, const Quat& value) {
    StoreElement(*this, i, [&value](lua_State* s) { PushQuat(s, value); });
}

bool ScriptDict::GetIntAt(int32_t i, int32_t& out) const {
    // An index past the end reads nil, so the result is false and out is unchanged. Negative
    // indices are not refused: -1 looks up the script key 0.
    return ReadElement(*this, i, [&out](lua_State* s, int index) { return ReadInt(s, index, out); });
}
bool ScriptDict::GetFloatAt(int32_t i, float& out) const {
    return ReadElement(*this, i, [&out](lua_State* s, int index) { return ReadFloat(s, index, out); });
}
bool ScriptDict::GetNumberAt(int32_t i, double& out) const {
    return ReadElement(*this, i, [&out](lua_State* s, int index) { return ReadNumber(s, index, out); });
}
bool ScriptDict::GetStringAt(int32_t i, const char*& out) const {
    return ReadElement(*this, i, [&out](lua_State* s, int index) { return ReadString(s, index, out); });
}
bool ScriptDict::GetBoolAt(int32_t i, bool& out) const {
    return ReadElement(*this, i, [&out](lua_State* s, int index) { return ReadBool(s, index, out); });
}
bool ScriptDict::GetTableAt(int32_t i, ScriptDict& out) const {
    // out receives a reference of its own and may be this very handle.
    return ReadHandleElement(*this, i, LUA_TTABLE, out);
}
bool ScriptDict::GetVec3At(int32_t i, Vec3& out) const {
    return ReadElement(*this, i, [&out](lua_State* s, int index) { return ReadVec3(s, index, out); });
}
bool ScriptDict::GetQuatAt(int32_t i, Quat& out) const {
    return ReadElement(*this, i, [&out](lua_State* s, int index) { return ReadQuat(s, index, out); });
}

ScriptValueType ScriptDict::GetValueTypeAt(int32_t i) const {
    ScriptValueType type = ScriptValueType::Unknown;
    ReadElement(*this, i, [&type](lua_State* s, int index) {
        type = ScriptServer::GetValueType(s, index);
        return true;
    });
    return type;
}

void ScriptDict::AppendString(const char* value) {
    Append(*this, [value](lua_State* s) { lua_pushstring(s, value); });
}

void ScriptDict::AppendTable(const ScriptDict& value) {
    Append(*this, [&value](lua_State* s) { value.PushValue(s); });
}

int32_t ScriptDict::GetSize() const {
    if (!IsValid()) return 0;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    // The raw length, without metamethods, covers the array part of the contents: {1, 2, x = 3}
    // has size 2 here while GetCount gives 3. A held function has length 0.
    const size_t length = lua_objlen(m_state, -1);
    lua_pop(m_state, 1);
    // Clamped before the cast, so a huge length cannot turn negative.
    return length > size_t(INT32_MAX) ? INT32_MAX : int32_t(length);
}

int32_t ScriptDict::GetCount() const {
    if (!IsValid() || !lua_checkstack(m_state, 3)) return 0;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    // lua_next requires a table, and a handle may hold a function, which counts as 0.
    if (!lua_istable(m_state, -1)) {
        lua_pop(m_state, 1);
        return 0;
    }
    int32_t count = 0;
    lua_pushnil(m_state);
    while (lua_next(m_state, -2) != 0) {
        // Drops the value and leaves the key, which the next lua_next takes to find its place. At
        // the end lua_next pops the key itself, so one pop for the table remains.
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
    // The saved top marks the call as open and is the base for everything after: the error handler
    // sits at m_savedTop + 1, the function at m_savedTop + 2 and the arguments above. The order is
    // begin, push arguments, then one of the EndCall methods.
    m_savedTop = lua_gettop(m_state);
    ScriptServer::PushErrorHandler(m_state);
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    return true;
}

bool ScriptDict::BeginMethodCall(const char* name) {
    return BeginNamedCall(name, true);
}

bool ScriptDict::BeginFieldCall(const char* name) {
    return BeginNamedCall(name, false);
}

bool ScriptDict::BeginNamedCall(const char* name, bool method) {
    // Two slots beyond an ordinary operation: one for the error handler and one for the table
    // passed as self.
    if (!IsValid() || IsCallOpen() || !name || !lua_checkstack(m_state, kOperationSlots + 2)) return false;
    const int top = lua_gettop(m_state);
    // The handler goes on before the lookup so that it ends up directly below the function, where
    // ExecuteCall looks for it.
    ScriptServer::PushErrorHandler(m_state);
    // The lookup may run a metamethod or meet a value that is no table.
    const int32_t reference = m_ref;
    auto body = [&](lua_State* s) {
        PushHeldField(s, reference, name, false);
        return 1;
    };
    if (!RunOperation(m_state, body, 1, method ? "looking up method" : "looking up function", Field(name)) ||
        !lua_isfunction(m_state, -1)) {
        // Covers both failures: after a raised error just the handler is left, after a lookup that
        // found no function also the found value. A field that is no function is not logged, and a
        // table with __call is refused too.
        lua_settop(m_state, top);
        return false;
    }
    // handler, function[, table (self)]
    if (method) lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    // Set last, so a failed lookup leaves the handle without an open call. For a method call, self
    // already counts as the first argument.
    m_savedTop = top;
    return true;
}

bool ScriptDict::PushArgSlot() {
    // Without an open call the argument is dropped, so after a failed Begin the pushes do nothing
    // and the EndCall method answers false.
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
    // An empty handle still pushes nil, which keeps the following arguments in their positions.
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
    // The 2 stands for the handler and the function. With a saved top of 5 and two arguments the
    // top is 9, so 9 - 5 - 2 = 2.
    const int argCount = lua_gettop(m_state) - m_savedTop - 2;
    if (argCount < 0) return false; // the call ran already
    if (ScriptServer::ProtectedCall(m_state, argCount, wantResult ? 1 : 0, m_savedTop + 1) == 0) return true;
    // The error value stays on the stack and keeps its text alive while it is stored and logged;
    // CloseCall removes it afterwards.
    const char* text = lua_tostring(m_state, -1);
    if (!text) text = "(error object is not a string)";
    if (ScriptServer* server = ScriptServer::FromState(m_state)) server->SetLastMessage(text);
    KYV_LOG_ERROR("%s", text);
    return false;
}

void ScriptDict::CloseCall() {
    if (!IsCallOpen()) return;
    // One reset removes whatever is left, be it the handler, a result, an error value or arguments
    // of a call that was not run.
    lua_settop(m_state, m_savedTop);
    m_savedTop = kNoCall;
}

bool ScriptDict::EndCall() {
    const bool ok = ExecuteCall(false);
    // Runs after failures too, so the handle can begin another call and the stack is back at its
    // old height.
    CloseCall();
    return ok;
}

template <class Reader> bool ScriptDict::EndCallWith(Reader reader) {
    // The reader runs only after success, since a failed call leaves the error value where the
    // result would be and EndCallString would hand out its text. It must also run before
    // CloseCall, which drops the result.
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
    // The result leaves the stack before this returns, so the text is to be copied at once if it
    // is needed later.
    return EndCallWith([&out](lua_State* state, int index) { return ReadString(state, index, out); });
}
bool ScriptDict::EndCallBool(bool& out) {
    return EndCallWith([&out](lua_State* state, int index) { return ReadBool(state, index, out); });
}
bool ScriptDict::EndCallTable(ScriptDict& out) {
    return EndCallWith([&out](lua_State* state, int index) {
        // The handle takes its own reference while the result is still on the stack, so the table
        // outlives CloseCall.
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
    // Clears what an earlier walk left on the stack, so Begin can be used to start over.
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
        // lua_next has already popped the key at the end of an empty table, so the table alone is
        // left. The walk stays not started and End has nothing to do.
        lua_pop(state, 1);
        return false;
    }
    // Key getters work on this copy. Reading a numeric key as text converts the slot in place, and
    // if that happened to the original key, the next lua_next would look for a key that is not in
    // the table.
    lua_pushvalue(state, -2);
    m_walk = kPositioned;
    return true;
}

bool ScriptDictIterator::Next() {
    if (m_walk != kPositioned) return false;
    lua_State* state = m_table.m_state;
    // Removes the key copy and the value, which leaves the table and the untouched original key as
    // lua_next needs them. The positions are relative to the top, so code between the steps must
    // leave the stack as it found it.
    lua_pop(state, 2);
    if (lua_next(state, -2) == 0) {
        // At the end lua_next popped the key and just the table remains. The separate state tells
        // End to pop one value instead of four and makes further Next calls answer false without
        // touching the stack.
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
    // The reset makes a second End harmless; popping twice would remove values that belong to the
    // caller.
    m_walk = kNotStarted;
}

bool ScriptDictIterator::GetKeyInt(int32_t& out) const {
    // A string key such as "12" also reads as a number here, so this does not tell array entries
    // from named ones.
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
    // A number is converted in the walk's own slot, so GetValueType called after this sees a
    // string for the current entry; the table is not changed.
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
    // The handle has its own reference and remains usable after the walk has moved on or ended.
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
    // The answer is not null: a missing position or a value that is neither string nor number
    // gives the empty text.
    if (m_walk == kPositioned && ReadString(m_table.m_state, -2, text)) return text;
    return "";
}

ScriptValueType ScriptDictIterator::GetValueType() const {
    // Off position the answer is Nil, whereas the table's own type queries answer Unknown when
    // they cannot read.
    if (m_walk != kPositioned) return ScriptValueType::Nil;
    return ScriptServer::GetValueType(m_table.m_state, -2);
}

} // namespace kyv
