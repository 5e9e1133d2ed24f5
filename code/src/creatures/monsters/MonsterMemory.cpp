/*
 * Keeps a creature's records of other entities and places in fixed arrays and answers queries from
 * them. Entity records stay sorted by id, so a binary search gives both the match and the
 * insertion point, and every insertion or removal shifts the entries after it to keep that order.
 * Sound places form a ring in which a write index picks the next slot, while attention entries are
 * folded in list order into one direction and expire during that same pass. Each save routine and
 * its restore must agree on field order and entry size, because the image carries no field names.
 */
#include "creatures/monsters/MonsterMemory.h"

#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

namespace {

float MemoryNow() { return GetGameTimer().GetGameTime(); }

ai::EntityId MemoryIdOf(const BaseEntity* entity) { return entity != nullptr ? entity->m_id : ai::kNoEntity; }

// The entity's world position (the accessors are not const: they may bring
// the world matrix up to date).
Vec3 MemoryPositionOf(const BaseEntity* entity) { return const_cast<BaseEntity*>(entity)->GetWorldPosition(); }

// The centre of the entity's local bounding box, in world space.
Vec3 MemoryBoxCentreOf(const BaseEntity* entity) {
    BaseEntity* mutableEntity = const_cast<BaseEntity*>(entity);
    // The midpoint is taken in local space and transformed afterwards, so it stays right for a
    // rotated entity: bounds (-1, 0, -1) to (1, 2, 1) give (0, 1, 0) before the transform.
    const Vec3 centre = (entity->m_localBoundsMin + entity->m_localBoundsMax) * 0.5f;
    return mutableEntity->GetWorldTransform().TransformPoint(centre);
}

// The restore of a counted record (the entity memory, the attention list):
// the count, then whole entries of entrySize bytes only (an entry cut by the
// end of the data is dropped; the size is checked before each entry, so every
// read of readEntry succeeds), the entries past those taken back to their
// defaults. The data ending before the count takes nothing; a count outside
// 0..Capacity is a corrupt record: false, nothing changed.
template <class Entry, int32_t Capacity, class ReadEntry>
bool MemoryRestoreCounted(BinaryBuffer& image, uint32_t entrySize, Entry (&entries)[Capacity], int32_t& count,
                          ReadEntry readEntry) {
    int32_t saved = 0;
    if (!image.ReadValue(saved)) return true;
    if (saved < 0 || saved > Capacity) return false;
    int32_t taken = 0;
    // With saved at 3, 42-byte entries and 100 bytes left, two entries are read, the remaining 16
    // bytes end the loop and the count becomes 2. The range check above also keeps this loop
    // inside the array.
    for (; taken < saved && image.GetRemaining() >= entrySize; ++taken) readEntry(image, entries[taken]);
    for (int32_t i = taken; i < Capacity; ++i) entries[i] = Entry{};
    count = taken;
    return true;
}

} // namespace

// --- EntityMemory ---------------------------------------------------------------------------

