// Push buttons drawn: 500 buttons (25 columns of 20) under a top window,
// each with one texture layer in its normal appearance, every other one
// hovered (its over appearance has no layer of its own and borrows the
// normal one along the fallback chain), drawn through Wnd::Draw over the
// recording device, against a plain loop in the same run that draws the
// same layers with the same rectangles. Set-up checks that both write the
// same vertices.
// Target: the buttons within 1.2x of the plain loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "UiBenchSupport.h"
#include "text/ScreenQuadBatch.h"
#include "ui/UiManager.h"
#include "ui/draw/WndLayer.h"
#include "ui/widgets/ButtonWnd.h"
#include "ui/wnd/Wnd.h"

namespace kyv::bench_buttons {
namespace {

constexpr int kColumns = 25;
constexpr int kRows = 20;
constexpr int kButtons = kColumns * kRows;

struct ButtonsSetup {
    bool ok = false;
    const char* error = "";
    Wnd* top = nullptr;
    WndDrawContext context;
    std::vector<WndLayer*> layers;
    std::vector<LayerDrawRects> rects;
};

void DrawPlain(const ButtonsSetup& s) {
    for (size_t i = 0; i < s.layers.size(); ++i) s.layers[i]->Draw(s.rects[i]);
}

ButtonsSetup& StartButtons() {
    static ButtonsSetup setup = [] {
        ButtonsSetup s;
        s.error = "services, recording device, batch or UI manager";
        if (!bench::StartUiDrawBench()) return s;
        s.error = "texture resource";
        if (bench::AddUiBenchTexture("bench_buttons") == kUiNoResource) return s;
        s.error = "the buttons";
        UiManager* manager = UiManager::Get();
        const UiRect topRect{0, 0, 1024, 768};
        s.context = WndDrawContext{topRect, topRect};
        s.top = manager->GetWnd(manager->CreateUiObj("Wnd", kUiNoHandle, true));
        if (!s.top) return s;
        for (int i = 0; i < kButtons; ++i) {
            auto* button =
                KyvCast<ButtonWnd>(manager->GetWnd(manager->CreateUiObj("ButtonWnd", kUiNoHandle, true)));
            if (!button) return s;
            char name[16];
            std::snprintf(name, sizeof name, "b%d", i);
            button->SetName(name);
            const UiRect rect{float(i % kColumns) * 40.0f + 4.0f, float(i / kColumns) * 38.0f + 2.0f, 36.0f,
                              34.0f};
            button->SetRect(rect);
            if (!s.top->AddChild(button, true, true)) return s;
            auto* layer = static_cast<TextureLayer*>(button->CreateLayer(WndLayer::kTypeTexture));
            if (!layer) return s;
            layer->SetTexture("bench_buttons");
            layer->SetColor(0xFF808080u + uint32_t(i));
            layer->SetRect(UiRect{0, 0, rect.width, rect.height});
            button->GetLayerList(ButtonWnd::kNormal)->push_back(layer);
            if (i % 2) button->OnMouseIn(rect.left + 1.0f, rect.top + 1.0f, 0);
            if (button->GetAppearance() != (i % 2 ? ButtonWnd::kOverroled : ButtonWnd::kNormal)) return s;
            LayerDrawRects rects;
            rects.rect = UiRect{rect.left, rect.top, rect.width, rect.height};
            rects.clip = rects.rect;
            s.layers.push_back(layer);
            s.rects.push_back(rects);
        }
        s.error = "the plain loop writes other vertices than the buttons";
        ScreenQuadBatch_Upload();
        s.top->Draw(s.context);
        const std::vector<ScreenVertex> drawn = bench::TakeFrameVertices();
        DrawPlain(s);
        const std::vector<ScreenVertex> plain = bench::TakeFrameVertices();
        s.ok = !drawn.empty() && plain.size() == drawn.size() &&
               std::memcmp(plain.data(), drawn.data(), plain.size() * sizeof(ScreenVertex)) == 0;
        return s;
    }();
    return setup;
}

void BM_ButtonsDraw(benchmark::State& state) {
    ButtonsSetup& s = StartButtons();
    kyv::bench::RunDrawFrames(state, s.ok, s.error, kButtons, [&] { s.top->Draw(s.context); });
}
BENCHMARK(BM_ButtonsDraw)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselineButtonLayerCalls(benchmark::State& state) {
    ButtonsSetup& s = StartButtons();
    kyv::bench::RunDrawFrames(state, s.ok, s.error, kButtons, [&] { DrawPlain(s); });
}
BENCHMARK(BM_BaselineButtonLayerCalls)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
} // namespace kyv::bench_buttons
