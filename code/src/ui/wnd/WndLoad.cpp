// Window descriptions: loading a window from its script table, binding the
// table, prototypes and the aspect variants.
//
// Stand-in bodies until the description loader lands: nothing loads, no
// table is bound and no prototype is found.
#include "ui/wnd/Wnd.h"

namespace kyv {

const char* AspectSuffixForWindows(float, float) {
    return "";
}

FixedString<123> AspectSuffixForEffects(const char* name) {
    return FixedString<123>(name);
}

bool Wnd::LoadFromDef(const ScriptDict&, const char*, int32_t) {
    return false;
}

bool Wnd::PostLoad() {
    return Init();
}

void Wnd::SetScriptTable(const char*) {}

Wnd* Wnd::GetPrototypeWnd() const {
    return nullptr;
}

bool Wnd::IsKindOfPrototype(const char*) const {
    return false;
}

bool Wnd::InitFromPrototype(Wnd* prototype) {
    return prototype != nullptr;
}

void Wnd::CreateWndScriptTable(Wnd*, const char*, const char*) {}

} // namespace kyv
