#pragma once
// The ragdoll: the body a character leaves behind, an animated entity posed
// like the character's skeleton that keeps its pose in the level file. It
// holds up to 32 physics bodies bound to bones; once they come to rest (or
// its settle timer runs out) they move into a resting collision group and
// the entity stops updating. SpawnRagdoll and ChopIntoGibs are what the
// creatures call when a character dies or is cut apart.
//
// A global count of live ragdolls lets the creatures limit the bodies.
// Main thread only.
#include <cstdint>

#include "world/AnimatedEntity.h"

namespace kyv::ai {

class RagdollEntity : public AnimatedEntity {
    KYV_DECLARE_CLASS(RagdollEntity)
public:
    static constexpr int32_t kMaxBodies = 32;

    struct Body {
        PhysicsObject* object = nullptr;
        Matrix4 localOffset = Matrix4::Identity(); // the body in its bone's frame
    };

    RagdollEntity();
    ~RagdollEntity() override;

    // Copies the character's pose (both models must have as many bones).
    static bool Init(RagdollEntity* ragdoll, BaseEntity* character);
    static int32_t GetLiveCount();

    int32_t m_bodyCount = 0;
    Body m_bodies[kMaxBodies];
    int32_t m_bodyBones[kMaxBodies] = {};
    float m_settleTimer = -1.0f;
};

// The character's ragdoll definition spawned in its pose; null when the
// definition names none or it cannot be made.
RagdollEntity* SpawnRagdoll(BaseEntity* character, bool playSound, bool playEffect);

// Cuts the character into the gib pieces its definition lists (at most 10),
// each posed like the character's bones of the same names; returns how many
// were made and stores them in out (capacity max).
int32_t ChopIntoGibs(BaseEntity* character, BaseEntity** out, int32_t max);

} // namespace kyv::ai
