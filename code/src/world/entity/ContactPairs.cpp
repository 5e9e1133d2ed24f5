// The touch and collision pair tables, their per-sub-step walk and the
// frame's delivery.
#include "world/entity/ContactPairs.h"

#include <algorithm>
#include <new>

#include "core/Log.h"
#include "physics/PhysicsHooks.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "world/entity/BaseEntity.h"

#define CONTACTS_LOG_ERROR(...) ::kyv::LogPrint("ContactPairs", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::ai {

namespace {

// A touch pair as its table keeps it.
struct TouchPair {
    int32_t state = kTouchBegin;
    BaseEntity* a = nullptr;
    BaseEntity* b = nullptr;
    EntityId idA, idB;
    uint32_t seenStamp = 0;
    uint32_t previousStamp = 0;
};

// Records 0 .. count - 1 in one flat block whose capacity grows only when it
// is full (by the factor given), so appending allocates nothing while there
// is room. False from Append's growth when the heap refuses; the list is
// unchanged then.
template <class T> class FlatList {
public:
    bool Reserve(uint32_t capacity) {
        if (capacity <= m_storage.Count()) return true;
        return m_storage.Resize(capacity);
    }
    // The new last element, or null when the list is full and cannot grow.
    T* Append(uint32_t growthFactor) {
        if (m_count == m_storage.Count()) {
            const uint32_t capacity = m_count;
            if (capacity > kMaxCapacity / growthFactor) return nullptr;
            if (!m_storage.Resize(capacity == 0 ? 2 : capacity * growthFactor)) return nullptr;
        }
        return &m_storage[m_count++];
    }
    void Clear() { m_count = 0; }
    void Release() {
        m_storage.Clear();
        m_count = 0;
    }
    void SetCount(uint32_t count) { m_count = count; }
    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return uint32_t(m_storage.Count()); }
    T* Data() { return m_storage.Data(); }
    const T* Data() const { return m_storage.Data(); }
    T& operator[](uint32_t i) { return m_storage[i]; }
    const T& operator[](uint32_t i) const { return m_storage[i]; }

private:
    // Record indices are int32 in the bucket chains.
    static constexpr uint32_t kMaxCapacity = 1u << 30;
    SlotArray<T> m_storage; // its count is the capacity
    uint32_t m_count = 0;
};

// A hash table of pairs: the records, 2048 buckets of record indices (-1
// empty) and a next index per record chaining the records of one bucket.
template <class Record> class PairTable {
public:
    static constexpr uint32_t kGrowthFactor = 4;

    PairTable() { std::fill(std::begin(m_buckets), std::end(m_buckets), -1); }

    bool Reserve(uint32_t capacity) { return m_records.Reserve(capacity) && m_next.Reserve(capacity); }
    void Clear() {
        m_records.Clear();
        m_next.Clear();
        std::fill(std::begin(m_buckets), std::end(m_buckets), -1);
    }
    void Release() {
        m_records.Release();
        m_next.Release();
        std::fill(std::begin(m_buckets), std::end(m_buckets), -1);
    }

    static uint32_t BucketOf(EntityId a, EntityId b) {
        return ContactPairs::HashKey(ContactPairs::PairKey(a, b)) & ContactPairs::kBucketMask;
    }
    // The record of the pair, or null. Both full ids are compared: different
    // pairs may share a key.
    Record* Find(uint32_t bucket, EntityId a, EntityId b) {
        for (int32_t i = m_buckets[bucket]; i >= 0; i = m_next[uint32_t(i)]) {
            Record& record = m_records[uint32_t(i)];
            if (record.idA == a && record.idB == b) return &record;
        }
        return nullptr;
    }
    // A new record (default values) chained into the bucket; null when the
    // table is full and cannot grow.
    Record* Insert(uint32_t bucket) {
        Record* record = m_records.Append(kGrowthFactor);
        if (record == nullptr) return nullptr;
        int32_t* next = m_next.Append(kGrowthFactor);
        if (next == nullptr) {
            m_records.SetCount(m_records.Count() - 1);
            return nullptr;
        }
        *record = Record{};
        const uint32_t index = m_records.Count() - 1;
        *next = m_buckets[bucket];
        m_buckets[bucket] = int32_t(index);
        return record;
    }
    // Visits every record in order; keeps those for which visit answers
    // true, in their order, and chains them anew.
    template <class Visit> void Compact(Visit&& visit) {
        std::fill(std::begin(m_buckets), std::end(m_buckets), -1);
        uint32_t kept = 0;
        const uint32_t count = m_records.Count();
        for (uint32_t i = 0; i < count; ++i) {
            Record& record = m_records[i];
            if (!visit(record)) continue;
            if (kept != i) m_records[kept] = record;
            const uint32_t bucket = BucketOf(record.idA, record.idB);
            m_next[kept] = m_buckets[bucket];
            m_buckets[bucket] = int32_t(kept);
            ++kept;
        }
        m_records.SetCount(kept);
        m_next.SetCount(kept);
    }

    uint32_t Count() const { return m_records.Count(); }
    uint32_t Capacity() const { return m_records.Capacity(); }

private:
    FlatList<Record> m_records;
    FlatList<int32_t> m_next;
    int32_t m_buckets[ContactPairs::kBucketCount];
};

