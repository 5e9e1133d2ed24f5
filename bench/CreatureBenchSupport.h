#pragma once
// What the creature benchmarks share: the demo level's landscape as terrain
// bodies of the level's static group, laid out as the scene lays out its
// sectors (each sector's 33 x 33 heights about its centre); the field the
// think benchmarks' creatures stand on in their 8 x 4 grid; the full think
// and the runs of a ratio benchmark; and the plain sight loop the
// perception benchmarks time against the engine's look.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Math.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/monsters/BaseMonster.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "scene/Landscape.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "world/ai/AIManager.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RelationshipTable.h"

namespace kyv::bench {

// Adds one terrain body a sector to the physics world; the bodies read their
// heights from the arrays, which heights keeps alive.
inline void AddDemoGroundTerrain(std::vector<std::unique_ptr<float[]>>& heightsKept) {
    const levelgen::LandscapeDesc land = levelgen::MakeDemoLandscape();
    const uint32_t columns = land.cellsX + 1;
    const float halfX = float(land.cellsX) * land.cellSize * 0.5f;
    const float halfZ = float(land.cellsZ) * land.cellSize * 0.5f;
    constexpr uint32_t n = kLandscapeSectorCells;
    for (uint32_t row0 = 0; row0 + n <= land.cellsZ; row0 += n) {
        for (uint32_t col0 = 0; col0 + n <= land.cellsX; col0 += n) {
            auto heights = std::make_unique<float[]>((n + 1) * (n + 1));
            float limit = 0.0f;
            for (uint32_t r = 0; r <= n; ++r) {
                for (uint32_t c = 0; c <= n; ++c) {
                    const float h = land.heights[size_t(row0 + r) * columns + col0 + c];
                    heights[r * (n + 1) + c] = h;
                    limit = std::max(limit, std::fabs(h));
                }
            }
            Matrix4 placement = Matrix4::Identity();
            placement.SetTranslation(Vec3{(float(col0) + 0.5f * float(n)) * land.cellSize - halfX, 0.0f,
                                          (float(row0) + 0.5f * float(n)) * land.cellSize - halfZ});
            if (PhysicsObject* body = PhysicsWorld::CreateTerrain(
                    int(n), int(n), land.cellSize, land.cellSize, heights.get(), limit, placement)) {
                body->SetCollisionGroup(kPhysicsGroupStatic);
                heightsKept.push_back(std::move(heights));
            }
        }
    }
}

// The game's classes (the entity library's, then the creatures') in a fresh
// registry, and an empty physics world reaching half units each way from
// the origin, with the game's collision groups.
inline void StartCreatureBenchWorld(float half) {
    game::InstallEntityLibraryClasses();
    game::InstallCreatureClasses();
    ClassInfo::ResetRegistry();
    ClassInfo::Register(ai::EntityContainer::s_classInfo);
    ai::RegisterGameClasses();
    PhysicsWorld::Init();
    PhysicsWorld::CreateWorld(Vec3{-half, -half, -half}, Vec3{half, half, half}, 0.0f);
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
}

// The entity container, the AI manager, the relationship table and the
// physics world gone.
inline void StopCreatureBenchWorld() {
    ai::DestroyEntityContainer();
    ai::AIManager::Destroy();
    ai::RelationshipTable::Release();
    PhysicsWorld::Reset();
    PhysicsWorld::Shutdown();
}

// A new relationship table in which groups 0 and 1 are hostile to each
// other (null when it cannot be made).
inline ai::RelationshipTable* CreateHostileTable() {
    ai::RelationshipTable* table = ai::RelationshipTable::Create();
    if (table != nullptr) {
        table->SetRelationship(0, 1, ai::RelationshipTable::kHostile);
        table->SetRelationship(1, 0, ai::RelationshipTable::kHostile);
    }
    return table;
}

// The height of whatever the physics world holds under (x, z) (0 where it
// holds nothing), traced down from 150.
inline float GroundHeightAt(float x, float z) {
    TraceResult hit;
    TraceLine(nullptr, Vec3{x, 150.0f, z}, Vec3{x, -150.0f, z}, hit, kTraceAllKinds, kTraceAllMask);
    return hit.m_hits != 0 ? 150.0f - hit.m_distance : 0.0f;
}

// The field of a think benchmark: the game's classes registered, a physics
// world 800 units a side holding the demo landscape's terrain, a
// relationship table in which groups 0 and 1 are hostile, an AI manager and
// an entity container; the game time at 10 s, frames of 0.05 s. Advance
// moves the game time on by the step. The definitions Def makes live as long
// as the field.
class CreatureThinkField {
public:
    explicit CreatureThinkField(float step) : m_step(step) {
        StartCreatureBenchWorld(400.0f);
        AddDemoGroundTerrain(heights);
        table = CreateHostileTable();
        manager = ai::AIManager::Create();
        container = ai::CreateEntityContainer();
        GetGameTimer().SetGameTime(now);
        GetGameTimer().SetDelta(0.05f);
    }
    ~CreatureThinkField() { StopCreatureBenchWorld(); }
    CreatureThinkField(const CreatureThinkField&) = delete;
    CreatureThinkField& operator=(const CreatureThinkField&) = delete;

    // The game time of the next pass.
    void Advance() {
        now += m_step;
        GetGameTimer().SetGameTime(now);
    }

    // A definition of the class under the name.
    ai::EntityDef& Def(const char* name, const ClassInfo& record) {
        ai::EntityDef& def = m_defs.emplace_back();
        def.m_name = name;
        def.m_class = &record;
        return def;
    }

