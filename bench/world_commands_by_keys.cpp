// The native GetCommandsByKeys called from a script against the binding
// table's own GetCommandByKeys called directly, both building the same
// result tables.
//
// BM_CommandsByKeysFromScript: the binding table full (its limit is 256
// bindings) over 100 key names: each name alone in control mode 1 and in
// mode 2, and the first 56 names with ctrl in mode 1. One iteration asks 300
// key texts in turn, going round the 156 bound ones (a name alone with mode
// 3 finds two commands, a name with ctrl and mode 1 one). The engine's side is one script function that calls the global
// GetCommandsByKeys for every text of an array, as a menu script does. The
// plain side calls ImpulseManager::GetCommandByKeys for the same texts and
// modes and builds the same array of {cmd, controlMode} tables on the script
// stack. Before timing, the two sides' answers are compared for every text.
// Target: within 1.3x.
//
// Both sides run in every iteration and are timed apart; the tables made are
// collected untimed. The benchmark repeats 5 times and reports the median of
// the per-iteration ratios.
//
// Run: taskset -c 7 ./kyv_world_bench --benchmark_filter=CommandsByKeys --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "core/Cvar.h"
#include "core/ImpulseManager.h"
#include "core/Log.h"
#include "script/ScriptServer.h"
#include "world/script/ScriptNatives.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr uint32_t kKeyNames = 100;
constexpr uint32_t kCtrlNames = ImpulseManager::kMaxBindings - 2 * kKeyNames;
constexpr uint32_t kAsked = 300;

constexpr const char* kAskAll = R"(
function AskCommandsByKeys(texts, modes)
    local found = 0
    for i = 1, #texts do
        found = found + #GetCommandsByKeys(texts[i], modes[i])
    end
    return found
end
)";

// Pushes the answer as the native does: an array of {cmd, controlMode}.
void PushCommandEntries(lua_State* L, const std::vector<BoundCommand>& found) {
    lua_createtable(L, int(found.size()), 0);
    int n = 0;
    for (const BoundCommand& entry : found) {
        lua_createtable(L, 0, 2);
        lua_pushlstring(L, entry.m_command.c_str(), entry.m_command.Length());
        lua_setfield(L, -2, "cmd");
        lua_pushnumber(L, lua_Number(entry.m_modeMask));
        lua_setfield(L, -2, "controlMode");
        lua_rawseti(L, -2, ++n);
    }
}

class CommandsByKeysWorld {
public:
    CommandsByKeysWorld() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        ScriptServer& scripts = GetScriptServer();
        if (!scripts.Init()) return;
        GameScriptNatives::Register();
        ImpulseManager* bindings = ImpulseManager::Create();
        if (bindings == nullptr || !scripts.ExecuteString(kAskAll, "ask")) return;

        // The first 100 names of letters and digits that are not modifiers
        // (punctuation names do not all read back from a key text).
        uint32_t nameCount = 0;
        const KeyName* names = GetKeyNames(nameCount);
        std::vector<std::string> keys;
        for (uint32_t i = 0; i < nameCount && keys.size() < kKeyNames; ++i) {
            const uint32_t code = names[i].m_code;
            if (code == 16 || code == 17 || code == 18 || !std::isalnum((unsigned char)names[i].m_name[0]))
                continue;
            if (KeyCodeToName(code) != names[i].m_name) continue; // a second name of a code
            keys.push_back(names[i].m_name);
        }
        if (keys.size() != kKeyNames) return;
        std::vector<std::string> bound;
        std::vector<uint32_t> boundModes;
        for (uint32_t i = 0; i < kKeyNames; ++i) {
            const std::string n = std::to_string(i);
            if (!bindings->Bind(("+act_" + n).c_str(), 1, keys[i].c_str()) ||
                !bindings->Bind(("menu_" + n).c_str(), 2, keys[i].c_str()))
                return;
            bound.push_back(keys[i]);
            boundModes.push_back(3);
            if (i >= kCtrlNames) continue;
            if (!bindings->Bind(("combo_" + n).c_str(), 1, ("ctrl+" + keys[i]).c_str())) return;
            bound.push_back("ctrl+" + keys[i]);
            boundModes.push_back(1);
        }
        if (bindings->GetCount() != ImpulseManager::kMaxBindings) return;
        for (uint32_t i = 0; i < kAsked; ++i) {
            m_texts.push_back(bound[i % bound.size()]);
            m_modes.push_back(boundModes[i % bound.size()]);
        }

