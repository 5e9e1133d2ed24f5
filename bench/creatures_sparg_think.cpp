// The think of 32 Spargs (Sparg::Think: perception, one run of the state
// thread with the Sparg's state choice and states, navigation and the
// aiming of ThinkExtras) against the think of 32 plain creatures
// (BaseMonster) of the same model in the same places.
//
// Both sets stand on the demo landscape's terrain in an 8 x 4 grid, 4 units
// apart, every other column in a group hostile to the other, facing each
// other's rows; the plain creatures stand 2 units beside the Spargs in two
// groups of their own, neutral to the Spargs' groups, so both sets look
// across the same bodies. Both have the walker's skeleton with the Sparg's
// bones named (its fire bone is the walker's Fire_01, its hit bones the
// wrists). Each pass moves the game time on by 0.6 s, so every creature
// looks at the others (every 0.3 s) and no line-of-sight answer is fresh in
// the AI manager's cache (0.5 s). Timed: one full think a creature.
// Counters: ratio (Sparg over plain; target 1.3 or less), engine_ns (a
// Sparg's think) and bare_ns (a plain creature's).
//
// Run: ./kyv_creatures_bench --benchmark_filter=SpargThink
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "creatures/classes/Sparg.h"
#include "tests/world/AnimatedTestModels.h"
#include "tools/model/ModelGenerators.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/StateNames.h"

namespace {

using namespace kyv;

constexpr int kSpargThinkCount = 32;
constexpr float kSpargThinkStep = 0.6f;
// The plain creatures' two groups, neutral to the Spargs' 0 and 1.
constexpr int32_t kSpargThinkPlainGroup = 2;

// The 32 Spargs and the 32 plain creatures on their field, drawn with the
// model (declared first, so that it outlives the field's creatures).
class SpargThinkSetup {
public:
    SpargThinkSetup() {
        if (!model.SetSkeleton(modeltool::MakeWalker(false).skeleton)) return;
        if (field.table != nullptr) {
            field.table->SetRelationship(kSpargThinkPlainGroup, kSpargThinkPlainGroup + 1,
                                         ai::RelationshipTable::kHostile);
            field.table->SetRelationship(kSpargThinkPlainGroup + 1, kSpargThinkPlainGroup,
                                         ai::RelationshipTable::kHostile);
        }
        ai::EntityDef& spargDef = field.Def("bench_sparg", game::Sparg::ClassRecord());
        ai::EntityDef& plainDef = field.Def("bench_plain", game::BaseMonster::ClassRecord());
        for (int i = 0; i < kSpargThinkCount; ++i) {
            const bench::CreatureThinkField::GridPlace place = bench::CreatureThinkField::Grid(i);
            auto* sparg = game::Sparg::Cast(
                field.Place(spargDef, place.x, place.z, place.facing, place.column % 2, &model.Model()));
            auto* plain = field.Place(plainDef, place.x + 2.0f, place.z, place.facing,
                                      kSpargThinkPlainGroup + place.column % 2, &model.Model());
            if (sparg == nullptr || plain == nullptr) continue;
            sparg->m_stateThread.ResetToState(kStateCombat, 0.0f);
            plain->m_stateThread.ResetToState(kStateCombat, 0.0f);
            sparg->m_firstHitBone = sparg->FindBone("Rwrist");
            sparg->m_secondHitBone = sparg->FindBone("Lwrist");
            sparg->m_firstFireBone = sparg->FindBone("Fire_01");
            sparg->m_secondFireBone = sparg->m_firstFireBone;
            spargs.push_back(sparg);
            plains.push_back(plain);
        }
    }

    ai::animtest::TestAnimatedModel model{"models/bench/sparg_walker"};
    bench::CreatureThinkField field{kSpargThinkStep};
    std::vector<game::Sparg*> spargs;
    std::vector<game::BaseMonster*> plains;
};

template <class Creature>
double SpargThinkPass(SpargThinkSetup& setup, const std::vector<Creature*>& creatures) {
    setup.field.Advance();
    const auto start = std::chrono::steady_clock::now();
    for (Creature* creature : creatures) bench::FullThink(creature);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SpargThinkRatio(benchmark::State& state) {
    SpargThinkSetup setup;
    if (int(setup.spargs.size()) != kSpargThinkCount || int(setup.plains.size()) != kSpargThinkCount ||
        setup.field.manager == nullptr || setup.field.table == nullptr) {
        state.SkipWithError("the creatures were not made");
        return;
    }
    bench::RunAlternatingPasses(
        state, double(kSpargThinkCount), [&] { return SpargThinkPass(setup, setup.spargs); },
        [&] { return SpargThinkPass(setup, setup.plains); });
    int64_t remembered = 0;
    for (const game::Sparg* sparg : setup.spargs) remembered += sparg->m_entityMemory.GetCount();
    if (remembered == 0) state.SkipWithError("the Spargs saw nothing");
}
BENCHMARK(BM_SpargThinkRatio)->Apply(bench::RatioRuns);

} // namespace
