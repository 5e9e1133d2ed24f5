// The on-foot player's HUD crosshair recorded into the command stream (the
// accuracy, the smoothing, the colours and the twelve 2-D lines between a
// push and a pop of the multisample state) against the same twelve lines
// and state records submitted straight through the debug draw. A pass is
// 128 crosshairs (the debug point array holds 4096 points; each takes 24);
// the stream and the points are emptied between passes, outside the timing.
// Target: DrawCrosshair within 1.2x of the direct submission
// (BM_CrosshairRatio's counter "ratio"; "engine_ns" and "bare_ns" per
// crosshair).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/player/PlayerCharacter.h"
#include "entities/EntityLibraryClasses.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/RenderDevice.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

constexpr int kCrosshairsPerPass = 128;
constexpr int32_t kBenchWidth = 1280;
constexpr int32_t kBenchHeight = 720;

struct BenchLine {
    Vec2 a, b;
    uint32_t colour;
};

class CrosshairScene {
public:
    CrosshairScene() {
        game::InstallEntityLibraryClasses();
        game::InstallCreatureClasses();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(ai::EntityContainer::s_classInfo);
        ai::RegisterGameClasses();
        rend::g_cvarWidth.SetInt(kBenchWidth);
        rend::g_cvarHeight.SetInt(kBenchHeight);
        GetGameTimer().SetGameTime(50.0f);
        GetGameTimer().SetDelta(1.0f / 60.0f);
        player = std::make_unique<game::PlayerCharacter>();
        player->m_meleeMode = false;
        player->m_lastPainTime = -100.0f;
        rend::AllocCommandBuffers();
        // The standing player's crosshair: accuracy 1, ticks at 21 pixels.
        const uint32_t tick = 0x00FFFFFFu | (uint32_t(std::lround(0.8f * 0.7692308f * 255.0f)) << 24);
        const uint32_t centre = 0x00FFFFFFu | (uint32_t(std::lround(0.6f * 0.01f * 255.0f)) << 24);
        const float cx = float(kBenchWidth / 2), cy = float(kBenchHeight / 2), g = 21.0f;
        int n = 0;
        for (float d = 0.0f; d <= 1.0f; d += 1.0f) {
            lines[n++] = {{cx - 2.0f, cy + d}, {cx + 2.0f, cy + d}, centre};
            lines[n++] = {{cx + d, cy - 2.0f}, {cx + d, cy + 2.0f}, centre};
        }
        for (float d = 0.0f; d <= 1.0f; d += 1.0f) {
            lines[n++] = {{cx - g + d, cy - 4.0f}, {cx - g + d, cy + 4.0f}, tick};
            lines[n++] = {{cx + g + d, cy - 4.0f}, {cx + g + d, cy + 4.0f}, tick};
            lines[n++] = {{cx - 4.0f, cy - g + d}, {cx + 4.0f, cy - g + d}, tick};
            lines[n++] = {{cx - 4.0f, cy + g + d}, {cx + 4.0f, cy + g + d}, tick};
        }
    }
    ~CrosshairScene() {
        rend::ReleaseCommandBuffers();
        rend::ResetDebugPoints();
    }
    CrosshairScene(const CrosshairScene&) = delete;
    CrosshairScene& operator=(const CrosshairScene&) = delete;

    void Bare() const {
        rend::PushMsaaState(0);
        for (const BenchLine& line : lines) rend::DebugDrawLine2D(line.a, line.b, line.colour);
        rend::PopMsaaState();
    }
    // An empty stream and point array.
    static void Empty() {
        rend::ReleaseCommandBuffers();
        rend::AllocCommandBuffers();
        rend::ResetDebugPoints();
    }

    std::unique_ptr<game::PlayerCharacter> player;
    BenchLine lines[12];
};

double EnginePass(CrosshairScene& scene) {
    CrosshairScene::Empty();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCrosshairsPerPass; ++i) scene.player->DrawCrosshair();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(rend::GetDebugPointCount());
    return std::chrono::duration<double>(end - start).count();
}

double BarePass(CrosshairScene& scene) {
    CrosshairScene::Empty();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCrosshairsPerPass; ++i) scene.Bare();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(rend::GetDebugPointCount());
    return std::chrono::duration<double>(end - start).count();
}

// The records and points one side leaves for one crosshair.
struct Recorded {
    std::vector<uint32_t> opcodes;
    std::vector<uintptr_t> colours; // the line records' colours, the state records' values
    std::vector<rend::DebugPoint> points;
};
template <class Draw> Recorded RecordOne(Draw draw) {
    CrosshairScene::Empty();
    draw();
    Recorded out;
    const rend::CommandStreamStats stats = rend::GetCommandStreamStats();
    for (uint32_t i = 0; i < stats.writeCount; ++i) {
        out.opcodes.push_back(stats.writeCommands[i].opcode);
        out.colours.push_back(stats.writeCommands[i].p2);
    }
    out.points.assign(rend::GetDebugPoints(), rend::GetDebugPoints() + rend::GetDebugPointCount());
    return out;
}

void BM_CrosshairRatio(benchmark::State& state) {
    CrosshairScene scene;
    // Both record the same lines, or the comparison means nothing.
    const Recorded engine = RecordOne([&] { scene.player->DrawCrosshair(); });
    const Recorded bare = RecordOne([&] { scene.Bare(); });
    if (engine.opcodes != bare.opcodes || engine.colours != bare.colours || engine.points.size() != bare.points.size() ||
        std::memcmp(engine.points.data(), bare.points.data(), engine.points.size() * sizeof(rend::DebugPoint)) != 0) {
        state.SkipWithError("the two sides record different lines");
        return;
    }
    kyv::bench::RunAlternatingPasses(
        state, double(kCrosshairsPerPass), [&] { return EnginePass(scene); }, [&] { return BarePass(scene); });
}
BENCHMARK(BM_CrosshairRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
