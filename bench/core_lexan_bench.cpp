// Lexan throughput: every token of a generated 10 MB engine-style text, read
// through ReadToken (preprocessor included), reported as bytes and tokens per
// second. The text with macros is read as ten 1 MB texts, each with its own
// definitions as a data file has them: one text may take at most
// Lexan::kMaxExpandedTokens tokens from expansions, and 10 MB of this sample
// takes about 390,000.
#include "core/Lexan.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A data file of the usual shape: blocks of keys with names, numbers of every
// form, strings, vectors in parentheses and comments.
std::string SampleText(size_t size, bool withMacros) {
    std::string text;
    text.reserve(size + 256);
    if (withMacros) text += "#define SCALE 2.5\n#define VEC(x, y, z) ( x y z )\n";
    uint32_t x = 2463534242u;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    int block = 0;
    while (text.size() < size) {
        text += "// block " + std::to_string(block) + "\nmaterial vehicle_part_" + std::to_string(block) +
                "\n{\n";
        ++block;
        for (int k = 0; k < 8; ++k) {
            const uint32_t r = next();
            switch (r % 6) {
            case 0: text += "\ttexture \"textures\\\\vehicles\\\\hull_" + std::to_string(r % 97) + "\"\n"; break;
            case 1: text += "\tcolor ( 0.25 0.5 1.0 " + std::to_string(r % 255) + " )\n"; break;
            case 2: text += "\tflags 0x" + std::to_string(r % 9999) + " | 017 ;\n"; break;
            case 3: text += "\tspeed " + std::to_string(r % 1000) + ".75e-1 /* tuned */\n"; break;
            case 4:
                text += withMacros ? "\tscale SCALE offset VEC(1, -2, 3.5)\n" : "\tscale 2.5 offset ( 1 -2 3.5 )\n";
                break;
            default: text += "\tblend_mode additive += -= >>= <= ;\n"; break;
            }
        }
        text += "}\n";
    }
    return text;
}

void ReadAllTokens(benchmark::State& state, bool withMacros) {
    constexpr size_t kTotal = 10u << 20;
    const size_t pieceSize = withMacros ? kTotal / 10 : kTotal;
    std::vector<std::string> texts;
    size_t bytes = 0;
    for (size_t made = 0; made < kTotal; made += pieceSize) {
        texts.push_back(SampleText(pieceSize, withMacros));
        bytes += texts.back().size();
    }
    int64_t tokens = 0;
    for (auto _ : state) {
        kyv::Lexan lexan;
        bool failed = false;
        for (const std::string& text : texts) {
            lexan.LoadMemory(text.data(), text.size(), "bench", 0);
            kyv::LexanToken token;
            int64_t count = 0;
            while (lexan.ReadToken(token)) ++count;
            benchmark::DoNotOptimize(count);
            failed = failed || lexan.IsFailed();
            tokens += count;
            lexan.Clear();
        }
        if (failed) {
            state.SkipWithError("the sample text did not parse");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
}

void BM_LexanTokens(benchmark::State& state) {
    ReadAllTokens(state, false);
}
BENCHMARK(BM_LexanTokens)->Unit(benchmark::kMillisecond);

void BM_LexanTokensWithMacros(benchmark::State& state) {
    ReadAllTokens(state, true);
}
BENCHMARK(BM_LexanTokensWithMacros)->Unit(benchmark::kMillisecond);

// Values: GetInt and GetFloat on every number token.
void BM_LexanNumberValues(benchmark::State& state) {
    const std::string text = SampleText(2u << 20, false);
    for (auto _ : state) {
        kyv::Lexan lexan;
        lexan.LoadMemory(text.data(), text.size(), "bench", 0);
        kyv::LexanToken token;
        double sum = 0;
        while (lexan.ReadToken(token)) {
            if (token.IsNumber()) sum += token.GetFloat() + token.GetInt();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LexanNumberValues)->Unit(benchmark::kMillisecond);

} // namespace
