#pragma once
// The ragdoll: the body a character leaves behind, an animated entity posed
// like the character's skeleton that keeps its pose in the level file. It
// holds up to 32 physics bodies bound to bones; once they come to rest (or
// its settle timer runs out) they move into a resting collision group and
// the entity stops updating. SpawnRagdoll and ChopIntoGibs are what the
// creatures call when a character dies or is cut apart.
//
// The physics set-up makes the bodies of the model's physics description
// (its .mdp collision model): one dynamic body for each of its bodies named
// after a bone, bound to that bone and placed where the bone stands, and a
// ball joint from each body to the body of its nearest ancestor bone, at the
// bone's origin. A model without a description keeps the pose it was given
// (by Init, the level file or code) and an empty list. Every operation over
// the list works on whatever it holds; the ragdoll owns the listed bodies
// and deletes them (its joints first) when it releases its physics.
//
// A global count of live ragdolls lets the creatures limit the bodies.
// Main thread only.
#include <cstdint>

#include "world/entity/AnimatedEntity.h"

namespace kyv {
class Cvar;
struct PhysicsJoint;
} // namespace kyv

namespace kyv::ai {

// The collision group a ragdoll's bodies rest in once they settled.
constexpr uint32_t kRagdollRestGroup = 5;
// Seconds a ragdoll with new bodies waits for them to fall asleep before it
// puts them into the resting group all the same.
constexpr float kRagdollSettleSeconds = 10.0f;
// At most this many entries of a character's chop_gibs become gibs.
constexpr int32_t kMaxChopGibs = 10;

class RagdollEntity : public AnimatedEntity {
    KYV_DECLARE_CLASS(RagdollEntity)
public:
    static constexpr int32_t kMaxBodies = 32;

    struct Body {
        PhysicsObject* object = nullptr;
        // The bone in the body's frame: bone world = localOffset x body world.
        Matrix4 localOffset = Matrix4::Identity();
    };

    // Does not block line of sight and does not update; counts itself live.
    RagdollEntity();
    ~RagdollEntity() override;

    // --- Operations of the base and the animated entity -----------------------
    // Settles: the timer falls by the frame's step; while it is above 0 and
    // the first body is awake nothing more happens. Otherwise every body goes
    // into the resting group (when the physics world takes changes from this
    // thread; a refused body keeps its group) and the entity stops updating.
    void Update() override;
    // The base's attributes, then one Bone child per bone of the model: "idx"
    // (%d), "pos" (%.3f x 3) and "rot" (%.3f x 4) of its world transform.
    bool Save(xml::Node& node) override;
    // The base's attributes, then each Bone child sets that bone's world
    // transform. An idx outside the model's bones (or missing) logs and skips
    // the element; a missing or unreadable pos or rot fails the load (one
    // ERROR). All bones are reported moved at the end.
    bool Load(const xml::Node& node) override;
    // The animated entity's, then the model instance is set up for a posed
    // body: render pin User0 cleared (and marked set) and controller 0 at 0.
    bool PostLoad() override;
    // Without a main body, reads the definition's mass. With bodies listed
    // already: true, nothing made. Otherwise makes the bodies of the model's
    // physics description (see above; at most kMaxBodies, listed by bone
    // index) with an even share each of the mass (the physics keys' mass
    // when the definition has no positive `mass`) and the definition's
    // material and damping, and their joints. A description body that names
    // no bone, a second body of one bone or one past the limit is left out
    // (one WARNING each); one the physics refuses is left out with its
    // ERROR. The first body becomes the main body, the settle timer starts
    // at kRagdollSettleSeconds and the ragdoll updates. False when no body
    // was made (a model without a description: no line).
    bool InitPhysics() override;
    // Forgets the main body, ends the touches, and deletes the joints, then
    // the listed bodies: the list is empty afterwards.
    void ReleasePhysics() override;
    // Up to max of the listed bodies; how many were copied.
    int32_t GetPhysicsObjects(PhysicsObject** out, int32_t max) override;
    // The bone listed with the body, -1 when it is not listed.
    int32_t GetBoneOfPhysicsObject(const PhysicsObject* body) const override;
    // When the body is listed, every listed body's transform places its
    // bone, in list order (parents before children, so a parent's move does
    // not carry off a child already placed); the local bounds become the
    // union of the bodies' world boxes (in the entity's frame).
    void OnPhysicsMoved(PhysicsObject* body) override;
    // Every body to its bone's place: teleported, or moved kinematically.
    void SetPhysicsTransform(const Matrix4& matrix) override;
    void SetKinematicPhysicsTransform(const Matrix4& matrix) override;
    // The kinematic move for the bodies whose bone is in the mask.
    void OnBonesMovedPhysics(const BoneBits& bones) override;
    // The bodies are not written: nothing.
    bool SavePhysicsState(BinaryBuffer& image) override;
    // The first listed body becomes the main body; reads nothing.
    bool RestorePhysicsState(BinaryBuffer& image) override;

    // --- Operations the ragdoll adds ------------------------------------------
    // The body listed with the bone, null when none is.
    virtual PhysicsObject* GetPhysicsObjectOfBone(int32_t bone) const;

    // Copies the character's pose: every bone takes the world transform of
    // the character's bone of the same index, then all bones are reported
    // moved and, without a main body, the physics set-up runs (the bodies
    // start in the copied pose). False (one ERROR) when the two models have
    // different bone counts; true once the pose is copied, with or without
    // bodies.
    static bool Init(RagdollEntity* ragdoll, BaseEntity* character);
    static int32_t GetLiveCount();

    int32_t m_bodyCount = 0;
    Body m_bodies[kMaxBodies];
    int32_t m_bodyBones[kMaxBodies] = {};
    // The joints the physics set-up made between listed bodies.
    int32_t m_jointCount = 0;
    PhysicsJoint* m_joints[kMaxBodies] = {};
    float m_settleTimer = -1.0f;
    // The definition's mass, read by the physics set-up for bodies made for
    // the ragdoll (0 without the key).
    float m_mass = 0.0f;

private:
    // Deletes the joints, then the listed bodies, and empties both lists.
    void DeleteBodies();
};

// The character's ragdoll definition spawned in its pose, after the
// definition's ragdoll_sound (playSound) and ragdoll_fx (playEffect). Null
// when the definition names none; "SpawnRagdoll: Init failed!" and null (the
// spawned entity removed) when it is no ragdoll or cannot take the pose. The
// ragdoll is made at run time: a level save does not write it.
RagdollEntity* SpawnRagdoll(BaseEntity* character, bool playSound, bool playEffect);

// Cuts the character into the gibs its definition's chop_gibs lists (at
// most kMaxChopGibs entries), after its chop_sound and chop_fx. Each gib
// takes the world transform of the character's bone of the same name for
// every bone of its model and keeps it when its physics set-up succeeds;
// an entry's fx plays in an effect entity at the character's position,
// bound to the gib unless the entry's bindfx is false. Gibs and effects
// are made at run time. Returns how many gibs were made; with out, at most
// max are made and out holds them (out may be null: the gibs are only
// counted).
int32_t ChopIntoGibs(BaseEntity* character, BaseEntity** out, int32_t max);

// Non-zero: every body of a chopped gib is made kinematic (never saved).
extern Cvar g_clDebugGibs;

} // namespace kyv::ai
