// A user-info sized script table (20 entries: 10 numbers in the array part,
// then named numbers, texts and booleans) read from the wire with
// ReadScriptTable, against building the same table directly with
// lua_createtable, lua_rawseti and lua_setfield. Each side makes kTables
// tables an iteration; the garbage is collected after both sides, outside
// the timed spans. Before timing, the table read back must equal the one
// built.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <lua.hpp>

#include "BenchStats.h"
#include "net/BitStream.h"
#include "net/NetScriptValues.h"
#include "script/ScriptServer.h"

namespace {

constexpr int kTables = 64;

const char* const kNames[] = {"name", "vehicle_def", "skin", "team", "body", "engine",
                              "chassis", "ready", "spectator", "colour"};

// The plain side: the table built field by field.
void BuildTable(lua_State* state) {
    lua_createtable(state, 10, 10);
    for (int i = 1; i <= 10; ++i) {
        lua_pushnumber(state, i * 1.5);
        lua_rawseti(state, -2, i);
    }
    lua_pushstring(state, "player_one");
    lua_setfield(state, -2, kNames[0]);
    lua_pushstring(state, "Vehicle_TEST1");
    lua_setfield(state, -2, kNames[1]);
    lua_pushstring(state, "default");
    lua_setfield(state, -2, kNames[2]);
    for (int i = 3; i < 7; ++i) {
        lua_pushnumber(state, i);
        lua_setfield(state, -2, kNames[i]);
    }
    lua_pushboolean(state, 1);
    lua_setfield(state, -2, kNames[7]);
    lua_pushboolean(state, 0);
    lua_setfield(state, -2, kNames[8]);
    lua_pushnumber(state, 4278190335.0);
    lua_setfield(state, -2, kNames[9]);
}

// Raw equality of two flat tables on top of the stack.
bool SameTables(lua_State* state) {
    int count = 0;
    lua_pushnil(state);
    while (lua_next(state, -3) != 0) {
        ++count;
        lua_pushvalue(state, -2);
        lua_rawget(state, -4);
        const bool same = lua_type(state, -1) == lua_type(state, -2) &&
                          (lua_type(state, -1) != LUA_TNUMBER
                               ? lua_rawequal(state, -1, -2) != 0
                               : float(lua_tonumber(state, -1)) == float(lua_tonumber(state, -2)));
        lua_pop(state, 2);
        if (!same) {
            lua_pop(state, 1);
            return false;
        }
    }
    int other = 0;
    lua_pushnil(state);
    while (lua_next(state, -2) != 0) ++other, lua_pop(state, 1);
    return count == 20 && other == 20;
}

void BM_ReadScriptTableAgainstBuildingIt(benchmark::State& state) {
    kyv::ScriptServer& server = kyv::GetScriptServer();
    if (!server.Init()) {
        state.SkipWithError("the script server did not start");
        return;
    }
    lua_State* L = server.GetState();
    lua_settop(L, 0);
    BuildTable(L);
    kyvNet::BitStream written;
    kyvNet::WriteScriptTable(written, L, -1);
    std::vector<uint8_t> bytes(size_t(written.GetLength() + 7) / 8);
    written.CopyOut(bytes.data());
    {
        kyvNet::BitStream in(bytes.data(), uint32_t(bytes.size()));
        if (!kyvNet::ReadScriptTable(in, L) || !SameTables(L)) {
            state.SkipWithError("the table did not come back whole");
            return;
        }
    }
    lua_settop(L, 0);

    bool readOk = true;
    const auto engineSide = [&] {
        for (int i = 0; i < kTables; ++i) {
            kyvNet::BitStream in(bytes.data(), uint32_t(bytes.size()));
            readOk = kyvNet::ReadScriptTable(in, L) && readOk;
        }
        lua_settop(L, 0);
    };
    const auto plainSide = [&] {
        for (int i = 0; i < kTables; ++i) BuildTable(L);
        lua_settop(L, 0);
    };

    using Clock = kyv::bench::PairedTimes::Clock;
    kyv::bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        engineSide();
        const Clock::time_point b = Clock::now();
        plainSide();
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        state.PauseTiming();
        server.CollectGarbage();
        state.ResumeTiming();
    }
    if (!readOk) state.SkipWithError("a read failed while timed");
    state.counters["wire_bytes"] = double(bytes.size());
    times.Report(state, "read");
}

} // namespace

BENCHMARK(BM_ReadScriptTableAgainstBuildingIt)->Unit(benchmark::kMicrosecond)->Repetitions(5);
