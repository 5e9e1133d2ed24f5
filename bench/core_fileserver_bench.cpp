// File-server name look-ups: Exists over an index of 100,000 names (and of
// 1,000, which stays in the caches), with the caller's spelling (mixed case,
// '/' separators) normalised on every call.
#include "core/FileServer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {


// Names in sorted order, so the index is sorted as it is filled.
std::string IndexName(int i) {
    char name[96];
    std::snprintf(name, sizeof(name), "textures\\set%03d\\vehicle_part_%05d.dds", i / 1000, i);
    return name;
}

std::string CallerName(int i) {
    char name[96];
    std::snprintf(name, sizeof(name), "Textures/Set%03d/Vehicle_Part_%05d.DDS", i / 1000, i);
    return name;
}

struct Fixture {
    explicit Fixture(int count) : server(std::make_unique<kyv::FileServer>()) {
        const int32_t root = server->AddRoot("/tmp");
        for (int i = 0; i < count; ++i) server->AddIndexEntry(IndexName(i).c_str(), root);
        uint32_t x = 2463534242u;
        for (int i = 0; i < 4096; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            hits.push_back(CallerName(int(x % uint32_t(count))));
            misses.push_back(CallerName(int(x % uint32_t(count))) + ".bak");
        }
    }
    std::unique_ptr<kyv::FileServer> server;
    std::vector<std::string> hits;
    std::vector<std::string> misses;
};

Fixture& GetFixture(int count) {
    if (count == 1000) {
        static Fixture small(1000);
        return small;
    }
    static Fixture large(100000);
    return large;
}

void BM_ExistsHit(benchmark::State& state) {
    Fixture& f = GetFixture(int(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.server->Exists(f.hits[i].c_str()));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExistsHit)->Arg(100000)->Arg(1000);

void BM_ExistsMiss(benchmark::State& state) {
    Fixture& f = GetFixture(int(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.server->Exists(f.misses[i].c_str()));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExistsMiss)->Arg(100000)->Arg(1000);

} // namespace
