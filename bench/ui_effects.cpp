// Effects: 100 effects of 32 sprites (4 x 4 grids whose positions, texture
// coordinates and colours are animated over 4 frames) updated and their
// quads written, against a plain loop that samples the same tracks into
// vertex copies and writes the same quads (position, scale, coordinates
// mapped into a texture region read at run time, colour product) into the
// same area through the same out-of-line allocator. The effects should stay
// within 1.3 times the plain loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "text/ScreenQuadBatch.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/anim/SpriteAnim.h"
#include "ui/fx/Effect.h"
#include "ui/res/UiResourceKinds.h"

namespace {

using namespace kyv;

constexpr int kEffects = 100;
constexpr int kSprites = 32;
constexpr int kSide = 4;
constexpr int kVertices = kSide * kSide;
constexpr int kCells = (kSide - 1) * (kSide - 1);
constexpr int kFrames = 4;
constexpr float kStep = 1.0f / 60.0f;

class BenchTextures final : public SpriteTextureSource {
public:
    int32_t Acquire(const char*) override { return 1; }
    void Release(int32_t) override {}
    void SetAddressing(int32_t, bool, bool) override {}
};

template <class... T> void AddWords(std::string& text, T... values) {
    ((text += ' ', text += std::to_string(values)), ...);
}

std::string SanimText() {
    std::string text =
        "base_res 1024 768 animations 1 { anim a { mode looped cycle_time 3 } }\ntotal_elements";
    AddWords(text, kSprites);
    text += "\nsprites";
    AddWords(text, kSprites);
    text += " {\ntotal_vertices";
    AddWords(text, kSprites * kVertices);
    for (int s = 0; s < kSprites; ++s) {
        text += "\nsprite s";
        text += std::to_string(s);
        text += " { defaults { rows 4 cols 4 texture t } visible_on a anim a sp_pos_uv_col [ 4 4 4";
        for (int f = 0; f < kFrames; ++f)
            for (int v = 0; v < kVertices; ++v)
                AddWords(text, float(s * 10 + f * 3 + v), float(f + v % kSide * 20));
        for (int f = 0; f < kFrames; ++f)
            for (int v = 0; v < kVertices; ++v)
                AddWords(text, float((s + f + v) % 5) * 0.25f, float(v % 3) * 0.5f);
        for (int f = 0; f < kFrames; ++f)
            for (int v = 0; v < kVertices; ++v) AddWords(text, 0x01020304u * uint32_t(s + 2 * f + v + 1));
        text += " ] }";
    }
    return text + "\n}\n";
}

// The quad area both sides write into.
std::vector<ScreenVertex> s_quads;
size_t s_used = 0;
ScreenVertex* AllocBenchQuad() {
    if (s_used + 4 > s_quads.size()) return nullptr;
    ScreenVertex* quad = &s_quads[s_used];
    s_used += 4;
    return quad;
}

// Both sides reach the allocator through a pointer the compiler cannot see
// through, as they would reach the screen quad batch's.
ScreenVertex* (*volatile s_alloc)() = &AllocBenchQuad;

struct Setup {
    Setup() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetKernel()) CreateKernel();
        ClassInfo::ResetRegistry();
        UiManager::CreateUiManager(); // no lists: only the resources are used
        UiResourceManager* resources = UiManager::Get() ? UiManager::Get()->GetResources() : nullptr;
        const std::string text = SanimText();
        auto* data = new SpriteAnimData();
        if (!resources ||
            !ReadSpriteAnimationText("bench", "bench.sanim", text.data(), text.size(), textures, *data))
            std::abort();
        auto* resource = new UiResourceEffect();
        resource->SetName("bench");
        resource->SetResourceType(int32_t(kUiResEffect));
        resource->SetData(data);
        int32_t handle = kUiNoResource;
        if (!resources->RegisterResource(resource, -1, &handle)) std::abort();
        for (int e = 0; e < kEffects; ++e) {
            resources->ReferenceResourceHandle(handle);
            Effect* effect = CreateEffect(handle, e);
            effect->SetPos(Vec2{float(e), float(2 * e)});
            effect->SetScale(Vec2{1.5f, 0.75f});
            effect->SetColor(0x00C08040u);
            if (!effect->StartAnimation("a", 1.0f + 0.01f * float(e))) std::abort();
            effects.push_back(effect);
        }
        s_quads.resize(size_t(kEffects) * kSprites * kCells * 4);
        // The plain loop's state: one vertex copy and a position per effect.
        copies.assign(size_t(kEffects), data->vertices);
        positions.assign(size_t(kEffects), 0.0f);
        this->data = data;
    }
    BenchTextures textures;
    const SpriteAnimData* data = nullptr;
    std::vector<Effect*> effects;
    std::vector<std::vector<SpriteVertex>> copies;
    std::vector<float> positions;
    float region[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

Setup& GetSetup() {
    static Setup setup;
    return setup;
}

void BM_EffectsUpdateAndQuads(benchmark::State& state) {
    Setup& setup = GetSetup();
    for (auto _ : state) {
        s_used = 0;
        for (Effect* effect : setup.effects) {
            effect->Update(kStep);
            for (int s = 0; s < kSprites; ++s)
                effect->GetSprite(s)->WriteQuads(*effect, setup.region[0], setup.region[1], setup.region[2],
                                                 setup.region[3], s_alloc);
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(s_quads.data());
    state.SetItemsProcessed(state.iterations() * kEffects * kSprites * kCells);
}
BENCHMARK(BM_EffectsUpdateAndQuads);

uint32_t Modulate(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8)
        out |= (((a >> shift) & 0xffu) * ((b >> shift) & 0xffu) / 255u) << shift;
    return out;
}

void BM_EffectsPlainLoop(benchmark::State& state) {
    Setup& setup = GetSetup();
    const SpriteAnimData& data = *setup.data;
    const float rate0 = 1.0f / data.animations[0].cycleTime;
    // The texture region (the whole texture), read at run time as the
    // effects read it.
    const int64_t regionU = int64_t(setup.region[0] * 2048.0f);
    const int64_t regionV = int64_t(setup.region[1] * 2048.0f);
    const int64_t spanU = int64_t(setup.region[2] * 2048.0f) - regionU;
    const int64_t spanV = int64_t(setup.region[3] * 2048.0f) - regionV;
    for (auto _ : state) {
        s_used = 0;
        for (int e = 0; e < kEffects; ++e) {
            float& t = setup.positions[size_t(e)];
            t += rate0 * (1.0f + 0.01f * float(e)) * kStep;
            if (t >= 1.0f) t -= 1.0f;
            SpriteVertex* vertices = setup.copies[size_t(e)].data();
            const Vec2& pos = setup.effects[size_t(e)]->GetPos();
            const Vec2& scale = setup.effects[size_t(e)]->GetScale();
            const uint32_t colour = setup.effects[size_t(e)]->GetColor();
            for (uint32_t s = 0; s < data.spriteCount; ++s) {
                const SpriteDef& sprite = data.sprites[s];
                SpriteVertex* grid = vertices + sprite.firstVertex;
                data.GetTrack(0, data.objectCount + s)->Evaluate(grid, t);
                // The grid size comes from the file and quads come from an
                // allocator out of line, as the batch's does.
                const uint32_t rows = sprite.rows, cols = sprite.cols;
                for (uint32_t r = 0; r + 1 < rows; ++r) {
                    for (uint32_t c = 0; c + 1 < cols; ++c) {
                        ScreenVertex* quad = s_alloc();
                        if (!quad) break;
                        const SpriteVertex* corners[4] = {&grid[r * cols + c], &grid[r * cols + c + 1],
                                                          &grid[(r + 1) * cols + c + 1],
                                                          &grid[(r + 1) * cols + c]};
                        for (int k = 0; k < 4; ++k) {
                            quad[k].x = corners[k]->x * scale.x + pos.x;
                            quad[k].y = corners[k]->y * scale.y + pos.y;
                            quad[k].u = uint16_t(regionU + ((int64_t(corners[k]->u) * spanU) >> 11));
                            quad[k].v = uint16_t(regionV + ((int64_t(corners[k]->v) * spanV) >> 11));
                            quad[k].colour = Modulate(corners[k]->colour, colour);
                        }
                    }
                }
            }
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(s_quads.data());
    state.SetItemsProcessed(state.iterations() * kEffects * kSprites * kCells);
}
BENCHMARK(BM_EffectsPlainLoop);

} // namespace
