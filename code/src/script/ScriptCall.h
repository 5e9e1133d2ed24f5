#pragma once
// Argument access and results of engine functions called from scripts.
//
// ScriptCall is what a global native receives: argument i (from 0) is stack
// slot i + 1, results are pushed after the arguments. Every getter and
// GetType first checks the index and raises "invalid argument index '<i+1>'"
// for an argument the script did not pass.
//
// The checking convention of natives: count first, then kinds through
// GetType, and only then the typed getters, which can no longer fail:
//
//     int32_t MyNative(kyv::ScriptCall* call) {
//         if (call->GetCount() != 1) return call->ErrorWrongCount(1);
//         if (call->GetType(0) != kyv::ScriptValueType::String) return call->ErrorBadType(0, "string");
//         const char* name = call->GetString(0);
//         ...
//         call->PushBool(true);
//         return 0;
//     }
//
// The Error* helpers push the message ("Not enough arguments: %d expected,
// but got just %d", "Wrong arguments count: %d expected, but got %d", "Bad #%d
// argument type: %s expected") and answer -1; the dispatcher raises it.
//
// Getter failures are script errors raised on the spot (a longjmp through the
// native): a native must not have objects with destructors alive when it
// calls a getter that can fail.
//
// IScriptMethodCall / ScriptMethodCall is what an exported method receives:
// argument i is stack slot i + 1, argument 0 is the object the method was
// called on (a colon call's receiver).
//
// The vector getters answer the address of the floats inside the script value
// (a native that writes through it changes the script's value); it is valid
// only during the call.
#include <cstddef>
#include <cstdint>

#include "core/Math.h"
#include "script/ScriptTypes.h"

struct lua_State;

namespace kyv {

class kyvUnk;
class ScriptDict;
struct ClassInfo;

class ScriptCall {
public:
    ScriptCall(lua_State* state, uint32_t argCount) : m_state(state), m_argCount(argCount) {}

    lua_State* GetState() const { return m_state; }
    uint32_t GetCount() const { return m_argCount; }

    // Number or numeric string, rounded to nearest (halves to even); else the
    // language's number argument error.
    int32_t GetInt(int32_t i) const;
    float GetFloat(int32_t i) const;
    double GetDouble(int32_t i) const;
    // A string, or a number converted to text; else the argument error naming "string".
    const char* GetString(int32_t i) const;
    // The same with the text's length in bytes (zero bytes inside count).
    const char* GetString(int32_t i, size_t& length) const;
    // False for nil and false only.
    bool GetBool(int32_t i) const;
    // A new handle on the table; else the argument error naming "table".
    ScriptDict GetTable(int32_t i) const;
    // The engine object; else the argument error naming "Object".
    kyvUnk* GetObject(int32_t i) const;
    // Addresses of the floats; else the argument error naming "Vec3", "Vec2", "Quat".
    float* GetVec3(int32_t i) const;
    float* GetVec2(int32_t i) const;
    float* GetQuat(int32_t i) const;
    ScriptValueType GetType(int32_t i) const;

    void PushInt(int32_t value) const;
    void PushFloat(float value) const;
    void PushNumber(double value) const;
    void PushBool(bool value) const;
    void PushString(const char* text) const; // nil for null
    // Exactly length bytes, zero bytes included.
    void PushString(const char* bytes, size_t length) const;
    void PushNil() const;
    void PushTable(const ScriptDict& table) const; // nil for an empty handle
    void PushObject(kyvUnk* object) const;         // nil for null
    void PushVec3(const Vec3& value) const;
    void PushVec2(const Vec2& value) const;
    void PushQuat(const Quat& value) const;

    // The convention's messages: push the text and answer -1.
    int32_t ErrorNotEnough(int32_t expected) const;
    int32_t ErrorWrongCount(int32_t expected) const;
    int32_t ErrorBadType(int32_t index, const char* expectedType) const;
    // Any other message (printf form); answers -1.
    int32_t Error(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    // Raises "invalid argument index" unless argument i was passed; answers its slot.
    int Slot(int32_t i) const;

    lua_State* m_state;
    uint32_t m_argCount;
};

// The method call interface. The slot order of the virtual operations is
// fixed; add nothing in between.
class IScriptMethodCall {
public:
    virtual ~IScriptMethodCall() = default;
    virtual double GetDouble(int32_t i) = 0;
    // Truncated toward zero through a 64-bit integer, low 32 bits.
    virtual int32_t GetInt(int32_t i) = 0;
    virtual float GetFloat(int32_t i) = 0;
    virtual bool GetBool(int32_t i) = 0;
    virtual const char* GetString(int32_t i) = 0;
    // Null for nil; a script error for anything that is not an object of
    // `info` or a class derived from it.
    virtual kyvUnk* GetObject(int32_t i, const ClassInfo& info) = 0;
    virtual float* GetVec3(int32_t i) = 0;
    virtual float* GetVec2(int32_t i) = 0;
    virtual float* GetQuat(int32_t i) = 0;
    virtual void PushInt(int32_t value) = 0;
    virtual void PushUInt(uint32_t value) = 0;
    virtual void PushFloat(float value) = 0;
    virtual void PushBool(bool value) = 0;
    virtual void PushString(const char* text) = 0;
    virtual void PushObject(kyvUnk* object) = 0;
    virtual void PushVec3(const Vec3& value) = 0;
    virtual void PushVec2(const Vec2& value) = 0;
    virtual void PushQuat(const Quat& value) = 0;
};

class ScriptMethodCall final : public IScriptMethodCall {
public:
    // receiver: the payload of the object value in slot 1 when the caller has
    // already checked its header (the method dispatcher does, once per call),
    // else null and GetObject(0, ...) checks it itself.
    explicit ScriptMethodCall(lua_State* state, kyvUnk* const* receiver = nullptr)
        : m_state(state), m_receiver(receiver) {}

    lua_State* GetState() const { return m_state; }

    double GetDouble(int32_t i) override;
    int32_t GetInt(int32_t i) override;
    float GetFloat(int32_t i) override;
    bool GetBool(int32_t i) override;
    const char* GetString(int32_t i) override;
    kyvUnk* GetObject(int32_t i, const ClassInfo& info) override;
    float* GetVec3(int32_t i) override;
    float* GetVec2(int32_t i) override;
    float* GetQuat(int32_t i) override;
    void PushInt(int32_t value) override;
    void PushUInt(uint32_t value) override;
    void PushFloat(float value) override;
    void PushBool(bool value) override;
    void PushString(const char* text) override;
    void PushObject(kyvUnk* object) override;
    void PushVec3(const Vec3& value) override;
    void PushVec2(const Vec2& value) override;
    void PushQuat(const Quat& value) override;

private:
    int Slot(int32_t i) const;

    lua_State* m_state;
    // Stays valid for the call: slot 1 keeps the value alive, and the value's
    // header never changes. Read through on every use, so an object destroyed
    // during the call reads as null.
    kyvUnk* const* m_receiver;
};

// Raises a script error with the formatted message from inside an exported
// method: a longjmp, so no object with a destructor may be alive in the
// method when it calls this. A call that does not come from a script (a test
// double) raises nothing; the function then answers 0, so the method can
// `return RaiseMethodError(...)` with no results.
int RaiseMethodError(IScriptMethodCall& call, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace kyv
