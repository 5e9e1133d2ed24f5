#pragma once
// Physics joints: an entity placed at a joint's pivot joins two named
// entities (or one entity and the world). PhysJointManager lists every joint
// entity that exists, builds their physics constraints once a level's
// entities have bodies, and writes and reads the joints' part of a saved
// game. PhysJointEntity_Base holds the names, body indices, the Break input
// and the OnBreak output and builds nothing; PhysSphericalJointEntity builds
// a ball joint with a twist and two swing limits (a cone-twist constraint).
// The limits pass to the physics layer as they are. Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "world/entity/ActionList.h"
#include "world/entity/BaseEntity.h"

namespace kyv {
class BinaryBuffer;
class PhysicsObject;
struct PhysicsJoint;
} // namespace kyv

namespace kyv::game {

using ai::BaseEntity;

class PhysJointEntity_Base : public BaseEntity {
public:
    static constexpr int32_t kMaxBodies = 32; // bodies asked of a joined entity

    static ClassInfo& ClassRecord();
    // The joint entity an object is, null for anything else (and null).
    static PhysJointEntity_Base* Cast(kyvUnk* object);

    // Off the updating list, not drawn, always visible, bounds a tenth of the
    // default box; appended to the manager's list.
    PhysJointEntity_Base();
    // Leaves the manager's list (its last entry takes the place).
    ~PhysJointEntity_Base() override;
    const ai::DataDescHeader* GetDataDesc() const override;
    // A joined entity was removed: fires OnBreak and removes the joint.
    void OnLinkRemoved(BaseEntity* other) override;
    // The base's view, then the joint's marker (DrawHelper).
    void DrawDebug() override;
    // Ends the physics joint (the joint has no body of its own).
    void ReleasePhysics() override;

    // Builds the physics joint between the two bodies (either may be null:
    // the other is held to the world). The base builds nothing: false.
    virtual bool CreateJoint(PhysicsObject* body0, PhysicsObject* body1);
    // The joint's marker in the debug view; nothing for the base.
    virtual void DrawHelper() {}

    // Ends the physics joint and fires OnBreak when one was held; removes
    // the entity in every case.
    void Break();
    void ActionBreak(ai::InputData& data);

    // The physics joint, null without one. A joint the physics layer deleted
    // with a joined body (one that entity replaced or released without
    // being removed) is forgotten here.
    PhysicsJoint* GetPhysicsJoint();
    // The entity named by m_entity0 / m_entity1; null for an empty name.
    BaseEntity* FindEntity0() const;
    BaseEntity* FindEntity1() const;
    // The body the sleeping flag of a save reads: body m_body0 of the first
    // entity, else body m_body1 of the second; null when neither resolves.
    PhysicsObject* FindFirstBody() const;

    FixedString<59> m_entity0;
    FixedString<59> m_entity1;
    int32_t m_body0 = 0;
    int32_t m_body1 = 0;
    ai::ActionList m_breakEvent;

protected:
    // Marks the physics joint dead, takes it out of the world and queues it
    // for deletion; forgets it. Nothing without one.
    void FreeJoint();

    // Keeps the joint with the bodies it holds and their entities.
    void HoldJoint(PhysicsJoint* joint, PhysicsObject* body0, PhysicsObject* body1);

private:
    PhysicsJoint* m_joint = nullptr;
    // What the joint was built on: the physics layer deletes a joint with
    // a body it holds, so a joined entity that no longer reports that body
    // means the joint went with it.
    PhysicsObject* m_jointBodies[2] = {};
    ai::EntityId m_jointEntities[2];

    friend class PhysJointManager;
    int32_t m_listIndex = -1; // place in the manager's list; -1 not listed
};

class PhysSphericalJointEntity : public PhysJointEntity_Base {
public:
    static constexpr float kDegreesToRadians = 0.017453292f;
    // How far outside a joined entity's local box the pivot may lie.
    static constexpr float kAnchorTolerance = 0.05f;

    static ClassInfo& ClassRecord();
    // Twist 10, swings 5 (degrees).
    PhysSphericalJointEntity();
    const ai::DataDescHeader* GetDataDesc() const override;
    // False, with "... Anchor outside entity '%s' volume!", when the pivot
    // lies more than 0.05 outside a given body's owner box; false when the
    // physics layer makes no joint.
    bool CreateJoint(PhysicsObject* body0, PhysicsObject* body1) override;
    // A small sphere at the pivot (green, red when it lies outside a joined
    // entity's box), the joint frames' axes and an arc per positive limit.
    void DrawHelper() override;

    float m_twist = 10.0f;
    float m_swing1 = 5.0f;
    float m_swing2 = 5.0f;
};

// The list of every joint entity, in registration order (a removal moves the
// last entry into the freed place).
class PhysJointManager {
public:
    // Builds every listed joint's physics joint in list order; each failure
    // is logged (ERROR) and the others are still built. True when all were
    // built (an empty list too).
    static bool CreateJoints();
    // Appends u32 count, then per joint a u8 sleeping flag (1 when the
    // joint's first body sleeps; 0 also for a joint without a physics joint)
    // and the i32 entity id. False when the buffer refuses a write.
    static bool Save(BinaryBuffer& image);
    // Reads what Save wrote: the listed joints become the saved ones in the
    // saved order, linked to their entities again (the flagged bodies put to
    // sleep), and their physics joints are built again. An id that names no
    // joint entity, or one already read, is skipped. False (ERROR, list
    // unchanged) when the count cannot be read or its entries cannot fit in
    // the bytes left; the read position is then undefined.
    static bool Load(BinaryBuffer& image);

    static int32_t GetCount();
    // Null past the end.
    static PhysJointEntity_Base* GetAt(int32_t index);

private:
    friend class PhysJointEntity_Base;
    static void Register(PhysJointEntity_Base& joint);
    static void Unregister(PhysJointEntity_Base& joint);
    // One joint's steps of CreateJoints; false after its logged failure.
    static bool BuildJoint(PhysJointEntity_Base& joint);
};

bool InstallPhysJointClasses();

} // namespace kyv::game
