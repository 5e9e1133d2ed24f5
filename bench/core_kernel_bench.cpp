// Kernel event throughput: posting and delivering queued events, and sending
// to subscribers. Target: at least 10 million events per second.
#include <benchmark/benchmark.h>

#include "core/Kernel.h"

namespace {

class CountingModule : public kyv::KernelModule {
public:
    bool HandleEvent(const kyv::KernelEvent& event) override {
        m_sum += event.param1;
        return true;
    }
    intptr_t m_sum = 0;
};

// One pass's worth of posts (a full queue), then one dispatch delivering them
// to the subscribers.
void BM_KernelPostAndDispatch(benchmark::State& state) {
    const int subscribers = int(state.range(0));
    kyv::Kernel kernel;
    CountingModule modules[4];
    for (int i = 0; i < subscribers; ++i) {
        const int32_t slot = kernel.AddModule(&modules[i]);
        kernel.Subscribe(slot, 50001);
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < kyv::Kernel::kQueueCapacity; ++i)
            kernel.Post(kyv::KernelEvent{50001, intptr_t(i), 0});
        benchmark::DoNotOptimize(kernel.Dispatch());
    }
    benchmark::DoNotOptimize(modules[0].m_sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kyv::Kernel::kQueueCapacity);
}
BENCHMARK(BM_KernelPostAndDispatch)->Arg(1)->Arg(4);

// Immediate delivery to the subscribers of an id among several subscribed ids.
void BM_KernelSendToSubscribers(benchmark::State& state) {
    kyv::Kernel kernel;
    CountingModule module;
    const int32_t slot = kernel.AddModule(&module);
    for (int32_t id = 101; id < 131; ++id) kernel.Subscribe(slot, id);
    const kyv::KernelEvent event{130, 1, 0};
    for (auto _ : state) benchmark::DoNotOptimize(kernel.Send(kyv::Kernel::kAllSubscribers, event));
    benchmark::DoNotOptimize(module.m_sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_KernelSendToSubscribers);

} // namespace
