// Texture layers' clipped quads: 2,000 texture layers (each its own
// rectangle, clip, colour and coordinates, most cut by their clip) drawn
// through TextureLayer::Draw (blend check, drawer, resource look-up, clip,
// region mapping, packing, batch writes) over the recording device, against
// two plain loops in the same run that write the same vertices into the
// screen quad batch: one computes them (the same clip, region mapping and
// packing written out inline, one known texture), one copies them
// finished (the floor of the batch writes). Set-up checks that the
// computing loop writes exactly what the layers write.
// Target: the layers within 1.5x of the computing loop.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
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
#include "render/TextureManager.h"
#include "UiBenchSupport.h"
#include "text/ScreenQuadBatch.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/UiDrawer.h"
#include "ui/draw/WndLayer.h"
#include "ui/res/UiResourceKinds.h"

namespace {

using namespace kyv;

constexpr int kLayers = 2000;

struct LayerSetup {
    bool ok = false;
    const char* error = "";
    std::vector<std::unique_ptr<TextureLayer>> layers;
    std::vector<LayerDrawRects> rects;
    UiResourceTexture* resource = nullptr;
    // What the layers write, for the copying loop.
    std::vector<ScreenVertex> vertices;
};


// The drawer's packing: units of 1/2048, clamped, truncated toward zero.
inline uint16_t PackPlain(float value) {
    const float scaled = value * 2048.0f;
    if (!(scaled == scaled)) return 0;
    return uint16_t(int16_t(std::min(std::max(scaled, -32768.0f), 32767.0f)));
}

// The computing loop: the layers' quads with the clip, the region mapping
// and the packing written out inline, the one texture's region read once.
void WriteLayerQuadsPlain(const LayerSetup& s) {
    const UiResourceTexture& res = *s.resource;
    const float ru0 = res.m_u0, rv0 = res.m_v0, du = res.m_u1 - res.m_u0, dv = res.m_v1 - res.m_v0;
    for (int i = 0; i < kLayers; ++i) {
        const TextureLayer& layer = *s.layers[size_t(i)];
        const UiRect& r = s.rects[size_t(i)].rect;
        const UiRect& c = s.rects[size_t(i)].clip;
        const float rRight = r.left + r.width, rBottom = r.top + r.height;
        const float cRight = c.left + c.width, cBottom = c.top + c.height;
        if (r.left > cRight || c.left > rRight || r.top > cBottom || c.top > rBottom) continue;
        const float left = std::max(r.left, c.left), top = std::max(r.top, c.top);
        const float right = std::min(rRight, cRight), bottom = std::min(rBottom, cBottom);
        if (right == left && bottom == top) continue;
        const float su0 = layer.GetU0(), sv0 = layer.GetV0(), su1 = layer.GetU1(), sv1 = layer.GetV1();
        const float perW = 1.0f / r.width, perH = 1.0f / r.height;
        const float u0 = su0 + (left - r.left) * perW * (su1 - su0);
        const float u1 = su1 + (rRight - right) * perW * (su0 - su1);
        const float v0 = sv0 + (top - r.top) * perH * (sv1 - sv0);
        const float v1 = sv1 + (rBottom - bottom) * perH * (sv0 - sv1);
        ScreenVertex* quad = ScreenQuadBatch_AllocQuad();
        if (!quad) break;
        const uint16_t pu0 = PackPlain(ru0 + du * u0), pu1 = PackPlain(ru0 + du * u1);
        const uint16_t pv0 = PackPlain(rv0 + dv * v0), pv1 = PackPlain(rv0 + dv * v1);
        const uint32_t colour = layer.GetColor();
        quad[0] = {left, top, pu0, pv0, colour};
        quad[1] = {right, top, pu1, pv0, colour};
        quad[2] = {right, bottom, pu1, pv1, colour};
        quad[3] = {left, bottom, pu0, pv1, colour};
    }
}

void DrawLayers(const LayerSetup& s) {
    for (int i = 0; i < kLayers; ++i) s.layers[size_t(i)]->Draw(s.rects[size_t(i)]);
}


// The renderer over the recording device, the screen quad batch, a UI
// manager with one texture resource cut from a quarter of its texture, and
// the layers, once.
LayerSetup& StartLayers() {
    static LayerSetup setup = [] {
        LayerSetup s;
        s.error = "services, recording device, batch or UI manager";
        if (!bench::StartUiDrawBench()) return s;
        s.error = "texture resource";
        const int32_t handle = bench::AddUiBenchTexture("bench_layers", 0.25f, 0.25f, 0.75f, 0.75f);
        s.resource = KyvCast<UiResourceTexture>(UiManager::Get()->GetResources()->GetResource(handle));
        if (!s.resource) return s;
        for (int i = 0; i < kLayers; ++i) {
            auto layer = std::make_unique<TextureLayer>();
            layer->SetTexture("bench_layers");
            layer->SetColor(0xFF000000u | uint32_t(i * 2654435761u >> 8));
            layer->SetTextureCoordinates(0.1f, 0.2f, 0.9f - float(i % 5) * 0.1f, 0.8f);
            const float x = float((i * 37) % 1000), y = float((i * 53) % 740);
            layer->SetRect(UiRect{0, 0, 48.0f, 24.0f});
            // The window's clip cuts most layers on one or two sides.
            s.rects.push_back(LayerDrawRects{UiRect{x, y, 48.0f, 24.0f},
                                             UiRect{x + float(i % 13), y - 4.0f + float(i % 7), 40.0f, 24.0f}});
            s.layers.push_back(std::move(layer));
        }
        s.error = "the plain loop writes other vertices than the layers";
        ScreenQuadBatch_Upload();
        DrawLayers(s);
        s.vertices = bench::TakeFrameVertices();
        WriteLayerQuadsPlain(s);
        const std::vector<ScreenVertex> plain = bench::TakeFrameVertices();
        s.ok = s.vertices.size() == size_t(kLayers) * 4 && plain.size() == s.vertices.size() &&
               std::memcmp(plain.data(), s.vertices.data(), plain.size() * sizeof(ScreenVertex)) == 0;
        return s;
    }();
    return setup;
}

// A new frame of the batch, outside the timing.
void NextLayerFrame(benchmark::State& state) {
    state.PauseTiming();
    ScreenQuadBatch_Upload();
    state.ResumeTiming();
}

void BM_TextureLayersClippedQuads(benchmark::State& state) {
    LayerSetup& s = StartLayers();
    if (!s.ok) {
        state.SkipWithError(s.error);
        return;
    }
    for (auto _ : state) {
        DrawLayers(s);
        benchmark::DoNotOptimize(ScreenQuadBatch_GetWriteIndex());
        NextLayerFrame(state);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLayers);
}
BENCHMARK(BM_TextureLayersClippedQuads)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselinePlainLayerQuads(benchmark::State& state) {
    LayerSetup& s = StartLayers();
    if (!s.ok) {
        state.SkipWithError(s.error);
        return;
    }
    for (auto _ : state) {
        WriteLayerQuadsPlain(s);
        benchmark::DoNotOptimize(ScreenQuadBatch_GetWriteIndex());
        NextLayerFrame(state);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLayers);
}
BENCHMARK(BM_BaselinePlainLayerQuads)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselineLayerQuadCopies(benchmark::State& state) {
    LayerSetup& s = StartLayers();
    if (!s.ok) {
        state.SkipWithError(s.error);
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kLayers; ++i) {
            ScreenVertex* quad = ScreenQuadBatch_AllocQuad();
            if (!quad) break;
            for (int k = 0; k < 4; ++k) quad[k] = s.vertices[size_t(i) * 4 + size_t(k)];
        }
        benchmark::DoNotOptimize(ScreenQuadBatch_GetWriteIndex());
        NextLayerFrame(state);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLayers);
}
BENCHMARK(BM_BaselineLayerQuadCopies)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
