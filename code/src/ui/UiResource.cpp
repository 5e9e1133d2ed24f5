// The UI resource classes and their script methods (see UiResource.h).
#include "ui/UiResource.h"

#include "script/ScriptCall.h"
#include "ui/res/Cursor.h"
#include "ui/res/UiResourceKinds.h"

namespace kyv {

namespace {

// Argument 0 is the object the script called the method on. T must be a class with its own
// s_classInfo. Each method below tests the result for null and still pushes one value, so the
// script gets an answer on both paths.
template <class T> T* Self(IScriptMethodCall& call) {
    return static_cast<T*>(call.GetObject(0, T::s_classInfo));
}

// Pushes null when there is no object.
int UiResourceGetName(IScriptMethodCall& call) {
    IUiResource* self = Self<IUiResource>(call);
    call.PushString(self ? self->GetName() : nullptr);
    return 1;
}

// Without an object the answer is kNoType, the same -1 a new resource carries before
// SetResourceType.
int UiResourceGetResourceType(IScriptMethodCall& call) {
    IUiResource* self = Self<IUiResource>(call);
    call.PushInt(self ? self->GetResourceType() : IUiResource::kNoType);
    return 1;
}

// The manager's own reference is included: a resource just registered reads 1.
int UiResourceGetRefCount(IScriptMethodCall& call) {
    IUiResource* self = Self<IUiResource>(call);
    call.PushInt(self ? self->GetRefCount() : 0);
    return 1;
}

// An unloaded string gives the empty text, while a missing object gives null.
int UiResourceStringGetStr(IScriptMethodCall& call) {
    UiResourceString* self = Self<UiResourceString>(call);
    call.PushString(self ? self->GetStr() : nullptr);
    return 1;
}

// The colour as a signed integer, so an unloaded colour reads -1.
int UiResourceColorGetColor(IScriptMethodCall& call) {
    // Colours with the top bit set read negative: 0xff000000 gives -16777216.
    UiResourceColor* self = Self<UiResourceColor>(call);
    call.PushInt(int32_t(self ? self->GetColor() : UiResourceColor::kNoColor));
    return 1;
}

// The null pair ends the list, so new methods go before it.
const ScriptExportEntry s_resourceExports[] = {
    {"GetName", &UiResourceGetName},
    {"GetResourceType", &UiResourceGetResourceType},
    {"GetRefCount", &UiResourceGetRefCount},
    {nullptr, nullptr},
};
const ScriptExportEntry s_stringExports[] = {{"GetStr", &UiResourceStringGetStr}, {nullptr, nullptr}};
const ScriptExportEntry s_colorExports[] = {{"GetColor", &UiResourceColorGetColor}, {nullptr, nullptr}};

// An already registered class counts as success, which lets the whole registration run again.
bool RegisterOnce(ClassInfo& info) {
    return info.IsRegistered() || ClassInfo::Register(info);
}

} // namespace

// The base is never created by name: its record has no create function.
ClassInfo IUiResource::s_classInfo = {"IUiResource", uint32_t(sizeof(IUiResource)), nullptr, &kyvUnk::Destroy,
                                      &kyvUnk::s_classInfo, -1, -1, -1, s_resourceExports, 0, 0};
kyvUnk* IUiResource::CreateInstance() { return nullptr; }

KYV_IMPLEMENT_CLASS(UiResourceString, IUiResource, s_stringExports)
KYV_IMPLEMENT_CLASS(UiResourceColor, IUiResource, s_colorExports)

bool RegisterUiResourceClasses() {
    // The chain stops at the first refusal. Classes registered before it stay registered, and a
    // later call passes over them.
    return RegisterOnce(IUiResource::s_classInfo) && RegisterOnce(UiResourceString::s_classInfo) &&
           RegisterOnce(UiResourceTexture::s_classInfo) && RegisterOnce(UiResourceWndFrame::s_classInfo) &&
           RegisterOnce(UiResourceCursor::s_classInfo) && RegisterOnce(UiResourceObj::s_classInfo) &&
           RegisterOnce(UiResourceColor::s_classInfo) && RegisterOnce(UiResourceEffect::s_classInfo) &&
           RegisterOnce(Cursor::s_classInfo);
}

} // namespace kyv
