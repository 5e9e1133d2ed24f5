#pragma once
// The three small memories inside every creature: what it knows of up to 16
// other entities (EntityMemory), a ring of the last 8 places tied to an
// entity (SoundMemory) and up to 4 weighted points of interest blended into
// one facing direction (AttentionList). They hold entities by id only,
// allocate nothing and are saved with the creature. Times are game time in
// seconds (GetGameTimer().GetGameTime()). Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityId.h"

namespace kyv {
class BinaryBuffer;
}

namespace kyv::ai {
class BaseEntity;
}

namespace kyv::game {

using ai::BaseEntity;

// One remembered entity.
struct EntityMemoryEntry {
    bool pinned = false;            // ordered by a script: never forgotten for age
    bool lost = false;              // a state lost it; cleared by every update
    float lastUpdateTime = 0.0f;
    float lastSeenTime = 0.0f;      // the last first-hand sighting; kNeverSeen when only reported
    float noticeTime = 0.0f;        // from when the creature reacts to it
    Vec3 lastKnownPos;
    Vec3 lastSeenPos;
    ai::EntityId id;
};

// Up to 16 entries sorted by id (signed, ascending).
class EntityMemory {
public:
    static constexpr int32_t kCapacity = 16;
    static constexpr uint32_t kEntrySize = 42; // bytes of one entry in the save image
    static constexpr float kNeverSeen = -3.4028235e38f;
    static constexpr float kForgetTime = 60.0f;  // an unpinned entry without updates for longer goes
    static constexpr float kTrackTime = 1.0f;    // the last known position follows the entity this long after a sighting
    static constexpr float kNoticeDelay = 0.5f;

    // The index of the entity's entry, or where it would be inserted.
    int32_t IndexOf(const BaseEntity* entity) const;
    // Records a report of the entity at the position: first-hand sets the
    // last seen time and position; delayed makes a new entry noticed 0.5 s
    // later (and leaves a later notice time of a present one). A new entity
    // when 16 are held is dropped.
    void Update(const Vec3& position, BaseEntity* entity, bool firstHand, bool delayed);
    // The index of the entity's entry, -1 when it is not remembered (an id
    // matches only when it resolves to that same entity).
    int32_t Find(const BaseEntity* entity) const;
    EntityMemoryEntry* GetEntry(const BaseEntity* entity);
    const EntityMemoryEntry* GetEntry(const BaseEntity* entity) const;
    // kNeverSeen when the entity is not remembered.
    float GetLastSeenTime(const BaseEntity* entity) const;
    // The last seen position, the zero vector when not remembered.
    Vec3 GetLastPos(const BaseEntity* entity) const;
    void SetFirstFlag(const BaseEntity* entity); // pins it
    void SetLost(const BaseEntity* entity);
    bool GetSecondFlag(const BaseEntity* entity) const; // lost; false when absent
    // The entry with the greatest last update time above 0 (the first on a
    // tie); null when none has one.
    const EntityMemoryEntry* GetMostRecent() const;
    // The per-think upkeep: forgets entities that are gone, removed or (not
    // pinned) older than 60 s; tracks the recently seen ones.
    void Refresh();

    // count (int32), then per entry pinned, lost (uint8), last update, last
    // seen, notice time (float32), last known and last seen position (3 x
    // float32), id (int32). Restore takes values while the data holds them;
    // a count above 16 (or below 0) is a corrupt record: false, the memory
    // unchanged.
    bool SaveState(BinaryBuffer& image) const;
    bool RestoreState(BinaryBuffer& image);

    int32_t GetCount() const { return m_count; }
    const EntityMemoryEntry& GetEntryAt(int32_t index) const { return m_entries[index]; }

private:
    int32_t m_count = 0;
    EntityMemoryEntry m_entries[kCapacity];
};

// One remembered place.
struct SoundMemoryEntry {
    Vec3 position;
    float expiry = 0.0f;
    ai::EntityId id; // none at the start
};

// A ring of 8 places, each alive 5 s.
class SoundMemory {
public:
    static constexpr int32_t kCapacity = 8;
    static constexpr float kLifeTime = 5.0f;
    static constexpr float kNearDistance = 5.0f;
    static constexpr uint32_t kSaveSize = 4 + kCapacity * 20; // 164 bytes

