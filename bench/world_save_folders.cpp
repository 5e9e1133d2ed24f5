// The GetSaveFolders native against a plain opendir/readdir/stat walk that
// builds the same entries.
//
// BM_SaveFoldersAgainstPlainWalk: a user folder under a temporary HOME whose
// Saves folder holds 200 save folders, each with its test.sav. The engine's
// side calls GetSaveFolders as the engine calls scripts, protected with the
// collector running: the native's dispatch, the walk, the table of 200 entry
// tables and the collector's share of freeing earlier ones. The plain side
// walks the same folder with opendir/readdir, stats each entry by its full
// path to see that it is a folder, stats its test.sav and appends {name, low
// half, high half} to a vector. The two lists are compared before the timed
// loop. Target: within 1.5x. The native comes out ahead: it takes the folder
// kind from the directory entry where the file system gives it and stats
// test.sav relative to the open folder.
//
// Both sides run in every iteration and are timed apart; the benchmark
// repeats 5 times and reports the median of the per-iteration ratios.
//
// Run: taskset -c 7 ./kyv_world_bench --benchmark_filter=SaveFolders
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "core/UserFolders.h"
#include "script/ScriptServer.h"
#include "world/script/ScriptNatives.h"

namespace {

using namespace kyv;

constexpr int kSaveFolderCount = 200;

struct SaveEntry {
    std::string name;
    int32_t low;
    int32_t high;
    bool operator==(const SaveEntry&) const = default;
    bool operator<(const SaveEntry& other) const { return name < other.name; }
};

// The plain walk: opendir/readdir, a stat of every entry and of its test.sav.
void WalkPlain(const std::string& saves, std::vector<SaveEntry>& out) {
    out.clear();
    DIR* folder = opendir(saves.c_str());
    if (folder == nullptr) return;
    std::string path;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        path = saves + "/" + name;
        if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        path += "/test.sav";
        if (stat(path.c_str(), &info) != 0) continue;
        const uint64_t time = uint64_t(info.st_mtim.tv_sec + 11644473600ll) * 10000000ull +
                              uint64_t(info.st_mtim.tv_nsec) / 100u;
        out.push_back({name, int32_t(uint32_t(time)), int32_t(uint32_t(time >> 32))});
    }
    closedir(folder);
}

// Calls GetSaveFolders as the engine calls scripts (protected, the
// collector running) and leaves its table, or the error, on the stack.
bool CallNative(lua_State* L) {
    lua_getglobal(L, "GetSaveFolders");
    return ScriptServer::ProtectedCall(L, 0, 1, 0) == 0;
}

// The table on top of the stack as entries.
std::vector<SaveEntry> ReadEntries(lua_State* L) {
    std::vector<SaveEntry> entries;
    const int count = int(lua_objlen(L, -1));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        lua_getfield(L, -1, "dirName");
        lua_getfield(L, -2, "lowTime");
        lua_getfield(L, -3, "highTime");
        entries.push_back({lua_tostring(L, -3), int32_t(lua_tonumber(L, -2)), int32_t(lua_tonumber(L, -1))});
        lua_pop(L, 4);
    }
    return entries;
}

// A temporary HOME whose user folder holds the save folders; put back at the end.
class SaveFoldersHome {
public:
    SaveFoldersHome() {
        char pattern[] = "/tmp/kyv_bench_saves_XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        m_root = pattern;
        if (const char* home = getenv("HOME")) m_savedHome = home;
        setenv("HOME", m_root.c_str(), 1);
        InitUserFolders();
        m_saves = std::string(GetUserFolder().c_str()) + "/Saves";
        for (int i = 0; i < kSaveFolderCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "save_%03d", i);
            std::filesystem::create_directories(m_saves + "/" + name);
            std::ofstream(m_saves + "/" + name + "/test.sav") << "save " << i;
        }
        m_ok = true;
    }
    ~SaveFoldersHome() {
        if (m_savedHome)
            setenv("HOME", m_savedHome->c_str(), 1);
        else
            unsetenv("HOME");
        InitUserFolders();
        std::error_code ignored;
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
    }
    bool IsOk() const { return m_ok; }
    const std::string& Saves() const { return m_saves; }

private:
    std::string m_root;
    std::string m_saves;
    std::optional<std::string> m_savedHome;
    bool m_ok = false;
};

void BM_SaveFoldersAgainstPlainWalk(benchmark::State& state) {
    SaveFoldersHome home;
    ScriptServer& scripts = GetScriptServer();
    if (!home.IsOk() || !scripts.Init()) {
        state.SkipWithError("the bench user folder or the script server cannot be made");
        return;
    }
    ai::GameScriptNatives::Register();
    lua_State* L = scripts.GetState();

    const bool called = CallNative(L);
    std::vector<SaveEntry> engine = called ? ReadEntries(L) : std::vector<SaveEntry>();
    lua_pop(L, 1);
    std::vector<SaveEntry> plain;
    WalkPlain(home.Saves(), plain);
    std::sort(engine.begin(), engine.end());
    std::sort(plain.begin(), plain.end());
    if (engine.size() != size_t(kSaveFolderCount) || engine != plain) {
        state.SkipWithError("the two sides listed different save folders");
    } else {
        using Clock = bench::PairedTimes::Clock;
        bench::PairedTimes times;
        for (auto _ : state) {
            const Clock::time_point a = Clock::now();
            CallNative(L);
            lua_pop(L, 1);
            const Clock::time_point b = Clock::now();
            WalkPlain(home.Saves(), plain);
            benchmark::DoNotOptimize(plain.data());
            benchmark::ClobberMemory();
            const Clock::time_point c = Clock::now();
            times.Add(a, b, c);
        }
        times.Report(state, "GetSaveFolders");
        state.SetItemsProcessed(int64_t(state.iterations()) * kSaveFolderCount);
    }
    scripts.Shutdown();
}

BENCHMARK(BM_SaveFoldersAgainstPlainWalk)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