struct ContactPairsState {
    PairTable<TouchPair> touches;
    PairTable<ContactRecord> collisions;
    FlatList<TouchEvent> touchEvents;
    FlatList<ContactRecord> collisionEvents;
    FlatList<ContactBufferEntry> contactBuffer;
};

constexpr uint32_t kListGrowthFactor = 2;

ContactPairsState* g_state = nullptr;
bool g_linkPoolsHeld = false; // ReserveLinkPools ran since the last Free

BaseEntity* OwnerOf(const PhysicsObject* object) {
    return object != nullptr ? static_cast<BaseEntity*>(object->m_owner) : nullptr;
}

// The entities of a report, A (the lower id) first, and the report's side of
// A; false when the report makes no pair: a body without an entity, both
// bodies of one entity, or an entity without an id.
bool OrderReport(const PhysicsContact& report, BaseEntity*& a, BaseEntity*& b, int& sideOfA) {
    BaseEntity* first = OwnerOf(report.objects[0]);
    BaseEntity* second = OwnerOf(report.objects[1]);
    if (first == nullptr || second == nullptr || first == second) return false;
    if (first->m_id.IsNone() || second->m_id.IsNone() || first->m_id == second->m_id) return false;
    sideOfA = second->m_id.value < first->m_id.value ? 1 : 0;
    a = sideOfA == 0 ? first : second;
    b = sideOfA == 0 ? second : first;
    return true;
}

// The entity of a queued event when it still is that entity and takes part:
// a deleted entity's id no longer resolves, and a removed one is passed over.
BaseEntity* ResolveForDelivery(EntityId id, const BaseEntity* expected) {
    BaseEntity* entity = EntityId::Get(id);
    return entity != nullptr && entity == expected && !entity->IsRemoved() ? entity : nullptr;
}

template <class Record> void MarkRemoved(PairTable<Record>& table, BaseEntity* a, BaseEntity* b) {
    if (a == nullptr || b == nullptr || a == b) return;
    EntityId idA = a->m_id, idB = b->m_id;
    if (idB.value < idA.value) std::swap(idA, idB);
    if (Record* record = table.Find(PairTable<Record>::BucketOf(idA, idB), idA, idB)) record->state = kPairRemoved;
}

} // namespace

bool ContactPairs::Init() {
    if (g_state != nullptr) {
        Reset();
        return true;
    }
    bool ok = true;
    if (!g_linkPoolsHeld) {
        // Released by Free even when the reservation fell short: a pool may
        // have its page.
        g_linkPoolsHeld = true;
        if (!ReserveLinkPools()) {
            CONTACTS_LOG_ERROR("ContactPairs::Init: could not reserve the touch link pools");
            ok = false;
        }
    }
    auto* state = new (std::nothrow) ContactPairsState;
    if (state == nullptr || !state->touches.Reserve(kInitialCapacity) ||
        !state->collisions.Reserve(kInitialCapacity) || !state->touchEvents.Reserve(kInitialCapacity) ||
        !state->collisionEvents.Reserve(kInitialCapacity) || !state->contactBuffer.Reserve(kInitialCapacity)) {
        CONTACTS_LOG_ERROR("ContactPairs::Init: out of memory for the pair tables");
        delete state;
        return false;
    }
    g_state = state;
    return ok;
}

