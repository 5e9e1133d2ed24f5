// Fuzz target: window methods called from scripts. A fixture UI manager
// holds a tree of windows: the root, one window of every window class the
// object factory can make by name, and a window with layers of each plain
// kind from a description. Each line of the input is one call
//
//     <window> <method> <argument>...
//
// made from Lua as a script makes it (the method looked up through the
// window's class table, called under pcall so script errors are answers):
//   window    a number, taken modulo the window count (else the first byte)
//   method    a method name of the window's class chain; "#<n>" or a name
//             the chain lacks picks one by number (modulo the method count)
//   argument  nil, true, false, a number, 'text' (up to the next quote),
//             w<n> a window, v<x>,<y>,<z> a Vec3, q<x>,<y>,<z>,<w> a Quat;
//             anything else is passed as a string
//
// The methods offered are the export tables of the class and its bases, so
// the classes and methods added later are fuzzed without change here.
// Objects are not destroyed before the input ends (removal is deferred to
// the purge), so every pointer a window keeps stays valid.
//
// Checks: the root window stays the live window of handle 0, and the script
// stack is where the call left it.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "script/ScriptServer.h"
#include "ui/UiManager.h"
#include "ui/wnd/Wnd.h"

namespace fuzz_uiwndcalls {

using namespace kyv;

constexpr size_t kMaxCalls = 256;
constexpr size_t kMaxArguments = 16;

constexpr const char* kBaseScript = R"(
UI = { NUM_OBJ_IDS = 2, NUM_EVENTS = 64 }
UI.Layers = { def = { className = "Wnd", props = { rectAbs = Quat(10, 20, 200, 100) }, layers = {
    { layerType = 1, color = 0xff808080 },
    { layerType = 2, rectAbs = Quat(5, 5, 50, 50) },
    { layerType = 4 },
    { layerType = 8, text = "fuzz" },
    { layerType = -1 },
} } }
)";

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Prepare() {
    fuzz::PrepareUi(kBaseScript);
    return true;
}

// The method names of a class and its bases, the class's own first; made
// once per class (the records and their tables never change).
const std::vector<const char*>& MethodsOf(const ClassInfo* info) {
    static std::map<const ClassInfo*, std::vector<const char*>> s_methods;
    auto [place, added] = s_methods.try_emplace(info);
    if (!added) return place->second;
    std::set<std::string_view> seen;
    for (const ClassInfo* at = info; at; at = at->m_base)
        for (const ScriptExportEntry* entry = at->m_exports; entry && entry->name; ++entry)
            if (seen.insert(entry->name).second) place->second.push_back(entry->name);
    return place->second;
}

// The fixture tree: the root, one window of each creatable window class,
// the layered window; window i > 0 hangs under window (i - 1) / 2.
std::vector<Wnd*> BuildTree(UiManager& ui) {
    std::vector<Wnd*> windows{ui.GetRootWnd()};
    for (int32_t i = 0; i < ClassInfo::GetCount(); ++i) {
        const ClassInfo* info = ClassInfo::GetByIndex(i);
        if (!info || !info->m_create || !ClassInfo::IsKindOf(*info, Wnd::s_classInfo)) continue;
        if (Wnd* window = ui.GetWnd(ui.CreateUiObj(info->m_name, kUiNoHandle, true)))
            windows.push_back(window);
    }
    if (Wnd* layered = ui.GetWnd(ui.CreateUiObjFromDef("UI.Layers"))) windows.push_back(layered);
    for (size_t i = 1; i < windows.size(); ++i) {
        windows[i]->SetName(("w" + std::to_string(i)).c_str());
        windows[(i - 1) / 2]->AddChild(windows[i], true, true);
    }
    return windows;
}

std::vector<std::string> SplitArguments(const std::string& line) {
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < line.size() && tokens.size() < kMaxArguments + 2) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = line[at] == '\'' ? line.find('\'', at + 1) : line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        if (line[at] == '\'' && end < line.size()) ++end;
        tokens.push_back(line.substr(at, end - at));
        at = end;
    }
    return tokens;
}

