// GameMaterialManager::Find against std::lower_bound over the same sorted
// names: the manager's binary search over its material records should cost
// no more than the plain search over an array of the names (target: 1.2
// times at most). The materials come from a data file of 255 names (the
// limit) in a temporary data folder; every name is looked up once per
// iteration, in a shuffled order, with a miss for every fourth.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "core/FileServer.h"
#include "script/ScriptServer.h"
#include "world/entity/GameMaterial.h"

namespace {

using namespace kyv;

constexpr int32_t kMaterials = 255;

// A data folder holding the materials file, indexed by the file server.
class BenchMaterialData {
public:
    BenchMaterialData() {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) m_cwd = cwd;
        char pattern[] = "/tmp/kyv_bench_materials-XXXXXX";
        if (!mkdtemp(pattern)) return;
        m_root = pattern;
        std::filesystem::create_directories(m_root + "/exe");
        std::filesystem::create_directories(m_root + "/data/GameData/materials");
        std::ofstream(m_root + "/exe/DataSources.txt") << m_root << "/data\n";
        std::ofstream script(m_root + "/data/" + ai::GameMaterialManager::kScriptPath);
        script << "Materials = {}\n"
               << "for i = 1, " << kMaterials << " do\n"
               << "  Materials[string.format('surface_%04d_%s', (i * 7919) % 10000, i % 3 == 0 and 'wet' or 'dry')]"
               << " = { phys = { friction = 0.5 } }\n"
               << "end\n";
        script.close();
        GetFileServer()->SetExecutableFolder((m_root + "/exe").c_str());
        m_ok = GetFileServer()->Init((m_root + "/exe/DataSources.txt").c_str()) && GetScriptServer().Init();
    }
    ~BenchMaterialData() {
        GetScriptServer().Shutdown();
        GetFileServer()->Shutdown();
        if (!m_cwd.empty() && chdir(m_cwd.c_str()) != 0) return;
        if (!m_root.empty()) std::filesystem::remove_all(m_root);
    }
    bool Ok() const { return m_ok; }

private:
    std::string m_root;
    std::string m_cwd;
    bool m_ok = false;
};

void BM_MaterialFindAgainstLowerBound(benchmark::State& state) {
    BenchMaterialData data;
    if (!data.Ok()) {
        state.SkipWithError("the materials file could not be served");
        return;
    }
    ai::GameMaterialManager manager;
    if (!manager.Load() || manager.GetCount() != uint32_t(kMaterials)) {
        state.SkipWithError("the materials did not load");
        return;
    }
    // The plain side: the same names, sorted, as an array of texts.
    std::vector<std::string> owned;
    for (uint32_t i = 0; i < manager.GetCount(); ++i) owned.emplace_back(manager.GetAt(i)->GetName());
    std::vector<const char*> names;
    for (const std::string& name : owned) names.push_back(name.c_str());

    // Queries: every name, and a miss beside every fourth, shuffled.
    std::vector<std::string> queries = owned;
    for (size_t i = 0; i < owned.size(); i += 4) queries.push_back(owned[i] + "x");
    std::shuffle(queries.begin(), queries.end(), std::mt19937(1234));

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        uint32_t engineFound = 0;
        for (const std::string& query : queries) engineFound += manager.Find(query.c_str()) != nullptr;
        benchmark::DoNotOptimize(engineFound);
        const Clock::time_point b = Clock::now();
        uint32_t plainFound = 0;
        for (const std::string& query : queries) {
            const char* key = query.c_str();
            const auto it = std::lower_bound(names.begin(), names.end(), key,
                                             [](const char* name, const char* k) { return std::strcmp(name, k) < 0; });
            plainFound += it != names.end() && std::strcmp(*it, key) == 0;
        }
        benchmark::DoNotOptimize(plainFound);
        const Clock::time_point c = Clock::now();
        if (engineFound != plainFound || engineFound != uint32_t(kMaterials)) {
            state.SkipWithError("the sides found different materials");
            return;
        }
        times.Add(a, b, c);
    }
    times.Report(state, "engine");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(queries.size()));
}
BENCHMARK(BM_MaterialFindAgainstLowerBound)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