    // Overwrites the entry at the write index (the oldest) with (position,
    // now + 5, the entity's id) and moves the index on.
    void Add(const Vec3& position, const BaseEntity* entity);
    void AddAtEntity(const BaseEntity* entity);
    // Some live entry of the entity lies closer than 5 units to position.
    bool IsNear(const BaseEntity* entity, const Vec3& position) const;
    bool IsNearEntity(const BaseEntity* entity) const;

    // write index (int32), then 8 x (id int32, expiry float32, position 3 x
    // float32). Restore takes values while the data holds them; a write index
    // outside 0..7 is a corrupt record: false, the memory unchanged.
    bool SaveState(BinaryBuffer& image) const;
    bool RestoreState(BinaryBuffer& image);

    int32_t GetWriteIndex() const { return m_writeIndex; }
    const SoundMemoryEntry& GetEntryAt(int32_t index) const { return m_entries[index]; }

private:
    SoundMemoryEntry m_entries[kCapacity];
    int32_t m_writeIndex = 0;
};

// One point of interest.
struct AttentionEntry {
    int32_t kind = 0;   // kAttentionEntity or kAttentionPoint
    Vec3 point;
    ai::EntityId id;
    float expiry = 0.0f;
    float weight = 0.0f; // 0..1
};

inline constexpr int32_t kAttentionEntity = 0; // follows the entity's bounding-box centre
inline constexpr int32_t kAttentionPoint = 2;  // a fixed point

// Up to 4 points blended into one facing direction (the creature's facing
// targets).
class AttentionList {
public:
    static constexpr int32_t kCapacity = 4;
    static constexpr uint32_t kEntrySize = 28;
    static constexpr uint32_t kMaxSaveSize = 4 + kCapacity * kEntrySize;

    // Appends (kind, point, the entity's id or -1, now + duration, weight);
    // with 4 held the fourth is overwritten.
    void Add(const Vec3& point, float weight, int32_t kind, const BaseEntity* entity, float duration);
    // Replaces the entity's entry by a kind-0 entry at its bounding-box
    // centre.
    void AddEntity(const BaseEntity* entity, float weight, float duration);
    // Replaces the entity's entry by a kind-2 entry at point that takes part
    // in the next blend only.
    void AddEntityPoint(const BaseEntity* entity, const Vec3& point, float weight);
    // The weighted blend of the directions from origin to the points, with
    // the total weight; drops entries whose entity is gone and, after their
    // blend, entries that expired.
    void BlendDirection(const Vec3& origin, Vec3& direction, float& total);

    // count (int32), then per entry kind (int32), point (3 x float32), id
    // (int32), expiry, weight (float32). Restore: a count above 4 (or below
    // 0) is a corrupt record: false, the list unchanged.
    bool SaveState(BinaryBuffer& image) const;
    bool RestoreState(BinaryBuffer& image);

    int32_t GetCount() const { return m_count; }
    const AttentionEntry& GetEntryAt(int32_t index) const { return m_entries[index]; }

private:
    int32_t m_count = 0;
    AttentionEntry m_entries[kCapacity];
};

// The facing-target list as a member of a creature's data description
// (custom type): AttentionList::SaveState and RestoreState.
class AttentionListSerializer final : public ai::DataDescSerializerT<ai::BaseEntity> {
public:
    constexpr AttentionListSerializer() = default;
    bool Save(const ai::DataDescContext<ai::BaseEntity>& context, BinaryBuffer& image) const override;
    bool Restore(const ai::DataDescContext<ai::BaseEntity>& context, BinaryBuffer& image) const override;
};
extern const AttentionListSerializer g_attentionListSerializer;

} // namespace kyv::game
