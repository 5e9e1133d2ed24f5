// Deflate and inflate through the engine's wrappers (work memory from the read
// buffers) against zlib's own one-call compress/uncompress on the same data.
#include "core/Compression.h"
#include "core/ReadBuffers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>
#include <zlib.h>

namespace {

std::vector<uint8_t> SampleData(size_t size) {
    std::vector<uint8_t> data(size);
    uint32_t x = 2463534242u;
    const char* words = "vehicle wheel engine track armour turret boost ";
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // About one byte in four is noise, the rest repeating text. The 48 includes the string's
        // terminating zero, so i = 47 gives a zero byte.
        data[i] = (x & 3) ? uint8_t(words[i % 48]) : uint8_t(x >> 24);
    }
    return data;
}

// Holds the buffers for both directions, so the timed loops allocate none of them. The packed data
// is made once with zlib's own compress, so both inflate benchmarks unpack an identical stream.
struct Fixture {
    explicit Fixture(size_t size) : source(SampleData(size)) {
        kyv::ReadBuffers::Create();
        // Sized for the worst case first, then cut to the length compress reports, because the
        // benchmarks pass packed.size() as the input length.
        packed.resize(compressBound(uLong(size)));
        uLongf n = uLongf(packed.size());
        compress(packed.data(), &n, source.data(), uLong(size));
        packed.resize(n);
        // Incompressible input can grow when deflated, so out needs the bound and not just size.
        out.resize(compressBound(uLong(size)));
        back.resize(size);
    }
    std::vector<uint8_t> source, packed, out, back;
};

void BM_WrapperCompress(benchmark::State& state) {
    Fixture f(size_t(state.range(0)));
    for (auto _ : state) {
        uint32_t n = uint32_t(f.out.size());
        int r = kyv::ZlibCompress(f.source.data(), uint32_t(f.source.size()), f.out.data(), &n);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_RawCompress(benchmark::State& state) {
    Fixture f(size_t(state.range(0)));
    for (auto _ : state) {
        // n carries the room available in and the packed length out, so it is set again on each
        // pass. Otherwise the second pass would be offered only the first result's length.
        uLongf n = uLongf(f.out.size());
        int r = compress(f.out.data(), &n, f.source.data(), uLong(f.source.size()));
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_WrapperUncompress(benchmark::State& state) {
    Fixture f(size_t(state.range(0)));
    for (auto _ : state) {
        uint32_t n = uint32_t(f.back.size());
        bool ok = kyv::ZlibUncompress(f.back.data(), &n, f.packed.data(), uint32_t(f.packed.size()));
        benchmark::DoNotOptimize(ok);
    }
    // The rate counts unpacked bytes, as in the compress runs, not the smaller packed input.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_RawUncompress(benchmark::State& state) {
    Fixture f(size_t(state.range(0)));
    for (auto _ : state) {
        uLongf n = uLongf(f.back.size());
        int r = uncompress(f.back.data(), &n, f.packed.data(), uLong(f.packed.size()));
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

// Wrapper and raw runs use the same sizes, 4 KB, 64 KB and 1 MB, so each pair compares directly
// and a fixed cost per call shows most at 4 KB.
BENCHMARK(BM_WrapperCompress)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_RawCompress)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_WrapperUncompress)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_RawUncompress)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
