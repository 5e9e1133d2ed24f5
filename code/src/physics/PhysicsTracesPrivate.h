#pragma once
// The debug shapes traces and sweeps queue (one frame each) through the
// game's debug-shape list, shared by PhysicsTraces.cpp and
// PhysicsSweeps.cpp. Shapes that do not fit in the list are dropped
// silently. Main thread only.
#include <cmath>
#include <cstdint>

#include "core/Math.h"

namespace kyv {

// True while the debug-shape list has room for one more shape.
bool TraceDebugShapesHaveRoom();
// A plain line (kind 0).
void QueueTraceDebugLine(const Vec3& start, const Vec3& end, uint32_t colour);
// A line drawn over everything (kind 1).
void QueueTraceDebugLineOnTop(const Vec3& start, const Vec3& end, uint32_t colour);
// A sphere drawn over everything (kind 4).
void QueueTraceDebugSphereOnTop(const Vec3& centre, float radius, uint32_t colour);
// A point marker (kind 5).
void QueueTraceDebugPoint(const Vec3& point, uint32_t colour);

// The distance a hit list sorts by: NaN (an overflowing segment length
// times a fraction of 0) sorts last, so the order stays strict.
inline float SortDistance(float distance) {
    return std::isnan(distance) ? INFINITY : distance;
}

} // namespace kyv
