// A window tree's drawing: 300 windows (a top window, 19 panels of 15
// buttons each) with a texture layer and a text layer apiece, the buttons
// of the outer panels cut by the top window, drawn through Wnd::Draw (the
// walk, the appearance look-up, the rectangle moves and clips, the script
// table checks) over the recording device, against a plain loop in the same
// run that issues the calls those layers make, in the same order with the
// same rectangles (TextureLayer::Draw, TextLayer::DrawText). Set-up checks
// that both write the same vertices.
// Without a font manager the text layers' DrawText ends at once on both
// sides: the text calls are counted, the glyphs are not.
// Target: the tree within 1.3x of the plain loop.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
#include "render/TextureManager.h"
#include "UiBenchSupport.h"
#include "text/ScreenQuadBatch.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/UiDrawer.h"
#include "ui/draw/WndLayer.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/wnd/Wnd.h"

namespace kyv::bench_windraw {
namespace {

constexpr int kPanels = 19;
constexpr int kButtons = 15;
constexpr int kWindows = 1 + kPanels * (1 + kButtons);

// One layer call of the plain loop.
struct LayerCall {
    WndLayer* layer = nullptr;
    LayerDrawRects rects;
    const char* text = nullptr; // text layers
};

struct TreeSetup {
    bool ok = false;
    const char* error = "";
    Wnd* top = nullptr;
    WndDrawContext context;
    std::vector<LayerCall> calls;
};


UiRect Cut(const UiRect& a, const UiRect& b) {
    const float left = std::max(a.left, b.left), top = std::max(a.top, b.top);
    const float right = std::min(a.left + a.width, b.left + b.width);
    const float bottom = std::min(a.top + a.height, b.top + b.height);
    if (right < left || bottom < top) return UiRect{};
    return UiRect{left, top, right - left, bottom - top};
}

// A window under parent with a texture layer over it and a text layer in
// it; the plain loop's calls for its layers (absolute rectangle, clip).
Wnd* AddWindow(TreeSetup& s, Wnd* parent, const UiRect& rect, const UiRect& absolute, const UiRect& clip,
               uint32_t colour) {
    UiManager* manager = UiManager::Get();
    Wnd* window = manager->GetWnd(manager->CreateUiObj("Wnd", kUiNoHandle, true));
    if (!window) return nullptr;
    // Siblings need names of their own.
    char name[24];
    std::snprintf(name, sizeof name, "w%zu", s.calls.size());
    window->SetName(name);
    window->SetRect(rect);
    if (parent && !parent->AddChild(window, true, true)) return nullptr;
    auto* texture = static_cast<TextureLayer*>(window->CreateLayer(WndLayer::kTypeTexture));
    auto* text = static_cast<TextLayer*>(window->CreateLayer(WndLayer::kTypeText));
    if (!texture || !text) return nullptr;
    texture->SetTexture("bench_windraw");
    texture->SetColor(colour);
    texture->SetRect(UiRect{0, 0, rect.width, rect.height});
    text->SetRect(UiRect{4, 2, rect.width - 8, rect.height - 4});
    window->GetLayerList(0)->push_back(texture);
    window->GetLayerList(0)->push_back(text);
    if (!window->SetText("Button", 1, 0)) return nullptr;
    for (WndLayer* layer : {static_cast<WndLayer*>(texture), static_cast<WndLayer*>(text)}) {
        LayerCall call;
        call.layer = layer;
        call.rects.rect = layer->GetRect();
        call.rects.rect.left += absolute.left;
        call.rects.rect.top += absolute.top;
        call.rects.clip = Cut(call.rects.rect, clip);
        call.text = layer == text ? text->GetText() : nullptr;
        s.calls.push_back(call);
    }
    return window;
}

void DrawPlain(const TreeSetup& s) {
    for (const LayerCall& call : s.calls) {
        if (call.text)
            static_cast<TextLayer*>(call.layer)->DrawText(call.rects, call.text);
        else
            call.layer->Draw(call.rects);
    }
}


// The renderer over the recording device, the screen quad batch, a UI
// manager with one texture resource, and the tree with its plain calls, once.
TreeSetup& StartTree() {
    static TreeSetup setup = [] {
        TreeSetup s;
        s.error = "services, recording device, batch or UI manager";
        if (!bench::StartUiDrawBench()) return s;
        s.error = "texture resource";
        if (bench::AddUiBenchTexture("bench_windraw") == kUiNoResource) return s;
        s.error = "the window tree";
        // The top window leaves the outer panels' last buttons outside.
        const UiRect topRect{12, 10, 1000, 740};
        s.context = WndDrawContext{topRect, topRect};
        s.top = AddWindow(s, nullptr, topRect, topRect, topRect, 0xFF202020u);
        if (!s.top) return s;
        std::vector<Wnd*> panels;
        for (int p = 0; p < kPanels; ++p) {
            const UiRect rect{float(p % 5) * 205.0f, float(p / 5) * 190.0f, 200.0f, 185.0f};
            const UiRect absolute{topRect.left + rect.left, topRect.top + rect.top, rect.width, rect.height};
            Wnd* panel = AddWindow(s, s.top, rect, absolute, Cut(absolute, topRect), 0xFF404040u + uint32_t(p));
            if (!panel) return s;
            const UiRect panelClip = Cut(absolute, topRect);
            for (int b = 0; b < kButtons; ++b) {
                const UiRect button{float(b % 3) * 68.0f, float(b / 3) * 37.0f, 64.0f, 33.0f};
                const UiRect at{absolute.left + button.left, absolute.top + button.top, button.width, button.height};
                if (!AddWindow(s, panel, button, at, Cut(at, panelClip), 0xFF808080u + uint32_t(b))) return s;
            }
            // The plain calls are in drawing order already: a panel's layers,
            // then its buttons'.
        }
        s.error = "the plain loop writes other vertices than the tree";
        ScreenQuadBatch_Upload();
        s.top->Draw(s.context);
        const std::vector<ScreenVertex> tree = bench::TakeFrameVertices();
        DrawPlain(s);
        const std::vector<ScreenVertex> plain = bench::TakeFrameVertices();
        s.ok = s.calls.size() == size_t(kWindows) * 2 && !tree.empty() && plain.size() == tree.size() &&
               std::memcmp(plain.data(), tree.data(), plain.size() * sizeof(ScreenVertex)) == 0;
        return s;
    }();
    return setup;
}

void BM_WindowTreeDraw(benchmark::State& state) {
    TreeSetup& s = StartTree();
    kyv::bench::RunDrawFrames(state, s.ok, s.error, kWindows, [&] { s.top->Draw(s.context); });
}
BENCHMARK(BM_WindowTreeDraw)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselineTreeLayerCalls(benchmark::State& state) {
    TreeSetup& s = StartTree();
    kyv::bench::RunDrawFrames(state, s.ok, s.error, kWindows, [&] { DrawPlain(s); });
}
BENCHMARK(BM_BaselineTreeLayerCalls)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
} // namespace kyv::bench_windraw
