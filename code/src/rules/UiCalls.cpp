// Calls into the script table UI.
#include "rules/GameplayEvents.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

namespace kyv::ai {

void CallUi(const char* function, std::initializer_list<UiArg> args) {
    ScriptDict ui;
    if (function == nullptr || !GetScriptServer().GetGlobals().GetTable("UI", ui)) return;
    if (!ui.BeginMethodCall(function)) return;
    for (const UiArg& arg : args) {
        switch (arg.kind) {
            case UiArg::kNumber: ui.PushArgFloat(float(arg.number)); break;
            case UiArg::kString: ui.PushArgString(arg.text); break;
            case UiArg::kNil: ui.PushArgString(nullptr); break; // a null text is nil
        }
    }
    ui.EndCall();
}

} // namespace kyv::ai
