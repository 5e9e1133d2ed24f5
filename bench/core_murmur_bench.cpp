// MurmurHash2 throughput over a 64 MB block, one-shot and incremental in 64 KB
// pieces (the way whole files are hashed through the file server).
#include "core/MurmurHash.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr size_t kBlockSize = size_t(64) << 20;

const std::vector<uint8_t>& Block() {
    static const std::vector<uint8_t> block = [] {
        std::vector<uint8_t> bytes(kBlockSize);
        uint32_t x = 2463534242u;
        for (auto& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t(x);
        }
        return bytes;
    }();
    return block;
}

void BM_MurmurHash2_OneShot(benchmark::State& state) {
    const std::vector<uint8_t>& block = Block();
    // An odd start keeps the loads unaligned, the worst case.
    const size_t offset = size_t(state.range(0));
    const size_t length = block.size() - offset;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kyv::MurmurHash2(block.data() + offset, length, 0xF1F2F3F4u));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
BENCHMARK(BM_MurmurHash2_OneShot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MurmurHash2_Update64K(benchmark::State& state) {
    const std::vector<uint8_t>& block = Block();
    constexpr size_t kPiece = 64 * 1024;
    for (auto _ : state) {
        kyv::MurmurHash2State hash{0xF1F2F3F4u, 0};
        for (size_t at = 0; at < block.size(); at += kPiece)
            kyv::MurmurHash2_Update(block.data() + at, hash, kPiece);
        benchmark::DoNotOptimize(kyv::MurmurHash2_Final(hash.hash));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}
BENCHMARK(BM_MurmurHash2_Update64K)->Unit(benchmark::kMillisecond);

} // namespace