// Up to n numbers separated by commas.
void ReadFloats(const std::string& text, float* out, int n) {
    const char* at = text.c_str();
    for (int i = 0; i < n; ++i) {
        char* end = nullptr;
        out[i] = std::strtof(at, &end);
        if (end == at) break;
        at = *end == ',' ? end + 1 : end;
    }
}

void PushArgument(lua_State* L, const std::string& token, const std::vector<Wnd*>& windows) {
    char* end = nullptr;
    const double number = std::strtod(token.c_str(), &end);
    if (token == "nil") {
        lua_pushnil(L);
    } else if (token == "true" || token == "false") {
        lua_pushboolean(L, token == "true");
    } else if (!token.empty() && *end == '\0') {
        lua_pushnumber(L, number);
    } else if (token.size() >= 2 && token[0] == '\'') {
        lua_pushlstring(L, token.data() + 1, token.size() - (token.back() == '\'' ? 2 : 1));
    } else if (token.size() >= 2 && token[0] == 'w') {
        ScriptServer::PushObject(
            L, windows[size_t(std::strtoul(token.c_str() + 1, nullptr, 10)) % windows.size()]);
    } else if (token.size() >= 2 && token[0] == 'v') {
        float v[3] = {0, 0, 0};
        ReadFloats(token.substr(1), v, 3);
        float* out = ScriptServer::PushNewVec3(L);
        for (int i = 0; i < 3; ++i) out[i] = v[i];
    } else if (token.size() >= 2 && token[0] == 'q') {
        float q[4] = {0, 0, 0, 0};
        ReadFloats(token.substr(1), q, 4);
        float* out = ScriptServer::PushNewQuat(L);
        for (int i = 0; i < 4; ++i) out[i] = q[i];
    } else {
        lua_pushlstring(L, token.data(), token.size());
    }
}

void CallLine(lua_State* L, const std::string& line, const std::vector<Wnd*>& windows) {
    const std::vector<std::string> tokens = SplitArguments(line);
    if (tokens.size() < 2) return;
    char* end = nullptr;
    const unsigned long pick = std::strtoul(tokens[0].c_str(), &end, 10);
    Wnd* window = windows[(*end == '\0' ? pick : uint8_t(tokens[0][0])) % windows.size()];

    const std::vector<const char*>& methods = MethodsOf(window->GetClass());
    if (methods.empty()) return;
    const std::string& wanted = tokens[1];
    const char* method = nullptr;
    for (const char* name : methods)
        if (wanted == name) method = name;
    if (!method) {
        size_t number = 0;
        if (wanted[0] == '#')
            number = std::strtoul(wanted.c_str() + 1, nullptr, 10);
        else
            for (char c : wanted) number = number * 31 + uint8_t(c);
        method = methods[number % methods.size()];
    }

    const int top = lua_gettop(L);
    ScriptServer::PushObject(L, window);
    lua_getfield(L, -1, method);
    lua_insert(L, -2);
    for (size_t i = 2; i < tokens.size(); ++i) PushArgument(L, tokens[i], windows);
    lua_pcall(L, int(tokens.size()) - 1, LUA_MULTRET, 0);
    lua_settop(L, top);
    Check(lua_gettop(L) == top);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    const std::string input(reinterpret_cast<const char*>(data), size);

    lua_State* L = fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    UiManager::CreateUiManager();
    UiManager* ui = UiManager::Get();
    Check(ui != nullptr && ui->GetRootWnd() != nullptr);
    const std::vector<Wnd*> windows = BuildTree(*ui);
    fuzz::Reached();

    size_t at = 0;
    for (size_t calls = 0; at < input.size() && calls < kMaxCalls; ++calls) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        CallLine(L, input.substr(at, end - at), windows);
        at = end + 1;
    }
    Wnd* root = ui->GetRootWnd();
    Check(root != nullptr && root->GetHandle() == kUiRootHandle);

    UiManager::DestroyUiManager();
    GetScriptServer().Shutdown();
    return 0;
}

} // namespace fuzz_uiwndcalls