        // The script's arrays of texts and modes, kept in the registry.
        lua_State* L = scripts.GetState();
        lua_createtable(L, int(m_texts.size()), 0);
        lua_createtable(L, int(m_modes.size()), 0);
        for (size_t i = 0; i < m_texts.size(); ++i) {
            lua_pushstring(L, m_texts[i].c_str());
            lua_rawseti(L, -3, int(i + 1));
            lua_pushnumber(L, m_modes[i]);
            lua_rawseti(L, -2, int(i + 1));
        }
        m_modesRef = luaL_ref(L, LUA_REGISTRYINDEX);
        m_textsRef = luaL_ref(L, LUA_REGISTRYINDEX);
        m_ok = true;
    }
    ~CommandsByKeysWorld() {
        ImpulseManager::Destroy();
        GetScriptServer().Shutdown();
    }

    bool IsOk() const { return m_ok; }
    size_t QueryCount() const { return m_texts.size(); }

    // The commands found by the script, or -1 when the call failed.
    int64_t RunEngine() const {
        lua_State* L = GetScriptServer().GetState();
        lua_getglobal(L, "AskCommandsByKeys");
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_textsRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_modesRef);
        if (lua_pcall(L, 2, 1, 0) != 0) {
            lua_pop(L, 1);
            return -1;
        }
        const int64_t found = int64_t(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return found;
    }

    int64_t RunPlain() {
        lua_State* L = GetScriptServer().GetState();
        const ImpulseManager* bindings = ImpulseManager::Get();
        int64_t found = 0;
        for (size_t i = 0; i < m_texts.size(); ++i) {
            m_found.clear();
            bindings->GetCommandByKeys(m_texts[i].c_str(), m_modes[i], m_found);
            PushCommandEntries(L, m_found);
            found += int64_t(lua_objlen(L, -1));
            lua_pop(L, 1);
        }
        return found;
    }

    // Both sides answer the same commands for every text.
    bool SameAnswers() {
        lua_State* L = GetScriptServer().GetState();
        const ImpulseManager* bindings = ImpulseManager::Get();
        for (size_t i = 0; i < m_texts.size(); ++i) {
            m_found.clear();
            bindings->GetCommandByKeys(m_texts[i].c_str(), m_modes[i], m_found);
            lua_getglobal(L, "GetCommandsByKeys");
            lua_pushstring(L, m_texts[i].c_str());
            lua_pushnumber(L, m_modes[i]);
            if (lua_pcall(L, 2, 1, 0) != 0 || !lua_istable(L, -1) || lua_objlen(L, -1) != m_found.size()) {
                lua_pop(L, 1);
                return false;
            }
            for (size_t j = 0; j < m_found.size(); ++j) {
                lua_rawgeti(L, -1, int(j + 1));
                lua_getfield(L, -1, "cmd");
                lua_getfield(L, -2, "controlMode");
                const char* command = lua_tostring(L, -2);
                const bool same = command != nullptr && m_found[j].m_command == command &&
                                  uint32_t(lua_tonumber(L, -1)) == m_found[j].m_modeMask;
                lua_pop(L, 3);
                if (!same) {
                    lua_pop(L, 1);
                    return false;
                }
            }
            lua_pop(L, 1);
        }
        return true;
    }

private:
    std::vector<std::string> m_texts;
    std::vector<uint32_t> m_modes;
    std::vector<BoundCommand> m_found;
    int m_textsRef = LUA_NOREF;
    int m_modesRef = LUA_NOREF;
    bool m_ok = false;
};

void BM_CommandsByKeysFromScript(benchmark::State& state) {
    const bool madeDispatcher = GetLogDispatcher() == nullptr;
    if (madeDispatcher) CreateLogDispatcher();
    {
        CommandsByKeysWorld world;
        if (!world.IsOk()) {
            state.SkipWithError("the binding table cannot be made");
        } else if (!world.SameAnswers() || world.RunEngine() != world.RunPlain() || world.RunPlain() <= 0) {
            state.SkipWithError("the two sides answer differently");
        } else {
            using Clock = bench::PairedTimes::Clock;
            bench::PairedTimes times;
            const int64_t expected = world.RunPlain();
            bool ok = true;
            for (auto _ : state) {
                const Clock::time_point a = Clock::now();
                ok = world.RunEngine() == expected && ok;
                const Clock::time_point b = Clock::now();
                ok = world.RunPlain() == expected && ok;
                benchmark::ClobberMemory();
                const Clock::time_point c = Clock::now();
                times.Add(a, b, c);
                state.PauseTiming();
                GetScriptServer().CollectGarbage();
                state.ResumeTiming();
            }
            if (!ok) state.SkipWithError("a side answered differently while timed");
            times.Report(state, "native");
            state.counters["queries"] = double(world.QueryCount());
            state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(world.QueryCount()));
        }
    }
    if (madeDispatcher) DestroyLogDispatcher();
}
BENCHMARK(BM_CommandsByKeysFromScript)->Unit(benchmark::kMicrosecond);

} // namespace
