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

// Objects that carry a script table (windows).
class IUiUserData : public UiObjInterface {
public:
    static constexpr UiInterfaceId kInterfaceId = UiInterfaceId::UserData;
    // The object's script table; null or an invalid handle when it has none.
    virtual ScriptDict* GetScriptTable() = 0;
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
    virtual void SetName(const char* name) { m_name = name; }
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
