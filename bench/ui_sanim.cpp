// Sprite animation tracks: every track of a 32-sprite animation (4 x 4
// grids, positions, texture coordinates and colours over 4 frames each)
// sampled at 1,000 positions through the tracks' evaluators, against a plain
// loop of the same linear interpolations over arrays of the same frames (one
// pass per grid, the grid size known at run time, the frame pair and weights
// worked out once per position for all sprites). The tracks should stay
// within 1.3 times the plain loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/anim/SpriteAnim.h"

namespace {

using namespace kyv;

constexpr int kSprites = 32;
constexpr int kSide = 4;
constexpr int kVertices = kSide * kSide;
constexpr int kFrames = 4;
constexpr int kTimes = 1000;

// Lets the animation text be read without real textures: every name gets handle 1, and releasing
// it does nothing.
class BenchTextures final : public SpriteTextureSource {
public:
    int32_t Acquire(const char*) override { return 1; }
    void Release(int32_t) override {}
    void SetAddressing(int32_t, bool, bool) override {}
};

// The frame values of sprite s, frame f, vertex v.
float PosValue(int s, int f, int v, int axis) { return float(s * 10 + f * 3 + v + axis); }
// Gives quarter steps from 0 to 1.5, which the six decimals of std::to_string write out exactly.
float UvValue(int s, int f, int v, int axis) { return float((s + f + v + axis) % 7) * 0.25f; }
// The factor is at most 31 + 6 + 15 + 1 = 53, and 4 * 53 = 212 still fits a byte, so no channel
// carries into the next.
uint32_t ColValue(int s, int f, int v) { return 0x01020304u * uint32_t(s + 2 * f + v + 1); }

// Appends " value" for each value.
template <class... T>
void AddWords(std::string& text, T... values) {
    ((text += ' ', text += std::to_string(values)), ...);
}

// Each sprite's track lists the positions of all frames, then all coordinates, then all colours.
// The fours in the text are literals, so a change to kSide or kFrames needs a change here too.
std::string SanimText() {
    std::string text = "base_res 1024 768 animations 1 { anim a { mode looped cycle_time 1 } }\ntotal_elements";
    AddWords(text, kSprites);
    text += "\nsprites";
    AddWords(text, kSprites);
    text += " {\ntotal_vertices";
    AddWords(text, kSprites * kVertices);
    for (int s = 0; s < kSprites; ++s) {
        text += "\nsprite s";
        text += std::to_string(s);
        text += " { defaults { rows 4 cols 4 texture t } anim a sp_pos_uv_col [ 4 4 4";
        for (int f = 0; f < kFrames; ++f)
            for (int v = 0; v < kVertices; ++v) AddWords(text, PosValue(s, f, v, 0), PosValue(s, f, v, 1));
        for (int f = 0; f < kFrames; ++f)
            for (int v = 0; v < kVertices; ++v) AddWords(text, UvValue(s, f, v, 0), UvValue(s, f, v, 1));
        for (int f = 0; f < kFrames; ++f)
            for (int v = 0; v < kVertices; ++v) AddWords(text, ColValue(s, f, v));
        text += " ] }";
    }
    return text + "\n}\n";
}

struct Setup {
    Setup() {
        const std::string text = SanimText();
        if (!ReadSpriteAnimationText("bench", "bench.sanim", text.data(), text.size(), textures, data)) std::abort();
        // The benchmarks write into this copy, so the parsed data stays as it was read.
        vertices = data.vertices;
        // Lays the same values out by sprite, then frame, then vertex, with two numbers per vertex
        // in pos and uv and one in col. The coordinates become integer units here, outside the
        // timing.
        for (int s = 0; s < kSprites; ++s) {
            for (int f = 0; f < kFrames; ++f) {
                for (int v = 0; v < kVertices; ++v) {
                    pos.push_back(PosValue(s, f, v, 0));
                    pos.push_back(PosValue(s, f, v, 1));
                    uv.push_back(SpriteUvUnits(UvValue(s, f, v, 0)));
                    uv.push_back(SpriteUvUnits(UvValue(s, f, v, 1)));
                    col.push_back(ColValue(s, f, v));
                }
            }
        }
    }
    // Declared before data, so it is built first and destroyed last.
    BenchTextures textures;
    SpriteAnimData data;
    std::vector<SpriteVertex> vertices;
    std::vector<float> pos;
    std::vector<int16_t> uv;
    std::vector<uint32_t> col;
};

Setup& GetSetup() {
    static Setup setup;
    return setup;
}

float TimeAt(int i) { return float(i) / float(kTimes) * kMaxTrackPosition; }

void BM_SanimTracks(benchmark::State& state) {
    Setup& setup = GetSetup();
    const SpriteAnimData& data = setup.data;
    for (auto _ : state) {
        for (int i = 0; i < kTimes; ++i) {
            const float t = TimeAt(i);
            for (uint32_t s = 0; s < data.spriteCount; ++s) {
                // Sprite tracks come after those of the objects, hence the offset. The pointer is
                // used unchecked because the text gives every sprite a track.
                const SpriteTrack* track = data.GetTrack(0, data.objectCount + s);
                track->Evaluate(setup.vertices.data() + data.sprites[s].firstVertex, t);
            }
            // Without this the compiler could drop vertex writes that the next position
            // overwrites.
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(setup.vertices.data());
    state.SetItemsProcessed(state.iterations() * kTimes * kSprites * kVertices);
}
BENCHMARK(BM_SanimTracks);

void BM_SanimPlainLoop(benchmark::State& state) {
    Setup& setup = GetSetup();
    SpriteVertex* out = setup.vertices.data();
    // The grid size comes from the file, as it does for the tracks.
    const size_t nv = setup.data.sprites[0].VertexCount();
    for (auto _ : state) {
        for (int i = 0; i < kTimes; ++i) {
            // Position 0.5 gives f 1.5, k 1, s 0.5, wUv 32768 and wCol 128. The position must stay
            // below 1, so that k is at most 2 and frame k + 1 exists.
            const float f = float(kFrames - 1) * TimeAt(i);
            const int k = int(f);
            const float s = f - float(k);
            const int32_t wUv = int32_t(s * 65536.0f);
            const int32_t wCol = int32_t(s * 256.0f);
            for (int sprite = 0; sprite < kSprites; ++sprite) {
                // Sprite 2 at k 1 starts at vertex 2 * 4 * 16 + 16 = 144, which is element 288 of
                // pos. This holds only while all sprites have nv vertices.
                const size_t first = size_t(sprite) * kFrames * nv;
                const float* pa = setup.pos.data() + (first + size_t(k) * nv) * 2;
                const float* pb = pa + nv * 2;
                const int16_t* ua = setup.uv.data() + (first + size_t(k) * nv) * 2;
                const int16_t* ub = ua + nv * 2;
                const uint32_t* ca = setup.col.data() + first + size_t(k) * nv;
                const uint32_t* cb = ca + nv;
                SpriteVertex* v = out + size_t(sprite) * nv;
                for (size_t j = 0; j < nv; ++j) {
                    SpriteVertex& o = v[j];
                    o.x = pa[2 * j] + (pb[2 * j] - pa[2 * j]) * s;
                    o.y = pa[2 * j + 1] + (pb[2 * j + 1] - pa[2 * j + 1]) * s;
                    // The product needs 64 bits: the difference and the weight can each reach
                    // 65535.
                    o.u = int16_t(ua[2 * j] + int32_t((int64_t(ub[2 * j] - ua[2 * j]) * wUv) >> 16));
                    o.v = int16_t(ua[2 * j + 1] + int32_t((int64_t(ub[2 * j + 1] - ua[2 * j + 1]) * wUv) >> 16));
                    const uint32_t a = ca[j], b = cb[j], w = uint32_t(wCol), r = 256 - w;
                    // Each multiplication blends two channels, with eight spare bits above each.
                    // As r + w is 256, a channel reaches at most 255 * 256 and cannot spill into
                    // its neighbour. The upper pair was shifted down beforehand, so its product
                    // already sits in place and needs only the mask. Halfway between 0x01020304
                    // and 0x0306090C this gives 0x02040608.
                    o.colour = ((((a & 0x00FF00FFu) * r + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu) |
                               ((((a >> 8) & 0x00FF00FFu) * r + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u);
                }
            }
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(out);
    state.SetItemsProcessed(state.iterations() * kTimes * kSprites * kVertices);
}
BENCHMARK(BM_SanimPlainLoop);

} // namespace