int32_t EntityMemory::IndexOf(const BaseEntity* entity) const {
    // A lower-bound search: the result is the first index whose id is not smaller. With ids 3, 7,
    // 9, looking for 7 gives 1, 8 gives 2 and 10 gives 3, which equals the count, so callers must
    // test the index before reading an entry.
    const int32_t id = MemoryIdOf(entity).value;
    int32_t low = 0;
    int32_t high = m_count;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (m_entries[middle].id.value < id) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

int32_t EntityMemory::Find(const BaseEntity* entity) const {
    const int32_t index = IndexOf(entity);
    if (index >= m_count) return -1;
    // On a miss the search lands on the next larger id, so the id has to be compared before the
    // entry counts as found.
    const ai::EntityId id = m_entries[index].id;
    if (id != MemoryIdOf(entity) || ai::EntityId::Get(id) != entity) return -1;
    return index;
}

void EntityMemory::Update(const Vec3& position, BaseEntity* entity, bool firstHand, bool delayed) {
    const float now = MemoryNow();
    const ai::EntityId id = MemoryIdOf(entity);
    const int32_t index = IndexOf(entity);
    // Ids are never handed out twice, so an entry of the same id is this
    // entity's: updating it keeps the ids unique.
    if (index < m_count && m_entries[index].id == id) {
        EntityMemoryEntry& entry = m_entries[index];
        // A second-hand report leaves the seen fields alone, so the tracking in Refresh still runs
        // from the last real sighting.
        if (firstHand) {
            entry.lastSeenPos = position;
            entry.lastSeenTime = now;
        }
        entry.lastKnownPos = position;
        entry.lastUpdateTime = now;
        entry.lost = false;
        // The notice time can only move earlier: with 10.5 stored, an undelayed report at 10.2
        // makes it 10.2, while a delayed one leaves 10.5.
        if (!delayed && entry.noticeTime > now) entry.noticeTime = now;
        return;
    }
    if (m_count >= kCapacity) return; // full: a new entity is not remembered

    // Copying from the end downwards keeps an entry from being overwritten before it has moved.
    // The capacity check above guarantees that slot m_count exists.
    for (int32_t i = m_count; i > index; --i) m_entries[i] = m_entries[i - 1];
    EntityMemoryEntry& entry = m_entries[index];
    // The slot may still hold the entry just shifted out of it, so it is reset; otherwise the new
    // entity would inherit its pinned and lost flags.
    entry = EntityMemoryEntry{};
    entry.lastUpdateTime = now;
    // kNeverSeen makes the age of the sighting enormous, so Refresh does not follow an entity
    // known only from reports.
    entry.lastSeenTime = firstHand ? now : kNeverSeen;
    entry.noticeTime = delayed ? now + kNoticeDelay : now;
    entry.lastKnownPos = position;
    // Set even for a second-hand report, so GetLastPos returns the reported place until the first
    // real sighting.
    entry.lastSeenPos = position;
    entry.id = id;
    ++m_count;
}

// The pointer goes into the sorted array. An insertion by Update or a removal by Refresh can put
// another entity's entry there, so it must not be kept across those calls.
EntityMemoryEntry* EntityMemory::GetEntry(const BaseEntity* entity) {
    const int32_t index = Find(entity);
    return index >= 0 ? &m_entries[index] : nullptr;
}

const EntityMemoryEntry* EntityMemory::GetEntry(const BaseEntity* entity) const {
    const int32_t index = Find(entity);
    return index >= 0 ? &m_entries[index] : nullptr;
}

// kNeverSeen has two meanings here: the entity is not remembered, or it is remembered but was only
// reported.
float EntityMemory::GetLastSeenTime(const BaseEntity* entity) const {
    const EntityMemoryEntry* entry = GetEntry(entity);
    return entry != nullptr ? entry->lastSeenTime : kNeverSeen;
}

Vec3 EntityMemory::GetLastPos(const BaseEntity* entity) const {
    const EntityMemoryEntry* entry = GetEntry(entity);
    return entry != nullptr ? entry->lastSeenPos : Vec3{};
}

// Has no effect before the entity is remembered, so Update must come first. Later updates leave
// the pin set, and it only stops forgetting by age.
void EntityMemory::SetFirstFlag(const BaseEntity* entity) {
    if (EntityMemoryEntry* entry = GetEntry(entity)) entry->pinned = true;
}

// Only the flag changes; the entry keeps its times and goes on ageing towards being forgotten.
void EntityMemory::SetLost(const BaseEntity* entity) {
    if (EntityMemoryEntry* entry = GetEntry(entity)) entry->lost = true;
}

bool EntityMemory::GetSecondFlag(const BaseEntity* entity) const {
    const EntityMemoryEntry* entry = GetEntry(entity);
    return entry != nullptr && entry->lost;
}

const EntityMemoryEntry* EntityMemory::GetMostRecent() const {
    const EntityMemoryEntry* best = nullptr;
    float bestTime = 0.0f;
    for (int32_t i = 0; i < m_count; ++i) {
        // Lost entries compete as well, so a caller that wants to leave them out has to check the
        // flag.
        if (m_entries[i].lastUpdateTime > bestTime) {
            bestTime = m_entries[i].lastUpdateTime;
            best = &m_entries[i];
        }
    }
    return best;
}

void EntityMemory::Refresh() {
    const float now = MemoryNow();
    int32_t i = 0;
    while (i < m_count) {
        EntityMemoryEntry& entry = m_entries[i];
        BaseEntity* entity = ai::EntityId::Get(entry.id);
        const bool forgotten = !entry.pinned && now - entry.lastUpdateTime > kForgetTime;
        if (entity == nullptr || entity->IsRemoved() || forgotten) {
            // Closing the gap keeps the id order. The next entry now sits at i, so the loop
            // continues without advancing; otherwise that entry would be skipped.
            for (int32_t j = i + 1; j < m_count; ++j) m_entries[j - 1] = m_entries[j];
            --m_count;
            m_entries[m_count] = EntityMemoryEntry{};
            continue;
        }
        // Seen at 20.0, the entity is followed up to 21.0 and its known position then stays put.
        // The update time is untouched, so tracking does not put off forgetting.
        if (now - entry.lastSeenTime <= kTrackTime) entry.lastKnownPos = entity->GetWorldPosition();
        ++i;
    }
}

bool EntityMemory::SaveState(BinaryBuffer& image) const {
    if (!image.WriteValue(m_count)) return false;
    for (int32_t i = 0; i < m_count; ++i) {
        const EntityMemoryEntry& entry = m_entries[i];
        const uint8_t pinned = entry.pinned ? 1 : 0;
        const uint8_t lost = entry.lost ? 1 : 0;
        // The fields add up to kEntrySize: 2 flag bytes, 12 for the times, 24 for the positions
        // and 4 for the id. A failed write stops the chain and can leave a partial entry in the
        // image.
        const bool written = image.WriteValue(pinned) && image.WriteValue(lost) &&
                             image.WriteValue(entry.lastUpdateTime) && image.WriteValue(entry.lastSeenTime) &&
                             image.WriteValue(entry.noticeTime) && image.WriteVec3(entry.lastKnownPos) &&
                             image.WriteVec3(entry.lastSeenPos) && image.WriteValue(entry.id.value);
        if (!written) return false;
    }
    return true;
}

bool EntityMemory::RestoreState(BinaryBuffer& image) {
    // Nothing is sorted here; the binary search relies on the entries having been saved in
    // ascending id order.
    return MemoryRestoreCounted(image, kEntrySize, m_entries, m_count, [](BinaryBuffer& in, EntityMemoryEntry& entry) {
        uint8_t pinned = 0;
        uint8_t lost = 0;
        in.ReadValue(pinned);
        in.ReadValue(lost);
        in.ReadValue(entry.lastUpdateTime);
        in.ReadValue(entry.lastSeenTime);
        in.ReadValue(entry.noticeTime);
        in.ReadVec3(entry.lastKnownPos);
        in.ReadVec3(entry.lastSeenPos);
        in.ReadValue(entry.id.value);
        entry.pinned = pinned != 0;
        entry.lost = lost != 0;
    });
}

// --- SoundMemory ----------------------------------------------------------------------------

void SoundMemory::Add(const Vec3& position, const BaseEntity* entity) {
    SoundMemoryEntry& entry = m_entries[m_writeIndex];
    entry.position = position;
    entry.expiry = MemoryNow() + kLifeTime;
    entry.id = MemoryIdOf(entity);
    // Wraps from 7 back to 0. All places live equally long, so the slot reached next is also the
    // one that expires first.
    m_writeIndex = (m_writeIndex + 1) % kCapacity;
}

void SoundMemory::AddAtEntity(const BaseEntity* entity) {
    if (entity == nullptr) return;
    Add(MemoryPositionOf(entity), entity);
}

bool SoundMemory::IsNear(const BaseEntity* entity, const Vec3& position) const {
    if (entity == nullptr) return false;
    const float now = MemoryNow();
    for (const SoundMemoryEntry& entry : m_entries) {
        // A place added at 10 counts until just before 15. Unused slots have expiry 0 and so fail
        // this test from game time 0 on.
        if (entry.id != entity->m_id || !(now < entry.expiry)) continue;
        // Squared lengths avoid a square root; a distance of exactly 5 gives 25 < 25 and is not
        // near.
        if ((entry.position - position).LengthSquared() < kNearDistance * kNearDistance) return true;
    }
    return false;
}

bool SoundMemory::IsNearEntity(const BaseEntity* entity) const {
    if (entity == nullptr) return false;
    return IsNear(entity, MemoryPositionOf(entity));
}

bool SoundMemory::SaveState(BinaryBuffer& image) const {
    if (!image.WriteValue(m_writeIndex)) return false;
    // All slots are written, live or not, so the write index keeps its meaning and no count is
    // needed.
    for (const SoundMemoryEntry& entry : m_entries) {
        if (!image.WriteValue(entry.id.value) || !image.WriteValue(entry.expiry) ||
            !image.WriteVec3(entry.position)) {
            return false;
        }
    }
    return true;
}

bool SoundMemory::RestoreState(BinaryBuffer& image) {
    static constexpr uint32_t kEntrySize = 20;
    int32_t writeIndex = 0;
    if (!image.ReadValue(writeIndex)) return true; // the data ended: nothing taken
    // Add uses this index as a subscript without a check, so a bad value has to be refused here.
    if (writeIndex < 0 || writeIndex >= kCapacity) return false;
    m_writeIndex = writeIndex;
    for (SoundMemoryEntry& entry : m_entries) {
        // Whole entries only; the ones past the end of the data stay as they were.
        if (image.GetRemaining() < kEntrySize) break;
        image.ReadValue(entry.id.value);
        image.ReadValue(entry.expiry);
        image.ReadVec3(entry.position);
    }
    return true;
}

// --- AttentionList --------------------------------------------------------------------------

namespace {

// Removes entry index of entries (count of them); the ones after it move up.
void AttentionRemoveAt(AttentionEntry* entries, int32_t& count, int32_t index) {
    // Entries are shifted rather than swapped with the last one because the result of
    // BlendDirection depends on their order.
    for (int32_t i = index + 1; i < count; ++i) entries[i - 1] = entries[i];
    --count;
    entries[count] = AttentionEntry{};
}

} // namespace

void AttentionList::Add(const Vec3& point, float weight, int32_t kind, const BaseEntity* entity, float duration) {
    // With the list full the last entry gives way, not the oldest.
    const int32_t index = m_count < kCapacity ? m_count++ : kCapacity - 1;
    AttentionEntry& entry = m_entries[index];
    entry.kind = kind;
    entry.point = point;
    entry.id = MemoryIdOf(entity);
    entry.expiry = MemoryNow() + duration;
    entry.weight = weight;
}

void AttentionList::AddEntity(const BaseEntity* entity, float weight, float duration) {
    if (entity == nullptr) return;
    // Removing the old entry first frees a slot, so a full list loses no other entry. The new one
    // goes to the end, where it is blended last.
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_entries[i].id == entity->m_id) {
            AttentionRemoveAt(m_entries, m_count, i);
            break;
        }
    }
    Add(MemoryBoxCentreOf(entity), weight, kAttentionEntity, entity, duration);
}

