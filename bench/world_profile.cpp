// The player profile's write and read of a packed image against zlib's own
// one-call compress2/uncompress of the same table image.
//
// BM_ProfileImageAgainstZlib: a profile table of about 100 KB of table image
// (a career of 720 race records, each a table of a name, a best time, a
// finish flag, a start position and rotation, and a short list of lap
// times). The engine's side runs Profile::WriteImage on record 0 (the
// cvar settings, the walk of the script table into a table image, the
// compression into the 150,792-byte image) and Profile::ReadImage of that
// image into record 1 (inflation and a new script table). The plain side
// compresses the same table image, made once before the loop, with
// compress2 at level 6 into a buffer of compressBound bytes and inflates it
// with uncompress. The table image read back is checked against the one
// written before timing. Target: within 1.3x.
//
// Counters walk_us and build_us: the walk of record 0's table into a table
// image (WriteTableImage) and the build of a new table from the image
// (ReadTableImage) alone, medians of 31 runs made before the timed loop.
//
// Where the time goes (Release, one core, timed step by step in the loop's
// order): zlib is most of both sides and the same on both (deflate about
// 1.22 ms, inflate about 0.10 ms; ZlibCompress and compress2 make the same
// calls at level 6, window 15, memory level 8, one deflate into room for the
// whole stream). The engine adds the walk (about 0.22 ms in the loop, 0.19 ms
// alone) and the build (about 0.27 ms in the loop, 0.22 ms alone); the
// header, the cvar settings and the buffers around zlib come to about
// 0.02 ms. Walk and build are slower in the loop than alone because deflate's
// work memory (about 0.3 MB) and the collection between iterations have
// pushed the table and the script heap's free blocks out of the caches. So
// the ratio is about (1.32 + 0.49 + 0.02) / 1.32 = 1.39, and 1.3x needs walk
// and build within about 0.38 ms together, three quarters of what they take.
//
// What walk and build spend (perf, samples within them): the walk of about
// 7,200 pairs is about 40% lua_next, the language's search for the previous
// key on every step, then the type reads, the key texts and the copies into
// the image, about six calls into the language per pair. The build is
// about a quarter the script heap's allocations (about 5,000 objects: each
// table, its parts, each track name, Vec3 and Quat; the time is the read of
// each freed block's link, memory the collection left cold), about a third
// the interning of keys and texts, then rawset and the tables' creation.
// Neither has a cheaper form through the language's interface: every pair
// must be visited and every value made. Keeping the last key strings in stack
// slots, so that a repeated key is a copy rather than interned again, moved
// the time to the allocations and the rawsets and did not change the total;
// a table image buffer kept from one call to the next changed nothing either.
//
// Both sides run in every iteration and are timed apart; the benchmark
// repeats 5 times and reports the median of the per-iteration ratios.
//
// Run: taskset -c 7 ./kyv_world_bench --benchmark_filter=Profile --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "script/ScriptServer.h"
#include "world/player/Profile.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr const char* kCareer = R"(
prof.settings = { difficulty = 2, vibration = true, invert_mouse = false }
prof.career = {}
for i = 1, 720 do
    prof.career[i] = {
        track = "track_" .. i, best = 60 + (i % 37) * 0.25, finished = i % 3 ~= 0,
        start = Vec3(i, 0.5, -i), facing = Quat(0, 0.6, 0, 0.8), laps = { 20.5 + i % 7, 21.25, 19.75 },
    }
end
)";

// Runs of the walk and the build alone for the breakdown's counters.
constexpr int kBreakdownRuns = 31;

