// Sealing and opening 1,200-byte datagram bodies (64 of them, as one busy
// frame of a server sends) against the same block cipher run over the same
// bytes in a plain loop: every 8-byte block enciphered on its own, with no
// framing, checksum, random padding or chaining. The gap is what sealing
// adds to the cipher itself. Before timing, every sealed body must open to
// itself.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchStats.h"
#include "net/Seal.h"

namespace {

constexpr uint32_t kBodies = 64;
constexpr uint32_t kBodySize = 1200;
const uint32_t kKey[8] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210,
                          0x0F1E2D3C, 0x4B5A6978, 0x8796A5B4, 0xC3D2E1F0};

std::vector<std::vector<uint8_t>> MakeBodies() {
    std::vector<std::vector<uint8_t>> bodies(kBodies, std::vector<uint8_t>(kBodySize));
    uint32_t state = 12345;
    for (auto& body : bodies)
        for (uint8_t& b : body) {
            state = state * 1664525u + 1013904223u;
            b = uint8_t(state >> 24);
        }
    return bodies;
}

// The plain side: the cipher over every whole block of the bytes.
void CipherBlocks(uint8_t* data, uint32_t size, bool encrypt) {
    for (uint32_t at = 0; at + 8 <= size; at += 8) {
        if (encrypt)
            kyvNet::BlockCipher_Encrypt(kKey, data + at);
        else
            kyvNet::BlockCipher_Decrypt(kKey, data + at);
    }
}

void BM_SealAgainstPlainBlockCipher(benchmark::State& state) {
    const auto bodies = MakeBodies();
    const uint32_t sealedSize = kyvNet::Seal_SealedLength(kBodySize);
    std::vector<uint8_t> out(sealedSize), plain(sealedSize);
    for (const auto& body : bodies) {
        uint32_t length = 0, opened = 0;
        kyvNet::Seal_Encrypt(out.data(), body.data(), kBodySize, length, kKey);
        if (length != sealedSize || !kyvNet::Seal_Decrypt(out.data(), length, out.data(), opened, kKey) ||
            opened != kBodySize || std::memcmp(out.data(), body.data(), kBodySize) != 0) {
            state.SkipWithError("a sealed body did not open to itself");
            return;
        }
    }
    using Clock = kyv::bench::PairedTimes::Clock;
    kyv::bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        for (const auto& body : bodies) {
            uint32_t length = 0;
            kyvNet::Seal_Encrypt(out.data(), body.data(), kBodySize, length, kKey);
        }
        benchmark::DoNotOptimize(out.data());
        const Clock::time_point b = Clock::now();
        for (const auto& body : bodies) {
            std::memcpy(plain.data(), body.data(), kBodySize);
            CipherBlocks(plain.data(), sealedSize, true);
        }
        benchmark::DoNotOptimize(plain.data());
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        benchmark::ClobberMemory();
    }
    times.Report(state, "seal");
}

void BM_OpenAgainstPlainBlockCipher(benchmark::State& state) {
    const auto bodies = MakeBodies();
    const uint32_t sealedSize = kyvNet::Seal_SealedLength(kBodySize);
    std::vector<std::vector<uint8_t>> sealed;
    for (const auto& body : bodies) {
        std::vector<uint8_t> s(sealedSize);
        uint32_t length = 0;
        kyvNet::Seal_Encrypt(s.data(), body.data(), kBodySize, length, kKey);
        sealed.push_back(s);
    }
    std::vector<uint8_t> work(sealedSize), plain(sealedSize);
    bool ok = true;
    using Clock = kyv::bench::PairedTimes::Clock;
    kyv::bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        for (const auto& s : sealed) {
            std::memcpy(work.data(), s.data(), sealedSize);
            uint32_t opened = 0;
            ok = kyvNet::Seal_Decrypt(work.data(), sealedSize, work.data(), opened, kKey) && ok;
        }
        benchmark::DoNotOptimize(work.data());
        const Clock::time_point b = Clock::now();
        for (const auto& s : sealed) {
            std::memcpy(plain.data(), s.data(), sealedSize);
            CipherBlocks(plain.data(), sealedSize, false);
        }
        benchmark::DoNotOptimize(plain.data());
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        benchmark::ClobberMemory();
    }
    if (!ok) state.SkipWithError("a sealed body did not open while timed");
    times.Report(state, "open");
}

} // namespace

BENCHMARK(BM_SealAgainstPlainBlockCipher)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_OpenAgainstPlainBlockCipher)->Unit(benchmark::kMicrosecond)->Repetitions(5);
