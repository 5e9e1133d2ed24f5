#pragma once
// What the creature benchmarks share: the demo level's landscape as terrain
// bodies of the level's static group, laid out as the scene lays out its
// sectors (each sector's 33 x 33 heights about its centre); and the plain
// sight loop the perception benchmarks time against the engine's look.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "core/Math.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "scene/Landscape.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "world/BaseEntity.h"
#include "world/ai/RelationshipTable.h"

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
