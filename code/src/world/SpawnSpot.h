#pragma once
// SpawnSpot: a start point of the level, where a racer's vehicle is placed.
// Its position is its transform's translation and it faces its forward axis.
// The level keeps at most kMaxSpots of them in one list, in the order they
// were made; the gameplay rules sort it by name before placing racers. Not
// drawn, no collision, not updated every frame. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/BaseEntity.h"

namespace kyv::ai {

class SpawnSpot : public BaseEntity {
    KYV_DECLARE_CLASS(SpawnSpot)
public:
    static constexpr int32_t kMaxSpots = 32;

    // Joins the level's list; past kMaxSpots it stays out of it with
    // "Too many SpawnSpots on level (maximum allowed '%d')" (ERROR).
    SpawnSpot();
    // Leaves the list (when still in it).
    ~SpawnSpot() override;
    // The base's, after leaving the list.
    void Remove() override;

    // The direction a vehicle placed here faces: the spot's forward axis.
    Vec3 ComputeSpawnDir();

    // The level's list.
    static int32_t GetCount();
    // Null outside 0..GetCount() - 1.
    static SpawnSpot* Get(int32_t index);
    // Sorts the list by entity name (case-sensitive, ascending; equal names
    // keep their order).
    static void SortByName();

private:
    void LeaveList();
};

} // namespace kyv::ai
