// A string list of 5,000 rows scrolled a page a frame and drawn through
// Wnd::Draw over the recording device (its items layer draws the visible
// rows' texts with the font manager), against a plain loop in the same run
// that draws the same rows' texts with the same rectangles through the font
// manager directly. Set-up checks that both draw the same texts in the same
// rectangles.
// Target: the list within 1.3x of the plain loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "UiBenchSupport.h"
#include "platform/glyphs/Glyphs.h"
#include "text/FontDesc.h"
#include "text/FontManager.h"
#include "text/ScreenQuadBatch.h"
#include "ui/UiManager.h"
#include "ui/draw/WndLayer.h"
#include "ui/widgets/ScrollWnd.h"
#include "ui/widgets/StringList.h"

namespace kyv::bench_stringlist {
namespace {

constexpr int kRows = 5000;
constexpr float kFontHeight = 16.0f;
const UiRect kListRect{100, 40, 400, 680};

constexpr const char* kFacePath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The font manager, noting the texts and rectangles it draws while asked to
// (the set-up's comparison of the two loops).
class NotingFonts : public FontManager {
public:
    int32_t DrawText(const char* text, int32_t handle, float x, float y, float width, float height,
                     uint32_t colour, int32_t flags, float clipX, float clipY, float clipWidth,
                     float clipHeight, int32_t charSpacing, int32_t wordSpacing,
                     int32_t lineSpacing) override {
        if (m_noting) {
            char line[160];
            std::snprintf(line, sizeof line, "%s|%d|%g,%g,%g,%g|%g,%g,%g,%g|%08x|%x", text, int(handle), x, y,
                          width, height, clipX, clipY, clipWidth, clipHeight, unsigned(colour),
                          unsigned(flags));
            m_noted.emplace_back(line);
        }
        return FontManager::DrawText(text, handle, x, y, width, height, colour, flags, clipX, clipY,
                                     clipWidth, clipHeight, charSpacing, wordSpacing, lineSpacing);
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(m_noted);
        return out;
    }
    bool m_noting = false;
    std::vector<std::string> m_noted;
};

struct ListSetup {
    bool ok = false;
    const char* error = "";
    NotingFonts* fonts = nullptr;
    int32_t font = -1;
    StringList* list = nullptr;
    ScrollWnd* bar = nullptr;
    WndDrawContext context;
    float page = 0.0f;
};

// The rows the list shows at its scroll position, found by a binary search
// of the offsets and drawn as the list draws them: the item rectangle on
// screen, clipped to the client area.
void DrawPlain(const ListSetup& s) {
    const UiRect area = s.list->GetClientRect();
    const Vec2 origin = s.list->GetAbsolutePos();
    const UiRect client{area.left + origin.x, area.top + origin.y, area.width, area.height};
    const StringListItemStyle& style = *s.list->GetItemStyle(StringList::kItemStateNormal);
    const float scroll = s.list->GetScrollPos();
    int32_t low = 0;
    int32_t high = s.list->GetNumItems();
    while (low < high) {
        const int32_t mid = (low + high) / 2;
        const ListItem& item = *s.list->GetItemRecord(mid);
        if (item.offset + item.extent < scroll)
            low = mid + 1;
        else
            high = mid;
    }
    for (int32_t i = low; i < s.list->GetNumItems(); ++i) {
        const ListItem& record = *s.list->GetItemRecord(i);
        UiRect item{area.left, record.offset + area.top - scroll, area.width, record.extent};
        item.left += origin.x;
        item.top += origin.y;
        if (item.top > client.top + client.height) break;
        const UiRect visible = IntersectRect(item, client);
        if (visible.width == 0.0f && visible.height == 0.0f) continue;
        s.fonts->DrawText(record.text.c_str(), s.font, item.left, item.top, item.width, item.height,
                          style.textColor, int32_t(style.textFormatFlags), visible.left, visible.top,
                          visible.width, visible.height, -666, -666, -666);
    }
}

// The next page, back to the start after the last.
void Scroll(ListSetup& s) {
    const float next = s.bar->GetPos() + s.page;
    s.bar->SetPos(next > s.bar->GetMax() ? 0.0f : next, ScrollWnd::kReasonOther);
}

ListSetup& StartList() {
    static ListSetup setup = [] {
        ListSetup s;
        s.error = "services, recording device, batch or UI manager";
        if (!bench::StartUiDrawBench()) return s;
        s.error = "DejaVu Sans";
        if (!glyphs::RegisterFaceFile(kFacePath)) return s;
        s.fonts = new NotingFonts();
        SetFontManager(s.fonts);
        s.fonts->Init("", "");
        FontDesc desc;
        desc.fontName = "DejaVu Sans";
        s.font = s.fonts->CreateFontFromTtf(desc, kFontHeight, 512, 512, 1);
        if (s.font < 0) return s;

        s.error = "the list";
        UiManager* manager = UiManager::Get();
        s.context = WndDrawContext{UiRect{0, 0, 1024, 768}, UiRect{0, 0, 1024, 768}};
        s.list = KyvCast<StringList>(manager->GetWnd(manager->CreateUiObj("StringList", kUiNoHandle, true)));
        s.bar = KyvCast<ScrollWnd>(manager->GetWnd(manager->CreateUiObj("ScrollWnd", kUiNoHandle, true)));
        if (!s.list || !s.bar) return s;
        s.list->SetRect(kListRect);
        s.bar->SetName("scroll");
        s.bar->SetRect(UiRect{380, 0, 20, kListRect.height});
        if (!s.list->AddChild(s.bar, true, true)) return s;
        WndLayer* layer = s.list->CreateLayer(WndLayer::kTypeText);
        if (!layer) return s;
        s.list->GetLayerList(0)->push_back(layer);
        // PostLoad gives the items the items layer's font, format and colour.
        if (!s.list->SetFont(s.font, 0, 0) || !s.list->SetColor(0xFFFFFFFFu, 0, 0)) return s;
        s.list->SetItemsLayer(0);
        s.list->PostLoad();
        char text[32];
        for (int i = 0; i < kRows; ++i) {
            std::snprintf(text, sizeof text, "Row %d of the list", i);
            if (s.list->InsertItemText(text, i) != i) return s;
        }
        s.list->RecalcLayot();
        s.page = s.list->GetClientRect().height;
        s.error = "the list's scroll bar";
        if (s.list->GetShownScrollBar() != s.bar || !(s.bar->GetMax() > s.page)) return s;

        s.error = "the plain loop draws other texts or rectangles than the list";
        Scroll(s);
        s.fonts->m_noting = true;
        s.list->Draw(s.context);
        const std::vector<std::string> drawn = s.fonts->Take();
        DrawPlain(s);
        const std::vector<std::string> plain = s.fonts->Take();
        s.fonts->m_noting = false;
        ScreenQuadBatch_Upload();
        s.ok = drawn.size() > 10 && plain == drawn;
        return s;
    }();
    return setup;
}

void NextFrame(benchmark::State& state) {
    state.PauseTiming();
    ScreenQuadBatch_Upload();
    state.ResumeTiming();
}

void BM_StringListScrollAndDraw(benchmark::State& state) {
    ListSetup& s = StartList();
    if (!s.ok) {
        state.SkipWithError(s.error);
        return;
    }
    for (auto _ : state) {
        Scroll(s);
        s.list->Draw(s.context);
        benchmark::DoNotOptimize(ScreenQuadBatch_GetWriteIndex());
        NextFrame(state);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StringListScrollAndDraw)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_BaselineVisibleRowTexts(benchmark::State& state) {
    ListSetup& s = StartList();
    if (!s.ok) {
        state.SkipWithError(s.error);
        return;
    }
    for (auto _ : state) {
        Scroll(s);
        DrawPlain(s);
        benchmark::DoNotOptimize(ScreenQuadBatch_GetWriteIndex());
        NextFrame(state);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BaselineVisibleRowTexts)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
} // namespace kyv::bench_stringlist
