// Calls into the script table UI.
#include "rules/GameplayEvents.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

namespace kyv::ai {

namespace {

// Opens the method call on the table UI with the arguments pushed; false
// (nothing open) when the table or the function is missing.
bool BeginUiCall(ScriptDict& ui, const char* function, std::initializer_list<UiArg> args) {
    if (function == nullptr || !GetScriptServer().GetGlobals().GetTable("UI", ui)) return false;
    if (!ui.BeginMethodCall(function)) return false;
    for (const UiArg& arg : args) {
        switch (arg.kind) {
            case UiArg::kNumber: ui.PushArgFloat(float(arg.number)); break;
            case UiArg::kString: ui.PushArgString(arg.text); break;
            case UiArg::kNil: ui.PushArgString(nullptr); break; // a null text is nil
        }
    }
    return true;
}

} // namespace

void CallUi(const char* function, std::initializer_list<UiArg> args) {
    ScriptDict ui;
    if (BeginUiCall(ui, function, args)) ui.EndCall();
}

bool CallUiBool(const char* function, std::initializer_list<UiArg> args) {
    ScriptDict ui;
    bool answer = false;
    if (!BeginUiCall(ui, function, args)) return false;
    return ui.EndCallBool(answer) && answer;
}

} // namespace kyv::ai