void AttentionList::AddEntityPoint(const BaseEntity* entity, const Vec3& point, float weight) {
    // Without an entity nothing is replaced: fixed points added without one
    // stay.
    for (int32_t i = 0; entity != nullptr && i < m_count; ++i) {
        if (m_entries[i].id == entity->m_id) {
            AttentionRemoveAt(m_entries, m_count, i);
            break;
        }
    }
    // A duration of 0 makes the expiry equal to now; BlendDirection tests expiry after using the
    // entry, so the point still counts once.
    Add(point, weight, kAttentionPoint, entity, 0.0f);
}

void AttentionList::BlendDirection(const Vec3& origin, Vec3& direction, float& total) {
    const float now = MemoryNow();
    direction = Vec3{};
    total = 0.0f;
    int32_t i = 0;
    while (i < m_count) {
        AttentionEntry& entry = m_entries[i];
        Vec3 point = entry.point;
        if (entry.kind == kAttentionEntity) {
            const BaseEntity* entity = ai::EntityId::Get(entry.id);
            // Only entity entries need a living entity; a fixed point outlives the one it was
            // added with and goes by expiry alone.
            if (entity == nullptr) {
                AttentionRemoveAt(m_entries, m_count, i);
                continue;
            }
            point = MemoryBoxCentreOf(entity);
        }
        const float weight = entry.weight;
        const Vec3 towards = (point - origin).GetNormalized();
        // Later entries pull on the result of the earlier ones, and a weight of 1 replaces it
        // entirely. The first entry starts from zero, so after normalizing, its positive weight
        // shows only in the total.
        direction = (direction * (1.0f - weight) + towards * weight).GetNormalized();
        // The total approaches 1 without passing it for weights in 0..1: two entries of 0.5 give
        // 0.5, then 0.75.
        total = 1.0f - (1.0f - total) * (1.0f - weight);
        if (!(entry.expiry > now)) {
            AttentionRemoveAt(m_entries, m_count, i);
            continue;
        }
        ++i;
    }
}

