#pragma once
// Script callbacks: the registry of the UI's overridable operations, the
// call that runs an object's F_ function, and the UI states the base script
// declares.
//
// The script-first rule: an overridable operation looks its F_ function up
// in the object's script table at every call (nothing is cached, so scripts
// may add and remove functions at any time); when the table has it,
// CallScriptCallback runs it and the built-in body is skipped. A boolean
// operation passes a Bool result set to false, so a script function that
// returns nothing (or a non-boolean) answers false.
//
// Main thread only.
#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/FixedString.h"
#include "ui/UiValue.h"

namespace kyv {

class ScriptDict;

// Argument and result kinds of a callback record, and what
// CallScriptCallback takes from its variable arguments for each.
enum UiCallbackArgKind : int32_t {
    kUiArgNone = 0,
    kUiArgInt = 1,      // int32_t, pushed as a number
    kUiArgFloat = 2,    // double (floats widen), pushed as a number
    kUiArgString = 3,   // const char*, pushed as a string
    kUiArgBool = 4,     // int (bools widen), pushed as a boolean
    kUiArgFunction = 5, // nothing taken, nothing pushed
    kUiArgTable = 6,    // const ScriptDict*, its value pushed
    kUiArgObject = 7,   // kyvUnk*, pushed as its script object
    kUiArgVec3 = 8,     // three doubles, pushed as a new Vec3
    kUiArgVec2 = 9,     // nothing taken, nothing pushed
    kUiArgQuat = 10,    // four doubles, pushed as a Quat
};

// Callback indices the UI framework itself uses; an event's callback is
// kUiCallbackEventBase + the event id.
constexpr int32_t kUiCallbackInit = 0;
constexpr int32_t kUiCallbackShutdown = 1;
constexpr int32_t kUiCallbackPostLoad = 41;
constexpr int32_t kUiCallbackOnResetDevice = 43;
constexpr int32_t kUiCallbackEventBase = 60;

struct UiCallbackInfo {
    int32_t index = 0;
    FixedString<59> name;
    std::vector<int32_t> argKinds;
    int32_t resultKind = kUiArgNone;
};

class UiCallbackRegistry {
public:
    // Empties the registry and registers the built-in callbacks in bulk.
    void RegisterBuiltIns();
    void Clear();

    // Appends a record; the position index is re-sorted unless in bulk mode.
    void Register(int32_t index, const char* name, int32_t resultKind, std::initializer_list<int32_t> argKinds);
    // The record of a callback index, or null.
    const UiCallbackInfo* Find(int32_t index) const;
    // A callback name for a script event id: false for a negative id, one not
    // below numEvents, an empty name, or an index that already has a record.
    bool RegisterForEvent(int32_t eventId, const char* name, int32_t numEvents);
    void BeginBulk() { m_bulk = true; }
    void EndBulk();
    bool IsBulk() const { return m_bulk; }
    size_t GetCount() const { return m_infos.size(); }

private:
    void Sort();

    std::vector<UiCallbackInfo> m_infos;
    std::vector<int32_t> m_sorted; // positions into m_infos, by index
    bool m_bulk = false;
};

// Runs the F_ function of `info` in the script table with the table as self
// and the variable arguments after it (as the record's kinds say). With a
// result value the one result is read as the value's present kind (a result
// of another type leaves it). False when info is null or the table has no
// such function; true when the function was called.
bool CallScriptCallback(ScriptDict& table, const UiCallbackInfo* info, UiValue* result, ...);
// The same with the arguments of a caller's own variable argument list.
bool CallScriptCallbackV(ScriptDict& table, const UiCallbackInfo* info, UiValue* result, va_list args);

// The record of a callback index in the UI manager's registry; null without
// a UI manager.
const UiCallbackInfo* FindUiCallback(int32_t index);

// The UI states: named values declared by the base script's UI.states table
// ({name = id}), kept sorted by id.
class UiStates {
public:
    struct State {
        int32_t id = 0;
        FixedString<59> name;
        UiValue value;
    };

    // Fills the states from UI.states: string (or number) keys with integer
    // values; other pairs are skipped. Always true.
    bool Read(const ScriptDict& uiTable);
    void Clear() { m_states.clear(); }
    // The state of an id, or null (binary search).
    State* Find(int32_t id);
    const std::vector<State>& GetStates() const { return m_states; }

private:
    std::vector<State> m_states;
};

} // namespace kyv