void ContactPairs::Reset() {
    ContactPairsState* state = g_state;
    if (state == nullptr) return;
    state->touches.Clear();
    state->collisions.Clear();
    state->touchEvents.Clear();
    state->collisionEvents.Clear();
    state->contactBuffer.Clear();
}

void ContactPairs::Free() {
    delete g_state;
    g_state = nullptr;
    if (g_linkPoolsHeld) {
        ReleaseLinkPools();
        g_linkPoolsHeld = false;
    }
}

void ContactPairs::Shutdown() { Free(); }

void ContactPairs::Update(const PhysicsContact* records, uint32_t count) {
    ContactPairsState* state = g_state;
    if (state == nullptr) return;
    if (records == nullptr) count = 0;
    const uint32_t current = PhysicsWorld::m_stepCounter;
    const uint32_t previous = PhysicsWorld::m_previousStepCounter;

    for (uint32_t i = 0; i < count; ++i) {
        const PhysicsContact& report = records[i];
        BaseEntity* a = nullptr;
        BaseEntity* b = nullptr;
        int sideOfA = 0;
        if (!OrderReport(report, a, b, sideOfA)) continue;
        const uint32_t bucket = PairTable<ContactRecord>::BucketOf(a->m_id, b->m_id);
        ContactRecord* record = state->collisions.Find(bucket, a->m_id, b->m_id);
        if (a->IsRemoved() || b->IsRemoved()) {
            // The entity still has a body in the world: its pair goes now,
            // without delivery.
            if (record != nullptr) record->state = kPairRemoved;
            continue;
        }

        // The report's points in the frame's buffer, and the nearest of them.
        const uint32_t points = std::min(report.pointCount, PhysicsContact::kMaxPoints);
        int32_t contactIndex = -1;
        if (ContactBufferEntry* entry = state->contactBuffer.Append(kListGrowthFactor)) {
            entry->pointCount = points;
            std::copy(report.points, report.points + points, entry->points);
            contactIndex = int32_t(state->contactBuffer.Count() - 1);
        } else {
            CONTACTS_LOG_ERROR("ContactPairs::Update: out of memory for the contact buffer (%u entries)",
                               state->contactBuffer.Count());
        }
        uint32_t chosen = 0;
        float nearest = 1.0f;
        for (uint32_t p = 0; p < points; ++p) {
            if (report.points[p].distance < nearest) {
                nearest = report.points[p].distance;
                chosen = p;
            }
        }

        if (record == nullptr) {
            record = state->collisions.Insert(bucket);
            if (record == nullptr) {
                CONTACTS_LOG_ERROR("ContactPairs::Update: out of memory for collision pair %d-%d (%u pairs)",
                                   a->m_id.value, b->m_id.value, state->collisions.Count());
                continue;
            }
            record->state = kCollisionBegin;
        }
        record->a = a;
        record->b = b;
        record->idA = a->m_id;
        record->idB = b->m_id;
        for (int side = 0; side < 2; ++side) {
            const int from = side == 0 ? sideOfA : 1 - sideOfA;
            record->transforms[side] = report.transforms[from];
            record->objects[side] = report.objects[from];
            record->vectors[side][0] = report.contactLinearVelocities[from];
            record->vectors[side][1] = report.linearVelocities[from];
            record->vectors[side][2] = report.contactAngularVelocities[from];
            record->vectors[side][3] = report.linearVelocitiesAfterStep[from];
        }
        record->point = points > 0 ? report.points[chosen].positionOnB : Vec3{};
        record->normal = points > 0 ? report.points[chosen].normalOnB : Vec3{};
        record->contactIndex = contactIndex;
        record->contact = nullptr;
        record->seenStamp = current;
        record->previousStamp = previous;
    }

    // Every pair not reported in this sub-step ends here. Its entities are
    // not read: a removed one may be deleted while the step runs, and
    // delivery resolves the ids.
    state->collisions.Compact([state, current](ContactRecord& record) {
        if (record.state == kPairRemoved) return false;
        if (record.seenStamp != current) {
            record.state = kCollisionEnd;
            record.contactIndex = -1; // its buffer entry belonged to an earlier sub-step
        }
        if (ContactRecord* event = state->collisionEvents.Append(kListGrowthFactor)) {
            *event = record;
        } else {
            CONTACTS_LOG_ERROR("ContactPairs::Update: out of memory for the collision events (%u events)",
                               state->collisionEvents.Count());
        }
        if (record.state == kCollisionBegin) record.state = kCollisionOngoing;
        return record.state != kCollisionEnd;
    });
}