bool AttentionList::SaveState(BinaryBuffer& image) const {
    if (!image.WriteValue(m_count)) return false;
    for (int32_t i = 0; i < m_count; ++i) {
        const AttentionEntry& entry = m_entries[i];
        if (!image.WriteValue(entry.kind) || !image.WriteVec3(entry.point) ||
            !image.WriteValue(entry.id.value) || !image.WriteValue(entry.expiry) || !image.WriteValue(entry.weight)) {
            return false;
        }
    }
    return true;
}

bool AttentionList::RestoreState(BinaryBuffer& image) {
    // Reads in the order SaveState writes: 4 bytes of kind, 12 of point, then 4 each for id,
    // expiry and weight, making the 28 of kEntrySize.
    return MemoryRestoreCounted(image, kEntrySize, m_entries, m_count, [](BinaryBuffer& in, AttentionEntry& entry) {
        in.ReadValue(entry.kind);
        in.ReadVec3(entry.point);
        in.ReadValue(entry.id.value);
        in.ReadValue(entry.expiry);
        in.ReadValue(entry.weight);
    });
}

// constinit guarantees initialization before any dynamic initializer runs, so static tables
// elsewhere can refer to this object.
constinit const AttentionListSerializer g_attentionListSerializer;

bool AttentionListSerializer::Save(const ai::DataDescContext<ai::BaseEntity>& context, BinaryBuffer& image) const {
    // The cast is unchecked: the data description must use this serializer only for a member that
    // is an AttentionList.
    return static_cast<const AttentionList*>(context.member)->SaveState(image);
}

bool AttentionListSerializer::Restore(const ai::DataDescContext<ai::BaseEntity>& context, BinaryBuffer& image) const {
    return static_cast<AttentionList*>(context.member)->RestoreState(image);
}

} // namespace kyv::game
