// UI event delivery: 10,000 next-frame events, each to one of 100 windows
// that have no script functions, sent, queued and delivered by the event
// system, against the same handler calls in a plain loop over the same
// (window, event) pairs. The event system should stay within 2 times.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "ui/UiManager.h"

namespace {

using namespace kyv;

constexpr int kEvents = 10000;
constexpr int kWindows = 100;
constexpr int32_t kEventId = 33;

// A window's share of an event: it reads the values and keeps a sum.
class BenchWnd final : public UiObj, public IUiEventSubscriber {
public:
    UiObjInterface* GetInterface(UiInterfaceId id) override {
        if (id == UiInterfaceId::EventSubscriber) return static_cast<IUiEventSubscriber*>(this);
        return id == UiInterfaceId::Any ? static_cast<UiObj*>(this) : nullptr;
    }
    void SubscribeOnEvents() override {}
    void UnsubscribeFromEvents() override {}
    void OnUiEvent(const UiEvent& event) override { m_sum += event.value1.ToInt() + int64_t(event.value2.ToFloat()); }
    int64_t m_sum = 0;
};

struct Setup {
    Setup() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetKernel()) CreateKernel();
        ClassInfo::ResetRegistry();
        UiManager::RegisterUiClasses();
        manager = new UiManager();
        // No script server and no lists: the event system and the table are what is measured.
        manager->Init(-1, 40, nullptr, nullptr);
        for (int i = 0; i < kWindows; ++i) {
            auto* wnd = new BenchWnd();
            manager->GetObjTable()->AllocSlot(wnd);
            manager->SubscribeUiObjOnEvent(wnd->GetHandle(), kEventId);
            windows.push_back(wnd);
        }
    }
    ~Setup() { delete manager; }
    UiManager* manager = nullptr;
    std::vector<BenchWnd*> windows;
};

Setup& GetSetup() {
    static Setup setup;
    return setup;
}

void BM_UiNextFrameEvents(benchmark::State& state) {
    Setup& setup = GetSetup();
    UiManager& ui = *setup.manager;
    UiValue value1;
    UiValue value2;
    value2.SetFloat(0.5f);
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) {
            value1.SetInt(i);
            ui.SendUiEvent(kEventId, kUiManagerHandle, setup.windows[size_t(i % kWindows)]->GetHandle(),
                           kUiDeliverNextFrame, value1, value2);
        }
        ui.GetEventSystem()->BeginFrame();
        ui.GetEventSystem()->DeliverQueued();
    }
    benchmark::DoNotOptimize(setup.windows[0]->m_sum);
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_UiNextFrameEvents);

// The same handler calls in a plain loop: straight on the windows, or as the
// UI makes any call on a window it holds by handle (the handle resolved
// through the object table, the interface asked).
void RunPlainCalls(benchmark::State& state, bool byHandle) {
    Setup& setup = GetSetup();
    UiManager& ui = *setup.manager;
    UiEvent event;
    event.id = kEventId;
    event.sender = kUiManagerHandle;
    event.value2.SetFloat(0.5f);
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) {
            BenchWnd* wnd = setup.windows[size_t(i % kWindows)];
            event.target = wnd->GetHandle();
            event.value1.SetInt(i);
            IUiEventSubscriber* subscriber =
                byHandle ? QueryUiInterface<IUiEventSubscriber>(ui.GetUiObjByHandle(event.target)) : wnd;
            if (subscriber) subscriber->OnUiEvent(event);
        }
    }
    benchmark::DoNotOptimize(setup.windows[0]->m_sum);
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_PlainHandlerCalls(benchmark::State& state) { RunPlainCalls(state, false); }
BENCHMARK(BM_PlainHandlerCalls);

void BM_PlainHandlerCallsByHandle(benchmark::State& state) { RunPlainCalls(state, true); }
BENCHMARK(BM_PlainHandlerCallsByHandle);

} // namespace
