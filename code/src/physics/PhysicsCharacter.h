#pragma once
// Character bodies: a kinematic capsule in the physics world that a walking
// character moves by collide-and-slide (capsule sweeps over the world, at
// most four slides, a step-up over low obstacles, a ground probe after the
// move), reporting what it met: contacts, touched bodies, pushed characters
// and the ground it stands on. The body stays in the broadphase, so the
// world's other queries and dynamic bodies see it where the last move left
// it. It is not the library's kinematic character controller: that one
// reports no contacts.
//
// A character at rest: a move whose input and surroundings are bit-for-bit
// those of the last move, which left the body where it found it standing on
// one static body and meeting nothing else, repeats that result without its
// sweeps (see Move). Static collision shapes are taken as never changing
// after creation.
//
// Limits: a move keeps at most 16 contacts, 16 touched bodies and 16 pushed
// characters (later ones are dropped); sweeps see the level box only, not
// its wrap copies across the seams. No allocation per move.
//
// Threads: main thread only, outside the physics step. While a step runs on
// another thread (kyv::PhysicsWorld::IsCallAllowed false), every change is
// skipped: Move moves nothing and reports nothing, SetFeetPosition and
// EnableCollision do nothing. Inputs with NaN or infinity are refused with
// one ERROR line "<operation>: NaN or INF!" per call.
#include <cstdint>

#include "core/Math.h"

class btCapsuleShape;

namespace kyv {

class PhysicsObject;
struct PhysicsCharacterMotion;

// Groups a character's sweeps meet: props and entity bodies (0), level
// geometry and terrain (1 and 8), other characters (6) and the navigation
// clip (11); the same groups as a character's default clip mask (2371).
inline constexpr uint32_t kCharacterSweepMask = 0x943u;

struct CharacterShape {
    float radius = 0.4f;      // capsule radius
    float height = 1.8f;      // total height, feet to top (at least 2 x radius)
    float stepHeight = 0.35f; // highest step climbed while walking
    float skinWidth = 0.15f;  // gap kept between the capsule and what it meets
};

struct CharacterContact {
    Vec3 point;                     // contact point relative to the feet position (world axes)
    Vec3 normal;                    // world; points from the other body towards the character
    PhysicsObject* other = nullptr; // the body met
};

struct CharacterMoveResult {
    static constexpr int32_t kMaxContacts = 16;
    static constexpr int32_t kMaxTouches = 16;
    int32_t contactCount = 0;
    CharacterContact contacts[kMaxContacts];
    int32_t touchCount = 0; // every body met during the move, once each (static world included)
    PhysicsObject* touches[kMaxTouches] = {};
    int32_t pushCount = 0; // the met bodies that are other characters (collision group 6), once each
    PhysicsObject* pushes[kMaxTouches] = {};
    bool standing = false; // a contact of the move or of the ground probe after it has normal.y > 0.7
    PhysicsObject* ground = nullptr; // the body of that contact
    Vec3 groundPoint;                // world point of that contact
    float groundNormalUp = 0.0f;     // that contact's normal.y
    void Clear();
};

class PhysicsCharacter {
public:
    // Faces whose normal's up part exceeds this are ground a character
    // stands on; steeper ones are walls it slides along.
    static constexpr float kWalkableNormalUp = 0.7f;

    // A kinematic capsule body (a kyv::PhysicsObject in collision group 6, m_owner = owner) in the game's
    // physics world with its feet at `feet`. Null, with one ERROR line, when there is no world or it refuses
    // (a step running, a shape value not finite, a radius not above 0, a height below 2 x radius, a negative
    // step height or skin width, feet not finite).
    static PhysicsCharacter* Create(const CharacterShape& shape, const Vec3& feet, void* owner);
    static void Destroy(PhysicsCharacter* character); // deletes the body; null is fine
    // Collide-and-slide of the capsule by the displacement (at most 4 slides, step-up by stepHeight, skin
    // skinWidth) over convex sweeps, then a short ground probe; fills `out` (cleared first). Finite input
    // only (a NaN/INF displacement moves nothing and logs once). Main thread, outside the physics step.
    // A character at rest skips the sweeps: when the last move started at this very centre with this very
    // displacement, ended where it started, standing on a static body that was its only contact and touch,
    // and since then no body left any world (so that one still exists), it keeps its transform, shape and
    // flags, and nothing else the sweeps meet overlaps the region they cover, the move repeats the last
    // result exactly as the sweeps would (same place, same contacts).
    void Move(const Vec3& displacement, CharacterMoveResult& out);
    // Whether the last Move repeated its previous result without sweeping.
    bool LastMoveRested() const;
    // The body's place (after a move, a teleport, or the step carrying it
    // across a wrap seam); off-thread during a step, where the last move or
    // teleport put it.
    Vec3 GetFeetPosition() const;
    void SetFeetPosition(const Vec3& feet); // teleports, no collision test
    void EnableCollision(bool on);          // group 6 on, group 2 off (skipped while the world is locked)
    bool IsCollisionEnabled() const;
    PhysicsObject* GetObject() const;
    const CharacterShape& GetShape() const;
    // One capsule sweep as Move issues them (closest hit from feet along motion, own body skipped): false and
    // fraction 1 when free. The benchmark's direct loop uses it.
    bool SweepCapsule(const Vec3& feet, const Vec3& motion, CharacterContact& hit, float& fraction) const;

    PhysicsCharacter(const PhysicsCharacter&) = delete;
    PhysicsCharacter& operator=(const PhysicsCharacter&) = delete;

private:
    friend struct PhysicsCharacterMotion; // the sweeps, step-up and placement
    PhysicsCharacter() = default;
    ~PhysicsCharacter() = default;

    CharacterShape m_shape;
    PhysicsObject* m_object = nullptr;
    // The capsule the sweeps move: the body's capsule grown by the skin
    // width, so that stopping where it touches keeps the body that far off.
    btCapsuleShape* m_sweepShape = nullptr;
    bool m_collisionEnabled = true;
    Vec3 m_placedFeet; // where the last move or teleport put the feet

    // What a rest repeats: the last full move, when it qualified.
    struct RestRecord {
        bool valid = false;
        const void* world = nullptr;
        uint64_t removals = 0; // PhysicsWorld::m_bodyRemovals at the move
        float centre[3] = {};  // the start (and end) centre, bit for bit
        float displacement[3] = {};
        const void* groundBody = nullptr;  // btCollisionObject* of the ground
        const void* groundShape = nullptr; // its collision shape
        float groundTransform[16] = {};    // its world transform, bit for bit
        uint32_t groundFlags = 0;
        uint32_t groundGroup = 0;
        int32_t groundCollisionFlags = 0;
        CharacterMoveResult result;
        // What the move's placement left: the body's transform (every copy
        // of it), its broadphase bounds, drawing transform and feet.
        float placedTransform[16] = {};
        float placedBounds[6] = {};
        Matrix4 placedRender;
        Vec3 placedFeet;
    };
    RestRecord m_rest;
    bool m_lastMoveRested = false;
};

} // namespace kyv
