// The UI drawer's clipped quads: 2,000 textured quads, most of them cut by
// their clip rectangle, through UiDrawer::DrawQuad (clip, resource look-up,
// region mapping, coordinate packing, batch writes) over the recording
// device, against two baselines in the same run that write the same
// vertices into the screen quad batch in a plain loop: one computes them
// (the same clip, mapping and packing written out inline, one known
// texture), one only copies them finished (the floor of the batch writes).
// Target: the drawer within 1.5x of the computing loop.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "UiBenchSupport.h"
#include "text/ScreenQuadBatch.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/UiDrawer.h"
#include "ui/res/UiResourceKinds.h"

namespace {

constexpr int kQuads = 2000;

struct Setup {
    bool ok = false;
    int32_t handle = kyv::kUiNoResource;
    std::vector<kyv::UiRect> rects;
    std::vector<kyv::UiRect> clips;
    // What the drawer writes for the quads, for the baseline.
    std::vector<kyv::ScreenVertex> vertices;
};


// The renderer over the recording device, the screen quad batch, a UI
// manager with one texture resource cut from a quarter of its texture, and
// the quads, once.
Setup& Start() {
    static Setup setup = [] {
        Setup s;
        if (!kyv::bench::StartUiDrawBench()) return s;
        s.handle = kyv::bench::AddUiBenchTexture("bench", 0.25f, 0.25f, 0.75f, 0.75f);
        if (s.handle == kyv::kUiNoResource) return s;
        for (int i = 0; i < kQuads; ++i) {
            const float x = float((i * 37) % 1000), y = float((i * 53) % 740);
            s.rects.push_back(kyv::UiRect{x, y, 48.0f, 24.0f});
            // A window's clip: cuts most quads on one or two sides.
            s.clips.push_back(kyv::UiRect{x + float(i % 13), y - 4.0f + float(i % 7), 40.0f, 24.0f});
        }
        // The drawer's own output, captured once.
        kyv::UiDrawer* drawer = kyv::UiDrawer::Get();
        for (int i = 0; i < kQuads; ++i)
            drawer->DrawQuad(s.clips[size_t(i)], s.handle, 0xFFFFFFFFu, 0, 0, 1, 1, s.rects[size_t(i)]);
        s.vertices = kyv::bench::TakeFrameVertices();
        s.ok = s.vertices.size() == size_t(kQuads) * 4;
        return s;
    }();
    return setup;
}

void BM_DrawerClippedQuads(benchmark::State& state) {
    Setup& s = Start();
    if (!s.ok) {
        state.SkipWithError("no recording device, batch or UI manager");
        return;
    }
    kyv::UiDrawer* drawer = kyv::UiDrawer::Get();
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i)
            drawer->DrawQuad(s.clips[size_t(i)], s.handle, 0xFFFFFFFFu, 0, 0, 1, 1, s.rects[size_t(i)]);
        benchmark::DoNotOptimize(kyv::ScreenQuadBatch_GetWriteIndex());
        kyv::bench::NextFrame(state);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads);
}
BENCHMARK(BM_DrawerClippedQuads)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The drawer's arithmetic written out for one texture: clip, map, pack.
inline uint16_t Pack(float value) {
    const float scaled = std::min(std::max(value * 2048.0f, -32768.0f), 32767.0f);
    return uint16_t(int16_t(scaled));
}

void BM_BaselinePlainClippedQuads(benchmark::State& state) {
    Setup& s = Start();
    if (!s.ok) {
        state.SkipWithError("no recording device, batch or UI manager");
        return;
    }
    const float ru0 = 0.25f, rv0 = 0.25f, du = 0.5f, dv = 0.5f;
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i) {
            const kyv::UiRect& r = s.rects[size_t(i)];
            const kyv::UiRect& c = s.clips[size_t(i)];
            const float left = std::max(r.left, c.left), top = std::max(r.top, c.top);
            const float right = std::min(r.left + r.width, c.left + c.width);
            const float bottom = std::min(r.top + r.height, c.top + c.height);
            if (right < left || bottom < top) continue;
            const float u0 = (left - r.left) / r.width, u1 = 1.0f - (r.left + r.width - right) / r.width;
            const float v0 = (top - r.top) / r.height, v1 = 1.0f - (r.top + r.height - bottom) / r.height;
            kyv::ScreenVertex* quad = kyv::ScreenQuadBatch_AllocQuad();
            if (!quad) break;
            const uint16_t pu0 = Pack(ru0 + du * u0), pu1 = Pack(ru0 + du * u1);
            const uint16_t pv0 = Pack(rv0 + dv * v0), pv1 = Pack(rv0 + dv * v1);
            quad[0] = {left, top, pu0, pv0, 0xFFFFFFFFu};
            quad[1] = {right, top, pu1, pv0, 0xFFFFFFFFu};
            quad[2] = {right, bottom, pu1, pv1, 0xFFFFFFFFu};
            quad[3] = {left, bottom, pu0, pv1, 0xFFFFFFFFu};
        }
        benchmark::DoNotOptimize(kyv::ScreenQuadBatch_GetWriteIndex());
        kyv::bench::NextFrame(state);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads);
}
BENCHMARK(BM_BaselinePlainClippedQuads)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselinePlainQuadWrites(benchmark::State& state) {
    Setup& s = Start();
    if (!s.ok) {
        state.SkipWithError("no recording device, batch or UI manager");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i) {
            kyv::ScreenVertex* quad = kyv::ScreenQuadBatch_AllocQuad();
            if (!quad) break;
            for (int k = 0; k < 4; ++k) quad[k] = s.vertices[size_t(i) * 4 + size_t(k)];
        }
        benchmark::DoNotOptimize(kyv::ScreenQuadBatch_GetWriteIndex());
        kyv::bench::NextFrame(state);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads);
}
BENCHMARK(BM_BaselinePlainQuadWrites)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
