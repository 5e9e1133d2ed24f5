// The contact pairs' sub-step work against a plain hash map.
//
// BM_ContactPairsAgainstUnorderedMap: one frame of 64 sub-steps; in each,
// ContactPairs::Update gets 1,000 colliding records and
// ContactPairs::AddManifolds the same 1,000 as touching records. 900 pairs
// stay the same all frame; 100 change partner every sub-step (100 ends and
// 100 begins a sub-step). Against it, the same records go through two
// std::unordered_map tables keyed by the pair's two ids: an upsert per record
// (the same fields, the contact points copied to a buffer), then a sweep that
// queues every pair's event and erases the pairs not reported. The events
// of the frame are delivered (engine) or dropped (plain) between iterations,
// outside the timing, after an untimed first frame. Target: within 1.5x.
//
// Both sides run in every iteration and are timed apart; the benchmark
// repeats 5 times and reports the median of the per-iteration ratios.
//
// Run: taskset -c 2 ./kyv_world_bench --benchmark_filter=Contact
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int kSubSteps = 64;
constexpr int kRecords = 1000;
constexpr int kStable = 900;
constexpr int kEntities = 2000;

// The plain side's record of a touch pair.
struct PlainTouch {
    int32_t state;
    BaseEntity* a;
    BaseEntity* b;
    uint32_t seen;
};

uint64_t PlainKey(EntityId a, EntityId b) { return uint64_t(uint32_t(a.value)) << 32 | uint32_t(b.value); }

// 2,000 entities, each with a body record (never in a world) that names it
// as its owner, and the records of the frame's 64 sub-steps.
class ContactBench {
public:
    ContactBench() {
        CloseCvarRegistration();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(EntityContainer::s_classInfo);
        ClassInfo::Register(BaseEntity::s_classInfo);
        m_def.m_name = "box";
        m_def.m_class = &BaseEntity::s_classInfo;
        m_container = CreateEntityContainer();
        for (int i = 0; i < kEntities; ++i) {
            BaseEntity* entity =
                m_container->GetEntity(m_container->SpawnEntity("box", &m_def, nullptr, kNoEntity, true));
            auto body = std::make_unique<PhysicsObject>();
            body->m_owner = entity;
            m_bodies.push_back(std::move(body));
        }
        m_steps.resize(kSubSteps);
        for (int s = 0; s < kSubSteps; ++s) {
            std::vector<PhysicsContact>& records = m_steps[size_t(s)];
            records.resize(kRecords);
            for (int i = 0; i < kRecords; ++i) {
                const int other = i < kStable ? i + 1000 : 1900 + (i - kStable + s) % 100;
                PhysicsContact& record = records[size_t(i)];
                record.objects[0] = m_bodies[size_t(i)].get();
                record.objects[1] = m_bodies[size_t(other)].get();
                record.pointCount = 2;
                record.points[0].distance = 0.01f;
                record.points[1].distance = -0.02f;
                record.points[1].positionOnB = Vec3{float(i), 0, 0};
                record.linearVelocities[0] = Vec3{1, 0, 0};
            }
        }
    }
    ~ContactBench() {
        m_bodies.clear();
        DestroyEntityContainer();
    }
    const std::vector<PhysicsContact>& Step(int s) const { return m_steps[size_t(s)]; }

private:
    EntityDef m_def;
    EntityContainer* m_container = nullptr;
    std::vector<std::unique_ptr<PhysicsObject>> m_bodies;
    std::vector<std::vector<PhysicsContact>> m_steps;
};

