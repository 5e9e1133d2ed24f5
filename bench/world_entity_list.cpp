// The e_list console command against formatting the same rows with snprintf
// in a plain loop.
//
// BM_EntityListAgainstSnprintf: a container full to its 2,048 entities of two
// definitions. The engine's side runs the registered e_list handler, whose
// lines go through ConsolePrint and the program's log dispatcher to one
// target that keeps the lines' bytes (as the console's ring would take
// them). The plain side walks a prepared array of the same entities, formats
// the same header, rule, rows and closing line with snprintf and hands each
// line to the same target directly. The two texts are compared before the
// timed loop. Target: within 1.5x.
//
// ConsolePrint formats each line, then the dispatcher formats it again and
// takes its table lock twice: that cost is the engine's and is measured with
// it.
//
// Both sides run in every iteration and are timed apart; the benchmark
// repeats 5 times and reports the median of the per-iteration ratios.
//
// Run: taskset -c 7 ./kyv_world_bench --benchmark_filter=EntityList
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/script/GameCommands.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

// Keeps the bytes of every console line it hears, in one growing text.
class ListingSink final : public LogTarget {
public:
    void Write(uint32_t, const char*, int, const char* text) override { m_text += text; }
    std::string m_text;
};

class ListBenchWorld {
public:
    ListBenchWorld() {
        CloseCvarRegistration();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(EntityContainer::s_classInfo);
        ClassInfo::Register(BaseEntity::s_classInfo);
        m_crate.m_name = "crate";
        m_crate.m_class = &BaseEntity::s_classInfo;
        m_barrel.m_name = "explosive_barrel";
        m_barrel.m_class = &BaseEntity::s_classInfo;
        RegisterGameConsoleCommands();
        m_command = FindCommand("e_list");
        m_container = CreateEntityContainer();
        if (m_container == nullptr || m_command == nullptr || m_command->m_handler == nullptr) return;
        for (int32_t i = 0; i < EntityContainer::kMaxEntities; ++i) {
            const EntityDef& def = i % 3 == 0 ? m_barrel : m_crate;
            const std::string name = (i % 3 == 0 ? "barrel_" : "crate_") + std::to_string(i);
            const EntityId id = m_container->SpawnEntity(def.GetName(), &def, name.c_str(), kNoEntity, false);
            if (m_container->GetEntity(id) == nullptr) return;
        }
        const EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) m_rows.push_back({all.GetIdAt(i).value, all.GetAt(i)});
        m_ok = true;
    }
    ~ListBenchWorld() { DestroyEntityContainer(); }

    bool IsOk() const { return m_ok; }

    void RunCommand() const { m_command->m_handler(m_args); }

    // The same lines, formatted here and handed to the sink.
    void RunPlain(ListingSink& sink) const {
        char line[kLogBufferSize];
        std::snprintf(line, sizeof line, "^5%-5s %-20s %-20s %s\n", " Id", "EntityDef", "Class", "Name");
        sink.Write(LOG_CONSOLE, "", 0, line);
        std::snprintf(line, sizeof line, "^5%s\n",
                      "--------------------------------------------------------------------");
        sink.Write(LOG_CONSOLE, "", 0, line);
        for (const Row& row : m_rows) {
            std::snprintf(line, sizeof line, "%5i %-20s %-20s %s\n", row.id, row.entity->m_def->GetName(),
                          row.entity->GetClass()->m_name, row.entity->GetName());
            sink.Write(LOG_CONSOLE, "", 0, line);
        }
        std::snprintf(line, sizeof line, "...%d entities total\n", int32_t(m_rows.size()));
        sink.Write(LOG_CONSOLE, "", 0, line);
    }

private:
    struct Row {
        int32_t id;
        const BaseEntity* entity;
    };
    EntityDef m_crate, m_barrel;
    EntityContainer* m_container = nullptr;
    ConsoleCommand* m_command = nullptr;
    ArgTokens m_args{"e_list"};
    std::vector<Row> m_rows;
    bool m_ok = false;
};

void BM_EntityListAgainstSnprintf(benchmark::State& state) {
    // The program always has a dispatcher; one made here goes again.
    const bool madeDispatcher = GetLogDispatcher() == nullptr;
    if (madeDispatcher) CreateLogDispatcher();
    ListingSink engineSink, plainSink;
    GetLogDispatcher()->AddTarget(&engineSink, LOG_CONSOLE);
    {
        ListBenchWorld world;
        if (!world.IsOk()) {
            state.SkipWithError("the bench world cannot be made");
        } else {
            world.RunCommand();
            world.RunPlain(plainSink);
            if (engineSink.m_text != plainSink.m_text) {
                state.SkipWithError("the two sides listed different text");
            } else {
                using Clock = bench::PairedTimes::Clock;
                bench::PairedTimes times;
                for (auto _ : state) {
                    engineSink.m_text.clear();
                    plainSink.m_text.clear();
                    const Clock::time_point a = Clock::now();
                    world.RunCommand();
                    const Clock::time_point b = Clock::now();
                    world.RunPlain(plainSink);
                    benchmark::ClobberMemory();
                    const Clock::time_point c = Clock::now();
                    times.Add(a, b, c);
                }
                times.Report(state, "e_list");
                state.SetItemsProcessed(int64_t(state.iterations()) * EntityContainer::kMaxEntities);
            }
        }
    }
    GetLogDispatcher()->RemoveTarget(&engineSink);
    if (madeDispatcher) DestroyLogDispatcher();
}

BENCHMARK(BM_EntityListAgainstSnprintf)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
