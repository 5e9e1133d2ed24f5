// Fuzz target: window descriptions. An input is a window class name on its
// first line, then the text of a description table: it runs, budgeted, as
// `UI.Fuzz = <text>` over a freshly started script server, so what follows
// the table may define further tables (the children's) and functions. A
// fixture UI manager (base script with a SetupWndInheritance that sets
// metatables) builds the window from "UI.Fuzz" with the class given, then it
// is post-loaded (script F_PostLoad first), shown, hidden and removed; the
// manager is destroyed with whatever else the input left.
//
// A first line that names no class picks one by its first byte.
//
// Checks: a window built from the description has no "def" left in its
// table; the root window stays the live window of handle 0; a removed
// window's handle stops resolving after the purge.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "script/ScriptServer.h"
#include "ui/UiManager.h"
#include "ui/UiScriptCallbacks.h"
#include "ui/wnd/Wnd.h"

namespace fuzz_uidescription {

using namespace kyv;

// The window classes descriptions can name so far.
constexpr const char* kClasses[] = {"Wnd"};
constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

constexpr const char* kBaseScript = R"(
UI = { NUM_OBJ_IDS = 2, NUM_EVENTS = 64, classes = { Wnd = {} } }
function UI:SetupWndInheritance(t)
    local def = rawget(t, "def")
    local class = type(def) == "table" and self.classes[def.className]
    if class then setmetatable(t, { __index = class }) end
end
)";

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Prepare() {
    fuzz::PrepareUi(kBaseScript);
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = input.find('\n');
    const std::string first = input.substr(0, lineEnd);
    const char* className = kClasses[size > 0 ? data[0] % kClassCount : 0];
    for (const char* known : kClasses)
        if (first == known) className = known;
    const std::string text = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);

    fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    ScriptServer& server = GetScriptServer();
    UiManager::CreateUiManager();
    UiManager* ui = UiManager::Get();
    Check(ui != nullptr && ui->GetRootWnd() != nullptr);

    const std::string chunk = "UI.Fuzz = " + text;
    if (server.ExecuteString(chunk.c_str(), "fuzz")) {
        ScriptDict globals = server.GetGlobals();
        ScriptDict uiTable;
        ScriptDict fuzzTable;
        ScriptDict def;
        if (globals.GetTable("UI", uiTable) && uiTable.GetTable("Fuzz", fuzzTable) &&
            fuzzTable.GetTable("def", def))
            def.SetString("className", className);

        fuzz::Reached();
        const int32_t handle = ui->CreateUiObjFromDef("UI.Fuzz");
        if (Wnd* window = ui->GetWnd(handle)) {
            ScriptDict* table = window->GetScriptTable();
            ScriptDict left;
            Check(!table->IsValid() || !table->GetTableRaw("def", left));

            const UiCallbackInfo* postLoad = FindUiCallback(kUiCallbackPostLoad);
            if (!table->IsValid() || !CallScriptCallback(*table, postLoad, nullptr)) window->PostLoad();
        }
        if (ui->GetWnd(handle)) {
            ui->ShowWindow(handle);
            ui->IsWindowOnScreen(handle);
            ui->HideWindow(handle);
        }
        ui->HideAllWindows();
        Wnd* root = ui->GetRootWnd();
        Check(root != nullptr && root->GetHandle() == kUiRootHandle);
        if (ui->GetWnd(handle)) {
            ui->RemoveUiObj(handle);
            ui->Purge();
            Check(ui->GetUiObjByHandle(handle) == nullptr);
        }
    }
    UiManager::DestroyUiManager();
    server.Shutdown();
    return 0;
}

} // namespace fuzz_uidescription
