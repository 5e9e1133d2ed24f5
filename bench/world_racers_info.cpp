// The GetRacersInfo native against a plain C function building the same
// tables with lua_createtable and lua_setfield.
//
// BM_RacersInfoAgainstPlainLua: sixteen racing slots (names, places, scores,
// colours, bots 8 to 15) in a game logic, with a rules object that gives the
// base rules' answers. Both sides are called from Lua, 20 calls in one
// protected call each: the engine's side through the script server's native
// dispatch, the plain side as a bare C function over a prepared array of the
// same values. The two results are compared field by field before the timed
// loop. Target: within 1.3x.
//
// Both sides run in every iteration, in alternating order, and are timed
// apart; the garbage of both is collected after them, outside the timing. The benchmark repeats 5 times
// and reports the median of the per-iteration ratios.
//
// Run: taskset -c 7 ./kyv_world_bench --benchmark_filter=RacersInfo
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <string>

#include "BenchStats.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "script/ScriptServer.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/script/ScriptNatives.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int32_t kCallsPerSide = 20;

class BaseRules final : public RulesStatus {
public:
    int32_t GetStatusWord() const override { return 0; }
};

// One racer's fields as the plain side keeps them.
struct PlainRacer {
    int32_t racerId, vehicleId, place;
    float score;
    std::string nickName;
    uint32_t color;
    bool isBot;
    float timerVal;
    bool infected, finished, flagHolder;
};

PlainRacer g_plainRacers[PlayerSlots::kSlotCount];

int PlainRacersInfo(lua_State* L) {
    lua_createtable(L, PlayerSlots::kSlotCount, 0);
    for (int32_t i = 0; i < PlayerSlots::kSlotCount; ++i) {
        const PlainRacer& r = g_plainRacers[i];
        lua_createtable(L, 0, 11);
        lua_pushnumber(L, r.racerId);
        lua_setfield(L, -2, "racerId");
        lua_pushnumber(L, r.vehicleId);
        lua_setfield(L, -2, "vehicleId");
        lua_pushnumber(L, r.place);
        lua_setfield(L, -2, "place");
        lua_pushnumber(L, r.score);
        lua_setfield(L, -2, "score");
        lua_pushstring(L, r.nickName.c_str());
        lua_setfield(L, -2, "nickName");
        lua_pushnumber(L, double(int32_t(r.color)));
        lua_setfield(L, -2, "color");
        lua_pushboolean(L, r.isBot);
        lua_setfield(L, -2, "isBot");
        lua_pushnumber(L, r.timerVal);
        lua_setfield(L, -2, "timerVal");
        lua_pushboolean(L, r.infected);
        lua_setfield(L, -2, "infected");
        lua_pushboolean(L, r.finished);
        lua_setfield(L, -2, "finished");
        lua_pushboolean(L, r.flagHolder);
        lua_setfield(L, -2, "flagHolder");
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

constexpr char kBenchScript[] = R"(
function engineSide(n) for i = 1, n do GetRacersInfo() end end
function plainSide(n) for i = 1, n do PlainRacersInfo() end end
function sameRacers()
  local a, b = GetRacersInfo(), PlainRacersInfo()
  if #a ~= 16 or #b ~= 16 then return false end
  for i = 1, 16 do
    local n = 0
    for k, v in pairs(a[i]) do
      if b[i][k] ~= v then return false end
      n = n + 1
    end
    for _ in pairs(b[i]) do n = n - 1 end
    if n ~= 0 then return false end
  end
  return true
end
)";

// Calls the global function with the number, protected; false on an error.
bool CallSide(lua_State* L, const char* function, int32_t count) {
    lua_getglobal(L, function);
    lua_pushnumber(L, count);
    if (ScriptServer::ProtectedCall(L, 1, 0, 0) != 0) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

class RacersBenchWorld {
public:
    RacersBenchWorld() {
        CloseCvarRegistration();
        ScriptServer& scripts = GetScriptServer();
        if (!scripts.Init()) return;
        GameScriptNatives::Register();
        lua_State* L = scripts.GetState();
        lua_register(L, "PlainRacersInfo", &PlainRacersInfo);
        if (!scripts.ExecuteString(kBenchScript, "bench")) return;
        SetGameLogic(&m_logic);
        InstallRulesStatus(&m_rules);
        PlayerSlots& players = m_logic.GetPlayers();
        for (int32_t i = 0; i < PlayerSlots::kSlotCount; ++i) {
            const std::string name = "racer_" + std::to_string(i);
            players.SetPlayerSlot(i, name.c_str(), false);
            PlayerSlot& slot = players.GetSlot(i);
            slot.m_entity = EntityId(1000 + i);
            slot.m_place = i + 1;
            slot.m_score = 2.5f * float(i);
            slot.m_color = 0xFF000000u | uint32_t(i * 0x101010);
            g_plainRacers[i] = {i,
                                slot.m_entity.value,
                                slot.m_place,
                                slot.m_score,
                                name,
                                slot.m_color,
                                slot.m_bot,
                                m_rules.GetRacerTimerValue(i),
                                m_rules.IsRacerInfected(i),
                                m_rules.IsRacerFinished(i),
                                i == m_rules.GetFlagHolderRacer()};
        }
        m_ok = true;
    }
    ~RacersBenchWorld() {
        InstallRulesStatus(nullptr);
        SetGameLogic(nullptr);
        if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
    }

    bool IsOk() const { return m_ok; }
    bool Same() const {
        lua_State* L = GetScriptServer().GetState();
        lua_getglobal(L, "sameRacers");
        if (ScriptServer::ProtectedCall(L, 0, 1, 0) != 0) {
            lua_pop(L, 1);
            return false;
        }
        const bool same = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return same;
    }

private:
    GameLogic m_logic;
    BaseRules m_rules;
    bool m_ok = false;
};

void BM_RacersInfoAgainstPlainLua(benchmark::State& state) {
    const bool madeDispatcher = GetLogDispatcher() == nullptr;
    if (madeDispatcher) CreateLogDispatcher();
    {
        RacersBenchWorld world;
        if (!world.IsOk()) {
            state.SkipWithError("the bench world cannot be made");
        } else if (!world.Same()) {
            state.SkipWithError("the two sides built different tables");
        } else {
            ScriptServer& scripts = GetScriptServer();
            lua_State* L = scripts.GetState();
            using Clock = bench::PairedTimes::Clock;
            bench::PairedTimes times;
            bool ok = true;
            bool engineFirst = true;
            for (auto _ : state) {
                // The side that runs second meets the first one's garbage:
                // the order alternates.
                const char* first = engineFirst ? "engineSide" : "plainSide";
                const char* second = engineFirst ? "plainSide" : "engineSide";
                const Clock::time_point a = Clock::now();
                ok = CallSide(L, first, kCallsPerSide) && ok;
                const Clock::time_point b = Clock::now();
                ok = CallSide(L, second, kCallsPerSide) && ok;
                const Clock::time_point c = Clock::now();
                if (engineFirst)
                    times.Add(a, b, c);
                else
                    times.Add(a, a + (c - b), c);
                engineFirst = !engineFirst;
                state.PauseTiming();
                scripts.CollectGarbage();
                state.ResumeTiming();
            }
            if (!ok) state.SkipWithError("a call failed");
            times.Report(state, "natives");
            state.SetItemsProcessed(int64_t(state.iterations()) * kCallsPerSide * PlayerSlots::kSlotCount);
        }
    }
    if (madeDispatcher) DestroyLogDispatcher();
}

BENCHMARK(BM_RacersInfoAgainstPlainLua)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
