#pragma once
// Handles on script tables and functions.
//
// A ScriptDict keeps one table or function alive through a registry reference
// and reads, writes and calls it with typed operations that convert values
// the same way everywhere:
//   int     a number or numeric string, rounded to nearest (halves to even)
//   uint    (call results) truncated toward zero, low 32 bits
//   float   a number or numeric string
//   number  a number or numeric string, the script's own double (no
//           rounding: 32-bit patterns such as 0xFF808080 keep every bit)
//   string  a string, or a number converted to its text (the field itself
//           keeps its number). Texts point into the script state: a string
//           held by a table stays valid while the table holds it; the text of
//           a converted number or of a call result only until the state runs
//           again, so copy it at once.
//   bool    only a boolean
//   table, function   a new reference stored into the output handle
//   object, Vec3, Quat   only a userdata with the matching type tag
// A failed read answers false (or the default) and leaves the output alone.
// Array index i is script key i + 1. Named and element access use ordinary
// indexing and assignment, so metamethods apply.
//
// Every operation leaves the stack as it found it, and every operation is safe
// on an empty handle (reads fail, writes and pushes do nothing).
//
// Field, element and append access, comparison and the lookup of the Begin
// forms run protected (ScriptServer::RunProtected), field and element
// access only when the held value is not a plain table (one without a
// metatable, whose indexing can raise no script error): a metamethod that
// raises, or a held value a script replaced through the registry (the debug
// library reaches it) with one that cannot be indexed, makes the operation
// fail as above with one ERROR line ("ScriptDict: reading field 'x' failed:
// ..."), also kept as the server's last message; it never reaches the panic
// handler. Inside a native such a failure stays with the operation: the
// script that called the native goes on.
//
// Calls: BeginCall / BeginMethodCall / BeginFieldCall, then PushArg*, then
// EndCall or one typed EndCall* (which runs the call and closes it). The call
// runs protected under the server's error handler; a failure is logged and
// kept as the server's last message. At most one call is open per handle; a
// handle released with a call open restores the stack height noted when the
// call was opened.
//
// Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "script/ScriptTypes.h"

struct lua_State;

namespace kyv {

class kyvUnk;

class ScriptDict {
public:
    static constexpr int32_t kNoRef = -2;
    static constexpr int32_t kNoCall = -1;

    ScriptDict() = default;
    // A new empty table in the state.
    explicit ScriptDict(lua_State* state);
    ScriptDict(const ScriptDict& other);
    ScriptDict& operator=(const ScriptDict& other);
    ~ScriptDict() { Release(); }

    // Closes an open call (restoring its stack height) and drops the
    // reference; the handle becomes empty.
    void Release();
    void ReleaseRef() { Release(); }
    // Releases, then adopts `reference`, a reference the caller has just
    // taken in the state's registry (the handle now owns it).
    void Assign(lua_State* state, int32_t reference);
    // Releases, then takes a new reference on the table or function at
    // index. False (handle empty) for any other kind of value.
    bool AssignFromStack(lua_State* state, int index);

    bool IsValid() const { return m_state != nullptr && m_ref != kNoRef; }
    explicit operator bool() const { return IsValid(); }
    // Both empty, or both valid with values equal under script equality.
    bool operator==(const ScriptDict& other) const;
    bool operator!=(const ScriptDict& other) const { return !(*this == other); }

    // Pushes the held value, or nil for an empty handle.
    void PushValue(lua_State* state) const;
    lua_State* GetState() const { return m_state; }
    int32_t GetRef() const { return m_ref; }

    // Named fields.
    void SetInt(const char* name, int32_t value);
    void SetFloat(const char* name, float value);
    void SetNumber(const char* name, double value);
    void SetBool(const char* name, bool value);
    void SetString(const char* name, const char* value);
    void SetTable(const char* name, const ScriptDict& value); // nil for an empty handle
    void SetVec3(const char* name, const Vec3& value);
    void SetQuat(const char* name, const Quat& value);
    void SetNil(const char* name);
    // The engine object under "w" (nil for null).
    void SetWindowObject(kyvUnk* object);

    bool GetInt(const char* name, int32_t& out) const;
    bool GetFloat(const char* name, float& out) const;
    bool GetNumber(const char* name, double& out) const;
    bool GetString(const char* name, const char*& out) const;
    bool GetBool(const char* name, bool& out) const;
    bool GetFunction(const char* name, ScriptDict& out) const;
    bool GetTable(const char* name, ScriptDict& out) const;
    bool GetTableRaw(const char* name, ScriptDict& out) const; // without metamethods
    bool GetObject(const char* name, kyvUnk*& out) const;
    bool GetVec3(const char* name, Vec3& out) const;
    bool GetQuat(const char* name, Quat& out) const;
    ScriptValueType GetValueType(const char* name) const;

    bool GetBoolDef(const char* name, bool defaultValue) const;
    const char* GetStringDef(const char* name, const char* defaultValue) const;
    float GetFloatDef(const char* name, float defaultValue) const;

