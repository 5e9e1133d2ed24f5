#pragma once
// The navigation hulls: the seven capsule shapes a walking character moves
// as, chosen by its hull type. The character movement probes read radius,
// height, step height, box flag and bounds; spawning reads the foot offset.
// A read-only table; any thread.
#include <cstdint>

#include "core/Math.h"

namespace kyv::ai {

struct NavHull {
    const char* name;
    float radius;       // the capsule's radius, also the half-size of its box
    float height;       // the length of the capsule's straight middle
    float stepHeight;   // the height climbed in one step
    float footOffset;   // from the capsule's centre down to its base: -(2 radius + height) / 2
    int32_t isBox;      // 0 for every hull: they are capsules
    BoundingBox bounds; // (-r, 0, -r) .. (r, 2r + height, r)
};

inline constexpr int32_t kNavHullCount = 7;

// The table, indexed 0..kNavHullCount - 1.
extern const NavHull kNavHulls[kNavHullCount];

// The hull's full height: the box's when isBox is set, else 2 radius +
// height. 0 for an index outside the table.
float Hull_GetHeight(int32_t hull);

} // namespace kyv::ai
