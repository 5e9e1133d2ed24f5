// The transport's Huffman code on recorded game traffic (512 bodies of each
// direction, tools/netfreq) against zlib's raw deflate with Huffman coding
// only (Z_HUFFMAN_ONLY) on the same bodies: encoding every body, and
// decoding every encoded body. Each body is coded on its own, as datagrams
// are; zlib's stream is reset per body, not set up again. Before timing,
// both sides must give every body back whole. Counters: the engine's and
// zlib's coded bytes and their ratio beside the times.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchStats.h"
#include "net/BitStream.h"
#include "net/Huffman.h"
#include "net/NetByteFrequencies.h"
#include "tools/netfreq/NetTraffic.h"

namespace {

using kyvNet::BitStream;
using kyvNet::HuffmanTree;
namespace netfreq = kyv::netfreq;

constexpr uint32_t kBodies = 512;
constexpr uint32_t kMaxBody = 8000 - 8;

struct Traffic {
    std::vector<std::vector<uint8_t>> bodies;
    HuffmanTree tree;
    size_t plainBytes = 0;
};

void LoadTraffic(Traffic& t, int64_t direction) {
    const bool clientToServer = direction == 0;
    t.bodies = netfreq::MakeBodies(
        clientToServer ? netfreq::Direction::ClientToServer : netfreq::Direction::ServerToClient, kBodies);
    kyvNet::Huffman_BuildTree(t.tree, clientToServer ? kyvNet::kClientToServerByteFrequencies
                                                     : kyvNet::kServerToClientByteFrequencies);
    for (const auto& body : t.bodies) t.plainBytes += body.size();
}

// Raw deflate streams (no header or checksum) with Huffman coding only.
struct ZlibCoder {
    z_stream deflater{};
    z_stream inflater{};
    bool ok = false;
    ZlibCoder() {
        ok = deflateInit2(&deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY) == Z_OK &&
             inflateInit2(&inflater, -15) == Z_OK;
    }
    ~ZlibCoder() {
        deflateEnd(&deflater);
        inflateEnd(&inflater);
    }
    // The coded size, 0 on failure.
    size_t Deflate(const std::vector<uint8_t>& body, uint8_t* out, size_t capacity) {
        deflateReset(&deflater);
        deflater.next_in = const_cast<Bytef*>(body.data());
        deflater.avail_in = uInt(body.size());
        deflater.next_out = out;
        deflater.avail_out = uInt(capacity);
        return deflate(&deflater, Z_FINISH) == Z_STREAM_END ? capacity - deflater.avail_out : 0;
    }
    size_t Inflate(const uint8_t* in, size_t size, uint8_t* out, size_t capacity) {
        inflateReset(&inflater);
        inflater.next_in = const_cast<Bytef*>(in);
        inflater.avail_in = uInt(size);
        inflater.next_out = out;
        inflater.avail_out = uInt(capacity);
        return inflate(&inflater, Z_FINISH) == Z_STREAM_END ? capacity - inflater.avail_out : 0;
    }
};

void BM_HuffmanEncodeAgainstZlibHuffmanOnly(benchmark::State& state) {
    Traffic t;
    LoadTraffic(t, state.range(0));
    ZlibCoder zlib;
    if (!zlib.ok) {
        state.SkipWithError("zlib refused its streams");
        return;
    }
    BitStream writer;
    std::vector<uint8_t> zlibOut(2 * kMaxBody);
    size_t engineBytes = 0;
    size_t zlibBytes = 0;
    const auto engineSide = [&] {
        engineBytes = 0;
        for (const auto& body : t.bodies) {
            writer.Reset();
            const kyvNet::ByteSpan span{uint32_t(body.size()), body.data()};
            kyvNet::Huffman_Encode(t.tree, &span, 1, writer);
            engineBytes += size_t(writer.GetLength() + 7) / 8;
        }
    };
    const auto plainSide = [&] {
        zlibBytes = 0;
        for (const auto& body : t.bodies) zlibBytes += zlib.Deflate(body, zlibOut.data(), zlibOut.size());
    };

    // Both sides must give the bodies back before they are timed.
    for (const auto& body : t.bodies) {
        writer.Reset();
        const kyvNet::ByteSpan span{uint32_t(body.size()), body.data()};
        kyvNet::Huffman_Encode(t.tree, &span, 1, writer);
        BitStream decoded;
        const size_t zipped = zlib.Deflate(body, zlibOut.data(), zlibOut.size());
        std::vector<uint8_t> unzipped(kMaxBody);
        if (!kyvNet::Huffman_Decode(writer, t.tree, decoded, kMaxBody) ||
            decoded.GetLength() != int32_t(body.size() * 8) ||
            std::memcmp(decoded.GetData(), body.data(), body.size()) ||
            zlib.Inflate(zlibOut.data(), zipped, unzipped.data(), unzipped.size()) != body.size() ||
            std::memcmp(unzipped.data(), body.data(), body.size())) {
            state.SkipWithError("a body did not come back whole");
            return;
        }
    }

    using Clock = kyv::bench::PairedTimes::Clock;
    kyv::bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        engineSide();
        const Clock::time_point b = Clock::now();
        plainSide();
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        benchmark::DoNotOptimize(writer.GetData());
        benchmark::DoNotOptimize(zlibOut.data());
        benchmark::ClobberMemory();
    }
    state.counters["plain_bytes"] = double(t.plainBytes);
    state.counters["huffman_bytes"] = double(engineBytes);
    state.counters["zlib_bytes"] = double(zlibBytes);
    times.Report(state, "huffman");
}

