// Reading a level's entities from its Scene.xml against a plain XML walk.
//
// BM_SceneLoadAgainstPlain: 2,000 model-less entities, each element with a
// name, a definition, a position and a rotation, and most with a few more of
// the attributes an entity reads (relationship, game modes, shadow, view
// distance, collision, obstacle, colour). The engine's side parses the text
// (xml::Document) and reads it with EntityContainer::LoadScene, which spawns
// each entity from its definition and hands it its element; against it,
// pugixml parses the same text and walks the same elements, reading every
// attribute's value. The entities of the previous iteration are removed
// before the timed part. Target: within 4x.
//
// Both sides run in every iteration and are timed apart; the benchmark
// repeats 5 times and reports the median of the per-iteration ratios.
//
// Run: ./kyv_world_bench --benchmark_filter=SceneLoad
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <pugixml.hpp>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Xml.h"
#include "script/ScriptServer.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int32_t kSceneEntities = 2000;

std::string SceneText() {
    std::string text = "<?xml version=\"1.0\"?>\n<Scene>\n  <EntityContainer>\n";
    char line[512];
    for (int32_t i = 0; i < kSceneEntities; ++i) {
        const float x = float(i % 50) * 4.0f, z = float(i / 50) * 4.0f;
        int length = std::snprintf(line, sizeof(line),
                                   "    <Entity Name=\"prop_%d\" Def=\"%s\" Pos=\"%.3f 0.000 %.3f\" "
                                   "Rot=\"0.000 %.3f 0.000 %.3f\"",
                                   i, i % 3 == 0 ? "crate" : "lamp", double(x), double(z), 0.6, 0.8);
        std::string element(line, size_t(length));
        if (i % 4 != 0) {
            length = std::snprintf(line, sizeof(line),
                                   " GameplaysMask=\"%d\" Relationship=\"%d\" shadowCaster=\"0\" maxViewDist=\"%.3f\" "
                                   "collision=\"0\" obstacle=\"0\" color=\"0xFF%06X\"",
                                   1 + i % 7, i % 32, 100.0 + i % 50, unsigned(i * 2654435761u) & 0xFFFFFFu);
            element.append(line, size_t(length));
        }
        text += element + "/>\n";
    }
    text += "  </EntityContainer>\n</Scene>\n";
    return text;
}

// The plain side's reading of an attribute: every character of its value.
size_t ReadValue(const char* value) {
    size_t sum = 0;
    for (const char* p = value; *p != '\0'; ++p) sum += size_t(uint8_t(*p));
    return sum;
}

void BM_SceneLoadAgainstPlain(benchmark::State& state) {
    // Freed memory stays with the process: otherwise each iteration's
    // documents fault their pages in afresh, and the page faults (costly in
    // a virtual machine) swamp both sides.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    CloseCvarRegistration();
    // As the game runs: both sides' documents take their memory from the
    // Global heap (pugixml's allocation functions are global).
    InstallXmlAllocator();
    ClassInfo::ResetRegistry();
    ClassInfo::Register(EntityContainer::s_classInfo);
    ClassInfo::Register(BaseEntity::s_classInfo);
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.Init() || !scripts.ExecuteString("Def = { lamp = {}, crate = { health = 20 } }", "defs")) {
        state.SkipWithError("the definitions did not load");
        return;
    }
    EntityDefs defs;
    defs.Load();
    SetEntityDefs(&defs);
    EntityContainer* container = CreateEntityContainer();
    const std::string text = SceneText();
    // The plain side parses a copy in place, as xml::Document does; its
    // buffer is made once.
    std::string plainText = text;

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        container->RemoveAll();
        const Clock::time_point a = Clock::now();
        xml::Document document;
        const bool parsed = document.LoadFromMemory(text.data(), text.size());
        const bool loaded = parsed && container->LoadScene(document.Root().child("Scene").child("EntityContainer"));
        const Clock::time_point b = Clock::now();
        pugi::xml_document plain;
        std::memcpy(plainText.data(), text.data(), text.size());
        const bool plainParsed = plain.load_buffer_inplace(plainText.data(), text.size());
        size_t sum = 0, elements = 0;
        for (pugi::xml_node entity : plain.child("Scene").child("EntityContainer").children("Entity")) {
            ++elements;
            for (pugi::xml_attribute attribute : entity.attributes()) sum += ReadValue(attribute.value());
        }
        benchmark::DoNotOptimize(sum);
        const Clock::time_point c = Clock::now();
        if (!loaded || !plainParsed || container->GetAllEntities().GetCount() != kSceneEntities ||
            elements != size_t(kSceneEntities)) {
            state.SkipWithError("the sides did not read every entity");
            break;
        }
        times.Add(a, b, c);
    }
    times.Report(state, "engine");
    state.SetItemsProcessed(int64_t(state.iterations()) * kSceneEntities);
    DestroyEntityContainer();
    SetEntityDefs(nullptr);
    defs.Clear();
    scripts.Shutdown();
}
BENCHMARK(BM_SceneLoadAgainstPlain)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
