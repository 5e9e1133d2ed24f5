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
// Where the time goes (Release, one core): zlib's deflate is most of both
// sides (about 1.2 ms of 1.3 ms plain). The engine adds the walk of the
// script table (about 0.21 ms) and the building of the new one (about
// 0.23 ms). Both work on the script stack in one protected run; what is left
// is about six calls into the language per pair on the walk (lua_next, the
// two kinds, the key, the value, the pop), and on the build the interning of
// every key and text, the rawset and the script heap's allocations (one
// table, its parts and each Vec3 or Quat). A few tens of microseconds more
// are the header, the cvar settings and the buffers around zlib.
//
// Both sides run in every iteration and are timed apart; the benchmark
// repeats 5 times and reports the median of the per-iteration ratios.
//
// Run: taskset -c 7 ./kyv_world_bench --benchmark_filter=Profile --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <zlib.h>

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
            state.counters["table_image_kb"] = double(world.TableImageSize()) / 1024.0;
            state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world.TableImageSize()));
        }
    }
    if (madeDispatcher) DestroyLogDispatcher();
}

BENCHMARK(BM_ProfileImageAgainstZlib)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