// The plain side: two maps that persist from frame to frame, and the frame's
// event lists and contact buffer.
class PlainPairs {
public:
    void SubStep(const std::vector<PhysicsContact>& records, uint32_t current) {
        for (const PhysicsContact& report : records) {
            BaseEntity* first = static_cast<BaseEntity*>(report.objects[0]->m_owner);
            BaseEntity* second = static_cast<BaseEntity*>(report.objects[1]->m_owner);
            if (first == second || first->IsRemoved() || second->IsRemoved()) continue;
            const int sideOfA = second->m_id.value < first->m_id.value ? 1 : 0;
            BaseEntity* a = sideOfA == 0 ? first : second;
            BaseEntity* b = sideOfA == 0 ? second : first;

            m_buffer.push_back({});
            ContactBufferEntry& entry = m_buffer.back();
            entry.pointCount = std::min(report.pointCount, PhysicsContact::kMaxPoints);
            std::copy(report.points, report.points + entry.pointCount, entry.points);
            uint32_t chosen = 0;
            float nearest = 1.0f;
            for (uint32_t p = 0; p < entry.pointCount; ++p) {
                if (report.points[p].distance < nearest) {
                    nearest = report.points[p].distance;
                    chosen = p;
                }
            }
            auto [it, inserted] = m_collisions.try_emplace(PlainKey(a->m_id, b->m_id));
            ContactRecord& record = it->second;
            if (inserted) record.state = kCollisionBegin;
            record.a = a;
            record.b = b;
            record.idA = a->m_id;
            record.idB = b->m_id;
            for (int side = 0; side < 2; ++side) {
                const int from = side == 0 ? sideOfA : 1 - sideOfA;
                record.transforms[side] = report.transforms[from];
                record.objects[side] = report.objects[from];
                record.vectors[side][0] = report.contactLinearVelocities[from];
                record.vectors[side][1] = report.linearVelocities[from];
                record.vectors[side][2] = report.contactAngularVelocities[from];
                record.vectors[side][3] = report.linearVelocitiesAfterStep[from];
            }
            record.point = report.points[chosen].positionOnB;
            record.normal = report.points[chosen].normalOnB;
            record.contactIndex = int32_t(m_buffer.size() - 1);
            record.seenStamp = current;
        }
        for (auto it = m_collisions.begin(); it != m_collisions.end();) {
            ContactRecord& record = it->second;
            if (record.seenStamp != current) record.state = kCollisionEnd;
            m_collisionEvents.push_back(record);
            if (record.state == kCollisionBegin) record.state = kCollisionOngoing;
            it = record.state == kCollisionEnd ? m_collisions.erase(it) : std::next(it);
        }

        for (const PhysicsContact& report : records) {
            BaseEntity* first = static_cast<BaseEntity*>(report.objects[0]->m_owner);
            BaseEntity* second = static_cast<BaseEntity*>(report.objects[1]->m_owner);
            if (first == second || first->IsRemoved() || second->IsRemoved()) continue;
            BaseEntity* a = second->m_id.value < first->m_id.value ? second : first;
            BaseEntity* b = a == first ? second : first;
            auto [it, inserted] = m_touches.try_emplace(PlainKey(a->m_id, b->m_id), PlainTouch{kTouchBegin, a, b, 0});
            it->second.seen = current;
        }
        for (auto it = m_touches.begin(); it != m_touches.end();) {
            PlainTouch& touch = it->second;
            if (touch.seen != current) touch.state = kTouchEnd;
            m_touchEvents.push_back({touch.state, touch.a, touch.b, touch.a->m_id, touch.b->m_id});
            if (touch.state == kTouchBegin) touch.state = kTouchOngoing;
            it = touch.state == kTouchEnd ? m_touches.erase(it) : std::next(it);
        }
    }
    void ClearFrame() {
        m_collisionEvents.clear();
        m_touchEvents.clear();
        m_buffer.clear();
    }
    size_t TouchEvents() const { return m_touchEvents.size(); }
    size_t CollisionEvents() const { return m_collisionEvents.size(); }

private:
    std::unordered_map<uint64_t, ContactRecord> m_collisions;
    std::unordered_map<uint64_t, PlainTouch> m_touches;
    std::vector<ContactRecord> m_collisionEvents;
    std::vector<TouchEvent> m_touchEvents;
    std::vector<ContactBufferEntry> m_buffer;
};

void BM_ContactPairsAgainstUnorderedMap(benchmark::State& state) {
    ContactBench bench;
    PlainPairs plain;
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    uint32_t stamp = 1;
    // One frame first, untimed: both sides reach the sizes they keep (the
    // lists' capacities, the maps' buckets) and touch their memory.
    for (int s = 0; s < kSubSteps; ++s) {
        PhysicsWorld::m_previousStepCounter = stamp;
        PhysicsWorld::m_stepCounter = ++stamp;
        const std::vector<PhysicsContact>& records = bench.Step(s);
        ContactPairs::Update(records.data(), uint32_t(records.size()));
        ContactPairs::AddManifolds(records.data(), uint32_t(records.size()));
        plain.SubStep(records, stamp);
    }
    ContactPairs::Dispatch();
    plain.ClearFrame();
    for (auto _ : state) {
        const uint32_t first = stamp;
        const Clock::time_point a = Clock::now();
        for (int s = 0; s < kSubSteps; ++s) {
            PhysicsWorld::m_previousStepCounter = stamp;
            PhysicsWorld::m_stepCounter = ++stamp;
            const std::vector<PhysicsContact>& records = bench.Step(s);
            ContactPairs::Update(records.data(), uint32_t(records.size()));
            ContactPairs::AddManifolds(records.data(), uint32_t(records.size()));
        }
        const Clock::time_point b = Clock::now();
        stamp = first;
        for (int s = 0; s < kSubSteps; ++s) plain.SubStep(bench.Step(s), ++stamp);
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);

        if (ContactPairs::GetTouchEventCount() != plain.TouchEvents() ||
            ContactPairs::GetCollisionEventCount() != plain.CollisionEvents()) {
            state.SkipWithError("the sides queued different numbers of events");
            return;
        }
        ContactPairs::Dispatch();
        plain.ClearFrame();
    }
    times.Report(state, "engine");
    state.SetItemsProcessed(int64_t(state.iterations()) * kSubSteps * kRecords);
}
BENCHMARK(BM_ContactPairsAgainstUnorderedMap)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
