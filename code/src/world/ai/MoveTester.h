#pragma once
// What the AI world asks of a walking character's move test: the straight
// walk along the ground from one point to another (SweepStep) and the search
// for a corner around whatever blocks it (FindFreeMove). The creatures'
// MoveProbe implements it for a character; the world graph calls it for the
// mover its callers hand over, and for its own links through the hull sweep
// the creatures install (SetHullSweepStep). Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv {
class PhysicsObject;
}

namespace kyv::ai {

class BaseEntity;

// What stopped a walk.
inline constexpr int32_t kMoveFree = 0;
inline constexpr int32_t kMoveBlockedByEntity = 1;    // an entity that is no character
inline constexpr int32_t kMoveBlockedByWorld = 2;     // the level's static geometry, or a height it cannot climb
inline constexpr int32_t kMoveBlockedByCharacter = 3; // a walking character
inline constexpr int32_t kMoveNoGround = 4;

// The outcome of one walk.
struct MoveResult {
    int32_t kind = kMoveFree;
    BaseEntity* entity = nullptr;        // what stopped it; valid for the query only
    PhysicsObject* object = nullptr;     // the physics object hit, when the test knows it
    float distance = 0.0f;               // horizontal distance walked before the stop
    Vec3 reached;                        // where the walk ended, lifted off the ground
    Vec3 normal;                         // the hit normal, when the test knows it

    bool IsBlocked() const { return kind >= kMoveBlockedByEntity && kind <= kMoveBlockedByCharacter; }
};

class MoveTester {
public:
    virtual ~MoveTester() = default;
    // The walk from `from` towards `to` with the end's height check.
    virtual void SweepStep(const Vec3& from, MoveResult& result, const Vec3& to) const = 0;
    // A corner point that leads around what blocks the walk from start to
    // target: true with it in out (out untouched on false). margin is how far
    // ahead the blocked walk got; allowed is an entity that may stop a leg.
    virtual bool FindFreeMove(const Vec3& target, const Vec3& start, float margin, Vec3& out,
                              BaseEntity* allowed) const = 0;
    // The mover's navigation hull (kNavHulls).
    virtual int32_t GetHullType() const = 0;
};

// The walk of a hull without a mover, for the world graph's links.
using HullSweepStepFn = void (*)(int32_t hull, const Vec3& from, MoveResult& result, const Vec3& to);
// Installed by the creatures library at start-up; null until then.
void SetHullSweepStep(HullSweepStepFn sweep);
HullSweepStepFn GetHullSweepStep();

} // namespace kyv::ai
