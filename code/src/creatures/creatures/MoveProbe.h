#pragma once
// The move probe: how far a walking character gets along the ground in a
// straight horizontal line, and what stops it. The probe walks the
// character's navigation hull along the line in steps of at most the hull
// radius, puts every step on the ground with four downward rays, and reports
// the first step that finds no ground (kind 4), or, with the forward test on
// (mover_useOverlaps 0), the first thing the hull's sphere runs into (kinds
// 1 to 3). SweepStep adds the end's height check (kind 2). On top of it sit
// the two-leg test through a corner and the search for a corner around a
// blocked line (FindFreeMove).
//
// A probe is built per query on the caller's stack and owns nothing. Entity
// pointers in a result are valid for the query only. Main thread only,
// outside the physics step.
#include <cfloat>
#include <cstdint>

#include "core/Math.h"
#include "creatures/creatures/BaseCharacter.h"
#include "physics/PhysicsTraces.h"
#include "world/ai/MoveTester.h"

namespace kyv::game {

// A body owner bit (PhysicsObject::m_ownerFlags): the push filter lets
// characters through the body whatever its mass (thrown grenades).
inline constexpr uint32_t kBodyNeverBlocksCharacters = 0x2;

// The push filter: passes over (ShouldSkip true) what CanPush answers true
// for, that is the mover itself, bodies marked kBodyNeverBlocksCharacters
// and dynamic bodies lighter than the limit.
class PushableFilter : public TraceFilter {
public:
    BaseEntity* m_mover = nullptr;
    float m_massLimit = 0.0f;

    // Mover = the character; limit = its body's mass (FLT_MAX when the body
    // is not dynamic or missing) x mover_pushableMassScale.
    void InitForCharacter(BaseCharacter* character);
    // No mover; limit = mass x mover_pushableMassScale.
    void Init(float mass);
    // True for the mover; false for the level's static scene entity and an
    // entity without a physics object; true for a body marked
    // kBodyNeverBlocksCharacters; false for a static, kinematic or trigger
    // body and a body at or above the limit; true for a lighter dynamic body.
    virtual bool CanPush(BaseEntity* entity) const;
    bool ShouldSkip(BaseEntity* entity) const override { return CanPush(entity); }
};

class MoveProbe final : public ai::MoveTester {
public:
    // The ground rays' trace group selection.
    static constexpr uint32_t kGroundTraceKinds = 3u;
    // What a step may climb above the lift besides twice the lift.
    static constexpr float kStepRaise = 0.002f;
    // Shorter moves and steps are no moves.
    static constexpr float kMinMove = 0.001f;
    // FindFreeMove probes no further than this.
    static constexpr float kMaxDetourDistance = 15.0f;

    PushableFilter m_pushFilter;
    TraceFilterIgnoreEntity m_traceFilter{nullptr};
    int32_t m_hullType = 0;
    int32_t m_clipMask = BaseCharacter::kDefaultClipMask;

    // The push filter from the character, the trace filter ignoring it, its
    // hull type and clip mask.
    void Init(BaseCharacter* character);
    // No mover (the world graph's links): mass limit 0, the default clip
    // mask.
    void InitForHull(int32_t hull);

    // The walk from `from` toward `to`, then the height check: an end whose
    // height differs from the target's by more than the hull's height is
    // kind 2 (the world entity), keeping the reached point and distance.
    void SweepStep(const Vec3& from, ai::MoveResult& result, const Vec3& to) const override;
    // The detour search: corners left and right of the line from start
    // toward the target (at most 15 units), moved out over three rounds.
    // True with the corner in out; out untouched on false. True with the
    // target itself when start and target are closer than 0.001.
    bool FindFreeMove(const Vec3& target, const Vec3& start, float margin, Vec3& out,
                      BaseEntity* allowed) const override;
    int32_t GetHullType() const override { return m_hullType; }

    // Start to corner, then corner to end: true when both legs are free, or
    // when the leg that stops is stopped by `allowed` (when given). The
    // result holds the last leg's outcome.
    bool TestViaCorner(ai::MoveResult& result, const Vec3& start, const Vec3& corner, const Vec3& end,
                       BaseEntity* allowed) const;
};

// Installs the world graph's hull sweep (ai::SetHullSweepStep): a mover-less
// probe of the hull (InitForHull) running SweepStep. Called by
// InstallCreatureClasses.
void InstallMoveProbe();

} // namespace kyv::game
