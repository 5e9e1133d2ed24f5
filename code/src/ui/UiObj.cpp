// UiObj and its script class (see UiObj.h).
#include "ui/UiObj.h"

#include "script/ScriptCall.h"
#include "script/ScriptDict.h"

namespace kyv {

namespace {

// Argument 0 is the object itself, so a method's own arguments start at 1. The wrappers below test
// the result for null before using it.
UiObj* Self(IScriptMethodCall& call) { return static_cast<UiObj*>(call.GetObject(0, UiObj::s_classInfo)); }

// Each wrapper returns the number of values it pushed. Without an object this one still pushes
// false, so the script gets its one result.
int UiObjInit(IScriptMethodCall& call) {
    UiObj* self = Self(call);
    call.PushBool(self && self->Init());
    return 1;
}

int UiObjShutdown(IScriptMethodCall& call) {
    if (UiObj* self = Self(call)) self->Shutdown();
    return 0;
}

int UiObjGetUiHandle(IScriptMethodCall& call) {
    UiObj* self = Self(call);
    call.PushInt(self ? self->GetHandle() : kUiNoHandle);
    return 1;
}

int UiObjGetName(IScriptMethodCall& call) {
    UiObj* self = Self(call);
    call.PushString(self ? self->GetName() : nullptr);
    return 1;
}

int UiObjSetName(IScriptMethodCall& call) {
    UiObj* self = Self(call);
    const char* name = call.GetString(1);
    if (self) self->SetName(name);
    return 0;
}

int UiObjGetClassName(IScriptMethodCall& call) {
    // Asks the virtual GetClassInfo, so a derived class that overrides it is named by its own
    // record.
    UiObj* self = Self(call);
    const ClassInfo* info = self ? self->GetClassInfo() : nullptr;
    call.PushString(info ? info->m_name : nullptr);
    return 1;
}

// The null pair at the end marks where the list stops and has to stay last.
const ScriptExportEntry s_uiObjExports[] = {
    {"Init", &UiObjInit},         {"Shutdown", &UiObjShutdown}, {"GetUiHandle", &UiObjGetUiHandle},
    {"GetName", &UiObjGetName},   {"SetName", &UiObjSetName},   {"GetClassName", &UiObjGetClassName},
    {nullptr, nullptr},
};

} // namespace

// Created by the UI object factory only: the record has no create function.
ClassInfo UiObj::s_classInfo = {"UiObj", uint32_t(sizeof(UiObj)), nullptr, &kyvUnk::Destroy,
                                &kyvUnk::s_classInfo, -1, -1, -1, s_uiObjExports, 0, 0};
kyvUnk* UiObj::CreateInstance() { return nullptr; }

// Folds three cases into null: no object, no user data interface (as with a plain UiObj) and an
// invalid table. A caller needs only one test.
ScriptDict* GetUiScriptTable(UiObj* object) {
    IUiUserData* data = QueryUiInterface<IUiUserData>(object);
    ScriptDict* table = data ? data->GetScriptTable() : nullptr;
    return table && table->IsValid() ? table : nullptr;
}

} // namespace kyv