void ContactPairs::AddManifolds(const PhysicsContact* records, uint32_t count) {
    ContactPairsState* state = g_state;
    if (state == nullptr) return;
    if (records == nullptr) count = 0;
    const uint32_t current = PhysicsWorld::m_stepCounter;
    const uint32_t previous = PhysicsWorld::m_previousStepCounter;

    for (uint32_t i = 0; i < count; ++i) {
        BaseEntity* a = nullptr;
        BaseEntity* b = nullptr;
        int sideOfA = 0;
        if (!OrderReport(records[i], a, b, sideOfA)) continue;
        const uint32_t bucket = PairTable<TouchPair>::BucketOf(a->m_id, b->m_id);
        TouchPair* pair = state->touches.Find(bucket, a->m_id, b->m_id);
        if (a->IsRemoved() || b->IsRemoved()) {
            // Dropped without an end event.
            if (pair != nullptr) pair->state = kPairRemoved;
            continue;
        }
        if (pair == nullptr) {
            pair = state->touches.Insert(bucket);
            if (pair == nullptr) {
                CONTACTS_LOG_ERROR("ContactPairs::AddManifolds: out of memory for touch pair %d-%d (%u pairs)",
                                   a->m_id.value, b->m_id.value, state->touches.Count());
                continue;
            }
            pair->state = kTouchBegin;
            pair->a = a;
            pair->b = b;
            pair->idA = a->m_id;
            pair->idB = b->m_id;
        } else if (pair->state == kPairRemoved) {
            continue; // dropped at this sub-step; a later report begins anew
        }
        pair->seenStamp = current;
        pair->previousStamp = previous;
    }

    // As for collisions, a pair not reported in this sub-step ends without
    // its entities being read.
    state->touches.Compact([state, current](TouchPair& pair) {
        if (pair.state == kPairRemoved) return false;
        if (pair.seenStamp != current) pair.state = kTouchEnd;
        if (TouchEvent* event = state->touchEvents.Append(kListGrowthFactor)) {
            *event = TouchEvent{pair.state, pair.a, pair.b, pair.idA, pair.idB};
        } else {
            CONTACTS_LOG_ERROR("ContactPairs::AddManifolds: out of memory for the touch events (%u events)",
                               state->touchEvents.Count());
        }
        if (pair.state == kTouchBegin) pair.state = kTouchOngoing;
        return pair.state != kTouchEnd;
    });
}

