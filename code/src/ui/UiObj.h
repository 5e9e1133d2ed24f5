#pragma once
// The root class of every UI object and the interfaces UI objects answer.
//
// A UI object is created by the UI object factory, owned by the UI object
// table (UiObjTable.h) and referred to everywhere else by its handle. Its
// interfaces are found through GetInterface by id (UiTypes.h): a plain
// UiObj answers only Any, with itself; window classes answer their own.
// Every interface class derives once from UiObjInterface, so the pointer
// GetInterface answers converts back with QueryUiInterface.
#include <cstdint>

#include "core/ClassInfo.h"
#include "core/FixedString.h"
#include "core/Math.h"
#include "ui/UiTypes.h"

namespace kyv {

class ScriptDict;
struct UiEvent;

class UiObjInterface {
public:
    virtual UiObjInterface* GetInterface(UiInterfaceId id) = 0;
    virtual ~UiObjInterface() = default;
};

// Objects that receive UI events (windows).
class IUiEventSubscriber : public UiObjInterface {
public:
    static constexpr UiInterfaceId kInterfaceId = UiInterfaceId::EventSubscriber;
    virtual void SubscribeOnEvents() = 0;
    virtual void UnsubscribeFromEvents() = 0;
    virtual void OnUiEvent(const UiEvent& event) = 0;
};

// Objects that carry a script table and typed user values (windows).
// User values live in a growable array: a setter at an index outside the
// array changes nothing, a getter there answers 0, false, null or zeros.
// The save type of a value is kept for scripts only. The bodies here are
// those of an object without user values.
class IUiUserData : public UiObjInterface {
public:
    static constexpr UiInterfaceId kInterfaceId = UiInterfaceId::UserData;
    // The object's script table; null or an invalid handle when it has none.
    virtual ScriptDict* GetScriptTable() = 0;
    virtual void SetI(int32_t index, int32_t value) { (void)index, (void)value; }
    virtual void SetF(int32_t index, float value) { (void)index, (void)value; }
    virtual void SetB(int32_t index, bool value) { (void)index, (void)value; }
    virtual void SetS(int32_t index, const char* value) { (void)index, (void)value; }
    // No reference is taken on the object.
    virtual void SetO(int32_t index, kyvUnk* value) { (void)index, (void)value; }
    virtual void SetV(int32_t index, const Vec3& value) { (void)index, (void)value; }
    virtual void SetQ(int32_t index, const Quat& value) { (void)index, (void)value; }
    virtual int32_t GetI(int32_t index) const { return (void)index, 0; }
    virtual float GetF(int32_t index) const { return (void)index, 0.0f; }
    virtual bool GetB(int32_t index) const { return (void)index, false; }
    // Valid until the UI value text buffers are reused; null when empty.
    virtual const char* GetS(int32_t index) const { return (void)index, nullptr; }
    virtual kyvUnk* GetO(int32_t index) const { return (void)index, nullptr; }
    virtual Vec3 GetV(int32_t index) const { return (void)index, Vec3{0.0f, 0.0f, 0.0f}; }
    virtual Quat GetQ(int32_t index) const { return (void)index, Quat{0.0f, 0.0f, 0.0f, 0.0f}; }
    // Grows the array to count entries (empty values, save type 0); a smaller
    // count changes nothing.
    virtual void SetNumUserData(int32_t count) { (void)count; }
    virtual int32_t GetNumUserData() const { return 0; }
    virtual void SetUserDataSaveType(int32_t index, int32_t type) { (void)index, (void)type; }
    virtual int32_t GetUserDataSaveType(int32_t index) const { return (void)index, 0; }
};

class UiObj : public kyvUnk, public UiObjInterface {
    KYV_DECLARE_CLASS(UiObj)
public:
    using Name = FixedString<59>;

    UiObj() { SetClass(&s_classInfo); }
    ~UiObj() override = default;

    UiObjInterface* GetInterface(UiInterfaceId id) override {
        return id == UiInterfaceId::Any ? static_cast<UiObjInterface*>(this) : nullptr;
    }
    virtual const ClassInfo* GetClassInfo() const { return GetClass(); }
    // Renames the object (cut at 59 characters). Windows refuse a name a
    // sibling has and answer that sibling; null otherwise.
    virtual UiObj* SetName(const char* name) {
        m_name = name;
        return nullptr;
    }
    virtual bool Init() { return true; }
    virtual void Shutdown() {}

    int32_t GetHandle() const { return m_handle; }
    void SetHandle(int32_t handle) { m_handle = handle; }
    bool IsAlive() const { return m_alive; }
    void SetAlive(bool alive) { m_alive = alive; }
    const char* GetName() const { return m_name.c_str(); }

private:
    int32_t m_handle = kUiNoHandle;
    bool m_alive = true;
    Name m_name;
};

// The interface T of an object (T::kInterfaceId), or null.
template <class T> T* QueryUiInterface(UiObj* object) {
    if (!object) return nullptr;
    return static_cast<T*>(object->GetInterface(T::kInterfaceId));
}

// The object's script table when it has a valid one, else null.
ScriptDict* GetUiScriptTable(UiObj* object);

} // namespace kyv
