// Loading the shader cache: MaterialManager::LoadShaderCache (hash of every
// shader source, cacheMap.dat through Lexan, the SC7 file through the file
// server, every size checked, the name records sorted) against plain read()
// calls of the same files, in one run. Target: within 2x of the plain reads.
//
// The cache is made by the shader tool (translation only, no GL link check)
// over the bundled shaders and 100 generated patterns of 10 techniques with
// defines of their own: 1,998 distinct images plus the two default shaders,
// 2,000 entries.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RenderBenchSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "render/MaterialManager.h"

using namespace kyv;

namespace fs = std::filesystem;

namespace {

constexpr int kPatterns = 100;
constexpr int kTechniques = 10;

// The generated patterns: kPatterns files of kTechniques techniques, each
// with a define of its own, 999 in all.
void WriteBenchFiles(const std::string& data) {
    int n = 0;
    for (int p = 0; p < kPatterns; ++p) {
        std::ofstream mmp(data + "/materials/bench/p" + std::to_string(p) + ".mmp");
        mmp << "vertex XT\nparams 3\n"
            << "param UserParam1_Float4 { float4 perInstance default (0 0 0 0) }\n"
            << "param UserParam0_Float4 { float4 perInstance default (1 1 1 1) }\n"
            << "param DiffuseSampler { sampler { filter Linear } perInstance }\n";
        for (int t = 0; t < kTechniques && n < 999; ++t, ++n)
            mmp << "technique t" << t << " {\n"
                << "  vertex_states { shader rect2d define BENCH_" << n << " }\n"
                << "  pixel_states { shader rect2d define BENCH_" << n << " }\n"
                << "}\n";
    }
}

// <root>/data with the bundled shaders, the generated patterns and the
// tool's cache, made once; empty when the tool failed.
const std::string& BenchRoot() {
    static const std::string root =
        bench::MakeShaderCacheFolder("render_shadercache", "kyv-shadercachebench", &WriteBenchFiles);
    return root;
}

// The files LoadShaderCache reads, as disk paths.
std::vector<std::string> CacheFiles(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root + "/data/shaders"))
        if (e.is_regular_file())
            files.push_back(e.path().string());
    for (const auto& e : fs::directory_iterator(root + "/data/shaders_cache"))
        files.push_back(e.path().string());
    return files;
}

void BM_LoadShaderCache(benchmark::State& state) {
    const std::string& root = BenchRoot();
    if (root.empty()) {
        state.SkipWithError("no cache");
        return;
    }
    rend::MaterialManager* manager = rend::CreateMaterialManager();
    if (manager->Init() == 0 || manager->CacheEntryCount() != 2000) {
        state.SkipWithError("the cache did not load with 2000 entries");
        return;
    }
    for (auto _ : state) {
        const bool ok = manager->LoadShaderCache();
        benchmark::DoNotOptimize(ok);
    }
    state.counters["entries"] = manager->CacheEntryCount();
    manager->Shutdown();
    rend::DestroyMaterialManager();
}
BENCHMARK(BM_LoadShaderCache)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainReadOfTheCacheFiles(benchmark::State& state) {
    const std::string& root = BenchRoot();
    if (root.empty()) {
        state.SkipWithError("no cache");
        return;
    }
    const std::vector<std::string> files = CacheFiles(root);
    std::vector<char> buffer;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const std::string& path : files) {
            const int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0)
                continue;
            const off_t size = lseek(fd, 0, SEEK_END);
            lseek(fd, 0, SEEK_SET);
            buffer.resize(size_t(size));
            const ssize_t got = read(fd, buffer.data(), buffer.size());
            close(fd);
            bytes += got > 0 ? size_t(got) : 0;
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PlainReadOfTheCacheFiles)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