    // The grid's place i of 32 (8 columns, 4 rows, 4 units apart about the
    // origin): its column, and the heading of its row (the rows face each
    // other).
    struct GridPlace {
        float x = 0.0f, z = 0.0f;
        int column = 0;
        Vec3 facing;
    };
    static GridPlace Grid(int i) {
        const int column = i % 8, row = i / 8;
        return GridPlace{float(column) * 4.0f - 14.0f, float(row) * 4.0f - 6.0f, column,
                         row % 2 == 0 ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 0.0f, -1.0f}};
    }

    // A creature of the definition (drawn with the model, when one is given)
    // standing 0.1 above the ground at (x, z) with the heading, in the
    // relationship group; null when it is not made.
    game::BaseMonster* Place(ai::EntityDef& def, float x, float z, const Vec3& facing, int32_t group,
                             RenderModel* model = nullptr) {
        auto* creature = game::BaseMonster::Cast(
            container->GetEntity(container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true)));
        if (creature == nullptr) return nullptr;
        if (model != nullptr) creature->SetRenderModel(model);
        creature->SetPos(Vec3{x, GroundHeightAt(x, z) + 0.1f, z});
        creature->FaceDirection(facing);
        creature->SetRelationshipGroup(group);
        return creature;
    }

    std::vector<std::unique_ptr<float[]>> heights;
    ai::RelationshipTable* table = nullptr;
    ai::AIManager* manager = nullptr;
    ai::EntityContainer* container = nullptr;
    float now = 10.0f;

private:
    float m_step;
    std::deque<ai::EntityDef> m_defs;
};

// One full think of the creature (not the light one).
template <class Creature> void FullThink(Creature* creature) {
    creature->m_flags = uint8_t(creature->m_flags & ~game::BaseMonster::kFlagLightThink);
    creature->Think();
}

// The runs of a ratio benchmark: manual time in microseconds, at least a
// second, five repetitions reported as their aggregates.
inline void RatioRuns(benchmark::internal::Benchmark* runs) {
    runs->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(1.0)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

// The plain sight loop's trace filter: the looker and what does not block
// sight are passed over.
class BareSightFilter final : public TraceFilter {
public:
    explicit BareSightFilter(BaseEntity* looker) : m_looker(looker) {}
    bool ShouldSkip(BaseEntity* entity) const override {
        return entity != nullptr && (entity == m_looker || (entity->m_flags2 & ai::kEntityBlocksSight) == 0);
    }

private:
    BaseEntity* m_looker;
};

// How many entries the creatures' memories hold, all told.
template <class Creature> int64_t RememberedCount(const std::vector<Creature*>& creatures) {
    int64_t remembered = 0;
    for (const Creature* creature : creatures) remembered += creature->m_entityMemory.GetCount();
    return remembered;
}

// The plain look of every creature at the others: the same hostility, range
// and view-cone tests as the engine's, the same trace from the eyes for each
// one in range, the same memory update for each one seen, and the memory's
// upkeep.
template <class Creature>
void BareSightLook(const std::vector<Creature*>& creatures, const ai::RelationshipTable& table) {
    for (Creature* self : creatures) {
        const Vec3 position = self->GetWorldPosition();
        const Vec3 eye = self->GetEyePosition(position);
        const BareSightFilter filter(self);
        for (Creature* other : creatures) {
            if (other == self || (other->BaseEntity::m_flags & (ai::kEntityDead | ai::kEntityRemoved)) != 0)
                continue;
            const int32_t relationship =
                table.GetRelationship(self->m_relationshipGroup, other->m_relationshipGroup);
            if (relationship != ai::RelationshipTable::kHostile &&
                !(relationship == ai::RelationshipTable::kNeutral && self->m_entityMemory.Find(other) >= 0))
                continue;
            const Vec3 centre = other->GetCenterPos();
            const Vec3 at = other->GetWorldPosition();
            const float distance = (at - position).Length();
            const bool inRange = distance < self->m_distToFeel ||
                                 (distance < self->m_distToAware && self->IsInViewCone(centre));
            if (!inRange) continue;
            TraceResult hit;
            TraceLine(&filter, eye, centre, hit, kTraceAllKinds, kTraceAllMask);
            if (hit.m_hits != 0 && hit.m_entity != other) continue;
            self->m_entityMemory.Update(at, other, true, true);
        }
        self->m_entityMemory.Refresh();
    }
}

// Times one pass of body (seconds), then counts what the creatures remember
// into seen.
template <class Creature, class Body>
double TimeSightPass(const std::vector<Creature*>& creatures, int64_t& seen, Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seen = RememberedCount(creatures);
    benchmark::DoNotOptimize(seen);
    return seconds;
}

// The sight ratio benchmark over a field (with table, manager, engineSeen and
// bareSeen, and Advance for the next pass's game time): checks the creatures
// were made, alternates the engine pass (engineLook on each creature) with
// the plain look, and checks both passes remembered the same creatures.
template <class Field, class Creature, class EngineLook>
void RunSightRatio(benchmark::State& state, Field& field, const std::vector<Creature*>& creatures, int wanted,
                   const char* notMade, const char* remembered, EngineLook engineLook) {
    if (int(creatures.size()) != wanted || field.manager == nullptr || field.table == nullptr) {
        state.SkipWithError(notMade);
        return;
    }
    const ai::RelationshipTable& table = *field.table;
    RunAlternatingPasses(
        state, double(wanted),
        [&] {
            field.Advance();
            return TimeSightPass(creatures, field.engineSeen, [&] {
                for (Creature* creature : creatures) engineLook(creature);
            });
        },
        [&] {
            field.Advance();
            return TimeSightPass(creatures, field.bareSeen, [&] { BareSightLook(creatures, table); });
        });
    if (field.engineSeen != field.bareSeen || field.engineSeen == 0) state.SkipWithError(remembered);
}

} // namespace kyv::bench
