// 1,000 characters typed into an edit box (key codes through
// OnKeyboardKeyDown: character, limit check, the text built and stored in
// its text layer, caret, event 29) against plain std::string inserts at the
// caret, in the same run, and against the same inserts that also store each
// new text in a text layer as the box must. Text measuring is left out (no
// font manager while the benchmarks run): the figures are the box's own
// editing work. Set-up checks that the box and the plain loops end with the
// same text.
// Target: the box within 3x of the plain inserts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "UiBenchSupport.h"
#include "text/FontManager.h"
#include "ui/UiManager.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/WndLayer.h"
#include "ui/widgets/EditWnd.h"

namespace kyv::bench_edit {
namespace {

constexpr int kChars = 1000;

struct EditSetup {
    bool ok = false;
    const char* error = "";
    EditWnd* edit = nullptr;
    TextLayer* layer = nullptr; // a spare text layer for the plain store loop
};

// No font manager while a benchmark of this file runs (another file's may
// have made one).
class NoFonts {
public:
    NoFonts() : m_old(GetFontManager()) { SetFontManager(nullptr); }
    ~NoFonts() { SetFontManager(m_old); }
    NoFonts(const NoFonts&) = delete;
    NoFonts& operator=(const NoFonts&) = delete;

private:
    FontManager* m_old;
};

int32_t KeyOf(int i) {
    return 'A' + i % 26;
}
char CharOf(int i) {
    return char('a' + i % 26);
}

// Empties the box and delivers the events of the last round (untimed).
void Reset(EditWnd* edit) {
    edit->SetEditText("", 1);
    UiManager::Get()->DispatchQueuedEvents();
    UiManager::Get()->UpdateInternal(0.0f, 0.0f);
}

void TypeIntoBox(EditWnd* edit) {
    for (int i = 0; i < kChars; ++i) edit->OnKeyboardKeyDown(KeyOf(i), 0);
}

void InsertPlain(std::string& text) {
    size_t caret = 0;
    for (int i = 0; i < kChars; ++i) text.insert(caret++, 1, CharOf(i));
}

void InsertAndStore(TextLayer* layer) {
    size_t caret = 0;
    for (int i = 0; i < kChars; ++i) {
        std::string next = layer->GetOwnText();
        next.insert(caret++, 1, CharOf(i));
        layer->SetText(next.c_str());
    }
}

EditSetup MakeSetup() {
    EditSetup s;
    if (!bench::StartUiDrawBench()) {
        s.error = "the UI could not start";
        return s;
    }
    UiManager* ui = UiManager::Get();
    s.edit = KyvCast<EditWnd>(ui->GetWnd(ui->CreateUiObj("EditWnd", kUiNoHandle, true)));
    if (!s.edit) {
        s.error = "no edit box";
        return s;
    }
    s.edit->SetRect(UiRect{100, 100, 400, 30});
    for (int32_t type : {WndLayer::kTypeTexture, WndLayer::kTypeText, WndLayer::kTypeTexture}) {
        WndLayer* layer = s.edit->CreateLayer(type);
        if (!layer) {
            s.error = "no layer";
            return s;
        }
        s.edit->GetLayerList(0)->push_back(layer);
    }
    s.edit->SetLayerIndices(1, 0, 2);
    s.edit->SetTextLayerEdges(4, 4, 4, 4);
    s.edit->PostLoad();
    s.layer = new TextLayer();

    Reset(s.edit);
    TypeIntoBox(s.edit);
    std::string plain;
    InsertPlain(plain);
    s.layer->SetText("");
    InsertAndStore(s.layer);
    if (plain != s.edit->GetEditText() || plain != s.layer->GetOwnText() || s.edit->GetCaretPos() != kChars) {
        s.error = "the box and the plain loops differ";
        return s;
    }
    s.ok = true;
    return s;
}

EditSetup& Setup() {
    static EditSetup s = MakeSetup();
    return s;
}

void BM_EditBoxTyping(benchmark::State& state) {
    const NoFonts noFonts;
    EditSetup& s = Setup();
    if (!s.ok) {
        state.SkipWithError(s.error);
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Reset(s.edit);
        state.ResumeTiming();
        TypeIntoBox(s.edit);
        benchmark::DoNotOptimize(s.edit->GetCaretPos());
    }
    state.SetItemsProcessed(state.iterations() * kChars);
}
BENCHMARK(BM_EditBoxTyping)->Unit(benchmark::kMicrosecond);

void BM_StringInsertAtCaret(benchmark::State& state) {
    const NoFonts noFonts;
    if (!Setup().ok) {
        state.SkipWithError(Setup().error);
        return;
    }
    for (auto _ : state) {
        std::string text;
        InsertPlain(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * kChars);
}
BENCHMARK(BM_StringInsertAtCaret)->Unit(benchmark::kMicrosecond);

void BM_StringInsertAndStoreInLayer(benchmark::State& state) {
    const NoFonts noFonts;
    EditSetup& s = Setup();
    if (!s.ok) {
        state.SkipWithError(s.error);
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        s.layer->SetText("");
        state.ResumeTiming();
        InsertAndStore(s.layer);
        benchmark::DoNotOptimize(s.layer->GetOwnText().data());
    }
    state.SetItemsProcessed(state.iterations() * kChars);
}
BENCHMARK(BM_StringInsertAndStoreInLayer)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kyv::bench_edit