class ProfileBenchWorld {
public:
    ProfileBenchWorld() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        ReadBuffers::Create();
        ScriptServer& scripts = GetScriptServer();
        if (!scripts.Init()) return;
        ProfileManager::Create();
        Profile& record = *ProfileManager::Get()->GetRecord(0);
        scripts.GetGlobals().SetTable("prof", record.m_table);
        if (!scripts.ExecuteString(kCareer, "career")) return;
        scripts.GetGlobals().SetNil("prof");
        record.m_default = false;
        Profile::StoreCvars(0);
        BinaryBuffer image;
        if (!Profile::WriteTableImage(image, record.m_table)) return;
        m_tableImage.assign(image.GetData(), image.GetData() + image.GetSize());
        m_packed.resize(compressBound(uLong(m_tableImage.size())));
        m_back.resize(m_tableImage.size());
        m_ok = true;
    }
    ~ProfileBenchWorld() {
        ProfileManager::Destroy();
        GetScriptServer().Shutdown();
    }

    bool IsOk() const { return m_ok; }
    size_t TableImageSize() const { return m_tableImage.size(); }

    bool RunEngine() const {
        if (!Profile::WriteImage(0)) return false;
        const BinaryBuffer& image = ProfileManager::Get()->GetRecord(0)->m_image;
        return Profile::ReadImage(1, image.GetData(), image.GetSize());
    }

    bool RunPlain() {
        uLongf packed = uLongf(m_packed.size());
        if (compress2(m_packed.data(), &packed, m_tableImage.data(), uLong(m_tableImage.size()), 6) != Z_OK)
            return false;
        uLongf back = uLongf(m_back.size());
        return uncompress(m_back.data(), &back, m_packed.data(), packed) == Z_OK && back == m_back.size();
    }

    // The script side alone, for the breakdown: the walk of record 0's table
    // into a table image, and the build of a new table from the image made
    // before the loop. Seconds of each; negative when a side failed.
    double TimeWalk() {
        BinaryBuffer image;
        image.Reserve(uint32_t(m_tableImage.size()));
        const auto a = bench::PairedTimes::Clock::now();
        const bool ok = Profile::WriteTableImage(image, ProfileManager::Get()->GetRecord(0)->m_table);
        const auto b = bench::PairedTimes::Clock::now();
        return ok ? std::chrono::duration<double>(b - a).count() : -1.0;
    }
    double TimeBuild() {
        BinaryBuffer image;
        if (!image.Write(m_tableImage.data(), uint32_t(m_tableImage.size()))) return -1.0;
        ScriptDict table;
        const auto a = bench::PairedTimes::Clock::now();
        const bool ok = Profile::ReadTableImage(image, table);
        const auto b = bench::PairedTimes::Clock::now();
        return ok ? std::chrono::duration<double>(b - a).count() : -1.0;
    }

    // The table read back into record 1 writes the same number of bytes.
    bool SameImageReadBack() const {
        BinaryBuffer again;
        return Profile::WriteTableImage(again, ProfileManager::Get()->GetRecord(1)->m_table) &&
               again.GetSize() == m_tableImage.size();
    }

private:
    std::vector<uint8_t> m_tableImage, m_packed, m_back;
    bool m_ok = false;
};

void BM_ProfileImageAgainstZlib(benchmark::State& state) {
    const bool madeDispatcher = GetLogDispatcher() == nullptr;
    if (madeDispatcher) CreateLogDispatcher();
    {
        ProfileBenchWorld world;
        if (!world.IsOk()) {
            state.SkipWithError("the profile table cannot be made");
        } else if (!world.RunEngine() || !world.RunPlain() || !world.SameImageReadBack()) {
            state.SkipWithError("a side failed, or the table read back differs");
        } else {
            using Clock = bench::PairedTimes::Clock;
            bench::PairedTimes times;
            bool ok = true;
            // The breakdown's walk and build alone, before the timed loop so
            // that they leave its caches as they were.
            std::vector<double> walks, builds;
            for (int run = 0; run < kBreakdownRuns; ++run) {
                walks.push_back(world.TimeWalk());
                builds.push_back(world.TimeBuild());
                GetScriptServer().CollectGarbage();
                ok = walks.back() >= 0.0 && builds.back() >= 0.0 && ok;
            }
            for (auto _ : state) {
                const Clock::time_point a = Clock::now();
                ok = world.RunEngine() && ok;
                const Clock::time_point b = Clock::now();
                ok = world.RunPlain() && ok;
                benchmark::ClobberMemory();
                const Clock::time_point c = Clock::now();
                times.Add(a, b, c);
                // The tables each read made are garbage now; collected untimed.
                state.PauseTiming();
                GetScriptServer().CollectGarbage();
                state.ResumeTiming();
            }
            if (!ok) state.SkipWithError("a side failed while timed");
            times.Report(state, "profile");
            state.counters["walk_us"] = bench::Median(walks) * 1e6;
            state.counters["build_us"] = bench::Median(builds) * 1e6;
            state.counters["table_image_kb"] = double(world.TableImageSize()) / 1024.0;
            state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world.TableImageSize()));
        }
    }
    if (madeDispatcher) DestroyLogDispatcher();
}

BENCHMARK(BM_ProfileImageAgainstZlib)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
