// Replaying a 500-packet drawing (rectangles, colours, clips, coordinates,
// textures and a text every fifty packets) over the recording device,
// against a baseline in the same run that makes the same drawer and font
// manager calls directly from the same values. The font manager has no
// fonts, so its text call answers at once in both. Target: the replay
// within 1.2x of the direct calls.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "UiBenchSupport.h"
#include "render/CommandStream.h"
#include "text/FontManager.h"
#include "text/ScreenQuadBatch.h"
#include "ui/UiTypes.h"
#include "ui/draw/PacketDrawing.h"
#include "ui/draw/UiDrawer.h"

namespace {

using kyv::PacketDrawing;

constexpr int kGroups = 50; // of ten packets

// Holds one group's values, so that the direct calls draw from the same numbers that were packed
// into the drawing.
struct Item {
    kyv::UiRect rect;
    kyv::UiRect clip;
    uint32_t colour;
    float uv[4];
};

// Both benchmarks share this and skip unless ok is set. The font manager is registered by address,
// so the object must not move.
struct Setup {
    bool ok = false;
    int32_t handle = kyv::kUiNoResource;
    std::vector<Item> items; // one per group
    PacketDrawing drawing;
    kyv::FontManager fonts;
};

// Builds the setup on the first call and returns the same one afterwards, so a failed start is not
// tried again. It lives on the heap and is not freed, which keeps the registered font manager
// valid until the process ends.
Setup& Start() {
    static Setup* setup = [] {
        auto* s = new Setup();
        if (!kyv::bench::StartUiDrawBench()) return s;
        s->handle = kyv::bench::AddUiBenchTexture("packets");
        if (s->handle == kyv::kUiNoResource) return s;
        kyv::SetFontManager(&s->fonts);
        for (int g = 0; g < kGroups; ++g) {
            // Group 5 gets x 185 and y 265; its clip spans 190 to 230 and 261 to 285, so the 48 by
            // 24 rectangle loses 5 units on the left, 3 on the right and 4 at the bottom.
            const float x = float((g * 37) % 1000), y = float((g * 53) % 740);
            const Item item{{x, y, 48.0f, 24.0f},
                            {x + float(g % 13), y - 4.0f, 40.0f, 24.0f},
                            0xFF000000u | uint32_t(g * 0x010203),
                            {0.0f, 0.0f, 0.5f + float(g % 5) * 0.1f, 1.0f}};
            s->items.push_back(item);
            const kyv::Quat rect{item.rect.left, item.rect.top, item.rect.width, item.rect.height};
            const kyv::Quat clip{item.clip.left, item.clip.top, item.clip.width, item.clip.height};
            PacketDrawing& d = s->drawing;
            // The order matters: a texture packet draws with the state set before it, so the four
            // in a group answer to the four DrawQuad calls of the direct loop.
            d.PushQuad(PacketDrawing::kOpRect, rect);
            d.PushUInt(PacketDrawing::kOpColor, item.colour);
            d.PushInt(PacketDrawing::kOpTexture, s->handle);
            d.PushQuad(PacketDrawing::kOpClipRect, clip);
            d.PushInt(PacketDrawing::kOpTexture, s->handle);
            d.PushQuad(PacketDrawing::kOpTextureUV,
                       kyv::Quat{item.uv[0], item.uv[1], item.uv[2], item.uv[3]});
            d.PushInt(PacketDrawing::kOpTexture, s->handle);
            // Either branch adds one packet, which keeps the group at ten. The colour is the one
            // already set; groups 0, 5 and so on up to 45 get the text instead.
            if (g % 5 == 0)
                d.PushText("Packet");
            else
                d.PushUInt(PacketDrawing::kOpColor, item.colour);
            // Opens the clip to the whole screen again for this group's last quad and the next
            // group's first.
            d.PushQuad(PacketDrawing::kOpClipRect, kyv::Quat{0.0f, 0.0f, 1024.0f, 768.0f});
            d.PushInt(PacketDrawing::kOpTexture, s->handle);
        }
        s->ok = s->drawing.GetSize() == uint32_t(kGroups) * 10;
        return s;
    }();
    return *setup;
}

// A new frame of the batch and the command stream, outside the timing.
void NextFrame(benchmark::State& state) {
    state.PauseTiming();
    kyv::ScreenQuadBatch_Upload();
    kyv::rend::SwapCommandBuffers();
    kyv::rend::SwapCommandBuffers();
    state.ResumeTiming();
}

void BM_ReplayPackets(benchmark::State& state) {
    Setup& s = Start();
    if (!s.ok) {
        state.SkipWithError("no recording device, batch or UI manager");
        return;
    }
    kyv::UiDrawer* drawer = kyv::UiDrawer::Get();
    for (auto _ : state) {
        drawer->BeginUiDrawing();
        s.drawing.Draw();
        drawer->EndUiDrawing();
        // Read before NextFrame starts the batch afresh; the index counts vertices, four to a
        // quad.
        state.counters["quads"] = double(kyv::ScreenQuadBatch_GetWriteIndex() / 4);
        NextFrame(state);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kGroups * 10);
}
BENCHMARK(BM_ReplayPackets)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The replay's calls written out: the state lives in locals.
void BM_BaselineDirectCalls(benchmark::State& state) {
    Setup& s = Start();
    if (!s.ok) {
        state.SkipWithError("no recording device, batch or UI manager");
        return;
    }
    kyv::UiDrawer* drawer = kyv::UiDrawer::Get();
    const kyv::UiRect screen{0.0f, 0.0f, 1024.0f, 768.0f};
    for (auto _ : state) {
        drawer->BeginUiDrawing();
        // This one blend entry covers all the groups and stays pushed while text interrupts the
        // drawing, so a single PopBlend after the loop balances it.
        drawer->PushBlend(2);
        for (int g = 0; g < kGroups; ++g) {
            const Item& it = s.items[size_t(g)];
            const uint32_t colour = it.colour;
            drawer->DrawQuad(screen, s.handle, colour, 0.0f, 0.0f, 1.0f, 1.0f, it.rect);
            drawer->DrawQuad(it.clip, s.handle, colour, 0.0f, 0.0f, 1.0f, 1.0f, it.rect);
            drawer->DrawQuad(it.clip, s.handle, colour, it.uv[0], it.uv[1], it.uv[2], it.uv[3], it.rect);
            if (g % 5 == 0) {
                // Text is drawn outside the Begin and End pair, so the pair is closed here and
                // opened again for the fourth quad.
                drawer->EndUiDrawing();
                const kyv::TextRect area{it.rect.left, it.rect.top, it.rect.width, it.rect.height};
                const kyv::TextRect clip{it.clip.left, it.clip.top, it.clip.width, it.clip.height};
                s.fonts.DrawTextInRect("Packet", -1, area, colour, 0, &clip, 0, 0, 0);
                drawer->BeginUiDrawing();
            }
            drawer->DrawQuad(screen, s.handle, colour, it.uv[0], it.uv[1], it.uv[2], it.uv[3], it.rect);
        }
        drawer->PopBlend();
        drawer->EndUiDrawing();
        state.counters["quads"] = double(kyv::ScreenQuadBatch_GetWriteIndex() / 4);
        NextFrame(state);
    }
    // Counted in packets, not in the 200 DrawQuad calls, so that items per second compare directly
    // with the replay.
    state.SetItemsProcessed(int64_t(state.iterations()) * kGroups * 10);
}
BENCHMARK(BM_BaselineDirectCalls)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