void ContactPairs::Dispatch() {
    // A handler may end the level (Reset empties the lists) or remove
    // entities (their later events are passed over): the counts and the
    // state are read again for every event.
    for (uint32_t i = 0; g_state != nullptr && i < g_state->touchEvents.Count(); ++i) {
        const TouchEvent event = g_state->touchEvents[i];
        if (event.state != kTouchBegin && event.state != kTouchEnd) continue;
        BaseEntity* a = ResolveForDelivery(event.idA, event.a);
        BaseEntity* b = ResolveForDelivery(event.idB, event.b);
        if (a == nullptr || b == nullptr) continue;
        if (event.state == kTouchBegin)
            BaseEntity::TouchBegan(a, b);
        else
            BaseEntity::TouchEnded(a, b);
    }
    for (uint32_t i = 0; g_state != nullptr && i < g_state->collisionEvents.Count(); ++i) {
        ContactRecord& record = g_state->collisionEvents[i];
        if (record.state == kPairRemoved) continue;
        if (ResolveForDelivery(record.idA, record.a) == nullptr || ResolveForDelivery(record.idB, record.b) == nullptr)
            continue;
        const FlatList<ContactBufferEntry>& buffer = g_state->contactBuffer;
        record.contact = record.contactIndex >= 0 && uint32_t(record.contactIndex) < buffer.Count()
                             ? &buffer[uint32_t(record.contactIndex)]
                             : nullptr;
        BaseEntity::DispatchCollision(record);
    }
    if (ContactPairsState* state = g_state) {
        state->touchEvents.Clear();
        state->collisionEvents.Clear();
        state->contactBuffer.Clear();
    }
}

void ContactPairs::RemoveTouchPair(BaseEntity* a, BaseEntity* b) {
    if (g_state != nullptr) MarkRemoved(g_state->touches, a, b);
}

void ContactPairs::RemoveCollisionPair(BaseEntity* a, BaseEntity* b) {
    if (g_state != nullptr) MarkRemoved(g_state->collisions, a, b);
}

void ContactPairs::InstallHooks() {
    kyv::PhysicsHooks hooks = g_physicsHooks;
    hooks.contactPairsUpdate = &ContactPairs::Update;
    hooks.contactPairsAddManifolds = &ContactPairs::AddManifolds;
    SetPhysicsHooks(hooks);
}

void ContactPairs::RemoveHooks() {
    kyv::PhysicsHooks hooks = g_physicsHooks;
    if (hooks.contactPairsUpdate == &ContactPairs::Update) hooks.contactPairsUpdate = nullptr;
    if (hooks.contactPairsAddManifolds == &ContactPairs::AddManifolds) hooks.contactPairsAddManifolds = nullptr;
    SetPhysicsHooks(hooks);
}

uint32_t ContactPairs::PairKey(EntityId a, EntityId b) {
    return uint32_t(a.value) << 16 | (uint32_t(b.value) & 0xFFFFu);
}

uint32_t ContactPairs::HashKey(uint32_t key) {
    // Sums and products wrap as unsigned values; the right shifts keep the
    // sign, as the bucket layout expects.
    const auto shiftRight = [](uint32_t k, int bits) { return uint32_t(int32_t(k) >> bits); };
    uint32_t k = ~key + (key << 15);
    k ^= shiftRight(k, 12);
    k *= 5u;
    k ^= shiftRight(k, 4);
    k *= 2057u;
    k ^= shiftRight(k, 16);
    return k;
}

uint32_t ContactPairs::GetTouchEventCount() { return g_state ? g_state->touchEvents.Count() : 0; }
const TouchEvent* ContactPairs::GetTouchEvents() { return g_state ? g_state->touchEvents.Data() : nullptr; }
uint32_t ContactPairs::GetCollisionEventCount() { return g_state ? g_state->collisionEvents.Count() : 0; }
const ContactRecord* ContactPairs::GetCollisionEvents() {
    return g_state ? g_state->collisionEvents.Data() : nullptr;
}
uint32_t ContactPairs::GetContactBufferCount() { return g_state ? g_state->contactBuffer.Count() : 0; }
const ContactBufferEntry* ContactPairs::GetContactBuffer() {
    return g_state ? g_state->contactBuffer.Data() : nullptr;
}
uint32_t ContactPairs::GetTouchPairCount() { return g_state ? g_state->touches.Count() : 0; }
uint32_t ContactPairs::GetTouchPairCapacity() { return g_state ? g_state->touches.Capacity() : 0; }
uint32_t ContactPairs::GetCollisionPairCount() { return g_state ? g_state->collisions.Count() : 0; }
uint32_t ContactPairs::GetCollisionPairCapacity() { return g_state ? g_state->collisions.Capacity() : 0; }

} // namespace kyv::ai
