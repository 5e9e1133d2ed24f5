// The think of 32 soldiers (Soldier::Think: perception, one run of the state
// thread with the soldier's state choice and states, navigation and
// ThinkExtras) against the same sight traces and memory updates in a plain
// loop.
//
// 32 soldiers stand on the demo landscape's terrain in an 8 x 4 grid, 4
// units apart, every other column in a group hostile to the other, facing
// each other's rows; half of them hold their position (stand and fire, the
// holding choice), the others choose freely (cover, fire, line of fire).
// Each pass moves the game time on by 0.6 s, so every soldier looks at the
// others (every 0.3 s) and no line-of-sight answer is fresh in the AI
// manager's cache (0.5 s): every look traces. Timed: one full think a
// soldier. Against it: for each soldier a plain loop over the same soldiers
// with the same hostility, range and view-cone tests, the same trace from
// the eyes for each one in range, the same memory update for each one seen,
// and the memory's upkeep. Counters: ratio (engine over bare; target 1.3 or
// less), engine_ns and bare_ns per soldier.
//
// Run: ./kyv_creatures_bench --benchmark_filter=SoldierThink
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "CreatureBenchSupport.h"
#include "creatures/classes/Soldier.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/StateNames.h"

namespace {

using namespace kyv;

constexpr int kSoldierThinkCount = 32;
constexpr float kSoldierThinkStep = 0.6f;

// The field with the 32 soldiers.
class SoldierThinkField : public bench::CreatureThinkField {
public:
    SoldierThinkField() : CreatureThinkField(kSoldierThinkStep) {
        ai::EntityDef& def = Def("bench_soldier", game::Soldier::ClassRecord());
        for (int i = 0; i < kSoldierThinkCount; ++i) {
            const GridPlace place = Grid(i);
            auto* soldier = game::Soldier::Cast(Place(def, place.x, place.z, place.facing, place.column % 2));
            if (soldier == nullptr) continue;
            soldier->m_holdPosition = i % 2 == 0;
            soldier->m_numGrenades = 0;
            soldier->m_stateThread.ResetToState(kStateCombat, 0.0f);
            soldiers.push_back(soldier);
        }
    }

    std::vector<game::Soldier*> soldiers;
    int64_t engineSeen = 0;
    int64_t bareSeen = 0;
};

void BM_SoldierThinkRatio(benchmark::State& state) {
    SoldierThinkField field;
    bench::RunSightRatio(state, field, field.soldiers, kSoldierThinkCount, "the soldiers were not made",
                         "the two passes remembered different soldiers",
                         [](game::Soldier* soldier) { bench::FullThink(soldier); });
}
BENCHMARK(BM_SoldierThinkRatio)->Apply(bench::RatioRuns);

} // namespace