    // Array elements: index i is key i + 1.
    void SetIntAt(int32_t i, int32_t value);
    void SetFloatAt(int32_t i, float value);
    void SetStringAt(int32_t i, const char* value);
    void SetBoolAt(int32_t i, bool value);
    void SetTableAt(int32_t i, const ScriptDict& value);
    void SetVec3At(int32_t i, const Vec3& value);
    void SetQuatAt(int32_t i, const Quat& value);

    bool GetIntAt(int32_t i, int32_t& out) const;
    bool GetFloatAt(int32_t i, float& out) const;
    bool GetNumberAt(int32_t i, double& out) const;
    bool GetStringAt(int32_t i, const char*& out) const;
    bool GetBoolAt(int32_t i, bool& out) const;
    bool GetTableAt(int32_t i, ScriptDict& out) const;
    bool GetVec3At(int32_t i, Vec3& out) const;
    bool GetQuatAt(int32_t i, Quat& out) const;
    ScriptValueType GetValueTypeAt(int32_t i) const;

    // Store at key length + 1.
    void AppendString(const char* value);
    void AppendTable(const ScriptDict& value);
    // The length operator's border; 0 for an empty handle.
    int32_t GetSize() const;
    // The number of pairs (walks the whole table).
    int32_t GetCount() const;

    // Calls. The Begin forms answer false and open nothing for an empty
    // handle, a call already open on this handle, or (method and field forms)
    // a field that is no function.
    bool BeginCall();
    bool BeginMethodCall(const char* name); // the table is the first argument (self)
    bool BeginFieldCall(const char* name);
    bool IsCallOpen() const { return m_savedTop != kNoCall; }

    void PushArgInt(int32_t value);
    void PushArgFloat(float value);
    void PushArgBool(bool value);
    void PushArgString(const char* value);
    void PushArgTable(const ScriptDict& value); // nil when empty
    void PushArgObject(kyvUnk* object);         // nil for null
    void PushArgVec3(const Vec3& value);
    void PushArgQuat(const Quat& value);

    // Runs the open call with one result (on top of the stack afterwards) or
    // none. The call stays open until it is closed.
    bool ExecuteCall(bool wantResult);
    bool EndCall();
    bool EndCallInt(int32_t& out);
    bool EndCallUInt(uint32_t& out);
    bool EndCallFloat(float& out);
    bool EndCallString(const char*& out); // valid only until the state runs again
    bool EndCallBool(bool& out);
    bool EndCallTable(ScriptDict& out);
    bool EndCallObject(kyvUnk*& out);
    bool EndCallVec3(Vec3& out);
    bool EndCallQuat(Quat& out);

private:
    friend class ScriptDictIterator;

    // The method and field forms of Begin*Call.
    bool BeginNamedCall(const char* name, bool method);
    bool PushArgSlot();
    void CloseCall();
    template <class Reader> bool EndCallWith(Reader reader);

    lua_State* m_state = nullptr;
    int32_t m_ref = kNoRef;
    int32_t m_savedTop = kNoCall; // stack height noted when a call was opened
};

// Walks all pairs of a table in the language's order:
//
//     ScriptDictIterator it(table);
//     if (it.Begin()) {
//         do { ... it.GetKeyString(key) ... it.GetValueInt(value) ... } while (it.Next());
//         it.End();
//     }
//
// While positioned the stack holds the table, the key, the value and a copy
// of the key (keys are read from the copy, so converting a number key to text
// never disturbs the walk). The destructor ends a walk that was left open.
class ScriptDictIterator {
public:
    explicit ScriptDictIterator(const ScriptDict& table) : m_table(table) {}
    ~ScriptDictIterator() { End(); }
    ScriptDictIterator(const ScriptDictIterator&) = delete;
    ScriptDictIterator& operator=(const ScriptDictIterator&) = delete;

    bool Begin();
    bool Next();
    void End();

    bool GetKeyInt(int32_t& out) const;
    bool GetKeyString(const char*& out) const;

    bool GetValueInt(int32_t& out) const;
    bool GetValueFloat(float& out) const;
    bool GetValueString(const char*& out) const;
    bool GetValueBool(bool& out) const;
    bool GetValueFunction(ScriptDict& out) const;
    bool GetValueTable(ScriptDict& out) const;
    bool GetValueObject(kyvUnk*& out) const;
    bool GetValueVec3(Vec3& out) const;
    bool GetValueQuat(Quat& out) const;
    // The value's text when it is a string or a number, else "".
    const char* GetValueStringOrEmpty() const;
    // The current value's type; Nil when the walk is not positioned.
    ScriptValueType GetValueType() const;

private:
    enum State : int32_t { kNotStarted = 0, kPositioned = 1, kFinished = 2 };

    ScriptDict m_table;
    int32_t m_walk = kNotStarted;
};

} // namespace kyv
