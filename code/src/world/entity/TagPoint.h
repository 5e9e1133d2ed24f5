#pragma once
// TagPoint: a named point of the level that the game looks up by name or by
// the beginning of its name (bonus spawn points, flag and hazard places,
// points the creatures explore). Not drawn, no collision, not updated every
// frame.
//
// Every tag point sits in one index of at most kMaxIndex entries ordered by
// name (plain byte order, case-sensitive). A new tag point enters it in its
// constructor and leaves it in Remove; past kMaxIndex it logs "Too many tag
// points" (ERROR) and stays out while still existing as an entity. The index
// is sorted lazily: entries added (a scene being read, a point spawned by a
// script) mark it unsorted and the next query sorts it once. The entity
// container's rename sorts it again (SortIndex). The level cleanup empties the index
// (ClearIndex). Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {

class TagPoint : public BaseEntity {
    KYV_DECLARE_CLASS(TagPoint)
public:
    static constexpr int32_t kMaxIndex = 512;
    static constexpr int32_t kMaxBonusSpawnPoints = 32;
    static constexpr int32_t kMaxExplorePoints = 8;
    // An explore point must lie farther than this from the asker.
    static constexpr float kExploreMinDistance = 2.0f;
    static constexpr uint32_t kColour = 0xFF0000FFu;

    // Enters the index.
    TagPoint();
    // Leaves the index (when still in it).
    ~TagPoint() override;
    const DataDescHeader* GetDataDesc() const override;
    // The base's, then the point leaves the index (the later entries move
    // down).
    void Remove() override;
    // By `type`: 1 to 3 a green sphere, 4 a cyan one, each with a blue
    // segment along the forward axis; others a blue sphere and the axes.
    void DrawDebug() override;

    // The tag point named exactly so (null for none or a null name).
    static TagPoint* FindByName(const char* name);
    // One tag point, picked with kyv::Rand, of those whose names begin with
    // the prefix (all of them for a null prefix); null when none.
    static TagPoint* FindRandom(const char* prefix);
    // The first (at most) kMaxBonusSpawnPoints tag points, in index order,
    // whose names begin with "BonusSpawnPoint"; answers how many.
    static int32_t GetBonusSpawnPoints(TagPoint* (&out)[kMaxBonusSpawnPoints]);
    // Walks the prefix's range (all for null) in index order and writes the
    // points nearer than the radius to the point, until count are written;
    // answers how many. Nothing for a null out or a count of 0 or less.
    static int32_t FindNearby(TagPoint** out, int32_t count, const char* prefix, const Vec3& point, float radius);
    // At most kMaxExplorePoints "ExplorePoint" entries, in index order,
    // nearer than the radius and farther than kExploreMinDistance (both
    // strictly); answers how many.
    static int32_t GetExplorePoints(TagPoint* (&out)[kMaxExplorePoints], const Vec3& point, float radius);
    // Sorts the index by name.
    static void SortIndex();
    // Empties the index (the level is being cleared).
    static void ClearIndex();
    static int32_t GetIndexCount();

    // The entity holding the point (a creature exploring towards it); null
    // frees it.
    void SetLocker(BaseEntity* entity);
    EntityId GetLocker() const { return m_locker; }

    // --- The record (the data description names these members) ---------------
    int32_t m_type = 0;   // keyed as "type": the debug view
    EntityId m_locker;    // saved
};

} // namespace kyv::ai
