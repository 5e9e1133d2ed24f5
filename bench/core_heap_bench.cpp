// Size-class allocation and free: the two heap variants against the system
// allocator, in the same run and with the same request pattern.
// Targets: BM_MemoryHeapPair at most 1.5 times BM_SystemMallocPair, and
// BM_MemoryHeapPairShared with 4 threads at most 3 times
// BM_SystemMallocPairShared with 4 threads (medians of 5 repetitions). The
// single-thread pair is read from BM_HeapPairRatio's counter "ratio", which
// times both pairs in every iteration: on a shared machine two benchmarks
// timed seconds apart see loads that differ by more than the target's
// margin. The WithThreads and Shared pairs show the cost once the process
// has several threads: each thread reuses the blocks it freed from its own
// cache of the heap, whose lock no other thread takes on that path.
#include "core/MemoryHeap.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

// A mix of requests over all nine classes.
constexpr size_t kSizes[] = {4, 8, 12, 16, 24, 32, 40, 64, 96, 128, 200, 256, 384, 512, 700, 1024};
constexpr int kSizeCount = int(sizeof(kSizes) / sizeof(kSizes[0]));
constexpr int kBatch = 256;

// Allocates a batch of blocks, then frees them in an interleaved order so the
// free lists see both LIFO and scattered returns.
template <class AllocFn, class FreeFn>
void RunBatches(benchmark::State& state, AllocFn alloc, FreeFn release) {
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) blocks[i] = alloc(kSizes[i % kSizeCount]);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; i += 2) release(blocks[i]);
        for (int i = kBatch - 1; i > 0; i -= 2) release(blocks[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SystemMalloc(benchmark::State& state) {
    RunBatches(
        state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

void BM_MemoryHeap(benchmark::State& state) {
    kyv::MemoryHeap heap(0x60000000u, "Bench");
    RunBatches(
        state, [&heap](size_t n) { return heap.Alloc(n); }, [&heap](void* p) { heap.Free(p); });
}

void BM_UnlockedHeap(benchmark::State& state) {
    kyv::UnlockedHeap heap("Bench", 0x60000000u);
    RunBatches(
        state, [&heap](size_t n) { return heap.Alloc(n); }, [&heap](void* p) { heap.Free(p); });
}

// One block allocated and freed at once: the shortest path of each.
void BM_SystemMallocPair(benchmark::State& state) {
    for (auto _ : state) {
        void* p = std::malloc(48);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

void BM_MemoryHeapPair(benchmark::State& state) {
    kyv::MemoryHeap heap(0x60000000u, "Bench");
    for (auto _ : state) {
        void* p = heap.Alloc(48);
        benchmark::DoNotOptimize(p);
        heap.Free(p);
    }
}

void BM_UnlockedHeapPair(benchmark::State& state) {
    kyv::UnlockedHeap heap("Bench", 0x60000000u);
    for (auto _ : state) {
        void* p = heap.Alloc(48);
        benchmark::DoNotOptimize(p);
        heap.Free(p);
    }
}

// Both pairs in every iteration, alternating which goes first; each side
// runs kRatioPairs untimed pairs before kRatioPairs timed ones, so that it
// is timed warm, as in its own benchmark. "ratio" is the heap's total time
// over the system allocator's, heap_ns and malloc_ns their pairs' times; the
// Time column is the heap's kRatioPairs timed pairs.
constexpr int kRatioPairs = 8192;

void BM_HeapPairRatio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    kyv::MemoryHeap heap(0x60000000u, "Bench");
    const auto heapPairs = [&heap] {
        for (int i = 0; i < kRatioPairs; ++i) {
            void* p = heap.Alloc(48);
            benchmark::DoNotOptimize(p);
            heap.Free(p);
        }
    };
    const auto mallocPairs = [] {
        for (int i = 0; i < kRatioPairs; ++i) {
            void* p = std::malloc(48);
            benchmark::DoNotOptimize(p);
            std::free(p);
        }
    };
    const auto timed = [](const auto& pairs) {
        pairs();
        const auto start = Clock::now();
        pairs();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double heapSeconds = 0.0, mallocSeconds = 0.0;
    bool heapFirst = true;
    for (auto _ : state) {
        double seconds = 0.0;
        if (heapFirst) seconds = timed(heapPairs);
        mallocSeconds += timed(mallocPairs);
        if (!heapFirst) seconds = timed(heapPairs);
        heapSeconds += seconds;
        heapFirst = !heapFirst;
        state.SetIterationTime(seconds);
    }
    const double pairs = double(state.iterations()) * kRatioPairs;
    state.counters["ratio"] = mallocSeconds > 0.0 ? heapSeconds / mallocSeconds : 0.0;
    state.counters["heap_ns"] = pairs > 0.0 ? heapSeconds * 1e9 / pairs : 0.0;
    state.counters["malloc_ns"] = pairs > 0.0 ? mallocSeconds * 1e9 / pairs : 0.0;
}

// The pairs above run while the process has one thread, when the C library
// and the heap's lock skip their atomic steps. A game always has more: these
// start an idle thread first, so the locks take the path they take in play.
void StartIdleThread() {
    static const bool s_started = [] {
        std::thread([] {
            for (;;) pause();
        }).detach();
        return true;
    }();
    (void)s_started;
}

void BM_SystemMallocPairWithThreads(benchmark::State& state) {
    StartIdleThread();
    BM_SystemMallocPair(state);
}

void BM_MemoryHeapPairWithThreads(benchmark::State& state) {
    StartIdleThread();
    BM_MemoryHeapPair(state);
}

// Several threads allocating from one heap at once.
kyv::MemoryHeap* SharedHeap() {
    static kyv::MemoryHeap s_heap(0x60000000u, "Shared");
    return &s_heap;
}

void BM_MemoryHeapPairShared(benchmark::State& state) {
    kyv::MemoryHeap* heap = SharedHeap();
    for (auto _ : state) {
        void* p = heap->Alloc(48);
        benchmark::DoNotOptimize(p);
        heap->Free(p);
    }
}

void BM_SystemMallocPairShared(benchmark::State& state) {
    BM_SystemMallocPair(state);
}

} // namespace

BENCHMARK(BM_SystemMalloc);
BENCHMARK(BM_MemoryHeap);
BENCHMARK(BM_UnlockedHeap);
BENCHMARK(BM_SystemMallocPair)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MemoryHeapPair)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_UnlockedHeapPair);
BENCHMARK(BM_HeapPairRatio)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SystemMallocPairWithThreads);
BENCHMARK(BM_MemoryHeapPairWithThreads);
BENCHMARK(BM_SystemMallocPairShared)->ThreadRange(1, 4)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MemoryHeapPairShared)->ThreadRange(1, 4)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