void BM_HuffmanDecodeAgainstZlibHuffmanOnly(benchmark::State& state) {
    Traffic t;
    LoadTraffic(t, state.range(0));
    ZlibCoder zlib;
    if (!zlib.ok) {
        state.SkipWithError("zlib refused its streams");
        return;
    }
    // Every body coded both ways, as received datagrams would hold them.
    std::vector<std::vector<uint8_t>> encoded, zipped;
    std::vector<uint8_t> buffer(2 * kMaxBody);
    for (const auto& body : t.bodies) {
        BitStream writer;
        const kyvNet::ByteSpan span{uint32_t(body.size()), body.data()};
        kyvNet::Huffman_Encode(t.tree, &span, 1, writer);
        std::vector<uint8_t> bytes(size_t(writer.GetLength() + 7) / 8);
        writer.CopyOut(bytes.data());
        encoded.push_back(bytes);
        const size_t size = zlib.Deflate(body, buffer.data(), buffer.size());
        zipped.emplace_back(buffer.begin(), buffer.begin() + long(size));
    }
    BitStream decoded;
    std::vector<uint8_t> unzipped(kMaxBody);
    size_t engineBytes = 0;
    size_t zlibBytes = 0;
    bool engineOk = true;
    const auto engineSide = [&] {
        engineBytes = 0;
        for (const auto& bytes : encoded) {
            BitStream reader(bytes.data(), uint32_t(bytes.size()));
            decoded.Reset();
            engineOk = kyvNet::Huffman_Decode(reader, t.tree, decoded, kMaxBody) && engineOk;
            engineBytes += size_t(decoded.GetLength() / 8);
        }
    };
    const auto plainSide = [&] {
        zlibBytes = 0;
        for (const auto& bytes : zipped)
            zlibBytes += zlib.Inflate(bytes.data(), bytes.size(), unzipped.data(), unzipped.size());
    };

    // Whole bytes carry padding bits, which may decode to extra bytes: each
    // body must come back as its prefix.
    for (size_t i = 0; i < t.bodies.size(); ++i) {
        BitStream reader(encoded[i].data(), uint32_t(encoded[i].size()));
        decoded.Reset();
        const auto& body = t.bodies[i];
        if (!kyvNet::Huffman_Decode(reader, t.tree, decoded, kMaxBody) ||
            decoded.GetLength() < int32_t(body.size() * 8) ||
            std::memcmp(decoded.GetData(), body.data(), body.size()) ||
            zlib.Inflate(zipped[i].data(), zipped[i].size(), unzipped.data(), unzipped.size()) !=
                body.size() ||
            std::memcmp(unzipped.data(), body.data(), body.size())) {
            state.SkipWithError("a body did not come back whole");
            return;
        }
    }

    using Clock = kyv::bench::PairedTimes::Clock;
    kyv::bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        engineSide();
        const Clock::time_point b = Clock::now();
        plainSide();
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        benchmark::DoNotOptimize(decoded.GetData());
        benchmark::DoNotOptimize(unzipped.data());
        benchmark::ClobberMemory();
    }
    if (!engineOk) state.SkipWithError("a decode failed while timed");
    state.counters["huffman_out_bytes"] = double(engineBytes);
    state.counters["zlib_out_bytes"] = double(zlibBytes);
    times.Report(state, "huffman");
}

} // namespace

// Argument 0: client-to-server bodies; 1: server-to-client bodies.
BENCHMARK(BM_HuffmanEncodeAgainstZlibHuffmanOnly)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5);
BENCHMARK(BM_HuffmanDecodeAgainstZlibHuffmanOnly)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5);
