#pragma once
// SpawnSpot: a start point of the level, where a racer's vehicle is placed.
// Its position is its transform's translation; `spawn_dir` picks the way a
// vehicle placed there faces (ComputeSpawnDir). The level keeps at most
// kMaxSpots of them in one list, in the order they were made; the gameplay
// rules sort it by name before placing racers, and the level cleanup empties
// it. Not drawn, no collision, not updated every frame; local bounds 2 units
// each way. Scripts ask GetSpawnDir(), IsVisible() and IsBusy(). Main thread
// only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/BaseEntity.h"

namespace kyv::ai {

class SpawnSpot : public BaseEntity {
    KYV_DECLARE_CLASS(SpawnSpot)
public:
    static constexpr int32_t kMaxSpots = 32;
    // A vehicle (or ghost vehicle) this near the spot makes it busy.
    static constexpr float kBusyRadius = 2.0f;
    static constexpr uint32_t kBusyGroupMask = 0x6000u;
    // The view bits a spot counts as seen in.
    static constexpr uint32_t kSeenViewMask = 0x1F7FFFFu;

    // Joins the level's list; past kMaxSpots it stays out of it with
    // "Too many SpawnSpots on level (maximum allowed '%d')" (ERROR).
    SpawnSpot();
    // Leaves the list (when still in it).
    ~SpawnSpot() override;
    // The base's, after leaving the list.
    void Remove() override;

    const DataDescHeader* GetDataDesc() const override;

    // The direction a vehicle placed here faces, by `spawn_dir`: 0 the spot's
    // forward axis, 1 the forward axis of a turn about world Y by a random
    // angle from minus pi to just under pi, any other the zero vector.
    Vec3 ComputeSpawnDir();
    // Seen by a view this frame.
    bool IsSeen() const;
    // A vehicle or ghost vehicle overlaps kBusyRadius around the spot.
    bool IsBusy();

    // The level's list.
    static int32_t GetCount();
    // Null outside 0..GetCount() - 1.
    static SpawnSpot* Get(int32_t index);
    // Sorts the list by entity name (case-sensitive, ascending; equal names
    // keep their order).
    static void SortByName();
    // Empties the list (the level is being cleared).
    static void ClearList();

    // --- The record (the data description names these members) ---------------
    int32_t m_dirType = 0; // keyed as "spawn_dir"

private:
    void LeaveList();
};

} // namespace kyv::ai
