// Pass list sorting against std::sort of the same indices with the same
// comparison: by key (opacity, stable) and by distance (transparency, stable;
// land details, unstable), for a typical opacity list (1,536 objects) and a
// full frame (8,192). Each iteration sorts a fresh copy of the submitted list.
// Target: at 1,536 objects SortPassList within 1.2x of std::sort, by key and
// by distance (medians of 5 repetitions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "render/PassSort.h"

namespace {

using kyv::rend::PassSortSource;
using kyv::rend::SortKey;

struct Frame {
    std::vector<SortKey> keys;
    std::vector<float> distances;
    std::vector<uint8_t> wraps;
    std::vector<uint16_t> submitted;

    explicit Frame(uint32_t count) {
        std::mt19937 random(count);
        // A scene's spread: 200 geometries, 40 techniques, 300 materials,
        // a few wrap blocks; distances up to 500 units.
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t material = (uint64_t(random() % 300) << 44) | (random() % 7);
            keys.push_back({uint32_t(random() % 200), uint32_t(random() % 40), uint32_t(material),
                            uint32_t(material >> 32)});
            distances.push_back(float(random() % 500000) / 1000.0f);
            wraps.push_back(uint8_t(random() % 4));
        }
        submitted.resize(count);
        std::iota(submitted.begin(), submitted.end(), uint16_t(0));
        std::shuffle(submitted.begin(), submitted.end(), random);
    }
    PassSortSource Source() const { return {keys.data(), distances.data(), wraps.data()}; }
};

const Frame& FrameOf(uint32_t count) {
    static const Frame small(1536), large(8192);
    return count == 1536 ? small : large;
}

void BM_SortPassListByKey(benchmark::State& state) {
    const Frame& frame = FrameOf(uint32_t(state.range(0)));
    std::vector<uint16_t> list;
    for (auto _ : state) {
        list = frame.submitted;
        kyv::rend::SortPassList(list.data(), uint32_t(list.size()), 5, frame.Source());
        benchmark::DoNotOptimize(list.data());
    }
}

void BM_StdSortByKey(benchmark::State& state) {
    const Frame& frame = FrameOf(uint32_t(state.range(0)));
    const SortKey* keys = frame.keys.data();
    const uint8_t* wraps = frame.wraps.data();
    std::vector<uint16_t> list;
    for (auto _ : state) {
        list = frame.submitted;
        std::sort(list.begin(), list.end(), [keys, wraps](uint16_t a, uint16_t b) {
            const SortKey& ka = keys[a];
            const SortKey& kb = keys[b];
            if (ka.geometry != kb.geometry) return ka.geometry < kb.geometry;
            if (ka.technique != kb.technique) return ka.technique < kb.technique;
            const uint64_t ma = (uint64_t(ka.keyHigh) << 32) | ka.keyLow;
            const uint64_t mb = (uint64_t(kb.keyHigh) << 32) | kb.keyLow;
            if (ma != mb) return ma < mb;
            return wraps[a] < wraps[b];
        });
        benchmark::DoNotOptimize(list.data());
    }
}

template <uint32_t kPass> void BM_SortPassListByDistance(benchmark::State& state) {
    const Frame& frame = FrameOf(uint32_t(state.range(0)));
    std::vector<uint16_t> list;
    for (auto _ : state) {
        list = frame.submitted;
        kyv::rend::SortPassList(list.data(), uint32_t(list.size()), kPass, frame.Source());
        benchmark::DoNotOptimize(list.data());
    }
}

void BM_StdSortByDistance(benchmark::State& state) {
    const Frame& frame = FrameOf(uint32_t(state.range(0)));
    const float* distances = frame.distances.data();
    std::vector<uint16_t> list;
    for (auto _ : state) {
        list = frame.submitted;
        std::sort(list.begin(), list.end(),
                  [distances](uint16_t a, uint16_t b) { return distances[a] > distances[b]; });
        benchmark::DoNotOptimize(list.data());
    }
}

} // namespace

BENCHMARK(BM_SortPassListByKey)->Arg(1536)->Arg(8192)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StdSortByKey)->Arg(1536)->Arg(8192)->Repetitions(5)->ReportAggregatesOnly(true);
// Transparency (stable) and land details (unstable).
BENCHMARK_TEMPLATE(BM_SortPassListByDistance, 11)->Arg(1536)->Arg(8192)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_SortPassListByDistance, 7)->Arg(1536)->Arg(8192)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StdSortByDistance)->Arg(1536)->Arg(8192)->Repetitions(5)->ReportAggregatesOnly(true);
