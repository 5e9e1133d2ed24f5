// Tag point look-ups over a full index of 512 points (16 name groups of 32,
// e.g. "Hazard7"), against the same work on a sorted std::vector<std::string>
// of the same names: FindRandom against std::equal_range of the prefix and a
// kyv::Rand pick, FindNearby against that range and a loop over the
// positions kept beside the names. Both sides run the same queries in turn
// every iteration. Making the points is not timed.
// Target: each engine side within 1.5x of its plain side (counter
// "median_ratio"; "engine_us" and "plain_us" per iteration). Measured in a
// Release build on one core: FindRandom about 1.0-1.1x, FindNearby about
// 1.27x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "core/Rand.h"
#include "world/entity/TagPoint.h"

namespace {

using namespace kyv;

constexpr int kGroups = 16;
constexpr int kPerGroup = 32;
constexpr int kQueriesPerPass = 4096;
constexpr int kNearbyMax = 16;
constexpr float kNearbyRadius = 60.0f;
const char* const kPrefixes[kGroups] = {"BonusSpawnPoint", "ExplorePoint", "FlagSpawn", "Hazard",
                                        "Ambush",          "Bridge",       "Crate",     "Dune",
                                        "Exit",            "Ford",         "Gate",      "Hill",
                                        "Inlet",           "Jump",         "Keep",      "Lookout"};

// The index of one run and the plain copy of it, made when it starts and
// taken down when it ends.
class TagScene {
public:
    TagScene() {
        ai::TagPoint::ClearIndex();
        struct Named {
            std::string name;
            Vec3 at;
        };
        std::vector<Named> named;
        SRand(5);
        for (int g = 0; g < kGroups; ++g) {
            for (int i = 0; i < kPerGroup; ++i) {
                char text[64];
                std::snprintf(text, sizeof text, "%s%d", kPrefixes[g], i + 1);
                const Vec3 at{float(Rand() % 512) - 256.0f, 0.0f, float(Rand() % 512) - 256.0f};
                auto tag = std::make_unique<ai::TagPoint>();
                tag->m_name = text;
                tag->SetPos(at);
                tags.push_back(std::move(tag));
                named.push_back({text, at});
            }
        }
        ai::TagPoint::SortIndex();
        std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
        for (const Named& n : named) {
            names.push_back(n.name);
            positions.push_back(n.at);
        }
        for (int q = 0; q < kQueriesPerPass; ++q)
            queries.push_back({kPrefixes[Rand() % kGroups],
                               Vec3{float(Rand() % 512) - 256.0f, 0.0f, float(Rand() % 512) - 256.0f}});
    }
    ~TagScene() {
        tags.clear();
        ai::TagPoint::ClearIndex();
    }
    TagScene(const TagScene&) = delete;
    TagScene& operator=(const TagScene&) = delete;

    struct Query {
        const char* prefix;
        Vec3 at;
    };
    std::vector<std::unique_ptr<ai::TagPoint>> tags;
    std::vector<std::string> names;
    std::vector<Vec3> positions;
    std::vector<Query> queries;
};

using Iter = std::vector<std::string>::const_iterator;

std::pair<Iter, Iter> PlainRange(const std::vector<std::string>& names, const char* prefix) {
    const size_t length = std::strlen(prefix);
    struct Less {
        size_t length;
        bool operator()(const std::string& a, const char* b) const {
            return std::strncmp(a.c_str(), b, length) < 0;
        }
        bool operator()(const char* a, const std::string& b) const {
            return std::strncmp(a, b.c_str(), length) < 0;
        }
    };
    return std::equal_range(names.begin(), names.end(), prefix, Less{length});
}

void BM_TagPointFindRandom(benchmark::State& state) {
    const TagScene scene;
    bench::PairedTimes times;
    uintptr_t sink = 0;
    for (auto _ : state) {
        const auto a = bench::PairedTimes::Clock::now();
        for (const TagScene::Query& q : scene.queries) sink += uintptr_t(ai::TagPoint::FindRandom(q.prefix));
        const auto b = bench::PairedTimes::Clock::now();
        for (const TagScene::Query& q : scene.queries) {
            const auto range = PlainRange(scene.names, q.prefix);
            const auto size = range.second - range.first;
            if (size > 0) sink += uintptr_t(&*(range.first + Rand() % size));
        }
        const auto c = bench::PairedTimes::Clock::now();
        times.Add(a, b, c);
    }
    benchmark::DoNotOptimize(sink);
    times.Report(state, "engine");
}
BENCHMARK(BM_TagPointFindRandom)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_TagPointFindNearby(benchmark::State& state) {
    const TagScene scene;
    bench::PairedTimes times;
    int64_t found = 0;
    for (auto _ : state) {
        ai::TagPoint* out[kNearbyMax];
        const Vec3* plainOut[kNearbyMax];
        const auto a = bench::PairedTimes::Clock::now();
        for (const TagScene::Query& q : scene.queries)
            found += ai::TagPoint::FindNearby(out, kNearbyMax, q.prefix, q.at, kNearbyRadius);
        const auto b = bench::PairedTimes::Clock::now();
        const float limit = kNearbyRadius * kNearbyRadius;
        for (const TagScene::Query& q : scene.queries) {
            const auto range = PlainRange(scene.names, q.prefix);
            int count = 0;
            for (auto it = range.first; it != range.second && count < kNearbyMax; ++it) {
                const Vec3& p = scene.positions[size_t(it - scene.names.begin())];
                const Vec3 d = p - q.at;
                if (d.x * d.x + d.y * d.y + d.z * d.z < limit) plainOut[count++] = &p;
            }
            found -= count;
        }
        const auto c = bench::PairedTimes::Clock::now();
        times.Add(a, b, c);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(plainOut);
    }
    if (found != 0) state.SkipWithError("the two sides found different points");
    times.Report(state, "engine");
}
BENCHMARK(BM_TagPointFindNearby)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
